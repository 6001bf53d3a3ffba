/*
 * Computes the range-semantics bounds. The shared run template reads the argument record, hands it
 * to a compute function and writes the number back, stopping at the first step that fails. Records
 * that carry a side as text go through an adapter, which turns the text into a VoiceDir and then
 * calls a resolver of the output adapter. The counterpoint floor needs no resolver: it is worked
 * out here from a band table.
 */
#include "api/probes/range_semantics_probes.hpp"

#include <tuple>
#include <utility>

#include "tessiro/text.hpp"

namespace harmony_core::api::range_semantics_probes {

namespace {

namespace rs = engine::output_adapter_range_semantics;
using rs::VoiceDir;

// "below" sets the flag, "above" clears it; any other text (by bytes, so
// "Above" too) is refused.
tsr::Result<VoiceDir> side_flag(const std::string& side) {
  if (side == "above") return VoiceDir::Above;
  if (side == "below") return VoiceDir::Below;
  return tsr::error("unknown canonicalSide: " + tsr::text::short_prefix(side));
}

rs::AboveMaxArgs resolver_args(const AboveMaxArgs& a, VoiceDir side) {
  // Filled by position, and several neighbours are plain doubles: exchanging a.melodyPitch and
  // a.defaultMaxPitch would still compile and change the bound.
  return {a.placement, a.voiceCount,  a.voiceIdx,        a.aboveVoiceCount,
          side,        a.melodyPitch, a.defaultMaxPitch, a.harmonyMaxAboveStrictParallel};
}

// Reads the one argument record, computes the bound and writes it.
template <class Args, class Compute>
ProbeResult run(tsr::json::Value input, Compute compute) {
  TSR_TRY(args, de<Args>(std::move(input)));
  // TSR_TRY needs a result that can carry an error, so resolvers that return a plain double are
  // wrapped by infallible first.
  TSR_TRY(bound, compute(std::get<0>(args)));
  return ser(bound);
}

// Passes a resolver that cannot fail on as one that can.
template <class F>
auto infallible(F f) {
  // The lambda keeps its own copy of f, because the parameter is gone once infallible returns.
  return [f](const auto& a) -> tsr::Result<double> { return f(a); };
}

}  // namespace

tsr::Result<double> classic_3rds_max(const ClassicHarmony3rdsMaxArgs& a) {
  // Checked before anything else, so an unknown side ends in its error and no resolver runs; the
  // other side adapters keep the same order.
  TSR_TRY(side, side_flag(a.canonicalSide));
  return rs::resolve_classic_harmony_3rds_adaptive_max_pitch(
      {a.placement, a.voiceCount, side, a.melodyPitch, a.defaultMaxPitch});
}

tsr::Result<double> quartal_above_max(const QuartalAboveMaxArgs& a) {
  TSR_TRY(side, side_flag(a.canonicalSide));
  return rs::resolve_quartal_adaptive_above_max_pitch(resolver_args(a, side));
}

tsr::Result<double> smooth_pop_above_max(const SmoothPopAboveMaxArgs& a) {
  TSR_TRY(side, side_flag(a.canonicalSide));
  return rs::resolve_smooth_pop_adaptive_above_max_pitch(resolver_args(a, side));
}

tsr::Result<double> basic_triads_adaptive_max(const BasicTriadsAdaptiveMaxArgs& a) {
  TSR_TRY(side, side_flag(a.canonicalSide));
  return rs::resolve_basic_triads_adaptive_max_pitch({a.placement, a.voiceCount, a.voiceIdx, a.aboveVoiceCount, side,
                                                      a.melodyPitch, a.defaultMaxPitch, a.harmonyMaxAboveHeadroom,
                                                      a.harmonyMaxAboveStrictParallel});
}

tsr::Result<double> basic_triads_compact_upper(const BasicTriadsCompactUpperArgs& a) {
  TSR_TRY(side, side_flag(a.canonicalSide));
  return rs::resolve_basic_triads_compact_upper_support_max_pitch(
      {a.placement, a.voiceCount, a.voiceIdx, a.aboveVoiceCount, side, a.melodyPitch, a.defaultMaxPitch});
}

// Takes the first band whose top is at or above the melody pitch. A melody at 44 is over 42 but
// within 45, so the bass gets 31 and another voice 35.
double counterpoint_below_min(const CounterpointBelowMinArgs& a) {
  struct Band {
    double top;
    double bass;
    double other;
  };
  // Tops must stay in ascending order because the search stops at the first match: with the 52
  // band in front, a melody at 40 would give the bass 35 instead of 29.
  static constexpr Band kBands[] = {{42, 29, 33}, {45, 31, 35}, {48, 33, 36}, {52, 35, 38}};
  // A lone voice counts as the bass whatever its index, so bassVoiceIdx matters only when
  // voiceCount is above 1.
  const bool bass = a.voiceCount <= 1 || a.voiceIdx == a.bassVoiceIdx;
  for (const Band& band : kBands) {
    // Tops are inclusive: 52 still gives 35 or 38, while 52.5 passes the whole table and takes a
    // default.
    if (a.melodyPitch <= band.top) return bass ? band.bass : band.other;
  }
  return bass ? a.defaultMinPitchBass : a.defaultMinPitchUpper;
}

ProbeResult output_adapter_basic_triads_range_semantics_resolve_basic_triads_adaptive_max_pitch(
    tsr::json::Value input) {
  return run<BasicTriadsAdaptiveMaxArgs>(std::move(input), basic_triads_adaptive_max);
}

ProbeResult output_adapter_basic_triads_range_semantics_resolve_basic_triads_compact_upper_support_max_pitch(
    tsr::json::Value input) {
  return run<BasicTriadsCompactUpperArgs>(std::move(input), basic_triads_compact_upper);
}

ProbeResult output_adapter_classic_harmony3rds_range_semantics_resolve_classic_harmony3rds_adaptive_max_pitch(
    tsr::json::Value input) {
  return run<ClassicHarmony3rdsMaxArgs>(std::move(input), classic_3rds_max);
}

ProbeResult output_adapter_counterpoint_range_semantics_resolve_counterpoint_adaptive_above_max_pitch(
    tsr::json::Value input) {
  return run<rs::CounterpointAboveMaxArgs>(std::move(input),
                                           infallible(rs::resolve_counterpoint_adaptive_above_max_pitch));
}

ProbeResult output_adapter_counterpoint_range_semantics_resolve_counterpoint_adaptive_below_min_pitch(
    tsr::json::Value input) {
  return run<CounterpointBelowMinArgs>(std::move(input), infallible(counterpoint_below_min));
}

ProbeResult output_adapter_quartal_range_semantics_resolve_quartal_adaptive_above_max_pitch(tsr::json::Value input) {
  return run<QuartalAboveMaxArgs>(std::move(input), quartal_above_max);
}

ProbeResult output_adapter_quartal_range_semantics_resolve_quartal_adaptive_below_max_pitch(tsr::json::Value input) {
  return run<rs::QuartalBelowMaxArgs>(std::move(input), infallible(rs::resolve_quartal_adaptive_below_max_pitch));
}

ProbeResult output_adapter_smooth_pop_range_semantics_resolve_smooth_pop_adaptive_above_max_pitch(
    tsr::json::Value input) {
  return run<SmoothPopAboveMaxArgs>(std::move(input), smooth_pop_above_max);
}

}  // namespace harmony_core::api::range_semantics_probes
