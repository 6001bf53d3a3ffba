// The command table and the arms written in the handler itself.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/audio_midi_commands.hpp"
#include "core/dispatch.hpp"
#include "core/engine_commands.hpp"
#include "core/feedback_email.hpp"
#include "core/opener.hpp"
#include "core/state.hpp"
#include "core/work_record.hpp"
#include "desktop/desktop.hpp"
#include "app_services/feedback.hpp"
#include "app_services/plugin_usage.hpp"
#include "app_services/update_installer.hpp"
#include "tessiro/text.hpp"

namespace app_lib {
namespace {

// ---- documents, files and windows ----

void take_opened_files(Call& c) {
  // A missing OpenedFiles state has already been answered by state(), so the arm just returns.
  auto* opened = c.state<OpenedFiles>("opened");
  if (opened == nullptr) return;
  // The list is swapped for an empty one inside the callback, so reading and clearing are one
  // step: with two paths waiting, the first call answers both and the next answers an empty array.
  // With a separate read and clear, a path added in between would be lost.
  auto taken = opened->paths.with([](std::vector<std::string>& paths) { return std::exchange(paths, {}); });
  c.answer(tsr::json::Codec<std::vector<std::string>>::write(taken ? *taken : std::vector<std::string>{}));
}

// Argument reads here and in the arms below are chained with ||, so the first one that fails
// answers the shell's error and the rest are not read. The initial values are not defaults:
// leaving out edited is an error, while path, being optional, may be missing or null.
void set_document_state(Call& c) {
  std::string title;
  bool edited = false;
  std::optional<std::string> path;
  if (!c.arg("title", title) || !c.arg("edited", edited) || !c.arg("path", path)) return;
  // The app_lib:: prefix reaches the service function of the same name; the arm, in the unnamed
  // namespace, is the one that takes a Call. The window is the one that sent the invocation, not
  // one named in the arguments.
  c.answer(app_lib::set_document_state(c.app(), c.window_label(), title, edited, path));
}

void start_midi_drag_export(Call& c) {
  std::string file_name;
  std::vector<std::uint8_t> data;
  // midiData may arrive as an array of numbers 0-255 or in the compact Base64 form; the byte codec
  // turns both into the same vector.
  if (!c.arg("fileName", file_name) || !c.arg("midiData", data)) return;
  c.answer(app_lib::start_midi_drag_export(c.app(), c.window_label(), file_name, data));
}

void open_user_file(Call& c) {
  std::string path;
  if (!c.arg("path", path)) return;
  c.answer(folder_access::open_user_file(c.app(), path));
}

void allow_user_folder(Call& c) {
  std::string path;
  bool recursive = false;
  if (!c.arg("path", path) || !c.arg("recursive", recursive)) return;
  c.answer(app_lib::allow_user_folder(c.app(), path, recursive));
}

// The record of the page's unsaved work kept by the program, in its own
// folder (core/work_record.hpp): "piece" {id, text}, "head" {head, order},
// "read" (the record's document, or null; in parts on the channel "parts"
// where the page gives one, Call::answer_document), "set_aside" (a damaged
// record kept under another name; answers where) and "remove".
void work_record(Call& c) {
  // op picks the operation and each branch reads only the keys it needs, so a missing text matters
  // to "piece" but not to "remove".
  std::string op;
  if (!c.arg("op", op)) return;
  // Before :: only namespaces and types are looked up, so work_record here names the namespace
  // even though this function has the same name.
  const std::filesystem::path folder = work_record::work_record_folder();
  if (op == "piece") {
    std::string id, text;
    if (!c.arg("id", id) || !c.arg("text", text)) return;
    return c.answer(work_record::write_piece(folder, id, text));
  }
  if (op == "head") {
    std::string head;
    std::vector<std::string> order;
    if (!c.arg("head", head) || !c.arg("order", order)) return;
    return c.answer(work_record::write_head(folder, head, order));
  }
  if (op == "read") {
    std::optional<Channel> parts;
    // The channel is read before the record, so a malformed one is answered without reading the
    // folder.
    if (!c.channel("parts", parts)) return;
    auto record = work_record::read(folder);
    if (!record.ok()) return c.answer_error(record.error());
    if (!record.value()) return c.answer_null();
    // The text is moved out rather than copied, since it can be a whole document; record must not
    // be used after this.
    return c.answer_document(std::move(*record.value()), parts);
  }
  if (op == "set_aside") {
    auto aside = work_record::set_aside(folder);
    if (!aside.ok()) return c.answer_error(aside.error());
    return c.answer(Value(aside.value().string()));
  }
  if (op == "remove") {
    work_record::remove(folder);
    return c.answer_null();
  }
  // Reached only when op matched none of the words above. The comparison is exact, so "Read" ends
  // here too.
  c.answer_error("work_record: no operation " + tsr::text::short_prefix(op));
}

void score_keyboard_window(Call& c) {
  bool open = false;
  if (!c.arg("open", open)) return;
  c.answer(keyboard_window::set_open(c.app(), open));
}

// ---- menus, window chrome and media ----

void sync_menu_items(Call& c) {
  std::vector<MenuItemState> items;
  if (!c.arg("items", items)) return;
  c.answer(app_lib::sync_menu_items(c.app(), items));
}

void sync_edit_menu(Call& c) {
  std::string undo_text, redo_text;
  bool can_undo = false, can_redo = false;
  if (!c.arg("undoText", undo_text) || !c.arg("redoText", redo_text) || !c.arg("canUndo", can_undo) ||
      !c.arg("canRedo", can_redo))
    return;
  c.answer(app_lib::sync_edit_menu(c.app(), undo_text, redo_text, can_undo, can_redo));
}

void sync_recent_projects(Call& c) {
  std::vector<std::string> labels;
  if (!c.arg("labels", labels)) return;
  c.answer(app_lib::sync_recent_projects(c.app(), labels));
}

void sync_view_menu(Call& c) {
  bool score = false, color_voices = false;
  // keyboard has three states: true, false, or nothing when the key is missing or null. It is
  // passed on as an optional so that "off" and "not given" stay distinct.
  std::optional<bool> keyboard;
  if (!c.arg("score", score) || !c.arg("colorVoices", color_voices) || !c.arg("keyboard", keyboard)) return;
  c.answer(app_lib::sync_view_menu(c.app(), score, color_voices, keyboard));
}

void sync_help_toggles(Call& c) {
  bool tooltips = false, contextual = false;
  if (!c.arg("tooltips", tooltips) || !c.arg("contextual", contextual)) return;
  c.answer(app_lib::sync_help_toggles(c.app(), tooltips, contextual));
}

void localize_menu(Call& c) {
  std::map<std::string, std::string> labels;
  if (!c.arg("labels", labels)) return;
  c.answer(app_lib::localize_menu(c.app(), labels));
}

void sync_window_chrome(Call& c) {
  Rgb background{}, text{}, hover{}, disabled{};
  // All four colours are read before anything is applied, so one bad colour leaves the window as
  // it was.
  if (!c.arg("background", background) || !c.arg("text", text) || !c.arg("hover", hover) ||
      !c.arg("disabled", disabled))
    return;
  c.answer(app_lib::sync_window_chrome(c.app(), c.window_label(), background, text, hover, disabled));
}

void media_set_now_playing(Call& c) {
  std::string title, artist;
  double duration_secs = 0;
  if (!c.arg("title", title) || !c.arg("artist", artist) || !c.arg("durationSecs", duration_secs)) return;
  c.answer(media::set_now_playing(c.app(), title, artist, duration_secs));
}

void media_set_playback(Call& c) {
  std::string state;
  double position_secs = 0;
  if (!c.arg("state", state) || !c.arg("positionSecs", position_secs)) return;
  c.answer(media::set_playback(c.app(), state, position_secs));
}

void media_clear(Call& c) { c.answer(media::clear(c.app())); }

// ---- updates, plug-in usage and feedback ----

void download_update_package(Call& c) {
  std::string version;
  if (!c.arg("version", version)) return;
  // Checked before any pool work starts, so a text that is not a release version never reaches the
  // downloader and is answered at once.
  if (!update_installer::is_release_version(version))
    return c.answer_error("refusing to download for version '" + version + "'");
  AppHandle* app = &c.app();
  // The arm does not wait for the download, and its Call may be gone before the end, so the jobs
  // capture copies: the version by value and a responder sharing the invocation's answer state.
  // Without that responder the invocation would be dropped unanswered and get an error text
  // instead. The app is held by plain pointer and must outlive both jobs.
  Responder reply = c.responder();
  run_blocking<tsr::Result<update_installer::DownloadedPackage>>(
      app->pools(),
      [app, version] {
        // Each progress event carries a two-element array, the amount done and then the total: 512
        // of 2048 is sent as [512,2048].
        return update_installer::download_update_package(version, [app](std::uint64_t done, std::uint64_t total) {
          // A failed emit does not stop the download.
          (void)app->emit("update-download-progress", Value(tsr::json::Array{Value(done), Value(total)}));
        });
      },
      [reply](Joined<tsr::Result<update_installer::DownloadedPackage>> joined) mutable {
        // There are two layers of failure: joined.value is empty when the job itself gave no
        // result, and only a present value can hold the downloader's own error. The order matters
        // because the second test dereferences the value.
        if (!joined.value) return reply.reject("download task failed: " + joined.failure);
        if (!joined.value->ok()) return reply.reject(joined.value->error());
        reply.resolve(tsr::json::write_record(joined.value->value()));
      });
}

void launch_update_package(Call& c) {
  std::string path;
  if (!c.arg("path", path)) return;
  update_installer::HandOver hand_over;
  // hand_over stays empty unless test_opener names a program; the package then goes to that
  // program through start_opener. The lambda copies the name because program ends with the if
  // statement.
  if (std::string program = c.app().test_opener(); !program.empty())
    hand_over = [program](const std::string& package) { return start_opener(program, package); };
  c.answer(update_installer::launch_update_package(path, hand_over));
}

void plugins_in_use(Call& c) {
  c.answer(tsr::json::Codec<std::vector<update_installer::PluginHolder>>::write(update_installer::plugins_in_use()));
}

void feedback_system_info(Call& c) { c.answer(tsr::json::write_record(app_lib::feedback_system_info())); }

void send_feedback(Call& c) {
  std::string body;
  if (!c.arg("body", body)) return;
  // The limit counts bytes, not characters, and a body of exactly kMaxFeedbackBytes still passes.
  // A longer one resolves with a result word rather than rejecting, so the page handles it like
  // the other outcomes of sending.
  if (body.size() > kMaxFeedbackBytes) return c.answer(Value(feedback_result_word(FeedbackResult::TooLong)));
  Responder reply = c.responder();
  run_blocking<FeedbackResult>(
      c.app().pools(), [body = std::move(body)] { return app_lib::send_feedback(body); },
      [reply](Joined<FeedbackResult> joined) mutable {
        // A job that gave no result is reported as Unreachable, so the page gets a result word
        // here too and no rejection.
        reply.resolve(Value(feedback_result_word(joined.value ? *joined.value : FeedbackResult::Unreachable)));
      });
}

void open_feedback_email(Call& c) {
  std::string url;
  if (!c.arg("url", url)) return;
  // The page's URL is not opened as given: the called function builds a new one from its subject
  // and body, or returns an error.
  c.answer(app_lib::open_feedback_email(c.app(), url));
}

namespace ec = engine_commands;
namespace am = audio_midi_commands;

// The size is written out, so keep it equal to the number of rows. An extra row fails to compile,
// but a missing one leaves a last entry with an empty name and a null arm, which an invocation
// with an empty name would match. The second column must suit the arm: Main arms hold up the main
// thread while they run.
constexpr std::array<CommandEntry, 45> kCommands{{
    {"audio_init", Runs::Task, &am::audio_init},
    {"audio_test_tone", Runs::Task, &am::audio_test_tone},
    {"audio_preview_note", Runs::Main, &am::audio_preview_note},
    {"audio_note_on_live", Runs::Main, &am::audio_note_on_live},
    {"audio_note_off_live", Runs::Main, &am::audio_note_off_live},
    {"audio_program_change", Runs::Main, &am::audio_program_change},
    {"audio_metronome_click", Runs::Main, &am::audio_metronome_click},
    {"audio_play_arrangement", Runs::Main, &am::audio_play_arrangement},
    {"audio_stop_arrangement", Runs::Main, &am::audio_stop_arrangement},
    {"audio_set_master_volume", Runs::Main, &am::audio_set_master_volume},
    {"audio_set_playback_click", Runs::Main, &am::audio_set_playback_click},
    {"midi_list_inputs", Runs::Task, &am::midi_list_inputs},
    {"midi_start", Runs::Task, &am::midi_start},
    {"midi_stop", Runs::Task, &am::midi_stop},
    {"midi_set_monitoring", Runs::Task, &am::midi_set_monitoring},
    {"plan_skeleton", Runs::TaskAndPool, &ec::plan_skeleton},
    {"plan_generate_full", Runs::TaskAndPool, &ec::plan_generate_full},
    {"plan_pipeline_full", Runs::TaskAndPool, &ec::plan_pipeline_full},
    {"plan_sonority_report", Runs::TaskAndPool, &ec::plan_sonority_report},
    {"suggest_chord_alternatives", Runs::Main, &ec::suggest_chord_alternatives},
    {"harmony_core_info", Runs::Task, &ec::harmony_core_info},
    {"notation_dispatch", Runs::TaskAndPool, &ec::notation_dispatch},
    {"start_midi_drag_export", Runs::Task, &start_midi_drag_export},
    {"set_document_state", Runs::Main, &set_document_state},
    {"take_opened_files", Runs::Main, &take_opened_files},
    {"open_user_file", Runs::Main, &open_user_file},
    {"allow_user_folder", Runs::Main, &allow_user_folder},
    {"score_keyboard_window", Runs::Main, &score_keyboard_window},
    {"sync_menu_items", Runs::Main, &sync_menu_items},
    {"sync_edit_menu", Runs::Main, &sync_edit_menu},
    {"sync_recent_projects", Runs::Main, &sync_recent_projects},
    {"sync_view_menu", Runs::Main, &sync_view_menu},
    {"sync_help_toggles", Runs::Main, &sync_help_toggles},
    {"localize_menu", Runs::Main, &localize_menu},
    {"sync_window_chrome", Runs::Main, &sync_window_chrome},
    {"media_set_now_playing", Runs::Main, &media_set_now_playing},
    {"media_set_playback", Runs::Main, &media_set_playback},
    {"media_clear", Runs::Main, &media_clear},
    {"download_update_package", Runs::TaskAndPool, &download_update_package},
    {"launch_update_package", Runs::Main, &launch_update_package},
    {"plugins_in_use", Runs::Main, &plugins_in_use},
    {"feedback_system_info", Runs::Main, &feedback_system_info},
    {"send_feedback", Runs::TaskAndPool, &send_feedback},
    {"open_feedback_email", Runs::Main, &open_feedback_email},
    {"work_record", Runs::Task, &work_record},
}};

// Runs the arm; a fault inside it (a broken invariant or any exception) is
// answered with a fixed text naming the command, and the application goes on.
void run_arm(const CommandEntry& entry, Call& call) {
  // This covers only what the arm does before it returns; work handed to the pool reports its
  // failure through Joined. If the arm had answered before throwing, that first answer stands and
  // this one is ignored.
  try {
    entry.arm(call);
  } catch (...) {
    call.answer_error("command " + call.name() + " failed: internal error (" + describe_current_exception() + ")");
  }
}

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

// Scans the table from the start and returns a pointer into it, or null for an unknown name. The
// table is static, so a task on a worker can keep the pointer after dispatch has returned.
const CommandEntry* find_command(std::string_view name) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const CommandEntry& s) { return s.name == name; });
  return it == kCommands.end() ? nullptr : &*it;
}

bool dispatch(AppHandle& app, Invocation& invocation) {
  const CommandEntry* entry = find_command(invocation.name);
  // This test must come before either move below, since the caller still needs the invocation to
  // answer an unknown name.
  if (entry == nullptr) return false;
  if (entry->runs == Runs::Main) {
    Call call(app, std::move(invocation));
    run_arm(*entry, call);
    return true;
  }
  // The task can outlast this function, so the Call lives on the heap and is shared with it. Task
  // and TaskAndPool take the same path here; for the latter, the arm itself calls run_blocking.
  auto call = std::make_shared<Call>(app, std::move(invocation));
  app.pools().spawn([entry, call] { run_arm(*entry, *call); });
  return true;
}

}  // namespace app_lib
