#pragma once
// What the counter-voice cleanups under the melody derive per note: the
// chord in force, the minor-key flag, the scale set, the register floor and
// the policy verdict of one candidate vertical.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "harmony_core/types.hpp"
#include "request/latest_begun.hpp"
#include "analysis/counterpoint_policy_evaluator.hpp"

namespace harmony_core::engine::counterpoint_1v_below_vertical {

struct NoteChord {
  std::vector<double> pitchClasses;  // root, third, fifth; empty without a chord
  std::optional<double> root;
  std::optional<std::string> quality;
};

// The latest chord state at most 0.01 beats after `start` whose symbol gives a root and a quality.
NoteChord chord_at(std::span<const output_adapter_pass_values::ChordStateRecord> states, std::optional<double> tonic,
                   double start);
// The chord states by time, indexed once for a pass's lookups, and the same
// lookup through the index.
using ChordTimes = latest_begun::LatestBegunIndex<output_adapter_pass_values::ChordStateRecord>;
ChordTimes chord_times(std::span<const output_adapter_pass_values::ChordStateRecord> states);
NoteChord chord_at(const ChordTimes& states, std::optional<double> tonic, double start);

// With a tonic and a scale: the scale has the minor third over the tonic and not the major one.
std::optional<bool> minor_key(std::optional<double> tonic, std::optional<std::span<const double>> scale);

// The scale's pitch classes without repeats; none for no or an empty scale.
std::optional<std::vector<double>> scale_set(std::optional<std::span<const double>> scale);

// The lowest pitch of the counter-voice under melody pitch `m`.
double register_floor(double m, double bass_floor);

// The melody pitch of harmony note `i` starting at `start`: by index, past the end the nearest start.
double melody_pitch(std::span<const types::Note> melody, std::size_t i, double start);

bool strong_beat(double start);

// What one candidate vertical needs besides the pitch.
struct VerticalContext {
  double melody = 0;
  std::vector<double> scale;
  std::optional<bool> minorKey;
  const NoteChord* chord = nullptr;
  bool strong = false;
};

counterpoint_policy_evaluator::PresetVerticalSonorityEvaluation evaluate(const VerticalContext& ctx, double pitch);

bool raises(const counterpoint_policy_evaluator::PresetVerticalSonorityEvaluation& e,
            std::initializer_list<std::string_view> codes);

// The cheapest of `choices` against `current` (which wins ties), with both costs.
struct Cheapest {
  double pitch = 0;
  double cost = 0;
  double currentCost = 0;
};
Cheapest cheapest_alternative(double current, std::span<const double> choices,
                              const std::function<double(double)>& cost);

// Appends `x` unless an equal value is listed.
void push_unique(std::vector<double>& list, double x);

// Each chord class at five octaves around `anchor`.
void add_chord_octaves(std::vector<double>& list, std::span<const double> chord, double anchor);

}  // namespace harmony_core::engine::counterpoint_1v_below_vertical
