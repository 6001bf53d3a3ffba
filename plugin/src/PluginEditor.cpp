#include "PluginEditor.h"

#include <algorithm>

#include "PluginProcessor.h"
#include "tessiro/pending.hpp"

TessiroEditor::TessiroEditor(TessiroProcessor& owner) : juce::AudioProcessorEditor(owner), processorRef(owner) {
  TSR_PENDING("TessiroEditor");
  setResizeLimits(930, 555, 3840, 2400);
  setSize(std::clamp(processorRef.editorWidth.load(), 930, 3840), std::clamp(processorRef.editorHeight.load(), 555, 2400));
}

void TessiroEditor::paint(juce::Graphics& g) { g.fillAll(juce::Colours::black); }
