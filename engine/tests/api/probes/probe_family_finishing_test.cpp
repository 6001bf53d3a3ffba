// Probes of the gospel and counterpoint finishing passes on hand-made records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "api/probes/registry.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/record.hpp"

namespace {

using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;

// Looks the probe up by name, runs it on the parsed record, decodes the answer as voices and
// returns the first one's pitches in note order. A failed step is recorded with EXPECT, since
// ASSERT cannot return from a function that gives a value, and an empty vector comes back; callers
// therefore check the size before they index.
std::vector<double> first_voice(const char* probe, const std::string& record) {
  auto parsed = tsr::json::parse(record);
  EXPECT_TRUE(parsed.ok()) << record;
  const auto fn = harmony_core::api::probe_registry(probe);
  EXPECT_TRUE(fn.has_value()) << probe;
  // EXPECT does not stop the function, so without this return a failed parse would be unwrapped or
  // an empty optional called.
  if (!parsed.ok() || !fn) return {};
  const auto out = (*fn)(std::move(parsed).value());
  EXPECT_TRUE(out.ok()) << probe << ": " << (out.ok() ? "" : out.error());
  if (!out.ok()) return {};
  auto voices = tsr::json::Codec<std::vector<OutputHarmonyVoice>>::read(out.value());
  EXPECT_TRUE(voices.ok());
  std::vector<double> pitches;
  if (voices.ok() && !voices.value().empty())
    for (const auto& n : voices.value()[0].notes) pitches.push_back(n.pitch);
  return pitches;
}

// A pitch's index becomes its start beat and the length is one beat, so lines of equal size line
// up note against note. The cast drops any fraction: {72, 74} gives 72 at beat 0 and 74 at beat 1.
std::string notes(const std::vector<double>& pitches) {
  std::string s = "[";
  for (std::size_t i = 0; i < pitches.size(); ++i)
    s += (i ? "," : "") + std::string(R"({"pitch":)") + std::to_string(static_cast<int>(pitches[i])) +
         R"(,"start":)" + std::to_string(i) + R"(,"duration":1})";
  return s + "]";
}

// The V begins at beat 4, which is the fifth note of the eight-note lines below.
const std::string kChords = R"([{"position":0,"chord":"I","voicing":[]},{"position":4,"chord":"V","voicing":[]}])";

}  // namespace

TEST(FamilyFinishingProbes, GospelTransitionsAnswerHandMadeRecords) {
  const std::string melody = notes({72, 74, 76, 77, 76, 74, 72, 72});
  // Note 2 enters a semitone over the melody, 77 against 76, and has to come out under it; note 4
  // enters under the same 76, at 75, and has to stay under.
  const std::string below_record = R"([{"voices":[{"id":"harmony-1","notes":)" + notes({64, 67, 77, 67, 75, 67, 64, 64}) +
                                   R"(}],"preset":"gospel-voicings","placement":"below","melodyNotes":)" + melody +
                                   R"(,"chordStates":)" + kChords +
                                   R"(,"tonic":0,"scalePitchClasses":[0,2,4,5,7,9,11],"getVoiceMaxPitchBelow":84,)"
                                   R"("harmonyMinPitchBassGospelBelow":36}])";
  const auto below = first_voice("outputAdapterGospel1vBelowTransitionCleanup.runOutputAdapterGospel1vBelowTransitionCleanupPass",
                                 below_record);
  // An ASSERT, because indexing the empty vector of a failed run would be undefined.
  ASSERT_EQ(below.size(), 8u);
  EXPECT_LT(below[2], 76);
  EXPECT_LT(below[4], 76);

  const std::string low = notes({60, 62, 64, 65, 64, 62, 60, 60});
  // Here the clash is at note 2, where 65 stands one semitone over the melody's 64. The check
  // accepts any other pitch there, so it does not fix which one the pass picks.
  const std::string above_record = R"([{"voices":[{"id":"harmony-1","notes":)" + notes({67, 67, 65, 71, 67, 71, 67, 67}) +
                                   R"(}],"preset":"gospel-voicings","placement":"above","melodyNotes":)" + low +
                                   R"(,"chordStates":)" + kChords +
                                   R"(,"tonic":0,"scalePitchClasses":[0,2,4,5,7,9,11],"getVoiceMaxPitchAbove":84,)"
                                   R"("harmonyMinPitchUpper":40,"harmonyMaxAboveStrictParallel":96}])";
  const auto above = first_voice("outputAdapterGospel1vAboveTransitionCleanup.runOutputAdapterGospel1vAboveTransitionCleanupPass",
                                 above_record);
  ASSERT_EQ(above.size(), 8u);
  EXPECT_NE(above[2], 65);
}

TEST(FamilyFinishingProbes, CounterpointBelowCleanupsAnswerHandMadeRecords) {
  const std::string melody = notes({72, 74, 72, 74, 72});
  // The extra text is spliced in front of another member, so it has to be empty or end with a
  // comma.
  const auto record = [&](const std::vector<double>& line, const char* extra) {
    return R"([{"voices":[{"id":"harmony-1","notes":)" + notes(line) +
           R"(}],"preset":"counterpoint","placement":"below","melodyNotes":)" + melody +
           R"(,"chordStates":[{"position":0,"chord":"I"},{"position":4,"chord":"V"}],"tonic":0,)"
           R"("scalePitchClasses":[0,2,4,5,7,9,11],)" +
           extra + R"("harmonyMinPitchBass":36,"getVoiceMaxPitchBelow":84}])";
  };
  // A semitone under the melody at the second note.
  const auto identity = first_voice(
      "outputAdapterCounterpoint1vBelowChordIdentityCleanup.runOutputAdapterCounterpoint1vBelowChordIdentityCleanupPass",
      record({64, 73, 64, 67, 64}, R"("originalVoicePitches":[64,67,64,67,64],)"));
  ASSERT_EQ(identity.size(), 5u);
  EXPECT_NE(identity[1], 73);
  // A note over the melody is brought under it.
  const auto consonance = first_voice(
      "outputAdapterCounterpoint1vBelowConsonanceFinalization.runOutputAdapterCounterpoint1vBelowConsonanceFinalizationPass",
      record({69, 76, 69, 71, 69}, ""));
  ASSERT_EQ(consonance.size(), 5u);
  EXPECT_LT(consonance[1], 74);
  // The same answer to the melody's 72 three times.
  const auto reuse = first_voice(
      "outputAdapterCounterpoint1vBelowAnswerReuseCleanup.runOutputAdapterCounterpoint1vBelowAnswerReuseCleanupPass",
      record({67, 71, 67, 71, 67}, ""));
  ASSERT_EQ(reuse.size(), 5u);
  EXPECT_EQ(reuse[0], 67);
  // Either repeat may change, or both; this fails when notes 2 and 4 both keep 67.
  EXPECT_FALSE(reuse[2] == 67 && reuse[4] == 67);
}
