#pragma once

namespace app_lib {

// Starts the desktop program and runs its event loop until the program ends;
// returns the exit status.
int run(int argc, char** argv);

}  // namespace app_lib
