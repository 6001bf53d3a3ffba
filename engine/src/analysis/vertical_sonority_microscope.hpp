#pragma once
// Pitch-class set operations, the chord recogniser, and the analysis of one
// vertical stack (a melody pitch with the harmony pitches sounding against it).
//
// Pitch classes are doubles normalised to ((x mod 12) + 12) mod 12 with the
// floating remainder; fractions are kept and two pitch classes are the same
// only when exactly equal. Every operation is a pure function of its
// arguments. Sorting a list of two or more pitch classes that holds a NaN is a
// broken invariant (panic "finite pcs").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::vertical_sonority_microscope {

// The chord a set of pitch classes spells best.
struct RecognizedChord {
  double rootPitchClass = 0;  // normalised, taken from the input set
  std::string rootName;       // sharps-only note name, or "undefined"
  std::string quality;        // template name, e.g. "dominant7"
  std::string symbol;         // e.g. "Cmaj7(add9)"
  std::vector<double> pitchClasses;         // template tones from the root, in template order
  std::vector<double> matchedPitchClasses;  // ascending
  std::vector<double> missingPitchClasses;  // ascending
  std::vector<double> extraPitchClasses;    // ascending
  double confidence = 0;  // matched / (extra + template size)
  friend bool operator==(const RecognizedChord&, const RecognizedChord&) = default;
};

// Normalises every value and keeps each pitch class at its first occurrence.
std::vector<double> dedup_normalized(const std::vector<double>& values);
// dedup_normalized, then ascending.
std::vector<double> unique_pitch_classes(const std::vector<double>& values);
// Ascending unique pitch classes of a that occur in b.
std::vector<double> intersect_pitch_classes(const std::vector<double>& a, const std::vector<double>& b);
// Ascending unique pitch classes of a that do not occur in b.
std::vector<double> difference_pitch_classes(const std::vector<double>& a, const std::vector<double>& b);

// Names the chord formed by pitch_classes; each template tone found in
// support_pitch_classes adds a small bonus. None for fewer than two distinct
// pitch classes.
std::optional<RecognizedChord> recognize_chord_from_pitch_classes(const std::vector<double>& pitch_classes,
                                                                  const std::vector<double>& support_pitch_classes);

// The pitch class of pitch_classes that carries the chord's identity above the
// root: the third (or the suspended tone, by quality), falling back to the
// first of 4, 3, 2, 5 semitones above the root that is present. None when not
// enabled or nothing fits.
std::optional<double> resolve_chord_identity_support_pitch_class(bool enabled, std::optional<std::string_view> quality,
                                                                 const std::vector<double>& pitch_classes,
                                                                 double root);

// ---- vertical sonority analysis ----

struct VerticalSonorityInput {
  double melodyPitch = 0;
  std::vector<double> harmonyPitches;     // in voice order
  std::vector<double> scalePitchClasses;  // the key's scale
  std::optional<bool> isMinorKeyContext;  // passed through only
  std::optional<std::vector<double>> chordPitchClasses;
  std::optional<double> chordRoot;  // pitch or pitch class
  std::optional<std::string> chordQuality;
  friend bool operator==(const VerticalSonorityInput&, const VerticalSonorityInput&) = default;
};

enum class SonorityRole : std::uint8_t { Melody, Harmony };

// One tone of the stack. Indices are doubles like every number of the record.
struct VerticalSonorityToneAnalysis {
  double voiceIndex = 0;  // -1 for the melody
  SonorityRole role = SonorityRole::Melody;
  double pitch = 0;
  double pitchClass = 0;
  double intervalFromMelody = 0;  // pitch class of (pitch - melody)
  double gapFromMelody = 0;       // melody - pitch
  bool isBelowMelody = false;
  bool isChordTone = false;
  bool isScaleTone = false;
  bool isDissonantAgainstMelody = false;
  bool isUnsupportedDissonance = false;
  bool isCloseUnderMelody = false;
  friend bool operator==(const VerticalSonorityToneAnalysis&, const VerticalSonorityToneAnalysis&) = default;
};

// One unordered pair of stack tones, lower tone first.
struct VerticalSonorityPairAnalysis {
  double lowerVoiceIndex = 0;
  SonorityRole lowerRole = SonorityRole::Melody;
  double lowerPitch = 0;
  double upperVoiceIndex = 0;
  SonorityRole upperRole = SonorityRole::Melody;
  double upperPitch = 0;
  double semitoneDistance = 0;  // upper - lower, never negative
  double intervalClass = 0;
  bool involvesMelody = false;
  bool harmonyOnly = false;
  bool isSecondLike = false;
  bool isSevere = false;
  bool lowRegisterMudRisk = false;
  friend bool operator==(const VerticalSonorityPairAnalysis&, const VerticalSonorityPairAnalysis&) = default;
};

// The analysis of one stack. Its JSON form writes an absent root, quality or
// recognised chord as null and leaves out an absent minor-key flag.
struct VerticalSonorityAnalysis {
  double melodyPitch = 0;
  double melodyPitchClass = 0;
  bool melodyInScale = false;
  std::vector<double> scalePitchClasses;  // normalised, deduplicated, input order
  std::optional<bool> isMinorKeyContext;
  std::vector<double> chordPitchClasses;  // the intended chord, may be empty
  std::optional<double> intendedChordRootPc;
  std::optional<std::string> intendedChordQuality;
  std::vector<VerticalSonorityToneAnalysis> harmonyTones;
  std::vector<VerticalSonorityToneAnalysis> stackTones;  // melody first
  std::vector<VerticalSonorityPairAnalysis> pairAnalyses;
  std::vector<double> stackPitchClasses;  // ascending, unique
  double unsupportedDissonantCount = 0;
  double unsupportedCloseCount = 0;
  double secondLikePairCount = 0;
  double severePairCount = 0;
  double lowRegisterMudPairCount = 0;
  std::optional<RecognizedChord> recognizedChord;
  friend bool operator==(const VerticalSonorityAnalysis&, const VerticalSonorityAnalysis&) = default;
};

// Describes the stack of input. Never fails.
VerticalSonorityAnalysis analyze_vertical_sonority(const VerticalSonorityInput& input);

}  // namespace harmony_core::engine::vertical_sonority_microscope

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::vertical_sonority_microscope::RecognizedChord> {
  using T = harmony_core::engine::vertical_sonority_microscope::RecognizedChord;
  static constexpr std::string_view name = "struct RecognizedChord";
  static constexpr auto fields = std::make_tuple(
      field("rootPitchClass", &T::rootPitchClass), field("rootName", &T::rootName), field("quality", &T::quality),
      field("symbol", &T::symbol), field("pitchClasses", &T::pitchClasses),
      field("matchedPitchClasses", &T::matchedPitchClasses), field("missingPitchClasses", &T::missingPitchClasses),
      field("extraPitchClasses", &T::extraPitchClasses), field("confidence", &T::confidence));
};

template <>
struct RecordDef<harmony_core::engine::vertical_sonority_microscope::VerticalSonorityInput> {
  using T = harmony_core::engine::vertical_sonority_microscope::VerticalSonorityInput;
  static constexpr std::string_view name = "struct VerticalSonorityInput";
  static constexpr auto fields = std::make_tuple(
      field("melodyPitch", &T::melodyPitch), field("harmonyPitches", &T::harmonyPitches),
      field("scalePitchClasses", &T::scalePitchClasses), field("isMinorKeyContext", &T::isMinorKeyContext),
      field("chordPitchClasses", &T::chordPitchClasses), field("chordRoot", &T::chordRoot),
      field("chordQuality", &T::chordQuality));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct Codec<harmony_core::engine::vertical_sonority_microscope::SonorityRole> {
  using E = harmony_core::engine::vertical_sonority_microscope::SonorityRole;
  static Result<E> read(const Value& v) {
    if (!v.is_string()) return type_error(v, "enum SonorityRole");
    if (v.as_string() == "melody") return E::Melody;
    if (v.as_string() == "harmony") return E::Harmony;
    return error("unknown variant `" + v.as_string() + "`, expected `melody` or `harmony`");
  }
  static Value write(E e) { return Value(e == E::Melody ? "melody" : "harmony"); }
};

template <>
struct RecordDef<harmony_core::engine::vertical_sonority_microscope::VerticalSonorityToneAnalysis> {
  using T = harmony_core::engine::vertical_sonority_microscope::VerticalSonorityToneAnalysis;
  static constexpr std::string_view name = "struct VerticalSonorityToneAnalysis";
  static constexpr auto fields = std::make_tuple(
      field("voiceIndex", &T::voiceIndex), field("role", &T::role), field("pitch", &T::pitch),
      field("pitchClass", &T::pitchClass), field("intervalFromMelody", &T::intervalFromMelody),
      field("gapFromMelody", &T::gapFromMelody), field("isBelowMelody", &T::isBelowMelody),
      field("isChordTone", &T::isChordTone), field("isScaleTone", &T::isScaleTone),
      field("isDissonantAgainstMelody", &T::isDissonantAgainstMelody),
      field("isUnsupportedDissonance", &T::isUnsupportedDissonance),
      field("isCloseUnderMelody", &T::isCloseUnderMelody));
};

template <>
struct RecordDef<harmony_core::engine::vertical_sonority_microscope::VerticalSonorityPairAnalysis> {
  using T = harmony_core::engine::vertical_sonority_microscope::VerticalSonorityPairAnalysis;
  static constexpr std::string_view name = "struct VerticalSonorityPairAnalysis";
  static constexpr auto fields = std::make_tuple(
      field("lowerVoiceIndex", &T::lowerVoiceIndex), field("lowerRole", &T::lowerRole),
      field("lowerPitch", &T::lowerPitch), field("upperVoiceIndex", &T::upperVoiceIndex),
      field("upperRole", &T::upperRole), field("upperPitch", &T::upperPitch),
      field("semitoneDistance", &T::semitoneDistance), field("intervalClass", &T::intervalClass),
      field("involvesMelody", &T::involvesMelody), field("harmonyOnly", &T::harmonyOnly),
      field("isSecondLike", &T::isSecondLike), field("isSevere", &T::isSevere),
      field("lowRegisterMudRisk", &T::lowRegisterMudRisk));
};

template <>
struct RecordDef<harmony_core::engine::vertical_sonority_microscope::VerticalSonorityAnalysis> {
  using T = harmony_core::engine::vertical_sonority_microscope::VerticalSonorityAnalysis;
  static constexpr std::string_view name = "struct VerticalSonorityAnalysis";
  static constexpr auto fields = std::make_tuple(
      field("melodyPitch", &T::melodyPitch), field("melodyPitchClass", &T::melodyPitchClass),
      field("melodyInScale", &T::melodyInScale), field("scalePitchClasses", &T::scalePitchClasses),
      field("isMinorKeyContext", &T::isMinorKeyContext), field("chordPitchClasses", &T::chordPitchClasses),
      nullable_field("intendedChordRootPc", &T::intendedChordRootPc),
      nullable_field("intendedChordQuality", &T::intendedChordQuality), field("harmonyTones", &T::harmonyTones),
      field("stackTones", &T::stackTones), field("pairAnalyses", &T::pairAnalyses),
      field("stackPitchClasses", &T::stackPitchClasses),
      field("unsupportedDissonantCount", &T::unsupportedDissonantCount),
      field("unsupportedCloseCount", &T::unsupportedCloseCount),
      field("secondLikePairCount", &T::secondLikePairCount), field("severePairCount", &T::severePairCount),
      field("lowRegisterMudPairCount", &T::lowRegisterMudPairCount),
      nullable_field("recognizedChord", &T::recognizedChord));
};

}  // namespace tsr::json
