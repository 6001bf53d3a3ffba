/*
 * Goes through the voices one after another, finds notes that rub against the melody note paired
 * with them, and shifts each to the first offset that passes every test in acceptable. Pitches are
 * written straight into the voices, so later notes and voices are tested against the moves already
 * made, and voice order affects the result. The side of each voice is settled once, before any
 * note moves. A harsh note with no acceptable offset stays where it is.
 */
#include "adapter/output_adapter_melody_semitone_safety.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "adapter/output_adapter_probe_inputs.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "request/tune_lookup.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_melody_semitone_safety {

namespace {

namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;
using rp::VoiceDir;

constexpr double kMinPitch = 0;
constexpr double kMaxPitch = 127;
// Two voices on one side a whole tone or less apart are refused when the lower
// of them lies at or under this pitch.
constexpr double kLowClusterTop = 57;

constexpr std::array<std::string_view, 6> kPresets = {"basic-triads",     "four-part-satb",    "gospel-voicings",
                                                      "quartal-voicings", "smooth-pop-chords", "simple-harmony-6ths"};
// Order is the preference: the first acceptable offset wins, so smaller moves come first and the
// downward one is tried before the upward one of equal size.
constexpr std::array<double, 14> kOffsets = {-1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7};

double rem(double x) { return jsmath::js_rem12(x); }

using pitch_arithmetic::pitch_class;
using pitch_arithmetic::semitone_class;

struct Ctx {
  const MelodySemitoneSafetyArgs& args;
  std::vector<OutputHarmonyVoice>& voices;
  std::vector<VoiceDir> sides;
  bool smoothPop = false;

  // A missing or empty scale admits every pitch. Entries are matched exactly against
  // pitch_class(x) and are not folded here.
  bool inScale(double x) const {
    const auto& scale = args.scalePitchClasses;
    if (!scale || scale->empty()) return true;
    const double pc = pitch_class(x);
    return std::find(scale->begin(), scale->end(), pc) != scale->end();
  }
};

// Tests pitch x for note i of voice v against melody pitch m, floor F and ceiling C. The side test
// is strict, so a unison with the melody fails, and the negated comparisons make a NaN m or F
// refuse every pitch.
bool acceptable(const Ctx& c, std::size_t v, std::size_t i, double t, double x, double m, double F, double C) {
  const bool below = c.sides[v] == VoiceDir::Below;
  if (below ? !(x < m) : !(x > m)) return false;
  if (!(x >= F) || x > C || x < kMinPitch || x > kMaxPitch) return false;  // a NaN ceiling excludes nothing
  if (!c.inScale(x)) return false;
  if (semitone_class(x, m)) return false;
  if (c.smoothPop) {
    // This is wider than the trigger in the pass, which reacts to a plain distance of 2: a ninth
    // of 14 leaves r = 2, so it is refused as a destination although an existing one is not moved.
    const double r = rem(std::fabs(x - m));
    if (r == 2 || r == 10) return false;
  }
  for (std::size_t w = 0; w < c.voices.size(); ++w) {
    const auto& other = c.voices[w].notes;
    if (w == v || other.empty()) continue;
    // Note i when the voice has it, else the note starting nearest t.
    const double q = tune_lookup::tune_by_index(other, i, t);
    if (x == q || semitone_class(x, q)) return false;
    // With both voices on one side, 55 against 57 is refused because 55 is at most 57, while 58
    // against 60 passes.
    if (c.sides[w] == c.sides[v] && std::fabs(x - q) <= 2 && std::min(x, q) <= kLowClusterTop) return false;
  }
  return true;
}

}  // namespace

void run_output_adapter_melody_semitone_safety_pass(std::vector<OutputHarmonyVoice>& voices,
                                                    const MelodySemitoneSafetyArgs& args) {
  // Gate: a listed preset, a melody, a placement and at least one voice.
  const bool listed = args.preset && std::find(kPresets.begin(), kPresets.end(), *args.preset) != kPresets.end();
  if (!listed || args.melodyNotes.empty() || !args.placement || voices.empty()) return;
  const auto& rc = args.rangeContext;
  Ctx c{args, voices, {}, *args.preset == "smooth-pop-chords"};
  for (std::size_t v = 0; v < voices.size(); ++v) c.sides.push_back(rp::get_voice_dir(rc, v));

  for (std::size_t v = 0; v < voices.size(); ++v) {
    const double F = static_cast<double>(v) == args.bassVoiceIdx ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
    const double C = rp::get_voice_max_pitch(rc, c.sides[v], v);
    for (std::size_t i = 0; i < voices[v].notes.size(); ++i) {
      const double h = voices[v].notes[i].pitch;
      const double t = voices[v].notes[i].start;
      const double m = tune_lookup::tune_at(args.melodyNotes, i, true, t);
      const double d = std::fabs(h - m);
      const double r = rem(d);
      // The remainder catches compound intervals too: distances 1, 11, 13 and 23 are all harsh. A
      // NaN distance compares false and leaves the note alone.
      const bool harsh = r == 1 || r == 11 || (c.smoothPop && d == 2);
      if (!harsh) continue;
      // For h = 61 above m = 60, -1 fails as a unison and +1 gives 62; under smooth-pop-chords 62
      // is a whole tone away, so the search goes on past 59, on the wrong side, to 63.
      for (const double offset : kOffsets) {
        const double x = h + offset;
        if (acceptable(c, v, i, t, x, m, F, C)) {
          voices[v].notes[i].pitch = x;
          break;
        }
      }
    }
  }
}

std::vector<OutputHarmonyVoice> melody_semitone_safety_probe(const MelodySemitoneSafetyProbeInput& input) {
  std::vector<OutputHarmonyVoice> voices = input.voices;
  const auto rc = output_adapter_probe_inputs::range_context_of(input);
  // The spans and views in args own nothing, so the data behind them has to outlive the pass call
  // below.
  MelodySemitoneSafetyArgs args{rc,
                                std::nullopt,
                                std::nullopt,
                                {},
                                std::nullopt,
                                input.bassVoiceIdx,
                                input.harmonyMinPitchBass,
                                input.harmonyMinPitchUpper,
                                input.allowFourPartSatb};
  output_adapter_probe_inputs::view_probe_values(args, input);
  run_output_adapter_melody_semitone_safety_pass(voices, args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_melody_semitone_safety
