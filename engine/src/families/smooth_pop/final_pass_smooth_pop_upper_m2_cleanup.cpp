/*
 * Breaks up whole tones between neighbouring voices on the same side of the melody when the upper
 * one is at 65 or higher. voice_groups splits the voices by side, adjacent pairs in a group are
 * walked note by note, and the higher note is tried at growing offsets until one passes the range,
 * scale, melody and clash tests. Changes are written straight into the voices, so later pairs see
 * the pitches that earlier pairs left.
 */
#include "families/smooth_pop/final_pass_smooth_pop_upper_m2_cleanup.hpp"

#include <array>
#include <cmath>

#include "families/smooth_pop/output_adapter_smooth_pop_line_helpers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::final_pass_smooth_pop_upper_m2_cleanup {

namespace {

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;
using output_adapter_range_policy::VoiceDir;
using output_adapter_smooth_pop_pair_above_shared::has_pitch_class;
using output_adapter_smooth_pop_pair_above_shared::pitch_class;

// Ordered by distance with up before down, so the first offset that passes is the nearest and a
// tie goes upward.
constexpr std::array<double, 16> kOffsets = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8, -8};

bool is(const std::optional<std::string_view>& text, std::string_view want) { return text && *text == want; }

std::vector<std::vector<std::size_t>> voice_groups(std::size_t n, const SmoothPopUpperSameSideM2CleanupArgs& args) {
  std::vector<std::vector<std::size_t>> groups(1);
  if (is(args.placement, "above") || is(args.placement, "below")) {
    for (std::size_t v = 0; v < n; ++v) groups[0].push_back(v);
    return groups;
  }
  // Without a count, a placement of both means one voice above and other placements reaching this
  // line mean none. The first group is then empty in the second case, and the pair loop skips it.
  const double c = args.aboveVoiceCount.value_or(is(args.placement, "both") ? 1 : 0);
  double k = jsmath::js_min(c, static_cast<double>(n));
  // The negated test also catches NaN, which must not reach the cast below. A count of 2.7 with
  // four voices gives the groups 0, 1 and 2, 3.
  if (!(k >= 0)) k = 0;
  const auto above = static_cast<std::size_t>(std::trunc(k));
  groups.emplace_back();
  for (std::size_t v = 0; v < n; ++v) groups[v < above ? 0 : 1].push_back(v);
  return groups;
}

bool fits_with_other_voices(const Voices& voices, std::size_t n, std::size_t moving, std::size_t i, double x) {
  for (std::size_t k = 0; k < n; ++k) {
    if (k == moving || voices[k].notes.empty()) continue;
    // A voice that has run out of notes is compared by its last one.
    const double q = voices[k].notes[std::min(i, voices[k].notes.size() - 1)].pitch;
    // A semitone clashes in any octave: 60 against 73 is refused, 60 against 72 is not.
    const double c = jsmath::js_rem12(std::fabs(x - q));
    if (x == q || c == 1 || c == 11) return false;
  }
  return true;
}

}  // namespace

// Moves the higher voice of a high same-side pair a whole tone apart to the nearest pitch that rubs with nothing.
void apply_smooth_pop_upper_same_side_m2_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                 std::size_t voice_count,
                                                 const SmoothPopUpperSameSideM2CleanupArgs& args) {
  const std::size_t n = std::min(voice_count, voices.size());
  if (n < 2 || args.melodyNotes.empty()) return;
  // An empty scale counts as no scale, so it does not rule out every candidate.
  const std::optional<std::vector<double>> scale =
      args.scalePitchClasses && !args.scalePitchClasses->empty()
          ? std::optional<std::vector<double>>(std::vector<double>(args.scalePitchClasses->begin(),
                                                                   args.scalePitchClasses->end()))
          : std::nullopt;
  for (const auto& group : voice_groups(n, args)) {
    for (std::size_t g = 0; g + 1 < group.size(); ++g) {
      const std::size_t first = group[g];
      const std::size_t second = group[g + 1];
      const std::size_t length = std::min(voices[first].notes.size(), voices[second].notes.size());
      for (std::size_t i = 0; i < length; ++i) {
        const double a = voices[first].notes[i].pitch;
        const double b = voices[second].notes[i].pitch;
        if (!(std::max(a, b) >= 65) || std::fabs(a - b) != 2) continue;
        const std::size_t moving = a > b ? first : second;
        const double p = std::max(a, b);
        const double partner = std::min(a, b);
        auto& note = voices[moving].notes[i];
        const double m =
            output_adapter_smooth_pop_line_helpers::melody_pitch_for_note(args.melodyNotes, i, note.start);
        const VoiceDir side = output_adapter_range_policy::get_voice_dir(args.rangeContext, moving);
        const double ceiling = output_adapter_range_policy::get_voice_max_pitch(args.rangeContext, side, moving);
        const double floor =
            static_cast<double>(moving) == args.bassVoiceIdx ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
        // With 67 over 65, a melody of 60 below them and the scale 0, 2, 4, 5, 7, 9, 11, both 68
        // and 66 fall outside the scale and 69 is taken if range and the other voices allow. If no
        // offset passes, the pitch stays.
        for (const double offset : kOffsets) {
          const double x = p + offset;
          if (side == VoiceDir::Above ? !(x > m) : !(x < m)) continue;
          if (!(floor <= x && x <= ceiling)) continue;
          if (scale && !has_pitch_class(*scale, pitch_class(x))) continue;
          const double dm = std::fabs(x - m);
          // The partner test keeps one whole tone from being traded for another: from 67 over 65,
          // the offset -4 would land on 63, a whole tone under the partner.
          if (dm == 1 || dm == 2 || std::fabs(x - partner) == 2) continue;
          if (!fits_with_other_voices(voices, n, moving, i, x)) continue;
          note.pitch = x;
          break;
        }
      }
    }
  }
}

}  // namespace harmony_core::engine::final_pass_smooth_pop_upper_m2_cleanup
