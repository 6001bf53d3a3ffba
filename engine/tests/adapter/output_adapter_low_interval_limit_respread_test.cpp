/*
 * Checks that two voices too close together at a low pitch are spread by raising the upper one in
 * octaves, and stay put when that would cross the melody, pass the ceiling or land on another
 * voice. A helper runs the pass in place on bare pitch lists and reads the pitches back. The last
 * checks cover the switch and preset matching.
 */
#include "adapter/output_adapter_low_interval_limit_respread.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/interval_pass_fixture.hpp"

namespace lil = harmony_core::engine::output_adapter_low_interval_limit_respread;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using interval_pass_fixture::line;

namespace {

using L = std::vector<std::vector<double>>;

L respread(std::vector<double> melody, L voices, bool enabled = true) {
  const auto mel = line(melody);
  std::vector<OutputHarmonyVoice> vs;
  for (const auto& v : voices) vs.push_back({"v", line(v)});
  lil::run_low_interval_limit_respread_pass(vs, {"basic-triads", mel, 96, enabled});
  L out;
  for (const auto& v : vs) {
    out.emplace_back();
    for (const auto& n : v.notes) out.back().push_back(n.pitch);
  }
  return out;
}

}  // namespace

TEST(LowIntervalLimitRespread, Cases) {
  struct Case {
    const char* what;
    std::vector<double> melody;
    L voices;
    L expected;
  };
  // In "three voices" 39 rises to 51 and 41 to 53; those two are again too close, so 53 goes on to
  // 65. The ceiling is 96, so 88 cannot become 100.
  for (const auto& c : std::vector<Case>{
           {"major third low", {60}, {{43}, {47}}, {{43}, {59}}},
           {"would cross the melody", {60}, {{50}, {52}}, {{50}, {52}}},
           {"on the limit", {60}, {{45}, {49}}, {{45}, {49}}},
           // (36, 39) and (36, 41) share the lower pitch: the smaller interval goes first.
           {"three voices", {72}, {{36}, {39}, {41}}, {{36}, {51}, {65}}},
           {"onto another voice", {72}, {{40}, {44}, {56}}, {{40}, {44}, {56}}},
           {"over the ceiling", {100}, {{86}, {88}}, {{86}, {88}}},
           {"one voice", {60}, {{43}}, {{43}}},
           {"shortest voice", {60, 60}, {{43, 43}, {47}}, {{43, 43}, {59}}},
       }) {
    EXPECT_EQ(respread(c.melody, c.voices), c.expected) << c.what;
  }
  EXPECT_EQ(respread({60}, {{43}, {47}}, false), (L{{43}, {47}}));
  EXPECT_TRUE(lil::lil_respread_enabled());  // the test run leaves the switch unset
  EXPECT_TRUE(lil::is_lil_respread_preset("basic-triads"));
  // The trailing space matters: names must match exactly.
  EXPECT_FALSE(lil::is_lil_respread_preset("basic-triads "));
  EXPECT_FALSE(lil::is_lil_respread_preset(std::nullopt));
}
