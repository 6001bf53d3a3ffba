/*
 * Posts JSON and gives back the reply text, or an error sorted by where the exchange failed: the
 * status, the transport or the body. detail::perform runs the transfer and calls back into the two
 * lambdas here, which refuse other statuses than 200 to 299 and gather the reply.
 */
#include "app_services/net.hpp"

#include <algorithm>

#include "tessiro/utf8.hpp"
#include "transfer.hpp"

namespace app_lib::net {

namespace {

constexpr std::size_t kMaxReplyBytes = std::size_t{10} << 20;

}  // namespace

std::string HttpError::text() const {
  switch (kind_) {
    case Kind::Status:
      return "http status " + std::to_string(status_);
    case Kind::Transport:
      return "transport: " + message_;
    case Kind::Body:
      return "body: " + message_;
  }
  return message_;
}

HttpResult post_json_dated(const std::string& address, std::string_view body, std::chrono::nanoseconds timeout,
                           const ClientSettings& client) {
  detail::TransferRequest request;
  request.url = address;
  request.client = client;
  request.post_json = body;
  // The client counts in milliseconds and takes 0 as "no limit": round up.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout);
  // A timeout of zero or less also becomes 1 ms, so it can't turn into "no limit".
  request.total_timeout = std::max(ms, std::chrono::milliseconds(1));
  std::string reply;
  bool too_large = false;
  request.on_headers = [](long status, std::optional<std::string_view>) { return status >= 200 && status <= 299; };
  request.on_body = [&](std::string_view bytes) {
    // Tested before appending, so the reply never grows past the limit; exactly 10 MiB still
    // passes.
    if (reply.size() + bytes.size() > kMaxReplyBytes) {
      too_large = true;
      return false;
    }
    reply.append(bytes);
    return true;
  };
  const detail::TransferOutcome outcome = detail::perform(request);
  // The order matters: a refused status or an oversized reply also leaves the transfer incomplete,
  // and would otherwise be reported with the client's general error text.
  if (outcome.final_status && (*outcome.final_status < 200 || *outcome.final_status > 299))
    return HttpError::status(static_cast<std::uint16_t>(std::clamp(*outcome.final_status, 0L, 65535L)));
  if (!outcome.final_status) return HttpError::transport(outcome.error_text);
  if (too_large) return HttpError::body("the answer is larger than 10 MiB");
  if (!outcome.completed) return HttpError::body(outcome.error_text);
  if (!tsr::utf8::is_valid(reply)) return HttpError::body("the answer is not valid UTF-8");
  return reply;
}

}  // namespace app_lib::net
