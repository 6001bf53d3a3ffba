#include "app_services/update_installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

#include "app_services/settings.hpp"
#include "fd.hpp"
#include "lines.hpp"
#include "system_error.hpp"
#include "tessiro/text.hpp"
#include "tessiro/utf8.hpp"
#include "transfer.hpp"

namespace app_lib::update_installer {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// A path as the messages show it: in double quotes, with backslash escapes
// for quotes, backslashes, control characters and bytes that are not UTF-8.
std::string quoted(const fs::path& path) {
  const std::string& bytes = path.native();
  std::string out = "\"";
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    const std::size_t n = tsr::utf8::decode(bytes, i, cp);
    if (n == 0) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xFu];
      ++i;
      continue;
    }
    switch (cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          out += "\\u{";
          if (cp >= 0x10) out += kHex[cp >> 4];
          out += kHex[cp & 0xFu];
          out += "}";
        } else {
          out.append(bytes, i, n);
        }
    }
    i += n;
  }
  return out + "\"";
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (bytes != 0 && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Empties and recreates the download folder: private to this user (0700),
// never through a symbolic link and never one that another user owns.
tsr::Result<Fd> prepare_download_folder(const fs::path& folder) {
  const auto refuse = [&](const std::string& reason) {
    return tsr::error("could not create " + quoted(folder) + ": " + reason);
  };
  const auto check = [&](const struct stat& st) -> tsr::Status {
    if (S_ISLNK(st.st_mode)) return refuse("it is a symbolic link");
    if (st.st_uid != ::geteuid()) return refuse("it belongs to another user");
    return tsr::ok_status();
  };
  std::error_code ignored;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ignored);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) {
    TSR_TRY_STATUS(check(st));
    fs::remove_all(folder, ignored);  // links inside are removed, not followed
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return refuse(system_error_text(errno));
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    const int err = errno;
    if (::lstat(folder.c_str(), &st) == 0) TSR_TRY_STATUS(check(st));
    return refuse(system_error_text(err));
  }
  if (::fstat(dir.get(), &st) != 0) return refuse(system_error_text(errno));
  TSR_TRY_STATUS(check(st));
  if (::fchmod(dir.get(), 0700) != 0) return refuse(system_error_text(errno));
  return dir;
}

// Writes all bytes; gives the system error text on failure.
std::optional<std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error_text(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// The package file as the body arrives: one 1 MiB buffer, written out
// whenever it is full, progress reported per MiB written.
class PackageWriter {
 public:
  PackageWriter(int dir, std::string name, fs::path path, const ProgressFn& progress, std::uint64_t max_bytes)
      : dir_(dir), name_(std::move(name)), path_(std::move(path)), progress_(progress), max_bytes_(max_bytes) {}

  // The final response is in: note its size and create the file.
  bool start(std::optional<std::string_view> content_length) {
    total_ = content_length_total(content_length);
    if (total_ > max_bytes_) return fail("could not download the update: the package is larger than " + size_text(max_bytes_));
    file_ = Fd(::openat(dir_, name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file_.get() < 0) return fail("could not write " + quoted(path_) + ": " + system_error_text(errno));
    buffer_.assign(kChunkBytes, '\0');
    return true;
  }

  bool take(std::string_view bytes) {
    if (file_.get() < 0 && !start(std::nullopt)) return false;
    if (downloaded_ + filled_ + bytes.size() > max_bytes_)
      return fail("could not download the update: the package is larger than " + size_text(max_bytes_));
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), buffer_.size() - filled_);
      std::copy_n(bytes.data(), n, buffer_.data() + filled_);
      filled_ += n;
      bytes.remove_prefix(n);
      if (filled_ == buffer_.size() && !flush()) return false;
    }
    return true;
  }

  // The body has ended: write the rest, close the file, report once more.
  bool finish() {
    if (file_.get() < 0 && !start(std::nullopt)) return false;
    if (!flush()) return false;
    if (::close(file_.release()) != 0) return fail("could not write the update to disk: " + system_error_text(errno));
    report();
    return true;
  }

  std::uint64_t downloaded() const { return downloaded_; }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  bool flush() {
    if (filled_ == 0) return true;
    if (auto err = write_all(file_.get(), std::string_view(buffer_.data(), filled_)))
      return fail("could not write the update to disk: " + *err);
    downloaded_ += filled_;
    filled_ = 0;
    if (downloaded_ - last_reported_ >= kChunkBytes) {
      report();
      last_reported_ = downloaded_;
    }
    return true;
  }

  void report() const {
    if (!progress_) return;
    try {
      progress_(downloaded_, total_);
    } catch (...) {
      // A lost progress report does not stop the download.
    }
  }

  bool fail(std::string message) {
    if (!failure_) failure_ = std::move(message);
    return false;
  }

  int dir_;
  std::string name_;
  fs::path path_;
  const ProgressFn& progress_;
  std::uint64_t max_bytes_;
  Fd file_;
  std::vector<char> buffer_;
  std::size_t filled_ = 0;
  std::uint64_t downloaded_ = 0;
  std::uint64_t last_reported_ = 0;
  std::uint64_t total_ = 0;
  std::optional<std::string> failure_;
};

// This system has no tool that can vouch for an installer package: the
// signature report names no signer and fails, so verification refuses.
class UnsupportedInstallerTools final : public InstallerTools {
 public:
  tsr::Result<ProcessOutput> check_signature(const std::string&) override { return refused(); }
  tsr::Result<ProcessOutput> assess_installer(const std::string&) override { return refused(); }
  tsr::Result<ProcessOutput> open_installer(const std::string&) override { return refused(); }

 private:
  static ProcessOutput refused() { return ProcessOutput{true, 1, {}}; }
};

}  // namespace

std::shared_ptr<InstallerTools> platform_installer_tools() { return std::make_shared<UnsupportedInstallerTools>(); }

UpdateSettings default_update_settings() {
  UpdateSettings s;
  s.download_base_address = std::string(settings::kDownloadBaseAddress);
  s.expected_signer = std::string(settings::kExpectedInstallerSigner);
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec || temp.empty()) temp = "/tmp";
  s.download_folder = temp / ("TessiroUpdate-" + std::to_string(::geteuid()));
  return s;
}

std::string package_file_name(std::string_view version) { return "Tessiro-Intel-" + std::string(version) + ".pkg"; }

bool is_release_version(std::string_view version) {
  std::size_t pieces = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = version.find('.', start);
    const std::string_view piece = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (piece.empty()) return false;
    for (const char c : piece) {
      if (c < '0' || c > '9') return false;
    }
    ++pieces;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return pieces == 3;
}

std::uint64_t content_length_total(std::optional<std::string_view> value) {
  if (!value) return 0;
  for (const char c : *value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return 0;
  }
  return tsr::text::parse_u64(*value).value_or(0);
}

std::optional<std::string> leaf_signer(std::string_view report) {
  bool in_chain = false;
  std::optional<std::string> signer;
  detail::for_each_line(report, [&](std::string_view raw) {
    const std::string_view line = tsr::text::trim(raw);
    if (!in_chain) {
      in_chain = line == "Certificate Chain:";
      return true;
    }
    if (line.empty()) return true;
    constexpr std::string_view kLeaf = "1. ";
    if (line.substr(0, kLeaf.size()) == kLeaf) signer = std::string(tsr::text::trim(line.substr(kLeaf.size())));
    return false;  // only the first line of the chain is the leaf
  });
  return signer;
}

bool signature_accepted(const ProcessOutput& report, std::string_view expected_signer) {
  if (!report.succeeded()) return false;
  const auto signer = leaf_signer(tsr::text::utf8_lossy(report.out));
  return signer && *signer == expected_signer;
}

bool notarisation_accepted(const ProcessOutput& assessment) { return assessment.succeeded(); }

tsr::Status verify_package(const std::string& path, InstallerTools& tools, std::string_view expected_signer) {
  auto report = tools.check_signature(path);
  if (!report.ok()) return tsr::error("could not run pkgutil: " + report.error());
  if (!signature_accepted(report.value(), expected_signer))
    return tsr::error("the downloaded installer is not signed by Orvane Labs");
  auto assessment = tools.assess_installer(path);
  if (!assessment.ok()) return tsr::error("could not run spctl: " + assessment.error());
  if (!notarisation_accepted(assessment.value()))
    return tsr::error("the downloaded installer failed the macOS notarisation check");
  return tsr::ok_status();
}

UpdateInstaller::UpdateInstaller(UpdateSettings settings, std::shared_ptr<InstallerTools> tools)
    : settings_(std::move(settings)), tools_(std::move(tools)) {}

tsr::Result<DownloadedPackage> UpdateInstaller::download_update_package(std::string_view version,
                                                                        const ProgressFn& progress) {
  if (!is_release_version(version)) return tsr::error("refusing to download for version '" + std::string(version) + "'");
  bool idle = false;
  if (!downloading_.compare_exchange_strong(idle, true)) return tsr::error("an update download is already running");
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag.store(false); }
  } done{downloading_};
  try {
    return download_and_verify(version, progress);
  } catch (const std::exception& e) {
    return tsr::error("download task failed: " + std::string(e.what()));
  } catch (...) {
    return tsr::error("download task failed: unknown error");
  }
}

tsr::Result<DownloadedPackage> UpdateInstaller::download_and_verify(std::string_view version,
                                                                    const ProgressFn& progress) {
  {
    // The folder is about to be emptied: the last package is gone.
    const std::lock_guard lock(last_mutex_);
    last_download_.reset();
  }
  const std::string name = package_file_name(version);
  const fs::path& folder = settings_.download_folder;
  TSR_TRY(dir, prepare_download_folder(folder));
  const fs::path file_path = folder / name;

  PackageWriter writer(dir.get(), name, file_path, progress, settings_.max_bytes);
  net::detail::TransferRequest request;
  request.url = settings_.download_base_address + "/" + name;
  request.client = settings_.client;
  request.connect_timeout = settings_.connect_timeout;
  request.stall_timeout = settings_.stall_timeout;
  request.on_headers = [&](long status, std::optional<std::string_view> content_length) {
    return status < 400 && writer.start(content_length);
  };
  request.on_body = [&](std::string_view bytes) { return writer.take(bytes); };
  const net::detail::TransferOutcome outcome = net::detail::perform(request);

  if (writer.failure()) return tsr::error(*writer.failure());
  if (!outcome.final_status) return tsr::error("could not download the update: " + outcome.error_text);
  if (*outcome.final_status >= 400)
    return tsr::error("could not download the update: " +
                      net::HttpError::status(static_cast<std::uint16_t>(std::min(*outcome.final_status, 65535L))).text());
  if (!outcome.completed) return tsr::error("the download was interrupted: " + outcome.error_text);
  if (!writer.finish()) return tsr::error(*writer.failure());
  if (writer.downloaded() == 0) return tsr::error("the update download was empty");

  std::error_code ec;
  fs::path canonical = fs::canonical(file_path, ec);
  if (ec) canonical = file_path;
  TSR_TRY_STATUS(verify_package(canonical.string(), *tools_, settings_.expected_signer));
  {
    const std::lock_guard lock(last_mutex_);
    last_download_ = canonical;
  }
  return DownloadedPackage{tsr::text::utf8_lossy(canonical.native()), writer.downloaded()};
}

tsr::Status UpdateInstaller::launch_update_package(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return tsr::error("the downloaded installer is no longer there");
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return tsr::error("the downloaded installer is no longer there");
  {
    const std::lock_guard lock(last_mutex_);
    if (!last_download_ || *last_download_ != canonical)
      return tsr::error("refusing to open an installer that this app did not download");
  }
  TSR_TRY_STATUS(verify_package(canonical.string(), *tools_, settings_.expected_signer));
  auto opened = tools_->open_installer(canonical.string());
  if (!opened.ok()) return tsr::error("could not open the installer: " + opened.error());
  if (!opened->succeeded()) return tsr::error("macOS refused to open the installer");
  return tsr::ok_status();
}

UpdateInstaller& application_update_installer() {
  static UpdateInstaller installer(default_update_settings(), platform_installer_tools());
  return installer;
}

tsr::Result<DownloadedPackage> download_update_package(std::string_view version, const ProgressFn& progress) {
  return application_update_installer().download_update_package(version, progress);
}

tsr::Status launch_update_package(const std::string& path) {
  return application_update_installer().launch_update_package(path);
}

}  // namespace app_lib::update_installer
