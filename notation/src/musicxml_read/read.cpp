// Input detection and the minimal zip reader of compressed MusicXML files:
// the directory walk, the choice of the score document and the reading of
// one entry, stored or raw-deflated within a fixed output limit.

#include "musicxml_read/read.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string_view>

#include "musicxml_read/parse.hpp"
#include "musicxml_read/text.hpp"
#include "tessiro/text.hpp"
#include "tessiro/utf8.hpp"

namespace notation_core::musicxml_read {

namespace {

// Signatures as u32 reads them, lowest byte first: 0x04034B50 stands in the file as the bytes 50
// 4B 03 04.
constexpr std::uint32_t kLocalHeader = 0x04034B50;
constexpr std::uint32_t kCentralHeader = 0x02014B50;
constexpr std::uint32_t kEndOfDirectory = 0x06054B50;
// The sizes cover the fixed fields only; names, extra fields and comments follow them and are
// added from the lengths stored in each record.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralFixedSize = 46;
constexpr std::size_t kLocalFixedSize = 30;
// The end record plus a comment of up to 65535 bytes, with margin.
constexpr std::size_t kEndSearchPositions = 70000;

constexpr std::string_view kDamaged = "that .mxl file is damaged (its zip directory can't be read)";
constexpr std::string_view kNoScore = "that .mxl file holds no MusicXML score Tessiro can read";

using Bytes = std::span<const std::uint8_t>;

// Little-endian, so the bytes 34 12 give 0x1234. Neither this nor u32 checks bounds: the caller
// must know that the whole field lies inside the span.
std::uint16_t u16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(Bytes b, std::size_t at) {
  // The casts come before the shifts because a byte promotes to signed int, where a high byte
  // shifted by 24 would not fit.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::string_view as_text(Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Whether an entry name (lower-cased) looks like the score document.
bool is_score_name(std::string_view lower) {
  // Keeps META-INF/container.xml, which also ends in .xml, from being guessed as the score.
  if (lower.size() >= 9 && lower.substr(0, 9) == "meta-inf/") return false;
  return (lower.size() >= 9 && ends_with(lower, ".musicxml")) || (lower.size() > 3 && ends_with(lower, ".xml"));
}

// Raw deflate, stopping with nothing once the output passes the limit (and
// then setting `too_big`).
std::optional<std::string> inflate_raw(Bytes data, bool& too_big) {
  z_stream stream{};
  // Negative window bits tell zlib to expect raw deflate, as zip entries hold it, without a zlib
  // header or checksum.
  if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
  std::string out;
  // Starts at four times the input but no less than 4096 bytes, so 1000 bytes in get 4096. The cap
  // is one byte past the limit: output that fills that byte is known to be too big, while output
  // of exactly the limit still passes.
  out.resize(std::min<std::size_t>(std::max<std::size_t>(data.size() * 4, 4096), kMaxInflated + 1));
  stream.next_in = const_cast<Bytef*>(data.data());  // zlib does not write to its input
  stream.avail_in = static_cast<uInt>(data.size());
  std::size_t produced = 0;
  int status = Z_OK;
  while (true) {
    if (produced == out.size()) {
      // The buffer is already at its cap and full, so the limit is passed. The status is still
      // Z_OK here, and the size test below reports it.
      if (out.size() > kMaxInflated) break;
      out.resize(std::min(out.size() * 2, kMaxInflated + 1));
    }
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    // zlib counts in uInt, so a larger buffer is offered in pieces and the loop goes on from
    // `produced`.
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
    const uInt before = stream.avail_out;
    status = inflate(&stream, Z_NO_FLUSH);
    produced += before - stream.avail_out;
    if (status == Z_STREAM_END) break;
    if (status != Z_OK) break;  // a damaged or truncated stream (Z_BUF_ERROR: no progress possible)
  }
  inflateEnd(&stream);
  // A stream that breaks before the limit leaves this false, which lets the caller tell damage
  // from size.
  too_big = produced > kMaxInflated;
  if (status != Z_STREAM_END || produced > kMaxInflated) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace

// Nothing means the directory can't be followed; a directory with zero records gives an empty
// list, and read answers the two differently.
std::optional<std::vector<ZipEntry>> zip_directory(Bytes archive) {
  const std::size_t size = archive.size();
  if (size < kEndRecordSize) return std::nullopt;
  std::optional<std::size_t> end;
  // The search runs backwards from the last place a record fits, because a comment of unknown
  // length may follow the end record.
  std::size_t at = size - kEndRecordSize;
  for (std::size_t examined = 0; examined < kEndSearchPositions; ++examined) {
    if (u32(archive, at) == kEndOfDirectory) {
      end = at;
      break;
    }
    if (at == 0) break;
    --at;
  }
  if (!end) return std::nullopt;
  const std::uint16_t records = u16(archive, *end + 10);
  // Held in 64 bits so that a 32-bit offset plus the record lengths can't wrap before it is
  // compared with the size.
  std::uint64_t pos = u32(archive, *end + 16);
  std::vector<ZipEntry> entries;
  entries.reserve(records);
  for (std::uint16_t i = 0; i < records; ++i) {
    if (pos + kCentralFixedSize > size) return std::nullopt;
    const auto p = static_cast<std::size_t>(pos);
    if (u32(archive, p) != kCentralHeader) return std::nullopt;
    const std::uint16_t name_length = u16(archive, p + 28);
    const std::uint16_t extra_length = u16(archive, p + 30);
    const std::uint16_t comment_length = u16(archive, p + 32);
    // Only the name is read here, so only the name is checked. If the extra field or comment runs
    // past the end, the next record's check catches it.
    if (pos + kCentralFixedSize + name_length > size) return std::nullopt;
    ZipEntry entry;
    entry.method = u16(archive, p + 10);
    entry.compressed_size = u32(archive, p + 20);
    entry.uncompressed_size = u32(archive, p + 24);
    entry.local_header_offset = u32(archive, p + 42);
    entry.name = detail::utf8_lossy(as_text(archive.subspan(p + kCentralFixedSize, name_length)));
    entries.push_back(std::move(entry));
    // A record with a 9-byte name and no extra field or comment moves this on by 55.
    pos += kCentralFixedSize + name_length + extra_length + comment_length;
  }
  return entries;
}

// Answers nothing for a bad header, data outside the archive, a method other than 0 or 8, failed
// inflation or text that isn't UTF-8. `too_big` is written only once the data has been located, so
// the caller must set it beforehand.
std::optional<std::string> read_entry(Bytes archive, const ZipEntry& entry, bool* too_big) {
  const std::uint64_t size = archive.size();
  const std::uint64_t header = entry.local_header_offset;
  if (header + kLocalFixedSize > size) return std::nullopt;
  const auto h = static_cast<std::size_t>(header);
  if (u32(archive, h) != kLocalHeader) return std::nullopt;
  // The local header has its own name and extra lengths, which may differ from the directory's.
  // With the header at 0, a 9-byte name and no extra field, data starts at 39. The compressed size
  // comes from the directory, as a local header may leave it zero.
  const std::uint64_t data_start = header + kLocalFixedSize + u16(archive, h + 26) + u16(archive, h + 28);
  const std::uint64_t data_end = data_start + entry.compressed_size;
  if (data_end > size) return std::nullopt;
  const Bytes data = archive.subspan(static_cast<std::size_t>(data_start), entry.compressed_size);
  std::optional<std::string> content;
  bool past_limit = false;
  // The output limit concerns deflated entries only; a stored one can't be longer than the archive
  // itself.
  if (entry.method == 0) content = std::string(as_text(data));
  else if (entry.method == 8) content = inflate_raw(data, past_limit);
  if (too_big != nullptr) *too_big = past_limit;
  if (!content) return std::nullopt;
  const std::string_view text = detail::strip_bom(*content);
  if (!tsr::utf8::is_valid(text)) return std::nullopt;
  // A shorter view means a byte order mark was cut off. The rest is copied, since the view points
  // into `content`, which ends with this call.
  if (text.size() != content->size()) return std::string(text);
  return content;
}

namespace {

// The refusal of a score that expands past the limit: its size as the
// directory gives it when that is past the limit too, else the limit, in MB
// to one decimal.
std::string too_big_text(const ZipEntry& entry) {
  constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
  // The directory's size is only a claim and may be below the limit although the data went past
  // it; the limit is then the figure shown.
  const std::uint64_t size = std::max<std::uint64_t>(entry.uncompressed_size, kMaxInflated);
  // Adding half a megabyte before dividing rounds to the nearest tenth: 150.25 MB becomes 1503
  // tenths and prints as 150.3.
  const std::uint64_t tenths = (size * 10 + kMegabyte / 2) / kMegabyte;
  return "that .mxl file's score is too big to read: " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
         " MB unpacked, and Tessiro reads at most " + std::to_string(kMaxInflated / kMegabyte) + " MB";
}

// The entry holding the score: the root file named by META-INF/container.xml,
// else the first entry whose name looks like a MusicXML document.
const ZipEntry* score_entry(Bytes archive, const std::vector<ZipEntry>& entries) {
  const auto container = std::find_if(entries.begin(), entries.end(), [](const ZipEntry& e) {
    return tsr::text::ascii_lower(e.name) == "meta-inf/container.xml";
  });
  if (container != entries.end()) {
    // An unreadable container, a missing attribute or a root that names no entry is not an error:
    // each falls through to the guess by name.
    if (const auto text = read_entry(archive, *container)) {
      constexpr std::string_view kAttribute = "full-path=\"";
      const std::size_t at = text->find(kAttribute);
      if (at != std::string::npos) {
        const std::size_t from = at + kAttribute.size();
        const std::size_t quote = text->find('"', from);
        if (quote != std::string::npos) {
          const std::string_view root = std::string_view(*text).substr(from, quote - from);
          const auto named =
              std::find_if(entries.begin(), entries.end(), [&](const ZipEntry& e) { return e.name == root; });
          // Points into `entries`, so the vector must outlive the result.
          if (named != entries.end()) return &*named;
        }
      }
    }
  }
  const auto guessed = std::find_if(entries.begin(), entries.end(),
                                    [](const ZipEntry& e) { return is_score_name(tsr::text::ascii_lower(e.name)); });
  return guessed != entries.end() ? &*guessed : nullptr;
}

}  // namespace

tsr::Result<Reply> read(Bytes input) {
  // The size test comes first because u32 reads four bytes unchecked. Input without this signature
  // is taken as plain text.
  if (input.size() >= 4 && u32(input, 0) == kLocalHeader) {
    const auto entries = zip_directory(input);
    if (!entries) return tsr::error(std::string(kDamaged));
    if (entries->empty()) return tsr::error(std::string(kNoScore));
    const ZipEntry* chosen = score_entry(input, *entries);
    if (chosen == nullptr) return tsr::error(std::string(kNoScore));
    bool too_big = false;
    const auto text = read_entry(input, *chosen, &too_big);
    // `too_big` separates a score past the limit from the other failures of read_entry, which
    // share one message.
    if (!text) return tsr::error(too_big ? too_big_text(*chosen) : std::string(kNoScore));
    return parse(*text);
  }
  const std::string_view text = detail::strip_bom(as_text(input));
  if (!tsr::utf8::is_valid(text)) return tsr::error("that file isn't MusicXML text (not UTF-8)");
  return parse(text);
}

}  // namespace notation_core::musicxml_read
