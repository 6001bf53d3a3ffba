// The quartal repair of the first step: a tight, tritone-laden or hanging
// stack under a low melody is re-chosen as a whole.

#include <cmath>
#include <limits>
#include <vector>

#include "adapter/output_adapter_below_hotspot_guard.hpp"
#include "adapter/output_adapter_below_hotspot_guard_detail.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_below_hotspot_guard {

using namespace detail;

namespace {

// Limits each of the three lists, which bounds the nested search.
constexpr std::size_t kMaxCandidates = 18;
// A best stack must beat the one in place by more than this.
constexpr double kRepairMargin = 28;

// Callers test the order first, so the difference is positive. For whole pitches this catches a
// difference of 1, while 13 passes because it exceeds 8.
bool semitone_pair(double upper, double lower) {
  const double d = upper - lower;
  const double r = jsmath::js_rem12(d);
  return d <= 8 && (r == 1 || r == 11);
}

// Unfiltered pitches around p: p itself and fixed steps first, then scale and chord tones from two
// octaves below p's octave to two above. For p = 50 a tone 7 gives 31, 43, 55, 67 and 79.
std::vector<double> quartal_role_candidate_pool(const ScaleSet& scale, const std::optional<std::vector<double>>& pcs,
                                                double p) {
  std::vector<double> pool;
  for (const double step : {0.0, -12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0,
                            12.0})
    add_unique(pool, p + step);
  const double o = std::floor(p / 12.0);
  const auto octaves = [&](const std::vector<double>& values) {
    for (const double t : values)
      for (int j = -2; j <= 2; ++j) add_unique(pool, t + 12 * (o + j));
  };
  // A missing scale or chord adds nothing, but the steps from p remain, so the pool is never
  // empty.
  if (scale) octaves(*scale);
  if (pcs) octaves(*pcs);
  return pool;
}

// What the three candidate lists have in common at one moment. The references point at the
// caller's data, so the object must stay within that call.
struct Roles {
  const BelowHotspotGuardArgs& args;
  const ScaleSet& scale;
  const std::optional<std::vector<double>>& pcs;
  double m;
  double minGap;

  // Hard limits for one voice: its floor and ceiling, the gap to the melody and the scale. With m
  // = 50 and minGap = 3 the highest pitch allowed is 47. Being outside the chord is no bar here;
  // it costs extra in the sort and the score.
  bool quartal_candidate_filter(std::size_t voice, double x) const {
    const double floor = args.bassVoiceIdx && *args.bassVoiceIdx == voice ? 35 : 36;
    if (!(x >= floor && x <= ceiling_of(args, voice, "below"))) return false;
    if (!(x < m && m - x >= minGap) || !midi_pitch(x)) return false;
    return !scale || contains(*scale, pitch_class(x));
  }

  std::vector<double> quartal_role_candidates(std::size_t role, std::size_t voice, const std::vector<double>& pool,
                                              double p) const {
    std::vector<double> kept;
    for (const double x : pool)
      if (quartal_candidate_filter(voice, x)) add_unique(kept, x);
    // Sorted by distance from p, plus 3 for a tone outside the chord. The top voice is also drawn
    // to 8 below the melody: with m = 52 and p = 48, the chord tones 48 and 44 both get key 4.
    sort_by(kept, [&](double x) {
      double key = (pcs && contains(*pcs, pitch_class(x))) ? 0 : 3;
      key += std::fabs(x - p);
      if (role == 0) key += std::fabs(m - x - 8);
      return key;
    });
    if (kept.size() > kMaxCandidates) kept.resize(kMaxCandidates);
    return kept;
  }
};

}  // namespace

// Adds up penalties and takes off rewards, so lower is better and the result can be negative. With
// m = 52, minGap = 3 and chord tones 45, 40, 35, the two fourths give -22 and -30 and the low
// bottom adds 54, which makes 2.
double score_quartal_below_stack(double a, double b, double d, const QuartalStackContext& context) {
  // A stack out of order, or with a unison, scores infinity, which the repair below also uses to
  // recognise one in place.
  if (!(a > b && b > d)) return std::numeric_limits<double>::infinity();
  const double g = context.m - a;
  const double f = jsmath::js_rem12(std::fabs(g));
  const double h1 = a - b;
  const double h2 = b - d;
  const double i1 = jsmath::js_rem12(h1);
  const double i2 = jsmath::js_rem12(h2);
  double s = 0;
  if (g < context.minGap) s += 600;
  // A gap of 20 to the melody costs 60, and the cap of 220 is reached at 36.
  if (g > 14) s += std::min(220.0, (g - 14) * 10);
  if (g <= 8 && (f == 1 || f == 6 || f == 11)) s += 220;
  if (g <= 6 && (f == 1 || f == 2 || f == 10 || f == 11)) s += 120;
  // Tight spacing costs more the closer it gets: a gap of 4 adds 320 and a gap of 1 adds 500.
  if (h1 <= 4) s += 260 + 60 * (5 - h1);
  if (h2 <= 4) s += 280 + 70 * (5 - h2);
  if (h1 <= 5 && (i1 == 2 || i1 == 10)) s += 110;
  if (h2 <= 5 && (i2 == 2 || i2 == 10)) s += 140;
  if (h1 <= 5 && (i1 == 3 || i1 == 9)) s += 70;
  if (h2 <= 5 && (i2 == 3 || i2 == 9)) s += 90;
  if (h1 <= 8 && i1 == 6) s += 150;
  if (h1 <= 8 && (i1 == 1 || i1 == 11)) s += 260;
  // The same tritone costs 150 between the upper two voices and 300 between the lower two.
  if (h2 <= 8 && i2 == 6) s += 300;
  if (h2 <= 8 && (i2 == 1 || i2 == 11)) s += 260;
  // The rewards have no distance limit: a gap of 17 leaves 5 and earns the same as a plain fourth.
  if (i1 == 5 || i1 == 7) s -= 22;
  if (i2 == 5 || i2 == 7) s -= 30;
  if (context.onBeat && h1 <= 4) s += 40;
  if (context.onBeat && h2 <= 4) s += 45;
  if (context.onBeat && h2 <= 8 && i2 == 6) s += 45;
  // Three things can be absent here: the pointer, the optional chord and its tones. In each case
  // the chord penalties are skipped.
  if (context.pcs && *context.pcs && !(*context.pcs)->empty()) {
    const auto& pcs = **context.pcs;
    if (!contains(pcs, pitch_class(a))) s += 8;
    if (!contains(pcs, pitch_class(b))) s += 10;
    if (!contains(pcs, pitch_class(d))) s += 12;
  }
  if (d < 38) s += (38 - d) * 18;
  return s;
}

// Looks at the stack sounding at s and, if it shows one of three flaws, replaces all three pitches
// together or none.
void apply_final_quartal_below_step1_local_repair(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args,
                                                  const ScaleSet& scale_set, VoiceOrder order, double s, double m,
                                                  bool on_beat) {
  if (order.size() < 3) return;
  const std::size_t last = order.size() - 1;
  // These point into the voices' note lists; they stay valid because nothing below adds or removes
  // notes.
  types::Note* top = note_at(voices, n, order[0], s);
  types::Note* second = note_at(voices, n, order[1], s);
  types::Note* bottom = note_at(voices, n, order[last], s);
  if (!top || !second || !bottom) return;
  const double a = top->pitch;
  const double b = second->pitch;
  const double d = bottom->pitch;
  const auto pcs = chord_pitch_classes_at(args, s);
  const QuartalStackContext context{m, 3, on_beat, &pcs};
  const double cur = score_quartal_below_stack(a, b, d, context);
  // Acts only under a melody of 53 or lower, and leaves a stack that is out of order untouched.
  if (!(m <= 53 && std::isfinite(cur))) return;
  const bool tight = a - b <= 4 || b - d <= 4;
  const bool hanging = m - a > 14;
  const bool tritone = b - d <= 8 && jsmath::js_rem12(b - d) == 6;
  if (!(tight || hanging || tritone)) return;

  // The gap of 3 matches the one in the scoring context, so no candidate reaches the scorer with
  // its too-close penalty of 600.
  const Roles roles{args, scale_set, pcs, m, 3};
  const auto tops = roles.quartal_role_candidates(0, order[0], quartal_role_candidate_pool(scale_set, pcs, a), a);
  const auto seconds = roles.quartal_role_candidates(1, order[1], quartal_role_candidate_pool(scale_set, pcs, b), b);
  const auto bottoms =
      roles.quartal_role_candidates(last, order[last], quartal_role_candidate_pool(scale_set, pcs, d), d);

  double best = cur;
  double chosen[3] = {a, b, d};
  for (const double ct : tops) {
    for (const double cm : seconds) {
      if (!(cm < ct) || semitone_pair(ct, cm)) continue;
      for (const double cb : bottoms) {
        if (!(cb < cm) || semitone_pair(cm, cb)) continue;
        // Candidates also pay for movement, the second voice at one and a half times the rate:
        // moving each voice by 2 adds 2 + 3 + 2 = 7. The stack in place moves nothing, so its bare
        // score is the fair starting point.
        const double total = std::fabs(ct - a) + 1.5 * std::fabs(cm - b) + std::fabs(cb - d) +
                             score_quartal_below_stack(ct, cm, cb, context);
        if (best > total + 1e-6) {
          best = total;
          chosen[0] = ct;
          chosen[1] = cm;
          chosen[2] = cb;
        }
      }
    }
  }
  // With a current score of 320 the best total must be below 292, so small gains don't disturb the
  // voices.
  if (cur > best + kRepairMargin) {
    top->pitch = chosen[0];
    second->pitch = chosen[1];
    bottom->pitch = chosen[2];
  }
}

}  // namespace harmony_core::engine::output_adapter_below_hotspot_guard
