#pragma once
// The page's web view. The page runs in a helper program shipped beside the
// plug-in (tessiro-plugin-webview: GTK 3 and WebKitGTK in a GtkPlug) that this
// component starts and embeds by its X window id. They talk over a socket
// pair the helper inherits, one JSON object per line: the helper asks for
// page files and calls native functions; this side answers, sends events and
// sets the zoom. The helper is another process, so its failure never takes
// the host down: this component then shows a message in its place. The
// helper starts only once the view is on screen: a host that makes an editor
// just to learn whether there is one starts nothing.

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "EditorResources.h"

namespace tessiro_plugin {

class PageView : public juce::Component, private juce::Timer {
 public:
  using Reply = std::function<void(const juce::var&)>;
  struct Handlers {
    // A native function call of the page; `reply` may be called later, on the message thread.
    std::function<void(const juce::String& name, const juce::Array<juce::var>& args, Reply reply)> call;
    // A file of the page by request path ("/" for the start page).
    std::function<std::optional<PageResource>(const juce::String& path)> resource;
    // Why the page cannot be shown now ("" when it can); asked before the helper starts.
    std::function<juce::String()> refusal;
    // The page's file input asks for a file ("*.mid;*.midi", "" for any):
    // `done` gets the files chosen, none when the dialog was cancelled.
    std::function<void(const juce::String& patterns, bool multiple, std::function<void(const juce::StringArray&)> done)>
        choose;
  };

  // The largest page file the helper can be sent (in one message, as Base64).
  static bool fitsOneMessage(size_t bytes);

  // The helper starts once the view shows; a missing helper leaves the message.
  PageView(const juce::File& helper, Handlers handlers);
  ~PageView() override;

  // Starts the helper now, once (the view does so itself when it first shows).
  void startHelper();
  // Sends an event to the page (only while this component is visible and the helper runs).
  void emitEvent(const juce::String& name, const juce::var& payload);
  // Sets the page's zoom; false while the helper has no web view yet (the
  // zoom is then kept and applied as soon as the page shows).
  bool setZoom(double zoom);
  // Prints a PDF through the helper's print dialog; `done` gets whether it printed.
  bool print(const juce::File& pdf, const juce::String& title, std::function<void(bool)> done);
  // Whether the helper runs and has shown its page.
  bool pageShown() const { return embedded != nullptr; }
  // The helper's process id, or -1.
  pid_t helperProcess() const { return pid; }
  // From now on a bare space key in the page goes to the host's window while
  // `*on` holds (the helper keeps it from the page then). False while the
  // view has no window of its own yet.
  bool watchBareSpace(const std::atomic<bool>* on);
  // The message shown in place of the page ("" while the page is shown).
  const juce::String& message() const { return status; }
  // The view goes (its editor closes): the page writes what it holds, its
  // calls handled here as they come, and once it has answered "unloaded" (or
  // `limitMs` has passed) the helper ends. Writes already on their way reach
  // the editor first, a state of megabytes too.
  void unloadNow(int limitMs);

#if TSR_PLUGIN_FAULT_SWITCH
  // Test build: makes a request fail on the plug-in's own X connection and
  // waits until its error has been reported.
  static void failAnXRequestForTesting();
#endif

  void paint(juce::Graphics& g) override;
  void resized() override;

 private:
  void timerCallback() override;
  void start(const juce::File& helper);
  void sendSpaceForwarding();
  void handSpaceToHost(bool press);
  void handleLine(const std::string& line);
  void send(const juce::var& message);
  void flush();
  void readAvailable();
  void helperGone(const juce::String& why);
  // Whether the view can be seen: shown, and its window mapped up to the
  // root (a host may hide its window without telling the editor).
  bool viewable() const;
  void unloadWhileHidden();
  void endHelper();

  Handlers handlers;
  juce::File helperFile;
  bool started = false;
  // The page is not kept loaded while the view stays hidden: it is asked to
  // hand over what it holds, then its helper ends; it starts again when shown.
  juce::uint32 hiddenSince = 0;
  bool unloading = false;
  int ticks = 0;
  const std::atomic<bool>* spaceForwarding = nullptr;
  bool spaceForwardingSent = false;
  bool lastSpaceForwarding = false;
  pid_t pid = -1;
  int channel = -1;
  std::string incoming, outgoing;
  std::unique_ptr<juce::XEmbedComponent> embedded;
  juce::String status;
  double zoom = 1.0;
  int nextPrint = 1;
  std::map<int, std::function<void(bool)>> prints;
};

}  // namespace tessiro_plugin
