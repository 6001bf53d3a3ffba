#pragma once
// The host's musical position as an LV2 host gives it (time:Position), for
// the LV2 bundle's entry (Lv2Entry.cpp), which sees no JUCE header. JUCE's
// LV2 wrapper takes time:beat as the position in quarter notes and reads
// nothing else of the bars and beats; hosts such as Ardour and jalv send no
// time:beat, only the bar, the beat in the bar and the meter.

#include <optional>

class TessiroProcessor;

namespace tessiro_plugin {

// The fields of one time:Position object, those the host sent.
struct Lv2TimePosition {
  std::optional<double> beat;
  std::optional<double> bar;
  std::optional<double> barBeat;
  std::optional<double> beatsPerBar;
  std::optional<double> beatUnit;
};

// The position in quarter notes that JUCE's wrapper does not see: from the
// bar and the beat in it, (bar x beats per bar + beat in bar) x 4 / beat
// unit, when the host sent no time:beat (exact while the meter has not
// changed since the first bar). Nothing when it sent time:beat (JUCE takes
// it) or not the four fields.
std::optional<double> lv2QuarterNotes(const Lv2TimePosition& position);

// The index of the atom input port of JUCE's LV2 wrapper: after the audio
// inputs and outputs.
unsigned lv2AtomInputPort(TessiroProcessor& processor);

// For the LV2 entry's run, on the audio thread before JUCE's: the position
// in quarter notes of the host position of the block about to run, when the
// host sent one that JUCE's wrapper cannot read.
void noteHostQuarterNotes(TessiroProcessor& processor, std::optional<double> quarterNotes);

}  // namespace tessiro_plugin
