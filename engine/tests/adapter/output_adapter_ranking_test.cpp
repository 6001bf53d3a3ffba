/*
 * Checks three shortcuts for ranking by a numeric key against a plain way of getting the same
 * answer. Picking the lowest few entries and sorting a short list in place are compared with the
 * library's stable sort, and the running bound with a full sort of the keys seen so far. The key
 * lists are full of ties, NaNs, infinities and signed zeros, since those are where a shortcut is
 * most likely to differ.
 */
#include "adapter/output_adapter_ranking.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "tessiro/numeric.hpp"

namespace {

namespace ranking = harmony_core::engine::output_adapter_ranking;
using Entry = std::pair<int, double>;  // id, key

// Results are compared by id because keys cannot show everything: tied keys would hide a swap, and
// a NaN key is unequal even to itself.
std::vector<int> ids(const std::vector<Entry>& entries) {
  std::vector<int> out;
  for (const Entry& e : entries) out.push_back(e.first);
  return out;
}

TEST(LowestByKey, KeepsWhatAStableSortPutsFirst) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Keys drawn from a few values so that ties, NaNs, infinities and signed
  // zeros meet in every prefix.
  const double values[] = {3, 1, nan, 1, -0.0, 0.0, inf, 3, -inf, nan, 2, 1};
  for (std::size_t n = 0; n <= 40; n += 7) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < n; ++i)
      entries.push_back({static_cast<int>(i), values[(i * 5 + i / 3) % std::size(values)]});
    // Includes keeping nothing, keeping the whole list and asking for more than there is.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{4}, n, n + 3}) {
      std::vector<Entry> sorted = entries;
      tsr::stable_sort_by_key_nan_last(sorted, [](const Entry& e) { return e.second; });
      // Resizing without this test would pad a short list with made-up entries of id 0.
      if (sorted.size() > count) sorted.resize(count);
      const std::vector<Entry> kept =
          ranking::lowest_by_key_nan_last(entries, [](const Entry& e) { return e.second; }, count);
      EXPECT_EQ(ids(kept), ids(sorted)) << n << " entries, keeping " << count;
    }
  }
}

// The sort in place gives the order of the stable sort, entry for entry,
// either way up: ties keep their order, NaN keys go last in theirs, -0 and 0
// tie.
TEST(StableSortFew, OrdersAsTheStableSortDoes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {3, 1, nan, 1, -0.0, 0.0, inf, 3, -inf, nan, 2, 1};
  for (std::size_t n = 0; n <= 12; ++n) {
    // Each shift starts the list at another of the twelve values, so even short lists meet
    // different mixes of keys.
    for (std::size_t shift = 0; shift < std::size(values); ++shift) {
      std::vector<Entry> entries;
      for (std::size_t i = 0; i < n; ++i)
        entries.push_back({static_cast<int>(i), values[(i + shift) % std::size(values)]});
      for (const bool descending : {false, true}) {
        std::vector<Entry> want = entries;
        tsr::stable_sort_by_key_nan_last(want, [](const Entry& e) { return e.second; }, descending);
        std::vector<Entry> got = entries;
        ranking::stable_sort_few_by_key_nan_last(got, [](const Entry& e) { return e.second; }, descending);
        EXPECT_EQ(ids(got), ids(want)) << n << " entries from " << shift << (descending ? ", descending" : "");
      }
    }
  }
  // Already in order, and the reverse.
  std::vector<Entry> rising;
  // Integer division gives the keys 0, 0, 1, 1 and so on. In the reversed list id 1 comes before
  // id 0, and a stable sort has to keep it that way.
  for (int i = 0; i < 8; ++i) rising.push_back({i, static_cast<double>(i / 2)});
  std::vector<Entry> falling(rising.rbegin(), rising.rend());
  for (std::vector<Entry> list : {rising, falling}) {
    std::vector<Entry> want = list;
    tsr::stable_sort_by_key_nan_last(want, [](const Entry& e) { return e.second; });
    ranking::stable_sort_few_by_key_nan_last(list, [](const Entry& e) { return e.second; });
    EXPECT_EQ(ids(list), ids(want));
  }
}

}  // namespace

TEST(CountthLowest, IsTheCountthLowestKeySoFar) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Ties, NaNs (never counted), signed zeros and infinities in every prefix.
  const double values[] = {3, 1, nan, 1, -0.0, 0.0, 7, 3, -inf, nan, 2, 1, inf, 5};
  // 26 is reached only part way through the 60 keys, so both the waiting and the full state are
  // covered.
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{26}}) {
    ranking::CountthLowest bound(count);
    std::vector<double> seen;
    for (std::size_t i = 0; i < 60; ++i) {
      const double key = values[(i * 5 + i / 3) % std::size(values)];
      bound.add(key);
      // NaNs stay out of the reference list too, as std::sort needs a consistent order.
      if (!std::isnan(key)) seen.push_back(key);
      std::vector<double> sorted = seen;
      std::sort(sorted.begin(), sorted.end());
      // The bound is infinity until enough keys have arrived. For a count of 3 the keys 3, 0 and 2
      // make it 3, and it drops to 2 when -0 arrives. Testing for zero first keeps count - 1 from
      // wrapping round.
      const double expected = count == 0 || sorted.size() < count ? inf : sorted[count - 1];
      EXPECT_EQ(bound.bound(), expected) << "count " << count << " after " << i + 1 << " keys";
    }
    // Clearing must forget the keys but leave the object usable, with the bound back at infinity.
    bound.clear();
    EXPECT_EQ(bound.bound(), inf) << "count " << count << " after clearing";
  }
}
