/*
 * Checks the voice-generation probes from the outside: bass scoring, candidate and voicing
 * builders, melody filters, voice ranges and sampling. Each probe is looked up by name in the
 * registry and given its arguments as JSON, and its answer or refusal is compared as text. Fixed
 * cases sit in run_cases tables; answer and pitches_of serve the tests that relate one answer to
 * another or need only the pitches. The sampling test takes its expected numbers from a Mulberry32
 * generator of its own, so the probe's stream is checked draw by draw.
 */
#include "support/probe_test_support.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "harmony_core/jsmath.hpp"

namespace {

using probe_test::run_cases;

// The root-clarity rows turn on the distance from the root: with root 0, pitch 48 (class 0) scores
// 8, 43 (class 7, the fifth) 4, 51 (class 3) 1 and 50 (class 2) -2. Pitch 47 over root 11 scores 8
// again, so it is the interval that counts, not the note.
TEST(VoiceGenerationProbes, BassScores) {
  // Each row holds a probe name, its JSON arguments, the expected answer and the expected error; a
  // row with nullptr for the answer expects a refusal. The 17 for moving 43 to 48 equals the
  // motion score 9 plus the root clarity 8 of 48, while staying on 48 scores 0. Motion accepts its
  // pair as an object or as an array.
  run_cases({
      {"bassLineScoring.scoreBassRootClarity", "[48, 0]", "8", ""},
      {"bassLineScoring.scoreBassRootClarity", "[43, 0]", "4", ""},
      {"bassLineScoring.scoreBassRootClarity", "[51, 0]", "1", ""},
      {"bassLineScoring.scoreBassRootClarity", "[50, 0]", "-2", ""},
      {"bassLineScoring.scoreBassRootClarity", "[47, 11]", "8", ""},
      {"bassLineScoring.scoreBassRootClarity", "[-1, 0]", "-2", ""},
      {"bassLineScoring.scoreBassTransition", "[48, 48, 0]", "0", ""},
      {"bassLineScoring.scoreBassTransition", "[43, 48, 0]", "17", ""},
      {"bassLineScoring.scoreBassTransition", "[36, 48, 0]", "12", ""},
      {"bassLineScoring.scoreBassMotion", R"([{"prevBass": 43, "currBass": 48}])", "9", ""},
      {"bassLineScoring.scoreBassMotion", "[[43, 48]]", "9", ""},
      {"bassOptimization.scoreBassCandidate", "[50, 48, 0, 0, 0, null]", "13", ""},
      {"bassOptimization.scoreBassCandidate", "[50, 48, 0, 0, 1, null]", "13", ""},
      {"bassOptimization.scoreBassCandidate", "[50, 48, 0, 0, -1, null]", "21", ""},
  });
}

TEST(VoiceGenerationProbes, CandidateBuilders) {
  // A null minimum spacing counts as 2.
  const auto probe = harmony_core::api::probe_registry("perVoiceViterbi.generateDiatonicIntervalCandidates");
  // Must stop the test here, because the lambda below dereferences the optional.
  ASSERT_TRUE(probe.has_value());
  // Builds the same thirteen arguments on each call with only the tenth, the spacing, changed. The
  // check inside is an EXPECT because ASSERT needs a function returning void and this lambda
  // returns the answer's text.
  const auto run = [&](const char* spacing) {
    auto input = tsr::json::parse(std::string(R"([64, [0,2,4,5,7,9,11], 2, "below", {"min": 40, "max": 84}, 0, [59],)") +
                                  R"( "I", true, )" + spacing + ", null, null, null]");
    auto r = (*probe)(std::move(input).value());
    EXPECT_TRUE(r.ok());
    return tsr::json::to_string(r.value());
  };
  // The two answers are compared with each other and not with a fixed list, so the candidates may
  // change without touching this line as long as null and 2 still agree.
  EXPECT_EQ(run("null"), run("2"));
}

// An inversion of 0.5 has to be refused and not rounded or truncated into a neighbouring group.
// The message prints the number with six decimals, so the expected text reads 0.500000.
TEST(VoiceGenerationProbes, InversionDiversityRefusesBrokenInversions) {
  run_cases({
      {"inversionDiversity.categorizeByInversion",
       R"([[{"pitches":[60],"chordSymbol":"I","position":0,"inversion":0.5}]])", nullptr,
       "voicing inversion must be a whole number from 0, got 0.500000"},
  });
}

// ---------------------------------------------------------------------------
// Candidate voicings and voice ranges.

std::string answer(const char* probe, const std::string& input) {
  // Folds the three outcomes into one string, so a failed comparison shows what happened: a
  // missing probe, a refusal prefixed with "error: ", or the answer as JSON. The input has to be
  // valid JSON, since the parse result is unwrapped without a check.
  const auto fn = harmony_core::api::probe_registry(probe);
  if (!fn) return std::string("not registered: ") + probe;
  auto r = (*fn)(tsr::json::parse(input).value());
  if (!r.ok()) return "error: " + r.error();
  return tsr::json::to_string(r.value());
}

// The pitch lists of an answer that is an array of voicings, as JSON text.
std::string pitches_of(const char* probe, const std::string& input) {
  const auto fn = harmony_core::api::probe_registry(probe);
  if (!fn) return std::string("not registered: ") + probe;
  auto r = (*fn)(tsr::json::parse(input).value());
  if (!r.ok()) return "error: " + r.error();
  // The list is joined by hand. A length above 1 means something already follows the opening
  // bracket, so the comma goes between entries only: no voicings give "[]", and one voicing
  // without pitches gives "[[]]".
  std::string out = "[";
  for (const auto& v : r.value().as_array()) {
    if (out.size() > 1) out += ",";
    // The field is dereferenced directly, so each element of the answer must carry "pitches"; a
    // probe that answers with another shape belongs in answer instead.
    out += tsr::json::to_string(*v.find("pitches"));
  }
  return out + "]";
}

// Serves both as probe input and as part of the expected answer, so the key order and number
// format have to stay those of the serialised voicing.
std::string single(double pitch) {
  return R"({"pitches":[)" + tsr::json::number_to_string(pitch) + R"(],"chordSymbol":"I","position":0,"inversion":0})";
}

// Chord tones come back root first as pitch classes. In key 0, "V/V" is the fifth of the fifth: 7
// + 7 = 14, class 2, giving 2, 6, 9. "VI7" in minor starts on 8 and adds a minor seventh: 8, 0, 3,
// 6. "V" in minor on key 2 keeps its major third: 9, 1, 4. An empty symbol reads as a major chord
// on the tonic.
TEST(VoiceGenerationProbes, ChordTablesAndDoublingStrategy) {
  // The classes are 0, 7, 4, 0, so only the root occurs twice: "root" matches and "third" does
  // not. The strategy name is case sensitive, which is why "Root" fails, and "any" accepts even
  // pitch 61, which lies outside the chord.
  const std::string doubled_root = R"({"pitches":[72,67,64,48],"chordSymbol":"I","position":0,"inversion":0})";
  run_cases({
      {"voicingGenerator.getChordPitchClasses", R"(["V/V", 0, false])", "[2,6,9]", ""},
      {"voicingGenerator.getChordPitchClasses", R"(["VI7", 0, true])", "[8,0,3,6]", ""},
      {"voicingGenerator.getChordPitchClasses", R"(["V", 2, true])", "[9,1,4]", ""},
      {"voicingGenerator.extractChordMetadata", R"(["", 0, false])", R"({"chordRoot":0,"chordQuality":"major"})", ""},
      {"voicingGenerator.extractChordMetadata", R"(["V", 0, true])", R"({"chordRoot":7,"chordQuality":"major"})", ""},
      {"voicingGenerator.matchesDoublingStrategy", "[" + doubled_root + R"(, [0,4,7], "root"])", "true", ""},
      {"voicingGenerator.matchesDoublingStrategy", "[" + doubled_root + R"(, [0,4,7], "third"])", "false", ""},
      {"voicingGenerator.matchesDoublingStrategy", "[" + doubled_root + R"(, [0,4,7], "Root"])", "false", ""},
      {"voicingGenerator.matchesDoublingStrategy", "[" + single(61) + R"(, [0,4,7], "any"])", "true", ""},
      {"voicingGenerator.getChordPitchClasses", R"(["V", 0])", nullptr, "invalid length 2, expected a tuple of size 3"},
      {"voicingGenerator.getChordPitchClasses", R"(["V", 0, 0])", nullptr, "invalid type: integer `0`, expected a boolean"},
  });
}

TEST(VoiceGenerationProbes, MelodyFiltersDropTheirClashes) {
  // One candidate for each filter to drop plus 64, which passes all three. A filter that removed
  // too much or reordered its input would therefore show up in the expected lists.
  const std::string voicings = "[" + single(60) + "," + single(64) + "," + single(65) + "," + single(71) + "]";
  // The expected texts are temporaries handed over through c_str(). They live until the run_cases
  // call ends, so these rows have to stay written inside that call; moved into a table declared
  // beforehand, the pointers would dangle.
  run_cases({
      // Against C5: 60 doubles the melody's pitch class, 65 a fifth below, 71 a semitone.
      {"voicingGenerator.filterOctaveDoublings", "[" + voicings + ", 72]",
       ("[" + single(64) + "," + single(65) + "," + single(71) + "]").c_str(), ""},
      {"voicingGenerator.filterMelodyPerfectFifths", "[" + voicings + ", 72]",
       ("[" + single(60) + "," + single(64) + "," + single(71) + "]").c_str(), ""},
      {"voicingGenerator.filterMelodyDissonance", "[" + voicings + ", 72]",
       ("[" + single(60) + "," + single(64) + "," + single(65) + "]").c_str(), ""},
      {"voicingGenerator.filterMelodyDissonance", "[[], 72]", "[]", ""},
      {"voicingGenerator.filterMelodyPerfectFifths", "[[], 72]", "[]", ""},
      {"voicingGenerator.filterOctaveDoublings", "[[], 72]", "[]", ""},
      {"voicingGenerator.filterOctaveDoublings", "[" + voicings + "]", nullptr,
       "invalid length 1, expected a tuple of size 2"},
  });
}

// With its diversity settings disabled, generateDiverseVoicings has to give the same pitches as
// generateAllVoicings. The two also share the rule on voice counts: 1.5 voices with one range is
// refused just like 3 voices with two.
TEST(VoiceGenerationProbes, WholeVoicingGenerators) {
  const char* all = "voicingGenerator.generateAllVoicings";
  // One voice over C4..G4: the three chord tones, in range order.
  EXPECT_EQ(pitches_of(all, R"(["I", 0, 1, [{"min":60,"max":67}], false, 0])"), "[[60],[64],[67]]");
  EXPECT_EQ(pitches_of("voicingGenerator.generateDiverseVoicings",
                       R"(["I", 0, 1, [{"min":60,"max":67}], false, 0, {"enabled":false}])"),
            "[[60],[64],[67]]");
  // Writes the range as the pair [60,67] instead of an object with min and max, a form the probe
  // accepts too. Only the "primary" source mark is looked for, and the whole answer is printed if
  // it is absent.
  const std::string diverse =
      answer("voicingGenerator.generateDiverseVoicings", R"(["I", 0, 1, [[60,67]], false, 0, {"enabled":false}])");
  EXPECT_TRUE(diverse.find(R"("source":"primary")") != std::string::npos) << diverse;

  // More voices than ranges would leave a voice without a range: refused.
  run_cases({
      {all, R"(["I", 0, 3, [{"min":60,"max":72},{"min":48,"max":60}], false, 0])", nullptr,
       "voicingGenerator.generateAllVoicings: voice count 3 needs a voice range per voice, 2 given"},
      {"voicingGenerator.generateDiverseVoicings", R"(["I", 0, 1.5, [{"min":60,"max":72}], false, 0, null])", nullptr,
       "voicingGenerator.generateDiverseVoicings: voice count 1.5 needs a voice range per voice, 1 given"},
      {all, R"(["I", 0, 1, [{"min":60,"max":72}], false])", nullptr, "invalid length 5, expected a tuple of size 6"},
  });
}

// The melodic-line answer is pinned in order, and that order has two runs: first 72 with the A, C
// and E notes, then 74, 67, 77, 65, 79, 62, 83. Within each run the pitch nearer to 72 comes first
// and a tie goes to the lower one, as 60 before 84 (both 12 away) and 67 before 77 (both 5 away).
TEST(VoiceGenerationProbes, MelodicLineAndIntervalVoicings) {
  // One voice around C5 in C major, default settings.
  EXPECT_EQ(pitches_of("voicingGenerator.generateMelodicLineVoicings",
                       R"([72, [0,2,4,5,7,9,11], [{"min":48,"max":84}], 0, 1, false, null, null])"),
            "[[72],[69],[76],[64],[81],[60],[84],[57],[52],[48],[74],[67],[77],[65],[79],[62],[83]]");
  // Two voices a sixth or third below C5, the lower one shifted down three more.
  const std::string two_voices =
      R"([72, [0,1,2,3,4,5,6,7,8,9,10,11], [-9,-8,-4,-3], [{"min":40,"max":84},{"min":40,"max":84}], 0, 2])";
  // From 72 the intervals give upper notes 63, 64, 68 and 69, and three lower still 60, 61, 65 and
  // 66. Only pairs with the second voice below the first remain: 63 and 64 each go with 60 and 61,
  // while 68 and 69 go with all four, twelve pairs in total.
  EXPECT_EQ(pitches_of("voicingGenerator.generateMelodyIntervalVoicings", two_voices),
            "[[63,60],[63,61],[64,60],[64,61],[68,60],[68,61],[68,65],[68,66],[69,60],[69,61],[69,65],[69,66]]");
  // A null voice count is one voice; no voices give one empty voicing.
  const std::string one = R"([72, [0,2,4,5,7,9,11], [-3,-5], [{"min":60,"max":80}], 0, )";
  // The order follows the interval list, not the pitch: 72 - 3 = 69 comes before 72 - 5 = 67.
  EXPECT_EQ(pitches_of("voicingGenerator.generateMelodyIntervalVoicings", one + "null]"), "[[69],[67]]");
  EXPECT_EQ(pitches_of("voicingGenerator.generateMelodyIntervalVoicings", one + "1]"), "[[69],[67]]");
  EXPECT_EQ(pitches_of("voicingGenerator.generateMelodyIntervalVoicings", one + "0]"), "[[]]");

  // The demand for ranges is looser here than in generateAllVoicings: two interval voices are
  // refused only when no range at all is given, not when there are fewer ranges than voices.
  run_cases({
      {"voicingGenerator.generateMelodicLineVoicings", R"([72, [0,2,4,5,7,9,11], [], 0, 2, false, null, null])",
       nullptr, "voicingGenerator.generateMelodicLineVoicings: no voice range given"},
      {"voicingGenerator.generateMelodyIntervalVoicings", R"([72, [0,2,4,5,7,9,11], [-3], [], 0, 2])", nullptr,
       "voicingGenerator.generateMelodyIntervalVoicings: voice count 2 needs at least one voice range"},
      // A single voice goes without a range.
      {"voicingGenerator.generateMelodyIntervalVoicings", R"([72, [0,2,4,5,7,9,11], [-3], [], 0, null])",
       ("[" + std::string(R"({"pitches":[69],"chordSymbol":"I","position":0,"inversion":0})") + "]").c_str(), ""},
  });
}

TEST(VoiceGenerationProbes, BassVariantsKeepTheVoicingFirst) {
  const std::string voicing = R"({"pitches":[72,67,64],"chordSymbol":"I","position":0,"inversion":0})";
  const std::string variants =
      answer("voicingGenerator.generateBassVariants", "[" + voicing + R"(, 0, "major", {"min":40,"max":60}])");
  // Only the beginning is compared, which fixes the unchanged voicing as the first entry and
  // leaves the number and pitches of the variants open.
  EXPECT_TRUE(variants.starts_with("[" + voicing)) << variants;
  // Expanding a list of one voicing has to equal that voicing's own variants while the limit is
  // not reached, as with null and 200. A limit of 1 leaves just the original, which works because
  // it comes first; variants placed ahead of it would push it out.
  const std::string expand = "[[" + voicing + R"(], 0, "major", {"min":40,"max":60}, )";
  EXPECT_EQ(answer("voicingGenerator.expandWithBassVariants", expand + "null]"), variants);
  EXPECT_EQ(answer("voicingGenerator.expandWithBassVariants", expand + "200]"), variants);
  EXPECT_EQ(answer("voicingGenerator.expandWithBassVariants", expand + "1]"), "[" + voicing + "]");
}

TEST(VoiceGenerationProbes, DynamicVoiceRanges) {
  const std::string range = R"({"min":60,"max":72,"median":66,"span":12,"centerOctave":5})";
  // All fields are spelled out with neutral values, since the probe reads this argument as a whole
  // VoiceLeadingProfile.
  const std::string profile =
      R"({"allowParallelPerfects":false,"parallelPerfectPenalty":0,"preferStepwise":false,"stepwiseBonus":0,)"
      R"("requireLeapRecovery":false,"leapRecoveryBonus":0,"commonToneBonus":0,"contraryMotionBonus":0})";
  const char* probe = "tier2Types.calculateDynamicVoiceRanges";
  // The first table row runs from 60 to 79 and reappears in the "both" case as the voice after the
  // one above. Going up, the lower limits 59 and 64 are five apart while both upper limits stop at
  // 84. Huge counts of either sign are refused with the same message. In the last row the profile
  // is left out, so 3 lands in its place and the type error is reported before the length.
  run_cases({
      // Below (also when absent): the fixed table from the top.
      {probe, "[" + range + "," + profile + ", 3, null, null]",
       R"([{"min":60,"max":79},{"min":55,"max":74},{"min":48,"max":67}])", ""},
      // Above: each voice five higher, clamped at 84.
      {probe, "[" + range + "," + profile + R"(, 2, "above", null])", R"([{"min":59,"max":84},{"min":64,"max":84}])",
       ""},
      // Both sides: one voice above (the default), the rest from the table.
      {probe, "[" + range + "," + profile + R"(, 2, "both", null])", R"([{"min":59,"max":84},{"min":60,"max":79}])",
       ""},
      {probe, "[" + range + "," + profile + R"(, 1e9, "above", null])", nullptr,
       "tier2Types.calculateDynamicVoiceRanges: voice counts beyond 1024 voices are refused"},
      {probe, "[" + range + "," + profile + R"(, 2, "both", -1e12])", nullptr,
       "tier2Types.calculateDynamicVoiceRanges: voice counts beyond 1024 voices are refused"},
      {probe, "[" + range + ", 3, null, null]", nullptr, "invalid type: integer `3`, expected struct VoiceLeadingProfile"},
  });
}

// ---------------------------------------------------------------------------
// Sampling.

TEST(VoiceGenerationProbes, SoftmaxAndTopK) {
  // Equal scores keep their index order: the two fives give 1 before 2. The count behaves like the
  // end of a JavaScript slice: 10 is cut to the four entries present, -1 leaves out the
  // last-ranked one, and 2.9 is truncated to 2.
  run_cases({
      {"stochasticSampling.softmax", "[[1,1,1], 1]", "[0.3333333333333333,0.3333333333333333,0.3333333333333333]", ""},
      {"stochasticSampling.softmax", "[[4], 1]", "[1]", ""},
      {"stochasticSampling.softmax", "[[], 1]", "[]", ""},
      {"stochasticSampling.getTopKIndices", "[[3,5,5,1], 2]", "[1,2]", ""},
      {"stochasticSampling.getTopKIndices", "[[3,5,5,1], 10]", "[1,2,0,3]", ""},
      {"stochasticSampling.getTopKIndices", "[[3,5,5,1], -1]", "[1,2,0]", ""},
      {"stochasticSampling.getTopKIndices", "[[3,5,5,1], 2.9]", "[1,2]", ""},
      {"stochasticSampling.softmax", "[[1,1,1]]", nullptr, "invalid length 1, expected a tuple of size 2"},
      {"stochasticSampling.getTopKIndices", R"([[3,5], "2"])", nullptr, "invalid type: string \"2\", expected f64"},
  });
}

// The n-th draw (from 1) of a generator seeded with `state`, as JSON text.
std::string draw_text(std::uint32_t state, int n) {
  // A fresh generator on every call keeps the calls independent: asking for draw 2 replays draw 1
  // first, whatever was asked before.
  harmony_core::jsmath::Mulberry32 rng(state);
  double d = 0;
  for (int i = 0; i < n; ++i) d = rng.draw();
  // Formatted by the JSON writer's own number routine, so the text can be spliced into an expected
  // answer and match digit for digit.
  return tsr::json::number_to_string(d);
}

TEST(VoiceGenerationProbes, SampleStreamReplaysDraws) {
  const char* stream = "stochasticSampling.sampleStream";
  const std::string first = draw_text(0, 1);
  const std::string second = draw_text(0, 2);
  // Each answer lists the selections, the number of draws used and the draw that would follow, so
  // an operation that draws once too often shifts "next". For scores 0 and 100 at temperature 1
  // the first weight is about e^-100, which leaves index 1 as the choice. The "extra" field in the
  // second row is ignored.
  run_cases({
      // Nothing run: "next" is the seed's first draw.
      {stream, "[0, []]", (R"({"selections":[],"draws":0,"next":)" + first + "}").c_str(), ""},
      // A draw is selected as it is; "next" moves on to the second.
      {stream, R"([0, [{"op":"GetRandom","extra":1}]])",
       (R"({"selections":[)" + first + R"(],"draws":1,"next":)" + second + "}").c_str(), ""},
      // Empty and single lists choose without drawing.
      {stream,
       R"([0, [{"op":"WeightedRandomSelect","probabilities":[]},{"op":"WeightedRandomSelect","probabilities":[0.2]},)"
       R"({"op":"SoftmaxSample","scores":[3],"temperature":1}]])",
       (R"({"selections":[-1,0,0],"draws":0,"next":)" + first + "}").c_str(), ""},
      // Weights that never pass the draw choose the last index; two scores draw once.
      {stream,
       R"([0, [{"op":"WeightedRandomSelect","probabilities":[0,0,0]},)"
       R"({"op":"SoftmaxSample","scores":[0,100],"temperature":1}]])",
       (R"({"selections":[2,1],"draws":2,"next":)" + draw_text(0, 3) + "}").c_str(), ""},
      {stream, R"([0, [{"op":"Nope"}]])", nullptr,
       "unknown variant `Nope`, expected one of `GetRandom`, `WeightedRandomSelect`, `SoftmaxSample`"},
      {stream, R"([0, [{"probabilities":[1]}]])", nullptr, "missing field `op`"},
      {stream, R"([0, [{"op":"SoftmaxSample","scores":[1,2]}]])", nullptr, "missing field `temperature`"},
      {stream, R"([0, [{"op":"WeightedRandomSelect","probabilities":"x"}]])", nullptr,
       "invalid type: string \"x\", expected a sequence"},
      {stream, R"(["0", []])", nullptr, "invalid type: string \"0\", expected f64"},
      {stream, "[0]", nullptr, "invalid length 1, expected a tuple of size 2"},
  });
  // Seeds are read as ECMAScript ToUint32.
  const std::string ops = R"(, [{"op":"GetRandom"},{"op":"WeightedRandomSelect","probabilities":[0.5,0.5]}]])";
  // 4294967296 is 2^32 and wraps to 0, -1 wraps to 4294967295, and 2.7 loses its fraction.
  EXPECT_EQ(answer(stream, "[4294967296" + ops), answer(stream, "[0" + ops));
  EXPECT_EQ(answer(stream, "[-1" + ops), answer(stream, "[4294967295" + ops));
  EXPECT_EQ(answer(stream, "[2.7" + ops), answer(stream, "[2" + ops));
  // Seeds 0 and 1 must differ; without this check the three equalities above would also hold for a
  // probe that ignored its seed.
  EXPECT_NE(answer(stream, "[1" + ops), answer(stream, "[0" + ops));
}

}  // namespace

