// The probes of the adapter's early generic cleanups run one pass on their record.
#include <string>

#include "support/probe_test_support.hpp"

namespace {

// The note fills beat 0 to 1, so voices built here sound together and against a melody note on the
// same beat. The id goes in unescaped and must not hold a quote or backslash.
std::string one_note_voice(const char* id, int pitch) {
  return std::string(R"({"id":")") + id + R"(","notes":[{"pitch":)" + std::to_string(pitch) +
         R"(,"start":0,"duration":1}]})";
}

// A row is probe, input, expected answer and expected error, with a null answer where the input is
// refused. The refusals at the end show the shape a probe needs: one object in an array, with its
// required fields present.
TEST(GenericCleanupProbes, EachRunsItsPassOnACopyOfTheRecordVoices) {
  constexpr const char* kNormalize = "outputAdapterEarlyNormalization.runOutputAdapterEarlyNormalizationPasses";
  constexpr const char* kSmooth = "outputAdapterEarlySemitoneSmoothing.runOutputAdapterEarlySemitoneSmoothingPasses";
  constexpr const char* kDensity = "outputAdapterSameSideDensityCleanup.runOutputAdapterSameSideDensityCleanupPass";
  constexpr const char* kOrder = "outputAdapterVoiceOrdering.runOutputAdapterVoiceOrderingPasses";
  const std::string melody = R"("melodyNotes":[{"pitch":72,"start":0,"duration":1}],)";
  // This text closes the object and so has no comma at the end, whereas the melody text ends with
  // one and needs a member after it. Voice 1 is the bass, so voice 0 is held to the upper floor of
  // 48.
  const std::string scalars =
      R"("bassVoiceIdx":1,"harmonyMinPitchBass":36,"harmonyMinPitchUpper":48,"harmonyMaxBelow":71,)"
      R"("harmonyMaxAbove":84,"voiceCount":2)";
  // Normalizing lifts 30 by two octaves, as 42 would still be under 48 and 54 is not. Smoothing
  // moves 71, a semitone under the melody's 72, down to 70 for smooth-pop-chords and leaves it for
  // basic-triads. The density pass splits the unison on 55 by taking the second voice to 53. In
  // the ordering row the higher voice comes first and ids follow the new places, so b at 70
  // becomes harmony-1.
  probe_test::run_cases({
      // 30 folds up over the upper floor 48, 55 stays.
      {kNormalize, R"([{"voices":[)" + one_note_voice("harmony-1", 30) + "," + one_note_voice("harmony-2", 55) +
                       R"(],"placement":"below",)" + scalars + "}]",
       R"([{"id":"harmony-1","notes":[{"pitch":54,"start":0,"duration":1}]},)"
       R"({"id":"harmony-2","notes":[{"pitch":55,"start":0,"duration":1}]}])",
       ""},
      {kSmooth, R"([{"voices":[)" + one_note_voice("harmony-1", 71) + R"(],"preset":"smooth-pop-chords",)" +
                    R"("placement":"below",)" + melody + scalars + "}]",
       R"([{"id":"harmony-1","notes":[{"pitch":70,"start":0,"duration":1}]}])", ""},
      {kSmooth, R"([{"voices":[)" + one_note_voice("harmony-1", 71) + R"(],"preset":"basic-triads",)" +
                    R"("placement":"below",)" + melody + scalars + "}]",
       R"([{"id":"harmony-1","notes":[{"pitch":71,"start":0,"duration":1}]}])", ""},
      {kDensity, R"([{"voices":[)" + one_note_voice("harmony-1", 55) + "," + one_note_voice("harmony-2", 55) +
                     R"(],"preset":"close-harmony","placement":"below","chordStates":[{"position":0,"chord":"I"}],)" +
                     melody + scalars + "}]",
       R"([{"id":"harmony-1","notes":[{"pitch":55,"start":0,"duration":1}]},)"
       R"({"id":"harmony-2","notes":[{"pitch":53,"start":0,"duration":1}]}])",
       ""},
      {kOrder, R"([{"voices":[)" + one_note_voice("a", 60) + "," + one_note_voice("b", 70) + "]," +
                   R"("melodyNotes":[{"pitch":69,"start":0,"duration":1}]}])",
       R"([{"id":"harmony-1","notes":[{"pitch":70,"start":0,"duration":1}]},)"
       R"({"id":"harmony-2","notes":[{"pitch":60,"start":0,"duration":1}]}])",
       ""},
      {kNormalize, "[]", nullptr, "invalid length 0, expected a tuple of size 1"},
      {kSmooth, R"([{"voices":[]}])", nullptr, "missing field `bassVoiceIdx`"},
      {kDensity, "[{}]", nullptr, "missing field `voices`"},
      {kOrder, R"([{"voices":[]},{"voices":[]}])", nullptr, "invalid length 2, expected fewer elements in array"},
  });
}

}  // namespace

// Names are matched exactly, letter case included. Null and the empty name are answered with
// false, whereas a number is an error. The argument has to sit in a one-element array: the bare
// string is refused.
TEST(FullChordsFamilyProbe, AnswersForTheTwoPresetsOnlyAndRefusesOtherKinds) {
  constexpr const char* kProbe = "fullChordsFamily.isFullChordsFamilyPreset";
  probe_test::run_cases({
      {kProbe, R"(["basic-triads"])", "true", ""},
      {kProbe, R"(["four-part-satb"])", "true", ""},
      {kProbe, R"(["Basic-triads"])", "false", ""},
      {kProbe, R"(["Four-Part-SATB"])", "false", ""},
      {kProbe, R"(["counterpoint"])", "false", ""},
      {kProbe, R"([""])", "false", ""},
      {kProbe, R"([null])", "false", ""},
      {kProbe, R"([5])", nullptr, "invalid type: integer `5`, expected a string"},
      {kProbe, R"("basic-triads")", nullptr, "invalid type: string \"basic-triads\", expected a tuple of size 1"},
  });
}
