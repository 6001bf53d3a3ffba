#pragma once
// The pieces of the above sequence cleanup (two voices above the melody,
// one below): pitch tests and melody lookups, the stack node and transition
// costs, each voice's candidate pitches and ceilings, and the operations the
// local repairs share.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup {

// ---- pitch tests and melody lookups ----

// Not within 8 in class 1, 6 or 11 and not within 6 in class 1, 2, 10 or 11.
bool is_clean_distance(double d);
// d <= 8 in class 1, 6 or 11.
bool is_harsh(double d);
// d <= 6 in class 1, 2, 10 or 11.
bool is_near_harsh(double d);
bool is_clean_above(double upper, double lower);
bool is_low_close_pair(double a, double b);
bool is_redistributed_shape(std::span<const double> chord_pcs, double lower, double upper, double below, double m);
std::vector<double> extension_pcs(bool allowed, double root);
bool is_chord_or_extension_pc(std::span<const double> chord_pcs, bool allowed, double pc, double root);
bool allowed_pcs_contains(const std::optional<std::span<const double>>& list, double pc);
std::array<double, 7> octave_placements(double source, double reference);
double melody_pitch_at(std::span<const types::Note> melody, std::size_t i, double time);
double previous_melody_pitch(std::span<const types::Note> melody, std::size_t i, double time);
double next_melody_pitch(std::span<const types::Note> melody, std::size_t i, double time);

// ---- the pass's fixed context ----

enum class Role : std::uint8_t { Lower = 0, Upper = 1, Below = 2 };

struct ChordFacts {
  std::vector<double> pcs;
  std::optional<double> root, third, fifth;
};

struct AboveContext {
  std::array<std::size_t, 3> voice{0, 1, 2};  // voice index of each role
  std::optional<std::vector<double>> scale;  // reduced; absent for an absent or empty list
  std::optional<std::span<const double>> scaleList;  // as given
  double floorBass = 28;
  double floorUpper = 40;
  double headroom = 96;
  output_adapter_range_policy::OutputAdapterRangeContext range;
  std::span<const types::Note> melody;
  std::vector<output_adapter_chord_metadata::MetaChordState> chords;
  // Answers for `chords` by binary search, when the run made one (it must
  // have been made from a list with the same states); else each lookup
  // walks them.
  const output_adapter_chord_metadata::ChordStateLookup* chordLookup = nullptr;
  double tonic = 0;

  std::size_t of(Role r) const { return voice[static_cast<std::size_t>(r)]; }
  // Takes the request's list both ways the pass reads it: the candidate
  // lists and the stack costs see no scale in an empty list, while the
  // repairs' test lets nothing pass it.
  void take_scale(std::optional<std::span<const double>> list);
  // The scale lets pc(x) pass (always without a given list).
  bool scale_allows(double x) const;
};

struct AboveStack {
  double lower = 0, upper = 0, below = 0;
  double cost = 0;
  double melodyPitch = 0;
  bool cleanUpperFit = false;
  bool cleanUpperCandidate = false;
};

using Pitches = std::array<double, 3>;  // lower, upper, below

AboveStack make_stack(const Pitches& p, double m, bool fit, bool candidate);

// Adds 1 to work counter 11.
double stack_node_cost(const AboveContext& ctx, const AboveStack& s, const Pitches& reference, const ChordFacts& chord,
                       double m);
// Adds 1 to work counter 12.
double stack_transition_cost(const AboveStack& p, const AboveStack& q);

// ---- candidates and ceilings ----

double adaptive_cap_for(const AboveContext& ctx, Role role, double m, double default_ceiling);
double adaptive_above_cap(const AboveContext& ctx, double m);
double raised_top_cap(const AboveContext& ctx, double m);
bool has_clean_upper_fit(const AboveContext& ctx, double m, double cap_lower, double cap_upper);
double resolve_smooth_pop_below_support_max_pitch(const AboveContext& ctx, double m);
std::vector<double> voice_candidate_pitches(const AboveContext& ctx, Role role, const ChordFacts& chord, double c,
                                            double m, std::optional<double> previous);

// ---- shared repair operations ----

double count_pitch_run_length(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t v,
                              std::size_t i, std::size_t n, double x);
double stack_pitch_class_fit(const Pitches& s, std::span<const double> chord_pcs, bool extensions, double m,
                             double root);
double covered_chord_tone_count(const Pitches& s, std::span<const double> chord_pcs, double m);
bool introduces_new_clash(const Pitches& candidate, const Pitches& current, double m);

// The facts a below-voice retarget is scored against.
struct RetargetContext {
  Pitches current{};
  double baseCost = 0;
  double melody = 0;
  double requiredCoverage = 0;
  bool cleanUpperFit = false;
  bool cleanUpperCandidate = false;
  const ChordFacts* chord = nullptr;
  AboveStack previous;
  std::optional<AboveStack> next;
};
double low_voice_retarget_cost(const AboveContext& ctx, const RetargetContext& r, double b);
double upper_pitch_rank_key(double x, double m, const Pitches& s, std::span<const double> chord_pcs);
ChordFacts refresh_chord_info(const AboveContext& ctx, std::size_t i, double time);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup
