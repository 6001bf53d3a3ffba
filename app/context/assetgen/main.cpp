// Compiles the front end's build folder into a C++ source holding the asset
// table: every file Brotli-compressed, found by a perfect hash of its path.
// The same folder always gives the same source, byte for byte.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tessiro/base64.hpp"

#include "app_context/asset_table.hpp"
#include "app_context/perfect_hash.hpp"

namespace fs = std::filesystem;
using app_context::build_perfect_hash;
using app_context::PerfectHash;

namespace {

struct Asset {
  std::string path;
  std::vector<std::uint8_t> compressed;
};

bool sha256_source(const std::string& bytes, std::string& out) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1) {
    return false;
  }
  out = "'sha256-" + tsr::base64::encode(digest, len) + "'";
  return true;
}

// The contents of every <script> element without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) {
    const std::size_t tag_end = html.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::string tag = html.substr(pos, tag_end - pos);
    const std::size_t close = html.find("</script>", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string::npos) {
      out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    }
    pos = close;
  }
  return out;
}

std::string cxx_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void emit_bytes(std::ostream& os, const std::string& name, const std::vector<std::uint8_t>& v) {
  os << "constexpr std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i % 24 == 0) os << "\n";
    os << static_cast<unsigned>(v[i]) << ',';
  }
  os << "\n};\n";
}

void emit_displacements(std::ostream& os, const std::string& name, const PerfectHash& ph) {
  os << "constexpr Displacement " << name << "[] = {";
  for (const auto& d : ph.displacements) os << "{" << d.d1 << "u, " << d.d2 << "u}, ";
  os << "};\n";
}

int fail(const std::string& message) {
  std::fprintf(stderr, "tessiro-assetgen: %s\n", message.c_str());
  return 1;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    return fail("usage: tessiro-assetgen <front-end build folder> <output.cpp>\n"
                "       tessiro-assetgen --empty <output.cpp>   (a build without the front end)");
  }
  // Only a build asked to be without its page gets an empty table; a folder
  // that holds no page fails the build instead of leaving a program without it.
  const bool empty = std::string_view(argv[1]) == "--empty";
  const fs::path dist = argv[1];
  const fs::path output = argv[2];

  std::vector<std::string> paths;
  std::error_code ec;
  if (!empty) {
    if (!fs::is_regular_file(dist / "index.html", ec)) {
      return fail("no front-end build at " + dist.string() + " (index.html is missing)");
    }
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_regular_file() || it->is_symlink()) continue;
      paths.push_back("/" + fs::relative(it->path(), dist).generic_string());
    }
    if (ec) return fail("cannot read " + dist.string() + ": " + ec.message());
  }
  std::sort(paths.begin(), paths.end());

  std::vector<Asset> assets;
  std::vector<std::string> script_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> html_hashes;
  for (const std::string& path : paths) {
    const std::string bytes = read_file(dist / path.substr(1));
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) size = bytes.size() + 1024;
    std::vector<std::uint8_t> out(size);
    if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               out.data())) {
      return fail("compression failed for " + path);
    }
    out.resize(size);
    const auto back = app_context::brotli_decompress(out);
    const auto same_byte = [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); };
    if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end(), same_byte)) {
      return fail("compressed " + path + " does not decompress to its bytes");
    }
    std::string hash;
    if (path.size() > 3 && path.ends_with(".js")) {
      if (!sha256_source(bytes, hash)) return fail("SHA-256 failed");
      script_hashes.push_back(hash);
    }
    if (path.ends_with(".html")) {
      std::vector<std::string> own;
      for (const std::string& script : inline_scripts(bytes)) {
        if (!sha256_source(script, hash)) return fail("SHA-256 failed");
        own.push_back(hash);
      }
      if (!own.empty()) html_hashes.emplace_back(path, std::move(own));
    }
    assets.push_back({path, std::move(out)});
  }

  const auto table_hash = build_perfect_hash(paths);
  if (!table_hash) return fail("no perfect hash found for the asset paths");
  std::vector<std::string> html_paths;
  for (const auto& h : html_hashes) html_paths.push_back(h.first);
  const auto html_hash = build_perfect_hash(html_paths);
  if (!html_hash) return fail("no perfect hash found for the HTML paths");

  std::ostringstream os;
  os.imbue(std::locale::classic());
  os << "// Generated by tessiro-assetgen from the front end's build folder. Do not edit.\n"
        "#include \"app_context/asset_table.hpp\"\n\nnamespace app_context {\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    emit_bytes(os, "kData" + std::to_string(i), assets[i].compressed);
  }
  std::vector<std::size_t> by_slot(assets.size());
  for (std::size_t i = 0; i < assets.size(); ++i) by_slot[table_hash->slots[i]] = i;
  if (!assets.empty()) {
    os << "constexpr AssetEntry kEntries[] = {\n";
    for (std::size_t i : by_slot) {
      os << "    {" << cxx_string(assets[i].path) << ", kData" << i << "},\n";
    }
    os << "};\n";
    emit_displacements(os, "kDisplacements", *table_hash);
  }
  if (!script_hashes.empty()) {
    os << "constexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) os << "    " << cxx_string(h) << ",\n";
    os << "};\n";
  }
  std::vector<std::size_t> html_by_slot(html_hashes.size());
  for (std::size_t i = 0; i < html_hashes.size(); ++i) html_by_slot[html_hash->slots[i]] = i;
  for (std::size_t i = 0; i < html_hashes.size(); ++i) {
    os << "constexpr std::string_view kHtmlHashes" << i << "[] = {";
    for (const auto& h : html_hashes[i].second) os << cxx_string(h) << ", ";
    os << "};\n";
  }
  if (!html_hashes.empty()) {
    os << "constexpr HtmlHashesEntry kHtmlEntries[] = {\n";
    for (std::size_t i : html_by_slot) {
      os << "    {" << cxx_string(html_hashes[i].first) << ", kHtmlHashes" << i << "},\n";
    }
    os << "};\n";
    emit_displacements(os, "kHtmlDisplacements", *html_hash);
  }
  auto span_of = [](bool present, const char* name) {
    return present ? std::string(name) : std::string("{}");
  };
  os << "\nconstexpr std::uint64_t kKey = " << table_hash->key << "ULL;\n"
     << "const AssetTable kTable{kKey, " << span_of(!assets.empty(), "kDisplacements") << ", "
     << span_of(!assets.empty(), "kEntries") << ", "
     << span_of(!script_hashes.empty(), "kScriptHashes") << ",\n    HtmlHashes{"
     << html_hash->key << "ULL, " << span_of(!html_hashes.empty(), "kHtmlDisplacements") << ", "
     << span_of(!html_hashes.empty(), "kHtmlEntries") << "}};\n\n}  // namespace\n\n"
     << "const AssetTable& embedded_assets() { return kTable; }\n\n}  // namespace app_context\n";

  const std::string text = os.str();
  // Rewrite only on change, so an unchanged build folder rebuilds nothing.
  if (fs::exists(output) && read_file(output) == text) return 0;
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return fail("cannot write " + output.string());
  return 0;
}
