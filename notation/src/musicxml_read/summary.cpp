// What belongs to the score as a whole, collected in the same pass as the
// notes: title, first tempo, one key and one meter (later changes reported,
// not kept), chord symbols, and at the end of input the pickup bar, the
// notices and the spelling hints settled against the key.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "musicxml_read/parse.hpp"
#include "musicxml_read/reader.hpp"
#include "musicxml_read/text.hpp"
#include "pitch.hpp"
#include "tessiro/numeric.hpp"

namespace notation_core::musicxml_read {

namespace detail {

namespace {

// C++ gives % the sign of the dividend, so the second step lifts negative remainders into 0..m-1:
// mod(-14, 12) goes from -2 to 10. m must be positive.
std::int64_t mod(std::int64_t a, std::int64_t m) { return ((a % m) + m) % m; }

// A missing kind and one not in the table both give an empty suffix, so such a chord reads like a
// plain major one. The returned views point at string literals and stay valid after the call.
std::string_view kind_suffix(const std::optional<std::string>& kind) {
  struct Entry {
    std::string_view kind;
    std::string_view suffix;
  };
  static constexpr Entry kSuffixes[] = {
      {"major", ""},
      {"minor", "m"},
      {"augmented", "aug"},
      {"diminished", "dim"},
      {"dominant", "7"},
      {"major-seventh", "maj7"},
      {"minor-seventh", "m7"},
      {"diminished-seventh", "dim7"},
      {"augmented-seventh", "aug7"},
      {"half-diminished", "m7b5"},
      {"major-minor", "m(maj7)"},
      {"major-sixth", "6"},
      {"minor-sixth", "m6"},
      {"dominant-ninth", "9"},
      {"major-ninth", "maj9"},
      {"minor-ninth", "m9"},
      {"dominant-11th", "11"},
      {"dominant-13th", "13"},
      {"suspended-second", "sus2"},
      {"suspended-fourth", "sus4"},
      {"power", "5"},
  };
  if (!kind) return "";
  for (const Entry& e : kSuffixes) {
    if (e.kind == *kind) return e.suffix;
  }
  return "";
}

// Alterations outside -2..2 add nothing, which leaves the bare letter in the chord text.
std::string_view accidental(std::int32_t alter) {
  switch (alter) {
    case -2: return "\xF0\x9D\x84\xAB";  // U+1D12B musical symbol double flat
    case -1: return "b";
    case 1: return "#";
    case 2: return "\xF0\x9D\x84\xAA";  // U+1D12A musical symbol double sharp
    default: return "";
  }
}

// A chord symbol's alteration: the real rounded half away from zero, 0 when
// it does not read.
std::int32_t chord_alter(std::string_view text) {
  return tsr::saturating_cast<std::int32_t>(std::round(parse_real(text).value_or(0.0)));
}

// An empty step element gives no value rather than an empty string. end_harmony() relies on this:
// without a root the whole symbol is dropped, without a bass no slash is written.
std::optional<std::string> chord_letter(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(first_char(text));
}

// The beats of a time signature: "3+2" counts 5; a term that does not read
// counts 0. A sum beyond 32 bits has no value.
std::optional<std::uint32_t> beat_sum(std::string_view beats) {
  // The sum is 64 bits wide and checked after each term, so adding one more 32-bit term to a sum
  // that passed cannot wrap.
  std::uint64_t sum = 0;
  while (true) {
    const std::size_t plus = beats.find('+');
    sum += parse_u32(trim(beats.substr(0, plus))).value_or(0);
    if (sum > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    if (plus == std::string_view::npos) break;
    beats.remove_prefix(plus + 1);
  }
  return static_cast<std::uint32_t>(sum);
}

}  // namespace

void Reader::summary_start(El element, const char* const* attributes) {
  switch (element) {
    case El::Sound:
      if (const auto tempo = attr(attributes, "tempo")) {
        const auto value = parse_real(*tempo);
        // The first positive tempo in the document wins; zero, negative or unreadable values leave
        // the place open for a later sound element.
        if (value && *value > 0.0 && !tempo_) tempo_ = value;
      }
      break;
    case El::Harmony: harmony_ = ChordDraft{}; break;
    case El::Kind:
      // The text attribute is only available at the start tag, while the element's own text
      // arrives in summary_end(), so one kind element fills two fields at different times.
      if (harmony_) harmony_->display = attr(attributes, "text");
      break;
    // Clearing here keeps a key from an earlier attributes element from being handled again when
    // this one ends without a key.
    case El::Attributes: part_.key_read.reset(); break;
    default: break;
  }
}

void Reader::summary_end(El element, El parent, std::string_view text) {
  switch (element) {
    case El::WorkTitle:
    case El::MovementTitle:
      if (!title_ && !text.empty()) title_ = std::string(text);
      break;
    case El::Chromatic:
      if (parent == El::Transpose) part_.chromatic = std::string(text);
      break;
    case El::OctaveChange:
      if (parent == El::Transpose) part_.octave_change = std::string(text);
      break;
    case El::Transpose: end_transpose(); break;
    case El::Fifths:
      if (parent == El::Key) part_.key_fifths = parse_i32(text);
      break;
    case El::Mode:
      if (parent == El::Key) part_.key_mode = std::string(text);
      break;
    case El::Key:
      // Only a key with readable fifths is passed on, and a mode other than "minor", or none,
      // counts as major. Both drafts are then cleared so that the next key element starts empty.
      if (part_.key_fifths) part_.key_read = std::make_pair(*part_.key_fifths, part_.key_mode == "minor");
      part_.key_fifths.reset();
      part_.key_mode.reset();
      break;
    // The key is settled here and not at its own end tag, because in MusicXML the transpose
    // element follows the key within attributes and the concert key depends on it.
    case El::Attributes: end_attributes(); break;
    case El::Beats:
      if (parent == El::Time) part_.beats = std::string(text);
      break;
    case El::BeatType:
      if (parent == El::Time) part_.beat_type = std::string(text);
      break;
    case El::Time: end_time(); break;
    case El::RootStep:
      if (harmony_) harmony_->root = chord_letter(text);
      break;
    case El::RootAlter:
      if (harmony_) harmony_->root_alter = chord_alter(text);
      break;
    case El::BassStep:
      if (harmony_) harmony_->bass = chord_letter(text);
      break;
    case El::BassAlter:
      if (harmony_) harmony_->bass_alter = chord_alter(text);
      break;
    case El::Kind:
      if (harmony_) harmony_->kind = std::string(text);
      break;
    case El::Offset:
      // A symbol that starts inside a note stands before it, with its distance in divisions.
      if (harmony_ && parent == El::Harmony) {
        const auto divisions = parse_real(text);
        if (divisions && std::isfinite(*divisions)) harmony_->offset = *divisions / part_.divisions;
      }
      break;
    case El::Harmony: end_harmony(); break;
    default: break;
  }
}

// Each transpose element replaces the previous transposition instead of adding to it. Chromatic -2
// with an octave change of -1 gives -2 - 12 = -14 semitones; a missing or unreadable part counts
// as 0.
void Reader::end_transpose() {
  std::int64_t semitones = part_.chromatic ? parse_i32(*part_.chromatic).value_or(0) : 0;
  if (part_.octave_change) {
    if (const auto octaves = parse_i32(*part_.octave_change)) {
      // An octave change that takes the sum beyond 32 bits has no value.
      const std::int64_t total = semitones + 12 * static_cast<std::int64_t>(*octaves);
      if (total >= std::numeric_limits<std::int32_t>::min() && total <= std::numeric_limits<std::int32_t>::max())
        semitones = total;
    }
  }
  part_.transposition = static_cast<std::int32_t>(semitones);
  part_.chromatic.reset();
  part_.octave_change.reset();
}

void Reader::end_attributes() {
  if (!part_.key_read) return;
  const auto [fifths, minor] = *part_.key_read;
  part_.key_read.reset();
  // The written key moved to concert pitch by the transposition.
  std::int64_t shift = mod(7 * static_cast<std::int64_t>(part_.transposition), 12);
  // One semitone up is seven steps round the circle of fifths, and shifts of 7 or more are taken
  // the other way, leaving -5..6. For transposition -2, mod(-14, 12) is 10 and the shift becomes
  // -2, so written D major (2 sharps) turns into C major (0).
  if (shift >= 7) shift -= 12;
  const std::int64_t concert = fifths + shift;
  if (concert < std::numeric_limits<std::int32_t>::min() || concert > std::numeric_limits<std::int32_t>::max()) return;
  const auto concert_fifths = static_cast<std::int32_t>(concert);
  if (!key_) {
    KeyOut key;
    key.fifths = concert_fifths;
    key.mode = minor ? "minor" : "major";
    // Each fifth moves the major tonic 7 semitones up from C, and the relative minor lies 9 above
    // it. Three flats give mod(-21, 12) = 3 for E flat major and mod(-12, 12) = 0 for C minor.
    key.tonic_pc = static_cast<std::int32_t>(minor ? mod(7 * concert + 9, 12) : mod(7 * concert, 12));
    key_ = std::move(key);
  } else if (part_.key_seen && concert_fifths != key_->fifths) {
    changes_.push_back("key change at bar " + std::to_string(part_.measure_index + 1));
  }
  part_.key_seen = true;
}

void Reader::end_time() {
  const auto beats = std::move(part_.beats);
  const auto beat_type = std::move(part_.beat_type);
  // Moving out of an optional leaves it engaged with a moved-from string, so both must be reset or
  // the next time element would seem to have beats already.
  part_.beats.reset();
  part_.beat_type.reset();
  if (!beats || !beat_type) return;
  const auto type = parse_u32(*beat_type);
  const auto count = beat_sum(*beats);
  if (!type || !count) return;
  const Meter meter{*count, *type};
  // A zero in either place never reaches meter_, which matters because finish() divides by its
  // beat type.
  const bool readable = meter.beats != 0 && meter.beat_type != 0;
  // Measured in quarter notes: 6/8 gives 6 * 4.0 / 8 = 3.0. It follows each readable meter,
  // including later ones that the score does not keep.
  if (readable) part_.bar_length = meter.beats * 4.0 / meter.beat_type;
  if (!meter_ && readable) {
    meter_ = meter;
    part_.meter_seen = true;
    return;
  }
  // Beats and beat type must both match, so 2/4 and 4/8 count as different although their bars are
  // equally long.
  if (part_.meter_seen && (!meter_ || meter != *meter_))
    changes_.push_back("meter change at bar " + std::to_string(part_.measure_index + 1));
  part_.meter_seen = true;
}

void Reader::end_harmony() {
  if (!harmony_) return;
  // The draft is taken out and cleared first, so every early return below leaves no open chord
  // symbol behind.
  ChordDraft chord = std::move(*harmony_);
  harmony_.reset();
  if (!chord.root) return;
  std::string text = *chord.root;
  text += accidental(chord.root_alter);
  // The file's own display text goes before the suffix table. Root B with alter -1, kind
  // "minor-seventh", no display text and bass D gives "Bbm7/D".
  if (chord.display && !chord.display->empty()) text += *chord.display;
  else text += kind_suffix(chord.kind);
  if (chord.bass) {
    text += "/";
    text += *chord.bass;
    text += accidental(chord.bass_alter);
  }
  // Chord symbols come from one part: the first part that has any.
  const std::size_t part_index = parts_.size();
  // The number of parts stored so far identifies the current part. Until a symbol has been kept,
  // each part that offers one may claim the role; after that, symbols from other parts are
  // dropped.
  if (chords_.empty()) chord_part_ = part_index;
  if (chord_part_ != part_index) return;
  chords_.push_back(ChordOut{part_.measure_start + position_ + chord.offset, std::move(text)});
}

std::vector<std::string> Reader::notices(bool pickup_found) const {
  std::vector<std::string> out;
  if (const auto n = counted(Skipped::Lyrics); n >= 1)
    out.push_back(n == 1 ? "Lyrics were left out (1 syllable)."
                         : "Lyrics were left out (" + std::to_string(n) + " syllables).");
  if (counted(Skipped::Repeats) > 0)
    out.emplace_back("Repeat signs and endings were left out: the music is read straight through, once.");
  if (counted(Skipped::Microtones) > 0) out.emplace_back("Quarter tones were rounded to the nearest note.");
  if (const auto n = counted(Skipped::Grace); n >= 1)
    out.push_back(n == 1 ? "1 grace note was left out." : std::to_string(n) + " grace notes were left out.");
  if (counted(Skipped::Cue) > 0) out.emplace_back("Cue notes were left out.");
  if (counted(Skipped::Percussion) > 0 || counted(Skipped::Tab) > 0)
    out.emplace_back("Percussion and guitar tablature were left out.");
  if (counted(Skipped::Markings) > 0)
    out.emplace_back("Some markings were left out (fermatas, ornaments, pedal and text).");
  if (!changes_.empty()) {
    std::vector<std::string> changes = changes_;
    // std::unique only removes neighbours, so equal texts, as when several parts change key at the
    // same bar, must be sorted together first. The order is that of text: "bar 12" comes before
    // "bar 3".
    std::sort(changes.begin(), changes.end());
    changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
    std::string list;
    for (const std::string& c : changes) {
      if (!list.empty()) list += ", ";
      list += c;
    }
    out.push_back("Tessiro keeps one key and meter: the " + list + (changes.size() == 1 ? " was" : " were") +
                  " not kept, but every note is.");
  }
  if (pickup_found) out.emplace_back("The pickup bar is written as a full first bar, starting with rests.");
  return out;
}

tsr::Result<Reply> Reader::finish() {
  if (!partwise_) return tsr::error("that file isn't a MusicXML score");
  // Without a readable meter the first bar is measured against four quarter notes.
  const double bar = meter_ ? meter_->beats * 4.0 / meter_->beat_type : 4.0;
  const double first = first_measure_length_;
  // The margin of 1e-6 keeps rounding in summed note lengths from turning a full bar into a
  // pickup; an empty first measure does not count as one either.
  const bool pickup = has_measures_ && first > 1e-6 && first < bar - 1e-6;
  if (pickup) {
    // The pickup becomes a full first bar that starts with rests.
    const double shift = bar - first;
    // Notes and chord symbols move by the same amount and so stay aligned. In 4/4 with a first
    // measure of 1.0, everything moves by 3.0 and the second bar starts at 4.0.
    for (PartOut& part : parts_) {
      for (VoiceOut& voice : part.voices) {
        for (NoteOut& note : voice.notes) note.start += shift;
      }
    }
    for (ChordOut& chord : chords_) chord.beat += shift;
  }
  Reply reply;
  reply.notices = notices(pickup);
  // The collected score is moved out from here on, so finish() can deliver it only once.
  reply.title = std::move(title_);
  reply.parts = std::move(parts_);
  reply.key = std::move(key_);
  reply.meter = meter_;
  reply.tempo = tempo_;
  reply.pickup = pickup ? first : 0.0;
  reply.chords = std::move(chords_);
  // This has to come after the key and parts are in the reply, since it reads the one and edits
  // the other.
  settle_spellings(reply);
  return reply;
}

}  // namespace detail

void settle_spellings(Reply& reply) {
  pitch::Key key;
  if (reply.key) {
    key.tonic_pc = reply.key->tonic_pc;
    key.mode = reply.key->mode == "minor" ? pitch::Mode::Minor : pitch::Mode::Major;
  }
  for (PartOut& part : reply.parts) {
    for (VoiceOut& voice : part.voices) {
      for (NoteOut& note : voice.notes) {
        if (!note.spelling) continue;
        const int alter = pitch::spell_note(key, note.pitch).alter;
        // A hint survives only where the key's own spelling would not lean the same way: "flat" is
        // dropped if the key already gives a flat, and kept if it gives a natural or a sharp.
        const bool keep = (*note.spelling == "flat" && alter >= 0) || (*note.spelling == "sharp" && alter <= 0);
        if (!keep) note.spelling.reset();
      }
    }
  }
}

}  // namespace notation_core::musicxml_read
