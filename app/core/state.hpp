#pragma once
// The shell's own managed state objects: the queue of opened documents and
// the localised menu labels.

#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.hpp"

namespace app_lib {

// Paths of opened documents waiting for the front end to take them.
struct OpenedFiles {
  Guarded<std::vector<std::string>> paths;
};

// Localised menu labels by menu-item id, and whether the keyboard window was
// last reported open.
struct MenuLabels {
  Guarded<std::map<std::string, std::string, std::less<>>> labels;
  std::atomic<bool> keyboard_shown{false};  // outside the lock

  // The stored label for the key, or the built-in text when there is none or
  // the lock is poisoned.
  std::string get(std::string_view key, std::string_view builtin);
};

}  // namespace app_lib
