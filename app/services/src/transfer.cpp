/*
 * Carries out one HTTPS request with libcurl and reports how it ended. perform sets up the handle
 * and passes a State to two callbacks. on_header_line follows the header block of each response,
 * passes over informational answers and redirects, and settles the final status; on_body_bytes
 * forwards the body. If a callback of the request gives false, the transfer ends, and the outcome
 * shows it as stopped and not completed.
 */
#include "transfer.hpp"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

#include "tessiro/text.hpp"

namespace app_lib::net::detail {

namespace {

constexpr long kMaxRedirects = 5;

// The flag makes concurrent first callers wait until the global setup is done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && tsr::text::ascii_lower(a) == tsr::text::ascii_lower(b);
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Header lines arrive with their line end, so that is cut off too.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Shared by perform and the callbacks for one transfer. The block fields start afresh with each
// response, while final_status is set once.
struct State {
  const TransferRequest* request = nullptr;
  CURL* curl = nullptr;
  // The header block of the response being received.
  bool block_has_location = false;
  std::optional<std::string> block_content_length;
  std::optional<long> final_status;
  bool stopped = false;
};

// curl calls this for each complete header line, the status line and the closing blank line
// included. A return value other than the given length makes it abort.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& st = *static_cast<State*>(user);
  const std::size_t length = size * count;
  if (st.final_status) return length;  // trailers after the body
  const std::string_view raw(data, length);
  const std::string_view line = trim_ows(raw);
  // A status line opens a new block, so the Location of a redirect must not carry over to the next
  // answer.
  if (raw.substr(0, 5) == "HTTP/") {
    st.block_has_location = false;
    st.block_content_length.reset();
    return length;
  }
  // The blank line ends the block, so by now its headers are known.
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(st.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return length;  // an informational answer; the real one follows
    // If the redirect limit is passed, final_status stays empty and the outcome carries only an
    // error text. A 3xx answer without Location, such as 304, counts as final.
    if (code >= 300 && code < 400 && st.block_has_location) return length;  // followed
    st.final_status = code;
    const auto& on_headers = st.request->on_headers;
    if (on_headers) {
      std::optional<std::string_view> content_length;
      if (st.block_content_length) content_length = *st.block_content_length;
      if (!on_headers(code, content_length)) {
        st.stopped = true;
        return 0;
      }
    }
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  const std::string_view name = line.substr(0, colon);
  if (iequals(name, "location")) st.block_has_location = true;
  // The first value wins and stays text: "Content-Length: 42" stores "42".
  if (iequals(name, "content-length") && !st.block_content_length)
    st.block_content_length = std::string(trim_ows(line.substr(colon + 1)));
  return length;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& st = *static_cast<State*>(user);
  const std::size_t length = size * count;
  const auto& on_body = st.request->on_body;
  // Empty chunks are not forwarded, and returning 0 for them still equals their length.
  if (on_body && length > 0 && !on_body(std::string_view(data, length))) {
    st.stopped = true;
    return 0;
  }
  return length;
}

}  // namespace

TransferOutcome perform(const TransferRequest& request) {
  init_curl_once();
  TransferOutcome outcome;
  const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    outcome.error_text = "could not start the HTTP client";
    return outcome;
  }
  CURL* c = curl.get();
  State state;
  state.request = &request;
  state.curl = c;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects have their own list; both allow only https, so no redirect leads to plain http.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps curl from using signals for timeouts, which would disturb other threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.client.ca_file.empty()) {
    // Only the configured authorities are trusted.
    curl_easy_setopt(c, CURLOPT_CAINFO, request.client.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  // A timeout of zero leaves curl's own default in place, here and below.
  if (request.connect_timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (request.total_timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  if (request.stall_timeout.count() > 0) {
    // Ends the transfer when it averages under one byte per second for the given time, which curl
    // counts in seconds.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
  }
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer.data());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body_bytes);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);

  // curl keeps only a pointer to the list, so it must live until the transfer is over.
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  if (request.post_json) {
    headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
    // The body goes at once, without waiting for a "100 Continue" (appending
    // keeps the head of the list).
    if (headers) curl_slist_append(headers.get(), "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The size is given because the body is a view that need not end in a zero byte and may
    // contain some.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_json->size()));
    // Never a null pointer: that would make the client read the body from standard input.
    const char* body = request.post_json->empty() ? "" : request.post_json->data();
    // curl does not copy the body, so the request's text must stay valid until curl_easy_perform
    // returns.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body);
  }

  const CURLcode code = curl_easy_perform(c);
  outcome.completed = code == CURLE_OK;
  outcome.final_status = state.final_status;
  outcome.stopped = state.stopped;
  // The buffer stays empty when curl has no details, and then the general text for the code is
  // used.
  if (!outcome.completed) outcome.error_text = error_buffer[0] != '\0' ? error_buffer.data() : curl_easy_strerror(code);
  return outcome;
}

}  // namespace app_lib::net::detail
