#pragma once
// The melody analysis that tier-1 planning hands on to voice generation: the
// melody's register zones and its range.

#include <string>
#include <string_view>
#include <tuple>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::tier1_types {

// One window of the melody with its register label.
struct RegisterZone {
  double startBeat = 0;
  double endBeat = 0;
  std::string zone;  // "veryLow", "low", "middle", "high" or "veryHigh"
  double melodyMedian = 0;
  friend bool operator==(const RegisterZone&, const RegisterZone&) = default;
};

// The melody's range; voice ranges are derived from `min` and `max`.
struct MelodyRangeAnalysis {
  double min = 0;
  double max = 0;
  double median = 0;
  double span = 0;
  double centerOctave = 0;
  friend bool operator==(const MelodyRangeAnalysis&, const MelodyRangeAnalysis&) = default;
};

}  // namespace harmony_core::engine::tier1_types

template <>
struct tsr::json::RecordDef<harmony_core::engine::tier1_types::RegisterZone> {
  using T = harmony_core::engine::tier1_types::RegisterZone;
  static constexpr std::string_view name = "struct RegisterZone";
  static constexpr auto fields = std::make_tuple(field("startBeat", &T::startBeat), field("endBeat", &T::endBeat),
                                                 field("zone", &T::zone), field("melodyMedian", &T::melodyMedian));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct tsr::json::RecordDef<harmony_core::engine::tier1_types::MelodyRangeAnalysis> {
  using T = harmony_core::engine::tier1_types::MelodyRangeAnalysis;
  static constexpr std::string_view name = "struct MelodyRangeAnalysis";
  static constexpr auto fields = std::make_tuple(field("min", &T::min), field("max", &T::max),
                                                 field("median", &T::median), field("span", &T::span),
                                                 field("centerOctave", &T::centerOctave));
  static constexpr auto array_form = ArrayForm::Exact;
};
