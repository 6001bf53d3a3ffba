#pragma once
// The desktop application's logging facade. Every record has a level, a
// target (the module that writes it, such as "app_lib" or
// "app_lib::update_installer") and a text. Records go to the one installed
// sink when their level is within the maximum level; the program installs no
// sink and leaves the maximum level at Off, so nothing is written anywhere.

#include <cstdint>
#include <functional>
#include <string_view>

namespace app_lib::log {

// Ordered from the most to the least severe; Off lets nothing through.
enum class Level : std::uint8_t { Off, Error, Warn, Info, Debug, Trace };

using Sink = std::function<void(Level level, std::string_view target, std::string_view text)>;

// Installs the sink (an empty one removes it). Safe from any thread.
void set_sink(Sink sink);
void set_max_level(Level level);
Level max_level();

// Whether a record of this level would reach a sink.
bool enabled(Level level);

// Passes the record to the sink when it is enabled; a throwing sink is ignored.
void write(Level level, std::string_view target, std::string_view text);

// Forms the text (make() returns a std::string) only when the level admits it.
template <class Make>
void record(Level level, std::string_view target, Make&& make) {
  if (enabled(level)) write(level, target, make());
}

inline void error(std::string_view target, std::string_view text) { write(Level::Error, target, text); }
inline void warn(std::string_view target, std::string_view text) { write(Level::Warn, target, text); }
inline void info(std::string_view target, std::string_view text) { write(Level::Info, target, text); }
inline void debug(std::string_view target, std::string_view text) { write(Level::Debug, target, text); }

}  // namespace app_lib::log
