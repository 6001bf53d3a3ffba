#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "musicxml_read/read.hpp"
#include "notation_core/dispatch.hpp"
#include "ops.hpp"
#include "tessiro/json/record.hpp"

namespace notation_core::ops {

// The score file comes as "base64" (which wins when both are given) or as
// "text"; the reader's own failure message is the reply's error.
Reply read_musicxml(const tsr::json::Value& request) {
  std::vector<std::uint8_t> decoded;
  std::span<const std::uint8_t> input;
  const tsr::json::Value* base64 = request.is_object() ? request.find("base64") : nullptr;
  const tsr::json::Value* text = request.is_object() ? request.find("text") : nullptr;
  if (base64 != nullptr && base64->is_string()) {
    auto bytes = base64_decode(base64->as_string());
    if (!bytes) return tsr::error("bad base64 in read_musicxml");
    decoded = std::move(*bytes);
    input = decoded;
  } else if (text != nullptr && text->is_string()) {
    const std::string& s = text->as_string();
    input = std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  } else {
    return tsr::error("read_musicxml needs \"base64\" or \"text\"");
  }
  auto score = musicxml_read::read(input);
  if (!score.ok()) return std::move(score).take_error();
  return tsr::json::write_record(score.value());
}

}  // namespace notation_core::ops
