// Counterpoint: the vertical policy, the line validation and repair, the
// writer's pieces, the writer itself and the counterpoint route.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/vertical_sonority_microscope.hpp"
#include "analysis/counterpoint_policy_evaluator.hpp"
#include "routes/counterpoint_repair.hpp"
#include "routes/counterpoint_types.hpp"
#include "routes/route_pipelines.hpp"
#include "routes/route_pipelines_counterpoint.hpp"
#include "request/work_count.hpp"
#include "routes/single_voice_generator.hpp"
#include "tessiro/json/record.hpp"

namespace {

using harmony_core::types::Note;
namespace cpe = harmony_core::engine::counterpoint_policy_evaluator;
namespace cpr = harmony_core::engine::counterpoint_repair;
namespace cpt = harmony_core::engine::counterpoint_types;
namespace svg = harmony_core::engine::single_voice_generator;
namespace vsm = harmony_core::engine::vertical_sonority_microscope;
namespace rp = harmony_core::engine::route_pipelines;

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

Note note(double pitch, double start, double duration = 1) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

// Starts equal the index, so lines built here share the same positions and note i of a voice sits
// under or over note i of the melody.
std::vector<Note> line_of(const std::vector<double>& pitches) {
  std::vector<Note> out;
  for (std::size_t i = 0; i < pitches.size(); ++i) out.push_back(note(pitches[i], static_cast<double>(i)));
  return out;
}

// The scale is fixed to C major whatever the chord. minor_key is passed on as an optional because
// a missing value and false lead to different verdicts.
vsm::VerticalSonorityAnalysis analyse(double melody, std::vector<double> harmony, std::vector<double> chord,
                                      std::optional<double> root, std::optional<std::string> quality,
                                      std::optional<bool> minor_key) {
  vsm::VerticalSonorityInput in;
  in.melodyPitch = melody;
  in.harmonyPitches = std::move(harmony);
  in.scalePitchClasses = kCMajor;
  in.isMinorKeyContext = minor_key;
  in.chordPitchClasses = std::move(chord);
  in.chordRoot = root;
  in.chordQuality = std::move(quality);
  return vsm::analyze_vertical_sonority(in);
}

// ---- vertical policy ----

TEST(CounterpointPolicyTest, OneVoiceBelowVerdicts) {
  // A D-minor chord in C major: the chord's fifth under the melody's root
  // restates the minor chord; a tone above the melody breaks the placement;
  // a minor third under the melody on the root-position chord is clean.
  struct Case {
    double melody;
    double harmony;
    bool strong;
    std::optional<bool> minor_key;
    double adjustment;
    std::vector<std::string> codes;
  };
  // The first two rows differ just in the key flag: a known non-minor key gives the restatement
  // finding and -11, while an unknown key gives no finding and 1. The fourth row is a unison, 62
  // against 62, which breaks the placement just as a higher tone does, so "below" means strictly
  // below. The last row is 65 - 62 = 3 semitones.
  const Case cases[] = {
      {62, 57, false, false, -11, {"minor_restatement_below"}},
      {62, 57, false, std::nullopt, 1, {}},
      {62, 65, false, false, -40, {"placement_violation"}},
      {62, 62, true, false, -40, {"placement_violation"}},
      {65, 62, false, false, 3, {}},
  };
  for (const Case& c : cases) {
    const auto analysis = analyse(c.melody, {c.harmony}, {2, 5, 9}, 2, "minor", c.minor_key);
    const auto eval = cpe::evaluate_preset_vertical_sonority(analysis, {"counterpoint", 1, "below", c.strong});
    EXPECT_EQ(eval.scoreAdjustment, c.adjustment) << c.melody << " over " << c.harmony;
    std::vector<std::string> codes;
    for (const auto& issue : eval.issues) codes.push_back(issue.code);
    // The whole list of codes is compared, so an extra finding or a changed order fails as well.
    EXPECT_EQ(codes, c.codes) << c.melody << " over " << c.harmony;
  }
  // The same pitches and chord that score -11 with one voice below. Changing the placement or the
  // preset must give the default evaluation, so the policy does not leak into other settings.
  const auto analysis = analyse(62, {57}, {2, 5, 9}, 2, "minor", false);
  EXPECT_EQ(cpe::evaluate_preset_vertical_sonority(analysis, {"counterpoint", 1, "above", true}),
            cpe::PresetVerticalSonorityEvaluation{});
  EXPECT_EQ(cpe::evaluate_preset_vertical_sonority(analysis, {"basic-triads", 1, "below", true}),
            cpe::PresetVerticalSonorityEvaluation{});
}

TEST(CounterpointPolicyTest, TwoVoicesAboveVerdictAndGuideRail) {
  // Both voices under the melody: one placement issue for the pair.
  const auto below = analyse(72, {60, 64}, {0, 4, 7}, 0, "major", false);
  const auto eval = cpe::evaluate_preset_vertical_sonority(below, {"counterpoint", 2, "above", false});
  ASSERT_FALSE(eval.issues.empty());
  EXPECT_EQ(eval.issues[0].code, "placement_violation");
  // -1 marks a finding about the pair and not about one of its voices.
  EXPECT_EQ(eval.issues[0].voiceIndex, -1);
  EXPECT_TRUE(cpe::evaluate_counterpoint_2v_above_guide_rail(below, false).hardBlock);

  // Melody E over C major with C and G above it: full support, no violation.
  const auto good = analyse(64, {72, 79}, {0, 4, 7}, 0, "major", false);
  // Pitches 72 and 79 are pitch classes 0 and 7, root and fifth of the chord, hence two chord
  // tones and root support. The melody's 64 is the third.
  const auto rail = cpe::evaluate_counterpoint_2v_above_guide_rail(good, true);
  EXPECT_FALSE(rail.hardBlock);
  EXPECT_TRUE(rail.melodyIsChordTone);
  EXPECT_TRUE(rail.hasRootSupport);
  EXPECT_EQ(rail.harmonyChordToneCount, 2U);
  EXPECT_EQ(rail.requiredSupportAnchorCount, 1U);

  // Two voices a major second apart on a weak beat.
  const auto second = analyse(60, {64, 66}, {0, 4, 7}, 0, "major", false);
  const auto close = cpe::evaluate_preset_vertical_sonority(second, {"counterpoint", 2, "above", false});
  // Looks for the one code and leaves the others open, since 66 is also outside the scale and the
  // chord.
  bool has_second = false;
  for (const auto& issue : close.issues) has_second = has_second || issue.code == "second_like_above_pair";
  EXPECT_TRUE(has_second);
}

TEST(CounterpointPolicyTest, RecordsReadAndWrite) {
  // The text leaves out wasLargeLeap, and the reader must refuse it and name the field instead of
  // filling in a default.
  auto missing = tsr::json::from_json_text<cpt::CounterpointScoringContext>(
      R"({"melodyPitch":60,"chordPitchClasses":[],"isStrong":true,"scalePitchClasses":[],"consecutiveLeapCount":0})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `wasLargeLeap`");
  auto kind = tsr::json::from_json_text<cpt::ScoringFunctionKind>(R"("chordal")");
  ASSERT_TRUE(kind.ok());
  EXPECT_EQ(kind.value(), cpt::ScoringFunctionKind::Chordal);
  // A kind can be written as a plain string or as an object with a null value. The name is lower
  // case in JSON, and "Chordal" is refused.
  EXPECT_TRUE((tsr::json::from_json_text<cpt::ScoringFunctionKind>(R"({"chordal":null})").ok()));
  EXPECT_FALSE((tsr::json::from_json_text<cpt::ScoringFunctionKind>(R"("Chordal")").ok()));
}

// ---- validation and repair ----

TEST(CounterpointRepairTest, ValidationFindingsAndTexts) {
  const auto melody = line_of({72, 74, 76, 77});
  // Leap of -7 then a step of -2 in the same direction; a scale slip at 3.
  const auto voice = line_of({67, 60, 58, 61});
  // The findings come in the order the notes are walked, not sorted by position. The leap from 67
  // to 60 lands at position 1, but whether it is recovered is known only from the next note, 58,
  // so its finding follows the scale finding for position 2. Pitch 58 is pitch class 10 and 61 is
  // pitch class 1, neither in C major.
  const auto result = cpr::validate_counterpoint_output(melody, voice, kCMajor, std::nullopt, "below");
  std::vector<std::string> texts;
  for (const auto& v : result.violations) texts.push_back(v.type + ": " + v.description);
  const std::vector<std::string> expected = {
      "scaleMembership: Pitch class 10 not in scale at position 2",
      "unrecoveredLeap: Unrecovered leap of -7 at position 1",
      "scaleMembership: Pitch class 1 not in scale at position 3",
  };
  EXPECT_EQ(texts, expected);
  EXPECT_FALSE(result.isClean);
  EXPECT_EQ(result.violationCount, 3);

  // The other voice is chosen to miss both spacing limits: 92 - 67 = 25 is over 24, and 60.5 - 60
  // = 0.5 is too close. The fractional pitch also shows that the distance is not rounded in the
  // text.
  const std::optional<cpr::NoteLists> others = cpr::NoteLists{line_of({92, 60.5})};
  const auto spacing = cpr::validate_counterpoint_output(line_of({72, 74}), line_of({67, 60}), kCMajor, others, "below");
  ASSERT_EQ(spacing.violations.size(), 2U);
  EXPECT_EQ(spacing.violations[0].description, "Inter-voice spacing 25st > 24st with voice 0 at position 0");
  EXPECT_EQ(spacing.violations[1].description, "Inter-voice too close 0.5st with voice 0 at position 1");
  EXPECT_EQ(spacing.violations[1].otherVoiceIndex, 0);
  // A voice without notes has nothing to break, so it counts as clean even against a full melody.
  EXPECT_TRUE(cpr::validate_counterpoint_output(melody, {}, kCMajor, std::nullopt, "below").isClean);
}

TEST(CounterpointRepairTest, RepairMovesOnlyPitches) {
  const auto melody = line_of({72, 74, 76, 77});
  const auto voice = line_of({67, 75, 64, 61});  // crossing at 1, out of scale at 3
  // With 0 as the fourth argument the voice comes back as given, with the crossing and the scale
  // slip still in it.
  EXPECT_EQ(cpr::repair_counterpoint(melody, voice, kCMajor, 0, {48, 70}, std::nullopt, "below"), voice);
  const auto repaired = cpr::repair_counterpoint(melody, voice, kCMajor, 3, {48, 70}, std::nullopt, "below");
  ASSERT_EQ(repaired.size(), voice.size());
  // Strictly below the melody at each note, so moving the 75 down to a unison with 74 would not
  // do. The starts are compared to show that the rhythm is kept.
  for (std::size_t i = 0; i < repaired.size(); ++i) {
    EXPECT_LT(repaired[i].pitch, melody[i].pitch) << i;
    EXPECT_EQ(repaired[i].start, voice[i].start);
  }
  // 60 and 62 are both one semitone from 61. With an empty scale there is nothing to move to, so
  // the pitch is returned as it came.
  EXPECT_EQ(cpr::nearest_scale_tone(kCMajor, 61), 62);  // the upper tone wins a tie
  EXPECT_EQ(cpr::nearest_scale_tone({}, 61), 61);
}

// ---- the writer's pieces ----

TEST(SingleVoiceGeneratorTest, CandidateGenerators) {
  // Above the melody a fourth is left out: 77 - 72 = 5 is missing while 76 - 72 = 4 is offered
  // once. The last candidate, 93, lies 21 above the melody.
  const auto above = svg::generate_consonant_candidates(72, {60, 96}, kCMajor, "above");
  EXPECT_EQ(std::count(above.begin(), above.end(), 77), 0);
  EXPECT_EQ(std::count(above.begin(), above.end(), 76), 1);
  EXPECT_EQ(above.back(), 93);
  // Below the melody the fourth is allowed, so 67 appears next to the fifth, 65. The unison 72 is
  // not offered.
  const auto below = svg::generate_consonant_candidates(72, {55, 84}, kCMajor, "below");
  EXPECT_EQ(std::count(below.begin(), below.end(), 67), 1);
  EXPECT_EQ(std::count(below.begin(), below.end(), 65), 1);
  EXPECT_EQ(std::count(below.begin(), below.end(), 72), 0);
  // The order is part of the result and is not by pitch, so a sort added here would fail the test.
  // The 64 handed in as the fourth argument is not among the candidates.
  EXPECT_EQ(svg::generate_melody_interval_candidates({55, 84}, kCMajor, 72, std::vector<double>{64}, std::nullopt),
            (std::vector<double>{69, 67, 60, 62, 71}));
  // Comparisons with NaN are false, so a range with a NaN bound must give an empty list and not an
  // endless or full one.
  EXPECT_TRUE(svg::generate_consonant_candidates(72, {NAN, 90}, kCMajor, "above").empty());
  // The interval of 5 depends on the side: consonant below, not above. A missing placement is
  // judged as above.
  EXPECT_FALSE(svg::is_consonant("above", 5));
  EXPECT_TRUE(svg::is_consonant("below", 5));
  EXPECT_FALSE(svg::is_consonant(std::nullopt, 5));
}

TEST(SingleVoiceGeneratorTest, MeterReading) {
  // Reads the leading whole number and ignores what follows it, so "12x/8" gives 12. A missing,
  // zero or negative number falls back to 4. The last text starts with a UTF-8 no-break space; its
  // literal is split in two because a hex escape takes in every hex digit after it, and the 5
  // would become part of \xA0.
  const std::pair<const char*, double> cases[] = {{"3/4", 3}, {" 6/8", 6}, {"4", 4}, {"-3/4", 4},
                                                  {"12x/8", 12}, {"0/4", 4}, {"x/4", 4}, {"\xC2\xA0" "5/4", 5}};
  for (const auto& [meter, beats] : cases) EXPECT_EQ(svg::beats_per_measure(meter), beats) << meter;
}

TEST(SingleVoiceGeneratorTest, ParallelsAndReusedAnswers) {
  const std::vector<std::vector<Note>> melody = {line_of({67, 69, 71})};
  // Fifth to fifth moving up together counts; a held pitch does not.
  EXPECT_EQ(svg::count_parallel_perfects(melody, line_of({60}), 62, 1), 1);
  EXPECT_EQ(svg::count_parallel_perfects(melody, line_of({60}), 60, 1), 0);
  // Index 0 has no earlier note to move from, so there is no motion to count.
  EXPECT_EQ(svg::count_parallel_perfects(melody, line_of({60}), 62, 0), 0);
  // 69 over 57 is an octave, also a perfect interval, but the voice falls from 60 while the melody
  // rises. Contrary motion is not counted.
  EXPECT_EQ(svg::count_parallel_perfects(melody, line_of({60}), 57, 1), 0);

  // The melody's 72 answered by 60 once before with another approach.
  const auto tune = line_of({72, 65, 69, 72});
  // At index 3 the melody is 72 again, and the answer at index 0 was 60. Offering 60 once more
  // costs 17.
  EXPECT_EQ(svg::compute_motif_reuse_penalty(tune, {60, 55, 50}, 3, 60, 0), 17);
  // The same repeat with 64, 8 semitones below the melody instead of 12, costs more.
  EXPECT_EQ(svg::compute_motif_reuse_penalty(tune, {64, 55, 50}, 3, 64, 0), 25);
  // The two 72s are now 26 notes apart and the notes between are 65 answered by 50, so the match
  // at index 0 is the one that could count. It is too far back to cost anything.
  std::vector<Note> long_tune = line_of(std::vector<double>(27, 65));
  long_tune[0].pitch = 72;
  long_tune[26].pitch = 72;
  std::vector<double> answers(26, 50);
  answers[0] = 60;
  EXPECT_EQ(svg::compute_motif_reuse_penalty(long_tune, answers, 26, 60, 0), 0);
}

TEST(SingleVoiceGeneratorTest, ScorerTerms) {
  cpt::CounterpointScoringContext ctx;
  ctx.melodyPitch = 61;  // chromatic in C major
  ctx.chordPitchClasses = {0, 4, 7};
  ctx.scalePitchClasses = kCMajor;
  ctx.placement = "above";
  const cpt::CounterpointConfig cfg = rp::counterpoint_route_config(3, "above");
  // A semitone above the chromatic melody, a chord-tone-free candidate: only
  // the clash term (-42) fires on a weak beat.
  EXPECT_EQ(svg::score_counterpoint_candidate(62, ctx, cfg), -42);
  // Repeating the previous pitch: the static term and the step bonus.
  ctx.melodyPitch = 72;
  ctx.prevCounterpointPitch = 62;
  // The context keeps its chord, scale and placement from above. An interval of 0 from the
  // previous pitch earns the step bonus of 18 and also the configuration's static penalty of -10,
  // giving 8.
  EXPECT_EQ(svg::score_counterpoint_candidate(62, ctx, cfg), -10 + 18);
  // The chordal scorer takes the context first and the candidate last, the reverse of the call
  // above, and rates the same repeat -5.
  EXPECT_EQ(svg::score_chordal_candidate(ctx, cfg, 62), -5);
}

// ---- the writer ----

harmony_core::engine::harmonic_skeleton::HarmonicSkeletonResult skeleton_of(
    std::vector<std::pair<double, std::string>> chords) {
  // An empty list gives a skeleton without chords, which the fallback test relies on. The tonic is
  // still set to 0.
  harmony_core::engine::harmonic_skeleton::HarmonicSkeletonResult s;
  for (auto& [pos, sym] : chords) {
    harmony_core::engine::harmonic_skeleton::SkeletonChord c;
    c.position = pos;
    c.chord = sym;
    s.skeleton.push_back(c);
  }
  s.tonic = 0;
  return s;
}

// "Ode to Joy", first phrase, in C major.
std::vector<Note> ode() {
  const double pitches[] = {64, 64, 65, 67, 67, 65, 64, 62, 60, 60, 62, 64, 64, 62, 62};
  std::vector<Note> out;
  for (std::size_t i = 0; i < std::size(pitches); ++i) out.push_back(note(pitches[i], static_cast<double>(i)));
  // One note carries a velocity and the rest have none, so the writer test can tell a copied
  // velocity from the default.
  out[3].velocity = 0.9;
  return out;
}

TEST(CounterpointWriterTest, WritesAboveAndBelowDeterministically) {
  const auto melody = ode();
  const auto skeleton = skeleton_of({{0, "I"}, {4, "V"}, {8, "I"}, {12, "V"}});
  struct Case {
    std::string placement;
    cpt::VoiceRange range;
    double beam;
  };
  // Each placement runs once with a beam of 1, which keeps a single line at each note, and once
  // with a wider beam. The rules checked below must hold for both.
  const Case cases[] = {{"below", {43, 60}, 1}, {"below", {43, 60}, 4}, {"above", {67, 84}, 1}, {"above", {67, 84}, 3}};
  for (const Case& c : cases) {
    const auto cfg = rp::counterpoint_route_config(1, c.placement);
    const auto first = svg::generate_counterpoint_voice(melody, skeleton, c.range, kCMajor, c.beam, cfg, "4/4", {},
                                                        std::nullopt, std::nullopt);
    ASSERT_TRUE(first.ok()) << c.placement;
    // The same call again with equal arguments; ties between candidates must be settled the same
    // way each time for the lines to match.
    const auto again = svg::generate_counterpoint_voice(melody, skeleton, c.range, kCMajor, c.beam, cfg, "4/4", {},
                                                        std::nullopt, std::nullopt);
    EXPECT_EQ(first.value(), again.value()) << c.placement << " beam " << c.beam;
    ASSERT_EQ(first.value().size(), melody.size());
    for (std::size_t i = 0; i < melody.size(); ++i) {
      const Note& n = first.value()[i];
      // Strict on both sides, so a unison with the melody fails. The range checks that follow
      // include the end points.
      if (c.placement == "below") EXPECT_LT(n.pitch, melody[i].pitch) << i;
      else EXPECT_GT(n.pitch, melody[i].pitch) << i;
      EXPECT_GE(n.pitch, c.range.low);
      EXPECT_LE(n.pitch, c.range.high);
      EXPECT_EQ(n.start, melody[i].start);
      EXPECT_EQ(n.duration, melody[i].duration);
      // Note 3 keeps the melody's 0.9, and notes whose melody note has no velocity get 0.7.
      EXPECT_EQ(n.velocity, i == 3 ? 0.9 : 0.7);
    }
  }
  // A second voice written against the first.
  const auto cfg2 = rp::counterpoint_route_config(2, "above");
  const auto upper = svg::generate_counterpoint_voice(melody, skeleton, {67, 84}, kCMajor, 1, cfg2, "4/4", {},
                                                      std::nullopt, std::nullopt);
  ASSERT_TRUE(upper.ok());
  // The finished upper line is passed in as an already written voice, so it has to exist before
  // the lower one can be generated. The ranges overlap from 67 to 80, so the two lines are not
  // kept apart by range alone.
  const auto lower = svg::generate_counterpoint_voice(melody, skeleton, {65, 80}, kCMajor, 2, cfg2, "4/4",
                                                      {upper.value()}, std::nullopt, std::nullopt);
  ASSERT_TRUE(lower.ok());
  EXPECT_EQ(lower.value().size(), melody.size());
  // An empty melody is a successful result with no notes, not an error.
  EXPECT_TRUE(svg::generate_counterpoint_voice({}, skeleton, {40, 60}, kCMajor, 1, cfg2, "4/4", {}, std::nullopt,
                                               std::nullopt)
                  .value()
                  .empty());
}

TEST(CounterpointWriterTest, HugeBeamWidthIsHeldToTheCap) {
  // Without the cap the beam multiplies by the candidate count at every note
  // and a 15-note melody would need astronomically many lines.
  auto melody = ode();
  // Six notes keep the run at full beam width short. They end before position 8, so the last two
  // chords are never reached.
  melody.resize(6);
  const auto skeleton = skeleton_of({{0, "I"}, {4, "V"}, {8, "I"}, {12, "V"}});
  const auto cfg = rp::counterpoint_route_config(1, "below");
  // The line written at exactly the cap is the reference for the wider requests.
  const auto capped = svg::generate_counterpoint_voice(melody, skeleton, {43, 60}, kCMajor,
                                                       static_cast<double>(svg::kMaxCounterpointBeamWidth), cfg,
                                                       "4/4", {}, std::nullopt, std::nullopt);
  ASSERT_TRUE(capped.ok());
  ASSERT_EQ(capped.value().size(), melody.size());
  // Infinity is included because converting it to an integer is undefined in C++. The width has to
  // be limited while it is still a double.
  for (const double huge : {1e12, std::numeric_limits<double>::infinity()}) {
    const auto out = svg::generate_counterpoint_voice(melody, skeleton, {43, 60}, kCMajor, huge, cfg, "4/4", {},
                                                      std::nullopt, std::nullopt);
    ASSERT_TRUE(out.ok()) << huge;
    // Equal lines show that a larger width is held to the cap and not rejected or wrapped to a
    // small number.
    EXPECT_EQ(out.value(), capped.value()) << huge;
  }
}

TEST(CounterpointWriterTest, EmptyRangeFallsBackToCentre) {
  const auto melody = line_of({64, 65});
  // The low bound 60 is above the high bound 50, so no pitch fits. Each note then gets the
  // midpoint, (60 + 50) / 2 = 55, and the call still succeeds.
  const auto out = svg::generate_counterpoint_voice(melody, skeleton_of({}), {60, 50}, kCMajor, 1,
                                                    rp::counterpoint_route_config(1, "below"), "4/4", {},
                                                    std::nullopt, std::nullopt);
  ASSERT_TRUE(out.ok());
  for (const Note& n : out.value()) EXPECT_EQ(n.pitch, 55);
}

// A melody of leaps and repeated notes: lines of the beam reach a candidate
// with and without a leap, and with leaps of different runs.
std::vector<Note> leaping_tune() {
  const double steps[] = {0, 7, -5, 0, 12, -9, 2, -7, 5, 0, -12, 9, 4, -2, 0, 7, -7, 3, -8, 10, 0, 0, -5, 12};
  std::vector<Note> out;
  double pitch = 67;
  // Runs through the 24 steps twice, with starts half a beat apart.
  for (std::size_t i = 0; i < 48; ++i) {
    pitch += steps[i % std::size(steps)];
    // One shift of an octave is enough, because no step is larger than 12 and the pitch was within
    // 60..84 before it. In the second pass 83 + 7 = 90 becomes 78, so the tune does not simply
    // repeat a fixed distance higher.
    if (pitch < 60) pitch += 12;
    if (pitch > 84) pitch -= 12;
    out.push_back(note(pitch, static_cast<double>(i) / 2, 0.5));
  }
  return out;
}

std::string pitches_of(const std::vector<Note>& line) {
  std::string out;
  // The cast drops fractions, so 60.5 would print as 60. Joining the line into one text shows the
  // whole line when a comparison fails.
  for (const Note& n : line) out += (out.empty() ? "" : " ") + std::to_string(static_cast<int>(n.pitch));
  return out;
}

TEST(CounterpointWriterTest, LeapingLinesAndTheWorkTheyCount) {
  const auto melody = leaping_tune();
  const auto skeleton = skeleton_of({{0, "I"}, {4, "IV"}, {8, "V"}, {12, "vi"}, {16, "ii"}, {20, "V"}});
  namespace wc = harmony_core::engine::work_count;
  // voices selects the configuration only; lines already written come in through above. A run with
  // two voices and an empty list therefore writes the first voice of a pair.
  const auto run = [&](int voices, const std::string& placement, cpt::VoiceRange range, double beam,
                       const std::vector<std::vector<Note>>& above) {
    // The counters add up across calls, so they are cleared first and read straight after the
    // call, before anything else can add to them.
    wc::reset();
    const auto out = svg::generate_counterpoint_voice(melody, skeleton, range, kCMajor, beam,
                                                      rp::counterpoint_route_config(voices, placement), "4/4", above,
                                                      std::nullopt, std::nullopt);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. The return below gives an empty line on failure instead of
    // calling value().
    EXPECT_TRUE(out.ok());
    std::string counted;
    for (const auto c : wc::counts()) counted += (counted.empty() ? "" : " ") + std::to_string(c);
    return std::pair{out.ok() ? out.value() : std::vector<Note>{}, counted};
  };
  // The lines and the chordal blocking tests counted (counter 10) each writer
  // gives on this tune; a look-ahead shared between lines that leap
  // differently, or reused without its count, changes them.
  const auto below = run(1, "below", {36, 64}, 8, {});
  EXPECT_EQ(pitches_of(below.first),
            "52 47 48 36 36 55 53 55 57 45 45 41 41 43 47 45 50 47 50 47 43 55 55 38 "
            "40 57 57 45 45 48 45 40 40 36 43 41 38 60 59 50 55 50 55 59 47 47 47 43");
  // The one-voice run leaves all 15 counters at zero.
  EXPECT_EQ(below.second, "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
  const auto above = run(2, "above", {60, 96}, 8, {});
  EXPECT_EQ(pitches_of(above.first),
            "88 83 84 84 84 88 83 83 81 79 81 77 77 79 83 81 86 83 86 84 79 91 91 86 "
            "91 93 81 81 81 84 81 79 79 79 79 77 81 83 84 86 91 86 86 84 83 95 95 95");
  // Counting from 0, the 746 is counter 10, so the chordal tests are reached with the two-voice
  // configuration.
  EXPECT_EQ(above.second, "0 0 0 0 0 0 0 0 0 0 746 0 0 0 0");
  // Uses the line just written as the other voice, so a change in the first line can change this
  // one too. Look at the earlier expectation first when both fail.
  const auto second = run(2, "above", {55, 90}, 6, {above.first});
  EXPECT_EQ(pitches_of(second.first),
            "88 86 88 89 84 84 83 86 81 76 81 81 81 83 86 86 79 77 81 79 83 84 83 86 "
            "86 86 88 88 88 84 86 86 84 83 83 88 86 79 84 89 83 81 89 88 84 83 79 79");
  // More tests are counted than for the first voice, 3717 against 746, although the beam is
  // narrower, 6 instead of 8.
  EXPECT_EQ(second.second, "0 0 0 0 0 0 0 0 0 0 3717 0 0 0 0");
}

}  // namespace
