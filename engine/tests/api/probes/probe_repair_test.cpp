/*
 * Runs the voice-repair, format-bridge and drop-voicing probes through the registry and compares
 * their JSON output as text. Input passes from a literal through json() and run() to answer(),
 * which folds success and failure into one string, so a single comparison covers either outcome.
 * The shared melody, voices and chord texts are spliced into argument arrays by hand.
 */
#include "api/probes/repair_probes.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "api/probes/registry.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

using harmony_core::api::probe_registry;
using tsr::json::Value;

namespace {

// The text must be valid JSON, so the refusals tested here come from the probes and not from the
// parser.
Value json(const std::string& text) { return tsr::json::parse(text).value(); }

// An unknown name becomes an ordinary error, which then shows up in the failed comparison.
tsr::Result<Value> run(const char* probe, const std::string& input) {
  const auto fn = probe_registry(probe);
  if (!fn) return tsr::error(std::string("not registered: ") + probe);
  return (*fn)(json(input));
}

// The "error: " prefix keeps a refusal from looking like JSON output.
std::string answer(const char* probe, const std::string& input) {
  auto r = run(probe, input);
  if (!r.ok()) return "error: " + r.error();
  return tsr::json::to_string(r.value());
}

// The melody rises from 72 to 74 while both voices below also rise by two, so all parts move in
// parallel and voice b stays an octave under the melody.
const std::string kMelody = R"([{"pitch":72,"start":0,"duration":1},{"pitch":74,"start":1,"duration":1}])";
const std::string kVoices =
    R"([{"id":"a","notes":[{"pitch":67,"start":0,"duration":1},{"pitch":69,"start":1,"duration":1}]},)"
    R"({"id":"b","notes":[{"pitch":60,"start":0,"duration":1},{"pitch":62,"start":1,"duration":1}]}])";
// One "I" chord on tonic 0, which makes 60, 64 and 67 chord tones.
const std::string kChords = R"({"tonic":0,"skeleton":[[0,"I","tonic",false,1,"root",null]]})";

TEST(ProbeRepair, EveryProbeOfTheFamilyIsRegistered) {
  for (const char* name :
       {"postGenerationRepair.repairSpacingViolations", "postGenerationRepair.repairUnisons",
        "postGenerationRepair.repairMelodyTritones", "postGenerationRepair.snapToChordTones",
        "postGenerationRepair.repairHarshDissonances", "postGenerationRepair.repairParallelMotion",
        "postGenerationRepair.repairVoiceCrossings", "postGenerationRepair.repairUnrecoveredLeaps",
        "postGenerationRepair.repairChordCompleteness", "postGenerationRepair.repairParallelPerfects",
        "postGenerationRepair.repairExposedMajorSeconds", "postGenerationRepair.postProcessVoices",
        "postGenerationRepair.diagnoseVoiceCrossings", "repairFormatBridge.convertToRepairFormat",
        "repairFormatBridge.convertFromRepairFormat", "repairFormatBridge.applyFinalRepair",
        "dropVoicings.applyDropVoicingToVoices", "dropVoicings.applyDropVoicing"}) {
    EXPECT_TRUE(probe_registry(name).has_value()) << name;
    // An object instead of the argument array is refused by every probe.
    const auto r = run(name, "{}");
    ASSERT_FALSE(r.ok()) << name;
    // Searching backwards from position 0 can match only at the start, so this tests a prefix; the
    // tuple size after it varies by probe.
    EXPECT_EQ(r.error().rfind("invalid type: map, expected a tuple of size ", 0), 0u) << name << ": " << r.error();
  }
}

TEST(ProbeRepair, DefaultsForNullArguments) {
  const std::string motion = "[" + kMelody + "," + kVoices + ",null,";
  // A null last argument must act as "below". The search that follows ties the answer to real
  // notes: voice a repeats 67 at start 1 where the input had 69.
  EXPECT_EQ(answer("postGenerationRepair.repairParallelMotion", motion + "null]"),
            answer("postGenerationRepair.repairParallelMotion", motion + "\"below\"]"));
  // The first voice holds its pitch against the rising melody.
  EXPECT_NE(answer("postGenerationRepair.repairParallelMotion", motion + "null]").find(R"("pitch":67,"start":1)"),
            std::string::npos);

  const std::string chain = "[" + kMelody + "," + kVoices + ",\"below\",";
  // Here a null fourth argument stands for "close".
  EXPECT_EQ(answer("postGenerationRepair.postProcessVoices", chain + "null,[0,2,4,5,7,9,11]]"),
            answer("postGenerationRepair.postProcessVoices", chain + "\"close\",[0,2,4,5,7,9,11]]"));

  const std::string seconds = "[" + kMelody + "," + kVoices + "," + kChords + ",\"below\",null,";
  // A null options argument must equal an empty object.
  EXPECT_EQ(answer("postGenerationRepair.repairExposedMajorSeconds", seconds + "null]"),
            answer("postGenerationRepair.repairExposedMajorSeconds", seconds + "{}]"));
}

TEST(ProbeRepair, ReaderMessages) {
  const std::string two = "[" + kMelody + "," + kVoices + "]";
  // Nullable arguments must still be present: two elements are refused where four are expected.
  EXPECT_EQ(answer("postGenerationRepair.repairParallelMotion", two),
            "error: invalid length 2, expected a tuple of size 4");
  // Null is not accepted everywhere; where a list is required it is refused by type.
  EXPECT_EQ(answer("postGenerationRepair.repairParallelPerfects", "[" + kMelody + "," + kVoices + ",null,null,null]"),
            "error: invalid type: null, expected a sequence");
  // The config may be null or a text such as "close", but the number 5 fits no accepted form.
  EXPECT_EQ(answer("postGenerationRepair.postProcessVoices", "[" + kMelody + "," + kVoices + ",\"below\",5,null]"),
            "error: data did not match any variant of untagged enum PostProcessConfigArg");
  const std::string hv = R"({"notes":[],"voiceIndex":2,"range":{"min":40,"max":80}})";
  // The record is valid, so the surplus second copy is the sole cause of the refusal.
  EXPECT_EQ(answer("repairFormatBridge.convertToRepairFormat", "[" + hv + "," + hv + "]"),
            "error: invalid length 2, expected fewer elements in array");
}

TEST(ProbeRepair, ResultsOfSingleOperations) {
  // The second note from the top drops an octave, 67 to 55, and so ends up last in the descending
  // order.
  EXPECT_EQ(answer("dropVoicings.applyDropVoicing", R"([[72,67,64,60],"drop2"])"), "[72,64,60,55]");
  // The id is built from voiceIndex with its fraction kept, isChordTone and range are left out,
  // and a velocity of 0.75 is added.
  EXPECT_EQ(answer("repairFormatBridge.convertToRepairFormat",
                   R"([{"notes":[{"pitch":60,"start":0,"duration":1,"isChordTone":true}],"voiceIndex":2.5,)"
                   R"("range":{"min":40,"max":80}}])"),
            R"({"id":"voice-2.5","notes":[{"pitch":60,"start":0,"duration":1,"velocity":0.75}]})");
  // Pitch 62 lies two semitones from both 60 and 64, and the tie goes to the lower chord tone.
  EXPECT_EQ(answer("postGenerationRepair.snapToChordTones",
                   R"([[],[{"id":"a","notes":[{"pitch":62,"start":0,"duration":1}]}],)" + kChords + R"(,"none",null])"),
            R"([{"id":"a","notes":[{"pitch":60,"start":0,"duration":1}]}])");
  // Voice a stays above b at both starts, 67 over 60 and 69 over 62, so nothing is counted.
  EXPECT_EQ(answer("postGenerationRepair.diagnoseVoiceCrossings", "[[]," + kVoices + ",\"below\"]"),
            R"({"beforeRepair":0,"afterRepair":0,"unrepairedLocations":[]})");
  // The gap of 2 is under the minimum of 3, so the lower voice drops an octave from 60 to 48 and
  // the upper one stays.
  EXPECT_EQ(answer("postGenerationRepair.repairSpacingViolations",
                   R"([[{"id":"a","notes":[{"pitch":62,"start":0,"duration":1}]},)"
                   R"({"id":"b","notes":[{"pitch":60,"start":0,"duration":1}]}],{"minSpacing":3}])"),
            R"([{"id":"a","notes":[{"pitch":62,"start":0,"duration":1}]},)"
            R"({"id":"b","notes":[{"pitch":48,"start":0,"duration":1}]}])");
}

}  // namespace
