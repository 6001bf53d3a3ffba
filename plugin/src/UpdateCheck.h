#pragma once
// The update check's HTTP GET of the download server's manifest.

#include <juce_core/juce_core.h>

#include <string>

namespace tessiro_plugin {

// The manifest address the plug-in ships with.
const char* defaultUpdateManifestUrl();

// The manifest's body, or the empty text when the server cannot be reached
// (5 s to connect, 20 s in all), answers a status outside 200..299, redirects
// more than 5 times or to anything but https, or sends more than 65,536
// characters. Blocks the calling thread.
juce::String fetchUpdateManifest(const std::string& url);

}  // namespace tessiro_plugin
