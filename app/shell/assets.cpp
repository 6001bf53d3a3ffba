/*
 * Turns the path of a request into a clean relative path and loads the matching asset, either from
 * a folder or from a page built into the program. resolve_request_path decodes and checks the text
 * alone, without touching the disk. The folder source then checks again on the file system,
 * because a link inside the folder can lead out of it even when the text looks harmless. A default
 * lookup means nothing was found, which is distinct from Refused.
 */
#include "shell/assets.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tessiro/utf8.hpp"

namespace app_lib::shell {
namespace {

#include "builtin_page.inc"

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Resolves links and needs the path to exist; any failure becomes an empty string.
std::string canonical_or_empty(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::canonical(p, ec);
  return ec ? std::string() : c.string();
}

}  // namespace

// Decodes before checking, so "%2e%2e" is refused just like "..". For example "/a%2Fb/" becomes
// "/a/b/" and then "a/b/index.html", while "/" gives "index.html".
std::optional<std::string> resolve_request_path(std::string_view url_path) {
  std::string decoded;
  for (std::size_t i = 0; i < url_path.size(); ++i) {
    if (url_path[i] == '%') {
      if (i + 2 >= url_path.size() || hex_digit(url_path[i + 1]) < 0 || hex_digit(url_path[i + 2]) < 0)
        return std::nullopt;
      decoded += static_cast<char>(hex_digit(url_path[i + 1]) * 16 + hex_digit(url_path[i + 2]));
      i += 2;
    } else {
      decoded += url_path[i];
    }
  }
  if (!tsr::utf8::is_valid(decoded)) return std::nullopt;
  if (decoded.find('\\') != std::string::npos || decoded.find('\0') != std::string::npos) return std::nullopt;
  std::string out;
  std::size_t start = 0;
  // With `<=` a path ending in a slash gets a last, empty segment, which is skipped like those
  // from doubled slashes.
  while (start <= decoded.size()) {
    const std::size_t end = std::min(decoded.find('/', start), decoded.size());
    const std::string_view segment = std::string_view(decoded).substr(start, end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    if (!segment.empty()) {
      if (!out.empty()) out += '/';
      out += segment;
    }
    start = end + 1;
  }
  if (out.empty()) return std::string("index.html");
  if (!decoded.empty() && decoded.back() == '/') out += "/index.html";
  return out;
}

std::string mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {".html", "text/html"}, {".htm", "text/html"}, {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"}, {".json", "application/json"}, {".map", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
      {".webp", "image/webp"}, {".ico", "image/x-icon"}, {".woff", "font/woff"}, {".woff2", "font/woff2"},
      {".ttf", "font/ttf"}, {".otf", "font/otf"}, {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".xml", "application/xml"}, {".mp3", "audio/mpeg"}, {".wav", "audio/wav"},
  }};
  for (const auto& [ext, type] : kTypes) {
    // Compares case-sensitively, so "A.PNG" falls through to the general type.
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return std::string(type);
  }
  return "application/octet-stream";
}

DirectoryAssetSource::DirectoryAssetSource(std::string root) : root_(canonical_or_empty(root)) {}

AssetLookup DirectoryAssetSource::get(const std::string& relative_path) const {
  if (root_.empty()) return {};
  const std::string canonical = canonical_or_empty(std::filesystem::path(root_) / relative_path);
  if (canonical.empty()) return {};
  // The character after the root must be a slash: with the root /srv/app, the path /srv/app2/x has
  // the same beginning but lies outside.
  if (canonical.size() <= root_.size() || canonical.compare(0, root_.size(), root_) != 0 ||
      canonical[root_.size()] != '/')
    return {AssetStatus::Refused, {}};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(canonical, ec)) return {};
  std::ifstream in(canonical, std::ios::binary);
  if (!in) return {};
  AssetLookup found{AssetStatus::Found, {}};
  found.asset.body.assign(std::istreambuf_iterator<char>(in), {});
  // The type follows the requested name, not the target of a link.
  found.asset.mime_type = mime_type_for(relative_path);
  return found;
}

AssetLookup BuiltinAssetSource::get(const std::string& relative_path) const {
  if (relative_path != "index.html") return {};
  AssetLookup found{AssetStatus::Found, {}};
  found.asset.mime_type = "text/html";
  found.asset.body = std::string(kBuiltinPage);
  // Inline scripts are allowed for this page; assets from a folder get no such header here.
  found.asset.headers = {{"Content-Security-Policy",
                          "default-src 'self' tessiro:; script-src 'self' 'unsafe-inline'; style-src 'unsafe-inline'"}};
  return found;
}

}  // namespace app_lib::shell
