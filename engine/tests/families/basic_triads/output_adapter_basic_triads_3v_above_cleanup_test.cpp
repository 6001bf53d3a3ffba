/*
 * Checks how harmony voices stacked above a melody are scored, searched and repaired. The first
 * tests pin the terms of the stack cost and the candidate rank to exact numbers, and the search
 * test then builds on that cost, where lower is better. The cleanup tests run the whole pass
 * through one shared setup and compare pitches before and after. The last tests cover the lookups
 * that give the melody pitch, the triad in force and the room under the ceiling.
 */
#include "families/basic_triads/output_adapter_basic_triads_3v_above_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "families/basic_triads/output_adapter_basic_triads_3v_above_shared.hpp"
#include "support/three_voice_support.hpp"

namespace above = harmony_core::engine::output_adapter_basic_triads_3v_above_cleanup;
namespace shared = harmony_core::engine::output_adapter_basic_triads_3v_above_shared;
namespace pv = harmony_core::engine::output_adapter_pass_values;
using harmony_core::types::Note;
using three_voice_support::line;
using three_voice_support::pitches;
using three_voice_support::voices_of;

namespace {

// Pitch classes count semitones from C, so 64 falls on 4 and is in the scale, while 61 falls on 1
// and is not.
const std::vector<double> kCScale = {0, 2, 4, 5, 7, 9, 11};

TEST(AboveStackCost, ThreeChordTonesWithoutClashes) {
  above::AboveStackPosition pos;
  pos.cur = {64, 67, 79};
  pos.m = 60;
  pos.chord = std::array<double, 3>{0, 4, 7};
  // Passing the current stack as the candidate makes motion zero, which leaves the -48 as a fixed
  // base for the sums below.
  EXPECT_DOUBLE_EQ(above::above_stack_cost(pos.cur, pos), -48);
  // The same stack against a scale without E pays the scale term once.
  const std::vector<double> no_e{0, 2, 5, 7, 9, 11};
  pos.scale = no_e;
  EXPECT_DOUBLE_EQ(above::above_stack_cost(pos.cur, pos), -48 + 700);
  // A crossed pair pays the order term; a unison pays it twice, and a close
  // pair high up pays 160 more.
  pos.scale = {};
  const std::vector<double> crossed{64, 79, 67};
  const std::vector<double> unison{64, 79, 79};
  // Voices 1 and 2 each move 12 from {64, 67, 79}, which gives the 24 semitones charged at 1.4.
  EXPECT_DOUBLE_EQ(above::above_stack_cost(crossed, pos), -48 + 1.4 * 24 + 650);
  // Only voice 1 moves here, from 67 to 79, so the motion term covers 12 semitones.
  EXPECT_DOUBLE_EQ(above::above_stack_cost(unison, pos), -48 + 1.4 * 12 + 1300 + 160);
}

TEST(AboveStackCost, CandidateRankTiesKeepPoolOrder) {
  // Voice 0 of three at 64 over melody 60: 63 and 65 both rank 1.
  EXPECT_DOUBLE_EQ(above::above_candidate_rank(63, 64, 60, 0, 3, false), 1);
  EXPECT_DOUBLE_EQ(above::above_candidate_rank(65, 64, 60, 0, 3, false), 1);
  // A voice at or below the melody pays for hugging it.
  EXPECT_DOUBLE_EQ(above::above_candidate_rank(61, 60, 60, 0, 3, true), 1 + 20 + 80);
  // Both 61 and 59 lie one semitone from the current pitch and from the melody, so the 40 between
  // 101 and 141 comes from the side of the melody they are on.
  EXPECT_DOUBLE_EQ(above::above_candidate_rank(59, 60, 60, 0, 3, true), 1 + 20 + 120);
}

// Six lists of 14 pitches allow 14^6 = 7,529,536 combinations, so this search has to end on its
// budget and not by running out of stacks.
TEST(AboveStackSearch, SixVoicesStopAtTheBudget) {
  above::AboveStackPosition pos;
  pos.m = 50;
  pos.cur = {52, 55, 59, 62, 65, 69};
  std::vector<std::vector<double>> lists;
  for (std::size_t v = 0; v < 6; ++v) {
    lists.emplace_back();
    // Each voice's window starts 3 higher than the last: voice 0 gets 51 to 64 and voice 5 gets 66
    // to 79. The overlap is why many combinations are not ascending.
    for (double p = 51; p < 51 + 14; ++p) lists.back().push_back(p + static_cast<double>(v) * 3);
  }
  // The search updates the best stack and its cost in place, so both must start from the same
  // stack, here the current one.
  std::vector<double> best = pos.cur;
  double best_cost = above::above_stack_cost(pos.cur, pos);
  const double start = best_cost;
  EXPECT_EQ(above::search_above_stacks(best, best_cost, lists, pos), above::kStackSearchBudget);
  // Stopping early may miss the cheapest stack but must not return one worse than the start.
  EXPECT_LE(best_cost, start);
  // Three voices score every one of their 1,016 ascending stacks.
  lists.resize(3);
  pos.cur.resize(3);
  best = pos.cur;
  best_cost = above::above_stack_cost(pos.cur, pos);
  // Of the 14^3 = 2,744 combinations, 1,016 rise strictly from voice to voice; only those count as
  // scored.
  EXPECT_EQ(above::search_above_stacks(best, best_cost, lists, pos), 1016u);
}

// The defaults describe a setup in which the pass runs, so a test sets only the fields it is
// about.
struct Pass {
  std::string placement = "above";
  std::optional<double> above_count;
  std::string preset = "basic-triads";
  std::vector<double> melody{60, 62, 64};
  std::vector<pv::ChordStateRecord> chords{{0, "I"}};

  // Builds fresh voices from the lines, lets the pass change them in place and returns their
  // pitches, so the caller's lines stay available for comparison.
  std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& lines) const {
    auto voices = voices_of(lines);
    const auto mel = line(melody);
    above::BasicTriads3vAboveCleanupArgs args;
    args.aboveVoiceCount = above_count;
    args.tonic = 0;
    args.chordStates = chords;
    args.rangeContext.harmonyMaxAbove = 84;
    args.preset = preset;
    args.melodyNotes = mel;
    args.placement = placement;
    args.scalePitchClasses = std::span<const double>(kCScale);
    // No voice has index -1, so none of the stack is marked as the bass.
    args.bassVoiceIdx = -1;
    args.harmonyMinPitchBass = 28;
    args.harmonyMinPitchUpper = 40;
    above::run_output_adapter_basic_triads_3v_above_cleanup_pass(voices, lines.size(), args);
    return pitches(voices);
  }
};

// A changed result stands for a pass that ran. That works only because the input needs repair; a
// stack the pass would keep looks the same either way.
TEST(AboveCleanup, Gate) {
  // A crowded stack with a semitone that every running configuration repairs.
  const std::vector<std::vector<double>> lines{{61, 63, 65}, {62, 64, 66}, {70, 72, 74}};
  struct Case {
    const char* name;
    Pass pass;
    bool changes;
  };
  const auto with = [](auto change) {
    Pass p;
    change(p);
    return p;
  };
  const Case cases[] = {
      {"above", Pass{}, true},
      {"above ignores the count", with([](Pass& p) { p.above_count = 1; }), true},
      {"both without a count", with([](Pass& p) { p.placement = "both"; }), false},
      {"both with 1.5", with([](Pass& p) { p.placement = "both", p.above_count = 1.5; }), false},
      {"both with 2", with([](Pass& p) { p.placement = "both", p.above_count = 2; }), true},
      {"below", with([](Pass& p) { p.placement = "below"; }), false},
      {"another preset", with([](Pass& p) { p.preset = "close-harmony"; }), false},
  };
  // The 1.5 row shows that a fractional count is not rounded up to 2.
  for (const Case& c : cases) EXPECT_EQ(c.pass.run(lines) != lines, c.changes) << c.name;
  // Two voices come back as given, although they are the same crowded pair as in the cases above.
  EXPECT_EQ(Pass{}.run({{61, 63, 65}, {62, 64, 66}}), (std::vector<std::vector<double>>{{61, 63, 65}, {62, 64, 66}}));
}

TEST(AboveCleanup, BothWithTwoAboveKeepsTheThirdVoice) {
  Pass p;
  p.placement = "both";
  p.above_count = 2;
  const auto out = p.run({{61, 63, 65}, {62, 64, 66}, {48, 50, 52}});
  // The third voice lies under the melody, so it is outside the stack being repaired and must keep
  // each pitch.
  EXPECT_EQ(out[2], (std::vector<double>{48, 50, 52}));
  for (std::size_t u = 0; u < 3; ++u) EXPECT_LT(out[0][u], out[1][u]);
}

TEST(AboveCleanup, CrossedVoicesAreSortedUpward) {
  // A clean stack with voices 0 and 1 crossed: nothing beats it by 30, and
  // the closing sort swaps them.
  Pass p;
  p.melody = {60};
  const auto out = p.run({{67}, {64}, {72}});
  EXPECT_EQ(out, (std::vector<std::vector<double>>{{64}, {67}, {72}}));
}

TEST(AboveCleanup, SixVoicesAboveFinish) {
  Pass p;
  p.melody = {50, 52, 53, 55};
  const std::vector<std::vector<double>> lines{
      {52, 53, 55, 57}, {55, 57, 59, 60}, {59, 60, 62, 64}, {62, 64, 65, 67}, {65, 67, 69, 71}, {69, 71, 72, 74}};
  const auto out = p.run(lines);
  // Equal neighbours pass here; only a voice above its upper neighbour fails.
  for (std::size_t u = 0; u < 4; ++u)
    for (std::size_t v = 1; v < 6; ++v) EXPECT_LE(out[v - 1][u], out[v][u]);
}

TEST(AboveStackLookups, MelodyTriadRoomAndBelowFlag) {
  const auto melody = line({60, 62, 64});
  // Onsets may be slightly late: 1.005 still counts for the note at beat 1, but 2.02 is too late
  // for beat 2.
  const std::vector<pv::ChordStateRecord> chords{{0, "I"}, {1.005, "IV"}, {2.02, "V"}, {1.005, "ii"}, {1.5, "X"}};
  const auto voice0 = line({64, 65, 67, 69});
  const shared::AboveStackLookups lk(melody, chords, 0, std::span<const double>(kCScale), 84, voice0);
  EXPECT_EQ(lk.triad_at(0), (shared::Triad{0, 4, 7}));
  EXPECT_EQ(lk.triad_at(1), (shared::Triad{2, 5, 9}));  // two chords at 1.005: the later wins
  EXPECT_EQ(lk.triad_at(2), (shared::Triad{2, 5, 9}));  // V starts 0.02 late; "X" is skipped
  EXPECT_EQ(lk.melody_at(3, 3), 64);                    // past the melody: nearest start
  EXPECT_TRUE(lk.room(60));
  EXPECT_FALSE(lk.room(84));
  EXPECT_TRUE(lk.below_allowed(90, 80));  // within 4 of the ceiling
  EXPECT_FALSE(lk.below_allowed(58, 60));
  EXPECT_FALSE(lk.below_allowed(61, 60));
  // Without chord records the triad is empty, so a caller must check it before use.
  EXPECT_FALSE(shared::AboveStackLookups(melody, {}, 0, std::nullopt, 84, voice0).triad_at(0).has_value());
}

TEST(AboveStackLookups, ChordRateVoicesPairByTime) {
  // Two-beat harmony notes over one-beat melody notes: note 1 starts at beat
  // 2, under melody note 2, not melody note 1.
  const auto melody = line({60, 62, 64, 65});
  const auto voice0 = line({67, 69}, 2);
  const shared::AboveStackLookups lk(melody, {}, 0, std::nullopt, 84, voice0);
  EXPECT_FALSE(lk.aligned);
  // Pairing by index would give 62; the start at beat 2 gives 64.
  EXPECT_EQ(lk.melody_at(1, 2), 64);
  const shared::AboveStackLookups aligned(melody, {}, 0, std::nullopt, 84, line({67, 69, 71, 72}));
  EXPECT_EQ(aligned.melody_at(1, 1), 62);
}

}  // namespace
