/*
 * Combines one request and its tier-1 plan into a single tier-2 input. Melody, voice count and
 * style come from the request, while the skeleton, cadences, tension curve, phrases and register
 * zones come from the plan. The voice ranges are computed from both, and the copied style profile
 * is then adjusted to fit them. Supplied predictions are parsed entry by entry on the way in.
 */
#include "routes/oracle_tier2_input_builder.hpp"

#include <string>
#include <utility>

namespace harmony_core::engine::oracle_tier2_input_builder {

namespace {

// The melodic-line placement that the first voice range leaves room for.
std::string fitted_placement(const std::string& wanted, bool room_below, bool room_above) {
  // The wanted side wins if it has room, then the opposite side, then "either"; "below" with room
  // only above becomes "above".
  if (wanted == "below") return room_below ? "below" : (room_above ? "above" : "either");
  if (wanted == "above") return room_above ? "above" : (room_below ? "below" : "either");
  return room_below || room_above ? wanted : "either";
}

}  // namespace

std::optional<std::vector<tier2_types::NeuralVoicingPrediction>> read_neural_voicing_predictions(
    const std::optional<std::vector<tsr::json::Value>>& predictions) {
  // No list stays distinct from an empty one: a list whose entries all fail to parse comes back
  // empty, not absent.
  if (!predictions) return std::nullopt;
  std::vector<tier2_types::NeuralVoicingPrediction> records;
  for (const tsr::json::Value& value : *predictions) {
    auto record = tsr::json::read_record<tier2_types::NeuralVoicingPrediction>(value);
    if (record.ok()) records.push_back(std::move(record).value());
  }
  return records;
}

tier2_types::Tier2Input build_oracle_tier2_input(const input_adapter::OracleInput& request,
                                                 const tier1_orchestrator::Tier1Result& tier1,
                                                 const std::optional<std::vector<tsr::json::Value>>& predictions) {
  tier2_types::Tier2Input input;
  input.melody = request.melodyNotes;
  input.skeleton = tier1.harmonicSkeleton;
  input.cadences = tier1.cadences;
  input.tensionCurve = tier1.tensionCurve;
  input.phrases = tier1.phrases;
  input.registerZones = tier1.registerZones;
  input.voiceCount = request.voiceCount;
  input.styleProfile = request.styleProfile;
  std::vector<tier2_types::VoiceRange> ranges = tier2_types::calculate_dynamic_voice_ranges(
      tier1.melodyRange, request, request.placement, request.aboveVoiceCount, request.voiceCount);

  // Refers to the copy held in `input`, so the edits below leave the caller's request unchanged.
  style_profiles::VoiceLeadingProfile& profile = input.styleProfile.voiceLeading;
  if (profile.melodicLineConfig && profile.candidateStrategy == "melodic-line" && !ranges.empty()) {
    style_profiles::MelodicLineConfig& config = *profile.melodicLineConfig;
    const std::string wanted = config.placement.value_or("either");
    if (wanted != "either") {
      const double spacing = config.minMelodySpacing.value_or(2);
      // With a lowest melody pitch of 60 and a spacing of 2, the first range must reach down to 58
      // or lower to count as room below.
      const bool room_below = ranges.front().min <= tier1.melodyRange.min - spacing;
      const bool room_above = ranges.front().max >= tier1.melodyRange.max + spacing;
      std::string placement = fitted_placement(wanted, room_below, room_above);
      if (placement != wanted) config.placement = std::move(placement);
    }
  }
  if (request.placement == "above" || request.placement == "both") profile.melodyCeilingPenalty = 0.0;

  // The move comes last because the checks above still read the first range.
  input.voiceRanges = std::move(ranges);
  input.scalePitchClasses = request.scalePitchClasses;
  input.durationMode = request.durationMode;
  if (predictions) input.neuralVoicingPredictions = read_neural_voicing_predictions(predictions);
  input.placement = request.placement;
  input.aboveVoiceCount = request.aboveVoiceCount;
  return input;
}

}  // namespace harmony_core::engine::oracle_tier2_input_builder
