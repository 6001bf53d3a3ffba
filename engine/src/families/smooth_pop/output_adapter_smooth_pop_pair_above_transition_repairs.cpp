/*
 * Repairs a voiced pair in place with three passes: one breaks up runs of parallel thirds, one
 * lifts pairs split around the melody, and one softens octave leaps in the lower voice. Voice 0 is
 * the lower and voice 1 the upper, and a state's index picks the note in both, so both need a note
 * there. Passes read neighbouring pitches from the voices, so an earlier write shapes later
 * choices. The states stay unchanged, and their current pair serves the rescue costs as a fixed
 * anchor.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_repairs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_line_helpers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_costs.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition {

namespace {

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;
using jsmath::js_max;
using jsmath::js_min;
using output_adapter_smooth_pop_line_helpers::add_unique;
using output_adapter_smooth_pop_line_helpers::one_of;
using output_adapter_smooth_pop_pair_above_shared::has_pitch_class;
using output_adapter_smooth_pop_pair_above_shared::is_smooth_pop_compact_minor_third_upper_shell;
using output_adapter_smooth_pop_pair_above_shared::pitch_class;

// Margin for comparing costs: a difference this small counts as a tie, and the choice found first
// stays.
constexpr double kEps = 0.000001;
constexpr double kInf = std::numeric_limits<double>::infinity();

double nearest(double x, std::initializer_list<double> targets) {
  double best = kInf;
  for (const double t : targets) best = std::min(best, std::fabs(x - t));
  return best;
}

double sign(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

// Reads the pitch as it now stands in the voices, which may differ from the state's current pair
// once a repair has written to it.
double lower_at(const Voices& v, const SequenceState& s) { return v[0].notes[s.index].pitch; }
double upper_at(const Voices& v, const SequenceState& s) { return v[1].notes[s.index].pitch; }

// Accepts minor and major thirds on either side of the melody and across octaves: 64 and 76
// against 60 both fold to 4.
bool third_class(double lower, double m) {
  const double c = jsmath::js_rem12(std::fabs(lower - m));
  return c == 3 || c == 4;
}

// Needs j >= 1. Both lines must move, in the same direction, and form a third before and after;
// the sizes of the moves and the kind of third may differ.
bool parallel_step(const Voices& v, std::span<const SequenceState> states, std::size_t j) {
  const double m0 = states[j - 1].melody, m1 = states[j].melody;
  const double l0 = lower_at(v, states[j - 1]), l1 = lower_at(v, states[j]);
  return m1 != m0 && l1 != l0 && sign(m1 - m0) == sign(l1 - l0) && third_class(l0, m0) && third_class(l1, m1);
}

// Rank of an interval class in the order the run breaker prefers (9 when absent).
double run_interval_rank(double c) {
  static constexpr std::array<double, 5> kOrder = {7, 9, 8, 0, 5};
  for (std::size_t r = 0; r < kOrder.size(); ++r)
    if (kOrder[r] == c) return static_cast<double>(r);
  return 9;
}

// Moves only the lower voice, to the best ranked pitch that passes every test below. When none
// passes, the note keeps its pitch and the run stays as it is.
void break_at(Voices& voices, const SequenceState& s, const TransitionFrame& f, std::span<const double> chord,
              double voice_ceiling) {
  const double m = s.melody;
  const double v = voices[0].notes[s.index].pitch;
  const double u = voices[1].notes[s.index].pitch;
  std::vector<double> pool;
  const double k0 = std::floor(v / 12);
  for (const double p : chord)
    for (int o = -2; o <= 2; ++o) add_unique(pool, p + 12 * (k0 + o));
  // These pitches are built on the melody rather than the chord, so there is something to choose
  // from even when no chord was found.
  for (const double t : {7.0, 9.0, 8.0, 0.0, 5.0})
    for (const double o : {-12.0, 0.0, 12.0}) add_unique(pool, m + t + o);
  // Another third would keep the run going, so thirds are removed along with the present pitch.
  std::erase_if(pool, [&](double x) { return x == v || third_class(x, m); });
  // Lower is better. With v = 64, melody 60 and chord classes 0, 4 and 7, pitch 67 scores 3 + 0 +
  // 0 = 3, while 65 scores 1 + 4 + 2 = 7, so the fifth wins although it is farther away.
  const auto key = [&](double x) {
    return std::fabs(x - v) + run_interval_rank(jsmath::js_rem12(std::fabs(x - m))) +
           (has_pitch_class(chord, pitch_class(x)) ? 0 : 2);
  };
  // The stable sort lets pool order settle ties, which favours the chord tones added first.
  std::stable_sort(pool.begin(), pool.end(), [&](double a, double b) { return key(a) < key(b); });
  for (const double x : pool) {
    const double dm = std::fabs(x - m);
    const double cm = jsmath::js_rem12(dm);
    const double g = u - x;
    const double cg = jsmath::js_rem12(g);
    if (!(x < u && x > m && x >= f.harmonyMinPitchUpper && x <= voice_ceiling && g >= 3)) continue;
    if (!transition_in_scale(f, x)) continue;
    // Semitone clashes with the melody are refused in any octave, but a whole tone only when
    // close: 2 above is refused, 14 above passes.
    if (one_of(cm, {1, 11}) || (dm <= 9 && one_of(cm, {2, 10}))) continue;
    if (one_of(cg, {1, 11}) || (g <= 3 && one_of(cg, {2, 10}))) continue;
    // Goes on to the next pitch instead of stopping, because the key also weighs interval and
    // chord membership, so distances do not simply grow along the list.
    if (!(std::fabs(x - v) <= 9)) continue;
    voices[0].notes[s.index].pitch = x;
    return;
  }
}

// The local step cost between two neighbouring pairs.
double local_step_cost(double a1, double b1, double m1, double a2, double b2, double m2) {
  // Uses the leap, side-change and narrow-gap charges of transition_step_cost on plain pitches,
  // without its charge for a held upper voice.
  const double da = std::fabs(a2 - a1), db = std::fabs(b2 - b1);
  double cost = transition_leap_cost(da) + transition_leap_cost(db);
  const int leaps = (da >= 12 ? 1 : 0) + (db >= 12 ? 1 : 0);
  cost += leaps == 2 ? 320 : leaps == 1 ? 140 : 0;
  if ((a1 < m1) != (a2 < m2)) cost += 120;
  if ((b1 < m1) != (b2 < m2)) cost += 180;
  if (b2 - a2 <= 3) cost += 440;
  return cost;
}

// Prices how a trial pair at state i connects to the pairs on both sides. Each side weighs 0.45,
// so both together count for slightly less than one full step; the first and last states have one
// side only. In a left-to-right pass the left neighbour may already be repaired while the right
// one is not.
double neighbour_steps(const Voices& voices, std::span<const SequenceState> states, std::size_t i, double a,
                       double b) {
  const double m = states[i].melody;
  double cost = 0;
  if (i > 0) {
    const SequenceState& p = states[i - 1];
    cost += 0.45 * local_step_cost(lower_at(voices, p), upper_at(voices, p), p.melody, a, b, m);
  }
  if (i + 1 < states.size()) {
    const SequenceState& q = states[i + 1];
    cost += 0.45 * local_step_cost(a, b, m, lower_at(voices, q), upper_at(voices, q), q.melody);
  }
  return cost;
}

// Asks for two chord tones at most, or fewer if the chord is smaller, and lets the melody supply
// one. With chord classes 0, 4 and 7 and melody 60, the pair 62, 65 costs 120 + 140 + 220 = 480.
double chord_and_coverage(const SequenceState& s, double a, double b) {
  double cost = 0;
  if (!has_pitch_class(s.pcs, pitch_class(a))) cost += 120;
  if (!has_pitch_class(s.pcs, pitch_class(b))) cost += 140;
  const double want = std::min<double>(static_cast<double>(s.pcs.size()), 2);
  const double covered = static_cast<double>(transition_covered_chord_tones(s.pcs, a, b, s.melody));
  if (covered < want) cost += 220 * (want - covered);
  return cost;
}

// Prices the pair now in the voices, which may reach below the melody, hence the target lists by
// side and the charges of 260 and 380. A lower voice exactly on the melody counts as above it but
// too close, and pays 340.
double current_local_cost(const SequenceState& s, double a, double b) {
  const double m = s.melody;
  const double da = std::fabs(a - m), db = std::fabs(b - m);
  const double dl = a < m ? nearest(da, {3, 4, 5, 7, 9, 12}) : nearest(da, {3, 4, 5, 7, 8, 9, 12});
  const double du = b < m ? nearest(db, {4, 5, 7, 8, 9, 12}) : nearest(db, {7, 8, 9, 12, 15});
  const double dg = nearest(b - a, {3, 4, 5, 7, 8, 9, 12});
  double cost = 18 * dg + (b < m ? 22 : 14) * du + (a < m ? 18 : 12) * dl + 1.1 * std::fabs(b - s.current.second) +
                std::fabs(a - s.current.first);
  cost += chord_and_coverage(s, a, b);
  if (a < m) cost += 260;
  if (b < m) cost += 380;
  if (a >= m && a - m < 3) cost += 340;
  if (b >= m && b - m < 4) cost += 420;
  return cost;
}

// Expects both pitches above the melody, as rescue_pair_candidates supplies them, so the signed
// distances need no handling by side.
double candidate_local_cost(const SequenceState& s, double x, double y) {
  const double m = s.melody;
  const double dl = nearest(x - m, {3, 4, 5, 7, 8, 9, 12});
  const double du = nearest(y - m, {7, 8, 9, 12, 15});
  const double dg = nearest(y - x, {3, 4, 5, 7, 8, 9, 12});
  double cost = 18 * dg + 14 * du + 12 * dl + 1.1 * std::fabs(y - s.current.second) + std::fabs(x - s.current.first);
  cost += chord_and_coverage(s, x, y);
  if (x - m < 3) cost += 340;
  if (y - m < 4) cost += 420;
  return cost + transition_beat_and_root_terms(s, x, y);
}

}  // namespace

// Gives the pitch classes of the chord in force at time t, or an empty list when no usable chord
// has begun. Input order matters only for equal positions, where the later entry wins.
std::vector<double> run_breaking_chord_at(std::span<const output_adapter_chord_metadata::MetaChordState> chords,
                                          double t, double tonic) {
  const output_adapter_chord_metadata::MetaChordState* best = nullptr;
  for (const auto& c : chords) {
    // The tolerance of 0.01 admits a chord placed a hair after the note. An entry lacking a
    // position, root or quality is passed over, so the last usable chord before it stays in force.
    if (!c.position || !std::isfinite(*c.position) || !(*c.position <= t + 0.01)) continue;
    if (!chord_metadata::chord_root_interval(c.chord) || !chord_metadata::chord_quality(c.chord)) continue;
    if (!best || *c.position >= *best->position) best = &c;
  }
  if (!best) return {};
  // The root interval is relative to the tonic: interval 7 with tonic 2 gives class 9, and a minor
  // quality then yields 9, 0 and 4.
  const double root = pitch_class(*chord_metadata::chord_root_interval(best->chord) + tonic);
  const std::string_view quality = *chord_metadata::chord_quality(best->chord);
  const bool flat_third = quality == "minor" || quality == "diminished";
  std::vector<double> out{root, pitch_class(root + (flat_third ? 3 : 4)),
                          pitch_class(root + (quality == "diminished" ? 6 : 7))};
  // Maj7 has to be tested first, since it also contains the character 7 and would otherwise get
  // the seventh at 10 instead of 11.
  if (best->chord.find("Maj7") != std::string::npos) {
    out.push_back(pitch_class(root + 11));
  } else if (best->chord.find('7') != std::string::npos) {
    out.push_back(pitch_class(root + 10));
  }
  return out;
}

void break_parallel_third_runs(Voices& voices, std::span<const SequenceState> states, const TransitionFrame& f,
                               std::span<const output_adapter_chord_metadata::MetaChordState> chords, double tonic,
                               const output_adapter_range_policy::OutputAdapterRangeContext& range) {
  const std::size_t n = states.size();
  const double ceiling = output_adapter_range_policy::get_voice_max_pitch(
      range, output_adapter_range_policy::get_voice_dir(range, 0), 0);
  // The second sweep looks at the line as the first one left it, catching long runs that remain or
  // that the changes have formed.
  for (int sweep = 0; sweep < 2; ++sweep) {
    for (std::size_t s = 0; s + 1 < n; ++s) {
      if (!parallel_step(voices, states, s + 1)) continue;
      std::size_t e = s + 1;
      while (e + 1 < n && parallel_step(voices, states, e + 1)) ++e;
      // A run needs at least three parallel steps, that is four notes, before it is touched.
      if (e - s < 3) continue;
      // Changes every second note from the third on and spares the last. For a run over states 0
      // to 5 that means 2 and 4; for 0 to 3 only 2. The outer loop then resumes at s + 1 with the
      // updated pitches, so if a change failed, the notes between can still be tried.
      for (std::size_t k = s + 2; k + 1 <= e; k += 2) {
        const SequenceState& st = states[k];
        break_at(voices, st, f, run_breaking_chord_at(chords, voices[0].notes[st.index].start, tonic), ceiling);
      }
    }
  }
}

// Tries each ascending pair of the clean grid, so both voices lie above the melody and x < y. The
// work grows with the square of the grid size.
std::vector<PitchPair> rescue_pair_candidates(const TransitionFrame& f, const SequenceState& s, double ceiling) {
  const double m = s.melody;
  const std::vector<double> grid = transition_clean_grid(f, m, ceiling);
  const bool melody_chord = has_pitch_class(s.pcs, pitch_class(m));
  const std::size_t want = std::min<std::size_t>(s.pcs.size(), 2);
  std::vector<PitchPair> out;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    for (std::size_t j = i + 1; j < grid.size(); ++j) {
      const double x = grid[i], y = grid[j];
      const double g = y - x;
      const double cg = jsmath::js_rem12(g);
      if (g < 3 || (g <= 8 && one_of(cg, {1, 6, 11})) || (g <= 6 && one_of(cg, {1, 2, 10, 11}))) continue;
      const std::size_t covered = transition_covered_chord_tones(s.pcs, x, y, m);
      if (g == 3 && !is_smooth_pop_compact_minor_third_upper_shell(s.pcs, m, x, y) && m < 96) continue;
      // From melody 96 up, a melody that is a chord tone already provides the one tone required,
      // so coverage then excludes no pair. Elsewhere two chord tones are needed, or one for a
      // chord of one.
      const bool keep = m < 96 ? covered >= want : (melody_chord ? covered >= 1 : covered >= want);
      if (keep) out.emplace_back(x, y);
    }
  }
  return out;
}

void rescue_split_pairs(Voices& voices, std::span<const SequenceState> states, const TransitionFrame& f) {
  for (std::size_t i = 0; i < states.size(); ++i) {
    const SequenceState& s = states[i];
    const double m = s.melody;
    const double a = lower_at(voices, s), b = upper_at(voices, s);
    // Acts only on a pair whose lower voice is at or below the melody while the upper is above it,
    // and only for melody 76 to 81 or from 96 up. Without chord tones the note is left alone.
    if (!(a <= m && m < b) || !((m >= 76 && m <= 81) || m >= 96) || s.pcs.empty()) continue;
    double ceiling = output_adapter_smooth_pop_pair_above_shared::pair_above_adaptive_ceiling(m, f.baseCeiling,
                                                                                             f.adaptiveReference);
    // Very high melodies get more headroom: melody 100 raises the ceiling to at least 109, and
    // melody 105 to at least 112, where the cap takes hold.
    if (m >= 96) ceiling = js_max(ceiling, js_min(m + 9, 112.0));
    std::vector<PitchPair> pairs = rescue_pair_candidates(f, s, m >= 96 ? 108.0 : ceiling);
    if (pairs.empty() && m >= 96) pairs = rescue_pair_candidates(f, s, ceiling);
    if (pairs.empty()) continue;
    std::optional<PitchPair> best;
    double best_cost = kInf;
    for (const auto& [x, y] : pairs) {
      const double c = candidate_local_cost(s, x, y) + neighbour_steps(voices, states, i, x, y);
      // A later pair must be better by more than the margin, so ties go to the pair with the lower
      // pitches, which the grid yields first.
      if (!best || best_cost > c + kEps) {
        best = PitchPair{x, y};
        best_cost = c;
      }
    }
    const double current = current_local_cost(s, a, b) + neighbour_steps(voices, states, i, a, b);
    // From 96 up, the best pair found is written even if it costs more than the present one. In
    // the 76 to 81 range it has to be cheaper.
    const bool write = m >= 96 ? std::isfinite(best_cost) : best_cost + kEps < current;
    if (!write) continue;
    voices[0].notes[s.index].pitch = best->first;
    voices[1].notes[s.index].pitch = best->second;
  }
}

// Starts at the second state because a leap needs a predecessor. That predecessor is read from the
// voices, so a lower note moved in one round is the starting point for judging the next.
void smooth_lower_octave_leaps(Voices& voices, std::span<const SequenceState> states, const TransitionFrame& f) {
  for (std::size_t i = 1; i < states.size(); ++i) {
    const SequenceState& s = states[i];
    const double prev = lower_at(voices, states[i - 1]);
    const double a = lower_at(voices, s), b = upper_at(voices, s), m = s.melody;
    if (!(std::fabs(a - prev) >= 12)) continue;
    const double ceiling = transition_pair_ceiling(f, m, a, b);
    // Chord tones come first and scale tones only extend the list, so an exact tie goes to a chord
    // tone. Without a scale only chord tones are tried.
    std::vector<double> classes(s.pcs.begin(), s.pcs.end());
    if (f.scale)
      for (const double p : *f.scale) add_unique(classes, p);
    // Octaves are counted from the previous lower pitch, not the present one, because the
    // replacement must land less than an octave from it.
    const double k = std::floor(prev / 12);
    const std::optional<double> next =
        i + 1 < states.size() ? std::optional<double>(lower_at(voices, states[i + 1])) : std::nullopt;
    std::optional<double> best;
    double best_score = kInf;
    for (const double p : classes) {
      for (int o = -3; o <= 2; ++o) {
        const double c = p + 12 * (k + o);
        const double g = b - c;
        const double cg = jsmath::js_rem12(g);
        if (!(c <= ceiling && c > m && c < b && c >= f.harmonyMinPitchUpper)) continue;
        if (!transition_in_scale(f, c) || melody_harsh(c, m)) continue;
        if (!(g >= 3) || (g <= 8 && one_of(cg, {1, 6, 11})) || (g <= 6 && one_of(cg, {1, 2, 10, 11}))) continue;
        if (!(std::fabs(c - prev) < 12)) continue;
        const double d = next ? std::fabs(*next - c) : 0;
        // With previous 76, present 64, melody 60, next 65 and 67 a chord tone, 67 scores 3 + 0 +
        // 8 * 2 + 20 * 9 + 0 = 199. The jump from 88 at d = 11 to 480 at d = 12 discourages
        // passing the octave leap on to the next note; the last note has d = 0.
        const double score = std::fabs(c - a) + 10 * nearest(c - m, {3, 4, 5, 7, 8, 9, 12}) +
                             (d < 12 ? 8 * d : 420 + 60 * (d - 11)) + 20 * std::fabs(c - prev) +
                             (has_pitch_class(s.pcs, pitch_class(c)) ? 0 : 95);
        if (!best || best_score > score + kEps) {
          best = c;
          best_score = score;
        }
      }
    }
    // When no pitch qualifies, the leap stays. The upper voice is never moved here.
    if (best && *best != a) voices[0].notes[s.index].pitch = *best;
  }
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition
