#include "core/safe_write.hpp"

#include "tessiro/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace app_lib::files {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempPrefix = ".tessiro-save-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempDigits = 16;
constexpr std::time_t kDay = 24 * 60 * 60;
// A random name that is taken (or was planted) is not used; a few fresh ones
// are tried before the write gives up.
constexpr int kTempAttempts = 4;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes and reports the close's own error (a full disk may show only here).
  int close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "<name>.tessiro-write" and "<name>.ts-save-<ms>-<n>.tmp": the temporary
// files of earlier versions, which took no lock.
bool is_legacy_temp_name(std::string_view name) {
  constexpr std::string_view kOldShell = ".tessiro-write";
  if (name.size() > kOldShell.size() && name.ends_with(kOldShell)) return true;
  if (!name.ends_with(kTempSuffix)) return false;
  const std::string_view rest = name.substr(0, name.size() - kTempSuffix.size());
  const std::size_t at = rest.rfind(".ts-save-");
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view numbers = rest.substr(at + std::string_view(".ts-save-").size());
  const std::size_t dash = numbers.find('-');
  return dash != std::string_view::npos && all_digits(numbers.substr(0, dash)) && all_digits(numbers.substr(dash + 1));
}

// The permission bits a new file gets: 0666 less the process's mask, read
// without changing it.
mode_t new_file_mode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    try {
      return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
    } catch (...) {
      break;
    }
  }
  return 0644;
}

bool write_all(int fd, std::string_view bytes, int& err) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Gives the file `from` in the folder the name `to` only while no entry has
// that name: 0, or the error (EEXIST when the name is taken). The look and the
// move are one step of the file system's: a rename that replaces nothing, or,
// where the file system has no such rename (NFS), a hard link, which is never
// made over an entry. A file system with neither (FAT through FUSE) gets the
// look just before a plain rename.
int move_to_free_name(int dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
    ::unlinkat(dir, from.c_str(), 0);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  struct stat st {};
  if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string random_temp_name() {
  std::array<unsigned char, kTempDigits / 2> raw{};
  if (::getrandom(raw.data(), raw.size(), 0) != static_cast<ssize_t>(raw.size())) {
    std::random_device device;
    for (auto& b : raw) b = static_cast<unsigned char>(device());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(kTempPrefix);
  for (const unsigned char b : raw) {
    out += kHex[b >> 4];
    out += kHex[b & 0xFu];
  }
  return out += kTempSuffix;
}

bool is_temp_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size()) return false;
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  for (const char c : name.substr(kTempPrefix.size(), kTempDigits))
    if (!is_hex_digit(c)) return false;
  return true;
}

std::string os_reason(int err) {
  if (err == 0) return "";
  return ": " + std::error_code(err, std::generic_category()).message() + " (os error " + std::to_string(err) + ")";
}

void sweep_stray_temps(const fs::path& folder, std::time_t now) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) sweep_stray_temps_at(dir.get(), now);
}

void sweep_stray_temps_at(int dir, std::time_t now) {
  const int listed = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return;
  }
  ::rewinddir(entries);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    if (is_temp_name(name) || is_legacy_temp_name(name)) names.push_back(name);
  }
  ::closedir(entries);
  for (const std::string& name : names) {
    const bool ours = is_temp_name(name);
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (!ours) {
      if (st.st_mtime < now && now - st.st_mtime > kDay) ::unlinkat(dir, name.c_str(), 0);
      continue;
    }
    // A writer holds its file until the rename: a file nobody holds is stray.
    Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat held {};
    if (::fstat(fd.get(), &held) == 0 && held.st_ino == st.st_ino && held.st_dev == st.st_dev)
      ::unlinkat(dir, name.c_str(), 0);
  }
}

tsr::Status write_atomically(const fs::path& target, std::string_view bytes, const TempName& temp_name) {
  auto written = replace_file(target, bytes, {false, temp_name});
  if (!written.ok()) return tsr::error("cannot write " + tsr::text::short_prefix(target.string()) + ": " + written.error());
  return written;
}

tsr::Status write_atomically_at(int dir, const std::string& name, const fs::path& shown, std::string_view bytes,
                                bool keep_existing) {
  ReplaceOptions options;
  options.keep_existing = keep_existing;
  auto written = replace_file_at(dir, name, bytes, options);
  if (!written.ok()) return tsr::error("cannot write " + tsr::text::short_prefix(shown.string()) + ": " + written.error());
  return written;
}

tsr::Status replace_file(const fs::path& target, std::string_view bytes, const ReplaceOptions& options) {
  if (!target.has_filename() || target.filename() == "." || target.filename() == "..")
    return tsr::error("not a file name");
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return tsr::error(os_reason(errno).substr(2));
  return replace_file_at(dir.get(), target.filename().string(), bytes, options);
}

tsr::Status replace_file_at(int dir, const std::string& target_name, std::string_view bytes,
                            const ReplaceOptions& options) {
  // The reasons below begin with ": " (as os_reason gives them); the answer drops it.
  const auto fail = [](const std::string& reason) { return tsr::error(reason.substr(2)); };
  const TempName& temp_name = options.temp_name;
  if (target_name.empty() || target_name == "." || target_name == ".." || target_name.find('/') != std::string::npos)
    return fail(": not a file name");

  struct stat st {};
  mode_t mode = 0;
  const bool taken = ::fstatat(dir, target_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (taken && options.keep_existing) return fail(os_reason(EEXIST));
  if (taken && !(S_ISLNK(st.st_mode) && options.replace_link)) {
    if (S_ISLNK(st.st_mode)) return fail(": it is a symbolic link, which Tessiro does not write through");
    if (S_ISDIR(st.st_mode)) return fail(os_reason(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(": it is not a regular file");
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT && !S_ISLNK(st.st_mode)) {
    return fail(os_reason(errno));
  } else {
    mode = new_file_mode();
  }

  sweep_stray_temps_at(dir, std::time(nullptr));

  Fd file;
  std::string name;
  int err = EEXIST;
  for (int attempt = 0; attempt < kTempAttempts && file.get() < 0; ++attempt) {
    name = temp_name();
    Fd created(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created.get() < 0) {
      err = errno;
      if (err == EEXIST || err == ELOOP) continue;  // taken, or a planted link: never followed
      return fail(os_reason(err));
    }
    struct stat own {};
    // Another writer's sweep may have taken the file before the lock was on.
    if (::flock(created.get(), LOCK_EX) != 0 || ::fstat(created.get(), &own) != 0 || own.st_nlink == 0) continue;
    file = Fd(created.release());
  }
  if (file.get() < 0) return fail(": no temporary file could be made beside it" + os_reason(err));

  const auto give_up = [&](int e) {
    file.reset();
    ::unlinkat(dir, name.c_str(), 0);
    return fail(os_reason(e));
  };
  if (!write_all(file.get(), bytes, err)) return give_up(err);
  if (::fsync(file.get()) != 0) return give_up(errno);
  if (::fchmod(file.get(), mode) != 0) return give_up(errno);
  if (options.keep_existing) {
    // Whatever took the name while the bytes were written keeps it.
    if (const int moved = move_to_free_name(dir, name, target_name); moved != 0) return give_up(moved);
  } else {
    // A link put in the target's place while the bytes were written is not replaced either.
    if (::fstatat(dir, target_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) &&
        !(S_ISLNK(st.st_mode) && options.replace_link)) {
      file.reset();
      ::unlinkat(dir, name.c_str(), 0);
      return fail(S_ISLNK(st.st_mode) ? ": it is a symbolic link, which Tessiro does not write through"
                                      : ": it is not a regular file");
    }
    if (::renameat(dir, name.c_str(), dir, target_name.c_str()) != 0) return give_up(errno);
  }
  // The lock goes with the close, after the rename: the file is the target now.
  if (const int closed = file.close_checked(); closed != 0) return fail(os_reason(closed));
  if (::fsync(dir) != 0 && errno != EINVAL) return fail(os_reason(errno));
  return tsr::ok_status();
}

}  // namespace app_lib::files
