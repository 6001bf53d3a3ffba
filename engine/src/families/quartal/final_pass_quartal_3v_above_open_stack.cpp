/*
 * Gives three voices above the melody one stack of three pitches per onset. The apply function
 * gathers the distinct note starts, and plan_open_stacks lists the cheapest stacks for each of
 * them, then picks the sequence with the lowest sum of stack scores and voice movement. Choosing
 * the whole sequence lets a slightly worse stack win where it avoids a leap. Pitches are whole
 * numbers here, so gaps and classes compare exactly. Voice 0 takes the low pitch, voice 1 the
 * middle and voice 2 the high one.
 */
#include "families/quartal/final_pass_quartal_3v_above_open_stack.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/quartal/quartal_shared.hpp"

namespace harmony_core::engine::final_pass_quartal_3v_above_open_stack {

namespace {

using output_adapter_types::OutputHarmonyVoice;
using Int = std::int64_t;

// Limits the planner to 24 times 24 moves between neighbouring onsets.
constexpr std::size_t kStacksKept = 24;
constexpr double kOnsetTolerance = 1e-6;

// Saturates, since signed overflow is undefined and nearest_integer can already return a limit of
// the type.
Int add(Int a, Int b) {
  Int out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<Int>::max() : std::numeric_limits<Int>::min();
  return out;
}

// The % operator keeps the sign of n, so the second step is needed to turn -1 into 11.
Int ipc(Int n) { return ((n % 12) + 12) % 12; }

bool in(const std::vector<Int>& list, Int x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// The difference hi - lo as a float, exact enough for the costs.
double diff(Int hi, Int lo) { return static_cast<double>(hi) - static_cast<double>(lo); }

std::vector<OpenStack> candidates_at(Int m, const std::vector<Int>& chord, const std::optional<std::vector<Int>>& scale,
                                     Int ceiling) {
  std::vector<Int> pitches;
  // Three gaps of at most 9 can't reach beyond m + 27.
  const Int top = std::min(add(m, 27), ceiling);
  for (Int x = add(m, 3); x <= top; x = add(x, 1)) {
    if (!scale || in(*scale, ipc(x))) pitches.push_back(x);
    // At the largest value add returns x unchanged, so the loop would not end without this break.
    if (x == std::numeric_limits<Int>::max()) break;
  }
  std::vector<OpenStack> kept;
  for (std::size_t i = 0; i < pitches.size(); ++i)
    for (std::size_t j = i + 1; j < pitches.size() && pitches[j] - pitches[i] <= 9; ++j)
      for (std::size_t k = j + 1; k < pitches.size() && pitches[k] - pitches[j] <= 9; ++k)
        if (const auto s = score_triple(pitches[i], pitches[j], pitches[k], m, chord, scale))
          kept.push_back({pitches[i], pitches[j], pitches[k], *s});
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.score < b.score; });
  if (kept.size() > kStacksKept) kept.resize(kStacksKept);
  // The planner needs at least one stack per onset, so an empty list gets a fallback. The scale's
  // own stack replaces the chromatic one only if its top note is within the ceiling. The score of
  // 0 has no effect on the choice, as it is the only entry.
  if (kept.empty()) {
    std::array<Int, 3> fallback = {add(m, 5), add(m, 10), add(m, 15)};
    if (scale) {
      const auto diatonic = quartal_stack_above(m, scale);
      if (diatonic[2] <= ceiling) fallback = diatonic;
    }
    kept.push_back({fallback[0], fallback[1], fallback[2], 0});
  }
  return kept;
}

double move_cost(Int from, Int to) {
  const double d = std::abs(diff(to, from));
  // A move of 7 costs 8.75 and a leap of 8 costs 40, while a held note earns 6.
  double cost = 1.25 * d;
  if (d >= 8) cost += 30;
  if (to == from) cost -= 6;
  return cost;
}

}  // namespace

Int nearest_integer(double x) {
  // NaN fails both comparisons below, so it must be caught before it reaches llround.
  if (std::isnan(x)) return 0;
  // As a double this literal is 2^63, the first value too large for Int, hence >= here.
  if (x >= 9223372036854775807.0) return std::numeric_limits<Int>::max();
  if (x < -9223372036854775807.0) return std::numeric_limits<Int>::min();
  return static_cast<Int>(std::llround(x));
}

std::optional<double> score_triple(Int a, Int b, Int c, Int m, const std::vector<Int>& chord,
                                   const std::optional<std::vector<Int>>& scale) {
  // Lower scores are better. For 65, 70, 75 over melody 60 with no chord and no scale, each gap is
  // 5 and no pair clashes; only the span of 15, one more than 14, is charged, so the score is 25.
  const double gaps[3] = {diff(a, m), diff(b, a), diff(c, b)};
  for (const double g : gaps)
    if (g < 3 || g > 9) return std::nullopt;
  if (scale && (!in(*scale, ipc(a)) || !in(*scale, ipc(b)) || !in(*scale, ipc(c)))) return std::nullopt;
  double score = 0;
  bool fourth = false;
  for (const double g : gaps) {
    if (g <= 4) score += 20;
    else if (g <= 7) fourth = true;
    else score += 8;
  }
  if (!fourth) score += 100;
  if (!chord.empty()) {
    // The melody counts as covering its own chord tone, so the three voices are charged only for
    // tones that none of the four pitches has.
    for (const Int q : chord)
      if (q != ipc(m) && q != ipc(a) && q != ipc(b) && q != ipc(c)) score += 120;
    for (const Int x : {a, b, c})
      if (!in(chord, ipc(x))) score += 60;
  }
  const Int pitches[4] = {m, a, b, c};
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      // The gap test has made the pitches rise, so x is positive. Folding r into k treats 1 and 11
      // alike: a distance of 11 costs 760, and one of 13 costs 90.
      const Int x = pitches[j] - pitches[i];
      const Int r = x % 12;
      const Int k = std::min(r, 12 - r);
      if (k == 1) score += x <= 12 ? 760 : 90;
      if (k == 6 && x < 9) score += 120;
    }
  for (const Int x : {a, b, c})
    if (ipc(x) == ipc(m)) score += 90;
  if (ipc(a) == ipc(b)) score += 70;
  if (ipc(a) == ipc(c)) score += 70;
  if (ipc(b) == ipc(c)) score += 70;
  if (c - m > 14) score += 25 * static_cast<double>(c - m - 14);
  return score;
}

std::array<Int, 3> quartal_stack_above(Int p, const std::optional<std::vector<Int>>& scale) {
  if (!scale) return {add(p, 5), add(p, 10), add(p, 15)};
  const auto fourth_above = [&](Int x) {
    // With the classes of C major, 60 leads to 65, 71 and 76. Even a single class is met three
    // times within 36 steps; the limit also ends the walk for an empty scale.
    int found = 0;
    // A scale of five or more classes has its third tone within 12 semitones.
    for (int step = 0; step < 36 && found < 3; ++step) {
      x = add(x, 1);
      if (in(*scale, ipc(x))) ++found;
    }
    return x;
  };
  const Int a = fourth_above(p);
  const Int b = fourth_above(a);
  return {a, b, fourth_above(b)};
}

std::vector<OpenStack> plan_open_stacks(const std::vector<double>& onsets, const std::function<Int(double)>& melody_at,
                                        const std::function<std::vector<Int>(std::size_t, double)>& chord_at,
                                        const std::optional<std::vector<Int>>& scale, Int ceiling) {
  std::vector<std::vector<OpenStack>> per_onset;
  for (std::size_t i = 0; i < onsets.size(); ++i)
    per_onset.push_back(candidates_at(melody_at(onsets[i]), chord_at(i, onsets[i]), scale, ceiling));
  if (per_onset.empty()) return {};
  // cost[t][k] is the lowest total of a sequence that ends in stack k of onset t, and back[t][k]
  // is the stack before it in that sequence.
  std::vector<std::vector<double>> cost(per_onset.size());
  std::vector<std::vector<std::size_t>> back(per_onset.size());
  for (const OpenStack& s : per_onset[0]) cost[0].push_back(s.score);
  back[0].assign(per_onset[0].size(), 0);
  for (std::size_t t = 1; t < per_onset.size(); ++t) {
    for (const OpenStack& c : per_onset[t]) {
      double best = std::numeric_limits<double>::infinity();
      std::size_t from = 0;
      for (std::size_t p = 0; p < per_onset[t - 1].size(); ++p) {
        const OpenStack& prev = per_onset[t - 1][p];
        const double v = cost[t - 1][p] + move_cost(prev.low, c.low) + move_cost(prev.middle, c.middle) +
                         move_cost(prev.high, c.high);
        // On a tie the earlier stack stays, which is the one sorted first by score.
        if (v < best) {
          best = v;
          from = p;
        }
      }
      cost[t].push_back(best + c.score);
      back[t].push_back(from);
    }
  }
  const std::size_t last = per_onset.size() - 1;
  std::size_t at = 0;
  for (std::size_t k = 1; k < cost[last].size(); ++k)
    if (cost[last][k] < cost[last][at]) at = k;
  std::vector<OpenStack> plan(per_onset.size());
  // Walks back from the cheapest end. The zeros in back[0] are read in the last step but choose
  // nothing.
  for (std::size_t t = per_onset.size(); t-- > 0;) {
    plan[t] = per_onset[t][at];
    at = back[t][at];
  }
  return plan;
}

// Rewrites the three voices above the melody as one open stack of fourths per onset.
void apply_quartal_3v_above_open_stack(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                       const Quartal3vAboveOpenStackArgs& args) {
  if (args.preset != "quartal-voicings" || voices.size() != 3 || args.placement != "above" || args.aboveVoiceCount ||
      args.melodyNotes.empty())
    return;
  std::optional<std::vector<Int>> scale;
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    std::vector<Int> classes;
    for (const double s : *args.scalePitchClasses) classes.push_back(ipc(nearest_integer(s)));
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    // A smaller set is treated as no scale, so stacks may then use any semitone.
    if (classes.size() >= 5) scale = std::move(classes);
  }
  std::vector<types::Note> melody(args.melodyNotes.begin(), args.melodyNotes.end());
  std::stable_sort(melody.begin(), melody.end(),
                   [](const auto& a, const auto& b) { return quartal_shared::key_less(a.start, b.start); });
  const auto melody_at = [&](double x) {
    const types::Note* chosen = &melody.front();
    // The last note started by x answers, even if it has already ended. Before the first start,
    // the first note answers.
    for (const auto& n : melody)
      if (n.start <= x + kOnsetTolerance) chosen = &n;
    return nearest_integer(chosen->pitch);
  };
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(states);
  const double tonic = args.tonic.value_or(0);
  const auto chord_at = [&](std::size_t i, double x) {
    std::vector<Int> out;
    // An empty chord switches off the chord terms in score_triple.
    if (states.empty()) return out;
    for (const double q : output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, i, x, tonic).pcs)
      out.push_back(ipc(nearest_integer(q)));
    return out;
  };
  std::vector<double> starts;
  for (const auto& v : voices)
    for (const auto& n : v.notes) starts.push_back(n.start);
  std::stable_sort(starts.begin(), starts.end(), quartal_shared::key_less);
  std::vector<double> onsets;
  // Starts within the tolerance of the last kept onset share its stack, so voices with tiny timing
  // differences still move together.
  for (const double s : starts)
    if (onsets.empty() || !(std::abs(s - onsets.back()) <= kOnsetTolerance)) onsets.push_back(s);
  if (onsets.empty()) return;
  const auto plan = plan_open_stacks(onsets, melody_at, chord_at, scale, nearest_integer(args.harmonyMaxAbove));
  for (std::size_t k = 0; k < 3; ++k) {
    for (auto& n : voices[k].notes) {
      // The search uses the same tolerance as the merge above, so a note finds the onset it was
      // merged into. Only the pitch is written; timing stays.
      std::size_t at = 0;
      for (std::size_t o = 0; o < onsets.size(); ++o)
        if (std::abs(onsets[o] - n.start) <= kOnsetTolerance) {
          at = o;
          break;
        }
      const OpenStack& s = plan[at];
      n.pitch = static_cast<double>(k == 0 ? s.low : k == 1 ? s.middle : s.high);
    }
  }
}

}  // namespace harmony_core::engine::final_pass_quartal_3v_above_open_stack
