/*
 * Builds chord skeletons in two ways: on an even grid with cadence chords fixed beforehand, or
 * with one chord per melody note that may then be collapsed to a slower pace. Both ways set up a
 * scoring environment, run the sequence planner inside it, and fall back to choosing chord by
 * chord when the planner is not selected or returns nothing. Symbols get their final spelling only
 * after planning, because the steps before it compare plain symbols. With applied dominants
 * enabled, the melody-aligned way runs twice, and single chords of the first run are grafted onto
 * the second where the melody supports them.
 */
#include "planning/harmonic_skeleton_generators.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "planning/chord_function_library.hpp"
#include "planning/harmonic_skeleton_deps.hpp"
#include "planning/harmonic_skeleton_detail.hpp"
#include "planning/harmonic_skeleton_ending.hpp"
#include "planning/harmonic_skeleton_pace.hpp"
#include "planning/phrase_lookup.hpp"
#include "planning/resolution_awareness.hpp"
#include "planning/skeleton_planner.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::harmonic_skeleton {

namespace {

namespace cfl = chord_function_library;
namespace sp = skeleton_planner;
using cadence_detector::CadencePlanResult;
using cadence_detector::PhraseBoundary;
using detail::pitch_class;

constexpr std::string_view kPlanner = "phrase-sequence-planner";

SkeletonChord to_skeleton_chord(sp::SkeletonPlannerChord&& record) {
  SkeletonChord chord;
  chord.position = record.position;
  chord.chord = std::move(record.chord);
  chord.function = std::move(record.function);
  chord.isLocked = record.isLocked;
  chord.melodyFit = record.melodyFit;
  chord.melodyChordTone = std::move(record.melodyChordTone);
  chord.melodyNoteDuration = record.melodyNoteDuration;
  return chord;
}

// The proposals of the merged neural settings, consulted only when enabled.
sp::ProposalSource proposal_source(const MergedConfig& merged) {
  sp::ProposalSource source;
  source.enabled = merged.neuralEnabled;
  // The list is present even when it stays empty, so a disabled source carries an empty list
  // rather than none.
  source.entries.emplace();
  if (merged.neuralEnabled && merged.proposals) {
    for (const NeuralProposal& p : *merged.proposals) source.entries->push_back({p.position, p.values});
  }
  return source;
}

// The symbol a finished skeleton carries: "IVdor" as "IV", and with
// extensions the seventh form where it is allowed.
std::string final_symbol(std::string symbol, const MergedConfig& merged, std::span<const double> scale, double tonic) {
  // Renaming comes first, so the seventh form is looked up for "IV" and not for "IVdor".
  if (symbol == "IVdor") symbol = "IV";
  if (merged.useExtensions && !cfl::is_seventh_chord(symbol)) {
    const std::string_view seventh = cfl::get_seventh_chord(symbol);
    // Without chromatic targets, a seventh form that leaves the scale is refused and the triad
    // stays.
    if (merged.allowChromaticChordTargets || cfl::is_chord_compatible_with_scale(seventh, scale, tonic))
      symbol = std::string(seventh);
  }
  return symbol;
}

// The locked chords, asked for the last of them (in list order) at a
// position, by binary search.
class LockedAt {
 public:
  // Only a view of the chords is kept, so the list must outlive this object and stay unchanged.
  // NaN positions are left out because they compare false with everything and would break both the
  // sort and the search.
  explicit LockedAt(std::span<const SkeletonChord> locked) : locked_(locked) {
    for (std::size_t i = 0; i < locked.size(); ++i) {
      if (!std::isnan(locked[i].position)) order_.push_back(i);
    }
    // By position, then list order: the last of a run of equal positions is
    // the last in the list.
    std::sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
      // Positions 4, 2, 4 give the order 1, 0, 2; a query for 4 then lands past the end and steps
      // back to index 2, the later of the two.
      return locked[a].position < locked[b].position || (!(locked[b].position < locked[a].position) && a < b);
    });
  }

  const SkeletonChord* at(double position) const {
    if (std::isnan(position)) return nullptr;
    const auto past = std::upper_bound(order_.begin(), order_.end(), position,
                                       [&](double p, std::size_t i) { return p < locked_[i].position; });
    // The match is exact: a lock a rounding error away from the queried position is not found.
    if (past == order_.begin() || locked_[*(past - 1)].position != position) return nullptr;
    return &locked_[*(past - 1)];
  }

 private:
  std::span<const SkeletonChord> locked_;
  std::vector<std::size_t> order_;  // indices of the chords whose position is a number
};

// ---- melody-aligned helpers ----

bool scale_is_minor(std::span<const double> scale) {
  // The third degree must lie three semitones above the first. Adding 12 serves scales that wrap:
  // 9, 11, 0 gives 0 - 9 + 12 = 3, so it is minor. Fewer than three notes count as major.
  return scale.size() >= 3 && jsmath::js_rem12(scale[2] - scale[0] + 12) == 3;
}

bool is_on(const std::optional<bool>& flag) { return flag.value_or(false); }

// The greedy path: one choice per note, except that a note inside the
// previous choice's beatsPerChord window whose pitch class the previous
// chord holds keeps that chord.
std::vector<SkeletonChord> greedy_melody_aligned(std::span<const Note> notes, const sp::ProposalSource& proposals,
                                                 EnginePlannerDeps& deps, std::optional<double> beats_per_chord,
                                                 bool is_minor, double tonic) {
  std::vector<SkeletonChord> out;
  out.reserve(notes.size());
  std::optional<std::string> previous_chord;
  std::optional<PositionContext> previous_context;
  double previous_window = 0;
  // A previous_window of 0 is also the real window at the start of the melody, so this flag tells
  // a stored window from the initial value.
  bool started = false;
  const std::string fallback = is_minor ? "i" : "I";
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Note* next = i + 1 < notes.size() ? &notes[i + 1] : nullptr;
    PositionContext context = sp::build_melody_aligned_context(notes[i], next, proposals, deps.detect_tendencies);
    std::optional<double> window;
    // The window is named by its first beat: with 2 beats per chord, positions 4 and 5 both give
    // 4, while 6 opens a new one.
    if (beats_per_chord) window = std::floor(context.position / *beats_per_chord) * *beats_per_chord;
    // Values of 1 or less never hold a chord. The check for an empty note list must stay ahead of
    // the access to its first note.
    if (beats_per_chord && *beats_per_chord > 1.0 && started && *window == previous_window && previous_chord &&
        !context.melody_notes.empty()) {
      const double pc = pitch_class(context.melody_notes.front().pitch);
      if (detail::is_chord_tone(*previous_chord, tonic, pc)) {
        const std::string_view role = detail::tone_role(*previous_chord, tonic, pc);
        SkeletonChord held;
        held.position = context.position;
        held.chord = *previous_chord;
        held.function = std::string(cfl::get_harmonic_function(*previous_chord));
        held.melodyChordTone = std::string(role);
        held.melodyFit = role == "nonChord" ? 0.0 : 1.0;
        held.isLocked = false;
        held.melodyNoteDuration = context.melody_note_duration;
        out.push_back(std::move(held));
        // A held note leaves the previous chord, context and window as the last real choice set
        // them, so the next choice is scored against that one.
        continue;
      }
    }
    sp::ChordSelectionRequest<TendencyPattern> request;
    // Copied, because the context itself is moved into previous_context once the choice is made.
    // The old previous_context can be moved out below, since it is refilled in the same pass.
    request.context = context;
    request.fallback_chord = fallback;
    request.previous_context = std::move(previous_context);
    request.previous_chord = previous_chord;
    request.tonic = tonic;
    sp::SkeletonPlannerChord record = sp::select_best_chord_for_context(request, deps);
    previous_chord = record.chord;
    previous_context = std::move(context);
    if (window) {
      previous_window = *window;
      started = true;
    }
    out.push_back(to_skeleton_chord(std::move(record)));
  }
  return out;
}

// Tolerant pitch-class equality of the applied-dominant check.
bool near_pc(double a, double b) { return std::fabs(a - b) < 1e-9; }

bool is_applied_dominant_symbol(std::string_view s) {
  return s == "V/V" || s == "V/ii" || s == "V/vi" || s == "V/iv";
}

}  // namespace

// ---- segment skeleton ----

std::vector<SkeletonChord> lock_cadence_chords(const CadencePlanResult& plan, const LockContext& context,
                                               double step) {
  // Each cadence lays its chords one step apart from its preparation start: three chords from 12
  // with step 2 are locked at 12, 14 and 16. Cadences that overlap can therefore yield several
  // locks at one position.
  std::vector<SkeletonChord> locked;
  for (std::size_t c = 0; c < plan.cadences.size(); ++c) {
    const cadence_detector::CadencePlan& cadence = plan.cadences[c];
    const bool last_cadence = c + 1 == plan.cadences.size();
    double position = cadence.preparationStart;
    for (std::size_t k = 0; k < cadence.requiredChords.size(); ++k) {
      std::string_view symbol = cadence.requiredChords[k];
      // Only the very last chord of the last cadence can turn major. The swap comes before the
      // scale check, so the new "I" goes through it like the other symbols.
      if (plan.isMinor && context.picardyThird && last_cadence && k + 1 == cadence.requiredChords.size() &&
          symbol == "i")
        symbol = "I";
      symbol = cfl::resolve_scale_compatible_chord(symbol, plan.isMinor, context.scale,
                                                   context.allowChromaticChordTargets, context.tonic);
      SkeletonChord chord;
      chord.position = position;
      chord.chord = std::string(symbol);
      chord.function = std::string(cfl::get_harmonic_function(symbol));
      // The melody is not looked at here: the role and the fit are fixed values, not measurements.
      chord.melodyChordTone = "root";
      chord.melodyFit = 1.0;
      chord.isLocked = true;
      locked.push_back(std::move(chord));
      position += step;
    }
  }
  return locked;
}

HarmonicSkeletonResult generate_harmonic_skeleton(std::span<const Note> melody, std::span<const PhraseBoundary> phrases,
                                                  const CadencePlanResult& cadence_plan, std::span<const double> scale,
                                                  const SkeletonGenerationConfig& config) {
  const MergedConfig merged = merge_config(config);
  const double step = merged.beatsPerChord;
  // An empty scale gives a NaN tonic here, whereas the melody-aligned way takes 0.
  const double tonic = scale.empty() ? std::nan("") : scale.front();
  const bool is_minor = cadence_plan.isMinor;

  HarmonicSkeletonResult result;
  result.harmonicRhythm = step;
  result.isMinor = is_minor;
  result.tonic = tonic;
  // Returns with rhythm, mode and tonic already set, before the first and last notes are read
  // below.
  if (melody.empty()) return result;

  // This environment gets no melody or phrase endings, a fixed four beats per bar, and both the
  // metrical-onset term and the applied dominants switched off.
  const DepsEnv env(is_minor, {scale.begin(), scale.end()}, merged.allowChromaticChordTargets,
                    merged.penalizeAlternateRootImplication, tonic, merged.blendWeight, 4.0,
                    merged.useRealizationAwareSubstitutions, merged.realizationAwareSubstitutionIntensity, {}, {},
                    false, false);
  const std::vector<SkeletonChord> locked =
      lock_cadence_chords(cadence_plan, {tonic, scale, merged.picardyThird, merged.allowChromaticChordTargets}, step);

  // The end comes from the last note in the list, so the melody must be in time order. The grid
  // stops short of it: notes from 0 to 7 with step 2 give 0, 2, 4, 6.
  const double melody_end = melody.back().start + melody.back().duration;
  std::vector<double> grid;
  for (double p = melody.front().start; melody_end > p;) {
    grid.push_back(p);
    const double next = p + step;
    // A step too small to move a far position on would never end the grid.
    if (!(next > p)) break;
    p = next;
  }

  std::vector<double> boundary_positions;
  boundary_positions.reserve(phrases.size());
  for (const PhraseBoundary& b : phrases) boundary_positions.push_back(b.position);
  const std::vector<double> breaks = sp::get_phrase_break_positions(boundary_positions, grid);
  const sp::ProposalSource proposals = proposal_source(merged);
  const std::string fallback = is_minor ? "i" : "I";
  const bool use_planner = merged.plannerMode == kPlanner;

  const LockedAt locked_at(locked);
  const phrase_lookup::BeatSet break_set(breaks);
  std::vector<SkeletonChord> out;
  const sp::MelodyStarts melody_starts(melody);
  with_planner_deps(env, [&](EnginePlannerDeps& deps) {
    std::optional<std::string> previous;
    // Past the last grid point the melody's end stands in, which closes the last cell.
    const auto grid_or_end = [&](std::size_t k) { return k < grid.size() ? grid[k] : melody_end; };
    std::size_t i = 0;
    while (i < grid.size()) {
      const double x = grid[i];
      // A lock is copied unscored, but it still becomes the previous chord for whatever follows.
      if (const SkeletonChord* lock = locked_at.at(x)) {
        out.push_back(*lock);
        previous = lock->chord;
        ++i;
        continue;
      }
      if (use_planner) {
        // A segment runs up to the next phrase break or lock. The scan starts one past i, so the
        // segment holds at least one position and may itself begin on a break. With grid 0, 2, 4,
        // 6, 8, a break at 4 and a lock at 8, the planner gets 0 to 2, then 4 to 6.
        std::size_t j = i + 1;
        while (j < grid.size() && !break_set.contains(grid[j]) && locked_at.at(grid[j]) == nullptr) ++j;
        std::optional<std::string_view> next_chord;
        if (j < grid.size()) {
          // Only a lock gives the planner a chord to lead into; a segment that ends at a plain
          // break or at the melody's end has none.
          if (const SkeletonChord* lock = locked_at.at(grid[j])) next_chord = lock->chord;
        }
        // The view points into previous, which must not be reassigned until the planner has
        // returned.
        const std::optional<std::string_view> previous_view =
            previous ? std::optional<std::string_view>(*previous) : std::nullopt;
        std::vector<sp::SkeletonPlannerChord> planned = sp::plan_chord_sequence_for_fill_segment(
            i, j, grid, melody_starts, melody_end, tonic, previous_view, next_chord, proposals, deps);
        // An empty plan falls through to a single choice for this position, and the next pass
        // tries the planner again from the one after.
        if (!planned.empty()) {
          for (sp::SkeletonPlannerChord& record : planned) out.push_back(to_skeleton_chord(std::move(record)));
          previous = out.back().chord;
          i = j;
          continue;
        }
      }
      const PositionContext context =
          sp::build_fill_position_context(melody_starts, proposals, deps.detect_tendencies, x, grid_or_end(i + 1),
                                          grid_or_end(i + 2));
      sp::ChordSelectionRequest<TendencyPattern> request;
      request.context = context;
      request.fallback_chord = fallback;
      request.previous_chord = previous;
      request.tonic = tonic;
      out.push_back(to_skeleton_chord(sp::select_best_chord_for_context(request, deps)));
      previous = out.back().chord;
      ++i;
    }
  });

  // Each locked chord at a position no chord holds yet joins them (a NaN
  // position is held by none).
  std::vector<double> held;
  held.reserve(out.size());
  for (const SkeletonChord& c : out) held.push_back(c.position);
  const phrase_lookup::BeatSet planned(held);
  std::set<double> added;
  for (const SkeletonChord& lock : locked) {
    // NaN is handled apart because it would break the ordering of the set. Among locks sharing a
    // position that no chord holds, the first in the list is kept.
    if (std::isnan(lock.position)) {
      out.push_back(lock);
    } else if (!planned.contains(lock.position) && added.insert(lock.position).second) {
      out.push_back(lock);
    }
  }
  // Added locks were appended at the end, and the Picardy step below needs the chord that is last
  // in time.
  if (out.size() >= 2) tsr::stable_sort_by_key_nan_last(out, [](const SkeletonChord& c) { return c.position; });

  if (is_minor && merged.picardyThird && !out.empty()) {
    SkeletonChord& last = out.back();
    if (last.chord == "i") {
      last.chord = "I";
    } else if (pitch_class(melody.back().pitch) == tonic) {
      last.chord = "I";
      last.function = "tonic";
    }
  }
  // Runs after the Picardy step, which looks for the plain "i" and would miss an extended form.
  // Only the symbol changes; function and melody fit still describe the planned chord.
  for (SkeletonChord& chord : out) chord.chord = final_symbol(std::move(chord.chord), merged, scale, tonic);

  result.skeleton = std::move(out);
  return result;
}

// ---- melody-aligned skeleton ----

HarmonicSkeletonResult generate_melody_aligned_skeleton_planned(std::span<const Note> melody,
                                                                std::span<const double> scale,
                                                                const SkeletonGenerationConfig& config) {
  const double tonic = scale.empty() ? 0.0 : scale.front();
  const bool is_minor = scale_is_minor(scale);
  HarmonicSkeletonResult result;
  result.isMinor = is_minor;
  result.tonic = tonic;
  if (melody.empty()) {
    result.harmonicRhythm = 2.0;
    return result;
  }

  const MergedConfig merged = merge_config(config);
  const double beats_per_bar = meter_to_beats_per_bar(merged.meter);
  std::vector<double> phrase_final_beats = resolution_awareness::compute_phrase_final_beats(config.phrases, melody);
  // The request flag alone is not enough: a process switch must allow the term as well, and either
  // of the two will do.
  const bool metrical = is_on(config.metricalOnsetGuard) && (metrical_onset_enabled() || pt_hold_enabled());
  const bool applied = is_on(config.appliedDominants) && applied_dominants_enabled();

  // The environment keeps a view of the caller's melody in its given order, while the planners
  // work on the sorted copy made below.
  const DepsEnv env(is_minor, {scale.begin(), scale.end()}, merged.allowChromaticChordTargets,
                    merged.penalizeAlternateRootImplication, tonic, merged.blendWeight, beats_per_bar,
                    merged.useRealizationAwareSubstitutions, merged.realizationAwareSubstitutionIntensity, melody,
                    std::move(phrase_final_beats), metrical, applied);

  std::vector<Note> notes(melody.begin(), melody.end());
  // Chords come out in this order, and the final-note lookup pairs the last chord with the note at
  // the same index, so the sorted copy must be used from here on.
  tsr::stable_sort_by_key_nan_last(notes, [](const Note& n) { return n.start; });
  const sp::ProposalSource proposals = proposal_source(merged);

  std::vector<SkeletonChord> chords = with_planner_deps(env, [&](EnginePlannerDeps& deps) {
    std::vector<SkeletonChord> planned;
    if (merged.plannerMode == kPlanner) {
      for (sp::SkeletonPlannerChord& record :
           sp::plan_chord_sequence_for_melody_aligned_notes<TendencyPattern>(notes, proposals, deps, tonic))
        planned.push_back(to_skeleton_chord(std::move(record)));
    }
    // The caller's own beatsPerChord is passed rather than the merged one, so leaving it unset
    // turns chord holding off.
    if (planned.empty()) planned = greedy_melody_aligned(notes, proposals, deps, config.beatsPerChord, is_minor, tonic);
    return planned;
  });
  for (SkeletonChord& chord : chords) chord.chord = final_symbol(std::move(chord.chord), merged, scale, tonic);

  // An explicit pace wins over the older-style flag, and a value other than "held" or "moderate"
  // ends up in the uncollapsed branch.
  const std::string pace =
      config.harmonicPace ? *config.harmonicPace : (is_on(config.heldChordRhythm) ? "held" : "busy");
  const CollapseContext collapse{scale, config.comeHome.value_or(true), is_minor};
  // Needs the uncollapsed chords intact, so it may only run in branches that do not move them
  // away. When no chord qualifies, the slot is emptied rather than left with an old value.
  const auto record_final_note = [&](const std::vector<SkeletonChord>& collapsed) {
    if (is_on(config.finalNoteChord) && final_note_chord_enabled()) {
      const std::optional<std::string> chord = final_note_busy_chord(collapsed, chords, notes, tonic);
      record_final_note_chord(chord ? std::optional<std::string_view>(*chord) : std::nullopt, tonic);
    }
  };
  if (pace == "held") {
    result.skeleton = collapse_to_harmonic_pace(chords, notes, collapse, tonic, beats_per_bar, 1.0);
    record_final_note(result.skeleton);
    result.harmonicRhythm = beats_per_bar;
  } else if (pace == "moderate") {
    result.skeleton = collapse_to_adaptive_pace(chords, notes, collapse, tonic, beats_per_bar);
    record_final_note(result.skeleton);
    result.harmonicRhythm = beats_per_bar * 0.5;
  } else {
    // No collapse happens here, so the final-note slot is not touched. With 4 beats per bar the
    // reported rhythm is 4 for held and 2 for moderate, but here beatsPerChord or 1.
    result.skeleton = std::move(chords);
    result.harmonicRhythm = config.beatsPerChord.value_or(1.0);
  }
  return result;
}

HarmonicSkeletonResult generate_melody_aligned_skeleton(std::span<const Note> melody, std::span<const double> scale,
                                                        const SkeletonGenerationConfig& config) {
  if (!(is_on(config.appliedDominants) && applied_dominants_enabled()))
    return generate_melody_aligned_skeleton_planned(melody, scale, config);

  const HarmonicSkeletonResult with_applied = generate_melody_aligned_skeleton_planned(melody, scale, config);
  SkeletonGenerationConfig plain_config = config;
  plain_config.appliedDominants = false;
  // The plain run must come second: each run may replace the final-note slot, and the slot has to
  // match the skeleton that is returned.
  HarmonicSkeletonResult plain = generate_melody_aligned_skeleton_planned(melody, scale, plain_config);

  const double tonic = scale.empty() ? 0.0 : scale.front();
  std::vector<SkeletonChord>& b = plain.skeleton;
  for (const SkeletonChord& a : with_applied.skeleton) {
    if (!is_applied_dominant_symbol(a.chord)) continue;
    std::optional<std::size_t> j;
    for (std::size_t k = 0; k < b.size(); ++k) {
      if (std::fabs(b[k].position - a.position) < 1e-6) {
        j = k;
        break;
      }
    }
    // The last chord has no successor to bound its span, so it is never replaced, and neither is a
    // locked one.
    if (!j || *j + 1 == b.size() || b[*j].isLocked) continue;
    const double end = b[*j + 1].position - 1e-6;
    const std::span<const double> intervals = detail::intervals_or_major(a.chord);
    if (intervals.size() < 2) continue;
    // The chord's third is the note that leads to its target. In C, "V/V" is D, F sharp, A, so the
    // leading tone is 6 and its natural form is 5.
    const double leading_tone = pitch_class(jsmath::js_rem12(intervals[1] + tonic));
    const bool sounded = std::any_of(melody.begin(), melody.end(), [&](const Note& n) {
      return a.position - 1e-6 <= n.start && n.start < end && near_pc(pitch_class(n.pitch), leading_tone);
    });
    if (!sounded) continue;
    const double natural = pitch_class(leading_tone - 1);
    const bool natural_sounds = std::any_of(melody.begin(), melody.end(), [&](const Note& n) {
      // Unlike the leading tone, which must start within the span, the natural form counts if it
      // merely overlaps. For a span from 4 to 6, a note starting at 3 and lasting 2 beats blocks
      // the change, while one ending at 4 does not.
      return n.start < end && a.position + 1e-6 < n.start + n.duration && near_pc(pitch_class(n.pitch), natural);
    });
    if (natural_sounds) continue;
    // The whole record is replaced, including its melody role and fit; the list keeps its length,
    // so the neighbour lookup stays valid for later candidates.
    b[*j] = a;
  }
  return plain;
}

}  // namespace harmony_core::engine::harmonic_skeleton
