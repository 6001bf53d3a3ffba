/*
 * Scores the tension arc of one phrase by finding its peak tension and blending four part scores
 * into a rounded total. The index and value of the peak are worked out first, because the climax
 * and resolution scores both depend on them. The helpers index the tension list without checking
 * it, so they rely on evaluate_phrase_arc handling an empty list itself. A NaN in a part score
 * carries through to the total.
 */
#include "routes/tier3_phrase_arc_scoring.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::tier3_phrase_arc_scoring {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Math.min / Math.max: a NaN operand gives NaN.
double js_min(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : (b < a ? b : a); }
double js_max(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : (b > a ? b : a); }
double clamp01(double x) { return js_min(1, js_max(0, x)); }

// The 64-bit float one step above 0.08.
const double kWeakFinal = std::nextafter(0.08, 1.0);

// Looks only at the first half of the phrase, rounded up; one or two tensions leave no step to
// measure and give 0.5. For 0.2, 0.4, 0.6, 0.5, 0.3 the half is three values: both steps rise, the
// trend clamps to 1, and the result is 1.
double build_quality(const std::vector<double>& t) {
  const std::size_t n = t.size();
  if (n == 1) return 0.5;
  const std::size_t h = (n + 1) / 2;  // ceil(n / 2)
  if (h < 2) return 0.5;
  double counts = 0;
  for (std::size_t i = 1; i < h; ++i) {
    const double change = t[i] - t[i - 1];
    if (change > 0.01) {
      counts += 1;
    } else if (change >= -0.01 && change <= 0.01) {
      counts += 0.2;
    }
  }
  const double trend = clamp01((t[h - 1] - t[0]) * 2 + 0.3);
  return (counts / static_cast<double>(h - 1)) * 0.6 + trend * 0.4;
}

bool is_dominant_function(const std::string& f) {
  return f == "V" || f == "V7" || f == "V/V" || f == "viio" || f == "bVII";
}

double climax_quality(const PhraseHarmonyData& d, std::size_t c, double tau) {
  if (d.chordFunctions.empty()) return 0.5;
  const std::size_t n = d.tensionValues.size();
  // The bounds test comes first because the function list may be shorter than the tensions; a peak
  // beyond its end gets the lower weight.
  const double weight = c < d.chordFunctions.size() && is_dominant_function(d.chordFunctions[c]) ? 0.5 : 0.15;
  // A single value stands in the middle of its phrase.
  const double ratio = n == 1 ? 0.5 : static_cast<double>(c) / static_cast<double>(n - 1);
  // Position credit is greatest 65% of the way through and shrinks evenly on both sides: index 2
  // of 5 gives 0.7 * 0.2 = 0.14.
  const double r = ratio - 0.65;
  const double position_term = js_max(0, 1 - 2 * std::fabs(r)) * 0.2;
  return js_min(tau / 0.8, 1) * 0.3 + weight + position_term;
}

double final_function_term(const std::vector<std::string>& functions) {
  const std::string last = functions.empty() || functions.back().empty() ? std::string("I") : functions.back();
  if (last == "viio" || last == "V7" || last == "V") return kWeakFinal;
  if (last == "I" || last == "i") return 0.4;
  return 0.2;
}

double resolution_quality(const PhraseHarmonyData& d, double tau) {
  const double u = d.tensionValues.back();
  double fall = clamp01((tau - u) / 0.6 + 0.2);
  // Runs after the clamp, so a tense ending can push the value below zero; the js_max below then
  // floors it.
  if (u > 0.4) fall -= (u - 0.4) * 2;
  const double fall_term = js_max(fall, 0) * 0.35;
  const double e = jsmath::js_rem12(std::fabs(d.endingInterval));
  double ending = 0.075;
  // Exact comparisons, so a fractional interval keeps the 0.075 default.
  if (e == 0 || e == 3 || e == 4 || e == 7 || e == 8 || e == 9) {
    ending = 0.25;
  } else if (e == 6) {
    ending = 0.025;
  }
  return ending + fall_term + final_function_term(d.chordFunctions);
}

double tension_alignment(const PhraseHarmonyData& d) {
  if (d.targetTensions.empty()) return 0.5;
  const std::size_t k = std::min(d.targetTensions.size(), d.tensionValues.size());
  double sum = 0;
  for (std::size_t i = 0; i < k; ++i) {
    const double diff = d.tensionValues[i] - d.targetTensions[i];
    sum += diff * diff;
  }
  // A steady gap of 0.1 gives exp(-0.11), about 0.90.
  return jsmath::js_exp(sum / static_cast<double>(k) * -11);
}

}  // namespace

PhraseArcScore evaluate_phrase_arc(const PhraseHarmonyData& data) {
  PhraseArcScore s;
  const std::vector<double>& t = data.tensionValues;
  if (t.empty()) {
    s.climaxPosition = 0;
    s.buildQuality = s.climaxQuality = s.resolutionQuality = s.tensionAlignment = 0.5;
  } else {
    std::size_t c = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
      // The strict comparison keeps the earliest of equal peaks.
      if (t[i] > t[c]) c = i;
    }
    s.climaxPosition = static_cast<double>(c);
    double tau = t[c];
    // Only the value is replaced; the peak index stays.
    if (tau == 0 || std::isnan(tau)) tau = 0.5;
    s.buildQuality = build_quality(t);
    s.climaxQuality = climax_quality(data, c, tau);
    s.resolutionQuality = resolution_quality(data, tau);
    s.tensionAlignment = tension_alignment(data);
  }
  const double raw =
      ((0.25 * s.buildQuality + 0.25 * s.climaxQuality) + 0.3 * s.resolutionQuality + 0.2 * s.tensionAlignment) * 100;
  s.overall = js_max(0, js_min(100, jsmath::js_round(raw)));
  return s;
}

}  // namespace harmony_core::engine::tier3_phrase_arc_scoring
