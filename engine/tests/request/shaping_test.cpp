/*
 * Checks how a shaping intent is read from JSON, written back and turned into level names and a
 * tier-1 override. The threshold tests run tables of rows: shared_from turns a row's JSON text
 * into an intent, and a resolver maps a pointer to that intent to a level name. Rows sit on and
 * just beside the thresholds, so moving a bound or changing its inclusiveness makes a row fail.
 * The tests share no state and can run in any order. The note name table at the end needs no
 * intent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/converters.hpp"
#include "planning/tier1_orchestrator.hpp"
#include "planning/activity_semantics.hpp"
#include "request/closeness_semantics.hpp"
#include "request/resolve_advanced_shaping_intent.hpp"
#include "request/spread_semantics.hpp"

namespace ras = harmony_core::engine::resolve_advanced_shaping_intent;
namespace act = harmony_core::engine::activity_semantics;
using harmony_core::engine::closeness_semantics::resolve_shared_closeness_ui_level;
using harmony_core::engine::converters::pitch_class_to_note_name;
using harmony_core::engine::spread_semantics::resolve_shared_spread_ui_level;
using harmony_core::engine::tier1_orchestrator::Tier1Config;
using tsr::json::from_json_text;
using tsr::json::to_json_text;

namespace {

// The shared intent of an `advancedShaping` JSON text; the test fails on a read error.
ras::SharedShapingIntent shared_from(const std::string& shared_json) {
  // The raw string stops after the colon, so shared_json must be a complete JSON value; the last
  // brace closes the outer object.
  auto read = from_json_text<ras::ResolvedAdvancedShapingIntent>(R"({"shared":)" + shared_json + "}");
  EXPECT_TRUE(read.ok()) << read.error();
  // EXPECT_TRUE lets the function go on after a failure, so a failed read must yield an empty
  // intent here instead of being dereferenced.
  return read.ok() ? read->shared : ras::SharedShapingIntent{};
}

}  // namespace

// ---- the intent records ----

TEST(ShapingIntent, ReadsAndWritesBackPresetSpecificAndUndeclaredKeys) {
  // The keys are deliberately out of order: `b` stands before `a`, `zeta` before `closeness` and
  // refreshRate before coverageDensity, so the written text below shows a real reordering.
  const std::string text =
      R"({"presetSpecific":{"b":1,"a":[true,null]},"ignored":5,)"
      R"("shared":{"zeta":"z","spread":0.4,"closeness":0.2,)"
      R"("activity":{"refreshRate":0.9,"mode":{"x":1},"coverageDensity":1}}})";
  auto read = from_json_text<ras::ResolvedAdvancedShapingIntent>(text);
  ASSERT_TRUE(read.ok()) << read.error();
  const ras::ResolvedAdvancedShapingIntent& intent = *read;
  ASSERT_TRUE(intent.shared.activity.has_value());
  EXPECT_EQ(intent.shared.activity->coverageDensity, 1.0);
  EXPECT_EQ(intent.shared.activity->refreshRate, 0.9);
  // `mode` is not a declared member of the activity record, so its whole object is kept in that
  // record's own `other`, apart from the `other` of the shared intent.
  EXPECT_EQ(intent.shared.activity->other.count("mode"), 1u);
  EXPECT_EQ(intent.shared.spread, 0.4);
  EXPECT_EQ(intent.shared.other.size(), 2u);  // closeness and zeta
  ASSERT_TRUE(intent.presetSpecific.has_value());

  // Declared members first, undeclared keys after them in byte order; the
  // unknown top-level key is dropped.
  const std::string written = to_json_text(intent);
  EXPECT_EQ(written,
            R"({"shared":{"activity":{"coverageDensity":1,"refreshRate":0.9,"mode":{"x":1}},)"
            R"("spread":0.4,"closeness":0.2,"zeta":"z"},"presetSpecific":{"a":[true,null],"b":1}})");
  // Reading the written text again must give an equal intent. The dropped top-level key does not
  // disturb this, because the first read never stored it.
  auto again = from_json_text<ras::ResolvedAdvancedShapingIntent>(written);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, intent);
}

TEST(ShapingIntent, AbsentMembersReadAsEmptyAndAreLeftOutWhenWritten) {
  // A null presetSpecific and a missing `shared` must both leave the members as a
  // default-constructed intent has them.
  auto read = from_json_text<ras::ResolvedAdvancedShapingIntent>(R"({"presetSpecific":null})");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, ras::ResolvedAdvancedShapingIntent{});
  // `shared` is always written, even when empty.
  EXPECT_EQ(to_json_text(*read), R"({"shared":{}})");

  // Null for a declared member means absent, and the key must not end up among the undeclared ones
  // either, or it would reappear when the intent is written.
  auto nulls = from_json_text<ras::ResolvedAdvancedShapingIntent>(R"({"shared":{"activity":null,"spread":null}})");
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  EXPECT_FALSE(nulls->shared.activity.has_value());
  EXPECT_FALSE(nulls->shared.spread.has_value());
  EXPECT_TRUE(nulls->shared.other.empty());
}

TEST(ShapingIntent, MalformedIntentsAreRefusedWithTheirTexts) {
  struct Case {
    const char* json;
    const char* message_part;
  };
  // Null is refused for `shared` itself, although a null `activity` or `spread` inside it reads as
  // absent. Repeated declared keys are refused at all three levels, with the same value or a
  // different one.
  const Case cases[] = {
      {R"([])", "expected struct ResolvedAdvancedShapingIntent"},
      {R"({"shared":null})", "expected struct SharedShapingIntent"},
      {R"({"shared":[1]})", "expected struct SharedShapingIntent"},
      {R"({"shared":{"activity":"busy"}})", "expected struct SharedActivityIntent"},
      {R"({"shared":{"spread":"wide"}})", "expected f64"},
      {R"({"shared":{"spread":0.1,"spread":0.2}})", "duplicate field `spread`"},
      {R"({"shared":{"activity":{"refreshRate":1,"refreshRate":1}}})", "duplicate field `refreshRate`"},
      {R"({"shared":{},"shared":{}})", "duplicate field `shared`"},
  };
  for (const Case& c : cases) {
    auto read = from_json_text<ras::ResolvedAdvancedShapingIntent>(c.json);
    // This has to be an ASSERT, since the next line asks for the error of a failed read.
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_NE(read.error().find(c.message_part), std::string::npos) << c.json << " -> " << read.error();
  }
}

// Comparing addresses shows that shared_of points into the optional and makes no copy, so the
// pointer is only good while that optional lives and keeps its value.
TEST(ShapingIntent, SharedOfGivesTheSharedIntentOrNull) {
  std::optional<ras::ResolvedAdvancedShapingIntent> none;
  EXPECT_EQ(ras::shared_of(none), nullptr);
  std::optional<ras::ResolvedAdvancedShapingIntent> some = ras::ResolvedAdvancedShapingIntent{};
  EXPECT_EQ(ras::shared_of(some), &some->shared);
}

// ---- activity level and tier-1 override ----

TEST(ActivityLevel, ThresholdsAreInclusiveAndAbsentValuesTakeTheirDefaults) {
  struct Case {
    const char* shared;
    std::string_view level;
  };
  // Active needs both values at 0.95 or more, while held needs just one at 0.55 or less. With
  // refreshRate 0.55 alone, coverage takes its default 0.75 and the result is still held; with
  // coverageDensity 1.0 alone, refresh takes 0.7 and blocks active.
  const Case cases[] = {
      {R"({})", "normal"},  // 0.75 and 0.7
      {R"({"activity":{}})", "normal"},
      {R"({"activity":{"coverageDensity":0.95,"refreshRate":0.95}})", "active"},
      {R"({"activity":{"coverageDensity":0.95,"refreshRate":0.949}})", "normal"},
      {R"({"activity":{"coverageDensity":1.0}})", "normal"},  // refresh 0.7 stays below 0.95
      {R"({"activity":{"coverageDensity":0.55,"refreshRate":1.0}})", "held"},
      {R"({"activity":{"coverageDensity":0.56,"refreshRate":0.56}})", "normal"},
      {R"({"activity":{"refreshRate":0.55}})", "held"},
      {R"({"activity":{"coverageDensity":0}})", "held"},
  };
  for (const Case& c : cases) {
    // The resolver takes a pointer, so the intent needs a named local that outlives the call.
    const ras::SharedShapingIntent shared = shared_from(c.shared);
    EXPECT_EQ(act::resolve_shared_activity_ui_level(&shared), c.level) << c.shared;
  }
  EXPECT_EQ(act::resolve_shared_activity_ui_level(nullptr), "normal");
}

TEST(ActivityLevel, NaNValuesFallThroughToNormal) {
  ras::SharedShapingIntent shared;
  shared.activity = ras::SharedActivityIntent{};
  shared.activity->coverageDensity = std::numeric_limits<double>::quiet_NaN();
  shared.activity->refreshRate = 0.1;  // would be "held" for any number
  EXPECT_EQ(act::resolve_shared_activity_ui_level(&shared), "held");
  shared.activity->refreshRate = std::numeric_limits<double>::quiet_NaN();
  shared.activity->coverageDensity = 1.0;
  EXPECT_EQ(act::resolve_shared_activity_ui_level(&shared), "normal");
}

// Two conditions decide the result: the preset must support live activity, and the level must not
// be active. A null intent counts as normal and so still gives a supported preset an override of 2
// beats per chord, while held gives 4.
TEST(ActivityOverride, OnlyLiveShapingPresetsGetOneAndActiveKeepsTier1Values) {
  using Override = act::ActivityTier1Override;
  const ras::SharedShapingIntent held = shared_from(R"({"activity":{"coverageDensity":0.55,"refreshRate":1.0}})");
  const ras::SharedShapingIntent active = shared_from(R"({"activity":{"coverageDensity":0.95,"refreshRate":0.95}})");

  // The parentheses around the braced Override are needed because the preprocessor would otherwise
  // split the macro argument at the comma inside the braces.
  EXPECT_EQ(act::resolve_activity_tier1_override("basic-triads", nullptr), (Override{"normal", 2.0}));
  EXPECT_EQ(act::resolve_activity_tier1_override("smooth-pop-chords", nullptr), (Override{"normal", 2.0}));
  EXPECT_EQ(act::resolve_activity_tier1_override("smooth-pop-chords", &held), (Override{"sparse", 4.0}));
  EXPECT_EQ(act::resolve_activity_tier1_override("basic-triads", &active), std::nullopt);
  EXPECT_EQ(act::resolve_activity_tier1_override("four-part-satb", nullptr), std::nullopt);
  EXPECT_EQ(act::resolve_activity_tier1_override("four-part-satb", &held), std::nullopt);
  // Preset ids compare whole and case-sensitively.
  EXPECT_EQ(act::resolve_activity_tier1_override("Basic-Triads", nullptr), std::nullopt);
  // The trailing space is part of the id, so nothing may trim it before the comparison.
  EXPECT_EQ(act::resolve_activity_tier1_override("basic-triads ", nullptr), std::nullopt);
  EXPECT_TRUE(act::preset_supports_live_shared_activity("basic-triads"));
  EXPECT_FALSE(act::preset_supports_live_shared_activity("basic-triad"));
}

TEST(ActivityOverride, ApplyToReplacesDensityAndBeatsPerChordOnly) {
  // The config starts with a different density and a marker in plannerMode: the first must be
  // overwritten and the second must survive.
  Tier1Config config;
  config.density = "dense";
  config.plannerMode = "x";
  act::ActivityTier1Override{"sparse", 4.0}.apply_to(config);
  EXPECT_EQ(config.density, "sparse");
  EXPECT_EQ(config.beatsPerChord, 4.0);
  EXPECT_EQ(config.plannerMode, "x");

  // A default-constructed config must receive both values too, so apply_to cannot depend on either
  // having been set before.
  Tier1Config empty;
  act::ActivityTier1Override{"normal", 2.0}.apply_to(empty);
  EXPECT_EQ(empty.density, "normal");
  EXPECT_EQ(empty.beatsPerChord, 2.0);
}

TEST(ActivityOverride, WritesDensityThenBeatsPerChord) {
  // The comparison is on the exact text, which fixes the member order and also that a whole number
  // such as 4.0 is written without a fraction.
  EXPECT_EQ(to_json_text(act::ActivityTier1Override{"sparse", 4.0}), R"({"density":"sparse","beatsPerChord":4})");
}

// ---- spread and closeness levels ----

TEST(SpreadLevel, ThresholdsAndDefault) {
  struct Case {
    const char* shared;
    std::string_view level;
  };
  // Both bounds are inclusive: 0.35 is compact and 0.36 normal, 0.64 is normal and 0.65 open.
  // Values are not limited to 0 to 1, so -3 is simply compact.
  const Case cases[] = {
      {R"({})", "normal"},           {R"({"spread":null})", "normal"}, {R"({"spread":0.35})", "compact"},
      {R"({"spread":0.36})", "normal"}, {R"({"spread":0.64})", "normal"}, {R"({"spread":0.65})", "open"},
      {R"({"spread":0})", "compact"},  {R"({"spread":-3})", "compact"}, {R"({"spread":1})", "open"},
  };
  for (const Case& c : cases) {
    const ras::SharedShapingIntent shared = shared_from(c.shared);
    EXPECT_EQ(resolve_shared_spread_ui_level(&shared), c.level) << c.shared;
  }
  EXPECT_EQ(resolve_shared_spread_ui_level(nullptr), "normal");
  EXPECT_TRUE(harmony_core::engine::spread_semantics::preset_supports_live_shared_spread("smooth-pop-chords"));
  EXPECT_FALSE(harmony_core::engine::spread_semantics::preset_supports_live_shared_spread("close-harmony"));
}

TEST(ClosenessLevel, ReadsOnlyANumericClosenessKeyOfTheSharedIntent) {
  struct Case {
    const char* shared;
    std::string_view level;
  };
  // Closeness is an undeclared key held as a raw JSON value, so a wrong type reads without error
  // and the resolver falls back to normal. A text in the declared `spread` is refused by the
  // reader instead.
  const Case cases[] = {
      {R"({})", "normal"},
      {R"({"closeness":0})", "hug"},  // an integer
      {R"({"closeness":1})", "roomy"},
      {R"({"closeness":-2})", "hug"},  // a negative integer
      {R"({"closeness":0.35})", "hug"},
      {R"({"closeness":0.36})", "normal"},
      {R"({"closeness":0.65})", "roomy"},
      {R"({"closeness":"0.2"})", "normal"},  // a text is no number
      {R"({"closeness":null})", "normal"},
      {R"({"closeness":true})", "normal"},
      {R"({"activity":{"closeness":0}})", "normal"},  // inside activity: not read
  };
  for (const Case& c : cases) {
    const ras::SharedShapingIntent shared = shared_from(c.shared);
    EXPECT_EQ(resolve_shared_closeness_ui_level(&shared), c.level) << c.shared;
  }
  EXPECT_EQ(resolve_shared_closeness_ui_level(nullptr), "normal");

  // `closeness` inside presetSpecific is not read either.
  auto read = from_json_text<ras::ResolvedAdvancedShapingIntent>(R"({"presetSpecific":{"closeness":0}})");
  // The read must succeed with closeness in the wrong place; `shared` then stays empty, and the
  // level is the default.
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(resolve_shared_closeness_ui_level(&read->shared), "normal");
}

// ---- note names ----

TEST(NoteName, FoldsIntoAPitchClassAndNamesItWithSharps) {
  struct Case {
    double value;
    std::optional<std::string_view> name;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Whole numbers fold modulo 12 into 0 to 11, negatives included: -13 + 24 = 11 gives B, and 127
  // = 10 * 12 + 7 gives G. Fractions have no name, so -0.5 must be rejected and not truncated to
  // 0, whereas -0.0 is a whole zero and gives C.
  const Case cases[] = {
      {0, "C"},   {1, "C#"},  {3, "D#"},    {6, "F#"},    {10, "A#"},    {11, "B"},     {12, "C"},
      {13, "C#"}, {60, "C"},  {-1, "B"},    {-12, "C"},   {-13, "B"},    {-0.0, "C"},   {127, "G"},
      {1.5, std::nullopt},  {-0.5, std::nullopt}, {inf, std::nullopt}, {-inf, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pitch_class_to_note_name(c.value), c.name) << c.value;
}
