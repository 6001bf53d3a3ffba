/*
 * Repairs a pair of voices that encloses the melody, one above and one below, in a single walk
 * from the first position to the last. A position whose pair passes acceptable, or that has no
 * chord, is skipped; otherwise pool builds a short list per side and pair_cost weighs their
 * combinations against the present pair. A change is written at once, so the next position sees
 * the corrected pitches behind it and the untouched ones ahead. The walk never goes back, which
 * makes each choice local rather than optimal over the whole line. A probe entry runs the same
 * pass on a copy of the voices.
 */
#include "families/close_harmony/output_adapter_close_harmony_2v_both_cleanup.hpp"

#include <algorithm>
#include <cmath>

#include "adapter/output_adapter_range_policy.hpp"
#include "families/close_harmony/close_harmony_line_support.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup {

namespace {

using namespace close_harmony_line_support;
namespace rp = output_adapter_range_policy;

constexpr double kOwnMoves[] = {-14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1,
                                1,   2,   3,   4,   5,   6,   7,   8,   9,   10, 12, 14};
constexpr double kNextMoves[] = {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
constexpr double kAbove[] = {3, 4, 5, 7, 8, 9};
// pair_cost measures against this short list even where the pool drew on the long one; a voice 19
// below the melody then pays 18 * 7 = 126.
constexpr double kBelowShort[] = {3, 4, 5, 7, 8, 9, 10, 12};
constexpr double kBelowLong[] = {3, 4, 5, 7, 8, 9, 10, 12, 14, 15, 17, 19};
constexpr double kBetween[] = {7, 8, 9, 10, 12, 14, 15};
constexpr std::size_t kPoolKeep = 16;

// Everything the pair cost reads at one position.
struct Position {
  double m = 0;
  double t = 0;
  double a0 = 0;
  double w0 = 0;
  NoteChord chord;
  // The three values of a neighbour are set together, so a test of prevA or nextA covers the other
  // two.
  std::optional<double> prevA, prevW, prev_melody;
  std::optional<double> nextA, nextW, next_melody;
  std::optional<std::vector<double>> scale;
  bool chord_tone(double x) const { return contains(chord.pcs, pitch_class(x)); }
};

// No pair is ruled out here: wrong sides and crossings add large sums instead, so a badly placed
// present pair can still be compared. With m = 72, a = 76 and w = 67 the distances 4, 5 and 9 are
// all in the preferred lists.
double pair_cost(const Position& p, double a, double w) {
  const double m = p.m;
  const double eA = std::fabs(a - m);
  const double eW = std::fabs(m - w);
  const double s = a - w;
  const double tA = jsmath::js_rem12(eA);
  const double tW = jsmath::js_rem12(eW);
  const double tS = jsmath::js_rem12(std::fabs(s));
  const double pa = pitch_class(a);
  const double pw = pitch_class(w);
  double c = 1.1 * std::fabs(a - p.a0) + 0.95 * std::fabs(w - p.w0);
  c += 24 * nearest_distance(eA, kAbove) + 18 * nearest_distance(eW, kBelowShort) + 12 * nearest_distance(s, kBetween);
  if (a <= m) c += 2200;
  if (w >= m) c += 2200;
  if (a <= w) c += 2600;
  if (p.scale && (!contains(*p.scale, pa) || !contains(*p.scale, pw))) c += 1800;
  if (!p.chord_tone(a)) c += 42;
  // Root and fifth in the lower voice are rewarded. A lower tone that is neither, lies outside the
  // chord and does not double the upper voice pays 18 here and 128 just after, 146 together.
  if (pw == p.chord.root) {
    c -= 54;
  } else if (pw == p.chord.fifth) {
    c -= 24;
  } else if (pw != pa) {
    c += 18;
  }
  if (!p.chord_tone(w)) c += 128;
  if (semitone_class(tA)) c += 1800;
  if (tA == 6 && eA <= 10) c += 1600;
  if (eA <= 6 && (tA == 2 || tA == 10)) c += 520;
  if (semitone_class(tW)) c += 1100;
  if (tW == 6 && eW <= 10) c += 1000;
  if (eW <= 6 && second_class(tW)) c += 280;
  // Also true when a is at or under the melody, so such a pair pays this on top of the 2200.
  if (a - m < 3) c += 1200;
  if (m - w < 3) c += 980;
  if (m < 80 && a >= 84) c += 6 * (a - 83);
  if (s <= 6) c += 880;
  if (s <= 10 && tS == 6) c += 1800;
  if (s <= 8 && semitone_class(tS)) c += 1500;
  if (s <= 6 && second_class(tS)) c += 260;
  if (pa == pw) c += s == 12 ? 90 : 220;
  // Position within a group of four time units; a start at 6 gives 2 and earns the reduction when
  // both voices are chord tones.
  const double beat = std::fmod(p.t, 4.0);
  if ((beat == 0 || beat == 2) && p.chord_tone(a) && p.chord_tone(w)) c -= 20;
  if (p.prevA) {
    const double lA = std::fabs(a - *p.prevA);
    const double lW = std::fabs(w - *p.prevW);
    const double pm = *p.prev_melody;
    c += 0.55 * lA + 0.9 * lW;
    // A leap of 12 in the upper voice costs 220 + 82 here and 110 more for the exact octave, 412
    // in all, besides the plain distance charge and those tied to the melody.
    if (lA >= 12) c += 220 + 82 * (lA - 11);
    if (lA >= 12 && m >= 85 && a > m && p.a0 <= m) c += 420 + 120 * (lA - 11);
    if (lW >= 12) c += 260 + 104 * (lW - 11);
    if (lA == 12) c += 110;
    if (lW == 12) c += 140;
    if (lA <= 7) c -= 12;
    if (lW <= 7) c -= 24;
    if (std::fabs(m - pm) <= 2) {
      if (lA > 7) c += 420 + 40 * (lA - 7);
      if (lW > 7) c += 420 + 40 * (lW - 7);
    }
    if (m == pm) {
      if (lA > 4 && p.chord_tone(*p.prevA)) c += 260;
      if (lW > 4 && p.chord_tone(*p.prevW)) c += 260;
    }
  }
  if (p.nextA) {
    const double nA = std::fabs(*p.nextA - a);
    const double nW = std::fabs(*p.nextW - w);
    const bool falling = m - *p.next_melody >= 10;
    c += 0.25 * nA + 0.45 * nW;
    if (nA >= 12) c += 180 + 84 * (nA - 11);
    if (nW >= 12) c += 210 + 96 * (nW - 11);
    // These come on top of the charges above: nA = 12 adds 56 * 3 + 180 + 88 = 436 when the melody
    // drops by 10 or more to its next note.
    if (falling) {
      c += 56 * std::max(nA - 9, 0.0) + 72 * std::max(nW - 9, 0.0);
      if (nA >= 12) c += 180 + 88 * (nA - 11);
      if (nW >= 12) c += 260 + 118 * (nW - 11);
    }
    if (nA <= 7) c -= 8;
    if (nW <= 7) c -= 18;
  }
  return c;
}

// Decides whether the present pair can stay without a search. A leap reported by the caller sends
// it to the search, as does a pitch outside the chord or the scale.
bool acceptable(const Position& p, bool leaps) {
  const double m = p.m;
  const double eA = std::fabs(p.a0 - m);
  const double eW = std::fabs(p.w0 - m);
  const double tA = jsmath::js_rem12(eA);
  const double tW = jsmath::js_rem12(eW);
  const double s0 = p.a0 - p.w0;
  const double tS = jsmath::js_rem12(std::fabs(s0));
  if (!(p.a0 > m && p.w0 < m)) return false;
  if (semitone_class(tA) || (eA <= 10 && (tA == 2 || tA == 6 || tA == 10))) return false;
  if (semitone_class(tW) || (eW <= 10 && tW == 6)) return false;
  if ((s0 <= 10 && tS == 6) || (s0 <= 8 && semitone_class(tS)) || (s0 <= 6 && second_class(tS))) return false;
  if (leaps) return false;
  if (!p.chord_tone(p.a0) || !p.chord_tone(p.w0)) return false;
  return in_scale(p.scale, p.a0) && in_scale(p.scale, p.w0);
}

}  // namespace

// Orders one side's candidates so that the cut to 16 drops the least suitable. The lower voice
// pays more for large movement: 60 after a previous 72 costs 28 * 3 + 120 = 204 for that leap.
double pool_sort_penalty(double c, const PoolContext& x) {
  const double e = std::fabs(c - x.melody);
  double s = 18 * nearest_distance(e, x.preferred) + std::fabs(c - x.present);
  if (x.previous) {
    const double vp = std::fabs(c - *x.previous);
    s += (x.below ? 28 : 18) * std::max(vp - 9, 0.0);
    if (vp == 12) s += x.below ? 120 : 90;
  }
  if (x.next) {
    const double vn = std::fabs(*x.next - c);
    s += (x.below ? 20 : 14) * std::max(vn - 9, 0.0);
    if (vn == 12) s += x.below ? 95 : 70;
  }
  if (e < 3) s += x.below ? 220 : 260;
  const double q = pitch_class(c);
  if (x.below && q != x.root && q != x.fifth) s += 22;
  if (!contains(x.chord, q)) s += 28;
  return s;
}

void run_output_adapter_close_harmony_2v_both_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                           std::size_t voice_count,
                                                           const CloseHarmony2vBothCleanupArgs& args) {
  // Re-chooses, position by position, the pair around the melody where it clashes, leaps or leaves the chord.
  if (args.melodyNotes.empty() || args.preset != "close-harmony" || args.placement != "both" || voice_count != 2 ||
      args.chordStates.empty() || voices.size() < 2) {
    return;
  }
  const auto side0 = rp::get_voice_dir(args.rangeContext, 0);
  const auto side1 = rp::get_voice_dir(args.rangeContext, 1);
  // One voice has to lie on each side; which of the two is above is free and is settled by ia
  // below.
  if (side0 == side1) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(std::min(voices[0].notes.size(), voices[1].notes.size()), 2150)) return;

  const std::size_t ia = side0 == rp::VoiceDir::Above ? 0 : 1;
  const std::size_t iw = 1 - ia;
  auto& A = voices[ia].notes;
  auto& W = voices[iw].notes;
  const double tonic = args.tonic.value_or(0);
  const auto scale = scale_classes(args.scalePitchClasses, true);
  const double max_above = args.rangeContext.harmonyMaxAbove;
  const double max_below = rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, iw);
  const std::size_t n = std::min(A.size(), W.size());
  const auto& mel = args.melodyNotes;

  const ChordStates chord_index = chord_states(args.chordStates);
  for (std::size_t i = 0; i < n; ++i) {
    Position p;
    p.a0 = A[i].pitch;
    p.w0 = W[i].pitch;
    p.t = A[i].start;
    p.m = melody_at(mel, i, p.t);
    p.scale = scale;
    auto chord = chord_at(chord_index, tonic, p.t);
    if (!chord) continue;
    p.chord = std::move(*chord);
    if (i >= 1) {
      // Earlier writes show here: this is the pitch left by the step before, while the next
      // position still has its entry pitch.
      p.prevA = A[i - 1].pitch;
      p.prevW = W[i - 1].pitch;
      p.prev_melody = melody_at(mel, i - 1, A[i - 1].start);
    }
    if (i + 1 < n) {
      p.nextA = A[i + 1].pitch;
      p.nextW = W[i + 1].pitch;
      p.next_melody = melody_at(mel, i + 1, A[i + 1].start);
    }
    const double m = p.m;
    const bool leapA = p.prevA && std::fabs(p.a0 - *p.prevA) >= 12;
    const bool leapW = p.prevW && std::fabs(p.w0 - *p.prevW) >= 12;
    const bool F = p.nextA && m - *p.next_melody >= 10 &&
                   (std::fabs(*p.nextA - p.a0) >= 12 || std::fabs(*p.nextW - p.w0) >= 12);
    if (acceptable(p, leapA || leapW || F)) continue;

    // Builds the candidate list of one side: gather, filter by range, side and scale, rank, then
    // cut to 16.
    const auto pool = [&](bool below) {
      const std::size_t v = below ? iw : ia;
      PoolContext x;
      x.below = below;
      x.melody = m;
      x.present = below ? p.w0 : p.a0;
      x.previous = below ? p.prevW : p.prevA;
      x.next = below ? p.nextW : p.nextA;
      x.chord = p.chord.pcs;
      x.root = p.chord.root;
      x.fifth = p.chord.fifth;
      const double floor =
          static_cast<double>(v) == args.bassVoiceIdx ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
      double u = 0;
      if (below) {
        u = max_below;
        const bool wide = m >= 76 || (x.previous && std::fabs(x.present - *x.previous) >= 12);
        if (wide) {
          x.preferred.assign(std::begin(kBelowLong), std::end(kBelowLong));
        } else {
          x.preferred.assign(std::begin(kBelowShort), std::end(kBelowShort));
        }
      } else {
        // High melodies raise the ceiling, since otherwise little or no room may be left above
        // them; from 85 up it is at least 92.
        if (m >= 85) {
          u = rp::math_max(max_above, 92);
        } else if (m >= 80) {
          u = rp::math_max(max_above, args.harmonyMaxAboveHeadroom);
        } else {
          u = max_above;
        }
        // With the melody at 96, a ceiling of 92 would leave nothing above it; this lifts the
        // limit to at least 101 when the present note forms a semitone-class clash.
        if (m >= 95 && x.present > m && semitone_class(jsmath::js_rem12(std::fabs(x.present - m)))) {
          u = rp::math_max(u, m + 5);
        }
        x.preferred.assign(std::begin(kAbove), std::end(kAbove));
      }
      std::vector<double> raw{x.present};
      for (const double mv : kOwnMoves) add_unique(raw, x.present + mv);
      if (x.next) {
        add_unique(raw, *x.next);
        for (const double mv : kNextMoves) add_unique(raw, *x.next + mv);
      }
      std::vector<double> anchors;
      for (const double d : x.preferred) anchors.push_back(below ? m - d : m + d);
      for (const double a : anchors) add_unique(raw, a);
      // Added after the loop above because it is in raw already; it serves as one more centre for
      // the chord tones in other octaves.
      anchors.push_back(x.present);
      for (const double a : anchors) {
        add_chord_octaves(raw, p.chord.pcs, a, -2, 2);
        if (below) {
          add_chord_octaves(raw, std::span<const double>(&p.chord.root, 1), a, -2, 2);
          add_chord_octaves(raw, std::span<const double>(&p.chord.fifth, 1), a, -2, 2);
        }
      }
      std::vector<double> kept;
      for (const double c : raw) {
        // From 85 up, a candidate must be more than a semitone above the melody.
        const bool side = below ? c < m : (m >= 85 ? c > m + 1 : c > m);
        if (floor <= c && c <= u && side && in_scale(scale, c)) kept.push_back(c);
      }
      tsr::stable_sort_by_key_nan_last(kept, [&](double c) { return pool_sort_penalty(c, x); });
      if (kept.size() > kPoolKeep) kept.resize(kPoolKeep);
      // This pitch may be on the wrong side of the melody, so the search loops test the side
      // again.
      if (kept.empty()) kept.push_back(x.present);
      return kept;
    };
    const auto poolA = pool(false);
    const auto poolW = pool(true);
    const double own = pair_cost(p, p.a0, p.w0);
    // Starting from the present cost, with a margin of 1e-6, keeps the present pair on ties and
    // rounding noise.
    double best = own;
    double bestA = p.a0;
    double bestW = p.w0;
    for (const double a : poolA) {
      if (!(a > m)) continue;
      for (const double w : poolW) {
        if (!(w < m && w < a)) continue;
        const double c = pair_cost(p, a, w);
        if (best > c + 1e-6) {
          best = c;
          bestA = a;
          bestW = w;
        }
      }
    }
    if ((bestA != p.a0 || bestW != p.w0) && pair_change_pays(own, best, leapA || leapW || F)) {
      A[i].pitch = bestA;
      W[i].pitch = bestW;
    }
  }
}

// Works on a copy of the voices, so the input keeps its own. The spans in args point into the
// locals melody and states and into input, which must all outlive the call to the pass.
std::vector<output_adapter_types::OutputHarmonyVoice> close_harmony_2v_both_probe(
    const CloseHarmony2vBothProbeInput& input) {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices = input.voices;
  const std::vector<types::Note> melody = input.melodyNotes.value_or(std::vector<types::Note>{});
  std::vector<output_adapter_pass_values::FamilyChordState> states;
  for (const auto& s : input.chordStates) {
    std::vector<double> pcs;
    for (const double v : s.voicing) pcs.push_back(pitch_class(v));
    states.push_back({s.position, s.chord, std::move(pcs)});
  }
  CloseHarmony2vBothCleanupArgs args;
  args.tonic = input.tonic;
  args.chordStates = states;
  args.rangeContext = rp::from_scalars(input.placement, input.voiceCount, input.aboveVoiceCount, input.bassVoiceIdx,
                                       input.harmonyMaxBelow, input.harmonyMaxAbove, input.harmonyMinPitchBass,
                                       input.harmonyMinPitchUpper);
  if (input.preset) args.preset = *input.preset;
  if (input.placement) args.placement = *input.placement;
  args.melodyNotes = melody;
  if (input.scalePitchClasses) args.scalePitchClasses = std::span<const double>(*input.scalePitchClasses);
  args.bassVoiceIdx = input.bassVoiceIdx;
  args.harmonyMinPitchBass = input.harmonyMinPitchBass;
  args.harmonyMinPitchUpper = input.harmonyMinPitchUpper;
  args.harmonyMaxAboveHeadroom = input.harmonyMaxAboveHeadroom;
  run_output_adapter_close_harmony_2v_both_cleanup_pass(voices, voices.size(), args);
  return voices;
}

// A saving of 12 is enough when octave_leap is set and too little otherwise.
bool pair_change_pays(double present, double best, bool octave_leap) {
  return present - best >= (octave_leap ? 10 : 18);
}

}  // namespace harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup
