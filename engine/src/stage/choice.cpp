#include "stage/choice.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stage/census.hpp"
#include "stage/enumeration.hpp"
#include "stage/guarantees.hpp"
#include "stage/quartal.hpp"
#include "stage/rules.hpp"
#include "stage/thread_room.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

// A candidate's key is its set of moves: a candidate that moves no note
// twice, in any order of its moves (candidate_key_into's sorted moves, as a
// set). Keys are looked up for identity only: nothing walks these tables, so
// their order never reaches a choice.
bool has_key(std::span<const NoteMove> candidate) {
  const NoteMove* const moves = candidate.data();
  const std::size_t n = candidate.size();
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (moves[i].part == moves[j].part && moves[i].note == moves[j].note) return false;
    }
  }
  return true;
}

// Equal keys hash alike, in any order of their moves, with 0 and -0 counted
// as one pitch as the move comparison counts them.
std::size_t key_hash(std::span<const NoteMove> key) {
  // Each move goes in as one word: the part and the note (a few parts, far
  // fewer than 2^32 notes each), spread by an odd factor, with the pitch's
  // bits (the pitch plus 0, which is 0 for -0 and the pitch itself else),
  // mixed on its own; the words' sum does not read their order.
  // Distinct keys may share a hash; that costs only a longer probe.
  std::uint64_t sum = 0;
  for (const NoteMove& m : key) {
    const std::uint64_t place = static_cast<std::uint64_t>(m.part) << 32 ^ static_cast<std::uint64_t>(m.note);
    std::uint64_t h = (place * 0xc2b2ae3d27d4eb4fULL ^ std::bit_cast<std::uint64_t>(m.pitch + 0.0)) *
                      0xff51afd7ed558ccdULL;
    sum += h ^ h >> 32;
  }
  std::uint64_t h = sum ^ (0x9e3779b97f4a7c15ULL * (key.size() + 1));
  h ^= h >> 31;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

// Two keys are one set of moves: each move of `a` is, move for move, the
// one of `b` at its note (keys move no note twice).
bool same_key(std::span<const NoteMove> a, std::span<const NoteMove> b) {
  if (a.size() != b.size()) return false;
  for (const NoteMove& m : a) {
    const auto at = std::ranges::find_if(b, [&](const NoteMove& n) { return n.part == m.part && n.note == m.note; });
    if (at == b.end() || !(*at == m)) return false;
  }
  return true;
}

// A candidate's verdict comes in two steps: the rules up to its score (and
// the quartal rule, which counts what it judges, with the confirmed passes
// it follows) are judged for every candidate; the rest only for one that
// would be preferred, as a candidate that is not preferred is passed over
// whatever they answer.
struct Verdict {
  std::uint64_t score = 0;
  double motion = 0;
  bool admitted = false;
  bool core_kept = false;  // under the still-leaps lines, the core score did not fall below the current's
  enum class Rest : std::uint8_t { unasked, passed, refused };
  Rest rest = Rest::unasked;
};

// The verdicts of one window's candidates by key, with the census of the
// keys that needed one. An entry names the first candidate of its key, whose
// moves stand for the key, and the slots find entries by hash, so a new key
// costs no allocation of its own. A key compares as its moves do: one with a
// NaN pitch never finds itself and is added anew each time it comes.
class KeyTable {
  struct Entry;

 public:
  // The table's lists, which keep their room from one window to the next.
  struct Storage {
    std::vector<Entry> entries;
    std::vector<faults::Faults> censuses;
    std::vector<std::uint32_t> slots;
  };
  // An empty table for `candidates` in the room of `storage`, whose
  // earlier contents it drops; the room goes back to `storage` at the end.
  KeyTable(std::span<const Moves> candidates, Storage& storage)
      : candidates_(candidates), entries_(std::move(storage.entries)), censuses_(std::move(storage.censuses)),
        slots_(std::move(storage.slots)), storage_(storage) {
    // Entries are named in 32 bits: the candidate caps keep lists far below.
    if (candidates.size() >= UINT32_MAX) tsr::panic("a candidate list too long for its key table");
    std::size_t slots = 16;
    while (slots < 2 * candidates.size()) slots *= 2;
    slots_.assign(slots, 0);
    entries_.clear();
    entries_.reserve(candidates.size());
    censuses_.clear();
  }
  ~KeyTable() {
    storage_.entries = std::move(entries_);
    storage_.censuses = std::move(censuses_);
    storage_.slots = std::move(slots_);
  }
  KeyTable(const KeyTable&) = delete;
  KeyTable& operator=(const KeyTable&) = delete;
  // `hash` is key_hash(key).
  std::optional<std::size_t> find(std::span<const NoteMove> key, std::size_t hash) const {
    for (std::size_t s = hash & (slots_.size() - 1);; s = (s + 1) & (slots_.size() - 1)) {
      if (slots_[s] == 0) return std::nullopt;
      const std::size_t e = slots_[s] - 1;
      // Equal keys hash alike: another hash spares the comparison.
      if (entries_[e].hash == hash && same_key(candidates_[entries_[e].candidate], key)) return e;
    }
  }
  // Adds the key of candidate `index`, whether or not an equal one is there.
  std::size_t add(std::size_t index, std::size_t hash, const Verdict& verdict) {
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    const std::size_t e = entries_.size();
    entries_.push_back(Entry{index, hash, verdict, kNoCensus});
    place(e);
    return e;
  }
  const Verdict& verdict(std::size_t e) const { return entries_[e].verdict; }
  void answer_rest(std::size_t e, Verdict::Rest rest) { entries_[e].verdict.rest = rest; }
  // The key's census, when one was kept.
  const faults::Faults* census(std::size_t e) const {
    return entries_[e].census == kNoCensus ? nullptr : &censuses_[entries_[e].census];
  }
  void keep_census(std::size_t e, const faults::Faults& census) {
    entries_[e].census = censuses_.size();
    censuses_.push_back(census);
  }

 private:
  static constexpr std::size_t kNoCensus = static_cast<std::size_t>(-1);
  // Few keys need a census (only ties of score do), so the censuses stand
  // apart and the entries stay small.
  struct Entry {
    std::size_t candidate = 0;
    std::size_t hash = 0;
    Verdict verdict;
    std::size_t census = kNoCensus;
  };
  void place(std::size_t e) {
    std::size_t s = entries_[e].hash & (slots_.size() - 1);
    while (slots_[s] != 0) s = (s + 1) & (slots_.size() - 1);
    slots_[s] = static_cast<std::uint32_t>(e + 1);
  }
  void grow() {
    slots_.assign(slots_.size() * 2, 0);
    for (std::size_t e = 0; e < entries_.size(); ++e) place(e);
  }
  std::span<const Moves> candidates_;
  std::vector<Entry> entries_;
  std::vector<faults::Faults> censuses_;
  std::vector<std::uint32_t> slots_;  // entry + 1; 0 is free
  Storage& storage_;
};

// Applies candidates to a working copy of the parts and puts the pitches
// back from the current parts afterwards. Each part's notes are reached
// through one row, so a move costs no walk through the part lists.
class Workspace {
  struct Row;

 public:
  // The workspace's lists, which keep their room from one window to the next.
  struct Storage {
    std::vector<Part> work;
    std::vector<Row> rows;
  };
  // A copy of `parts` in the room of `storage`, whose earlier contents it
  // drops; the room goes back to `storage` at the end.
  Workspace(std::span<const Part> parts, Storage& storage)
      : work_(std::move(storage.work)), rows_(std::move(storage.rows)), storage_(storage) {
    work_.resize(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) work_[p].assign(parts[p].begin(), parts[p].end());
    rows_.clear();
    rows_.reserve(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) rows_.push_back(Row{work_[p].data(), parts[p].data(), parts[p].size()});
  }

  // Applies the moves; answers the total motion. A move outside the parts
  // stops the run.
  double apply(std::span<const NoteMove> moves) {
    double motion = 0;
    for (const NoteMove& m : moves) {
      if (m.part >= rows_.size() || m.note >= rows_[m.part].size) move_outside_parts();
      StageNote& note = rows_[m.part].work[m.note];
      motion += std::fabs(m.pitch - note.pitch);
      note.pitch = m.pitch;
    }
    return motion;
  }
  // Undoes moves that were applied.
  void undo(std::span<const NoteMove> moves) {
    for (const NoteMove& m : moves) {
      const Row& row = rows_[m.part];
      row.work[m.note].pitch = row.base[m.note].pitch;
    }
  }
  std::span<const Part> parts() const { return work_; }
  ~Workspace() {
    storage_.work = std::move(work_);
    storage_.rows = std::move(rows_);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

 private:
  struct Row {
    StageNote* work;
    const StageNote* base;
    std::size_t size;
  };
  std::vector<Part> work_;
  std::vector<Row> rows_;
  Storage& storage_;
};

// The room of one window's search.
struct SearchRoom {
  Workspace::Storage work;
  KeyTable::Storage keys;
};

// The score of a census without its leap pairs and still onsets; `score` is
// the census's rule score.
std::uint64_t core_score(const faults::Faults& f, std::uint64_t score, const Scope& scope) {
  const std::uint64_t pairs = f.leapPairs > UINT64_MAX / std::max<std::uint64_t>(scope.price_leaps, 1)
                                  ? UINT64_MAX
                                  : f.leapPairs * scope.price_leaps;
  const std::uint64_t take = pairs > UINT64_MAX - f.stillOnsets ? UINT64_MAX : pairs + f.stillOnsets;
  return score > take ? score - take : 0;
}

// What a lower bound of a candidate's census settles in the window: a score
// no lower than the limit, or a refusal of `admitted` on one line. The limit
// starts at the current score, which an admitted candidate must beat; once a
// candidate is the best, a score above its score can never be preferred, and
// the best's score never rises while the window is judged.
class Bound final : public faults::WindowCensus::Settle {
 public:
  Bound(const faults::Faults& current, const Scope& scope)
      : current_(current), refusal_(scope), score_(scope), current_score_(score_(current)), limit_(current_score_) {}
  std::uint64_t current_score() const { return current_score_; }
  // Faults::rule_score under the window's scope.
  std::uint64_t score(const faults::Faults& f) const { return score_(f); }
  // A candidate of this score is the best.
  void best(std::uint64_t score) {
    if (score < limit_) limit_ = score + 1;
  }
  bool operator()(const faults::Faults& lower) const override {
    return refusal_.refuses(lower, current_) || score_(lower) >= limit_;
  }

 private:
  const faults::Faults& current_;
  faults::OutrightRefusal refusal_;
  faults::ScoreWeights score_;
  std::uint64_t current_score_;
  std::uint64_t limit_;
};

// The rules of the verdict that only a candidate that would be preferred is
// judged by, on the applied working copy: none of them keeps a count of what
// it judges.
bool rest_refuses(const RunContext& run, std::span<const Part> parts, std::span<const Part> work, const Scope& scope,
                  std::size_t first, std::size_t last, std::span<const NoteMove> moves, const Verdict& verdict) {
  if (const rules::RunRules* kept = run.rules) {
    if (!kept->quartal && kept->confirmed_refused(work, moves)) return true;
    if (kept->forbid && kept->forbid->refuses(moves, work)) return true;
    if (kept->freezes.refuse(work, moves)) return true;
  }
  return verdict.core_kept && first < run.tune.size() && adds_mark(parts, work, run, scope, first, last);
}

// The rules of a candidate's verdict that every candidate is judged by, on
// the applied working copy. `census_of_work` answers the candidate's census,
// or none where it found the candidate refused or beaten by the best before
// counting it all. With `whole`, the rest too (what rest_refuses asks).
template <class CensusOf>
Verdict judge(const RunContext& run, std::span<const Part> parts, std::span<const Part> work, const Scope& scope,
              std::size_t first, std::size_t last, const faults::Faults& current, const Bound& bound,
              std::span<const NoteMove> moves, double motion, bool whole, const CensusOf& census_of_work) {
  const rules::RunRules* kept = run.rules;
  if (kept != nullptr && kept->prefiltered(work, moves)) return {};
  // The kept rules read only the candidate, so they go first: most
  // candidates they refuse never need a census.
  if (kept != nullptr && kept->refused(run, work, moves)) return {};
  const std::optional<faults::Faults> counted = census_of_work();
  if (!counted) return {};
  const faults::Faults& census = *counted;
  if (!census.admitted(current, scope)) return {};
  const std::uint64_t score = bound.score(census);
  const std::uint64_t current_score = bound.current_score();
  if (!(score < current_score)) return {};
  if (kept != nullptr && kept->quartal) {
    if (kept->confirmed_refused(work, moves)) return {};
    if (quartal::refuses(run, *kept->quartal, parts, work, moves, scope)) return {};
  }
  // The mark guard of the still-leaps lines asks only where the core score did not fall.
  const bool still = scope.still_leaps_no_new && (scope.price_leaps != 0 || scope.still_line);
  Verdict verdict{score, motion, true,
                  still && !(core_score(census, score, scope) < core_score(current, current_score, scope))};
  if (whole) {
    if (rest_refuses(run, parts, work, scope, first, last, moves, verdict)) return {};
    verdict.rest = Verdict::Rest::passed;
  }
  return verdict;
}

}  // namespace

bool grade_decides_tie(const faults::Faults& a, const faults::Faults& b, const Scope& scope) {
  // Each line is read by its place in the sequence, not by its name.
  bool same = true;
  faults::applicable_line_places_iter(scope, [&](std::size_t index, std::string_view) {
    same = a.line_at(index) == b.line_at(index);
    return same;
  });
  return same;
}

std::optional<Choice> best_candidate_with(const RunContext& run, std::span<const Part> parts, const Scope& scope,
                                          std::size_t first, std::size_t last, const faults::Faults& current,
                                          std::span<const Moves> candidates, bool tune_clash, Pruning pruning) {
  if (candidates.empty()) return std::nullopt;
  Bound bound(current, scope);
  ThreadRoom<SearchRoom> lent;
  SearchRoom& room = lent.get();
  Workspace work(parts, room.work);
  // Candidates move pitches only, so the workspace's alignment with the
  // tune holds for every candidate of the window.
  const guarantees::AlignmentScope alignment(run.tune, work.parts());
  KeyTable keys(candidates, room.keys);
  // Built on the first census a candidate needs.
  std::optional<faults::WindowCensus> window;
  const auto census_applied = [&](std::span<const NoteMove> moves) {
    if (!window) window.emplace(run, parts, scope, first, last, !scope.full_lines);
    return window->of(work.parts(), moves);
  };
  // `key` is the candidate's entry in the key table, if it has one.
  const auto census_for = [&](std::span<const NoteMove> moves, std::optional<std::size_t> key) {
    if (key) {
      if (const faults::Faults* kept = keys.census(*key)) return *kept;
    }
    work.apply(moves);
    const faults::Faults f = census_applied(moves);
    work.undo(moves);
    if (key) keys.keep_census(*key, f);
    return f;
  };
  struct Best {
    std::uint64_t score = 0;
    double motion = 0;
    std::size_t index = 0;
    std::optional<std::size_t> key;
  };
  std::optional<Best> best;
  const std::size_t count = candidates.size();
  for (std::size_t index = 0; index < count; ++index) {
    const std::span<const NoteMove> candidate = candidates[index];
    const bool keyed = has_key(candidate);
    const std::size_t hash = keyed ? key_hash(candidate) : 0;
    std::optional<std::size_t> key = keyed ? keys.find(candidate, hash) : std::nullopt;
    Verdict verdict;
    if (key) {
      verdict = keys.verdict(*key);
    } else {
      const double motion = work.apply(candidate);
      // A candidate the bound settles is taken as refused: it would be
      // refused, or admitted with a score above the best's, which neither it
      // nor a later candidate of its key can be preferred over, as the best's
      // score never rises. It never becomes the best, so it never needs the
      // census a tie asks for.
      verdict = judge(run, parts, work.parts(), scope, first, last, current, bound, candidate, motion,
                      pruning == Pruning::none, [&]() -> std::optional<faults::Faults> {
                        if (pruning == Pruning::none) return census_applied(candidate);
                        if (!window) window.emplace(run, parts, scope, first, last, !scope.full_lines);
                        return window->of_unless(work.parts(), candidate, bound);
                      });
      work.undo(candidate);
      if (keyed) key = keys.add(index, hash, verdict);
    }
    if (!verdict.admitted) continue;
    bool preferred = !best;
    if (best) {
      if (verdict.score != best->score) {
        preferred = verdict.score < best->score;
      } else {
        const faults::Faults c = census_for(candidate, key);
        const faults::Faults b = census_for(candidates[best->index], best->key);
        bool decided = false;
        if (scope.full_lines) {
          if (c.crossings > b.crossings && c.dissonantLeaps < b.dissonantLeaps) {
            decided = true;
          } else if (c.crossings < b.crossings && c.dissonantLeaps > b.dissonantLeaps) {
            decided = true;
            preferred = true;
          }
        }
        if (!decided && grade_decides_tie(c, b, scope) && c.leapSizeGrade != b.leapSizeGrade) {
          decided = true;
          preferred = c.leapSizeGrade < b.leapSizeGrade;
        }
        if (!decided) preferred = verdict.motion < best->motion;
      }
    }
    if (!preferred) continue;
    if (verdict.rest == Verdict::Rest::unasked) {
      work.apply(candidate);
      const bool refused = rest_refuses(run, parts, work.parts(), scope, first, last, candidate, verdict);
      work.undo(candidate);
      verdict.rest = refused ? Verdict::Rest::refused : Verdict::Rest::passed;
      if (key) keys.answer_rest(*key, verdict.rest);
    }
    if (verdict.rest == Verdict::Rest::refused) continue;
    if (tune_clash && raises_forbidden(run, parts, scope, candidate)) continue;
    if (chooser_watches(run, scope)) {
      // The window's census of the candidate is the one the rule asks for:
      // the full lines are counted, so the window's census is not lean.
      const faults::Faults census = census_for(candidate, key);
      work.apply(candidate);
      const bool refused = chooser_refuses_counted(run, parts, work.parts(), scope, current, census);
      work.undo(candidate);
      if (refused) continue;
    }
    if (scope.cross_relation && scope.cross_relation_choice != 0 &&
        cross_relation_guard_refuses(run, parts, scope, first, last, candidate)) {
      continue;
    }
    best = Best{verdict.score, verdict.motion, index, key};
    bound.best(verdict.score);
  }
  if (!best) return std::nullopt;
  return Choice{best->score, best->motion, candidates[best->index]};
}

}  // namespace harmony_core::engine::voice_leading_stage::search
