#pragma once
// The notation library's single entry point: a JSON request text in, a JSON
// reply text out. The reply is the operation's reply object or {"error": M}.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace notation_core {

inline constexpr std::string_view kVersion = "0.1.0";

// Runs the operation named by the request's "op". Never fails and never
// throws: every outcome, an internal fault included, is a reply text.
std::string dispatch(std::string_view request);

// The error reply text with this message.
std::string error(std::string_view message);

// Standard-alphabet base64 without padding checks: spaces, tabs, line breaks,
// form feeds and "=" are ignored anywhere; any other character outside the
// alphabet makes the decode fail.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace notation_core
