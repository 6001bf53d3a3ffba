/*
 * Runs the commands the page calls by facility and name: run_facility_command finds a handler
 * under "facility|command" in one static table and passes it the shell and the shared Call. A
 * handler reads its arguments and returns at once when one cannot be read; otherwise it answers
 * the Call, directly or later. Dialogs answer from a GTK signal callback that owns the pending
 * request. File-system commands and the update check run on the shell's worker pool, where a path
 * is first placed in the permission table. Files chosen in a dialog are handed to the desktop
 * platform before the answer goes out.
 */
#include "shell/facilities.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_context/page_access.hpp"
#include "app_services/update_installer.hpp"
#include "core/lifecycle.hpp"
#include "core/safe_write.hpp"
#include "desktop/platform.hpp"
#include "shell/context.hpp"
#include "shell/desktop_platform.hpp"
#include "shell/save_names.hpp"
#include "shell/scoped_files.hpp"
#include "shell/shell.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/text.hpp"
#include "tessiro/utf8.hpp"

namespace app_lib::shell {
// One filter of a file dialog: its name and the file extensions it shows.
struct FileFilter {
  // Shown in the dialog's type list, cut to kMaxDialogNameBytes.
  std::string name;
  // Become name patterns that ignore case. In a save dialog they also decide the extension of the
  // answered name.
  std::vector<std::string> extensions;
};

// What the page's open and save dialogs send under "options".
struct DialogOptions {
  std::optional<std::string> title;
  // May name a folder to open in, or a file whose folder is opened. The file's name is proposed in
  // a save dialog only.
  std::optional<std::string> defaultPath;
  std::optional<std::vector<FileFilter>> filters;
  // Read for open dialogs only, as is "directory"; a save dialog ignores both and answers one
  // file.
  std::optional<bool> multiple;
  std::optional<bool> directory;
};
}  // namespace app_lib::shell

namespace tsr::json {
// These specialisations have to stand before the first c->arg call that reads a DialogOptions,
// since a template may not be specialised after it has been used. FileFilter comes first because
// DialogOptions holds a list of them.
template <>
struct RecordDef<app_lib::shell::FileFilter> {
  using T = app_lib::shell::FileFilter;
  static constexpr std::string_view name = "struct FileFilter";
  // Each pair ties a JSON key to a member. The key is what the page sends, so renaming a member is
  // harmless while renaming a key changes the page's interface.
  static constexpr auto fields = std::make_tuple(field("name", &T::name), field("extensions", &T::extensions));
};
template <>
struct RecordDef<app_lib::shell::DialogOptions> {
  using T = app_lib::shell::DialogOptions;
  static constexpr std::string_view name = "struct DialogOptions";
  static constexpr auto fields =
      std::make_tuple(field("title", &T::title), field("defaultPath", &T::defaultPath), field("filters", &T::filters),
                      field("multiple", &T::multiple), field("directory", &T::directory));
};
}  // namespace tsr::json

namespace app_lib::shell {
namespace {

namespace fs = std::filesystem;
using CallPtr = std::shared_ptr<Call>;
using tsr::json::Array;
using Handler = void (*)(Shell&, const CallPtr&);

// ---- event ----

void event_listen(Shell& shell, const CallPtr& c) {
  // One counter for all windows and events: the first listener gets 1, the next 2. It is a plain
  // integer without a lock, so this handler must stay on one thread.
  static std::uint64_t next_id = 1;
  std::string event;
  if (!c->arg("event", event)) return;
  // Listening for the close request is what turns the guard on for the calling window; other event
  // names need nothing done here beyond the id.
  if (event == Shell::kCloseRequestedEvent) shell.set_close_guard(c->window_label(), true);
  c->answer(Value(next_id++));
}

void event_unlisten(Shell& shell, const CallPtr& c) {
  std::string event;
  if (!c->arg("event", event)) return;
  // Undoes what event_listen set for the calling window. The event's name alone is read, not the
  // id that event_listen answered.
  if (event == Shell::kCloseRequestedEvent) shell.set_close_guard(c->window_label(), false);
  c->answer_null();
}

void event_emit(Shell& shell, const CallPtr& c) {
  std::string event;
  Value payload;
  if (!c->arg("event", event) || !c->arg("payload", payload)) return;
  // Answers with the outcome of the emit itself, so a failure there reaches the page that sent the
  // event.
  c->answer(shell.emit(event, payload));
}

void event_emit_to(Shell& shell, const CallPtr& c) {
  std::string target, event;
  Value payload;
  if (!c->arg("target", target) || !c->arg("event", event) || !c->arg("payload", payload)) return;
  c->answer(shell.emit_to(target, event, payload));
}

// ---- dialog ----

struct DialogRequest {
  // Not owned: the shell has to outlive an open dialog, because the response callback reaches the
  // platform and the windows through it.
  Shell* shell;
  // Shared, so the call stays alive after the handler has returned and until the user closes the
  // dialog.
  CallPtr call;
  // Decides the shape of the answer too: with it the page gets an array even for one file, without
  // it a single path.
  bool multiple = false;
  bool save = false;
  // Passed to hand_over with the chosen paths, to tell chosen folders from chosen files.
  bool folders = false;
  // Kept whole, not just read once, because a save dialog is built again from them when the user
  // declines to replace a file.
  DialogOptions options;
  // The save dialog's file types as it shows them, with their extensions.
  std::vector<std::pair<GtkFileFilter*, std::vector<std::string>>> types;
};

// What the page hands to a native dialog is cut to what a dialog shows: a
// text of megabytes would hold the main thread for minutes while GTK lays it
// out. Longer texts end in "…"; filters and extensions beyond the counts are
// left out, and a default path longer than a path can be is not used.
constexpr std::size_t kMaxDialogMessageBytes = 4096;
constexpr std::size_t kMaxDialogNameBytes = 256;
// An extension longer than this is left out, not shortened: a cut one would match other files than
// the page meant.
constexpr std::size_t kMaxDialogExtensionBytes = 32;
constexpr std::size_t kMaxDialogFilters = 32;
// With kMaxDialogFilters this bounds one dialog at 32 * 64 = 2048 patterns, however long the lists
// the page sends.
constexpr std::size_t kMaxDialogExtensions = 64;

// Titles, filter names and file names use the default limit; the body of a message passes
// kMaxDialogMessageBytes instead.
std::string dialog_text(std::string_view text, std::size_t max_bytes = kMaxDialogNameBytes) {
  return tsr::text::short_prefix(text, max_bytes);
}

// What a dialog answers, the user chose: the page may then reach those files
// (and be granted those folders when it asks).
void hand_over_answer(Shell& shell, const Value& answer, bool folders) {
  // Without a desktop platform nothing is handed over, and the caller still sends the page its
  // answer.
  auto* desktop = shell.states().find<desktop::DesktopPlatform>();
  if (desktop == nullptr || !desktop->platform) return;
  // Values that are not strings are passed over, so an answer without a path, as after Cancel,
  // grants nothing.
  const auto one = [&](const Value& v) {
    if (v.is_string()) desktop->platform->hand_over(v.as_string(), folders);
  };
  if (answer.is_array()) {
    for (const Value& v : answer.as_array()) one(v);
  } else {
    one(answer);
  }
}

// Declared ahead because the calls form a circle: the chooser's response may ask about replacing a
// file, and declining that shows the chooser again.
void show_file_chooser(std::unique_ptr<DialogRequest> request, const std::optional<fs::path>& chosen);

// The extensions of the file type chosen in the save dialog (else of its first type).
std::vector<std::string> chosen_type_extensions(GtkFileChooser* chooser, const DialogRequest& request) {
  // May be null or a filter not in the list, as when the dialog has no types; the code below then
  // falls back to the first type, or to no extensions at all.
  GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
  // Filters are compared by address, not by name, so two types with the same name stay apart. The
  // addresses belong to the chooser and mean something only while it exists.
  for (const auto& [filter, extensions] : request.types) {
    if (filter == chosen) return extensions;
  }
  return request.types.empty() ? std::vector<std::string>{} : request.types.front().second;
}

// What the question about replacing a file needs until it is answered. It takes over the request,
// so the call can still be answered or the save dialog shown again; path already carries the
// type's extension.
struct ReplaceQuestion {
  std::unique_ptr<DialogRequest> request;
  fs::path path;
};

void answer_save(std::unique_ptr<DialogRequest> request, const fs::path& path) {
  // The hand-over comes before the answer: the page may write to the path as soon as it gets it,
  // and the grant has to be in place by then.
  const Value answer(path.string());
  hand_over_answer(*request->shell, answer, false);
  request->call->answer(answer);
}

void on_replace_response(GtkDialog* dialog, gint response, gpointer data) {
  // Takes back the object finish_save released to the signal, so it is freed on every way out.
  // Closing the question by Escape or its window button is not an accept and counts as declining.
  std::unique_ptr<ReplaceQuestion> question(static_cast<ReplaceQuestion*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Not replacing goes back to the save dialog, at the name it was given.
  if (response == GTK_RESPONSE_ACCEPT) answer_save(std::move(question->request), question->path);
  else show_file_chooser(std::move(question->request), question->path);
}

// The save dialog's answer with its type's extension; asks first, in the
// words of the toolkit's own dialog, before that replaces a file.
void finish_save(std::unique_ptr<DialogRequest> request, GtkFileChooser* chooser, const fs::path& typed) {
  // Must be worked out while the chooser still exists, since the chosen type is read from it. The
  // question and the answer both use this path, not the one typed.
  const fs::path path = with_type_extension(typed.string(), chosen_type_extensions(chooser, *request));
  std::error_code ec;
  // symlink_status looks at the name itself and does not follow it, so a link counts as an
  // existing file even when its target is gone, and the user is asked.
  if (!fs::exists(fs::symlink_status(path, ec))) return answer_save(std::move(request), path);
  // The translations come from GTK's own catalogue, which is looked up by the exact English text.
  // Changing a quote mark or a double space in these strings would leave them untranslated.
  constexpr const char* kDomain = "gtk30";
  const std::string name = path.filename().string();
  const std::string folder = path.parent_path().filename().string();
  // The window's label is read through the request here, so the request may be moved into the
  // question only after this. The file name goes in as an argument of the format, so a percent
  // sign in it is shown as it is.
  GtkWidget* ask = gtk_message_dialog_new(request->shell->window(request->call->window_label()), GTK_DIALOG_MODAL,
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                          g_dgettext(kDomain, "A file named “%s” already exists.  Do you want to replace it?"),
                                          dialog_text(name).c_str());
  // The last part of the folder is shown: for /home/u/songs/a.mid that is "songs". For /a.mid the
  // parent is "/", which has no last part, so the whole parent path is shown instead.
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(ask), g_dgettext(kDomain, "The file already exists in “%s”.  Replacing it will overwrite its contents."),
      dialog_text(folder.empty() ? path.parent_path().string() : folder).c_str());
  gtk_dialog_add_button(GTK_DIALOG(ask), g_dgettext(kDomain, "_Cancel"), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(ask), g_dgettext(kDomain, "_Replace"), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_ACCEPT);
  // Ownership passes to the signal handler, on_replace_response, which deletes the question. The
  // dialog does not block: this function returns while it is still open.
  auto* question = new ReplaceQuestion{std::move(request), path};
  g_signal_connect(ask, "response", G_CALLBACK(on_replace_response), question);
  gtk_widget_show(ask);
}

void on_file_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the request show_file_chooser released. From here it is freed on return unless
  // finish_save takes it on.
  std::unique_ptr<DialogRequest> request(static_cast<DialogRequest*>(data));
  if (request->save && response == GTK_RESPONSE_ACCEPT) {
    // GTK returns an allocated string, or null when the choice has no local path. Null falls
    // through to the general answer below, so the call is answered in that case as well.
    char* typed = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (typed != nullptr) {
      const fs::path path(typed);
      g_free(typed);
      // The chooser has to be alive during this call, which reads its chosen type; its reference
      // is dropped only afterwards. The request is moved away, so nothing below may touch it and
      // the function returns.
      finish_save(std::move(request), GTK_FILE_CHOOSER(dialog), path);
      g_object_unref(dialog);
      return;
    }
  }
  // Stays as it is when the user cancels or nothing was selected in a single choice; it is then
  // answered without a path.
  Value answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Both the list and the strings in it belong to the caller: each string is copied and freed in
    // the loop, then the list nodes are freed.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Array paths;
    for (GSList* f = files; f != nullptr; f = f->next) {
      paths.emplace_back(std::string(static_cast<char*>(f->data)));
      g_free(f->data);
    }
    g_slist_free(files);
    if (request->multiple) answer = Value(std::move(paths));
    else if (!paths.empty()) answer = paths.front();
  }
  // Granted first, answered second, in the same order as answer_save, so that the page can use the
  // paths at once.
  hand_over_answer(*request->shell, answer, request->folders);
  request->call->answer(answer);
  // A native dialog is not destroyed by its response; this drops the reference that
  // gtk_file_chooser_native_new gave.
  g_object_unref(dialog);
}

// Preset answers of the automation test option stand in for every dialog.
bool answer_from_preset(Shell& shell, const CallPtr& c, std::optional<bool> folders = std::nullopt) {
  // False tells the caller to show the real dialog; true means the call has been answered and
  // nothing may be shown.
  if (!shell.has_dialog_answers()) return false;
  const Value answer = *shell.take_dialog_answer();
  // Message dialogs pass no `folders`, since their answers are not paths and there is nothing to
  // hand over.
  if (folders) hand_over_answer(shell, answer, *folders);
  c->answer(answer);
  return true;
}

void file_dialog(Shell& shell, const CallPtr& c, bool save) {
  // The whole "options" argument may be missing; the dialog then shows its own title, no filters
  // and the toolkit's folder.
  std::optional<DialogOptions> options;
  if (!c->arg("options", options)) return;
  DialogOptions o = options.value_or(DialogOptions{});
  const std::optional<bool> directory = save ? std::nullopt : o.directory;
  // Comes after the options are read, so a test run with preset answers still refuses malformed
  // options.
  if (answer_from_preset(shell, c, directory.value_or(false))) return;
  auto request = std::make_unique<DialogRequest>();
  request->shell = &shell;
  request->call = c;
  request->multiple = save ? false : o.multiple.value_or(false);
  request->save = save;
  request->folders = directory.value_or(false);
  // Moved last, because the lines above still read from `o`.
  request->options = std::move(o);
  show_file_chooser(std::move(request), std::nullopt);
}

// Shows the request's dialog; `chosen` (a save dialog shown again) names the
// folder it opens in and the name it proposes.
void show_file_chooser(std::unique_ptr<DialogRequest> request, const std::optional<fs::path>& chosen) {
  Shell& shell = *request->shell;
  // This and the references below point into the request, which lives on the heap. They stay good
  // when the unique_ptr gives it up, as the object itself does not move.
  const CallPtr& c = request->call;
  const DialogOptions& o = request->options;
  const bool save = request->save;
  const std::optional<std::string>& title = o.title;
  const std::optional<std::string>& default_path = o.defaultPath;
  const std::optional<std::vector<FileFilter>>& filters = o.filters;
  const std::optional<bool> multiple = save ? std::nullopt : o.multiple;
  const std::optional<bool> directory = save ? std::nullopt : o.directory;
  const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory.value_or(false) ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string shown_title = title ? dialog_text(*title) : std::string(save ? "Save" : "Open");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(shown_title.c_str(), shell.window(c->window_label()),
                                                             action, save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple.value_or(false) ? TRUE : FALSE);
  // The save dialog's answer gets its type's extension, and the question
  // before an existing file is replaced asks about that name (finish_save):
  // the toolkit's own would ask about the name as typed.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  const std::vector<FileFilter> no_filters;
  const std::vector<FileFilter>& all_filters = filters ? *filters : no_filters;
  // Needed when the dialog is shown a second time: the old entries point at filters of the dialog
  // before, and a new filter could not be matched against them.
  request->types.clear();
  for (std::size_t i = 0; i < std::min(all_filters.size(), kMaxDialogFilters); ++i) {
    const FileFilter& filter = all_filters[i];
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, dialog_text(filter.name).c_str());
    std::vector<std::string> extensions;
    for (std::size_t e = 0; e < std::min(filter.extensions.size(), kMaxDialogExtensions); ++e) {
      // A pattern is matched against a file's name, which holds no slash, so such an extension
      // could match nothing and would put a folder into the name of a saved file.
      if (filter.extensions[e].size() <= kMaxDialogExtensionBytes && filter.extensions[e].find('/') == std::string::npos) {
        gtk_file_filter_add_pattern(f, any_case_pattern(filter.extensions[e]).c_str());
        extensions.push_back(filter.extensions[e]);
      }
    }
    // Recorded under the same limits as the patterns, so a saved file can only get an extension
    // that the dialog really offers.
    request->types.emplace_back(f, std::move(extensions));
    // The new filter starts with a floating reference, which the chooser takes over here; it
    // therefore needs no unref of its own.
    gtk_file_chooser_add_filter(chooser, f);
  }
  if (chosen) {
    // The dialog shown again starts from the name after its extension was added, and the page's
    // default path no longer counts.
    gtk_file_chooser_set_current_folder(chooser, chosen->parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, chosen->filename().c_str());
  } else if (default_path && !default_path->empty() && default_path->size() < PATH_MAX) {
    const fs::path p(*default_path);
    std::error_code ec;
    // A folder is opened itself. Otherwise "/home/u/a.mid" opens /home/u, and a save dialog also
    // proposes "a.mid"; a bare "a.mid" has no parent and leaves the folder to the toolkit. The
    // error code keeps a failed look-up from throwing.
    if (fs::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
  // From here the request belongs to on_file_chooser_response. The dialog is shown without
  // blocking, and the page's call stays open until that callback runs.
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_chooser_response), request.release());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void dialog_open(Shell& shell, const CallPtr& c) { file_dialog(shell, c, false); }
void dialog_save(Shell& shell, const CallPtr& c) { file_dialog(shell, c, true); }

// Decides the buttons and the answer: Message has one button and answers null, Ask has Yes and No,
// Confirm has OK and Cancel, and these two answer a boolean.
enum class MessageKind { Message, Ask, Confirm };

// Carries the open call from message_dialog to on_message_response, which deletes it. The kind is
// kept because the response code alone does not tell whether the page expects null or a boolean.
struct MessageRequest {
  CallPtr call;
  MessageKind kind;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageRequest> request(static_cast<MessageRequest*>(data));
  // A plain message answers null however it was dismissed. For the others only Yes or OK gives
  // true; No, Cancel, Escape and closing the window give false.
  if (request->kind == MessageKind::Message) request->call->answer_null();
  else request->call->answer(Value(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void message_dialog(Shell& shell, const CallPtr& c, MessageKind kind) {
  std::string message;
  std::optional<std::string> title, level;
  // The argument named "kind" is the severity and is read into `level`; the parameter `kind` comes
  // from the command that was called.
  if (!c->arg("message", message) || !c->arg("title", title) || !c->arg("kind", level)) return;
  if (answer_from_preset(shell, c)) return;
  // An "error" or "warning" level wins over the command's kind. With any other level, or none, the
  // icon is information for a message and a question mark for the other two.
  const GtkMessageType type = level == std::optional<std::string>("error")     ? GTK_MESSAGE_ERROR
                              : level == std::optional<std::string>("warning") ? GTK_MESSAGE_WARNING
                              : kind == MessageKind::Message                   ? GTK_MESSAGE_INFO
                                                                               : GTK_MESSAGE_QUESTION;
  const GtkButtonsType buttons = kind == MessageKind::Ask       ? GTK_BUTTONS_YES_NO
                                 : kind == MessageKind::Confirm ? GTK_BUTTONS_OK_CANCEL
                                                                : GTK_BUTTONS_OK;
  // The page's text is passed through "%s", never as the format itself, so a message such as "50%
  // done" is shown as written and reads no stray arguments.
  GtkWidget* dialog = gtk_message_dialog_new(shell.window(c->window_label()), GTK_DIALOG_MODAL, type, buttons, "%s",
                                             dialog_text(message, kMaxDialogMessageBytes).c_str());
  if (title) gtk_window_set_title(GTK_WINDOW(dialog), dialog_text(*title).c_str());
  auto* request = new MessageRequest{c, kind};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), request);
  gtk_widget_show(dialog);
}

void dialog_message(Shell& shell, const CallPtr& c) { message_dialog(shell, c, MessageKind::Message); }
void dialog_ask(Shell& shell, const CallPtr& c) { message_dialog(shell, c, MessageKind::Ask); }
void dialog_confirm(Shell& shell, const CallPtr& c) { message_dialog(shell, c, MessageKind::Confirm); }

// ---- fs (on a worker: files may be large) ----

// Reads an absolute path argument; answers the error otherwise. A path
// holding a NUL would name another file than the one checked: refused too.
bool absolute_path(const CallPtr& c, std::string_view key, fs::path& out) {
  // False means the call has been dealt with, so callers return without answering it again.
  std::string text;
  if (!c->arg(key, text)) return false;
  out = fs::path(text);
  if (!out.is_absolute() || text.find('\0') != std::string::npos) {
    c->answer_error("not a full path: " + tsr::text::short_prefix(text));
    return false;
  }
  return true;
}

// A path as it appears in error texts, shortened because the page chooses its length.
std::string shown(const fs::path& p) { return tsr::text::short_prefix(p.string()); }

void on_worker(Shell& shell, const CallPtr& c, std::function<void(const CallPtr&)> work) {
  // The lambda holds its own reference to the call, since the handler has returned by the time a
  // worker runs it. `work` must own what it uses for the same reason and must not keep references
  // to the handler's locals.
  shell.pools().spawn([c, work = std::move(work)] { work(c); });
}

using Table = std::shared_ptr<app_context::PermissionTable>;

// Where the path named under `key` lies in the command's scope, looked up
// again where the command runs; the refusal is answered when it lies there
// no longer (or the path is not a full one).
std::optional<app_context::PathPlace> placed(const Table& table, const CallPtr& c, std::string_view command,
                                             std::string_view key, fs::path& p) {
  // With no place returned the call has already been answered, here or in one of the branches
  // below; callers just return.
  if (!absolute_path(c, key, p)) return std::nullopt;
  const bool reads = command == "read_file" || command == "read_text_file";
  // A path no system call takes: refused for what it is, before any look-up.
  if (reads && app_context::too_long_for_the_system(p)) {
    c->answer_failure(scoped::read_failure_kind(ENAMETOOLONG), "cannot read " + shown(p) + files::os_reason(ENAMETOOLONG));
    return std::nullopt;
  }
  // Without a permission table no path has a place, and the command ends in the refusal below.
  auto place = table ? app_context::facility_path_place(*table, c->window_label(), "fs", command, p) : std::nullopt;
  if (place) return place;
  // Separates a path whose link leads out of the scope from one that was not allowed to begin
  // with, so the page can tell the two apart by the kind of failure.
  if (table && app_context::facility_link_leaves_scope(*table, c->window_label(), "fs", command, p)) {
    // A link in the scope that cannot be followed at all (it leads round to itself) says so.
    struct stat st {};
    // stat follows links, so it fails with ELOOP when they lead round in a circle. It serves only
    // to choose the message: the path is refused in both branches.
    if (::stat(p.c_str(), &st) != 0 && errno == ELOOP)
      c->answer_failure(scoped::read_failure_kind(ELOOP),
                        "cannot read " + shown(p) + ": it is a link that leads round in a loop" + files::os_reason(ELOOP));
    else c->answer_failure("link-outside", "cannot read " + shown(p) + ": it is a link to a place outside the folders Tessiro may read");
  } else {
    c->answer_failure("not-allowed", "plugin:fs|" + std::string(command) + " not allowed for window " + c->window_label());
  }
  return place;
}

// Runs `work` on a worker with the place of the call's "path".
template <class Work>
void on_worker_at(Shell& shell, const CallPtr& c, std::string_view command, Work work) {
  // The table is taken on the calling thread and shared with the worker, while the place is looked
  // up when the work runs, so a change made in between counts. The command is copied into a string
  // because a string_view would not keep its text alive.
  on_worker(shell, c, [table = shell.permission_table(), command = std::string(command), work](const CallPtr& call) {
    fs::path p;
    if (const auto place = placed(table, call, command, "path", p)) work(call, *place, p);
  });
}

// With "json" true the file is a project's: its JSON document comes back as
// the answer itself, without white space, or in parts on the channel "parts"
// where the page gives one (Call::answer_document), and one holding more than
// a song can is refused (scoped::read_json_file); otherwise its bytes.
void fs_read_file(Shell& shell, const CallPtr& c) {
  on_worker_at(shell, c, "read_file", [](const CallPtr& call, const app_context::PathPlace& place, const fs::path& p) {
    std::optional<bool> json;
    std::optional<Channel> parts;
    // Both arguments are read before the file is, so a bad one costs no reading.
    if (!call->arg("json", json) || !call->channel("parts", parts)) return;
    std::string kind;
    if (json.value_or(false)) {
      auto text = scoped::read_json_file(place, p, scoped::kSongBounds, &kind);
      if (!text.ok()) return call->answer_failure(kind, text.error());
      // The text is moved, not copied, as a project's document may be large. Without a channel
      // `parts` is empty and the document comes back in one piece.
      return call->answer_document(std::move(text).value(), parts);
    }
    auto bytes = scoped::read_file(place, p, &kind);
    if (!bytes.ok()) return call->answer_failure(kind, bytes.error());
    call->answer_json(bytes_reply_json(bytes.value()));
  });
}

void fs_read_text_file(Shell& shell, const CallPtr& c) {
  on_worker_at(shell, c, "read_text_file", [](const CallPtr& call, const app_context::PathPlace& place, const fs::path& p) {
    auto text = scoped::read_file(place, p);
    if (!text.ok()) return call->answer_error(text.error());
    // Checked before it becomes a JSON string, which can hold text only; a file with other bytes
    // has to be read with read_file.
    if (!tsr::utf8::is_valid(text.value())) return call->answer_error("cannot read " + shown(p) + ": it is not UTF-8 text");
    call->answer(Value(std::move(text).value()));
  });
}

void fs_write_file(Shell& shell, const CallPtr& c) {
  on_worker_at(shell, c, "write_file", [](const CallPtr& call, const app_context::PathPlace& place, const fs::path& p) {
    std::vector<std::uint8_t> data;
    std::optional<bool> create_new;  // a new file only: a taken name fails with "File exists (os error 17)"
    if (!call->arg("data", data) || !call->arg("createNew", create_new)) return;
    // The view points into `data` without copying it, so the write has to finish before this
    // lambda returns.
    call->answer(scoped::write_file(place, p, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                                    create_new.value_or(false)));
  });
}

void fs_write_text_file(Shell& shell, const CallPtr& c) {
  on_worker_at(shell, c, "write_text_file", [](const CallPtr& call, const app_context::PathPlace& place, const fs::path& p) {
    std::string data;
    if (!call->arg("data", data)) return;
    call->answer(scoped::write_file(place, p, data));
  });
}

void fs_read_dir(Shell& shell, const CallPtr& c) {
  on_worker_at(shell, c, "read_dir", [](const CallPtr& call, const app_context::PathPlace& place, const fs::path& p) {
    call->answer(scoped::list_folder(place, p));
  });
}

void fs_exists(Shell& shell, const CallPtr& c) {
  // The path parameter stays unnamed because the place is enough; a path outside the scope is
  // answered as a refusal by placed and not as false.
  on_worker_at(shell, c, "exists", [](const CallPtr& call, const app_context::PathPlace& place, const fs::path&) {
    call->answer(Value(scoped::exists(place)));
  });
}

void fs_mkdir(Shell& shell, const CallPtr& c) {
  on_worker_at(shell, c, "mkdir", [](const CallPtr& call, const app_context::PathPlace& place, const fs::path& p) {
    std::optional<bool> recursive;
    if (!call->arg("recursive", recursive)) return;
    call->answer(scoped::make_folder(place, p, recursive.value_or(false)));
  });
}

void fs_remove(Shell& shell, const CallPtr& c) {
  on_worker_at(shell, c, "remove", [](const CallPtr& call, const app_context::PathPlace& place, const fs::path& p) {
    std::optional<bool> recursive;
    if (!call->arg("recursive", recursive)) return;
    call->answer(scoped::remove(place, p, recursive.value_or(false)));
  });
}

void fs_rename(Shell& shell, const CallPtr& c) {
  // Does not use on_worker_at, which knows a single path under "path". Both paths are placed
  // against the same table, and the second only after the first passed, so that a refusal is
  // answered once.
  on_worker(shell, c, [table = shell.permission_table()](const CallPtr& call) {
    fs::path from, to;
    const auto source = placed(table, call, "rename", "oldPath", from);
    if (!source) return;
    const auto target = placed(table, call, "rename", "newPath", to);
    if (!target) return;
    call->answer(scoped::rename(*source, *target, from));
  });
}

void fs_stat(Shell& shell, const CallPtr& c) {
  on_worker_at(shell, c, "stat", [](const CallPtr& call, const app_context::PathPlace& place, const fs::path& p) {
    call->answer(scoped::stat(place, p));
  });
}

// ---- path ----

void path_resolve_directory(Shell&, const CallPtr& c) {
  std::string directory;
  if (!c->arg("directory", directory)) return;
  const auto user_dir = [](GUserDirectory d) -> std::string {
    const char* p = g_get_user_special_dir(d);
    return p == nullptr ? std::string() : p;
  };
  // The program's own folder under a base folder, e.g. /home/u/.config becomes
  // /home/u/.config/tessiro. It is only named here, not made.
  const auto app_dir = [](const char* base) { return (fs::path(base) / "tessiro").string(); };
  // The folders the page exports and saves into are made when missing; a
  // folder that cannot be made is still answered, and a write there fails
  // with its own error.
  const auto made = [](const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder.string();
  };
  // Each entry is a function, so only the folder asked for is looked up, and asking for "home"
  // does not make the documents folder. The map is built anew for each call because its entries
  // refer to the local helpers above, and so must not be static.
  const std::map<std::string, std::function<std::string()>> kDirectories = {
      {"home", [] { return std::string(g_get_home_dir()); }},
      {"config", [] { return std::string(g_get_user_config_dir()); }},
      {"data", [] { return std::string(g_get_user_data_dir()); }},
      {"cache", [] { return std::string(g_get_user_cache_dir()); }},
      {"temp", [] { return std::string(g_get_tmp_dir()); }},
      {"appConfig", [&] { return app_dir(g_get_user_config_dir()); }},
      {"appData", [&] { return app_dir(g_get_user_data_dir()); }},
      {"appCache", [&] { return app_dir(g_get_user_cache_dir()); }},
      {"document", [&] { return made(app_lib::context::user_folder(app_lib::context::UserFolder::documents)); }},
      {"download", [&] { return made(app_lib::context::user_folder(app_lib::context::UserFolder::downloads)); }},
      {"desktop", [&] { return user_dir(G_USER_DIRECTORY_DESKTOP); }},
      {"audio", [&] { return user_dir(G_USER_DIRECTORY_MUSIC); }},
      {"picture", [&] { return user_dir(G_USER_DIRECTORY_PICTURES); }},
  };
  const auto it = kDirectories.find(directory);
  if (it == kDirectories.end()) return c->answer_error("unknown directory " + tsr::text::short_prefix(directory));
  const std::string path = it->second();
  // GLib gives null for a user folder that is not set up, which user_dir turns into an empty
  // string. The page gets an error for it, not an empty path it might join to.
  if (path.empty()) return c->answer_error("the " + directory + " folder is not set");
  c->answer(Value(path));
}

void path_join(Shell&, const CallPtr& c) {
  std::vector<std::string> parts;
  if (!c->arg("paths", parts)) return;
  fs::path out;
  // A part that is itself a full path replaces what came before: "/a" and "/b" give "/b".
  for (const auto& p : parts) out /= p;
  // Works on the text alone: "/a", "b" and "../c" give "/a/c" without looking at the disk, so
  // links are not followed. An empty list gives an empty string.
  c->answer(Value(out.lexically_normal().string()));
}

template <class F>
void path_of(const CallPtr& c, F f) {
  std::string path;
  if (!c->arg("path", path)) return;
  c->answer(Value(f(fs::path(path))));
}

void path_dirname(Shell&, const CallPtr& c) {
  // "/a/b" gives "/a" and "/" gives "/", but "/a/b/" gives "/a/b", as the trailing slash counts as
  // an empty last part.
  path_of(c, [](const fs::path& p) { return p.parent_path().string(); });
}
void path_basename(Shell&, const CallPtr& c) {
  // For the same reason "/a/b/" gives an empty name, not "b".
  path_of(c, [](const fs::path& p) { return p.filename().string(); });
}
void path_extname(Shell&, const CallPtr& c) {
  path_of(c, [](const fs::path& p) {
    // The standard library keeps the dot and takes the last one: "a.tar.gz" has ".gz" and gives
    // "gz". A name such as ".profile" has no extension and gives an empty string, which must not
    // lose a first character.
    const std::string e = p.extension().string();
    return e.empty() ? e : e.substr(1);
  });
}
void path_normalize(Shell&, const CallPtr& c) {
  path_of(c, [](const fs::path& p) { return p.lexically_normal().string(); });
}
void path_is_absolute(Shell&, const CallPtr& c) {
  std::string path;
  if (!c->arg("path", path)) return;
  c->answer(Value(fs::path(path).is_absolute()));
}

// ---- opener ----

void opener_open_url(Shell& shell, const CallPtr& c) {
  std::string url;
  if (!c->arg("url", url)) return;
  const bool allowed = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0 || url.rfind("mailto:", 0) == 0;
  if (!allowed) return c->answer_error("the opener opens only http, https and mailto addresses");
  c->answer(shell.open_url(url));
}

void opener_open_path(Shell& shell, const CallPtr& c) {
  fs::path p;
  if (!absolute_path(c, "path", p)) return;
  gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  if (uri == nullptr) return c->answer_error("cannot open " + shown(p));
  const std::string text = uri;
  g_free(uri);
  c->answer(shell.open_url(text));
}

void opener_reveal_item_in_dir(Shell& shell, const CallPtr& c) {
  fs::path p;
  if (!absolute_path(c, "path", p)) return;
  // Opens the folder that holds the item and does not point at the item in it: for /a/b.txt the
  // address is that of /a.
  gchar* uri = g_filename_to_uri(p.parent_path().c_str(), nullptr, nullptr);
  if (uri == nullptr) return c->answer_error("cannot open " + shown(p.parent_path()));
  const std::string text = uri;
  g_free(uri);
  c->answer(shell.open_url(text));
}

// ---- process ----

void process_exit(Shell& shell, const CallPtr& c) {
  std::optional<std::int32_t> code;
  if (!c->arg("code", code)) return;
  // Answered before the exit is asked for, so that the call is not left open when the program
  // starts to shut down.
  c->answer_null();
  shell.request_exit(code.value_or(0), false);
}

void process_restart(Shell& shell, const CallPtr& c) {
  c->answer_null();
  // The second argument asks for a restart after the exit; process_exit passes false there.
  shell.request_exit(0, true);
}

// ---- window (the calling window, or the one named by "label") ----

GtkWindow* target_window(Shell& shell, const CallPtr& c) {
  // A null result means the call is already settled, either by the argument's error or by the one
  // below. with_window relies on this and then does nothing.
  std::optional<std::string> label;
  if (!c->arg("label", label)) return nullptr;
  GtkWindow* w = shell.window(label.value_or(c->window_label()));
  if (w == nullptr) c->answer_error("no window labelled " + tsr::text::short_prefix(label.value_or(c->window_label())));
  return w;
}

template <class F>
void with_window(Shell& shell, const CallPtr& c, F f) {
  if (GtkWindow* w = target_window(shell, c)) f(w);
}

void window_set_title(Shell& shell, const CallPtr& c) {
  with_window(shell, c, [&](GtkWindow* w) {
    std::string title;
    if (!c->arg("title", title)) return;
    gtk_window_set_title(w, title.c_str());
    c->answer_null();
  });
}

// The page's own close goes through without asking the page again.
void window_close(Shell& shell, const CallPtr& c) {
  std::optional<std::string> label;
  if (!c->arg("label", label)) return;
  with_window(shell, c, [&](GtkWindow* w) {
    // Has to come before gtk_window_close, which goes the same way as the close button and would
    // otherwise meet the guard set by event_listen. The label is read again above because
    // with_window hands over only the GTK window.
    shell.allow_close(label.value_or(c->window_label()));
    // The answer goes first, since the window being closed may be the one whose page made the
    // call.
    c->answer_null();
    gtk_window_close(w);
  });
}

void window_minimize(Shell& shell, const CallPtr& c) {
  with_window(shell, c, [&](GtkWindow* w) {
    // This and the two below are requests to the window manager, so the null answer means asked,
    // not done; window_is_maximized may still give the old state right after.
    gtk_window_iconify(w);
    c->answer_null();
  });
}

void window_maximize(Shell& shell, const CallPtr& c) {
  with_window(shell, c, [&](GtkWindow* w) {
    gtk_window_maximize(w);
    c->answer_null();
  });
}

void window_unmaximize(Shell& shell, const CallPtr& c) {
  with_window(shell, c, [&](GtkWindow* w) {
    gtk_window_unmaximize(w);
    c->answer_null();
  });
}

void window_is_maximized(Shell& shell, const CallPtr& c) {
  with_window(shell, c, [&](GtkWindow* w) { c->answer(Value(gtk_window_is_maximized(w) != FALSE)); });
}

void window_set_fullscreen(Shell& shell, const CallPtr& c) {
  with_window(shell, c, [&](GtkWindow* w) {
    bool fullscreen = false;
    if (!c->arg("fullscreen", fullscreen)) return;
    if (fullscreen) gtk_window_fullscreen(w);
    else gtk_window_unfullscreen(w);
    c->answer_null();
  });
}

void window_set_size(Shell& shell, const CallPtr& c) {
  with_window(shell, c, [&](GtkWindow* w) {
    std::int32_t width = 0, height = 0;
    if (!c->arg("width", width) || !c->arg("height", height)) return;
    // gtk_window_resize takes positive sizes only. Checking here gives the page an error where GTK
    // would just log a warning and leave the window as it is.
    if (width <= 0 || height <= 0) return c->answer_error("a window size must be positive");
    gtk_window_resize(w, width, height);
    c->answer_null();
  });
}

void window_inner_size(Shell& shell, const CallPtr& c) {
  with_window(shell, c, [&](GtkWindow* w) {
    gint width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    // Built by hand as {"width": ..., "height": ...}, in GTK's own units, which on a scaled
    // display are not device pixels.
    Value out = Value::object();
    out.push_member("width", Value(static_cast<std::int64_t>(width)));
    out.push_member("height", Value(static_cast<std::int64_t>(height)));
    c->answer(out);
  });
}

void window_show(Shell& shell, const CallPtr& c) {
  with_window(shell, c, [&](GtkWindow* w) {
    gtk_widget_show(GTK_WIDGET(w));
    c->answer_null();
  });
}

void window_hide(Shell& shell, const CallPtr& c) {
  with_window(shell, c, [&](GtkWindow* w) {
    gtk_widget_hide(GTK_WIDGET(w));
    c->answer_null();
  });
}

void window_set_focus(Shell& shell, const CallPtr& c) {
  with_window(shell, c, [&](GtkWindow* w) {
    // Shows a hidden window and brings back a minimised one before asking for the focus, which a
    // plain focus request would not do.
    gtk_window_present(w);
    c->answer_null();
  });
}

// "light", "dark" or null (follow the system): GTK's dark preference, which
// every window of the program shares.
void window_set_theme(Shell& shell, const CallPtr& c) {
  // The window itself is not used, as the setting is the program's, but a label naming no window
  // is still refused.
  with_window(shell, c, [&](GtkWindow*) {
    std::optional<std::string> theme;
    if (!c->arg("value", theme)) return;
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return c->answer_error("no display for the theme");
    if (!theme) {
      // Gives the value back to the system's settings; setting FALSE instead would hold the
      // program to the light theme.
      gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    } else if (*theme == "dark" || *theme == "light") {
      // The list of properties ends at the null pointer and GTK reads on until it meets one, so it
      // may not be left out.
      g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == "dark" ? TRUE : FALSE, nullptr);
    } else {
      return c->answer_error("unknown theme " + tsr::text::short_prefix(*theme) + ": expected \"light\", \"dark\" or null");
    }
    c->answer_null();
  });
}

void window_get_all_windows(Shell& shell, const CallPtr& c) {
  c->answer(tsr::json::Codec<std::vector<std::string>>::write(shell.window_labels()));
}

// ---- webview (the calling window's view) ----

template <class F>
void with_view(Shell& shell, const CallPtr& c, F f) {
  WebKitWebView* v = shell.web_view(c->window_label());
  // Answered here, so the callback runs only with a real view and is then the one to answer.
  if (v == nullptr) return c->answer_error("no web view in window " + c->window_label());
  f(v);
}

// The zoom of the view of the window named by "label" (else the caller's),
// given under `key`.
void set_view_zoom(Shell& shell, const CallPtr& c, std::string_view key) {
  std::optional<std::string> label;
  double scale = 1;
  if (!c->arg("label", label) || !c->arg(key, scale)) return;
  // Written as the negation of the allowed range so that a NaN, for which every comparison is
  // false, is refused too. 1 is the natural size; 0.25 and 5 themselves are allowed.
  if (!(scale >= 0.25 && scale <= 5)) return c->answer_error("the zoom must be between 0.25 and 5");
  WebKitWebView* v = shell.web_view(label.value_or(c->window_label()));
  if (v == nullptr) return c->answer_error("no web view in window " + tsr::text::short_prefix(label.value_or(c->window_label())));
  webkit_web_view_set_zoom_level(v, scale);
  c->answer_null();
}

// The two zoom commands differ only in the name under which the page sends the number: "scale"
// here, "value" in the next.
void webview_set_zoom(Shell& shell, const CallPtr& c) { set_view_zoom(shell, c, "scale"); }
void webview_set_webview_zoom(Shell& shell, const CallPtr& c) { set_view_zoom(shell, c, "value"); }

void webview_zoom(Shell& shell, const CallPtr& c) {
  with_view(shell, c, [&](WebKitWebView* v) { c->answer(Value(webkit_web_view_get_zoom_level(v))); });
}

void webview_print(Shell& shell, const CallPtr& c) {
  with_view(shell, c, [&](WebKitWebView* v) {
    WebKitPrintOperation* op = webkit_print_operation_new(v);
    // Returns once the print dialog is closed. Its result is not looked at, so the page gets null
    // both after printing and after cancelling.
    webkit_print_operation_run_dialog(op, shell.window(c->window_label()));
    g_object_unref(op);
    c->answer_null();
  });
}

// ---- automation (only with --automation): probes for the end-to-end tests ----

// Sends 0, 1, ... count-1 on the channel from a worker thread, then answers.
void automation_channel_probe(Shell& shell, const CallPtr& c) {
  std::uint32_t count = 0;
  Channel channel;
  if (!c->arg("count", count) || !c->channel("onMessage", channel)) return;
  shell.pools().spawn([c, channel, count]() mutable {
    for (std::uint32_t i = 0; i < count; ++i) {
      // Stops at the first send that fails and answers with its error. A count of 3 sends 0, 1 and
      // 2; a count of 0 sends nothing and goes straight to the null answer.
      if (auto sent = channel.send(Value(static_cast<std::uint64_t>(i))); !sent.ok()) return c->answer(sent);
    }
    c->answer_null();
  });
}

// Chooses a menu item as the user would (a check item's mark flips first).
void automation_menu_activate(Shell& shell, const CallPtr& c) {
  std::string id;
  if (!c->arg("id", id)) return;
  c->answer(activate_menu_item(shell, id));
}

void automation_menu_tree(Shell& shell, const CallPtr& c) { c->answer(menu_snapshot(shell)); }

// Asks a window to close as its close button does.
void automation_request_close(Shell& shell, const CallPtr& c) {
  with_window(shell, c, [&](GtkWindow* w) {
    c->answer_null();
    // Unlike window_close it does not call allow_close first, so a page that listens for the close
    // request is asked as it would be for a click.
    gtk_window_close(w);
  });
}

void automation_window_info(Shell& shell, const CallPtr& c) {
  std::string label;
  if (!c->arg("label", label)) return;
  c->answer(window_snapshot(shell, label));
}

// ---- updater: the manifest at the configured addresses, on a worker ----

void updater_check(Shell& shell, const CallPtr& c) {
  // Copied on the calling thread, so that the worker does not reach into the shell.
  const std::vector<std::string> endpoints = shell.update_endpoints();
  const std::string version = shell.version();
  on_worker(shell, c, [endpoints, version](const CallPtr& call) {
    // The starting value is the answer for an empty list of addresses; with at least one address
    // it is overwritten by the first try.
    tsr::Result<std::optional<update_installer::UpdateOffer>> found = tsr::error("no update address is configured");
    for (const std::string& endpoint : endpoints) {
      found = update_installer::check_for_update(endpoint, version);
      // The first address that can be read ends the search, even when it offers nothing new. When
      // all of them fail, the page gets the error of the last one tried.
      if (found.ok()) break;
    }
    if (!found.ok()) return call->answer_error(found.error());
    // Null means the check worked and there is no update, as distinct from the error above.
    if (!found.value()) return call->answer_null();
    call->answer(tsr::json::write_record(*found.value()));
  });
}

const std::map<std::string, Handler, std::less<>>& facility_table() {
  // Built once, on the first call, and only read after that. A new command needs its handler above
  // and a line here; the key is the facility and the command joined by "|".
  static const std::map<std::string, Handler, std::less<>> kTable = {
      {"event|listen", &event_listen},
      {"event|unlisten", &event_unlisten},
      {"event|emit", &event_emit},
      {"event|emit_to", &event_emit_to},
      {"dialog|open", &dialog_open},
      {"dialog|save", &dialog_save},
      {"dialog|message", &dialog_message},
      {"dialog|ask", &dialog_ask},
      {"dialog|confirm", &dialog_confirm},
      {"fs|read_file", &fs_read_file},
      {"fs|read_text_file", &fs_read_text_file},
      {"fs|write_file", &fs_write_file},
      {"fs|write_text_file", &fs_write_text_file},
      {"fs|read_dir", &fs_read_dir},
      {"fs|exists", &fs_exists},
      {"fs|mkdir", &fs_mkdir},
      {"fs|remove", &fs_remove},
      {"fs|rename", &fs_rename},
      {"fs|stat", &fs_stat},
      {"path|resolve_directory", &path_resolve_directory},
      {"path|join", &path_join},
      {"path|dirname", &path_dirname},
      {"path|basename", &path_basename},
      {"path|extname", &path_extname},
      {"path|normalize", &path_normalize},
      {"path|is_absolute", &path_is_absolute},
      {"opener|open_url", &opener_open_url},
      {"opener|open_path", &opener_open_path},
      {"opener|reveal_item_in_dir", &opener_reveal_item_in_dir},
      {"process|exit", &process_exit},
      {"process|restart", &process_restart},
      {"window|set_title", &window_set_title},
      {"window|close", &window_close},
      {"window|minimize", &window_minimize},
      {"window|maximize", &window_maximize},
      {"window|unmaximize", &window_unmaximize},
      {"window|is_maximized", &window_is_maximized},
      {"window|set_fullscreen", &window_set_fullscreen},
      {"window|set_size", &window_set_size},
      {"window|inner_size", &window_inner_size},
      {"window|show", &window_show},
      {"window|hide", &window_hide},
      {"window|set_focus", &window_set_focus},
      {"window|get_all_windows", &window_get_all_windows},
      {"window|set_theme", &window_set_theme},
      {"webview|set_zoom", &webview_set_zoom},
      {"webview|set_webview_zoom", &webview_set_webview_zoom},
      {"webview|zoom", &webview_zoom},
      {"webview|print", &webview_print},
      {"updater|check", &updater_check},
      {"automation|channel_probe", &automation_channel_probe},
      {"automation|menu_activate", &automation_menu_activate},
      {"automation|menu_tree", &automation_menu_tree},
      {"automation|request_close", &automation_request_close},
      {"automation|window_info", &automation_window_info},
  };
  return kTable;
}

}  // namespace

bool run_facility_command(Shell& shell, std::string_view facility, std::string_view command, const CallPtr& call) {
  // Without the automation option these commands look the same to the caller as unknown ones.
  if (facility == "automation" && !shell.automation()) return false;
  const auto it = facility_table().find(std::string(facility) + "|" + std::string(command));
  // False means no handler ran and the call is still unanswered, so the caller has to deal with
  // it. True means a handler took it, though its answer may come later.
  if (it == facility_table().end()) return false;
  try {
    it->second(shell, call);
  } catch (...) {
    // Catches what a handler throws before it returns. Work it put on a worker, or left to a
    // dialog's callback, runs outside this block and has to answer its own failures.
    call->answer_error("plugin:" + std::string(facility) + "|" + std::string(command) + " failed: internal error");
  }
  return true;
}

}  // namespace app_lib::shell
