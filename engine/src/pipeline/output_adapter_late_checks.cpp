/*
 * Pairs voice notes with the melody note they sound against and reduces what it finds to a yes, a
 * no or a melody index, from which a caller can decide to run a pass again or undo one. The scans
 * share one pairing helper and skip a melody note where too few voices have a partner. Undoing
 * needs a snapshot taken before the pass, since the keep-or-undo rule only compares two validation
 * results and holds no notes itself. Apart from the restore step, nothing here changes the voices.
 */
#include "pipeline/output_adapter_late_checks.hpp"

#include <algorithm>
#include <cmath>

#include "pipeline/output_adapter_late_inline_repairs.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_late_checks {

namespace {

// The remainder keeps the sign of its operand, so 12 is added and the remainder taken again: -1
// stays -1 at first, then becomes 11.
double pc(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }

bool has(const std::vector<double>& values, double v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// A semitone, tritone or major seventh, in any octave.
bool harsh_class(double distance) {
  const double r = jsmath::js_rem12(distance);
  return r == 1 || r == 6 || r == 11;
}

// The chord's pitch classes at melody note i: the listed classes when given,
// else the triad on the root by the quality, else none.
std::vector<double> chord_set_at(const ChordLists& chords, std::size_t i) {
  std::vector<double> out;
  // An empty entry counts as not listed and falls through to the root below.
  if (chords.chordPitchClassesByPosition && i < chords.chordPitchClassesByPosition->size() &&
      !(*chords.chordPitchClassesByPosition)[i].empty()) {
    for (const double v : (*chords.chordPitchClassesByPosition)[i]) {
      const double p = pc(v);
      if (!has(out, p)) out.push_back(p);
    }
    return out;
  }
  if (chords.chordRoots && i < chords.chordRoots->size() && (*chords.chordRoots)[i]) {
    const double root = pc(*(*chords.chordRoots)[i]);
    // The major triad stands when the quality is absent or not one of the three names: root 9
    // gives 9, 1, 4, while "minor" gives 9, 0, 4.
    double third = 4;
    double fifth = 7;
    if (chords.chordQualities && i < chords.chordQualities->size() && (*chords.chordQualities)[i]) {
      const std::string& q = *(*chords.chordQualities)[i];
      if (q == "minor") third = 3, fifth = 7;
      else if (q == "diminished") third = 3, fifth = 6;
      else if (q == "augmented") third = 4, fifth = 8;
    }
    out = {root, pc(root + third), pc(root + fifth)};
  }
  return out;
}

// Judges voice 0 at a and voice 1 at b over melody m; an empty chord switches the chord tests off.
// Over a melody above 87 only a >= b still counts. With m = 60, a = 64 and no chord, b = 70 is a
// defect through the tritone between the voices, while b = 75 passes because their gap of 11 is
// wider than 8.
bool defect_at(double a, double b, double m, const std::vector<double>& chord) {
  const bool listed = !chord.empty();
  if (listed && !has(chord, pc(a))) return a >= b || m <= 87;
  if (a >= b) return true;
  if (m > 87) return false;
  if (a <= m + 2) return true;
  if (listed && !has(chord, pc(b))) return true;
  if (b <= m + 2) return true;
  const double ab = std::fabs(b - a);
  return harsh_class(std::fabs(a - m)) || harsh_class(std::fabs(b - m)) || (ab <= 8 && harsh_class(ab));
}

}  // namespace

// A skipped voice leaves no gap in the result, so a position in it is not a voice index.
std::vector<double> pitches_at_melody_note(const Voices& voices, std::span<const types::Note> melody, std::size_t i) {
  std::vector<double> out;
  for (const auto& voice : voices) {
    const auto k = output_adapter_late_inline_repairs::note_index_at_melody_note(voice, melody, i);
    if (k) out.push_back(voice.notes[*k].pitch);
  }
  return out;
}

bool voices_crowd_under_melody(const Voices& voices, std::span<const types::Note> melody) {
  for (std::size_t i = 0; i < melody.size(); ++i) {
    std::vector<double> pitches = pitches_at_melody_note(voices, melody, i);
    if (pitches.size() < 2) continue;
    // Highest first, so with three or more voices only the top two are judged.
    tsr::stable_sort_by_key_nan_last(pitches, [](double p) { return p; }, true);
    const double m = melody[i].pitch;
    const double t = pitches[0];
    const double s = pitches[1];
    // Gaps of exactly 3 and 5 pass: under melody 60, pitches 57 and 52 are clear but 58 and 52
    // crowd. A top voice level with or above the melody is not judged at this note.
    if (m - t > 0 && (m - t < 3 || t - s < 5)) return true;
  }
  return false;
}

std::optional<std::size_t> first_two_above_defect(const Voices& voices, std::span<const types::Note> melody,
                                                  const ChordLists& chords) {
  if (voices.size() < 2) return std::nullopt;
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const auto k0 = output_adapter_late_inline_repairs::note_index_at_melody_note(voices[0], melody, i);
    const auto k1 = output_adapter_late_inline_repairs::note_index_at_melody_note(voices[1], melody, i);
    if (!k0 || !k1) continue;
    const double a = voices[0].notes[*k0].pitch;
    const double b = voices[1].notes[*k1].pitch;
    // Index 0 is a real finding, so a caller must test whether a value is present, not whether it
    // is nonzero.
    if (defect_at(a, b, melody[i].pitch, chord_set_at(chords, i))) return i;
  }
  return std::nullopt;
}

bool keep_guarded_rerun(const std::optional<IntervalFamilyExportValidationResult>& before,
                        const std::optional<IntervalFamilyExportValidationResult>& after) {
  if (!after) return true;
  // With nothing to compare against, the re-run has to be free of hard failures.
  if (!before) return after->hardFailureCount == 0;
  // A result accepted before must stay accepted; one rejected before may stay rejected as long as
  // its hard failures do not rise, so 3 to 3 stands and 3 to 4 does not.
  if (before->accepted) return after->accepted;
  return !(after->hardFailureCount > before->hardFailureCount);
}

NotesSnapshot snapshot_notes(const Voices& voices) {
  NotesSnapshot out;
  out.reserve(voices.size());
  for (const auto& voice : voices) out.push_back(voice.notes);
  return out;
}

void restore_notes(Voices& voices, const NotesSnapshot& snapshot) {
  // Voices beyond the snapshot keep their current notes, and voice ids are left alone.
  const std::size_t n = std::min(voices.size(), snapshot.size());
  for (std::size_t v = 0; v < n; ++v) voices[v].notes = snapshot[v];
}

bool four_part_authority_reruns(std::size_t voice_count, std::optional<std::string_view> role,
                                std::optional<std::string_view> placement, std::optional<double> above_voice_count,
                                const FourPartFindings& findings) {
  if (!role || !placement) return false;
  // An absent count matches whichever number a row asks for; the rows without this test ignore the
  // count.
  const auto above_is = [&](double v) { return !above_voice_count || *above_voice_count == v; };
  const bool motion = findings.satb || findings.voiceLeading;
  if (voice_count == 3 && *role == "alto" && *placement == "both" && above_is(1)) return findings.nearUnison;
  if (voice_count == 3 && *role == "bass" && *placement == "both" && above_is(3)) return findings.nearUnison;
  if (voice_count == 2 && *role == "tenor" && *placement == "both" && above_is(1)) return motion;
  if (voice_count == 2 && *role == "bass" && *placement == "above") return findings.nearUnison;
  if (voice_count == 1 && *role == "tenor" && *placement == "below") return motion;
  return false;
}

}  // namespace harmony_core::engine::output_adapter_late_checks
