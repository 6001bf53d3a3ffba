#pragma once
// Reading tool output: lines and white-space separated fields.

#include <optional>
#include <string_view>
#include <utility>

namespace app_lib::detail {

// Calls f(line) for each line of the text (split at line feeds, a carriage
// return before one dropped) until f gives false.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(line)) return;
    start = end + 1;
  }
}

// The text before the first white-space character of a valid UTF-8 text and
// the text after it, or nothing when it has none.
std::optional<std::pair<std::string_view, std::string_view>> split_at_white_space(std::string_view text);

}  // namespace app_lib::detail
