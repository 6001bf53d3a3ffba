/*
 * Re-chooses a whole run of three-voice stacks at once, so that moves between positions count as
 * well as the stacks themselves. For each position it ranks pitches per voice, prices their
 * combinations and keeps a short list; a sequence optimizer then picks a path using the stack cost
 * and the transition cost. The voices are written after that, all together, when the path saves
 * enough over the present one. Until then the notes stay unchanged, so the look back at a previous
 * note reads its present pitch. The layout test and the slot filter also serve the soft
 * redistribution cleanup.
 */
#include "families/quartal/output_adapter_quartal_3v_above_transition_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/quartal/quartal_shared.hpp"

namespace harmony_core::engine::output_adapter_quartal_3v_above_transition_cleanup {

// The limit is inclusive and applies to the improvement of the whole sequence, not to single
// positions.
bool adopts_sequence(double improvement) { return improvement >= 28; }

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;
namespace rp = output_adapter_range_policy;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Twelve pitches per voice give at most 12 * 12 * 12 = 1728 stacks to price; the 16 cheapest go to
// the optimizer, which compares lists of neighbouring positions.
constexpr std::size_t kVoiceCandidates = 12;
constexpr std::size_t kStacksKept = 16;

using Stack = std::array<double, 3>;

// One position of the sequence: what the stack cost reads, plus the stacks on offer and the index
// of the notes to write back.
struct SeqState : StackPosition {
  std::vector<Stack> candidates;
  std::size_t note_index = 0;
  // The optimizer handles plain numbers, so a stack is named by its index in `candidates`, and NaN
  // names the present stack. NaN must be tested before the cast, which is undefined for it.
  const Stack& at(double v) const { return std::isnan(v) ? current : candidates[static_cast<std::size_t>(v)]; }
};

double near(double v, std::initializer_list<double> s) { return nearest_distance(v, s); }

struct Pass {
  const Quartal3vAboveTransitionCleanupArgs& args;
  std::optional<std::vector<double>> scale;

  // Builds a wide pool around the present pitch p, the previous pitch q and the melody, filters it
  // by slot, then keeps the 12 lowest keys. Including q lets a voice hold or move by a small step
  // from where it was.
  std::vector<double> build_voice_candidates(std::size_t v, double p, double m, std::optional<double> q, bool cross,
                                             const SeqState& st) const {
    SlotBounds b;
    std::vector<double> targets, seeds{p};
    if (v == 2) {
      b.floor = m <= 45 ? 28 : m <= 48 ? 29 : m <= 52 ? 30 : args.harmonyMinPitchBass;
      b.ceiling = rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 2);
      b.below = true;
      targets = {5, 7, 9, 12, 14};
      for (const double t : {5.0, 7.0, 9.0, 12.0, 14.0, 17.0}) seeds.push_back(m - t);
    } else {
      b.floor = args.harmonyMinPitchUpper;
      // The two upper voices can have different ceilings, so the ceiling must come from the slot
      // and not from the arguments.
      b.ceiling = v == 0 ? st.c0 : st.c1;
      b.may_cross = cross;
      if (cross) {
        targets = {3, 4, 5, 7, 9, 12};
        for (const double t : {4.0, 7.0, 9.0, 12.0, -3.0, -5.0, -7.0, -9.0, -12.0}) seeds.push_back(m + t);
      } else if (v == 0) {
        targets = {3, 4, 5, 7, 9};
        for (const double t : {3.0, 4.0, 5.0, 7.0, 9.0, 12.0}) seeds.push_back(m + t);
      } else {
        targets = {7, 9, 12, 14, 16};
        for (const double t : {7.0, 9.0, 12.0, 14.0, 16.0}) seeds.push_back(m + t);
      }
    }
    std::vector<double> raw{p};
    if (q && *q != p) push_unique(raw, *q);
    for (const double d : {-24.0, -19.0, -17.0, -14.0, -12.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0,
                           2.0, 3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0, 14.0, 17.0, 19.0, 24.0}) {
      push_unique(raw, p + d);
      if (q) push_unique(raw, *q + d);
    }
    if (v == 2) {
      for (const double k : {5.0, 7.0, 9.0, 12.0, 14.0}) {
        push_unique(raw, m - k);
        push_unique(raw, m - k - 12);
      }
    } else {
      for (const double t : targets) {
        push_unique(raw, m + t);
        if (cross) push_unique(raw, m - t);
      }
      for (double k = 0; k < 4; ++k) push_unique(raw, b.ceiling - k);
    }
    // Six octaves are covered, reaching further down than up: s = 60 and class 4 give 28, 40, 52,
    // 64, 76 and 88.
    const auto place = [&](double s, double pcv) {
      const double o = std::floor(s / 12);
      for (double k = -3; k <= 2; ++k) push_unique(raw, 12 * (o + k) + pc(pcv));
    };
    if (!st.pcs.empty())
      for (const double s : seeds)
        for (const double pcv : st.pcs) place(s, pcv);
    if (v == 2) {
      for (const auto& tone : {st.root, st.fifth}) {
        if (!tone) continue;
        for (const double s : {p, m - 7, m - 9, m - 12, m - 14, m - 17}) place(s, *tone);
      }
    }
    std::vector<std::pair<double, double>> keyed;
    for (const double x : raw)
      if (slot_candidate_allowed(x, m, b, scale))
        keyed.emplace_back(transition_candidate_key(x, v, m, p, q, cross, targets, st.pcs), x);
    // std::clamp is undefined when its lower limit exceeds the upper one, so the two are put in
    // order first: floor 60, ceiling 55 and p = 70 give 60.
    if (keyed.empty()) return {std::clamp(p, std::min(b.floor, b.ceiling), std::max(b.floor, b.ceiling))};
    sort_by_key(keyed);
    if (keyed.size() > kVoiceCandidates) keyed.resize(kVoiceCandidates);
    std::vector<double> out;
    for (const auto& e : keyed) out.push_back(e.second);
    return out;
  }

  double stack_node_cost(const Stack& s, const SeqState& st) const {
    // The qualified name is needed, because the member of the same name hides the free function
    // here.
    return output_adapter_quartal_3v_above_transition_cleanup::stack_node_cost(s, st, scale);
  }
};

}  // namespace

// Refuses stacks that are out of order, over a ceiling or on a side not allowed, and returns a sum
// of charges for the rest. Harsh intervals of the upper voices are charged and not refused, so a
// poor stack stays available when the moves around it make it worthwhile.
double stack_node_cost(const std::array<double, 3>& s, const StackPosition& st,
                       const std::optional<std::vector<double>>& scale) {
  const double x0 = s[0], x1 = s[1], x2 = s[2], m = st.melody;
  // The cross flags let a voice go below the melody but never onto it. Voice 0 and voice 1 are
  // checked against their own ceilings.
  if (x2 >= m || x0 >= x1 || x2 >= x0 || (x0 <= m && !st.cross0) || (x1 <= m && !st.cross1) || x0 == m ||
      x1 == m || x0 > st.c0 || x1 > st.c1)
    return kInf;
  const double a0 = std::abs(x0 - m), a1 = std::abs(x1 - m), b = m - x2, g = x1 - x0, h = x0 - x2;
  const double rb = interval_class(b), rg = interval_class(g), rh = interval_class(std::abs(h));
  if (rb == 1 || rb == 11) return kInf;
  const auto& c = st.current;
  double cost = 1.1 * std::abs(x0 - c[0]) + 1.2 * std::abs(x1 - c[1]) + 0.95 * std::abs(x2 - c[2]);
  cost += 11 * (x0 < m ? near(a0, {3, 4, 5, 7, 9, 12}) : near(a0, {3, 4, 5, 7, 9}));
  cost += 10 * (x1 > m ? near(a1, {7, 9, 12, 14, 16}) : near(a1, {3, 4, 5, 7, 9, 12}));
  cost += 8 * near(b, {5, 7, 9, 12, 14});
  cost += 22 * near(g, {4, 5, 7, 9, 12});
  const double classes[3] = {pc(x0), pc(x1), pc(x2)};
  const std::size_t n = covered_chord_pitch_class_count(classes, st.pcs);
  // Covering no chord class adds 280 and covering one adds 140. The guard also keeps the unsigned
  // subtraction from wrapping when n is 3.
  if (n < 2) cost += 140 * static_cast<double>(2 - n);
  if (!contains(st.pcs, classes[0])) cost += 54;
  if (!contains(st.pcs, classes[1])) cost += 72;
  if (!contains(st.pcs, classes[2])) cost += 34;
  // The charge is taken once, however many of the three voices are off the scale.
  if (scale && (!contains(*scale, classes[0]) || !contains(*scale, classes[1]) || !contains(*scale, classes[2])))
    cost += 1600;
  if (x0 > m) {
    if (a0 <= 3) cost += 220;
    else if (a0 == 4 || a0 == 5) cost -= 28;
    // This adds to the charge above it: a distance of 2 pays 220 + 640 = 860 before the harsh and
    // rub tests.
    if (a0 < 3) cost += 640;
    if (harsh_within(a0, 8)) cost += 780;
    if (rub_within(a0, 6)) cost += 220;
    cost += 6 * std::max(0.0, a0 - 12);
  } else {
    cost += 180 + 16 * near(a0, {3, 4, 5, 7, 9, 12});
    // Being under the melody costs more while there is still room above it: with c0 = 84, m = 80
    // pays the extra 220 and m = 83 does not.
    if (m < st.c0 - 1) cost += 220;
    if (harsh_within(a0, 8)) cost += 760;
    if (rub_within(a0, 6)) cost += 180;
  }
  if (x1 > m) {
    if (a1 < 3) cost += 900;
    if (harsh_within(a1, 8)) cost += 1040;
    if (rub_within(a1, 6)) cost += 260;
    cost += 8 * std::max(0.0, a1 - 16);
  } else {
    cost += 320 + 18 * near(a1, {3, 4, 5, 7, 9, 12});
    if (m < st.c1 - 1) cost += 320;
    if (harsh_within(a1, 8)) cost += 920;
    if (rub_within(a1, 6)) cost += 220;
  }
  if (g <= 8 && is_harsh_class(rg)) cost += 1900;
  if (g <= 6 && is_rub_class(rg)) cost += 760;
  if (g <= 3) cost += 980;
  if (b == 12) cost += 90;
  else if (b == 17 || b == 19) cost -= 18;
  if (b < 4) cost += 1200;
  if (b <= 8 && rb == 6) cost += 1520;
  if (b <= 6 && (rb == 2 || rb == 10)) cost += 260;
  // In the low register a close gap between the two lower voices is charged on top of the other
  // terms; both limits must hold.
  if (x2 <= 52 && x0 <= 60) {
    if (h <= 4) cost += 300;
    if (h <= 8 && is_harsh_class(rh)) cost += 300;
    if (h <= 6 && is_rub_class(rh)) cost += 160;
  }
  const double beat = std::fmod(st.time, 4.0);
  // Times that leave 0 or 2 modulo 4 count as strong: at time 6 a root in the lowest voice earns
  // 24, at time 5 it earns 16.
  const bool strong = beat == 0 || beat == 2;
  if (st.root && classes[2] == *st.root) cost -= strong ? 24 : 16;
  else if (st.fifth && classes[2] == *st.fifth) cost -= strong ? 10 : 6;
  if (x0 >= 79) cost += 18 + 10 * std::max(0.0, x0 - 79);
  // Voice 1 pays more for height than voice 0: at 82 it adds 28 + 42 = 70, where voice 0 adds 18 +
  // 30 = 48.
  if (x1 >= 79) cost += 28 + 14 * std::max(0.0, x1 - 79);
  return cost;
}

// Prices the move from stack a under melody mj to stack b under melody mi. Voice 1 weighs most, so
// its leaps are avoided first.
double stack_transition_cost(const std::array<double, 3>& a, double mj, const std::array<double, 3>& b, double mi) {
  const double d0 = std::abs(b[0] - a[0]), d1 = std::abs(b[1] - a[1]), d2 = std::abs(b[2] - a[2]);
  double cost = 1.25 * voice_leap_cost(d0) + 1.55 * voice_leap_cost(d1) + 1.1 * voice_leap_cost(d2);
  const int wide = (d0 >= 12) + (d1 >= 12) + (d2 >= 12);
  // The table grows faster than the count: two simultaneous wide leaps cost 260, more than twice
  // the 90 of one.
  static constexpr double by_count[4] = {0, 90, 260, 520};
  cost += by_count[wide];
  if (d1 >= 12) cost += 180;
  if (d2 >= 12) cost += 140;
  // A voice that changes sides of the melody between the two positions pays; one that stays below
  // on both does not pay here.
  if ((a[0] <= mj) != (b[0] <= mi)) cost += 180;
  if ((a[1] <= mj) != (b[1] <= mi)) cost += 240;
  if (std::abs((b[1] - b[0]) - (a[1] - a[0])) >= 7) cost += 70;
  const double i0 = a[0] - mj, j0 = b[0] - mi, i1 = a[1] - mj, j1 = b[1] - mi, i2 = mj - a[2], j2 = mi - b[2];
  // Carrying an unchanged shape along with a moving melody is charged heavily. A repeated melody
  // pitch is exempt, so holding a stack is not punished.
  if (mi != mj && i0 == j0 && i1 == j1 && i2 == j2) cost += 800;
  if (i2 == 12 && j2 == 12 && std::abs((a[1] - a[0]) - (b[1] - b[0])) <= 1) cost += 220;
  // Small changes of shape earn a credit. The last group demands a real change in some interval,
  // so exact parallels and held stacks get nothing.
  if (std::abs(j0 - i0) <= 3 && std::abs(j1 - i1) <= 3 && std::abs(j2 - i2) <= 4 && (j0 != i0 || j1 != i1 || j2 != i2))
    cost -= 18;
  return cost;
}

// A missing count never qualifies: "above" requires one, and "both" takes it as 1. Counts are
// clamped to 0 to 3 first, so 5 becomes 3 and fails as well.
bool two_above_one_below(std::optional<std::string_view> placement, std::optional<double> above_voice_count) {
  if (placement == "above") {
    return above_voice_count && std::clamp(*above_voice_count, 0.0, 3.0) == 2;
  }
  if (placement == "both") return std::clamp(above_voice_count.value_or(1), 0.0, 3.0) == 2;
  return false;
}

// The cost jumps at 10 and again at 12: 9 semitones cost 8.1, 10 cost 9 + 204 = 213, and 12 cost
// 10.8 + 1016 = 1026.8.
double voice_leap_cost(double d) {
  double cost = 0.9 * d;
  if (d >= 12) cost += 940 + 76 * (d - 11);
  else if (d >= 10) cost += 180 + 24 * (d - 9);
  return cost;
}

bool slot_candidate_allowed(double x, double m, const SlotBounds& b, const std::optional<std::vector<double>>& scale) {
  // Written as a negated range test so that a NaN pitch or limit is refused.
  if (!(b.floor <= x && x <= b.ceiling)) return false;
  // `below` takes precedence over `may_cross`. In each of the three cases a pitch equal to the
  // melody is refused.
  if (b.below ? !(x < m) : b.may_cross ? x == m : !(x > m)) return false;
  return !scale || contains(*scale, pc(x));
}

// Ranks one voice alone, with lower keys first. An empty `targets` would leave `best` infinite and
// make all keys equal, so callers must pass at least one distance.
double transition_candidate_key(double x, std::size_t slot, double m, double v, std::optional<double> prev,
                                bool may_cross, std::span<const double> targets, std::span<const double> chord_pcs) {
  const double d = std::abs(x - m), e = interval_class(d);
  double best = kInf;
  for (const double t : targets) best = std::min(best, std::abs(d - t));
  const double w = slot == 2 ? 8 : slot == 1 ? 11 : 12;
  double key = w * best + std::abs(x - v);
  // Uses the same voice weights as stack_transition_cost, so the shortlist favours pitches that
  // the path can reach cheaply. A leap of 12 in slot 1 adds about 1592 and sinks behind nearly
  // everything else.
  if (prev) key += (slot == 0 ? 1.25 : slot == 1 ? 1.55 : 1.1) * voice_leap_cost(std::abs(x - *prev));
  if (!contains(chord_pcs, pc(x))) key += slot == 2 ? 24 : 34;
  if (slot != 2) {
    key += 8 * std::max(0.0, d - (slot == 0 ? 12 : 16));
    if (d < 3) key += 220;
  }
  if (d <= 8 && is_harsh_class(e)) key += slot == 2 ? 260 : slot == 0 ? 540 : 720;
  if (d <= 6 && is_rub_class(e)) key += slot == 2 ? 120 : 180;
  if (slot != 2 && may_cross && x < m) key += slot == 0 ? 180 : 320;
  return key;
}

// Counts over the chord, so a class doubled in the stack counts once: stack classes 0, 0, 7
// against chord 0, 4, 7 give 2.
std::size_t covered_chord_pitch_class_count(std::span<const double> stack_pcs, std::span<const double> chord_pcs) {
  std::size_t n = 0;
  for (const double q : chord_pcs)
    if (contains(stack_pcs, q)) ++n;
  return n;
}

// Re-chooses the stacks of two voices above and one below the melody along
// the cheapest path when that saves enough.
void run_output_adapter_quartal_3v_above_transition_cleanup_pass(std::vector<OutputHarmonyVoice>& voices,
                                                                 std::size_t voice_count,
                                                                 const Quartal3vAboveTransitionCleanupArgs& args) {
  if (args.preset != "quartal-voicings" || voice_count != 3 || voices.size() < 3 || args.melodyNotes.empty() ||
      !args.placement || args.chordStates.empty())
    return;
  if (!two_above_one_below(args.placement, args.aboveVoiceCount)) return;
  const Pass pass{args, scale_classes(args.scalePitchClasses)};
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(states);
  const double tonic = args.tonic.value_or(0);
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  std::vector<SeqState> seq;
  for (std::size_t i = 0; i < n; ++i) {
    SeqState st;
    st.note_index = i;
    st.time = voices[0].notes[i].start;
    st.melody = melody_pitch_at(args.melodyNotes, i, st.time);
    const auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, 0, st.time, tonic);
    st.root = info.rootPc;
    st.fifth = info.fifthPc;
    st.pcs = info.pcs;
    const double m = st.melody;
    st.current = {voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
    // Under a melody at 80 or higher voice 0 trades its cap for the headroom that voice 1 has in
    // any case.
    st.c0 = m < 80 ? args.cap : args.harmonyMaxAboveHeadroom;
    st.c1 = args.harmonyMaxAboveHeadroom;
    // Voice 0 may go below if it already is at or under the melody, if the melody is within 3 of
    // its ceiling, or if the melody has reached its previous pitch. With c0 = 84 the second case
    // starts at m = 81.
    st.cross0 = st.current[0] <= m || st.c0 - 3 <= m || (i > 0 && m >= voices[0].notes[i - 1].pitch);
    st.cross1 = st.current[1] <= m || st.c1 - 1 <= m || (i > 0 && m >= voices[1].notes[i - 1].pitch);
    // A position without a chord keeps its present stack as the sole candidate but stays in the
    // sequence, so moves into and out of it are still priced.
    if (st.pcs.empty()) {
      st.candidates = {st.current};
      seq.push_back(std::move(st));
      continue;
    }
    std::array<std::vector<double>, 3> lists;
    for (std::size_t v = 0; v < 3; ++v) {
      std::optional<double> q;
      if (i > 0) q = voices[v].notes[i - 1].pitch;
      const bool cross = v == 0 ? st.cross0 : v == 1 ? st.cross1 : false;
      lists[v] = pass.build_voice_candidates(v, st.current[v], m, q, cross, st);
    }
    std::vector<std::pair<double, Stack>> priced;
    std::set<Stack> kept;  // only stacks of finite cost, so never NaN
    // The present stack is priced first and recorded in `kept`, so meeting it again among the
    // combinations does not add it twice. It competes for a place like the others and can be
    // trimmed away.
    const double own = pass.stack_node_cost(st.current, st);
    if (std::isfinite(own)) {
      priced.emplace_back(own, st.current);
      kept.insert(st.current);
    }
    for (const double x0 : lists[0])
      for (const double x1 : lists[1])
        for (const double x2 : lists[2]) {
          const Stack s{x0, x1, x2};
          if (kept.count(s)) continue;
          const double c = pass.stack_node_cost(s, st);
          if (!std::isfinite(c)) continue;
          priced.emplace_back(c, s);
          kept.insert(s);
        }
    sort_by_key(priced);
    if (priced.size() > kStacksKept) priced.resize(kStacksKept);
    for (const auto& e : priced) st.candidates.push_back(e.second);
    // The optimizer gets a non-empty list for every position, even if no stack there has a finite
    // cost.
    if (st.candidates.empty()) st.candidates = {st.current};
    seq.push_back(std::move(st));
  }
  if (seq.empty()) return;
  std::vector<std::vector<double>> candidates;
  for (const auto& s : seq) {
    std::vector<double> idx;
    for (std::size_t k = 0; k < s.candidates.size(); ++k) idx.push_back(static_cast<double>(k));
    candidates.push_back(std::move(idx));
  }
  // NaN at every position makes at() return the present stacks, giving the optimizer the sequence
  // to measure improvement against, even where a present stack was trimmed from the list.
  const std::vector<double> current(seq.size(), std::numeric_limits<double>::quiet_NaN());
  const auto node = [&](std::size_t i, double x) { return pass.stack_node_cost(seq[i].at(x), seq[i]); };
  const auto move = [&](std::size_t pi, std::size_t i, double px, double x) {
    return stack_transition_cost(seq[pi].at(px), seq[pi].melody, seq[i].at(x), seq[i].melody);
  };
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(candidates, current, node, move);
  // The path is tested for presence first, because it is dereferenced below; a saving under 28
  // leaves all notes as they were.
  if (!result.bestPath || !adopts_sequence(result.improvement)) return;
  for (std::size_t i = 0; i < seq.size(); ++i) {
    const Stack& s = seq[i].at((*result.bestPath)[i]);
    for (std::size_t v = 0; v < 3; ++v) voices[v].notes[seq[i].note_index].pitch = s[v];
  }
}

}  // namespace harmony_core::engine::output_adapter_quartal_3v_above_transition_cleanup
