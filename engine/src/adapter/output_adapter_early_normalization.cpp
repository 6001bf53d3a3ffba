/*
 * Runs three steps over the harmony voices in a fixed order and writes the results straight into
 * the note pitches. Octave folds first bring a note into its voice's window, a scale snap then
 * takes the shortest step, and the last step carries it past the melody. The first two take a
 * voice's side from the range context, the last from the placement text. A note for which no move
 * fits its limits keeps its pitch.
 */
#include "adapter/output_adapter_early_normalization.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/output_adapter_probe_inputs.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_early_normalization {

namespace {

namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;
using types::Note;

// More octave steps than any pitch inside 0..127 can need; a bound for
// pitches from outside data.
constexpr int kMaxOctaveSteps = 16;

enum class Side { Above, Below };

// The melody note whose start is nearest `t`; the earlier one on a tie.
const Note& nearest_melody_note(std::span<const Note> melody, double t) {
  // The fallback to index 0 still needs one note to exist, so callers check that the melody isn't
  // empty first.
  return melody[output_adapter_note_lookup::nearest_start_index(melody, t).value_or(0)];
}

struct Pass {
  const EarlyNormalizationArgs& a;
  std::size_t voiceCount;

  // The bass index is a double, so a negative or fractional value matches no voice and every voice
  // gets the upper floor.
  double floor_of(std::size_t i) const {
    return static_cast<double>(i) == a.bassVoiceIdx ? a.harmonyMinPitchBass : a.harmonyMinPitchUpper;
  }

  double plain_ceiling(Side side) const {
    return side == Side::Above ? a.rangeContext.harmonyMaxAbove : a.harmonyMaxBelow;
  }

  // The ceiling of a note; two smooth-pop voices above a very high melody
  // may keep notes up to 112.
  double ceiling(Side side, const Note& note) const {
    const double normal = plain_ceiling(side);
    // Only a note already above the normal ceiling gets the raised one: with 84 as normal and a
    // melody note at 91, a note at 86 gets 112, while one at 80 gets 84. The result depends on the
    // current pitch, so callers read it once before moving the note.
    if (side == Side::Above && a.preset == "smooth-pop-chords" && a.placement == "above" && voiceCount == 2 &&
        !a.melodyNotes.empty() && nearest_melody_note(a.melodyNotes, note.start).pitch >= 90 && note.pitch > normal)
      return 112;
    return normal;
  }

  Side context_side(std::size_t i) const {
    return rp::get_voice_dir(a.rangeContext, i) == rp::VoiceDir::Above ? Side::Above : Side::Below;
  }

  void fold(std::vector<OutputHarmonyVoice>& voices) const {
    for (std::size_t i = 0; i < voices.size(); ++i) {
      const Side side = context_side(i);
      const double floor = floor_of(i);
      for (Note& note : voices[i].notes) {
        const double ceil = ceiling(side, note);
        // A step is taken only if it lands within the opposite bound, so the two loops can't undo
        // each other. With a window of 48 to 72, a pitch of 30 goes to 42 and then 54. With 60 to
        // 66, a pitch of 56 stays outside, since 68 is too high.
        for (int k = 0; k < kMaxOctaveSteps && note.pitch < floor && note.pitch + 12 <= ceil; ++k) note.pitch += 12;
        for (int k = 0; k < kMaxOctaveSteps && note.pitch > ceil && note.pitch - 12 >= floor; ++k) note.pitch -= 12;
      }
    }
  }

  void snap(std::vector<OutputHarmonyVoice>& voices) const {
    if (!a.scalePitchClasses || a.scalePitchClasses->empty()) return;
    const auto scale = *a.scalePitchClasses;
    std::vector<double> distinct;
    for (const double s : scale)
      if (std::find(distinct.begin(), distinct.end(), s) == distinct.end()) distinct.push_back(s);
    for (std::size_t i = 0; i < voices.size(); ++i) {
      const Side side = context_side(i);
      const double floor = floor_of(i);
      for (Note& note : voices[i].notes) {
        const double ceil = ceiling(side, note);
        const double w = jsmath::js_rem12(note.pitch);
        if (std::find(distinct.begin(), distinct.end(), w) != distinct.end()) continue;
        double best = std::numeric_limits<double>::infinity();
        double shift = 0;
        for (const double s : scale) {
          const double up = jsmath::js_rem12(jsmath::js_rem12(s - w) + 12.0);
          const double down = jsmath::js_rem12(jsmath::js_rem12(w - s) + 12.0);
          const double d = std::min(up, down);
          // A class of 1 is one step from both 0 and 2; the strict comparison keeps whichever the
          // scale lists first.
          if (d < best) {
            best = d;
            shift = up < down ? up : -down;  // a tritone moves down
          }
        }
        const double moved = note.pitch + shift;
        // A snap that would leave the window is dropped without trying the other direction, so
        // such a note stays off the scale.
        if (floor <= moved && moved <= ceil) note.pitch = moved;
      }
    }
  }

  // The pitch nearest `p` strictly on `side` of the melody pitch `m` within
  // [f, c]: a scale pitch within four octaves of the melody, or one of the
  // 24 chromatic steps from it without a scale.
  static std::optional<double> side_search(const std::optional<std::vector<double>>& scale, double m, double p,
                                           double f, double c, Side side) {
    std::optional<double> best;
    double best_distance = std::numeric_limits<double>::infinity();
    const auto consider = [&](double cand) {
      if (!(f <= cand && cand <= c)) return;
      if (side == Side::Above ? !(cand > m) : !(cand < m)) return;
      const double d = std::abs(cand - p);
      if (d < best_distance) {
        best_distance = d;
        best = cand;
      }
    };
    if (scale) {
      const double o = std::floor(m / 12.0);
      if (!std::isfinite(o)) return std::nullopt;
      // For a melody pitch of 60 the octave is 5, so class 7 is offered as 19, 31 and so on up to
      // 115.
      for (const double pc : *scale)
        for (int k = -4; k <= 4; ++k) consider(12.0 * (o + k) + pc);
    } else {
      for (int k = 1; k <= 24; ++k) consider(side == Side::Above ? m + k : m - k);
    }
    return best;
  }

  void keep_sides(std::vector<OutputHarmonyVoice>& voices) const {
    if (a.melodyNotes.empty() || !a.placement) return;
    std::optional<std::vector<double>> scale;
    if (a.scalePitchClasses && !a.scalePitchClasses->empty()) {
      scale.emplace();
      // The search adds whole octaves to these values, so they are reduced to pitch classes first.
      for (const double s : *a.scalePitchClasses) {
        const double pc = output_adapter_chord_metadata::pitch_class(s);
        if (std::find(scale->begin(), scale->end(), pc) == scale->end()) scale->push_back(pc);
      }
    }
    for (std::size_t i = 0; i < voices.size(); ++i) {
      Side side;
      if (*a.placement == "above") {
        side = Side::Above;
      } else if (*a.placement == "below") {
        side = Side::Below;
      } else if (*a.placement == "both") {
        side = static_cast<double>(i) < a.aboveVoiceCount.value_or(1) ? Side::Above : Side::Below;
      } else {
        continue;
      }
      const Side other = side == Side::Above ? Side::Below : Side::Above;
      const double floor = floor_of(i);
      for (Note& note : voices[i].notes) {
        const double own_ceiling = ceiling(side, note);
        const double other_ceiling = plain_ceiling(other);
        const double m = nearest_melody_note(a.melodyNotes, note.start).pitch;
        const double step = side == Side::Above ? 12 : -12;
        for (int k = 0; k < kMaxOctaveSteps; ++k) {
          const bool on_side = side == Side::Above ? note.pitch > m : note.pitch < m;
          if (on_side || std::isnan(m) || std::isnan(note.pitch)) break;
          const double moved = note.pitch + step;
          // Octave steps keep the pitch class, so a snapped note stays in the scale. Above a
          // melody at 70 with a ceiling of 84, a note at 50 goes to 62, then 74. With a ceiling of
          // 72 it stops at 62 and the search takes over, finding 71 if there is no scale and the
          // floor allows it.
          if (side == Side::Above ? moved <= own_ceiling : moved >= floor) {
            note.pitch = moved;
            continue;
          }
          auto found = side_search(scale, m, note.pitch, floor, own_ceiling, side);
          // With no room on its own side the note may land on the opposite one, under that side's
          // plain ceiling. If that fails too, it stays where the octave steps left it.
          if (!found) found = side_search(scale, m, note.pitch, floor, other_ceiling, other);
          if (found) note.pitch = *found;
          break;
        }
      }
    }
  }
};

}  // namespace

void run_output_adapter_early_normalization_passes(std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count,
                                                   const EarlyNormalizationArgs& args) {
  // Changes note pitches only: octave folds, scale snaps and side moves.
  const Pass pass{args, voice_count};
  pass.fold(voices);
  pass.snap(voices);
  pass.keep_sides(voices);
}

std::vector<OutputHarmonyVoice> early_normalization_probe(const EarlyNormalizationProbeInput& input) {
  std::vector<OutputHarmonyVoice> voices = input.voices;
  const auto rc = output_adapter_probe_inputs::range_context_of(input);
  EarlyNormalizationArgs args{input.aboveVoiceCount, rc, {}, std::nullopt, std::nullopt, std::nullopt,
                              input.bassVoiceIdx, input.harmonyMaxBelow, input.harmonyMinPitchBass,
                              input.harmonyMinPitchUpper};
  output_adapter_probe_inputs::view_probe_values(args, input);
  // The voice count passed is the real number of voices, not the probe's own field, and it decides
  // whether the ceiling of 112 can apply.
  run_output_adapter_early_normalization_passes(voices, voices.size(), args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_early_normalization
