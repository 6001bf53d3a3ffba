/*
 * Reduces the optional coverage and refresh settings of a shaping intent to one level, then turns
 * that level into fixed tier-1 values. The preset is checked before the level, so other presets
 * get no override whatever the intent says. Resolving changes nothing by itself; apply_to writes
 * an override into a configuration.
 */
#include "planning/activity_semantics.hpp"

namespace harmony_core::engine::activity_semantics {

namespace {
constexpr double kDefaultCoverageDensity = 0.75;
constexpr double kDefaultRefreshRate = 0.7;
}  // namespace

void ActivityTier1Override::apply_to(tier1_orchestrator::Tier1Config& config) const {
  config.density = density;
  config.beatsPerChord = beatsPerChord;
}

bool preset_supports_live_shared_activity(std::string_view preset) {
  return preset == "basic-triads" || preset == "smooth-pop-chords";
}

std::string_view resolve_shared_activity_ui_level(const SharedShapingIntent* shared) {
  double coverage = kDefaultCoverageDensity;
  double refresh = kDefaultRefreshRate;
  // A missing intent or activity block keeps both defaults, and 0.75 with 0.7 reads "normal".
  if (shared != nullptr && shared->activity) {
    coverage = shared->activity->coverageDensity.value_or(kDefaultCoverageDensity);
    refresh = shared->activity->refreshRate.value_or(kDefaultRefreshRate);
  }
  // Comparisons with NaN are false, so a NaN falls through to "normal".
  if (coverage >= 0.95 && refresh >= 0.95) return "active";
  // One low value is enough here, while "active" needs both high: 1.0 with 0.5 is "held".
  if (coverage <= 0.55 || refresh <= 0.55) return "held";
  return "normal";
}

std::optional<ActivityTier1Override> resolve_activity_tier1_override(std::string_view preset,
                                                                     const SharedShapingIntent* shared) {
  if (!preset_supports_live_shared_activity(preset)) return std::nullopt;
  const std::string_view level = resolve_shared_activity_ui_level(shared);
  if (level == "held") return ActivityTier1Override{"sparse", 4.0};
  if (level == "normal") return ActivityTier1Override{"normal", 2.0};
  return std::nullopt;
}

}  // namespace harmony_core::engine::activity_semantics
