// tessiro-plugin-webview: shows the plug-in's page in a GtkPlug that the
// plug-in's editor embeds by its X window id.
//
//   tessiro-plugin-webview --channel=FD --parent=PID
//
// FD is the editor's end of a socket pair, one JSON object per line. To the
// editor: {"type":"ready","window":id}, {"type":"call","id","name","args"},
// {"type":"resource","id","path"}, {"type":"printed","id","ok"}, {"type":"unloaded"}. From it:
// {"type":"reply","id","value"}, {"type":"event","name","payload"},
// {"type":"resource","id","status","mime","data"(Base64)}, {"type":"zoom",
// "value"}, {"type":"print","id","file","title"}, {"type":"chosen","id","files"}
// (paths; none: the dialog was cancelled), {"type":"unload"} (the page
// writes what it holds, then "unloaded" answers), {"type":"spaceForwarding",
// "on"}; while that is on, a bare space key never reaches the page and goes
// to the editor as {"type":"hostKey","press"}. The helper ends when the
// channel closes or its parent dies.
//
// The page keeps nothing of its own between two openings: its web storage
// lives in memory only, so that every instance of the plug-in starts from
// what its host project holds (the page reads that through qvGetState).
//
// With TESSIRO_PLUGIN_AUTOMATION=1 in the environment (and WebKit's
// WEBKIT_INSPECTOR_SERVER) WebKitWebDriver may drive the page, for the
// end-to-end tests.

#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_painting.hpp"
#include "shell/scheme_response.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

// After our own headers: X11's macros (Bool, Status) would clash with them.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

namespace {

#include "page_bridge.inc"

using tsr::json::Value;

constexpr std::string_view kOrigin = app_lib::shell::kAppOrigin;

struct Helper {
  int channel = -1;
  bool spaceForwarding = false;
  bool automation = false;
  std::string incoming, outgoing;
  guint writeWatch = 0;
  GtkWidget* plug = nullptr;
  WebKitWebView* view = nullptr;
  std::uint64_t nextRequest = 1;
  std::map<std::uint64_t, WebKitURISchemeRequest*> requests;
  // The open dialog the page's file input asked the editor for (0: none).
  std::uint64_t nextChooser = 1, pageChooser = 0;
};

Helper helper;

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

void quit() {
  // Nothing to save: the editor owns every piece of state.
  _exit(0);
}

gboolean onWritable(gint fd, GIOCondition, gpointer) {
  while (!helper.outgoing.empty()) {
    const ssize_t sent = send(fd, helper.outgoing.data(), helper.outgoing.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      helper.outgoing.erase(0, static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    quit();
  }
  helper.writeWatch = 0;
  return G_SOURCE_REMOVE;
}

void sendToEditor(const Value& message) {
  helper.outgoing += tsr::json::to_string(message);
  helper.outgoing += '\n';
  if (helper.writeWatch == 0)
    helper.writeWatch = g_unix_fd_add(helper.channel, G_IO_OUT, onWritable, nullptr);
}

Value message(const char* type) {
  Value m = Value::object();
  m.push_member("type", type);
  return m;
}

// An integer of the editor's messages (written signed or unsigned).
std::optional<std::int64_t> integerOf(const Value* v) {
  if (v == nullptr || !v->is_integer()) return std::nullopt;
  if (v->kind() == tsr::json::Kind::UInt) return static_cast<std::int64_t>(v->as_uint());
  return v->as_int();
}

std::string textOf(const Value* v) { return v != nullptr && v->is_string() ? v->as_string() : std::string(); }

// Hands an event to the page's listeners.
void dispatchToPage(const std::string& event, const Value& payload) {
  if (helper.view == nullptr) return;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "event", app_lib::shell::variant_string(event));
  g_variant_builder_add(&b, "{sv}", "payload", app_lib::shell::variant_string(tsr::json::to_string(payload)));
  webkit_web_view_call_async_javascript_function(
      helper.view, "window.__JUCE__ && window.__JUCE__.backend.__dispatch(event, payload); return null;", -1,
      g_variant_builder_end(&b), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void finishResource(const Value& m) {
  const auto id = integerOf(m.find("id"));
  if (!id) return;
  const auto it = helper.requests.find(static_cast<std::uint64_t>(*id));
  if (it == helper.requests.end()) return;
  WebKitURISchemeRequest* request = it->second;
  helper.requests.erase(it);
  static const std::vector<std::pair<std::string, std::string>> kNoHeaders;
  if (integerOf(m.find("status")) == 200) {
    gsize length = 0;
    guchar* bytes = g_base64_decode(textOf(m.find("data")).c_str(), &length);
    const std::string body(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    app_lib::shell::respond(request, 200, "OK", textOf(m.find("mime")), body, kNoHeaders);
  } else {
    app_lib::shell::respond(request, 404, "Not Found", "text/plain", "not found", kNoHeaders);
  }
  g_object_unref(request);
}

void printed(std::int64_t id, bool ok) {
  Value m = message("printed");
  m.push_member("id", id);
  m.push_member("ok", ok);
  sendToEditor(m);
}

struct PrintRequest {
  std::int64_t id;
  std::string file;
  std::string title;
};

void onPrintJobDone(GtkPrintJob*, gpointer data, const GError* error) {
  auto* request = static_cast<PrintRequest*>(data);
  printed(request->id, error == nullptr);
}

void onPrintDialogResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<PrintRequest*>(data);
  GtkPrintUnixDialog* unix = GTK_PRINT_UNIX_DIALOG(dialog);
  GtkPrinter* printer = response == GTK_RESPONSE_OK ? gtk_print_unix_dialog_get_selected_printer(unix) : nullptr;
  if (printer == nullptr) {
    printed(request->id, false);
    delete request;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    return;
  }
  GtkPrintJob* job = gtk_print_job_new(request->title.c_str(), printer, gtk_print_unix_dialog_get_settings(unix),
                                       gtk_print_unix_dialog_get_page_setup(unix));
  GError* error = nullptr;
  if (!gtk_print_job_set_source_file(job, request->file.c_str(), &error)) {
    g_clear_error(&error);
    printed(request->id, false);
    delete request;
    g_object_unref(job);
  } else {
    gtk_print_job_send(job, onPrintJobDone, request, [](gpointer d) { delete static_cast<PrintRequest*>(d); });
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void startPrint(const Value& m) {
  const auto id = integerOf(m.find("id"));
  if (!id) return;
  auto* request = new PrintRequest{*id, textOf(m.find("file")), textOf(m.find("title"))};
  GtkWidget* dialog = gtk_print_unix_dialog_new(request->title.c_str(), nullptr);
  gtk_print_unix_dialog_set_manual_capabilities(
      GTK_PRINT_UNIX_DIALOG(dialog),
      static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_PAGE_SET));
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(onPrintDialogResponse), request);
  gtk_widget_show(dialog);
}

// The file patterns of a file input's accept attribute, each as written and
// in capitals ("*.mid;*.MID"); "" when it names none (MIME types are left out).
std::string acceptedPatterns(const std::string& accept) {
  std::string patterns;
  const auto add = [&](const std::string& pattern) {
    if (pattern.size() < 2 || pattern.find(';') != std::string::npos) return;
    std::string upper = pattern;
    for (char& c : upper) c = g_ascii_toupper(c);
    for (const std::string& p : {pattern, upper}) {
      if ((";" + patterns + ";").find(";" + p + ";") != std::string::npos) continue;
      if (!patterns.empty()) patterns += ';';
      patterns += p;
    }
  };
  for (size_t at = 0; at <= accept.size();) {
    size_t end = accept.find(',', at);
    if (end == std::string::npos) end = accept.size();
    std::string item = accept.substr(at, end - at);
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (startsWith(item, ".")) add("*" + item);
    at = end + 1;
  }
  return patterns;
}

// A chosen file's bytes handed to the page at most: past the largest file
// the page imports, so that it still sees one too large and says so.
constexpr gsize kMaxChosenBytes = gsize{64} << 20;

// The page's file input was clicked (page_bridge.js kept WebKit's own dialog
// from opening): the editor shows its open dialog.
void chooseForPage(const Value& data) {
  helper.pageChooser = helper.nextChooser++;
  Value m = message("choose");
  m.push_member("id", helper.pageChooser);
  m.push_member("patterns", acceptedPatterns(textOf(data.find("accept"))));
  const Value* multiple = data.find("multiple");
  m.push_member("multiple", multiple != nullptr && multiple->is_bool() && multiple->as_bool());
  sendToEditor(m);
}

// The editor's dialog has answered: the files chosen (none: cancelled) go
// into the page's file input, read here.
void finishChooser(const Value& m) {
  const auto id = integerOf(m.find("id"));
  if (!id || static_cast<std::uint64_t>(*id) != helper.pageChooser || helper.view == nullptr) return;
  helper.pageChooser = 0;
  Value files = Value::array();
  if (const Value* list = m.find("files"); list != nullptr && list->is_array()) {
    for (const Value& path : list->as_array()) {
      if (!path.is_string() || path.as_string().empty()) continue;
      GFile* file = g_file_new_for_path(path.as_string().c_str());
      GFileInputStream* in = g_file_read(file, nullptr, nullptr);
      std::string bytes;
      bool read = in != nullptr;
      while (read && bytes.size() <= kMaxChosenBytes) {
        char buffer[65536];
        const gssize got = g_input_stream_read(G_INPUT_STREAM(in), buffer, sizeof buffer, nullptr, nullptr);
        if (got < 0) read = false;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
      }
      if (in != nullptr) g_object_unref(in);
      gchar* name = g_file_get_basename(file);
      g_object_unref(file);
      if (read) {
        gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
        Value chosen = Value::object();
        chosen.push_member("name", std::string(name != nullptr ? name : ""));
        chosen.push_member("base64", std::string(base64));
        files.push_back(std::move(chosen));
        g_free(base64);
      }
      g_free(name);
    }
  }
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "files", app_lib::shell::variant_string(tsr::json::to_string(files)));
  webkit_web_view_call_async_javascript_function(
      helper.view, "window.__tessiroChosen && window.__tessiroChosen(JSON.parse(files)); return null;", -1,
      g_variant_builder_end(&b), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The page goes away as when it is left: it writes what it holds to the
// editor (its calls go out before the answer), then the editor hears "unloaded".
void unloadPage() {
  if (helper.view == nullptr) return sendToEditor(message("unloaded"));
  webkit_web_view_call_async_javascript_function(
      helper.view, "window.dispatchEvent(new Event('pagehide')); return null;", -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
          g_object_unref(value);
        g_clear_error(&error);
        sendToEditor(message("unloaded"));
      },
      nullptr);
}

void handleLine(const std::string& line) {
  auto parsed = tsr::json::parse(line);
  if (!parsed.ok() || !parsed.value().is_object()) return;
  const Value& m = parsed.value();
  const std::string type = textOf(m.find("type"));
  if (type == "reply") {
    Value payload = Value::object();
    const Value* id = m.find("id");
    const Value* value = m.find("value");
    payload.push_member("promiseId", id != nullptr ? *id : Value());
    payload.push_member("result", value != nullptr ? *value : Value());
    dispatchToPage("__juce__complete", payload);
  } else if (type == "event") {
    const Value* payload = m.find("payload");
    dispatchToPage(textOf(m.find("name")), payload != nullptr ? *payload : Value());
  } else if (type == "resource") {
    finishResource(m);
  } else if (type == "zoom") {
    const Value* zoom = m.find("value");
    if (zoom != nullptr && zoom->is_number() && helper.view != nullptr) {
      const double target = zoom->as_double();
      if (std::abs(webkit_web_view_get_zoom_level(helper.view) - target) > 0.001)
        webkit_web_view_set_zoom_level(helper.view, target);
    }
  } else if (type == "unload") {
    unloadPage();
  } else if (type == "print") {
    startPrint(m);
  } else if (type == "chosen") {
    finishChooser(m);
  } else if (type == "spaceForwarding") {
    const Value* on = m.find("on");
    helper.spaceForwarding = on != nullptr && on->is_bool() && on->as_bool();
  }
}

gboolean onReadable(gint fd, GIOCondition, gpointer) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      helper.incoming.append(buffer, static_cast<size_t>(got));
      size_t end;
      while ((end = helper.incoming.find('\n')) != std::string::npos) {
        const std::string line = helper.incoming.substr(0, end);
        helper.incoming.erase(0, end + 1);
        handleLine(line);
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    quit();  // the editor has gone
  }
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  static const std::vector<std::pair<std::string, std::string>> kNoHeaders;
  const std::optional<std::string> path = app_lib::shell::scheme_request_path(request);
  if (!path) return app_lib::shell::respond(request, 403, "Forbidden", "text/plain", "refused", kNoHeaders);
  const std::uint64_t id = helper.nextRequest++;
  helper.requests[id] = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  Value m = message("resource");
  m.push_member("id", id);
  m.push_member("path", *path == "index.html" ? std::string("/") : "/" + *path);
  sendToEditor(m);
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  // Only the plug-in's own page may call native functions.
  const char* current = helper.view != nullptr ? webkit_web_view_get_uri(helper.view) : nullptr;
  if (current == nullptr || !startsWith(current, kOrigin)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  auto parsed = tsr::json::parse(text);
  g_free(text);
  if (!parsed.ok() || !parsed.value().is_object()) return;
  const Value& event = parsed.value();
  const Value* data = event.find("data");
  if (textOf(event.find("event")) == "__tessiro__fileInput" && data != nullptr && data->is_object())
    return chooseForPage(*data);
  if (textOf(event.find("event")) != "__juce__invoke" || data == nullptr || !data->is_object()) return;
  const Value* id = data->find("resultId");
  const Value* params = data->find("params");
  if (id == nullptr || !id->is_number()) return;
  Value call = message("call");
  call.push_member("id", *id);
  call.push_member("name", textOf(data->find("name")));
  call.push_member("args", params != nullptr && params->is_array() ? *params : Value::array());
  sendToEditor(call);
}

// A bare space (no modifier, Caps Lock included) while forwarding is on: the
// editor hands it to the host, and the page never sees it.
gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer) {
  constexpr guint kModifiers = GDK_SHIFT_MASK | GDK_LOCK_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK |
                               GDK_HYPER_MASK | GDK_META_MASK;
  if (!helper.spaceForwarding || event->keyval != GDK_KEY_space || (event->state & kModifiers) != 0) return FALSE;
  Value m = message("hostKey");
  m.push_member("press", event->type == GDK_KEY_PRESS);
  sendToEditor(m);
  return TRUE;
}

GtkWidget* onAutomationCreateView(WebKitAutomationSession*, gpointer) { return GTK_WIDGET(helper.view); }

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Tessiro plug-in");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), nullptr);
}

WebKitWebView* createView() {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (helper.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), nullptr);
  }
  webkit_web_context_register_uri_scheme(context, "tessiro", onSchemeRequest, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tessiro");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tessiro");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(std::string(kPageBridge).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-received::tessiroPlugin", G_CALLBACK(onScriptMessage), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "tessiroPlugin");
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            helper.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(app_lib::shell::on_decide_policy), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(onKey), nullptr);
  g_signal_connect(view, "key-release-event", G_CALLBACK(onKey), nullptr);
  return view;
}

long argumentNumber(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (startsWith(a, name)) return std::strtol(argv[i] + name.size(), nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const long channel = argumentNumber(argc, argv, "--channel=");
  const long parent = argumentNumber(argc, argv, "--parent=");
  if (channel < 0 || parent <= 0) {
    std::fprintf(stderr, "usage: tessiro-plugin-webview --channel=FD --parent=PID\n");
    return 2;
  }
  // The helper never outlives the plug-in's process.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != static_cast<pid_t>(parent)) return 1;
  helper.channel = static_cast<int>(channel);
  const char* automation = g_getenv("TESSIRO_PLUGIN_AUTOMATION");
  helper.automation = automation != nullptr && std::string_view(automation) == "1";
  g_setenv("GDK_BACKEND", "x11", TRUE);
  // Before GTK and WebKit start threads and processes (which inherit the
  // environment); on a software renderer without WebKit's compositor too.
  app_lib::painting::choose_for_this_process("tessiro-plugin-webview", {.without_compositor = true});
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "tessiro-plugin-webview: no X display\n");
    return 1;
  }
  helper.view = createView();
  helper.plug = gtk_plug_new(0);
  gtk_container_add(GTK_CONTAINER(helper.plug), GTK_WIDGET(helper.view));
  g_signal_connect(helper.plug, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { quit(); }), nullptr);
  gtk_widget_show_all(helper.plug);
  g_unix_fd_add(helper.channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onReadable, nullptr);
  webkit_web_view_load_uri(helper.view, std::string(kOrigin).c_str());
  Value ready = message("ready");
  ready.push_member("window", static_cast<std::uint64_t>(gtk_plug_get_id(GTK_PLUG(helper.plug))));
  sendToEditor(ready);
  gtk_main();
  return 0;
}
