/*
 * Passes the method's name to TSR_PENDING and changes no field of OracleInput.
 */
#include "engine/input_adapter.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::input_adapter {

void OracleInput::lane_switches_off() {
  TSR_PENDING("OracleInput::lane_switches_off");
}

}  // namespace harmony_core::engine::input_adapter
