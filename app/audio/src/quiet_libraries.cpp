/*
 * Replaces the message handlers of libjack and ALSA with empty functions, once per process.
 */
#include "app_lib/audio/quiet_libraries.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <mutex>

namespace app_lib::audio {

namespace {

void silent_jack(const char*) {}

void silent_alsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quiet_audio_libraries() {
  static std::once_flag once;
  // Concurrent first callers wait here, so each returns with the handlers set.
  std::call_once(once, [] {
    jack_set_error_function(&silent_jack);
    jack_set_info_function(&silent_jack);
    snd_lib_error_set_handler(&silent_alsa);
  });
}

}  // namespace app_lib::audio
