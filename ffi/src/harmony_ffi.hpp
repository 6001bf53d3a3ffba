#pragma once
// The C interface's own operations, callable from C++ for the tests.

#include <functional>
#include <string>
#include <string_view>

namespace harmony_ffi {

// {"error":message} written compactly with JSON string escaping.
std::string error_json(std::string_view message);

// A library-allocated copy for the caller; a text with a NUL byte anywhere
// is replaced by the fixed "interior NUL in response" error object.
char* to_owned_cstring(std::string_view text);

// A library-allocated error message; one with a NUL byte becomes "interior NUL in message".
char* owned_message(std::string_view message);

// Runs a text operation behind the interface: a null or non-UTF-8 request is
// refused, and any exception inside becomes the error object `panic_text`.
char* answer(const char* request, std::string_view panic_text,
             const std::function<std::string(std::string_view)>& operation);

// The reply text of one generation request.
std::string plan_generate_json(std::string_view request);

// The real home folder for a HOME value: a sandbox container's data folder
// (.../Library/Containers/<id>/Data) gives the folder it lies in.
std::string real_home(std::string_view home);

}  // namespace harmony_ffi
