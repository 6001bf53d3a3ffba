#include "engrave/part_notes.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engrave/transcribe.hpp"

namespace notation_core::engrave {

namespace {

// Positions of the notes whose key is a number, stably sorted by that key.
template <class Key>
std::vector<std::size_t> ordered_by(const std::vector<const SourceNote*>& notes, Key key) {
  // NaN keys must be left out here, because a NaN breaks the strict ordering that the sort and the
  // later binary searches depend on. Infinite keys stay in.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (!std::isnan(key(i))) out.push_back(i);
  std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return out;
}

// The positions in `order` whose key k satisfies -tol <= k - o <= tol, appended to `out`.
template <class Key>
void append_near(const std::vector<std::size_t>& order, Key key, double o, double tol,
                 std::vector<std::size_t>& out) {
  // Both ends are inclusive: with o = 2 and tol = 0.06, keys 1.95 and 2.05 are taken and 2.07 is
  // not. A NaN o makes every comparison false, so the range is empty.
  const auto lo = std::partition_point(order.begin(), order.end(), [&](std::size_t i) { return key(i) - o < -tol; });
  const auto hi = std::partition_point(lo, order.end(), [&](std::size_t i) { return key(i) - o <= tol; });
  out.insert(out.end(), lo, hi);
}

}  // namespace

// The pointers hold only while the vector is alive and not resized, which is why the callers keep
// it in shared, constant storage.
std::vector<const SourceNote*> PartNotes::addresses(const std::vector<SourceNote>& notes) {
  std::vector<const SourceNote*> out;
  out.reserve(notes.size());
  for (const SourceNote& n : notes) out.push_back(&n);
  return out;
}

// The notes move into shared storage before any address is taken; pointers into the parameter
// itself would dangle after construction.
PartNotes::PartNotes(std::vector<SourceNote> notes, double grid)
    : PartNotes(std::make_shared<const std::vector<SourceNote>>(std::move(notes)), grid) {}

PartNotes::PartNotes(const std::shared_ptr<const std::vector<SourceNote>>& owned, double grid)
    : PartNotes(addresses(*owned), owned, grid) {}

PartNotes::PartNotes(std::vector<const SourceNote*> notes, std::shared_ptr<const void> owner, double grid,
                     std::vector<Attack> attacks)
    : owner_(std::move(owner)), notes_(std::move(notes)), attacks_(std::move(attacks)), grid_(grid) {
  // This sort comes before find_stands, which records attacks by their position in this order, and
  // home_of searches it by onset.
  std::stable_sort(attacks_.begin(), attacks_.end(), [](const Attack& a, const Attack& b) { return a.onset < b.onset; });
  for (const Attack& a : attacks_) line_notes_.emplace_back(a.voice, a.index);
  std::sort(line_notes_.begin(), line_notes_.end());
  snapped_.reserve(notes_.size());
  for (const SourceNote* n : notes_) snapped_.push_back(transcribe::snap(n->onset, grid_));
  by_onset_ = ordered_by(notes_, [&](std::size_t i) { return notes_[i]->onset; });
  by_snapped_ = ordered_by(notes_, [&](std::size_t i) { return snapped_[i]; });

  // Every position is listed here, even of notes whose onset is NaN. Starting from list order and
  // sorting stably is what lets find return the first of several notes with the same source.
  by_source_.resize(notes_.size());
  std::iota(by_source_.begin(), by_source_.end(), std::size_t{0});
  std::stable_sort(by_source_.begin(), by_source_.end(), [&](std::size_t a, std::size_t b) {
    return std::make_pair(notes_[a]->source_voice, notes_[a]->source_index) <
           std::make_pair(notes_[b]->source_voice, notes_[b]->source_index);
  });

  // Distinct voices in ascending order make voice_lines_ come out sorted, as the binary search in
  // neighbours requires.
  std::vector<std::size_t> voices;
  for (const SourceNote* n : notes_) voices.push_back(n->source_voice);
  std::sort(voices.begin(), voices.end());
  voices.erase(std::unique(voices.begin(), voices.end()), voices.end());
  for (const std::size_t v : voices) {
    VoiceLine line{v, {}};
    TieLine tie;
    tie.voice = v;
    for (const std::size_t i : by_onset_) {
      if (notes_[i]->source_voice != v) continue;
      line.positions.push_back(i);
      // A note with an infinite onset or duration remains a possible neighbour but takes no part
      // in ties.
      if (std::isfinite(notes_[i]->onset) && std::isfinite(notes_[i]->duration)) tie.positions.push_back(i);
    }
    voice_lines_.push_back(std::move(line));
    if (tie.positions.empty()) continue;
    const auto g = [&](double t) { return transcribe::snap(t, grid_); };
    std::vector<double> ends;
    for (std::size_t k = 0; k < tie.positions.size(); ++k) {
      const SourceNote& n = *notes_[tie.positions[k]];
      tie.snapped_onsets.push_back(g(n.onset));
      double end = g(n.onset + n.duration);
      if (k + 1 < tie.positions.size()) {
        const double next = g(notes_[tie.positions[k + 1]]->onset);
        // The gap has no lower limit, so this both closes small gaps and trims overlaps. With the
        // next snapped onset at 1, an end of 0.75 is drawn on to 1 and an end of 1.5 is cut back
        // to 1.
        if (next - end <= 0.250001) end = next;
      }
      ends.push_back(end);
    }
    // Entry k of the tree, of snapped_onsets and of positions describes the same note;
    // each_sounding_across uses one index for all three.
    tie.ends = MaxTree(ends);
    tie_lines_.push_back(std::move(tie));
  }
  // Runs last because it needs the sorted attacks, line_notes_ and both onset orders.
  find_stands();
}

// Any two grids that are not above zero count as equal, NaN included, so 0 matches -1.
bool PartNotes::snaps_with(double grid) const { return grid == grid_ || (!(grid > 0) && !(grid_ > 0)); }

std::vector<std::size_t> PartNotes::positions_at(double o) const {
  std::vector<std::size_t> found;
  append_near(by_onset_, [&](std::size_t i) { return notes_[i]->onset; }, o, kNear, found);
  append_near(by_snapped_, [&](std::size_t i) { return snapped_[i]; }, o, kTol, found);
  // A note near o by both its performed and its snapped onset is found twice. Sorting makes the
  // copies adjacent for removal and restores list order.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::vector<const SourceNote*> PartNotes::at_onset(double o) const {
  std::vector<const SourceNote*> out;
  for (const std::size_t i : positions_at(o)) out.push_back(notes_[i]);
  return out;
}

bool PartNotes::writes_a_line_note(const SourceNote& n) const {
  return std::binary_search(line_notes_.begin(), line_notes_.end(), std::make_pair(n.source_voice, n.source_index));
}

void PartNotes::find_stands() {
  // For each attack and voice: of the voice's notes at the attack's onset
  // that no attack writes, the nearest (the later on a tie, the first in list
  // order after that).
  for (std::size_t k = 0; k < attacks_.size(); ++k) {
    const double o = attacks_[k].onset;
    std::vector<std::size_t> at;
    for (const std::size_t i : positions_at(o))
      if (!writes_a_line_note(*notes_[i])) at.push_back(i);
    // Grouping by voice within ascending attacks leaves stands_ sorted by (attack, voice), which
    // may_stand_at searches. Stability keeps list order inside a voice, so the first note wins a
    // full tie.
    std::stable_sort(at.begin(), at.end(),
                     [&](std::size_t a, std::size_t b) { return notes_[a]->source_voice < notes_[b]->source_voice; });
    for (std::size_t from = 0; from < at.size();) {
      std::size_t best = at[from];
      std::size_t to = from + 1;
      for (; to < at.size() && notes_[at[to]]->source_voice == notes_[best]->source_voice; ++to) {
        const SourceNote& m = *notes_[at[to]];
        const double d = std::fabs(m.onset - o);
        const double b = std::fabs(notes_[best]->onset - o);
        // For an attack at 1, notes at 0.96875 and 1.03125 are equally far away, and the one at
        // 1.03125 is chosen.
        if (d < b || (d == b && m.onset > notes_[best]->onset)) best = at[to];
      }
      stands_.push_back(Stand{k, notes_[best]->source_voice, best});
      from = to;
    }
  }
}

bool PartNotes::may_stand_at(const SourceNote& n, std::size_t k) const {
  const Attack& a = attacks_[k];
  if (a.voice == n.source_voice && a.index == n.source_index) return true;
  const SourceNote* line = find(a.voice, a.index);
  if (line != nullptr && line->source_voice == n.source_voice) return transcribe::sounded_together(n, *line);
  const auto it = std::partition_point(stands_.begin(), stands_.end(), [&](const Stand& s) {
    return std::make_pair(s.attack, s.voice) < std::make_pair(k, n.source_voice);
  });
  // An unwritten note at this onset would have given its voice a stand, so without one nothing of
  // the voice competes with n here.
  if (it == stands_.end() || it->attack != k || it->voice != n.source_voice) return true;
  const SourceNote& own = *notes_[it->position];
  return &own == &n || transcribe::sounded_together(n, own);
}

std::optional<double> PartNotes::home_of(std::size_t i) const {
  const SourceNote& n = *notes_[i];
  // The attacks whose onset the note is at (the test of at_onset), looked up
  // around its onset and around its snapped onset.
  std::optional<double> best;
  double best_distance = 0;
  for (const double around : {n.onset, snapped_[i]}) {
    // A NaN centre would make both window comparisons false and send the walk over every attack.
    if (std::isnan(around)) continue;
    auto it = std::partition_point(attacks_.begin(), attacks_.end(),
                                   [&](const Attack& a) { return a.onset < around - 2 * kNear; });
    // The window of 0.12 on either side only narrows the candidates; the exact tolerances below
    // decide.
    for (; it != attacks_.end() && !(it->onset > around + 2 * kNear); ++it) {
      const double d = n.onset - it->onset;
      const double s = snapped_[i] - it->onset;
      if (!((-kNear <= d && d <= kNear) || (-kTol <= s && s <= kTol))) continue;
      // The note's own attack wins at once, even when a nearer attack was already recorded as
      // best.
      if (it->voice == n.source_voice && it->index == n.source_index) return it->onset;
      if (!may_stand_at(n, static_cast<std::size_t>(it - attacks_.begin()))) continue;
      const double distance = std::fabs(d);
      // Distance is taken from the performed onset, not the snapped one. A note at 1.03125 between
      // attacks at 1 and 1.0625 goes to 1. Meeting the same attack again in the second window
      // changes nothing.
      if (!best || distance < best_distance || (distance == best_distance && it->onset < *best)) {
        best = it->onset;
        best_distance = distance;
      }
    }
  }
  return best;
}

std::vector<const SourceNote*> PartNotes::heads_at(double o) const {
  std::vector<const SourceNote*> out;
  for (const std::size_t i : positions_at(o)) {
    // The comparison is exact, so o must be the very onset value of an attack, not one merely
    // close to it. A note without a home compares unequal and is dropped.
    if (!attacks_.empty() && home_of(i) != o) continue;
    out.push_back(notes_[i]);
  }
  return out;
}

const SourceNote* PartNotes::find(std::size_t voice, std::size_t index) const {
  const auto key = std::make_pair(voice, index);
  const auto it = std::partition_point(by_source_.begin(), by_source_.end(), [&](std::size_t i) {
    return std::make_pair(notes_[i]->source_voice, notes_[i]->source_index) < key;
  });
  if (it == by_source_.end() || notes_[*it]->source_voice != voice || notes_[*it]->source_index != index) return nullptr;
  return notes_[*it];
}

std::pair<const SourceNote*, const SourceNote*> PartNotes::neighbours(std::size_t voice, std::size_t index,
                                                                      double t) const {
  const auto line = std::partition_point(voice_lines_.begin(), voice_lines_.end(),
                                         [&](const VoiceLine& l) { return l.voice < voice; });
  if (line == voice_lines_.end() || line->voice != voice) return {nullptr, nullptr};
  const auto& order = line->positions;
  const auto onset = [&](std::size_t i) { return notes_[i]->onset; };
  const SourceNote* previous = nullptr;
  const SourceNote* next = nullptr;
  // Notes within 1e-6 of t fall between the two searches and are neither previous nor next. The
  // walk then goes backwards past notes of the given index.
  const auto before = std::partition_point(order.begin(), order.end(), [&](std::size_t i) { return onset(i) < t - kTol; });
  for (auto it = before; it != order.begin();) {
    --it;
    if (notes_[*it]->source_index == index) continue;
    previous = notes_[*it];
    break;
  }
  const auto after = std::partition_point(order.begin(), order.end(), [&](std::size_t i) { return !(onset(i) > t + kTol); });
  for (auto it = after; it != order.end(); ++it) {
    if (notes_[*it]->source_index == index) continue;
    next = notes_[*it];
    break;
  }
  return {previous, next};
}

// The limit applies to performed onsets, the order positions is sorted by. Snapping can move a
// note across the limit, so each_sounding_across tests the snapped onset separately.
std::size_t PartNotes::TieLine::prefix_through(const std::vector<const SourceNote*>& notes, double limit) const {
  const auto end = std::partition_point(positions.begin(), positions.end(),
                                        [&](std::size_t i) { return !(notes[i]->onset > limit); });
  return static_cast<std::size_t>(end - positions.begin());
}

}  // namespace notation_core::engrave
