/*
 * Exercises the work and cost meters through start, charge, read and finish, and then the scoped
 * hop flag. One charge feeds both meters, and its return value says whether a cap has been passed.
 * The meter state is per thread and carries over between calls, so the order of the calls inside a
 * test decides the expected totals.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "stage/search.hpp"

namespace search = harmony_core::engine::voice_leading_stage::search;

TEST(StageMeters, WorkCapIsStrictAndZeroMeansNoCap) {
  search::work_start(100);
  EXPECT_FALSE(search::charge(60, 1, false));
  EXPECT_FALSE(search::charge(40, 1, false));
  EXPECT_EQ(search::work_now(), 100u);
  EXPECT_TRUE(search::charge(1, 1, false));
  EXPECT_EQ(search::work_finish(), (std::pair<std::uint64_t, bool>{101, true}));
  EXPECT_FALSE(search::work_capped_now());

  search::work_start(0);
  EXPECT_FALSE(search::charge(UINT64_MAX, 1, false));
  // The total already stands at UINT64_MAX, so a wrapping add would leave 4 here.
  EXPECT_FALSE(search::charge(5, 1, false));
  EXPECT_EQ(search::work_finish(), (std::pair<std::uint64_t, bool>{UINT64_MAX, false}));
}

TEST(StageMeters, CostPricesByLineAndSaturates) {
  search::work_start(0);
  search::cost_start(1000, 2, 5);
  EXPECT_FALSE(search::charge(10, 10, false));  // 200
  EXPECT_FALSE(search::charge(10, 10, true));   // 500 more: 700
  EXPECT_EQ(search::cost_now(), 700u);
  EXPECT_TRUE(search::charge(1, 61, true));  // 1005
  // Both meters share the flag: the work meter reports the cost cap too.
  EXPECT_EQ(search::work_finish(), (std::pair<std::uint64_t, bool>{21, true}));

  search::cost_start(UINT64_MAX - 1, 3, 3);
  // The true product is (2^63 - 1) * 4 * 3, which wraps to 2^64 - 12. That is below the cap of
  // 2^64 - 2, so only a saturating multiply reports the cap.
  EXPECT_TRUE(search::charge(UINT64_MAX / 2, 4, false));
  EXPECT_EQ(search::cost_finish(), (std::pair<std::uint64_t, bool>{UINT64_MAX, true}));
  // After the finish the cost meter is off.
  EXPECT_FALSE(search::charge(7, 7, false));
  EXPECT_EQ(search::cost_now(), UINT64_MAX);
  // Unlike the work meter, which counts on without a cap, a cost cap of zero leaves the cost at 0.
  search::cost_start(0, 1, 1);
  EXPECT_FALSE(search::charge(7, 7, false));
  EXPECT_EQ(search::cost_now(), 0u);
}

TEST(StageMeters, CellsArePerThreadAndTheHopFlagIsScoped) {
  search::work_start(1);
  EXPECT_TRUE(search::charge(2, 1, false));
  bool other_capped = true;
  bool other_hop = true;
  std::thread([&] {
    other_capped = search::work_capped_now();
    other_hop = search::fp_hop_exempt();
  }).join();
  EXPECT_FALSE(other_capped);
  EXPECT_FALSE(other_hop);
  (void)search::work_finish();
  {
    const search::HopExemptScope outer(true);
    EXPECT_TRUE(search::fp_hop_exempt());
    {
      const search::HopExemptScope inner(false);
      EXPECT_FALSE(search::fp_hop_exempt());
    }
    EXPECT_TRUE(search::fp_hop_exempt());
  }
  EXPECT_FALSE(search::fp_hop_exempt());
}
