/*
 * Walks the upper of two counter-voices above the melody and re-chooses pitches that lie badly
 * against the melody or lower voice, or that repeat too much. Cheap tests on intervals, runs and
 * counts first decide whether a note is reconsidered; only then are its chord looked up,
 * candidates gathered and each one priced by the cost function. A winner is written in place if
 * change_pays accepts it. The pitch counts and the record of earlier answers must follow every
 * step of the walk, because the tests and costs of later notes read them. The lower voice is only
 * read.
 */
#include "families/counterpoint/output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <vector>

#include "adapter/chord_metadata.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/latest_begun.hpp"

namespace harmony_core::engine::output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }
// Ignores direction, unlike pc: a difference of -1 gives 1 here and 11 there. Octaves drop out, so
// 13 gives 1 as well.
double cls(double d) { return jsmath::js_rem12(std::fabs(d)); }
double sign(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }
bool has(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }

struct Chord {
  double root = 0, third = 0, fifth = 0;
  std::vector<double> pcs;
};

// Gives nothing when the symbol has no readable root or quality. With tonic 0, interval 11 and
// quality diminished the classes are 11, 2 and 5; a quality not named here gets a major third and
// a perfect fifth.
std::optional<Chord> chord_of(const output_adapter_chord_metadata::MetaChordState& s, double tonic) {
  const auto interval = chord_metadata::chord_root_interval(s.chord);
  const auto quality = chord_metadata::chord_quality(s.chord);
  if (!interval || !quality) return std::nullopt;
  const double r = pc(*interval + tonic);
  const double third = pc(r + ((*quality == "minor" || *quality == "diminished") ? 3 : 4));
  const double fifth = pc(r + (*quality == "diminished" ? 6 : (*quality == "augmented" ? 8 : 7)));
  return Chord{r, third, fifth, {r, third, fifth}};
}

// The chord of the latest-starting state with a known symbol at or before t
// (on equal starts the later state). The states are indexed once: with
// every start known and in order a lookup searches them, else it reads them
// all.
class ChordLookup {
 public:
  // The lookup keeps a view of the states, so they must outlive it. A missing position is handed
  // to the index as NaN.
  ChordLookup(std::span<const output_adapter_chord_metadata::MetaChordState> states, double tonic)
      : states_(states),
        tonic_(tonic),
        index_(states, [](const output_adapter_chord_metadata::MetaChordState& s) {
          return s.position.value_or(std::numeric_limits<double>::quiet_NaN());
        }) {}

  std::optional<Chord> at(double t) const {
    if (index_.ordered() && !std::isnan(t)) {
      return index_.find(t, [&](const output_adapter_chord_metadata::MetaChordState& s) { return chord_of(s, tonic_); });
    }
    std::optional<Chord> out;
    double best = -kInf;
    for (const auto& s : states_) {
      if (!s.position) continue;
      const double pos = *s.position;
      if (pos > t || pos < best) continue;
      auto chord = chord_of(s, tonic_);
      // The best start moves only once the symbol is understood, so an unreadable state does not
      // hide an earlier readable one.
      if (!chord) continue;
      out = std::move(chord);
      best = pos;
    }
    return out;
  }

 private:
  std::span<const output_adapter_chord_metadata::MetaChordState> states_;
  double tonic_;
  latest_begun::LatestBegunIndex<output_adapter_chord_metadata::MetaChordState> index_;
};

// How many notes hold each pitch (a NaN pitch equals none).
class PitchCounts {
 public:
  // NaN has no place in the map's ordering, so it must never become a key. Removing a note passes
  // -1 and may leave an entry at zero.
  void add(double p, int by) {
    if (!std::isnan(p)) counts_[p + 0.0] += by;
  }
  double of(double p) const {
    const auto it = std::isnan(p) ? counts_.end() : counts_.find(p + 0.0);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  std::map<double, double> counts_;
};

}  // namespace

void run_output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Counterpoint2vAboveUpperAnswerVariationArgs& args) {
  // Varies the upper voice where it clashes, strays or keeps answering a melody pitch the same way.
  if (args.melodyNotes.empty() || !args.scalePitchClasses || args.scalePitchClasses->empty()) return;
  if (args.preset != "counterpoint" || args.placement != "above" || voice_count != 2 || voices.size() != 2) return;
  auto& upper = voices[1].notes;
  const auto& lower = voices[0].notes;
  // Only positions present in both voices are varied, yet upper notes past this length still count
  // in upper_pitches.
  const std::size_t n = std::min(upper.size(), lower.size());
  if (n == 0) return;
  std::vector<double> scale;
  for (double s : *args.scalePitchClasses) scale.push_back(pc(s));
  const double tonic = args.tonic.value_or(0.0);
  // The melody note is taken by index. Past the melody's end the one with the nearest start stands
  // in, and on a tie the earlier one, since the comparison is strict.
  const auto melody_at = [&](std::size_t j) {
    if (j < args.melodyNotes.size()) return args.melodyNotes[j].pitch;
    std::size_t best = 0;
    for (std::size_t k = 1; k < args.melodyNotes.size(); ++k)
      if (std::fabs(args.melodyNotes[k].start - upper[j].start) < std::fabs(args.melodyNotes[best].start - upper[j].start))
        best = k;
    return args.melodyNotes[best].pitch;
  };
  const ChordLookup chords(args.chordStates, tonic);
  std::vector<double> melody(n);
  for (std::size_t k = 0; k < n; ++k) melody[k] = melody_at(k);
  // The upper notes' pitches, and the earlier ones by melody pitch, kept up
  // to date as the walk changes them.
  PitchCounts upper_pitches;
  for (const auto& note : upper) upper_pitches.add(note.pitch, 1);
  std::map<double, PitchCounts> earlier_by_melody;
  for (std::size_t k = 0; k < n; ++k) {
    const double m = melody[k];
    const double ceiling = output_adapter_range_semantics::resolve_counterpoint_adaptive_above_max_pitch(
        {std::string("above"), 2, 1, m, args.rangeContext.harmonyMaxAbove, args.maxPitch});
    const double u = upper[k].pitch;
    const double l = lower[k].pitch;
    const auto earlier_here = std::isnan(m) ? earlier_by_melody.end() : earlier_by_melody.find(m + 0.0);
    const double earlier = earlier_here == earlier_by_melody.end() ? 0 : earlier_here->second.of(u);
    // Length of the unbroken stretch of equal pitches around k, counting k itself. The part behind
    // k already holds settled pitches, so an earlier change can shorten the run.
    double run = 1;
    for (std::size_t j = k; j-- > 0 && upper[j].pitch == u;) run += 1;
    for (std::size_t j = k + 1; j < n && upper[j].pitch == u; ++j) run += 1;
    const double total = upper_pitches.of(u);
    const double dM = u - m;
    const double dUL = u - l;
    // Faults that reopen the choice whatever the repetition: for instance 13 above the melody
    // (class 1), 14 above it (class 2), or an octave over the lower voice.
    bool rechoose = u > ceiling || dM >= 15 || (dM >= 9 && (cls(dM) == 1 || cls(dM) == 11)) ||
                    (u > m && pc(u) == pc(m)) || (dM >= 12 && (cls(dM) == 2 || cls(dM) == 10)) ||
                    (dUL >= 12 && pc(u) == pc(l)) ||
                    (dUL >= 8 && (cls(dUL) == 1 || cls(dUL) == 6 || cls(dUL) == 11));
    if (!rechoose) {
      // A first answer to this melody pitch stays if its run is at most 2 and the pitch occurs at
      // most 7 times. A second equal answer must also lie at least 10 above the melody, with a run
      // under 4. From the third on the note is always reconsidered.
      if (earlier == 0)
        rechoose = !(run <= 2 && total <= 7);
      else if (earlier == 1)
        rechoose = !(total <= 7 && dM >= 10 && run < 4);
      else
        rechoose = true;
    }
    // Records the pitch that finally stands as an answer to m. It has to run once on every path
    // through the loop body, after any change, or later notes would count wrong answers.
    const auto settle = [&] {
      if (!std::isnan(m)) earlier_by_melody[m + 0.0].add(upper[k].pitch, 1);
    };
    if (!rechoose) {
      settle();
      continue;
    }
    const auto chord = chords.at(upper[k].start + 0.01);
    const bool has_prev = k > 0;
    const bool has_next = k + 1 < n;
    const double pu = has_prev ? upper[k - 1].pitch : 0, pl = has_prev ? lower[k - 1].pitch : 0;
    const double pm = has_prev ? melody[k - 1] : 0;
    const double nu = has_next ? upper[k + 1].pitch : 0, nl = has_next ? lower[k + 1].pitch : 0;
    const double nm = has_next ? melody[k + 1] : 0;
    // Counts, from 0 to 2, the moves into and out of this note in which melody, lower voice and
    // upper voice at x all go the same way. A held voice breaks the match.
    const auto three_part = [&](double x) {
      int count = 0;
      if (has_prev) {
        const double s = sign(m - pm);
        if (s != 0 && sign(l - pl) == s && sign(x - pu) == s) ++count;
      }
      if (has_next) {
        const double s = sign(nm - m);
        if (s != 0 && sign(nl - l) == s && sign(nu - x) == s) ++count;
      }
      return count;
    };
    const auto pair_motion = [&](double x) {
      int count = 0;
      if (has_prev && sign(x - pu) != 0 && sign(x - pu) == sign(l - pl)) ++count;
      if (has_next && sign(nu - x) != 0 && sign(nu - x) == sign(nl - l)) ++count;
      return count;
    };
    // Both counts at the present pitch serve as the baseline: cost prices only the difference from
    // them, so the present pitch itself pays nothing for motion.
    const int A0 = three_part(u);
    const int S0 = pair_motion(u);
    const bool l_third = chord && pc(l) == chord->third;
    const bool l_root = chord && pc(l) == chord->root;
    const bool l_fifth = chord && pc(l) == chord->fifth;
    // Limits come first and give infinity; the rest is a sum of penalties and rewards. The present
    // pitch goes through the same limits, so one above the ceiling costs infinity and any finite
    // candidate can replace it.
    const auto cost = [&](double x) {
      if ((has_prev && std::fabs(x - pu) > 7) || (has_next && std::fabs(x - nu) > 7) || x <= m || x <= l ||
          x < args.harmonyMinPitchUpper || x > ceiling || !has(scale, pc(x)))
        return kInf;
      const double dm = x - m, dl = x - l, cm = cls(dm), cl = cls(dl);
      double c = 0.8 * std::fabs(x - u);
      bool blocked = false;
      // Rewards filling what the lower voice lacks. With chord classes 0, 4, 7 and the lower voice
      // on 0, class 4 earns -10 - 42 = -52, class 7 earns -10 - 28 = -38, and class 0 pays -10 +
      // 34 + 48 + 18 = 90, before any charge for a blocked class.
      if (chord) {
        c += has(chord->pcs, pc(x)) ? -10 : 14;
        blocked = chordal_melody_blockers::is_chordal_melody_blocked_pitch_class({m, pc(x), chord->pcs, chord->third});
        if (blocked) {
          c += 520;
          if (pc(x) == chord->root || pc(x) == chord->fifth) c += 160;
        }
        // Chord roles.
        if (pc(x) == chord->third && !l_third) {
          c -= 42;
        } else if (!l_third) {
          if (pc(x) == chord->root) c += 34;
          if (pc(x) == pc(l)) c += 48;
        }
        if (pc(x) == chord->fifth && !l_fifth) {
          c -= (l_root || l_third) ? 28 : 12;
        } else if (!l_fifth && l_third && pc(x) == chord->root) {
          c += 26;
        }
        if (l_fifth && !l_third && pc(x) == chord->root) c += 18;
        if (l_root && !l_fifth && pc(x) == chord->root) c += 18;
      }
      // Pulls towards 9 above the melody and 7 above the lower voice; 12 and 7 would cost 12.
      c += 4 * std::fabs(dm - 9) + 3 * std::fabs(dl - 7);
      if (dm < 4) c += 220;
      if (dl < 3) c += 280;
      // The first matching band applies: 6 above the melody costs 360, 13 costs 520 or 960 if
      // blocked, and 14 costs 180. A distance of 2 costs 120 on top of the 220 for lying under 4.
      if (dm <= 8 && (cm == 1 || cm == 6 || cm == 11)) {
        c += 360;
      } else if (dm >= 9 && (cm == 1 || cm == 11)) {
        c += blocked ? 960 : 520;
      } else if (dm <= 6 && (cm == 1 || cm == 2 || cm == 10 || cm == 11)) {
        c += 120;
      } else if (dm >= 12 && (cm == 2 || cm == 10)) {
        c += 180;
      }
      if (pc(x) == pc(m)) {
        if (dm >= 12)
          c += 1200;
        else if (dm >= 5)
          c += 800;
      }
      // Starts at 104 for a distance of 15 and grows by 24 per semitone.
      if (dm >= 15) c += 80 + 24 * (dm - 14);
      if (dl <= 8 && (cl == 1 || cl == 6 || cl == 11)) {
        c += 320;
      } else {
        if (dl <= 6 && (cl == 2 || cl == 10 || cl == 11)) c += 120;
        if (dl >= 8 && (cl == 1 || cl == 6 || cl == 11)) c += 220;
      }
      if (dl >= 12 && pc(x) == pc(l)) c += 200 + 12 * (dl - 11);
      // Holding the previous pitch costs 36, or 140 when the lower voice moves by 2 or more
      // meanwhile.
      if (has_prev && x == pu) c += 36 + (std::fabs(l - pl) >= 2 ? 104 : 0);
      if (has_next && x == nu) c += 28 + (std::fabs(nl - l) >= 2 ? 92 : 0);
      if (x == u && earlier > 0) {
        // One 156 for each earlier answer: at once where the sums stay exact.
        if (c == std::trunc(c) && std::fabs(c) < 0x1p52 && earlier < 0x1p20)
          c += 156 * earlier;
        else
          for (double e = 0; e < earlier; ++e) c += 156;
      }
      if (x == u && run >= 3) c += 180 + 36 * (run - 3);
      // Leaves out the note being weighed, so only other notes on x count: five of them cost 38,
      // seven cost 114.
      const double uses = upper_pitches.of(x) - (x == u ? 1 : 0);
      if (uses >= 5) c += 38 * (uses - 4);
      const int A = three_part(x);
      const int S = pair_motion(x);
      // Added parallel motion costs far more than removed motion earns: 420 against 36 per move
      // for three voices, 180 against 18 for two.
      if (A > A0) c += 420.0 * (A - A0);
      if (A < A0) c -= 36.0 * (A0 - A);
      if (S > S0) c += 180.0 * (S - S0);
      if (S < S0) c -= 18.0 * (S0 - S);
      return c;
    };
    std::vector<double> cands{u};
    const auto add = [&](double x) {
      if (!has(cands, x)) cands.push_back(x);
    };
    for (double o : {-12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 12.0}) add(u + o);
    for (double o : {7.0, 8.0, 9.0, 10.0, 12.0, 15.0, 16.0}) add(m + o);
    if (chord)
      for (double a : {u, m + 7, m + 12}) {
        // Places each chord class in five octaves around the anchor: for a = 76 the base octave is
        // 6, and class 4 gives 52, 64, 76, 88 and 100.
        const double b = std::floor(a / 12.0);
        for (double kk : chord->pcs)
          for (double o = -2; o <= 2; o += 1) add(kk + 12.0 * (b + o));
      }
    const double own = cost(u);
    double best = own;
    std::optional<double> pick;
    for (double x : cands) {
      if (x == u) continue;
      const double c = cost(x);
      // The small margin keeps the earlier candidate on a tie or a mere rounding difference, so
      // the order in which candidates were added matters.
      if (best > c + 1e-6) {
        best = c;
        pick = x;
      }
    }
    if (pick && change_pays(own, best)) {
      // Both counts must change together with the pitch, as later notes read them for their totals
      // and uses.
      upper_pitches.add(u, -1);
      upper_pitches.add(*pick, 1);
      upper[k].pitch = *pick;
    }
    settle();
  }
}

// A cost of 30 against 6 moves the note, 30 against 7 does not. An infinite present cost yields to
// any finite best; the finite test rejects the case where both are infinite.
bool change_pays(double current, double best) { return std::isfinite(best) && current - best >= 24; }

}  // namespace harmony_core::engine::output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup
