#include "voicing/viterbi_dp.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <limits>
#include <map>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "harmony_core/jsmath.hpp"
#include "request/defaults.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"
#include "voicing/constraint_satisfaction.hpp"
#include "voicing/melody_expectation.hpp"
#include "voicing/motivic_memory.hpp"
#include "voicing/phrase_arc_scoring.hpp"
#include "voicing/psychoacoustic_scoring.hpp"
#include "voicing/stochastic_sampling.hpp"
#include "voicing/voice_independence.hpp"
#include "voicing/voice_leading_graph.hpp"

namespace harmony_core::engine::viterbi_dp {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Interval classes counted as consonant and as dissonant against the melody.
constexpr std::initializer_list<double> kConsonantClasses = {0, 3, 4, 5, 7, 8, 9};
constexpr std::initializer_list<double> kDissonantClasses = {1, 2, 6, 10, 11};

bool contains(std::span<const double> list, double x) {
  return std::find(list.begin(), list.end(), x) != list.end();
}
bool in_set(std::initializer_list<double> list, double x) {
  return std::find(list.begin(), list.end(), x) != list.end();
}
// Absent lists contain nothing.
bool in_list(const std::optional<std::vector<double>>& list, double x) { return list && contains(*list, x); }

// Pitch distance folded into one octave, without further normalisation.
double interval_class(double p, double q) {
  const double d = std::fabs(p - q);
  return d < 12 ? d : jsmath::js_rem12(d);  // fmod is the identity below 12
}
double pitch_class(double p) { return jsmath::js_pitch_class(p); }

// Math.min / Math.max over a list: one NaN makes the result NaN.
double js_min_of(std::span<const double> xs) {
  double out = std::numeric_limits<double>::infinity();
  for (const double x : xs) {
    if (std::isnan(x)) return kNaN;
    if (x < out) out = x;
  }
  return out;
}
double js_max_of(std::span<const double> xs) {
  double out = -std::numeric_limits<double>::infinity();
  for (const double x : xs) {
    if (std::isnan(x)) return kNaN;
    if (x > out) out = x;
  }
  return out;
}

// Number of distinct values; all NaNs count as one value. A value counts
// when no earlier one equals it, which is the size of the list of first
// occurrences without building that list.
std::size_t distinct_count(std::span<const double> values) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    bool found = false;
    for (std::size_t j = 0; j < i && !found; ++j)
      found = values[j] == values[i] || (std::isnan(values[j]) && std::isnan(values[i]));
    if (!found) ++count;
  }
  return count;
}

// Index of the pitch nearest `target`; the first one on ties.
std::size_t nearest_index(std::span<const double> pitches, double target) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < pitches.size(); ++i) {
    if (std::fabs(pitches[i] - target) < std::fabs(pitches[best] - target)) best = i;
  }
  return best;
}

bool is_strategy(const VoiceLeadingProfile& profile, std::string_view strategy) {
  return profile.candidateStrategy && *profile.candidateStrategy == strategy;
}

// Consonant interval classes of the melodic-line settings.
std::vector<double> consonant_classes(const ResolvedMelodicLineConfig& config) {
  std::vector<double> out;
  out.reserve(config.consonantIntervals.size());
  for (const double c : config.consonantIntervals) out.push_back(jsmath::js_rem12(std::fabs(c)));
  return out;
}

// -------------------------------------------------------------------------
// Emission terms.

// Major-triad brightness: the major sixth above the root against the third.
double major_triad_brightness(const VoicingNode& node, const VoiceLeadingProfile& profile, double melody_pitch,
                              const std::optional<LookaheadContext>& lookahead) {
  const double penalty = profile.majorTriadBrightnessPenalty.value_or(0);
  if (!profile.allowMajorTriadBrightness.value_or(false) || !(penalty < 0)) return 0;
  if (!node.chordQuality || *node.chordQuality != "major") return 0;
  if (!lookahead || lookahead->isMinor || !node.chordRoot) return 0;
  const std::vector<double>& p = node.pitches;
  const double q = pitch_class(*node.chordRoot);
  const double s = jsmath::js_rem12(9 + q);
  const double t = jsmath::js_rem12(4 + q);
  const double m = pitch_class(melody_pitch);
  bool has_s = false;
  bool has_t = false;
  for (const double x : p) {
    has_s = has_s || pitch_class(x) == s;
    has_t = has_t || pitch_class(x) == t;
  }
  double w = 0;
  bool top_factor = true;
  if (has_s && has_t) {
    w = m == s ? 1.0 : (m == t ? 0.5 : 0.2);
  } else if (has_s) {
    if (m != t) return 0;
    w = 0.5;
  } else {
    if (m != s || !has_t) return 0;
    w = 1;
    top_factor = false;
  }
  const double lowest = js_min_of(p);
  const double g = pitch_class(lowest) != q ? 1.5 : (lowest < 48 ? 0.5 : 1.0);
  double f = 1;
  if (top_factor) {
    double top_s = -std::numeric_limits<double>::infinity();
    for (const double x : p) {
      if (pitch_class(x) == s && x > top_s) top_s = x;
    }
    const double top = js_max_of(p);
    f = top_s == top ? 1.5 : (lowest + 7 > top_s ? 0.5 : 1.0);
  }
  return ((penalty * w) * g) * f;
}

// Spacing violations: the gap from the melody to the first voice (absolute)
// and the signed gaps between neighbouring voices.
double spacing_violations(std::span<const double> p, double melody_pitch, double v) {
  double out = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double d = i == 0 ? std::fabs(melody_pitch - p[0]) : p[i - 1] - p[i];
    if (d > 24) {
      out += std::min(std::floor((d - 24) * 0.25) + 1, 5.0) * v;
    } else if (d == 1) {
      out += v;
    }
  }
  return out;
}

// Target intervals with near misses, then compound intervals.
double target_intervals(std::span<const double> p, double y, const VoiceLeadingProfile& profile) {
  double out = 0;
  const std::vector<double> empty;
  const std::vector<double>& targets = profile.targetIntervalSemitones ? *profile.targetIntervalSemitones : empty;
  if (!targets.empty()) {
    const double bonus = profile.targetIntervalBonus.value_or(0);
    const bool has_positive = std::any_of(targets.begin(), targets.end(), [](double e) { return e > 0; });
    for (const double x : p) {
      if (x == y) continue;
      const double ic = interval_class(x, y);
      if (contains(targets, ic)) {
        out += bonus;
      } else if (bonus > 0 && has_positive) {
        double delta = std::numeric_limits<double>::infinity();
        for (const double e : targets) {
          if (!(e > 0)) continue;
          const double a = std::fabs(ic - e);
          const double circular = std::min(a, 12 - a);
          if (circular < delta) delta = circular;
        }
        if (delta == 1) {
          out += 0.6 * bonus;
        } else if (delta == 2) {
          out += 0.3 * bonus;
        }
      }
    }
  }
  const double compound = profile.compoundIntervalPenalty.value_or(0);
  if (compound < 0) {
    for (const double x : p) {
      if (std::fabs(x - y) > 12) out += compound;
    }
  }
  return out;
}

// Chord completeness: root, third and fifth among the melody and the voices.
double chord_completeness(const VoicingNode& node, double melody_pitch, double bonus) {
  const double root = *node.chordRoot;
  const std::string quality = node.chordQuality.value_or("major");
  double third = 4;
  double fifth = 7;
  if (quality == "diminished") {
    third = 3;
    fifth = 6;
  } else if (quality == "augmented") {
    third = 4;
    fifth = 8;
  } else if (quality == "minor") {
    third = 3;
    fifth = 7;
  }
  std::vector<double> sounding{pitch_class(melody_pitch)};
  for (const double x : node.pitches) sounding.push_back(pitch_class(x));
  const bool has_root = contains(sounding, root);
  const bool has_third = contains(sounding, jsmath::js_rem12(root + third));
  const bool has_fifth = contains(sounding, jsmath::js_rem12(root + fifth));
  if (has_root && has_third && has_fifth) return bonus;
  if (has_root && (has_third != has_fifth)) return 0.3 * bonus;
  return 0;
}

// Neural prediction: the mean predicted probability of each voice's pitch
// class. A class the voice's list has no entry for counts as NaN; nothing is
// added when no voice is covered.
double neural_term(std::span<const double> p, const NeuralVoicingPrediction& prediction, double weight) {
  const std::size_t k = std::min(prediction.voiceProbabilities.size(), p.size());
  if (k == 0) return 0;
  double m = 0;
  for (std::size_t i = 0; i < k; ++i) {
    const std::vector<double>& list = prediction.voiceProbabilities[i];
    const double c = pitch_class(p[i]);
    const bool indexable = c >= 0 && std::trunc(c) == c && c < static_cast<double>(list.size());
    m += indexable ? list[static_cast<std::size_t>(c)] : kNaN;
  }
  return weight * (m / static_cast<double>(k));
}

// -------------------------------------------------------------------------
// Transition helpers.

double sign_of(double x) { return x > 0 ? 1.0 : -1.0; }

using MultiplierList = std::optional<std::vector<double>>;

// Multiplier of voice i of n from one list of the voice-role settings: the
// entries before the last belong to the upper voices in order (the last of
// them repeating), the last entry to the lowest voice; a single entry serves
// every voice.
double role_multiplier(const MultiplierList& list, std::size_t i, std::size_t n) {
  if (!list || list->empty()) return 1;
  const std::vector<double>& l = *list;
  if (l.size() == 1) return l[0];
  if (i + 1 == n) return l.back();
  return l[std::min(i, l.size() - 2)];
}

// One list of the profile's voice-role settings (absent without them).
const MultiplierList& role_list(const VoiceLeadingProfile& profile,
                                MultiplierList style_profiles::VoiceRoleConfig::*member) {
  static const MultiplierList none;
  if (!profile.voiceRoleConfig) return none;
  return (*profile.voiceRoleConfig).*member;
}

double bass_motion_value(double delta) {
  const double a = std::fabs(delta);
  if (a == 12) return 4;
  if (delta == 0) return -8;
  const double x = a < 12 ? a : jsmath::js_rem12(a);  // fmod is exact, and the identity below 12
  if (x == 11 || x == 6 || x == 10) return -5;
  if (x == 1) return 8;
  if (x == 2) return 10;
  if (x == 3) return 6;
  if (x == 4) return 5;
  if (x == 5 || x == 7) return 9;
  return 2;
}

double bass_position_value(double bass, double root) {
  const double y = jsmath::js_rem12((jsmath::js_rem12(bass) - root) + 12);
  if (y == 0) return 8;
  if (y == 7) return 4;
  if (y == 4 || y == 3) return 1;
  return -2;
}

// The pitch a dissonance that stayed unresolved was expected to reach.
std::optional<double> expected_target(const DissonanceType& d) {
  const std::string& e = d.expectedResolution;
  if (e == "stepwise-up") return d.pitch + 1;
  if (e == "stepwise-down") return d.pitch - 1;
  if (!d.direction) return std::nullopt;
  if (e == "return") {
    if (*d.direction == 1) return d.pitch - 1;
    if (*d.direction == -1) return d.pitch + 1;
  } else if (e == "continue-direction") {
    if (*d.direction == 1) return d.pitch + 1;
    if (*d.direction == -1) return d.pitch - 1;
  }
  return std::nullopt;
}

// Motion of the single new voice against the voices already written.
double existing_voice_context(const VoicingNode& previous, double p, const VoiceLeadingProfile& profile,
                              std::span<const double> existing_previous, std::span<const double> existing_current) {
  double iv = 0;
  double nearest = std::numeric_limits<double>::infinity();
  for (const double e : existing_current) {
    const double x = interval_class(p, e);
    if (x == 3 || x == 4 || x == 8 || x == 9) {
      iv += 6;
    } else if (x == 5 || x == 7) {
      iv += 3;
    } else if (x == 0) {
      iv += -6;
    } else if (x == 1 || x == 11) {
      iv += -4;
    }
    const double d = std::fabs(p - e);
    nearest = std::isnan(nearest) || std::isnan(d) ? kNaN : std::min(nearest, d);
  }
  if (nearest > 0 && nearest < 2) {
    iv += -6;
  } else if (nearest > 14) {
    iv += -3;
  }
  if (previous.pitches.size() == 1 && !existing_previous.empty()) {
    const double q = previous.pitches[0];
    const double my = p - q;
    const double parallel = profile.interVoiceParallelMotionPenalty.value_or(0);
    const double contrary = profile.interVoiceContraryBonus.value_or(4);
    const double oblique = profile.interVoiceObliqueBonus.value_or(0);
    const std::size_t count = std::min(existing_previous.size(), existing_current.size());
    for (std::size_t j = 0; j < count; ++j) {
      const double o = existing_current[j] - existing_previous[j];
      if (o != 0) {
        if (my != 0) {
          if (sign_of(o) == sign_of(my)) {
            if (parallel != 0) iv += parallel;
          } else {
            iv += contrary;
          }
        } else if (oblique != 0) {
          iv += oblique;
        }
      } else if (my != 0 && oblique != 0) {
        iv += oblique;
      }
      const double before = interval_class(q, existing_previous[j]);
      const double now = interval_class(p, existing_current[j]);
      if (before == now && (now == 0 || now == 7)) iv += -12;
    }
  }
  return iv;
}

}  // namespace

ResolvedMelodicLineConfig resolve_melodic_line_config(const std::optional<MelodicLineConfig>& config) {
  const MelodicLineConfig c = config.value_or(MelodicLineConfig{});
  ResolvedMelodicLineConfig out;
  out.checkpointBeats = c.checkpointBeats.value_or(std::vector<double>{0, 2});
  out.beatsPerMeasure = c.beatsPerMeasure.value_or(4);
  out.consonantIntervals = c.consonantIntervals.value_or(std::vector<double>{-9, -8, -4, -3, 0, 3, 4, 8, 9});
  out.placement = c.placement.value_or("either");
  out.minMelodySpacing = c.minMelodySpacing.value_or(2);
  out.melodicWindow = c.melodicWindow.value_or(12);
  out.dissonantStepPenalty = c.dissonantStepPenalty.value_or(-6);
  out.dissonantLeapPenalty = c.dissonantLeapPenalty.value_or(-12);
  out.dissonantResolutionBonus = c.dissonantResolutionBonus.value_or(6);
  out.staticNotePenalty = c.staticNotePenalty.value_or(-6);
  out.checkpointDissonancePenalty = c.checkpointDissonancePenalty.value_or(-40);
  return out;
}

std::optional<std::vector<double>> get_chord_tone_pcs(std::optional<double> root,
                                                      const std::optional<std::string>& quality) {
  if (!root) return std::nullopt;
  const std::string q = quality.value_or("major");
  std::vector<double> intervals;
  if (q == "diminished") {
    intervals = {0, 3, 6};
  } else if (q == "augmented") {
    intervals = {0, 4, 8};
  } else if (q == "dominant7") {
    intervals = {0, 4, 7, 10};
  } else if (q == "minor") {
    intervals = {0, 3, 7};
  } else {
    intervals = {0, 4, 7};
  }
  std::vector<double> out{*root};
  for (std::size_t i = 1; i < intervals.size(); ++i) {
    const double pc = jsmath::js_rem12(*root + intervals[i]);
    if (!contains(out, pc)) out.push_back(pc);
  }
  return out;
}

namespace {

// Whether `position` lies in the last fifth of a sequence of `period` positions.
bool late_in_period(double position, double period) {
  return period > 0 && std::fmod(position, period) / period > 0.8;
}

// The tension alignment with the lateness given.
double tension_alignment(const std::optional<std::vector<double>>& allowed_interval_classes, double interval,
                         double tension, bool late) {
  const double c = jsmath::js_rem12(std::fabs(interval));
  const bool low = tension < 0.3;
  if (in_set(kConsonantClasses, c)) return late && low ? 10 : 0;
  if (in_list(allowed_interval_classes, c)) return 0;
  if (tension > 0.6) return 8;
  if (low) return -12;
  return 0;
}

}  // namespace

double score_tension_alignment(const std::optional<std::vector<double>>& allowed_interval_classes, double interval,
                               double tension, double position, double period) {
  return tension_alignment(allowed_interval_classes, interval, tension, late_in_period(position, period));
}

double close_harmony_stack_third_reward(const VoicingNode& node, std::span<const double> other_voice_pitches,
                                        double melody_pitch, double reward) {
  if (!node.chordRoot) return 0;
  const std::string quality = node.chordQuality.value_or("major");
  const double offset = quality == "minor" || quality == "diminished" ? 3 : 4;
  const double third = jsmath::js_rem12(pitch_class(*node.chordRoot) + offset);
  const double m = pitch_class(melody_pitch);
  if (third == m) return 0;
  const double up = jsmath::js_rem12(jsmath::js_rem12(third - m) + 12);
  const double down = jsmath::js_rem12(jsmath::js_rem12(m - third) + 12);
  if (std::min(up, down) == 1) return 0;
  for (const double x : other_voice_pitches) {
    if (!std::isnan(x) && pitch_class(x) == third) return 0;
  }
  if (!node.pitches.empty() && pitch_class(node.pitches[0]) == third) return reward;
  return 0;
}

namespace {

// The roughness of a voicing: the psychoacoustic penalty of every pair of its
// pitches, summed pair by pair in order.
double voicing_roughness(std::span<const double> p) {
  double roughness = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t j = i + 1; j < p.size(); ++j) roughness += psychoacoustic_scoring::psychoacoustic_penalty(p[i], p[j]);
  }
  return roughness;
}

// The phrase-arc modifiers of a phrase position under the profile.
phrase_arc_scoring::PhraseArcModifiers phrase_arc_of(const VoiceLeadingProfile& profile, double phrase_position) {
  return phrase_arc_scoring::get_creativity_adjusted_modifiers(phrase_position, profile.arcSensitivity.value_or(0.7),
                                                               profile.creativityLevel.value_or(0));
}

// The melodic-expectation term of the last chord scored at one melody
// position: the other candidates of the position mostly share its chord.
struct ExpectationMemo {
  bool known = false;
  double root = 0;
  std::optional<std::string> quality;
  double value = 0;
};

// Whether the position is the song's last, as the emission reads it.
bool final_position(std::optional<double> position_index, std::optional<double> position_count) {
  return position_index && position_count && *position_index >= *position_count - 1;
}

// The terms of an emission that depend on the voicing, the melody pitch, the
// position's flags and whether it is the last alone (the look-ahead counts
// only by its key and mode): everything but the tension, the position, the
// next melody pitch, the phrase arc and the neural prediction. Positions
// that share a candidate list, a melody pitch and flags share these.
struct EmissionTerms {
  double z = 0;  // the shared accumulator, weighted 0.4
  double t = 0;  // doubling and distinct classes
  double f = 0;
  double x6 = 0;
  double x7 = 0;
  double x8 = 0;
  double x10 = 0;
  double x14 = 0;
  double x16 = 0;
  double x19 = 0;
  double x20 = 0;
  double x21 = 0;
};

EmissionTerms emission_terms(const VoicingNode& node, const VoiceLeadingProfile& profile,
                             const std::optional<MelodicLineConfig>& melodic_line_config, bool is_checkpoint,
                             bool is_phrase_end, bool is_strong_beat, bool is_final, double melody_pitch,
                             const std::optional<LookaheadContext>& lookahead) {
  const std::vector<double>& p = node.pitches;
  const std::size_t n = p.size();
  const double y = melody_pitch;
  const std::optional<std::vector<double>>& targets = profile.targetIntervalSemitones;
  const bool diatonic_interval = is_strategy(profile, "diatonic-interval");

  double z = 0;  // the shared accumulator, weighted 0.4
  double t = 0;  // doubling and distinct classes

  // Intervals against the melody.
  const double third_sixth = profile.thirdSixthBonus.value_or(0);
  const double unison = profile.unisonPenalty.value_or(0);
  for (const double x : p) {
    const double ic = interval_class(x, y);
    if (ic == 3 || ic == 4 || ic == 8 || ic == 9) {
      z += third_sixth;
    } else if (ic == 0) {
      z += unison;
    } else if (ic == 5 || ic == 7) {
      z += 0.3 * third_sixth;
    }
  }

  // Major-triad brightness.
  z += major_triad_brightness(node, profile, y, lookahead);

  // Voices doubling the melody an octave or more away.
  std::size_t doublings = 0;
  for (const double x : p) {
    if (x != y && interval_class(x, y) == 0) {
      t += is_final ? -130 : (is_phrase_end ? -90 : -50);
      ++doublings;
    }
  }
  if (doublings >= 2) t += static_cast<double>(doublings - 1) * -40;

  // Every voice on its own pitch class.
  // The classes of a usual voicing fit in place; a larger one takes a list.
  std::array<double, 8> few{};
  std::vector<double> many;
  std::span<double> classes(few.data(), std::min(n, few.size()));
  if (n > few.size()) {
    many.resize(n);
    classes = many;
  }
  for (std::size_t i = 0; i < n; ++i) classes[i] = pitch_class(p[i]);
  const std::size_t distinct = distinct_count(classes);
  if (n >= 3 && distinct == n) t += 10;

  // Voices above the melody.
  double x6 = 0;
  const double ceiling = profile.melodyCeilingPenalty.value_or(0);
  if (ceiling < 0) {
    for (const double x : p) {
      if (x > y) x6 += std::min(x - y, 12.0) * ceiling;
    }
  }

  // Voices too far from the melody.
  double x7 = 0;
  if (!diatonic_interval) {
    for (std::size_t i = 0; i < n; ++i) {
      const double limit = n > 1 && i + 1 == n ? 19 : 12;
      const double d = std::fabs(p[i] - y);
      if (d > limit) x7 += -(d - limit) * 8;
    }
  }

  // Spacing violations.
  double x8 = 0;
  const double spacing = profile.voiceSpacingViolationPenalty.value_or(0);
  if (spacing < 0) x8 = spacing_violations(p, y, spacing);

  // Duplicated pitch classes.
  const double duplicate = profile.voicingDuplicatePenalty.value_or(0);
  if (duplicate < 0 && n >= 2 && distinct < n) z += duplicate * static_cast<double>(n - distinct);

  // Target and compound intervals.
  const double x10 = target_intervals(p, y, profile);

  // Dissonance on a melodic-line checkpoint.
  if (is_strategy(profile, "melodic-line") && is_checkpoint) {
    const ResolvedMelodicLineConfig resolved = resolve_melodic_line_config(melodic_line_config);
    const std::vector<double> consonant = consonant_classes(resolved);
    for (const double x : p) {
      if (!contains(consonant, interval_class(x, y))) z += resolved.checkpointDissonancePenalty;
    }
  }

  // Chord-tone fit at a phrase end.
  double f = 0;
  if (is_phrase_end && !diatonic_interval) {
    const std::optional<std::vector<double>> chord = get_chord_tone_pcs(node.chordRoot, node.chordQuality);
    if (n > 0) {
      const double closest = p[nearest_index(p, y)];
      if (!chord) {
        const double ic = interval_class(closest, y);
        if (in_set(kConsonantClasses, ic)) {
          z += 12;
          if (ic == 0 || ic == 7) z += 10;
        } else {
          z += -28;
        }
      } else {
        const double pc = pitch_class(closest);
        if (contains(*chord, pc)) {
          z += 12;
          if (pc == *node.chordRoot || pc == jsmath::js_rem12(7 + *node.chordRoot)) z += 10;
        } else {
          z += -28;
        }
      }
    }
    for (const double x : p) {
      const bool chord_tone =
          chord ? contains(*chord, pitch_class(x)) : in_set(kConsonantClasses, interval_class(x, y));
      if (chord_tone) {
        f += is_final ? 40 : 25;
      } else {
        f += is_final ? -80 : -50;
      }
    }
  }

  // Picardy third in a minor key.
  double x14 = 0;
  const double picardy = profile.picardyThirdInclusionBonus.value_or(0);
  if (lookahead && lookahead->isMinor && node.chordQuality.value_or("major") == "major" && node.chordRoot &&
      picardy > 0 && *node.chordRoot == lookahead->tonic) {
    const double major_third = jsmath::js_rem12(*node.chordRoot + 4);
    const bool has_third = std::any_of(p.begin(), p.end(), [&](double x) { return pitch_class(x) == major_third; });
    x14 = has_third ? picardy : 0;
  }

  // A brighter interval at a phrase end.
  const double brighter = profile.phraseEndBrighterIntervalBonus.value_or(0);
  if (is_phrase_end && lookahead && !lookahead->isMinor && brighter > 0) {
    for (const double x : p) {
      const double ic = interval_class(x, y);
      if (ic == 4 || ic == 9) z += brighter;
    }
  }

  // Dissonance against the melody, heavier on a strong beat.
  double x16 = 0;
  for (const double x : p) {
    const double ic = interval_class(x, y);
    if (in_list(targets, ic)) continue;
    if (ic == 1 || ic == 11) {
      x16 += is_strong_beat ? -100 : -80;
    } else if (ic == 2 || ic == 6 || ic == 10) {
      x16 += is_strong_beat ? -25 : -15;
    }
  }

  // Substitution chords.
  double x19 = 0;
  if (node.source && *node.source == "substitution") x19 = -profile.substitutionPenalty.value_or(0);

  // Spread of neighbouring voices.
  double x20 = 0;
  const double spread = profile.registerSpreadBonus.value_or(0);
  if (spread > 0 && n > 2) {
    const double target_spread = profile.targetVoiceSpread.value_or(7);
    for (std::size_t i = 1; i < n; ++i) {
      const double e = std::fabs((p[i - 1] - p[i]) - target_spread);
      if (e <= 2) {
        x20 += spread;
      } else if (e <= 5) {
        x20 += 0.3 * spread;
      }
    }
  }

  // Chord completeness.
  double x21 = 0;
  const double completeness = profile.chordCompletenessBonus.value_or(0);
  if (completeness > 0 && node.chordRoot && n >= 2) x21 = chord_completeness(node, y, completeness);

  return {z, t, f, x6, x7, x8, x10, x14, x16, x19, x20, x21};
}

// The emission score from its position-free terms, with the voicing's
// roughness and harmonicity, and the phrase-arc modifiers of the phrase
// position (when there is one), given; `expectation` (when given) keeps the
// position's last expectation term.
double emission_from_terms(const EmissionTerms& k, const VoicingNode& node, const VoiceLeadingProfile& profile,
                           double melody_pitch, double tension, std::optional<double> phrase_position,
                           std::optional<double> position_index, std::optional<double> position_count,
                           double neural_weight, const std::optional<LookaheadContext>& lookahead,
                           const NeuralVoicingPrediction* neural_prediction, double roughness, double harmonicity,
                           const phrase_arc_scoring::PhraseArcModifiers* arc, ExpectationMemo* expectation) {
  const std::vector<double>& p = node.pitches;
  const std::size_t n = p.size();
  const double y = melody_pitch;
  const std::optional<std::vector<double>>& targets = profile.targetIntervalSemitones;

  // Normalised roughness.
  double r = roughness / -50;
  if (r > 1) r = 1;
  if (r < 0) r = 0;

  // Tension alignment.
  double x17 = 0;
  if (position_index) {
    const bool late = late_in_period(*position_index, position_count.value_or(0));
    for (const double x : p) x17 += tension_alignment(targets, x - y, tension, late);
  }

  // Melodic expectation.
  double x18 = 0;
  if (lookahead && node.chordRoot) {
    if (expectation != nullptr && expectation->known && tsr::same_bits(expectation->root, *node.chordRoot) &&
        expectation->quality == node.chordQuality) {
      x18 = expectation->value;
    } else {
      melody_expectation::MelodyLookaheadContext context;
      context.currentPitch = y;
      context.nextPitch = lookahead->nextMelodyPitch;
      context.tonic = lookahead->tonic;
      context.isMinor = lookahead->isMinor;
      context.currentChordRoot = *node.chordRoot;
      context.currentChordQuality = node.chordQuality.value_or("major");
      x18 = melody_expectation::score_melody_lookahead(context) * 1.5;
      if (expectation != nullptr) *expectation = {true, *node.chordRoot, node.chordQuality, x18};
    }
  }

  // Combination, in this order.
  const double a = ((1 - std::fabs(r - tension)) * 3) * 5 + (harmonicity * 30 + (roughness + 50)) * 0.2;
  double s = k.z * 0.4 + a;
  s += x18;
  s += x17;
  s += k.x19;
  s += k.x10;
  s += k.x14;
  s += k.x20;
  s += k.x6;
  s += k.x7;
  s += k.x8;
  s += k.x21;
  s += k.x16;
  s += k.t;
  s += k.f;

  // Phrase arc, from the first voice's interval with the melody.
  if (phrase_position) {
    const phrase_arc_scoring::PhraseArcModifiers& mods = *arc;
    const double c = n > 0 ? interval_class(p[0], y) : kNaN;
    if (in_set(kConsonantClasses, c)) {
      s += (mods.consonanceBonus - 1) * 8;
    } else {
      if (in_set(kDissonantClasses, c) && !in_list(targets, c)) s += (1 - mods.dissonanceTolerance) * -10;
      if (!in_list(targets, c) && mods.resolutionPressure > 0.5) s += mods.resolutionPressure * -8;
    }
  }

  // Neural prediction.
  if (neural_prediction != nullptr && neural_weight > 0) s += neural_term(p, *neural_prediction, neural_weight);

  return s;
}

// The emission score with the voicing's roughness and harmonicity, and the
// phrase-arc modifiers of the phrase position (when there is one), given.
double emission_score(const VoicingNode& node, const VoiceLeadingProfile& profile,
                      const std::optional<MelodicLineConfig>& melodic_line_config, bool is_checkpoint,
                      bool is_phrase_end, bool is_strong_beat, double melody_pitch, double tension,
                      std::optional<double> phrase_position, std::optional<double> position_index,
                      std::optional<double> position_count, double neural_weight,
                      const std::optional<LookaheadContext>& lookahead,
                      const NeuralVoicingPrediction* neural_prediction, double roughness, double harmonicity,
                      const phrase_arc_scoring::PhraseArcModifiers* arc) {
  const EmissionTerms terms =
      emission_terms(node, profile, melodic_line_config, is_checkpoint, is_phrase_end, is_strong_beat,
                     final_position(position_index, position_count), melody_pitch, lookahead);
  return emission_from_terms(terms, node, profile, melody_pitch, tension, phrase_position, position_index,
                             position_count, neural_weight, lookahead, neural_prediction, roughness, harmonicity, arc,
                             nullptr);
}
}  // namespace

double calculate_emission_score(const VoicingNode& node, const VoiceLeadingProfile& profile,
                                const std::optional<MelodicLineConfig>& melodic_line_config, bool is_checkpoint,
                                bool is_phrase_end, bool is_strong_beat, double melody_pitch, double tension,
                                std::optional<double> phrase_position, std::optional<double> position_index,
                                std::optional<double> position_count, double neural_weight,
                                const std::optional<LookaheadContext>& lookahead,
                                const std::optional<NeuralVoicingPrediction>& neural_prediction) {
  std::optional<phrase_arc_scoring::PhraseArcModifiers> arc;
  if (phrase_position) arc = phrase_arc_of(profile, *phrase_position);
  return emission_score(node, profile, melodic_line_config, is_checkpoint, is_phrase_end, is_strong_beat,
                        melody_pitch, tension, phrase_position, position_index, position_count, neural_weight,
                        lookahead, neural_prediction ? &*neural_prediction : nullptr, voicing_roughness(node.pitches),
                        psychoacoustic_scoring::voicing_harmonicity_score(node.pitches), arc ? &*arc : nullptr);
}

const continuity_scoring::ContinuityPenaltyConfig& viterbi_leap_continuity_config() {
  static const continuity_scoring::ContinuityPenaltyConfig config = [] {
    continuity_scoring::ContinuityPenaltyConfig c;
    c.bands.push_back({11, 52, 28, 11, std::nullopt});
    c.bands.push_back({8, 8, 8, 8, std::nullopt});
    c.fallbackLinear = 0;
    return c;
  }();
  return config;
}

namespace {

// Values of a function of a whole number of semitones 0 to 127, made once.
using SemitoneTable = std::array<double, 128>;

// The index of a whole number of semitones 0 to 127, or -1.
[[gnu::always_inline]] inline int semitone_index(double a) {
  if (!(a >= 0 && a < 128)) return -1;
  const int k = static_cast<int>(a);
  return k == a ? k : -1;
}

// The continuity cost of a leap of `a` semitones under the leap continuity
// configuration; whole leaps up to 127 come from a table of the same values.
const SemitoneTable& leap_cost_table() {
  static const SemitoneTable table = [] {
    SemitoneTable costs{};
    for (std::size_t k = 0; k < costs.size(); ++k) {
      costs[k] = continuity_scoring::score_continuity_delta(viterbi_leap_continuity_config(), static_cast<double>(k), 1);
    }
    return costs;
  }();
  return table;
}
[[gnu::always_inline]] inline double leap_continuity_cost(const SemitoneTable& table, double a) {
  const int k = semitone_index(a);
  if (k >= 0) return table[static_cast<std::size_t>(k)];
  return continuity_scoring::score_continuity_delta(viterbi_leap_continuity_config(), a, 1);
}

// The bass motion value of a move of `delta` semitones; it depends on the
// size of the move only, so whole sizes up to 127 come from a table.
const SemitoneTable& bass_motion_table() {
  static const SemitoneTable table = [] {
    SemitoneTable values{};
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = bass_motion_value(static_cast<double>(k));
    return values;
  }();
  return table;
}
[[gnu::always_inline]] inline double bass_motion(const SemitoneTable& table, double delta) {
  const int k = semitone_index(std::fabs(delta));
  if (k >= 0) return table[static_cast<std::size_t>(k)];
  return bass_motion_value(delta);
}

// Voice-leading cost of two voicings whose pitches are already sorted
// (NaN last), the same sums as voice_leading_graph::voice_leading_cost.
[[gnu::always_inline]] inline double sorted_voice_leading_cost(std::span<const double> a, std::span<const double> b) {
  if (a.empty() || b.empty()) return 0;
  if (a.size() == 1 && b.size() == 1) return std::fabs(a[0] - b[0]);
  const std::size_t n = std::min(a.size(), b.size());
  double cost = 0;
  for (std::size_t i = 0; i < n; ++i) cost += std::fabs(a[i] - b[i]);
  const std::size_t extra = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  return cost + 12 * static_cast<double>(extra);
}

// Number of parallel fifths and octaves between two verticals, each made of an
// optional melody pitch on top of the voices; the count that
// constraint_satisfaction::detect_parallel_perfects finds, without building it.
std::size_t parallel_perfect_count(std::optional<double> previous_top, std::span<const double> previous,
                                   std::optional<double> current_top, std::span<const double> current) {
  const std::size_t before_size = previous.size() + (previous_top ? 1 : 0);
  const std::size_t after_size = current.size() + (current_top ? 1 : 0);
  if (before_size < 2 || after_size < 2) return 0;
  const auto before = [&](std::size_t k) {
    return previous_top ? (k == 0 ? *previous_top : previous[k - 1]) : previous[k];
  };
  const auto after = [&](std::size_t k) { return current_top ? (k == 0 ? *current_top : current[k - 1]) : current[k]; };
  const std::size_t n = std::min(before_size, after_size);
  std::size_t found = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double move_i = after(i) - before(i);
    if (!(move_i != 0)) continue;
    for (std::size_t j = i + 1; j < n; ++j) {
      const double move_j = after(j) - before(j);
      if (!((move_i > 0 && move_j > 0) || (move_i < 0 && move_j < 0))) continue;
      const double b = jsmath::js_rem12(std::fabs(before(i) - before(j)));
      const double a = jsmath::js_rem12(std::fabs(after(i) - after(j)));
      if ((b == 7 && a == 7) || (b == 0 && a == 0)) ++found;
    }
  }
  return found;
}

// Perfect-interval classes of every pair of a vertical made of a melody pitch
// on top of a voicing's pitches, row-major over the (size + 1)-square: 1 for a
// fifth class, 2 for a unison or octave class, 0 for anything else.
// The classes are appended to `classes`.
void append_perfect_classes(double melody_pitch, std::span<const double> pitches,
                            std::vector<unsigned char>& classes) {
  const std::size_t k = pitches.size() + 1;
  const auto at = [&](std::size_t i) { return i == 0 ? melody_pitch : pitches[i - 1]; };
  const std::size_t base = classes.size();
  classes.resize(base + k * k, 0);
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = i + 1; j < k; ++j) {
      const double c = jsmath::js_rem12(std::fabs(at(i) - at(j)));
      classes[base + i * k + j] = c == 7 ? 1 : (c == 0 ? 2 : 0);
    }
  }
}

// The parallel-perfect count of two melody-topped verticals from their
// precomputed perfect-interval classes; the same count as parallel_perfect_count.
std::size_t parallel_perfect_count_from_classes(double previous_top, std::span<const double> previous,
                                                std::span<const unsigned char> previous_classes, double current_top,
                                                std::span<const double> current,
                                                std::span<const unsigned char> current_classes) {
  const std::size_t before_size = previous.size() + 1;
  const std::size_t after_size = current.size() + 1;
  const std::size_t n = std::min(before_size, after_size);
  std::size_t found = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double move_i = (i == 0 ? current_top : current[i - 1]) - (i == 0 ? previous_top : previous[i - 1]);
    if (!(move_i != 0)) continue;
    for (std::size_t j = i + 1; j < n; ++j) {
      const double move_j = current[j - 1] - previous[j - 1];
      if (!((move_i > 0 && move_j > 0) || (move_i < 0 && move_j < 0))) continue;
      const unsigned char b = previous_classes[i * before_size + j];
      if (b != 0 && b == current_classes[i * after_size + j]) ++found;
    }
  }
  return found;
}

// The profile's settings every transition reads, looked up once.
struct TransitionConstants {
  explicit TransitionConstants(const VoiceLeadingProfile& profile)
      : common_list(role_list(profile, &style_profiles::VoiceRoleConfig::commonToneMultipliers)),
        step_list(role_list(profile, &style_profiles::VoiceRoleConfig::stepwiseMultipliers)),
        leap_list(role_list(profile, &style_profiles::VoiceRoleConfig::leapPenaltyMultipliers)),
        contrary_list(role_list(profile, &style_profiles::VoiceRoleConfig::contraryMotionMultipliers)),
        melodic_line(is_strategy(profile, "melodic-line")),
        diatonic_interval(is_strategy(profile, "diatonic-interval")),
        large_leap(defaults::switches::large_leap_penalty().value_or(profile.largeLeapPenalty.value_or(-10))),
        parallel_perfect(defaults::switches::parallel_perfect_penalty().value_or(profile.parallelPerfectPenalty)),
        track_dissonance(profile.trackDissonanceResolution.value_or(true)),
        tritone_half(jsmath::js_round(profile.tritoneLeapPenalty.value_or(0) * 0.5)) {
    const style_profiles::DissonanceResolutionConfig config =
        profile.dissonanceResolutionConfig.value_or(style_profiles::DissonanceResolutionConfig{});
    proper = config.properResolutionBonus.value_or(8);
    acceptable = config.acceptableResolutionBonus.value_or(4);
    timeout = config.unresolvedTimeoutPenalty.value_or(-12);
    max_age = config.maxDissonanceAge.value_or(2);
    phrase_end_unresolved = config.phraseEndUnresolvedPenalty.value_or(-20);
    for (std::size_t n = 1; n <= kGainVoices; ++n) {
      RoleGains& g = gains[n];
      for (std::size_t i = 0; i < n; ++i) {
        g.common[i] = profile.commonToneBonus * role_multiplier(common_list, i, n);
        g.step[i] = profile.stepwiseBonus * role_multiplier(step_list, i, n);
        g.leap_mu[i] = role_multiplier(leap_list, i, n);
        g.leap[i] = large_leap * g.leap_mu[i];
        g.contrary[i] = profile.contraryMotionBonus * role_multiplier(contrary_list, i, n);
      }
    }
  }
  // The role-multiplied terms of each voice i of a pair of n voices, for n up
  // to kGainVoices: the same products the terms would compute.
  static constexpr std::size_t kGainVoices = 8;
  struct RoleGains {
    std::array<double, kGainVoices> common{};
    std::array<double, kGainVoices> step{};
    std::array<double, kGainVoices> leap_mu{};
    std::array<double, kGainVoices> leap{};
    std::array<double, kGainVoices> contrary{};
  };
  std::array<RoleGains, kGainVoices + 1> gains{};
  const SemitoneTable& leap_costs = leap_cost_table();
  const SemitoneTable& bass_motions = bass_motion_table();
  const MultiplierList& common_list;
  const MultiplierList& step_list;
  const MultiplierList& leap_list;
  const MultiplierList& contrary_list;
  bool melodic_line;
  bool diatonic_interval;
  double large_leap;
  double parallel_perfect;
  bool track_dissonance;
  // Half the tritone-leap penalty, rounded: the minor third's weight.
  double tritone_half;
  double proper = 0;
  double acceptable = 0;
  double timeout = 0;
  double max_age = 0;
  double phrase_end_unresolved = 0;
};

// How one transition is scored: `record` (when set) receives the transition
// record, otherwise only the score is computed; sorted pitches (when given)
// spare the sorting; `motion` is a reusable buffer for the score-only case.
struct TransitionWork {
  TransitionScoreResult* record = nullptr;
  // With a record: fill the record alone and leave the score out (0), for an
  // edge whose score is known already.
  bool record_only = false;
  std::span<const double> previous_sorted;
  std::span<const double> current_sorted;
  std::vector<double>* motion = nullptr;
  // Perfect-interval classes of both verticals under the melody pitches the
  // transition is given (both present); empty when not precomputed.
  std::span<const unsigned char> previous_classes;
  std::span<const unsigned char> current_classes;
  // The phrase-arc modifiers of the transition's phrase position, when known.
  const phrase_arc_scoring::PhraseArcModifiers* arc_modifiers = nullptr;
  // The profile's settings, when looked up already.
  const TransitionConstants* constants = nullptr;
  // The current candidate's bass-position value, when computed already.
  std::optional<double> bass_position;
  // The voice independence of the two voicings, when computed already.
  std::optional<double> independence;
  // The resolved melodic-line settings and their consonant interval classes,
  // when resolved already.
  const ResolvedMelodicLineConfig* melodic_line = nullptr;
  std::span<const double> consonant;
};

// The terms of a transition that depend on the two voicings and the position
// only, not on the predecessor's state; each is computed as the score uses it.
struct PairTerms {
  double vlc = 0;
  double ct = 0;
  double sw = 0;
  double ll = 0;
  double cont = 0;
  double par = 0;
  double con = 0;
  double io = 0;
  double sh = 0;
  double iv = 0;
  double pe = 0;
  double bass_motion = 0;
  double pp = 0;
  double ov = 0;
  double cr = 0;
  double tr = 0;
  double mlm = 0;
  double mld = 0;
};

// The pair terms of two voicings that both have pitches; `m` receives the
// voices' motions (as many as the smaller voicing has pitches).
[[gnu::always_inline]] inline void pair_terms(PairTerms& p, std::vector<double>& m, const TransitionWork& work,
                                              const TransitionConstants& settings, const VoicingNode& previous, const VoicingNode& current, const VoiceLeadingProfile& profile,
                double melody_motion, std::optional<double> previous_melody_pitch,
                std::optional<double> current_melody_pitch, const std::optional<MelodicLineConfig>& melodic_line_config,
                bool is_checkpoint, bool is_phrase_end, std::span<const double> existing_previous_pitches,
                std::span<const double> existing_current_pitches) {
  const std::vector<double>& prev = previous.pitches;
  const std::vector<double>& cur = current.pitches;
  const std::size_t n = std::min(prev.size(), cur.size());
  m.resize(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = cur[i] - prev[i];
  const double mm = melody_motion;

  // Voice-leading cost.
  p.vlc = work.previous_sorted.empty() || work.current_sorted.empty()
              ? voice_leading_graph::voice_leading_cost(prev, cur)
              : sorted_voice_leading_cost(work.previous_sorted, work.current_sorted);

  // Per voice, each sum in voice order: common tones, steps, large leaps and
  // their continuity cost, and the motion against the melody.
  const TransitionConstants::RoleGains* gains =
      n <= TransitionConstants::kGainVoices ? &settings.gains[n] : nullptr;
  const double large_leap = settings.large_leap;
  const bool diatonic_interval = settings.diatonic_interval;
  const double sigma = sign_of(mm);
  const double parallel_motion = profile.parallelMotionPenalty.value_or(0);
  double ct = 0;
  double sw = 0;
  double ll = 0;
  double cont = 0;
  double par = 0;
  double con = 0;
  // The sums over the voices that follow, each in voice order, made in the
  // same pass: held inner voices while the melody moves, the voices moving
  // with and against the melody, melodic-line motion and tritone leaps.
  const double inner_oblique = profile.innerVoiceObliqueBonus.value_or(0);
  const bool oblique = inner_oblique > 0 && mm != 0 && cur.size() > 1;
  const std::size_t oblique_first = n <= 2 ? 0 : 1;
  double io = 0;
  std::size_t same = 0;
  std::size_t other = 0;
  double mlm = 0;
  const bool tritones = profile.tritoneLeapPenalty && *profile.tritoneLeapPenalty < 0;
  const double tritone = profile.tritoneLeapPenalty.value_or(0);
  double tr = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = m[i];
    const double a = std::fabs(x);
    if (oblique && i >= oblique_first && i + 2 <= n && x == 0) io += inner_oblique;
    if (settings.melodic_line) {
      if (a > 2 && a <= 4) {
        mlm += -5;
      } else if (a > 4 && a <= 7) {
        mlm += -8;
      } else if (a > 7) {
        mlm += -12;
      }
    }
    if (tritones) {
      if (a == 6) {
        tr += tritone;
      } else if (a == 3) {
        tr += settings.tritone_half;
      }
    }
    if (x == 0) {
      ct += gains != nullptr ? gains->common[i] : profile.commonToneBonus * role_multiplier(settings.common_list, i, n);
    }
    if (x != 0 && a <= 2) {
      sw += gains != nullptr ? gains->step[i] : profile.stepwiseBonus * role_multiplier(settings.step_list, i, n);
    }
    if (a > 7) {
      const double mu = gains != nullptr ? gains->leap_mu[i] : role_multiplier(settings.leap_list, i, n);
      ll += gains != nullptr ? gains->leap[i] : large_leap * mu;
      if (!diatonic_interval) cont -= mu * leap_continuity_cost(settings.leap_costs, a);
    }
    bool with_melody = false;
    bool contrary = false;
    if (mm == 0) {
      with_melody = x == 0;
    } else if (x != 0) {
      with_melody = sign_of(x) == sigma;
      contrary = !with_melody;
    }
    if (mm != 0 && with_melody) ++same;
    if (contrary) ++other;
    if (with_melody) par += parallel_motion;
    if (contrary) {
      con += gains != nullptr ? gains->contrary[i]
                              : profile.contraryMotionBonus * role_multiplier(settings.contrary_list, i, n);
    }
  }
  p.ct = ct;
  p.sw = sw;
  p.ll = ll;
  p.cont = cont;
  p.par = par;
  p.con = con;

  // Held inner voices while the melody moves.
  p.io = io;

  // A single held voice.
  double sh = 0;
  const double held_bonus = profile.innerVoiceCommonToneDirectBonus.value_or(0);
  if (prev.size() == 1 && cur.size() == 1 && held_bonus > 0 && m[0] == 0) sh = held_bonus;
  p.sh = sh;

  // The single new voice against the voices already written.
  double iv = 0;
  if (cur.size() == 1 && !existing_current_pitches.empty()) {
    iv = existing_voice_context(previous, cur[0], profile, existing_previous_pitches, existing_current_pitches);
  }
  p.iv = iv;

  // Motion of the voice nearest the melody into a phrase end.
  double pe = 0;
  if (is_phrase_end && current_melody_pitch) {
    const std::size_t k = nearest_index(cur, *current_melody_pitch);
    if (k < n) {
      const double a = std::fabs(m[k]);
      if (a > 0 && a <= 4) {
        pe = 8;
      } else if (m[k] == 0) {
        pe = 0;
      } else if (a > 4) {
        pe = (a - 4) * -6;
      }
    }
  }
  p.pe = pe;

  // Voices moving in lockstep.
  par = p.par;
  const double lockstep = profile.antiLockstepPenalty.value_or(0);
  if (lockstep != 0 && mm != 0 && cur.size() > 1) {
    if (same >= 2 && other == 0) par += lockstep * (static_cast<double>(same) / static_cast<double>(n));
  }
  p.par = par;

  // Melodic-line motion.
  p.mlm = mlm;

  // Parallel perfect intervals, the melody counted as the top voice.
  double pp = 0;
  const double parallel_perfect = settings.parallel_perfect;
  if (parallel_perfect < 0) {
    const bool classed = !work.previous_classes.empty() && !work.current_classes.empty() &&
                         previous_melody_pitch && current_melody_pitch;
    const auto k = static_cast<double>(
        classed ? parallel_perfect_count_from_classes(*previous_melody_pitch, prev, work.previous_classes,
                                                      *current_melody_pitch, cur, work.current_classes)
                : parallel_perfect_count(previous_melody_pitch, prev, current_melody_pitch, cur));
    const auto c = static_cast<double>(cur.size());
    pp = (((c - 1) * 0.5 + 1) * parallel_perfect) * k;
  }
  p.pp = pp;

  // Overlaps with the neighbouring voice's previous pitch.
  double ov = 0;
  const double overlap = profile.voiceOverlapPenalty.value_or(0);
  if (previous_melody_pitch && current_melody_pitch && overlap < 0) {
    // Both verticals with the melody on top: voice i sits at place i + 1.
    double above_previous = *previous_melody_pitch;
    double above_current = *current_melody_pitch;
    for (std::size_t i = 0; i < n; ++i) {
      if (above_previous < cur[i]) ov += std::min(cur[i] - above_previous, 12.0) * overlap;
      if (above_current < prev[i]) ov += std::min(prev[i] - above_current, 12.0) * overlap;
      above_previous = prev[i];
      above_current = cur[i];
    }
  }
  p.ov = ov;

  // Voices crossing each other.
  double cr = 0;
  const double crossing = profile.voiceCrossingPenalty.value_or(0);
  if (prev.size() > 1 && cur.size() > 1 && crossing < 0) {
    for (std::size_t i = 0; i < prev.size() && i < cur.size(); ++i) {
      for (std::size_t j = i + 1; j < prev.size(); ++j) {
        const double a = prev[i] - prev[j];
        const double b = cur[i] - (j < cur.size() ? cur[j] : kNaN);
        if ((a > 0 && b < 0) || (a < 0 && b > 0)) cr += crossing;
      }
    }
  }
  p.cr = cr;

  // Tritone leaps (and minor thirds at half weight).
  p.tr = tr;

  // Dissonance of a melodic line against the melody.
  double mld = 0;
  if (settings.melodic_line && previous_melody_pitch && current_melody_pitch) {
    std::optional<ResolvedMelodicLineConfig> own_resolved;
    std::vector<double> own_consonant;
    const ResolvedMelodicLineConfig& resolved =
        work.melodic_line != nullptr ? *work.melodic_line
                                     : own_resolved.emplace(resolve_melodic_line_config(melodic_line_config));
    if (work.melodic_line == nullptr) own_consonant = consonant_classes(resolved);
    const std::span<const double> consonant =
        work.melodic_line != nullptr ? work.consonant : std::span<const double>(own_consonant);
    for (std::size_t i = 0; i < n; ++i) {
      const bool was_dissonant = !contains(consonant, interval_class(prev[i], *previous_melody_pitch));
      const bool is_dissonant = !contains(consonant, interval_class(cur[i], *current_melody_pitch));
      const bool step = std::fabs(m[i]) <= 2;
      if (!is_dissonant && was_dissonant && step) mld += resolved.dissonantResolutionBonus;
      if (is_dissonant) {
        if (is_checkpoint) {
          mld += resolved.checkpointDissonancePenalty;
        } else {
          mld += step ? resolved.dissonantStepPenalty : resolved.dissonantLeapPenalty;
        }
      }
      if (m[i] == 0) mld += resolved.staticNotePenalty;
    }
  }
  p.mld = mld;

  // The bass's motion.
  p.bass_motion = bass_motion(settings.bass_motions, cur.back() - prev.back());
}

// The two terms of a transition that depend on the predecessor's state; the
// record (when asked for) gets the new leap counts.
struct StateTerms {
  double cl = 0;
  double lr = 0;
};

StateTerms state_terms(const std::vector<double>& m, const TransitionConstants& settings,
                       const VoiceLeadingProfile& profile, std::span<const double> previous_intervals,
                       std::span<const double> previous_leap_counts, TransitionScoreResult* record) {
  const std::size_t n = m.size();
  const double large_leap = settings.large_leap;
  // Consecutive leaps.
  double cl = 0;
  if (large_leap != 0) {
    if (record != nullptr) record->consecutiveLeapCounts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double c = (i < previous_leap_counts.size() ? previous_leap_counts[i] : 0) + 1;
      if (std::fabs(m[i]) > 5) {
        if (record != nullptr) record->consecutiveLeapCounts.push_back(c);
        if (c >= 2) cl += std::max(-35.0, (c - 2) * -5 + -15);
      } else if (record != nullptr) {
        record->consecutiveLeapCounts.push_back(0);
      }
    }
  }

  // Leap recovery.
  double lr = 0;
  if (profile.requireLeapRecovery) {
    const std::size_t count = std::min(n, previous_intervals.size());
    for (std::size_t i = 0; i < count; ++i) {
      const double pm = previous_intervals[i];
      if (!(std::fabs(pm) > 5)) continue;
      const double a = std::fabs(m[i]);
      const double sign_m = m[i] > 0 ? 1.0 : (m[i] < 0 ? -1.0 : 0.0);
      const bool recovered = a >= 1 && a <= 2 && sign_m != sign_of(pm);
      if (!recovered) lr += -15;
    }
  }

  return {cl, lr};
}

// The transition score from its terms, in the order of the score's
// definition; `indep_term` is the weighted voice independence, `arc` the
// phrase-arc modifiers (absent without a phrase position), `held_top` whether
// voice 0 holds its pitch, d1 and d2 the two dissonance sums.
[[gnu::always_inline]] inline double combine_transition(const PairTerms& p, const StateTerms& st, double indep_term,
                                                       double bass_position,
                          const VoiceLeadingProfile& profile, const phrase_arc_scoring::PhraseArcModifiers* arc,
                          bool held_top, double d1, double d2) {
  double w = p.ct - p.vlc;
  w += p.sw;
  w += p.con;
  w += p.par;
  w += p.ll;
  w += st.lr;
  w += st.cl;
  w += p.pp;
  w += p.mld;
  w += p.mlm;
  w += p.pe;
  w += p.io;
  w = w * 0.4;
  double s = indep_term + w;
  s = (p.bass_motion + bass_position) * profile.bassWeight.value_or(0.25) + s;
  s = p.ov + s;
  s = p.cr + s;
  s = p.tr + s;
  s = p.sh + s;
  s = p.cont + s;

  // Phrase arc.
  if (arc != nullptr) {
    if (p.ll < 0) s = (arc->leapPenaltyMultiplier - 1) * p.ll + s;
    if (arc->motionEncouragement > 0.5 && held_top) s += (arc->motionEncouragement - 0.5) * -8;
  }

  // The existing voices' context.
  if (p.iv != 0) s += p.iv * profile.interVoiceContextWeight.value_or(0);
  return (s + d1) + d2;
}

// The rest of a transition's score, from its pair and state terms, the
// motions `m` and the predecessor's open dissonances; the record (when asked
// for) gets the motions and the new dissonances.
double finish_transition(
    const PairTerms& p, const StateTerms& st, std::vector<double>& m, const TransitionWork& work,
    const TransitionConstants& settings, const VoicingNode& previous, const VoicingNode& current,
    const VoiceLeadingProfile& profile, double melody_motion, std::optional<double> previous_melody_pitch,
    std::optional<double> current_melody_pitch, std::optional<double> phrase_position,
    std::optional<double> position_index, bool is_checkpoint, bool is_phrase_end,
    std::span<const std::optional<DissonanceType>> previous_dissonances) {
  TransitionScoreResult* const record = work.record;
  const bool scored = record == nullptr || !work.record_only;
  const std::vector<double>& prev = previous.pitches;
  const std::vector<double>& cur = current.pitches;
  const std::size_t n = m.size();
  const double mm = melody_motion;

  // Independence.
  const double indep = !scored ? 0.0
                       : work.independence
                           ? *work.independence
                           : voice_independence::voice_independence_score(mm, previous, current);

  // The bass's place in the chord.
  const double bass_position = !scored ? 0.0
                               : work.bass_position
                                   ? *work.bass_position
                                   : bass_position_value(cur.back(), current.chordRoot.value_or(0));

  // Phrase arc.
  std::optional<phrase_arc_scoring::PhraseArcModifiers> own_arc;
  const phrase_arc_scoring::PhraseArcModifiers* arc = nullptr;
  if (scored && phrase_position) {
    arc = work.arc_modifiers != nullptr
              ? work.arc_modifiers
              : &own_arc.emplace(phrase_arc_scoring::get_creativity_adjusted_modifiers(
                    *phrase_position, profile.arcSensitivity.value_or(0.7), profile.creativityLevel.value_or(0)));
  }

  // Dissonance resolution.
  double d1 = 0;
  double d2 = 0;
  if (record != nullptr) record->newDissonances.assign(n, std::nullopt);
  if (settings.track_dissonance) {
    const double proper = settings.proper;
    const double acceptable = settings.acceptable;
    const double timeout = settings.timeout;
    const double max_age = settings.max_age;
    const double phrase_end_unresolved = settings.phrase_end_unresolved;
    const std::span<const std::optional<DissonanceType>> open = previous_dissonances;
    // First pass: resolutions and near misses of every open dissonance; the
    // score's alone.
    const std::size_t first = scored ? std::min(open.size(), cur.size()) : 0;
    for (std::size_t u = 0; u < first; ++u) {
      if (!open[u]) continue;
      const dissonance_tracking::ResolutionGrade grade = dissonance_tracking::resolution_grade(*open[u], cur[u]);
      if (grade != dissonance_tracking::ResolutionGrade::Unresolved) {
        d1 += grade == dissonance_tracking::ResolutionGrade::Proper ? 1.5 * proper : proper;
      } else if (const std::optional<double> target = expected_target(*open[u])) {
        const double d = std::fabs(cur[u] - *target);
        if (d > 0 && d <= 4) d1 += -3;
      }
    }
    // Second pass: bonuses, timeouts and what stays open.
    if (position_index) {
      const std::size_t second = std::min(n, open.size());
      for (std::size_t i = 0; i < second; ++i) {
        if (!open[i]) continue;
        const dissonance_tracking::ResolutionGrade grade = dissonance_tracking::resolution_grade(*open[i], cur[i]);
        if (grade != dissonance_tracking::ResolutionGrade::Unresolved) {
          d2 += grade == dissonance_tracking::ResolutionGrade::Proper ? proper : acceptable;
          continue;
        }
        if (*position_index - open[i]->position >= max_age) {
          d2 += timeout;
        } else if (record != nullptr) {
          record->newDissonances[i] = open[i];
        }
        if (is_phrase_end) d2 += phrase_end_unresolved;
      }
    }
    // Detection of new dissonances against the melody.
    if (record != nullptr && previous_melody_pitch && current_melody_pitch) {
      for (std::size_t i = 0; i < n; ++i) {
        if (record->newDissonances[i]) continue;
        dissonance_tracking::DissonanceContext context;
        context.prevHarmonyPitch = prev[i];
        context.currHarmonyPitch = cur[i];
        context.prevMelodyPitch = *previous_melody_pitch;
        context.currMelodyPitch = *current_melody_pitch;
        context.intervalWithMelody = cur[i] - *current_melody_pitch;
        context.isStrongBeat = is_checkpoint;
        if (std::optional<DissonanceType> found = dissonance_tracking::identify_dissonance(context)) {
          found->position = position_index.value_or(0);
          record->newDissonances[i] = std::move(found);
        }
      }
    }
  }

  const double score = scored ? combine_transition(p, st, indep * profile.voiceIndependenceWeight.value_or(0.2),
                                                   bass_position, profile, arc, m[0] == 0, d1, d2)
                              : 0.0;
  if (record != nullptr) {
    record->score = score;
    record->currentIntervals = std::move(m);
  }
  return score;
}

double transition_score(
    const TransitionWork& work, const VoicingNode& previous, const VoicingNode& current,
    const VoiceLeadingProfile& profile, std::span<const double> previous_intervals, double melody_motion,
    std::optional<double> previous_melody_pitch, std::optional<double> current_melody_pitch,
    std::optional<double> phrase_position, std::optional<double> position_index,
    const std::optional<MelodicLineConfig>& melodic_line_config, bool is_checkpoint, bool is_phrase_end,
    std::span<const std::optional<DissonanceType>> previous_dissonances,
    std::span<const double> previous_leap_counts, std::span<const double> existing_previous_pitches,
    std::span<const double> existing_current_pitches) {
  if (previous.pitches.empty() || current.pitches.empty()) return 0;
  // A record's own motion list keeps its room for the motions.
  std::vector<double> own_motion;
  if (work.record != nullptr) own_motion = std::move(work.record->currentIntervals);
  std::vector<double>& m = work.record != nullptr || work.motion == nullptr ? own_motion : *work.motion;
  std::optional<TransitionConstants> own_constants;
  const TransitionConstants& settings = work.constants != nullptr ? *work.constants : own_constants.emplace(profile);
  PairTerms p;
  if (work.record != nullptr && work.record_only) {
    // The record takes the motions alone of the pair terms.
    m.resize(std::min(previous.pitches.size(), current.pitches.size()));
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = current.pitches[i] - previous.pitches[i];
  } else {
    pair_terms(p, m, work, settings, previous, current, profile, melody_motion, previous_melody_pitch,
               current_melody_pitch, melodic_line_config, is_checkpoint, is_phrase_end, existing_previous_pitches,
               existing_current_pitches);
  }
  const StateTerms st = state_terms(m, settings, profile, previous_intervals, previous_leap_counts, work.record);
  return finish_transition(p, st, m, work, settings, previous, current, profile, melody_motion, previous_melody_pitch,
                           current_melody_pitch, phrase_position, position_index, is_checkpoint, is_phrase_end,
                           previous_dissonances);
}

}  // namespace

TransitionScoreResult calculate_transition_score(
    const VoicingNode& previous, const VoicingNode& current, const VoiceLeadingProfile& profile,
    std::span<const double> previous_intervals, double melody_motion, std::optional<double> previous_melody_pitch,
    std::optional<double> current_melody_pitch, std::optional<double> phrase_position,
    std::optional<double> position_index, const std::optional<MelodicLineConfig>& melodic_line_config,
    bool is_checkpoint, bool is_phrase_end,
    std::span<const std::optional<DissonanceType>> previous_dissonances,
    std::span<const double> previous_leap_counts, std::span<const double> existing_previous_pitches,
    std::span<const double> existing_current_pitches, bool record_alone) {
  work_count::advance(0);
  TransitionScoreResult result;
  TransitionWork work;
  work.record = &result;
  work.record_only = record_alone;
  transition_score(work, previous, current, profile, previous_intervals, melody_motion, previous_melody_pitch,
                   current_melody_pitch, phrase_position, position_index, melodic_line_config, is_checkpoint,
                   is_phrase_end, previous_dissonances, previous_leap_counts, existing_previous_pitches,
                   existing_current_pitches);
  return result;
}

namespace {

// One state of the search: the best path into one candidate at one position
// and the transition record of that path's last edge.
struct TrellisCell {
  std::vector<double> currentIntervals;
  std::vector<std::optional<DissonanceType>> newDissonances;
  std::vector<double> consecutiveLeapCounts;
  double score = 0;
  std::ptrdiff_t backPointer = -1;
};

// What the search keeps of a cell once the next column is made.
struct TrellisStep {
  double score = 0;
  std::ptrdiff_t backPointer = -1;
};

template <class T>
const T* entry_at(const std::optional<std::vector<T>>& list, std::size_t t) {
  if (!list || t >= list->size()) return nullptr;
  return &(*list)[t];
}

bool flag_at(const std::optional<std::vector<bool>>& list, std::size_t t) {
  return list && t < list->size() && (*list)[t];
}

// Index of the first cell with the largest score; a NaN never wins, and a
// column without any number above -infinity gives its first cell.
template <class Column>
std::size_t best_cell(const Column& column) {
  std::size_t best = 0;
  double best_score = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < column.size(); ++i) {
    if (column[i].score > best_score) {
      best_score = column[i].score;
      best = i;
    }
  }
  return best;
}

// Cadence reward of a last-position voicing against the melody pitch.
double final_position_bonus(const VoicingNode& node, double melody_pitch) {
  double bonus = 0;
  for (const double p : node.pitches) {
    const double k = jsmath::js_rem12(std::fabs(p - melody_pitch));
    if (k == 3 || k == 4 || k == 7 || k == 8 || k == 9) {
      bonus += 25;
    } else if (k == 5) {
      bonus += 15;
    } else if (k == 0) {
      bonus += 10;
    }
  }
  return bonus;
}

// The end state drawn among the five best last cells. Cells whose score is
// not a number are left out of the draw so that they can never be chosen.
std::size_t sampled_end_state(std::span<const TrellisCell> last, double creativity, Draw& draw) {
  std::vector<double> scores;
  scores.reserve(last.size());
  for (const TrellisCell& cell : last) scores.push_back(cell.score);
  const std::vector<double> top = stochastic_sampling::get_top_k_indices(scores, 5);
  std::vector<std::size_t> indices;
  std::vector<double> top_scores;
  for (const double k : top) {
    const auto index = static_cast<std::size_t>(k);
    if (std::isnan(scores[index])) continue;
    indices.push_back(index);
    top_scores.push_back(scores[index]);
  }
  if (indices.empty()) return best_cell(last);
  const double drawn = stochastic_sampling::softmax_sample(top_scores, draw, creativity * 1.5);
  if (!(drawn >= 0) || drawn >= static_cast<double>(indices.size())) return indices.front();
  return indices[static_cast<std::size_t>(drawn)];
}

// Upper bounds of a transition score, for skipping predecessors that cannot
// win. Floating-point addition and multiplication by a fixed non-negative
// factor never decrease when an operand grows, so replaying the score's own
// chain of operations with every term replaced by an upper bound of it (and
// terms that are never positive left out) gives an upper bound of the score
// as it is computed. The coarse bound takes the voice-leading cost, the large
// leaps with their continuity cost and the bass motion exactly; the fine one
// takes every term exactly except voice independence and the two dissonance
// sums.
struct EdgeBound {
  bool coarse = false;  // the coarse bound holds; otherwise it is not used
  bool fine = false;    // the fine bound holds; otherwise the edge is always scored
  // Coarse only: bounds of the other pair terms.
  double ct = 0;
  double sw = 0;
  double con = 0;
  double par = 0;
  double lockstep = 0;
  double mld = 0;
  double pe = 0;
  double io = 0;
  double sh = 0;
  // The zeroth bound, one for every predecessor of the same score: set when
  // the leap continuity cost can only lower the score.
  bool zeroth = false;
  double ll_high = 0;
  double arc_high = 0;
  // Both.
  double indep_term = 0;
};

// What a bound depends on besides the two voicings' sizes: one position's context.
struct EdgeBoundContext {
  const VoiceLeadingProfile& profile;
  const TransitionConstants& settings;
  double melody_motion;
  bool phrase_end;
  bool checkpoint;
  bool others_at_current;  // pitches of voices already written exist at the position
  const phrase_arc_scoring::PhraseArcModifiers* arc;
  const ResolvedMelodicLineConfig* melodic_line;  // set when the strategy is melodic-line
};

EdgeBound edge_bound(const EdgeBoundContext& c, std::size_t np, std::size_t nc) {
  EdgeBound b;
  if (np == 0 || nc == 0) return b;
  const VoiceLeadingProfile& profile = c.profile;
  const TransitionConstants& settings = c.settings;
  const std::size_t n = std::min(np, nc);
  const auto up = [](double x) { return std::max(0.0, x); };

  // Voice independence: at most 1 per voice against the melody, 0.5 per pair.
  double indep = 0;
  for (std::size_t i = 0; i < np; ++i) indep += 1;
  for (std::size_t i = 0; i < np; ++i) {
    for (std::size_t j = i + 1; j < np; ++j) indep += 0.5;
  }
  const double weight = profile.voiceIndependenceWeight.value_or(0.2);
  b.indep_term = weight >= 0 ? indep * weight : 0 * weight;
  b.fine = true;

  // The single new voice against voices already written has a term of either sign.
  if (nc == 1 && c.others_at_current) return b;
  for (std::size_t i = 0; i < n; ++i) {
    b.ct += up(profile.commonToneBonus * role_multiplier(settings.common_list, i, n));
    b.sw += up(profile.stepwiseBonus * role_multiplier(settings.step_list, i, n));
    b.con += up(profile.contraryMotionBonus * role_multiplier(settings.contrary_list, i, n));
    b.par += up(profile.parallelMotionPenalty.value_or(0));
  }
  const double lockstep = profile.antiLockstepPenalty.value_or(0);
  if (lockstep > 0 && c.melody_motion != 0 && nc > 1) b.lockstep = lockstep;
  if (c.melodic_line != nullptr) {
    const ResolvedMelodicLineConfig& r = *c.melodic_line;
    const double penalty =
        c.checkpoint ? r.checkpointDissonancePenalty : std::max(r.dissonantStepPenalty, r.dissonantLeapPenalty);
    for (std::size_t i = 0; i < n; ++i) {
      b.mld += up(r.dissonantResolutionBonus);
      b.mld += up(penalty);
      b.mld += up(r.staticNotePenalty);
    }
  }
  if (c.phrase_end) b.pe = 8;
  const double inner_oblique = profile.innerVoiceObliqueBonus.value_or(0);
  if (inner_oblique > 0 && c.melody_motion != 0 && nc > 1) {
    for (std::size_t i = n <= 2 ? 0 : 1; i + 2 <= n; ++i) b.io += inner_oblique;
  }
  const double held_bonus = profile.innerVoiceCommonToneDirectBonus.value_or(0);
  if (np == 1 && nc == 1 && held_bonus > 0) b.sh = held_bonus;
  b.coarse = true;

  bool cost_lowers = true;
  double ll_low = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double mu = role_multiplier(settings.leap_list, i, n);
    b.ll_high += up(settings.large_leap * mu);
    ll_low += std::min(0.0, settings.large_leap * mu);
    if (!settings.diatonic_interval && !(mu >= 0)) cost_lowers = false;
  }
  if (c.arc != nullptr && c.arc->leapPenaltyMultiplier - 1 < 0) b.arc_high = (c.arc->leapPenaltyMultiplier - 1) * ll_low;
  b.zeroth = cost_lowers;
  return b;
}

// The zeroth bound of the transition score of every edge into a candidate
// from a predecessor of the given sizes: no voice-leading cost, every leap
// term and the bass motion bounded, the largest dissonance sums of any predecessor.
double zeroth_transition_bound(const EdgeBound& b, const VoiceLeadingProfile& profile, double bass_position,
                               double d1, double d2) {
  const double bass_weight = profile.bassWeight.value_or(0.25);
  double w = b.ct - 0.0;
  w += b.sw;
  w += b.con;
  w += b.par + b.lockstep;
  w += b.ll_high;
  w += b.mld;
  w += b.pe;
  w += b.io;
  w = w * 0.4;
  double s = b.indep_term + w;
  s = ((bass_weight >= 0 ? 10.0 : -8.0) + bass_position) * bass_weight + s;
  s = b.sh + s;
  s = b.arc_high + s;
  return (s + d1) + d2;
}

// The part of an edge's coarse bound that depends on the two voicings and
// the position's context only: the bound before the phrase arc and the
// dissonance sums, and the large-leap sum the phrase arc weighs.
struct CoarsePart {
  double s = 0;
  double ll = 0;
};

// The coarse bound of one edge's transition score: the voice-leading cost,
// the large leaps (with their continuity cost and phrase-arc weight) and the
// bass motion computed as the score computes them, every other term bounded.
// This is its pair part; coarse_bound_of finishes it.
[[gnu::always_inline]] inline CoarsePart coarse_pair_part(const EdgeBound& b, const TransitionConstants& settings,
                                                          const VoiceLeadingProfile& profile,
                                                          std::span<const double> prev, std::span<const double> cur,
                                                          std::span<const double> prev_sorted,
                                                          std::span<const double> cur_sorted, double bass_position) {
  const std::size_t n = std::min(prev.size(), cur.size());
  const TransitionConstants::RoleGains* gains =
      n <= TransitionConstants::kGainVoices ? &settings.gains[n] : nullptr;
  double ll = 0;
  double cont = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = std::fabs(cur[i] - prev[i]);
    if (!(a > 7)) continue;
    const double mu = gains != nullptr ? gains->leap_mu[i] : role_multiplier(settings.leap_list, i, n);
    ll += gains != nullptr ? gains->leap[i] : settings.large_leap * mu;
    if (!settings.diatonic_interval) cont -= mu * leap_continuity_cost(settings.leap_costs, a);
  }
  const double vlc = sorted_voice_leading_cost(prev_sorted, cur_sorted);
  double w = b.ct - vlc;
  w += b.sw;
  w += b.con;
  w += b.par + b.lockstep;
  w += ll;
  w += b.mld;
  w += b.pe;
  w += b.io;
  w = w * 0.4;
  double s = b.indep_term + w;
  s = (bass_motion(settings.bass_motions, cur.back() - prev.back()) + bass_position) * profile.bassWeight.value_or(0.25) +
      s;
  s = b.sh + s;
  s = cont + s;
  return {s, ll};
}

[[gnu::always_inline]] inline double coarse_bound_of(const CoarsePart& part,
                                                     const phrase_arc_scoring::PhraseArcModifiers* arc, double d1,
                                                     double d2) {
  double s = part.s;
  if (arc != nullptr && part.ll < 0) s = (arc->leapPenaltyMultiplier - 1) * part.ll + s;
  return (s + d1) + d2;
}

// What the edges of one transition context (the two positions' candidate
// lists, their melody pitches and the current position's checkpoint and
// phrase-end flags, without pitches of voices already written) give
// whatever the predecessors' states: their coarse-bound parts and pair
// terms, kept for the context's later positions as they are first computed.
// Entries are found through a table over the pairs of candidates (0 for
// none, else the entry's number plus one).
struct EdgeMemo {
  struct Entry {
    bool coarse_known = false;
    bool terms_known = false;
    CoarsePart coarse;
    PairTerms terms;
    std::optional<double> independence;
  };
  // Edges by the places of their two candidates among the first ones of
  // their lists (only first candidates are scored).
  std::size_t width = 0;  // first candidates of the current list
  std::vector<std::uint32_t> slot;
  std::vector<Entry> entries;
};

// Room for the kept emission terms of all lists, melody pitches and flags.
constexpr std::size_t kEmissionTermCells = std::size_t{1} << 16;

// Room for the kept edges of all contexts at a time: table cells and entries.
constexpr std::size_t kEdgeMemoCells = std::size_t{1} << 22;
constexpr std::size_t kEdgeMemoEntries = std::size_t{1} << 17;

// What one edge whose pair terms are worked out afresh (not found kept)
// counts against the request's work budget, past the unit every predecessor
// counts: most of the search's time goes there, and how many edges the
// bounds leave to score depends on the melody (time per fresh edge over the
// time of a unit, measured in bench/, BM_LeapingMelodies).
constexpr std::uint64_t kFreshEdgeUnits = 17;

// What each position of the search counts past its edges: setting up its
// column and scoring its candidates, about 4 to 6 µs a position on the
// searches of one and two voices, whose few candidates a position leave
// their edges a small part of the time (measured on leaping and stepwise
// melodies of 25,000 to 100,000 notes), over the time of a unit.
constexpr std::uint64_t kPositionUnits = 600;

// Upper bounds of the two dissonance sums a predecessor's open dissonances can give.
std::pair<double, double> dissonance_bounds(const TransitionConstants& settings,
                                            std::span<const std::optional<DissonanceType>> open, bool phrase_end) {
  double d1 = 0;
  double d2 = 0;
  if (!settings.track_dissonance) return {d1, d2};
  const double resolved_first = std::max({0.0, 1.5 * settings.proper, settings.proper});
  const double resolved_second = std::max({0.0, settings.proper, settings.acceptable, settings.timeout});
  const double unresolved_end = std::max(0.0, settings.phrase_end_unresolved);
  for (const auto& entry : open) {
    if (!entry) continue;
    d1 += resolved_first;
    d2 += resolved_second;
    if (phrase_end) d2 += unresolved_end;
  }
  return {d1, d2};
}

using tsr::same_bits;
bool same_bits(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

// Whether two candidates are the same in every field, bit for bit: a NaN
// matches only the same NaN and -0 never matches 0. Such candidates score
// the same against everything, so their cells are the same.
bool same_candidate(const VoicingNode& a, const VoicingNode& b) {
  if (a.pitches.size() != b.pitches.size()) return false;
  for (std::size_t i = 0; i < a.pitches.size(); ++i) {
    if (!same_bits(a.pitches[i], b.pitches[i])) return false;
  }
  return a.chordSymbol == b.chordSymbol && same_bits(a.position, b.position) && same_bits(a.inversion, b.inversion) &&
         same_bits(a.chordRoot, b.chordRoot) && a.chordQuality == b.chordQuality && a.source == b.source &&
         a.originalChord == b.originalChord;
}

// A hash of the fields same_candidate compares: equal for candidates it finds the same.
std::uint64_t candidate_hash(const VoicingNode& node) {
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&](std::uint64_t x) { h = (h ^ x) * 1099511628211ull; };
  const auto mix_text = [&](std::string_view text) {
    mix(text.size());
    for (const char c : text) mix(static_cast<unsigned char>(c));
  };
  mix(node.pitches.size());
  for (const double p : node.pitches) mix(std::bit_cast<std::uint64_t>(p));
  mix(std::bit_cast<std::uint64_t>(node.inversion));
  mix(node.chordRoot ? std::bit_cast<std::uint64_t>(*node.chordRoot) : 0x5a5a5a5aull);
  mix_text(node.chordQuality.value_or(""));
  mix(node.chordQuality.has_value());
  return h;
}

}  // namespace

void first_same_candidates(std::span<const VoicingNode> layer, std::vector<std::size_t>& first) {
  first.resize(layer.size());
  // Candidates by hash, so that each is compared only with the earlier ones of its hash.
  std::vector<std::pair<std::uint64_t, std::size_t>> by_hash;
  by_hash.reserve(layer.size());
  for (std::size_t i = 0; i < layer.size(); ++i) by_hash.emplace_back(candidate_hash(layer[i]), i);
  std::sort(by_hash.begin(), by_hash.end());
  for (std::size_t k = 0; k < by_hash.size(); ++k) {
    const std::size_t i = by_hash[k].second;
    first[i] = i;
    for (std::size_t j = k; j-- > 0 && by_hash[j].first == by_hash[k].first;) {
      const std::size_t earlier = by_hash[j].second;
      if (first[earlier] == earlier && same_candidate(layer[earlier], layer[i])) {
        first[i] = earlier;
        break;
      }
    }
  }
}

void sort_pitches_nan_last(std::span<double> pitches) {
  constexpr std::size_t insertion_limit = 16;
  if (pitches.size() > insertion_limit) {
    std::stable_sort(pitches.begin(), pitches.end(), tsr::nan_last_less);
    return;
  }
  for (std::size_t i = 1; i < pitches.size(); ++i) {
    const double pitch = pitches[i];
    std::size_t j = i;
    for (; j > 0 && tsr::nan_last_less(pitch, pitches[j - 1]); --j) pitches[j] = pitches[j - 1];
    pitches[j] = pitch;
  }
}

namespace {

// Lists of values one after another: row i is values[ends[i - 1], ends[i]).
template <class T>
struct Rows {
  std::vector<T> values;
  std::vector<std::size_t> ends;
  std::span<const T> row(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return {values.data() + begin, ends[i] - begin};
  }
};

// What the search derives from one list of candidates alone: each
// candidate's first same candidate and its place among the first ones, the
// sorted pitches of the first ones, and their roughness and harmonicity once
// asked for.
struct ListFacts {
  const std::vector<VoicingNode>* list = nullptr;
  std::vector<std::size_t> first;
  // A repeat has its first candidate's place.
  std::vector<std::size_t> rank;
  std::size_t distinct = 0;
  Rows<double> sorted;
  std::vector<std::pair<double, double>> sound;
  std::vector<unsigned char> sound_known;
};

ListFacts list_facts(const std::vector<VoicingNode>& list) {
  ListFacts facts;
  facts.list = &list;
  first_same_candidates(list, facts.first);
  facts.rank.resize(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    facts.rank[i] = facts.first[i] == i ? facts.distinct++ : facts.rank[facts.first[i]];
  }
  facts.sorted.ends.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (facts.first[i] == i) {
      const std::size_t begin = facts.sorted.values.size();
      facts.sorted.values.insert(facts.sorted.values.end(), list[i].pitches.begin(), list[i].pitches.end());
      sort_pitches_nan_last(std::span<double>(facts.sorted.values).subspan(begin));
    }
    facts.sorted.ends.push_back(facts.sorted.values.size());
  }
  facts.sound.resize(list.size());
  facts.sound_known.resize(list.size(), 0);
  return facts;
}

// The perfect-interval classes of the first candidates of one list under one
// melody pitch.
struct ClassFacts {
  Rows<unsigned char> classes;
};

ClassFacts class_facts(const std::vector<VoicingNode>& list, std::span<const std::size_t> first, double top) {
  ClassFacts facts;
  facts.classes.ends.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (first[i] == i) append_perfect_classes(top, list[i].pitches, facts.classes.values);
    facts.classes.ends.push_back(facts.classes.values.size());
  }
  return facts;
}

}  // namespace

CandidateLayers layers_of(const VoiceLeadingGraph& graph) {
  CandidateLayers view;
  view.layers.reserve(graph.voicingsByPosition.size());
  for (const auto& layer : graph.voicingsByPosition) view.layers.push_back(&layer);
  return view;
}

ViterbiResult run_viterbi(const VoiceLeadingGraph& graph, std::span<const types::Note> melody,
                          std::span<const double> tension_curve, const VoiceLeadingProfile& profile,
                          const std::optional<MelodicLineContext>& context, Draw& draw) {
  return run_viterbi(layers_of(graph), melody, tension_curve, profile, context, draw);
}

ViterbiResult run_viterbi(const CandidateLayers& view, std::span<const types::Note> melody,
                          std::span<const double> tension_curve, const VoiceLeadingProfile& profile,
                          const std::optional<MelodicLineContext>& context, Draw& draw) {
  const std::size_t n = view.layers.size();
  if (n == 0) return {};
  for (const auto* layer : view.layers) {
    if (layer->empty()) return {};
  }
  const auto layer_at = [&](std::size_t t) -> const std::vector<VoicingNode>& { return *view.layers[t]; };

  const double creativity = profile.creativityLevel.value_or(0);
  static const MelodicLineContext kNoContext{};
  const MelodicLineContext& ctx = context ? *context : kNoContext;
  const double neural_weight = ctx.neuralVoicingWeight.value_or(0);
  const auto position_count = static_cast<double>(n);
  static const std::vector<double> kNoPitches{};

  const auto melody_pitch = [&](std::size_t t) { return t < melody.size() ? melody[t].pitch : 60.0; };
  const auto other_pitches = [&](std::size_t t) -> const std::vector<double>& {
    const auto* pitches = entry_at(ctx.existingVoicePitchesByPosition, t);
    return pitches ? *pitches : kNoPitches;
  };
  const auto phrase_position = [&](std::size_t t) -> std::optional<double> {
    const double* position = entry_at(ctx.phrasePositions, t);
    return position ? std::optional<double>(*position) : std::nullopt;
  };

  // What depends on a layer's candidates alone, made once for each distinct
  // list: the positions of a search often share one list. Duplicates (a
  // later candidate the same as an earlier one) are never scored, so their
  // sorted pitches and classes stay empty.
  std::vector<ListFacts> lists;
  std::vector<std::size_t> list_at(n);
  std::vector<ClassFacts> class_tables;
  std::vector<std::size_t> classes_at(n);
  // The emissions' position-free terms of one list under one melody pitch and
  // one set of flags, made for a candidate when it is first scored there.
  // Only a key met more than once gets a table, and only while there is room.
  std::vector<std::vector<std::optional<EmissionTerms>>> term_tables;
  std::vector<std::size_t> terms_at(n);
  std::vector<std::size_t> term_uses;
  std::size_t term_cells = 0;
  const auto is_final = [&](std::size_t t) {
    return final_position(static_cast<double>(t), position_count);
  };
  {
    // Ids in order of first use; the maps only find them.
    std::map<const std::vector<VoicingNode>*, std::size_t, std::less<>> list_ids;
    std::map<std::pair<std::size_t, std::uint64_t>, std::size_t> class_ids;
    std::map<std::tuple<std::size_t, std::uint64_t, bool, bool, bool, bool>, std::size_t> terms_ids;
    for (std::size_t t = 0; t < n; ++t) {
      const std::vector<VoicingNode>* list = view.layers[t];
      const auto [at, added] = list_ids.emplace(list, lists.size());
      if (added) lists.push_back(list_facts(*list));
      const std::size_t id = at->second;
      list_at[t] = id;
      const auto [classes, made] =
          class_ids.emplace(std::pair(id, std::bit_cast<std::uint64_t>(melody_pitch(t))), class_tables.size());
      if (made) class_tables.push_back(class_facts(*list, lists[id].first, melody_pitch(t)));
      classes_at[t] = classes->second;
      const auto [terms, fresh] = terms_ids.emplace(
          std::tuple(id, std::bit_cast<std::uint64_t>(melody_pitch(t)), flag_at(ctx.checkpointByPosition, t),
                     flag_at(ctx.phraseEndByPosition, t), flag_at(ctx.strongBeatByPosition, t), is_final(t)),
          term_uses.size());
      if (fresh) term_uses.push_back(0);
      ++term_uses[terms->second];
      terms_at[t] = terms->second;
    }
  }
  term_tables.resize(term_uses.size());

  // Each position's transition context, where it recurs later and so its
  // edges are kept (see EdgeMemo); every context is dropped after its last
  // position.
  constexpr std::size_t kNoMemo = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> memo_at(n, kNoMemo);
  std::vector<std::size_t> memo_last;
  std::vector<EdgeMemo> memos;
  std::size_t memo_cells = 0;
  std::size_t memo_entries = 0;
  {
    using Key = std::tuple<std::size_t, std::size_t, std::uint64_t, std::uint64_t, bool, bool>;
    std::map<Key, std::size_t> ids;
    std::vector<std::size_t> uses;
    for (std::size_t t = 1; t < n; ++t) {
      if (!other_pitches(t - 1).empty() || !other_pitches(t).empty()) continue;
      const Key key{list_at[t - 1],
                    list_at[t],
                    std::bit_cast<std::uint64_t>(melody_pitch(t - 1)),
                    std::bit_cast<std::uint64_t>(melody_pitch(t)),
                    flag_at(ctx.checkpointByPosition, t),
                    flag_at(ctx.phraseEndByPosition, t)};
      const auto [at, added] = ids.emplace(key, uses.size());
      if (added) {
        uses.push_back(0);
        memo_last.push_back(0);
      }
      ++uses[at->second];
      memo_last[at->second] = t;
      memo_at[t] = at->second;
    }
    for (std::size_t& id : memo_at) {
      if (id != kNoMemo && uses[id] < 2) id = kNoMemo;
    }
    memos.resize(uses.size());
  }

  // Each position's phrase-arc modifiers, where it has a phrase position.
  std::vector<std::optional<phrase_arc_scoring::PhraseArcModifiers>> arcs(n);
  for (std::size_t t = 0; t < n; ++t) {
    if (const std::optional<double> position = phrase_position(t)) arcs[t] = phrase_arc_of(profile, *position);
  }

  // Emission plus the close-harmony third reward of candidate `index` of
  // position t. Roughness and harmonicity depend on the pitches alone: once
  // per candidate of a list, and once per distinct voicing (told apart by the
  // pitches' bit patterns) across the lists.
  std::map<std::vector<std::uint64_t>, std::pair<double, double>> sound_by_pitches;
  std::vector<std::uint64_t> key;
  ExpectationMemo expectation;
  std::size_t expectation_at = 0;
  const auto emission = [&](std::size_t index, std::size_t t) {
    if (t != expectation_at) {
      expectation = ExpectationMemo{};
      expectation_at = t;
    }
    ListFacts& facts = lists[list_at[t]];
    const VoicingNode& node = (*facts.list)[index];
    const double y = melody_pitch(t);
    std::optional<LookaheadContext> lookahead;
    if (ctx.melodyLookaheadContext) {
      lookahead = LookaheadContext{};
      if (t + 1 < melody.size()) lookahead->nextMelodyPitch = melody[t + 1].pitch;
      lookahead->tonic = ctx.melodyLookaheadContext->tonic;
      lookahead->isMinor = ctx.melodyLookaheadContext->isMinor;
    }
    const NeuralVoicingPrediction* prediction = entry_at(ctx.neuralVoicingPredictions, t);
    const double tension = t < tension_curve.size() ? tension_curve[t] : 0.3;
    if (!facts.sound_known[index]) {
      key.clear();
      for (const double pitch : node.pitches) key.push_back(std::bit_cast<std::uint64_t>(pitch));
      auto sound = sound_by_pitches.find(key);
      if (sound == sound_by_pitches.end()) {
        sound = sound_by_pitches
                    .emplace(key, std::pair(voicing_roughness(node.pitches),
                                            psychoacoustic_scoring::voicing_harmonicity_score(node.pitches)))
                    .first;
      }
      facts.sound[index] = sound->second;
      facts.sound_known[index] = 1;
    }
    const auto fresh_terms = [&] {
      return emission_terms(node, profile, ctx.melodicLineConfig, flag_at(ctx.checkpointByPosition, t),
                            flag_at(ctx.phraseEndByPosition, t), flag_at(ctx.strongBeatByPosition, t), is_final(t), y,
                            lookahead);
    };
    std::vector<std::optional<EmissionTerms>>& table = term_tables[terms_at[t]];
    const std::size_t cells = facts.list->size();
    if (table.empty() && term_uses[terms_at[t]] > 1 && term_cells + cells <= kEmissionTermCells) {
      table.resize(cells);
      term_cells += cells;
    }
    EmissionTerms own;
    const EmissionTerms* terms = &own;
    if (table.empty()) {
      own = fresh_terms();
    } else {
      if (!table[index]) table[index] = fresh_terms();
      terms = &*table[index];
    }
    double e = emission_from_terms(*terms, node, profile, y, tension, phrase_position(t), static_cast<double>(t),
                                   position_count, neural_weight, lookahead, prediction, facts.sound[index].first,
                                   facts.sound[index].second, arcs[t] ? &*arcs[t] : nullptr, &expectation);
    if (ctx.closeHarmonyThirdReward) {
      e = e + close_harmony_stack_third_reward(node, other_pitches(t), y, *ctx.closeHarmonyThirdReward);
    }
    return e;
  };

  std::vector<double> motion_buffer;
  static const PairTerms kNoPairTerms{};
  PairTerms scratch_terms;
  const TransitionConstants constants(profile);
  // The melodic-line settings the transitions score with, resolved once.
  std::optional<ResolvedMelodicLineConfig> melodic_line;
  std::vector<double> consonant;
  if (constants.melodic_line) {
    melodic_line = resolve_melodic_line_config(ctx.melodicLineConfig);
    consonant = consonant_classes(*melodic_line);
  }
  std::deque<std::pair<std::pair<std::size_t, std::size_t>, EdgeBound>> edge_bounds;
  std::vector<std::pair<double, double>> dissonance_bound;
  std::vector<std::size_t> order;
  // The previous column's scores side by side, for the loops over the predecessors.
  std::vector<double> previous_scores;
  std::vector<double> coarse_seen;
  std::vector<std::size_t> previous_sizes;

  // Every column's scores and back pointers; the transition state of the
  // cells only for the newest column, which the next one extends.
  std::vector<std::vector<TrellisStep>> trellis;
  trellis.reserve(n);
  const auto keep_steps = [&](std::span<const TrellisCell> column) {
    std::vector<TrellisStep>& steps = trellis.emplace_back();
    steps.reserve(column.size());
    for (const TrellisCell& cell : column) steps.push_back({cell.score, cell.backPointer});
  };

  std::vector<TrellisCell> newest;
  newest.reserve(layer_at(0).size());
  for (std::size_t i = 0; i < layer_at(0).size(); ++i) {
    TrellisCell cell;
    cell.newDissonances.assign(layer_at(0)[i].pitches.size(), std::nullopt);
    cell.score = emission(i, 0);
    newest.push_back(std::move(cell));
  }
  keep_steps(newest);
  // The newest column's cells are its first `newest_size`; the cells past
  // them (from a longer column before) keep their lists' room for later.
  std::size_t newest_size = newest.size();
  std::vector<TrellisCell> column;

  for (std::size_t t = 1; t < n; ++t) {
    const std::vector<VoicingNode>& previous_layer = layer_at(t - 1);
    const std::vector<VoicingNode>& layer = layer_at(t);
    const ListFacts& previous_facts = lists[list_at[t - 1]];
    const ListFacts& facts = lists[list_at[t]];
    const std::vector<std::size_t>& previous_first = previous_facts.first;
    const std::vector<std::size_t>& layer_first = facts.first;
    const ClassFacts& previous_classes = class_tables[classes_at[t - 1]];
    const ClassFacts& layer_classes = class_tables[classes_at[t]];
    const double y = melody_pitch(t);
    const double previous_y = melody_pitch(t - 1);
    const bool checkpoint = flag_at(ctx.checkpointByPosition, t);
    const bool phrase_end = flag_at(ctx.phraseEndByPosition, t);
    const std::optional<double> phrase_pos = phrase_position(t);
    const std::optional<phrase_arc_scoring::PhraseArcModifiers>& arc = arcs[t];
    const std::vector<double>& previous_others = other_pitches(t - 1);
    const std::vector<double>& current_others = other_pitches(t);
    // The edges of this position whose pair terms are worked out afresh.
    std::size_t fresh_edges = 0;
    // The kept edges of this position's context, made at its first position
    // when there is room.
    EdgeMemo* memo = nullptr;
    if (memo_at[t] != kNoMemo) {
      EdgeMemo& kept = memos[memo_at[t]];
      const std::size_t cells = previous_facts.distinct * facts.distinct;
      if (kept.slot.empty() && memo_cells + cells <= kEdgeMemoCells) {
        kept.width = facts.distinct;
        kept.slot.assign(cells, 0);
        memo_cells += cells;
      }
      if (!kept.slot.empty()) memo = &kept;
    }
    // The entry of edge (u, v) of the context, made when first asked for;
    // none without room.
    const auto memo_entry = [&](std::size_t u, std::size_t v) -> EdgeMemo::Entry* {
      std::uint32_t& k = memo->slot[previous_facts.rank[u] * memo->width + facts.rank[v]];
      if (k == 0) {
        if (memo_entries >= kEdgeMemoEntries) return nullptr;
        memo->entries.emplace_back();
        ++memo_entries;
        k = static_cast<std::uint32_t>(memo->entries.size());
      }
      return &memo->entries[k - 1];
    };

    // The earlier position a motivic match points at, and its best cell.
    const VoicingNode* motif_source = nullptr;
    double motif_similarity = 0;
    if (creativity > 0.2) {
      const std::optional<tier2_types::MotivicMatch>* match = entry_at(ctx.motivicMatches, t);
      if (match && *match) {
        const double o = (*match)->originalPosIdx;
        if (std::isfinite(o) && o == std::trunc(o) && o >= 0 && o < static_cast<double>(t)) {
          const auto earlier = static_cast<std::size_t>(o);
          motif_source = &layer_at(earlier)[best_cell(trellis[earlier])];
          motif_similarity = (*match)->similarity;
        }
      }
    }

    // The cells of two columns ago are reused, and their lists keep their room.
    std::size_t filled = 0;
    const std::span<const TrellisCell> previous_column(newest.data(), newest_size);

    // This position's transition bounds, one per pair of voicing sizes, made when first asked for.
    const EdgeBoundContext bound_context{profile,
                                         constants,
                                         y - previous_y,
                                         phrase_end,
                                         checkpoint,
                                         !current_others.empty(),
                                         arc ? &*arc : nullptr,
                                         melodic_line ? &*melodic_line : nullptr};
    edge_bounds.clear();
    const auto bound_for = [&](std::size_t np, std::size_t nc) -> const EdgeBound& {
      for (const auto& [sizes, bound] : edge_bounds) {
        if (sizes.first == np && sizes.second == nc) return bound;
      }
      return edge_bounds.emplace_back(std::pair(np, nc), edge_bound(bound_context, np, nc)).second;
    };
    dissonance_bound.clear();
    double d1_high = 0;
    double d2_high = 0;
    for (std::size_t u = 0; u < previous_column.size(); ++u) {
      // A repeat has its first candidate's open dissonances.
      const std::pair<double, double> bounds =
          previous_first[u] == u ? dissonance_bounds(constants, previous_column[u].newDissonances, phrase_end)
                                 : dissonance_bound[previous_first[u]];
      dissonance_bound.push_back(bounds);
      d1_high = std::max(d1_high, dissonance_bound.back().first);
      d2_high = std::max(d2_high, dissonance_bound.back().second);
    }
    // The predecessors by score, highest first (earlier first on equal
    // scores); a score that is not a number or minus infinity can never win.
    order.clear();
    previous_scores.clear();
    for (const TrellisCell& cell : previous_column) previous_scores.push_back(cell.score);
    for (std::size_t u = 0; u < previous_column.size(); ++u) {
      const double score = previous_scores[u];
      if (score > -std::numeric_limits<double>::infinity() && previous_first[u] == u) order.push_back(u);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return previous_scores[a] > previous_scores[b];
    });
    // The distinct predecessor sizes.
    previous_sizes.clear();
    for (const VoicingNode& node : previous_layer) {
      if (std::find(previous_sizes.begin(), previous_sizes.end(), node.pitches.size()) == previous_sizes.end()) {
        previous_sizes.push_back(node.pitches.size());
      }
    }
    for (const VoicingNode& v : layer) {
      const auto index = static_cast<std::size_t>(&v - layer.data());
      if (layer_first[index] != index) {
        if (filled == column.size()) column.emplace_back();
        // A repeat's cell takes the score and back pointer of its first
        // candidate's; its transition state is never read (as a predecessor
        // the first one stands for it), so it is left empty.
        TrellisCell& copy = column[filled++];
        const TrellisCell& same = column[layer_first[index]];
        copy.score = same.score;
        copy.backPointer = same.backPointer;
        copy.currentIntervals.clear();
        copy.newDissonances.clear();
        copy.consecutiveLeapCounts.clear();
        work_count::advance_by(0, previous_column.size());
        continue;
      }
      const double e = emission(index, t);
      const double m =
          motif_source ? motivic_memory::score_motivic_consistency(v, *motif_source, motif_similarity) : 0.0;
      const double f = t == n - 1 ? final_position_bonus(v, y) : 0.0;

      if (filled == column.size()) column.emplace_back();
      TrellisCell& cell = column[filled++];
      cell.score = -std::numeric_limits<double>::infinity();
      cell.backPointer = 0;
      cell.currentIntervals.clear();
      cell.newDissonances.clear();
      cell.consecutiveLeapCounts.clear();
      // Scores alone for every predecessor; the winner's transition record is
      // built once afterwards (the same score, so the same choice).
      const std::span<const double> current_sorted = facts.sorted.row(index);
      const std::span<const unsigned char> current_classes = layer_classes.classes.row(index);
      const std::optional<double> current_bass_position =
          v.pitches.empty() ? std::nullopt
                            : std::optional<double>(bass_position_value(v.pitches.back(), v.chordRoot.value_or(0)));
      // Every predecessor counts as scored, whether its bound rules it out or not.
      work_count::advance_by(0, previous_column.size());
      bool found = false;
      // Whether an edge whose total is at most `bound` can still win: only a
      // larger total, or an equal one earlier in the list, replaces the best.
      const auto can_win = [&](double bound, std::size_t u) {
        if (bound < cell.score) return false;
        return !(bound == cell.score && (!found || static_cast<std::ptrdiff_t>(u) > cell.backPointer));
      };
      // What scoring an edge into this candidate takes; each edge sets its
      // predecessor's part.
      TransitionWork edge_work;
      edge_work.current_sorted = current_sorted;
      edge_work.current_classes = current_classes;
      edge_work.arc_modifiers = arc ? &*arc : nullptr;
      edge_work.constants = &constants;
      edge_work.bass_position = current_bass_position;
      edge_work.motion = &motion_buffer;
      if (melodic_line) {
        edge_work.melodic_line = &*melodic_line;
        edge_work.consonant = consonant;
      }
      // Scores one edge, first checking its fine bound when `check` is set.
      const auto score_edge = [&](std::size_t u, bool check) {
        const TrellisCell& from = previous_column[u];
        const VoicingNode& source = previous_layer[u];
        double r = 0;
        // The edge's pair terms: kept ones where its context keeps them, else
        // made in the scratch terms (pair_terms sets every one of them).
        const PairTerms* terms = &kNoPairTerms;
        if (!source.pitches.empty() && !v.pitches.empty()) {
          edge_work.previous_sorted = previous_facts.sorted.row(u);
          edge_work.previous_classes = previous_classes.classes.row(u);
          edge_work.independence.reset();
          EdgeMemo::Entry* kept = memo != nullptr ? memo_entry(u, index) : nullptr;
          if (kept != nullptr && kept->terms_known) {
            terms = &kept->terms;
            motion_buffer.resize(std::min(source.pitches.size(), v.pitches.size()));
            for (std::size_t i = 0; i < motion_buffer.size(); ++i) motion_buffer[i] = v.pitches[i] - source.pitches[i];
          } else {
            ++fresh_edges;
            pair_terms(scratch_terms, motion_buffer, edge_work, constants, source, v, profile, y - previous_y, previous_y,
                       y, ctx.melodicLineConfig, checkpoint, phrase_end, previous_others, current_others);
            if (kept != nullptr) {
              kept->terms = scratch_terms;
              kept->terms_known = true;
            }
            terms = &scratch_terms;
          }
          const PairTerms& p = *terms;
          const StateTerms st = state_terms(motion_buffer, constants, profile, from.currentIntervals,
                                            from.consecutiveLeapCounts, nullptr);
          if (check) {
            const EdgeBound& b = bound_for(source.pitches.size(), v.pitches.size());
            if (b.fine) {
              const double bound =
                  from.score +
                  combine_transition(p, st, b.indep_term, *current_bass_position, profile, edge_work.arc_modifiers,
                                     motion_buffer[0] == 0, dissonance_bound[u].first, dissonance_bound[u].second) +
                  e + m + f;
              if (!can_win(bound, u)) return;
            }
          }
          if (kept != nullptr) {
            if (!kept->independence) {
              kept->independence = voice_independence::voice_independence_score(y - previous_y, source, v);
            }
            edge_work.independence = kept->independence;
          }
          r = finish_transition(p, st, motion_buffer, edge_work, constants, source, v, profile, y - previous_y, previous_y,
                                y, phrase_pos, static_cast<double>(t), checkpoint, phrase_end, from.newDissonances);
        }
        const double total = from.score + r + e + m + f;
        // The first predecessor with the largest total wins, whatever order they are scored in.
        if (total > cell.score || (found && total == cell.score && static_cast<std::ptrdiff_t>(u) < cell.backPointer)) {
          cell.score = total;
          cell.backPointer = static_cast<std::ptrdiff_t>(u);
          found = true;
        }
      };
      // The predecessors in order of score: once the zeroth bound of one
      // cannot reach the best total, no later one can. The others are scored
      // when their coarse bound, then their fine bound, can still reach it.
      const std::size_t nc = v.pitches.size();
      double zeroth = -std::numeric_limits<double>::infinity();
      for (const std::size_t np : previous_sizes) {
        const EdgeBound& b = bound_for(np, nc);
        const double r = b.coarse && b.zeroth && current_bass_position
                             ? zeroth_transition_bound(b, profile, *current_bass_position, d1_high, d2_high)
                             : kNaN;
        zeroth = std::isnan(r) || std::isnan(zeroth) ? kNaN : std::max(zeroth, r);
      }
      std::size_t last_np = 0;
      const EdgeBound* last_bound = nullptr;
      const auto coarse_bound = [&](std::size_t u) {
        const std::size_t np = previous_layer[u].pitches.size();
        if (last_bound == nullptr || np != last_np) {
          last_bound = &bound_for(np, nc);
          last_np = np;
        }
        const EdgeBound& b = *last_bound;
        if (!b.coarse) return kNaN;
        EdgeMemo::Entry* kept = memo != nullptr ? memo_entry(u, index) : nullptr;
        CoarsePart part;
        if (kept != nullptr && kept->coarse_known) {
          part = kept->coarse;
        } else {
          part = coarse_pair_part(b, constants, profile, previous_layer[u].pitches, v.pitches,
                                  previous_facts.sorted.row(u), current_sorted, *current_bass_position);
          if (kept != nullptr) {
            kept->coarse = part;
            kept->coarse_known = true;
          }
        }
        const double r =
            coarse_bound_of(part, arc ? &*arc : nullptr, dissonance_bound[u].first, dissonance_bound[u].second);
        return previous_scores[u] + r + e + m + f;
      };
      // The edge with the highest coarse bound is scored first, to start
      // from a high best total; past the point where the zeroth bound falls
      // below the highest coarse bound seen, no edge can have a higher one.
      coarse_seen.clear();
      std::size_t first_edge = order.empty() ? 0 : order.front();
      double top = -std::numeric_limits<double>::infinity();
      for (const std::size_t u : order) {
        if (previous_scores[u] + zeroth + e + m + f < top) break;
        const double bound = coarse_bound(u);
        coarse_seen.push_back(bound);
        if (bound > top) {
          top = bound;
          first_edge = u;
        }
      }
      if (!order.empty()) score_edge(first_edge, false);
      for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t u = order[k];
        if (previous_scores[u] + zeroth + e + m + f < cell.score) break;
        if (u == first_edge) continue;
        const double bound = k < coarse_seen.size() ? coarse_seen[k] : coarse_bound(u);
        // A NaN bound gives no information: the edge goes on to its fine bound.
        if (can_win(bound, u)) score_edge(u, true);
      }
      if (found) {
        const auto u = static_cast<std::size_t>(cell.backPointer);
        const TrellisCell& from = previous_column[u];
        TransitionScoreResult r;
        r.currentIntervals = std::move(cell.currentIntervals);
        r.newDissonances = std::move(cell.newDissonances);
        r.consecutiveLeapCounts = std::move(cell.consecutiveLeapCounts);
        // The winner's score is known: its transition record alone, which
        // needs none of the pair terms.
        TransitionWork work;
        work.record = &r;
        work.record_only = true;
        const VoicingNode& source = previous_layer[u];
        if (!source.pitches.empty() && !v.pitches.empty()) {
          std::vector<double> motions = std::move(r.currentIntervals);
          motions.resize(std::min(source.pitches.size(), v.pitches.size()));
          for (std::size_t i = 0; i < motions.size(); ++i) motions[i] = v.pitches[i] - source.pitches[i];
          const StateTerms st =
              state_terms(motions, constants, profile, from.currentIntervals, from.consecutiveLeapCounts, &r);
          finish_transition(kNoPairTerms, st, motions, work, constants, source, v, profile, y - previous_y, previous_y,
                            y, phrase_pos, static_cast<double>(t), checkpoint, phrase_end, from.newDissonances);
        }
        cell.currentIntervals = std::move(r.currentIntervals);
        cell.newDissonances = std::move(r.newDissonances);
        cell.consecutiveLeapCounts = std::move(r.consecutiveLeapCounts);
      }
    }
    // A context's kept edges go after its last position.
    if (memo != nullptr && memo_last[memo_at[t]] == t) {
      memo_cells -= memo->slot.size();
      memo_entries -= memo->entries.size();
      *memo = EdgeMemo{};
    }
    keep_steps(std::span<const TrellisCell>(column.data(), filled));
    std::swap(newest, column);
    newest_size = filled;
    // Past the request's work budget the search stops without a path (the
    // request is then refused).
    if (!work_count::charge(1, kPositionUnits + fresh_edges * kFreshEdgeUnits)) return {};
  }

  const std::span<const TrellisCell> last(newest.data(), newest_size);
  const std::size_t end_state =
      creativity > 0 && last.size() > 1 ? sampled_end_state(last, creativity, draw) : best_cell(last);

  ViterbiResult result;
  result.pathFound = true;
  result.score = last[end_state].score;
  result.voicings.reserve(n);
  std::size_t state = end_state;
  for (std::size_t t = n; t-- > 0;) {
    result.voicings.push_back(layer_at(t)[state]);
    if (t < view.beats.size()) result.voicings.back().position = view.beats[t];
    const std::ptrdiff_t back = trellis[t][state].backPointer;
    state = back < 0 ? 0 : static_cast<std::size_t>(back);
  }
  std::reverse(result.voicings.begin(), result.voicings.end());
  return result;
}

}  // namespace harmony_core::engine::viterbi_dp
