#pragma once
// The chord-bed spread cleanup: moves the chord bed of "basic-triads" and
// "smooth-pop-chords" by whole octaves toward the melody for a compact spread
// or away from it for an open one, position by position, keeping the voices
// in order and their span within reach.

#include <cstddef>
#include <string_view>
#include <vector>

#include "request/input_adapter.hpp"
#include "voicing/tier3_types.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::apply_chord_bed_spread_cleanup {

// The candidate pitches of the voice's note at the position: its current
// pitch, then its octave shift ("compact": an "above" voice down, a "below"
// voice up; "open": the other way) when that lies in 40..108 and at least two
// semitones from the melody pitch on the voice's side. Empty when the voice
// has no note there.
std::vector<double> build_candidate_pitches(const tier2_types::HarmonyVoice& voice, std::size_t position,
                                            std::string_view side_label, std::string_view spread_level,
                                            double melody_pitch);

// Every combination of one pitch per list, depth first: the first list's
// choice varies slowest.
std::vector<std::vector<double>> enumerate_combinations(const std::vector<std::vector<double>>& candidates);

// Gates itself by preset and spread level; changes the tier-3 voices and
// the chord states' voicings in place.
void apply_chord_bed_spread_cleanup(tier3_types::Tier3Output& output, const input_adapter::OracleInput& request);

}  // namespace harmony_core::engine::apply_chord_bed_spread_cleanup
