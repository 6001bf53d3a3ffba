#include "core/work_record.hpp"

#include <glib.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>

#include "core/safe_write.hpp"
#include "tessiro/json/song_file.hpp"
#include "tessiro/text.hpp"

namespace app_lib::work_record {
namespace {

namespace fs = std::filesystem;

// The head's file: its first line the pieces' ids in order, separated by
// spaces, then the page's head text.
constexpr const char* kHeadFile = "head.json";
constexpr std::string_view kPiecePrefix = "piece-";
constexpr std::string_view kPieceSuffix = ".json";

// What a record may hold: what a project file may (its texts, their room in
// the page), as tsr::json::compact counts it; its members are the page's own.
constexpr tsr::json::CompactBounds kRecordBounds{tsr::json::kMaxSongRoomBytes, tsr::json::kMaxSongTextBytes,
                                                 tsr::json::kSongNameCharacters, tsr::json::kMaxSongLongTextBytes};

// One writer at a time: a head removes the pieces it does not name, which a
// write beside it may just have put there.
std::mutex& folder_lock() {
  static std::mutex m;
  return m;
}

fs::path piece_path(const fs::path& folder, std::string_view id) {
  return folder / (std::string(kPiecePrefix) + std::string(id) + std::string(kPieceSuffix));
}

tsr::Status make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return tsr::error("cannot make " + folder.string() + ": " + ec.message());
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  return tsr::ok_status();
}

tsr::Result<std::string> read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return tsr::error("cannot read " + p.filename().string());
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return tsr::error("cannot read " + p.filename().string());
  return text;
}

tsr::Status bad_id(std::string_view id) { return tsr::error("not a piece id: " + tsr::text::short_prefix(std::string(id))); }

std::string too_large() {
  return "the record holds more than a project file may (" + std::to_string(tsr::json::kMaxSongFileBytes >> 20) + " MiB)";
}

}  // namespace

fs::path work_record_folder() { return fs::path(g_get_user_state_dir()) / "tessiro" / "unsaved-work"; }

bool is_piece_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

tsr::Status write_piece(const fs::path& folder, std::string_view id, std::string_view text) {
  if (!is_piece_id(id)) return bad_id(id);
  if (text.size() > tsr::json::kMaxSongFileBytes) return tsr::error(too_large());
  std::lock_guard lock(folder_lock());
  if (auto made = make_folder(folder); !made.ok()) return made;
  return files::replace_file(piece_path(folder, id), text, {});
}

tsr::Status write_head(const fs::path& folder, std::string_view head, const std::vector<std::string>& order) {
  if (order.size() > kMaxPieces) return tsr::error("the record holds more than " + std::to_string(kMaxPieces) + " pieces");
  std::set<std::string, std::less<>> named;
  std::string line;
  for (const std::string& id : order) {
    if (!is_piece_id(id)) return bad_id(id);
    named.insert(id);
    if (!line.empty()) line += ' ';
    line += id;
  }
  // The head is held to what a record may hold as it is written; the pieces when the record is read.
  auto compacted = tsr::json::compact(head, kRecordBounds);
  if (!compacted.ok()) return tsr::error("the record's head is not one the page reads: " + compacted.error());
  std::lock_guard lock(folder_lock());
  if (auto made = make_folder(folder); !made.ok()) return made;
  std::uintmax_t bytes = compacted.value().size();
  for (const std::string& id : named) {
    std::error_code ec;
    const auto size = fs::file_size(piece_path(folder, id), ec);
    if (ec) return tsr::error("the record names a piece it does not hold: " + id);
    bytes += size;
  }
  if (bytes > tsr::json::kMaxSongFileBytes) return tsr::error(too_large());
  if (auto written = files::replace_file(folder / kHeadFile, line + '\n' + compacted.value(), {}); !written.ok())
    return written;
  // The pieces of earlier records, and temporary files of writes cut short.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= kPiecePrefix.size() + kPieceSuffix.size() || !name.starts_with(kPiecePrefix) ||
        !name.ends_with(kPieceSuffix))
      continue;
    const std::string id = name.substr(kPiecePrefix.size(), name.size() - kPiecePrefix.size() - kPieceSuffix.size());
    std::error_code gone;
    if (!named.contains(id)) fs::remove(entry.path(), gone);
  }
  files::sweep_stray_temps(folder, std::time(nullptr));
  return tsr::ok_status();
}

tsr::Result<std::optional<std::string>> read(const fs::path& folder) {
  std::lock_guard lock(folder_lock());
  std::error_code ec;
  if (!fs::exists(folder / kHeadFile, ec)) return std::optional<std::string>();
  auto stored = read_whole(folder / kHeadFile);
  if (!stored.ok()) return tsr::error(stored.error());
  const std::string& text = stored.value();
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string::npos) return tsr::error("the record's head is damaged");
  std::string document = "{\"head\":";
  document.append(text, line_end + 1);
  document += ",\"pieces\":[";
  std::uintmax_t bytes = text.size();
  std::size_t count = 0;
  for (std::size_t at = 0; at < line_end;) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos || end > line_end) end = line_end;
    const std::string id = text.substr(at, end - at);
    at = end + 1;
    if (!is_piece_id(id) || ++count > kMaxPieces) return tsr::error("the record's head is damaged");
    const fs::path p = piece_path(folder, id);
    const auto size = fs::file_size(p, ec);
    if (ec) return tsr::error("the record names a piece it does not hold: " + id);
    if ((bytes += size) > tsr::json::kMaxSongFileBytes) return tsr::error(too_large());
    auto piece = read_whole(p);
    if (!piece.ok()) return tsr::error(piece.error());
    if (count > 1) document += ',';
    document += piece.value();
  }
  document += "]}";
  auto compacted = tsr::json::compact(document, kRecordBounds);
  if (!compacted.ok()) return tsr::error("the record is not one the page reads: " + compacted.error());
  return std::optional<std::string>(std::move(compacted).value());
}

void remove(const fs::path& folder) {
  std::lock_guard lock(folder_lock());
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace app_lib::work_record
