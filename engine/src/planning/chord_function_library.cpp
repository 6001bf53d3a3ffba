/*
 * Answers chord questions from one constant table of symbols, intervals, functions, seventh forms
 * and ranks. Lookups go through an index by byte length that is built at compile time. Functions
 * needing pitches fall back to the first table entry for an unknown symbol, while the checked
 * lookups report it. Scale tests move an entry's intervals to the tonic, normalise them and look
 * for each in the distinct scale classes. The replacement search builds on this: it filters the
 * key's chords by scale, then by function, and ranks what remains by closeness.
 */
#include "planning/chord_function_library.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tessiro/panic.hpp"
#include "tessiro/text.hpp"
#include "tessiro/utf8.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::chord_function_library {

namespace {

constexpr std::string_view kTonic = "tonic";
constexpr std::string_view kPredominant = "predominant";
constexpr std::string_view kDominant = "dominant";
// Lies above the ranks 0 to 13 of the ordered triads, so other symbols sort after them.
constexpr int kOtherRank = 14;

// One vocabulary row. Its views refer to string literals, so they can be handed to callers without
// a lifetime concern.
struct Entry {
  std::string_view symbol;
  std::array<double, 4> intervals;
  // Loops over intervals must stop here: a triad's fourth slot holds a filler 0 that would
  // otherwise count as a real tone.
  std::size_t size;           // 3 or 4 intervals
  std::string_view function;
  std::string_view seventh;   // empty: no seventh form
  int rank;
};

constexpr Entry triad(std::string_view s, double r, double t, double f, std::string_view fn, std::string_view seventh,
                      int rank) {
  return {s, {r, t, f, 0}, 3, fn, seventh, rank};
}
// Leaves the seventh form empty, so asking for the seventh of a four-note chord returns the same
// symbol.
constexpr Entry tetrad(std::string_view s, double r, double t, double f, double sv, std::string_view fn) {
  return {s, {r, t, f, sv}, 4, fn, {}, kOtherRank};
}

// The vocabulary. The function table classifies the triads and the two
// applied sevenths; every other seventh chord reads "tonic".
constexpr std::array<Entry, 35> kVocabulary = {{
    triad("I", 0, 4, 7, kTonic, "IMaj7", 1),
    triad("i", 0, 3, 7, kTonic, "iMaj7", 0),
    triad("ii", 2, 5, 9, kPredominant, "ii7", 2),
    triad("ii°", 2, 5, 8, kPredominant, "iiø7", 3),
    triad("iii", 4, 7, 11, kTonic, "iii7", 4),
    triad("III", 3, 7, 10, kTonic, "IIIMaj7", 5),
    triad("iv", 5, 8, 0, kPredominant, "ivMaj7", 6),
    triad("IV", 5, 9, 0, kPredominant, "IVMaj7", 7),
    triad("v", 7, 10, 2, kTonic, {}, 8),
    triad("V", 7, 11, 2, kDominant, "V7", 9),
    triad("vi", 9, 0, 4, kTonic, "vi7", 10),
    triad("VI", 8, 0, 3, kTonic, "VI7", 11),
    triad("VII", 10, 2, 5, kDominant, "VIIMaj7", 12),
    triad("vii°", 11, 2, 5, kDominant, "viiø7", 13),
    triad("I°", 0, 3, 6, kPredominant, {}, kOtherRank),
    triad("IVdor", 5, 9, 0, kPredominant, {}, kOtherRank),
    tetrad("IMaj7", 0, 4, 7, 11, kTonic),
    tetrad("iMaj7", 0, 3, 7, 11, kTonic),
    tetrad("ii7", 2, 5, 9, 0, kTonic),
    tetrad("iiø7", 2, 5, 8, 0, kTonic),
    tetrad("iii7", 4, 7, 11, 2, kTonic),
    tetrad("IIIMaj7", 3, 7, 10, 2, kTonic),
    tetrad("ivMaj7", 5, 8, 0, 4, kTonic),
    tetrad("IVMaj7", 5, 9, 0, 4, kTonic),
    tetrad("V7", 7, 11, 2, 5, kTonic),
    tetrad("vi7", 9, 0, 4, 7, kTonic),
    tetrad("VI7", 8, 0, 3, 6, kTonic),
    tetrad("VIIMaj7", 10, 2, 5, 9, kTonic),
    tetrad("viiø7", 11, 2, 5, 9, kTonic),
    triad("V/V", 2, 6, 9, kPredominant, {}, kOtherRank),
    triad("V/ii", 9, 1, 4, kPredominant, {}, kOtherRank),
    triad("V/iv", 0, 4, 7, kPredominant, {}, kOtherRank),
    triad("V/vi", 4, 8, 11, kPredominant, {}, kOtherRank),
    tetrad("V7/V", 2, 6, 9, 0, kPredominant),
    tetrad("V7/ii", 9, 1, 4, 7, kPredominant),
}};

// Entries grouped by byte length, so a lookup compares the symbol with the
// few entries of its length only.
constexpr std::size_t kMaxLength = 8;
// Both limits are checked by the compiler: a longer symbol, or a thirteenth of one length, would
// index out of range while the constant is evaluated and stop the build.
constexpr std::size_t kMaxPerLength = 12;
struct LengthIndex {
  std::array<std::array<std::uint8_t, kMaxPerLength>, kMaxLength + 1> entries{};
  std::array<std::size_t, kMaxLength + 1> count{};
};

// Lengths are bytes, not characters: "ii°" is filed under 4 because the degree sign takes two
// bytes in UTF-8.
constexpr LengthIndex make_length_index() {
  LengthIndex index;
  for (std::size_t i = 0; i < kVocabulary.size(); ++i) {
    const std::size_t len = kVocabulary[i].symbol.size();
    // The count serves as the next free slot and is then raised, so entries of one length keep
    // their table order.
    index.entries[len][index.count[len]++] = static_cast<std::uint8_t>(i);
  }
  return index;
}
constexpr LengthIndex kByLength = make_length_index();

// The pointer leads into the constant table and stays valid for the whole run; null means the
// symbol is not in the vocabulary.
const Entry* find_entry(std::string_view symbol) {
  // Guards the array access below. An empty symbol passes, but finds a count of 0 and gives null.
  if (symbol.size() > kMaxLength) return nullptr;
  const std::size_t len = symbol.size();
  for (std::size_t k = 0; k < kByLength.count[len]; ++k) {
    const Entry& e = kVocabulary[kByLength.entries[len][k]];
    if (e.symbol == symbol) return &e;
  }
  return nullptr;
}

// The span points into the entry itself, so pass a table entry, not a temporary copy.
Intervals intervals_of(const Entry& e) { return Intervals(e.intervals.data(), e.size); }

// Unknown symbols take the pitches of "I".
const Entry& entry_or_tonic_triad(std::string_view symbol) {
  const Entry* e = find_entry(symbol);
  // Relies on "I" being the first row; reordering the table would change the fallback.
  return e != nullptr ? *e : kVocabulary[0];
}

constexpr std::array<std::string_view, 7> kMajorChords = {"I", "ii", "iii", "IV", "V", "vi", "vii°"};
// The minor list uses the major "V", whose third lies 11 above the tonic, so a natural minor scale
// does not contain all its tones.
constexpr std::array<std::string_view, 7> kMinorChords = {"i", "ii°", "III", "iv", "V", "VI", "VII"};

std::span<const std::string_view> key_chords(bool minor_key) {
  return minor_key ? std::span<const std::string_view>(kMinorChords) : std::span<const std::string_view>(kMajorChords);
}

// A scale of every pitch class (or more distinct values) constrains nothing.
constexpr std::size_t kChromaticCount = 12;

// Compares exactly, so both sides must be normalised in the same way beforehand.
bool contains(std::span<const double> values, double x) {
  for (double v : values) {
    if (v == x) return true;
  }
  return false;
}

// Tones of the entry in the key, normalised.
std::array<double, 4> normalized_tones(const Entry& e, double tonic) {
  // Slots past the entry's size stay 0, so callers have to bound their loops by that size.
  std::array<double, 4> out{};
  // With tonic 7, "V" gives 7 + 7, 11 + 7 and 2 + 7, reduced to 2, 6 and 9. Normalising also
  // brings a negative tonic's tones into range.
  for (std::size_t i = 0; i < e.size; ++i) out[i] = normalize_pitch_class(jsmath::js_rem12(e.intervals[i] + tonic));
  return out;
}

// Expects the scale already normalised. One tone outside it is enough to reject the chord.
bool entry_fits(const Entry& e, std::span<const double> distinct_scale, double tonic) {
  const auto tones = normalized_tones(e, tonic);
  for (std::size_t i = 0; i < e.size; ++i) {
    if (!contains(distinct_scale, tones[i])) return false;
  }
  return true;
}

void append_hex(std::string& out, std::uint32_t value) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string hex;
  // The body runs before the test so that 0 yields one digit instead of an empty text.
  do {
    hex.insert(hex.begin(), digits[value & 0xFu]);
    value >>= 4u;
  } while (value != 0);
  out += hex;
}

// Code points written as an escape in a quoted text: control characters and
// the invisible format and separator characters.
bool is_unprintable(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

// The text in double quotes, with quote, backslash and unprintable characters
// escaped; a text whose quoted form would pass the length messages quote is
// cut there, with "…" before the closing quote.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    // Checked before each character, so no character or escape is split; the result can pass the
    // limit by the last piece, the ellipsis and the closing quote.
    if (out.size() > tsr::text::kQuotedPrefixBytes) {
      out += "\u2026";
      break;
    }
    char32_t cp = 0;
    const std::size_t len = tsr::utf8::decode(text, i, cp);
    if (len == 0) {  // a byte that is not UTF-8
      out += "\\x";
      const auto b = static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]));
      if (b < 0x10) out += '0';
      append_hex(out, b);
      // Moves on by one byte, since a decoded length of 0 would never advance the loop.
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (is_unprintable(cp)) {
          out += "\\u{";
          append_hex(out, cp);
          out += '}';
        } else {
          // Copies the source bytes unchanged, so printable non-ASCII characters such as the
          // degree sign stay readable in the message.
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace

// The second remainder is needed for both signs: -1 becomes 11, while 14 goes to 2, then 14, then
// 2 again.
double normalize_pitch_class(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }

std::optional<Intervals> chord_intervals_checked(std::string_view symbol) {
  const Entry* e = find_entry(symbol);
  // Gives none instead of the tones of "I", so a caller can tell an unknown symbol from a real
  // tonic triad.
  if (e == nullptr) return std::nullopt;
  return intervals_of(*e);
}

bool is_known_chord_symbol(std::string_view symbol) { return find_entry(symbol) != nullptr; }

tsr::Status validate_pinned_chord_symbol(std::string_view symbol) {
  if (is_known_chord_symbol(symbol)) return tsr::ok_status();
  return tsr::error("pinned chord " + quoted(symbol) + " is not in the engine's vocabulary; it cannot be voiced");
}

std::vector<double> get_chord_tones(std::string_view symbol, double tonic) {
  const Entry& e = entry_or_tonic_triad(symbol);
  std::vector<double> tones;
  tones.reserve(e.size);
  // Uses a single remainder, unlike the scale tests, so a negative sum stays negative: tonic -1
  // gives -1, 3 and 6 for "I".
  for (std::size_t i = 0; i < e.size; ++i) tones.push_back(jsmath::js_rem12(e.intervals[i] + tonic));
  return tones;
}

// Looks at the text, not the table, so applied chords such as "V7/V" count, and so do unknown
// symbols with a 7.
bool is_seventh_chord(std::string_view symbol) { return symbol.find('7') != std::string_view::npos; }

std::string_view get_seventh_chord(std::string_view symbol) {
  const Entry* e = find_entry(symbol);
  // Triads without a seventh form, such as "v" or "I°", come back unchanged, just like unknown
  // symbols.
  if (e == nullptr || e->seventh.empty()) return symbol;
  return e->seventh;
}

std::string_view get_chord_tone_role(std::span<const double> chord_tones, double pitch) {
  static constexpr std::array<std::string_view, 4> kRoles = {"root", "third", "fifth", "seventh"};
  // Only the pitch is reduced; the chord tones must already be reduced the same way, as
  // get_chord_tones returns them. Pitch 62 against 2, 6, 9 is the root.
  const double r = jsmath::js_rem12(pitch);
  for (std::size_t i = 0; i < chord_tones.size() && i < kRoles.size(); ++i) {
    if (r == chord_tones[i]) return kRoles[i];
  }
  return "nonChord";
}

std::string_view get_harmonic_function(std::string_view symbol) {
  const Entry* e = find_entry(symbol);
  return e != nullptr ? e->function : kTonic;
}

std::string_view apply_chord_complexity(std::string_view symbol, bool use_sevenths, bool check_scale,
                                        std::optional<Scale> scale, double tonic, bool allow_chromatic) {
  if (!use_sevenths) return symbol;
  // Stops before the scale check, so a symbol that already has a 7 is kept even if it does not
  // fit.
  if (is_seventh_chord(symbol)) return symbol;
  const std::string_view seventh = get_seventh_chord(symbol);
  // The scale is consulted only when one is given, checking is on and chromatic chords are not
  // allowed.
  if (!scale || allow_chromatic || !check_scale) return seventh;
  // On tonic 0 with the scale 0, 2, 4, 6, 7, 9, 11, "V7" needs a 5 that is absent, so "V" stays a
  // triad.
  return is_chord_compatible_with_scale(seventh, *scale, tonic) ? seventh : symbol;
}

std::string_view chord_degree_to_extended(std::string_view degree) {
  struct Mapping {
    std::string_view label;
    std::string_view symbol;
  };
  // Flat labels lose their sign because the vocabulary's "III", "VI" and "VII" already stand 3, 8
  // and 10 semitones above the tonic. Labels are matched exactly, and minor "v" becomes major "V".
  static constexpr std::array<Mapping, 17> kMappings = {{
      {"I", "I"},     {"i", "i"},     {"II", "ii°"},  {"ii", "ii"},    {"iii", "iii"},  {"III", "III"},
      {"bIII", "III"}, {"IV", "IV"},  {"iv", "iv"},   {"V", "V"},      {"v", "V"},      {"vi", "vi"},
      {"VI", "VI"},   {"bVI", "VI"},  {"VII", "VII"}, {"bVII", "VII"}, {"vii°", "vii°"},
  }};
  for (const Mapping& m : kMappings) {
    if (m.label == degree) return m.symbol;
  }
  return "I";
}

std::vector<std::string_view> get_available_chords(bool minor_key, bool restrict_to_scale, std::optional<Scale> scale,
                                                   bool allow_chromatic, double tonic) {
  // Asking for restriction without a scale has no effect; the full key list is returned.
  if (restrict_to_scale && scale) return get_available_chords_for_scale(minor_key, *scale, allow_chromatic, tonic);
  const auto chords = key_chords(minor_key);
  return {chords.begin(), chords.end()};
}

std::vector<std::string_view> get_available_chords_for_scale(bool minor_key, Scale scale, bool allow_chromatic,
                                                             double tonic) {
  const auto chords = key_chords(minor_key);
  std::vector<std::string_view> all(chords.begin(), chords.end());
  if (allow_chromatic || scale.empty()) return all;
  const std::vector<double> distinct = distinct_normalized(scale);
  if (distinct.size() >= kChromaticCount) return all;
  std::vector<std::string_view> fitting;
  for (std::string_view c : chords) {
    // For a minor key on 9 with the scale 9, 11, 0, 2, 4, 5, 7, "V" needs 8 and drops out while
    // the other six chords stay.
    if (entry_fits(entry_or_tonic_triad(c), distinct, tonic)) fitting.push_back(c);
  }
  // When nothing fits, the whole key list is returned, so the result is never empty but may hold
  // chords outside the scale.
  return fitting.empty() ? all : fitting;
}

bool is_chord_compatible_with_scale(std::string_view symbol, Scale scale, double tonic) {
  if (scale.empty()) return true;
  const std::vector<double> distinct = distinct_normalized(scale);
  if (distinct.size() >= kChromaticCount) return true;
  // An unknown symbol is judged by the tones of "I", so it can count as compatible.
  return entry_fits(entry_or_tonic_triad(symbol), distinct, tonic);
}

std::string_view resolve_scale_compatible_chord(std::string_view symbol, bool minor_key, Scale scale,
                                                bool allow_chromatic, double tonic) {
  if (allow_chromatic || scale.empty()) return symbol;
  if (distinct_normalized(scale).size() >= kChromaticCount) return symbol;
  // A chord that fits is returned as the caller's own text, even when it is not one of the key's
  // chords.
  if (is_chord_compatible_with_scale(symbol, scale, tonic)) return symbol;

  const std::vector<std::string_view> candidates = get_available_chords_for_scale(minor_key, scale, false, tonic);
  if (candidates.empty()) return symbol;

  const std::string_view function = get_harmonic_function(symbol);
  const Entry& own = entry_or_tonic_triad(symbol);
  const auto own_tones = normalized_tones(own, tonic);
  // Limited to the chord's real tones, so a triad's filler 0 cannot be counted as shared.
  const std::span<const double> own_set(own_tones.data(), own.size);
  const double own_root = own_tones[0];

  bool any_same_function = false;
  // Decided before the search because the function filter applies only if some candidate can pass
  // it. In natural minor, "V" resolves to "VII", the one dominant left.
  for (std::string_view c : candidates) any_same_function = any_same_function || get_harmonic_function(c) == function;

  // The first candidate (in list order) with most shared tones, then the
  // smallest root distance, then the smallest rank: the head of a stable sort.
  struct Key {
    std::size_t shared;
    double distance;
    int rank;
  };
  const auto better = [](const Key& a, const Key& b) {
    if (a.shared != b.shared) return a.shared > b.shared;
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.rank < b.rank;
  };
  std::optional<std::string_view> best;
  Key best_key{};
  // "V/V" on tonic 0 in the major scale has tones 2, 6, 9. Of the predominants, "ii" shares 2 and
  // 9 but "IV" only 9, so "ii" wins.
  for (std::string_view c : candidates) {
    if (any_same_function && get_harmonic_function(c) != function) continue;
    const Entry& e = entry_or_tonic_triad(c);
    const auto tones = normalized_tones(e, tonic);
    Key key{0, 0, locale_rank(c)};
    for (std::size_t i = 0; i < e.size; ++i) {
      if (contains(own_set, tones[i])) ++key.shared;
    }
    const double d = std::fabs(tones[0] - own_root);
    // A tonic that is NaN or infinite has no usable root distance and would break the ordering, so
    // the search stops here.
    if (!std::isfinite(d)) tsr::panic("distances are finite");
    // Takes the shorter way round the octave: roots 11 and 0 differ by 11, but the distance is 12
    // - 11 = 1.
    key.distance = 12.0 - d < d ? 12.0 - d : d;
    if (!best || better(key, best_key)) {
      best = c;
      best_key = key;
    }
  }
  return best.value_or(symbol);
}

// The chords of each key have ranks that differ from one another, so this settles any tie left
// after shared tones and distance.
int locale_rank(std::string_view symbol) {
  const Entry* e = find_entry(symbol);
  return e != nullptr ? e->rank : kOtherRank;
}

}  // namespace harmony_core::engine::chord_function_library
