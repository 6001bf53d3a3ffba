// The event pass over a MusicXML document: the element stack and text
// buffer, the time model of measures, backups and forwards, notes, ties,
// performance marks, voices and parts. The XML is tokenised by expat,
// configured never to load anything from outside the document.

#include "musicxml_read/parse.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <string>

#include "musicxml_read/reader.hpp"
#include "musicxml_read/text.hpp"
#include "tessiro/numeric.hpp"

// The billion-laughs protection setters are declared only with XML_DTD, which
// the system library is built with.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

namespace notation_core::musicxml_read {

namespace detail {

namespace {

struct ElementName {
  std::string_view name;
  El element;
};

// Sorted by name for the binary search.
constexpr ElementName kElements[] = {
    {"accent", El::Accent},
    {"alter", El::Alter},
    {"arpeggiate", El::Arpeggiate},
    {"attributes", El::Attributes},
    {"backup", El::Backup},
    {"bass-alter", El::BassAlter},
    {"bass-step", El::BassStep},
    {"beat-type", El::BeatType},
    {"beats", El::Beats},
    {"chord", El::Chord},
    {"chromatic", El::Chromatic},
    {"coda", El::Coda},
    {"cue", El::Cue},
    {"direction", El::Direction},
    {"divisions", El::Divisions},
    {"duration", El::Duration},
    {"dynamics", El::Dynamics},
    {"ending", El::Ending},
    {"f", El::F},
    {"fermata", El::Fermata},
    {"ff", El::FF},
    {"fff", El::FFF},
    {"fifths", El::Fifths},
    {"forward", El::Forward},
    {"frame", El::Frame},
    {"fret", El::Fret},
    {"glissando", El::Glissando},
    {"grace", El::Grace},
    {"harmony", El::Harmony},
    {"inverted-mordent", El::InvertedMordent},
    {"key", El::Key},
    {"kind", El::Kind},
    {"lyric", El::Lyric},
    {"measure", El::Measure},
    {"mf", El::MF},
    {"mode", El::Mode},
    {"mordent", El::Mordent},
    {"movement-title", El::MovementTitle},
    {"mp", El::MP},
    {"note", El::Note},
    {"octave", El::Octave},
    {"octave-change", El::OctaveChange},
    {"offset", El::Offset},
    {"p", El::P},
    {"part", El::Part},
    {"part-name", El::PartName},
    {"pedal", El::Pedal},
    {"pitch", El::Pitch},
    {"pp", El::PP},
    {"ppp", El::PPP},
    {"repeat", El::Repeat},
    {"rest", El::Rest},
    {"root-alter", El::RootAlter},
    {"root-step", El::RootStep},
    {"score-part", El::ScorePart},
    {"score-partwise", El::ScorePartwise},
    {"score-timewise", El::ScoreTimewise},
    {"segno", El::Segno},
    {"slur", El::Slur},
    {"sound", El::Sound},
    {"staccatissimo", El::Staccatissimo},
    {"staccato", El::Staccato},
    {"staff", El::Staff},
    {"step", El::Step},
    {"string", El::String},
    {"strong-accent", El::StrongAccent},
    {"tenuto", El::Tenuto},
    {"tie", El::Tie},
    {"tied", El::Tied},
    {"time", El::Time},
    {"transpose", El::Transpose},
    {"tremolo", El::Tremolo},
    {"trill-mark", El::TrillMark},
    {"turn", El::Turn},
    {"unpitched", El::Unpitched},
    {"voice", El::Voice},
    {"wedge", El::Wedge},
    {"words", El::Words},
    {"work-title", El::WorkTitle},
};

// Stops the build when a name is added out of order, since the binary search could then miss
// entries. The order is by bytes, so a hyphen comes before any letter and part-name before pedal.
static_assert(std::is_sorted(std::begin(kElements), std::end(kElements),
                             [](const ElementName& a, const ElementName& b) { return a.name < b.name; }));

// The name without its namespace prefix (up to the first colon).
std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::optional<std::string> dynamic_text(El element) {
  switch (element) {
    case El::P: return "p";
    case El::PP: return "pp";
    case El::PPP: return "ppp";
    case El::MP: return "mp";
    case El::MF: return "mf";
    case El::F: return "f";
    case El::FF: return "ff";
    case El::FFF: return "fff";
    default: return std::nullopt;
  }
}

// Letter pitch classes; any other first character counts as B.
std::int32_t step_value(char letter) {
  switch (letter) {
    case 'C': return 0;
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    case 'A': return 9;
    default: return 11;
  }
}

// Rounds to the nearest integer with halves toward zero (0.5 gives 0, -1.5
// gives -1), clamped to the 32-bit range.
std::int32_t round_half_toward_zero(double v) {
  const double whole = std::trunc(v);
  // std::round alone would take halves away from zero and turn an alter of 0.5 into a whole
  // semitone; other fractions still go to the nearest, so 1.6 gives 2.
  const double rounded = std::abs(v - whole) == 0.5 ? whole : std::round(v);
  return tsr::saturating_cast<std::int32_t>(rounded);
}

}  // namespace

El element_of(std::string_view name) {
  const auto* it = std::lower_bound(std::begin(kElements), std::end(kElements), name,
                                    [](const ElementName& e, std::string_view n) { return e.name < n; });
  // lower_bound gives the first name not below the one sought, which can be a neighbour: tempo
  // lands on tenuto, and the equality test is what turns it into Other.
  return it != std::end(kElements) && it->name == name ? it->element : El::Other;
}

// The depth counters follow whether the pass is inside a note or a move. EventPass calls this
// after start and calls left before end, so an element's own start and end run while the element
// itself is not yet, or no longer, counted.
void Reader::entered(El element) {
  if (element == El::Note) ++note_depth_;
  if (element == El::Backup || element == El::Forward) ++move_depth_;
}

void Reader::left(El element) {
  if (element == El::Note && note_depth_ > 0) --note_depth_;
  if ((element == El::Backup || element == El::Forward) && move_depth_ > 0) --move_depth_;
}

// Note details gather in note_ and direction details in the direction_ fields; they reach the part
// when the matching end event commits them. Elements with no case here go on to summary_start.
void Reader::start(El element, El parent, const char* const* attributes) {
  switch (element) {
    case El::ScorePartwise: partwise_ = true; break;
    case El::ScoreTimewise:
      // Setting refusal_ is how the reader ends the pass: guard sees it after this event and stops
      // the parser.
      refusal_ =
          "Tessiro reads part-by-part MusicXML; this file is written measure-by-measure (score-timewise). "
          "Export it again as standard MusicXML.";
      break;
    case El::ScorePart: score_part_id_ = attr(attributes, "id").value_or(""); break;
    case El::Part: start_part(attr(attributes, "id").value_or("")); break;
    case El::Measure:
      // Positions count in quarters from the start of the measure, so each measure begins again at
      // 0 while part_.measure_start carries the total.
      position_ = 0.0;
      furthest_ = 0.0;
      break;
    case El::Note: note_ = NoteDraft{}; break;
    case El::Rest: if (in_note()) note_.rest = true; break;
    case El::Chord: if (in_note()) note_.chord = true; break;
    case El::Grace: if (in_note()) note_.grace = true; break;
    case El::Cue: if (in_note()) note_.cue = true; break;
    case El::Unpitched: if (in_note()) note_.unpitched = true; break;
    case El::Tie:
      if (in_note()) {
        // Remembered apart from the type, because emit_note ignores tied elements once a tie
        // element is present.
        note_.has_tie_elements = true;
        const auto type = attr(attributes, "type");
        if (type == "start") note_.tie_start = true;
        if (type == "stop") note_.tie_stop = true;
      }
      break;
    case El::Tied:
      if (in_note()) {
        const auto type = attr(attributes, "type");
        // A continue both ends one tie and begins the next, so it sets both flags.
        if (type == "start" || type == "continue") note_.tied_start = true;
        if (type == "stop" || type == "continue") note_.tied_stop = true;
      }
      break;
    case El::Slur:
      if (in_note()) {
        const auto type = attr(attributes, "type");
        if (type == "start" || type == "stop") note_.slur = type;
      }
      break;
    case El::Staccato:
    case El::Staccatissimo: if (in_note()) note_.articulation = "staccato"; break;
    case El::Accent:
    case El::StrongAccent: if (in_note()) note_.articulation = "accent"; break;
    case El::Tenuto: if (in_note()) note_.articulation = "tenuto"; break;
    case El::P:
    case El::PP:
    case El::PPP:
    case El::MP:
    case El::MF:
    case El::F:
    case El::FF:
    case El::FFF:
      if (parent == El::Dynamics) direction_dynamic_ = dynamic_text(element);
      break;
    case El::Direction:
      // A direction that names no staff belongs to staff 1, and marks of the previous direction
      // mustn't leak into this one.
      direction_staff_ = 1;
      direction_dynamic_.reset();
      direction_wedge_.reset();
      break;
    case El::Wedge: {
      const auto type = attr(attributes, "type");
      if (type == "crescendo") direction_wedge_ = "cresc";
      else if (type == "diminuendo") direction_wedge_ = "dim";
      else if (type == "stop") direction_wedge_ = "stop";
      else direction_wedge_.reset();
      break;
    }
    case El::Backup:
    // The length is filled in by the duration element inside; without one the move leaves
    // position_ alone at its end.
    case El::Forward: move_ = Move{element == El::Backup, std::nullopt}; break;
    case El::Lyric: count(Skipped::Lyrics); break;
    case El::Repeat:
    case El::Ending:
    case El::Segno:
    case El::Coda: count(Skipped::Repeats); break;
    case El::Fermata:
    case El::Mordent:
    case El::InvertedMordent:
    case El::Turn:
    case El::Tremolo:
    case El::TrillMark:
    case El::Arpeggiate:
    case El::Glissando:
    case El::Pedal:
    case El::Words: count(Skipped::Markings); break;
    case El::Frame:
    case El::Fret:
    case El::String: count(Skipped::Tab); break;
    default: summary_start(element, attributes); break;
  }
}

// The text arrives trimmed and belongs to the element that is ending. Octave, staff and alter fall
// back to 4, 1 and 0 when their text can't be read, so one bad number doesn't end the reading.
void Reader::end(El element, El parent, std::string_view text) {
  switch (element) {
    case El::Step:
      if (parent == El::Pitch && in_note()) {
        std::string_view letter = first_char(text);
        // A letter that isn't one byte becomes ? and ends as B through step_value, while an empty
        // step is set to C further down.
        char c = letter.size() == 1 ? letter[0] : '?';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (letter.empty()) c = 'C';
        // The note's first step sets alter and octave to their defaults, so it must come before
        // those two elements in the pitch for their values to count.
        if (!note_.step) {
          note_.alter = 0;
          note_.octave = 4;
        }
        note_.step = step_value(c);
      }
      break;
    case El::Alter:
      if (parent == El::Pitch && in_note()) {
        const double v = parse_real(text).value_or(0.0);
        if (v != std::trunc(v)) count(Skipped::Microtones);
        note_.alter = round_half_toward_zero(v);
      }
      break;
    case El::Octave:
      if (parent == El::Pitch && in_note()) note_.octave = parse_i32(text).value_or(4);
      break;
    case El::Duration:
      // The same element name serves notes and moves, so the depth counters decide which one the
      // length belongs to.
      if (in_note()) note_.duration = parse_real(text);
      else if (move_depth_ > 0 && move_) move_->length = parse_real(text);
      break;
    case El::Voice:
      if (in_note()) note_.voice = std::string(text);
      break;
    case El::Staff:
      if (in_note()) note_.staff = parse_u32(text).value_or(1);
      else if (parent == El::Direction) direction_staff_ = parse_u32(text).value_or(1);
      break;
    case El::Divisions: {
      const auto v = parse_real(text);
      // The floor keeps later divisions by this value from dividing by zero or by a negative
      // number.
      part_.divisions = v ? std::max(*v, 1e-9) : 1.0;
      break;
    }
    case El::Backup:
    case El::Forward:
      if (move_ && move_->length) {
        const double length = *move_->length / part_.divisions;
        // With divisions 2, a backup of 6 is 3 quarters: from position 4 it goes to 1, and from
        // position 2 it stops at 0 instead of passing the start of the measure.
        position_ = move_->backward ? std::max(position_ - length, 0.0) : position_ + length;
        furthest_ = std::max(furthest_, position_);
      }
      move_.reset();
      break;
    case El::Direction: flush_direction(); break;
    case El::Measure: close_measure(); break;
    case El::Note: emit_note(); break;
    case El::Part: close_part(); break;
    case El::PartName:
      if (parent == El::ScorePart) part_names_.insert_or_assign(score_part_id_, std::string(text));
      break;
    default: summary_end(element, parent, text); break;
  }
}

void Reader::start_part(std::string id) {
  // Starts from a new state, so divisions, pending marks and waiting ties of one part don't reach
  // the next.
  part_ = PartState{};
  part_.id = std::move(id);
}

// Turns the draft into a note of the part: moves the time position, joins a tie or starts a new
// note, and gives a new note the pending marks of its staff. The order matters: rests, unpitched
// notes and cue notes must advance the position before they are left out, or later notes would
// start early.
void Reader::emit_note() {
  const NoteDraft& n = note_;
  const double d = n.duration ? *n.duration / part_.divisions : 0.0;
  if (n.grace) {
    count(Skipped::Grace);
    return;
  }
  if (n.cue) {
    count(Skipped::Cue);
    if (!n.chord) {
      position_ += d;
      furthest_ = std::max(furthest_, position_);
    }
    return;
  }
  // A chord member begins where the note it is stacked on began, since position_ has already moved
  // past that note: after a quarter at 0, position_ is 1 and the chord member still starts at 0.
  double start_in_measure = last_chord_base_;
  if (!n.chord) {
    start_in_measure = position_;
    last_chord_base_ = position_;
    position_ += d;
    furthest_ = std::max(furthest_, position_);
  }
  if (n.rest) return;
  if (n.unpitched) {
    count(Skipped::Percussion);
    return;
  }
  if (!n.step) return;

  // A pitch beyond the 32-bit range has no value: the note is not kept.
  const std::int64_t pitch = 12 * (static_cast<std::int64_t>(n.octave) + 1) + *n.step + n.alter +
                             static_cast<std::int64_t>(part_.transposition);
  // C in octave 4 with no alteration or transposition gives 12 x 5 = 60. The sum is made in 64
  // bits, so an extreme octave can't overflow before this test.
  if (pitch < std::numeric_limits<std::int32_t>::min() || pitch > std::numeric_limits<std::int32_t>::max()) return;
  const auto p = static_cast<std::int32_t>(pitch);
  const double start = part_.measure_start + start_in_measure;

  std::optional<std::string> spelling;
  // In a transposed part the written alteration belongs to the written pitch and not to the one
  // kept, so no spelling is recorded.
  if (part_.transposition == 0 && n.alter < 0) spelling = "flat";
  if (part_.transposition == 0 && n.alter > 0) spelling = "sharp";

  const bool tie_start = n.has_tie_elements ? n.tie_start : n.tied_start;
  const bool tie_stop = n.has_tie_elements ? n.tie_stop : n.tied_stop;

  if (tie_stop) {
    if (auto found = part_.notes.take_tie(n.staff, n.voice, p, start)) {
      // The tied notes become one, in the voice of its first piece however
      // the tie goes on between voices and staves; this note's own marks are
      // dropped.
      NoteOut merged = std::move(found->note);
      // Measured from the first piece's start: a note at 0 tied to one at 4 lasting 2 becomes one
      // of length 6.
      merged.duration = (start + d) - merged.start;
      const VoiceKey home = found->home_voice();
      // A middle piece stops one tie and starts another, so the merged note waits again under this
      // note's staff and voice, while home remembers where it will be filed.
      if (tie_start) part_.notes.wait(n.staff, n.voice, std::move(merged), home);
      else part_.notes.append(home.first, home.second, std::move(merged));
      return;
    }
  }

  // A new note: a tie of the same staff, voice and pitch still waiting for
  // its stop keeps its own length unless a stop meets its end.
  part_.notes.close_waiting(n.staff, n.voice, p, start);
  NoteOut out;
  out.pitch = p;
  out.start = start;
  out.duration = d;
  out.articulation = n.articulation;
  out.slur = n.slur;
  out.spelling = std::move(spelling);
  // Marks wait per staff and are erased once taken, so just the first new note on the staff gets
  // them. Rests, cue notes, grace notes and joined tie pieces have returned before this.
  if (const auto dyn = part_.pending_dynamics.find(n.staff); dyn != part_.pending_dynamics.end()) {
    out.dynamic = std::move(dyn->second);
    part_.pending_dynamics.erase(dyn);
  }
  if (const auto wedge = part_.pending_wedges.find(n.staff); wedge != part_.pending_wedges.end()) {
    out.hairpin = std::move(wedge->second);
    part_.pending_wedges.erase(wedge);
  }
  if (tie_start) part_.notes.wait(n.staff, n.voice, std::move(out));
  else part_.notes.append(n.staff, n.voice, std::move(out));
}

void Reader::flush_direction() {
  const std::uint32_t staff = direction_staff_;
  if (direction_dynamic_) part_.pending_dynamics.insert_or_assign(staff, *direction_dynamic_);
  if (direction_wedge_ == "cresc" || direction_wedge_ == "dim") {
    part_.pending_wedges.insert_or_assign(staff, *direction_wedge_);
  } else if (direction_wedge_ == "stop") {
    // The hairpin ends on the latest note of the staff that has started by now.
    NoteOut* last = part_.notes.latest_started(staff, part_.measure_start + position_);
    // A hairpin mark already on the note is kept, so a start isn't overwritten by a stop.
    if (last != nullptr && !last->hairpin) last->hairpin = "stop";
    // A start that no note has taken yet is dropped along with its stop.
    part_.pending_wedges.erase(staff);
  }
  direction_dynamic_.reset();
  direction_wedge_.reset();
}

void Reader::close_measure() {
  // furthest_ remembers the latest time reached, so a measure that ends after a backup still has
  // its full length: 4 quarters, a backup of 4 and 2 more quarters give 4.
  const double reached = std::max(position_, furthest_);
  // A measure in which time never moved takes bar_length instead, so the measures after it don't
  // fall on the same start.
  const double length = reached > 1e-9 ? reached : part_.bar_length;
  if (part_.measure_index == 0) {
    first_measure_length_ = length;
    has_measures_ = true;
  }
  part_.measure_start += length;
  ++part_.measure_index;
}

void Reader::close_part() {
  auto voices = part_.notes.finish();
  PartOut out;
  const auto name = part_names_.find(part_.id);
  // The number is the part's place among those closed so far, so a second part with no name
  // becomes Part 2.
  out.name = name != part_names_.end() ? name->second : "Part " + std::to_string(parts_.size() + 1);
  for (auto& [key, notes] : voices) {
    VoiceOut voice;
    voice.staff = key.first;
    voice.voice = key.second;
    voice.notes = std::move(notes);
    // Earlier notes come first, and of notes starting together the higher one: 67 before 60. Plain
    // < on a NaN start would break the strict ordering the sort needs, hence nan_last_less.
    std::stable_sort(voice.notes.begin(), voice.notes.end(), [](const NoteOut& a, const NoteOut& b) {
      if (tsr::nan_last_less(a.start, b.start)) return true;
      if (tsr::nan_last_less(b.start, a.start)) return false;
      return a.pitch > b.pitch;
    });
    out.voices.push_back(std::move(voice));
  }
  parts_.push_back(std::move(out));
}

}  // namespace detail

std::optional<std::string> attr(const char* const* attributes, std::string_view name) {
  if (attributes == nullptr) return std::nullopt;
  // The array alternates names and values and ends with null. Prefixes are dropped before
  // comparing, so x:type answers to type, and the first match wins.
  for (const char* const* a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
    if (detail::local_name(a[0]) == name) return std::string(a[1]);
  }
  return std::nullopt;
}

namespace {

using detail::El;

// Drives expat over the document and routes its events to the reader.
class EventPass {
 public:
  explicit EventPass(XML_Parser parser) : parser_(parser) {}

  // The static handlers are what the C library can call; each one gets the pass back from the
  // user-data pointer and does its work inside guard.
  static void on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<EventPass*>(self)->guard([&](EventPass& p) { p.start(name, attributes); });
  }
  static void on_end(void* self, const XML_Char* name) {
    static_cast<EventPass*>(self)->guard([&](EventPass& p) { p.end(name); });
  }
  static void on_text(void* self, const XML_Char* s, int len) {
    static_cast<EventPass*>(self)->guard(
        [&](EventPass& p) { p.text_.append(s, static_cast<std::size_t>(std::max(len, 0))); });
  }
  // Entity declarations are refused outright: nothing is ever expanded but
  // the predefined entities and character references.
  static void on_entity_declaration(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                    const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<EventPass*>(self)->guard(
        [](EventPass& p) { p.stop_with_xml_error("entity declarations are not allowed"); });
  }

  tsr::Result<Reply> run(std::string_view document) {
    // expat takes the length as an int, so a text beyond 1 GiB goes in
    // pieces. Smaller ones go in whole: expat rescans a token that spans
    // pieces from its start with every piece.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    std::size_t offset = 0;
    // The body runs once for an empty document too, so expat itself reports that there is no
    // element.
    do {
      const std::size_t n = std::min(kPiece, document.size() - offset);
      const bool last = offset + n == document.size();
      const XML_Status status = XML_Parse(parser_, document.data() + offset, static_cast<int>(n), last ? 1 : 0);
      // Stopping the parser also makes status an error, so the pass's own reasons are checked
      // before expat's generic one.
      if (fault_) std::rethrow_exception(fault_);
      if (reader_.refusal()) return tsr::error(*reader_.refusal());
      if (xml_error_) return tsr::error("that file isn't well-formed MusicXML (" + *xml_error_ + ")");
      if (status != XML_STATUS_OK) {
        return tsr::error("that file isn't well-formed MusicXML (" +
                          describe(XML_ErrorString(XML_GetErrorCode(parser_))) + ")");
      }
      offset += n;
    } while (offset < document.size());
    return reader_.finish();
  }

 private:
  template <class F>
  void guard(F&& f) {
    // Expat can still deliver events after XML_StopParser, and none of them may change the reader
    // once the outcome is settled.
    if (fault_ || xml_error_ || reader_.refusal()) return;
    try {
      f(*this);
    } catch (...) {
      // No exception may cross the C parser: keep it and rethrow after.
      fault_ = std::current_exception();
      XML_StopParser(parser_, XML_FALSE);
    }
    if (reader_.refusal()) XML_StopParser(parser_, XML_FALSE);
  }

  std::string describe(const char* what) const {
    // Expat counts lines from 1 but columns from 0, so just the column is raised.
    return std::string(what != nullptr ? what : "unknown error") + " at line " +
           std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser_) + 1);
  }

  void stop_with_xml_error(const char* what) {
    if (xml_error_ || fault_) return;
    xml_error_ = describe(what);
    XML_StopParser(parser_, XML_FALSE);
  }

  void start(const char* name, const char** attributes) {
    const El element = detail::element_of(detail::local_name(name));
    const El parent = stack_.empty() ? El::Other : stack_.back();
    reader_.start(element, parent, attributes);
    stack_.push_back(element);
    reader_.entered(element);
    // Every start and end empties the buffer, so the reader's end receives just the text after the
    // element's last child.
    text_.clear();
  }

  void end(const char*) {
    // The end event of an empty-element tag has no bytes of its own: such a
    // tag is handled as a start tag only.
    const bool empty_element = XML_GetCurrentByteCount(parser_) == 0;
    // The element comes from the stack and not from the name, since expat has already refused
    // mismatched tags.
    const El element = stack_.empty() ? El::Other : stack_.back();
    if (!stack_.empty()) stack_.pop_back();
    reader_.left(element);
    if (!empty_element) {
      const El parent = stack_.empty() ? El::Other : stack_.back();
      reader_.end(element, parent, detail::trim(text_));
    }
    text_.clear();
  }

  XML_Parser parser_;
  detail::Reader reader_;
  std::vector<El> stack_;
  std::string text_;
  std::optional<std::string> xml_error_;
  std::exception_ptr fault_;
};

struct ParserHandle {
  XML_Parser parser;
  // Frees the parser on every way out of parse, exceptions included. XML_ParserFree accepts null,
  // which covers a failed creation. A copy of the handle would free the same parser twice.
  ~ParserHandle() { XML_ParserFree(parser); }
};

}  // namespace

tsr::Result<Reply> parse(std::string_view document) {
  // The text is UTF-8 whatever its declaration says.
  ParserHandle handle{XML_ParserCreate("UTF-8")};
  if (handle.parser == nullptr) throw std::bad_alloc();
  XML_Parser parser = handle.parser;
  EventPass pass(parser);
  // Expat keeps just the address, so pass must stay in place until run returns.
  XML_SetUserData(parser, &pass);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetEntityDeclHandler(parser, &EventPass::on_entity_declaration);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 10.0f);
  // The factor of 10 above is applied once the output passes 1u << 20, or 1048576, bytes, so small
  // documents aren't measured against it.
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 1u << 20);
  XML_SetElementHandler(parser, &EventPass::on_start, &EventPass::on_end);
  XML_SetCharacterDataHandler(parser, &EventPass::on_text);
  return pass.run(document);
}

}  // namespace notation_core::musicxml_read
