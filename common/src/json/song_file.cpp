/*
 * Compacts the JSON text that a chunk source delivers and, if that fails, rewrites the error as a
 * message naming the document as `shown`.
 */
#include "tessiro/json/song_file.hpp"

#include "tessiro/text.hpp"

namespace tsr::json {

Result<std::string> read_song_document(const ChunkSource& source, std::string_view shown, const CompactBounds& bounds,
                                       std::string* kind) {
  // Overwritten on each read, so after a failure it tells a failed source from rejected text.
  bool source_failed = false;
  auto text = compact(
      [&](char* buffer, std::size_t size) {
        auto n = source(buffer, size);
        source_failed = !n.ok();
        return n;
      },
      bounds);
  if (text.ok() || source_failed) return text;  // a failure of the file's own read is answered as it came
  const std::string& why = text.error();
  const std::string quoted = tsr::text::short_prefix(why, 300);
  const std::string file = "cannot read " + std::string(shown);
  const bool too_much = why.starts_with(kTooMuchRoom);
  // Set only for rejected text; success or a failed read leaves `kind` untouched.
  if (kind != nullptr) *kind = too_much ? "more-than-a-song" : "not-json";
  if (too_much) return tsr::error(file + ": it holds more than a song can (" + quoted + ")");
  return tsr::error(file + ": it is not a JSON document (" + quoted + ")");
}

}  // namespace tsr::json
