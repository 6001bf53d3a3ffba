/*
 * Carries a page's command call from its JSON arguments to its reply. Call finds and converts
 * arguments and answers the error itself when one is missing or malformed, so a command only has
 * to return. Responder hands over the reply at most once, whichever copy or thread comes first,
 * and reports an error if nobody replied. The remaining functions build the error texts and the
 * special forms for byte arrays and for documents sent in pieces over a channel.
 */
#include "core/command.hpp"

#include <atomic>
#include <mutex>

#include "tessiro/base64.hpp"
#include "tessiro/json/pieces.hpp"
#include "tessiro/text.hpp"

namespace app_lib {

namespace {
constexpr char kKindMark = '\x1e';
}  // namespace

// Packs a kind and a message into one error string that kind_and_text takes apart again: mark,
// kind, mark, message. "io" and "disk full" give 2 + 9 + 2 = 13 characters. The kind must not
// contain the mark, since the split happens at the first one after the start; the message may.
std::string failure_of_kind(std::string_view kind, std::string_view message) {
  std::string out;
  out.reserve(kind.size() + message.size() + 2);
  out += kKindMark;
  out += kind;
  out += kKindMark;
  out += message;
  return out;
}

KindAndText kind_and_text(const std::string& error) {
  // An ordinary error has no leading mark and comes back whole with an empty kind, as does one
  // whose second mark is missing.
  if (error.empty() || error.front() != kKindMark) return {{}, error};
  const std::size_t end = error.find(kKindMark, 1);
  if (end == std::string::npos) return {{}, error};
  // With the kind "io" the second mark is at 3, so the kind is the 2 characters from 1 and the
  // message starts at 4.
  return {error.substr(1, end - 1), error.substr(end + 1)};
}

std::string command_not_found(std::string_view name) { return "Command " + tsr::text::short_prefix(name) + " not found"; }

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reader_message) {
  return "invalid args `" + std::string(key) + "` for command " + std::string(command) + ": " +
         std::string(reader_message);
}

std::string state_not_managed(std::string_view command, std::string_view argument) {
  return "state not managed for argument `" + std::string(argument) + "` of command " + std::string(command);
}

// Shared by all copies of a Responder, so its destructor runs when the last copy is gone. If no
// reply was given by then, it delivers an error, and the page is not left waiting for a command
// that dropped its responder.
struct Responder::State {
  std::string command;
  std::function<void(Reply)> deliver;
  std::atomic<bool> done{false};
  ~State() {
    if (!done.exchange(true) && deliver) deliver(tsr::error("command " + command + " ended without a reply"));
  }
};

Responder::Responder(std::string command, std::function<void(Reply)> deliver)
    : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->deliver = std::move(deliver);
}

void Responder::resolve_json(std::string json_text) {
  // The exchange claims the reply before delivering it: of two threads answering together only one
  // sees false, and a later resolve or reject does nothing.
  if (state_ && !state_->done.exchange(true) && state_->deliver) state_->deliver(Reply(std::move(json_text)));
}

void Responder::reject(std::string message) {
  if (state_ && !state_->done.exchange(true) && state_->deliver) state_->deliver(tsr::error(std::move(message)));
}

// A responder without state counts as answered, since nothing could be delivered through it.
bool Responder::answered() const { return !state_ || state_->done.load(); }

tsr::Result<std::map<std::string, std::string>> ArgCodec<std::map<std::string, std::string>>::read(const Value& v) {
  if (!v.is_object()) return tsr::json::type_error(v, "a map");
  std::map<std::string, std::string> out;
  for (const auto& [key, e] : v.as_object()) {
    if (!e.is_string()) return tsr::json::type_error(e, "a string");
    // A key that appears twice keeps its last value.
    out.insert_or_assign(key, e.as_string());
  }
  return out;
}

// Accepts two forms: what the ordinary codec reads, and an object whose single member holds the
// bytes as Base64 text, the form that bytes_reply_json writes.
tsr::Result<std::vector<std::uint8_t>> ArgCodec<std::vector<std::uint8_t>>::read(const Value& v) {
  if (!v.is_object()) return tsr::json::Codec<std::vector<std::uint8_t>>::read(v);
  const Value* text = v.find(kBytesKey);
  if (text == nullptr || v.as_object().size() != 1 || !text->is_string())
    return tsr::json::type_error(v, "a byte array");
  auto bytes = tsr::base64::decode(text->as_string());
  if (!bytes) return tsr::error("invalid value: the bytes are not Base64, expected a byte array");
  return std::move(*bytes);
}

// The text is joined without escaping, which works because Base64 contains no quote or backslash;
// kBytesKey must not contain one either.
std::string bytes_reply_json(std::string_view bytes) {
  std::string out = "{\"";
  out += kBytesKey;
  out += "\":\"";
  out += tsr::base64::encode(bytes);
  return out += "\"}";
}

const Value* Call::find(std::string_view key) const {
  // Arguments that are not an object hold no keys, so each lookup reports the key as missing.
  if (!inv_.args.is_object()) return nullptr;
  const Value* v = inv_.args.find(key);
  return v;
}

bool Call::channel(std::string_view key, Channel& out) {
  const Value* v = find(key);
  if (v == nullptr) {
    answer_error(missing_key(inv_.name, key));
    return false;
  }
  const Value* id = v->is_object() ? v->find("__tessiroChannel") : nullptr;
  // Only an unsigned integer is taken as an id; a negative number, a fraction or a string is
  // refused. The error describes the whole argument, not the id inside it.
  if (id == nullptr || id->kind() != tsr::json::Kind::UInt) {
    answer_error(invalid_args(inv_.name, key, "invalid type: " + tsr::json::describe_unexpected(*v) +
                                                 ", expected a channel"));
    return false;
  }
  // Bound to the label of the calling window, so the messages go back to where the call came from.
  out = Channel(app_.channel_sink(), inv_.window_label, id->as_uint());
  return true;
}

bool Call::channel(std::string_view key, std::optional<Channel>& out) {
  out.reset();
  // An absent channel is a success with out left empty; one that is present but malformed returns
  // false with the error already answered.
  if (find(key) == nullptr) return true;
  Channel given;
  if (!channel(key, given)) return false;
  out = std::move(given);
  return true;
}

// Without a channel the document is the answer. With one, the pieces are sent first and the answer
// then carries only their number, so three pieces are followed by an answer of 3 under kPartsKey.
void Call::answer_document(std::string json_text, std::optional<Channel>& parts) {
  if (!parts) return answer_json(std::move(json_text));
  auto sent = tsr::json::send_in_pieces(json_text, tsr::json::kPieceBytes,
                                        [&](std::string part) { return parts->send_json(std::move(part)); });
  // Swapping with an empty string frees the document's memory now, where clear() may keep the
  // buffer.
  std::string().swap(json_text);
  if (!sent.ok()) return answer_error(sent.error());
  Value answer_parts = Value::object();
  answer_parts.push_member(std::string(kPartsKey), Value(static_cast<std::uint64_t>(sent.value())));
  answer(answer_parts);
}

}  // namespace app_lib
