#pragma once
// The voice-leading stage's view of a song: the tune as timed pitches, one
// planned chord per tune note (onset i is the start of tune note i), a flag
// per onset, the tonic and the meter; the harmony parts travel beside it as
// lists of `StageNote`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace harmony_core::engine::voice_leading_stage::model {

// A pitch class, 0 to 11.
using PitchClass = std::int64_t;

// Round half away from zero, saturate to a 64-bit integer (NaN gives 0), then
// reduce into 0..11 (-1 gives 11).
PitchClass pc(double pitch);

struct TuneNote {
  double pitch = 0;
  double start = 0;
  double duration = 0;
  friend bool operator==(const TuneNote&, const TuneNote&) = default;
};

// One note of a harmony part; the stage changes only its pitch.
struct StageNote {
  double pitch = 0;
  double start = 0;
  double duration = 0;
  friend bool operator==(const StageNote&, const StageNote&) = default;
};

using Part = std::vector<StageNote>;

// One planned chord as the stage's rules see it.
struct PlannedChord {
  std::optional<PitchClass> root;
  std::optional<PitchClass> third;  // only when root and quality are known and the third is sounding
  std::vector<PitchClass> pcs;      // order and repeats kept
  bool marked = false;

  // The chord of these pitches (each reduced with `pc`, in order), with the
  // root reduced likewise. The third lies 4 semitones above the root for
  // "major" and "augmented", 3 for "minor" and "diminished" (exact texts),
  // and is kept only when it is among the pitch classes.
  static PlannedChord make(std::span<const double> pitches, std::optional<double> root,
                           std::optional<std::string_view> quality);

  friend bool operator==(const PlannedChord&, const PlannedChord&) = default;
};

// The borrowed form of a song that the stage's queries read. `tune`,
// `chords` and `embellished` have one entry per onset.
struct SongView {
  std::span<const TuneNote> tune;
  std::span<const PlannedChord> chords;
  std::span<const bool> embellished;
  PitchClass tonic = 0;
  std::optional<std::string_view> meter;
};

}  // namespace harmony_core::engine::voice_leading_stage::model
