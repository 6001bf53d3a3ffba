/*
 * Feeds the MusicXML reader from memory: text built by score() or loaded from disk becomes bytes
 * and goes to the reader through read_text(). For packed scores, zip() lays out a whole archive
 * from ZipFile entries, with deflate_raw() for the data and put16() and put32() for the numbers,
 * and container() gives the XML that points to the score inside. A file that cannot be opened or
 * data that cannot be compressed throws std::runtime_error. The functions are inline, so several
 * test files can include this header.
 */
#pragma once
// Helpers of the MusicXML reader tests: reading a text, loading fixtures and
// building small zip archives in memory.

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "musicxml_read/read.hpp"

namespace musicxml_test {

using notation_core::musicxml_read::Reply;

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

inline tsr::Result<Reply> read_text(std::string_view text) {
  const auto bytes = bytes_of(text);
  return notation_core::musicxml_read::read(bytes);
}

// Binary mode keeps line ends and packed data byte for byte on platforms that would translate
// them. An empty file gives an empty string.
inline std::string load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string fixture(const std::string& name) { return load(std::string(TSR_NOTATION_FIXTURES) + "/" + name); }

// A score-partwise document with one part "P1" holding the given measures.
inline std::string score(const std::string& measures, const std::string& before_parts = "") {
  // Both arguments go in as they are, without escaping, so they have to be well-formed XML;
  // before_parts lands ahead of the part list.
  return "<score-partwise version=\"4.0\">" + before_parts +
         "<part-list><score-part id=\"P1\"><part-name>Solo</part-name></score-part></part-list>"
         "<part id=\"P1\">" +
         measures + "</part></score-partwise>";
}

// Raw deflate of the data.
inline std::string deflate_raw(std::string_view data) {
  z_stream stream{};
  // Negative window bits make zlib leave out its own header and checksum, which a zip entry must
  // not contain.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound gives the largest size the result can have, so one call with Z_FINISH is enough
  // and a return other than Z_STREAM_END is an error. The string is cut to the real length
  // afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct ZipFile {
  std::string name;
  std::string content;
  std::uint16_t method = 8;  // 8: the content is deflated here; any other: stored as given
};

// Low byte first, as zip wants it: 0x1234 becomes 34 12. Bits above the lowest 16 are dropped.
inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first as well, so 0x04034B50 is written as 50 4B 03 04, the "PK" mark of a
// local header.
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFFu);
  put16(out, v >> 16);
}
inline void put(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// A zip archive of the files, in order, with an optional archive comment.
inline std::vector<std::uint8_t> zip(const std::vector<ZipFile>& files, std::string_view comment = "") {
  std::vector<std::uint8_t> out;
  // The central directory is collected beside the entries, because it has to follow the last of
  // them and yet hold the offset of each.
  std::vector<std::uint8_t> directory;
  for (const ZipFile& f : files) {
    // With a method other than 8 the content is left as it is, but the headers still carry that
    // method number.
    const std::string data = f.method == 8 ? deflate_raw(f.content) : f.content;
    // The checksum covers the unpacked content, not the deflated data.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(f.content.data()), static_cast<uInt>(f.content.size())));
    // Taken before the local header is written, since the directory entry must point to the
    // header's first byte.
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034B50);
    put16(out, 20);  // version needed
    put16(out, 0);   // flags
    put16(out, f.method);
    put32(out, 0);  // time and date
    put32(out, crc);
    // Packed size first, then unpacked; the two are equal for a stored entry.
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, static_cast<std::uint32_t>(f.content.size()));
    put16(out, static_cast<std::uint32_t>(f.name.size()));
    put16(out, 0);  // extra field
    put(out, f.name);
    put(out, data);

    put32(directory, 0x02014B50);
    put16(directory, 20);  // version made by
    put16(directory, 20);  // version needed
    put16(directory, 0);
    put16(directory, f.method);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(data.size()));
    put32(directory, static_cast<std::uint32_t>(f.content.size()));
    put16(directory, static_cast<std::uint32_t>(f.name.size()));
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    put(directory, f.name);
  }
  // Has to be read before the directory is appended, as the end record needs the place where it
  // starts.
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  // The entry count is written twice: for this disk and for the whole archive.
  put16(out, static_cast<std::uint32_t>(files.size()));
  put16(out, static_cast<std::uint32_t>(files.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  // The length field has 16 bits, so a comment can have at most 65535 bytes.
  put16(out, static_cast<std::uint32_t>(comment.size()));
  put(out, comment);
  return out;
}

// The path is not escaped, so a quote or an ampersand in it would break the XML.
inline std::string container(std::string_view root_path) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><container><rootfiles><rootfile full-path=\"" +
         std::string(root_path) + "\" media-type=\"application/vnd.recordare.musicxml+xml\"/></rootfiles></container>";
}

}  // namespace musicxml_test
