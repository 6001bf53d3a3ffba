#pragma once
// Build-time search of a hash-and-displace perfect hash over a set of paths.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app_context/asset_table.hpp"

namespace app_context {

struct PerfectHash {
  std::uint64_t key = 0;
  std::vector<Displacement> displacements;  // one per bucket
  std::vector<std::size_t> slots;           // slot of each input path, in input order
};

// Deterministic: the same paths give the same key and displacements. Paths must
// be distinct. Nothing when no key of the bounded search separates them.
std::optional<PerfectHash> build_perfect_hash(std::span<const std::string> paths);

}  // namespace app_context
