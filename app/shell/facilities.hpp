#pragma once
// The facility commands "plugin:<facility>|<command>": dialog, fs, path,
// opener, process, event, window, webview and updater. The shell runs them
// only after the permission hook has granted them to the calling window.

#include <memory>
#include <string_view>

#include "core/command.hpp"

namespace app_lib::shell {

class Shell;

// Runs the facility command on the main thread (slow file work moves to the
// worker pool, dialogs answer when closed); false when there is no such command.
bool run_facility_command(Shell& shell, std::string_view facility, std::string_view command,
                          const std::shared_ptr<Call>& call);

}  // namespace app_lib::shell
