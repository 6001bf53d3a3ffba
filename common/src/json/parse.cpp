#include "tessiro/json/parse.hpp"

#include <locale.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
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

// The parser's message without the library's "[json.exception.parse_error.101] " tag.
std::string parse_error_message(const nlohmann::detail::exception& ex) {
  std::string what = ex.what();
  if (const auto tag_end = what.find("] "); what.rfind("[json.exception", 0) == 0 && tag_end != std::string::npos) {
    what.erase(0, tag_end + 2);
  }
  return short_quote(std::move(what));
}

// The members open where a reading stands, by their keys (`input.notes`):
// each open container of `stack` (a `key` each, `is_object` telling which are
// objects) and, in an object, the member whose key or value is being read.
template <class Stack, class IsObject>
std::string member_path(const Stack& stack, IsObject is_object, const std::string& pending_key) {
  std::string out;
  const auto add = [&](const std::string& key) {
    if (!out.empty()) out += '.';
    out += text::short_prefix(key, 60);
  };
  for (std::size_t i = 1; i < stack.size(); ++i) {
    if (is_object(stack[i - 1])) add(stack[i].key);
  }
  if (!stack.empty() && is_object(stack.back()) && !pending_key.empty()) add(pending_key);
  return out.empty() ? std::string("the top level") : "`" + out + "`";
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
    error_ = parse_error_message(ex);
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
    return member_path(stack_, [](const Open& o) { return o.value.is_object(); }, pending_key_);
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


// Writes the parser's events again as compact JSON text, counting the room
// the values and the text would take in a page (kPage*Room, kHeldTextCopies)
// as they come, and stopping once it passes `max_room` or the nesting passes
// kMaxDepth. With a document shape, the top-level members it does not keep
// are read past without being written (they take nothing), and the members
// under keys it does not know are counted, with all they hold, into the
// bound of such members.
class Compactor : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit Compactor(const CompactBounds& bounds) : max_room_(bounds.max_room), bounds_(bounds) {
    if (bounds.shape != nullptr) known_.insert(bounds.shape->known.begin(), bounds.shape->known.end());
  }

  bool null() override { return scalar("null"); }
  bool boolean(bool b) override { return scalar(b ? "true" : "false"); }
  bool number_integer(number_integer_t v) override { return integer(v); }
  bool number_unsigned(number_unsigned_t v) override { return integer(v); }
  bool number_float(number_float_t, const string_t& text) override {
    // The number's own text (in the "C" locale's form), which a page reads as the same number.
    return scalar(c_locale_text(text));
  }
  bool string(string_t& s) override {
    if (dropping_) return dropped_scalar();
    if (!long_text(s) || !begin_value(kPageTextRoom + s.size())) return false;
    write_string(out_, s);
    return end_value();
  }
  bool binary(binary_t&) override {
    error_ = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) override { return open('{', true); }
  bool key(string_t& k) override {
    if (dropping_) return true;
    Open& top = stack_.back();
    if (drops(top, k)) {
      // Read past, never written: the member takes nothing.
      dropping_ = true;
      drop_nesting_ = 0;
      return true;
    }
    if (!top.first) out_ += ',';
    top.first = false;
    pending_key_ = k;
    if (stack_.size() > 1 && known_.size() > 0 && !in_unknown_ && !known_.contains(k)) {
      in_unknown_ = true;
      unknown_depth_ = stack_.size();
      unknown_from_ = out_.size();
    }
    if (!long_text(k) || !take(kPageSlotRoom + (new_key(k) ? kPageTextRoom + k.size() : 0))) return false;
    write_string(out_, k);
    out_ += ':';
    after_key_ = true;
    return true;
  }
  bool end_object() override { return close('}'); }
  bool start_array(std::size_t) override { return open('[', false); }
  bool end_array() override { return close(']'); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = parse_error_message(ex);
    return false;
  }

  // Counts the text written last; false when it takes the document past its bounds.
  bool finish() { return take(0); }
  std::string take_text() { return std::move(out_); }
  const std::string& error() const { return error_; }
  // The members open where the reading stands, by their keys: `project.marks`.
  std::string path() const {
    return member_path(stack_, [](const Open& o) { return o.object; }, pending_key_);
  }

 private:
  struct Open {
    bool object;
    bool first = true;
    std::string key;  // the key this container is stored under in its parent (for messages)
    const KeptMember* kept = nullptr;  // a top-level member's own rule
  };
  // The distinct keys remembered, each counted once: a document of the
  // page's has some dozens; past these, every key counts as a new one.
  static constexpr std::size_t kRememberedKeys = 4096;
  static constexpr std::size_t kRememberedKeyBytes = 256;

  // Whether the member under `k` of the object `top` is one the shape drops.
  bool drops(const Open& top, const std::string& k) const {
    if (bounds_.shape == nullptr || !top.object) return false;
    if (stack_.size() == 1) return rule_of(k) == nullptr;
    if (stack_.size() == 2 && top.kept != nullptr && !top.kept->whole)
      return std::find(top.kept->only.begin(), top.kept->only.end(), k) == top.kept->only.end();
    return false;
  }
  const KeptMember* rule_of(std::string_view k) const {
    for (const KeptMember& m : bounds_.shape->root)
      if (m.name == k) return &m;
    return nullptr;
  }

  // Counts `bytes` more, and the text written since the last count; false once past the bounds.
  bool take(std::size_t bytes) {
    const std::size_t text = kHeldTextCopies * (out_.size() - counted_text_);
    counted_text_ = out_.size();
    if (text <= max_room_ - used_ && bytes <= max_room_ - used_ - text) {
      used_ += text + bytes;
      return unknown_within();
    }
    error_ = std::string(kTooMuchRoom) + ": its values and their text would take more than " +
             std::to_string(max_room_ >> 20) + " MiB of a page's memory, reached at " + path();
    return false;
  }
  // Whether the members under keys the shape does not know are within their bound so far.
  bool unknown_within() {
    const std::size_t unknown = unknown_total_ + (in_unknown_ ? out_.size() - unknown_from_ : 0);
    if (unknown <= bounds_.max_unknown) return true;
    error_ = std::string(kTooMuchRoom) + ": its members under keys its reader does not use take more than " +
             std::to_string(bounds_.max_unknown >> 20) + " MiB together, reached at " + path();
    return false;
  }
  // Counts a text of more than bounds_.long_text characters into the long texts' bytes; false past their bound.
  bool long_text(const std::string& text) {
    if (text.size() <= bounds_.long_text) return true;
    const auto characters = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    if (characters <= bounds_.long_text) return true;
    if (text.size() <= bounds_.max_long_texts - long_texts_) {
      long_texts_ += text.size();
      return true;
    }
    error_ = std::string(kTooMuchRoom) + ": its texts of more than " + std::to_string(bounds_.long_text) +
             " characters take more than " + std::to_string(bounds_.max_long_texts >> 20) + " MiB together, reached at " +
             path();
    return false;
  }
  bool new_key(const std::string& k) {
    if (keys_.contains(k)) return false;
    if (keys_.size() < kRememberedKeys && k.size() <= kRememberedKeyBytes) keys_.insert(k);
    return true;
  }
  // The separator before a value, and its room: its slot and `own`.
  bool begin_value(std::size_t own) {
    if (!stack_.empty()) {
      if (after_key_) {
        after_key_ = false;
      } else {
        Open& top = stack_.back();
        if (!top.first) out_ += ',';
        top.first = false;
      }
    }
    return take(kPageSlotRoom + own);
  }
  // After a value is written: a member the shape does not know ends with its value.
  bool end_value() {
    if (!in_unknown_ || stack_.size() != unknown_depth_) return true;
    unknown_total_ += out_.size() - unknown_from_;
    in_unknown_ = false;
    return unknown_within();
  }
  // A value inside a dropped member: the member ends with the value it began.
  bool dropped_scalar() {
    if (drop_nesting_ == 0) dropping_ = false;
    return true;
  }
  bool scalar(std::string_view text) {
    if (dropping_) return dropped_scalar();
    if (!begin_value(0)) return false;
    out_ += text;
    return end_value();
  }
  template <class Int>
  bool integer(Int v) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return scalar(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  }
  bool open(char bracket, bool object) {
    if (stack_.size() + drop_nesting_ >= kMaxDepth) {
      error_ = "recursion limit exceeded: JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    if (dropping_) {
      ++drop_nesting_;
      return true;
    }
    const bool keyed = after_key_;
    if (!begin_value(kPageContainerRoom)) return false;
    const KeptMember* kept = bounds_.shape != nullptr && stack_.size() == 1 && keyed ? rule_of(pending_key_) : nullptr;
    stack_.push_back(Open{object, true, keyed ? std::move(pending_key_) : std::string(), kept});
    pending_key_.clear();
    out_ += bracket;
    return true;
  }
  bool close(char bracket) {
    if (dropping_) {
      if (--drop_nesting_ == 0) dropping_ = false;
      return true;
    }
    pending_key_ = std::move(stack_.back().key);
    stack_.pop_back();
    after_key_ = false;
    out_ += bracket;
    return end_value();
  }

  std::size_t max_room_;
  CompactBounds bounds_;
  std::size_t used_ = 0;
  std::size_t counted_text_ = 0;  // the text counted into used_ so far
  std::size_t long_texts_ = 0;
  std::vector<Open> stack_;
  std::string pending_key_;
  bool after_key_ = false;
  std::set<std::string, std::less<>> keys_;
  std::set<std::string_view, std::less<>> known_;
  // A top-level member being read past, and how deep inside it the reading is.
  bool dropping_ = false;
  std::size_t drop_nesting_ = 0;
  // A member under a key the shape does not know being written: from where in
  // the text, at which nesting; and the text such members took before it.
  bool in_unknown_ = false;
  std::size_t unknown_depth_ = 0;
  std::size_t unknown_from_ = 0;
  std::size_t unknown_total_ = 0;
  std::string out_;
  std::string error_;
};

// The bytes of a ChunkSource as an input iterator (the parser's input): a
// buffer filled as the parser reaches its end. White space between tokens
// reaches the parser as one space a run (the parser keeps every byte of a
// token and the white space before it, for its messages), and a text longer
// than `max_text` bytes as written ends the input where it passes that. An
// error of the source ends the input too; either is kept.
class ChunkReader {
 public:
  ChunkReader(const ChunkSource& source, std::size_t max_text) : source_(source), max_text_(max_text) {}
  bool at_end() {
    while (at_ >= filled_) {
      if (done_) return true;
      fill();
    }
    return false;
  }
  char current() const { return buffer_[at_]; }
  void advance() { ++at_; }
  const std::string& error() const { return error_; }
  bool text_too_long() const { return text_too_long_; }

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;
    Iterator() = default;
    explicit Iterator(ChunkReader* reader) : reader_(reader) {}
    char operator*() const { return reader_->current(); }
    Iterator& operator++() {
      reader_->advance();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      reader_->advance();
      return before;
    }
    // Only the end compares: an iterator is at it once its reader has no more bytes.
    bool operator==(const Iterator& other) const { return ended() == other.ended(); }

   private:
    bool ended() const { return reader_ == nullptr || reader_->at_end(); }
    ChunkReader* reader_ = nullptr;
  };

 private:
  static bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // The next bytes of the source into the buffer, white space squeezed.
  void fill() {
    at_ = filled_ = 0;
    auto got = source_(raw_.data(), raw_.size());
    if (!got.ok()) {
      error_ = got.error();
      done_ = true;
      return;
    }
    const std::size_t n = std::min(got.value(), raw_.size());
    if (n == 0) {
      done_ = true;
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const char c = raw_[i];
      if (in_text_) {
        if (++text_bytes_ > max_text_ + 1) {  // the closing quote is the one byte more
          text_too_long_ = true;
          done_ = true;
          return;
        }
        if (escaped_) escaped_ = false;
        else if (c == '\\') escaped_ = true;
        else if (c == '"') in_text_ = false;
      } else if (white(c)) {
        if (in_space_) continue;
        in_space_ = true;
        buffer_[filled_++] = ' ';
        continue;
      } else if (c == '"') {
        in_text_ = true;
        text_bytes_ = 0;
      }
      in_space_ = false;
      buffer_[filled_++] = c;
    }
  }

  const ChunkSource& source_;
  std::size_t max_text_;
  std::vector<char> raw_ = std::vector<char>(std::size_t{1} << 20);
  std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 20);
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool done_ = false;
  bool in_text_ = false;
  bool escaped_ = false;
  bool in_space_ = false;
  std::size_t text_bytes_ = 0;
  bool text_too_long_ = false;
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

Result<std::string> compact(const ChunkSource& source, const CompactBounds& bounds) {
  ChunkReader reader(source, bounds.max_text);
  Compactor compactor(bounds);
  const bool ok = nlohmann::json::sax_parse(ChunkReader::Iterator(&reader), ChunkReader::Iterator(), &compactor,
                                            nlohmann::json::input_format_t::json, /*strict=*/true,
                                            /*ignore_comments=*/false);
  if (!reader.error().empty()) return error(reader.error());
  if (reader.text_too_long())
    return error(std::string(kTooMuchRoom) + ": it holds a text longer than " + std::to_string(bounds.max_text >> 20) +
                 " MiB, at " + compactor.path());
  if (!ok || !compactor.finish()) return error(compactor.error().empty() ? std::string("invalid JSON") : compactor.error());
  return compactor.take_text();
}
Result<std::string> compact(std::string_view text, const CompactBounds& bounds) {
  return compact(
      [text](char* buffer, std::size_t size) mutable -> Result<std::size_t> {
        const std::size_t n = std::min(size, text.size());
        std::copy_n(text.data(), n, buffer);
        text.remove_prefix(n);
        return n;
      },
      bounds);
}

}  // namespace tsr::json
