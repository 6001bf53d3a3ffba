/*
 * Works out the ticks of note values and beats in 64-bit integers and narrows them to 32 bits at
 * the end, refusing a note length that isn't whole but rounding a beat's unit down.
 */
#include "model/time.hpp"

#include <algorithm>
#include <limits>

namespace notation_core::time {

namespace {

struct Fraction {
  std::uint64_t num;
  std::uint64_t den;
};

Fraction of_quarter(model::Base base) {
  switch (base) {
    case model::Base::Whole: return {4, 1};
    case model::Base::Half: return {2, 1};
    case model::Base::Quarter: return {1, 1};
    case model::Base::Eighth: return {1, 2};
    case model::Base::Sixteenth: return {1, 4};
    case model::Base::ThirtySecond: return {1, 8};
    case model::Base::SixtyFourth: return {1, 16};
  }
  return {1, 1};
}

constexpr std::uint64_t kU32Limit = std::uint64_t{1} << 32;

}  // namespace

std::optional<std::uint32_t> ticks(model::Base base, std::uint8_t dots, const std::optional<model::Tuplet>& tuplet,
                                   std::uint32_t ticks_per_quarter) {
  const Fraction f = of_quarter(base);
  const unsigned d = std::min<unsigned>(dots, 4);
  // At most 2^32 x 4 x 31 and 16 x 16: no overflow before the tuplet.
  std::uint64_t n = std::uint64_t{ticks_per_quarter} * f.num * ((std::uint64_t{1} << (d + 1)) - 1);
  // The dots multiply the value by (2^(d+1) - 1) / 2^d: a dotted eighth at 480 ticks per quarter
  // is 480 x 3 / 4 = 360.
  std::uint64_t den = f.den << d;
  if (tuplet) {
    if (tuplet->actual == 0) return std::nullopt;
    std::uint64_t scaled = 0;
    // The normal count can be near 2^32, so this product can pass 64 bits.
    if (__builtin_mul_overflow(n, std::uint64_t{tuplet->normal}, &scaled)) return std::nullopt;
    n = scaled;
    den *= tuplet->actual;  // at most 256 x (2^32 - 1)
  }
  // A triplet eighth at 480 is 960 / 6 = 160; at 100 it is 200 / 6 and has no value.
  if (n % den != 0) return std::nullopt;
  const std::uint64_t value = n / den;
  if (value >= kU32Limit) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> ticks(const model::Event& event, std::uint32_t ticks_per_quarter) {
  return ticks(event.duration.base, event.duration.dots, event.tuplet, ticks_per_quarter);
}

std::optional<std::uint32_t> beat(std::uint32_t num, std::uint32_t den, std::uint32_t ticks_per_quarter) {
  // In 6/8 at 480 the unit is 1920 / 8 = 240 and the beat 720.
  const std::uint64_t unit = 4 * std::uint64_t{ticks_per_quarter} / std::max<std::uint64_t>(den, 1);
  const std::uint64_t value = model::is_compound(model::Meter{num, den}) ? 3 * unit : unit;
  if (value >= kU32Limit) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace notation_core::time
