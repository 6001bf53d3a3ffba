/*
 * Finds, downloads, checks and opens a newer release of the application. A check reads a JSON
 * manifest and stores the release's signature under the package's file name; a download looks that
 * entry up, so with an updater key set the check has to come first. The download streams the
 * package through PackageWriter into an emptied private folder, verifies it, and only then records
 * its path. A launch accepts just that path and verifies the file again before handing it over.
 * releases_mutex_ guards the key and signatures, last_mutex_ the recorded path, and downloading_
 * admits one download at a time.
 */
#include "app_services/update_installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

#include "app_services/minisign.hpp"
#include "app_services/settings.hpp"
#include "fd.hpp"
#include "lines.hpp"
#include "system_error.hpp"
#include "tessiro/base64.hpp"
#include "tessiro/json/parse.hpp"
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
    // A length of 0 means the bytes here are not UTF-8. Stepping over one byte only lets a valid
    // character right after a bad byte still be read.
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

// Picks the largest unit that divides the count exactly, so nothing is rounded: 2147483648 gives
// "2 GiB", 1536 MiB stays "1536 MiB" and 1500 gives "1500 bytes". Zero would divide by both units,
// so it is kept out of them and reads "0 bytes".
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
  // A parent that could not be made shows up as a mkdir failure below, so the error can be dropped
  // here.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ignored);
  struct stat st {};
  // lstat describes a link itself, where stat would describe its target and the link test in check
  // could not fire.
  if (::lstat(folder.c_str(), &st) == 0) {
    TSR_TRY_STATUS(check(st));
    fs::remove_all(folder, ignored);  // links inside are removed, not followed
  }
  // EEXIST is let through because remove_all may have failed, its error being ignored, or the name
  // may have been taken again in between. The open and fstat below then decide whether the folder
  // found there is acceptable.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return refuse(system_error_text(errno));
  // O_NOFOLLOW makes open fail on a link put at this name after the check above. From here on the
  // descriptor stands for the folder, whatever the path comes to name.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    // The lstat may overwrite errno, so it is saved first. A link or a foreign owner is then
    // reported as such in place of the plain open error.
    const int err = errno;
    if (::lstat(folder.c_str(), &st) == 0) TSR_TRY_STATUS(check(st));
    return refuse(system_error_text(err));
  }
  if (::fstat(dir.get(), &st) != 0) return refuse(system_error_text(errno));
  // Repeats the owner check on the opened descriptor, because the path could have changed between
  // the first check and the open.
  TSR_TRY_STATUS(check(st));
  // A folder that already existed keeps its old mode, and the umask can cut the mode given to
  // mkdir, so 0700 is set explicitly.
  if (::fchmod(dir.get(), 0700) != 0) return refuse(system_error_text(errno));
  return dir;
}

// Writes all bytes; gives the system error text on failure.
std::optional<std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked, so the loop drops the written part and goes on with
    // the rest. A call interrupted by a signal is repeated.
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
  // Keeps the number of dir without owning it and only a reference to progress, so both must
  // outlive the writer. path serves the messages; the file itself is created by name inside dir.
  PackageWriter(int dir, std::string name, fs::path path, const ProgressFn& progress, std::uint64_t max_bytes)
      : dir_(dir), name_(std::move(name)), path_(std::move(path)), progress_(progress), max_bytes_(max_bytes) {}

  // The final response is in: note its size and create the file.
  bool start(std::optional<std::string_view> content_length) {
    // A missing or unreadable length gives 0, which passes the size test below; take() then holds
    // the limit as the bytes arrive.
    total_ = content_length_total(content_length);
    if (total_ > max_bytes_) return fail("could not download the update: the package is larger than " + size_text(max_bytes_));
    // Opening relative to the checked folder's descriptor keeps the file inside that folder.
    // O_NOFOLLOW refuses a link at the name, and 0600 gives access to the owner only.
    file_ = Fd(::openat(dir_, name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file_.get() < 0) return fail("could not write " + quoted(path_) + ": " + system_error_text(errno));
    buffer_.assign(kChunkBytes, '\0');
    return true;
  }

  bool take(std::string_view bytes) {
    if (file_.get() < 0 && !start(std::nullopt)) return false;
    // Adds up the bytes already written, those waiting in the buffer and the new ones, so the
    // piece that would cross the limit is not copied, even when the announced size was smaller or
    // absent. Reaching max_bytes_ exactly is allowed.
    if (downloaded_ + filled_ + bytes.size() > max_bytes_)
      return fail("could not download the update: the package is larger than " + size_text(max_bytes_));
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), buffer_.size() - filled_);
      std::copy_n(bytes.data(), n, buffer_.data() + filled_);
      filled_ += n;
      bytes.remove_prefix(n);
      // A full buffer is flushed at once, so filled_ is below the buffer's size at the start of
      // each round. That makes n at least 1 and the loop always moves on.
      if (filled_ == buffer_.size() && !flush()) return false;
    }
    return true;
  }

  // The body has ended: write the rest, close the file, report once more.
  bool finish() {
    if (file_.get() < 0 && !start(std::nullopt)) return false;
    if (!flush()) return false;
    // close can report a late write error, so it is called by hand and its result checked.
    // release() gives up the descriptor first, which keeps file_ from closing the same number
    // again.
    if (::close(file_.release()) != 0) return fail("could not write the update to disk: " + system_error_text(errno));
    // flush() stays silent about a last part below 1 MiB, so this call covers it: a package of 2.5
    // MiB is reported at 1, 2 and 2.5 MiB.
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
    // The first message is kept, because a later failure may only follow from it. The constant
    // false lets a caller record the reason and stop in one statement.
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

// The desktop's opener in place of the installer tools of other systems; the
// updater's signature check is what vouches for the package here.
class LinuxInstallerTools final : public InstallerTools {
 public:
  tsr::Status vouch(const std::string&, std::string_view) override { return tsr::ok_status(); }
  tsr::Status hand_to_installer(const std::string& path) override {
    auto opened = run_captured({"/usr/bin/xdg-open", path});
    if (!opened.ok()) return tsr::error("could not open the installer: " + opened.error());
    if (!opened->succeeded()) return tsr::error("the desktop refused to open the installer");
    return tsr::ok_status();
  }
};

// The largest manifest read.
constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

// "1.2.3", with an optional leading "v", as three numbers.
std::optional<std::array<std::uint64_t, 3>> release_numbers(std::string_view version) {
  if (version.starts_with('v')) version.remove_prefix(1);
  // The form is checked once the "v" is gone, so the loop below finds exactly three pieces. A
  // piece of digits that parse_u64 refuses still gives no result.
  if (!is_release_version(version)) return std::nullopt;
  std::array<std::uint64_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = version.find('.');
    const auto n = tsr::text::parse_u64(version.substr(0, dot));
    if (!n) return std::nullopt;
    out[i] = *n;
    version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
  }
  return out;
}

}  // namespace

std::shared_ptr<InstallerTools> platform_installer_tools() { return std::make_shared<LinuxInstallerTools>(); }

// Passes itself as the tools, so verify_package comes back to this object's check_signature and
// assess_installer.
tsr::Status PackageTools::vouch(const std::string& path, std::string_view expected_signer) {
  return verify_package(path, *this, expected_signer);
}

tsr::Status PackageTools::hand_to_installer(const std::string& path) {
  auto opened = open_installer(path);
  if (!opened.ok()) return tsr::error("could not open the installer: " + opened.error());
  if (!opened->succeeded()) return tsr::error("macOS refused to open the installer");
  return tsr::ok_status();
}

UpdateSettings default_update_settings() {
  UpdateSettings s;
  s.download_base_address = std::string(settings::kDownloadBaseAddress);
  s.expected_signer = std::string(settings::kExpectedInstallerSigner);
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  // Falls back to /tmp when the system names no usable folder. The effective user id ends the
  // folder name, so accounts that share one temp folder do not run into each other's folder and
  // its owner check.
  if (ec || temp.empty()) temp = "/tmp";
  s.download_folder = temp / ("TessiroUpdate-" + std::to_string(::geteuid()));
  return s;
}

// The same name is the last part of the download address, the file in the folder and the key in
// signatures_, so a change here affects all three.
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

// 0 stands for an unknown size: no header, a byte other than tab or printable ASCII, and text that
// is not a number all give it.
std::uint64_t content_length_total(std::optional<std::string_view> value) {
  if (!value) return 0;
  for (const char c : *value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return 0;
  }
  return tsr::text::parse_u64(*value).value_or(0);
}

// Skips to the "Certificate Chain:" line, then judges the first non-empty line after it: "1. Some
// Name" gives "Some Name", and anything else there gives no signer. The callback returns true to
// be given the next line.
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
  // The whole name must match; a signer that merely contains or begins with the expected name is
  // refused, and so is a report without a leaf.
  return signer && *signer == expected_signer;
}

bool notarisation_accepted(const ProcessOutput& assessment) { return assessment.succeeded(); }

// The signer is judged first, so a package signed by someone else never reaches the assessment. A
// tool that could not be run refuses the package as well, with a message of its own.
tsr::Status verify_package(const std::string& path, PackageTools& tools, std::string_view expected_signer) {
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

tsr::Result<std::optional<ManifestRelease>> read_manifest(std::string_view text, std::string_view current,
                                                          std::string_view target) {
  const auto parsed = tsr::json::parse(text);
  if (!parsed.ok() || !parsed.value().is_object()) return tsr::error("the update manifest is not a JSON object");
  const tsr::json::Value& m = parsed.value();
  const tsr::json::Value* version = m.find("version");
  if (version == nullptr || !version->is_string()) return tsr::error("the update manifest names no version");
  const auto offered = release_numbers(version->as_string());
  const auto installed = release_numbers(current);
  if (!offered) return tsr::error("the update manifest's version is not a release number");
  // Arrays compare number by number from the left, so 1.10.0 is newer than 1.9.9, which a text
  // comparison would get wrong. An empty optional means there is nothing to offer. Returning
  // before the platform lookup spares an up-to-date application an error about a missing platform.
  if (!installed || *offered <= *installed) return std::optional<ManifestRelease>();
  const tsr::json::Value* platforms = m.find("platforms");
  const tsr::json::Value* entry = platforms != nullptr && platforms->is_object() ? platforms->find(target) : nullptr;
  if (entry == nullptr || !entry->is_object())
    return tsr::error("the platform `" + std::string(target) + "` was not found on the response `platforms` object");
  const tsr::json::Value* signature = entry->find("signature");
  const auto decoded = signature != nullptr && signature->is_string() ? tsr::base64::decode(signature->as_string())
                                                                      : std::nullopt;
  if (!decoded) return tsr::error("the update manifest gives no readable signature for `" + std::string(target) + "`");
  ManifestRelease out;
  // The "v" is dropped because is_release_version refuses it: "v1.4.0" is offered as "1.4.0",
  // which the download accepts and which leads to the same signature key.
  out.offer.version = version->as_string().starts_with('v') ? version->as_string().substr(1) : version->as_string();
  out.offer.current_version = std::string(current);
  // Notes and date are optional: a missing or non-string value leaves the field empty and does not
  // fail the manifest.
  const auto text_of = [&](std::string_view key) -> std::optional<std::string> {
    const tsr::json::Value* v = m.find(key);
    return v != nullptr && v->is_string() ? std::optional<std::string>(v->as_string()) : std::nullopt;
  };
  out.offer.notes = text_of("notes");
  out.offer.date = text_of("pub_date");
  out.signature.assign(decoded->begin(), decoded->end());
  return std::optional<ManifestRelease>(std::move(out));
}

UpdateInstaller::UpdateInstaller(UpdateSettings settings, std::shared_ptr<InstallerTools> tools)
    : settings_(std::move(settings)), tools_(std::move(tools)), public_key_(settings_.public_key) {}

void UpdateInstaller::set_public_key(std::string key_file_text) {
  const std::lock_guard lock(releases_mutex_);
  public_key_ = std::move(key_file_text);
}

// Keyed by file name because verify() knows the package only by that. A later check of the same
// version replaces the earlier signature.
void UpdateInstaller::remember_signature(std::string_view version, std::string signature_text) {
  const std::lock_guard lock(releases_mutex_);
  signatures_.insert_or_assign(package_file_name(version), std::move(signature_text));
}

tsr::Result<std::optional<UpdateOffer>> UpdateInstaller::check(const std::string& manifest_address,
                                                               std::string_view current_version) {
  std::string body;
  bool too_large = false;
  net::detail::TransferRequest request;
  request.url = manifest_address;
  request.client = settings_.client;
  request.connect_timeout = settings_.connect_timeout;
  request.stall_timeout = settings_.stall_timeout;
  request.total_timeout = std::chrono::seconds(120);
  request.on_headers = [](long status, std::optional<std::string_view>) { return status < 400; };
  request.on_body = [&](std::string_view bytes) {
    // Tested before appending, so body never grows past the limit; a manifest of exactly 1048576
    // bytes is still accepted.
    too_large = body.size() + bytes.size() > kMaxManifestBytes;
    if (!too_large) body.append(bytes);
    return !too_large;
  };
  const net::detail::TransferOutcome outcome = net::detail::perform(request);
  // The order of these tests picks the message. A callback that stops the transfer also leaves it
  // incomplete, so the size and the status are looked at before the client's own text.
  if (too_large) return tsr::error("could not check for updates: the manifest is larger than 1 MiB");
  if (!outcome.final_status) return tsr::error("could not check for updates: " + outcome.error_text);
  if (*outcome.final_status >= 400)
    return tsr::error("could not check for updates: " +
                      net::HttpError::status(static_cast<std::uint16_t>(std::min(*outcome.final_status, 65535L))).text());
  if (!outcome.completed) return tsr::error("could not check for updates: " + outcome.error_text);
  TSR_TRY(release, read_manifest(body, current_version));
  if (!release) return std::optional<UpdateOffer>();
  // Stored before the offer is returned, so a download started from that offer finds its
  // signature.
  remember_signature(release->offer.version, std::move(release->signature));
  return std::optional<UpdateOffer>(std::move(release->offer));
}

tsr::Status UpdateInstaller::verify(const fs::path& path, const std::string& file_name) {
  std::string key_text, signature;
  {
    // Both values are copied under the lock and used after it, so reading and checking a large
    // package does not hold up a check or a key change.
    const std::lock_guard lock(releases_mutex_);
    key_text = public_key_;
    if (const auto it = signatures_.find(file_name); it != signatures_.end()) signature = it->second;
  }
  if (!key_text.empty()) {
    const auto key = minisign::read_public_key(key_text);
    if (!key.ok()) return tsr::error("the updater's key is not readable: " + key.error());
    if (signature.empty()) return tsr::error("no signature is known for " + file_name + ": check for updates first");
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // A file that could not be opened leaves the stream failed, neither good nor at its end, and
    // is refused here.
    if (!in.good() && !in.eof()) return tsr::error("could not read the downloaded update");
    if (auto checked = minisign::verify(bytes, signature, key.value()); !checked.ok())
      return tsr::error("the downloaded update does not carry Tessiro's signature: " + checked.error());
  }
  return tools_->vouch(path.string(), settings_.expected_signer);
}

tsr::Result<DownloadedPackage> UpdateInstaller::download_update_package(std::string_view version,
                                                                        const ProgressFn& progress) {
  if (!is_release_version(version)) return tsr::error("refusing to download for version '" + std::string(version) + "'");
  bool idle = false;
  // Tests and sets the flag in one step, so of two calls at the same moment only one goes on. done
  // is built after this, because a refused caller must not clear the flag of the running download.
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
  // A package that did not arrive whole or failed a check does not stay.
  struct RemoveUnlessKept {
    int dir;
    const std::string& name;
    bool keep = false;
    ~RemoveUnlessKept() {
      // Locals are destroyed in reverse order, so dir is still open here. If the file was never
      // created, unlinkat fails and that is ignored.
      if (!keep) ::unlinkat(dir, name.c_str(), 0);
    }
  } cleanup{dir.get(), name};
  net::detail::TransferRequest request;
  request.url = settings_.download_base_address + "/" + name;
  request.client = settings_.client;
  request.connect_timeout = settings_.connect_timeout;
  // No total_timeout is set: a large package may take as long as it needs, provided bytes keep
  // arriving within the stall limit.
  request.stall_timeout = settings_.stall_timeout;
  request.on_headers = [&](long status, std::optional<std::string_view> content_length) {
    // A refused status does not reach the writer, so writer.failure() stays empty and the status
    // message below is the one given.
    return status < 400 && writer.start(content_length);
  };
  request.on_body = [&](std::string_view bytes) { return writer.take(bytes); };
  const net::detail::TransferOutcome outcome = net::detail::perform(request);

  // Comes first because a full disk or an oversized package also ends the transfer, and the
  // client's text would hide that reason.
  if (writer.failure()) return tsr::error(*writer.failure());
  if (!outcome.final_status) return tsr::error("could not download the update: " + outcome.error_text);
  if (*outcome.final_status >= 400)
    return tsr::error("could not download the update: " +
                      net::HttpError::status(static_cast<std::uint16_t>(std::min(*outcome.final_status, 65535L))).text());
  if (!outcome.completed) return tsr::error("the download was interrupted: " + outcome.error_text);
  // Has to come before verify(): until then the last part of the package may still be in the
  // buffer and not in the file.
  if (!writer.finish()) return tsr::error(*writer.failure());
  if (writer.downloaded() == 0) return tsr::error("the update download was empty");

  std::error_code ec;
  // Resolves links in the temp folder's path, so the recorded path can be compared with the
  // canonical path that launch_update_package works out.
  fs::path canonical = fs::canonical(file_path, ec);
  if (ec) canonical = file_path;
  TSR_TRY_STATUS(verify(canonical, name));
  // Set only after the checks have passed; each earlier return leaves it false and the file is
  // removed.
  cleanup.keep = true;
  {
    const std::lock_guard lock(last_mutex_);
    last_download_ = canonical;
  }
  return DownloadedPackage{tsr::text::utf8_lossy(canonical.native()), writer.downloaded()};
}

tsr::Status UpdateInstaller::launch_update_package(const std::string& path, const HandOver& hand_over) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return tsr::error("the downloaded installer is no longer there");
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return tsr::error("the downloaded installer is no longer there");
  {
    const std::lock_guard lock(last_mutex_);
    // Comparing canonical paths lets another spelling of the same file through and refuses other
    // files. During a download nothing is recorded, so a launch is refused then too.
    if (!last_download_ || *last_download_ != canonical)
      return tsr::error("refusing to open an installer that this app did not download");
  }
  // The file may have changed since it was downloaded, so it is checked again. Its file name is
  // the key its signature was stored under.
  TSR_TRY_STATUS(verify(canonical, canonical.filename().string()));
  // A callback that is given replaces the platform's own tools altogether.
  if (hand_over) return hand_over(canonical.string());
  return tools_->hand_to_installer(canonical.string());
}

UpdateInstaller& application_update_installer() {
  // Built on the first call, which the language makes thread-safe. The free functions below share
  // this one object, so a signature found by a check is there for the download.
  static UpdateInstaller installer(default_update_settings(), platform_installer_tools());
  return installer;
}

tsr::Result<DownloadedPackage> download_update_package(std::string_view version, const ProgressFn& progress) {
  return application_update_installer().download_update_package(version, progress);
}

tsr::Status launch_update_package(const std::string& path, const HandOver& hand_over) {
  return application_update_installer().launch_update_package(path, hand_over);
}

tsr::Result<std::optional<UpdateOffer>> check_for_update(const std::string& manifest_address,
                                                         std::string_view current_version) {
  return application_update_installer().check(manifest_address, current_version);
}

}  // namespace app_lib::update_installer
