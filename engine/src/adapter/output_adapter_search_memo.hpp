#pragma once
// What a search decided, kept by everything it read: a search given the same
// inputs again decides the same without being run. Inputs match bit for bit
// (a NaN only the same NaN, -0 never 0).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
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
    const auto it = kept_.find(inputs);
    return it == kept_.end() ? nullptr : &it->second;
  }
  void keep(std::span<const double> inputs, Decision decision) {
    kept_.insert_or_assign(bits_of(inputs), std::move(decision));
  }
  bool empty() const { return kept_.empty(); }
  std::size_t size() const { return kept_.size(); }

 private:
  using Bits = std::vector<std::uint64_t>;
  static Bits bits_of(std::span<const double> inputs) {
    Bits bits(inputs.size());
    std::transform(inputs.begin(), inputs.end(), bits.begin(),
                   [](double x) { return std::bit_cast<std::uint64_t>(x); });
    return bits;
  }
  // Keys are hashed and compared by their bits, whether kept as bits or
  // looked up as numbers, so a lookup builds no key. The table is only ever
  // looked up, never walked, so its order reaches nothing.
  static std::uint64_t mix(std::uint64_t h, std::uint64_t x) {
    h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(const Bits& key) const {
      std::uint64_t h = key.size();
      for (const std::uint64_t x : key) h = mix(h, x);
      return static_cast<std::size_t>(h);
    }
    std::size_t operator()(std::span<const double> key) const {
      std::uint64_t h = key.size();
      for (const double x : key) h = mix(h, std::bit_cast<std::uint64_t>(x));
      return static_cast<std::size_t>(h);
    }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(const Bits& a, const Bits& b) const { return a == b; }
    bool operator()(std::span<const double> a, const Bits& b) const { return same(b, a); }
    bool operator()(const Bits& a, std::span<const double> b) const { return same(a, b); }
    static bool same(const Bits& a, std::span<const double> b) {
      if (a.size() != b.size()) return false;
      for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k] != std::bit_cast<std::uint64_t>(b[k])) return false;
      return true;
    }
  };
  std::unordered_map<Bits, Decision, Hash, Equal> kept_;
};

}  // namespace harmony_core::engine::output_adapter_search_memo
