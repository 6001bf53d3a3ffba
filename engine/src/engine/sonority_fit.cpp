/*
 * Sorts presets into sonority families by name, builds issue records and turns an assessment into
 * JSON. The JSON form comes from the codec for SonorityAssessment, so a change to the written
 * fields belongs there and not here. The assessment function returns an empty list.
 */
#include "engine/sonority_fit.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::sonority_fit {

SonorityFamily resolve_sonority_family(std::string_view preset) {
  if (preset == "open-harmony-3rds" || preset == "simple-harmony-3rds" || preset == "simple-harmony-6ths" ||
      preset == "simple-harmony-octaves-fifths")
    return SonorityFamily::IntervalFamily;
  if (preset == "add-richness") return SonorityFamily::AddRichnessFamily;
  if (preset == "gospel-voicings") return SonorityFamily::GospelFamily;
  if (preset == "quartal-voicings") return SonorityFamily::QuartalFamily;
  if (preset == "counterpoint") return SonorityFamily::CounterpointFamily;
  if (preset == "pedal-bass") return SonorityFamily::PedalBassFamily;
  // The fallback takes every name not matched above, including an empty one. The match is
  // case-sensitive, so "basic-triads" ends here, and so would "Counterpoint" with a capital. A new
  // preset of another family needs its own test above.
  return SonorityFamily::TertianFamily;
}

void push_issue(std::vector<SonorityFitIssue>& issues, std::string_view code, std::string_view severity,
                std::string_view detail) {
  // The views are copied into owned strings, so the issue stays valid after the caller's text is
  // gone.
  issues.push_back(SonorityFitIssue{std::string(code), std::string(severity), std::string(detail)});
}

std::vector<SonorityAssessment> assess_sonorities(
    [[maybe_unused]] const std::vector<Note>& melody_notes,
    [[maybe_unused]] const std::vector<OutputHarmonyVoice>& harmony_voices,
    [[maybe_unused]] const std::vector<double>& scale_pitch_classes, [[maybe_unused]] std::string_view preset,
    [[maybe_unused]] std::string_view placement,
    [[maybe_unused]] const std::optional<std::vector<double>>& chord_roots,
    [[maybe_unused]] const std::optional<std::vector<std::string>>& chord_qualities,
    [[maybe_unused]] const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes,
    [[maybe_unused]] double tonic, [[maybe_unused]] double voice_count, [[maybe_unused]] bool is_minor) {
  TSR_PENDING("assess_sonorities");
  return {};
}

tsr::json::Value serialize(const SonorityAssessment& a) {
  return tsr::json::Codec<SonorityAssessment>::write(a);
}

}  // namespace harmony_core::engine::sonority_fit
