/*
 * Builds a complete asset table from a map of paths to contents, so tests can look up assets
 * without running the generator. Each content is compressed with Brotli, a perfect hash is built
 * over the paths, and the entries are placed in the slots that the hash assigns.
 */
#pragma once
// An asset table built in memory, as the generator lays it out.
#include <brotli/encode.h>

#include <map>
#include <string>
#include <vector>

#include "app_context/asset_table.hpp"
#include "app_context/perfect_hash.hpp"

namespace app_context::testing {

inline std::vector<std::uint8_t> compress(const std::string& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
  std::vector<std::uint8_t> out(size);
  // size goes in as the room available and comes back as the number of bytes written, which the
  // resize then cuts the buffer to.
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data());
  out.resize(size);
  return out;
}

struct TableFixture {
  std::vector<std::string> paths;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<AssetEntry> entries;
  PerfectHash hash;
  AssetTable table;

  explicit TableFixture(const std::map<std::string, std::string>& files) {
    // Both vectors grow together, so paths[i] and streams[i] belong to the same file.
    for (const auto& [path, bytes] : files) {
      paths.push_back(path);
      streams.push_back(compress(bytes));
    }
    hash = build_perfect_hash(paths).value();
    entries.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // slots[i] is the position of path i: with slots 2, 0, 1 the first path lands in entry 2.
      entries[hash.slots[i]] = AssetEntry{paths[i], streams[i]};
    }
    table.key = hash.key;
    table.displacements = hash.displacements;
    table.entries = entries;
  }
  // Breaks the stored stream of one path (in place).
  void corrupt(const std::string& path) {
    // The cut stream keeps its first half, so 40 bytes become 20; a path that is not in the table
    // changes no stream.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (paths[i] == path) streams[i].resize(streams[i].size() / 2);
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
      entries[hash.slots[i]] = AssetEntry{paths[i], streams[i]};
    }
  }
};

}  // namespace app_context::testing
