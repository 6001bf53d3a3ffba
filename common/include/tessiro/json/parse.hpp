#pragma once
// JSON text to a generic value.

#include <cstddef>
#include <string_view>

#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace tsr::json {

// Deepest nesting of arrays and objects a document may have.
inline constexpr std::size_t kMaxDepth = 256;

// The most memory the values of a request may take once parsed (the engine's
// readers take it; the notation library's, which holds a request twice, half
// of it). A value takes some forty bytes whatever its text, so a text of a
// few hundred megabytes of small numbers would take gigabytes; the largest
// request the page makes (a melody at the engine's bound, a score at the
// notation library's) takes some hundred megabytes, and a melody of a million
// notes, which the engine refuses with its own text, some three hundred.
inline constexpr std::size_t kMaxRequestValueBytes = std::size_t{512} << 20;

// Parses one JSON document. Objects keep their members in document order,
// repeated keys included, so that record readers can refuse duplicates.
// With `max_value_bytes`, a document whose values would take more memory
// than that is refused, naming the member being read when it ran over.
Result<Value> parse(std::string_view text);
Result<Value> parse(std::string_view text, std::size_t max_value_bytes);

// Parses one JSON document into map form: objects ordered by key bytes, a
// repeated key keeping its last value.
Result<Value> parse_normalized(std::string_view text);
Result<Value> parse_normalized(std::string_view text, std::size_t max_value_bytes);

}  // namespace tsr::json
