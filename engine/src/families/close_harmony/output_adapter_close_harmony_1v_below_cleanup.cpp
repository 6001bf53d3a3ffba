/*
 * Rates candidate pitches for every note of the single lower voice, joins them into the cheapest
 * line and writes it back only if it beats the present line by the margin in adopts_line. For each
 * note, pre_score thins the candidates and cost rates the survivors; transition then prices the
 * step between neighbouring notes. Pitches above the melody are admitted too while the melody is
 * at 60 or lower, at an extra charge. Since writing waits for the whole line, previous pitches are
 * read as they stood on entry.
 */
#include "families/close_harmony/output_adapter_close_harmony_1v_below_cleanup.hpp"

#include <cmath>
#include <utility>

#include "families/close_harmony/close_harmony_line_support.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_1v_below_cleanup {

namespace {

using namespace close_harmony_line_support;

constexpr double kMoves[] = {-16, -14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1,
                             1,   2,   3,   4,   5,   6,   7,   8,   9,   10, 12, 14, 16};
constexpr std::size_t kKeep = 18;
// Cost of a present pitch that the cost function rejects, so that the present line keeps a finite
// total to compare with.
constexpr double kInfeasibleCurrent = 2600;

struct Candidate {
  double pitch = 0;
  double cost = 0;
  double melody = 0;
  bool above = false;
};

std::span<const double> preferred(double m) {
  static constexpr double kLow[] = {3, 4, 5, 7, 8, 9};
  static constexpr double kHigh[] = {3, 4, 8, 9};
  if (m <= 52) return kLow;
  return kHigh;
}

// The two ceilings belong to the two sides of the melody: below_ceiling limits pitches under it,
// above_ceiling those over it.
struct Request {
  double floor = 0;
  double below_ceiling = 0;
  double above_ceiling = 0;
  std::optional<std::vector<double>> scale;
};

// One note's view: melody, chord, present and previous pitches.
struct NoteView {
  double m = 0;
  double p0 = 0;
  std::optional<NoteChord> chord;
  std::optional<double> prev;
  double prev_melody = 0;
  bool has_chord() const { return chord && !chord->pcs.empty(); }
  // Dereferences the chord, so has_chord() must be true before the call.
  bool chord_tone(double c) const { return contains(chord->pcs, pitch_class(c)); }
};

double pre_score(const NoteView& v, double c) {
  const double e = std::fabs(c - v.m);
  const double f = jsmath::js_rem12(e);
  double s = std::fabs(c - v.p0) + 24 * nearest_distance(e, preferred(v.m));
  if (v.prev) {
    const double u = std::fabs(c - *v.prev);
    // When the melody leaps, the voice is rewarded for not leaping along. A step of 5 then gives
    // 1.1 - 28 = -26.9, whereas one of 14 gives 3.08 + 160 + 70 = 233.08.
    const bool melody_leaps = std::fabs(v.m - v.prev_melody) >= 10;
    s += 0.22 * u;
    if (u >= 12) {
      s += 160;
      if (melody_leaps) s += 70;
    } else if (melody_leaps) {
      s -= 28;
    }
  }
  if (c > v.m) s += v.m <= 60 ? 116 : 1400;
  if (e <= 12 && harsh_class(f)) {
    s += 1600;
  } else if (second_class(f)) {
    if (e <= 10) {
      s += 460;
    } else if (e <= 16) {
      s += 220;
    }
  }
  if (v.has_chord() && !v.chord_tone(c)) s += 18;
  return s;
}

// Looks at range and scale but not at the chord, so a free slot need not be a chord tone.
bool free_slot_under(const Request& r, double m) {
  for (const double x : preferred(m)) {
    const double s = m - x;
    if (r.floor <= s && s <= r.below_ceiling && in_scale(r.scale, s)) return true;
  }
  return false;
}

// The cost of pitch c at the note, measured from the reference pitch ref.
double cost(const Request& r, const NoteView& v, double c, double ref) {
  const double m = v.m;
  // Rules out the unison with the melody, and any pitch above a melody higher than 60.
  if (c < r.floor || c == m || (c > m && c > r.above_ceiling) || (c < m && c > r.below_ceiling) ||
      !in_scale(r.scale, c) || (c > m && m > 60)) {
    return kInf;
  }
  const double e = std::fabs(c - m);
  const double f = jsmath::js_rem12(e);
  const bool under = c < m;
  double s = 1.05 * std::fabs(c - ref) + 28 * nearest_distance(e, preferred(m));
  // Going above the melody costs more when a place beneath was available. With melody 55, no scale
  // and a below ceiling of 60, a floor of 50 leaves 52 free and the charge is 150; a floor of 53
  // leaves no slot and it is 96.
  s += under ? -8 : (free_slot_under(r, m) ? 150 : 96);
  if (e <= 12 && harsh_class(f)) {
    s += under ? 1800 : 1300;
  } else if (second_class(f) && e <= 10) {
    s += under ? 520 : 320;
  } else if (second_class(f) && e <= 16) {
    s += under ? 260 : 180;
  }
  if (under && e > 12) s += 18 * (e - 12);
  if (!under && e > 10) s += 18 * (e - 10);
  if (v.has_chord()) s += v.chord_tone(c) ? -12 : 20;
  return s;
}

// A step of 9 costs 7.65, one of 10 costs 8.5 + 60 = 68.5, an octave 10.2 + 150 = 160.2 and one of
// 13 costs 11.05 + 238 = 249.05, before the terms that look at the melody.
double transition(const Candidate& a, const Candidate& b) {
  const double L = std::fabs(b.pitch - a.pitch);
  double t = 0.85 * L;
  if (L >= 20) {
    t += 520 + 22 * (L - 19);
  } else if (L >= 13) {
    t += 220 + 18 * (L - 12);
  } else if (L >= 12) {
    t += 150;
  } else if (L >= 10) {
    t += 50 + 10 * (L - 9);
  }
  // Under a melody leap a voice step of 14 adds 120 + 24 = 144, while any step under 12 earns 24.
  if (std::fabs(b.melody - a.melody) >= 10) t += L >= 12 ? 120 + 12 * std::max(L - 12, 0.0) : -24;
  if (a.above != b.above) t += 84;
  // Favours keeping the same distance class from the melody: 60 under 64 followed by 62 under 66
  // is 4 both times and earns the 8.
  if (jsmath::js_rem12(std::fabs(a.pitch - a.melody)) == jsmath::js_rem12(std::fabs(b.pitch - b.melody))) t -= 8;
  return t;
}

std::vector<Candidate> candidates(const Request& r, const NoteView& v) {
  const double m = v.m;
  std::vector<double> raw{v.p0};
  if (v.prev) add_unique(raw, *v.prev);
  for (const double d : kMoves) {
    add_unique(raw, v.p0 + d);
    if (v.prev) add_unique(raw, *v.prev + d);
  }
  std::vector<double> bases;
  for (const double x : preferred(m)) bases.push_back(m - x);
  // Above this melody pitch the cost function rejects everything over the melody, so such bases
  // would be wasted.
  if (m <= 60) {
    for (const double x : preferred(m)) bases.push_back(m + x);
  }
  for (const double b : bases) add_unique(raw, b);
  if (v.has_chord()) {
    bases.push_back(v.p0);
    bases.push_back(m);
    for (const double b : bases) add_chord_octaves(raw, v.chord->pcs, b, -2, 2);
  }
  std::vector<double> kept;
  for (const double c : raw) {
    // Checks the above ceiling for both sides; the tighter test for pitches under the melody comes
    // later, in cost.
    if (r.floor <= c && c <= r.above_ceiling && c != m && in_scale(r.scale, c)) kept.push_back(c);
  }
  tsr::stable_sort_by_key_nan_last(kept, [&](double c) { return pre_score(v, c); });
  if (kept.size() > kKeep) kept.resize(kKeep);
  std::vector<Candidate> out;
  bool has_present = false;
  for (const double c : kept) {
    has_present = has_present || c == v.p0;
    const double k = cost(r, v, c, v.p0);
    if (std::isfinite(k)) out.push_back({c, k, m, c > m});
  }
  // Brings the present pitch back if the cut dropped it and its cost is finite, so that staying
  // put can compete. The second cut can still remove it when it is the dearest of 19.
  if (!has_present) {
    const double k = cost(r, v, v.p0, v.p0);
    if (std::isfinite(k)) out.push_back({v.p0, k, m, v.p0 > m});
  }
  tsr::stable_sort_by_key_nan_last(out, [](const Candidate& c) { return c.cost; });
  if (out.size() > kKeep) out.resize(kKeep);
  return out;
}

}  // namespace

void run_output_adapter_close_harmony_1v_below_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                            std::size_t, const CloseHarmony1vBelowCleanupArgs& args) {
  // Re-chooses the single voice below the melody as the cheapest line of consonant chord tones.
  if (args.melodyNotes.empty() || args.preset != "close-harmony" || args.placement != "below" || voices.size() != 1) {
    return;
  }
  auto& notes = voices[0].notes;
  if (notes.empty()) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(notes.size(), 1250)) return;
  Request r;
  r.floor = args.harmonyMinPitchUpper;
  r.below_ceiling = args.voiceCeilingCallback(0, "below");
  r.above_ceiling = args.voiceCeilingCallback(0, "above");
  r.scale = scale_classes(args.scalePitchClasses);
  const double tonic = args.tonic.value_or(0);

  std::vector<std::vector<Candidate>> cand;
  std::vector<Candidate> current;
  // Carries the melody pitch from one round to the next, so it must be updated after prev_melody
  // has been taken from it.
  double previous_melody = 0;
  const ChordStates chord_index = chord_states(args.chordStates);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    NoteView v;
    v.p0 = notes[i].pitch;
    v.m = melody_at(args.melodyNotes, i, notes[i].start);
    v.chord = chord_at(chord_index, tonic, notes[i].start);
    if (i >= 1) {
      v.prev = notes[i - 1].pitch;
      v.prev_melody = previous_melody;
    }
    previous_melody = v.m;
    const double own = cost(r, v, v.p0, v.p0);
    current.push_back({v.p0, std::isfinite(own) ? own : kInfeasibleCurrent, v.m, v.p0 > v.m});
    cand.push_back(candidates(r, v));
  }
  const auto cost_of = [](const Candidate& c) { return c.cost; };
  const auto line = cheapest_line(cand, cost_of, transition, 1e-6);
  // Without a complete line the voice stays as it is.
  if (!line) return;
  const double current_total = line_total(current, [](const Candidate& x) { return x.cost; }, transition);
  if (!adopts_line(current_total, line->total)) return;
  for (std::size_t i = 0; i < notes.size(); ++i) notes[i].pitch = cand[i][line->choice[i]].pitch;
}

// Totals of 300 and 282 lead to the new line; 300 and 283 do not.
bool adopts_line(double present, double best) { return present - best >= 18; }

}  // namespace harmony_core::engine::output_adapter_close_harmony_1v_below_cleanup
