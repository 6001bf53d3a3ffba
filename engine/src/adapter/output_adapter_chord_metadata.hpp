#pragma once
// The chord in force at a melody note, from the request's planned chords:
// the chord record the finishing passes read, the lookup of the chord in
// force at a time (or, for chords without times, at a position), the chord's
// pitch classes (its own voicing or the triad its symbol names) and the
// per-melody-note extractions that the output adapter publishes.
//
// Pitch classes are numbers: ((x mod 12) + 12) mod 12 with the remainder
// taking the sign of the dividend, so a fraction is kept and NaN stays NaN.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "adapter/latest_started.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_chord_metadata {

// One planned chord as the finishing passes read it.
struct MetaChordState {
  std::optional<double> position;  // start in beats; only a finite value counts as a time
  std::string chord;               // roman-numeral symbol relative to the tonic
  std::optional<std::vector<double>> voicing;  // the chord's own pitches, when it has them
  friend bool operator==(const MetaChordState&, const MetaChordState&) = default;
};

// The chord facts at one time or position.
struct ChordInfoAtTimeOrIndex {
  std::vector<double> pcs;
  std::optional<double> rootPc;
  std::optional<double> thirdPc;
  std::optional<double> fifthPc;
  std::optional<std::string> chordQuality;
  friend bool operator==(const ChordInfoAtTimeOrIndex&, const ChordInfoAtTimeOrIndex&) = default;
};

// Root pitch classes and quality names, one entry per time (or per beat).
struct ChordRootsAndQualities {
  std::vector<double> roots;
  std::vector<std::string> qualities;
  friend bool operator==(const ChordRootsAndQualities&, const ChordRootsAndQualities&) = default;
};

// The number's pitch class, keeping a fraction; NaN stays NaN.
inline double pitch_class(double x) { return pitch_arithmetic::pitch_class(x); }

// The chord in force at `time`: the last timed chord starting at most 0.01
// beats after it (chords without a time stand before all timed ones). When no
// chord has a time, the chord at `index` (the last one past the end). None
// for no chords.
const MetaChordState* resolve_chord_state_at_time_or_index(const std::vector<MetaChordState>& states,
                                                           std::size_t index, double time);

// The same answers as resolve_chord_state_at_time_or_index for one list of
// chords, each lookup a binary search over the timed chords' positions. The
// list must outlive the lookup and stay unchanged.
class ChordStateLookup {
 public:
  explicit ChordStateLookup(const std::vector<MetaChordState>& states);
  const MetaChordState* at(std::size_t index, double time) const;

 private:
  const std::vector<MetaChordState>* states_;
  std::size_t untimed_ = 0;
  const MetaChordState* first_untimed_ = nullptr;
  const MetaChordState* earliest_ = nullptr;
  // Distinct positions ascending, each with the last chord in list order there.
  std::vector<double> positions_;
  std::vector<const MetaChordState*> last_at_;
};

// The chord's own voicing as distinct pitch classes when it has one, else
// the triad its symbol names over `tonic`; empty for no chord.
std::vector<double> resolve_chord_state_pitch_classes(const MetaChordState* state, double tonic);

// The chord facts at `time`; `index` decides only when no chord carries a time.
ChordInfoAtTimeOrIndex resolve_chord_info_at_time_or_index(const std::vector<MetaChordState>& states,
                                                           std::size_t index, double time, double tonic);

ChordInfoAtTimeOrIndex resolve_chord_info_at_time_or_index(const ChordStateLookup& lookup, std::size_t index,
                                                           double time, double tonic);

// Per time (the i-th looked up with index i), the root pitch class and the
// quality name of the chord in force, from its symbol alone.
ChordRootsAndQualities extract_chord_metadata_at_times(const std::vector<MetaChordState>& states,
                                                       const std::vector<double>& times, double tonic);

// Per time, the pitch classes of the chord in force (voicing or triad).
std::vector<std::vector<double>> extract_chord_pitch_classes_at_times(const std::vector<MetaChordState>& states,
                                                                      const std::vector<double>& times, double tonic);

// Per time, the root pitch class of the chord facts; absent without chords.
std::vector<std::optional<double>> extract_chord_roots_at_times(const std::vector<MetaChordState>& states,
                                                                const std::vector<double>& times, double tonic);

// Roots and qualities per whole beat, each chord writing the slot of its
// rounded start and empty slots repeating the nearest written one before them.
// A table longer than kMaxChordMetadataBeats beats is refused with a panic.
ChordRootsAndQualities extract_chord_metadata(const std::vector<MetaChordState>& states, double tonic);

inline constexpr std::size_t kMaxChordMetadataBeats = std::size_t{1} << 20;

// The root, third and fifth pitch classes of the symbol over `tonic`, read as
// a minor, a diminished or else a major triad; none when the symbol's root or
// quality is unknown.
std::optional<std::vector<double>> simple_triad_classes(std::string_view symbol, double tonic);

// The latest planned chord starting by t (0.01 beats of tolerance) whose
// symbol has a known root and quality; a later chord wins a tie. None when no
// such chord has begun.
const output_adapter_pass_values::ChordStateRecord* latest_known_chord(
    std::span<const output_adapter_pass_values::ChordStateRecord> states, double t);

// latest_known_chord's answers for one list of states, each symbol read once
// and each lookup a binary search when the positions ascend. The list must
// outlive the table and stay unchanged.
class KnownChordTable {
 public:
  explicit KnownChordTable(std::span<const output_adapter_pass_values::ChordStateRecord> states);
  const output_adapter_pass_values::ChordStateRecord* at(double t) const;

 private:
  std::span<const output_adapter_pass_values::ChordStateRecord> states_;
  latest_started::LatestStarted latest_;
};

}  // namespace harmony_core::engine::output_adapter_chord_metadata

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_chord_metadata::MetaChordState> {
  using T = harmony_core::engine::output_adapter_chord_metadata::MetaChordState;
  static constexpr std::string_view name = "struct MetaChordState";
  static constexpr auto fields =
      std::make_tuple(field("position", &T::position), field("chord", &T::chord), field("voicing", &T::voicing));
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_chord_metadata::ChordInfoAtTimeOrIndex> {
  using T = harmony_core::engine::output_adapter_chord_metadata::ChordInfoAtTimeOrIndex;
  static constexpr std::string_view name = "struct ChordInfoAtTimeOrIndex";
  static constexpr auto fields =
      std::make_tuple(field("pcs", &T::pcs), field("rootPc", &T::rootPc), field("thirdPc", &T::thirdPc),
                      field("fifthPc", &T::fifthPc), field("chordQuality", &T::chordQuality));
};

}  // namespace tsr::json
