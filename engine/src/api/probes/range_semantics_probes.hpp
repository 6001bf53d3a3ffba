/*
 * Declares the argument records, their JSON field tables and the functions that turn a record into
 * a pitch bound. A request is read into a record through its RecordDef specialization, then goes
 * through a side adapter or straight to a calculation, and comes back as a number or an error.
 * Counts and voice indexes are doubles like the pitches, so their types alone do not rule out
 * fractions. A new member needs an entry in its record's field table and, where the adapter passes
 * values by position, a place there too.
 */
#pragma once
// Probes of the output adapter's per-style range semantics: one pitch bound
// (a voice's highest pitch, or the counterpoint bass's lowest) for one melody
// pitch, voice position and set of range defaults. Each takes an array
// holding one argument record and answers one number.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "adapter/output_adapter_range_semantics.hpp"
#include "api/probes/convert.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"

namespace harmony_core::api::range_semantics_probes {

// The probe records carry the side as the caller's text; the side adapters
// below check it and hand the resolvers a flag.

struct BasicTriadsAdaptiveMaxArgs {
  // Optional, so an absent placement stays distinct from an empty text. The side adapters pass it
  // to the resolver unchecked, unlike canonicalSide.
  std::optional<std::string> placement;
  double voiceCount = 0;
  double voiceIdx = 0;
  double aboveVoiceCount = 0;
  // Kept as text rather than as a VoiceDir so that the side adapter can quote an unknown value in
  // its error.
  std::string canonicalSide;
  double melodyPitch = 0;
  double defaultMaxPitch = 0;
  // Among these records only this one has the headroom limit. The adapter passes it just before
  // harmonyMaxAboveStrictParallel, and both are doubles, so their order matters.
  double harmonyMaxAboveHeadroom = 0;
  double harmonyMaxAboveStrictParallel = 0;
};

// The adaptive record without its two harmonyMaxAbove limits; the adapter therefore hands over
// seven values instead of nine.
struct BasicTriadsCompactUpperArgs {
  std::optional<std::string> placement;
  double voiceCount = 0;
  double voiceIdx = 0;
  double aboveVoiceCount = 0;
  std::string canonicalSide;
  double melodyPitch = 0;
  double defaultMaxPitch = 0;
};

// Shared by the quartal and the smooth-pop above ceilings.
struct AboveMaxArgs {
  std::optional<std::string> placement;
  double voiceCount = 0;
  double voiceIdx = 0;
  // Optional here, although the basic-triads records hold a plain double. An empty value is handed
  // to the resolver as empty and is not replaced by zero.
  std::optional<double> aboveVoiceCount;
  std::string canonicalSide;
  double melodyPitch = 0;
  double defaultMaxPitch = 0;
  double harmonyMaxAboveStrictParallel = 0;
};
using QuartalAboveMaxArgs = AboveMaxArgs;
using SmoothPopAboveMaxArgs = AboveMaxArgs;

// Has no voice index, so the resulting bound cannot depend on which of the voices is asked about.
struct ClassicHarmony3rdsMaxArgs {
  std::optional<std::string> placement;
  double voiceCount = 0;
  std::string canonicalSide;
  double melodyPitch = 0;
  double defaultMaxPitch = 0;
};

// Has no canonicalSide and so nothing to refuse, which is why counterpoint_below_min returns a
// plain double.
struct CounterpointBelowMinArgs {
  double voiceCount = 0;
  double voiceIdx = 0;
  // Compared with voiceIdx for exact equality: with voiceCount 3, voiceIdx 2 and bassVoiceIdx 2
  // the voice gets the bass floor. With voiceCount 1 or less it is ignored.
  double bassVoiceIdx = 0;
  double melodyPitch = 0;
  // Used only when the melody lies above the last band; below that the band's own floor wins, even
  // if this default is higher or lower.
  double defaultMinPitchBass = 0;
  double defaultMinPitchUpper = 0;
};

// Side adapters: "unknown canonicalSide: <text>" for a side other than
// "above" or "below", else the resolver's bound.
tsr::Result<double> classic_3rds_max(const ClassicHarmony3rdsMaxArgs& args);
// Takes the same type as smooth_pop_above_max, since both aliases name AboveMaxArgs. The compiler
// cannot tell a quartal record from a smooth-pop one, so the probe must pick the right function.
tsr::Result<double> quartal_above_max(const QuartalAboveMaxArgs& args);
tsr::Result<double> smooth_pop_above_max(const SmoothPopAboveMaxArgs& args);
tsr::Result<double> basic_triads_adaptive_max(const BasicTriadsAdaptiveMaxArgs& args);
tsr::Result<double> basic_triads_compact_upper(const BasicTriadsCompactUpperArgs& args);

// The counterpoint voice's lowest pitch: a low melody pulls it down by band,
// from melody pitch 53 up the given defaults stand.
double counterpoint_below_min(const CounterpointBelowMinArgs& args);

// [BasicTriadsAdaptiveMaxArgs] -> number.
ProbeResult output_adapter_basic_triads_range_semantics_resolve_basic_triads_adaptive_max_pitch(
    tsr::json::Value input);
// [BasicTriadsCompactUpperArgs] -> number.
ProbeResult output_adapter_basic_triads_range_semantics_resolve_basic_triads_compact_upper_support_max_pitch(
    tsr::json::Value input);
// [ClassicHarmony3rdsMaxArgs] -> number.
ProbeResult output_adapter_classic_harmony3rds_range_semantics_resolve_classic_harmony3rds_adaptive_max_pitch(
    tsr::json::Value input);
// [CounterpointAboveMaxArgs] -> number.
ProbeResult output_adapter_counterpoint_range_semantics_resolve_counterpoint_adaptive_above_max_pitch(
    tsr::json::Value input);
// [CounterpointBelowMinArgs] -> number.
ProbeResult output_adapter_counterpoint_range_semantics_resolve_counterpoint_adaptive_below_min_pitch(
    tsr::json::Value input);
// [QuartalAboveMaxArgs] -> number.
ProbeResult output_adapter_quartal_range_semantics_resolve_quartal_adaptive_above_max_pitch(tsr::json::Value input);
// [QuartalBelowMaxArgs] -> number.
ProbeResult output_adapter_quartal_range_semantics_resolve_quartal_adaptive_below_max_pitch(tsr::json::Value input);
// [SmoothPopAboveMaxArgs] -> number.
ProbeResult output_adapter_smooth_pop_range_semantics_resolve_smooth_pop_adaptive_above_max_pitch(
    tsr::json::Value input);

}  // namespace harmony_core::api::range_semantics_probes

namespace tsr::json {

// The specialization has to be visible before de is instantiated for the record, so it sits in the
// header next to the struct.
template <>
struct RecordDef<harmony_core::api::range_semantics_probes::BasicTriadsAdaptiveMaxArgs> {
  using T = harmony_core::api::range_semantics_probes::BasicTriadsAdaptiveMaxArgs;
  static constexpr std::string_view name = "struct BasicTriadsAdaptiveMaxArgs";
  // Each key is paired with its member by hand. Most members are doubles, so a key tied to the
  // wrong one compiles and silently feeds the wrong value into the calculation.
  static constexpr auto fields = std::make_tuple(
      field("placement", &T::placement), field("voiceCount", &T::voiceCount), field("voiceIdx", &T::voiceIdx),
      field("aboveVoiceCount", &T::aboveVoiceCount), field("canonicalSide", &T::canonicalSide),
      field("melodyPitch", &T::melodyPitch), field("defaultMaxPitch", &T::defaultMaxPitch),
      field("harmonyMaxAboveHeadroom", &T::harmonyMaxAboveHeadroom),
      field("harmonyMaxAboveStrictParallel", &T::harmonyMaxAboveStrictParallel));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::api::range_semantics_probes::BasicTriadsCompactUpperArgs> {
  using T = harmony_core::api::range_semantics_probes::BasicTriadsCompactUpperArgs;
  static constexpr std::string_view name = "struct BasicTriadsCompactUpperArgs";
  static constexpr auto fields =
      std::make_tuple(field("placement", &T::placement), field("voiceCount", &T::voiceCount),
                      field("voiceIdx", &T::voiceIdx), field("aboveVoiceCount", &T::aboveVoiceCount),
                      field("canonicalSide", &T::canonicalSide), field("melodyPitch", &T::melodyPitch),
                      field("defaultMaxPitch", &T::defaultMaxPitch));
  static constexpr auto array_form = ArrayForm::Exact;
};

// One specialization serves both QuartalAboveMaxArgs and SmoothPopAboveMaxArgs. Writing another
// for either alias would be a redefinition; if the two records ever need different fields, the
// aliases must first become separate structs.
template <>
struct RecordDef<harmony_core::api::range_semantics_probes::AboveMaxArgs> {
  using T = harmony_core::api::range_semantics_probes::AboveMaxArgs;
  // Carries the name of the underlying struct, so the quartal and smooth-pop probes share it.
  static constexpr std::string_view name = "struct AboveMaxArgs";
  static constexpr auto fields = std::make_tuple(
      field("placement", &T::placement), field("voiceCount", &T::voiceCount), field("voiceIdx", &T::voiceIdx),
      field("aboveVoiceCount", &T::aboveVoiceCount), field("canonicalSide", &T::canonicalSide),
      field("melodyPitch", &T::melodyPitch), field("defaultMaxPitch", &T::defaultMaxPitch),
      field("harmonyMaxAboveStrictParallel", &T::harmonyMaxAboveStrictParallel));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::api::range_semantics_probes::ClassicHarmony3rdsMaxArgs> {
  using T = harmony_core::api::range_semantics_probes::ClassicHarmony3rdsMaxArgs;
  static constexpr std::string_view name = "struct ClassicHarmony3rdsMaxArgs";
  static constexpr auto fields =
      std::make_tuple(field("placement", &T::placement), field("voiceCount", &T::voiceCount),
                      field("canonicalSide", &T::canonicalSide), field("melodyPitch", &T::melodyPitch),
                      field("defaultMaxPitch", &T::defaultMaxPitch));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::api::range_semantics_probes::CounterpointBelowMinArgs> {
  using T = harmony_core::api::range_semantics_probes::CounterpointBelowMinArgs;
  static constexpr std::string_view name = "struct CounterpointBelowMinArgs";
  // The two default floors have the same type: exchanging their members here would give the bass
  // the upper default for melodies above 52, with no compile error.
  static constexpr auto fields = std::make_tuple(
      field("voiceCount", &T::voiceCount), field("voiceIdx", &T::voiceIdx), field("bassVoiceIdx", &T::bassVoiceIdx),
      field("melodyPitch", &T::melodyPitch), field("defaultMinPitchBass", &T::defaultMinPitchBass),
      field("defaultMinPitchUpper", &T::defaultMinPitchUpper));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
