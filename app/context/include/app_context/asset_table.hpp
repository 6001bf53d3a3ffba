#pragma once
// The page's files, compiled into the program: Brotli streams found by a
// hash-and-displace perfect hash of their paths.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessiro/result.hpp"

namespace app_context {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

struct AssetEntry {
  std::string_view path;                // "/index.html", "/assets/..."
  std::span<const std::uint8_t> data;   // one complete Brotli stream
};

struct HtmlHashesEntry {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

struct HtmlHashes {
  std::uint64_t key = 0;
  std::span<const Displacement> displacements;
  std::span<const HtmlHashesEntry> entries;
};

struct AssetTable {
  std::uint64_t key = 0;
  std::span<const Displacement> displacements;
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_hashes;  // one per script asset
  HtmlHashes html_hashes;                          // inline scripts per HTML file
};

// The table compiled into this program (generated at build time).
const AssetTable& embedded_assets();

// Slot of a path under a key and displacement list (no path comparison).
std::size_t perfect_hash_slot(std::uint64_t key, std::span<const Displacement> displacements,
                              std::size_t entry_count, std::string_view path);

// The entry stored under exactly this path, or nothing.
const AssetEntry* lookup_asset(const AssetTable& table, std::string_view path);

// Decompressed bytes of a path; nothing when absent or when the stream is broken.
std::optional<std::vector<std::uint8_t>> get_asset(const AssetTable& table, std::string_view path);

// Decompresses one Brotli stream through 4 KiB work buffers.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

// Script hashes for an HTML path: every script file's, then the file's own inline scripts.
std::vector<std::string> script_hashes_for(const AssetTable& table, std::string_view html_path);

struct ResolvedAsset {
  std::string path;  // the table path that answered
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
};

// Turns a request address of the application scheme into an asset: the four
// candidates (path, path.html, path/index.html, index.html) in order.
// Fails with "asset not found: <path>".
using DebugLog = std::function<void(const std::string&)>;
tsr::Result<ResolvedAsset> resolve_asset_request(const AssetTable& table, std::string_view url,
                                                 std::string_view origin,
                                                 const DebugLog& debug_log = {});

// The same from a path already taken out of its address and percent-decoded.
tsr::Result<ResolvedAsset> resolve_asset_path(const AssetTable& table, std::string_view decoded_path,
                                              const DebugLog& debug_log = {});

// MIME type from the file's extension and, for unknown ones, its first bytes.
std::string mime_type_for(std::string_view path, std::span<const std::uint8_t> bytes);

// Content security policy of the page: scripts only from the application
// itself and the page shell's own inline script.
std::string content_security_policy(const AssetTable& table);

}  // namespace app_context
