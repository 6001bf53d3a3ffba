// The service client, the failover between hosts, the feedback post and the
// system description, against loopback HTTPS servers.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_services/feedback.hpp"
#include "app_services/settings.hpp"
#include "https_server.hpp"
#include "test_support.hpp"

namespace {

using namespace app_lib;
using app_services_test::Connection;
using app_services_test::http_answer;
using app_services_test::HttpsServer;
using app_services_test::Request;
using app_services_test::TestPki;

TestPki& pki() {
  // Built on first use and then shared, so the servers' certificates and the clients' ca_file come
  // from the same authority.
  static TestPki instance;
  return instance;
}

// What a host does with a request.
enum class Host { Refuses, Ok, Error500, TooLarge413, Limit429, Missing404, BrokenBody, Stalls };

std::string answer_of(Host host) {
  switch (host) {
    // The body is exactly the announced 4 bytes: complete as a transfer but not valid JSON, so
    // getting it back shows that the client passes it on unparsed.
    case Host::Ok: return http_answer(200, "Content-Length: 4\r\n", "{\"a\"");
    case Host::Error500: return http_answer(500, "", "");
    case Host::TooLarge413: return http_answer(413, "", "");
    case Host::Limit429: return http_answer(429, "", "");
    case Host::Missing404: return http_answer(404, "", "");
    // Announces 100 bytes and gives 9, so the client sees a good status but never the whole body.
    case Host::BrokenBody: return http_answer(200, "Content-Length: 100\r\n", "{\"partial");
    // Refuses and Stalls end up here in name only: the first has no server, and the handler
    // returns before asking for the second's answer.
    default: return {};
  }
}

// A host of the service: a server, or a port nothing listens on.
class TestHost {
 public:
  explicit TestHost(Host host) : host_(host) {
    if (host == Host::Refuses) {
      base_ = "https://127.0.0.1:" + std::to_string(app_services_test::closed_port());
      return;
    }
    // The handler keeps this, so a TestHost must stay where it was built for as long as its server
    // runs.
    server_ = std::make_unique<HttpsServer>(pki(), [this](const Request& r, Connection& c) {
      // Stored before the answer is sent, so a test that has its answer can look at the request
      // that led to it.
      last_ = r;
      // Holds the connection without answering until the server is being stopped, which lets the
      // handler end at shutdown.
      if (host_ == Host::Stalls) {
        while (!server_->stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
      }
      c.send(answer_of(host_));
    });
    base_ = server_->base();
  }
  const std::string& base() const { return base_; }
  // A refusing host has no server to count with and gives 0 even when a client tried to connect.
  int requests() const { return server_ ? server_->requests() : 0; }
  const Request& last() const { return last_; }

 private:
  Host host_;
  std::unique_ptr<HttpsServer> server_;
  std::string base_;
  Request last_;
};

ServiceSettings service_of(std::initializer_list<const TestHost*> hosts) {
  ServiceSettings s;
  // The order of the list is the order in which the hosts are tried.
  for (const TestHost* h : hosts) s.hosts.push_back(h->base());
  s.client.ca_file = pki().ca_file().string();
  return s;
}

TEST(ServiceClient, ErrorTextForms) {
  EXPECT_EQ(net::HttpError::status(500).text(), "http status 500");
  EXPECT_EQ(net::HttpError::transport("Couldn't connect to server").text(), "transport: Couldn't connect to server");
  EXPECT_EQ(net::HttpError::body("transfer closed").text(), "body: transfer closed");
}

TEST(ServiceClient, PostSendsTheBodyUnchanged) {
  TestHost host(Host::Ok);
  // The two-byte character and the raw line break would show any re-encoding or reformatting on
  // the way.
  const std::string body = "{\"message\":\"caf\xC3\xA9\",\n\"x\":[1,2]}";
  const net::HttpResult r = net::post_json_dated(host.base() + "/feedback", body, std::chrono::seconds(5),
                                                 net::ClientSettings{pki().ca_file().string()});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r.value(), "{\"a\"");
  EXPECT_EQ(host.last().method, "POST");
  EXPECT_EQ(host.last().path, "/feedback");
  EXPECT_NE(host.last().headers.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(host.last().body, body);

  // Without the test authority the server is not trusted.
  const net::HttpResult untrusted = net::post_json_dated(host.base() + "/feedback", body, std::chrono::seconds(5));
  ASSERT_FALSE(untrusted.ok());
  // A failed certificate check is of the same kind as a failed connection, not a status or body
  // error.
  EXPECT_EQ(untrusted.error().kind(), net::HttpError::Kind::Transport);
}

TEST(ServiceClient, TimeOutIsATransportError) {
  TestHost host(Host::Stalls);
  const auto start = std::chrono::steady_clock::now();
  const net::HttpResult r = net::post_json_dated(host.base() + "/x", "{}", std::chrono::milliseconds(300),
                                                 net::ClientSettings{pki().ca_file().string()});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), net::HttpError::Kind::Transport);
  // The host stays silent until it is stopped, so only the client's 300 ms limit can end the call;
  // 5 seconds leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Only a refused connection moves on to the second host. Any answer from the first one settles the
// result, be it a 500 or a 200 whose body breaks off, and the message is not posted a second time.
TEST(ServiceClient, FailoverOnlyWhenAHostCannotBeReached) {
  struct Case {
    Host first;
    Host second;
    FeedbackResult result;
    // Tells a result of the first host from one of the second: {Ok, Ok} and {Refuses, Ok} both
    // give Sent, but with 0 and 1 requests here.
    int second_requests;
  };
  const Case cases[] = {
      {Host::Refuses, Host::Ok, FeedbackResult::Sent, 1},
      {Host::Ok, Host::Ok, FeedbackResult::Sent, 0},
      {Host::Error500, Host::Ok, FeedbackResult::Server, 0},
      {Host::TooLarge413, Host::Ok, FeedbackResult::TooLong, 0},
      {Host::Limit429, Host::Ok, FeedbackResult::RateLimited, 0},
      {Host::Missing404, Host::Ok, FeedbackResult::Rejected, 0},
      {Host::BrokenBody, Host::Ok, FeedbackResult::Sent, 0},
      {Host::Refuses, Host::Error500, FeedbackResult::Server, 1},
      {Host::Refuses, Host::BrokenBody, FeedbackResult::Sent, 1},
      {Host::Refuses, Host::Refuses, FeedbackResult::Unreachable, 0},
  };
  for (const Case& c : cases) {
    // Prints the enum values, so a failure in the first case reads "0 then 1".
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.first) << " then " << static_cast<int>(c.second));
    TestHost first(c.first);
    TestHost second(c.second);
    EXPECT_EQ(send_feedback("{\"text\":\"hello\"}", service_of({&first, &second})), c.result);
    EXPECT_EQ(second.requests(), c.second_requests);
  }
}

TEST(ServiceClient, EveryHostDownGivesTheFirstHostsError) {
  TestHost first(Host::Refuses);
  TestHost second(Host::Refuses);
  app_services_test::CapturedLog log(log::Level::Warn);
  const net::HttpResult r = post_json_with_fallback("/feedback", "{}", std::chrono::seconds(5), service_of({&first, &second}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), net::HttpError::Kind::Transport);
  // The two hosts differ only in their port, so the port in the message shows whose error was
  // returned.
  const std::string first_port = first.base().substr(first.base().rfind(':') + 1);
  EXPECT_NE(r.error().message().find(first_port), std::string::npos) << r.error().message();
  const auto records = log.records();
  // One warning for each host, in the order tried. In the checks below, rfind with position 0
  // tests for a prefix, since the text after it depends on the system.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].target, "app_lib");
  EXPECT_EQ(records[0].level, log::Level::Warn);
  EXPECT_EQ(records[0].text.rfind("[service] host 0 unreachable: transport: ", 0), 0u) << records[0].text;
  EXPECT_EQ(records[1].text.rfind("[service] host 1 unreachable: transport: ", 0), 0u) << records[1].text;

  // With no hosts there is nothing to try, and the caller still gets a transport error and not a
  // success.
  const net::HttpResult none = post_json_with_fallback("/feedback", "{}", std::chrono::seconds(5), ServiceSettings{});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), net::HttpError::transport("no hosts configured"));
}

TEST(ServiceClient, FallbackAnswerIsLogged) {
  TestHost first(Host::Refuses);
  TestHost second(Host::Ok);
  app_services_test::CapturedLog log(log::Level::Warn);
  ASSERT_TRUE(post_json_with_fallback("/feedback", "{}", std::chrono::seconds(5), service_of({&first, &second})).ok());
  const auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  // records[0] is the warning about the first host; this one follows it and names the host that
  // did answer.
  EXPECT_EQ(records[1].text, "[service] host 1 answered after the first host was unreachable");
}

TEST(Feedback, LengthIsMeasuredInBytes) {
  TestHost host(Host::Ok);
  const ServiceSettings service = service_of({&host});
  // 16384 bytes is the longest text that is sent; one byte more is refused.
  EXPECT_EQ(send_feedback(std::string(16384, 'a'), service), FeedbackResult::Sent);
  EXPECT_EQ(host.last().body.size(), 16384u);
  EXPECT_EQ(send_feedback(std::string(16385, 'a'), service), FeedbackResult::TooLong);
  std::string accents;
  for (int i = 0; i < 16384; ++i) accents += "\xC3\xA9";  // 16384 characters, 32768 bytes
  EXPECT_EQ(send_feedback(accents, service), FeedbackResult::TooLong);
  // Only the first of the three calls reached the host, so the length is checked before anything
  // is sent.
  EXPECT_EQ(host.requests(), 1);
}

TEST(Feedback, ResultWords) {
  EXPECT_EQ(tsr::json::to_json_text(FeedbackResult::RateLimited), "\"rateLimited\"");
  EXPECT_EQ(feedback_result_word(FeedbackResult::TooLong), "tooLong");
  EXPECT_EQ(feedback_result_word(FeedbackResult::Unreachable), "unreachable");
  // Any status outside 200-299 that is not a client error counts as the server's.
  EXPECT_EQ(feedback_result_of(net::HttpError::status(302)), FeedbackResult::Server);
  EXPECT_EQ(feedback_result_of(net::HttpError::status(499)), FeedbackResult::Rejected);
}

// The processor words are fixed when the program is built, hence the guard. Both Windows versions
// carry 10 as their first number and are told apart by the build, 22631 against 19045. Without a
// version the number is left out, and the Debian name is used as it stands with nothing added from
// its version.
TEST(FeedbackSystemInfo, SystemTextForms) {
#if defined(__x86_64__)
  using Kind = OsInfo::Kind;
  struct Case {
    OsInfo os;
    const char* text;
  };
  const Case cases[] = {
      {{Kind::MacOs, "Mac OS", std::array<std::uint64_t, 3>{14, 5, 0}}, "macOS 14.5.0, Intel"},
      {{Kind::MacOs, "Mac OS", std::nullopt}, "macOS, Intel"},
      {{Kind::Windows, "Windows", std::array<std::uint64_t, 3>{10, 0, 22631}}, "Windows 11 (build 22631), x64"},
      {{Kind::Windows, "Windows", std::array<std::uint64_t, 3>{10, 0, 19045}}, "Windows 10 (build 19045), x64"},
      {{Kind::Windows, "Windows", std::nullopt}, "Windows, x64"},
      {{Kind::Other, "Debian GNU/Linux 12 (bookworm)", std::array<std::uint64_t, 3>{12, 0, 0}},
       "Debian GNU/Linux 12 (bookworm), x86_64"},
  };
  for (const Case& c : cases) EXPECT_EQ(system_text(c.os), c.text);
#else
  GTEST_SKIP() << "the processor words checked are those of the x86-64 build";
#endif
}

// Covers the shell-like quoting of os-release: double quotes, single quotes and bare text with
// backslash escapes. A commented or empty entry gives no name, the last of two entries wins, and a
// carriage return at the end of a line is dropped.
TEST(FeedbackSystemInfo, OsReleasePrettyName) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Fedora Linux 40'\n", "Fedora Linux 40"},
      {"PRETTY_NAME=Arch\\ Linux\n", "Arch Linux"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"\n", "Say \"hi\" \\ $HOME"},
      {"# PRETTY_NAME=\"Commented\"\nNAME=x\n", std::nullopt},
      {"PRETTY_NAME=\"\"\n", std::nullopt},
      {"PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"\r\n", "Second"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(os_release_pretty_name(c.text), c.name) << c.text;
}

TEST(FeedbackSystemInfo, DescriptionOfThisSystem) {
  const SystemDescription d = feedback_system_info();
  EXPECT_EQ(d.product, "desktop app");
  const std::string json = tsr::json::to_json_text(d);
  // Checks the start of the text only, which fixes the key names and their order; the system's
  // name differs from machine to machine.
  EXPECT_EQ(json.rfind("{\"product\":\"desktop app\",\"system\":\"", 0), 0u) << json;
#if defined(__x86_64__)
  // ", x86_64" is 8 characters long, so this compares the end of the text.
  EXPECT_EQ(d.system.substr(d.system.size() - 8), ", x86_64") << d.system;
#endif
  // Holds only where the tests run on neither macOS nor Windows.
  EXPECT_EQ(read_os_info().kind, OsInfo::Kind::Other);
}

TEST(ServiceSettingsDefaults, ShippedHosts) {
  const ServiceSettings s = default_service_settings();
  ASSERT_EQ(s.hosts.size(), 2u);
  for (const std::string& host : s.hosts) {
    EXPECT_EQ(host.rfind("https://", 0), 0u);
    // Request paths such as "/feedback" bring their own slash, so a host ending in one would
    // double it.
    EXPECT_NE(host.back(), '/');
  }
  EXPECT_TRUE(s.client.ca_file.empty());
}

}  // namespace
