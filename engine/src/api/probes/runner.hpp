#pragma once
// The probe runner: one named probe applied to a list of inputs.

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace harmony_core::api {

struct FnProbeRequest {
  std::string target;                   // the probe name
  std::vector<tsr::json::Value> inputs;  // one argument array per run
};

// Runs the probe named `target` on each input in order and collects the
// answers. Fails with "unknown fnProbe target: <target>" when there is no
// such probe, and at the first failing run with
// "<target> call <index>: <the probe's text>"; later inputs are not run.
tsr::Result<std::vector<tsr::json::Value>> fn_probe(FnProbeRequest request);

}  // namespace harmony_core::api

template <>
struct tsr::json::RecordDef<harmony_core::api::FnProbeRequest> {
  using T = harmony_core::api::FnProbeRequest;
  static constexpr std::string_view name = "struct FnProbeRequest";
  static constexpr auto fields = std::make_tuple(field("target", &T::target), field("inputs", &T::inputs));
};
