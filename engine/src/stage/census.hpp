#pragma once
// The fault census: the named voice-leading faults of the harmony parts over
// a range of tune onsets, counted into one `Faults` record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <span>
#include <vector>

#include "stage/faults.hpp"
#include "song/onsets.hpp"

namespace harmony_core::engine::voice_leading_stage::faults {

// The census of onsets first..last (inclusive). The lean census leaves out
// the counters that the lean line set does not judge. Per-onset work uses
// this thread's scratch lists; a census started while another holds them
// stops.
Faults faults_lean(const model::SongView& song, std::span<const model::Part> parts, const Scope& scope,
                   std::size_t first, std::size_t last, bool lean);
// The census of one range for candidates that each move a few notes of the
// same base parts (pitches only): the base's per-onset counts are kept, and a
// candidate recounts only the onsets its moved notes reach. Of the lines
// counted over the whole range, the chord-member line, the bass positions,
// the seconds above the tune and the parts' leaps reuse the base's values
// wherever no moved note reaches them; the others are counted in full. `of`
// answers exactly what faults_lean gives the candidate. The base parts must
// outlive the window and stay unchanged.
class WindowCensus {
 public:
  static constexpr std::size_t kVerticalLines = 10;  // the counters an onset's vertical adds
  WindowCensus(const model::SongView& song, std::span<const model::Part> base, const Scope& scope, std::size_t first,
               std::size_t last, bool lean);
  // `candidate`: the base parts with `moves` applied.
  Faults of(std::span<const model::Part> candidate, std::span<const model::NoteMove> moves);

  // A caller's test of a lower bound of a candidate's census: it answers
  // true when every record no counter of which is lower than `lower`'s is of
  // no use to the caller.
  class Settle {
   public:
    virtual bool operator()(const Faults& lower) const = 0;

   protected:
    ~Settle() = default;
  };
  // `of`, or none when `settled` answers true for the census counted so far:
  // the lines counted over the whole range only add to the per-onset counts,
  // so any record the count reaches on the way is a lower bound of the whole.
  std::optional<Faults> of_unless(std::span<const model::Part> candidate, std::span<const model::NoteMove> moves,
                                  const Settle& settled);

  // The base's values of the lines counted over the whole range that a moved
  // note reaches only where it is heard or struck, and what a candidate
  // changes of them.
  struct Lines {
    bool positions_kept = false;
    std::vector<std::uint8_t> positions;  // by onset: the bass position
    std::vector<double> bass;
    bool seconds_kept = false;
    std::vector<std::uint8_t> seconds;  // by onset: a part's note struck there lies a second above the tune
    // The last candidate's mark (0 before any): the lists a candidate marks
    // hold its mark where it marked them.
    std::uint8_t mark = 0;
    std::vector<std::uint8_t> seconds_recount;
    std::vector<std::uint8_t> bass_recount;  // by onset: a note heard there moved
    // Per part: its line (the pitches heard at the onsets where it sounds),
    // as the index of each onset's entry (kNone where it rests); the leap
    // counts of each three entries, for the base's top and bottom parts; the
    // rounded size of each step, their grades and the dissonant ones.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::vector<std::size_t>> entry;
    std::vector<std::vector<std::size_t>> notes;   // part, entry: the note heard
    std::vector<std::vector<std::size_t>> onsets;  // part, entry: its onset
    std::optional<std::size_t> top;
    std::optional<std::size_t> bottom;
    std::vector<std::vector<std::array<std::uint64_t, 3>>> triples;
    std::vector<std::vector<double>> steps;
    std::vector<std::uint64_t> grades;                   // part: the steps' size grades, summed
    std::vector<std::vector<std::size_t>> dissonant;     // part: the steps of a tritone or a seventh
    std::vector<std::vector<std::uint8_t>> moved;  // part, entry: the candidate moved the note heard there
    bool moved_at(std::size_t part, std::size_t i) const { return moved[part][i] == mark; }
  };

 private:
  std::optional<Faults> patched_of(std::span<const model::Part> candidate, std::span<const model::NoteMove> moves,
                                   const Settle* settled);

  const model::SongView& song_;
  std::span<const model::Part> base_;
  context::SoundingLookup lookup_;  // on the base; a candidate's reuses its rows
  // The lookup on the last candidate, and the lists of its parts.
  std::optional<context::SoundingLookup> candidate_lookup_;
  const model::Part* candidate_parts_ = nullptr;
  std::vector<const model::StageNote*> candidate_notes_;
  const Scope& scope_;
  std::size_t first_;
  std::size_t last_;
  bool lean_;
  std::vector<std::array<std::uint64_t, kCounters>> kept_;  // each onset's counters
  // Their running sums, while no counter nears the largest value
  // (kept_exact_), of the counters some onset counts (counted_, by index; the
  // others stay 0): kept_sums_[i * counted_.size() + j] is the sum of counter
  // counted_[j] over the onsets before i, for i up to the width.
  bool kept_exact_ = false;
  std::vector<std::size_t> counted_;
  std::vector<std::uint64_t> kept_sums_;
  // Sets kept_rest_ to the sum of kept_ over the onsets recount_ leaves.
  void sum_kept_rest();
  std::array<std::uint64_t, kCounters> kept_rest_{};
  std::array<std::uint64_t, kCounters> counted_rest_{};  // kept_rest_ over counted_
  // For each base note (note_key), what it reaches of the range: packed as
  // onset offset << 3 | kinds, in key order.
  static constexpr std::uint64_t kReachRecount = 1;  // the onset's own counts read it
  static constexpr std::uint64_t kReachHeard = 2;    // it sounds at the onset
  static constexpr std::uint64_t kReachStarting = 4; // the starting table names it at the onset
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reach_;
  // reach_ as a move marks it: the entries of one note at one onset merged,
  // with the index of the part's line entry heard there (kReachHeard).
  struct ReachMark {
    std::uint32_t onset = 0;
    std::uint32_t entry = 0;
    std::uint32_t kinds = 0;
  };
  std::vector<ReachMark> reach_marks_;
  std::vector<std::uint8_t> recount_;
  // The base's vertical (the tune first, then the parts sounding) and
  // register at each onset of the range: onset i's in [heard_at_[i],
  // heard_at_[i + 1]).
  std::vector<std::pair<double, std::size_t>> heard_;
  std::vector<double> registers_;
  std::vector<std::size_t> heard_at_;
  // Each onset's counts of its own vertical, in the base.
  std::vector<std::array<std::uint64_t, kVerticalLines>> vertical_kept_;
  // The chord-member line: the base's counts per onset, and for each base
  // note (note_key) the onsets whose counts read it, in key order.
  static std::uint64_t note_key(std::size_t part, std::size_t note) {
    return (static_cast<std::uint64_t>(part) << 40) | static_cast<std::uint64_t>(note);
  }
  // The part of a note_key.
  static std::size_t key_part(std::uint64_t key) { return static_cast<std::size_t>(key >> 40); }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> members_kept_;
  std::vector<std::pair<std::uint64_t, std::size_t>> member_reach_;
 public:
  // Where each note's entries lie in a list sorted by note_key, so that a
  // move finds them without a search. A part whose notes with entries lie
  // far apart in note order is left out, and its notes are searched for.
  struct KeyIndex {
    struct Part {
      bool indexed = false;
      std::size_t low = 0;             // the first note with an entry
      std::vector<std::size_t> start;  // note - low: its first entry; one more for the end
      std::size_t end = 0;             // one past the part's last entry
    };
    std::vector<Part> parts;
    // `keys`: the list's note_key values in order.
    void build(std::span<const std::uint64_t> keys, std::size_t part_count);
    // The entries [first, second) of (part, note), or none when the part is
    // not indexed. Inline: each move of each candidate asks it.
    std::optional<std::pair<std::size_t, std::size_t>> find(std::size_t part, std::size_t note) const {
      if (part >= parts.size() || !parts[part].indexed) return std::nullopt;
      const Part& p = parts[part];
      if (note < p.low || note - p.low + 1 >= p.start.size()) return std::pair<std::size_t, std::size_t>{0, 0};
      return std::pair<std::size_t, std::size_t>{p.start[note - p.low], p.start[note - p.low + 1]};
    }
  };

 private:
  // The entries [first, second) of (part, note) in `list`, sorted by
  // note_key and indexed by `index`.
  template <class Entry>
  static std::pair<std::size_t, std::size_t> entries(const KeyIndex& index, const std::vector<Entry>& list,
                                                     std::size_t part, std::size_t note);
  KeyIndex reach_index_;
  KeyIndex member_index_;
  std::vector<std::uint8_t> member_recount_;
  bool members_whole_ = false;  // the reach is not bounded: count the line in full
  Lines lines_;
};

// Lean exactly when the scope's full lines are off.
Faults faults_search(const model::SongView& song, std::span<const model::Part> parts, const Scope& scope,
                     std::size_t first, std::size_t last);
// The full census.
Faults faults(const model::SongView& song, std::span<const model::Part> parts, const Scope& scope, std::size_t first,
              std::size_t last);

}  // namespace harmony_core::engine::voice_leading_stage::faults
