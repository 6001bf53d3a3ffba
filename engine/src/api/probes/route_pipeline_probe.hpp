#pragma once
// Seeded runs of whole route pipelines: a request with its tier-1 plan and a
// seed in, the route's tier-3 output and the number of random draws out.

#include <optional>
#include <string_view>
#include <tuple>

#include "api/probes/convert.hpp"
#include "planning/tier1_orchestrator.hpp"
#include "request/input_adapter.hpp"
#include "routes/route_pipelines.hpp"
#include "voicing/tier3_types.hpp"

namespace harmony_core::api::route_pipeline_probe {

struct PipelineRequest {
  engine::input_adapter::OracleInput input;
  engine::tier1_orchestrator::Tier1Result tier1;
  std::optional<engine::route_pipelines::OracleGeneratorConfig> config;
  double seed = 0;
};

struct SeededResult {
  engine::tier3_types::Tier3Output result;
  double draws = 0;
};

// [PipelineRequest] -> SeededResult, or the route's error text.
ProbeResult route_pipelines_run_per_voice_viterbi_pipeline(tsr::json::Value input);
ProbeResult route_pipelines_run_shell_fill_pipeline(tsr::json::Value input);
ProbeResult route_pipelines_run_hybrid_multi_voice_pipeline(tsr::json::Value input);

}  // namespace harmony_core::api::route_pipeline_probe

template <>
struct tsr::json::RecordDef<harmony_core::api::route_pipeline_probe::PipelineRequest> {
  using T = harmony_core::api::route_pipeline_probe::PipelineRequest;
  static constexpr std::string_view name = "struct PipelineRequest";
  static constexpr auto fields = std::make_tuple(field("input", &T::input), field("tier1", &T::tier1),
                                                 field("config", &T::config), field("seed", &T::seed));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct tsr::json::RecordDef<harmony_core::api::route_pipeline_probe::SeededResult> {
  using T = harmony_core::api::route_pipeline_probe::SeededResult;
  static constexpr std::string_view name = "struct SeededResult";
  static constexpr auto fields = std::make_tuple(field("result", &T::result), field("draws", &T::draws));
};
