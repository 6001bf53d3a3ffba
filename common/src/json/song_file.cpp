#include "tessiro/json/song_file.hpp"

#include "tessiro/text.hpp"

namespace tsr::json {

Result<std::string> read_song_document(const ChunkSource& source, std::string_view shown, const CompactBounds& bounds) {
  auto text = compact(source, bounds);
  if (text.ok()) return text;
  const std::string& why = text.error();
  if (why.starts_with("cannot read ")) return text;  // the file's own read failed
  const std::string quoted = tsr::text::short_prefix(why, 300);
  const std::string file = "cannot read " + std::string(shown);
  if (why.starts_with(kTooMuchRoom)) return tsr::error(file + ": it holds more than a song can (" + quoted + ")");
  return tsr::error(file + ": it is not a JSON document (" + quoted + ")");
}

}  // namespace tsr::json
