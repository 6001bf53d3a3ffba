/*
 * Finds a probe by its name and feeds it a list of inputs one at a time, stopping at the first
 * failure.
 */
#include "api/probes/runner.hpp"

#include <cstddef>
#include <utility>

#include "api/probes/registry.hpp"
#include "tessiro/text.hpp"

namespace harmony_core::api {

tsr::Result<std::vector<tsr::json::Value>> fn_probe(FnProbeRequest request) {
  const auto probe = probe_registry(request.target);
  if (!probe) return tsr::error("unknown fnProbe target: " + tsr::text::short_prefix(request.target));
  std::vector<tsr::json::Value> answers;
  answers.reserve(request.inputs.size());
  for (std::size_t i = 0; i < request.inputs.size(); ++i) {
    // Each input is moved out once and not read again; a failure below discards the answers
    // gathered so far.
    auto answer = (*probe)(std::move(request.inputs[i]));
    if (!answer.ok()) return tsr::error(request.target + " call " + std::to_string(i) + ": " + answer.error());
    answers.push_back(std::move(answer).value());
  }
  return answers;
}

}  // namespace harmony_core::api
