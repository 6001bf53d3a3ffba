#include "tessiro/json/parse.hpp"

#include <locale.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tessiro/text.hpp"

namespace tsr::json {
namespace {

// The parser writes the process locale's decimal mark (its first byte only)
// into the text of a fractional number and reads it with strtod in that
// locale, which misreads a mark of more than one byte. The text with a '.'
// in its place, read in the "C" locale, is the number in every locale.
std::string c_locale_text(const std::string& text) {
  std::string out;
  for (const char c : text) out += (c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '+' || c == '-' ? c : '.';
  return out;
}

double c_locale_number(const std::string& text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(c_locale_text(text).c_str(), nullptr, c_locale);
}

// The parser's messages quote the text it last read, or a number it could
// not hold, which may be the whole of a long token: the quote (from its
// opening to the message's last quote mark) is cut as messages quote a value.
std::string short_quote(std::string message) {
  for (const std::string_view opening : {std::string_view("; last read: '"), std::string_view("parsing '")}) {
    const std::size_t at = message.find(opening);
    const std::size_t close = message.rfind('\'');
    if (at == std::string::npos || close == std::string::npos) continue;
    const std::size_t from = at + opening.size();
    if (close < from || close - from <= text::kQuotedPrefixBytes) continue;
    return message.substr(0, from) + text::short_prefix(std::string_view(message).substr(from, close - from)) +
           message.substr(close);
  }
  return message;
}

// Builds a Value from the parser's events, keeping every member in document
// order. Containers are open on an explicit stack, so deep input never
// recurses; nesting beyond kMaxDepth stops the parse, and so do values that
// would take more than `max_bytes` of memory: the room each list and object
// takes (counted as it grows, before it grows) and the bytes of each text
// and member key.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit Builder(std::size_t max_bytes = std::numeric_limits<std::size_t>::max()) : max_bytes_(max_bytes) {}

  bool null() override { return put(Value()); }
  bool boolean(bool b) override { return put(Value(b)); }
  bool number_integer(number_integer_t v) override { return put(Value(static_cast<std::int64_t>(v))); }
  bool number_unsigned(number_unsigned_t v) override { return put(Value(static_cast<std::uint64_t>(v))); }
  bool number_float(number_float_t, const string_t& text) override {
    const double v = c_locale_number(text);
    if (!std::isfinite(v)) {
      error_ = "number overflow parsing '" + text::short_prefix(c_locale_text(text)) + "'";
      return false;
    }
    return put(Value(v));
  }
  bool string(string_t& s) override {
    if (!take(s.size())) return false;
    return put(Value(std::move(s)));
  }
  bool binary(binary_t&) override {
    error_ = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) override { return open(Value::object()); }
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return take(pending_key_.size());
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (const auto tag_end = what.find("] "); what.rfind("[json.exception", 0) == 0 && tag_end != std::string::npos) {
      what.erase(0, tag_end + 2);
    }
    error_ = short_quote(std::move(what));
    return false;
  }

  Value take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Open {
    Value value;
    std::string key;  // the key this container is stored under in its parent
  };

  // Counts `bytes` more of the document's values; false once they are over the bound.
  bool take(std::size_t bytes) {
    if (bytes <= max_bytes_ - used_) {
      used_ += bytes;
      return true;
    }
    error_ = "too large to read: its values take more than " + std::to_string(max_bytes_ >> 20) +
             " MiB of memory, reached at " + path();
    return false;
  }
  // The members open where the parse stands, by their keys: `input.notes`.
  std::string path() const {
    std::string out;
    const auto add = [&](const std::string& key) {
      if (!out.empty()) out += '.';
      out += text::short_prefix(key, 60);
    };
    for (std::size_t i = 1; i < stack_.size(); ++i) {
      if (stack_[i - 1].value.is_object()) add(stack_[i].key);
    }
    if (!stack_.empty() && stack_.back().value.is_object() && !pending_key_.empty()) add(pending_key_);
    return out.empty() ? std::string("the top level") : "`" + out + "`";
  }

  // The room a container adds when it grows past `capacity` (it doubles).
  template <class Container>
  bool room_for_one_more(const Container& c) {
    if (c.size() < c.capacity()) return true;
    return take(std::max<std::size_t>(c.capacity(), 1) * sizeof(typename Container::value_type));
  }

  bool put(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
    } else if (stack_.back().value.is_object()) {
      if (!room_for_one_more(stack_.back().value.as_object())) return false;
      stack_.back().value.push_member(std::move(pending_key_), std::move(v));
      pending_key_.clear();
    } else {
      if (!room_for_one_more(stack_.back().value.as_array())) return false;
      stack_.back().value.push_back(std::move(v));
    }
    return true;
  }
  bool open(Value container) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "recursion limit exceeded: JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    stack_.push_back(Open{std::move(container), std::move(pending_key_)});
    pending_key_.clear();
    return true;
  }
  bool close() {
    Open top = std::move(stack_.back());
    stack_.pop_back();
    pending_key_ = std::move(top.key);
    return put(std::move(top.value));
  }

  std::size_t max_bytes_;
  std::size_t used_ = 0;
  std::vector<Open> stack_;
  std::string pending_key_;
  Value root_;
  std::string error_;
};

}  // namespace

Result<Value> parse(std::string_view text) { return parse(text, std::numeric_limits<std::size_t>::max()); }

Result<Value> parse(std::string_view text, std::size_t max_value_bytes) {
  Builder builder(max_value_bytes);
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                            nlohmann::json::input_format_t::json, /*strict=*/true,
                                            /*ignore_comments=*/false);
  if (!ok) return error(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return builder.take_root();
}

Result<Value> parse_normalized(std::string_view text) {
  return parse_normalized(text, std::numeric_limits<std::size_t>::max());
}

Result<Value> parse_normalized(std::string_view text, std::size_t max_value_bytes) {
  auto parsed = parse(text, max_value_bytes);
  if (!parsed.ok()) return parsed;
  return normalized(parsed.value());
}

}  // namespace tsr::json
