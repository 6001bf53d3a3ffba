#pragma once
// The voice-leading stage's candidate search: the per-thread work and cost
// meters that bound a level run, and the outer-hop exemption flag.

#include <cstdint>
#include <utility>

#include "tessiro/scoped.hpp"

namespace harmony_core::engine::voice_leading_stage::context {
struct Scope;
}

namespace harmony_core::engine::voice_leading_stage::search {

// Sets the outer-voice hop exemption of four-part writing on this thread for
// its lifetime and puts the previous value back when destroyed.
class [[nodiscard]] HopExemptScope : public tsr::ScopedAssign<bool> {
 public:
  explicit HopExemptScope(bool exempt);
};

// Whether outer-voice hops are exempted on this thread; false outside a scope.
bool fp_hop_exempt();

// ---- Work and cost meters ----
//
// The work meter counts candidates, the cost meter prices candidates times
// onsets in nanoseconds. Both are per-thread, share one capped flag, add
// with saturation and compare with a strict greater-than, so a level may
// charge exactly its cap. A cap of 0 means no cap (work) or meter off (cost).

// Zeroes the work count, sets its cap and clears the capped flag.
void work_start(std::uint64_t cap);
// Clears the cap and the flag; answers (work count, flag before clearing).
std::pair<std::uint64_t, bool> work_finish();
// Zeroes the cost, sets its cap and the two prices (without and with the
// tune-clash line) and clears the capped flag.
void cost_start(std::uint64_t cap, std::uint64_t price_without_line, std::uint64_t price_with_line);
// Clears the cap, the prices and the flag; answers (cost, flag before).
std::pair<std::uint64_t, bool> cost_finish();
// Charges `candidates` over `onsets`; answers the capped flag afterwards.
bool charge_candidates(std::uint64_t candidates, std::uint64_t onsets, const context::Scope& scope);
// The same charge with the tune-clash line given directly.
bool charge(std::uint64_t candidates, std::uint64_t onsets, bool tune_clash_line);
bool work_capped_now();
// The work count and cost charged so far (read by the bench and the tests).
std::uint64_t work_now();
std::uint64_t cost_now();

// a + b and a * b, held at the largest value instead of wrapping.
constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

}  // namespace harmony_core::engine::voice_leading_stage::search
