/*
 * Thins a list of voicings to a budget while keeping the inversions mixed, and measures how evenly
 * a set of voicings spreads over the pitch classes. Selection first sorts the voicings into
 * inversion buckets, then takes a minimum from each bucket, then shares what is left of the budget
 * by weight. The diversity measure is a separate calculation that uses none of the selection's
 * results. The functions keep no state between calls.
 */
#include "voicing/inversion_diversity.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "harmony_core/jsmath.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::inversion_diversity {

namespace {

std::string describe(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  return tsr::json::number_to_string(x);
}

// Inversions of 3 and up share the last bucket with 2. A negative, fractional or NaN inversion
// matches no bucket and panics.
std::size_t bucket_index(double inversion) {
  const double clamped = inversion >= 3 ? 2 : inversion;
  if (clamped == 0) return 0;
  if (clamped == 1) return 1;
  if (clamped == 2) return 2;
  tsr::panic("internal error: voicing inversion " + describe(inversion) + " (clamped " + describe(clamped) +
             ") has no inversion bucket");
}

// Math.min over numbers: one NaN makes the result NaN.
double js_min(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return NAN;
  return std::min(a, b);
}

// An index taken from a float count: truncated toward zero, NaN and negative
// values give 0, at most `size`.
std::size_t index_at_most(double v, std::size_t size) { return std::min(tsr::saturating_cast<std::size_t>(v), size); }

void append_range(std::vector<VoicingNode>& out, const std::vector<VoicingNode>& from, std::size_t begin,
                  std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) out.push_back(from[i]);
}

}  // namespace

// Input order is kept within each bucket, and all three buckets are returned even when empty.
std::vector<InversionBucket> categorize_by_inversion(std::span<const VoicingNode> voicings) {
  std::vector<InversionBucket> buckets{{0, {}}, {1, {}}, {2, {}}};
  for (const VoicingNode& v : voicings) buckets[bucket_index(v.inversion)].voicings.push_back(v);
  return buckets;
}

// A budget that covers the whole list returns it in input order. Otherwise the result is grouped
// by pass, then by inversion, so callers can't rely on the input order.
std::vector<VoicingNode> select_diverse_voicings(std::span<const VoicingNode> voicings,
                                                 const InversionDiversityConfig& config) {
  if (config.totalBudget >= static_cast<double>(voicings.size())) {
    return std::vector<VoicingNode>(voicings.begin(), voicings.end());
  }
  const std::vector<InversionBucket> buckets = categorize_by_inversion(voicings);
  double remaining = config.totalBudget;
  std::array<double, 3> allocation{};
  std::vector<VoicingNode> out;

  for (std::size_t b = 0; b < buckets.size(); ++b) {
    const std::vector<VoicingNode>& bucket = buckets[b].voicings;
    const double take = js_min(js_min(static_cast<double>(bucket.size()), config.minPerInversion), remaining);
    append_range(out, bucket, 0, index_at_most(take, bucket.size()));
    allocation[b] = take;
    remaining -= take;
  }
  if (remaining <= 0) return out;

  const std::array<double, 3> weights{config.rootPositionWeight, 1.0, 0.8};
  const double weight_sum = ((config.rootPositionWeight + 0) + 1.0) + 0.8;
  // Each share is taken from what the earlier buckets left and rounded down, so the result can
  // stay below the budget. With 4 voicings per bucket, budget 6, minimum 1 and root weight 1.2, 3
  // remain: root gets floor(1.2 / 3 * 3) = 1, the others floor to 0, and 4 voicings come back.
  for (std::size_t b = 0; b < buckets.size() && remaining > 0; ++b) {
    const std::vector<VoicingNode>& bucket = buckets[b].voicings;
    const double available = static_cast<double>(bucket.size()) - allocation[b];
    if (!(available > 0)) continue;
    const double extra = js_min(available, std::floor(weights[b] / weight_sum * remaining));
    // Starts where the first pass stopped in this bucket, so no entry is taken twice.
    const std::size_t begin = index_at_most(allocation[b], bucket.size());
    const std::size_t end = index_at_most(allocation[b] + extra, bucket.size());
    if (begin < end) append_range(out, bucket, begin, end);
    remaining -= extra;
  }
  return out;
}

double compute_pitch_class_diversity(std::span<const VoicingNode> voicings) {
  std::vector<std::pair<double, double>> counts;  // pitch class, count; first-seen order
  double total = 0;
  for (const VoicingNode& v : voicings) {
    for (const double p : v.pitches) {
      // Adding 12 between the remainders brings negative pitches into range: -1 becomes 11.
      const double pc = jsmath::js_rem12(jsmath::js_rem12(p) + 12.0);
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == pc; });
      if (it == counts.end()) {
        counts.emplace_back(pc, 1.0);
      } else {
        it->second += 1;
      }
      total += 1;
    }
  }
  if (total == 0) return 0;
  double entropy = 0;
  for (const auto& [pc, count] : counts) {
    const double q = count / total;
    if (q > 0) entropy -= q * jsmath::js_log2(q);
  }
  // Dividing by the entropy of twelve equally frequent classes scales whole-number pitches to
  // 0..1: one class gives 0, two equal ones about 0.28.
  return entropy / jsmath::js_log2(12);
}

}  // namespace harmony_core::engine::inversion_diversity
