#include "stage/crossing_guard.hpp"

namespace harmony_core::engine::voice_leading_stage::crossing_guard {

namespace {

thread_local std::uint64_t SPENT = 0;

}  // namespace

std::uint64_t spent() { return SPENT; }

void set_spent(std::uint64_t value) { SPENT = value; }

}  // namespace harmony_core::engine::voice_leading_stage::crossing_guard
