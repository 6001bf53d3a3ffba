/*
 * Rewrites the pitches of a lone voice under the melody in two stages. The first builds one slot
 * per note, holding the melody pitch, the chord and a list of candidate pitches, and lets a path
 * search over the slots weigh each pitch against the leaps around it. The second walks the notes
 * in order and moves those not yet a third or 15 semitones below the melody onto such a pitch
 * where range, scale and leaps permit. Slots and notes share one index throughout.
 */
#include "families/intervals/output_adapter_interval_single_below_family.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/intervals/attainable_parallel_motion.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_interval_single_below_family {

namespace cm = output_adapter_chord_metadata;
namespace apm = attainable_parallel_motion;
namespace rp = output_adapter_range_policy;
using interval_pass_support::append_unique;
using interval_pass_support::contains;
using interval_pass_support::pc;
using output_adapter_types::OutputHarmonyVoice;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kFitTargets[] = {3, 4, 5, 7, 8, 9, 12};
constexpr double kBelowFitTargets[] = {3, 4, 5, 7, 8, 9, 12, 15};

struct SingleBelowSlot {
  std::optional<double> root;
  std::optional<double> fifth;
  std::vector<double> chordPitchClasses;
  std::vector<double> candidates;
  double melodyPitch = 0;
  double start = 0;
  double currentPitch = 0;
};

// Only distances up to 8 count. For whole distances that leaves 1 and 6, because a remainder of 11
// first occurs at 11.
bool harsh8(double d) {
  const double c = jsmath::js_rem12(d);
  return d <= 8 && (c == 1 || c == 6 || c == 11);
}
bool rub6(double d) {
  const double c = jsmath::js_rem12(d);
  return d <= 6 && (c == 1 || c == 2 || c == 10 || c == 11);
}

// The cost rises in jumps: a leap of 9 costs 6.3, 10 costs 199, 11 costs 221.7 and 12 costs
// 1040.4, more than four leaps of 11.
double single_below_leap_cost(double l) {
  if (l < 10) return 0.7 * l;
  if (l < 12) return 0.7 * l + 170 + 22 * (l - 9);
  return 0.7 * l + 950 + 82 * (l - 11);
}

// Register floor and low-melody threshold by the melody pitch.
std::pair<double, double> floor_and_threshold(double m, double bass_floor) {
  // A melody of 32 has floor 30 and meets its threshold of 32, which opens the space above the
  // melody. In the next two rows the threshold lies under the row's own pitches, so there only the
  // double-leap test in the pass can open it.
  if (m <= 44) return {30, 32};
  if (m <= 52) return {32, 34};
  if (m <= 60) return {34, 36};
  return {bass_floor, bass_floor + 2};
}

// min(m - 1, ceiling) with a NaN ceiling giving m - 1.
double below_ceiling(double m, double ceiling) { return std::isnan(ceiling) ? m - 1 : std::min(m - 1, ceiling); }

struct Pass {
  const IntervalSingleBelowArgs& args;
  std::optional<std::vector<double>> scale;
  double ceiling;  // the voice's own ceiling below the melody

  bool in_scale(double p) const { return !scale || contains(*scale, pc(p)); }

  // Prices pitch x for one slot, lower being better, with h as the pitch to stay near. The root
  // bonus can make the total negative. For melody 60, h 57 and x 56, in scale but neither chord
  // tone, root nor fifth, the distance 4 is a target, so the cost is 0.9 + 24 = 24.9.
  double node_cost(const SingleBelowSlot& s, double x, double h) const {
    const double m = s.melodyPitch;
    const double o = std::fabs(x - m);
    const double c = jsmath::js_rem12(o);
    const double u = pc(x);
    const double w = interval_pass_support::dist(o, kFitTargets);
    const bool below = x < m;
    double cost = 0.9 * std::fabs(x - h);
    if (below) {
      // 15 is missing from kFitTargets, so it is admitted here as a further target, only for
      // pitches under the melody.
      cost += 16 * std::min(w, std::fabs(o - 15));
      if (o < 3) cost += 1100;
      if (harsh8(o)) cost += 1900;
      if (rub6(o)) cost += 520;
    } else {
      cost += 24 * w + 520;
      if (harsh8(o)) cost += 2200;
      if (rub6(o)) cost += 760;
      // This reaches past the limit of harsh8: a distance of 11 pays 900 here, while 1 and 6 pay
      // 2200 and 900 together.
      if (o <= 12 && (c == 1 || c == 6 || c == 11)) cost += 900;
    }
    if (scale && !contains(*scale, u)) cost += 2000;
    if (!contains(s.chordPitchClasses, u)) cost += below ? 24 : 40;
    if (below) {
      if (s.root && u == *s.root) {
        const double beat = std::fmod(s.start, 4);
        cost -= (beat == 0 || beat == 2) ? 22 : 10;
      } else if (s.fifth && u == *s.fifth) {
        cost -= 6;
      }
    }
    return cost;
  }

  // Ranks candidates before the list is cut, so it includes the leap from the previous note's
  // incoming pitch, which node_cost leaves to the path search. Candidates outside the scale are
  // already dropped by then and need no charge.
  double order_key(const SingleBelowSlot& s, double x, double h, std::optional<double> prev_h) const {
    const double m = s.melodyPitch;
    const double b = std::fabs(x - m);
    const bool below = x < m;
    double key = std::fabs(x - h);
    key += below ? 14 * interval_pass_support::dist(b, kBelowFitTargets) : 22 * interval_pass_support::dist(b, kFitTargets);
    if (prev_h) key += single_below_leap_cost(std::fabs(x - *prev_h));
    if (!contains(s.chordPitchClasses, pc(x))) key += below ? 18 : 26;
    if (!below) key += 480;
    if (harsh8(b)) key += below ? 1400 : 1200;
    if (rub6(b)) key += below ? 380 : 320;
    if (below && b < 3) key += 920;
    return key;
  }
};

}  // namespace

// Rewrites voice 0 into a line a third (or a tenth) below the melody.
void run_output_adapter_interval_single_below_finalization_passes(std::vector<OutputHarmonyVoice>& voices,
                                                                  std::size_t voice_count,
                                                                  const IntervalSingleBelowArgs& args) {
  if (args.melodyNotes.empty() || !args.placement || *args.placement != "below") return;
  if (voice_count != 1 || voices.size() != 1 || !args.preset || *args.preset != "simple-harmony-3rds") return;
  auto& notes = voices[0].notes;
  if (notes.empty()) return;
  Pass pass{args, interval_pass_support::reduced_scale(args.scalePitchClasses),
            rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 0)};
  const double top = args.rangeContext.harmonyMaxAbove;
  const std::vector<cm::MetaChordState> states(args.chordStates.begin(), args.chordStates.end());
  const cm::ChordStateLookup lookup(states);
  const double tonic = args.tonic.value_or(0);
  const auto melody_at = [&](std::size_t i) {
    return interval_pass_support::melody_pitch_at(args.melodyNotes, i, notes[i].start);
  };

  std::vector<SingleBelowSlot> slots;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const double h = notes[i].pitch;
    const double t = notes[i].start;
    SingleBelowSlot s;
    s.melodyPitch = melody_at(i);
    s.start = t;
    s.currentPitch = h;
    const auto info = cm::resolve_chord_info_at_time_or_index(lookup, 0, t, tonic);
    s.root = info.rootPc;
    s.fifth = info.fifthPc;
    s.chordPitchClasses = info.pcs;
    const double m = s.melodyPitch;
    const double d = std::fabs(h - m);
    const bool has_prev = i > 0;
    const double prev_h = has_prev ? notes[i - 1].pitch : 0;  // not yet rewritten
    const double prev_m = has_prev ? slots.back().melodyPitch : 0;
    // A note already well placed under the melody and reached without a wide leap gets itself as
    // sole candidate, which pins it during the path search. For melody 60 and pitch 55 the
    // distance 5 passes; the second stage may still move it.
    if (h < m && !harsh8(d) && !rub6(d) &&
        (!has_prev || (std::fabs(h - prev_h) < 12 && std::fabs(m - prev_m) < 10)) && pass.in_scale(h)) {
      s.candidates = {h};
      slots.push_back(std::move(s));
      continue;
    }
    const auto limits = floor_and_threshold(m, args.harmonyMinPitchBass);
    const double floor = limits.first;
    const double threshold = limits.second;
    const double ceil_b = below_ceiling(m, pass.ceiling);
    const double upper = std::isnan(args.harmonyMinPitchUpper) ? m + 1 : std::max(m + 1, args.harmonyMinPitchUpper);
    pitch_arithmetic::UniqueList raw;
    raw.add(h);
    for (const double off : interval_pass_support::kStepOffsets) {
      raw.add(h + off);
      if (has_prev) raw.add(prev_h + off);
    }
    if (has_prev) raw.add(prev_h);
    for (const double k : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0, 15.0}) raw.add(m - k);
    std::vector<double> refs = {h, m};
    if (has_prev) refs.push_back(prev_h);
    for (const double r : refs) interval_pass_support::append_octave_spread(raw, r, s.chordPitchClasses, s.root, s.fifth);
    // Pitches above the melody are let in when it lies too low for a voice beneath. The other way
    // in is an octave or more leapt by melody and voice at once, with neither third below usable
    // and no well-spaced pitch below within 11 of the previous one.
    bool above_flag = m <= threshold;
    if (!above_flag && has_prev && std::fabs(m - prev_m) >= 12 && std::fabs(h - prev_h) >= 12) {
      const auto usable = [&](double x) { return floor <= x && x < m && x <= ceil_b && pass.in_scale(x); };
      bool good = false;
      for (const double c : raw.items()) {
        const double dc = std::fabs(c - m);
        if (c < m && floor <= c && c <= ceil_b && pass.in_scale(c) && dc >= 3 && !harsh8(dc) && !rub6(dc) &&
            std::fabs(c - prev_h) <= 11)
          good = true;
      }
      above_flag = !usable(m - 3) && !usable(m - 4) && !good;
    }
    if (above_flag) {
      for (const double k : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0}) raw.add(m + k);
    }
    std::vector<double> kept;
    for (const double c : raw.items()) {
      // The negated form also drops candidates when a bound or the pitch is NaN, which leaves the
      // fallback below to fill the list.
      if (!(floor <= c && c <= top)) continue;
      if (!((c < m && c <= ceil_b) || (c >= m && above_flag && c >= upper))) continue;
      if (!pass.in_scale(c)) continue;
      kept.push_back(c);
    }
    const std::optional<double> prev = has_prev ? std::optional<double>(prev_h) : std::nullopt;
    std::stable_sort(kept.begin(), kept.end(), [&](double a, double b) {
      return pass.order_key(s, a, h, prev) < pass.order_key(s, b, h, prev);
    });
    if (kept.size() > 24) kept.resize(24);
    // The fallback skips the scale test and lets the floor win: melody 32 with floor 30 gives at
    // most 28, raised to 30.
    if (kept.empty()) {
      const double inner = std::isnan(ceil_b) ? m - 4 : std::min(m - 4, ceil_b);
      kept.push_back(std::isnan(floor) ? inner : std::max(floor, inner));
    }
    // The incoming pitch stays eligible even if range or scale rejected it, so the search can
    // leave the note alone.
    s.candidates = {h};
    for (const double c : kept) append_unique(s.candidates, c);
    slots.push_back(std::move(s));
  }

  const auto res = interval_pass_support::optimize_rows(
      slots, &SingleBelowSlot::currentPitch, [&](std::size_t p, double x) { return pass.node_cost(slots[p], x, slots[p].currentPitch); },
      [](std::size_t, std::size_t, double y, double x) { return single_below_leap_cost(std::fabs(x - y)); });
  if (res.bestPath && res.improvement >= 8) {
    for (std::size_t j = 0; j < slots.size(); ++j) notes[j].pitch = (*res.bestPath)[j];
  }

  const auto motion = interval_pass_support::parallel_options(11, 54, 210, 136, 96);
  // This stage edits the notes in place, so prev_h is already settled while next_h may still
  // change at its own turn. Leap and motion towards the next note also carry smaller weights than
  // those from the previous one.
  for (std::size_t j = 0; j < slots.size(); ++j) {
    const auto& s = slots[j];
    const double h = notes[j].pitch;
    const double m = s.melodyPitch;
    const double d = std::fabs(h - m);
    if (d == 3 || d == 4 || d == 15) continue;
    const double floor = floor_and_threshold(m, args.harmonyMinPitchBass).first;
    const double ceil_b = below_ceiling(m, pass.ceiling);
    const bool has_prev = j > 0;
    const bool has_next = j + 1 < slots.size();
    const double prev_h = has_prev ? notes[j - 1].pitch : 0;
    const double prev_m = has_prev ? slots[j - 1].melodyPitch : 0;
    const double next_h = has_next ? notes[j + 1].pitch : 0;
    const double next_m = has_next ? slots[j + 1].melodyPitch : 0;
    double best = h;
    // The note's own pitch gets no cost, so a target that passes the tests replaces it even where
    // h would have scored lower.
    double best_cost = kInf;
    for (const double k : {3.0, 4.0, 15.0}) {
      const double x = m - k;
      if (x < floor || x > ceil_b || !pass.in_scale(x)) continue;
      // Leaps to both neighbours must stay within 11, except for a third under a melody of 40 or
      // lower. With melody 40 and previous pitch 50, x = 37 is allowed although it leaps 13.
      if ((m > 40 || k == 15) &&
          ((has_prev && std::fabs(x - prev_h) > 11) || (has_next && std::fabs(next_h - x) > 11)))
        continue;
      double cost = pass.node_cost(s, x, h);
      if (has_prev)
        cost += 0.45 * single_below_leap_cost(std::fabs(x - prev_h)) +
                0.7 * apm::score_attainable_parallel_motion(motion, prev_h, x, prev_m, m);
      if (has_next)
        cost += 0.3 * single_below_leap_cost(std::fabs(next_h - x)) +
                0.35 * apm::score_attainable_parallel_motion(motion, x, next_h, m, next_m);
      if (best_cost > cost + 1e-6) {
        best_cost = cost;
        best = x;
      }
    }
    if (std::isfinite(best_cost) && best != h) notes[j].pitch = best;
  }
}

// Passing voices.size() as the count keeps it in step with the list; in.voiceCount reaches only
// the range context. The views in args point into in, which outlives the call.
std::vector<OutputHarmonyVoice> interval_single_below_probe(const IntervalSingleBelowProbeInput& in) {
  std::vector<OutputHarmonyVoice> voices = in.voices;
  const auto rc = rp::from_scalars(in.placement, in.voiceCount, in.aboveVoiceCount, in.bassVoiceIdx,
                                   in.harmonyMaxBelow, in.harmonyMaxAbove, in.harmonyMinPitchBass,
                                   in.harmonyMinPitchUpper);
  IntervalSingleBelowArgs args{in.tonic, in.chordStates, rc, std::nullopt, std::nullopt, {}, std::nullopt,
                               in.harmonyMinPitchBass, in.harmonyMinPitchUpper};
  if (in.preset) args.preset = *in.preset;
  if (in.placement) args.placement = *in.placement;
  if (in.melodyNotes) args.melodyNotes = *in.melodyNotes;
  if (in.scalePitchClasses) args.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  run_output_adapter_interval_single_below_finalization_passes(voices, voices.size(), args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_interval_single_below_family
