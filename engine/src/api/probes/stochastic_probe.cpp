/*
 * Exposes the sampling functions over JSON and replays lists of operations from a seed. A list
 * passes through the StreamOp codec, which lets the "op" tag choose the member record to read, and
 * then through run, which applies the operations to one generator. All operations of a run share
 * that generator through one counting wrapper, so their order decides which random numbers each of
 * them gets.
 */
#include "api/probes/stochastic_probe.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include "harmony_core/jsmath.hpp"
#include "voicing/stochastic_sampling.hpp"

namespace harmony_core::api::stochastic_probe {

namespace {

// The members of the two kinds that carry any, read from the operation's
// object (its "op" member is ignored there).
struct WeightedRandomSelectMembers {
  std::vector<double> probabilities;
};
struct SoftmaxSampleMembers {
  std::vector<double> scores;
  double temperature = 0;
};

}  // namespace

}  // namespace harmony_core::api::stochastic_probe

// An explicit specialization has to stand in a namespace that encloses the template and ahead of
// its first use, so the probe namespace closes here and reopens below the codec, which reads
// through these two records.
template <>
struct tsr::json::RecordDef<harmony_core::api::stochastic_probe::WeightedRandomSelectMembers> {
  using T = harmony_core::api::stochastic_probe::WeightedRandomSelectMembers;
  static constexpr std::string_view name = "struct WeightedRandomSelect";
  static constexpr auto fields = std::make_tuple(field("probabilities", &T::probabilities));
};

template <>
struct tsr::json::RecordDef<harmony_core::api::stochastic_probe::SoftmaxSampleMembers> {
  using T = harmony_core::api::stochastic_probe::SoftmaxSampleMembers;
  static constexpr std::string_view name = "struct SoftmaxSample";
  static constexpr auto fields = std::make_tuple(field("scores", &T::scores), field("temperature", &T::temperature));
};

namespace tsr::json {

using harmony_core::api::stochastic_probe::StreamOp;
using harmony_core::api::stochastic_probe::StreamOpKind;

tsr::Result<StreamOp> Codec<StreamOp>::read(const Value& v) {
  if (!v.is_object()) return type_error(v, "internally tagged enum StreamOp");
  const Value* tag = nullptr;
  // The scan does not stop at the first "op", so a repeated tag is an error and not a silent
  // choice between two values.
  for (const auto& [key, value] : v.as_object()) {
    if (key != "op") continue;
    if (tag != nullptr) return error("duplicate field `op`");
    tag = &value;
  }
  if (tag == nullptr) return error("missing field `op`");
  TSR_TRY(kind, Codec<StreamOpKind>::read(*tag));
  // GetRandom matches neither branch below and keeps the empty lists and the temperature of 0 set
  // by the defaults.
  StreamOp op;
  op.op = kind;
  if (kind == StreamOpKind::WeightedRandomSelect) {
    TSR_TRY(members, read_record<harmony_core::api::stochastic_probe::WeightedRandomSelectMembers>(v));
    op.probabilities = std::move(members.probabilities);
  } else if (kind == StreamOpKind::SoftmaxSample) {
    TSR_TRY(members, read_record<harmony_core::api::stochastic_probe::SoftmaxSampleMembers>(v));
    op.scores = std::move(members.scores);
    op.temperature = members.temperature;
  }
  return op;
}

// Writes the tag and then just the members of that kind, the same shape read takes. Values left in
// the fields of another kind are dropped.
Value Codec<StreamOp>::write(const StreamOp& op) {
  Value out = Value::object();
  out.push_member("op", Codec<StreamOpKind>::write(op.op));
  if (op.op == StreamOpKind::WeightedRandomSelect) {
    out.push_member("probabilities", Codec<std::vector<double>>::write(op.probabilities));
  } else if (op.op == StreamOpKind::SoftmaxSample) {
    out.push_member("scores", Codec<std::vector<double>>::write(op.scores));
    out.push_member("temperature", Codec<double>::write(op.temperature));
  }
  return out;
}

}  // namespace tsr::json

namespace harmony_core::api::stochastic_probe {

namespace ss = engine::stochastic_sampling;
using Numbers = std::vector<double>;

// The result depends on the seed and the operations alone, since the generator is local. With no
// operations, selections stays empty and next is the first number the seed gives.
StreamRunResult run(double seed, std::span<const StreamOp> ops) {
  auto rng = ss::SamplingRng::seeded(jsmath::seed_to_uint32(seed));
  ss::CountingDraw draw(rng);
  StreamRunResult out;
  out.selections.reserve(ops.size());
  for (const StreamOp& op : ops) {
    switch (op.op) {
      case StreamOpKind::GetRandom:
        out.selections.push_back(draw.draw());
        break;
      case StreamOpKind::WeightedRandomSelect:
        // Choices go into the same list of doubles as raw draws, so entry i can be understood only
        // together with operation i.
        out.selections.push_back(ss::weighted_random_select(op.probabilities, draw));
        break;
      case StreamOpKind::SoftmaxSample:
        out.selections.push_back(ss::softmax_sample(op.scores, draw, op.temperature));
        break;
    }
  }
  // The count is taken before the look-ahead, which draws from rng directly and so bypasses the
  // wrapper.
  out.draws = static_cast<double>(draw.count());
  // The generator is dropped with this call, so drawing from it past the
  // counter is the look-ahead: nothing counts it and nothing keeps its state.
  out.next = rng.draw();
  return out;
}

ProbeResult stochastic_sampling_softmax(tsr::json::Value input) {
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument in two.
  TSR_TRY(args, (de<Numbers, double>(std::move(input))));
  return ser(ss::softmax(std::get<0>(args), std::get<1>(args)));
}

ProbeResult stochastic_sampling_get_top_k_indices(tsr::json::Value input) {
  TSR_TRY(args, (de<Numbers, double>(std::move(input))));
  return ser(ss::get_top_k_indices(std::get<0>(args), std::get<1>(args)));
}

ProbeResult stochastic_sampling_sample_stream(tsr::json::Value input) {
  TSR_TRY(args, (de<double, std::vector<StreamOp>>(std::move(input))));
  return ser(run(std::get<0>(args), std::get<1>(args)));
}

}  // namespace harmony_core::api::stochastic_probe
