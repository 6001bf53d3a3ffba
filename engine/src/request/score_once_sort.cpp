#include "request/score_once_sort.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "request/work_count.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::score_once_sort {
namespace {

using Counts = work_count::Counts;

struct Record {
  double cost = 0;
  Counts increments{};
};

// The orderings below work on the entries themselves (candidate indices, or
// costs with their indices), so that every caller makes the same comparisons;
// each gives the number it made.
template <class T, class Less>
std::uint64_t insertion_sort(std::vector<T>& order, const Less& less) {
  std::uint64_t made = 0;
  for (std::size_t i = 1; i < order.size(); ++i) {
    for (std::size_t j = i; j > 0; --j) {
      ++made;
      if (!less(order[j], order[j - 1])) break;
      std::swap(order[j], order[j - 1]);
    }
  }
  return made;
}

// Sorts from[lo, hi) into to[lo, hi), where `to` holds the same entries on
// entry and `from` is spare: the halves are sorted from `to` into `from`, then
// merged back, so no pass copies a merged run.
template <class T, class Less>
std::uint64_t merge_sort(std::vector<T>& to, std::vector<T>& from, std::size_t lo, std::size_t hi, const Less& less) {
  if (hi - lo < 2) return 0;
  const std::size_t mid = lo + (hi - lo) / 2;
  std::uint64_t made = merge_sort(from, to, lo, mid, less) + merge_sort(from, to, mid, hi, less);
  std::size_t i = lo;
  std::size_t j = mid;
  std::size_t k = lo;
  while (i < mid && j < hi) {
    // Taken without a branch on the answer, which is as likely either way.
    const bool later = less(from[j], from[i]);
    to[k++] = later ? from[j] : from[i];
    j += later ? 1 : 0;
    i += later ? 0 : 1;
  }
  made += (i - lo) + (j - mid);
  while (i < mid) to[k++] = from[i++];
  while (j < hi) to[k++] = from[j++];
  return made;
}

// A stable ascending sort: straight insertion up to 20 entries, above that a
// top-down merge sort splitting n entries into the first n / 2 and the rest.
template <class T, class Less>
std::uint64_t stable_rank(std::vector<T>& order, const Less& less) {
  if (order.size() <= 20) return insertion_sort(order, less);
  std::vector<T> spare = order;
  return merge_sort(order, spare, 0, order.size(), less);
}

}  // namespace

std::vector<std::size_t> score_once_order(std::size_t count, const Cost& cost, const Pitches& pitches) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  if (count < 2) return order;

  // Each candidate's key (the bit patterns of its pitches, -0 as 0) in one
  // buffer with a hash of it; the candidates sorted by hash, then place,
  // find each key's first candidate among those of its hash.
  std::vector<std::uint64_t> keys;
  std::vector<std::size_t> key_from(count + 1, 0);
  std::vector<std::pair<std::uint64_t, std::size_t>> hashed(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const double p : pitches(i)) {
      const std::uint64_t bits = std::bit_cast<std::uint64_t>(p == 0 ? 0.0 : p);
      keys.push_back(bits);
      hash = (hash ^ bits) * 1099511628211ull;
      hash ^= hash >> 29;
    }
    key_from[i + 1] = keys.size();
    hashed[i] = {hash, i};
  }
  const auto same_key = [&](std::size_t a, std::size_t b) {
    return std::equal(keys.begin() + static_cast<std::ptrdiff_t>(key_from[a]),
                      keys.begin() + static_cast<std::ptrdiff_t>(key_from[a + 1]),
                      keys.begin() + static_cast<std::ptrdiff_t>(key_from[b]),
                      keys.begin() + static_cast<std::ptrdiff_t>(key_from[b + 1]));
  };
  std::sort(hashed.begin(), hashed.end());
  std::vector<std::size_t> first_of(count);
  for (std::size_t g = 0; g < count;) {
    std::size_t end = g;
    while (end < count && hashed[end].first == hashed[g].first) ++end;
    // The candidates of one hash, by place: each takes the first earlier one
    // with its key, else is the first of its key.
    for (std::size_t a = g; a < end; ++a) {
      const std::size_t i = hashed[a].second;
      first_of[i] = i;
      for (std::size_t b = g; b < a; ++b) {
        const std::size_t j = hashed[b].second;
        if (first_of[j] == j && same_key(i, j)) {
          first_of[i] = j;
          break;
        }
      }
    }
    g = end;
  }

  const Counts start = work_count::counts();
  std::vector<Record> records;
  std::vector<std::size_t> record_of(count);
  bool some_nan = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (first_of[i] != i) {
      record_of[i] = record_of[first_of[i]];
      continue;
    }
    record_of[i] = records.size();
    const Counts before = work_count::counts();
    Record rec;
    rec.cost = cost(i);
    rec.increments = work_count::since(before);
    some_nan = some_nan || std::isnan(rec.cost);
    records.push_back(rec);
  }
  work_count::set_all(start);

  if (some_nan) {
    stable_rank(order, [&](std::size_t a, std::size_t b) {
      const double ca = cost(a);
      return ca < cost(b);
    });
    return order;
  }

  // How many comparisons each record took part in: the counters replay its
  // increments that many times (the sums wrap as the counters do).
  std::vector<std::uint64_t> compared(records.size(), 0);
  const auto record = [&](std::size_t i) -> std::size_t {
    if (i >= record_of.size() || record_of[i] >= records.size()) tsr::panic("score_once_sort: a candidate without a cost record");
    return record_of[i];
  };
  stable_rank(order, [&](std::size_t a, std::size_t b) {
    const std::size_t ra = record(a);
    const std::size_t rb = record(b);
    ++compared[ra];
    ++compared[rb];
    return records[ra].cost < records[rb].cost;
  });
  Counts end = start;
  for (std::size_t r = 0; r < records.size(); ++r)
    for (std::size_t k = 0; k < work_count::kCounters; ++k) end[k] += compared[r] * records[r].increments[k];
  work_count::set_all(end);
  return order;
}

CostRanking rank_by_cost(std::span<const double> costs) {
  struct Entry {
    double cost;
    std::size_t index;
  };
  std::vector<Entry> entries(costs.size());
  for (std::size_t i = 0; i < costs.size(); ++i) entries[i] = {costs[i], i};
  CostRanking out;
  if (costs.size() >= 2) out.comparisons = stable_rank(entries, [](const Entry& a, const Entry& b) { return a.cost < b.cost; });
  out.order.reserve(entries.size());
  for (const Entry& e : entries) out.order.push_back(e.index);
  return out;
}

}  // namespace harmony_core::engine::score_once_sort
