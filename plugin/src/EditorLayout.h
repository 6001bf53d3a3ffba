#pragma once
// The editor's sizes: the limits, the size it opens at, the page zoom that
// follows its size, and the size the page's resize grip asks for.

#include <algorithm>
#include <cmath>
#include <utility>

namespace tessiro_plugin::layout {

constexpr int kMinWidth = 930, kMinHeight = 555, kMaxWidth = 3840, kMaxHeight = 2400;
constexpr int kDefaultWidth = 1240, kDefaultHeight = 740;

struct Size {
  int width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The page zoom: 1.0 at the default size, down to 0.75 on a smaller editor.
inline double panelZoom(int width, int height) {
  const double zoom = std::min(width / static_cast<double>(kDefaultWidth), height / static_cast<double>(kDefaultHeight));
  return std::clamp(zoom, 0.75, 1.0);
}

// The size the editor opens at: the stored size, kept 200 x 120 inside the
// display's user area (3840 x 2400 without a display), never below the minimum.
inline Size initialSize(int storedWidth, int storedHeight, int userWidth, int userHeight) {
  return {std::max(kMinWidth, std::min(storedWidth, userWidth - 200)),
          std::max(kMinHeight, std::min(storedHeight, userHeight - 120))};
}

// The size a grip drag asks for: the start size moved by the pointer's travel
// (rounded, halves away from zero), kept within the limits.
inline Size gripSize(Size start, double startX, double startY, double x, double y) {
  const auto travel = [](double d) { return static_cast<long long>(std::round(d)); };
  return {static_cast<int>(std::clamp<long long>(start.width + travel(x - startX), kMinWidth, kMaxWidth)),
          static_cast<int>(std::clamp<long long>(start.height + travel(y - startY), kMinHeight, kMaxHeight))};
}

// Where a window of frame (x, y, w, h) goes inside the visible area (top-left
// origin): moved inside when it fits; a window too wide keeps its x, one too
// tall gets its top edge at the top of the area.
inline std::pair<int, int> placement(int x, int y, int w, int h, int vx, int vy, int vw, int vh) {
  const int newX = w <= vw ? std::min(vx + vw - w, std::max(vx, x)) : x;
  const int newY = h <= vh ? std::min(vy + vh - h, std::max(vy, y)) : vy;
  return {newX, newY};
}

}  // namespace tessiro_plugin::layout
