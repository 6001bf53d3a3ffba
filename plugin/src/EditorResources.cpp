/*
 * Finds the page's folder on disk, answers the page's requests from it and builds the script that
 * hands the page its starting data. findUiFolder picks the folder, provideResourceFrom maps a
 * request path to bytes and a MIME type, and builtInPage stands in when index.html can't be
 * served. withStartScript only inserts a tag naming kStartScriptPath; the bytes for that path come
 * from startScript, so a caller has to join the two. The functions share no mutable state.
 */
#include "EditorResources.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace tessiro_plugin {

namespace {

bool isRegularFile(const juce::File& file) { return file.existsAsFile(); }

// The canonical form of a path, or empty when it does not exist.
std::filesystem::path canonicalOrEmpty(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload reports a missing path through ec instead of throwing. Links and ".."
  // are resolved here, which isInside relies on, as it compares plain text.
  auto canonical = std::filesystem::canonical(path, ec);
  return ec ? std::filesystem::path() : canonical;
}

// Both paths must be canonical. The separator check keeps a sibling out: with root "/a/ui",
// "/a/ui/x.js" passes but "/a/ui2/x.js" fails, and so does the root itself.
bool isInside(const std::filesystem::path& child, const std::filesystem::path& root) {
  const std::string c = child.string();
  const std::string r = root.string();
  return c.size() > r.size() && c.compare(0, r.size(), r) == 0 && c[r.size()] == '/';
}

}  // namespace

juce::String mimeTypeForFileName(const juce::String& fileName) {
  const int dot = fileName.lastIndexOfChar('.');
  // Only the text after the last dot counts: "app.min.js" gives "js". The comparison is
  // case-sensitive, so "PNG" falls through to the default type.
  const juce::String extension = dot < 0 ? juce::String() : fileName.substring(dot + 1);
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html"},        {"js", "text/javascript"}, {"css", "text/css"}, {"svg", "image/svg+xml"},
      {"json", "application/json"}, {"woff2", "font/woff2"},   {"png", "image/png"},
  };
  for (const auto& [ext, type] : kTypes)
    if (dot >= 0 && extension == ext) return type;
  return "application/octet-stream";
}

juce::File findUiFolder(const juce::File& executable, const juce::File& fallback) {
  juce::File folder = executable.getParentDirectory();
  // With the executable at X/Contents/bin/plugin, the first pass tries Contents/bin/Resources/ui
  // and the second finds Contents/Resources/ui.
  for (int examined = 0; examined < 4 && folder.isDirectory(); ++examined) {
    const juce::File ui = folder.getChildFile("Resources").getChildFile("ui");
    if (isRegularFile(ui.getChildFile("index.html"))) return ui;
    const juce::File parent = folder.getParentDirectory();
    // At the file system's root the parent is the folder itself, so going on would only repeat the
    // same test.
    if (parent == folder) break;
    folder = parent;
  }
  if (fallback != juce::File() && isRegularFile(fallback.getChildFile("index.html"))) return fallback;
  return {};
}

juce::String builtInPage(const juce::File& executable) {
  return "<html><body style='background:#141420;color:#eee;font-family:system-ui;padding:24px'>"
         "<h2>Tessiro panel assets are missing</h2><p>This build is incomplete: the plugin bundle has no "
         "<code>Contents/Resources/ui</code>. Reinstalling Tessiro should fix it.</p>"
         "<p style='color:#a0a0b0;font-size:12px'>Looked next to: " +
         executable.getFullPathName() +
         "<br>Developers: build the page (npm run build in ui/) and rebuild the plug-in.</p></body></html>";
}

std::optional<PageResource> provideResourceFrom(const juce::String& requested, const juce::File& uiFolder,
                                                const juce::File& executable) {
  const juce::String path = requested == "/" ? juce::String("/index.html") : requested;
  std::optional<PageResource> found;
  const juce::String relative = path.fromFirstOccurrenceOf("/", false, false);
  if (uiFolder != juce::File() && relative.isNotEmpty() && path.startsWithChar('/')) {
    const auto root = canonicalOrEmpty(uiFolder.getFullPathName().toStdString());
    // An absolute right-hand side replaces the left one in this operator, so "//x" yields "/x"
    // here; the isInside test below then turns it down.
    const auto file = canonicalOrEmpty(std::filesystem::path(uiFolder.getFullPathName().toStdString()) /
                                       relative.toStdString());
    std::error_code ec;
    if (!root.empty() && !file.empty() && isInside(file, root) && std::filesystem::is_regular_file(file, ec)) {
      PageResource resource;
      if (juce::File(file.string()).loadFileAsData(resource.data)) {
        // The type follows the requested name, not the name of the file a link resolves to.
        resource.mimeType = mimeTypeForFileName(relative.fromLastOccurrenceOf("/", false, false));
        found = std::move(resource);
      }
    }
  }
  // Reached for a missing folder, a missing file or a failed read alike; any other path stays
  // empty in those cases.
  if (!found && path == "/index.html") {
    const juce::String page = builtInPage(executable);
    found = PageResource{juce::MemoryBlock(page.toRawUTF8(), page.getNumBytesAsUTF8()), "text/html"};
  }
  return found;
}

std::string scriptString(const juce::String& text) {
  // Printable ASCII stays, all else is a \u escape of its UTF-16 units: the
  // script is plain ASCII, whatever encoding the page reads it in.
  std::string out = "\"";
  out.reserve(static_cast<size_t>(text.length()) + 16);
  for (auto p = text.getCharPointer(); !p.isEmpty();) {
    const juce::juce_wchar c = p.getAndAdvance();
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      continue;
    }
    const auto unit = [&out](unsigned value) {
      // Six characters and the terminating null fit, since the mask holds the value to four hex
      // digits.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", value & 0xffffu);
      out += buffer;
    };
    // Beyond 16 bits a character needs a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
    // upper bits give d83d and lower ten bits de00.
    if (c >= 0x10000) {
      unit(0xd800u + ((static_cast<unsigned>(c) - 0x10000u) >> 10));
      unit(0xdc00u + ((static_cast<unsigned>(c) - 0x10000u) & 0x3ffu));
    } else {
      unit(static_cast<unsigned>(c));
    }
  }
  out += '"';
  return out;
}

PageResource startScript(const juce::String& state, const juce::String& preferences, bool songUnreadable,
                         uint32_t hostStates, const juce::String& exportFolder) {
  // The largest uint32_t has ten digits, so to_chars can't run out of room. It writes no
  // terminating null, hence the explicit length below.
  char count[16];
  const auto written = std::to_chars(count, count + sizeof count, hostStates);
  // state and preferences go in as string literals, not as nested objects, so the page receives
  // text it has to parse itself.
  const std::string script = "window.__tessiroPluginStart = {\"state\": " + scriptString(state) +
                             ", \"preferences\": " + scriptString(preferences) +
                             (songUnreadable ? ", \"songUnreadable\": true" : "") + ", \"hostStates\": " +
                             std::string(count, written.ptr) +
                             (exportFolder.isEmpty() ? std::string() : ", \"exportFolder\": " + scriptString(exportFolder)) +
                             "};\n";
  return PageResource{juce::MemoryBlock(script.data(), script.size()), "text/javascript"};
}

juce::String withStartScript(const juce::String& html) {
  const juce::String tag = juce::String("<script src=\"") + kStartScriptPath + "\"></script>";
  // Each fallback runs only when the search before it found nothing; at 0 the tag precedes the
  // whole text.
  int at = html.indexOfIgnoreCase("<script");
  if (at < 0) at = html.indexOfIgnoreCase("</head");
  if (at < 0) at = 0;
  return html.substring(0, at) + tag + html.substring(at);
}

}  // namespace tessiro_plugin
