#pragma once
// Drop voicings: open a close stack by moving chosen notes of it down an
// octave. A stack runs from the highest pitch to the lowest; the names are
// "close" (no change), "drop2", "drop3" and "drop2and4", compared byte for
// byte.

#include <span>
#include <string_view>
#include <vector>

#include "repair/post_generation_repair.hpp"

namespace harmony_core::engine::drop_voicings {

// The stack after the drop, raised to at least 24 and sorted from the
// highest to the lowest; fewer than two pitches or "close" come back as given.
std::vector<double> apply_drop_voicing(std::span<const double> stack, std::string_view voicing);

// Applies the drop to the stack of note e of every voice that has one, note
// index by note index; each voice keeps its rank in the stack.
post_generation_repair::Voices apply_drop_voicing_to_voices(const post_generation_repair::Voices& voices,
                                                            std::string_view voicing);

}  // namespace harmony_core::engine::drop_voicings
