#pragma once
// JSON text to a generic value.

#include <cstddef>
#include <string_view>

#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace tsr::json {

// Deepest nesting of arrays and objects a document may have.
inline constexpr std::size_t kMaxDepth = 256;

// Parses one JSON document. Objects keep their members in document order,
// repeated keys included, so that record readers can refuse duplicates.
Result<Value> parse(std::string_view text);

// Parses one JSON document into map form: objects ordered by key bytes, a
// repeated key keeping its last value.
Result<Value> parse_normalized(std::string_view text);

}  // namespace tsr::json
