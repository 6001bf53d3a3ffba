/*
 * Fetches a small text over HTTP with libcurl into memory. One blocking transfer hands the body
 * piece by piece to a callback that caps its bytes; status and decoded length are checked
 * afterwards, and each failure gives the same empty text.
 */
#include "UpdateCheck.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include <tessiro/product_addresses.hpp>

namespace tessiro_plugin {

namespace {

constexpr size_t kMaxCharacters = 65536;
// A UTF-8 character takes at most four bytes: a longer body is too long.
constexpr size_t kMaxBytes = 4 * kMaxCharacters;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Returning less than it was handed makes curl_easy_perform fail, so an overlong body is dropped
// whole, not cut short.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto& body = *static_cast<std::string*>(user);
  const size_t length = size * count;
  if (body.size() + length > kMaxBytes) return 0;  // stops the transfer
  body.append(data, length);
  return length;
}

}  // namespace

const char* defaultUpdateManifestUrl() {
  // Static, so the returned pointer stays valid after the call.
  static const std::string url = std::string(tessiro::addresses::kDownloadBase) + "/latest-macos-x86_64.json";
  return url.c_str();
}

juce::String fetchUpdateManifest(const std::string& url) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return {};
  CURL* c = curl.get();
  std::string body;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals, which would affect the whole host process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 20000L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(c) != CURLE_OK) return {};
  // A 404 still ends in CURLE_OK, so the status needs its own check.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return {};
  const juce::String text = juce::String::fromUTF8(body.data(), static_cast<int>(body.size()));
  // For example, 70,000 ASCII bytes pass the byte cap but are refused here.
  return static_cast<size_t>(text.length()) > kMaxCharacters ? juce::String() : text;
}

}  // namespace tessiro_plugin
