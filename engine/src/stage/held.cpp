/*
 * Keeps one thread's record of ties and reads move lists through it, so that tied notes can be
 * dropped from a list or added to it. Functions that touch the record hold a TiesBorrow until they
 * return, and none calls another while holding it, because a second hold on the thread panics.
 * With an empty slot the list functions neither drop nor add a move. Two functions leave the slot
 * alone: one tells whether a request holds its chords, the other finds the runs of equal chords.
 */
#include "stage/held.hpp"

#include "request/input_adapter.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::held {

namespace {

thread_local std::optional<Ties> TIES;
thread_local bool TIES_BORROWED = false;

// Holds the slot for one operation; a second hold on the same thread stops.
class [[nodiscard]] TiesBorrow {
 public:
  TiesBorrow() {
    if (TIES_BORROWED) tsr::panic("held::TIES is already borrowed on this thread");
    TIES_BORROWED = true;
  }
  ~TiesBorrow() { TIES_BORROWED = false; }
  TiesBorrow(const TiesBorrow&) = delete;
  TiesBorrow& operator=(const TiesBorrow&) = delete;
  std::optional<Ties>& slot() { return TIES; }
};


const std::vector<std::size_t>* followers_of(const Ties& ties, const NoteMove& m) {
  if (m.part >= ties.followers.size() || m.note >= ties.followers[m.part].size()) return nullptr;
  return &ties.followers[m.part][m.note];
}

}  // namespace

bool held_applies(const input_adapter::OracleInput& request) {
  // The preset overrides both settings. A pace that is set decides alone, so heldChordRhythm
  // counts only when no pace is given.
  if (request.preset == "counterpoint") return false;
  if (request.harmonicPace) return *request.harmonicPace == "held";
  return request.heldChordRhythm.value_or(false);
}

std::vector<std::pair<std::size_t, std::size_t>> spans(const model::Song& song) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t n = std::min(song.tune.size(), song.chords.size());
  std::size_t s = 0;
  while (s < n) {
    // Chords are compared with the run's first, not with their neighbour. Plans C C G F F give (0,
    // 1) and (3, 4); the single G is dropped.
    std::size_t a = s;
    while (a < n && model::same_plan(song.chords[a], song.chords[s])) ++a;
    if (a - 1 > s) out.emplace_back(s, a - 1);
    s = a;
  }
  return out;
}

bool present() {
  TiesBorrow borrow;
  return borrow.slot().has_value();
}

void set(std::optional<Ties> ties) {
  TiesBorrow borrow;
  borrow.slot() = std::move(ties);
}

std::optional<Ties> take() {
  TiesBorrow borrow;
  std::optional<Ties> ties = std::move(borrow.slot());
  // Moving out of an optional leaves it engaged, so without the reset present() would still report
  // a record.
  borrow.slot().reset();
  return ties;
}

std::vector<NoteMove> leaders_only(std::span<const NoteMove> moves) {
  TiesBorrow borrow;
  const std::optional<Ties>& ties = borrow.slot();
  if (!ties) return {moves.begin(), moves.end()};
  std::vector<NoteMove> kept;
  kept.reserve(moves.size());
  for (const NoteMove& m : moves) {
    const bool follower = m.part < ties->leaders.size() && m.note < ties->leaders[m.part].size() &&
                          ties->leaders[m.part][m.note].has_value();
    if (!follower) kept.push_back(m);
  }
  return kept;
}

std::optional<std::vector<NoteMove>> with_tied(std::span<const NoteMove> moves, std::span<const Part> parts) {
  TiesBorrow borrow;
  const std::optional<Ties>& ties = borrow.slot();
  if (!ties) return std::nullopt;
  std::vector<NoteMove> out(moves.begin(), moves.end());
  // Walks `moves`, not the growing `out`, so appended followers are not looked up in turn. A
  // follower already among the moves is appended a second time.
  for (const NoteMove& m : moves) {
    if (const std::vector<std::size_t>* f = followers_of(*ties, m)) {
      for (const std::size_t k : *f) {
        if (m.part >= parts.size() || k >= parts[m.part].size())
          tsr::panic("held::with_tied: a tied note outside the parts");
        out.push_back({m.part, k, parts[m.part][k].pitch});
      }
    }
  }
  if (out.size() == moves.size()) return std::nullopt;
  return out;
}

std::vector<NoteMove> expand(std::span<const NoteMove> moves) {
  TiesBorrow borrow;
  const std::optional<Ties>& ties = borrow.slot();
  std::vector<NoteMove> out(moves.begin(), moves.end());
  if (!ties) return out;
  for (const NoteMove& m : moves) {
    if (const std::vector<std::size_t>* f = followers_of(*ties, m)) {
      for (const std::size_t k : *f) out.push_back({m.part, k, m.pitch});
    }
  }
  return out;
}

}  // namespace harmony_core::engine::voice_leading_stage::held
