/*
 * Runs the engine's counterpoint analysis, validation, repair, melody composition and route on
 * arguments given as JSON, and writes the result back as JSON. Each probe first reads its argument
 * list into a tuple, and a list that cannot be read ends the probe with the error before any
 * engine function runs. The evaluator probes read a ProbeAnalysis, which is stricter about its
 * counts than the engine's own type, and convert it with to_analysis. The other probes hand their
 * values over directly, two of them replacing nulls with defaults. No state is kept here between
 * calls.
 */
#include "api/probes/counterpoint_probes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/vertical_sonority_microscope.hpp"
#include "families/counterpoint/counter_melody_composer.hpp"
#include "harmony_core/types.hpp"
#include "analysis/counterpoint_policy_evaluator.hpp"
#include "routes/counterpoint_repair.hpp"
#include "routes/counterpoint_types.hpp"
#include "routes/route_pipelines.hpp"

namespace harmony_core::api::counterpoint_probes::detail {

// The analysed vertical as the probes read it: its counts are whole numbers
// of zero or more, and it may also be given as an array of its values.
struct ProbeRecognizedChord {
  double rootPitchClass = 0;
  std::string rootName;
  std::string quality;
  std::string symbol;
  std::vector<double> pitchClasses;
  std::vector<double> matchedPitchClasses;
  std::vector<double> missingPitchClasses;
  std::vector<double> extraPitchClasses;
  double confidence = 0;
};

// Holds the five counts as unsigned integers where the engine's analysis has doubles, which is why
// this type exists beside the engine's own. A new member has to be added here, in the RecordDef
// below and in to_analysis, or its value never reaches the evaluator.
struct ProbeAnalysis {
  double melodyPitch = 0;
  double melodyPitchClass = 0;
  bool melodyInScale = false;
  std::vector<double> scalePitchClasses;
  // Unset is a third state beside true and false, and to_analysis passes it on as it is.
  std::optional<bool> isMinorKeyContext;
  std::vector<double> chordPitchClasses;
  std::optional<double> intendedChordRootPc;
  std::optional<std::string> intendedChordQuality;
  std::vector<engine::vertical_sonority_microscope::VerticalSonorityToneAnalysis> harmonyTones;
  std::vector<engine::vertical_sonority_microscope::VerticalSonorityToneAnalysis> stackTones;
  std::vector<engine::vertical_sonority_microscope::VerticalSonorityPairAnalysis> pairAnalyses;
  std::vector<double> stackPitchClasses;
  std::uint64_t unsupportedDissonantCount = 0;
  std::uint64_t unsupportedCloseCount = 0;
  std::uint64_t secondLikePairCount = 0;
  std::uint64_t severePairCount = 0;
  std::uint64_t lowRegisterMudPairCount = 0;
  std::optional<ProbeRecognizedChord> recognizedChord;
};

// The composer's input as one JSON object.
struct ComposeCounterMelodyProbeInput {
  std::vector<types::Note> melody;
  std::vector<engine::output_adapter_chord_metadata::MetaChordState> chordStates;
  double tonic = 0;
  std::vector<double> scalePitchClasses;
  // A plain string with no fallback, unlike the placement of the validation and repair probes,
  // where null becomes "below".
  std::string placement;
  double minPitch = 0;
  double maxPitch = 0;
  double beatsPerMeasure = 4;
  std::optional<std::vector<double>> phraseBoundaries;
};

}  // namespace harmony_core::api::counterpoint_probes::detail

namespace tsr::json {

// A RecordDef specialization has to be declared before the first de call that uses its type, so
// these stand ahead of the probes.
template <>
struct RecordDef<harmony_core::api::counterpoint_probes::detail::ComposeCounterMelodyProbeInput> {
  using T = harmony_core::api::counterpoint_probes::detail::ComposeCounterMelodyProbeInput;
  static constexpr std::string_view name = "struct ComposeCounterMelodyProbeInput";
  static constexpr auto fields = std::make_tuple(
      field("melody", &T::melody), field("chordStates", &T::chordStates), field("tonic", &T::tonic),
      field("scalePitchClasses", &T::scalePitchClasses), field("placement", &T::placement),
      field("minPitch", &T::minPitch), field("maxPitch", &T::maxPitch), field("beatsPerMeasure", &T::beatsPerMeasure),
      field("phraseBoundaries", &T::phraseBoundaries));
};

template <>
struct RecordDef<harmony_core::api::counterpoint_probes::detail::ProbeRecognizedChord> {
  using T = harmony_core::api::counterpoint_probes::detail::ProbeRecognizedChord;
  static constexpr std::string_view name = "struct RecognizedChord";
  static constexpr auto fields = std::make_tuple(
      field("rootPitchClass", &T::rootPitchClass), field("rootName", &T::rootName), field("quality", &T::quality),
      field("symbol", &T::symbol), field("pitchClasses", &T::pitchClasses),
      field("matchedPitchClasses", &T::matchedPitchClasses), field("missingPitchClasses", &T::missingPitchClasses),
      field("extraPitchClasses", &T::extraPitchClasses), field("confidence", &T::confidence));
  // A value in the array form has no key, so its place decides its member: the first is
  // rootPitchClass and the ninth is confidence. Reordering the tuple above would change the
  // meaning of such arrays while objects would still read the same.
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::api::counterpoint_probes::detail::ProbeAnalysis> {
  using T = harmony_core::api::counterpoint_probes::detail::ProbeAnalysis;
  // Differs from the C++ type name on purpose of the record: it carries the name of the engine
  // type that to_analysis fills.
  static constexpr std::string_view name = "struct VerticalSonorityAnalysis";
  static constexpr auto fields = std::make_tuple(
      field("melodyPitch", &T::melodyPitch), field("melodyPitchClass", &T::melodyPitchClass),
      field("melodyInScale", &T::melodyInScale), field("scalePitchClasses", &T::scalePitchClasses),
      field("isMinorKeyContext", &T::isMinorKeyContext), field("chordPitchClasses", &T::chordPitchClasses),
      field("intendedChordRootPc", &T::intendedChordRootPc),
      field("intendedChordQuality", &T::intendedChordQuality), field("harmonyTones", &T::harmonyTones),
      field("stackTones", &T::stackTones), field("pairAnalyses", &T::pairAnalyses),
      field("stackPitchClasses", &T::stackPitchClasses),
      field("unsupportedDissonantCount", &T::unsupportedDissonantCount),
      field("unsupportedCloseCount", &T::unsupportedCloseCount),
      field("secondLikePairCount", &T::secondLikePairCount), field("severePairCount", &T::severePairCount),
      field("lowRegisterMudPairCount", &T::lowRegisterMudPairCount), field("recognizedChord", &T::recognizedChord));
  // Order matters here as it does for the chord. The five counts take places 13 to 17 and share
  // one type, so the compiler would not notice two of them being swapped.
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json

namespace harmony_core::api::counterpoint_probes {

namespace {

namespace vsm = engine::vertical_sonority_microscope;
namespace cpe = engine::counterpoint_policy_evaluator;
namespace cpr = engine::counterpoint_repair;
using detail::ProbeAnalysis;
using types::Note;
using Notes = std::vector<Note>;
using NoteLists = std::vector<Notes>;

// Takes the probe's analysis by value so that its strings and vectors can be moved into the
// engine's type instead of copied. Callers pass an rvalue and must not read their own analysis
// afterwards.
vsm::VerticalSonorityAnalysis to_analysis(ProbeAnalysis p) {
  vsm::VerticalSonorityAnalysis a;
  a.melodyPitch = p.melodyPitch;
  a.melodyPitchClass = p.melodyPitchClass;
  a.melodyInScale = p.melodyInScale;
  a.scalePitchClasses = std::move(p.scalePitchClasses);
  a.isMinorKeyContext = p.isMinorKeyContext;
  a.chordPitchClasses = std::move(p.chordPitchClasses);
  a.intendedChordRootPc = p.intendedChordRootPc;
  a.intendedChordQuality = std::move(p.intendedChordQuality);
  a.harmonyTones = std::move(p.harmonyTones);
  a.stackTones = std::move(p.stackTones);
  a.pairAnalyses = std::move(p.pairAnalyses);
  a.stackPitchClasses = std::move(p.stackPitchClasses);
  // The engine keeps its counts as doubles. The conversion is exact up to 2 to the power 53, far
  // above any realistic number of tone pairs.
  a.unsupportedDissonantCount = static_cast<double>(p.unsupportedDissonantCount);
  a.unsupportedCloseCount = static_cast<double>(p.unsupportedCloseCount);
  a.secondLikePairCount = static_cast<double>(p.secondLikePairCount);
  a.severePairCount = static_cast<double>(p.severePairCount);
  a.lowRegisterMudPairCount = static_cast<double>(p.lowRegisterMudPairCount);
  // Without a recognized chord the engine's member keeps the value it was constructed with.
  if (p.recognizedChord) {
    auto& c = *p.recognizedChord;
    // Filled by position, so the order must follow the member order of the engine's
    // RecognizedChord. Several neighbours have the same type, and swapping two of them, such as
    // the missing and the extra pitch classes, would still compile.
    a.recognizedChord = vsm::RecognizedChord{c.rootPitchClass,
                                             std::move(c.rootName),
                                             std::move(c.quality),
                                             std::move(c.symbol),
                                             std::move(c.pitchClasses),
                                             std::move(c.matchedPitchClasses),
                                             std::move(c.missingPitchClasses),
                                             std::move(c.extraPitchClasses),
                                             c.confidence};
  }
  return a;
}

}  // namespace

ProbeResult counterpoint_policy_evaluator_analyze_counterpoint_1v_below_chord_identity(tsr::json::Value input) {
  TSR_TRY(args, de<ProbeAnalysis>(std::move(input)));
  return ser(cpe::analyze_counterpoint_1v_below_chord_identity(to_analysis(std::move(std::get<0>(args)))));
}

ProbeResult counterpoint_policy_evaluator_evaluate_counterpoint_2v_above_guide_rail(tsr::json::Value input) {
  // The extra parentheses keep the comma between the template arguments from being taken by the
  // preprocessor as a separator of macro arguments. The same applies to the other multi-argument
  // reads below.
  TSR_TRY(args, (de<ProbeAnalysis, bool>(std::move(input))));
  return ser(cpe::evaluate_counterpoint_2v_above_guide_rail(to_analysis(std::move(std::get<0>(args))),
                                                            std::get<1>(args)));
}

// Only the analysis needs converting; the preset input is read straight into the evaluator's own
// type.
ProbeResult counterpoint_policy_evaluator_evaluate_preset_vertical_sonority(tsr::json::Value input) {
  TSR_TRY(args, (de<ProbeAnalysis, cpe::PresetVerticalSonorityInput>(std::move(input))));
  return ser(cpe::evaluate_preset_vertical_sonority(to_analysis(std::move(std::get<0>(args))), std::get<1>(args)));
}

ProbeResult counterpoint_repair_validate_counterpoint_output(tsr::json::Value input) {
  TSR_TRY(args, (de<Notes, Notes, std::vector<double>, std::optional<NoteLists>, std::optional<std::string>>(
                    std::move(input))));
  // The names refer to elements of args, so nothing is copied and args has to stay alive until the
  // call has returned.
  const auto& [melody, line, scale, others, placement] = args;
  // The other voices are passed on still optional, so null and an empty list remain distinct for
  // the validator, while a null placement is settled here.
  return ser(cpr::validate_counterpoint_output(melody, line, scale, others, placement.value_or("below")));
}

ProbeResult counterpoint_repair_repair_counterpoint(tsr::json::Value input) {
  TSR_TRY(args, (de<Notes, Notes, std::vector<double>, engine::counterpoint_types::VoiceRange, std::optional<double>,
                    std::optional<NoteLists>, std::optional<std::string>>(std::move(input))));
  const auto& [melody, line, scale, range, iterations, others, placement] = args;
  // The argument order differs from the JSON order: the range is fourth in the list but follows
  // the iteration count in the call. Only null gives 3 iterations; a given 0 is passed on as 0.
  return ser(cpr::repair_counterpoint(melody, line, scale, iterations.value_or(3), {range.low, range.high}, others,
                                      placement.value_or("below")));
}

ProbeResult route_pipelines_run_counterpoint_pipeline(tsr::json::Value input) {
  TSR_TRY(args, (de<engine::input_adapter::OracleInput, engine::tier1_orchestrator::Tier1Result>(std::move(input))));
  // A second point of failure after the read: an error from the pipeline itself ends the probe
  // here, so only a finished output is written.
  TSR_TRY(out, engine::route_pipelines::run_counterpoint_pipeline(std::get<0>(args), std::get<1>(args)));
  return ser(out);
}

ProbeResult counter_melody_composer_compose_counter_melody(tsr::json::Value input) {
  TSR_TRY(args, (de<detail::ComposeCounterMelodyProbeInput>(std::move(input))));
  const auto& in = std::get<0>(args);
  // The composer takes the phrase boundaries as an optional view. Unset means no boundaries were
  // given, while an empty array becomes a set view of length zero.
  std::optional<std::span<const double>> bounds;
  // The view points into the vector held by args, which therefore has to outlive the composer call
  // below.
  if (in.phraseBoundaries) bounds = *in.phraseBoundaries;
  // The composer's input is filled by position from the record. The tonic, pitch limits and beats
  // per measure are all doubles, so their order here is not checked by the compiler.
  return ser(engine::counter_melody_composer::compose_counter_melody({in.melody, in.chordStates, in.tonic,
                                                                      in.scalePitchClasses, in.placement, in.minPitch,
                                                                      in.maxPitch, in.beatsPerMeasure, bounds}));
}

}  // namespace harmony_core::api::counterpoint_probes
