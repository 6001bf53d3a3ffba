#include "api/probes/engine_probes.hpp"

#include <span>
#include <string_view>
#include <utility>

#include "harmony_core/jsmath.hpp"

namespace harmony_core::api::engine_probes {

namespace {

// A number result that must be finite to be written.
ProbeResult finite_number(std::string_view label, double value) {
  TSR_TRY_STATUS(assert_all_finite(label, std::span<const double>(&value, 1)));
  return ser(value);
}

// A probe of a one-argument function of the arithmetic.
template <double (*F)(double)>
ProbeResult unary(std::string_view label, tsr::json::Value input) {
  TSR_TRY(args, de<double>(std::move(input)));
  return finite_number(label, F(std::get<0>(args)));
}

}  // namespace

ProbeResult jsmath_pow(tsr::json::Value input) {
  TSR_TRY(args, (de<double, double>(std::move(input))));
  const auto [base, exponent] = args;
  return finite_number("jsmath.pow output", jsmath::js_pow(base, exponent));
}

ProbeResult jsmath_sin(tsr::json::Value input) {
  return unary<&jsmath::js_sin>("jsmath.sin output", std::move(input));
}

ProbeResult jsmath_cos(tsr::json::Value input) {
  return unary<&jsmath::js_cos>("jsmath.cos output", std::move(input));
}

ProbeResult jsmath_log2(tsr::json::Value input) {
  return unary<&jsmath::js_log2>("jsmath.log2 output", std::move(input));
}

}  // namespace harmony_core::api::engine_probes
