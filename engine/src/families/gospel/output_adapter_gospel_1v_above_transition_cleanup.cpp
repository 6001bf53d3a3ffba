/*
 * Re-chooses the pitches of a single voice above the melody as one line, keeping their timing. A
 * first loop records melody, chord and candidate pitches for each note and counts clashes,
 * non-chord tones and wide leaps in the line as it stands. If there is something to mend, the
 * sequence optimizer picks a path using the note and transition costs, and the path must pass two
 * checks before it is written. Repair sweeps then rework notes next to large leaps with the same
 * costs plus a surcharge. Notes stay untouched until the path is adopted, so the first loop reads
 * entry pitches throughout.
 */
#include "families/gospel/output_adapter_gospel_1v_above_transition_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/gospel/output_adapter_gospel_1v_below_transition_cleanup.hpp"
#include "request/tune_lookup.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_gospel_1v_above_transition_cleanup {

namespace {

namespace below = output_adapter_gospel_1v_below_transition_cleanup;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The second remainder folds the result into 0 up to 12: -1 becomes 11, and 14 becomes 2 + 12,
// then 2. Fractions survive, so membership tests need exact values.
double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }
bool has(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }
bool cls_in(double d, std::initializer_list<double> classes) {
  const double c = jsmath::js_rem12(d);
  return std::find(classes.begin(), classes.end(), c) != classes.end();
}
// Takes an absolute distance. The cap keeps wider spacings out: 1 and 6 count, while 13 and 18 do
// not.
bool severe(double d) { return d <= 8 && cls_in(d, {1, 6, 11}); }
bool mild(double d) { return d <= 6 && cls_in(d, {1, 2, 10, 11}); }

// Distance to the closest preferred interval. The list for pitches under the melody starts at 7,
// so a distance of 4 costs nothing above but gives 3 below.
double near_of(double dist, bool above) {
  double best = kInf;
  if (above) {
    for (double k : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0}) best = std::min(best, std::fabs(dist - k));
  } else {
    for (double k : {7.0, 8.0, 9.0, 12.0}) best = std::min(best, std::fabs(dist - k));
  }
  return best;
}

// What the costs need to know about one note, fixed before the search. `entry` is the pitch on
// arrival, and `chord` stays empty when no chord tones are known.
struct AboveState {
  std::vector<double> candidates;
  std::optional<std::vector<double>> chord;
  double melody = 0;
  double entry = 0;
  bool mayDip = false;
};

}  // namespace

// Leaps jump in price at 10, 12 and 24 semitones: 7 costs 6.16, 11 costs 9.68 + 200 = 209.68, and
// 12 costs 10.56 + 1044 = 1054.56.
double upper_leap_cost(double d) {
  double cost = 0.88 * d;
  if (d >= 10 && d < 12) cost += 160 + 20 * (d - 9);
  if (d >= 12 && d < 24) cost += 980 + 64 * (d - 11);
  if (d >= 24) cost += 1700 + 76 * (d - 23);
  return cost;
}

// Comes on top of the transition cost in the repair sweeps. It climbs from 8.8 at 11 semitones to
// 360 at 12 and 1890 at 16, which pushes repairs towards leaps below an octave.
double repair_surcharge(double d) {
  if (d < 12) return 0.8 * d;
  if (d < 16) return 320 + 40 * (d - 11);
  if (d < 24) return 1800 + 90 * (d - 15);
  return 3200 + 120 * (d - 23);
}

void run_output_adapter_gospel_1v_above_transition_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                                std::size_t voice_count,
                                                                const Gospel1vAboveTransitionCleanupArgs& args) {
  // Re-chooses the one voice above the melody as a line when it clashes, leaps or leaves the chord.
  if (args.melodyNotes.empty() || args.preset != "gospel-voicings" || args.placement != "above") return;
  if (voice_count != 1 || voices.size() != 1) return;
  auto& notes = voices[0].notes;
  const std::size_t n = notes.size();
  // `V` is the ceiling for a note that must stay above the melody, and is unlimited without a
  // callback. A note that may dip is bounded by `S` instead and pays for going over `V`.
  const double V = args.voiceCeilingCallback ? args.voiceCeilingCallback(0, "above") : kInf;
  const double F = args.harmonyMinPitchUpper;
  const double S = args.maxPitch;
  std::vector<double> scale;
  const bool scaled = args.scalePitchClasses.has_value();
  if (scaled)
    for (double s : *args.scalePitchClasses) scale.push_back(pc(s));
  // Without a scale each pitch fits; a scale that is given but empty admits none.
  const auto in_scale = [&](double x) { return !scaled || has(scale, pc(x)); };

  const below::GospelChordTimes chord_index = below::gospel_chord_times(args.chordStates);
  std::vector<AboveState> states;
  long n_severe = 0, n_mild = 0, n_nonchord = 0, n_wide = 0;
  for (std::size_t t = 0; t < n; ++t) {
    const double c = notes[t].pitch;
    const double s = notes[t].start;
    const bool has_p = t > 0;
    const double p = has_p ? notes[t - 1].pitch : 0;
    AboveState st;
    st.entry = c;
    const double m = tune_lookup::tune_at(args.melodyNotes, t, true, s);
    st.melody = m;
    const auto chord = below::gospel_note_chord(chord_index, args.chordStates, args.tonic, s);
    if (!chord.pitchClasses.empty()) st.chord = chord.pitchClasses;
    // May the voice dip under the melody here?
    bool stays = c > m && m < V - 4;
    if (stays) {
      // With V = 72, a melody at 65 is searched up to 72 and one at 67 up to `S`. At 68 the test
      // above has already failed and the voice may dip.
      const double U = m < V - 6 ? V : S;
      const auto clean = [&](double x) {
        const double d = x - m;
        return in_scale(x) && d >= 3 && !cls_in(d, {1, 2, 6, 10, 11});
      };
      std::optional<double> found;
      // Whole-pitch scan up to the ceiling; a clean pitch lies within a few semitones when one exists.
      for (double x = m + 1; x <= U && x <= m + 128; x += 1)
        if (clean(x)) {
          found = x;
          break;
        }
      stays = found.has_value();
      // When the previous pitch is an octave or more from this melody note, a clean pitch must
      // also lie within 11 semitones of it. Otherwise staying above would force a wide leap, so
      // dipping is allowed.
      if (stays && has_p && std::fabs(p - m) >= 12) {
        bool near = false;
        for (double x = *found; x <= U && x <= m + 256; x += 1)
          if (clean(x) && std::fabs(x - p) < 12) {
            near = true;
            break;
          }
        stays = near;
      }
    }
    st.mayDip = !stays;
    const double dcm = std::fabs(c - m);
    if (severe(dcm)) ++n_severe;
    if (mild(dcm)) ++n_mild;
    if (st.chord && !has(*st.chord, pc(c))) ++n_nonchord;
    // An exact octave is not counted as wide here, though the leap costs do penalise it.
    if (has_p && std::fabs(c - p) > 12) ++n_wide;
    const double Ct = st.mayDip ? S : V;
    // Raw candidates come from the present pitch, the previous one, set intervals from the melody
    // and chord tones. Range and scale are checked afterwards, in one place.
    std::vector<double> raw{c};
    for (double o : below::kTransitionOffsets) {
      below::unique_append(raw, c + o);
      if (has_p) below::unique_append(raw, p + o);
    }
    if (has_p) below::unique_append(raw, p);
    for (double d : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0}) below::unique_append(raw, m + d);
    if (st.mayDip)
      for (double d : {7.0, 8.0, 9.0, 12.0}) below::unique_append(raw, m - d);
    if (st.chord) {
      std::vector<double> anchors = {c, m, m + 3, m + 4, m + 5, m + 7, m + 9};
      if (has_p) anchors.push_back(p);
      for (double a : anchors)
        for (double k : *st.chord) below::append_seven_octaves(raw, k, a);
    }
    std::vector<std::pair<double, double>> kept;
    for (double x : raw) {
      if (!(F <= x && x <= Ct) || !in_scale(x)) continue;
      // A dipping note may go less than an octave under the melody but not onto it; other notes
      // must be strictly above.
      if (st.mayDip ? (x == m || !(x > m - 12)) : !(x > m)) continue;
      const double dist = std::fabs(x - m);
      const bool above = x > m;
      // A quick ranking to shorten the list, separate from the search costs. An above-melody chord
      // tone at a preferred interval scores just its distance from the present pitch plus the leap
      // term.
      double score = std::fabs(x - c) + (above ? 10 : 18) * near_of(dist, above);
      if (has_p) score += 0.4 * upper_leap_cost(std::fabs(x - p));
      if (st.chord && !has(*st.chord, pc(x))) score += above ? 34 : 22;
      if (x <= m)
        score += 420;
      else if (dist < 3)
        score += 4200;
      if (severe(dist)) score += above ? 2600 : 1100;
      if (mild(dist)) score += above ? 1400 : 420;
      if (x > V) score += 18 + 10 * (x - V);
      kept.push_back({score, x});
    }
    // A stable sort leaves equal scores in the order they were generated, so the cut to 24 gives
    // repeatable results.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (kept.size() > 24) kept.resize(24);
    if (kept.empty()) {
      std::optional<double> fallback;
      double best = kInf;
      // Whole pitches from the floor to the note's ceiling (MIDI range at most).
      for (double e = F; e <= Ct && e <= F + 256; e += 1) {
        if (!in_scale(e)) continue;
        if (st.mayDip ? (!(e > m - 12) || e == m) : !(e > m)) continue;
        double cost = std::fabs(e - c);
        if (e > V) cost += 8 * (e - V);
        if (st.mayDip && e <= m) cost += 120;
        // A later pitch must be cheaper by more than 1e-6, so ties go to the lower one.
        if (!fallback || best - cost > 1e-6) {
          fallback = e;
          best = cost;
        }
      }
      if (!fallback) {
        // Last resort when no whole-step scan result fits: a third above or 8 below the melody,
        // held to the ceiling and then the floor. It may lie outside the scale.
        const double b = st.mayDip ? m - 8 : m + 4;
        fallback = std::isnan(Ct) ? b : std::max(std::min(b, Ct), F);
      }
      kept.push_back({0, *fallback});
    }
    // The present pitch goes first even if the filters refused it, so the existing line remains
    // among the choices.
    st.candidates = {c};
    for (const auto& k : kept) below::unique_append(st.candidates, k.second);
    states.push_back(std::move(st));
  }
  // A single note, or a line with none of the counted troubles, is left exactly as it came.
  if (n < 2 || (n_severe == 0 && n_mild == 0 && n_nonchord == 0 && n_wide == 0)) return;

  // Cost of pitch x at note i by itself. Infinity marks a forbidden pitch, and the repair sweeps
  // rely on that to skip it.
  const auto node = [&](std::size_t i, double x) {
    const AboveState& st = states[i];
    const double m = st.melody;
    if (x < F || !in_scale(x)) return kInf;
    if (st.mayDip ? (x > S || x == m || x <= m - 12) : (x <= m || x > V)) return kInf;
    const bool under = st.mayDip && x < m;
    const double dist = std::fabs(x - m);
    double cost = 0.92 * std::fabs(x - st.entry) + (under ? 28 : 16) * near_of(dist, !under);
    if (under)
      cost += 620;
    else if (dist < 3)
      cost += 4400;
    if (severe(dist))
      cost += under ? 1200 : 3200;
    else if (mild(dist))
      cost += under ? 520 : 1800;
    if (!under && dist >= 12) cost += 520 + 120 * (dist - 11);
    if (x > V) cost += 12 + 12 * (x - V);
    if (st.chord) {
      if (has(*st.chord, pc(x))) {
        cost -= 10;
      } else {
        cost += under ? 80 : 220;
        // A non-chord tone close to the melody costs more: above it, 220 + 180 = 400 at distance 7
        // but 220 at distance 9.
        if (dist <= 7) cost += under ? 60 : 180;
      }
    }
    return cost;
  };
  // Cost of moving from a to b between neighbouring notes. The bands add up, so a leap of 20 pays
  // the surcharges from 12, 16 and 20 together.
  const auto transition = [&](std::size_t pi, std::size_t i, double a, double b) {
    const double mp = states[pi].melody;
    const double m = states[i].melody;
    const double d = std::fabs(b - a);
    double cost = upper_leap_cost(d);
    if (d == 12) cost += 260;
    if (d >= 16) cost += 220 + 32 * (d - 15);
    if (d >= 20) cost += 260 + 40 * (d - 19);
    if (d >= 12) {
      // A wide leap is partly excused when the melody moves too: if the melody moves 7, a leap of
      // 17 pays 14 * (17 - 15) = 28 here.
      const double w = std::fabs(m - mp) + 8;
      if (d > w) cost += 14 * (d - w);
    }
    // Charges for switching between the upper and lower side of the melody, so the line does not
    // flip back and forth cheaply.
    if ((a <= mp) != (b <= m)) cost += 120;
    if (a > mp && b > m && d <= 4) cost -= 8;
    return cost;
  };
  std::vector<std::vector<double>> cands;
  std::vector<double> present;
  for (const auto& st : states) {
    cands.push_back(st.candidates);
    present.push_back(st.entry);
  }
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(cands, present, node, transition);
  if (!result.bestPath) return;
  const auto& path = *result.bestPath;
  // If the original line had no leap over 12, a new one of 16 or more is refused: mending a clash
  // must not bring in a worse leap.
  if (n_wide == 0 && path.size() >= 2) {
    double largest = 0;
    for (std::size_t i = 1; i < path.size(); ++i) largest = std::max(largest, std::fabs(path[i] - path[i - 1]));
    if (largest >= 16) return;
  }
  if (!adopts_line(result.improvement, n_severe > 0, n_mild > 0 || n_nonchord > 0)) return;
  for (std::size_t i = 0; i < n; ++i) notes[i].pitch = path[i];

  // Repair sweeps: replace any pitch that still takes or leaves a step of 16 or more.
  for (int sweep = 0; sweep < 2; ++sweep) {
    bool changed = false;
    // Works in place from left to right, so `prev` may already be repaired while `next` is not
    // yet. The second sweep picks up the effects of later changes.
    for (std::size_t i = 0; i < n; ++i) {
      const double cur = notes[i].pitch;
      const bool has_prev = i > 0;
      const bool has_next = i + 1 < n;
      const double prev = has_prev ? notes[i - 1].pitch : 0;
      const double next = has_next ? notes[i + 1].pitch : 0;
      if (!((has_prev && std::fabs(cur - prev) >= 16) || (has_next && std::fabs(next - cur) >= 16))) continue;
      const auto local = [&](double e) {
        double cost = node(i, e);
        if (has_prev) cost += transition(i - 1, i, prev, e) + repair_surcharge(std::fabs(e - prev));
        if (has_next) cost += transition(i, i + 1, e, next) + repair_surcharge(std::fabs(next - e));
        return cost;
      };
      // The present pitch may cost infinity, in which case the first allowed pitch replaces it.
      double best = local(cur);
      double pick = cur;
      const AboveState& st = states[i];
      const double top = st.mayDip ? S : V;
      for (double e = F; e <= top && e <= F + 256; e += 1) {
        if (!std::isfinite(node(i, e))) continue;
        double cost = local(e);
        // Applies to replacements and not to the present pitch, so a close position above the
        // melody must win by a clear margin on a note that may dip.
        if (st.mayDip && e > st.melody && e - st.melody <= 5 && st.melody <= V - 1) cost += 220;
        // The small margin keeps the present pitch on a tie and stops rounding noise from counting
        // as a change.
        if (best > cost + 1e-6) {
          best = cost;
          pick = e;
        }
      }
      if (pick != cur) {
        notes[i].pitch = pick;
        changed = true;
      }
    }
    if (!changed) break;
  }
}

// Worse trouble lowers the bar: an improvement of 11 is enough with a severe clash, but not with a
// mild clash or non-chord tone (12) or with leaps alone (14). Meeting the threshold exactly is
// enough.
bool adopts_line(double improvement, bool severe_clash, bool mild_clash_or_non_chord) {
  const double threshold = severe_clash ? 10 : (mild_clash_or_non_chord ? 12 : 14);
  return improvement >= threshold;
}

}  // namespace harmony_core::engine::output_adapter_gospel_1v_above_transition_cleanup
