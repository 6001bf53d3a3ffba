#pragma once
// TessiroEditor: the plug-in's editor window. It takes the size kept in the
// host project; the page's web view and the registration of the bridge
// functions come with the editor's web view host.

#include <juce_audio_processors/juce_audio_processors.h>

class TessiroProcessor;

class TessiroEditor : public juce::AudioProcessorEditor {
 public:
  explicit TessiroEditor(TessiroProcessor& owner);
  void paint(juce::Graphics& g) override;

 private:
  TessiroProcessor& processorRef;
};
