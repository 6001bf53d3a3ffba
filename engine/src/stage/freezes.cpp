/*
 * Measures a starting set of parts at the tune onsets and refuses candidates that do worse than
 * that record. The build functions store the measurements; the matching refuses or adds repeats
 * them on the candidate around the onsets its moves touch and compares. A flaw the starting parts
 * already had is therefore mostly tolerated where it stood. CrossFreeze and HarmFreeze find
 * candidate notes through an index taken at build time, so a candidate may change pitches but must
 * keep the note order and timing. Freezes::refuse runs the freezes that are present and stops at
 * the first refusal.
 */
#include "stage/freezes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <string>

#include "stage/refusals.hpp"
#include "stage/search.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

// One tolerance serves both times and pitches: onsets are nudged by it before they are compared
// with note bounds, and pitches closer than this count as equal.
constexpr double kSame = 1e-9;

void sort_unique(std::vector<std::size_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Rounds the distance to whole semitones and drops octaves without folding to the smaller
// interval: 60 against 73 gives 13 and so 1, but 60 against 71 stays 11.
std::int64_t distance_class(double a, double b) {
  return tsr::saturating_cast<std::int64_t>(std::round(std::fabs(a - b))) % 12;
}

// The part index is not checked here, so p must be below parts.size(). The result is empty where
// the part is silent.
std::optional<double> pitch_of(std::span<const Part> parts, std::size_t p, double t) {
  const auto k = first_sounding(parts[p], t);
  if (!k) return std::nullopt;
  return parts[p][*k].pitch;
}

using NoteIndex = std::vector<std::vector<std::optional<std::size_t>>>;

// Per part and onset the note sounding there, as `first_sounding` finds it.
NoteIndex note_index(std::span<const Part> parts, std::span<const double> times) {
  NoteIndex notes(parts.size(), std::vector<std::optional<std::size_t>>(times.size()));
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (std::size_t o = 0; o < times.size(); ++o) notes[p][o] = first_sounding(parts[p], times[o]);
  }
  return notes;
}

// Part v's pitch at onset i of parts timed as those `notes` was taken of;
// a part past the index is scanned. Inlined: the tests of a candidate read
// it per part and onset.
[[gnu::always_inline]] inline std::optional<double> indexed_pitch(const NoteIndex& notes,
                                                                  std::span<const double> times,
                                                                  std::span<const Part> parts, std::size_t v,
                                                                  std::size_t i) {
  if (v >= parts.size() || i >= times.size()) return std::nullopt;
  if (v < notes.size()) {
    const auto& k = notes[v][i];
    // The index holds note positions, not pitches, which is why a candidate's new pitch is seen
    // through it. A position past the end of a shorter part reads as silence.
    if (!k || *k >= parts[v].size()) return std::nullopt;
    return parts[v][*k].pitch;
  }
  return pitch_of(parts, v, times[i]);
}

// The onsets inside the moved note's span [start, end).
template <class F>
void each_touched(std::span<const double> times, const model::StageNote& note, F&& f) {
  for (std::size_t o = 0; o < times.size(); ++o) {
    // The end is exclusive: a note from 1 lasting 1 touches onset 1 but not onset 2, since 2 plus
    // kSame is not below 2.
    if (note.start <= times[o] + kSame && times[o] + kSame < note.start + note.duration) f(o);
  }
}

// The same onsets, in the same order, where the times are finite and
// ascending: then times[o] + kSame ascends too, so the onsets at or after
// the start form one run from the first of them, found by binary search,
// and the run ends at the first onset at or past the end.
template <class F>
void each_touched(std::span<const double> times, bool ascending, const model::StageNote& note, F&& f) {
  if (!ascending) {
    each_touched(times, note, f);
    return;
  }
  // The predicate is true for onsets before the note starts, so the partition point is the first
  // onset at or after the start.
  const auto first =
      std::partition_point(times.begin(), times.end(), [&](double t) { return !(note.start <= t + kSame); });
  const double end = note.start + note.duration;
  for (auto it = first; it != times.end() && *it + kSame < end; ++it) f(static_cast<std::size_t>(it - times.begin()));
}

// The onsets the moves touch, sorted and once each, into `out`.
void touched_onsets_into(std::span<const double> times, bool ascending, std::span<const Part> parts,
                         std::span<const NoteMove> moves, std::vector<std::size_t>& out) {
  out.clear();
  for (const NoteMove& m : moves) {
    each_touched(times, ascending, moved_note(parts, m), [&](std::size_t o) { out.push_back(o); });
  }
  if (out.size() > 1) sort_unique(out);
}

// Scans the onsets in full for each move, so it needs no particular order in the times.
// Overlapping moves give an onset more than once, hence the sort and the removal of repeats.
std::vector<std::size_t> touched_onsets(std::span<const double> times, std::span<const Part> parts,
                                        std::span<const NoteMove> moves) {
  std::vector<std::size_t> out;
  for (const NoteMove& m : moves) each_touched(times, moved_note(parts, m), [&](std::size_t o) { out.push_back(o); });
  sort_unique(out);
  return out;
}

// Silent parts are left out, so a position in the result does not tell which part it came from.
std::vector<double> sounding_pitches(std::span<const Part> parts, double t) {
  std::vector<double> v;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (const auto x = pitch_of(parts, p, t)) v.push_back(*x);
  }
  return v;
}

// Returns the smallest distance to the tune, not the pitch that lies there, and nothing when no
// part sounds.
std::optional<double> closest_to(std::span<const double> pitches, double tune) {
  std::optional<double> best;
  for (const double p : pitches) {
    const double d = std::fabs(p - tune);
    if (!best || d < *best) best = d;
  }
  return best;
}

// The remainder in C++ takes the sign of x, so -1 % 12 is -1; adding 12 and reducing again gives
// 11.
PitchClass mod12(std::int64_t x) { return ((x % 12) + 12) % 12; }

// The finite check comes first because a NaN compares false with everything and would make the
// sortedness test meaningless. Equal neighbouring times still count as ascending.
bool ascending_times(std::span<const double> times) {
  return std::all_of(times.begin(), times.end(), [](double t) { return std::isfinite(t); }) &&
         std::is_sorted(times.begin(), times.end());
}

}  // namespace

std::vector<double> onset_times(std::span<const TuneNote> tune) {
  std::vector<double> t;
  t.reserve(tune.size());
  for (const TuneNote& n : tune) t.push_back(n.start);
  return t;
}

// Windows span eight steps and start at each multiple of step up to the last onset. The times must
// be ascending for the binary searches. Both indices of a result are inclusive. With step 1 and
// onsets 0 to 9, the first window is 0 to 7, the one from 6 keeps onsets 6 to 9, and the one from
// 7 holds only three onsets and is dropped.
std::vector<Pair> windows_of(std::span<const double> times, double step) {
  std::vector<Pair> out;
  if (times.empty() || !(step > 0)) return out;
  const double last = times.back();
  for (std::uint64_t k = 0; static_cast<double>(k) * step <= last + kSame; ++k) {
    // Both bounds are lowered by kSame, so an onset that rounding has put just under a boundary
    // falls in the window that begins there, not in the one that ends there.
    const double lo = static_cast<double>(k) * step - kSame;
    const double hi = static_cast<double>(k + 8) * step - kSame;
    const auto a = std::lower_bound(times.begin(), times.end(), lo);
    const auto b = std::lower_bound(a, times.end(), hi);
    if (b - a >= 4) {
      out.emplace_back(static_cast<std::size_t>(a - times.begin()), static_cast<std::size_t>(b - times.begin()) - 1);
    }
  }
  return out;
}

// ---- Crossing ----

CrossFreeze CrossFreeze::build(std::span<const double> times, std::span<const Part> parts) {
  // Works in two passes over the onsets: the first fixes a normal order for each pair of parts,
  // the second lists the onsets where a pair departs from it.
  CrossFreeze f;
  f.times.assign(times.begin(), times.end());
  const std::size_t n = parts.size();
  // A cell is 2 while undecided, 1 when the lower-numbered part is the higher in pitch, and 0 when
  // it is the lower. Only cells with i below j are filled.
  f.order.assign(n, std::vector<std::uint8_t>(n, 2));
  f.ascending = ascending_times(times);
  std::vector<std::vector<std::optional<double>>> at(times.size(), std::vector<std::optional<double>>(n));
  for (std::size_t o = 0; o < times.size(); ++o) {
    for (std::size_t p = 0; p < n; ++p) at[o][p] = pitch_of(parts, p, times[o]);
  }
  for (std::size_t o = 0; o < times.size(); ++o) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        // Once a cell has left 2 it is not written again, so the earliest onset with distinct
        // pitches decides. Unisons and silent parts decide nothing.
        if (f.order[i][j] == 2 && at[o][i] && at[o][j] && std::fabs(*at[o][i] - *at[o][j]) > kSame) {
          f.order[i][j] = *at[o][i] > *at[o][j] ? 1 : 0;
        }
      }
    }
  }
  f.crossed.resize(times.size());
  for (std::size_t o = 0; o < times.size(); ++o) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        // With 60 and 55 at the first onset the cell is 1; 58 and 62 at a later onset contradict
        // it, so the pair is listed as crossed there.
        if (f.order[i][j] != 2 && at[o][i] && at[o][j] && std::fabs(*at[o][i] - *at[o][j]) > kSame &&
            (*at[o][i] > *at[o][j]) != (f.order[i][j] == 1)) {
          f.crossed[o].emplace_back(i, j);
        }
      }
    }
  }
  f.notes = note_index(parts, times);
  f.near.assign(times.size(), false);
  for (std::size_t o = 0; o < times.size(); ++o) {
    // True when the onset itself or a direct neighbour has a crossed pair; the index checks keep
    // the first and last onsets within the table.
    f.near[o] = !f.crossed[o].empty() || (o > 0 && !f.crossed[o - 1].empty()) ||
                (o + 1 < times.size() && !f.crossed[o + 1].empty());
  }
  return f;
}

// Tests the moved part against the other parts at each onset its note covers. Only a crossing
// absent from that onset at build time refuses; two parts meeting in unison do not.
bool CrossFreeze::refuses(std::span<const Part> candidate, std::span<const NoteMove> moves) const {
  for (const NoteMove& m : moves) {
    bool refused = false;
    each_touched(times, ascending, moved_note(candidate, m), [&](std::size_t o) {
      // each_touched cannot be stopped from inside the callback, so the onsets left after a
      // refusal pass through here without work.
      if (refused) return;
      // The moved part's pitch at the onset, found once for all its pairs.
      std::optional<std::optional<double>> own;
      for (std::size_t q = 0; q < candidate.size() && !refused; ++q) {
        if (q == m.part) continue;
        // Pairs are stored with the lower part first, so the same form is needed for the search in
        // crossed and for the order cell.
        const Pair pair{std::min(m.part, q), std::max(m.part, q)};
        if (std::find(crossed[o].begin(), crossed[o].end(), pair) != crossed[o].end()) continue;
        // Parts beyond those present at build time have no recorded order and cannot be judged.
        if (pair.first >= order.size() || pair.second >= order.size()) continue;
        const std::uint8_t cell = order[pair.first][pair.second];
        if (cell == 2) continue;
        // The outer optional tells whether the lookup was done, the inner one whether the part
        // sounds, so a silent part is not looked up again for each pair.
        if (!own) own = indexed_pitch(notes, times, candidate, m.part, o);
        const std::optional<double> other = indexed_pitch(notes, times, candidate, q, o);
        // Puts the two pitches back into pair order, because the cell speaks of the lower-numbered
        // part, which may be either the moved part or the other one.
        const std::optional<double>& a = pair.first == m.part ? *own : other;
        const std::optional<double>& b = pair.first == m.part ? other : *own;
        if (a && b && std::fabs(*a - *b) > kSame && (*a > *b) != (cell == 1)) refused = true;
      }
    });
    if (refused) return true;
  }
  return false;
}

// ---- Unison ----

UnisonFreeze UnisonFreeze::build(std::span<const TuneNote> tune, std::span<const Part> parts,
                                 std::span<const PlannedChord> chords, bool triad_switch) {
  // Stores the pairs in unison at each onset and, under triad_switch, the triad there with a flag
  // telling whether it was already incomplete. Without the switch triads stays unset, and refuses
  // skips the chord test.
  UnisonFreeze f;
  f.times = onset_times(tune);
  for (const TuneNote& n : tune) f.tune.push_back(n.pitch);
  f.unisons.resize(tune.size());
  std::vector<std::optional<Triad>> triads;
  std::vector<bool> incomplete;
  for (std::size_t o = 0; o < tune.size(); ++o) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto a = pitch_of(parts, i, f.times[o]);
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        const auto b = pitch_of(parts, j, f.times[o]);
        if (a && b && std::fabs(*a - *b) < kSame) f.unisons[o].emplace_back(i, j);
      }
    }
    if (triad_switch) {
      std::optional<Triad> triad;
      // Only a chord with a root and exactly three pitch classes is treated as a triad. Others
      // store an empty entry, which incomplete answers with false.
      if (o < chords.size() && chords[o].root && chords[o].pcs.size() == 3) {
        triad = Triad{{chords[o].pcs[0], chords[o].pcs[1], chords[o].pcs[2]}, mod12(*chords[o].root)};
      }
      incomplete.push_back(UnisonFreeze::incomplete(triad, sounding_pitches(parts, f.times[o]), f.tune[o]));
      triads.push_back(triad);
    }
  }
  if (triad_switch) f.triads.emplace(std::move(triads), std::move(incomplete));
  return f;
}

// Tells whether the chord lacks its third, or lacks its fifth while the third is doubled. For the
// triad 0, 4, 7 on root 0, sounding classes 0, 0, 7 are incomplete, and so are 0, 4, 4; but 0, 0,
// 4 passes, since its third appears once.
bool UnisonFreeze::incomplete(const std::optional<Triad>& triad, std::span<const double> pitches, double tune) {
  if (pitches.size() < 2 || !triad) return false;
  const auto in_triad = [&](PitchClass c) {
    return std::find(triad->first.begin(), triad->first.end(), c) != triad->first.end();
  };
  // The tune counts as a voice, so it can supply a missing member or double the third.
  std::vector<PitchClass> v{model::pc(tune)};
  for (const double p : pitches) v.push_back(model::pc(p));
  const PitchClass r = triad->second;
  std::optional<PitchClass> third;
  // The major third is tried before the minor one; a triad with neither above its root is not
  // judged.
  if (in_triad(mod12(r + 4))) third = mod12(r + 4);
  else if (in_triad(mod12(r + 3))) third = mod12(r + 3);
  if (!third) return false;
  std::optional<PitchClass> fifth;
  // The perfect fifth is preferred, then the diminished, then the augmented.
  for (const int s : {7, 6, 8}) {
    if (in_triad(mod12(r + s))) {
      fifth = mod12(r + s);
      break;
    }
  }
  const auto count = [&](PitchClass c) { return std::count(v.begin(), v.end(), c); };
  if (count(*third) == 0) return true;
  if (!fifth) return false;
  if (count(*fifth) > 0) return false;
  return count(*third) > 1;
}

bool UnisonFreeze::refuses(std::span<const Part> candidate, std::span<const NoteMove> moves) const {
  for (const std::size_t o : touched_onsets(times, candidate, moves)) {
    // The touched onsets are pooled over the moves, so a part enters this set only where its own
    // moved note covers the onset. Pairs without such a part are skipped below.
    std::set<std::size_t> moved;
    for (const NoteMove& m : moves) {
      const model::StageNote& n = moved_note(candidate, m);
      if (n.start <= times[o] + kSame && times[o] + kSame < n.start + n.duration) moved.insert(m.part);
    }
    std::vector<std::optional<double>> at(candidate.size());
    for (std::size_t p = 0; p < candidate.size(); ++p) at[p] = pitch_of(candidate, p, times[o]);
    for (std::size_t i = 0; i < candidate.size(); ++i) {
      for (std::size_t j = i + 1; j < candidate.size(); ++j) {
        if (moved.count(i) == 0 && moved.count(j) == 0) continue;
        // A unison between the same two parts at this onset was there at the start and may remain.
        if (std::find(unisons[o].begin(), unisons[o].end(), Pair{i, j}) != unisons[o].end()) continue;
        if (at[i] && at[j] && std::fabs(*at[i] - *at[j]) < kSame) return true;
      }
    }
    // The chord test applies only where the starting chord was not already incomplete. A move may
    // leave a poor chord poor but may not spoil a good one.
    if (triads && !triads->second[o]) {
      std::vector<double> sounding;
      for (const auto& x : at) {
        if (x) sounding.push_back(*x);
      }
      if (incomplete(triads->first[o], sounding, tune[o])) return true;
    }
  }
  return false;
}

// ---- Tune clash ----

TuneClashFreeze TuneClashFreeze::build(std::span<const TuneNote> tune, std::span<const Part> parts) {
  // Counts at each onset the parts that lie one semitone from the tune once octaves are dropped:
  // distances of 1 and 13 count, 11 does not.
  TuneClashFreeze f;
  f.times = onset_times(tune);
  for (const TuneNote& n : tune) f.tune.push_back(n.pitch);
  for (std::size_t o = 0; o < tune.size(); ++o) {
    std::uint64_t n = 0;
    for (const double p : sounding_pitches(parts, f.times[o])) {
      if (distance_class(p, f.tune[o]) == 1) ++n;
    }
    f.clashes.push_back(n);
  }
  return f;
}

bool TuneClashFreeze::refuses(std::span<const Part> candidate, std::span<const NoteMove> moves) const {
  for (const std::size_t o : touched_onsets(times, candidate, moves)) {
    std::uint64_t n = 0;
    for (const double p : sounding_pitches(candidate, times[o])) {
      if (distance_class(p, tune[o]) == 1) ++n;
    }
    // Only the number matters, not which part clashes. If one part clashed before and a different
    // one does now, the count is still 1 and the candidate passes.
    if (n > clashes[o]) return true;
  }
  return false;
}

// ---- Harm ----

HarmExtra harm_extra_for(const Scope& scope, std::optional<std::string_view> meter) {
  // Translates the scope into a bar length in thousandths and an array of switches. The array
  // positions are a contract with build_ext and adds, which read the switches by number, so a
  // position changed here must change there too.
  HarmExtra e;
  if (scope.windows_scoped) {
    const std::string_view text = meter.value_or("4/4");
    // This value stands when the meter text cannot be read, and equals what 4/4 yields: 4 * 4 / 4
    // * 1000.
    std::uint32_t window = 4000;
    const std::size_t slash = text.find('/');
    // Exactly one slash is accepted; text with none or with two keeps the default.
    if (slash != std::string_view::npos && text.find('/', slash + 1) == std::string_view::npos) {
      const auto number = [](std::string_view s) -> std::optional<double> {
        double v = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        // The number must fill its whole side of the slash. from_chars skips no leading blanks, so
        // a space on either side makes the text unreadable.
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) return std::nullopt;
        return v;
      };
      const auto n = number(text.substr(0, slash));
      const auto d = number(text.substr(slash + 1));
      if (n && d && *d > 0) {
        // The length is counted in quarter notes: 3/4 gives 3000, and 6/8 gives 6 * 4 / 8 * 1000,
        // also 3000.
        const double bar = std::round(*n * 4 / *d * 1000);
        // The range is limited before the cast, because converting a NaN or an out-of-range double
        // to an integer is undefined. A result of 0 turns the bar windows off in build_ext.
        window = bar <= 0 || std::isnan(bar) ? 0 : bar >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(bar);
      }
    }
    e.bar_window = window;
  }
  e.scale_mask = scope.scale_mask;
  auto& s = e.sw;
  s[6] = scope.closeness_dir;
  s[7] = scope.leap_guard;
  // This slot is a bit mask, not a plain switch: its low four bits each enable one standard count,
  // and a value of 16 or more enables the final clash test.
  s[8] = scope.guard_mask;
  s[9] = scope.member_rubs;
  s[10] = scope.member_rubs_parts;
  s[11] = scope.keep_spread;
  s[12] = scope.fifths_rule;
  s[13] = scope.collapse_rule;
  s[14] = scope.new_frozen;
  s[15] = scope.frozen_sweep;
  s[16] = scope.contrary_scoped;
  s[17] = scope.keep_final_root;
  s[18] = scope.tritone_scoped;
  s[19] = scope.hop_guard;
  s[20] = scope.vertical_guard;
  s[21] = scope.sev7_guard;
  s[22] = scope.spare_guard;
  s[23] = scope.fp_overlap;
  s[24] = scope.new_parallels;
  s[25] = scope.new_hidden;
  s[26] = scope.keep_key;
  s[27] = scope.static_rule;
  s[28] = scope.new_tune_unison;
  s[29] = scope.four_part_outer_leap;
  return e;
}

std::uint8_t harm_mode_for(const Scope& scope) {
  // keep_thirds takes precedence when both settings are on.
  if (scope.keep_thirds) return 2;
  return scope.tendency_line ? 1 : 0;
}

namespace {

// Part v's pitch at onset i, as `HarmFreeze::part_lookup` gives it. Inlined:
// the tests of a candidate read it per part and onset.
[[gnu::always_inline]] inline std::optional<double> part_pitch(const HarmFreeze& f, std::span<const Part> parts, std::size_t v, std::size_t i) {
  return indexed_pitch(f.notes, f.times, parts, v, i);
}

// Voice v's pitch at onset i, as `HarmFreeze::voice_lookup` gives it.
std::optional<double> voice_pitch(const HarmFreeze& f, std::span<const Part> parts, std::size_t v, std::size_t i) {
  // Voice 0 is the tune and voice v is part v - 1, which is why tests over voices are given P + 1
  // and tests over parts P.
  if (v == 0) return i < f.tune.size() ? std::optional<double>(f.tune[i]) : std::nullopt;
  return part_pitch(f, parts, v - 1, i);
}

// The freeze and the candidate the lookups of one test read. The lookups
// hold only its address, which std::function keeps without allocating.
struct LookupOn {
  const HarmFreeze* freeze;
  std::span<const Part> parts;
};

// The lookup refers to the caller's LookupOn, so that object must outlive it; a temporary argument
// would leave it dangling.
PitchLookup parts_lookup(const LookupOn& on) {
  return [&on](std::size_t v, std::size_t i) { return part_pitch(*on.freeze, on.parts, v, i); };
}

PitchLookup voices_lookup(const LookupOn& on) {
  return [&on](std::size_t v, std::size_t i) { return voice_pitch(*on.freeze, on.parts, v, i); };
}

// The verticals one call of `HarmFreeze::adds` reads, by onset. The rows
// keep their capacity on this thread; those the last call filled are
// emptied when the next one starts.
struct VerticalRows {
  std::vector<std::vector<double>> rows;
  // An empty row may simply mean that no part sounds, so a separate flag tells whether it has been
  // read.
  std::vector<std::uint8_t> have;
  std::vector<std::size_t> filled;

  // Clears only the rows listed in filled, so the cost follows the last call's reads and not the
  // number of onsets. It must run before a row is read, as it also makes room for n onsets.
  void reset(std::size_t n) {
    for (const std::size_t o : filled) {
      rows[o].clear();
      have[o] = 0;
    }
    filled.clear();
    if (rows.size() < n) {
      rows.resize(n);
      have.resize(n, 0);
    }
  }
};
// Shared by the calls on one thread: adds must not be entered again while a call is running, or
// the inner reset would empty rows still in use.
thread_local VerticalRows VERTICALS;

// The onset lists of one call of `HarmFreeze::adds`.
struct OnsetLists {
  std::vector<std::size_t> plain;
  std::vector<std::size_t> successor;
  // Steps 12 and 13 of adds both use this list, one after the other, and each clears it first.
  std::vector<std::size_t> spans;
};
thread_local OnsetLists ONSETS;

}  // namespace

// The lookup keeps this freeze's address and a view of the parts, so the freeze must not move or
// die, nor the notes' storage go away, while it is in use.
PitchLookup HarmFreeze::part_lookup(std::span<const Part> parts) const {
  return [this, parts](std::size_t v, std::size_t i) { return part_pitch(*this, parts, v, i); };
}

PitchLookup HarmFreeze::voice_lookup(std::span<const Part> parts) const {
  return [this, parts](std::size_t v, std::size_t i) { return voice_pitch(*this, parts, v, i); };
}

std::vector<std::vector<std::optional<double>>> HarmFreeze::sounding_notes(std::span<const Part> parts) const {
  std::vector<std::vector<std::optional<double>>> out(parts.size(), std::vector<std::optional<double>>(times.size()));
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const Part& part = parts[p];
    // The joint walk below relies on ascending onsets and on notes sorted by start; without
    // either, each onset is looked up by a separate scan.
    const bool in_order = ascending && std::is_sorted(part.begin(), part.end(), [](const auto& a, const auto& b) {
                            return a.start < b.start;
                          });
    if (!in_order) {
      for (std::size_t o = 0; o < times.size(); ++o) out[p][o] = pitch_of(parts, p, times[o]);
      continue;
    }
    // Walk the notes and the onsets together: the first covering note in
    // start order is the first in note order among notes that start no later.
    std::size_t k = 0;
    // k only moves forward, since a note that has ended by one onset has ended by the later ones.
    // With notes over 0 to 1 and 1 to 2, onset 1 skips the first and takes the second.
    for (std::size_t o = 0; o < times.size(); ++o) {
      while (k < part.size() && !(times[o] + kSame < part[k].start + part[k].duration)) ++k;
      for (std::size_t j = k; j < part.size() && part[j].start <= times[o] + kSame; ++j) {
        if (times[o] + kSame < part[j].start + part[j].duration) {
          out[p][o] = part[j].pitch;
          break;
        }
      }
    }
  }
  return out;
}

// Demands an exact match without tolerance and gives the first of equal onsets. Unordered times
// yield nothing, because the binary search would be meaningless on them.
std::optional<std::size_t> HarmFreeze::onset_index(double t) const {
  if (!ascending) return std::nullopt;
  const auto it = std::lower_bound(times.begin(), times.end(), t);
  if (it == times.end() || *it != t) return std::nullopt;
  return static_cast<std::size_t>(it - times.begin());
}

// Takes the baseline that adds compares against. Tables are first sized with neutral values and
// filled only when their switch is on; adds checks the same switches, so a neutral row is not
// mistaken for a measurement.
HarmFreeze HarmFreeze::build_ext(std::span<const TuneNote> tune, std::span<const Part> parts,
                                 std::span<const PlannedChord> chords, std::uint8_t mode, const HarmExtra& extra) {
  HarmFreeze f;
  f.times = onset_times(tune);
  for (const TuneNote& n : tune) f.tune.push_back(n.pitch);
  // Chords beyond the tune are cut off. If there are fewer chords than onsets, chord_at gives null
  // for the rest.
  f.chords.assign(chords.begin(), chords.begin() + static_cast<std::ptrdiff_t>(std::min(chords.size(), tune.size())));
  f.extra = extra;
  f.mode = mode;
  f.ascending = std::all_of(f.times.begin(), f.times.end(), [](double t) { return std::isfinite(t); }) &&
                std::is_sorted(f.times.begin(), f.times.end());
  f.notes = note_index(parts, f.times);
  const std::size_t n = f.times.size();
  const std::size_t P = parts.size();
  // Both lookups read f by address, so times, tune and notes have to be in place before the first
  // measurement below.
  const PitchLookup voices = f.voice_lookup(parts);
  const PitchLookup by_part = f.part_lookup(parts);
  const auto& s = extra.sw;
  const auto chord_at = [&](std::size_t o) { return o < f.chords.size() ? &f.chords[o] : nullptr; };
  f.harm.resize(n);
  f.held.assign(n, 0);
  f.perfects.assign(n, {0, 0});
  f.still.assign(n, 0);
  f.contrary.assign(n, 0);
  f.tritones.assign(n, 0);
  f.closest.assign(n, std::nullopt);
  f.swing.assign(n, false);
  f.verticals.assign(n, {false, false});
  f.sev7.assign(n, false);
  f.standard.assign(n, {});
  f.overlaps.assign(n, 0);
  // The outer leaps are recorded only when all three conditions hold; adds takes the presence of
  // this table as the sign to weigh them in its swing step.
  const bool with_outer = s[19] != 0 && s[29] != 0 && fp_hop_exempt();
  if (with_outer) f.outer.emplace(n, 0);
  std::vector<double> v;
  for (std::size_t o = 0; o < n; ++o) {
    // The parts' pitches at the onset, from the notes found above.
    v.clear();
    for (std::size_t p = 0; p < P; ++p) {
      if (const std::optional<std::size_t>& k = f.notes[p][o]) v.push_back(parts[p][*k].pitch);
    }
    f.harm[o] = harm_at_ext(v, chord_at(o), mode, extra, f.tune[o]);
    if (s[14] != 0) f.held[o] = frozen_at(o, P, f.chords, by_part, s[15]);
    if (s[24] != 0 || s[25] != 0) f.perfects[o] = perfects_at(o, P + 1, voices);
    if (s[27] != 0) f.still[o] = still_at(o, P, by_part);
    if (s[16] != 0) f.contrary[o] = contrary_at(o, P + 1, voices);
    if (s[18] != 0) f.tritones[o] = tritone_at(o, P, by_part);
    if (s[6] != 0) f.closest[o] = closest_to(v, f.tune[o]);
    if (s[19] != 0) f.swing[o] = swing_at(o, P, by_part);
    if (s[20] != 0) f.verticals[o] = verticals_at(v, chord_at(o), f.tune[o]);
    if (s[21] != 0) f.sev7[o] = sev7_at(v, f.tune[o]);
    if ((s[8] & 15) != 0) f.standard[o] = std_counts_at(v, f.tune[o]);
    if (s[23] != 0) f.overlaps[o] = overlaps_at(o, P + 1, voices);
    if (with_outer) (*f.outer)[o] = outer_leap_at(o, P + 1, voices);
  }
  if (extra.bar_window != 0) {
    // bar_window is in thousandths, so 4000 becomes a step of 4.0 in the unit of the onset times.
    f.windows = windows_of(f.times, static_cast<double>(extra.bar_window) / 1000.0);
    for (const auto& [a, b] : f.windows) f.window_flags.push_back(window_frozen(a, b, P, by_part));
  }
  // With mode 0 leaps stays empty, which leaves_refuse reads as nothing to guard.
  if (extra.leap_mode() != 0) {
    for (std::size_t o = 0; o < n; ++o) f.leaps.push_back(moves_at(o, 0, P, by_part));
  }
  if (s[17] != 0 && n > 0 && n - 1 < f.chords.size() && f.chords[n - 1].root) {
    // True only when the starting parts already satisfy the final root test; adds protects the
    // root in that case alone.
    f.final_root = search::final_root(n, P + 1, f.chords, voices) == 1;
  }
  if (s[8] >= 16 && n > 0) f.final_clash = search::final_clash(sounding_pitches(parts, f.times[n - 1]), f.tune[n - 1]);
  return f;
}

// Compares the candidate's moves with the stored rows at the touched onsets and the onsets right
// after them. How strict it is depends on the leap mode.
bool HarmFreeze::leaps_refuse(std::span<const NoteMove> moves, std::span<const Part> candidate) const {
  if (leaps.empty()) return false;
  std::vector<std::size_t> touched;
  for (const NoteMove& m : moves) {
    const model::StageNote& note = moved_note(candidate, m);
    const double end = note.start + note.duration;
    if (ascending) {
      // The search begins slightly early on purpose, and the exact start test inside the loop
      // drops an onset let in by rounding at the edge.
      auto it = std::lower_bound(times.begin(), times.end(), note.start - kSame);
      for (; it != times.end() && *it + kSame < end; ++it) {
        if (note.start <= *it + kSame) touched.push_back(static_cast<std::size_t>(it - times.begin()));
      }
    } else {
      each_touched(times, note, [&](std::size_t o) { touched.push_back(o); });
    }
  }
  sort_unique(touched);
  const LookupOn on{this, candidate};
  const PitchLookup lookup = parts_lookup(on);
  const std::uint8_t leap_mode = extra.leap_mode();
  for (const std::size_t i : touched) {
    for (const std::size_t r : {i, i + 1}) {
      if (r >= times.size()) continue;
      const auto row = moves_at(r, 0, candidate.size(), lookup);
      const auto& stored = leaps[r];
      if (leap_mode == 2) {
        for (std::size_t p = 0; p < row.size(); ++p) {
          if (!row[p].first) continue;
          // Mode 2 allows a leap up to the old one or 7, whichever is greater: 9 before permits 9,
          // while 5 before permits 7 and refuses 8. A part without a stored move gets the limit 7.
          const double before = p < stored.size() && stored[p].first ? stored[p].second : 0.0;
          if (row[p].second > std::max(before, 7.0) + kSame) return true;
        }
      } else if (leap_mode == 1) {
        // Mode 1 counts moves of 8 or more, with the threshold a hair lower to absorb rounding.
        // The count covers the whole row, so a large leap may pass from one part to another.
        const auto large = [](const std::vector<std::pair<bool, double>>& moves_of) {
          return std::count_if(moves_of.begin(), moves_of.end(),
                               [](const auto& m) { return m.first && m.second >= 7.999999999; });
        };
        if (large(row) > large(stored)) return true;
      }
    }
  }
  return false;
}

// Runs the tests in turn and returns at the first that finds the candidate worse than the
// baseline. The freeze itself is not changed; only this thread's scratch lists are.
bool HarmFreeze::adds(std::span<const Part> candidate, std::span<const NoteMove> moves) const {
  const std::size_t n = times.size();
  const std::size_t P = candidate.size();
  const auto& s = extra.sw;
  std::vector<std::size_t>& plain = ONSETS.plain;
  touched_onsets_into(times, ascending, candidate, moves, plain);
  // Leaving here also guarantees at least one onset below, so plain.back() and n - 1 are valid.
  if (plain.empty()) return false;
  std::vector<std::size_t>& successor = ONSETS.successor;
  successor.assign(plain.begin(), plain.end());
  for (const std::size_t o : plain) {
    // Some tests look at how an onset is reached from the one before, so the neighbour after a
    // changed onset is tested as well.
    if (o + 1 < n) successor.push_back(o + 1);
  }
  sort_unique(successor);
  const LookupOn on{this, candidate};
  const PitchLookup voices = voices_lookup(on);
  const PitchLookup by_part = parts_lookup(on);
  const auto chord_at = [&](std::size_t o) { return o < chords.size() ? &chords[o] : nullptr; };
  VerticalRows& verts = VERTICALS;
  verts.reset(n);
  // Reads an onset's sounding pitches on first request and keeps them for the later steps of this
  // call.
  const auto vertical = [&](std::size_t o) -> const std::vector<double>& {
    std::vector<double>& row = verts.rows[o];
    if (verts.have[o] == 0) {
      for (std::size_t p = 0; p < P; ++p) {
        if (const auto x = part_pitch(*this, candidate, p, o)) row.push_back(*x);
      }
      verts.have[o] = 1;
      verts.filled.push_back(o);
    }
    return row;
  };
  // 1. Harm counts.
  for (const std::size_t o : plain) {
    const auto now = harm_at_ext(vertical(o), chord_at(o), mode, extra, tune[o]).values();
    const auto before = harm[o].values();
    for (std::size_t k = 0; k < now.size(); ++k) {
      // The counts are compared one by one, so a drop in one does not pay for a rise in another.
      if (now[k] > before[k]) return true;
    }
  }
  // 2. Tritone leaps.
  if (s[18] != 0) {
    for (const std::size_t o : successor) {
      if (tritone_at(o, P, by_part) > tritones[o]) return true;
    }
  }
  // 3. Swing.
  if (s[19] != 0) {
    bool skip = false;
    if (outer) {
      std::uint64_t now = 0;
      std::uint64_t before = 0;
      for (const std::size_t o : plain) {
        now += outer_leap_at(o, P + 1, voices);
        before += (*outer)[o];
      }
      // A lower total of outer leaps over the touched onsets waives the whole swing step: 2 before
      // and 1 now skips it, while an equal total does not.
      skip = now < before;
    }
    if (!skip) {
      for (const std::size_t o : successor) {
        if (swing[o]) continue;
        if (s[22] != 0) {
          const PlannedChord* a = o > 0 ? chord_at(o - 1) : nullptr;
          const PlannedChord* b = chord_at(o);
          // With this switch on, swing is tested only where the chord is the same as at the onset
          // before. The first onset and onsets without a chord are passed over.
          if (a == nullptr || b == nullptr || !(a->root == b->root && a->pcs == b->pcs)) continue;
        }
        if (swing_at(o, P, by_part)) return true;
      }
    }
  }
  // 4. Vertical flags.
  if (s[20] != 0) {
    for (const std::size_t o : plain) {
      const auto [aug, dim] = verticals_at(vertical(o), chord_at(o), tune[o]);
      // A flag may vanish but not appear, and the two flags are held separately.
      if ((aug && !verticals[o].first) || (dim && !verticals[o].second)) return true;
    }
  }
  // 5. A second or seventh that must stay.
  if (s[21] != 0) {
    for (const std::size_t o : plain) {
      // Here the comparison runs the other way: losing what the starting parts had refuses the
      // candidate.
      if (sev7[o] && !sev7_at(vertical(o), tune[o])) return true;
    }
  }
  // 6. Leaps.
  if (s[7] != 0 && leaps_refuse(moves, candidate)) return true;
  // 7. Standard counts.
  if ((s[8] & 15) != 0) {
    for (const std::size_t o : plain) {
      const auto now = std_counts_at(vertical(o), tune[o]);
      for (std::size_t k = 0; k < 4; ++k) {
        // The shift binds before the mask, so a low-bit value of 5 enables counts 0 and 2 and
        // ignores 1 and 3.
        if ((s[8] >> k & 1u) != 0 && now[k] > standard[o][k]) return true;
      }
    }
  }
  // plain is sorted, so its last entry tells whether a move reaches the final onset; the two tests
  // on the ending are needed only then.
  const bool last_touched = plain.back() == n - 1;
  // 8. Final clash.
  if (s[8] >= 16 && final_clash == false && last_touched && search::final_clash(vertical(n - 1), tune[n - 1])) {
    return true;
  }
  // 9. Overlaps.
  if (s[23] != 0) {
    for (const std::size_t o : successor) {
      if (overlaps_at(o, P + 1, voices) > overlaps[o]) return true;
    }
  }
  // 10. Closest approach.
  if (s[6] != 0) {
    for (const std::size_t o : plain) {
      const auto now = closest_to(vertical(o), tune[o]);
      if (!now || !closest[o]) continue;
      // Setting 1 forbids moving away from the tune, other nonzero settings forbid coming nearer.
      // From a closest distance of 5, a new 6 is refused under 1 and a new 4 under the others.
      if (s[6] == 1 ? *now > *closest[o] + kSame : *now < *closest[o] - kSame) return true;
    }
  }
  // 11. Final root.
  if (s[17] != 0 && final_root == true && last_touched) {
    if (search::final_root(n, P + 1, chords, voices) != 1) return true;
  }
  // 12. Held notes and still parts, over the spans extended while held.
  if (s[14] != 0 || s[27] != 0) {
    std::vector<std::size_t>& held_set = ONSETS.spans;
    held_set.clear();
    for (const NoteMove& m : moves) {
      std::optional<std::size_t> last;
      each_touched(times, ascending, moved_note(candidate, m), [&](std::size_t o) {
        held_set.push_back(o);
        last = o;
      });
      if (!last) continue;
      // Follows the moved part onward while its pitch repeats, since the change may lengthen a
      // held run that ends later. If the note's last onset is 2 and the pitches from there are 60,
      // 60, 62, onset 3 is added and the walk stops at 4.
      for (std::size_t o = *last + 1; o < n; ++o) {
        const auto a = part_pitch(*this, candidate, m.part, o - 1);
        const auto b = part_pitch(*this, candidate, m.part, o);
        if (!a || !b || std::fabs(*a - *b) >= kSame) break;
        held_set.push_back(o);
      }
    }
    sort_unique(held_set);
    for (const std::size_t o : held_set) {
      if (s[14] != 0 && frozen_at(o, P, chords, by_part, s[15]) > held[o]) return true;
      if (s[27] != 0 && o >= 3 && still_at(o, P, by_part) > still[o]) return true;
    }
  }
  // 13. Perfects and contrary perfects, with the onset after each span.
  if (s[24] != 0 || s[25] != 0 || s[16] != 0) {
    std::vector<std::size_t>& follower = ONSETS.spans;
    follower.clear();
    for (const NoteMove& m : moves) {
      std::optional<std::size_t> last;
      each_touched(times, ascending, moved_note(candidate, m), [&](std::size_t o) {
        follower.push_back(o);
        last = o;
      });
      // A note that reaches the last onset has no follower to add.
      if (last && *last + 1 < n) follower.push_back(*last + 1);
    }
    sort_unique(follower);
    for (const std::size_t o : follower) {
      // One call yields both counts, but each is compared only under its own switch, as its
      // baseline may not have been measured.
      const auto [parallel, direct] = perfects_at(o, P + 1, voices);
      if (s[24] != 0 && parallel > perfects[o].first) return true;
      if (s[25] != 0 && direct > perfects[o].second) return true;
      if (s[16] != 0 && contrary_at(o, P + 1, voices) > contrary[o]) return true;
    }
  }
  // 14. Bar windows: the costliest test, and one that seldom refuses, so
  // it goes last.
  for (std::size_t w = 0; w < windows.size(); ++w) {
    // A window that was already frozen at the start cannot be made worse and is skipped.
    if (window_flags[w]) continue;
    const std::size_t a = windows[w].first;
    const std::size_t b = windows[w].second;
    // Both ends of a window are inclusive. One that holds no touched onset is unchanged and needs
    // no test.
    const bool contains = std::any_of(plain.begin(), plain.end(), [&](std::size_t o) { return a <= o && o <= b; });
    if (contains && window_frozen_by(a, b, P, [&](std::size_t v, std::size_t i) {
          return part_pitch(*this, candidate, v, i);
        })) {
      return true;
    }
  }
  return false;
}

// An absent freeze refuses nothing, so with none present a candidate passes.
bool Freezes::refuse(std::span<const Part> candidate, std::span<const NoteMove> moves) const {
  if (cross && cross->refuses(candidate, moves)) return true;
  if (unison && unison->refuses(candidate, moves)) return true;
  if (tune_clash && tune_clash->refuses(candidate, moves)) return true;
  return harm && harm->adds(candidate, moves);
}

}  // namespace harmony_core::engine::voice_leading_stage::search
