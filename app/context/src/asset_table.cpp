/*
 * Finds brotli-compressed files in a perfect-hash table, unpacks them and names their MIME type. A
 * request address is cut down to a decoded path by resolve_asset_request, then resolve_asset_path
 * tries several spellings of it, each through get_asset, lookup_asset and brotli_decompress. The
 * HTML script hashes sit in a second table with the same slot rule, and the content security
 * policy is put together from them. The tables are only read here, and unpacked bytes are returned
 * as fresh vectors.
 */
#include "app_context/asset_table.hpp"

#include <brotli/decode.h>

#include <array>
#include <algorithm>
#include <cstdio>

#include "app_context/siphash.hpp"
#include "tessiro/utf8.hpp"

namespace app_context {

// The arithmetic must stay the same as in try_key, which chose the displacements. Both counts must
// be above zero, as they are divisors. A path that is not in the table still lands on some slot,
// so callers have to compare the stored path.
std::size_t perfect_hash_slot(std::uint64_t key, std::span<const Displacement> displacements,
                              std::size_t entry_count, std::string_view path) {
  const Hash128 h = siphash13_128(0, key, path);
  const auto g = static_cast<std::uint32_t>(h.h1 >> 32);
  const auto f1 = static_cast<std::uint32_t>(h.h1);
  const auto f2 = static_cast<std::uint32_t>(h.h2);
  const Displacement& d = displacements[g % displacements.size()];
  // With d1 = 2, d2 = 1, f1 = 10, f2 = 5 and 7 entries: 1 + 20 + 5 = 26, and 26 % 7 gives slot 5.
  const std::uint32_t mixed = d.d2 + f1 * d.d1 + f2;  // modulo 2^32
  return mixed % entry_count;
}

const AssetEntry* lookup_asset(const AssetTable& table, std::string_view path) {
  if (table.entries.empty() || table.displacements.empty()) return nullptr;
  const std::size_t slot =
      perfect_hash_slot(table.key, table.displacements, table.entries.size(), path);
  const AssetEntry& entry = table.entries[slot];
  return entry.path == path ? &entry : nullptr;
}

// Feeds the decoder from a 4096-byte input buffer and collects its output piece by piece, so the
// unpacked size need not be known beforehand. The answer is nothing unless the stream ends exactly
// where the data does.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  std::array<std::uint8_t, 4096> in_buf{};
  std::array<std::uint8_t, 4096> out_buf{};
  std::size_t consumed = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf.data();
  while (true) {
    // New input is loaded only when the decoder asks for it, which it does once the last chunk is
    // used up; loading earlier would overwrite bytes still unread.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      // The result stays at "needs more input", so the test after the loop refuses the stream. An
      // empty stream ends here as well.
      if (consumed == stream.size()) break;  // truncated stream
      const std::size_t n = std::min(in_buf.size(), stream.size() - consumed);
      std::copy_n(stream.data() + consumed, n, in_buf.data());
      consumed += n;
      avail_in = n;
      next_in = in_buf.data();
    }
    // Every round starts with an empty output buffer. When the decoder stopped only because that
    // buffer was full, the loop goes on with the input left over.
    std::size_t avail_out = out_buf.size();
    std::uint8_t* next_out = out_buf.data();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out,
                                           nullptr);
    out.insert(out.end(), out_buf.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
  }
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after the end of the stream also make it unusable.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0 || consumed != stream.size()) {
    return std::nullopt;
  }
  return out;
}

// An unknown path and a damaged stream both answer nothing, but only the damaged stream is
// reported on stderr.
std::optional<std::vector<std::uint8_t>> get_asset(const AssetTable& table,
                                                   std::string_view path) {
  const AssetEntry* entry = lookup_asset(table, path);
  if (entry == nullptr) return std::nullopt;
  auto bytes = brotli_decompress(entry->data);
  if (!bytes) std::fprintf(stderr, "tessiro: asset %.*s failed to decompress\n",
                           static_cast<int>(path.size()), path.data());
  return bytes;
}

// The hashes shared by the whole table come first, then those of the page itself. A path with no
// HTML entry gets just the shared ones.
std::vector<std::string> script_hashes_for(const AssetTable& table, std::string_view html_path) {
  std::vector<std::string> out(table.script_hashes.begin(), table.script_hashes.end());
  const HtmlHashes& html = table.html_hashes;
  if (!html.entries.empty() && !html.displacements.empty()) {
    const std::size_t slot =
        perfect_hash_slot(html.key, html.displacements, html.entries.size(), html_path);
    if (html.entries[slot].path == html_path) {
      out.insert(out.end(), html.entries[slot].hashes.begin(), html.entries[slot].hashes.end());
    }
  }
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41" becomes "A". A percent sign without two hex digits after it, as in "%zz" or a final "%4",
// is kept as plain text.
std::string percent_decode(std::string_view s) {
  std::string raw;
  raw.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(s[i]);
  }
  // Invalid UTF-8 sequences become U+FFFD, one per offending byte.
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    char32_t cp = 0;
    // A length of 0 marks a byte that starts no valid sequence; stepping over that one byte keeps
    // the loop moving.
    const std::size_t n = tsr::utf8::decode(raw, i, cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw, i, n);
      i += n;
    }
  }
  return out;
}

// Only the text is folded to lower case, so the suffix must be given in lower case: "LOGO.PNG"
// ends with ".png".
bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::string mime_type_for(std::string_view path, std::span<const std::uint8_t> bytes) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},      {".otf", "font/otf"},
      {".ttf", "font/ttf"},          {".woff", "font/woff"},
      {".woff2", "font/woff2"},      {".wasm", "application/wasm"},
      {".txt", "text/plain"},        {".sf2", "application/octet-stream"},
  };
  // The extension decides before the content does. As the dot is part of each suffix, "app.mjs" is
  // not caught by ".js".
  for (const auto& [ext, type] : kTypes) {
    if (ends_with_ci(path, ext)) return std::string(type);
  }
  auto starts = [&](std::string_view magic) {
    // The length test comes first so that a file shorter than the mark is not read past its end.
    // The cast matters for 0x89, which is negative where char is signed.
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  };
  if (starts("\x89PNG")) return "image/png";
  if (starts("<!doctype html") || starts("<!DOCTYPE html") || starts("<html")) return "text/html";
  if (starts("OTTO")) return "font/otf";
  return "application/octet-stream";
}

// For "/about/" this tries "/about", "/about.html", "/about/index.html" and last "/index.html". An
// unknown path thus gets the start page, and the error comes only when that cannot be loaded
// either.
tsr::Result<ResolvedAsset> resolve_asset_path(const AssetTable& table, std::string_view decoded_path,
                                              const DebugLog& debug_log) {
  std::string path(decoded_path);
  // One slash is taken off the end before the empty test, so "/" alone also means index.html.
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    if (i > 0 && debug_log) {
      debug_log("asset " + candidates[i - 1] + " not found; trying " + candidates[i]);
    }
    if (auto bytes = get_asset(table, candidates[i])) {
      ResolvedAsset out;
      out.path = candidates[i];
      out.mime_type = mime_type_for(out.path, *bytes);
      out.bytes = std::move(*bytes);
      return out;
    }
  }
  return tsr::error("asset not found: " + path);
}

// The query and fragment are cut off before decoding, so an escaped "%3F" remains part of the
// path. An address that does not begin with the origin leaves an empty path, which resolves to the
// start page.
tsr::Result<ResolvedAsset> resolve_asset_request(const AssetTable& table, std::string_view url,
                                                 std::string_view origin,
                                                 const DebugLog& debug_log) {
  std::string_view address = url.substr(0, url.find_first_of("?#"));
  std::string_view rest;
  if (address.substr(0, origin.size()) == origin) rest = address.substr(origin.size());
  return resolve_asset_path(table, percent_decode(rest), debug_log);
}

// The script hashes of every HTML entry go into one policy, so the same text fits each page. A
// hash already in the list is not added again.
std::string content_security_policy(const AssetTable& table) {
  std::string script_src = "script-src 'self'";
  const HtmlHashes& html = table.html_hashes;
  for (const HtmlHashesEntry& e : html.entries) {
    for (std::string_view h : e.hashes) {
      if (script_src.find(h) == std::string::npos) {
        script_src += ' ';
        script_src += h;
      }
    }
  }
  return "default-src 'self'; " + script_src +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
         "media-src 'self' blob:; worker-src 'self' blob:; connect-src 'self'; object-src 'none'; "
         "base-uri 'none'; form-action 'none'";
}

}  // namespace app_context
