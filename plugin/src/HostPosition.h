#pragma once
// The host's musical position as an LV2 host gives it (time:Position), for
// the LV2 bundle's entry (Lv2Entry.cpp), which sees no JUCE header. JUCE's
// LV2 wrapper takes time:beat as the position in quarter notes and reads
// nothing else of the bars and beats; hosts such as Ardour and jalv send no
// time:beat, only the bar, the beat in the bar and the meter.

#include <array>
#include <cstddef>
#include <cstdint>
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
  std::optional<double> frame;
  std::optional<double> speed;
};

// A meter the host played from a bar on, and the quarter notes before that bar.
struct Lv2Meter {
  double bar = 0.0;
  double quarterNotes = 0.0;
  double beatsPerBar = 4.0;
  double beatUnit = 4.0;
};

// What the blocks of one LV2 instance learnt of the host's bars and beats
// (audio thread). One time:Position cannot say how many quarter notes lie
// before an earlier meter change, so the position is carried from block to
// block while the host plays on, and each meter change played through is
// kept for a later locate past it.
struct Lv2BarsAndBeats {
  // The last position read, in bars and beats and in quarter notes.
  bool known = false;
  bool playing = false;
  double bar = 0.0, barBeat = 0.0, beatsPerBar = 4.0, beatUnit = 4.0;
  double quarterNotes = 0.0;
  // The frame at which the host, playing on, starts its next block.
  std::optional<double> nextFrame;
  // The meter changes played through, by bar.
  static constexpr size_t meterCapacity = 256;
  std::array<Lv2Meter, meterCapacity> meters{};
  size_t meterCount = 0;
};

// The position in quarter notes of a block of `samples` whose last
// time:Position is `position` (none: the host sent none), where JUCE's
// wrapper does not see one: nothing when the host sent time:beat (JUCE takes
// it), no position, or not the bar, the beat in it and the meter. While the
// host plays on from where the last block ended (its frame moved on by that
// block's length), the position moves on by what the bar and the beat moved,
// each in the meter it was in (a meter changes on a bar line). After a start
// or a locate it is reckoned from the bar and the beat in it, counting the
// bars from the last meter change played through before that bar, or from
// bar 0 in the meter the host reports when none was.
std::optional<double> lv2QuarterNotes(Lv2BarsAndBeats& memory, const std::optional<Lv2TimePosition>& position,
                                      uint32_t samples);

// The index of the atom input port of JUCE's LV2 wrapper: after the audio
// inputs and outputs.
unsigned lv2AtomInputPort(TessiroProcessor& processor);

// For the LV2 entry's run, on the audio thread before JUCE's: the position
// in quarter notes of the host position of the block about to run, when the
// host sent one that JUCE's wrapper cannot read.
void noteHostQuarterNotes(TessiroProcessor& processor, std::optional<double> quarterNotes);

}  // namespace tessiro_plugin
