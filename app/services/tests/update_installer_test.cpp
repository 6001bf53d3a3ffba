// The update download, its verification and the hand-over to the system
// installer, against a loopback HTTPS server and fixture tools.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app_services/update_installer.hpp"
#include "https_server.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app_lib::update_installer;
using app_lib::ProcessOutput;
using app_services_test::Connection;
using app_services_test::http_answer;
using app_services_test::HttpsServer;
using app_services_test::Request;
using app_services_test::TempDir;
using app_services_test::TestPki;

// The report builder, the fixture settings and the verification tests share this name, so the
// signer that is expected and the one that is reported differ only where a test makes them differ.
// It is 52 characters long, the length that the defaults test demands of the shipped signer.
constexpr std::string_view kSigner = "Developer ID Installer: Orvane Labs Ltd (7Q4ZK2M9RX)";
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Builds a pkgutil-style report with the leaf certificate as entry 1 and its issuer as entry 2.
// Passing the expected signer as `second` puts the right name in the wrong place, which a plain
// text search would wrongly accept.
std::string signature_report(std::string_view leaf, std::string_view second = "Developer ID Certification Authority") {
  return "Package \"Tessiro-Intel-1.2.3.pkg\":\n"
         "   Status: signed by a developer certificate issued by Apple for distribution\n"
         "   Notarization: trusted by the Apple notary service\n"
         "   Signed with a trusted timestamp on: 2026-11-02 10:15:04 +0000\n"
         "   Certificate Chain:\n"
         "    1. " + std::string(leaf) + "\n"
         "       Expires: 2031-02-01 22:12:15 +0000\n"
         "       SHA256 Fingerprint:\n"
         "           7A 1C 3E 55 90 2B\n"
         "       ------------------------------------------------------------------------\n"
         "    2. " + std::string(second) + "\n"
         "       Expires: 2031-02-01 22:12:15 +0000\n"
         "       ------------------------------------------------------------------------\n"
         "    3. Apple Root CA\n";
}

// Installer tools with fixture answers; records every call.
class FakeTools final : public PackageTools {
 public:
  // The three answers start as success, so a test changes only the one it is about. The fields of
  // ProcessOutput are, in order, whether the tool exited normally, its exit status and its output.
  tsr::Result<ProcessOutput> signature = ProcessOutput{true, 0, signature_report(kSigner)};
  tsr::Result<ProcessOutput> assessment = ProcessOutput{true, 0, {}};
  tsr::Result<ProcessOutput> opened = ProcessOutput{true, 0, {}};

  // Makes check_signature throw before the call is recorded, which stands for a failure that no
  // Result carries.
  bool throws = false;

  tsr::Result<ProcessOutput> check_signature(const std::string& path) override {
    if (throws) throw std::runtime_error("tool crashed");
    return call("pkgutil " + path, signature);
  }
  tsr::Result<ProcessOutput> assess_installer(const std::string& path) override { return call("spctl " + path, assessment); }
  tsr::Result<ProcessOutput> open_installer(const std::string& path) override { return call("open " + path, opened); }

  // Returns a copy taken under the lock, so a test can keep the list and compare it with the calls
  // made later.
  std::vector<std::string> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // The log entry begins with the tool's name and ends with the path, so one comparison covers
  // which tools ran, in which order and on which file. The answer is copied out and can be
  // replaced between calls.
  tsr::Result<ProcessOutput> call(std::string what, const tsr::Result<ProcessOutput>& answer) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(what));
    return answer;
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Collects the progress reports as pairs of bytes done and total. The function returned by fn()
// holds a pointer to this object, so the object must outlive the download that uses it.
struct Progress {
  std::mutex mutex;
  std::vector<std::array<std::uint64_t, 2>> events;
  ProgressFn fn() {
    return [this](std::uint64_t done, std::uint64_t total) {
      const std::lock_guard lock(mutex);
      events.push_back({done, total});
    };
  }
};

class UpdateDownload : public ::testing::Test {
 protected:
  // Points the client at the test server and makes it accept the test authority. The download
  // folder is only named here, not created, so tests can check whether the installer made it.
  UpdateSettings settings_for(const std::string& base) const {
    UpdateSettings s;
    s.download_base_address = base;
    s.expected_signer = std::string(kSigner);
    s.client.ca_file = pki_.ca_file().string();
    s.download_folder = dir_.path() / "TessiroUpdate";
    return s;
  }

  // The certificates are made once for the whole fixture, while the folder and the tools below are
  // new for each test. The tools are held by shared_ptr because the installer gets them too, and
  // the test goes on changing their answers after the installer is built.
  static TestPki pki_;
  TempDir dir_;
  std::shared_ptr<FakeTools> tools_ = std::make_shared<FakeTools>();
};
TestPki UpdateDownload::pki_;

TEST(UpdateVersion, OnlyThreeRunsOfDigits) {
  for (const char* good : {"1.2.3", "10.0.12", "01.02.003", "0.0.0"}) EXPECT_TRUE(is_release_version(good)) << good;
  // The list covers too few and too many parts, empty parts, surrounding spaces, suffixes and
  // letters. The last entry ends in two bytes outside ASCII, so a check that takes more than 0 to
  // 9 for digits fails here.
  for (const char* bad : {"1.2", "1.2.3.4", "1..2", "1.2.", ".1.2", " 1.2.3", "1.2.3 ", "1.2.3-beta", "", "..", "1.2.x",
                          "1.2.\xD9\xA3"})
    EXPECT_FALSE(is_release_version(bad)) << bad;
  // The version goes into the name as written: leading zeros stay and are not normalised to 1.2.3.
  EXPECT_EQ(package_file_name("01.02.003"), "Tessiro-Intel-01.02.003.pkg");
}

TEST(UpdateVersion, ContentLengthGivesTheTotal) {
  struct Case {
    std::optional<std::string_view> value;
    std::uint64_t total;
  };
  // A total of 0 means that the size is not known, and a missing or malformed header gives the
  // same. One leading plus is accepted, but not a sign alone. 18446744073709551615 is the largest
  // 64-bit value and is kept; one more would overflow and gives 0 instead of wrapping or clamping.
  const Case cases[] = {
      {std::nullopt, 0}, {"1000", 1000}, {"+1000", 1000}, {"-1", 0}, {"12a", 0}, {"1 000", 0}, {"", 0}, {"+", 0},
      {"-", 0}, {"0", 0}, {"18446744073709551615", 18446744073709551615u}, {"18446744073709551616", 0},
      {"10\x80", 0}, {"1\t0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(content_length_total(c.value), c.total) << (c.value ? *c.value : "absent");
}

TEST(UpdateVerify, SignerIsTheExactLeafLine) {
  struct Case {
    std::string report;
    bool exited_normally;
    int status;
    bool accepted;
  };
  const std::string signer(kSigner);
  // A matching name is not enough: the tool must also have exited normally and with status 0. The
  // second case adds a line end after the report, which must not disturb the reading of the leaf
  // line.
  const Case cases[] = {
      {signature_report(signer), true, 0, true},
      {signature_report(signer) + "\r\n", true, 0, true},
      {signature_report(signer), true, 1, false},
      {signature_report(signer), false, 0, false},
      // The signer elsewhere in the chain, or inside a longer leaf name, does not count.
      {signature_report("Developer ID Installer: Someone Else (ZZZZZZZZZZ)", signer), true, 0, false},
      {signature_report(signer + " Extra"), true, 0, false},
      {signature_report("Developer ID Installer: Orvane Labs Ltd (7Q4ZK2M9RY)"), true, 0, false},
      {"Package \"x.pkg\":\n   Status: no signature\n   " + signer + "\n", true, 0, false},
      {"", true, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signature_accepted(ProcessOutput{c.exited_normally, c.status, c.report}, kSigner), c.accepted)
        << c.report;
  }
  EXPECT_EQ(leaf_signer(signature_report(signer)), signer);
  // The output contradicts the status on purpose in these two lines: "rejected" with status 0
  // passes and "accepted" with status 3 does not, so the exit status decides and the text is
  // ignored.
  EXPECT_TRUE(notarisation_accepted(ProcessOutput{true, 0, "rejected"}));
  EXPECT_FALSE(notarisation_accepted(ProcessOutput{true, 3, "accepted"}));
  EXPECT_FALSE(notarisation_accepted(ProcessOutput{false, 0, {}}));
}

// The answers are changed step by step and not reset. When the signature starts to fail, the
// assessment still holds its error from before, yet the signature's message comes back, which
// shows that the signature is checked first.
TEST(UpdateVerify, ToolFailuresGiveTheirMessages) {
  FakeTools tools;
  EXPECT_TRUE(verify_package("/p.pkg", tools, kSigner).ok());
  EXPECT_EQ(tools.calls(), (std::vector<std::string>{"pkgutil /p.pkg", "spctl /p.pkg"}));

  tools.assessment = ProcessOutput{true, 3, {}};
  EXPECT_EQ(verify_package("/p.pkg", tools, kSigner).error(), "the downloaded installer failed the macOS notarisation check");
  tools.assessment = tsr::error("No such file or directory");
  EXPECT_EQ(verify_package("/p.pkg", tools, kSigner).error(), "could not run spctl: No such file or directory");
  tools.signature = ProcessOutput{true, 1, signature_report(kSigner)};
  EXPECT_EQ(verify_package("/p.pkg", tools, kSigner).error(), "the downloaded installer is not signed by Orvane Labs");
  tools.signature = tsr::error("Permission denied");
  EXPECT_EQ(verify_package("/p.pkg", tools, kSigner).error(), "could not run pkgutil: Permission denied");
}

// The version becomes part of the address and of the file name, so it must be refused before
// either is used. An entry such as "../1.2.3" would otherwise lead out of the download folder. The
// server would answer any request, so a count of 0 proves that none was made.
TEST_F(UpdateDownload, RefusedVersionsTouchNeitherNetworkNorDisk) {
  HttpsServer server(pki_, [](const Request&, Connection& c) { c.send(http_answer(200, "", "x")); });
  UpdateInstaller installer(settings_for(server.base()), tools_);
  Progress progress;
  for (const char* bad : {"1.2", "1.2.3.4", "1..2", "1.2.", ".1.2", " 1.2.3", "1.2.3-beta", "", "../1.2.3"}) {
    const auto r = installer.download_update_package(bad, progress.fn());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "refusing to download for version '" + std::string(bad) + "'");
  }
  EXPECT_EQ(server.requests(), 0);
  EXPECT_FALSE(fs::exists(dir_.path() / "TessiroUpdate"));
  EXPECT_TRUE(progress.events.empty());
  EXPECT_TRUE(tools_->calls().empty());
}

TEST_F(UpdateDownload, ProgressFollowsTheBody) {
  struct Case {
    std::uint64_t size;
    bool content_length;
    std::vector<std::array<std::uint64_t, 2>> events;
  };
  // One report is expected at each full MiB and one more at the end. A body of exactly 3 MiB
  // therefore reports 3 MiB twice, once for the step and once for the end, while 5 bytes more make
  // the last report differ. Without Content-Length the total stays 0. An empty body still gives
  // its closing report of 0 of 0, although the download then fails.
  const Case cases[] = {
      {0, true, {{0, 0}}},
      {100, true, {{100, 100}}},
      {100, false, {{100, 0}}},
      {3 * kMiB, true, {{kMiB, 3 * kMiB}, {2 * kMiB, 3 * kMiB}, {3 * kMiB, 3 * kMiB}, {3 * kMiB, 3 * kMiB}}},
      {3 * kMiB, false, {{kMiB, 0}, {2 * kMiB, 0}, {3 * kMiB, 0}, {3 * kMiB, 0}}},
      {3 * kMiB + 5, true, {{kMiB, 3 * kMiB + 5}, {2 * kMiB, 3 * kMiB + 5}, {3 * kMiB, 3 * kMiB + 5}, {3 * kMiB + 5, 3 * kMiB + 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.content_length ? " with Content-Length" : " without Content-Length"));
    std::string body(c.size, '\0');
    // The pattern repeats every 26 bytes, and 1 MiB leaves a remainder of 22 when divided by 26.
    // Neighbouring 1 MiB blocks therefore start at different letters, and a lost or swapped block
    // shows up when the file is compared.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    std::string path;
    HttpsServer server(pki_, [&](const Request& r, Connection& conn) {
      path = r.path;
      const std::string length = c.content_length ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "";
      conn.send(http_answer(200, length, body));
    });
    // The base address has a path of its own here, to show that the file name is added after it
    // with one slash and does not replace it.
    UpdateInstaller installer(settings_for(server.base() + "/releases"), tools_);
    Progress progress;
    const auto r = installer.download_update_package("1.2.3", progress.fn());
    EXPECT_EQ(path, "/releases/Tessiro-Intel-1.2.3.pkg");
    EXPECT_EQ(progress.events, c.events);
    // The installer answers with a resolved path, and the temporary folder may itself lie behind a
    // link. Only the folder that surely exists is resolved, because canonical() throws for a
    // missing path and the empty download leaves no package.
    const fs::path file = fs::canonical(dir_.path()) / "TessiroUpdate" / "Tessiro-Intel-1.2.3.pkg";
    if (c.size == 0) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "the update download was empty");
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->path, file.string());
    EXPECT_EQ(r->bytes, c.size);
    EXPECT_EQ(app_services_test::read_file(file), body);
    // Pins the JSON form of the result, including the order of its keys and the byte count as a
    // number.
    EXPECT_EQ(tsr::json::to_json_text(*r), "{\"path\":\"" + file.string() + "\",\"bytes\":" + std::to_string(c.size) + "}");
    struct stat st {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    // Only the owner may enter the folder, so other users can neither read the package nor swap it
    // between the check and the launch.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST_F(UpdateDownload, FailuresGiveTheirMessages) {
  struct Case {
    const char* name;
    std::string answer;        // the server's raw answer
    std::string message;       // expected message, or its beginning when `prefix`
    bool prefix;
  };
  // The limit is set to 1000 bytes below. The body that breaks off announces exactly 1000, which
  // is still allowed, so the interruption is what gets reported. The two large bodies have 3000
  // bytes: one says so in its header, the other has no length and can be caught only by counting
  // what arrives.
  const Case cases[] = {
      {"not found", http_answer(404, "Content-Length: 3\r\n", "nop"), "could not download the update: http status 404", false},
      {"server error", http_answer(503, "", ""), "could not download the update: http status 503", false},
      {"redirect to http", http_answer(302, "Location: http://127.0.0.1:9/Tessiro-Intel-1.2.3.pkg\r\nContent-Length: 0\r\n", ""),
       "could not download the update: ", true},
      {"body breaks off", http_answer(200, "Content-Length: 1000\r\n", std::string(10, 'x')), "the download was interrupted: ", true},
      {"too large announced", http_answer(200, "Content-Length: 3000\r\n", std::string(3000, 'x')),
       "could not download the update: the package is larger than 1000 bytes", false},
      {"too large streamed", http_answer(200, "", std::string(3000, 'x')),
       "could not download the update: the package is larger than 1000 bytes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer server(pki_, [&](const Request&, Connection& conn) { conn.send(c.answer); });
    UpdateSettings settings = settings_for(server.base());
    settings.max_bytes = 1000;
    UpdateInstaller installer(settings, tools_);
    // An empty progress function is allowed, and the download must not call it.
    const auto r = installer.download_update_package("1.2.3", {});
    ASSERT_FALSE(r.ok());
    // Where `prefix` is set, the message goes on with the transport's own words, which may differ
    // between library versions, so only the beginning is compared.
    if (c.prefix) EXPECT_EQ(r.error().substr(0, c.message.size()), c.message) << r.error();
    else EXPECT_EQ(r.error(), c.message);
  }
  // The tools judge complete files only, so a failed transfer must not reach them.
  EXPECT_TRUE(tools_->calls().empty());
}

TEST_F(UpdateDownload, ServerOutsideTheTrustIsRefused) {
  HttpsServer server(pki_, [&](const Request&, Connection& conn) { conn.send(http_answer(200, "", "data")); });
  UpdateSettings settings = settings_for(server.base());
  settings.client.ca_file.clear();  // the system's trust store does not know the test authority
  UpdateInstaller installer(settings, tools_);
  const auto r = installer.download_update_package("1.2.3", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("could not download the update: SSL", 0), 0u) << r.error();

  // The same port addressed with plain http, while the server speaks TLS there. The settings are
  // built anew, so the test authority is accepted again and cannot be the reason for the failure.
  settings = settings_for("http://127.0.0.1:" + std::to_string(server.port()));
  UpdateInstaller plain(settings, tools_);
  EXPECT_EQ(plain.download_update_package("1.2.3", {}).error().rfind("could not download the update: ", 0), 0u);
}

TEST_F(UpdateDownload, StalledTransferIsAbandoned) {
  HttpsServer server(pki_, [&](const Request&, Connection& conn) {
    conn.send(http_answer(200, "Content-Length: 100\r\n", ""));
    // Keeps the connection open without sending any of the 100 announced bytes, for at most 200
    // times 50 ms, or 10 s. Looking at stopping() lets the server end earlier once the test is
    // done.
    for (int i = 0; i < 200 && !server.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  UpdateSettings settings = settings_for(server.base());
  settings.stall_timeout = std::chrono::seconds(1);
  UpdateInstaller installer(settings, tools_);
  const auto start = std::chrono::steady_clock::now();
  const auto r = installer.download_update_package("1.2.3", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("the download was interrupted: ", 0), 0u) << r.error();
  // Abandoned by the stall limit, not by the server giving up after 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// The signature tool itself succeeds here, with status 0, but names another signer. The record
// shows a single pkgutil call: a refused signature ends the verification, so spctl is not asked.
TEST_F(UpdateDownload, VerificationDecidesAndARefusedPackageGoes) {
  HttpsServer server(pki_, [&](const Request&, Connection& conn) { conn.send(http_answer(200, "", "package")); });
  tools_->signature = ProcessOutput{true, 0, signature_report("Developer ID Installer: Someone Else (ZZZZZZZZZZ)")};
  UpdateInstaller installer(settings_for(server.base()), tools_);
  const auto r = installer.download_update_package("1.2.3", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the downloaded installer is not signed by Orvane Labs");
  const fs::path file = fs::canonical(dir_.path()) / "TessiroUpdate" / "Tessiro-Intel-1.2.3.pkg";
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(tools_->calls(), std::vector<std::string>{"pkgutil " + file.string()});
}

TEST_F(UpdateDownload, EachDownloadStartsWithAnEmptyPrivateFolder) {
  HttpsServer server(pki_, [&](const Request& r, Connection& conn) { conn.send(http_answer(200, "", r.path)); });
  UpdateInstaller installer(settings_for(server.base()), tools_);
  const fs::path folder = dir_.path() / "TessiroUpdate";
  ASSERT_TRUE(installer.download_update_package("1.2.3", {}).ok());
  // Leaves the folder as an earlier run or another program might: with a foreign file and with
  // wider permissions. The next download must undo both, not just add its own file.
  app_services_test::write_file(folder / "leftover", "x");
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(installer.download_update_package("1.2.4", {}).ok());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Tessiro-Intel-1.2.4.pkg"});
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(UpdateDownload, FolderThroughALinkOrOfAnotherUserIsRefused) {
  HttpsServer server(pki_, [&](const Request&, Connection& conn) { conn.send(http_answer(200, "", "package")); });
  const fs::path folder = dir_.path() / "TessiroUpdate";
  const fs::path elsewhere = dir_.path() / "elsewhere";
  app_services_test::write_file(elsewhere / "keep", "kept");
  fs::create_directory_symlink(elsewhere, folder);
  UpdateInstaller installer(settings_for(server.base()), tools_);
  const auto r = installer.download_update_package("1.2.3", {});
  ASSERT_FALSE(r.ok());
  // The link is refused and not followed. Since a download empties its folder first, following the
  // link would delete the files it leads to, which the "keep" file below would show.
  EXPECT_EQ(r.error(), "could not create \"" + folder.string() + "\": it is a symbolic link");
  EXPECT_EQ(app_services_test::read_file(elsewhere / "keep"), "kept");
  EXPECT_EQ(server.requests(), 0);

  // The rest needs chown, so for other users the test ends here and is reported as skipped, even
  // though the checks on the link have run.
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to set up";
  // Removes the link itself; the folder it points to stays. A real folder takes its place and is
  // then given to a user id other than root's, under which the test runs.
  fs::remove(folder);
  fs::create_directory(folder);
  app_services_test::write_file(folder / "keep", "kept");
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_EQ(installer.download_update_package("1.2.3", {}).error(),
            "could not create \"" + folder.string() + "\": it belongs to another user");
  EXPECT_EQ(app_services_test::read_file(folder / "keep"), "kept");
}

TEST_F(UpdateDownload, SecondDownloadWhileOneRunsIsRefused) {
  std::atomic<bool> release{false};
  // Holds the answer back until the test sets `release`, so the first download is certain to be
  // still running when the second is tried. The flag is atomic because the server's handler and
  // the test run on different threads.
  HttpsServer server(pki_, [&](const Request&, Connection& conn) {
    while (!release.load() && !server.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    conn.send(http_answer(200, "", "package"));
  });
  UpdateInstaller installer(settings_for(server.base()), tools_);
  auto first = std::async(std::launch::async, [&] { return installer.download_update_package("1.2.3", {}); });
  while (server.requests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // EXPECT and not ASSERT, because leaving the test here would destroy the future, which waits for
  // a download whose answer is still held back. For the same reason `release` is set before
  // first.get().
  EXPECT_EQ(installer.download_update_package("1.2.4", {}).error(), "an update download is already running");
  release.store(true);
  const auto r = first.get();
  EXPECT_TRUE(r.ok()) << r.error();
  // Once it has ended, the next download may run.
  EXPECT_TRUE(installer.download_update_package("1.2.4", {}).ok());
}

// The callback belongs to the caller, and a failure to show progress is no reason to lose the
// package. The exception must end at the call and must neither reach the caller nor turn into an
// error.
TEST_F(UpdateDownload, ThrowingProgressDoesNotStopTheDownload) {
  HttpsServer server(pki_, [&](const Request&, Connection& conn) { conn.send(http_answer(200, "", "package")); });
  UpdateInstaller installer(settings_for(server.base()), tools_);
  const auto r = installer.download_update_package("1.2.3", [](std::uint64_t, std::uint64_t) { throw std::runtime_error("gone"); });
  EXPECT_TRUE(r.ok());
}

TEST_F(UpdateDownload, BrokenTaskIsReportedAndTheNextMayRun) {
  HttpsServer server(pki_, [&](const Request&, Connection& conn) { conn.send(http_answer(200, "", "package")); });
  UpdateInstaller installer(settings_for(server.base()), tools_);
  tools_->throws = true;
  // The exception comes from the verification, after the transfer, and is turned into an error
  // message. The second download proves that the mark for a running download is cleared on this
  // way out too; otherwise it would be refused as already running.
  EXPECT_EQ(installer.download_update_package("1.2.3", {}).error(), "download task failed: tool crashed");
  tools_->throws = false;
  EXPECT_TRUE(installer.download_update_package("1.2.3", {}).ok());
}

TEST_F(UpdateDownload, LaunchTakesOnlyTheDownloadedPackage) {
  HttpsServer server(pki_, [&](const Request&, Connection& conn) { conn.send(http_answer(200, "", "package")); });
  UpdateInstaller installer(settings_for(server.base()), tools_);
  const fs::path other = dir_.path() / "other.pkg";
  app_services_test::write_file(other, "other");
  // Nothing downloaded yet.
  EXPECT_EQ(installer.launch_update_package(other.string()).error(),
            "refusing to open an installer that this app did not download");

  const auto r = installer.download_update_package("1.2.3", {});
  ASSERT_TRUE(r.ok()) << r.error();
  // Counts the calls so far, so that the refusals below can be shown to happen before any tool is
  // started.
  const std::size_t after_download = tools_->calls().size();
  EXPECT_EQ(installer.launch_update_package(other.string()).error(),
            "refusing to open an installer that this app did not download");
  EXPECT_EQ(installer.launch_update_package((dir_.path() / "missing.pkg").string()).error(),
            "the downloaded installer is no longer there");
  // A folder exists but is not a regular file, so it gets the same answer as a missing path. The
  // file other.pkg does exist and is refused for being a different one.
  EXPECT_EQ(installer.launch_update_package(dir_.path().string()).error(), "the downloaded installer is no longer there");
  EXPECT_EQ(tools_->calls().size(), after_download);

  // A link to the package leads to the same file.
  const fs::path link = dir_.path() / "link.pkg";
  fs::create_symlink(r->path, link);
  EXPECT_TRUE(installer.launch_update_package(link.string()).ok());
  ASSERT_TRUE(installer.launch_update_package(r->path).ok());
  auto calls = tools_->calls();
  // The last three calls belong to the launch just made. Both checks run again right before the
  // opening, because the file could have changed since the download was verified.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"pkgutil " + r->path, "spctl " + r->path, "open " + r->path}));

  tools_->opened = ProcessOutput{true, 1, {}};
  EXPECT_EQ(installer.launch_update_package(r->path).error(), "macOS refused to open the installer");
  tools_->opened = tsr::error("No such file or directory");
  EXPECT_EQ(installer.launch_update_package(r->path).error(), "could not open the installer: No such file or directory");
  // The package was accepted when it was downloaded and is refused now, so the launch relies on
  // the fresh check and not on the earlier result.
  tools_->signature = ProcessOutput{true, 1, {}};
  EXPECT_EQ(installer.launch_update_package(r->path).error(), "the downloaded installer is not signed by Orvane Labs");

  // A later download that fails leaves no package to launch: the refused file is gone.
  tools_->signature = ProcessOutput{true, 0, signature_report(kSigner)};
  tools_->assessment = ProcessOutput{true, 2, {}};
  EXPECT_FALSE(installer.download_update_package("1.2.3", {}).ok());
  // With the tools passing again, the refusal below can come only from the missing file.
  tools_->assessment = ProcessOutput{true, 0, {}};
  EXPECT_FALSE(fs::exists(r->path));
  const std::size_t before = tools_->calls().size();
  EXPECT_EQ(installer.launch_update_package(r->path).error(), "the downloaded installer is no longer there");
  EXPECT_EQ(tools_->calls().size(), before);
}

// A test run's own program takes the package in place of the installer, after the same checks; the
// installer is never opened, and the program's failure is the answer.
TEST_F(UpdateDownload, HandOverTakesTheVerifiedPackageInPlaceOfTheInstaller) {
  HttpsServer server(pki_, [&](const Request&, Connection& conn) { conn.send(http_answer(200, "", "package")); });
  UpdateInstaller installer(settings_for(server.base()), tools_);
  std::vector<std::string> handed;
  // Succeeds on the first call and fails on the second, so one installer shows both outcomes.
  const HandOver hand_over = [&](const std::string& path) {
    handed.push_back(path);
    return handed.size() == 1 ? tsr::ok_status() : tsr::Status(tsr::error("cannot start the opener"));
  };
  const fs::path other = dir_.path() / "other.pkg";
  app_services_test::write_file(other, "other");
  EXPECT_EQ(installer.launch_update_package(other.string(), hand_over).error(),
            "refusing to open an installer that this app did not download");
  const auto r = installer.download_update_package("1.2.3", {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(installer.launch_update_package(r->path, hand_over).ok());
  EXPECT_EQ(installer.launch_update_package(r->path, hand_over).error(), "cannot start the opener");
  tools_->signature = ProcessOutput{true, 1, {}};
  EXPECT_EQ(installer.launch_update_package(r->path, hand_over).error(), "the downloaded installer is not signed by Orvane Labs");
  // Two entries after three launches with the package: the third is refused by the signature check
  // before the function is called. The attempt with other.pkg left no entry either.
  EXPECT_EQ(handed, (std::vector<std::string>{r->path, r->path}));
  const auto calls = tools_->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "open " + r->path), 0);
}

TEST(UpdateSettingsDefaults, PrivateFolderAndShippedValues) {
  const UpdateSettings s = default_update_settings();
  // The user id in the name gives each user a folder of their own, since a folder that belongs to
  // another user would be refused.
  EXPECT_EQ(s.download_folder.filename().string(), "TessiroUpdate-" + std::to_string(::geteuid()));
  EXPECT_EQ(s.download_base_address.rfind("https://", 0), 0u);
  // The installer puts the slash before the file name itself, so one at the end of the base
  // address would be doubled.
  EXPECT_NE(s.download_base_address.back(), '/');
  EXPECT_EQ(s.expected_signer.size(), 52u);
  EXPECT_EQ(s.connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(s.stall_timeout, std::chrono::seconds(60));
  // 1 << 30 is 1073741824 bytes, or 1 GiB.
  EXPECT_EQ(s.max_bytes, std::uint64_t{1} << 30);
}

}  // namespace
