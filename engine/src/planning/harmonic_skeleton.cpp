/*
 * Turns optional skeleton settings into usable values, bounds the size of a request, finds chord
 * roots and keeps chord weights in order. The grid step passes through one function wherever it is
 * needed, so the merged configuration, the position count and the refusal text agree on it. The
 * checks report a refusal as an error status and only read their input. The grid count takes the
 * last note in the list as the melody's end, so it relies on notes ordered by start.
 */
#include "planning/harmonic_skeleton.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "planning/chord_function_library.hpp"
#include "harmony_core/jsmath.hpp"
#include "tessiro/json/value.hpp"

namespace harmony_core::engine::harmonic_skeleton {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A non-empty run of ASCII digits as a number; nothing for any other text.
std::optional<double> parse_digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // The digits are checked first because from_chars alone would also take "-4", "1.5" or "1e3".
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A run of digits too long for a double fails here with an out-of-range error.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

double meter_to_beats_per_bar(std::string_view meter) {
  constexpr double kDefault = 4.0;
  const std::string_view text = trim(meter);
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return kDefault;
  const auto numerator = parse_digits(trim(text.substr(0, slash)));
  // Only the first slash splits the text, so the second part of "3/4/4" is "4/4", which is not all
  // digits and leads to the default.
  const auto denominator = parse_digits(trim(text.substr(slash + 1)));
  if (!numerator || !denominator || *numerator == 0 || *denominator == 0) return kDefault;
  // "6/8" gives 6 * 4 / 8 = 3 quarter-note beats.
  return *numerator * 4 / *denominator;
}

double beats_per_chord_or_default(std::optional<double> beats_per_chord) {
  if (beats_per_chord && std::isfinite(*beats_per_chord) && *beats_per_chord > 0) return *beats_per_chord;
  return kDefaultBeatsPerChord;
}

MergedConfig merge_config(const SkeletonGenerationConfig& config) {
  MergedConfig merged;
  merged.beatsPerChord = beats_per_chord_or_default(config.beatsPerChord);
  // An absent option leaves the default that MergedConfig gives the member; a text that is present
  // is copied without a check of its wording.
  if (config.density) merged.density = *config.density;
  if (config.meter) merged.meter = *config.meter;
  if (config.plannerMode) merged.plannerMode = *config.plannerMode;
  if (config.realizationAwareSubstitutionIntensity) {
    merged.realizationAwareSubstitutionIntensity = *config.realizationAwareSubstitutionIntensity;
  }
  if (config.neural) {
    merged.neuralEnabled = config.neural->enabled;
    merged.blendWeight = config.neural->blendWeight.value_or(kDefaultBlendWeight);
    merged.proposals = config.neural->proposals;
  }
  merged.useExtensions = config.useExtensions.value_or(false);
  merged.picardyThird = config.picardyThird.value_or(false);
  merged.allowChromaticChordTargets = config.allowChromaticChordTargets.value_or(false);
  merged.penalizeAlternateRootImplication = config.penalizeAlternateRootImplication.value_or(false);
  merged.useRealizationAwareSubstitutions = config.useRealizationAwareSubstitutions.value_or(false);
  return merged;
}

std::size_t chord_grid_size(std::span<const types::Note> melody, const SkeletonGenerationConfig& config) {
  if (melody.empty()) return 0;
  const double step = beats_per_chord_or_default(config.beatsPerChord);
  const double end = melody.back().start + melody.back().duration;
  // With a first note at 0, a last note at 6 lasting 2 and a step of 2, the loop counts 0, 2, 4
  // and 6: four positions, since 8 is the end itself.
  std::size_t count = 0;
  // The same accumulation as the grid itself, so the count matches it exactly.
  for (double p = melody.front().start; end > p && count <= kMaxChordGridPositions; p += step) ++count;
  return count;
}

namespace {

// The limit in the text is written out by hand and must change together with
// kMaxChordGridPositions.
std::string chord_grid_refusal(double beats_per_chord) {
  return "the chord grid would have more than 100000 positions: a chord every " +
         tsr::json::number_to_string(beats_per_chord) +
         " beats from the first note's start to the last note's start + duration";
}

}  // namespace

tsr::Status check_chord_grid_size(std::span<const types::Note> melody, const SkeletonGenerationConfig& config) {
  if (chord_grid_size(melody, config) > kMaxChordGridPositions) {
    return tsr::error(chord_grid_refusal(beats_per_chord_or_default(config.beatsPerChord)));
  }
  return tsr::ok_status();
}

tsr::Status check_melody_size(std::span<const types::Note> melody) {
  if (melody.size() > kMaxMelodyNotes) return tsr::error("the melody has more than 100000 notes");
  return tsr::ok_status();
}

tsr::Status check_phrases(std::span<const types::Note> melody,
                          std::span<const cadence_detector::PhraseBoundary> phrases) {
  // An empty melody is answered without a plan, whatever boundaries it brings.
  if (melody.empty()) return tsr::ok_status();
  if (phrases.size() > melody.size()) return tsr::error("the phrases have more boundaries than the melody has notes");
  // A boundary at any note's own start lies within the melody, whatever the note's length.
  double end = -std::numeric_limits<double>::infinity();
  // The whole list is scanned, since an earlier long note may sound past the last one.
  for (const types::Note& note : melody) end = std::max({end, note.start, note.start + note.duration});
  for (const cadence_detector::PhraseBoundary& b : phrases) {
    // Negated so that a NaN position, which fails every ordering comparison, is refused as well.
    if (!(b.position <= end)) return tsr::error("a phrase boundary's position lies past the end of the melody");
  }
  return tsr::ok_status();
}

double chord_root_pc(std::string_view chord, double tonic) {
  static constexpr double kMajorTriad[] = {0, 4, 7};
  const auto intervals = chord_function_library::chord_intervals_checked(chord);
  const std::span<const double> tones = intervals ? *intervals : std::span<const double>(kMajorTriad);
  // The inner remainder can be negative, so 12 is added before the second one: -1 becomes 11, and
  // 14 becomes 2.
  const auto pc = [](double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12); };
  if (tones.empty()) return pc(tonic);
  // The chord's first interval stands for its root: 7 with tonic 7 gives 14, so pitch class 2.
  return pc(jsmath::js_rem12(tones.front() + tonic));
}

void OrderedChordMap::set(std::string_view chord, double value) {
  if (double* existing = find(chord)) {
    *existing = value;
    return;
  }
  entries_.emplace_back(std::string(chord), value);
}

// The pointer leads into the vector, so a later set() that appends an entry may leave it dangling.
const double* OrderedChordMap::find(std::string_view chord) const {
  for (const Entry& e : entries_) {
    if (e.first == chord) return &e.second;
  }
  return nullptr;
}

double* OrderedChordMap::find(std::string_view chord) {
  for (Entry& e : entries_) {
    if (e.first == chord) return &e.second;
  }
  return nullptr;
}

}  // namespace harmony_core::engine::harmonic_skeleton
