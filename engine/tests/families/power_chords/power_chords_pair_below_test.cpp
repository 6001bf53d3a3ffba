/*
 * Fixes the costs behind the two-voice pass below the melody with exact numbers, first for a pair
 * of pitches at one position and then for the move from one pair to the next. Short tunes then go
 * through the finalization pass itself, which rewrites the voices in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "families/power_chords/output_adapter_power_chords_below_family.hpp"
#include "support/interval_pass_fixture.hpp"

namespace pcb = harmony_core::engine::output_adapter_power_chords_below_family;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using interval_pass_fixture::line;
using interval_pass_fixture::voice_pitches;

TEST(PowerChordsPairBelow, Costs) {
  // Melody C on the chord's root, root and fifth known, no motion.
  EXPECT_EQ(pcb::power_chords_pair_below_cost(55, 48, 60, 0.0, 7.0), -208);
  EXPECT_EQ(pcb::power_chords_pair_below_cost(48, 43, 60, 0.0, 7.0), 34);
  // Both voices on C, 12 and 24 under the melody, cost 242, while C and G at 12 and 17 cost 34, so
  // the pair that includes the fifth wins.
  EXPECT_EQ(pcb::power_chords_pair_below_cost(48, 36, 60, 0.0, 7.0), 242);
  // Refused in turn: F and C at 7 and 12 under the melody, a unison, crossed voices, and G over a
  // D that is neither root nor fifth.
  for (const auto& [x0, x1] : std::vector<std::pair<double, double>>{{53, 48}, {55, 55}, {48, 55}, {55, 50}})
    EXPECT_EQ(pcb::power_chords_pair_below_cost(x0, x1, 60, 0.0, 7.0), INFINITY) << x0 << " " << x1;
  // Both voices and the melody rise by 2, so the distances 5 and 12 under the melody are held.
  EXPECT_DOUBLE_EQ(pcb::power_chords_pair_below_step(55, 48, 60, 57, 50, 62), 4.28 - 18 - 20 - 12 - 16);
}

TEST(PowerChordsPairBelow, Lines) {
  const std::vector<MetaChordState> chords = {{0.0, "I", std::nullopt}};
  const std::vector<double> c_major = {0, 2, 4, 5, 7, 9, 11};
  const auto run = [&](std::vector<double> melody, std::vector<std::vector<double>> voices, bool with_chords = true) {
    const auto mel = line(melody);
    std::vector<OutputHarmonyVoice> vs;
    for (const auto& v : voices) vs.push_back({"v", line(v)});
    pcb::PowerChordsBelowArgs args;
    args.rangeContext = rp::from_scalars(std::string("below"), 2, std::nullopt, -1, 84, 96, 28, 40);
    if (with_chords) args.chordStates = chords;
    args.preset = "simple-harmony-octaves-fifths";
    args.placement = "below";
    args.melodyNotes = mel;
    // The span does not own its numbers, so c_major has to outlive the call.
    args.scalePitchClasses = std::span<const double>(c_major);
    args.harmonyMinPitchBass = 28;
    pcb::run_output_adapter_power_chords_pair_below_finalization_passes(vs, 2, args);
    return voice_pitches(vs);
  };
  using L = std::vector<std::vector<double>>;
  // Fourth and octave below a stepwise tune: kept.
  EXPECT_EQ(run({60, 62, 64}, {{55, 57, 59}, {48, 50, 52}}), (L{{55, 57, 59}, {48, 50, 52}}));
  // Crossed voices are searched and rewritten.
  EXPECT_EQ(run({60, 62, 64}, {{48, 50, 52}, {55, 57, 59}}), (L{{55, 57, 59}, {48, 50, 52}}));
  // A fifth below passes the repair test, but the whole line is re-chosen.
  EXPECT_EQ(run({60, 62, 64}, {{53, 55, 57}, {48, 50, 52}}), (L{{55, 57, 59}, {48, 50, 52}}));
  // Without a chord plan nothing runs.
  EXPECT_EQ(run({60, 62, 64}, {{48, 50, 52}, {55, 57, 59}}, false), (L{{48, 50, 52}, {55, 57, 59}}));
}
