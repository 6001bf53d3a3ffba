#pragma once
// The page's file commands on a path its scope holds: every path is opened
// from the folder that lets it in, that folder from the root down, one real
// folder after the other and never through a link (openat2 beneath the
// folder where the kernel has it, else one component at a time), and the
// command acts on what was opened. A folder or a link swapped in anywhere
// along the way while the command runs fails it; it never leads elsewhere.
// A grant held to one folder fails too once another folder stands in its place.

#include <filesystem>
#include <string>
#include <string_view>

#include "app_context/permissions.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/song_file.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace app_lib::shell::scoped {

using app_context::PathPlace;

// The largest file the page may read in one call, and what a project file's
// JSON document may hold (read_json_file): the song file bounds.
inline constexpr std::uint64_t kMaxReadBytes = tsr::json::kMaxSongFileBytes;
using tsr::json::kMaxSongLongTextBytes;
using tsr::json::kMaxSongRoomBytes;
using tsr::json::kMaxSongTextBytes;
using tsr::json::kSongBounds;
using tsr::json::kSongNameCharacters;

// The kind of a failed read, as the page is told it beside the failure's text:
// "not-found", "no-permission", "folder", "link-loop", "name-too-long",
// "not-a-file", "too-large", "more-than-a-song", "not-json", "moved" (no longer
// in the folder the user chose) or "unreadable" (any other system failure).
std::string_view read_failure_kind(int err);

// The whole of a regular file, at most kMaxReadBytes; a folder, a pipe or a
// device is refused at once. `shown` is the path the failures name; a failure's
// kind goes into `kind` when given.
tsr::Result<std::string> read_file(const PathPlace& place, const std::filesystem::path& shown,
                                   std::string* kind = nullptr);
// A regular file of at most kMaxReadBytes holding one JSON document, read a
// piece at a time and written again without white space (tsr::json::compact):
// what the page then parses is the document's values alone. A document whose
// values would take more of the page's memory than `bounds` let, or that
// holds a longer text, is refused as soon as its reading gets there ("it
// holds more than a song can"), and a file that holds no JSON document is
// refused as such.
tsr::Result<std::string> read_json_file(const PathPlace& place, const std::filesystem::path& shown,
                                        const tsr::json::CompactBounds& bounds, std::string* kind = nullptr);
// The safe whole-file write (files::write_atomically) into the folder reached;
// with `keep_existing` a new file only, never over an entry of its name.
tsr::Status write_file(const PathPlace& place, const std::filesystem::path& shown, std::string_view bytes,
                       bool keep_existing = false);
// Whether the entry exists (a link counts, whatever it names).
bool exists(const PathPlace& place);
// The folder; with `recursive` the missing folders above it as well.
tsr::Status make_folder(const PathPlace& place, const std::filesystem::path& shown, bool recursive);
// The entry (a link itself, never what it names); with `recursive` a folder
// with everything in it. An entry that is not there is no failure.
tsr::Status remove(const PathPlace& place, const std::filesystem::path& shown, bool recursive);
tsr::Status rename(const PathPlace& from, const PathPlace& to, const std::filesystem::path& shown);
// The folder's entries by name: [{"name", "isDirectory", "isFile", "isSymlink"}].
tsr::Result<tsr::json::Value> list_folder(const PathPlace& place, const std::filesystem::path& shown);
// {"size", "isFile", "isDirectory", "isSymlink", "mtime"} of the entry itself.
tsr::Result<tsr::json::Value> stat(const PathPlace& place, const std::filesystem::path& shown);

// Opens one component at a time even where openat2 is there, as on a kernel
// without it (the tests take both ways).
void use_component_walk(bool on);

}  // namespace app_lib::shell::scoped
