/*
 * Drives one probe, looked up by name in the registry, with JSON text and checks its answers and
 * its error messages. input() builds the record that the callers wrap in a JSON array, since the
 * probe reads its arguments from an array. The test runs the pass with chord states and expects
 * the voices to change, then runs a table of an unchanged answer and reader failures, and ends
 * with the positional form of the record.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/probe_test_support.hpp"

namespace {

constexpr const char* kProbe = "outputAdapterCloseHarmony2vBothCleanup.runOutputAdapterCloseHarmony2vBothCleanupPass";

// Two voices around a two-note melody at E4: the upper voice sits under the
// melody, so the pass moves it.
std::string input(const std::string& extra, bool chords = true) {
  std::string s =
      R"({"voices":[{"id":"harmony-1","notes":[{"pitch":62,"start":0,"duration":1},{"pitch":62,"start":1,"duration":1}]},)"
      R"({"id":"harmony-2","notes":[{"pitch":55,"start":0,"duration":1},{"pitch":55,"start":1,"duration":1}]}],)"
      R"("preset":"close-harmony","placement":"both",)"
      R"("melodyNotes":[{"pitch":64,"start":0,"duration":1},{"pitch":64,"start":1,"duration":1}],)"
      R"("tonic":0,"scalePitchClasses":[0,2,4,5,7,9,11],"aboveVoiceCount":null,"bassVoiceIdx":1,)"
      R"("harmonyMinPitchBass":28,"harmonyMinPitchUpper":40,"harmonyMaxBelow":84,"harmonyMaxAbove":84,)";
  if (chords) s += R"("chordStates":[{"position":0,"chord":"I"}],)";
  return s + extra + R"("voiceCount":2})";
}

TEST(CloseHarmonyProbe, RunsTheTwoVoiceBothSidesCleanupFromJson) {
  const std::string unchanged =
      R"([{"id":"harmony-1","notes":[{"pitch":62,"start":0,"duration":1},{"pitch":62,"start":1,"duration":1}]},)"
      R"({"id":"harmony-2","notes":[{"pitch":55,"start":0,"duration":1},{"pitch":55,"start":1,"duration":1}]}])";
  const auto probe = harmony_core::api::probe_registry(kProbe);
  ASSERT_TRUE(probe.has_value());
  // The headroom key travels through extra so that the table below can drop it and provoke the
  // missing-field message.
  auto moved = (*probe)(tsr::json::parse("[" + input(R"("harmonyMaxAboveHeadroom":88,)") + "]").value());
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_NE(tsr::json::to_string(moved.value()), unchanged);
  // Without chord states the voices come back as given. The last row lacks many keys, yet the
  // fault inside the chord state is the one reported.
  probe_test::run_cases({
      {kProbe, "[" + input(R"("harmonyMaxAboveHeadroom":88,)", false) + "]", unchanged.c_str(), ""},
      {kProbe, "[]", nullptr, "invalid length 0, expected a tuple of size 1"},
      {kProbe, "[" + input(R"("harmonyMaxAboveHeadroom":88,)") + "," + input(R"("harmonyMaxAboveHeadroom":88,)") + "]",
       nullptr, "invalid length 2, expected fewer elements in array"},
      {kProbe, "[" + input("") + "]", nullptr, "missing field `harmonyMaxAboveHeadroom`"},
      {kProbe, "[7]", nullptr, "invalid type: integer `7`, expected struct CloseHarmony2vBothProbeInput"},
      {kProbe, R"([{"voices":[],"chordStates":[{"chord":"I"}]}])", nullptr, "missing field `position`"},
  });
  // The positional form carries the fifteen values in key order.
  const std::string positional =
      R"([[[{"id":"harmony-1","notes":[{"pitch":62,"start":0,"duration":1}]},)"
      R"({"id":"harmony-2","notes":[{"pitch":55,"start":0,"duration":1}]}],)"
      R"("close-harmony","both",[{"pitch":64,"start":0,"duration":1}],[{"position":0,"chord":"I"}],)"
      R"(0,[0,2,4,5,7,9,11],null,1,28,40,84,84,88,2]])";
  // 88 stands fourteenth, and the null in eighth place keeps aboveVoiceCount's slot.
  auto by_position = (*probe)(tsr::json::parse(positional).value());
  ASSERT_TRUE(by_position.ok()) << by_position.error();
  EXPECT_NE(tsr::json::to_string(by_position.value()),
            R"([{"id":"harmony-1","notes":[{"pitch":62,"start":0,"duration":1}]},)"
            R"({"id":"harmony-2","notes":[{"pitch":55,"start":0,"duration":1}]}])");
}

}  // namespace
