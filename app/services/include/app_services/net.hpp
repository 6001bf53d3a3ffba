#pragma once
// The client side of the maker's JSON web service: one POST request over
// HTTPS, its failures sorted into the three kinds of HttpError.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace app_lib::net {

// How the client trusts servers.
struct ClientSettings {
  // PEM file of the certificate authorities to trust instead of the system's
  // trust store; empty means the system's trust store.
  std::string ca_file;
};

class HttpError {
 public:
  enum class Kind : std::uint8_t { Status, Transport, Body };

  // The service answered with this status (outside 200-299).
  static HttpError status(std::uint16_t code) { return HttpError(Kind::Status, code, {}); }
  // The service could not be reached: name resolution, connection, TLS, time-out.
  static HttpError transport(std::string message) { return HttpError(Kind::Transport, 0, std::move(message)); }
  // The answer's body could not be read.
  static HttpError body(std::string message) { return HttpError(Kind::Body, 0, std::move(message)); }

  Kind kind() const { return kind_; }
  std::uint16_t status_code() const { return status_; }
  const std::string& message() const { return message_; }

  // "http status 500", "transport: <message>" or "body: <message>".
  std::string text() const;

  friend bool operator==(const HttpError&, const HttpError&) = default;

 private:
  HttpError(Kind kind, std::uint16_t status, std::string message)
      : kind_(kind), status_(status), message_(std::move(message)) {}
  Kind kind_;
  std::uint16_t status_;
  std::string message_;
};

// A service reply (the response body as text) or the error of the request.
class HttpResult {
 public:
  HttpResult(std::string body) : state_(std::move(body)) {}  // NOLINT: implicit by design
  HttpResult(HttpError error) : state_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return state_.index() == 0; }
  const std::string& value() const { return std::get<0>(state_); }
  const HttpError& error() const { return std::get<1>(state_); }

 private:
  std::variant<std::string, HttpError> state_;
};

// Sends `body` unchanged as a POST to `address` (an https address) with the
// content type "application/json" and gives the response body. `timeout`
// covers the whole request: name resolution, connecting, sending, waiting
// and reading. Redirects are followed to https addresses only; an answer body
// larger than 10 MiB is a Body error. Blocks the calling thread; calls on
// several threads share nothing.
HttpResult post_json_dated(const std::string& address, std::string_view body, std::chrono::nanoseconds timeout,
                           const ClientSettings& client = {});

}  // namespace app_lib::net
