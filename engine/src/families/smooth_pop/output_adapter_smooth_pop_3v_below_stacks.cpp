/*
 * Scores and generates three-voice stacks that sit below a melody note, for callers that revise an
 * arrangement note by note. A stack holds pitches as top, middle, bass (roles 0, 1, 2), and costs
 * are penalties, so lower is better. RangeCtx carries the scale and range limits: pool builders
 * turn them into short per-role pitch lists, the scorer prices combinations of those pitches, and
 * the search keeps the reference stack unless a combination is cheaper. Chord facts come from
 * per-note lists first and from chord states otherwise. Pitch arithmetic stays in doubles, so
 * several tests are phrased to give NaN a defined outcome.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_3v_below_stacks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "analysis/global_machine_clear_analysis.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization {
namespace {

using jsmath::js_max;
using jsmath::js_min;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

// Stands for a stack that is ruled out outright in ordered_stack_cost, and, negated, for "no chord
// state found yet" in walked_facts.
constexpr double kInf = std::numeric_limits<double>::infinity();

// These predicates take a distance already reduced modulo 12, so 13 semitones counts as 1. Callers
// add their own limit on the real distance where wide spacing should excuse the interval.
bool harsh_class(double c) { return c == 1 || c == 6 || c == 11; }
bool near_class(double c) { return c == 1 || c == 2 || c == 10 || c == 11; }
bool semitone(double c) { return c == 1 || c == 11; }

// The register value a low melody lowers the floor of each role to.
double low_melody_floor(int role, double m) {
  // Rows pair with kLimits and columns are roles top, middle, bass. The limits ascend, so the
  // first match is the tightest row: a melody of 50 skips 45 and 48, stops at 54 and gives the
  // bass a floor of 33.
  static constexpr double kRows[4][3] = {{33, 29, 24}, {36, 31, 28}, {40, 38, 33}, {42, 38, 33}};
  static constexpr double kLimits[4] = {45, 48, 54, 60};
  for (std::size_t row = 0; row < 4; ++row)
    if (m <= kLimits[row]) return kRows[row][static_cast<std::size_t>(role)];
  // Reached only for a melody above 60 or NaN; role_floor returns its base before calling in both
  // cases.
  return std::numeric_limits<double>::quiet_NaN();
}

// The third and fifth above the root of a quality text.
std::pair<double, double> triad_steps(std::optional<std::string_view> quality) {
  // An empty optional compares unequal to each of these texts, so an absent or unlisted quality
  // falls through to the major steps 4 and 7.
  if (quality == "diminished") return {3, 6};
  if (quality == "augmented") return {4, 8};
  if (quality == "minor") return {3, 7};
  return {4, 7};
}

// Only the third and fifth are wrapped, so root must already be a pitch class. Root 9 with "minor"
// gives 9, 0, 4. The root stays first in the list.
std::vector<double> triad_on(double root, std::optional<std::string_view> quality) {
  const auto [third, fifth] = triad_steps(quality);
  return {root, pitch_class(root + third), pitch_class(root + fifth)};
}

// The distinct pitch classes of the stack in voice order; `count` of them.
struct StackClasses {
  std::array<double, 3> pcs{};
  std::size_t count = 0;
  // The search stops at count because unused slots hold 0, which would otherwise pass for pitch
  // class 0.
  bool has(double x) const { return std::find(pcs.begin(), pcs.begin() + count, x) != pcs.begin() + count; }
};

// The distinct classes of a stack whose voices have classes `pcs`.
StackClasses distinct_of(const std::array<double, 3>& pcs) {
  StackClasses d;
  for (const double c : pcs)
    if (!d.has(c)) d.pcs[d.count++] = c;
  return d;
}

StackClasses distinct_classes(const Stack& s) { return distinct_of({pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])}); }

// Counts chord entries, not distinct classes: a class listed twice in chord and absent from the
// stack counts twice. The mask path in stack_score counts the same way, and the two must agree.
std::size_t missing_chord_tones(const StackClasses& d, std::span<const double> chord) {
  std::size_t missing = 0;
  for (const double c : chord)
    if (!d.has(c)) ++missing;
  return missing;
}

// Top and middle are two different chord tones while the bass doubles the
// melody's pitch class an octave or more below it.
// The voices' classes, the melody's, and which voices hold chord tones.
struct StackFacts {
  std::array<double, 3> pcs{};
  double pm = 0;
  std::array<bool, 3> in_chord{};
};

StackFacts stack_facts(const Stack& s, std::span<const double> chord, double m) {
  StackFacts f;
  for (std::size_t i = 0; i < 3; ++i) {
    f.pcs[i] = pitch_class(s[i]);
    f.in_chord[i] = contains(chord, f.pcs[i]);
  }
  f.pm = pitch_class(m);
  return f;
}

// With melody 72, chord 0-4-7 and stack 67, 64, 48, the upper voices are classes 7 and 4, the bass
// lies 24 below and shares class 0, so this holds. At 11 semitones or less below the melody it
// never does.
bool bass_doubles_melody(const Stack& s, const StackFacts& f, double m) {
  return f.in_chord[0] && f.in_chord[1] && f.pcs[0] != f.pcs[1] && m - s[2] >= 12 && f.pcs[2] == f.pm;
}

bool middle_shadows_melody(const Stack& s, const StackFacts& f, std::span<const double> chord,
                           std::optional<double> root, double m) {
  // The negated comparison also turns a NaN gap into "no shadow".
  if (chord.empty() || !(m - s[1] >= 12) || f.pcs[1] != f.pm) return false;
  // A bass on the root excuses the doubling. With melody 72, root 0 and chord 0-4-7, stack 67, 60,
  // 52 is a shadow, while 67, 60, 48 is not.
  if (root && f.pcs[2] == *root) return false;
  return f.in_chord[0] && f.in_chord[2] && f.pcs[2] != f.pcs[0];
}

}  // namespace

double RangeCtx::below_max(int role, double melody) const { return role_ceiling(*this, role == 1 ? 1 : 2, melody); }

// Normalises the arguments once so the range helpers need not look at them again. An absent
// placement becomes an empty text.
RangeCtx make_range_ctx(const SmoothPop3vBelowFinalizationArgs& args) {
  RangeCtx ctx;
  ctx.scalePitchClasses = scale_set_of(args.scalePitchClasses);
  ctx.rangeContext = args.rangeContext;
  ctx.placement = args.placement ? std::string(*args.placement) : std::string();
  ctx.voiceCount = 3;
  ctx.harmonyMinPitchBass = args.harmonyMinPitchBass;
  ctx.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
  return ctx;
}

std::optional<std::vector<double>> scale_set_of(std::optional<std::span<const double>> values) {
  // An empty scale means no scale limit. Returned as an empty list it would instead make the scale
  // tests reject every pitch.
  if (!values || values->empty()) return std::nullopt;
  std::vector<double> out;
  for (const double v : *values) pitch_arithmetic::add_unique(out, pitch_class(v));
  return out;
}

double role_floor(const RangeCtx& ctx, int role, double melody) {
  const double base = role == 2 ? ctx.harmonyMinPitchBass : ctx.harmonyMinPitchUpper;
  // Written as a negation so that a NaN melody takes the plain base as well.
  if (!(melody <= 60)) return base;
  // The table can lower the floor but not raise it: for the bass under a melody of 50, a base of
  // 40 becomes 33, while a base of 30 stays 30.
  return js_min(base, low_melody_floor(role, melody));
}

double role_ceiling(const RangeCtx& ctx, int role, double melody) {
  const auto& rc = ctx.rangeContext;
  double base = rc.harmonyMaxBelow;
  // The bass cap applies only to the role the range context names as its bass voice, and only
  // tightens the general maximum.
  if (rc.harmonyMaxPitchBass && rc.bassVoiceIdx == role) base = js_min(base, *rc.harmonyMaxPitchBass);
  // The resolver is handed a voice number that starts at 1, hence role + 1.
  base = output_adapter_range_semantics::resolve_smooth_pop_adaptive_below_max_pitch(
      static_cast<std::uint8_t>(role + 1), melody, base);
  // A NaN base means there is no usable cap. Either way the result is at most one semitone under
  // the melody.
  return std::isnan(base) ? melody - 1 : js_min(melody - 1, base);
}

// Returns places rather than keys, so a caller can pick from a list that runs parallel to keys.
// Equal keys keep their input order: keys 3, 1, 3, 0 with count 3 give places 3, 1, 0.
std::vector<std::size_t> stable_smallest(std::span<const double> keys, std::size_t count) {
  // partial_sort needs its middle iterator inside the range, so a count larger than the input is
  // cut down first.
  count = std::min(count, keys.size());
  std::vector<std::size_t> places(keys.size());
  for (std::size_t k = 0; k < places.size(); ++k) places[k] = k;
  if (std::any_of(keys.begin(), keys.end(), [](double k) { return std::isnan(k); })) {
    std::stable_sort(places.begin(), places.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  } else {
    // Without NaN, key then place is a strict order whose first places are
    // the stable sort's.
    std::partial_sort(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(count), places.end(),
                      [&](std::size_t a, std::size_t b) { return keys[a] < keys[b] || (keys[a] == keys[b] && a < b); });
  }
  places.resize(count);
  return places;
}

Stack stack_at(const Voices& voices, std::size_t i) {
  if (voices.size() < 3 || i >= voices[0].notes.size() || i >= voices[1].notes.size() || i >= voices[2].notes.size())
    tsr::panic("smooth-pop below stack: note index within the three voices");
  return {voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
}

// The check covers all three voices before the first write, so a bad index cannot leave a stack
// half written.
void write_stack(Voices& voices, std::size_t i, const Stack& stack) {
  stack_at(voices, i);  // the same index check
  for (std::size_t v = 0; v < 3; ++v) voices[v].notes[i].pitch = stack[v];
}

bool has_redundant_middle_melody_shadow(const Stack& s, std::span<const double> chord, std::optional<double> root,
                                        double m) {
  return middle_shadows_melody(s, stack_facts(s, chord, m), chord, root, m);
}

namespace {

bool strong_beat(double start) {
  const double beat = std::fmod(start, 4.0);
  // The comparison is exact. A start of 6 leaves 2 and is strong; 5 leaves 1 and 2.01 leaves 2.01,
  // and neither is.
  return beat == 0 || beat == 2;
}

// Nothing checks capacity here, so amounts must have room for the most terms voice_terms can add
// to a single voice. Keep this in mind when adding a term.
void add_amount(VoiceTerms& t, double x) { t.amounts[t.count++] = x; }

// Voice i of a stack at pitch p moving from r_i: its class, whether it is a
// chord tone, and the amounts its terms add, in score order.
void voice_terms(VoiceTerms& t, const RangeCtx& ctx, std::size_t i, double p, double r_i,
                 std::span<const double> chord, std::optional<double> root, double m, bool strong) {
  // The weights are indexed by role. Leaving the chord or rubbing a semitone against the melody
  // costs less in the bass than in the top voice.
  static constexpr double kMotion[3] = {1.1, 1.1, 0.9};
  static constexpr double kNonChord[3] = {220, 220, 120};
  static constexpr double kSemitone[3] = {760, 520, 260};
  t.count = 0;
  t.pc = pitch_class(p);
  t.chordTones = 0;
  // Bit j records that the voice equals chord entry j: class 4 in chord 0-4-7 sets bit 1, giving
  // mask 2. Longer chords do not fit 64 bits, so the mask stays 0 and stack_score compares classes
  // instead.
  if (chord.size() <= 64)
    for (std::size_t j = 0; j < chord.size(); ++j)
      if (chord[j] == t.pc) t.chordTones |= std::uint64_t{1} << j;
  t.inChord = contains(chord, t.pc);
  // d keeps its sign, so a voice above the melody has a negative gap and falls under the "too
  // close" tests below; a is the plain distance used for interval tests.
  const double d = m - p;
  const double a = std::fabs(d);
  const double c = jsmath::js_rem12(a);
  const double pc = t.pc;
  add_amount(t, std::fabs(p - r_i) * kMotion[i]);
  if (ctx.scalePitchClasses && !contains(*ctx.scalePitchClasses, pc)) add_amount(t, 1200);
  if (!t.inChord) add_amount(t, kNonChord[i]);
  if (p >= m) add_amount(t, 2000);
  if (p < role_floor(ctx, static_cast<int>(i), m)) add_amount(t, 1100);
  // Prices the bass by its distance above the root: the root earns 45 and the fifth 18, a third of
  // 3 or 4 semitones is neutral, and any other distance costs 36.
  if (i == 2 && root) {
    const double k = pitch_class(pc - *root);
    if (k == 0) add_amount(t, -45);
    else if (k == 7) add_amount(t, -18);
    else if (k != 3 && k != 4) add_amount(t, 36);
  }
  // Applies at any octave distance and adds to the close-range terms below. A top voice one
  // semitone under the melody pays 760 here, then 1200, 1200 and 260, which is 3420 before its
  // remaining terms.
  if (semitone(c)) add_amount(t, kSemitone[i]);
  if (i == 0) {
    // The top voice may sit 3 to 14 semitones down without a gap cost, and 4 to 11 is rewarded. A
    // gap of 16 costs 20.
    if (d < 3) add_amount(t, 1200);
    if (d > 14) add_amount(t, 10 * (d - 14));
    if (a <= 8 && harsh_class(c)) add_amount(t, 1200);
    if (a <= 5 && near_class(c)) add_amount(t, 260);
    if (d >= 4 && d <= 11) add_amount(t, -28);
  } else if (i == 1) {
    // The middle voice has the same shape shifted lower: free from 5 to 20, rewarded from 7 to 16,
    // with milder rates.
    if (d < 5) add_amount(t, 520);
    if (d > 20) add_amount(t, 5 * (d - 20));
    if (a <= 8 && harsh_class(c)) add_amount(t, 620);
    if (a <= 6 && near_class(c)) add_amount(t, 110);
    if (d >= 7 && d <= 16) add_amount(t, -16);
  } else {
    if (d < 8) add_amount(t, 180);
    if (d > 28) add_amount(t, 2 * (d - 28));
    // Very low basses pay by depth on top of any floor penalty: pitch 27 adds 24.
    if (p < 29) add_amount(t, 12 * (29 - p));
    if (strong && t.inChord) add_amount(t, -10);
  }
}

// The score of stack s from its voices' terms. Every term is added to the
// running cost one at a time, in one fixed order, so a sum is the same
// however the terms were come by.
double stack_score(const std::array<const VoiceTerms*, 3>& v, const Stack& s, std::span<const double> chord,
                   std::optional<double> root, double m, double pm) {
  // The facts are rebuilt from the voice terms instead of the pitches, so reused terms need no
  // class or chord lookups. The terms must therefore belong to the pitches in s.
  StackFacts facts;
  for (std::size_t i = 0; i < 3; ++i) {
    facts.pcs[i] = v[i]->pc;
    facts.in_chord[i] = v[i]->inChord;
  }
  facts.pm = pm;
  const std::array<double, 3>& pcs = facts.pcs;
  // A chord tone is missing when no voice's class is it: the voices' masks
  // of the chord entries they equal tell at once (for chords of up to 64).
  std::size_t missing = 0;
  if (chord.size() <= 64) {
    // Shifting a 64-bit value by 64 is undefined, so a chord of exactly 64 entries gets its full
    // mask directly.
    const std::uint64_t all = chord.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << chord.size()) - 1;
    // For a three-note chord the full mask is 111 in binary. Voices with masks 001, 100 and 001
    // leave 010, so one tone is missing and costs 180.
    missing = static_cast<std::size_t>(std::popcount(all & ~(v[0]->chordTones | v[1]->chordTones | v[2]->chordTones)));
  } else {
    missing = missing_chord_tones(distinct_of(pcs), chord);
  }
  double cost = 180.0 * static_cast<double>(missing);
  // Adding a subtotal for each voice instead could round differently and change which of two close
  // stacks wins.
  for (const VoiceTerms* t : v)
    for (std::size_t k = 0; k < t->count; ++k) cost += t->amounts[k];

  static constexpr std::size_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& pair : kPairs) {
    const double upper = s[pair[0]];
    const double lower = s[pair[1]];
    const double e = upper - lower;
    const double ae = std::fabs(e);
    const double c = jsmath::js_rem12(ae);
    // Voices must descend strictly. A unison pays both this and the next penalty, 3000 in total,
    // while a crossing pays 1800 plus any interval terms.
    if (upper <= lower) cost += 1800;
    if (e == 0) cost += 1200;
    if (ae <= 8 && harsh_class(c)) cost += 620;
    if (ae <= 6 && near_class(c)) cost += 240;
  }

  // These gaps are signed, so crossed voices, having negative gaps, also count as too tight.
  const double e01 = s[0] - s[1];
  const double e12 = s[1] - s[2];
  // Close spacing is judged more strictly in a low register. With both upper voices at or below
  // 60, a gap of 2 costs 760, 520 and 240 here, while a gap of 5 to 9 earns 70.
  const bool upper_low = js_max(s[0], s[1]) <= 60;
  const bool lower_low = js_max(s[1], s[2]) <= 58;
  if (e01 <= 2) cost += 760;
  if (upper_low) {
    if (e01 <= 4) cost += 520;
    if (e01 <= 5 && near_class(jsmath::js_rem12(std::fabs(e01)))) cost += 240;
    if (e01 >= 5 && e01 <= 9) cost -= 70;
  }
  if (e12 <= 2) cost += 420;
  if (lower_low) {
    if (e12 <= 3) cost += 320;
    if (e12 <= 4 && near_class(jsmath::js_rem12(std::fabs(e12)))) cost += 180;
    if (e12 >= 4 && e12 <= 9) cost -= 36;
  }

  // The surcharge grows as the doubling moves away from 18 semitones: melody 72 over bass 48 is a
  // gap of 24 and costs 680 + 60 = 740.
  if (bass_doubles_melody(s, facts, m)) cost += 680 + 10 * std::fabs((m - s[2]) - 18);
  if (middle_shadows_melody(s, facts, chord, root, m)) cost += 1800 + 24 * std::fabs((m - s[1]) - 12);
  if (upper_low && pcs[0] == pcs[1] && e01 <= 12) cost += 220;
  if (lower_low && pcs[1] == pcs[2] && e12 <= 12) cost += 120;
  return cost;
}

}  // namespace

double score_stack(const RangeCtx& ctx, const Stack& s, const Stack& r, std::span<const double> chord,
                   std::optional<double> root, double m, double start) {
  // The StackScorer calls advance the work count by the same 5, so swapping one scoring path for
  // another leaves the count for a scored stack unchanged.
  work_count::advance(5);
  const bool strong = strong_beat(start);
  std::array<VoiceTerms, 3> terms;
  for (std::size_t i = 0; i < 3; ++i) voice_terms(terms[i], ctx, i, s[i], r[i], chord, root, m, strong);
  return stack_score({&terms[0], &terms[1], &terms[2]}, s, chord, root, m, pitch_class(m));
}

// Fixes what stays the same across the stacks tried for one note, so the melody class and the beat
// are worked out once. The context is held by address and must outlive the scorer.
StackScorer::StackScorer(const RangeCtx& ctx, const Stack& reference, std::span<const double> chord,
                         std::optional<double> root, double melody, double start)
    : ctx_(&ctx),
      reference_(reference),
      chord_(chord),
      root_(root),
      melody_(melody),
      melody_class_(pitch_class(melody)),
      strong_(strong_beat(start)) {}

// The result runs parallel to pitches. Terms depend on one voice only, so a search can compute
// them once for each pool entry and combine them freely through the overload below.
std::vector<VoiceTerms> StackScorer::terms_of(std::size_t voice, std::span<const double> pitches) const {
  std::vector<VoiceTerms> out(pitches.size());
  for (std::size_t k = 0; k < pitches.size(); ++k)
    voice_terms(out[k], *ctx_, voice, pitches[k], reference_[voice], chord_, root_, melody_, strong_);
  return out;
}

// terms[i] must have been made by this scorer for voice i at pitch s[i]; nothing here checks it.
double StackScorer::operator()(const std::array<const VoiceTerms*, 3>& terms, const Stack& s) const {
  work_count::advance(5);
  return stack_score(terms, s, chord_, root_, melody_, melody_class_);
}

double StackScorer::operator()(const Stack& s) const {
  work_count::advance(5);
  std::array<VoiceTerms, 3> own;
  // The callback reads only the voice index, its pitch and values fixed at construction, so terms
  // for the same voice and pitch come out identical whenever they are made.
  const auto terms = made_.values(
      s,
      [&](VoiceTerms& t, std::size_t i) {
        voice_terms(t, *ctx_, i, s[i], reference_[i], chord_, root_, melody_, strong_);
      },
      own);
  return stack_score(terms, s, chord_, root_, melody_, melody_class_);
}

// y contributes only its octave. For x = 4 and y = 62 the octave is 5, giving 40, 52, 64, 76, 88,
// so the middle entry is not always the one nearest y.
std::array<double, 5> candidate_pitches_for_pc(double x, double y) {
  const double c = pitch_class(x);
  const double o = std::floor(y / 12);
  return {(o - 2) * 12 + c, (o - 1) * 12 + c, o * 12 + c, (o + 1) * 12 + c, (o + 2) * 12 + c};
}

namespace {

// The common shape of the pools: gathered without repeats, filtered by range,
// melody and scale, stably sorted by `key`, cut to `max`.
class PoolBuilder {
 public:
  // Keeps a reference to the context, so the builder must not outlive it. The floor and ceiling
  // are fixed here for one role under one melody note.
  PoolBuilder(const RangeCtx& ctx, int role, double melody)
      : ctx_(ctx), floor_(role_floor(ctx, role, melody)), ceiling_(role_ceiling(ctx, role, melody)), m_(melody) {}

  void add(double p) { raw_.add(p); }
  void add_octaves(double pc, double anchor) {
    for (const double p : candidate_pitches_for_pc(pc, anchor)) add(p);
  }

  // Equal keys keep the order in which pitches were added, so the order of add calls in the pool
  // functions decides ties and, at the cut, which pitches survive. The result may be empty.
  template <class Key>
  std::vector<double> finish(Key key, std::size_t max) const {
    std::vector<double> kept;
    for (const double p : raw_.items()) {
      // The negated range test drops NaN pitches too.
      if (!(floor_ <= p && p <= ceiling_ && p < m_)) continue;
      if (ctx_.scalePitchClasses && !contains(*ctx_.scalePitchClasses, pitch_class(p))) continue;
      kept.push_back(p);
    }
    std::vector<double> keys;
    keys.reserve(kept.size());
    for (const double p : kept) keys.push_back(key(p));
    std::vector<double> out;
    for (const std::size_t k : stable_smallest(keys, max)) out.push_back(kept[k]);
    return out;
  }

 private:
  const RangeCtx& ctx_;
  double floor_;
  double ceiling_;
  double m_;
  pitch_arithmetic::UniqueList raw_;
};

// Lists the octave centres for a role: the current pitch, the second reference if given, then the
// melody less the steps in that role's row. With current 50, melody 72 and steps 12, 16, 19, 24
// this is 50, 60, 56, 53, 48. There must be a row for the role.
std::vector<double> anchors(int role, double cur, double m, std::initializer_list<std::initializer_list<double>> rows,
                            std::optional<double> ref2 = std::nullopt) {
  std::vector<double> out = {cur};
  if (ref2) out.push_back(*ref2);
  const auto& row = *(rows.begin() + role);
  for (const double step : row) out.push_back(m - step);
  return out;
}

}  // namespace

std::vector<double> build_candidate_pool(const RangeCtx& ctx, int role, std::span<const double> chord,
                                         std::optional<double> root, double cur, double m) {
  PoolBuilder b(ctx, role, m);
  b.add(cur);
  // Steps of 6 and 11 semitones are left out; such pitches enter only through the chord tones or
  // the root below.
  for (const double k : {-12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12}) b.add(cur + k);
  if (!chord.empty()) {
    for (const double a : anchors(role, cur, m, {{3, 5, 7, 9, 12}, {7, 9, 12, 15, 17}, {10, 12, 15, 19, 24}}))
      for (const double pc : chord) b.add_octaves(pc, a);
  }
  if (role == 2 && root)
    for (const double a : {cur, m - 12, m - 15, m - 19, m - 24}) b.add_octaves(*root, a);
  std::vector<double> pool = b.finish(
      [&](double p) {
        const double d = m - p;
        // The key is the distance moved plus fees for a poor fit. For a top voice at 64 under
        // melody 72 with chord 0-4-7, 67 scores 3 and 65 scores 1 + 40 = 41, so the chord tone
        // comes first.
        double key = std::fabs(p - cur);
        if (!contains(chord, pitch_class(p))) key += role == 2 ? 24 : 40;
        if (role == 0) {
          if (d < 3) key += 180;
          if (d > 16) key += 26;
        } else if (role == 1) {
          if (d < 5) key += 90;
          if (d > 20) key += 14;
        } else {
          if (root && pitch_class(p) != *root) key += 12;
          if (d < 8) key += 40;
          if (d > 28) key += 10;
          if (p < 29) key += 18;
        }
        return key;
      },
      16);
  // Guarantees a non-empty pool for combining, at the price that this one pitch may lie outside
  // the range or scale.
  if (pool.empty()) pool.push_back(cur);
  return pool;
}

std::vector<double> anchored_role_pool(const RangeCtx& ctx, int role, std::span<const double> classes,
                                       std::optional<double> root, double cur, double m) {
  std::vector<double> used;
  // The root goes in first, so its octaves win ties for the bass, and it is offered even when
  // classes does not contain it.
  if (role == 2 && root) used.push_back(*root);
  for (const double pc : classes)
    if (!(role == 1 && pc == pitch_class(m))) used.push_back(pc);
  PoolBuilder b(ctx, role, m);
  b.add(cur);
  const auto list = anchors(role, cur, m, {{5, 7, 8, 10, 12}, {7, 9, 10, 12, 14}, {10, 12, 15, 17, 19}});
  for (const double pc : used)
    for (const double a : list) b.add_octaves(pc, a);
  return b.finish([cur](double p) { return std::fabs(p - cur); }, 12);
}

// The current pitch serves only as an anchor here; it is in the pool only if its class is among
// classes. Unlike build_candidate_pool there is no fallback, so callers can get an empty list.
std::vector<double> interval_role_pool(const RangeCtx& ctx, int role, std::span<const double> classes, double cur,
                                       double m) {
  PoolBuilder b(ctx, role, m);
  const auto list = anchors(role, cur, m, {{4, 7, 12}, {8, 12, 16}, {12, 16, 19, 24}});
  for (const double pc : classes)
    for (const double a : list) b.add_octaves(pc, a);
  return b.finish([cur](double p) { return std::fabs(p - cur); }, 12);
}

// Moves a voice by octaves only, keeping its pitch class. Lower shifts are added before upper
// ones, so they win ties: from 60 the order is 60, 48, 72, 36, 84 before range filtering.
std::vector<double> octave_shift_pool(const RangeCtx& ctx, int role, double cur, double m) {
  PoolBuilder b(ctx, role, m);
  for (const double p : {cur, cur - 24, cur - 12, cur + 12, cur + 24}) b.add(p);
  std::vector<double> pool = b.finish([cur](double p) { return std::fabs(p - cur); }, 5);
  if (pool.empty()) pool.push_back(cur);
  return pool;
}

std::vector<double> single_pc_two_anchor_pool(const RangeCtx& ctx, int role, double x, double cur, double ref2,
                                              double m) {
  PoolBuilder b(ctx, role, m);
  for (const double a : anchors(role, cur, m, {{5, 7, 9}, {8, 10, 12}, {12, 15, 17}}, ref2)) b.add_octaves(x, a);
  // The current pitch outweighs the second reference, but not entirely. With cur 55 and ref2 52,
  // pitch 60 scores 5 + 6 = 11 and 48 scores 7 + 3 = 10, so 48 leads although 60 is nearer to cur.
  return b.finish([cur, ref2](double p) { return std::fabs(p - cur) + 0.75 * std::fabs(p - ref2); }, 8);
}

std::vector<double> single_pc_role_pool(const RangeCtx& ctx, int role, double x, double cur, double m) {
  PoolBuilder b(ctx, role, m);
  for (const double a : anchors(role, cur, m, {{5, 7, 8, 10}, {8, 10, 12, 14}, {12, 15, 17, 19}})) b.add_octaves(x, a);
  return b.finish([cur](double p) { return std::fabs(p - cur); }, 10);
}

std::vector<double> two_anchor_role_pool(const RangeCtx& ctx, int role, std::span<const double> classes, double cur,
                                         double ref2, double m) {
  PoolBuilder b(ctx, role, m);
  const auto list = anchors(role, cur, m, {{5, 7, 8, 10}, {8, 10, 12, 14}, {12, 15, 17, 19}}, ref2);
  for (const double pc : classes)
    for (const double a : list) b.add_octaves(pc, a);
  // The second reference widens the set of octaves gathered but does not affect the ranking, which
  // follows the distance from cur alone.
  return b.finish([cur](double p) { return std::fabs(p - cur); }, 16);
}

// Runs the filtered form with a filter that accepts every stack.
void score_descending_stacks(const StackScorer& score, const std::array<std::vector<double>, 3>& pools,
                             std::vector<Stack>& stacks, std::vector<double>& costs) {
  score_descending_stacks(score, pools, stacks, costs, [](const Stack&) { return true; });
}

StackSearch search_best_stack(const std::array<std::vector<double>, 3>& pools, const StackSearchContext& c) {
  const StackScorer score(*c.ctx, c.reference, c.chord, c.root, c.melody, c.start);
  StackSearch out;
  // Starting from the reference means that empty pools, or pools with nothing better, return it
  // unchanged with its own cost.
  out.best = c.reference;
  out.referenceCost = score(c.reference);
  out.bestCost = out.referenceCost;
  score_descending_stacks(score, pools, out.tried, out.costs);
  for (std::size_t k = 0; k < out.tried.size(); ++k) {
    // The small margin keeps rounding noise from replacing a stack, so near ties stay with the
    // reference or the earlier candidate. tried and costs must stay parallel for this index to be
    // valid.
    if (out.bestCost > out.costs[k] + 1e-6) {
      out.best = out.tried[k];
      out.bestCost = out.costs[k];
    }
  }
  return out;
}

double score_sequence_transition(const Stack& a, const Stack& b) {
  double cost = 0;
  int leaps = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const double d = std::fabs(b[i] - a[i]);
    const double w = i < 2 ? 0.86 : 0.78;
    // The cost jumps at 10 and again at 12 semitones. For an upper voice, 9 costs 7.74, 10 costs
    // 8.6 + 126 = 134.6, and 12 costs 10.32 + 768 = 778.32.
    if (d < 10) {
      cost += w * d;
    } else if (d < 12) {
      cost += w * d + 110 + 16 * (d - 9);
    } else {
      cost += w * d + 720 + 48 * (d - 11);
      ++leaps;
    }
  }
  // A single leap pays only its own fee; two leaping voices add 440 and three add 660.
  if (leaps >= 2) cost += 220.0 * leaps;
  return cost;
}

// Describes voices by their distance above the root, so transposed copies match: 67, 64, 48 over
// root 0 and 69, 66, 50 over root 2 both read 7/4/0.
std::string role_signature_text(const Stack& s, double root) {
  using global_machine_clear_analysis::fmt_num;
  return fmt_num(pitch_class(pitch_class(s[0]) - root)) + "/" + fmt_num(pitch_class(pitch_class(s[1]) - root)) + "/" +
         fmt_num(pitch_class(pitch_class(s[2]) - root));
}

// Covers the top and middle voices only; two stacks that differ just in the bass give the same
// text.
std::string interval_signature_text(const Stack& s, double m) {
  using global_machine_clear_analysis::fmt_num;
  return fmt_num(m - s[0]) + "/" + fmt_num(m - s[1]);
}

std::optional<std::string> resolve_role_signature(const Stack& s, std::span<const double> chord,
                                                  std::optional<double> root) {
  if (chord.size() < 3 || !root) return std::nullopt;
  StackClasses collected;
  for (const double p : s) {
    const double c = pitch_class(p);
    if (contains(chord, c) && !collected.has(c)) collected.pcs[collected.count++] = c;
  }
  // The three voices must hold three different chord tones; a doubled or foreign class leaves the
  // count short and yields no signature.
  if (collected.count != 3) return std::nullopt;
  return role_signature_text(s, *root);
}

std::optional<std::string> complete_stack_signature(const Stack& s, std::span<const double> chord,
                                                    std::optional<double> root) {
  if (!root) return std::nullopt;
  // Looser than resolve_role_signature: a two-note chord qualifies, as does a stack with a doubled
  // or foreign note, provided no chord tone is missing. A chord of four or more distinct classes
  // cannot qualify with three voices.
  if (missing_chord_tones(distinct_classes(s), chord) != 0) return std::nullopt;
  return role_signature_text(s, *root);
}

namespace {

// The chord facts a chord state yields past the per-note lists: its symbol's
// triad over the tonic, or none without a known root and quality.
std::optional<ChordFacts> state_facts(const output_adapter_chord_metadata::MetaChordState& state, double tonic) {
  const std::optional<double> interval = chord_metadata::chord_root_interval(state.chord);
  const std::optional<std::string_view> quality = chord_metadata::chord_quality(state.chord);
  if (!interval || !quality) return std::nullopt;
  // The interval is relative to the tonic: interval 7 over tonic 9 makes root 4, and a minor
  // quality then gives 4, 7, 11.
  const double root = pitch_class(*interval + tonic);
  return ChordFacts{root, triad_on(root, quality)};
}

// The chord facts of note i from the per-note lists, when they hold it.
std::optional<ChordFacts> listed_facts(const SmoothPop3vBelowFinalizationArgs& args, std::size_t i) {
  const auto root_at = [&]() -> std::optional<double> {
    if (args.chordRoots && i < args.chordRoots->size() && (*args.chordRoots)[i]) return pitch_class(*(*args.chordRoots)[i]);
    return std::nullopt;
  };
  if (args.chordPitchClassesByPosition && i < args.chordPitchClassesByPosition->size()) {
    std::vector<double> pcs;
    for (const double v : (*args.chordPitchClassesByPosition)[i]) pitch_arithmetic::add_unique(pcs, pitch_class(v));
    // An empty class list for this note is treated like no list, and the root and quality below
    // are tried.
    if (!pcs.empty()) {
      const std::optional<double> root = root_at();
      // Without a listed root the first class stands in for it. Braced initialisers are evaluated
      // left to right, so front() is read before the list is moved away.
      return ChordFacts{root ? *root : pcs.front(), std::move(pcs)};
    }
  }
  if (const std::optional<double> root = root_at()) {
    std::optional<std::string_view> quality;
    if (args.chordQualities && i < args.chordQualities->size() && (*args.chordQualities)[i])
      quality = *(*args.chordQualities)[i];
    return ChordFacts{*root, triad_on(*root, quality)};
  }
  return std::nullopt;
}

// The facts of the latest chord state starting by t + 0.01 that yields
// some, a later state winning a tie, walking every state.
ChordFacts walked_facts(const SmoothPop3vBelowFinalizationArgs& args, double t) {
  // The tolerance lets a chord marked slightly late still govern the note: a state at 4.005
  // applies to a note at 4.
  const double limit = t + 0.01;
  double best = -kInf;
  ChordFacts found;
  for (const auto& state : args.chordStates) {
    const double s = state.position.value_or(0);
    if (s > limit || s < best) continue;
    std::optional<ChordFacts> facts = state_facts(state, args.tonic.value_or(0));
    // A state without facts is passed over without touching best, so the previous usable chord
    // stays in force.
    if (!facts) continue;
    found = std::move(*facts);
    best = s;
  }
  return found;
}

}  // namespace

// Per-note lists take precedence; chord states are consulted only when the lists yield nothing for
// this note.
ChordFacts chord_info_at(const SmoothPop3vBelowFinalizationArgs& args, std::size_t i, double t) {
  if (std::optional<ChordFacts> listed = listed_facts(args, i)) return std::move(*listed);
  return walked_facts(args, t);
}

// Parses the chord states once so that later lookups need not. The callbacks given to latest_ read
// yields_, so yields_ must be declared before latest_ in the class. The arguments are held by
// address and must outlive the table.
ChordFactsTable::ChordFactsTable(const SmoothPop3vBelowFinalizationArgs& args)
    : args_(&args),
      yields_([&] {
        std::vector<std::optional<ChordFacts>> yields;
        yields.reserve(args.chordStates.size());
        for (const auto& state : args.chordStates) yields.push_back(state_facts(state, args.tonic.value_or(0)));
        return yields;
      }()),
      latest_(
          args.chordStates.size(), [&](std::size_t i) { return args.chordStates[i].position.value_or(0); },
          [&](std::size_t i) { return yields_[i].has_value(); }) {}

ChordFacts ChordFactsTable::at(std::size_t index, double start) const {
  if (std::optional<ChordFacts> listed = listed_facts(*args_, index)) return std::move(*listed);
  // The quick lookup relies on ascending starts; otherwise the full walk gives the same answer as
  // chord_info_at.
  if (!latest_.ascending()) return walked_facts(*args_, start);
  // Over ascending starts the walk ends on the last yielding state of those
  // begun by the limit; a NaN limit passes over none.
  const std::optional<std::size_t> k = latest_.latest_by_or_every(start + 0.01);
  return k ? *yields_[*k] : ChordFacts{};
}

ChordFacts chord_facts_at(const RangeCtx& ctx, const SmoothPop3vBelowFinalizationArgs& args, std::size_t index,
                          double start) {
  // Uses the prepared table when the context has one. That table must have been built from these
  // same args, or the two branches would disagree.
  return ctx.chordFacts ? ctx.chordFacts->at(index, start) : chord_info_at(args, index, start);
}

// Compares as multisets, ignoring order and octave: 0, 4, 7 equals 19, 12, 16, but 0, 0, 4 differs
// from 0, 4, 4.
bool same_pitch_class_content(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size()) return false;
  std::vector<double> x;
  std::vector<double> y;
  for (const double v : a) x.push_back(pitch_class(v));
  for (const double v : b) y.push_back(pitch_class(v));
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}

bool clashes_with_stack(const Stack& s, double x) {
  for (const double v : s) {
    const double d = std::fabs(v - x);
    const double c = jsmath::js_rem12(d);
    // Semitone classes clash at any distance, so 13 apart clashes, while a tritone clashes at 6
    // but not at 18.
    if (semitone(c) || (c == 6 && d <= 8)) return true;
  }
  return false;
}

bool stack_covers_chord(const Stack& s, std::span<const double> chord, double m) {
  std::vector<double> covered;
  for (const double p : s) {
    const double c = pitch_class(p);
    if (contains(chord, c)) pitch_arithmetic::add_unique(covered, c);
  }
  const bool strict = chord.size() >= 2;
  // chord[1] is read only when the chord has at least two entries; shorter chords pass 0 and a
  // false strict flag.
  const std::size_t blocked = chordal_melody_blockers::count_blocked_uncovered_chord_tones(
      chord, covered, strict, m, strict ? chord[1] : 0);
  // Tones reported as blocked are excused: for a three-note chord, two covered and one blocked is
  // enough.
  return covered.size() + blocked >= chord.size();
}

// Arguments are the previous top and bass, the new top and bass, then the previous and new melody.
// The move counts only while the melody shifts by at most 3 semitones.
bool is_bass_stretch_move(double pt, double pb, double nt, double nb, double mp, double m) {
  const double w = std::fabs(nb - pb);
  const double gap_prev = mp - pb;
  const double gap_new = m - nb;
  if (std::fabs(m - mp) > 3) return false;
  // Catches a bass that drops away from a compact spacing: under a steady melody of 72, a bass
  // going from 60 to 55 moves 5 and widens the gap from 12 to 17.
  if (w >= 5 && gap_prev <= 12 && gap_new >= 15) return true;
  // Bass moves of an octave or more count when the top voice hardly moves or the gap to the melody
  // changes by 6 or more.
  if (w >= 12 && js_max(gap_new, gap_prev) >= 12)
    return std::fabs(nt - pt) <= 4 || std::fabs(gap_new - gap_prev) >= 6;
  return false;
}

// Prices a new bass b under the existing top and middle voices; upper[2] is the bass being
// replaced and serves only as the motion reference.
double bottom_pitch_cost(double b, const Stack& upper, std::span<const double> chord, std::optional<double> root,
                         double m) {
  const double t = upper[0];
  const double u = upper[1];
  const double r = upper[2];
  const double pb = pitch_class(b);
  const bool on_root = root && pb == *root;
  double cost = 8 * std::fabs((m - b) - 18) + 1.2 * std::fabs(b - r);
  if (u - b < 5) cost += 260;
  if (u - b > 16) cost += 14 * (u - b - 16);
  // Doubling the melody costs 40 when the bass is on the root and the middle voice has another
  // class, and 900 otherwise.
  if (pb == pitch_class(m)) cost += on_root && pitch_class(u) != pitch_class(m) ? 40 : 900;
  if (!contains(chord, pb)) cost += 320;
  if (pb == pitch_class(u) || pb == pitch_class(t)) cost += 24;
  if (b < 29) cost += 16 * (29 - b);
  if (on_root && *root != pitch_class(m)) cost -= 10;
  return cost;
}

double ordered_stack_cost(const Stack& s, const Stack& r, std::span<const double> chord, std::optional<double> root,
                          double m) {
  // Later lines rely on this order: the gaps are known to be positive, so they are reduced modulo
  // 12 without taking absolute values.
  if (!(s[2] < s[1] && s[1] < s[0] && s[0] < m)) return kInf;
  double cost = 900.0 * static_cast<double>(missing_chord_tones(distinct_classes(s), chord));
  static constexpr double kMotion[3] = {1.05, 1.05, 0.9};
  static constexpr double kTargetWeight[3] = {16, 12, 8};
  static constexpr double kTarget[3] = {7, 10, 15};
  for (std::size_t i = 0; i < 3; ++i) {
    const double d = m - s[i];
    const double c = jsmath::js_rem12(d);
    cost += kMotion[i] * std::fabs(s[i] - r[i]);
    if (!contains(chord, pitch_class(s[i]))) cost += 480;
    if (d <= 8 && harsh_class(c)) cost += 1600;
    if (i < 2 && d <= 6 && near_class(c)) cost += 360;
    // Pulls the voices towards fixed gaps of 7, 10 and 15 under the melody. Below 72, the stack
    // 65, 62, 57 pays nothing here.
    cost += kTargetWeight[i] * std::fabs(d - kTarget[i]);
  }
  static constexpr std::size_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& pair : kPairs) {
    const double e = s[pair[0]] - s[pair[1]];
    const double c = jsmath::js_rem12(e);
    if (e <= 8 && harsh_class(c)) cost += 1200;
    if (s[pair[0]] <= 58 && e <= 3 && near_class(c)) cost += 420;
  }
  if (has_redundant_middle_melody_shadow(s, chord, root, m)) cost += 2600;
  const bool bass_on_root = root && pitch_class(s[2]) == *root;
  if (bass_doubles_melody(s, stack_facts(s, chord, m), m))
    cost += pitch_class(s[1]) != pitch_class(m) && bass_on_root ? 80 : 980 + 10 * std::fabs((m - s[2]) - 17);
  if (bass_on_root) cost -= 90;
  return cost;
}

// Judges two neighbouring stacks together, including the moves in from before and out to after. A
// missing neighbour adds nothing.
double stack_pair_cost(const RangeCtx& ctx, const Stack& s1, const Stack& s2, const NoteFacts& n1, const NoteFacts& n2,
                       const std::optional<Stack>& before, const std::optional<Stack>& after) {
  double cost = score_stack(ctx, s1, n1.reference, n1.chord, n1.root, n1.melody, n1.start) +
                score_stack(ctx, s2, n2.reference, n2.chord, n2.root, n2.melody, n2.start);
  cost += score_sequence_transition(s1, s2);
  if (before) cost += score_sequence_transition(*before, s1);
  if (after) cost += score_sequence_transition(s2, *after);
  const std::optional<std::string> sig1 = resolve_role_signature(s1, n1.chord, n1.root);
  const std::optional<std::string> sig2 = resolve_role_signature(s2, n2.chord, n2.root);
  // Repeating the same role layout under a nearly still melody costs 220. Stacks without three
  // distinct chord tones have no signature and escape this fee.
  if (sig1 && sig2 && *sig1 == *sig2 && std::fabs(n2.melody - n1.melody) <= 3) cost += 220;
  if (is_bass_stretch_move(s1[0], s1[2], s2[0], s2[2], n1.melody, n2.melody)) cost += 1800;
  return cost;
}

// kept and kept_cost are both input and output, so the caller must set them first and can pass
// candidates one after another.
void consider_complete_stack(const Stack& candidate, const CompleteStackContext& c, Stack& kept, double& kept_cost) {
  const NoteFacts& n = c.note;
  const double p0 = pitch_class(candidate[0]);
  const double p1 = pitch_class(candidate[1]);
  const double p2 = pitch_class(candidate[2]);
  if (!(contains(n.chord, p0) && contains(n.chord, p1) && contains(n.chord, p2) && p0 != p1 && p0 != p2 && p1 != p2))
    return;
  // A bass stretch rules the candidate out here, whereas stack_pair_cost only charges for it.
  if (is_bass_stretch_move(c.previous[0], c.previous[2], candidate[0], candidate[2], c.previousMelody, n.melody))
    return;
  double cost = score_stack(*c.ctx, candidate, n.reference, n.chord, n.root, n.melody, n.start) +
                score_sequence_transition(c.previous, candidate);
  if (c.next) cost += score_sequence_transition(candidate, *c.next);
  if (candidate == kept) {
    // When the candidate is the stack already kept, only its cost can change: after a clear gain,
    // or when it lies within 140 of the reference cost, even if that raises the stored value.
    if (kept_cost > cost + 48 || cost <= c.referenceCost + 140) kept_cost = cost;
  } else if (kept_cost > cost + 48) {
    kept = candidate;
    kept_cost = cost;
  }
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization
