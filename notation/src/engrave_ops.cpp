#include "ops.hpp"

#include "tessiro/pending.hpp"

namespace notation_core::ops {

Reply engrave(const tsr::json::Value& request) {
  TSR_PENDING("ops::engrave");
  static_cast<void>(request);
  return tsr::json::Value::object();
}

Reply musicxml(const tsr::json::Value& request) {
  TSR_PENDING("ops::musicxml");
  static_cast<void>(request);
  return tsr::json::Value::object();
}

}  // namespace notation_core::ops
