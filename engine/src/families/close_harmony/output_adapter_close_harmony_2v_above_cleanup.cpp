/*
 * Settles two voices above the melody as pairs, in three stages whose order matters. First, every
 * position gets up to 48 rated pairs from one candidate list per voice, and a sequence optimizer
 * picks a path through them, adopted if it improves enough. Next, positions that still clash
 * severely with the melody are repaired one after another against their neighbours' pitches at
 * that moment. Last, the two pitches are ordered so that voice 0 holds the lower. The StateInput
 * entries built in the first stage serve the repairs too, while below mode is worked out again
 * there because the pitches may have changed.
 */
#include "families/close_harmony/output_adapter_close_harmony_2v_above_cleanup.hpp"

#include <algorithm>
#include <cmath>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "families/close_harmony/close_harmony_line_support.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_2v_above_cleanup {

namespace {

using namespace close_harmony_line_support;
using output_adapter_range_policy::math_max;
using output_adapter_range_policy::math_min;

constexpr double kLowerTargets[] = {3, 4, 5, 7, 8};
constexpr double kLowerTargetsOut[] = {3, 4, 5, 7};
constexpr double kUpperTargets[] = {6, 7, 8, 9, 12};
constexpr double kUpperTargetsOut[] = {5, 7, 8, 9};
constexpr double kMoves[] = {-24, -19, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                             1,   2,   3,   4,   5,   7,   8,   9,   10, 12,  14,  16,  19, 24};
// Distances between the two voices: subtracted from the other voice to propose a lower note, added
// to it to propose an upper one.
constexpr double kPartners[] = {3, 4, 5, 7, 8, 9, 12};
constexpr std::size_t kVoiceKeep = 18;
constexpr std::size_t kPairKeep = 48;
// Ranks a present pair that pair_cost rejects among the records. It influences only whether that
// pair survives the cut to kPairKeep, because the optimizer gets its costs afresh from pair_cost.
constexpr double kInfeasibleCurrent = 3600;

// A pair of the two voices: lower, upper, cached cost, and both distances from the melody.
struct Record {
  // The gaps are signed, so a voice under the melody has a negative one.
  double lower = 0;
  double upper = 0;
  double cost = 0;
  double lower_gap = 0;
  double upper_gap = 0;
};

// R is the comfortable ceiling. A voice may pass it up to its own ceiling, at a cost that rises
// with every semitone.
struct Limits {
  double R = 0;
  double lower_ceiling = 0;
  double upper_ceiling = 0;
  double floor = 0;
  std::optional<std::vector<double>> scale;
};

// c0 and c1 keep the pitches found on entry and are not updated when the pass writes new ones.
struct StateInput {
  std::optional<double> root, third, fifth;
  std::vector<double> pcs;
  std::vector<Record> candidates;
  double m = 0;
  double time = 0;
  double c0 = 0;
  double c1 = 0;
  bool out_of_band = false;
  bool below = false;  // below mode for the pair that stood here
};

enum class Rub { Clean, Mild, Severe };

// Octaves are folded away for the semitone classes but not for the others. A distance of 13 folds
// to 1 and is severe, whereas 18 folds to 6 yet is clean because it exceeds 8, and 14 folds to 2
// yet is clean because it exceeds 6.
Rub rub(double x, double m) {
  const double d = std::fabs(x - m);
  const double c = jsmath::js_rem12(d);
  if (c == 1 || c == 11 || (d <= 8 && c == 6)) return Rub::Severe;
  if (d <= 6 && (c == 2 || c == 10)) return Rub::Mild;
  return Rub::Clean;
}

bool chord_tone(const StateInput& s, double x) { return contains(s.pcs, pitch_class(x)); }

std::span<const double> lower_targets(bool out) { return out ? std::span<const double>(kLowerTargetsOut) : kLowerTargets; }
std::span<const double> upper_targets(bool out) { return out ? std::span<const double>(kUpperTargetsOut) : kUpperTargets; }

bool inner_ok(double s) {
  const double f = jsmath::js_rem12(s);
  return s > 2 && !(s <= 8 && harsh_class(f)) && !(s <= 6 && second_class(f));
}

// Decides whether the pair may use pitches under the melody. That is so when the melody comes
// within 1 of the upper ceiling, or when neither the present pair nor any two chord tones above
// the melody fit cleanly. Without chord classes, the answer rests on the melody and the present
// pair.
bool below_mode(const Limits& lim, const StateInput& s, double x0, double x1) {
  const double m = s.m;
  if (m >= lim.upper_ceiling - 1) return true;
  if (x0 > m && x1 > m && in_scale(lim.scale, x0) && in_scale(lim.scale, x1) && rub(x0, m) == Rub::Clean &&
      rub(x1, m) == Rub::Clean) {
    return false;
  }
  std::vector<double> tones;
  // Rounds to the nearest octave start. A melody of 67 gives b = 6, so the loop covers octaves
  // starting at 36 up to 96.
  const double b = std::floor((m + 6) / 12);
  for (const double q : s.pcs) {
    for (int k = -3; k <= 2; ++k) add_unique(tones, (b + k) * 12 + q);
  }
  std::vector<double> kept;
  for (const double x : tones) {
    if (m < x && x <= lim.upper_ceiling && x >= lim.floor && in_scale(lim.scale, x) && rub(x, m) == Rub::Clean) {
      kept.push_back(x);
    }
  }
  // Ascending order makes kept[i] the lower voice and kept[j] the upper one in the search below.
  tsr::stable_sort_by_key_nan_last(kept, [](double x) { return x; });
  for (std::size_t i = 0; i < kept.size(); ++i) {
    for (std::size_t j = i + 1; j < kept.size(); ++j) {
      const double x = kept[i];
      const double y = kept[j];
      if (x < y && x <= lim.lower_ceiling && y <= lim.upper_ceiling && inner_ok(y - x)) return false;
    }
  }
  return true;
}

// Rates one pitch for one voice without regard to the other, to thin that voice's list. v is 0 for
// the lower voice and 1 for the upper.
double score(const Limits& lim, const StateInput& s, std::size_t v, double x, double c, std::optional<double> p,
             bool below, std::span<const double> targets) {
  const double m = s.m;
  const double f = nearest_distance(std::fabs(x - m), targets);
  double k = std::fabs(x - c) + (v == 0 ? 10 : 9) * f;
  if (p) k += 0.35 * std::fabs(x - *p);
  // Two semitones over R costs the lower voice 26 + 24 = 50 and the upper 20 + 16 = 36.
  if (x > lim.R) k += v == 0 ? 26 + 12 * (x - lim.R) : 20 + 8 * (x - lim.R);
  // The difference is signed, so pitches under the melody pay this as well, in addition to the
  // below-mode charge.
  if (v == 0 && x - m < 3) k += 260;
  if (v == 1 && x - m < 5) k += 160;
  if (!chord_tone(s, x)) k += v == 0 ? 18 : 20;
  if (below && x <= m) k += v == 0 ? 160 + 9 * (m - x) : 130 + 7 * (m - x);
  if (v == 0 && s.root && pitch_class(x) == *s.root) k -= 12;
  if (v == 1 && s.fifth && pitch_class(x) == *s.fifth) k -= 8;
  const Rub r = rub(x, m);
  if (r == Rub::Severe) k += 900;
  if (r == Rub::Mild) k += 220;
  return k;
}

// Returns at least one pitch, so the pair loops always have something to combine. c is this
// voice's pitch, o the other voice's and p this voice's previous one.
std::vector<double> voice_list(const Limits& lim, const StateInput& s, std::size_t v, double c, double o,
                               std::optional<double> p, bool below) {
  const double m = s.m;
  const auto targets = v == 0 ? lower_targets(s.out_of_band) : upper_targets(s.out_of_band);
  const double ceiling = v == 0 ? lim.lower_ceiling : lim.upper_ceiling;
  std::vector<double> raw{c};
  if (p) add_unique(raw, *p);
  for (const double mv : kMoves) {
    add_unique(raw, c + mv);
    if (p) add_unique(raw, *p + mv);
  }
  for (const double t : targets) {
    add_unique(raw, m + t);
    // Below mode mirrors the targets to the other side of the melody.
    if (below) add_unique(raw, m - t);
  }
  for (const double x : kPartners) add_unique(raw, v == 0 ? o - x : o + x);
  std::vector<double> anchors{c, o, m};
  for (const double t : targets) anchors.push_back(m + t);
  if (p) anchors.push_back(*p);
  std::vector<double> classes = s.pcs;
  // Chord members may repeat what pcs already holds; add_unique drops the duplicates.
  for (const auto& q : {s.root, s.third, s.fifth}) {
    if (q) classes.push_back(*q);
  }
  for (const double a : anchors) {
    // Here the anchor's own octave is taken. An anchor of 67 gives b = 5, and class 0 then yields
    // 24, 36, 48, 60, 72 and 84.
    const double b = std::floor(a / 12);
    for (const double q : classes) {
      for (int k = -3; k <= 2; ++k) add_unique(raw, (b + k) * 12 + q);
    }
  }
  std::vector<double> kept;
  for (const double x : raw) {
    const bool side = below ? x != m : x > m;
    // Admits clean pitches alone, so a rub with the melody can reach pair_cost only through the
    // fallback below or the present pair.
    if (x >= lim.floor && x <= ceiling && side && rub(x, m) == Rub::Clean && in_scale(lim.scale, x)) {
      kept.push_back(x);
    }
  }
  if (kept.empty()) {
    // With no scale to respect, the pitch just above the melody is used, or the ceiling if that is
    // lower.
    if (!lim.scale) return {ceiling >= m + 1 ? m + 1 : ceiling};
    // Scale classes repeat every octave, so twelve steps find one if any exists.
    for (double k = 1; k <= 12 && m + k <= ceiling; ++k) {
      if (in_scale(lim.scale, m + k)) return {m + k};
    }
    // This may lie outside the scale, in which case pair_cost rejects the pairs built from it.
    return {ceiling};
  }
  tsr::stable_sort_by_key_nan_last(kept, [&](double x) { return score(lim, s, v, x, c, p, below, targets); });
  if (kept.size() > kVoiceKeep) kept.resize(kVoiceKeep);
  return kept;
}

// Rates a pair against the melody, the chord and the reference pitches c0 and c1. The optimizer
// measures movement from the entry pitches, the repairs from the pitches standing at that moment.
// Infinity means the pair may not be used.
double pair_cost(const Limits& lim, const StateInput& s, double a, double b, double c0, double c1, bool below) {
  const double m = s.m;
  // Both modes demand a below b, so a crossed present pair is infinite. Normal mode also wants
  // both above the melody; below mode merely forbids a unison with it.
  if (!below && !(m < a && a < b)) return kInf;
  if (below && (a >= b || a == m || b == m)) return kInf;
  if (a > lim.lower_ceiling || b > lim.upper_ceiling) return kInf;
  if (!in_scale(lim.scale, a) || !in_scale(lim.scale, b)) return kInf;
  const double lo = std::min(a, b);
  const double hi = std::max(a, b);
  const double sp = b - a;
  // Narrow spacing low down is refused outright. The later 420 charge covers a slightly higher and
  // wider zone, so 55 and 59 are allowed but dear.
  if (lo <= 54 && hi <= 62 && sp <= 3) return kInf;
  const double u = pitch_class(a);
  const double w = pitch_class(b);
  const bool u_in = contains(s.pcs, u);
  const bool w_in = contains(s.pcs, w);
  // Counts distinct chord classes in the pair, so two voices on the same class give 1. With no
  // chord tone at all, the charges are 24 + 28 for the voices plus 70 * 2 here, 192 in total.
  const int J = (u_in && w_in && u != w) ? 2 : ((u_in || w_in) ? 1 : 0);
  double k = 0.95 * std::fabs(a - c0) + 0.9 * std::fabs(b - c1);
  k += 18 * nearest_distance(std::fabs(a - m), lower_targets(s.out_of_band));
  k += 14 * nearest_distance(std::fabs(b - m), upper_targets(s.out_of_band));
  k += std::min(12 * nearest_distance(sp, {3, 4, 5, 7}), 120 + 14 * nearest_distance(sp, {8, 9, 12}));
  if (!u_in) k += 24;
  if (!w_in) k += 28;
  if (J < 2) k += 70 * (2 - J);
  if (s.root && u == *s.root) k -= 18;
  if (s.third && u == *s.third) k -= 8;
  if (s.fifth && w == *s.fifth) k -= 8;
  if (J == 2) {
    // Rewards a full pair at times that fall in the first or third unit of each four: 6.5 leaves
    // 2.5, truncates to 2 and qualifies, while 5 leaves 1 and does not.
    const double beat = std::trunc(std::fmod(s.time, 4.0));
    if (beat == 0 || beat == 2) k -= 12;
  }
  if (s.third) {
    const double pm = pitch_class(m);
    // The chord's third has to sound in one of the voices or the melody. It is excused when the
    // melody lies a semitone from it, where adding it would clash.
    if (*s.third != u && *s.third != w && *s.third != pm && !semitone_from(pm, *s.third)) k += 1500;
  }
  const Rub ra = rub(a, m);
  if (ra == Rub::Severe) k += 1500;
  if (ra == Rub::Mild) k += 420;
  const Rub rb = rub(b, m);
  if (rb == Rub::Severe) k += 1250;
  if (rb == Rub::Mild) k += 280;
  // Uses the absolute distance, so the minimum gaps of 3 and 5 hold on both sides of the melody.
  if (std::fabs(a - m) < 3) k += 1200;
  if (std::fabs(b - m) < 5) k += 260;
  if (below && a < m) k += 120 + 10 * (m - a);
  // Four semitones under the melody costs the upper voice 90 + 32 + 80 = 202 and the lower 120 +
  // 40 = 160.
  if (below && b < m) k += 90 + 8 * (m - b) + 80;
  const double fs = jsmath::js_rem12(sp);
  if (sp <= 8 && harsh_class(fs)) {
    k += 1700;
  } else if (sp <= 6 && second_class(fs)) {
    k += 540;
  }
  if (sp <= 2) k += 1500;
  if (sp == 0) k += 2600;
  if (lo <= 55 && hi <= 63 && sp <= 4) k += 420;
  // Doubling one class exactly an octave apart is tolerable; two octaves apart costs the full 180.
  if (u == w) k += sp == 12 ? 40 : 180;
  if (a > lim.R) k += 28 + 14 * (a - lim.R);
  if (b > lim.R) k += 18 + 10 * (b - lim.R);
  if (s.out_of_band && b > 96) k += 18 * (b - 96);
  return k;
}

// Movement is cheap up to 8 semitones and then jumps: the lower voice pays 5.44 for 8, 68 for 9
// and 230 + 18 = 248 for an octave.
double leap(double d, bool lower) {
  if (d >= 24) return (lower ? 820 : 760) + 42 * (d - 23);
  if (d >= 19) return (lower ? 500 : 430) + 26 * (d - 18);
  if (d >= 12) return (lower ? 230 : 200) + 18 * (d - 11);
  if (d >= 9) return 60 + 8 * (d - 8);
  return (lower ? 0.68 : 0.55) * d;
}

double transition(const Record& P, const Record& N) {
  const double d0 = std::fabs(N.lower - P.lower);
  const double d1 = std::fabs(N.upper - P.upper);
  double t = leap(d0, true) + leap(d1, false);
  // Added to what leap already charged, so both voices jumping together costs more than the two
  // jumps alone.
  if (d0 >= 12 && d1 >= 12) {
    t += 220;
  } else if (d0 >= 12 || d1 >= 12) {
    t += 90;
  }
  // Discourages the spacing from changing abruptly: going from a spacing of 3 to one of 8 costs
  // 80.
  if (std::fabs((N.upper - N.lower) - (P.upper - P.lower)) >= 5) t += 80;
  if (jsmath::js_rem12(N.lower_gap) == jsmath::js_rem12(P.lower_gap)) t -= 8;
  if (jsmath::js_rem12(N.upper_gap) == jsmath::js_rem12(P.upper_gap)) t -= 8;
  // Looks at the arriving pair alone. A crossed pair has a negative spacing and pays as well.
  if (N.upper - N.lower <= 2) t += 180;
  return t;
}

Record record(double a, double b, double cost, double m) { return {a, b, cost, a - m, b - m}; }

int severe_count(double a, double b, double m) {
  return (rub(a, m) == Rub::Severe ? 1 : 0) + (rub(b, m) == Rub::Severe ? 1 : 0);
}
// Counts seconds near the melody. The repairs use it to make sure that curing a severe clash does
// not add one of these.
int close_rub_count(double a, double b, double m) {
  const auto one = [m](double x) { return std::fabs(x - m) <= 6 && second_class(jsmath::js_rem12(std::fabs(x - m))); };
  return (one(a) ? 1 : 0) + (one(b) ? 1 : 0);
}
int inner_flag(double a, double b) {
  const double d = std::fabs(b - a);
  const double f = jsmath::js_rem12(d);
  return d <= 6 && (second_class(f) || f == 6) ? 1 : 0;
}

}  // namespace

void run_output_adapter_close_harmony_2v_above_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                            std::size_t voice_count,
                                                            const CloseHarmony2vAboveCleanupArgs& args) {
  // Re-chooses the pair above the melody as a sequence, repairs remaining melody rubs and orders the two voices.
  if (args.melodyNotes.empty() || args.preset != "close-harmony" || args.placement != "above" || voice_count != 2 ||
      args.chordStates.empty() || voices.size() < 2) {
    return;
  }
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(std::min(voices[0].notes.size(), voices[1].notes.size()), 18500)) return;
  Limits lim;
  // lower_ceiling and upper_ceiling are built on R, so it has to be set first; neither can end up
  // below it.
  lim.R = math_max(args.voiceCeilingCallback(0, "above"), args.harmonyMaxAboveHeadroom);
  lim.lower_ceiling = math_max(lim.R, 92);
  lim.upper_ceiling = math_max(lim.R, args.harmonyMaxAboveStrictParallel);
  lim.floor = args.harmonyMinPitchUpper;
  lim.scale = scale_classes(args.scalePitchClasses);
  const double tonic = args.tonic.value_or(0);
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(states);
  auto& v0 = voices[0].notes;
  auto& v1 = voices[1].notes;
  // The shorter voice sets the length, and surplus notes in the longer one stay untouched.
  const std::size_t n = std::min(v0.size(), v1.size());
  if (n == 0) return;

  std::vector<StateInput> inputs;
  for (std::size_t k = 0; k < n; ++k) {
    StateInput s;
    s.time = v0[k].start;
    s.m = melody_at(args.melodyNotes, k, s.time);
    const auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, 0, s.time, tonic);
    s.root = info.rootPc;
    s.third = info.thirdPc;
    s.fifth = info.fifthPc;
    s.pcs = info.pcs;
    s.c0 = v0[k].pitch;
    s.c1 = v1[k].pitch;
    const double edge = lim.R - 2;
    // With R = 84, melody 70 and the pair 74 and 81 is in band. Raising the upper note to 82 puts
    // the position out of band, as it is no longer under 84 - 2.
    s.out_of_band = !(s.m < lim.R - 6 && s.c0 > s.m && s.c0 < edge && s.c1 > s.m && s.c1 < edge);
    const bool below = below_mode(lim, s, s.c0, s.c1);
    s.below = below;
    std::optional<double> p0, p1;
    if (k > 0) {
      // Nothing is written in this loop, so these are the previous pair's entry pitches.
      p0 = v0[k - 1].pitch;
      p1 = v1[k - 1].pitch;
    }
    const auto list0 = voice_list(lim, s, 0, s.c0, s.c1, p0, below);
    const auto list1 = voice_list(lim, s, 1, s.c1, s.c0, p1, below);
    // The pointer refers into candidates and is valid only until the next push_back.
    const auto find = [&s](double a, double b) -> Record* {
      for (auto& r : s.candidates) {
        if (r.lower == a && r.upper == b) return &r;
      }
      return nullptr;
    };
    for (const double a : list0) {
      for (const double b : list1) {
        const double c = pair_cost(lim, s, a, b, s.c0, s.c1, below);
        if (!std::isfinite(c)) continue;
        if (Record* r = find(a, b)) {
          if (r->cost > c) *r = record(a, b, c, s.m);
        } else {
          s.candidates.push_back(record(a, b, c, s.m));
        }
      }
    }
    const double own = pair_cost(lim, s, s.c0, s.c1, s.c0, s.c1, below);
    const double cc = std::isfinite(own) ? own : kInfeasibleCurrent;
    // The present pair competes even when the voice lists left it out, though the cut below may
    // still drop it.
    if (Record* r = find(s.c0, s.c1)) {
      r->cost = cc;
    } else {
      s.candidates.push_back(record(s.c0, s.c1, cc, s.m));
    }
    tsr::stable_sort_by_key_nan_last(s.candidates, [](const Record& r) { return r.cost; });
    if (s.candidates.size() > kPairKeep) s.candidates.resize(kPairKeep);
    inputs.push_back(std::move(s));
  }

  // Index r (one past the records) stands for the position's current pair.
  const auto resolve = [&inputs](std::size_t k, double index) {
    const StateInput& s = inputs[k];
    const auto i = static_cast<std::size_t>(index);
    // Its cost can be 0 because neither node nor transition reads that field.
    if (i >= s.candidates.size()) return record(s.c0, s.c1, 0, s.m);
    return s.candidates[i];
  };
  std::vector<std::vector<double>> cands;
  std::vector<double> current;
  for (const auto& s : inputs) {
    std::vector<double> idx;
    // The optimizer works on sequences of doubles, so records are passed to it as indices. They
    // stay valid because the candidate lists no longer change.
    for (std::size_t i = 0; i < s.candidates.size(); ++i) idx.push_back(static_cast<double>(i));
    cands.push_back(std::move(idx));
    // One past the last record, which resolve maps to the entry pair even if that pair was cut
    // from the list.
    current.push_back(static_cast<double>(s.candidates.size()));
  }
  const auto node = [&](std::size_t k, double index) {
    const StateInput& s = inputs[k];
    const Record r = resolve(k, index);
    return pair_cost(lim, s, r.lower, r.upper, s.c0, s.c1, s.below);
  };
  const auto step = [&](std::size_t pk, std::size_t k, double pi, double i) {
    return transition(resolve(pk, pi), resolve(k, i));
  };
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(cands, current, node, step);
  if (result.bestPath && adopts_sequence(result.improvement)) {
    for (std::size_t k = 0; k < n; ++k) {
      const Record r = resolve(k, (*result.bestPath)[k]);
      v0[k].pitch = r.lower;
      v1[k].pitch = r.upper;
    }
  }

  for (std::size_t k = 0; k < n; ++k) {
    const StateInput& s = inputs[k];
    const double m = s.m;
    const double a0 = v0[k].pitch;
    const double a1 = v1[k].pitch;
    const int S = severe_count(a0, a1, m);
    // Mild rubs alone do not start a repair.
    if (S == 0) continue;
    const int M = close_rub_count(a0, a1, m);
    const int I = inner_flag(a0, a1);
    // Judged afresh from the pitches now in place, whereas out_of_band in s still reflects the
    // entry pitches.
    const bool below = below_mode(lim, s, a0, a1);
    std::optional<Record> prev, next;
    std::optional<double> p0, p1;
    if (k > 0) {
      p0 = v0[k - 1].pitch;
      p1 = v1[k - 1].pitch;
      // May already be a repaired pair, while the next position has not been visited yet.
      prev = record(*p0, *p1, 0, inputs[k - 1].m);
    }
    if (k + 1 < n) next = record(v0[k + 1].pitch, v1[k + 1].pitch, 0, inputs[k + 1].m);
    const auto list0 = voice_list(lim, s, 0, a0, a1, p0, below);
    const auto list1 = voice_list(lim, s, 1, a1, a0, p1, below);
    const double C = pair_cost(lim, s, a0, a1, a0, a1, below);
    // A present pair that pair_cost rejects has no finite total to improve on, so the position is
    // left alone.
    if (!std::isfinite(C)) continue;
    const auto around = [&](const Record& r) {
      double t = 0;
      if (prev) t += transition(*prev, r);
      if (next) t += transition(r, *next);
      return t;
    };
    const double current_total = C + around(record(a0, a1, C, m));
    std::optional<Record> best;
    double best_total = kInf;
    for (const double q0 : list0) {
      for (const double q1 : list1) {
        const double c = pair_cost(lim, s, q0, q1, a0, a1, below);
        // A replacement must have fewer severe clashes than now and no more close seconds; a lower
        // cost by itself does not qualify it.
        if (!std::isfinite(c) || severe_count(q0, q1, m) >= S || close_rub_count(q0, q1, m) > M) continue;
        if (std::fabs(q1 - q0) <= 6 && inner_flag(q0, q1) > I) continue;
        // Keeps each voice less than an octave from its neighbours on both sides, so a repair
        // cannot introduce a large leap.
        if (prev && (std::fabs(q0 - prev->lower) >= 12 || std::fabs(q1 - prev->upper) >= 12)) continue;
        if (next && (std::fabs(next->lower - q0) >= 12 || std::fabs(next->upper - q1) >= 12)) continue;
        const Record r = record(q0, q1, c, m);
        const double total = c + around(r);
        if (best_total > total + 1e-6) {
          best = r;
          best_total = total;
        }
      }
    }
    if (best && local_change_pays(current_total, best_total)) {
      v0[k].pitch = best->lower;
      v1[k].pitch = best->upper;
    }
  }

  // Comes last because the earlier stages may leave a crossed pair as it was. Swapping sooner
  // would change the pitches from which the repairs measure movement.
  for (std::size_t k = 0; k < n; ++k) {
    const double a = v0[k].pitch;
    const double b = v1[k].pitch;
    v0[k].pitch = math_min(a, b);
    v1[k].pitch = math_max(a, b);
  }
}

// Separate from the repair threshold: a whole new sequence must gain 18, a single repaired
// position 8.
bool adopts_sequence(double improvement) { return improvement >= 18; }

bool local_change_pays(double present, double best) { return present - best >= 8; }

}  // namespace harmony_core::engine::output_adapter_close_harmony_2v_above_cleanup
