/*
 * Turns a JSON argument array into typed values, runs one output-adapter operation on them and
 * writes the answer back as JSON. The functions keep no state between calls: a decoding error or a
 * refused argument returns early as error text, before the engine operation runs. Most of them
 * read their arguments through de and answer through ser. The optimizer probe also supplies its
 * own cost functions, and the two chord metadata probes write their tables as an array pair.
 */
#include "api/probes/adapter_probes.hpp"

#include "pipeline/output_adapter.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/output_adapter_chord_metadata.hpp"
#include "pipeline/output_adapter_projection.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_voice_order_normalization.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::api::adapter_probes {

// The optimizer probe's argument record: candidate values per position, the
// present line and the anchor line the node cost measures against.
struct OptimizeArgs {
  // The outer index is the position and the inner list holds the values that may be chosen there.
  std::vector<std::vector<double>> candidates;
  // Needs at least one value per candidate position; extra values are accepted.
  std::vector<double> current;
  // Same length rule as the present line, because the node cost indexes it by position.
  std::vector<double> anchor;
};

}  // namespace harmony_core::api::adapter_probes

// A template can only be specialized in a namespace that encloses it, so the probe namespace is
// closed above and reopened below. The specialization must also stand before the first
// de<OptimizeArgs>, which needs it to read the record.
template <>
struct tsr::json::RecordDef<harmony_core::api::adapter_probes::OptimizeArgs> {
  using T = harmony_core::api::adapter_probes::OptimizeArgs;
  static constexpr std::string_view name = "struct OptimizeArgs";
  // The strings are the keys of the JSON record, so renaming a member leaves the accepted input
  // unchanged while renaming a string changes it.
  static constexpr auto fields = std::make_tuple(field("candidates", &T::candidates), field("current", &T::current),
                                                 field("anchor", &T::anchor));
  static constexpr auto array_form = ArrayForm::Exact;
};

namespace harmony_core::api::adapter_probes {

namespace {

namespace fpso = engine::final_pass_sequence_optimizer;
namespace cm = engine::output_adapter_chord_metadata;
namespace proj = engine::output_adapter_projection;
namespace rp = engine::output_adapter_range_policy;

using Numbers = std::vector<double>;
using States = std::vector<cm::MetaChordState>;

// The range probe lists every voice; beyond this count it refuses instead of
// building lists that no request could have.
constexpr double kMaxProbeVoices = 1024;

// The pair has no keys, so the order of the two pushes is the output format: roots first, then
// qualities.
tsr::json::Value write_roots_and_qualities(const cm::ChordRootsAndQualities& table) {
  tsr::json::Array pair;
  pair.push_back(tsr::json::Codec<Numbers>::write(table.roots));
  pair.push_back(tsr::json::Codec<std::vector<std::string>>::write(table.qualities));
  return tsr::json::Value(std::move(pair));
}

}  // namespace

ProbeResult final_pass_sequence_optimizer_optimize_final_pass_sequence(tsr::json::Value input) {
  constexpr std::string_view probe = "finalPassSequenceOptimizer.optimizeFinalPassSequence";
  TSR_TRY(args, de<OptimizeArgs>(std::move(input)));
  const OptimizeArgs& a = std::get<0>(args);
  const std::size_t n = a.candidates.size();
  if (n > 0) {
    for (const auto& [label, line] : {std::pair{"current", &a.current}, std::pair{"anchor", &a.anchor}}) {
      // Three positions with a two-value present line give "`current` holds 2 values but
      // `candidates` has 3 positions". The present line is tested first, so it is the one named
      // when both are short.
      if (line->size() < n) {
        return tsr::error(std::string(probe) + ": `" + label + "` holds " + std::to_string(line->size()) +
                          " values but `candidates` has " + std::to_string(n) + " positions");
      }
    }
  }
  const Numbers& anchor = a.anchor;
  // The index into the anchor is unchecked here and relies on the length test above. With an
  // anchor of 60, a candidate of 64 costs 4.
  const auto node = [&anchor](std::size_t position, double value) { return std::fabs(value - anchor[position]); };
  // The positions are ignored: a move from 64 to 60 costs 4 wherever it happens, and as much as
  // the move back.
  const auto step = [](std::size_t, std::size_t, double from, double to) { return std::fabs(to - from); };
  return ser(fpso::optimize_final_pass_sequence(a.candidates, a.current, node, step));
}

ProbeResult output_adapter_chord_metadata_extract_chord_metadata(tsr::json::Value input) {
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument in two.
  TSR_TRY(args, (de<States, double>(std::move(input))));
  const auto& [states, tonic] = args;
  return write_roots_and_qualities(cm::extract_chord_metadata(states, tonic));
}

ProbeResult output_adapter_chord_metadata_extract_chord_metadata_at_times(tsr::json::Value input) {
  TSR_TRY(args, (de<States, Numbers, double>(std::move(input))));
  const auto& [states, times, tonic] = args;
  return write_roots_and_qualities(cm::extract_chord_metadata_at_times(states, times, tonic));
}

ProbeResult output_adapter_chord_metadata_extract_chord_pitch_classes_at_times(tsr::json::Value input) {
  TSR_TRY(args, (de<States, Numbers, double>(std::move(input))));
  const auto& [states, times, tonic] = args;
  return ser(cm::extract_chord_pitch_classes_at_times(states, times, tonic));
}

// The index becomes a whole position as a saturating unsigned conversion does.
ProbeResult output_adapter_chord_metadata_resolve_chord_info_at_time_or_index(tsr::json::Value input) {
  TSR_TRY(args, (de<States, double, double, double>(std::move(input))));
  const auto& [states, time, index, tonic] = args;
  // A plain cast of a negative or too large double to an unsigned type is undefined behaviour;
  // saturating first turns an index of -1 into 0.
  const auto position = static_cast<std::size_t>(tsr::saturating_cast<std::uint64_t>(index));
  // The engine takes position before time, the reverse of the JSON order. Both are numbers, so a
  // swap would still compile.
  return ser(cm::resolve_chord_info_at_time_or_index(states, position, time, tonic));
}

ProbeResult output_adapter_adapt_oracle_output(tsr::json::Value input) {
  // This operation has its own positional reader because trailing arguments may be left out,
  // whereas de demands the exact count.
  TSR_TRY(args, engine::output_adapter::adapt_oracle_output_args_from_positional(input));
  // Required by the inner call but local to the probe, so whatever the call leaves in it is not
  // part of the answer.
  std::vector<double> refused;
  return ser(engine::output_adapter::adapt_oracle_output_inner(args, refused));
}

ProbeResult output_adapter_range_policy_build_output_adapter_range_context(tsr::json::Value input) {
  TSR_TRY(args, de<rp::RangeContextProbeInput>(std::move(input)));
  const rp::RangeContextProbeInput& in = std::get<0>(args);
  // The limit itself is allowed: 1024 voices run and 1025 are refused, before any list is built.
  // The error text spells the number out, so it has to change together with the constant.
  if (in.voiceCount > kMaxProbeVoices) {
    return tsr::error("outputAdapterRangePolicy.buildOutputAdapterRangeContext: voiceCount " +
                      tsr::json::number_to_string(in.voiceCount) + " is more than 1024 voices");
  }
  return ser(rp::range_context_probe(in));
}

ProbeResult output_adapter_projection_convert_tier3_voice_to_harmony_voice(tsr::json::Value input) {
  TSR_TRY(args, (de<proj::ProjectionVoice, double, double>(std::move(input))));
  const auto& [voice, index, beats_per_bar] = args;
  return ser(proj::convert_tier3_voice_to_harmony_voice(voice, index, beats_per_bar));
}

ProbeResult output_adapter_projection_project_tier3_voices_to_harmony_voices(tsr::json::Value input) {
  TSR_TRY(args, (de<std::vector<proj::ProjectionVoice>, double>(std::move(input))));
  const auto& [voices, beats_per_bar] = args;
  return ser(proj::project_tier3_voices_to_harmony_voices(voices, beats_per_bar));
}

ProbeResult output_adapter_voice_order_normalization_normalize_chord_voice_register_order(tsr::json::Value input) {
  namespace von = engine::output_adapter_voice_order_normalization;
  TSR_TRY(args, de<von::RegisterOrderProbeInput>(std::move(input)));
  return ser(von::normalize_chord_voice_register_order_probe(std::get<0>(args)));
}

}  // namespace harmony_core::api::adapter_probes
