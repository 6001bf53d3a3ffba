#pragma once
// A fake host for the processor: a play head the test sets per block, and
// blocks run through processBlock with the MIDI the test sends.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "PluginBridge.h"
#include "PluginProcessor.h"

namespace plugin_test {

struct FakePlayHead : juce::AudioPlayHead {
  std::optional<PositionInfo> position;
  bool canControl = false;
  int playRequests = 0;

  juce::Optional<PositionInfo> getPosition() const override {
    if (position) return *position;
    return {};
  }
  bool canControlTransport() override { return canControl; }
  void transportPlay(bool) override { ++playRequests; }

  // The host plays (or stands) at a beat with a tempo.
  void at(double beat, double bpm = 120.0, bool playing = true) {
    PositionInfo info;
    info.setPpqPosition(beat);
    info.setBpm(bpm);
    info.setIsPlaying(playing);
    position = info;
  }
};

struct Event {
  int sample;
  std::vector<uint8_t> bytes;
  bool operator==(const Event&) const = default;
};

inline std::vector<Event> events(const juce::MidiBuffer& midi) {
  std::vector<Event> out;
  for (const auto m : midi) out.push_back(Event{m.samplePosition, std::vector<uint8_t>(m.data, m.data + m.numBytes)});
  return out;
}

inline Event noteOn(int sample, int key, int velocity, int channel = 0) {
  return Event{sample, {static_cast<uint8_t>(0x90 + channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)}};
}
inline Event noteOff(int sample, int key, int channel = 0) {
  return Event{sample, {static_cast<uint8_t>(0x80 + channel), static_cast<uint8_t>(key), 0}};
}
inline Event allNotesOff(int sample) { return Event{sample, {0xB0, 123, 0}}; }

struct Rig {
  TessiroProcessor processor;
  FakePlayHead head;
  juce::AudioBuffer<float> audio;
  TessiroBridge bridge{processor, nullptr};

  explicit Rig(bool withPlayHead = true) {
    if (withPlayHead) processor.setPlayHead(&head);
  }

  void prepare(double rate, int block) {
    processor.setRateAndBufferSizeDetails(rate, block);
    processor.prepareToPlay(rate, block);
    // The synthesiser is made on a thread of its own; the tests start once it is there.
    processor.waitForSynth(60000);
  }

  // Runs one block of n samples with the given MIDI in; answers the MIDI out.
  std::vector<Event> block(int n, const std::vector<Event>& in = {}) {
    audio.setSize(2, n, false, false, true);
    audio.clear();
    juce::MidiBuffer midi;
    for (const auto& e : in) midi.addEvent(e.bytes.data(), static_cast<int>(e.bytes.size()), e.sample);
    processor.processBlock(audio, midi);
    return events(midi);
  }

  // Calls a bridge function that answers at once.
  juce::var call(const char* name, juce::Array<juce::var> args = {}) {
    juce::var answer;
    bool answered = false;
    bridge.call(name, args, [&](const juce::var& v) {
      answer = v;
      answered = true;
    });
    if (!answered) return juce::var("<no answer>");
    return answer;
  }
};

}  // namespace plugin_test
