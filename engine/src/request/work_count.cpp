#include "request/work_count.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tessiro/json/value.hpp"
#include "tessiro/text.hpp"

// The fuzz tree sets its own budget (see engine/CMakeLists.txt).
#ifndef TSR_REQUEST_BUDGET
#define TSR_REQUEST_BUDGET 1000000000
#endif

namespace harmony_core::engine::work_count {

const std::uint64_t kRequestBudget = TSR_REQUEST_BUDGET;

namespace {

thread_local Counts COUNTS{};
// What earlier runs of the open request counted before a reset.
thread_local std::uint64_t EARLIER = 0;
thread_local bool REQUEST_OPEN = false;
// The passes' work since the open request opened.
thread_local std::uint64_t PASSES = 0;
thread_local std::uint64_t SERIAL = 0;
// What the counters a run given again left add to the sums above: counted
// there, so that the counters read as the run left them, but not done.
thread_local std::uint64_t GIVEN_AGAIN = 0;
// While a weighed scope lives: its weight less one, and what was counted when
// it opened.
thread_local std::uint64_t EXTRA_WEIGHT = 0;
thread_local std::uint64_t WEIGHED_FROM = 0;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_times(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                      : a * b;
}

// Counters' weight against the budget.
std::uint64_t weighted(const Counts& counts) {
  std::uint64_t sum = 0;
  for (std::size_t k = 0; k < kCounters; ++k) sum = saturating_add(sum, saturating_times(counts[k], kBudgetWeights[k]));
  return sum;
}

std::uint64_t counters_sum() { return weighted(COUNTS); }

// Everything counted in the open request, the runs given again included.
std::uint64_t counted() { return saturating_add(saturating_add(EARLIER, counters_sum()), PASSES); }

}  // namespace

void reset() {
  EARLIER = REQUEST_OPEN ? saturating_add(EARLIER, counters_sum()) : 0;
  if (!REQUEST_OPEN) PASSES = 0, GIVEN_AGAIN = 0;
  COUNTS.fill(0);
}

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

void advance_passes(std::uint64_t amount) {
  if (REQUEST_OPEN) PASSES = saturating_add(PASSES, amount);
}

bool charge(std::size_t items, std::uint64_t units) {
  advance_passes(saturating_times(static_cast<std::uint64_t>(items), units));
  return !request_spent();
}

Counts counts() { return COUNTS; }

Counts since(const Counts& before) {
  Counts added;
  for (std::size_t k = 0; k < kCounters; ++k) added[k] = COUNTS[k] - before[k];
  return added;
}

void advance_all(const Counts& amounts) {
  for (std::size_t k = 0; k < kCounters; ++k) COUNTS[k] += amounts[k];
}

namespace {

// What the open weighed scope adds to the work counted since it opened.
std::uint64_t weighed_extra() {
  if (EXTRA_WEIGHT == 0) return 0;
  const std::uint64_t sum = counted();
  return saturating_times(sum - std::min(sum, WEIGHED_FROM), EXTRA_WEIGHT);
}

}  // namespace

std::uint64_t request_work() {
  const std::uint64_t sum = counted();
  return saturating_add(sum - std::min(sum, GIVEN_AGAIN), weighed_extra());
}

bool within_budget(std::uint64_t more) {
  // Outside a request only the counters count: what the last request spent,
  // still readable after it, holds back no work done after it.
  const std::uint64_t done = REQUEST_OPEN ? request_work() : counters_sum();
  const std::uint64_t asked = saturating_add(done, more);
  return asked <= kRequestBudget;
}

bool request_spent() { return REQUEST_OPEN && !within_budget(0); }

std::string too_large_text(std::size_t positions, double voices) {
  const std::string count =
      std::isfinite(voices) ? tsr::json::number_to_string(voices) : tsr::text::fixed_decimal(voices, 6);
  return "the request is too large to harmonize: " + std::to_string(positions) + " chord positions with " + count +
         " voices";
}

std::uint64_t request_serial() { return SERIAL; }

RunRecord::RunRecord() {
  reset();
  open_ = REQUEST_OPEN;
}

std::optional<RunCharge> RunRecord::charge() const {
  if (!open_ || !REQUEST_OPEN) return std::nullopt;
  return RunCharge{COUNTS};
}

bool charge_again(const RunCharge& run) {
  // Far below the saturating sums' end, nothing saturates.
  constexpr std::uint64_t kFar = std::numeric_limits<std::uint64_t>::max() / 8;
  if (!REQUEST_OPEN || counted() >= kFar || weighted(run.counts) >= kFar) return false;
  const std::uint64_t work = request_work();
  reset();
  COUNTS = run.counts;
  // Nothing was done: the request's work stays where it was.
  GIVEN_AGAIN = counted() - work;
  return true;
}

WeighedScope::WeighedScope(std::uint64_t times) : open_(REQUEST_OPEN && EXTRA_WEIGHT == 0 && times > 1) {
  if (!open_) return;
  EXTRA_WEIGHT = times - 1;
  WEIGHED_FROM = counted();
}

WeighedScope::~WeighedScope() {
  if (!open_) return;
  const std::uint64_t extra = weighed_extra();
  EXTRA_WEIGHT = 0;
  advance_passes(extra);
}

RequestScope::RequestScope() : outermost_(!REQUEST_OPEN) {
  if (!outermost_) return;
  REQUEST_OPEN = true;
  ++SERIAL;
  EARLIER = 0;
  PASSES = 0;
  GIVEN_AGAIN = 0;
  COUNTS.fill(0);
}

RequestScope::~RequestScope() {
  if (outermost_) REQUEST_OPEN = false;
}

}  // namespace harmony_core::engine::work_count
