#include "ops.hpp"

#include "tessiro/pending.hpp"

namespace notation_core::ops {

Reply edit(const tsr::json::Value& request) {
  TSR_PENDING("ops::edit");
  static_cast<void>(request);
  return tsr::json::Value::object();
}

Reply performance(const tsr::json::Value& request) {
  TSR_PENDING("ops::performance");
  static_cast<void>(request);
  return tsr::json::Value::object();
}

Reply voice_leading(const tsr::json::Value& request) {
  TSR_PENDING("ops::voice_leading");
  static_cast<void>(request);
  return tsr::json::Value::object();
}

Reply voice_leading_fix(const tsr::json::Value& request) {
  TSR_PENDING("ops::voice_leading_fix");
  static_cast<void>(request);
  return tsr::json::Value::object();
}

}  // namespace notation_core::ops
