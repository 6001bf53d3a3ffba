/*
 * Improves a finished three-voice harmony in place, with voice 0 above the melody and voices 1 and
 * 2 below it. Each run builds one context object holding the chords, the scale and the time
 * lookups, and passes it through a fixed chain of steps. The early steps compare additive penalty
 * scores, where bonuses subtract, and write new pitches only when the gain reaches a threshold;
 * the last steps apply direct repairs. Every step reads pitches already changed by the steps
 * before it, so their order matters. Start times and durations stay untouched, which keeps the
 * lookups built at the start valid.
 */
#include "families/basic_triads/output_adapter_basic_triads_3v_both_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "adapter/chord_metadata.hpp"
#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "tessiro/numeric.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "request/max_tree.hpp"
#include "request/register_policy.hpp"
#include "request/tune_lookup.hpp"
#include "request/work_count.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_both_cleanup {

namespace {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;
using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// These three take an interval in semitones already folded into one octave, so a gap of 13 arrives
// as 1. Here 1, 6 and 11 are the minor second, the tritone and the major seventh.
bool harsh(double r) { return r == 1 || r == 6 || r == 11; }
bool second(double r) { return r == 1 || r == 2 || r == 10 || r == 11; }
bool semitone(double r) { return r == 1 || r == 11; }

}  // namespace

// The order of the two pitches doesn't matter, so a crossed pair is classified like an uncrossed
// one. Any pair that passes this test also passes mid_close, because both of its limits are lower;
// penalties for the two therefore add up on a low pair.
bool low_close(double u, double b) { return std::min(u, b) <= 52 && std::max(u, b) <= 60; }
bool mid_close(double u, double b) { return std::min(u, b) <= 69 && std::max(u, b) <= 72; }

// The lowest pitch allowed for a voice depends on the melody pitch m: a low melody leaves less
// room beneath it, so the floor drops. With m = 50, voice 1 may go down to 39 and voice 2 to 34.
// Above the last step the configured minimum applies.
double BothContext::floor(std::size_t voice, double m) const {
  if (voice == 0) return harmonyMinPitchUpper;
  if (voice == 1) return m <= 45 ? 37 : m <= 48 ? 38 : m <= 52 ? 39 : harmonyMinPitchUpper;
  return m <= 45 ? 31 : m <= 48 ? 33 : m <= 52 ? 34 : m <= 55 ? 35 : harmonyMinPitchBassStrictTriads;
}

double BothContext::above_ceiling(double m) const { return register_policy::lift_context(ceiling(0, true), m); }

// An empty scale means no restriction, so every pitch passes.
bool BothContext::in_scale(double p) const { return scale.empty() || contains(scale, pitch_class(p)); }

// Scores stack c against the melody m and the chord; r is the stack it would replace and only adds
// the cost of moving. Rule breaks cost hundreds or more while moves and spacing cost tens, so a
// legal stack normally beats a nearer one that breaks a rule. Bonuses can push the sum below zero,
// so only differences between scores mean anything.
double both_stack_cost(const Stack& c, const Stack& r, double m, std::span<const double> pcs,
                       std::optional<double> root, const BothContext& ctx) {
  work_count::advance(3);
  const bool strict = pcs.size() > 2;
  // Relies on pcs being ordered root, third, fifth; chords with fewer than three classes are
  // scored without a third.
  const double third = strict ? pcs[1] : 0;
  double cost = 0;
  std::vector<double> present;
  // Only the three voices count as covering chord tones here. The melody's own class isn't added,
  // unlike in bass_cost and position_faulty.
  for (const double v : c) add_unique(present, pitch_class(v));
  std::size_t missing = 0;
  for (const double t : pcs) missing += contains(present, pitch_class(t)) ? std::size_t{0} : std::size_t{1};
  const std::size_t blocked =
      chordal_melody_blockers::count_blocked_uncovered_chord_tones(pcs, present, strict, m, third);
  // Missing tones that count as blocked by the melody are forgiven: with two missing and one
  // blocked, the charge is 190 rather than 380.
  if (missing > blocked) cost += 190 * static_cast<double>(missing - blocked);
  if (chordal_melody_blockers::has_blocked_third_tritone_exposure(pcs, c, strict, m, third)) cost += 360;
  for (std::size_t k = 0; k < 3; ++k) {
    const double p = c[k];
    const double d = std::fabs(p - m);
    const double rr = jsmath::js_rem12(d);
    // Movement costs 1.35 per semitone per voice, so moving one voice a fourth (5 semitones) adds
    // 6.75.
    cost += 1.35 * std::fabs(p - r[k]);
    if (!ctx.in_scale(p)) cost += 900;
    if (!contains(pcs, pitch_class(p))) cost += 1400;
    if (p < ctx.floor(k, m)) cost += 1200;
    // Voice 0 has to stay above the melody. The checks below overlap on purpose of the sum: a
    // pitch 2 above the melody pays 170 for the second and 120 for being within 3, 290 in all.
    if (k == 0) {
      if (p <= m) cost += 1600;
      // Semitone clashes are charged at any distance, since 13 or 23 semitones fold to 1 or 11;
      // beyond 18 semitones the charge is only reduced.
      if (semitone(rr)) cost += d <= 18 ? 1600 : 1100;
      if (d <= 8 && rr == 6) cost += 720;
      if (d <= 5 && (rr == 2 || rr == 10)) cost += 170;
      if (d <= 3) cost += 120;
    } else if (k == 1) {
      if (p >= m) cost += 1600;
      // Also true when voice 1 lies above the melody, so a crossing pays this on top of the 1600.
      if (m - p < 3) cost += 760;
      if (semitone(rr)) cost += d <= 18 ? 1700 : 1200;
      if (d <= 8 && rr == 6) cost += 760;
      if (d <= 6 && (rr == 2 || rr == 10)) cost += 220;
      if (m - p >= 4 && m - p <= 9) cost -= 18;
    } else {
      if (p >= m) cost += 1600;
      // The bass sits further from the melody, so a tritone or a second against it matters only
      // when the bass is at 52 or below.
      if (semitone(rr)) {
        cost += d <= 18 ? 1400 : 900;
      } else {
        if (d <= 8 && rr == 6 && p <= 52) cost += 180;
        if (p <= 52 && d <= 6 && (rr == 2 || rr == 10)) cost += 100;
      }
      // Favours the root in the bass, then the fifth. Another chord tone is charged only when both
      // lower voices are at 60 or below; without a known root nothing is added.
      if (root) {
        const double rel = pitch_class(p - *root);
        if (rel == 0) cost -= 36;
        else if (rel == 7) cost -= 14;
        else if (std::max(c[1], c[2]) <= 60) cost += 16;
      }
    }
  }
  // Compares each pair of voices with one another, whatever their order, so unisons and semitone
  // clashes are caught even between the outer voices.
  for (const auto& [x, y] : {std::pair{c[0], c[1]}, std::pair{c[0], c[2]}, std::pair{c[1], c[2]}}) {
    const double g = std::fabs(x - y);
    const double rr = jsmath::js_rem12(g);
    if (x == y) cost += 900;
    if (semitone(rr)) cost += g <= 24 ? 1800 : 1300;
    if (g <= 8 && rr == 6) cost += 180;
  }
  const double d = c[1] - c[2];
  const double rd = jsmath::js_rem12(std::fabs(d));
  const bool lc = low_close(c[1], c[2]);
  const bool mc = mid_close(c[1], c[2]);
  if (c[1] <= c[2]) cost += 1400;
  // The tests are cumulative, so the charge climbs steeply as the gap shrinks. For 50 over 48, d =
  // 2 gives 820 + 620 + 180 + 260 = 1880 here, and the mid_close block below adds another 260.
  if (lc) {
    if (d <= 1) cost += 1200;
    if (d <= 2) cost += 820;
    if (d <= 3) cost += 620;
    if (d <= 4) cost += 180;
    if (d <= 3 && second(rd)) cost += 260;
  }
  if (mc) {
    if (d <= 8 && harsh(rd)) cost += 900;
    if (d <= 6 && second(rd)) cost += 260;
  }
  // A doubled class within an octave costs 120 in the middle register and 300 in the low one,
  // where both flags are set.
  if (d <= 12 && pitch_class(c[1]) == pitch_class(c[2])) cost += (lc ? 180 : 0) + (mc ? 120 : 0);
  const double dv = m - c[1];
  const double db = m - c[2];
  // Under a high melody the lower voices must not be left far behind, and the limits tighten as m
  // rises. With m = 92, voice 1 at 78 and the bass at 72, dv = 14 exceeds 11 by 3 and costs 360,
  // and db = 20 exceeds 16 by 4 and costs 288.
  if (m >= 84) {
    const double kk = m < 90 ? 12 : m < 96 ? 11 : 10;
    const double kb = m < 96 ? 16 : 15;
    const double nn = m < 96 ? 9 : 8;
    const double lo = m < 90 ? 11 : 10;
    const double hi = m < 90 ? 16 : m < 96 ? 15 : 14;
    if (dv > kk) cost += 120 * (dv - kk);
    if (db > kb) cost += 72 * (db - kb);
    if (dv >= 4 && dv <= nn) cost -= 36;
    if (db >= lo && db <= hi) cost -= 28;
    if (db - dv > 9) cost += 28 * (db - dv - 9);
  }
  // Shapes the spacing once voice 1 sits 3 to 10 below the melody and above the bass. With m = 62,
  // voice 1 at 57 and the bass at 45, db = 17 is 1 over the limit of 16 (48) and d = 12 is 2 over
  // the limit of 10 (48), so 96 is added.
  if (m >= 57 && dv >= 3 && dv <= 10 && c[1] > c[2]) {
    const double kb2 = m < 61 ? 17 : m < 66 ? 16 : 15;
    const double lo = m < 66 ? 10 : 9;
    const double hi = m < 61 ? 15 : m < 66 ? 14 : 13;
    const double x = m < 61 ? 11 : m < 66 ? 10 : 9;
    const double y = m < 61 ? 9 : m < 66 ? 8 : 7;
    if (db > kb2) cost += 48 * (db - kb2);
    if (db >= lo && db <= hi) cost -= 18;
    if (d >= 5 && d <= x) cost -= 32;
    else if (d > x) cost += 24 * (d - x);
    if (d - dv > y) cost += 22 * (d - dv - y);
  }
  if (lc && d >= 5 && d <= 9) cost -= 120;
  if (mc && d >= 4 && d <= 9 && !harsh(rd)) cost -= 80;
  const double g01 = std::fabs(c[0] - c[1]);
  const double r01 = jsmath::js_rem12(g01);
  if (g01 <= 8 && harsh(r01)) cost += 520;
  if (g01 <= 6 && second(r01)) cost += 180;
  if (g01 >= 4 && g01 <= 9 && !harsh(r01)) cost -= 20;
  // The finer chord scoring is added only for a stack that is already well ordered and evenly
  // spaced, so it ranks good stacks against each other and has no say over faulty ones.
  if (c[0] <= 84 && c[0] > m && c[1] < m && c[2] < m && d >= 4 && d <= 12 && dv >= 4 && dv <= 9 && c[2] >= 36) {
    std::optional<double> fifth;
    if (strict) fifth = pcs[2];
    cost += output_adapter_full_chords_sophistication::score_full_chords_stack_sophistication(
        {root, fifth, c, pcs, std::span<const double>(r), m, false});
  }
  return cost;
}

namespace {

// Chord facts: the classes and the root when known.
struct Chord {
  // Pitch classes in the order root, third, fifth when the chord comes from a symbol; the scoring
  // code reads positions 1 and 2 as third and fifth.
  std::vector<double> pcs;
  std::optional<double> root;
};

// The melody notes, each starting where the pass's clock puts it; none
// without a clock.
std::vector<types::Note> timed_melody(const BasicTriads3vBothFinalPassCleanupArgs& args) {
  if (!args.noteStart) return {};
  // Works on a copy so that the caller's notes keep their own start values. The order is
  // unchanged, so an index found in this list is also valid in args.melodyNotes.
  std::vector<types::Note> out(args.melodyNotes.begin(), args.melodyNotes.end());
  for (types::Note& n : out) n.start = args.noteStart(n);
  return out;
}

// A voice's notes by the pass's clock, for finding the one sounding at a
// time: when the notes start in time order at finite times (and last finite
// times), the notes starting by t form a prefix, and a walk back from its end
// stops once no earlier note can still sound (`latest_end`, the latest end
// among the first k + 1 notes). The pitches may change, the times may not.
struct VoiceTimes {
  bool ordered = false;
  std::vector<double> starts;
  std::vector<double> latest_end;
  max_tree::MaxTree ends;  // each note's end, for the notes sounding by a time however many overlap
};

VoiceTimes voice_times(const std::vector<types::Note>& notes, const BasicTriads3vBothFinalPassCleanupArgs& args) {
  VoiceTimes out;
  if (!args.noteStart) return out;
  double latest = -kInf;
  std::vector<double> ends;
  for (const types::Note& n : notes) {
    const double s = args.noteStart(n);
    // One non-finite value or one start earlier than its predecessor discards the whole index;
    // ordered then stays false and sounding falls back to its scan. Equal starts are accepted.
    if (!std::isfinite(s) || !std::isfinite(n.duration) || (!out.starts.empty() && !(out.starts.back() <= s)))
      return {};
    latest = std::max(latest, s + n.duration);
    out.starts.push_back(s);
    out.latest_end.push_back(latest);
    ends.push_back(s + n.duration);
  }
  out.ends = max_tree::MaxTree(ends);
  out.ordered = true;
  return out;
}

// One pass call: the record, the voices and the shared lookups. The lookups
// point into the pass's own lists, so a pass is never copied or moved.
struct Pass {
  // Holds references to the caller's voices and args, so both must outlive the pass, and pitch
  // changes land directly in the caller's data.
  Pass(Voices& voices, const BasicTriads3vBothFinalPassCleanupArgs& args);
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  const BasicTriads3vBothFinalPassCleanupArgs& args;
  Voices& voices;
  BothContext ctx;
  // Members are initialised in declaration order: chords is built from states and timed_index from
  // timed, so each list has to stay declared before its lookup.
  std::vector<output_adapter_chord_metadata::MetaChordState> states;
  output_adapter_chord_metadata::ChordStateLookup chords;
  std::vector<types::Note> timed;
  tune_lookup::TuneIndex timed_index;
  std::vector<VoiceTimes> voice_clock;
  // Computed once from voice 0 and the melody, and handed to each index-based melody lookup.
  bool aligned = true;

  double time(const types::Note& n) const { return args.noteStart(n); }
  double melody_at(std::size_t i, double t) const {
    return output_adapter_note_lookup::melody_partner_pitch(args.melodyNotes, aligned, i, t);
  }
  // The pitch of the first melody note whose start lies nearest t: by binary
  // search over starts in time order, else by a scan.
  double melody_nearest(double t) const {
    const auto melody = args.melodyNotes;
    // The melody must not be empty. The index is used only when it is ordered and t is finite; on
    // equal distance the scan below keeps the earlier-listed note because it compares with a
    // strict less-than.
    if (timed_index.ordered() && std::isfinite(t)) return melody[timed_index.nearest_start(t)].pitch;
    std::size_t best = 0;
    for (std::size_t i = 1; i < melody.size(); ++i)
      if (std::fabs(time(melody[i]) - t) < std::fabs(time(melody[best]) - t)) best = i;
    return melody[best].pitch;
  }
  Chord chord_by_time(double t) const {
    auto info =
        output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(chords, 0, t, args.tonic.value_or(0));
    return {std::move(info.pcs), info.rootPc};
  }
  // Prefers the chord symbol at position i and builds its triad; when i is past the list or the
  // symbol yields no root or quality, the chord is looked up by time instead. A root interval of 9
  // with tonic 0 and minor quality gives 9, 0, 4; diminished gives 9, 0, 3. A missing tonic counts
  // as 0.
  Chord chord_at(std::size_t i, double t) const {
    if (i < args.chordStates.size()) {
      const auto& symbol = args.chordStates[i].chord;
      const auto interval = chord_metadata::chord_root_interval(symbol);
      const auto quality = chord_metadata::chord_quality(symbol);
      if (interval && quality) {
        const double root = pitch_class(*interval + args.tonic.value_or(0));
        const bool minor = *quality == "minor" || *quality == "diminished";
        const double fifth = *quality == "diminished" ? 6 : *quality == "augmented" ? 8 : 7;
        return {{root, pitch_class(root + (minor ? 3 : 4)), pitch_class(root + fifth)}, root};
      }
    }
    return chord_by_time(t);
  }
  // The note of a voice sounding at t: the latest start still sounding, else
  // the latest start by t, else the first note (of equal starts the first
  // listed); none without notes. By binary search when the voice's notes are
  // in time order, else by a scan.
  types::Note* sounding(std::size_t v, double t) {
    auto& notes = voices[v].notes;
    if (notes.empty()) return nullptr;
    // The small tolerance lets a note that starts a rounding error after t count as started, and a
    // note ending exactly at t count as over. With notes spanning 0 to 2 and 2 to 4, time 2 finds
    // the second.
    const double tt = t + 1e-6;
    // A NaN time goes to the scan, where no note counts as started and the first note is returned;
    // the binary search would instead treat every note as started.
    if (const VoiceTimes& clock = voice_clock[v]; clock.ordered && !std::isnan(tt)) {
      const auto& starts = clock.starts;
      // k is the number of notes starting by tt, so the candidates are exactly the indices below
      // k.
      const auto k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), tt) - starts.begin());
      if (k == 0) return &notes.front();
      // The last of them still sounding starts latest; of the notes starting
      // then, the first still sounding is the one the walk keeps.
      if (const std::optional<std::size_t> last = clock.ends.last_above(k, tt)) {
        const auto from = std::lower_bound(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(*last),
                                           starts[*last]);
        return &notes[*clock.ends.first_above(static_cast<std::size_t>(from - starts.begin()), *last + 1, tt)];
      }
      // Nothing sounds at tt, so the latest start wins; the lower bound steps back to the first of
      // the notes sharing that start.
      const auto prefix_end = starts.begin() + static_cast<std::ptrdiff_t>(k);
      const auto started = std::lower_bound(starts.begin(), prefix_end, starts[k - 1]);
      return &notes[static_cast<std::size_t>(started - starts.begin())];
    }
    types::Note* holding = nullptr;
    types::Note* started = nullptr;
    for (auto& n : notes) {
      const double s = time(n);
      // Written as a negation so that a NaN start is skipped too.
      if (!(s <= tt)) continue;
      if (s + n.duration > tt && (!holding || s > time(*holding))) holding = &n;
      if (!started || s > time(*started)) started = &n;
    }
    if (holding) return holding;
    if (started) return started;
    return &notes.front();
  }
  // Pairs the voices by index and not by time; i must be below the note count of all three voices.
  Stack stack(std::size_t i) const {
    return {voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
  }
};

// Lists up to 12 pitches that voice k could take instead of x: small steps around x plus chord
// tones in the octaves near several anchor pitches. They are filtered by range, by side of the
// melody and by scale, then ranked so that the cut to 12 keeps the most useful ones.
std::vector<double> local_candidates(const Pass& pass, std::size_t k, double x, double m, const Chord& chord) {
  const auto& ctx = pass.ctx;
  const double floor = ctx.floor(k, m);
  double ceiling = 0;
  if (k == 0) {
    ceiling = ctx.above_ceiling(m);
    // Over a very high melody, a voice 0 that isn't above it gets two extra semitones of room,
    // capped at 98: a ceiling of 95 becomes 97, while 97 becomes 98.
    if (m >= 94 && x <= m) ceiling = std::min(98.0, ceiling + 2);
  } else {
    ceiling = ctx.ceiling(k, false);
  }
  std::vector<double> raw{x};
  // add_unique keeps duplicates out, so the later limit of 12 counts distinct pitches.
  for (const double o : {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12}) add_unique(raw, x + o);
  const auto octaves = [&](double anchor, double c) {
    const double o = std::floor(anchor / 12);
    for (const double j : pitch_arithmetic::octave_indices(o, 2)) add_unique(raw, 12 * j + c);
  };
  std::vector<double> anchors;
  if (k == 0) anchors = {x, m + 3, m + 5, m + 7};
  else if (k == 1) anchors = {x, m - 3, m - 4, m - 5, m - 7, m - 9};
  else anchors = {x, m - 5, m - 7, m - 9, m - 12, m - 15, m - 19};
  for (const double a : anchors)
    for (const double c : chord.pcs) octaves(a, c);
  if (k == 2 && chord.root)
    for (const double a : {x, m - 7, m - 9, m - 12, m - 15, m - 19}) octaves(a, *chord.root);
  std::vector<double> kept;
  for (const double y : raw)
    if (floor <= y && y <= ceiling && (k == 0 ? y > m : y < m) && ctx.in_scale(y)) kept.push_back(y);
  // Ranks by distance from x, plus 16 for a pitch outside the chord and a charge for crowding the
  // melody. For voice 1 with x = 55 and m = 60, a non-chord 58 scores 3 + 16 + 14 = 33 and a chord
  // tone 57 scores 2 + 7 = 9. In the bass, the root's 18 off can rank it ahead of x itself.
  const auto key = [&](double y) {
    double v = std::fabs(y - x) + (contains(chord.pcs, pitch_class(y)) ? 0 : 16);
    if (k == 0) v += 8 * std::max(0.0, m + 3 - y);
    else if (k == 1) v += 7 * std::max(0.0, y - (m - 4));
    else {
      v += 4 * std::max(0.0, y - (m - 7));
      if (chord.root) {
        if (pitch_class(y) == *chord.root) v -= 18;
        else if (pitch_class(y) == pitch_class(*chord.root + 7)) v -= 8;
      }
    }
    return v;
  };
  tsr::stable_sort_by_key_nan_last(kept, key);
  if (kept.size() > 12) kept.resize(12);
  // The result is never empty, but this fallback may break the range, scale or melody-side rules,
  // so callers must check the side again.
  if (kept.empty()) kept.push_back(x);
  return kept;
}

// Cheap test that decides whether the costly search is worth running; a stack that passes it is
// left alone by step 1.
bool position_faulty(const Stack& s, double m, const Chord& chord) {
  const auto& pcs = chord.pcs;
  const bool strict = pcs.size() > 2;
  const double third = strict ? pcs[1] : 0;
  if (chordal_melody_blockers::has_blocked_third_tritone_exposure(pcs, s, strict, m, third)) return true;
  if (s[0] <= m) return true;
  // Over a high melody the rules are stricter: voice 0 must be a chord tone, and each chord class
  // must be sounded by a voice or the melody unless it counts as blocked.
  if (m >= 88) {
    if (!contains(pcs, pitch_class(s[0]))) return true;
    std::vector<double> u;
    for (const double v : s) add_unique(u, pitch_class(v));
    if (contains(pcs, pitch_class(m))) add_unique(u, pitch_class(m));
    std::size_t missing = 0;
    for (const double t : pcs) missing += contains(u, pitch_class(t)) ? std::size_t{0} : std::size_t{1};
    const std::size_t blocked = chordal_melody_blockers::count_blocked_uncovered_chord_tones(pcs, u, strict, m, third);
    if (missing > blocked) return true;
  }
  const auto r = [](double x) { return jsmath::js_rem12(std::fabs(x)); };
  const double d0 = std::fabs(s[0] - m);
  const double d1 = std::fabs(s[1] - m);
  const double g01 = std::fabs(s[0] - s[1]);
  const double d = s[1] - s[2];
  if (d0 <= 8 && harsh(r(d0))) return true;
  if (d1 <= 8 && harsh(r(d1))) return true;
  if (semitone(r(g01)) || (g01 <= 8 && r(g01) == 6) || (g01 <= 6 && (r(g01) == 2 || r(g01) == 10))) return true;
  // Catches both a voice 1 that crowds the melody and one that lies above it, where the difference
  // is negative.
  if (m - s[1] < 3) return true;
  if (d <= 3 && low_close(s[1], s[2])) return true;
  // For a middle or low pair any gap of 4 or less is a fault: 64 over 60 fails, while 65 over 60
  // passes.
  if (mid_close(s[1], s[2]) && ((d <= 8 && harsh(r(d))) || (d <= 6 && second(r(d))) || d <= 4)) return true;
  return false;
}

// Step 1: searches each faulty stack for a clearly cheaper one; it stops once
// the request's work is spent.
void local_revoicing(Pass& pass, std::size_t n) {
  for (std::size_t i = 0; i < n && !work_count::request_spent(); ++i) {
    const double t = pass.time(pass.voices[0].notes[i]);
    const double m = pass.melody_at(i, t);
    const Chord chord = pass.chord_at(i, t);
    if (chord.pcs.empty()) continue;
    const Stack s = pass.stack(i);
    if (!position_faulty(s, m, chord)) continue;
    const auto l0 = local_candidates(pass, 0, s[0], m, chord);
    const auto l1 = local_candidates(pass, 1, s[1], m, chord);
    const auto l2 = local_candidates(pass, 2, s[2], m, chord);
    // The original stack s is the movement reference for all candidates, so s itself is scored
    // with no movement cost.
    const auto cost = [&](const Stack& c) { return both_stack_cost(c, s, m, chord.pcs, chord.root, pass.ctx); };
    Stack best = s;
    double best_cost = cost(s);
    // Tries up to 12 x 12 x 12 = 1728 combinations. The order checks are repeated here because a
    // candidate list may hold only its fallback pitch; they also ensure that a new stack never
    // crosses the melody or its lower pair.
    for (const double a : l0) {
      if (!(a > m)) continue;
      for (const double u : l1) {
        if (!(u < m)) continue;
        for (const double b : l2) {
          if (!(b < m && b < u)) continue;
          const Stack c{a, u, b};
          const double cc = cost(c);
          // The tiny margin makes ties keep the earlier candidate and stops rounding noise from
          // replacing the current best.
          if (cc + 1e-6 < best_cost) {
            best = c;
            best_cost = cc;
          }
        }
      }
    }
    if (best != s && stack_revoicing_accepts(cost(s), best_cost))
      for (std::size_t v = 0; v < 3; ++v) pass.voices[v].notes[i].pitch = best[v];
  }
}

// Step 2: the first stack copies the second when melody and chord agree.
void first_note_alignment(Pass& pass) {
  const auto& melody = pass.args.melodyNotes;
  const double t0 = pass.time(pass.voices[0].notes[0]);
  const double t1 = pass.time(pass.voices[0].notes[1]);
  const double m0 = melody[0].pitch;
  // A one-note melody has no second entry, so the note nearest in time is used.
  const double m1 = melody.size() > 1 ? melody[1].pitch : pass.melody_nearest(t1);
  const Chord c0 = pass.chord_at(0, t0);
  const Chord c1 = pass.chord_at(1, t1);
  const Stack s1 = pass.stack(1);
  // The chord classes are compared in order as well as by content. The remaining tests copy only a
  // second stack that is correctly ordered around the shared melody pitch.
  if (m0 == m1 && c0.pcs == c1.pcs && s1[0] > m0 && m0 > s1[1] && s1[1] > s1[2])
    for (std::size_t v = 0; v < 3; ++v) pass.voices[v].notes[0].pitch = s1[v];
}

}  // namespace

// Cost of moving one voice mv semitones between neighbouring notes: linear up to a sixth, with
// jumps at 10 and 12. With w = 1, a move of 9 costs 9, a move of 10 costs 10 + 120 + 18 = 148 and
// an octave costs 12 + 780 + 54 = 846.
double both_move_cost(double mv, double w) {
  double c = w * mv;
  if (mv >= 12) c += 780 + 54 * (mv - 11);
  else if (mv >= 10) c += 120 + 18 * (mv - 9);
  return c;
}

// Lists replacements for the sequence stages, nearest first. Chord membership and the side of the
// melody aren't checked here; the stages' cost functions charge for them.
std::vector<double> both_step_candidates(std::size_t k, double x, double m, const BothContext& ctx) {
  const double floor = ctx.floor(k, m);
  const double ceiling = k == 0 ? ctx.above_ceiling(m) : ctx.ceiling(k, false);
  std::vector<double> raw{x};
  if (k == 0) {
    // Voice 0 moves by whole octaves only, so its pitch class is kept.
    for (const double o : {-24, -12, 12, 24}) add_unique(raw, x + o);
  } else {
    for (const double o : {-24, -12, -9, -7, -5, 5, 7, 9, 12, 24}) add_unique(raw, x + o);
  }
  std::vector<double> kept;
  for (const double y : raw)
    if (floor <= y && y <= ceiling && ctx.in_scale(y)) kept.push_back(y);
  // The sort is stable, so at equal distance the lower pitch, listed first, wins. When all offsets
  // of voice 1 are in range, the limit of 8 keeps x, the 5, 7 and 9 steps both ways and the octave
  // down.
  tsr::stable_sort_by_key_nan_last(kept, [&](double y) { return std::fabs(y - x); });
  const std::size_t keep = k == 1 ? 8 : 6;
  if (kept.size() > keep) kept.resize(keep);
  // x can be filtered out like any other pitch; it returns only if nothing else is left.
  if (kept.empty()) kept.push_back(x);
  return kept;
}

namespace {

struct PairState {
  std::optional<double> root;
  std::vector<double> pcs;
  std::vector<std::pair<double, double>> pairs;
  // The note's index in the voice. Positions without a chord are skipped, so it can differ from
  // the state's own position in the list.
  std::size_t index = 0;
  double bass = 0;
  double melody = 0;
  std::pair<double, double> current;
};

// Scores an upper pair over a fixed bass. It starts from the full stack cost, with the bass as its
// own reference so that it adds no movement, and charges order and clash faults again to make them
// weigh more in this stage.
double pair_cost(std::pair<double, double> pr, const PairState& st, const BothContext& ctx) {
  const auto [a, u] = pr;
  const double b = st.bass;
  const double m = st.melody;
  double c = both_stack_cost({a, u, b}, {st.current.first, st.current.second, b}, m, st.pcs, st.root, ctx);
  // When the ceiling leaves less than two semitones above the melody, voice 0 has hardly anywhere
  // to go, so the extra charge falls from 2200 to 280.
  if (a <= m) c += ctx.above_ceiling(m) >= m + 2 ? 2200 : 280;
  if (u >= m) c += 2200;
  if (a <= u) c += 2600;
  if (u <= b) c += 1800;
  const double g = std::fabs(a - u);
  const double r = jsmath::js_rem12(g);
  if (g <= 12 && pitch_class(a) == pitch_class(u)) c += 620;
  if (semitone(r)) c += g <= 8 ? 920 : 1280;
  if (r == 6 && g <= 8) c += 920;
  if (g <= 6 && second(r)) c += 260;
  const double d = u - b;
  const double rd = jsmath::js_rem12(std::fabs(d));
  if (d <= 8 && harsh(rd)) c += 260;
  if (low_close(u, b) && d <= 3) c += 460;
  if (m >= 84) {
    const double k = m < 90 ? 12 : m < 96 ? 11 : 10;
    const double l = m < 96 ? 16 : 15;
    const double nn = m < 96 ? 9 : 8;
    if (m - u > k) c += 90 * (m - u - k);
    if (m - b > l) c += 54 * (m - b - l);
    if (m - u >= 4 && m - u <= nn) c -= 28;
  }
  return c;
}

// Step 3: re-chooses voices 0 and 1 together over the piece; once the
// request's work is spent it leaves them alone.
void pair_stage(Pass& pass) {
  std::vector<PairState> states;
  const std::size_t count = std::min(pass.voices[0].notes.size(), pass.voices[1].notes.size());
  for (std::size_t i = 0; i < count; ++i) {
    // Nothing has been written at this point, so stopping here leaves both voices exactly as they
    // were.
    if (work_count::request_spent()) return;
    const double t = pass.time(pass.voices[0].notes[i]);
    const types::Note* bass = pass.sounding(2, t);
    if (!bass) continue;
    PairState st;
    st.melody = pass.melody_at(i, t);
    Chord chord = pass.chord_by_time(t);
    if (chord.pcs.empty()) continue;
    st.pcs = std::move(chord.pcs);
    st.root = chord.root;
    st.bass = bass->pitch;
    st.index = i;
    const double s0 = pass.voices[0].notes[i].pitch;
    const double s1 = pass.voices[1].notes[i].pitch;
    st.current = {s0, s1};
    const auto l0 = both_step_candidates(0, s0, st.melody, pass.ctx);
    const auto l1 = both_step_candidates(1, s1, st.melody, pass.ctx);
    for (const double a : l0)
      for (const double u : l1)
        if (u < a && std::find(st.pairs.begin(), st.pairs.end(), std::pair{a, u}) == st.pairs.end())
          st.pairs.push_back({a, u});
    // The current pair always joins the list, even when its pitches were filtered out or are
    // crossed, so no state is left without a choice.
    if (std::find(st.pairs.begin(), st.pairs.end(), st.current) == st.pairs.end()) st.pairs.push_back(st.current);
    if (st.pairs.size() >= 2) {
      std::vector<std::pair<std::pair<double, double>, double>> scored;
      for (const auto& pr : st.pairs) scored.push_back({pr, pair_cost(pr, st, pass.ctx)});
      // Unordered (NaN) costs count as equal, so they keep their place.
      tsr::stable_sort_by_key_nan_last(scored, [](const auto& e) { return e.second; });
      st.pairs.clear();
      // Only the 24 cheapest pairs go on, which bounds the work per transition to 24 x 24. The
      // current pair can be dropped by this cut.
      for (std::size_t p = 0; p < scored.size() && p < 24; ++p) st.pairs.push_back(scored[p].first);
    }
    states.push_back(std::move(st));
  }
  if (states.empty()) return;
  std::vector<std::vector<double>> candidates;
  for (const auto& st : states) {
    std::vector<double> idx;
    for (std::size_t p = 0; p < st.pairs.size(); ++p) idx.push_back(static_cast<double>(p));
    candidates.push_back(std::move(idx));
  }
  // The optimizer works on plain numbers, so it is given indices into pairs. NaN stands for the
  // current pair, which needs its own marker because it may not be among those kept.
  const auto pick = [&](std::size_t pos, double v) {
    return std::isnan(v) ? states[pos].current : states[pos].pairs[static_cast<std::size_t>(v)];
  };
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(
      candidates, std::vector<double>(states.size(), std::numeric_limits<double>::quiet_NaN()),
      [&](std::size_t pos, double v) { return pair_cost(pick(pos, v), states[pos], pass.ctx); },
      [&](std::size_t prev, std::size_t pos, double pv, double v) {
        work_count::advance(4);
        const auto p = pick(prev, pv);
        const auto q = pick(pos, v);
        const double m0 = std::fabs(q.first - p.first);
        const double m1 = std::fabs(q.second - p.second);
        double c = both_move_cost(m0, 0.92) + both_move_cost(m1, 0.82);
        // Two voices leaping together are worse than the sum of both leaps. If each moves an
        // octave, the cost is 845.04 + 843.84 + 260 = 1948.88.
        if (m0 >= 12 && m1 >= 12) c += 260;
        else if (m0 >= 12 || m1 >= 12) c += 120;
        return c;
      });
  // All or nothing: unless a path exists, gains enough and was found within the work limit, no
  // pitch is changed.
  if (!result.bestPath || !pair_stage_accepts(result.improvement) || work_count::request_spent()) return;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const auto pr = states[i].pairs[static_cast<std::size_t>((*result.bestPath)[i])];
    pass.voices[0].notes[states[i].index].pitch = pr.first;
    pass.voices[1].notes[states[i].index].pitch = pr.second;
  }
}

struct BassState {
  std::optional<double> root;
  std::vector<double> pcs;
  std::vector<double> candidates;
  std::size_t index = 0;
  double top = 0;
  double middle = 0;
  double melody = 0;
  double current = 0;
};

// Scores a bass pitch under fixed upper voices, each pitch being judged together with the voices
// sounding at its start.
double bass_cost(double b, const BassState& st, const BothContext& ctx) {
  const double x = st.top;
  const double y = st.middle;
  const double m = st.melody;
  const bool strict = st.pcs.size() > 2;
  const double third = strict ? st.pcs[1] : 0;
  double c = 0;
  std::vector<double> u;
  for (const double v : {b, x, y}) add_unique(u, pitch_class(v));
  // A chord tone sung by the melody counts as covered, so the bass isn't pushed to supply it.
  if (contains(st.pcs, pitch_class(m))) add_unique(u, pitch_class(m));
  std::size_t missing = 0;
  for (const double t : st.pcs) missing += contains(u, pitch_class(t)) ? std::size_t{0} : std::size_t{1};
  const std::size_t blocked =
      chordal_melody_blockers::count_blocked_uncovered_chord_tones(st.pcs, u, strict, m, third);
  if (missing > blocked) c += 260 * static_cast<double>(missing - blocked);
  // Distance from the present bass is cheap, 0.65 per semitone, so smooth lines come mostly from
  // the transition cost.
  c += 0.65 * std::fabs(b - st.current);
  if (b >= m) c += 2200;
  if (b >= y) c += 2200;
  if (x <= y) c += 400;
  if (b < ctx.floor(2, m)) c += 1400;
  if (!ctx.in_scale(b)) c += 900;
  if (!contains(st.pcs, pitch_class(b))) c += 260;
  if (st.root && pitch_class(b) == pitch_class(*st.root)) c -= 28;
  const double dd = std::fabs(b - m);
  const double r = jsmath::js_rem12(dd);
  // Clashes with the melody weigh more when the bass is at 52 or below.
  if (dd <= 8 && harsh(r)) c += b <= 52 ? 180 : 80;
  if (dd <= 6 && second(r)) c += b <= 52 ? 120 : 50;
  const double d = y - b;
  const double rd = jsmath::js_rem12(std::fabs(d));
  if (d <= 8 && harsh(rd)) c += 760;
  if (d <= 6 && second(rd)) c += 220;
  if (pitch_class(b) == pitch_class(y) && d <= 12) c += 260;
  if (low_close(y, b) && d <= 3) c += 1500;
  if (m >= 84) {
    const double kb = m < 96 ? 16 : 15;
    const double lo = m < 90 ? 11 : 10;
    const double hi = m < 90 ? 16 : m < 96 ? 15 : 14;
    if (m - b > kb) c += 56 * (m - b - kb);
    if (m - b >= lo && m - b <= hi) c -= 22;
  }
  // Same idea as the spacing terms in both_stack_cost, with heavier weights. With m = 70, voice 1
  // at 64 and the bass at 50, m - b = 20 is 5 over (360), d = 14 is 5 over (150) and d exceeds m -
  // y by 8, 1 over (28): 538 in all.
  if (m >= 57 && y > b && m - y >= 3 && m - y <= 10) {
    const double kb2 = m < 61 ? 17 : m < 66 ? 16 : 15;
    const double lo = m < 66 ? 10 : 9;
    const double hi = m < 61 ? 15 : m < 66 ? 14 : 13;
    const double xx = m < 61 ? 11 : m < 66 ? 10 : 9;
    const double yy = m < 61 ? 9 : m < 66 ? 8 : 7;
    if (m - b > kb2) c += 72 * (m - b - kb2);
    if (m - b >= lo && m - b <= hi) c -= 20;
    if (d >= 5 && d <= xx) c -= 40;
    else if (d > xx) c += 30 * (d - xx);
    if (d - (m - y) > yy) c += 28 * (d - (m - y) - yy);
  }
  return c;
}

// Step 4: re-chooses the bass over the piece.
void bass_stage(Pass& pass) {
  std::vector<BassState> states;
  auto& bass_notes = pass.voices[2].notes;
  for (std::size_t j = 0; j < bass_notes.size(); ++j) {
    const double t = pass.time(bass_notes[j]);
    // The upper voices are found by time because the bass may have a different number of notes;
    // they carry the pitches chosen by the pair stage.
    const types::Note* top = pass.sounding(0, t);
    const types::Note* middle = pass.sounding(1, t);
    if (!top || !middle) continue;
    BassState st;
    st.melody = pass.melody_nearest(t);
    Chord chord = pass.chord_by_time(t);
    if (chord.pcs.empty()) continue;
    st.pcs = std::move(chord.pcs);
    st.root = chord.root;
    st.index = j;
    st.top = top->pitch;
    st.middle = middle->pitch;
    st.current = bass_notes[j].pitch;
    st.candidates = both_step_candidates(2, st.current, st.melody, pass.ctx);
    states.push_back(std::move(st));
  }
  if (states.empty()) return;
  std::vector<std::vector<double>> candidates;
  for (const auto& st : states) {
    std::vector<double> idx;
    for (std::size_t p = 0; p < st.candidates.size(); ++p) idx.push_back(static_cast<double>(p));
    candidates.push_back(std::move(idx));
  }
  const auto pick = [&](std::size_t pos, double v) {
    return std::isnan(v) ? states[pos].current : states[pos].candidates[static_cast<std::size_t>(v)];
  };
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(
      candidates, std::vector<double>(states.size(), std::numeric_limits<double>::quiet_NaN()),
      [&](std::size_t pos, double v) { return bass_cost(pick(pos, v), states[pos], pass.ctx); },
      [&](std::size_t prev, std::size_t pos, double pv, double v) {
        // The bass has the lowest weight per semitone of the three voices, but octave leaps still
        // carry the same large surcharge.
        return both_move_cost(std::fabs(pick(pos, v) - pick(prev, pv)), 0.76);
      });
  if (!result.bestPath || !bass_stage_accepts(result.improvement)) return;
  for (std::size_t i = 0; i < states.size(); ++i)
    bass_notes[states[i].index].pitch = states[i].candidates[static_cast<std::size_t>((*result.bestPath)[i])];
}

// Step 5: a voice-1 note at or under the bass swaps with it.
void lower_pair_crossing_repair(Pass& pass) {
  auto& middle = pass.voices[1].notes;
  for (std::size_t k = 0; k < middle.size(); ++k) {
    const double t = pass.time(middle[k]);
    const double u = middle[k].pitch;
    types::Note* bass = pass.sounding(2, t);
    // sounding returns null only for a voice without notes, so no later note could find a bass
    // either.
    if (!bass) return;
    const double b = bass->pitch;
    if (u > b) continue;
    const double m = pass.melody_nearest(t);
    // Voice 1 takes the bass pitch, or the semitone below the melody if the bass isn't under it.
    // The bass gets the lower of the two old pitches, or one less than voice 1 if that wouldn't
    // separate them. With m = 60, 48 and 52 become 52 over 48; a unison on 50 becomes 50 over 49.
    const double new_u = b < m ? b : m - 1;
    const double low = std::min(u, b);
    const double new_b = low < new_u ? low : new_u - 1;
    middle[k].pitch = new_u;
    // The write goes to the shared bass note, so a later voice-1 note over the same bass is
    // compared with the new pitch.
    bass->pitch = new_b;
  }
}

// Steps 6 and 7: lifts voice 0 off a semitone over a high melody, or onto a chord tone.
void high_lifts(Pass& pass, bool chord_tone_step) {
  auto& top = pass.voices[0].notes;
  for (std::size_t k = 0; k < top.size(); ++k) {
    const double t = pass.time(top[k]);
    const double m = pass.melody_at(k, t);
    const double a = top[k].pitch;
    if (pass.voices[1].notes.empty()) continue;
    // The first mode handles only voice 0 exactly one semitone over a melody of 94 or more. The
    // second handles melodies of 88 or more, and the next block limits it to correctly ordered
    // voices whose top pitch is outside the chord.
    if (chord_tone_step ? !(m >= 88) : !(m >= 94 && a == m + 1)) continue;
    const double u = pass.sounding(1, t)->pitch;
    Chord chord;
    if (chord_tone_step) {
      if (!(u < m && a > m)) continue;
      chord = pass.chord_by_time(t);
      if (chord.pcs.empty() || contains(chord.pcs, pitch_class(a))) continue;
    }
    // Allows two semitones over the usual ceiling but never above 98. A melody at 97 leaves no
    // room and is skipped.
    const double h = std::min(98.0, pass.ctx.above_ceiling(m) + 2);
    if (m + 1 >= h) continue;
    // The previous note may already have been lifted in this loop, so the line is judged as it now
    // stands.
    const std::optional<double> prev = k > 0 ? std::optional<double>(top[k - 1].pitch) : std::nullopt;
    const std::optional<double> next = k + 1 < top.size() ? std::optional<double>(top[k + 1].pitch) : std::nullopt;
    if (!chord_tone_step) chord = pass.chord_by_time(t);
    // Rejects a pitch that would create a leap of an octave or more to a neighbour; a leap already
    // that wide doesn't count against it.
    const auto new_leap = [&](double p, std::optional<double> n) {
      return n && std::fabs(p - *n) >= 12 && std::fabs(a - *n) < 12;
    };
    std::optional<double> best;
    double best_cost = kInf;
    for (double p = m + 2; p <= h; p += 1) {
      const double dm = std::fabs(p - m);
      const double r = jsmath::js_rem12(dm);
      const bool tone = contains(chord.pcs, pitch_class(p));
      if (!(p > u) || !pass.ctx.in_scale(p) || (dm <= 8 && harsh(r))) continue;
      if (chord_tone_step && (!tone || (dm <= 6 && second(r)))) continue;
      if (new_leap(p, prev) || new_leap(p, next)) continue;
      // Prefers a small lift, then closeness to the neighbours. With a = 95, m = 94 and a previous
      // note of 93 and no next note, a chord tone at 97 costs 4 + 1.6 = 5.6, while a non-chord 96
      // costs 2 + 1.2 + 8 = 11.2, so 97 wins. Ties keep the lower pitch.
      double c = 2 * std::fabs(p - a);
      if (prev) c += 0.4 * std::fabs(p - *prev);
      if (next) c += 0.4 * std::fabs(p - *next);
      if (!chord_tone_step && !tone) c += 8;
      if (c < best_cost) {
        best = p;
        best_cost = c;
      }
    }
    if (best && *best != a) top[k].pitch = *best;
  }
}

}  // namespace

namespace {

// Must hold before a Pass is built: the constructor reads voices[0], the steps index three voices,
// and the melody lookups need at least one note.
bool fits(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
          const BasicTriads3vBothFinalPassCleanupArgs& args) {
  return voice_count == 3 && voices.size() >= 3 && !args.melodyNotes.empty() && !args.chordStates.empty();
}

Pass::Pass(Voices& voices_, const BasicTriads3vBothFinalPassCleanupArgs& args_)
    : args(args_),
      voices(voices_),
      states(args_.chordStates.begin(), args_.chordStates.end()),
      chords(states),
      timed(timed_melody(args_)),
      timed_index(timed) {
  for (const auto& voice : voices) voice_clock.push_back(voice_times(voice.notes, args));
  // Scale entries are reduced to distinct pitch classes; without a scale the list stays empty and
  // in_scale accepts everything.
  if (args.scalePitchClasses)
    for (const double p : *args.scalePitchClasses) add_unique(ctx.scale, pitch_class(p));
  ctx.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
  ctx.harmonyMinPitchBassStrictTriads = args.harmonyMinPitchBassStrictTriads;
  ctx.ceiling = args.voiceCeilingCallback;
  aligned = output_adapter_note_lookup::index_aligned(voices[0].notes, args.melodyNotes);
}

}  // namespace

// Runs the crossing repair alone, with a context of its own, so it can be called outside the full
// chain.
void repair_lower_pair_crossings(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                 const BasicTriads3vBothFinalPassCleanupArgs& args) {
  if (!fits(voices, 3, args)) return;
  Pass pass(voices, args);
  lower_pair_crossing_repair(pass);
}

void lift_high_voice_zero(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                          const BasicTriads3vBothFinalPassCleanupArgs& args, bool onto_chord_tone) {
  if (!fits(voices, 3, args)) return;
  Pass pass(voices, args);
  high_lifts(pass, onto_chord_tone);
}

// The gain must reach 18, so small improvements don't disturb the existing voicing: from 100, a
// best cost of 82 is taken and 83 is not.
bool stack_revoicing_accepts(double current_cost, double best_cost) { return current_cost - best_cost >= 18; }

bool pair_stage_accepts(double improvement) { return improvement >= 18; }

bool bass_stage_accepts(double improvement) { return improvement >= 12; }

// Re-voices faulty stacks, aligns the first stack, re-chooses the upper pair and the bass, then repairs crossings and high voice-0 notes.
void run_output_adapter_basic_triads_3v_both_final_pass_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vBothFinalPassCleanupArgs& args) {
  if (!fits(voices, voice_count, args)) return;
  Pass pass(voices, args);
  // The stack steps pair notes by index, so they stop at the shortest voice; the later stages work
  // by time and also reach the notes beyond it.
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  local_revoicing(pass, n);
  if (n >= 2) first_note_alignment(pass);
  // The pair is chosen over the old bass, then the bass is fitted to the new pair. The repairs
  // follow because both stages only charge for crossings and clashes and may still leave some.
  pair_stage(pass);
  bass_stage(pass);
  lower_pair_crossing_repair(pass);
  // Semitone clashes are lifted first, possibly onto a non-chord pitch; the second call can then
  // move such a note onto a chord tone.
  high_lifts(pass, false);
  high_lifts(pass, true);
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_both_cleanup
