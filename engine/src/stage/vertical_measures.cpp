/*
 * Measures one onset of a harmonised tune at a time, returning counts, flags or move sizes. One
 * group of functions takes the pitches sounding together and judges the intervals among them; the
 * other takes a lookup from voice and onset to an optional pitch and compares the onset with
 * earlier ones. Intervals are judged on rounded distances, mostly folded to a class within the
 * octave, while sameness is judged on the raw pitches. No result carries over between calls: the
 * per-thread lists only keep their capacity and are refilled before use.
 */
#include "stage/vertical_measures.hpp"

#include <algorithm>
#include <cmath>

#include "stage/members.hpp"
#include "stage/detectors.hpp"
#include "song/onsets.hpp"
#include "song/reports.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

using model::pc;
using model::PitchClass;

// Applied to unrounded pitches, so 60.0 and 60.3 are not a unison even though their rounded
// distance is 0.
constexpr double kSame = 1e-9;

std::int64_t whole(double x) { return tsr::saturating_cast<std::int64_t>(model::round_half_away(x)); }
// The rounded distance of two pitches and its class.
std::int64_t distance(double a, double b) { return whole(std::fabs(a - b)); }
// Octaves are folded away but the interval is not inverted, so 1 and 11 stay apart: 60 and 73 give
// 1, 60 and 71 give 11.
std::int64_t distance_class(double a, double b) { return distance(a, b) % 12; }
// The C++ remainder keeps the sign of its operand, so -1 % 12 is -1; adding 12 and reducing again
// brings it to 11.
std::int64_t mod12(std::int64_t x) { return ((x % 12) + 12) % 12; }

// The match is exact, so `c` must already be reduced to 0..11. A null chord has no tones, which
// means no clash is excused on its account.
bool chord_tone(const PlannedChord* chord, PitchClass c) {
  return chord != nullptr && std::find(chord->pcs.begin(), chord->pcs.end(), c) != chord->pcs.end();
}

// The tune's class, then each part's, into `v`.
void vertical_classes_into(std::span<const double> parts, double tune, std::vector<PitchClass>& v) {
  v.clear();
  v.reserve(parts.size() + 1);
  v.push_back(pc(tune));
  for (const double p : parts) v.push_back(pc(p));
}

std::vector<PitchClass> vertical_classes(std::span<const double> parts, double tune) {
  std::vector<PitchClass> v;
  vertical_classes_into(parts, tune, v);
  return v;
}

bool has_class(std::span<const PitchClass> v, PitchClass c) { return std::find(v.begin(), v.end(), c) != v.end(); }

// -1, 0 or +1: the direction of a move of at least 1e-9.
int direction(double from, double to) {
  if (std::fabs(to - from) < kSame) return 0;
  return to > from ? 1 : -1;
}

// The pitch below which the lower note of an interval of `n` is too low. The caller compares
// strictly, so an interval of 3 on 47 counts and one on 48 does not. Other sizes get 0.
std::uint64_t low_floor(std::int64_t n) {
  switch (n) {
    case 1: return 64;
    case 2: return 60;
    case 3: return 48;
    case 4: return 45;
    case 5: return 43;
    case 6: return 46;
    default: return 0;
  }
}

}  // namespace

// The position of each count is fixed by this list and is unrelated to the switch numbers in
// `harm_at_ext`: index 9 here is `spread_short`, while `sw[9]` governs tune clashes.
std::array<std::uint64_t, 14> HarmCounts::values() const {
  return {tune_semitones, tune_sevenths, tune_tritones, pair_semitones, pair_sevenths, pair_tritones, low_intervals,
          pair_unisons,   missing_third, spread_short,  missing_fifth,  doubled_class, out_of_key,    tune_unisons};
}

// Fills the counts of one vertical: clashes with the tune, clashes between parts, low close
// intervals, then the checks turned on by `third_mode` and the switches. With no parts every count
// stays 0. The checks for the third, spread, fifth and doubling need at least two parts.
HarmCounts harm_at_ext(std::span<const double> parts, const PlannedChord* chord, std::uint8_t third_mode,
                       const HarmExtra& extra, double tune) {
  HarmCounts h;
  const PitchClass tune_pc = pc(tune);
  const bool tune_tone = chord_tone(chord, tune_pc);
  for (const double p : parts) {
    const std::int64_t c = distance_class(p, tune);
    if (c != 1 && c != 11 && c != 6) continue;
    // With the switch at 0, a clash between two chord tones is excused, such as root against major
    // seventh; any other value counts it too.
    if (extra.sw[9] == 0 && tune_tone && chord_tone(chord, pc(p))) continue;
    (c == 1 ? h.tune_semitones : c == 11 ? h.tune_sevenths : h.tune_tritones) += 1;
  }
  // Tallied ahead of the chord-tone exemption below, so that it also holds the semitones the
  // exemption drops.
  std::uint64_t any_semitones = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      const std::int64_t c = distance_class(parts[i], parts[j]);
      if (c == 1) ++any_semitones;
      // Must come before the class filter, which skips class 0 and would hide unisons.
      if (std::fabs(parts[i] - parts[j]) < kSame) ++h.pair_unisons;
      if (c != 1 && c != 11 && c != 6) continue;
      if (chord_tone(chord, pc(parts[i])) && chord_tone(chord, pc(parts[j]))) continue;
      (c == 1 ? h.pair_semitones : c == 11 ? h.pair_sevenths : h.pair_tritones) += 1;
    }
  }
  // Replaces the filtered count rather than adding to it, since the semitones already counted are
  // part of `any_semitones`.
  if (extra.sw[10] != 0) h.pair_semitones = any_semitones;
  // Close intervals low in the register, over the tune and the parts.
  // This thread's lists keep their capacity from one vertical to the next.
  thread_local std::vector<double> all;
  thread_local std::vector<PitchClass> classes;
  thread_local std::vector<PitchClass> distinct;
  all.clear();
  all.reserve(parts.size() + 1);
  all.push_back(tune);
  all.insert(all.end(), parts.begin(), parts.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      const std::int64_t n = distance(all[i], all[j]);
      if (n >= 1 && n <= 6 && std::min(all[i], all[j]) < static_cast<double>(low_floor(n))) ++h.low_intervals;
    }
  }
  const bool several = parts.size() >= 2;
  vertical_classes_into(parts, tune, classes);
  // Element 0 is the tune, so this view holds the parts alone. It points into `classes`, which
  // must not change while the view is in use.
  const std::span<const PitchClass> part_classes = std::span<const PitchClass>(classes).subspan(1);
  const bool rooted = chord != nullptr && chord->root.has_value();
  // Mode 2 checks every rooted chord; any other non-zero mode checks only chords of exactly three
  // tones.
  if (several && third_mode != 0 && rooted && (third_mode == 2 || chord->pcs.size() == 3)) {
    const PitchClass r = mod12(*chord->root);
    std::optional<PitchClass> third;
    // The major third is tried first, then the minor. A chord with neither leaves `third` empty
    // and counts nothing. The tune may supply the third, as `classes` includes it.
    if (chord_tone(chord, mod12(r + 4))) third = mod12(r + 4);
    else if (chord_tone(chord, mod12(r + 3))) third = mod12(r + 3);
    if (third && !has_class(classes, *third)) h.missing_third = 1;
  }
  if (several && extra.sw[11] == 1) {
    const auto [lo, hi] = std::minmax_element(parts.begin(), parts.end());
    // The shortfall from an octave between the outer parts: 60 to 67 gives 12 - 7 = 5. Clamping at
    // 0 keeps wider spreads from wrapping in the unsigned count.
    h.spread_short = static_cast<std::uint64_t>(std::max<std::int64_t>(0, 12 - whole(*hi - *lo)));
  }
  if (several && extra.sw[12] != 0 && rooted) {
    const PitchClass r = mod12(*chord->root);
    std::optional<PitchClass> fifth;
    // The order sets the preference: a chord holding both 7 and 6 above the root is judged by its
    // perfect fifth, and the altered fifths serve only when that is absent.
    for (const int step : {7, 6, 8}) {
      if (chord_tone(chord, mod12(r + step))) {
        fifth = mod12(r + step);
        break;
      }
    }
    if (fifth && tune_pc != *fifth && !has_class(part_classes, *fifth)) h.missing_fifth = 1;
  }
  if (several && extra.sw[13] != 0) {
    // Works on a copy, because removing duplicates from `classes` would spoil the count per part
    // in the scale check below.
    distinct.assign(part_classes.begin(), part_classes.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.size() < parts.size()) h.doubled_class = 1;
  }
  // Bit `c` of the mask marks class `c` as in the scale. A zero mask skips the check, as it would
  // otherwise put every part out of key.
  if (extra.sw[26] != 0 && extra.scale_mask != 0) {
    for (const PitchClass c : part_classes) {
      if ((extra.scale_mask >> c & 1u) == 0) ++h.out_of_key;
    }
  }
  if (extra.sw[28] != 0) {
    for (const double p : parts) {
      if (std::fabs(p - tune) < kSame) ++h.tune_unisons;
    }
  }
  return h;
}

// Index 0 counts close clashes with the tune, 1 clashes between parts, 2 parts within 2 of the
// tune, 3 parts one or two octaves from it. Each pitch is rounded before subtracting, unlike in
// `distance`: 60.4 and 60.6 are 1 apart here but 0 there.
std::array<std::uint64_t, 4> std_counts_at(std::span<const double> parts, double tune) {
  std::array<std::uint64_t, 4> counts{};
  const std::int64_t t = whole(tune);
  for (const double p : parts) {
    const std::int64_t d = whole(p) - t;
    const std::int64_t m = mod12(d);
    const std::int64_t a = d < 0 ? -d : d;
    // With sizes under 9, only 1 and 6 can pass, in either direction; a part at 59 under a tune at
    // 60 has `d` = -1 and `m` = 11.
    if (a < 9 && (m == 1 || m == 6 || m == 11)) ++counts[0];
    if (a < 3) ++counts[2];
    if (a == 12 || a == 24) ++counts[3];
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      const std::int64_t e = whole(parts[i]) - whole(parts[j]);
      const std::int64_t m = mod12(e);
      // The limit admits sizes 1, 11 and 13, but not 23 or 25.
      if ((e < 0 ? -e : e) < 14 && (m == 1 || m == 11)) ++counts[1];
    }
  }
  return counts;
}

// Tries every sounding class, the tune's included, as the root of an augmented and a diminished
// triad. Only the diminished one can be excused by the chord.
std::pair<bool, bool> verticals_at(std::span<const double> parts, const PlannedChord* chord, double tune) {
  if (parts.empty()) return {false, false};
  const std::vector<PitchClass> v = vertical_classes(parts, tune);
  bool augmented = false;
  bool diminished = false;
  for (const PitchClass c : v) {
    if (has_class(v, mod12(c + 4)) && has_class(v, mod12(c + 8))) augmented = true;
    // For example classes 11, 2 and 5: from 11, three steps up wrap to 2 and six to 5.
    if (has_class(v, mod12(c + 3)) && has_class(v, mod12(c + 6))) {
      const bool explained =
          chord != nullptr && chord_tone(chord, c) && chord_tone(chord, mod12(c + 3)) && chord_tone(chord, mod12(c + 6));
      if (!explained) diminished = true;
    }
  }
  return {augmented, diminished};
}

namespace {
// Visits each pair in both orders, so a difference appears once as `d` and once as 12 - `d`.
bool any_pair_apart(std::span<const PitchClass> v, std::initializer_list<std::int64_t> apart) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    for (std::size_t j = 0; j < v.size(); ++j) {
      if (i == j) continue;
      const std::int64_t d = mod12(v[i] - v[j]);
      for (const std::int64_t a : apart) {
        if (d == a) return true;
      }
    }
  }
  return false;
}
}  // namespace

bool sev7_at(std::span<const double> parts, double tune) {
  if (parts.empty()) return false;
  return any_pair_apart(vertical_classes(parts, tune), {1, 2, 10, 11});
}

bool final_clash(std::span<const double> parts, double tune) {
  return any_pair_apart(vertical_classes(parts, tune), {1, 11});
}

// Returns 1 when the lowest voice at the last onset sounds the chord's root, 0 when it sounds
// another class, and 2 when there is no chord, root or sounding voice to judge by.
std::uint8_t final_root(std::size_t onsets, std::size_t voices, std::span<const PlannedChord> chords,
                        const PitchLookup& lookup) {
  // The zero test must come first, since `onsets - 1` would wrap around.
  if (onsets == 0 || onsets - 1 >= chords.size() || !chords[onsets - 1].root) return 2;
  std::optional<double> lowest;
  for (std::size_t v = 0; v < voices; ++v) {
    const std::optional<double> p = lookup(v, onsets - 1);
    if (p && (!lowest || *p < *lowest)) lowest = p;
  }
  if (!lowest) return 2;
  return pc(*lowest) == mod12(*chords[onsets - 1].root) ? 1 : 0;
}

namespace {
// Calls f(a, b, previous a, current a, previous b, current b) for every voice
// pair sounding at both onsets.
template <class F>
void pairs_across(std::size_t i, std::size_t voices, const PitchLookup& lookup, F&& f) {
  // This thread's lists keep their capacity; neither the lookup nor `f`
  // comes back here.
  thread_local std::vector<std::optional<double>> before;
  thread_local std::vector<std::optional<double>> now;
  before.resize(voices);
  now.resize(voices);
  for (std::size_t v = 0; v < voices; ++v) {
    // Needs `i` of at least 1; each caller returns early at onset 0.
    before[v] = lookup(v, i - 1);
    now[v] = lookup(v, i);
  }
  for (std::size_t a = 0; a < voices; ++a) {
    if (!before[a] || !now[a]) continue;
    for (std::size_t b = a + 1; b < voices; ++b) {
      if (before[b] && now[b]) f(*before[a], *now[a], *before[b], *now[b]);
    }
  }
}
}  // namespace

// Counts voice pairs moving the same way into a unison, octave or fifth. The first count is for
// pairs already at that class, the second for those arriving from another: 60-67 to 62-69 is a
// first, 60-64 to 62-69 a second.
std::pair<std::uint64_t, std::uint64_t> perfects_at(std::size_t i, std::size_t voices, const PitchLookup& lookup) {
  std::pair<std::uint64_t, std::uint64_t> r{0, 0};
  if (i == 0 || voices == 0) return r;
  pairs_across(i, voices, lookup, [&](double pa, double ca, double pb, double cb) {
    const int da = direction(pa, ca);
    if (da == 0 || da != direction(pb, cb)) return;
    const std::int64_t c = distance_class(ca, cb);
    if (c != 0 && c != 7) return;
    (distance_class(pa, pb) == c ? r.first : r.second) += 1;
  });
  return r;
}

// The counterpart for opposite motion: 60-67 to 55-74 keeps class 7, as 19 folds to 7, and counts.
std::uint64_t contrary_at(std::size_t i, std::size_t voices, const PitchLookup& lookup) {
  std::uint64_t n = 0;
  if (i == 0 || voices == 0) return n;
  pairs_across(i, voices, lookup, [&](double pa, double ca, double pb, double cb) {
    const int da = direction(pa, ca);
    const int db = direction(pb, cb);
    if (da == 0 || db == 0 || da == db) return;
    const std::int64_t c = distance_class(ca, cb);
    if ((c == 0 || c == 7) && distance_class(pa, pb) == c) ++n;
  });
  return n;
}

std::uint64_t tritone_at(std::size_t i, std::size_t voices, const PitchLookup& lookup) {
  std::uint64_t n = 0;
  if (i == 0) return n;
  for (std::size_t v = 0; v < voices; ++v) {
    const auto a = lookup(v, i - 1);
    const auto b = lookup(v, i);
    if (!a || !b) continue;
    const std::int64_t d = distance(*a, *b);
    // The distance is unfolded, so the tritone and its compound over one octave are both listed.
    if (d == 6 || d == 18) ++n;
  }
  return n;
}

// Counts voices holding one pitch over four onsets, from `i - 3` to `i`. Each earlier pitch is
// compared with the current one, so tiny drifts cannot add up, and a rest breaks the hold.
std::uint64_t still_at(std::size_t i, std::size_t voices, const PitchLookup& lookup) {
  std::uint64_t n = 0;
  if (i < 3) return n;
  for (std::size_t v = 0; v < voices; ++v) {
    const auto x = lookup(v, i);
    if (!x) continue;
    bool still = true;
    for (std::size_t back = 1; back <= 3 && still; ++back) {
      const auto y = lookup(v, i - back);
      still = y && std::fabs(*y - *x) < kSame;
    }
    if (still) ++n;
  }
  return n;
}

// True when the gap between the two lowest sounding pitches changes by 8 or more: a gap of 4
// followed by 12 qualifies. The pair is picked by pitch at each onset, so it may be different
// voices. The bound sits just under 8 to absorb floating-point error.
bool swing_at(std::size_t i, std::size_t voices, const PitchLookup& lookup) {
  if (i == 0) return false;
  const auto lowest_interval = [&](std::size_t o) -> std::optional<double> {
    // This thread's list keeps its capacity; the lookup never comes back here.
    thread_local std::vector<double> p;
    p.clear();
    for (std::size_t v = 0; v < voices; ++v) {
      if (const auto x = lookup(v, o)) p.push_back(*x);
    }
    if (p.size() < 2) return std::nullopt;
    std::sort(p.begin(), p.end());
    return p[1] - p[0];
  };
  const auto before = lowest_interval(i - 1);
  const auto now = lowest_interval(i);
  return before && now && std::fabs(*now - *before) >= 7.999999999;
}

// Entry `k` belongs to voice `first + k`, so silent voices still get an entry. The flag tells a
// held note, (true, 0), from a move that cannot be measured, (false, 0).
std::vector<std::pair<bool, double>> moves_at(std::size_t i, std::size_t first, std::size_t voices,
                                              const PitchLookup& lookup) {
  std::vector<std::pair<bool, double>> out;
  for (std::size_t v = first; v < voices; ++v) {
    if (i == 0) {
      out.emplace_back(false, 0.0);
      continue;
    }
    const auto a = lookup(v, i - 1);
    const auto b = lookup(v, i);
    if (a && b) out.emplace_back(true, std::fabs(*b - *a));
    else out.emplace_back(false, 0.0);
  }
  return out;
}

std::uint64_t overlaps_at(std::size_t i, std::size_t voices, const PitchLookup& lookup) {
  std::uint64_t n = 0;
  if (i == 0) return n;
  pairs_across(i, voices, lookup, [&](double pa, double ca, double pb, double cb) {
    // A unison at either onset has no upper voice, so such pairs are passed over, as are pairs
    // that cross between the onsets.
    if (std::fabs(pa - pb) < kSame || std::fabs(ca - cb) < kSame) return;
    if ((pa > pb) != (ca > cb)) return;
    const bool a_upper = ca > cb;
    const double upper_new = a_upper ? ca : cb;
    const double lower_new = a_upper ? cb : ca;
    const double upper_prev = a_upper ? pa : pb;
    const double lower_prev = a_upper ? pb : pa;
    // One voice has moved past where the other just was: with 60-64 going to 65-69, the new lower
    // pitch 65 lies above the old upper 64. A pair counts at most once.
    if (upper_new < lower_prev - kSame || lower_new > upper_prev + kSame) ++n;
  });
  return n;
}

// Resting voices are left out, and each pitch carries its voice number, so the two lists may
// differ in length.
std::uint64_t outer_leap_at(std::size_t i, std::size_t voices, const PitchLookup& lookup) {
  if (i == 0) return 0;
  faults::Vertical before;
  faults::Vertical now;
  for (std::size_t v = 0; v < voices; ++v) {
    if (const auto p = lookup(v, i - 1)) before.emplace_back(*p, v);
    if (const auto p = lookup(v, i)) now.emplace_back(*p, v);
  }
  const auto [both, upper] = faults::hidden_outer_at(before, now, false);
  return both + upper;
}

// Gives the bass position code and whether the bass sounds the tune's very pitch; an octave apart
// does not count. An onset beyond the tune yields the no-root code and false.
std::pair<std::uint8_t, bool> bass_at(const SongView& song, std::span<const Part> parts, std::size_t i) {
  // The one position bass_positions_indexed lists for the onset.
  if (i >= song.tune.size()) return {reports::kBassNoRoot, false};
  const auto [position, bass] = reports::bass_at(song, context::SoundingLookup(song, parts), parts, i);
  return {position, std::fabs(bass - song.tune[i].pitch) < kSame};
}

bool six_four_at(const SongView& song, std::span<const Part> parts, std::size_t i) {
  return bass_at(song, parts, i).first == reports::kBassFifth;
}

}  // namespace harmony_core::engine::voice_leading_stage::search
