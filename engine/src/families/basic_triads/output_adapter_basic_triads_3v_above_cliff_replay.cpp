/*
 * Lowers voice 0 by twelve semitones where the melody is at pitch 90 or higher, voice 0 is outside
 * its computed range and the lower pitch still fits between the other voices. A first loop
 * compares the note of voice 0 sounding in each melody note with its limits and records the
 * positions outside them. A second loop checks those positions against all three voices and is the
 * only place that writes, so the range test sees entry pitches. One voice order held through the
 * whole passage makes all three voices count as below.
 */
#include "families/basic_triads/output_adapter_basic_triads_3v_above_cliff_replay.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "adapter/output_adapter_range_semantics.hpp"
#include "analysis/final_export_windowing.hpp"
#include "request/register_policy.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_above_cliff_replay {

namespace {

namespace rp = output_adapter_range_policy;
namespace rs = output_adapter_range_semantics;
namespace fw = final_export_windowing;

// Whether every melody window holds voice 1 over the melody over voice 2,
// with voice 0 between voice 1 and voice 2.
bool redistributed_shape(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                         std::span<const types::Note> melody) {
  const std::array<fw::FinalExportVoiceSide, 3> sides{fw::FinalExportVoiceSide::Above, fw::FinalExportVoiceSide::Above,
                                                      fw::FinalExportVoiceSide::Above};
  const auto windows = fw::build_final_export_windows(
      {melody, std::span(voices.data(), 3), std::nullopt, std::nullopt, std::span<const fw::FinalExportVoiceSide>(sides)});
  if (windows.windows.empty()) return false;
  for (const auto& w : windows.windows) {
    std::array<std::optional<double>, 3> p;
    for (const auto& e : w.entries) {
      const auto v = static_cast<std::size_t>(e.voiceIndex);
      // The first entry of a voice decides its pitch in the window. A negative index turns into a
      // huge unsigned value and is skipped.
      if (v < 3 && !p[v]) p[v] = e.pitch;
    }
    // One window in which a voice is silent denies the shape to the whole passage.
    if (!p[0] || !p[1] || !p[2]) return false;
    const double m = w.melodyPitch;
    if (!(*p[1] > m && m > *p[2] && *p[0] > *p[2] && *p[1] > *p[0])) return false;
  }
  return true;
}

// The note of voice 0 sounding in the window [s, e), if any.
const types::Note* sounding_in(const std::vector<types::Note>& notes, double s, double e) {
  // A note already sounding at the window start wins over one that enters later. Among sounding
  // notes the latest start wins, among later entries the earliest. For the window [2, 3), starts 0
  // and 1 give 1, while starts 2.2 and 2.5 give 2.2.
  const types::Note* pick = nullptr;
  for (const auto& n : notes) {
    const double end = n.start + (n.duration > 0 ? n.duration : 0.01);
    if (!(n.start < e - 1e-9 && end > s + 1e-9)) continue;
    if (!pick) {
      pick = &n;
      continue;
    }
    const bool started = n.start <= s + 1e-9;
    const bool pick_started = pick->start <= s + 1e-9;
    if (started && !pick_started) pick = &n;
    else if (started && pick_started && n.start > pick->start + 1e-9) pick = &n;
    else if (!started && !pick_started && n.start < pick->start - 1e-9) pick = &n;
  }
  return pick;
}

}  // namespace

// Drops voice 0 an octave under a very high melody where it left its adaptive range.
void run_basic_triads_3v_above_cliff_replay(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                            std::size_t voice_count, const BasicTriads3vAboveCliffReplayArgs& args) {
  if (args.melodyNotes.empty() || !args.preset || *args.preset != "basic-triads") return;
  if (voice_count != 3 || voices.size() < 3 || !args.aboveVoiceCount || !(*args.aboveVoiceCount >= 2)) return;
  const auto& rc = args.rangeContext;
  const auto melody = args.melodyNotes;
  std::array<rp::VoiceDir, 3> side{};
  for (std::size_t i = 0; i < 3; ++i) side[i] = rp::get_voice_dir(rc, i);
  const bool shape = redistributed_shape(voices, melody);
  std::array<bool, 3> below{};
  for (std::size_t i = 0; i < 3; ++i) below[i] = shape || side[i] == rp::VoiceDir::Below;
  // Above voices come first, then below voices, each group in index order. If only voice 0 is
  // below, the order is 1, 2, 0, so v_idx is 2 and above_count is 2.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < 3; ++i)
    if (!below[i]) order.push_back(i);
  const double above_count = static_cast<double>(order.size());
  for (std::size_t i = 0; i < 3; ++i)
    if (below[i]) order.push_back(i);
  const double v_idx = static_cast<double>(std::find(order.begin(), order.end(), 0) - order.begin());
  const double h = shape ? std::max(96.0, rp::get_voice_max_pitch(rc, rp::VoiceDir::Below, 0))
                         : rp::get_voice_max_pitch(rc, side[0], 0);
  const bool any_below = below[0] || below[1] || below[2];
  const std::string floor_placement = any_below ? (above_count > 0 ? "both" : "below") : "above";
  const double floor_bass = any_below ? 2.0 : rc.bassVoiceIdx;
  const std::optional<std::string> placement =
      args.placement ? std::optional<std::string>(std::string(*args.placement)) : std::nullopt;

  std::vector<std::size_t> recorded;
  bool high_out = false;
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double s = melody[i].start;
    double e = melody[i].duration > 0 ? s + melody[i].duration : s;
    if (!(e > s)) e = s + 0.01;
    const types::Note* note = sounding_in(voices[0].notes, s, e);
    if (!note) continue;
    const double p = note->pitch;
    const double m = melody[i].pitch;
    double hi = rs::resolve_basic_triads_adaptive_max_pitch(
        {placement, 3, v_idx, above_count, below[0] ? rp::VoiceDir::Below : rp::VoiceDir::Above, m, h,
         rc.harmonyMaxAboveHeadroom, rc.harmonyMaxAboveStrictParallel});
    // The shape only raises the ceiling: to at least 91 for a melody at 92, and to at least 100
    // from 95 upwards.
    if (shape) hi = m >= 95 ? std::max(hi, 100.0) : std::max(hi, std::min(m - 1, 96.0));
    const double lo = rs::resolve_basic_triads_adaptive_min_pitch(floor_placement, 3, v_idx, floor_bass, above_count,
                                                                  m, args.harmonyMinPitchBass,
                                                                  args.harmonyMinPitchUpper);
    if (p > hi || lo > p) {
      recorded.push_back(i);
      if (m >= 90) high_out = true;
    }
  }
  // The next loop also demands a melody of 90 or more, so without such a position it could change
  // nothing.
  if (!high_out) return;
  for (const std::size_t i : recorded) {
    // The melody index serves directly as the note index in each voice, so positions past the end
    // of a shorter voice are skipped.
    if (i >= melody.size() || i >= voices[0].notes.size() || i >= voices[1].notes.size() ||
        i >= voices[2].notes.size())
      continue;
    const double m = melody[i].pitch;
    const double y0 = voices[0].notes[i].pitch;
    const double y1 = voices[1].notes[i].pitch;
    const double y2 = voices[2].notes[i].pitch;
    if (!(m >= 90 && y0 > 96 && y1 > m && y2 < m)) continue;
    // With melody 92 and voices 98, 100 and 80, a recorded position gives 86, which is under the
    // melody and voice 1 and over voice 2. It is written if the upper floor is 86 or less and the
    // register mode is 0.
    const double d = y0 - 12;
    if (register_policy::mode() == 0 && d < m && d < y1 && d > y2 && d >= args.harmonyMinPitchUpper)
      voices[0].notes[i].pitch = d;
  }
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_above_cliff_replay
