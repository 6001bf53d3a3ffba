#pragma once
// Probes of the sampling operations of the search: the softmax, the indices
// of the best scores, and a stream interpreter that replays a list of draws
// and choices from a seed, reporting each choice, the draw count and the
// number the next draw would give.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/probes/convert.hpp"

namespace harmony_core::api::stochastic_probe {

enum class StreamOpKind : std::uint8_t { GetRandom, WeightedRandomSelect, SoftmaxSample };

// One stream operation: read from an object whose "op" names the kind; the
// other members are those of the kind (unused ones stay empty).
struct StreamOp {
  StreamOpKind op = StreamOpKind::GetRandom;
  std::vector<double> probabilities;  // WeightedRandomSelect
  std::vector<double> scores;         // SoftmaxSample
  double temperature = 0;             // SoftmaxSample
};

struct StreamRunResult {
  std::vector<double> selections;  // one per operation, in order
  double draws = 0;                // draws the run took
  double next = 0;                 // the number the next draw would give
};

// Runs the operations in order against the generator seeded from `seed`
// (ECMAScript ToUint32), counting every draw.
StreamRunResult run(double seed, std::span<const StreamOp> ops);

// [scores, temperature] -> probabilities.
ProbeResult stochastic_sampling_softmax(tsr::json::Value input);
// [scores, k] -> indices of the k best scores.
ProbeResult stochastic_sampling_get_top_k_indices(tsr::json::Value input);
// [seed, operations] -> StreamRunResult.
ProbeResult stochastic_sampling_sample_stream(tsr::json::Value input);

}  // namespace harmony_core::api::stochastic_probe

template <>
struct tsr::json::EnumTexts<harmony_core::api::stochastic_probe::StreamOpKind> {
  static constexpr std::string_view name = "enum StreamOp";
  static constexpr std::array<std::string_view, 3> texts = {"GetRandom", "WeightedRandomSelect", "SoftmaxSample"};
};

template <>
struct tsr::json::Codec<harmony_core::api::stochastic_probe::StreamOp> {
  static tsr::Result<harmony_core::api::stochastic_probe::StreamOp> read(const Value& v);
  static Value write(const harmony_core::api::stochastic_probe::StreamOp& op);
};

template <>
struct tsr::json::RecordDef<harmony_core::api::stochastic_probe::StreamRunResult> {
  using T = harmony_core::api::stochastic_probe::StreamRunResult;
  static constexpr std::string_view name = "struct StreamRunResult";
  static constexpr auto fields =
      std::make_tuple(field("selections", &T::selections), field("draws", &T::draws), field("next", &T::next));
};
