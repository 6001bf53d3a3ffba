#pragma once
// Small tools that the interval-family finishing passes share: pitch classes,
// candidate lists built without repeats, distances to gap tables, the clash
// tests, and the candidate an optimizer value names.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/output_adapter_types.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "families/intervals/attainable_parallel_motion.hpp"
#include "harmony_core/types.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/latest_begun.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::interval_pass_support {

// Whether a pitch class is in a list, answered from a table for the whole
// classes 0..11 and by a scan of the list's other entries for any other value
// (only those can equal it).
class ClassTable {
 public:
  ClassTable() = default;
  explicit ClassTable(std::span<const double> list) {
    for (const double c : list) {
      if (whole_class(c))
        in_[static_cast<std::size_t>(c)] = true;
      else
        others_.push_back(c);
    }
  }
  [[gnu::always_inline]] bool has(double c) const {
    return whole_class(c) ? in_[static_cast<std::size_t>(c)]
                          : std::find(others_.begin(), others_.end(), c) != others_.end();
  }

 private:
  static bool whole_class(double c) { return c >= 0 && c < 12 && c == std::trunc(c); }
  std::array<bool, 12> in_{};
  std::vector<double> others_;
};

// The parallel-motion scorer's settings of a pass (size-mismatch weight at
// its default).
inline attainable_parallel_motion::AttainableParallelMotionScoreOptions parallel_options(double max_step,
                                                                                        double reward,
                                                                                        double opposite,
                                                                                        double held,
                                                                                        double overshoot) {
  attainable_parallel_motion::AttainableParallelMotionScoreOptions o;
  o.max_step = max_step;
  o.parallel_reward = reward;
  o.opposite_motion_penalty = opposite;
  o.static_harmony_penalty = held;
  o.overshoot_penalty = overshoot;
  return o;
}

// The steps around a present or previous pitch that the pair passes try.
inline constexpr double kStepOffsets[] = {-24, -19, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                          1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 16, 19, 24};

// ((p mod 12) + 12) mod 12 with the remainder of the dividend's sign.
[[gnu::always_inline]] inline double pc(double p) { return jsmath::js_pitch_class(p); }

template <class T>
bool contains(std::span<const T> list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}
inline bool contains(std::span<const double> list, double value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Appends the value unless it is already present; true when appended.
template <class T>
bool append_unique(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) != list.end()) return false;
  list.push_back(value);
  return true;
}

// The smallest |d - t| over the table.
inline double dist(double d, std::span<const double> table) {
  double best = std::numeric_limits<double>::infinity();
  for (const double t : table) best = std::min(best, std::fabs(d - t));
  return best;
}

// Class 1, 6 or 11 within 8 semitones.
inline bool harsh_clash(double d) {
  const double f = jsmath::js_rem12(d);
  return d <= 8 && (f == 1 || f == 6 || f == 11);
}

// Class 1, 2, 10 or 11 within 6 semitones.
inline bool mild_clash(double d) {
  const double f = jsmath::js_rem12(d);
  return d <= 6 && (f == 1 || f == 2 || f == 10 || f == 11);
}

// The candidate an optimizer value names. The passes mark the present choice
// with NaN (or -1 where values are pair indices); any other value is an index,
// cut down to the last candidate.
template <class T>
T marked_candidate(double value, std::span<const T> candidates, const T& present) {
  if (std::isnan(value) || value < 0 || candidates.empty()) return present;
  const double last = static_cast<double>(candidates.size() - 1);
  return candidates[static_cast<std::size_t>(std::min(std::floor(value), last))];
}

// The scale's pitch classes without repeats; none for an absent or empty list.
inline std::optional<std::vector<double>> reduced_scale(std::optional<std::span<const double>> scale) {
  if (!scale || scale->empty()) return std::nullopt;
  std::vector<double> out;
  for (const double p : *scale) append_unique(out, pc(p));
  return out;
}

// The pitch of melody note i, or past the melody's end of the note starting
// nearest t (the earlier on a tie). The melody must not be empty.
inline double melody_pitch_at(std::span<const types::Note> melody, std::size_t i, double t) {
  return output_adapter_note_lookup::melody_partner_pitch(melody, true, i, t);
}

// Appends, around the anchor's octave k = floor(anchor / 12), the seven
// pitches 12 (k - 3) + q ... 12 (k + 3) + q of each chord pitch class q, then
// of the root and of the fifth when known.
inline void append_octave_spread(pitch_arithmetic::UniqueList& out, double anchor, std::span<const double> chord_pcs,
                                 std::optional<double> root, std::optional<double> fifth) {
  const double k = std::floor(anchor / 12);
  const auto spread = [&](double q) {
    const double c = pc(q);
    for (int o = -3; o <= 3; ++o) out.add(12 * (k + o) + c);
  };
  for (const double q : chord_pcs) spread(q);
  if (root) spread(*root);
  if (fifth) spread(*fifth);
}

// The latest chord state begun by t (0.01 beats of tolerance; a state
// without a time starts at 0; of equal starts the later wins): the triad its
// symbol names, or, with `use_voicing`, its own pitch classes when the symbol
// is unreadable. States that give neither are skipped. None when no state is
// taken. Each lookup outside a ChordTimesScope over its states counts them
// against the open request's work; once that is spent it takes none (the
// request chain refuses the request).
struct LatestChord {
  std::vector<double> pcs;
  bool fromSymbol = false;  // pcs are root, third and fifth
};

// While it lives, `latest_chord` on these very chord states (the same first
// state and count) looks them up in an index built once: a pass that looks up
// the chord of every note opens one over states that stay as they are through
// it. Such a lookup reads only the states from the latest begun back to the
// first that yields a chord, so it counts nothing, unless the scope is opened
// `counting` them: then each lookup counts the states as one outside a scope
// does, for a pass whose figures have always held that work.
class ChordTimesScope {
 public:
  using States = std::span<const output_adapter_chord_metadata::MetaChordState>;
  enum class Counting { none, every_state };
  explicit ChordTimesScope(States states, Counting counting = Counting::none)
      : states_(states),
        index_(states, [](const auto& s) { return s.position.value_or(0); }),
        counting_(counting),
        previous_(open()) {
    open() = this;
  }
  ~ChordTimesScope() { open() = previous_; }
  ChordTimesScope(const ChordTimesScope&) = delete;
  ChordTimesScope& operator=(const ChordTimesScope&) = delete;

  // The index of the innermost open scope over these states, if any.
  static const latest_begun::LatestBegunIndex<output_adapter_chord_metadata::MetaChordState>* index_for(States states) {
    const ChordTimesScope* scope = open();
    if (scope == nullptr || scope->states_.data() != states.data() || scope->states_.size() != states.size())
      return nullptr;
    return &scope->index_;
  }
  // Whether the innermost open scope, over these states, counts them per lookup.
  static bool counts_states(States states) {
    return index_for(states) != nullptr && open()->counting_ == Counting::every_state;
  }

 private:
  static const ChordTimesScope*& open() {
    thread_local const ChordTimesScope* scope = nullptr;
    return scope;
  }
  States states_;
  latest_begun::LatestBegunIndex<output_adapter_chord_metadata::MetaChordState> index_;
  Counting counting_;
  const ChordTimesScope* previous_;
};

inline std::optional<LatestChord> latest_chord(std::span<const output_adapter_chord_metadata::MetaChordState> states,
                                               double tonic, double t, bool use_voicing) {
  const auto read = [&](const auto& s) -> std::optional<LatestChord> {
    if (auto triad = output_adapter_chord_metadata::simple_triad_classes(s.chord, tonic))
      return LatestChord{std::move(*triad), true};
    if (!use_voicing || !s.voicing || s.voicing->empty()) return std::nullopt;
    std::vector<double> own;
    for (const double p : *s.voicing) append_unique(own, pc(p));
    return LatestChord{std::move(own), false};
  };
  if (const auto* index = ChordTimesScope::index_for(states)) {
    if (ChordTimesScope::counts_states(states)) work_count::advance_passes(states.size());
    if (work_count::request_spent()) return std::nullopt;
    return index->find(t + 0.01, read);
  }
  work_count::advance_passes(states.size());
  if (work_count::request_spent()) return std::nullopt;
  return latest_begun::latest_begun(states, t + 0.01, [](const auto& s) { return s.position.value_or(0); }, read);
}

// The pitch classes of `latest_chord`.
inline std::optional<std::vector<double>> latest_chord_classes(
    std::span<const output_adapter_chord_metadata::MetaChordState> states, double tonic, double t, bool use_voicing) {
  auto chord = latest_chord(states, tonic, t, use_voicing);
  if (!chord) return std::nullopt;
  return std::move(chord->pcs);
}

// The pitches of voices 0 and 1 at one note, and their rewrite.
inline std::pair<double, double> held_pair(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                           std::size_t note) {
  return {voices[0].notes[note].pitch, voices[1].notes[note].pitch};
}
inline void write_pair(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t note,
                       const std::pair<double, double>& pair) {
  voices[0].notes[note].pitch = pair.first;
  voices[1].notes[note].pitch = pair.second;
}

// Over consecutive pairs: the steps of 12 or more (each voice counted) and
// the largest single step (0 without steps).
inline std::pair<int, double> pair_leap_profile(const std::vector<std::pair<double, double>>& seq) {
  int count = 0;
  double largest = 0;
  for (std::size_t i = 1; i < seq.size(); ++i) {
    for (const double d : {std::fabs(seq[i].first - seq[i - 1].first), std::fabs(seq[i].second - seq[i - 1].second)}) {
      if (d >= 12) ++count;
      if (d > largest) largest = d;
    }
  }
  return {count, largest};
}

// The optimizer's values for the candidate lists of the items, `count(item)`
// candidates each: each candidate's index.
template <class Item, class Count>
std::vector<std::vector<double>> index_values_by(const std::vector<Item>& items, const Count& count) {
  std::vector<std::vector<double>> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    const std::size_t size = count(item);
    std::vector<double> idx(size);
    for (std::size_t k = 0; k < size; ++k) idx[k] = static_cast<double>(k);
    out.push_back(std::move(idx));
  }
  return out;
}

// The optimizer's values for candidate lists: each candidate's index.
template <class T>
std::vector<std::vector<double>> index_values(const std::vector<std::vector<T>>& lists) {
  return index_values_by(lists, [](const std::vector<T>& l) { return l.size(); });
}

// The pitches from low to high on the placement's side that continue ph in
// parallel with the melody step pm -> m at one of the interval classes (at
// most 11 semitones), in the builder's order.
inline std::vector<double> parallel_family(std::string_view placement, std::span<const double> classes, double ph,
                                           double pm, double m, double low, double high,
                                           const std::optional<std::vector<double>>& scale) {
  attainable_parallel_motion::AttainableParallelFamilyRequest req;
  req.max_step = 11;
  req.placement = placement;
  req.allowed_interval_classes = classes;
  req.previous_harmony_pitch = ph;
  req.previous_melody_pitch = pm;
  req.melody_pitch = m;
  req.min_pitch = low;
  req.max_pitch = high;
  if (scale) req.allowed_pitch_classes = std::span<const double>(*scale);
  return attainable_parallel_motion::build_attainable_parallel_family_candidates(req);
}

// One optimizer run over rows that carry their `candidates`: the current
// line is each row's `current` member.
template <class Row>
final_pass_sequence_optimizer::FinalPassSequenceResult optimize_rows(
    const std::vector<Row>& rows, double Row::*current, const final_pass_sequence_optimizer::NodeCost& node,
    const final_pass_sequence_optimizer::TransitionCost& transition) {
  std::vector<std::vector<double>> candidates;
  std::vector<double> line;
  for (const Row& r : rows) {
    candidates.push_back(r.candidates);
    line.push_back(r.*current);
  }
  return final_pass_sequence_optimizer::optimize_final_pass_sequence(candidates, line, node, transition);
}

}  // namespace harmony_core::engine::interval_pass_support
