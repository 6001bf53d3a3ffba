#pragma once
// What a search decided, kept by everything it read: a search given the same
// inputs again decides the same without being run. Inputs match bit for bit
// (a NaN only the same NaN, -0 never 0).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace harmony_core::engine::output_adapter_search_memo {

// A key's number that may be missing: whether it is there, then its value
// (0 when it is not).
inline void append_optional(std::vector<double>& key, std::optional<double> x) {
  key.push_back(x ? 1 : 0);
  key.push_back(x.value_or(0));
}

// A key's list of numbers: its length, then its values.
inline void append_list(std::vector<double>& key, std::span<const double> values) {
  key.push_back(static_cast<double>(values.size()));
  key.insert(key.end(), values.begin(), values.end());
}

template <class Decision>
class SearchMemo {
 public:
  // What a search with these inputs decided; null when none was kept.
  const Decision* find(std::span<const double> inputs) const {
    const auto it = kept_.find(bits_of(inputs));
    return it == kept_.end() ? nullptr : &it->second;
  }
  void keep(std::span<const double> inputs, Decision decision) {
    kept_.insert_or_assign(bits_of(inputs), std::move(decision));
  }
  bool empty() const { return kept_.empty(); }
  std::size_t size() const { return kept_.size(); }

 private:
  static std::vector<std::uint64_t> bits_of(std::span<const double> inputs) {
    std::vector<std::uint64_t> bits(inputs.size());
    std::transform(inputs.begin(), inputs.end(), bits.begin(),
                   [](double x) { return std::bit_cast<std::uint64_t>(x); });
    return bits;
  }
  std::map<std::vector<std::uint64_t>, Decision> kept_;
};

}  // namespace harmony_core::engine::output_adapter_search_memo
