#pragma once
// Reading the page's values and turning numbers into sample positions: every
// conversion saturates, and a value that is not a finite number takes the
// caller's default (or 0), so bad input never reaches a sample position as NaN.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tessiro_plugin::numbers {

inline bool isNumber(const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

// A number, or the default when the value is missing, not a number or not finite.
inline double readNumber(const juce::var& v, double fallback) {
  if (!isNumber(v)) return fallback;
  const double value = static_cast<double>(v);
  return std::isfinite(value) ? value : fallback;
}

inline bool readBool(const juce::var& v, bool fallback) {
  if (v.isBool()) return static_cast<bool>(v);
  if (isNumber(v)) return static_cast<double>(v) != 0.0;
  return fallback;
}

inline int32_t saturate32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Truncates toward zero and saturates to 32 bits.
inline int32_t saturatingTruncate(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(value), static_cast<double>(std::numeric_limits<int32_t>::min()),
                                         static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// Rounds halves away from zero and saturates to 32 bits; NaN gives 0.
inline int32_t saturatingRound(double value) {
  if (std::isnan(value)) return 0;
  return saturatingTruncate(std::round(value));
}

// An integer: a number truncated toward zero, or the default.
inline int32_t readInt(const juce::var& v, int32_t fallback) {
  if (v.isInt()) return static_cast<int32_t>(static_cast<int>(v));
  if (v.isInt64()) return saturate32(static_cast<int64_t>(static_cast<juce::int64>(v)));
  if (v.isDouble()) {
    const double value = static_cast<double>(v);
    return std::isfinite(value) ? saturatingTruncate(value) : fallback;
  }
  if (v.isBool()) return static_cast<bool>(v) ? 1 : 0;
  return fallback;
}

inline double clampUnit(double value, double fallback) {
  if (std::isnan(value)) return fallback;
  return std::clamp(value, 0.0, 1.0);
}

// The largest live or preview request the processor reads, its deepest
// nesting and its most notes. A real part is far smaller; beyond these the
// request is refused as one that is not JSON.
inline constexpr int kMaxRequestBytes = 8 << 20;
inline constexpr int kMaxRequestDepth = 64;
inline constexpr int kMaxRequestNotes = 65536;

// Whether a request text is small and flat enough to be parsed: checked in
// one pass over its bytes, without recursion, before any parser sees it.
inline bool withinRequestLimits(const juce::String& text) {
  const size_t bytes = text.getNumBytesAsUTF8();
  if (bytes > static_cast<size_t>(kMaxRequestBytes)) return false;
  const char* d = text.toRawUTF8();
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < bytes; ++i) {
    const char c = d[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxRequestDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// A request parsed as JSON, or void when it is beyond the limits above.
inline juce::var parseRequest(const juce::String& text) {
  if (!withinRequestLimits(text)) return {};
  juce::var parsed = juce::JSON::parse(text);
  if (auto* object = parsed.getDynamicObject())
    if (const auto* notes = object->getProperty("notes").getArray(); notes != nullptr && notes->size() > kMaxRequestNotes)
      return {};
  return parsed;
}

// A beat position kept inside a range whose sample offsets never overflow.
inline double finiteBeat(double beat) {
  if (std::isnan(beat)) return 0.0;
  return std::clamp(beat, -1e12, 1e12);
}

}  // namespace tessiro_plugin::numbers
