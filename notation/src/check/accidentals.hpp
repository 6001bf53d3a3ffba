#pragma once
// Accidental rules of the "check" operation (A1, A3, A4): each staff is read
// as a reader would, tracking which alteration is in force for every letter
// and octave.

#include <vector>

#include "check/mod.hpp"
#include "model/model.hpp"

namespace notation_core::check::accidentals {

// Appends A1, A3 and A4 findings.
void check(const model::DrawnScore& score, std::vector<Finding>& findings);

}  // namespace notation_core::check::accidentals
