/*
 * Cleans and converts raw document text, checking a number's form by hand before std::from_chars
 * converts it, because that function accepts more than plain decimals and reports overflow and
 * underflow with the same error.
 */
#include "musicxml_read/text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace notation_core::musicxml_read::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view strip_bom(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes;
}

std::optional<double> parse_real(std::string_view text) {
  std::string_view digits = text;
  // std::from_chars takes no leading plus, so it is removed here; the check after it stops "+-5"
  // from passing as -5.
  if (!digits.empty() && digits[0] == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits[0] == '-') return std::nullopt;
  }
  // Check the decimal form first (from_chars would also take "inf" and "nan")
  // and note the place of the first significant digit, to tell an underflow
  // from an overflow.
  std::size_t i = 0;
  if (i < digits.size() && digits[i] == '-') ++i;
  const std::size_t mantissa_start = i;
  bool significant = false;
  long long position = 0;  // significant digits before the point
  bool any_digit = false;
  for (; i < digits.size() && is_digit(digits[i]); ++i) {
    any_digit = true;
    if (!significant && digits[i] != '0') significant = true;
    if (significant) ++position;
  }
  // Decimal exponent of the first significant digit, before the exponent part.
  long long magnitude = position - 1;
  if (i < digits.size() && digits[i] == '.') {
    ++i;
    long long zeros = 0;
    for (; i < digits.size() && is_digit(digits[i]); ++i) {
      any_digit = true;
      if (!significant) {
        if (digits[i] != '0') {
          significant = true;
          // For "0.004" two zeros were counted, so the magnitude is -3, as in 4e-3.
          magnitude = -zeros - 1;
        } else {
          ++zeros;
        }
      }
    }
  }
  if (!any_digit || i == mantissa_start) return std::nullopt;
  long long exponent = 0;
  if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    if (i == digits.size()) return std::nullopt;
    for (; i < digits.size(); ++i) {
      if (!is_digit(digits[i])) return std::nullopt;
      // Growth stops once the value reaches 1000000, so a long run of exponent digits cannot
      // overflow, yet the sign of the sum below still tells large from small.
      if (exponent < 1000000) exponent = exponent * 10 + (digits[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  if (i != digits.size()) return std::nullopt;
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // "1e-400" has magnitude 0 and exponent -400, so it becomes zero with its sign kept; "1e400"
    // is too large and has no value.
    if (significant && magnitude + exponent < 0) return digits[0] == '-' ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (ec != std::errc() || ptr != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace notation_core::musicxml_read::detail
