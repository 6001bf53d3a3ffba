/*
 * Lets tests run commands through the real dispatch table and worker pools with no window system
 * behind them. invoke parses the arguments, dispatches the command and blocks until its responder
 * is called, while whatever the command emits, sends or opens piles up in FakeApp and its sink to
 * be inspected afterwards. Commands may answer from pool threads, so the recording is done under
 * locks.
 */
#pragma once
// An application handle without a window system: emitted events and channel
// messages are recorded, work for the main thread runs at once.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "core/command.hpp"
#include "core/dispatch.hpp"
#include "core/lifecycle.hpp"

namespace app_test {

using app_lib::Value;

struct Emitted {
  std::string label;  // empty: every web view
  std::string event;
  std::string payload_json;
};

// Keeps messages in the order of delivery, which is what allows a test to compare that order with
// each message's index.
class RecordingSink : public app_lib::ChannelSink {
 public:
  tsr::Status deliver(const std::string&, std::uint64_t channel_id, std::uint64_t index, std::string json) override {
    std::lock_guard lock(mutex);
    messages.push_back({channel_id, index, std::move(json)});
    return tsr::ok_status();
  }
  struct Message {
    std::uint64_t channel;
    std::uint64_t index;
    std::string json;
  };
  std::mutex mutex;
  std::vector<Message> messages;
};

// The states are registered on construction, so each FakeApp starts with its own set and tests
// share none of them through it.
class FakeApp : public app_lib::AppHandle {
 public:
  FakeApp() : pools_(4, 16), sink_(std::make_shared<RecordingSink>()) { app_lib::register_managed_states(states_); }

  tsr::Status emit(std::string_view event, const Value& payload) override {
    std::lock_guard lock(mutex_);
    emitted.push_back({"", std::string(event), tsr::json::to_string(payload)});
    return tsr::ok_status();
  }
  tsr::Status emit_to(std::string_view label, std::string_view event, const Value& payload) override {
    std::lock_guard lock(mutex_);
    emitted.push_back({std::string(label), std::string(event), tsr::json::to_string(payload)});
    return tsr::ok_status();
  }
  // Runs on the calling thread, which may be a pool thread, and returns only when the work is
  // done.
  void run_on_main(std::function<void()> fn) override { fn(); }
  tsr::Status open_url(std::string_view url) override {
    std::lock_guard lock(mutex_);
    opened_urls.emplace_back(url);
    return tsr::ok_status();
  }
  app_lib::Pools& pools() override { return pools_; }
  app_lib::StateRegistry& states() override { return states_; }
  std::shared_ptr<app_lib::ChannelSink> channel_sink() override { return sink_; }

  // Returns a copy taken under the lock. Reading emitted directly skips the lock and suits only
  // moments when nothing can still emit.
  std::vector<Emitted> events() {
    std::lock_guard lock(mutex_);
    return emitted;
  }

  std::vector<Emitted> emitted;
  std::vector<std::string> opened_urls;
  std::shared_ptr<RecordingSink> sink() { return sink_; }

 private:
  std::mutex mutex_;
  app_lib::StateRegistry states_;
  // Declared after the states and so destroyed before them.
  app_lib::Pools pools_;
  std::shared_ptr<RecordingSink> sink_;
};

// Invokes a command and waits for its reply (at most a minute). A name the
// table does not know answers with the shell's not-found text.
inline app_lib::Reply invoke(FakeApp& app, const std::string& name, const std::string& args_json = "{}",
                             const std::string& label = "main") {
  // The responder shares ownership of the promise, so a reply that comes after invoke has given up
  // waiting still has somewhere to go.
  auto promise = std::make_shared<std::promise<app_lib::Reply>>();
  auto future = promise->get_future();
  auto args = tsr::json::parse(args_json);
  // Arguments that do not parse are replaced by a default Value without a complaint, so a typing
  // error in a test's JSON shows up only as the command's own reply.
  app_lib::Invocation inv{name, args.ok() ? args.value() : Value(), label,
                          app_lib::Responder(name, [promise](app_lib::Reply r) { promise->set_value(std::move(r)); })};
  if (!app_lib::dispatch(app, inv)) inv.reply.reject(app_lib::command_not_found(name));
  if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready) return tsr::error("no reply in time");
  return future.get();
}

}  // namespace app_test
