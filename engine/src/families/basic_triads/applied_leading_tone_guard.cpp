/*
 * Re-pitches harmony notes around applied triads in two sweeps over the melody. Chord classes,
 * given per melody note or derived from a plan, are first matched against a small table of triads
 * to collect the onsets concerned. The first sweep searches combinations of chord tones at each
 * onset, and the second looks at the melody positions on either side of it. Both sweeps write
 * pitches straight into the caller's voices, so later steps see what earlier ones changed. The
 * second sweep must follow the first, because it asks which voices ended up on the leading tone.
 */
#include "families/basic_triads/applied_leading_tone_guard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "planning/chord_function_library.hpp"
#include "request/defaults.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::applied_leading_tone_guard {

using output_adapter_types::OutputHarmonyVoice;
using types::Note;

namespace {

// One tolerance serves both times and pitches: two pitches within it count as the same pitch, two
// times within it as the same moment.
constexpr double kTol = 1e-6;
// How far an attacked voice may move at an applied onset, and a voice on the
// unraised leading tone next to it.
constexpr int kOnsetReach = 7;
// The false-relation repair looks at most this many semitones away, nearest first.
constexpr int kFalseRelationReach = 5;
// Lies outside 0 to 11, so a pitch that is not finite can never match a real class.
constexpr std::int64_t kNoClass = -1;

// The remainder keeps the sign of n in C++, hence the second step: -1 gives -1, then 11, while 14
// gives 2, then 14, then 2.
std::int64_t reduce(std::int64_t n) { return ((n % 12) + 12) % 12; }

// The whole pitch class of a pitch rounded half away from zero; none (-1)
// for a pitch that is not finite.
std::int64_t pc_of(double pitch) {
  if (!std::isfinite(pitch)) return kNoClass;
  // A pitch of 60.5 rounds to 61 and gives class 1. The cast saturates because converting a double
  // outside the integer range directly is undefined.
  return reduce(tsr::saturating_cast<std::int64_t>(std::round(pitch)));
}

// Tonic-relative classes (root, third, fifth) of the applied triads.
struct TriadShape {
  // The order carries the roles, so it must not be sorted in place: in {2, 6, 9} the 6 is the
  // leading tone, a semitone below class 7.
  std::array<std::int64_t, 3> rtf;
};
// Every shape is a major triad, and the candidate search counts on its gaps of 4, 3 and 5
// semitones.
constexpr TriadShape kMajorApplied[] = {{{9, 1, 4}}, {{2, 6, 9}}, {{4, 8, 11}}};  // V/ii, V/V, V/vi
constexpr TriadShape kMinorApplied[] = {{{0, 4, 7}}};                             // V/iv

// One voice's note sounding at a time.
struct Entry {
  // Indices into the voices and their notes. Silent voices get no entry, so an entry's place in
  // its list is not its voice number.
  std::size_t voice = 0;
  std::size_t note = 0;
  bool attacked = false;
};

// For each voice, the last note with start <= t + 1e-6 < start + duration.
std::vector<Entry> sounding_entries(const std::vector<OutputHarmonyVoice>& voices, double t) {
  std::vector<Entry> out;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    std::optional<Entry> last;
    const std::vector<Note>& notes = voices[v].notes;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const Note& n = notes[i];
      // A note ending exactly at t no longer sounds and one starting at t does: at t = 2, a note
      // from 1 to 2 fails the second test, while one from 2 to 3 passes and counts as attacked.
      if (n.start <= t + kTol && t + kTol < n.start + n.duration) last = Entry{v, i, std::abs(n.start - t) < kTol};
    }
    if (last) out.push_back(*last);
  }
  return out;
}

bool overlaps(const Note& harmony, const Note& melody) {
  // Notes that merely touch do not overlap: harmony from 0 to 1 and melody from 1 to 2 fail the
  // second comparison.
  return harmony.start < melody.start + melody.duration - kTol &&
         melody.start < harmony.start + harmony.duration - kTol;
}

// Some melody note overlapping the harmony note has the class.
bool melody_has_class_over(const std::vector<Note>& melody, const Note& harmony, std::int64_t pc) {
  return std::any_of(melody.begin(), melody.end(),
                     [&](const Note& m) { return overlaps(harmony, m) && pc_of(m.pitch) == pc; });
}

// Borrows the voices and the melody for one run and gathers the counts. Only pitches are written,
// so note indices and pointers taken during a step stay valid.
struct Guard {
  std::vector<OutputHarmonyVoice>& voices;
  const std::vector<Note>& melody;
  AppliedLeadingToneGuardReport report;

  Note& note_of(const Entry& e) { return voices[e.voice].notes[e.note]; }

  void revoice_onset(std::size_t i, const AppliedTriad& triad);
  void repair_false_relations(std::size_t i, const AppliedTriad& triad,
                              const std::vector<std::vector<double>>& chord_classes, std::int64_t tonic_pc,
                              bool is_minor);
};

// Leaves the onset alone if it already meets the rules, otherwise tries every combination of
// nearby chord tones and writes the cheapest. With classes 2, 6, 9, melody 74 and voices at 66 and
// 54, the leading tone sounds twice; moving 66 to 69 or 54 to 57 costs 3 either way, and the first
// one tried, 69 over 54, stands.
void Guard::revoice_onset(std::size_t i, const AppliedTriad& triad) {
  const double t = melody[i].start;
  const double m = melody[i].pitch;
  const std::int64_t lt = triad.leading_tone;
  const std::vector<Entry> entries = sounding_entries(voices, t);
  // Held notes may not move, so without an attack there is nothing to choose. This also covers an
  // onset with no sounding voice, which the combination loop below could not handle.
  if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.attacked; })) return;

  std::vector<double> current;
  std::vector<const Note*> notes;
  for (const Entry& e : entries) {
    current.push_back(note_of(e).pitch);
    notes.push_back(&note_of(e));
  }
  bool melody_has_lt = pc_of(m) == lt;
  // The melody counts as having the leading tone if it sounds it at any time during a sounding
  // harmony note, not just at the onset.
  for (const Note* n : notes) melody_has_lt = melody_has_lt || melody_has_class_over(melody, *n, lt);
  const bool voice_had_lt = std::any_of(current.begin(), current.end(), [&](double p) { return pc_of(p) == lt; });

  // The rules for a set of pitches, in entry order: none equals the melody or another voice, and
  // the leading tone occurs at most once, with no melody note doubling it while that harmony note
  // lasts. It may be absent unless a voice had it before and the melody does not supply it. The
  // negated comparisons also reject NaN.
  const auto acceptable = [&](const std::vector<double>& pitches) {
    for (std::size_t a = 0; a < pitches.size(); ++a) {
      if (!(std::abs(pitches[a] - m) > kTol)) return false;
      for (std::size_t b = a + 1; b < pitches.size(); ++b) {
        if (!(std::abs(pitches[a] - pitches[b]) > kTol)) return false;
      }
    }
    std::size_t lt_count = 0;
    std::size_t lt_entry = 0;
    for (std::size_t k = 0; k < pitches.size(); ++k) {
      if (pc_of(pitches[k]) == lt) {
        ++lt_count;
        lt_entry = k;
      }
    }
    if (lt_count > 1) return false;
    if (lt_count == 1) return !melody_has_class_over(melody, *notes[lt_entry], lt);
    return !(voice_had_lt && !melody_has_lt);
  };
  if (acceptable(current)) return;

  // Candidates: chord tones within a fifth on the same side of the melody,
  // nearest first, the lower one first on a tie; a held note stays.
  std::vector<std::vector<double>> candidates(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const double p = current[k];
    if (!entries[k].attacked) {
      candidates[k].push_back(p);
      continue;
    }
    const auto consider = [&](double c) {
      const std::int64_t pc = pc_of(c);
      // The present pitch passes through the same test, so an attacked note that is not a chord
      // tone has to move.
      if ((pc == triad.root || pc == lt || pc == triad.fifth) && (m < c) == (m < p)) candidates[k].push_back(c);
    };
    consider(p);
    for (int d = 1; d <= kOnsetReach; ++d) {
      consider(p - d);
      consider(p + d);
    }
    // For an ordinary finite pitch the steps leading away from the melody meet a chord tone within
    // five semitones, so an empty list points to a pitch that is not finite. Nothing has been
    // written yet, so the onset stays whole.
    if (candidates[k].empty()) {
      ++report.onsets_unresolved;
      return;
    }
  }

  // The voices keep their order: by current pitch, high to low.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  tsr::stable_sort_by_key_nan_last(
      order, [&](std::size_t k) { return current[k]; }, true);

  std::vector<std::size_t> choice(entries.size(), 0);
  std::vector<double> pitches(entries.size());
  std::optional<std::vector<double>> best;
  double best_cost = 0;
  std::size_t best_moved = 0;
  // Exhaustive, but small: five neighbouring tones of a major triad span at least 15 semitones and
  // the window spans 14, so a voice has at most four candidates and three voices at most 64
  // combinations.
  while (true) {
    for (std::size_t k = 0; k < entries.size(); ++k) pitches[k] = candidates[k][choice[k]];
    bool in_order = true;
    // Each voice must stay strictly above the next one in the original order, which rules out
    // crossings and unisons.
    for (std::size_t k = 0; k + 1 < order.size() && in_order; ++k)
      in_order = pitches[order[k]] > pitches[order[k + 1]] + kTol;
    if (in_order && acceptable(pitches)) {
      double cost = 0;
      std::size_t moved = 0;
      for (std::size_t k = 0; k < entries.size(); ++k) {
        const double d = std::abs(pitches[k] - current[k]);
        cost += d;
        if (d > kTol) ++moved;
      }
      // Least total motion wins, then fewer moved notes: one voice moving 2 beats two voices
      // moving 1 each. On a full tie the earlier combination stays.
      if (!best || cost < best_cost - kTol || (std::abs(cost - best_cost) <= kTol && moved < best_moved)) {
        best = pitches;
        best_cost = cost;
        best_moved = moved;
      }
    }
    // Next combination, the first entry's choice fastest.
    std::size_t k = 0;
    while (k < choice.size() && ++choice[k] == candidates[k].size()) choice[k++] = 0;
    // Each index that reaches the end of its list wraps to 0 and carries into the next; when the
    // last one wraps, all combinations have been seen.
    if (k == choice.size()) break;
  }
  if (!best) {
    ++report.onsets_unresolved;
    return;
  }
  std::size_t changed = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // Held notes never get here, since their sole candidate is their present pitch.
    if (std::abs((*best)[k] - current[k]) > kTol) {
      note_of(entries[k]).pitch = (*best)[k];
      ++changed;
    }
  }
  if (changed > 0) {
    ++report.onsets_revoiced;
    report.notes_changed += changed;
  }
}

// Looks at the melody positions just before and after the onset and moves a newly attacked note
// off the class a semitone below the leading tone. For leading tone 6 next to a chord of classes
// 5, 9 and 0, a note at 65 goes up 4 to 69 if there is room, otherwise down 5 to 60.
void Guard::repair_false_relations(std::size_t i, const AppliedTriad& triad,
                                   const std::vector<std::vector<double>>& chord_classes, std::int64_t tonic_pc,
                                   bool is_minor) {
  const std::int64_t lt = triad.leading_tone;
  // The voices that sound the leading tone at the onset, as phase 1 left it.
  std::vector<std::size_t> lt_voices;
  for (const Entry& e : sounding_entries(voices, melody[i].start)) {
    if (pc_of(note_of(e).pitch) == lt) lt_voices.push_back(e.voice);
  }
  const auto voice_sounds_lt = [&](std::size_t voice) {
    return std::find(lt_voices.begin(), lt_voices.end(), voice) != lt_voices.end();
  };
  // With the leading tone in neither the harmony nor the melody at the onset, there is nothing for
  // the neighbours to clash with.
  if (lt_voices.empty() && pc_of(melody[i].pitch) != lt) return;
  const std::int64_t unraised = reduce(lt - 1);

  for (const std::size_t j : {i - 1, i + 1}) {
    if (j >= melody.size()) continue;  // also i - 1 below 0
    const bool has_classes = j < chord_classes.size();
    // A neighbour that is itself an applied triad is not altered on behalf of this onset.
    if (has_classes && applied_triad(chord_classes[j], tonic_pc, is_minor)) continue;
    const double t = melody[j].start;
    const double m = melody[j].pitch;
    for (const Entry& e : sounding_entries(voices, t)) {
      const double p = note_of(e).pitch;
      // A voice that itself sounds the leading tone at the onset is exempt, since its unraised
      // tone then moves by semitone within the same voice.
      if (!e.attacked || pc_of(p) != unraised || voice_sounds_lt(e.voice) || !has_classes) continue;
      std::vector<std::int64_t> allowed;
      for (const double c : chord_classes[j]) {
        const std::int64_t pc = pc_of(c);
        if (pc != unraised && pc != kNoClass) allowed.push_back(pc);
      }
      // The nearest other voices on each side fence the move in, so the note can neither cross nor
      // meet them.
      double upper = std::numeric_limits<double>::infinity();
      double lower = -std::numeric_limits<double>::infinity();
      for (const Entry& o : sounding_entries(voices, t)) {
        if (o.voice == e.voice) continue;
        const double q = note_of(o).pitch;
        if (q > p) upper = std::min(upper, q);
        if (q < p) lower = std::max(lower, q);
      }
      std::optional<double> found;
      for (int d = 1; d <= kFalseRelationReach && !found; ++d) {
        // The downward step is tried first, so it wins when both directions are equally near.
        for (const int step : {-d, d}) {
          const double c = p + step;
          if (std::find(allowed.begin(), allowed.end(), pc_of(c)) == allowed.end()) continue;
          if (!(c > lower + kTol && c < upper - kTol)) continue;
          // The new pitch must stay on the note's own side of the melody and may not land on it.
          if ((c > m) != (m < p) || !(std::abs(c - m) > kTol)) continue;
          found = c;
          break;
        }
      }
      if (found) {
        note_of(e).pitch = *found;
        ++report.false_relations_repaired;
      } else {
        ++report.false_relations_left;
      }
    }
  }
}

}  // namespace

bool applied_lt_guard_disabled() { return defaults::switches::no_applied_lt_guard(); }

// Compares classes as a set relative to the tonic, then returns them as absolute classes with
// their roles. With tonic 7, the classes 9, 1, 4 become 2, 6, 9 and match the second major shape,
// giving root 9, leading tone 1 and fifth 4.
std::optional<AppliedTriad> applied_triad(const std::vector<double>& classes, std::int64_t tonic_pc, bool is_minor) {
  std::vector<std::int64_t> relative;
  for (const double c : classes) {
    const std::int64_t pc = pc_of(c);
    if (pc == kNoClass) return std::nullopt;
    relative.push_back(reduce(pc - tonic_pc));
  }
  std::sort(relative.begin(), relative.end());
  relative.erase(std::unique(relative.begin(), relative.end()), relative.end());
  // Exactly three distinct classes are required, so a seventh chord does not match; the equality
  // test below also relies on there being three to read.
  if (relative.size() != 3) return std::nullopt;
  const std::span<const TriadShape> shapes =
      is_minor ? std::span<const TriadShape>(kMinorApplied) : std::span<const TriadShape>(kMajorApplied);
  for (const TriadShape& shape : shapes) {
    // Sorts a copy for the comparison, as the root, third and fifth are still read from the shape
    // afterwards.
    std::array<std::int64_t, 3> sorted = shape.rtf;
    std::sort(sorted.begin(), sorted.end());
    if (std::equal(sorted.begin(), sorted.end(), relative.begin()))
      return AppliedTriad{reduce(tonic_pc + shape.rtf[0]), reduce(tonic_pc + shape.rtf[1]),
                          reduce(tonic_pc + shape.rtf[2])};
  }
  return std::nullopt;
}

AppliedLeadingToneGuardReport run_applied_leading_tone_guard(
    std::vector<OutputHarmonyVoice>& voices, const std::vector<Note>& melody,
    const std::vector<std::vector<double>>& chord_classes_by_position, double tonic, bool is_minor) {
  if (applied_lt_guard_disabled()) return {};
  // A tonic that is not finite yields -1 and is treated as class 0.
  const std::int64_t tonic_pc = std::max(pc_of(tonic), std::int64_t{0});

  std::vector<std::pair<std::size_t, AppliedTriad>> onsets;
  for (std::size_t i = 0; i < melody.size() && i < chord_classes_by_position.size(); ++i) {
    // In minor the shape {0, 4, 7} is also a major chord on the tonic, so the last melody note is
    // skipped and a closing major tonic stays as it is.
    if (is_minor && i + 1 == melody.size()) continue;
    if (const auto triad = applied_triad(chord_classes_by_position[i], tonic_pc, is_minor))
      onsets.emplace_back(i, *triad);
  }

  // All onsets are revoiced before any repair, so the repairs see the final place of each leading
  // tone.
  Guard guard{voices, melody, {}};
  for (const auto& [i, triad] : onsets) guard.revoice_onset(i, triad);
  for (const auto& [i, triad] : onsets)
    guard.repair_false_relations(i, triad, chord_classes_by_position, tonic_pc, is_minor);
  return guard.report;
}

std::vector<std::vector<double>> chord_classes_from_plan(const harmonic_skeleton::AppliedPlan& plan,
                                                         const std::vector<Note>& melody, double tonic) {
  static constexpr double kTonicTriad[] = {0, 4, 7};
  std::vector<std::vector<double>> out;
  if (plan.empty()) return out;
  out.reserve(melody.size());
  for (const Note& n : melody) {
    const harmonic_skeleton::AppliedPlanEntry* entry = &plan.front();
    for (const harmonic_skeleton::AppliedPlanEntry& e : plan) {
      // Scans the entire plan instead of stopping early, so the last qualifying entry in list
      // order wins even if the positions are not sorted.
      if (e.position <= n.start + kTol) entry = &e;
    }
    const auto checked = chord_function_library::chord_intervals_checked(entry->chord);
    const std::span<const double> intervals = checked ? *checked : std::span<const double>(kTonicTriad);
    std::vector<double> classes;
    classes.reserve(intervals.size());
    for (const double interval : intervals)
      classes.push_back(static_cast<double>(pc_of(jsmath::js_rem12(interval + tonic))));
    out.push_back(std::move(classes));
  }
  return out;
}

AppliedLeadingToneGuardReport run_applied_leading_tone_guard_with_plan(
    std::vector<OutputHarmonyVoice>& voices, const std::vector<Note>& melody,
    const std::vector<std::vector<double>>& chord_classes_by_position, double tonic,
    const std::optional<harmonic_skeleton::AppliedPlan>& applied_plan, bool is_minor) {
  if (applied_plan && !applied_plan->empty())
    return run_applied_leading_tone_guard(voices, melody, chord_classes_from_plan(*applied_plan, melody, tonic), tonic,
                                          is_minor);
  return run_applied_leading_tone_guard(voices, melody, chord_classes_by_position, tonic, is_minor);
}

}  // namespace harmony_core::engine::applied_leading_tone_guard
