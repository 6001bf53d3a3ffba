/*
 * Judges a finished harmony against its melody and chords, and turns the findings into a flags
 * word and two re-run decisions. The pair check drives the rest: it takes the flags from the
 * canonical voices, builds the chord sets, tests the export windows against them and asks for a
 * melody clarity verdict. Windows are built twice, the second time from voices rebuilt out of the
 * first windows, so the chord test reads the rebuilt notes. Chord sets and windows meet by note
 * index, and the first entry of a set serves as its root. No state is kept between calls.
 */
#include "families/output_adapter_export_checks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "adapter/pitch_arithmetic.hpp"
#include "analysis/exported_placement_truth.hpp"
#include "analysis/final_export_windowing.hpp"
#include "analysis/global_machine_clear_analysis.hpp"
#include "families/four_part_satb/output_adapter_satb_export_authority.hpp"

namespace harmony_core::engine::output_adapter_export_checks {

namespace {

namespace rp = output_adapter_range_policy;
namespace few = final_export_windowing;
namespace ept = exported_placement_truth;
using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;

using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

std::vector<rp::VoiceDir> sides_of(const rp::OutputAdapterRangeContext& context, std::size_t count) {
  std::vector<rp::VoiceDir> sides;
  for (std::size_t i = 0; i < count; ++i) sides.push_back(rp::get_voice_dir(context, i));
  return sides;
}

few::FinalExportVoiceSide export_side(rp::VoiceDir dir) {
  return dir == rp::VoiceDir::Above ? few::FinalExportVoiceSide::Above : few::FinalExportVoiceSide::Below;
}

template <class Envelope>
bool has_code(const Envelope& envelope, std::string_view code) {
  return std::any_of(envelope.issues.begin(), envelope.issues.end(), [&](const auto& i) { return i.code == code; });
}

std::vector<ept::PlacementNote> placement_notes(std::span<const types::Note> notes) {
  std::vector<ept::PlacementNote> out;
  for (const types::Note& n : notes) out.push_back({n.pitch, n.start, std::nullopt, n.duration});
  return out;
}

// The window's note index as a position: NaN and negative give 0.
std::size_t window_position(double note_index) {
  if (std::isnan(note_index) || note_index <= 0) return 0;
  // Casting a double outside the range of size_t is undefined, so huge indexes and infinity are
  // clamped before the cast. The clamped value lies past the end of the chord sets, so the caller
  // skips that window.
  if (note_index >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(note_index);
}

}  // namespace

// Export voices rebuilt from windows: one note per window a voice sounds in,
// timed as the window's melody note.
Voices export_voices(const Voices& voices, const std::vector<final_export_windowing::FinalExportWindow>& windows) {
  Voices out = output_adapter_satb_export_authority::canonical_voices_from_windows(voices, windows);
  // Only voices without an id get one, numbered from one: the voice at index 0 becomes
  // "machine-clear-1".
  for (std::size_t v = 0; v < out.size(); ++v)
    if (out[v].id.empty()) out[v].id = "machine-clear-" + std::to_string(v + 1);
  return out;
}

std::uint32_t satb_export_global_machine_clear_flags(const Voices& voices, std::size_t voice_count,
                                                     const ExportFlagsArgs& args) {
  if (args.melodyNotes.empty() || voice_count == 0) return 0;
  const std::vector<rp::VoiceDir> sides = sides_of(args.rangeContext, voice_count);
  const double above = static_cast<double>(std::count(sides.begin(), sides.end(), rp::VoiceDir::Above));
  const Voices canonical = output_adapter_satb_export_authority::build_canonical_satb_machine_clear_voices(
      voices, voice_count, args.melodyNotes, args.placement, sides);
  // Both lists are filled in voice order, so entry i of each belongs to voice i. The input takes
  // spans over them, so they have to stay alive and unchanged until the analysis returns.
  std::vector<few::FinalExportVoiceSide> export_sides;
  std::vector<double> ceilings;
  for (std::size_t i = 0; i < voice_count; ++i) {
    export_sides.push_back(export_side(sides[i]));
    ceilings.push_back(rp::get_voice_max_pitch(args.rangeContext, sides[i], i));
  }
  global_machine_clear_analysis::GlobalMachineClearAnalysisInput input;
  input.voices = canonical;
  input.melody_notes = args.melodyNotes;
  input.placement = args.placement;
  input.scale_pitch_classes = args.scalePitchClasses;
  input.above_voice_count = above;
  input.voice_sides = std::span<const few::FinalExportVoiceSide>(export_sides);
  input.voice_max_pitches = std::span<const double>(ceilings);
  input.min_pitch_bass = args.harmonyMinPitchBass;
  input.min_pitch_upper = args.harmonyMinPitchUpper;
  input.max_pitch_above = 96;
  input.max_pitch_below = 84;
  input.cross_time_order = global_machine_clear_analysis::GlobalMachineClearAnalysisInput::CrossTimeOrder::First;
  const auto envelope = global_machine_clear_analysis::analyze_global_machine_clear(input);
  std::uint32_t flags = 0;
  // Two different findings share this bit, so a reader of the flags can't tell an overlap across
  // time from a wrong order at one time.
  if (has_code(envelope, "cross_time_overlap_violation") || has_code(envelope, "same_time_order_violation"))
    flags |= kOverlapOrOrderFlag;
  if (has_code(envelope, "melody_harshness")) flags |= kMelodyHarshnessFlag;
  if (has_code(envelope, "placement_violation")) flags |= kPlacementFlag;
  return flags;
}

std::vector<std::vector<double>> pair_export_chord_sets(const PairExportCheckArgs& args) {
  std::vector<std::vector<double>> sets;
  // Roots and qualities win only when both lists are given and non-empty; otherwise the pitch
  // classes by position are used. One set is made for each root, so the root list sets the length
  // and surplus qualities are ignored.
  if (args.chordRoots && args.chordQualities && !args.chordRoots->empty() && !args.chordQualities->empty()) {
    const auto& roots = *args.chordRoots;
    const auto& qualities = *args.chordQualities;
    for (std::size_t i = 0; i < roots.size(); ++i) {
      // An absent root reads as NaN, which matches no pitch class.
      const double r = pitch_class(roots[i].value_or(std::numeric_limits<double>::quiet_NaN()));
      // A quality that is absent, or beyond the end of a shorter list, counts as major. A name
      // other than the three tested below also keeps the major offsets 4 and 7.
      const std::string_view q = i < qualities.size() && qualities[i] ? std::string_view(*qualities[i]) : "major";
      double third = 4;
      double fifth = 7;
      if (q == "minor") third = 3;
      else if (q == "diminished") third = 3, fifth = 6;
      else if (q == "augmented") fifth = 8;
      // The root has to come first, because export_windows_fit_chords measures its colour tones
      // from entry 0. Root 9 with "minor" gives 9, 12 and 16, which reduce to 9, 0 and 4.
      sets.push_back({r, pitch_class(r + third), pitch_class(r + fifth)});
    }
    return sets;
  }
  if (args.chordPitchClassesByPosition) {
    for (const std::vector<double>& entry : *args.chordPitchClassesByPosition) {
      std::vector<double> set;
      for (const double v : entry) set.push_back(pitch_class(v));
      sets.push_back(std::move(set));
    }
  }
  return sets;
}

bool export_windows_fit_chords(const Voices& voices, std::span<const types::Note> melody,
                               std::optional<std::string_view> placement,
                               std::span<const std::vector<double>> chord_sets,
                               const rp::OutputAdapterRangeContext& range_context) {
  // Sides from the range context, corrected by where each voice really lies.
  const std::vector<rp::VoiceDir> dirs = sides_of(range_context, voices.size());
  std::vector<few::FinalExportVoiceSide> sides;
  for (const rp::VoiceDir d : dirs) sides.push_back(export_side(d));
  std::vector<ept::PlacementVoice> placed;
  for (const auto& v : voices) placed.push_back({placement_notes(v.notes)});
  const std::vector<ept::PlacementNote> melody_notes = placement_notes(melody);
  const ept::ExportedPlacementTruth truth = ept::resolve_exported_placement_truth(melody_notes, placed);
  // A voice found only above or only below the melody takes that side. One with notes on both
  // sides, or with no counted notes, keeps the side from the range context, as do all voices when
  // the statistics don't match the voice count.
  if (truth.voiceStats.size() == voices.size()) {
    for (std::size_t v = 0; v < voices.size(); ++v) {
      const auto& s = truth.voiceStats[v];
      if (s.aboveCount > 0 && s.belowCount == 0) sides[v] = few::FinalExportVoiceSide::Above;
      else if (s.aboveCount == 0 && s.belowCount > 0) sides[v] = few::FinalExportVoiceSide::Below;
    }
  }
  few::BuildFinalExportWindowsInput first;
  first.melody_notes = melody;
  first.harmony_voices = voices;
  first.placement = placement;
  first.voice_sides = std::span<const few::FinalExportVoiceSide>(sides);
  const few::BuildFinalExportWindowsResult first_windows = few::build_final_export_windows(first);
  const Voices rebuilt = export_voices(voices, first_windows.windows);
  // The second build keeps the melody, placement and corrected sides of the first and swaps only
  // the voices. The rebuilt voices are held in a local that outlives this call.
  few::BuildFinalExportWindowsInput second = first;
  second.harmony_voices = rebuilt;
  const few::BuildFinalExportWindowsResult windows = few::build_final_export_windows(second);

  for (const few::FinalExportWindow& w : windows.windows) {
    const std::size_t position = window_position(w.noteIndex);
    // A window with no chord set, or with an empty one, can't fail; it is passed over.
    if (position >= chord_sets.size() || chord_sets[position].empty()) continue;
    const std::vector<double>& set = chord_sets[position];
    std::vector<double> colour;
    for (const double k : {2.0, 5.0, 9.0, 10.0, 11.0}) colour.push_back(pitch_class(set[0] + k));
    // One chord tone anywhere in the window, in the melody or in a harmony entry, is enough to
    // allow colour tones for every entry.
    bool anchored = contains(set, pitch_class(w.melodyPitch));
    for (const auto& e : w.entries) anchored = anchored || contains(set, pitch_class(e.pitch));
    for (const auto& e : w.entries) {
      const double p = pitch_class(e.pitch);
      // With the set 0, 4, 7 and a melody on 4, a harmony note on 9 passes as colour, while one on
      // 1 fails. With the melody on 2 and a lone harmony note on 9 nothing anchors the window, so
      // the 9 fails too.
      if (contains(set, p) || (anchored && contains(colour, p))) continue;
      return false;
    }
  }
  return true;
}

PairExportDecision smooth_pop_pair_export_check(const Voices& voices, std::size_t voice_count,
                                                const PairExportCheckArgs& args) {
  // An absent melody becomes an empty one: the flags are then 0 and both failures stay false, so
  // the decision rests on the high-note test alone.
  const std::span<const types::Note> melody = args.melodyNotes.value_or(std::span<const types::Note>());
  const auto& rc = args.rangeContext;
  const std::uint32_t flags = satb_export_global_machine_clear_flags(
      voices, voice_count,
      {melody, args.placement, rc.harmonyMinPitchBass, rc.harmonyMinPitchUpper, args.scalePitchClasses, rc});
  bool window_failure = false;
  bool clarity_failure = false;
  if (!melody.empty()) {
    const std::vector<std::vector<double>> sets = pair_export_chord_sets(args);
    // Without chord sets the window test isn't run and counts as passed.
    if (!sets.empty()) window_failure = !export_windows_fit_chords(voices, melody, args.placement, sets, rc);
    const std::size_t role = output_adapter_satb_export_authority::resolve_satb_role(args.resolvedFourPartRole);
    const auto envelope = output_adapter_satb_export_authority::resolve_melody_clarity_export_authority(
        voices, voice_count, melody, args.placement, args.preset, role, rc);
    clarity_failure = std::any_of(envelope.issues.begin(), envelope.issues.end(), [](const auto& issue) {
      // Advisory issues don't count; only a binding near-unison finding forces a re-run.
      return issue.code == "near_unison_competition" && !issue.advisory;
    });
  }
  const bool high_note = std::any_of(voices.begin(), voices.end(), [](const auto& v) {
    return std::any_of(v.notes.begin(), v.notes.end(), [](const types::Note& n) { return n.pitch > 84; });
  });
  PairExportDecision decision;
  // The first re-run is skipped only when some note lies above 84 and none of the three checks
  // complains. A window failure sets both decisions, so the second re-run is never asked for
  // without the first.
  decision.rerunFinalOff =
      !high_note || clarity_failure || window_failure || (flags & kMelodyHarshnessFlag) != 0;
  decision.rerunFinalOn = window_failure;
  return decision;
}

}  // namespace harmony_core::engine::output_adapter_export_checks
