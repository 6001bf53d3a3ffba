#pragma once
// The input side of the MusicXML reader: plain MusicXML text or a compressed
// MusicXML archive (.mxl, a zip container), read with a minimal zip reader.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "musicxml_read/reply.hpp"
#include "tessiro/result.hpp"

namespace notation_core::musicxml_read {

// One record of a zip archive's central directory.
struct ZipEntry {
  std::string name;  // stored name bytes as UTF-8, invalid sequences replaced by U+FFFD
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;  // as the directory gives it, which a damaged file may get wrong
  std::uint32_t local_header_offset = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
};

// The largest content a deflated entry may expand to.
inline constexpr std::size_t kMaxInflated = std::size_t{64} << 20;

// Reads a score file as the user gave it. An archive is recognised by its
// leading local file header; anything else must be UTF-8 MusicXML text (a
// leading byte order mark is dropped). Failures are messages for the user.
tsr::Result<Reply> read(std::span<const std::uint8_t> input);

// The entries of the archive's central directory in directory order, or
// nothing when the directory cannot be found or leaves the input.
std::optional<std::vector<ZipEntry>> zip_directory(std::span<const std::uint8_t> archive);

// The text of one entry: stored or raw-deflated data (at most kMaxInflated
// bytes), valid UTF-8, byte order mark dropped; nothing when unreadable.
// `too_big`, when given, is set when the entry was unreadable only for
// expanding past kMaxInflated.
std::optional<std::string> read_entry(std::span<const std::uint8_t> archive, const ZipEntry& entry,
                                      bool* too_big = nullptr);

}  // namespace notation_core::musicxml_read
