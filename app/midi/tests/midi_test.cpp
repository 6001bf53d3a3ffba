// MIDI input without a MIDI system: the message parser, the input callback's
// events and monitoring, the monitor's priming and silencing, and the
// commands' answers when no port matches.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_lib/midi/commands.hpp"
#include "app_lib/midi/input.hpp"
#include "app_lib/midi/parser.hpp"
#include "engine_fixtures.hpp"

namespace {

using namespace app_lib::midi;
using app_lib::audio::EngineMessage;
using app_lib::audio::testing::probe_engine;
using app_lib::audio::testing::state_with;

// The tests hand raw bytes or commands to the MIDI code and compare the results as short text
// lines. The callback and command tests build an audio state on a probe engine's handle, so
// whatever the MIDI code sends to the engine can be read back from the probe. They read it through
// drain, which turns each message into a line with show, so one list comparison checks content,
// order and count together. A drain has to leave the probe empty, because later expectations in
// the same test list only what was sent since the one before.
std::string show(const EngineMessage& m) {
  if (auto* on = std::get_if<app_lib::audio::NoteOn>(&m))
    return "on " + std::to_string(on->channel) + " " + std::to_string(on->key) + " " + std::to_string(on->velocity);
  if (auto* off = std::get_if<app_lib::audio::NoteOff>(&m))
    return "off " + std::to_string(off->channel) + " " + std::to_string(off->key);
  if (auto* cc = std::get_if<app_lib::audio::ControlChange>(&m))
    return "cc " + std::to_string(cc->channel) + " " + std::to_string(cc->controller) + " " + std::to_string(cc->value);
  if (auto* pc = std::get_if<app_lib::audio::ProgramChange>(&m))
    return "program " + std::to_string(pc->channel) + " " + std::to_string(pc->program);
  if (auto* all = std::get_if<app_lib::audio::AllNotesOff>(&m)) return "all-off " + std::to_string(all->channel);
  // A message of another type still gives a line, so an unexpected one makes a list comparison
  // fail instead of going unnoticed.
  return "other";
}

std::vector<std::string> drain(app_lib::audio::testing::ProbeEngine& probe) {
  std::vector<std::string> out;
  for (const auto& m : probe.drain()) out.push_back(show(m));
  return out;
}

TEST(MidiParser, Messages) {
  using Kind = MidiMessage::Kind;
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<Kind> kind;  // none: does not decode
    // Rows of kind Other, and rows that do not decode, leave these at zero because they are not
    // compared.
    std::uint8_t channel = 0, data1 = 0, data2 = 0;
  };
  const Case cases[] = {
      {{0x90, 60, 100}, Kind::NoteOn, 0, 60, 100},
      {{0x95, 61, 0}, Kind::NoteOn, 5, 61, 0},
      {{0x8F, 62, 64}, Kind::NoteOff, 15, 62, 64},
      {{0xB0, 7, 100}, Kind::Other},
      {{0xC3, 5}, Kind::Other},
      {{0xE0, 0, 64}, Kind::Other},
      {{0xD0, 10}, Kind::Other},
      {{0xF8}, Kind::Other},
      {{0xF0, 0x7E, 0x01, 0xF7}, Kind::Other},
      {{}, std::nullopt},
      {{60, 100}, std::nullopt},             // no status byte
      {{0x90, 60}, std::nullopt},            // too short
      {{0x90, 60, 100, 5}, std::nullopt},    // too long
      {{0x90, 0x80, 100}, std::nullopt},     // a data byte with the high bit
      {{0xF0, 0x7E, 0x01}, std::nullopt},    // unterminated system exclusive
      {{0xC0, 5, 6}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto m = parse_midi_message(c.bytes);
    // Stopping here on a mismatch is what makes the later *c.kind valid: past the check below,
    // both optionals hold a value. The byte count is printed as a hint to which row failed.
    ASSERT_EQ(m.has_value(), c.kind.has_value()) << c.bytes.size();
    if (!m) continue;
    EXPECT_EQ(m->kind, *c.kind);
    // Channel and data count for notes only. For 0x95 the low four bits give channel 5, and
    // velocity 0 still parses as NoteOn; turning that into a release is left to the input
    // callback.
    if (m->kind != Kind::Other) {
      EXPECT_EQ(m->channel, c.channel);
      EXPECT_EQ(m->data1, c.data1);
      EXPECT_EQ(m->data2, c.data2);
    }
  }
}

// A note on with velocity 0 comes out as a release, and a release reports velocity 0 even when the
// bytes carried 64. Monitoring plays on channel 0 whatever channel came in: 0x95 is channel 5, yet
// the line expected is "on 0 72 1".
TEST(MidiInputCallback, EventsAndMonitoring) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string event;  // empty: none
    std::string monitored;
  };
  const Case cases[] = {
      {{0x90, 64, 100}, R"({"kind":"noteOn","note":64,"velocity":100,"deviceId":"Keys:out","tsUs":1234})", "on 0 64 100"},
      {{0x90, 60, 0}, R"({"kind":"noteOff","note":60,"velocity":0,"deviceId":"Keys:out","tsUs":1234})", "off 0 60"},
      {{0x80, 60, 64}, R"({"kind":"noteOff","note":60,"velocity":0,"deviceId":"Keys:out","tsUs":1234})", "off 0 60"},
      {{0x95, 72, 1}, R"({"kind":"noteOn","note":72,"velocity":1,"deviceId":"Keys:out","tsUs":1234})", "on 0 72 1"},
      {{0xB0, 64, 127}, "", ""},
      {{0xE0, 0, 64}, "", ""},
      {{0xC0, 3}, "", ""},
      {{0xF8}, "", ""},
      {{0xF0, 1, 2, 0xF7}, "", ""},
      {{0x90, 200, 1}, "", ""},
  };
  // The expected event is the same in both passes; the flag decides only whether the engine hears
  // the note.
  for (const bool monitor : {true, false}) {
    for (const Case& c : cases) {
      // A new probe for each row keeps one row's messages out of the next row's list.
      auto probe = probe_engine();
      auto audio = state_with(probe.handle);
      std::vector<std::string> events;
      input::InputContext context{"Keys:out",
                                  [&](const tsr::json::Value& v) { events.push_back(tsr::json::to_string(v)); },
                                  audio.slot, std::make_shared<std::atomic<bool>>(monitor)};
      input::deliver_input_message(context, c.bytes, 1234);
      // An empty string in the table stands for an empty list, not for a list holding one empty
      // event.
      EXPECT_EQ(events, c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event});
      const std::vector<std::string> sent = drain(probe);
      EXPECT_EQ(sent, monitor && !c.monitored.empty() ? std::vector<std::string>{c.monitored}
                                                      : std::vector<std::string>{});
    }
  }
  // Monitoring before "audio_init": the event still goes out.
  app_lib::audio::commands::AudioEngineState no_engine;
  std::vector<std::string> events;
  input::InputContext context{"Keys:out", [&](const tsr::json::Value& v) { events.push_back(tsr::json::to_string(v)); },
                              no_engine.slot, std::make_shared<std::atomic<bool>>(true)};
  input::deliver_input_message(context, std::vector<std::uint8_t>{0x90, 60, 90}, 7);
  EXPECT_EQ(events.size(), 1U);
  // A channel that throws does not stop the input.
  input::InputContext throwing{"Keys:out", [](const tsr::json::Value&) { throw std::runtime_error("gone"); },
                               no_engine.slot, nullptr};
  // The check is that this call returns: an exception escaping from it would fail the test. The
  // monitor flag is null here as well, so delivery has to cope with that.
  input::deliver_input_message(throwing, std::vector<std::uint8_t>{0x90, 60, 90}, 7);
}

TEST(MidiInputCallback, TimeStampsAreMonotonicMicroseconds) {
  const std::uint64_t a = input::monotonic_us();
  const std::uint64_t b = input::monotonic_us();
  // Equality is allowed because both readings can fall within the same microsecond.
  EXPECT_LE(a, b);
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto now = static_cast<std::uint64_t>(ts.tv_sec) * 1000000U;
  // Compared in whole seconds, with one second of slack. If b is 5999999 and the clock then reads
  // 6.0 s, this checks 5 <= 7.
  EXPECT_LE(b / 1000000U, now / 1000000U + 1);
}

TEST(MidiCommands, MonitorPrimingAndSilencing) {
  auto probe = probe_engine();
  auto audio = state_with(probe.handle);
  commands::MidiInputState midi;
  ASSERT_TRUE(commands::midi_set_monitoring(midi, audio, true).ok());
  EXPECT_TRUE(midi.monitor->load());
  // Switching on sends channel volume 127, centre pan 64 and program 0, all on channel 0 and in
  // this order.
  EXPECT_EQ(drain(probe), (std::vector<std::string>{"cc 0 7 127", "cc 0 10 64", "program 0 0"}));
  ASSERT_TRUE(commands::midi_set_monitoring(midi, audio, false).ok());
  EXPECT_FALSE(midi.monitor->load());
  EXPECT_EQ(drain(probe), (std::vector<std::string>{"all-off 0"}));
  // Stopping with nothing connected is no error, and still silences channel 0.
  midi.monitor->store(true);
  // The flag was set directly, not through midi_set_monitoring, so no priming messages are waiting
  // and the drain below finds the silencing alone.
  ASSERT_TRUE(commands::midi_stop(midi, audio).ok());
  EXPECT_FALSE(midi.monitor->load());
  EXPECT_EQ(drain(probe), (std::vector<std::string>{"all-off 0"}));
  // Without an engine priming and silencing do nothing.
  app_lib::audio::commands::AudioEngineState none;
  // With no engine there is nothing to read back, so returning normally is the whole check.
  commands::prime_monitor(none);
  commands::silence_monitor(none);
}

TEST(MidiCommands, StartWithAnUnknownPort) {
  auto probe = probe_engine();
  auto audio = state_with(probe.handle);
  commands::MidiInputState midi;
  auto started = commands::midi_start(midi, audio, "nope", true, [](const tsr::json::Value&) {});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "MIDI input 'nope' not found");
  // The monitor was primed and the flag keeps its new value.
  EXPECT_TRUE(midi.monitor->load());
  // Priming comes before the port lookup fails, so the engine has received these three messages
  // although the start reports an error.
  EXPECT_EQ(drain(probe), (std::vector<std::string>{"cc 0 7 127", "cc 0 10 64", "program 0 0"}));
  EXPECT_EQ(midi.connection, nullptr);
  // The comparison is on exact text, so the order of the keys, id before name, matters too.
  EXPECT_EQ(tsr::json::to_json_text(commands::MidiInputInfo{"a:b", "a:b"}), R"({"id":"a:b","name":"a:b"})");
}

}  // namespace
