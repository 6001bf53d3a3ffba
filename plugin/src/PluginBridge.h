#pragma once
// The native functions of the plug-in's page that the processor serves: the
// engine calls, host state, clock and capture, live playback, the preview and
// its mix, and the metronome. Each is a plain method taking the page's
// argument list and a completion, collected by name in one table in
// registration order; the editor registers that table with its page.
//
// Every function answers exactly once. A function that fails inside answers
// its failure value instead: the engine's broken-invariant error object for
// qvGenerate and qvNotation, false for the functions that answer a boolean,
// 0 for qvEchoesDropped, the empty text for the others.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <span>

class TessiroProcessor;

namespace tessiro_plugin::args {

// Whether the page gave argument `index` (undefined counts as not given).
inline bool given(const juce::Array<juce::var>& args, int index) {
  return index < args.size() && !args[index].isVoid() && !args[index].isUndefined();
}

// Argument `index` as text; the empty text when it was not given.
inline juce::String textArgument(const juce::Array<juce::var>& args, int index) {
  return given(args, index) ? args[index].toString() : juce::String();
}

// Argument `index` as a truth value; false when it was not given.
inline bool boolArgument(const juce::Array<juce::var>& args, int index) {
  return given(args, index) && static_cast<bool>(args[index]);
}

}  // namespace tessiro_plugin::args

// A completion the page gave a native function.
using BridgeCompletion = std::function<void(const juce::var&)>;

// Wraps a completion so that it may be called from any thread: the value is
// delivered on the message thread, and only while `view` still exists.
BridgeCompletion replyIfOpen(juce::Component* view, BridgeCompletion completion);

class TessiroBridge {
 public:
  using Arguments = juce::Array<juce::var>;
  using Method = void (TessiroBridge::*)(const Arguments&, const BridgeCompletion&);
  enum class Failure { engineError, notationError, falseValue, zero, emptyText };
  struct Function {
    const char* name;
    Method method;
    Failure failure;
  };

  // `view` is the page's web view: pooled replies reach the page only while it exists.
  TessiroBridge(TessiroProcessor& processor, juce::Component* view);

  // The functions in their registration order.
  static std::span<const Function> functions();

  // Calls the named function; answers false, without calling the completion,
  // when no function has that name.
  bool call(const juce::String& name, const Arguments& args, BridgeCompletion completion);

  void qvGenerate(const Arguments& args, const BridgeCompletion& done);
  void qvNotation(const Arguments& args, const BridgeCompletion& done);
  void qvEngineVersion(const Arguments& args, const BridgeCompletion& done);
  void qvClockStart(const Arguments& args, const BridgeCompletion& done);
  void qvMetronome(const Arguments& args, const BridgeCompletion& done);
  void qvMetronomeVolume(const Arguments& args, const BridgeCompletion& done);
  void qvClockStop(const Arguments& args, const BridgeCompletion& done);
  void qvSetArmed(const Arguments& args, const BridgeCompletion& done);
  void qvEchoesDropped(const Arguments& args, const BridgeCompletion& done);
  void qvGetCapturedPhrase(const Arguments& args, const BridgeCompletion& done);
  void qvGetState(const Arguments& args, const BridgeCompletion& done);
  void qvSetState(const Arguments& args, const BridgeCompletion& done);
  void qvPreviewStart(const Arguments& args, const BridgeCompletion& done);
  void qvLiveStart(const Arguments& args, const BridgeCompletion& done);
  void qvLiveStop(const Arguments& args, const BridgeCompletion& done);
  void qvPreviewStop(const Arguments& args, const BridgeCompletion& done);
  void qvPreviewSetMix(const Arguments& args, const BridgeCompletion& done);
  void qvProgramChange(const Arguments& args, const BridgeCompletion& done);
  void qvPartMix(const Arguments& args, const BridgeCompletion& done);

 private:
  // Runs an engine or notation call of the C interface on the processor's pool.
  void runPooled(char* (*operation)(const char*), const juce::String& request, const char* failureText,
                 const BridgeCompletion& done);

  TessiroProcessor& processor;
  juce::Component::SafePointer<juce::Component> view;
};
