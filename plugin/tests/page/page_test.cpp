// The editor with its real web view under an X server: the helper program
// shows a small test page that calls the bridge and records what it hears in
// the host state. Also: the helper's life follows the editor's, and a killed
// helper leaves the host rendering and the editor showing its message.
// JUCE's X11 declarations, for the plug-in's own connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "editor_support.hpp"
#include "processor_rig.hpp"

using namespace plugin_test;

#include "proc_files.hpp"
#include "x11_atoms.hpp"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace {

const bool windowManagerAtoms = makeWindowManagerAtoms();

// Our own child processes that have not been reaped.
int childProcesses() {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  while (const dirent* entry = readdir(proc)) {
    if (!juce::String(entry->d_name).containsOnly("0123456789")) continue;
    const juce::String stat = readProcFile("/proc/" + juce::String(entry->d_name) + "/stat");
    if (stat.isEmpty()) continue;
    const juce::StringArray fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), true);
    if (fields.size() > 1 && fields[1].getIntValue() == getpid()) ++count;
  }
  closedir(proc);
  return count;
}

bool alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

struct HostWindow {
  Rig rig;
  double beat = 0.0;
  double bpm = 120.0;
  bool playing = false;
  std::unique_ptr<juce::DocumentWindow> window;
  std::unique_ptr<TessiroEditor> editor;

  HostWindow() {
    rig.prepare(48000.0, 512);
    window = std::make_unique<juce::DocumentWindow>("host", juce::Colours::black, 0);
    window->setUsingNativeTitleBar(true);
    open();
  }
  ~HostWindow() {
    close();
    window.reset();
  }
  void open() {
    editor.reset(static_cast<TessiroEditor*>(rig.processor.createEditor()));
    window->setContentNonOwned(editor.get(), true);
    window->setVisible(true);
  }
  void close() {
    window->clearContentComponent();
    editor.reset();
  }
  // Runs the message loop and the host's audio blocks until the condition holds.
  bool runUntil(const std::function<bool()>& done, int milliseconds = 60000) {
    return pumpUntil([&] {
      rig.head.at(beat, bpm, playing);
      rig.block(512);
      if (playing) beat += 512.0 * bpm / 60.0 / 48000.0;
      return done();
    }, milliseconds);
  }
  juce::var report() {
    juce::String text;
    {
      const juce::ScopedLock lock(rig.processor.stateLock);
      text = rig.processor.stateText;
    }
    return juce::JSON::parse(text);
  }
};

// The test page's ui folder in the scratch home.
juce::File testPageFolder(const ScratchHome& home) {
  const juce::File ui = home.root.getChildFile("ui");
  ui.createDirectory();
  juce::File(TSR_PLUGIN_TEST_FIXTURES "/page/index.html").copyFileTo(ui.getChildFile("index.html"));
  juce::File(TSR_PLUGIN_TEST_FIXTURES "/generate_request.json").copyFileTo(ui.getChildFile("generate_request.json"));
  return ui;
}

// Editors made while it lives show the test page through the real helper.
struct TestPageInUse {
  ScratchHome home;
  TestPageInUse() {
    TessiroEditor::helperForTesting = juce::File(TSR_PLUGIN_WEBVIEW_HELPER);
    TessiroEditor::uiFolderForTesting = testPageFolder(home);
  }
  ~TestPageInUse() {
    TessiroEditor::dialogForTesting = nullptr;
    TessiroEditor::helperForTesting = juce::File();
    TessiroEditor::uiFolderForTesting = juce::File();
  }
};

}  // namespace

// The host's X error handler: a host's (Xlib's default, a toolkit's) ends
// the program; this one counts what it is told, per connection.
int hostHeardOurs = 0, hostHeardItsOwn = 0;
Display* hostDisplay = nullptr;
int hostErrorHandler(Display* display, XErrorEvent*) {
  (display == hostDisplay ? hostHeardItsOwn : hostHeardOurs) += 1;
  return 0;
}

// First in this program: the plug-in takes its place in front of the host's
// handler once, when its first editor shows.
TEST(EditorPage, NoXErrorOfThePluginsConnectionReachesTheHost) {
  ScratchHome home;
  TessiroEditor::helperForTesting = juce::File(TSR_PLUGIN_WEBVIEW_HELPER);
  hostDisplay = XOpenDisplay(nullptr);
  ASSERT_NE(hostDisplay, nullptr);
  {
    HostWindow host;
    XSetErrorHandler(&hostErrorHandler);
    ASSERT_TRUE(host.runUntil([&] { return host.editor->pageView()->pageShown(); }));
    tessiro_plugin::PageView::failAnXRequestForTesting();
    EXPECT_EQ(hostHeardOurs, 0);
    // Every other connection's errors still reach the host's handler.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(hostDisplay, 0x7ffffffe, &root, &parent, &children, &count);
    XSync(hostDisplay, False);
    EXPECT_EQ(hostHeardItsOwn, 1);
    // Closing and opening the editor again and again leaves the host's handler unheard.
    for (int i = 0; i < 5; ++i) {
      host.close();
      tessiro_plugin::PageView::failAnXRequestForTesting();
      host.open();
      ASSERT_TRUE(host.runUntil([&] { return host.editor->pageView()->pageShown(); }));
    }
    EXPECT_EQ(hostHeardOurs, 0);
  }
  XCloseDisplay(hostDisplay);
  TessiroEditor::helperForTesting = juce::File();
}

TEST(EditorPage, TheTestPageReachesTheBridgeAndHearsTheHost) {
  ScratchHome home;
  const juce::File ui = testPageFolder(home);
  ASSERT_TRUE(ui.getChildFile("generate_request.json").existsAsFile());
  home.root.getChildFile("secret.txt").replaceWithText("secret");
  TessiroEditor::helperForTesting = juce::File(TSR_PLUGIN_WEBVIEW_HELPER);
  TessiroEditor::uiFolderForTesting = ui;

  HostWindow host;
  ASSERT_TRUE(host.runUntil([&] { return host.editor->pageView()->pageShown(); })) << host.editor->pageView()->message();
  ASSERT_TRUE(host.runUntil([&] { return static_cast<bool>(host.report()["ready"]); }));
  juce::var report = host.report();
  EXPECT_FALSE(static_cast<bool>(report["desktopMarker"]));
  EXPECT_EQ(report["version"].toString(), "1.1.1");
  EXPECT_EQ(report["hostInfo"].toString(), R"({"wrapper":"Undefined","host":"Unknown","kind":"instrument"})");
  EXPECT_TRUE(report["generate"].toString().startsWith("{\"output\":")) << report["generate"].toString();
  EXPECT_TRUE(static_cast<bool>(report["write"]));
  EXPECT_EQ(juce::JSON::parse(report["list"].toString())[0]["file"].toString(), "Song.tsr");
  EXPECT_EQ(report["read"].toString(), "{\"name\":\"Song\"}");
  EXPECT_TRUE(static_cast<bool>(report["rename"]));
  EXPECT_EQ(report["readMoved"].toString(), "{\"name\":\"Song\"}");
  EXPECT_TRUE(static_cast<bool>(report["deleted"]));
  EXPECT_NE(static_cast<int>(report["escape"]), 200);
  EXPECT_FALSE(home.projects().getChildFile("Moved.tsr").exists());

  // The host changes tempo and plays, then stops.
  host.bpm = 130.0;
  host.playing = true;
  const auto heard = [&](const char* list, const std::function<bool(const juce::var&)>& match) {
    const juce::var events = host.report()[list];
    for (int i = 0; i < events.size(); ++i)
      if (match(events[i])) return true;
    return false;
  };
  EXPECT_TRUE(host.runUntil([&] {
    return heard("tempo", [](const juce::var& e) { return std::abs(static_cast<double>(e["bpm"]) - 130.0) < 1e-6; });
  }));
  EXPECT_TRUE(host.runUntil([&] { return heard("transport", [](const juce::var& e) { return static_cast<bool>(e["playing"]); }); }));
  host.playing = false;
  EXPECT_TRUE(host.runUntil([&] {
    const juce::var events = host.report()["transport"];
    return events.size() > 0 && !static_cast<bool>(events[events.size() - 1]["playing"]);
  }));

  // The zoom follows the editor's size: 1.0 at 1240 x 740, 0.75 at 930 x 555,
  // so that the page keeps its 1240 x 740 CSS pixels.
  const auto pageSize = [&](int w, int h) {
    const juce::var r = host.report();
    return std::abs(static_cast<int>(r["width"]) - w) <= 2 && std::abs(static_cast<int>(r["height"]) - h) <= 2;
  };
  host.editor->setSize(1240, 740);
  EXPECT_TRUE(host.runUntil([&] { return pageSize(1240, 740); }, 20000)) << juce::JSON::toString(host.report()["width"]);
  host.editor->setSize(930, 555);
  EXPECT_TRUE(host.runUntil([&] { return pageSize(1240, 740); }, 20000)) << juce::JSON::toString(host.report()["width"]);
  host.editor->setSize(1116, 740);  // 0.9
  EXPECT_TRUE(host.runUntil([&] { return pageSize(1240, 822); }, 20000)) << juce::JSON::toString(host.report()["height"]);

  // A file dropped on the editor.
  const juce::File midi = home.root.getChildFile("drop.mid");
  midi.replaceWithText("MThd");
  host.editor->filesDropped({midi.getFullPathName()}, 10, 10);
  ASSERT_TRUE(host.runUntil([&] { return host.report()["dropped"].size() > 0; }));
  const juce::var dropped = host.report()["dropped"][0];
  EXPECT_EQ(dropped["fileName"].toString(), "drop.mid");
  EXPECT_EQ(dropped["name"].toString(), "drop");
  EXPECT_EQ(dropped["data"].toString(), juce::Base64::toBase64("MThd", 4));

  TessiroEditor::helperForTesting = juce::File();
  TessiroEditor::uiFolderForTesting = juce::File();
}

// The X server here has no graphics card (Mesa's llvmpipe): with none of
// WebKit's painting variables in its environment, the helper chooses the CPU
// and no compositor itself, says so at its start, and its web process runs
// with that choice and without WebKit's GPU painting and compositor threads.
TEST(EditorPage, TheHelperPaintsOnTheCpuWithoutTheCompositorOnASoftwareRenderer) {
  ScratchHome home;
  const juce::File ui = testPageFolder(home);
  for (const char* name : {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "WEBKIT_DISABLE_COMPOSITING_MODE"}) unsetenv(name);
  // The helper's standard error (this program's, which it inherits) goes to a
  // file while the editor opens.
  const juce::File said = home.root.getChildFile("helper-said.txt");
  struct ErrorsToFile {
    int saved = dup(STDERR_FILENO);
    explicit ErrorsToFile(const juce::File& file) {
      const int fd = open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
    ~ErrorsToFile() {
      dup2(saved, STDERR_FILENO);
      close(saved);
    }
  };
  TessiroEditor::helperForTesting = juce::File(TSR_PLUGIN_WEBVIEW_HELPER);
  TessiroEditor::uiFolderForTesting = ui;
  {
    HostWindow host;
    {
      const ErrorsToFile redirected(said);
      ASSERT_TRUE(host.runUntil([&] { return static_cast<bool>(host.report()["ready"]); }))
          << host.editor->pageView()->message();
    }
    const juce::String line = said.loadFileAsString();
    EXPECT_TRUE(line.contains("tessiro-plugin-webview: pages paint on the CPU without WebKit's compositor: the OpenGL "
                              "renderer is a software one (llvmpipe"))
        << line;
    // The helper's web process: its environment and its threads.
    const pid_t helper = host.editor->pageView()->helperProcess();
    juce::String web;
    for (const auto& entry : juce::RangedDirectoryIterator(juce::File("/proc"), false, "*", juce::File::findDirectories)) {
      const juce::String stat = readProcFile(entry.getFile().getChildFile("stat").getFullPathName());
      const juce::StringArray fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), true);
      if (stat.contains("(WebKitWebProces)") && fields.size() > 1 && fields[1].getIntValue() == helper)
        web = entry.getFile().getFullPathName();
    }
    ASSERT_TRUE(web.isNotEmpty()) << "no web process of the helper " << helper;
    std::ifstream in((web + "/environ").toStdString(), std::ios::binary);
    std::vector<std::string> variables;
    for (std::string variable; std::getline(in, variable, '\0');) variables.push_back(variable);
    const auto holds = [&](const char* variable) { return std::find(variables.begin(), variables.end(), variable) != variables.end(); };
    EXPECT_TRUE(holds("WEBKIT_SKIA_ENABLE_CPU_RENDERING=1"));
    EXPECT_TRUE(holds("WEBKIT_DISABLE_COMPOSITING_MODE=1"));
    juce::StringArray threads;
    for (const auto& task : juce::RangedDirectoryIterator(juce::File(web + "/task"), false, "*", juce::File::findDirectories))
      threads.add(readProcFile(task.getFile().getChildFile("comm").getFullPathName()).trim());
    ASSERT_FALSE(threads.isEmpty());
    juce::StringArray painting;
    for (const juce::String& thread : threads)
      if (thread.startsWith("Skia") || thread.contains("Compositor")) painting.addIfNotAlreadyThere(thread);
    EXPECT_TRUE(painting.isEmpty()) << painting.joinIntoString(", ");
  }
  TessiroEditor::helperForTesting = juce::File();
  TessiroEditor::uiFolderForTesting = juce::File();
}

TEST(EditorPage, AHiddenEditorKeepsNoPageLoadedAndShowsItAgain) {
  ScratchHome home;
  const juce::File ui = testPageFolder(home);
  ASSERT_TRUE(ui.getChildFile("generate_request.json").existsAsFile());
  TessiroEditor::helperForTesting = juce::File(TSR_PLUGIN_WEBVIEW_HELPER);
  TessiroEditor::uiFolderForTesting = ui;
  {
    HostWindow host;
    ASSERT_TRUE(host.runUntil([&] { return static_cast<bool>(host.report()["ready"]); }));
    const pid_t first = host.editor->pageView()->helperProcess();
    // A host that hides the editor's window (and keeps the editor): the page
    // writes what it holds into the host's state and its helper ends.
    host.window->setVisible(false);
    ASSERT_TRUE(host.runUntil([&] { return host.editor->pageView()->helperProcess() == -1; }, 20000));
    EXPECT_FALSE(alive(first));
    EXPECT_EQ(static_cast<int>(host.report()["leftAt"]), 1);
    EXPECT_TRUE(host.editor->pageView()->message().isEmpty());
    // Shown again, the page starts from that state.
    host.window->setVisible(true);
    ASSERT_TRUE(host.runUntil([&] { return host.editor->pageView()->pageShown(); }));
    EXPECT_NE(host.editor->pageView()->helperProcess(), first);
  }
  TessiroEditor::helperForTesting = juce::File();
  TessiroEditor::uiFolderForTesting = juce::File();
}

// A click on the page's file input opens the editor's open dialog (standing
// in here for the user's choice): the chosen file reaches the page's input,
// a cancelled dialog changes nothing and the input opens again.
TEST(EditorPage, ThePagesFileInputOpensTheEditorsDialog) {
  TestPageInUse page;
  const juce::File melody = page.home.root.getChildFile("tune.mid");
  melody.replaceWithText("MThd tune");
  std::vector<juce::String> dialogs;
  juce::File answer = melody;
  TessiroEditor::dialogForTesting = [&](bool save, const juce::String& title, const juce::File&, const juce::String& patterns) {
    dialogs.push_back((save ? "save " : "open ") + title + " " + patterns);
    return answer;
  };
  {
    HostWindow host;
    ASSERT_TRUE(host.runUntil([&] { return static_cast<bool>(host.report()["ready"]); }));
    const juce::String window(static_cast<juce::int64>(reinterpret_cast<uintptr_t>(host.editor->getPeer()->getNativeHandle())));
    // A real click of the X pointer: the page opens a file input only for a user's gesture.
    const auto click = [&] {
      juce::ChildProcess xdotool;
      ASSERT_TRUE(xdotool.start(juce::StringArray{"xdotool", "mousemove", "--window", window, "40", "30", "click", "1"}));
      xdotool.waitForProcessToFinish(10000);
    };
    click();
    ASSERT_TRUE(host.runUntil([&] { return host.report()["picked"].size() == 1; }, 20000));
    EXPECT_EQ(host.report()["picked"][0].toString(), "tune.mid:MThd tune");
    EXPECT_EQ(dialogs, (std::vector<juce::String>{"open Import a MIDI melody or a MusicXML score "
                                                  "*.mid;*.MID;*.midi;*.MIDI;*.musicxml;*.MUSICXML"}));

    answer = juce::File();  // cancelled
    click();
    ASSERT_TRUE(host.runUntil([&] { return static_cast<int>(host.report()["pickCancelled"]) == 1; }, 20000));
    EXPECT_EQ(host.report()["picked"].size(), 1);
    EXPECT_EQ(dialogs.size(), 2u);

    answer = melody;  // and the input opens again
    click();
    ASSERT_TRUE(host.runUntil([&] { return host.report()["picked"].size() == 2; }, 20000));
  }
}

// The page writes the new harmony of a long song (a state of some 2 MB) and
// the host closes the editor at once: what the page wrote, and what it holds
// when it goes, reach the processor before the editor is gone.
TEST(EditorPage, AStateWrittenAsTheEditorClosesReachesTheProcessor) {
  TestPageInUse page;
  const juce::File big = page.home.root.getChildFile("big.mid");
  big.replaceWithText("MThd");
  {
    HostWindow host;
    ASSERT_TRUE(host.runUntil([&] { return static_cast<bool>(host.report()["ready"]); }));
    const pid_t helper = host.editor->pageView()->helperProcess();
    host.editor->filesDropped({big.getFullPathName()}, 10, 10);
    const auto closing = juce::Time::getMillisecondCounterHiRes();
    host.close();
    const double tookMs = juce::Time::getMillisecondCounterHiRes() - closing;
    size_t stateBytes = 0;
    {
      const juce::ScopedLock lock(host.rig.processor.stateLock);
      stateBytes = host.rig.processor.stateText.getNumBytesAsUTF8();
    }
    EXPECT_GT(stateBytes, size_t{2} << 20);
    const juce::var report = host.report();
    EXPECT_TRUE(report["big"].toString().startsWith("{\"project\""));
    EXPECT_EQ(report["dropped"].size(), 1);
    EXPECT_EQ(static_cast<int>(report["leftAt"]), 1);
    EXPECT_FALSE(alive(helper));
    std::printf("a state of %zu bytes: the editor closed %lld ms after the page was sent its last change\n", stateBytes,
                static_cast<long long>(tookMs + 0.5));
  }
}

TEST(EditorPage, TheHelperLivesAndDiesWithTheEditorAndNeverTakesTheHostDown) {
  ScratchHome home;
  TessiroEditor::helperForTesting = juce::File(TSR_PLUGIN_WEBVIEW_HELPER);
  {
    HostWindow host;
    ASSERT_TRUE(host.runUntil([&] { return host.editor->pageView()->pageShown(); }));
    const pid_t first = host.editor->pageView()->helperProcess();
    ASSERT_TRUE(alive(first));

    // Closing the editor ends its helper; reopening starts a fresh one.
    host.close();
    EXPECT_FALSE(alive(first));
    host.open();
    ASSERT_TRUE(host.runUntil([&] { return host.editor->pageView()->pageShown(); }));
    const pid_t second = host.editor->pageView()->helperProcess();
    EXPECT_NE(second, first);

    // A killed helper: the host keeps rendering, the editor shows its message.
    ASSERT_EQ(kill(second, SIGKILL), 0);
    ASSERT_TRUE(host.runUntil([&] { return !host.editor->pageView()->pageShown(); }, 10000));
    EXPECT_TRUE(host.editor->pageView()->message().contains("stopped"));
    EXPECT_FALSE(alive(second));
    host.rig.processor.previewStart(R"({"notes":[{"pitch":69,"startBeats":0,"durationBeats":1,"velocity":0.9}],"tempoBpm":120,"loop":true})");
    float peak = 0.0f;
    for (int i = 0; i < 20; ++i) {
      host.rig.block(512);
      peak = std::max(peak, host.rig.audio.getMagnitude(0, 0, 512));
    }
    EXPECT_GT(peak, 0.0f);
  }
  EXPECT_EQ(childProcesses(), 0);
  TessiroEditor::helperForTesting = juce::File();
}

// A busy host runs its messages late. JUCE answers the X server's report of
// the page's new size with a message that names the embedded window; the
// editor closes while that message waits, and timers come due before it
// runs. The window it names must still be there when it does.
TEST(EditorPage, AClosedEditorsPageOutlivesTheMessagesQueuedForIt) {
  ScratchHome home;
  TessiroEditor::helperForTesting = juce::File(TSR_PLUGIN_WEBVIEW_HELPER);
  {
    HostWindow host;
    ASSERT_TRUE(host.runUntil([&] { return host.editor->pageView()->pageShown(); }));
    // A new size for the page's window; the server's report of it is read and handled now.
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    host.editor->setSize(host.editor->getWidth() - 40, host.editor->getHeight() - 40);
    {
      juce::XWindowSystemUtilities::ScopedXLock lock;
      XSync(display, False);
    }
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(display));
    auto queuedBefore = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([queuedBefore] { *queuedBefore = true; });
    host.close();
    // The host is held up for a second: only the timers run meanwhile.
    auto late = std::make_shared<bool>(false);
    juce::Timer::callAfterDelay(1000, [late] { *late = true; });
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (!*late && juce::Time::getMillisecondCounter() < end) {
      juce::Timer::callPendingTimersSynchronously();
      juce::Thread::sleep(5);
    }
    ASSERT_TRUE(*late);
    // Then the messages queued before the close run.
    EXPECT_TRUE(host.runUntil([&] { return *queuedBefore; }, 10000));
  }
  EXPECT_EQ(childProcesses(), 0);
  TessiroEditor::helperForTesting = juce::File();
}

// The host's handler for a lost X connection: a host's (Xlib's default, a
// toolkit's) ends the program; this one counts.
int hostHeardLoss = 0;
int hostLossHandler(Display*) {
  ++hostHeardLoss;
  return 0;
}

// In a program of its own (its X server goes): the server of the plug-in's
// connection goes away while the editor shows. The host lives on without
// hearing of it, and JUCE stops waiting on the dead connection.
TEST(EditorDisplayLoss, AServerThatGoesLeavesTheHostRunning) {
  ScratchHome home;
  TessiroEditor::helperForTesting = juce::File(TSR_PLUGIN_WEBVIEW_HELPER);
  XSetIOErrorHandler(&hostLossHandler);
  {
    HostWindow host;
    ASSERT_TRUE(host.runUntil([&] { return host.editor->pageView()->pageShown(); }));
    const int connection = ConnectionNumber(juce::XWindowSystem::getInstance()->getDisplay());
    ucred server{};
    socklen_t size = sizeof server;
    ASSERT_EQ(getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &server, &size), 0);
    ASSERT_GT(server.pid, 0);
    const auto watched = [connection] {
      const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
      return std::find(fds.begin(), fds.end(), connection) != fds.end();
    };
    ASSERT_TRUE(watched());
    ASSERT_EQ(kill(server.pid, SIGKILL), 0);
    // The page's helper ends with its server and the editor says so.
    ASSERT_TRUE(host.runUntil([&] { return !watched() && !host.editor->pageView()->pageShown(); }, 20000));
    EXPECT_TRUE(host.editor->pageView()->message().contains("stopped"));
    EXPECT_EQ(hostHeardLoss, 0);
    // The editor closes and opens again on the dead connection.
    host.close();
    host.open();
    EXPECT_TRUE(host.runUntil([&] { return host.editor->isShowing(); }, 5000));
  }
  EXPECT_EQ(hostHeardLoss, 0);
  TessiroEditor::helperForTesting = juce::File();
}
