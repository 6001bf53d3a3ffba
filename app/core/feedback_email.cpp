#include "core/feedback_email.hpp"

#include <string>

#include "app_services/settings.hpp"
#include "tessiro/utf8.hpp"

namespace app_lib {

bool is_support_email_url(std::string_view url, std::string_view support) {
  const std::string prefix = "mailto:" + std::string(support) + "?";
  if (url.substr(0, prefix.size()) != prefix) return false;
  for (std::size_t i = 0; i < url.size();) {
    char32_t cp = 0;
    const std::size_t n = tsr::utf8::decode(url, i, cp);
    if (n == 0) return false;
    if (cp < 32 || (cp >= 127 && cp <= 159) || tsr::utf8::is_white_space(cp)) return false;
    i += n;
  }
  return true;
}

tsr::Status open_feedback_email(AppHandle& app, std::string_view url) {
  if (!is_support_email_url(url, settings::kSupportEmailAddress))
    return tsr::error("Send Feedback opens only an email to support");
  return app.open_url(url);
}

}  // namespace app_lib
