// The notes of the harmony voices at one melody position (split so that
// each position has notes of its own) and the bounded range of a part.

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/four_part_satb/four_part_satb_ctx.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

namespace {

// Times closer than this count as equal, so rounding in a sum such as start + duration neither
// makes two touching notes overlap nor leaves a sliver when one is cut.
constexpr double kEps = 1e-6;

// A zero, negative or NaN duration counts as 0.01, which gives such a note an end after its start,
// so it can still be found sounding in a window.
double effective_duration(const types::Note& n) { return n.duration > 0 ? n.duration : 0.01; }

}  // namespace

// Neighbours go by list order within the voice, not by time, and the first and last notes lack one
// side. After a split the neighbour can be the other half of the same held note, with the same
// pitch. The caller must pass a valid voice and note index.
std::pair<std::optional<double>, std::optional<double>> Ctx::get_adjacent_voice_pitches(std::size_t voice,
                                                                                         std::size_t note) const {
  const auto& notes = voices[voice].notes;
  std::optional<double> before;
  std::optional<double> after;
  if (note > 0) before = notes[note - 1].pitch;
  if (note + 1 < notes.size()) after = notes[note + 1].pitch;
  return {before, after};
}

// Cuts a note in two at t and returns the index of the second half, or nothing when t is outside
// the note or within kEps of either end. A note from 0 to 4 cut at 1.5 becomes 0 to 1.5 and 1.5 to
// 4, durations 1.5 and 2.5. Later notes of the voice move up by one index, and references into its
// note list may no longer hold.
std::optional<std::size_t> Ctx::split_note_at_time(std::size_t voice, std::size_t note, double t) {
  auto& notes = voices[voice].notes;
  const double s = notes[note].start;
  const double e = effective_duration(notes[note]);
  if (t <= s + kEps || t >= s + e - kEps) return std::nullopt;
  // The second half starts as a full copy, so pitch and the other fields carry over and just the
  // times change.
  types::Note second = notes[note];
  second.start = t;
  second.duration = s + e - t;
  notes[note].duration = t - s;
  notes.insert(notes.begin() + static_cast<std::ptrdiff_t>(note + 1), std::move(second));
  if (voice_splits.size() < voices.size()) voice_splits.resize(voices.size());
  // Two counters record the cut: the one for this voice makes its timeline stale, the overall one
  // makes the kept entries of the positions stale.
  ++voice_splits[voice];
  ++splits;
  return note + 1;
}

// Builds, or reuses, the search tables of one voice: starts, running latest ends and a tree of
// ends. Reuse rests on the voice's split count and note count alone, so code that moves a start or
// changes a duration must also change one of these. The reference can go stale once a note of the
// voice is split; ask again instead of holding it.
const Ctx::Timeline& Ctx::timeline(std::size_t voice) {
  if (timelines.size() < voices.size()) timelines.resize(voices.size());
  if (voice_splits.size() < voices.size()) voice_splits.resize(voices.size());
  std::optional<Timeline>& slot = timelines[voice];
  if (slot && slot->splits == voice_splits[voice] && slot->starts.size() == voices[voice].notes.size()) return *slot;
  Timeline& t = slot.emplace();
  t.splits = voice_splits[voice];
  const auto& notes = voices[voice].notes;
  t.ordered = true;
  double latest = -std::numeric_limits<double>::infinity();
  std::vector<double> ends;
  ends.reserve(notes.size());
  for (std::size_t k = 0; k < notes.size(); ++k) {
    const double s = notes[k].start;
    // Equal starts still count as ordered. A NaN or a step back rules out binary search, and
    // voice_notes_at_position then scans the voice in full.
    if (std::isnan(s) || (k > 0 && s < notes[k - 1].start)) t.ordered = false;
    t.starts.push_back(s);
    // A NaN end never sounds, so it leaves the running latest end alone.
    latest = std::max(latest, s + effective_duration(notes[k]));
    // The running maximum never falls, which makes it searchable by bisection even when ends are
    // out of order: ends 4, 2, 5 are stored as 4, 4, 5.
    t.latest_end.push_back(latest);
    ends.push_back(s + effective_duration(notes[k]));
  }
  t.ends = max_tree::MaxTree(ends);
  return t;
}

namespace {

// The walk's choice among notes [from, to) of an ordered timeline, all of
// which start before the window's end: the first whose end passes the
// onset; when it is struck by the onset, the chain of later ones struck by
// then that each start more than kEps after the one kept and also pass it.
// Found down the timeline's tree of ends, however many notes overlap.
std::optional<std::size_t> sounding_choice(const Ctx::Timeline& t, std::size_t from, std::size_t to, double onset) {
  const double by = onset + kEps;
  std::optional<std::size_t> pick = t.ends.first_above(from, to, by);
  // When the first note still sounding starts after the onset, it is already the earliest such
  // start, because the starts are in order, so nothing later can beat it.
  if (!pick || !(t.starts[*pick] <= by)) return pick;
  const auto begin = t.starts.begin();
  // One past the last note that starts by the onset. The picked note is itself among these, so
  // struck is at least pick + 1 and the range searched below is valid.
  const auto struck = static_cast<std::size_t>(
      std::upper_bound(begin + static_cast<std::ptrdiff_t>(*pick), begin + static_cast<std::ptrdiff_t>(to), by) - begin);
  for (;;) {
    // Jumps past notes that start within kEps of the one kept, so ties stay with the earlier note.
    // With onset 2 and notes starting at 0, 1 and 2 that all end at 4, the pick moves 0, 1, 2 and
    // stops there. It moves forward on each round, so the loop ends.
    const auto later = static_cast<std::size_t>(std::upper_bound(begin + static_cast<std::ptrdiff_t>(*pick) + 1,
                                                                 begin + static_cast<std::ptrdiff_t>(struck),
                                                                 t.starts[*pick] + kEps) -
                                                begin);
    const std::optional<std::size_t> next = t.ends.first_above(later, struck, by);
    if (!next) return pick;
    pick = next;
  }
}

}  // namespace

// Returns a copy, which later calls cannot overwrite.
Entries Ctx::build_voice_notes_at_position(std::size_t i) { return voice_notes_at_position(i); }

// Gives one entry for each voice that sounds in the melody note's window; a silent voice has none,
// so the list can be shorter than the voices. Asking can change the notes, since those that cross
// the window's edges are cut there. The reference may point to a scratch list that the next call
// clears, so copy it to keep it.
const Entries& Ctx::voice_notes_at_position(std::size_t i) {
  Entries& out = unkept_entries;
  out.clear();
  if (i >= melody_notes.size()) return out;
  if (position_entries.size() < melody_notes.size()) position_entries.resize(melody_notes.size());
  std::optional<PositionEntries>& kept = position_entries[i];
  // Entries hold note indices, so a kept list serves only while no voice has been split and no
  // note count has changed since.
  if (kept && kept->splits == splits && kept->note_counts == note_counts_id()) return kept->entries;
  const std::uint64_t splits_before = splits;
  const types::Note& m = melody_notes[i];
  const double onset = m.start;
  // The second test covers a duration so small beside the start that adding it changes nothing. A
  // zero-length melody note at 3 gets the window 3 to 3.01.
  const double end = m.duration > 0 && m.start + m.duration > m.start ? m.start + m.duration : m.start + 0.01;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    const auto& notes = voices[v].notes;
    // With the starts in order, the notes before `from` end by the onset and
    // those from `to` on start at the end or later: the scan skips them all.
    std::size_t from = 0;
    std::size_t to = notes.size();
    std::optional<std::size_t> chosen;
    const Timeline& t = timeline(v);
    if (t.ordered) {
      const auto starts_before = std::partition_point(t.starts.begin(), t.starts.end(),
                                                      [&](double s) { return s < end - kEps; });
      to = static_cast<std::size_t>(starts_before - t.starts.begin());
      const auto last = t.latest_end.begin() + static_cast<std::ptrdiff_t>(to);
      const auto ended =
          std::partition_point(t.latest_end.begin(), last, [&](double e) { return !(e > onset + kEps); });
      from = static_cast<std::size_t>(ended - t.latest_end.begin());
      if (!std::isnan(onset) && !std::isnan(end)) chosen = sounding_choice(t, from, to, onset);
    }
    // Starts at the end of the range, and so does nothing, when the tree has already answered. It
    // scans when the starts are unordered or the window has a NaN.
    for (std::size_t k = t.ordered && !std::isnan(onset) && !std::isnan(end) ? to : from; k < to; ++k) {
      const double s = notes[k].start;
      // The comparisons are negated so that a NaN start or end skips the note.
      if (!(s < end - kEps) || !(s + effective_duration(notes[k]) > onset + kEps)) continue;
      if (!chosen) {
        chosen = k;
        continue;
      }
      const double cs = notes[*chosen].start;
      const bool c_by = cs <= onset + kEps;
      const bool k_by = s <= onset + kEps;
      // A note struck by the onset beats one that enters later; among struck ones the latest start
      // wins, among later ones the earliest. With onset 4 and starts 2, 4 and 4.5, the note at 4
      // is taken. Differences within kEps keep the earlier index.
      if ((k_by && !c_by) || (k_by && c_by && s > cs + kEps) || (!k_by && !c_by && s < cs - kEps)) chosen = k;
    }
    if (!chosen) continue;
    std::size_t idx = *chosen;
    if (voices[v].notes[idx].start < onset - kEps)
      if (const auto second = split_note_at_time(v, idx, onset)) idx = *second;
    const auto& n = voices[v].notes[idx];
    // Cuts off what sounds past the window; the entry keeps the first half, so idx stands. A note
    // from 0 to 8 under a window from 2 to 4 ends as three pieces, and the entry names the middle
    // one. The reference n must not be used after this insert.
    if (n.start + effective_duration(n) > end + kEps) split_note_at_time(v, idx, end);
    out.push_back(entry_for(v, idx));
  }
  // A result is kept only when this call cut nothing. After a cut, the next call finds the notes
  // already fitted and can keep its list.
  if (splits == splits_before) {
    PositionEntries& p = kept.emplace();
    p.splits = splits;
    p.note_counts = note_counts_id();
    p.entries = out;
    return p.entries;
  }
  return out;
}

// Names the current set of note counts with a number that goes up whenever the counts differ from
// those last seen. This catches notes added or removed without a split. Returning to earlier
// counts still gives a new number.
std::uint64_t Ctx::note_counts_id() {
  bool same = seen_note_counts.size() == voices.size();
  for (std::size_t v = 0; same && v < voices.size(); ++v) same = seen_note_counts[v] == voices[v].notes.size();
  if (!same) {
    seen_note_counts.clear();
    for (const auto& voice : voices) seen_note_counts.push_back(voice.notes.size());
    ++seen_note_counts_id;
  }
  return seen_note_counts_id;
}

// Voices above the melody come first in the index order, then those below. With above_count 1,
// voice 2 is below and has side_index 1. A voice without an assigned role falls back to role 2
// below or 1 above.
VoiceNoteEntry Ctx::entry_for(std::size_t v, std::size_t note) const {
  VoiceNoteEntry e;
  e.voice = v;
  e.note = note;
  e.below = v >= above_count;
  e.side_index = e.below ? v - above_count : v;
  e.side_count = e.below ? below_count : above_count;
  e.role = v < role_by_voice.size() ? role_by_voice[v] : (e.below ? Role{2} : Role{1});
  return e;
}

// Needs t of at least 1, since t - 1 is unsigned and would wrap at 0.
TransitionFacts Ctx::transition_facts(std::size_t t) const {
  TransitionFacts f;
  f.i = t;
  f.m0 = melody_pitch(t - 1);
  f.m1 = melody_pitch(t);
  f.t0 = resolve_triad_pitch_classes_at_position(t - 1);
  f.t1 = resolve_triad_pitch_classes_at_position(t);
  return f;
}

bool Ctx::complete_transition_entries(std::size_t t, Entries& previous, Entries& current) {
  // Copied before the second call, which may reuse the list that this one returned. As above, t
  // must be at least 1.
  previous = voice_notes_at_position(t - 1);
  current = voice_notes_at_position(t);
  return complete(previous) && complete(current);
}

// Insertion sort with a strict comparison, so entries of the same voice keep their order.
void sort_by_voice(Entries& entries) {
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const VoiceNoteEntry e = entries[i];
    std::size_t j = i;
    for (; j > 0 && e.voice < entries[j - 1].voice; --j) entries[j] = entries[j - 1];
    entries[j] = e;
  }
}

Assignments Ctx::assignments_of(const Entries& entries) const {
  Assignments out;
  for (const auto& e : entries) out.emplace_back(e.voice, entry_pitch(e));
  return out;
}

std::vector<double> Ctx::pitches_of(const Entries& entries) const {
  std::vector<double> out;
  for (const auto& e : entries) out.push_back(entry_pitch(e));
  return out;
}

PartMap Ctx::part_map_of(const Entries& entries, double melody_pitch) const {
  // build_part_pitch_map of assignments_of(entries), without the list between.
  PartMap map{};
  // The melody goes in first, so an entry that shares its role would replace it. Roles without a
  // note stay empty, and a voice with no assigned role is left out.
  map[melody_role] = melody_pitch;
  for (const auto& e : entries)
    if (e.voice < role_by_voice.size()) map[role_by_voice[e.voice]] = entry_pitch(e);
  return map;
}

// Empty for no index, an index past the melody or an incomplete position. Like the call it makes,
// it can split notes.
std::optional<PartMap> Ctx::optional_window_part_pitches(std::optional<std::size_t> i) {
  if (!i || *i >= melody_notes.size()) return std::nullopt;
  const Entries& entries = voice_notes_at_position(*i);
  if (!complete(entries)) return std::nullopt;
  return part_map_of(entries, melody_pitch(*i));
}

// Above the melody the floor is fixed. Below it, a low melody sets a floor by band, and the
// general minimum still wins where it is higher. A melody at 50 falls in the band up to 52, which
// gives 33 for the lowest voice and 38 for the others; above 55 the general minimum stands alone.
double Ctx::part_floor(std::size_t voice, bool below, double m) const {
  if (!below) return harmony_min_pitch_upper;
  const bool lowest = voice == bass_voice_index || voice + 1 == voices.size();
  const double base = lowest ? harmony_min_pitch_bass : harmony_min_pitch_upper;
  static constexpr double kLowest[] = {29, 31, 33, 35};
  static constexpr double kOther[] = {36, 37, 38, 39};
  static constexpr double kBands[] = {45, 48, 52, 55};
  for (std::size_t k = 0; k < 4; ++k)
    if (m <= kBands[k]) return std::max(base, lowest ? kLowest[k] : kOther[k]);
  return base;
}

double Ctx::part_ceiling(std::size_t voice, bool below) const {
  if (!voice_max_pitch) return std::numeric_limits<double>::infinity();
  return voice_max_pitch(voice, below ? "below" : "above");
}

// Narrows a part's own range by its neighbours in the map, where role r - 1 is the part above and
// r + 1 the part below. It stays at least 1 from both, and roles 0 and 1 stay within 12 of the
// part below. With lower 60, upper 67 and role 1, an otherwise wider range becomes 61 to 66.
std::optional<BoundedRange> Ctx::get_bounded_range_for_info_at_position(const VoiceNoteEntry& entry,
                                                                        const PartMap& map, double m) const {
  const Role r = entry.role;
  const std::optional<double> upper = r > 0 ? map[r - 1] : std::nullopt;
  const std::optional<double> lower = r < 3 ? map[r + 1] : std::nullopt;
  double floor = part_floor(entry.voice, entry.below, m);
  double ceiling = part_ceiling(entry.voice, entry.below);
  // This can raise the ceiling, so it must come before the neighbour limits, which then cut the
  // result down.
  if (melody_role == 0 && entry.below && lower && r == role_below_melody) ceiling = std::max(ceiling, m - 1);
  if (lower) {
    floor = std::max(floor, *lower + 1);
    if (r <= 1) ceiling = std::min(ceiling, *lower + 12);
  }
  if (upper) ceiling = std::min(ceiling, *upper - 1);
  // Equal bounds are still a range of one pitch.
  if (floor > ceiling) return std::nullopt;
  return BoundedRange{floor, ceiling};
}

// Fills in the pitches around the note, the side and the role. The allowed classes and pitch
// limits are left for the caller to set, as enumerate_window_pitch_combinations does.
ListArgs Ctx::list_args_for(const VoiceNoteEntry& e, double anchor) const {
  ListArgs a;
  std::tie(a.previous_pitch, a.next_pitch) = get_adjacent_voice_pitches(e.voice, e.note);
  a.anchor_pitch = anchor;
  a.current_pitch = entry_pitch(e);
  a.below_anchor = e.below;
  a.role = e.role;
  return a;
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
