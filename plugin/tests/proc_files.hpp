#pragma once
// Reading /proc: its files report a size of 0, so they are read to their end.

#include <juce_core/juce_core.h>

#include <fstream>
#include <iterator>
#include <string>

namespace plugin_test {

// The file's text, or "" when it cannot be read (a process that has ended).
inline juce::String readProcFile(const juce::String& path) {
  try {
    std::ifstream in(path.toStdString());
    return juce::String(std::string(std::istreambuf_iterator<char>(in), {}));
  } catch (...) {
    return {};
  }
}

}  // namespace plugin_test
