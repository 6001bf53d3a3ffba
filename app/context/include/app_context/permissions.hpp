#pragma once
// Which facility commands ("plugin:<facility>|<command>") a page may call, from
// which window, and on which files and addresses. The application's own
// commands hold no rule here and are accepted from every window.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_context {

struct Grant {
  bool local_only = true;               // only pages the application serves itself
  std::vector<std::string> windows;     // glob patterns of window labels
  std::vector<std::string> webviews;    // glob patterns; empty = any web view
  std::optional<int> scope;             // number of the command scope
};

// A path pattern names one of the program's folders ("$PROJECTS",
// "$APPCONFIG", "$APPDATA", "$APPCACHE", "$DOWNLOAD") and what below it:
// "/**" any depth, "/*.ext" a file of that kind straight inside. Nothing
// below the folder whose name starts with a dot matches (hidden files, and
// the folders that hold keys, shells' settings and programs started at
// login). An address pattern is a site followed by "/*".
struct ScopeValue {
  enum class Kind { path, url };
  Kind kind = Kind::path;
  std::string pattern;  // "$PROJECTS/**", "$DOWNLOAD/*.pdf" or "https://site/*"
};

struct CommandScope {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

// One facility's permission manifest, reduced to what the application names:
// its default set and the commands of each named permission.
struct PermissionManifest {
  std::vector<std::string> default_set;                          // command names
  std::map<std::string, std::vector<std::string>> permissions;  // identifier -> commands
};

// Which folder a path names on its file system (device and inode number):
// what a grant is held to, so that another folder or a link put in its place
// later is not taken for it.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FolderId&, const FolderId&) = default;
};

// Where a path lies in a scope: the folder that lets it in (one of the
// program's folders, a granted folder, or the folder of a granted file), the
// folder's identity when the grant is held to one, and the rest of the path
// below the folder ("" for the folder itself). Both parts are canonical: the
// path is reached by opening `folder` and then `below`, one real folder after
// the other, never through a link.
struct PathPlace {
  std::filesystem::path folder;
  std::optional<FolderId> id;
  std::filesystem::path below;
};

struct CallOrigin {
  std::string window;
  std::string webview;
  bool from_application = true;  // the page was served by the application's own scheme
};

bool glob_match(std::string_view pattern, std::string_view text);

class PermissionTable {
 public:
  // The resolved table of the desktop program (114 commands, scopes 1 to 7).
  explicit PermissionTable(const std::string& product_site);
  PermissionTable(const PermissionTable&) = delete;
  PermissionTable& operator=(const PermissionTable&) = delete;

  // Grants that match, or nothing when the command is refused.
  std::optional<std::vector<Grant>> check(std::string_view command, const CallOrigin& origin) const;
  std::optional<CommandScope> scope(int number) const;

  // Run-time capability: every command of a catalogue permission
  // ("core:event:default") granted to one window pattern.
  bool add_capability(const std::string& identifier, const std::string& window,
                      const std::string& permission);

  // Where the folders of the path patterns are ("PROJECTS" -> the projects
  // folder, ...); a pattern whose folder is not set matches nothing.
  void set_folders(const std::map<std::string, std::filesystem::path>& folders);

  // What the user handed over in a native dialog or from the desktop: a file
  // is granted at once (that file alone); a folder is only offered, and
  // allow_folder grants it when the page asks for it.
  void grant_file(const std::filesystem::path& file);
  // A file granted in an earlier run: only while its path is its own
  // canonical form (no link in its place or above it); answers whether it is.
  bool grant_remembered_file(const std::filesystem::path& file);
  void offer_folder(const std::filesystem::path& folder);
  bool folder_offered(const std::filesystem::path& folder) const;
  // Widens the file-system scopes by a folder the user chose (taken on its
  // canonical form) and answers the identity the grant is held to; nothing,
  // and no grant, when it is not an existing folder.
  std::optional<FolderId> allow_folder(const std::filesystem::path& folder, bool recursive);
  // A grant of an earlier run: only when the path is still a folder reached
  // through no link (it is its own canonical form) and, when `id` is given,
  // still that very folder. Answers the identity it is held to now.
  std::optional<FolderId> allow_remembered_folder(const std::filesystem::path& folder, bool recursive,
                                                  const std::optional<FolderId>& id);

  // Scope test of a file-system or opener path: absolute, with no "..",
  // no NUL, taken in its canonical form (links resolved), inside a folder of
  // the scope's patterns, a granted folder or a granted file.
  // With `whole_tree` (a rename or a remove, which carries everything below
  // the path with it) a path that holds a denied one is refused too.
  bool path_allowed(int scope_number, const std::filesystem::path& path, bool whole_tree = false) const;
  // Where the path lies in the scope, as path_allowed decides it. With
  // `follow_last` false the last component is taken as it is, not resolved
  // (a write, rename or remove acts on a link itself, not on what it names).
  std::optional<PathPlace> place(int scope_number, const std::filesystem::path& path, bool follow_last,
                                 bool whole_tree = false) const;
  // The opener's path rule on top of its scope: an existing regular file
  // ending in .pdf, .mid or .musicxml (the system opener runs other kinds).
  bool open_path_allowed(const std::filesystem::path& path) const;
  bool url_allowed(int scope_number, std::string_view url) const;

  std::size_t command_count() const;
  std::size_t manifest_count() const { return catalogue_.size(); }
  std::vector<std::string> capabilities() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Grant>, std::less<>> allowed_;
  std::map<int, CommandScope> scopes_;
  std::map<std::string, PermissionManifest, std::less<>> catalogue_;
  std::vector<std::string> capabilities_;
  struct Folder {
    std::filesystem::path path;
    bool recursive;
    FolderId id;
  };
  std::optional<PathPlace> place_canonical(int scope_number, const std::filesystem::path& target,
                                           bool whole_tree) const;
  std::map<std::string, std::filesystem::path> named_folders_;  // canonical
  std::vector<Folder> folders_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> offered_;
};

}  // namespace app_context
