/*
 * Decides which voicing switches a request runs with. Outside one combination of preset, placement
 * and voice count it is the default set; inside it, the request's own set comes first and the
 * process-wide environment set second.
 */
#include "engine/vl1_voicing.hpp"

#include "engine/input_adapter.hpp"

namespace harmony_core::engine::vl1_voicing {

Vl1Voicing Vl1Voicing::from_env() {
  // The static is initialized once, even with several threads, so later changes to the environment
  // are not seen through this function.
  static const Vl1Voicing process_set = from_env_rule();
  return process_set;
}

Vl1Voicing Vl1Voicing::from_env_rule() { return from_env_rule(defaults::process_env); }

Vl1Voicing Vl1Voicing::from_env_rule(const defaults::EnvLookup& env) {
  using defaults::is_set;
  // The master switch is tested first and overrides the rest, QV_VL1_FILL_KEEP_ORDER included.
  if (is_set(env("QV_NO_VL1_VOICING"))) return Vl1Voicing{};
  Vl1Voicing set;
  set.fill_guard = !is_set(env("QV_NO_VL1_FILL_GUARD"));
  set.melody_coverage = !is_set(env("QV_NO_VL1_MELODY_COVERAGE"));
  set.answer2_octaves = !is_set(env("QV_NO_VL1_ANSWER2_OCTAVES"));
  set.answer2_fifths = !is_set(env("QV_NO_VL1_ANSWER2_FIFTHS"));
  set.six_four = !is_set(env("QV_NO_VL1_SIX_FOUR"));
  set.third_guard = !is_set(env("QV_NO_VL1_THIRD_GUARD"));
  set.part_order = !is_set(env("QV_NO_VL1_PART_ORDER"));
  // This one is opt-in: setting its variable turns it on, while the variables above turn their
  // switches off.
  set.fill_keep_order = is_set(env("QV_VL1_FILL_KEEP_ORDER"));
  return set;
}

bool cell_applies(std::string_view preset, const std::optional<std::string>& placement, double voice_count) {
  return preset == "basic-triads" && placement && *placement == "both" && voice_count == 3.0;
}

Vl1Voicing resolve(const OracleInput& request) {
  if (!cell_applies(request.preset, request.placement, request.voiceCount)) return Vl1Voicing{};
  // The request's set replaces the environment set whole; the two are not merged.
  return request.vl1_voicing ? *request.vl1_voicing : Vl1Voicing::from_env();
}

}  // namespace harmony_core::engine::vl1_voicing
