#include "core/app.hpp"

namespace app_lib {

tsr::Status Channel::send(const Value& message) { return send_json(tsr::json::to_string(message)); }

tsr::Status Channel::send_json(std::string json_text) {
  if (!state_ || !state_->sink) return tsr::error("channel is not connected");
  // The index is taken and the message handed over under one lock, so the
  // page receives the messages in the order in which they were sent.
  std::lock_guard lock(state_->mutex);
  const std::uint64_t index = state_->next_index++;
  return state_->sink->deliver(state_->window_label, state_->id, index, std::move(json_text));
}

}  // namespace app_lib
