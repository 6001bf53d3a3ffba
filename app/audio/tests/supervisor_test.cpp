// Stream supervision on the fake output: the reasons and their precedence,
// rebuild generations, what a rebuild keeps and loses, failed rebuilds and the
// end of the supervisor with the engine.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_lib/audio/commands.hpp"
#include "app_lib/audio/engine.hpp"
#include "app_lib/audio/log.hpp"
#include "engine_fixtures.hpp"
#include "fake_output_backend.hpp"
#include "tessiro/json/value.hpp"

namespace {

using namespace app_lib::audio;
using app_lib::audio::testing::FakeAudioSystem;
using app_lib::audio::testing::FakeDeviceSetup;
using app_lib::audio::testing::ResourceDir;
using Outcome = StreamSupervisor::Outcome;

TEST(Supervisor, ReasonPrecedence) {
  struct Case {
    bool error;
    std::uint32_t stalls;
    bool changed;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {false, 0, false, std::nullopt},         {false, 1, false, std::nullopt},
      {true, 0, false, "stream_error"},        {true, 5, true, "stream_error"},
      {false, 2, false, "counter_stalled"},    {false, 2, true, "counter_stalled"},
      {false, 1, true, "default_device_changed"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rebuild_reason(c.error, c.stalls, c.changed), c.reason) << c.error << c.stalls << c.changed;
}

struct Rig {
  std::shared_ptr<FakeAudioSystem> fake = std::make_shared<FakeAudioSystem>();
  std::vector<RebuildInfo> rebuilds;
  std::optional<AudioEngineHandle> handle;
  std::optional<StreamSupervisor> supervisor;

  explicit Rig(std::optional<FakeDeviceSetup> device = FakeDeviceSetup{}) {
    fake->set_default_device(std::move(device));
    auto started = AudioEngine::init_unsupervised(
        TSR_TEST_SOUNDFONT, [this](const RebuildInfo& info) { rebuilds.push_back(info); }, fake);
    if (!started.ok()) throw std::runtime_error(started.error());
    handle.emplace(started.value().first);
    supervisor.emplace(std::move(started.value().second));
  }
};

TEST(Supervisor, RebuildsForEachReasonWithRisingGenerations) {
  Rig rig;
  rig.fake->run(512);
  EXPECT_EQ(rig.supervisor->check(), Outcome::Healthy);
  // A stall: two checks without progress.
  EXPECT_EQ(rig.supervisor->check(), Outcome::Healthy);
  EXPECT_EQ(rig.supervisor->check(), Outcome::Rebuilt);
  ASSERT_EQ(rig.rebuilds.size(), 1U);
  EXPECT_EQ(rig.rebuilds[0].generation, 1U);
  EXPECT_EQ(rig.rebuilds[0].reason, "counter_stalled");
  EXPECT_EQ(rig.fake->streams_built(), 2U);
  EXPECT_EQ(rig.fake->live_streams(), 1U);

  // A stream error wins over a stall.
  EXPECT_EQ(rig.supervisor->check(), Outcome::Healthy);
  rig.fake->report_stream_error("device lost");
  EXPECT_EQ(rig.supervisor->check(), Outcome::Rebuilt);
  ASSERT_EQ(rig.rebuilds.size(), 2U);
  EXPECT_EQ(rig.rebuilds[1].reason, "stream_error");
  EXPECT_EQ(rig.rebuilds[1].generation, 2U);

  // A new default device: at the next check, with its sample rate.
  rig.fake->run(256);
  FakeDeviceSetup usb;
  usb.name = "USB Headphones";
  usb.config.sample_rate = 44100;
  rig.fake->set_default_device(usb);
  EXPECT_EQ(rig.supervisor->check(), Outcome::Rebuilt);
  ASSERT_EQ(rig.rebuilds.size(), 3U);
  EXPECT_EQ(rig.rebuilds[2].reason, "default_device_changed");
  EXPECT_EQ(rig.rebuilds[2].sample_rate, 44100U);
  EXPECT_EQ(rig.handle->sample_rate(), 44100U);
  EXPECT_EQ(rig.handle->rebuild_generation(), 3U);
  rig.fake->run(256);
  EXPECT_EQ(rig.supervisor->check(), Outcome::Healthy);
}

TEST(Supervisor, FailedRebuildsAreRetriedAndNotCounted) {
  Rig rig;
  std::vector<std::string> warnings;
  set_log_sink([&](LogLevel level, std::string_view, std::string_view message) {
    if (level == LogLevel::Warn) warnings.emplace_back(message);
  });
  rig.fake->set_default_device(std::nullopt);  // no device: no change is seen, but the stall is
  EXPECT_EQ(rig.supervisor->check(), Outcome::Healthy);
  EXPECT_EQ(rig.supervisor->check(), Outcome::RebuildFailed);
  EXPECT_EQ(rig.supervisor->check(), Outcome::RebuildFailed);
  FakeDeviceSetup busy;
  busy.build_error = "busy";
  rig.fake->set_default_device(busy);
  EXPECT_EQ(rig.supervisor->check(), Outcome::RebuildFailed);
  rig.fake->set_default_device(FakeDeviceSetup{});
  EXPECT_EQ(rig.supervisor->check(), Outcome::Rebuilt);
  set_log_sink({});
  ASSERT_EQ(rig.rebuilds.size(), 1U);
  EXPECT_EQ(rig.rebuilds[0].generation, 1U);
  const std::vector<std::string> expected = {
      "audio supervisor: rebuilding stream (reason=counter_stalled)",
      "audio supervisor: rebuild failed, will retry: no default audio output device",
      "audio supervisor: rebuilding stream (reason=counter_stalled)",
      "audio supervisor: rebuild failed, will retry: no default audio output device",
      "audio supervisor: rebuilding stream (reason=counter_stalled)",
      "audio supervisor: rebuild failed, will retry: build f32 stream: busy",
      "audio supervisor: rebuilding stream (reason=counter_stalled)",
  };
  EXPECT_EQ(warnings, expected);

  // After a failed rebuild for a stream error alone, no retry follows.
  rig.fake->run(64);
  rig.supervisor->check();
  rig.fake->set_default_device(busy);
  rig.fake->report_stream_error("glitch");
  rig.fake->run(64);
  EXPECT_EQ(rig.supervisor->check(), Outcome::RebuildFailed);
  rig.fake->run(64);
  EXPECT_EQ(rig.supervisor->check(), Outcome::Healthy);
}

// A stream that reports its end (a JACK client's): frames that stop coming
// are a stalled server, waited out without asking for the device (a probe
// would open a client of the stalled server); once the stream reports its
// end, it is rebuilt, and tried again until a rebuild succeeds.
TEST(Supervisor, AStreamThatReportsItsEndIsWaitedOutInAStallAndRebuiltOnceItEnds) {
  FakeDeviceSetup jack;
  jack.name = "JACK";
  jack.reports_its_end = true;
  Rig rig(jack);
  const std::size_t probes = rig.fake->device_queries();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.supervisor->check(), Outcome::Healthy);
  EXPECT_EQ(rig.fake->device_queries(), probes);
  rig.fake->set_default_device(std::nullopt);
  rig.fake->report_stream_error("the JACK server shut the client down");
  EXPECT_EQ(rig.supervisor->check(), Outcome::RebuildFailed);
  EXPECT_EQ(rig.supervisor->check(), Outcome::RebuildFailed);
  rig.fake->set_default_device(jack);
  EXPECT_EQ(rig.supervisor->check(), Outcome::Rebuilt);
  EXPECT_EQ(rig.rebuilds.size(), 1U);
  EXPECT_EQ(rig.supervisor->check(), Outcome::Healthy);
}

TEST(Supervisor, RebuildKeepsGainAndCounterButNotTheSynthState) {
  Rig rig;
  ASSERT_TRUE(rig.handle->set_master_gain(0.25F).ok());
  ASSERT_TRUE(rig.handle->send(SetPlaybackClick{false}).ok());
  ASSERT_TRUE(rig.handle->send(NoteOn{0, 60, 100}).ok());
  rig.fake->run(1000);
  const std::uint64_t before = rig.handle->frames_rendered();
  ASSERT_TRUE(rig.handle->send(NoteOn{0, 64, 100}).ok());  // unread: lost with the old ring
  rig.supervisor->check();
  rig.supervisor->check();
  ASSERT_EQ(rig.supervisor->check(), Outcome::Rebuilt);

  // The new stream starts silent, with the gain of the gain cell.
  auto silent = rig.fake->run(512);
  for (float s : silent) ASSERT_EQ(s, 0.0F);
  ASSERT_TRUE(rig.handle->send(NoteOn{0, 67, 90}).ok());
  auto out = rig.fake->run(1024);
  auto reference = app_lib::audio::testing::reference_synth();
  std::vector<float> skip(512);
  reference.render(512, skip.data(), skip.data());
  ASSERT_TRUE(reference.note_on(0, 67, 90).ok());
  std::vector<float> left(1024);
  std::vector<float> right(1024);
  reference.render(1024, left.data(), right.data());
  for (std::size_t j = 0; j < 1024; ++j) ASSERT_EQ(out[2 * j], std::tanh(left[j] * 0.25F)) << j;
  EXPECT_EQ(rig.handle->frames_rendered(), before + 512 + 1024);
}

TEST(Supervisor, EndsWhenTheEngineIsGone) {
  Rig rig;
  rig.handle.reset();
  EXPECT_EQ(rig.supervisor->check(), Outcome::EngineGone);
  EXPECT_EQ(rig.fake->live_streams(), 0U);
}

// The supervisor thread of "audio_init" and the event it emits.
TEST(Supervisor, AudioInitEmitsRebuiltEventsInKeyOrder) {
  auto fake = std::make_shared<FakeAudioSystem>();
  const ResourceDir resources;
  const std::filesystem::path& dir = resources.path;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> events;
  commands::AudioEngineState state;
  EngineOptions options;
  options.backend = fake;
  options.check_interval = std::chrono::milliseconds(20);
  auto init = commands::audio_init(
      state, tsr::Result<std::filesystem::path>(dir),
      [&](const std::string& name, const tsr::json::Value& payload) {
        std::lock_guard lock(mutex);
        events.push_back(name + " " + tsr::json::to_string(payload));
        cv.notify_all();
      },
      options);
  ASSERT_TRUE(init.ok()) << init.error();
  // Nothing drives the fake stream: the counter stalls and the stream is rebuilt.
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= 2; }));
    EXPECT_EQ(events[0], R"(audio-engine-rebuilt {"generation":1,"sample_rate":48000,"reason":"counter_stalled"})");
    EXPECT_EQ(events[1], R"(audio-engine-rebuilt {"generation":2,"sample_rate":48000,"reason":"counter_stalled"})");
  }
  // Dropping the state leaves the supervisor to end at its next check.
  state.slot->handle.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(fake->live_streams(), 0U);
}

// The state's end waits for the supervisor thread: a check that was under way
// (here its device query does not answer for a while) ends, and the engine's
// streams are gone, before the destructor answers. Nothing of the engine
// calls back after that.
TEST(Supervisor, TheEndOfTheStateWaitsForACheckUnderWay) {
  auto fake = std::make_shared<FakeAudioSystem>();
  const ResourceDir resources;
  const std::filesystem::path& dir = resources.path;
  std::atomic<int> events{0};
  auto state = std::make_unique<commands::AudioEngineState>();
  EngineOptions options;
  options.backend = fake;
  options.check_interval = std::chrono::milliseconds(20);
  ASSERT_TRUE(commands::audio_init(*state, tsr::Result<std::filesystem::path>(dir),
                                   [&](const std::string&, const tsr::json::Value&) { events.fetch_add(1); }, options)
                  .ok());
  fake->hold_device_queries();
  const std::size_t asked = fake->device_queries();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fake->device_queries() == asked && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(fake->device_queries(), asked) << "no check began";
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fake->release_device_queries();
  });
  const auto start = std::chrono::steady_clock::now();
  state.reset();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(fake->live_streams(), 0U);
  const int told = events.load();
  release.join();
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, commands::kStopWait);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(events.load(), told) << "the supervisor went on after the end";
  EXPECT_EQ(fake->live_streams(), 0U);
}

}  // namespace
