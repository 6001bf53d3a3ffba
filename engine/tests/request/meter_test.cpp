/*
 * Checks how a signature text becomes a metric grid, how a time is ranked on that grid, and which
 * grid is active while scopes are open. Lengths are in quarter notes, so 6/8 has a bar of 6 * 4 /
 * 8 = 3. A parsed grid can be asked for levels directly or be installed by a scope guard, after
 * which the active lookups report it until the guard is destroyed. Malformed texts give an empty
 * optional, not a default grid.
 */
#include "request/meter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace meter = harmony_core::engine::meter;
using meter::MetricGrid;

namespace {

// Without a secondary beat the length is set to 0 as a filler; `has_secondary` alone tells whether
// it means anything.
MetricGrid grid(double bar, double beat, std::optional<double> secondary) {
  MetricGrid g;
  g.bar = bar;
  g.beat = beat;
  g.has_secondary = secondary.has_value();
  g.secondary = secondary.value_or(0);
  return g;
}

// Compares the meaningful members (secondary only with has_secondary).
void expect_grid(const std::optional<MetricGrid>& got, const MetricGrid& want, const std::string& what) {
  // This leaves only the helper, not the calling test, and keeps the lines below from
  // dereferencing an empty optional. `what` names the case, since every caller fails at the same
  // lines here.
  ASSERT_TRUE(got.has_value()) << what;
  EXPECT_EQ(got->bar, want.bar) << what;
  EXPECT_EQ(got->beat, want.beat) << what;
  EXPECT_EQ(got->has_secondary, want.has_secondary) << what;
  if (want.has_secondary) {
    EXPECT_EQ(got->secondary, want.secondary) << what;
  }
}

}  // namespace

TEST(MetricGridFromSignature, ValidSignatures) {
  struct Case {
    const char* text;
    MetricGrid want;
  };
  // The beat is 4 divided by the lower number, but 6/8, 9/8 and 12/8 group three eighths into a
  // beat of 1.5, while 7/8 keeps single eighths. Only 4/4 and 12/8 have a secondary beat, at half
  // the bar. In 2/2 the middle of the bar is already a plain beat. Outer and inner blanks, Unicode
  // spaces, a plus sign and leading zeros are accepted.
  const Case cases[] = {
      {"4/4", grid(4, 1, 2)},
      {"3/4", grid(3, 1, std::nullopt)},
      {"2/2", grid(4, 2, std::nullopt)},
      {"6/8", grid(3, 1.5, std::nullopt)},
      {"9/8", grid(4.5, 1.5, std::nullopt)},
      {"12/8", grid(6, 1.5, 3)},
      {"5/4", grid(5, 1, std::nullopt)},
      {"7/8", grid(3.5, 0.5, std::nullopt)},
      {"1/1", grid(4, 4, std::nullopt)},
      {"64/64", grid(4, 1.0 / 16, std::nullopt)},
      {" 6 / 8 ", grid(3, 1.5, std::nullopt)},
      {"\t6/8\n", grid(3, 1.5, std::nullopt)},
      {"\u00a06/8\u3000", grid(3, 1.5, std::nullopt)},
      {"+3/4", grid(3, 1, std::nullopt)},
      {"3/+4", grid(3, 1, std::nullopt)},
      {"004/04", grid(4, 1, 2)},
  };
  for (const Case& c : cases) expect_grid(MetricGrid::from_signature(c.text), c.want, c.text);
}

TEST(MetricGridFromSignature, MalformedTextsGiveNone) {
  // The upper number may be at most 64 and the lower must be a power of two up to 64, so 65/4, 6/6
  // and 4/128 fail. 4294967300 is 2^32 + 4: cut to 32 bits it would pass as 4/4, so it must be
  // refused as too large.
  for (const char* text : {"", "4", "/4", "4/", "6/0", "6/6", "0/4", "65/4", "4/128", "-4/4", "4/4/4", "x/4",
                           "+/4", "++4/4", "4 4/4", "4/4.0", "4294967300/4", "4/4294967296", "\u00854/4x"}) {
    EXPECT_FALSE(MetricGrid::from_signature(text).has_value()) << text;
  }
}

TEST(MetricGridLevel, LevelsAndStrongBeats) {
  struct Case {
    const char* sig;
    double t;
    int level;
  };
  // Level 3 is a bar start, 2 the secondary beat, 1 another beat and 0 anything between. In 12/8
  // time 3 is half of the bar of 6 and gives 2, while 4.5 is the third beat of 1.5 and gives 1.
  // Times off by 0.0000005 still count as on the beat, but 0.00001 is too far. Negative times
  // follow the same grid.
  const Case cases[] = {
      {"4/4", 0, 3},      {"4/4", 4.0000005, 3}, {"4/4", -0.0000005, 3}, {"4/4", 8, 3},
      {"4/4", 2, 2},      {"4/4", 6.0000004, 2}, {"4/4", -1, 1},         {"4/4", 3, 1},
      {"4/4", 0.5, 0},    {"4/4", 1.00001, 0},   {"3/4", 2, 1},          {"3/4", 3, 3},
      {"6/8", 1.5, 1},    {"6/8", 1, 0},         {"12/8", 3, 2},         {"12/8", 4.5, 1},
      {"2/2", 2, 1},      {"2/2", 1, 0},
  };
  for (const Case& c : cases) {
    const auto g = MetricGrid::from_signature(c.sig);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->level(c.t), c.level) << c.sig << " at " << c.t;
    // Strong means level 2 or above, so in meters without a secondary beat, such as 3/4 and 2/2,
    // only bar starts are strong.
    EXPECT_EQ(meter::is_strong(*g, c.t), c.level >= 2) << c.sig << " at " << c.t;
  }
}

TEST(MeterResolve, ExplicitSwitchDecidesElseTheEnvironment) {
  // An absent meter stands for 4/4, but a malformed one such as 3/0 gives none and does not fall
  // back to it. A false switch gives none even for a valid text.
  expect_grid(meter::resolve(std::nullopt, true), grid(4, 1, 2), "absent meter");
  expect_grid(meter::resolve("3/4", true), grid(3, 1, std::nullopt), "3/4");
  EXPECT_FALSE(meter::resolve("3/4", false).has_value());
  EXPECT_FALSE(meter::resolve("3/0", true).has_value());
  // With no explicit switch the result is compared with the environment's own answer, so the test
  // holds whichever way the variable is set.
  EXPECT_EQ(meter::resolve("3/4", std::nullopt).has_value(), meter::enabled_from_env());
}

TEST(MeterScope, ActiveHidesPlainFourFourAndRestoresOnEveryExit) {
  EXPECT_FALSE(meter::active().has_value());
  {
    // The guard needs a name: as an unnamed temporary it would be destroyed at the end of the
    // statement and the grid would be gone again.
    const auto four = meter::Scope::enter(MetricGrid::from_signature("4/4"));
    EXPECT_FALSE(meter::active().has_value());
    {
      const auto three = meter::Scope::enter(MetricGrid::from_signature("3/4"));
      expect_grid(meter::active(), grid(3, 1, std::nullopt), "3/4 active");
      // The lookup by bar gives the active grid only when its bar length matches the one asked
      // for, within the small tolerance. With 3/4 active, a bar of 4 gets none.
      expect_grid(meter::active_for_bar(3.0000005), grid(3, 1, std::nullopt), "bar within tolerance");
      EXPECT_FALSE(meter::active_for_bar(3.00001).has_value());
      EXPECT_FALSE(meter::active_for_bar(4).has_value());
      // The exception destroys `none` while unwinding, which must bring 3/4 back just as a normal
      // end of the block would.
      EXPECT_THROW(
          {
            const auto none = meter::Scope::enter(std::nullopt);
            EXPECT_FALSE(meter::active().has_value());
            throw std::runtime_error("early exit");
          },
          std::runtime_error);
      EXPECT_TRUE(meter::active().has_value());
    }
    // 4/4 is installed again, and still reported as none.
    EXPECT_FALSE(meter::active().has_value());
    // Asking with the matching bar length of 4 does not reveal the hidden 4/4 either.
    EXPECT_FALSE(meter::active_for_bar(4).has_value());
  }
  // 4/4 with a different secondary beat is not plain 4/4.
  const auto odd = meter::Scope::enter(grid(4, 1, 3));
  EXPECT_TRUE(meter::active().has_value());
}
