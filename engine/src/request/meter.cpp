/*
 * Turns a signature text into a grid measured in quarter notes and answers how strong a time is
 * within its bar. Resolving a grid does not install it: resolve only returns a value, and a Scope
 * must hold that value in the thread's slot before active or active_for_bar can see it. Those two
 * hide a plain 4/4 grid, so their callers get none both when nothing is installed and when the
 * meter is ordinary. Comparisons of times allow a small tolerance, since positions are sums of
 * doubles.
 */
#include "request/meter.hpp"

#include "request/defaults.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

namespace harmony_core::engine::meter {

namespace {

thread_local std::optional<MetricGrid> ACTIVE;

constexpr double kEps = 1e-6;

bool near(double a, double b) { return std::fabs(a - b) < kEps; }

// Length in bytes of the Unicode white-space character that starts `s` at
// `i` (UTF-8), or 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t i) {
  // Reads past the end give 0, so a sequence cut short at the end of the text matches no white
  // space.
  const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0U; };
  const unsigned c0 = b(0);
  if (c0 == 0x20 || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
  if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;    // U+1680
  if (c0 == 0xE2 && b(1) == 0x80) {
    const unsigned c2 = b(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;
  }
  if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of the white-space character that ends `s`, or 0.
std::size_t space_before_end(std::string_view s) {
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    // The length must match exactly: for a trailing C2 A0, the try at length 1 sees only A0 and
    // fails, and length 2 succeeds.
    if (space_at(s, s.size() - len) == len) return len;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  for (std::size_t n; !s.empty() && (n = space_at(s, 0)) > 0;) s.remove_prefix(n);
  for (std::size_t n; !s.empty() && (n = space_before_end(s)) > 0;) s.remove_suffix(n);
  return s;
}

// An unsigned 32-bit decimal: an optional leading "+", then digits only.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    // Checked after each digit, so v stays below 2^32 before the next multiplication and the
    // 64-bit value cannot overflow however long the text is.
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

bool is_plain_four_four(const MetricGrid& g) {
  // The bar length alone would not do: 2/2 also has a bar of 4, but its beat is 2.
  return near(g.bar, 4) && near(g.beat, 1) && g.has_secondary && near(g.secondary, 2);
}

// Position of t inside its bar, from 0 up to the bar length.
double bar_position(const MetricGrid& g, double t) { return std::fmod(std::fmod(t, g.bar) + g.bar, g.bar); }

}  // namespace

std::optional<MetricGrid> MetricGrid::from_signature(std::string_view text) {
  const std::string_view s = trim(text);
  const std::size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto n = parse_u32(trim(s.substr(0, slash)));
  const auto d = parse_u32(trim(s.substr(slash + 1)));
  if (!n || !d) return std::nullopt;
  if (*n < 1 || *d < 1 || *n > 64 || *d > 64 || (*d & (*d - 1)) != 0) return std::nullopt;

  const double unit = 4.0 / static_cast<double>(*d);
  MetricGrid g;
  g.bar = static_cast<double>(*n) * unit;
  g.beat = unit;
  g.has_secondary = false;
  if (*n == 2 || *n == 3 || *n == 4) {
    g.has_secondary = *n == 4;
    g.secondary = 2 * unit;
  } else if (*n == 6 || *n == 9 || *n == 12) {
    // Compound meters group three units to a beat: 12/8 has unit 0.5, beat 1.5, bar 6 and its
    // secondary beat at 3.
    g.beat = 3 * unit;
    g.has_secondary = *n == 12;
    g.secondary = 2 * g.beat;
  }
  return g;
}

int MetricGrid::level(double t) const {
  const double p = bar_position(*this, t);
  // A time a rounding error before the bar line has p just under bar, yet still counts as a bar
  // start.
  if (std::fabs(p) < kEps || std::fabs(p - bar) < kEps) return 3;
  if (has_secondary && (std::fabs(p - secondary) < kEps || std::fabs(p - secondary - bar) < kEps)) return 2;
  const double q = p / beat;
  // q counts beats, so the tolerance is divided by the beat length to stay 1e-6 quarter notes.
  if (std::fabs(q - std::round(q)) < kEps / beat) return 1;
  return 0;
}

bool is_strong(const MetricGrid& grid, double t) { return grid.level(t) >= 2; }

bool enabled_from_env() { return defaults::switches::meter_model(); }

std::optional<MetricGrid> resolve(std::optional<std::string_view> meter, std::optional<bool> explicit_switch) {
  const bool on = explicit_switch ? *explicit_switch : enabled_from_env();
  if (!on) return std::nullopt;
  // A text that does not parse yields none; only an absent meter falls back to 4/4.
  return MetricGrid::from_signature(meter.value_or("4/4"));
}

Scope::Scope(std::optional<MetricGrid> grid) : ScopedAssign(ACTIVE, grid) {}

Scope Scope::enter(std::optional<MetricGrid> grid) { return Scope(grid); }

std::optional<MetricGrid> active() {
  if (!ACTIVE || is_plain_four_four(*ACTIVE)) return std::nullopt;
  return ACTIVE;
}

std::optional<MetricGrid> active_for_bar(double bar) {
  const auto g = active();
  if (!g || !near(g->bar, bar)) return std::nullopt;
  return g;
}

}  // namespace harmony_core::engine::meter
