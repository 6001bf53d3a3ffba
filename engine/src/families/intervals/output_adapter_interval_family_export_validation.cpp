/*
 * Walks the melody and, at each note, turns the harmony voices into readings that hold the
 * assigned direction, the side on which the voice sounds, the interval class and the gap. From
 * these it ranks the voices of each direction, runs the sonority analysis and hands the row to one
 * of three validators picked by preset. The validators share one Note, whose push method appends
 * to a single diagnostics vector and caches the context text, so the readings must be complete
 * before the first finding. Errors and warnings are then folded into counts, distinct codes and an
 * accepted or trapped verdict. The probe functions at the end wrap the same check with owning
 * input and output types.
 */
#include "families/intervals/output_adapter_interval_family_export_validation.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "request/work_count.hpp"
#include "analysis/global_machine_clear_analysis.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "families/intervals/output_adapter_classic_harmony_3rds_truth_contract.hpp"
#include "families/intervals/output_adapter_interval_family_contract.hpp"
#include "families/intervals/output_adapter_simple_harmony_3rds_compact_contract.hpp"
#include "families/intervals/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "tessiro/panic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_interval_family_export_validation {

namespace ifc = output_adapter_interval_family_contract;
namespace six = output_adapter_wide_harmony_sixths_truth_contract;
namespace ct3 = output_adapter_classic_harmony_3rds_truth_contract;
namespace cc = output_adapter_simple_harmony_3rds_compact_contract;
namespace vs = vertical_sonority_microscope;
using interval_pass_support::contains;
using interval_pass_support::pc;
using global_machine_clear_analysis::fmt_num;
using output_adapter_types::OutputHarmonyVoice;

namespace {

// Diagnostics and the code lists keep views of these texts rather than copies, so a code or
// severity passed on must have storage that outlives the result, as string literals do.
constexpr std::string_view kRoleDrift = "role_drift";
constexpr std::string_view kGeometryDrift = "geometry_drift";
constexpr std::string_view kIdentityDrift = "interval_identity_drift";
constexpr std::string_view kPlacementViolation = "placement_violation";
constexpr std::string_view kHarsh = "harsh_local_sonority";
constexpr std::string_view kWrongChord = "wrong_chord_implication";
constexpr std::string_view kBoundedOverflow = "bounded_overflow_allowed";
constexpr std::string_view kError = "error";
constexpr std::string_view kWarning = "warning";

using Gaps = std::optional<std::vector<double>>;

bool has(const std::vector<double>& list, double v) { return contains(std::span<const double>(list), v); }
// Compares doubles exactly, with no tolerance: a gap of 3.5 matches neither 3 nor 4.
bool has(std::initializer_list<double> list, double v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Beats 1 and 3 of a four-beat bar.
bool strong_beat(double start) {
  // The inner fmod keeps the sign of start, so 4 is added before the second one: start -1 gives
  // -1, then 3, a weak beat, while start 6 gives 2, a strong one.
  const double r = std::fmod(std::fmod(start, 4) + 4, 4);
  return r < 1e-6 || std::fabs(r - 2) < 1e-6;
}

// The contract functions take a reference to an optional string, so a view is copied into a
// temporary that lives until the end of the calling expression.
std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace

// Tells whether the pitch that lies gap semitones from the melody on the given side fits between
// the voice's floor and ceiling. With melody 60, side above and gap 4 the target is 64; a ceiling
// of 62 refuses it, unless lift is set, which raises the ceiling to the target but not beyond 108.
// The floor binds with or without lift.
bool is_preferred_role_gap_attainable(std::size_t voice_index, std::string_view side, const VoiceCeilingFn* ceiling,
                                      std::optional<double> bass_voice_index, double melody_pitch, double gap,
                                      std::optional<double> bass_floor, std::optional<double> upper_floor, bool lift) {
  const bool above = side == "above";
  const double t = above ? melody_pitch + gap : melody_pitch - gap;
  double floor = 0;
  // The bass floor applies just to the bass voice on the below side. A bass voice without its own
  // floor falls back to the upper floor, and with neither set the floor is 0.
  if (side == "below" && bass_voice_index && *bass_voice_index == static_cast<double>(voice_index) && bass_floor)
    floor = *bass_floor;
  else if (upper_floor)
    floor = *upper_floor;
  // A null pointer and an empty callable both mean that the voice has no ceiling of its own, which
  // leaves 108.
  double top = (ceiling && *ceiling) ? (*ceiling)(voice_index, side) : 108;
  if (lift) top = std::max(top, std::min(t, 108.0));
  // The target must lie strictly on its side of the melody, so gap 0 is unattainable even when the
  // range would allow it.
  return floor <= t && t <= top && (above ? t > melody_pitch : t < melody_pitch);
}

// Keeps the input order and any duplicates. An empty result means that none of the gaps can be
// reached by this voice at this melody pitch.
std::vector<double> attainable_preferred_gaps(std::span<const double> gaps, std::size_t voice_index,
                                              std::string_view side, const VoiceCeilingFn* ceiling,
                                              std::optional<double> bass_voice_index, double melody_pitch,
                                              std::optional<double> bass_floor, std::optional<double> upper_floor,
                                              bool lift) {
  std::vector<double> kept;
  for (const double g : gaps)
    if (is_preferred_role_gap_attainable(voice_index, side, ceiling, bass_voice_index, melody_pitch, g, bass_floor,
                                         upper_floor, lift))
      kept.push_back(g);
  return kept;
}

bool is_interval_family_preset(std::optional<std::string_view> preset) {
  if (!preset) return false;
  return *preset == "open-harmony-3rds" || *preset == "simple-harmony-octaves-fifths" ||
         *preset == "simple-harmony-3rds" || *preset == "simple-harmony-6ths";
}

// The context is copied into the diagnostic, whereas code and severity are stored as passed in.
void push_diagnostic(std::vector<IntervalFamilyExportValidationDiagnostic>& diagnostics, std::size_t note_index,
                     std::string_view code, std::string_view severity, double start, std::string_view context) {
  diagnostics.push_back({note_index, start, code, severity, std::string(context)});
}

// Counts take in each diagnostic, but the code lists hold a code once, in order of first
// appearance. Three role_drift errors and one warning give hardFailureCount 3, one hard code,
// warningCount 1, trapped true and repairedAtLevel 4. Warnings alone leave the result accepted, as
// does an empty list.
IntervalFamilyExportValidationResult assemble_validation_result(
    std::string preset, std::vector<IntervalFamilyExportValidationDiagnostic> diagnostics) {
  IntervalFamilyExportValidationResult r;
  r.preset = std::move(preset);
  for (const auto& d : diagnostics) {
    // Any severity other than "error" is counted as a warning.
    const bool error = d.severity == kError;
    auto& codes = error ? r.hardFailureCodes : r.warningCodes;
    if (std::find(codes.begin(), codes.end(), d.code) == codes.end()) codes.push_back(d.code);
    ++(error ? r.hardFailureCount : r.warningCount);
  }
  r.accepted = r.hardFailureCount == 0;
  r.trapped = !r.accepted;
  r.repairedAtLevel = r.trapped ? 4 : 0;
  // Moved after the loop has finished reading it; the codes already collected do not point into
  // this vector.
  r.diagnostics = std::move(diagnostics);
  return r;
}

// Pitch 60 has class 0 and floor(60 / 12) - 1 = 4, which gives "C4"; 59 gives "B3". A fractional
// pitch has no note name, so 60.5 yields just the octave, "4".
std::string format_absolute_pitch(double pitch) {
  static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  const double c = pc(pitch);
  std::string out;
  if (c == std::floor(c) && c >= 0 && c < 12) out = kNames[static_cast<int>(c)];
  out += fmt_num(std::floor(pitch / 12) - 1);
  return out;
}

// Each voice is written with its sounding side before its assigned direction. A voice 0 assigned
// above that sounds at 64 over melody 60 reads "v0=E4(above/above,ic=4)", so two different words
// before the comma reveal a crossed voice.
std::string validation_context_text(std::string_view preset, std::string_view placement, std::size_t note_index,
                                    double start, double melody_pitch, std::span<const VoiceReading> readings) {
  std::string harmony;
  for (const auto& r : readings) {
    if (!harmony.empty()) harmony += ' ';
    harmony += "v" + std::to_string(r.voiceIndex) + "=" + format_absolute_pitch(r.pitch) + "(" + std::string(r.side) +
               "/" + std::string(r.direction) + ",ic=" + fmt_num(r.intervalClass) + ")";
  }
  if (harmony.empty()) harmony = "none";
  return "preset=" + std::string(preset) + " placement=" + std::string(placement) + " note=" +
         std::to_string(note_index) + " start=" + fmt_num(start) + " melody=" + format_absolute_pitch(melody_pitch) +
         " harmony=" + harmony;
}

// Ranks the voices within each assigned direction by ascending voice index, whatever side they
// sound on. With voices 0 and 2 assigned above and voice 1 below, the pairs are (0, 0), (2, 1) and
// (1, 0). The contract functions receive this rank as the same-direction role index.
std::vector<std::pair<std::size_t, double>> build_same_dir_role_indices(std::span<const VoiceReading> readings) {
  std::vector<std::pair<std::size_t, double>> out;
  for (const std::string_view dir : {std::string_view("above"), std::string_view("below")}) {
    std::vector<std::size_t> voices;
    for (const auto& r : readings)
      if (r.direction == dir) voices.push_back(r.voiceIndex);
    std::stable_sort(voices.begin(), voices.end());
    for (std::size_t k = 0; k < voices.size(); ++k) out.emplace_back(voices[k], static_cast<double>(k));
  }
  return out;
}

// Going up in voice index, voices above the melody must rise strictly and voices below must fall
// strictly, so index 0 stays nearest the melody. Above a melody of 60, voices 0 and 1 at 64 and 67
// pass, while 67 and 64, or two voices at 64, are drift. Voices in unison with the melody are
// ignored.
bool has_same_side_ordering_drift(std::span<const VoiceReading> readings) {
  for (const std::string_view side : {std::string_view("above"), std::string_view("below")}) {
    std::vector<const VoiceReading*> group;
    for (const auto& r : readings)
      if (r.side == side) group.push_back(&r);
    std::stable_sort(group.begin(), group.end(),
                     [](const VoiceReading* a, const VoiceReading* b) { return a->voiceIndex < b->voiceIndex; });
    for (std::size_t k = 1; k < group.size(); ++k) {
      const bool rises = group[k]->pitch > group[k - 1]->pitch;
      const bool falls = group[k]->pitch < group[k - 1]->pitch;
      // Written as a negated comparison so that equal pitches also count as drift.
      if (side == "above" ? !rises : !falls) return true;
    }
  }
  return false;
}

// The result points into readings, which must outlive it and must not be resized meanwhile.
std::vector<const VoiceReading*> family_row_pitch_order(std::span<const VoiceReading> readings) {
  std::vector<const VoiceReading*> out;
  for (const auto& r : readings) {
    // A NaN compares false with everything, which would break the ordering that the sort relies
    // on, so it stops here instead.
    if (std::isnan(r.pitch)) tsr::panic("harmony pitches of a validated row compare");
    out.push_back(&r);
  }
  std::stable_sort(out.begin(), out.end(), [](const VoiceReading* a, const VoiceReading* b) { return a->pitch < b->pitch; });
  return out;
}

namespace {

// What every row of one melody note shares.
struct Note {
  const IntervalFamilyExportValidationInput& in;
  std::vector<IntervalFamilyExportValidationDiagnostic>& diagnostics;
  std::string_view preset;
  std::string_view placement;
  // Indexes the melody and, equally, the notes of each harmony voice and the per-position chord
  // data.
  std::size_t index;
  double start;
  double m;
  // The number of voices in the whole input, not of those with a note here; readings can be
  // shorter when a voice has run out of notes.
  double voiceCount;
  std::vector<VoiceReading> readings;
  std::vector<std::pair<std::size_t, double>> roles;
  std::optional<std::string> context;  // made at the note's first diagnostic
  vs::VerticalSonorityAnalysis sonority;
  ct3::Pitches chord;  // absent when the position has none (or an empty one)

  // The context is built once and reused by later findings of the same note, so readings must not
  // change after the first push.
  void push(std::string_view code, std::string_view severity) {
    if (!context) context = validation_context_text(preset, placement, index, start, m, readings);
    push_diagnostic(diagnostics, index, code, severity, start, *context);
  }
  std::optional<double> role_of(std::size_t voice) const {
    for (const auto& [v, r] : roles)
      if (v == voice) return r;
    return std::nullopt;
  }
  // Measures the gap toward the given direction and not from where the voice currently sounds, so
  // it answers whether the voice could have kept its contract, not whether it did.
  bool attainable(std::size_t voice, std::string_view dir, double gap, bool lift) const {
    const VoiceCeilingFn* ceiling = in.voiceCeiling ? &in.voiceCeiling : nullptr;
    return is_preferred_role_gap_attainable(voice, dir, ceiling, in.bassVoiceIdx, m, gap, in.harmonyMinPitchBass,
                                            in.harmonyMinPitchUpper, lift);
  }
  std::vector<double> attainable_of(const std::vector<double>& gaps, std::size_t voice, std::string_view dir,
                                    bool lift) const {
    std::vector<double> out;
    for (const double g : gaps)
      if (attainable(voice, dir, g, lift)) out.push_back(g);
    return out;
  }
  Gaps preferred(double voice_count, std::string_view dir, std::optional<double> role) const {
    return ifc::resolve_interval_family_preferred_role_absolute_gaps(preset, placement, voice_count,
                                                                     in.scalePitchClasses, chord, dir, role,
                                                                     owned(in.openThirdsOrientation), m);
  }
  Gaps role_classes(std::string_view dir, std::optional<double> role) const {
    return ifc::resolve_interval_family_role_classes(preset, placement, dir, voiceCount, role,
                                                     owned(in.openThirdsOrientation));
  }
  Gaps role_gaps(std::string_view dir, std::optional<double> role) const {
    return ifc::resolve_interval_family_role_absolute_gaps(preset, placement, dir, voiceCount, role,
                                                           owned(in.openThirdsOrientation));
  }
  bool chord_present() const { return chord && !chord->empty(); }
  // False when there is no chord, so callers that want a missing chord to be harmless must test
  // chord_present themselves.
  bool in_chord(double pitch) const { return chord_present() && contains(*chord, pc(pitch)); }
};

// At most one harshness finding: an unsupported dissonance (with
// `count_test`), a severe pair with the melody within 8 or between voices
// within `harmony_limit`, or (with `second_warning`) a second within 4 of the
// melody, as a warning.
void harshness(Note& n, double harmony_limit, bool count_test, bool second_warning = true) {
  // Each branch returns after its push, and the errors are tried before the warning, so a note
  // with both a severe pair and a close second is reported once, as an error.
  if (count_test && n.sonority.unsupportedDissonantCount != 0) return n.push(kHarsh, kError);
  for (const auto& p : n.sonority.pairAnalyses)
    if (p.involvesMelody && p.semitoneDistance <= 8 && p.isSevere) return n.push(kHarsh, kError);
  for (const auto& p : n.sonority.pairAnalyses)
    if (p.harmonyOnly && p.semitoneDistance <= harmony_limit && p.isSevere) return n.push(kHarsh, kError);
  if (!second_warning) return;
  for (const auto& p : n.sonority.pairAnalyses)
    if (p.involvesMelody && p.semitoneDistance <= 4 && p.isSecondLike) return n.push(kHarsh, kWarning);
}

void validate_generic_harshness_of(Note& n) { harshness(n, 6, true); }

// One chord tone among the harmony voices is enough. Over C, E and G, voices on D and A draw a
// warning on beat 1 but not on beat 2, and a position without a chord is not judged.
void validate_generic_chord_implication_of(Note& n) {
  if (!n.chord_present() || !strong_beat(n.start)) return;
  for (const auto& t : n.sonority.harmonyTones)
    if (t.isChordTone) return;
  n.push(kWrongChord, kWarning);
}

std::size_t count_side(const Note& n, std::string_view side) {
  return static_cast<std::size_t>(
      std::count_if(n.readings.begin(), n.readings.end(), [&](const VoiceReading& r) { return r.side == side; }));
}

// Expects exactly two voices, one at an octave class and one at a third or sixth. The checks are
// independent, so a single wrong voice can be reported by several of them; each report adds to the
// failure count, although the code is listed once.
void validate_open_thirds_row(Note& n) {
  if (n.readings.size() != 2) return n.push(kGeometryDrift, kError);
  const auto& r0 = n.readings[0];
  const auto& r1 = n.readings[1];
  // The comparison works as an exclusive or: two octaves fail just as no octave does.
  const bool one_octave = (r0.intervalClass == 0) != (r1.intervalClass == 0);
  // Classes come from the absolute distance, so a chord third below the melody can appear as a
  // sixth: E 52 under C 60 is 8 apart and has class 8.
  const auto third_or_sixth = [](double c) { return has({3, 4, 8, 9}, c); };
  const bool one_third = third_or_sixth(r0.intervalClass) != third_or_sixth(r1.intervalClass);
  if (!(one_octave && one_third)) n.push(kRoleDrift, kError);
  if (n.in.openThirdsOrientation) {
    // Inverted puts the octave above and the third or sixth below; any other orientation value
    // expects the third or sixth above and the octave below. Judged by assigned direction, and two
    // voices with the same direction fail because one pointer stays null.
    const bool inverted = *n.in.openThirdsOrientation == "inverted";
    const VoiceReading* up = nullptr;
    const VoiceReading* down = nullptr;
    for (const auto& r : n.readings) {
      if (!up && r.direction == "above") up = &r;
      if (!down && r.direction == "below") down = &r;
    }
    const bool ok = up && down &&
                    (inverted ? (up->intervalClass == 0 && third_or_sixth(down->intervalClass))
                              : (third_or_sixth(up->intervalClass) && down->intervalClass == 0));
    if (!ok) n.push(kRoleDrift, kError);
  }
  for (const auto& r : n.readings) {
    // Asked with placement "both" and two voices whatever the note's own placement says; one
    // finding is enough for the row, hence the break.
    const auto gaps = ifc::resolve_interval_family_role_absolute_gaps("open-harmony-3rds", "both", r.direction, 2,
                                                                      std::nullopt, owned(n.in.openThirdsOrientation));
    if (gaps && !has(*gaps, r.absoluteGap)) {
      n.push(kRoleDrift, kError);
      break;
    }
  }
  for (const auto& r : n.readings) {
    const auto pref = ifc::resolve_interval_family_preferred_role_absolute_gaps(
        "open-harmony-3rds", "both", 2, std::nullopt, n.chord, r.direction, n.role_of(r.voiceIndex),
        owned(n.in.openThirdsOrientation), n.m);
    if (!pref) continue;
    // A voice is held to its preferred gaps only where its range reaches at least one of them. The
    // ceiling is not lifted here, so a preferred pitch above it does not count against the voice.
    const auto kept = n.attainable_of(*pref, r.voiceIndex, r.direction, false);
    if (!kept.empty() && !has(kept, r.absoluteGap)) {
      n.push(kRoleDrift, kError);
      break;
    }
  }
  // When the intervals are right but both voices sound on one side, as with 64 and 72 over melody
  // 60, this check gives a warning; with a wrong interval as well, it gives an error.
  if (!(count_side(n, "above") == 1 && count_side(n, "below") == 1)) {
    if (!one_third || !one_octave) n.push(kGeometryDrift, kError);
    else n.push(kBoundedOverflow, kWarning);
  }
  validate_generic_harshness_of(n);
  validate_generic_chord_implication_of(n);
}

void validate_power_chords_row(Note& n) {
  // Catches a voice that has no note here and also the case of no voices at all, which makes
  // readings[0] below valid.
  if (n.readings.empty() || static_cast<double>(n.readings.size()) != n.voiceCount)
    return n.push(kGeometryDrift, kError);
  const std::string_view placement = n.placement;
  // The lists mirror each other because classes are absolute distances: a fifth above is 7, while
  // the same pitch class below is 5 away, as with G 67 and G 55 around C 60.
  const std::vector<double> allowed = placement == "above"   ? std::vector<double>{0, 7}
                                      : placement == "below" ? std::vector<double>{0, 5}
                                                             : std::vector<double>{0, 5, 7};
  const auto scale = interval_pass_support::reduced_scale(n.in.scalePitchClasses);
  // Dereferences scale without a test, so it may be called only once scale is known to be present;
  // excuse checks that first.
  const auto in_scale = [&](double p) { return contains(*scale, pc(p)); };
  // Lets the fourth stand in for the fifth where the fifth would leave the scale. In C major with
  // melody B 71, the fifth above is F sharp 78, outside the scale, so E 76 with class 5 is
  // accepted. Below the melody the roles swap: class 7 is accepted when the pitch 5 below is out
  // of scale. The melody and the chosen voice must both be in scale.
  const auto excuse = [&](const VoiceReading& r) {
    if (!scale || r.side == "at") return false;
    const bool above = r.side == "above";
    return r.intervalClass == (above ? 5 : 7) && in_scale(n.m) && !in_scale(above ? n.m + 7 : n.m - 5) &&
           in_scale(r.pitch);
  };
  bool excused = false;
  if (n.voiceCount == 1 && (placement == "above" || placement == "below")) {
    const std::string_view other = placement == "above" ? "below" : "above";
    const auto own = ifc::resolve_interval_family_role_absolute_gaps(n.preset, placement, placement, 1, std::nullopt,
                                                                     std::nullopt);
    std::vector<double> kept;
    if (own) kept = n.attainable_of(*own, n.readings[0].voiceIndex, placement, false);
    const auto opposite =
        ifc::resolve_interval_family_role_absolute_gaps(n.preset, other, other, 1, std::nullopt, std::nullopt);
    const auto& r = n.readings[0];
    // A lone voice may change sides when none of its own gaps is reachable and its actual gap
    // suits a voice placed on the other side. An absent list for its own side counts as nothing
    // reachable.
    excused = kept.empty() && r.side == other && opposite && has(*opposite, r.absoluteGap);
  }
  bool classes_ok = true;
  bool gaps_ok = true;
  // Identity drift is reported at once, while class and gap mismatches are just remembered and
  // become a single role_drift further down. An excused voice skips all three checks.
  if (!excused) {
    for (const auto& r : n.readings) {
      if (!has(allowed, r.intervalClass) && !excuse(r)) {
        n.push(kIdentityDrift, kError);
        break;
      }
    }
    for (const auto& r : n.readings) {
      const auto c = n.role_classes(r.direction, n.role_of(r.voiceIndex));
      if (c && !has(*c, r.intervalClass) && !excuse(r)) {
        classes_ok = false;
        break;
      }
    }
    for (const auto& r : n.readings) {
      const auto g = n.role_gaps(r.direction, n.role_of(r.voiceIndex));
      if (g && !has(*g, r.absoluteGap) && !excuse(r)) {
        gaps_ok = false;
        break;
      }
    }
  }
  if (placement == "both") {
    if (!(count_side(n, "above") == 1 && count_side(n, "below") == 1)) n.push(kGeometryDrift, kError);
  } else if (placement == "above") {
    std::vector<const VoiceReading*> mismatched;
    for (const auto& r : n.readings)
      if (r.side != r.direction) mismatched.push_back(&r);
    if (!mismatched.empty()) {
      // With two voices, one assigned above may dip under the melody for a warning instead of an
      // error, provided neither voice is in unison with it.
      const bool two_above = n.voiceCount == 2 &&
                             std::all_of(mismatched.begin(), mismatched.end(),
                                         [](const VoiceReading* r) { return r->direction == "above"; }) &&
                             count_side(n, "at") == 0;
      n.push(excused || two_above ? kBoundedOverflow : kPlacementViolation, excused || two_above ? kWarning : kError);
    }
  } else if (placement == "below") {
    if (excused) n.push(kBoundedOverflow, kWarning);
    else if (count_side(n, "below") != n.readings.size()) n.push(kPlacementViolation, kError);
  }
  if (has_same_side_ordering_drift(n.readings)) n.push(kGeometryDrift, kError);
  if (!excused && !(classes_ok && gaps_ok)) n.push(kRoleDrift, kError);
  harshness(n, 6, false, false);  // severe pairs only
  validate_generic_chord_implication_of(n);
}

// Works in two stages. It first derives the preset's truth for this note and a set of exemption
// flags, each describing a departure that is tolerated under stated conditions. It then runs the
// identity, role, preferred gap, placement, geometry, harshness and chord checks, which consult
// those flags to widen their lists or drop a finding. The flags must therefore all be settled
// before the first check.
void validate_third_sixth_family_row(Note& n) {
  const bool sixths = n.preset == "simple-harmony-6ths";
  const bool thirds = !sixths;
  const std::string_view placement = n.placement;
  const double vc = n.voiceCount;
  const auto& R = n.readings;
  // Returning here guarantees at least one reading and a note for each voice, which the later uses
  // of sorted[0] and R[0] depend on.
  if (R.empty() || static_cast<double>(R.size()) != vc) return n.push(kGeometryDrift, kError);
  const std::vector<double> allowed =
      ifc::resolve_interval_family_allowed_classes(n.preset, placement, vc).value_or(std::vector<double>{3, 4, 8, 9});

  // The truth of the preset at this note.
  std::optional<six::WideHarmonySixthsPreferredTruth> sixths_truth;
  // Comparing an absent name with a literal gives false, so without a truth the exemptions that
  // need a particular name stay off.
  std::optional<std::string_view> truth_name;
  if (sixths) {
    sixths_truth = six::resolve_wide_harmony_sixths_preferred_truth_impl(
        placement, n.in.scalePitchClasses, n.chord, vc, n.m, six::wide_harmony_sixths_fifth_rescue_active());
    if (sixths_truth) truth_name = six::wide_harmony_sixths_truth_name(*sixths_truth);
  } else if (const auto t = ct3::resolve_classic_harmony_3rds_preferred_truth(placement, n.in.scalePitchClasses,
                                                                               n.chord, vc, n.m)) {
    truth_name = ct3::classic_harmony_3rds_truth_name(*t);
  }
  // Asks which truth a single voice on that side would have, whatever the real voice count.
  // Callers match the result against interval classes, so with {3, 4} a voice 16 semitones away,
  // class 4, also fits.
  const auto exact_gaps = [&](std::string_view side) -> Gaps {
    std::optional<std::string_view> name;
    if (sixths) {
      if (const auto t = six::resolve_wide_harmony_sixths_preferred_truth_impl(side, n.in.scalePitchClasses, n.chord,
                                                                                1, n.m, true))
        name = six::wide_harmony_sixths_truth_name(*t);
    } else {
      name = ifc::resolve_interval_family_preferred_truth_classification(n.preset, side, n.in.scalePitchClasses, 1,
                                                                          n.m, n.chord);
    }
    if (name == "exact-third") return std::vector<double>{3, 4};
    if (name == "exact-sixth") return std::vector<double>{8, 9};
    return std::nullopt;
  };
  // Looks at pairs between harmony voices alone; clashes with the melody are left to the harshness
  // check.
  const auto free_of_harsh_pairs = [&](double severe, double second) {
    for (const auto& p : n.sonority.pairAnalyses) {
      if (p.harmonyOnly && p.isSevere && p.semitoneDistance <= severe) return false;
      if (p.harmonyOnly && p.isSecondLike && p.semitoneDistance <= second) return false;
    }
    return true;
  };
  std::vector<const VoiceReading*> sorted;
  for (const auto& r : R) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const VoiceReading* a, const VoiceReading* b) { return a->voiceIndex < b->voiceIndex; });
  const VoiceReading& first = *sorted[0];
  // Null for a single voice, so the flags below test R.size() == 2 before they dereference it.
  const VoiceReading* second = sorted.size() > 1 ? sorted[1] : nullptr;
  const bool one_side = placement == "above" || placement == "below";
  // Meaningful only when one_side is true; for placement "both" it would read "above".
  const std::string_view other_side = placement == "above" ? "below" : "above";
  const auto all_side = [&](std::string_view side) {
    return std::all_of(R.begin(), R.end(), [&](const VoiceReading& r) { return r.side == side; });
  };
  const auto all_in_chord = [&] {
    return std::all_of(R.begin(), R.end(), [&](const VoiceReading& r) { return n.in_chord(r.pitch); });
  };
  const bool weak = !strong_beat(n.start);

  // Exemption flags.
  const bool above_sixth_pair = sixths && placement == "above" && vc == 2 && R.size() == 2 && all_side("above") &&
                                has({3, 4, 5}, first.absoluteGap) && has({8, 9}, second->absoluteGap);
  // Accepts a melody framed by a fifth on one side and a sixth, possibly an octave wider, on the
  // other. Melody G 67 with D 74 above (7) and B 59 below (8) over a G major chord qualifies, as
  // long as the two voices form no severe pair within 18 and no second-like pair within 14.
  const bool split_fifth_sixth =
      sixths && placement == "both" && vc == 2 && R.size() == 2 && first.side == "above" && second->side == "below" &&
      n.chord_present() && all_in_chord() && (first.absoluteGap == 7 || second->absoluteGap == 7) &&
      (has({8, 9, 20, 21}, first.absoluteGap) || has({8, 9, 20, 21}, second->absoluteGap)) &&
      free_of_harsh_pairs(18, 14);
  bool anchored_below_pair = false;
  if (sixths && placement == "below" && vc == 2 && R.size() == 2 && sixths_truth) {
    const auto* fb = std::get_if<six::SixthsBoundedFallback>(&*sixths_truth);
    if (fb && fb->truthName == "sixth-anchored-triad" && all_side("below")) {
      const auto r0 = n.role_of(first.voiceIndex);
      const auto r1 = n.role_of(second->voiceIndex);
      const bool near0 = has({8, 9}, first.absoluteGap);
      const bool far0 = has({20, 21, 32, 33}, first.absoluteGap);
      const bool near1 = has({8, 9}, second->absoluteGap);
      const bool far1 = has({20, 21, 32, 33}, second->absoluteGap);
      // The voice of role 0 must take the near sixth and role 1 the same kind of interval one or
      // two octaves lower, as with 64 and 52 under melody 72 (gaps 8 and 20). Two voices assigned
      // to different directions both have role 0 and so do not qualify.
      anchored_below_pair = (r0 == 0.0 && near0 && r1 == 1.0 && far1) || (r0 == 1.0 && far0 && r1 == 0.0 && near1);
    }
  }
  bool fifth_rescue = false;
  if (sixths && one_side && sixths_truth) {
    const auto* rescue = std::get_if<six::AboveSupportRescue>(&*sixths_truth);
    if (rescue && rescue->side == placement) {
      // A single voice is rescued on the above side only, at exactly the rescue gap; a missing
      // chord does not stand in its way.
      const bool a = vc == 1 && placement == "above" && R.size() == 1 && R[0].side == "above" &&
                     R[0].absoluteGap == rescue->rescueGap && (!n.chord_present() || n.in_chord(R[0].pitch));
      // For a pair a chord is required: the lower-indexed voice takes the support gap, the other
      // the rescue gap, and both must be chord tones.
      const bool b = vc == 2 && R.size() == 2 && all_side(placement) && rescue->supportGap &&
                     *rescue->supportGap == first.absoluteGap && n.chord_present() &&
                     second->absoluteGap == rescue->rescueGap && all_in_chord() && free_of_harsh_pairs(8, 6);
      fifth_rescue = a || b;
    }
  }
  const Gaps placement_exact = one_side ? exact_gaps(placement) : std::nullopt;
  bool single_exact_overflow = false;
  if (vc == 1 && one_side && placement_exact && R.size() == 1) {
    const auto pref = n.preferred(1, placement, std::nullopt);
    // Holds when no preferred gap is reachable. Suppose the preferred gaps above melody 60 are 3
    // and 4 and the floor is 70: both 63 and 64 are too low, so a voice at 76, gap 16 and class 4,
    // is let through with a warning, given an exact-third truth.
    const bool none = !pref || n.attainable_of(*pref, R[0].voiceIndex, placement, false).empty();
    single_exact_overflow = none && R[0].side == placement && has(*placement_exact, R[0].intervalClass);
  }
  // Indexed by position in readings, not by voice index. An entry has effect only together with
  // crossed_voice_overflow, which can still be false when another voice spoils the row.
  std::vector<bool> accepted_crossed(R.size(), false);
  bool crossed_voice_overflow = false;
  if (vc > 1 && one_side) {
    if (const auto x = exact_gaps(other_side)) {
      bool any = false;
      bool all = true;
      for (std::size_t k = 0; k < R.size(); ++k) {
        const auto& r = R[k];
        const auto role = n.role_of(r.voiceIndex);
        bool own_attainable = false;
        // Both the preferred and the general role gaps must be out of reach before a voice may
        // cross; an absent list offers nothing reachable.
        for (const Gaps& list : {n.preferred(vc, r.direction, role), n.role_gaps(r.direction, role)})
          if (list && !n.attainable_of(*list, r.voiceIndex, r.direction, false).empty()) own_attainable = true;
        accepted_crossed[k] =
            r.direction == placement && r.side == other_side && !own_attainable && has(*x, r.intervalClass);
        any = any || accepted_crossed[k];
        // A voice off its placement without a valid crossing, including one in unison with the
        // melody, cancels the overflow for the whole row.
        if (r.side != placement && !accepted_crossed[k]) all = false;
      }
      crossed_voice_overflow = any && all;
    }
  }
  bool sixth_crossing_overflow = false;
  if (sixths && placement == "both" && vc == 2) {
    bool any = false;
    bool all = true;
    for (const auto& r : R) {
      const bool crossed = r.side != r.direction && r.side != "at";
      const auto one = ifc::resolve_interval_family_role_absolute_gaps(n.preset, r.direction, r.direction, 1,
                                                                       std::nullopt, std::nullopt);
      // Uses the gaps a lone voice would have in this direction; no contract there counts as out
      // of reach.
      const bool out_of_reach = !one || n.attainable_of(*one, r.voiceIndex, r.direction, false).empty();
      const bool crossing = crossed && has({8, 9}, r.intervalClass) && out_of_reach;
      any = any || crossing;
      if (r.side != r.direction && !crossing) all = false;
      // The tolerance needs sixth classes from both voices, including the one that did not cross.
      if (!has({8, 9}, r.intervalClass)) all = false;
    }
    sixth_crossing_overflow = any && all;
  }
  bool close_triad_support = false;
  if (thirds && vc == 2 && one_side && truth_name == "close-triad") {
    // Both voices must have a reachable preferred gap, with the ceiling lifted. The answer works
    // both ways: without support the row may qualify for the widened list, and with it a strong
    // beat lacking any chord tone becomes an error.
    close_triad_support = std::all_of(R.begin(), R.end(), [&](const VoiceReading& r) {
      const auto pref = n.preferred(vc, r.direction, n.role_of(r.voiceIndex));
      return pref && !n.attainable_of(*pref, r.voiceIndex, r.direction, true).empty();
    });
  }
  bool compact_split_attainable = false;
  bool split_roles_attainable = false;
  if (thirds && placement == "both" && vc == 2) {
    const auto u = n.preferred(vc, "above", std::nullopt);
    const auto l = n.preferred(vc, "below", std::nullopt);
    cc::SplitPairNeighbours around;
    // Neighbouring notes are read by index with bounds checks, because a voice may have fewer
    // notes than the melody.
    const auto pitch_at = [&](std::size_t voice, std::size_t note) -> std::optional<double> {
      if (voice < n.in.voices.size() && note < n.in.voices[voice].notes.size()) return n.in.voices[voice].notes[note].pitch;
      return std::nullopt;
    };
    if (n.index > 0) {
      // Voice 0 is taken as the upper and voice 1 as the lower line. At the first and last melody
      // note the missing neighbours stay unset.
      around.previousUpper = pitch_at(0, n.index - 1);
      around.previousLower = pitch_at(1, n.index - 1);
    }
    if (n.index + 1 < n.in.melodyNotes.size()) {
      around.nextUpper = pitch_at(0, n.index + 1);
      around.nextLower = pitch_at(1, n.index + 1);
    }
    // Must outlive the two references below, which bind to it when the contract gives no preferred
    // gaps.
    const std::vector<double> thirds_pair = {3, 4};
    const std::vector<double>& ug = u ? *u : thirds_pair;
    const std::vector<double>& lg = l ? *l : thirds_pair;
    if (u && l) {
      for (const auto& [upper, lower] :
           cc::collect_transition_safe_split_pairs(true, n.in.scalePitchClasses, ug, n.m, 11, lg, around)) {
        // The pairs hold pitches, so they are turned back into gaps before comparison: over melody
        // 60 the pair 64 and 57 has gaps 4 above and 3 below. One matching pair is enough.
        if (has(ug, upper - n.m) && has(lg, n.m - lower)) compact_split_attainable = true;
      }
    }
    // Stricter than compact_split_attainable, because each actual voice must also reach a
    // preferred gap for its own role without lifting the ceiling. This flag opens the split
    // geometry check, while the weaker one opens the preferred gap check.
    split_roles_attainable =
        cc::has_transition_safe_split_pair_opportunity(true, n.in.scalePitchClasses, ug, lg, n.m, around) &&
        compact_split_attainable && std::all_of(R.begin(), R.end(), [&](const VoiceReading& r) {
          const auto pref = n.preferred(vc, r.direction, n.role_of(r.voiceIndex));
          return !pref || !n.attainable_of(*pref, r.voiceIndex, r.direction, false).empty();
        });
  }
  bool widened = false;
  if (thirds && vc == 2 && one_side &&
      (truth_name == "bounded-fallback" || (truth_name == "close-triad" && !close_triad_support))) {
    const auto p0 = n.preferred(2, placement, 0.0);
    const auto a0 = p0 ? n.attainable_of(*p0, R[0].voiceIndex, placement, true) : std::vector<double>{};
    // The wider list applies when the first reading cannot reach a preferred gap of role 0, or
    // when some voice on the placement side does sit on one.
    const bool runs = !p0 || a0.empty() || std::any_of(R.begin(), R.end(), [&](const VoiceReading& r) {
      return r.side == placement && has(a0, r.absoluteGap);
    });
    // Above melody 60, voices at 64 and 67 (gaps 4 and 7) pass, but 64 and 76 do not: 16 has class
    // 4 yet exceeds the limit of 9 for the placement side. Voices on the other side have no
    // distance limit.
    widened = runs && std::all_of(R.begin(), R.end(), [&](const VoiceReading& r) {
      return r.side != "at" && has({3, 4, 5, 7, 8, 9}, r.intervalClass) &&
             !(r.side == placement && r.absoluteGap > 9);
    });
  }
  // On weak beats the second voice of a one-sided thirds pair is freed from its role lists; the
  // preferred gap check then holds it to 7, 8 or 9 semitones instead.
  const auto inner_passing = [&](const VoiceReading& r) {
    return thirds && vc == 2 && one_side && weak && r.direction == placement && n.role_of(r.voiceIndex) == 1.0;
  };

  // Interval identity.
  std::vector<double> accepted = allowed;
  // The first flag that holds decides the list, so the order matters when several are set. The
  // values are classes, which is why 8 and 9 also cover gaps of 20 and 21.
  if (widened) accepted = {3, 4, 5, 7, 8, 9};
  else if (anchored_below_pair) accepted = {8, 9};
  else if (fifth_rescue) accepted = vc == 1 ? std::vector<double>{7} : std::vector<double>{3, 4, 5, 7};
  else if (single_exact_overflow) accepted = *placement_exact;
  else if (split_fifth_sixth) accepted = {7, 8, 9};
  else if (above_sixth_pair) accepted = {3, 4, 5, 8, 9};
  const bool identity_off = std::any_of(R.begin(), R.end(), [&](const VoiceReading& r) {
    return !has(accepted, r.intervalClass);
  });
  if (identity_off && !anchored_below_pair && !fifth_rescue && !single_exact_overflow)
    n.push(kIdentityDrift, kError);

  // Role checks: the class pass, then the gap pass.
  bool role_failure = false;
  // The break below leaves only the current pass, so the gap pass runs even after a class failure.
  // Failures are merely recorded here; whether they are reported depends on the exemptions tested
  // after the preferred gap check.
  for (const bool gap_pass : {false, true}) {
    for (std::size_t k = 0; k < R.size(); ++k) {
      const auto& r = R[k];
      const double v = gap_pass ? r.absoluteGap : r.intervalClass;
      const auto role = n.role_of(r.voiceIndex);
      bool ok = true;
      if (single_exact_overflow) {
        ok = r.side == placement && has(*placement_exact, r.intervalClass);
      } else if (crossed_voice_overflow && accepted_crossed[k]) {
        ok = true;
      } else if (fifth_rescue) {
        // In a rescued pair role 0 carries the third or fourth and the other voice the fifth.
        ok = vc == 1 ? v == 7 : (role == 0.0 ? has({3, 4, 5}, v) : v == 7);
      } else if (split_fifth_sixth) {
        // One list serves both passes: a gap of 20 is matched as 20 in the gap pass and as class 8
        // in the class pass.
        ok = has({7, 8, 9, 20, 21}, v);
      } else if (anchored_below_pair) {
        ok = has({7, 8, 9}, v);
      } else if (inner_passing(r)) {
        ok = true;
      } else {
        const auto list = gap_pass ? n.role_gaps(r.direction, role) : n.role_classes(r.direction, role);
        ok = !list || has(*list, v);
      }
      if (!ok) {
        role_failure = true;
        break;
      }
    }
  }

  // Preferred gaps.
  if (thirds || (sixths && vc == 2 && one_side)) {
    for (std::size_t k = 0; k < R.size(); ++k) {
      const auto& r = R[k];
      // For a split pair the preferred gaps bind only where some transition-compatible pair
      // satisfies both sides at once.
      if (thirds && placement == "both" && !compact_split_attainable) continue;
      if (crossed_voice_overflow && accepted_crossed[k]) continue;
      if (anchored_below_pair) continue;
      if (inner_passing(r)) {
        if (!has({7, 8, 9}, r.absoluteGap)) {
          role_failure = true;
          break;
        }
        continue;
      }
      const auto pref = n.preferred(vc, r.direction, n.role_of(r.voiceIndex));
      if (!pref) continue;
      // The ceiling is lifted here, so a preferred pitch above the voice's ceiling, up to 108,
      // still counts as reachable and the voice is held to it. If nothing is reachable even then,
      // no demand is made.
      const auto kept = n.attainable_of(*pref, r.voiceIndex, r.direction, true);
      if (kept.empty()) continue;
      if (!has(kept, r.absoluteGap)) {
        role_failure = true;
        break;
      }
    }
  } else if (sixths && vc == 1 && placement == "above") {
    for (const auto& r : R) {
      // A sixth an octave wide is tolerated only for want of a nearer one. Over melody 60 with
      // preferred gap 8 and ceiling 84, a voice at 80 fails because 68 was reachable.
      if (!(r.side == "above" && r.absoluteGap >= 20)) continue;
      const std::vector<double> pref =
          n.preferred(vc, r.direction, n.role_of(r.voiceIndex)).value_or(std::vector<double>{8, 9});
      const bool nearer = std::any_of(pref.begin(), pref.end(), [&](double g) {
        return g < 20 && n.attainable(r.voiceIndex, r.direction, g, false);
      });
      if (nearer) {
        role_failure = true;
        break;
      }
    }
  }
  // Role failures are dropped under any of these exemptions. above_sixth_pair is not among them:
  // it widens the identity list and adds a warning, but its voices still answer for their roles.
  if (!widened && !anchored_below_pair && !fifth_rescue && !single_exact_overflow && !split_fifth_sixth &&
      !crossed_voice_overflow && role_failure)
    n.push(kRoleDrift, kError);

  // Compact split geometry.
  if (thirds && split_roles_attainable) {
    // Picks the first voice assigned to each direction. If both voices share a direction, one
    // pointer stays null and the row has no split shape to measure.
    const VoiceReading* up = nullptr;
    const VoiceReading* down = nullptr;
    for (const auto& r : R) {
      if (!up && r.direction == "above") up = &r;
      if (!down && r.direction == "below") down = &r;
    }
    if (!up || !down) {
      n.push(kGeometryDrift, kError);
    } else {
      bool off = false;
      // Both voices are judged before anything is pushed, so two misplaced voices give one
      // finding.
      for (const auto* r : {up, down}) {
        const auto pref = n.preferred(vc, r->direction, std::nullopt);
        if (!pref) continue;
        const auto kept = n.attainable_of(*pref, r->voiceIndex, r->direction, true);
        if (!kept.empty() && !has(kept, r->absoluteGap)) off = true;
      }
      if (off) n.push(kGeometryDrift, kError);
    }
  }

  // Bounded overflow.
  for (const bool flag : {above_sixth_pair, single_exact_overflow, crossed_voice_overflow})
    if (flag) n.push(kBoundedOverflow, kWarning);

  // Placement.
  if (one_side) {
    // Under the three exemptions a voice may be off its side; otherwise even a unison with the
    // melody is a violation.
    if (!crossed_voice_overflow && !single_exact_overflow && !widened && !all_side(placement))
      n.push(kPlacementViolation, kError);
  } else if (placement == "both") {
    if (!(count_side(n, "above") > 0 && count_side(n, "below") > 0)) {
      // Returning ends the row with this warning, so the geometry, harshness and chord checks
      // below are not applied to it.
      if (sixth_crossing_overflow) return n.push(kBoundedOverflow, kWarning);
      n.push(kGeometryDrift, kError);
    }
  }

  // Same-side geometry.
  std::vector<VoiceReading> considered;
  // For a one-sided placement, voices on the wrong side are left out, since the placement check
  // has dealt with them.
  for (const auto& r : R)
    if (placement == "both" || r.side == placement) considered.push_back(r);
  if (considered.size() >= 2) {
    // After sorting by pitch, equal pitches are neighbours, so comparing adjacent entries finds
    // any duplicate. Two voices both at 64 above the melody are reported here and again by the
    // ordering check that follows, which makes two geometry errors.
    const auto by_pitch = family_row_pitch_order(considered);
    for (std::size_t k = 1; k < by_pitch.size(); ++k) {
      if (by_pitch[k]->pitch == by_pitch[k - 1]->pitch) {
        n.push(kGeometryDrift, kError);
        break;
      }
    }
  }
  if (has_same_side_ordering_drift(R)) n.push(kGeometryDrift, kError);

  // Harshness.
  if (thirds && placement == "below" && vc == 2) harshness(n, 6, false);
  else if (sixths && placement == "both" && vc == 2) harshness(n, 18, false);
  else validate_generic_harshness_of(n);

  // Chord implication.
  if (vc == 2 && (truth_name == "sixth-anchored-triad" || truth_name == "close-triad") && n.chord_present() &&
      !weak) {
    // Only a supported close triad raises a missing chord tone to an error; other rows get the
    // generic warning at most.
    if (!close_triad_support) return validate_generic_chord_implication_of(n);
    if (!std::any_of(R.begin(), R.end(), [&](const VoiceReading& r) { return n.in_chord(r.pitch); }))
      return n.push(kWrongChord, kError);
  }
  validate_generic_chord_implication_of(n);
}

}  // namespace

// No result means that the check did not run, which is different from an accepted result with no
// diagnostics. Otherwise notes are examined in melody order, so diagnostics come out in that order
// too.
std::optional<IntervalFamilyExportValidationResult> validate_interval_family_final_export(
    const IntervalFamilyExportValidationInput& in) {
  if (!is_interval_family_preset(in.preset) || !in.placement || in.melodyNotes.empty()) return std::nullopt;
  // What the check weighs at each melody note, and for each voice there,
  // counts against the request's work budget (measured in bench/,
  // BM_LongMelodies); past the budget there is no check (the request is
  // refused).
  if (!work_count::charge(in.melodyNotes.size() * (in.voices.size() + 1), 300)) return std::nullopt;
  std::vector<IntervalFamilyExportValidationDiagnostic> diagnostics;
  const double voice_count = static_cast<double>(in.voices.size());
  for (std::size_t i = 0; i < in.melodyNotes.size(); ++i) {
    const double m = in.melodyNotes[i].pitch;
    // The initialisers follow the field order of Note, so a new or moved field must be matched
    // here. The five empty ones are filled in below, before a validator sees the note.
    Note n{in, diagnostics, *in.preset, *in.placement, i, in.melodyNotes[i].start, m, voice_count, {}, {}, {}, {}, {}};
    for (std::size_t v = 0; v < in.voices.size(); ++v) {
      // A voice without a note here is skipped instead of being given a placeholder; the row
      // validators then see too few readings and report geometry drift.
      if (i >= in.voices[v].notes.size()) continue;
      const double h = in.voices[v].notes[i].pitch;
      // Without a side callback voices are assigned below, and any answer other than "above" is
      // recorded as below as well.
      const std::string_view dir = in.voiceSide ? in.voiceSide(v) : std::string_view("below");
      // For melody 60 and voice pitch 76 the side is above, the gap 16 and the class 4. The
      // distance is absolute, so a voice 16 below gets the same class and gap.
      n.readings.push_back({dir == "above" ? "above" : "below", h > m ? "above" : (h < m ? "below" : "at"), v, h,
                            jsmath::js_rem12(jsmath::js_rem12(std::fabs(h - m)) + 12), std::fabs(h - m)});
    }
    // Needs the finished readings, because the ranks depend on all voices of a direction.
    n.roles = build_same_dir_role_indices(n.readings);
    // An empty chord is treated as no chord, which switches off the chord tone checks for this
    // position.
    if (in.chordPitchClassesByPosition && i < in.chordPitchClassesByPosition->size() &&
        !(*in.chordPitchClassesByPosition)[i].empty())
      n.chord = std::span<const double>((*in.chordPitchClassesByPosition)[i]);
    vs::VerticalSonorityInput sv;
    sv.melodyPitch = m;
    for (const auto& r : n.readings) sv.harmonyPitches.push_back(r.pitch);
    if (in.scalePitchClasses) sv.scalePitchClasses.assign(in.scalePitchClasses->begin(), in.scalePitchClasses->end());
    if (n.chord) sv.chordPitchClasses = std::vector<double>(n.chord->begin(), n.chord->end());
    if (in.chordRoots && i < in.chordRoots->size() && (*in.chordRoots)[i]) sv.chordRoot = pc(*(*in.chordRoots)[i]);
    if (in.chordQualities && i < in.chordQualities->size() && (*in.chordQualities)[i])
      sv.chordQuality = *(*in.chordQualities)[i];
    n.sonority = vs::analyze_vertical_sonority(sv);
    // The last branch takes the octaves and fifths preset; the guard at the top has ruled out
    // anything beyond the four known names.
    if (n.preset == "simple-harmony-3rds" || n.preset == "simple-harmony-6ths") validate_third_sixth_family_row(n);
    else if (n.preset == "open-harmony-3rds") validate_open_thirds_row(n);
    else validate_power_chords_row(n);
  }
  return assemble_validation_result(std::string(*in.preset), std::move(diagnostics));
}

// Copies codes and severities into owned strings, so the output does not depend on the storage
// behind the views in the result.
ValidationResultProbeOutput to_probe_output(const IntervalFamilyExportValidationResult& r) {
  ValidationResultProbeOutput out;
  out.preset = r.preset;
  out.accepted = r.accepted;
  out.trapped = r.trapped;
  out.repairedAtLevel = r.repairedAtLevel;
  out.hardFailureCount = r.hardFailureCount;
  out.hardFailureCodes.assign(r.hardFailureCodes.begin(), r.hardFailureCodes.end());
  out.warningCount = r.warningCount;
  out.warningCodes.assign(r.warningCodes.begin(), r.warningCodes.end());
  for (const auto& d : r.diagnostics)
    out.diagnostics.push_back({d.noteIndex, d.start, std::string(d.code), std::string(d.severity), d.context});
  return out;
}

std::optional<ValidationResultProbeOutput> validate_final_export_probe(const ValidateFinalExportProbeInput& p) {
  // The validation input refers to this vector through a span, so it must stay alive until the
  // call returns. A position without a chord becomes an empty list, which the validator reads as
  // no chord.
  std::vector<std::vector<double>> chords;
  if (p.chordPitchClassesByPosition)
    for (const auto& c : *p.chordPitchClassesByPosition) chords.push_back(c.value_or(std::vector<double>{}));
  const auto direction = [&p](std::size_t v) -> std::string_view {
    const double idx = static_cast<double>(v);
    // With no count given, voice 0 goes above and the rest below.
    if (p.placement == "both") return idx < p.aboveVoiceCount.value_or(1) ? "above" : "below";
    if (p.placement == "above") {
      // The count is capped at the number of voices, a negative one becomes 0 and NaN sends the
      // voices below. With 3 voices and a count of 2, voices 0 and 1 go above and voice 2 below.
      const double count = p.aboveVoiceCount ? std::min(p.voiceCount, *p.aboveVoiceCount) : p.voiceCount;
      return !std::isnan(count) && idx < std::max(0.0, count) ? "above" : "below";
    }
    return "below";
  };
  // The probe has one limit per direction, so the voice index plays no part.
  const auto ceiling = [&p](std::size_t, std::string_view dir) {
    return dir == "above" ? p.harmonyMaxAbove : p.harmonyMaxBelow;
  };
  IntervalFamilyExportValidationInput in;
  in.voices = p.voices;
  in.preset = p.preset;
  in.placement = p.placement;
  if (p.melodyNotes) in.melodyNotes = *p.melodyNotes;
  in.openThirdsOrientation = p.openThirdsOrientation;
  // Spans over the probe's own vectors, so p must outlive the call, as it must for the two lambdas
  // that hold it by reference.
  if (p.scalePitchClasses) in.scalePitchClasses = std::span<const double>(*p.scalePitchClasses);
  if (p.chordPitchClassesByPosition) in.chordPitchClassesByPosition = std::span<const std::vector<double>>(chords);
  if (p.chordRoots) in.chordRoots = std::span<const std::optional<double>>(*p.chordRoots);
  if (p.chordQualities) in.chordQualities = std::span<const std::optional<std::string>>(*p.chordQualities);
  in.bassVoiceIdx = p.bassVoiceIdx;
  in.harmonyMinPitchBass = p.harmonyMinPitchBass;
  in.harmonyMinPitchUpper = p.harmonyMinPitchUpper;
  in.voiceSide = direction;
  in.voiceCeiling = ceiling;
  const auto result = validate_interval_family_final_export(in);
  if (!result) return std::nullopt;
  return to_probe_output(*result);
}

}  // namespace harmony_core::engine::output_adapter_interval_family_export_validation
