/*
 * Scores how a set of MIDI pitches sounds together, in two independent ways. The penalty path
 * converts each pair of pitches to frequencies, measures their difference against the critical
 * bandwidth, and adds a charge for crowding in the register. The harmonicity path reduces the
 * pitches to distinct classes and looks for the root whose harmonics cover them best. Both lean on
 * lookup tables that are built on first use and then only read.
 */
#include "voicing/psychoacoustic_scoring.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::psychoacoustic_scoring {

namespace {

double equal_tempered(double pitch) { return jsmath::js_pow(2, (pitch - 69) / 12) * 440; }

const std::array<double, 128>& frequency_table() {
  static const std::array<double, 128> table = [] {
    std::array<double, 128> t{};
    for (std::size_t p = 0; p < t.size(); ++p) t[p] = equal_tempered(static_cast<double>(p));
    return t;
  }();
  return table;
}

// The second remainder brings negative pitches into range: -1 becomes 11.
double pitch_class(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }

}  // namespace

namespace harmonic_series_weights_by_root {

const WeightTable& WEIGHTS() {
  static const WeightTable table = [] {
    WeightTable t{};
    for (std::size_t r = 0; r < 12; ++r) {
      for (int h = 1; h <= 12; ++h) {
        // Harmonic 3 lies 19.02 semitones up, rounds to 19 and lands on class 7 for root 0, with
        // weight 1 / sqrt(3), about 0.577. Harmonic 6 lands there too, but the larger weight
        // stays.
        const double landing = jsmath::js_round(12 * jsmath::js_log2(h)) + static_cast<double>(r);
        const auto c = static_cast<std::size_t>(jsmath::js_rem12(landing));
        const double weight = 1 / std::sqrt(static_cast<double>(h));
        if (weight > t[r][c]) t[r][c] = weight;
      }
    }
    return t;
  }();
  return table;
}

}  // namespace harmonic_series_weights_by_root

double get_critical_bandwidth(double frequency) { return frequency < 500 ? 100 : (frequency - 500) * 0.2 + 100; }

double get_roughness_penalty(double band_fraction) {
  if (band_fraction < 0.15) return 0;
  if (band_fraction < 0.25) return -5;
  if (band_fraction < 0.5) return -8;
  if (band_fraction < 1) return -3;
  return 0;
}

double get_min_spacing_for_register(double pitch) {
  if (pitch < 36) return 12;
  if (pitch < 48) return 7;
  if (pitch < 60) return 5;
  if (pitch < 72) return 3;
  if (pitch < 84) return 2;
  return 1;
}

double midi_to_frequency(double pitch) {
  // Only whole pitches from 0 to 127 may index the table; fractional, outlying and NaN pitches use
  // the formula that also filled it.
  if (pitch >= 0 && pitch <= 127 && std::trunc(pitch) == pitch) {
    return frequency_table()[static_cast<std::size_t>(pitch)];
  }
  return equal_tempered(pitch);
}

// For 60 and 61 the frequencies differ by about 15.6 Hz, 0.156 of a 100 Hz band, which costs -5.
// The mean 60.5 asks for 3 semitones, and the 2 missing cost -12, so the result is -17.
double psychoacoustic_penalty(double a, double b) {
  if (a == b) return 0;
  const double fa = midi_to_frequency(a);
  const double fb = midi_to_frequency(b);
  const double lower = std::isnan(fa) || std::isnan(fb) ? std::numeric_limits<double>::quiet_NaN()
                                                        : (fa < fb ? fa : fb);
  const double band_fraction = std::fabs(fb - fa) / get_critical_bandwidth(lower);
  const double rough = get_roughness_penalty(band_fraction);
  const double limit = get_min_spacing_for_register((a + b) * 0.5);
  const double distance = std::fabs(b - a);
  if (distance < limit) return rough + (limit - distance) * -6;
  return rough;
}

// A sum, not a mean, so larger voicings collect more penalties: four pitches have six pairs.
double voicing_psychoacoustic_score(std::span<const double> pitches) {
  if (pitches.size() < 2) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < pitches.size(); ++i) {
    for (std::size_t j = i + 1; j < pitches.size(); ++j) sum += psychoacoustic_penalty(pitches[i], pitches[j]);
  }
  return sum;
}

double voicing_harmonicity_score(std::span<const double> pitches) {
  std::vector<double> classes;
  for (const double p : pitches) {
    const double c = pitch_class(p);
    bool seen = false;
    // NaN never equals itself, so it is matched explicitly and counts as one class at most.
    for (const double k : classes) seen = seen || k == c || (std::isnan(k) && std::isnan(c));
    if (!seen) classes.push_back(c);
  }
  if (classes.empty()) return 0;
  if (classes.size() == 1) return 1;
  const auto& weights = harmonic_series_weights_by_root::WEIGHTS();
  double best = 0;
  for (std::size_t r = 0; r < 12; ++r) {
    double sum = 0;
    for (const double c : classes) {
      // A class that is NaN or not whole adds no weight but still counts in the divisor, which
      // lowers the score.
      if (c >= 0 && c <= 11 && std::trunc(c) == c) sum += weights[r][static_cast<std::size_t>(c)];
    }
    // For classes {0, 4, 7}, root 0 gives (1 + 0.447 + 0.577) / 3, about 0.675.
    const double mean = sum / static_cast<double>(classes.size());
    if (mean > best) best = mean;
  }
  if (std::isnan(best)) return best;
  return best < 0 ? 0 : (best > 1 ? 1 : best);
}

}  // namespace harmony_core::engine::psychoacoustic_scoring
