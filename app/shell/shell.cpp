/*
 * Runs the desktop program as a GTK application whose windows each hold one web view on the app
 * scheme. run hands control to GApplication, which calls back for the options, the startup and
 * then the activation or the files to open. A page's message goes through handle_page_message to a
 * command or a facility, and its answer returns to the page by way of run_on_main, as events and
 * channel messages do. `views_` lists the open windows; queued work names a window by its label
 * and looks it up when it runs, since the window may have closed in between.
 */
#include "shell/shell.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <locale.h>
#include <thread>
#include <unistd.h>

#include "core/pools.hpp"
#include "shell/desktop_platform.hpp"
#include "shell/facilities.hpp"
#include "shell/page_painting.hpp"
#include "shell/scheme_response.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/text.hpp"

namespace app_lib::shell {
namespace {

#include "page_runtime.inc"

// Must stay the scheme of kAppOrigin: pages are loaded from that origin and served by the handler
// registered under this name.
constexpr std::string_view kAppScheme = "tessiro";
// Under --automation the program is a separate application, so a test never
// reaches a copy the user is running.
constexpr const char* kAutomationIdSuffix = ".Automation";

// substr stops at the end of `s`, so a text shorter than the prefix compares unequal and needs no
// check of its length.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<Shell*>(self)->serve_scheme_request(request);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // A page's message is one string; a value of another type is dropped without an answer, as it
  // has no call id to answer to.
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  // The signal's data is the view, so the shell comes from the object data that create_web_view
  // stores under this same key.
  auto* shell = static_cast<Shell*>(g_object_get_data(G_OBJECT(view), "tessiro-shell"));
  if (shell != nullptr) shell->handle_page_message(WEBKIT_WEB_VIEW(view), text);
  g_free(text);
}

// A session gets the window that is already there, not a new one. Once "main" has closed there is
// no view to give it.
GtkWidget* on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  WebKitWebView* view = shell->web_view("main");
  return view == nullptr ? nullptr : GTK_WIDGET(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Tessiro");
  webkit_application_info_set_version(info, 0, 3, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

// Declared ahead because open_window connects them; they are defined after it.
void on_window_destroy(GtkWidget* window, gpointer self);
gboolean on_window_delete(GtkWidget* window, GdkEvent*, gpointer self);
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);

// Carries a std::function through GLib's untyped pointer. run_on_main allocates it, run_idle_work
// calls it once, and GLib frees it through delete_idle_work when the source goes, even if it never
// ran.
struct IdleWork {
  std::function<void()> fn;
};

gboolean run_idle_work(gpointer data) {
  static_cast<IdleWork*>(data)->fn();
  // Ends the source after one run; otherwise the main loop would call the work again and again.
  return G_SOURCE_REMOVE;
}

void delete_idle_work(gpointer data) { delete static_cast<IdleWork*>(data); }

// A channel sink that forwards to the shell without owning it.
struct ShellChannelSink final : ChannelSink {
  explicit ShellChannelSink(Shell* s) : shell(s) {}
  tsr::Status deliver(const std::string& label, std::uint64_t id, std::uint64_t index, std::string json) override {
    return shell->deliver(label, id, index, std::move(json));
  }
  // Borrowed: the sink can be shared and outlive a call, but it must not deliver once the shell is
  // gone.
  Shell* shell;
};

// Half the processors, held between 2 and 8: 2 processors give 1, raised to 2; 12 give 6; 32 give
// 16, cut to 8. The library may report 0 when it cannot tell, and 4 is taken then.
std::size_t worker_count() {
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(n == 0 ? 4 : n / 2, 2, 8);
}

}  // namespace

Shell::Shell()
    : pools_(std::make_unique<Pools>(worker_count(), 64)), channel_sink_(std::make_shared<ShellChannelSink>(this)) {}

Shell::~Shell() {
  // Comes before the pools end: a task that finishes meanwhile may still want to reach a page, and
  // run_on_main then queues nothing that holds this shell.
  alive_ = false;
  pools_.reset();  // every task and job has ended before the windows go
  if (web_context_ != nullptr) g_object_unref(web_context_);
  if (app_ != nullptr) g_object_unref(app_);
}

// Gives null for an AppHandle that is not a Shell, so the caller has to check.
Shell* shell_of(AppHandle& app) { return dynamic_cast<Shell*>(&app); }

int Shell::run(int argc, char** argv) {
  // With this flag, files named on the command line arrive through "open", and "activate" is not
  // emitted for them.
  app_ = gtk_application_new(context_.application_id.c_str(), G_APPLICATION_HANDLES_OPEN);
  g_application_add_main_option(G_APPLICATION(app_), "automation", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Allow control through WebKitWebDriver", nullptr);
  g_application_add_main_option(G_APPLICATION(app_), "test-dialog-answers", 0, G_OPTION_FLAG_NONE,
                                G_OPTION_ARG_FILENAME, "Preset dialog answers (only with --automation)", "FILE");
  g_application_add_main_option(G_APPLICATION(app_), "test-opener", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME,
                                "Program that takes every file, folder and address handed to the system (only with --automation)", "PROGRAM");
  g_signal_connect(app_, "handle-local-options", G_CALLBACK(on_local_options), this);
  g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(app_, "open", G_CALLBACK(on_open), this);
  // Returns when the application has quit. No turn of its main loop follows, so from here on
  // run_on_main drops its work.
  const int status = g_application_run(G_APPLICATION(app_), argc, argv);
  alive_ = false;
  if (restart_) {
    // The process facility asked for a restart: the same program with the
    // same argument vector.
    pools_.reset();
    std::vector<std::string> environment = painting::environment_without_own_choice();
    // These pointers lead into the strings of `environment`, which must stay unchanged until
    // execve has read them; the null at the end marks the end of the list.
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // A successful execve does not return and runs no destructors, which is why the pools are
    // ended by hand above. After a failure the message is printed and the program ends with its
    // usual status.
    execve("/proc/self/exe", argv, envp.data());
    std::fprintf(stderr, "Tessiro could not restart\n");
  }
  // A status set through request_exit comes before GApplication's own, so a failed startup ends
  // the process with 1.
  return exit_status_ != 0 ? exit_status_ : status;
}

// For GApplication -1 means to go on with the start, while 0 or more ends the process at once with
// that exit status; unreadable dialog answers thus end it with 2.
gint Shell::on_local_options(GApplication*, GVariantDict* options, gpointer self) {
  return static_cast<Shell*>(self)->parse_local_options(options) ? -1 : 2;
}

bool Shell::parse_local_options(GVariantDict* options) {
  automation_ = g_variant_dict_contains(options, "automation");
  if (automation_) {
    const std::string id = context_.application_id + kAutomationIdSuffix;
    // Has to happen in this handler, which runs before the application registers: the id decides
    // which running copy it joins, and it is fixed from then on.
    g_application_set_application_id(G_APPLICATION(app_), id.c_str());
  }
  gchar* answers = nullptr;
  // A file name need not be UTF-8, so GLib keeps it as bytes. "^ay" gives a copy of them that has
  // to be freed.
  if (g_variant_dict_lookup(options, "test-dialog-answers", "^ay", &answers)) {
    const std::string path = answers;
    g_free(answers);
    if (!automation_) {
      std::fprintf(stderr, "--test-dialog-answers works only with --automation; ignored\n");
      return true;
    }
    std::ifstream in(path, std::ios::binary);
    const auto parsed = tsr::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    // The iterators read the stream's buffer directly and set no failure at its end, so `!in`
    // stands for a file that could not be opened.
    if (!in || !parsed.ok() || !parsed.value().is_array()) {
      std::fprintf(stderr, "--test-dialog-answers: %s is not a JSON array\n", path.c_str());
      return false;
    }
    dialog_answers_ = parsed.value().as_array();
  }
  gchar* opener = nullptr;
  if (g_variant_dict_lookup(options, "test-opener", "^ay", &opener)) {
    const std::string program = opener;
    g_free(opener);
    if (!automation_) {
      std::fprintf(stderr, "--test-opener works only with --automation; ignored\n");
    } else {
      test_opener_ = program;
    }
  }
  return true;
}

void Shell::on_startup(GApplication*, gpointer self) { static_cast<Shell*>(self)->startup(); }
void Shell::on_activate(GApplication*, gpointer self) { static_cast<Shell*>(self)->activate(); }
void Shell::on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer self) {
  static_cast<Shell*>(self)->open_files(files, count);
}

void Shell::startup() {
  // GTK's start-up has set the locale from the desktop; numbers keep the "C"
  // form, as the page and the saved files read them.
  setlocale(LC_NUMERIC, "C");
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), "tessiro", "webview", nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "tessiro", "webview", nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                   "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The scheme is registered before open_window below, whose first load already asks this handler
  // for the page.
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAppScheme).c_str(), on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tessiro");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tessiro");
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  // The window comes first, so the platform and the setup hook meet a shell that already has its
  // main window.
  if (auto opened = open_window(context_.main_window); !opened.ok()) {
    std::fprintf(stderr, "Tessiro could not open its window: %s\n", opened.error().c_str());
    request_exit(1, false);
    return;
  }
  states_.manage(std::make_shared<desktop::DesktopPlatform>(desktop::DesktopPlatform{make_desktop_platform(*this)}));
  if (setup_hook_) {
    if (auto setup = setup_hook_(*this); !setup.ok()) {
      std::fprintf(stderr, "Tessiro could not start: the setup failed: %s\n", setup.error().c_str());
      // This records the status and asks the main loop to quit, but it returns; the return after
      // it keeps `started_` false.
      request_exit(1, false);
      return;
    }
  }
  started_ = true;
}

// Starting the program a second time ends up here in the copy already running, as GApplication
// passes the activation on. A main window that has closed is not opened again.
void Shell::activate() {
  if (GtkWindow* w = window(context_.main_window.label)) gtk_window_present(w);
}

void Shell::open_files(GFile** files, int count) {
  // "open" comes in place of "activate", so the window is brought forward here.
  activate();
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    if (uri != nullptr) urls.emplace_back(uri);
    g_free(uri);
  }
  if (opened_handler_) opened_handler_(*this, urls);
}

WebKitWebView* Shell::create_web_view(const std::string& label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The window label is ours (never page input); it is written as a JSON
  // string literal.
  std::string label_literal;
  tsr::json::write_string(label_literal, label);
  const std::string label_script = "Object.defineProperty(window, \"__TESSIRO_WINDOW_LABEL__\", {value: " +
                                   label_literal + ", writable: false, configurable: false});";
  // The label goes in ahead of the runtime, so the runtime can read it. Both run in the top frame
  // before the page's own scripts; a frame inside the page gets neither.
  for (const std::string& source : {label_script, std::string(kPageRuntime)}) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, automation_ ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The context, the content manager and the automation mark can be given only while the view is
  // constructed, hence the bare g_object_new. Its result has a floating reference, which the box
  // takes over in open_window.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_set_data(G_OBJECT(view), "tessiro-shell", this);
  // Connected before the handler is registered, so no message can slip in between. The part after
  // "::" must be the name registered on the next line.
  g_signal_connect(content, "script-message-received::tessiro", G_CALLBACK(on_script_message), view);
  webkit_user_content_manager_register_script_message_handler(content, "tessiro");
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  return view;
}

tsr::Status Shell::open_window(const WindowConfig& config) {
  // The label is the key by which windows are looked up, so a second window with it could not be
  // reached.
  if (find_view(config.label) != nullptr) return tsr::error("a window labelled " + config.label + " is already open");
  GtkWindow* parent = nullptr;
  if (!config.parent.empty()) {
    parent = window(config.parent);
    if (parent == nullptr) return tsr::error("no window labelled " + config.parent);
  }
  GtkWidget* window = gtk_application_window_new(app_);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  // A window with a parent serves as a tool window: it goes when the parent goes and does not take
  // the keyboard focus, neither when it appears nor on a click.
  if (parent != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
  }
  if (config.position) gtk_window_move(GTK_WINDOW(window), config.position->first, config.position->second);
  WebKitWebView* view = create_web_view(config.label);
  // The minimum is set on the view and not on the window, so a menu bar adds its height to it. -1
  // leaves a side without a minimum: a width of 800 and a height of 0 ask for 800 and -1.
  if (config.min_width > 0 || config.min_height > 0)
    gtk_widget_set_size_request(GTK_WIDGET(view), config.min_width > 0 ? config.min_width : -1,
                                config.min_height > 0 ? config.min_height : -1);
  // A box holds the web view, so that a menu bar can sit above it.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_window_delete), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  View added;
  added.label = config.label;
  // Each window opened gets a new number, so an answer meant for a closed window can be told from
  // one for a later window with the same label.
  added.serial = next_serial_++;
  added.window = GTK_WINDOW(window);
  added.web_view = view;
  added.page = config.page;
  // Listed before the load begins, because page_load_started and handle_page_message find the
  // window through this list.
  views_.push_back(std::move(added));
  const std::string uri = std::string(kAppOrigin) + config.page;
  webkit_web_view_load_uri(view, uri.c_str());
  gtk_widget_show_all(window);
  return tsr::ok_status();
}

tsr::Status Shell::close_window(std::string_view label) {
  const View* v = find_view(label);
  if (v == nullptr) return tsr::error("no window labelled " + std::string(label));
  // This takes the same way as the user's click on the close button, through the delete event and
  // close_requested. Success therefore means that the close was asked for, and a guarded window
  // may still stay open.
  gtk_window_close(v->window);
  return tsr::ok_status();
}

namespace {
void on_window_destroy(GtkWidget* window, gpointer self) { static_cast<Shell*>(self)->window_destroyed(GTK_WINDOW(window)); }

gboolean on_window_delete(GtkWidget* window, GdkEvent*, gpointer self) {
  // TRUE keeps the window open; FALSE lets GTK go on to destroy it.
  return static_cast<Shell*>(self)->close_requested(GTK_WINDOW(window)) ? TRUE : FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<Shell*>(self)->page_load_started(view);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  static_cast<Shell*>(self)->web_process_terminated(view, reason);
}

// Calls the page's function with the arguments (a dictionary that may be a
// builder's floating value). The call holds a reference of its own for as
// long as it is being made: WebKitGTK reads the arguments as the call is made
// but does not take over a floating reference, so each call kept its values
// for the life of the program (an answer's whole text: the 200 MB of a long
// song at every open).
void call_with_arguments(WebKitWebView* view, const char* body, GVariant* arguments, GAsyncReadyCallback done,
                         gpointer data) {
  // Takes over a floating value or adds a reference to one already owned; the unref after the call
  // balances either case.
  GVariant* held = g_variant_ref_sink(arguments);
  webkit_web_view_call_async_javascript_function(view, body, -1, held, nullptr, nullptr, nullptr, done, data);
  g_variant_unref(held);
}
}  // namespace

void Shell::set_close_guard(std::string_view label, bool on) {
  if (View* v = find_view_mut(label)) v->close_guard = on;
}

void Shell::allow_close(std::string_view label) {
  // Marks the window and no more: the close itself still has to be asked for, and it then passes
  // close_requested without a question to the page.
  if (View* v = find_view_mut(label)) v->close_allowed = true;
}

// True holds the window open and puts the question to the page; false lets it close. The page runs
// in another process, so its consent cannot be waited for here: it comes later, as allow_close and
// a new request. Windows that are unknown, unguarded or already allowed close at once.
bool Shell::close_requested(GtkWindow* window) {
  auto it = std::find_if(views_.begin(), views_.end(), [&](const View& v) { return v.window == window; });
  if (it == views_.end() || !it->close_guard || it->close_allowed) return false;
  // The monotonic clock, as a change of the system time must neither shorten nor stretch the
  // limit.
  const gint64 now = g_get_monotonic_time();
  // A page that never reacted to the last request (hung, or busy for good)
  // does not keep the window open.
  if (it->close_sent_at != 0 && !it->heard_since_close && now - it->close_sent_at >= kUnansweredCloseMicros) return false;
  // Each request starts the limit anew, so a second close made before it has passed asks again and
  // does not yet force the window shut. The time also identifies the request for
  // close_request_ran.
  it->close_sent_at = now;
  it->heard_since_close = false;
  // The request counts as answered once the page has run its listener: a
  // page that shows its question (and the user reading it, Cancel pressed
  // long ago) is not hung, so every later close asks it again. A page that
  // never runs the call is held to the limit above.
  struct Sent {
    // Label and serial stand in for a View pointer, because `views_` can change before the page
    // has run the call.
    Shell* shell;
    std::string label;
    std::uint64_t serial;
    gint64 at;
  };
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "event", variant_string(std::string(kCloseRequestedEvent)));
  // The payload is JSON text, so an event without one carries the four letters of null.
  g_variant_builder_add(&b, "{sv}", "payload", variant_string("null"));
  call_with_arguments(
      it->web_view, "window.__TESSIRO__.__event(event, payload); return null;", g_variant_builder_end(&b),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership at once, so the request's data is freed on the early return as well.
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        GError* error = nullptr;
        JSCValue* ran = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // The call did not complete, for instance because the script threw or the page's process
        // ended. Nothing is noted then, and the limit in close_requested goes on counting.
        if (ran == nullptr) {
          g_clear_error(&error);
          return;
        }
        g_object_unref(ran);
        sent->shell->close_request_ran(sent->label, sent->serial, sent->at);
      },
      new Sent{this, it->label, it->serial, now});
  return true;
}

void Shell::close_request_ran(std::string_view label, std::uint64_t serial, gint64 sent_at) {
  View* v = find_view_mut(label);
  // The window must be the same one and the request its latest. With requests sent at 10 and 12, a
  // late answer to the one from 10 does not show that the page still reacts, and it is passed
  // over.
  if (v != nullptr && v->serial == serial && v->close_sent_at == sent_at) v->heard_since_close = true;
}

void Shell::page_load_started(WebKitWebView* web_view) {
  for (auto& v : views_) {
    if (v.web_view != web_view) continue;
    // The guard belonged to the page that is being left; the new one has to ask for its own. A
    // time of 0 with `heard_since_close` set is the state without an open request.
    v.close_guard = false;
    v.close_sent_at = 0;
    v.heard_since_close = true;
  }
}

void Shell::web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason) {
  auto it = std::find_if(views_.begin(), views_.end(), [&](const View& v) { return v.web_view == web_view; });
  if (it == views_.end()) return;
  // Nothing listens for the close any more: the window closes when asked.
  it->close_guard = false;
  it->close_sent_at = 0;
  it->heard_since_close = true;
  // The program ended this process itself, so it is neither counted nor answered with a new load.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  // Ends older than a minute are forgotten, then this one is added. With a limit of 3, the first
  // three ends within a minute each load the page again and the fourth leaves it, so a page that
  // crashes at every load does not go round for ever.
  std::erase_if(it->ended_at, [&](gint64 t) { return now - t >= 60 * G_USEC_PER_SEC; });
  it->ended_at.push_back(now);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  if (std::ssize(it->ended_at) > kReloadsPerMinute) {
    std::fprintf(stderr, "Tessiro: the page of the window \"%s\" %s again; it is not loaded again\n", it->label.c_str(), why);
    return;
  }
  std::fprintf(stderr, "Tessiro: the page of the window \"%s\" %s; loading it again\n", it->label.c_str(), why);
  // Goes back to the page the window was opened with, not to an address it moved to later.
  // "index.html" gets its query after "?", "index.html?x=1" after "&".
  const std::string uri = std::string(kAppOrigin) + it->page + (it->page.find('?') == std::string::npos ? "?" : "&") +
                          std::string(kReloadedQuery);
  webkit_web_view_load_uri(web_view, uri.c_str());
}

// Once GTK has destroyed the window both pointers in its View are dead, so the entry goes at that
// moment, and queued work that looks the label up finds nothing.
void Shell::window_destroyed(GtkWindow* window) {
  views_.erase(std::remove_if(views_.begin(), views_.end(), [&](const View& v) { return v.window == window; }),
               views_.end());
}

// The pointer holds only until a window opens or closes, as both change `views_`. It must not be
// kept for a later turn of the main loop.
Shell::View* Shell::find_view_mut(std::string_view label) {
  for (auto& v : views_)
    if (v.label == label) return &v;
  return nullptr;
}

const Shell::View* Shell::find_view(std::string_view label) const {
  for (const auto& v : views_)
    if (v.label == label) return &v;
  return nullptr;
}

const Shell::View* Shell::find_view(WebKitWebView* web_view) const {
  for (const auto& v : views_)
    if (v.web_view == web_view) return &v;
  return nullptr;
}

GtkWindow* Shell::window(std::string_view label) const {
  const View* v = find_view(label);
  return v == nullptr ? nullptr : v->window;
}

WebKitWebView* Shell::web_view(std::string_view label) const {
  const View* v = find_view(label);
  return v == nullptr ? nullptr : v->web_view;
}

std::vector<std::string> Shell::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& v : views_) labels.push_back(v.label);
  return labels;
}

// Tells three cases apart: no value when no answers were preset, a null value when they are used
// up, and otherwise the next one in order. With two presets the third call gives null.
std::optional<Value> Shell::take_dialog_answer() {
  if (!dialog_answers_) return std::nullopt;
  if (next_dialog_answer_ >= dialog_answers_->size()) return Value();  // used up: cancel
  return (*dialog_answers_)[next_dialog_answer_++];
}

void Shell::request_exit(int status, bool restart) {
  // Both fields are set before the quit, because run reads them once the main loop has ended; a
  // later call replaces what an earlier one asked for.
  exit_status_ = status;
  restart_ = restart;
  g_application_quit(G_APPLICATION(app_));
}

void Shell::menu_item_chosen(std::string_view id) {
  if (menu_handler_) menu_handler_(*this, id);
}

// ---- threads ----

void Shell::run_on_main(std::function<void()> fn) {
  // Work that comes after the end is dropped without being run, and its caller is not told.
  if (!alive_) return;
  // g_idle_add_full may be called from any thread, and the work then runs on the main loop's
  // thread, the one place where GTK and WebKit may be used. It waits for a later turn even when
  // queued from that thread, and pieces of work run in the order they were queued, as they share
  // one priority.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_idle_work, new IdleWork{std::move(fn)}, delete_idle_work);
}

tsr::Status Shell::emit(std::string_view event, const Value& payload) {
  if (!alive_) return tsr::error("the application has ended");
  // The payload becomes text here, on the caller's thread, so the queued work does not refer to a
  // value that may be gone when it runs. The windows that get the event are those open at that
  // later time.
  run_on_main([this, event = std::string(event), text = tsr::json::to_string(payload)] {
    for (const auto& v : views_) {
      // Built anew for each view, as ending a builder uses it up and call_page consumes the
      // floating result.
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&b, "{sv}", "event", variant_string(event));
      g_variant_builder_add(&b, "{sv}", "payload", variant_string(text));
      call_page(v.web_view, "window.__TESSIRO__ && window.__TESSIRO__.__event(event, payload); return null;",
                g_variant_builder_end(&b));
    }
  });
  return tsr::ok_status();
}

tsr::Status Shell::emit_to(std::string_view window_label, std::string_view event, const Value& payload) {
  if (!alive_) return tsr::error("the application has ended");
  run_on_main([this, label = std::string(window_label), event = std::string(event),
               text = tsr::json::to_string(payload)] {
    const View* v = find_view(label);
    // The window may have closed since the event was queued; it is then dropped, although the
    // caller has been told ok. Success means queued, not received.
    if (v == nullptr) return;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "event", variant_string(event));
    g_variant_builder_add(&b, "{sv}", "payload", variant_string(text));
    call_page(v->web_view, "window.__TESSIRO__ && window.__TESSIRO__.__event(event, payload); return null;",
              g_variant_builder_end(&b));
  });
  return tsr::ok_status();
}

tsr::Status Shell::deliver(const std::string& window_label, std::uint64_t channel_id, std::uint64_t index,
                           std::string json_text) {
  if (!alive_) return tsr::error("the application has ended");
  run_on_main([this, window_label, channel_id, index, text = std::move(json_text)] {
    const View* v = find_view(window_label);
    if (v == nullptr) return;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    // JavaScript's numbers are doubles, which hold whole numbers exactly up to 9007199254740992.
    g_variant_builder_add(&b, "{sv}", "id", g_variant_new_double(static_cast<double>(channel_id)));
    g_variant_builder_add(&b, "{sv}", "index", g_variant_new_double(static_cast<double>(index)));
    g_variant_builder_add(&b, "{sv}", "message", variant_string(text));
    call_page(v->web_view, "window.__TESSIRO__ && window.__TESSIRO__.__channel(id, index, message); return null;",
              g_variant_builder_end(&b));
  });
  return tsr::ok_status();
}

tsr::Status Shell::open_url(std::string_view url) {
  // A test run's own program takes the file, folder or address in place of
  // the machine's default application for it.
  if (!test_opener_.empty()) return start_opener(test_opener_, opener_argument(url));
  GError* error = nullptr;
  // Copied because a string_view need not end in a NUL, which GLib's call relies on.
  const std::string text(url);
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "cannot open " + text;
    g_clear_error(&error);
    return tsr::error(message);
  }
  return tsr::ok_status();
}

void Shell::call_page(WebKitWebView* view, const char* body, GVariant* arguments) {
  // No callback is given, so a script that fails in the page goes unnoticed here.
  call_with_arguments(view, body, arguments, nullptr, nullptr);
}

// ---- page to native ----

void Shell::reply_to_page(const std::string& label, std::uint64_t serial, double call_id, const Reply& reply) {
  const View* v = find_view(label);
  if (v == nullptr || v->serial != serial) return;  // the window has gone
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "id", g_variant_new_double(call_id));
  // Booleans cannot be passed to the page as arguments; 1 and 0 stand for them.
  g_variant_builder_add(&b, "{sv}", "ok", g_variant_new_double(reply.ok() ? 1.0 : 0.0));
  // A success has an empty kind and the answer as its text; a failure's error is split into the
  // two.
  const KindAndText failure = reply.ok() ? KindAndText{} : kind_and_text(reply.error());
  g_variant_builder_add(&b, "{sv}", "text", variant_string(reply.ok() ? reply.value() : failure.text));
  g_variant_builder_add(&b, "{sv}", "kind", variant_string(failure.kind));
  call_page(v->web_view, "window.__TESSIRO__ && window.__TESSIRO__.__reply(id, ok, text, kind); return null;",
            g_variant_builder_end(&b));
}

void Shell::handle_page_message(WebKitWebView* web_view, const std::string& text) {
  const View* view = find_view(web_view);
  if (view == nullptr) return;
  // Only a page of the app scheme may talk to the native side.
  const char* uri = webkit_web_view_get_uri(web_view);
  // The origin is compared with its closing slash, and a view that has no address yet is turned
  // away as well.
  if (uri == nullptr || !starts_with(uri, kAppOrigin)) return;
  // One line of the call's head ({"label", "id", "cmd"}), then its arguments:
  // a call whose arguments cannot be read is still answered by its id.
  const std::size_t line_end = text.find('\n');
  // Without a line break `line_end` is npos, and substr then takes the whole text as the head; the
  // arguments stay an empty object.
  auto parsed = tsr::json::parse(std::string_view(text).substr(0, line_end));
  // Up to the Responder below a bad message is dropped in silence, since there is no trustworthy
  // id to answer to. From there on a failure is answered, or the page would wait for its call.
  if (!parsed.ok() || !parsed.value().is_object()) return;
  const Value& head = parsed.value();
  const Value* label = head.find("label");
  const Value* id = head.find("id");
  const Value* cmd = head.find("cmd");
  // The head must name the window that the message came through. Permissions go by label, so a
  // page may not speak for another window.
  if (label == nullptr || !label->is_string() || label->as_string() != view->label) return;
  if (id == nullptr || !id->is_number()) return;

  const double call_id = id->as_double();
  // A call shows that the page is running, so it counts as a sign of life for a close request
  // still open.
  if (View* heard = find_view_mut(view->label)) heard->heard_since_close = true;
  const std::string name = cmd != nullptr && cmd->is_string() ? cmd->as_string() : std::string();
  // The answer may come much later and from a worker thread. The Responder therefore holds copies
  // of the label and serial instead of `view`, and run_on_main brings the answer to the thread
  // that may touch the page.
  Responder responder(tsr::text::short_prefix(name), [this, label = view->label, serial = view->serial, call_id](Reply reply) {
    run_on_main([this, label, serial, call_id, reply = std::move(reply)] {
      reply_to_page(label, serial, call_id, reply);
    });
  });
  if (cmd == nullptr || !cmd->is_string()) return responder.reject("a call without a command name was not run");
  Value args = Value::object();
  if (line_end != std::string::npos) {
    auto read = tsr::json::parse(std::string_view(text).substr(line_end + 1));
    if (!read.ok()) {
      return responder.reject(tsr::text::short_prefix(name) + " was not run: its arguments are not readable (" +
                              tsr::text::short_prefix(read.error(), 200) + ")");
    }
    args = std::move(read).value();
  }
  // `name` is copied as it is used again below, while the arguments and the responder are moved
  // out; from here on the answer goes through `invocation.reply`.
  Invocation invocation{name, std::move(args), view->label, std::move(responder)};
  if (starts_with(name, "plugin:")) {
    run_facility(view->label, name, std::move(invocation));
    return;
  }
  // False from the handler means that it does not know the command. It must then have left the
  // invocation's reply in place, which is used here for the refusal.
  if (!command_handler_ || !command_handler_(*this, invocation)) invocation.reply.reject(command_not_found(name));
}

void Shell::run_facility(const std::string& label, const std::string& name, Invocation invocation) {
  // Relies on the caller having seen the "plugin:" prefix. "plugin:dialog|open" gives the facility
  // "dialog" and the command "open"; a name without the bar is answered as not found.
  const std::string_view rest = std::string_view(name).substr(std::string_view("plugin:").size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return invocation.reply.reject(command_not_found(name));
  const std::string facility(rest.substr(0, bar));
  const std::string command(rest.substr(bar + 1));
  // The automation probes exist only under --automation and need no grant.
  const bool probe = facility == "automation" && automation_;
  // With no permission check set up, everything but the probes is refused. The check reads the
  // arguments, so it has to come before the invocation is moved into the Call.
  if (!probe && (!context_.permissions || !context_.permissions(label, facility, command, invocation.args)))
    return invocation.reply.reject(tsr::text::short_prefix(name) + " not allowed for window " + label);
  // Shared, so that a command that finishes later can keep the call and answer it then. False from
  // run_facility_command means that it knows no such command, and the refusal is given here.
  auto call = std::make_shared<Call>(*this, std::move(invocation));
  if (!run_facility_command(*this, facility, command, call)) call->answer_error(command_not_found(name));
}

// ---- the app scheme ----

void Shell::serve_scheme_request(WebKitURISchemeRequest* request) {
  static const std::vector<std::pair<std::string, std::string>> kNoHeaders;
  const std::optional<std::string> path = scheme_request_path(request);
  // No path means another host or a path that was turned down; either is told apart from a missing
  // asset, which gets 404.
  if (!path) return respond(request, 403, "Forbidden", "text/plain", "refused", kNoHeaders);
  const AssetLookup lookup = context_.assets ? context_.assets->get(*path) : AssetLookup{};
  switch (lookup.status) {
    case AssetStatus::Found:
      return respond(request, 200, "OK", lookup.asset.mime_type, lookup.asset.body, lookup.asset.headers);
    case AssetStatus::Refused: return respond(request, 403, "Forbidden", "text/plain", "refused", kNoHeaders);
    case AssetStatus::NotFound: break;
  }
  // Reached for a missing asset. A request has to be answered whatever the lookup gives, or the
  // page would go on waiting for it.
  respond(request, 404, "Not Found", "text/plain", "not found", kNoHeaders);
}

}  // namespace app_lib::shell
