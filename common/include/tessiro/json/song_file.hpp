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

// The most memory a project file may take in the page and the program once
// read (its values and its compacted text, as tsr::json::compact counts them),
// past which it holds more than a song can: what the largest song the program
// writes within the song bounds takes (ui/src/project/model.ts: 300,000 notes
// with their stamps and the chords of their harmony tracks, in the song and
// each of the three other harmony versions it keeps, every note's marks
// written out), some 2.5 GiB counted so for its 400 MB of text; the largest
// the bench opens (bench/project_open_bench.sh, 200 MiB) counts 1.4 GiB.
inline constexpr std::size_t kMaxSongRoomBytes = std::size_t{3} << 30;
// The longest text a project file may hold, in bytes: the longest a song
// holds is a harmony version's record of its melody, some 22 bytes a note
// (6.6 MB for a melody of 300,000), every other text at most 1,000 characters.
inline constexpr std::size_t kMaxSongTextBytes = std::size_t{8} << 20;
// Texts past the longest a song holds of a name or a mark (MAX_NAME_LENGTH,
// in characters): the song holds only its harmony versions' melody records
// that long (and the path of its file), some 27 MB together at most.
inline constexpr std::size_t kSongNameCharacters = 1000;
inline constexpr std::size_t kMaxSongLongTextBytes = std::size_t{32} << 20;
// The members of a project file the page reads: of its top-level record the
// song and its settings, of the editing state the fields the page takes, and
// none of the generation settings (the page keeps its own, and only checks
// that the file holds a record there); every other top-level member is left
// out as the file is read. Below them, the keys its records use: a member
// under another key (one a song from elsewhere or a hand holds) is kept, so
// that the song is saved with it, but such members may take only
// kMaxSongUnknownBytes together: a 16-note song carrying 200 million zeros
// under an unknown key took the web process past 3.9 GB, and one of 4 MiB of
// distinct keys holds the page's parse some 0.3 s (16 MiB, 1.3 s).
inline constexpr std::string_view kAppStateMembers[] = {"scaleLockEnabled", "keySource", "lastDetectedFingerprint",
                                                        "keyConfidence", "selectedInstrument"};
inline constexpr KeptMember kProjectFileMembers[] = {
    {"version"},         {"fileType"},        {"name"},
    {"createdAt"},       {"savedAt"},         {"project"},
    {"harmonySettings"}, {"generationConfig", false}, {"appState", false, kAppStateMembers},
};
inline constexpr std::string_view kSongKeys[] = {
    // the project
    "tempo", "timeSignature", "key", "scale", "tracks", "loopRangeBeats", "start", "end", "chordSymbols", "beat", "text",
    "pickupBeats", "harmonyVersions", "list", "current", "made", "num", "settings", "keySource", "fingerprint", "melody",
    "voiceLeadingDismissed",
    // tracks, notes and chords
    "id", "type", "name", "notes", "muted", "solo", "visible", "preSoloMute", "instrument", "chordTimeline",
    "generatedBy", "pitch", "duration", "velocity", "articulation", "dynamic", "slur", "hairpin", "spelling", "gen",
    "startBeat", "endBeat", "rootPitchClass", "quality", "pitchClasses",
    // the harmony settings
    "preset", "resultHandling", "voices", "placement", "fullness", "movement", "range", "swing", "drama",
    "durationMode", "harmonicPace", "advancedShaping", "shared", "activity", "coverageDensity", "refreshRate",
    "spread", "closeness", "color", "groove", "humanize", "presetSpecific", "fourPartRole", "smoothPopRole",
    "smoothTextureRole", "voiceLeading", "rules", "leaps", "parallelMotion", "leapPolicy", "parallelPolicy",
    "rulesLevel", "tuneCrossingAllowed", "picardyThirdOverride", "intervalEndingHome",
    // the editing state
    "scaleLockEnabled", "lastDetectedFingerprint", "keyConfidence", "selectedInstrument"};
inline constexpr DocumentShape kProjectFileShape{kProjectFileMembers, kSongKeys};
inline constexpr std::size_t kMaxSongUnknownBytes = std::size_t{4} << 20;
// What a project file's JSON document may hold.
inline constexpr CompactBounds kSongBounds{kMaxSongRoomBytes,     kMaxSongTextBytes,  kSongNameCharacters,
                                           kMaxSongLongTextBytes, &kProjectFileShape, kMaxSongUnknownBytes};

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
