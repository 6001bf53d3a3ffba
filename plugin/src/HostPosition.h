#pragma once
// The host's musical position as an LV2 host gives it (time:Position), for
// the LV2 bundle's entry (Lv2Entry.cpp), which sees no JUCE header. JUCE's
// LV2 wrapper takes time:beat as the position in quarter notes and reads
// nothing else of the bars and beats; hosts such as Ardour and jalv send no
// time:beat, only the frame, the tempo, the bar, the beat in the bar and the
// meter.
//
// What of that is consistent differs by host. The frame always is, and the
// tempo where it does not ramp (Ardour reports a ramp's start tempo). The
// beat in the bar is counted in two ways:
//  - in beats of the meter's unit, as LV2 has it (jalv);
//  - as Ardour 7 counts it: the beat's index in the bar, plus the quarter
//    notes since that beat began, to 1/1920 of a quarter note. In a meter
//    whose beat is longer than a quarter note (2/2, 3/2, 4/1) its fraction
//    drops the whole quarter notes, and its beats and bars are placed half a
//    beat early from the meter's second beat on; there only the fraction is
//    consistent.
// The position is reckoned from the frames at the pace the host moves and
// set right by what the bars and beats say, read the way that agrees with
// the frames; the way a host counts is learnt from the first reading that
// tells them apart.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
  std::optional<double> beatsPerMinute;
};

// A meter the host played from a bar on (the bar as the host numbers it),
// and the quarter notes before that bar.
struct Lv2Meter {
  double bar = 0.0;
  double quarterNotes = 0.0;
  double beatsPerBar = 4.0;
  double beatUnit = 4.0;
};

// How the host counts the beat in the bar (see above).
enum class Lv2BeatCount : uint8_t { unknown, inBeats, inQuarterNotes };

// A point of the host's timeline whose position is known, reached by
// playing on from the start: its frame, quarter notes, bar and meter, and
// the tempo the host reported there.
struct Lv2Reach {
  bool known = false;
  double frame = 0.0;
  double quarterNotes = 0.0;
  double bpm = 0.0;
};

// A frame of the host's timeline and its position, played through.
struct Lv2Knot {
  double frame = 0.0;
  double quarterNotes = 0.0;
};

// What an instance keeps of the host's timeline with the host's project:
// the tempo and meter at its start, the meter changes played through, how
// far it played from the start and the line of the position of its frames
// up to there, and how the host counts its beats.
struct Lv2Kept {
  struct Start {
    double bpm = 0.0, beatsPerBar = 0.0, beatUnit = 0.0;
    bool operator==(const Start&) const = default;
  } start;
  static constexpr size_t meterCapacity = 256;
  std::array<Lv2Meter, meterCapacity> meters{};
  size_t meterCount = 0;
  static constexpr size_t knotCapacity = 2048;
  std::array<Lv2Knot, knotCapacity> knots{};
  size_t knotCount = 0;
  Lv2Reach reach;
  Lv2BeatCount count = Lv2BeatCount::unknown;
};

// The kept timeline as text for the host's state, and back (false, leaving
// `kept` alone, when the text is not one).
std::string lv2KeptText(const Lv2Kept& kept);
bool readLv2KeptText(std::string_view text, Lv2Kept& kept);

// The position of one block, for the processor.
struct Lv2BlockPosition {
  // At the block's first sample, and how far it moves per sample in the block.
  double quarterNotes = 0.0;
  double quartersPerSample = 0.0;
  bool playing = false;
  // The block follows on from the last one (the host plays on).
  bool playsOn = false;
  double frame = 0.0;
  // How far the block's end may lie from where its position and pace put
  // it, in quarter notes: a position read from the host's bars and beats,
  // which it rounds to its resolution, not reckoned from its frames.
  double uncertainty = 0.0;
};

// What the blocks of one LV2 instance learnt of the host's timeline (audio thread).
struct Lv2Timeline {
  double rate = 48000.0;
  // The host is Ardour (it offers LV2 extensions of its own): it gives the
  // beat in the bar to the nearest 1/1920 of a quarter note, and sends its
  // position whenever the beat in the bar moves on to another beat (in
  // blocks too short for a position each, it sends it only then).
  bool ardour = false;
  Lv2Kept kept;
  // Set when the meters, the reach or the count changed (for the entry to
  // publish them to the host's state).
  bool metersChanged = false;
  bool knotsChanged = false;
  bool reachChanged = false;
  // The first knot that changed since they were published.
  size_t knotsChangedFrom = 0;

  // The last block: where it started and the pace through it.
  bool known = false;
  bool playing = false;
  double frame = 0.0;
  double speed = 0.0;
  double samples = 0.0;
  double quarterNotes = 0.0;
  double pace = 0.0;
  // Whether this run of playing went on from a point whose position was known.
  bool connected = false;
  // Whether the position since the last start, jump or change of the pace
  // was placed by the frames (not read from the bars and beats alone), and
  // whether the pace since is in doubt (see lv2BlockPosition).
  bool framesPlaced = false;
  bool paceInDoubt = false;
  // At one tempo, how far the line of the position may lie from where the
  // host's position is, as its rounded reports since the line was drawn
  // bound it (quarter notes; nothing known: none yet).
  bool lineBoundsKnown = false;
  double lineLow = 0.0, lineHigh = 0.0;
  // How far the position lay off the line of what was played through where
  // the bounds were last narrowed on it.
  double lineShift = 0.0;

  // The last report as the host gave it, and its position.
  struct Report {
    double frame = 0.0, quarterNotes = 0.0, bar = 0.0, barBeat = 0.0, beatsPerBar = 4.0, beatUnit = 4.0, bpm = 0.0;
  } last;
  bool lastKnown = false;
  // The last block the host sent no position for, where a steady tempo
  // carried it since its last report.
  Report carried;
  bool carriedKnown = false;
  // Where the meter the last report was in began, and its bar (quarter notes).
  struct Lines {
    double section = 0.0, bar = 0.0;
  } lines;

  // The pace: the reports since the host started, jumped or changed its
  // tempo, the earlier of them at least `fitSpacing` samples apart, the last
  // one the latest report; and the position they give from the latest on:
  // q + v (e^(a t) - 1) / a (q + v t where a is 0), t in samples from
  // `fitFrame`: a pace that grows by e^a per sample.
  static constexpr double fitSpacing = 4096.0;
  struct Point {
    double frame = 0.0, quarterNotes = 0.0;
  };
  std::array<Point, 3> points{};
  size_t pointCount = 0;
  double fitBpm = 0.0;
  // The pace at the first point, where it is known (0: not known).
  double fitFirstPace = 0.0;
  double fitFrame = 0.0, fitQ = 0.0, fitV = 0.0, fitA = 0.0;
};

// The position of a block of `samples` whose last time:Position is
// `position` (none: the host sent none), where JUCE's wrapper does not see
// one: nothing when the host sent time:beat (JUCE takes it), sends no bar,
// beat in the bar or meter, or nothing was learnt yet to carry on from.
std::optional<Lv2BlockPosition> lv2BlockPosition(Lv2Timeline& timeline, const std::optional<Lv2TimePosition>& position,
                                                 uint32_t samples);

// The index of the atom input port of JUCE's LV2 wrapper: after the audio
// inputs and outputs.
unsigned lv2AtomInputPort(TessiroProcessor& processor);

// For the LV2 entry's run, on the audio thread before JUCE's: the position
// of the block about to run, when the host sent one that JUCE's wrapper
// cannot read or sent none and the block carries on from the last.
void noteHostPosition(TessiroProcessor& processor, const std::optional<Lv2BlockPosition>& position);

}  // namespace tessiro_plugin
