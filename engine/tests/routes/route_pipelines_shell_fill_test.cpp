/*
 * Checks the route that builds two outer voices as a shell and then fills a voice between them.
 * The steps are tested one by one: ranges for the shell, the window for the fill, moves to the
 * proper side of the melody, separation of unisons, copying repairs back within limits, and the
 * final semitone and scale passes. Most steps change the voice list in place, so later checks in a
 * case see the result of earlier ones. Voice order matters throughout: 0 is the top of the shell,
 * 1 the fill and 2 the bottom.
 */
#include "routes/route_pipelines_shell_fill.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "routes/route_pipelines.hpp"
#include "routes/route_pipelines_internal.hpp"
#include "voicing/stochastic_sampling.hpp"

namespace {

using namespace harmony_core::engine;
using route_pipelines::shell_fill::Pitches;
using tier2_types::HarmonyVoice;
using tier2_types::VoiceRange;

// Each inner list becomes one voice with notes a beat apart, so position j means the same moment
// in every voice.
std::vector<HarmonyVoice> voices_of(const Pitches& pitches) {
  std::vector<HarmonyVoice> out;
  for (std::size_t i = 0; i < pitches.size(); ++i) {
    HarmonyVoice v;
    v.voiceIndex = static_cast<double>(i);
    for (std::size_t j = 0; j < pitches[i].size(); ++j) {
      v.notes.push_back({pitches[i][j], static_cast<double>(j), 1, true});
    }
    out.push_back(std::move(v));
  }
  return out;
}

TEST(ShellFillRoute, OuterRangesCapTheLowerVoiceUnderTheUpperFloor) {
  struct Case {
    VoiceRange first, last, expected_b;
  };
  // The lower voice may reach 5 above the upper voice's floor: 50 + 5 = 55 in the second row. In
  // the third, 44 + 5 = 49 would leave too little, and the ceiling is 50, ten above its own floor.
  // A lower ceiling that already fits is never raised, as 54 in the last row shows.
  for (const auto& c : {Case{{55, 79}, {40, 60}, {40, 60}}, Case{{50, 79}, {40, 60}, {40, 55}},
                        Case{{44, 79}, {40, 60}, {40, 50}}, Case{{60, 79}, {48, 54}, {48, 54}}}) {
    const auto r = route_pipelines::shell_fill::shell_ranges(c.first, c.last);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], c.first);
    EXPECT_EQ(r[1], c.expected_b) << c.first.min << " " << c.last.max;
  }
}

TEST(ShellFillRoute, FillWindowFromTheShell) {
  EXPECT_EQ(route_pipelines::shell_fill::fill_window({67, 72, 69}, {48, 43, 50}), (VoiceRange{50, 68}));
  // The closest shell pitches, 52 and 60, are 8 apart. The expected window is 16 wide around the
  // same centre, 56, so it reaches past both.
  EXPECT_EQ(route_pipelines::shell_fill::fill_window({60, 62}, {52, 50}), (VoiceRange{48, 64}));
  // B above A: the window is handed on as computed.
  const auto crossed = route_pipelines::shell_fill::fill_window({50}, {70});
  // A caller has to be ready for a minimum above the maximum, as the window is not put in order
  // here.
  EXPECT_GT(crossed.min, crossed.max);
}

TEST(ShellFillRoute, VoicesMoveToTheirSideAndUnisonsSeparate) {
  // a = 1: A goes above the melody, F and B below it.
  auto voices = voices_of({{55}, {60}, {62}});
  // The moves are whole octaves. The fill starts on the melody note 60 itself, which does not
  // count as below, so it drops to 48.
  route_pipelines::shell_fill::place_on_melody_side(voices, {60}, 1);
  EXPECT_EQ(voices[0].notes[0].pitch, 67);
  EXPECT_EQ(voices[1].notes[0].pitch, 48);
  EXPECT_EQ(voices[2].notes[0].pitch, 50);

  auto unison = voices_of({{60}, {60}, {40}});
  route_pipelines::shell_fill::separate_unisons(unison, {72}, 0);
  // The fill gives way, not the top voice, and 60 - 12 = 48 still lies over the bottom voice at
  // 40.
  EXPECT_EQ(unison[1].notes[0].pitch, 48);
  auto low = voices_of({{45}, {45}, {40}});
  route_pipelines::shell_fill::separate_unisons(low, {72}, 0);
  // An octave down would be 33, under the bottom voice at 40, so the fill goes up to 57 instead.
  EXPECT_EQ(low[1].notes[0].pitch, 57);
}

TEST(ShellFillRoute, RepairsMayMoveAPitchByFourAndWideGapsGoBack) {
  auto voices = voices_of({{72, 72}, {60, 60}, {50, 50}});
  // The snapshot has to be taken before any repair is copied in, because both later passes measure
  // against it.
  const Pitches before = route_pipelines::shell_fill::snapshot(voices);
  const auto repaired = route_pipelines::internal::route_repair_voices(voices_of({{76, 77}, {60, 60}, {50, 50}}));
  route_pipelines::shell_fill::tolerant_copy_back(voices, repaired, before);
  EXPECT_EQ(voices[0].notes[0].pitch, 76);  // moved 4: taken
  EXPECT_EQ(voices[0].notes[1].pitch, 72);  // moved 5: dropped
  route_pipelines::shell_fill::wide_gap_restore(voices, before);
  EXPECT_EQ(voices[0].notes[0].pitch, 72);  // 76 - 50 > 24: the voice that moved goes back

  auto doubled = voices_of({{76}, {72}, {50}});
  route_pipelines::shell_fill::wide_gap_restore(doubled, {{72}, {72}, {50}});
  // The gap is 26 here as well, but the earlier pitch 72 is now held by voice 1, and a wide gap is
  // preferred to a unison.
  EXPECT_EQ(doubled[0].notes[0].pitch, 76);  // going back would double voice 1
}

TEST(ShellFillRoute, SemitonesWidenUpwardsIntoTheScale) {
  const std::vector<double> c_major{0, 2, 4, 5, 7, 9, 11};
  auto voices = voices_of({{65, 64, 62}, {64, 64, 64}, {40, 40, 40}});
  route_pipelines::shell_fill::widen_semitones(voices, c_major);
  // 65 over 64 is a semitone. 66 is not in the scale, so the upper voice goes on to 67.
  EXPECT_EQ(voices[0].notes[0].pitch, 67);
  EXPECT_EQ(voices[0].notes[1].pitch, 64);  // unison stays
  EXPECT_EQ(voices[0].notes[2].pitch, 62);  // crossed stays
  auto lower = voices_of({{72}, {60}, {59}});
  route_pipelines::shell_fill::widen_semitones(lower, c_major);
  // The rule also covers the lower pair: 60 over 59 is too close and 61 is outside the scale, so
  // the fill moves to 62.
  EXPECT_EQ(lower[1].notes[0].pitch, 62);
}

TEST(ShellFillRoute, ScaleLockMovesToTheNearestScalePitch) {
  const std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
  auto voices = voices_of({{61, 66, 62}});
  input_adapter::OracleInput request;
  // 61 lies halfway between 60 and 62, and 66 between 65 and 67. Both ties go down.
  EXPECT_TRUE(route_pipelines::internal::scale_lock_pass(voices, request, scale));
  EXPECT_EQ(voices[0].notes[0].pitch, 60);
  EXPECT_EQ(voices[0].notes[1].pitch, 65);
  EXPECT_EQ(voices[0].notes[2].pitch, 62);
  // The return value says whether a pitch changed, so a second run over locked voices must report
  // false.
  EXPECT_FALSE(route_pipelines::internal::scale_lock_pass(voices, request, scale));
}

TEST(ShellFillRoute, EmptyResultIsFlaggedAsAFallback) {
  const auto out = route_pipelines::internal::empty_result();
  EXPECT_TRUE(out.voices.empty());
  // The flag and a score of 0 mark this as a failed run, although spacing keeps its full 1.
  EXPECT_TRUE(out.metadata.fallbackUsed);
  EXPECT_EQ(out.qualityScore.overallScore, 0);
  EXPECT_EQ(out.qualityScore.spacingQuality, 1);
}

TEST(ShellFillRoute, RepairVoiceFormsAndPitchCopyBack) {
  auto voices = voices_of({{60}, {55}});
  voices[1].voiceIndex = 2.9;
  const auto route = route_pipelines::internal::route_repair_voices(voices);
  // This form takes the id from the voice index with the fraction cut off, 2.9 to 2, while the
  // snap form below uses the list position. The velocities differ as well, so the two are not
  // interchangeable.
  EXPECT_EQ(route[1].id, "voice-2");
  EXPECT_EQ(route[1].notes[0].velocity, 0.7);
  const auto snap = route_pipelines::repair_voices_snap_form(voices);
  EXPECT_EQ(snap[1].id, "voice-1");
  EXPECT_EQ(snap[1].notes[0].velocity, 0.8);
  auto shorter = route;
  shorter.pop_back();
  shorter[0].notes[0].pitch = 64;
  // The repaired list is one voice short, and the voice without a partner has to keep its pitch.
  route_pipelines::copy_back_pitches(voices, shorter);
  EXPECT_EQ(voices[0].notes[0].pitch, 64);
  EXPECT_EQ(voices[1].notes[0].pitch, 55);
}

}  // namespace

namespace {

TEST(ShellFillRoute, RefusesAnEmptyRangeList) {
  harmony_core::engine::input_adapter::OracleInput request;
  // With no voices there are no ranges to shape a shell from. The route must answer with an error
  // instead of reading the first and last entry of an empty list.
  request.voiceCount = 0;
  harmony_core::engine::tier1_orchestrator::Tier1Result tier1;
  auto rng = harmony_core::engine::stochastic_sampling::SamplingRng::seeded(1);
  const auto result = harmony_core::engine::route_pipelines::run_shell_fill_pipeline(request, tier1, std::nullopt, rng,
                                                                                     [] { return 0.0; });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "shell-fill route requires non-empty voice ranges (voiceCount >= 3)");
}

}  // namespace
