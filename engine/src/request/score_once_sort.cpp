#include "request/score_once_sort.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>

#include "request/work_count.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::score_once_sort {
namespace {

using Counts = work_count::Counts;
using Key = std::vector<std::uint64_t>;

Key key_of(const std::vector<double>& pitches) {
  Key key;
  key.reserve(pitches.size());
  for (const double p : pitches) key.push_back(std::bit_cast<std::uint64_t>(p == 0 ? 0.0 : p));
  return key;
}

struct Record {
  double cost = 0;
  Counts increments{};
};

template <class Less>
void insertion_sort(std::vector<std::size_t>& order, const Less& less) {
  for (std::size_t i = 1; i < order.size(); ++i)
    for (std::size_t j = i; j > 0 && less(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
}

template <class Less>
void merge_sort(std::vector<std::size_t>& order, std::vector<std::size_t>& scratch, std::size_t lo, std::size_t hi,
                const Less& less) {
  if (hi - lo < 2) return;
  const std::size_t mid = lo + (hi - lo) / 2;
  merge_sort(order, scratch, lo, mid, less);
  merge_sort(order, scratch, mid, hi, less);
  std::size_t i = lo;
  std::size_t j = mid;
  std::size_t k = lo;
  while (i < mid && j < hi) scratch[k++] = less(order[j], order[i]) ? order[j++] : order[i++];
  while (i < mid) scratch[k++] = order[i++];
  while (j < hi) scratch[k++] = order[j++];
  for (k = lo; k < hi; ++k) order[k] = scratch[k];
}

template <class Less>
void stable_rank(std::vector<std::size_t>& order, const Less& less) {
  if (order.size() <= 20) {
    insertion_sort(order, less);
    return;
  }
  std::vector<std::size_t> scratch(order.size());
  merge_sort(order, scratch, 0, order.size(), less);
}

}  // namespace

std::vector<std::size_t> score_once_order(std::size_t count, const Cost& cost, const Pitches& pitches) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  if (count < 2) return order;

  const Counts start = work_count::counts();
  std::map<Key, std::size_t> by_key;
  std::vector<Record> records;
  std::vector<std::size_t> record_of(count);
  bool some_nan = false;
  for (std::size_t i = 0; i < count; ++i) {
    const auto [it, fresh] = by_key.try_emplace(key_of(pitches(i)), records.size());
    record_of[i] = it->second;
    if (!fresh) continue;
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

  Counts replayed{};
  const auto record = [&](std::size_t i) -> const Record& {
    if (i >= record_of.size() || record_of[i] >= records.size()) tsr::panic("score_once_sort: a candidate without a cost record");
    return records[record_of[i]];
  };
  stable_rank(order, [&](std::size_t a, std::size_t b) {
    const Record& ra = record(a);
    const Record& rb = record(b);
    for (std::size_t k = 0; k < work_count::kCounters; ++k) replayed[k] += ra.increments[k] + rb.increments[k];
    return ra.cost < rb.cost;
  });
  Counts end = start;
  for (std::size_t k = 0; k < work_count::kCounters; ++k) end[k] += replayed[k];
  work_count::set_all(end);
  return order;
}

}  // namespace harmony_core::engine::score_once_sort
