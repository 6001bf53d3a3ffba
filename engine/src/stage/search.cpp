/*
 * Counts candidate work and estimated cost on the current thread and remembers in one sticky flag
 * whether either passed its cap. A start call opens a meter, each charge feeds both, and a finish
 * call hands back the total and closes the meter. Since the flag is shared, a start or finish of
 * one meter also clears it for the other, so the order of the finish calls decides which one
 * reports a cap.
 */
#include "stage/search.hpp"

#include "stage/scope.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

thread_local bool FP_HOP_EXEMPT = false;

struct Meters {
  std::uint64_t work = 0;
  std::uint64_t work_cap = 0;
  bool capped = false;
  std::uint64_t cost = 0;
  std::uint64_t cost_cap = 0;
  std::uint64_t price_without_line = 0;
  std::uint64_t price_with_line = 0;
};

thread_local Meters METERS;

}  // namespace

HopExemptScope::HopExemptScope(bool exempt) : ScopedAssign(FP_HOP_EXEMPT, exempt) {}

bool fp_hop_exempt() { return FP_HOP_EXEMPT; }

void work_start(std::uint64_t cap) {
  METERS.work = 0;
  METERS.work_cap = cap;
  METERS.capped = false;
}

std::pair<std::uint64_t, bool> work_finish() {
  const bool capped = METERS.capped;
  // The count stays, so work_now still answers after the finish; without a cap, later charges
  // count on but cannot trip the work test.
  METERS.work_cap = 0;
  METERS.capped = false;
  return {METERS.work, capped};
}

void cost_start(std::uint64_t cap, std::uint64_t price_without_line, std::uint64_t price_with_line) {
  METERS.cost = 0;
  METERS.cost_cap = cap;
  METERS.price_without_line = price_without_line;
  METERS.price_with_line = price_with_line;
  METERS.capped = false;
}

std::pair<std::uint64_t, bool> cost_finish() {
  const bool capped = METERS.capped;
  METERS.cost_cap = 0;
  METERS.price_without_line = 0;
  METERS.price_with_line = 0;
  METERS.capped = false;
  return {METERS.cost, capped};
}

bool charge(std::uint64_t candidates, std::uint64_t onsets, bool tune_clash_line) {
  METERS.work = sat_add(METERS.work, candidates);
  bool passed = METERS.work_cap != 0 && METERS.work > METERS.work_cap;
  if (METERS.cost_cap != 0) {
    const std::uint64_t price = tune_clash_line ? METERS.price_with_line : METERS.price_without_line;
    // With 10 candidates, 4 onsets and a price of 3 this adds 120; a cap of 120 still holds, and a
    // total of 121 passes it.
    METERS.cost = sat_add(METERS.cost, sat_mul(sat_mul(candidates, onsets), price));
    passed = passed || METERS.cost > METERS.cost_cap;
  }
  if (passed) METERS.capped = true;
  return METERS.capped;
}

bool charge_candidates(std::uint64_t candidates, std::uint64_t onsets, const context::Scope& scope) {
  return charge(candidates, onsets, scope.clash_consonances.has_value());
}

bool work_capped_now() { return METERS.capped; }
std::uint64_t work_now() { return METERS.work; }
std::uint64_t cost_now() { return METERS.cost; }

}  // namespace harmony_core::engine::voice_leading_stage::search
