#pragma once
// The in-key guarantee (out-of-key harmony notes moved into the key without
// making the notes around them worse), its local census, and the
// raised-degree pass of "simple-harmony-octaves-fifths".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_in_key_guarantee {

// The in-key guarantee's arguments, borrowed for one call.
struct InKeyGuaranteeArgs {
  std::string_view preset;
  std::span<const types::Note> melodyNotes;
  std::span<const double> scalePitchClasses;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double tonic = 0;
  bool isMinor = false;
};

// The raised-degree pass's arguments, borrowed for one call.
struct RaisedDegreeArgs {
  std::span<const types::Note> melodyNotes;
  std::span<const double> scalePitchClasses;
  double tonic = 0;
  double bassFloor = 0;  // the range context's bass floor
};

// Which note of each voice sounds at each melody note, and which melody note
// is in force at each voice note's start: what the census reads of the voices
// besides their pitches, worked out once for voices whose notes keep their
// times. The melody and the voices' times must stay as they were.
class SongIndex {
 public:
  SongIndex(std::span<const types::Note> melody, const std::vector<output_adapter_types::OutputHarmonyVoice>& voices);

  // The note of voice v sounding at melody note p (the latest start wins,
  // the first in list order on equal starts).
  std::optional<std::size_t> sounding(std::size_t v, std::size_t p) const;
  // Voice v's line: (melody note, voice note) wherever one of its notes
  // sounds, in melody order.
  struct Entry {
    std::size_t position;
    std::size_t note;
  };
  std::span<const Entry> line(std::size_t v) const;
  // The places in voice v's line where note k sounds, ascending.
  std::span<const std::size_t> places(std::size_t v, std::size_t k) const;
  // The last melody note (in list order) starting at most the tolerance
  // after voice v's note k starts.
  std::optional<std::size_t> melody_in_force(std::size_t v, std::size_t k) const;

 private:
  std::size_t positions_ = 0;
  std::vector<std::vector<std::optional<std::size_t>>> sounding_;  // per voice, per melody note
  std::vector<std::vector<Entry>> lines_;
  std::vector<std::vector<std::vector<std::size_t>>> places_;  // per voice, per note
  std::vector<std::vector<std::optional<std::size_t>>> in_force_;  // per voice, per note
};

// Six local fault counts of one voice note tried at one pitch. A trial pitch
// is no worse than the present one when each count is at most the present's.
struct Song {
  std::size_t awkward_intervals = 0;
  std::size_t unrecovered_leaps = 0;
  std::size_t parallel_perfects = 0;
  std::size_t clash_above_melody = 0;
  std::size_t low_register_intervals = 0;
  std::size_t out_of_range = 0;

  // The census of note `note` of voice `voice` as if it sounded `pitch`;
  // `index` is the voices' (their pitches may have changed since).
  static Song local(std::span<const types::Note> melody,
                    const output_adapter_range_policy::OutputAdapterRangeContext& context,
                    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, const SongIndex& index,
                    std::size_t voice, std::size_t note, double pitch);

  // True when every count is at most the reference's.
  bool no_worse_than(const Song& reference) const;

  friend bool operator==(const Song&, const Song&) = default;
};

// The chord states in time order and the position in that order of the state
// in force at `time` (melody note `melody_index`).
struct StateAt {
  std::vector<std::size_t> order;
  std::size_t position = 0;
};

// The presets the in-key guarantee serves.
bool in_scope(std::string_view preset);

// The process-wide switch: "basic-triads" is served unless QV_FC_IN_KEY is "0".
bool full_chords_in_key_enabled();

// The in-key pitches around `pitch` on its side of the melody pitch `tune`,
// nearest first (toward the melody before away from it), up to `count` steps.
std::vector<double> candidates(const InKeyGuaranteeArgs& context, int count, double pitch, double tune);

std::optional<StateAt> state_at(std::span<const output_adapter_chord_metadata::MetaChordState> states,
                                std::size_t melody_index, double time);

// state_at's answers for one list of chord states, the time order made once
// and each position found by binary search. The list must outlive the table
// and stay unchanged.
class StateAtTable {
 public:
  explicit StateAtTable(std::span<const output_adapter_chord_metadata::MetaChordState> states);
  // The order (as state_at gives it) and the position of state_at(melody_index, time).
  const std::vector<std::size_t>& order() const { return order_; }
  std::optional<std::size_t> position(std::size_t melody_index, double time) const;

 private:
  std::size_t count_ = 0;
  bool any_time_ = false;
  std::size_t untimed_ = 0;
  std::vector<std::size_t> order_;
  std::vector<double> timed_;  // the times of order()[untimed_..], ascending
};

// The chord's tones by its symbol over tonic class `tonic`; empty for an
// unknown root.
std::vector<std::int64_t> name_pcs(std::string_view symbol, std::int64_t tonic);

// Each returns the number of notes it moved.
std::size_t run_in_key_guarantee_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                      const InKeyGuaranteeArgs& args);
std::size_t run_fifths_octaves_raised_degree_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                  const RaisedDegreeArgs& args);

}  // namespace harmony_core::engine::output_adapter_in_key_guarantee
