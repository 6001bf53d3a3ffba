#pragma once
// The program's hand-offs to the system. In a user's run a file goes to the
// desktop's opener (xdg-open) or to the default application GIO names for
// it, an address to its handler. A test run under automation may name a
// program of its own to take every hand-off in their place (the shell's
// --test-opener), so that no test ever reaches a program of the machine it
// did not choose.

#include <string>
#include <string_view>

#include "tessiro/result.hpp"

namespace app_lib {

// The desktop's opener of files and folders.
inline constexpr std::string_view kDesktopOpener = "/usr/bin/xdg-open";

// Starts `program` with `argument` as its one argument (never through a
// shell), its standard input and output on /dev/null, and does not wait for
// it: fails only when it cannot be started.
tsr::Status start_opener(const std::string& program, const std::string& argument);

// What a test's opener is given for a URI: the local path of a file: URI (as
// xdg-open is given a file), the URI itself otherwise.
std::string opener_argument(std::string_view uri);

}  // namespace app_lib
