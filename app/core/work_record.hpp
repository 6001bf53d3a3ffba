#pragma once
// The record of the page's unsaved work that the program keeps in a folder
// of its own, for a song its web storage cannot hold. The page writes it a
// piece at a time (a track, say), each piece under an id it chose, and then
// the head that names the pieces in order; a piece it wrote before is not
// sent again. Every file goes in through a temporary file and a rename, so a
// record is always the last whole one: a piece no head names is removed by
// the next head, and a head naming a piece the folder lacks is refused.
// Reading gives the page one JSON document, {"head":…,"pieces":[…]}, held to
// what a project file may hold, and clears what no record names (pieces of a
// write cut short before its head, temporary files). A record damaged on
// disk is given as far as it reads and is never removed by reading: the page
// sets it aside (set_aside), whole, where the user can still find it. No
// path comes from the page: the folder is the program's own
// (work_record_folder).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessiro/result.hpp"

namespace app_lib::work_record {

// The program's folder for the record: $XDG_STATE_HOME/tessiro/unsaved-work.
std::filesystem::path work_record_folder();

// The most pieces a record holds (a hundred tracks in the song and in each of
// its harmony versions), and the longest a piece's id is.
inline constexpr std::size_t kMaxPieces = 1000;
inline constexpr std::size_t kMaxIdLength = 64;

// Whether an id is one a piece may have: 1 to kMaxIdLength of a-z, 0-9 and "-".
bool is_piece_id(std::string_view id);

// Writes one piece. Failures: "not a piece id: …", a piece larger than a
// project file may be, or the write's own reason.
tsr::Status write_piece(const std::filesystem::path& folder, std::string_view id, std::string_view text);

// Writes the head naming `order`, each a piece written before; then removes
// the pieces it does not name. Failures: "not a piece id: …", "the record
// names a piece it does not hold: …", a record larger than a project file may
// be or of more than kMaxPieces pieces, or the write's own reason.
tsr::Status write_head(const std::filesystem::path& folder, std::string_view head, const std::vector<std::string>& order);

// The record as one JSON document without white space, or nothing when the
// folder holds none (no head). A whole record is {"head":…,"pieces":[…]}, and
// reading it removes the pieces its head does not name and the temporary
// files of writes cut short; without a head every piece is such a leftover.
// A damaged record is {"damaged":true,"head":…,"pieces":[…]} with null for
// what does not read: the head (its line of ids or its text cut, garbage,
// empty; then no pieces) or a piece (missing, unreadable, no JSON); it is
// left as it is. A record past what a project file may hold is an error.
tsr::Result<std::optional<std::string>> read(const std::filesystem::path& folder);

// How many records set aside are kept: setting one more aside removes the oldest.
inline constexpr std::size_t kSetAsideKept = 5;

// Moves the record's folder, as it is, into the folder "set-aside" beside it,
// as "unsaved-work-<UTC date and time to the microsecond>" (with "-2" when that is taken),
// keeping the kSetAsideKept newest there; answers the path it now has.
// Failures: nothing to set aside, or the move's own reason.
tsr::Result<std::filesystem::path> set_aside(const std::filesystem::path& folder);

// Removes the record (failures ignored).
void remove(const std::filesystem::path& folder);

}  // namespace app_lib::work_record
