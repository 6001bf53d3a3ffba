#include "core/work_record.hpp"

#include <glib.h>

#include <algorithm>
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

// Removes the pieces of earlier records or of writes cut short (those not
// `named`) and the temporary files of writes cut short.
void clear_leftovers(const fs::path& folder, const std::set<std::string, std::less<>>& named) {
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
}

// The ids of a head's first line, or nothing when the line is not one a head writes.
std::optional<std::vector<std::string>> head_ids(std::string_view line) {
  std::vector<std::string> ids;
  for (std::size_t at = 0; at < line.size();) {
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    std::string id(line.substr(at, end - at));
    at = end + 1;
    if (!is_piece_id(id) || ids.size() == kMaxPieces) return std::nullopt;
    ids.push_back(std::move(id));
  }
  return ids;
}

// A damaged record as far as it reads: the head's text (compacted) or nothing,
// then per id the piece's compacted text or nothing.
tsr::Result<std::optional<std::string>> damaged(const fs::path& folder, const std::optional<std::string>& head,
                                                const std::vector<std::string>& ids) {
  std::string document = "{\"damaged\":true,\"head\":";
  document += head ? *head : "null";
  document += ",\"pieces\":[";
  std::uintmax_t bytes = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) document += ',';
    const fs::path p = piece_path(folder, ids[i]);
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (!ec && (bytes += size) > tsr::json::kMaxSongFileBytes) return tsr::error(too_large());
    std::optional<std::string> piece;
    if (auto text = ec ? tsr::Result<std::string>(tsr::error("missing")) : read_whole(p); text.ok()) {
      if (auto compacted = tsr::json::compact(text.value(), kRecordBounds); compacted.ok()) piece = std::move(compacted).value();
    }
    document += piece ? *piece : std::string("null");
  }
  document += "]}";
  // Together the parts that read may still hold more than a project file may.
  auto compacted = tsr::json::compact(document, kRecordBounds);
  if (!compacted.ok()) return tsr::error("the record is not one the page reads: " + compacted.error());
  return std::optional<std::string>(std::move(compacted).value());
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
  clear_leftovers(folder, named);
  return tsr::ok_status();
}

tsr::Result<std::optional<std::string>> read(const fs::path& folder) {
  std::lock_guard lock(folder_lock());
  std::error_code ec;
  if (!fs::exists(folder / kHeadFile, ec)) {
    // No record: what a write cut short before its first head left.
    if (fs::is_directory(folder, ec)) clear_leftovers(folder, {});
    return std::optional<std::string>();
  }
  auto stored = read_whole(folder / kHeadFile);
  if (!stored.ok()) return damaged(folder, std::nullopt, {});
  const std::string& text = stored.value();
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string::npos) return damaged(folder, std::nullopt, {});
  auto ids = head_ids(std::string_view(text).substr(0, line_end));
  if (!ids) return damaged(folder, std::nullopt, {});
  auto head = tsr::json::compact(std::string_view(text).substr(line_end + 1), kRecordBounds);
  if (!head.ok()) return damaged(folder, std::nullopt, {});
  std::string document = "{\"head\":" + head.value() + ",\"pieces\":[";
  std::uintmax_t bytes = text.size();
  bool whole = true;
  for (std::size_t i = 0; i < ids->size(); ++i) {
    const fs::path p = piece_path(folder, (*ids)[i]);
    const auto size = fs::file_size(p, ec);
    if (ec) {
      whole = false;
      break;
    }
    if ((bytes += size) > tsr::json::kMaxSongFileBytes) return tsr::error(too_large());
    auto piece = read_whole(p);
    if (!piece.ok()) {
      whole = false;
      break;
    }
    if (i > 0) document += ',';
    document += piece.value();
  }
  document += "]}";
  if (whole) {
    auto compacted = tsr::json::compact(document, kRecordBounds);
    if (compacted.ok()) {
      clear_leftovers(folder, std::set<std::string, std::less<>>(ids->begin(), ids->end()));
      return std::optional<std::string>(std::move(compacted).value());
    }
  }
  // A piece missing or unreadable, or a text that is no JSON (or the whole past a record's bounds, which the
  // parts read one by one tell apart).
  document.clear();
  document.shrink_to_fit();
  return damaged(folder, head.value(), *ids);
}

tsr::Result<fs::path> set_aside(const fs::path& folder) {
  std::lock_guard lock(folder_lock());
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return tsr::error("there is no record to set aside");
  const fs::path aside = folder.parent_path() / "set-aside";
  if (auto made = make_folder(aside); !made.ok()) return tsr::error(made.error());
  GDateTime* now = g_date_time_new_now_utc();
  gchar* stamp = g_date_time_format(now, "%Y%m%d-%H%M%S-%f");
  const std::string base = std::string("unsaved-work-") + stamp;
  g_free(stamp);
  g_date_time_unref(now);
  fs::path target = aside / base;
  for (int n = 2; fs::exists(target, ec); ++n) target = aside / (base + "-" + std::to_string(n));
  fs::rename(folder, target, ec);
  if (ec) return tsr::error("cannot set the record aside: " + ec.message());
  // The oldest others go once more than kSetAsideKept are kept (their names sort by the time they were set aside).
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(aside, ec))
    if (entry.path().filename().string().starts_with("unsaved-work-") && entry.path() != target) kept.push_back(entry.path());
  std::sort(kept.begin(), kept.end());
  for (std::size_t i = 0; i + kSetAsideKept < kept.size() + 1; ++i) {
    std::error_code gone;
    fs::remove_all(kept[i], gone);
  }
  return target;
}

void remove(const fs::path& folder) {
  std::lock_guard lock(folder_lock());
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace app_lib::work_record
