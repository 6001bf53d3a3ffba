#pragma once
// Text helpers of the MusicXML reader: UTF-8 checks, trimming and the lenient
// number readers whose failures fall back to defaults.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace notation_core::musicxml_read::detail {

// The bytes decoded as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The bytes without a leading UTF-8 byte order mark.
std::string_view strip_bom(std::string_view bytes);

// Removes Unicode white space at both ends of a valid UTF-8 text.
std::string_view trim(std::string_view text);

// The first code point of a valid UTF-8 text, as its bytes; empty for an
// empty text.
std::string_view first_char(std::string_view text);

// A decimal real: optional sign, digits with an optional fraction, optional
// exponent. Values that are not finite (an "inf", a "nan", an exponent out of
// range) do not read.
std::optional<double> parse_real(std::string_view text);

// Decimal integers with an optional sign ("+" only for the unsigned one),
// within the type's range.
std::optional<std::int32_t> parse_i32(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace notation_core::musicxml_read::detail
