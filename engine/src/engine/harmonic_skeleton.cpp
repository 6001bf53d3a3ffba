/*
 * Converts a meter text into its bar length in quarter-note beats. The text is trimmed, split at
 * the first slash, and both halves must be plain digits; otherwise the result is 4.
 */
#include "engine/harmonic_skeleton.hpp"

#include <charconv>
#include <system_error>

namespace harmony_core::engine::harmonic_skeleton {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A non-empty run of ASCII digits as a number; nothing for any other text.
std::optional<double> parse_digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Digits too large for a double give an error code here, so such a meter also ends at the
  // default.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

double meter_to_beats_per_bar(std::string_view meter) {
  constexpr double kDefault = 4.0;
  const std::string_view text = trim(meter);
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return kDefault;
  const auto numerator = parse_digits(trim(text.substr(0, slash)));
  const auto denominator = parse_digits(trim(text.substr(slash + 1)));
  if (!numerator || !denominator || *numerator == 0 || *denominator == 0) return kDefault;
  // "6/8" gives 6 * 4 / 8 = 3 and " 3 / 4 " gives 3. A zero on either side was refused above, so
  // the division is defined.
  return *numerator * 4 / *denominator;
}

}  // namespace harmony_core::engine::harmonic_skeleton
