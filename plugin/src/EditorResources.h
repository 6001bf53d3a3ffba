#pragma once
// The page's files: the ui folder of the plug-in bundle, the MIME types the
// editor answers with, and the built-in page shown when the bundle has none.

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace tessiro_plugin {

struct PageResource {
  juce::MemoryBlock data;
  juce::String mimeType;
};

// The MIME type of a file name's extension (the text after its last dot),
// compared exactly; "application/octet-stream" for any other or none.
juce::String mimeTypeForFileName(const juce::String& fileName);

// The ui folder: F/Resources/ui of the first of at most four folders (the
// executable's own, then each parent) whose ui/index.html is a regular file;
// else `fallback` when its index.html is a regular file; else none.
juce::File findUiFolder(const juce::File& executable, const juce::File& fallback);

// The page shown when the bundle lacks its own.
juce::String builtInPage(const juce::File& executable);

// Answers a request path of the page ("/" means "/index.html"). A name that
// resolves outside the ui folder (through "..", or a link) is missing; a
// missing "/index.html" is the built-in page.
std::optional<PageResource> provideResourceFrom(const juce::String& path, const juce::File& uiFolder,
                                                const juce::File& executable);

// The script that hands the page, before any of its own scripts runs, what
// its local storage starts with: the instance's state and the preferences
// (window.__tessiroPluginStart = {"state": ..., "preferences": ...}), and,
// when the host's state held a song that could not be read,
// "songUnreadable": true; and "hostStates", the count of songs the host put
// in so far, which the page's writes name as the one they were made after;
// and "exportFolder", where the save dialog of an export starts (the page's
// export dialog names it), when one is given.
inline constexpr const char* kStartScriptPath = "/tessiro-plugin-start.js";
PageResource startScript(const juce::String& state, const juce::String& preferences, bool songUnreadable = false,
                         uint32_t hostStates = 0, const juce::String& exportFolder = {});
// A text as a script's string literal, in plain ASCII.
std::string scriptString(const juce::String& text);

// The page with the start script loaded first: its tag goes before the first
// script tag (in any case), else before the end of the head, else first.
juce::String withStartScript(const juce::String& html);

}  // namespace tessiro_plugin
