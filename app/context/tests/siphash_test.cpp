/*
 * Compares siphash64 and siphash128 with known results for two round settings, 2-4 and 1-3, given
 * as the first two arguments. The messages are mostly byte runs counting up from zero, with
 * lengths chosen to reach the empty message, a partial last word and whole words only.
 */
#include "app_context/siphash.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {
using app_context::siphash128;
using app_context::siphash64;

// Gives the bytes 0, 1, 2 and so on; counting(3) is 00 01 02. Past 256 bytes the values start
// again at 0.
std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), std::uint8_t{0});
  return v;
}

// The key words are read little-endian, so key byte 00 is the lowest byte of the first word and 07
// its highest.
constexpr std::uint64_t kK0 = 0x0706050403020100ULL;  // key bytes 00..0f
constexpr std::uint64_t kK1 = 0x0f0e0d0c0b0a0908ULL;

// Reference vectors of SipHash-2-4 (key 00..0f, message 00..len-1).
TEST(SipHash, ReferenceVectors64) {
  // Length 15 is one full 8-byte word plus a tail of 7, the longest tail there is.
  const std::pair<std::size_t, std::uint64_t> cases[] = {
      {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL},  {2, 0x0d6c8009d9a94f5aULL},
      {3, 0x85676696d7fb7e2dULL},  {15, 0xa129ca6149be45e5ULL},
  };
  for (const auto& [len, expected] : cases) {
    EXPECT_EQ(siphash64(2, 4, kK0, kK1, counting(len)), expected) << "length " << len;
  }
}

TEST(SipHash, ReferenceVectors128) {
  const std::pair<std::size_t, std::array<std::uint8_t, 16>> cases[] = {
      {0, {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6, 0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55,
           0x02, 0x93}},
      {1, {0xda, 0x87, 0xc1, 0xd8, 0x6b, 0x99, 0xaf, 0x44, 0x34, 0x76, 0x59, 0x11, 0x9b, 0x22,
           0xfc, 0x45}},
  };
  for (const auto& [len, bytes] : cases) {
    const auto h = siphash128(2, 4, kK0, kK1, counting(len));
    std::uint64_t h1 = 0, h2 = 0;
    // Going from the last byte to the first leaves bytes[0] lowest, which is little-endian order.
    // For the empty message the first half becomes 0xe6a825ba047f81a3.
    for (int i = 7; i >= 0; --i) {
      h1 = (h1 << 8) | bytes[static_cast<std::size_t>(i)];
      h2 = (h2 << 8) | bytes[static_cast<std::size_t>(i) + 8];
    }
    EXPECT_EQ(h.h1, h1) << "length " << len;
    EXPECT_EQ(h.h2, h2) << "length " << len;
  }
}

// SipHash-1-3 with a zero key, as an independent implementation (Python's
// bytes hash with hash seeding off) computes it.
TEST(SipHash, OneThreeVectors64) {
  auto bytes = [](std::string_view s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  EXPECT_EQ(siphash64(1, 3, 0, 0, bytes("a")), 0x407448d2b89b1813ULL);
  EXPECT_EQ(siphash64(1, 3, 0, 0, bytes("/index.html")), 0x400c586a6e2df20aULL);
  EXPECT_EQ(siphash64(1, 3, 0, 0, counting(15)), 0xf30eb725bb91c9eaULL);
  // 64 is a multiple of 8, so no message bytes are left over for the final word.
  EXPECT_EQ(siphash64(1, 3, 0, 0, counting(64)), 0x75e05fd5bbc870c6ULL);
}

}  // namespace
