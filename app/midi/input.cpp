/*
 * Defines the hot-plug registration call, whose app handle parameter is unnamed and unread.
 */
#include "midi/input.hpp"

#include "tessiro/pending.hpp"

namespace app_lib::midi::input {

tsr::Status start_hotplug_notifications(AppHandle&) {
  TSR_PENDING("start_hotplug_notifications");
  return tsr::ok_status();
}

}  // namespace app_lib::midi::input
