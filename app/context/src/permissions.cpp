#include "app_context/permissions.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <sys/stat.h>

namespace app_context {
namespace fs = std::filesystem;

namespace {

// The manifest is the catalogue key and the facility goes into the command key. They differ for
// the core sets: "core:window" is catalogued under that name, but its commands are called as
// "plugin:window|title".
struct FacilityDefaults {
  const char* manifest;
  const char* facility;  // the "<facility>" part of the command name
  std::vector<std::string> commands;
};

// Default sets of the facilities the main window is granted.
std::vector<FacilityDefaults> facility_defaults() {
  return {
      {"core:app", "app",
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
        "remove_listener"}},
      {"core:event", "event", {"listen", "unlisten", "emit", "emit_to"}},
      {"core:image", "image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"core:menu", "menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"core:path", "path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"core:resources", "resources", {"close"}},
      {"core:tray", "tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"core:webview", "webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"core:window", "window",
       {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
        "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
        "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
        "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "scale_factor", "theme", "title"}},
      {"dialog", "dialog", {"ask", "confirm", "message", "save", "open"}},
      {"process", "process", {"exit", "restart"}},
      {"updater", "updater", {"check", "download", "install", "download_and_install"}},
  };
}

// Takes the command by value, so the caller's copy keeps its underscores: "allow-" and "get_by_id"
// give "allow-get-by-id".
std::string permission_name(std::string_view prefix, std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return std::string(prefix) + command;
}

// Whether path lies inside folder (recursive: at any depth) or is the folder
// itself; no component below the folder may be hidden (start with a dot).
bool is_within(const fs::path& path, const fs::path& folder, bool recursive) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // trailing separator of the folder
    // Whole components are compared, so "/data/web2" is not taken to lie inside "/data/web".
    if (p == path.end() || *p != *f) return false;
  }
  if (p == path.end()) return true;  // the folder itself
  // Starts at the first component below the folder, so a dot name in the folder's own path does
  // not count against the target.
  for (auto q = p; q != path.end(); ++q) {
    if (q->native().starts_with('.')) return false;
  }
  // Without recursive only direct children pass: below "/a/b", "/a/b/c" is accepted and "/a/b/c/d"
  // is not.
  return recursive || std::next(p) == path.end();
}

// Absolute, with no "..", no NUL and no empty name: refused before anything
// is resolved otherwise.
bool plain_path(const fs::path& path) {
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return false;
  // Matches whole components only, so a file name such as "a..b" still passes.
  return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// Canonical absolute form; the last components may not exist yet (a file to be
// written), so only the existing prefix is resolved through the file system.
std::optional<fs::path> canonical_form(const fs::path& path) {
  if (!plain_path(path)) return std::nullopt;
  std::error_code ec;
  // Links in the existing part are followed: if "/tmp/link" points to "/data", "/tmp/link/new.mid"
  // becomes "/data/new.mid". The error_code overload turns a failed lookup into a refusal instead
  // of an exception.
  fs::path out = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  for (const auto& part : out) {
    if (part == "..") return std::nullopt;
  }
  return out;
}

// The canonical form of the entry a path names itself: its folder resolved
// as canonical_form does, its last component as it stands (a link there
// stays the link).
std::optional<fs::path> canonical_entry(const fs::path& path) {
  if (!plain_path(path)) return std::nullopt;
  // Normalising drops "." parts but keeps a trailing slash. "/a/b/" then has no file name, and the
  // next line cuts it to "/a/b" so that "b" is the entry.
  fs::path entry = path.lexically_normal();
  if (!entry.has_filename() && entry != entry.root_path()) entry = entry.parent_path();
  // The root has no parent folder and no name to split off, so it is returned as it is.
  if (entry == entry.root_path()) return entry;
  const auto folder = canonical_form(entry.parent_path());
  if (!folder) return std::nullopt;
  // Only the folder part was resolved. A link is therefore judged by where it lies, not by where
  // it points.
  return *folder / entry.filename();
}

// Whether `inner` is `outer` or lies anywhere below it.
bool holds(const fs::path& outer, const fs::path& inner) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// The identity of a folder itself (a link is not one).
std::optional<FolderId> folder_id(const fs::path& folder) {
  // lstat does not follow a link in the last component, so a link to a folder fails the S_ISDIR
  // test. Device and inode together tell the folder apart from another one present at the same
  // path.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  // This check must come first, because stepping back from s.end() by a longer suffix would leave
  // the string.
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) {
                      // tolower is undefined for negative values other than EOF, and a plain char
                      // holding a non-ASCII byte can be negative.
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

}  // namespace

// Matches the whole text, with '?' for one character and '*' for any run, going back only to the
// latest '*'. For "ma*n" on "main", the star first takes nothing, "n" fails against "i", the star
// then takes "i", and "n" matches the end.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remembers where the star stands and where its run begins; it is first tried with an empty
      // run.
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star swallows one more character and matching resumes just after
      // it. Earlier stars need no retry, since the latest one can absorb whatever they would have.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Text is used up and trailing stars are skipped; any pattern left over is an unmatched
  // requirement.
  return p == pattern.size();
}

// Takes no lock, as no other thread can hold the object yet. The catalogue only describes what
// add_capability may hand out; what the main window may call comes from the grant calls further
// down.
PermissionTable::PermissionTable(const std::string& product_site) {
  // Catalogue: one manifest per facility, each command with its allow and
  // deny permission; "core" joins the nine core default sets.
  std::vector<std::string> core_sets;
  for (const auto& f : facility_defaults()) {
    PermissionManifest m;
    m.default_set = f.commands;
    for (const auto& c : f.commands) {
      m.permissions[permission_name("allow-", c)] = {c};
      m.permissions[permission_name("deny-", c)] = {};
    }
    catalogue_[f.manifest] = std::move(m);
    if (std::string_view(f.manifest).starts_with("core:")) core_sets.push_back(f.manifest);
  }
  catalogue_["core"].default_set = core_sets;
  // These commands are not in the window default set, so a capability has to name them, for
  // example "core:window:allow-set-theme".
  for (const char* extra : {"close", "destroy", "set_theme"}) {
    catalogue_["core:window"].permissions[permission_name("allow-", extra)] = {extra};
  }
  catalogue_["core:webview"].permissions["allow-set-webview-zoom"] = {"set_webview_zoom"};
  // Indexing the catalogue creates the "fs" manifest on first use. Its default set stays empty, so
  // "fs:default" is a known permission that adds no command.
  for (const char* c : {"mkdir", "open", "read_file", "remove", "rename", "write", "write_file",
                        "exists", "read_dir", "read_text_file"}) {
    catalogue_["fs"].permissions[permission_name("allow-", c)] = {c};
  }
  for (const char* c : {"open_url", "open_path", "reveal_item_in_dir"}) {
    catalogue_["opener"].permissions[permission_name("allow-", c)] = {c};
  }
  // open_path is left out of the default set and must be asked for by its own permission.
  catalogue_["opener"].default_set = {"open_url", "reveal_item_in_dir"};
  catalogue_["log"].permissions["allow-log"] = {"log"};

  // Files one grant for the "main" window under a key such as "plugin:fs|open". A scope of nullopt
  // means the command has no numbered scope.
  auto grant = [this](const std::string& facility, const std::string& command,
                      std::optional<int> scope_number) {
    Grant g;
    g.windows = {"main"};
    g.scope = scope_number;
    allowed_["plugin:" + facility + "|" + command].push_back(std::move(g));
  };
  for (const auto& f : facility_defaults()) {
    for (const auto& c : f.commands) grant(f.facility, c, std::nullopt);
  }
  grant("window", "close", std::nullopt);
  grant("window", "destroy", std::nullopt);
  grant("window", "set_theme", std::nullopt);
  grant("webview", "set_webview_zoom", std::nullopt);
  // The number picks the scope whose patterns limit the command's argument. Commands sharing a
  // number share their limits, so a change to scope 3 affects open, write, write_file and exists
  // together.
  grant("opener", "open_url", 1);
  grant("opener", "open_path", 2);
  grant("fs", "open", 3);
  grant("fs", "write", 3);
  grant("fs", "write_file", 3);
  grant("fs", "read_file", 4);
  grant("fs", "read_text_file", 4);
  // Whether a name is taken, wherever the page may write it (an export's set looks for all its names first).
  grant("fs", "exists", 3);
  grant("fs", "rename", 5);
  grant("fs", "remove", 6);
  grant("fs", "mkdir", 7);

  // The page reaches the program's own folders, and in the Downloads folder
  // only writes and opens the kinds of file it exports there; the web view's
  // own storage below the data and cache folders stays the shell's.
  const auto path = [](std::string pattern) { return ScopeValue{ScopeValue::Kind::path, std::move(pattern)}; };
  scopes_[1].allow.push_back({ScopeValue::Kind::url, product_site + "/*"});
  for (int n = 2; n <= 7; ++n) {
    for (const char* own : {"$PROJECTS/**", "$APPCONFIG/**", "$APPDATA/**", "$APPCACHE/**"}) scopes_[n].allow.push_back(path(own));
    for (const char* shell_only : {"$APPDATA/webview/**", "$APPCACHE/webview/**"}) scopes_[n].deny.push_back(path(shell_only));
  }
  // Scope 2 serves open_path and scope 3 the writing commands. Scope 4 is not extended, so these
  // patterns do not let the page read the exported files back.
  for (int n : {2, 3}) {
    for (const char* exported : {"$DOWNLOAD/*.mid", "$DOWNLOAD/*.pdf", "$DOWNLOAD/*.musicxml"})
      scopes_[n].allow.push_back(path(exported));
  }
}

// Returns copies of the grants that fit the caller, so the result stays valid after the lock is
// released. An unknown command and one granted only to other windows give the same nullopt.
std::optional<std::vector<Grant>> PermissionTable::check(std::string_view command,
                                                         const CallOrigin& origin) const {
  std::lock_guard lock(mutex_);
  const auto it = allowed_.find(command);
  if (it == allowed_.end()) return std::nullopt;
  std::vector<Grant> out;
  for (const Grant& g : it->second) {
    // A grant marked local_only does not count for a call that came from outside the application.
    if (g.local_only && !origin.from_application) continue;
    const bool window_ok = std::any_of(g.windows.begin(), g.windows.end(), [&](const auto& p) {
      return glob_match(p, origin.window);
    });
    // An empty webview list means no restriction, whereas an empty window list matches nothing,
    // since any_of over an empty range is false.
    const bool webview_ok =
        g.webviews.empty() || std::any_of(g.webviews.begin(), g.webviews.end(),
                                          [&](const auto& p) { return glob_match(p, origin.webview); });
    if (window_ok && webview_ok) out.push_back(g);
  }
  // A returned list is therefore never empty, and testing the optional alone is enough.
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<CommandScope> PermissionTable::scope(int number) const {
  std::lock_guard lock(mutex_);
  const auto it = scopes_.find(number);
  if (it == scopes_.end()) return std::nullopt;
  return it->second;
}

// Grants one permission's commands to a window, on top of the existing grants.
// "core:event:default" for "keyboard" splits into manifest "core:event" and id "default", and adds
// "plugin:event|listen" among others. An unknown manifest or id returns false before anything is
// changed; repeating a call stores the grants and the identifier again.
bool PermissionTable::add_capability(const std::string& identifier, const std::string& window,
                                     const std::string& permission) {
  std::lock_guard lock(mutex_);
  // "<manifest>:<identifier>": the manifest name may itself hold a colon.
  const std::size_t colon = permission.rfind(':');
  if (colon == std::string::npos) return false;
  const auto manifest = catalogue_.find(permission.substr(0, colon));
  if (manifest == catalogue_.end()) return false;
  const std::string id = permission.substr(colon + 1);
  std::vector<std::string> commands;
  if (id == "default") {
    commands = manifest->second.default_set;
  } else if (const auto p = manifest->second.permissions.find(id);
             p != manifest->second.permissions.end()) {
    commands = p->second;
  } else {
    return false;
  }
  // Cuts the five characters of "core:" so that the key has the same form as the constructor's;
  // with the prefix left in, check would not find the grant.
  const std::string facility = manifest->first.starts_with("core:")
                                   ? manifest->first.substr(5)
                                   : manifest->first;
  for (const auto& c : commands) {
    Grant g;
    g.windows = {window};
    allowed_["plugin:" + facility + "|" + c].push_back(std::move(g));
  }
  capabilities_.push_back(identifier);
  return true;
}

void PermissionTable::set_folders(const std::map<std::string, fs::path>& folders) {
  // Built before the lock is taken, which keeps file system lookups out of the locked section.
  std::map<std::string, fs::path> resolved;
  for (const auto& [name, folder] : folders) {
    if (const auto canonical = canonical_form(folder)) resolved.emplace(name, *canonical);
  }
  std::lock_guard lock(mutex_);
  // Replaces the earlier set entirely. A folder that could not be resolved is missing here, and
  // patterns naming it match nothing.
  named_folders_ = std::move(resolved);
}

// Opens a single file to the path scopes. The canonical form is stored because place_canonical
// compares it for equality with an equally resolved target. A path that cannot be resolved is
// ignored silently.
void PermissionTable::grant_file(const fs::path& file) {
  const auto canonical = canonical_form(file);
  if (!canonical || !canonical->has_filename()) return;
  std::lock_guard lock(mutex_);
  if (std::find(files_.begin(), files_.end(), *canonical) == files_.end()) files_.push_back(*canonical);
}

// Accepts a stored path only if it still is its own canonical form. If a component has since
// become a link, the resolved path differs from the stored one and the grant is refused.
bool PermissionTable::grant_remembered_file(const fs::path& file) {
  const auto canonical = canonical_form(file);
  if (!canonical || *canonical != file || !canonical->has_filename()) return false;
  // grant_file takes the lock itself, so it must not be held here.
  grant_file(*canonical);
  return true;
}

// Only notes the folder for folder_offered. Offering gives no access, because place_canonical does
// not look at this list.
void PermissionTable::offer_folder(const fs::path& folder) {
  const auto canonical = canonical_form(folder);
  if (!canonical) return;
  std::lock_guard lock(mutex_);
  if (std::find(offered_.begin(), offered_.end(), *canonical) == offered_.end()) offered_.push_back(*canonical);
}

bool PermissionTable::folder_offered(const fs::path& folder) const {
  const auto canonical = canonical_form(folder);
  if (!canonical) return false;
  std::lock_guard lock(mutex_);
  // Needs the exact folder: a subfolder of an offered one does not count as offered.
  return std::find(offered_.begin(), offered_.end(), *canonical) != offered_.end();
}

std::optional<FolderId> PermissionTable::allow_folder(const fs::path& folder, bool recursive) {
  const auto canonical = canonical_form(folder);
  // Allowing the root would open the whole file system to every path scope.
  if (!canonical || *canonical == canonical->root_path()) return std::nullopt;
  // Fails when the folder does not exist or is not a directory, so an entry in folders_ has had an
  // identity when it was added.
  const auto id = folder_id(*canonical);
  if (!id) return std::nullopt;
  std::lock_guard lock(mutex_);
  folders_.push_back({*canonical, recursive, *id});
  return id;
}

// Like allow_folder, but the path must still be canonical, and a given id must match the folder
// now at that path. Without an id, whichever folder is there is accepted.
std::optional<FolderId> PermissionTable::allow_remembered_folder(const fs::path& folder, bool recursive,
                                                                 const std::optional<FolderId>& id) {
  const auto canonical = canonical_form(folder);
  if (!canonical || *canonical != folder || folder == folder.root_path()) return std::nullopt;
  const auto now = folder_id(folder);
  if (!now || (id && *id != *now)) return std::nullopt;
  std::lock_guard lock(mutex_);
  folders_.push_back({folder, recursive, *now});
  return now;
}

bool PermissionTable::path_allowed(int scope_number, const fs::path& path, bool whole_tree) const {
  return place(scope_number, path, true, whole_tree).has_value();
}

// With follow_last a link is judged by its destination, otherwise by its own location. Resolving
// happens before place_canonical takes the lock.
std::optional<PathPlace> PermissionTable::place(int scope_number, const fs::path& path, bool follow_last,
                                                bool whole_tree) const {
  const auto target = follow_last ? canonical_form(path) : canonical_entry(path);
  if (!target) return std::nullopt;
  return place_canonical(scope_number, *target, whole_tree);
}

// Expects an already resolved target, since it only compares paths. The order decides the outcome:
// deny patterns first, then allow patterns, then files and folders the user handed over. An
// unknown scope number is refused.
std::optional<PathPlace> PermissionTable::place_canonical(int scope_number, const fs::path& target,
                                                          bool whole_tree) const {
  std::lock_guard lock(mutex_);
  const auto it = scopes_.find(scope_number);
  if (it == scopes_.end()) return std::nullopt;
  // Splits the target into folder and remainder: "/d/a/b.mid" in "/d" leaves "a/b.mid". The folder
  // itself would give ".", which is cleared to an empty path.
  const auto at = [&](const fs::path& folder, std::optional<FolderId> id = std::nullopt) {
    fs::path below = target.lexically_relative(folder);
    if (below == ".") below.clear();
    return PathPlace{folder, id, std::move(below)};
  };
  // The folder a pattern names and whether the target matches it.
  struct Match {
    fs::path folder;
    bool matched = false;
    bool tree = false;  // the pattern takes the folder at any depth
  };
  // An empty Match, returned for URL values, unknown folder names and unsupported pattern shapes,
  // neither allows nor denies.
  auto match = [&](const ScopeValue& v) -> Match {
    if (v.kind != ScopeValue::Kind::path || !v.pattern.starts_with('$')) return {};
    const std::size_t slash = v.pattern.find('/');
    if (slash == std::string::npos) return {};
    const auto folder = named_folders_.find(v.pattern.substr(1, slash - 1));
    if (folder == named_folders_.end()) return {};
    const std::string rest = v.pattern.substr(slash + 1);
    if (rest == "**") return {folder->second, is_within(target, folder->second, true), true};
    if (rest.ends_with("/**")) {
      const fs::path inner = folder->second / rest.substr(0, rest.size() - 3);
      return {inner, is_within(target, inner, true), true};
    }
    if (rest.starts_with("*.")) {
      // Takes only direct, non-hidden children. Dropping the star leaves ".mid", which is compared
      // without regard to case, so "Song.MID" passes.
      return {folder->second, target.parent_path() == folder->second && !target.filename().native().starts_with('.') &&
                                  ends_with_ci(target.filename().native(), rest.substr(1))};
    }
    return {};
  };
  for (const ScopeValue& v : it->second.deny) {
    const Match m = match(v);
    // For an operation on a whole tree, a target above a denied folder is refused as well: acting
    // on all of $APPDATA would also reach $APPDATA/webview.
    if (m.matched || (whole_tree && m.tree && !m.folder.empty() && holds(target, m.folder))) return std::nullopt;
  }
  for (const ScopeValue& v : it->second.allow) {
    if (const Match m = match(v); m.matched) return at(m.folder);
  }
  // What the user handed over widens the scopes of the program's folders.
  const bool path_scope = std::any_of(it->second.allow.begin(), it->second.allow.end(),
                                      [](const ScopeValue& v) { return v.kind == ScopeValue::Kind::path; });
  // A scope holding only URL patterns must not gain file access through the user's files and
  // folders.
  if (!path_scope) return std::nullopt;
  if (std::find(files_.begin(), files_.end(), target) != files_.end()) return at(target.parent_path());
  for (const Folder& f : folders_) {
    if (is_within(target, f.path, f.recursive)) return at(f.path, f.id);
  }
  return std::nullopt;
}

// Narrows scope 2 to existing regular files of three kinds. The extension is read from the
// resolved target, so a link named "a.pdf" is judged by the file it leads to.
bool PermissionTable::open_path_allowed(const fs::path& path) const {
  if (!path_allowed(2, path)) return false;
  std::error_code ec;
  const fs::path target = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(target, ec)) return false;
  const std::string name = target.filename().string();
  return ends_with_ci(name, ".pdf") || ends_with_ci(name, ".mid") ||
         ends_with_ci(name, ".musicxml");
}

bool PermissionTable::url_allowed(int scope_number, std::string_view url) const {
  std::lock_guard lock(mutex_);
  const auto it = scopes_.find(scope_number);
  if (it == scopes_.end()) return false;
  auto matches = [&](const ScopeValue& v) {
    if (v.kind != ScopeValue::Kind::url || !v.pattern.ends_with("/*")) return false;
    // Because the slash stays, a host that merely begins with the permitted host's name does not
    // match.
    const std::string_view prefix(v.pattern.data(), v.pattern.size() - 1);  // keeps the "/"
    // Blanks, line breaks and backslashes are refused anywhere in the address, since URL parsers
    // may drop them or read a backslash as a slash.
    return url.starts_with(prefix) &&
           url.find_first_of(" \t\r\n\\") == std::string_view::npos;
  };
  if (std::any_of(it->second.deny.begin(), it->second.deny.end(), matches)) return false;
  return std::any_of(it->second.allow.begin(), it->second.allow.end(), matches);
}

// Counts distinct command keys, not grants: giving an already granted command to a second window
// leaves the number unchanged.
std::size_t PermissionTable::command_count() const {
  std::lock_guard lock(mutex_);
  return allowed_.size();
}

std::vector<std::string> PermissionTable::capabilities() const {
  std::lock_guard lock(mutex_);
  return capabilities_;
}

}  // namespace app_context
