#pragma once
// One command invocation from a web view and the reading of its arguments.
//
// The shell hands every page call to `dispatch` (core/dispatch.hpp) as an
// Invocation; the command's arm reads its JSON arguments through `Call::arg`
// and answers exactly once through `Call::answer*`. Argument errors and
// unknown names get the shell's own texts below.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace app_lib {

// ---- the shell's error texts ----
std::string command_not_found(std::string_view name);
std::string missing_key(std::string_view command, std::string_view key);
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reader_message);
std::string state_not_managed(std::string_view command, std::string_view argument);

// A failure the page tells apart by its kind, a fixed word such as "not-found", beside its text: the
// shell hands the page both, so the page never reads the kind out of a text that holds a path or a
// file's words. As an error text it is the kind between two record separators, then the text.
std::string failure_of_kind(std::string_view kind, std::string_view message);
struct KindAndText {
  std::string kind;  // empty for an error of no kind
  std::string text;
};
KindAndText kind_and_text(const std::string& error);

// The reply of one invocation: the JSON text of the value, or an error text.
using Reply = tsr::Result<std::string>;

// Answers one invocation exactly once; later answers are ignored. An
// invocation dropped without an answer is answered with an error text.
class Responder {
 public:
  Responder() = default;
  Responder(std::string command, std::function<void(Reply)> deliver);
  void resolve_json(std::string json_text);
  void resolve(const Value& value) { resolve_json(tsr::json::to_string(value)); }
  void reject(std::string message);
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string name;
  Value args;                // the argument object (anything else reads as empty)
  std::string window_label;  // the invoking window
  Responder reply;
};

// Reading of one JSON argument type. The specialisations below add the
// command table's types to the record layer's codecs.
template <class T>
struct ArgCodec {
  static tsr::Result<T> read(const Value& v) { return tsr::json::Codec<T>::read(v); }
};

// Any JSON value, kept as it came (members in their order).
template <>
struct ArgCodec<Value> {
  static tsr::Result<Value> read(const Value& v) { return v; }
};

template <>
struct ArgCodec<float> {
  static tsr::Result<float> read(const Value& v) {
    if (!v.is_number()) return tsr::json::type_error(v, "f32");
    return static_cast<float>(v.as_double());
  }
};

// Bytes: an array of numbers 0-255, or the page runtime's compact form of a
// byte array, {"__tessiroBytes": "<Base64>"}.
inline constexpr std::string_view kBytesKey = "__tessiroBytes";
template <>
struct ArgCodec<std::vector<std::uint8_t>> {
  static tsr::Result<std::vector<std::uint8_t>> read(const Value& v);
};
// The reply that carries bytes in the runtime's compact form.
std::string bytes_reply_json(std::string_view bytes);
// The reply of a document sent in parts (Call::answer_document): how many.
inline constexpr std::string_view kPartsKey = "__tessiroParts";

template <>
struct ArgCodec<std::map<std::string, std::string>> {
  static tsr::Result<std::map<std::string, std::string>> read(const Value& v);
};

template <class T>
struct ArgCodec<std::optional<T>> {
  static tsr::Result<std::optional<T>> read(const Value& v) {
    if (v.is_null()) return std::optional<T>();
    auto r = ArgCodec<T>::read(v);
    if (!r.ok()) return std::move(r).take_error();
    return std::optional<T>(std::move(r).value());
  }
};

// The JSON arguments an arm works with, and its way to answer.
class Call {
 public:
  Call(AppHandle& app, Invocation invocation) : app_(app), inv_(std::move(invocation)) {}

  AppHandle& app() { return app_; }
  const std::string& name() const { return inv_.name; }
  const std::string& window_label() const { return inv_.window_label; }

  // Reads the argument under key into out; on a missing key or a wrong type
  // answers with the shell's argument error and returns false.
  template <class T>
  bool arg(std::string_view key, T& out) {
    const Value* v = find(key);
    if (v == nullptr) {
      if constexpr (tsr::json::is_optional_v<T>) {
        out = T();
        return true;
      } else {
        answer_error(missing_key(inv_.name, key));
        return false;
      }
    }
    auto r = ArgCodec<T>::read(*v);
    if (!r.ok()) {
      answer_error(invalid_args(inv_.name, key, r.error()));
      return false;
    }
    out = std::move(r).value();
    return true;
  }

  // A channel argument: the page's channel object {"__tessiroChannel": id}.
  bool channel(std::string_view key, Channel& out);
  bool channel(std::string_view key, std::optional<Channel>& out);

  // An injected managed state object; answers the state error when none.
  template <class T>
  T* state(std::string_view argument) {
    T* s = app_.state<T>();
    if (s == nullptr) answer_error(state_not_managed(inv_.name, argument));
    return s;
  }

  void answer_json(std::string json_text) { inv_.reply.resolve_json(std::move(json_text)); }
  // Answers a JSON document (a project file's, say): whole, or, where the page gave a channel for
  // it, sent on the channel a part at a time (tsr::json::send_in_pieces), the answer then being
  // {"__tessiroParts": the number of parts}. The text is let go as soon as its parts are sent.
  void answer_document(std::string json_text, std::optional<Channel>& parts);
  void answer(const Value& value) { inv_.reply.resolve(value); }
  void answer_null() { answer(Value()); }
  void answer_error(std::string message) { inv_.reply.reject(std::move(message)); }
  void answer_failure(std::string_view kind, std::string_view message) { answer_error(failure_of_kind(kind, message)); }
  void answer(const tsr::Status& status) {
    if (status.ok()) answer_null();
    else answer_error(status.error());
  }
  // A result written through the record layer's codec.
  template <class T>
  void answer(const tsr::Result<T>& result) {
    if (!result.ok()) return answer_error(result.error());
    answer(tsr::json::Codec<T>::write(result.value()));
  }
  bool answered() const { return inv_.reply.answered(); }
  // A copy of the responder, for arms that answer later from other threads.
  Responder responder() const { return inv_.reply; }

 private:
  const Value* find(std::string_view key) const;

  AppHandle& app_;
  Invocation inv_;
};

}  // namespace app_lib
