#pragma once
// The activity level of the user's shaping settings and the tier-1 settings
// it imposes on the live-shaping presets.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "planning/tier1_orchestrator.hpp"
#include "request/resolve_advanced_shaping_intent.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::activity_semantics {

using resolve_advanced_shaping_intent::SharedShapingIntent;

// Tier-1 density and chord rate for a live-shaping preset.
struct ActivityTier1Override {
  std::string density;       // "sparse" or "normal"
  double beatsPerChord = 0;  // 4.0 or 2.0

  // Replaces the configuration's density and beats per chord with these.
  void apply_to(tier1_orchestrator::Tier1Config& config) const;

  friend bool operator==(const ActivityTier1Override&, const ActivityTier1Override&) = default;
};

// True for "basic-triads" and "smooth-pop-chords".
bool preset_supports_live_shared_activity(std::string_view preset);

// "active", "normal" or "held". `shared` may be null (no intent).
std::string_view resolve_shared_activity_ui_level(const SharedShapingIntent* shared);

// "held" gives sparse with 4 beats per chord, "normal" normal with 2, "active"
// none; only the live-shaping presets get an override.
std::optional<ActivityTier1Override> resolve_activity_tier1_override(std::string_view preset,
                                                                     const SharedShapingIntent* shared);

}  // namespace harmony_core::engine::activity_semantics

template <>
struct tsr::json::RecordDef<harmony_core::engine::activity_semantics::ActivityTier1Override> {
  using T = harmony_core::engine::activity_semantics::ActivityTier1Override;
  static constexpr std::string_view name = "struct ActivityTier1Override";
  static constexpr auto fields =
      std::make_tuple(field("density", &T::density), field("beatsPerChord", &T::beatsPerChord));
};
