#pragma once
// Which facility commands ("plugin:<facility>|<command>") a page may call, from
// which window, and on which files and addresses. The application's own
// commands hold no rule here and are accepted from every window.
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
  void offer_folder(const std::filesystem::path& folder);
  bool folder_offered(const std::filesystem::path& folder) const;
  // Widens the file-system scopes by a folder the user chose.
  void allow_folder(const std::filesystem::path& folder, bool recursive);

  // Scope test of a file-system or opener path: absolute, with no "..",
  // no NUL, taken in its canonical form (links resolved), inside a folder of
  // the scope's patterns, a granted folder or a granted file.
  bool path_allowed(int scope_number, const std::filesystem::path& path) const;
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
  };
  std::map<std::string, std::filesystem::path> named_folders_;  // canonical
  std::vector<Folder> folders_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> offered_;
};

}  // namespace app_context
