/*
 * Re-voices two harmony notes per melody note, one voice meant to lie above the melody and one
 * below, by pricing pairs of pitches instead of each voice alone. Each position gets a short list
 * of pairs, and if the present voicing shows a problem or a wide leap, a sequence search looks for
 * the cheapest path through those lists. A path is written back only if it saves enough. A last
 * loop then replaces upper notes that still clash from under the melody. Pitches are edited in the
 * caller's voices, and infinite cost marks a pair that is not allowed.
 */
#include "families/quartal/final_pass_quartal_2v_both.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/quartal/quartal_shared.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::final_pass_quartal_2v_both {

// The threshold itself counts as enough: 18 is adopted and 17.9 is not. NaN fails the test.
bool adopts_sequence(double improvement) { return improvement >= 18; }

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;

constexpr double kInf = std::numeric_limits<double>::infinity();
// These two caps bound the work: at most 28 by 28 = 784 combinations, plus the present pair, are
// priced at a position, and the 56 kept give up to 3136 transitions between neighbours.
constexpr std::size_t kVoiceCandidates = 28;
constexpr std::size_t kPairsKept = 56;
// What one transition the sequence search prices counts against the request's
// work budget (measured in bench/, BM_DenseFewVoices: time per transition over
// the voice search's time per candidate pair).
constexpr std::uint64_t kTransitionWork = 16;

bool in_chord(const PairChordFacts& chord, double x) { return contains(chord.chord_pcs, pc(x)); }

// Adds nothing below 10 semitones, then rises in steps: 10 costs 76, 12 costs 228, 19 costs 436
// and 24 costs 738. The tests go from widest to narrowest, so their order matters.
double upper_leap_cost(double t) {
  if (t >= 24) return 700 + (t - 23) * 38;
  if (t >= 19) return 410 + (t - 18) * 26;
  if (t >= 12) return 210 + (t - 11) * 18;
  if (t >= 10) return 64 + (t - 9) * 12;
  return 0;
}

// Same shape with higher rates, so a leap weighs more in the lower voice: 12 semitones cost 262
// here against 228 in the upper one.
double lower_leap_cost(double s) {
  if (s >= 24) return 780 + (s - 23) * 42;
  if (s >= 19) return 460 + (s - 18) * 30;
  if (s >= 12) return 240 + (s - 11) * 22;
  if (s >= 10) return 78 + (s - 9) * 12;
  return 0;
}

// One kept position of the pass.
struct SeqState {
  PairChordFacts chord;
  std::vector<VoicePair> candidates;
  // Positions without an admissible pair are skipped, so a record's place in the list can differ
  // from its note's index. Writes to the voices must go through this field.
  std::size_t note_index = 0;
  double melody_pitch = 0;
  double current_upper = 0;
  double current_lower = 0;
  bool clean_above_available = false;

  VoicePair current() const { return {current_upper, current_lower, melody_pitch, clean_above_available}; }
  // The pair a candidate value addresses; NaN stands for the present pair.
  VoicePair at(double value) const {
    // NaN has to be caught before the cast, which would be undefined for it. Other values must be
    // whole indices into the candidate list.
    if (std::isnan(value)) return current();
    return candidates[static_cast<std::size_t>(value)];
  }
};

struct Context {
  const Quartal2vBothFinalPassCleanupArgs& args;
  std::size_t bass_index;
};

// Collects pitches one voice could take, filters them by range and scale, and keeps those with the
// best keys. The present and previous pitches, fixed steps around them, and chord tones near
// useful distances from the melody all feed the list. Duplicates are dropped on entry.
std::vector<double> pair_voice_candidates(const Context& cx, std::size_t voice, double c, double melody,
                                          std::optional<double> previous, const PairChordFacts& chord,
                                          const std::optional<std::vector<double>>& scale) {
  const auto& a = cx.args;
  const bool upper = voice == a.aboveVoiceIndex;
  double floor = a.harmonyMinPitchUpper;
  // For the lower voice a low melody overrides the configured floors, giving 31 up to melody 45
  // and 33 up to 52, which leaves room beneath it. Higher up, only the bass voice uses the bass
  // minimum, and never less than 31.
  if (!upper) {
    if (melody <= 45) floor = 31;
    else if (melody <= 52) floor = 33;
    else if (voice == cx.bass_index) floor = std::max(a.harmonyMinPitchBass, 31.0);
  }
  const double ceiling = a.voiceCeilingCallback ? a.voiceCeilingCallback(voice, !upper) : kInf;

  std::vector<double> raw;
  push_unique(raw, c);
  if (previous && *previous != c) push_unique(raw, *previous);
  for (const double off : {-24.0, -19.0, -17.0, -14.0, -12.0, -10.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0,
                           1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 10.0, 12.0, 14.0, 17.0, 19.0, 24.0}) {
    push_unique(raw, c + off);
    if (previous) push_unique(raw, *previous + off);
  }
  std::vector<double> anchors;
  if (upper) {
    for (const double t : {4.0, 5.0, 7.0, 8.0, 10.0, 12.0}) anchors.push_back(melody + t);
  } else {
    for (const double t : {7.0, 9.0, 10.0, 12.0, 14.0, 17.0, 19.0}) anchors.push_back(melody - t);
  }
  anchors.push_back(c);
  if (previous) anchors.push_back(*previous);
  for (const double anchor : anchors) {
    push_unique(raw, anchor);
    const double o = std::floor(anchor / 12);
    const auto place = [&](double q) {
      // Puts the pitch class into six octaves around the anchor. Anchor 64 lies in octave 5, so
      // class 7 yields 31, 43, 55, 67, 79 and 91.
      for (double k = -3; k <= 2; ++k) push_unique(raw, (o + k) * 12 + pc(q));
    };
    for (const double q : chord.chord_pcs) place(q);
    if (!upper) {
      if (chord.root_pc) place(*chord.root_pc);
      if (chord.fifth_pc) place(*chord.fifth_pc);
    }
  }

  std::vector<double> kept;
  for (const double x : raw) {
    if (!(floor <= x && x <= ceiling)) continue;
    // The lower voice must be strictly under the melody. The upper voice has no such test, so it
    // can still offer pitches below the melody.
    if (!upper && !(x < melody)) continue;
    if (scale && !contains(*scale, pc(x))) continue;
    kept.push_back(x);
  }
  // The list is never empty: when everything is filtered out the present pitch stands in, even if
  // it breaks the range or scale itself. Pricing the pair can still refuse it.
  if (kept.empty()) return {c};
  std::vector<std::pair<double, double>> keyed;
  keyed.reserve(kept.size());
  for (const double x : kept) keyed.emplace_back(pair_voice_candidate_key(x, melody, c, upper, chord), x);
  sort_by_key(keyed);
  if (keyed.size() > kVoiceCandidates) keyed.resize(kVoiceCandidates);
  std::vector<double> out;
  for (const auto& k : keyed) out.push_back(k.second);
  return out;
}

// Whether the present pair shows a problem the sequence choice should look at.
bool present_pair_has_issue(const VoicePair& p, const PairChordFacts& chord) {
  const double u = p.upper, l = p.lower, m = p.melody_pitch;
  const double v = std::abs(u - m), lg = std::abs(m - l), span = std::abs(u - l);
  if (l >= u || (p.clean_above_available && m >= u) || l >= m) return true;
  if (m >= u && (harsh_within(v, 12) || (v <= 10 && (interval_class(v) == 2 || interval_class(v) == 10)))) return true;
  if (!chord.chord_pcs.empty() && !in_chord(chord, l)) return true;
  if (pc(l) == pc(m)) return true;
  return harsh_within(v, 8) || harsh_within(lg, 8) || harsh_within(span, 8);
}

}  // namespace

// Ranks one pitch of one voice before any pairing, so it can only weigh distance to the melody,
// movement and chord membership. The lower voice is judged more strictly: a note outside the chord
// costs it 96, against 40 for the upper.
double pair_voice_candidate_key(double x, double melody, double current, bool upper, const PairChordFacts& chord) {
  const double d = std::abs(x - melody);
  double cost = 0;
  if (upper) {
    cost += 16 * nearest_distance(d, {4, 5, 7, 8, 10, 12, 15});
    cost += 1.05 * std::abs(x - current);
    if (!chord.chord_pcs.empty() && !in_chord(chord, x)) cost += 40;
    if (x > melody + 20) cost += (x - melody - 20) * 18;
    return cost;
  }
  cost += 12 * nearest_distance(d, {5, 7, 8, 10, 12});
  cost += 0.95 * std::abs(x - current);
  if (!chord.chord_pcs.empty() && !in_chord(chord, x)) cost += 96;
  if (chord.root_pc && chord.fifth_pc && pc(x) != *chord.root_pc && pc(x) != *chord.fifth_pc) cost += 34;
  if (x < 31) cost += (31 - x) * 14;
  if (pc(x) == pc(melody)) cost += d <= 12 ? 180 : 90;
  if (d < 5) cost += (5 - d) * 120;
  if (d >= 17) cost += (d - 16) * 42;
  // An exact octave also shares the melody's pitch class, so its net charge is 180 - 18 = 162
  // before movement and chord terms.
  if (d == 12) cost -= 18;
  if (d == 8) cost -= 10;
  if (d == 15) cost += 36;
  return cost;
}

// Prices a pair at one position, with cu and cl as the present pitches from which movement is
// measured. The lower note must be strictly below both melody and upper note, and an upper note at
// or under the melody is allowed only where no clean place above was found.
double pair_node_cost(const VoicePair& pair, double cu, double cl, const PairChordFacts& chord,
                      const std::optional<std::vector<double>>& scale) {
  const double u = pair.upper, l = pair.lower, m = pair.melody_pitch;
  if (l >= m || l >= u || (pair.clean_above_available && m >= u)) return kInf;
  if (scale && (!contains(*scale, pc(u)) || !contains(*scale, pc(l)))) return kInf;
  const double v = std::abs(u - m), c = std::abs(m - l), e = std::abs(u - l);
  const double w = interval_class(v), dd = interval_class(c);
  double cost = 14 * nearest_distance(c, {5, 7, 8, 10, 12}) + 18 * nearest_distance(v, {4, 5, 7, 8, 10, 12, 15}) +
                1.15 * std::abs(l - cl) + 1.05 * std::abs(u - cu);
  if (u <= m) cost += 140;
  // Only one branch of this chain is charged. The block after it adds to it, so an upper note
  // clashing from below can pay both 620 and 980.
  if (harsh_within(v, 8)) cost += u > m ? 1200 : 620;
  else if (rub_within(v, 5)) cost += 240;
  else if (v <= 12 && (w == 2 || w == 10)) cost += 220;
  if (m >= u) {
    if (harsh_within(v, 12)) cost += 980;
    if (rub_within(v, 10)) cost += 260;
  }
  if (harsh_within(c, 8)) cost += 880;
  else if (rub_within(c, 10)) cost += c <= 6 ? 180 : 360;
  if (harsh_within(e, 8)) cost += 720;
  if (rub_within(e, 6)) cost += 170;
  if (l <= 54 && u <= 62 && e <= 4) cost += 320;
  if (l < 31) cost += (31 - l) * 16;
  // Rewards pairs that complete the chord together with the melody. For classes 0, 4 and 7, melody
  // 60 with 67 and 48 sounds only 0 and 7, so one missing tone costs 52.
  if (!chord.chord_pcs.empty()) {
    std::vector<double> sounding;
    push_unique(sounding, pc(m));
    push_unique(sounding, pc(u));
    push_unique(sounding, pc(l));
    double s = 0;
    for (const double q : chord.chord_pcs)
      if (contains(sounding, q)) s += 1;
    if (s < 3) cost += (3 - s) * 52;
    if (!in_chord(chord, u)) cost += u > m ? 130 : 220;
    // An octave under a melody note that is itself outside the chord pays only 74, since doubling
    // it adds no new foreign tone.
    if (!in_chord(chord, l)) cost += (12 <= c && c <= 17 && pc(l) == pc(m)) ? 74 : 180;
  }
  if (pc(l) == pc(m)) cost += c <= 12 ? 220 : 120;
  if (5 <= c && c <= 17 && (dd == 5 || dd == 7)) cost -= 26;
  if (c <= 5 && in_chord(chord, l)) cost -= 24;
  if (c < 5) cost += (5 - c) * 140;
  if (c == 7 || c == 8 || c == 10) cost -= 20;
  // With whole semitones, a lower note 7 below the melody collects -26 and -20, and a further -44
  // if it is the root, which makes -90. At 17 below, the -26 still applies but 96 is added here.
  if (c == 12) cost -= 30;
  else if (c == 15) cost += 54;
  else if (c >= 17) cost += 96 + (c - 17) * 24;
  // The root is tested before the fifth. The charge of 36 for other tones needs both to be known,
  // so an incomplete chord does not count against the pair.
  if (chord.root_pc && pc(l) == *chord.root_pc) cost += c <= 12 ? -44 : -24;
  else if (chord.fifth_pc && pc(l) == *chord.fifth_pc) cost += c <= 12 ? -28 : -14;
  else if (chord.root_pc && chord.fifth_pc) cost += 36;
  // When the upper voice sits close to the melody, the lower one should be neither far away nor
  // crowded against it.
  if (v <= 8) {
    if (c >= 17) cost += 160;
    if (c <= 5) cost += 280;
  }
  return cost;
}

// Prices moving from one pair to the next, apart from how good either pair is. If both voices leap
// 12 semitones the same way, the terms for size and leaps reach 1086.16, before anything that
// depends on the melody.
double pair_transition_cost(const VoicePair& from, const VoicePair& to) {
  const double f = from.upper, h = from.lower, ml = from.melody_pitch;
  const double o = to.upper, m = to.lower, ma = to.melody_pitch;
  const double t = std::abs(o - f), s = std::abs(m - h);
  double cost = t + 1.18 * s + upper_leap_cost(t) + lower_leap_cost(s);
  if (t == 12) cost += 140;
  if (s == 12) cost += 190;
  if (t >= 12 && s >= 12) cost += 240;
  // Measures how much the gap between the two voices widens or narrows.
  const double b = std::abs((o - m) - (f - h));
  if (b >= 12) cost += 150;
  else if (b >= 8) cost += 72;
  else if (b >= 5) cost += 24;
  if (t <= 5 && s <= 5) cost -= 16;
  // All three voices moving in lockstep is strongly discouraged: melody 60 to 62 with 67 to 69 and
  // 52 to 54 pays 320 and then 520.
  if (ml != ma && f - ml == o - ma && h - ml == m - ma) {
    cost += 320;
    if (m - h == ma - ml && o - f == ma - ml && ma - ml != 0) cost += 520;
  }
  // Unlike the test above, this one also applies while the melody stands still.
  if (h - ml == -12 && m - ma == -12 && f - ml == o - ma) {
    const double up = f - ml;
    if (up == 4 || up == 5 || up == 7) cost += 320;
  }
  if (ml != ma && h - ml <= -17 && m - ma <= -17 && std::abs((h - ml) - (m - ma)) <= 2) cost += 180;
  if (pc(h) == pc(ml) && pc(m) == pc(ma)) cost += 220;
  const double du = (o - ma) - (f - ml), dl = (m - ma) - (h - ml);
  // A small reward for slight changes in the distances to the melody. Both staying exactly the
  // same earns nothing.
  if (std::abs(du) <= 3 && std::abs(dl) <= 5 && !(du == 0 && dl == 0)) cost -= 22;
  return cost;
}

// Ranks replacements for a clashing upper note by interval and nearness. With melody 60, present
// pitch 59, root class 0 and fifth class 7, 55 scores 4.8 - 3 = 1.8 and beats 52 at 8.4.
double upper_fix_key(double x, double melody, double u, std::optional<double> root_pc, std::optional<double> fifth_pc) {
  const double h = std::abs(x - melody);
  double cost = 6 * nearest_distance(h, {4, 5, 7, 8, 10, 12, 15}) + 1.2 * std::abs(x - u);
  if (root_pc && pc(x) == *root_pc) cost -= 6;
  else if (fifth_pc && pc(x) == *fifth_pc) cost -= 3;
  return cost;
}

// Re-chooses both voices around the melody along the cheapest path of pairs
// when the present voicing has a problem, then lifts harsh upper notes.
void apply_quartal_2v_both_final_pass_cleanup(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                              const Quartal2vBothFinalPassCleanupArgs& args) {
  const std::size_t up = args.aboveVoiceIndex, lo = args.belowVoiceIndex;
  if (args.melodyNotes.empty() || up >= voices.size() || lo >= voices.size() || up == lo) return;
  const Context cx{args, bass_index_or_zero(args.bassVoiceIdx)};
  const auto scale = scale_classes(args.scalePitchClasses);
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(states);
  const double tonic = args.tonic.value_or(0);
  auto& upper = voices[up].notes;
  auto& lower = voices[lo].notes;
  // Notes are paired by index, so the extra notes of a longer voice are left untouched.
  const std::size_t n = std::min(upper.size(), lower.size());

  std::vector<SeqState> records;
  std::optional<std::pair<double, double>> previous;
  int issues = 0;
  int leaps = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = upper[i].start;
    const double m = melody_pitch_at(args.melodyNotes, i, t);
    const auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, 0, t, tonic);
    const PairChordFacts chord{info.rootPc, info.fifthPc, info.pcs};
    const double cu = upper[i].pitch, cl = lower[i].pitch;
    const auto ups = pair_voice_candidates(cx, up, cu, m, previous ? std::optional(previous->first) : std::nullopt,
                                           chord, scale);
    const auto lows = pair_voice_candidates(cx, lo, cl, m, previous ? std::optional(previous->second) : std::nullopt,
                                            chord, scale);
    // Decided once per position from the upper candidates and stored in each pair, where it rules
    // out upper notes at or below the melody.
    bool clean = false;
    for (const double c : ups) {
      const double d = c - m;
      if (c > m && !harsh_within(d, 8) && !rub_within(d, 5)) clean = true;
    }

    std::vector<std::pair<VoicePair, double>> priced;
    std::map<std::pair<double, double>, std::size_t> where;
    const auto insert = [&](double u, double l) {
      const VoicePair pair{u, l, m, clean};
      const double price = pair_node_cost(pair, cu, cl, chord, scale);
      if (!std::isfinite(price)) return;
      const auto key = std::make_pair(u, l);
      const auto it = where.find(key);
      if (it == where.end()) {
        where.emplace(key, priced.size());
        priced.emplace_back(pair, price);
      } else if (priced[it->second].second > price) {
        priced[it->second] = {pair, price};
      }
    };
    for (const double u : ups)
      for (const double l : lows) insert(u, l);
    // The present pair is offered explicitly because either pitch may have fallen out of its
    // voice's capped list. It is still dropped if it is not admissible.
    insert(cu, cl);
    std::stable_sort(priced.begin(), priced.end(),
                     [](const auto& a, const auto& b) { return key_less(a.second, b.second); });
    if (priced.size() > kPairsKept) priced.resize(kPairsKept);
    // A position with no admissible pair keeps its notes and does not become the previous one, so
    // the search links the positions on either side of it directly.
    if (priced.empty()) continue;

    SeqState rec{chord, {}, i, m, cu, cl, clean};
    for (const auto& p : priced) rec.candidates.push_back(p.first);
    const VoicePair now = rec.current();
    if (present_pair_has_issue(now, chord)) ++issues;
    const double lower_gap = std::abs(m - cl);
    // A lower voice 17 or more below the melody counts as a problem, and 15 is already enough when
    // the upper note is within 8 of the melody.
    if (lower_gap >= 17 || (std::abs(cu - m) <= 8 && lower_gap >= 15)) ++issues;
    if (previous) {
      if (std::abs(cu - previous->first) >= 12) ++leaps;
      if (std::abs(cl - previous->second) >= 12) ++leaps;
    }
    records.push_back(std::move(rec));
    previous = std::make_pair(cu, cl);
  }

  // A voicing with no problem and no leap of an octave or more is left alone. This return also
  // skips the final loop over clashing upper notes.
  if (records.size() < 2 || (issues == 0 && leaps == 0)) return;

  std::vector<std::vector<double>> candidates;
  // Candidates are passed as indices because the search works on plain numbers, and NaN can stand
  // for the present pair since it is never a valid index.
  std::vector<double> current(records.size(), std::numeric_limits<double>::quiet_NaN());
  std::uint64_t transitions = 0;
  for (const SeqState& r : records) {
    std::vector<double> idx;
    for (std::size_t k = 0; k < r.candidates.size(); ++k) idx.push_back(static_cast<double>(k));
    // Each position is multiplied with the one before it. Two full lists give 56 * 56 = 3136
    // transitions, counted as 50176 units of work.
    if (!candidates.empty()) transitions += candidates.back().size() * idx.size();
    candidates.push_back(std::move(idx));
  }
  // The sequence search weighs every pair of neighbouring candidates: that
  // work counts against the request before it, and past the budget the search
  // is left out (the request is refused).
  work_count::advance_passes(kTransitionWork * transitions);
  // Leaving here keeps both voices as they were, because nothing has been written yet.
  if (work_count::request_spent()) return;
  // Movement is measured from the pitches the position had on entry, whichever candidate is being
  // priced.
  const auto node = [&](std::size_t r, double x) {
    const SeqState& s = records[r];
    return pair_node_cost(s.at(x), s.current_upper, s.current_lower, s.chord, scale);
  };
  const auto move = [&](std::size_t pr, std::size_t r, double px, double x) {
    return pair_transition_cost(records[pr].at(px), records[r].at(x));
  };
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(candidates, current, node, move);
  if (result.bestPath && adopts_sequence(result.improvement)) {
    for (std::size_t r = 0; r < records.size(); ++r) {
      const VoicePair p = records[r].at((*result.bestPath)[r]);
      upper[records[r].note_index].pitch = p.upper;
      lower[records[r].note_index].pitch = p.lower;
    }
  }

  // Reads the pitches after any adopted path, so it also covers positions where the present pair
  // stayed.
  for (const SeqState& r : records) {
    const double u = upper[r.note_index].pitch, l = lower[r.note_index].pitch, m = r.melody_pitch;
    if (!(u <= m && m - u <= 12 && l < u && is_harsh_class(interval_class(m - u)))) continue;
    const auto cands = pair_voice_candidates(cx, up, u, m, std::nullopt, r.chord, scale);
    std::vector<std::pair<double, double>> keyed;
    for (const double x : cands) {
      // The replacement stays strictly between the lower note and the melody, so it can cross
      // neither voice. If nothing passes these filters the note keeps its pitch.
      if (!(l < x && x < m)) continue;
      if (!r.chord.chord_pcs.empty() && !in_chord(r.chord, x)) continue;
      const double d = std::abs(x - m);
      if (harsh_within(d, 12) || rub_within(d, 5)) continue;
      keyed.emplace_back(upper_fix_key(x, m, u, r.chord.root_pc, r.chord.fifth_pc), x);
    }
    sort_by_key(keyed);
    if (!keyed.empty()) upper[r.note_index].pitch = keyed.front().second;
  }
}

}  // namespace harmony_core::engine::final_pass_quartal_2v_both
