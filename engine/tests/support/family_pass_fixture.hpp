#pragma once
// The common part of the fixtures of the family finishing passes: melody,
// chord states, preset, placement and the optional per-position chord lists,
// copied into a pass's argument record.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "harmony_core/types.hpp"

namespace family_pass_fixture {

struct Base {
  std::vector<harmony_core::types::Note> melody;
  std::vector<harmony_core::engine::output_adapter_pass_values::FamilyChordState> chords = {{0, "I", {}}};
  std::string preset = "basic-triads";
  std::string placement;
  std::optional<std::vector<std::vector<double>>> pcs;
  std::optional<std::vector<std::optional<double>>> roots;
  std::optional<std::vector<std::optional<std::string>>> qualities;

  // Fills the fields every such record shares; the caller sets the rest.
  template <class Args>
  void fill(Args& a) const {
    a.tonic = 0;
    a.chordStates = chords;
    a.noteStart = [](const harmony_core::types::Note& n) { return n.start; };
    a.preset = preset;
    a.placement = placement;
    a.melodyNotes = melody;
    if (pcs) a.chordPitchClassesByPosition = std::span<const std::vector<double>>(*pcs);
    if (roots) a.chordRoots = std::span<const std::optional<double>>(*roots);
    if (qualities) a.chordQualities = std::span<const std::optional<std::string>>(*qualities);
  }
};

}  // namespace family_pass_fixture
