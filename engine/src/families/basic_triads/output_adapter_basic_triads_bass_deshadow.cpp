#include "families/basic_triads/output_adapter_basic_triads_bass_deshadow.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_bass_deshadow {

void run_basic_triads_bass_deshadow_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                         const BasicTriadsBassDeshadowArgs&) {
  TSR_PENDING("run_basic_triads_bass_deshadow_pass");
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_bass_deshadow
