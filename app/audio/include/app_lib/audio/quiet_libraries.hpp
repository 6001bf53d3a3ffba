#pragma once
// JACK and ALSA print their diagnostics to standard error unless told
// otherwise; the application shows none of them.

namespace app_lib::audio {

// Installs silent message handlers for JACK and ALSA, once per process.
void quiet_audio_libraries();

}  // namespace app_lib::audio
