// What the app scheme serves: request paths and the folder source.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell/assets.hpp"

namespace {

using app_lib::shell::AssetStatus;
using app_lib::shell::resolve_request_path;

// An escaped dot or slash earns no milder treatment than a plain one: "/%2e%2e/etc/passwd" is
// refused just like "/../etc/passwd". Repeated slashes collapse and a trailing slash asks for that
// folder's index.html, while a bad escape, a NUL byte or a lone 0xff byte refuses the whole path.
TEST(AppScheme, RequestPathsAreResolvedOrRefused) {
  struct Case {
    const char* url_path;
    std::optional<std::string> resolved;
  };
  const Case cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/app.js", "assets/app.js"},
      {"//assets//app.js", "assets/app.js"},
      {"/fonts/", "fonts/index.html"},
      {"/my%20song.json", "my song.json"},
      {"/../etc/passwd", std::nullopt},
      {"/%2e%2e/etc/passwd", std::nullopt},
      {"/a/%2E%2E/%2e%2E/etc/passwd", std::nullopt},
      {"/..%2fetc%2fpasswd", std::nullopt},
      {"/./index.html", std::nullopt},
      {"/a%5c..%5cb", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/a%zz", std::nullopt},
      {"/a%ff", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url_path);
    EXPECT_EQ(resolve_request_path(c.url_path), c.resolved);
  }
}

TEST(AppScheme, AFolderSourceServesOnlyWhatStaysInsideIt) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("tsr-assets-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // The seed can repeat between runs and a failed ASSERT leaves before the cleanup at the end, so
  // old files may still be here; create_symlink below throws if its link already exists.
  fs::remove_all(base);
  fs::create_directories(base / "dist" / "assets");
  std::ofstream(base / "dist" / "index.html") << "<p>hi</p>";
  std::ofstream(base / "dist" / "assets" / "app.js") << "let a;";
  std::ofstream(base / "secret.txt") << "secret";
  // The two links escape in different ways. leak.txt is itself a link, while up/secret.txt is an
  // ordinary file reached through a linked folder, so looking only at the last path component
  // would miss it.
  fs::create_symlink(base / "secret.txt", base / "dist" / "leak.txt");
  fs::create_directory_symlink(base, base / "dist" / "up");

  const app_lib::shell::DirectoryAssetSource source((base / "dist").string());
  const auto index = source.get("index.html");
  ASSERT_EQ(index.status, AssetStatus::Found);
  EXPECT_EQ(index.asset.body, "<p>hi</p>");
  EXPECT_EQ(index.asset.mime_type, "text/html");
  EXPECT_EQ(source.get("assets/app.js").asset.mime_type, "text/javascript");
  EXPECT_EQ(source.get("leak.txt").status, AssetStatus::Refused);
  EXPECT_EQ(source.get("up/secret.txt").status, AssetStatus::Refused);
  EXPECT_EQ(source.get("missing.css").status, AssetStatus::NotFound);
  EXPECT_EQ(source.get("assets").status, AssetStatus::NotFound);  // a folder is no file
  fs::remove_all(base);
}

TEST(AppScheme, TheBuiltInPageIsServedWithoutAFrontEndBuild) {
  const app_lib::shell::BuiltinAssetSource source;
  const auto page = source.get("index.html");
  ASSERT_EQ(page.status, AssetStatus::Found);
  // The marker has to occur somewhere in the page; its position doesn't matter.
  EXPECT_NE(page.asset.body.find("__TESSIRO__"), std::string::npos);
  EXPECT_EQ(source.get("app.js").status, AssetStatus::NotFound);
}

}  // namespace
