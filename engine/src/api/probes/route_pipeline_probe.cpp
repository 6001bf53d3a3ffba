/*
 * Runs whole voicing routes so that the random source and the clock are fixed by the probe. Each
 * probe hands `run_seeded` a lambda that calls its route; `run_seeded` reads the request, builds
 * the seeded source, runs the lambda once and returns the output together with the number of
 * draws. A failed read or a failed route returns its error and no count.
 */
#include "api/probes/route_pipeline_probe.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include "voicing/stochastic_sampling.hpp"

namespace harmony_core::api::route_pipeline_probe {

namespace {

namespace rp = engine::route_pipelines;
using engine::stochastic_sampling::CountingDraw;
using engine::stochastic_sampling::Draw;

// ECMAScript ToUint32 of the seed.
std::uint32_t seed_state(double seed) {
  // NaN and the infinities map to 0.
  if (!std::isfinite(seed)) return 0;
  // `fmod` keeps the sign of the seed, so a negative remainder is shifted up by 2^32 before the
  // cast, which would be undefined for a negative value. Examples: -1 gives 4294967295, and
  // 4294967298.7 is cut to 4294967298 and gives 2.
  double r = std::fmod(std::trunc(seed), 4294967296.0);
  if (r < 0) r += 4294967296.0;
  return static_cast<std::uint32_t>(r);
}

// Reads the request, runs the route with a counted seeded source and a clock
// that always returns 0, and answers the output with the draw count.
template <class Run>
ProbeResult run_seeded(tsr::json::Value input, Run run) {
  auto args = de<PipelineRequest>(std::move(input));
  if (!args.ok()) return std::move(args).take_error();
  // Refers into `args`, which must therefore outlive the run.
  const PipelineRequest& request = std::get<0>(args.value());
  auto rng = engine::stochastic_sampling::SamplingRng::seeded(seed_state(request.seed));
  CountingDraw counting(rng);
  // With a constant clock the difference between two readings is 0, so elapsed time can't vary the
  // output.
  const rp::Clock clock = [] { return 0.0; };
  auto out = run(request, counting, clock);
  if (!out.ok()) return std::move(out).take_error();
  // The count is read after the run, when it covers the draws the route made.
  SeededResult result{std::move(out).value(), static_cast<double>(counting.count())};
  return ser(result);
}

}  // namespace

ProbeResult route_pipelines_run_per_voice_viterbi_pipeline(tsr::json::Value input) {
  return run_seeded(std::move(input), [](const PipelineRequest& r, Draw& draw, const rp::Clock&) {
    // This route takes no clock, so the lambda leaves that parameter unnamed and keeps it only to
    // fit the call in `run_seeded`.
    return rp::run_per_voice_viterbi_pipeline(r.input, r.tier1, std::nullopt, draw);
  });
}

ProbeResult route_pipelines_run_shell_fill_pipeline(tsr::json::Value input) {
  return run_seeded(std::move(input), [](const PipelineRequest& r, Draw& draw, const rp::Clock& clock) {
    return rp::run_shell_fill_pipeline(r.input, r.tier1, std::nullopt, draw, clock);
  });
}

ProbeResult route_pipelines_run_hybrid_multi_voice_pipeline(tsr::json::Value input) {
  return run_seeded(std::move(input), [](const PipelineRequest& r, Draw& draw, const rp::Clock& clock) {
    return rp::run_hybrid_multi_voice_pipeline(r.input, r.tier1, std::nullopt, draw, clock);
  });
}

}  // namespace harmony_core::api::route_pipeline_probe
