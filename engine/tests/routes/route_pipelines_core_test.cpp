/*
 * Exercises the helpers around the generation routes one at a time: bass lookup and voice ranges
 * for four-part writing, profile overlays, the scale-lock exception, result metadata, scale
 * extension, pitch copy-back and the input for the second tier. It then covers route dispatch and
 * the JSON probes, mainly through the errors they must return. The cases build an OracleInput or
 * voices by hand and change one condition at a time, so a failure points at a single rule. Lines
 * that reuse an input depend on the fields set before them in the same case.
 */
#include "routes/route_pipelines.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api/probes/route_probes.hpp"
#include "routes/oracle_post_generation_finalizer.hpp"
#include "routes/oracle_route_policy.hpp"
#include "routes/oracle_tier2_input_builder.hpp"
#include "tessiro/json/parse.hpp"
#include "voicing/stochastic_sampling.hpp"

namespace rp = harmony_core::engine::route_pipelines;
namespace fin = harmony_core::engine::oracle_post_generation_finalizer;
using harmony_core::engine::input_adapter::OracleInput;
using harmony_core::engine::harmonic_skeleton::SkeletonChord;
using harmony_core::engine::style_profiles::VoiceLeadingProfile;
using harmony_core::engine::tier1_orchestrator::Tier1Result;
using harmony_core::engine::tier1_types::MelodyRangeAnalysis;
using harmony_core::engine::tier2_types::HarmonyVoice;
using harmony_core::engine::tier2_types::Tier2Output;
using harmony_core::engine::tier2_types::VoiceNote;
using harmony_core::engine::tier2_types::VoiceRange;

namespace {

// Fills the fields that the four-part rules read, so a caller can break one condition and keep the
// rest valid. The stage is value-initialised, which leaves the bass switch as the one field set on
// purpose.
OracleInput four_part(std::string role, double voices, std::optional<std::string> placement, bool bass_switch) {
  OracleInput in;
  in.preset = "four-part-satb";
  in.resolvedFourPartRole = std::move(role);
  in.voiceCount = voices;
  in.placement = std::move(placement);
  harmony_core::engine::voice_leading_stage::VlStage stage{};
  stage.fp_bass_cap = bass_switch;
  in.vl_stage = stage;
  return in;
}

// The result is taken without a check, so the text must be valid JSON. Bad profile data is tested
// with text that parses but has the wrong types.
tsr::json::Value json(std::string_view text) { return tsr::json::parse(text).value(); }

}  // namespace

TEST(RouteHelpers, FourPartBassIndex) {
  struct Case {
    std::string role;
    double voices;
    std::optional<std::string> placement;
    std::optional<std::size_t> want;
  };
  // The answer is a position in the voice list: with three voices under a soprano or alto it is
  // the last one, 2. A tenor melody with one voice below gives 0, but with two voices it gives
  // nothing. A bass melody and an unknown role have no such position either.
  const std::vector<Case> cases = {
      {"soprano", 3, "below", 2},
      {"alto", 3, "both", 2},
      {"bass", 3, "above", std::nullopt},
      {"tenor", 2, "below", std::nullopt},
      {"tenor", 1, "below", 0},
      {"countertenor", 3, "below", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rp::four_part_bass_index(four_part(c.role, c.voices, c.placement, true)), c.want) << c.role;
  }
  // Each of the next three inputs breaks one condition of the first row: the switch is off, the
  // stage is absent, or the preset is another one.
  EXPECT_EQ(rp::four_part_bass_index(four_part("soprano", 3, "below", false)), std::nullopt);
  OracleInput no_stage = four_part("soprano", 3, "below", true);
  no_stage.vl_stage.reset();
  EXPECT_EQ(rp::four_part_bass_index(no_stage), std::nullopt);
  OracleInput other = four_part("soprano", 3, "below", true);
  other.preset = "basic-triads";
  EXPECT_EQ(rp::four_part_bass_index(other), std::nullopt);
}

TEST(RouteHelpers, FourPartRoleRanges) {
  const MelodyRangeAnalysis melody{60, 72, 66, 12, 4};
  const std::vector<VoiceRange> wide = {{48, 72}, {48, 72}, {48, 72}};
  // The ceilings step down through the voices, 71, 66 and 60, and the first stays one under the
  // melody's top of 72. The floor of 48 is the one passed in, which the role windows do not lower.
  EXPECT_EQ(rp::apply_four_part_satb_role_aware_voice_ranges(four_part("soprano", 3, "below", true), melody, wide),
            (std::vector<VoiceRange>{{48, 71}, {48, 66}, {48, 60}}));

  // A window narrower than 8 is re-centred to 8 semitones.
  const MelodyRangeAnalysis narrow{60, 62, 61, 2, 4};
  // The window 55 to 60 has its centre at 57.5. Four semitones either way give 53.5 and 61.5, and
  // the expected whole numbers 53 and 62 lie just outside these.
  EXPECT_EQ(rp::apply_four_part_satb_role_aware_voice_ranges(four_part("soprano", 1, "below", true), narrow,
                                                             {{55, 60}}),
            (std::vector<VoiceRange>{{53, 62}}));

  // The bass voice is capped at 62 only with the bass switch on.
  const MelodyRangeAnalysis high{72, 84, 78, 12, 5};
  const std::vector<VoiceRange> low = {{40, 80}, {40, 80}, {40, 80}};
  // With the melody an octave higher than in the first check, the last voice's ceiling moves from
  // 60 to 72. The switch then cuts it to 62, while the floor is 46 in both cases.
  EXPECT_EQ(rp::apply_four_part_satb_role_aware_voice_ranges(four_part("soprano", 3, "below", true), high, low)[2],
            (VoiceRange{46, 62}));
  EXPECT_EQ(rp::apply_four_part_satb_role_aware_voice_ranges(four_part("soprano", 3, "below", false), high, low)[2],
            (VoiceRange{46, 72}));

  // Tenor melody, two voices below: only the first voice has a part.
  const auto two = rp::apply_four_part_satb_role_aware_voice_ranges(four_part("tenor", 2, "below", true), melody,
                                                                    {{30, 90}, {30, 90}});
  // A voice without a part must keep the range it came with, so the first voice has to change and
  // the second must not.
  EXPECT_EQ(two[1], (VoiceRange{30, 90}));
  EXPECT_NE(two[0], (VoiceRange{30, 90}));

  OracleInput other = four_part("soprano", 3, "below", true);
  other.preset = "basic-triads";
  // For other presets the ranges pass through untouched, which lets a route call this helper
  // without testing the preset first.
  EXPECT_EQ(rp::apply_four_part_satb_role_aware_voice_ranges(other, melody, wide), wide);
}

TEST(RouteHelpers, OverlayProfile) {
  VoiceLeadingProfile base;
  base.stepwiseBonus = 3;
  base.creativityLevel = 0.4;
  EXPECT_EQ(rp::overlay_profile(base, json("{}")).value(), base);
  // Unknown keys are ignored, not refused, so an overlay may hold settings that the profile does
  // not have.
  EXPECT_EQ(rp::overlay_profile(base, json(R"({"notAProfileKey":1})")).value(), base);
  const VoiceLeadingProfile changed =
      rp::overlay_profile(base, json(R"({"stepwiseBonus":5,"unisonPenalty":-2})")).value();
  EXPECT_EQ(changed.stepwiseBonus, 5);
  EXPECT_EQ(changed.unisonPenalty, -2);
  // A field that the overlay leaves out keeps the base value, here 0.4, and does not fall back to
  // a default.
  EXPECT_EQ(changed.creativityLevel, 0.4);
  // A text where a number belongs, a list where a number belongs and a root that is no object all
  // give the same error, so callers cannot tell them apart by its text.
  for (const char* bad : {R"({"stepwiseBonus":"five"})", R"({"creativityLevel":[1]})", "[1]"}) {
    const auto r = rp::overlay_profile(base, json(bad));
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "profile deserializes");
  }
}

TEST(RouteHelpers, ScaleLockExceptionNeedsFamilyPresetAndTheExpectedSide) {
  OracleInput in;
  in.preset = "simple-harmony-3rds";
  in.placement = "both";
  in.melodyPitches = {64, 65};
  // A minor third above, and a fourth below the last melody note for a
  // position past the melody, are the family's gaps for two voices "both".
  EXPECT_FALSE(rp::should_preserve_exact_interval_family_pitch_during_scale_lock(in, 2, 0, 0, 64));
  // 67 - 64 = 3 is the minor third above.
  EXPECT_TRUE(rp::should_preserve_exact_interval_family_pitch_during_scale_lock(in, 2, 0, 0, 67));
  // Position 9 lies past the two melody notes, so the last one, 65, is used, and 65 - 60 = 5 is
  // the fourth below.
  EXPECT_TRUE(rp::should_preserve_exact_interval_family_pitch_during_scale_lock(in, 2, 1, 9, 60));
  // 66 is on the right side, but its gap of 2 does not belong to the family.
  EXPECT_FALSE(rp::should_preserve_exact_interval_family_pitch_during_scale_lock(in, 2, 0, 0, 66));
  // On the wrong side of the melody nothing is preserved.
  EXPECT_FALSE(rp::should_preserve_exact_interval_family_pitch_during_scale_lock(in, 2, 1, 0, 67));
  in.preset = "basic-triads";
  EXPECT_FALSE(rp::should_preserve_exact_interval_family_pitch_during_scale_lock(in, 2, 0, 0, 67));
  in.melodyPitches.clear();
  EXPECT_FALSE(rp::should_preserve_exact_interval_family_pitch_during_scale_lock(in, 2, 0, 0, 67));
}

TEST(RouteHelpers, Tier3OutputAndPassthroughMetadata) {
  HarmonyVoice v;
  v.notes = {VoiceNote{55, 0, 1, true}};
  // The last argument is a relaxation level and has to appear unchanged in the metadata. The
  // resolved route is left unset at this point.
  const auto out = rp::tier3_output({v}, {}, {60}, {0, 2, 4}, 3);
  EXPECT_EQ(out.voices.size(), 1u);
  EXPECT_EQ(out.augmentedScalePitchClasses, (std::vector<double>{0, 2, 4}));
  EXPECT_EQ(out.metadata.relaxationLevel, 3);
  EXPECT_TRUE(out.metadata.converged);
  EXPECT_FALSE(out.metadata.fallbackUsed);
  EXPECT_FALSE(out.metadata.resolvedRoute.has_value());

  Tier2Output tier2;
  tier2.voices = {v};
  tier2.metadata.relaxationLevel = 5;
  tier2.metadata.fallbackUsed = true;
  tier2.metadata.constraintsRelaxed = {"soft_preferences"};
  // Fallback and relaxation data from the second tier must survive the move to the third, or a
  // degraded result would look like a normal one. No scale is attached on this path.
  const auto pass = fin::create_oracle_tier2_to_tier3_passthrough(tier2, {60});
  EXPECT_EQ(pass.voices, tier2.voices);
  EXPECT_EQ(pass.metadata.relaxationLevel, 5);
  EXPECT_TRUE(pass.metadata.fallbackUsed);
  EXPECT_TRUE(pass.metadata.converged);
  EXPECT_EQ(pass.metadata.constraintsRelaxed, tier2.metadata.constraintsRelaxed);
  EXPECT_FALSE(pass.augmentedScalePitchClasses.has_value());
}

TEST(RouteHelpers, AugmentedScale) {
  Tier1Result tier1;
  tier1.harmonicSkeleton.tonic = 0;
  SkeletonChord tonic;
  tonic.chord = "I";
  tier1.harmonicSkeleton.skeleton = {tonic, tonic};
  const std::vector<double> c_major = {0, 2, 4, 5, 7, 9, 11};
  EXPECT_EQ(fin::compute_oracle_augmented_scale(c_major, tier1), c_major);
  // Repeats are dropped first, giving 0, 2, 4, and the missing chord tone 7 is then appended.
  EXPECT_EQ(fin::compute_oracle_augmented_scale({0, 0, 2, 4, 4}, tier1), (std::vector<double>{0, 2, 4, 7}));
  SkeletonChord flat_six;
  flat_six.chord = "bVI";
  tier1.harmonicSkeleton.skeleton = {tonic, flat_six, flat_six};
  // The chord on the flat sixth has the tones 8, 0 and 3. 0 is present, so 8 and 3 go on the end
  // in chord order, not sorted, and the second such chord adds nothing.
  EXPECT_EQ(fin::compute_oracle_augmented_scale(c_major, tier1), (std::vector<double>{0, 2, 4, 5, 7, 9, 11, 8, 3}));
}

TEST(RouteHelpers, SnapFormAndPitchCopyBack) {
  HarmonyVoice a;
  a.voiceIndex = 4;
  a.notes = {VoiceNote{55, 0, 1, true}, VoiceNote{57, 1, 1, false}};
  HarmonyVoice b;
  b.notes = {VoiceNote{48, 0, 2, true}};
  std::vector<HarmonyVoice> voices = {a, b};
  auto repair = rp::repair_voices_snap_form(voices);
  ASSERT_EQ(repair.size(), 2u);
  // The id comes from the list position, so the voice with index 4 is still voice-0.
  EXPECT_EQ(repair[0].id, "voice-0");
  EXPECT_EQ(repair[1].id, "voice-1");
  EXPECT_EQ(repair[0].notes[1].velocity, 0.8);
  EXPECT_EQ(repair[0].notes[1].start, 1);
  repair[0].notes[1].pitch = 59;
  repair[0].notes[1].start = 9;  // only pitches travel back
  // An emptied repair voice must leave its original alone, so the 48 below has to survive.
  repair[1].notes.clear();
  // Matching goes by position, so the repaired notes must keep the order of the originals.
  rp::copy_back_pitches(voices, repair);
  EXPECT_EQ(voices[0].notes[1].pitch, 59);
  EXPECT_EQ(voices[0].notes[1].start, 1);
  EXPECT_FALSE(voices[0].notes[1].isChordTone);
  EXPECT_EQ(voices[1].notes[0].pitch, 48);
}

TEST(TierTwoInputBuilder, CeilingPenaltyAndMelodicLinePlacement) {
  OracleInput in;
  in.voiceCount = 1;
  in.melodyNotes = {harmony_core::types::Note{60, 0, 1, {}, {}}};
  in.durationMode = "normal";
  in.styleProfile.voiceLeading.melodyCeilingPenalty = -7;
  Tier1Result tier1;
  tier1.melodyRange = MelodyRangeAnalysis{60, 72, 66, 12, 4};

  // With voices on both sides of the melody the ceiling penalty has to be 0. The -7 from the
  // profile counts again once the placement is below.
  in.placement = "both";
  auto built = harmony_core::engine::oracle_tier2_input_builder::build_oracle_tier2_input(in, tier1, std::nullopt);
  EXPECT_EQ(built.styleProfile.voiceLeading.melodyCeilingPenalty, 0.0);
  EXPECT_FALSE(built.neuralVoicingPredictions.has_value());
  EXPECT_EQ(built.durationMode, "normal");
  ASSERT_TRUE(built.voiceRanges.has_value());
  EXPECT_EQ(built.voiceRanges->size(), 1u);

  in.placement = "below";
  built = harmony_core::engine::oracle_tier2_input_builder::build_oracle_tier2_input(in, tier1, std::nullopt);
  EXPECT_EQ(built.styleProfile.voiceLeading.melodyCeilingPenalty, -7);

  // A line placed below with no room there but room above moves above.
  in.styleProfile.voiceLeading.candidateStrategy = "melodic-line";
  harmony_core::engine::style_profiles::MelodicLineConfig config;
  config.placement = "below";
  // A spacing of 100 under the lowest melody note, 60, would end at -40, so no pitch is left
  // below.
  config.minMelodySpacing = 100;
  in.styleProfile.voiceLeading.melodicLineConfig = config;
  built = harmony_core::engine::oracle_tier2_input_builder::build_oracle_tier2_input(in, tier1, std::nullopt);
  // The stored word becomes "either", not "above", so code that reads the placement must accept
  // that value.
  EXPECT_EQ(built.styleProfile.voiceLeading.melodicLineConfig->placement, "either");
  in.styleProfile.voiceLeading.candidateStrategy = "chord-tones";
  built = harmony_core::engine::oracle_tier2_input_builder::build_oracle_tier2_input(in, tier1, std::nullopt);
  // The placement is rewritten for the melodic-line strategy alone. Under another strategy the
  // config comes back equal to the one put in, still saying "below".
  EXPECT_EQ(built.styleProfile.voiceLeading.melodicLineConfig, config);
}

TEST(RouteDispatch, SequentialRouteIsRefused) {
  OracleInput in;
  in.voiceCount = 2;
  in.styleProfile.voiceLeading.useSequentialMultiVoice = true;
  in.styleProfile.voiceLeading.candidateStrategy = "chord-tones";
  auto rng = harmony_core::engine::stochastic_sampling::SamplingRng::seeded(1);
  harmony_core::engine::stochastic_sampling::CountingDraw draw(rng);
  const auto r = rp::run_resolved_pipeline(in, Tier1Result{}, std::nullopt, rp::OracleGeneratorConfig{}, draw,
                                           [] { return 0.0; });
  // The refusal is asserted when the route policy picks this route for the input. It has to arrive
  // as an error value, and the text is compared in full, so rewording it breaks this case.
  if (harmony_core::engine::oracle_route_policy::resolve_oracle_pipeline_route(in) == "sequential-multi-voice") {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "sequential-multi-voice route is dead code (no production profile enables it; plan \u00a72)");
  }
}

TEST(RouteProbes, RangeSeparationAndArgumentErrors) {
  namespace probes = harmony_core::api::route_probes;
  // The arguments come as one JSON array, the list of ranges first and then the number 3 to match
  // the three ranges.
  const auto r = probes::generate_voices_enforce_range_separation(json("[[[60,72],[60,72],[50,72]],3]"));
  ASSERT_TRUE(r.ok()) << r.error();
  // The floors stay as given and the ceilings fall by 2 from voice to voice: 72, 70, 68.
  EXPECT_EQ(tsr::json::to_string(r.value()), R"([{"min":60,"max":72},{"min":60,"max":70},{"min":50,"max":68}])");
  // Missing arguments must come back as errors and not as crashes. The calls leave out the second
  // argument, give an incomplete object, and pass nothing at all.
  EXPECT_FALSE(probes::generate_voices_enforce_range_separation(json("[[[60,72]]]")).ok());
  EXPECT_FALSE(probes::generate_voices_generate_voices(json("[{\"seed\":1}]")).ok());
  EXPECT_FALSE(probes::route_pipelines_run_simultaneous_tier3_pipeline(json("[]")).ok());
}
