/*
 * Plans cadences in two passes over the phrase boundaries. The first keeps the strong boundaries
 * and the last one; the second reads the melody pitch at each, turns it into a scale degree, picks
 * the cadence type from that, and derives chords and preparation start from the type. The scale's
 * first element acts as tonic throughout, so its order matters. The functions share no mutable
 * state and can be called on their own.
 */
#include "planning/cadence_detector.hpp"

#include <cmath>
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::cadence_detector {

namespace {

constexpr std::string_view kPac = "PAC";
constexpr std::string_view kHc = "HC";
constexpr std::string_view kDc = "DC";
constexpr std::string_view kPc = "PC";

// Pitch of the melody note a boundary names, or 0 when the index is not a
// whole number inside the melody.
double boundary_pitch(std::span<const types::Note> melody, double note_index) {
  // The test must precede the cast, since converting a negative, NaN or too large double to an
  // index is undefined. An index of 2.5 is refused too, not rounded.
  const bool usable =
      std::floor(note_index) == note_index && note_index >= 0 && note_index < static_cast<double>(melody.size());
  return usable ? melody[static_cast<std::size_t>(note_index)].pitch : 0.0;
}

}  // namespace

bool is_minor_scale(Scale scale) {
  if (scale.empty()) return false;
  // The remainder wraps the third round the octave: tonic 9 looks for 0. Scale elements are
  // compared as given, so a 12 would not match.
  const double minor_third = jsmath::js_rem12(scale.front() + 3);
  for (const double s : scale) {
    if (s == minor_third) return true;
  }
  return false;
}

double get_scale_degree(Scale scale, double pitch) {
  if (scale.empty()) return 0;
  const double tonic = scale.front();
  // Adding 12 keeps the difference from going negative: pitch 60 over tonic 7 gives 0 - 7 + 12 =
  // 5, the fourth degree of 7, 9, 11, 0, 2, 4, 6.
  const double target = jsmath::js_rem12(jsmath::js_rem12(pitch) - tonic + 12);
  for (std::size_t i = 0; i < scale.size(); ++i) {
    if (jsmath::js_rem12(scale[i] - tonic + 12) == target) return static_cast<double>(i + 1);
  }
  return 0;
}

std::string_view select_cadence_type(std::string_view boundary_type, std::size_t index, std::size_t count,
                                     Scale scale, double pitch) {
  // Comes before the degree test, so the final cadence closes whatever its pitch. Written as index
  // + 1 because count - 1 would wrap round for a count of 0.
  if (index + 1 == count) return kPac;
  const double degree = get_scale_degree(scale, pitch);
  if (degree == 1 || degree == 3) return kPac;
  if (degree == 2 || degree == 5 || degree == 7) return kHc;
  if (degree == 6) return kDc;
  if (degree == 4 && boundary_type == "strong") return kPc;
  // Reached by degree 0, a pitch outside the scale, and by degree 4 at a weaker boundary.
  return kHc;
}

std::vector<std::string> get_cadence_chords(std::string_view cadence_type, bool is_minor) {
  // "ii\u00B0" is the diminished supertonic of the minor key.
  const char* const supertonic = is_minor ? "ii\xC2\xB0" : "ii";
  const char* const tonic = is_minor ? "i" : "I";
  if (cadence_type == kPac) return {supertonic, "V", tonic};
  if (cadence_type == kHc) return {is_minor ? "iv" : "IV", "V"};
  if (cadence_type == kDc) return {supertonic, "V", is_minor ? "VI" : "vi"};
  if (cadence_type == kPc) return {supertonic, is_minor ? "iv" : "IV", tonic};
  return {};
}

double calculate_preparation_start(std::string_view cadence_type, double position, double beats_per_chord) {
  // Both modes list equally many chords per type, so passing false does not affect the count.
  const double chords = static_cast<double>(get_cadence_chords(cadence_type, false).size());
  // With three chords, position 16 and 2 beats per chord, the start is 16 - 2 * 2 = 12.
  const double start = position - beats_per_chord * (chords - 1);
  // Without this return the comparison below would turn NaN into 0.
  if (std::isnan(start)) return start;
  return start > 0 ? start : 0.0;
}

CadencePlanResult plan_cadences(std::span<const types::Note> melody, std::span<const PhraseBoundary> boundaries,
                                Scale scale, std::optional<double> beats_per_chord) {
  CadencePlanResult result;
  result.isMinor = is_minor_scale(scale);
  if (!scale.empty()) result.tonic = scale.front();
  // Mode and tonic are already set, so a plan without cadences still reports them.
  if (boundaries.empty()) return result;

  const double step = beats_per_chord.value_or(kDefaultCadenceBeatsPerChord);
  std::vector<const PhraseBoundary*> cadence_boundaries;
  for (std::size_t i = 0; i < boundaries.size(); ++i) {
    // A single condition adds a last boundary that is also strong only once. The pointers refer to
    // the caller's span and are not kept after the call.
    if (boundaries[i].type == "strong" || i + 1 == boundaries.size()) cadence_boundaries.push_back(&boundaries[i]);
  }

  const std::size_t count = cadence_boundaries.size();
  result.cadences.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const PhraseBoundary& b = *cadence_boundaries[k];
    const double pitch = boundary_pitch(melody, b.noteIndex);
    // Index and count refer to the filtered list; its last element is the last boundary, which
    // therefore gets "PAC".
    const std::string_view type = select_cadence_type(b.type, k, count, scale, pitch);
    CadencePlan plan;
    plan.position = b.position;
    plan.type = std::string(type);
    plan.preparationStart = calculate_preparation_start(type, b.position, step);
    plan.requiredChords = get_cadence_chords(type, result.isMinor);
    result.cadences.push_back(std::move(plan));
  }
  return result;
}

}  // namespace harmony_core::engine::cadence_detector
