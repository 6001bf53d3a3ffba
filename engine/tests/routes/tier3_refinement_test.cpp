/*
 * Checks the refinement stage from its parts up to its driver: which cells the block sampler picks
 * and how it rewrites one, how candidate pitches are generated, filtered and scored, when the
 * refinement loop stops, and what the driver reports. Three builders supply the inputs as plain
 * numbers, so expected scores can be worked out by hand. In the fixtures, voice 0 is the upper
 * voice and notes are addressed by voice index and note index. Chords, by contrast, are found by
 * start time, and several cases use half-beat notes to keep index and time apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "routes/bidirectional_refinement.hpp"
#include "routes/blocked_gibbs_sampler.hpp"
#include "routes/candidate_heuristic_contributions.hpp"
#include "routes/candidate_scoring.hpp"
#include "routes/generate_refinement.hpp"

namespace eng = harmony_core::engine;
namespace gibbs = eng::blocked_gibbs_sampler;
namespace cs = eng::candidate_scoring;
namespace br = eng::bidirectional_refinement;
namespace gr = eng::generate_refinement;
using eng::defect_scanner::Defect;
using eng::defect_scanner::DefectType;
using eng::harmonic_skeleton::HarmonicSkeletonResult;
using eng::harmonic_skeleton::SkeletonChord;
using eng::tier2_types::HarmonyVoice;
using gibbs::DefectPosition;
using gibbs::IterationPhase;

namespace {

// Lays the pitches end to end from time 0, so index and start time agree only while `step` is 1.
// With a step of 0.5, the second note has index 1 but start 0.5.
HarmonyVoice voice(std::vector<double> pitches, double index = 0, double step = 1,
                   eng::tier2_types::VoiceRange range = {48, 72}) {
  HarmonyVoice v;
  v.voiceIndex = index;
  v.range = range;
  double t = 0;
  for (double p : pitches) {
    v.notes.push_back({p, t, step, true});
    t += step;
  }
  return v;
}

// Keeps the chords in the order given and sets just position and symbol; the other chord fields
// keep their defaults. An empty list gives a skeleton with no chord at any time, which takes
// chords out of a scoring case.
HarmonicSkeletonResult skeleton(std::vector<std::pair<double, std::string>> chords, double tonic = 0) {
  HarmonicSkeletonResult s;
  s.tonic = tonic;
  for (auto& [at, symbol] : chords) {
    SkeletonChord c;
    c.position = at;
    c.chord = symbol;
    s.skeleton.push_back(c);
  }
  return s;
}

// Type, severity and weight are fixed, so the selection cases differ only in the positions and
// voices a defect names.
Defect defect(std::vector<double> positions, std::vector<double> voices) {
  return Defect{DefectType::VoiceCrossing, "hard", std::move(positions), std::move(voices), 100, ""};
}

// Expected cells read position first, then voice. Exploration adds the neighbours of a defect:
// position 0 gives 0 and 1, as -1 does not exist. Refinement takes the named positions alone and
// drops voice -1. Polish keeps just the first of two defects, and the same cell named twice comes
// out once. In the case with phrase length 3, the order is the position itself, the one before,
// then the one after, and position 3 stays in the result.
TEST(BlockedGibbs, SelectDefectPositions) {
  struct Case {
    std::vector<Defect> defects;
    IterationPhase phase;
    double phrase_length;
    std::vector<DefectPosition> expected;
  };
  const Case cases[] = {
      {{defect({0}, {1})}, IterationPhase::Exploration, 8, {{0, 1}, {1, 1}}},
      {{defect({0, 1}, {-1, 0})}, IterationPhase::Refinement, 8, {{0, 0}, {1, 0}}},
      {{defect({3}, {0}), defect({5}, {1})}, IterationPhase::Polish, 8, {{3, 0}}},
      {{defect({2}, {0}), defect({2}, {0})}, IterationPhase::Refinement, 8, {{2, 0}}},
      // The walk overshoots; the cut keeps three cells.
      {{defect({2, 5}, {0})}, IterationPhase::Exploration, 3, {{2, 0}, {1, 0}, {3, 0}}},
      {{}, IterationPhase::Exploration, 8, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gibbs::select_defect_positions(c.defects, c.phase, c.phrase_length), c.expected)
        << static_cast<int>(c.phase) << " " << c.phrase_length;
  }
}

TEST(BlockedGibbs, ScheduleAndPhases) {
  // The block halves from 8 down to 1, with the drops at iterations 4, 7 and 11. The table fixes
  // the exact iteration of each drop, so a change in rounding shows up here.
  const double expected[] = {8, 8, 8, 8, 4, 4, 4, 2, 2, 2, 2, 1, 1};
  for (int i = 0; i <= 12; ++i) EXPECT_EQ(gibbs::get_block_size_for_iteration(i, 8, 0.5), expected[i]) << i;
  // Both upper edges belong to the earlier phase: 25 of 100 still explores and 60 of 100 still
  // refines. A total of 0 goes straight to Polish, and a negative iteration counts as Exploration.
  EXPECT_EQ(gibbs::get_iteration_phase(25, 100), IterationPhase::Exploration);
  EXPECT_EQ(gibbs::get_iteration_phase(26, 100), IterationPhase::Refinement);
  EXPECT_EQ(gibbs::get_iteration_phase(60, 100), IterationPhase::Refinement);
  EXPECT_EQ(gibbs::get_iteration_phase(61, 100), IterationPhase::Polish);
  EXPECT_EQ(gibbs::get_iteration_phase(0, 0), IterationPhase::Polish);
  EXPECT_EQ(gibbs::get_iteration_phase(-1, 10), IterationPhase::Exploration);
}

TEST(BlockedGibbs, NotesShorterThanABeat) {
  // Two half-beat notes: the melody is read by note index, the chord by the note's start.
  auto profile = gr::default_voice_leading_profile();
  // One preferred interval leaves one candidate per melody pitch, so the outcome is fixed. Melody
  // note 1 gives 65 - 5 = 60, while melody note 0 would give 72 - 5 = 67, the pitch already there;
  // a wrong melody index would therefore show.
  profile.candidateStrategy = "melody-interval";
  profile.preferredIntervals = std::vector<double>{-5};
  const std::vector<HarmonyVoice> voices = {voice({67, 67}, 0, 0.5)};
  // The only chord sits at 0.5, the start of note 1. Looking it up by note index would find
  // nothing at 1 and leave the note unchanged.
  const auto skel = skeleton({{0.5, "V"}});
  const auto out = gibbs::gibbs_step(voices, {72, 65}, skel, 0, 1, 0, profile, {48, 72}, false, std::nullopt);
  EXPECT_EQ(out[0].notes[1].pitch, 60);  // the melody pitch of note 1 minus 5
  EXPECT_EQ(out[0].notes[1].start, 0.5);
  EXPECT_EQ(out[0].notes[0], voices[0].notes[0]);
  // Note 0 starts where no chord starts: unchanged; so is a cell outside the voices.
  EXPECT_EQ(gibbs::gibbs_step(voices, {72, 65}, skel, 0, 0, 0, profile, {48, 72}, false, std::nullopt), voices);
  EXPECT_EQ(gibbs::gibbs_step(voices, {72, 65}, skel, 1, 0, 0, profile, {48, 72}, false, std::nullopt), voices);
}

// Forward context compares the candidate with the previous note of the same voice, backward
// context with the next one. From 60, a step to 62 earns 5 and a leap of nine semitones to 69
// costs 8. The melody is empty in these calls, so no motion term mixes in.
TEST(CandidateScoring, ContextTermsWithTheDefaultProfile) {
  const auto profile = gr::default_voice_leading_profile();
  const std::vector<HarmonyVoice> voices = {voice({60, 62})};
  EXPECT_EQ(cs::score_forward_context(voices, {}, profile, 62, 0, 1), 5);
  EXPECT_EQ(cs::score_forward_context(voices, {}, profile, 69, 0, 1), -8);
  EXPECT_EQ(cs::score_forward_context(voices, {}, profile, 62, 0, 0), 0);  // no previous note
  EXPECT_EQ(cs::score_backward_context(voices, {}, profile, 60, 0, 0), 5);
  EXPECT_EQ(cs::score_backward_context(voices, {}, profile, 60, 0, 1), 0);  // no next note
  // A next note of pitch 0 scores nothing, just as if there were no next note; it is not treated
  // as a leap of 60 semitones.
  EXPECT_EQ(cs::score_backward_context({voice({60, 0})}, {}, profile, 60, 0, 0), 0);
  // Contrary motion against the melody adds its bonus.
  EXPECT_EQ(cs::score_forward_context(voices, {72, 70}, profile, 62, 0, 1), 11);
}

TEST(CandidateScoring, CandidateScoreTerms) {
  const auto profile = gr::default_voice_leading_profile();
  // Between crossed neighbours the crossing costs 100 once.
  const std::vector<HarmonyVoice> crossed = {voice({50}, 0), voice({55}, 1), voice({70}, 2)};
  EXPECT_EQ(cs::score_candidate(60, 1, 0, crossed, {}, skeleton({}), profile, std::nullopt, std::nullopt), -100);
  // The chord tone bonus follows the chord at the note's start (0.5), not at its index.
  const std::vector<HarmonyVoice> halves = {voice({60, 64}, 0, 0.5)};
  const double at_start = cs::score_candidate(67, 0, 1, halves, {}, skeleton({{0.5, "I"}}), profile, std::nullopt,
                                              std::nullopt);
  const double at_index =
      cs::score_candidate(67, 0, 1, halves, {}, skeleton({{1, "I"}}), profile, std::nullopt, std::nullopt);
  EXPECT_EQ(at_start - at_index, 4);
}

// On a tie the earlier candidate wins: 64 and 67 both score 3 and 64 is returned. Empty or unequal
// lists come back as an error value whose text is part of the contract.
TEST(CandidateScoring, SelectBestCandidate) {
  EXPECT_EQ(cs::select_best_candidate({60, 64, 67}, {1, 3, 3}).value(), 64);
  EXPECT_EQ(cs::select_best_candidate({}, {}).error(), "Cannot select from empty candidates array");
  EXPECT_EQ(cs::select_best_candidate({60}, {1, 2}).error(),
            "Candidates and scores arrays must have same length (got 1 and 2)");
}

TEST(CandidateScoring, CandidateLists) {
  // Both ends of the range are included: 60 and 72 are each a root of the chord.
  EXPECT_EQ(cs::get_candidates_for_position("I", {60, 72}, false, std::nullopt, 0, 0),
            (std::vector<double>{60, 64, 67, 72}));
  // A zero interval does not count against "below", but one positive interval among negative ones
  // turns the answer to "either".
  EXPECT_EQ(cs::resolve_preferred_interval_placement({-3, 0, -8}), "below");
  EXPECT_EQ(cs::resolve_preferred_interval_placement({3, -8}), "either");
  EXPECT_EQ(cs::resolve_preferred_interval_placement({}), "either");
  // Every candidate a parallel fifth with the melody: the list comes back whole.
  cs::CandidateGenerationOptions o;
  // The melody goes from 72 to 74 and the voice from 65, so candidate 67 keeps the distance of 7
  // semitones on both sides. Candidate 64 lies 10 below the melody and passes, which is why 67 can
  // be dropped once 64 is offered too.
  o.melodyPitch = 74;
  o.previousMelodyPitch = 72;
  o.previousVoicePitch = 65;
  EXPECT_EQ(cs::filter_parallel_perfect_candidates({67}, o), (std::vector<double>{67}));
  EXPECT_EQ(cs::filter_parallel_perfect_candidates({67, 64}, o), (std::vector<double>{64}));
  o.filterParallelPerfects = false;
  EXPECT_EQ(cs::filter_parallel_perfect_candidates({67, 64}, o), (std::vector<double>{67, 64}));
  // Offers outside 40..84 are refused even inside the range.
  EXPECT_EQ(cs::generate_melody_interval_candidates({-40, -3, 0, 20}, std::nullopt, 70, 0, 127),
            (std::vector<double>{67}));
}

// Position 3 is the last index of a phrase of 4, where the arc term can reward or penalise by 6.
// Chord and candidate change together between the first two checks, so they show two complete
// endings, not the effect of the chord alone.
TEST(HeuristicContributions, PhraseArcAtThePhraseEnd) {
  eng::candidate_heuristic_contributions::PhraseArcContext ctx;
  ctx.melodyPitches = {60, 62, 64, 65};
  ctx.phraseLength = 4;
  ctx.skeleton = skeleton({{3, "I"}}).skeleton;
  using eng::candidate_heuristic_contributions::score_phrase_arc_contribution;
  EXPECT_EQ(score_phrase_arc_contribution(ctx, 72, 3, 3), 6);
  ctx.skeleton = skeleton({{3, "V"}}).skeleton;
  EXPECT_EQ(score_phrase_arc_contribution(ctx, 71, 3, 3), -6);
  EXPECT_EQ(score_phrase_arc_contribution(ctx, 71, 4, 4), 0);  // outside the phrase
  ctx.phraseLength = 3;
  ctx.melodyPitches = {60, 62, 64};
  EXPECT_EQ(score_phrase_arc_contribution(ctx, 71, 1, 1), 0);  // short phrases: only the last note
}

TEST(BidirectionalRefinement, StoppingRules) {
  const auto profile = gr::default_voice_leading_profile();
  const auto skel = skeleton({{0, "I"}, {1, "I"}});
  eng::tier3_types::RefinementConfig config{5, 8, 0.5, 0.5};

  // No hard violation: unchanged, counts present.
  const std::vector<HarmonyVoice> clean = {voice({67, 65}, 0), voice({60, 59}, 1)};
  auto r = br::bidirectional_refinement(clean, {72, 74}, skel, 0, config, profile, false, std::nullopt);
  EXPECT_EQ(r.voices, clean);
  EXPECT_EQ(r.iterations, 0);
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.initialHardViolations, 0);
  EXPECT_EQ(r.finalHardViolations, 0);
  EXPECT_EQ(r.initialDefectCount, r.finalDefectCount);

  // Crossed voices are repaired in the first iteration.
  const std::vector<HarmonyVoice> crossed = {voice({60, 60}, 0, 1, {60, 72}), voice({64, 64}, 1, 1, {48, 60})};
  r = br::bidirectional_refinement(crossed, {76, 77}, skel, 0, config, profile, false, std::nullopt);
  EXPECT_EQ(r.iterations, 1);
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.initialHardViolations, 2);
  EXPECT_EQ(r.finalHardViolations, 0);
  EXPECT_EQ(r.voices[0].notes[0].pitch, 64);
  EXPECT_EQ(r.voices[0].notes[1].pitch, 64);

  // A limit below 1 runs no iteration and does not converge.
  config.maxIterations = 0.5;
  r = br::bidirectional_refinement(crossed, {76, 77}, skel, 0, config, profile, false, std::nullopt);
  EXPECT_EQ(r.iterations, 0);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.finalHardViolations, 2);
  EXPECT_EQ(r.voices, crossed);

  // A limit of 0 returns at once without counts.
  config.maxIterations = 0;
  r = br::bidirectional_refinement(crossed, {76, 77}, skel, 0, config, profile, false, std::nullopt);
  EXPECT_TRUE(r.converged);
  EXPECT_FALSE(r.initialDefectCount.has_value());
  EXPECT_EQ(r.finalScore, br::evaluate_full_sequence(crossed, {76, 77}));

  // A voice kept above the melody cannot be mended: the limit ends the loop.
  config.maxIterations = 3;
  const std::vector<HarmonyVoice> high = {voice({76, 77}, 0, 1, {48, 70})};
  r = br::bidirectional_refinement(high, {72, 74}, skel, 0, config, profile, false, std::nullopt);
  EXPECT_EQ(r.iterations, 3);
  EXPECT_FALSE(r.converged);

  // The threshold is inclusive: scores 1 and 1.5 differ by exactly 0.5, which converges at 0.5 but
  // not at 0.4.
  EXPECT_TRUE(br::has_converged(1, 1.5, 0.5));
  EXPECT_FALSE(br::has_converged(1, 1.5, 0.4));
}

TEST(GenerateRefinement, DriverTable) {
  const auto skel = skeleton({{0, "I"}, {1, "V7"}}, 2);
  // Tonic 2 gives the major scale in scale order, wrapped at 12, so its seventh degree appears as
  // 1. The V7 there uses 9, 1, 4 and 7, all in the scale already, so nothing is added.
  EXPECT_EQ(gr::augmented_pitch_classes(skel), (std::vector<double>{2, 4, 6, 7, 9, 11, 1}));
  EXPECT_EQ(gr::resolve_refinement_config(std::nullopt).maxIterations, 20);

  eng::tier2_types::Tier2Output tier2;
  tier2.chordStates.push_back({0, "I", {50, 62}, 0});
  tier2.metadata.relaxationLevel = 2;
  tier2.metadata.fallbackUsed = true;
  double now = 10;
  // Each reading is 5 later than the last and the count carries on across the calls below, so only
  // differences between readings can be tested. Two readings around the work make a time of 5.
  auto clock = [&now] { return now += 5; };
  // No voices means an early result: chord states, relaxation level and fallback flag are carried
  // over from the input, and the time is reported as 0.
  auto empty = gr::generate_refinement(tier2, {74, 73}, skel, std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, clock);
  EXPECT_TRUE(empty.voices.empty());
  EXPECT_EQ(empty.chordStates, tier2.chordStates);
  EXPECT_TRUE(empty.metadata.converged);
  EXPECT_EQ(empty.metadata.repairIterations, 0);
  EXPECT_EQ(empty.metadata.tier3Time, 0);
  EXPECT_EQ(empty.metadata.relaxationLevel, 2);
  EXPECT_TRUE(empty.metadata.fallbackUsed);

  // One note per voice: repair only, even with iterations configured.
  tier2.voices = {voice({62}, 0), voice({50}, 1)};
  eng::tier3_types::PartialRefinementConfig five;
  five.maxIterations = 5;
  // The absent defect count shows that the loop was not entered, though five iterations are
  // allowed; the one repair pass is counted separately from refinement iterations.
  auto repaired = gr::generate_refinement(tier2, {74}, skel, five, std::nullopt, std::nullopt, std::nullopt, clock);
  EXPECT_EQ(repaired.refinementIterations, 0);
  EXPECT_TRUE(repaired.metadata.converged);
  EXPECT_EQ(repaired.metadata.repairIterations, 1);
  EXPECT_FALSE(repaired.metadata.initialDefectCount.has_value());
  EXPECT_EQ(repaired.metadata.tier3Time, 5);
  EXPECT_TRUE(repaired.qualityScore.phraseArcScore.has_value());

  // Refined voices carry the loop's counts.
  tier2.voices = {voice({62, 62}, 0), voice({50, 55}, 1)};
  auto refined = gr::generate_refinement(tier2, {74, 73}, skel, five, std::nullopt, std::nullopt, std::nullopt, clock);
  EXPECT_TRUE(refined.metadata.initialDefectCount.has_value());
  EXPECT_TRUE(refined.metadata.finalHardViolations.has_value());
  EXPECT_FALSE(refined.augmentedScalePitchClasses.has_value());
}

}  // namespace
