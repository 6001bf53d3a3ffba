/*
 * Computes keyed SipHash values of 64 or 128 bits with a selectable number of rounds. absorb keys
 * the state and mixes in the message, and the public functions then apply the finishing rounds and
 * fold the four words together.
 */
#include "app_context/siphash.hpp"

#include <bit>

namespace app_context {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
};

// Builds the value byte by byte, so neither alignment nor host byte order matters; n must not
// exceed 8.
std::uint64_t read_le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

State absorb(int c_rounds, std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> m,
             bool wide) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  if (wide) s.v1 ^= 0xee;
  const std::size_t whole = m.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t word = read_le(m.data() + i, 8);
    s.v3 ^= word;
    s.rounds(c_rounds);
    s.v0 ^= word;
  }
  // The low byte of the length sits above at most seven leftover bytes. An 11-byte message has one
  // whole word, then 0x0b on top of its last three bytes.
  std::uint64_t last = static_cast<std::uint64_t>(m.size() & 0xff) << 56;
  last |= read_le(m.data() + whole, m.size() - whole);
  s.v3 ^= last;
  s.rounds(c_rounds);
  s.v0 ^= last;
  return s;
}

}  // namespace

std::uint64_t siphash64(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                        std::span<const std::uint8_t> message) {
  State s = absorb(c_rounds, k0, k1, message, false);
  s.v2 ^= 0xff;
  s.rounds(d_rounds);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

Hash128 siphash128(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                   std::span<const std::uint8_t> message) {
  State s = absorb(c_rounds, k0, k1, message, true);
  s.v2 ^= 0xee;
  s.rounds(d_rounds);
  Hash128 out;
  out.h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  // The second half continues from the state that gave h1, so the order matters.
  s.v1 ^= 0xdd;
  s.rounds(d_rounds);
  out.h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view message) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
  return siphash128(1, 3, k0, k1, std::span<const std::uint8_t>(bytes, message.size()));
}

}  // namespace app_context
