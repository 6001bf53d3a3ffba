#pragma once
// The common report of every machine-clear check: the check's issues and
// summary packed with the outcome of each of its named rules and a verdict.
//
// An issue type takes part when it carries its rule code and its English
// message as the text members `code` and `message` and converts itself with
// `to_rule_example()`; a bool member `advisory` marks an issue that only
// warns (issue types without one are never advisory). The envelope is an
// in-memory record without a JSON form.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/final_export_windowing.hpp"

namespace harmony_core::engine::machine_clear_envelope {

using final_export_windowing::FinalExportVoiceSide;

// One issue as shown under a rule.
struct MachineClearRuleExample {
  std::optional<double> note_index;
  std::optional<double> voice_index;
  std::optional<double> other_voice_index;
  std::optional<double> time;
  std::string message;
  friend bool operator==(const MachineClearRuleExample&, const MachineClearRuleExample&) = default;
};

template <class I>
concept MachineClearEnvelopeIssue = requires(const I& issue) {
  { issue.code } -> std::convertible_to<std::string>;
  { issue.message } -> std::convertible_to<std::string>;
  { issue.to_rule_example() } -> std::convertible_to<MachineClearRuleExample>;
};

template <MachineClearEnvelopeIssue I>
bool is_advisory_issue(const I& issue) {
  if constexpr (requires { bool(issue.advisory); }) return issue.advisory;
  else return false;
}

// One rule of a check.
struct MachineClearRuleDefinition {
  std::string code;
  std::vector<std::string> hints;  // empty for every rule the system defines
  bool advisory = false;           // warns instead of failing the check

  MachineClearRuleDefinition() = default;
  // Copies the code and leaves the hints empty.
  MachineClearRuleDefinition(std::string_view rule_code, bool is_advisory)
      : code(rule_code), advisory(is_advisory) {}
  friend bool operator==(const MachineClearRuleDefinition&, const MachineClearRuleDefinition&) = default;
};

enum class MachineClearRuleStatus : std::uint8_t { Pass = 0, Warn = 1, Fail = 2, NotEvaluated = 3 };
enum class MachineClearStatus : std::uint8_t { Clear = 0, Failed = 1, NotEvaluated = 2 };

// The outcome of one rule.
struct MachineClearRuleResult {
  std::string context;
  std::string code;
  std::vector<MachineClearRuleExample> examples;  // the first five matching issues
  std::vector<std::string> hints;
  double count = 0;  // issues with the rule's code
  bool advisory = false;
  MachineClearRuleStatus status = MachineClearRuleStatus::NotEvaluated;
  friend bool operator==(const MachineClearRuleResult&, const MachineClearRuleResult&) = default;
};

template <class Issue, class Summary>
struct MachineClearEnvelope {
  std::string context;
  std::vector<FinalExportVoiceSide> voice_sides;
  std::vector<std::string> codes;  // distinct issue codes, first occurrence first
  std::vector<Issue> issues;
  std::vector<MachineClearRuleResult> rule_results;  // one per rule, in rule order
  std::vector<std::string> notes;
  Summary summary{};
  bool evaluated = false;
  bool passed = false;
  MachineClearStatus status = MachineClearStatus::NotEvaluated;
};

template <class Issue, class Summary>
struct MachineClearEnvelopeInput {
  std::string context;
  std::vector<Issue> issues;
  std::vector<MachineClearRuleDefinition> rules;
  std::optional<std::vector<FinalExportVoiceSide>> voice_sides;
  std::optional<std::vector<std::string>> notes;
  Summary summary{};
  bool evaluated = false;
  // Rule mode: only issues of a non-advisory rule fail the check. Issue
  // mode (false): the check passes when every issue is advisory.
  bool use_rule_advisory = false;
  std::optional<bool> passed_override;
  std::optional<MachineClearStatus> status_override;
};

inline constexpr std::size_t kMachineClearExamplesPerRule = 5;

// Matches the issues to the rules and decides whether the check is clear.
template <MachineClearEnvelopeIssue Issue, class Summary>
MachineClearEnvelope<Issue, Summary> build_machine_clear_envelope(MachineClearEnvelopeInput<Issue, Summary> input) {
  MachineClearEnvelope<Issue, Summary> out;
  std::vector<std::string> issue_codes;
  issue_codes.reserve(input.issues.size());
  for (const Issue& issue : input.issues) {
    std::string code = issue.code;
    bool seen = false;
    for (const std::string& c : out.codes) seen = seen || c == code;
    if (!seen) out.codes.push_back(code);
    issue_codes.push_back(std::move(code));
  }

  bool passed = true;
  if (input.passed_override) {
    passed = *input.passed_override;
  } else if (input.use_rule_advisory) {
    if (!input.rules.empty() && !input.issues.empty()) {
      for (const std::string& code : issue_codes)
        for (const MachineClearRuleDefinition& rule : input.rules)
          if (!rule.advisory && rule.code == code) passed = false;
    }
  } else {
    for (const Issue& issue : input.issues) passed = passed && is_advisory_issue(issue);
  }
  const bool failed = !passed;

  if (input.status_override) out.status = *input.status_override;
  else if (input.evaluated) out.status = failed ? MachineClearStatus::Failed : MachineClearStatus::Clear;
  else out.status = MachineClearStatus::NotEvaluated;

  for (const MachineClearRuleDefinition& rule : input.rules) {
    MachineClearRuleResult result;
    result.context = input.context;
    result.code = rule.code;
    result.hints = rule.hints;
    bool all_advisory = true;
    std::size_t matched = 0;
    for (std::size_t i = 0; i < input.issues.size(); ++i) {
      if (issue_codes[i] != rule.code) continue;
      ++matched;
      all_advisory = all_advisory && is_advisory_issue(input.issues[i]);
      if (result.examples.size() < kMachineClearExamplesPerRule)
        result.examples.push_back(input.issues[i].to_rule_example());
    }
    result.count = static_cast<double>(matched);
    result.advisory = matched == 0 || input.use_rule_advisory ? rule.advisory : all_advisory;
    if (!input.evaluated) result.status = MachineClearRuleStatus::NotEvaluated;
    else if (matched == 0) result.status = MachineClearRuleStatus::Pass;
    else result.status = result.advisory ? MachineClearRuleStatus::Warn : MachineClearRuleStatus::Fail;
    out.rule_results.push_back(std::move(result));
  }

  out.context = std::move(input.context);
  out.voice_sides = input.voice_sides ? std::move(*input.voice_sides) : std::vector<FinalExportVoiceSide>{};
  out.notes = input.notes ? std::move(*input.notes) : std::vector<std::string>{};
  out.issues = std::move(input.issues);
  out.summary = std::move(input.summary);
  out.evaluated = input.evaluated;
  out.passed = passed;
  return out;
}

}  // namespace harmony_core::engine::machine_clear_envelope
