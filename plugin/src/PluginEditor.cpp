/*
 * Puts the page's view into the plug-in's window and does the page's work with files, dialogs,
 * printing, drags and updates. A call enters callNativeFunction, which finds its name in one table
 * and runs the editor's method or passes it to the bridge; a completion lets one answer back. In
 * the other direction a timer turns the processor's tempo and transport into page events. Project
 * reads and the update check run on the processor's pool and answer on the message thread if the
 * editor is still there. A new dialog cancels the one still open, while a second print is refused.
 */
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <unistd.h>
#include <utility>

#include "EditorFiles.h"
#include "EditorLayout.h"
#include "PluginProcessor.h"
#include "UpdateCheck.h"

#include <tessiro/product_addresses.hpp>

using namespace tessiro_plugin;
using tessiro_plugin::args::boolArgument;
using tessiro_plugin::args::given;
using tessiro_plugin::args::textArgument;

#if TSR_PLUGIN_FAULT_SWITCH
std::function<juce::File(bool, const juce::String&, const juce::File&, const juce::String&)> TessiroEditor::dialogForTesting;
juce::File TessiroEditor::helperForTesting, TessiroEditor::uiFolderForTesting;
#endif

namespace {

using F = TessiroBridge::Failure;
using E = TessiroEditor;

// A null method means that the bridge serves the call, so such a name must also be in the bridge's
// table; otherwise the page gets the failure value of the row here.
const E::NativeFunction kNativeFunctions[] = {
    {"qvGenerate", nullptr, F::engineError},
    {"qvNotation", nullptr, F::notationError},
    {"qvEngineVersion", nullptr, F::emptyText},
    {"qvPreviewVoice", &E::qvPreviewVoice, F::emptyText},
    {"qvExportMidi", &E::qvExportMidi, F::falseValue},
    {"qvExportFile", &E::qvExportFile, F::falseValue},
    {"qvHaptic", &E::qvHaptic, F::falseValue},
    {"qvWindowInsets", &E::qvWindowInsets, F::emptyText},
    {"qvSystemAccessibility", &E::qvSystemAccessibility, F::emptyText},
    {"qvPagePainted", &E::qvPagePainted, F::falseValue},
    {"qvKeepAwake", &E::qvKeepAwake, F::falseValue},
    {"qvDeferBottomEdge", &E::qvDeferBottomEdge, F::falseValue},
    {"qvMenuState", &E::qvMenuState, F::falseValue},
    {"qvShareFiles", &E::qvShareFiles, F::falseValue},
    {"qvPrintFile", &E::qvPrintFile, F::falseValue},
    {"qvBluetoothMidi", &E::qvBluetoothMidi, F::falseValue},
    {"qvOpenUrl", &E::qvOpenUrl, F::falseValue},
    {"qvDragPasteboardMidi", &E::qvDragPasteboardMidi, F::emptyText},
    {"qvSetScoreDropsEnabled", &E::qvSetScoreDropsEnabled, F::falseValue},
    {"qvImportMidi", &E::qvImportMidi, F::emptyText},
    {"qvProjectList", &E::qvProjectList, F::emptyText},
    {"qvProjectRead", &E::qvProjectRead, F::emptyText},
    {"qvProjectPiece", &E::qvProjectPiece, F::emptyText},
    {"qvProjectWrite", &E::qvProjectWrite, F::falseValue},
    {"qvProjectDelete", &E::qvProjectDelete, F::falseValue},
    {"qvProjectRename", &E::qvProjectRename, F::falseValue},
    {"qvImportProject", &E::qvImportProject, F::emptyText},
    {"qvStartMidiDrag", &E::qvStartMidiDrag, F::falseValue},
    {"qvClockStart", nullptr, F::falseValue},
    {"qvMetronome", nullptr, F::falseValue},
    {"qvMetronomeVolume", nullptr, F::falseValue},
    {"qvClockStop", nullptr, F::falseValue},
    {"qvSetArmed", nullptr, F::falseValue},
    {"qvEchoesDropped", nullptr, F::zero},
    {"qvGetCapturedPhrase", nullptr, F::emptyText},
    {"qvGetState", nullptr, F::emptyText},
    {"qvSetState", nullptr, F::emptyText},
    {"qvCheckForUpdate", &E::qvCheckForUpdate, F::emptyText},
    {"qvGetUpdatePrefs", &E::qvGetUpdatePrefs, F::emptyText},
    {"qvSetUpdatePrefs", &E::qvSetUpdatePrefs, F::emptyText},
    {"qvPreviewStart", nullptr, F::falseValue},
    {"qvLiveStart", nullptr, F::falseValue},
    {"qvLiveStop", nullptr, F::falseValue},
    {"qvPreviewStop", nullptr, F::falseValue},
    {"qvPreviewSetMix", nullptr, F::falseValue},
    {"qvProgramChange", nullptr, F::falseValue},
    {"qvPartMix", nullptr, F::falseValue},
    {"qvCursorRelayActive", &E::qvCursorRelayActive, F::falseValue},
    {"qvResizeGrip", &E::qvResizeGrip, F::falseValue},
    {"qvSetCursor", &E::qvSetCursor, F::falseValue},
    {"qvHostInfo", &E::qvHostInfo, F::emptyText},
    {"qvCanControlTransport", &E::qvCanControlTransport, F::emptyText},
    {"qvTransportPlay", &E::qvTransportPlay, F::falseValue},
    {"qvSetHostSpaceForwarding", &E::qvSetHostSpaceForwarding, F::falseValue},
};

// The engine and notation failures fall to the empty text here. Their rows have no editor method,
// and the bridge answers its own error texts when those calls throw.
juce::var failureValue(TessiroBridge::Failure failure) {
  switch (failure) {
    case F::falseValue: return false;
    case F::zero: return 0;
    default: return juce::String();
  }
}

// The returned var holds a counted reference to the new object, which is freed with the last var
// that refers to it.
juce::var makeObject(std::initializer_list<std::pair<const char*, juce::var>> properties) {
  auto* o = new juce::DynamicObject();
  for (const auto& [name, value] : properties) o->setProperty(name, value);
  return juce::var(o);
}

// For a plug-in JUCE gives the shared object's own path here, not the host program's, which is
// what makes looking for files beside it work.
juce::File executableFile() { return juce::File::getSpecialLocation(juce::File::currentExecutableFile); }

// The helper program ships beside the plug-in's shared object.
juce::File helperProgram() {
#if TSR_PLUGIN_FAULT_SWITCH
  if (TessiroEditor::helperForTesting != juce::File()) return TessiroEditor::helperForTesting;
#endif
  return executableFile().getSiblingFile("tessiro-plugin-webview");
}

bool processDebugSwitch() {
  // Looked up once and then kept: creating or removing the file later has no effect while the
  // plug-in stays loaded.
  static const bool on =
      juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("ts-process-debug").exists();
  return on;
}

void appendProcessDebug(const juce::String& text) {
  juce::File log = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("ts-process-debug.log");
  // The two false values mean no UTF-16 and no byte order mark; the null leaves the line endings
  // of the text as they are.
  log.appendText(text, false, false, nullptr);
}

// Writes which process owns the editor (opt-in, ~/ts-process-debug).
void qvLogProcessOwnerDiagnostic(juce::Component& editor, const juce::String& formatName) {
  if (!processDebugSwitch()) return;
  juce::String report;
  report << juce::Time::getCurrentTime().toString(true, true, true, true) << "  format=" << formatName << "\n";
  if (editor.getPeer() != nullptr) {
    report << "  our pid: " << static_cast<int>(getpid()) << "\n";
    report << "  our window number: ?\n  window owner pid: ?  (name=?)\n";
  } else {
    // The dash is given as UTF-8 bytes, so the text must be marked as UTF-8; a plain char pointer
    // is taken as ASCII by juce::String.
    report << juce::String(juce::CharPointer_UTF8("  no peer yet (too early \xe2\x80\x94 should not happen after the delay)\n"));
  }
  char path[4096];
  // readlink adds no terminating zero, so the length it returns is what bounds the text below. A
  // failure gives -1 and takes the other branch.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length > 0)
    report << "  our executable: " << juce::String::fromUTF8(path, static_cast<int>(length)) << "\n";
  else
    report << "  our executable: <proc_pidpath failed>\n";
  report << "  ACCESSIBILITY TRUSTED (this process): ?\n  frontmost app: ? (pid ?)\n\n";
  appendProcessDebug(report);
}

}  // namespace

// ---- construction and the registry ----

TessiroEditor::TessiroEditor(TessiroProcessor& owner) : juce::AudioProcessorEditor(owner), processorRef(owner) {
  // No Audio Unit hosting service here: no cursor relay, and the page's own
  // grip never resizes the editor (the host's corner resizer does).
  uiFolder = findUiFolder(executableFile(), {});
#if TSR_PLUGIN_FAULT_SWITCH
  if (uiFolderForTesting != juce::File()) uiFolder = uiFolderForTesting;
#endif
  // The callbacks below hold this pointer instead of `this`, because a dialog or a pooled job can
  // finish after the editor has gone.
  juce::Component::SafePointer<TessiroEditor> self(this);
  PageView::Handlers handlers;
  handlers.call = [self](const juce::String& name, const juce::Array<juce::var>& args, PageView::Reply reply) {
    if (self != nullptr) self->callNativeFunction(name, args, std::move(reply));
  };
  handlers.resource = [self](const juce::String& path) -> std::optional<PageResource> {
    if (self == nullptr) return std::nullopt;
    return self->provideResource(path);
  };
  handlers.refusal = [self]() -> juce::String {
    if (self == nullptr) return {};
    // Builds the same start script the page would load and measures it, so a song too large for
    // one message is refused before the helper starts. The song itself is not touched.
    const auto start = self->provideResource(kStartScriptPath);
    if (start && !PageView::fitsOneMessage(start->data.getSize()))
      return "This song is too large for the Tessiro panel to open. The host project keeps it unchanged.";
    return {};
  };
  handlers.choose = [self](const juce::String& patterns, bool, std::function<void(const juce::StringArray&)> done) {
    if (self == nullptr) return done({});
    // No pattern becomes "*", since an empty filter names no file type. The answer holds at most
    // one path, and an empty list when the dialog was cancelled or the chosen file does not exist.
    self->runDialog(false, "Import a MIDI melody or a MusicXML score", importFolder(),
                    patterns.isEmpty() ? juce::String("*") : patterns, [done](const juce::File& chosen) {
                      done(chosen.existsAsFile() ? juce::StringArray(chosen.getFullPathName()) : juce::StringArray());
                    });
  };
  browser = std::make_unique<PageView>(helperProgram(), std::move(handlers));
  // Made after the view, whose address it keeps for pooled replies; the destructor releases the
  // two in the opposite order.
  bridge = std::make_unique<TessiroBridge>(processorRef, browser.get());
  addAndMakeVisible(*browser);
  // About 30 calls of timerCallback a second.
  startTimer(33);
  setResizable(true, true);
  const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
  // Without a known display the size is worked out for an area of 3840 by 2400, so initialSize
  // still gets a usable width and height.
  const juce::Rectangle<int> user = display != nullptr ? display->userArea : juce::Rectangle<int>(0, 0, 3840, 2400);
  const auto size = layout::initialSize(processorRef.editorWidth.load(), processorRef.editorHeight.load(),
                                        user.getWidth(), user.getHeight());
  // This calls resized(), which lays out the view and writes the size back to the processor. It
  // must therefore come after the view is made and after the saved size has been read.
  setSize(size.width, size.height);
  setResizeLimits(layout::kMinWidth, layout::kMinHeight, layout::kMaxWidth, layout::kMaxHeight);
}

TessiroEditor::~TessiroEditor() {
  // The page hands over what it holds before it goes: a Generate made just
  // before the window closed reaches the processor, its state of megabytes too.
  try {
    // Page calls are still served while this waits: the bridge is alive, and the SafePointers stay
    // valid until the Component base is destroyed after this body. Releasing the bridge first
    // would lose the page's last state.
    if (browser != nullptr) browser->unloadNow(kUnloadLimitMs);
  } catch (...) {
  }
  // A print in progress is abandoned without an answer.
  printContext.reset();
  cursorRelay.reset();
  hostSpaceMonitor = false;
  // The view was given the address of this flag, so it is cleared while the view still exists and
  // outlives it.
  hostSpaceForwarding.store(false);
  fileChooser.reset();
  bridge.reset();
  browser.reset();
  // A tick cannot fall between the steps above, as timer callbacks run on the message thread;
  // timerCallback also returns when there is no view.
  stopTimer();
}

std::span<const TessiroEditor::NativeFunction> TessiroEditor::nativeFunctions() { return kNativeFunctions; }

// Gives the page one answer for a call, whatever happens: an unknown name answers an undefined
// value, and a method that throws before answering answers the failure value of its row.
void TessiroEditor::callNativeFunction(const juce::String& name, const Arguments& args, BridgeCompletion done) {
  // A plain bool is enough because pooled work returns to the message thread before it answers. It
  // is shared since the completion is copied into dialogs and jobs that outlast this call.
  auto answered = std::make_shared<bool>(false);
  const BridgeCompletion once = [answered, done = std::move(done)](const juce::var& value) {
    if (*answered) return;
    *answered = true;
    if (done) done(value);
  };
  const auto* found = std::find_if(std::begin(kNativeFunctions), std::end(kNativeFunctions),
                                   [&](const NativeFunction& f) { return name == f.name; });
  try {
    if (found == std::end(kNativeFunctions)) return once(juce::var());
    if (found->method == nullptr) {
      // The bridge answers false without having used the completion, so the page must get its
      // answer from here.
      if (!bridge->call(name, args, once)) once(failureValue(found->failure));
      return;
    }
    (this->*(found->method))(args, once);
  } catch (...) {
    try {
      // `found` is tested again because the answer to an unknown name can itself throw, and the
      // end of the table must not be read.
      once(found == std::end(kNativeFunctions) ? juce::var() : failureValue(found->failure));
    } catch (...) {
    }
  }
}

void TessiroEditor::sendEvent(const juce::String& name, const juce::var& payload) {
  if (browser != nullptr) browser->emitEvent(name, payload);
}

std::optional<PageResource> TessiroEditor::provideResource(const juce::String& path) const {
  // Each loading of the page (a reload too) starts from the state as it is now.
  if (path == kStartScriptPath) {
    juce::String state;
    bool unreadable = false;
    uint32_t hostStates = 0;
    {
      // Text, unreadable mark and count are taken under one lock so that they describe the same
      // moment. The page sends the count back with qvSetState, where one that does not match its
      // text would defeat the "stale" test.
      const juce::ScopedLock lock(processorRef.stateLock);
      state = processorRef.stateText;
      unreadable = processorRef.songUnreadable;
      hostStates = processorRef.hostStates;
    }
    // Built after the lock is released, as it reads the preferences file and would hold up other
    // users of the state.
    return startScript(state, updatePrefsText(), unreadable, hostStates, exportFolder().getFullPathName());
  }
  auto found = provideResourceFrom(path, uiFolder, executableFile());
  // The start script goes into the start page alone, under either of its two paths; other HTML
  // files are handed over unchanged.
  if (found && found->mimeType == "text/html" && (path == "/" || path == "/index.html")) {
    const juce::String page = withStartScript(juce::String::fromUTF8(static_cast<const char*>(found->data.getData()),
                                                                     static_cast<int>(found->data.getSize())));
    // The byte count leaves out the terminating zero, so the page data ends with its last
    // character.
    found->data = juce::MemoryBlock(page.toRawUTF8(), page.getNumBytesAsUTF8());
  }
  return found;
}

// ---- size, zoom and timer ----

void TessiroEditor::resized() {
  // An exception must not leave this callback, since the host's own window code may be the caller.
  try {
    if (browser != nullptr) browser->setBounds(getLocalBounds());
    applyPanelZoom();
    // The constructor of the next editor reads these two values, so the panel opens again at the
    // size it had.
    processorRef.editorWidth.store(getWidth());
    processorRef.editorHeight.store(getHeight());
  } catch (...) {
  }
}

void TessiroEditor::applyPanelZoom() {
  // A component without an area has no meaningful zoom, and nothing is scheduled for it either.
  if (getWidth() < 1 || getHeight() < 1) return;
  const double zoom = layout::panelZoom(getWidth(), getHeight());
  juce::Component::SafePointer<TessiroEditor> self(this);
  // The editor has no peer while its constructor sets the size, so a later call with a peer
  // schedules this check. The flag limits it to one per editor, and the 250 ms let the window
  // settle first.
  if (!windowPlacementScheduled && getPeer() != nullptr) {
    windowPlacementScheduled = true;
    juce::Timer::callAfterDelay(250, [self] {
      if (self != nullptr) self->windowPlacementCheck();
    });
  }
  if (!diagnosticScheduled && getPeer() != nullptr) {
    diagnosticScheduled = true;
    juce::Timer::callAfterDelay(250, [self] {
      if (self != nullptr && self->isOnDesktop())
        qvLogProcessOwnerDiagnostic(*self, juce::AudioProcessor::getWrapperTypeDescription(
                                               self->processorRef.wrapperType));
    });
  }
  // A view without its page yet keeps the zoom and applies it once the page shows.
  if (browser != nullptr) browser->setZoom(zoom);
}

// Keeps a window of our own inside the display's user area. An editor
// embedded in a host window has no window of its own and is left alone.
void TessiroEditor::windowPlacementCheck() {
  auto* peer = getPeer();
  // Only a window with a native title bar is moved; the peer is missing when the editor was taken
  // off the screen during the delay.
  if (peer == nullptr || (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) == 0) return;
  const juce::Rectangle<int> frame = peer->getBounds();
  const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(frame);
  if (display == nullptr) return;
  const auto placed = layout::placement(frame.getX(), frame.getY(), frame.getWidth(), frame.getHeight(),
                                        display->userArea.getX(), display->userArea.getY(),
                                        display->userArea.getWidth(), display->userArea.getHeight());
  // Moves the window without changing its size, and leaves it alone when it already lies where
  // placement() wants it.
  if (placed.first != frame.getX() || placed.second != frame.getY())
    peer->setBounds(frame.withPosition(placed.first, placed.second), false);
}

void TessiroEditor::timerCallback() {
  try {
    if (browser == nullptr) return;
    auto& p = processorRef;
    // Tempo goes to the page only while the live part plays and the host has given a tempo. The
    // relaxed loads may mix values of two neighbouring moments, which the next tick evens out.
    if (p.liveActive.load(std::memory_order_relaxed) && p.hostTempoSeen.load(std::memory_order_relaxed)) {
      const double bpm = p.currentBpm.load(std::memory_order_relaxed);
      const bool looping = p.hostLooping.load(std::memory_order_relaxed);
      const juce::uint32 now = juce::Time::getMillisecondCounter();
      // Sent on a change, and otherwise once a second: a step from 120 to 120.0005 waits for the
      // second to pass. The unsigned difference survives the counter's wrap, so from 4294967200 to
      // 904 is 1000 ms.
      if (std::abs(bpm - lastTempoBpm) > 0.001 || looping != lastTempoLooping ||
          static_cast<juce::uint32>(now - lastTempoSentMs) >= 1000) {
        lastTempoBpm = bpm;
        lastTempoLooping = looping;
        lastTempoSentMs = now;
        sendEvent("qvHostTempo", makeObject({{"bpm", bpm}, {"looping", looping}}));
      }
    }
    if (p.liveActive.load(std::memory_order_relaxed) || p.captureArmed.load(std::memory_order_relaxed) ||
        p.clockRunning.load(std::memory_order_relaxed)) {
      const bool playing = p.transportPlaying.load(std::memory_order_relaxed);
      const double beats = p.transportBeats.load(std::memory_order_relaxed);
      // At 120 BPM a 33 ms tick moves about 0.066 beats, so a playing transport is sent with
      // nearly every tick and a resting one is not repeated. transportEventSent lets the first
      // event through even if nothing differs from the initial values.
      if (std::abs(beats - lastTransportBeats) > 0.0001 || playing != lastTransportPlaying || !transportEventSent) {
        lastTransportBeats = beats;
        lastTransportPlaying = playing;
        transportEventSent = true;
        sendEvent("qvHostTransport", makeObject({{"beats", beats}, {"playing", playing}}));
      }
    } else if (transportEventSent && lastTransportPlaying) {
      // Once live play, capture and clock have all ended, one last event tells the page that
      // nothing plays, with the last beats sent. Clearing the flag keeps it from being repeated
      // with later ticks.
      lastTransportPlaying = false;
      sendEvent("qvHostTransport", makeObject({{"playing", false}, {"beats", lastTransportBeats}}));
    }
  } catch (...) {
  }
}

// ---- drag and drop ----

bool TessiroEditor::acceptsDroppedPath(const juce::String& path) const {
  // The namespace is spelled out because this method hides the free function of the same name.
  return tessiro_plugin::acceptsDroppedPath(path, scoreDropsEnabled);
}

bool TessiroEditor::isInterestedInFileDrag(const juce::StringArray& files) {
  // One usable file among those dragged is enough to take an interest in the drag.
  return std::any_of(files.begin(), files.end(), [this](const juce::String& f) { return acceptsDroppedPath(f); });
}

void TessiroEditor::fileDragEnter(const juce::StringArray& files, int, int) {
  try {
    auto& pasteboard = dragPasteboard();
    // The paths are kept even when none is accepted, for qvDragPasteboardMidi to judge later. The
    // count rises with each drag that enters, so two drags of the same files can be told apart.
    pasteboard.paths = files;
    ++pasteboard.changeCount;
    if (browser != nullptr && isInterestedInFileDrag(files)) sendEvent("qvMidiDragOver", true);
  } catch (...) {
  }
}

void TessiroEditor::fileDragExit(const juce::StringArray&) {
  try {
    dragPasteboard().paths.clear();
    if (browser != nullptr) sendEvent("qvMidiDragOver", false);
  } catch (...) {
  }
}

void TessiroEditor::filesDropped(const juce::StringArray& files, int, int) {
  try {
    dragPasteboard().paths.clear();
    if (browser == nullptr) return;
    // The drag mark is taken back before the files are announced, so the page handles the drop
    // after its hover state has ended.
    sendEvent("qvMidiDragOver", false);
    sendEvent("qvMidiDropped", droppedFileAnswer(files, scoreDropsEnabled));
  } catch (...) {
  }
}

// ---- files, dialogs and projects ----

juce::File TessiroEditor::writeTempFile(const juce::String& base64, const juce::String& name,
                                        const juce::String& extension) {
  return tessiro_plugin::writeTempFile(base64, name, extension);
}

void TessiroEditor::runDialog(bool save, const juce::String& title, const juce::File& start,
                              const juce::String& patterns, std::function<void(const juce::File&)> done) {
#if TSR_PLUGIN_FAULT_SWITCH
  if (dialogForTesting) {
    const juce::File chosen = dialogForTesting(save, title, start, patterns);
    juce::Component::SafePointer<TessiroEditor> self(this);
    // Answers later, as the real dialog does, so a caller sees the same order of events in a test.
    juce::MessageManager::callAsync([self, chosen, done] {
      if (self != nullptr) done(chosen);
    });
    return;
  }
#endif
  // A dialog that replaces one still open answers that one first: as cancelled.
  if (auto previous = std::exchange(dialogAnswer, nullptr)) previous(juce::File());
  // Kept outside the chooser so that the next runDialog can answer it as cancelled.
  dialogAnswer = std::move(done);
  // The number tells a late callback of a replaced dialog from the current one: when dialog 2 has
  // replaced dialog 1, a callback carrying 1 is ignored.
  const auto dialog = ++dialogsStarted;
  // The chooser is a member because launchAsync returns at once and the object must live until the
  // user has decided.
  fileChooser = std::make_unique<juce::FileChooser>(title, start, patterns);
  const int mode = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                               juce::FileBrowserComponent::warnAboutOverwriting
                         : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
  juce::Component::SafePointer<TessiroEditor> self(this);
  fileChooser->launchAsync(mode, [self, dialog](const juce::FileChooser& chooser) {
    if (self == nullptr || self->dialogsStarted != dialog || !self->dialogAnswer) return;
    // The slot is emptied before the answer runs; an answer that opens another dialog would
    // otherwise be called a second time, as a cancelled one.
    const auto answer = std::exchange(self->dialogAnswer, nullptr);
    try {
      // An empty result list means cancelled and is passed on as an empty File, which the callers
      // test for.
      answer(chooser.getResults().isEmpty() ? juce::File() : chooser.getResults().getFirst());
    } catch (...) {
    }
  });
}

// Offers the temporary file's name in the export folder and copies the file to the chosen place.
// The page gets true when it was copied, false when there was no file or the dialog was cancelled,
// and an object with the reason and the path when copying failed.
void TessiroEditor::exportThroughDialog(const juce::File& temp, const juce::String& title, const juce::String& filter,
                                        const BridgeCompletion& done) {
  if (!temp.existsAsFile()) return done(false);
  // The dialog starts in a folder that is there, the one the page names.
  runDialog(true, title, exportFolder().getChildFile(temp.getFileName()), filter, [temp, done](const juce::File& chosen) {
    if (chosen == juce::File()) return done(false);
    const juce::String failure = copyExport(temp, chosen);
    if (failure.isEmpty()) return done(true);
    // Nothing written: the page says why.
    done(makeObject({{"error", failure}, {"path", chosen.getFullPathName()}}));
  });
}

void TessiroEditor::exportMidi(const juce::String& base64, const juce::String& name, const BridgeCompletion& done) {
  exportThroughDialog(writeTempFile(base64, name, "mid"), "Export harmony MIDI", "*.mid", done);
}

void TessiroEditor::exportFile(const juce::String& base64, const juce::String& name, const juce::String& kind,
                               const BridgeCompletion& done) {
  static const struct {
    const char* kind;
    const char* extension;
    const char* description;
  } kKinds[] = {{"pdf", "pdf", "PDF"}, {"musicxml", "musicxml", "MusicXML"}, {"mid", "mid", "MIDI"}, {"tsr", "tsr", "project"}};
  // The kind is matched without regard to case: "PDF" writes a .pdf file under the title "Export
  // PDF" with the filter "*.pdf". An unknown kind answers false before a file is written or a
  // dialog opens.
  for (const auto& k : kKinds) {
    if (!kind.equalsIgnoreCase(k.kind)) continue;
    return exportThroughDialog(writeTempFile(base64, name, k.extension), juce::String("Export ") + k.description,
                               juce::String("*.") + k.extension, done);
  }
  done(false);
}

void TessiroEditor::importFileAsBase64(const juce::String& title, const juce::String& patterns,
                                       const BridgeCompletion& done, bool withName) {
  runDialog(false, title, importFolder(), patterns,
            [done, withName](const juce::File& chosen) {
              juce::MemoryBlock data;
              // Cancelled, missing, unreadable and empty files share one answer, the empty text.
              // The callback uses no member of the editor, so it needs no SafePointer.
              if (chosen == juce::File() || !chosen.existsAsFile() || !chosen.loadFileAsData(data) ||
                  data.getSize() == 0)
                return done(juce::String());
              const juce::String base64 = juce::Base64::toBase64(data.getData(), data.getSize());
              if (withName) return done(makeObject({{"name", chosen.getFileName()}, {"base64", base64}}));
              done(base64);
            });
}

void TessiroEditor::qvExportMidi(const Arguments& a, const BridgeCompletion& done) {
  // The default name stands in when fewer than two arguments came; a second argument that is
  // undefined gives an empty name instead.
  exportMidi(textArgument(a, 0), a.size() >= 2 ? textArgument(a, 1) : juce::String("Tessiro harmony"), done);
}

void TessiroEditor::qvExportFile(const Arguments& a, const BridgeCompletion& done) {
  exportFile(textArgument(a, 0), a.size() >= 2 ? textArgument(a, 1) : juce::String("Tessiro score"),
             textArgument(a, 2), done);
}

void TessiroEditor::qvImportMidi(const Arguments&, const BridgeCompletion& done) {
  importFileAsBase64("Import a MIDI melody", "*.mid;*.midi", done, true);
}

// The project chosen in the open dialog, read as a stored project is.
void TessiroEditor::qvImportProject(const Arguments&, const BridgeCompletion& done) {
  juce::Component::SafePointer<TessiroEditor> self(this);
  runDialog(false, "Open a Tessiro project", importFolder(), "*.tsr;*.qvz", [self, done](const juce::File& chosen) {
              // With the editor gone its page is gone too, so nobody is left to answer.
              if (self == nullptr) return;
              if (chosen == juce::File() || !chosen.existsAsFile() || chosen.getSize() == 0) return done(juce::String());
              self->answerProjectDocument(chosen, chosen.getFileName(), done);
            });
}

// Reads the file on the pool and then answers on the message thread. A refusal becomes an object
// with error, name and kind; a document is put into heldRead, and the page fetches its text with
// qvProjectPiece.
void TessiroEditor::answerProjectDocument(const juce::File& file, const juce::String& name,
                                          const BridgeCompletion& done) {
  juce::Component::SafePointer<TessiroEditor> self(this);
  processorRef.pool.addJob([self, file, name, done] {
    // Shared so that both the job and the queued call can hold the result and the text can be
    // moved on instead of copied. The job itself does not follow `self`; that happens on the
    // message thread.
    auto read = std::make_shared<ProjectDocument>();
    try {
      *read = readProjectDocument(file, name);
    } catch (...) {
      *read = {{}, "cannot read " + name.toStdString(), "unreadable"};
    }
    juce::MessageManager::callAsync([self, read, name, done] {
      if (self == nullptr) return;
      if (!read->refusal.empty()) {
        auto* refusal = new juce::DynamicObject();
        refusal->setProperty("error", juce::String::fromUTF8(read->refusal.c_str()));
        refusal->setProperty("name", name);
        refusal->setProperty("kind", juce::String(read->kind));
        return done(juce::var(refusal));
      }
      done(self->heldRead.hold(std::move(read->text), name));
    });
  });
}

void TessiroEditor::qvProjectList(const Arguments&, const BridgeCompletion& done) {
  done(projectListJson(projectsFolder()));
}

// A stored project's document, bounded as the desktop program bounds the
// project files it reads, handed over in pieces (qvProjectPiece).
void TessiroEditor::qvProjectRead(const Arguments& a, const BridgeCompletion& done) {
  const juce::File file = projectFileNamed(projectsFolder(), textArgument(a, 0));
  if (!file.existsAsFile()) return done(juce::String());
  answerProjectDocument(file, file.getFileName(), done);
}

void TessiroEditor::qvProjectPiece(const Arguments& a, const BridgeCompletion& done) {
  // A missing argument reads as 0, since juce::Array gives a default value outside its range.
  done(heldRead.piece(static_cast<int>(a[0]), static_cast<int>(a[1])));
}

void TessiroEditor::qvProjectWrite(const Arguments& a, const BridgeCompletion& done) {
  const juce::File file = projectFileNamed(projectsFolder(), textArgument(a, 0));
  const juce::String text = textArgument(a, 1);
  // Empty text is refused so that a failed or empty save cannot blank a stored project.
  if (file == juce::File() || text.isEmpty()) return done(false);
  done(replaceTextFile(file, text));
}

void TessiroEditor::qvProjectDelete(const Arguments& a, const BridgeCompletion& done) {
  const juce::File file = projectFileNamed(projectsFolder(), textArgument(a, 0));
  // deleteFile also reports success for a file that is not there, so the existence test is what
  // makes the answer false then.
  done(file.existsAsFile() && file.deleteFile());
}

void TessiroEditor::qvProjectRename(const Arguments& a, const BridgeCompletion& done) {
  const juce::File folder = projectsFolder();
  const juce::File source = projectFileNamed(folder, textArgument(a, 0));
  const juce::File target = projectFileNamed(folder, textArgument(a, 1));
  // moveFileTo would replace an existing target, so a taken name is refused before it runs.
  // Renaming a project to its own name therefore answers false too.
  done(source.existsAsFile() && target != juce::File() && !target.exists() && source.moveFileTo(target));
}

void TessiroEditor::printFile(const Arguments& a, const BridgeCompletion& done) {
  // Without a document it is the question whether printing is available.
  if (a.isEmpty() || !a[0].isObject()) return done(true);
  const juce::String name = a[0]["name"].toString();
  const juce::File pdf = writeTempFile(a[0]["base64"].toString(), name, "pdf");
  // Printing needs the written file, a page on screen and no other print waiting for its answer.
  if (!pdf.existsAsFile() || browser == nullptr || !browser->pageShown() || printContext != nullptr)
    return done(false);
  // Set before print() is called, because the callback takes its completion from here and drops
  // the result when there is none.
  printContext = std::make_unique<PrintContext>(PrintContext{this, done});
  juce::Component::SafePointer<TessiroEditor> self(this);
  const bool started = browser->print(pdf, name.isEmpty() ? juce::String("Tessiro") : name, [self](bool ok) {
    if (self == nullptr || self->printContext == nullptr) return;
    // Moved out first, so the slot is already free when the answer lets the page ask for another
    // print.
    auto context = std::move(self->printContext);
    context->done(ok);
  });
  if (!started) {
    // The context goes before the answer, so a print that could not start does not block the next
    // one.
    printContext.reset();
    done(false);
  }
}

void TessiroEditor::qvPrintFile(const Arguments& a, const BridgeCompletion& done) { printFile(a, done); }

void TessiroEditor::qvSetScoreDropsEnabled(const Arguments& a, const BridgeCompletion& done) {
  scoreDropsEnabled = boolArgument(a, 0);
  done(scoreDropsEnabled);
}

void TessiroEditor::qvDragPasteboardMidi(const Arguments& a, const BridgeCompletion& done) {
  // The counter is in milliseconds; the answer function is given seconds.
  done(dragPasteboardAnswer(boolArgument(a, 0), scoreDropsEnabled,
                            juce::Time::getMillisecondCounterHiRes() / 1000.0));
}

void TessiroEditor::qvStartMidiDrag(const Arguments& a, const BridgeCompletion& done) {
  const juce::File file =
      writeTempFile(textArgument(a, 0), a.size() >= 2 ? textArgument(a, 1) : juce::String("Tessiro harmony"), "mid");
  // No file, no drag: the page learns that nothing was offered.
  if (!file.existsAsFile()) return done(false);
  // The false forbids the receiver to move the file, so it can only copy it. The true sent
  // afterwards says that a file was offered, not that it was dropped somewhere.
  juce::DragAndDropContainer::performExternalDragDropOfFiles({file.getFullPathName()}, false, browser.get(), nullptr);
  done(true);
}

void TessiroEditor::qvShareFiles(const Arguments&, const BridgeCompletion& done) { done(false); }

// ---- updates, host facts, cursor and stubs ----

void TessiroEditor::qvPreviewVoice(const Arguments&, const BridgeCompletion& done) {
  // The synth pointer is only compared with null here. The error text is sent as the detail when
  // there is no synth, and the answer is JSON text, not an object.
  const bool soundFont = processorRef.synth.load() != nullptr;
  done(juce::JSON::toString(makeObject({{"voice", soundFont ? "soundfont" : "sine"},
                                        {"detail", soundFont ? juce::String() : processorRef.synthErrorText()}}),
                            false));
}

// This call and the ones around it with fixed answers change nothing, but they still reply, since
// the page would otherwise wait for an answer that never comes.
void TessiroEditor::qvHaptic(const Arguments&, const BridgeCompletion& done) { done(true); }
void TessiroEditor::qvWindowInsets(const Arguments&, const BridgeCompletion& done) {
  done(makeObject({{"leading", 0}}));
}
void TessiroEditor::qvSystemAccessibility(const Arguments&, const BridgeCompletion& done) {
  done(makeObject({{"increaseContrast", false}, {"showBorders", false}}));
}
void TessiroEditor::qvPagePainted(const Arguments&, const BridgeCompletion& done) { done(true); }
void TessiroEditor::qvKeepAwake(const Arguments&, const BridgeCompletion& done) { done(true); }
void TessiroEditor::qvDeferBottomEdge(const Arguments&, const BridgeCompletion& done) { done(true); }
void TessiroEditor::qvMenuState(const Arguments&, const BridgeCompletion& done) { done(true); }
void TessiroEditor::qvBluetoothMidi(const Arguments&, const BridgeCompletion& done) { done(false); }

void TessiroEditor::qvOpenUrl(const Arguments& a, const BridgeCompletion& done) {
  using tessiro::addresses::kDownloadBase, tessiro::addresses::kProductSite, tessiro::addresses::kSupportEmail;
  static const std::pair<const char*, std::string> kAddresses[] = {
      {"support", "mailto:" + std::string(kSupportEmail)},
      {"update", std::string(kDownloadBase) + "/Tessiro-Intel.pkg"},
      {"whats-new", std::string(kProductSite) + "/whats-new/"},
  };
  // The page names a keyword and not an address, so it can open just the entries of this table. An
  // unknown word opens nothing and still answers true.
  const juce::String keyword = textArgument(a, 0);
  for (const auto& [word, address] : kAddresses)
    if (keyword == word) juce::URL(address).launchInDefaultBrowser();
  done(true);
}

void TessiroEditor::qvCheckForUpdate(const Arguments&, const BridgeCompletion& done) {
  BridgeCompletion reply = replyIfOpen(browser.get(), done);
  // Copied before the job starts, so the job needs neither the editor nor the processor while it
  // waits for the network.
  const std::string url = processorRef.updateManifestUrl.toStdString();
  processorRef.pool.addJob([url, reply] {
    juce::String body;
    // A failed fetch leaves the body empty, and the page is answered with that.
    try {
      body = fetchUpdateManifest(url);
    } catch (...) {
    }
    try {
      reply(body);
    } catch (...) {
    }
  });
}

juce::String TessiroEditor::updatePrefsText() {
  const juce::File file = TessiroProcessor::updatePrefsFile();
  // A missing or empty file reads as an empty JSON object; other contents are passed on as they
  // are, without a check.
  return file.existsAsFile() && file.getSize() > 0 ? file.loadFileAsString() : juce::String("{}");
}

void TessiroEditor::qvGetUpdatePrefs(const Arguments&, const BridgeCompletion& done) { done(updatePrefsText()); }

void TessiroEditor::qvSetUpdatePrefs(const Arguments& a, const BridgeCompletion& done) {
  if (a.size() >= 1) {
    const juce::File file = TessiroProcessor::updatePrefsFile();
    // The folder comes first, as the file cannot be written without it; createDirectory also
    // succeeds when the folder is already there.
    const bool written = file.getParentDirectory().createDirectory() && replaceTextFile(file, a[0].toString());
    if (!written) return done(juce::String("\"The update preferences could not be saved.\""));
  }
  // Both outcomes are JSON strings, quotes included. A call without arguments writes nothing and
  // also answers "ok".
  done(juce::String("\"ok\""));
}

void TessiroEditor::qvCursorRelayActive(const Arguments&, const BridgeCompletion& done) {
  done(cursorRelay != nullptr);
}

void TessiroEditor::qvSetCursor(const Arguments&, const BridgeCompletion& done) {
  // The cursor is chosen by the page's own styles; only the macOS hosting
  // service needs the relay, which this system never has.
  done(true);
}

void TessiroEditor::tsGripProbeLog(const juce::String& message) {
  if (!processDebugSwitch()) return;
  // The stamp is nine characters, such as "14:05:09 ", and its terminating zero, so 16 bytes hold
  // it.
  char stamp[16];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%H:%M:%S ", &local);
  appendProcessDebug(juce::String(stamp) + "[resize grip] " + message + "\r\n");
}

void TessiroEditor::qvResizeGrip(const Arguments& a, const BridgeCompletion& done) {
  const juce::String operation = textArgument(a, 0);
  // While the grip is off every operation answers false, "query" included, which is how the page
  // learns that it has no grip.
  if (!gripEnabled) return done(false);
  if (operation == "query") return done(true);
  // Screen coordinates, because positions inside the editor could shift as the drag changes its
  // size.
  const auto pointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
  const juce::String at = juce::String(pointer.x) + ", " + juce::String(pointer.y);
  if (operation == "begin") {
    gripStartWidth = getWidth();
    gripStartHeight = getHeight();
    gripStartX = pointer.x;
    gripStartY = pointer.y;
    gripDragging = true;
    tsGripProbeLog("begin at " + juce::String(getWidth()) + "x" + juce::String(getHeight()) + ", pointer " + at);
    return done(true);
  }
  if ((operation == "drag" || operation == "end") && gripDragging) {
    // Worked out from the size and pointer noted at "begin" and not from the previous step, so
    // rounding does not add up during a drag. A "drag" or "end" without a "begin" changes nothing.
    const auto size = layout::gripSize({gripStartWidth, gripStartHeight}, gripStartX, gripStartY, pointer.x, pointer.y);
    if (size.width != getWidth() || size.height != getHeight()) setBounds(getX(), getY(), size.width, size.height);
    if (operation == "end") {
      gripDragging = false;
      tsGripProbeLog("end: asked " + juce::String(size.width) + "x" + juce::String(size.height) + ", editor now " +
                     juce::String(getWidth()) + "x" + juce::String(getHeight()) + ", pointer " + at);
    }
  }
  done(true);
}

void TessiroEditor::qvHostInfo(const Arguments&, const BridgeCompletion& done) {
  const juce::String wrapper = juce::AudioProcessor::getWrapperTypeDescription(processorRef.wrapperType);
  const juce::String host = juce::PluginHostType().getHostDescription();
  done("{\"wrapper\":\"" + wrapper + "\",\"host\":\"" + host + "\",\"kind\":\"instrument\"}");
}

void TessiroEditor::qvCanControlTransport(const Arguments&, const BridgeCompletion& done) {
  // The answer is the text "true" or "false"; the empty text is left for a failure.
  done(juce::String(processorRef.hostCanControlTransport.load() ? "true" : "false"));
}

void TessiroEditor::qvTransportPlay(const Arguments&, const BridgeCompletion& done) {
  // This only raises a request flag for the processor, so two calls before it is read count as
  // one.
  processorRef.transportPlayRequest.exchange(true);
  done(true);
}

void TessiroEditor::qvSetHostSpaceForwarding(const Arguments& a, const BridgeCompletion& done) {
  // Only the VST3 build hands a bare space to its host; in any other wrapper
  // nothing changes.
  if (processorRef.wrapperType != juce::AudioProcessor::wrapperType_VST3) return done(false);
  const bool on = boolArgument(a, 0);
  // Stored before the watch is set up, which then finds the wanted state from its start.
  hostSpaceForwarding.store(on);
  // The watch is set up once and reads the flag through its address, so switching off just clears
  // the flag. If the view had no window yet this stays false, and the next call with true tries
  // again.
  if (on && !hostSpaceMonitor && browser != nullptr) hostSpaceMonitor = browser->watchBareSpace(&hostSpaceForwarding);
  // Tells whether the watch is in place, not whether forwarding is on: switching off after a
  // successful start still answers true.
  done(hostSpaceMonitor);
}
