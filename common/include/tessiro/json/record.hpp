#pragma once
// The JSON record layer: one field table per record drives its reading and
// writing (copying is the record's own value semantics).
//
// A record type T is described by a specialisation of RecordDef<T>:
//
//   template <> struct tsr::json::RecordDef<Note> {
//     static constexpr std::string_view name = "struct Note";   // in type errors
//     static constexpr auto fields = std::make_tuple(
//         field("pitch", &Note::pitch), ...,                    // declaration order
//         field("id", &Note::id));                              // std::optional: optional member
//     // nullable_field(...): an optional member written as null when absent
//     // optional settings:
//     static constexpr auto extra = &T::extra;                  // catch-all ValueMap
//     static constexpr ArrayForm array_form = ArrayForm::Exact; // also read from [v0, v1, ...]
//     static constexpr MemberOrder order = MemberOrder::KeyBytes;
//   };
//
// Reading rules: keys match byte for byte; a named key given twice fails with
// "duplicate field `key`"; a missing required member fails with
// "missing field `key`" (the first in declaration order); an optional member
// that is absent or null is absent; integers are accepted wherever a 64-bit
// float is expected. Unknown keys go into the catch-all map (a repeated one
// keeps its last value) or are skipped when the record has none.
// Writing: members in declaration order, absent optionals left out, then the
// catch-all entries in key order; non-finite numbers are written as null.

#include <array>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "tessiro/json/parse.hpp"
#include "tessiro/text.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace tsr::json {

enum class ArrayForm : std::uint8_t {
  None,    // objects only
  Exact,   // an array of exactly all field values
  Prefix,  // an array of the first fields' values; the rest absent
  Tuple,   // only an array of exactly all field values, and written as one
};
enum class MemberOrder : std::uint8_t { Declaration, KeyBytes };

enum class Presence : std::uint8_t {
  Required,   // must be present (null only where the field's type takes null)
  Optional,   // std::optional member: absent or null means absent; left out when absent
  Nullable,   // as Optional, but written as null when absent
  Defaulted,  // absent means the member's default value; always written
};

template <class Owner, class M>
struct Field {
  std::string_view key;
  M Owner::*member;
  Presence presence;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<T>::value;

// A member whose presence follows its type: std::optional is optional, anything else required.
template <class Owner, class M>
constexpr Field<Owner, M> field(std::string_view key, M Owner::*member) {
  return {key, member, is_optional_v<M> ? Presence::Optional : Presence::Required};
}
// An optional member written as null when absent.
template <class Owner, class M>
constexpr Field<Owner, M> nullable_field(std::string_view key, M Owner::*member) {
  static_assert(is_optional_v<M>, "a nullable member is a std::optional");
  return {key, member, Presence::Nullable};
}
// A member that takes its default value when absent.
template <class Owner, class M>
constexpr Field<Owner, M> defaulted_field(std::string_view key, M Owner::*member) {
  return {key, member, Presence::Defaulted};
}

template <class T>
struct RecordDef;

template <class T>
concept Record = requires {
  RecordDef<T>::name;
  RecordDef<T>::fields;
};

template <class T>
struct Codec;

inline Error type_error(const Value& got, std::string_view expected) {
  return error("invalid type: " + describe_unexpected(got) + ", expected " + std::string(expected));
}

// ---- codecs of plain values ----

template <>
struct Codec<double> {
  static Result<double> read(const Value& v) {
    if (!v.is_number()) return type_error(v, "f64");
    return v.as_double();
  }
  static Value write(double d) { return std::isfinite(d) ? Value(d) : Value(); }
};

template <>
struct Codec<bool> {
  static Result<bool> read(const Value& v) {
    if (!v.is_bool()) return type_error(v, "a boolean");
    return v.as_bool();
  }
  static Value write(bool b) { return Value(b); }
};

template <>
struct Codec<std::string> {
  static Result<std::string> read(const Value& v) {
    if (!v.is_string()) return type_error(v, "a string");
    return v.as_string();
  }
  static Value write(const std::string& s) { return Value(s); }
};

template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else return "i64";
}

// Integers: a JSON integer within the type's range; fractions are refused.
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct Codec<I> {
  static Result<I> read(const Value& v) {
    constexpr auto name = integer_name<I>();
    if (v.kind() == Kind::UInt) {
      if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return error("invalid value: integer `" + std::to_string(v.as_uint()) + "`, expected " + std::string(name));
      return static_cast<I>(v.as_uint());
    }
    if (v.kind() == Kind::Int) {
      const std::int64_t i = v.as_int();
      if constexpr (std::is_unsigned_v<I>) {
        if (i < 0) return error("invalid value: integer `" + std::to_string(i) + "`, expected " + std::string(name));
      } else {
        if (i < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
          return error("invalid value: integer `" + std::to_string(i) + "`, expected " + std::string(name));
      }
      return static_cast<I>(i);
    }
    return type_error(v, name);
  }
  static Value write(I i) {
    if constexpr (std::is_unsigned_v<I>) return Value(static_cast<std::uint64_t>(i));
    else return Value(static_cast<std::int64_t>(i));
  }
};

// Any JSON value, held in map form.
template <>
struct Codec<Value> {
  static Result<Value> read(const Value& v) { return normalized(v); }
  static Value write(const Value& v) { return v; }
};

// Any JSON object, as a key-ordered map of free values.
template <>
struct Codec<ValueMap> {
  static Result<ValueMap> read(const Value& v) {
    if (!v.is_object()) return type_error(v, "a map");
    ValueMap map;
    for (const auto& [k, e] : v.as_object()) map.insert_or_assign(k, normalized(e));
    return map;
  }
  static Value write(const ValueMap& m) { return Value::from_map(m); }
};

template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> read(const Value& v) {
    if (v.is_null()) return std::optional<T>();
    auto r = Codec<T>::read(v);
    if (!r.ok()) return std::move(r).take_error();
    return std::optional<T>(std::move(r).value());
  }
  static Value write(const std::optional<T>& o) { return o ? Codec<T>::write(*o) : Value(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static Result<std::vector<T>> read(const Value& v) {
    if (!v.is_array()) return type_error(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.as_array().size());
    for (const Value& e : v.as_array()) {
      auto r = Codec<T>::read(e);
      if (!r.ok()) return std::move(r).take_error();
      out.push_back(std::move(r).value());
    }
    return out;
  }
  static Value write(const std::vector<T>& list) {
    Array out;
    out.reserve(list.size());
    for (const auto& e : list) out.push_back(Codec<T>::write(e));
    return Value(std::move(out));
  }
};

// ---- string enumerations ----

// Texts of a string enumeration whose values are 0..N-1, in enumeration order:
//   template <> struct tsr::json::EnumTexts<Mode> {
//     static constexpr std::string_view name = "enum Mode";
//     static constexpr std::array<std::string_view, 2> texts = {"major", "minor"};
//   };
template <class E>
struct EnumTexts;

// The reader's message for a text that names no value:
// "unknown variant `x`, expected `a`", "... `a` or `b`", "... one of `a`, `b`, `c`".
inline std::string unknown_variant(std::string_view got, std::span<const std::string_view> names) {
  auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  std::string message = "unknown variant " + quoted(text::short_prefix(got)) + ", expected ";
  if (names.size() == 1) return message + quoted(names[0]);
  if (names.size() == 2) return message + quoted(names[0]) + " or " + quoted(names[1]);
  message += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) message += ", ";
    message += quoted(names[i]);
  }
  return message;
}

template <class E>
  requires requires { EnumTexts<E>::texts; }
struct Codec<E> {
  using Texts = EnumTexts<E>;
  static Result<E> read(const Value& v) {
    if (!v.is_string()) return type_error(v, Texts::name);
    for (std::size_t i = 0; i < Texts::texts.size(); ++i)
      if (v.as_string() == Texts::texts[i]) return static_cast<E>(i);
    return error(unknown_variant(v.as_string(), Texts::texts));
  }
  static Value write(E e) { return Value(std::string(Texts::texts.at(static_cast<std::size_t>(e)))); }
};

// A JSON array of exactly N elements.
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static Result<std::array<T, N>> read(const Value& v) {
    if (!v.is_array()) return type_error(v, "an array of length " + std::to_string(N));
    const Array& elems = v.as_array();
    if (elems.size() != N)
      return error("invalid length " + std::to_string(elems.size()) + ", expected an array of length " +
                   std::to_string(N));
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      auto r = Codec<T>::read(elems[i]);
      if (!r.ok()) return std::move(r).take_error();
      out[i] = std::move(r).value();
    }
    return out;
  }
  static Value write(const std::array<T, N>& a) {
    Array out;
    for (const auto& e : a) out.push_back(Codec<T>::write(e));
    return Value(std::move(out));
  }
};

// ---- records ----

namespace detail {

template <class T>
constexpr ArrayForm array_form_of() {
  if constexpr (requires { RecordDef<T>::array_form; }) return RecordDef<T>::array_form;
  else return ArrayForm::None;
}
template <class T>
constexpr MemberOrder order_of() {
  if constexpr (requires { RecordDef<T>::order; }) return RecordDef<T>::order;
  else return MemberOrder::Declaration;
}
template <class T>
constexpr bool has_extra() {
  return requires { RecordDef<T>::extra; };
}
template <class T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(RecordDef<T>::fields)>>;
}

// Calls f(field) for the field at runtime index i.
template <class T, class F>
void visit_field(std::size_t i, F&& f) {
  [&]<std::size_t... Is>(std::index_sequence<Is...>) {
    static_cast<void>(((i == Is ? (f(std::get<Is>(RecordDef<T>::fields)), true) : false) || ...));
  }(std::make_index_sequence<field_count<T>()>{});
}
template <class T, class F>
void for_each_field(F&& f) {
  std::apply([&](const auto&... fs) { (f(fs), ...); }, RecordDef<T>::fields);
}

template <class T>
std::string_view field_key(std::size_t i) {
  std::string_view key;
  visit_field<T>(i, [&](const auto& fd) { key = fd.key; });
  return key;
}
template <class T>
Presence field_presence(std::size_t i) {
  Presence p = Presence::Required;
  visit_field<T>(i, [&](const auto& fd) { p = fd.presence; });
  return p;
}

template <class T>
Status read_field(std::size_t i, T& out, const Value& v) {
  Status status = ok_status();
  visit_field<T>(i, [&](const auto& fd) {
    using M = std::remove_cvref_t<decltype(out.*(fd.member))>;
    auto r = Codec<M>::read(v);
    if (r.ok()) out.*(fd.member) = std::move(r).value();
    else status = std::move(r).take_error();
  });
  return status;
}

}  // namespace detail

// Position of the field named key in declaration order, or nothing for any other key.
template <Record T>
std::optional<std::size_t> field_position(std::string_view key) {
  std::optional<std::size_t> pos;
  std::size_t i = 0;
  detail::for_each_field<T>([&](const auto& fd) {
    if (!pos && fd.key == key) pos = i;
    ++i;
  });
  return pos;
}

template <Record T>
Result<T> read_record(const Value& v) {
  using D = RecordDef<T>;
  constexpr std::size_t n = detail::field_count<T>();
  T out{};
  constexpr ArrayForm form = detail::array_form_of<T>();
  if constexpr (form == ArrayForm::Tuple) {
    const std::string expected = "a tuple of size " + std::to_string(n);
    if (!v.is_array()) return type_error(v, expected);
    const Array& elems = v.as_array();
    if (elems.size() < n) return error("invalid length " + std::to_string(elems.size()) + ", expected " + expected);
    for (std::size_t i = 0; i < n; ++i) {
      if (auto st = detail::read_field(i, out, elems[i]); !st.ok()) return std::move(st).take_error();
    }
    if (elems.size() > n) return error("invalid length " + std::to_string(elems.size()) + ", expected fewer elements in array");
    return out;
  }
  if (v.is_object()) {
    std::array<bool, n> seen{};
    for (const auto& [key, value] : v.as_object()) {
      const auto pos = field_position<T>(key);
      if (!pos) {
        if constexpr (detail::has_extra<T>()) (out.*(D::extra)).insert_or_assign(key, normalized(value));
        continue;
      }
      if (seen[*pos]) return error("duplicate field `" + text::short_prefix(key) + "`");
      seen[*pos] = true;
      if (auto st = detail::read_field(*pos, out, value); !st.ok()) return std::move(st).take_error();
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen[i] && detail::field_presence<T>(i) == Presence::Required)
        return error("missing field `" + std::string(detail::field_key<T>(i)) + "`");
    }
    return out;
  }
  if (form != ArrayForm::None && v.is_array()) {
    const Array& elems = v.as_array();
    if (elems.size() > n) return error("invalid length " + std::to_string(elems.size()) + ", expected fewer elements in array");
    for (std::size_t i = 0; i < elems.size(); ++i) {
      if (auto st = detail::read_field(i, out, elems[i]); !st.ok()) return std::move(st).take_error();
    }
    for (std::size_t i = elems.size(); i < n; ++i) {
      if (form == ArrayForm::Exact || detail::field_presence<T>(i) == Presence::Required)
        return error("invalid length " + std::to_string(elems.size()) + ", expected " + std::string(D::name) + " with " +
                     std::to_string(n) + " elements");
    }
    return out;
  }
  return type_error(v, D::name);
}

template <Record T>
Value write_record(const T& r) {
  using D = RecordDef<T>;
  if constexpr (detail::array_form_of<T>() == ArrayForm::Tuple) {
    Array elems;
    detail::for_each_field<T>([&](const auto& fd) {
      using M = std::remove_cvref_t<decltype(r.*(fd.member))>;
      elems.push_back(Codec<M>::write(r.*(fd.member)));
    });
    return Value(std::move(elems));
  }
  Value obj = Value::object();
  detail::for_each_field<T>([&](const auto& fd) {
    using M = std::remove_cvref_t<decltype(r.*(fd.member))>;
    const M& m = r.*(fd.member);
    if constexpr (is_optional_v<M>) {
      if (m) obj.push_member(std::string(fd.key), Codec<typename M::value_type>::write(*m));
      else if (fd.presence == Presence::Nullable) obj.push_member(std::string(fd.key), Value());
    } else {
      obj.push_member(std::string(fd.key), Codec<M>::write(m));
    }
  });
  if constexpr (detail::has_extra<T>()) {
    for (const auto& [k, e] : r.*(D::extra)) obj.push_member(k, e);
  }
  if constexpr (detail::order_of<T>() == MemberOrder::KeyBytes) sort_members(obj);
  return obj;
}

template <Record T>
struct Codec<T> {
  static Result<T> read(const Value& v) { return read_record<T>(v); }
  static Value write(const T& r) { return write_record(r); }
};

// Reads a value of any codec type from JSON text, whose values may take at
// most kMaxRequestValueBytes.
template <class T>
Result<T> from_json_text(std::string_view text) {
  auto parsed = parse(text, kMaxRequestValueBytes);
  if (!parsed.ok()) return std::move(parsed).take_error();
  return Codec<T>::read(parsed.value());
}

template <class T>
std::string to_json_text(const T& v) {
  return to_string(Codec<T>::write(v));
}

}  // namespace tsr::json
