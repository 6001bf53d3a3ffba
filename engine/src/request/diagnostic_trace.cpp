/*
 * Reads the environment variable afresh on each call and reports enabled only for non-empty, valid
 * UTF-8 text, so even "0" enables it.
 */
#include "request/diagnostic_trace.hpp"

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "tessiro/utf8.hpp"

namespace harmony_core::engine::diagnostic_trace {

bool is_diagnostic_enabled() {
  const char* v = std::getenv("COUNTERPOINT_DIAGNOSTIC_LOG");
  if (v == nullptr) return false;
  const std::string_view text(v);
  return !text.empty() && tsr::utf8::is_valid(text);
}

}  // namespace harmony_core::engine::diagnostic_trace
