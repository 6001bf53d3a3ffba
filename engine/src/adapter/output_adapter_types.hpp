#pragma once
// What the output adapter hands back: the finished harmony voices and the
// whole result of one request. Their JSON form is read by the front ends, so
// the keys and their order are fixed by the field tables below; absent
// optionals are left out and non-finite numbers are written as null. Both
// records are plain values: a copy shares nothing with its source.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::output_adapter_types {

using types::Note;

// One finished harmony voice.
struct OutputHarmonyVoice {
  std::string id;           // "harmony-" and the voice's 1-based index
  std::vector<Note> notes;  // in time order
  friend bool operator==(const OutputHarmonyVoice&, const OutputHarmonyVoice&) = default;
};

// The result of one request.
struct OracleOutputHashed {
  std::vector<OutputHarmonyVoice> voices;
  // Per melody note, the chord in force: all three present (one entry per
  // melody note) or all three absent.
  std::optional<std::vector<double>> chordRoots;
  std::optional<std::vector<std::string>> chordQualities;
  std::optional<std::vector<std::vector<double>>> chordPitchClassesByPosition;
  double qualityScore = 0;  // the tier-3 result's overall score
  // Reasons of fallbacks that later stages took; the adapter leaves them absent.
  std::optional<std::string> leapsFallback;
  std::optional<std::string> parallelFallback;
  std::optional<std::string> rulesFallback;
  std::optional<std::string> lineFallback;
  std::optional<std::string> stageFallback;
  friend bool operator==(const OracleOutputHashed&, const OracleOutputHashed&) = default;
};

}  // namespace harmony_core::engine::output_adapter_types

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::output_adapter_types::OutputHarmonyVoice> {
  using T = harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
  static constexpr std::string_view name = "struct OutputHarmonyVoice";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("notes", &T::notes));
};

template <>
struct RecordDef<harmony_core::engine::output_adapter_types::OracleOutputHashed> {
  using T = harmony_core::engine::output_adapter_types::OracleOutputHashed;
  static constexpr std::string_view name = "struct OracleOutputHashed";
  static constexpr auto fields = std::make_tuple(
      field("voices", &T::voices), field("chordRoots", &T::chordRoots), field("chordQualities", &T::chordQualities),
      field("chordPitchClassesByPosition", &T::chordPitchClassesByPosition),
      field("qualityScore", &T::qualityScore), field("leapsFallback", &T::leapsFallback),
      field("parallelFallback", &T::parallelFallback), field("rulesFallback", &T::rulesFallback),
      field("lineFallback", &T::lineFallback), field("stageFallback", &T::stageFallback));
};

}  // namespace tsr::json
