/*
 * Pins the JSON contract of the probes around the final-pass optimizer and the output adapter.
 * Tables of cases go through run_cases, where a row holds the probe name, the argument text, the
 * expected output and the expected error. A row that must fail has nullptr as output and carries
 * the error text; a row that must succeed has an empty error. The arguments form one JSON array,
 * even when the probe takes a single record.
 */
#include "api/probes/adapter_probes.hpp"

#include <gtest/gtest.h>

#include "support/probe_test_support.hpp"

#include <initializer_list>
#include <string>

#include "api/probes/registry.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

using harmony_core::api::probe_registry;
using tsr::json::Value;

using probe_test::ProbeCase;
using probe_test::run_cases;

namespace {


constexpr const char* kOptimize = "finalPassSequenceOptimizer.optimizeFinalPassSequence";

TEST(ProbeAdapterOptimizer, LinesCostsAndRefusals) {
  // The score adds the distance of each pitch from its anchor and the steps between neighbours. In
  // the first row 60,62 costs 1 + 4 + 2 = 7 and the current 64,67 costs 3 + 1 + 3 = 7, so the
  // improvement is 0. Surplus entries in current and anchor are ignored, but a current shorter
  // than candidates is refused. An empty position, or a cost that overflows to infinity, leaves no
  // best path: null is written and the improvement stays 0.
  run_cases({
      {kOptimize, R"([{"candidates":[[60,64],[62,67]],"current":[64,67],"anchor":[61,66]}])",
       R"({"bestPath":[60,62],"bestPathScore":7,"currentPathScore":7,"improvement":0})", ""},
      {kOptimize, R"([[[[5,5.0000005]],[5],[5]]])",
       R"({"bestPath":[5],"bestPathScore":0,"currentPathScore":0,"improvement":0})", ""},
      {kOptimize, R"([{"candidates":[[1,2,3]],"current":[3,9,9],"anchor":[2,0]}])",
       R"({"bestPath":[2],"bestPathScore":0,"currentPathScore":1,"improvement":1})", ""},
      {kOptimize, R"([{"candidates":[],"current":[],"anchor":[]}])",
       R"({"bestPath":null,"bestPathScore":null,"currentPathScore":null,"improvement":0})", ""},
      {kOptimize, R"([{"candidates":[[1],[]],"current":[1,2],"anchor":[1,1]}])",
       R"({"bestPath":null,"bestPathScore":null,"currentPathScore":2,"improvement":0})", ""},
      {kOptimize, R"([{"candidates":[[1.7e308]],"current":[0],"anchor":[-1.7e308]}])",
       R"({"bestPath":null,"bestPathScore":null,"currentPathScore":1.7e+308,"improvement":0})", ""},
      {kOptimize, R"([{"candidates":[[1],[2]],"current":[1],"anchor":[1,2]}])", nullptr,
       "finalPassSequenceOptimizer.optimizeFinalPassSequence: `current` holds 1 values but `candidates` has 2 "
       "positions"},
      {kOptimize, R"([{"candidates":[[1]],"current":[1]}])", nullptr, "missing field `anchor`"},
      {kOptimize, R"({"candidates":[[1]]})", nullptr, "invalid type: map, expected a tuple of size 1"},
  });
}

TEST(ProbeAdapterChordMetadata, LookupsAndTables) {
  // Position 1 is left out on purpose for the table: extractChordMetadata fills it with the chord
  // before it, giving roots 0, 0, 2.
  const std::string states = R"([{"position":0,"chord":"I"},{"position":2,"chord":"ii"}])";
  // Without positions the chord can only be picked by index, the third argument of
  // resolveChordInfoAtTimeOrIndex.
  const std::string untimed = R"([{"chord":"I"},{"chord":"V"}])";
  // Time 1.995 already counts as position 2: with tonic 2 it gives root 4, minor, which is "ii".
  // Indexes out of range are clamped, so -3 picks "I" and 1e300 picks "V". With no chords at all
  // the answer holds just an empty pcs, without root or quality.
  run_cases({
      {"outputAdapterChordMetadata.extractChordMetadata", "[" + states + ", 0]", R"([[0,0,2],["major","major","minor"]])",
       ""},
      {"outputAdapterChordMetadata.extractChordMetadataAtTimes", "[" + states + ", [0, 1.995], 2]",
       R"([[2,4],["major","minor"]])", ""},
      {"outputAdapterChordMetadata.extractChordPitchClassesAtTimes", "[" + states + ", [0, 3], 0]",
       "[[0,4,7],[2,5,9]]", ""},
      {"outputAdapterChordMetadata.resolveChordInfoAtTimeOrIndex", "[" + untimed + ", 0, -3, 0]",
       R"({"pcs":[0,4,7],"rootPc":0,"thirdPc":4,"fifthPc":7,"chordQuality":"major"})", ""},
      {"outputAdapterChordMetadata.resolveChordInfoAtTimeOrIndex", "[" + untimed + ", 0, 1.7, 0]",
       R"({"pcs":[7,11,2],"rootPc":7,"thirdPc":11,"fifthPc":2,"chordQuality":"major"})", ""},
      {"outputAdapterChordMetadata.resolveChordInfoAtTimeOrIndex", "[[], 0, 0, 0]", R"({"pcs":[]})", ""},
      {"outputAdapterChordMetadata.resolveChordInfoAtTimeOrIndex", "[" + untimed + ", 0, 1e300, 0]",
       R"({"pcs":[7,11,2],"rootPc":7,"thirdPc":11,"fifthPc":2,"chordQuality":"major"})", ""},
      {"outputAdapterChordMetadata.extractChordPitchClassesAtTimes", "[[{\"position\":0}], [0], 0]", nullptr,
       "missing field `chord`"},
  });
}

TEST(ProbeAdapterRangeAndProjection, RecordsInAndOut) {
  // The per-voice arrays have voiceCount entries, and with 2 voices the bass is index 1, the last
  // one. A count above 1024 is refused, so a huge number never sizes those arrays. Voice ids are
  // one higher than the index: index 2 becomes "harmony-3".
  run_cases({
      {"outputAdapterRangePolicy.buildOutputAdapterRangeContext",
       R"([{"preset":"four-part-satb","placement":"below","voiceCount":2}])",
       R"({"bassVoiceIdx":1,"harmonyMaxAboveHeadroom":88,"harmonyMaxAboveStrictParallel":96,"harmonyMaxBelow":100,)"
       R"("harmonyMinPitchBass":43,"harmonyMinPitchBassStrictTriads":36,"harmonyMinPitchUpper":40,)"
       R"("voiceDirs":["below","below"],"voiceMaxPitches":[100,100]})",
       ""},
      {"outputAdapterRangePolicy.buildOutputAdapterRangeContext", R"([{"voiceCount":1e9}])", nullptr,
       "outputAdapterRangePolicy.buildOutputAdapterRangeContext: voiceCount 1000000000 is more than 1024 voices"},
      {"outputAdapterRangePolicy.buildOutputAdapterRangeContext", R"([{"preset":"x"}])", nullptr,
       "missing field `voiceCount`"},
      {"outputAdapterProjection.convertTier3VoiceToHarmonyVoice", R"([{"notes":[]}, 2, 4])",
       R"({"id":"harmony-3","notes":[]})", ""},
      {"outputAdapterProjection.projectTier3VoicesToHarmonyVoices", R"([[{"notes":[]},{"notes":[]}], 4])",
       R"([{"id":"harmony-1","notes":[]},{"id":"harmony-2","notes":[]}])", ""},
      {"outputAdapterProjection.convertTier3VoiceToHarmonyVoice", R"([{"notes":[{"pitch":60}]}, 0, 4])", nullptr,
       "missing field `duration`"},
  });
}

}  // namespace

namespace {

TEST(ProbeAdapterVoiceOrderNormalization, HandsStruckPitchesBackInRegisterOrder) {
  constexpr const char* kNormalize = "outputAdapterVoiceOrderNormalization.normalizeChordVoiceRegisterOrder";
  // At start 0 the voices are in order, 60 over 55. At start 1 they are crossed, 62 under 65, so
  // only that pair should change hands.
  const std::string voices =
      R"({"voices":[{"id":"harmony-1","notes":[{"pitch":60,"start":0,"duration":1},{"pitch":62,"start":1,"duration":1}]},)"
      R"({"id":"harmony-2","notes":[{"pitch":55,"start":0,"duration":1},{"pitch":65,"start":1,"duration":1}]}]})";
  // Pitches move between voices while ids, starts and durations stay put. The input is a record
  // with a voices field, but the answer is the bare list of voices.
  run_cases({
      {kNormalize, "[" + voices + "]",
       R"([{"id":"harmony-1","notes":[{"pitch":60,"start":0,"duration":1},)"
       R"({"pitch":65,"start":1,"duration":1}]},)"
       R"({"id":"harmony-2","notes":[{"pitch":55,"start":0,"duration":1},)"
       R"({"pitch":62,"start":1,"duration":1}]}])",
       ""},
      {kNormalize, "[]", nullptr, "invalid length 0, expected a tuple of size 1"},
      {kNormalize, "[{}]", nullptr, "missing field `voices`"},
  });
}

}  // namespace
