// Whole generations of the interval presets with one harmony voice over a
// 30-note C-major line: the voice keeps its interval to the melody, the
// ending lands on the tonic triad when asked, and the output repeats byte
// for byte.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "adapter/output_adapter_low_interval_limit_respread.hpp"
#include "support/api_requests.hpp"
#include "tessiro/json/record.hpp"

namespace api = harmony_core::api;
namespace lil = harmony_core::engine::output_adapter_low_interval_limit_respread;
using harmony_core::types::Note;

namespace {

std::vector<Note> thirty_notes(double shift = 0) {
  static const double kLine[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
  std::vector<Note> out;
  for (std::size_t i = 0; i < 29; ++i) out.push_back(api_requests::note(kLine[i % 14] + shift, static_cast<double>(i)));
  out.push_back(api_requests::note(60 + shift, 29));  // the tune ends on its tonic
  return out;
}

using api_requests::Generated;

Generated generate(const std::string& preset, double voices, const std::string& placement,
                   std::optional<bool> ending_home = std::nullopt, double key = 0) {
  auto r = api_requests::request(preset, voices, thirty_notes(key), placement);
  if (key != 0) {
    r.input.tonic = key;
    for (double& p : r.input.scalePitchClasses) p = std::fmod(p + key, 12);
  }
  r.input.intervalEndingHome = ending_home;
  return api_requests::generate(r);
}

// Onsets whose harmony note lies at one of `gaps` from the melody (signed:
// positive above).
int onsets_at(const std::vector<double>& voice, const std::vector<Note>& melody, const std::vector<double>& gaps) {
  int count = 0;
  for (std::size_t i = 0; i < voice.size() && i < melody.size(); ++i) {
    const double d = voice[i] - melody[i].pitch;
    for (const double g : gaps)
      if (d == g) ++count;
  }
  return count;
}

}  // namespace

TEST(IntervalSingleVoiceGenerate, TheVoiceKeepsItsInterval) {
  struct Case {
    const char* preset;
    const char* placement;
    std::vector<double> gaps;
  };
  const auto melody = thirty_notes();
  for (const auto& c : std::vector<Case>{{"simple-harmony-3rds", "above", {3, 4, 15, 16}},
                                         {"simple-harmony-3rds", "below", {-3, -4, -15, -16}},
                                         {"simple-harmony-6ths", "above", {8, 9, 20, 21}}}) {
    const Generated g = generate(c.preset, 1, c.placement);
    ASSERT_EQ(g.voices.size(), 1u) << c.preset << " " << c.placement;
    const int at = onsets_at(g.voices[0], melody, c.gaps);
    EXPECT_GE(at, 20) << c.preset << " " << c.placement;
    EXPECT_EQ(generate(c.preset, 1, c.placement).json, g.json);
  }
}

TEST(IntervalSingleVoiceGenerate, EndingHomeInCMajorOnly) {
  for (const auto& [preset, placement] : std::vector<std::pair<const char*, const char*>>{
           {"simple-harmony-3rds", "below"}, {"simple-harmony-6ths", "above"}}) {
    const Generated plain = generate(preset, 1, placement);
    const Generated home = generate(preset, 1, placement, true);
    ASSERT_EQ(home.voices.size(), 1u);
    const double last = home.voices[0].back();
    const double pc = std::fmod(last, 12);
    EXPECT_TRUE(pc == 0 || pc == 4 || pc == 7) << preset << " ends on " << last;
    EXPECT_NE(plain.voices[0].back(), last) << preset;
    EXPECT_EQ(generate(preset, 1, placement, true).json, home.json);
    // In D major the sorted scale starts on C sharp, below the tonic: the
    // option changes nothing.
    EXPECT_EQ(generate(preset, 1, placement, true, 2).json, generate(preset, 1, placement, false, 2).json) << preset;
  }
}


TEST(IntervalSingleVoiceGenerate, LowTriadsBelowAreRespread) {
  // Three voices under a tune at 55 to 67: the respread has raised every low
  // close pair it may, so running it again on the result changes nothing.
  auto r = api_requests::request("basic-triads", 3, thirty_notes(-5), "below");
  auto out = api::plan_generate(r);
  ASSERT_TRUE(out.ok()) << out.error();
  auto voices = out.value().output.voices;
  std::vector<std::vector<double>> before;
  for (const auto& v : voices) {
    before.emplace_back();
    for (const auto& n : v.notes) before.back().push_back(n.pitch);
  }
  const auto melody = thirty_notes(-5);
  lil::run_low_interval_limit_respread_pass(voices, {"basic-triads", melody, 96, true});
  std::vector<std::vector<double>> after;
  for (const auto& v : voices) {
    after.emplace_back();
    for (const auto& n : v.notes) after.back().push_back(n.pitch);
  }
  if (lil::lil_respread_enabled()) {
    EXPECT_EQ(after, before);
  }
}

TEST(IntervalSingleVoiceGenerate, PowerChordsStayPerfectAndInTheScale) {
  const auto melody = thirty_notes();
  for (const auto& [voices, placement] : std::vector<std::pair<double, const char*>>{
           {1, "above"}, {2, "above"}, {2, "both"}, {1, "below"}, {2, "below"}}) {
    const Generated g = generate("simple-harmony-octaves-fifths", voices, placement);
    ASSERT_EQ(g.voices.size(), static_cast<std::size_t>(voices)) << placement;
    for (std::size_t v = 0; v < g.voices.size(); ++v) {
      for (std::size_t i = 0; i < g.voices[v].size() && i < melody.size(); ++i) {
        const double h = g.voices[v][i];
        const double d = std::fmod(std::fabs(h - melody[i].pitch), 12);
        const double c = std::fmod(h, 12);
        EXPECT_TRUE((d == 0 || d == 5 || d == 7) && h != melody[i].pitch) << placement << " " << v << " " << i;
        EXPECT_TRUE(c == 0 || c == 2 || c == 4 || c == 5 || c == 7 || c == 9 || c == 11)
            << placement << " " << v << " " << i;
      }
    }
    EXPECT_EQ(generate("simple-harmony-octaves-fifths", voices, placement).json, g.json) << placement;
  }
}
