#pragma once
// A value behind a mutex with a poison flag: when a holder throws while it
// has the value, the flag is set and every later access is refused, so a
// half-changed value is never seen again.

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace app_lib {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs fn(T&) under the lock and returns its result, or nothing when the
  // lock is poisoned. An exception from fn poisons the lock and passes on.
  template <class F>
  auto with(F&& fn) {
    using R = std::invoke_result_t<F, T&>;
    std::lock_guard lock(mutex_);
    if constexpr (std::is_void_v<R>) {
      if (poisoned_) return false;
      run(fn);
      return true;
    } else {
      if (poisoned_) return std::optional<R>();
      return std::optional<R>(run(fn));
    }
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  template <class F>
  decltype(auto) run(F& fn) {
    try {
      return fn(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace app_lib
