#include "engrave/mod.hpp"
#include "ops.hpp"
#include "tessiro/pending.hpp"

namespace notation_core::ops {

Reply engrave(const tsr::json::Value& request) {
  auto req = tsr::json::read_record<notation_core::engrave::Request>(request);
  if (!req.ok()) return tsr::error("bad engrave request: " + req.error());
  return tsr::json::Codec<notation_core::engrave::Decisions>::write(notation_core::engrave::engrave(req.value()));
}

Reply musicxml(const tsr::json::Value& request) {
  TSR_PENDING("ops::musicxml");
  static_cast<void>(request);
  return tsr::json::Value::object();
}

}  // namespace notation_core::ops
