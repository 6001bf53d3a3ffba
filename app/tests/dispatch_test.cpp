// The command table, argument reading and the shell's error replies.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/dispatch.hpp"
#include "core/state.hpp"
#include "fake_app.hpp"

namespace {

using app_test::FakeApp;
using app_test::invoke;
using app_lib::failure_of_kind;
using app_lib::kind_and_text;

// The table's names go into a set, so their order does not matter here, but the spelling of each
// one does. A command that is added, dropped or renamed needs the same change in this list and, if
// the number of names moves, in the count below.
TEST(CommandTable, HoldsTheFortyFiveNamesOnce) {
  const std::vector<std::string> expected = {
      "audio_init", "audio_test_tone", "audio_preview_note", "audio_note_on_live", "audio_note_off_live",
      "audio_program_change", "audio_metronome_click", "audio_play_arrangement", "audio_stop_arrangement",
      "audio_set_master_volume", "audio_set_playback_click", "midi_list_inputs", "midi_start", "midi_stop",
      "midi_set_monitoring", "plan_skeleton", "plan_generate_full", "plan_pipeline_full", "plan_sonority_report",
      "suggest_chord_alternatives", "harmony_core_info", "notation_dispatch", "start_midi_drag_export",
      "set_document_state", "take_opened_files", "open_user_file", "allow_user_folder", "score_keyboard_window",
      "sync_menu_items", "sync_edit_menu", "sync_recent_projects", "sync_view_menu", "sync_help_toggles",
      "localize_menu", "sync_window_chrome", "media_set_now_playing", "media_set_playback", "media_clear",
      "download_update_package", "launch_update_package", "plugins_in_use", "feedback_system_info", "send_feedback",
      "open_feedback_email", "work_record"};
  std::set<std::string> names;
  for (const auto& entry : app_lib::command_table()) names.emplace(entry.name);
  EXPECT_EQ(names.size(), 45u);
  EXPECT_EQ(names, std::set<std::string>(expected.begin(), expected.end()));
}

// The expected texts are compared in full, so a change to any wording, quote mark or key name in
// these replies shows up here. Keys are quoted as the page sends them, for example durationMs.
TEST(Dispatch, ShellErrorsNameTheCommandAndTheKey) {
  FakeApp app;
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // The first three rows show that names match by exact case and are not trimmed: the trailing
  // space of the third is kept, so its text has two spaces before "not found". For numbers, 2.5 is
  // the wrong type for a u32, while -1 is an integer of the wrong value; 3000000000 is likewise an
  // integer but exceeds the i32 maximum of 2147483647. An array of the wrong length is reported by
  // its length, 2 instead of 3.
  const Case cases[] = {
      {"plan_generate", "{}", "Command plan_generate not found"},
      {"Harmony_core_info", "{}", "Command Harmony_core_info not found"},
      {"harmony_core_info ", "{}", "Command harmony_core_info  not found"},
      {"audio_preview_note", R"({"key":60,"velocity":90,"durationMs":100,"program":0})",
       "command audio_preview_note missing required key channel"},
      {"audio_preview_note", R"({"channel":0,"key":60,"velocity":90,"durationMs":2.5,"program":0})",
       "invalid args `durationMs` for command audio_preview_note: invalid type: floating point `2.5`, expected u32"},
      {"audio_preview_note", R"({"channel":0,"key":60,"velocity":90,"durationMs":-1,"program":0})",
       "invalid args `durationMs` for command audio_preview_note: invalid value: integer `-1`, expected u32"},
      {"audio_note_on_live", R"({"channel":0,"key":3000000000,"velocity":1})",
       "invalid args `key` for command audio_note_on_live: invalid value: integer `3000000000`, expected i32"},
      {"notation_dispatch", R"({"request":{"op":"ping"}})",
       "invalid args `request` for command notation_dispatch: invalid type: map, expected a string"},
      {"plan_generate_full", "{}", "command plan_generate_full missing required key request"},
      {"sync_window_chrome", R"({"background":[1,2],"text":[0,0,0],"hover":[0,0,0],"disabled":[0,0,0]})",
       "invalid args `background` for command sync_window_chrome: invalid length 2, expected an array of length 3"},
      {"midi_start", R"({"portId":"a","monitor":true,"onEvent":"x"})",
       "invalid args `onEvent` for command midi_start: invalid type: string \"x\", expected a channel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    // For a name the table does not know, dispatch returns false and invoke itself rejects with
    // command_not_found, so the not-found rows check that text through the helper.
    const auto reply = invoke(app, c.name, c.args);
    ASSERT_FALSE(reply.ok()) << reply.value();
    EXPECT_EQ(reply.error(), c.error);
  }
}

// A failure of a kind reaches the page as its kind and its text, each as it was given; any other error
// text is a text of no kind, whatever it holds.
TEST(Dispatch, AFailureOfAKindIsHandedOnAsKindAndText) {
  // The text carries 0x1E characters of its own around the word permission. Only the kind added by
  // failure_of_kind may be taken off; the rest has to come back byte for byte.
  const auto given = kind_and_text(failure_of_kind("not-json", "cannot read /a/\x1epermission\x1e/b.tsr: it is not a JSON document"));
  EXPECT_EQ(given.kind, "not-json");
  EXPECT_EQ(given.text, "cannot read /a/\x1epermission\x1e/b.tsr: it is not a JSON document");
  // An ordinary system error, an empty text and a text that merely begins with 0x1E all read as
  // having an empty kind, and the text is handed back whole.
  for (const std::string plain : {"cannot read /a/b.tsr: Permission denied (os error 13)", "", "\x1eno end"}) {
    const auto read = kind_and_text(plain);
    EXPECT_EQ(read.kind, "");
    EXPECT_EQ(read.text, plain);
  }
}

TEST(Dispatch, OptionalArgumentsMayBeAbsentOrNull) {
  FakeApp app;
  // Leaving the key out, giving null and giving a number must all be accepted. No arrangement was
  // started in this application, and stopping still succeeds with the JSON text null.
  for (const char* args : {"{}", R"({"generation":null})", R"({"generation":7})"}) {
    const auto reply = invoke(app, "audio_stop_arrangement", args);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value(), "null");
  }
}

TEST(Dispatch, ArmsLeftForOtherServicesGiveTheirNeutralAnswers) {
  // A plain FakeApp is used on purpose: nothing in this test puts a DesktopPlatform into its
  // states, as DesktopApp does, so no menu has been set when the sync commands arrive.
  FakeApp app;
  struct Case {
    const char* name;
    const char* args;
    bool ok;
    const char* answer;
  };
  const Case cases[] = {
      {"sync_edit_menu", R"({"undoText":"Undo","redoText":"Redo","canUndo":true,"canRedo":false})", false,
       "Edit menu items are not initialized"},
      {"sync_menu_items", R"({"items":[{"id":"tsr:print","enabled":false}]})", false,
       "Menu items are not initialized"},
      {"sync_recent_projects", R"({"labels":["a"]})", false, "Open Recent menu is not initialized"},
      {"start_midi_drag_export", R"({"fileName":"a.mid","midiData":[]})", false,
       "Cannot drag an empty MIDI export."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = invoke(app, c.name, c.args);
    ASSERT_EQ(reply.ok(), c.ok);
    // The answer column holds the reply's value when ok is true and its error otherwise; the
    // assertion before it makes sure the right one of the two is read.
    EXPECT_EQ(reply.ok() ? reply.value() : reply.error(), c.answer);
  }
}

TEST(Dispatch, UpdateAndFeedbackArmsAnswerThroughTheServices) {
  FakeApp app;
  struct Case {
    std::string name;
    std::string args;
    bool ok;
    std::string answer;
  };
  // A version of two parts and one with a leading space are both refused, and the quotes in the
  // text make that space visible. The body of 16385 characters is one more than 16 * 1024; its
  // answer is a successful reply holding a JSON string, so the expected text includes the quote
  // marks. A body of the wrong type, by contrast, is an error reply.
  const Case cases[] = {
      {"download_update_package", R"({"version":"1.2"})", false, "refusing to download for version '1.2'"},
      {"download_update_package", R"({"version":" 1.2.3"})", false, "refusing to download for version ' 1.2.3'"},
      {"launch_update_package", R"({"path":"/nonexistent/Tessiro-Intel-1.2.3.pkg"})", false,
       "the downloaded installer is no longer there"},
      // Too long: answered before anything is sent.
      {"send_feedback", R"({"body":")" + std::string(16385, 'x') + R"("})", true, R"("tooLong")"},
      {"send_feedback", R"({"body":7})", false,
       "invalid args `body` for command send_feedback: invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    // Only the first 40 characters of the arguments go into the trace, which keeps the very long
    // feedback body out of a failure message.
    SCOPED_TRACE(c.name + " " + c.args.substr(0, 40));
    const auto reply = invoke(app, c.name, c.args);
    ASSERT_EQ(reply.ok(), c.ok) << (reply.ok() ? reply.value() : reply.error());
    EXPECT_EQ(reply.ok() ? reply.value() : reply.error(), c.answer);
  }
  const auto info = invoke(app, "feedback_system_info");
  ASSERT_TRUE(info.ok());
  // rfind with position 0 finds a match only at the very start, so this is a prefix check. The
  // description of the system between prefix and ending differs between machines and is left open;
  // the architecture is not, so the test expects to run where x86_64 is reported.
  EXPECT_EQ(info.value().rfind(R"({"product":"desktop app","system":")", 0), 0u) << info.value();
  EXPECT_NE(info.value().find(R"(, x86_64"})"), std::string::npos) << info.value();
}

TEST(Dispatch, APoisonedOpenedFilesQueueAnswersAnEmptyList) {
  FakeApp app;
  // A poisoned queue holder: the fault happens inside the lock.
  auto* opened = app.state<app_lib::OpenedFiles>();
  // The panic leaves the callback while the queue is locked, which poisons the holder, and with
  // still passes it on to the caller. The callback names int as its return type because its body
  // only throws and gives nothing to deduce one from.
  EXPECT_THROW(opened->paths.with([](std::vector<std::string>&) -> int { throw tsr::Panic("broken"); }), tsr::Panic);
  // The poisoned queue answers an empty list and drops new paths.
  app_lib::queue_opened_files(app, {"/tmp/a.tsr"});
  // Poisoning must not turn into an error reply: the command succeeds, and /tmp/a.tsr, queued
  // after the fault, is absent from the list.
  const auto reply = invoke(app, "take_opened_files");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply.value(), "[]");
  ASSERT_EQ(app.events().size(), 1u);  // the event still goes out
  EXPECT_EQ(app.events()[0].event, "tsr:opened-files");
}

}  // namespace
