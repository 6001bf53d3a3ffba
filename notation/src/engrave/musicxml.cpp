/*
 * Turns a request into the text of a MusicXML document, either as one piano part on two staves or
 * as one part for each listed voice. Both ways go through write_measures, which runs the pipeline,
 * walks bars, staves, layers and events in that order, and returns one text per bar for the caller
 * to wrap in header and part tags. State carried from bar to bar keeps voice numbers, octave
 * lines, slurs and wedges consistent. A voice's latest note is held back until the next one is
 * known, so bars must be visited in order and a bar's text can be completed long after the bar was
 * walked.
 */
#include "engrave/musicxml.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engrave/meter.hpp"
#include "engrave/plan.hpp"
#include "engrave/rhythm.hpp"
#include "engrave/spell.hpp"
#include "engrave/transcribe.hpp"
#include "tessiro/numeric.hpp"

namespace notation_core::engrave::musicxml {

namespace {

// Slack in beats for placing chord symbols: both ends of an attack's window are moved back by it,
// so a symbol a rounding error before an attack still belongs to that attack.
constexpr double kTol = 1e-6;
// Divisions of one quarter note. 96 has factors of both 2 and 3, so a sixteenth is 24, a
// sixty-fourth 6 and an eighth of a triplet 32, all whole. The divisions elements below spell out
// 96 as text, so a change here must be made there too, or the lengths would be read on the wrong
// scale.
constexpr std::int64_t kDivisions = 96;
constexpr std::string_view kDtd = "http://www.musicxml.org/dtds/partwise.dtd";

// Durations, backups and chord offsets go through this one conversion, so they share a scale and a
// rounding: half a beat gives 48.
std::int64_t divisions(double beats) { return transcribe::round_ticks(beats * static_cast<double>(kDivisions)); }

std::string indent(std::size_t n, std::string_view line) { return std::string(n, ' ') + std::string(line); }

// Empty lines are skipped, so optional pieces can be passed on without leaving blank lines in the
// document. There is no newline at the end; callers that put texts together add their own.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    if (l.empty()) continue;
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

// Length in bytes of a white-space code point at the start of `s`, or 0.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  // The cast matters where char is signed: a byte such as 0xC2 would be negative there and match
  // none of the comparisons below.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (s.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;
  }
  if (s.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
      return 3;                                           // U+2000..U+200A, U+2028, U+2029, U+202F
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Length in bytes of a white-space code point at the end of `s`, or 0.
std::size_t trailing_space(std::string_view s) {
  // Tries the last one, two and three bytes and accepts a length when leading_space takes up
  // exactly that many. For a no-break space (C2 A0) the lone A0 is no match, then the pair is, so
  // the character is never cut in half.
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    const std::string_view tail = s.substr(s.size() - n);
    if (leading_space(tail) == n) return n;
  }
  return 0;
}

// Unicode white space removed from both ends.
std::string_view trim(std::string_view s) {
  while (const std::size_t n = leading_space(s)) s.remove_prefix(n);
  while (const std::size_t n = trailing_space(s)) s.remove_suffix(n);
  // The result points into the caller's text, so that text has to outlive it. Text made up of
  // white space alone comes back empty.
  return s;
}

// Empty text does not count as digits, so a meter such as "/4" is turned down by meter_digits.
// What passes can be put into XML without escaping.
bool ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Beams for one note of a group, one for an eighth. The default also covers longer values, so an
// event in a beam group gets at least one beam.
std::size_t beam_count(rhythm::NoteValue v) {
  switch (v) {
    case rhythm::NoteValue::Sixteenth: return 2;
    case rhythm::NoteValue::ThirtySecond: return 3;
    case rhythm::NoteValue::SixtyFourth: return 4;
    default: return 1;
  }
}

// ---- chord symbols ----

// Counts sharps and flats from `pos` on, a double sharp or double flat sign
// as two; leaves `pos` after them.
std::int64_t count_alterations(std::string_view s, std::size_t& pos) {
  // Reads signs for as long as they follow each other and adds them up. For "F##m" from position 1
  // the result is 2 and the position ends at 3, on the "m"; for "Bb7" it is -1 and the rest is
  // "7". Signs in opposite directions cancel out.
  struct Sign {
    std::string_view text;
    std::int64_t alter;
  };
  static constexpr Sign kSigns[] = {
      {"#", 1}, {"b", -1}, {"\u266F", 1}, {"\u266D", -1}, {"\U0001D12A", 2}, {"\U0001D12B", -2},
  };
  std::int64_t n = 0;
  while (pos < s.size()) {
    const std::string_view rest = s.substr(pos);
    const auto sign = std::find_if(std::begin(kSigns), std::end(kSigns),
                                   [&](const Sign& x) { return rest.starts_with(x.text); });
    if (sign == std::end(kSigns)) break;
    n += sign->alter;
    pos += sign->text.size();
  }
  return n;
}

// Capitals only: a text like "N.C." has no root letter and so yields no harmony line.
bool chord_letter(char c) { return c >= 'A' && c <= 'G'; }

// Maps what follows the root to a MusicXML kind. The whole suffix must match and case counts: "m7"
// is a minor seventh, "M7" a major one. An unlisted suffix becomes "other", and since harmony_line
// also writes the suffix as the kind's text, the reader can still show it.
std::string_view chord_kind(std::string_view suffix) {
  struct Entry {
    std::string_view suffix;
    std::string_view kind;
  };
  static constexpr Entry kKinds[] = {
      {"", "major"},
      {"M", "major"},
      {"maj", "major"},
      {"m", "minor"},
      {"-", "minor"},
      {"min", "minor"},
      {"o", "diminished"},
      {"\u00B0", "diminished"},
      {"dim", "diminished"},
      {"+", "augmented"},
      {"aug", "augmented"},
      {"5", "power"},
      {"6", "major-sixth"},
      {"m6", "minor-sixth"},
      {"7", "dominant"},
      {"9", "dominant-ninth"},
      {"11", "dominant-11th"},
      {"13", "dominant-13th"},
      {"M7", "major-seventh"},
      {"\u0394", "major-seventh"},
      {"\u03947", "major-seventh"},
      {"ma7", "major-seventh"},
      {"maj7", "major-seventh"},
      {"m7", "minor-seventh"},
      {"-7", "minor-seventh"},
      {"min7", "minor-seventh"},
      {"o7", "diminished-seventh"},
      {"\u00B07", "diminished-seventh"},
      {"dim7", "diminished-seventh"},
      {"\u00F8", "half-diminished"},
      {"\u00F87", "half-diminished"},
      {"m7b5", "half-diminished"},
      {"m7\u266D5", "half-diminished"},
      {"+7", "augmented-seventh"},
      {"7#5", "augmented-seventh"},
      {"aug7", "augmented-seventh"},
      {"mM7", "major-minor"},
      {"mMaj7", "major-minor"},
      {"m(maj7)", "major-minor"},
      {"M9", "major-ninth"},
      {"maj9", "major-ninth"},
      {"m9", "minor-ninth"},
      {"sus", "suspended-fourth"},
      {"sus4", "suspended-fourth"},
      {"sus2", "suspended-second"},
  };
  for (const Entry& e : kKinds)
    if (e.suffix == suffix) return e.kind;
  return "other";
}

// The harmony line of a chord symbol at `beat` printed before an attack
// starting at `start`; nothing when the text has no root letter.
std::optional<std::string> harmony_line(double beat, std::string_view text, double start) {
  // For "Bb7/D" at beat 2.5 before an attack at 2, the root is B with alter -1, the kind is
  // dominant with text "7", the bass is D and the offset 48. Without a slash, find gives npos,
  // which makes the first substr the whole text and leaves the bass empty.
  const std::size_t slash = text.find('/');
  const std::string_view chord = text.substr(0, slash);
  const std::string_view bass = slash == std::string_view::npos ? std::string_view{} : text.substr(slash + 1);
  if (chord.empty() || !chord_letter(chord[0])) return std::nullopt;
  std::size_t pos = 1;
  const std::int64_t root_alter = count_alterations(chord, pos);
  const std::string_view suffix = chord.substr(pos);
  std::string line = "<harmony><root><root-step>";
  line += chord[0];
  line += "</root-step>";
  if (root_alter != 0) line += "<root-alter>" + std::to_string(root_alter) + "</root-alter>";
  line += "</root><kind text=\"" + esc(suffix) + "\">" + std::string(chord_kind(suffix)) + "</kind>";
  // A bass that does not begin with a letter from A to G is left out while the chord itself is
  // still written.
  if (!bass.empty() && chord_letter(bass[0])) {
    std::size_t bpos = 1;
    const std::int64_t bass_alter = count_alterations(bass, bpos);
    line += "<bass><bass-step>";
    line += bass[0];
    line += "</bass-step>";
    if (bass_alter != 0) line += "<bass-alter>" + std::to_string(bass_alter) + "</bass-alter>";
    line += "</bass>";
  }
  // The window that picks the symbols starts kTol before the attack, so the difference can be
  // slightly negative; the clamp makes it zero, and a zero offset is not written.
  const std::int64_t offset = divisions(std::max(beat - start, 0.0));
  if (offset > 0) line += "<offset>" + std::to_string(offset) + "</offset>";
  // Staff 1 is fixed because write_measures asks for harmony lines only while writing the staff
  // printed as number 1.
  line += "<staff>1</staff></harmony>";
  return indent(6, line);
}

// The chord symbols ordered by beat once, for finding those that fall in an attack.
class ChordSymbols {
 public:
  // Sorts positions rather than the symbols, so callers can go on indexing their own list. Symbols
  // with a NaN beat are left out, since NaN has no place in an order and would make the sort's
  // behaviour undefined.
  explicit ChordSymbols(const std::vector<std::pair<double, std::string>>& chords) : beats_(chords.size()) {
    for (std::size_t i = 0; i < chords.size(); ++i) {
      beats_[i] = chords[i].first;
      if (!std::isnan(beats_[i])) by_beat_.push_back(i);
    }
    std::stable_sort(by_beat_.begin(), by_beat_.end(), [&](std::size_t a, std::size_t b) { return beats_[a] < beats_[b]; });
  }

  // Positions, in list order, of the symbols with from <= beat < to.
  std::vector<std::size_t> within(double from, double to) const {
    // Both binary searches rely on the order made in the constructor. The test of lo against hi
    // covers an empty window and one whose end lies before its start, where the range would
    // otherwise run backwards. The final sort returns the hits to list order, so symbols on nearby
    // beats are printed as the caller listed them.
    const auto lo = std::partition_point(by_beat_.begin(), by_beat_.end(), [&](std::size_t i) { return beats_[i] < from; });
    const auto hi = std::partition_point(by_beat_.begin(), by_beat_.end(), [&](std::size_t i) { return beats_[i] < to; });
    std::vector<std::size_t> out;
    if (lo < hi) out.assign(lo, hi);
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::vector<double> beats_;
  std::vector<std::size_t> by_beat_;
};

// ---- attacks ----

// The MusicXML value of a printed accidental of the part decisions.
std::optional<std::string_view> accidental_value(const std::optional<std::string>& text) {
  // A text outside these five gives no accidental element; the alteration of the head is still
  // written in its pitch.
  if (!text) return std::nullopt;
  if (*text == "bb") return "flat-flat";
  if (*text == "b") return "flat";
  if (*text == "n") return "natural";
  if (*text == "#") return "sharp";
  if (*text == "##") return "double-sharp";
  return std::nullopt;
}

// One mark per attack: the first source in the given order that has the mark decides, and the same
// mark on other notes of the chord is not repeated.
std::optional<std::string_view> first_mark(const std::vector<const SourceNote*>& sources,
                                           std::optional<std::string_view> SourceNote::*mark) {
  for (const SourceNote* n : sources)
    if (n->*mark) return n->*mark;
  return std::nullopt;
}

// Makes one attack for each event of the layer, with the same index, which write_measures relies
// on when it looks up beams, tuplets and stems by k. Attacks keep pointers to the layer's events,
// so the layer must outlive them.
std::vector<Attack> build_attacks(const plan::BarPart& layer, const DecidedPart* decided, double grid,
                                  const spell::Key& key, std::vector<transcribe::Warning>& warnings) {
  std::optional<PartNotes> regridded;
  const PartNotes& notes = notes_for(layer, grid, regridded);
  std::vector<Attack> attacks;
  for (std::size_t k = 0; k < layer.events.size(); ++k) {
    const transcribe::WrittenEvent& ev = layer.events[k];
    Attack a;
    a.event = &ev;
    if (ev.is_rest) {
      attacks.push_back(std::move(a));
      continue;
    }
    std::vector<const SourceNote*> sources;
    // The decided heads are used only when there is a decision at the same index and it is a note.
    // In other cases the heads are worked out below from the performed notes, without printed
    // accidentals.
    if (decided != nullptr && k < decided->events.size() && decided->events[k].kind == EventKind::Note) {
      const DecidedEvent& d = decided->events[k];
      for (const Head& h : d.heads) {
        const auto& printed = h.accidental ? h.accidental : h.restate;
        // A MusicXML pitch gives the sounding octave even under an octave line, while the decided
        // head has the octave it is drawn in. A head drawn in octave 5 with a shift of 1 is
        // written as octave 6, and the octave line makes the reader draw it lower.
        a.heads.push_back(WrittenHead{h.letter, h.alter, h.octave + d.ottava, accidental_value(printed), std::nullopt});
        if (!h.src) continue;
        a.heads.back().src = spell::Source{(*h.src)[0], (*h.src)[1]};
        // A head whose source cannot be found is still written; it just adds nothing to the marks
        // gathered below.
        if (const SourceNote* n = notes.find((*h.src)[0], (*h.src)[1])) sources.push_back(n);
      }
    } else {
      // Looks up the performed notes by the onset if the event has one, else by its start. When
      // there are none, the event's own pitch becomes a single head without a source, so a note
      // event never ends up without heads. Sorting by pitch puts the lowest head first, the one
      // that note_xml gives the beams and marks.
      sources = notes.heads_at(ev.onset.value_or(ev.start));
      std::vector<std::pair<double, std::optional<spell::Source>>> pitches;
      for (const SourceNote* n : sources) pitches.emplace_back(n->pitch, spell::Source{n->source_voice, n->source_index});
      if (pitches.empty()) pitches.emplace_back(ev.pitch, std::nullopt);
      tsr::stable_sort_by_key_nan_last(pitches, [](const auto& p) { return p.first; });
      for (const auto& [p, src] : pitches) {
        const Spelled s = spell::spell_note(key, p);
        a.heads.push_back(WrittenHead{s.letter, s.alter, s.octave, std::nullopt, src});
      }
    }
    // MusicXML octaves start at 0, so a lower head is raised to octave 0 and reported, one warning
    // for each such head.
    for (WrittenHead& h : a.heads) {
      if (h.octave >= 0) continue;
      h.octave = 0;
      warnings.push_back(transcribe::Warning{ev.bar, ev.start, std::string(kBelowRange)});
    }
    a.articulation = first_mark(sources, &SourceNote::articulation);
    a.dynamic = first_mark(sources, &SourceNote::dynamic);
    a.slur = first_mark(sources, &SourceNote::slur);
    // Unlike the other marks, a hairpin is not cleared for tied pieces here; note_xml, after and
    // attack_text test tied_from and tied_to for it themselves.
    a.hairpin = first_mark(sources, &SourceNote::hairpin);
    // A note written as tied pieces: what starts with it on the first piece, a slur's stop on the last.
    if (ev.tied_from) {
      a.articulation.reset();
      a.dynamic.reset();
      if (a.slur == "start") a.slur.reset();
    }
    // A middle piece, tied on both sides, passes both tests, so it keeps neither the start nor the
    // stop of a slur.
    if (ev.tied_to && a.slur == "stop") a.slur.reset();
    attacks.push_back(std::move(a));
  }
  return attacks;
}

// ---- note elements ----

std::string_view beam_value(std::size_t position, std::size_t size, std::size_t b, std::size_t prev,
                            std::size_t next) {
  // Beam b joins a neighbour when that neighbour has at least b beams. For an eighth and two
  // sixteenths (counts 1, 2, 2), beam 1 gives begin, continue, end; beam 2 begins on the second
  // note, as the first has too few, and ends on the third. For a dotted eighth and a sixteenth,
  // beam 2 finds no partner and becomes a backward hook.
  if (size == 1) return "backward hook";
  if (position == 0) return next >= b ? "begin" : "forward hook";
  if (position + 1 == size) return prev >= b ? "end" : "backward hook";
  if (prev >= b) return next >= b ? "continue" : "end";
  return next >= b ? "begin" : "forward hook";
}

// Beams come from the decided groups, which list event indexes; an event in no group, or a layer
// without decisions, gets none. The neighbours are the previous and next members of the group,
// which need not be neighbouring events of the layer.
std::vector<std::string> beam_lines(const plan::BarPart& layer, const DecidedPart* decided, std::size_t k) {
  std::vector<std::string> lines;
  if (decided == nullptr) return lines;
  const auto group = std::find_if(decided->beams.begin(), decided->beams.end(), [&](const auto& g) {
    return std::find(g.begin(), g.end(), k) != g.end();
  });
  if (group == decided->beams.end()) return lines;
  const auto count = [&](std::size_t index) {
    return index < layer.events.size() ? beam_count(layer.events[index].notated.value) : std::size_t{1};
  };
  const auto at = static_cast<std::size_t>(std::find(group->begin(), group->end(), k) - group->begin());
  const std::size_t size = group->size();
  const std::size_t prev = at > 0 ? count((*group)[at - 1]) : 0;
  const std::size_t next = at + 1 < size ? count((*group)[at + 1]) : 0;
  for (std::size_t b = 1; b <= count(k); ++b)
    lines.push_back(indent(8, "<beam number=\"" + std::to_string(b) + "\">" +
                                  std::string(beam_value(at, size, b, prev, next)) + "</beam>"));
  return lines;
}

// What the heads of one attack have in common. The duration is in divisions, and an empty stem
// leaves the direction to the reader. Beams and tuplet marks are stored here once, and note_xml
// writes them on the first head only.
struct NoteLook {
  std::int64_t duration = 0;
  std::string_view type;
  std::string dots;
  std::string time_modification;
  std::optional<std::string_view> stem;
  std::vector<std::string> beams;
  bool hidden = false;
  bool tuplet_start = false;
  bool tuplet_stop = false;
  std::int64_t voice = 1;
  std::uint8_t staff = 1;
};

// One note or rest element, with the directions of an attack's first note;
// `close_slur` ends an open slur on it.
std::vector<std::string> note_xml(const Attack& a, const std::string& content, bool chord_member,
                                  const NoteLook& look, std::optional<std::string_view> accidental, bool close_slur) {
  const transcribe::WrittenEvent& ev = *a.event;
  std::vector<std::string> lines;
  // Directions stand before the note they belong to and are written once per chord. A wedge starts
  // on the first of several tied pieces, otherwise it would be opened again on every piece.
  if (!chord_member) {
    if (a.dynamic)
      lines.push_back(indent(6, "<direction placement=\"below\"><direction-type><dynamics><" + std::string(*a.dynamic) +
                                    "/></dynamics></direction-type></direction>"));
    if (a.hairpin && !ev.tied_from && (*a.hairpin == "cresc" || *a.hairpin == "dim"))
      lines.push_back(indent(6, std::string("<direction placement=\"below\"><direction-type><wedge type=\"") +
                                    (*a.hairpin == "cresc" ? "crescendo" : "diminuendo") +
                                    "\" number=\"1\"/></direction-type></direction>"));
  }
  // The child elements follow the sequence the MusicXML schema prescribes: chord, pitch or rest,
  // duration, tie, voice, type, dots, accidental, time modification, stem, staff, beams,
  // notations. Moving one makes the document invalid even though the content stays the same.
  lines.push_back(indent(6, look.hidden ? "<note print-object=\"no\">" : "<note>"));
  // The chord element tells the reader that this note starts with the one before it, so its
  // duration does not move time forward.
  if (chord_member) lines.push_back(indent(8, "<chord/>"));
  lines.push_back(indent(8, content));
  lines.push_back(indent(8, "<duration>" + std::to_string(look.duration) + "</duration>"));
  if (ev.tied_from) lines.push_back(indent(8, "<tie type=\"stop\"/>"));
  if (ev.tied_to) lines.push_back(indent(8, "<tie type=\"start\"/>"));
  lines.push_back(indent(8, "<voice>" + std::to_string(look.voice) + "</voice>"));
  lines.push_back(indent(8, "<type>" + std::string(look.type) + "</type>"));
  if (!look.dots.empty()) lines.push_back(indent(8, look.dots));
  if (accidental) lines.push_back(indent(8, "<accidental>" + std::string(*accidental) + "</accidental>"));
  if (!look.time_modification.empty()) lines.push_back(indent(8, look.time_modification));
  if (look.stem) lines.push_back(indent(8, "<stem>" + std::string(*look.stem) + "</stem>"));
  lines.push_back(indent(8, "<staff>" + std::to_string(look.staff) + "</staff>"));
  if (!chord_member) lines.insert(lines.end(), look.beams.begin(), look.beams.end());
  // The tie elements above concern the sound and the tied elements here the drawn curve, so both
  // are written, and on every head of the chord. The other notations belong to the attack and
  // stand on its first head.
  std::string notations;
  if (ev.tied_from) notations += "<tied type=\"stop\"/>";
  if (ev.tied_to) notations += "<tied type=\"start\"/>";
  if (!chord_member) {
    if (a.articulation) notations += "<articulations><" + std::string(*a.articulation) + "/></articulations>";
    if (a.slur) notations += "<slur type=\"" + std::string(*a.slur) + "\" number=\"1\"/>";
    if (close_slur) notations += "<slur type=\"stop\" number=\"1\"/>";
    if (look.tuplet_start) notations += "<tuplet type=\"start\" number=\"1\"/>";
    if (look.tuplet_stop) notations += "<tuplet type=\"stop\" number=\"1\"/>";
  }
  if (!notations.empty()) lines.push_back(indent(8, "<notations>" + notations + "</notations>"));
  lines.push_back(indent(6, "</note>"));
  return lines;
}

// A natural pitch carries no alter element; the accidental to be printed is a separate element in
// note_xml.
std::string pitch_xml(const WrittenHead& h) {
  std::string s = "<pitch><step>";
  s += h.step;
  s += "</step>";
  if (h.alter != 0) s += "<alter>" + std::to_string(h.alter) + "</alter>";
  s += "<octave>" + std::to_string(h.octave) + "</octave></pitch>";
  return s;
}

const std::string& wedge_stop_line() {
  static const std::string kLine = indent(6, "<direction placement=\"below\"><direction-type><wedge type=\"stop\" "
                                             "number=\"1\"/></direction-type></direction>");
  return kLine;
}

// What a voice still has open after the attacks printed so far.
struct OpenMarks {
  // Kept for each voice in write_measures, and also used to tell attack_text which marks it has to
  // end.
  bool slur = false;
  bool wedge = false;
};

// The slur and wedge an attack leaves open, from those open before it.
OpenMarks after(OpenMarks open, const Attack& a) {
  // An absent mark compares unequal to any text, so it changes nothing. The tie tests on the
  // hairpin mirror those for the wedge start in note_xml and for the stop in attack_text. If the
  // conditions drift apart, a wedge could be closed twice or stay open at the end of the voice.
  if (a.slur == "start") open.slur = true;
  else if (a.slur == "stop") open.slur = false;
  if ((a.hairpin == "cresc" || a.hairpin == "dim") && !a.event->tied_from) open.wedge = true;
  else if (a.hairpin == "stop" && !a.event->tied_to) open.wedge = false;
  return open;
}

// The text of one attack after the lines already gathered for it (its chord
// symbols); `close` ends the slur and the wedge it leaves open.
std::string attack_text(const Attack& a, const NoteLook& look, std::vector<std::string> lines, OpenMarks close) {
  // A rest ignores the marks to close. On a note, the slur stop goes to the first head alone, and
  // the wedge stop follows the last head. The attack's own stop and a forced one share one
  // condition, so a single line is written when both hold.
  const transcribe::WrittenEvent& ev = *a.event;
  const auto append = [&](const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
  };
  if (ev.is_rest) {
    append(note_xml(a, "<rest/>", false, look, std::nullopt, false));
  } else {
    for (std::size_t h = 0; h < a.heads.size(); ++h)
      append(note_xml(a, pitch_xml(a.heads[h]), h > 0, look, a.heads[h].accidental, close.slur && h == 0));
    if ((a.hairpin == "stop" && !ev.tied_to) || close.wedge) lines.push_back(wedge_stop_line());
  }
  return join(lines);
}

// The bar texts of one call, each joined once nothing in it waits any more.
class BarTexts {
 public:
  // Entries keep the order in which they were added or held, whatever the order in which the held
  // ones are filled. A bar is joined when finish has been called and no place is waiting,
  // whichever comes last; a bar still waiting would come out of take as an empty text.
  explicit BarTexts(std::size_t bars) : entries_(bars), waiting_(bars, 0), done_(bars, false), joined_(bars) {}

  void add(std::size_t bar, std::string entry) { entries_[bar].push_back(std::move(entry)); }

  // Holds a place in the bar for an entry written later; returns its position.
  std::size_t hold(std::size_t bar) {
    // The position returned stays valid because entries are only appended until the bar is joined,
    // and it cannot be joined while this place waits.
    ++waiting_[bar];
    entries_[bar].emplace_back();
    return entries_[bar].size() - 1;
  }

  // Call it once for each held place: the waiting count is unsigned and would wrap on a second
  // call.
  void fill(std::size_t bar, std::size_t at, std::string entry) {
    entries_[bar][at] = std::move(entry);
    --waiting_[bar];
    settle(bar);
  }

  void finish(std::size_t bar) {
    done_[bar] = true;
    settle(bar);
  }

  std::vector<std::string> take() { return std::move(joined_); }

 private:
  void settle(std::size_t bar) {
    if (!done_[bar] || waiting_[bar] != 0) return;
    joined_[bar] = join(entries_[bar]);
    // Swapping with a temporary frees the memory of the pieces, which clear would keep, so long
    // scores do not hold both the pieces and the joined text.
    std::vector<std::string>().swap(entries_[bar]);
  }

  std::vector<std::vector<std::string>> entries_;
  std::vector<std::size_t> waiting_;
  std::vector<bool> done_;
  std::vector<std::string> joined_;
};

// The latest note attack of a voice, printed once it is known whether the
// voice's music goes on after it.
struct LastNote {
  // The bar and position of the place held for this note in BarTexts. The bar may lie well before
  // the current one when the voice has rested since.
  std::size_t bar = 0;
  std::size_t at = 0;
  Attack attack;
  NoteLook look;
  std::vector<std::string> lines;
};

// ---- bars ----

std::string octave_shift_start(std::int8_t value, std::uint8_t staff) {
  // A value of 1 gives a line above the staff with size 8 and type "down", as the notes are drawn
  // lower than they sound; -1 gives one below with type "up"; 2 and -2 give size 15. The staff
  // number doubles as the line's number, so lines on two staves can overlap without being
  // confused.
  const std::string n = std::to_string(staff);
  const bool two = value == 2 || value == -2;
  return indent(6, std::string("<direction placement=\"") + (value > 0 ? "above" : "below") +
                       "\"><direction-type><octave-shift type=\"" + (value > 0 ? "down" : "up") + "\" size=\"" +
                       (two ? "15" : "8") + "\" number=\"" + n + "\"/></direction-type><staff>" + n +
                       "</staff></direction>");
}

// Takes the shift that is ending, not the new one, so that the size matches the line's start.
std::string octave_shift_stop(std::int8_t state, std::uint8_t staff) {
  const std::string n = std::to_string(staff);
  const bool two = state == 2 || state == -2;
  return indent(6, std::string("<direction><direction-type><octave-shift type=\"stop\" size=\"") + (two ? "15" : "8") +
                       "\" number=\"" + n + "\"/></direction-type><staff>" + n + "</staff></direction>");
}

using Memory = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // (layer key, slot)

// Carried from bar to bar for one printed staff: the octave line now open, the slots its voices
// used, and the slots its source notes were written in.
struct StaffState {
  std::int8_t ottava = 0;
  Memory memory;
  // The slot each source note was written in last.
  std::map<spell::Source, std::uint64_t> source_slots;
};

// The first voice stands for the whole layer. Layers without voices share one key, the largest
// number.
std::uint64_t layer_key(const plan::BarPart& part) {
  return part.voices.empty() ? std::numeric_limits<std::uint64_t>::max() : part.voices.front();
}

std::optional<std::uint64_t> remembered(const Memory& memory, std::uint64_t key) {
  for (const auto& [k, slot] : memory)
    if (k == key) return slot;
  return std::nullopt;
}

// The old entry is removed first, so a key has at most one slot.
void remember(Memory& memory, std::uint64_t key, std::uint64_t slot) {
  std::erase_if(memory, [&](const auto& e) { return e.first == key; });
  memory.emplace_back(key, slot);
}

// The source notes of a note event of a layer: every head's, else the written line's.
void event_sources(const transcribe::WrittenEvent& ev, const DecidedEvent* decided, std::vector<spell::Source>& out) {
  if (ev.is_rest) return;
  if (decided != nullptr && decided->kind == EventKind::Note)
    for (const Head& h : decided->heads)
      if (h.src) out.emplace_back((*h.src)[0], (*h.src)[1]);
  // The line's own source is added after those of the heads, so a note can be listed twice. That
  // does no harm, as the lists are used to look up a slot or to overwrite one by key.
  if (ev.source) out.push_back(*ev.source);
}

// One layer of a staff in a bar, with its decided part when there is one.
struct LayerIn {
  // The part must be set, since the methods read it unchecked; the decided part may be null, and
  // then the sources come from the written events alone.
  const plan::BarPart* part = nullptr;
  const DecidedPart* decided = nullptr;

  const DecidedEvent* decided_event(std::size_t k) const {
    return decided != nullptr && k < decided->events.size() ? &decided->events[k] : nullptr;
  }
  // The source notes the layer holds over from the bar before, if it begins with one.
  std::vector<spell::Source> held_in() const {
    std::vector<spell::Source> out;
    if (!part->events.empty() && part->events[0].tied_from) event_sources(part->events[0], decided_event(0), out);
    return out;
  }
  std::vector<spell::Source> sources() const {
    std::vector<spell::Source> out;
    for (std::size_t k = 0; k < part->events.size(); ++k) event_sources(part->events[k], decided_event(k), out);
    return out;
  }
};

// The slot a layer's held-over note was written in.
std::optional<std::uint64_t> held_slot(const LayerIn& layer, const StaffState& state) {
  // The first held note with a known slot decides for the whole layer, even if other notes of the
  // chord were last written elsewhere.
  for (const spell::Source& n : layer.held_in())
    if (const auto it = state.source_slots.find(n); it != state.source_slots.end()) return it->second;
  return std::nullopt;
}

// MusicXML voice of every layer, by its slot: slots 0 and 1 are the staff's
// two voices, a further slot a voice of its own that neither staff uses, so
// its notes are neither dropped nor merged into another voice. The first two
// layers take slots 0 and 1, kept stable across bars under rules "1.1"; there
// a note held over a bar line also keeps the slot it was written in.
std::vector<std::int64_t> layer_voices(const std::vector<LayerIn>& layers, bool rules11, std::uint8_t staff_number,
                                       StaffState& state) {
  Memory& memory = state.memory;
  const std::size_t n = layers.size();
  std::vector<std::optional<std::uint64_t>> slots(n);
  std::vector<std::uint64_t> taken;
  const auto free = [&](std::uint64_t s) { return std::find(taken.begin(), taken.end(), s) == taken.end(); };
  const auto take = [&](std::size_t j, std::uint64_t s) {
    slots[j] = s;
    taken.push_back(s);
  };
  // Held notes choose first, so a tie joins two heads of the same voice. If two layers hold notes
  // from the same slot, the earlier layer gets it and the later one is placed below.
  if (rules11)
    for (std::size_t j = 0; j < n; ++j)
      if (const auto h = held_slot(layers[j], state); h && free(*h)) take(j, *h);
  // What each layer takes when no held note decides: a remembered slot of the
  // first two layers' voices, else its place.
  std::vector<std::uint64_t> wanted(n);
  for (std::size_t j = 0; j < n; ++j) wanted[j] = j;
  if (rules11 && n >= 2) {
    // A held note can put one of the first two layers in slot 2 or higher. Such a slot is not used
    // here, since the sum 1 - slot only makes sense for 0 and 1.
    const auto below_two = [](std::optional<std::uint64_t> s) { return s && *s < 2 ? s : std::nullopt; };
    std::uint64_t slot0 = 0;
    // A slot already taken by a held note goes before memory, and the first layer before the
    // second. The two wishes are always 0 and 1 in some order: if the first layer's voice is
    // remembered in slot 1, the wishes are 1 and 0.
    if (slots[0] && *slots[0] < 2) slot0 = *slots[0];
    else if (slots[1] && *slots[1] < 2) slot0 = 1 - *slots[1];
    else if (const auto s = below_two(remembered(memory, layer_key(*layers[0].part)))) slot0 = *s;
    else if (const auto s1 = below_two(remembered(memory, layer_key(*layers[1].part)))) slot0 = 1 - *s1;
    wanted[0] = slot0;
    wanted[1] = 1 - slot0;
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (slots[j]) continue;
    std::uint64_t s = wanted[j];
    // When the wanted slot is taken, the lowest free one is used, so no two layers of a staff
    // share a voice in a bar.
    if (!free(s))
      for (s = 0; !free(s);) ++s;
    take(j, s);
  }
  if (rules11 && n >= 2) {
    remember(memory, layer_key(*layers[0].part), *slots[0]);
    remember(memory, layer_key(*layers[1].part), *slots[1]);
  } else if (rules11 && n == 1 && !layers[0].part->voices.empty()) {
    // A layer alone on the staff also removes whichever other voice was remembered in its slot.
    // Say A had slot 0 and B slot 1, and B now stands alone in slot 0: A is forgotten, and when
    // both return B keeps 0 and A gets 1.
    const std::uint64_t key = layer_key(*layers[0].part);
    std::erase_if(memory, [&](const auto& e) { return e.first == key || e.second == *slots[0]; });
    memory.emplace_back(key, *slots[0]);
  }
  std::vector<std::int64_t> voices;
  for (std::size_t j = 0; j < n; ++j) {
    const auto s = static_cast<std::int64_t>(*slots[j]);
    // Staff 1 gets voices 1 and 2 for slots 0 and 1, then 5, 7, 9 and so on; staff 2 gets 3 and 4,
    // then 6, 8, 10. Odd and even numbers keep the further voices of the two staves apart.
    voices.push_back(s < 2 ? (staff_number == 1 ? 1 : 3) + s : (staff_number == 1 ? 5 : 6) + 2 * (s - 2));
    // Recorded for every note, not only tied ones, so that held_slot can find it in the next bar.
    if (rules11)
      for (const spell::Source& note : layers[j].sources()) state.source_slots.insert_or_assign(note, *slots[j]);
  }
  return voices;
}

// The first event with a shift speaks for the whole staff and bar, so a line starts or ends at a
// bar, not inside it. Zero means no line.
std::int8_t staff_ottava(const DecidedStaff* staff) {
  if (staff == nullptr) return 0;
  for (const auto& p : staff->parts)
    for (const auto& e : p.events)
      if (e.ottava != 0) return e.ottava;
  return 0;
}

}  // namespace

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters other than tab and line breaks cannot stand in an XML document, not even escaped.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        // Bytes from 0x80 on arrive here unchanged, so UTF-8 text stays whole. That depends on the
        // unsigned cast above: as signed values they would be below 0x20 and be dropped.
        out += c;
    }
  }
  return out;
}

// " 3 / 4 " gives "3" and "4". A missing meter, one without a slash, or one with anything but
// digits on either side, such as "3+2/8", gives 4/4. As the two texts are pure digits, they are
// written without escaping.
std::pair<std::string, std::string> meter_digits(const std::optional<std::string>& meter) {
  const std::string_view text = trim(meter ? std::string_view(*meter) : std::string_view("4/4"));
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view beats = trim(text.substr(0, slash));
    const std::string_view type = trim(text.substr(slash + 1));
    if (ascii_digits(beats) && ascii_digits(type)) return {std::string(beats), std::string(type)};
  }
  return {"4", "4"};
}

// The title is escaped here, but the part entries go in as finished XML, so their makers must
// escape names. The score-partwise element is left open; the caller adds the parts and closes it.
std::string header_xml(const std::optional<std::string>& title, const std::vector<std::string>& part_entries) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" \"" + std::string(kDtd) +
         "\">\n";
  out += "<score-partwise version=\"4.0\">\n";
  out += "  <work><work-title>" + (title ? esc(*title) : std::string(kDefaultTitle)) + "</work-title></work>\n";
  out += "  <identification><encoding><software>Tessiro</software></encoding></identification>\n";
  out += "  <part-list>\n";
  for (const auto& e : part_entries) out += "    " + e + "\n";
  out += "  </part-list>\n";
  return out;
}

std::variant<Measures, NothingEngraved> write_measures(const Request& request, const Layout& layout,
                                                       const Extras& extras) {
  const PipelineOutput out = pipeline(request);
  if (out.empty) return NothingEngraved{out.key_fifths};
  const bool rules11 = request.rules == Rules::V1_1;
  // Decisions exist only under rules "1.1". Without them the heads, beams and stems below use
  // their fallbacks.
  std::optional<Decisions> decisions;
  if (rules11) decisions = engrave(request);
  const auto [beats, beat_type] = meter_digits(request.meter);
  const spell::Key key = request.key.value_or(spell::Key{});
  const bool chords_here = rules11 && layout.chords_allowed && !extras.chords.empty();
  const ChordSymbols symbols(chords_here ? extras.chords : std::vector<std::pair<double, std::string>>{});

  Measures result;
  result.warnings = out.warnings;
  // Indexed by position in the layout, not by staff of the plan, so each printed staff has a state
  // of its own.
  std::vector<StaffState> states(layout.staves.size());
  const auto bar_total = static_cast<std::size_t>(out.bar_count);
  BarTexts texts(bar_total);
  // By (printed staff, voice): the slur and wedge left open, and the latest note.
  using VoiceKey = std::pair<std::size_t, std::int64_t>;
  std::map<VoiceKey, OpenMarks> open;
  std::map<VoiceKey, LastNote> last_notes;
  // The voice each note tied on to the next bar was printed in, and the notes
  // already warned as going on in another voice.
  std::map<spell::Source, std::int64_t> tied_on;
  // Keeps the warning to one per note, however many bar lines it is tied across.
  std::set<spell::Source> changed_voice;
  const auto print_last = [&](LastNote& n, OpenMarks close) {
    texts.fill(n.bar, n.at, attack_text(n.attack, n.look, std::move(n.lines), close));
  };
  for (std::int64_t bar = 0; bar < out.bar_count; ++bar) {
    const auto b = static_cast<std::size_t>(bar);
    std::vector<std::string> lines;
    // Moves the gathered lines into the bar's entries and starts afresh. It has to run before a
    // place is held, or lines belonging before the held note would end up after it.
    const auto flush = [&] {
      std::string text = join(lines);
      if (!text.empty()) texts.add(b, std::move(text));
      lines.clear();
    };
    // With a pickup, the first bar is number 0 and the third is number 2; without one they are 1
    // and 3.
    if (out.pickup > 0 && bar == 0) lines.push_back(indent(4, "<measure number=\"0\" implicit=\"yes\">"));
    else lines.push_back(indent(4, "<measure number=\"" + std::to_string(out.pickup > 0 ? bar : bar + 1) + "\">"));
    if (bar == 0) {
      lines.push_back(indent(6, "<attributes>"));
      lines.push_back(indent(8, "<divisions>96</divisions>"));
      // Under rules "1.1" a minor key says so: the fifths alone read as the
      // relative major. A song without a key has no key signature.
      const bool minor = rules11 && request.key && request.key->mode == spell::Mode::Minor;
      if (request.key)
        lines.push_back(indent(8, "<key><fifths>" + std::to_string(out.key_fifths) + "</fifths>" +
                                      (minor ? "<mode>minor</mode>" : "") + "</key>"));
      lines.push_back(indent(8, "<time><beats>" + beats + "</beats><beat-type>" + beat_type + "</beat-type></time>"));
      lines.insert(lines.end(), layout.attribute_lines.begin(), layout.attribute_lines.end());
      lines.push_back(indent(6, "</attributes>"));
      // The test for more than zero also turns down NaN. The tempo is rounded to a whole number
      // once, so the printed mark and the playback tempo agree.
      if (rules11 && layout.tempo_allowed && extras.tempo && *extras.tempo > 0) {
        const std::string t = std::to_string(transcribe::round_ticks(*extras.tempo));
        lines.push_back(indent(6, "<direction placement=\"above\"><direction-type><metronome><beat-unit>quarter"
                                  "</beat-unit><per-minute>" +
                                      t + "</per-minute></metronome></direction-type><staff>1</staff><sound tempo=\"" +
                                      t + "\"/></direction>"));
      }
    }
    // Length in divisions of the layer written last in this bar. It carries over from one staff to
    // the next, so the first layer of the second staff also goes back to the start of the bar.
    std::int64_t backup = 0;
    for (std::size_t si = 0; si < layout.staves.size(); ++si) {
      const auto [staff_index, staff_number] = layout.staves[si];
      StaffState& state = states[si];
      const plan::StaffPlan& staff_plan = staff_index == 0 ? out.upper : out.lower;
      const DecidedStaff* decided = nullptr;
      if (decisions && b < decisions->bars.size() && staff_index < 2) decided = &decisions->bars[b][staff_index];

      std::vector<std::string> queued;
      const std::int8_t value = staff_ottava(decided);
      // When the shift changes directly, say from one octave to two, the old line's stop is queued
      // before the new line's start, since both use the staff's number.
      if (value != state.ottava) {
        if (state.ottava != 0) queued.push_back(octave_shift_stop(state.ottava, staff_number));
        if (value != 0) queued.push_back(octave_shift_start(value, staff_number));
        state.ottava = value;
      }

      // Lives for this staff and bar only, while held notes keep pointers to their events until a
      // later note or the end. The events put here must therefore be rests, which are printed at
      // once; held notes point into the pipeline's result, which lasts for the whole call.
      plan::BarPart padded;
      std::vector<const plan::BarPart*> layers;
      if (b < staff_plan.bars.size())
        for (const auto& p : staff_plan.bars[b].parts) layers.push_back(&p);
      if (layers.empty()) {
        std::optional<meter::MeterInfo> info;
        if (rules11) info = meter::MeterInfo::of(out.meter);
        padded.events = plan::pad_bar_with_rests({}, bar, info, out.beats_per_bar, out.pickup);
        layers.push_back(&padded);
      }
      // A line that ends or begins here waits for the note tied over into the
      // bar, so the tie joins two heads on the same side of the line.
      std::size_t tied_over = 0;
      if (!queued.empty())
        while (tied_over < layers[0]->events.size() && !layers[0]->events[tied_over].is_rest &&
               layers[0]->events[tied_over].tied_from)
          ++tied_over;
      // Decisions are matched to layers by position, so if the counts differ they are ignored for
      // this staff and bar rather than given to the wrong layer.
      const bool use_decided = decided != nullptr && decided->parts.size() == layers.size();
      std::vector<LayerIn> layer_ins;
      for (std::size_t j = 0; j < layers.size(); ++j)
        layer_ins.push_back(LayerIn{layers[j], use_decided ? &decided->parts[j] : nullptr});
      // Updates the staff's memory, so it must run once per staff and bar, in bar order, and
      // before the notes are written.
      const std::vector<std::int64_t> voices = layer_voices(layer_ins, rules11, staff_number, state);

      for (std::size_t j = 0; j < layers.size(); ++j) {
        const plan::BarPart& layer = *layers[j];
        const DecidedPart* dp = use_decided ? &decided->parts[j] : nullptr;
        std::vector<Attack> attacks = build_attacks(layer, dp, out.grid, key, result.warnings);
        for (Attack& a : attacks) {
          // For the octave clef the notes were planned an octave up, and the layout's shift of -1
          // brings them back to sounding pitch. The octave is kept at 0 or above.
          for (WrittenHead& h : a.heads) h.octave = std::max(h.octave + layout.octave_shift, 0);
          // Counts written heads, so a note split into tied pieces counts once for each piece.
          if (!a.event->is_rest) result.note_count += a.heads.size();
        }
        if (backup > 0) lines.push_back(indent(6, "<backup><duration>" + std::to_string(backup) + "</duration></backup>"));
        if (j == 0 && tied_over == 0) lines.insert(lines.end(), queued.begin(), queued.end());
        std::optional<std::string_view> default_stem;
        if (layer.stem == StemPolicy::Up) default_stem = "up";
        else if (layer.stem == StemPolicy::Down) default_stem = "down";
        // A first pass finds the ends of each tuplet, since the stop mark needs to know the last
        // member before the events are written. A group with one event gets both its start and its
        // stop there.
        std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> tuplets;  // group id -> first, last index
        for (std::size_t k = 0; k < layer.events.size(); ++k) {
          const auto& g = layer.events[k].tuplet_group;
          if (!g) continue;
          const auto [it, inserted] = tuplets.try_emplace(*g, k, k);
          if (!inserted) it->second.second = k;
        }
        for (std::size_t k = 0; k < attacks.size(); ++k) {
          const Attack& a = attacks[k];
          const transcribe::WrittenEvent& ev = *a.event;
          std::vector<std::string> attack_lines;
          if (chords_here && staff_number == 1 && j == 0) {
            // Windows of adjoining events share an edge, so a symbol falls into one of them: a
            // symbol at 1.9999999 goes to the event starting at 2, not to the one before. Rests of
            // the first layer carry symbols too.
            for (const std::size_t c : symbols.within(ev.start - kTol, ev.start + ev.duration - kTol)) {
              const auto& [beat, text] = extras.chords[c];
              if (auto line = harmony_line(beat, text, ev.start)) attack_lines.push_back(std::move(*line));
            }
          }
          NoteLook look;
          look.duration = divisions(ev.duration);
          look.type = rhythm::name(ev.notated.value);
          for (std::uint8_t d = 0; d < ev.notated.dots; ++d) look.dots += "<dot/>";
          if (ev.notated.tuplet)
            look.time_modification = "<time-modification><actual-notes>" + std::to_string(ev.notated.tuplet->actual) +
                                     "</actual-notes><normal-notes>" + std::to_string(ev.notated.tuplet->normal) +
                                     "</normal-notes></time-modification>";
          look.beams = beam_lines(layer, dp, k);
          // The layer's policy is the default. A decided stem overrides it, the group's direction
          // first, so that the notes under one beam point the same way.
          look.stem = default_stem;
          if (rules11 && dp != nullptr && !ev.is_rest && k < dp->events.size()) {
            const DecidedEvent& d = dp->events[k];
            if (const auto s = d.groupStem ? d.groupStem : d.stem) look.stem = *s == Direction::Up ? "up" : "down";
          }
          // A rest that repeats another layer's is hidden rather than left out, since the voice
          // still needs its duration to fill the bar.
          look.hidden = ev.is_rest && plan::rest_is_duplicate(ev, layer.other_rests);
          if (ev.tuplet_group) {
            const auto [first, last] = tuplets.at(*ev.tuplet_group);
            look.tuplet_start = first == k;
            look.tuplet_stop = last == k;
          }
          look.voice = voices[j];
          look.staff = staff_number;
          if (ev.is_rest) {
            // Rests never close a slur or wedge, so they need no held place and go straight into
            // the lines.
            lines.push_back(attack_text(a, look, std::move(attack_lines), OpenMarks{}));
            continue;
          }
          for (const WrittenHead& h : a.heads) {
            if (!h.src) continue;
            if (ev.tied_from) {
              const auto was = tied_on.find(*h.src);
              // Compares with the voice of the piece before, so it must come before the update
              // below overwrites it. The insert is the last condition, so a note is marked as
              // reported only when it really changes voice. The warning gives the note's own onset
              // if it can be found, not the start of this piece.
              if (was != tied_on.end() && was->second != voices[j] && changed_voice.insert(*h.src).second) {
                const SourceNote* n = layer.notes ? layer.notes->find(h.src->first, h.src->second) : nullptr;
                const double onset = n != nullptr ? n->onset : ev.start;
                result.warnings.push_back(transcribe::Warning{ev.bar, onset, std::string(kVoiceChange)});
              }
            }
            if (ev.tied_to) tied_on.insert_or_assign(*h.src, voices[j]);
            else tied_on.erase(*h.src);
          }
          // A note: the voice's previous note is not its last; this one may be.
          const VoiceKey voice{si, voices[j]};
          // Updated before the note is held, so at the end the voice's entry includes what its
          // last note itself starts or stops.
          open[voice] = after(open[voice], a);
          flush();
          // The voice goes on, so its previous note is printed without closing anything. This must
          // happen before the entry is replaced, or the place held for it would never be filled
          // and its bar never joined.
          if (const auto previous = last_notes.find(voice); previous != last_notes.end())
            print_last(previous->second, OpenMarks{});
          // The attack is moved away here, so it must not be read after this line.
          last_notes.insert_or_assign(voice, LastNote{b, texts.hold(b), std::move(attacks[k]), std::move(look),
                                                      std::move(attack_lines)});
          // With one note tied over, the queued octave lines follow the first attack; with none
          // they were written before it. They depend on the first layer only.
          if (j == 0 && k + 1 == tied_over) lines.insert(lines.end(), queued.begin(), queued.end());
        }
        double total = 0;
        for (const auto& ev : layer.events) total += ev.duration;
        // The next layer goes back by this much: for four beats, 384 divisions.
        backup = divisions(total);
      }
    }
    // An octave line still open is ended inside the last bar, before its closing tag.
    if (bar + 1 == out.bar_count)
      for (std::size_t si = 0; si < layout.staves.size(); ++si)
        if (states[si].ottava != 0) lines.push_back(octave_shift_stop(states[si].ottava, layout.staves[si].second));
    lines.push_back(indent(4, "</measure>"));
    flush();
    // Comes after the last flush, as finishing joins the bar at once when no note in it is
    // waiting.
    texts.finish(b);
  }
  // Each voice's last note ends the slur and the wedge still open.
  for (auto& [voice, note] : last_notes) print_last(note, open[voice]);
  result.bars = texts.take();
  return result;
}

MusicXml to_musicxml(const Request& request, const std::optional<std::string>& title, const Extras& extras) {
  std::string head = header_xml(title, {"<score-part id=\"P1\"><part-name>Piano</part-name></score-part>"});
  head += "  <part id=\"P1\">\n";
  Layout layout;
  layout.attribute_lines = {indent(8, "<staves>2</staves>"),
                            indent(8, "<clef number=\"1\"><sign>G</sign><line>2</line></clef>"),
                            indent(8, "<clef number=\"2\"><sign>F</sign><line>4</line></clef>")};
  // Pairs of the plan's staff (0 upper, 1 lower) and the number printed for it.
  layout.staves = {{0, 1}, {1, 2}};
  MusicXml reply;
  auto measures = write_measures(request, layout, extras);
  // With nothing to engrave, the document still gets one bar with meter, treble clef and, if the
  // request has one, the key, so it stays a complete score. Warnings and note count keep their
  // defaults.
  if (const auto* none = std::get_if<NothingEngraved>(&measures)) {
    const auto [beats, beat_type] = meter_digits(request.meter);
    const std::string key =
        request.key ? "<key><fifths>" + std::to_string(none->key_fifths) + "</fifths></key>" : std::string();
    reply.xml = head + "    <measure number=\"1\">\n      <attributes><divisions>96</divisions>" + key + "<time><beats>" +
                beats + "</beats><beat-type>" + beat_type +
                "</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>\n    </measure>\n"
                "  </part>\n</score-partwise>\n";
    return reply;
  }
  Measures& m = std::get<Measures>(measures);
  reply.xml = head;
  for (std::size_t i = 0; i < m.bars.size(); ++i) {
    if (i > 0) reply.xml += '\n';
    reply.xml += m.bars[i];
  }
  reply.xml += "\n  </part>\n</score-partwise>\n";
  reply.warnings = std::move(m.warnings);
  reply.noteCount = m.note_count;
  return reply;
}

namespace {

struct Instrument {
  std::string_view id;
  std::string_view name;
  std::string_view sound;
};

// Both the first entry of the table and the fallback for a missing or unknown id.
constexpr Instrument kPiano{"piano", "Piano", "keyboard.piano"};

constexpr Instrument kInstruments[] = {
    kPiano,
    {"bright-piano", "Piano", "keyboard.piano"},
    {"upright-piano", "Piano", "keyboard.piano.upright"},
    {"electric-piano", "Electric Piano", "keyboard.piano.electric"},
    {"organ", "Electric Organ", "keyboard.organ"},
    {"drawbar-organ", "Electric Organ", "keyboard.organ.drawbar"},
    {"pipe-organ", "Organ", "keyboard.organ.pipe"},
    {"celesta", "Celesta", "keyboard.celesta"},
    {"vibraphone", "Vibraphone", "pitched-percussion.vibraphone"},
    {"harp", "Harp", "pluck.harp"},
    {"acoustic-guitar", "Classical Guitar", "pluck.guitar.nylon-string"},
    {"electric-guitar", "Electric Guitar", "pluck.guitar.electric"},
    {"distorted-guitar", "Electric Guitar", "pluck.guitar.electric"},
    {"overdriven-guitar", "Electric Guitar", "pluck.guitar.electric"},
    {"electric-bass", "Electric Bass", "pluck.bass.electric"},
    {"violin", "Violin", "strings.violin"},
    {"cello", "Violoncello", "strings.cello"},
    {"synth-strings", "Strings", "strings.group.synth"},
    {"flute", "Flute", "wind.flutes.flute"},
    {"clarinet", "Clarinet", "wind.reed.clarinet"},
    {"saxophone", "Alto Saxophone", "wind.reed.saxophone.alto"},
    {"trumpet", "Trumpet", "brass.trumpet"},
    {"french-horn", "Horn", "brass.french-horn"},
    {"saw-lead", "Synthesizer", "synth.tone.sawtooth"},
    {"square-lead", "Synthesizer", "synth.tone.square"},
};

// The reference is to a constant that lasts for the whole program, so callers may keep it.
const Instrument& instrument_of(const std::optional<std::string>& id) {
  if (!id) return kPiano;
  for (const Instrument& i : kInstruments)
    if (i.id == *id) return i;
  return kPiano;
}

// Indexed by the value choose_clef returns, so the order of the lines must match the clef
// constants.
constexpr std::string_view kClefLines[] = {
    "<clef><sign>G</sign><line>2</line></clef>",
    "<clef><sign>F</sign><line>4</line></clef>",
    "<clef><sign>G</sign><line>2</line><clef-octave-change>-1</clef-octave-change></clef>",
};

// Sum of the distances (in pairs of steps, truncated) of the positions from
// the staff whose lowest line is at `low`.
std::int64_t staff_cost(const std::vector<std::int64_t>& positions, std::int64_t low) {
  // Positions count scale steps, and a staff spans 8 of them from its lowest to its highest line,
  // so the cost is the number of ledger lines. With the lowest line at 37, position 36 just below
  // costs 0, 35 costs 1 and 49 costs 2.
  std::int64_t sum = 0;
  for (const std::int64_t p : positions) {
    if (p < low) sum += (low - p) / 2;
    else if (p > low + 8) sum += (p - (low + 8)) / 2;
  }
  return sum;
}

}  // namespace

std::uint8_t choose_clef(const std::vector<double>& pitches) {
  // Step of the scale for each semitone above C; a black key counts as the white key below it,
  // which is close enough to choose a clef.
  static constexpr std::int64_t kStep[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
  if (pitches.empty()) return kTrebleClef;
  std::vector<std::int64_t> positions;
  for (const double pitch : pitches) {
    const std::int64_t m = tsr::saturating_cast<std::int32_t>(std::round(pitch));
    // Division that rounds down for negative numbers as well: -1 gives octave -1 and semitone 11,
    // where plain division would give 0 and a negative index into the table.
    const std::int64_t octave = m >= 0 ? m / 12 : -((-m + 11) / 12);
    positions.push_back(7 * octave + kStep[m - 12 * octave]);
  }
  const std::int64_t treble = staff_cost(positions, 37);
  const std::int64_t bass = staff_cost(positions, 25);
  const std::int64_t low_treble = staff_cost(positions, 30);
  // The octave clef must save at least half a ledger line per note. For pitches 52 and 65
  // (positions 30 and 38) treble costs 3, bass 2 and the octave clef 0; twice the saving of 2 is
  // 4, not below the 2 notes, so the octave clef wins. Between the other two, a tie goes to
  // treble.
  if (2 * (std::min(treble, bass) - low_treble) < static_cast<std::int64_t>(positions.size()))
    return bass < treble ? kBassClef : kTrebleClef;
  return kOctaveTrebleClef;
}

MusicXml to_musicxml_parts(const Request& request, const std::vector<PartMeta>& parts,
                           const std::optional<std::string>& title, const Extras& extras) {
  const std::int64_t melody = request.melody.value_or(0);
  const bool melody_valid = melody >= 0 && static_cast<std::uint64_t>(melody) < request.voices.size();
  // Decides where chord symbols go when the melody's voice is not among the parts to write.
  const bool melody_part_exists =
      melody_valid && std::any_of(parts.begin(), parts.end(), [&](const PartMeta& p) {
        return p.voice == static_cast<std::uint64_t>(melody);
      });

  // Every part keeps the score's bars: a note of any voice before the pickup drops it from them all.
  const bool pickup_kept = score_pickup(request, rhythm::beats_per_bar(request.meter.value_or("4/4"))) > 0;

  MusicXml reply;
  std::vector<std::string> entries;
  std::string body;
  std::int64_t channel = 0;
  for (std::size_t k = 1; k <= parts.size(); ++k) {
    const PartMeta& meta = parts[k - 1];
    if (meta.voice >= request.voices.size()) continue;
    const auto& notes = request.voices[static_cast<std::size_t>(meta.voice)];
    // The number is the place in the caller's list, so parts that are skipped leave gaps: P1 may
    // be followed by P3.
    const std::string id = "P" + std::to_string(k);
    std::vector<double> pitches;
    for (const NoteIn& n : notes)
      if (n.pitch && std::isfinite(*n.pitch)) pitches.push_back(*n.pitch);
    const std::uint8_t clef = choose_clef(pitches);
    const bool is_melody = melody_valid && static_cast<std::uint64_t>(melody) == meta.voice;

    // Each part is engraved as a request of its own with a single voice. Settings that refer to
    // voices by number are changed below, since the numbers no longer fit the shortened list.
    Request part_request = request;
    part_request.voices.clear();
    part_request.voices.emplace_back();
    // An octave up, the notes fall on a treble staff just as they are to look under the octave
    // clef. The layout's shift below undoes this in the written pitches, so the two must be
    // changed together.
    for (const NoteIn& n : notes) part_request.voices[0].push_back(clef == kOctaveTrebleClef ? n.transposed(12) : n);
    part_request.melody = is_melody ? 0 : -1;
    part_request.includeVoices.reset();
    part_request.oneStaff = clef == kBassClef ? OneStaff::Bass : OneStaff::Treble;
    if (!pickup_kept) part_request.pickup.reset();

    Layout layout;
    layout.attribute_lines = {indent(8, kClefLines[clef])};
    layout.staves = {{clef == kBassClef ? 1 : 0, 1}};
    layout.octave_shift = clef == kOctaveTrebleClef ? -1 : 0;
    // Tests for the first part written, not the first listed, so the tempo is not lost when
    // earlier parts are skipped.
    layout.tempo_allowed = entries.empty();
    // Chord symbols stand in the melody's part or, if that is not listed, in the first part
    // written.
    layout.chords_allowed = is_melody || (!melody_part_exists && entries.empty());

    auto measures = write_measures(part_request, layout, extras);
    auto* m = std::get_if<Measures>(&measures);
    if (m == nullptr) continue;

    // Channel 10 is percussion in General MIDI, so the count goes from 9 to 11. Fifteen parts get
    // a channel of their own; later ones share 16, the highest there is.
    channel += channel == 9 ? 2 : 1;
    // Programs count from 0 in the request and from 1 in MusicXML: 0 becomes 1, and anything above
    // 127 becomes 128.
    const std::int64_t program = std::min<std::int64_t>(meta.program.value_or(0), 127) + 1;
    const std::string name = esc(trim(meta.name));
    const std::string_view abbreviation = meta.abbreviation ? trim(*meta.abbreviation) : std::string_view{};
    const Instrument& instrument = instrument_of(meta.instrument);
    entries.push_back("<score-part id=\"" + id + "\"><part-name>" + name + "</part-name><part-abbreviation>" +
                      (abbreviation.empty() ? name : esc(abbreviation)) + "</part-abbreviation><score-instrument id=\"" +
                      id + "-I1\"><instrument-name>" + std::string(instrument.name) +
                      "</instrument-name><instrument-sound>" + std::string(instrument.sound) +
                      "</instrument-sound></score-instrument><midi-instrument id=\"" + id +
                      "-I1\"><midi-channel>" + std::to_string(std::min<std::int64_t>(channel, 16)) +
                      "</midi-channel><midi-program>" + std::to_string(program) +
                      "</midi-program></midi-instrument></score-part>");
    body += "  <part id=\"" + id + "\">\n";
    for (std::size_t i = 0; i < m->bars.size(); ++i) {
      if (i > 0) body += '\n';
      body += m->bars[i];
    }
    body += "\n  </part>\n";
    reply.warnings.insert(reply.warnings.end(), m->warnings.begin(), m->warnings.end());
    reply.noteCount += m->note_count;
  }
  // When no part could be written, the whole request is engraved as a piano score, so the caller
  // still gets a complete document.
  if (entries.empty()) return to_musicxml(request, title, extras);
  reply.xml = header_xml(title, entries) + body + "</score-partwise>\n";
  return reply;
}

std::vector<std::size_t> written_voices(const Request& request, const std::vector<PartMeta>& parts) {
  // A part is written exactly when its voice has notes.
  std::vector<std::size_t> voices;
  // Keeps the order of the parts, and a voice listed twice is counted twice, as it is also written
  // twice. With no such voice, the included voices are returned, matching the fall back to the
  // piano score in to_musicxml_parts.
  for (const PartMeta& meta : parts)
    if (meta.voice < request.voices.size() && !request.voices[static_cast<std::size_t>(meta.voice)].empty())
      voices.push_back(static_cast<std::size_t>(meta.voice));
  return voices.empty() ? engrave::included_voices(request) : voices;
}

}  // namespace notation_core::engrave::musicxml
