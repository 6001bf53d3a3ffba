#include "engrave/spell.hpp"

namespace tsr::json {

using notation_core::pitch::Mode;

Result<Mode> Codec<Mode>::read(const Value& v) {
  if (!v.is_string()) return type_error(v, v.is_object() ? "variant identifier" : "enum Mode");
  if (v.as_string() == "major") return Mode::Major;
  if (v.as_string() == "minor") return Mode::Minor;
  return error("unknown variant `" + v.as_string() + "`, expected `major` or `minor`");
}

Value Codec<Mode>::write(Mode m) { return Value(std::string(m == Mode::Minor ? "minor" : "major")); }

}  // namespace tsr::json
