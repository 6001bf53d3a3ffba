#pragma once
// Feedback to the maker's JSON web service: the request with failover from
// the service host to the fallback host, the feedback post and the system
// description shown in the feedback form.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_services/net.hpp"
#include "tessiro/json/record.hpp"

namespace app_lib {

// Where the service requests go.
struct ServiceSettings {
  // https base addresses without trailing slashes, tried in this order.
  std::vector<std::string> hosts;
  net::ClientSettings client;
};

// The shipped host list, trusting the system's trust store.
ServiceSettings default_service_settings();

// Sends the POST of net::post_json_dated to each host followed by `path`
// (which begins with "/") in order, moving to the next host only when a
// host cannot be reached (a Transport error); a Status or Body error ends the
// request at once. When every host fails to answer, gives the first host's
// error; with no hosts, a Transport error "no hosts configured". Warnings
// about unreachable hosts go to the log under the target "app_lib".
net::HttpResult post_json_with_fallback(std::string_view path, std::string_view body,
                                        std::chrono::nanoseconds timeout,
                                        const ServiceSettings& service = default_service_settings());

// The outcome of send_feedback, written as its JSON string.
enum class FeedbackResult : std::uint8_t { Sent, TooLong, RateLimited, Rejected, Server, Unreachable };

// Longest feedback text that is sent, in UTF-8 bytes.
inline constexpr std::size_t kMaxFeedbackBytes = 16384;

// Posts the feedback text unchanged to "/feedback" (5 seconds per host) and
// folds the outcome into a result; never fails. A text longer than
// kMaxFeedbackBytes gives TooLong without any request. Blocks the calling
// thread: run it off the main thread.
FeedbackResult send_feedback(std::string_view body, const ServiceSettings& service = default_service_settings());

// The word of a result: "sent", "tooLong", "rateLimited", "rejected", "server", "unreachable".
std::string_view feedback_result_word(FeedbackResult result);

// The result of a finished request (what send_feedback replies after it sent).
FeedbackResult feedback_result_of(const net::HttpResult& outcome);

// The reply of feedback_system_info.
struct SystemDescription {
  std::string product;  // always "desktop app"
  std::string system;
};

// What the operating-system reader tells about the running system.
struct OsInfo {
  enum class Kind : std::uint8_t { MacOs, Windows, Other };
  Kind kind = Kind::Other;
  std::string name;  // the reader's name for the system (the other-system form)
  std::optional<std::array<std::uint64_t, 3>> version;  // major.minor.patch when known
};

// The system text of the description, for this build's processor.
std::string system_text(const OsInfo& os);

// PRETTY_NAME of an os-release file's text (quotes and escapes removed), or
// nothing when the file does not set it.
std::optional<std::string> os_release_pretty_name(std::string_view text);

// The running system as read from /etc/os-release (then /usr/lib/os-release;
// "Linux" when neither names it).
OsInfo read_os_info();

// {"product": "desktop app", "system": system_text(read_os_info())}; never fails.
SystemDescription feedback_system_info();

}  // namespace app_lib

template <>
struct tsr::json::EnumTexts<app_lib::FeedbackResult> {
  static constexpr std::string_view name = "enum FeedbackResult";
  static constexpr std::array<std::string_view, 6> texts = {"sent",   "tooLong", "rateLimited",
                                                            "rejected", "server", "unreachable"};
};

template <>
struct tsr::json::RecordDef<app_lib::SystemDescription> {
  static constexpr std::string_view name = "struct SystemDescription";
  static constexpr auto fields = std::make_tuple(field("product", &app_lib::SystemDescription::product),
                                                 field("system", &app_lib::SystemDescription::system));
};
