#pragma once
// A generic JSON value. Objects keep their members in stored order; a parsed
// document keeps them in document order with repeated keys kept (so record
// readers can refuse duplicates), and `normalized` turns objects into maps
// ordered by key bytes where a repeated key keeps its last value.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tsr::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;
// Key-ordered map of free values: catch-all maps and free objects of records.
using ValueMap = std::map<std::string, Value, std::less<>>;

enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Sequence, Mapping };

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}  // NOLINT: implicit by design
  Value(bool b) : v_(b) {}  // NOLINT
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}  // NOLINT
  Value(std::int64_t i) : v_(i) {}  // NOLINT
  Value(std::uint64_t u) : v_(u) {}  // NOLINT
  Value(double d) : v_(d) {}  // NOLINT
  Value(const char* s) : v_(std::string(s)) {}  // NOLINT
  Value(std::string s) : v_(std::move(s)) {}  // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}  // NOLINT
  Value(Array a) : v_(std::move(a)) {}  // NOLINT
  Value(Object o) : v_(std::move(o)) {}  // NOLINT
  static Value object() { return Value(Object{}); }
  static Value array() { return Value(Array{}); }
  // An object holding the map's entries in key order.
  static Value from_map(const ValueMap& map);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::Int || kind() == Kind::UInt || kind() == Kind::Float; }
  bool is_integer() const { return kind() == Kind::Int || kind() == Kind::UInt; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Sequence; }
  bool is_object() const { return kind() == Kind::Mapping; }

  bool as_bool() const { return std::get<bool>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
  // Any number as a 64-bit float.
  double as_double() const;
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // The value of the last member named key, or null when there is none.
  const Value* find(std::string_view key) const;
  // Appends a member (objects only).
  void push_member(std::string key, Value value) { as_object().emplace_back(std::move(key), std::move(value)); }
  void push_back(Value value) { as_array().push_back(std::move(value)); }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> v_;
};

// Objects ordered by key bytes, a repeated key keeping its last value, at every depth.
Value normalized(const Value& v);
// Sorts the members of this object (only this level) by key bytes; stable.
void sort_members(Value& object);

// Compact JSON text. Numbers are written as ECMAScript's JSON.stringify
// writes them; a non-finite number is written as null.
std::string to_string(const Value& v);
void write_to(std::string& out, const Value& v);
// A 64-bit float in ECMAScript's Number-to-string form (finite values only).
void write_number(std::string& out, double d);
std::string number_to_string(double d);
// A JSON string literal with the required escapes.
void write_string(std::string& out, std::string_view s);

// How a value of the wrong kind is described in reader messages:
// null, boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe_unexpected(const Value& v);

}  // namespace tsr::json
