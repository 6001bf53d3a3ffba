#include "families/four_part_satb/output_adapter_four_part_satb_tenor_split_anchored_lower_rescue.hpp"

#include <algorithm>
#include <cmath>

#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_tenor_split_anchored_lower_rescue {

namespace {

double pitch_class(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }
double interval_class(double a, double b) { return jsmath::js_rem12(std::fabs(a - b)); }

// The first note of the voice that starts with the melody note.
types::Note* note_at(output_adapter_types::OutputHarmonyVoice& v, double start) {
  for (auto& n : v.notes)
    if (std::fabs(n.start - start) < 1e-6) return &n;
  return nullptr;
}

}  // namespace

// Tenor melody between one voice above and one below: where the two voices
// move in parallel perfects, the lower voice holds its previous pitch if that
// pitch is a chord tone that still fits under the upper voice.
void run_final_satb_tenor_split_anchored_lower_rescue(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                      std::size_t, const TenorSplitAnchoredLowerRescueArgs& args) {
  const auto& mel = args.melodyNotes;
  if (args.preset != std::optional<std::string_view>("four-part-satb") || mel.size() < 2 || voices.size() != 2 ||
      args.resolvedFourPartRole != std::optional<std::string_view>("tenor") ||
      args.placement != std::optional<std::string_view>("both") ||
      (args.aboveVoiceCount && *args.aboveVoiceCount != 1) || !args.chordPitchClassesByPosition)
    return;
  const auto& chords = *args.chordPitchClassesByPosition;
  for (std::size_t j = 1; j < mel.size(); ++j) {
    if (j >= chords.size() || chords[j].empty()) continue;
    const auto* upper_previous = note_at(voices[0], mel[j - 1].start);
    const auto* upper_current = note_at(voices[0], mel[j].start);
    const auto* lower_previous = note_at(voices[1], mel[j - 1].start);
    auto* lower_current = note_at(voices[1], mel[j].start);
    if (!upper_previous || !upper_current || !lower_previous || !lower_current) continue;
    const double pu = upper_previous->pitch;
    const double cu = upper_current->pitch;
    const double pl = lower_previous->pitch;
    const double cl = lower_current->pitch;
    if (cu == pu || cl == pl) continue;
    const double k = interval_class(pu, pl);
    if ((k != 0 && k != 7) || interval_class(cu, cl) != k || ((cu - pu > 0) != (cl - pl > 0))) continue;
    const double m = mel[j].pitch;
    if (!(pl < cu) || !(pl < m) || !(m < cu)) continue;
    const bool chord_tone = std::any_of(chords[j].begin(), chords[j].end(),
                                        [&](double x) { return pitch_class(x) == pitch_class(pl); });
    const double held = interval_class(cu, pl);
    if (!chord_tone || held == 1 || held == 6 || held == 11) continue;
    lower_current->pitch = pl;
  }
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_tenor_split_anchored_lower_rescue
