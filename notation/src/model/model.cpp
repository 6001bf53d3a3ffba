/*
 * Turns enumerations and note letters of the drawn score into JSON values and back, and works out
 * which meter and key hold in each bar. Reading an enumeration goes through read_variant, which
 * finds the name's position in a list, and read_enum, which casts that position to the enumerator;
 * writing uses the enumerator as an index into the same list. The name lists and the enum
 * declarations must therefore stay in the same order. A step is instead decoded from UTF-8 to one
 * code point and encoded again on writing.
 */
#include "model/model.hpp"

#include <cstddef>
#include <span>

namespace notation_core::model {

std::string_view name_of(Stem s) { return kStemNames[static_cast<std::size_t>(s)]; }

int alteration_of(Accidental a) {
  switch (a) {
    case Accidental::DoubleFlat: return -2;
    case Accidental::Flat: return -1;
    case Accidental::Natural: return 0;
    case Accidental::Sharp: return 1;
    case Accidental::DoubleSharp: return 2;
  }
  // Reached when the value is none of the named enumerators, such as one made by a cast.
  return 0;
}

// Encodes the code point in one to four bytes, the lead byte carrying the length: U+00E9 becomes
// 0xC3 0xA9.
std::string Step::text() const {
  std::string out;
  const auto c = static_cast<std::uint32_t>(code);
  auto byte = [&](std::uint32_t b) { out.push_back(static_cast<char>(static_cast<unsigned char>(b))); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
  return out;
}

// The lower limit on num keeps 3/8 simple although 3 is a multiple of 3.
bool is_compound(const Meter& m) { return (m.den == 8 || m.den == 16) && m.num >= 4 && m.num % 3 == 0; }

// The result has one entry per bar, so it is indexed by position in score.bars and not by
// Bar::index.
std::vector<Meter> meters_in_force(const DrawnScore& score) {
  std::vector<Meter> out;
  out.reserve(score.bars.size());
  Meter current = score.meter;
  for (const Bar& bar : score.bars) {
    if (bar.meter) current = *bar.meter;
    out.push_back(current);
  }
  return out;
}

std::vector<std::int8_t> keys_in_force(const DrawnScore& score) {
  std::vector<std::int8_t> out;
  out.reserve(score.bars.size());
  std::int8_t current = score.keyFifths;
  for (const Bar& bar : score.bars) {
    if (bar.keyFifths) current = *bar.keyFifths;
    out.push_back(current);
  }
  return out;
}

namespace {


}  // namespace

tsr::Result<std::size_t> read_variant(const tsr::json::Value& v, std::span<const std::string_view> names) {
  using tsr::error;
  using tsr::json::type_error;
  const std::string* name = nullptr;
  if (v.is_string()) {
    name = &v.as_string();
  } else if (v.is_object()) {
    // Checked before front() is used, which would be undefined on an empty object.
    if (v.as_object().size() != 1) return error("invalid value: map, expected map with a single key");
    name = &v.as_object().front().first;
  } else {
    return type_error(v, "string or map");
  }
  // The list's length stands for not found, since no real position reaches it.
  std::size_t found = names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (*name == names[i]) {
      found = i;
      break;
    }
  }
  if (found == names.size()) return error(tsr::json::unknown_variant(*name, names));
  // The name is judged first, so an unknown name with a payload is reported as an unknown variant.
  if (v.is_object() && !v.as_object().front().second.is_null()) {
    return type_error(v.as_object().front().second, "unit");
  }
  return found;
}

}  // namespace notation_core::model

namespace tsr::json {
namespace {

namespace model = notation_core::model;

template <class E>
Result<E> read_enum(const Value& v, std::span<const std::string_view> names) {
  auto r = model::read_variant(v, names);
  if (!r.ok()) return std::move(r).take_error();
  return static_cast<E>(r.value());
}

// Decodes UTF-8 text that holds exactly one character.
std::optional<char32_t> single_character(const std::string& s) {
  if (s.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t len = 1;
  std::uint32_t code = lead;
  // The lead byte gives the length, and its low bits open the code: 0xC3 0xA9 has length 2 and
  // opens with 3, and 3 << 6 | 0x29 gives 0xE9.
  if (lead >= 0xF0) {
    len = 4;
    code = lead & 0x07u;
  } else if (lead >= 0xE0) {
    len = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xC0) {
    len = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0x80) {
    // A continuation byte can't begin a character.
    return std::nullopt;
  }
  // Rejects text cut short as well as text with a second character after the first.
  if (s.size() != len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0u) != 0x80u) return std::nullopt;
    code = (code << 6) | (b & 0x3Fu);
  }
  return static_cast<char32_t>(code);
}

}  // namespace

Result<model::Base> Codec<model::Base>::read(const Value& v) { return read_enum<model::Base>(v, model::kBaseNames); }
Value Codec<model::Base>::write(model::Base b) { return Value(model::kBaseNames[static_cast<std::size_t>(b)]); }

Result<model::Clef> Codec<model::Clef>::read(const Value& v) { return read_enum<model::Clef>(v, model::kClefNames); }
Value Codec<model::Clef>::write(model::Clef c) { return Value(model::kClefNames[static_cast<std::size_t>(c)]); }

Result<model::Stem> Codec<model::Stem>::read(const Value& v) { return read_enum<model::Stem>(v, model::kStemNames); }
Value Codec<model::Stem>::write(model::Stem s) { return Value(model::name_of(s)); }

Result<model::Accidental> Codec<model::Accidental>::read(const Value& v) {
  return read_enum<model::Accidental>(v, model::kAccidentalNames);
}
Value Codec<model::Accidental>::write(model::Accidental a) {
  return Value(model::kAccidentalNames[static_cast<std::size_t>(a)]);
}

Result<model::Step> Codec<model::Step>::read(const Value& v) {
  if (!v.is_string()) return type_error(v, "a character");
  const auto c = single_character(v.as_string());
  if (!c) return error("invalid value: " + describe_unexpected(v) + ", expected a character");
  return model::Step{*c};
}
Value Codec<model::Step>::write(const model::Step& s) { return Value(s.text()); }

}  // namespace tsr::json
