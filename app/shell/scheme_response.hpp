#pragma once
// The app scheme's side of a web view: answering its requests, the request
// path, the navigation policy and page-safe strings. Shared by the desktop
// shell and the plug-in's web view helper.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace app_lib::shell {

inline constexpr const char* kAppOrigin = "tessiro://localhost/";

// Answers a request of the app scheme with a status, a body and headers;
// every answer carries its Content-Type and "X-Content-Type-Options: nosniff".
void respond(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& mime,
             const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers);

// The relative asset path of a request (resolve_request_path), or nothing
// when it is not for localhost or is refused.
std::optional<std::string> scheme_request_path(WebKitURISchemeRequest* request);

// Only the app scheme is shown in a web view; other navigations are refused
// (a "decide-policy" handler).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);

// GVariant strings must be UTF-8; anything else is repaired, never dropped.
GVariant* variant_string(const std::string& s);

}  // namespace app_lib::shell
