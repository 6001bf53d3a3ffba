// The engine's public operations. The stages behind them are built step by
// step; until then each answers with its empty result.

#include "harmony_core/api.hpp"
#include "tessiro/pending.hpp"

namespace harmony_core::api {

using engine::input_adapter::validate_melody_notes;
using engine::input_adapter::validate_request;

tsr::Result<PlanGenerateResponse> plan_generate(const PlanPipelineRequest& request) {
  TSR_TRY_STATUS(validate_request(request.input));
  TSR_PENDING("plan_generate");
  return PlanGenerateResponse{};
}

tsr::Result<PlanGenerateResponse> plan_generate_with(const PlanPipelineRequest& request, bool humanize_after_stage) {
  TSR_PENDING("plan_generate_with");
  static_cast<void>(request);
  static_cast<void>(humanize_after_stage);
  return PlanGenerateResponse{};
}

tsr::Result<PlanPipelineResponse> plan_pipeline(const PlanPipelineRequest& request) {
  TSR_TRY_STATUS(validate_request(request.input));
  TSR_PENDING("plan_pipeline");
  return PlanPipelineResponse{};
}

tsr::Result<PlanSkeletonResponse> plan_tier1_skeleton(const PlanSkeletonRequest& request) {
  TSR_TRY_STATUS(validate_melody_notes(request.melodyNotes));
  TSR_PENDING("plan_tier1_skeleton");
  return PlanSkeletonResponse{};
}

tsr::Result<PlanSonorityReportResponse> plan_sonority_report(const PlanPipelineRequest& request) {
  TSR_TRY_STATUS(validate_request(request.input));
  TSR_PENDING("plan_sonority_report");
  return PlanSonorityReportResponse{};
}

}  // namespace harmony_core::api
