#pragma once
// What a project file may hold, and its JSON document read within it: the
// desktop program reads its project files for the page this way, and so does
// the plug-in its stored projects.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tessiro/json/parse.hpp"
#include "tessiro/result.hpp"

namespace tsr::json {

// The largest project file read: the largest the page opens
// (MAX_PROJECT_FILE_BYTES of ui/src/project/model.ts, sized so that every
// song within the song bounds opens again once saved).
inline constexpr std::uint64_t kMaxSongFileBytes = std::uint64_t{512} << 20;

// The most memory the values of a project file may take in the page once it
// has read them (as compact counts them), past which it holds more than a
// song can. The largest song the program writes within the song bounds
// (ui/src/project/model.ts: 300,000 notes with their stamps and the chords of
// their harmony tracks, in the song and each of the three other harmony
// versions it keeps) takes some 550 MiB, its notes' marks written out on
// every one of them some 900; a file of 64 MB holding empty records
// ([{},{},…]) would take more than 2 GiB.
inline constexpr std::size_t kMaxSongRoomBytes = std::size_t{1536} << 20;
// The longest text a project file may hold, in bytes: the longest a song
// holds is a harmony version's record of its melody, some 22 bytes a note
// (6.6 MB for a melody of 300,000), every other text at most 1,000 characters.
inline constexpr std::size_t kMaxSongTextBytes = std::size_t{8} << 20;
// Texts past the longest a song holds of a name or a mark (MAX_NAME_LENGTH,
// in characters): the song holds only its harmony versions' melody records
// that long (and the path of its file), some 27 MB together at most.
inline constexpr std::size_t kSongNameCharacters = 1000;
inline constexpr std::size_t kMaxSongLongTextBytes = std::size_t{32} << 20;
// What a project file's JSON document may hold.
inline constexpr CompactBounds kSongBounds{kMaxSongRoomBytes, kMaxSongTextBytes, kSongNameCharacters,
                                           kMaxSongLongTextBytes};

// The JSON document of a project file read from `source` a piece at a time
// and written again without white space (compact): its text, which is the
// document's values alone. A document whose values would take more memory
// than `bounds` let, or that holds a longer text, is refused as soon as its
// reading gets there: "cannot read SHOWN: it holds more than a song can
// (why)"; one that is no JSON document "cannot read SHOWN: it is not a JSON
// document (why)"; `kind`, where given, is then "more-than-a-song" or
// "not-json". A failure of the source itself is answered as it came (the
// source names its own kind).
Result<std::string> read_song_document(const ChunkSource& source, std::string_view shown, const CompactBounds& bounds,
                                       std::string* kind = nullptr);

}  // namespace tsr::json
