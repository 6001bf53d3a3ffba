// The two stack cleanups of the soft-redistributed shape: two voices above
// the melody and one below.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "families/smooth_pop/final_pass_smooth_pop_3v_above_stack_cleanup.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup.hpp"
#include "support/smooth_pop_support.hpp"

namespace sc = harmony_core::engine::final_pass_smooth_pop_3v_above_stack_cleanup;
namespace sr = harmony_core::engine::output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup;
namespace rp = harmony_core::engine::output_adapter_range_policy;
namespace pv = harmony_core::engine::output_adapter_pass_values;
using harmony_core::types::Note;
using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {

const std::vector<double> kTriad = {0, 4, 7};

struct Request {
  std::vector<double> melody;
  Lines lines;
  std::optional<double> above_voice_count = 2;
  std::string placement = "above";
  std::string preset = "smooth-pop-chords";
};

// Runs both passes on their own copies of the voices.
std::pair<Lines, Lines> run_both(const Request& r) {
  const std::vector<Note> mel = voices_of({r.melody})[0].notes;
  const auto range = rp::from_scalars(r.placement, 3, r.above_voice_count, 2, 84, 84, 28, 40);
  auto a = voices_of(r.lines);
  const std::vector<pv::ChordStateRecord> records = {{0, "I"}};
  sc::SmoothPop3vAboveSoftRedistributedStackCleanupArgs sa;
  sa.preset = r.preset;
  sa.placement = r.placement;
  sa.melodyNotes = mel;
  sa.scalePitchClasses = std::span<const double>(smooth_pop_support::kCMajorScale);
  sa.rangeContext = range;
  sa.bassVoiceIdx = 2;
  sa.harmonyMinPitchBass = 28;
  sa.harmonyMinPitchUpper = 40;
  sa.aboveVoiceCount = r.above_voice_count;
  sa.tonic = 0;
  sa.chordStates = records;
  sc::apply_smooth_pop_3v_above_soft_redistributed_stack_cleanup(a, 3, sa);

  auto b = voices_of(r.lines);
  const std::vector<harmony_core::engine::output_adapter_chord_metadata::MetaChordState> chords = {{0, "I", {}}};
  sr::SmoothPop3vAboveSoftRedistributionCleanupArgs ra;
  smooth_pop_support::fill_request(ra, chords, r.preset, r.placement, mel);
  ra.aboveVoiceCount = r.above_voice_count;
  ra.rangeContext = range;
  ra.bassVoiceIdx = 2;
  ra.harmonyMinPitchBass = 28;
  ra.harmonyMinPitchUpper = 40;
  sr::run_output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup_passes(b, 3, ra);
  return {pitches(a), pitches(b)};
}

}  // namespace

TEST(SmoothPopSoftRedistributed, OnlyExactlyTwoAboveUnderAboveOrBoth) {
  // Voice 0 a semitone over the melody, voice 1 a tritone over voice 0.
  const Lines harsh = {{61, 62}, {67, 68}, {48, 50}};
  struct Case {
    std::optional<double> count;
    const char* placement;
    bool runs;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, "above", false},
                                         {1, "above", false},
                                         {3, "above", false},
                                         {2.5, "above", false},
                                         {2, "below", false},
                                         {2, "above", true},
                                         {2, "both", true},
                                         {7, "both", false}}) {
    const auto [stack, soft] = run_both({{60, 60}, harsh, c.count, c.placement});
    EXPECT_EQ(stack != harsh, c.runs) << c.placement << " " << c.count.value_or(-1);
    EXPECT_EQ(soft != harsh, c.runs) << c.placement << " " << c.count.value_or(-1);
  }
  // The soft-redistribution cleanup checks the preset; the stack cleanup
  // leaves that to its caller.
  Request other{{60, 60}, harsh};
  other.preset = "close-harmony";
  const auto [stack, soft] = run_both(other);
  EXPECT_NE(stack, harsh);
  EXPECT_EQ(soft, harsh);
}

TEST(SmoothPopSoftRedistributed, RepairedStacksKeepTheShape) {
  const std::vector<double> melody = {60, 62, 64, 65, 67};
  const Lines lines = {{61, 63, 65, 66, 68}, {67, 69, 71, 72, 74}, {48, 62, 47, 53, 67}};
  const auto [stack, soft] = run_both({melody, lines});
  for (const Lines& out : {stack, soft})
    for (std::size_t i = 0; i < melody.size(); ++i) {
      EXPECT_LT(out[2][i], melody[i]) << i;
      EXPECT_LT(out[0][i], out[1][i]) << i;
      EXPECT_GT(out[0][i], melody[i]) << i;
    }
  // A clean stack is left alone by the stack cleanup; the soft-redistribution
  // cleanup re-voices a complete stack whose below voice is over the melody.
  const Lines clean = {{64}, {67}, {48}};
  EXPECT_EQ(run_both({{60}, clean}).first, clean);
  EXPECT_EQ(run_both({{60}, clean}).second, clean);
  const Lines below_up = {{64}, {67}, {72}};
  EXPECT_EQ(run_both({{60}, below_up}).first, below_up);  // not due: no clash, all in the scale
  EXPECT_LT(run_both({{60}, below_up}).second[2][0], 60);
}

TEST(SmoothPopSoftRedistributed, CostsAndThresholds) {
  sc::StackCleanupFrame f;
  EXPECT_DOUBLE_EQ(sc::above_stack_cost(f, {64, 67, 48}, {64, 67, 48}, kTriad, 60), 0);
  // C sharp over C: the missing E 90, 1.2·3 moved, off the triad 140, the
  // semitone to the melody 980 and the tritone to voice 1 760.
  EXPECT_DOUBLE_EQ(sc::above_stack_cost(f, {61, 67, 48}, {64, 67, 48}, kTriad, 60), 1973.6);
  EXPECT_TRUE(sc::above_stack_saving_enough(30));
  EXPECT_FALSE(sc::above_stack_saving_enough(29.9));

  sr::SoftRedistributionFrame g;
  // E and G over C fit their targets by 1 and 1: 12 each.
  EXPECT_DOUBLE_EQ(sr::soft_redistribution_stack_cost(g, {64, 67, 48}, {64, 67, 48}, kTriad, 60, false, false), 24);
  // Crossing, voice 0 aims at 4 above instead of 3 or 5.
  EXPECT_DOUBLE_EQ(sr::soft_redistribution_stack_cost(g, {64, 67, 48}, {64, 67, 48}, kTriad, 60, true, false), 12);
  // G missing costs 140 + 200 (the melody does not sound it either); the top
  // voice's fit 16 → 15 costs 12, 19 → 15 costs 48, and 79 pays 70.
  EXPECT_DOUBLE_EQ(sr::soft_redistribution_stack_cost(g, {64, 76, 52}, {64, 76, 52}, kTriad, 60, false, false) -
                       sr::soft_redistribution_stack_cost(g, {64, 79, 52}, {64, 79, 52}, kTriad, 60, false, false),
                   340 + 12 - 48 - 70);
  for (const auto& [saving, crossing, ok] : std::vector<std::tuple<double, bool, bool>>{
           {25, false, true}, {24.9, false, false}, {18, true, true}, {17.9, true, false}})
    EXPECT_EQ(sr::soft_redistribution_saving_enough(saving, crossing), ok) << saving;
}

TEST(SmoothPopSoftRedistributed, RoleCandidatesStayOnTheirSide) {
  sr::SoftRedistributionFrame g;
  for (const double x : sr::soft_redistribution_role_candidates(g, 2, kTriad, true, 62, 60, false, 0)) EXPECT_LT(x, 60);
  for (const double x : sr::soft_redistribution_role_candidates(g, 0, kTriad, false, 59, 60, false, 84))
    EXPECT_GT(x, 60);
  const auto crossing = sr::soft_redistribution_role_candidates(g, 1, kTriad, false, 59, 60, true, 62);
  EXPECT_LE(crossing.size(), 14u);
  for (const double x : crossing) {
    EXPECT_NE(x, 60);
    EXPECT_LE(x, 62);
  }
  EXPECT_TRUE(std::any_of(crossing.begin(), crossing.end(), [](double x) { return x < 60; }));
  sc::StackCleanupFrame f;
  const auto k = sc::above_stack_role_candidates(f, 0, kTriad, false, 64, 60);
  EXPECT_LE(k.size(), 12u);
  EXPECT_EQ(k.front(), 64);
  // Nothing fits under a ceiling below the melody: the reference alone.
  f.ceilingAbove = 55;
  EXPECT_EQ(sc::above_stack_role_candidates(f, 0, kTriad, false, 64, 60), (std::vector<double>{64}));
}

TEST(SmoothPopSoftRedistributed, TriadFollowsTimedReadableSymbols) {
  const std::vector<pv::ChordStateRecord> states = {{0, "I"}, {2, "??"}, {2.005, "V"}, {4, "vi"}};
  EXPECT_EQ(sc::above_stack_triad(states, 1, 0), (std::vector<double>{0, 4, 7}));
  EXPECT_EQ(sc::above_stack_triad(states, 2, 0), (std::vector<double>{7, 11, 2}));
  EXPECT_EQ(sc::above_stack_triad(states, 5, 2), (std::vector<double>{11, 2, 6}));
  EXPECT_TRUE(sc::above_stack_triad({}, 1, 0).empty());
}
