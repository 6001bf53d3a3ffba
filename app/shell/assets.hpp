#pragma once
// What the app scheme serves: an asset source answers a request path with a
// file's bytes, its MIME type and the headers to send with it.
//
// The shell resolves the request path first (resolve_request_path): the
// source only ever sees a clean relative path. A source still checks that
// the canonical form of what it opens stays inside its root.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app_lib::shell {

struct Asset {
  std::string mime_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given
};

enum class AssetStatus { Found, NotFound, Refused };

struct AssetLookup {
  AssetStatus status = AssetStatus::NotFound;
  Asset asset;
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // relative_path: segments joined by "/", none empty, ".", ".." or with a
  // backslash or NUL; never starts with "/".
  virtual AssetLookup get(const std::string& relative_path) const = 0;
};

// The request path of a tessiro://localhost/ URL as a relative asset path:
// percent-decoded; "/" and "" mean "index.html"; refused (nothing) when any
// segment is "." or "..", or it holds a backslash or NUL, or it is not UTF-8.
std::optional<std::string> resolve_request_path(std::string_view url_path);

// The MIME type for a file name's extension ("application/octet-stream" when unknown).
std::string mime_type_for(std::string_view path);

// Files below a folder; anything whose canonical path leaves the folder
// (through a symbolic link, for instance) is refused.
class DirectoryAssetSource final : public AssetSource {
 public:
  explicit DirectoryAssetSource(std::string root);
  AssetLookup get(const std::string& relative_path) const override;

 private:
  std::string root_;  // canonical
};

// The small page served when there is no front-end build: it proves the bridge.
class BuiltinAssetSource final : public AssetSource {
 public:
  AssetLookup get(const std::string& relative_path) const override;
};

}  // namespace app_lib::shell
