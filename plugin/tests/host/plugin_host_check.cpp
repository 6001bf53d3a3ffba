// A small plug-in host: loads the built VST3 or LV2 bundle through JUCE's
// hosting, plays a transport at 120 bpm and renders two seconds at 48 kHz,
// once without and once with a live part restored from host state, and checks
// the state round trip. Prints what went wrong and exits with 1 on a failure.
//
//   plugin_host_check vst3 <path of Tessiro.vst3>
//   plugin_host_check lv2 <folder holding Tessiro.lv2> <plugin URI>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kTotal = 96000;  // two seconds

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "FAIL " << what << std::endl;
    ++failures;
  }
}

struct PlayingHead : juce::AudioPlayHead {
  double beat = 0.0;
  juce::Optional<PositionInfo> getPosition() const override {
    PositionInfo info;
    info.setBpm(120.0);
    info.setTimeSignature(TimeSignature{4, 4});
    info.setPpqPosition(beat);
    info.setIsPlaying(true);
    return info;
  }
};

struct Rendered {
  int samples = 0;
  std::vector<std::pair<int, juce::MidiMessage>> midi;
  bool inputPassedThrough = true;
};

// Renders two seconds; the host plays note 72 on channel 1 at the start and
// releases it after one second.
Rendered render(juce::AudioPluginInstance& plugin) {
  PlayingHead head;
  plugin.setPlayHead(&head);
  plugin.setRateAndBufferSizeDetails(kRate, kBlock);
  plugin.prepareToPlay(kRate, kBlock);
  Rendered out;
  const int channels = std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
  juce::AudioBuffer<float> audio(std::max(channels, 1), kBlock);
  for (int at = 0; at < kTotal; at += kBlock) {
    const int n = std::min(kBlock, kTotal - at);
    audio.setSize(audio.getNumChannels(), n, false, false, true);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
      juce::FloatVectorOperations::fill(audio.getWritePointer(ch), 0.125f, n);
    juce::MidiBuffer midi;
    if (at == 0) midi.addEvent(juce::MidiMessage::noteOn(1, 72, static_cast<juce::uint8>(100)), 0);
    if (at == 48128) midi.addEvent(juce::MidiMessage::noteOff(1, 72), 0);
    plugin.processBlock(audio, midi);
    for (const auto m : midi) out.midi.emplace_back(at + m.samplePosition, m.getMessage());
    for (int ch = 0; ch < plugin.getTotalNumOutputChannels() && ch < audio.getNumChannels(); ++ch)
      for (int s = 0; s < n; ++s)
        if (audio.getSample(ch, s) != 0.125f) out.inputPassedThrough = false;
    out.samples += n;
    head.beat += n * 120.0 / 60.0 / kRate;
  }
  plugin.releaseResources();
  plugin.setPlayHead(nullptr);
  return out;
}

bool hasNote(const Rendered& r, bool on, int key, int sample) {
  for (const auto& [at, m] : r.midi)
    if ((on ? m.isNoteOn() : m.isNoteOff()) && m.getNoteNumber() == key && std::abs(at - sample) <= 1) return true;
  return false;
}

int countNotes(const Rendered& r, int key) {
  int count = 0;
  for (const auto& [at, m] : r.midi)
    if (m.isNoteOnOrOff() && m.getNoteNumber() == key) ++count;
  return count;
}

// The processor's state bytes: the page's text, the editor size and the live request.
juce::MemoryBlock processorState(const juce::String& text, int width, int height, const juce::String& live) {
  juce::MemoryOutputStream out;
  out.writeString(text);
  out.writeInt(width);
  out.writeInt(height);
  out.writeString(live);
  return out.getMemoryBlock();
}

// The host's state of a plug-in whose processor holds a live part: a fresh
// instance's host state with the processor's bytes replaced. Both wrappers
// carry those bytes in JUCE's Base64 form (VST3: the component state inside
// the host's XML; LV2: a literal of the saved turtle).
juce::MemoryBlock hostStateWithLivePart(juce::AudioPluginInstance& fresh, const std::string& kind) {
  const juce::MemoryBlock freshBytes = processorState("{}", 1240, 740, {});
  const juce::MemoryBlock liveBytes =
      processorState("{\"song\":\"host test\"}", 1000, 600,
                     R"({"notes":[{"pitch":60,"startBeats":0.5,"durationBeats":1,"velocity":0.8},)"
                     R"({"pitch":64,"startBeats":1.5,"durationBeats":1,"velocity":0.8}]})");
  juce::MemoryBlock state;
  fresh.getStateInformation(state);
  if (kind == "vst3") {
    // The component state: the processor's bytes, then the wrapper's own data.
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock bytes;
    const bool found = component != nullptr && bytes.fromBase64Encoding(component->getAllSubText().trim()) &&
                       bytes.getSize() >= freshBytes.getSize() &&
                       std::memcmp(bytes.getData(), freshBytes.getData(), freshBytes.getSize()) == 0;
    check(found, "VST3 host state holds the processor bytes");
    if (!found) return {};
    juce::MemoryBlock replaced = liveBytes;
    replaced.append(static_cast<const char*>(bytes.getData()) + freshBytes.getSize(),
                    bytes.getSize() - freshBytes.getSize());
    component->deleteAllTextElements();
    component->addTextElement(replaced.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*xml, out);
    return out;
  }
  const juce::String text = state.toString();
  check(text.contains(freshBytes.toBase64Encoding()), "LV2 host state holds the processor bytes");
  const juce::String replaced = text.replace(freshBytes.toBase64Encoding(), liveBytes.toBase64Encoding());
  return juce::MemoryBlock(replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: plugin_host_check vst3 BUNDLE | lv2 FOLDER URI" << std::endl;
    return 2;
  }
  const juce::ScopedJuceInitialiser_GUI juce;
  const std::string kind = argv[1];
  std::unique_ptr<juce::AudioPluginFormat> format;
  juce::String identifier = juce::String::fromUTF8(argv[2]);
  if (kind == "vst3") {
    format = std::make_unique<juce::VST3PluginFormat>();
  } else if (kind == "lv2" && argc >= 4) {
    format = std::make_unique<juce::LV2PluginFormat>();
    format->searchPathsForPlugins(juce::FileSearchPath(identifier), true, false);
    identifier = juce::String::fromUTF8(argv[3]);
  } else {
    std::cerr << "unknown format " << kind << std::endl;
    return 2;
  }
  juce::OwnedArray<juce::PluginDescription> types;
  format->findAllTypesForFile(types, identifier);
  if (types.isEmpty()) {
    std::cerr << "FAIL no plug-in found in " << identifier << std::endl;
    return 1;
  }
  const auto create = [&] {
    juce::String error;
    auto instance = format->createInstanceFromDescription(*types[0], kRate, kBlock, error);
    if (instance == nullptr) std::cerr << "FAIL cannot create the plug-in: " << error << std::endl;
    return instance;
  };

  auto plain = create();
  if (plain == nullptr) return 1;
  check(plain->getName() == "Tessiro", "name " + plain->getName().toStdString());
  check(plain->acceptsMidi() && plain->producesMidi(), "MIDI in and out");
  check(plain->getTotalNumInputChannels() == plain->getTotalNumOutputChannels(), "input layout equal to output");
  const Rendered silent = render(*plain);
  check(silent.samples == kTotal, "rendered samples " + std::to_string(silent.samples));
  check(silent.inputPassedThrough, "input audio passes through unchanged");
  check(hasNote(silent, true, 72, 0) && hasNote(silent, false, 72, 48128), "the host's own notes pass");
  check(countNotes(silent, 60) == 0 && countNotes(silent, 64) == 0, "no live notes without a live part");

  // Live part through the host's state restore.
  auto live = create();
  if (live == nullptr) return 1;
  const juce::MemoryBlock state = hostStateWithLivePart(*live, kind);
  live->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
  const Rendered played = render(*live);
  check(played.samples == kTotal, "rendered samples with the live part " + std::to_string(played.samples));
  check(hasNote(played, true, 60, 12000) && hasNote(played, false, 60, 36000), "live note 60 at beats 0.5..1.5");
  check(hasNote(played, true, 64, 36000) && hasNote(played, false, 64, 60000), "live note 64 at beats 1.5..2.5");
  check(hasNote(played, true, 72, 0), "the host's own notes pass with the live part");

  // The host saves the project and opens it again.
  juce::MemoryBlock saved;
  live->getStateInformation(saved);
  auto reopened = create();
  if (reopened == nullptr) return 1;
  reopened->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
  juce::MemoryBlock again;
  reopened->getStateInformation(again);
  check(saved.getSize() > 0 && saved == again, "state save and restore give the same bytes (" +
                                                  std::to_string(saved.getSize()) + " and " +
                                                  std::to_string(again.getSize()) + ")");
  const Rendered replayed = render(*reopened);
  check(hasNote(replayed, true, 60, 12000) && hasNote(replayed, true, 64, 36000), "restored live part plays");

  plain.reset();
  live.reset();
  reopened.reset();
  if (failures == 0) std::cout << "ok " << kind << std::endl;
  return failures == 0 ? 0 : 1;
}
