/*
 * Decides whether smooth-pop voices above the melody end up a semitone class away from a low
 * melody note. The voices first get a side each, are then rebuilt as one note per melody window,
 * and are last compared with the melody to list the contacts; the gate looks through that list for
 * a low melody note. Side lists, rebuilt voices and contacts share the same voice indices, so a
 * step that dropped or reordered a voice would break the ones after it.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_final_semitone_gate.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/exported_placement_truth.hpp"
#include "analysis/global_machine_clear_analysis.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_final_semitone_gate {
namespace {

namespace ept = exported_placement_truth;
namespace few = final_export_windowing;
namespace gmc = global_machine_clear_analysis;
namespace rp = output_adapter_range_policy;
using types::Note;

std::vector<ept::PlacementNote> placement_notes(std::span<const Note> notes) {
  std::vector<ept::PlacementNote> out;
  out.reserve(notes.size());
  for (const Note& n : notes) out.push_back({n.pitch, n.start, std::nullopt, n.duration});
  return out;
}

// An absent text matches none of the options.
bool is_one_of(std::optional<std::string_view> text, std::initializer_list<std::string_view> options) {
  return text && std::find(options.begin(), options.end(), *text) != options.end();
}

// Limits the count to the voices that exist, so a larger voice_count cannot run past the end. The
// span borrows from voices and must not outlive it.
std::span<const output_adapter_types::OutputHarmonyVoice> first(const Voices& voices, std::size_t count) {
  return std::span(voices).first(std::min(count, voices.size()));
}

}  // namespace

std::vector<Side> resolve_machine_clear_voice_sides_for_smooth_pop(const Voices& voices, std::size_t voice_count,
                                                                   const SmoothPopAboveSemitoneGateArgs& args) {
  const auto passed = first(voices, voice_count);
  std::vector<Side> sides;
  for (std::size_t v = 0; v < passed.size(); ++v)
    sides.push_back(rp::get_voice_dir(args.rangeContext, v) == rp::VoiceDir::Above ? Side::Above : Side::Below);
  // For other presets, or without a melody to measure against, the sides of the range context
  // stand.
  if (!is_one_of(args.preset, {"close-harmony", "gospel-voicings", "quartal-voicings", "smooth-pop-chords"}) ||
      args.melodyNotes.empty())
    return sides;
  const std::vector<ept::PlacementNote> melody = placement_notes(args.melodyNotes);
  for (std::size_t v = 0; v < passed.size(); ++v) {
    const std::vector<ept::PlacementNote> notes = placement_notes(passed[v].notes);
    const auto stats = ept::get_exported_voice_placement_stats(notes, melody);
    if (!stats) continue;
    // The measured side wins only when it is unanimous: 5 notes above and 0 below give Above, but
    // 5 above and 1 below leave the range context's side in place.
    if (stats->aboveCount > 0 && stats->belowCount == 0) sides[v] = Side::Above;
    else if (stats->aboveCount == 0 && stats->belowCount > 0) sides[v] = Side::Below;
  }
  return sides;
}

Voices build_canonical_machine_clear_voices(const Voices& voices, std::size_t voice_count,
                                            const SmoothPopAboveSemitoneGateArgs& args, std::span<const Side> sides) {
  const auto passed = first(voices, voice_count);
  const few::BuildFinalExportWindowsResult built =
      few::build_final_export_windows({args.melodyNotes, passed, args.placement, std::nullopt, sides});
  Voices out;
  for (std::size_t v = 0; v < passed.size(); ++v) {
    output_adapter_types::OutputHarmonyVoice canonical;
    canonical.id = passed[v].id;
    for (const few::FinalExportWindow& w : built.windows) {
      // The window entries carry the voice index as a double, hence the cast. A voice without an
      // entry gets no note for that window, so its note positions need not match the melody's.
      const auto entry = std::find_if(w.entries.begin(), w.entries.end(),
                                      [&](const few::FinalExportWindowEntry& e) { return e.voiceIndex == static_cast<double>(v); });
      if (entry == w.entries.end()) continue;
      Note n;
      n.pitch = entry->pitch;
      n.start = w.melodyStart;
      // The floor of 0.01 gives a window of zero length a positive duration, so its note can still
      // overlap something.
      n.duration = std::max(w.melodyEnd - w.melodyStart, 0.01);
      n.velocity = entry->note.velocity.value_or(0.86);
      canonical.notes.push_back(n);
    }
    // A voice that received no notes is pushed as well, which keeps index v the same here and in
    // sides.
    out.push_back(std::move(canonical));
  }
  return out;
}

std::vector<HarshContact> analyze_global_machine_clear_harshness(std::span<const Note> melody, const Voices& voices,
                                                                 std::span<const Side> given_sides) {
  // Given sides count only when there is one per voice. Otherwise all voices are taken as Above,
  // and bass below stays empty.
  std::vector<Side> sides(voices.size(), Side::Above);
  if (given_sides.size() == voices.size()) sides.assign(given_sides.begin(), given_sides.end());
  std::optional<std::size_t> bass;
  for (std::size_t v = 0; v < sides.size(); ++v)
    if (sides[v] == Side::Below) bass = v;

  // A voice whose starts and ends ascend has one run of notes that can
  // overlap a melody note: its note there is chosen from that run alone.
  std::vector<bool> ordered;
  for (const auto& voice : voices) ordered.push_back(few::starts_and_ends_ascend(voice.notes));

  std::vector<HarshContact> contacts;
  std::vector<std::optional<Note>> sounding(voices.size());
  for (std::size_t m = 0; m < melody.size(); ++m) {
    const double start = melody[m].start;
    double end = melody[m].duration > 0 ? start + melody[m].duration : start;
    // A zero, negative or NaN duration leaves end equal to start, so the span is widened to 0.01:
    // a melody note at 2.0 without length is tested over 2.0 to 2.01.
    if (!(end > start)) end = start + 0.01;
    // All voices are looked up before a contact is judged, because the low-bass exception is given
    // the whole sounding set and not just the voice at hand.
    for (std::size_t v = 0; v < voices.size(); ++v) {
      const std::span<const Note> notes = voices[v].notes;
      const Note* n = ordered[v] ? gmc::harmony_note_in_run(few::overlapping_run(notes, start, end), start, end)
                                 : gmc::get_harmony_note_at_melody_position(notes, start, end);
      sounding[v] = n != nullptr ? std::optional<Note>(*n) : std::nullopt;
    }
    const double mp = melody[m].pitch;
    for (std::size_t v = 0; v < voices.size(); ++v) {
      if (!sounding[v]) continue;
      const double p = sounding[v]->pitch;
      // Taking the distance mod 12 catches the semitone in other octaves too: 59 against 72 gives
      // 13 and so 1, 71 against 60 gives 11.
      const double c = jsmath::js_rem12(std::fabs(p - mp));
      if (c != 1 && c != 11) continue;
      if (gmc::is_protected_low_bass_semitone_contact(v, bass, sides[v] == Side::Below, sounding, p, mp)) continue;
      contacts.push_back({m, v});
    }
  }
  return contacts;
}

std::vector<HarshContact> smooth_pop_above_machine_clear_harshness_issues(const Voices& voices, std::size_t voice_count,
                                                                          const SmoothPopAboveSemitoneGateArgs& args) {
  if (voices.empty() || voice_count == 0 || args.melodyNotes.empty()) return {};
  // The sides are settled once and used for both the rebuilding and the analysis. They have one
  // entry per rebuilt voice, so the analysis accepts them.
  const std::vector<Side> sides = resolve_machine_clear_voice_sides_for_smooth_pop(voices, voice_count, args);
  const Voices canonical = build_canonical_machine_clear_voices(voices, voice_count, args, sides);
  return analyze_global_machine_clear_harshness(args.melodyNotes, canonical, sides);
}

bool needs_final_smooth_pop_above_semitone_safety(const Voices& voices, std::size_t voice_count,
                                                  const SmoothPopAboveSemitoneGateArgs& args) {
  // Answers only; the caller runs the melody semitone safety on a yes.
  if (args.preset != "smooth-pop-chords") return false;
  if (voice_count != 3 || voices.size() < 3) return false;
  const bool above = args.placement == "above";
  // Under "both", an absent above-voice count answers no, as does a count of 1.
  const bool both_two_above = args.placement == "both" && args.aboveVoiceCount && *args.aboveVoiceCount >= 2;
  if (!above && !both_two_above) return false;
  if (args.melodyNotes.empty()) return false;
  // noteIndex points into args.melodyNotes, the melody the analysis was given. A contact on pitch
  // 60 answers yes; if the contacts are all on 61 or higher, the answer is no.
  for (const HarshContact& c : smooth_pop_above_machine_clear_harshness_issues(voices, 3, args))
    if (args.melodyNotes[c.noteIndex].pitch <= 60) return true;
  return false;
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_final_semitone_gate
