#pragma once
// The score read from a MusicXML file, as the user interface receives it:
// parts of voices of notes (sounding MIDI pitch, start and length in quarter
// notes, a few performance marks), with the score's title, tempo, key, meter,
// pickup, chord symbols and plain-language notices of what was left out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessiro/json/record.hpp"

namespace notation_core::musicxml_read {

struct NoteOut {
  std::int32_t pitch = 0;  // sounding MIDI pitch
  double start = 0.0;      // quarter notes from the beginning of the part
  double duration = 0.0;   // quarter notes, tied notes merged
  std::optional<std::string> articulation;  // "staccato", "accent", "tenuto"
  std::optional<std::string> dynamic;       // "ppp" ... "fff"
  std::optional<std::string> slur;          // "start", "stop"
  std::optional<std::string> hairpin;       // "cresc", "dim", "stop"
  std::optional<std::string> spelling;      // "flat", "sharp": only where the key would spell otherwise
};

struct VoiceOut {
  std::uint32_t staff = 1;
  std::string voice = "1";  // the voice text as written
  std::vector<NoteOut> notes;
};

struct PartOut {
  std::string name;
  std::vector<VoiceOut> voices;
};

// The first key of the document, at concert pitch.
struct KeyOut {
  std::int32_t fifths = 0;
  std::string mode = "major";  // "major" or "minor"
  std::int32_t tonic_pc = 0;
};

struct ChordOut {
  double beat = 0.0;  // quarter notes from the beginning of the part
  std::string text;
};

// A time signature, written as the pair [beats, beat type].
struct Meter {
  std::uint32_t beats = 0;
  std::uint32_t beat_type = 0;
  friend bool operator==(const Meter&, const Meter&) = default;
};

struct Reply {
  std::optional<std::string> title;
  std::vector<PartOut> parts;
  std::optional<KeyOut> key;
  std::optional<Meter> meter;
  std::optional<double> tempo;  // quarter notes per minute
  double pickup = 0.0;          // length of the pickup bar, 0 when there is none
  std::vector<ChordOut> chords;
  std::vector<std::string> notices;
};

}  // namespace notation_core::musicxml_read

namespace tsr::json {

template <>
struct RecordDef<notation_core::musicxml_read::NoteOut> {
  using T = notation_core::musicxml_read::NoteOut;
  static constexpr std::string_view name = "struct NoteOut";
  static constexpr auto fields = std::make_tuple(
      field("pitch", &T::pitch), field("start", &T::start), field("duration", &T::duration),
      field("articulation", &T::articulation), field("dynamic", &T::dynamic), field("slur", &T::slur),
      field("hairpin", &T::hairpin), field("spelling", &T::spelling));
};

template <>
struct RecordDef<notation_core::musicxml_read::VoiceOut> {
  using T = notation_core::musicxml_read::VoiceOut;
  static constexpr std::string_view name = "struct VoiceOut";
  static constexpr auto fields =
      std::make_tuple(field("staff", &T::staff), field("voice", &T::voice), field("notes", &T::notes));
};

template <>
struct RecordDef<notation_core::musicxml_read::PartOut> {
  using T = notation_core::musicxml_read::PartOut;
  static constexpr std::string_view name = "struct PartOut";
  static constexpr auto fields = std::make_tuple(field("name", &T::name), field("voices", &T::voices));
};

template <>
struct RecordDef<notation_core::musicxml_read::KeyOut> {
  using T = notation_core::musicxml_read::KeyOut;
  static constexpr std::string_view name = "struct KeyOut";
  static constexpr auto fields =
      std::make_tuple(field("fifths", &T::fifths), field("mode", &T::mode), field("tonicPc", &T::tonic_pc));
};

template <>
struct RecordDef<notation_core::musicxml_read::ChordOut> {
  using T = notation_core::musicxml_read::ChordOut;
  static constexpr std::string_view name = "struct ChordOut";
  static constexpr auto fields = std::make_tuple(field("beat", &T::beat), field("text", &T::text));
};

template <>
struct RecordDef<notation_core::musicxml_read::Meter> {
  using T = notation_core::musicxml_read::Meter;
  static constexpr std::string_view name = "tuple";
  static constexpr auto fields = std::make_tuple(field("beats", &T::beats), field("beat_type", &T::beat_type));
  static constexpr auto array_form = ArrayForm::Tuple;
};

template <>
struct RecordDef<notation_core::musicxml_read::Reply> {
  using T = notation_core::musicxml_read::Reply;
  static constexpr std::string_view name = "struct Reply";
  static constexpr auto fields = std::make_tuple(
      field("title", &T::title), field("parts", &T::parts), field("key", &T::key), field("meter", &T::meter),
      field("tempo", &T::tempo), field("pickup", &T::pickup), field("chords", &T::chords),
      field("notices", &T::notices));
};

}  // namespace tsr::json
