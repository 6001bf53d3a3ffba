#pragma once
// The files the editor's page reaches: its projects in the Documents folder,
// the update preferences, temporary files for exports, prints and drags, and
// the MIDI files and scores dropped on (or dragged over) the editor.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessiro_plugin {

// Size limits of dropped files.
constexpr juce::int64 kMidiDropLimit = 8 * 1024 * 1024;
constexpr juce::int64 kScoreDropLimit = 16 * 1024 * 1024;

// The folder "Tessiro" in the user's Documents folder, created when missing.
juce::File projectsFolder();

// A project file inside `folder` by the page's name, or the empty file when
// the name is refused: empty, with a slash, backslash or colon, starting with
// a full stop, holding "..", not ending in ".tsr" (any case); a new file also
// needs a name that JUCE leaves unchanged as a legal file name.
juce::File projectFileNamed(const juce::File& folder, const juce::String& name);

// A modification time (milliseconds since the epoch) as local ISO 8601 text
// with milliseconds and the UTC offset ("Z" at UTC).
juce::String savedAtText(juce::int64 millisecondsSinceEpoch);

// The ".tsr" files directly in `folder` as one line of JSON: [{"file","savedAt","size"}].
juce::String projectListJson(const juce::File& folder);

// Replaces a text file the way JUCE's replaceWithText does by default (UTF-8,
// lone line feeds written as CR LF, through a temporary file beside it).
bool replaceTextFile(const juce::File& file, const juce::String& text);

// The JSON document of a project file as the desktop program reads its
// project files for its page (tsr::json::read_song_document within the song
// file bounds): its text without white space, or why it is refused, naming
// the file as `shown`, and the kind of the refusal as the desktop program
// names it ("too-large", "more-than-a-song", "not-json", "unreadable"). A
// file larger than the largest project file is refused before it is read.
struct ProjectDocument {
  std::string text;
  std::string refusal;  // empty when the document was read
  std::string kind;
};
ProjectDocument readProjectDocument(const juce::File& file, const juce::String& shown);

// A long text handed to the page in pieces, each small enough for one
// message to the page's helper (held to 64 MiB; a piece's JSON string is at
// most three times its bytes): the text of the last read held, until its
// last piece is taken.
class PiecedRead {
 public:
  static constexpr size_t kPieceBytes = size_t{8} << 20;
  // Holds `text` in place of the read held before; the answer that names it:
  // {"read": its number, "pieces": how many}, and "name" when one is given.
  juce::var hold(std::string text, const juce::String& name = {});
  // Piece `index` of read `read`, or the empty text when there is none; the
  // read is let go with its last piece.
  juce::String piece(int read, int index);

 private:
  std::string text;
  std::vector<size_t> starts;  // where each piece begins, and the end
  int number = 0;
};

// "$XDG_CONFIG_HOME/Tessiro/update-prefs.json" (~/.config when unset).
juce::File updatePrefsFile();

// The per-user folder of temporary files (mode 0700), or the empty file when
// it cannot be made safely: a link, a foreign owner or not a folder is refused.
juce::File privateTempFolder();

// Writes decoded Base64 bytes to the file named after `name` (made legal,
// "Tessiro harmony" when empty, `extension` appended unless present) in the
// temporary folder, never following a link; the empty file on any failure.
juce::File writeTempFile(const juce::String& base64, const juce::String& name, const juce::String& extension);

// Where the save dialog of an export starts: the projects folder (created
// when missing), or the home folder when that cannot be made.
juce::File exportFolder();

// Where the open dialog of an import starts: the Music folder when there is
// one, else the home folder.
juce::File importFolder();

// Copies an export's temporary file to the place chosen in the save dialog
// (through a new file beside it, renamed over what is there): "" when it was
// written, else why not ("No such file or directory (os error 2)").
juce::String copyExport(const juce::File& from, const juce::File& to);

// Whether a dropped path names a MIDI file (or, with scores, a MusicXML score).
bool acceptsDroppedPath(const juce::String& path, bool scoreDrops);

// The "qvMidiDropped" answer for dropped paths: {"data","name","fileName"} or {"error"}.
juce::var droppedFileAnswer(const juce::StringArray& paths, bool scoreDrops);

// The files of the drag over the editor, standing in for the system's drag
// pasteboard: set when a drag enters, cleared when it leaves or drops.
struct DragPasteboard {
  juce::StringArray paths;
  std::int64_t changeCount = 0;
};
DragPasteboard& dragPasteboard();

// The "qvDragPasteboardMidi" answer: {"data","name","fileName"}, all empty
// when nothing acceptable is offered and no fresh capture is cached.
juce::var dragPasteboardAnswer(bool consume, bool scoreDrops, double nowSeconds);

// Forgets the cached drag capture (tests).
void resetDragCache();

}  // namespace tessiro_plugin
