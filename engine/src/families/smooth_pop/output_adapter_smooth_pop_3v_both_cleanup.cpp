/*
 * Re-chooses, in place, the pitches of one voice above the melody and two below it at the notes
 * where the stored stack breaks the rules tested here. A BothContext answers what each stage asks
 * about a note: melody pitch, chord facts, floor, ceiling and scale. both_stack_cost rates one
 * stack at one note and stack_motion_cost the move between two neighbouring stacks; for both,
 * lower is better. The stages run in a fixed order over the same voices, so each one reads pitches
 * already written by earlier stages and by its own earlier notes. Only pitches change, never
 * starts or the number of notes.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_3v_both_cleanup.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "adapter/output_adapter_range_semantics.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_both_cleanup {
namespace {

using jsmath::js_max;
using jsmath::js_min;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

// Takes an interval already reduced modulo 12 and compares exactly, so a fractional interval such
// as 1.5 is never harsh.
bool harsh(double c) { return c == 1 || c == 6 || c == 11; }
// Classes 1 and 11 are also harsh, so one interval can be charged by both tests.
bool close_class(double c) { return c == 1 || c == 2 || c == 10 || c == 11; }

// The surcharge for one voice's leap, tested from the widest band down so that the first match
// wins. A leap of 8 adds 0, 9 adds 130 + 30 = 160, 12 adds 420 + 60 = 480 and 24 adds 1200 + 80 =
// 1280.
double leap_step(double x) {
  if (x >= 24) return 1200 + 80 * (x - 23);
  if (x >= 19) return 760 + 70 * (x - 18);
  if (x >= 12) return 420 + 60 * (x - 11);
  if (x >= 9) return 130 + 30 * (x - 8);
  return 0;
}

// Starts are compared exactly: 6 leaves remainder 2 and counts, while 5 or 2.01 does not.
bool strong_beat(double start) {
  const double r = std::fmod(start, 4.0);
  return r == 0 || r == 2;
}

}  // namespace

// Equal numbers give equal text, which the signatures rely on. A whole number prints without a
// decimal point, so 7 gives "7" and 7.5 gives "7.5".
std::string fmt_num(double x) {
  if (std::isfinite(x) && std::trunc(x) == x) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(x));
    if (res.ec == std::errc() && std::fabs(x) < 9e18) return std::string(buf, res.ptr);
  }
  // Non-finite values are named here, so the conversion below sees finite numbers only.
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x);
  // The shortest form of a double is far shorter than 64 characters, so a failure here means a
  // broken assumption rather than bad input.
  if (res.ec != std::errc()) tsr::panic("a number fits its text buffer");
  return std::string(buf, res.ptr);
}

// The shape of the two upper voices against the melody, with the bass left out. For stack 67, 55,
// 48 under melody 60 it is 60 - 67 and 60 - 55, so "-7/5".
std::string interval_signature(const Stack& s, double m) { return fmt_num(m - s[0]) + "/" + fmt_num(m - s[1]); }

BothContext::BothContext(const SmoothPop3vBothCleanupArgs& a)
    : args(a), chords_(std::make_shared<const Chords>(a.chordStates)) {
  // An absent or empty list leaves the scale absent, and in_scale then accepts each pitch.
  // Repeated classes may stay in the set because it is only asked for membership.
  if (a.scalePitchClasses && !a.scalePitchClasses->empty()) {
    std::vector<double> set;
    for (const double x : *a.scalePitchClasses) set.push_back(pitch_class(x));
    scale = std::move(set);
  }
}

// The melody must hold at least one note, which both_cleanup_applies checks before a context is
// made. The index decides first; the time matters only when the harmony has more notes than the
// melody.
double BothContext::melody_pitch_at(std::size_t i, double t) const {
  const auto& mel = args.melodyNotes;
  if (i < mel.size()) return mel[i].pitch;
  if (mel.size() == 1) return mel.front().pitch;
  std::size_t best = 0;
  // The strict comparison keeps the earlier melody note when two starts are equally near.
  for (std::size_t k = 1; k < mel.size(); ++k)
    if (std::fabs(mel[k].start - t) < std::fabs(mel[best].start - t)) best = k;
  return mel[best].pitch;
}

ChordFacts BothContext::chord_facts_at(std::size_t i, double t) const {
  // An absent tonic is passed on as pitch class 0.
  const auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(chords_->lookup, i, t,
                                                                                       args.tonic.value_or(0));
  return {info.rootPc, info.thirdPc, info.fifthPc, info.pcs};
}

// The top voice has one fixed floor. The lower voices get fixed floors under a low melody, so that
// there is still room beneath it: melody 47 gives 35 for the middle and 28 for the bass. Above 52
// the configured floors apply.
double BothContext::voice_floor(std::size_t voice, double m) const {
  if (voice == 0) return args.harmonyMinPitchUpper;
  const bool bass = voice == 2;
  if (m <= 45) return bass ? 24 : 33;
  if (m <= 48) return bass ? 28 : 35;
  if (m <= 52) return bass ? 29 : 36;
  return bass ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
}

// NaN stands for no ceiling given, and callers must handle it. The late stages test for it and
// skip the limit, while a plain p <= ceiling is false for NaN and rejects the pitch.
double BothContext::voice_max(std::size_t k, bool below) const {
  return args.voiceCeilingCallback ? args.voiceCeilingCallback(k, below) : std::numeric_limits<double>::quiet_NaN();
}

bool BothContext::in_scale(double p) const { return !scale || contains(*scale, pitch_class(p)); }

// The cost of s at melody pitch m, with ref as the stack it would replace. Faults add and good
// placements subtract, so the result can be negative and only differences between stacks mean
// something.
double BothContext::both_stack_cost(const Stack& s, const Stack& ref, double m, std::span<const double> chord,
                                    std::optional<double> root, double t) const {
  double cost = 0;
  const double pcs[3] = {pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])};
  // Each chord class that none of the three voices holds costs 180. The melody is not counted as a
  // holder here, unlike in covered_chord_tone_count.
  for (const double c : chord)
    if (c != pcs[0] && c != pcs[1] && c != pcs[2]) cost += 180;
  // Moving the top voice away from its reference costs more per semitone than moving the bass. A
  // foreign tone is also cheaper in the bass than in the other two voices.
  static constexpr double kMotion[3] = {1.15, 1.0, 0.85};
  static constexpr double kNonChord[3] = {220, 220, 120};
  for (std::size_t j = 0; j < 3; ++j) {
    const double x = s[j];
    const double d = std::fabs(x - m);
    const double c = jsmath::js_rem12(d);
    const double pc = pcs[j];
    cost += kMotion[j] * std::fabs(x - ref[j]);
    if (!in_scale(x)) cost += 1200;
    if (!contains(chord, pc)) cost += kNonChord[j];
    // The top voice must lie strictly above the melody and the other two strictly below it, so a
    // unison with the melody counts as the wrong side.
    if (j == 0 ? x <= m : x >= m) cost += 2000;
    if (x < voice_floor(j, m)) cost += 1100;
    if (j == 0) {
      // The charges for the top voice stack up: one semitone above the melody costs 1200 for
      // nearness, 420 for the close class and 1200 for harshness, 2820 in all.
      if (d < 3) cost += 1200;
      if (d <= 5 && close_class(c)) cost += 420;
      if (d > 14) cost += 9 * (d - 14);
      // A harsh class costs more when it is spread wider than 8 semitones, so shifting the voice
      // by an octave does not make the clash cheaper.
      if (harsh(c)) cost += d <= 8 ? 1200 : 1700;
      if (d >= 3 && d <= 10) cost -= 20;
    } else if (j == 1) {
      if (d < 4) cost += 800;
      if (d <= 6 && close_class(c)) cost += 240;
      if (d > 12) cost += 24 * (d - 12);
      if (harsh(c)) cost += d <= 8 ? 900 : 1320;
      if (d >= 5 && d <= 12) cost -= 16;
    } else {
      if (d < 8) cost += 180;
      if (d > 17) cost += 8 * (d - 17);
      // The bass is judged by register. Bass 42 under melody 60 is 18 away, class 6 and at most
      // 43, so it costs 980; the same interval from a bass above 43 costs 260.
      if (harsh(c)) cost += d <= 8 ? 220 : x <= 43 ? 980 : 260;
      if (x < 29) cost += 12 * (29 - x);
      if (x <= 50) {
        if (d <= 6) cost += 100;
        else if (x <= 43 && close_class(c)) cost += 100;
      }
      if (root) {
        // The difference of two classes can be negative and is folded again: class 2 over root 7
        // gives -5, which becomes 7, the fifth. Root and fifth are rewarded, thirds are neutral
        // and other degrees cost 36.
        const double r = pitch_class(pc - *root);
        if (r == 0) cost -= 45;
        else if (r == 7) cost -= 18;
        else if (r != 3 && r != 4) cost += 36;
      }
      if (strong_beat(t) && contains(chord, pc)) cost -= 10;
    }
  }
  static constexpr std::size_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  // Distances here are absolute, so these charges apply whichever voice of the pair is higher. The
  // order of the lower two is checked separately below.
  for (const auto& p : kPairs) {
    const double e = std::fabs(s[p[0]] - s[p[1]]);
    const double ce = jsmath::js_rem12(e);
    if (e == 0) cost += 1200;
    if (e <= 8 && harsh(ce)) cost += 520;
    if (e <= 6 && close_class(ce)) cost += 220;
  }
  // The gap keeps its sign, so crossed lower voices also meet the small-gap tests. Both voices on
  // pitch 50 cost 1200 for the unison, then 1800, 520, 420 and 180, together 4120.
  const double g = s[1] - s[2];
  // Both lower voices must be at or below 58 before the stricter spacing rules for a low register
  // apply.
  const bool low = std::max(s[1], s[2]) <= 58;
  if (s[1] <= s[2]) cost += 1800;
  if (g <= 2) cost += 520;
  if (low) {
    if (g <= 3) cost += 420;
    if (g <= 4 && close_class(jsmath::js_rem12(std::fabs(g)))) cost += 220;
    // A gap of 5 to 9 semitones is the rewarded spacing for two low voices.
    if (g >= 5 && g <= 9) cost -= 64;
  }
  const double h = s[0] - s[1];
  const double ch = jsmath::js_rem12(std::fabs(h));
  if (h <= 6 && harsh(ch)) cost += 260;
  // These charges come on top of those in the pair loop. A top voice one semitone over the middle
  // costs 520 + 220 there, then 260 + 900 here, 1900 in all.
  if (ch == 1 || ch == 11) cost += h <= 8 ? 900 : 1500;
  if (ch == 6) cost += h <= 8 ? 320 : 520;
  if (low && g <= 12 && pcs[1] == pcs[2]) cost += 180;
  return cost;
}

// The cost of moving from stack a to stack b. If all three voices move up 2 semitones the weights
// give 2.8 + 2.3 + 2 = 7.1, and the bonus for small motion brings the result to -10.9.
double stack_motion_cost(const Stack& a, const Stack& b) {
  const double u = std::fabs(b[0] - a[0]);
  const double mid = std::fabs(b[1] - a[1]);
  const double bass = std::fabs(b[2] - a[2]);
  double cost = 1.4 * u + 1.15 * mid + 1.0 * bass + leap_step(u) + leap_step(mid) + leap_step(bass);
  // Octave leaps in several voices at once cost more than the sum of the single leaps. When all
  // three leap, this block adds 180 + 160 + 220 + 220 = 780 beyond their leap steps.
  if (u >= 12) {
    cost += 180;
    if (bass >= 12) cost += 160;
    if (mid >= 12) cost += 220;
    if (mid >= 12 && bass >= 12) cost += 220;
  } else if (mid >= 12 && bass >= 12) {
    cost += 220;
  }
  // The change of the gap between two voices is charged apart from their motion: voices moving in
  // parallel pay nothing here, voices moving apart by 7 or more do.
  const double lower_change = std::fabs((b[1] - b[2]) - (a[1] - a[2]));
  if (lower_change >= 10) cost += 160;
  else if (lower_change >= 7) cost += 80;
  const double upper_change = std::fabs((b[0] - b[1]) - (a[0] - a[1]));
  if (upper_change >= 10) cost += 140;
  else if (upper_change >= 7) cost += 70;
  if (u <= 4 && mid <= 4 && bass <= 4) cost -= 18;
  return cost;
}

// Charges a bass that stays put while the melody steps 1 to 3 semitones and something else
// changes; p and mp belong to the earlier note, c and mc to the later one. A moved middle voice
// with a new root costs 800 + 240 = 1040.
double held_bass_motion_penalty(const Stack& p, const Stack& c, double mp, double mc, std::optional<double> rp,
                                std::optional<double> rc) {
  if (c[2] != p[2]) return 0;
  const double step = std::fabs(mc - mp);
  if (step < 1 || step > 3) return 0;
  const bool upper_moved = c[0] != p[0];
  const bool middle_moved = c[1] != p[1];
  // An unknown root on either side counts as no chord change.
  const bool chord_changed = rp && rc && *rp != *rc;
  if (!upper_moved && !middle_moved && !chord_changed) return 0;
  return (middle_moved ? 800 : 480) + (upper_moved ? 160 : 0) + (chord_changed ? 240 : 0);
}

// A yes or no test that the later stages use to refuse a candidate outright, however cheap its
// cost is.
bool stack_is_harsh(const Stack& s, double m) {
  for (const double p : s) {
    const double d = std::fabs(p - m);
    const double c = jsmath::js_rem12(d);
    if (p == s[0] && d <= 5 && close_class(c)) return true;
    if (p <= 43 && close_class(c)) return true;
    // A harsh class passes only in a voice that is above 52, more than 8 semitones from the melody
    // and not the bass. Middle 55 under melody 66, with distance 11, is therefore accepted.
    if (harsh(c) && (p <= 52 || d <= 8 || p == s[2])) return true;
  }
  const double e01 = std::fabs(s[0] - s[1]);
  const double e12 = std::fabs(s[1] - s[2]);
  if (e01 <= 8 && harsh(jsmath::js_rem12(e01))) return true;
  if (e12 <= 8 && harsh(jsmath::js_rem12(e12))) return true;
  // Two low voices at most 3 semitones apart are harsh whatever their class, for example 55 over
  // 52.
  return e12 <= 3 && std::min(s[1], s[2]) <= 54 && std::max(s[1], s[2]) <= 62;
}

// Counts the chord entries sounded by the stack or the melody. Stack 67, 55, 48 with melody 64
// over classes 0, 4 and 7 covers all three, because the melody supplies the 4.
std::size_t covered_chord_tone_count(const Stack& s, std::span<const double> chord, double m) {
  std::vector<double> u;
  for (const double p : s) pitch_arithmetic::add_unique(u, pitch_class(p));
  if (contains(chord, pitch_class(m))) pitch_arithmetic::add_unique(u, pitch_class(m));
  std::size_t count = 0;
  for (const double c : chord)
    if (contains(u, c)) ++count;
  return count;
}

// Replacement pitches for voice k, best first and at most 16, gathered around the current pitch x
// and around usual distances from the melody m. The list is never empty.
std::vector<double> BothContext::voice_candidates(std::size_t k, double x, double m, std::span<const double> chord,
                                                  std::optional<double> root) const {
  const double floor = voice_floor(k, m);
  const double c = voice_max(k, k != 0);
  double ceiling = c;
  if (k == 0) {
    ceiling = output_adapter_range_semantics::resolve_smooth_pop_adaptive_above_max_pitch(
        {std::string("both"), 3, 0, args.aboveVoiceCount.value_or(1), output_adapter_range_policy::VoiceDir::Above, m,
         c, args.cap});
  } else if (m >= 84) {
    // A high melody raises the ceiling of the lower voices so that they can follow it. At melody
    // 86 the middle may reach at least 79 and the bass at least 74.
    ceiling = js_max(c, k == 1 ? js_min(93, m - 7) : js_min(88, m - 12));
  }
  std::vector<double> raw = {x};
  // Steps of 6 and 11 semitones are left out; such a pitch can still enter as a chord tone from
  // the octave lists below.
  for (const double o : {-12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12})
    pitch_arithmetic::add_unique(raw, x + o);
  const auto octaves = [&](double q, double anchor) {
    // Adds the class in five octaves around the anchor: class 7 near 62 gives 43, 55, 67, 79 and
    // 91. add_unique keeps overlapping anchors from filling the list with repeats.
    const double f = std::floor(anchor / 12);
    const double pc = pitch_class(q);
    for (int step = -2; step <= 2; ++step) pitch_arithmetic::add_unique(raw, (f + step) * 12 + pc);
  };
  std::vector<double> anchors;
  if (k == 0) anchors = {x, m + 3, m + 5, m + 7, m + 9, m + 12};
  else if (k == 1) anchors = {x, m - 4, m - 5, m - 7, m - 9, m - 12};
  else anchors = {x, m - 7, m - 10, m - 12, m - 15, m - 19, m - 24};
  for (const double a : anchors)
    for (const double q : chord) octaves(q, a);
  // The bass is offered the root even when the chord's class list does not hold it.
  if (k == 2 && root)
    for (const double a : {x, m - 12, m - 15, m - 19, m - 24}) octaves(*root, a);

  std::vector<std::pair<double, double>> kept;
  for (const double p : raw) {
    // The test is written as a negated range so that a NaN ceiling rejects each pitch, which
    // leaves x alone in the result.
    if (!(floor <= p && p <= ceiling)) continue;
    if (k == 0 ? !(p > m) : !(p < m)) continue;
    if (!in_scale(p)) continue;
    const double d = std::fabs(p - m);
    const double pc = pitch_class(p);
    // The key is a quick ranking, not the full stack cost. For a middle voice at 55 under melody
    // 60 over classes 0, 4 and 7, pitch 53 gets 2 + 40 = 42 and pitch 52 gets 3, so the chord tone
    // comes first.
    double key = std::fabs(p - x);
    if (!contains(chord, pc)) key += k == 2 ? 24 : 40;
    if (k == 2 && root && pc != *root) key += 12;
    if (k == 0) {
      if (d < 3) key += 180;
      if (d > 14) key += 24;
    } else if (k == 1) {
      if (d < 4) key += 120;
      if (d > 12) key += 30;
    } else {
      if (d < 8) key += 60;
      if (d > 28) key += 10;
      if (p < 29) key += 18;
    }
    kept.emplace_back(key, p);
  }
  // The sort must be stable: equal keys keep the order of gathering, which decides both who makes
  // the cut at 16 and which of two equal stacks is tried first.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> out;
  for (std::size_t i = 0; i < kept.size() && i < 16; ++i) out.push_back(kept[i].second);
  // The current pitch is the fallback even if it breaks the floor, ceiling or scale, so callers
  // that loop over the lists still have a pitch to try.
  if (out.empty()) out.push_back(x);
  return out;
}

namespace {

// What the search of one note compares its stacks with.
struct SearchNote {
  const BothContext* ctx;
  Stack current;
  double m;
  // A view into the chord facts held by per_note_search, which must stay alive during the search.
  std::span<const double> chord;
  std::optional<double> root;
  double start;
  bool held;  // the held-bass penalty applies
  // This and the two fields below carry real values only when held is true.
  Stack previous;
  double previousMelody;
  std::optional<double> previousRoot;
};

// Fills the stack voice by voice from the top, one recursion level per voice, and rates each full
// stack. With at most 16 pitches per voice it rates no more than 4096 stacks.
void search_stage1(std::size_t depth, Stack& stack, const std::array<std::vector<double>, 3>& lists,
                   const SearchNote& n, Stack& best, double& best_cost) {
  if (depth == 3) {
    if (!(stack[0] > n.m && stack[1] < n.m && stack[2] < n.m && stack[2] < stack[1])) return;
    double cost = n.ctx->both_stack_cost(stack, n.current, n.m, n.chord, n.root, n.start);
    if (n.held) cost += held_bass_motion_penalty(n.previous, stack, n.previousMelody, n.m, n.previousRoot, n.root);
    // A stack must be cheaper by more than 1e-6, so rounding noise cannot replace the best and the
    // first of equal stacks stays.
    if (best_cost > cost + 1e-6) {
      best = stack;
      best_cost = cost;
    }
    return;
  }
  for (const double c : lists[depth]) {
    if (depth == 0 && !(c > n.m)) continue;
    if (depth == 1 && !(c < n.m)) continue;
    // The bass is compared with the middle pitch chosen one level up, so crossed stacks are
    // dropped before they are rated.
    if (depth == 2 && !(c < n.m && c < stack[1])) continue;
    stack[depth] = c;
    search_stage1(depth + 1, stack, lists, n, best, best_cost);
  }
}

// Indexes are not checked; callers keep i below the length of the shortest voice.
Stack stack_at(const Voices& v, std::size_t i) { return {v[0].notes[i].pitch, v[1].notes[i].pitch, v[2].notes[i].pitch}; }

void write(Voices& v, std::size_t i, const Stack& s) {
  for (std::size_t k = 0; k < 3; ++k) v[k].notes[i].pitch = s[k];
}

// Stage 1: whether one bass pitch holds most of the split notes under several shapes.
bool held_bass_census(const Voices& voices, const BothContext& ctx, std::size_t n) {
  // Only notes with the top above the melody and the lower two in order beneath it are recorded,
  // each with its upper shape and its bass pitch.
  std::vector<std::pair<std::string, double>> records;
  for (std::size_t i = 0; i < n; ++i) {
    const Stack s = stack_at(voices, i);
    const double m = ctx.melody_pitch_at(i, voices[0].notes[i].start);
    if (s[0] > m && s[1] < m && s[2] < m && s[2] < s[1]) records.emplace_back(interval_signature(s, m), s[2]);
  }
  if (records.empty()) return false;
  std::vector<std::pair<double, std::size_t>> bass_counts;
  for (const auto& r : records) {
    auto it = std::find_if(bass_counts.begin(), bass_counts.end(), [&](const auto& b) { return b.first == r.second; });
    if (it == bass_counts.end()) bass_counts.emplace_back(r.second, 1);
    else ++it->second;
  }
  // With equal counts the bass that was heard first becomes the dominant one.
  std::stable_sort(bass_counts.begin(), bass_counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  const double dominant = bass_counts.front().first;
  const std::size_t count = bass_counts.front().second;
  std::vector<std::string> signatures;
  for (const auto& r : records)
    if (r.second == dominant && std::find(signatures.begin(), signatures.end(), r.first) == signatures.end())
      signatures.push_back(r.first);
  // Of 36 recorded notes, 30 on one bass give 0.83 and pass; of 38 they give 0.79 and fail. Three
  // different shapes over that bass are also required, so a passage that merely repeats one stack
  // does not count.
  return n >= 40 && records.size() >= 32 && count >= 30 &&
         static_cast<double>(count) / static_cast<double>(records.size()) >= 0.8 && signatures.size() >= 3;
}

// Stage 2: a faulty stack is replaced by the cheapest searched stack when that gains enough.
void per_note_search(Voices& voices, const BothContext& ctx, std::size_t n, bool held_bass_mode) {
  for (std::size_t i = 0; i < n; ++i) {
    const double t = voices[0].notes[i].start;
    const double m = ctx.melody_pitch_at(i, t);
    const ChordFacts chord = ctx.chord_facts_at(i, t);
    // Without chord classes there is nothing to rate against, so the note keeps its pitches.
    if (chord.pcs.empty()) continue;
    const Stack s = stack_at(voices, i);
    const bool has_previous = i >= 1;
    Stack previous{};
    double previous_melody = 0;
    std::optional<double> previous_root;
    if (has_previous) {
      // The stack before is read back from the voices and so includes any replacement this loop
      // has just written.
      previous = stack_at(voices, i - 1);
      const double tp = voices[0].notes[i - 1].start;
      previous_melody = ctx.melody_pitch_at(i - 1, tp);
      previous_root = ctx.chord_facts_at(i - 1, tp).root;
    }
    const double penalty =
        has_previous ? held_bass_motion_penalty(previous, s, previous_melody, m, previous_root, chord.root) : 0;
    // Three equal bass pitches in a row are needed, together with a penalty for moving over them.
    const bool held_motion = held_bass_mode && i >= 2 && s[2] == previous[2] && s[2] == voices[2].notes[i - 2].pitch &&
                             penalty > 0;
    std::size_t missing = 0;
    const double pcs[3] = {pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])};
    for (const double c : chord.pcs)
      if (c != pcs[0] && c != pcs[1] && c != pcs[2]) ++missing;
    const double d0 = std::fabs(s[0] - m);
    const double d1 = std::fabs(s[1] - m);
    const double d2 = std::fabs(s[2] - m);
    const double c0 = jsmath::js_rem12(d0);
    const double c1 = jsmath::js_rem12(d1);
    const double c2 = jsmath::js_rem12(d2);
    const double c01 = jsmath::js_rem12(std::fabs(s[0] - s[1]));
    const double g = s[1] - s[2];
    const bool upper_not_above = m >= s[0];
    // The expensive search runs only if one of these tests finds a fault; a note that passes them
    // all is left as it is.
    bool search = upper_not_above || harsh(c0) || (d0 <= 5 && (c0 == 2 || c0 == 10)) || d1 > 12 || d2 > 17 ||
                  harsh(c1) || harsh(c2) || (s[2] <= 43 && (c2 == 2 || c2 == 10)) || harsh(c01) ||
                  (d1 <= 6 && (c1 == 2 || c1 == 10));
    // Low lower voices get extra tests. The gap g is negative for crossed voices, so g <= 3
    // catches those too.
    if (std::max(s[1], s[2]) <= 58)
      search = search || g <= 3 || (g <= 4 && close_class(jsmath::js_rem12(g))) || (m <= 48 && s[1] <= 41 && s[2] <= 40) ||
               (g <= 12 && pcs[1] == pcs[2]);
    if (ctx.scale) search = search || !ctx.in_scale(s[0]) || !ctx.in_scale(s[1]) || !ctx.in_scale(s[2]);
    search = search || missing > 0 || held_motion;
    if (!search) continue;

    std::array<std::vector<double>, 3> lists;
    for (std::size_t k = 0; k < 3; ++k) lists[k] = ctx.voice_candidates(k, s[k], m, chord.pcs, chord.root);
    const bool penalised = held_bass_mode && has_previous;
    // The stored stack is its own reference, so its cost holds no motion part while each rival
    // pays for moving away from it.
    const double own = ctx.both_stack_cost(s, s, m, chord.pcs, chord.root, t);
    Stack best = s;
    double best_cost = own + (penalised ? penalty : 0);
    const SearchNote note{&ctx, s, m, chord.pcs, chord.root, t, penalised, previous, previous_melody, previous_root};
    Stack building{};
    search_stage1(0, building, lists, note, best, best_cost);
    const double e12 = std::fabs(s[1] - s[2]);
    const bool rough = harsh(c0) || harsh(c1) || harsh(c2) || (s[2] <= 43 && (c2 == 2 || c2 == 10)) || harsh(c01) ||
                       (e12 <= 8 && harsh(jsmath::js_rem12(e12)));
    // A serious fault needs a gain of only 8, any other 25. Going from 400 to 385 gains 15 and is
    // therefore written for a harsh stack but not for one that is merely wide.
    const double threshold = upper_not_above || rough ? 8 : 25;
    // The gain is counted from the plain cost without the held-bass penalty, so a stack whose only
    // merit is shedding that penalty is not written.
    if (best != s && own - best_cost >= threshold) write(voices, i, best);
  }
}

}  // namespace

// The pitch of class q nearest to x from floor up to, but not including, upper, and in the scale;
// absent when none fits. For class 0 near 55 with floor 35 and upper 60, the choices are 36 and
// 48, and 48 wins.
std::optional<double> BothContext::nearest_pitch_of_class(double q, double x, double upper, double floor) const {
  const double o = std::floor(x / 12);
  const double pc = pitch_class(q);
  std::optional<double> best;
  for (int step = -2; step <= 2; ++step) {
    const double p = (o + step) * 12 + pc;
    if (!(floor <= p && p < upper) || !in_scale(p)) continue;
    if (!best || std::fabs(p - x) < std::fabs(*best - x)) best = p;  // ascending: the lower wins a tie
  }
  return best;
}

// Pitches for voice k that may shorten its leap, where x is its pitch now and y its pitch at the
// note before. At most 10 are returned, best first, or x alone if none passes.
std::vector<double> BothContext::leap_repair_candidates(std::size_t k, double x, double m, double y) const {
  const double floor = voice_floor(k, m);
  double ceiling = voice_max(k, k != 0);
  if (k != 0) {
    if (m >= 84) ceiling = js_max(ceiling, k == 1 ? js_min(93, m - 7) : js_min(88, m - 12));
    // The cap of one semitone under the melody comes after the raise for high melodies, so the
    // raise cannot lift a lower voice to the melody.
    ceiling = js_min(ceiling, m - 1);
  }
  std::vector<double> raw = {x};
  for (const double o : {-24, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 24}) {
    pitch_arithmetic::add_unique(raw, x + o);
    pitch_arithmetic::add_unique(raw, y + o);
  }
  pitch_arithmetic::add_unique(raw, y);
  // Distances from the melody for each voice: positive for the top voice, negative for the two
  // below.
  static constexpr double kAnchors[3][5] = {{3, 5, 7, 9, 12}, {-4, -5, -7, -9, -12}, {-8, -10, -12, -15, -19}};
  for (const double a : kAnchors[k]) pitch_arithmetic::add_unique(raw, m + a);
  std::vector<std::pair<double, double>> kept;
  for (const double p : raw) {
    if (!(floor <= p && p <= ceiling) || (k == 0 ? !(p > m) : !(p < m)) || !in_scale(p)) continue;
    const double d = std::fabs(p - m);
    const double c = jsmath::js_rem12(d);
    // Nearness to the earlier pitch weighs a little more than nearness to the present one. With x
    // at 60 and y at 48, pitch 48 gets 12, 54 gets 13.2 and 60 gets 14.4.
    double key = 1.2 * std::fabs(p - y) + std::fabs(p - x);
    if (d <= 8 && harsh(c)) key += k == 0 ? 420 : 760;
    if (d <= 6 && close_class(c)) key += k == 2 ? 70 : 140;
    kept.emplace_back(key, p);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> out;
  for (std::size_t i = 0; i < kept.size() && i < 10; ++i) out.push_back(kept[i].second);
  if (out.empty()) out.push_back(x);
  return out;
}

// Charges a bass leap of an octave or more under a melody that only steps. From 67, 55, 48 at
// melody 60 to 67, 55, 36 at melody 62 it is 456 for the leap, then 180 + 90 for the still upper
// voices and 120 for the wider distance, 846 in all.
double bass_leap_penalty(const Stack& p, const Stack& c, double mp, double mc) {
  const double step = std::fabs(mc - mp);
  if (!(step >= 1 && step <= 3)) return 0;
  const double leap = std::fabs(c[2] - p[2]);
  if (leap < 12) return 0;
  const double sp = mp - p[2];
  const double sc = mc - c[2];
  if (sp == 0 && sc == 0) return 0;
  // A bass that is within an octave of the melody at both notes is not charged.
  if (std::max(sp, sc) < 12) return 0;
  double penalty = 420 + 36 * (leap - 11);
  if (std::fabs(c[1] - p[1]) <= 4) penalty += 180;
  if (std::fabs(c[0] - p[0]) <= 5) penalty += 90;
  if (std::fabs(sc - sp) >= 6) penalty += 120;
  return penalty;
}

namespace {

// The facts of note i that the transition stages read.
struct Around {
  double t = 0;
  double m = 0;
  ChordFacts chord;
  Stack current{};
  // Absent at the first note, as next is at the last one.
  std::optional<Stack> previous;
  std::optional<Stack> next;
};

// Takes a copy of the pitches as they stand now, so writes made after this call do not show in it.
Around around(const Voices& voices, const BothContext& ctx, std::size_t i, std::size_t n) {
  Around a;
  a.t = voices[0].notes[i].start;
  a.m = ctx.melody_pitch_at(i, a.t);
  a.chord = ctx.chord_facts_at(i, a.t);
  a.current = stack_at(voices, i);
  if (i >= 1) a.previous = stack_at(voices, i - 1);
  if (i + 1 < n) a.next = stack_at(voices, i + 1);
  return a;
}

// The move into s weighs more than the move out of it, and a missing neighbour adds nothing.
double motion_around(const Around& a, const Stack& s) {
  double cost = a.previous ? 0.55 * stack_motion_cost(*a.previous, s) : 0;
  if (a.next) cost += 0.35 * stack_motion_cost(s, *a.next);
  return cost;
}

std::optional<std::size_t> previous_strong(const Voices& voices, std::size_t i) {
  // The decrement in the condition visits i - 1 down to 0 without the unsigned index wrapping.
  for (std::size_t p = i; p-- > 0;)
    if (strong_beat(voices[0].notes[p].start)) return p;
  return std::nullopt;
}

// True only if both root and fifth are known, so callers may dereference them afterwards without a
// test.
bool on_root_over_fifth(const ChordFacts& chord, double m, double middle) {
  return !chord.pcs.empty() && chord.root && chord.fifth && pitch_class(m) == *chord.root &&
         pitch_class(middle) == *chord.fifth;
}

// Stage 3: a middle voice held over two strong beats while the melody steps moves.
void release_strong_beat_middles(Voices& voices, const BothContext& ctx, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    // Only a strong beat is compared, and with the strong beat before it, not with the adjacent
    // note.
    if (!strong_beat(voices[0].notes[i].start)) continue;
    const std::optional<std::size_t> p = previous_strong(voices, i);
    if (!p) continue;
    const Around a = around(voices, ctx, i, n);
    const Stack& s = a.current;
    const double held = voices[1].notes[*p].pitch;
    if (held != s[1]) continue;
    const double mp = ctx.melody_pitch_at(*p, voices[0].notes[*p].start);
    const double step = std::fabs(a.m - mp);
    if (!(step >= 1 && step <= 2) || a.chord.pcs.empty()) continue;
    const auto& pcs = a.chord.pcs;
    // Candidates must sound at least as many chord tones as the stored stack, so freeing the
    // middle voice never thins the chord.
    const std::size_t coverage = covered_chord_tone_count(s, pcs, a.m);
    // The stored stack carries the same 1200 as a candidate that keeps the held pitch. A middle
    // voice that moves gets -120 instead, an advantage of 1320.
    const double current_total = ctx.both_stack_cost(s, s, a.m, pcs, a.chord.root, a.t) + 1200 + motion_around(a, s);
    const std::vector<double> l1 = ctx.voice_candidates(1, s[1], a.m, pcs, a.chord.root);
    const std::vector<double> l2 = ctx.voice_candidates(2, s[2], a.m, pcs, a.chord.root);
    Stack best = s;
    double best_total = current_total;
    for (const double c1 : l1) {
      if (!(c1 < a.m && std::fabs(c1 - s[1]) <= 7)) continue;
      const double hold = c1 == held ? 1200 : -120;
      for (const double c2 : l2) {
        if (!(c2 < a.m && c2 < c1 && std::fabs(c2 - s[2]) <= 7)) continue;
        const Stack c = {s[0], c1, c2};
        if (covered_chord_tone_count(c, pcs, a.m) < coverage || stack_is_harsh(c, a.m)) continue;
        double total = ctx.both_stack_cost(c, s, a.m, pcs, a.chord.root, a.t) + hold + motion_around(a, c);
        // Strongly favours the middle on the root and the bass on the fifth under a root melody,
        // the same layout that the next stage looks for.
        if (a.chord.root && a.chord.fifth && pitch_class(a.m) == *a.chord.root && pitch_class(c1) == *a.chord.root &&
            pitch_class(c2) == *a.chord.fifth)
          total -= 1800;
        if (best_total > total + 1e-6) {
          best = c;
          best_total = total;
        }
      }
    }
    if (best != s && current_total >= best_total + 10) {
      voices[1].notes[i].pitch = best[1];
      voices[2].notes[i].pitch = best[2];
    }
  }
}

// Stage 4: a middle voice held on the fifth under a root melody takes the root, the bass the fifth.
void revoice_held_middles(Voices& voices, const BothContext& ctx, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    if (!strong_beat(voices[0].notes[i].start)) continue;
    const std::optional<std::size_t> p = previous_strong(voices, i);
    if (!p || *p >= voices[1].notes.size() || *p >= voices[2].notes.size()) continue;
    const Around a = around(voices, ctx, i, n);
    const Stack& s = a.current;
    if (voices[1].notes[*p].pitch != s[1] || !on_root_over_fifth(a.chord, a.m, s[1])) continue;
    // The root is sought strictly under the melody, and the fifth for the bass then strictly under
    // that root. With root 0, melody 72 and voices on 67 and 60, the middle goes to 60 and the
    // bass to 55 if floors and scale allow.
    const auto x1 = ctx.nearest_pitch_of_class(*a.chord.root, s[1], a.m, ctx.voice_floor(1, a.m));
    if (!x1) continue;
    const auto x2 = ctx.nearest_pitch_of_class(*a.chord.fifth, s[2], *x1, ctx.voice_floor(2, a.m));
    if (!x2 || *x2 >= *x1) continue;
    const Stack c = {s[0], *x1, *x2};
    const auto& pcs = a.chord.pcs;
    if (covered_chord_tone_count(c, pcs, a.m) < covered_chord_tone_count(s, pcs, a.m) || stack_is_harsh(c, a.m))
      continue;
    const double current_total = ctx.both_stack_cost(s, s, a.m, pcs, a.chord.root, a.t) + 1200 + motion_around(a, s);
    const double candidate_total = ctx.both_stack_cost(c, s, a.m, pcs, a.chord.root, a.t) - 420 + motion_around(a, c);
    // The fixed amounts lean heavily towards the change: it is accepted as long as its cost with
    // motion is at most 1200 + 420 + 30 = 1650 above that of the stored stack.
    if (candidate_total <= current_total + 30) {
      voices[1].notes[i].pitch = *x1;
      voices[2].notes[i].pitch = *x2;
    }
  }
}

double largest_leap(const Stack& p, const Stack& c) {
  return js_max(js_max(std::fabs(c[0] - p[0]), std::fabs(c[1] - p[1])), std::fabs(c[2] - p[2]));
}

// Stage 5: where a voice leaps an octave or more, a stack that shrinks the largest leap.
void repair_leaps(Voices& voices, const BothContext& ctx, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    const Around a = around(voices, ctx, i, n);
    const Stack& s = a.current;
    // The loop starts at note 1, so the previous stack is present.
    const Stack& prev = *a.previous;
    const double mp = ctx.melody_pitch_at(i - 1, voices[0].notes[i - 1].start);
    const double current_leap = largest_leap(prev, s);
    if (!(current_leap >= 12)) continue;
    // An empty chord does not skip the note here: a leap is repaired even where no chord is known.
    const auto& pcs = a.chord.pcs;
    std::array<std::vector<double>, 3> lists;
    for (std::size_t k = 0; k < 3; ++k) lists[k] = ctx.leap_repair_candidates(k, s[k], a.m, prev[k]);
    const double base = 0.3 * ctx.both_stack_cost(s, s, a.m, pcs, a.chord.root, a.t) + 3 * stack_motion_cost(prev, s);
    Stack best = s;
    double best_leap = current_leap;
    double best_score = base;
    for (const double c0 : lists[0])
      for (const double c1 : lists[1]) {
        if (!(c1 < c0)) continue;
        for (const double c2 : lists[2]) {
          if (!(c2 < c1)) continue;
          const Stack c = {c0, c1, c2};
          if (stack_is_harsh(c, a.m)) continue;
          const double leap = largest_leap(prev, c);
          const double score = 0.3 * ctx.both_stack_cost(c, s, a.m, pcs, a.chord.root, a.t) +
                               3 * stack_motion_cost(prev, c) + bass_leap_penalty(prev, c, mp, a.m);
          // The size of the largest leap decides first and the score only separates equal leaps,
          // so a shorter leap wins even with a worse score.
          if (leap < best_leap || (leap == best_leap && best_score > score + 1e-6)) {
            best = c;
            best_leap = leap;
            best_score = score;
          }
        }
      }
    // The stored stack's bass penalty joins only for this final comparison. Going from a leap of
    // 14 to 10 is enough by itself; going from 14 to 12 also needs a score gain of at least 2.
    const double full = base + bass_leap_penalty(prev, s, mp, a.m);
    if (best != s && current_leap > best_leap && (current_leap - best_leap >= 4 || full - best_score >= 2))
      write(voices, i, best);
  }
}

// Stage 6: on a root melody with the middle voice on the fifth, middle to the root and bass to the fifth.
void revoice_root_melodies(Voices& voices, const BothContext& ctx, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const double t = voices[0].notes[i].start;
    const double m = ctx.melody_pitch_at(i, t);
    const ChordFacts chord = ctx.chord_facts_at(i, t);
    const Stack s = stack_at(voices, i);
    // This test comes first because the lines after it dereference the root and the fifth.
    if (!on_root_over_fifth(chord, m, s[1])) continue;
    // Away from a strong beat the change is made only when the bass holds the root, so middle and
    // bass trade their tones.
    if (!strong_beat(t) && pitch_class(s[2]) != *chord.root) continue;
    const auto x1 = ctx.nearest_pitch_of_class(*chord.root, s[1], m, ctx.voice_floor(1, m));
    if (!x1) continue;
    const auto x2 = ctx.nearest_pitch_of_class(*chord.fifth, s[2], *x1, ctx.voice_floor(2, m));
    if (!x2 || *x1 <= *x2) continue;
    const Stack c = {s[0], *x1, *x2};
    // No costs are compared here: keeping the chord coverage and not being harsh are enough.
    if (covered_chord_tone_count(c, chord.pcs, m) < covered_chord_tone_count(s, chord.pcs, m) || stack_is_harsh(c, m))
      continue;
    voices[1].notes[i].pitch = *x1;
    voices[2].notes[i].pitch = *x2;
  }
}

// Stage 7: inner voices moving over a bass held for three notes move the bass instead.
void repair_held_basses(Voices& voices, const BothContext& ctx, std::size_t n, bool held_bass_mode) {
  // The mode was settled before any pitch changed, so it describes the incoming voices even if
  // stage 2 has since moved some basses.
  if (!held_bass_mode) return;
  for (std::size_t i = 2; i < n; ++i) {
    const Around a = around(voices, ctx, i, n);
    const Stack& s = a.current;
    const Stack& prev = *a.previous;
    const double tp = voices[0].notes[i - 1].start;
    const double mp = ctx.melody_pitch_at(i - 1, tp);
    const double step = std::fabs(a.m - mp);
    if (!(step >= 1 && step <= 3) || a.chord.pcs.empty()) continue;
    const std::optional<double> previous_root = ctx.chord_facts_at(i - 1, tp).root;
    const double h = held_bass_motion_penalty(prev, s, mp, a.m, previous_root, a.chord.root);
    // Moving the bass at note i breaks the run of three, so the note after it is not treated again
    // for the same held pitch.
    if (!(s[2] == prev[2] && s[2] == voices[2].notes[i - 2].pitch && h > 0)) continue;
    const auto& pcs = a.chord.pcs;
    const std::size_t coverage = covered_chord_tone_count(s, pcs, a.m);
    const std::vector<double> l1 = ctx.voice_candidates(1, s[1], a.m, pcs, a.chord.root);
    const std::vector<double> l2 = ctx.voice_candidates(2, s[2], a.m, pcs, a.chord.root);
    const double current_total = h + ctx.both_stack_cost(s, s, a.m, pcs, a.chord.root, a.t) + motion_around(a, s);
    Stack best = s;
    double best_total = current_total;
    for (const double c1 : l1) {
      if (!(c1 < a.m && std::fabs(c1 - s[1]) <= 9)) continue;
      for (const double c2 : l2) {
        if (!(c2 != prev[2] && c2 < a.m && c2 < c1 && std::fabs(c2 - s[2]) <= 12)) continue;
        const Stack c = {s[0], c1, c2};
        if (covered_chord_tone_count(c, pcs, a.m) < coverage || stack_is_harsh(c, a.m)) continue;
        // No held-bass penalty needs to be added, because a candidate's bass always differs from
        // the one before and the penalty would be 0.
        const double total = ctx.both_stack_cost(c, s, a.m, pcs, a.chord.root, a.t) - 180 + motion_around(a, c);
        if (best_total > total + 1e-6) {
          best = c;
          best_total = total;
        }
      }
    }
    // A gain of at least 60 is required, more than in the strong-beat stage, before a long-held
    // bass is given up.
    if (best != s && current_total >= best_total + 60) {
      voices[1].notes[i].pitch = best[1];
      voices[2].notes[i].pitch = best[2];
    }
  }
}

// Stage 8: on long melodies, a lower voice takes a chord tone that nobody sounds.
void fill_missing_chord_tones(Voices& voices, const BothContext& ctx, std::size_t n) {
  if (ctx.args.melodyNotes.size() < 60) return;
  for (std::size_t i = 0; i < n; ++i) {
    const Around a = around(voices, ctx, i, n);
    if (a.m > 72 || a.chord.pcs.empty()) continue;
    const Stack& s = a.current;
    const auto& pcs = a.chord.pcs;
    const std::size_t coverage = covered_chord_tone_count(s, pcs, a.m);
    // Three sounding chord tones are enough for a larger chord, and a chord of two classes needs
    // only both of them.
    if (coverage >= std::min<std::size_t>(3, pcs.size())) continue;
    std::vector<double> missing;
    for (const double q : pcs)
      if (q != pitch_class(s[0]) && q != pitch_class(s[1]) && q != pitch_class(s[2]) && q != pitch_class(a.m))
        missing.push_back(q);
    if (missing.empty()) continue;
    Stack best = s;
    // The score starts at infinity because the stored stack does not compete: any allowed pitch
    // that adds a chord tone is taken, and the score only picks among those.
    double best_score = std::numeric_limits<double>::infinity();
    for (const std::size_t k : {std::size_t{1}, std::size_t{2}}) {
      const double x = s[k];
      std::vector<double> candidates;
      for (const double q : missing) {
        const double o = std::floor(x / 12);
        for (int step = -2; step <= 2; ++step) pitch_arithmetic::add_unique(candidates, (o + step) * 12 + pitch_class(q));
      }
      for (const double y : candidates) {
        Stack c = s;
        c[k] = y;
        if (y >= a.m || !(c[2] < c[1]) || y < ctx.voice_floor(k, a.m)) continue;
        const double ceiling = js_min(output_adapter_range_semantics::resolve_smooth_pop_adaptive_below_max_pitch(
                                          k == 1 ? 1 : 3, a.m, ctx.voice_max(k, true)),
                                      a.m - 1);
        // With a NaN ceiling only the order, floor, scale and coverage tests limit the pitch.
        if (!std::isnan(ceiling) && y > ceiling) continue;
        // Coverage must grow, so putting a missing tone in place of one that no other voice sounds
        // is refused.
        if (!ctx.in_scale(y) || covered_chord_tone_count(c, pcs, a.m) <= coverage) continue;
        double score = 0.08 * ctx.both_stack_cost(c, s, a.m, pcs, a.chord.root, a.t) + std::fabs(y - x);
        if (a.previous) score += 0.2 * stack_motion_cost(*a.previous, c);
        if (a.next) score += 0.2 * stack_motion_cost(c, *a.next);
        if (best_score > score + 1e-6) {
          best = c;
          best_score = score;
        }
      }
    }
    if (best != s) write(voices, i, best);
  }
}

// The lowest pitch tolerated for a lower voice before it is rescued. The table can only lower the
// configured floor: at melody 50 a middle floor of 48 becomes 40, while one of 36 stays 36.
double rescue_floor(const BothContext& ctx, std::size_t k, double m) {
  const double base = k == 1 ? ctx.args.harmonyMinPitchUpper : ctx.args.harmonyMinPitchBass;
  double table = 0;
  if (m <= 45) table = k == 1 ? 33 : 24;
  else if (m <= 48) table = k == 1 ? 36 : 28;
  else if (m <= 54) table = k == 1 ? 40 : 33;
  else if (m <= 60) table = k == 1 ? 42 : 33;
  else return base;
  return js_min(base, table);
}

// Stage 9: a lower voice under its register floor, or a low bass a semitone class off the melody, moves to a chord tone.
void rescue_register_floors(Voices& voices, const BothContext& ctx, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const double t = voices[1].notes[i].start;
    const double m = ctx.melody_pitch_at(i, t);
    if (m > 72) continue;
    const ChordFacts chord = ctx.chord_facts_at(i, t);
    if (chord.pcs.empty()) continue;
    for (const std::size_t k : {std::size_t{1}, std::size_t{2}}) {
      // The stack is read again for each voice, so the bass is checked against a middle voice that
      // may just have moved.
      const Stack s = stack_at(voices, i);
      const double floor = rescue_floor(ctx, k, m);
      const double x = s[k];
      const double c = jsmath::js_rem12(std::fabs(x - m));
      if (!(x < floor || (k == 2 && x <= 43 && (c == 1 || c == 11)))) continue;
      double best = x;
      double best_score = std::numeric_limits<double>::infinity();
      for (const double q : chord.pcs) {
        const double o = std::floor(x / 12);
        for (int step = -2; step <= 2; ++step) {
          const double y = (o + step) * 12 + pitch_class(q);
          if (y < floor || y >= m) continue;
          // A new middle must stay above the bass and a new bass below the middle, so a rescue
          // cannot cross the two.
          if (k == 1 ? s[2] >= y : y >= s[1]) continue;
          const double ceiling = ctx.voice_max(k, true);
          if (!std::isnan(ceiling) && y > std::min(ceiling, m - 1)) continue;
          if (k == 2) {
            const double dy = std::fabs(y - m);
            const double cy = jsmath::js_rem12(dy);
            // The new bass may not bring back the semitone clash that triggered the rescue, nor
            // sit close to the melody at a whole tone.
            if (cy == 1 || cy == 11 || (dy <= 6 && (cy == 2 || cy == 10))) continue;
          }
          Stack cand = s;
          cand[k] = y;
          // The candidate is its own reference, so travel is counted only by the last term. 200
          // points of stack cost weigh as much as 10 semitones of travel.
          const double score = 0.05 * ctx.both_stack_cost(cand, cand, m, chord.pcs, chord.root, t) + std::fabs(y - x);
          if (best_score > score + 1e-6) {
            best = y;
            best_score = score;
          }
        }
      }
      // If no chord tone passes the tests, best is still x and the voice stays where it is.
      if (best != x) voices[k].notes[i].pitch = best;
    }
  }
}

}  // namespace

// The stages index three voices and the melody without checks, so this must hold before any of
// them runs.
bool both_cleanup_applies(const Voices& voices, std::size_t voice_count, const SmoothPop3vBothCleanupArgs& args) {
  if (args.melodyNotes.empty()) return false;
  if (args.preset != "smooth-pop-chords" || args.placement != "both") return false;
  if (voice_count != 3 || voices.size() != 3 || args.chordStates.empty()) return false;
  // An absent count means one voice above. Only a count of exactly 1 passes: 2 fails, and 5 is
  // capped to 3 and fails as well.
  const double a = args.aboveVoiceCount.value_or(1);
  if (std::isnan(a)) return false;
  const double capped = std::min(3.0, a);
  return capped > 0 && capped == 1;
}

void run_output_adapter_smooth_pop_3v_both_cleanup_passes(Voices& voices, std::size_t voice_count,
                                                          const SmoothPop3vBothCleanupArgs& args) {
  // Re-chooses the stacks of one voice above and two below the melody where they are faulty.
  if (!both_cleanup_applies(voices, voice_count, args)) return;
  // Notes beyond the end of the shortest voice are left untouched.
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  if (n == 0) return;
  const BothContext ctx(args);
  // The census must come before the first stage that writes, since it judges the voices as they
  // arrived.
  const bool held_bass_mode = held_bass_census(voices, ctx, n);
  per_note_search(voices, ctx, n, held_bass_mode);
  // These stages compare a note with an earlier one, so a single note has nothing for them to do.
  if (n >= 2) {
    release_strong_beat_middles(voices, ctx, n);
    revoice_held_middles(voices, ctx, n);
    repair_leaps(voices, ctx, n);
  }
  revoice_root_melodies(voices, ctx, n);
  if (n >= 2) repair_held_basses(voices, ctx, n, held_bass_mode);
  fill_missing_chord_tones(voices, ctx, n);
  // The floor rescue comes last, so no later stage can push a rescued voice down again.
  rescue_register_floors(voices, ctx, n);
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_both_cleanup
