#pragma once
// "Send Feedback" by e-mail: only a mailto: URL to the support address.

#include <string_view>

#include "core/app.hpp"
#include "tessiro/result.hpp"

namespace app_lib {

// True when url is "mailto:" + support + "?" followed by anything without
// white space or control characters (and the whole text is valid UTF-8).
bool is_support_email_url(std::string_view url, std::string_view support);

// Opens the URL with the opener when it passes the check above.
tsr::Status open_feedback_email(AppHandle& app, std::string_view url);

}  // namespace app_lib
