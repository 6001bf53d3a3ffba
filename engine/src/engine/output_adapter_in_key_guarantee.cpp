/*
 * Pairs a preset test with two passes that report how many notes they moved. Each function passes
 * its name to TSR_PENDING and then returns a neutral value, leaving voices and arguments unread.
 */
#include "engine/output_adapter_in_key_guarantee.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_in_key_guarantee {

bool in_scope(std::string_view) {
  TSR_PENDING("in_scope");
  // The answer is the same for every preset, since the parameter is unnamed.
  return false;
}

std::size_t run_in_key_guarantee_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                      const InKeyGuaranteeArgs&) {
  TSR_PENDING("run_in_key_guarantee_pass");
  return 0;
}

std::size_t run_fifths_octaves_raised_degree_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                  const RaisedDegreeArgs&) {
  TSR_PENDING("run_fifths_octaves_raised_degree_pass");
  return 0;
}

}  // namespace harmony_core::engine::output_adapter_in_key_guarantee
