#pragma once
// "Send Feedback" by e-mail: the page hands over a mailto: URL to the support
// address; the e-mail that opens is built here from the fixed address, the
// URL's subject and its body, and nothing else of it (no other recipients,
// no attachments, no other header).

#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "tessiro/result.hpp"

namespace app_lib {

// True when url is "mailto:" + support + "?" followed by anything without
// white space or control characters (and the whole text is valid UTF-8).
bool is_support_email_url(std::string_view url, std::string_view support);

// The URL that opens: "mailto:" + support + "?subject=" + subject +
// "&body=" + body, both percent-encoded afresh from the given URL's decoded
// "subject" and "body" (empty when absent; the first of each counts); nothing
// when the URL fails the check above or a value does not decode to UTF-8
// text without NUL.
std::optional<std::string> support_email_url(std::string_view url, std::string_view support);

// Opens support_email_url(url) with the opener.
tsr::Status open_feedback_email(AppHandle& app, std::string_view url);

}  // namespace app_lib
