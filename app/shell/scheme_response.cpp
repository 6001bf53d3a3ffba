/*
 * Answers a web view's requests under the app scheme and settles where that view may navigate. A
 * request's URI is first reduced to an asset path, or to nothing for another host, and the caller
 * then answers it through respond. The policy handler and the string helper stand apart from that
 * path, and nothing here keeps state between calls.
 */
#include "shell/scheme_response.hpp"

#include <string_view>

#include "shell/assets.hpp"

namespace app_lib::shell {

void respond(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& mime,
             const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page sees the asset's type, and the web view never guesses another.
  soup_message_headers_replace(h, "Content-Type", mime.c_str());
  soup_message_headers_replace(h, "X-Content-Type-Options", "nosniff");
  // Appended, not replaced: a name that comes twice in `headers` is sent twice.
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::optional<std::string> scheme_request_path(WebKitURISchemeRequest* request) {
  GUri* parsed = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  std::optional<std::string> path;
  if (parsed != nullptr) {
    const char* host = g_uri_get_host(parsed);
    // The path is passed on as the URI has it, with its percent signs undecoded
    // (G_URI_FLAGS_ENCODED).
    if (host != nullptr && std::string_view(host) == "localhost") path = resolve_request_path(g_uri_get_path(parsed));
    g_uri_unref(parsed);
  }
  return path;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves the decision to WebKit's default; TRUE says that it was made here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri == nullptr ? "" : uri;
  const std::string_view origin = kAppOrigin;
  if (target.substr(0, origin.size()) == origin || target == "about:blank") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GVariant* variant_string(const std::string& s) {
  // A NUL byte fails this check too, so such a text is repaired and not cut short at the NUL.
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return g_variant_new_string(s.c_str());
  gchar* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  GVariant* v = g_variant_new_string(valid);
  g_free(valid);
  return v;
}

}  // namespace app_lib::shell
