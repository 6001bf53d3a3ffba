#pragma once
// The notes of the part being read: its voice lists and the ties that wait
// for their end, indexed so that finding the note a tie stop ends and the
// note a hairpin stop lands on stays logarithmic however many notes wait.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "musicxml_read/reply.hpp"

namespace notation_core::musicxml_read::detail {

using VoiceKey = std::pair<std::uint32_t, std::string>;  // staff, voice text

// A note that started a tie and waits for the note that ends it.
struct WaitingTie {
  std::uint32_t staff = 1;  // the staff and voice of its latest tied piece
  std::string voice;
  NoteOut note;  // its pitch is part of the key
  // The staff and voice of its first piece, where the note stays, when the
  // tie went on in another voice or on another staff.
  std::optional<VoiceKey> home;

  VoiceKey home_voice() const { return home.value_or(VoiceKey{staff, voice}); }
};

// A note ending at `end` meets a note starting at `time` when the two lie
// within this many quarter notes.
inline constexpr double kTieTolerance = 1e-6;
bool meets(double end, double time);

class PartNotes {
 public:
  // Appends a note to the list of its voice.
  void append(std::uint32_t staff, const std::string& voice, NoteOut note);

  // Adds a note at the end of the waiting ties; `home` is the voice of its
  // first piece when that is not this one.
  void wait(std::uint32_t staff, const std::string& voice, NoteOut note, std::optional<VoiceKey> home = std::nullopt);

  // Removes and returns the waiting tie that a tie stop of this pitch at this
  // time ends: the first in list order of the same staff, voice and pitch
  // that ends at the time; else of the same pitch and staff; else of the same
  // pitch; else the first of the same staff, voice and pitch at any time
  // that no new note of theirs has followed (close_waiting).
  std::optional<WaitingTie> take_tie(std::uint32_t staff, const std::string& voice, std::int32_t pitch,
                                     double time);

  // Among the notes of the staff (the voice lists in key order, then the
  // waiting ties) that start before time + 1e-6, the one with the greatest
  // start, the later one on equal starts; null when there is none.
  NoteOut* latest_started(std::uint32_t staff, double time);

  // A new note of this staff, voice and pitch begins at `time`: the ties of
  // the same staff, voice and pitch waiting since then or earlier are no
  // longer ended by a stop at any time (the last rule of take_tie), only by
  // one that meets their end. A later tie stop of the voice then cannot
  // stretch one of them over the new note, and a tie carried on in another
  // voice still joins.
  void close_waiting(std::uint32_t staff, const std::string& voice, std::int32_t pitch, double time);

  // Ends the part: the waiting ties join the voice lists of their first
  // pieces in list order.
  std::map<VoiceKey, std::vector<NoteOut>> finish();

 private:
  using Seq = std::uint64_t;
  using Ends = std::map<double, std::set<Seq>>;  // end time -> waiting ties in list order
  using PitchVoice = std::tuple<std::int32_t, std::uint32_t, std::string>;
  // start, then the order among equal starts: voice lists (0) by voice key
  // and index, then waiting ties (1) by list order.
  using StartKey = std::tuple<double, std::uint8_t, std::uint32_t, std::string, std::uint64_t>;

  void index_waiting(Seq seq, const WaitingTie& tie);
  void unindex_waiting(Seq seq, const WaitingTie& tie);
  static std::optional<Seq> first_meeting(const Ends* ends, double time);

  std::map<VoiceKey, std::vector<NoteOut>> voices_;
  std::map<Seq, WaitingTie> waiting_;
  Seq next_seq_ = 0;
  std::map<PitchVoice, Ends> ends_by_voice_;
  std::map<std::pair<std::int32_t, std::uint32_t>, Ends> ends_by_staff_;
  std::map<std::int32_t, Ends> ends_by_pitch_;
  // The waiting ties that a stop at any time of their staff, voice and pitch
  // may still end: in list order, and by start.
  std::map<PitchVoice, std::set<Seq>> waiting_by_voice_;
  std::map<PitchVoice, std::set<std::pair<double, Seq>>> waiting_starts_by_voice_;
  std::map<std::uint32_t, std::set<StartKey>> starts_by_staff_;
};

}  // namespace notation_core::musicxml_read::detail
