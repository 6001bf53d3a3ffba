/*
 * Splits at the first white-space character by decoding whole code points, so multi-byte spaces
 * count too.
 */
#include "lines.hpp"

#include "tessiro/utf8.hpp"

namespace app_lib::detail {

std::optional<std::pair<std::string_view, std::string_view>> split_at_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t n = tsr::utf8::decode(text, i, cp);
    // A result of 0 still steps one byte, so the loop ends.
    if (n == 0) n = 1;
    else if (tsr::utf8::is_white_space(cp)) return std::pair{text.substr(0, i), text.substr(i + n)};
    i += n;
  }
  return std::nullopt;
}

}  // namespace app_lib::detail
