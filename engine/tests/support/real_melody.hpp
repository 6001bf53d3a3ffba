#pragma once
// A 30-note tune in C major with quarters, eighths and halves, 29 beats long.

#include <vector>

#include "harmony_core/types.hpp"

namespace real_melody {

inline std::vector<harmony_core::types::Note> c_major_tune() {
  struct N {
    double pitch, start, duration;
  };
  static const N kTune[] = {{60, 0, 1},    {64, 1, 1},    {67, 2, .5},   {65, 2.5, .5}, {64, 3, 1},    {62, 4, 2},
                            {64, 6, 1},    {65, 7, 1},    {67, 8, .5},   {69, 8.5, .5}, {67, 9, .5},   {65, 9.5, .5},
                            {64, 10, 1},   {62, 11, 1},   {60, 12, 2},   {62, 14, 2},   {64, 16, 1},   {64, 17, .5},
                            {65, 17.5, .5}, {67, 18, 1},  {72, 19, 1},   {71, 20, .5},  {69, 20.5, .5}, {67, 21, 1},
                            {65, 22, 2},   {64, 24, 1},   {62, 25, .5},  {64, 25.5, .5}, {62, 26, 1},  {60, 27, 2}};
  std::vector<harmony_core::types::Note> out;
  for (const N& n : kTune) out.push_back({n.pitch, n.start, n.duration, {}, {}});
  return out;
}

// The melody note sounding at `t` (the last one holding it), or none.
inline const harmony_core::types::Note* sounding_at(const std::vector<harmony_core::types::Note>& melody, double t) {
  const harmony_core::types::Note* found = nullptr;
  for (const auto& m : melody)
    if (m.start <= t + 1e-6 && t + 1e-6 < m.start + m.duration) found = &m;
  return found;
}

}  // namespace real_melody
