// The audio and MIDI commands when the sound system never answers (a
// private JACK server stopped with SIGSTOP): each call is answered within its
// limit, and the worker pool goes on answering other commands meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app_lib/audio/device_thread.hpp"
#include "fake_app.hpp"
#include "jack_test_client.hpp"

namespace {

using app_test::FakeApp;
using namespace std::chrono_literals;

// Starts a command without waiting for its reply.
std::future<app_lib::Reply> start(FakeApp& app, const std::string& name) {
  auto promise = std::make_shared<std::promise<app_lib::Reply>>();
  auto future = promise->get_future();
  app_lib::Invocation inv{name, app_lib::Value::object(), "main",
                          app_lib::Responder(name, [promise](app_lib::Reply r) { promise->set_value(std::move(r)); })};
  EXPECT_TRUE(app_lib::dispatch(app, inv));
  return future;
}

TEST(DeviceCommands, ASoundSystemThatNeverAnswersHoldsNoWorker) {
  tsr_test::JackServer server;
  ASSERT_TRUE(server.start());
  server.suspend();
  FakeApp app;  // four workers
  std::vector<std::future<app_lib::Reply>> pending;
  for (int i = 0; i < 8; ++i) {
    pending.push_back(start(app, "audio_init"));
    pending.push_back(start(app, "midi_list_inputs"));
  }
  // Sixteen device calls wait on the server; a worker-pool command still answers at once.
  const auto t0 = std::chrono::steady_clock::now();
  const auto info = app_test::invoke(app, "harmony_core_info");
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

  for (auto& reply : pending) {
    ASSERT_EQ(reply.wait_for(20s), std::future_status::ready);
    const auto r = reply.get();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error() == "audio device unavailable: the sound system did not answer within 5 s" ||
                r.error() == "MIDI devices unavailable: the sound system did not answer within 5 s")
        << r.error();
  }
  server.resume();
  // The calls answered as unavailable are still queued on the device threads
  // and now reach the server: it is stopped only once each thread has run
  // them all, so that no call is inside libjack while its server goes away.
  for (auto* thread : {&app_lib::audio::audio_device_thread(), &app_lib::audio::midi_device_thread()}) {
    EXPECT_TRUE(app_lib::audio::wait_within<bool>(*thread, 60s, [] { return true; }, [] { return false; }));
  }
}

}  // namespace
