#pragma once
// One HTTPS transfer through libcurl, shared by the service client and the
// update download: https only (redirects included), the configured trust,
// the final response's status and Content-Length reported before its body.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_services/net.hpp"

namespace app_lib::net::detail {

struct TransferRequest {
  std::string url;
  ClientSettings client;
  // Sent as a POST with the JSON content type; a GET when absent.
  std::optional<std::string_view> post_json;
  std::chrono::milliseconds connect_timeout{0};  // 0: the client's default
  std::chrono::milliseconds total_timeout{0};    // 0: none
  // The transfer is abandoned when no byte arrives for this long; 0: never.
  std::chrono::seconds stall_timeout{0};
  // Called once the final response's headers are in (redirects followed),
  // with its status and the raw value of its first Content-Length header;
  // false stops the transfer before the body.
  std::function<bool(long status, std::optional<std::string_view> content_length)> on_headers;
  // Receives the body as it arrives; false stops the transfer.
  std::function<bool(std::string_view bytes)> on_body;
};

struct TransferOutcome {
  bool completed = false;          // the whole response was received
  std::string error_text;          // the client's text when not completed
  std::optional<long> final_status;  // set once the final response's headers were in
  bool stopped = false;            // a callback stopped the transfer
};

TransferOutcome perform(const TransferRequest& request);

}  // namespace app_lib::net::detail
