/*
 * Decides whether a set of note moves makes the parts worse, by counting the same things before
 * and after and comparing the counts. The fault and mark checks work on windows of tune onsets,
 * and those given moves first build the candidate with with_moves. The octave-leap checks read
 * only the moved notes and their neighbours; OctaveSteps answers the same question from flat
 * tables that count has to fill first. The last functions look back over the onsets for parts that
 * hold one pitch while the chords change.
 */
#include "stage/refusals.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "stage/census.hpp"
#include "stage/rules.hpp"
#include "stage/tune_detectors.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

// Pitches closer than this are taken as equal; raises_forbidden also uses it as a margin on times.
constexpr double kSame = 1e-9;

// Onsets whose start lies below `t`.
std::size_t onsets_below(const RunContext& run, double t) {
  // The binary search relies on the tune being sorted by start.
  const auto it = std::partition_point(run.tune.begin(), run.tune.end(),
                                       [t](const model::TuneNote& n) { return n.start < t; });
  return static_cast<std::size_t>(it - run.tune.begin());
}

int side_of(double pitch, double tune) {
  if (pitch > tune + kSame) return 1;
  if (pitch < tune - kSame) return -1;
  return 0;
}

std::optional<double> pitch_at(std::span<const Part> parts, std::size_t p, double t) {
  const auto k = sounding_within(parts[p], t, 1e-6);
  if (!k) return std::nullopt;
  return parts[p][*k].pitch;
}

// The interval's class, rounded half up; -1, no class and so no perfect
// interval, when the distance is NaN or beyond the integers.
std::int64_t perfect_class(double a, double b) {
  // The addend is the largest double below 0.5. Adding 0.5 itself would carry a distance just
  // under one half up to 1, while an exact half still rounds up with this one. A distance of 19
  // gives class 7 and one of 24 gives class 0.
  const double rounded = std::trunc(std::fabs(a - b) + 0.49999999999999994);
  // The negated test also holds for NaN, so neither NaN nor a value of 2^63 or more reaches the
  // cast, where the result would be undefined.
  if (!(rounded < 9223372036854775808.0)) return -1;
  return static_cast<std::int64_t>(rounded) % 12;
}

// Two onsets that both lie past the chord list count as the same chord; one inside and one past it
// count as different.
bool same_chord_at(std::span<const PlannedChord> chords, std::size_t a, std::size_t b) {
  const PlannedChord* x = a < chords.size() ? &chords[a] : nullptr;
  const PlannedChord* y = b < chords.size() ? &chords[b] : nullptr;
  if (x == nullptr || y == nullptr) return x == y;
  return x->pcs == y->pcs && x->root == y->root;
}

}  // namespace

// This has to be true before chooser_refuses_counted is called, since that function dereferences
// run.rules and its risers without a test.
bool chooser_watches(const RunContext& run, const Scope& scope) {
  return run.rules != nullptr && run.rules->risers && scope.risers == 1 && scope.full_lines;
}

// Only the candidate is counted here, over first..last; the counts for the unmoved parts come from
// the caller in current.
bool chooser_refuses(const RunContext& run, std::span<const Part> parts, const Scope& scope, std::size_t first,
                     std::size_t last, const faults::Faults& current, std::span<const NoteMove> moves) {
  if (!chooser_watches(run, scope)) return false;
  const std::vector<Part> candidate = with_moves(parts, moves);
  const faults::Faults census = faults::faults_lean(run, candidate, scope, first, last, false);
  return chooser_refuses_counted(run, parts, candidate, scope, current, census);
}

bool chooser_refuses_counted(const RunContext& run, std::span<const Part> parts, std::span<const Part> candidate,
                             const Scope& scope, const faults::Faults& current, const faults::Faults& census) {
  return risers::refuses(run.tune, *run.rules->risers, parts, candidate, scope, current, census);
}

// The window comes from the moves, not from the caller. It runs from the onset where the note
// before a moved one starts to the last onset before the note after it ends, so the steps into and
// out of the moved note are both covered.
bool raises_forbidden(const RunContext& run, std::span<const Part> parts, const Scope& scope,
                      std::span<const NoteMove> moves) {
  if (moves.empty() || run.tune.empty()) return false;
  const std::size_t last_onset = run.tune.size() - 1;
  std::size_t first = last_onset;
  std::size_t last = 0;
  for (const NoteMove& m : moves) {
    (void)moved_note(parts, m);
    const Part& part = parts[m.part];
    // The first or last note of a part stands in for its own missing neighbour.
    const model::StageNote& before = part[m.note == 0 ? 0 : m.note - 1];
    const model::StageNote& after = part[m.note + 1 < part.size() ? m.note + 1 : m.note];
    // The margin keeps an onset that falls exactly on the start and drops one that falls exactly
    // on the end. With onsets 0, 1, 2, 3, a previous note starting at 1 and a next note ending at
    // 3, the window is onsets 1 to 2.
    first = std::min(first, std::min(onsets_below(run, before.start - kSame), last_onset));
    const std::size_t below_end = onsets_below(run, after.start + after.duration - kSame);
    last = std::max(last, below_end == 0 ? 0 : below_end - 1);
  }
  if (first > last) return false;
  const std::vector<Part> candidate = with_moves(parts, moves);
  const faults::Faults now = faults::faults(run, parts, scope, first, last);
  const faults::Faults cand = faults::faults(run, candidate, scope, first, last);
  // A rise in one of these counts is enough, whatever the others gain. Parallels are tested last
  // because the scope can permit them.
  if (cand.leapsOverOctave > now.leapsOverOctave || cand.leadingToneDoubled > now.leadingToneDoubled ||
      cand.sixFours > now.sixFours || cand.unclassifiedSixFours > now.unclassifiedSixFours ||
      cand.firstOrLastSixFour > now.firstOrLastSixFour) {
    return true;
  }
  return !scope.parallel_allow && (cand.parallels > now.parallels || cand.parallelsByVoice > now.parallelsByVoice);
}

// Only a candidate that lowers the tune's cross relations in first..last is held to the forbidden
// faults; one that does not gets false here. The two tests use different windows, as
// raises_forbidden works out its own.
bool cross_relation_guard_refuses(const RunContext& run, std::span<const Part> parts, const Scope& scope,
                                  std::size_t first, std::size_t last, std::span<const NoteMove> moves) {
  const std::vector<Part> candidate = with_moves(parts, moves);
  if (faults::tune_cross_relations(run, candidate, first, last) >= faults::tune_cross_relations(run, parts, first, last)) {
    return false;
  }
  return raises_forbidden(run, parts, scope, moves);
}

// Counts by index: 0 a part on the wrong side of the tune, 1 two parts swapping order, 2 a part in
// unison with the tune, 3 a perfect interval reached in similar motion from another class, 4 an
// onset with a doubled pitch class, 5 a perfect interval repeated in similar motion, 6 a leap of
// eight semitones or more. Kinds 4, 5 and 6 stay at zero when their scope switch is off, so they
// cannot refuse a candidate.
Marks marks_of(std::span<const Part> parts, const RunContext& run, const Scope& scope, std::size_t first,
               std::size_t last, std::span<const std::int64_t> sides) {
  Marks marks{};
  if (run.tune.empty()) return marks;
  const std::size_t last_onset = run.tune.size() - 1;
  const bool mark_doublings = scope.still_leaps_no_collapse;
  const bool mark_parallels = scope.still_leaps_no_parallel;
  const bool mark_large_leaps = scope.four_part_still_no_leap;
  std::vector<std::optional<double>> now(parts.size());
  std::vector<std::optional<double>> before(parts.size());
  const auto fill = [&](std::vector<std::optional<double>>& out, std::size_t o) {
    for (std::size_t p = 0; p < parts.size(); ++p) out[p] = pitch_at(parts, p, run.tune[o].start);
  };
  for (std::size_t o = first; o <= std::min(last, last_onset); ++o) {
    fill(now, o);
    const double tune = run.tune[o].pitch;
    std::vector<model::PitchClass> classes;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (!now[p]) continue;
      classes.push_back(model::pc(*now[p]));
      const std::int64_t side = p < sides.size() ? sides[p] : 0;
      const int here = side_of(*now[p], tune);
      // A part with a positive side is marked when it sounds below the tune, and one with a
      // negative side when it sounds above. Unison with the tune is on neither side, and a side of
      // zero marks nothing.
      if (side != 0 && here == (side > 0 ? -1 : 1)) ++marks[0];
    }
    if (mark_doublings && classes.size() >= 2) {
      const std::size_t sounding = classes.size();
      std::sort(classes.begin(), classes.end());
      classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
      // An onset gets at most one mark here: classes 0, 4, 0 shrink from three to two and add one,
      // and a second doubling would add no more.
      if (classes.size() < sounding) ++marks[4];
    }
  }
  // Each w stands for the step from onset w - 1 to w. The loop goes one past last because a change
  // at last also alters the step that leaves it.
  for (std::size_t w = std::max<std::size_t>(first, 1); w <= std::min(last + 1, last_onset); ++w) {
    fill(before, w - 1);
    fill(now, w);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        // The product is negative only when the order strictly flips: 60 under 64 moving to 65
        // over 62 gives -4 * 3. Meeting in unison gives zero and is not counted.
        if (before[i] && before[j] && now[i] && now[j] && (*before[i] - *before[j]) * (*now[i] - *now[j]) < 0) {
          ++marks[1];
        }
      }
      if (now[i] && std::fabs(*now[i] - run.tune[w].pitch) < kSame) ++marks[2];
      if (mark_large_leaps && before[i] && now[i] && std::fabs(*now[i] - *before[i]) >= 7.999999999) ++marks[6];
    }
    // Voices: the tune, then the parts.
    const auto voice = [&](std::vector<std::optional<double>>& v, std::size_t k, std::size_t o) {
      return k == 0 ? std::optional<double>(run.tune[o].pitch) : v[k - 1];
    };
    for (std::size_t a = 0; a <= parts.size(); ++a) {
      for (std::size_t b = a + 1; b <= parts.size(); ++b) {
        const auto pa = voice(before, a, w - 1);
        const auto ca = voice(now, a, w);
        const auto pb = voice(before, b, w - 1);
        const auto cb = voice(now, b, w);
        if (!pa || !ca || !pb || !cb) continue;
        // Both voices have to move, and in the same direction, for a perfect interval to be
        // marked; oblique and contrary motion drop out here.
        if (std::fabs(*ca - *pa) <= kSame || std::fabs(*cb - *pb) <= kSame) continue;
        if ((*ca > *pa) != (*cb > *pb)) continue;
        const std::int64_t c = perfect_class(*ca, *cb);
        if (c != 0 && c != 7) continue;
        const std::int64_t p = perfect_class(*pa, *pb);
        // 60 and 64 moving to 62 and 69 arrive on class 7 from class 4 and add to mark 3. 60 and
        // 67 moving to 62 and 69 keep class 7 and add to mark 5 if that is switched on.
        if (p != c) ++marks[3];
        else if (mark_parallels) ++marks[5];
      }
    }
  }
  return marks;
}

// A rise in one kind of mark is enough, even if other kinds fall.
bool adds_mark(std::span<const Part> current, std::span<const Part> candidate, const RunContext& run,
               const Scope& scope, std::size_t first, std::size_t last) {
  // A part's side is its onsets above the tune less those below, over the whole tune: five above
  // and two below give 3. It is taken from the current parts and used for both counts, so a
  // candidate cannot shift the measure it is judged by.
  std::vector<std::int64_t> sides(current.size(), 0);
  for (std::size_t i = 0; i < run.tune.size(); ++i) {
    for (std::size_t p = 0; p < current.size(); ++p) {
      if (const auto x = pitch_at(current, p, run.tune[i].start)) sides[p] += side_of(*x, run.tune[i].pitch);
    }
  }
  const Marks now = marks_of(current, run, scope, first, last, sides);
  const Marks cand = marks_of(candidate, run, scope, first, last, sides);
  for (std::size_t k = 0; k < now.size(); ++k) {
    if (cand[k] > now[k]) return true;
  }
  return false;
}

namespace {

// The part a move names; a move outside the parts stops the run before any
// answer.
std::size_t moved_part(std::span<const Part> parts, const NoteMove& m) {
  if (m.part >= parts.size() || m.note >= parts[m.part].size()) (void)moved_note(parts, m);
  return m.part;
}

// The steps over an octave into note k of the part and out of it.
std::uint8_t octave_steps_at(const Part& part, std::size_t k) {
  // The result is 0, 1 or 2. A step of exactly twelve semitones is not over an octave.
  std::uint8_t n = 0;
  if (k > 0 && std::fabs(part[k].pitch - part[k - 1].pitch) > 12) ++n;
  if (k + 1 < part.size() && std::fabs(part[k + 1].pitch - part[k].pitch) > 12) ++n;
  return n;
}

// The parts moved more than once, by bit; every bit when a part lies past
// the bits.
std::uint64_t shared_parts(std::span<const NoteMove> moves) {
  // Moves in parts 1, 3, 1 set bits 1 and 3 in seen, and the third move then finds bit 1 set and
  // copies it to shared. A zero result lets the callers take their shorter path.
  std::uint64_t seen = 0;
  std::uint64_t shared = 0;
  for (const NoteMove& m : moves) {
    const std::uint64_t bit = m.part < 64 ? std::uint64_t{1} << m.part : 0;
    if (bit == 0 || (seen & bit) != 0) shared |= bit == 0 ? ~std::uint64_t{0} : bit;
    seen |= bit;
  }
  return shared;
}

// The scan for moves that share a part: the distinct steps into each moved
// note and out of it, each counted once, at the first move next to it. A
// later move of a note wins; a candidate moves a few notes, so scans find
// them. A move alone in its part (parts past the bits of `shared` are taken
// as shared) has its neighbours as they are.
bool scan_adds_leap(std::span<const Part> parts, std::span<const NoteMove> moves, std::uint64_t shared) {
  std::size_t now = 0;
  std::size_t cand = 0;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const std::size_t p = moves[i].part;
    const std::size_t k = moves[i].note;
    const Part& part = parts[moved_part(parts, moves[i])];
    const bool into = k > 0;
    const bool out = k + 1 < part.size();
    double before = into ? part[k - 1].pitch : 0;
    double here = part[k].pitch;
    double after = out ? part[k + 1].pitch : 0;
    bool counted_into = false;  // step k - 1 to k, by an earlier move of note k - 1 or k
    bool counted_out = false;   // step k to k + 1, by an earlier move of note k or k + 1
    // The test for p < 64 comes first because shifting a 64-bit value by 64 or more is undefined.
    const bool alone = p < 64 && (shared >> p & 1u) == 0;
    if (alone) here = moves[i].pitch;
    for (std::size_t j = 0; !alone && j < moves.size(); ++j) {
      const NoteMove& m = moves[j];
      if (m.part != p) continue;
      if (into && m.note == k - 1) before = m.pitch;
      if (m.note == k) here = m.pitch;
      if (out && m.note == k + 1) after = m.pitch;
      // Pitches are taken from all the moves, but a step is marked as counted only by earlier
      // ones. If notes 4 and 5 are moved in that order, the first move counts steps 3-4 and 4-5
      // and the second counts only 5-6.
      if (j < i) {
        counted_into = counted_into || m.note == k || (into && m.note == k - 1);
        counted_out = counted_out || m.note == k || m.note == k + 1;
      }
    }
    if (into && !counted_into) {
      if (std::fabs(part[k].pitch - part[k - 1].pitch) > 12) ++now;
      if (std::fabs(here - before) > 12) ++cand;
    }
    if (out && !counted_out) {
      if (std::fabs(part[k + 1].pitch - part[k].pitch) > 12) ++now;
      if (std::fabs(after - here) > 12) ++cand;
    }
  }
  return cand > now;
}

}  // namespace

// The totals are compared, not the single steps, so a candidate that removes one leap and makes
// another passes. Moving the middle of 60, 67, 65 to 73 makes a step of 13 where there was none,
// and the answer is true.
bool adds_leap_over_octave(std::span<const Part> parts, std::span<const NoteMove> moves) {
  const std::uint64_t shared = shared_parts(moves);
  if (shared != 0) return scan_adds_leap(parts, moves, shared);
  // Every move alone in its part (the usual candidate): each has its
  // neighbours as they are and counts both its steps, so it needs no scan.
  std::size_t now = 0;
  std::size_t cand = 0;
  for (const NoteMove& m : moves) {
    const Part& part = parts[moved_part(parts, m)];
    const std::size_t k = m.note;
    now += octave_steps_at(part, k);
    if (k > 0 && std::fabs(m.pitch - part[k - 1].pitch) > 12) ++cand;
    if (k + 1 < part.size() && std::fabs(part[k + 1].pitch - m.pitch) > 12) ++cand;
  }
  return cand > now;
}

// Lays the parts end to end with a NaN before, between and after them. Parts of two and three
// notes take slots 1-2 and 4-6, with NaN in 0, 3 and 7, and first_ becomes 1, 4, 8. A comparison
// with NaN is false, so a step across a part's edge never counts and needs no bounds test. The
// tables are copies: after a change to the parts, count has to run again.
void OctaveSteps::count(std::span<const Part> parts) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  first_.clear();
  near_.assign(1, 0);
  pitch_.assign(1, kNone);
  for (const Part& part : parts) {
    first_.push_back(pitch_.size());
    for (std::size_t k = 0; k < part.size(); ++k) {
      near_.push_back(octave_steps_at(part, k));
      pitch_.push_back(part[k].pitch);
    }
    near_.push_back(0);
    pitch_.push_back(kNone);
  }
  first_.push_back(pitch_.size());
  // moved_ equal to pitch_ and counted_ all zero is the resting state that adds_shared expects and
  // restores.
  moved_ = pitch_;
  counted_.assign(pitch_.size(), 0);
}

// The answer rests on the pitches stored by count; the parts argument is read only when a move
// falls outside them.
bool OctaveSteps::adds(std::span<const Part> parts, std::span<const NoteMove> moves) const {
  // A move past the notes counted is left to the plain count, which stops
  // the run for a move outside the parts.
  for (const NoteMove& m : moves) {
    if (!counted_note(m)) return adds_leap_over_octave(parts, moves);
  }
  if (shared_parts(moves) != 0) return adds_shared(moves);
  // Every move alone in its part: its neighbours as they are.
  std::size_t now = 0;
  std::size_t cand = 0;
  for (const NoteMove& m : moves) {
    const std::size_t at = first_[m.part] + m.note;
    now += near_[at];
    if (std::fabs(m.pitch - pitch_[at - 1]) > 12) ++cand;
    if (std::fabs(pitch_[at + 1] - m.pitch) > 12) ++cand;
  }
  return cand > now;
}

// Although const, this writes to the object's scratch tables, so calls on one object must not
// overlap between threads.
bool OctaveSteps::adds_shared(std::span<const NoteMove> moves) const {
  // Plain pointers: the marks' stores would otherwise reload the vectors.
  const std::size_t* first = first_.data();
  const double* pitch = pitch_.data();
  double* moved = moved_.data();
  unsigned char* counted = counted_.data();
  // The candidate's pitches, the later move of a note last; a step is named
  // by its later note and counted once.
  for (const NoteMove& m : moves) moved[first[m.part] + m.note] = m.pitch;
  std::size_t now = 0;
  std::size_t cand = 0;
  const auto step = [&](std::size_t s) {
    if (counted[s] != 0) return;
    counted[s] = 1;
    if (std::fabs(pitch[s] - pitch[s - 1]) > 12) ++now;
    if (std::fabs(moved[s] - moved[s - 1]) > 12) ++cand;
  };
  for (const NoteMove& m : moves) {
    const std::size_t at = first[m.part] + m.note;
    // For a part's last note, at + 1 is the NaN slot that follows it, which is a valid index and
    // counts no leap.
    step(at);
    step(at + 1);
  }
  // Only the entries touched above are put back, so the cost follows the number of moves and not
  // the number of notes. If one stayed changed, the next call would start from wrong pitches or
  // skip a step.
  for (const NoteMove& m : moves) {
    const std::size_t at = first[m.part] + m.note;
    moved[at] = pitch[at];
    counted[at] = 0;
    counted[at + 1] = 0;
  }
  return cand > now;
}

bool window_frozen(std::size_t first, std::size_t last, std::size_t part_count, const PitchLookup& lookup) {
  return window_frozen_by(first, last, part_count, lookup);
}

// Counts the parts that sound at onset t and have held that pitch through at least min_changes
// chord changes. With chords C, C, F, G, t = 3 and min_changes = 2, a part on one pitch from onset
// 1 passes F-G and C-F and is counted. A min_changes of zero counts each part that sounds at t.
std::uint64_t frozen_at(std::size_t t, std::size_t part_count, std::span<const PlannedChord> chords,
                        const PitchLookup& lookup, std::uint64_t min_changes) {
  if (part_count == 0) return 0;
  std::uint64_t count = 0;
  for (std::size_t p = 0; p < part_count; ++p) {
    const auto x = lookup(p, t);
    if (!x) continue;
    std::uint64_t changes = 0;
    for (std::size_t c = t; c > 0 && changes < min_changes; --c) {
      const auto y = lookup(p, c - 1);
      // Earlier pitches are compared with the one at t, not with their neighbour, so small drifts
      // cannot add up. A silence ends the hold as well.
      if (!y || std::fabs(*y - *x) >= kSame) break;
      if (!same_chord_at(chords, c - 1, c)) ++changes;
    }
    if (changes >= min_changes) ++count;
  }
  return count;
}

}  // namespace harmony_core::engine::voice_leading_stage::search
