#pragma once
// The shell's own managed state objects: the queue of opened documents and
// the localised menu labels.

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
  struct Content {
    std::map<std::string, std::string, std::less<>> labels;
    bool keyboard_shown = false;
  };
  Guarded<Content> content;

  // The stored label for the id, or the fallback when there is none or the
  // lock is poisoned.
  std::string get(std::string_view id, std::string_view fallback);
};

}  // namespace app_lib
