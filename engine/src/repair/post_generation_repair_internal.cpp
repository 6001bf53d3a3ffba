/*
 * Answers two kinds of question for the repairs: which note or chord applies at a given time, and
 * which pitch classes or octaves are available. Each time lookup comes as a plain scan and as a
 * class for repeated queries. NearNoteLookup and ChordLookup check the order of their input once,
 * on construction, then search by bisection or hand the query to the scan, so both routes give the
 * same result. The pointers returned refer to the caller's own notes or table.
 */
#include "repair/post_generation_repair_internal.hpp"

#include <algorithm>
#include <cmath>

#include "planning/chord_function_library.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::post_generation_repair::internal {

std::vector<double> octave_candidates(double pc, double lo, double hi) {
  std::vector<double> out;
  // Start at the octave just under lo (k >= 0); the walk then needs only a
  // step or two before the candidates begin.
  double k = std::floor((lo - pc) / 12.0);
  // A floor below zero would produce a candidate under pc itself. With pc 7 and lo 24 the floor is
  // 1, so 19 is tried and skipped and 31 is the first kept.
  if (!(k > 0)) k = 0;  // also for NaN
  for (int step = 0; step <= kOctaveStepLimit + 2; ++step, ++k) {
    const double c = pc + 12.0 * k;
    if (!(c <= hi)) break;  // also ends on NaN
    if (c >= lo) out.push_back(c);
  }
  return out;
}

// Overwriting the index lets the last note of a start win: starts 0, 4, 4 give entries (0, 0) and
// (4, 2).
OnsetTable last_note_onsets(std::span<const Note> notes) {
  return OnsetTable(
      notes, [&](std::size_t i) { return OnsetEntry{notes[i].start, i}; },
      [](OnsetEntry& e, std::size_t i) { e.index = i; });
}

const Note* sounding_note(std::span<const Note> melody, double t) {
  const std::optional<std::size_t> k = first_sounding::scan(melody, t);
  return k ? &melody[*k] : nullptr;
}

SoundingNoteLookup::SoundingNoteLookup(std::span<const Note> melody) : melody_(melody), first_(melody) {}

const Note* SoundingNoteLookup::at(double t) const {
  const std::optional<std::size_t> k = first_.at(t);
  return k ? &melody_[*k] : nullptr;
}

// First in list order, not the closest: with starts 1.0 and 1.008, t = 1.008 gives index 0.
std::optional<std::size_t> first_note_near(const RepairHarmonyVoice& v, double t) {
  for (std::size_t i = 0; i < v.notes.size(); ++i) {
    if (std::fabs(v.notes[i].start - t) <= 0.01) return i;
  }
  return std::nullopt;
}

NearNoteLookup::NearNoteLookup(const RepairHarmonyVoice& voice) : voice_(&voice) {
  const auto& notes = voice.notes;
  // Equal neighbouring starts still count as ordered; one falling or non-finite start sends every
  // later query to the scan.
  for (std::size_t i = 0; i < notes.size() && ordered_; ++i) {
    if (!std::isfinite(notes[i].start) || (i > 0 && notes[i].start < notes[i - 1].start)) ordered_ = false;
  }
}

std::optional<std::size_t> NearNoteLookup::at(double t) const {
  if (!ordered_ || !std::isfinite(t)) return first_note_near(*voice_, t);
  // With finite starts that do not fall, start - t does not fall along the
  // notes either: the first note not more than 0.01 before t is the answer
  // when it lies within 0.01 of t, and no later one can be.
  const auto& notes = voice_->notes;
  const auto it = std::partition_point(notes.begin(), notes.end(), [t](const Note& n) { return n.start - t < -0.01; });
  // The note found may lie far after t: starts 0 and 2 with t = 1 stop at 2, which this test
  // rejects.
  if (it == notes.end() || !(std::fabs(it->start - t) <= 0.01)) return std::nullopt;
  return static_cast<std::size_t>(it - notes.begin());
}

std::vector<double> sorted_distinct_starts(const Voices& voices) {
  std::vector<double> starts;
  ExactKeyIndex where;
  for (const RepairHarmonyVoice& v : voices) {
    for (const Note& n : v.notes) {
      // NaN is never found, so each NaN start is kept, repeats included.
      if (where.find(n.start)) continue;
      where.insert(n.start, starts.size());
      starts.push_back(n.start);
    }
  }
  tsr::stable_sort_by_key_nan_last(starts, [](double s) { return s; });
  return starts;
}

std::vector<double> chord_pitch_classes(std::string_view symbol, double tonic) {
  static constexpr double kMajorTriad[] = {0, 4, 7};
  const auto intervals = chord_function_library::chord_intervals_checked(symbol);
  const std::span<const double> iv = intervals ? *intervals : std::span<const double>(kMajorTriad);
  std::vector<double> out;
  out.reserve(iv.size());
  // Interval order is kept: the fallback triad on tonic 7 gives 7, 11, 2.
  for (double i : iv) out.push_back(pitch_class(i + tonic));
  return out;
}

std::vector<ChordEntry> build_chord_table(const std::vector<harmonic_skeleton::SkeletonChord>& skeleton, double tonic) {
  std::vector<ChordEntry> table;
  ExactKeyIndex where;
  for (const auto& chord : skeleton) {
    auto pcs = chord_pitch_classes(chord.chord, tonic);
    if (const auto k = where.find(chord.position)) {
      table[*k].pitch_classes = std::move(pcs);
    } else {
      where.insert(chord.position, table.size());
      table.push_back({chord.position, std::move(pcs)});
    }
  }
  return table;
}

const ChordEntry* chord_at(std::span<const ChordEntry> table, double t) {
  const ChordEntry* best = nullptr;
  for (const ChordEntry& e : table) {
    // The negated test also skips a NaN position. With chords at 0 and 4, t = 3.995 already gets
    // the chord at 4.
    if (!(e.position <= t + 0.01)) continue;
    if (best == nullptr || e.position > best->position) best = &e;
  }
  return best;
}

ChordLookup::ChordLookup(std::span<const ChordEntry> table) : table_(table) {
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    if (!(table[i].position < table[i + 1].position)) {
      ascending_ = false;
      break;
    }
  }
  // A table of one entry has no pair for the loop to compare, so its NaN is caught here.
  if (!table.empty() && std::isnan(table.front().position)) ascending_ = false;
}

const ChordEntry* ChordLookup::at(double t) const {
  if (!ascending_) return chord_at(table_, t);
  const double limit = t + 0.01;
  if (std::isnan(limit)) return nullptr;
  const auto it =
      std::partition_point(table_.begin(), table_.end(), [limit](const ChordEntry& e) { return e.position <= limit; });
  // The entry before the first one past the limit has the greatest position allowed; none exists
  // when t precedes the whole table.
  return it == table_.begin() ? nullptr : &*(it - 1);
}

std::size_t shortest_voice_length(const Voices& voices) {
  // front() needs at least one voice.
  if (voices.empty()) return 0;
  std::size_t n = voices.front().notes.size();
  for (const RepairHarmonyVoice& v : voices) n = std::min(n, v.notes.size());
  return n;
}

}  // namespace harmony_core::engine::post_generation_repair::internal
