#pragma once
// Stem rules of the "check" operation (S1, S3, S4): drawn stem directions
// against the notes' places on the staff, the beam they share, and the
// convention for two voices on one staff.

#include <vector>

#include "check/mod.hpp"
#include "model/model.hpp"

namespace notation_core::check::stems {

// Appends S1, S3 and S4 findings.
void check(const model::DrawnScore& score, std::vector<Finding>& findings);

}  // namespace notation_core::check::stems
