/*
 * Runs the engine's exact math, its seeded generator and its note record on plain requests, so
 * that callers can compare the numbers bit for bit; the functions are independent and keep no
 * state.
 */
#include "api/probes/fixed_probes.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "api/probes/convert.hpp"
#include "harmony_core/jsmath.hpp"
#include "tessiro/text.hpp"

namespace harmony_core::api {

tsr::Result<std::vector<double>> math_probe(const MathProbeRequest& request) {
  double (*f)(double) = nullptr;
  if (request.op == "round") f = &jsmath::js_round;
  else if (request.op == "exp") f = &jsmath::js_exp;
  else if (request.op == "log") f = &jsmath::js_log;
  else return tsr::error("unknown mathProbe op: " + tsr::text::short_prefix(request.op));

  std::vector<double> outputs;
  outputs.reserve(request.inputs.size());
  for (const double x : request.inputs) outputs.push_back(f(x));
  // One bad output rejects the whole list: a log request with inputs 1 and 0 fails, because the
  // logarithm of 0 is negative infinity.
  TSR_TRY_STATUS(assert_all_finite("mathProbe outputs", outputs));
  return outputs;
}

std::vector<double> mulberry_probe(const MulberryProbeRequest& request) {
  jsmath::Mulberry32 rng(request.seed);
  std::vector<double> draws;
  // Each draw advances rng, so the order matters; a count of 0 returns an empty list.
  for (std::uint32_t i = 0; i < request.count; ++i) draws.push_back(rng.draw());
  return draws;
}

tsr::Result<EchoNotesEnvelope> echo_notes(EchoNotesEnvelope envelope) {
  for (std::size_t i = 0; i < envelope.notes.size(); ++i) {
    const types::Note& n = envelope.notes[i];
    const std::array<double, 4> values = {n.pitch, n.start, n.duration, n.velocity.value_or(0.0)};
    TSR_TRY_STATUS(assert_all_finite("echoNotes note " + std::to_string(i), values));
  }
  return envelope;
}

}  // namespace harmony_core::api
