/*
 * Tests voice generation from its preparation helpers up to complete runs. Preparation settles the
 * ranges, marks strong beats and phrase ends, and builds candidate voicings that equal positions
 * share; the search then scores pairs of candidates between neighbouring chords and writes one
 * note per chord and voice. Randomness and time are passed in as a counted draw and a clock
 * function, so runs can be repeated exactly. The later tests cover the work counters, which are
 * shared state that must be reset or scoped before a count is read, and the refusal of inputs that
 * need too many pairs.
 */
#include "voicing/generate_voices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "request/work_count.hpp"
#include "voicing/stochastic_sampling.hpp"

namespace gv = harmony_core::engine::generate_voices;
using harmony_core::engine::cadence_detector::CadencePlan;
using harmony_core::engine::cadence_detector::CadencePlanResult;
using harmony_core::engine::cadence_detector::PhraseBoundary;
using harmony_core::engine::harmonic_skeleton::SkeletonChord;
using harmony_core::engine::stochastic_sampling::CountingDraw;
using harmony_core::engine::stochastic_sampling::SamplingRng;
using harmony_core::engine::tier1_types::RegisterZone;
using harmony_core::engine::tier2_types::Tier2Input;
using harmony_core::engine::tier2_types::VoiceRange;
using harmony_core::engine::tier2_types::VoicingNode;
using harmony_core::types::Note;

namespace {

std::vector<double> first_pitches(const std::vector<VoicingNode>& nodes) {
  std::vector<double> out;
  // A node without pitches becomes NaN, which equals nothing, so an unexpected empty node fails
  // any comparison instead of being skipped.
  for (const VoicingNode& n : nodes) out.push_back(n.pitches.empty() ? std::nan("") : n.pitches.front());
  return out;
}

VoicingNode node(std::vector<double> pitches) {
  VoicingNode n;
  n.pitches = std::move(pitches);
  return n;
}

// Three chords in C major under a three-note melody, two beats each.
Tier2Input small_input(double voice_count) {
  Tier2Input in;
  in.melody = {Note{72, 0, 2, {}, {}}, Note{74, 2, 2, {}, {}}, Note{72, 4, 2, {}, {}}};
  in.skeleton.tonic = 0;
  // Deliberately different from the two-beat chord spacing, so a test can tell whether a note
  // length came from the next chord or from this value.
  in.skeleton.harmonicRhythm = 3;
  for (auto [beat, symbol] : {std::pair{0.0, "I"}, std::pair{2.0, "V"}, std::pair{4.0, "I"}}) {
    SkeletonChord c;
    c.position = beat;
    c.chord = symbol;
    in.skeleton.skeleton.push_back(c);
  }
  in.voiceCount = voice_count;
  in.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  in.tensionCurve = {0.2, 0.3, 0.4, 0.5, 0.4, 0.3};
  auto& vl = in.styleProfile.voiceLeading;
  vl.parallelPerfectPenalty = -40;
  vl.preferStepwise = true;
  vl.stepwiseBonus = 3;
  vl.requireLeapRecovery = true;
  vl.leapRecoveryBonus = 1;
  vl.commonToneBonus = 2;
  vl.contraryMotionBonus = 1;
  return in;
}

// `chords` chords two beats apart, I, V, IV, vi in turn, after a one-note melody.
Tier2Input sparse_input(double voice_count, std::size_t chords) {
  Tier2Input in = small_input(voice_count);
  // The melody ends at beat 2, so all chords after the first lie beyond it. This keeps the number
  // of distinct situations small however many chords are asked for.
  in.melody = {Note{72, 0, 2, {}, {}}};
  in.skeleton.skeleton.clear();
  const char* symbols[] = {"I", "V", "IV", "vi"};
  for (std::size_t i = 0; i < chords; ++i) {
    SkeletonChord c;
    c.position = 2.0 * static_cast<double>(i);
    c.chord = symbols[i % 4];
    in.skeleton.skeleton.push_back(c);
  }
  return in;
}

}  // namespace

TEST(GenerateVoicesPreparation, RangeSeparation) {
  struct Case {
    std::vector<VoiceRange> in;
    double voices;
    std::vector<VoiceRange> want;
  };
  // With three voices each upper bound is held at least 2 below the one before: 72, 72, 72 becomes
  // 72, 70, 68. Two voices are left as they are, even when three ranges are given. In the last row
  // the second bound would be 70 but stops at its minimum 71, and the third then follows from 71,
  // giving 69.
  const std::vector<Case> cases = {
      {{{60, 72}, {60, 72}}, 2, {{60, 72}, {60, 72}}},
      {{{60, 79}, {55, 74}, {48, 67}}, 3, {{60, 79}, {55, 74}, {48, 67}}},
      {{{60, 72}, {60, 72}, {50, 72}}, 3, {{60, 72}, {60, 70}, {50, 68}}},
      {{{60, 72}, {60, 72}, {50, 72}}, 2, {{60, 72}, {60, 72}, {50, 72}}},
      // A bound lowered under its own minimum stops at the minimum.
      {{{60, 72}, {71, 72}, {50, 72}}, 3, {{60, 72}, {71, 71}, {50, 69}}},
  };
  for (const Case& c : cases) EXPECT_EQ(gv::enforce_range_separation(c.in, c.voices), c.want);
}

TEST(GenerateVoicesPreparation, RegisterZoneShift) {
  const std::vector<VoiceRange> ranges = {{60, 79}, {42, 74}};
  RegisterZone high{0, 8, "high", 70};
  // The value 70 shifts both ranges by -10. The lower bound 42 would become 32 and is held at 40.
  EXPECT_EQ(gv::apply_register_zone_placement(ranges, high), (std::vector<VoiceRange>{{50, 69}, {40, 64}}));
  RegisterZone closing{0, 8, "high", 40};  // s = -40 closes the top range: nothing moves
  // The top range would run from 40, after the floor, to 79 - 40 = 39. A range closed like that
  // cancels the shift for all voices, not just for the top one.
  EXPECT_EQ(gv::apply_register_zone_placement(ranges, closing), ranges);
  RegisterZone middle{0, 8, "middle", 40};
  EXPECT_EQ(gv::apply_register_zone_placement(ranges, middle), ranges);
  EXPECT_EQ(gv::apply_register_zone_placement(ranges, std::nullopt), ranges);
}

TEST(GenerateVoicesPreparation, MelodicLineCheckpoints) {
  CadencePlanResult plan;
  // The remainder within the four-beat bar is taken before rounding. Rounding 3.995 first would
  // give 4, then remainder 0, and wrongly make it a checkpoint; 6.004 leaves 2.004, which rounds
  // to 2.
  EXPECT_FALSE(gv::is_melodic_line_checkpoint(plan, std::nullopt, 3.995));  // rounds to 4, not in [0, 2]
  EXPECT_TRUE(gv::is_melodic_line_checkpoint(plan, std::nullopt, 6.004));
  EXPECT_FALSE(gv::is_melodic_line_checkpoint(plan, std::nullopt, 1));
  plan.cadences.push_back(CadencePlan{7, "PAC", 5, {}});
  // Beat 7.005 falls near beat 3 of the bar, which is not in the default list, so only the planned
  // cadence at 7 can make it a checkpoint.
  EXPECT_TRUE(gv::is_melodic_line_checkpoint(plan, std::nullopt, 7.005));
  harmony_core::engine::style_profiles::MelodicLineConfig config;
  config.beatsPerMeasure = 3;
  config.checkpointBeats = std::vector<double>{1};
  // In a bar of three, beat 4 leaves remainder 1 and matches. Beat 3 leaves 0, which the default
  // list would accept, so a configured list replaces the default instead of adding to it.
  EXPECT_TRUE(gv::is_melodic_line_checkpoint({}, config, 4));
  EXPECT_FALSE(gv::is_melodic_line_checkpoint({}, config, 3));
}

TEST(GenerateVoicesPreparation, PlacementFallbackBands) {
  struct Case {
    VoiceRange range;
    std::vector<double> want;
  };
  // Under a melody note of 60 with distances 2 to 24, the band is 58 down to 36, with a floor of
  // 40. The first range cuts it at 55. The second cuts it at 50 and is itself cut by the floor,
  // although it reaches 30. The third does not overlap the band, so the range is dropped and the
  // whole band is offered.
  const std::vector<Case> cases = {
      {{55, 74}, {58, 57, 56, 55}},
      {{30, 50}, {50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40}},
      {{70, 80}, {58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40}},
  };
  for (const Case& c : cases) {
    const auto nodes = gv::generate_single_voice_placement_fallback(60, 2, 24, 8, {}, "below", c.range, "IV");
    EXPECT_EQ(first_pitches(nodes), c.want);
    // front() on an empty vector is undefined, so the test has to stop here if nothing was
    // produced.
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes.front().chordSymbol, "IV");
    EXPECT_EQ(nodes.front().position, 8);
    EXPECT_FALSE(nodes.front().chordRoot.has_value());
  }
  // Above the melody, inside the scale, nearest first with equal distances in ascending order.
  const std::vector<double> scale = {0, 2, 4, 5, 7, 9, 11};
  EXPECT_EQ(first_pitches(gv::generate_single_voice_placement_fallback(60, 2, 5, 0, scale, "above", {40, 84}, "I")),
            (std::vector<double>{62, 64, 65}));
  // Non-finite bounds give nothing instead of an endless loop.
  EXPECT_TRUE(gv::generate_single_voice_placement_fallback(60, 2, 24, 0, {}, "below",
                                                           {std::nan(""), std::nan("")}, "I")
                  .empty());
}

TEST(GenerateVoicesPreparation, PhraseEndAndScaleFilters) {
  const std::vector<VoicingNode> list = {node({64}), node({67}), node({61}), node({})};
  // 67 is a fifth from the melody and pushes out the third at 64. Without a fifth the third is
  // accepted, and a lone semitone yields an empty list. The node without pitches is passed over.
  EXPECT_EQ(first_pitches(gv::select_single_voice_phrase_end_voicings(60, list)), (std::vector<double>{67}));
  EXPECT_EQ(first_pitches(gv::select_single_voice_phrase_end_voicings(60, std::vector<VoicingNode>{node({64}), node({61})})),
            (std::vector<double>{64}));
  EXPECT_TRUE(gv::select_single_voice_phrase_end_voicings(60, std::vector<VoicingNode>{node({61})}).empty());

  const std::vector<VoicingNode> voicings = {node({60, 64}), node({61, 64}), node({})};
  // An empty scale means no restriction, not that every pitch is outside it.
  EXPECT_EQ(gv::filter_voicings_to_scale(voicings, {}), voicings);
  const std::vector<double> c_major = {0, 2, 4, 5, 7, 9, 11};
  // One pitch outside the scale drops the whole voicing, here 61 with pitch class 1. The empty
  // voicing stays, having no pitch that could fail.
  EXPECT_EQ(gv::filter_voicings_to_scale(voicings, c_major), (std::vector<VoicingNode>{voicings[0], voicings[2]}));
}

TEST(GenerateVoicesPreparation, PhraseFraction) {
  const std::vector<Note> melody = {Note{60, 0, 4, {}, {}}, Note{62, 4, 4, {}, {}}};
  EXPECT_DOUBLE_EQ(gv::phrase_fraction(4, {}, melody), 0.5);
  // The phrases start at beats 2 and 6, and the melody ends at 8. Beat 3 is (3 - 2) / (6 - 2) =
  // 0.25 of the first phrase, and beat 7 is (7 - 6) / (8 - 6) = 0.5 of the last, which runs to the
  // end of the melody. Beat 0 is measured from the first boundary and goes negative instead of
  // being clamped.
  const std::vector<PhraseBoundary> phrases = {PhraseBoundary{1, 2, "strong"}, PhraseBoundary{3, 6, "weak"}};
  EXPECT_DOUBLE_EQ(gv::phrase_fraction(3, phrases, melody), 0.25);
  EXPECT_DOUBLE_EQ(gv::phrase_fraction(7, phrases, melody), 0.5);
  EXPECT_DOUBLE_EQ(gv::phrase_fraction(0, phrases, melody), -0.5);  // before every boundary
  // With no melody there is no length to divide by, and the result is 0 rather than NaN.
  EXPECT_DOUBLE_EQ(gv::phrase_fraction(5, {}, {}), 0);
}

TEST(GenerateVoicesPreparation, CandidatesCarryChordMetadataAndStayInRange) {
  const Tier2Input in = small_input(3);
  const gv::PreparedPositions prepared = gv::prepare_positions(in);
  ASSERT_EQ(prepared.listOfPosition.size(), 3u);
  EXPECT_EQ(prepared.workingRanges, (std::vector<VoiceRange>{{60, 79}, {55, 74}, {48, 67}}));
  EXPECT_EQ(prepared.strongBeat, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(prepared.phraseEnd, (std::vector<bool>{false, false, true}));
  for (std::size_t i = 0; i < 3; ++i) {
    // Without this, an empty candidate list would let the inner loop pass with nothing checked.
    ASSERT_FALSE(prepared.candidates(i).empty());
    for (const VoicingNode& v : prepared.candidates(i)) {
      ASSERT_TRUE(v.chordRoot && v.chordQuality);
      EXPECT_EQ(*v.chordRoot, i == 1 ? 7 : 0);
      EXPECT_EQ(*v.chordQuality, "major");
    }
  }
}

TEST(GenerateVoices, WritesOneNotePerChordForEveryVoice) {
  const Tier2Input in = small_input(3);
  auto rng = SamplingRng::seeded(1);
  CountingDraw draw(rng);
  double now = 10;
  // The clock moves on by 5 at each reading, so the 5 ms expected below is the difference between
  // two successive readings. A further reading between them would change the result.
  const auto generated = gv::generate_voices(in, draw, [&] { return now += 5; });
  ASSERT_TRUE(generated.ok());
  const auto& out = generated.value();
  EXPECT_EQ(draw.count(), 0u);  // no creativity, no draw
  ASSERT_EQ(out.voices.size(), 3u);
  for (std::size_t v = 0; v < 3; ++v) {
    EXPECT_EQ(out.voices[v].voiceIndex, static_cast<double>(v));
    ASSERT_EQ(out.voices[v].notes.size(), 3u);
    EXPECT_EQ(out.voices[v].notes[0].start, 0);
    EXPECT_EQ(out.voices[v].notes[1].duration, 2);
    EXPECT_EQ(out.voices[v].notes[2].duration, 3);  // the last chord lasts the harmonic rhythm
    EXPECT_TRUE(out.voices[v].notes[2].isChordTone);
  }
  EXPECT_EQ(out.voices[0].range, (VoiceRange{60, 79}));
  ASSERT_EQ(out.chordStates.size(), 3u);
  EXPECT_EQ(out.chordStates[1].chord, "V");
  EXPECT_EQ(out.chordStates[1].voicing.size(), 3u);
  // A chord state lists its pitches in voice order and must agree with the notes written for the
  // same chord.
  EXPECT_EQ(out.chordStates[1].voicing[0], out.voices[0].notes[1].pitch);
  EXPECT_EQ(out.relaxationLevel, 0);
  EXPECT_FALSE(out.metadata.fallbackUsed);
  EXPECT_TRUE(out.metadata.constraintsRelaxed.empty());
  EXPECT_EQ(out.metadata.processingTimeMs, 5);
  // Without phrase boundaries the positions are the chord beats 0, 2 and 4 divided by the melody's
  // end at 6.
  EXPECT_EQ(out.metadata.phrasePositions, (std::vector<double>{0, 2.0 / 6, 4.0 / 6}));
  EXPECT_LE(out.psychoacousticScore, 0);

  // Same input, same seed: same output.
  auto rng2 = SamplingRng::seeded(1);
  CountingDraw draw2(rng2);
  const auto again = gv::generate_voices(in, draw2, [] { return 0.0; });
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->voices, out.voices);
  EXPECT_EQ(again->metadata.processingTimeMs, 0);
}

TEST(GenerateVoices, CreativityTakesOneDrawAndMelodyDurationsTimeTheNotes) {
  Tier2Input in = small_input(2);
  in.styleProfile.voiceLeading.creativityLevel = 0.5;
  // Overrides the harmonic rhythm of 3 that would otherwise set the last note's length.
  in.skeleton.skeleton[2].melodyNoteDuration = 1.5;
  auto rng = SamplingRng::seeded(3);
  CountingDraw draw(rng);
  const auto generated = gv::generate_voices(in, draw, [] { return 0.0; });
  ASSERT_TRUE(generated.ok());
  const auto& out = generated.value();
  // The draw is taken once for the run, not once per chord or per voice. Another draw would shift
  // the random sequence and change what a given seed produces.
  EXPECT_EQ(draw.count(), 1u);
  ASSERT_EQ(out.voices.size(), 2u);
  ASSERT_EQ(out.voices[1].notes.size(), 3u);
  EXPECT_EQ(out.voices[1].notes[2].duration, 1.5);
}

TEST(GenerateVoices, EmptySkeletonFallsBackToIntervalLineWithoutNotes) {
  Tier2Input in = small_input(2);
  in.skeleton.skeleton.clear();
  auto rng = SamplingRng::seeded(1);
  CountingDraw draw(rng);
  const auto generated = gv::generate_voices(in, draw, [] { return 0.0; });
  ASSERT_TRUE(generated.ok());
  const auto& out = generated.value();
  // The level matches the number of names in constraintsRelaxed: each relaxation step adds one,
  // and the fifth gives up all constraints.
  EXPECT_EQ(out.relaxationLevel, 5);
  EXPECT_TRUE(out.metadata.fallbackUsed);
  EXPECT_EQ(out.metadata.constraintsRelaxed,
            (std::vector<std::string>{"soft_preferences", "spacing", "voice_ranges", "parallel_rules",
                                      "all_constraints"}));
  ASSERT_EQ(out.voices.size(), 2u);
  // The voices exist but stay empty, because notes are timed by skeleton chords and there are
  // none.
  EXPECT_TRUE(out.voices[0].notes.empty());
  EXPECT_TRUE(out.voices[1].notes.empty());
  ASSERT_EQ(out.chordStates.size(), 3u);  // one fallback voicing per melody note
  EXPECT_EQ(out.chordStates[0].chord, "I");
  EXPECT_EQ(out.chordStates[2].position, 2);  // a note index, not a beat
}

TEST(GenerateVoicesPreparation, RepeatedChordsGetTheListTheyWouldGetAlone) {
  // I V I V I under 72 74 72 74 72: the first and third positions share chord,
  // melody pitch, beat strength and (no) phrase end.
  Tier2Input in = small_input(3);
  in.melody.clear();
  in.skeleton.skeleton.clear();
  const char* symbols[] = {"I", "V", "I", "V", "I"};
  for (int i = 0; i < 5; ++i) {
    in.melody.push_back(Note{i % 2 == 0 ? 72.0 : 74.0, 2.0 * i, 2, {}, {}});
    SkeletonChord c;
    c.position = 2.0 * i;
    c.chord = symbols[i];
    in.skeleton.skeleton.push_back(c);
  }
  const gv::PreparedPositions shared = gv::prepare_positions(in);
  // With another chord first, the third position's list is made on its own.
  Tier2Input alone_input = in;
  // The first position no longer matches the third, so the third cannot reuse its list. The
  // remaining input is unchanged, which makes the two results comparable.
  alone_input.skeleton.skeleton[0].chord = "IV";
  const gv::PreparedPositions alone = gv::prepare_positions(alone_input);
  // Swapping the chord must not move a phrase end, and the third position must not be one;
  // otherwise the lists could differ for reasons that have nothing to do with sharing.
  ASSERT_EQ(shared.phraseEnd, alone.phraseEnd);
  ASSERT_FALSE(shared.phraseEnd[2]);
  ASSERT_FALSE(shared.candidates(2).empty());
  // One list serves both positions; it keeps the beat of the first.
  EXPECT_EQ(shared.listOfPosition[2], shared.listOfPosition[0]);
  std::vector<VoicingNode> moved = shared.candidates(2);
  for (VoicingNode& v : moved) {
    // The shared nodes carry beat 0 from the first position. They are set to beat 4, that of the
    // third chord, so the comparison covers all the other fields.
    EXPECT_EQ(v.position, 0);
    v.position = 4;
  }
  EXPECT_EQ(moved, alone.candidates(2));
}

TEST(GenerateVoices, SparseSkeletonSharesItsListsAndIsRefusedBeforeTheSearch) {
  namespace wc = harmony_core::engine::work_count;
  // Small: the search scores exactly the pairs counted in advance.
  {
    const Tier2Input in = small_input(3);
    const gv::PreparedPositions prepared = gv::prepare_positions(in);
    const std::uint64_t pairs = gv::search_pairs(prepared);
    // Each chord change pairs every candidate on one side with every candidate on the other, so
    // three chords give two products.
    EXPECT_EQ(pairs, prepared.candidates(0).size() * prepared.candidates(1).size() +
                         prepared.candidates(1).size() * prepared.candidates(2).size());
    // The counters outlast a single call, so earlier work has to be cleared before an exact count
    // is compared.
    wc::reset();
    auto rng = SamplingRng::seeded(1);
    CountingDraw draw(rng);
    ASSERT_TRUE(gv::generate_voices(in, draw, [] { return 0.0; }).ok());
    EXPECT_EQ(wc::counts()[0], pairs);
  }
  // 40,000 chords after a one-note melody: a handful of lists for all of
  // them, and far too many pairs for one request.
  constexpr std::size_t kChords = 40000;
  // The chords cycle through four symbols, and almost all of them lie past the melody, so
  // positions repeat the same few combinations. The limit of 16 lists checks that memory does not
  // grow with the chord count.
  const Tier2Input in = sparse_input(4, kChords);
  const gv::PreparedPositions prepared = gv::prepare_positions(in);
  ASSERT_EQ(prepared.listOfPosition.size(), kChords);
  EXPECT_LE(prepared.lists.size(), 16u);
  EXPECT_GT(gv::search_pairs(prepared), wc::kRequestBudget);
  wc::reset();
  auto rng = SamplingRng::seeded(1);
  CountingDraw draw(rng);
  const auto refused = gv::generate_voices(in, draw, [] { return 0.0; });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), wc::too_large_text(kChords, 4));
  // No pair was scored, so the refusal came from the count made in advance and not from a search
  // that ran out.
  EXPECT_EQ(wc::counts()[0], 0u);
}

TEST(GenerateVoices, FreshEdgesCountAndASearchPastTheBudgetStopsRefused) {
  namespace wc = harmony_core::engine::work_count;
  const Tier2Input in = small_input(3);
  const gv::PreparedPositions prepared = gv::prepare_positions(in);
  const std::uint64_t pairs = gv::search_pairs(prepared);
  // Within a request the edges scored afresh count past the pairs.
  std::uint64_t searched = 0;
  {
    // The surrounding block ends this scope before the second one opens. The arithmetic further
    // down relies on the second request starting with no work spent.
    wc::RequestScope request;
    auto rng = SamplingRng::seeded(1);
    CountingDraw draw(rng);
    ASSERT_TRUE(gv::generate_voices(in, draw, [] { return 0.0; }).ok());
    searched = wc::request_work();
    EXPECT_GT(searched, pairs);
  }
  // Room for the pairs but not for the fresh edges: the search passes its
  // check, stops once the work is spent, is not tried again relaxed, and the
  // request is refused.
  wc::RequestScope request;
  // Leaves exactly `pairs` units of the budget. That is enough for the check in advance, but the
  // run above showed that a full search spends more than this.
  wc::advance_passes(wc::kRequestBudget - pairs);
  auto rng = SamplingRng::seeded(1);
  CountingDraw draw(rng);
  const auto refused = gv::generate_voices(in, draw, [] { return 0.0; });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), wc::too_large_text(3, 3));
  // Above zero means the search did start. Staying within one run's pairs is what a single stopped
  // search gives, without a relaxed second attempt.
  EXPECT_GT(wc::counts()[0], 0u);
  EXPECT_LE(wc::counts()[0], pairs);
  EXPECT_TRUE(wc::request_spent());
}

// The phrase-end flag of a chord: the binary search answers as the scan of
// every phrase end, on beats out of order, repeated, infinite or NaN, and at
// exactly the tolerance and one step inside it.
TEST(GenerateVoices, NearBeatsAnswersAsTheScan) {
  constexpr double kTol = 1e-6;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Unsorted and repeated beats show that the constructor must do its own ordering. A NaN compares
  // false with everything and would break a sort, so it needs separate handling, while the finite
  // beats beside it must still be found.
  const std::vector<std::vector<double>> lists = {
      {},
      {4},
      {8, 0, 4, 4, 12},
      {-inf, 2, inf},
      {3, nan, 7},
      {1, 1 + kTol, 1 + 2 * kTol, 5.5},
  };
  std::vector<double> probes = {nan, -inf, inf, -1, 0, 2, 3.9999995, 4.000001, 5.5, 6, 12, 13};
  for (const double e : {1.0, 4.0, 5.5}) {
    probes.push_back(e + kTol);
    probes.push_back(e - kTol);
    // Both steps go towards e: down from the upper edge, and up from the lower one, since 10 lies
    // above all three values. These are the nearest representable beats inside the tolerance,
    // where a different rounding of the subtraction would show.
    probes.push_back(std::nextafter(e + kTol, 0.0));
    probes.push_back(std::nextafter(e - kTol, 10.0));
  }
  auto rng = SamplingRng::seeded(7);
  // Picks half beats from 0 to 14.5 and moves them by up to 2e-6 either way, twice the tolerance,
  // so probes fall on both sides of the limit.
  for (int i = 0; i < 200; ++i) probes.push_back(std::floor(rng.draw() * 30) / 2 + (rng.draw() - 0.5) * 4e-6);
  for (const auto& list : lists) {
    const gv::NearBeats near(list);
    for (const double b : probes) {
      bool scanned = false;
      // The comparison is strict. It is also false for NaN, and for infinity against itself,
      // because that difference is NaN; an infinite beat therefore matches nothing, not even an
      // equal entry in the list.
      for (const double e : list) scanned = scanned || std::fabs(e - b) < kTol;
      EXPECT_EQ(near.any_within(b, kTol), scanned) << "beat " << b << " among " << list.size();
    }
  }
}
