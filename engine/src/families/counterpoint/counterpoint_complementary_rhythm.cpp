/*
 * Orders notes by onset on a copy, so the caller's span stays as it was.
 */
#include "families/counterpoint/counterpoint_complementary_rhythm.hpp"

#include <algorithm>

namespace harmony_core::engine::counterpoint_complementary_rhythm {

std::vector<types::Note> sorted_by_start(std::span<const types::Note> notes) {
  std::vector<types::Note> out(notes.begin(), notes.end());
  // A plain std::sort could swap notes that start together.
  std::stable_sort(out.begin(), out.end(), [](const types::Note& a, const types::Note& b) { return a.start < b.start; });
  return out;
}

}  // namespace harmony_core::engine::counterpoint_complementary_rhythm
