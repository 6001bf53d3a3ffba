// The generator run on a small build folder: reproducible output, the script
// hashes of every script file and of the page shell's inline script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {
namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run(const fs::path& dist, const fs::path& out) {
  const std::string cmd =
      std::string("'") + TSR_ASSETGEN + "' '" + dist.string() + "' '" + out.string() + "'";
  return std::system(cmd.c_str());
}

TEST(AssetGenerator, SameFolderSameSource) {
  const fs::path root = fs::temp_directory_path() / "tsr-assetgen-test";
  fs::remove_all(root);
  fs::create_directories(root / "dist" / "assets");
  std::ofstream(root / "dist" / "index.html")
      << "<!doctype html><html><body><script>window.global = window;</script>"
         "<script type=\"module\" src=\"./assets/index-1.js\"></script></body></html>";
  std::ofstream(root / "dist" / "assets" / "index-1.js") << "export const a = 1;\n";
  // Bytes above 0x7f must survive the round-trip check.
  std::ofstream(root / "dist" / "assets" / "index-1.css") << "body::after{content:\"\xE2\x80\xA6\xFF\"}";
  ASSERT_EQ(run(root / "dist", root / "a.cpp"), 0);
  ASSERT_EQ(run(root / "dist", root / "b.cpp"), 0);
  const std::string a = read(root / "a.cpp");
  EXPECT_EQ(a, read(root / "b.cpp"));
  // sha256 of "export const a = 1;\n" and of "window.global = window;".
  EXPECT_NE(a.find("'sha256-"), std::string::npos);
  EXPECT_NE(a.find("\"/assets/index-1.js\""), std::string::npos);
  EXPECT_NE(a.find("\"/index.html\""), std::string::npos);
  // A folder without a page fails, so no program is built without it; only
  // --empty, asked for by name, gives an empty table.
  EXPECT_NE(run(root / "missing", root / "c.cpp"), 0);
  fs::create_directories(root / "no-page" / "assets");
  std::ofstream(root / "no-page" / "assets" / "index-1.js") << "export const a = 1;\n";
  EXPECT_NE(run(root / "no-page", root / "c.cpp"), 0);
  EXPECT_FALSE(fs::exists(root / "c.cpp"));
  ASSERT_EQ(run("--empty", root / "d.cpp"), 0);
  EXPECT_EQ(read(root / "d.cpp").find("kEntries"), std::string::npos);
  fs::remove_all(root);
}

}  // namespace
