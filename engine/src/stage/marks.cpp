/*
 * Counts voice-leading marks at single onsets, on the steps between them, at note attacks and over
 * the whole song. The range census first judges each onset as a chord, then the steps into and out
 * of the range, and hands the same stretch of time to the attack detector. The song census works
 * on a grid of rounded pitches per part and onset. The tune takes part as voice 0 in steps and
 * attacks, and silent parts are skipped. Nothing is kept between calls, so counts taken before and
 * after a change can be compared directly.
 */
#include "stage/marks.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "song/onsets.hpp"

namespace harmony_core::engine::voice_leading_stage::faults {

namespace {

using model::PitchClass;

bool has(std::span<const PitchClass> set, PitchClass p) { return std::find(set.begin(), set.end(), p) != set.end(); }
int sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

std::optional<double> pitch_at(const model::SongView& song, std::span<const model::Part> parts, std::size_t p,
                               std::size_t onset) {
  if (const model::StageNote* n = context::sounding_at(song, parts, p, onset)) return n->pitch;
  return std::nullopt;
}

// Tune (place 0) and every part at one onset.
std::vector<std::optional<double>> places_at(const model::SongView& song, std::span<const model::Part> parts,
                                             std::size_t onset) {
  std::vector<std::optional<double>> v;
  v.reserve(parts.size() + 1);
  v.emplace_back(song.tune[onset].pitch);
  // A silent part keeps an empty slot, so index p + 1 means the same part in the vectors of two
  // onsets.
  for (std::size_t p = 0; p < parts.size(); ++p) v.push_back(pitch_at(song, parts, p, onset));
  return v;
}

// A voice's notes as (start, end, pitch), and whether they are in start order.
struct VoiceNotes {
  std::vector<std::array<double, 3>> notes;
  // Whoever fills the notes must clear this when a start falls below the one before it, because
  // the binary search in at() depends on it.
  bool ordered = true;

  // A note sounds from its start up to, but not including, its end: with notes (0, 1) and (1, 2),
  // x = 1 gives the second. In start order, the search steps back from the first later start to
  // the last note begun by x.
  std::optional<double> at(double x) const {
    if (ordered) {
      auto it = std::upper_bound(notes.begin(), notes.end(), x,
                                 [](double v, const std::array<double, 3>& n) { return v < n[0]; });
      if (it == notes.begin()) return std::nullopt;
      --it;
      if (x < (*it)[1]) return (*it)[2];
      return std::nullopt;
    }
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < notes.size(); ++k) {
      // Among the notes covering x the latest start wins; on equal starts the earlier entry stays.
      if (notes[k][0] <= x && x < notes[k][1] && (!found || notes[k][0] > notes[*found][0])) found = k;
    }
    if (found) return notes[*found][2];
    return std::nullopt;
  }
};

// Order in the lists does not matter, but the root does: {0, 4, 7, 9} on root 0 differs from the
// same classes on root 9.
bool same_sorted_chord(const model::PlannedChord& a, const model::PlannedChord& b) {
  std::vector<PitchClass> x = a.pcs;
  std::vector<PitchClass> y = b.pcs;
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y && a.root == b.root;
}

}  // namespace

// Onsets first to last are both included and last is clipped to the song; a first beyond the end
// gives all zeros. Sides holds a signed lean per part, where 0 or a missing entry turns the side
// check off for that part.
OnsetMarks census_marks(const model::SongView& song, std::span<const model::Part> parts, std::size_t first,
                        std::size_t last, std::span<const std::int64_t> sides) {
  OnsetMarks m;
  const std::size_t n = song.tune.size();
  if (first >= n) return m;
  const std::size_t stop = std::min(last, n - 1);
  const PitchClass leading = (song.tonic + 11) % 12;
  std::vector<double> r;
  std::vector<PitchClass> v;
  for (std::size_t t = first; t <= stop; ++t) {
    const double tune = song.tune[t].pitch;
    r.clear();
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const auto x = pitch_at(song, parts, p, t);
      if (!x) continue;
      // Whole numbers from here on, which is what makes the exact comparisons of r below valid.
      // The side check uses the unrounded pitch.
      r.push_back(std::round(*x));
      if (p < sides.size() && sides[p] != 0) {
        const int side = *x > tune + 1e-9 ? 1 : (*x < tune - 1e-9 ? -1 : 0);
        // A lean of 5 means above, so a part sounding below the tune here adds one. A part level
        // with the tune has side 0 and adds nothing.
        if (side != 0 && side == -sign(static_cast<double>(sides[p]))) ++m.sideChanges;
      }
    }
    bool doubled = false;
    for (std::size_t i = 0; i < r.size(); ++i) {
      for (std::size_t j = i + 1; j < r.size(); ++j) {
        // Doubling is noted once per onset, while unisons and semitones count per pair: parts at
        // 60, 60 and 72 give one doubled mark and one unison.
        if (model::pc(r[i]) == model::pc(r[j])) doubled = true;
        if (r[i] == r[j]) ++m.partUnisons;
        // Distances of 1, 13 and 25 count; 11 does not, as the interval is not inverted.
        if (std::fmod(std::fabs(r[i] - r[j]), 12.0) == 1) ++m.partSemitones;
      }
    }
    if (doubled) ++m.doubledClasses;
    if (r.size() >= 2) {
      std::vector<double> sorted = r;
      std::sort(sorted.begin(), sorted.end());
      bool second = false;
      for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        const double d = sorted[i + 1] - sorted[i];
        // Seconds are sought between neighbours in pitch without folding octaves, so 60 and 74 are
        // no second.
        if (d == 1 || d == 2) second = true;
      }
      if (second) ++m.partSeconds;
      if (sorted.size() >= 3 && std::all_of(sorted.begin(), sorted.end(), [&](double x) { return x == sorted[0]; }))
        ++m.partTripleUnisons;
    }
    v.clear();
    // The tune's class joins the parts here, so a member sung by the tune is not missing, and tune
    // plus one part can double the leading tone.
    v.push_back(model::pc(std::round(tune)));
    for (const double x : r) v.push_back(model::pc(x));
    if (std::count(v.begin(), v.end(), leading) >= 2) ++m.leadingTonesDoubled;
    if (!r.empty() && t < song.chords.size() && song.chords[t].root) {
      const model::PlannedChord& c = song.chords[t];
      const PitchClass root = *c.root;
      // Gives the class i semitones above the root, but only if the chord lists it.
      const auto tone = [&](int i) -> std::optional<PitchClass> {
        const PitchClass p = (root + i) % 12;
        if (has(c.pcs, p)) return p;
        return std::nullopt;
      };
      // The order of trial decides when several fit: with both 6 and 7 above the root in the
      // chord, 7 is the fifth and 6 is ignored.
      std::optional<PitchClass> fifth = tone(7);
      if (!fifth) fifth = tone(6);
      if (!fifth) fifth = tone(8);
      std::optional<PitchClass> seventh = tone(10);
      if (!seventh) seventh = tone(11);
      // Nine semitones count as a seventh only over a fifth of 6: {0, 3, 6, 9} on root 0 has
      // seventh 9, while {0, 4, 7, 9} has none.
      if (!seventh && fifth == (root + 6) % 12) seventh = tone(9);
      std::optional<PitchClass> third = tone(4);
      if (!third) third = tone(3);
      const auto missing = [&](std::optional<PitchClass> x) { return x && !has(v, *x); };
      bool twice = false;
      for (std::size_t i = 0; i < v.size() && !twice; ++i) {
        for (std::size_t j = i + 1; j < v.size(); ++j) twice = twice || v[i] == v[j];
      }
      // Marks an onset once when a class is doubled while a member is absent. A lost fifth is
      // excused if the chord has a seventh: classes 0, 0, 4, 10 pass for {0, 4, 7, 10}, but 0, 0,
      // 4 are marked for {0, 4, 7}.
      if (twice && ((has(c.pcs, root) && !has(v, root)) || missing(third) || missing(seventh) ||
                    (missing(fifth) && !seventh)))
        ++m.membersMissing;
      // Unlike the mark above, these need no doubling, just two sounding parts.
      if (r.size() >= 2) {
        if (missing(third)) ++m.thirdsMissing;
        if (missing(fifth)) ++m.fifthsMissing;
      }
    }
  }
  if (n > 1) {
    // A change at an onset alters the step into it and the step out of it, so both are covered.
    // With ten onsets and first = last = 4, the steps into 4 and 5 are judged.
    const std::size_t step_first = std::max<std::size_t>(first, 1);
    const std::size_t step_last = std::min(last + 1, n - 1);
    for (std::size_t t = step_first; t <= step_last; ++t) {
      const auto before = places_at(song, parts, t - 1);
      const auto now = places_at(song, parts, t);
      bool flipped = false;
      for (std::size_t i = 0; i < before.size(); ++i) {
        for (std::size_t j = i + 1; j < before.size(); ++j) {
          // A pair is judged only if both voices sound at both onsets.
          if (!before[i] || !before[j] || !now[i] || !now[j]) continue;
          const double d0 = *before[i] - *before[j];
          const double d1 = *now[i] - *now[j];
          // Overlap is tested only where the pair keeps its order; a change of order is left to
          // the crossing test.
          if (std::fabs(d0) > 1e-9 && std::fabs(d1) > 1e-9 && sign(d0) == sign(d1)) {
            const bool i_upper = d1 > 0;
            const double upper_now = i_upper ? *now[i] : *now[j];
            const double lower_now = i_upper ? *now[j] : *now[i];
            const double upper_before = i_upper ? *before[i] : *before[j];
            const double lower_before = i_upper ? *before[j] : *before[i];
            // From 67 over 60 to 59 over 55, the upper voice lands below the lower one's former
            // 60, which is an overlap.
            if (upper_now < lower_before - 1e-9 || lower_now > upper_before + 1e-9) {
              if (i == 0)
                ++m.tuneOverlaps;
              else
                ++m.partOverlaps;
            }
          }
          // The product is negative only on a strict change of order, so a step into or out of a
          // unison is no crossing. Pairs with the tune are left out.
          if (i != 0 && d0 * d1 < 0) {
            ++m.partCrossings;
            flipped = true;
          }
        }
      }
      if (flipped) ++m.crossingSteps;
      for (std::size_t k = 1; k < now.size(); ++k) {
        // Belongs to the onset arrived at, so the song's first onset is never counted.
        if (now[k] && std::fabs(*now[k] - *now[0]) <= 1e-9) ++m.tuneUnisons;
        if (!now[k] || !before[k]) continue;
        const double d = std::fabs(*now[k] - *before[k]);
        // The leap marks stack: 12 semitones count here alone, while 18 also count as an octave
        // leap and a tritone leap. The thresholds sit a hair below 8 and above 12 to absorb
        // rounding.
        if (d >= 7.999999999) ++m.sixthLeaps;
        if (d > 12.000000001) ++m.octaveLeaps;
        const double rd = std::round(d);
        if (rd == 6 || rd == 18) ++m.tritoneLeaps;
      }
    }
    // The times run from the onset before the first step to the onset of the last one, so part
    // attacks between tune onsets are included.
    const DetectorMarks d =
        detector_marks(song, parts, song.tune[step_first - 1].start, song.tune[step_last].start);
    m.attackParallelsTune = d[0];
    m.attackParallelsParts = d[1];
    m.attackContraryTune = d[2];
    m.attackContraryParts = d[3];
    m.attackHidden = d[4];
    m.attackHiddenOuter = d[5];
    m.attackParallelOctaves = d[6];
  }
  return m;
}

// Collects the note starts of all voices from earliest to latest and compares the sounding pitches
// at each neighbouring pair of attack times. Fewer than two distinct times give all zeros.
DetectorMarks detector_marks(const model::SongView& song, std::span<const model::Part> parts, double earliest,
                             double latest) {
  DetectorMarks counts{};
  std::vector<VoiceNotes> voices(parts.size() + 1);
  for (const model::TuneNote& t : song.tune) voices[0].notes.push_back({t.start, t.start + t.duration, t.pitch});
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (const model::StageNote& n : parts[p]) voices[p + 1].notes.push_back({n.start, n.start + n.duration, n.pitch});
  }
  std::vector<double> times;
  for (VoiceNotes& v : voices) {
    for (std::size_t k = 0; k < v.notes.size(); ++k) {
      // Equal starts still count as ordered, which the binary search can handle.
      if (k > 0 && v.notes[k][0] < v.notes[k - 1][0]) v.ordered = false;
      const double s = v.notes[k][0];
      if (s >= earliest - 1e-9 && s <= latest + 1e-9) times.push_back(s);
    }
  }
  std::sort(times.begin(), times.end());
  std::vector<double> kept;
  for (const double t : times) {
    // Starts closer than 1e-9 to the last kept one are the same attack; otherwise rounding noise
    // would create steps between them.
    if (kept.empty() || std::fabs(t - kept.back()) >= 1e-9) kept.push_back(t);
  }
  if (kept.size() < 2) return counts;
  std::vector<std::optional<double>> at_a(voices.size());
  std::vector<std::optional<double>> at_b(voices.size());
  for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
    double hi = -INFINITY;
    double lo = INFINITY;
    for (std::size_t v = 0; v < voices.size(); ++v) {
      // Sampled just after the attack, so a note starting there is heard and one ending there is
      // not.
      at_a[v] = voices[v].at(kept[k] + 1e-9);
      at_b[v] = voices[v].at(kept[k + 1] + 1e-9);
      if (at_b[v]) {
        hi = std::max(hi, *at_b[v]);
        lo = std::min(lo, *at_b[v]);
      }
    }
    for (std::size_t v = 0; v < voices.size(); ++v) {
      for (std::size_t w = v + 1; w < voices.size(); ++w) {
        if (!at_a[v] || !at_b[v] || !at_a[w] || !at_b[w]) continue;
        const double mv = *at_b[v] - *at_a[v];
        const double mw = *at_b[w] - *at_a[w];
        // Both voices must move; a held or repeated pitch in either clears the pair.
        if (mv == 0 || mw == 0) continue;
        const double big_p = std::fmod(std::round(std::fabs(*at_b[v] - *at_b[w])), 12.0);
        const double big_n = std::fmod(std::round(std::fabs(*at_a[v] - *at_a[w])), 12.0);
        // Only arrivals on a unison, octave or fifth go on, compounds included: 19 semitones
        // reduce to 7, while a fourth stays 5 and is dropped.
        if (big_p != 0 && big_p != 7) continue;
        const bool same = sign(mv) == sign(mw);
        // 60 and 67 moving to 62 and 69 keep class 7 in the same direction, so they are parallel.
        // A fifth opening to a twelfth in contrary motion has equal classes too and goes to the
        // contrary count.
        if (big_n == big_p) {
          if (same) {
            ++counts[v == 0 ? 0 : 1];
            if (big_n == 0) ++counts[6];
          } else {
            ++counts[v == 0 ? 2 : 3];
          }
        } else if (same) {
          // The same direction into a perfect interval from another class: 60 and 64 to 62 and 69
          // go from 4 to 7.
          ++counts[4];
          const auto extreme = [&](double x, double e) { return std::fabs(x - e) <= 1e-9; };
          // Outermost is judged at the arrival, among the voices sounding there.
          if ((extreme(*at_b[v], hi) && extreme(*at_b[w], lo)) || (extreme(*at_b[v], lo) && extreme(*at_b[w], hi)))
            ++counts[5];
        }
      }
    }
  }
  return counts;
}

// All marks read the rounded grid, where an empty cell is a silent part. A bar length of zero or
// less leaves out the frozen windows.
SongMarks census_song_marks(const model::SongView& song, std::span<const model::Part> parts, double bar_length) {
  SongMarks m;
  const std::size_t n = song.tune.size();
  if (n == 0) return m;
  // Rounded pitches per part and onset.
  std::vector<std::vector<std::optional<double>>> grid(parts.size(), std::vector<std::optional<double>>(n));
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (std::size_t t = 0; t < n; ++t) {
      if (const auto x = pitch_at(song, parts, p, t)) grid[p][t] = std::round(*x);
    }
  }
  // Order reversals against each pair's first order.
  std::vector<std::vector<int>> reference(parts.size(), std::vector<int>(parts.size(), 0));
  // Takes the order at the first onset where the two parts sound different pitches; 0 remains if
  // there is none, and such a pair is never reversed.
  for (std::size_t a = 0; a < parts.size(); ++a) {
    for (std::size_t b = a + 1; b < parts.size(); ++b) {
      for (std::size_t t = 0; t < n && reference[a][b] == 0; ++t) {
        if (grid[a][t] && grid[b][t] && *grid[a][t] != *grid[b][t]) reference[a][b] = sign(*grid[a][t] - *grid[b][t]);
      }
    }
  }
  for (std::size_t t = 0; t < n; ++t) {
    bool reversed = false;
    // The loops stop at the first reversed pair, so an onset adds at most one.
    for (std::size_t a = 0; a < parts.size() && !reversed; ++a) {
      for (std::size_t b = a + 1; b < parts.size() && !reversed; ++b) {
        reversed = reference[a][b] != 0 && grid[a][t] && grid[b][t] && *grid[a][t] != *grid[b][t] &&
                   sign(*grid[a][t] - *grid[b][t]) != reference[a][b];
      }
    }
    if (reversed) ++m.orderReversals;
  }
  // Still ranks: runs of four or more onsets keeping a rank's pitch.
  std::vector<std::vector<double>> ranks(n);
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (grid[p][t]) ranks[t].push_back(*grid[p][t]);
    }
    // Rank 0 is the highest sounding pitch. Ranks belong to no fixed part: when a part falls
    // silent, those below it move up.
    std::sort(ranks[t].begin(), ranks[t].end(), [](double a, double b) { return a > b; });
  }
  for (std::size_t rank = 0; rank < parts.size(); ++rank) {
    std::size_t run = 0;
    std::optional<double> value;
    // The extra turn at t = n has no pitch and so closes a run that lasts to the end of the song.
    for (std::size_t t = 0; t <= n; ++t) {
      const std::optional<double> x =
          t < n && rank < ranks[t].size() ? std::optional<double>(ranks[t][rank]) : std::nullopt;
      if (x && x == value) {
        ++run;
        continue;
      }
      // A run counts once whatever its length, whether it spans four onsets or forty.
      if (run >= 4) ++m.stillRanks;
      run = x ? 1 : 0;
      value = x;
    }
  }
  // Held runs across planned chords.
  for (std::size_t p = 0; p < parts.size(); ++p) {
    std::size_t t = 0;
    while (t < n) {
      if (!grid[p][t]) {
        ++t;
        continue;
      }
      std::size_t end = t;
      while (end + 1 < n && grid[p][end + 1] == grid[p][t]) ++end;
      int changes = 0;
      std::vector<const model::PlannedChord*> distinct;
      for (std::size_t k = t; k <= end && k < song.chords.size(); ++k) {
        if (k > t && !same_sorted_chord(song.chords[k - 1], song.chords[k])) ++changes;
        if (std::none_of(distinct.begin(), distinct.end(),
                         [&](const model::PlannedChord* c) { return same_sorted_chord(*c, song.chords[k]); }))
          distinct.push_back(&song.chords[k]);
      }
      // Chords C F C F under one held pitch make three changes but two distinct chords, so only
      // the first mark rises; C F C G raises both.
      if (changes >= 3) ++m.heldChordChanges;
      if (distinct.size() >= 3) ++m.heldDistinctChords;
      t = end + 1;
    }
  }
  // Frozen windows of eight bars. Only a window that holds onsets can count,
  // so the walk goes from one such window to the next: a long note or a far
  // onset leaves stretches of bar lines without any, as long as it likes.
  if (bar_length > 0) {
    double latest_end = -INFINITY;
    for (const model::TuneNote& note : song.tune) latest_end = std::max(latest_end, note.start + note.duration);
    // The onsets in start order; a window holds a run of them. A start that
    // is not a number lies in no window.
    std::vector<std::size_t> by_start;
    for (std::size_t t = 0; t < n; ++t) {
      if (!std::isnan(song.tune[t].start)) by_start.push_back(t);
    }
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](std::size_t a, std::size_t b) { return song.tune[a].start < song.tune[b].start; });
    const auto start_of = [&](std::size_t i) { return song.tune[by_start[i]].start; };
    const auto window_end = [&](double k) { return k * bar_length + 8 * bar_length; };
    // Bar lines are walked while their number is a whole number a double
    // holds exactly; past it, the next bar line would be the same one.
    constexpr double kLastBarLine = 9007199254740992.0;  // 2^53
    std::size_t first = 0;
    for (double k = 0;;) {
      const double start = k * bar_length;
      // Written as a negation so that a value that is not a number also ends the walk.
      if (!(start < latest_end - 1e-9)) break;
      const double end = window_end(k);
      while (first < by_start.size() && !(start_of(first) >= start - 1e-9)) ++first;
      if (first == by_start.size()) break;
      std::size_t stop = first;
      while (stop < by_start.size() && start_of(stop) < end - 1e-9) ++stop;
      if (stop == first) {
        // The next window that reaches the next onset, found by doubling
        // and halving over the bar lines in between, which are all empty.
        const double next = start_of(first);
        const auto reaches = [&](double j) { return next < window_end(j) - 1e-9; };
        double below = k;
        double step = 1;
        double above = std::min(k + step, kLastBarLine);
        // Window k ends before the next onset, so below starts as a window that does not reach it.
        // With bar length 4, k = 0 and the next onset at 400, the probes 1, 2, 4 and on to 64 fail
        // and 128 succeeds.
        while (!reaches(above) && above < kLastBarLine) {
          below = above;
          step *= 2;
          above = std::min(k + step, kLastBarLine);
        }
        if (!reaches(above)) break;
        // Below never reaches the onset and above does. Between 64 and 128 this settles on 93,
        // whose window ends at 404, while that of 92 ends at 400 exactly.
        while (above - below > 1) {
          const double middle = below + std::floor((above - below) / 2);
          if (reaches(middle))
            above = middle;
          else
            below = middle;
        }
        k = above;
        continue;
      }
      // Windows with fewer than four onsets are too thin to be judged. Successive windows start
      // one bar apart, so a long still stretch can count several times.
      if (stop - first >= 4) {
        bool frozen = false;
        for (std::size_t p = 0; p < parts.size() && !frozen; ++p) {
          std::vector<double> heard;
          for (std::size_t i = first; i < stop; ++i) {
            const std::size_t t = by_start[i];
            if (grid[p][t] && std::find(heard.begin(), heard.end(), *grid[p][t]) == heard.end())
              heard.push_back(*grid[p][t]);
          }
          // A part silent through the window has heard nothing and is not frozen.
          frozen = heard.size() == 1 || heard.size() == 2;
        }
        if (frozen) ++m.frozenWindows;
      }
      if (k >= kLastBarLine) break;
      ++k;
    }
  }
  // Minority sides.
  for (std::size_t p = 0; p < parts.size(); ++p) {
    std::uint64_t above = 0;
    std::uint64_t total = 0;
    for (std::size_t t = 0; t < n; ++t) {
      // Onsets level with the tune belong to neither side.
      if (!grid[p][t] || *grid[p][t] == std::round(song.tune[t].pitch)) continue;
      ++total;
      if (*grid[p][t] > std::round(song.tune[t].pitch)) ++above;
    }
    // Seven onsets above the tune and three below add 3; a part that keeps to one side adds 0.
    m.minoritySides += std::min(above, total - above);
  }
  return m;
}

}  // namespace harmony_core::engine::voice_leading_stage::faults
