#include "families/basic_triads/output_adapter_basic_triads_2v_below_harshness_rescue.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "families/output_adapter_export_checks.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "analysis/final_export_windowing.hpp"
#include "analysis/global_machine_clear_analysis.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_below_harshness_rescue {

namespace {

namespace rp = output_adapter_range_policy;
namespace few = final_export_windowing;
using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

double cls(double d) { return jsmath::js_rem12(std::fabs(d)); }
bool harsh(double c) { return c == 1 || c == 6 || c == 11; }

// Whether a pair gap is clean: at least 5, no semitone class, no tritone within 8.
bool clean_gap(double g) { return g >= 5 && cls(g) != 1 && cls(g) != 11 && !(g <= 8 && cls(g) == 6); }

// The diminished-chord bass excuse: a low bass chord tone far under a non-chord melody note.
bool diminished_bass_excuse(const BasicTriads2vBelowHarshnessRescueArgs& args, const std::vector<rp::VoiceDir>& sides,
                            const global_machine_clear_analysis::GlobalMachineClearPitchQuery& q) {
  const double h = q.pitch;
  const double m = q.melody_pitch;
  if (q.voice_index >= sides.size() || sides[q.voice_index] != rp::VoiceDir::Below || !(h < m) || q.voice_index != 1)
    return false;
  if (!args.chordPitchClassesByPosition || q.note_index >= args.chordPitchClassesByPosition->size()) return false;
  const auto& entry = (*args.chordPitchClassesByPosition)[q.note_index];
  if (entry.size() < 3) return false;
  std::vector<double> P;
  for (const double x : entry) P.push_back(pitch_class(x));
  if (pitch_class(P[1] - P[0]) != 3 || pitch_class(P[2] - P[0]) != 6) return false;
  if (!contains(P, pitch_class(h)) || contains(P, pitch_class(m))) return false;
  chordal_melody_blockers::ChordalMelodyBlockedPitchClassArgs b;
  b.melodyPitch = m;
  b.targetPitchClass = P[1];
  b.chordPitchClasses = P;
  b.thirdPitchClass = P[1];
  if (chordal_melody_blockers::is_chordal_melody_blocked_pitch_class(b)) return false;
  return m - h >= 11 && h <= 48;
}

// Three placements of each class around octave o of a register, class by class.
void add_placements(std::vector<double>& out, std::span<const double> pcs, double reg) {
  const double o = std::floor(reg / 12);
  for (const double q : pcs) {
    for (double k = -1; k <= 1; ++k) out.push_back(q + 12 * (o + k));
  }
}

// The index of the note of `notes` that window entry `e` copied; none when it is not there.
std::optional<std::size_t> note_of(const std::vector<types::Note>& notes, const few::FinalExportWindowEntry& e) {
  for (std::size_t k = 0; k < notes.size(); ++k) {
    if (notes[k].start == e.note.start && notes[k].duration == e.note.duration && notes[k].pitch == e.note.pitch)
      return k;
  }
  return std::nullopt;
}

}  // namespace

// Re-pitches the note of a below voice that the export check finds a semitone from the melody.
void run_basic_triads_2v_below_harshness_rescue(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                std::size_t voice_count,
                                                const BasicTriads2vBelowHarshnessRescueArgs& args) {
  // The effective preset: a "four-part-satb" request counts as "basic-triads".
  if (args.melodyNotes.empty() || args.stackPreset != "basic-triads" || args.placement != "below") return;
  if (voice_count != 2 || voices.size() != 2) return;
  std::optional<std::vector<double>> scale;
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    scale.emplace();
    for (const double x : *args.scalePitchClasses) scale->push_back(pitch_class(x));
  }
  const auto in_scale = [&](double c) { return !scale || contains(*scale, pitch_class(c)); };
  std::vector<rp::VoiceDir> sides;
  std::vector<few::FinalExportVoiceSide> export_sides;
  std::vector<double> ceilings;
  double above_count = 0;
  for (std::size_t v = 0; v < 2; ++v) {
    sides.push_back(rp::get_voice_dir(args.rangeContext, v));
    export_sides.push_back(sides[v] == rp::VoiceDir::Above ? few::FinalExportVoiceSide::Above
                                                           : few::FinalExportVoiceSide::Below);
    ceilings.push_back(rp::get_voice_max_pitch(args.rangeContext, sides[v], v));
    if (sides[v] == rp::VoiceDir::Above) ++above_count;
  }

  few::BuildFinalExportWindowsInput win;
  win.melody_notes = args.melodyNotes;
  win.harmony_voices = voices;
  win.placement = "below";
  win.voice_sides = std::span<const few::FinalExportVoiceSide>(export_sides);
  const auto windows = few::build_final_export_windows(win);
  const auto exported = output_adapter_export_checks::export_voices(voices, windows.windows);

  global_machine_clear_analysis::GlobalMachineClearAnalysisInput in;
  in.voices = exported;
  in.melody_notes = args.melodyNotes;
  in.placement = args.placement;
  in.voice_sides = std::span<const few::FinalExportVoiceSide>(export_sides);
  in.above_voice_count = above_count;
  in.voice_max_pitches = std::span<const double>(ceilings);
  in.scale_pitch_classes = args.scalePitchClasses;
  in.min_pitch_bass = args.harmonyMinPitchBass;
  in.min_pitch_upper = args.harmonyMinPitchUpper;
  in.max_pitch_above = 96;
  in.max_pitch_below = 84;
  in.harshness_allowed_hook = [&](const global_machine_clear_analysis::GlobalMachineClearPitchQuery& q) {
    return diminished_bass_excuse(args, sides, q);
  };
  // The cross-time order is not read here.
  in.cross_time_order = global_machine_clear_analysis::GlobalMachineClearAnalysisInput::CrossTimeOrder::None;
  const auto envelope = global_machine_clear_analysis::analyze_global_machine_clear(in);
  if (!args.chordPitchClassesByPosition) return;

  const double below0_ceiling = rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 0);
  const double below1_ceiling = rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 1);
  std::array<bool, 2> aligned{};
  for (std::size_t v = 0; v < 2; ++v)
    aligned[v] = output_adapter_note_lookup::index_aligned(voices[v].notes, args.melodyNotes);

  for (const auto& issue : envelope.issues) {
    if (issue.code != "melody_harshness" || !issue.note_index || !issue.voice_index) continue;
    if (!(*issue.note_index >= 0) || !(*issue.voice_index >= 0)) continue;
    const auto i = static_cast<std::size_t>(*issue.note_index);
    const double v = *issue.voice_index;
    if (i >= args.melodyNotes.size() || i >= args.chordPitchClassesByPosition->size() ||
        (*args.chordPitchClassesByPosition)[i].empty() || i >= windows.windows.size())
      continue;
    // Note i of an index-aligned voice; otherwise the note the window of melody note i holds.
    std::array<std::optional<std::size_t>, 2> at{};
    for (std::size_t w = 0; w < 2; ++w) {
      if (aligned[w]) {
        if (i < voices[w].notes.size()) at[w] = i;
        continue;
      }
      for (const auto& e : windows.windows[i].entries) {
        if (e.voiceIndex == static_cast<double>(w)) at[w] = note_of(voices[w].notes, e);
      }
    }
    if (!at[0] || !at[1]) continue;
    const double p0 = voices[0].notes[*at[0]].pitch;
    const double p1 = voices[1].notes[*at[1]].pitch;
    const double m = args.melodyNotes[i].pitch;
    std::vector<double> pcs;
    for (const double x : (*args.chordPitchClassesByPosition)[i]) add_unique(pcs, pitch_class(x));
    if (v == 0) {
      std::vector<double> cands;
      add_placements(cands, pcs, m - 8);
      std::vector<double> kept;
      for (const double c : cands) {
        if (c < m && c > p1 && c >= args.harmonyMinPitchUpper && c <= below0_ceiling && in_scale(c) &&
            !harsh(cls(m - c)) && clean_gap(c - p1))
          kept.push_back(c);
      }
      std::stable_sort(kept.begin(), kept.end(), [&](double a, double b) {
        const bool da = pitch_class(a) == pitch_class(p1);
        const bool db = pitch_class(b) == pitch_class(p1);
        if (da != db) return !da;
        return std::fabs(a - (m - 8)) < std::fabs(b - (m - 8));
      });
      if (!kept.empty()) voices[0].notes[*at[0]].pitch = kept.front();
    } else if (v == 1) {
      std::vector<double> cands;
      add_placements(cands, pcs, m - 12);
      add_placements(cands, pcs, p1);
      std::vector<double> kept;
      for (const double c : cands) {
        if (c < m && c < p0 && c >= args.harmonyMinPitchBass && c <= below1_ceiling && in_scale(c) &&
            !harsh(cls(m - c)) && clean_gap(p0 - c))
          kept.push_back(c);
      }
      const auto key = [&](double c) {
        const double D = std::fabs(m - c);
        return 12 * std::min({std::fabs(D - 8), std::fabs(D - 9), std::fabs(D - 10), std::fabs(D - 12),
                              std::fabs(D - 16)}) +
               0.8 * std::fabs(c - p1);
      };
      std::stable_sort(kept.begin(), kept.end(), [&](double a, double b) {
        const bool da = pitch_class(a) == pitch_class(p0);
        const bool db = pitch_class(b) == pitch_class(p0);
        if (da != db) return !da;
        return key(a) < key(b);
      });
      if (!kept.empty()) voices[1].notes[*at[1]].pitch = kept.front();
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_below_harshness_rescue
