/*
 * Compares a preset id with fixed names, by exact and case-sensitive match, after testing that an
 * id is present.
 */
#include "families/full_chords/full_chords_family.hpp"

namespace harmony_core::engine::full_chords_family {

bool is_four_part_satb_preset(std::optional<std::string_view> preset) {
  return preset && *preset == "four-part-satb";
}

bool is_full_chords_family_preset(std::optional<std::string_view> preset) {
  return preset && (*preset == "basic-triads" || *preset == "four-part-satb");
}

}  // namespace harmony_core::engine::full_chords_family
