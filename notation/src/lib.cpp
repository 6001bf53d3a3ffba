// The dispatcher: parse, select the operation by its exact name, run it under
// a guard that turns any fault into a reply, write the reply with keys in
// ascending byte order.

#include <algorithm>
#include <exception>
#include <string>

#include "notation_core/dispatch.hpp"
#include "ops.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/text.hpp"

namespace notation_core {

using tsr::json::Value;

namespace {

constexpr std::size_t kMaxPad = 4194304;
// The request is held twice while it is read: as parsed and in key order.
constexpr std::size_t kMaxValueBytes = tsr::json::kMaxRequestValueBytes / 2;

// Builds just the value; error and dispatch send it through write.
Value error_value(std::string_view message) {
  Value v = Value::object();
  v.push_member("error", Value(message));
  return v;
}

// Answers with the payload itself, or with null when there is none; a request whose echo is false
// gets the size of the request text instead.
ops::Reply ping(const Value& request, std::size_t request_bytes) {
  Value reply = Value::object();
  const Value* echo = request.find("echo");
  // Just an explicit false turns the echo off; a missing echo or one of another type leaves it on.
  if (echo != nullptr && echo->is_bool() && !echo->as_bool()) {
    reply.push_member("bytes", Value(static_cast<std::uint64_t>(request_bytes)));
  } else {
    const Value* payload = request.find("payload");
    reply.push_member("echo", payload != nullptr ? *payload : Value());
  }
  reply.push_member("ok", Value(true));
  // The limit is applied in 64 bits before the string is built, so a huge replyBytes can't set its
  // size. A replyBytes of another kind adds no pad.
  if (const Value* r = request.find("replyBytes"); r != nullptr && r->kind() == tsr::json::Kind::UInt) {
    reply.push_member("pad", Value(std::string(std::min<std::uint64_t>(r->as_uint(), kMaxPad), 'x')));
  }
  return reply;
}

ops::Reply version() {
  Value reply = Value::object();
  reply.push_member("version", Value(kVersion));
  return reply;
}

using Operation = ops::Reply (*)(const Value&);

struct Entry {
  std::string_view name;
  Operation run;
};

// ping and version aren't listed because their signatures differ from Operation: ping also needs
// the request's byte count, and version takes nothing.
constexpr Entry kOperations[] = {
    {"engrave", &ops::engrave},
    {"musicxml", &ops::musicxml},
    {"read_musicxml", &ops::read_musicxml},
    {"check", &ops::check},
    {"check_layout", &ops::check_layout},
    {"edit", &ops::edit},
    {"performance", &ops::performance},
    {"voice_leading", &ops::voice_leading},
    {"voice_leading_fix", &ops::voice_leading_fix},
};

ops::Reply run_operation(const std::string& name, const Value& request, std::size_t request_bytes) {
  if (name == "ping") return ping(request, request_bytes);
  if (name == "version") return version();
  for (const Entry& e : kOperations) {
    if (e.name == name) return e.run(request);
  }
  return tsr::error("unknown op \"" + tsr::text::short_prefix(name) + "\"");
}

// Error replies and results both pass through here, so they share one key order.
std::string write(const Value& reply) { return tsr::json::to_string(tsr::json::normalized(reply)); }

}  // namespace

std::string error(std::string_view message) { return write(error_value(message)); }

std::string dispatch(std::string_view request) {
  try {
    auto parsed = tsr::json::parse_normalized(request, kMaxValueBytes);
    if (!parsed.ok()) return error("bad request JSON: " + parsed.error());
    const Value& req = parsed.value();
    // JSON that is no object ends in the same error as an object without a string op.
    const Value* op = req.is_object() ? req.find("op") : nullptr;
    if (op == nullptr || !op->is_string()) return error("request has no \"op\"");
    ops::Reply reply = run_operation(op->as_string(), req, request.size());
    if (!reply.ok()) return error(reply.error());
    return write(reply.value());
  } catch (const std::exception& e) {
    return error(std::string("notation-core panicked: ") + e.what());
  } catch (...) {
    return error("notation-core panicked: unknown panic");
  }
}

// Gathers four digits of 6 bits into a 24-bit group and writes it out as three bytes. A character
// that is neither a digit nor skipped leaves the caller with no value at all.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t group = 0;
  int count = 0;
  auto flush = [&] {
    // A group of k digits yields its first k - 1 bytes.
    for (int i = 0; i < count - 1; ++i) out.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * i)));
    group = 0;
    count = 0;
  };
  for (const char c : text) {
    // Skipped wherever they stand, so padding is optional and = doesn't end the data.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '=') continue;
    std::uint32_t digit = 0;
    if (c >= 'A' && c <= 'Z') digit = static_cast<std::uint32_t>(c - 'A');
    else if (c >= 'a' && c <= 'z') digit = static_cast<std::uint32_t>(c - 'a' + 26);
    else if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0' + 52);
    else if (c == '+') digit = 62;
    else if (c == '/') digit = 63;
    else return std::nullopt;
    // The first digit takes the top 6 bits: TWE gives 19, 22 and 4, and flush then writes the two
    // bytes 0x4D and 0x61.
    group |= digit << (18 - 6 * count);
    if (++count == 4) flush();
  }
  // Writes the last short group. With one digit left over, or none, the loop in flush doesn't run
  // and nothing is added.
  flush();
  return out;
}

}  // namespace notation_core
