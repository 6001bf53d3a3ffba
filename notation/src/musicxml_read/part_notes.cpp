/*
 * Finished notes go into per-voice lists, while a tied note whose end has not come is held in a
 * map under a rising sequence number. Ordered indexes beside that map answer two questions by
 * range lookup: which waiting tie ends at a given time, and which note of a staff started last.
 * Adding or taking a tie updates the map and the indexes together, and close_waiting withdraws a
 * tie only from the two indexes behind the any-time rule. finish folds the remaining ties into the
 * lists and leaves the object empty for the next part.
 */
#include "musicxml_read/part_notes.hpp"

#include <cmath>
#include <iterator>

namespace notation_core::musicxml_read::detail {

namespace {

// Prunes the end and the group once they are empty. first_meeting and take_tie dereference begin()
// of each set they find, so an empty set must not stay in an index.
template <class Map, class Key>
void erase_seq(Map& map, const Key& key, double end, std::uint64_t seq) {
  const auto group = map.find(key);
  if (group == map.end()) return;
  const auto at = group->second.find(end);
  if (at == group->second.end()) return;
  at->second.erase(seq);
  if (at->second.empty()) group->second.erase(at);
  if (group->second.empty()) map.erase(group);
}

template <class Map, class Key>
const typename Map::mapped_type* find_group(const Map& map, const Key& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// Both bounds are inclusive: time 4 accepts ends from 3.999999 to 4.000001. A NaN on either side
// compares false.
bool meets(double end, double time) { return end >= time - kTieTolerance && end <= time + kTieTolerance; }

void PartNotes::append(std::uint32_t staff, const std::string& voice, NoteOut note) {
  auto& list = voices_[{staff, voice}];
  // The size before the push is the note's position in its list, which latest_started uses later.
  // A NaN start stays out because it would break the ordering of the set.
  if (!std::isnan(note.start)) starts_by_staff_[staff].emplace(note.start, 0, staff, voice, list.size());
  list.push_back(std::move(note));
}

void PartNotes::wait(std::uint32_t staff, const std::string& voice, NoteOut note, std::optional<VoiceKey> home) {
  const Seq seq = next_seq_++;
  if (home == VoiceKey{staff, voice}) home.reset();
  const auto& tie = waiting_.emplace(seq, WaitingTie{staff, voice, std::move(note), std::move(home)}).first->second;
  index_waiting(seq, tie);
}

// unindex_waiting recomputes these keys from the note, so pitch, start and duration must not
// change while the tie waits, not even through the pointer latest_started returns.
void PartNotes::index_waiting(Seq seq, const WaitingTie& tie) {
  const std::int32_t pitch = tie.note.pitch;
  const double end = tie.note.start + tie.note.duration;
  if (!std::isnan(end)) {
    ends_by_voice_[{pitch, tie.staff, tie.voice}][end].insert(seq);
    ends_by_staff_[{pitch, tie.staff}][end].insert(seq);
    ends_by_pitch_[pitch][end].insert(seq);
  }
  // A tie with a NaN start or end is still listed here, so the any-time rule can find it.
  waiting_by_voice_[{pitch, tie.staff, tie.voice}].insert(seq);
  if (!std::isnan(tie.note.start)) {
    starts_by_staff_[tie.staff].emplace(tie.note.start, 1, 0, std::string(), seq);
    waiting_starts_by_voice_[{pitch, tie.staff, tie.voice}].emplace(tie.note.start, seq);
  }
}

void PartNotes::unindex_waiting(Seq seq, const WaitingTie& tie) {
  const std::int32_t pitch = tie.note.pitch;
  const double end = tie.note.start + tie.note.duration;
  if (!std::isnan(end)) {
    erase_seq(ends_by_voice_, PitchVoice{pitch, tie.staff, tie.voice}, end, seq);
    erase_seq(ends_by_staff_, std::make_pair(pitch, tie.staff), end, seq);
    erase_seq(ends_by_pitch_, pitch, end, seq);
  }
  // The group may already be gone, since close_waiting can have withdrawn this tie.
  if (const auto group = waiting_by_voice_.find({pitch, tie.staff, tie.voice}); group != waiting_by_voice_.end()) {
    group->second.erase(seq);
    if (group->second.empty()) waiting_by_voice_.erase(group);
  }
  if (!std::isnan(tie.note.start)) {
    const auto staff = starts_by_staff_.find(tie.staff);
    if (staff != starts_by_staff_.end()) {
      staff->second.erase(StartKey{tie.note.start, 1, 0, std::string(), seq});
      if (staff->second.empty()) starts_by_staff_.erase(staff);
    }
    if (const auto group = waiting_starts_by_voice_.find({pitch, tie.staff, tie.voice});
        group != waiting_starts_by_voice_.end()) {
      group->second.erase({tie.note.start, seq});
      if (group->second.empty()) waiting_starts_by_voice_.erase(group);
    }
  }
}

// Picks the lowest sequence number, not the nearest end: with tie 7 ending at 3.9999995 and tie 3
// at 4.0, time 4 gives tie 3.
std::optional<PartNotes::Seq> PartNotes::first_meeting(const Ends* ends, double time) {
  if (ends == nullptr || std::isnan(time)) return std::nullopt;
  std::optional<Seq> first;
  // Ends that meet the time form one range of the ordered keys; within an end
  // the waiting ties are in list order.
  for (auto it = ends->lower_bound(time - kTieTolerance); it != ends->end() && meets(it->first, time); ++it) {
    const Seq seq = *it->second.begin();
    if (!first || seq < *first) first = seq;
  }
  return first;
}

std::optional<WaitingTie> PartNotes::take_tie(std::uint32_t staff, const std::string& voice, std::int32_t pitch,
                                              double time) {
  const PitchVoice pitch_voice{pitch, staff, voice};
  std::optional<Seq> found = first_meeting(find_group(ends_by_voice_, pitch_voice), time);
  if (!found) found = first_meeting(find_group(ends_by_staff_, std::make_pair(pitch, staff)), time);
  if (!found) found = first_meeting(find_group(ends_by_pitch_, pitch), time);
  if (!found) {
    if (const auto* any = find_group(waiting_by_voice_, pitch_voice)) found = *any->begin();
  }
  if (!found) return std::nullopt;
  // The extracted node owns the tie, so unindex_waiting can still read its keys after it has left
  // the map; the note is moved out only afterwards.
  auto node = waiting_.extract(*found);
  unindex_waiting(*found, node.mapped());
  return std::move(node.mapped());
}

// With a new note at 4, ties that started at 0 or 4 are withdrawn and one that started at 5 stays.
// The ties remain in waiting_ and in the indexes by end.
void PartNotes::close_waiting(std::uint32_t staff, const std::string& voice, std::int32_t pitch, double time) {
  if (std::isnan(time)) return;
  const PitchVoice key{pitch, staff, voice};
  const auto starts = waiting_starts_by_voice_.find(key);
  if (starts == waiting_starts_by_voice_.end()) return;
  // at() finds the group because a tie in the index by start is also in this one.
  auto& any_time = waiting_by_voice_.at(key);
  auto it = starts->second.begin();
  for (; it != starts->second.end() && it->first <= time + kTieTolerance; ++it) any_time.erase(it->second);
  starts->second.erase(starts->second.begin(), it);
  if (starts->second.empty()) waiting_starts_by_voice_.erase(starts);
  // Ties with a NaN start can keep this set filled after the index by start has run empty.
  if (any_time.empty()) waiting_by_voice_.erase(key);
}

// The pointer leads into a voice list or a waiting tie, so use it before the next append, take_tie
// or finish, which can move or remove the note.
NoteOut* PartNotes::latest_started(std::uint32_t staff, double time) {
  const auto starts = starts_by_staff_.find(staff);
  if (starts == starts_by_staff_.end() || std::isnan(time)) return nullptr;
  // The first key that starts at time + tolerance or later; the one before it
  // is the latest that starts earlier.
  const auto after = starts->second.lower_bound(StartKey{time + kTieTolerance, 0, 0, std::string(), 0});
  if (after == starts->second.begin()) return nullptr;
  const auto& [start, kind, voice_staff, voice, index] = *std::prev(after);
  // The last key field is a sequence number for a waiting tie and a list position for a finished
  // note.
  if (kind == 1) return &waiting_.at(index).note;
  return &voices_.at({voice_staff, voice}).at(index);
}

// Only the waiting ties need placing. The reset also drops index entries that would point at moved
// notes, and numbering restarts at 0.
std::map<VoiceKey, std::vector<NoteOut>> PartNotes::finish() {
  for (auto& [seq, tie] : waiting_) voices_[tie.home_voice()].push_back(std::move(tie.note));
  auto voices = std::move(voices_);
  *this = PartNotes{};
  return voices;
}

}  // namespace notation_core::musicxml_read::detail
