/*
 * Checks scoring probes against known answers, from melodic tendency and motif repetition through
 * voice motion, dissonance and phrase position to roughness and spacing. Cases are rows handed to
 * run_cases, each with a probe name, a JSON argument array, the expected answer and the expected
 * error. Where two answers are compared with each other, a local helper calls the probe itself.
 * Shared JSON fragments feed the rows, and some are left open for the case to finish.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "support/probe_test_support.hpp"

using probe_test::run_cases;

namespace {

// Answer text of a probe, or its error text.
std::string answer(const char* probe, const std::string& input) {
  // Each outcome becomes text: an unregistered name and a refusal yield messages of their own
  // instead of ending the test, so two calls can be compared directly. The input must be valid
  // JSON.
  const auto fn = harmony_core::api::probe_registry(probe);
  if (!fn) return std::string("not registered: ") + probe;
  auto r = (*fn)(tsr::json::parse(input).value());
  return r.ok() ? tsr::json::to_string(r.value()) : "error: " + r.error();
}

// start doubles as the note's index: it is 0 only for the first note, which decides the comma, and
// it grows by one beat per note.
std::string notes(std::initializer_list<int> pitches) {
  std::string out = "[";
  int start = 0;
  for (const int p : pitches) {
    if (start > 0) out += ",";
    out += R"({"pitch":)" + std::to_string(p) + R"(,"start":)" + std::to_string(start++) + R"(,"duration":1})";
  }
  return out + "]";
}

// The leading tone of C major moving to `next` over a chord on `root`; the
// record is left open for more keys.
std::string leading_tone(const char* next, int root) {
  // next is text rather than a number so that a case can also pass null. The caller appends any
  // bass notes and then the closing brace.
  return std::string(R"({"currentPitch":71,"nextPitch":)") + next +
         R"(,"tonic":0,"isMinor":false,"currentChordRoot":)" + std::to_string(root) + R"(,"currentChordQuality":"maj")";
}
// Serves both as an expected answer of identifyDissonance and as an input of checkResolution.
const std::string kPassing =
    R"({"type":"passing","position":-1,"pitch":62,"expectedResolution":"continue-direction","direction":1})";
const std::string kSuspension = R"({"type":"suspension","position":3,"pitch":62,"expectedResolution":"stepwise-down"})";
const std::string kTriad =
    R"({"pitches":[60,64,67],"chordSymbol":"C","position":0,"inversion":0,"chordQuality":"maj"})";
// A delta of 3 falls in the first band and scores 0 + 1 * 3 = 3. A delta of 7 reaches the second
// and scores 10 + 2 * (7 - 5) + 0.5 * 7 = 17.5.
const std::string kBands = R"({"bands":[{"min":0,"base":0,"step":1},{"min":5,"base":10,"step":2,"linear":0.5}]})";
// Expected both for the climax role and for position 0.6, where interpolation lands on the table
// row itself.
const std::string kClimax =
    R"({"dissonanceTolerance":0.8,"motionEncouragement":0.6,"resolutionPressure":0.1,"consonanceBonus":0.6,)"
    R"("leapPenaltyMultiplier":0.6})";

TEST(ProbeScoring, MelodyExpectation) {
  // The tendency probe takes pitch, tonic and a minor flag. Pitch 63 over tonic 9 is 54 semitones
  // up, which is 6 modulo 12, the raised fourth; in minor the same pitch gives null. Moves of one
  // or two semitones count as steps, so 60 to 64 and a repeated note give null. For 71 rising to
  // 72 the chord root decides the lookahead score: 15 over 7, half that over 5, and 2 over 0.
  run_cases({
      {"melodyExpectation.getTendencyTone", "[71,0,false]",
       R"({"type":"leading-tone","currentDegree":7,"expectedResolution":0,"resolutionPitch":72,"strength":1})", ""},
      {"melodyExpectation.getTendencyTone", "[63,9,false]",
       R"({"type":"raised-four","currentDegree":4,"expectedResolution":7,"resolutionPitch":64,"strength":0.8})", ""},
      {"melodyExpectation.getTendencyTone", "[63,9,true]", "null", ""},
      {"melodyExpectation.getStepwiseMotion", "[60,62]", R"({"direction":"ascending","interval":2,"strength":0.4})",
       ""},
      {"melodyExpectation.getStepwiseMotion", "[62,61]", R"({"direction":"descending","interval":1,"strength":0.5})",
       ""},
      {"melodyExpectation.getStepwiseMotion", "[60,60]", "null", ""},
      {"melodyExpectation.getStepwiseMotion", "[60,64]", "null", ""},
      {"melodyExpectation.scoreMelodyLookahead", "[" + leading_tone("72", 7) + "}]", "15", ""},
      // Bass falling against the rising resolution adds 2.
      {"melodyExpectation.scoreMelodyLookahead",
       "[" + leading_tone("72", 7) + R"(,"prevBassNote":55,"currentBassNote":48}])", "17", ""},
      {"melodyExpectation.scoreMelodyLookahead", "[" + leading_tone("72", 5) + "}]", "7.5", ""},
      {"melodyExpectation.scoreMelodyLookahead", "[" + leading_tone("72", 0) + "}]", "2", ""},
      {"melodyExpectation.scoreMelodyLookahead", "[" + leading_tone("69", 7) + "}]", "2", ""},
      {"melodyExpectation.scoreMelodyLookahead", "[" + leading_tone("null", 7) + "}]", "0", ""},
      {"melodyExpectation.scoreStepwiseSupport",
       R"([{"melodyDirection":"ascending","prevBassNote":48,"currentBassNote":45}])", "4", ""},
      {"melodyExpectation.scoreStepwiseSupport",
       R"([{"melodyDirection":"ascending","prevBassNote":48,"currentBassNote":48}])", "2", ""},
      {"melodyExpectation.scoreStepwiseSupport", R"([{"melodyDirection":"ascending","prevBassNote":48}])", "0", ""},
  });
}

TEST(ProbeScoring, MotivicMemory) {
  // Two windows of four notes whose patterns differ by 20 semitones in one step.
  const std::string near_repeat = notes({60, 62, 64, 66, 88});
  // The similarities fit one minus the mean interval difference over 24. For [2,2] against [2,-22]
  // that is 1 - 24 / 48 = 0.5; for the near repeat, with intervals 2, 2, 2, 22, it is 1 - 20 / 72
  // = 0.7222. Null selects the default window of four notes, so a four-note melody has no second
  // window to match.
  run_cases({
      {"motivicMemory.extractIntervalPattern", "[[60,62,59]]", "[2,-3]", ""},
      {"motivicMemory.extractIntervalPattern", "[[60]]", "[]", ""},
      {"motivicMemory.patternSimilarity", "[[],[]]", "1", ""},
      {"motivicMemory.patternSimilarity", "[[1],[1,2]]", "0", ""},
      {"motivicMemory.patternSimilarity", "[[2,2],[2,-22]]", "0.5", ""},
      {"motivicMemory.patternSimilarity", "[[0,0,0],[0,6,0]]", "0.9166666666666666", ""},
      {"motivicMemory.findPatternRepetitions", "[" + notes({60, 62, 64, 66, 68}) + ",null,null]",
       R"([{"original":{"startBeat":0,"startIndex":0,"intervals":[2,2,2]},)"
       R"("repeat":{"startBeat":1,"startIndex":1,"intervals":[2,2,2]},"similarity":1}])",
       ""},
      // Similarity 0.72 falls below the default threshold of 0.75.
      {"motivicMemory.findPatternRepetitions", "[" + near_repeat + ",null,null]", "[]", ""},
      {"motivicMemory.findPatternRepetitions", "[" + near_repeat + ",4,0.7]",
       R"([{"original":{"startBeat":0,"startIndex":0,"intervals":[2,2,2]},)"
       R"("repeat":{"startBeat":1,"startIndex":1,"intervals":[2,2,22]},"similarity":0.7222222222222222}])",
       ""},
      {"motivicMemory.findPatternRepetitions", "[" + notes({60, 62, 64, 66}) + ",null,null]", "[]", ""},
      {"motivicMemory.scoreMotivicConsistency", "[" + kTriad + "," + kTriad + ",2]", "18", ""},
      {"motivicMemory.scoreMotivicConsistency", "[" + kTriad + "," + kTriad + ",0]", "0", ""},
  });
}

TEST(ProbeScoring, VoiceIndependence) {
  // Arguments are the previous and current pitch of one voice, then of the other. [60,62,64,62]
  // moves +2 and -2, so it is contrary; +2 and +3 are similar. Two voices that both stand still
  // count as parallel, not oblique. Entropy is in bits: 60, 60, 64, 67 has shares of 1/2, 1/4 and
  // 1/4, giving 0.5 + 0.5 + 0.5 = 1.5.
  run_cases({
      {"voiceIndependence.classifyMotion", "[60,60,64,64]", "\"parallel\"", ""},
      {"voiceIndependence.classifyMotion", "[60,62,64,64]", "\"oblique\"", ""},
      {"voiceIndependence.classifyMotion", "[60,60,64,66]", "\"oblique\"", ""},
      {"voiceIndependence.classifyMotion", "[60,62,64,62]", "\"contrary\"", ""},
      {"voiceIndependence.classifyMotion", "[60,62,64,67]", "\"similar\"", ""},
      {"voiceIndependence.classifyMotion", "[60,62,64,66]", "\"parallel\"", ""},
      {"voiceIndependence.classifyMotionFromDeltas", "[0,0]", "\"parallel\"", ""},
      {"voiceIndependence.classifyMotionFromDeltas", "[0,3]", "\"oblique\"", ""},
      {"voiceIndependence.classifyMotionFromDeltas", "[2,-1]", "\"contrary\"", ""},
      {"voiceIndependence.voiceEntropy", "[[60,60,64,67]]", "1.5", ""},
      {"voiceIndependence.voiceEntropy", "[[60,60]]", "0", ""},
      // Melody up 2, voices +2, -1, 0: 1.8 against the melody and 1.3 between the voices.
      {"voiceIndependence.voiceIndependenceScore",
       "[" + kTriad + R"(,{"pitches":[62,63,67],"chordSymbol":"C","position":1,"inversion":0},2])",
       "3.0999999999999996", ""},
  });
}

TEST(ProbeScoring, ContinuityScoring) {
  // The third argument is a weight, and null acts as 1: 17.5 becomes 35 with weight 2. In the
  // vector rows the band list is empty, so only the number of large leaps can score: 12, 12 and 14
  // count and 3 does not. A penalty table holding only the count 1 gives 0 for three leaps.
  run_cases({
      {"continuityScoring.scoreContinuityDelta", "[3," + kBands + ",null]", "3", ""},
      {"continuityScoring.scoreContinuityDelta", "[7," + kBands + ",null]", "17.5", ""},
      {"continuityScoring.scoreContinuityDelta", "[7," + kBands + ",2]", "35", ""},
      {"continuityScoring.scoreContinuityDelta", "[0," + kBands + ",5]", "0", ""},
      {"continuityScoring.scoreContinuityDelta", "[-3," + kBands + ",5]", "0", ""},
      {"continuityScoring.scoreContinuityVector",
       R"([[12,12,14,3],{"deltaConfig":{"bands":[]},"largeLeapPenaltyByCount":{"3":20}}])",
       R"({"score":20,"largeLeapCount":3})", ""},
      {"continuityScoring.scoreContinuityVector",
       R"([[12,12,14,3],{"deltaConfig":{"bands":[]},"largeLeapPenaltyByCount":{"1":5}}])",
       R"({"score":0,"largeLeapCount":3})", ""},
  });
}

TEST(ProbeScoring, DissonanceTracking) {
  // Left open before the value of isStrongBeat, because the beat alone separates the first two
  // cases: the same rise from 61 to 62 is a passing tone on a weak beat and a neighbor on a strong
  // one.
  const std::string step_up = R"({"prevHarmonyPitch":61,"currHarmonyPitch":62,"prevMelodyPitch":60,)"
                              R"("currMelodyPitch":60,"intervalWithMelody":2,"isStrongBeat":)";
  // From 62 with direction 1, moving to 63 resolves the passing tone and turning back to 61 does
  // not. One answer uses the raw-string delimiter x because its text contains a closing
  // parenthesis followed by a quote, which would end a plain raw literal early.
  run_cases({
      {"dissonanceTracking.identifyDissonance", "[" + step_up + "false}]", kPassing.c_str(), ""},
      {"dissonanceTracking.identifyDissonance", "[" + step_up + "true}]",
       R"({"type":"neighbor","position":-1,"pitch":62,"expectedResolution":"return","direction":1})", ""},
      {"dissonanceTracking.identifyDissonance",
       R"([{"prevHarmonyPitch":62,"currHarmonyPitch":62,"prevMelodyPitch":60,"currMelodyPitch":60,)"
       R"("intervalWithMelody":2,"isStrongBeat":true}])",
       R"({"type":"suspension","position":-1,"pitch":62,"expectedResolution":"stepwise-down"})", ""},
      {"dissonanceTracking.identifyDissonance",
       R"([{"prevHarmonyPitch":64,"currHarmonyPitch":65,"prevMelodyPitch":60,"currMelodyPitch":60,)"
       R"("intervalWithMelody":5,"isStrongBeat":false}])",
       "null", ""},
      {"dissonanceTracking.checkResolution", "[" + kPassing + ",63]",
       R"({"resolved":true,"quality":"proper","description":"Continued in direction"})", ""},
      {"dissonanceTracking.checkResolution", "[" + kPassing + ",61]",
       R"({"resolved":false,"quality":"unresolved","description":"Dissonance not properly resolved"})", ""},
      {"dissonanceTracking.checkResolution", "[" + kSuspension + ",64]",
       R"x({"resolved":true,"quality":"acceptable","description":"Resolved stepwise (wrong direction)"})x", ""},
      {"dissonanceTracking.scoreDissonanceResolution", "[[60,64,67],[48,52,55],[true,false,true]]", "5", ""},
      // The one dissonance sits at the last position and stays unresolved.
      {"dissonanceTracking.scoreDissonanceResolution", "[[60,64,62],[60,64,60],[]]", "-5", ""},
  });
}

TEST(ProbeScoring, PhraseArcModifiers) {
  // Positions outside 0 to 1 go to the nearest end: 1.7 is a resolution and -1 an onset. Scale 0
  // leaves the neutral values, 0.5 three times and 1 twice. Full creativity raises dissonance
  // tolerance from 0.8 to 0.95 and lowers the leap multiplier from 0.6 to 0.4, leaving the other
  // three alone.
  run_cases({
      {"phraseArcScoring.classifyPhraseRole", "[0.6]", "\"climax\"", ""},
      {"phraseArcScoring.classifyPhraseRole", "[0.15]", "\"building\"", ""},
      {"phraseArcScoring.classifyPhraseRole", "[0.8]", "\"pre-resolution\"", ""},
      {"phraseArcScoring.classifyPhraseRole", "[1.7]", "\"resolution\"", ""},
      {"phraseArcScoring.classifyPhraseRole", "[-1]", "\"onset\"", ""},
      {"phraseArcScoring.getPhraseArcModifiers", R"(["climax"])", kClimax.c_str(), ""},
      {"phraseArcScoring.getPhraseArcModifiers", R"(["pre-resolution"])",
       R"({"dissonanceTolerance":0.4,"motionEncouragement":0.4,"resolutionPressure":0.6,"consonanceBonus":1,)"
       R"("leapPenaltyMultiplier":1.2})",
       ""},
      {"phraseArcScoring.getInterpolatedModifiers", "[0.6]", kClimax.c_str(), ""},
      // Scale 1 gives the table row up to the rounding of (row - neutral) + neutral.
      {"phraseArcScoring.getScaledModifiers", "[0.6,1]",
       R"({"dissonanceTolerance":0.8,"motionEncouragement":0.6,"resolutionPressure":0.09999999999999998,)"
       R"("consonanceBonus":0.6,"leapPenaltyMultiplier":0.6})",
       ""},
      {"phraseArcScoring.getScaledModifiers", "[0.95,0]",
       R"({"dissonanceTolerance":0.5,"motionEncouragement":0.5,"resolutionPressure":0.5,"consonanceBonus":1,)"
       R"("leapPenaltyMultiplier":1})",
       ""},
      {"phraseArcScoring.getCreativityAdjustedModifiers", "[0.6,1,1]",
       R"({"dissonanceTolerance":0.9500000000000001,"motionEncouragement":0.6,)"
       R"("resolutionPressure":0.09999999999999998,"consonanceBonus":0.6,"leapPenaltyMultiplier":0.39999999999999997})",
       ""},
  });
  // The defaults: scale 0.7 and creativity 0.
  const std::string scaled = answer("phraseArcScoring.getScaledModifiers", "[0.95,0.7]");
  // Scaling from the neutral 1 towards a row value of 1.5 gives 1 + 0.7 * 0.5 = 1.35. The whole
  // text then serves as the reference for the calls that pass null.
  EXPECT_NE(scaled.find("\"consonanceBonus\":1.35"), std::string::npos) << scaled;
  EXPECT_EQ(answer("phraseArcScoring.getScaledModifiers", "[0.95,null]"), scaled);
  EXPECT_EQ(answer("phraseArcScoring.getCreativityAdjustedModifiers", "[0.95,null,null]"), scaled);
  EXPECT_EQ(answer("phraseArcScoring.getCreativityAdjustedModifiers", "[0.6,null,null]"),
            answer("phraseArcScoring.getScaledModifiers", "[0.6,0.7]"));
}

TEST(ProbeScoring, PsychoacousticMeasures) {
  // Several rows sit on a switching point. At 500 Hz the fixed bandwidth of 100 meets 0.2 times
  // the frequency, which gives 150 at 750 Hz. A spacing limit belongs to the band above it: 35.9
  // needs 12 semitones, 36 needs 7. In [60,61,60] the two semitone clashes cost -17 each and the
  // unison nothing, hence -34.
  run_cases({
      {"psychoacousticScoring.getCriticalBandwidth", "[499.9]", "100", ""},
      {"psychoacousticScoring.getCriticalBandwidth", "[500]", "100", ""},
      {"psychoacousticScoring.getCriticalBandwidth", "[750]", "150", ""},
      {"psychoacousticScoring.getRoughnessPenalty", "[0.1]", "0", ""},
      {"psychoacousticScoring.getRoughnessPenalty", "[0.15]", "-5", ""},
      {"psychoacousticScoring.getRoughnessPenalty", "[0.25]", "-8", ""},
      {"psychoacousticScoring.getRoughnessPenalty", "[0.5]", "-3", ""},
      {"psychoacousticScoring.getRoughnessPenalty", "[1]", "0", ""},
      {"psychoacousticScoring.getMinSpacingForRegister", "[35.9]", "12", ""},
      {"psychoacousticScoring.getMinSpacingForRegister", "[36]", "7", ""},
      {"psychoacousticScoring.getMinSpacingForRegister", "[83]", "2", ""},
      {"psychoacousticScoring.getMinSpacingForRegister", "[84]", "1", ""},
      {"psychoacousticScoring.getMinSpacingForRegister", "[120]", "1", ""},
      {"psychoacousticScoring.midiToFrequency", "[69]", "440", ""},
      {"psychoacousticScoring.midiToFrequency", "[57]", "220", ""},
      {"psychoacousticScoring.midiToFrequency", "[60]", "261.6255653005986", ""},
      {"psychoacousticScoring.psychoacousticPenalty", "[60,60]", "0", ""},
      // Roughness -5 plus crowding (3 - 1) * -6.
      {"psychoacousticScoring.psychoacousticPenalty", "[60,61]", "-17", ""},
      {"psychoacousticScoring.psychoacousticPenalty", "[48,55]", "-3", ""},
      {"psychoacousticScoring.voicingPsychoacousticScore", "[[60]]", "0", ""},
      {"psychoacousticScoring.voicingPsychoacousticScore", "[[60,61,60]]", "-34", ""},
      {"psychoacousticScoring.voicingHarmonicityScore", "[[60,72,48]]", "1", ""},
      {"psychoacousticScoring.voicingHarmonicityScore", "[[]]", "0", ""},
      // Root C: (1 + 1/sqrt(5) + 1/sqrt(3)) / 3.
      {"psychoacousticScoring.voicingHarmonicityScore", "[[60,64,67]]", "0.6748546215631945", ""},
  });
}

TEST(ProbeScoring, RefusedArguments) {
  // The argument count must match exactly, too few and too many both being refused, and an object
  // cannot stand in for the array. Role names are case-sensitive, so Climax is unknown.
  run_cases({
      {"psychoacousticScoring.psychoacousticPenalty", "[60]", nullptr, "invalid length 1, expected a tuple of size 2"},
      {"psychoacousticScoring.psychoacousticPenalty", "[60,61,62]", nullptr,
       "invalid length 3, expected fewer elements in array"},
      {"psychoacousticScoring.psychoacousticPenalty", "{}", nullptr, "invalid type: map, expected a tuple of size 2"},
      // A null weight must still be present.
      {"continuityScoring.scoreContinuityDelta", "[3," + kBands + "]", nullptr,
       "invalid length 2, expected a tuple of size 3"},
      {"voiceIndependence.voiceEntropy", R"([["a"]])", nullptr, "invalid type: string \"a\", expected f64"},
      {"dissonanceTracking.identifyDissonance", "[{}]", nullptr, "missing field `prevHarmonyPitch`"},
      {"phraseArcScoring.getPhraseArcModifiers", R"(["Climax"])", nullptr,
       "unknown variant `Climax`, expected one of `onset`, `building`, `climax`, `pre-resolution`, `resolution`"},
  });
}

}  // namespace
