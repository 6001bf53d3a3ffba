/*
 * Looks a label up under the map's lock, returning a copy so that nothing refers into the map
 * afterwards.
 */
#include "core/state.hpp"

namespace app_lib {

std::string MenuLabels::get(std::string_view key, std::string_view builtin) {
  auto label = labels.with([&](std::map<std::string, std::string, std::less<>>& map) -> std::string {
    const auto it = map.find(key);
    return it == map.end() ? std::string(builtin) : it->second;
  });
  return label ? *label : std::string(builtin);
}

}  // namespace app_lib
