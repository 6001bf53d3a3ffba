/*
 * Re-voices three-voice stacks around a melody, voice 0 above it and voices 1 and 2 below, through
 * a fixed chain of repair phases. The phases share one PassData and edit the pitches in place, so
 * a phase starts from whatever the ones before it left. Up to the last two, they gather candidate
 * pitches, price them with weighted sums in which infinity means forbidden, and write a winner
 * that passes that phase's own test. The last two phases choose by rules and small scores instead
 * of costs. When the work budget runs out the phases return early, and what has been written so
 * far stays.
 */
#include "families/close_harmony/final_pass_close_harmony_3v_both.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "adapter/chord_metadata.hpp"
#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "families/close_harmony/close_harmony_3v_stack_scoring.hpp"
#include "families/close_harmony/final_pass_close_harmony_3v_both_detail.hpp"
#include "request/defaults.hpp"
#include "request/work_count.hpp"
#include "voicing/continuity_scoring.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::final_pass_close_harmony_3v_both {

namespace detail {
namespace {

namespace rp = output_adapter_range_policy;
namespace sc = close_harmony_3v_stack_scoring;
using output_adapter_types::OutputHarmonyVoice;

// Marks a forbidden choice. A finite cost beats it, but infinity minus infinity is NaN, which is
// why the tests that compare savings have to be written with care.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A candidate must win by more than this margin. On equal cost the earlier candidate, or the
// present pitches, stay, so rounding noise cannot flip a result and the order of the candidate
// lists decides ties.
constexpr double kTie = 0.000001;

// What one stack cost weighs against the request's work budget: about as
// long as this many candidate pairs of the voice search, with the ordering of
// the scored stacks that follows it (bench/, the close-harmony rows of
// BM_HeavyShapes).
constexpr std::uint64_t kUnitsPerStack = 64;

// Whether the request's work budget is spent: every phase stops there.
bool spent() { return !work_count::within_budget(0); }

double pc(double x) { return output_adapter_chord_metadata::pitch_class(x); }
double ic(double d) { return jsmath::js_rem12(d); }
// Semitone, tritone and major seventh, taken within the octave. The comparison is exact, so a
// fractional distance never counts.
bool harsh(double k) { return k == 1 || k == 6 || k == 11; }
// Seconds and sevenths. With distances of at most 6 just 1 and 2 can match; 10 and 11 matter to
// wider tests, such as the 9 to 12 band in lower_pair_rub_repair.
bool second(double k) { return k == 1 || k == 2 || k == 10 || k == 11; }

bool among(std::span<const double> values, double x) {
  return std::find(values.begin(), values.end(), x) != values.end();
}

// Keeps the order of first insertion, which matters because ties between equal costs go to the
// candidate met first.
void add_unique(std::vector<double>& list, double x) {
  if (!among(list, x)) list.push_back(x);
}

// Distance to the nearest target: 6 against {3, 4, 5, 7, 8} gives 1. An empty target list gives
// infinity.
double min_distance(double x, std::span<const double> targets) {
  double best = kInf;
  for (const double k : targets) best = rp::math_min(best, std::fabs(x - k));
  return best;
}

// On a strong beat: the start's remainder by 4 beats is 0 or 2.
bool strong_beat(double t) {
  // A start of 6 leaves 2 and is strong, 5 leaves 1 and is not. The comparison is exact, so a
  // start slightly off the beat counts as weak.
  const double b = std::fmod(t, 4.0);
  return b == 0 || b == 2;
}

// Five octaves of pitch class `c` around the octave of `anchor`.
void add_spread(std::vector<double>& list, double anchor, double c) {
  // The octave is that of the anchor, not the nearest one to it: anchor 64 with pitch class 7
  // gives octave 5 and the pitches 43, 55, 67, 79 and 91.
  const double o = std::floor(anchor / 12);
  const double cp = pc(c);
  for (double k = -2; k <= 2; ++k) add_unique(list, (o + k) * 12 + cp);
}

void add_chord_spread(std::vector<double>& list, double anchor, std::span<const double> pcs) {
  for (const double c : pcs) add_spread(list, anchor, c);
}

bool same(const Stack& a, const Stack& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Reads the pitch as it stands now, so during a left-to-right sweep the neighbour before may
// already be repaired while the one after is not. The first and last positions have no neighbour
// on the outer side.
std::optional<double> neighbour(const PassData& data, std::size_t voice, std::size_t i, bool after) {
  if (!after) return i > 0 ? std::optional<double>(data.pitch(voice, i - 1)) : std::nullopt;
  return i + 1 < data.positions() ? std::optional<double>(data.pitch(voice, i + 1)) : std::nullopt;
}

void sort_by_distance(std::vector<double>& list, double from, std::size_t keep) {
  sc::order_and_cut(list, keep, [from](double x) { return std::fabs(x - from); });
}

const continuity_scoring::ContinuityPenaltyConfig& leap_config() {
  // Built on the first call and shared by later ones, since leap_cost runs several times for a
  // single candidate.
  static const continuity_scoring::ContinuityPenaltyConfig config{
      {{12, 860, 56, 12, std::nullopt}, {10, 142, 22, 10, std::nullopt}}, 0.0, 80.0, 12.0};
  return config;
}

}  // namespace

// Charges a stack that leaves out the chord's third. Nothing is charged when the root is unknown,
// when the chord lists no third, when the melody lies a semitone from the third, or when a voice
// or the melody already sounds it. With root 0, third 4 and melody class 7, voices on 0, 7 and 0
// cost 1500.
double fp_missing_third_penalty(double pc0, double pc1, double pc2, std::span<const double> chord_pcs,
                                std::optional<double> root, double melody) {
  if (!root) return 0;
  const double r = pc(*root);
  std::optional<double> third;
  for (const double p : chord_pcs) {
    const double above = pc(pc(p) - r);
    // Either a minor or a major third will do. If the chord lists both, the first in its order is
    // the one required.
    if (above == 3 || above == 4) {
      third = pc(p);
      break;
    }
  }
  if (!third) return 0;
  const double t = *third;
  const double mp = pc(melody);
  // With the third at 4 and the melody at 5, adding the third would make a semitone against the
  // melody, so its absence is excused.
  if (rp::math_min(pc(t - mp), pc(mp - t)) == 1) return 0;
  if (t == pc0 || t == pc1 || t == mp || t == pc2) return 0;
  // Slightly below the 1600 stack_cost asks for a note off the scale, so the search will not leave
  // the scale merely to gain a third.
  return 1500;
}

// Also true when no third is required, for instance with an unknown root, because it tests for a
// zero penalty and not for the note itself.
bool fp_stack_has_third(const Stack& s, std::span<const double> chord_pcs, std::optional<double> root, double melody) {
  return fp_missing_third_penalty(pc(s[0]), pc(s[1]), pc(s[2]), chord_pcs, root, melody) == 0;
}

bool close_rehollow_fix_enabled() { return !defaults::switches::no_close_adapter_rehollow(); }

double leap_cost(double x) { return continuity_scoring::score_continuity_delta(leap_config(), x, 1); }

// Within 8 semitones just 1 and 6 can be harsh, so this means a semitone or a tritone. 60 and 66
// rub; 60 and 71 do not, being 11 apart.
bool rubs(double a, double b) {
  const double d = std::fabs(a - b);
  return d <= 8 && harsh(ic(d));
}

// Within 6 semitones this means a distance of 1 or 2. A semitone is both tight and a rub, so costs
// that test both add the two charges.
bool tight(double a, double b) {
  const double d = std::fabs(a - b);
  return d <= 6 && second(ic(d));
}

// ---------------------------------------------------------------------------
// Per-call data.

PassData::PassData(std::vector<OutputHarmonyVoice>& voices, const CloseHarmony3vBothFinalPassCleanupArgs& args,
                   bool third_rule)
    : voices_(voices),
      args_(args),
      third_rule_(third_rule),
      chords_(args.chordStates.begin(), args.chordStates.end()),
      lookup_(chords_) {
  // An empty scale is treated like none at all. Stored as an empty list it would make in_scale
  // refuse every pitch and leave the searches without candidates.
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    scale_.emplace();
    for (const double v : *args.scalePitchClasses) scale_->push_back(pc(v));
  }
  tonic_ = args.tonic.value_or(0);
  // The count is that of the shortest voice, so phases bounded by positions() can read all three
  // voices at an index without a further check.
  n_ = voices.empty() ? 0 : voices[0].notes.size();
  for (const auto& v : voices) n_ = std::min(n_, v.notes.size());
}

void PassData::write(std::size_t i, const Stack& s) {
  for (std::size_t k = 0; k < 3; ++k) set_pitch(k, i, s[k]);
}

// Indexes three voices outright, which holds because the entry point turns away any other number
// of voices.
bool PassData::has_stack(std::size_t i) const {
  return i < voices_[0].notes.size() && i < voices_[1].notes.size() && i < voices_[2].notes.size();
}

std::size_t PassData::longest() const {
  return std::max({voices_[0].notes.size(), voices_[1].notes.size(), voices_[2].notes.size()});
}

double PassData::melody_at(std::size_t i, double time) const {
  const auto& mel = args_.melodyNotes;
  // The melody note with the same index wins whatever its start; the time is used only once the
  // melody is shorter than the harmony.
  if (i < mel.size()) return mel[i].pitch;
  // A single melody note is held under the whole passage.
  if (mel.size() == 1) return mel[0].pitch;
  std::size_t best = 0;
  double best_gap = kInf;
  for (std::size_t k = 0; k < mel.size(); ++k) {
    const double gap = std::fabs(mel[k].start - time);
    // The strict comparison keeps the earlier note on a tie: with notes starting at 0 and 4, time
    // 2 takes the one at 0.
    if (gap < best_gap) {
      best_gap = gap;
      best = k;
    }
  }
  // Needs at least one melody note, which the entry point checks before any phase runs.
  return mel[best].pitch;
}

ChordInfoAtTimeOrIndex PassData::chord_at(double time) const {
  // The index handed over is 0 for every position, so it is the time that tells positions apart.
  return output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup_, 0, time, tonic_);
}

// Under a low melody the two lower voices get lower limits, so that there is still room beneath
// it: melody 50 gives 35 for voice 1 and 27 for voice 2. Above 57 the configured minimums apply,
// voice 1 sharing the upper one with voice 0.
double PassData::floor(std::size_t voice, double m) const {
  if (voice == 0) return args_.harmonyMinPitchUpper;
  const bool one = voice == 1;
  if (m <= 45) return one ? 33 : 24;
  if (m <= 48) return one ? 34 : 25;
  if (m <= 52) return one ? 35 : 27;
  if (m <= 57) return one ? 37 : 28;
  return one ? args_.harmonyMinPitchUpper : args_.harmonyMinPitchBass;
}

double PassData::ceiling(std::size_t voice) const {
  // Without a callback there is no upper limit. A callback that returned NaN would fail each "x <=
  // hi" test and so empty the candidate lists.
  if (!args_.voiceCeilingCallback) return kInf;
  return args_.voiceCeilingCallback(voice, voice == 0 ? "above" : "below");
}

bool PassData::in_scale(double p) const { return !scale_ || among(*scale_, pc(p)); }

// ---------------------------------------------------------------------------
// Stack cost and candidate lists.

double stack_cost(const PassData& data, const Stack& s, const Stack& r, const ChordInfoAtTimeOrIndex& chord, double m,
                  double t) {
  // Charged before the order test, so forbidden stacks also use up the budget and a large search
  // cannot run on for free.
  work_count::advance_passes(kUnitsPerStack);
  const double s0 = s[0];
  const double s1 = s[1];
  const double s2 = s[2];
  // The order is strict: voice 0 above the melody, then voice 1, then voice 2 below it. Unisons
  // with the melody or between the lower voices are forbidden, not merely dear.
  if (m >= s0 || s1 >= m || s2 >= m || s2 >= s1) return kInf;
  // Favoured distances from the melody for voice 0, voice 1 and voice 2 in turn. The lists widen
  // downwards, so the bass is drawn further away than the middle voice.
  static constexpr double kTop[] = {3, 4, 5, 7, 8};
  static constexpr double kMiddle[] = {3, 4, 5, 7, 8, 9};
  static constexpr double kLow[] = {7, 8, 9, 10, 12, 15};
  const std::span<const double> pcs = chord.pcs;
  const double pcm = pc(m);
  const double pc1 = pc(s1);
  const double pc2 = pc(s2);

  // Each semitone away from the nearest favoured distance costs 26 here: melody 60 with voice 0 at
  // 66 is 1 off both 65 and 67, hence 26.
  double cost = 26 * min_distance(s0 - m, kTop);
  // Movement away from the reference stack `r`, which the phases set to the present pitches. The
  // weights fall from top to bottom, so the bass gives way most easily.
  cost += std::fabs(s0 - r[0]) + 0.9 * std::fabs(s1 - r[1]) + 0.8 * std::fabs(s2 - r[2]);
  cost += 20 * min_distance(m - s1, kMiddle);
  cost += 12 * min_distance(m - s2, kLow);

  // Close intervals are charged more in low registers. Both flags can hold at once and their
  // charges add up: lower voices at 50 and 47 pay 920 and 620 for standing 3 apart.
  const bool low = rp::math_min(s1, s2) <= 69 && rp::math_max(s1, s2) <= 72;
  const bool low58 = rp::math_max(s1, s2) <= 58;
  static constexpr double kNotChord[] = {42, 70, 56};
  for (std::size_t k = 0; k < 3; ++k) {
    const double p = s[k];
    const double d = std::fabs(p - m);
    const double c = ic(d);
    // Candidate lists are mostly filtered by scale already, so this chiefly makes a present stack
    // with a note off the scale expensive enough to be replaced.
    if (!data.in_scale(p)) cost += 1600;
    if (!among(pcs, pc(p))) cost += kNotChord[k];
    if (k == 0) {
      if (p < data.upper_floor()) cost += 1000;
      // A semitone above the melody meets this and the next test, 1800 + 320 in all.
      if (d <= 8 && harsh(c)) cost += 1800;
      if (d <= 6 && second(c)) cost += 320;
      if (p - m >= 3 && p - m <= 8) cost -= 26;
      continue;
    }
    if (p < data.floor(k, m)) cost += 1000;
    if (k == 1) {
      // Voice 1 closer than 3 semitones to the melody pays this on top of the charges for seconds.
      if (m - p < 3) cost += 1400;
      if (d <= 8 && harsh(c)) cost += 1300;
      if (d <= 6 && second(c)) cost += 280;
      if (m - p >= 4 && m - p <= 9) cost -= 22;
    } else {
      // A bass that doubles the melody's pitch class is discouraged in any octave.
      if (pc2 == pcm) cost += 720;
      if (low58 && d <= 8 && harsh(c)) cost += 240;
      if (low58 && d <= 6 && second(c)) cost += 120;
      // The root in the bass is rewarded, almost twice as much on beats 0 and 2 of each group of
      // four.
      if (chord.rootPc && pc2 == *chord.rootPc) cost -= strong_beat(t) ? 34 : 18;
    }
  }

  // The melody lies between these two voices, so their distance is at least the sum of two gaps;
  // it can still be harsh when both gaps are small.
  const double d01 = s0 - s1;
  const double ic01 = ic(d01);
  if (d01 <= 8 && harsh(ic01)) cost += 980;
  if (d01 <= 6 && second(ic01)) cost += 240;
  if (d01 >= 4 && d01 <= 9 && !harsh(ic01)) cost -= 40;

  const double d12 = s1 - s2;
  const double ic12 = ic(d12);
  // The same clash between the lower voices costs nearly double in the low register.
  if (d12 <= 8 && harsh(ic12)) cost += low ? 1400 : 760;
  if (d12 <= 6 && second(ic12)) cost += low ? 360 : 180;
  if (d12 <= 4) {
    if (low58) cost += 920;
    if (low) cost += 620;
  }
  // Equal pitch classes within 12 semitones can only be an exact octave here, since the order test
  // has ruled out a unison.
  if (low && pc1 == pc2 && d12 <= 12) cost += 240;
  if (low && d12 >= 5 && d12 <= 9 && !harsh(ic12)) cost -= 110;

  if (data.third_rule()) cost += fp_missing_third_penalty(pc(s0), pc1, pc2, pcs, chord.rootPc, m);
  // The total can be negative because of the rewards, so it has a meaning only against another
  // cost for the same position.
  return cost;
}

namespace {

// The melody-relative pitch `d` semitones from `m` on the voice's side.
double offset(std::size_t voice, double m, double d) { return voice == 0 ? m + d : m - d; }

// Keeps the pitches within the voice's floor and ceiling, on its side of the
// melody and on the scale.
void keep_in_range(const PassData& data, std::vector<double>& list, std::size_t voice, double m) {
  // The present pitch gets no exemption and may be dropped too. Callers therefore start their
  // search from the present stack itself and do not count on finding it in the lists.
  const double lo = data.floor(voice, m);
  const double hi = data.ceiling(voice);
  std::erase_if(list, [&](double x) {
    const bool side = voice == 0 ? x > m : x < m;
    // Written as a negated conjunction so that a NaN pitch or limit drops the candidate.
    return !(lo <= x && x <= hi && side && data.in_scale(x));
  });
}

// Each anchor contributes itself and the chord tones in five octaves around it. Voice 2 also gets
// the root by itself, which matters when the chord's pitch classes leave it out.
void add_targets(std::vector<double>& list, std::span<const double> targets, std::size_t voice, double m,
                 const ChordInfoAtTimeOrIndex& chord, std::optional<double> also) {
  std::vector<double> anchors;
  for (const double d : targets) anchors.push_back(offset(voice, m, d));
  if (also) anchors.push_back(*also);
  for (const double t : anchors) {
    add_unique(list, t);
    if (!chord.pcs.empty()) add_chord_spread(list, t, chord.pcs);
    if (voice == 2 && chord.rootPc) add_spread(list, t, *chord.rootPc);
  }
}

}  // namespace

std::vector<double> local_candidates(const PassData& data, std::size_t voice, double p, double m,
                                     const ChordInfoAtTimeOrIndex& chord) {
  // Distances of 6, 11 and 13 are left out as plain moves, but such pitches can still enter as
  // chord tones through add_targets.
  static constexpr double kMoves[] = {-14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                      1,   2,   3,   4,  5,  7,  8,  9,  10, 12, 14};
  // The present pitch comes first, followed by plain moves, then targets and chord tones. The
  // filter runs before the final ordering, so that the ordering helper sees usable pitches only.
  std::vector<double> list{p};
  for (const double move : kMoves) add_unique(list, p + move);
  add_targets(list, sc::close_3v_both_close_targets(voice), voice, m, chord, p);
  keep_in_range(data, list, voice, m);
  return sc::order_close_3v_both_close_candidates(std::move(list), voice, p, m, chord.pcs, chord.rootPc);
}

std::vector<double> path_candidates(const PassData& data, std::size_t voice, double p, double m,
                                    const ChordInfoAtTimeOrIndex& chord) {
  std::vector<double> list = local_candidates(data, voice, p, m, chord);
  // The filter in local_candidates may have dropped the present pitch. It is put back because its
  // octave shifts can be usable: voice 1 at 64 over a melody of 60 is on the wrong side, while 52
  // may fit.
  add_unique(list, p);
  // A copy is needed because the loop below appends to the list, which would invalidate iterators
  // into it.
  std::vector<double> base = list;
  base.push_back(p);
  for (const double x : base)
    for (const double shift : {-24.0, -12.0, 12.0, 24.0}) add_unique(list, x + shift);
  add_targets(list, sc::close_3v_both_wide_targets(voice), voice, m, chord, std::nullopt);
  // Filtered again, as neither the restored present pitch nor the shifted ones have been tested
  // against the limits.
  keep_in_range(data, list, voice, m);
  return sc::order_close_3v_both_wide_candidates(std::move(list), voice, p, m, chord.pcs);
}

double sequence_node_cost(const PassData& data, const Stack& s, const Stack& r, const ChordInfoAtTimeOrIndex& chord,
                          double m, double t) {
  // Adds to the stack cost a charge for voices very far from the melody. With melody 60 and voice
  // 2 at 30 the distance is 30, 4 past the limit, so 48 is added. An infinite stack cost stays
  // infinite.
  double cost = stack_cost(data, s, r, chord, m, t);
  if (s[0] - m > 22) cost += 22 * (s[0] - m - 22);
  if (m - s[1] > 22) cost += 18 * (m - s[1] - 22);
  if (m - s[2] > 26) cost += 12 * (m - s[2] - 26);
  return cost;
}

// Price of moving from stack `f` to stack `h`: the motion of each voice, extra for several leaps
// at once, and the change in spacing. It is the same in both directions and can fall slightly
// below zero.
double sequence_transition_cost(const Stack& f, const Stack& h) {
  const double d0 = std::fabs(h[0] - f[0]);
  const double d1 = std::fabs(h[1] - f[1]);
  const double d2 = std::fabs(h[2] - f[2]);
  double cost = 1.1 * d0 + leap_cost(d0) + d1 + leap_cost(d1) + 0.94 * d2 + leap_cost(d2);
  const int large = (d0 >= 12) + (d1 >= 12) + (d2 >= 12);
  // One voice leaping is left to leap_cost. Two leaping voices add 480, three add 720 and the 180
  // below.
  if (large >= 2) cost += 240.0 * large;
  if (large == 3) cost += 180;
  for (const double d : {d0, d1, d2})
    if (d == 12) cost += 180;
  // Spacing is compared between neighbouring voices. When all three move up by 2 both changes are
  // 0, and the full 18 is taken off as a reward for parallel motion.
  const double g01 = std::fabs((h[0] - h[1]) - (f[0] - f[1]));
  const double g12 = std::fabs((h[1] - h[2]) - (f[1] - f[2]));
  cost += 1.2 * g01 + 1.1 * g12;
  if (g01 <= 2) cost -= 10;
  if (g12 <= 2) cost -= 8;
  return cost;
}

// ---------------------------------------------------------------------------
// Phases.

namespace {

// The position's time, melody pitch and chord, read from voice 0's note.
struct At {
  double t = 0;
  double m = 0;
  ChordInfoAtTimeOrIndex chord;
};

At at(const PassData& data, std::size_t i) {
  At a;
  a.t = data.start(0, i);
  a.m = data.melody_at(i, a.t);
  a.chord = data.chord_at(a.t);
  return a;
}

double melody_of(const PassData& data, std::size_t i) { return data.melody_at(i, data.start(0, i)); }

// Decides whether a position is searched at all, so that sound stacks do not use up the budget. A
// note outside the chord or a missing third does not trigger the search; they weigh in its costs
// once something else has.
bool needs_local_repair(const PassData& data, const Stack& p, double m) {
  const bool low = rp::math_min(p[1], p[2]) <= 69 && rp::math_max(p[1], p[2]) <= 72;
  // The order is tested as a negated whole, so a NaN pitch also asks for repair.
  return !(p[0] > m && m > p[1] && p[1] > p[2]) || rubs(p[0], m) || tight(p[0], m) || rubs(p[1], m) || tight(p[1], m) ||
         m - p[1] < 3 || pc(p[2]) == pc(m) || rubs(p[0], p[1]) || tight(p[0], p[1]) || rubs(p[1], p[2]) ||
         tight(p[1], p[2]) || (low && (p[1] - p[2] <= 4 || pc(p[1]) == pc(p[2]))) || !data.in_scale(p[0]) ||
         !data.in_scale(p[1]) || !data.in_scale(p[2]);
}

int large_leaps(const Stack& a, const Stack& b, std::size_t from = 0) {
  int count = 0;
  for (std::size_t k = from; k < 3; ++k) count += std::fabs(a[k] - b[k]) >= 12;
  return count;
}

// Visits the stacks of one pitch from each list with voice 0 above the
// melody and voice 2 under voice 1 under the melody, voice 0's list outermost.
template <class Visit>
void for_each_ordered_stack(const std::vector<double>& c0, const std::vector<double>& c1, const std::vector<double>& c2,
                            double m, const Visit& visit) {
  for (const double x : c0) {
    if (!(x > m)) continue;
    for (const double y : c1) {
      if (!(y < m)) continue;
      for (const double z : c2)
        if (z < m && z < y) visit(Stack{x, y, z});
    }
  }
}

int exact_octaves(const Stack& a, const Stack& b) {
  int count = 0;
  for (std::size_t k = 0; k < 3; ++k) count += std::fabs(a[k] - b[k]) == 12;
  return count;
}

}  // namespace

// Each saving is compared the positive way round, so a NaN saving never
// writes; an infinite present cost against a finite best is an infinite saving.
bool local_repair_pays(double current, double best) { return current - best >= 12; }

bool adopts_sequence(double improvement) { return improvement >= 16; }

// A lone leap is repaired for a saving of 18; where two or three voices leap, the change must save
// 30.
bool octave_leap_repair_pays(double saving, bool lone) { return saving >= (lone ? 18 : 30); }

// `d1` and `d2` are the leaps before the repair. The wider they are, the less must be saved: both
// at 20 or more accept even a dearer result, both at 17 or more need 14, other pairs need 18, and
// when one voice alone leaps it is enough not to lose.
bool lower_pair_leap_repair_pays(double existing, double best, double d1, double d2) {
  const double saving = existing - best;
  // Needed because the branch for two very wide leaps returns true without looking at the saving.
  if (std::isnan(saving)) return false;
  if ((d1 >= 12) != (d2 >= 12)) return saving >= 0;
  if (d1 >= 20 && d2 >= 20) return true;
  return saving >= (d1 >= 17 && d2 >= 17 ? 14 : 18);
}

bool upper_voice_change_pays(double current, double best) {
  // An infinite present cost means a forbidden pitch, such as voice 0 at or under the melody, so
  // any finite alternative is taken there.
  return std::isfinite(best) && (!std::isfinite(current) || current - best >= 8);
}

bool lower_pair_rub_repair_pays(double current, double best, bool rub) {
  // A present pair that is itself forbidden is left alone by this phase. A rub needs 16 to be
  // worth moving, a clash with the melody alone 12.
  return std::isfinite(current) && std::isfinite(best) && current - best >= (rub ? 16 : 12);
}

// The caller has already left when the present cost is not finite, so the difference here is an
// ordinary number.
bool melody_clash_repair_pays(double current, double best) { return std::isfinite(best) && current - best >= 9; }

// Looks at each position by itself, ignoring the neighbours. Leaps this introduces are left to the
// phases that follow, which is why it runs first.
void local_stack_repair(PassData& data) {
  for (std::size_t i = 0; i < data.positions(); ++i) {
    if (spent()) return;
    const Stack p = data.stack(i);
    const At a = at(data, i);
    if (a.chord.pcs.empty() || !needs_local_repair(data, p, a.m)) continue;
    const auto c0 = local_candidates(data, 0, p[0], a.m, a.chord);
    const auto c1 = local_candidates(data, 1, p[1], a.m, a.chord);
    const auto c2 = local_candidates(data, 2, p[2], a.m, a.chord);
    // The present stack is its own reference, so its motion terms are zero and alternatives have
    // to outweigh the cost of moving.
    const double current = stack_cost(data, p, p, a.chord, a.m, a.t);
    Stack best = p;
    double best_cost = current;
    for_each_ordered_stack(c0, c1, c2, a.m, [&](const Stack& s) {
      const double cost = stack_cost(data, s, p, a.chord, a.m, a.t);
      // Strictly cheaper by more than the tie margin, so among equals the first stack visited is
      // kept.
      if (cost + kTie < best_cost) {
        best = s;
        best_cost = cost;
      }
    });
    if (!same(best, p) && local_repair_pays(current, best_cost)) data.write(i, best);
  }
}

// Chooses stacks for all positions with a chord together, weighing each stack against its
// transitions. The whole path is written at the end or not at all, so running out of budget while
// collecting leaves the pitches as they were.
void leap_path_smoothing(PassData& data) {
  struct State {
    ChordInfoAtTimeOrIndex chord;
    std::vector<Stack> stacks;
    std::size_t position = 0;
    double melody = 0;
    double start = 0;
    Stack current{};
  };
  std::vector<State> states;
  std::size_t leaps = 0;
  for (std::size_t i = 0; i < data.positions(); ++i) {
    if (spent()) return;
    const Stack p = data.stack(i);
    At a = at(data, i);
    if (a.chord.pcs.empty()) continue;
    // Leaps are counted from the last position that had a chord, which need not be the one
    // directly before.
    if (!states.empty()) leaps += static_cast<std::size_t>(large_leaps(p, states.back().current));
    const auto c0 = path_candidates(data, 0, p[0], a.m, a.chord);
    const auto c1 = path_candidates(data, 1, p[1], a.m, a.chord);
    const auto c2 = path_candidates(data, 2, p[2], a.m, a.chord);
    std::vector<std::pair<double, Stack>> scored;
    bool current_seen = false;
    for_each_ordered_stack(c0, c1, c2, a.m, [&](const Stack& s) {
      current_seen = current_seen || same(s, p);
      const double score = sequence_node_cost(data, s, p, a.chord, a.m, a.t);
      if (std::isfinite(score)) scored.emplace_back(score, s);
    });
    // Range and scale filters may have kept the present stack out of the lists. It is scored
    // separately so that staying put remains an option.
    if (!current_seen) {
      const double score = sequence_node_cost(data, p, p, a.chord, a.m, a.t);
      if (std::isfinite(score)) scored.emplace_back(score, p);
    }
    // A stable sort keeps the visiting order among equal scores, so the cut to 30 below gives the
    // same stacks each time.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    // Moves the chord out of `a`, so it has to come after the last scoring that reads it.
    State state{std::move(a.chord), {}, i, a.m, a.t, p};
    for (std::size_t k = 0; k < scored.size() && k < 30; ++k) state.stacks.push_back(scored[k].second);
    // When no stack has a finite score the position keeps its present one as its single choice, as
    // the optimizer works on a value list for each position.
    if (state.stacks.empty()) state.stacks.push_back(p);
    states.push_back(std::move(state));
  }
  // With no leap of an octave or more there is nothing to smooth, and the path stays as it is.
  if (states.size() < 2 || leaps < 1) return;

  std::vector<std::vector<double>> values(states.size());
  for (std::size_t j = 0; j < states.size(); ++j)
    for (std::size_t k = 0; k < states[j].stacks.size(); ++k) values[j].push_back(static_cast<double>(k));
  // NaN stands for the present stack, which may have been cut from the best 30 and so have no
  // index. `pick` turns either form back into a stack.
  const std::vector<double> current(states.size(), std::numeric_limits<double>::quiet_NaN());
  const auto pick = [&](std::size_t j, double x) -> const Stack& {
    return std::isnan(x) ? states[j].current : states[j].stacks[static_cast<std::size_t>(x)];
  };
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(
      values, current,
      [&](std::size_t j, double x) {
        const State& s = states[j];
        return sequence_node_cost(data, pick(j, x), s.current, s.chord, s.melody, s.start);
      },
      [&](std::size_t j0, std::size_t j1, double x, double y) {
        return sequence_transition_cost(pick(j0, x), pick(j1, y));
      });
  if (!result.bestPath || !adopts_sequence(result.improvement)) return;
  // Positions without a chord were skipped, so a state's own position is used and not its place in
  // the list.
  for (std::size_t j = 0; j < states.size(); ++j) data.write(states[j].position, pick(j, (*result.bestPath)[j]));
}

// Repairs the later side of a leap: position i is moved towards i - 1, which an earlier turn of
// this loop may already have changed.
void octave_leap_repair(PassData& data) {
  const std::size_t n = data.positions();
  for (std::size_t i = 1; i < n; ++i) {
    if (spent()) return;
    const At a = at(data, i);
    if (a.chord.pcs.empty()) continue;
    const Stack cur = data.stack(i);
    const Stack prev = data.stack(i - 1);
    const std::optional<Stack> next = i + 1 < n ? std::optional<Stack>(data.stack(i + 1)) : std::nullopt;
    const double m = a.m;
    const double dm = std::fabs(m - melody_of(data, i - 1));
    const double d0 = std::fabs(cur[0] - prev[0]);
    const double d1 = std::fabs(cur[1] - prev[1]);
    const double d2 = std::fabs(cur[2] - prev[2]);
    const int c = large_leaps(cur, prev);
    if (c == 0) continue;
    const bool lone = c == 1;
    // A single leaping voice is of interest only if it is voice 0, moving at least 13 while the
    // melody moves at least 10. Lone leaps in the lower voices are left to the next phase.
    if (lone && !(d0 >= 13 && dm >= 10)) continue;
    // With two or more leaps, either both lower voices move 17 or more, or the melody itself moves
    // at least 10.
    if (!lone && !((d1 >= 17 && d2 >= 17) || dm >= 10)) continue;

    const double g = cur[1] - cur[2];
    // These flags record faults the present stack already has. The cost below charges a fault only
    // when a candidate would introduce it, so an existing one cannot block a better move.
    const bool f1 = g <= 8 && harsh(ic(std::fabs(g)));
    const bool f2 = g <= 6 && second(ic(std::fabs(g)));
    const bool fm = harsh(ic(std::fabs(cur[1] - m)));
    const bool fl = rp::math_max(cur[1], cur[2]) <= 58 && g <= 4;
    const bool ft = rp::math_max(cur[0], cur[1]) <= 60 && cur[0] - cur[1] <= 4;
    // True when the melody has dropped so far that voice 1 cannot avoid the leap. If it was at 65
    // and the melody is now 54, its highest place is 53, 12 below, so its leap is not charged.
    const bool fh = m <= prev[1] && prev[1] - (m - 1) >= 12;

    // Prices a stack for this position from its own cost, the step from the previous stack and, at
    // 0.65 weight, the step to the next one. Heavy charges for remaining leaps and new faults come
    // on top.
    const auto cost_of = [&](const Stack& s) {
      double cost = sequence_node_cost(data, s, cur, a.chord, m, a.t);
      if (!std::isfinite(cost)) return kInf;
      const double from = sequence_transition_cost(prev, s);
      if (!std::isfinite(from)) return kInf;
      cost += from;
      if (next) {
        const double to = sequence_transition_cost(s, *next);
        if (std::isfinite(to)) cost += 0.65 * to;
      }
      const double e0 = std::fabs(s[0] - prev[0]);
      const double e1 = std::fabs(s[1] - prev[1]);
      const double e2 = std::fabs(s[2] - prev[2]);
      const int cs = large_leaps(s, prev);
      // Two leaps that remain cost 1200, three cost 1520.
      if (cs >= 2) cost += 1200 + 320.0 * (cs - 2);
      if (cs == 1 && e0 >= 13) cost += 880 + 84 * (e0 - 13);
      if (e0 >= 12) cost += 620 + 78 * (e0 - 12);
      if (e1 >= 12 && !fh) cost += 620 + 78 * (e1 - 12);
      if (e2 >= 12) cost += 540 + 66 * (e2 - 12);
      // A new semitone, tritone or seventh between voice 1 and the melody is forbidden outright.
      // No distance limit applies, so compound intervals count too.
      if (harsh(ic(std::fabs(s[1] - m))) && !fm) return kInf;
      cost += 240.0 * exact_octaves(s, prev);
      const double gl = s[1] - s[2];
      if (gl <= 8 && harsh(ic(gl)) && !f1) cost += 2400;
      if (gl <= 6 && second(ic(gl)) && !f2) cost += 520;
      if (rp::math_max(s[1], s[2]) <= 58 && gl <= 4 && !fl) cost += 2600;
      if (rp::math_max(s[0], s[1]) <= 60 && s[0] - s[1] <= 4 && !ft) cost += 1800;
      return cost;
    };

    std::vector<double> lists[3];
    for (std::size_t k = 0; k < 3; ++k) {
      lists[k] = path_candidates(data, k, cur[k], m, a.chord);
      // The previous pitch and its octaves allow a voice to stay where it was. They join after the
      // range filter, so floor and scale act on them through the charges in stack_cost.
      for (const double x : {prev[k], prev[k] - 12, prev[k] + 12}) add_unique(lists[k], x);
    }
    const double current = cost_of(cur);
    Stack best = cur;
    double best_cost = current;
    for_each_ordered_stack(lists[0], lists[1], lists[2], m, [&](const Stack& s) {
      const double cost = cost_of(s);
      if (cost + kTie < best_cost) {
        best = s;
        best_cost = cost;
      }
    });
    const bool changed = !same(best, cur);
    // No change gives a saving of 0, which fails the threshold below. An infinite present cost
    // with a finite best gives an infinite saving, which passes.
    const double saving = changed && std::isfinite(best_cost) ? current - best_cost : 0;
    const int c_best = large_leaps(best, prev);
    const double e0 = std::fabs(best[0] - prev[0]);
    // A lower cost is not enough; the leap itself must improve. Accepted are fewer leaps, equally
    // many with fewer exact octaves, or a lone voice 0 leap shortened by 2 or more, such as 19 to
    // 17.
    const bool fewer = c_best < c || (c_best == c && exact_octaves(best, prev) < exact_octaves(cur, prev)) ||
                       (lone && c_best == c && d0 >= e0 + 2);
    if (changed && octave_leap_repair_pays(saving, lone) && fewer) data.write(i, best);
  }
}

// Works from the other end: here the earlier position j = i - 1 moves its lower voices towards
// position i, while voice 0 stays.
void lower_pair_leap_repair(PassData& data) {
  const std::size_t n = data.positions();
  for (std::size_t i = 1; i < n; ++i) {
    if (spent()) return;
    const std::size_t j = i - 1;
    const Stack after = data.stack(i);
    const Stack orig = data.stack(j);
    const std::optional<Stack> before = i >= 2 ? std::optional<Stack>(data.stack(j - 1)) : std::nullopt;
    const double t = data.start(0, j);
    const double m = data.melody_at(j, t);
    const double dm = std::fabs(melody_of(data, i) - m);
    const double d1 = std::fabs(after[1] - orig[1]);
    const double d2 = std::fabs(after[2] - orig[2]);
    const int c0 = (d1 >= 12) + (d2 >= 12);
    const bool only1 = d1 >= 12 && d2 < 12;
    const bool only2 = d1 < 12 && d2 >= 12;
    const bool wide17 = d1 >= 17 && d2 >= 17;
    if (c0 == 0) continue;
    // Two leaps below the wide limit are accepted as they are while the melody moves less than 10.
    // A single leaping voice goes on whatever the melody does.
    if (c0 == 2 && !wide17 && dm < 10) continue;
    const ChordInfoAtTimeOrIndex chord = data.chord_at(t);
    if (chord.pcs.empty()) continue;

    // A voice that does not leap keeps its pitch; a leaping one may move
    // near its pitch at the later position.
    const auto list_of = [&](std::size_t k, bool keep) {
      const double p = orig[k];
      const double u = after[k];
      std::vector<double> list;
      if (keep) {
        list.push_back(p);
      } else {
        list = path_candidates(data, k, p, m, chord);
        // Candidates around the later pitch `u` shorten the leap, those around `p` keep the line
        // to the position before.
        for (const double x : {u, u - 12, u + 12, u - 7, u + 7, p, p - 12, p + 12, p - 7, p + 7}) add_unique(list, x);
      }
      const double lo = data.floor(k, m);
      const double hi = data.ceiling(k);
      // A kept pitch is tested as well. If it is out of range or off the scale its list becomes
      // empty, and the position is skipped below.
      std::erase_if(list, [&](double x) { return !(x < m && lo <= x && x <= hi && data.in_scale(x)); });
      sort_by_distance(list, u, 24);
      return list;
    };
    const auto list1 = list_of(1, only2);
    const auto list2 = list_of(2, only1);
    if (list1.empty() || list2.empty()) continue;

    // Faults the present pair has against the melody or within itself. Candidates may repeat them
    // but may not introduce them.
    const bool m1 = harsh(ic(std::fabs(m - orig[1])));
    const double eo = m - orig[2];
    const bool m2a = eo <= 8 && harsh(ic(std::fabs(eo)));
    const bool m2b = eo <= 6 && second(ic(std::fabs(eo)));
    const bool low = rp::math_max(orig[1], orig[2]) <= 58 && orig[1] - orig[2] <= 4;
    // Includes the step from the stack before j where there is one, so the repair does not simply
    // shift the leap one position earlier unpriced.
    const auto cost_of = [&](const Stack& s) {
      double cost = sequence_node_cost(data, s, orig, chord, m, t);
      if (before) cost += sequence_transition_cost(*before, s);
      return cost + sequence_transition_cost(s, after);
    };
    const double existing = cost_of(orig);
    if (!std::isfinite(existing)) continue;
    if (!(m < orig[0])) continue;

    Stack best = orig;
    int best_count = c0;
    double best_cost = existing;
    for (const double x : list1) {
      for (const double y : list2) {
        if (!(y < x)) continue;
        if (harsh(ic(std::fabs(m - x))) && !m1) continue;
        const double e = m - y;
        if (e <= 8 && harsh(ic(std::fabs(e))) && !m2a) continue;
        if (e <= 6 && second(ic(std::fabs(e))) && !m2b) continue;
        if (rp::math_max(x, y) <= 58 && x - y <= 4 && !low) continue;
        const Stack s{orig[0], x, y};
        const double cost = cost_of(s);
        if (!std::isfinite(cost)) continue;
        const int count = (std::fabs(after[1] - x) >= 12) + (std::fabs(after[2] - y) >= 12);
        if (count >= c0) continue;
        // The number of leaps counts first and cost second: a pair with no leap at 1000 beats a
        // pair with one leap at 900. The cost is checked against the present one only after the
        // winner is known.
        if (count < best_count || (count == best_count && cost + kTie < best_cost)) {
          best = s;
          best_count = count;
          best_cost = cost;
        }
      }
    }
    if (same(best, orig)) continue;
    if (!lower_pair_leap_repair_pays(existing, best_cost, d1, d2)) continue;
    data.set_pitch(1, j, best[1]);
    data.set_pitch(2, j, best[2]);
  }
}

// Handles the case where both lower voices jump up together by 20 or more while the melody moves
// at least 16. It moves the later position, whose lower voices come down towards the previous
// ones.
void wide_lower_pair_leap_repair(PassData& data) {
  static constexpr double kOffsets[] = {0, -12, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 12};
  const std::size_t n = data.positions();
  for (std::size_t i = 1; i < n; ++i) {
    if (spent()) return;
    const Stack cur = data.stack(i);
    const Stack prev = data.stack(i - 1);
    const std::optional<Stack> next = i + 1 < n ? std::optional<Stack>(data.stack(i + 1)) : std::nullopt;
    const double t = data.start(0, i);
    const double m = data.melody_at(i, t);
    const double dm = std::fabs(m - melody_of(data, i - 1));
    // A stack that is out of order has an infinite cost and is of no use as a starting point.
    if (!(m < cur[0] && cur[2] < cur[1] && cur[1] < m && cur[2] < m)) continue;
    if (!(cur[1] - prev[1] >= 20 && cur[2] - prev[2] >= 20 && dm >= 16)) continue;
    const ChordInfoAtTimeOrIndex chord = data.chord_at(t);
    if (chord.pcs.empty()) continue;

    const auto list_of = [&](std::size_t k) {
      std::vector<double> raw = path_candidates(data, k, cur[k], m, chord);
      // Offsets include 0, so the present and the previous pitches are themselves candidates,
      // unless the path candidates already hold them.
      for (const double o : kOffsets) add_unique(raw, cur[k] + o);
      for (const double o : kOffsets) add_unique(raw, prev[k] + o);
      const double lo = data.floor(k, m);
      const double hi = data.ceiling(k);
      std::vector<double> kept;
      for (const double x : raw) {
        // The first 28 usable pitches are kept in list order, so path candidates take precedence
        // over the plain offsets added after them.
        if (kept.size() == 28) break;
        if (x < m && lo <= x && x <= hi && data.in_scale(x)) kept.push_back(x);
      }
      return kept;
    };
    const auto list1 = list_of(1);
    const auto list2 = list_of(2);
    if (list1.empty() || list2.empty()) continue;

    const bool b = rubs(cur[1], m);
    const double g = cur[1] - cur[2];
    const bool p8 = g <= 8 && harsh(ic(std::fabs(g)));
    const bool p6 = g <= 6 && second(ic(std::fabs(g)));
    const bool low = rp::math_max(cur[1], cur[2]) <= 58 && g <= 4;
    const auto cost_of = [&](const Stack& s) {
      double cost = sequence_node_cost(data, s, cur, chord, m, t) + sequence_transition_cost(prev, s);
      if (next) cost += 0.65 * sequence_transition_cost(s, *next);
      return cost;
    };
    const double existing = cost_of(cur);
    if (!std::isfinite(existing)) continue;

    Stack best = cur;
    // The entry test guarantees that both lower voices leap, so the present pair counts as 2.
    int best_count = 2;
    double best_cost = existing;
    for (const double x : list1) {
      if (!(x < m)) continue;
      for (const double y : list2) {
        if (!(y < x && y < m)) continue;
        if (rubs(x, m) && !b) continue;
        const double gp = x - y;
        if (rp::math_max(x, y) <= 58 && gp <= 4 && !low) continue;
        if (gp <= 8 && harsh(ic(gp)) && !p8) continue;
        if (gp <= 6 && second(ic(gp)) && !p6) continue;
        const int count = (std::fabs(x - prev[1]) >= 12) + (std::fabs(y - prev[2]) >= 12);
        // At least one of the two leaps has to go.
        if (count >= 2) continue;
        const Stack s{cur[0], x, y};
        const double cost = cost_of(s);
        if (!std::isfinite(cost)) continue;
        if (count < best_count || (count == best_count && cost + kTie < best_cost)) {
          best = s;
          best_count = count;
          best_cost = cost;
        }
      }
    }
    // No saving is asked for. Since each accepted pair has fewer leaps than the present one, the
    // change is made even if its cost is higher.
    if (!same(best, cur)) data.write(i, best);
  }
}

// Moves voice 0 alone when it is at or below the melody, or clashes with it from above. Above the
// soft ceiling a pitch is charged, above the hard one it is refused.
void upper_voice_rub_repair(PassData& data, double soft_ceiling, double hard_ceiling) {
  static constexpr double kMoves[] = {-24, -19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                      1,   2,   3,   4,   5,   7,   8,  9,  10, 12, 14, 17, 19, 24};
  static constexpr double kGaps[] = {3, 4, 5, 7, 8, 9, 10, 12};
  const std::size_t n = data.positions();
  // A changed pitch alters the neighbour costs of the positions beside it, so the sweep is
  // repeated up to three times, ending early when nothing moves.
  for (int sweep = 0; sweep < 3; ++sweep) {
    bool changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (spent()) return;
      const double t = data.start(0, i);
      const double m = data.melody_at(i, t);
      // The smallest gap allowed above the melody is 3. With a hard ceiling of 79 and a melody of
      // 77 no pitch could fit.
      if (m > hard_ceiling - 3) continue;
      const double p0 = data.pitch(0, i);
      const double p1 = data.pitch(1, i);
      const double d = p0 - m;
      // Voice 1 must already be under the melody, because the spacing tests below measure voice 0
      // against both.
      if (!(p1 < m && (p0 <= m || (d > 0 && (rubs(p0, m) || tight(p0, m)))))) continue;
      const ChordInfoAtTimeOrIndex chord = data.chord_at(t);
      if (chord.pcs.empty()) continue;
      const std::optional<double> prev = neighbour(data, 0, i, false);
      const std::optional<double> next = neighbour(data, 0, i, true);

      std::vector<double> list{p0};
      for (const double k : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 10.0, 12.0}) add_unique(list, m + k);
      for (const double s : kMoves) {
        add_unique(list, p0 + s);
        if (prev) add_unique(list, *prev + s);
      }
      std::vector<double> anchors{p0, m + 4, m + 7, m + 10};
      if (prev) anchors.push_back(*prev);
      for (const double anchor : anchors) add_chord_spread(list, anchor, chord.pcs);
      std::erase_if(list, [&](double x) {
        const double above = x - m;
        const double over = x - p1;
        // A candidate must be free of clashes with the melody and voice 1 and lie less than an
        // octave from both neighbours. If the neighbours are too far apart for that, the list is
        // empty and voice 0 stays.
        const bool keep = x > m && x > p1 && data.upper_floor() <= x && x <= hard_ceiling && data.in_scale(x) &&
                          above >= 3 && !(above <= 8 && (second(ic(above)) || ic(above) == 6)) &&
                          !(over <= 8 && harsh(ic(over))) && (!prev || std::fabs(x - *prev) < 12) &&
                          (!next || std::fabs(x - *next) < 12);
        return !keep;
      });
      if (list.empty()) continue;

      const auto cost_of = [&](double h) {
        // The present pitch passes through here as well. At or below the melody it costs infinity,
        // so any usable candidate replaces it.
        if (h <= m || h <= p1) return kInf;
        if (!data.in_scale(h)) return kInf;
        double cost = 26 * min_distance(h - m, kGaps) + 1.1 * std::fabs(h - p0);
        // Two semitones over the soft ceiling cost 120 + 280 = 400, enough to prefer most lower
        // pitches that do not rub.
        if (h > soft_ceiling) cost += 120 + 140 * (h - soft_ceiling);
        const bool chord_tone = among(chord.pcs, pc(h));
        if (!chord_tone) cost += 26;
        if (rubs(h, m)) cost += 1800;
        if (tight(h, m)) cost += 380;
        if (rubs(h, p1)) cost += 1400;
        if (tight(h, p1)) cost += 320;
        if (prev) {
          const double x = std::fabs(h - *prev);
          // The neighbour before weighs more than the one after, which this sweep has yet to
          // visit.
          cost += 0.62 * (1.1 * x + leap_cost(x));
        }
        if (next) {
          const double x = std::fabs(h - *next);
          cost += 0.48 * (1.1 * x + leap_cost(x));
        }
        if (strong_beat(t) && chord_tone) cost -= 12;
        return cost;
      };
      const double current = cost_of(p0);
      double best = p0;
      double best_cost = current;
      for (const double x : list) {
        const double cost = cost_of(x);
        if (cost + kTie < best_cost) {
          best = x;
          best_cost = cost;
        }
      }
      // A finite present cost has to be beaten by 8, so small gains do not keep the sweeps busy.
      if (best != p0 && upper_voice_change_pays(current, best_cost)) {
        data.set_pitch(0, i, best);
        changed = true;
      }
    }
    if (!changed) break;
  }
}

namespace {

// The lower-pair moves of the rub repair and their clash cousin.
constexpr double kWideMoves[] = {-24, -19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                 1,   2,   3,   4,   5,   7,   8,  9,  10, 12, 14, 17, 19, 24};
constexpr double kNarrowMoves[] = {-12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12};

// Neighbours of voices 1 and 2 at a position.
struct LowerNeighbours {
  // The two voices are filled in together: at a given position both previous pitches exist or
  // neither does, and likewise the next ones. Callers rely on this when they test `prev1` and then
  // read `prev2`.
  std::optional<double> prev1, prev2, next1, next2;
};

LowerNeighbours lower_neighbours(const PassData& data, std::size_t i) {
  return {neighbour(data, 1, i, false), neighbour(data, 2, i, false), neighbour(data, 1, i, true),
          neighbour(data, 2, i, true)};
}

// Chord tones around each anchor: the chord's pitch classes, and for voice 2
// its root after them.
void add_anchor_tones(std::vector<double>& list, std::initializer_list<double> anchors,
                      const ChordInfoAtTimeOrIndex& chord, bool with_root) {
  for (const double a : anchors) {
    add_chord_spread(list, a, chord.pcs);
    if (with_root && chord.rootPc) add_spread(list, a, *chord.rootPc);
  }
}

void keep_below(const PassData& data, std::vector<double>& list, std::size_t voice, double m) {
  const double lo = data.floor(voice, m);
  const double hi = data.ceiling(voice);
  std::erase_if(list, [&](double x) { return !(x < m && lo <= x && x <= hi && data.in_scale(x)); });
}

// The weights of one lower-pair cost.
struct PairWeights {
  // The arrays do not share one voice order: `fit` and `move` start with voice 2, `not_chord` and
  // `steps` with voice 1. The initialisers are positional, so a swapped pair would compile and
  // silently change the weights.
  std::array<double, 2> fit;   // voice 2, voice 1
  std::array<double, 2> move;  // voice 2, voice 1
  std::span<const double> targets2;
  std::span<const double> targets1;
  std::array<double, 2> not_chord;  // voice 1, voice 2
  std::array<double, 4> steps;      // previous 1, previous 2, next 1, next 2
};

// The terms both lower-pair costs share, in their order: the range test,
// fit and motion, chord tones and the root in the bass.
double pair_base(const PassData& data, double c1, double c2, double p1, double p2, double m,
                 const ChordInfoAtTimeOrIndex& chord, double t, const PairWeights& w) {
  // The same strict order as in stack_cost, for the two lower voices only.
  if (c2 >= c1 || c1 >= m || c2 >= m) return kInf;
  if (!data.in_scale(c1) || !data.in_scale(c2)) return kInf;
  double cost = w.fit[0] * min_distance(m - c2, w.targets2) + w.fit[1] * min_distance(m - c1, w.targets1) +
                w.move[0] * std::fabs(c2 - p2) + w.move[1] * std::fabs(c1 - p1);
  if (!among(chord.pcs, pc(c1))) cost += w.not_chord[0];
  if (!among(chord.pcs, pc(c2))) cost += w.not_chord[1];
  // As in stack_cost, the root in the bass is rewarded more on strong beats, here with smaller
  // amounts that suit the smaller weights.
  if (chord.rootPc && pc(c2) == *chord.rootPc) cost -= strong_beat(t) ? 24 : 12;
  return cost;
}

// Motion to and from the neighbours. A missing neighbour at either end adds nothing, so the outer
// positions are freer to move.
double pair_steps(double c1, double c2, const LowerNeighbours& nb, const PairWeights& w) {
  double cost = 0;
  if (nb.prev1) {
    const double x = std::fabs(c1 - *nb.prev1);
    cost += w.steps[0] * (x + leap_cost(x));
  }
  if (nb.prev2) {
    const double x = std::fabs(c2 - *nb.prev2);
    cost += w.steps[1] * (0.94 * x + leap_cost(x));
  }
  if (nb.next1) {
    const double x = std::fabs(c1 - *nb.next1);
    cost += w.steps[2] * (x + leap_cost(x));
  }
  if (nb.next2) {
    const double x = std::fabs(c2 - *nb.next2);
    cost += w.steps[3] * (0.94 * x + leap_cost(x));
  }
  return cost;
}

double pair_third(const PassData& data, double p0, double c1, double c2, double m,
                  const ChordInfoAtTimeOrIndex& chord) {
  if (!data.third_rule()) return 0;
  // Voice 0 is passed in although it does not move, because it may already sound the third and
  // free the lower pair from it.
  return fp_missing_third_penalty(pc(p0), pc(c1), pc(c2), chord.pcs, chord.rootPc, m);
}

// Unlike rubs() this has no distance limit: a voice at 49 under a melody of 60 is 11 away and
// sours, though it does not rub.
bool sours(double x, double m) { return harsh(ic(std::fabs(x - m))); }

// Sweeps the positions whose lower voices stand in order under the melody
// (m > voice 1 > voice 2), at most twice, ending after a sweep without change.
// `repair` gets the position, its time, melody and stack, and says whether it
// wrote.
template <class Repair>
void sweep_lower_pairs(PassData& data, const Repair& repair) {
  for (int sweep = 0; sweep < 2; ++sweep) {
    bool changed = false;
    for (std::size_t i = 0; i < data.positions(); ++i) {
      if (spent()) return;
      const double t = data.start(0, i);
      const double m = data.melody_at(i, t);
      const Stack p = data.stack(i);
      // Positions out of order are left alone, so a repair can count on positive gaps between
      // melody, voice 1 and voice 2.
      if (!(m > p[1] && p[1] > p[2])) continue;
      if (repair(i, t, m, p[0], p[1], p[2])) changed = true;
    }
    if (!changed) break;
  }
}

}  // namespace

void lower_pair_rub_repair(PassData& data) {
  static constexpr double kTargets2[] = {7, 8, 9, 10, 12, 15, 17};
  static constexpr double kTargets1[] = {3, 4, 5, 7, 8, 9, 10, 12};
  // The target spans point at the two arrays above. Those must stay static, because this object
  // lives on between calls.
  static const PairWeights kWeights{{10, 17}, {0.9, 1}, kTargets2, kTargets1, {34, 42}, {0.42, 0.38, 0.3, 0.28}};
  sweep_lower_pairs(data, [&](std::size_t i, double t, double m, double p0, double p1, double p2) {
    const bool rub = rubs(p1, p2);
    const double d_outer = std::fabs(p2 - m);
    // Between 10 and 14 semitones just 11 and 13 are harsh, so this is a major seventh or minor
    // ninth between melody and bass. Together with the rub it makes up the fault count.
    const bool outer = d_outer >= 10 && d_outer <= 14 && harsh(ic(d_outer));
    if (!rub && !outer) return false;
    const ChordInfoAtTimeOrIndex chord = data.chord_at(t);
    if (chord.pcs.empty()) return false;
    const LowerNeighbours nb = lower_neighbours(data, i);

    std::vector<double> list1{p1};
    for (const double d : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 10.0, 12.0}) add_unique(list1, m - d);
    std::vector<double> list2{p2};
    for (const double d : {7.0, 8.0, 9.0, 10.0, 12.0, 15.0, 17.0}) add_unique(list2, m - d);
    for (const double s : kWideMoves) {
      add_unique(list1, p1 + s);
      add_unique(list2, p2 + s);
      // Both lower voices take candidates around their own previous pitch, so a repair can also
      // bring the line closer to where it came from.
      if (nb.prev1) {
        add_unique(list1, *nb.prev1 + s);
        add_unique(list2, *nb.prev2 + s);
      }
    }
    add_anchor_tones(list1, {p1, m - 4, m - 5, m - 7, m - 9}, chord, false);
    add_anchor_tones(list2, {p2, m - 8, m - 10, m - 12, m - 15}, chord, true);
    keep_below(data, list1, 1, m);
    keep_below(data, list2, 2, m);
    if (list1.empty() || list2.empty()) return false;

    const auto cost_of = [&](double c1, double c2) {
      double cost = pair_base(data, c1, c2, p1, p2, m, chord, t, kWeights);
      if (!std::isfinite(cost)) return cost;
      if (rubs(c1, m)) cost += 980;
      if (tight(c1, m)) cost += 210;
      // Voice 2 is below voice 1, so this one test places both in the low register, where clashes
      // of voice 2 with the melody are charged more.
      const bool low = c1 <= 58;
      const double y = m - c2;
      if (rubs(c2, m)) cost += low ? 320 : 190;
      if (tight(c2, m)) cost += low ? 130 : 75;
      if (y >= 10 && y <= 14 && harsh(ic(y))) cost += low ? 620 : 420;
      if (y >= 9 && y <= 12 && second(ic(y))) cost += low ? 140 : 90;
      if (rubs(c1, c2)) cost += 2400;
      if (tight(c1, c2)) cost += 380;
      if (low && c1 - c2 <= 4) cost += 520;
      if (rubs(p0, c1)) cost += 1850;
      if (tight(p0, c1)) cost += 360;
      cost += pair_steps(c1, c2, nb, kWeights);
      return cost + pair_third(data, p0, c1, c2, m, chord);
    };
    const double current = cost_of(p1, p2);
    // One or two faults. The search below minimises this count before it looks at cost.
    const int faults = rub + outer;
    double b1 = p1;
    double b2 = p2;
    double best_cost = current;
    int best_faults = faults;
    for (const double c1 : list1) {
      for (const double c2 : list2) {
        if (c2 >= c1) continue;
        const bool rub_c = rubs(c1, c2);
        // A pair may rub only if the present one does, so curing the outer clash cannot create a
        // rub.
        if (rub_c && !rub) continue;
        const double e = std::fabs(c2 - m);
        int h = rub_c;
        if (e >= 10 && e <= 14) {
          const bool outer_c = harsh(ic(e));
          // An outer clash may remain only if there was one and voice 2 comes closer to the
          // melody: 13 may become 11, but not the reverse.
          if (outer_c && (!outer || e >= d_outer)) continue;
          h += outer_c;
        }
        if (h > faults) continue;
        const double cost = cost_of(c1, c2);
        // A pair without faults beats one that keeps a fault whatever they cost. Whether the price
        // is acceptable is decided after the loop.
        if (h < best_faults || (h == best_faults && cost + kTie < best_cost)) {
          b1 = c1;
          b2 = c2;
          best_cost = cost;
          best_faults = h;
        }
      }
    }
    const bool differs = b1 != p1 || b2 != p2;
    // Three conditions have to hold together: the pair differs, the saving reaches its threshold
    // and a fault has gone. A mere cost gain is not written here.
    if (differs && lower_pair_rub_repair_pays(current, best_cost, rub) && best_faults < faults) {
      data.set_pitch(1, i, b1);
      data.set_pitch(2, i, b2);
      return true;
    }
    return false;
  });
}

// Removes semitones, tritones and major sevenths, compound ones included, between the melody and
// either lower voice. It runs after the rub repair and may not undo its work, so new rubs are
// refused.
void lower_voice_melody_clash_repair(PassData& data) {
  static constexpr double kTargets2[] = {7, 8, 9, 10, 12, 14, 15, 17};
  static constexpr double kTargets1[] = {4, 5, 7, 8, 9, 10, 12};
  static const PairWeights kWeights{{10, 15}, {0.95, 1.05}, kTargets2, kTargets1, {40, 48}, {0.34, 0.3, 0.24, 0.21}};
  sweep_lower_pairs(data, [&](std::size_t i, double t, double m, double p0, double p1, double p2) {
    const int h0 = sours(p1, m) + sours(p2, m);
    if (h0 == 0) return false;
    const ChordInfoAtTimeOrIndex chord = data.chord_at(t);
    if (chord.pcs.empty()) return false;
    const LowerNeighbours nb = lower_neighbours(data, i);
    // Leaps of an octave or more that are already there are noted, so a candidate may keep them
    // but not add one.
    const bool prev_leap1 = nb.prev1 && std::fabs(p1 - *nb.prev1) >= 12;
    const bool prev_leap2 = nb.prev2 && std::fabs(p2 - *nb.prev2) >= 12;
    const bool next_leap1 = nb.next1 && std::fabs(p1 - *nb.next1) >= 12;
    const bool next_leap2 = nb.next2 && std::fabs(p2 - *nb.next2) >= 12;
    const bool upper_rub = rubs(p0, p1);
    const bool lower_rub = rubs(p1, p2);
    const bool low_close = rp::math_max(p1, p2) <= 58 && std::fabs(p1 - p2) <= 4;

    std::vector<double> list1 = path_candidates(data, 1, p1, m, chord);
    std::vector<double> list2 = path_candidates(data, 2, p2, m, chord);
    for (const double s : kNarrowMoves) {
      add_unique(list1, p1 + s);
      add_unique(list2, p2 + s);
      if (nb.prev1) {
        add_unique(list1, *nb.prev1 + s);
        add_unique(list2, *nb.prev2 + s);
      }
      if (nb.next1) {
        add_unique(list1, *nb.next1 + s);
        add_unique(list2, *nb.next2 + s);
      }
    }
    // Target distances go in after the neighbour moves, and duplicates are dropped. The final
    // order comes from the sort below, not from the insertion order.
    for (const double d : {4.0, 5.0, 7.0, 8.0, 9.0, 10.0, 12.0}) add_unique(list1, m - d);
    for (const double d : {7.0, 8.0, 9.0, 10.0, 12.0, 14.0, 15.0, 17.0}) add_unique(list2, m - d);
    add_anchor_tones(list1, {p1, m - 4, m - 5, m - 7, m - 9}, chord, false);
    add_anchor_tones(list2, {p2, m - 8, m - 10, m - 12, m - 15}, chord, true);
    keep_below(data, list1, 1, m);
    keep_below(data, list2, 2, m);
    // Sorted by distance from the present pitch, so near pitches come first and win ties.
    sort_by_distance(list1, p1, 26);
    sort_by_distance(list2, p2, 24);
    if (list1.empty() || list2.empty()) return false;

    const auto cost_of = [&](double c1, double c2) {
      double cost = pair_base(data, c1, c2, p1, p2, m, chord, t, kWeights);
      if (!std::isfinite(cost)) return cost;
      // A clash of voice 1 with the melody costs more than one of voice 2, so if just one can be
      // cured voice 1 has the stronger claim.
      if (sours(c1, m)) cost += 2200;
      if (sours(c2, m)) cost += 1900;
      if (tight(c1, m)) cost += 220;
      if (tight(c2, m)) cost += 140;
      if (rubs(p0, c1)) cost += 1500;
      if (tight(p0, c1)) cost += 260;
      if (rubs(c1, c2)) cost += 1100;
      if (tight(c1, c2)) cost += 180;
      if (c1 <= 58 && c1 - c2 <= 4) cost += 950;
      cost += pair_steps(c1, c2, nb, kWeights);
      return cost + pair_third(data, p0, c1, c2, m, chord);
    };
    const double current = cost_of(p1, p2);
    // A present pair off the scale is forbidden and gives no usable saving, so it is left as it
    // is.
    if (!std::isfinite(current)) return false;
    double b1 = p1;
    double b2 = p2;
    double best_cost = current;
    int best_count = h0;
    for (const double c1 : list1) {
      for (const double c2 : list2) {
        if (c2 >= c1) continue;
        const int h = sours(c1, m) + sours(c2, m);
        // The total may not grow, but a clash may pass from one voice to the other. Such a swap
        // does not lower the count and so is not written in the end.
        if (h > h0) continue;
        if (rubs(p0, c1) && !upper_rub) continue;
        if (rubs(c1, c2) && !lower_rub) continue;
        if (c1 <= 58 && c1 - c2 <= 4 && !low_close) continue;
        // No new octave leap from the previous position. The same test for the next one follows.
        if (nb.prev1 &&
            ((std::fabs(c1 - *nb.prev1) >= 12 && !prev_leap1) || (std::fabs(c2 - *nb.prev2) >= 12 && !prev_leap2)))
          continue;
        if (nb.next1 &&
            ((std::fabs(c1 - *nb.next1) >= 12 && !next_leap1) || (std::fabs(c2 - *nb.next2) >= 12 && !next_leap2)))
          continue;
        const double cost = cost_of(c1, c2);
        if (h < best_count || (h == best_count && cost + kTie < best_cost)) {
          b1 = c1;
          b2 = c2;
          best_cost = cost;
          best_count = h;
        }
      }
    }
    // Both the saving of 9 and a lower number of clashes are needed.
    if ((b1 != p1 || b2 != p2) && melody_clash_repair_pays(current, best_cost) && best_count < h0) {
      data.set_pitch(1, i, b1);
      data.set_pitch(2, i, b2);
      return true;
    }
    return false;
  });
}

namespace {

// A semitone or a minor ninth apart.
bool semitone_rub(double x, double y) {
  const double d = std::fabs(x - y);
  return d <= 13 && jsmath::js_rem12(d) == 1;
}

// Compares all six pairs of melody and voices. It looks for distances of 1 and 13 alone, so
// tritones and major sevenths pass.
bool clean(const std::array<double, 4>& sonority) {
  for (std::size_t a = 0; a < 4; ++a)
    for (std::size_t b = a + 1; b < 4; ++b)
      if (semitone_rub(sonority[a], sonority[b])) return false;
  return true;
}

}  // namespace

// Cures remaining semitones by moving one voice by at most 5 semitones, without costs or
// neighbours. If no single move clears the whole stack, the stack is left unchanged.
void semitone_rub_repair(PassData& data) {
  static constexpr double kSteps[] = {-5, -4, -3, -2, -1, 1, 2, 3, 4, 5};
  // Runs to the end of the longest voice and relies on has_stack to skip positions where a voice
  // has run out.
  const std::size_t count = data.longest();
  for (std::size_t i = 0; i < count; ++i) {
    if (spent()) return;
    if (!data.has_stack(i)) continue;
    const Stack s = data.stack(i);
    const double t = data.start(0, i);
    const double m = data.melody_at(i, t);
    if (clean({m, s[0], s[1], s[2]})) continue;
    const ChordInfoAtTimeOrIndex chord = data.chord_at(t);
    // If the stack has its third, or needs none, the move should leave it that way.
    const bool keep3 = data.third_rule() && fp_stack_has_third(s, chord.pcs, chord.rootPc, m);

    std::optional<std::size_t> best_voice;
    double best_step = 0;
    bool best_third = false;
    for (std::size_t k = 0; k < 3; ++k) {
      for (const double step : kSteps) {
        Stack moved = s;
        moved[k] += step;
        // The moved voice has to stay on its own side of the melody.
        if (k == 0 ? !(moved[0] > m) : !(moved[k] < m)) continue;
        if (!(moved[1] > moved[2]) || moved[0] == moved[1]) continue;
        if (!data.in_scale(moved[k])) continue;
        if (!clean({m, moved[0], moved[1], moved[2]})) continue;
        const bool third = keep3 && fp_stack_has_third(moved, chord.pcs, chord.rootPc, m);
        const bool smaller = std::fabs(step) < std::fabs(best_step);
        // The smallest step wins, and on equal size the first one tried: lower voice numbers
        // first, downward before upward. When the third is to be kept, that comes before size: a
        // step of 4 that keeps it replaces a step of 1 that loses it.
        const bool better =
            !best_voice || (keep3 ? (third == best_third && smaller) || (third && !best_third) : smaller);
        if (better) {
          best_voice = k;
          best_step = step;
          best_third = third;
        }
      }
    }
    if (best_voice) data.set_pitch(*best_voice, i, s[*best_voice] + best_step);
  }
}

// Under a melody of 60 or lower, lifts the two lower voices closer to it on tones of a plain
// triad, provided the triad is covered at least as well as before.
void low_melody_lower_voice_repair(PassData& data) {
  const auto& states = data.args().chordStates;
  // The states whose symbol gives a root and a quality, in list order: the
  // chord of a position is chosen among them alone.
  struct Resolvable {
    std::optional<double> position;
    double root_interval = 0;
    std::string_view quality;
  };
  std::vector<Resolvable> resolvable;
  for (const auto& state : states) {
    const auto interval = chord_metadata::chord_root_interval(state.chord);
    const auto q = chord_metadata::chord_quality(state.chord);
    if (interval && q) resolvable.push_back({state.position, *interval, *q});
  }
  // When every one of them has a position and the positions do not fall, no
  // state is ever passed over for a later start: the chosen one is the last
  // that has begun by t1, found by binary search.
  bool ordered = true;
  // One missing or NaN position, or one that is lower than its predecessor, turns the binary
  // search off, because partition_point needs the begun states to form an unbroken front part.
  for (std::size_t k = 0; k < resolvable.size() && ordered; ++k) {
    const std::optional<double>& p = resolvable[k].position;
    ordered = p && !std::isnan(*p) && (k == 0 || *resolvable[k - 1].position <= *p);
  }
  const std::size_t count = data.longest();
  for (std::size_t i = 0; i < count; ++i) {
    if (spent()) return;
    if (!data.has_stack(i)) continue;
    const Stack u = data.stack(i);
    // The time comes from voice 1, whose pitch is about to change, and not from voice 0 as in the
    // other phases.
    const double t1 = data.start(1, i);
    const double m = data.melody_at(i, t1);
    if (m > 60 || states.empty()) continue;

    // The chord: the last resolvable state that has begun by t1, no state
    // starting before the chosen one being passed over for a later start.
    // Out of order, each position scans them all, and counts them against
    // the work budget.
    const Resolvable* chosen = nullptr;
    if (ordered) {
      const double x = t1 + 0.01;
      const auto begun = std::partition_point(resolvable.begin(), resolvable.end(),
                                              [x](const Resolvable& state) { return !(*state.position > x); });
      if (begun != resolvable.begin()) chosen = &*(begun - 1);
    } else {
      work_count::advance_passes(resolvable.size());
      double bound = -kInf;
      for (const Resolvable& state : resolvable) {
        if (state.position && (*state.position > t1 + 0.01 || bound > *state.position)) continue;
        chosen = &state;
        // A state without a position is always accepted when reached. The NaN bound it leaves
        // makes the next comparison false, so it blocks no later state.
        bound = state.position.value_or(std::numeric_limits<double>::quiet_NaN());
      }
    }
    if (chosen == nullptr) continue;
    const double root_interval = chosen->root_interval;
    const std::string_view quality = chosen->quality;
    const double root = pc(data.tonic() + root_interval);
    const bool flat3 = quality == "diminished" || quality == "minor";
    // Diminished gives 0, 3, 6 above the root, minor gives 0, 3, 7, and other qualities are
    // treated as 0, 4, 7.
    const std::array<double, 3> triad{root, pc(root + (flat3 ? 3 : 4)), pc(root + (quality == "diminished" ? 6 : 7))};
    const auto in_triad = [&](double p) { return among(triad, pc(p)); };
    // Scores how well the triad is heard: 100 per tone that sounds at all, 10 more if a harmony
    // voice has it, 5 for the third. A full triad with one tone in the melody alone scores 300 +
    // 20 + 5 = 325.
    const auto coverage = [&](double a, double b) {
      const std::array<double, 4> sounding{pc(m), pc(u[0]), pc(a), pc(b)};
      // Skips the first entry, the melody, so this view covers the three harmony voices.
      const std::span<const double> voices(sounding.data() + 1, 3);
      double score = 0;
      for (const double c : triad) {
        if (among(sounding, c)) score += 100;
        if (among(voices, c)) score += 10;
      }
      if (among(sounding, triad[1])) score += 5;
      return score;
    };
    const double score0 = coverage(u[1], u[2]);
    const double sum0 = u[1] + u[2];

    std::optional<std::pair<double, double>> best;
    double best_score = 0;
    for (double g = 5; g <= 9; ++g) {
      const double a = m - g;
      if (!in_triad(a) || !data.in_scale(a)) continue;
      // Voice 2 stays at least 3 below voice 1 and 9 to 14 below the melody: g = 5 starts at 9, g
      // = 8 starts at 11.
      for (double h = std::max(g + 3, 9.0); h <= 14; ++h) {
        const double b = m - h;
        if (!(b < a) || !in_triad(b) || !data.in_scale(b)) continue;
        if (!clean({m, u[0], a, b})) continue;
        // The pair must be higher in sum than the present one, so this phase can lift the lower
        // voices as a pair but never lower them overall.
        if (!(a + b > sum0)) continue;
        const double score = coverage(a, b);
        if (score < score0) continue;
        // Best coverage first, then the higher pair, then the one found first.
        if (!best || score > best_score || (score == best_score && a + b > best->first + best->second)) {
          best = std::make_pair(a, b);
          best_score = score;
        }
      }
    }
    if (!best) continue;
    data.set_pitch(1, i, best->first);
    data.set_pitch(2, i, best->second);
  }
}

// The order matters: stacks are mended singly, then leaps between them are smoothed, then clashes
// left or caused by that are removed. Phases that compare neighbours need two positions.
void run_phases(PassData& data) {
  const bool positions = data.positions() >= 1;
  const bool pairs = data.positions() >= 2;
  if (positions) local_stack_repair(data);
  if (positions) leap_path_smoothing(data);
  if (pairs) octave_leap_repair(data);
  if (pairs) lower_pair_leap_repair(data);
  if (pairs) wide_lower_pair_leap_repair(data);
  const double soft = data.ceiling(0);
  // The hard ceiling is the higher of headroom and the voice's own ceiling; with no callback the
  // latter is infinite and so is the result. A NaN ceiling is kept out of the maximum and leaves
  // headroom alone as the limit.
  const double hard = std::isnan(soft) ? data.headroom_ceiling() : rp::math_max(data.headroom_ceiling(), soft);
  if (positions) {
    upper_voice_rub_repair(data, soft, hard);
    lower_pair_rub_repair(data);
    lower_voice_melody_clash_repair(data);
  }
  // These two need no guard, as they check for a full stack at each index themselves.
  semitone_rub_repair(data);
  low_melody_lower_voice_repair(data);
}

}  // namespace detail

void apply_close_harmony_3v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                    std::size_t, const CloseHarmony3vBothFinalPassCleanupArgs& args) {
  // Re-voices the stacks of voice 0 above and voices 1 and 2 below the melody.
  if (voices.size() != 3 || args.melodyNotes.empty()) return;
  // The switch is read once here, so the third rule stays the same for all phases of this call.
  // The guard above provides the three voices and the non-empty melody that PassData indexes
  // without checking.
  detail::PassData data(voices, args, detail::close_rehollow_fix_enabled());
  detail::run_phases(data);
}

}  // namespace harmony_core::engine::final_pass_close_harmony_3v_both
