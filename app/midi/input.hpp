#pragma once
// MIDI device hot-plug notifications ("midi-devices-changed").

#include "core/app.hpp"
#include "tessiro/result.hpp"

namespace app_lib::midi::input {

// Registers for MIDI device changes and emits "midi-devices-changed" on each.
tsr::Status start_hotplug_notifications(AppHandle& app);

}  // namespace app_lib::midi::input
