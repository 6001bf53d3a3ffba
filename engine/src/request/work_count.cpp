#include "request/work_count.hpp"

namespace harmony_core::engine::work_count {

namespace {

thread_local Counts COUNTS{};

}  // namespace

void reset() { COUNTS.fill(0); }

void set(std::size_t index, std::uint64_t value) {
  if (index < kCounters) COUNTS[index] = value;
}

void set_all(const Counts& values) { COUNTS = values; }

void advance(std::size_t index) {
  if (index < kCounters) ++COUNTS[index];
}

void advance_by(std::size_t index, std::uint64_t amount) {
  if (index < kCounters) COUNTS[index] += amount;
}

Counts counts() { return COUNTS; }

}  // namespace harmony_core::engine::work_count
