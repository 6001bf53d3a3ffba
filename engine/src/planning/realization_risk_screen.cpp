/*
 * Estimates by trial how well a chord survives against the melody notes over it. One screen asks a
 * chord recogniser what it hears when a note joins the chord's tones; the other puts pairs of
 * upper voices above a note and passes them through the sonority analysis and the guide-rail
 * evaluation. Both start from the same chord shape and keep the minimum over the notes, so the
 * result is the worst note's and not a sum, and an empty note list gives 0.
 */
#include "planning/realization_risk_screen.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/vertical_sonority_microscope.hpp"
#include "planning/chord_function_library.hpp"
#include "analysis/counterpoint_policy_evaluator.hpp"

namespace harmony_core::engine::realization_risk_screen {

namespace cfl = chord_function_library;
namespace vsm = vertical_sonority_microscope;
using counterpoint_policy_evaluator::evaluate_counterpoint_2v_above_guide_rail;

namespace {

// A recognition at least this confident counts as heard.
constexpr double kRecognitionConfidence = 0.6666666666666666;

struct ChordShape {
  std::vector<double> tones;  // (interval + tonic) rem 12, root first
  double root = 0;            // normalised first tone
};

ChordShape chord_shape(std::string_view chord, double tonic) {
  ChordShape shape{cfl::get_chord_tones(chord, tonic), tonic};
  // When the symbol yields no tones, the root stays the tonic as given, without normalisation.
  if (!shape.tones.empty()) shape.root = cfl::normalize_pitch_class(shape.tones.front());
  return shape;
}

// One of root, third, fifth or seventh.
bool is_chord_tone(const std::vector<double>& tones, double pc) {
  // Tones from index 4 on are left out, so a note matching just those is treated as a non-chord
  // note. The min keeps the end inside a three-note chord.
  const auto end = tones.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(tones.size(), 4));
  return std::find(tones.begin(), end, pc) != end;
}

bool in_scale(std::span<const double> scale, double pc) {
  // Scale elements are normalised here but pc is not, so callers must pass a pitch class that
  // already is.
  return std::any_of(scale.begin(), scale.end(), [&](double s) { return cfl::normalize_pitch_class(s) == pc; });
}

bool all_chars_in(std::string_view text, std::string_view allowed) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return allowed.find(c) != std::string_view::npos; });
}

bool has_ascii_upper_case(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

std::string_view infer_intended_chord_quality(std::string_view symbol) {
  // The degree sign is tested first, so "vii°7" is diminished before its final 7 is looked at.
  if (symbol.find("\u00b0") != std::string_view::npos) {
    return symbol.find("\u00f87") != std::string_view::npos ? "minor7" : "diminished";
  }
  if (symbol.find("Maj7") != std::string_view::npos) return "major7";
  // Without a final 7 the letter case decides: "V" is major, "ii" is minor, and an empty symbol is
  // minor too. The empty test must come first, because back() needs a character.
  if (symbol.empty() || symbol.back() != '7') return has_ascii_upper_case(symbol) ? "major" : "minor";
  // Handled apart because the head would be empty, and an empty text passes the lower-case numeral
  // test below.
  if (symbol == "7") return "dominant7";
  const std::string_view head = symbol.substr(0, symbol.size() - 1);
  if (all_chars_in(head, "iv")) return "minor7";
  if (all_chars_in(head, "IV")) return "major7";
  return "dominant7";
}

bool is_likely_strong_beat(double start) {
  // The second remainder brings negative starts into range: -2 stays -2 after the first, becomes 2
  // after adding 4, and counts as strong.
  const double p = std::fmod(std::fmod(start, 4.0) + 4.0, 4.0);
  return std::fabs(p) < 1e-6 || std::fabs(p - 2.0) < 1e-6;
}

double score_alternate_root_implication_risk(std::span<const Note> notes, std::string_view chord, double tonic) {
  const ChordShape shape = chord_shape(chord, tonic);
  double risk = 0;
  for (const Note& note : notes) {
    const double p = cfl::normalize_pitch_class(note.pitch);
    std::vector<double> heard;
    heard.reserve(shape.tones.size() + 1);
    heard.push_back(p);
    heard.insert(heard.end(), shape.tones.begin(), shape.tones.end());
    const auto recognized = vsm::recognize_chord_from_pitch_classes(heard, shape.tones);
    // A missing or less confident recognition, or one on the chord's own root, leaves the risk as
    // it was.
    if (recognized && recognized->confidence >= kRecognitionConfidence && recognized->rootPitchClass != shape.root) {
      // Taking the minimum means that once a note has given -18, a later -6 cannot raise it.
      risk = std::min(risk, is_chord_tone(shape.tones, p) ? -6.0 : -18.0);
    }
  }
  return risk;
}

double score_counterpoint_2v_above_realizability_risk(std::span<const Note> notes, std::string_view chord,
                                                      std::span<const double> scale, double tonic, bool is_minor) {
  const ChordShape shape = chord_shape(chord, tonic);
  const std::string quality(infer_intended_chord_quality(chord));
  const std::vector<double> scale_copy(scale.begin(), scale.end());
  double risk = 0;
  for (const Note& note : notes) {
    const double m = note.pitch;
    const double p = cfl::normalize_pitch_class(m);

    // Octaves, thirds, fifths and sixths above the melody that lie in the scale.
    std::vector<double> candidates;
    // Eleven steps pass the interval filter (3, 4, 7, 8, 9, 12, 15, 16, 19, 20 and 21), so at most
    // 55 pairs are analysed per note, fewer when the scale rules some out.
    for (int k = 1; k <= 21; ++k) {
      const int ic = k % 12;
      if (ic != 0 && ic != 3 && ic != 4 && ic != 7 && ic != 8 && ic != 9) continue;
      const double pitch = m + k;
      if (in_scale(scale, cfl::normalize_pitch_class(pitch))) candidates.push_back(pitch);
    }

    const bool chord_tone = is_chord_tone(shape.tones, p);
    const bool diatonic = in_scale(scale, p);
    const bool strong = is_likely_strong_beat(note.start);

    bool evaluated = false;
    bool any_clean = false;
    bool ideal_not_severe = false;
    bool ideal_severe = false;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      // Candidates were added in rising order, so the lower voice comes first in the pair.
      for (std::size_t j = i + 1; j < candidates.size(); ++j) {
        vsm::VerticalSonorityInput input;
        input.melodyPitch = m;
        input.harmonyPitches = {candidates[i], candidates[j]};
        input.scalePitchClasses = scale_copy;
        input.isMinorKeyContext = is_minor;
        input.chordPitchClasses = shape.tones;
        input.chordRoot = shape.root;
        input.chordQuality = quality;
        const vsm::VerticalSonorityAnalysis analysis = vsm::analyze_vertical_sonority(input);
        const auto rail = evaluate_counterpoint_2v_above_guide_rail(analysis, strong);
        evaluated = true;
        // Only severe pairs that involve the melody matter here; one between the two upper voices
        // does not set this flag.
        const bool severe = std::any_of(analysis.pairAnalyses.begin(), analysis.pairAnalyses.end(),
                                        [](const auto& pair) { return pair.involvesMelody && pair.isSevere; });
        const bool clean = !rail.hardBlock && !rail.alternateRootImplication;
        // An ideal pair is clean and also supports both the chord's root and its quality.
        const bool ideal = clean && rail.hasRootSupport && rail.hasQualitySupport;
        any_clean = any_clean || clean;
        if (ideal && severe) ideal_severe = true;
        if (ideal && !severe) ideal_not_severe = true;
      }
    }

    if (!any_clean) {
      // With fewer than two candidates no pair was tried and the base is 0; if pairs were tried
      // and none was clean, it is -8. A non-chord note on a strong beat then scores -8 - 36 = -44,
      // the lowest value possible here.
      const double base = evaluated ? -8.0 : 0.0;
      const double penalty = chord_tone ? (strong ? -18.0 : -10.0) : (strong ? -36.0 : -24.0);
      risk = std::min(risk, base + penalty);
    } else if (!chord_tone && !strong && !diatonic && !ideal_not_severe && ideal_severe) {
      risk = std::min(risk, -12.0);
    }
  }
  return risk;
}

}  // namespace harmony_core::engine::realization_risk_screen
