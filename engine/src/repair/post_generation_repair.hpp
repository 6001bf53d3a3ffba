#pragma once
// The deterministic repairs of freshly generated harmony voices: the repair
// chain `post_process_voices` and the single repairs it runs (voice crossings,
// spacing, voice overlaps, parallel perfects, unrecovered leaps, chord
// completeness, parallel motion, large-leap fold, semitone separation, the
// shell-fill overlap fix, chord-tone snap, unisons), and the melody-relative
// repairs that the routes call on their own (melody tritones, harsh
// dissonances, exposed major seconds).
//
// Every repair is a pure function: it returns a new voice list with the same
// voices in the same order, the same ids, note counts, starts and durations;
// only pitches change (the unrecovered-leap repair also puts each voice's
// notes into start order). The melody is never changed. Every pitch a repair
// writes lies from 24 to its maximum pitch (96 unless the caller passes
// another). No repair fails.

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "request/style_profiles.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::post_generation_repair {

using types::Note;

// One harmony voice in the repair format.
struct RepairHarmonyVoice {
  std::string id;
  std::vector<Note> notes;  // in the order the generator wrote them
  friend bool operator==(const RepairHarmonyVoice&, const RepairHarmonyVoice&) = default;
};

using Voices = std::vector<RepairHarmonyVoice>;
// Pitch classes (0 to 11) a repair may move notes onto; absent and empty may differ.
using PitchClasses = std::optional<std::vector<double>>;

inline constexpr double kMinPitch = 24;
inline constexpr double kDefaultMaxPitch = 96;

// ((p mod 12) + 12) mod 12 with the remainder taking the sign of the
// dividend: a fraction is kept, NaN stays NaN.
inline double pitch_class(double p) { return jsmath::js_pitch_class(p); }

// ---- configuration records ----

// The planned chords that the chord-reading repairs consult. Without both a
// skeleton and a tonic those repairs change nothing.
struct ChordCompletenessConfig {
  std::optional<std::vector<harmonic_skeleton::SkeletonChord>> skeleton;
  std::optional<double> tonic;  // pitch class of the key's tonic
  bool isMinor = false;         // carried, not consulted
  friend bool operator==(const ChordCompletenessConfig&, const ChordCompletenessConfig&) = default;
};

// Spacing limits in semitones; absent limits are 2 and 24.
struct SpacingRepairConfig {
  std::optional<double> minSpacing;
  std::optional<double> maxSpacing;
  friend bool operator==(const SpacingRepairConfig&, const SpacingRepairConfig&) = default;
};

// Settings of the repair chain; every member optional.
struct PostProcessConfig {
  std::optional<style_profiles::VoiceLeadingProfile> voiceLeading;
  std::optional<style_profiles::SpacingProfile> spacing;
  std::optional<std::string> dropVoicing;  // "close" when absent
  std::optional<double> maxPitch;          // 96 when absent
  std::optional<ChordCompletenessConfig> chordCompleteness;
  std::optional<double> aboveVoiceCount;
  std::optional<ChordCompletenessConfig> chordToneSnap;
  friend bool operator==(const PostProcessConfig&, const PostProcessConfig&) = default;
};

// The chain's argument: either a bare drop-voicing name (every other setting
// at its default) or a whole configuration. Read from JSON without a tag: a
// string is the name, an object (or field array) the configuration.
struct PostProcessConfigArg {
  std::variant<std::string, PostProcessConfig> value;
  friend bool operator==(const PostProcessConfigArg&, const PostProcessConfigArg&) = default;
};

inline constexpr std::string_view kUntaggedConfigMismatch =
    "data did not match any variant of untagged enum PostProcessConfigArg";

// Switches of the exposed-major-second repair; absent flags are off.
struct ExposedMajorSecondRepairOptions {
  std::optional<bool> avoidMelodyMajorSecond;
  std::optional<bool> avoidMelodySemitone;
  std::optional<bool> avoidLowInterVoiceMajorSecond;
  std::optional<double> lowRegisterCeiling;  // 55 when absent
  std::optional<bool> avoidUpperInterVoiceMajorSecond;
  std::optional<double> upperRegisterFloor;  // 60 when absent
  std::optional<bool> enforceChordToneMembership;
  std::optional<std::vector<double>> scalePitchClasses;
  friend bool operator==(const ExposedMajorSecondRepairOptions&, const ExposedMajorSecondRepairOptions&) = default;
};

// One crossing left after a repair: the shared onset and the two voices' ids
// (lower index first).
struct UnrepairedLocation {
  double time = 0;
  std::string voiceA;
  std::string voiceB;
  friend bool operator==(const UnrepairedLocation&, const UnrepairedLocation&) = default;
};

struct VoiceCrossingDiagnostic {
  double beforeRepair = 0;
  double afterRepair = 0;
  std::vector<UnrepairedLocation> unrepairedLocations;
  friend bool operator==(const VoiceCrossingDiagnostic&, const VoiceCrossingDiagnostic&) = default;
};

// ---- the repair chain ----

// The harmony voices and the melody as one stack from top to bottom: the
// melody (id "melody") goes last for placement "above", first otherwise.
struct AllVoices {
  Voices voices;
  bool melody_first = false;
};
AllVoices build_all_voices(std::span<const Note> melody, const Voices& voices, std::string_view placement);

Voices post_process_voices(std::span<const Note> melody, const Voices& voices, std::string_view placement,
                           const PostProcessConfigArg& config, const PitchClasses& allowed_pitch_classes);

// The chain's own steps.
Voices repair_voice_overlaps(std::span<const Note> melody, const Voices& voices, std::string_view placement,
                             double max_pitch);
Voices fold_large_leaps(std::span<const Note> melody, const Voices& voices, std::string_view placement,
                        double max_pitch);
Voices separate_semitone_clashes(const Voices& voices);
Voices repair_shell_fill_overlaps(std::span<const Note> melody, const Voices& voices, std::string_view placement);

// ---- voice crossings ----

// Crossings between harmony voices at the onsets that two voices share,
// counted against the pair's order at its first shared onset.
std::size_t count_crossings_time_based(const Voices& voices);

Voices repair_voice_crossings_impl(std::span<const Note> melody, const Voices& voices, std::string_view placement,
                                   std::optional<double> above_voice_count, const PitchClasses& allowed_pitch_classes,
                                   double max_pitch);
Voices repair_voice_crossings(std::span<const Note> melody, const Voices& voices, std::string_view placement,
                              std::optional<double> above_voice_count, const PitchClasses& allowed_pitch_classes);

// Orders the voices of one group at every onset they share: descending (each
// member strictly below the one before) or ascending.
void repair_inter_voice_group(Voices& voices, std::span<const std::size_t> group, bool descending, double max_pitch);

// The pitch nearest to current_pitch that lies at least 2 semitones on the
// given side of the melody pitch, from the allowed classes (already reduced)
// or, without them, from the 2 to 24 semitones beyond the melody.
std::optional<double> nearest_placement_fallback(const PitchClasses& allowed_pitch_classes, bool above,
                                                 double melody_pitch, double current_pitch, double max_pitch);

VoiceCrossingDiagnostic diagnose_voice_crossings(std::span<const Note> melody, const Voices& voices,
                                                 std::string_view placement);

// ---- parallel perfects ----

std::size_t count_parallel_perfects(const Voices& voices, std::span<const Note> melody);

Voices repair_parallel_perfects_impl(std::span<const Note> melody, const Voices& voices,
                                     std::span<const double> allowed_pitch_classes, std::string_view placement,
                                     const PitchClasses& preferred_interval_classes, double max_pitch);
Voices repair_parallel_perfects(std::span<const Note> melody, const Voices& voices,
                                std::span<const double> allowed_pitch_classes, std::string_view placement,
                                const PitchClasses& preferred_interval_classes);

// ---- spacing, leaps and parallel motion ----

// Pushes apart (or together) pairs of voices at common onsets by an octave.
// A move that would end above max_pitch is not made.
Voices repair_spacing_violations_impl(const Voices& voices, const std::optional<SpacingRepairConfig>& config,
                                      double max_pitch);
Voices repair_spacing_violations(const Voices& voices, const std::optional<SpacingRepairConfig>& config);

Voices repair_unrecovered_leaps_impl(const Voices& voices, const PitchClasses& allowed_pitch_classes,
                                     const std::optional<std::vector<Note>>& melody, double max_pitch,
                                     const PitchClasses& interval_classes);
Voices repair_unrecovered_leaps(const Voices& voices, const PitchClasses& allowed_pitch_classes,
                                const std::optional<std::vector<Note>>& melody, const PitchClasses& interval_classes);

Voices repair_parallel_motion_impl(std::span<const Note> melody, const Voices& voices,
                                   const PitchClasses& allowed_pitch_classes, double max_pitch,
                                   std::string_view placement);
Voices repair_parallel_motion(std::span<const Note> melody, const Voices& voices,
                              const PitchClasses& allowed_pitch_classes, std::string_view placement);

// ---- chord completeness, chord-tone snap and unisons ----

Voices repair_chord_completeness_impl(std::span<const Note> melody, const Voices& voices,
                                      const ChordCompletenessConfig& config, double max_pitch);
Voices repair_chord_completeness(std::span<const Note> melody, const Voices& voices,
                                 const ChordCompletenessConfig& config);

Voices snap_to_chord_tones_impl(std::span<const Note> melody, const Voices& voices,
                                const ChordCompletenessConfig& config, std::optional<double> above_voice_count,
                                double max_pitch, std::string_view placement);
Voices snap_to_chord_tones(std::span<const Note> melody, const Voices& voices, const ChordCompletenessConfig& config,
                           std::optional<double> above_voice_count, std::string_view placement);

Voices repair_unisons_impl(std::span<const Note> melody, const Voices& voices, const ChordCompletenessConfig& config,
                           std::optional<double> above_voice_count, double max_pitch, std::string_view placement);
Voices repair_unisons(std::span<const Note> melody, const Voices& voices, const ChordCompletenessConfig& config,
                      std::optional<double> above_voice_count, std::string_view placement);

// ---- melody-relative repairs (pitch range 24 to 96) ----

Voices repair_melody_tritones(std::span<const Note> melody, const Voices& voices,
                              const ChordCompletenessConfig& chord_context, std::optional<double> above_voice_count,
                              std::string_view placement);
Voices repair_harsh_dissonances(std::span<const Note> melody, const Voices& voices,
                                const PitchClasses& allowed_pitch_classes);
Voices repair_exposed_major_seconds(std::span<const Note> melody, const Voices& voices,
                                    const ChordCompletenessConfig& chord_context,
                                    std::optional<double> above_voice_count, std::string_view placement,
                                    const ExposedMajorSecondRepairOptions& options);

}  // namespace harmony_core::engine::post_generation_repair

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::post_generation_repair::RepairHarmonyVoice> {
  using T = harmony_core::engine::post_generation_repair::RepairHarmonyVoice;
  static constexpr std::string_view name = "struct RepairHarmonyVoice";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("notes", &T::notes));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::post_generation_repair::ChordCompletenessConfig> {
  using T = harmony_core::engine::post_generation_repair::ChordCompletenessConfig;
  static constexpr std::string_view name = "struct ChordCompletenessConfig";
  static constexpr auto fields = std::make_tuple(field("skeleton", &T::skeleton), field("tonic", &T::tonic),
                                                 defaulted_field("isMinor", &T::isMinor));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::post_generation_repair::SpacingRepairConfig> {
  using T = harmony_core::engine::post_generation_repair::SpacingRepairConfig;
  static constexpr std::string_view name = "struct SpacingRepairConfig";
  static constexpr auto fields =
      std::make_tuple(field("minSpacing", &T::minSpacing), field("maxSpacing", &T::maxSpacing));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::post_generation_repair::PostProcessConfig> {
  using T = harmony_core::engine::post_generation_repair::PostProcessConfig;
  static constexpr std::string_view name = "struct PostProcessConfig";
  static constexpr auto fields = std::make_tuple(
      field("voiceLeading", &T::voiceLeading), field("spacing", &T::spacing), field("dropVoicing", &T::dropVoicing),
      field("maxPitch", &T::maxPitch), field("chordCompleteness", &T::chordCompleteness),
      field("aboveVoiceCount", &T::aboveVoiceCount), field("chordToneSnap", &T::chordToneSnap));
  static constexpr auto array_form = ArrayForm::Exact;
};

// Untagged: a string is the text form; anything else is tried as a
// configuration, and any failure there gives the one mismatch message.
template <>
struct Codec<harmony_core::engine::post_generation_repair::PostProcessConfigArg> {
  using T = harmony_core::engine::post_generation_repair::PostProcessConfigArg;
  using Config = harmony_core::engine::post_generation_repair::PostProcessConfig;
  static Result<T> read(const Value& v) {
    if (v.is_string()) return T{v.as_string()};
    auto r = read_record<Config>(v);
    if (!r.ok()) return error(std::string(harmony_core::engine::post_generation_repair::kUntaggedConfigMismatch));
    return T{std::move(r).value()};
  }
  static Value write(const T& arg) {
    if (const auto* text = std::get_if<std::string>(&arg.value)) return Value(*text);
    return write_record(std::get<Config>(arg.value));
  }
};

template <>
struct RecordDef<harmony_core::engine::post_generation_repair::ExposedMajorSecondRepairOptions> {
  using T = harmony_core::engine::post_generation_repair::ExposedMajorSecondRepairOptions;
  static constexpr std::string_view name = "struct ExposedMajorSecondRepairOptions";
  static constexpr auto fields = std::make_tuple(
      field("avoidMelodyMajorSecond", &T::avoidMelodyMajorSecond),
      field("avoidMelodySemitone", &T::avoidMelodySemitone),
      field("avoidLowInterVoiceMajorSecond", &T::avoidLowInterVoiceMajorSecond),
      field("lowRegisterCeiling", &T::lowRegisterCeiling),
      field("avoidUpperInterVoiceMajorSecond", &T::avoidUpperInterVoiceMajorSecond),
      field("upperRegisterFloor", &T::upperRegisterFloor),
      field("enforceChordToneMembership", &T::enforceChordToneMembership),
      field("scalePitchClasses", &T::scalePitchClasses));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::post_generation_repair::UnrepairedLocation> {
  using T = harmony_core::engine::post_generation_repair::UnrepairedLocation;
  static constexpr std::string_view name = "struct UnrepairedLocation";
  static constexpr auto fields =
      std::make_tuple(field("time", &T::time), field("voiceA", &T::voiceA), field("voiceB", &T::voiceB));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::post_generation_repair::VoiceCrossingDiagnostic> {
  using T = harmony_core::engine::post_generation_repair::VoiceCrossingDiagnostic;
  static constexpr std::string_view name = "struct VoiceCrossingDiagnostic";
  static constexpr auto fields =
      std::make_tuple(field("beforeRepair", &T::beforeRepair), field("afterRepair", &T::afterRepair),
                      field("unrepairedLocations", &T::unrepairedLocations));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
