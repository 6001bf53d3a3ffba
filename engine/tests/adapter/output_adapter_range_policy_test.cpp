/*
 * Checks how a request's preset, placement, voice count and melody figures become pitch limits for
 * the harmony voices. Most tests build a context from one input and then ask it for the side, or
 * the highest pitch, of a voice by index. Two settings reach the code through scope objects
 * instead of arguments: the bass part of four-part writing, and the register mode with its guards.
 * Such a scope has to be alive while the context is built or queried, so the tests hold it in a
 * local variable. The last test covers the JSON form of the same data.
 */
#include "adapter/output_adapter_range_policy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "request/register_policy.hpp"
#include "tessiro/json/record.hpp"

namespace rp = harmony_core::engine::output_adapter_range_policy;
namespace register_policy = harmony_core::engine::register_policy;
using rp::VoiceDir;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Fills the voices-above argument in rows that need to pass a peak, since the helper below takes
// its arguments by position.
const std::optional<double> kNone;

// The helper puts preset and placement first, while the struct starts with above, peak and low and
// holds placement before preset. Both texts have the same type, so swapping them would still
// compile and only show up as wrong limits.
rp::RangeContextInput input(std::optional<std::string> preset, std::optional<std::string> placement, double voices,
                            std::optional<double> above = std::nullopt, std::optional<double> peak = std::nullopt,
                            std::optional<double> low = std::nullopt) {
  return rp::RangeContextInput{above, peak, low, std::move(placement), std::move(preset), voices};
}

TEST(OutputAdapterRangeContext, CeilingsAndBassFloorByPreset) {
  struct Case {
    const char* what;
    rp::RangeContextInput in;
    double max_above, max_below, min_bass;
  };
  // Rows for one preset differ in one fact at a time where possible. For basic-triads with three
  // voices above, peaks of 60, 80 and 100 give ceilings of 84, 96 and 108, and no peak gives 108.
  // An explicit count of 2 above gives 108 even with the peak at 60. With both sides in use, a low
  // of 60 raises the bass floor to 48, while 40 or no low leaves it at 36.
  const Case cases[] = {
      {"octaves-fifths above", input("simple-harmony-octaves-fifths", "above", 2), 108, 84, 28},
      {"octaves-fifths none", input("simple-harmony-octaves-fifths", std::nullopt, 5), 108, 96, 28},
      {"basic above 3 peak 80", input("basic-triads", "above", 3, kNone, 80), 96, 84, 28},
      {"basic above 3 peak 60", input("basic-triads", "above", 3, kNone, 60), 84, 84, 28},
      {"basic above 3 peak 100", input("basic-triads", "above", 3, kNone, 100), 108, 84, 28},
      {"basic above 3 no peak", input("basic-triads", "above", 3), 108, 84, 28},
      {"basic above 3 avc 2", input("basic-triads", "above", 3, 2, 60), 108, 84, 28},
      {"quartal above 3 peak 80", input("quartal-voicings", "above", 3, kNone, 80), 98, 84, 28},
      {"quartal below 3", input("quartal-voicings", "below", 3), 84, 84, 38},
      {"close both 3", input("close-harmony", "both", 3), 100, 84, 28},
      {"close both 3 avc 1", input("close-harmony", "both", 3, 1), 100, 84, 28},
      {"close both 3 avc 2", input("close-harmony", "both", 3, 2), 84, 84, 28},
      {"basic both 3 avc 2 low 60", input("basic-triads", "both", 3, 2, 90, 60), 108, 84, 48},
      {"basic both 3 avc 2 low 40", input("basic-triads", "both", 3, 2, 90, 40), 108, 84, 36},
      {"basic both 3 avc 2 no low", input("basic-triads", "both", 3, 2), 108, 84, 36},
      {"basic below 2", input("basic-triads", "below", 2), 84, 84, 43},
      {"basic other placement", input("basic-triads", "sideways", 2), 84, 84, 36},
      {"counterpoint 1 above", input("counterpoint", "above", 1), 108, 108, 28},
      {"counterpoint 1 below", input("counterpoint", "below", 1), 84, 108, 28},
      {"four-part below 3", input("four-part-satb", "below", 3), 84, 100, 36},
      {"smooth pop none 2", input("smooth-pop-chords", std::nullopt, 2), 84, 84, 40},
      {"smooth pop below 1", input("smooth-pop-chords", "below", 1), 84, 84, 28},
      {"gospel above 3", input("gospel-voicings", "above", 3), 88, 84, 28},
      {"3rds below 2", input("simple-harmony-3rds", "below", 2), 84, 96, 28},
      {"6ths none", input("simple-harmony-6ths", std::nullopt, 2), 96, 84, 28},
      {"add-richness", input("add-richness", "both", 3, 1, 100, 40), 84, 84, 28},
      {"pedal-bass", input("pedal-bass", "above", 1, kNone, 100), 84, 84, 28},
      {"no preset", input(std::nullopt, "above", 3), 84, 84, 28},
  };
  for (const Case& c : cases) {
    const rp::OutputAdapterRangeContext ctx = rp::build_output_adapter_range_context(c.in);
    EXPECT_EQ(ctx.harmonyMaxAbove, c.max_above) << c.what;
    EXPECT_EQ(ctx.harmonyMaxBelow, c.max_below) << c.what;
    EXPECT_EQ(ctx.harmonyMinPitchBass, c.min_bass) << c.what;
    // These four limits are the same for every row, so neither preset, placement nor melody
    // figures move them here.
    EXPECT_EQ(ctx.harmonyMaxAboveHeadroom, 88) << c.what;
    EXPECT_EQ(ctx.harmonyMaxAboveStrictParallel, 96) << c.what;
    EXPECT_EQ(ctx.harmonyMinPitchBassStrictTriads, 36) << c.what;
    EXPECT_EQ(ctx.harmonyMinPitchUpper, 40) << c.what;
  }
}

TEST(OutputAdapterRangeContext, SidesAndBassVoice) {
  struct Case {
    const char* what;
    rp::RangeContextInput in;
    double bass;
    std::vector<VoiceDir> dirs;
  };
  const VoiceDir A = VoiceDir::Above;
  const VoiceDir B = VoiceDir::Below;
  // Without a count, "above" puts both of two voices above and "both" puts just the first of three
  // there. A count of zero or NaN puts none above. Placement text is case-sensitive: "Above" is
  // not recognised, so its count of 2 is ignored and both voices go below. An index of -1 stands
  // for no bass voice, which also holds for a single voice below.
  const Case cases[] = {
      {"both 3", input("basic-triads", "both", 3), 2, {A, B, B}},
      {"above 3 avc 2", input("basic-triads", "above", 3, 2), -1, {A, A, B}},
      {"above 2 no avc", input("basic-triads", "above", 2), -1, {A, A}},
      {"above 2 avc 0", input("basic-triads", "above", 2, 0), -1, {B, B}},
      {"above 2 avc NaN", input("basic-triads", "above", 2, kNaN), -1, {B, B}},
      {"below 1", input("basic-triads", "below", 1), -1, {B}},
      {"below 4", input("basic-triads", "below", 4), 3, {B, B, B, B}},
      {"other text", input("basic-triads", "Above", 2, 2), -1, {B, B}},
  };
  for (const Case& c : cases) {
    const rp::OutputAdapterRangeContext ctx = rp::build_output_adapter_range_context(c.in);
    EXPECT_EQ(ctx.bassVoiceIdx, c.bass) << c.what;
    std::vector<VoiceDir> dirs;
    // The expected list sets how many voices are asked about, so a row must name one side per
    // voice.
    for (std::size_t i = 0; i < c.dirs.size(); ++i) dirs.push_back(rp::get_voice_dir(ctx, i));
    EXPECT_EQ(dirs, c.dirs) << c.what;
  }
}

TEST(OutputAdapterRangeContext, FourPartBassCeilingFollowsTheThreadsBassPart) {
  const auto in = input("four-part-satb", "below", 3);
  struct Case {
    std::optional<std::size_t> part;
    double bass_ceiling;
  };
  for (const Case c : {Case{2, 62}, Case{1, 100}, Case{std::nullopt, 100}}) {
    // The input is the same in all three rounds, so the scope alone explains the different
    // ceilings. It must come before the build, because the optional bass ceiling is already part
    // of the finished context.
    const auto scope = rp::scope_four_part_bass(c.part);
    const rp::OutputAdapterRangeContext ctx = rp::build_output_adapter_range_context(in);
    EXPECT_EQ(rp::get_voice_max_pitch(ctx, VoiceDir::Below, 2), c.bass_ceiling);
    // Voice 1 keeps 100 even when the scope names part 1; only part 2 brings in the lower ceiling
    // of 62.
    EXPECT_EQ(rp::get_voice_max_pitch(ctx, VoiceDir::Below, 1), 100);
    EXPECT_EQ(ctx.harmonyMaxPitchBass.has_value(), c.bass_ceiling == 62);
  }
  {
    // Scopes nest: an inner empty one hides the outer part 2, and its end brings that part back
    // rather than clearing it.
    const auto outer = rp::scope_four_part_bass(2);
    { const auto inner = rp::scope_four_part_bass(std::nullopt); EXPECT_EQ(rp::four_part_bass_part(), std::nullopt); }
    EXPECT_EQ(rp::four_part_bass_part(), std::optional<std::size_t>(2));
  }
  EXPECT_EQ(rp::four_part_bass_part(), std::nullopt);
}

TEST(OutputAdapterRangeContext, RegisterModeLifts) {
  for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
    // Mode 1 raises the ceiling at build time, here to 106 for a peak of 90. Modes 2 and 3 leave
    // the built value at 84.
    const auto scope = register_policy::scope(mode);
    const auto ctx = rp::build_output_adapter_range_context(input("smooth-pop-chords", "above", 2, kNone, 90));
    EXPECT_EQ(ctx.harmonyMaxAbove, mode == 1 ? 106 : 84) << int{mode};
  }

  // Built once, outside any mode scope, so the differences in the rows below arise when the pitch
  // is asked for.
  const auto ctx = rp::from_scalars("above", 2, std::nullopt, -1, 84, 84, 28, 40);
  struct Case {
    std::uint8_t mode;
    bool per_note;
    double melody;
    double expected;
  };
  // The lifted values fit melody plus 16 with a cap at 108: 81 gives 97, 82 gives 98 and 100 gives
  // 108. Mode 3 starts lifting at 82, whereas mode 2 already lifts at 81. With the per-note guard
  // off, or in mode 0, the ceiling stays at 84.
  const Case cases[] = {
      {3, true, 81, 84}, {3, true, 82, 98}, {2, true, 81, 97}, {0, true, 90, 84},
      {2, false, 90, 84}, {2, true, 100, 108}, {2, true, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    const auto mode = register_policy::scope(c.mode);
    const auto guards = register_policy::scope_guards(false, c.per_note);
    const double got = rp::get_voice_max_pitch_at(ctx, VoiceDir::Above, 0, c.melody);
    // NaN never equals itself, so an equality check would fail even on the right answer.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, c.expected) << int{c.mode} << " " << c.melody;
    }
    // Voices below are not lifted in any row, not even for a NaN melody.
    EXPECT_EQ(rp::get_voice_max_pitch_at(ctx, VoiceDir::Below, 0, c.melody), 84);
  }
}

TEST(OutputAdapterRangeContext, MathMaxMinFollowEcmaScript) {
  EXPECT_TRUE(std::isnan(rp::math_max(kNaN, 1)));
  EXPECT_TRUE(std::isnan(rp::math_min(1, kNaN)));
  // Zero and minus zero compare equal, so the sign bit has to be read. std::max would return its
  // first argument here, which is minus zero.
  EXPECT_FALSE(std::signbit(rp::math_max(-0.0, 0.0)));
  EXPECT_TRUE(std::signbit(rp::math_min(0.0, -0.0)));
  EXPECT_EQ(rp::math_max(3, 5), 5);
  EXPECT_EQ(rp::math_min(3, 5), 3);
}

TEST(OutputAdapterRangeContext, PinchPresetsAndProbeForm) {
  for (const char* p : {"close-harmony", "gospel-voicings", "quartal-voicings", "simple-harmony-3rds"})
    EXPECT_TRUE(rp::is_high_register_above_pinch_preset(p)) << p;
  EXPECT_FALSE(rp::is_high_register_above_pinch_preset("basic-triads"));

  // The unknown key "x" is there to show that extra fields do not make parsing fail.
  const auto in = tsr::json::from_json_text<rp::RangeContextProbeInput>(
      R"({"preset":"basic-triads","placement":"both","voiceCount":3,"x":1})");
  // Has to be a fatal check, because the next step reads the parsed value.
  ASSERT_TRUE(in.ok()) << in.error();
  EXPECT_EQ(tsr::json::to_json_text(rp::range_context_probe(in.value())),
            R"({"bassVoiceIdx":2,"harmonyMaxAboveHeadroom":88,"harmonyMaxAboveStrictParallel":96,)"
            R"("harmonyMaxBelow":84,"harmonyMinPitchBass":36,"harmonyMinPitchBassStrictTriads":36,)"
            R"("harmonyMinPitchUpper":40,"voiceDirs":["above","below","below"],"voiceMaxPitches":[96,84,84]})");
  // A fractional voice count is cut down, 2.9 to 2, and a negative or NaN count gives an empty
  // list.
  EXPECT_TRUE(rp::range_context_probe(input("basic-triads", "both", 2.9)).voiceDirs.size() == 2);
  EXPECT_TRUE(rp::range_context_probe(input("basic-triads", "both", -3)).voiceDirs.empty());
  EXPECT_TRUE(rp::range_context_probe(input("basic-triads", "both", kNaN)).voiceDirs.empty());
  // Placement is absent too, yet the error names only the voice count.
  EXPECT_EQ(tsr::json::from_json_text<rp::RangeContextProbeInput>(R"({"preset":"x"})").error(),
            "missing field `voiceCount`");
}

}  // namespace
