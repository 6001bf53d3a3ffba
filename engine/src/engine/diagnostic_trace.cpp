/*
 * Decides whether diagnostics are on from one environment variable, whose bytes must form
 * well-formed UTF-8.
 */
#include "engine/diagnostic_trace.hpp"

#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace harmony_core::engine::diagnostic_trace {

namespace {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    // Four lead bytes narrow this range: E0 80 would be overlong, so lo rises to A0, and ED A0
    // would begin a surrogate, so hi drops to 9F.
    unsigned lo = 0x80;
    unsigned hi = 0xBF;  // bounds of the second byte
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // Keeps the reads below inside the view when a sequence is cut short, such as a lone C3 at the
    // end; the subtraction cannot wrap because i < s.size().
    if (s.size() - i < len) return false;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c1 < lo || c1 > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      const auto ck = static_cast<unsigned char>(s[i + k]);
      if (ck < 0x80 || ck > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

// Any non-empty UTF-8 value enables it, even "0" or "false"; the environment is read again on each
// call.
bool is_diagnostic_enabled() {
  const char* v = std::getenv("COUNTERPOINT_DIAGNOSTIC_LOG");
  if (v == nullptr) return false;
  const std::string_view text(v);
  return !text.empty() && is_utf8(text);
}

}  // namespace harmony_core::engine::diagnostic_trace
