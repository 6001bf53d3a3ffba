#include "ops.hpp"

#include "tessiro/pending.hpp"

namespace notation_core::ops {

Reply check(const tsr::json::Value& request) {
  TSR_PENDING("ops::check");
  static_cast<void>(request);
  tsr::json::Value reply = tsr::json::Value::object();
  reply.push_member("findings", tsr::json::Value::array());
  return reply;
}

Reply check_layout(const tsr::json::Value& request) {
  TSR_PENDING("ops::check_layout");
  static_cast<void>(request);
  tsr::json::Value reply = tsr::json::Value::object();
  reply.push_member("findings", tsr::json::Value::array());
  return reply;
}

}  // namespace notation_core::ops
