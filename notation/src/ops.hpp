#pragma once
// The operations behind the dispatcher. Each takes the parsed request (map
// form: keys by bytes, a repeated key keeps its last value), reads its own
// record from it, runs, and returns its reply value or the error message.

#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace notation_core::ops {

using Reply = tsr::Result<tsr::json::Value>;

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
