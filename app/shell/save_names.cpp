/*
 * Completes a chosen save path with a file type's extension and builds glob patterns that match an
 * extension in either letter case.
 */
#include "shell/save_names.hpp"

#include "tessiro/text.hpp"

namespace app_lib::shell {

std::string with_type_extension(std::string_view path, const std::vector<std::string>& extensions) {
  std::string out(path);
  if (extensions.empty() || extensions.front().empty()) return out;
  // Only the last path component is examined; a path ending in '/' is returned unchanged.
  const std::size_t slash = path.rfind('/');
  const std::string name = tsr::text::ascii_lower(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (name.empty()) return out;
  for (const std::string& extension : extensions) {
    // The name must be longer than the extension, so a bare ".pdf" becomes ".pdf.pdf".
    const std::string dotted = "." + tsr::text::ascii_lower(extension);
    if (!extension.empty() && name.size() > dotted.size() && name.ends_with(dotted)) return out;
  }
  // "song." gains no second dot.
  if (!out.ends_with('.')) out += '.';
  return out += extensions.front();
}

// "Mp3" gives "*.[mM][pP]3"; glob specials are bracketed to match literally.
std::string any_case_pattern(std::string_view extension) {
  std::string out = "*.";
  for (const char c : extension) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower >= 'a' && lower <= 'z') {
      out += '[';
      out += lower;
      out += static_cast<char>(lower - 'a' + 'A');
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == '\\') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace app_lib::shell
