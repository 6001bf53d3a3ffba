/*
 * Builds the range context from the caller's values and keeps an optional four-part bass index
 * that code on the same thread can read without a parameter. A FourPartBassScope is constructed
 * over that index, and four_part_bass_part reads it back.
 */
#include "engine/output_adapter_range_policy.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_range_policy {

namespace {

// Each thread has its own value, absent at first, so a scope opened on one thread is not seen on
// another.
thread_local std::optional<std::size_t> FOUR_PART_BASS_PART;

}  // namespace

OutputAdapterRangeContext build_output_adapter_range_context(std::optional<double> above_voice_count,
                                                             std::optional<double>, std::optional<double>,
                                                             std::string_view,
                                                             const std::optional<std::string>& placement,
                                                             double voice_count) {
  TSR_PENDING("build_output_adapter_range_context");
  OutputAdapterRangeContext context;
  // Three inputs are carried over as given; the context's other fields keep their defaults.
  context.aboveVoiceCount = above_voice_count;
  context.placement = placement;
  context.voiceCount = voice_count;
  return context;
}

FourPartBassScope::FourPartBassScope(std::optional<std::size_t> part) : ScopedAssign(FOUR_PART_BASS_PART, part) {}

// The caller must keep the returned object in a named variable, because a discarded result is
// destroyed at the end of that statement.
FourPartBassScope scope_four_part_bass(std::optional<std::size_t> part) { return FourPartBassScope(part); }

std::optional<std::size_t> four_part_bass_part() { return FOUR_PART_BASS_PART; }

}  // namespace harmony_core::engine::output_adapter_range_policy
