#pragma once
// Text helpers shared by the readers of outside input: lossy UTF-8 decoding,
// Unicode white-space trimming and strict decimal integer reading.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tsr::text {

// The bytes decoded as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Removes Unicode white space at both ends of a valid UTF-8 text.
std::string_view trim(std::string_view text);

// The first code point of a valid UTF-8 text, as its bytes; empty for an
// empty text.
std::string_view first_char(std::string_view text);

// At most the first `max_bytes` bytes of a text, cut before a UTF-8 lead
// byte, with "…" after it when anything was cut: how messages quote a value
// that may be of any length.
inline constexpr std::size_t kQuotedPrefixBytes = 120;
std::string short_prefix(std::string_view text, std::size_t max_bytes = kQuotedPrefixBytes);

// The text with the ASCII letters A-Z lower-cased; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// The number with `digits` digits after the point, rounded to nearest, as
// C's "%.*f" writes it in the "C" locale ("inf", "-nan" and so on for the
// non-finite ones), whatever the process locale.
std::string fixed_decimal(double value, int digits);

// Decimal integers with an optional sign ("+" only for the unsigned ones),
// digits only, within the type's range.
std::optional<std::int32_t> parse_i32(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace tsr::text
