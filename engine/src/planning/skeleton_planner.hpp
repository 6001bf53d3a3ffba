#pragma once
// Chord choice over a run of positions. The planners know no music: the
// candidate chords of each position and every score come from a scoring set,
// `PlannerDeps`, handed in by the caller.
//
// - `plan_chord_sequence_for_fill_segment` fills the free positions of one
//   segment of a chord grid, between the chord sounding before it and the
//   fixed chord after it;
// - `plan_chord_sequence_for_melody_aligned_notes` plans one chord per melody
//   note, with four optional terms between neighbouring notes;
// - `select_best_chord_for_context` chooses for a single position on its own.
//
// Both planners are dynamic programs that keep every candidate of every
// position (no beam, no pruning) and pick the sequence with the largest sum of
// local and transition scores. Scores are larger-is-better; every comparison
// is strictly greater, so among equal scores the candidate listed first wins;
// a NaN never wins and negative infinity marks an impossible path. The
// scoring set is called in a fixed order that a stateful set can rely on:
// contexts (one tendency detection each), candidates, local scores, forward
// pass, records.
//
// Everything is generic over the tendency-pattern type T that the position
// contexts carry.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::skeleton_planner {

using types::Note;
using Proposals = std::vector<tsr::json::Value>;

// The proposals stored for one position.
struct ProposalEntry {
  double position = 0;
  Proposals proposals;
  friend bool operator==(const ProposalEntry&, const ProposalEntry&) = default;
};

// Per-position proposals that callers may hand to the planners; consulted
// only when enabled.
struct ProposalSource {
  bool enabled = false;
  std::optional<std::vector<ProposalEntry>> entries;
};

// What every scoring operation sees of one position.
template <class T>
struct FillPositionContext {
  double position = 0;             // grid position, or the note's start
  std::vector<Note> melody_notes;  // copies, in melody order
  std::optional<double> melody_note_duration;  // melody-aligned contexts only
  std::vector<T> tendencies;
  std::optional<Proposals> proposals;
};

// One chosen chord; the same fields and JSON keys as a skeleton chord.
struct SkeletonPlannerChord {
  double position = 0;
  std::string chord;
  std::string function;  // "tonic", "predominant" or "dominant"
  bool isLocked = false;
  double melodyFit = 0;         // selection score / 30, clamped to 0..1 (NaN stays)
  std::string melodyChordTone;  // role of the first melody note in the chord
  std::optional<double> melodyNoteDuration;
  friend bool operator==(const SkeletonPlannerChord&, const SkeletonPlannerChord&) = default;
};

template <class T>
using DetectTendencies = std::function<std::vector<T>(std::span<const Note> notes, std::span<const Note> following)>;

// The scoring set. Operations 1 to 4 are always present; 5 to 8 may be empty,
// and an empty one is a term of 0.
template <class T>
struct PlannerDeps {
  using Context = FillPositionContext<T>;
  // 1
  DetectTendencies<T> detect_tendencies;
  // 2: the list's order decides ties.
  std::function<std::vector<std::string>(const Context& context)> get_candidates;
  // 3
  std::function<double(std::string_view chord, const Context& context)> score_local;
  // 4
  std::function<double(std::optional<std::string_view> previous, std::string_view chord)> score_transition;
  // 5
  std::function<double(const Context& context, std::string_view chord)> score_leading_tone_guard;
  // 6
  std::function<double(const Context& previous_context, const Context& context, std::string_view previous,
                       std::string_view chord)>
      score_resolution_transition;
  // 7
  std::function<double(const Context& previous_context, const Context& context, std::string_view previous,
                       std::string_view chord)>
      score_hold;
  // 8
  std::function<double(const Context* previous_context, const Context& context,
                       std::optional<std::string_view> previous, std::string_view chord)>
      score_metrical_onset_transition;
};

// The input of the greedy chooser.
template <class T>
struct ChordSelectionRequest {
  FillPositionContext<T> context;
  std::string fallback_chord;  // returned when no candidate wins
  std::optional<FillPositionContext<T>> previous_context;
  std::optional<std::string> previous_chord;
  double tonic = 0;
};

// ---- plain helpers ----

// Copies of the melody notes whose start s satisfies position <= s < next.
std::vector<Note> get_melody_notes_at_position(std::span<const Note> melody, double position, double next_position);

// The same slices of a melody that stays as it is while the index lives, for
// a planner that takes one at every position: when the starts do not fall
// (none NaN), the notes of a slice lie side by side and a binary search finds
// the first; else each slice is get_melody_notes_at_position's. A melody
// given where an index is asked for is indexed for that call alone.
class MelodyStarts {
 public:
  MelodyStarts(std::span<const Note> melody);
  MelodyStarts(const std::vector<Note>& melody) : MelodyStarts(std::span<const Note>(melody)) {}
  std::vector<Note> notes_at(double position, double next_position) const;

 private:
  std::span<const Note> melody_;
  bool ordered_ = true;
};

// A copy of the proposals of the first entry at exactly this position; none
// when the source is disabled, has no entries or none matches.
std::optional<Proposals> lookup_proposals(const ProposalSource& source, double position);

// For each boundary, the first grid position strictly after it, once each, in
// order of first appearance; never the first grid position.
std::vector<double> get_phrase_break_positions(std::span<const double> boundary_positions,
                                               std::span<const double> grid);

// The record of a chosen chord at a position whose notes and (melody-aligned)
// duration are given.
SkeletonPlannerChord build_skeleton_chord(double position, std::span<const Note> melody_notes,
                                          std::optional<double> melody_note_duration, std::string_view chord,
                                          double tonic, double score);

// ---- contexts ----

// The context of a grid position: the notes from position up to next, with
// tendencies detected against the notes from next up to after-next.
template <class T>
FillPositionContext<T> build_fill_position_context(const MelodyStarts& melody, const ProposalSource& source,
                                                   const DetectTendencies<T>& detect_tendencies, double position,
                                                   double next_position, double after_next_position) {
  FillPositionContext<T> context;
  context.melody_notes = melody.notes_at(position, next_position);
  const std::vector<Note> following = melody.notes_at(next_position, after_next_position);
  context.tendencies = detect_tendencies(context.melody_notes, following);
  context.proposals = lookup_proposals(source, position);
  context.position = position;
  return context;
}

// The context of one melody note, with tendencies detected against the next note.
template <class T>
FillPositionContext<T> build_melody_aligned_context(const Note& note, const Note* next_note,
                                                    const ProposalSource& source,
                                                    const DetectTendencies<T>& detect_tendencies) {
  std::vector<Note> following;
  if (next_note != nullptr) following.push_back(*next_note);
  const std::vector<Note> own{note};
  FillPositionContext<T> context;
  context.tendencies = detect_tendencies(own, following);
  context.melody_notes = own;
  context.position = note.start;
  context.melody_note_duration = note.duration;
  context.proposals = lookup_proposals(source, note.start);
  return context;
}

template <class T>
SkeletonPlannerChord build_skeleton_chord_for_selection(const FillPositionContext<T>& context, std::string_view chord,
                                                        double tonic, double score) {
  return build_skeleton_chord(context.position, context.melody_notes, context.melody_note_duration, chord, tonic,
                              score);
}

// ---- greedy chooser ----

template <class T>
SkeletonPlannerChord select_best_chord_for_context(const ChordSelectionRequest<T>& request, PlannerDeps<T>& deps) {
  std::string chosen = request.fallback_chord;
  double best_score = -std::numeric_limits<double>::infinity();
  const std::optional<std::string_view> previous =
      request.previous_chord ? std::optional<std::string_view>(*request.previous_chord) : std::nullopt;
  const FillPositionContext<T>* previous_context = request.previous_context ? &*request.previous_context : nullptr;
  const std::vector<std::string> candidates = deps.get_candidates(request.context);
  for (const std::string& c : candidates) {
    double total = 0;
    if (deps.score_metrical_onset_transition) {
      const double x = deps.score_metrical_onset_transition(previous_context, request.context, previous, c);
      const double l = deps.score_local(c, request.context);
      const double t = deps.score_transition(previous, c);
      total = x + (l + t);
    } else {
      const double l = deps.score_local(c, request.context);
      const double t = deps.score_transition(previous, c);
      total = l + t;
    }
    if (total > best_score) {
      chosen = c;
      best_score = total;
    }
  }
  return build_skeleton_chord_for_selection(request.context, chosen, request.tonic, best_score);
}

template <class T>
SkeletonPlannerChord select_chord_for_fill(const MelodyStarts& melody, std::optional<std::string_view> previous_chord,
                                           std::string_view fallback_chord, double position, double next_position,
                                           double after_next_position, double tonic, const ProposalSource& source,
                                           PlannerDeps<T>& deps) {
  ChordSelectionRequest<T> request;
  request.context = build_fill_position_context<T>(melody, source, deps.detect_tendencies, position, next_position,
                                                   after_next_position);
  request.fallback_chord = std::string(fallback_chord);
  if (previous_chord) request.previous_chord = std::string(*previous_chord);
  request.tonic = tonic;
  return select_best_chord_for_context(request, deps);
}

// ---- the planners ----

namespace detail {

using ScoreMap = std::map<std::string, double, std::less<>>;
using BackMap = std::map<std::string, std::optional<std::string>, std::less<>>;

inline double score_or(const ScoreMap& map, std::string_view chord, double fallback) {
  const auto it = map.find(chord);
  return it == map.end() ? fallback : it->second;
}

// The working state of one planner call.
template <class T>
struct Lattice {
  std::vector<FillPositionContext<T>> contexts;
  std::vector<std::vector<std::string>> candidates;
  std::vector<ScoreMap> local;
  std::vector<ScoreMap> best;
  std::vector<BackMap> back;

  // Candidates of every position, then their local scores.
  void fill(PlannerDeps<T>& deps) {
    const std::size_t n = contexts.size();
    candidates.reserve(n);
    for (const auto& context : contexts) candidates.push_back(deps.get_candidates(context));
    local.resize(n);
    best.resize(n);
    back.resize(n);
    for (std::size_t t = 0; t < n; ++t) {
      for (const std::string& c : candidates[t]) local[t].insert_or_assign(c, deps.score_local(c, contexts[t]));
    }
  }

  // The path ending in the winner, or nothing when a back pointer is missing.
  std::optional<std::vector<std::optional<std::string>>> backtrack(const std::string& winner) const {
    const std::size_t n = contexts.size();
    std::vector<std::optional<std::string>> path(n);
    path[n - 1] = winner;
    for (std::size_t k = n - 1; k >= 1; --k) {
      const auto it = back[k].find(*path[k]);
      if (it == back[k].end() || !it->second) return std::nullopt;
      path[k - 1] = it->second;
    }
    return path;
  }

  // One record per position, scored by its local score and the transition
  // from the path's previous chord (the first from first_previous).
  std::vector<SkeletonPlannerChord> records(const std::vector<std::optional<std::string>>& path,
                                            std::optional<std::string_view> first_previous, double tonic,
                                            PlannerDeps<T>& deps) const {
    std::vector<SkeletonPlannerChord> out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (!path[i]) tsr::panic("filled in backtrack");
      const std::string& c = *path[i];
      std::optional<std::string_view> previous = first_previous;
      if (i > 0) {
        if (!path[i - 1]) tsr::panic("filled in backtrack");
        previous = *path[i - 1];
      }
      const double score = score_or(local[i], c, 0) + deps.score_transition(previous, c);
      out.push_back(build_skeleton_chord_for_selection(contexts[i], c, tonic, score));
    }
    return out;
  }
};

}  // namespace detail

// Plans positions[start .. end) of the grid (end cut to the grid). Grid
// positions past the end of the grid stand for the melody end in the
// look-ahead. Empty when no sequence exists.
template <class T>
std::vector<SkeletonPlannerChord> plan_chord_sequence_for_fill_segment(
    std::size_t start, std::size_t end, std::span<const double> positions, const MelodyStarts& melody,
    double melody_end, double tonic, std::optional<std::string_view> previous_chord,
    std::optional<std::string_view> next_chord, const ProposalSource& source, PlannerDeps<T>& deps) {
  const std::size_t cut_end = std::min(end, positions.size());
  if (start >= cut_end) return {};
  const std::size_t n = cut_end - start;
  const auto grid_at = [&](std::size_t k) { return k < positions.size() ? positions[k] : melody_end; };
  constexpr double kImpossible = -std::numeric_limits<double>::infinity();

  detail::Lattice<T> lattice;
  lattice.contexts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    lattice.contexts.push_back(build_fill_position_context<T>(melody, source, deps.detect_tendencies,
                                                              positions[start + i], grid_at(start + i + 1),
                                                              grid_at(start + i + 2)));
  }
  lattice.fill(deps);

  for (const std::string& c : lattice.candidates[0]) {
    const double l = detail::score_or(lattice.local[0], c, 0);
    lattice.best[0].insert_or_assign(c, l + deps.score_transition(previous_chord, c));
    lattice.back[0].insert_or_assign(c, std::nullopt);
  }
  for (std::size_t t = 1; t < n; ++t) {
    for (const std::string& c : lattice.candidates[t]) {
      double best_score = kImpossible;
      std::optional<std::string> best_previous;
      for (const std::string& p : lattice.candidates[t - 1]) {
        const auto found = lattice.best[t - 1].find(p);
        if (found == lattice.best[t - 1].end()) continue;
        const double total = (found->second + deps.score_transition(p, c)) + detail::score_or(lattice.local[t], c, 0);
        if (total > best_score) {
          best_score = total;
          best_previous = p;
        }
      }
      lattice.best[t].insert_or_assign(c, best_score);
      lattice.back[t].insert_or_assign(c, std::move(best_previous));
    }
  }

  double winning_score = kImpossible;
  std::optional<std::string> winner;
  for (const std::string& c : lattice.candidates[n - 1]) {
    double v = detail::score_or(lattice.best[n - 1], c, kImpossible);
    if (next_chord) v = v + deps.score_transition(c, *next_chord);
    if (v > winning_score) {
      winner = c;
      winning_score = v;
    }
  }
  if (!winner) return {};
  const auto path = lattice.backtrack(*winner);
  if (!path) return {};
  return lattice.records(*path, previous_chord, tonic, deps);
}

// Plans one chord per melody note, in the order given. Empty when no
// sequence exists.
template <class T>
std::vector<SkeletonPlannerChord> plan_chord_sequence_for_melody_aligned_notes(std::span<const Note> notes,
                                                                              const ProposalSource& source,
                                                                              PlannerDeps<T>& deps, double tonic) {
  if (notes.empty()) return {};
  const std::size_t n = notes.size();
  constexpr double kImpossible = -std::numeric_limits<double>::infinity();

  detail::Lattice<T> lattice;
  lattice.contexts.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    const Note* next = j + 1 < n ? &notes[j + 1] : nullptr;
    lattice.contexts.push_back(build_melody_aligned_context<T>(notes[j], next, source, deps.detect_tendencies));
  }
  lattice.fill(deps);

  for (const std::string& c : lattice.candidates[0]) {
    const double g = deps.score_leading_tone_guard ? deps.score_leading_tone_guard(lattice.contexts[0], c) : 0.0;
    const double l = detail::score_or(lattice.local[0], c, 0);
    const double t = deps.score_transition(std::nullopt, c);
    lattice.best[0].insert_or_assign(c, (g + l) + t);
    lattice.back[0].insert_or_assign(c, std::nullopt);
  }
  for (std::size_t t = 1; t < n; ++t) {
    const FillPositionContext<T>& previous_context = lattice.contexts[t - 1];
    const FillPositionContext<T>& context = lattice.contexts[t];
    for (const std::string& c : lattice.candidates[t]) {
      double best_score = kImpossible;
      std::optional<std::string> best_previous;
      for (const std::string& p : lattice.candidates[t - 1]) {
        const auto found = lattice.best[t - 1].find(p);
        if (found == lattice.best[t - 1].end()) continue;
        const double g = deps.score_leading_tone_guard ? deps.score_leading_tone_guard(context, c) : 0.0;
        const double r =
            deps.score_resolution_transition ? deps.score_resolution_transition(previous_context, context, p, c) : 0.0;
        const double h = deps.score_hold ? deps.score_hold(previous_context, context, p, c) : 0.0;
        const double m = deps.score_metrical_onset_transition
                             ? deps.score_metrical_onset_transition(&previous_context, context, p, c)
                             : 0.0;
        const double tr = deps.score_transition(p, c);
        const double total =
            (((((found->second + tr) + g) + r) + h) + m) + detail::score_or(lattice.local[t], c, 0);
        if (total > best_score) {
          best_score = total;
          best_previous = p;
        }
      }
      lattice.best[t].insert_or_assign(c, best_score);
      lattice.back[t].insert_or_assign(c, std::move(best_previous));
    }
  }

  double winning_score = kImpossible;
  std::optional<std::string> winner;
  for (const std::string& c : lattice.candidates[n - 1]) {
    const auto found = lattice.best[n - 1].find(c);
    if (found == lattice.best[n - 1].end()) continue;
    if (found->second > winning_score) {
      winner = c;
      winning_score = found->second;
    }
  }
  if (!winner) return {};
  const auto path = lattice.backtrack(*winner);
  if (!path) return {};
  return lattice.records(*path, std::nullopt, tonic, deps);
}

}  // namespace harmony_core::engine::skeleton_planner

template <>
struct tsr::json::RecordDef<harmony_core::engine::skeleton_planner::SkeletonPlannerChord> {
  using T = harmony_core::engine::skeleton_planner::SkeletonPlannerChord;
  static constexpr std::string_view name = "struct SkeletonPlannerChord";
  static constexpr auto fields = std::make_tuple(
      field("position", &T::position), field("chord", &T::chord), field("function", &T::function),
      field("isLocked", &T::isLocked), field("melodyFit", &T::melodyFit),
      field("melodyChordTone", &T::melodyChordTone), field("melodyNoteDuration", &T::melodyNoteDuration));
  static constexpr auto array_form = tsr::json::ArrayForm::Exact;
};
