#pragma once
// TessiroEditor: the plug-in's editor. It fills its area with the page's web
// view (PageView), offers the page its native functions by name and four
// events, pushes the host's tempo and transport on a 33 ms timer, turns files
// dropped on it into an event, keeps the page zoom in step with its size and
// stores its size in the processor.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "EditorFiles.h"
#include "EditorResources.h"
#include "PageView.h"
#include "PluginBridge.h"

class TessiroProcessor;

// The host cursor relay exists only inside a macOS Audio Unit hosting
// service; on this system the editor never creates one.
class HostCursorRelay {};

class TessiroEditor : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget, public juce::Timer {
 public:
  using Arguments = juce::Array<juce::var>;
  using Method = void (TessiroEditor::*)(const Arguments&, const BridgeCompletion&);
  struct NativeFunction {
    const char* name;
    Method method;  // null: served by the processor's bridge
    TessiroBridge::Failure failure;
  };

  // How long a closing editor waits for its page to hand over what it holds.
  static constexpr int kUnloadLimitMs = 5000;

  explicit TessiroEditor(TessiroProcessor& owner);
  ~TessiroEditor() override;

  // The page's native functions in their registration order.
  static std::span<const NativeFunction> nativeFunctions();
  // Calls a native function by name; its completion is called exactly once
  // (with an undefined value for an unknown name).
  void callNativeFunction(const juce::String& name, const Arguments& args, BridgeCompletion done);

  // A file of the page by request path.
  std::optional<tessiro_plugin::PageResource> provideResource(const juce::String& path) const;
  // The preferences file's text, or "{}" when there is none.
  static juce::String updatePrefsText();
  bool acceptsDroppedPath(const juce::String& path) const;

  void resized() override;
  bool isInterestedInFileDrag(const juce::StringArray& files) override;
  void filesDropped(const juce::StringArray& files, int x, int y) override;
  void fileDragEnter(const juce::StringArray& files, int x, int y) override;
  void fileDragExit(const juce::StringArray& files) override;
  void timerCallback() override;

  void applyPanelZoom();
  tessiro_plugin::PageView* pageView() const { return browser.get(); }

#if TSR_PLUGIN_FAULT_SWITCH
  // Test build: answers the save and open dialogs in place of the user
  // (the chosen file, or none for a cancelled dialog), told where the
  // dialog starts and the file patterns it shows.
  static std::function<juce::File(bool save, const juce::String& title, const juce::File& start,
                                  const juce::String& patterns)>
      dialogForTesting;
  // Test build: the helper program and the page folder of editors made from now on.
  static juce::File helperForTesting, uiFolderForTesting;
#endif

 private:
  struct PrintContext {
    TessiroEditor* editor = nullptr;
    BridgeCompletion done;
  };

  void sendEvent(const juce::String& name, const juce::var& payload);
  void runDialog(bool save, const juce::String& title, const juce::File& start, const juce::String& patterns,
                 std::function<void(const juce::File&)> done);
  juce::File writeTempFile(const juce::String& base64, const juce::String& name, const juce::String& extension);
  void exportMidi(const juce::String& base64, const juce::String& name, const BridgeCompletion& done);
  void exportFile(const juce::String& base64, const juce::String& name, const juce::String& kind,
                  const BridgeCompletion& done);
  void exportThroughDialog(const juce::File& temp, const juce::String& title, const juce::String& filter,
                           const BridgeCompletion& done);
  void importFileAsBase64(const juce::String& title, const juce::String& patterns, const BridgeCompletion& done,
                          bool withName);
  void printFile(const Arguments& args, const BridgeCompletion& done);
  // Reads a project file's document off the message thread and answers the
  // page with the read held in pieces (heldRead), or with {"error": why,
  // "name": the file's name}.
  void answerProjectDocument(const juce::File& file, const juce::String& name, const BridgeCompletion& done);
  void windowPlacementCheck();
  void tsGripProbeLog(const juce::String& message);


 public:
  // The native functions of the editor itself (called through the registry).
  void qvPreviewVoice(const Arguments&, const BridgeCompletion&);
  void qvExportMidi(const Arguments&, const BridgeCompletion&);
  void qvExportFile(const Arguments&, const BridgeCompletion&);
  void qvHaptic(const Arguments&, const BridgeCompletion&);
  void qvWindowInsets(const Arguments&, const BridgeCompletion&);
  void qvSystemAccessibility(const Arguments&, const BridgeCompletion&);
  void qvPagePainted(const Arguments&, const BridgeCompletion&);
  void qvKeepAwake(const Arguments&, const BridgeCompletion&);
  void qvDeferBottomEdge(const Arguments&, const BridgeCompletion&);
  void qvMenuState(const Arguments&, const BridgeCompletion&);
  void qvShareFiles(const Arguments&, const BridgeCompletion&);
  void qvPrintFile(const Arguments&, const BridgeCompletion&);
  void qvBluetoothMidi(const Arguments&, const BridgeCompletion&);
  void qvOpenUrl(const Arguments&, const BridgeCompletion&);
  void qvDragPasteboardMidi(const Arguments&, const BridgeCompletion&);
  void qvSetScoreDropsEnabled(const Arguments&, const BridgeCompletion&);
  void qvImportMidi(const Arguments&, const BridgeCompletion&);
  void qvProjectList(const Arguments&, const BridgeCompletion&);
  void qvProjectRead(const Arguments&, const BridgeCompletion&);
  void qvProjectPiece(const Arguments&, const BridgeCompletion&);
  void qvProjectWrite(const Arguments&, const BridgeCompletion&);
  void qvProjectDelete(const Arguments&, const BridgeCompletion&);
  void qvProjectRename(const Arguments&, const BridgeCompletion&);
  void qvImportProject(const Arguments&, const BridgeCompletion&);
  void qvStartMidiDrag(const Arguments&, const BridgeCompletion&);
  void qvCheckForUpdate(const Arguments&, const BridgeCompletion&);
  void qvGetUpdatePrefs(const Arguments&, const BridgeCompletion&);
  void qvSetUpdatePrefs(const Arguments&, const BridgeCompletion&);
  void qvCursorRelayActive(const Arguments&, const BridgeCompletion&);
  void qvResizeGrip(const Arguments&, const BridgeCompletion&);
  void qvSetCursor(const Arguments&, const BridgeCompletion&);
  void qvHostInfo(const Arguments&, const BridgeCompletion&);
  void qvCanControlTransport(const Arguments&, const BridgeCompletion&);
  void qvTransportPlay(const Arguments&, const BridgeCompletion&);
  void qvSetHostSpaceForwarding(const Arguments&, const BridgeCompletion&);

 private:

  double lastTransportBeats = -1.0;
  bool lastTransportPlaying = false;
  bool transportEventSent = false;
  double lastTempoBpm = -1.0;
  juce::uint32 lastTempoSentMs = 0;
  bool lastTempoLooping = false;
  bool followingHostResize = false;
  bool windowPlacementScheduled = false;
  bool diagnosticScheduled = false;
  std::atomic<bool> hostSpaceForwarding{false};
  // VST3 build: the page's view watches for a bare space and hands it to the host.
  bool hostSpaceMonitor = false;
  std::unique_ptr<HostCursorRelay> cursorRelay;
  bool gripEnabled = false;
  int gripStartWidth = 0, gripStartHeight = 0;
  double gripStartX = 0.0, gripStartY = 0.0;
  bool gripDragging = false;
  TessiroProcessor& processorRef;
  bool scoreDropsEnabled = false;
  juce::File uiFolder;
  std::unique_ptr<tessiro_plugin::PageView> browser;
  std::unique_ptr<TessiroBridge> bridge;
  std::unique_ptr<juce::FileChooser> fileChooser;
  // The answer of the dialog in progress, and how many dialogs were started.
  std::function<void(const juce::File&)> dialogAnswer;
  int dialogsStarted = 0;
  std::unique_ptr<PrintContext> printContext;
  tessiro_plugin::PiecedRead heldRead;
};
