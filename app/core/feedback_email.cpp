/*
 * Opens a feedback email to the support address from a mailto URL supplied by the page. The URL is
 * first checked for its prefix and characters, then taken apart, and only its subject and body are
 * decoded and encoded again into a new URL. That rebuilt text, never the page's own, is what the
 * app opens.
 */
#include "core/feedback_email.hpp"

#include <string>

#include "app_services/settings.hpp"
#include "tessiro/utf8.hpp"

namespace app_lib {
namespace {

// The longest URL passed on: a full message in any script, encoded, fits.
constexpr std::size_t kMaxUrlBytes = 64 * 1024;

// Returns 0 to 15 for a hex digit of either case and -1 for any other character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "%C3%A9" into the two bytes 195 (12*16+3) and 169 (10*16+9), which form one letter. A plus
// sign stays a plus.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be present: a text ending in "%4" is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Checked on the whole result, since one character may span several escapes.
  if (!tsr::utf8::is_valid(out) || out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as %XX.
std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Unsigned, because a negative char would give a negative index into kHex.
    const auto b = static_cast<unsigned char>(ch);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                            b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xFu];
    }
  }
  return out;
}

}  // namespace

bool is_support_email_url(std::string_view url, std::string_view support) {
  const std::string prefix = "mailto:" + std::string(support) + "?";
  // The "?" is part of the prefix, so nothing can follow the address before the query; the match
  // is case-sensitive.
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

std::optional<std::string> support_email_url(std::string_view url, std::string_view support) {
  if (url.size() > kMaxUrlBytes || !is_support_email_url(url, support)) return std::nullopt;
  // The prefix check above guarantees that this offset lies within the URL.
  std::string_view query = url.substr(std::string_view("mailto:").size() + support.size() + 1);
  std::optional<std::string> subject, body;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view field = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = field.find('=');
    const std::string_view name = field.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1);
    std::optional<std::string>* slot = name == "subject" ? &subject : name == "body" ? &body : nullptr;
    // The first of each field wins: "subject=Hi&cc=x&subject=Yo" keeps only "Hi". Names are
    // compared undecoded.
    if (slot == nullptr || slot->has_value()) continue;  // no other field passes
    auto decoded = percent_decoded(value);
    if (!decoded) return std::nullopt;
    *slot = std::move(*decoded);
  }
  // Both fields are written even when empty, and an "&" inside a value becomes %26, so it cannot
  // start another field.
  return "mailto:" + std::string(support) + "?subject=" + percent_encoded(subject.value_or("")) +
         "&body=" + percent_encoded(body.value_or(""));
}

tsr::Status open_feedback_email(AppHandle& app, std::string_view url) {
  const auto built = support_email_url(url, settings::kSupportEmailAddress);
  if (!built) return tsr::error("Send Feedback opens only an email to support");
  return app.open_url(*built);
}

}  // namespace app_lib
