/*
 * Sends the user's feedback to the service and describes the running system for the feedback form.
 * A post goes from send_feedback through post_json_with_fallback, which tries the hosts in order,
 * and its outcome is folded by feedback_result_of into one of a few results. The description is
 * separate and needs no network: read_os_info takes the system's name from an os-release file and
 * system_text joins it to the processor word chosen at compile time. Nothing here keeps state
 * between calls.
 */
#include "app_services/feedback.hpp"

#include <fstream>

#include "app_services/log.hpp"
#include "app_services/settings.hpp"
#include "tessiro/text.hpp"

namespace app_lib {

namespace {

constexpr std::string_view kLogTarget = "app_lib";
constexpr std::string_view kFeedbackPath = "/feedback";
// Applies to each host separately, so with the two shipped hosts a caller can wait about 10
// seconds.
constexpr auto kFeedbackTimeout = std::chrono::seconds(5);

// The processor words of this build in the macOS, Windows and other forms.
#if defined(__aarch64__)
constexpr std::string_view kMacProcessor = "Apple Silicon";
constexpr std::string_view kWindowsProcessor = "arm64";
constexpr std::string_view kOtherProcessor = "aarch64";
#else
constexpr std::string_view kMacProcessor = "Intel";
constexpr std::string_view kWindowsProcessor = "x64";
constexpr std::string_view kOtherProcessor = "x86_64";
#endif

// The value of an os-release assignment: double quotes (with backslash
// escapes), single quotes, or bare text (with backslash escapes).
std::string unquote_value(std::string_view v) {
  std::string out;
  if (!v.empty() && v.front() == '\'') {
    const std::size_t end = v.find('\'', 1);
    // For 'abc' the closing quote is at index 4, so 3 characters are taken. Without a closing
    // quote the rest of the text is the value.
    return std::string(v.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  const bool quoted = !v.empty() && v.front() == '"';
  for (std::size_t i = quoted ? 1 : 0; i < v.size(); ++i) {
    const char c = v[i];
    if (quoted && c == '"') break;
    // A backslash at the very end has nothing to escape and is kept as it stands.
    if (c == '\\' && i + 1 < v.size()) {
      out += v[++i];
      continue;
    }
    out += c;
  }
  return out;
}

// Gives nothing only when the file cannot be opened; an empty file gives an empty string. Content
// past 65536 bytes is cut off without notice.
std::optional<std::string> read_small_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  constexpr std::size_t kLimit = 65536;
  text.resize(kLimit);
  in.read(text.data(), static_cast<std::streamsize>(kLimit));
  // A file shorter than the limit sets the stream's fail bit, so the byte count, not the stream
  // state, tells how much was read.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

ServiceSettings default_service_settings() {
  ServiceSettings s;
  for (std::string_view host : settings::kServiceHosts) s.hosts.emplace_back(host);
  return s;
}

net::HttpResult post_json_with_fallback(std::string_view path, std::string_view body, std::chrono::nanoseconds timeout,
                                        const ServiceSettings& service) {
  std::optional<net::HttpError> first_unreachable;
  for (std::size_t p = 0; p < service.hosts.size(); ++p) {
    net::HttpResult result =
        net::post_json_dated(service.hosts[p] + std::string(path), body, timeout, service.client);
    if (result.ok()) {
      if (p != 0)
        log::warn(kLogTarget, "[service] host " + std::to_string(p) +
                                  " answered after the first host was unreachable");
      return result;
    }
    // A host that answered may already have taken the post, so passing it on to the next one could
    // deliver it twice.
    if (result.error().kind() != net::HttpError::Kind::Transport) return result;
    log::warn(kLogTarget, "[service] host " + std::to_string(p) + " unreachable: " + result.error().text());
    if (!first_unreachable) first_unreachable = result.error();
  }
  if (first_unreachable) return *first_unreachable;
  return net::HttpError::transport("no hosts configured");
}

FeedbackResult feedback_result_of(const net::HttpResult& outcome) {
  if (outcome.ok()) return FeedbackResult::Sent;
  const net::HttpError& e = outcome.error();
  switch (e.kind()) {
    case net::HttpError::Kind::Transport:
      return FeedbackResult::Unreachable;
    case net::HttpError::Kind::Body:
      return FeedbackResult::Sent;  // the service took the request; only its answer broke off
    case net::HttpError::Kind::Status:
      break;
  }
  const std::uint16_t code = e.status_code();
  // 413 and 429 must be tested before the general 4xx range, which would otherwise swallow them.
  // So 404 gives Rejected, while 503, or a status below 400, gives Server.
  if (code == 413) return FeedbackResult::TooLong;
  if (code == 429) return FeedbackResult::RateLimited;
  if (code >= 400 && code <= 499) return FeedbackResult::Rejected;
  return FeedbackResult::Server;
}

FeedbackResult send_feedback(std::string_view body, const ServiceSettings& service) {
  if (body.size() > kMaxFeedbackBytes) return FeedbackResult::TooLong;
  try {
    return feedback_result_of(post_json_with_fallback(kFeedbackPath, body, kFeedbackTimeout, service));
  } catch (...) {
    // The request itself broke down: nothing reached the service.
    return FeedbackResult::Unreachable;
  }
}

std::string_view feedback_result_word(FeedbackResult result) {
  // The enumerator's value is the index, so the order of the texts must match the order of
  // FeedbackResult.
  return tsr::json::EnumTexts<FeedbackResult>::texts.at(static_cast<std::size_t>(result));
}

std::string system_text(const OsInfo& os) {
  switch (os.kind) {
    case OsInfo::Kind::MacOs:
      if (os.version) {
        const auto& v = *os.version;
        return "macOS " + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + ", " +
               std::string(kMacProcessor);
      }
      return "macOS, " + std::string(kMacProcessor);
    case OsInfo::Kind::Windows:
      if (os.version) {
        // Windows 11 still reports version 10.0, so only the build number tells the two apart:
        // {10, 0, 22631} gives "Windows 11 (build 22631)".
        const std::uint64_t build = (*os.version)[2];
        const std::string name = build >= 22000 ? "Windows 11" : "Windows 10";
        return name + " (build " + std::to_string(build) + "), " + std::string(kWindowsProcessor);
      }
      return "Windows, " + std::string(kWindowsProcessor);
    case OsInfo::Kind::Other:
      break;
  }
  return os.name + ", " + std::string(kOtherProcessor);
}

std::optional<std::string> os_release_pretty_name(std::string_view text) {
  std::optional<std::string> name;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = tsr::text::trim(text.substr(start, end - start));
    start = end + 1;
    constexpr std::string_view kKey = "PRETTY_NAME=";
    // The key must begin the trimmed line, so a commented-out "#PRETTY_NAME=" does not count.
    if (line.substr(0, kKey.size()) != kKey) continue;
    std::string value = unquote_value(line.substr(kKey.size()));
    // The last assignment wins, and an empty one cancels an earlier name, so that the caller goes
    // on to its next source.
    if (value.empty()) name.reset();
    else name = std::move(value);
  }
  return name;
}

OsInfo read_os_info() {
  OsInfo os;
  os.kind = OsInfo::Kind::Other;
  os.name = "Linux";
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    const auto text = read_small_file(path);
    // The second file is tried both when the first cannot be opened and when it sets no name.
    if (!text) continue;
    if (auto name = os_release_pretty_name(tsr::text::utf8_lossy(*text))) {
      os.name = std::move(*name);
      break;
    }
  }
  return os;
}

SystemDescription feedback_system_info() { return SystemDescription{"desktop app", system_text(read_os_info())}; }

}  // namespace app_lib
