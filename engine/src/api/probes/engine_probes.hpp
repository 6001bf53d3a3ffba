#pragma once
// Probes of the engine's public operations, its reproducible arithmetic and
// small request-model rules.

#include "api/probes/convert.hpp"

namespace harmony_core::api::engine_probes {

// [base, exponent] -> js_pow, finite-checked.
ProbeResult jsmath_pow(tsr::json::Value input);
// [x] -> js_sin, finite-checked.
ProbeResult jsmath_sin(tsr::json::Value input);
// [x] -> js_cos, finite-checked.
ProbeResult jsmath_cos(tsr::json::Value input);
// [x] -> js_log2, finite-checked.
ProbeResult jsmath_log2(tsr::json::Value input);

}  // namespace harmony_core::api::engine_probes
