/*
 * Writes JSON values as compact text, and looks up, sorts and normalizes object members. write_to
 * recurses through arrays and objects, appending to one string and passing strings to write_string
 * and floats to write_number; to_string and describe_unexpected build on these. An object is a
 * member list that can repeat a key, and both find and normalized let the last one win.
 */
#include "tessiro/json/value.hpp"

#include "tessiro/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace tsr::json {

Value Value::from_map(const ValueMap& map) {
  Object o;
  o.reserve(map.size());
  for (const auto& [k, v] : map) o.emplace_back(k, v);
  return Value(std::move(o));
}

// Integers beyond 2^53 in size may be rounded. A kind that is not a number ends in
// std::get<double>, which throws.
double Value::as_double() const {
  switch (kind()) {
    case Kind::Int: return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::UInt: return static_cast<double>(std::get<std::uint64_t>(v_));
    default: return std::get<double>(v_);
  }
}

// Searches from the back, so {"a":1,"a":2} yields 2 for "a". The pointer refers into this object
// and can dangle once its members change; a missing key gives nullptr.
const Value* Value::find(std::string_view key) const {
  const Object& o = as_object();
  for (auto it = o.rbegin(); it != o.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

Value normalized(const Value& v) {
  if (v.is_array()) {
    Array out;
    out.reserve(v.as_array().size());
    for (const Value& e : v.as_array()) out.push_back(normalized(e));
    return Value(std::move(out));
  }
  if (v.is_object()) {
    ValueMap map;
    // Assigning over an earlier entry is what makes the last duplicate win, in agreement with
    // find.
    for (const auto& [k, e] : v.as_object()) map.insert_or_assign(k, normalized(e));
    return Value::from_map(map);
  }
  return v;
}

// Sorts this object's own members, not nested ones. The stable sort keeps duplicate keys in their
// order, so find still picks the same member.
void sort_members(Value& object) {
  Object& o = object.as_object();
  std::stable_sort(o.begin(), o.end(), [](const Member& a, const Member& b) { return a.first < b.first; });
}

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : s) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the `< 0x20` test
    // below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void write_number(std::string& out, double d) {
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // Returning before the sign is handled writes -0.0 as 0.
  if (d == 0) {  // both zeros
    out.push_back('0');
    return;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]x.
  std::array<char, 64> buf{};
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e_pos; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  int exp10 = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is skipped first.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  // ECMAScript Number::toString: k digits, decimal point position n.
  const int k = static_cast<int>(digits.size());
  // The value is 0.digits times 10^n: 1.5e+02 has digits 15, k = 2 and n = 3, and is padded to
  // 150.
  const int n = exp10 + 1;
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: 1.25e+01 has n = 2 and gives 12.5.
    out.append(digits, 0, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(n), std::string::npos);
  } else if (-6 < n && n <= 0) {
    out += "0.";
    // 1.5e-06 has n = -5, so five zeros precede the digits: 0.0000015.
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    // Reached by 1e21 (n = 22), written 1e+21, and by 1e-7 (n = -6).
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(n - 1 >= 0 ? '+' : '-');
    out += std::to_string(std::abs(n - 1));
  }
}

std::string number_to_string(double d) {
  std::string s;
  write_number(s, d);
  return s;
}

void write_to(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Kind::Int: out += std::to_string(v.as_int()); break;
    case Kind::UInt: out += std::to_string(v.as_uint()); break;
    // A whole float gets no fraction: 3.0 is written as 3, the same text as the integer.
    case Kind::Float: write_number(out, v.as_double()); break;
    case Kind::String: write_string(out, v.as_string()); break;
    case Kind::Sequence: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_to(out, e);
      }
      out.push_back(']');
      break;
    }
    case Kind::Mapping: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, k);
        out.push_back(':');
        write_to(out, e);
      }
      out.push_back('}');
      break;
    }
  }
}

std::string to_string(const Value& v) {
  std::string out;
  write_to(out, v);
  return out;
}

std::string describe_unexpected(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
    case Kind::Int: return "integer `" + std::to_string(v.as_int()) + "`";
    case Kind::UInt: return "integer `" + std::to_string(v.as_uint()) + "`";
    case Kind::Float: {
      std::string s = "floating point `";
      write_number(s, v.as_double());
      return s + "`";
    }
    case Kind::String: {
      // A message quotes a short prefix of a long string, never all of it.
      std::string s = "string ";
      // write_string adds the quotes and escapes control characters, so a newline in the value
      // cannot split the message.
      write_string(s, text::short_prefix(v.as_string()));
      return s;
    }
    case Kind::Sequence: return "sequence";
    case Kind::Mapping: return "map";
  }
  return "value";
}

}  // namespace tsr::json
