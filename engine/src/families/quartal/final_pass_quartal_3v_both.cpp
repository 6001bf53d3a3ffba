/*
 * Re-chooses the pitches of one voice above and two below the melody. For each note it gathers a
 * short ranked pitch list per voice, combines these into stacks, prices the stacks and keeps the
 * cheapest, building one state per note. If the present line holds a leap of an octave or more,
 * the sequence optimizer searches the states for the cheapest path, with one function pricing a
 * stack and another the move between two stacks. A second step then mends wide leaps left in the
 * two lower voices. The states must be complete before any pitch is written, because they keep the
 * pitches found at entry.
 */
#include "families/quartal/final_pass_quartal_3v_both.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "families/quartal/quartal_shared.hpp"
#include "request/work_count.hpp"
#include "voicing/continuity_scoring.hpp"

namespace harmony_core::engine::final_pass_quartal_3v_both {

bool adopts_sequence(double improvement) { return improvement >= 18; }
// An infinite present cost makes any finite replacement pay, while two infinite costs give NaN,
// which compares false and leaves the pair alone.
bool pair_repair_pays(double current, double best) { return current - best >= 10; }

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t kVoiceCandidates = 16;
// The present stack may be added on top of this limit, so a note can have 25 candidates.
constexpr std::size_t kStacksKept = 24;

// The leap cost of a step of x semitones.
double leap(double x) {
  static const continuity_scoring::ContinuityPenaltyConfig config{
      {{12, 920, 78, 11.0, 0.8}, {10, 170, 24, 9.0, 0.8}}, 0.8, std::nullopt, std::nullopt};
  return continuity_scoring::score_continuity_delta(config, x, 1);
}

bool harsh(double x) { return harsh_within(x, 8); }
bool rubbing(double x) { return rub_within(x, 6); }

// Key for telling stacks apart: pitches are cut to whole numbers, so 60.2 and 60.7 count as the
// same pitch and the stack met first stands for both.
std::array<double, 3> truncated(const Stack& s) {
  return {std::trunc(s.upper), std::trunc(s.middle), std::trunc(s.lowest)};
}

struct Facts {
  std::optional<double> root;
  std::optional<double> fifth;
  std::vector<double> pcs;
};

// What the search knows about one note. The member current keeps the pitches found at entry, even
// after the voices have been rewritten.
struct SequenceState {
  Facts chord;
  std::vector<Stack> candidates;
  std::size_t note_index = 0;
  double melody_pitch = 0;
  double time = 0;
  Stack current;
  // The optimizer handles plain doubles, so a candidate travels as its index: 3.0 means
  // candidates[3]. NaN stands for the present stack. Other values must be valid indices, as
  // nothing checks the range.
  const Stack& at(double value) const {
    return std::isnan(value) ? current : candidates[static_cast<std::size_t>(value)];
  }
};

// Ranking key for one pitch of voice k, lower being better. It adds up motion from the present
// pitch, the fit of the distance to the melody, the leap from the previous pitch and fixed
// surcharges. It looks at one voice alone; how the voices sound together is priced later by
// stack_node_cost.
double voice_candidate_key(std::size_t k, double x, double cur, double m, std::optional<double> prev,
                           const Facts& chord) {
  struct Weights {
    double W, w, N, C, H, R;
  };
  static constexpr Weights table[3] = {
      {10, 1.0, 26, 3, 520, 220}, {14, 1.45, 34, 4, 980, 220}, {10, 1.55, 34, 7, 980, 90}};
  const Weights& q = table[k];
  const double e = std::abs(x - m);
  double key = std::abs(x - cur);
  key += q.W * (k == 2 ? nearest_distance(e, {8, 9, 12, 14, 17}) : nearest_distance(e, {4, 5, 7, 9, 12}));
  // The first note has no previous pitch and so pays no leap cost.
  if (prev) key += q.w * leap(std::abs(x - *prev));
  if (!contains(chord.pcs, pc(x))) key += q.N;
  if (e < q.C) key += 260;
  if (harsh(e)) key += q.H;
  if (rubbing(e)) key += q.R;
  return key;
}

struct Pass {
  const Quartal3vBothFinalPassCleanupArgs& args;
  std::optional<std::vector<double>> scale;

  // Without a callback there is no upper limit. The flag passed along is true for the two voices
  // below the melody.
  double ceiling(std::size_t k) const {
    return args.voiceCeilingCallback ? args.voiceCeilingCallback(k, k != 0) : kInf;
  }

  std::vector<double> voice_candidates(std::size_t k, double cur, double m, std::optional<double> prev,
                                       std::optional<double> pm, const Facts& chord) const {
    const double floor = output_adapter_range_semantics::resolve_quartal_adaptive_min_pitch(
        1.0, std::string("both"), 3, static_cast<double>(k), std::nullopt, m, args.harmonyMinPitchBass,
        args.harmonyMinPitchUpper, true);
    double top = ceiling(k);
    // Over a high melody the upper voice would have little room, so its limit is raised to at
    // least maxPitch; a NaN limit is replaced by it as well.
    if (k == 0 && m >= 82) top = std::isnan(top) ? args.maxPitch : std::max(top, args.maxPitch);

    // Seeds serve to pick octaves: further down, just the octave number of each is used, and chord
    // tones are placed around it.
    std::vector<double> seeds;
    if (k == 0) {
      seeds = {cur, m + 4, m + 7, m + 9, m + 12};
      if (m >= 82) {
        seeds.push_back(m + 15);
        seeds.push_back(m + 16);
      }
    } else if (k == 1) {
      seeds = {cur, m - 4, m - 5, m - 7, m - 9, m - 12};
    } else {
      seeds = {cur, m - 8, m - 9, m - 12, m - 14, m - 17};
    }

    std::vector<double> list{cur};
    for (const double d : {-24.0, -19.0, -17.0, -14.0, -12.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0,
                           1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0, 14.0, 17.0, 19.0, 24.0}) {
      // Steps are tried from both the present and the previous pitch, so the list holds pitches
      // near the old voicing as well as pitches that give a smooth line.
      push_unique(list, cur + d);
      if (prev) push_unique(list, *prev + d);
    }
    // The offsets above contain no zero, so holding the previous pitch needs an entry of its own.
    if (prev) push_unique(list, *prev);
    const double sign = k == 0 ? 1 : -1;
    if (k == 2) {
      for (const double t : {8.0, 9.0, 12.0, 14.0, 17.0}) push_unique(list, m + sign * t);
    } else {
      for (const double t : {4.0, 5.0, 7.0, 9.0, 12.0}) push_unique(list, m + sign * t);
    }
    for (const double s : seeds) {
      const double o = std::floor(s / 12);
      // Puts the pitch class into six octaves, from three below the seed's octave to two above.
      // Seed 55 has octave number 4, so class 7 yields 19, 31, 43, 55, 67 and 79.
      const auto place = [&](double p) {
        for (double j = -3; j <= 2; ++j) push_unique(list, (o + j) * 12 + pc(p));
      };
      for (const double p : chord.pcs) place(p);
      if (k == 2) {
        if (chord.root) place(*chord.root);
        if (chord.fifth) place(*chord.fifth);
      }
    }

    std::vector<double> kept;
    for (const double x : list) {
      // Written as a negated range test so that a NaN limit refuses every pitch, which leads to
      // the fallback to the present pitch below.
      if (!(floor <= x && x <= top)) continue;
      // A unison with the melody is refused on both sides.
      if (k == 0 ? !(x > m) : !(x < m)) continue;
      if (scale && !contains(*scale, pc(x))) continue;
      // A lower voice may not leap far while the melody hardly moves. With a melody step of 2 and
      // a previous pitch of 55, pitch 38 (17 away) is dropped and 39 (16 away) stays. The upper
      // voice is exempt.
      if (k != 0 && prev && pm) {
        const double h = std::abs(x - *prev), l = std::abs(m - *pm);
        if ((h >= 17 && l <= 4) || (h >= 19 && l <= 10) || (k == 2 && h >= 19 && l <= 14)) continue;
      }
      kept.push_back(x);
    }
    // The present pitch comes back even if it failed the tests above, so the list is never empty
    // and the stack loops always have something to combine.
    if (kept.empty()) return {cur};
    if (kept.size() < 2) return kept;
    std::vector<std::pair<double, double>> keyed;
    for (const double x : kept) keyed.emplace_back(voice_candidate_key(k, x, cur, m, prev, chord), x);
    sort_by_key(keyed);
    // Sixteen pitches per voice limit the stack loops to 16 x 16 x 16 = 4096 combinations per
    // note.
    if (keyed.size() > kVoiceCandidates) keyed.resize(kVoiceCandidates);
    std::vector<double> out;
    for (const auto& e : keyed) out.push_back(e.second);
    return out;
  }

  double node(const SequenceState& s, const Stack& x) const {
    return stack_node_cost(x, s.melody_pitch, s.current, s.chord.pcs, s.chord.root, s.chord.fifth, scale, s.time);
  }

  // Re-chooses the two lower voices at positions whose lower voices leap 17
  // semitones or more while the melody moves little.
  void lower_pair_leap_repair(std::vector<OutputHarmonyVoice>& voices, const std::vector<SequenceState>& states) const {
    // Reads the live voices, not the states, so that the optimizer's result and a repair made at
    // the note before are both taken into account.
    const auto stack_at = [&](std::size_t i) {
      return Stack{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
    };
    for (std::size_t i = 1; i < states.size(); ++i) {
      const SequenceState& st = states[i];
      const double mi = st.melody_pitch;
      const double s = std::abs(mi - states[i - 1].melody_pitch);
      // A melody step above 14 is taken as reason enough for the lower voices to leap too.
      if (s > 14) continue;
      const Stack p = stack_at(i - 1), cur = stack_at(i);
      const double d1 = std::abs(cur.middle - p.middle), d2 = std::abs(cur.lowest - p.lowest);
      if (d1 < 17 && d2 < 17) continue;
      std::vector<double> mids, lows;
      // The choices are the present and previous pitches and their shifts by one or two octaves;
      // the following note adds its own pitch and its octave neighbours. Apart from these, no new
      // pitch classes are brought in.
      for (const double x : {cur.middle, p.middle, cur.middle - 24, cur.middle - 12, cur.middle + 12,
                             cur.middle + 24, p.middle - 24, p.middle - 12, p.middle + 12, p.middle + 24})
        push_unique(mids, x);
      for (const double x : {cur.lowest, p.lowest, cur.lowest - 24, cur.lowest - 12, cur.lowest + 12,
                             cur.lowest + 24, p.lowest - 24, p.lowest - 12, p.lowest + 12, p.lowest + 24})
        push_unique(lows, x);
      // Keeps the lower voices at least one semitone under the melody. A NaN ceiling counts as no
      // ceiling here.
      const auto cap = [&](std::size_t k) {
        const double c = ceiling(k);
        return std::isnan(c) ? mi - 1 : std::min(mi - 1, c);
      };
      const double mid_top = cap(1), low_top = cap(2);
      // These floors are the plain limits from the arguments, not the melody-dependent ones used
      // when the candidates were gathered.
      const double mid_floor = args.harmonyMinPitchUpper, low_floor = args.harmonyMinPitchBass;
      std::optional<Stack> next;
      if (i + 1 < states.size()) {
        next = stack_at(i + 1);
        for (const double x : {next->middle, next->middle - 12, next->middle + 12}) push_unique(mids, x);
        for (const double x : {next->lowest, next->lowest - 12, next->lowest + 12}) push_unique(lows, x);
      }
      // Price of a stack in its place: its own cost, the move from the previous stack in full and
      // the move to the next at 0.35, so the way in weighs more than the way out. The last note
      // has no outgoing part.
      const auto cost = [&](const Stack& t) {
        const double nc = stack_node_cost(t, mi, cur, st.chord.pcs, st.chord.root, st.chord.fifth, scale, st.time);
        if (!std::isfinite(nc)) return kInf;
        double c = nc + stack_transition_cost(p, t);
        if (next) c += 0.35 * stack_transition_cost(t, *next);
        return c;
      };
      const double current_cost = cost(cur);
      double best_cost = current_cost;
      double best_b = cur.middle, best_c = cur.lowest;
      for (const double b : mids) {
        for (const double c : lows) {
          if (!(mid_floor <= b && b <= mid_top && low_floor <= c && c <= low_top && c < b)) continue;
          if (scale && (!contains(*scale, pc(b)) || !contains(*scale, pc(c)))) continue;
          const double e1 = std::abs(b - p.middle), e2 = std::abs(c - p.lowest);
          // A replacement has to remove the wide leap in both voices; when the melody moves 10 or
          // less, the limit tightens from under 17 to under 16.
          if (!(e1 < 17 && e2 < 17)) continue;
          if (s <= 10 && !(e1 < 16 && e2 < 16)) continue;
          // The upper voice stays as it is, since this repair concerns the lower pair.
          const double tc = cost({cur.upper, b, c});
          // The small margin keeps rounding noise from replacing an equally good earlier choice,
          // the present pair included.
          if (tc < best_cost - 1e-6) {
            best_cost = tc;
            best_b = b;
            best_c = c;
          }
        }
      }
      const double b1 = std::abs(best_b - p.middle), b2 = std::abs(best_c - p.lowest);
      const int leaps_before = (d1 >= 12) + (d2 >= 12);
      const int leaps_after = (b1 >= 12) + (b2 >= 12);
      // A cheaper price alone is not enough: the number of octave leaps must fall, total motion
      // must shrink by 2 and the widest step by 1. Steps of 19 and 5 becoming 7 and 5 meet the
      // motion rules, with one leap down to none, 24 against 12 in total and 19 against 7 at the
      // widest.
      if ((best_b != cur.middle || best_c != cur.lowest) && pair_repair_pays(current_cost, best_cost) &&
          std::isfinite(best_cost) && leaps_after < leaps_before && d1 + d2 >= b1 + b2 + 2 &&
          std::max(d1, d2) >= std::max(b1, b2) + 1) {
        voices[1].notes[i].pitch = best_b;
        voices[2].notes[i].pitch = best_c;
      }
    }
  }
};

// What one stack cost weighs against the request's work budget: about as
// long as this many candidate pairs of the voice search (bench/, the quartal
// rows of BM_HeavyShapes).
constexpr std::uint64_t kUnitsPerStack = 80;

}  // namespace

double stack_node_cost(const Stack& s, double m, const Stack& cur, std::span<const double> chord_pcs,
                       std::optional<double> root_pc, std::optional<double> fifth_pc,
                       const std::optional<std::vector<double>>& scale, double t) {
  // Charged before the order test, so refused stacks use up budget too.
  work_count::advance_passes(kUnitsPerStack);
  const double a = s.upper, b = s.middle, l = s.lowest;
  // The negated form also refuses NaN pitches.
  if (!(a > m && b < m && l < m && l < b)) return kInf;
  const double up = a - m, mid = m - b, low = m - l, ab = a - b, bl = b - l;
  // Times such as 0, 2, 4 and 6 count as strong. The comparison is exact, so 6.5 does not.
  const double rem = std::fmod(t, 4.0);
  const bool strong = rem == 0 || rem == 2;
  // Low register, where narrow gaps between the two lower voices are charged more below.
  const bool cramped = l <= 52 && b <= 60;
  const double pa = pc(a), pb = pc(b), pl = pc(l);
  const bool a_in = contains(chord_pcs, pa), b_in = contains(chord_pcs, pb), l_in = contains(chord_pcs, pl);

  // Motion is measured from the present stack, so keeping it costs nothing here.
  double cost = std::abs(a - cur.upper) + 1.25 * std::abs(b - cur.middle) + 1.15 * std::abs(l - cur.lowest);
  cost += 12 * nearest_distance(up, {4, 5, 7, 9, 12}) + 16 * nearest_distance(mid, {4, 5, 7, 9, 12}) +
          8 * nearest_distance(low, {8, 9, 12, 14, 17}) + 8 * nearest_distance(ab, {6, 7, 9, 12}) +
          14 * nearest_distance(bl, {5, 7, 9, 12});
  // Counts the chord tones that are sounded. Three or more cost nothing, two cost 32, one costs
  // 140 + 64 = 204 and none 280 + 96 = 376.
  double k = 0;
  for (const double q : chord_pcs)
    if (q == pa || q == pb || q == pl) k += 1;
  cost += 140 * std::max(0.0, 2 - k) + 32 * std::max(0.0, 3 - k);
  if (!a_in) cost += 36;
  if (!b_in) cost += 42;
  if (!l_in) cost += strong ? 260 : 180;
  if (scale && (!contains(*scale, pa) || !contains(*scale, pb) || !contains(*scale, pl))) cost += 1500;
  if (harsh(up)) cost += 640;
  if (rubbing(up)) cost += 220;
  if (up <= 3) cost += 180;
  // Adds to the line before: a gap of 2 pays 180 + 1000, a gap of exactly 3 just the 180.
  if (up < 3) cost += 1000;
  if (harsh(mid)) cost += 1000;
  if (rubbing(mid)) cost += 220;
  if (mid == 12) cost += 80;
  if (mid < 4) cost += 900;
  if (harsh(low)) cost += 760;
  if (rubbing(low)) cost += 140;
  if (low == 12) cost += 110;
  if (low == 17 || low == 19) cost -= 24;
  if (low < 7) cost += 220;
  if (harsh(ab)) cost += 520;
  if (rubbing(ab)) cost += 180;
  if (harsh(bl)) cost += cramped ? 820 : 430;
  if (rubbing(bl)) cost += cramped ? 320 : 130;
  // These two add up: in the low register a gap of 3 pays 1420 and a gap of 4 pays 420.
  if (cramped && bl <= 3) cost += 1000;
  if (cramped && bl <= 4) cost += 420;
  // Charges two lower voices huddled together far beneath the melody, such as melody 60 over 49
  // and 46, with gaps of 11 and 3.
  if (bl <= 3 && mid >= 11) cost += 780;
  else if (bl <= 4 && mid >= 10) cost += 260;
  // The first match wins, so a lowest voice on the root gets the root discount alone, not the
  // general chord tone discount as well.
  if (root_pc && pl == *root_pc) cost += strong ? -72 : -48;
  else if (fifth_pc && pl == *fifth_pc) cost += strong ? -44 : -28;
  else if (l_in) cost += strong ? -18 : -10;
  if (!l_in && low >= 17) cost += 140;
  // Comes on top of the 110 above, so a lowest voice exactly an octave under the melody pays 190.
  // In the same way, 17 or 19 under earns 24 twice when it is a chord tone.
  if (low == 12) cost += 80;
  if ((low == 17 || low == 19) && l_in) cost -= 24;
  return cost;
}

double stack_transition_cost(const Stack& p, const Stack& n) {
  const double da = n.upper - p.upper, db = n.middle - p.middle, dl = n.lowest - p.lowest;
  const double aa = std::abs(da), ab = std::abs(db), al = std::abs(dl);
  double cost = leap(aa) + 1.45 * leap(ab) + 1.55 * leap(al);
  // Counts voices leaping an octave or more. A middle voice that moves 17 while the others stay
  // pays 90 for the count, 120 for the octave and 340 + 72 for the excess, besides its weighted
  // leap cost.
  const int j = (aa >= 12) + (ab >= 12) + (al >= 12);
  if (j == 1) cost += 90;
  if (j == 2) cost += 240;
  if (j == 3) cost += 480;
  if (ab >= 12) cost += 120;
  if (al >= 12) cost += 160;
  if (ab >= 16) cost += 340 + 36 * (ab - 15);
  if (al >= 16) cost += 380 + 40 * (al - 15);
  if (ab >= 14 && al >= 14) {
    cost += 320;
    // Both steps are at least 14 here, so neither is zero and comparing signs truly tells whether
    // they go the same way.
    if ((db > 0) == (dl > 0)) cost += 180;
  }
  const double ptop = p.upper - p.middle, pbot = p.middle - p.lowest;
  const double ntop = n.upper - n.middle, nbot = n.middle - n.lowest;
  // Unchanged spacing means the stack moved as a block or stood still. Going from 72, 60, 50 to
  // 74, 62, 52 pays 280 + 420 = 700, and an exact repeat pays 280 + 200 = 480.
  if (ntop == ptop && nbot == pbot) {
    cost += 280;
    if (da != 0 && da == db && db == dl) cost += 420;
    else if (dl == 0) cost += 200;
  } else if (std::abs(ntop - ptop) <= 3 && std::abs(nbot - pbot) <= 4) {
    // A slight change of spacing earns a small discount, so it beats both a frozen shape and a
    // large regrouping.
    cost -= 18;
  }
  return cost;
}

// Re-chooses the stacks one above and two below the melody along the
// cheapest path when the voices leap an octave, then mends wide lower leaps.
void apply_quartal_3v_both_final_pass_cleanup(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                              const Quartal3vBothFinalPassCleanupArgs& args) {
  if (voices.size() < 3 || args.melodyNotes.empty()) return;
  // Notes are matched by index, so the work stops at the end of the shortest voice.
  std::size_t n = voices[0].notes.size();
  for (std::size_t v = 1; v < 3; ++v) n = std::min(n, voices[v].notes.size());
  if (n == 0) return;
  const Pass pass{args, scale_classes(args.scalePitchClasses)};
  const std::vector<output_adapter_chord_metadata::MetaChordState> chord_states(args.chordStates.begin(),
                                                                                args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(chord_states);
  const double tonic = args.tonic.value_or(0);

  std::vector<SequenceState> states;
  for (std::size_t i = 0; i < n; ++i) {
    // A spent work budget ends the search (the request is refused).
    if (!work_count::within_budget(0)) return;
    // The upper voice's start time stands for all three voices at this index.
    const double t = voices[0].notes[i].start;
    const double m = melody_pitch_at(args.melodyNotes, i, t);
    const auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, 0, t, tonic);
    const Facts chord{info.rootPc, info.fifthPc, info.pcs};
    const Stack cur{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
    std::array<std::vector<double>, 3> lists;
    for (std::size_t k = 0; k < 3; ++k) {
      std::optional<double> prev, pm;
      // Each round of the loop adds exactly one state, so the last state belongs to the note
      // before, and a state's index is also its note index. The writing step and the lower pair
      // repair rely on this.
      if (i > 0) {
        prev = voices[k].notes[i - 1].pitch;
        pm = states.back().melody_pitch;
      }
      lists[k] = pass.voice_candidates(k, voices[k].notes[i].pitch, m, prev, pm, chord);
    }
    SequenceState st{chord, {}, i, m, t, cur};
    std::vector<std::pair<double, Stack>> priced;
    std::set<std::array<double, 3>> seen;
    for (const double a : lists[0]) {
      for (const double b : lists[1]) {
        for (const double c : lists[2]) {
          // Tested before pricing, so stacks in the wrong order do not use up budget.
          if (!(a > m && b < m && c < m && c < b)) continue;
          const Stack s{a, b, c};
          if (!seen.insert(truncated(s)).second) continue;
          const double cost = pass.node(st, s);
          if (std::isfinite(cost)) priced.emplace_back(cost, s);
        }
      }
    }
    // With nothing priced, the note still gets a state holding its present stack, which keeps the
    // indices aligned.
    if (priced.empty()) {
      st.candidates = {cur};
    } else {
      sort_by_key(priced);
      if (priced.size() > kStacksKept) priced.resize(kStacksKept);
      bool has_current = false;
      for (const auto& e : priced) {
        st.candidates.push_back(e.second);
        if (truncated(e.second) == truncated(cur)) has_current = true;
      }
      // Puts the present stack back if the cut dropped it, so the optimizer can leave this note
      // unchanged.
      if (!has_current) st.candidates.push_back(cur);
    }
    states.push_back(std::move(st));
  }
  if (states.size() < 2) return;

  // Counted on the pitches found at entry. A line without any octave leap skips the optimizer.
  int octave_leaps = 0;
  for (std::size_t i = 1; i < states.size(); ++i) {
    const Stack& a = states[i - 1].current;
    const Stack& b = states[i].current;
    octave_leaps += (std::abs(b.upper - a.upper) >= 12) + (std::abs(b.middle - a.middle) >= 12) +
                    (std::abs(b.lowest - a.lowest) >= 12);
  }
  if (octave_leaps > 0) {
    std::vector<std::vector<double>> candidates;
    for (const auto& s : states) {
      std::vector<double> idx;
      for (std::size_t k = 0; k < s.candidates.size(); ++k) idx.push_back(static_cast<double>(k));
      candidates.push_back(std::move(idx));
    }
    // NaN at each position marks the present stack as the starting path, which SequenceState::at
    // resolves.
    const std::vector<double> current(states.size(), std::numeric_limits<double>::quiet_NaN());
    const auto node = [&](std::size_t i, double x) { return pass.node(states[i], states[i].at(x)); };
    const auto move = [&](std::size_t pi, std::size_t i, double px, double x) {
      return stack_transition_cost(states[pi].at(px), states[i].at(x));
    };
    const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(candidates, current, node, move);
    if (result.bestPath && adopts_sequence(result.improvement)) {
      for (std::size_t i = 0; i < states.size(); ++i) {
        const Stack& s = states[i].at((*result.bestPath)[i]);
        voices[0].notes[i].pitch = s.upper;
        voices[1].notes[i].pitch = s.middle;
        voices[2].notes[i].pitch = s.lowest;
      }
    }
  }
  // Runs whether or not a new path was adopted. It takes melody, chord and time from the states,
  // but pitches from the voices.
  pass.lower_pair_leap_repair(voices, states);
}

}  // namespace harmony_core::engine::final_pass_quartal_3v_both
