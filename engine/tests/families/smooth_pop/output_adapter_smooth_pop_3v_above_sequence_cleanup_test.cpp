/*
 * Checks the repair of two voices above the melody and one below it, from its smallest pitch tests
 * up to the whole pass. The early tests pin the helpers that judge a single stack, price it, price
 * the step to the next one and list the pitches a voice may take. The later ones run the gated
 * pass and one of its stages on real voice lines. A stack is written as lower voice, upper voice,
 * below voice, which is also the order of the voice lists. The work counters are shared state, so
 * a test resets them before it counts a call.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "families/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_parts.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_stages.hpp"
#include "request/work_count.hpp"
#include "support/smooth_pop_support.hpp"

namespace sq = harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup;
namespace rp = harmony_core::engine::output_adapter_range_policy;
namespace work_count = harmony_core::engine::work_count;
using harmony_core::types::Note;
using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Three voices, two above the melody and the one at index 2 below it, with 84 as the ceiling
// above. Only the ceiling of the below voice varies between tests.
sq::AboveContext context(double below_ceiling = 84) {
  sq::AboveContext ctx;
  ctx.range = rp::from_scalars("above", 3, 2, 2, below_ceiling, 84, 28, 40);
  return ctx;
}

// C major with root 0 and fifth 7 known. Root and fifth are optional, so a test can clear them in
// a copy.
const sq::ChordFacts kTonic{{0, 4, 7}, 0, 4, 7};

}  // namespace

TEST(SmoothPopAboveSequence, PitchTests) {
  for (const auto& [d, clean] : std::vector<std::pair<double, bool>>{
           {7, true}, {6, false}, {2, false}, {10, true}, {11, true}, {13, true}, {0, false}})
    EXPECT_EQ(sq::is_clean_above(60 + d, 60), clean) << d;
  EXPECT_TRUE(sq::is_low_close_pair(52, 55));
  // Nearness alone does not decide: 53 and 55 lie closer together than 52 and 55, yet only the
  // latter count as a low close pair.
  EXPECT_FALSE(sq::is_low_close_pair(53, 55));
  EXPECT_FALSE(sq::is_low_close_pair(50, 61));
  // Comparisons with NaN are false, and the expected answer is that such a pair is not flagged.
  EXPECT_FALSE(sq::is_low_close_pair(std::nan(""), 50));
  // An empty class list sets no limit on the classes, so the shape alone decides here; at 71 the
  // upper voice is 7 over the lower and the shape fails.
  EXPECT_TRUE(sq::is_redistributed_shape({}, 64, 67, 48, 60));
  EXPECT_FALSE(sq::is_redistributed_shape({}, 64, 71, 48, 60));
  EXPECT_TRUE(sq::is_redistributed_shape(kTonic.pcs, 64, 67, 48, 60));
  EXPECT_FALSE(sq::is_redistributed_shape(kTonic.pcs, 64, 64 + 4, 48, 60));  // G sharp off the chord
  EXPECT_TRUE(sq::extension_pcs(false, 0).empty());
  EXPECT_EQ(sq::extension_pcs(true, 0), (std::vector<double>{2, 5, 9, 10, 11}));
  // Class 9 is not in C major, so it passes only while extensions are switched on.
  EXPECT_TRUE(sq::is_chord_or_extension_pc(kTonic.pcs, true, 9, 0));
  EXPECT_FALSE(sq::is_chord_or_extension_pc(kTonic.pcs, false, 9, 0));
  // Seven octaves of E centred on 52, the E nearest to 50, reaching 36 to either side.
  EXPECT_EQ(sq::octave_placements(64, 50), (std::array<double, 7>{16, 28, 40, 52, 64, 76, 88}));

  const std::vector<Note> one = voices_of({{67}})[0].notes;
  const std::vector<Note> three = voices_of({{60, 62, 64}})[0].notes;  // starts 0, 1, 2
  EXPECT_EQ(sq::melody_pitch_at(one, 5, 100), 67);
  EXPECT_EQ(sq::melody_pitch_at(three, 5, 1.5), 62);  // 1 and 2 equally near: the earlier
  // The first note has no predecessor, so the time decides: the note starting at 2 is 64. The last
  // note has no successor either, and time 0 gives 60 below.
  EXPECT_EQ(sq::previous_melody_pitch(three, 0, 2), 64);
  EXPECT_EQ(sq::previous_melody_pitch(three, 2, 0), 62);
  EXPECT_EQ(sq::next_melody_pitch(three, 2, 0), 60);
}

TEST(SmoothPopAboveSequence, NodeCostTerms) {
  const auto ctx = context();
  const sq::ChordFacts none;
  // Prices one stack without any chord facts, so the sums below hold interval and register terms
  // but nothing for root or fifth.
  const auto cost = [&](sq::Pitches p, double m, bool fit = false, bool cand = false) {
    return sq::stack_node_cost(ctx, sq::make_stack(p, m, fit, cand), p, none, m);
  };
  EXPECT_EQ(cost({64, 67, 55}, 67), kInf);  // U on the melody
  // The same stack as in the next check, where it costs 3714. Setting the fit flag makes the clash
  // with the melody a refusal instead of a price.
  EXPECT_EQ(cost({66, 76, 55}, 67, true), kInf);
  // L a semitone under the melody: 2400 under, 900 harsh, 360 near-harsh and
  // 15 × 2 off its table; U − L = 10 and L − B = 11 are 1 off theirs.
  EXPECT_DOUBLE_EQ(cost({66, 76, 55}, 67), 2400 + 900 + 360 + 30 + 15 + 9);
  // U − L = 1: harsh, near-harsh and close; U 2 off its table, the pair 2 off, L − B 2 off.
  EXPECT_DOUBLE_EQ(cost({71, 72, 55}, 67), 1800 + 520 + 900 + 24 + 30 + 9);
  // B = 30: 18 for the low register besides its table distances.
  EXPECT_DOUBLE_EQ(cost({71, 76, 30}, 67), 11 * 20 + 9 * 24 + 18);
  const double rooted =
      sq::stack_node_cost(ctx, sq::make_stack({76, 79, 48}, 72, false, false), {76, 79, 48}, kTonic, 72);
  // Same stack, same melody, but root and fifth unknown. The stack has C at the bottom and G on
  // top, and knowing both facts makes it 20 cheaper.
  sq::ChordFacts no_root = kTonic;
  no_root.root.reset();
  no_root.fifth.reset();
  const double plain =
      sq::stack_node_cost(ctx, sq::make_stack({76, 79, 48}, 72, false, false), {76, 79, 48}, no_root, 72);
  EXPECT_DOUBLE_EQ(plain - rooted, 20);
  // The calls above have already been counted, so the reset is what makes the expected count
  // exactly one.
  work_count::reset();
  cost({71, 76, 55}, 67);
  EXPECT_EQ(work_count::counts()[11], 1u);
}

TEST(SmoothPopAboveSequence, TransitionCostWorkedValues) {
  const auto stack = [](double l, double u, double b, double m) { return sq::make_stack({l, u, b}, m, true, true); };
  // A cost may be negative: holding a redistributed stack still earns 22. The last sum contains
  // the same 22, yet moving everything with the melody still ends at 564.42.
  EXPECT_DOUBLE_EQ(sq::stack_transition_cost(stack(64, 67, 48, 60), stack(64, 67, 48, 60)), -22);
  EXPECT_DOUBLE_EQ(sq::stack_transition_cost(stack(64, 67, 48, 60), stack(76, 67, 48, 60)), 492.24);
  EXPECT_DOUBLE_EQ(sq::stack_transition_cost(stack(64, 67, 48, 60), stack(64, 77, 48, 60)), 101.5);
  // L and B up an octave: both leaps, both octave terms, 2 × 260; the L–B spacing holds.
  EXPECT_DOUBLE_EQ(sq::stack_transition_cost(stack(64, 79, 48, 60), stack(76, 79, 60, 60)),
                   1.02 * 12 + 1.24 * 12 + 270 + 314 + 180 + 220 + 520 + 1.2 * 12 - 10);
  // The whole redistributed stack up a whole tone with the melody.
  EXPECT_DOUBLE_EQ(sq::stack_transition_cost(stack(64, 67, 48, 60), stack(66, 69, 50, 62)),
                   1.02 * 2 + 0.95 * 2 + 1.24 * 2 - 22 + 340 + 240);
  work_count::reset();
  sq::stack_transition_cost(stack(64, 67, 48, 60), stack(64, 67, 48, 60));
  EXPECT_EQ(work_count::counts()[12], 1u);
}

// The configured ceiling of 70 applies up to a melody of 83 but gives way to 80 at 84. Under a
// melody of 110 the limit is 96, and under a low melody of 60 it is 59, so the voice stays below
// the melody.
TEST(SmoothPopAboveSequence, BelowSupportCeiling) {
  const auto ctx = context(70);
  for (const auto& [m, ceiling] : std::vector<std::pair<double, double>>{{83, 70}, {84, 80}, {110, 96}, {60, 59}})
    EXPECT_EQ(sq::resolve_smooth_pop_below_support_max_pitch(ctx, m), ceiling) << m;
}

TEST(SmoothPopAboveSequence, VoiceCandidates) {
  const auto ctx = context();
  // The floor does not simply rise with the melody: it goes from 30 to 33 and falls back to 28 at
  // 59. The current pitch, an octave under the melody, is above the floor in each row.
  for (const auto& [m, floor] : std::vector<std::pair<double, double>>{{46, 30}, {47, 31}, {58, 33}, {59, 28}}) {
    const auto list = sq::voice_candidate_pitches(ctx, sq::Role::Below, kTonic, m - 12, m, std::nullopt);
    // The loop below would pass on an empty list without checking anything.
    ASSERT_FALSE(list.empty());
    EXPECT_LE(list.size(), 24u);
    for (const double x : list) {
      EXPECT_GE(x, floor) << m;
      EXPECT_LT(x, m) << m;
    }
  }
  // Nothing under the floor: the current pitch alone.
  auto high_floor = context();
  // A floor of 100 lies over the ceiling of 84, so no pitch is in range.
  high_floor.floorUpper = 100;
  EXPECT_EQ(sq::voice_candidate_pitches(high_floor, sq::Role::Upper, kTonic, 76, 72, 74), (std::vector<double>{76}));
}

TEST(SmoothPopAboveSequence, SharedRepairOperations) {
  const auto voices = voices_of({{60, 60, 60, 62}, {67, 67, 67, 67}, {48, 48, 48, 48}});
  EXPECT_EQ(sq::count_pitch_run_length(voices, 0, 0, 4, 60), 3);
  EXPECT_EQ(sq::count_pitch_run_length(voices, 0, 3, 4, 62), 1);
  // Counts in both directions from note 1: notes 0, 1 and 2 make 3. The note count of 3 keeps the
  // equal note 3 out of the run.
  EXPECT_EQ(sq::count_pitch_run_length(voices, 1, 1, 3, 67), 3);
  // Distinct classes are counted, the melody's C included: E, G and C make 3 because the doubled G
  // counts once.
  EXPECT_EQ(sq::stack_pitch_class_fit({64, 67, 55}, kTonic.pcs, true, 72, 0), 3);
  EXPECT_EQ(sq::stack_pitch_class_fit({64, 69, 55}, kTonic.pcs, true, 72, 0), 4);  // A counts as an extension
  EXPECT_FALSE(sq::introduces_new_clash({64, 67, 55}, {64, 67, 55}, 60));
  // The proposed stack comes first and the present one second. Moving the lower voice to 61 puts
  // it a semitone over the melody.
  EXPECT_TRUE(sq::introduces_new_clash({61, 67, 55}, {64, 67, 55}, 60));
  EXPECT_TRUE(sq::introduces_new_clash({64, 79, 55}, {64, 67, 55}, 60));  // the pair opens past an octave
  EXPECT_DOUBLE_EQ(sq::upper_pitch_rank_key(76, 60, {64, 76, 48}, kTonic.pcs), 0 + 140);  // a tenth: no distance
}

TEST(SmoothPopAboveSequence, GateAndRoles) {
  // The first voice starts a semitone over the melody and ends on it, so unchanged lines could not
  // meet the role checks further down.
  const Lines lines = {{61, 63, 64}, {66, 68, 69}, {48, 50, 52}};
  const std::vector<Note> mel = voices_of({{60, 62, 64}})[0].notes;
  const std::vector<harmony_core::engine::output_adapter_chord_metadata::MetaChordState> chords = {{0, "I", {}}};
  const auto run = [&](const std::string& placement, std::optional<double> count, const std::string& preset) {
    auto voices = voices_of(lines);
    sq::SmoothPop3vAboveSequenceCleanupArgs a;
    smooth_pop_support::fill_request(a, chords, preset, placement, mel);
    a.aboveVoiceCount = count;
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    a.rangeContext = rp::from_scalars(placement, 3, count, 2, 84, 84, 28, 40);
    sq::run_output_adapter_smooth_pop_3v_above_sequence_cleanup_passes(voices, 3, a);
    return pitches(voices);
  };
  EXPECT_EQ(run("above", std::nullopt, "smooth-pop-chords"), lines);  // all three above: no below voice
  EXPECT_EQ(run("both", std::nullopt, "smooth-pop-chords"), lines);
  EXPECT_EQ(run("both", 3, "smooth-pop-chords"), lines);
  // Placement and count are right here, so the preset alone keeps the pass out.
  EXPECT_EQ(run("above", 2, "close-harmony"), lines);
  for (const auto& [placement, count] : std::vector<std::pair<std::string, double>>{{"above", 2}, {"both", 2}}) {
    const Lines out = run(placement, count, "smooth-pop-chords");
    EXPECT_NE(out, lines) << placement;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_LT(out[2][i], mel[i].pitch) << placement << i;
      EXPECT_GT(out[0][i], mel[i].pitch) << placement << i;
      EXPECT_LT(out[0][i], out[1][i]) << placement << i;
    }
    // This starts again from the original lines, not from the result. It shows that a repeated
    // call gives the same answer, not that the pass leaves its own output alone.
    EXPECT_EQ(run(placement, count, "smooth-pop-chords"), out);
  }
}

TEST(SmoothPopAboveSequence, HighRunRestartsAreBounded) {
  // The upper voice holds 110 for eight notes over a melody near 100: each
  // write breaks the run and the scan starts again from the first note.
  const std::vector<Note> mel = voices_of({{98, 101, 100, 100, 98, 100, 99, 99}})[0].notes;
  const Lines lines = {{107, 107, 106, 107, 103, 103, 103, 103},
                       {110, 110, 110, 110, 110, 110, 110, 110},
                       {82, 81, 86, 81, 82, 84, 83, 84}};
  auto ctx = context();
  ctx.melody = mel;
  ctx.chords = {{0, "I", {}}};
  // Each call works on a new copy of the lines, so the results for different bounds start from the
  // same notes and can be compared.
  const auto stage = [&](std::size_t bound, std::size_t& restarts) {
    auto voices = voices_of(lines);
    sq::AboveRun run{voices, ctx, 8};
    restarts = sq::break_high_upper_runs(run, bound);
    return pitches(voices);
  };
  std::size_t free_restarts = 0, bounded_restarts = 0, none = 0;
  // A bound of 32 is far over the 3 restarts needed, so this run ends by itself and not at the
  // bound.
  const Lines free = stage(4 * 8, free_restarts);
  const Lines bounded = stage(1, bounded_restarts);
  EXPECT_EQ(free_restarts, 3u);
  // The bound limits restarts, not writes: one restart allows two writes, and a bound of 0 still
  // allows the first.
  EXPECT_EQ(bounded_restarts, 1u);
  EXPECT_NE(bounded, free);  // stopped after the second write
  EXPECT_NE(bounded, lines);
  EXPECT_NE(stage(0, none), lines);  // the first write still happens
  EXPECT_EQ(none, 0u);
  // Left alone, the stage ends when a whole scan writes nothing: no run of
  // four equal pitches at 108 or above is left.
  for (std::size_t i = 0; i + 3 < 8; ++i)
    EXPECT_FALSE(free[1][i] >= 108 && free[1][i] == free[1][i + 1] && free[1][i] == free[1][i + 2] &&
                 free[1][i] == free[1][i + 3])
        << i;
}
