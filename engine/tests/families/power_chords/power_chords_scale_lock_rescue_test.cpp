#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "families/power_chords/output_adapter_power_chords_below_family.hpp"
#include "support/interval_pass_fixture.hpp"
#include "support/probe_test_support.hpp"

namespace pcb = harmony_core::engine::output_adapter_power_chords_below_family;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using interval_pass_fixture::line;

namespace {

std::vector<std::vector<double>> rescue(std::vector<double> melody, std::vector<std::vector<double>> voices,
                                        std::optional<std::vector<double>> scale = std::vector<double>{0, 2, 4, 5, 7, 9, 11},
                                        const char* preset = "simple-harmony-octaves-fifths") {
  pcb::PowerChordsDiatonicScaleLockRescueProbeInput in;
  for (const auto& v : voices) in.voices.push_back({"v", line(v)});
  in.preset = preset;
  in.melodyNotes = line(melody);
  in.scalePitchClasses = scale;
  in.harmonyMinPitchBass = 28;
  std::vector<std::vector<double>> out;
  for (const auto& v : pcb::power_chords_diatonic_scale_lock_rescue_probe(in)) {
    out.emplace_back();
    for (const auto& n : v.notes) out.back().push_back(n.pitch);
  }
  return out;
}

using L = std::vector<std::vector<double>>;

}  // namespace

TEST(PowerChordsScaleLockRescue, Cases) {
  struct Case {
    const char* what;
    std::vector<double> melody;
    L voices;
    L expected;
  };
  for (const auto& c : std::vector<Case>{
           // C sharp under G: D (62) and C (60) are both a semitone away; D is nearer the melody.
           {"nearest in-scale perfect interval", {67}, {{61}}, {{62}}},
           // Both off the scale under G: the nearer is fixed first and keeps its pitch from the other.
           {"two below", {67}, {{61}, {56}}, {{62}, {55}}},
           {"melody off the scale", {66}, {{61}}, {{61}}},
           // An octave under B, whose fourth below (F sharp) is off the scale: the fifth below
           // (E) when a neighbour stands a fourth below its own melody note.
           {"octave swap", {71, 72}, {{59, 67}}, {{64, 67}}},
           {"octave kept without the neighbour", {71, 72}, {{59, 60}}, {{59, 60}}},
           // Under C the fourth below (G) is in the scale: the octave stays.
           {"octave kept under C", {72, 74}, {{60, 69}}, {{60, 69}}},
       }) {
    EXPECT_EQ(rescue(c.melody, c.voices), c.expected) << c.what;
  }
  // The gate: a scale is required, at most two voices, this preset only.
  EXPECT_EQ(rescue({67}, {{61}}, std::nullopt), (L{{61}}));
  EXPECT_EQ(rescue({67}, {{61}}, std::vector<double>{}), (L{{61}}));
  EXPECT_EQ(rescue({67}, {{61}, {50}, {40}}), (L{{61}, {50}, {40}}));
  EXPECT_EQ(rescue({67}, {{61}}, std::vector<double>{0, 2, 4, 5, 7, 9, 11}, "simple-harmony-3rds"), (L{{61}}));
}

TEST(PowerChordsScaleLockRescue, Probe) {
  constexpr const char* kProbe = "outputAdapterPowerChordsBelowFamily.runOutputAdapterPowerChordsDiatonicScaleLockRescue";
  const std::string voice = R"([{"id":"v","notes":[{"pitch":61,"start":0,"duration":1,"velocity":0.8}]}])";
  const std::string melody = R"([{"pitch":67,"start":0,"duration":1,"velocity":0.8}])";
  probe_test::run_cases({
      {kProbe, "[[" + voice + R"(,"simple-harmony-octaves-fifths",)" + melody + ",[0,2,4,5,7,9,11],28]]",
       R"([{"id":"v","notes":[{"pitch":62,"start":0,"duration":1,"velocity":0.8}]}])", ""},
      {kProbe, "[\"x\"]", nullptr,
       "invalid type: string \"x\", expected struct PowerChordsDiatonicScaleLockRescueProbeInput"},
  });
}
