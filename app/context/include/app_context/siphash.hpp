#pragma once
// SipHash with a chosen number of compression and finalisation rounds, in its
// 64-bit and its 128-bit form. The asset table hashes paths with 1-3/128.
#include <cstdint>
#include <span>
#include <string_view>

namespace app_context {

struct Hash128 {
  std::uint64_t h1 = 0;  // first finalisation output
  std::uint64_t h2 = 0;  // second finalisation output
  bool operator==(const Hash128&) const = default;
};

std::uint64_t siphash64(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                        std::span<const std::uint8_t> message);
Hash128 siphash128(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                   std::span<const std::uint8_t> message);

// SipHash-1-3, 128-bit output.
Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view message);

}  // namespace app_context
