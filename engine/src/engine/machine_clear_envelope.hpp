#pragma once
// The common envelope of the machine-clear checks: the issues of one check,
// the outcome of each of its rules and the check's own summary.

#include <optional>
#include <string>
#include <vector>

#include "engine/output_adapter_range_policy.hpp"

namespace harmony_core::engine::machine_clear_envelope {

enum class MachineClearRuleStatus { Pass = 0, Warn = 1, Fail = 2, NotEvaluated = 3 };
enum class MachineClearStatus { Clear = 0, Failed = 1, NotEvaluated = 2 };

struct MachineClearRuleExample {
  std::optional<double> note_index;
  std::optional<double> voice_index;
  std::optional<double> other_voice_index;
  std::optional<double> time;
  std::string message;
};

struct MachineClearRuleResult {
  std::string context;
  std::string code;
  std::vector<MachineClearRuleExample> examples;
  std::vector<std::string> hints;
  double count = 0;
  bool advisory = false;
  MachineClearRuleStatus status = MachineClearRuleStatus::NotEvaluated;
};

template <class Issue, class Summary>
struct MachineClearEnvelope {
  std::string context;
  std::vector<output_adapter_range_policy::VoiceDir> voice_sides;
  std::vector<std::string> codes;
  std::vector<Issue> issues;
  std::vector<MachineClearRuleResult> rule_results;
  std::vector<std::string> notes;
  Summary summary;
  bool evaluated = false;
  bool passed = false;
  MachineClearStatus status = MachineClearStatus::NotEvaluated;
};

}  // namespace harmony_core::engine::machine_clear_envelope
