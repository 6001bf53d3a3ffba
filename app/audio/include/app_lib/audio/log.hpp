#pragma once
// Log lines of the audio engine and the MIDI input. They go to the sink the
// application installs (none by default); each carries its origin's module
// path as the target and a level.

#include <functional>
#include <string_view>

namespace app_lib::audio {

enum class LogLevel : unsigned char { Error, Warn, Info };

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

// Installs the sink (an empty one drops every line); safe from any thread.
void set_log_sink(LogSink sink);

// Whether a line of this level reaches a sink at all.
bool log_enabled(LogLevel level);

void log(LogLevel level, std::string_view target, std::string_view message);

}  // namespace app_lib::audio
