#pragma once
// Shared pieces of the fuzz targets: the input as a NUL-terminated text, and
// the engine entry points behind the same boundary as the tools (a broken
// invariant is an answer, not a crash).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tessiro/json/record.hpp"
#include "tessiro/panic.hpp"

namespace tsr_fuzz {

inline std::string as_text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Reads the request record, runs the operation and writes its response.
template <class Request, class Response>
void run_operation(const std::uint8_t* data, std::size_t size,
                   tsr::Result<Response> (*operation)(const Request&)) {
  try {
    auto request = tsr::json::from_json_text<Request>(as_text(data, size));
    if (!request.ok()) return;
    auto response = operation(request.value());
    if (response.ok()) (void)tsr::json::to_json_text(response.value());
  } catch (const tsr::Panic&) {
    // A broken invariant is answered at the boundary with a fixed text.
  }
}

}  // namespace tsr_fuzz
