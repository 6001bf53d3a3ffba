#pragma once
// The state of one pass over a MusicXML document, shared by the event
// handlers of the notes and time model (parse.cpp) and those of the score
// summary: key, meter, chord symbols, title, tempo and notices (summary.cpp).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "musicxml_read/part_notes.hpp"
#include "musicxml_read/reply.hpp"
#include "tessiro/result.hpp"

namespace notation_core::musicxml_read::detail {

// The elements the reader acts on; every other element is Other.
enum class El : std::uint8_t {
  Other,
  Accent, Alter, Arpeggiate, Attributes, Backup, BassAlter, BassStep, BeatType, Beats, Chord,
  Chromatic, Coda, Cue, Direction, Divisions, Duration, Dynamics, Ending, F, FF, FFF, Fermata,
  Fifths, Forward, Frame, Fret, Glissando, Grace, Harmony, InvertedMordent, Key, Kind, Lyric,
  MF, MP, Measure, Mode, Mordent, MovementTitle, Note, Octave, OctaveChange, Offset, P, PP, PPP, Part,
  PartName, Pedal, Pitch, Repeat, Rest, RootAlter, RootStep, ScorePart, ScorePartwise,
  ScoreTimewise, Segno, Slur, Sound, Staccatissimo, Staccato, Staff, Step, String, StrongAccent,
  Tenuto, Tie, Tied, Time, Transpose, Tremolo, TrillMark, Turn, Unpitched, Voice, Wedge,
  WorkTitle, Words,
};

// The element a local name stands for.
El element_of(std::string_view local_name);

// What the reader leaves out, counted over the whole document.
enum class Skipped : std::uint8_t { Lyrics, Repeats, Microtones, Grace, Cue, Percussion, Tab, Markings, Count };

// The note whose elements are being read.
struct NoteDraft {
  std::string voice = "1";
  std::uint32_t staff = 1;
  std::optional<std::int32_t> step;  // pitch class of the written letter
  std::int32_t alter = 0;
  std::int32_t octave = 4;
  std::optional<double> duration;  // in divisions
  bool rest = false;
  bool chord = false;
  bool grace = false;
  bool cue = false;
  bool unpitched = false;
  bool has_tie_elements = false;
  bool tie_start = false;
  bool tie_stop = false;
  bool tied_start = false;
  bool tied_stop = false;
  std::optional<std::string> articulation;
  std::optional<std::string> slur;
};

// A backup or forward element being read.
struct Move {
  bool backward = false;
  std::optional<double> length;  // in divisions
};

// A chord symbol being read.
struct ChordDraft {
  std::optional<std::string> root;
  std::int32_t root_alter = 0;
  std::optional<std::string> bass;
  std::int32_t bass_alter = 0;
  std::optional<std::string> kind;
  std::optional<std::string> display;
  double offset = 0.0;  // in quarter notes after the position it stands at
};

// Everything that starts afresh with each part.
struct PartState {
  std::string id;
  double divisions = 1.0;
  double bar_length = 4.0;  // quarter notes
  std::int32_t transposition = 0;  // semitones from written to sounding pitch
  std::uint64_t measure_index = 0;
  double measure_start = 0.0;
  bool key_seen = false;
  bool meter_seen = false;
  PartNotes notes;  // voice lists and waiting ties
  std::map<std::uint32_t, std::string> pending_dynamics;
  std::map<std::uint32_t, std::string> pending_wedges;
  // Texts of the transpose, key and time elements being read.
  std::optional<std::string> chromatic;
  std::optional<std::string> octave_change;
  std::optional<std::int32_t> key_fifths;
  std::optional<std::string> key_mode;
  std::optional<std::string> beats;
  std::optional<std::string> beat_type;
  // The key read in the attributes element being read: fifths and minor flag.
  std::optional<std::pair<std::int32_t, bool>> key_read;
};

class Reader {
 public:
  // Event handlers. The parent is the enclosing element (for an end tag, the
  // new top of the element stack); attributes as in attr().
  void start(El element, El parent, const char* const* attributes);
  void end(El element, El parent, std::string_view text);

  // Set when the reader has decided to stop: the message for the user.
  const std::optional<std::string>& refusal() const { return refusal_; }

  // End of input: the finished reply, or the message of a document without a
  // part-wise root.
  tsr::Result<Reply> finish();

  // Element stack bookkeeping for the "in a note" and "in a backup or
  // forward" conditions.
  void entered(El element);
  void left(El element);

 private:
  void start_part(std::string id);
  void emit_note();
  void flush_direction();
  void close_measure();
  void close_part();
  void count(Skipped what) { ++skipped_[static_cast<std::size_t>(what)]; }
  std::uint64_t counted(Skipped what) const { return skipped_[static_cast<std::size_t>(what)]; }

  // Score summary (summary.cpp).
  void summary_start(El element, const char* const* attributes);
  void summary_end(El element, El parent, std::string_view text);
  void end_transpose();
  void end_attributes();
  void end_time();
  void end_harmony();
  std::vector<std::string> notices(bool pickup_found) const;

  std::optional<std::string> refusal_;
  bool partwise_ = false;

  // Document.
  std::optional<std::string> title_;
  std::optional<double> tempo_;
  std::optional<KeyOut> key_;
  std::optional<Meter> meter_;
  std::vector<std::string> changes_;
  std::vector<ChordOut> chords_;
  std::optional<std::size_t> chord_part_;  // the part whose chord symbols are kept
  bool has_measures_ = false;
  double first_measure_length_ = 0.0;
  std::array<std::uint64_t, static_cast<std::size_t>(Skipped::Count)> skipped_{};
  std::map<std::string, std::string> part_names_;
  std::string score_part_id_;
  std::vector<PartOut> parts_;

  // Element context.
  std::size_t note_depth_ = 0;
  std::size_t move_depth_ = 0;
  bool in_note() const { return note_depth_ > 0; }

  // Part, measure and note.
  PartState part_;
  double position_ = 0.0;
  double furthest_ = 0.0;
  double last_chord_base_ = 0.0;  // start of the last non-chord note, kept across measures
  NoteDraft note_;
  std::optional<Move> move_;
  std::uint32_t direction_staff_ = 1;
  std::optional<std::string> direction_dynamic_;
  std::optional<std::string> direction_wedge_;
  std::optional<ChordDraft> harmony_;
};

}  // namespace notation_core::musicxml_read::detail
