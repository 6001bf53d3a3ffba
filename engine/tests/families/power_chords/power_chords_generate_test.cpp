// Whole generations of "simple-harmony-octaves-fifths" over a 30-note C-major
// tune, as the finishing passes hand them on: every harmony note a fourth,
// fifth or octave (or compound) from the melody on its side and in the scale,
// and the output repeats byte for byte.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/api_requests.hpp"
#include "support/real_melody.hpp"
#include "tessiro/json/record.hpp"

namespace api = harmony_core::api;

namespace {

using api_requests::Generated;

Generated generate(double voices, const std::string& placement) {
  const auto r = api_requests::without_stage(
      api_requests::request("simple-harmony-octaves-fifths", voices, real_melody::c_major_tune(), placement));
  return api_requests::generate(r);
}

bool in_c_major(double p) {
  const double c = std::fmod(p, 12);
  return c == 0 || c == 2 || c == 4 || c == 5 || c == 7 || c == 9 || c == 11;
}

}  // namespace

TEST(PowerChordsGenerate, TwoAboveAndOneBelowKeepTheFamilyRules) {
  const auto melody = real_melody::c_major_tune();
  struct Case {
    double voices;
    const char* placement;
    bool above;
  };
  // Where the usual fifth above (fourth below) is off the scale, as over B,
  // the scale wins and the voice takes the fourth above (fifth below).
  for (const auto& c : std::vector<Case>{{2, "above", true}, {1, "below", false}}) {
    SCOPED_TRACE(c.placement);
    const Generated g = generate(c.voices, c.placement);
    ASSERT_EQ(g.voices.size(), static_cast<std::size_t>(c.voices));
    for (std::size_t v = 0; v < g.voices.size(); ++v) {
      ASSERT_EQ(g.voices[v].size(), melody.size());
      for (std::size_t i = 0; i < melody.size(); ++i) {
        const double h = g.voices[v][i];
        const double m = melody[i].pitch;
        const double cls = std::fmod(std::fabs(h - m), 12);
        EXPECT_TRUE(cls == 0 || cls == 5 || cls == 7) << v << " at " << i << ": " << h << " over " << m;
        EXPECT_EQ(h > m, c.above) << v << " at " << i;
        EXPECT_TRUE(in_c_major(h)) << v << " at " << i << ": " << h;
        if (i > 0) {
          EXPECT_LE(std::fabs(h - g.voices[v][i - 1]), 12) << v << " at " << i;
        }
      }
    }
    if (g.voices.size() == 2) {
      for (std::size_t i = 0; i < melody.size(); ++i) EXPECT_LT(g.voices[0][i], g.voices[1][i]) << i;
    }
    EXPECT_EQ(generate(c.voices, c.placement).json, g.json);
  }
}
