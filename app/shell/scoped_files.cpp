/*
 * Carries out file commands by holding on to open folders instead of trusting a path twice. A
 * command reaches the granted folder from the root, compares its device and inode when the grant
 * has an identity, and goes on beneath it: open_place opens the entry itself, open_parent the
 * folder that holds it, and the system calls then work relative to that descriptor. Errors travel
 * as errno values, with one private code beside them, until the command turns them into text. The
 * one state shared between calls is the flag that chooses the walk by components.
 */
#include "shell/scoped_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <utility>
#include <vector>

#include "core/safe_write.hpp"
#include "core/save_journal.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/text.hpp"

namespace app_lib::shell::scoped {
namespace fs = std::filesystem;
using tsr::json::Value;

namespace {

// Set once openat2 answered ENOSYS (or by the tests): the walk goes one
// component at a time from then on.
std::atomic<bool> g_component_walk{false};

// Not a system error: the folder at the granted path is another one now.
constexpr int kNotTheGrantedFolder = -1;

// The private code is negative and so cannot meet an errno value; it is caught before os_reason,
// which takes system errors.
std::string reason(int err) {
  if (err == kNotTheGrantedFolder) return ": it is no longer in the folder the user chose";
  return files::os_reason(err);
}
std::string shown_text(const fs::path& p) { return tsr::text::short_prefix(p.string()); }
// The shift divides by 1048576 and drops the rest: a bound of 67108864 bytes would read as 64 MiB.
std::string larger_than_read_bound() { return ": the file is larger than " + std::to_string(kMaxReadBytes >> 20) + " MiB"; }

// Owns one descriptor, with -1 for none, and closes it at the end of its life. A move leaves -1
// behind and copies are ruled out, so no two objects close the same number, which the system may
// have given to another file by then.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // Without this check a move onto itself would close the descriptor and then keep its number.
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// An open descriptor, or the error that kept it shut.
struct Opened {
  Fd fd;
  int error = 0;
  bool ok() const { return fd.get() >= 0; }
};

Opened failed(int err) { return Opened{Fd(), err}; }
// Takes the result straight from the system call, so that errno is still that call's own when it
// is read.
Opened opened(int fd) { return fd >= 0 ? Opened{Fd(fd), 0} : failed(errno); }

// O_PATH needs no read permission on a folder that is merely passed through. With it, O_NOFOLLOW
// alone would open a link as itself; O_DIRECTORY beside it makes a link fail.
constexpr int kFolderWalk = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens `below` (relative and canonical: no "." or "..") beneath the folder
// `dir`, no component a link; `flags` are those of the last component.
Opened open_beneath(int dir, const fs::path& below, int flags) {
  flags |= O_NOFOLLOW | O_CLOEXEC;
  // An empty path means `dir` itself. Opening "." gives a new descriptor with the flags asked for,
  // which can be readable even where `dir` is an O_PATH one.
  if (below.empty()) return opened(::openat(dir, ".", flags & ~O_NOFOLLOW));
  if (!g_component_walk.load()) {
    // Zeroed, as openat2 refuses a call whose unused fields hold anything else.
    open_how how{};
    // By way of unsigned: widening a negative int directly would set the upper 32 bits, and
    // openat2 refuses flags it does not know.
    how.flags = static_cast<__u64>(static_cast<unsigned>(flags));
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, dir, below.c_str(), &how, sizeof how);
    if (fd >= 0) return Opened{Fd(static_cast<int>(fd)), 0};
    // Any other error is the answer for this path. Only a kernel without the call leads to the
    // walk below, so a path refused for a link is not tried a second way.
    if (errno != ENOSYS) return failed(errno);
    g_component_walk.store(true);
  }
  Fd current;  // empty while the walk is still at `dir`
  for (auto part = below.begin(); part != below.end(); ++part) {
    const bool last = std::next(part) == below.end();
    const int at = current.get() >= 0 ? current.get() : dir;
    // For "a/b/c" this opens "a" and "b" as folders and "c" with the caller's flags. Each step
    // starts from the folder just opened, so a folder renamed behind the walk does not lead it
    // elsewhere.
    const int fd = ::openat(at, part->c_str(), last ? flags : kFolderWalk);
    if (fd < 0) return failed(errno);
    current = Fd(fd);
  }
  return Opened{std::move(current), 0};
}

Opened open_root() { return opened(::open("/", kFolderWalk)); }

// The granted folder itself, from the root down; held to its identity when the grant is.
Opened open_folder(const PathPlace& place, int flags) {
  Opened root = open_root();
  if (!root.ok()) return root;
  // relative_path drops the leading slash; an absolute path would be refused by RESOLVE_BENEATH,
  // and in the walk it would start with "/" as a component.
  Opened folder = open_beneath(root.fd.get(), place.folder.relative_path(), flags | O_DIRECTORY);
  // A grant without an identity takes whatever real folder stands at the path now.
  if (!folder.ok() || !place.id) return folder;
  struct stat st {};
  // The identity is read from the open descriptor, not from the path again, so the folder compared
  // is the one the caller goes on with.
  if (::fstat(folder.fd.get(), &st) != 0) return failed(errno);
  // Both numbers count, as inode numbers repeat from one file system to the next.
  if (static_cast<std::uint64_t>(st.st_dev) != place.id->device || static_cast<std::uint64_t>(st.st_ino) != place.id->inode)
    return failed(kNotTheGrantedFolder);
  return folder;
}

// `flags` are for the entry that the place names. When that lies below the granted folder, the
// folder itself is opened with O_PATH alone, so it need not be readable.
Opened open_place(const PathPlace& place, int flags) {
  if (place.below.empty()) return open_folder(place, flags);
  Opened folder = open_folder(place, O_PATH);
  if (!folder.ok()) return folder;
  return open_beneath(folder.fd.get(), place.below, flags);
}

// The folder that holds the entry a place names, open for reading, and the
// entry's name in it. For the granted folder itself that is the folder above
// it, and the entry must still be the granted folder.
struct Parent {
  Opened dir;
  std::string name;
};

// For the folder "/home/a/songs" with "x/y.tsr" below it, this gives "/home/a/songs/x" and the
// name "y.tsr"; with nothing below, "/home/a" and the name "songs". The entry itself need not
// exist. A failure is carried in `dir`, which callers check before they use the name.
Parent open_parent(const PathPlace& place) {
  // Read access is asked for here, so a folder that may be searched but not listed fails, even for
  // a command that would just look up one entry.
  constexpr int kListable = O_RDONLY | O_DIRECTORY;
  if (!place.below.empty()) {
    Opened folder = open_folder(place, O_PATH);
    if (!folder.ok()) return {std::move(folder), {}};
    return {open_beneath(folder.fd.get(), place.below.parent_path(), kListable), place.below.filename().string()};
  }
  // The root has no folder above it, so a command that needs one is told the entry is busy.
  if (place.folder == place.folder.root_path()) return {failed(EBUSY), {}};
  Opened root = open_root();
  if (!root.ok()) return {std::move(root), {}};
  Parent out{open_beneath(root.fd.get(), place.folder.parent_path().relative_path(), kListable),
             place.folder.filename().string()};
  if (!out.dir.ok() || !place.id) return out;
  struct stat st {};
  // An entry that cannot be looked up passes: it may be missing, and the command's own call then
  // finds that out. One that is there must be a folder with the granted device and inode.
  if (::fstatat(out.dir.fd.get(), out.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (static_cast<std::uint64_t>(st.st_dev) != place.id->device ||
       static_cast<std::uint64_t>(st.st_ino) != place.id->inode || !S_ISDIR(st.st_mode)))
    return {failed(kNotTheGrantedFolder), {}};
  return out;
}

// The names in an open folder, "." and ".." left out; 0 or the error.
int names_in(int dir, std::vector<std::string>& names) {
  // fdopendir takes its descriptor over, so it gets one of its own and `dir` stays the caller's.
  // It is opened anew and not duplicated, since a duplicate would share the reading position.
  const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return errno;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    // Kept before close, which may set errno itself.
    const int err = errno;
    ::close(listed);
    return err;
  }
  // readdir returns null at the end and on a failure alike, and leaves errno alone at the end.
  // Cleared first, a value found after the loop means that the listing broke off.
  errno = 0;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Read before closedir, which may change errno; closedir also closes `listed`.
  const int err = errno;
  ::closedir(entries);
  return err;
}

// Removes the entry and, when it is a folder, all in it; no link is followed.
int remove_tree(int dir, const std::string& name) {
  struct stat st {};
  // An entry that has already gone counts as removed, here and at both unlinks below, so something
  // else deleting in the same tree does not make the command fail.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) {
    // Should a link have taken the folder's place since the look above, O_NOFOLLOW fails this
    // open, and what the link names keeps its contents.
    Fd inner(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inner.get() < 0) return errno;
    // The names are gathered before the first removal, because a folder that changes while it is
    // being listed may skip entries.
    std::vector<std::string> names;
    if (const int err = names_in(inner.get(), names); err != 0) return err;
    for (const std::string& n : names) {
      // The first failure ends the whole removal; what was removed before it stays removed.
      if (const int err = remove_tree(inner.get(), n); err != 0) return err;
    }
    // A folder can be unlinked only when empty, hence after its contents. An entry added since the
    // listing makes this fail with ENOTEMPTY.
    return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
  }
  return ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace

void use_component_walk(bool on) { g_component_walk.store(on); }

std::string_view read_failure_kind(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return "not-found";
    case EACCES:
    case EPERM: return "no-permission";
    // Opening a folder for reading succeeds, so open_to_read passes this code itself once it has
    // seen the type.
    case EISDIR: return "folder";
    case ELOOP: return "link-loop";
    case ENAMETOOLONG: return "name-too-long";
    case EFBIG: return "too-large";
    case kNotTheGrantedFolder: return "moved";
    default: return "unreadable";
  }
}

namespace {

// A failed read: its text, and its kind where the caller asked for it.
tsr::Error read_failure(const fs::path& shown, const std::string& why, std::string_view what, std::string* kind) {
  if (kind != nullptr) *kind = std::string(what);
  return tsr::error("cannot read " + shown_text(shown) + why);
}
tsr::Error read_failure(const fs::path& shown, int err, std::string* kind) {
  return read_failure(shown, reason(err), read_failure_kind(err), kind);
}

// The regular file a place names, open for reading and held to kMaxReadBytes;
// a folder, a pipe or a device is refused at once.
tsr::Result<Fd> open_to_read(const PathPlace& place, const fs::path& shown, std::string* kind) {
  // O_NONBLOCK keeps the open from waiting for a writer when the entry is a pipe, and O_NOCTTY
  // keeps a terminal from becoming the program's own. The type is checked afterwards on the
  // descriptor, so it belongs to the very file that is read.
  Opened file = open_place(place, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file.ok()) return read_failure(shown, file.error, kind);
  const int fd = file.fd.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return read_failure(shown, errno, kind);
  if (S_ISDIR(st.st_mode)) return read_failure(shown, EISDIR, kind);
  if (!S_ISREG(st.st_mode)) return read_failure(shown, ": it is not a regular file", "not-a-file", kind);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes)
    return read_failure(shown, larger_than_read_bound(), "too-large", kind);
  // The flag was there for the open; the reads that follow are to block as usual.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return read_failure(shown, errno, kind);
  return std::move(file.fd);
}

// Reads up to `size` bytes at `out`; 0 at the end. A file that grows past
// kMaxReadBytes while it is read (`total` so far) is refused.
tsr::Result<std::size_t> read_some(int fd, char* out, std::size_t size, std::uint64_t& total, const fs::path& shown,
                                   std::string* kind) {
  for (;;) {
    const ssize_t n = ::read(fd, out, size);
    // A signal that arrives before any byte was read is no failure, so the read is made again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return read_failure(shown, errno, kind);
    total += static_cast<std::uint64_t>(n);
    if (total > kMaxReadBytes) return read_failure(shown, larger_than_read_bound(), "too-large", kind);
    return static_cast<std::size_t>(n);
  }
}

}  // namespace

tsr::Result<std::string> read_file(const PathPlace& place, const fs::path& shown, std::string* kind) {
  auto file = open_to_read(place, shown, kind);
  if (!file.ok()) return std::move(file).take_error();
  const int fd = file.value().get();
  struct stat st {};
  // Starts at the file's present length, so a file that keeps its size needs few reads. A failed
  // fstat merely starts the buffer empty.
  std::string bytes(::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0, '\0');
  std::size_t got = 0;
  std::uint64_t total = 0;
  for (;;) {
    // A file that grew while it was read: read on, up to the limit.
    if (got == bytes.size()) bytes.resize(bytes.size() + 65536);
    // A file of 100 bytes may give 100 at the first read; the buffer then grows to 65636, and the
    // next read's 0 ends the loop. The growth above also keeps the size asked for from being 0,
    // which would look like the end of the file.
    auto n = read_some(fd, bytes.data() + got, bytes.size() - got, total, shown, kind);
    if (!n.ok()) return std::move(n).take_error();
    if (n.value() == 0) break;
    got += n.value();
  }
  bytes.resize(got);
  return bytes;
}

tsr::Result<std::string> read_json_file(const PathPlace& place, const fs::path& shown, const tsr::json::CompactBounds& bounds,
                                        std::string* kind) {
  auto file = open_to_read(place, shown, kind);
  if (!file.ok()) return std::move(file).take_error();
  const int fd = file.value().get();
  std::uint64_t total = 0;
  // `total` lives outside the callback and adds up over the pieces, so kMaxReadBytes bounds the
  // file and not one piece.
  return tsr::json::read_song_document(
      [&](char* buffer, std::size_t size) { return read_some(fd, buffer, size, total, shown, kind); }, shown_text(shown),
      bounds, kind);
}

tsr::Status write_file(const PathPlace& place, const fs::path& shown, std::string_view bytes, bool keep_existing) {
  Parent parent = open_parent(place);
  if (!parent.dir.ok()) return tsr::error("cannot write " + shown_text(shown) + reason(parent.dir.error));
  // Recorded while it is written: a save cut short leaves its temporary file to the next start's sweep.
  const fs::path folder = place.below.empty() ? place.folder.parent_path() : place.folder / place.below.parent_path();
  // It has a name so that it lives until the function returns; an unnamed result would be gone
  // before the write starts.
  const files::SaveJournal::Save save = files::page_saves().begin(parent.dir.fd.get(), folder);
  return files::write_atomically_at(parent.dir.fd.get(), parent.name, shown, bytes, keep_existing);
}

// A folder that cannot be reached, for want of permission too, gives false just as a missing entry
// does.
bool exists(const PathPlace& place) {
  Parent parent = open_parent(place);
  struct stat st {};
  return parent.dir.ok() && ::fstatat(parent.dir.fd.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

tsr::Status make_folder(const PathPlace& place, const fs::path& shown, bool recursive) {
  const auto fail = [&](int err) { return tsr::error("cannot create the folder " + shown_text(shown) + reason(err)); };
  // A folder that is already there counts as made, so repeating the command succeeds. A file or a
  // link of that name leaves EEXIST standing, and errno is kept before fstatat can change it.
  const auto made = [](int dir, const std::string& name) {
    if (::mkdirat(dir, name.c_str(), 0777) == 0) return 0;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return 0;
    return err;
  };
  if (!recursive) {
    Parent parent = open_parent(place);
    if (!parent.dir.ok()) return fail(parent.dir.error);
    if (const int err = made(parent.dir.fd.get(), parent.name); err != 0) return fail(err);
    return tsr::ok_status();
  }
  // From the granted folder down (a folder held to its identity must be
  // there); one of the program's folders is made from the root down.
  Opened start = place.id ? open_folder(place, O_PATH) : open_root();
  if (!start.ok()) return fail(start.error);
  // With an identity, "c/d" below the granted folder makes "c" and then "d". Without one, the
  // folder "/a" with "c/d" below it makes "a", "c" and "d" from the root.
  const fs::path rest = place.id ? place.below : place.folder.relative_path() / place.below;
  Fd current = std::move(start.fd);
  for (const fs::path& part : rest) {
    // Joining an empty `below` leaves a slash at the end of the path, and such a path yields an
    // empty last part, for which there is nothing to make.
    if (part.empty()) continue;
    if (const int err = made(current.get(), part.string()); err != 0) return fail(err);
    // Opened without following links, so a link put in place of the folder just made ends the
    // command instead of leading it away.
    const int next = ::openat(current.get(), part.c_str(), kFolderWalk);
    if (next < 0) return fail(errno);
    current = Fd(next);
  }
  return tsr::ok_status();
}

tsr::Status remove(const PathPlace& place, const fs::path& shown, bool recursive) {
  const auto fail = [&](int err) { return tsr::error("cannot remove " + shown_text(shown) + reason(err)); };
  Parent parent = open_parent(place);
  // Where the folder above is missing the entry is missing too, which is no failure here.
  if (!parent.dir.ok()) return parent.dir.error == ENOENT ? tsr::ok_status() : fail(parent.dir.error);
  const int dir = parent.dir.fd.get();
  if (recursive) {
    if (const int err = remove_tree(dir, parent.name); err != 0) return fail(err);
    return tsr::ok_status();
  }
  if (::unlinkat(dir, parent.name.c_str(), 0) == 0 || errno == ENOENT) return tsr::ok_status();
  // The plain unlink comes first as it takes files and links alike. Linux answers EISDIR for a
  // folder, which is then removed as an empty one; with entries in it, it fails with ENOTEMPTY and
  // stays as it was.
  if (errno != EISDIR) return fail(errno);
  if (::unlinkat(dir, parent.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return tsr::ok_status();
  return fail(errno);
}

tsr::Status rename(const PathPlace& from, const PathPlace& to, const fs::path& shown) {
  const auto fail = [&](int err) { return tsr::error("cannot rename " + shown_text(shown) + reason(err)); };
  Parent source = open_parent(from);
  if (!source.dir.ok()) return fail(source.dir.error);
  Parent target = open_parent(to);
  if (!target.dir.ok()) return fail(target.dir.error);
  // A file already at the target is replaced in one step. Nothing is copied, so two folders on
  // different file systems fail with EXDEV.
  if (::renameat(source.dir.fd.get(), source.name.c_str(), target.dir.fd.get(), target.name.c_str()) != 0)
    return fail(errno);
  return tsr::ok_status();
}

tsr::Result<Value> list_folder(const PathPlace& place, const fs::path& shown) {
  const auto fail = [&](const std::string& why) { return tsr::error("cannot read the folder " + shown_text(shown) + why); };
  Opened folder = open_place(place, O_RDONLY | O_DIRECTORY);
  if (!folder.ok()) return fail(reason(folder.error));
  std::vector<std::string> names;
  if (const int err = names_in(folder.fd.get(), names); err != 0) return fail(reason(err));
  std::map<std::string, Value> entries;  // by name, so the answer's order is fixed
  for (const std::string& name : names) {
    // `own` is the entry itself and `named` what it leads to. A link to a folder is therefore both
    // isSymlink and isDirectory, a broken link is isSymlink alone, and an entry that vanished
    // since the listing has all three false.
    struct stat own {}, named {};
    const bool link = ::fstatat(folder.fd.get(), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    const bool seen = ::fstatat(folder.fd.get(), name.c_str(), &named, 0) == 0;
    Value e = Value::object();
    e.push_member("name", Value(name));
    e.push_member("isDirectory", Value(seen && S_ISDIR(named.st_mode)));
    e.push_member("isFile", Value(seen && S_ISREG(named.st_mode)));
    e.push_member("isSymlink", Value(link));
    entries.emplace(name, std::move(e));
  }
  tsr::json::Array out;
  for (auto& [name, e] : entries) out.push_back(std::move(e));
  return Value(std::move(out));
}

tsr::Result<Value> stat(const PathPlace& place, const fs::path& shown) {
  const auto fail = [&](int err) { return tsr::error("cannot read " + shown_text(shown) + reason(err)); };
  Parent parent = open_parent(place);
  if (!parent.dir.ok()) return fail(parent.dir.error);
  struct stat st {};
  // Unlike list_folder this does not look through a link: a link to a file gives isSymlink true,
  // isFile false and the size of the link itself.
  if (::fstatat(parent.dir.fd.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
  Value out = Value::object();
  out.push_member("size", Value(static_cast<std::uint64_t>(st.st_size)));
  out.push_member("isFile", Value(S_ISREG(st.st_mode)));
  out.push_member("isDirectory", Value(S_ISDIR(st.st_mode)));
  out.push_member("isSymlink", Value(S_ISLNK(st.st_mode)));
  // Whole seconds become milliseconds, the unit of JavaScript's dates: 1700000000 gives
  // 1700000000000.
  out.push_member("mtime", Value(static_cast<double>(st.st_mtime) * 1000.0));
  return out;
}

}  // namespace app_lib::shell::scoped
