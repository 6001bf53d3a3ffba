/*
 * Takes text requests over a C boundary and hands back text the caller owns. Both request entry
 * points go through answer, which checks the pointer and the encoding, runs the operation it was
 * given and turns an exception from it into an error object. Replies leave through
 * to_owned_cstring, whose malloc copy is paired with the free in qv_free_string.
 */
#include "harmony_ffi.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harmony_core/api.hpp"
#include "harmony_ffi.hpp"
#include "notation_core/dispatch.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/utf8.hpp"

namespace harmony_ffi {

namespace {

constexpr std::string_view kInteriorNul = "{\"error\":\"interior NUL in response\"}";

// Allocates with malloc because qv_free_string releases with free; the two must change together.
// An empty text still gets one byte for the terminator, so null means only that malloc failed.
char* copy_out(std::string_view text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

}  // namespace

std::string error_json(std::string_view message) {
  std::string out = "{\"error\":";
  tsr::json::write_string(out, message);
  out += '}';
  return out;
}

char* to_owned_cstring(std::string_view text) {
  // A C caller stops at the first NUL, so an embedded one would cut the reply short and leave
  // broken JSON.
  if (text.find('\0') != std::string_view::npos) return copy_out(kInteriorNul);
  return copy_out(text);
}

char* answer(const char* request, std::string_view panic_text,
             const std::function<std::string(std::string_view)>& operation) {
  std::string reply;
  try {
    // The null test must come first, since building a string_view from the pointer scans it for
    // its terminator.
    if (request == nullptr) {
      reply = error_json("null request");
    } else {
      const std::string_view text(request);
      reply = tsr::utf8::is_valid(text) ? operation(text) : error_json("request is not valid UTF-8");
    }
  } catch (...) {
    reply = error_json(panic_text);
  }
  return to_owned_cstring(reply);
}

std::string plan_generate_json(std::string_view request) {
  auto parsed = tsr::json::from_json_text<harmony_core::api::PlanPipelineRequest>(request);
  if (!parsed.ok()) return error_json("bad request JSON: " + parsed.error());
  auto response = harmony_core::api::plan_generate(parsed.value());
  if (!response.ok()) return error_json(response.error());
  // Writing a response record cannot fail: non-finite numbers are written as null.
  std::string out;
  out.reserve(128);
  tsr::json::write_to(out, tsr::json::write_record(response.value()));
  return out;
}

std::string real_home(std::string_view home) {
  const bool absolute = !home.empty() && home.front() == '/';
  std::vector<std::string_view> names;
  // Splits at slashes and drops empty and "." parts, so "/a//./b/" gives a and b. With no slash
  // left, find returns npos, min clamps it to the size, and the loop ends.
  for (std::size_t i = 0; i < home.size();) {
    const std::size_t end = std::min(home.find('/', i), home.size());
    const std::string_view name = home.substr(i, end - i);
    if (!name.empty() && name != ".") names.push_back(name);
    i = end + 1;
  }
  // The root counts as one component, so six means at least five names: the four of the container
  // tail and one before them. That test also runs before names[n - 4] is read, keeping the index
  // in range.
  const std::size_t components = names.size() + (absolute ? 1 : 0);
  const std::size_t n = names.size();
  if (absolute && components >= 6 && names[n - 4] == "Library" && names[n - 3] == "Containers" &&
      names[n - 1] == "Data") {
    std::string out;
    // For /Users/name/Library/Containers/x/Data n is 6, so k takes 0 and 1 and the result is
    // /Users/name.
    for (std::size_t k = 0; k + 4 < n; ++k) {
      out += '/';
      out += names[k];
    }
    return out;
  }
  return std::string(home);
}

}  // namespace harmony_ffi

extern "C" {

char* qv_plan_generate(const char* request) {
  return harmony_ffi::answer(request, "engine panic (caught at FFI boundary)", &harmony_ffi::plan_generate_json);
}

char* qv_notation(const char* request) {
  return harmony_ffi::answer(request, "notation panic (caught at FFI boundary)",
                             [](std::string_view text) { return notation_core::dispatch(text); });
}

char* qv_engine_version(void) { return harmony_ffi::to_owned_cstring("0.1.0"); }

char* qv_user_home(void) {
  try {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return harmony_ffi::to_owned_cstring("");
    const std::string result = harmony_ffi::real_home(home);
    return harmony_ffi::to_owned_cstring(tsr::utf8::is_valid(result) ? result : std::string());
  } catch (...) {
    return harmony_ffi::to_owned_cstring("");
  }
}

void qv_free_string(char* text) { std::free(text); }

}  // extern "C"
