/*
 * Checks how a set of voicing switches is built from environment variables and when a request gets
 * to use it. read() runs the environment rule against an in-memory table, and its result is
 * compared as a whole with production(), the set expected when nothing is configured. The later
 * tests take the other half: which preset, placement and voice count let the switches through, and
 * whether the request's own set or the process's set is used there. Exact preset matching closes
 * the file.
 */
#include "request/vl1_voicing.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "families/full_chords/full_chords_family.hpp"
#include "request/input_adapter.hpp"

namespace vl1 = harmony_core::engine::vl1_voicing;
namespace fcf = harmony_core::engine::full_chords_family;
using harmony_core::engine::defaults::EnvLookup;
using harmony_core::engine::defaults::EnvText;
using harmony_core::engine::input_adapter::OracleInput;
using vl1::Vl1Voicing;

namespace {

// Reads from a fixed table and records which variables were asked for.
struct FakeEnv {
  std::map<std::string, std::string> vars;
  std::vector<std::string> asked;
  // The returned function keeps a pointer to this object, so the FakeEnv must outlive it. Each
  // name is recorded before the search, so variables that are not set show up in asked too. A
  // missing name gives nullopt while a variable set to "" gives an empty string, which lets the
  // tests tell the two apart.
  EnvLookup lookup() {
    return [this](std::string_view name) -> EnvText {
      asked.emplace_back(name);
      const auto it = vars.find(std::string(name));
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }
};

Vl1Voicing read(std::map<std::string, std::string> vars) {
  FakeEnv env{std::move(vars), {}};
  return Vl1Voicing::from_env_rule(env.lookup());
}

// fill_keep_order is left at its default here, because it is the one flag that a variable turns on
// rather than off.
Vl1Voicing production() {
  Vl1Voicing v;
  v.fill_guard = v.melody_coverage = v.answer2_octaves = v.answer2_fifths = true;
  v.six_four = v.third_guard = v.part_order = true;
  return v;
}

OracleInput request(const std::string& preset, std::optional<std::string> placement, double voices) {
  OracleInput r;
  r.preset = preset;
  r.placement = std::move(placement);
  r.voiceCount = voices;
  return r;
}

}  // namespace

TEST(Vl1Switches, NoVariablesGiveSevenFlagsOnAndKeepOrderOff) {
  EXPECT_EQ(read({}), production());
  EXPECT_TRUE(production().voicing_pass_on());
  EXPECT_FALSE(Vl1Voicing{}.voicing_pass_on());
}

TEST(Vl1Switches, EachVariableTurnsOneFlagOnlyForExactlyOne) {
  const std::pair<const char*, bool Vl1Voicing::*> kills[] = {
      {"QV_NO_VL1_FILL_GUARD", &Vl1Voicing::fill_guard},
      {"QV_NO_VL1_MELODY_COVERAGE", &Vl1Voicing::melody_coverage},
      {"QV_NO_VL1_ANSWER2_OCTAVES", &Vl1Voicing::answer2_octaves},
      {"QV_NO_VL1_ANSWER2_FIFTHS", &Vl1Voicing::answer2_fifths},
      {"QV_NO_VL1_SIX_FOUR", &Vl1Voicing::six_four},
      {"QV_NO_VL1_THIRD_GUARD", &Vl1Voicing::third_guard},
      {"QV_NO_VL1_PART_ORDER", &Vl1Voicing::part_order},
  };
  // Comparing the whole struct also catches a variable that clears a second flag besides its own.
  for (const auto& [name, flag] : kills) {
    Vl1Voicing expected = production();
    expected.*flag = false;
    EXPECT_EQ(read({{name, "1"}}), expected) << name;
    // The text must equal "1" exactly: " 1" would pass if blanks were trimmed, and "11" if a
    // prefix were enough.
    for (const char* near : {"0", "true", "yes", " 1", "11", ""}) EXPECT_EQ(read({{name, near}}), production()) << name;
  }
  Vl1Voicing keep = production();
  keep.fill_keep_order = true;
  EXPECT_EQ(read({{"QV_VL1_FILL_KEEP_ORDER", "1"}}), keep);
  EXPECT_EQ(read({{"QV_VL1_FILL_KEEP_ORDER", "true"}}), production());

  // Six-four off alone leaves the voicing pass running.
  EXPECT_TRUE(read({{"QV_NO_VL1_SIX_FOUR", "1"}}).voicing_pass_on());
}

TEST(Vl1Switches, MasterSwitchTurnsEverythingOffWithoutReadingTheRest) {
  FakeEnv env{{{"QV_NO_VL1_VOICING", "1"}, {"QV_VL1_FILL_KEEP_ORDER", "1"}}, {}};
  EXPECT_EQ(Vl1Voicing::from_env_rule(env.lookup()), Vl1Voicing{});
  // The list holds one name, so the master switch has to be read first and end the reading.
  EXPECT_EQ(env.asked, std::vector<std::string>{"QV_NO_VL1_VOICING"});

  // A master value other than "1" counts as not set, so the individual variables still take
  // effect.
  for (const char* ignored : {"0", "true"}) {
    EXPECT_EQ(read({{"QV_NO_VL1_VOICING", ignored}, {"QV_NO_VL1_PART_ORDER", "1"}}).part_order, false);
    EXPECT_EQ(read({{"QV_NO_VL1_VOICING", ignored}}), production());
  }
}

TEST(Vl1Cell, OnlyBasicTriadsBothWithExactlyThreeVoices) {
  EXPECT_TRUE(vl1::cell_applies("basic-triads", "both", 3.0));
  EXPECT_FALSE(vl1::cell_applies("basic-triads", "both", 2.999));
  // NaN is neither below nor above 3, so a test written as two rejections would let it through;
  // equality does not.
  EXPECT_FALSE(vl1::cell_applies("basic-triads", "both", std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(vl1::cell_applies("basic-triads", "Both", 3.0));
  EXPECT_FALSE(vl1::cell_applies("basic-triads", std::nullopt, 3.0));
  EXPECT_FALSE(vl1::cell_applies("four-part-satb", "both", 3.0));
}

TEST(Vl1Resolve, OutsideTheCellAllOffInsideTheRequestsSetOrTheProcessSet) {
  for (const auto& [placement, voices] : {std::pair<std::optional<std::string>, double>{"both", 2.0},
                                          {"both", 4.0},
                                          {"above", 3.0},
                                          {"below", 3.0},
                                          {std::nullopt, 3.0},
                                          {"Both", 3.0}}) {
    OracleInput r = request("basic-triads", placement, voices);
    EXPECT_EQ(vl1::resolve(r), Vl1Voicing{});
    r.vl1_voicing = production();  // ignored outside the cell
    EXPECT_EQ(vl1::resolve(r), Vl1Voicing{});
  }
  EXPECT_EQ(vl1::resolve(request("four-part-satb", "both", 3)), Vl1Voicing{});

  OracleInput inside = request("basic-triads", "both", 3);
  // Compared with from_env() and not production(), so the test does not depend on the variables
  // set where it runs.
  EXPECT_EQ(vl1::resolve(inside), Vl1Voicing::from_env());
  // One flag on and the others off shows that the request's set replaces the process's set and is
  // not merged with it.
  Vl1Voicing own;
  own.part_order = true;
  inside.vl1_voicing = own;
  EXPECT_EQ(vl1::resolve(inside), own);
}

// Every four-part preset here is also in the family, but "basic-triads" is in the family alone. A
// trailing blank or different case is no match.
TEST(FullChordsFamily, PresetTestsAreExact) {
  EXPECT_TRUE(fcf::is_four_part_satb_preset("four-part-satb"));
  EXPECT_FALSE(fcf::is_four_part_satb_preset("basic-triads"));
  EXPECT_FALSE(fcf::is_four_part_satb_preset("four-part-satb "));
  EXPECT_FALSE(fcf::is_four_part_satb_preset("Four-Part-SATB"));
  EXPECT_FALSE(fcf::is_four_part_satb_preset(std::nullopt));
  EXPECT_TRUE(fcf::is_full_chords_family_preset("basic-triads"));
  EXPECT_TRUE(fcf::is_full_chords_family_preset("four-part-satb"));
  EXPECT_FALSE(fcf::is_full_chords_family_preset("smooth-pop-chords"));
  EXPECT_FALSE(fcf::is_full_chords_family_preset(""));
  EXPECT_FALSE(fcf::is_full_chords_family_preset(std::nullopt));
}
