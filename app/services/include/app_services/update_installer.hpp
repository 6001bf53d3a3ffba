#pragma once
// Updates: the update manifest is read and its release offered; the
// installer package of a release is downloaded into a private folder with
// progress reports, checked against the signature the manifest gave with the
// updater's key (and, where the system has them, by its signature and
// notarisation tools), and handed to the system installer. A package that
// fails any check is removed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app_services/net.hpp"
#include "app_services/process.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"

namespace app_lib::update_installer {

// The reply of a successful download.
struct DownloadedPackage {
  std::string path;  // canonical path of the verified package (invalid UTF-8 replaced by U+FFFD)
  std::uint64_t bytes = 0;
};

// Progress of a download: bytes received so far and the total size (the
// response's Content-Length, or 0 when it is absent or unreadable). Called at
// most once per MiB received and once more at the end of the body, on the
// downloading thread; a throwing callback is ignored.
using ProgressFn = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;

// What the system adds to the updater's own signature check: its tools'
// verdict on a package, and the hand-over to its installer. The failures are
// the messages the commands answer.
class InstallerTools {
 public:
  InstallerTools() = default;
  InstallerTools(const InstallerTools&) = delete;
  InstallerTools& operator=(const InstallerTools&) = delete;
  virtual ~InstallerTools() = default;
  virtual tsr::Status vouch(const std::string& path, std::string_view expected_signer) = 0;
  virtual tsr::Status hand_to_installer(const std::string& path) = 0;
};

// Installer tools of the kind that report a package's signer and notarisation
// and open the package (the signature report, the assessment and the opener):
// each gives the tool's output, or the system's error text when it cannot be
// started. verify_package gives their verdict.
class PackageTools : public InstallerTools {
 public:
  virtual tsr::Result<ProcessOutput> check_signature(const std::string& path) = 0;
  virtual tsr::Result<ProcessOutput> assess_installer(const std::string& path) = 0;
  virtual tsr::Result<ProcessOutput> open_installer(const std::string& path) = 0;
  tsr::Status vouch(const std::string& path, std::string_view expected_signer) override;
  tsr::Status hand_to_installer(const std::string& path) override;
};

// The tools of this system. Linux has no tool that reports an installer's
// signer: the updater's own signature check with its key is what vouches for
// a package, and the package goes to the desktop's opener (xdg-open).
std::shared_ptr<InstallerTools> platform_installer_tools();

struct UpdateSettings {
  std::string download_base_address;  // https, without a trailing slash
  std::string expected_signer;        // the leaf certificate's name, exactly
  // The text of the updater's minisign public key file; empty: packages are
  // checked by the installer tools alone.
  std::string public_key;
  net::ClientSettings client;         // trust of the download server
  std::filesystem::path download_folder;
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds stall_timeout{60};  // no byte for this long abandons the download
  std::uint64_t max_bytes = std::uint64_t{1} << 30;
};

// The shipped settings; the download folder is private to the user:
// <temporary folder>/TessiroUpdate-<user id>.
UpdateSettings default_update_settings();

// "Tessiro-Intel-<version>.pkg".
std::string package_file_name(std::string_view version);

// Exactly three non-empty runs of the ASCII digits 0-9 separated by single dots.
bool is_release_version(std::string_view version);

// The total size a Content-Length value gives: an unsigned 64-bit decimal
// number with an optional leading "+", otherwise 0 (as is an absent header).
std::uint64_t content_length_total(std::optional<std::string_view> value);

// The signer named on the leaf line ("1. <name>") of the certificate chain of
// a package signature report, or nothing when the report has none.
std::optional<std::string> leaf_signer(std::string_view report);

// Whether the signature check accepts the package: the tool exited with
// status 0 and the leaf signer is exactly `expected_signer`.
bool signature_accepted(const ProcessOutput& report, std::string_view expected_signer);

// Whether the notarisation assessment accepts the package: exit status 0.
bool notarisation_accepted(const ProcessOutput& assessment);

// Runs the signature check and then the notarisation assessment.
tsr::Status verify_package(const std::string& path, PackageTools& tools, std::string_view expected_signer);

// A release the update manifest offers.
struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};

// The manifest's platform key of this system's packages.
inline constexpr std::string_view kUpdateTarget = "linux-x86_64";

// Reads an update manifest's text ({"version", "notes", "pub_date",
// "platforms": {target: {"signature", "url"}}}): the release when it is newer
// than `current` (nothing when not), with the signature text (decoded from
// the manifest's Base64) of the target's package. A manifest without the
// target fails with the text that says so ("... was not found on the
// response `platforms` object").
struct ManifestRelease {
  UpdateOffer offer;
  std::string signature;
};
tsr::Result<std::optional<ManifestRelease>> read_manifest(std::string_view text, std::string_view current,
                                                          std::string_view target = kUpdateTarget);

// What takes a verified package in place of the system installer.
using HandOver = std::function<tsr::Status(const std::string& path)>;

// One updater: its settings and tools, whether a download is running and
// the package the last download gave.
class UpdateInstaller {
 public:
  UpdateInstaller(UpdateSettings settings, std::shared_ptr<InstallerTools> tools);

  // Checks the version, downloads the package and verifies it. Refuses a
  // second download while one runs. Blocks the calling thread: run it off the
  // main thread. Never throws: an exception inside gives "download task failed: <what>".
  tsr::Result<DownloadedPackage> download_update_package(std::string_view version, const ProgressFn& progress);

  // Verifies the package once more and hands it to the system installer, or
  // to `hand_over` when given (a test run's own program); takes only the path
  // the last successful download gave.
  tsr::Status launch_update_package(const std::string& path, const HandOver& hand_over = nullptr);

  // The download itself: (path, byte count) or the message.
  tsr::Result<DownloadedPackage> download_and_verify(std::string_view version, const ProgressFn& progress);

  // Reads the manifest at the address; a newer release is offered and its
  // package's signature kept for the download. Blocks: run it off the main thread.
  tsr::Result<std::optional<UpdateOffer>> check(const std::string& manifest_address, std::string_view current_version);
  // Keeps the signature of a release's package (what a check found).
  void remember_signature(std::string_view version, std::string signature_text);
  // The updater's key, from the application's configuration.
  void set_public_key(std::string key_file_text);

  const UpdateSettings& settings() const { return settings_; }

 private:
  UpdateSettings settings_;
  std::shared_ptr<InstallerTools> tools_;
  // The package passes the signature check of the updater's key, then the tools.
  tsr::Status verify(const std::filesystem::path& path, const std::string& file_name);

  std::atomic<bool> downloading_{false};
  std::mutex last_mutex_;
  std::optional<std::filesystem::path> last_download_;  // guarded by last_mutex_
  std::mutex releases_mutex_;
  std::map<std::string, std::string, std::less<>> signatures_;  // package file name -> signature text
  std::string public_key_;  // guarded by releases_mutex_
};

// The application's updater (shipped settings, this system's tools).
UpdateInstaller& application_update_installer();

// The command bodies, on the application's updater.
tsr::Result<std::optional<UpdateOffer>> check_for_update(const std::string& manifest_address,
                                                         std::string_view current_version);
tsr::Result<DownloadedPackage> download_update_package(std::string_view version, const ProgressFn& progress);
tsr::Status launch_update_package(const std::string& path, const HandOver& hand_over = nullptr);

}  // namespace app_lib::update_installer

template <>
struct tsr::json::RecordDef<app_lib::update_installer::UpdateOffer> {
  using T = app_lib::update_installer::UpdateOffer;
  static constexpr std::string_view name = "struct UpdateOffer";
  static constexpr auto fields = std::make_tuple(field("version", &T::version), field("currentVersion", &T::current_version),
                                                 field("notes", &T::notes), field("date", &T::date));
};

template <>
struct tsr::json::RecordDef<app_lib::update_installer::DownloadedPackage> {
  static constexpr std::string_view name = "struct DownloadedPackage";
  static constexpr auto fields =
      std::make_tuple(field("path", &app_lib::update_installer::DownloadedPackage::path),
                      field("bytes", &app_lib::update_installer::DownloadedPackage::bytes));
};
