#include "core/state.hpp"

namespace app_lib {

std::string MenuLabels::get(std::string_view id, std::string_view fallback) {
  auto label = content.with([&](Content& c) -> std::string {
    const auto it = c.labels.find(id);
    return it == c.labels.end() ? std::string(fallback) : it->second;
  });
  return label ? *label : std::string(fallback);
}

}  // namespace app_lib
