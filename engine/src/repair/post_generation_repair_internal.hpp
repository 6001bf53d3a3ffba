#pragma once
// Small helpers shared by the repairs' source files: interval arithmetic,
// onset tables, note lookups and bounded octave walks.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "repair/post_generation_repair.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/first_sounding.hpp"

namespace harmony_core::engine::post_generation_repair::internal {

// Octave walks move a pitch by 12 at most this many times and octave
// enumerations list at most this many + 1 candidates, so that a huge or
// non-finite pitch (where adding 12 changes nothing) cannot keep a loop
// going. 20 octaves span more than any distance between MIDI pitches.
inline constexpr int kOctaveStepLimit = 20;

// The floating remainder of |a - b| divided by 12.
inline double interval_class(double a, double b) { return jsmath::js_rem12(std::fabs(a - b)); }
// The interval class folded onto 0..6.
inline double folded_class(double a, double b) {
  const double c = interval_class(a, b);
  return c <= 6 ? c : 12 - c;
}
inline bool is_semitone_clash(double a, double b) {
  const double c = interval_class(a, b);
  return c == 1 || c == 11;
}
inline bool in_range(double p, double max_pitch) { return p >= kMinPitch && p <= max_pitch; }

// Sign of a difference: -1, 0 or +1 (NaN gives 0).
inline int sign_of(double d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }

inline bool contains(std::span<const double> values, double v) {
  for (double x : values) {
    if (x == v) return true;
  }
  return false;
}

// ECMAScript Math.min / Math.max: NaN when either operand is NaN.
inline double js_min(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::nan("");
  return a < b ? a : b;
}
inline double js_max(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::nan("");
  return a > b ? a : b;
}

// The candidates pc + 12k (k = 0, 1, ...) that lie in [lo, hi], ascending;
// at most kOctaveStepLimit + 3 of them, from the lowest.
std::vector<double> octave_candidates(double pc, double lo, double hi);

// Where each distinct key of a table sits, for exact (==) lookups: NaN is
// never recorded and finds nothing, -0 and 0 are one key.
// An open-addressed table keyed by the key's bits (0 for -0), grown to stay
// at most half full.
class ExactKeyIndex {
 public:
  std::optional<std::size_t> find(double key) const {
    if (std::isnan(key) || slots_.empty()) return std::nullopt;
    const std::uint64_t bits = bits_of(key);
    for (std::size_t i = home(bits);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (!s.used) return std::nullopt;
      if (s.bits == bits) return s.position;
    }
  }
  // Makes room for `keys` keys at once, instead of growing step by step.
  void reserve(std::size_t keys) {
    if (keys == 0) return;
    std::size_t size = slots_.empty() ? 16 : slots_.size();
    while (size < 2 * keys) size *= 2;
    if (size > slots_.size()) grow_to(size);
  }
  // Records the key's position unless the key is NaN or already known.
  void insert(double key, std::size_t position) {
    if (std::isnan(key)) return;
    if (2 * (count_ + 1) > slots_.size()) grow();
    place(bits_of(key), position);
  }

 private:
  struct Slot {
    std::uint64_t bits = 0;
    std::size_t position = 0;
    bool used = false;
  };
  static std::uint64_t bits_of(double key) { return std::bit_cast<std::uint64_t>(key == 0 ? 0.0 : key); }
  std::size_t home(std::uint64_t bits) const {
    std::uint64_t h = bits;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h) & (slots_.size() - 1);
  }
  // Puts a key not yet known, or leaves a known one as it is.
  void place(std::uint64_t bits, std::size_t position) {
    for (std::size_t i = home(bits);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[i];
      if (s.used && s.bits == bits) return;
      if (!s.used) {
        s = {bits, position, true};
        ++count_;
        return;
      }
    }
  }
  void grow() { grow_to(slots_.empty() ? 16 : 2 * slots_.size()); }
  void grow_to(std::size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    count_ = 0;
    for (const Slot& s : old)
      if (s.used) place(s.bits, s.position);
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// One entry per distinct exact start of a note list, in order of first
// appearance (an entry type with a `start`), with an index of the starts, so
// that a lookup costs a logarithm of the list's length, not the length. When
// the starts rise (none NaN), the entries are in order and a binary search
// finds a start; otherwise a table of the starts does.
template <class Entry>
class StartTable {
 public:
  // `make(i)` gives the entry of note i when its start is met first,
  // `update(entry, i)` takes each later note i with that start.
  template <class Make, class Update>
  StartTable(std::span<const Note> notes, Make make, Update update) {
    entries_.reserve(notes.size());
    std::size_t i = 0;
    // While the starts rise, each note has a start of its own or the one
    // of the entry before it.
    for (; i < notes.size(); ++i) {
      const double s = notes[i].start;
      if (!entries_.empty() && entries_.back().start == s) {
        update(entries_.back(), i);
        continue;
      }
      if (std::isnan(s) || !(entries_.empty() || entries_.back().start < s)) break;
      entries_.push_back(make(i));
    }
    if (i == notes.size()) return;
    ascending_ = false;
    where_.reserve(notes.size());
    for (std::size_t k = 0; k < entries_.size(); ++k) where_.insert(entries_[k].start, k);
    for (; i < notes.size(); ++i) {
      if (const auto k = where_.find(notes[i].start)) {
        update(entries_[*k], i);
      } else {
        where_.insert(notes[i].start, entries_.size());
        entries_.push_back(make(i));
      }
    }
  }
  typename std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  typename std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  // The entry with exactly this start.
  const Entry* find(double start) const {
    const std::optional<std::size_t> k = index_of(start);
    return k ? &entries_[*k] : nullptr;
  }
  Entry* find(double start) {
    const std::optional<std::size_t> k = index_of(start);
    return k ? &entries_[*k] : nullptr;
  }

 private:
  std::optional<std::size_t> index_of(double start) const {
    if (!ascending_) return where_.find(start);
    // Lookups mostly walk the starts in order: the entry found last and the
    // one after it are tried first.
    if (last_ < entries_.size() && entries_[last_].start == start) return last_;
    if (last_ + 1 < entries_.size() && entries_[last_ + 1].start == start) return ++last_;
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), start,
                                     [](const Entry& e, double s) { return e.start < s; });
    if (at == entries_.end() || !(at->start == start)) return std::nullopt;
    last_ = static_cast<std::size_t>(at - entries_.begin());
    return last_;
  }

  std::vector<Entry> entries_;
  bool ascending_ = true;  // the entries' starts rise, none NaN; `where_` is then left empty
  mutable std::size_t last_ = 0;
  ExactKeyIndex where_;
};

// The index of the last note (in list order) that has each start.
struct OnsetEntry {
  double start = 0;
  std::size_t index = 0;
};
using OnsetTable = StartTable<OnsetEntry>;
OnsetTable last_note_onsets(std::span<const Note> notes);
// The entry with exactly this start.
inline const OnsetEntry* find_onset(const OnsetTable& table, double start) { return table.find(start); }

// The first melody note in list order with start <= t < start + duration.
const Note* sounding_note(std::span<const Note> melody, double t);

// sounding_note over a melody asked many times (first_sounding::FirstSounding).
class SoundingNoteLookup {
 public:
  explicit SoundingNoteLookup(std::span<const Note> melody);
  const Note* at(double t) const;

 private:
  std::span<const Note> melody_;
  first_sounding::FirstSounding first_;
};

// Index of the first note of the voice whose start lies within 0.01 of t.
std::optional<std::size_t> first_note_near(const RepairHarmonyVoice& v, double t);

// first_note_near over a voice asked many times: by binary search when the
// starts are finite and do not fall, otherwise by a scan. The voice must
// outlive it with its starts unchanged.
class NearNoteLookup {
 public:
  explicit NearNoteLookup(const RepairHarmonyVoice& voice);
  std::optional<std::size_t> at(double t) const;

 private:
  const RepairHarmonyVoice* voice_;
  bool ordered_ = true;
};

// Every distinct exact start of the voices' notes, ascending (NaN last).
std::vector<double> sorted_distinct_starts(const Voices& voices);

// Pitch classes of a skeleton chord: the vocabulary's intervals above the
// tonic (a major triad on the tonic for a symbol outside it), reduced to 0..11.
std::vector<double> chord_pitch_classes(std::string_view symbol, double tonic);

// A chord table keyed by exact chord position, in skeleton order; a later
// chord at an equal position replaces the earlier entry's pitch classes.
struct ChordEntry {
  double position = 0;
  std::vector<double> pitch_classes;
};
std::vector<ChordEntry> build_chord_table(const std::vector<harmonic_skeleton::SkeletonChord>& skeleton, double tonic);
// The entry with the greatest position at most t + 0.01.
const ChordEntry* chord_at(std::span<const ChordEntry> table, double t);

// chord_at over a table asked many times: by binary search when the positions
// rise strictly, otherwise by a scan. The table must outlive it unmoved.
class ChordLookup {
 public:
  explicit ChordLookup(std::span<const ChordEntry> table);
  const ChordEntry* at(double t) const;

 private:
  std::span<const ChordEntry> table_;
  bool ascending_ = true;
};

// The smallest note count over the voices (0 for no voices).
std::size_t shortest_voice_length(const Voices& voices);

}  // namespace harmony_core::engine::post_generation_repair::internal
