#pragma once
// Strict UTF-8: well-formed sequences only (no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF).

#include <cstddef>
#include <string>
#include <string_view>

namespace tsr::utf8 {

// Decodes the code point starting at s[i] into `cp`; returns its length in
// bytes, or 0 when the bytes there are not a well-formed sequence.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp);

bool is_valid(std::string_view s);

// The text with each maximal ill-formed subsequence replaced by U+FFFD.
std::string to_lossy(std::string_view bytes);

// Unicode White_Space.
bool is_white_space(char32_t cp);

}  // namespace tsr::utf8
