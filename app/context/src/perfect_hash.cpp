/*
 * Searches for a key and one displacement pair per bucket that send each path to a slot of its
 * own, with as many slots as paths. build_perfect_hash draws keys from a fixed sequence and
 * try_key tests each until one works. perfect_hash_slot later repeats the same arithmetic, so the
 * two must change together.
 */
#include "app_context/perfect_hash.hpp"

#include <algorithm>
#include <numeric>

#include "app_context/siphash.hpp"

namespace app_context {
namespace {

// Moves the caller's state on at each call, so every attempt gets another key.
std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

struct PathHash {
  std::uint32_t g, f1, f2;
};

std::optional<PerfectHash> try_key(std::uint64_t key, std::span<const std::string> paths,
                                   std::size_t bucket_count) {
  const std::size_t n = paths.size();
  std::vector<PathHash> hashes;
  hashes.reserve(n);
  for (const std::string& p : paths) {
    const Hash128 h = siphash13_128(0, key, p);
    hashes.push_back({static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
                      static_cast<std::uint32_t>(h.h2)});
  }
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Large buckets are the hardest to place and go first, while most slots are free. The stable
  // sort keeps equal buckets in index order, which keeps the result reproducible.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  PerfectHash out;
  out.key = key;
  out.displacements.assign(bucket_count, Displacement{});
  out.slots.assign(n, 0);
  std::vector<bool> taken(n, false);
  std::vector<std::size_t> trial;
  const auto n32 = static_cast<std::uint32_t>(n);
  for (std::size_t b : order) {
    const auto& members = buckets[b];
    if (members.empty()) continue;
    bool placed = false;
    // With n = 3, f1 = 4 and f2 = 5, the pair (1, 0) gives 9 % 3 = slot 0; if that is taken, (1,
    // 1) gives 10 % 3 = slot 1.
    for (std::uint32_t d1 = 0; d1 < n32 && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n32 && !placed; ++d2) {
        trial.clear();
        bool fits = true;
        for (std::size_t m : members) {
          const std::uint32_t mixed = d2 + hashes[m].f1 * d1 + hashes[m].f2;
          const std::size_t slot = mixed % n32;
          // Members of one bucket must not meet each other either. Two equal paths always do, so
          // duplicates make every key fail.
          if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) {
            fits = false;
            break;
          }
          trial.push_back(slot);
        }
        if (!fits) continue;
        // Slots are marked only once the whole bucket fits, so a failed pair leaves nothing to
        // undo.
        for (std::size_t k = 0; k < members.size(); ++k) {
          taken[trial[k]] = true;
          out.slots[members[k]] = trial[k];
        }
        out.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<PerfectHash> build_perfect_hash(std::span<const std::string> paths) {
  // No paths is a success with an empty result, and it keeps the bucket count from being zero
  // below.
  if (paths.empty()) return PerfectHash{};
  // About five paths per bucket, rounded up: 11 paths give (11 + 4) / 5 = 3 buckets.
  const std::size_t bucket_count = (paths.size() + 4) / 5;
  std::uint64_t state = 0x7465737369726f31ULL;  // fixed: the search is reproducible
  for (int attempt = 0; attempt < 4096; ++attempt) {
    if (auto found = try_key(splitmix64(state), paths, bucket_count)) return found;
  }
  return std::nullopt;
}

}  // namespace app_context
