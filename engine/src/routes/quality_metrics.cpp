/*
 * Scores finished harmony voices with plain pitch arithmetic, and leaves parallel and crossing
 * detection to constraint_satisfaction and arc evaluation to tier3_phrase_arc_scoring.
 * compute_quality_metrics runs each measure on the same voices, stores the results in one record
 * and derives the overall score from that record at the end. The measures share no state and can
 * also be called alone. Voices may differ in length: measures that compare voices stop at the
 * shortest one, while those that follow a single line use all its notes.
 */
#include "routes/quality_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "harmony_core/jsmath.hpp"
#include "routes/tier3_phrase_arc_scoring.hpp"
#include "tessiro/numeric.hpp"
#include "voicing/constraint_satisfaction.hpp"

namespace harmony_core::engine::quality_metrics {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLeap = 7;

// A NaN on either side is passed on, whereas std::min would return one or the other depending on
// argument order.
double js_min(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : (b < a ? b : a); }
double js_max(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : (b > a ? b : a); }

// An empty total gives 0 rather than a division by zero, so voices without leaps get a leap
// recovery rate of 0, not 1.
double ratio(double part, double whole) { return whole == 0 ? 0 : part / whole; }

// Note count of the shortest voice; 0 without voices.
std::size_t shortest(const std::vector<HarmonyVoice>& voices) {
  if (voices.empty()) return 0;
  std::size_t n = voices.front().notes.size();
  for (const auto& v : voices) n = std::min(n, v.notes.size());
  return n;
}

double pitch(const HarmonyVoice& v, std::size_t i) { return v.notes[i].pitch; }

}  // namespace

double calculate_contrary_motion_ratio(const std::vector<HarmonyVoice>& voices,
                                       const std::vector<double>& melody_pitches) {
  if (voices.empty() || melody_pitches.size() < 2) return 0;
  double sum = 0;
  double pairs = 0;
  for (const auto& v : voices) {
    // A voice with fewer than two notes has no moves and adds nothing to either sum.
    if (v.notes.size() < 2) continue;
    const std::size_t n = std::min(melody_pitches.size(), v.notes.size());
    for (std::size_t i = 1; i < n; ++i) {
      const double m = melody_pitches[i] - melody_pitches[i - 1];
      const double d = pitch(v, i) - pitch(v, i - 1);
      // Melody 60, 62, 61 against voice 55, 53, 53 scores 1 for the opposite move and 0.5 for the
      // held note, giving 1.5 / 2 = 0.75. Both sides holding also counts 0.5; similar motion adds
      // only to the pair count.
      if (m == 0 || d == 0) {
        sum += 0.5;
      } else if ((m > 0 && d < 0) || (m < 0 && d > 0)) {
        sum += 1;
      }
      pairs += 1;
    }
  }
  return ratio(sum, pairs);
}

double calculate_stepwise_motion_ratio(const std::vector<HarmonyVoice>& voices) {
  double total = 0;
  double steps = 0;
  for (const auto& v : voices) {
    for (std::size_t i = 1; i < v.notes.size(); ++i) {
      total += 1;
      if (std::fabs(pitch(v, i) - pitch(v, i - 1)) <= 2) steps += 1;
    }
  }
  return ratio(steps, total);
}

double calculate_common_tone_retention(const std::vector<HarmonyVoice>& voices) {
  const std::size_t len = shortest(voices);
  if (voices.empty() || len < 2) return 0;
  double held = 0;
  for (std::size_t i = 0; i + 1 < len; ++i) {
    for (const auto& v : voices) {
      if (pitch(v, i + 1) == pitch(v, i)) held += 1;
    }
  }
  // Divides by transitions, not by voices: three voices that all hold throughout give 3. The
  // overall score halves and caps this value.
  return held / static_cast<double>(len - 1);
}

double calculate_spacing_quality(const std::vector<HarmonyVoice>& voices) {
  const std::size_t len = shortest(voices);
  // With no neighbouring pair to judge, spacing counts as perfect.
  if (voices.size() < 2 || len == 0) return 1;
  double good = 0;
  double all = 0;
  for (std::size_t i = 0; i < len; ++i) {
    for (std::size_t j = 1; j < voices.size(); ++j) {
      // The wider limit goes to the last pair in list order, so with two voices the only pair may
      // span up to 19. Unlike the crossing count, nothing is sorted here; the list is expected to
      // run from high to low or the reverse of no concern to the gap, which is absolute.
      const double limit = j == voices.size() - 1 ? 19 : 12;
      const double gap = std::fabs(pitch(voices[j - 1], i) - pitch(voices[j], i));
      if (gap >= 3 && gap <= limit) good += 1;
      all += 1;
    }
  }
  return all == 0 ? 1 : good / all;
}

double count_parallel_perfect_violations(const std::vector<HarmonyVoice>& voices,
                                         const std::optional<std::vector<double>>& melody_pitches) {
  const bool with_melody = melody_pitches.has_value() && !melody_pitches->empty();
  if (voices.empty() || (voices.size() == 1 && !with_melody)) return 0;
  std::size_t n = shortest(voices);
  if (with_melody) n = std::min(n, melody_pitches->size());
  if (n < 2) return 0;
  // Builds the chord at one position with the melody in front, so the detector sees the parts in
  // the same order at both positions it compares.
  auto sounding = [&](std::size_t pos) {
    std::vector<double> set;
    set.reserve(voices.size() + 1);
    if (with_melody) set.push_back((*melody_pitches)[pos]);
    for (const auto& v : voices) set.push_back(pitch(v, pos));
    return set;
  };
  double count = 0;
  for (std::size_t pos = 0; pos + 1 < n; ++pos) {
    const auto found = constraint_satisfaction::detect_parallel_perfects(sounding(pos), sounding(pos + 1),
                                                                         static_cast<double>(pos));
    count += static_cast<double>(found.size());
  }
  return count;
}

double count_voice_crossing_violations(const std::vector<HarmonyVoice>& voices) {
  if (voices.size() < 2) return 0;
  std::vector<const HarmonyVoice*> ordered;
  ordered.reserve(voices.size());
  for (const auto& v : voices) ordered.push_back(&v);
  // Sorts pointers, which leaves the caller's voice order and notes untouched.
  tsr::stable_sort_by_key_nan_last(ordered, [](const HarmonyVoice* v) { return v->voiceIndex; });
  const std::size_t len = shortest(voices);
  double count = 0;
  std::vector<double> vertical(ordered.size());
  for (std::size_t i = 0; i < len; ++i) {
    for (std::size_t k = 0; k < ordered.size(); ++k) vertical[k] = pitch(*ordered[k], i);
    count += static_cast<double>(constraint_satisfaction::detect_voice_crossing(vertical, static_cast<double>(i)).size());
  }
  return count;
}

double calculate_leap_recovery_rate(const std::vector<HarmonyVoice>& voices) {
  double leaps = 0;
  double recovered = 0;
  for (const auto& v : voices) {
    for (std::size_t i = 1; i < v.notes.size(); ++i) {
      const double leap = pitch(v, i) - pitch(v, i - 1);
      // Written as a negation so that a NaN distance is skipped as well; a move of exactly 7 is
      // not a leap.
      if (!(std::fabs(leap) > kLeap)) continue;
      leaps += 1;
      // A leap into the last note has already been counted, so it lowers the rate although nothing
      // can follow to recover it.
      if (i + 1 >= v.notes.size()) continue;
      const double d = pitch(v, i + 1) - pitch(v, i);
      // After 60 to 69, a move to 67 recovers the leap; 66 is too far back and 71 continues the
      // same way.
      const bool back = leap > 0 ? d < 0 : d > 0;
      if (back && std::fabs(d) <= 2) recovered += 1;
    }
  }
  return ratio(recovered, leaps);
}

double get_tension_for_chord(std::string_view s) {
  // Symbols must match exactly, including case: "V" gives 0.8, while "v" and "IV" fall through to
  // 0.5.
  if (s == "I" || s == "i") return 0.2;
  if (s == "vi" || s == "VI") return 0.3;
  if (s == "iii" || s == "III") return 0.35;
  if (s == "ii" || s == "II") return 0.4;
  if (s == "bVII") return 0.6;
  if (s == "V/V" || s == "V/ii" || s == "V/vi" || s == "V/iv") return 0.7;
  if (s == "viio" || s == "vii\u00b0") return 0.75;
  if (s == "V") return 0.8;
  if (s == "V7") return 0.85;
  return 0.5;
}

PhraseArcMetricsSummary calculate_phrase_arc_metrics(
    const std::vector<HarmonyVoice>& voices, const std::vector<double>& melody_pitches,
    const std::optional<std::vector<harmonic_skeleton::SkeletonChord>>& chords) {
  const std::size_t n = melody_pitches.size();
  // A melody of one note or none has no arc, so neutral middle values are returned; this also
  // keeps n - 1 from being zero below.
  if (n <= 1 || voices.empty()) return {50, 0.5, 0.5};
  tier3_phrase_arc_scoring::PhraseHarmonyData data;
  if (chords.has_value()) {
    // Takes one entry per given chord, so this list and the tensions may differ in length from the
    // positions; only the "I" fallback is sized to the melody.
    for (const auto& c : *chords) data.chordFunctions.push_back(c.chord);
  } else {
    data.chordFunctions.assign(n, "I");
  }
  for (const auto& f : data.chordFunctions) data.tensionValues.push_back(get_tension_for_chord(f));
  for (std::size_t f = 0; f < n; ++f) {
    data.positions.push_back(static_cast<double>(f));
    // Bell curve peaking 65% of the way through the phrase: the target is 0.9 there, about 0.11 at
    // the first note and about 0.34 at the last.
    const double h = static_cast<double>(f) / static_cast<double>(n - 1) - 0.65;
    data.targetTensions.push_back(jsmath::js_exp(h * h / -0.1) * 0.8 + 0.1);
  }
  const HarmonyVoice& first = voices.front();
  // Positive when the first voice ends below the melody. A voice shorter than the melody has no
  // note at the end position, so 0 is used.
  data.endingInterval = first.notes.size() >= n ? melody_pitches[n - 1] - first.notes[n - 1].pitch : 0;
  const auto arc = tier3_phrase_arc_scoring::evaluate_phrase_arc(data);
  return {arc.overall, arc.buildQuality, arc.resolutionQuality};
}

double calculate_overall_score(const tier3_types::QualityMetrics& m) {
  double score = 0;
  // The seven weights add up to 1, so full marks on every measure give 100.
  score += (m.contraryMotionRatio * 0.15) * 100;
  score += (m.stepwiseMotionRatio * 0.15) * 100;
  // Full marks need two held voices per transition on average; a retention of 1 earns 5 of the 10
  // points.
  score += (js_min(m.commonToneRetention * 0.5, 1) * 0.1) * 100;
  score += (m.spacingQuality * 0.15) * 100;
  score += (m.leapRecoveryRate * 0.1) * 100;
  // Each violation takes off a tenth and ten or more leave nothing: 3 parallels earn 0.7 * 0.2 *
  // 100 = 14 points.
  score += (js_max(0, m.parallelPerfectViolations / -10 + 1) * 0.2) * 100;
  score += (js_max(0, m.voiceCrossingViolations / -10 + 1) * 0.15) * 100;
  return js_max(0, js_min(100, jsmath::js_round(score)));
}

tier3_types::QualityMetrics compute_quality_metrics(
    const std::vector<HarmonyVoice>& voices, const std::vector<double>& melody_pitches,
    const std::optional<std::vector<harmonic_skeleton::SkeletonChord>>& chords) {
  tier3_types::QualityMetrics m;
  m.contraryMotionRatio = calculate_contrary_motion_ratio(voices, melody_pitches);
  m.stepwiseMotionRatio = calculate_stepwise_motion_ratio(voices);
  m.commonToneRetention = calculate_common_tone_retention(voices);
  m.spacingQuality = calculate_spacing_quality(voices);
  m.parallelPerfectViolations = count_parallel_perfect_violations(voices, melody_pitches);
  m.voiceCrossingViolations = count_voice_crossing_violations(voices);
  m.leapRecoveryRate = calculate_leap_recovery_rate(voices);
  const auto arc = calculate_phrase_arc_metrics(voices, melody_pitches, chords);
  m.phraseArcScore = arc.phraseArcScore;
  m.avgBuildQuality = arc.avgBuildQuality;
  m.avgResolutionQuality = arc.avgResolutionQuality;
  // Has to follow the seven measures it reads from `m`. The phrase arc values are reported but
  // carry no weight in it.
  m.overallScore = calculate_overall_score(m);
  return m;
}

}  // namespace harmony_core::engine::quality_metrics
