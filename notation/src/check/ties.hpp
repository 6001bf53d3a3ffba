#pragma once
// Tie rules of the "check" operation (T1 to T3): every tie the page starts is
// continued by the next note and drawn, also across a line break.

#include <vector>

#include "check/mod.hpp"
#include "model/model.hpp"

namespace notation_core::check::ties {

// Appends T1, T2 and T3 findings.
void check(const model::DrawnScore& score, std::vector<Finding>& findings);

}  // namespace notation_core::check::ties
