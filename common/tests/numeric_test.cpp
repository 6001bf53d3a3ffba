/*
 * Pins down the numeric and error helpers at their edges: conversion from double to integer that
 * clamps instead of overflowing, a stable sort that keeps NaN keys at the end, and the result and
 * panic types that carry an error text to the caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"
#include "tessiro/result.hpp"

TEST(SaturatingCast, HandlesNaNRangeAndTruncation) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(tsr::saturating_cast<std::int32_t>(std::nan("")), 0);
  EXPECT_EQ(tsr::saturating_cast<std::int32_t>(inf), INT32_MAX);
  EXPECT_EQ(tsr::saturating_cast<std::int32_t>(-inf), INT32_MIN);
  EXPECT_EQ(tsr::saturating_cast<std::int32_t>(3e9), INT32_MAX);
  EXPECT_EQ(tsr::saturating_cast<std::int32_t>(-2.9), -2);
  EXPECT_EQ(tsr::saturating_cast<std::int32_t>(2.9), 2);
  // Just past the 64-bit limit of about 9.22e18; the unsigned case below likewise exceeds 2^64,
  // about 1.84e19.
  EXPECT_EQ(tsr::saturating_cast<std::int64_t>(9.3e18), INT64_MAX);
  EXPECT_EQ(tsr::saturating_cast<std::int64_t>(-9.3e18), INT64_MIN);
  EXPECT_EQ(tsr::saturating_cast<std::uint8_t>(-1.0), 0);
  EXPECT_EQ(tsr::saturating_cast<std::uint8_t>(255.9), 255);
  EXPECT_EQ(tsr::saturating_cast<std::uint8_t>(1000.0), 255);
  EXPECT_EQ(tsr::saturating_cast<std::uint64_t>(1.9e19), UINT64_MAX);
}

TEST(NanLastSort, NumbersInOrderThenNaNsInInputOrder) {
  const double nan = std::nan("");
  struct Item {
    double key;
    int id;
  };
  // Ids 2 and 5 share the key 1 and ids 1 and 3 are NaN, so both kinds of tie show whether input
  // order is kept.
  std::vector<Item> items = {{3, 0}, {nan, 1}, {1, 2}, {nan, 3}, {2, 4}, {1, 5}};
  tsr::stable_sort_by_key_nan_last(items, [](const Item& i) { return i.key; });
  std::vector<int> ids;
  for (const auto& i : items) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<int>{2, 5, 4, 0, 1, 3}));

  // Sorts the already sorted list again. Descending reverses the keys but not the ties: 2 still
  // precedes 5, and the NaNs stay last.
  tsr::stable_sort_by_key_nan_last(items, [](const Item& i) { return i.key; }, /*descending=*/true);
  ids.clear();
  for (const auto& i : items) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<int>{0, 4, 2, 5, 1, 3}));
}

TEST(ResultAndPanic, CarryTheirTexts) {
  tsr::Result<int> good = 3;
  tsr::Result<int> bad = tsr::error("fixed text");
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "fixed text");
  try {
    tsr::panic("broken invariant");
    // Reached only if panic returns instead of throwing.
    FAIL();
  } catch (const tsr::Panic& p) {
    EXPECT_STREQ(p.what(), "broken invariant");
  }
}
