/*
 * Calls the constraint and voice-leading search probes by name and checks their JSON answers as
 * text. The answer helper looks the probe up, parses the input, runs it and folds the outcome into
 * one string, so the tests can compare results, look for a fragment or test for an error prefix in
 * the same way. No state passes between tests.
 */
#include "api/probes/search_probes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "api/probes/registry.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

using harmony_core::api::probe_registry;

namespace {

// An unregistered name, a refusal and a result each give a distinguishable text, so a misspelt
// probe name fails with a readable message instead of an empty optional being called.
std::string answer(const char* probe, const std::string& input) {
  const auto fn = probe_registry(probe);
  if (!fn) return std::string("not registered: ") + probe;
  auto r = (*fn)(tsr::json::parse(input).value());
  if (!r.ok()) return "error: " + r.error();
  return tsr::json::to_string(r.value());
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ProbeSearch, EveryProbeOfTheFamilyIsRegistered) {
  for (const char* name :
       {"constraintRelaxation.applyRelaxedConstraints", "constraintRelaxation.expandVoiceRanges",
        "constraintRelaxation.getConstraintsForLevel", "constraintRelaxation.getRelaxedConstraintNames",
        "constraintSatisfaction.checkConstraints", "constraintSatisfaction.checkSpacing",
        "constraintSatisfaction.detectParallelPerfects", "constraintSatisfaction.detectVoiceCrossing",
        "voiceLeadingGraph.buildVoiceLeadingGraph", "voiceLeadingGraph.voiceLeadingCost"}) {
    EXPECT_TRUE(probe_registry(name).has_value()) << name;
  }
}

// Levels outside the range are clamped: -3 must give what 0 gives, and 9 what 5 gives. Spacing
// widens from 12 to 14 by level 2, while the voice range grows by 4 only at level 3.
TEST(ProbeSearch, RelaxationLevelsGiveTheirConstraints) {
  struct Case {
    const char* level;
    const char* spacing;
    bool unisons;
    const char* expansion;
  };
  const Case cases[] = {
      {"0", "\"maxUpperVoiceSpacing\":12", false, "\"voiceRangeExpansion\":0"},
      {"-3", "\"maxUpperVoiceSpacing\":12", false, "\"voiceRangeExpansion\":0"},
      {"2", "\"maxUpperVoiceSpacing\":14", true, "\"voiceRangeExpansion\":0"},
      {"3", "\"maxUpperVoiceSpacing\":14", true, "\"voiceRangeExpansion\":4"},
  };
  for (const auto& c : cases) {
    // The level is pasted between brackets because a probe takes its arguments as one JSON array.
    const std::string a = answer("constraintRelaxation.getConstraintsForLevel", std::string("[") + c.level + "]");
    EXPECT_TRUE(has(a, c.spacing)) << c.level << ": " << a;
    EXPECT_TRUE(has(a, c.unisons ? "\"allowUnisons\":true" : "\"allowUnisons\":false")) << c.level << ": " << a;
    EXPECT_TRUE(has(a, c.expansion)) << c.level << ": " << a;
  }
  EXPECT_EQ(answer("constraintRelaxation.getConstraintsForLevel", "[9]"),
            answer("constraintRelaxation.getConstraintsForLevel", "[5]"));
  EXPECT_EQ(answer("constraintRelaxation.getRelaxedConstraintNames", "[0]"), "[]");
}

TEST(ProbeSearch, ConstraintChecksOfOneAndTwoVerticals) {
  // A single voice has no neighbour to be spaced from.
  EXPECT_EQ(answer("constraintSatisfaction.checkSpacing", "[[60],0]"), "[]");
  // C-G moving to D-A in parallel fifths.
  const std::string fifths = answer("constraintSatisfaction.detectParallelPerfects", "[[67,60],[69,62],3]");
  EXPECT_TRUE(has(fifths, "\"parallel_fifth\"")) << fifths;
  EXPECT_TRUE(has(fifths, "\"hard\"")) << fifths;
  // The same second vertical after an empty one: without a previous chord there is no motion to
  // judge.
  const std::string none = answer("constraintSatisfaction.checkConstraints", "[[],[69,62],3]");
  EXPECT_FALSE(has(none, "parallel")) << none;
  EXPECT_EQ(answer("voiceLeadingGraph.voiceLeadingCost", "[[],[60,64]]"), "0");
  // The cost adds up the semitones moved per voice: 60 to 62 is 2 and 64 to 65 is 1, so 3. The
  // empty previous chord above costs 0.
  EXPECT_EQ(answer("voiceLeadingGraph.voiceLeadingCost", "[[60,64],[62,65]]"), "3");
}

// Only the prefix is checked, so the reader may reword its message. The inputs cover one argument
// too many, an object, a string for a number, and one argument too few.
TEST(ProbeSearch, MalformedArgumentsAreRefusedWithTheReaderText) {
  for (const char* input : {"[1,2]", "{}", "[\"x\"]"}) {
    EXPECT_TRUE(answer("constraintRelaxation.getRelaxedConstraintNames", input).starts_with("error: ")) << input;
  }
  EXPECT_TRUE(answer("voiceLeadingGraph.voiceLeadingCost", "[[60]]").starts_with("error: "));
}

}  // namespace
