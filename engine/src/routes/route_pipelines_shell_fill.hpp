#pragma once
// The steps of the shell-fill route that work on the three voices [A, F, B]
// (outer voice A, fill F, outer voice B) by position.

#include <cstddef>
#include <optional>
#include <vector>

#include "repair/post_generation_repair.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::route_pipelines::shell_fill {

using Pitches = std::vector<std::vector<double>>;

// [range of A, range of B]: B's top held at most 5 above A's floor, but at
// least 10 above B's own floor.
std::vector<tier2_types::VoiceRange> shell_ranges(const tier2_types::VoiceRange& first,
                                                  const tier2_types::VoiceRange& last);
// The fill voice's window from where the shell went.
tier2_types::VoiceRange fill_window(const std::vector<double>& a, const std::vector<double>& b);

// Octave moves of each voice to its side of the melody (voice i above it when
// i < above), within 40..96.
void place_on_melody_side(std::vector<tier2_types::HarmonyVoice>& voices, const std::vector<double>& melody,
                          double above);
// Separates the unisons A=F, A=B and F=B by octave moves of the lower voice of the pair.
void separate_unisons(std::vector<tier2_types::HarmonyVoice>& voices, const std::vector<double>& melody,
                      double above);

Pitches snapshot(const std::vector<tier2_types::HarmonyVoice>& voices);
// Takes a returned pitch only when it lies within 4 semitones of the snapshot.
void tolerant_copy_back(std::vector<tier2_types::HarmonyVoice>& voices, const post_generation_repair::Voices& repaired,
                        const Pitches& before);
// Where two voices are more than two octaves apart, the one that moved more
// since the snapshot goes back, unless that would double another voice.
void wide_gap_restore(std::vector<tier2_types::HarmonyVoice>& voices, const Pitches& before);
// Widens semitone seconds between A and F and between F and B upwards into the scale.
void widen_semitones(std::vector<tier2_types::HarmonyVoice>& voices, const std::vector<double>& scale);

}  // namespace harmony_core::engine::route_pipelines::shell_fill
