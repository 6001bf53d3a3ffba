#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "check/layout.hpp"
#include "check/mod.hpp"
#include "engrave/mod.hpp"
#include "model/model.hpp"
#include "ops.hpp"

namespace notation_core::ops {

namespace {

// The notes drawn in a bar, a rest counting as one.
std::size_t drawn_in(const model::Bar& bar) {
  std::size_t count = 0;
  for (const model::Staff& staff : bar.staves) {
    for (const model::Voice& voice : staff.voices) {
      for (const model::Event& e : voice.events) count += std::max<std::size_t>(e.notes.size(), 1);
    }
  }
  return count;
}

// Reads the drawn score from "score" (a missing "score" counts as null),
// refuses one past the note bound, runs the check and wraps its findings as
// {"findings": [...]}.
template <class Run>
Reply run_on_score(const tsr::json::Value& request, Run run) {
  const tsr::json::Value* score_value = request.is_object() ? request.find("score") : nullptr;
  auto score = tsr::json::read_record<model::DrawnScore>(score_value != nullptr ? *score_value : tsr::json::Value());
  if (!score.ok()) return tsr::error("bad drawn-score record: " + score.error());
  if (engrave::more_than_max_notes(score.value().bars, drawn_in)) return tsr::error(std::string(engrave::kTooManyNotes));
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
