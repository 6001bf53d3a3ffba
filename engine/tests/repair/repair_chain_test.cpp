/*
 * Runs the voice repair chain from reading its JSON configuration to the single steps it is built
 * from. Pitch rows become voices through the support helpers, pass with a melody, a placement and
 * a configuration through post_process_voices or one step, and are mostly compared as pitch rows
 * again. The configuration decides which steps run, so several cases repeat the same voices under
 * another configuration, while the step tests call one function directly. The tests share no
 * changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "repair/post_generation_repair.hpp"
#include "support/repair_test_support.hpp"
#include "tessiro/json/record.hpp"

using namespace repair_test;
using tsr::json::from_json_text;

namespace {

// Classes count from C = 0, so a pitch belongs when its remainder by 12 is listed: 67 gives 7 and
// is in, 66 gives 6 and is not.
const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// A chain configuration whose voice-leading profile allows parallel
// perfects, with its other required members and then `extra`.
std::string permissive_profile(const std::string& extra = "") {
  // Two braces are still open when `extra` is appended, so its members land inside voiceLeading,
  // not beside it. A non-empty `extra` must begin with a comma or the text is not valid JSON.
  return R"({"voiceLeading":{"allowParallelPerfects":true,"parallelPerfectPenalty":0,"preferStepwise":false,)"
         R"("stepwiseBonus":0,"requireLeapRecovery":false,"leapRecoveryBonus":0,"commonToneBonus":0,)"
         R"("contraryMotionBonus":0)" +
         extra + "}}";
}

pgr::PostProcessConfigArg text(std::string name) { return pgr::PostProcessConfigArg{std::move(name)}; }
pgr::PostProcessConfigArg config(const std::string& json) {
  auto r = from_json_text<pgr::PostProcessConfigArg>(json);
  // EXPECT is used because ASSERT needs a function returning void. After a failed read the text
  // form is returned, so the calling test goes on with the failure already recorded.
  EXPECT_TRUE(r.ok()) << json << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : text("close");
}

TEST(RepairRecords, RepairHarmonyVoiceJson) {
  EXPECT_EQ(from_json_text<pgr::RepairHarmonyVoice>(R"({"id":"voice-0"})").error(), "missing field `notes`");
  EXPECT_EQ(from_json_text<pgr::RepairHarmonyVoice>(R"({"notes":[]})").error(), "missing field `id`");
  const auto v = voice("voice-1", {note(60, 0)});
  // The exact text fixes the member order and shows that whole numbers are written without a
  // decimal point, although pitches are doubles.
  EXPECT_EQ(tsr::json::to_json_text(v), R"({"id":"voice-1","notes":[{"pitch":60,"start":0,"duration":1}]})");
  EXPECT_EQ(from_json_text<pgr::RepairHarmonyVoice>(tsr::json::to_json_text(v)).value(), v);
}

// No tag tells the two forms apart: a JSON string gives the text form and an object gives the
// record. Anything that fits neither yields one shared message, so a bad member deep in an object
// is not named in the error.
TEST(RepairRecords, PostProcessConfigArgIsReadUntagged) {
  const std::string mismatch(pgr::kUntaggedConfigMismatch);
  struct Case {
    const char* json;
    bool is_text;
    // Only whether this is null matters. The wording is never compared, since each failing case
    // must give the shared mismatch message.
    const char* failure;  // nullptr when it reads
  };
  const Case cases[] = {
      {R"("drop2")", true, nullptr},
      {R"({})", false, nullptr},
      {R"({"dropVoicing":"drop3","maxPitch":112,"other":[1,2]})", false, nullptr},
      {R"({"spacing":{"minVoiceSpacing":3,"maxVoiceSpacing":19,"requireCloseVoicing":true,"allowVoiceCrossing":false,"x":1}})",
       false, nullptr},
      {R"(5)", false, "mismatch"},
      {R"(null)", false, "mismatch"},
      {R"({"voiceLeading":5})", false, "mismatch"},
      {R"({"spacing":{"minVoiceSpacing":3}})", false, "mismatch"},
      {R"({"maxPitch":"high"})", false, "mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto r = from_json_text<pgr::PostProcessConfigArg>(c.json);
    if (c.failure != nullptr) {
      // ASSERT leaves the whole test, so the cases after a wrong one are not tried. It has to come
      // first because error() is read next.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), mismatch);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(std::holds_alternative<std::string>(r.value().value), c.is_text);
  }
  // Picks the spacing case by its position, so a case inserted before it or a new order in the
  // table must be matched here.
  const auto spacing = config(cases[3].json);
  const auto& profile = *std::get<pgr::PostProcessConfig>(spacing.value).spacing;
  EXPECT_EQ(profile.minVoiceSpacing, 3);
  // The unknown member "x" is kept in `extra`, while the four known members go to their own fields
  // and are not counted.
  EXPECT_EQ(profile.extra.size(), 1u);
}

TEST(RepairRecords, ExposedMajorSecondOptionsJson) {
  using Options = pgr::ExposedMajorSecondRepairOptions;
  EXPECT_EQ(from_json_text<Options>("5").error(),
            "invalid type: integer `5`, expected struct ExposedMajorSecondRepairOptions");
  EXPECT_EQ(from_json_text<Options>(R"({"avoidMelodySemitone":true,"avoidMelodySemitone":false})").error(),
            "duplicate field `avoidMelodySemitone`");
  // An explicit null reads as an absent value rather than as false, and the unknown member "x"
  // does not make the read fail.
  const auto r = from_json_text<Options>(R"({"avoidMelodySemitone":null,"lowRegisterCeiling":50,"x":1})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r.value().avoidMelodySemitone.has_value());
  EXPECT_EQ(r.value().lowRegisterCeiling, std::optional<double>(50));
}

TEST(RepairChain, BuildAllVoicesStacksTheMelody) {
  const auto hv = voices({{60}});
  const auto above = pgr::build_all_voices(line({72}), hv, "above");
  ASSERT_EQ(above.voices.size(), 2u);
  // melody_first tells on which end the melody sits. When it is true the harmony voices start at
  // index 1, so an index into the stack is one more than the index into the harmony.
  EXPECT_FALSE(above.melody_first);
  EXPECT_EQ(above.voices[1].id, "melody");
  const auto both = pgr::build_all_voices(line({72}), hv, "both");
  EXPECT_TRUE(both.melody_first);
  EXPECT_EQ(both.voices[0].id, "melody");
  EXPECT_EQ(both.voices[0].notes[0].pitch, 72);
}

// Parallel fifths between the first two voices; the third voice is in
// unison with the second at beat 0 only, which only the rounds repair.
pgr::Voices fifths_and_a_unison() {
  // Both upper voices rise by 2 and stay 7 apart (67 over 60, then 69 over 62), which makes the
  // parallel. The third voice has no note at beat 1, so it takes no part in that motion.
  auto vs = voices({{67, 69}, {60, 62}});
  vs.push_back(voice("v2", {note(60, 0)}));
  return vs;
}

TEST(RepairChain, RoundsRunOnlyWhileTheirCountsCall) {
  struct Case {
    const char* what;
    pgr::PostProcessConfigArg config;
    std::optional<std::vector<double>> allowed;
    Pitches expected;
  };
  // Two pitches show what ran. The third voice falls from 60 to 48 as soon as a round is opened,
  // and the first voice's 69 becomes 67 only if the parallel repair itself ran. The second and
  // third cases therefore prove that a round took place without that repair.
  const Case cases[] = {
      {"parallels forbidden, allowed classes given: repaired", text("close"), kCMajor,
       {{67, 67}, {60, 62}, {48}}},
      {"no allowed classes: the parallel count still opens the rounds, the repair never runs", text("close"),
       std::nullopt, {{67, 69}, {60, 62}, {48}}},
      {"an empty allowed list: the same", text("close"), std::vector<double>{}, {{67, 69}, {60, 62}, {48}}},
      {"parallels allowed: no crossing, so no round at all", config(permissive_profile()),
       kCMajor, {{67, 69}, {60, 62}, {60}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pitches(pgr::post_process_voices({}, fifths_and_a_unison(), "below", c.config, c.allowed)),
              c.expected);
  }
}

TEST(RepairChain, NothingToCountNothingToDo) {
  EXPECT_TRUE(pgr::post_process_voices(line({60}), {}, "below", text("close"), kCMajor).empty());
  // A unison at one shared onset is neither a crossing nor a parallel.
  const auto unison = voices({{60}, {60}});
  // The voices are compared whole, so ids, starts and durations must survive as well as pitches.
  // With a single onset there is no motion from one note to the next that could form a parallel.
  EXPECT_EQ(pgr::post_process_voices({}, unison, "below", text("close"), kCMajor), unison);
}

TEST(RepairChain, ClosingStepsNeedAChordCompletenessRecord) {
  struct Case {
    const char* what;
    pgr::Voices voices;
    pgr::PostProcessConfigArg config;
    Pitches expected;
  };
  // Presence of the record is the switch, not its content: `{}` has neither tonic nor skeleton and
  // still lets 60 under 61 fall to 59 and the leap of 15 from 60 to 75 fold to 63. In the drop2
  // case the second voice from the top, 67, goes down an octave to 55, and the pitches are then
  // dealt out from high to low.
  const Case cases[] = {
      {"without the record: no semitone separation", voices({{61}, {60}}), text("close"), {{61}, {60}}},
      {"an empty record enables it", voices({{61}, {60}}), config(R"({"chordCompleteness":{}})"), {{61}, {59}}},
      {"without the record: no large-leap fold", voices({{60, 75}}), text("close"), {{60, 75}}},
      {"an empty record enables it", voices({{60, 75}}), config(R"({"chordCompleteness":{}})"), {{60, 63}}},
      {"snap runs with a chord-tone-snap plan", voices({{62}}),
       config(R"({"chordToneSnap":{"tonic":0,"skeleton":[[0,"I","tonic",false,1,"root",null]]}})"), {{60}}},
      {"and not without its tonic", voices({{62}}),
       config(R"({"chordToneSnap":{"skeleton":[[0,"I","tonic",false,1,"root",null]]}})"), {{62}}},
      {"the text form is only a drop voicing", voices({{72}, {67}, {64}, {60}}), text("drop2"),
       {{72}, {64}, {60}, {55}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pitches(pgr::post_process_voices({}, c.voices, "below", c.config, std::nullopt)), c.expected);
  }
}

TEST(RepairChain, OpposedVoiceOrdersAboveTheMelodyStillEnd) {
  // For "above" the crossing repair wants voice 1 over voice 0 while the
  // overlap repair reads voice 0 as the top voice; the rounds end within
  // their bound and the crossing repair has the last word.
  const auto config_arg = config(permissive_profile(R"(,"enableOverlapRepair":true)"));
  // Voice 0 starts on top (64 over 62) but is under voice 1 at the second and fourth onsets (65
  // under 67). Those two inversions are what opens the rounds, since the profile permits
  // parallels.
  const auto in = voices({{64, 65, 64, 65}, {62, 67, 62, 67}});
  const auto out = pgr::post_process_voices(line({50, 50, 50, 50}), in, "above", config_arg, std::nullopt);
  // Must hold before out[1] is indexed below.
  ASSERT_EQ(out.size(), 2u);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_GT(out[1].notes[k].pitch, out[0].notes[k].pitch) << k;
  EXPECT_EQ(pgr::count_crossings_time_based(out), 0u);
  // The overlap repair would still pull the two voices the other way.
  EXPECT_NE(pgr::repair_voice_overlaps(line({50, 50, 50, 50}), out, "above", 96), out);
}

// Passing means above all that the call returns. At 1e300 adding 12 gives the same double back,
// and infinity does not move either, so a walk by octaves that waits for a limit would never end.
TEST(RepairChain, HugeAndNonFinitePitchesEnd) {
  const double inf = std::numeric_limits<double>::infinity();
  auto everything = config(permissive_profile(R"(,"enableOverlapRepair":true,"useShellFillAt3v":true)"));
  // A reference into the variant, so the settings below reach the configuration passed to the
  // chain. std::get throws if the read had fallen back to the text form.
  auto& c = std::get<pgr::PostProcessConfig>(everything.value);
  // Set here because JSON has no way to write infinity. Without a finite ceiling, upward searches
  // lose the bound that would otherwise stop them.
  c.maxPitch = inf;
  c.chordCompleteness = pgr::ChordCompletenessConfig{};
  c.chordToneSnap = plan({chord("I", 0)});
  for (double p : {1e300, -1e300, inf, -inf, std::nan(""), 60.5}) {
    SCOPED_TRACE(p);
    const auto in = voices({{p, 60, p}, {60, p, 61}, {p, p, 30}});
    const auto out = pgr::post_process_voices(line({p, 72, 70}), in, "above", everything, kCMajor);
    ASSERT_EQ(out.size(), 3u);
    // Only the shape is checked: no voice or note may be lost or added. Comparing pitches would
    // fail for NaN, which is unequal even to itself.
    for (const auto& v : out) EXPECT_EQ(v.notes.size(), 3u);
  }
}

TEST(RepairChainSteps, VoiceOverlaps) {
  // "below": the melody is the top of the stack and never moves.
  const std::vector<Note> rising = line({60, 72});
  // The second harmony note, 65, lies over the melody's previous 60, so it drops an octave to 53.
  // That it is under the melody's current 72 does not excuse it.
  EXPECT_EQ(pitches(pgr::repair_voice_overlaps(rising, voices({{55, 65}}), "below", 96)), (Pitches{{55, 53}}));
  // "above": the melody is the bottom; the harmony note under the melody's
  // previous note rises to the nearest octave over it.
  EXPECT_EQ(pitches(pgr::repair_voice_overlaps(line({72, 60}), voices({{75, 65}}), "above", 96)), (Pitches{{75, 77}}));
  const auto over = voices({{75, 85}});
  // The melody's 80 passes the harmony's previous 75, yet nothing changes: 85 is over the melody's
  // previous 60, and the melody is not this step's to move.
  EXPECT_EQ(pgr::repair_voice_overlaps(line({60, 80}), over, "above", 96), over);
  // No candidate under the ceiling: the note stays.
  EXPECT_EQ(pitches(pgr::repair_voice_overlaps(line({72, 60}), voices({{75, 65}}), "above", 76)), (Pitches{{75, 65}}));
}

TEST(RepairChainSteps, LargeLeapFold) {
  struct Case {
    const char* what;
    std::vector<Note> melody;
    std::vector<double> line;
    std::string placement;
    std::vector<double> expected;
  };
  // The limit is inclusive, so 12 stays and 13 folds. In the last case 70 could only become 82 or
  // 94, both under the melody's 95, or 106, which is over the ceiling of 96, so the leap of 24
  // remains.
  const Case cases[] = {
      {"12 is left alone", {}, {60, 72}, "below", {60, 72}},
      {"13 is folded", {}, {60, 73}, "below", {60, 61}},
      {"below the sounding melody", line({60, 62}), {55, 70}, "below", {55, 58}},
      {"above it", line({60, 62}), {75, 90}, "above", {75, 78}},
      {"no better octave: unchanged", line({60, 95}), {94, 70}, "above", {94, 70}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Exactly two pitches are read from each case, so a longer row would be cut without notice.
    const pgr::Voices in = {voice("v", line({c.line[0], c.line[1]}))};
    EXPECT_EQ(pitches(pgr::fold_large_leaps(c.melody, in, c.placement, 96))[0], c.expected);
  }
}

TEST(RepairChainSteps, SemitoneSeparation) {
  struct Case {
    const char* what;
    pgr::Voices voices;
    Pitches expected;
  };
  // Both limits apply to the pitch after the move. 24 would become 23 and is refused; from 46 the
  // new 59 is a leap of 13 and is refused, while from 48 it is 11 and is made. The last three
  // cases list notes out of time order, and the expected rows keep that order because the step
  // changes pitches in place.
  const Case cases[] = {
      {"one apart: the lower moves down one", voices({{61}, {60}}), {{61}, {59}}},
      {"the lower may be the first voice", voices({{60}, {61}}), {{59}, {61}}},
      {"a unison is left", voices({{60}, {60}}), {{60}, {60}}},
      {"a whole tone is left", voices({{62}, {60}}), {{62}, {60}}},
      {"under 24: skipped", voices({{25}, {24}}), {{25}, {24}}},
      {"a leap over 12 from the previous note: skipped", voices({{70, 61}, {46, 60}}), {{70, 61}, {46, 60}}},
      {"a leap of 11: made", voices({{70, 61}, {48, 60}}), {{70, 61}, {48, 59}}},
      // The previous note is the one that starts last before, wherever the voice lists it, and the
      // first listed of those starting together.
      {"the previous note by start, not by list order",
       {voice("a", {note(61, 2)}), voice("b", {note(60, 2), note(70, 0), note(46, 1)})},
       {{61}, {60, 70, 46}}},
      {"the first listed of a shared start",
       {voice("a", {note(61, 2)}), voice("b", {note(60, 2), note(46, 1), note(58, 1)})},
       {{61}, {60, 46, 58}}},
      {"the later start wins over the earlier listed",
       {voice("a", {note(61, 2)}), voice("b", {note(46, 0), note(60, 2), note(58, 1)})},
       {{61}, {46, 59, 58}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pitches(pgr::separate_semitone_clashes(c.voices)), c.expected);
  }
}

TEST(RepairChainSteps, ShellFillOverlaps) {
  // The late 65 lands on 60, the melody's previous pitch, where repair_voice_overlaps takes the
  // same input an octave down to 53.
  EXPECT_EQ(pitches(pgr::repair_shell_fill_overlaps(line({60, 72}), voices({{55, 65}}), "below")),
            (Pitches{{55, 60}}));
  // The previous note lies more than 12 from the new pitch: no change.
  EXPECT_EQ(pitches(pgr::repair_shell_fill_overlaps(line({60, 72}), voices({{40, 65}}), "below")),
            (Pitches{{40, 65}}));
  // Starts are read on the half-beat grid: 1.0004 is read at 1.
  const pgr::Voices late = {voice("v", {note(55, 0), note(65, 1.0004)})};
  // Without the grid the late note would share no onset with the melody's second note. Doubled,
  // rounded and halved, 1.0004 becomes 1 and the result equals the first case.
  EXPECT_EQ(pitches(pgr::repair_shell_fill_overlaps(line({60, 72}), late, "below")), (Pitches{{55, 60}}));
}

}  // namespace
