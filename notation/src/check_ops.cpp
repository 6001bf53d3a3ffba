#include <vector>

#include "check/layout.hpp"
#include "check/mod.hpp"
#include "model/model.hpp"
#include "ops.hpp"

namespace notation_core::ops {

namespace {

// Reads the drawn score from "score" (a missing "score" counts as null),
// runs the check and wraps its findings as {"findings": [...]}.
template <class Run>
Reply run_on_score(const tsr::json::Value& request, Run run) {
  const tsr::json::Value* score_value = request.is_object() ? request.find("score") : nullptr;
  auto score = tsr::json::read_record<model::DrawnScore>(score_value != nullptr ? *score_value : tsr::json::Value());
  if (!score.ok()) return tsr::error("bad drawn-score record: " + score.error());
  const std::vector<check::Finding> findings = run(score.value());
  tsr::json::Value reply = tsr::json::Value::object();
  reply.push_member("findings", check::write_findings(findings));
  return reply;
}

}  // namespace

Reply check(const tsr::json::Value& request) {
  return run_on_score(request, [](const model::DrawnScore& score) { return check::check(score); });
}

Reply check_layout(const tsr::json::Value& request) {
  return run_on_score(request, [](const model::DrawnScore& score) { return check::layout::check_layout(score); });
}

}  // namespace notation_core::ops
