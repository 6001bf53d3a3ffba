// The render callback and the engine handle, driven buffer by buffer: the mix
// into the device buffer, gain and soft clip, the message ring, arrangement
// playback, and the failures of building the engine parts.

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app_lib/audio/engine.hpp"
#include "app_lib/audio/log.hpp"
#include "engine_fixtures.hpp"
#include "fake_output_backend.hpp"

namespace {

using namespace app_lib::audio;
using app_lib::audio::testing::reference_synth;

// Joins a producer and a render state over one message channel, so a test can push messages and
// then run the callback itself. Producer and state are built from the channel and the counter, and
// members are initialized in the order of declaration, so those two must stay above them.
struct Harness {
  std::shared_ptr<MessageChannel> channel = std::make_shared<MessageChannel>();
  FrameCounter counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  RingProducer producer{channel};
  RenderState state;

  explicit Harness(std::uint32_t channels = 2, float gain = 1.0F)
      : state(reference_synth(), channel, counter, channels, gain) {}

  // The buffer starts at 99, a value the soft clip cannot produce, so a sample the callback fails
  // to write is noticed. The channel count has to match the one given to the constructor, because
  // render is told the number of samples and not of frames.
  std::vector<float> run(std::size_t frames, std::uint32_t channels = 2) {
    std::vector<float> buffer(frames * channels, 99.0F);
    state.render(buffer.data(), buffer.size());
    return buffer;
  }
  int cc(int midi_channel, int controller) {
    // Stays -1 if FluidSynth does not fill it in, which no valid controller value equals.
    int value = -1;
    fluid_synth_get_cc(state.synth().raw(), midi_channel, controller, &value);
    return value;
  }
};

ScheduledEvent at(std::uint64_t time, ScheduledEvent::Kind kind, int channel, int d1, int d2 = 0, bool click = false) {
  return {time, kind, channel, d1, d2, click};
}

// What the device buffer must hold for a raw synthesiser output.
TEST(RenderCallback, MixGainAndSoftClip) {
  // The applied gain is what the output should show: the message replaces the initial gain and is
  // held within 0 to 1, so 1.5 counts as 1 and -0.2 as 0.
  struct Case {
    std::uint32_t channels;
    float initial_gain;
    std::optional<float> message_gain;
    float applied;
  };
  const Case cases[] = {
      {2, 1.0F, std::nullopt, 1.0F}, {1, 1.0F, std::nullopt, 1.0F}, {4, 1.0F, std::nullopt, 1.0F},
      {2, 0.25F, std::nullopt, 0.25F}, {2, 1.0F, 0.5F, 0.5F},         {2, 1.0F, 1.5F, 1.0F},
      {1, 1.0F, -0.2F, 0.0F},
  };
  for (const Case& c : cases) {
    Harness h(c.channels, c.initial_gain);
    // A second synthesiser set up the same way gets the same note and renders as many frames. Its
    // raw output, mixed here by hand, is what the buffer must equal.
    auto reference = reference_synth();
    ASSERT_TRUE(h.producer.push(NoteOn{0, 60, 110}));
    if (c.message_gain) {
      // Pushed after the note but drained before rendering starts, so the new gain already holds
      // for the first frame.
      ASSERT_TRUE(h.producer.push(SetMasterGain{*c.message_gain}));
    }
    ASSERT_TRUE(reference.note_on(0, 60, 110).ok());
    constexpr std::size_t kFrames = 2048;
    const auto out = h.run(kFrames, c.channels);
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    reference.render(kFrames, left.data(), right.data());
    float loudest = 0;
    for (std::size_t j = 0; j < kFrames; ++j) {
      if (c.channels == 1) {
        // Mono is the sum of both sides times 0.707, then the gain, then the soft clip. The
        // comparison is exact, so the steps must follow the order in the callback, as another
        // order could round differently.
        float x = (left[j] + right[j]) * 0.707F;
        if (c.applied != 1.0F) x *= c.applied;
        ASSERT_EQ(out[j], std::tanh(x)) << j;
      } else {
        float l = left[j];
        float r = right[j];
        if (c.applied != 1.0F) {
          l *= c.applied;
          r *= c.applied;
        }
        ASSERT_EQ(out[j * c.channels], std::tanh(l)) << j;
        ASSERT_EQ(out[j * c.channels + 1], std::tanh(r)) << j;
        // Channels beyond the first two carry no sound, but they must be overwritten with 0 and
        // not left at 99.
        for (std::size_t k = 2; k < c.channels; ++k) ASSERT_EQ(out[j * c.channels + k], 0.0F);
      }
      loudest = std::max(loudest, std::fabs(out[j * c.channels]));
    }
    // Guards against a test that passes by comparing silence with silence. With a gain of 0
    // silence is the right result.
    if (c.applied > 0) {
      EXPECT_GT(loudest, 0.001F) << c.channels;
    }
    // The counter advances by frames, whatever the number of channels.
    EXPECT_EQ(h.counter->load(), kFrames);
  }
  // The soft clip itself: a full-scale sample comes out at about 0.7616.
  EXPECT_NEAR(std::tanh(1.0F), 0.7616F, 1e-4F);
}

TEST(RenderCallback, LongBuffersAreRenderedInChunksAndCounted) {
  struct Case {
    std::uint32_t channels;
    std::size_t samples;
    std::uint64_t frames;
  };
  // The third case has an odd sample count: 8193 samples on two channels are 4096 whole frames and
  // one sample left over, which is not counted.
  const Case cases[] = {{2, 20000, 10000}, {1, 10001, 10001}, {2, 8193, 4096}, {4, 40000, 10000}};
  for (const Case& c : cases) {
    Harness h(c.channels);
    auto reference = reference_synth();
    ASSERT_TRUE(h.producer.push(NoteOn{0, 64, 100}));
    ASSERT_TRUE(reference.note_on(0, 64, 100).ok());
    std::vector<float> buffer(c.samples, 99.0F);
    h.state.render(buffer.data(), buffer.size());
    EXPECT_EQ(h.counter->load(), c.frames);
    std::vector<float> left(c.frames);
    std::vector<float> right(c.frames);
    // The reference renders the whole length in one call, so an exact match also shows that the
    // callback's chunks join without a gap or a repeated frame.
    reference.render(static_cast<std::uint32_t>(c.frames), left.data(), right.data());
    for (std::size_t j = 0; j < c.frames; ++j) {
      const float expect = c.channels == 1 ? std::tanh((left[j] + right[j]) * 0.707F) : std::tanh(left[j]);
      ASSERT_EQ(buffer[j * c.channels], expect) << c.samples << " frame " << j;
    }
    // Nothing of the buffer is left as it came (a stray sample would show 99, or tanh(99) = 1).
    for (std::size_t i = static_cast<std::size_t>(c.frames) * c.channels; i < c.samples; ++i) EXPECT_EQ(buffer[i], 0.0F);
  }
  // Counting goes on across callbacks.
  Harness h;
  h.run(512);
  h.run(10000);
  h.run(1);
  // 512 + 10000 + 1 frames.
  EXPECT_EQ(h.counter->load(), 10513U);
}

TEST(RenderCallback, DrainsAtMost64MessagesPerCallbackInOrder) {
  Harness h;
  // The value of each message is its number, so the controller tells afterwards which message was
  // applied last.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(h.producer.push(ControlChange{0, 7, i}));
  h.run(64);
  // Messages 0 to 63 were taken, which leaves 36 for the next callback. The limit bounds the work
  // of a single callback and has nothing to do with the 64 frames requested here.
  EXPECT_EQ(h.cc(0, 7), 63);
  EXPECT_EQ(h.channel->messages.size(), 36U);
  h.run(64);
  EXPECT_EQ(h.cc(0, 7), 99);
  EXPECT_EQ(h.channel->messages.size(), 0U);
}

TEST(EngineHandle, QueueFullAt1024UntilACallbackDrains) {
  app_lib::audio::testing::FakeAudioSystem fake;
  // The fake lives on the stack, so the shared pointer gets a deleter that does nothing. The fake
  // is declared first and is thus destroyed after the engine that uses it.
  auto backend = std::shared_ptr<AudioOutputBackend>(&fake, [](AudioOutputBackend*) {});
  auto started = AudioEngine::init_unsupervised(TSR_TEST_SOUNDFONT, {}, backend);
  ASSERT_TRUE(started.ok()) << started.error();
  const AudioEngineHandle handle = started.value().first;
  // The fake device calls back when told to, so nothing drains the ring during this loop and
  // exactly 1024 messages fit.
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(handle.send(NoteOff{0, 60}).ok()) << i;
  auto full = handle.send(NoteOff{0, 60});
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), "audio command queue full");
  auto gain = handle.set_master_gain(0.5F);  // the gain cell is set even so
  ASSERT_FALSE(gain.ok());
  EXPECT_EQ(gain.error(), "audio command queue full");
  // The cell is written whether or not the message fits, so a caller that gets this error has
  // still changed the stored gain.
  EXPECT_EQ(handle.inner()->gain_cell->load(), 0.5F);
  fake.run(256);
  // One callback takes 64 messages and frees as many slots, so 64 sends succeed and the next one
  // is refused.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(handle.send(NoteOff{0, 60}).ok()) << i;
  EXPECT_FALSE(handle.send(NoteOff{0, 60}).ok());
  EXPECT_EQ(handle.sample_rate(), 48000U);
}

TEST(RenderCallback, ArrangementEventsAtBufferBoundaries) {
  Harness h;
  h.run(300);  // the arrangement starts at the counter value of the callback that receives it
  std::vector<ScheduledEvent> events = {at(0, ScheduledEvent::Kind::ProgramChange, 1, 19),
                                        at(0, ScheduledEvent::Kind::ControlChange, 1, 7, 10),
                                        at(1000, ScheduledEvent::Kind::ControlChange, 1, 7, 20),
                                        at(1500, ScheduledEvent::Kind::ControlChange, 1, 7, 30)};
  ASSERT_TRUE(h.producer.push(PlayArrangement{events, 7, false}));
  h.run(512);  // elapsed 0
  EXPECT_EQ(h.cc(1, 7), 10);
  EXPECT_TRUE(h.state.playing());
  EXPECT_EQ(h.state.current_generation(), 7U);
  h.run(512);  // elapsed 512
  // The event at 1000 lies inside this buffer, frames 512 to 1023, but events are compared with
  // the elapsed time at the start of a callback. It therefore waits for the next one, and an event
  // can be late by up to one buffer.
  EXPECT_EQ(h.cc(1, 7), 10);
  h.run(512);  // elapsed 1024: the event at 1000 falls due
  EXPECT_EQ(h.cc(1, 7), 20);
  EXPECT_TRUE(h.state.playing());
  h.run(512);  // elapsed 1536: the last event, then idle
  EXPECT_EQ(h.cc(1, 7), 30);
  // Playback ends by itself in the callback that applies the last event, and no stop message is
  // needed.
  EXPECT_FALSE(h.state.playing());
  // A retired schedule comes back through the return ring and is released by the producer.
  ASSERT_TRUE(h.producer.push(PlayArrangement{{}, 8, false}));
  h.run(16);
  EXPECT_FALSE(h.state.playing());
  // The callback hands the old schedule back instead of freeing it, since freeing memory could
  // hold up the audio thread.
  EXPECT_EQ(h.channel->retired.size(), 1U);
  h.producer.release_retired();
  EXPECT_EQ(h.channel->retired.size(), 0U);
}

TEST(RenderCallback, StopArrangementByGeneration) {
  struct Case {
    std::uint64_t stop;
    bool playing_after;
    std::uint64_t generation_after;
  };
  // Generation 4 is playing. A stop for 3 is out of date and ignored, so a late stop cannot end a
  // newer arrangement. A stop for 4 ends it, and so does one for 5, which also becomes the current
  // generation.
  const Case cases[] = {{3, true, 4}, {4, false, 4}, {5, false, 5}};
  for (const Case& c : cases) {
    Harness h;
    // The note-off lies at frame 480000, far beyond the two buffers run here, so the arrangement
    // cannot end on its own and blur the result.
    std::vector<ScheduledEvent> events = {at(0, ScheduledEvent::Kind::NoteOn, 0, 60, 100),
                                          at(480000, ScheduledEvent::Kind::NoteOff, 0, 60)};
    ASSERT_TRUE(h.producer.push(PlayArrangement{events, 4, false}));
    h.run(256);
    EXPECT_GT(h.state.synth().active_voice_count(), 0);
    ASSERT_TRUE(h.producer.push(StopArrangement{c.stop}));
    h.run(256);
    EXPECT_EQ(h.state.playing(), c.playing_after) << c.stop;
    EXPECT_EQ(h.state.current_generation(), c.generation_after) << c.stop;
  }
  // A stop with nothing playing still silences every channel.
  Harness h;
  ASSERT_TRUE(h.producer.push(NoteOn{2, 60, 100}));
  ASSERT_TRUE(h.producer.push(NoteOn{5, 67, 100}));
  h.run(256);
  ASSERT_TRUE(h.producer.push(StopArrangement{0}));
  // Released notes fade out and keep their voices for a while, so the loop renders until they are
  // gone, for at most 200 buffers.
  for (int i = 0; i < 200 && h.state.synth().active_voice_count() > 0; ++i) h.run(1024);
  EXPECT_EQ(h.state.synth().active_voice_count(), 0);
}

TEST(RenderCallback, EmptyArrangementSilencesAndStaysIdle) {
  Harness h;
  ASSERT_TRUE(h.producer.push(NoteOn{0, 60, 100}));
  ASSERT_TRUE(h.producer.push(NoteOn{9, 38, 100}));
  h.run(256);
  ASSERT_GT(h.state.synth().active_voice_count(), 0);
  // No events, but the mute flag is set: it has to take effect even though nothing will play.
  ASSERT_TRUE(h.producer.push(PlayArrangement{{}, 2, true}));
  h.run(256);
  EXPECT_FALSE(h.state.playing());
  EXPECT_TRUE(h.state.click_muted());
  for (int i = 0; i < 200 && h.state.synth().active_voice_count() > 0; ++i) h.run(1024);
  EXPECT_EQ(h.state.synth().active_voice_count(), 0);
}

TEST(RenderCallback, MutedClickSkipsNoteOnsButNotNoteOffs) {
  // An organ (sustains until released) on channel 0 plays a click note and a plain note.
  const auto schedule = [] {
    // Builds a new schedule for each call, because both blocks below need their own. The click
    // mark sits on the first note-on and not on its note-off.
    return std::vector<ScheduledEvent>{at(0, ScheduledEvent::Kind::ProgramChange, 0, 19),
                                       at(0, ScheduledEvent::Kind::NoteOn, 0, 72, 100, true),
                                       at(4800, ScheduledEvent::Kind::NoteOff, 0, 72),
                                       at(96000, ScheduledEvent::Kind::NoteOn, 0, 60, 100, false),
                                       at(100800, ScheduledEvent::Kind::NoteOff, 0, 60)};
  };
  {
    Harness h;
    ASSERT_TRUE(h.producer.push(PlayArrangement{schedule(), 1, true}));
    h.run(1024);
    EXPECT_EQ(h.state.synth().active_voice_count(), 0);  // the click note-on was skipped
    // Callbacks start at 1024 + n * 4096. The one at 95232 is still before the plain note at
    // 96000, and the one at 99328 starts it. Its note-off at 100800 is not reached, so the voice
    // must be active.
    for (int i = 0; i < 25; ++i) h.run(4096);  // the last callback starts at 99328: the plain note sounds
    EXPECT_GT(h.state.synth().active_voice_count(), 0);
  }
  {
    // Muted while its note sounds: the note-off still comes and the organ stops.
    Harness h;
    ASSERT_TRUE(h.producer.push(PlayArrangement{schedule(), 1, false}));
    h.run(1024);
    EXPECT_GT(h.state.synth().active_voice_count(), 0);
    // Muting works on note-ons still to come and does not cut a note that already sounds, so the
    // note-off must still be sent or the organ would hold it.
    ASSERT_TRUE(h.producer.push(SetPlaybackClick{false}));
    h.run(1024);
    EXPECT_TRUE(h.state.click_muted());
    // These callbacks start at 2048, 3072, 4096 and 5120. The last is the first one past 4800 and
    // applies the note-off.
    for (int i = 0; i < 4; ++i) h.run(1024);  // elapsed 6144: past the click's note-off
    while (h.state.synth().active_voice_count() > 0 && h.counter->load() < 90000) h.run(1024);
    EXPECT_EQ(h.state.synth().active_voice_count(), 0);
  }
}

TEST(BuildEngineParts, FailuresNameTheirCause) {
  using app_lib::audio::testing::FakeDeviceSetup;
  struct Case {
    std::optional<FakeDeviceSetup> device;
    std::string path;
    std::string error;
  };
  // Each setup below has a single fault, so the error text shows which step of the build reported
  // it.
  FakeDeviceSetup config_error;
  config_error.config_error = "device unplugged";
  FakeDeviceSetup i16;
  i16.config.sample_format = "I16";
  FakeDeviceSetup build_error;
  build_error.build_error = "device busy";
  FakeDeviceSetup start_error;
  start_error.start_error = "cannot start";
  FakeDeviceSetup bad_rate;
  bad_rate.config.sample_rate = 1;
  const Case cases[] = {
      {std::nullopt, TSR_TEST_SOUNDFONT, "no default audio output device"},
      {config_error, TSR_TEST_SOUNDFONT, "default output config: device unplugged"},
      {bad_rate, TSR_TEST_SOUNDFONT, "create FluidSynth: fluid_settings_setnum failed for key 'synth.sample-rate'"},
      {FakeDeviceSetup{}, "/nonexistent/x.sf2",
       "load soundfont /nonexistent/x.sf2: fluid_synth_sfload failed for '/nonexistent/x.sf2': unknown error"},
      {i16, TSR_TEST_SOUNDFONT, "unsupported sample format I16; expected F32 (Phase 1 limitation)"},
      {build_error, TSR_TEST_SOUNDFONT, "build f32 stream: device busy"},
      {start_error, TSR_TEST_SOUNDFONT, "start stream: cannot start"},
  };
  for (const Case& c : cases) {
    app_lib::audio::testing::FakeAudioSystem fake;
    fake.set_default_device(c.device);
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto parts = build_engine_parts(fake, c.path, counter, flag, 1.0F);
    ASSERT_FALSE(parts.ok()) << c.error;
    EXPECT_EQ(parts.error(), c.error);
    // Holds for the last case too, where the stream was built and then failed to start: it must be
    // released before the error is returned.
    EXPECT_EQ(fake.live_streams(), 0U) << c.error;
  }
}

TEST(BuildEngineParts, LogsTheDeviceAndNamesAnUnreadableOneUnknown) {
  std::vector<std::string> lines;
  // The sink refers to the local list, so it is removed right after the build, before a failing
  // assertion could leave the test with the sink still set.
  set_log_sink([&](LogLevel level, std::string_view target, std::string_view message) {
    if (level == LogLevel::Info && target == "app_lib::audio::engine") lines.emplace_back(message);
  });
  app_lib::audio::testing::FakeAudioSystem fake;
  app_lib::audio::testing::FakeDeviceSetup setup;
  // A device without a readable name is no failure: the build goes on and uses a placeholder.
  setup.name = std::nullopt;
  setup.config = {44100, 1, "F32"};
  fake.set_default_device(setup);
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto parts = build_engine_parts(fake, TSR_TEST_SOUNDFONT, counter, flag, 1.0F);
  set_log_sink({});
  ASSERT_TRUE(parts.ok()) << parts.error();
  EXPECT_EQ(parts.value().device_name, "<unknown>");
  EXPECT_EQ(parts.value().sample_rate, 44100U);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0], "audio engine: device=\"<unknown>\", sample_rate=44100, channels=1, sample_format=F32");
  // The stream's error callback sets the flag.
  fake.report_stream_error("xrun");
  EXPECT_TRUE(flag->load());
}

TEST(Effects, OnUnlessNoReverbIsExactlyOne) {
  const char* saved = std::getenv("QV_NO_REVERB");
  // The text is copied because the pointer from getenv may become invalid once setenv or unsetenv
  // is called.
  const std::string keep = saved != nullptr ? saved : "";
  struct Case {
    const char* value;
    bool on;
  };
  // The value must match "1" exactly. A trailing space or the word "true" leaves the effects on,
  // as does an unset variable.
  for (const Case& c : {Case{"1", false}, Case{"0", true}, Case{"1 ", true}, Case{"true", true}, Case{nullptr, true}}) {
    if (c.value != nullptr) setenv("QV_NO_REVERB", c.value, 1);
    else unsetenv("QV_NO_REVERB");
    // The variable is read anew on each call, otherwise the cases after the first would still see
    // the old answer.
    EXPECT_EQ(effects_enabled(), c.on) << (c.value != nullptr ? c.value : "unset");
  }
  // Puts the variable back as it was, including unset, since the environment is shared with other
  // tests in this process.
  if (saved != nullptr) setenv("QV_NO_REVERB", keep.c_str(), 1);
  else unsetenv("QV_NO_REVERB");
}

}  // namespace
