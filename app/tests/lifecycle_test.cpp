// Opened documents, menu events and the feedback e-mail check.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/feedback_email.hpp"
#include "core/lifecycle.hpp"
#include "app_services/settings.hpp"
#include "fake_app.hpp"

namespace {

using app_test::FakeApp;
using app_test::invoke;

TEST(OpenedFiles, FileUrlsBecomePaths) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
  // An empty host and localhost in any case mean this machine; another host, another scheme or a
  // missing path gives no path. Escapes are decoded as bytes: %E2%82%AC becomes the three bytes of
  // the euro sign, while %FF is not valid UTF-8 and becomes the replacement character EF BF BD. An
  // incomplete escape such as "%2." stays as written.
  const Case cases[] = {
      {"file:///home/ana/Song%20One.tsr", "/home/ana/Song One.tsr"},
      {"file://localhost/tmp/a.tsr", "/tmp/a.tsr"},
      {"FILE://LocalHost/tmp/a.tsr", "/tmp/a.tsr"},
      {"file:/tmp/b.mid", "/tmp/b.mid"},
      {"file://server/share/a.tsr", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file://", std::nullopt},
      {"https://localhost/a.tsr", std::nullopt},
      {"file:///tmp/%E2%82%AC.tsr", "/tmp/\xE2\x82\xAC.tsr"},
      {"file:///tmp/%FFx.tsr", "/tmp/\xEF\xBF\xBDx.tsr"},
      {"file:///tmp/100%25.tsr", "/tmp/100%.tsr"},
      {"file:///tmp/a%2.tsr", "/tmp/a%2.tsr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(app_lib::file_url_to_path(c.url), c.path);
  }
}

TEST(OpenedFiles, QueuedPathsWaitInOrderUntilTaken) {
  FakeApp app;
  // The middle URL names another host and is dropped without holding back its neighbours. The
  // batch causes one event, not one per path, and its payload is null: the page learns the paths
  // by calling take_opened_files.
  app_lib::handle_opened_urls(app, {"file:///tmp/one.tsr", "file://elsewhere/x.tsr", "file:///tmp/two%20b.tsr"});
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].event, "tsr:opened-files");
  EXPECT_EQ(app.events()[0].payload_json, "null");
  auto first = invoke(app, "take_opened_files");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), R"(["/tmp/one.tsr","/tmp/two b.tsr"])");
  // Taking the list also empties it, so a document is not handed out twice.
  auto second = invoke(app, "take_opened_files");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), "[]");
  // An event whose URLs yield no path queues nothing and emits nothing.
  app_lib::handle_opened_urls(app, {"https://example.org/a.tsr"});
  EXPECT_EQ(app.events().size(), 1u);
}

TEST(MenuEvents, OnlyTsrIdsReachTheFrontEnd) {
  FakeApp app;
  // The prefix with its colon decides: "tsr" alone and "copy" are ignored, while a bare "tsr:"
  // passes even though nothing follows it.
  for (const char* id : {"tsr:open-project", "tsr", "copy", "tsr:"}) app_lib::handle_menu_event(app, id);
  const auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "tsr:desktop-menu-command");
  EXPECT_EQ(events[0].payload_json, "\"tsr:open-project\"");
  EXPECT_EQ(events[1].payload_json, "\"tsr:\"");
}

TEST(FeedbackEmail, OnlyAMailToTheSupportAddressOpens) {
  // The question mark belongs to the required beginning, so an address that merely continues after
  // the support address does not match.
  const std::string base = "mailto:" + std::string(app_lib::settings::kSupportEmailAddress) + "?";
  struct Case {
    std::string url;
    bool accepted;
  };
  // Whitespace and control characters are refused wherever they stand unescaped, and not just the
  // ASCII ones: the rows include the no-break space U+00A0, the ideographic space U+3000, DEL and
  // the control U+0085. The beginning is compared by exact case, so MAILTO is refused, and it must
  // stand at the very start of the URL.
  const Case cases[] = {
      {base + "subject=Tessiro%20feedback&body=Hi", true},
      {base, true},
      {base + "subject=two words", false},
      {base + "subject=tab\there", false},
      {base + "subject=nbsp\xC2\xA0here", false},
      {base + "subject=ideographic\xE3\x80\x80space", false},
      {base + "subject=del\x7F", false},
      {base + "subject=c1\xC2\x85", false},
      {"mailto:someone@example.com?subject=x", false},
      {"mailto:" + std::string(app_lib::settings::kSupportEmailAddress) + ".evil.com?x", false},
      {"MAILTO:" + std::string(app_lib::settings::kSupportEmailAddress) + "?x", false},
      {"https://example.com/?mailto:" + std::string(app_lib::settings::kSupportEmailAddress) + "?", false},
  };
  FakeApp app;
  std::size_t opened = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The URL is written out as a JSON value, which escapes characters such as the tab; pasted in
    // raw, they would spoil the arguments before the command saw them.
    const auto reply = invoke(app, "open_feedback_email", "{\"url\":" + tsr::json::to_string(app_lib::Value(c.url)) + "}");
    if (c.accepted) {
      ASSERT_TRUE(reply.ok()) << reply.error();
      EXPECT_EQ(reply.value(), "null");
      ++opened;
    } else {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), "Send Feedback opens only an email to support");
    }
  }
  // Only accepted rows raised the count, so equality also shows that no refused URL was opened.
  EXPECT_EQ(app.opened_urls.size(), opened);
}

// The e-mail that opens carries the support address, the subject and the
// body, encoded afresh; other recipients, attachments and headers never pass.
TEST(FeedbackEmail, OnlyTheSubjectAndTheBodyPass) {
  const std::string to = std::string(app_lib::settings::kSupportEmailAddress);
  struct Case {
    std::string url;
    std::string opened;
  };
  // The result always has a subject and then a body, each empty if it was not given. Where a field
  // is repeated, the first one counts. An escaped %26 is data and stays escaped, so "a%26cc%3D..."
  // remains part of the body and does not become a field. A plus sign is a literal plus, not a
  // space, and is written as %2B.
  const Case cases[] = {
      {"mailto:" + to + "?subject=Tessiro%20feedback&body=Hi%0D%0Athere",
       "mailto:" + to + "?subject=Tessiro%20feedback&body=Hi%0D%0Athere"},
      {"mailto:" + to + "?cc=eve@example.com&bcc=eve@example.com&subject=x&attach=/home/ana/.ssh/id_rsa&body=y",
       "mailto:" + to + "?subject=x&body=y"},
      {"mailto:" + to + "?body=a%26cc%3Deve%40example.com&body=second", "mailto:" + to + "?subject=&body=a%26cc%3Deve%40example.com"},
      {"mailto:" + to + "?subject=%C3%A9t%C3%A9+ok", "mailto:" + to + "?subject=%C3%A9t%C3%A9%2Bok&body="},
      {"mailto:" + to + "?", "mailto:" + to + "?subject=&body="},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh application, so the single opened URL is the one from that row.
    FakeApp app;
    const auto reply = invoke(app, "open_feedback_email", "{\"url\":" + tsr::json::to_string(app_lib::Value(c.url)) + "}");
    ASSERT_TRUE(reply.ok()) << c.url << ": " << reply.error();
    ASSERT_EQ(app.opened_urls.size(), 1u);
    EXPECT_EQ(app.opened_urls[0], c.opened);
  }
  // A value that does not decode to text is refused.
  for (const char* bad : {"?subject=%ZZ", "?body=%C3", "?body=%00", "?body=%4"}) {
    // The four values are an escape that is not hexadecimal, the first byte of a two-byte
    // character without its second, a NUL, and an escape cut short. Unlike file_url_to_path, which
    // keeps or replaces what it cannot decode, this command refuses the whole URL and opens
    // nothing.
    FakeApp app;
    const auto reply = invoke(app, "open_feedback_email", "{\"url\":" + tsr::json::to_string(app_lib::Value("mailto:" + to + std::string(bad))) + "}");
    ASSERT_FALSE(reply.ok()) << bad;
    EXPECT_EQ(reply.error(), "Send Feedback opens only an email to support");
    EXPECT_TRUE(app.opened_urls.empty());
  }
}

}  // namespace
