#pragma once
// The application handle that commands, hooks and services receive: event
// emission to the web views, work on the main thread, the runtime's pools,
// the managed state objects and the opener. The desktop shell implements it;
// tests implement it with a fake.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "core/pools.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/panic.hpp"
#include "tessiro/result.hpp"

namespace app_lib {

using tsr::json::Value;

// Managed state objects, registered once per type and looked up by type.
class StateRegistry {
 public:
  // A second registration of the same type is a programming error.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    const std::type_index key(typeid(T));
    if (states_.count(key) != 0) tsr::panic(std::string("state registered twice: ") + typeid(T).name());
    states_.emplace(key, std::shared_ptr<void>(std::move(state)));
  }
  // The registered object, or null when none is registered.
  template <class T>
  T* find() const {
    std::lock_guard lock(mutex_);
    const auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

// Delivers channel messages to the page that created the channel.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  // Any thread. Messages of one channel arrive in the order of their index.
  virtual tsr::Status deliver(const std::string& window_label, std::uint64_t channel_id, std::uint64_t index,
                              std::string json_text) = 0;
};

// A channel the page created and passed as a command argument; the command
// sends messages on it, from any thread, and they arrive in send order.
class Channel {
 public:
  Channel() = default;
  Channel(std::shared_ptr<ChannelSink> sink, std::string window_label, std::uint64_t id)
      : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
    state_->window_label = std::move(window_label);
    state_->id = id;
  }

  std::uint64_t id() const { return state_ ? state_->id : 0; }
  tsr::Status send(const Value& message);
  // A message that is JSON text already.
  tsr::Status send_json(std::string json_text);

 private:
  struct State {
    std::shared_ptr<ChannelSink> sink;
    std::string window_label;
    std::uint64_t id = 0;
    std::mutex mutex;
    std::uint64_t next_index = 0;
  };
  std::shared_ptr<State> state_;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Emits the event with its payload to every web view. Any thread; fails
  // only when the application has ended.
  virtual tsr::Status emit(std::string_view event, const Value& payload) = 0;
  // Emits the event to the web views of the window with this label.
  virtual tsr::Status emit_to(std::string_view window_label, std::string_view event, const Value& payload) = 0;
  // Runs fn on the main thread, after the current main-loop work. Any thread.
  virtual void run_on_main(std::function<void()> fn) = 0;
  // Opens a URL (mailto:, https:, file:) with the system's default handler,
  // or hands it to the test opener when there is one.
  virtual tsr::Status open_url(std::string_view url) = 0;
  // The program a test run under automation named to take every hand-off to
  // the system (files, folders, addresses, installers) in place of the
  // desktop's own programs; empty in a user's run (core/opener.hpp).
  virtual std::string test_opener() const { return {}; }

  virtual Pools& pools() = 0;
  virtual StateRegistry& states() = 0;
  virtual std::shared_ptr<ChannelSink> channel_sink() = 0;

  template <class T>
  T* state() {
    return states().find<T>();
  }
};

}  // namespace app_lib
