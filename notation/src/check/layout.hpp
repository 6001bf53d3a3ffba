#pragma once
// The "check_layout" operation: judges the drawing rather than the notation.
// Colliding symbols (L1), notes sounding together that are not drawn in one
// column (L2), spacing that gives a longer note less room than a shorter one
// (L3) and ties that curve the wrong way (TD).

#include <vector>

#include "check/mod.hpp"
#include "model/model.hpp"

namespace notation_core::check::layout {

// The layout findings in the order they are found (not sorted).
std::vector<Finding> check_layout(const model::DrawnScore& score);

}  // namespace notation_core::check::layout
