#pragma once
// MusicXML 4.0 partwise text from an engraving request: one piano part on two
// staves, or one single-staff part per listed voice with its instrument and
// MIDI settings. The engraving pipeline (and under rules "1.1" the part
// decisions) fixes every bar; this module only prints, line by line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engrave/mod.hpp"
#include "tessiro/json/record.hpp"

namespace notation_core::engrave::musicxml {

// Score extras taken from the request object beside the engraving request.
struct Extras {
  std::optional<double> tempo;                         // quarter notes per minute
  std::vector<std::pair<double, std::string>> chords;  // (beat, chord symbol text)
};

// How one call of write_measures prints its staves.
struct Layout {
  std::vector<std::string> attribute_lines;                 // complete lines after the first bar's time line
  std::vector<std::pair<std::size_t, std::uint8_t>> staves;  // (pipeline staff index, printed staff number)
  std::int32_t octave_shift = 0;                            // added to every written octave
  bool tempo_allowed = true;
  bool chords_allowed = true;
};

// One printed notehead.
struct WrittenHead {
  char step = 'C';
  std::int8_t alter = 0;
  std::int32_t octave = 4;  // never below 0
  // The printed accidental's MusicXML value ("flat-flat", "flat", "natural",
  // "sharp", "double-sharp"): the one the part decisions gave the head, or
  // restate on a head tied over into a new bar.
  std::optional<std::string_view> accidental;
  std::optional<spell::Source> src;  // the performed note it writes, when known
};

// One written event of one layer with what it prints.
struct Attack {
  std::vector<WrittenHead> heads;  // empty for a rest
  const transcribe::WrittenEvent* event = nullptr;
  std::optional<std::string_view> articulation;
  std::optional<std::string_view> dynamic;
  std::optional<std::string_view> slur;
  std::optional<std::string_view> hairpin;
};

// The reply of the "musicxml" operation.
struct MusicXml {
  std::string xml;
  std::vector<transcribe::Warning> warnings;
  std::uint64_t noteCount = 0;  // printed heads; rests not counted
};

// The printed bars of one call of write_measures.
struct Measures {
  std::vector<std::string> bars;  // one text per bar, lines joined by line feeds
  std::vector<transcribe::Warning> warnings;
  std::uint64_t note_count = 0;
};

// What write_measures gives when the pipeline has nothing to engrave.
struct NothingEngraved {
  std::int32_t key_fifths = 0;
};

// One element of the request's "parts" list.
struct PartMeta {
  std::uint64_t voice = 0;  // request voice printed by the part
  std::string name;
  std::optional<std::string> abbreviation;
  std::optional<std::string> instrument;  // instrument id; absent means "piano"
  std::optional<std::uint8_t> program;    // General MIDI program counted from 0
};

// Clef codes of choose_clef.
inline constexpr std::uint8_t kTrebleClef = 0;
inline constexpr std::uint8_t kBassClef = 1;
inline constexpr std::uint8_t kOctaveTrebleClef = 2;

// The title written when the request gives none.
inline constexpr std::string_view kDefaultTitle = "Tessiro arrangement";
inline constexpr std::string_view kBelowRange = "note below MusicXML's range; written an octave up";
inline constexpr std::string_view kVoiceChange =
    "note held over a bar line goes on in another voice; other programs may read it as two notes";

std::string esc(std::string_view text);
// Beats and beat-type texts of the meter ("4/4" when absent); "4" and "4" when unreadable.
std::pair<std::string, std::string> meter_digits(const std::optional<std::string>& meter);
// The document head up to and including the closing part-list line.
std::string header_xml(const std::optional<std::string>& title, const std::vector<std::string>& part_entries);
std::variant<Measures, NothingEngraved> write_measures(const Request& request, const Layout& layout,
                                                       const Extras& extras);
MusicXml to_musicxml(const Request& request, const std::optional<std::string>& title, const Extras& extras);

std::uint8_t choose_clef(const std::vector<double>& pitches);
MusicXml to_musicxml_parts(const Request& request, const std::vector<PartMeta>& parts,
                           const std::optional<std::string>& title, const Extras& extras);
// The voices the parts write (those with notes), or, when no part would be
// written, the voices of the single-part document.
std::vector<std::size_t> written_voices(const Request& request, const std::vector<PartMeta>& parts);

}  // namespace notation_core::engrave::musicxml

namespace tsr::json {

template <>
struct RecordDef<notation_core::engrave::musicxml::MusicXml> {
  using T = notation_core::engrave::musicxml::MusicXml;
  static constexpr std::string_view name = "struct MusicXml";
  static constexpr auto fields =
      std::make_tuple(field("xml", &T::xml), field("warnings", &T::warnings), field("noteCount", &T::noteCount));
};

template <>
struct RecordDef<notation_core::engrave::musicxml::PartMeta> {
  using T = notation_core::engrave::musicxml::PartMeta;
  static constexpr std::string_view name = "struct PartMeta";
  static constexpr auto fields =
      std::make_tuple(field("voice", &T::voice), field("name", &T::name), field("abbreviation", &T::abbreviation),
                      field("instrument", &T::instrument), field("program", &T::program));
};

}  // namespace tsr::json
