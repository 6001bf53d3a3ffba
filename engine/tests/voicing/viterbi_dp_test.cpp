/*
 * Pins the numbers that the Viterbi voicing module gives to a single voicing (emission) and to the
 * move between two voicings (transition), along with its small helpers. Two fixture structs hold
 * each input with a default, so a case names just what it changes; a function per fixture builds
 * the nodes and the profile and calls the module. Many tests score the same move twice with one
 * setting changed and check the difference, which cancels the other terms. Transitions also return
 * state for the following step (motions, leap counts, open dissonances), and this is checked apart
 * from the score.
 */
#include "voicing/viterbi_dp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "request/work_count.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/numeric.hpp"
#include "voicing/melody_expectation.hpp"

namespace vdp = harmony_core::engine::viterbi_dp;
using harmony_core::engine::dissonance_tracking::DissonanceType;
using harmony_core::engine::style_profiles::DissonanceResolutionConfig;
using harmony_core::engine::style_profiles::MelodicLineConfig;
using harmony_core::engine::style_profiles::VoiceLeadingProfile;
using harmony_core::engine::style_profiles::VoiceRoleConfig;
using harmony_core::engine::tier2_types::NeuralVoicingPrediction;
using harmony_core::engine::tier2_types::VoicingNode;

namespace {

// Scores add up fractional weights such as 0.4, which binary floating point cannot hold exactly,
// so they are compared within this margin. Results that are plain whole numbers or copied inputs
// use exact equality instead.
constexpr double kTolerance = 1e-9;

using Tweak = std::function<void(VoiceLeadingProfile&)>;

// An empty tweak leaves the default profile as it is. The check is needed because calling an empty
// std::function throws, and most fixtures never set one.
VoiceLeadingProfile tweaked(const Tweak& tweak) {
  VoiceLeadingProfile p;
  if (tweak) tweak(p);
  return p;
}

// -------------------------------------------------------------------------
// Emission score fixture: one position with every input spelled out.

struct Emission {
  // The cases fill this struct with designated initialisers, which C++ accepts only in declaration
  // order. Reordering the fields breaks the cases that name them; a new field needs a default so
  // that existing cases keep their meaning.
  std::vector<double> pitches{};
  double melody = 72;
  double tension = 0.3;
  Tweak profile{};
  bool checkpoint = false;
  bool phraseEnd = false;
  bool strongBeat = false;
  // Position 0 of 4 is neither the last position nor late in the period. Index 3 makes it the last
  // one, and an absent index switches the tension term off.
  std::optional<double> index = 0;
  std::optional<double> count = 4;
  std::optional<double> root{};
  std::optional<std::string> quality{};
  std::optional<std::string> source{};
  std::optional<vdp::LookaheadContext> lookahead{};
  std::optional<double> phrasePosition{};
  std::optional<NeuralVoicingPrediction> prediction{};
  // Zero makes the score ignore a prediction even when one is given.
  double neuralWeight = 0;
};

// The melodic line settings are taken from the same tweaked profile that is passed as a whole, so
// a case cannot set the two apart.
double emission(const Emission& e) {
  VoicingNode node;
  node.pitches = e.pitches;
  node.chordRoot = e.root;
  node.chordQuality = e.quality;
  node.source = e.source;
  const VoiceLeadingProfile profile = tweaked(e.profile);
  return vdp::calculate_emission_score(node, profile, profile.melodicLineConfig, e.checkpoint, e.phraseEnd,
                                       e.strongBeat, e.melody, e.tension, e.phrasePosition, e.index, e.count,
                                       e.neuralWeight, e.lookahead, e.prediction);
}

void diatonic(VoiceLeadingProfile& p) { p.candidateStrategy = "diatonic-interval"; }

// The outer list runs over the voices, the inner one over pitch classes: for pitch 64 the entry at
// index 4 is read, since 64 mod 12 is 4.
NeuralVoicingPrediction prediction(std::vector<std::vector<double>> lists) {
  NeuralVoicingPrediction p;
  p.voiceProbabilities = std::move(lists);
  return p;
}

// -------------------------------------------------------------------------
// Transition score fixture. The quiet profile zeroes every required weight
// and the bass and independence weights, and switches the large-leap penalty
// off, so that a case shows only the terms it sets up.

struct Move {
  // Voices are paired by index between the two lists, and the lists may differ in length. Then
  // only the shared voices have a motion: three before and two after give two motions.
  std::vector<double> prev{};
  std::vector<double> cur{};
  Tweak profile{};
  // Both melody pitches default to 72, a held melody. A case that sets only the current pitch
  // therefore describes a melody moving away from 72.
  std::optional<double> prevMelody = 72;
  std::optional<double> curMelody = 72;
  std::optional<double> phrasePosition{};
  // The open dissonances in these tests start at position 3 or 4, so the default index makes them
  // one step old or new. Their age is this index minus their own position.
  std::optional<double> index = 4;
  bool checkpoint = false;
  bool phraseEnd = false;
  std::vector<double> prevIntervals{};
  std::vector<double> prevLeapCounts{};
  // One entry per voice, with an empty optional for a voice that has no open dissonance, so that
  // the index keeps naming the voice.
  std::vector<std::optional<DissonanceType>> open{};
  std::vector<double> existingPrev{};
  std::vector<double> existingCur{};
  std::optional<double> root{};
};

VoiceLeadingProfile quiet_profile() {
  VoiceLeadingProfile p;
  p.bassWeight = 0;
  p.voiceIndependenceWeight = 0;
  // Zero and unset mean different things here. Zero switches the penalty off, and with it the
  // counting of consecutive leaps; an unset value falls back to a default penalty. Cases that want
  // the default therefore call reset() on the field.
  p.largeLeapPenalty = 0;
  return p;
}

// The transition of a move, scored, or (`record_alone`) its record alone.
vdp::TransitionScoreResult transition(const Move& m, const VoiceLeadingProfile& profile, bool record_alone = false) {
  VoicingNode previous;
  previous.pitches = m.prev;
  VoicingNode current;
  current.pitches = m.cur;
  current.chordRoot = m.root;
  // An absent pitch counts as 60 in this motion alone; the optional pitches are still passed on as
  // absent, which is what stops the detection of dissonances. With no previous pitch and a current
  // one of 72 the motion is 12.
  const double mm = m.curMelody.value_or(60) - m.prevMelody.value_or(60);
  return vdp::calculate_transition_score(previous, current, profile, m.prevIntervals, mm, m.prevMelody,
                                         m.curMelody, m.phrasePosition, m.index, profile.melodicLineConfig,
                                         m.checkpoint, m.phraseEnd, m.open, m.prevLeapCounts, m.existingPrev,
                                         m.existingCur, record_alone);
}

// The tweak runs after the weights were silenced, so a case can switch a single term back on.
vdp::TransitionScoreResult quiet(const Move& m) {
  VoiceLeadingProfile profile = quiet_profile();
  if (m.profile) m.profile(profile);
  return transition(m, profile);
}

// Without a direction, the expectations "return" and "continue-direction" have no target pitch to
// aim at. The type is a fixed filler, which lets a carried entry be told from one newly detected
// as "passing" or "neighbor".
DissonanceType dissonance(double pitch, double position, std::string expected,
                          std::optional<double> direction = std::nullopt) {
  DissonanceType d;
  d.type = "unknown";
  d.position = position;
  d.pitch = pitch;
  d.expectedResolution = std::move(expected);
  d.direction = direction;
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------
// Small helpers of the module.

TEST(ViterbiDpHelpers, MelodicLineConfigDefaultsAndPartialOverrides) {
  // These defaults feed worked numbers further down. For example, the checkpoint penalty -40 shows
  // up as -16 in an emission score, after weighting by 0.4. Note that 7 is not among the consonant
  // intervals, so a fifth under the melody counts as dissonant for the melodic-line strategy.
  const vdp::ResolvedMelodicLineConfig defaults = vdp::resolve_melodic_line_config(std::nullopt);
  EXPECT_EQ(defaults.checkpointBeats, (std::vector<double>{0, 2}));
  EXPECT_EQ(defaults.consonantIntervals, (std::vector<double>{-9, -8, -4, -3, 0, 3, 4, 8, 9}));
  EXPECT_EQ(defaults.placement, "either");
  EXPECT_EQ(defaults.beatsPerMeasure, 4);
  EXPECT_EQ(defaults.minMelodySpacing, 2);
  EXPECT_EQ(defaults.melodicWindow, 12);
  EXPECT_EQ(defaults.dissonantStepPenalty, -6);
  EXPECT_EQ(defaults.dissonantLeapPenalty, -12);
  EXPECT_EQ(defaults.dissonantResolutionBonus, 6);
  EXPECT_EQ(defaults.staticNotePenalty, -6);
  EXPECT_EQ(defaults.checkpointDissonancePenalty, -40);
  EXPECT_EQ(vdp::resolve_melodic_line_config(MelodicLineConfig{}), defaults);

  MelodicLineConfig partial;
  // An empty list and a zero are real overrides and must not be mistaken for unset fields. Only an
  // absent optional falls back to its default.
  partial.consonantIntervals = std::vector<double>{};
  partial.placement = "below";
  partial.beatsPerMeasure = 3;
  partial.staticNotePenalty = 0;
  vdp::ResolvedMelodicLineConfig expected = defaults;
  expected.consonantIntervals = {};
  expected.placement = "below";
  expected.beatsPerMeasure = 3;
  expected.staticNotePenalty = 0;
  EXPECT_EQ(vdp::resolve_melodic_line_config(partial), expected);
}

TEST(ViterbiDpHelpers, ChordTonePitchClasses) {
  struct Case {
    std::optional<double> root;
    std::optional<std::string> quality;
    std::optional<std::vector<double>> expected;
  };
  // The tones are root, third and fifth, the last two reduced modulo 12: root 9 with a minor third
  // gives 9, 0, 4. An absent quality, or one that is not recognised such as "Maj7", gives the
  // major triad without a seventh. Without a root there is no chord, hence no list at all rather
  // than an empty one.
  const std::vector<Case> cases = {
      {std::nullopt, "major", std::nullopt},
      {0, "dominant7", std::vector<double>{0, 4, 7, 10}},
      {0, "Maj7", std::vector<double>{0, 4, 7}},
      {0, std::nullopt, std::vector<double>{0, 4, 7}},
      {9, "minor", std::vector<double>{9, 0, 4}},
      {11, "diminished", std::vector<double>{11, 2, 5}},
      {8, "augmented", std::vector<double>{8, 0, 4}},
      {14, "major", std::vector<double>{14, 6, 9}},  // the root is kept as given
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vdp::get_chord_tone_pcs(c.root, c.quality), c.expected)
        << "root " << c.root.value_or(-1) << " " << c.quality.value_or("(none)");
  }
}

TEST(ViterbiDpHelpers, TensionAlignment) {
  struct Case {
    std::optional<std::vector<double>> allowed;
    double interval, tension, position, period, expected;
  };
  // The interval is reduced to its class first, so -19 counts as 7. A consonance earns 10 only if
  // the position is past 0.8 of the period and the tension is below 0.3; both limits are
  // exclusive. A dissonance earns 8 at tension 0.7, loses 12 at 0.2 and is neutral at 0.5. Listing
  // its class as allowed lifts the loss: class 10 at tension 0.2 goes from -12 to 0.
  const std::vector<Case> cases = {
      {std::nullopt, 7, 0.2, 9, 10, 10},    // consonant, late and low
      {std::nullopt, -19, 0.2, 9, 10, 10},  // a compound fifth below
      {std::nullopt, 7, 0.3, 9, 10, 0},     // 0.3 is not low
      {std::nullopt, 4, 0.2, 8, 10, 0},     // 0.8 of the way is not late
      {std::nullopt, 7, 0.2, 5, 0, 0},      // no period: never late
      {std::nullopt, 10, 0.7, 0, 4, 8},
      {std::nullopt, 10, 0.2, 0, 4, -12},
      {std::nullopt, 10, 0.5, 0, 4, 0},
      {std::vector<double>{10}, 10, 0.2, 0, 4, 0},
      {std::vector<double>{2}, 10, 0.2, 0, 4, -12},
      {std::nullopt, 7.5, 0.7, 0, 4, 8},  // a non-integral class is no consonance
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vdp::score_tension_alignment(c.allowed, c.interval, c.tension, c.position, c.period), c.expected)
        << "interval " << c.interval << " tension " << c.tension << " at " << c.position << "/" << c.period;
  }
}

TEST(ViterbiDpHelpers, CloseHarmonyStackThirdReward) {
  struct Case {
    const char* what;
    std::vector<double> pitches;
    std::optional<double> root;
    std::optional<std::string> quality;
    std::vector<double> others;
    double melody;
    double expected;
  };
  // The reward is the bonus passed in, here 5, or nothing. It is paid if the first pitch is the
  // chord third, no other voice has that class and the melody is neither on it nor a semitone
  // away. For C major the third has class 4, so melodies 75, 76 and 77 each cancel it. For root 14
  // the third is 18 mod 12 = 6, which pitch 66 matches.
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {"third on top", {64, 55}, 0, "major", {}, 72, 5},
      {"no root", {64, 55}, std::nullopt, "major", {}, 72, 0},
      {"quality absent counts as major", {64}, 0, std::nullopt, {}, 72, 5},
      {"melody is the third", {64}, 0, "major", {}, 76, 0},
      {"melody a semitone above the third", {64}, 0, "major", {}, 77, 0},
      {"melody a semitone below the third", {64}, 0, "major", {}, 75, 0},
      {"another voice has the third", {64}, 0, "major", {52}, 72, 0},
      {"NaN voices are skipped", {64}, 0, "major", {nan, 55}, 72, 5},
      {"minor third", {60}, 9, "minor", {}, 64, 5},
      {"diminished third", {62}, 11, "diminished", {}, 65, 5},
      {"root taken modulo 12", {66}, 14, "major", {}, 72, 5},
      {"first pitch is not the third", {67, 64}, 0, "major", {}, 72, 0},
      {"no pitches", {}, 0, "major", {}, 72, 0},
  };
  for (const Case& c : cases) {
    VoicingNode node;
    node.pitches = c.pitches;
    node.chordRoot = c.root;
    node.chordQuality = c.quality;
    EXPECT_EQ(vdp::close_harmony_stack_third_reward(node, c.others, c.melody, 5), c.expected) << c.what;
  }
}

// The in-place sort must leave exactly what a stable sort leaves, bit for bit:
// -0 and +0 and NaNs of different payloads keep their input order.
TEST(ViterbiDpHelpers, PitchSortMatchesAStableSort) {
  const double nan_a = std::numeric_limits<double>::quiet_NaN();
  // Negation flips the sign bit, so the two NaNs can be told apart by their bits although neither
  // compares equal to anything.
  const double nan_b = -std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> cases = {
      {},
      {60},
      {67, 60, 64},
      {64, 64, 60},
      {0.0, -0.0, -1},
      {-0.0, 0.0, -0.0},
      {nan_a, 60, nan_b, 55},
      {nan_b, nan_a},
      {inf, -inf, nan_a, 0.0, -0.0},
      {72, 67, 64, 60, 55, 48},
  };
  std::vector<double> long_list;
  for (int i = 0; i < 40; ++i) long_list.push_back(i % 3 == 0 ? nan_a : (i % 5 == 0 ? -0.0 : 0.0) + (i * 7) % 11);
  cases.push_back(long_list);
  // Ordinary comparison would not do here: -0 equals +0, so a swap of the two would go unnoticed,
  // and NaN differs from itself, so a correct result would fail.
  const auto bits = [](const std::vector<double>& v) {
    std::vector<std::uint64_t> out;
    for (double x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
    return out;
  };
  for (const auto& input : cases) {
    std::vector<double> want = input;
    // The reference must use an ordering that puts NaN in a definite place. Plain < is no strict
    // weak ordering once NaN is present, and sorting with it would be undefined behaviour.
    std::stable_sort(want.begin(), want.end(), tsr::nan_last_less);
    std::vector<double> got = input;
    vdp::sort_pitches_nan_last(got);
    EXPECT_EQ(bits(got), bits(want)) << ::testing::PrintToString(input);
  }
}

TEST(ViterbiDpHelpers, RecordsWriteTheirKeysInOrder) {
  vdp::LookaheadContext lookahead;
  lookahead.nextMelodyPitch = 74;
  lookahead.tonic = 2;
  lookahead.isMinor = true;
  EXPECT_EQ(tsr::json::to_json_text(lookahead), R"({"nextMelodyPitch":74,"tonic":2,"isMinor":true})");

  vdp::TransitionScoreResult result;
  result.score = 2;
  result.currentIntervals = {2, -1};
  // The empty entry is written as null, not skipped, because its place in the list names the
  // voice. The dissonance itself has no direction, and that key is left out of its object.
  result.newDissonances = {std::nullopt, dissonance(61, 3, "stepwise-down")};
  result.consecutiveLeapCounts = {0, 1};
  const std::string text = tsr::json::to_json_text(result);
  EXPECT_EQ(text,
            R"({"score":2,"currentIntervals":[2,-1],"newDissonances":[null,{"type":"unknown","position":3,)"
            R"("pitch":61,"expectedResolution":"stepwise-down"}],"consecutiveLeapCounts":[0,1]})");
  auto back = tsr::json::from_json_text<vdp::TransitionScoreResult>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), result);
}

// ---------------------------------------------------------------------------
// Emission score.

TEST(ViterbiDpEmission, WholeScores) {
  // Unless a case says otherwise: melody 72, tension 0.3, position 0 of 4,
  // no flags, no lookahead, no phrase position and a profile without any
  // optional field. A single pitch (or an octave) has no roughness and
  // harmonicity 1, which gives the base 26.5.
  struct Case {
    const char* what;
    Emission e;
    // Read each value as a distance from the base of 26.5. Pitch 61 lies 11 semitones under the
    // melody and costs 80 on a weak beat or 100 on a strong one, giving -53.5 or -73.5. Pitch 70
    // costs 15 or 25, giving 11.5 or 1.5. An octave doubling costs 50, so the rough pair comes to
    // 26.5 - 50 - 80 = -103.5, and roughness brings it to -106.
    double expected;
  };
  // Some profile amounts enter at weight 0.4: a sixth bonus of 10 adds 4, its 0.3 share for a
  // fifth adds 1.2, and a unison penalty of -10 takes 4. The span limit costs 8 per semitone
  // beyond it. Pitch 50 is 22 below the melody, 10 over the limit of 12, so it loses 80; pitch 48
  // as last of two voices is 5 over the limit of 19 and loses 40. The two doublings cost a further
  // 80 at a phrase end and a further 160 at the last position.
  const std::vector<Case> cases = {
      {"single voice", {.pitches = {64}}, 26.5},
      {"rough pair: octave doubling and a weak-beat major seventh", {.pitches = {60, 61}}, -106},
      {"no pitches", {.pitches = {}}, 20.5},
      {"sixth bonus", {.pitches = {64}, .profile = [](auto& p) { p.thirdSixthBonus = 10; }}, 30.5},
      {"fifth earns 0.3 of the bonus", {.pitches = {65}, .profile = [](auto& p) { p.thirdSixthBonus = 10; }}, 27.7},
      {"unison penalty, no doubling", {.pitches = {72}, .profile = [](auto& p) { p.unisonPenalty = -10; }}, 22.5},
      {"two octave doublings", {.pitches = {60, 48}, .profile = diatonic}, -113.5},
      {"two octave doublings at a phrase end", {.pitches = {60, 48}, .profile = diatonic, .phraseEnd = true}, -193.5},
      {"two octave doublings at the last position", {.pitches = {60, 48}, .profile = diatonic, .index = 3}, -273.5},
      {"doublings plus the last voice's span limit of 19", {.pitches = {60, 48}}, -153.5},
      {"span limit of 12 for a single voice", {.pitches = {50}}, -68.5},
      {"no span limit for diatonic-interval", {.pitches = {50}, .profile = diatonic}, 11.5},
      {"melody gap over 24",
       {.pitches = {55}, .melody = 84, .profile = [](auto& p) {
          // The strategy is changed to keep the span limit out: pitch 55 is 29 below the melody
          // and would be charged for that as well. What remains is the spacing penalty, 4 below
          // the base.
          diatonic(p);
          p.voiceSpacingViolationPenalty = -2;
        }},
       22.5},
      {"voice gap of 48 counts at most 5 times",
       {.pitches = {84, 36}, .melody = 88, .profile = [](auto& p) {
          // The gap of 48 is far over the allowed spacing, but the charge stops at 5 x -2 = -10,
          // which takes 26.5 to 16.5. Both pitches have the same class, so the pair itself stays
          // free of roughness.
          diatonic(p);
          p.voiceSpacingViolationPenalty = -2;
        }},
       16.5},
      {"crossed voices: the melody gap is absolute, the voice gap signed",
       {.pitches = {36, 84}, .melody = 88, .profile = [](auto& p) {
          // The first voice is 52 below the melody and is charged the full 10. The gap between the
          // voices is 36 - 84 = -48, and a negative gap costs nothing. If its size were taken
          // instead, the score would drop further.
          diatonic(p);
          p.voiceSpacingViolationPenalty = -2;
        }},
       16.5},
      {"duplicated class",
       {.pitches = {60, 48}, .profile = [](auto& p) {
          // Compare with the plain pair, which scores -113.5: the duplicated class adds -5 x 0.4 =
          // -2.
          diatonic(p);
          p.voicingDuplicatePenalty = -5;
        }},
       -115.5},
      {"target interval hit",
       {.pitches = {69}, .profile = [](auto& p) {
          // Pitch 69 is 3 semitones below melody 72, the target itself, so the whole bonus is
          // added without the 0.4 weight: 26.5 + 10 = 36.5.
          p.targetIntervalSemitones = std::vector<double>{3};
          p.targetIntervalBonus = 10;
        }},
       36.5},
      {"target interval missed by 1",
       {.pitches = {68}, .profile = [](auto& p) {
          // The interval is 4, one off the target, and earns 6 of the 10.
          p.targetIntervalSemitones = std::vector<double>{3};
          p.targetIntervalBonus = 10;
        }},
       32.5},
      {"target interval missed by 2",
       {.pitches = {67}, .profile = [](auto& p) {
          // The interval is 5, two off the target, and earns 3 of the 10.
          p.targetIntervalSemitones = std::vector<double>{3};
          p.targetIntervalBonus = 10;
        }},
       29.5},
      {"target interval missed by 3, tritone",
       {.pitches = {66}, .profile = [](auto& p) {
          // Three off the target earns nothing. The interval is a tritone, whose weak-beat cost of
          // 15 is all that remains.
          p.targetIntervalSemitones = std::vector<double>{3};
          p.targetIntervalBonus = 10;
        }},
       11.5},
      {"no near misses without positive targets",
       {.pitches = {61}, .profile = [](auto& p) {
          // Interval 11 is one semitone short of an octave, yet target 0 gives it no near-miss
          // share. Only the dissonance cost of 80 is left.
          p.targetIntervalSemitones = std::vector<double>{0};
          p.targetIntervalBonus = 10;
        }},
       -53.5},
      {"octave target hit, still a doubling",
       {.pitches = {60}, .profile = [](auto& p) {
          // The hit does not excuse the doubling: 26.5 + 10 - 50 = -13.5.
          p.targetIntervalSemitones = std::vector<double>{0};
          p.targetIntervalBonus = 10;
        }},
       -13.5},
      {"the melody's own pitch is no target interval",
       {.pitches = {72}, .profile = [](auto& p) {
          // A voice on the melody's own pitch has interval class 0 too, but earns no target bonus.
          // It does not pay the octave doubling cost either, so the base is unchanged.
          p.targetIntervalSemitones = std::vector<double>{0};
          p.targetIntervalBonus = 10;
        }},
       26.5},
      {"target class escapes the dissonance penalties",
       {.pitches = {61}, .profile = [](auto& p) { p.targetIntervalSemitones = std::vector<double>{11}; },
        .strongBeat = true},
       26.5},
      {"compound interval",
       {.pitches = {55}, .profile = [](auto& p) {
          // Pitch 55 is 17 semitones under the melody, more than an octave, and pays the penalty
          // at full weight.
          diatonic(p);
          p.compoundIntervalPenalty = -7;
        }},
       19.5},
      {"melodic-line checkpoint dissonance",
       {.pitches = {66}, .profile = [](auto& p) { p.candidateStrategy = "melodic-line"; }, .checkpoint = true},
       -4.5},
      {"melodic-line off the checkpoint",
       {.pitches = {66}, .profile = [](auto& p) { p.candidateStrategy = "melodic-line"; }},
       11.5},
      {"phrase end without a chord: closest voice a fifth", {.pitches = {65}, .phraseEnd = true}, 60.3},
      {"phrase end: chord third", {.pitches = {64}, .phraseEnd = true, .root = 0, .quality = "major"}, 56.3},
      {"phrase end: chord fifth", {.pitches = {67}, .phraseEnd = true, .root = 0, .quality = "major"}, 60.3},
      {"phrase end at the last position",
       {.pitches = {64}, .phraseEnd = true, .index = 3, .root = 0, .quality = "major"},
       71.3},
      {"phrase end: no chord tone", {.pitches = {62}, .phraseEnd = true, .root = 0, .quality = "major"}, -49.7},
      {"phrase-end fit is off for diatonic-interval", {.pitches = {62}, .profile = diatonic, .phraseEnd = true}, 11.5},
      {"last position without a phrase end", {.pitches = {62}, .index = 3, .root = 0, .quality = "major"}, 11.5},
      {"minor second on a strong beat", {.pitches = {61}, .strongBeat = true}, -73.5},
      {"major second on a strong beat", {.pitches = {70}, .strongBeat = true}, 1.5},
      {"major second on a weak beat", {.pitches = {70}}, 11.5},
      {"late and low tension", {.pitches = {64}, .tension = 0.2, .index = 9, .count = 10}, 38},
      {"dissonance at low tension", {.pitches = {70}, .tension = 0.2}, 1},
      {"dissonance at high tension", {.pitches = {70}, .tension = 0.7}, 13.5},
      {"no position index: no tension term", {.pitches = {70}, .tension = 0.2, .index = std::nullopt}, 13},
      {"substitution", {.pitches = {64}, .profile = [](auto& p) { p.substitutionPenalty = 5; }, .source = "substitution"},
       21.5},
      {"substitution without a penalty", {.pitches = {64}, .source = "substitution"}, 26.5},
      {"brighter interval at a phrase end",
       {.pitches = {68},
        .profile = [](auto& p) {
          // Pitch 68 is a major third under the melody. The bonus enters at weight 0.4, adding 2
          // to the base.
          diatonic(p);
          p.phraseEndBrighterIntervalBonus = 5;
        },
        .phraseEnd = true,
        .lookahead = vdp::LookaheadContext{std::nullopt, 0, false}},
       28.5},
      {"brighter interval needs a major key",
       {.pitches = {68},
        .profile = [](auto& p) {
          // Same voicing and bonus as in the case before. Only the minor flag of the lookahead
          // differs, and it removes the 2.
          diatonic(p);
          p.phraseEndBrighterIntervalBonus = 5;
        },
        .phraseEnd = true,
        .lookahead = vdp::LookaheadContext{std::nullopt, 0, true}},
       26.5},
      {"Picardy third",
       {.pitches = {61},
        .melody = 69,
        .profile = [](auto& p) { p.picardyThirdInclusionBonus = 10; },
        .root = 9,
        .lookahead = vdp::LookaheadContext{std::nullopt, 9, true}},
       36.5},
      {"Picardy third missing",
       {.pitches = {64},
        .melody = 69,
        .profile = [](auto& p) { p.picardyThirdInclusionBonus = 10; },
        .root = 9,
        .lookahead = vdp::LookaheadContext{std::nullopt, 9, true}},
       26.5},
      {"phrase arc: consonant first voice",
       {.pitches = {64}, .profile = [](auto& p) { p.arcSensitivity = 1; }, .phrasePosition = 1}, 30.5},
      {"phrase arc: dissonant first voice",
       {.pitches = {70}, .profile = [](auto& p) { p.arcSensitivity = 1; }, .phrasePosition = 1}, -4.7},
      {"phrase arc: no voice still feels the resolution pressure",
       {.pitches = {}, .profile = [](auto& p) { p.arcSensitivity = 1; }, .phrasePosition = 1}, 13.3},
      {"phrase arc without sensitivity", {.pitches = {70}, .profile = [](auto& p) { p.arcSensitivity = 0; },
                                          .phrasePosition = 0.5}, 6.5},
      {"phrase arc: a target class is no dissonance",
       {.pitches = {70}, .profile = [](auto& p) {
          // Without the target this voicing scores -4.7 at the same phrase position. Naming class
          // 2 as a target removes both the ordinary cost of 15 and the extra arc cost, which
          // leaves the bare base.
          p.arcSensitivity = 1;
          p.targetIntervalSemitones = std::vector<double>{2};
        }, .phrasePosition = 1},
       26.5},
      {"neural prediction",
       {.pitches = {64}, .prediction = prediction({{0, 0, 0, 0, 0.5}}), .neuralWeight = 2}, 27.5},
      {"neural prediction over the covered voices only",
       {.pitches = {64, 55}, .melody = 76, .prediction = prediction({{0, 0, 0, 0, 0.5}}), .neuralWeight = 2},
       emission({.pitches = {64, 55}, .melody = 76}) + 1},
      {"neural weight 0", {.pitches = {64}, .prediction = prediction({{0, 0, 0, 0, 0.5}})}, 26.5},
      {"neural prediction without lists", {.pitches = {64}, .prediction = prediction({}), .neuralWeight = 2}, 26.5},
      {"neural prediction for no voice", {.pitches = {}, .prediction = prediction({{0.5}}), .neuralWeight = 2}, 20.5},
  };
  // In the tension rows two effects add up. The base itself moves by 15 per unit of tension, so
  // 0.2 instead of 0.3 adds 1.5 and 0.7 takes 6. The alignment term comes on top: 26.5 + 1.5 + 10
  // = 38 for the late consonance, 11.5 + 1.5 - 12 = 1 and 11.5 - 6 + 8 = 13.5 for pitch 70. A
  // neural prediction adds probability times weight, 0.5 x 2 = 1, and a voice without a list of
  // its own does not dilute that.
  for (const Case& c : cases) EXPECT_NEAR(emission(c.e), c.expected, kTolerance) << c.what;
}

TEST(ViterbiDpEmission, NeuralPredictionWithoutAnEntryForTheClassIsNotANumber) {
  // Class 4 lies past the end of a two-entry list, and pitch 64.5 has the fractional class 4.5,
  // which matches no entry even in a full list of twelve. Both give NaN instead of counting as
  // probability 0, so a caller that compares scores has to expect it.
  EXPECT_TRUE(std::isnan(emission({.pitches = {64}, .prediction = prediction({{0.5, 0.5}}), .neuralWeight = 2})));
  EXPECT_TRUE(std::isnan(emission({.pitches = {64.5}, .prediction = prediction({std::vector<double>(12, 0.1)}),
                                   .neuralWeight = 2})));
}

TEST(ViterbiDpEmission, MajorTriadBrightness) {
  // C major, lookahead in a major key; the difference the brightness term
  // makes, with penalty -10 (its accumulator is weighted 0.4).
  struct Case {
    const char* what;
    std::vector<double> pitches;
    double melody;
    std::optional<std::string> quality;
    bool minorKey;
    double expected;
  };
  // Each expected value is the penalty times three factors times 0.4: one for how the sixth (class
  // 9) and the third (class 4) are shared between voices and melody, one for the lowest pitch, one
  // for the place of the sixth. The first row gives -10 x 0.2 x 1.5 x 1.5 x 0.4 = -1.8. With the
  // melody on the sixth the first factor rises from 0.2 to 1 and the result to -9.
  const std::vector<Case> cases = {
      // Sixth and third sound, melody neither: 0.2; lowest pitch 64 is no
      // root (1.5); the sixth is on top (1.5).
      {"sixth and third, sixth on top", {69, 64}, 72, "major", false, -10 * 0.2 * 1.5 * 1.5 * 0.4},
      {"melody on the sixth", {69, 64}, 81, "major", false, -10 * 1.0 * 1.5 * 1.5 * 0.4},
      // Lowest pitch the root below 48 (0.5); the sixth not on top but more
      // than a fifth above the lowest pitch (1).
      {"root in a low bass", {72, 69, 64, 36}, 79, "major", false, -10 * 0.2 * 0.5 * 1.0 * 0.4},
      // Root bass at 48 (1); the sixth inside, more than a fifth up (1).
      {"root bass at 48", {76, 64, 57, 48}, 84, "major", false, -10 * 0.2 * 1.0 * 1.0 * 0.4},
      // Sixth within a fifth of the lowest pitch, not on top (0.5).
      {"sixth low in the voicing", {76, 67, 57, 52}, 84, "major", false, -10 * 0.2 * 1.5 * 0.5 * 0.4},
      {"sixth without third, melody on the third", {69, 60}, 76, "major", false, -10 * 0.5 * 1.0 * 1.5 * 0.4},
      {"sixth without third, melody elsewhere", {69, 60}, 79, "major", false, 0},
      {"third without sixth, melody on the sixth", {64, 60}, 81, "major", false, -10 * 1.0 * 1.0 * 1.0 * 0.4},
      {"quality absent", {69, 64}, 72, std::nullopt, false, 0},
      {"minor key", {69, 64}, 72, "major", true, 0},
  };
  for (const Case& c : cases) {
    Emission e{.pitches = c.pitches,
               .melody = c.melody,
               .profile = [](auto& p) {
                 p.allowMajorTriadBrightness = true;
                 p.majorTriadBrightnessPenalty = -10;
               },
               .root = 0,
               .quality = c.quality,
               .lookahead = vdp::LookaheadContext{std::nullopt, 0, c.minorKey}};
    const double with = emission(e);
    // Replacing the whole tweak drops the penalty together with the flag. Pitches, chord and
    // lookahead stay the same, so doublings, roughness and the like cancel in the difference.
    e.profile = [](auto& p) { p.allowMajorTriadBrightness = false; };
    EXPECT_NEAR(with - emission(e), c.expected, kTolerance) << c.what;
  }
}

TEST(ViterbiDpEmission, ProfileBonusesOnTopOfTheBase) {
  // The difference each optional bonus makes to the same voicing.
  const auto delta = [](Emission e, const Tweak& tweak) {
    // Must be taken before the tweak is installed, while the profile of the copied fixture is
    // still the default.
    const double without = emission(e);
    e.profile = tweak;
    return emission(e) - without;
  };
  // Register spread: both neighbouring gaps are 7 semitones.
  const Emission spread{.pitches = {79, 72, 65}, .melody = 84};
  // The two gaps earn 10 each. With a target spread of 3 the same gaps of 7 are far off the target
  // and earn 6 together. With only two voices, as in the last of these checks, nothing is paid.
  EXPECT_NEAR(delta(spread, [](auto& p) { p.registerSpreadBonus = 10; }), 20, kTolerance);
  EXPECT_NEAR(delta(spread,
                    [](auto& p) {
                      p.registerSpreadBonus = 10;
                      p.targetVoiceSpread = 3;
                    }),
              6, kTolerance);
  EXPECT_NEAR(delta({.pitches = {79, 72}, .melody = 84}, [](auto& p) { p.registerSpreadBonus = 10; }), 0, kTolerance);

  // Chord completeness of C major over melody E (all three) and G (no third).
  const auto completeness = [](auto& p) { p.chordCompletenessBonus = 10; };
  // The melody counts towards the chord: voices C and G need its E to make the triad whole and
  // earn the full 10. With melody G the third is missing and 3 is left. In the last two checks the
  // root or the fifth is missing instead, and nothing is earned.
  EXPECT_NEAR(delta({.pitches = {60, 55}, .melody = 64, .root = 0, .quality = "major"}, completeness), 10, kTolerance);
  EXPECT_NEAR(delta({.pitches = {60, 55}, .melody = 67, .root = 0, .quality = "major"}, completeness), 3, kTolerance);
  EXPECT_NEAR(delta({.pitches = {60, 55}, .melody = 63, .root = 0, .quality = "minor"}, completeness), 10, kTolerance);
  EXPECT_NEAR(delta({.pitches = {64, 55}, .melody = 71, .root = 0, .quality = "major"}, completeness), 0, kTolerance);
  EXPECT_NEAR(delta({.pitches = {60}, .melody = 64, .root = 0, .quality = "major"}, completeness), 0, kTolerance);
}

TEST(ViterbiDpEmission, MelodicExpectationWeighsOneAndAHalf) {
  // The leading tone B over a G chord, moving on to C.
  const vdp::LookaheadContext lookahead{72, 0, false};
  // This voicing has no phrase end and no optional bonus, so the chord root matters only to the
  // melodic expectation. That is why removing it below isolates the term.
  const Emission with{.pitches = {67}, .melody = 71, .root = 7, .quality = "major", .lookahead = lookahead};
  harmony_core::engine::melody_expectation::MelodyLookaheadContext context;
  context.currentPitch = 71;
  context.nextPitch = 72;
  context.tonic = 0;
  context.isMinor = false;
  context.currentChordRoot = 7;
  context.currentChordQuality = "major";
  const double expectation = harmony_core::engine::melody_expectation::score_melody_lookahead(context);
  // Guards the comparison that follows: with an expectation of zero it would hold even if the
  // weight of 1.5 were wrong.
  ASSERT_GT(expectation, 0);
  Emission without = with;
  without.root.reset();
  EXPECT_NEAR(emission(with) - emission(without), expectation * 1.5, kTolerance);
}

// ---------------------------------------------------------------------------
// Transition score.

TEST(ViterbiDpTransition, SingleVoiceParallelWithTheMelody) {
  // Starts from the default profile rather than the quiet one, so the bass and independence
  // weights stay in force. The total of 2 is therefore a sum that includes them, not just the step
  // bonus (1.2), the parallel motion (-0.4) and the movement cost (-0.8), which cancel out.
  VoiceLeadingProfile profile;
  profile.commonToneBonus = 5;
  profile.stepwiseBonus = 3;
  profile.contraryMotionBonus = 2;
  profile.parallelPerfectPenalty = 0;
  profile.requireLeapRecovery = false;
  profile.parallelMotionPenalty = -1;
  Move m{.prev = {60}, .cur = {62}, .prevMelody = 72, .curMelody = 74};
  m.index = std::nullopt;
  const vdp::TransitionScoreResult r = transition(m, profile);
  EXPECT_NEAR(r.score, 2, kTolerance);
  EXPECT_EQ(r.currentIntervals, (std::vector<double>{2}));
  EXPECT_EQ(r.newDissonances, (std::vector<std::optional<DissonanceType>>{std::nullopt}));
  EXPECT_EQ(r.consecutiveLeapCounts, (std::vector<double>{0}));
}

TEST(ViterbiDpTransition, EmptyVoicingScoresNothingButCountsTheCall) {
  // The counters outlive a test, and other tests call the same function, so the exact count below
  // needs a fresh start.
  harmony_core::engine::work_count::reset();
  for (const auto& [prev, cur] : std::vector<std::pair<std::vector<double>, std::vector<double>>>{
           {{}, {60}}, {{60}, {}}, {{}, {}}}) {
    const vdp::TransitionScoreResult r = quiet({.prev = prev, .cur = cur});
    EXPECT_EQ(r, vdp::TransitionScoreResult{});
  }
  quiet({.prev = {60}, .cur = {62}});
  // The three calls with an empty side return early with a default result but are still counted;
  // the fourth is the ordinary one.
  EXPECT_EQ(harmony_core::engine::work_count::counts()[0], 4u);
}

TEST(ViterbiDpTransition, TermsOneAtATime) {
  // Quiet profile, melody 72 held, position 4, one voice unless a case says
  // otherwise; W terms are weighted 0.4, the voice-leading cost included.
  struct Case {
    const char* what;
    Move m;
    double expected;
  };
  const auto melodic_line = [](auto& p) { p.candidateStrategy = "melodic-line"; };
  // Movement costs 0.4 per semitone, so an octave alone is -4.8. The unset leap penalty takes 4
  // more, and the continuity cost 80, which makes -88.8. A third leap in a row adds -20 x 0.4 =
  // -8; the cap gives -35 x 0.4 = -14. In the crossing case movement is charged for the cheapest
  // pairing, 67 to 64 and 60 to 62, hence 5 x 0.4 = 2, and the crossing takes 3 in full. Three
  // parallel perfects cost 18, half as much again as three times the single charge of 4.
  const std::vector<Case> cases = {
      {"common tone", {.prev = {60}, .cur = {60}, .profile = [](auto& p) { p.commonToneBonus = 5; }}, 2},
      {"step", {.prev = {60}, .cur = {62}, .profile = [](auto& p) { p.stepwiseBonus = 3; }}, 0.4},
      {"octave leap: penalty and continuity cost 80",
       {.prev = {60}, .cur = {72}, .profile = [](auto& p) { p.largeLeapPenalty.reset(); }},
       -88.8},
      {"octave leap without continuity cost for diatonic-interval",
       {.prev = {60}, .cur = {72}, .profile = [](auto& p) {
          // Only the continuity cost of 80 disappears under this strategy. The movement cost of
          // 4.8 and the leap penalty of 4 stay.
          p.largeLeapPenalty.reset();
          p.candidateStrategy = "diatonic-interval";
        }},
       -8.8},
      {"leap of 9: continuity cost 16", {.prev = {60}, .cur = {69}}, -3.6 - 16},
      {"leap of 7.5 pays the penalty, no continuity cost",
       {.prev = {60}, .cur = {67.5}, .profile = [](auto& p) { p.largeLeapPenalty = -10; }},
       -7},
      {"leap of 7 is no large leap",
       {.prev = {60}, .cur = {67}, .profile = [](auto& p) { p.largeLeapPenalty = -10; }},
       -2.8},
      {"third leap in a row",
       {.prev = {60}, .cur = {67}, .profile = [](auto& p) { p.largeLeapPenalty = -10; }, .prevLeapCounts = {2}},
       -10.8},
      {"consecutive-leap penalty is capped at -35",
       {.prev = {60}, .cur = {67}, .profile = [](auto& p) { p.largeLeapPenalty = -10; }, .prevLeapCounts = {7}},
       -16.8},
      {"no consecutive leaps without a large-leap penalty", {.prev = {60}, .cur = {67}, .prevLeapCounts = {7}}, -2.8},
      {"melodic-line third", {.prev = {60}, .cur = {63}, .profile = melodic_line}, -3.2},
      {"melodic-line leap into a dissonance", {.prev = {60}, .cur = {65}, .profile = melodic_line}, -10},
      {"melodic-line dissonance on a checkpoint",
       {.prev = {60}, .cur = {65}, .profile = melodic_line, .checkpoint = true},
       -21.2},
      {"melodic-line held dissonance", {.prev = {61}, .cur = {61}, .profile = melodic_line}, -4.8},
      {"melodic-line resolution by step", {.prev = {61}, .cur = {60}, .profile = melodic_line}, 2},
      {"melodic-line settings of the profile",
       {.prev = {61}, .cur = {60}, .profile = [](auto& p) {
          // The resolution bonus of 1 becomes 0.4 and just balances the one-semitone movement
          // cost. With the default bonus of 6 the same move scores 2.4 - 0.4 = 2. On a checkpoint,
          // -40 takes the place of the leap penalty -12, so the case above drops by 28 x 0.4 =
          // 11.2.
          p.candidateStrategy = "melodic-line";
          MelodicLineConfig c;
          c.dissonantResolutionBonus = 1;
          p.melodicLineConfig = c;
        }},
       0},
      {"leap recovered by an opposite step",
       {.prev = {67}, .cur = {65}, .profile = [](auto& p) { p.requireLeapRecovery = true; }, .prevIntervals = {7}},
       -0.8},
      {"leap continued",
       {.prev = {67}, .cur = {69}, .profile = [](auto& p) { p.requireLeapRecovery = true; }, .prevIntervals = {7}},
       -6.8},
      {"leap followed by a held note",
       {.prev = {67}, .cur = {67}, .profile = [](auto& p) { p.requireLeapRecovery = true; }, .prevIntervals = {7}},
       -6},
      {"a move of 5 needs no recovery",
       {.prev = {67}, .cur = {69}, .profile = [](auto& p) { p.requireLeapRecovery = true; }, .prevIntervals = {5}},
       -0.8},
      {"single held voice", {.prev = {60}, .cur = {60}, .profile = [](auto& p) {
                               // Paid at full weight, unlike the plain common-tone bonus, which is
                               // multiplied by 0.4. A single voice qualifies although nothing lies
                               // around it.
                               p.innerVoiceCommonToneDirectBonus = 4;
                             }},
       4},
      {"tritone leap", {.prev = {60}, .cur = {66}, .profile = [](auto& p) { p.tritoneLeapPenalty = -5; }}, -7.4},
      {"minor third at half the tritone penalty, rounded up",
       {.prev = {60}, .cur = {63}, .profile = [](auto& p) { p.tritoneLeapPenalty = -5; }},
       -3.2},
      {"phrase end: step of the voice nearest the melody", {.prev = {60}, .cur = {62}, .phraseEnd = true}, 2.4},
      {"phrase end: leap of 7", {.prev = {60}, .cur = {67}, .phraseEnd = true}, -10},
      {"phrase end: held", {.prev = {60}, .cur = {60}, .phraseEnd = true}, 0},
      {"phrase end: the nearest voice is beyond the shared voices",
       {.prev = {62}, .cur = {60, 71}, .phraseEnd = true},
       -5.6},
      {"overlap with the melody's previous pitch",
       {.prev = {67}, .cur = {74}, .profile = [](auto& p) { p.voiceOverlapPenalty = -2; }, .curMelody = 76},
       -6.8},
      {"crossing", {.prev = {67, 60}, .cur = {62, 64}, .profile = [](auto& p) { p.voiceCrossingPenalty = -3; }}, -5},
      {"parallel fifth with the melody",
       {.prev = {60}, .cur = {62}, .profile = [](auto& p) { p.parallelPerfectPenalty = -10; }, .prevMelody = 67,
        .curMelody = 69},
       -4.8},
      {"three parallel perfects, two voices",
       {.prev = {72, 60}, .cur = {74, 62}, .profile = [](auto& p) { p.parallelPerfectPenalty = -10; },
        .prevMelody = 79, .curMelody = 81},
       -19.6},
      {"parallel perfects off at penalty 0",
       {.prev = {72, 60}, .cur = {74, 62}, .prevMelody = 79, .curMelody = 81},
       -1.6},
      {"phrase arc scales the large-leap penalty",
       {.prev = {60}, .cur = {72}, .profile = [](auto& p) {
          // The same octave leap without a phrase position scores -88.8, so the end of the phrase
          // makes it 5 worse.
          p.largeLeapPenalty.reset();
          p.arcSensitivity = 1;
        }, .phrasePosition = 1},
       -93.8},
      {"phrase arc asks the first voice to move",
       {.prev = {60}, .cur = {60}, .profile = [](auto& p) { p.arcSensitivity = 1; }, .phrasePosition = 0.3},
       -2.4},
  };
  for (const Case& c : cases) EXPECT_NEAR(quiet(c.m).score, c.expected, kTolerance) << c.what;
}

TEST(ViterbiDpTransition, MotionAgainstTheMelody) {
  // Parallel or similar motion pays -1, contrary motion earns 2.
  struct Case {
    const char* what;
    Move m;
    double expected;
  };
  const auto weights = [](auto& p) {
    p.parallelMotionPenalty = -1;
    p.contraryMotionBonus = 2;
  };
  // All terms here enter at 0.4, next to the movement cost of 0.4 per semitone. Contrary motion
  // gives 2 x 0.4 - 0.4 = 0.4. Two held notes count as parallel and still pay 0.4, while a held
  // note against a moving one is oblique and pays nothing for its motion. Lockstep costs 4 x 0.4 =
  // 1.6 on top of 1.6 for movement, and one voice moving the other way cancels it.
  const std::vector<Case> cases = {
      {"parallel", {.prev = {60}, .cur = {62}, .profile = weights, .curMelody = 74}, -1.2},
      {"similar", {.prev = {60}, .cur = {61}, .profile = weights, .curMelody = 74}, -0.8},
      {"contrary", {.prev = {60}, .cur = {59}, .profile = weights, .curMelody = 74}, 0.4},
      {"oblique: voice held", {.prev = {60}, .cur = {60}, .profile = weights, .curMelody = 74}, 0},
      {"both held counts as parallel", {.prev = {60}, .cur = {60}, .profile = weights}, -0.4},
      {"oblique: melody held", {.prev = {60}, .cur = {62}, .profile = weights}, -0.8},
      {"lockstep",
       {.prev = {67, 60}, .cur = {69, 62}, .profile = [](auto& p) { p.antiLockstepPenalty = -4; }, .curMelody = 74},
       -3.2},
      {"no lockstep when a voice moves the other way",
       {.prev = {67, 60}, .cur = {69, 58}, .profile = [](auto& p) { p.antiLockstepPenalty = -4; }, .curMelody = 74},
       -1.6},
      {"inner voice held while the melody moves",
       {.prev = {72, 67, 60}, .cur = {74, 67, 62}, .profile = [](auto& p) { p.innerVoiceObliqueBonus = 3; },
        .prevMelody = 76, .curMelody = 77},
       -0.4},
      {"with two voices the upper one counts as inner",
       {.prev = {67, 60}, .cur = {67, 62}, .profile = [](auto& p) { p.innerVoiceObliqueBonus = 3; },
        .curMelody = 74},
       0.4},
      {"no inner-voice bonus while the melody is held",
       {.prev = {67, 60}, .cur = {67, 62}, .profile = [](auto& p) { p.innerVoiceObliqueBonus = 3; }},
       -0.8},
  };
  for (const Case& c : cases) EXPECT_NEAR(quiet(c.m).score, c.expected, kTolerance) << c.what;
}

TEST(ViterbiDpTransition, VoicesAlreadyWritten) {
  // A single new voice against existing voices, weighted 1.
  struct Case {
    const char* what;
    Move m;
    double expected;
  };
  // Contrary motion is left unset on purpose in effect: one of the cases reads its default of 4.
  // The context weight itself must be set, as the case without it shows just the movement cost.
  const auto weighted = [](auto& p) {
    p.interVoiceContextWeight = 1;
    p.interVoiceParallelMotionPenalty = -5;
  };
  // The first summand is the ordinary movement cost, the rest comes from the pair of new and
  // existing voice. These parts are not scaled by 0.4. Parallel fifths keep the 3 for their
  // spacing but lose 5 for the parallel motion and 12 for the perfect interval. Without a previous
  // pitch for the existing voice only the spacing can be judged.
  const std::vector<Case> cases = {
      {"a third above, existing voice held",
       {.prev = {62}, .cur = {64}, .profile = weighted, .existingPrev = {60}, .existingCur = {60}},
       -0.8 + 6},
      {"parallel fifths",
       {.prev = {67}, .cur = {69}, .profile = weighted, .existingPrev = {60}, .existingCur = {62}},
       -0.8 + 3 - 5 - 12},
      {"contrary motion earns 4 by default",
       {.prev = {64}, .cur = {65}, .profile = weighted, .existingPrev = {60}, .existingCur = {59}},
       -0.4 + 4},
      {"a semitone apart", {.prev = {61}, .cur = {61}, .profile = weighted, .existingPrev = {60}, .existingCur = {60}},
       -10},
      {"far apart, nothing before", {.prev = {76}, .cur = {76}, .profile = weighted, .existingCur = {60}}, 3},
      {"no weight", {.prev = {62}, .cur = {64}, .existingPrev = {60}, .existingCur = {60}}, -0.8},
      {"only for a single new voice",
       {.prev = {67, 62}, .cur = {67, 64}, .profile = weighted, .existingPrev = {60}, .existingCur = {60}},
       -0.8},
  };
  for (const Case& c : cases) EXPECT_NEAR(quiet(c.m).score, c.expected, kTolerance) << c.what;
}

TEST(ViterbiDpTransition, BassMotionAndPosition) {
  // What the bass values add at bass weight 1.
  struct Case {
    double from, to;
    std::optional<double> root;
    double expected;
  };
  // Each sum is the value of the motion plus that of the position reached. From 48 to 55 the fifth
  // earns 9, and pitch 55 adds 4 without a chord root or 8 when it is the root. A motion of 1.5
  // semitones matches no whole interval and gets 2, as does one of 8.
  const std::vector<Case> cases = {
      {48, 60, std::nullopt, 4 + 8}, {48, 48, std::nullopt, -8 + 8}, {48, 72, std::nullopt, 2 + 8},
      {48, 49, std::nullopt, 8 - 2}, {48, 50, std::nullopt, 10 - 2}, {48, 51, std::nullopt, 6 + 1},
      {48, 52, std::nullopt, 5 + 1}, {48, 53, std::nullopt, 9 - 2},  {48, 54, std::nullopt, -5 - 2},
      {48, 55, std::nullopt, 9 + 4}, {48, 56, std::nullopt, 2 - 2},  {48, 58, std::nullopt, -5 - 2},
      {48, 59, std::nullopt, -5 - 2}, {48, 43, std::nullopt, 9 + 4}, {48, 55, 7, 9 + 8},
      {48.5, 50, std::nullopt, 2 - 2},
  };
  for (const Case& c : cases) {
    // The upper voice is held, so only the bass moves. Running the move at bass weight 0 first and
    // subtracting removes the movement cost and the continuity cost of wide leaps.
    Move m{.prev = {72, c.from}, .cur = {72, c.to}, .root = c.root};
    const double weightless = quiet(m).score;
    m.profile = [](auto& p) { p.bassWeight = 1; };
    EXPECT_NEAR(quiet(m).score - weightless, c.expected, kTolerance) << c.from << " -> " << c.to;
  }
  // With three voices before and two after, the bass is each voicing's own
  // last pitch: 60 -> 67.
  Move m{.prev = {72, 67, 60}, .cur = {74, 67}};
  const double weightless = quiet(m).score;
  // Pairing by index would compare 67 with 67 and find a held bass. The expected 9 for the motion
  // and 4 for the position show that 60 to 67 is used.
  m.profile = [](auto& p) { p.bassWeight = 1; };
  EXPECT_NEAR(quiet(m).score - weightless, 9 + 4, kTolerance);
}

TEST(ViterbiDpTransition, RoleMultipliers) {
  enum class Term { Step, CommonTone, Leap, Contrary };
  // The factor one voice gets: only voice k does the thing the term rewards,
  // and the term's weight changes by 10 between two runs.
  const auto factor = [](Term term, const std::optional<std::vector<double>>& list, std::size_t voices,
                         std::size_t k, std::size_t current_voices) {
    std::vector<double> prev;
    // Voices start a fifth apart, at 84, 77, 70 and so on, so the index order is also the order
    // from top to bottom.
    for (std::size_t i = 0; i < voices; ++i) prev.push_back(84 - 7 * static_cast<double>(i));
    std::vector<double> cur(prev.begin(), prev.begin() + static_cast<std::ptrdiff_t>(current_voices));
    Move m{.prev = prev, .cur = cur, .curMelody = 72};
    for (std::size_t i = 0; i < cur.size(); ++i) {
      const bool mine = i == k;
      // For common tones the roles are reversed: voice k is held and the others move by 3. In the
      // remaining terms voice k alone moves, by a step of 1, a leap of 9 or a step down against
      // the rising melody.
      switch (term) {
        case Term::Step: m.cur[i] += mine ? 1 : 0; break;
        case Term::CommonTone: m.cur[i] += mine ? 0 : 3; break;
        case Term::Leap: m.cur[i] += mine ? 9 : 0; break;
        case Term::Contrary: m.cur[i] += mine ? -1 : 0; break;
      }
    }
    if (term == Term::Contrary) m.curMelody = 74;
    const auto run = [&](double weight) {
      VoiceLeadingProfile p = quiet_profile();
      VoiceRoleConfig roles;
      switch (term) {
        case Term::Step: p.stepwiseBonus = weight; roles.stepwiseMultipliers = list; break;
        case Term::CommonTone: p.commonToneBonus = weight; roles.commonToneMultipliers = list; break;
        // Starts at -10 because a penalty of 0 would switch leaps off altogether. Both runs then
        // take the same path and differ only in the amount.
        case Term::Leap: p.largeLeapPenalty = -10 - weight; roles.leapPenaltyMultipliers = list; break;
        case Term::Contrary: p.contraryMotionBonus = weight; roles.contraryMotionMultipliers = list; break;
      }
      p.voiceRoleConfig = roles;
      return transition(m, p).score;
    };
    // Raising the weight by 10 changes the score by 10 x 0.4 = 4 for a factor of 1, hence the
    // division by 4. A larger leap penalty lowers the score, so its sign is turned round to give a
    // positive factor.
    const double sign = term == Term::Leap ? -1 : 1;
    return sign * (run(10) - run(0)) / 4;
  };
  struct Case {
    const char* what;
    std::optional<std::vector<double>> list;
    std::size_t voices;
    std::vector<double> expected;
  };
  // The last entry belongs to the lowest voice and the first to the top one; voices between take a
  // middle entry if the list has one, otherwise the first. So {1.2, 0.8} over four voices gives
  // 1.2 three times and then 0.8. An empty list acts like an absent one, with factor 1.
  const std::vector<Case> cases = {
      {"three entries, four voices", std::vector<double>{1.2, 1.0, 0.8}, 4, {1.2, 1.0, 1.0, 0.8}},
      {"two entries, four voices", std::vector<double>{1.2, 0.8}, 4, {1.2, 1.2, 1.2, 0.8}},
      {"three entries, three voices", std::vector<double>{1.2, 1.0, 0.8}, 3, {1.2, 1.0, 0.8}},
      {"one entry serves every voice", std::vector<double>{0.5}, 4, {0.5, 0.5, 0.5, 0.5}},
      {"empty list", std::vector<double>{}, 3, {1, 1, 1}},
      {"absent list", std::nullopt, 3, {1, 1, 1}},
  };
  for (const Term term : {Term::Step, Term::CommonTone, Term::Leap, Term::Contrary}) {
    for (const Case& c : cases) {
      for (std::size_t k = 0; k < c.voices; ++k) {
        EXPECT_NEAR(factor(term, c.list, c.voices, k, c.voices), c.expected[k], kTolerance)
            << c.what << ", term " << static_cast<int>(term) << ", voice " << k;
      }
    }
    // Three voices before, two after: the second voice is the last one.
    const std::vector<double> list{1.2, 1.0, 0.8};
    // The last entry follows the voices that take part in the move, not the longer previous
    // voicing: with two shared voices the second one gets 0.8, not the middle 1.0.
    EXPECT_NEAR(factor(term, list, 3, 0, 2), 1.2, kTolerance);
    EXPECT_NEAR(factor(term, list, 3, 1, 2), 0.8, kTolerance);
  }
}

TEST(ViterbiDpTransition, StateForTheNextTransition) {
  // Three voices before, two after: two motions, two entries each.
  const vdp::TransitionScoreResult r = quiet({.prev = {72, 67, 60},
                                              .cur = {74, 60},
                                              .profile = [](auto& p) { p.largeLeapPenalty = -10; },
                                              .prevLeapCounts = {4, 1}});
  // The step of 2 resets the first count from 4 to 0. The fall of 7 is a leap and raises the
  // second from 1 to 2.
  EXPECT_EQ(r.currentIntervals, (std::vector<double>{2, -7}));
  EXPECT_EQ(r.consecutiveLeapCounts, (std::vector<double>{0, 2}));
  EXPECT_EQ(r.newDissonances.size(), 2u);

  // No large-leap penalty: no counts at all, so the next transition starts
  // every count at 1.
  EXPECT_TRUE(quiet({.prev = {60}, .cur = {67}, .prevLeapCounts = {3}}).consecutiveLeapCounts.empty());

  // A new dissonance against the melody is stored with the position index.
  const vdp::TransitionScoreResult found = quiet({.prev = {60}, .cur = {61}, .index = 6});
  // A failed check must stop the test here, since the lines below look inside the optional.
  ASSERT_TRUE(found.newDissonances.at(0).has_value());
  EXPECT_EQ(found.newDissonances[0]->position, 6);
  EXPECT_EQ(found.newDissonances[0]->pitch, 61);
  EXPECT_EQ(found.newDissonances[0]->type, "passing");
  const vdp::TransitionScoreResult unindexed = quiet({.prev = {60}, .cur = {61}, .index = std::nullopt});
  ASSERT_TRUE(unindexed.newDissonances.at(0).has_value());
  // Without an index the stored position falls back to 0, so the entry is still complete.
  EXPECT_EQ(unindexed.newDissonances[0]->position, 0);
  // The checkpoint flag is the strong beat of the detection.
  EXPECT_EQ(quiet({.prev = {60}, .cur = {61}, .checkpoint = true}).newDissonances[0]->type, "neighbor");
  // Without both melody pitches nothing is detected.
  EXPECT_EQ(quiet({.prev = {60}, .cur = {61}, .prevMelody = std::nullopt}).newDissonances[0], std::nullopt);
}

TEST(ViterbiDpTransition, DissonanceResolution) {
  // An open dissonance at pitch 62 from position 3 that expects a step down;
  // melody 65 held. Each case gives the difference the open entry makes and
  // the entry left for the next transition.
  const DissonanceType open = dissonance(62, 3, "stepwise-down");
  struct Case {
    const char* what;
    double to;
    double index;
    bool phraseEnd;
    Tweak profile;
    double expected;
    std::optional<DissonanceType> left;
  };
  // Each value differs from the default, so a setting that is not read shows up in the sum. The
  // age limit of 1 already drops an entry at index 4, since 4 - 3 = 1; the default limit keeps it
  // there and drops it at index 5.
  const auto custom = [](auto& p) {
    DissonanceResolutionConfig c;
    c.properResolutionBonus = 10;
    c.acceptableResolutionBonus = 1;
    c.unresolvedTimeoutPenalty = -7;
    c.maxDissonanceAge = 1;
    c.phraseEndUnresolvedPenalty = -2;
    p.dissonanceResolutionConfig = c;
  };
  const auto off = [](auto& p) {
    // The large bonus set below must have no effect. With tracking on, the same move to 61 would
    // earn 15 + 10.
    p.trackDissonanceResolution = false;
    DissonanceResolutionConfig c;
    c.properResolutionBonus = 10;
    p.dissonanceResolutionConfig = c;
  };
  // What the detection finds after the step up to 63.
  DissonanceType passing_63 = dissonance(63, 4, "continue-direction", 1.0);
  passing_63.type = "passing";
  // A resolution is paid in two parts, the first at 1.5 times the proper bonus for a proper step
  // and at 1 times for an acceptable one: 12 + 8 = 20 and 8 + 4 = 12. Holding 62 when 61 was
  // expected costs 3, the timeout 12 and a phrase end 20, and these add up to -35. A phrase end
  // charges an entry without closing it, so a young one is still carried on.
  const std::vector<Case> cases = {
      {"proper: 1.5 x 8, then 8", 61, 4, false, nullptr, 20, std::nullopt},
      {"acceptable: 8, then 4", 63, 4, false, nullptr, 12, passing_63},
      {"held, one step short of the target: carried", 62, 4, false, nullptr, -3, open},
      {"far from the target: carried", 70, 4, false, nullptr, 0, open},
      {"held at age 2: dropped with the timeout", 62, 5, false, nullptr, -3 - 12, std::nullopt},
      {"held at a phrase end", 62, 4, true, nullptr, -3 - 20, open},
      {"timeout at a phrase end", 62, 5, true, nullptr, -3 - 12 - 20, std::nullopt},
      {"custom proper", 61, 4, false, custom, 15 + 10, std::nullopt},
      {"custom acceptable", 63, 4, false, custom, 10 + 1, passing_63},
      {"custom age 1 at a phrase end", 62, 4, true, custom, -3 - 7 - 2, std::nullopt},
      {"tracking off ignores the settings", 61, 4, false, off, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    Move m{.prev = {62}, .cur = {c.to}, .profile = c.profile, .prevMelody = 65, .curMelody = 65, .index = c.index,
           .phraseEnd = c.phraseEnd};
    // The reference run has an entry for the voice, but an empty one. The two runs thus differ
    // only in the open dissonance, and movement and detection cancel out.
    m.open = std::vector<std::optional<DissonanceType>>{std::nullopt};
    const vdp::TransitionScoreResult plain = quiet(m);
    m.open = std::vector<std::optional<DissonanceType>>{open};
    const vdp::TransitionScoreResult r = quiet(m);
    EXPECT_NEAR(r.score - plain.score, c.expected, kTolerance) << c.what;
    ASSERT_EQ(r.newDissonances.size(), 1u) << c.what;
    EXPECT_EQ(r.newDissonances[0], c.left) << c.what;
  }

  // Tracking off: nothing is detected either.
  EXPECT_EQ(quiet({.prev = {60}, .cur = {61}, .profile = off}).newDissonances,
            (std::vector<std::optional<DissonanceType>>{std::nullopt}));

  // Without a position index only the first pass scores; nothing is carried.
  Move m{.prev = {62}, .cur = {61}, .prevMelody = 65, .curMelody = 65, .index = std::nullopt};
  m.open = std::vector<std::optional<DissonanceType>>{std::nullopt};
  const double plain = quiet(m).score;
  m.open = std::vector<std::optional<DissonanceType>>{open};
  // The 12 is the first part of a proper resolution, 1.5 x 8. The further 8 seen with an index
  // needs the age of the entry, which cannot be computed here.
  EXPECT_NEAR(quiet(m).score - plain, 12, kTolerance);
  m.cur = {62};
  const vdp::TransitionScoreResult held = quiet(m);
  EXPECT_EQ(held.newDissonances, (std::vector<std::optional<DissonanceType>>{std::nullopt}));

  // The near-miss target of the other expectations.
  struct Near {
    DissonanceType d;
    double to;
    double expected;
  };
  // A move that ends 1, 2 or 3 semitones from the target costs 3, as these rows show, while the
  // move to 70 above ended 9 away and cost nothing. "return" aims against the given direction and
  // "continue-direction" along it, each one semitone from 62.
  const std::vector<Near> near = {
      {dissonance(62, 3, "stepwise-up"), 62, -3},           // target 63
      {dissonance(62, 3, "return", 1.0), 64, -3},           // target 61
      {dissonance(62, 3, "return", -1.0), 61, -3},          // target 63
      {dissonance(62, 3, "continue-direction", -1.0), 64, -3},  // target 61
      {dissonance(62, 3, "continue-direction"), 64, 0},     // no direction, no target
  };
  for (const Near& n : near) {
    // The position index stays at its default of 4, which makes the entries one step old, too
    // young for a timeout charge to mix in.
    Move nm{.prev = {62}, .cur = {n.to}, .prevMelody = 65, .curMelody = 65};
    nm.open = std::vector<std::optional<DissonanceType>>{std::nullopt};
    const double base = quiet(nm).score;
    nm.open = std::vector<std::optional<DissonanceType>>{n.d};
    EXPECT_NEAR(quiet(nm).score - base, n.expected, kTolerance) << n.d.expectedResolution << " to " << n.to;
  }
}

TEST(ViterbiDpTransition, RecordAloneIsTheScoredRecord) {
  // The record of a transition made without its score must be the scored
  // one's in every field but the score: motions, leap counts and the
  // dissonances carried, dropped or newly found.
  const DissonanceType down = dissonance(62, 3, "stepwise-down");
  const DissonanceType up = dissonance(55, 4, "stepwise-up");
  // The gap in the middle checks that entries stay with their voice and do not close up.
  const std::vector<std::optional<DissonanceType>> both = {down, std::nullopt, up};
  const auto leaps = [](auto& p) { p.largeLeapPenalty = -10; };
  const auto untracked = [](auto& p) { p.trackDissonanceResolution = false; };
  const auto young = [](auto& p) {
    DissonanceResolutionConfig c;
    c.maxDissonanceAge = 1;
    p.dissonanceResolutionConfig = c;
  };
  struct Case {
    const char* what;
    Move move;
  };
  // The rows aim at the branches that change the record: entries resolved, carried, aged out or
  // newly detected, a missing index or melody pitch, and unequal voice counts. With index 6 the
  // two entries are 3 and 2 steps old, so both pass the default limit. An empty previous voicing
  // ends early although entries are open.
  const std::vector<Case> cases = {
      {"resolved, carried and new", {.prev = {62, 60, 55}, .cur = {61, 57, 55}, .open = both}},
      {"carried at a phrase end", {.prev = {62, 60, 55}, .cur = {62, 64, 55}, .phraseEnd = true, .open = both}},
      {"timed out", {.prev = {62, 60, 55}, .cur = {62, 60, 55}, .index = 6, .open = both}},
      {"younger limit", {.prev = {62, 60, 55}, .cur = {62, 59, 55}, .profile = young, .open = both}},
      {"no position index", {.prev = {62, 60, 55}, .cur = {62, 61, 55}, .index = std::nullopt, .open = both}},
      {"no melody before", {.prev = {62, 60}, .cur = {61, 61}, .prevMelody = std::nullopt, .open = both}},
      {"checkpoint detection", {.prev = {60, 52}, .cur = {61, 53}, .checkpoint = true}},
      {"tracking off", {.prev = {62, 60, 55}, .cur = {61, 61, 56}, .profile = untracked, .open = both}},
      {"leap counts, fewer voices after",
       {.prev = {72, 67, 60}, .cur = {74, 60}, .profile = leaps, .prevLeapCounts = {4, 1}}},
      {"leap counts, more voices after",
       {.prev = {72, 60}, .cur = {79, 67, 48}, .profile = leaps, .prevIntervals = {7, -7}, .prevLeapCounts = {1}}},
      {"phrase position and voices written",
       {.prev = {67, 64, 48}, .cur = {69, 65, 53}, .phrasePosition = 0.9, .existingPrev = {76}, .existingCur = {77}}},
      {"empty voicing", {.prev = {}, .cur = {60, 55}, .open = both}},
  };
  for (const Case& c : cases) {
    // The quiet profile switches leap counting off and the default one leaves it on, so both
    // shapes of the count list are compared.
    for (const bool quiet_weights : {false, true}) {
      VoiceLeadingProfile profile = quiet_weights ? quiet_profile() : VoiceLeadingProfile{};
      if (c.move.profile) c.move.profile(profile);
      vdp::TransitionScoreResult expected = transition(c.move, profile);
      // The record made alone leaves its score at 0. Clearing the scored one's lets a single
      // comparison cover the other fields.
      expected.score = 0;
      EXPECT_EQ(transition(c.move, profile, true), expected) << c.what << (quiet_weights ? " (quiet)" : "");
    }
  }
}

TEST(ViterbiDpTransition, LeapContinuityCurve) {
  const auto& config = vdp::viterbi_leap_continuity_config();
  // Comparing addresses checks that both calls return the same object and not a fresh copy.
  EXPECT_EQ(&config, &vdp::viterbi_leap_continuity_config());
  using harmony_core::engine::continuity_scoring::score_continuity_delta;
  struct Case {
    double leap, cost;
  };
  // Nothing is charged below 8. From there the cost is 8 for each semitone above 7, so 10 costs 24
  // and 10.5 costs 28. The values from 11 on add 20 for each semitone above 10: 12 costs 40 + 40 =
  // 80 and 14 costs 56 + 80 = 136.
  for (const Case& c : std::vector<Case>{{7.9, 0}, {8, 8}, {10, 24}, {10.5, 28}, {11, 52}, {12, 80}, {14, 136}}) {
    EXPECT_NEAR(score_continuity_delta(config, c.leap, 1), c.cost, kTolerance) << c.leap;
  }
  // An infinite leap costs nothing, so it cannot turn a whole path's score infinite through this
  // term.
  EXPECT_EQ(score_continuity_delta(config, std::numeric_limits<double>::infinity(), 1), 0);
}
