#pragma once
// The 32-bit halves of a double's bit pattern, as the fdlibm algorithms use them.

#include <bit>
#include <cstdint>

namespace harmony_core::jsmath::words {

constexpr double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// The upper 32 bits, as a signed word (the sign bit is the word's sign).
inline std::int32_t high_word(double x) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x) >> 32));
}

inline std::uint32_t low_word(double x) { return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x)); }

// High word of |x|.
inline std::int32_t abs_high_word(double x) { return high_word(x) & 0x7FFFFFFF; }

inline double from_words(std::uint32_t hi, std::uint32_t lo) {
  return std::bit_cast<double>((static_cast<std::uint64_t>(hi) << 32) | lo);
}

// x with its high word replaced.
inline double with_high_word(double x, std::int32_t hi) { return from_words(static_cast<std::uint32_t>(hi), low_word(x)); }

// x with its low word set to zero.
inline double clear_low_word(double x) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & 0xFFFFFFFF00000000U);
}

}  // namespace harmony_core::jsmath::words
