#include "tessiro/json/pieces.hpp"

#include <map>
#include <optional>
#include <vector>

#include "tessiro/json/parse.hpp"

namespace tsr::json {
namespace {

constexpr std::string_view kDamaged = "the document is damaged";
constexpr std::size_t kNone = std::string_view::npos;

class Splitter {
 public:
  Splitter(std::string_view text, std::size_t limit, const std::function<Status(std::string)>& send)
      : text_(text), limit_(limit), send_(send) {}

  Result<std::size_t> run() {
    std::size_t end = 0;
    if (!find_large() || !value(0, {}, 0, end) || end != text_.size()) return failure();
    if (!flush()) return failure();
    return sent_;
  }

 private:
  Error failure() { return tsr::error(failed_ ? *failed_ : std::string(kDamaged)); }

  // One past the closing quote of the string that opens at `at`, or kNone.
  std::size_t string_end(std::size_t at) const {
    if (at >= text_.size() || text_[at] != '"') return kNone;
    for (std::size_t i = at + 1; i < text_.size(); ++i) {
      if (text_[i] == '\\') ++i;
      else if (text_[i] == '"') return i + 1;
    }
    return kNone;
  }

  // Walks the text from `at` past its strings, matching each list and object with its close and calling
  // `closed(open, end)` for it; with `one`, stops once the list or object at `at` has closed. One past
  // where the walk stopped, or kNone where the text does not close as it opens.
  template <class Closed>
  std::size_t walk(std::size_t at, bool one, Closed closed) const {
    std::vector<std::size_t> open;
    for (std::size_t i = at; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"') {
        const std::size_t end = string_end(i);
        if (end == kNone) return kNone;
        i = end - 1;
      } else if (c == '{' || c == '[') {
        if (open.size() == kMaxDepth) return kNone;
        open.push_back(i);
      } else if (c == '}' || c == ']') {
        if (open.empty() || text_[open.back()] != (c == '}' ? '{' : '[')) return kNone;
        closed(open.back(), i + 1);
        open.pop_back();
        if (one && open.empty()) return i + 1;
      }
    }
    return open.empty() && !one ? text_.size() : kNone;
  }

  // The end of every list and object whose text is longer than a part, by where it opens: one pass.
  bool find_large() {
    return walk(0, false, [&](std::size_t open, std::size_t end) {
      if (end - open > limit_) large_.emplace(open, end);
    }) != kNone;
  }

  // One past the value that starts at `at` (held whole, so not one of the large ones), or kNone.
  std::size_t value_end(std::size_t at) const {
    if (at >= text_.size()) return kNone;
    const char c = text_[at];
    if (c == '"') return string_end(at);
    if (c == '{' || c == '[') return walk(at, true, [](std::size_t, std::size_t) {});
    std::size_t i = at;
    while (i < text_.size() && text_[i] != ',' && text_[i] != ']' && text_[i] != '}') {
      if (text_[i] == ':' || text_[i] == '"' || text_[i] == '{' || text_[i] == '[') return kNone;
      ++i;
    }
    return i;
  }

  // Adds one entry to the part being made, sending that part first when the entry (a comma before it, the
  // part's closing bracket after it) would take it past a part.
  bool add(std::string entry) {
    if (!part_.empty() && part_.size() + entry.size() + 2 > limit_ && !flush()) return false;
    part_ += part_.empty() ? '[' : ',';
    part_ += entry;
    return true;
  }

  bool flush() {
    if (part_.empty()) return true;
    part_ += ']';
    ++sent_;
    auto sent = send_(std::exchange(part_, std::string()));
    if (!sent.ok()) failed_ = sent.error();
    return sent.ok();
  }

  static std::string entry(std::string_view tag, std::string_view key, std::string_view value) {
    std::string out = "[\"";
    out += tag;
    out += '"';
    for (std::string_view part : {key, value}) {
      if (part.empty()) continue;
      out += ',';
      out += part;
    }
    out += ']';
    return out;
  }

  // Sends the value that starts at `at`, the member `key` of the open object when given (its text,
  // quotes and all); `end` is then one past it.
  bool value(std::size_t at, std::string_view key, std::size_t depth, std::size_t& end) {
    const auto large = at < text_.size() ? large_.find(at) : large_.end();
    if (large == large_.end()) {
      end = value_end(at);
      if (end == kNone || end == at) return false;
      return add(entry(key.empty() ? "v" : "m", key, text_.substr(at, end - at)));
    }
    if (depth >= kMaxDepth) return false;
    const bool object = text_[at] == '{';
    if (!add(entry(object ? "o" : "a", key, {}))) return false;
    const std::size_t close = large->second - 1;
    std::size_t run_from = kNone;
    std::size_t run_end = kNone;
    const auto send_run = [&] {
      if (run_from == kNone) return true;
      std::string run = "[";
      run += text_.substr(run_from, run_end - run_from);
      run += ']';
      run_from = kNone;
      return add(entry("r", {}, run));
    };
    for (std::size_t p = at + 1; p < close;) {
      std::size_t item_end = kNone;
      if (object) {
        const std::size_t key_end = string_end(p);
        if (key_end == kNone || key_end >= close || text_[key_end] != ':') return false;
        if (!value(key_end + 1, text_.substr(p, key_end - p), depth + 1, item_end)) return false;
      } else if (large_.contains(p)) {
        if (!send_run() || !value(p, {}, depth + 1, item_end)) return false;
      } else {
        // The items a list holds whole go in runs of about a part.
        item_end = value_end(p);
        if (item_end == kNone || item_end == p || item_end > close) return false;
        if (run_from != kNone && item_end - run_from > limit_ && !send_run()) return false;
        if (run_from == kNone) run_from = p;
        run_end = item_end;
      }
      if (item_end < close && text_[item_end] == ',' && item_end + 1 < close) p = item_end + 1;
      else if (item_end == close) p = close;
      else return false;
    }
    if (!send_run() || !add(entry("e", {}, {}))) return false;
    end = large->second;
    return true;
  }

  std::string_view text_;
  std::size_t limit_;
  const std::function<Status(std::string)>& send_;
  std::map<std::size_t, std::size_t> large_;
  std::string part_;
  std::size_t sent_ = 0;
  std::optional<std::string> failed_;
};

}  // namespace

Result<std::size_t> send_in_pieces(std::string_view compact_text, std::size_t limit,
                                   const std::function<Status(std::string)>& send) {
  return Splitter(compact_text, limit, send).run();
}

}  // namespace tsr::json
