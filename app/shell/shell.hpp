#pragma once
// The desktop shell: a GtkApplication whose windows each show one
// WebKitWebView on the app scheme tessiro://localhost/, the page runtime
// window.__TESSIRO__, the bridge between page and native side, and the
// facility commands behind the permission hook.
//
// Everything here runs on the main thread unless a function says otherwise.
// Commands and services reach the shell through app_lib::AppHandle; the
// desktop integration gets the GTK objects through shell_of().

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/app.hpp"
#include "core/command.hpp"
#include "core/opener.hpp"
#include "shell/context.hpp"

namespace app_lib::shell {

class Shell final : public AppHandle, public ChannelSink {
 public:
  using SetupHook = std::function<tsr::Status(AppHandle&)>;
  using MenuHandler = std::function<void(AppHandle&, std::string_view id)>;
  using CommandHandler = std::function<bool(AppHandle&, Invocation&)>;
  using OpenedHandler = std::function<void(AppHandle&, const std::vector<std::string>& urls)>;

  Shell();
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void set_setup_hook(SetupHook hook) { setup_hook_ = std::move(hook); }
  void set_menu_handler(MenuHandler handler) { menu_handler_ = std::move(handler); }
  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
  void set_opened_handler(OpenedHandler handler) { opened_handler_ = std::move(handler); }
  void set_context(AppContext context) { context_ = std::move(context); }

  // Runs the application until its last window closes; returns the exit status.
  int run(int argc, char** argv);

  // ---- AppHandle (any thread) ----
  tsr::Status emit(std::string_view event, const Value& payload) override;
  tsr::Status emit_to(std::string_view window_label, std::string_view event, const Value& payload) override;
  void run_on_main(std::function<void()> fn) override;
  tsr::Status open_url(std::string_view url) override;
  std::string test_opener() const override { return test_opener_; }
  Pools& pools() override { return *pools_; }
  StateRegistry& states() override { return states_; }
  std::shared_ptr<ChannelSink> channel_sink() override { return channel_sink_; }

  // ---- ChannelSink (any thread) ----
  tsr::Status deliver(const std::string& window_label, std::uint64_t channel_id, std::uint64_t index,
                      std::string json_text) override;

  // ---- main thread ----
  // A native menu item was chosen (the menu bar calls this).
  void menu_item_chosen(std::string_view id);
  GtkApplication* application() const { return app_; }
  GtkWindow* window(std::string_view label) const;
  WebKitWebView* web_view(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  // Opens another window with its own web view on the app scheme; fails when
  // the label is taken.
  tsr::Status open_window(const WindowConfig& config);
  tsr::Status close_window(std::string_view label);
  bool automation() const { return automation_; }
  // The next preset dialog answer of the automation test option, if any.
  std::optional<Value> take_dialog_answer();
  bool has_dialog_answers() const { return dialog_answers_.has_value(); }
  // Ends the event loop with this status; with restart the program starts again.
  void request_exit(int status, bool restart);
  const PermissionHook& permissions() const { return context_.permissions; }
  const std::shared_ptr<app_context::PermissionTable>& permission_table() const { return context_.permission_table; }
  // The updater's configuration (the installed version and the manifest addresses).
  const std::string& version() const { return context_.version; }
  const std::vector<std::string>& update_endpoints() const { return context_.update_endpoints; }
  // The program that opens files with their default application: the
  // desktop's opener, or the test opener where the run named one.
  std::string opener_program() const { return test_opener_.empty() ? std::string(kDesktopOpener) : test_opener_; }

  // Page side (used by the bridge's callbacks).
  void handle_page_message(WebKitWebView* view, const std::string& text);
  void serve_scheme_request(WebKitURISchemeRequest* request);
  void window_destroyed(GtkWindow* window);

  // Closing a window whose page listens for kCloseRequestedEvent: the close
  // is stopped and the page is told; the page then quits the program, closes
  // the window itself (allow_close) or keeps it open.
  static constexpr std::string_view kCloseRequestedEvent = "tsr:close-requested";
  // How long a page that has not run a close request at all (hung, or busy
  // for good) may hold the window: a later close request then closes it. A
  // page that ran it holds the window until it lets it go.
  static constexpr gint64 kUnansweredCloseMicros = 5 * G_USEC_PER_SEC;
  // The page of this window starts or stops listening for close requests.
  void set_close_guard(std::string_view label, bool on);
  // The window's next close goes through (the page's own close).
  void allow_close(std::string_view label);
  // A close request for the window: true when the close is stopped.
  bool close_requested(GtkWindow* window);
  // The page of the window (its serial) has run the close request sent at that time.
  void close_request_ran(std::string_view label, std::uint64_t serial, gint64 sent_at);
  // A new page in the view: its listeners are gone.
  void page_load_started(WebKitWebView* web_view);

  // The view's web process ended without being asked to: the page is gone,
  // so it no longer holds the window, and it is loaded again with
  // kReloadedQuery added to its address (the page then brings the song back
  // and says what happened). A page that keeps ending, more than
  // kReloadsPerMinute times within a minute, is left as it is.
  static constexpr std::string_view kReloadedQuery = "reloaded=after-crash";
  static constexpr int kReloadsPerMinute = 3;
  void web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason);

 private:
  struct View {
    std::string label;
    std::uint64_t serial = 0;
    GtkWindow* window = nullptr;
    WebKitWebView* web_view = nullptr;
    bool close_guard = false;
    bool close_allowed = false;
    // When the last close request was sent to the page (0: none), and whether
    // the page has called the native side since.
    gint64 close_sent_at = 0;
    bool heard_since_close = true;
    // The page below tessiro://localhost/, and when its web process last
    // ended unasked (monotonic microseconds, newest last, within a minute).
    std::string page;
    std::vector<gint64> ended_at;
  };
  View* find_view_mut(std::string_view label);

  void startup();
  void activate();
  void open_files(GFile** files, int count);
  bool parse_local_options(GVariantDict* options);
  WebKitWebView* create_web_view(const std::string& label);
  const View* find_view(std::string_view label) const;
  const View* find_view(WebKitWebView* web_view) const;
  void reply_to_page(const std::string& label, std::uint64_t serial, double call_id, const Reply& reply);
  void call_page(WebKitWebView* view, const char* body, GVariant* arguments);
  void run_facility(const std::string& label, const std::string& name, Invocation invocation);

  static void on_startup(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_open(GApplication*, GFile** files, gint count, const gchar* hint, gpointer self);
  static gint on_local_options(GApplication*, GVariantDict* options, gpointer self);

  AppContext context_;
  SetupHook setup_hook_;
  MenuHandler menu_handler_;
  CommandHandler command_handler_;
  OpenedHandler opened_handler_;

  GtkApplication* app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<View> views_;
  std::uint64_t next_serial_ = 1;
  bool automation_ = false;
  std::optional<std::vector<Value>> dialog_answers_;
  // --test-opener (only with --automation): the program that takes every
  // hand-off to the system; empty in a user's run.
  std::string test_opener_;
  std::size_t next_dialog_answer_ = 0;
  int exit_status_ = 0;
  bool restart_ = false;
  bool started_ = false;

  std::atomic<bool> alive_{true};
  StateRegistry states_;
  std::unique_ptr<Pools> pools_;
  std::shared_ptr<ChannelSink> channel_sink_;
};

// The shell behind an application handle, or null for any other handle.
Shell* shell_of(AppHandle& app);

}  // namespace app_lib::shell
