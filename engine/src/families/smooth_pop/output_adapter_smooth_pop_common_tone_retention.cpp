/*
 * Walks three voices note by note and, where the chord allows it, replaces a voice's pitch with
 * the one it had just before, so that a common tone is held and not left. Decisions at a position
 * rest on a snapshot of the three pitches, while the previous pitch is read from the voices being
 * edited. The probe builds a fixed range context and arguments from its input, then sends a copy
 * of the voices through the same pass.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_common_tone_retention.hpp"

#include <algorithm>
#include <cmath>

#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_common_tone_retention {
namespace {

namespace rp = output_adapter_range_policy;
using pitch_arithmetic::pitch_class;

// The folded interval class, 0 to 6.
double interval_class(double a, double b) {
  // Sevenths and ninths fold onto the semitone: 60 against 71 gives 11 and then 12 - 11 = 1, and
  // 60 against 73 gives 13 mod 12 = 1.
  const double d = jsmath::js_rem12(std::fabs(a - b));
  return std::min(d, 12 - d);
}

}  // namespace

bool is_smooth_common_tone_preset(std::optional<std::string_view> preset) { return preset == "smooth-pop-chords"; }

void run_smooth_pop_common_tone_retention_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                               std::size_t voice_count, const SmoothPopCommonToneRetentionArgs& args) {
  // Lets an inner voice below the melody hold its previous pitch where that is still a chord tone.
  if (!is_smooth_common_tone_preset(args.preset) || args.melodyNotes.empty() || voice_count != 3 ||
      voices.size() < 3 || !args.chordPitchClassesByPosition)
    return;
  // The shortest of the melody and the three voices bounds the walk, so j is a valid index in all
  // four. With fewer than two notes there is no previous pitch to hold.
  std::size_t n = args.melodyNotes.size();
  for (std::size_t v = 0; v < 3; ++v) n = std::min(n, voices[v].notes.size());
  if (n < 2) return;
  const auto& chords = *args.chordPitchClassesByPosition;

  for (std::size_t j = 1; j < n; ++j) {
    if (j >= chords.size() || chords[j].empty()) continue;
    const double m = args.melodyNotes[j].pitch;
    std::vector<double> pcs;
    for (const double x : chords[j]) pcs.push_back(pitch_class(x));
    // Without a given root for this position, the first listed pitch class stands in for it.
    double root = pcs.front();
    if (args.chordRoots && j < args.chordRoots->size() && (*args.chordRoots)[j]) root = pitch_class(*(*args.chordRoots)[j]);
    std::optional<double> third;
    for (const double x : pcs) {
      // Adding 12 keeps the operand positive when the class lies below the root: root 9 and class
      // 0 give 0 - 9 + 12 = 3, a minor third.
      const double step = jsmath::js_rem12(x - root + 12);
      if (step == 3 || step == 4) {
        third = x;
        break;
      }
    }
    // Taken before this position is edited, so the outcome does not depend on the order in which
    // the voices are visited.
    const double snapshot[3] = {voices[0].notes[j].pitch, voices[1].notes[j].pitch, voices[2].notes[j].pitch};
    std::size_t lowest = 0;
    for (std::size_t v = 1; v < 3; ++v)
      if (snapshot[v] < snapshot[lowest]) lowest = v;

    for (std::size_t v = 0; v < 3; ++v) {
      const double e = snapshot[v];
      if (v == lowest || e >= m) continue;
      // Read from the edited voices, so a hold can run on: 67, 69, 69 becomes 67, 67, 67 when both
      // later chords contain class 7 and the other tests pass.
      const double h = voices[v].notes[j - 1].pitch;
      if (h == e) continue;
      if (std::find(pcs.begin(), pcs.end(), pitch_class(h)) == pcs.end()) continue;
      if (h < args.harmonyMinPitchBass || h > m - 1 ||
          h > rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, v))
        continue;
      bool clash = false;
      bool other_has_third = false;
      for (std::size_t o = 0; o < 3; ++o) {
        if (o == v) continue;
        if (snapshot[o] == h || interval_class(h, snapshot[o]) == 1) clash = true;
        if (third && pitch_class(snapshot[o]) == *third) other_has_third = true;
      }
      if (clash || interval_class(h, m) == 1) continue;
      // Refuses a hold that would take away the chord's sole third. Over a C chord, 64 is not
      // traded for a held 67 when the other voices have 48 and 55 and the melody 72.
      if (third && pitch_class(e) == *third && pitch_class(h) != *third && !other_has_third &&
          pitch_class(m) != *third)
        continue;
      voices[v].notes[j].pitch = h;
    }
  }
}

std::vector<output_adapter_types::OutputHarmonyVoice> smooth_pop_common_tone_retention_probe(
    const SmoothPopCommonToneRetentionProbeInput& input) {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices = input.voices;
  rp::OutputAdapterRangeContext rc;
  rc.placement = "both";
  rc.aboveVoiceCount = 1;
  rc.voiceCount = 3;
  rc.bassVoiceIdx = 0;
  rc.harmonyMaxAboveHeadroom = 88;
  rc.harmonyMaxAboveStrictParallel = 96;
  rc.harmonyMaxBelow = input.harmonyMaxBelow;
  rc.harmonyMinPitchBass = input.harmonyMinPitch;
  rc.harmonyMinPitchBassStrictTriads = 36;
  rc.harmonyMinPitchUpper = input.harmonyMinPitch;
  rc.harmonyMaxAbove = 127;
  rc.harmonyMaxPitchBass = std::nullopt;
  SmoothPopCommonToneRetentionArgs args;
  args.rangeContext = rc;
  if (input.preset) args.preset = *input.preset;
  if (input.melodyNotes) args.melodyNotes = *input.melodyNotes;
  // These spans view the vectors inside input, which outlive the call to the pass below.
  if (input.chordPcsForOnset) args.chordPitchClassesByPosition = std::span<const std::vector<double>>(*input.chordPcsForOnset);
  if (input.chordRootsForOnset) args.chordRoots = std::span<const std::optional<double>>(*input.chordRootsForOnset);
  args.harmonyMinPitchBass = input.harmonyMinPitch;
  // The real voice count is passed on, so a probe with other than three voices gets its copy back
  // unchanged.
  run_smooth_pop_common_tone_retention_pass(voices, voices.size(), args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_common_tone_retention
