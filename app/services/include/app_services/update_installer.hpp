#pragma once
// Updates: the installer package of a release is downloaded into a private
// folder with progress reports, its signature and notarisation are checked,
// and it is handed to the system installer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// The system's installer tools: the signature report, the notarisation
// assessment and the hand-over to the system installer. Each gives the
// tool's output, or the system's error text when it cannot be started.
class InstallerTools {
 public:
  InstallerTools() = default;
  InstallerTools(const InstallerTools&) = delete;
  InstallerTools& operator=(const InstallerTools&) = delete;
  virtual ~InstallerTools() = default;
  virtual tsr::Result<ProcessOutput> check_signature(const std::string& path) = 0;
  virtual tsr::Result<ProcessOutput> assess_installer(const std::string& path) = 0;
  virtual tsr::Result<ProcessOutput> open_installer(const std::string& path) = 0;
};

// The tools of this system. Linux has none that can vouch for an installer
// package: its signature report never names a signer, so every package is
// refused as unsigned.
std::shared_ptr<InstallerTools> platform_installer_tools();

struct UpdateSettings {
  std::string download_base_address;  // https, without a trailing slash
  std::string expected_signer;        // the leaf certificate's name, exactly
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
tsr::Status verify_package(const std::string& path, InstallerTools& tools, std::string_view expected_signer);

// One updater: its settings and tools, whether a download is running and
// the package the last download gave.
class UpdateInstaller {
 public:
  UpdateInstaller(UpdateSettings settings, std::shared_ptr<InstallerTools> tools);

  // Checks the version, downloads the package and verifies it. Refuses a
  // second download while one runs. Blocks the calling thread: run it off the
  // main thread. Never throws: an exception inside gives "download task failed: <what>".
  tsr::Result<DownloadedPackage> download_update_package(std::string_view version, const ProgressFn& progress);

  // Verifies the package once more and hands it to the system installer;
  // takes only the path the last successful download gave.
  tsr::Status launch_update_package(const std::string& path);

  // The download itself: (path, byte count) or the message.
  tsr::Result<DownloadedPackage> download_and_verify(std::string_view version, const ProgressFn& progress);

  const UpdateSettings& settings() const { return settings_; }

 private:
  UpdateSettings settings_;
  std::shared_ptr<InstallerTools> tools_;
  std::atomic<bool> downloading_{false};
  std::mutex last_mutex_;
  std::optional<std::filesystem::path> last_download_;  // guarded by last_mutex_
};

// The application's updater (shipped settings, this system's tools).
UpdateInstaller& application_update_installer();

// The command bodies, on the application's updater.
tsr::Result<DownloadedPackage> download_update_package(std::string_view version, const ProgressFn& progress);
tsr::Status launch_update_package(const std::string& path);

}  // namespace app_lib::update_installer

template <>
struct tsr::json::RecordDef<app_lib::update_installer::DownloadedPackage> {
  static constexpr std::string_view name = "struct DownloadedPackage";
  static constexpr auto fields =
      std::make_tuple(field("path", &app_lib::update_installer::DownloadedPackage::path),
                      field("bytes", &app_lib::update_installer::DownloadedPackage::bytes));
};
