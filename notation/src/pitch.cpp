/*
 * Turns a MIDI pitch and a key into a written letter, alteration and octave. A key is first
 * reduced to a position on the line of fifths, from its written tonic if that reads, else from its
 * pitch class. The seven positions from one below it to five above are the diatonic names, and a
 * pitch outside them goes through a choice between a sharp-side and a flat-side name. Chord
 * spelling starts from that result and replaces it only for chromatic chord tones, counting
 * letters up from the root. The code keeps no mutable state, so calls may come in any order.
 */
#include "pitch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "tessiro/numeric.hpp"

namespace notation_core::pitch {

namespace {

// Positions on the line of fifths: C = 0, G = 1, ..., F = -1; a sharp adds 7,
// a flat subtracts 7. Arithmetic is 64-bit so extreme tonic names cannot
// overflow it.
using Position = std::int64_t;

// For a positive m the result lies in 0..m-1 even when a is negative, which the table lookups rely
// on: mod(-1, 12) is 11, where plain % gives -1.
std::int64_t mod(std::int64_t a, std::int64_t m) { return ((a % m) + m) % m; }
// Rounds toward negative infinity, so floor_div(-1, 7) is -1 and not 0; flats and low octaves
// depend on it.
std::int64_t floor_div(std::int64_t a, std::int64_t m) { return (a - mod(a, m)) / m; }

// One step on the line is a fifth of 7 semitones: F at -1 gives -7, which is pitch class 5.
std::int64_t pitch_class_of(Position n) { return mod(7 * n, 12); }

std::int64_t letter_pitch_class(char letter) {
  switch (letter) {
    case 'C': return 0;
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    case 'A': return 9;
    default: return 11;  // B
  }
}

// A spelling name held as its letter and its count of sharps (positive) or
// flats (negative), so that a name is never built as a long text.
struct Name {
  char letter;
  std::int64_t accidentals;

  std::int64_t length() const { return 1 + std::llabs(accidentals); }
  // Besides double accidentals, this catches the four single-accidental names that sound like a
  // natural letter, such as E# for F.
  bool awkward() const {
    if (std::llabs(accidentals) >= 2) return true;
    if (accidentals == -1) return letter == 'C' || letter == 'F';
    if (accidentals == 1) return letter == 'E' || letter == 'B';
    return false;
  }
};

Name name_of(Position n) {
  static constexpr std::string_view kLetters = "FCGDAEB";
  // The added 1 makes F, at -1, the start of a group of seven letters, and the group number is the
  // accidental count. Position 6 becomes 7, letter F with one sharp; position -2 becomes -1,
  // letter B with one flat.
  return {kLetters[static_cast<std::size_t>(mod(n + 1, 7))], floor_div(n + 1, 7)};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// White space at either end of a name is at most a few characters: decode
// the code points of a (valid) UTF-8 text only as far as needed.
char32_t first_code_point(std::string_view s, std::size_t& length) {
  // The text must not be empty, since its first byte is read unconditionally.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text counts as a single byte, so the loop below never
  // reads past the end.
  if (n > s.size()) n = 1;
  char32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1Fu) : n == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3Fu);
  length = n;
  return c;
}

std::string_view trim_space(std::string_view s) {
  while (!s.empty()) {
    std::size_t n = 0;
    if (!is_white_space(first_code_point(s, n))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back to the start of the last code point.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0u) == 0x80u) --start;
    std::size_t n = 0;
    if (!is_white_space(first_code_point(s.substr(start), n))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

// The line-of-fifths position of a spelling name: one upper-case letter, then
// only sharps or only flats. Positions outside the 32-bit range read as none.
std::optional<Position> name_index(std::string_view text) {
  const std::string_view s = trim_space(text);
  if (s.empty()) return std::nullopt;
  Position base = 0;
  switch (s[0]) {
    case 'A': base = 3; break;
    case 'B': base = 5; break;
    case 'C': base = 0; break;
    case 'D': base = 2; break;
    case 'E': base = 4; break;
    case 'F': base = -1; break;
    case 'G': base = 1; break;
    default: return std::nullopt;
  }
  const std::string_view rest = s.substr(1);
  if (rest.empty()) return base;
  const char sign = rest[0];
  if (sign != '#' && sign != 'b') return std::nullopt;
  if (rest.find_first_not_of(sign) != std::string_view::npos) return std::nullopt;
  // This bound is 306783378 accidentals, worth 2147483646 steps. A base of up to 5 can still carry
  // a sharp name just past the 32-bit maximum, so line_of_fifths_index checks the range again
  // before it narrows.
  constexpr auto kLimit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 7);
  if (rest.size() > kLimit) return std::nullopt;
  const auto steps = static_cast<Position>(rest.size()) * 7;
  return sign == '#' ? base + steps : base - steps;
}

// Key signature of a major key on each tonic pitch class.
constexpr std::array<Position, 12> kMajorFifths = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};

Position key_fifths(const Key& key) {
  const bool minor = key.mode == Mode::Minor;
  if (key.tonic_name) {
    // A minor key has the signature of the major key three fifths lower: A is 3, so A minor is 0.
    // A name that does not read falls through to the pitch class.
    if (const auto index = name_index(*key.tonic_name)) return minor ? *index - 3 : *index;
  }
  const std::int64_t p = mod(key.tonic_pc, 12);
  if (!minor) return kMajorFifths[static_cast<std::size_t>(p)];
  // The table would give +6 here, through the major key on pitch class 6; this case picks six
  // flats instead.
  if (p == 3) return -6;
  return kMajorFifths[static_cast<std::size_t>(mod(p + 3, 12))];
}

// Rounds half up to a whole pitch, clamped to the 32-bit range; 0 for a
// non-finite pitch.
std::int64_t rounded_pitch(double pitch) {
  if (!std::isfinite(pitch)) return 0;
  // Comparing the fraction avoids adding 0.5 to the pitch, a sum that can itself round up for
  // values just below a half. 60.5 gives 61 and -0.5 gives 0.
  double whole = std::floor(pitch);
  if (pitch - whole >= 0.5) whole += 1.0;
  return tsr::saturating_cast<std::int32_t>(whole);
}

std::string_view plain_name(std::int64_t pc, Position fifths) {
  static constexpr std::array<std::string_view, 12> kSharp = {"C", "C#", "D", "D#", "E", "F",
                                                              "F#", "G", "G#", "A", "A#", "B"};
  static constexpr std::array<std::string_view, 12> kFlat = {"C", "Db", "D", "Eb", "E", "F",
                                                             "Gb", "G", "Ab", "A", "Bb", "B"};
  return fifths < 0 ? kFlat[static_cast<std::size_t>(pc)] : kSharp[static_cast<std::size_t>(pc)];
}

Name chromatic_name(const Key& key, std::int64_t pc, Position h) {
  // The search starts just above the diatonic positions. Twelve successive fifths cover every
  // pitch class, so it ends as long as pc is in 0..11.
  Position i = h + 6;
  while (pitch_class_of(i) != pc) ++i;
  const Name sharp_side = name_of(i);
  // Twelve fifths are 84 semitones, a whole number of octaves, so both names sound the same: in C
  // major, pitch class 10 is A# at 10 and Bb at -2.
  const Name flat_side = name_of(i - 12);
  const std::int64_t degree = mod(pc - key.tonic_pc, 12);
  Name first = sharp_side;
  Name alternative = flat_side;
  const bool minor = key.mode == Mode::Minor;
  if ((minor && degree == 1) || (!minor && (degree == 3 || degree == 8 || degree == 10))) {
    first = flat_side;
    alternative = sharp_side;
  }
  if (minor && (degree == 9 || degree == 11)) {
    // The raised sixth and seventh keep their sharp-side name unless it
    // needs a double accidental.
    if (std::llabs(first.accidentals) < 2) return first;
  } else if (!first.awkward()) {
    return first;
  }
  // The other side must be strictly shorter to win. In G# minor the raised seventh would be F##,
  // so G is taken.
  if (!alternative.awkward() && alternative.length() < first.length()) return alternative;
  const std::string_view plain = plain_name(pc, h);
  return {plain[0], plain.size() == 1 ? 0 : (plain[1] == '#' ? 1 : -1)};
}

Position mod12(Position a) { return mod(a, 12); }

Spelled spelled_with(char letter, std::int64_t alter, std::int64_t m) {
  Spelled out;
  out.letter = letter;
  out.alter = static_cast<std::int8_t>(std::clamp<std::int64_t>(alter, -128, 127));
  // The alteration is removed before dividing, so the octave belongs to the letter and not to the
  // sound: pitch 59 as Cb is in octave 4, and pitch 60 as B# is in octave 3.
  out.octave = static_cast<std::int32_t>(floor_div(m - letter_pitch_class(letter) - alter, 12) - 1);
  return out;
}

// A difference of pitch classes brought into -6..6.
std::int64_t centred(std::int64_t a) {
  // One shift is enough because callers pass a difference of two values in 0..11. Pitch class 0
  // against the letter B gives -11, which becomes 1, a sharp.
  if (a >= 7) return a - 12;
  if (a < -6) return a + 12;
  return a;
}

}  // namespace

std::string Spelled::accidental() const {
  if (alter > 0) return std::string(static_cast<std::size_t>(alter), '#');
  if (alter < 0) return std::string(static_cast<std::size_t>(-static_cast<int>(alter)), 'b');
  return {};
}

std::optional<std::int32_t> line_of_fifths_index(std::string_view name) {
  const auto index = name_index(name);
  if (!index) return std::nullopt;
  if (*index < std::numeric_limits<std::int32_t>::min() || *index > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*index);
}

std::string line_of_fifths_name(std::int32_t n) {
  const Name name = name_of(n);
  std::string out(1, name.letter);
  out.append(static_cast<std::size_t>(std::llabs(name.accidentals)), name.accidentals >= 0 ? '#' : 'b');
  return out;
}

std::int32_t key_signature(std::int32_t tonic_pc, bool minor) {
  return static_cast<std::int32_t>(key_fifths(Key{std::nullopt, tonic_pc, minor ? Mode::Minor : Mode::Major}));
}

bool in_key(std::int32_t pc, const Key& key) {
  const Position h = key_fifths(key);
  // For a minor key these are the natural minor classes, so the raised sixth and seventh count as
  // chromatic. A pc outside 0..11 matches nothing.
  for (Position k = h - 1; k <= h + 5; ++k)
    if (pitch_class_of(k) == pc) return true;
  return false;
}

bool is_awkward(std::string_view name) {
  if (name.size() >= 2) {
    const std::string_view tail = name.substr(name.size() - 2);
    if (tail == "##" || tail == "bb") return true;
  }
  return name == "Cb" || name == "Fb" || name == "E#" || name == "B#";
}

Spelled spell_note(const Key& key, double pitch) {
  const std::int64_t m = rounded_pitch(pitch);
  const std::int64_t pc = mod(m, 12);
  const Position h = key_fifths(key);
  std::optional<Name> name;
  for (Position k = h - 1; k <= h + 5 && !name; ++k) {
    if (pitch_class_of(k) == pc) name = name_of(k);
  }
  if (!name) name = chromatic_name(key, pc, h);
  return spelled_with(name->letter, name->accidentals, m);
}

namespace {

constexpr std::string_view kLetterOrder = "CDEFGAB";

bool has_tone(const std::vector<std::int64_t>& tones, std::int64_t pc) {
  return std::find(tones.begin(), tones.end(), mod12(pc)) != tones.end();
}

// Letter steps from the root letter to the note at interval i above root r.
std::int64_t letter_steps(std::int64_t i, std::int64_t r, const std::vector<std::int64_t>& tones, bool aug_sixth) {
  switch (i) {
    case 0: return 0;
    case 1: case 2: return 1;
    case 3: case 4: return 2;
    case 5: return 3;
    // Beside a perfect fifth this is a raised fourth (F# over C); without one it is a lowered
    // fifth (Gb).
    case 6: return has_tone(tones, r + 7) ? 3 : 4;
    case 7: return 4;
    // With a major third and no perfect fifth, the tone is an augmented fifth (G# over C), else a
    // sixth (Ab).
    case 8: return has_tone(tones, r + 4) && !has_tone(tones, r + 7) ? 4 : 5;
    // A minor third together with a diminished fifth makes this a diminished seventh, one letter
    // further than a sixth.
    case 9: return has_tone(tones, r + 3) && has_tone(tones, r + 6) ? 6 : 5;
    case 10: return aug_sixth ? 5 : 6;
    default: return 6;
  }
}

char letter_above(char root_letter, std::int64_t steps) {
  const auto at = static_cast<std::int64_t>(kLetterOrder.find(root_letter));
  return kLetterOrder[static_cast<std::size_t>(mod(at + steps, 7))];
}

// The cost of spelling the chord from a root letter: none when a tone needs
// more than one accidental, else the sum of the tones' accidentals.
std::optional<std::int64_t> chord_cost(char root_letter, std::int64_t r, const std::vector<std::int64_t>& tones,
                                       bool aug_sixth) {
  std::int64_t cost = 0;
  for (const std::int64_t t : tones) {
    const char letter = letter_above(root_letter, letter_steps(mod12(t - r), r, tones, aug_sixth));
    const std::int64_t a = centred(t - letter_pitch_class(letter));
    if (std::llabs(a) > 1) return std::nullopt;
    cost += std::llabs(a);
  }
  return cost;
}

}  // namespace

Spelled spell_in_harmony(const Key& key, const std::optional<Harmony>& chord, double pitch) {
  const Spelled s = spell_note(key, pitch);
  if (!std::isfinite(pitch) || !chord) return s;
  const std::int64_t m = rounded_pitch(pitch);
  const std::int64_t pc = mod12(m);
  std::vector<std::int64_t> tones;
  tones.reserve(chord->tones.size());
  for (const std::int32_t t : chord->tones) tones.push_back(mod12(t));
  // Only a chromatic chord tone goes on. In C major pitch 68 alone is Ab, but over root 4 with
  // tones 4, 8 and 11 it lies two letters above E and becomes G#.
  if (in_key(static_cast<std::int32_t>(pc), key) || !has_tone(tones, pc)) return s;
  const std::int64_t r = mod12(chord->root);
  // A chord on the lowered sixth degree with a tone ten semitones up: in C, the root Ab takes F#
  // there and not Gb.
  const bool aug_sixth = mod12(r - key.tonic_pc) == 8 && has_tone(tones, r + 10);
  Spelled root = spell_note(key, static_cast<double>(r + 60));
  if (!in_key(static_cast<std::int32_t>(r), key)) {
    // A chromatic root is tried under both names, and the key's own name wins ties. For tones 1, 5
    // and 8, C# costs 3 accidentals and Db costs 2, so Db is the cheaper root.
    const Spelled other = respell(root, root.alter <= 0 ? 1 : -1, static_cast<double>(r + 60));
    const auto cost_root = chord_cost(root.letter, r, tones, aug_sixth);
    const auto cost_other = chord_cost(other.letter, r, tones, aug_sixth);
    if (cost_other && (!cost_root || *cost_other < *cost_root)) root = other;
  }
  const char letter = letter_above(root.letter, letter_steps(mod12(pc - r), r, tones, aug_sixth));
  const std::int64_t a = centred(pc - letter_pitch_class(letter));
  if (std::llabs(a) > 1) return s;
  return spelled_with(letter, a, m);
}

Spelled respell(const Spelled& current, std::int8_t direction, double pitch) {
  if (direction == 0 || !std::isfinite(pitch)) return current;
  const std::int64_t m = rounded_pitch(pitch);
  const std::int64_t pc = mod12(m);
  std::optional<std::pair<char, std::int64_t>> best;
  for (const char letter : kLetterOrder) {
    const std::int64_t a = centred(pc - letter_pitch_class(letter));
    if (std::llabs(a) > 1) continue;
    // Keeps the flattest or sharpest candidate. For pitch class 1 these are C with +1 and D with
    // -1, so direction -1 picks Db.
    if (!best || (direction < 0 ? a < best->second : a > best->second)) best = std::pair{letter, a};
  }
  if (!best) return current;
  // The winner must go strictly further than the current alteration; D natural asked to go flatter
  // therefore stays D.
  const bool better = direction < 0 ? best->second < current.alter : best->second > current.alter;
  return better ? spelled_with(best->first, best->second, m) : current;
}

std::int8_t passing_direction(bool has_previous, bool has_next, const Key& key, double previous, double current,
                              double next) {
  if (!has_previous || !has_next) return 0;
  const auto pc_of = [](double p) { return static_cast<std::int32_t>(mod12(rounded_pitch(p))); };
  if (in_key(pc_of(current), key)) return 0;
  if (!in_key(pc_of(previous), key) || !in_key(pc_of(next), key)) return 0;
  // The step is measured on the unrounded pitches, within half a semitone on each side. In C major
  // 60, 61, 62 gives 1, while 60, 61, 60 returns to its start and gives 0.
  if (std::fabs(previous + 1 - current) < 0.5 && std::fabs(next - 1 - current) < 0.5) return 1;
  if (std::fabs(previous - 1 - current) < 0.5 && std::fabs(next + 1 - current) < 0.5) return -1;
  return 0;
}

}  // namespace notation_core::pitch
