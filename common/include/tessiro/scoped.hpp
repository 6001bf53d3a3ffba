#pragma once
// Per-request context lives in thread-local slots. A ScopedAssign sets a slot
// for its lifetime and puts the previous value back when destroyed, on every
// exit, exceptions included.

#include <utility>

namespace tsr {

template <class T>
class [[nodiscard]] ScopedAssign {
 public:
  ScopedAssign(T& slot, T value) : slot_(slot), previous_(std::exchange(slot, std::move(value))) {}
  ~ScopedAssign() { slot_ = std::move(previous_); }
  ScopedAssign(const ScopedAssign&) = delete;
  ScopedAssign& operator=(const ScopedAssign&) = delete;

 private:
  T& slot_;
  T previous_;
};

}  // namespace tsr
