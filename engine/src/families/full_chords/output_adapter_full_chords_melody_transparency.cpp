#include "families/full_chords/output_adapter_full_chords_melody_transparency.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_full_chords_melody_transparency {

void apply_melody_transparency_revoice(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                       const std::vector<types::Note>&, std::string_view,
                                       const std::optional<std::string>&) {
  TSR_PENDING("apply_melody_transparency_revoice");
}

}  // namespace harmony_core::engine::output_adapter_full_chords_melody_transparency
