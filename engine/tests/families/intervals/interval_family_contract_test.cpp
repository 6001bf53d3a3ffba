/*
 * Checks the lookups that turn an interval preset, a placement and a voice count into the
 * intervals a harmony voice may form with the melody. Rows of literal arguments go straight into
 * the resolvers, and the answers are compared as optionals, so a missing contract (nullopt) is a
 * different result from a list. The tests move from the set for a whole preset, to the classes and
 * semitone gaps of one voice, to the gap preferred under a given scale, chord and melody note.
 * Lists are compared element by element, so their order counts too.
 */
#include "families/intervals/output_adapter_interval_family_contract.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ifc = harmony_core::engine::output_adapter_interval_family_contract;

namespace {

using List = std::optional<std::vector<double>>;
using Orientation = std::optional<std::string>;
// Used as a voice count: NaN equals no number, so it must land on the same fallback as 2.5.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// One set of arguments with the two answers expected for it. The count is a double so that rows
// can pass 2.5 and NaN, and the role is optional because a missing role is not role 0: for two
// sixths below, role 0 gives classes 8 and 9 while no role gives no answer at all.
struct RoleCase {
  const char* preset;
  const char* placement;
  const char* direction;
  double count;
  std::optional<double> role;
  Orientation orientation;
  List classes, gaps;
};

// Both checks of a row print this label. std::to_string writes six decimals and a dash marks a
// missing value, so the first row reads "open-harmony-3rds both above 2.000000 0.000000 -".
std::string at(const RoleCase& c) {
  return std::string(c.preset) + " " + c.placement + " " + c.direction + " " + std::to_string(c.count) + " " +
         (c.role ? std::to_string(*c.role) : "-") + " " + c.orientation.value_or("-");
}

}  // namespace

// No role is given here, so the set is for the preset as a whole and can change with the count:
// one sixth on both sides allows 8 and 9, two allow 3, 4, 5, 7, 8 and 9. The preset name must
// match to the letter, as the open-thirds row with a trailing space shows.
TEST(IntervalFamilyContract, AllowedClasses) {
  struct Case {
    const char* preset;
    const char* placement;
    double count;
    List classes;
  };
  const Case cases[] = {
      {"open-harmony-3rds", "above", 3, List{{3, 4, 0}}},
      {"simple-harmony-octaves-fifths", "above", 1, List{{0, 7}}},
      {"simple-harmony-octaves-fifths", "below", 2, List{{0, 5}}},
      {"simple-harmony-octaves-fifths", "both", 2, List{{0, 5, 7}}},
      {"simple-harmony-3rds", "above", 2, List{{3, 4, 7, 8, 9}}},
      {"simple-harmony-3rds", "both", 3, std::nullopt},
      {"simple-harmony-6ths", "both", 1, List{{8, 9}}},
      {"simple-harmony-6ths", "both", 2, List{{3, 4, 5, 7, 8, 9}}},
      {"simple-harmony-6ths", "below", 2, List{{3, 4, 5, 8, 9}}},
      {"open-harmony-3rds ", "both", 2, std::nullopt},
      {"basic-triads", "above", 1, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ifc::resolve_interval_family_allowed_classes(c.preset, c.placement, c.count), c.classes)
        << c.preset << " " << c.placement << " " << c.count;
}

// Classes leave the octaves out: among the sixths, gaps 20 and 21 reduce to 8 and 9. The gaps are
// still checked on their own because they can be narrower, as for inverted open thirds below, with
// classes 3, 4, 8, 9 but only the gaps 3 and 4, or can exist alone: role 1 of two thirds above has
// no classes but the gaps 7, 8 and 9.
TEST(IntervalFamilyContract, RoleClassesAndGaps) {
  // Only this exact spelling turns open thirds around; the rows with a capital letter or a
  // trailing space get the standard answer.
  const Orientation inv = "inverted";
  // An unmatched argument does not always mean no answer. The placement "middle" still gives
  // octaves and fifths the gaps 5 and 12, and a count of 2.5 leaves sixths their general gaps
  // without classes, while a misspelt preset loses both lists.
  const RoleCase cases[] = {
      // Open thirds: the third and the octave swap sides when inverted.
      {"open-harmony-3rds", "both", "above", 2, 0, std::nullopt, List{{3, 4, 8, 9}}, List{{3, 4, 8, 9, 20, 21}}},
      {"open-harmony-3rds", "both", "below", 2, 0, "standard", List{{0}}, List{{12, 24, 36}}},
      {"open-harmony-3rds", "both", "above", 2, 0, inv, List{{0}}, List{{12, 24, 36}}},
      {"open-harmony-3rds", "both", "below", 2, 0, inv, List{{3, 4, 8, 9}}, List{{3, 4}}},
      {"open-harmony-3rds", "both", "below", 2, 0, "Inverted", List{{0}}, List{{12, 24, 36}}},
      {"open-harmony-3rds", "both", "below", 2, 0, "inverted ", List{{0}}, List{{12, 24, 36}}},
      {"open-harmony-3rds", "above", "above", 2, 0, std::nullopt, std::nullopt, std::nullopt},
      {"open-harmony-3rds", "both", "above", 3, 0, std::nullopt, std::nullopt, std::nullopt},
      // Octaves and fifths: classes follow the direction, gaps of one voice
      // follow the placement.
      {"simple-harmony-octaves-fifths", "both", "above", 1, 0, std::nullopt, List{{0, 7}}, List{{5, 12}}},
      {"simple-harmony-octaves-fifths", "both", "below", 1, 0, std::nullopt, List{{0, 5}}, List{{5, 12}}},
      {"simple-harmony-octaves-fifths", "above", "below", 1, 0, std::nullopt, List{{0, 5}}, List{{7, 12}}},
      {"simple-harmony-octaves-fifths", "both", "above", 2, 1, std::nullopt, List{{0, 7}}, List{{7, 12}}},
      {"simple-harmony-octaves-fifths", "above", "above", 2, 1, std::nullopt, List{{0, 7}}, List{{12, 19, 24}}},
      {"simple-harmony-octaves-fifths", "above", "above", 2, 0, std::nullopt, List{{0, 7}}, List{{7, 12}}},
      {"simple-harmony-octaves-fifths", "above", "below", 2, 1, std::nullopt, List{{0, 5}}, List{{7, 12}}},
      {"simple-harmony-octaves-fifths", "below", "below", 2, 1, std::nullopt, List{{0, 5}}, List{{12, 17, 24}}},
      {"simple-harmony-octaves-fifths", "below", "below", 2, std::nullopt, std::nullopt, List{{0, 5}}, List{{5, 12}}},
      {"simple-harmony-octaves-fifths", "middle", "above", 2, 1, std::nullopt, List{{0, 7}}, List{{5, 12}}},
      // Thirds: the classic thirds contract, a role index marking the pair.
      {"simple-harmony-3rds", "above", "above", 1, std::nullopt, std::nullopt, List{{3, 4}},
       List{{3, 4, 15, 16, 27, 28}}},
      {"simple-harmony-3rds", "above", "above", 2, 1, std::nullopt, std::nullopt, List{{7, 8, 9}}},
      {"simple-harmony-3rds", "above", "above", 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"simple-harmony-3rds", "both", "below", 2, 0, std::nullopt, List{{3, 4, 5}},
       List{{3, 4, 5, 15, 16, 17, 27, 28, 29}}},
      // Sixths.
      {"simple-harmony-6ths", "both", "below", 2, 0, std::nullopt, List{{3, 4, 5, 7, 8, 9}},
       List{{3, 4, 5, 7, 8, 9, 20, 21}}},
      {"simple-harmony-6ths", "above", "above", 2, 0, std::nullopt, List{{3, 4, 5}}, List{{3, 4, 5}}},
      {"simple-harmony-6ths", "above", "above", 2, 1, std::nullopt, List{{8, 9}}, List{{8, 9, 20, 21}}},
      {"simple-harmony-6ths", "above", "above", 2, std::nullopt, std::nullopt, std::nullopt,
       List{{8, 9, 20, 21, 32, 33}}},
      {"simple-harmony-6ths", "below", "below", 2, 0, std::nullopt, List{{8, 9}}, List{{8, 9, 20, 21}}},
      {"simple-harmony-6ths", "below", "below", 2, 1, std::nullopt, List{{3, 4, 5, 8, 9}},
       List{{8, 9, 15, 16, 17, 20, 21}}},
      {"simple-harmony-6ths", "below", "below", 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"simple-harmony-6ths", "above", "below", 2, 0, std::nullopt, std::nullopt, List{{8, 9, 20, 21, 32, 33}}},
      {"simple-harmony-6ths", "below", "above", 1, 0, std::nullopt, List{{8, 9}}, List{{8, 9, 20, 21, 32, 33}}},
      {"simple-harmony-6ths", "above", "above", 2.5, 0, std::nullopt, std::nullopt, List{{8, 9, 20, 21, 32, 33}}},
      {"simple-harmony-6ths", "above", "above", kNaN, 0, std::nullopt, std::nullopt, List{{8, 9, 20, 21, 32, 33}}},
      {"simple-harmony-6thss", "above", "above", 1, 0, std::nullopt, std::nullopt, std::nullopt},
      {"basic-triads", "both", "above", 2, 0, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const RoleCase& c : cases) {
    EXPECT_EQ(ifc::resolve_interval_family_role_classes(c.preset, c.placement, c.direction, c.count, c.role,
                                                        c.orientation),
              c.classes)
        << at(c);
    EXPECT_EQ(ifc::resolve_interval_family_role_absolute_gaps(c.preset, c.placement, c.direction, c.count, c.role,
                                                              c.orientation),
              c.gaps)
        << at(c);
  }
}

TEST(IntervalFamilyContract, PreferredGapsAndTruths) {
  const std::vector<double> d_minor = {2, 5, 9};
  const std::vector<double> c_major = {0, 4, 7};
  struct Case {
    const char* preset;
    const char* placement;
    double count;
    std::optional<std::vector<double>> chord;
    const char* direction;
    std::optional<double> role;
    Orientation orientation;
    double melody;
    List gaps;
  };
  // The single gaps can be followed by hand. Over D (62) with a D minor chord, 62 + 7 = 69 is A
  // and 62 + 3 = 65 is F; over C (60) with C major, 60 + 7 = 67 is G, all of them chord tones.
  // Without a chord, one third below C gives 60 - 3 = 57, an A in the scale.
  const Case cases[] = {
      {"open-harmony-3rds", "both", 2, std::nullopt, "above", std::nullopt, std::nullopt, 60, List{{3, 4}}},
      {"open-harmony-3rds", "both", 2, std::nullopt, "below", std::nullopt, std::nullopt, 60, List{{12}}},
      {"open-harmony-3rds", "both", 2, std::nullopt, "above", std::nullopt, "inverted", 60, List{{12}}},
      {"open-harmony-3rds", "both", 2, std::nullopt, "below", std::nullopt, "inverted", 60, List{{3, 4}}},
      {"open-harmony-3rds", "both", 1, std::nullopt, "below", std::nullopt, std::nullopt, 60, std::nullopt},
      {"simple-harmony-3rds", "above", 2, d_minor, "above", 1, std::nullopt, 62, List{{7}}},
      {"simple-harmony-3rds", "above", 2, d_minor, "above", std::nullopt, std::nullopt, 62, std::nullopt},
      {"simple-harmony-3rds", "below", 1, std::nullopt, "below", std::nullopt, std::nullopt, 60, List{{3}}},
      {"simple-harmony-6ths", "both", 2, c_major, "above", std::nullopt, std::nullopt, 60, List{{7}}},
      {"simple-harmony-6ths", "above", 2, d_minor, "above", 0, std::nullopt, 62, List{{3}}},
      {"simple-harmony-octaves-fifths", "above", 1, std::nullopt, "above", std::nullopt, std::nullopt, 60,
       std::nullopt},
      {"basic-triads", "above", 1, std::nullopt, "above", std::nullopt, std::nullopt, 60, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ifc::resolve_interval_family_preferred_role_absolute_gaps(c.preset, c.placement, c.count, kCMajor,
                                                                        c.chord, c.direction, c.role, c.orientation,
                                                                        c.melody),
              c.gaps)
        << c.preset << " " << c.placement << " " << c.direction << " " << c.melody;

  // The two calls differ in the preset alone. The sixths come out false here and yet get the name
  // "above-support-rescue" below for the same scale, chord, count and melody, so a name does not
  // imply a preferred truth. In both lookups the count stands just before the melody pitch;
  // swapped, the numbers would still compile.
  EXPECT_TRUE(ifc::resolve_interval_family_preferred_truth("simple-harmony-3rds", "above", kCMajor, d_minor, 2, 62));
  EXPECT_FALSE(ifc::resolve_interval_family_preferred_truth("simple-harmony-6ths", "above", kCMajor, d_minor, 2, 62));
  struct Named {
    const char* preset;
    const char* placement;
    double count;
    std::optional<std::string_view> name;
  };
  // A name depends on placement and count as well as preset: thirds on both sides have one for a
  // single voice and none for three, and the placement "around" has none.
  const Named names[] = {
      {"simple-harmony-3rds", "above", 2, "close-triad"},
      {"simple-harmony-3rds", "both", 1, "bounded-fallback"},
      {"simple-harmony-3rds", "both", 3, std::nullopt},
      {"simple-harmony-6ths", "above", 2, "above-support-rescue"},
      {"simple-harmony-6ths", "both", 2, "split-sixth-support"},
      {"simple-harmony-6ths", "around", 2, std::nullopt},
      {"open-harmony-3rds", "both", 2, std::nullopt},
  };
  for (const Named& n : names)
    EXPECT_EQ(ifc::resolve_interval_family_preferred_truth_classification(n.preset, n.placement, kCMajor, n.count, 62,
                                                                          d_minor),
              n.name)
        << n.preset << " " << n.placement << " " << n.count;
}
