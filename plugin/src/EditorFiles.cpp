/*
 * Finds, reads and writes the files the editor's page works with, and hands the results back as
 * juce::File values, text or small JSON-like objects. Refusals come back as an empty file, an
 * empty text or an error message. Temporary files and exports both go through writeBeside, which
 * fills a new file and renames it over the target. A dropped file is chosen by its name, while a
 * file still being dragged is judged by its content and kept in a cache that later calls of
 * dragPasteboardAnswer can answer from.
 */
#include "EditorFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tessiro/json/song_file.hpp"

namespace tessiro_plugin {

namespace {

// The var holds a counted reference to the object, so nothing here has to delete it.
juce::var errorAnswer(const char* text) {
  auto* object = new juce::DynamicObject();
  object->setProperty("error", juce::String(text));
  return juce::var(object);
}

juce::var fileAnswer(const juce::String& base64, const juce::String& name, const juce::String& fileName) {
  auto* object = new juce::DynamicObject();
  object->setProperty("data", base64);
  object->setProperty("name", name);
  object->setProperty("fileName", fileName);
  return juce::var(object);
}

// The comparison is case-sensitive, so callers lower the name first.
bool isScoreName(const juce::String& lowerName) {
  return lowerName.endsWith(".musicxml") || lowerName.endsWith(".xml") || lowerName.endsWith(".mxl");
}

bool startsWithBytes(const juce::MemoryBlock& data, const char* prefix, size_t length) {
  return data.getSize() >= length && std::memcmp(data.getData(), prefix, length) == 0;
}

bool containsText(const juce::MemoryBlock& data, size_t limit, const char* text) {
  const size_t length = std::strlen(text);
  const auto* bytes = static_cast<const char*>(data.getData());
  const size_t end = std::min(limit, data.getSize());
  // Only a match that lies wholly within the limit counts: for a 15-byte text and a limit of 16384
  // the last start tried is 16369. Adding length to at, instead of taking it from end, keeps a
  // block shorter than the text from wrapping below zero.
  for (size_t at = 0; at + length <= end; ++at)
    if (std::memcmp(bytes + at, text, length) == 0) return true;
  return false;
}

// What the drag pasteboard accepts by content: MIDI always; with scores, a
// compressed MusicXML container or a MusicXML text.
bool acceptedContent(const juce::MemoryBlock& data, bool scoreDrops) {
  if (startsWithBytes(data, "MThd", 4)) return true;
  if (!scoreDrops) return false;
  // A zip archive stores the names of its entries uncompressed, so a plain search of the bytes
  // finds the container's path.
  if (data.getSize() >= 22 && startsWithBytes(data, "PK\x03\x04", 4) &&
      containsText(data, data.getSize(), "META-INF/container.xml"))
    return true;
  const auto* bytes = static_cast<const unsigned char*>(data.getData());
  size_t at = 0;
  // A UTF-8 byte order mark may stand before the text; it is stepped over, as is the white space
  // after it.
  if (data.getSize() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) at = 3;
  while (at < data.getSize() && (bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == ' '))
    ++at;
  // The test against the size comes before the read of bytes[at], since the loop may have run to
  // the end. Both tags searched for below are 15 bytes long, so a shorter block cannot hold
  // either.
  if (at >= data.getSize() || bytes[at] != '<' || data.getSize() < 15) return false;
  return containsText(data, 16384, "<score-partwise") || containsText(data, 16384, "<score-timewise");
}

// Empty data means that nothing is cached. The change count ties the capture to the drag it was
// read from, and the time lets it serve for a short while after that drag.
struct CachedDrag {
  juce::String data, name, fileName;
  double capturedAtSeconds = 0.0;
  std::int64_t pasteboardChangeCount = -1;
};

CachedDrag& cache() {
  static CachedDrag cached;
  return cached;
}

// Only an absolute path counts; a relative value is treated like an unset variable, so callers go
// on to their fallback.
juce::String environmentFolder(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? juce::String(value) : juce::String();
}

}  // namespace

juce::File projectsFolder() {
  const juce::File folder =
      juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("Tessiro");
  // The result is not looked at here, so a caller that needs the folder to exist tests for it, as
  // exportFolder does.
  folder.createDirectory();
  return folder;
}

juce::File projectFileNamed(const juce::File& folder, const juce::String& name) {
  if (name.isEmpty() || name.containsAnyOf("/\\:")) return {};
  if (name.startsWithChar('.')) return {};
  // The test for two full stops looks at the whole name, so "a..b.tsr" is refused as well.
  if (name.contains("..") || !name.endsWithIgnoreCase(".tsr")) return {};
  const juce::File candidate = folder.getChildFile(name);
  // A file that is already there is accepted even if JUCE would alter its name; only a new name
  // must pass the last test. Something that exists but is no file, such as a folder named "x.tsr",
  // is refused.
  if (candidate.existsAsFile()) return candidate;
  if (candidate.exists()) return {};
  return juce::File::createLegalFileName(name) == name ? candidate : juce::File();
}

juce::String savedAtText(juce::int64 millisecondsSinceEpoch) {
  // Division rounds toward zero, so a time before the epoch with a remainder is moved down one
  // second to keep millis within 0 to 999. For -1 that gives second -1 and 999 milliseconds; for
  // -1000 it gives second -1 and 0.
  const auto seconds = static_cast<std::time_t>(millisecondsSinceEpoch / 1000 - (millisecondsSinceEpoch % 1000 < 0));
  const auto millis = static_cast<int>(millisecondsSinceEpoch - static_cast<juce::int64>(seconds) * 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  juce::String out(text);
  const long offset = local.tm_gmtoff;
  if (offset == 0) return out + "Z";
  const long magnitude = offset < 0 ? -offset : offset;
  // The sign is written apart from the magnitude: an offset of -12600 seconds gives 3 hours and
  // 1800 / 60 = 30 minutes, so "-03:30".
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
  return out + juce::String(text);
}

juce::String projectListJson(const juce::File& folder) {
  juce::Array<juce::var> entries;
  // The entries keep the order in which the directory yields them; nothing sorts them here.
  for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*.tsr", juce::File::findFiles)) {
    const juce::File file = entry.getFile();
    auto* object = new juce::DynamicObject();
    object->setProperty("file", file.getFileName());
    object->setProperty("savedAt", savedAtText(file.getLastModificationTime().toMilliseconds()));
    object->setProperty("size", file.getSize());
    entries.add(juce::var(object));
  }
  return juce::JSON::toString(juce::var(entries), true);
}

bool replaceTextFile(const juce::File& file, const juce::String& text) { return file.replaceWithText(text); }

ProjectDocument readProjectDocument(const juce::File& file, const juce::String& shown) {
  const std::string named = "cannot read " + shown.toStdString();
  const std::string larger = named + ": the file is larger than " + std::to_string(tsr::json::kMaxSongFileBytes >> 20) + " MiB";
  // A missing file has size 0 for JUCE, passes this test and is refused as unreadable by the open
  // below.
  if (static_cast<std::uint64_t>(file.getSize()) > tsr::json::kMaxSongFileBytes) return {{}, larger, "too-large"};
  juce::FileInputStream in(file);
  if (!in.openedOk()) return {{}, named + ": it could not be opened", "unreadable"};
  std::uint64_t total = 0;
  std::string kind;
  auto read = tsr::json::read_song_document(
      [&](char* buffer, std::size_t size) -> tsr::Result<std::size_t> {
        // One read asks for at most 1 MiB, which keeps the cast to int in range. The count is
        // passed on as it is, 0 at the end of the file included.
        const int got = in.read(buffer, static_cast<int>(std::min<std::size_t>(size, 1u << 20)));
        if (got < 0) {
          // kind is captured by reference and also handed to read_song_document by pointer, so the
          // reason for a failed read is set here, before the error is returned.
          kind = "unreadable";
          return tsr::error(named + ": it could not be read");
        }
        total += static_cast<std::uint64_t>(got);
        // A file that grows while it is read is held to the same bound.
        if (total > tsr::json::kMaxSongFileBytes) {
          kind = "too-large";
          return tsr::error(larger);
        }
        return static_cast<std::size_t>(got);
      },
      shown.toStdString(), tsr::json::kSongBounds, &kind);
  if (!read.ok()) return {{}, read.error(), kind};
  return {std::move(read).value(), {}, {}};
}

juce::var PiecedRead::hold(std::string whole, const juce::String& name) {
  text = std::move(whole);
  // starts holds one entry more than there are pieces: 20 MiB of plain ASCII gives 0, 8, 16 and 20
  // MiB, so three pieces. An empty text leaves only the 0 and gives no pieces.
  starts.assign(1, 0);
  while (starts.back() < text.size()) {
    size_t end = std::min(text.size(), starts.back() + kPieceBytes);
    // A piece ends between characters, never inside one.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    starts.push_back(end);
  }
  // A new number makes requests that still name the read held before come back empty.
  ++number;
  auto* object = new juce::DynamicObject();
  object->setProperty("read", number);
  object->setProperty("pieces", static_cast<int>(starts.size() - 1));
  if (name.isNotEmpty()) object->setProperty("name", name);
  return juce::var(object);
}

juce::String PiecedRead::piece(int read, int index) {
  // With three pieces starts has four entries, so index 3 is refused because 3 + 1 >= 4. After the
  // last piece has been taken starts is empty, and every index is refused.
  if (read != number || index < 0 || static_cast<size_t>(index) + 1 >= starts.size()) return {};
  const size_t from = starts[static_cast<size_t>(index)];
  const size_t to = starts[static_cast<size_t>(index) + 1];
  juce::String out = juce::String::fromUTF8(text.data() + from, static_cast<int>(to - from));
  // Taking the last piece ends the read even if earlier ones were never asked for, so the pieces
  // have to be fetched in order. out is a copy and outlives the text.
  if (static_cast<size_t>(index) + 2 == starts.size()) {
    text = std::string();
    starts.clear();
  }
  return out;
}

// Only builds the path; neither the folders nor the file are created here.
juce::File updatePrefsFile() {
  juce::String config = environmentFolder("XDG_CONFIG_HOME");
  if (config.isEmpty())
    config = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config").getFullPathName();
  return juce::File(config).getChildFile("Tessiro").getChildFile("update-prefs.json");
}

juce::File privateTempFolder() {
  juce::String base = environmentFolder("XDG_RUNTIME_DIR");
  juce::String name = "Tessiro";
  if (base.isEmpty()) {
    base = environmentFolder("TMPDIR");
    if (base.isEmpty()) base = "/tmp";
    // Outside the runtime folder the base may be shared between users, so the user id keeps their
    // folders apart: user 1000 gets "/tmp/Tessiro-1000" when TMPDIR is not usable.
    name << "-" << juce::String(static_cast<juce::int64>(geteuid()));
  }
  const juce::String path = juce::File(base).getChildFile(name).getFullPathName();
  // A folder left by an earlier call is fine at this point; whatever already has the name must
  // still pass the checks below.
  if (mkdir(path.toRawUTF8(), 0700) != 0 && errno != EEXIST) return {};
  struct stat info {};
  // lstat looks at the name itself, where stat would follow a link and report on the folder behind
  // it.
  if (lstat(path.toRawUTF8(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return {};
  // Any right for group or others is taken away: mode 0755 leaves 055 under the mask and leads to
  // chmod, while 0700 leaves 0. If chmod fails the folder is refused.
  if ((info.st_mode & 077) != 0 && chmod(path.toRawUTF8(), 0700) != 0) return {};
  return juce::File(path);
}

namespace {

// Writes the bytes into a new file beside `target` (never opening an
// existing file or link) and renames it over the target; 0, or the errno of
// the step that failed (nothing is left behind then).
int writeBeside(const juce::File& target, const void* data, size_t size) {
  // The new file lies in the target's own folder because rename cannot move a file from one file
  // system to another.
  const juce::String scratch = target.getParentDirectory().getChildFile(".write-XXXXXX").getFullPathName();
  // The block is zeroed and one byte longer than the text, which leaves the closing null in place.
  // It must be writable, since mkostemp puts the name it chose over the X characters.
  juce::HeapBlock<char> pattern(scratch.getNumBytesAsUTF8() + 1, true);
  std::memcpy(pattern.get(), scratch.toRawUTF8(), scratch.getNumBytesAsUTF8());
  const int fd = mkostemp(pattern.get(), O_CLOEXEC);  // O_EXCL: never opens an existing file or link
  if (fd < 0) return errno;
  const auto* bytes = static_cast<const char*>(data);
  size_t left = size;
  int failure = 0;
  // write may take fewer bytes than it was given, so the loop goes on from where it stopped. An
  // interrupted call is tried again, and a write of zero bytes counts as an input/output error,
  // which keeps the loop from running for ever.
  while (left > 0 && failure == 0) {
    const ssize_t written = ::write(fd, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failure = written < 0 ? errno : EIO;
    } else {
      bytes += written;
      left -= static_cast<size_t>(written);
    }
  }
  // close can report an error that write did not, so the rename waits for it. An earlier failure
  // is kept, being the first cause.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  // rename replaces whatever the target is (a link too) without following it.
  if (failure == 0 && std::rename(pattern.get(), target.getFullPathName().toRawUTF8()) != 0) failure = errno;
  // The error is already stored in failure, so whatever unlink does to errno no longer matters.
  if (failure != 0) ::unlink(pattern.get());
  return failure;
}

}  // namespace

juce::File writeTempFile(const juce::String& base64, const juce::String& name, const juce::String& extension) {
  juce::MemoryOutputStream decoded;
  if (!juce::Base64::convertFromBase64(decoded, base64) || decoded.getDataSize() == 0) return {};
  juce::String fileName = juce::File::createLegalFileName(name.isEmpty() ? juce::String("Tessiro harmony") : name);
  // The extension comes without its full stop: "My song" with "mid" becomes "My song.mid", and "My
  // song.MID" stays as it is.
  if (!fileName.endsWithIgnoreCase("." + extension)) fileName << "." << extension;
  const juce::File folder = privateTempFolder();
  // The slash is looked for after the extension was added, because the extension did not go
  // through createLegalFileName.
  if (folder == juce::File() || fileName.containsChar('/')) return {};
  const juce::File target = folder.getChildFile(fileName);
  return writeBeside(target, decoded.getData(), decoded.getDataSize()) == 0 ? target : juce::File();
}

juce::File exportFolder() {
  const juce::File folder = projectsFolder();
  return folder.isDirectory() ? folder : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

juce::File importFolder() {
  const juce::File music = juce::File::getSpecialLocation(juce::File::userMusicDirectory);
  return music.isDirectory() ? music : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

juce::String copyExport(const juce::File& from, const juce::File& to) {
  juce::MemoryBlock data;
  // An empty file counts as a failed export, so it never replaces what is at the chosen place. The
  // text has the same form as the system errors below.
  if (!from.loadFileAsData(data) || data.getSize() == 0) return "the file to save could not be made (os error 5)";
  const int failure = writeBeside(to, data.getData(), data.getSize());
  if (failure == 0) return {};
  return juce::String(std::strerror(failure)) + " (os error " + juce::String(failure) + ")";
}

bool acceptsDroppedPath(const juce::String& path, bool scoreDrops) {
  const juce::String lower = path.toLowerCase();
  return lower.endsWith(".mid") || lower.endsWith(".midi") || (scoreDrops && isScoreName(lower));
}

juce::var droppedFileAnswer(const juce::StringArray& paths, bool scoreDrops) {
  juce::File chosen;
  // The first path with a fitting name that is an existing file wins, and the rest are ignored. A
  // folder named "x.mid" is passed over.
  for (const auto& path : paths) {
    const juce::File file(path);
    if (acceptsDroppedPath(path, scoreDrops) && file.existsAsFile()) {
      chosen = file;
      break;
    }
  }
  if (chosen == juce::File())
    return errorAnswer(scoreDrops ? "No MIDI file or MusicXML score found. Please drop a .mid, .musicxml or .mxl file."
                                  : "That does not look like a MIDI file. Drop a .mid or .midi.");
  const bool score = scoreDrops && isScoreName(chosen.getFileName().toLowerCase());
  // The size is tested before the file is loaded into memory. A file of exactly the limit still
  // passes.
  if (chosen.getSize() > (score ? kScoreDropLimit : kMidiDropLimit))
    return errorAnswer(score ? "That score is too large to import." : "That MIDI file is too large to import.");
  juce::MemoryBlock data;
  if (!chosen.loadFileAsData(data) || data.getSize() == 0)
    return errorAnswer("That file could not be read. Try exporting it from your DAW first.");
  return fileAnswer(juce::Base64::toBase64(data.getData(), data.getSize()), chosen.getFileNameWithoutExtension(),
                    chosen.getFileName());
}

DragPasteboard& dragPasteboard() {
  static DragPasteboard pasteboard;
  return pasteboard;
}

// The opt-in report of what a drag offers (~/ts-drag-debug switches it on).
static void logDrag(const DragPasteboard& pasteboard) {
  const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
  // The switch is looked for once, at the first call; creating or removing it later changes
  // nothing while the plug-in stays loaded.
  static const bool on = home.getChildFile("ts-drag-debug").exists();
  if (!on) return;
  juce::String report;
  report << juce::Time::getCurrentTime().toString(true, true, true, true) << "\n  types: "
         << (pasteboard.paths.isEmpty() ? "" : "text/uri-list") << "\n  file urls: " << pasteboard.paths.size() << "\n";
  for (const auto& path : pasteboard.paths) {
    juce::MemoryBlock head;
    // The braces matter: with parentheses this would declare a function named in.
    juce::FileInputStream in{juce::File(path)};
    const bool read = in.openedOk() && in.readIntoMemoryBlock(head, 4) > 0;
    report << "    " << path << "  first4=" << (read ? head.toString() : juce::String("?")) << "\n";
  }
  report << "  promised content types: (none)\n  NSFilePromiseReceivers: 0\n";
  home.getChildFile("ts-drag-debug.log").appendText(report, false, false, nullptr);
}

// Answers from the first source that has something: the capture of the present drag, then the
// files now offered, then a recent capture, and last the empty answer.
juce::var dragPasteboardAnswer(bool consume, bool scoreDrops, double nowSeconds) {
  CachedDrag& cached = cache();
  const DragPasteboard& pasteboard = dragPasteboard();
  logDrag(pasteboard);
  // Repeated questions during one drag are answered without reading the file again. consume has no
  // effect here, and the age of the capture does not matter.
  if (cached.data.isNotEmpty() && cached.pasteboardChangeCount == pasteboard.changeCount)
    return fileAnswer(cached.data, cached.name, cached.fileName);
  for (const auto& path : pasteboard.paths) {
    const juce::File file(path);
    if (!file.existsAsFile()) continue;
    // The limits apply before the file is loaded: only MIDI can be accepted
    // without scores, and nothing larger than a score with them.
    const juce::int64 size = file.getSize();
    if (size > (scoreDrops ? kScoreDropLimit : kMidiDropLimit)) continue;
    // With scores allowed, a 10 MiB file passes the limit above. If its name says MIDI it is
    // dropped here, before loading; if it is named "a.xml" but begins as MIDI, the test after
    // loading drops it.
    if (size > kMidiDropLimit && acceptsDroppedPath(path, false)) continue;
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data) || data.getSize() == 0) continue;
    if (!acceptedContent(data, scoreDrops)) continue;
    if (startsWithBytes(data, "MThd", 4) && size > kMidiDropLimit) continue;
    cached = {juce::Base64::toBase64(data.getData(), data.getSize()), file.getFileNameWithoutExtension(),
              file.getFileName(), nowSeconds, pasteboard.changeCount};
    return fileAnswer(cached.data, cached.name, cached.fileName);
  }
  // Once the change count has moved on and no offered file fits, a capture less than ten seconds
  // old still serves: one taken at 100.0 answers at 109.9 but not at 110.0. nowSeconds must
  // therefore come from the same clock in each call.
  if (cached.data.isNotEmpty() && nowSeconds - cached.capturedAtSeconds < 10.0) {
    juce::var answer = fileAnswer(cached.data, cached.name, cached.fileName);
    // The answer was built before this, so clearing the cache leaves it whole, and the capture is
    // handed out this way only once.
    if (consume) cached = CachedDrag{};
    return answer;
  }
  return fileAnswer({}, {}, {});
}

void resetDragCache() { cache() = CachedDrag{}; }

}  // namespace tessiro_plugin
