#pragma once
// Lists the defects of a set of harmony voices against the melody (voice
// crossings, parallel perfects, unisons, wide spacing, strong-beat
// dissonances, unrecovered leaps and lockstep motion), each with its
// severity, positions, voices, priority and a fixed description, highest
// priority first.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "request/style_profiles.hpp"
#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::defect_scanner {

enum class DefectType : std::uint8_t {
  VoiceCrossing,
  ParallelPerfects,
  UnisonCollision,
  SpacingViolation,
  StrongBeatDissonance,
  UnrecoveredLeap,
  LockstepMotion,
};

inline constexpr std::array<std::string_view, 7> kDefectTypeNames = {
    "voice-crossing",         "parallel-perfects", "unison-collision", "spacing-violation",
    "strong-beat-dissonance", "unrecovered-leap",  "lockstep-motion"};

struct Defect {
  DefectType type = DefectType::VoiceCrossing;
  std::string severity;          // "hard" or "soft"
  std::vector<double> positions;  // note positions
  std::vector<double> voices;     // voice indices; -1 is the melody
  double priority = 0;
  std::string description;
  friend bool operator==(const Defect&, const Defect&) = default;
};

struct DefectScanConfig {
  bool allowParallelPerfects = false;
  bool checkLockstep = false;
  double minSpacing = 0;  // carried; no check reads it
  double maxUpperSpacing = 0;
  double maxBassSpacing = 0;
  friend bool operator==(const DefectScanConfig&, const DefectScanConfig&) = default;
};

struct DefectScanResult {
  std::vector<Defect> defects;
  double hardViolationCount = 0;
  double softIssueCount = 0;
  bool hasHardViolations = false;
  friend bool operator==(const DefectScanResult&, const DefectScanResult&) = default;
};

// Voice v's pitch at position p is the pitch of its note p, or 0 (a missing
// note) when it has fewer notes; the positions scanned are those of the
// first voice's notes.
DefectScanResult scan_for_defects(const std::vector<tier2_types::HarmonyVoice>& voices,
                                  const std::vector<double>& melody_pitches, const DefectScanConfig& config);

// The scan configuration of the refinement loop: parallels allowed as the
// profile says (not without one), lockstep checked, spacing limits 12 and 19.
DefectScanConfig build_scan_config(const std::optional<style_profiles::VoiceLeadingProfile>& profile);

// Number text of the descriptions: "0" for either zero, plain digits for
// whole numbers below 2^53, otherwise the shortest decimal that reads back,
// never in exponent form; "NaN", "inf", "-inf".
std::string js_num(double x);

}  // namespace harmony_core::engine::defect_scanner

namespace tsr::json {

template <>
struct EnumTexts<harmony_core::engine::defect_scanner::DefectType> {
  static constexpr std::string_view name = "enum DefectType";
  static constexpr auto texts = harmony_core::engine::defect_scanner::kDefectTypeNames;
};

template <>
struct RecordDef<harmony_core::engine::defect_scanner::Defect> {
  using T = harmony_core::engine::defect_scanner::Defect;
  static constexpr std::string_view name = "struct Defect";
  static constexpr auto fields =
      std::make_tuple(field("type", &T::type), field("severity", &T::severity), field("positions", &T::positions),
                      field("voices", &T::voices), field("priority", &T::priority),
                      field("description", &T::description));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::defect_scanner::DefectScanConfig> {
  using T = harmony_core::engine::defect_scanner::DefectScanConfig;
  static constexpr std::string_view name = "struct DefectScanConfig";
  static constexpr auto fields = std::make_tuple(
      field("allowParallelPerfects", &T::allowParallelPerfects), field("checkLockstep", &T::checkLockstep),
      field("minSpacing", &T::minSpacing), field("maxUpperSpacing", &T::maxUpperSpacing),
      field("maxBassSpacing", &T::maxBassSpacing));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::defect_scanner::DefectScanResult> {
  using T = harmony_core::engine::defect_scanner::DefectScanResult;
  static constexpr std::string_view name = "struct DefectScanResult";
  static constexpr auto fields = std::make_tuple(
      field("defects", &T::defects), field("hardViolationCount", &T::hardViolationCount),
      field("softIssueCount", &T::softIssueCount), field("hasHardViolations", &T::hasHardViolations));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
