/*
 * Reads text that may hold damaged UTF-8, and converts between numbers and text. utf8_lossy, trim
 * and first_char rest on sequence_length, which either accepts a whole sequence or tells how many
 * bytes to give up. trim and first_char reach it through code_point_length, which counts a broken
 * byte as one so that they still advance. The three integer parsers share parse_integer and answer
 * nullopt unless the whole text is a number in range.
 */
#include "tessiro/text.hpp"

#include <charconv>
#include <system_error>

#include "tessiro/utf8.hpp"

namespace tsr::text {

namespace {

// Length of the valid UTF-8 sequence at the start of s, or 0 when it is
// invalid; in that case *bad is the length of its maximal invalid prefix
// (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t* bad) {
  // s must not be empty: its first byte is read without a check.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) n = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    // The tighter second-byte bounds refuse overlong forms (E0, F0), surrogates (ED) and values
    // past U+10FFFF (F4), which the lead byte alone cannot show.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  }
  std::size_t i = 1;
  if (n != 0) {
    for (; i < n && i < s.size(); ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b < lo || b > hi) break;
      // Only the second byte has special bounds; later ones may be anything from 80 to BF.
      lo = 0x80;
      hi = 0xBF;
    }
    if (i == n) return n;
  }
  // For E2 82 41 the loop stops at i = 2: the first two bytes are given up together and 41 is read
  // afresh.
  if (bad != nullptr) *bad = i;
  return 0;
}

// Strips the length bits from the lead byte and appends six bits per following byte: C3 A9 gives
// (3 << 6) | 29 hex, which is U+00E9.
char32_t decode(std::string_view s, std::size_t n) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  char32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1Fu) : n == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3Fu);
  return c;
}

std::size_t code_point_length(std::string_view s) {
  const std::size_t n = sequence_length(s, nullptr);
  return n == 0 ? 1 : n;
}

// from_chars reads the digits and a minus sign (which it refuses for unsigned
// types); a plus sign is taken here.
template <class I>
std::optional<I> parse_integer(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    // from_chars would take the minus left behind the plus, so "+-5" has to be refused here.
    if (!text.empty() && text[0] == '-') return std::nullopt;
  }
  I value{};
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The pointer check refuses trailing text, as in "12x"; ec covers overflow and missing digits.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t bad = 0;
    const std::size_t n = sequence_length(bytes, &bad);
    if (n != 0) {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    } else {
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(bad);
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = code_point_length(text);
    if (!tsr::utf8::is_white_space(decode(text, n))) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Steps back over continuation bytes to where the last code point starts, so E3 80 80 at the
    // end is tested as one U+3000.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) --start;
    const std::string_view last = text.substr(start);
    if (code_point_length(last) != last.size() || !tsr::utf8::is_white_space(decode(last, last.size()))) break;
    text.remove_suffix(last.size());
  }
  return text;
}

std::string_view first_char(std::string_view text) {
  if (text.empty()) return text;
  return text.substr(0, code_point_length(text));
}

std::string short_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // text[cut] is in range because the text is longer than max_bytes. The ellipsis comes on top and
  // adds three bytes.
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
  return std::string(text.substr(0, cut)) + "\u2026";
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string fixed_decimal(double value, int digits) {
  // The longest text: a sign, 309 integer digits, the point and the fraction.
  std::string out(312 + static_cast<std::size_t>(digits < 0 ? 0 : digits), '\0');
  const auto written = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, digits);
  out.resize(static_cast<std::size_t>(written.ptr - out.data()));
  return out;
}

std::optional<std::int32_t> parse_i32(std::string_view text) { return parse_integer<std::int32_t>(text); }

std::optional<std::uint32_t> parse_u32(std::string_view text) { return parse_integer<std::uint32_t>(text); }

std::optional<std::uint64_t> parse_u64(std::string_view text) { return parse_integer<std::uint64_t>(text); }

}  // namespace tsr::text
