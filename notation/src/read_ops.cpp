#include "ops.hpp"

#include "tessiro/pending.hpp"

namespace notation_core::ops {

Reply read_musicxml(const tsr::json::Value& request) {
  TSR_PENDING("ops::read_musicxml");
  static_cast<void>(request);
  return tsr::json::Value::object();
}

}  // namespace notation_core::ops
