#pragma once
// What the host programs of the tests share: their transport, loading the built bundle through
// JUCE's VST3 or LV2 hosting, and the processor's own state bytes inside the
// host's state of an instance. Both wrappers carry those bytes in JUCE's
// Base64 form: VST3 as the component state inside the host's XML, LV2 as the
// "StateString" literal of the saved turtle.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace plugin_test {

// The host's transport as the test steers it: 4/4, a tempo, a beat, playing or not.
struct HostHead : juce::AudioPlayHead {
  double beat = 0.0, bpm = 120.0;
  bool playing = false;
  juce::Optional<PositionInfo> getPosition() const override {
    PositionInfo info;
    info.setBpm(bpm);
    info.setTimeSignature(TimeSignature{4, 4});
    info.setPpqPosition(beat);
    info.setIsPlaying(playing);
    return info;
  }
};

struct LoadedFormat {
  std::unique_ptr<juce::AudioPluginFormat> format;
  juce::OwnedArray<juce::PluginDescription> types;
};

// "vst3" with the bundle's path, or "lv2" with the folder that holds the bundle and the plug-in's URI.
inline LoadedFormat loadFormat(const std::string& kind, const char* path, const char* uri) {
  LoadedFormat loaded;
  juce::String identifier = juce::String::fromUTF8(path);
  if (kind == "vst3") {
    loaded.format = std::make_unique<juce::VST3PluginFormat>();
  } else if (kind == "lv2") {
    loaded.format = std::make_unique<juce::LV2PluginFormat>();
    loaded.format->searchPathsForPlugins(juce::FileSearchPath(identifier), true, false);
    identifier = juce::String::fromUTF8(uri);
  } else {
    return loaded;
  }
  loaded.format->findAllTypesForFile(loaded.types, identifier);
  return loaded;
}

// Where the processor's state stands in a host state: the wrapper's text of
// it (JUCE's Base64 form; VST3 of the component's chunk) and what surrounds it.
struct StoredState {
  juce::String text;
  // VST3: the host's XML, whose component element holds the text; LV2: the turtle around the literal.
  std::unique_ptr<juce::XmlElement> xml;
  juce::String before, after;
};

inline std::optional<StoredState> findStoredState(const juce::MemoryBlock& state, const std::string& kind) {
  StoredState found;
  if (kind == "vst3") {
    found.xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    auto* component = found.xml != nullptr ? found.xml->getChildByName("IComponent") : nullptr;
    if (component == nullptr) return std::nullopt;
    found.text = component->getAllSubText().trim();
    return found;
  }
  const juce::String text = state.toString();
  const int key = text.indexOf("StateString>");
  const int open = key < 0 ? -1 : text.indexOfChar(key, '"');
  const int close = open < 0 ? -1 : text.indexOfChar(open + 1, '"');
  if (close < 0) return std::nullopt;
  found.before = text.substring(0, open + 1);
  found.text = text.substring(open + 1, close);
  found.after = text.substring(close);
  return found;
}

// The host state with the wrapper's text of the processor's state replaced.
inline juce::MemoryBlock withStoredText(StoredState& found, const std::string& kind, const juce::String& text) {
  juce::MemoryBlock out;
  if (kind == "vst3") {
    auto* component = found.xml->getChildByName("IComponent");
    component->deleteAllTextElements();
    component->addTextElement(text);
    juce::AudioProcessor::copyXmlToBinary(*found.xml, out);
    return out;
  }
  const juce::String turtle = found.before + text + found.after;
  return juce::MemoryBlock(turtle.toRawUTF8(), turtle.getNumBytesAsUTF8());
}

// The processor's bytes in a host state, decoded from the wrapper's text.
struct ProcessorBytes {
  juce::MemoryBlock bytes;
  StoredState stored;
};

inline std::optional<ProcessorBytes> findProcessorBytes(const juce::MemoryBlock& state, const std::string& kind) {
  auto stored = findStoredState(state, kind);
  ProcessorBytes found;
  if (!stored || !found.bytes.fromBase64Encoding(stored->text)) return std::nullopt;
  found.stored = std::move(*stored);
  return found;
}

// The host state with the processor's bytes replaced (whatever the wrapper adds after them is kept).
inline juce::MemoryBlock withProcessorBytes(ProcessorBytes& found, const std::string& kind, size_t oldLength,
                                            const juce::MemoryBlock& bytes) {
  juce::MemoryBlock replaced = bytes;
  replaced.append(static_cast<const char*>(found.bytes.getData()) + oldLength, found.bytes.getSize() - oldLength);
  return withStoredText(found.stored, kind, replaced.toBase64Encoding());
}

// What the wrapper keeps of the processor's state as the host stores it, not
// decoded by JUCE's wrapper: VST3 the component's chunk (which the host
// stores in Base64), LV2 the text of the literal.
inline std::optional<juce::MemoryBlock> storedProcessorState(const juce::MemoryBlock& state, const std::string& kind) {
  const auto found = findStoredState(state, kind);
  if (!found) return std::nullopt;
  juce::MemoryBlock out;
  if (kind == "vst3") {
    if (!out.fromBase64Encoding(found->text)) return std::nullopt;
    return out;
  }
  return juce::MemoryBlock(found->text.toRawUTF8(), found->text.getNumBytesAsUTF8());
}

// A host state that stores this for the processor (as storedProcessorState reads it).
inline std::optional<juce::MemoryBlock> withStoredProcessorState(const juce::MemoryBlock& state, const std::string& kind,
                                                                 const juce::MemoryBlock& stored) {
  auto found = findStoredState(state, kind);
  if (!found) return std::nullopt;
  return withStoredText(*found, kind, kind == "vst3" ? stored.toBase64Encoding() : stored.toString());
}

// The processor's page state text and live request, read from its state bytes.
struct ProcessorState {
  juce::String text, live;
};

inline std::optional<ProcessorState> processorStateOf(const juce::MemoryBlock& state, const std::string& kind) {
  const auto found = findProcessorBytes(state, kind);
  if (!found) return std::nullopt;
  juce::MemoryInputStream in(found->bytes, false);
  ProcessorState out;
  out.text = in.readString();
  if (in.getNumBytesRemaining() >= 8) {
    in.readInt();
    in.readInt();
    out.live = in.readString();
  }
  return out;
}

}  // namespace plugin_test
