#pragma once
// Result of an operation that can fail with a fixed error text.

#include <string>
#include <utility>
#include <variant>

namespace tsr {

// The error side of a Result: one message text.
struct Error {
  std::string message;
};

inline Error error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error err) : state_(std::in_place_index<1>, std::move(err)) {}  // NOLINT: implicit by design

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).message; }
  Error take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

// Result of an operation that yields nothing but may fail.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace tsr

// Propagates the error of a Result-returning expression; yields its value otherwise.
#define TSR_TRY(var, expr)                                  \
  auto var##_result_ = (expr);                              \
  if (!var##_result_.ok()) return std::move(var##_result_).take_error(); \
  auto var = std::move(var##_result_).value()

#define TSR_TRY_STATUS(expr)                                    \
  do {                                                          \
    auto tsr_status_ = (expr);                                  \
    if (!tsr_status_.ok()) return std::move(tsr_status_).take_error(); \
  } while (false)
