/*
 * Turns a preset, placement, voice counts and melody extremes into one range context, then answers
 * for each voice which side it stands on and how high it may go. The build looks the shape up in
 * three row functions and falls back to a default constant where they give nothing. It also reads
 * the register mode and this thread's four-part bass part, so a bass scope must be open before the
 * build for the cap to appear. Later lookups read the finished context; only the per-note ceiling
 * asks the register policy again.
 */
#include "adapter/output_adapter_range_policy.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "request/register_policy.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_range_policy {

namespace {

// Empty until a FourPartBassScope sets it. The build step stores its effect in the context, so
// opening or closing a scope later does not change a context that already exists.
thread_local std::optional<std::size_t> FOUR_PART_BASS_PART;

constexpr double kDefaultMaxAbove = 84;
constexpr double kDefaultMaxBelow = 84;
constexpr double kDefaultMinPitchBass = 28;
constexpr double kHeadroom = 88;
constexpr double kStrictParallel = 96;
constexpr double kMinPitchBassStrictTriads = 36;
constexpr double kMinPitchUpper = 40;
constexpr double kFourPartBassCeiling = 62;
constexpr double kKeyboardTop = 108;
constexpr std::uint8_t kPerNoteContextGuard = 2;

enum class Place : std::uint8_t { None, Above, Below, Both };

// Matching is exact and case-sensitive. Absent and unlisted texts give None, which get_voice_dir
// treats like Below but the row functions can tell apart.
Place place_of(const std::optional<std::string>& placement) {
  if (!placement) return Place::None;
  if (*placement == "above") return Place::Above;
  if (*placement == "below") return Place::Below;
  if (*placement == "both") return Place::Both;
  return Place::None;
}

// The melody's peak plus `offset`, kept between 84 and 108; 108 without a peak.
double melody_plus_clamped(const std::optional<double>& peak, double offset) {
  // With offset 16 a peak of 60 gives 76 and is raised to 84, 75 gives 91, and 95 gives 111 and is
  // cut to 108.
  if (!peak) return kKeyboardTop;
  return math_min(math_max(*peak + offset, 84), kKeyboardTop);
}

// The lookup key of the row functions. `preset` is only a view, so the text behind it must outlive
// the Shape. An absent above count satisfies above_absent_or for every n, but above_is for none.
struct Shape {
  std::string_view preset;
  Place place;
  double voices;
  std::optional<double> above;
  bool above_absent_or(double n) const { return !above || *above == n; }
  bool above_is(double n) const { return above && *above == n; }
};

std::optional<double> max_above_row(const Shape& s, const std::optional<double>& peak) {
  const std::string_view p = s.preset;
  const double v = s.voices;
  const bool above = s.place == Place::Above;
  const bool both = s.place == Place::Both;
  if (p == "basic-triads") {
    if (above && v == 3) return s.above_is(2) ? kKeyboardTop : melody_plus_clamped(peak, 16);
    if (both && v == 2) return 88;
    if (both && v == 3 && s.above_absent_or(1)) return 96;
    if (both && v == 3 && s.above_is(2)) return 108;
  } else if (p == "four-part-satb") {
    if (above && v == 2) return 88;
    if (above && v == 3 && s.above_is(2)) return 108;
    if (both && v == 2) return 88;
    if (both && v == 3 && s.above_absent_or(1)) return 96;
    if (both && v == 3 && s.above_is(2)) return 108;
  } else if (p == "close-harmony") {
    if (above) return 88;
    if (both && v == 2) return 96;
    if (both && v == 3 && s.above_absent_or(1)) return 100;
  } else if (p == "quartal-voicings") {
    if (above) return v == 3 ? melody_plus_clamped(peak, 18) : 88;
    if (both && v == 2) return 88;
    if (both && v == 3 && s.above_absent_or(1)) return 96;
    if (both && v == 3 && s.above_is(2)) return 88;
  } else if (p == "gospel-voicings") {
    if (above) return 88;
    if (both && v == 3) return 88;
  } else if (p == "simple-harmony-3rds") {
    if (above) return v == 1 ? 100 : (v == 2 ? 108 : 96);
    if (both && v == 2) return 88;
  } else if (p == "simple-harmony-6ths") {
    // The conditional binds last, so this reads (above && v == 1) ? 108 : 96, and every other
    // shape of this preset gets 96, below included.
    return above && v == 1 ? 108 : 96;
  } else if (p == "simple-harmony-octaves-fifths") {
    return 108;
  } else if (p == "open-harmony-3rds") {
    if (both && v == 2) return 88;
  } else if (p == "counterpoint") {
    if (above && v == 1) return 108;
  }
  // A listed preset whose inner tests all fail also ends here, such as four-part-satb above with 3
  // voices and no above count; the caller then uses 84.
  return std::nullopt;
}

std::optional<double> max_below_row(const Shape& s) {
  const std::string_view p = s.preset;
  const double v = s.voices;
  if (p == "four-part-satb") return 100;
  if (p == "counterpoint" && v == 1) return 108;
  if (p == "simple-harmony-3rds" && s.place == Place::Below && (v == 1 || v == 2)) return 96;
  if (p == "simple-harmony-6ths" && s.place == Place::Below && v == 2) return 96;
  if (p == "simple-harmony-octaves-fifths" && s.place != Place::Above) return 96;
  return std::nullopt;
}

// `low`, the melody's lowest pitch, matters for one basic-triads shape only. There the floor
// follows it 12 lower but never under 36: a low of 55 gives 43, and 45 gives 33 and so 36.
std::optional<double> min_bass_row(const Shape& s, const std::optional<double>& low) {
  const std::string_view p = s.preset;
  const double v = s.voices;
  const Place place = s.place;
  if (p == "basic-triads" || p == "four-part-satb") {
    if (place == Place::Above) return 28;
    if (place == Place::Below && v == 2) return 43;
    if (p == "basic-triads" && place == Place::Both && v == 3 && s.above_is(2))
      return low ? math_max(36, *low - 12) : 36;
    return 36;
  }
  if (p == "smooth-pop-chords" && v >= 2) {
    if (place == Place::Below) return 43;
    if (place == Place::Both || place == Place::None) return 40;
  }
  if (p == "gospel-voicings" && v >= 2 && place != Place::Above) return 36;
  if (p == "quartal-voicings" && place == Place::Below && v >= 3) return 38;
  return std::nullopt;
}

}  // namespace

// The NaN test comes first because ordered comparisons with NaN are false, which would make the
// result depend on argument order. Equal values need the sign bit, since -0 == +0 holds.
double math_max(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

double math_min(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == b) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}

OutputAdapterRangeContext build_output_adapter_range_context(const RangeContextInput& input) {
  const Place place = place_of(input.placement);
  const Shape shape{input.preset ? std::string_view(*input.preset) : std::string_view(), place, input.voiceCount,
                    input.aboveVoiceCount};
  // An absent preset matches no row; the empty text is no preset id either.
  const bool has_preset = input.preset.has_value();

  OutputAdapterRangeContext c;
  c.aboveVoiceCount = input.aboveVoiceCount;
  c.placement = input.placement;
  c.voiceCount = input.voiceCount;
  // The last voice is the bass, so "both" with 3 voices gives 2. Placement above or none, a single
  // voice or a NaN count gives -1, which matches no voice index.
  c.bassVoiceIdx = (place == Place::Below || place == Place::Both) && input.voiceCount >= 2 ? input.voiceCount - 1 : -1;

  c.harmonyMaxAbove = (has_preset ? max_above_row(shape, input.melodyMaxPitch) : std::nullopt).value_or(kDefaultMaxAbove);
  // Runs after the row lookup so that it can only raise the row's value: in mode 1, a row value of
  // 88 becomes 96 with a melody peak of 80 and stays 88 with a peak of 70. Other modes leave this
  // song-wide ceiling alone.
  if ((place == Place::Above || place == Place::Both) && input.melodyMaxPitch && register_policy::mode() == 1)
    c.harmonyMaxAbove = math_max(c.harmonyMaxAbove, math_min(*input.melodyMaxPitch + 16, kKeyboardTop));
  c.harmonyMaxBelow = (has_preset ? max_below_row(shape) : std::nullopt).value_or(kDefaultMaxBelow);
  c.harmonyMinPitchBass =
      (has_preset ? min_bass_row(shape, input.melodyMinPitch) : std::nullopt).value_or(kDefaultMinPitchBass);

  const std::optional<std::size_t> bass_part = FOUR_PART_BASS_PART;
  // The cap needs the published part to name the very voice computed as bass above; with 4 voices
  // placed below that is part 3. Another part, or none, leaves harmonyMaxPitchBass empty.
  if (has_preset && *input.preset == "four-part-satb" && c.bassVoiceIdx >= 0 && bass_part &&
      static_cast<double>(*bass_part) == c.bassVoiceIdx)
    c.harmonyMaxPitchBass = kFourPartBassCeiling;

  c.harmonyMaxAboveHeadroom = kHeadroom;
  c.harmonyMaxAboveStrictParallel = kStrictParallel;
  c.harmonyMinPitchBassStrictTriads = kMinPitchBassStrictTriads;
  c.harmonyMinPitchUpper = kMinPitchUpper;
  return c;
}

OutputAdapterRangeContext from_scalars(std::optional<std::string> placement, double voice_count,
                                       std::optional<double> above_voice_count, double bass_voice_idx,
                                       double harmony_max_below, double harmony_max_above,
                                       double harmony_min_pitch_bass, double harmony_min_pitch_upper) {
  OutputAdapterRangeContext c;
  c.aboveVoiceCount = above_voice_count;
  c.harmonyMaxPitchBass = std::nullopt;
  c.placement = std::move(placement);
  c.bassVoiceIdx = bass_voice_idx;
  c.harmonyMaxAboveHeadroom = kHeadroom;
  c.harmonyMaxAboveStrictParallel = kStrictParallel;
  c.harmonyMaxBelow = harmony_max_below;
  c.harmonyMinPitchBass = harmony_min_pitch_bass;
  c.harmonyMinPitchBassStrictTriads = kMinPitchBassStrictTriads;
  c.harmonyMinPitchUpper = harmony_min_pitch_upper;
  c.harmonyMaxAbove = harmony_max_above;
  c.voiceCount = voice_count;
  return c;
}

// Limits are compared as doubles, so 1.5 puts voices 0 and 1 above. An absent above count means
// one voice above for "both", but all of them for "above".
VoiceDir get_voice_dir(const OutputAdapterRangeContext& context, std::size_t voice_idx) {
  const double i = static_cast<double>(voice_idx);
  switch (place_of(context.placement)) {
    case Place::Both:
      return i < context.aboveVoiceCount.value_or(1) ? VoiceDir::Above : VoiceDir::Below;
    case Place::Above: {
      // A NaN count makes k NaN, and every voice falls below.
      const double k =
          math_max(0, math_min(context.voiceCount, context.aboveVoiceCount.value_or(context.voiceCount)));
      return i < k ? VoiceDir::Above : VoiceDir::Below;
    }
    default:
      return VoiceDir::Below;
  }
}

double get_voice_max_pitch(const OutputAdapterRangeContext& context, VoiceDir dir, std::size_t voice_idx) {
  if (dir == VoiceDir::Above) return context.harmonyMaxAbove;
  // The smaller limit wins, so a ceiling of 100 and a bass cap of 62 give 62 for this one voice.
  if (context.harmonyMaxPitchBass && static_cast<double>(voice_idx) == context.bassVoiceIdx)
    return math_min(context.harmonyMaxBelow, *context.harmonyMaxPitchBass);
  return context.harmonyMaxBelow;
}

double get_voice_max_pitch_at(const OutputAdapterRangeContext& context, VoiceDir dir, std::size_t voice_idx,
                              double melody_pitch) {
  if (dir == VoiceDir::Below) return get_voice_max_pitch(context, dir, voice_idx);
  const double c = context.harmonyMaxAbove;
  const std::uint8_t mode = register_policy::mode();
  const bool per_note = (register_policy::guards() & kPerNoteContextGuard) != 0;
  // Mode 3 lifts only when the ceiling is less than 3 over the melody. With a ceiling of 88,
  // melody 85 keeps 88 and melody 86 gives 102.
  if (per_note && mode != 0 && !(mode == 3 && melody_pitch + 3 <= c))
    return math_max(c, math_min(melody_pitch + 16, kKeyboardTop));
  return c;
}

bool is_high_register_above_pinch_preset(std::string_view preset) {
  return preset == "close-harmony" || preset == "gospel-voicings" || preset == "quartal-voicings" ||
         preset == "simple-harmony-3rds";
}

RangeContextProbeResult range_context_probe(const RangeContextProbeInput& input) {
  const OutputAdapterRangeContext c = build_output_adapter_range_context(input);
  RangeContextProbeResult r;
  r.bassVoiceIdx = c.bassVoiceIdx;
  r.harmonyMaxAboveHeadroom = c.harmonyMaxAboveHeadroom;
  r.harmonyMaxAboveStrictParallel = c.harmonyMaxAboveStrictParallel;
  r.harmonyMaxBelow = c.harmonyMaxBelow;
  r.harmonyMinPitchBass = c.harmonyMinPitchBass;
  r.harmonyMinPitchBassStrictTriads = c.harmonyMinPitchBassStrictTriads;
  r.harmonyMinPitchUpper = c.harmonyMinPitchUpper;
  // A zero, negative, NaN or infinite count gives no voices, and both lists stay empty.
  const std::size_t n =
      input.voiceCount > 0 && std::isfinite(input.voiceCount) ? tsr::saturating_cast<std::size_t>(input.voiceCount) : 0;
  for (std::size_t i = 0; i < n; ++i) {
    const VoiceDir dir = get_voice_dir(c, i);
    r.voiceDirs.push_back(dir);
    r.voiceMaxPitches.push_back(get_voice_max_pitch(c, dir, i));
  }
  return r;
}

// The name resolves to the constructing thread's own variable, so the scope has to be opened on
// the thread that runs the build.
FourPartBassScope::FourPartBassScope(std::optional<std::size_t> part) : ScopedAssign(FOUR_PART_BASS_PART, part) {}

// The returned object is built straight in the caller's variable. The caller must keep it, because
// a discarded result ends the scope at once.
FourPartBassScope scope_four_part_bass(std::optional<std::size_t> part) { return FourPartBassScope(part); }

std::optional<std::size_t> four_part_bass_part() { return FOUR_PART_BASS_PART; }

}  // namespace harmony_core::engine::output_adapter_range_policy
