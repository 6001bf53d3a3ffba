#pragma once
// The placement the engine gave the harmony parts, as the voice-leading stage
// holds on to it: the engine range of every note (the pitches the final range
// floor guard leaves where they are) and the number of parts above the split.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "song/model.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::input_adapter {
struct OracleInput;
}

namespace harmony_core::engine::voice_leading_stage::engine_shape {

using input_adapter::OracleInput;
using model::Part;
using output_adapter_range_policy::OutputAdapterRangeContext;
using output_adapter_types::OutputHarmonyVoice;

// The settings of the final range floor guard as the stage rebuilds them.
struct RangeArgs {
  std::optional<double> above_voice_count;
  OutputAdapterRangeContext range_context;
  std::string preset;
  std::vector<types::Note> melody_notes;
  std::vector<double> scale_pitch_classes;
  std::optional<std::string> placement;  // after the soft redistribution
  std::optional<std::vector<std::vector<double>>> chord_pitch_classes;

  static RangeArgs make(const OracleInput& request, std::optional<std::vector<std::vector<double>>> chord_pitch_classes,
                        double voice_count);
  // Runs the guard over the voices in place.
  void run_guard(std::vector<OutputHarmonyVoice>& voices) const;
  // Per part and note: the guard would change the note's pitch.
  std::vector<std::vector<bool>> moves(std::span<const Part> parts) const;
};

// 128 bits: bit p set when pitch p is in range.
using PitchMask = std::array<std::uint64_t, 2>;

namespace detail {
// Stops the run: a part or note outside a range table.
[[noreturn]] void outside_table();
}  // namespace detail

inline bool mask_bit(const PitchMask& mask, std::size_t p) { return ((mask[p / 64] >> (p % 64)) & 1u) != 0; }

// Per part and note, the whole pitches from 0 to 127 the guard leaves where
// they are. Pitch x of every note comes from one run of the guard over the
// parts with every note at x; that run is made when some note's pitch x is
// first asked for, and copies of the masks share the pitches found.
class RangeMasks {
 public:
  RangeMasks() = default;
  RangeMasks(const RangeArgs& settings, std::span<const Part> parts);

  // Whether note `note` of part `part` keeps whole pitch x (x < 128; the
  // part and note are the table's).
  bool bit(std::size_t part, std::size_t note, std::size_t x) const {
    const State& s = *state_;
    if (!mask_bit(s.found, x)) find(x);
    return mask_bit(s.masks[part][note], x);
  }
  // One part's masks with every pitch found.
  const std::vector<PitchMask>& operator[](std::size_t part) const;
  std::size_t size() const;
  // The same bits once every pitch of both is found.
  friend bool operator==(const RangeMasks& a, const RangeMasks& b);

 private:
  struct State {
    RangeArgs settings;
    std::vector<OutputHarmonyVoice> working;  // the parts as the guard reads them
    PitchMask found{0, 0};                    // the pitches run so far
    std::vector<std::vector<PitchMask>> masks;  // [part][note]
  };
  void find(std::size_t x) const;
  const State& all_found() const;

  std::shared_ptr<State> state_;
};

// The engine range of every note of the parts a run starts from.
struct RangeTable {
  RangeArgs settings;
  RangeMasks masks;                                               // [part][note]
  std::vector<std::vector<std::pair<double, double>>> shape;     // [part][note]: (start, duration)

  // Inline: the census asks it of every part at every onset.
  bool in_range(std::size_t part, std::size_t note, double pitch) const {
    if (part >= shape.size() || note >= shape[part].size()) detail::outside_table();
    return in_range_within(part, note, pitch);
  }
  // The same for a part and note the caller knows to be the table's.
  bool in_range_within(std::size_t part, std::size_t note, double pitch) const {
    // A pitch within 1e-9 of a whole one from 0 to 127 adds a half and drops
    // the fraction to find it, as rounding would.
    if (pitch > -0.5 && pitch < 127.5) {
      const auto whole = static_cast<std::size_t>(static_cast<std::int64_t>(pitch + 0.5));
      if (std::fabs(pitch - static_cast<double>(whole)) < 1e-9) return masks.bit(part, note, whole);
    }
    return in_range_by_guard(part, note, pitch);
  }
  std::vector<std::vector<bool>> in_range_all(std::span<const Part> parts) const;
  bool fits(std::span<const Part> parts) const;

 private:
  // A pitch other than a whole one within 1e-9 runs the guard over the
  // table's shape; kept apart so the whole pitches' lookup stays small.
  [[gnu::noinline]] bool in_range_by_guard(std::size_t part, std::size_t note, double pitch) const;
};

// A run's engine-range record: the table and, per note, whether the note was
// in range when the run started.
struct RangeRef {
  RangeTable table;
  std::vector<std::vector<bool>> in_range_at_start;

  static RangeRef build(const RangeArgs& args, std::span<const Part> parts);
  // The record over a table built for parts of the same shape.
  static RangeRef with_table(RangeTable table, std::span<const Part> parts);
  // The note was in range at the start and `pitch` is not. Every move of
  // every candidate asks it, so it reads a flat copy of `in_range_at_start`.
  bool breaks(std::size_t part, std::size_t note, double pitch) const {
    if (part + 1 >= first_.size() || note >= first_[part + 1] - first_[part]) detail::outside_table();
    return at_start_[first_[part] + note] != 0 && !table.in_range_within(part, note, pitch);
  }

 private:
  std::vector<std::size_t> first_;     // per part, then the end: where its notes begin in `at_start_`
  std::vector<std::uint8_t> at_start_;  // `in_range_at_start`, part after part
};

// Voice k (from 1) has the id "h" and k.
std::vector<OutputHarmonyVoice> to_engine(std::span<const Part> parts);
RangeTable range_table(const RangeArgs& args, std::span<const Part> parts);

// The placement and above voice count after the soft redistribution.
std::pair<std::optional<std::string>, std::optional<double>> effective_placement(const OracleInput& request);
OutputAdapterRangeContext adapter_range_context(const OracleInput& request, double voice_count);
// The number of harmony parts the engine places above its split.
std::size_t engine_split_above(const OracleInput& request, std::size_t voice_count);

// The cell in which the output wrapping re-stacks three parts above the
// melody: "above", "gospel-voicings" or "smooth-pop-chords", a melody, 3 parts.
bool l7c_applies(const OracleInput& request, std::size_t voice_count);
bool l7c_gate(std::optional<std::string_view> placement, std::string_view preset, bool has_melody,
              std::size_t voice_count);

}  // namespace harmony_core::engine::voice_leading_stage::engine_shape
