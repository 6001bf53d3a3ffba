/*
 * Replaces stacks of two voices above and one below the melody when they clash or leave the scale
 * and a clearly cheaper set of three pitches exists. For every column the three voices share, the
 * pass looks up the chord, asks due whether the stack needs work, gathers ranked pitches for each
 * role and hands them to a search that uses above_stack_cost as the price. The starting stack is
 * priced by the same function, so the two totals compare directly. StackCleanupFrame carries the
 * scale, floors and ceilings through these steps.
 */
#include "families/smooth_pop/final_pass_smooth_pop_3v_above_stack_cleanup.hpp"

#include <algorithm>
#include <cmath>

#include "adapter/chord_metadata.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_line_helpers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_candidates.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::final_pass_smooth_pop_3v_above_stack_cleanup {

namespace {

using output_adapter_smooth_pop_line_helpers::one_of;
using output_adapter_smooth_pop_pair_above_shared::has_pitch_class;
using output_adapter_smooth_pop_pair_above_shared::pitch_class;

bool in_scale(const StackCleanupFrame& f, double x) { return !f.scale || has_pitch_class(*f.scale, pitch_class(x)); }

double cls(double d) { return jsmath::js_rem12(d); }

// The distance is capped first, so compound intervals pass: 60 against 66 is harsh, while 60
// against 73 also reduces to a semitone but is 13 apart and is left alone.
bool harsh_within_8(double a, double b) {
  const double d = std::fabs(a - b);
  return d <= 8 && one_of(cls(d), {1, 6, 11});
}

// Voice 2 is tested against the melody but not against voices 0 and 1. Those clashes, like a whole
// tone next to the melody, add to the cost of a stack but do not make it due.
bool due(const StackCleanupFrame& f, const Stack& s, double m) {
  for (const double x : s)
    if (!in_scale(f, x) || harsh_within_8(x, m)) return true;
  const double d = std::fabs(s[0] - s[1]);
  return harsh_within_8(s[0], s[1]) || (d <= 5 && one_of(cls(d), {2, 10}));
}

}  // namespace

StackChordTimes above_stack_chord_times(std::span<const output_adapter_pass_values::ChordStateRecord> states) {
  return StackChordTimes(states, [](const output_adapter_pass_values::ChordStateRecord& s) { return s.position; });
}

std::vector<double> above_stack_triad(const StackChordTimes& states, double t, double tonic) {
  return states
      .find(t + 0.01,
            [&](const output_adapter_pass_values::ChordStateRecord& s) -> std::optional<std::vector<double>> {
              const auto interval = chord_metadata::chord_root_interval(s.chord);
              const auto quality = chord_metadata::chord_quality(s.chord);
              // Returning nothing lets the lookup go on to an earlier state, so an unreadable
              // symbol does not hide the chord before it.
              if (!interval || !quality) return std::nullopt;
              const double r = pitch_class(*interval + tonic);
              const std::string_view q = *quality;
              // Qualities other than the three named are built as a major triad. With interval 2,
              // tonic 7 and minor, r is 9 and the result is 9, 0, 4.
              const double third = q == "diminished" || q == "minor" ? 3 : 4;
              const double fifth = q == "diminished" ? 6 : q == "augmented" ? 8 : 7;
              return std::vector<double>{r, pitch_class(r + third), pitch_class(r + fifth)};
            })
      .value_or(std::vector<double>{});
}

std::vector<double> above_stack_triad(std::span<const output_adapter_pass_values::ChordStateRecord> states, double t,
                                      double tonic) {
  return above_stack_triad(above_stack_chord_times(states), t, tonic);
}

std::vector<double> above_stack_role_candidates(const StackCleanupFrame& f, std::size_t role,
                                                std::span<const double> triad, bool below, double reference,
                                                double m) {
  const std::vector<double> pool =
      below ? output_adapter_smooth_pop_line_helpers::stack_role_pool(reference, {reference, m - 4, m - 7, m - 10}, triad)
            : output_adapter_smooth_pop_line_helpers::stack_role_pool(reference, {reference, m + 3, m + 6, m + 9}, triad);
  // The floor follows the voice's index, so whichever role is the bass voice gets the bass floor,
  // above or below the melody.
  const double floor = static_cast<double>(role) == f.bassVoiceIdx ? f.floorBass : f.floorUpper;
  const double ceiling = below ? f.ceilingBelow : f.ceilingAbove;
  std::vector<std::pair<double, double>> kept;
  for (const double c : pool) {
    if (!(c >= floor && c <= ceiling) || (below ? !(c < m) : !(c > m)) || !in_scale(f, c)) continue;
    // Ranks by distance from the old pitch, with 10 added off the chord and a steep charge for
    // crowding the melody. Above a melody of 60 with reference 62, an off-chord 61 scores 1 + 10 +
    // 20 = 31, while a chord tone 64 scores 2.
    const double key = std::fabs(c - reference) + (has_pitch_class(triad, pitch_class(c)) ? 0 : 10) +
                       (below ? 8 * std::max(c - m + 4, 0.0) : 10 * std::max(m + 3 - c, 0.0));
    kept.emplace_back(key, c);
  }
  return output_adapter_smooth_pop_line_helpers::best_by_key(std::move(kept), 12, reference);
}

// Sums the penalties of one whole stack; lower is better. The large charges mark broken order or
// dissonance, and the movement term decides between stacks that are otherwise equal.
double above_stack_cost(const StackCleanupFrame& f, const Stack& s, const Stack& start, std::span<const double> triad,
                        double m) {
  const auto [c0, c1, c2] = s;
  double cost = 0;
  for (const double p : triad)
    if (p != pitch_class(c0) && p != pitch_class(c1) && p != pitch_class(c2)) cost += 90;
  cost += 1.2 * (std::fabs(c0 - start[0]) + std::fabs(c1 - start[1]) + std::fabs(c2 - start[2]));
  for (const double x : s) {
    if (f.scale && !in_scale(f, x)) cost += 1100;
    if (!has_pitch_class(triad, pitch_class(x))) cost += 140;
  }
  for (const double x : {c0, c1}) {
    const double d = std::fabs(x - m);
    const double c = cls(d);
    if (x <= m) cost += 1600;
    if (d <= 8 && (c == 1 || c == 11)) cost += 980;
    if (d <= 8 && c == 6) cost += 820;
    if (d <= 5 && (c == 2 || c == 10)) cost += 260;
    if (x >= 77 && d <= 4) cost += 160;
  }
  {
    const double d = std::fabs(c2 - m);
    const double c = cls(d);
    // A voice 2 at or over the melody pays this charge and the next, 2100 together, since m - c2
    // is then below 3 too.
    if (c2 >= m) cost += 1600;
    if (m - c2 < 3) cost += 500;
    if (d <= 8 && (c == 1 || c == 11)) cost += 760;
    if (d <= 8 && c == 6) cost += 620;
    if (d <= 6 && (c == 2 || c == 10)) cost += 200;
  }
  {
    const double d = std::fabs(c0 - c1);
    const double c = cls(d);
    if (c0 == c1) cost += 900;
    if (d <= 8) cost += (c == 1 || c == 11) ? 980 : c == 6 ? 760 : (c == 2 || c == 10) ? 260 : 0;
  }
  for (const double x : {c0, c1}) {
    const double d = std::fabs(x - c2);
    const double c = cls(d);
    if (x == c2) cost += 900;
    if (d <= 8) cost += (c == 1 || c == 11) ? 240 : c == 6 ? 170 : (c == 2 || c == 10) ? 120 : 0;
  }
  // The gap keeps its sign, so a crossed pair also pays the charges for a narrow one. For 72 and
  // 74 the terms between these two voices add up to 260 + 420 + 240 + 260 = 1180.
  const double g = c1 - c0;
  if (c1 <= c0) cost += 1500;
  if (g <= 2) cost += 420;
  if (std::max(c0, c1) >= 74 && g <= 3) cost += 240;
  if (g <= 6 && one_of(cls(std::fabs(g)), {1, 2, 10, 11})) cost += 260;
  return cost;
}

// Re-voices the stacks of two voices above and one below the melody that
// hold an out-of-scale tone or a harsh close interval.
void apply_smooth_pop_3v_above_soft_redistributed_stack_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPop3vAboveSoftRedistributedStackCleanupArgs& args) {
  if (voice_count != 3 || voices.size() != 3 || args.melodyNotes.empty() || args.chordStates.empty()) return;
  if (!output_adapter_smooth_pop_line_helpers::soft_redistributed_two_above(args.aboveVoiceCount, args.placement))
    return;
  StackCleanupFrame f;
  f.scale = output_adapter_smooth_pop_pair_above_transition::transition_scale_set(args.scalePitchClasses);
  f.floorBass = args.harmonyMinPitchBass;
  f.floorUpper = args.harmonyMinPitchUpper;
  f.bassVoiceIdx = args.bassVoiceIdx;
  f.ceilingAbove = args.rangeContext.harmonyMaxAbove;
  f.ceilingBelow = output_adapter_range_policy::get_voice_max_pitch(args.rangeContext,
                                                                    output_adapter_range_policy::VoiceDir::Below, 2);
  const double tonic = args.tonic.value_or(0);
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  const StackChordTimes chords = above_stack_chord_times(args.chordStates);
  for (std::size_t i = 0; i < n; ++i) {
    const Stack start{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
    const double t = voices[0].notes[i].start;
    const double m = output_adapter_smooth_pop_line_helpers::melody_pitch_for_note(args.melodyNotes, i, t);
    const std::vector<double> triad = above_stack_triad(chords, t, tonic);
    if (!due(f, start, m)) continue;
    const auto k0 = above_stack_role_candidates(f, 0, triad, false, start[0], m);
    const auto k1 = above_stack_role_candidates(f, 1, triad, false, start[1], m);
    const auto k2 = above_stack_role_candidates(f, 2, triad, true, start[2], m);
    // The movement term is zero here, so another stack has to earn back its movement through fewer
    // penalties.
    const double base = above_stack_cost(f, start, start, triad, m);
    // The three tests ask for voice 0 above the melody, voice 1 above voice 0 and voice 2 below
    // the melody. A starting stack outside that order is priced at 1500 or more, which leaves
    // ample room for an ordered one to replace it.
    const auto [best, best_cost] = output_adapter_smooth_pop_line_helpers::cheapest_stack(
        k0, k1, k2, start, base, [&](double c0) { return c0 > m; }, [](double c0, double c1) { return c1 > c0; },
        [&](double c2) { return c2 < m; }, [&](const Stack& s) { return above_stack_cost(f, s, start, triad, m); });
    // The three pitches change together, since the price was worked out for the whole set. A
    // saving of 20 leaves the column as it was.
    if (best != start && above_stack_saving_enough(base - best_cost))
      for (std::size_t v = 0; v < 3; ++v) voices[v].notes[i].pitch = best[v];
  }
}

}  // namespace harmony_core::engine::final_pass_smooth_pop_3v_above_stack_cleanup
