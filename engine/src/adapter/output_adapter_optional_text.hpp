#pragma once
// The finishing passes read preset and placement ids as optional views.

#include <optional>
#include <string>
#include <string_view>

namespace harmony_core::engine::output_adapter_optional_text {

// Whether the id is present and equals `value`.
inline bool is(const std::optional<std::string_view>& text, std::string_view value) { return text && *text == value; }

// An owned copy of the id, for calls that keep a string.
inline std::optional<std::string> owned(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace harmony_core::engine::output_adapter_optional_text
