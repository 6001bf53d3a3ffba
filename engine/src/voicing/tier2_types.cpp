#include "voicing/tier2_types.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace harmony_core::engine::tier2_types {

namespace {

constexpr double kFloor = 40;    // lowest bound a clamp lets through
constexpr double kCeiling = 84;  // highest bound a clamp lets through
constexpr double kMinWidth = 14;  // narrowest melody-relative range

// Lower bounds under the floor and upper bounds over the ceiling are pulled
// in; a bound on the wrong side of the other limit is left as it is.
VoiceRange clamped(double lower, double upper) {
  return {lower < kFloor ? kFloor : lower, upper > kCeiling ? kCeiling : upper};
}

// How many leading items of a list of `length` a count of `count` takes:
// the count truncated toward zero (NaN counts as 0); a negative count takes
// all but that many from the end.
std::size_t leading_count(double count, std::size_t length) {
  const double n = std::isnan(count) ? 0.0 : std::trunc(count);
  const double len = static_cast<double>(length);
  if (n < 0) {
    const double k = len + n;
    return k <= 0 ? 0 : static_cast<std::size_t>(k);
  }
  return n >= len ? length : static_cast<std::size_t>(n);
}

// The count truncated toward zero, 0 when it is not positive.
double whole_count(double count) { return count > 0 ? std::trunc(count) : 0.0; }

// Twice a diatonic interval plus one: the semitone distance the interval
// strategies place a voice from the melody at.
double interval_offset(const std::optional<double>& interval) { return interval ? 2 * *interval + 1 : 5.0; }

std::vector<VoiceRange> table_ranges(const std::vector<VoiceRange>& table, double voice_count) {
  const std::size_t k = leading_count(voice_count, table.size());
  return {table.begin(), table.begin() + static_cast<std::ptrdiff_t>(k)};
}

std::vector<VoiceRange> melody_relative_ranges(const style_profiles::VoiceLeadingProfile& s, bool above, double m,
                                               double mx, double voice_count) {
  const std::vector<double> offsets = s.voiceOffsets.value_or(std::vector<double>{-3, -8, -12});
  const double padding = s.voiceRangePadding.value_or(4);
  const std::size_t k = leading_count(voice_count, offsets.size());
  std::vector<VoiceRange> out;
  out.reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    const double o = above ? -offsets[i] : offsets[i];
    VoiceRange r = clamped(m + o - padding, mx + o + padding);
    if (r.max - r.min < kMinWidth) {
      if (above) r.min = std::max(r.max - kMinWidth, kFloor);
      else r.max = std::min(r.min + kMinWidth, kCeiling);
    }
    out.push_back(r);
  }
  return out;
}

std::vector<VoiceRange> two_sided_interval_ranges(const style_profiles::VoiceLeadingProfile& s, double m, double mx,
                                                  double voice_count) {
  const std::vector<double>& intervals = *s.voiceIntervals;
  const double n = whole_count(voice_count);
  std::vector<VoiceRange> out;
  for (double i = 0; i < n; i += 1) {
    const auto idx = static_cast<std::size_t>(i);
    const double d = idx < intervals.size() ? 2 * intervals[idx] + 1 : interval_offset(s.targetDiatonicInterval);
    const double offset = idx == 0 ? d : -d;
    out.push_back(clamped(m + offset - 6, mx + offset + 6));
  }
  return out;
}

std::vector<VoiceRange> one_sided_interval_ranges(const style_profiles::VoiceLeadingProfile& s, bool above, double m,
                                                  double mx, double voice_count) {
  const double base = interval_offset(s.targetDiatonicInterval);
  const double n = whole_count(voice_count);
  std::vector<VoiceRange> out;
  for (double i = 0; i < n; i += 1) {
    const double offset = above ? base + 5 * i : -base - 5 * i;
    out.push_back(clamped(m + offset - 6, mx + offset + 6));
  }
  return out;
}

// Each further voice sits five semitones higher; a fractional count rounds up.
std::vector<VoiceRange> following_ranges(double m, double mx, double voice_count) {
  std::vector<VoiceRange> out;
  for (double i = 0; i < voice_count; i += 1) out.push_back(clamped(m + 5 * i - 1, mx + 5 * i + 13));
  return out;
}

std::vector<VoiceRange> one_side(const style_profiles::VoiceLeadingProfile& s, std::string_view placement, double m,
                                 double mx, double voice_count) {
  static const std::vector<VoiceRange> kSixEntryTable = {{60, 79}, {55, 74}, {48, 67},
                                                         {40, 60}, {36, 55}, {33, 52}};
  static const std::vector<VoiceRange> kThreeEntryTable = {{55, 69}, {50, 64}, {47, 62}};
  const bool above = placement == "above";
  if (s.voiceRangeStrategy == "melody-relative") return melody_relative_ranges(s, above, m, mx, voice_count);
  if (s.candidateStrategy == "diatonic-interval") return one_sided_interval_ranges(s, above, m, mx, voice_count);
  if (above) return following_ranges(m, mx, voice_count);
  if (s.candidateStrategy == "melody-interval") return table_ranges(kThreeEntryTable, voice_count);
  return table_ranges(kSixEntryTable, voice_count);
}

}  // namespace

std::vector<VoiceRange> calculate_dynamic_voice_ranges(const tier1_types::MelodyRangeAnalysis& melody_range,
                                                       const input_adapter::OracleInput& input,
                                                       const std::optional<std::string>& placement,
                                                       std::optional<double> above_voice_count, double voice_count) {
  const style_profiles::VoiceLeadingProfile& s = input.styleProfile.voiceLeading;
  const std::string_view p = placement ? std::string_view(*placement) : std::string_view("below");
  const double m = melody_range.min;
  const double mx = melody_range.max;
  if (p == "both" && voice_count >= 2) {
    if (s.voiceIntervals && s.candidateStrategy == "diatonic-interval")
      return two_sided_interval_ranges(s, m, mx, voice_count);
    const double above = above_voice_count.value_or(1);
    std::vector<VoiceRange> out = one_side(s, "above", m, mx, above);
    const std::vector<VoiceRange> below = one_side(s, "below", m, mx, voice_count - above);
    out.insert(out.end(), below.begin(), below.end());
    return out;
  }
  return one_side(s, p, m, mx, voice_count);
}

}  // namespace harmony_core::engine::tier2_types
