/*
 * Checks the search that writes harmony voices one at a time over a chord skeleton, from the
 * pitches it may choose to the finished notes. The candidate tests cover range limits, scale
 * steps, chord tones and the gap to other voices, with NaN, infinite and empty input among them.
 * The context test covers the phrase and beat facts derived per chord position. The last tests run
 * the whole search on a two-chord input with a fixed seed, and also check the work budget, a count
 * kept outside the search that has to be reset afterwards.
 */
#include "request/work_count.hpp"
#include "request/vl1_voicing.hpp"
#include "voicing/per_voice_viterbi.hpp"
#include "voicing/stochastic_sampling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

using namespace harmony_core::engine;
using per_voice_viterbi::SinglePitchCandidateOptions;
using per_voice_viterbi::VoicingNode;
using tier2_types::VoiceRange;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::vector<double> kCMajor{0, 2, 4, 5, 7, 9, 11};

// Candidates here carry one pitch each, so the first stands for the node; at() throws if a node
// has none.
std::vector<double> pitches_of(const std::vector<VoicingNode>& nodes) {
  std::vector<double> out;
  for (const auto& n : nodes) out.push_back(n.pitches.at(0));
  return out;
}

TEST(Vl1FillFallback, GuardedPicksNearestChordToneBelowTheUpperPitch) {
  // The arguments are the chord's classes, the upper pitch, the fallback and the lowest pitch
  // allowed. The pick is not the chord tone closest to the upper pitch: 67 also lies below 72, yet
  // 64 is expected, and 48 lies below 50, yet 43 is.
  EXPECT_EQ(vl1_voicing::guarded_fill_fallback({0, 4, 7}, 72, 60, 40), 64);
  // Window 40..49 below 50; only 40 below 41; none below 40.
  EXPECT_EQ(vl1_voicing::guarded_fill_fallback({0, 4, 7}, 50, 44, 40), 43);
  // The lower bound is inclusive and the upper pitch exclusive, so 40 is the whole window.
  EXPECT_EQ(vl1_voicing::guarded_fill_fallback({4}, 41, 99, 40), 40);
  // With an empty window the fallback comes back unchanged, even though 33 is under the lower
  // bound. An upper pitch of NaN or 1e300 ends the same way.
  EXPECT_EQ(vl1_voicing::guarded_fill_fallback({0, 4, 7}, 40, 33, 40), 33);
  EXPECT_EQ(vl1_voicing::guarded_fill_fallback({0, 4, 7}, kNaN, 33, 40), 33);
  EXPECT_EQ(vl1_voicing::guarded_fill_fallback({0, 4, 7}, 1e300, 33, 40), 33);
}

TEST(Vl1FillFallback, KeepOrderPrefersTheMissingChordTone) {
  // 60 and 76 supply classes 0 and 4, and NaN supplies none, so 7 and 10 are missing; 58 has class
  // 10.
  EXPECT_EQ(vl1_voicing::keep_order_fill_fallback({0, 4, 7, 10}, {60, kNaN, 76}, 76, 64, 40), 58);
  // With no class missing, a tone of the full chord is chosen, and it need not be the fallback 64.
  // Only an empty chord returns that.
  EXPECT_EQ(vl1_voicing::keep_order_fill_fallback({0, 4, 7}, {60, 67, 76}, 76, 64, 40), 60);
  EXPECT_EQ(vl1_voicing::keep_order_fill_fallback({}, {60}, 76, 64, 40), 64);
}

TEST(SinglePitchCandidates, PedalPitchesStayInTheBassBand) {
  struct Case {
    double tonic, octave;
    std::vector<double> expected;
  };
  // The tonic comes first and its fifth second, each moved by octaves on its own. Octave 3 gives
  // 36 and 43 for tonic 0; for tonic 7 the fifth, class 2, is placed at 38, below the tonic's 43.
  for (const auto& c : {Case{0, 3, {36, 43}}, Case{7, 3, {43, 38}}, Case{0, 1, {36, 31}}}) {
    EXPECT_EQ(pitches_of(per_voice_viterbi::generate_pedal_candidates("I", c.tonic, c.octave, 0)), c.expected)
        << c.tonic << " " << c.octave;
  }
  // An infinite octave must still end, with a single candidate.
  EXPECT_EQ(per_voice_viterbi::generate_pedal_candidates("I", 0, std::numeric_limits<double>::infinity(), 0).size(),
            1u);
}

TEST(SinglePitchCandidates, DiatonicPitchLandsOnItsSide) {
  // Steps count scale degrees, not semitones: two up from C pass D and reach E (64), two down pass
  // B and reach A (57). Four up from B cross the octave and reach F (77).
  EXPECT_EQ(per_voice_viterbi::get_diatonic_pitch(kCMajor, 60, 2), 64);
  EXPECT_EQ(per_voice_viterbi::get_diatonic_pitch(kCMajor, 60, -2), 57);
  EXPECT_EQ(per_voice_viterbi::get_diatonic_pitch(kCMajor, 71, 4), 77);
  // 61 is outside the scale: it starts from its nearest degree (0, the first on a tie).
  EXPECT_EQ(per_voice_viterbi::get_diatonic_pitch(kCMajor, 61, 0), 60);
  EXPECT_TRUE(std::isnan(per_voice_viterbi::get_diatonic_pitch({}, 60, 2)));
}

TEST(SinglePitchCandidates, FifthRepairOffersThePerfectFifth) {
  // B (71) a diatonic fifth up is F (77), a tritone: F# (78) is offered beside it.
  const auto nodes = per_voice_viterbi::generate_diatonic_interval_candidates(
      kCMajor, "above", {40, 96}, 71, 4, 0, 2, {}, "V", false, false, std::vector<double>{7}, false);
  const auto p = pitches_of(nodes);
  EXPECT_NE(std::find(p.begin(), p.end(), 77), p.end());
  // 78 has class 6, which C major lacks, so filtering the repaired pitch by the scale would lose
  // it.
  EXPECT_NE(std::find(p.begin(), p.end(), 78), p.end());
}

TEST(SinglePitchCandidates, ComplementaryIntervalWhenNothingFitsBelow) {
  // A sixth below 64 would be 55 or lower; the range starts at 62, so the
  // third above (2 steps up from E: G 67) and its neighbours come instead.
  const auto nodes = per_voice_viterbi::generate_diatonic_interval_candidates(
      kCMajor, "below", {62, 80}, 64, 5, 0, 2, {}, "I", true, false, std::nullopt, false);
  const auto p = pitches_of(nodes);
  ASSERT_FALSE(p.empty());
  // The complement is 7 - 5 = 2 steps. It must come first, and every candidate then lies above the
  // melody although the placement is below.
  EXPECT_EQ(p.front(), 67);
  for (const double x : p) EXPECT_GT(x, 64);
}

TEST(SinglePitchCandidates, MelodyIntervalsAreMirroredAbove) {
  SinglePitchCandidateOptions options;
  options.candidateStrategy = "melody-interval";
  // Written as downward intervals, these become +3 and +4 for a voice above, so melody 60 gives 63
  // and 64.
  options.preferredIntervals = std::vector<double>{-3, -4};
  options.intervalDirection = "above";
  const auto nodes = per_voice_viterbi::generate_single_pitch_candidates("I", false, {40, 84}, {}, 0, 60, 0, kCMajor,
                                                                         options);
  for (const auto& n : nodes) {
    EXPECT_EQ(n.chordRoot, 0);
    EXPECT_EQ(n.chordQuality, "major");
  }
  // 63 is outside C major; 64 stays.
  EXPECT_EQ(pitches_of(nodes), (std::vector<double>{64}));
}

TEST(SinglePitchCandidates, ChordTonesStackBelowOtherVoicesAndIgnoreNaN) {
  const auto without = per_voice_viterbi::generate_single_pitch_candidates("I", false, {40, 84}, {}, 0, 72, 0,
                                                                           kCMajor, std::nullopt);
  // A NaN pitch must not take part in finding the lowest other voice, as comparisons with it are
  // false. The limit then comes from 60, and candidates stay at 58 or lower.
  const std::vector<double> others{kNaN, 60};
  const auto with = per_voice_viterbi::generate_single_pitch_candidates("I", false, {40, 84}, others, 0, 72, 0,
                                                                        kCMajor, std::nullopt);
  ASSERT_FALSE(with.empty());
  EXPECT_LT(with.size(), without.size());
  for (const double p : pitches_of(with)) EXPECT_LE(p, 58);
  const std::vector<double> only_nan{kNaN};
  // With nothing but NaN there is no limit, so the nodes must equal those made without other
  // voices.
  EXPECT_EQ(per_voice_viterbi::generate_single_pitch_candidates("I", false, {40, 84}, only_nan, 0, 72, 0, kCMajor,
                                                                std::nullopt),
            without);
}

TEST(SinglePitchCandidates, EmptyScaleKeepsPlainChordTones) {
  SinglePitchCandidateOptions melodic;
  melodic.candidateStrategy = "melodic-line";
  // The melodic line is built from scale steps, so an empty scale leaves it no candidates, while
  // chord tones come from the chord symbol and remain.
  EXPECT_TRUE(per_voice_viterbi::generate_single_pitch_candidates("I", false, {40, 84}, {}, 0, 72, 0, {}, melodic)
                  .empty());
  const auto chord = per_voice_viterbi::generate_single_pitch_candidates("I", false, {40, 84}, {}, 0, 72, 0, {},
                                                                         std::nullopt);
  ASSERT_FALSE(chord.empty());
  for (const double p : pitches_of(chord)) {
    const double pc = std::fmod(p, 12.0);
    EXPECT_TRUE(pc == 4 || pc == 7) << p;  // the melody's class 0 is dropped
  }
}

TEST(SinglePitchCandidates, NonFiniteRangeYieldsNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(per_voice_viterbi::generate_single_pitch_candidates("I", false, {kNaN, 84}, {}, 0, 72, 0, kCMajor,
                                                                  std::nullopt)
                  .empty());
  SinglePitchCandidateOptions options;
  // The override is infinite too, so it cannot bring the range back to a finite end. The result
  // must be empty rather than an endless scan.
  options.maxPitchOverride = inf;
  options.intervalDirection = "above";
  const auto nodes = per_voice_viterbi::generate_single_pitch_candidates("I", false, {40, inf}, {}, 0, 60, 0,
                                                                         kCMajor, options);
  EXPECT_TRUE(nodes.empty());
}

TEST(MelodicLineContext, PhraseEndsStrongBeatsAndPhraseFractions) {
  harmonic_skeleton::HarmonicSkeletonResult skeleton;
  for (const double pos : {0.0, 2.0, 5.0, 6.0}) {
    harmonic_skeleton::SkeletonChord chord;
    chord.position = pos;
    chord.chord = "I";
    skeleton.skeleton.push_back(chord);
  }
  // A rest of 2 beats after the note at 0 ends a phrase; one of exactly 1 beat does not.
  const std::vector<harmony_core::types::Note> melody{{60, 0, 1, {}, {}}, {62, 3, 1, {}, {}}, {64, 5, 1, {}, {}}};
  const auto ctx = per_voice_viterbi::build_melodic_line_context(skeleton, {}, melody);
  // One entry per chord position. The last note starts at 5 and counts as a phrase end, while
  // position 2 falls within the rest and does not.
  EXPECT_EQ(*ctx.phraseEndByPosition, (std::vector<bool>{true, false, true, false}));
  // Even beats are strong here, so only the chord at 5 is weak.
  EXPECT_EQ(*ctx.strongBeatByPosition, (std::vector<bool>{true, true, false, true}));
  // Each position is divided by the last one, 6.
  EXPECT_EQ(*ctx.phrasePositions, (std::vector<double>{0, 2.0 / 6, 5.0 / 6, 1}));
  EXPECT_FALSE(ctx.existingVoicePitchesByPosition);
}

}  // namespace

namespace {

// Leaves out the voice count, the ranges and any pre-existing voices, which the tests set as they
// need them.
per_voice_viterbi::PerVoiceViterbiInput two_chord_input() {
  per_voice_viterbi::PerVoiceViterbiInput input;
  for (const auto& [pos, symbol] : {std::pair{0.0, "I"}, std::pair{2.0, "V"}}) {
    harmonic_skeleton::SkeletonChord chord;
    chord.position = pos;
    chord.chord = symbol;
    input.skeleton.skeleton.push_back(chord);
  }
  input.skeleton.harmonicRhythm = 2;
  input.melody = {{72, 0, 2, {}, {}}, {74, 2, 2, {}, {}}};
  input.tensionCurve = {0.5, 0.5, 0.5, 0.5};
  input.scalePitchClasses = kCMajor;
  input.placement = "below";
  return input;
}

TEST(PerVoiceViterbi, StacksBelowEarlierVoicesAndNumbersOnlyNewVoices) {
  auto input = two_chord_input();
  input.voiceCount = 2;
  input.voiceRanges = {{55, 71}};  // the second voice reuses the last range
  // One voice with one pitch per chord. Were 43 a ceiling, the range from 55 to 71 would hold no
  // pitch, yet both new voices must have two notes.
  input.preExistingVoicePitches = std::vector<std::vector<double>>{{43, 43}};
  auto rng = stochastic_sampling::SamplingRng::seeded(7);
  const auto out = per_voice_viterbi::generate_per_voice_viterbi(input, rng);
  ASSERT_EQ(out.voices.size(), 2u);
  EXPECT_EQ(out.voices[0].voiceIndex, 0);
  EXPECT_EQ(out.voices[1].voiceIndex, 1);
  EXPECT_EQ(out.voices[1].range, (VoiceRange{55, 71}));
  for (const auto& voice : out.voices) {
    ASSERT_EQ(voice.notes.size(), 2u);
    EXPECT_EQ(voice.notes[1].start, 2);
    EXPECT_EQ(voice.notes[1].duration, 2);  // the last chord lasts the harmonic rhythm
    for (const auto& note : voice.notes) EXPECT_GT(note.pitch, 45) << "above the pre-existing voice";
  }
  ASSERT_EQ(out.chordStates.size(), 2u);
  EXPECT_EQ(out.chordStates[0].voicing, (std::vector<double>{60, 64, 67}));
}

TEST(PerVoiceViterbi, WritesNoVoiceWithoutAnyRange) {
  auto input = two_chord_input();
  input.voiceCount = 1;
  auto rng = stochastic_sampling::SamplingRng::seeded(7);
  const auto out = per_voice_viterbi::generate_per_voice_viterbi(input, rng);
  EXPECT_TRUE(out.voices.empty());
  // The chord states come from the skeleton, so they are there even when no voice is written.
  EXPECT_EQ(out.chordStates.size(), 2u);
  EXPECT_EQ(out.relaxationLevel, 0);
}

// Each candidate of every voice's layers counts against the request's work
// budget before the voice's search; past the budget the search stops without
// a line, and the voices come out without notes.
TEST(PerVoiceViterbi, CountsEachCandidateAndStopsPastTheBudget) {
  namespace wc = work_count;
  auto input = two_chord_input();
  input.voiceCount = 2;
  input.voiceRanges = {{55, 71}};
  {
    // The scope spans one block, so the count read below belongs to this run and the second block
    // starts its own.
    const wc::RequestScope request;
    auto rng = stochastic_sampling::SamplingRng::seeded(7);
    const auto out = per_voice_viterbi::generate_per_voice_viterbi(input, rng);
    ASSERT_EQ(out.voices.size(), 2u);
    for (const auto& voice : out.voices) EXPECT_EQ(voice.notes.size(), 2u);
    // Two positions, two voices, at least one candidate each.
    EXPECT_GE(wc::request_work(), 2u * 2 * 250);
  }
  {
    const wc::RequestScope request;
    // Leaves room for 250, while the first voice alone needs at least 2 * 250 = 500 for its two
    // positions, so the budget runs out before its search.
    wc::advance_passes(wc::kRequestBudget - 250);
    auto rng = stochastic_sampling::SamplingRng::seeded(7);
    const auto out = per_voice_viterbi::generate_per_voice_viterbi(input, rng);
    for (const auto& voice : out.voices) EXPECT_TRUE(voice.notes.empty());
    EXPECT_TRUE(wc::request_spent());
  }
  // Clears the count so that the spent budget does not carry over into later tests in the same
  // process.
  wc::reset();
}

}  // namespace
