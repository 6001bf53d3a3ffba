/*
 * Finds a page call's name in a constant table and runs the method of that row. The methods write
 * the processor's atomics, read or store its locked state text, or hand an engine call to its
 * thread pool. call() wraps the page's completion so that a second answer is dropped, and turns an
 * exception into the row's failure value. Pooled answers go through replyIfOpen, which moves them
 * to the message thread and drops them once the view is gone.
 */
#include "PluginBridge.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "HostSafety.h"
#include "PluginNumbers.h"
#include "PluginProcessor.h"
#include "harmony_ffi.h"

using tessiro_plugin::FaultSite;
using tessiro_plugin::faultPoint;
using namespace tessiro_plugin::numbers;
using tessiro_plugin::args::given;
using tessiro_plugin::args::textArgument;

namespace {

// These are JSON texts handed over as strings. They must stay literals, since runPooled keeps the
// bare pointer until its job runs.
constexpr const char* kEnginePanic = "{\"error\":\"engine panic (caught at FFI boundary)\"}";
constexpr const char* kNotationPanic = "{\"error\":\"notation panic (caught at FFI boundary)\"}";

double numberArgument(const TessiroBridge::Arguments& args, int index, double fallback) {
  return given(args, index) ? readNumber(args[index], fallback) : fallback;
}

int32_t intArgument(const TessiroBridge::Arguments& args, int index, int32_t fallback) {
  return given(args, index) ? readInt(args[index], fallback) : fallback;
}

// Reads a returned text of the C interface and releases it.
juce::String takeText(char* text) {
  // The text is copied before qv_free_string releases it; a null pointer reads as the empty text
  // and is not released.
  if (text == nullptr) return {};
  juce::String out = juce::String::fromUTF8(text);
  qv_free_string(text);
  return out;
}

juce::var failureValue(TessiroBridge::Failure failure) {
  switch (failure) {
    case TessiroBridge::Failure::engineError: return juce::String(kEnginePanic);
    case TessiroBridge::Failure::notationError: return juce::String(kNotationPanic);
    case TessiroBridge::Failure::falseValue: return false;
    case TessiroBridge::Failure::zero: return 0;
    case TessiroBridge::Failure::emptyText: break;
  }
  return juce::String();
}

using F = TessiroBridge::Failure;
// A row ties the page's name to its method and to the answer given when that method throws.
// functions() exposes the rows in this order, so moving one changes the registration order.
const TessiroBridge::Function kFunctions[] = {
    {"qvGenerate", &TessiroBridge::qvGenerate, F::engineError},
    {"qvNotation", &TessiroBridge::qvNotation, F::notationError},
    {"qvEngineVersion", &TessiroBridge::qvEngineVersion, F::emptyText},
    {"qvClockStart", &TessiroBridge::qvClockStart, F::falseValue},
    {"qvMetronome", &TessiroBridge::qvMetronome, F::falseValue},
    {"qvMetronomeVolume", &TessiroBridge::qvMetronomeVolume, F::falseValue},
    {"qvClockStop", &TessiroBridge::qvClockStop, F::falseValue},
    {"qvSetArmed", &TessiroBridge::qvSetArmed, F::falseValue},
    {"qvEchoesDropped", &TessiroBridge::qvEchoesDropped, F::zero},
    {"qvGetCapturedPhrase", &TessiroBridge::qvGetCapturedPhrase, F::emptyText},
    {"qvGetState", &TessiroBridge::qvGetState, F::emptyText},
    {"qvSetState", &TessiroBridge::qvSetState, F::emptyText},
    {"qvPreviewStart", &TessiroBridge::qvPreviewStart, F::falseValue},
    {"qvLiveStart", &TessiroBridge::qvLiveStart, F::falseValue},
    {"qvLiveStop", &TessiroBridge::qvLiveStop, F::falseValue},
    {"qvPreviewStop", &TessiroBridge::qvPreviewStop, F::falseValue},
    {"qvPreviewSetMix", &TessiroBridge::qvPreviewSetMix, F::falseValue},
    {"qvProgramChange", &TessiroBridge::qvProgramChange, F::falseValue},
    {"qvPartMix", &TessiroBridge::qvPartMix, F::falseValue},
};

}  // namespace

BridgeCompletion replyIfOpen(juce::Component* view, BridgeCompletion completion) {
  // Behind a shared pointer, so passing the reply between threads copies a pointer and not what
  // the page's callback captured. `weak` is tested inside the queued call because the view may go
  // before delivery.
  auto holder = std::make_shared<BridgeCompletion>(std::move(completion));
  juce::Component::SafePointer<juce::Component> weak(view);
  return [holder, weak](const juce::var& value) {
    // Without a running message loop the reply is lost.
    juce::MessageManager::callAsync([holder, weak, value] {
      try {
        if (weak != nullptr && *holder) (*holder)(value);
      } catch (...) {
      }
    });
  };
}

TessiroBridge::TessiroBridge(TessiroProcessor& owner, juce::Component* page) : processor(owner), view(page) {}

std::span<const TessiroBridge::Function> TessiroBridge::functions() { return kFunctions; }

// True means that the name is known, even when the method threw and its failure value was the
// answer. False leaves the completion untouched, so the caller still owes the page an answer.
bool TessiroBridge::call(const juce::String& name, const Arguments& args, BridgeCompletion completion) {
  const auto found = std::find_if(std::begin(kFunctions), std::end(kFunctions),
                                  [&](const Function& f) { return name == f.name; });
  if (found == std::end(kFunctions)) return false;
  // Exactly one answer, also when the function fails after it answered.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // exchange returns the old flag: the first answer finds false and passes, later ones find true
  // and stop. A method that answers and then throws thus sends no second answer.
  const BridgeCompletion once = [answered, completion = std::move(completion)](const juce::var& value) {
    if (!answered->exchange(true) && completion) completion(value);
  };
  try {
    (this->*(found->method))(args, once);
  } catch (...) {
    try {
      once(failureValue(found->failure));
    } catch (...) {
    }
  }
  return true;
}

void TessiroBridge::runPooled(char* (*operation)(const char*), const juce::String& request, const char* failureText,
                              const BridgeCompletion& done) {
  BridgeCompletion reply = replyIfOpen(view.getComponent(), done);
  // The job holds copies and no pointer to this bridge, so it may still run after the bridge has
  // been destroyed with its editor.
  processor.pool.addJob([operation, request, failureText, reply] {
    juce::String answer;
    try {
      faultPoint(FaultSite::engineCall);
      answer = takeText(operation(request.toRawUTF8()));
    } catch (...) {
      answer = failureText;
    }
    try {
      reply(answer);
    } catch (...) {
    }
  });
}

void TessiroBridge::qvGenerate(const Arguments& args, const BridgeCompletion& done) {
  runPooled(&qv_plan_generate, textArgument(args, 0), kEnginePanic, done);
}

void TessiroBridge::qvNotation(const Arguments& args, const BridgeCompletion& done) {
  const juce::String request = textArgument(args, 0);
  // With "now" as second argument the notation is made on the calling thread and answered before
  // return. An exception then reaches call(), which sends the notation failure text.
  if (args.size() >= 2 && args[1].toString() == "now") {
    faultPoint(FaultSite::engineCall);
    done(takeText(qv_notation(request.toRawUTF8())));
    return;
  }
  runPooled(&qv_notation, request, kNotationPanic, done);
}

void TessiroBridge::qvEngineVersion(const Arguments&, const BridgeCompletion& done) { done(juce::String("1.1.1")); }

void TessiroBridge::qvClockStart(const Arguments& args, const BridgeCompletion& done) {
  double bpm = numberArgument(args, 0, 120.0);
  // Written as a negation so that NaN falls back too: 0, -20 and NaN give 120.
  if (!(bpm > 0.0)) bpm = 120.0;
  const double startBeat = finiteBeat(numberArgument(args, 1, 0.0));
  const int32_t numerator = intArgument(args, 2, 4);
  const int32_t denominator = intArgument(args, 3, 4);
  processor.clockBpm.store(bpm);
  processor.currentBpm.store(bpm);
  if (numerator > 0) processor.timeSigNumerator.store(numerator);
  if (denominator > 0) processor.timeSigDenominator.store(denominator);
  processor.clockStartBeat.store(startBeat);
  // Tempo, signature and start beat are stored before the reset request and the running flag, so a
  // thread that sees clockRunning set here also sees the values that belong to it.
  processor.clockResetRequest.store(true);
  processor.clockRunning.store(true);
  done(true);
}

void TessiroBridge::qvMetronome(const Arguments& args, const BridgeCompletion& done) {
  processor.clickMode.store(std::clamp(intArgument(args, 0, 0), 0, 2));
  processor.clickLevel.store(static_cast<float>(clampUnit(numberArgument(args, 1, 0.55), 0.55)));
  done(true);
}

void TessiroBridge::qvMetronomeVolume(const Arguments& args, const BridgeCompletion& done) {
  // A volume that is not a finite number gives 1.0.
  processor.clickVolume.store(static_cast<float>(clampUnit(numberArgument(args, 0, 1.0), 1.0)));
  done(true);
}

void TessiroBridge::qvClockStop(const Arguments&, const BridgeCompletion& done) {
  processor.clockRunning.store(false);
  done(true);
}

void TessiroBridge::qvSetArmed(const Arguments& args, const BridgeCompletion& done) {
  // The answer is the resulting state, so false stands for a disarm as well as for a failure.
  const bool armed = given(args, 0) && readBool(args[0], static_cast<bool>(args[0]));
  processor.armCapture(armed);
  done(armed);
}

void TessiroBridge::qvEchoesDropped(const Arguments&, const BridgeCompletion& done) {
  done(static_cast<juce::int64>(processor.echoesDropped.load()));
}

void TessiroBridge::qvGetCapturedPhrase(const Arguments&, const BridgeCompletion& done) {
  done(processor.drainCapturedPhraseJson());
}

void TessiroBridge::qvGetState(const Arguments&, const BridgeCompletion& done) {
  juce::String text;
  {
    // The copy has its own scope so that stateLock is free again before the completion runs.
    const juce::ScopedLock lock(processor.stateLock);
    text = processor.stateText;
  }
  done(text);
}

// The page's song, and the live part made from it when the page gives one
// (the empty text, or none: the song has no harmony to play), and the count
// of the host's songs the page had seen when it made them: "stale" when the
// host has put in a song since, which the page's does not replace.
void TessiroBridge::qvSetState(const Arguments& args, const BridgeCompletion& done) {
  std::optional<uint32_t> seen;
  if (args.size() >= 3 && (args[2].isInt() || args[2].isInt64() || args[2].isDouble())) {
    const double count = static_cast<double>(args[2]);
    // The range is checked before the cast, since converting a double outside uint32_t is
    // undefined. 3.7 counts as 3; -1 and NaN leave `seen` empty, as a missing or non-numeric
    // argument does.
    if (count >= 0.0 && count <= 4294967295.0) seen = static_cast<uint32_t>(count);
  }
  // A second argument that is not a string is passed on as an empty live part; a single argument
  // uses the form of storeStateText that says nothing about one. Without arguments nothing is
  // stored and the answer is still "ok".
  bool stored = true;
  if (args.size() >= 2)
    stored = processor.storeStateText(args[0].toString(), args[1].isString() ? args[1].toString() : juce::String(), seen);
  else if (args.size() == 1)
    stored = processor.storeStateText(args[0].toString());
  // The quotes belong to the answer, which is JSON text; the empty failure text differs from both.
  done(juce::String(stored ? "\"ok\"" : "\"stale\""));
}

void TessiroBridge::qvPreviewStart(const Arguments& args, const BridgeCompletion& done) {
  if (args.size() >= 1) processor.previewStart(args[0].toString());
  done(true);
}

namespace {

// The live part the host's state holds.
juce::String savedLivePart(TessiroProcessor& processor) {
  const juce::ScopedLock lock(processor.stateLock);
  return processor.livePhraseText;
}

}  // namespace

// A live part other than the one the host's state holds is a change of it.
void TessiroBridge::qvLiveStart(const Arguments& args, const BridgeCompletion& done) {
  if (args.size() >= 1) {
    const juce::String text = args[0].toString();
    // Compared before liveStart runs, as the question is what was held until now. Starting the
    // same text again sends the host no notice.
    const bool changed = text != savedLivePart(processor);
    processor.liveStart(text);
    if (changed) processor.tellHostStateChanged();
  }
  done(true);
}

void TessiroBridge::qvLiveStop(const Arguments&, const BridgeCompletion& done) {
  const bool changed = savedLivePart(processor).isNotEmpty();
  processor.liveStop();
  if (changed) processor.tellHostStateChanged();
  done(true);
}

void TessiroBridge::qvPreviewStop(const Arguments&, const BridgeCompletion& done) {
  processor.previewStop();
  done(true);
}

void TessiroBridge::qvPreviewSetMix(const Arguments& args, const BridgeCompletion& done) {
  processor.masterGain.store(static_cast<float>(clampUnit(numberArgument(args, 0, 0.8), 0.8)));
  processor.activeMask.store(intArgument(args, 1, -1));
  done(true);
}

void TessiroBridge::qvProgramChange(const Arguments& args, const BridgeCompletion& done) {
  const int32_t channel = intArgument(args, 0, -1);
  if (given(args, 0) && channel >= 0 && channel <= 15) {
    // Stored before its bit is raised, so whoever takes the bit finds the program. fetch_or keeps
    // the bits of other channels: channel 9 adds 512. A channel outside 0 to 15 changes nothing
    // but still answers true.
    processor.programs[static_cast<size_t>(channel)].store(std::clamp(intArgument(args, 1, 0), 0, 127));
    processor.programPendingMask.fetch_or(1u << channel);
  }
  done(true);
}

void TessiroBridge::qvPartMix(const Arguments& args, const BridgeCompletion& done) {
  const int32_t channel = intArgument(args, 0, -1);
  if (given(args, 0) && channel >= 0 && channel <= 15) {
    for (int v = 0; v < 4; ++v) {
      int32_t value = intArgument(args, v + 1, -1);
      // Negative and missing values become -1 and larger ones stop at 127: the arguments 2, 100,
      // -5, 200 store 100, -1, 127, -1 for channel 2 and then add 4 to the mask.
      value = value < 0 ? -1 : std::min(value, 127);
      processor.partMix[static_cast<size_t>(channel)][static_cast<size_t>(v)].store(value);
    }
    processor.partMixPendingMask.fetch_or(1u << channel);
  }
  done(true);
}
