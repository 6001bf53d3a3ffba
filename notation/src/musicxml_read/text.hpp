#pragma once
// Text helpers of the MusicXML reader: UTF-8 checks, trimming and the lenient
// number readers whose failures fall back to defaults.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessiro/text.hpp"

namespace notation_core::musicxml_read::detail {

// UTF-8 decoding, trimming and the integer readers are the shared ones.
using tsr::text::first_char;
using tsr::text::parse_i32;
using tsr::text::parse_u32;
using tsr::text::trim;
using tsr::text::utf8_lossy;

// The bytes without a leading UTF-8 byte order mark.
std::string_view strip_bom(std::string_view bytes);

// A decimal real: optional sign, digits with an optional fraction, optional
// exponent. Values that are not finite (an "inf", a "nan", an exponent out of
// range) do not read.
std::optional<double> parse_real(std::string_view text);

}  // namespace notation_core::musicxml_read::detail
