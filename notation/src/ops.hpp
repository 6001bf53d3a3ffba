#pragma once
// The operations behind the dispatcher. Each takes the parsed request (map
// form: keys by bytes, a repeated key keeps its last value), reads its own
// record from it, runs, and returns its reply value or the error message.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace notation_core::ops {

using Reply = tsr::Result<tsr::json::Value>;

// A request's list `member` held to `max` entries before anything of it is
// read: the refusal (`refusal`, then "`voices` holds 3000 voices, and at most
// 100 are engraved", with `entries` and `done` naming them), or none.
std::optional<std::string> list_past_bound(const tsr::json::Value& request, std::string_view member, std::size_t max,
                                           std::string_view refusal, std::string_view entries, std::string_view done);

Reply engrave(const tsr::json::Value& request);
Reply musicxml(const tsr::json::Value& request);
Reply read_musicxml(const tsr::json::Value& request);
Reply check(const tsr::json::Value& request);
Reply check_layout(const tsr::json::Value& request);
Reply edit(const tsr::json::Value& request);
Reply performance(const tsr::json::Value& request);
Reply voice_leading(const tsr::json::Value& request);
Reply voice_leading_fix(const tsr::json::Value& request);

}  // namespace notation_core::ops
