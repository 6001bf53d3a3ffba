#include "families/power_chords/output_adapter_power_chords_2v_both_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/interval_pass_fixture.hpp"

namespace pb = harmony_core::engine::output_adapter_power_chords_2v_both_cleanup;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using interval_pass_fixture::line;

TEST(PowerChordsBoth, PairCosts) {
  struct Case {
    double a, b;
    double expected;
  };
  // Melody 60 (C), bass floor 28, no chord.
  for (const auto& c : std::vector<Case>{{67, 55, -106}, {72, 55, -18}, {67, 48, 50}, {72, 48, 202},
                                         {64, 55, INFINITY}, {67, 57, INFINITY}, {67, 61, INFINITY}}) {
    EXPECT_EQ(pb::power_chords_both_pair_cost(c.a, c.b, 60, 28, {}, std::nullopt, std::nullopt), c.expected)
        << c.a << " " << c.b;
  }
  // With root and fifth known (C major, melody on the root), each voice on a chord tone gains 8.
  for (const auto& c : std::vector<Case>{{67, 55, -226 - 16}, {72, 55, 54 - 16}, {67, 48, 146 - 16}, {72, 48, 202 - 16}}) {
    EXPECT_EQ(pb::power_chords_both_pair_cost(c.a, c.b, 60, 28, {0, 7}, 0.0, 7.0), c.expected) << c.a << " " << c.b;
  }
  // Under the bass floor: 6 a semitone.
  EXPECT_EQ(pb::power_chords_both_pair_cost(67, 55, 60, 58, {}, std::nullopt, std::nullopt), -106 + 18);
}

TEST(PowerChordsBoth, Lines) {
  const auto melody = line({60, 62, 64, 62});
  const auto run = [&](std::vector<double> up, std::vector<double> down, std::optional<double> above_count) {
    std::vector<OutputHarmonyVoice> voices = {{"u", line(up)}, {"l", line(down)}};
    pb::PowerChords2vBothArgs args;
    args.rangeContext = rp::from_scalars(std::string("both"), 2, above_count, -1, 84, 96, 28, 40);
    args.preset = "simple-harmony-octaves-fifths";
    args.placement = "both";
    args.melodyNotes = melody;
    args.bassVoiceIdx = -1;
    args.harmonyMinPitchBass = 28;
    args.harmonyMinPitchUpper = 40;
    pb::run_output_adapter_power_chords_2v_both_cleanup_pass(voices, 2, args);
    std::vector<std::vector<double>> out;
    for (const auto& v : voices) {
      out.emplace_back();
      for (const auto& n : v.notes) out.back().push_back(n.pitch);
    }
    return out;
  };
  using L = std::vector<std::vector<double>>;
  // Already fifths above and fourths below: kept.
  EXPECT_EQ(run({67, 69, 71, 69}, {55, 57, 59, 57}, 1), (L{{67, 69, 71, 69}, {55, 57, 59, 57}}));
  // A lower voice a semitone under the melody everywhere is rewritten.
  EXPECT_EQ(run({67, 69, 71, 69}, {59, 61, 63, 61}, 1), (L{{67, 69, 71, 69}, {55, 57, 59, 57}}));
  // Both voices on one side: nothing changes.
  EXPECT_EQ(run({67, 69, 71, 69}, {59, 61, 63, 61}, 2), (L{{67, 69, 71, 69}, {59, 61, 63, 61}}));
}
