#pragma once
// The voice-leading stage's view of a song: the tune as timed pitches, one
// planned chord per tune note (onset i is the start of tune note i), a flag
// per onset, the tonic and the meter; the harmony parts travel beside it as
// lists of `StageNote`.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harmony_core::engine::voice_leading_stage::context {
struct OnsetIndex;
}

namespace harmony_core::engine::voice_leading_stage::rules {
struct RunRules;
}

namespace harmony_core::engine::voice_leading_stage::model {

// A pitch class, 0 to 11.
using PitchClass = std::int64_t;

// std::round, inline: half away from zero, the sign of zero kept, NaN and
// infinities as they are. Below 2^52 the cast truncates exactly and the
// fraction is exact; from 2^52 every double is whole.
inline double round_half_away(double x) {
  if (!(std::fabs(x) < 0x1p52)) return x;
  const double whole = std::copysign(static_cast<double>(static_cast<std::int64_t>(x)), x);
  return std::fabs(x - whole) >= 0.5 ? whole + std::copysign(1.0, x) : whole;
}

// -1, 0 or 1 by the sign of `v`; 0 for NaN.
inline int sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// std::fmod(d, 12.0) == 0, by an integer remainder where `d` is a modest
// whole number.
inline bool octaves_apart(double d) {
  if (std::fabs(d) < 0x1p40) {
    const auto whole = static_cast<std::int64_t>(d);
    if (static_cast<double>(whole) == d) return whole % 12 == 0;
  }
  return std::fmod(d, 12.0) == 0;
}

// Round half away from zero, saturate to a 64-bit integer (NaN gives 0), then
// reduce into 0..11 (-1 gives 11). Inline: the census asks it per part and
// onset; an integral pitch is its own rounding, so the cast alone gives it.
PitchClass pc_of_rounded(double pitch);
inline PitchClass pc(double pitch) {
  // A whole pitch from 0 up, as the parts hold them, reduces in 32 bits.
  if (pitch >= 0 && pitch < 0x1p31) {
    const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(pitch));
    if (static_cast<double>(v) == pitch) return static_cast<PitchClass>(v % 12u);
  }
  if (std::fabs(pitch) < 0x1p53 && static_cast<double>(static_cast<std::int64_t>(pitch)) == pitch) {
    const std::int64_t r = static_cast<std::int64_t>(pitch) % 12;
    return r < 0 ? r + 12 : r;
  }
  return pc_of_rounded(pitch);
}

struct TuneNote {
  double pitch = 0;
  double start = 0;
  double duration = 0;
  friend bool operator==(const TuneNote&, const TuneNote&) = default;
};

// The tune's starts are numbers that never fall (none is NaN), so the onsets
// a time range covers can be found by bisection.
bool starts_rise(std::span<const TuneNote> tune);

// One note of a harmony part; the stage changes only its pitch.
struct StageNote {
  double pitch = 0;
  double start = 0;
  double duration = 0;
  friend bool operator==(const StageNote&, const StageNote&) = default;
};

using Part = std::vector<StageNote>;

// One change of a candidate: note `note` of part `part` takes `pitch`.
struct NoteMove {
  std::size_t part = 0;
  std::size_t note = 0;
  double pitch = 0;
  friend bool operator==(const NoteMove&, const NoteMove&) = default;
};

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

// The same planned chord for the stage's spans and runs: the same pitch
// classes in the same order and the same root (both absent, or equal); the
// third and the mark are not compared.
inline bool same_plan(const PlannedChord& a, const PlannedChord& b) { return a.root == b.root && a.pcs == b.pcs; }

// The borrowed form of a song that the stage's queries read. `tune`,
// `chords` and `embellished` have one entry per onset (a non-zero flag: the
// tune note is an embellishment). A run attaches its onset index and its
// kept-rule record once they exist.
struct SongView {
  std::span<const TuneNote> tune;
  std::span<const PlannedChord> chords;
  std::span<const std::uint8_t> embellished;
  PitchClass tonic = 0;
  std::optional<std::string_view> meter;
  const context::OnsetIndex* onsets = nullptr;
  const rules::RunRules* rules = nullptr;
};

// The stage's own view of one request, built by `context::song` and never
// changed afterwards: one planned chord and one embellishment flag per tune
// note.
struct Song {
  std::vector<TuneNote> tune;
  std::vector<PlannedChord> chords;
  std::vector<std::uint8_t> embellished;
  std::optional<std::string> meter;
  std::size_t voice_count = 0;  // the request's voice count, truncated
  std::size_t parts_above = 0;  // harmony parts above the engine's split
  bool classical = false;       // idiom class 0
  bool served = false;          // idiom class 0 or 1
  PitchClass tonic = 0;

  // A view of this song without onset index or run rules.
  SongView view() const;
};

}  // namespace harmony_core::engine::voice_leading_stage::model
