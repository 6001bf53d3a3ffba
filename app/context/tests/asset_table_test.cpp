/*
 * Tests the path from a file name to served bytes: the perfect hash picks a slot, the lookup
 * confirms the name, the stream is decompressed, and request resolution falls back to the page
 * shell. TableFixture builds a table from a map of names and contents, so each test controls which
 * assets exist. The last part covers serving by an already decoded path, with the policy header
 * added to pages only.
 */
#include "app_context/asset_table.hpp"
#include "app_context/page_access.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app_context/perfect_hash.hpp"
#include "table_fixture.hpp"

namespace {
using namespace app_context;
using app_context::testing::TableFixture;

// Gives two fixed names and 38 numbered ones. The number grows by 7919 each time, so no path
// repeats although the ten stems do; the first is "/assets/index-10000000.css".
std::vector<std::string> generated_paths() {
  std::vector<std::string> paths = {"/index.html", "/favicon.png"};
  const char* stems[] = {"index", "PianoRollView", "NotationView", "stepEntry", "musicFont",
                         "KeyboardWindow", "exportScore", "window", "webview", "opener"};
  for (int i = 0; paths.size() < 40; ++i) {
    paths.push_back("/assets/" + std::string(stems[i % 10]) + "-" +
                    std::to_string(10000000 + i * 7919) + (i % 3 == 0 ? ".css" : ".js"));
  }
  return paths;
}

TEST(PerfectHash, FortyPathsTakeFortyDistinctSlots) {
  const auto paths = generated_paths();
  ASSERT_EQ(paths.size(), 40u);
  const auto ph = build_perfect_hash(paths).value();
  // Forty paths over eight displacements means five paths to a displacement on average.
  EXPECT_EQ(ph.displacements.size(), 8u);
  std::set<std::size_t> slots;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::size_t slot = perfect_hash_slot(ph.key, ph.displacements, paths.size(), paths[i]);
    // The slot computed at lookup time must agree with the one the builder assigned, or entries
    // would be stored where they are not searched for.
    EXPECT_EQ(slot, ph.slots[i]) << paths[i];
    slots.insert(slot);
  }
  // Forty different slots in a table of forty leave neither a collision nor a gap.
  EXPECT_EQ(slots.size(), 40u);
  // Reproducible: the same paths give the same key and displacements.
  const auto again = build_perfect_hash(paths).value();
  EXPECT_EQ(again.key, ph.key);
  EXPECT_EQ(again.slots, ph.slots);
}

TEST(AssetTable, LookupMissesNearNames) {
  std::map<std::string, std::string> files;
  for (const auto& p : generated_paths()) files[p] = "contents of " + p;
  TableFixture fx(files);
  for (const auto& p : generated_paths()) {
    const auto bytes = get_asset(fx.table, p);
    ASSERT_TRUE(bytes) << p;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "contents of " + p);
  }
  // A perfect hash sends unknown names to some slot as well, so the lookup has to compare the full
  // path. These names differ by a missing last character, one changed character or letter case, or
  // are empty.
  for (const char* miss : {"/index.htm", "/Index.html", "/INDEX.HTML", "/indeX.html",
                           "/favicon.pnh", "/assets/index-10000000.JS", "", "/"}) {
    EXPECT_EQ(lookup_asset(fx.table, miss), nullptr) << miss;
  }
}

std::string text(const ResolvedAsset& a) { return std::string(a.bytes.begin(), a.bytes.end()); }

TEST(AssetTable, RequestResolutionFallbacks) {
  TableFixture fx({{"/index.html", "<!doctype html>shell"},
                   {"/about.html", "<!doctype html>about"},
                   {"/help/index.html", "<!doctype html>help"},
                   {"/assets/app-1.js", "console.log(1)"}});
  const std::string origin = "tessiro://localhost";
  // An exact name wins, after query, fragment and percent escapes are dealt with: "%31" is "1".
  // Next come "/about.html" for "/about" and "/help/index.html" for "/help/". Unknown names,
  // undecodable text such as "%ff%fe" and foreign origins all end at the shell.
  const std::pair<const char*, const char*> cases[] = {
      {"tessiro://localhost/", "/index.html"},
      {"tessiro://localhost", "/index.html"},
      {"tessiro://localhost/index.html?surface=keyboard", "/index.html"},
      {"tessiro://localhost/assets/app-1.js#x", "/assets/app-1.js"},
      {"tessiro://localhost/assets/app-%31.js", "/assets/app-1.js"},
      {"tessiro://localhost/about", "/about.html"},
      {"tessiro://localhost/help/", "/help/index.html"},
      {"tessiro://localhost/assets/missing-2.js", "/index.html"},
      {"tessiro://localhost/some/route", "/index.html"},
      {"tessiro://localhost/%ff%fe", "/index.html"},
      {"https://elsewhere.example/assets/app-1.js", "/index.html"},
  };
  for (const auto& [url, path] : cases) {
    const auto r = resolve_asset_request(fx.table, url, origin);
    ASSERT_TRUE(r.ok()) << url;
    EXPECT_EQ(r->path, path) << url;
  }
  const auto js = resolve_asset_request(fx.table, "tessiro://localhost/assets/app-1.js", origin);
  EXPECT_EQ(js->mime_type, "text/javascript");
  EXPECT_EQ(text(*js), "console.log(1)");
  const auto html = resolve_asset_request(fx.table, "tessiro://localhost/", origin);
  EXPECT_EQ(html->mime_type, "text/html");

  std::vector<std::string> log;
  (void)resolve_asset_request(fx.table, "tessiro://localhost/nope", origin,
                              [&](const std::string& line) { log.push_back(line); });
  // A name with no match logs three lines before the shell answers, and the first one names the
  // next candidate.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "asset /nope not found; trying /nope.html");
}

TEST(AssetTable, BrokenStreamsAndMissingShell) {
  TableFixture fx({{"/index.html", "<!doctype html>shell"}, {"/assets/a.js", "a"}});
  // The entry can still be found by name, but its stream no longer decompresses. The request is
  // then answered like one for a missing file, with the shell.
  fx.corrupt("/assets/a.js");
  EXPECT_FALSE(get_asset(fx.table, "/assets/a.js"));
  const auto r = resolve_asset_request(fx.table, "tessiro://localhost/assets/a.js",
                                       "tessiro://localhost");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->path, "/index.html");

  TableFixture no_shell(std::map<std::string, std::string>{{"/assets/a.js", "a"}});
  const auto missing = resolve_asset_request(no_shell.table, "tessiro://localhost/x/y/",
                                             "tessiro://localhost");
  ASSERT_FALSE(missing.ok());
  // The message names the path without its leading and trailing slashes: "/x/y/" is reported as
  // "x/y".
  EXPECT_EQ(missing.error(), "asset not found: x/y");

  const AssetTable empty{};
  // Covers a table with no entries at all; the bare root is reported under the shell's name.
  EXPECT_EQ(resolve_asset_request(empty, "tessiro://localhost/", "tessiro://localhost").error(),
            "asset not found: index.html");
  // Trailing bytes after a complete stream are refused too.
  auto stream = app_context::testing::compress("hello");
  EXPECT_TRUE(brotli_decompress(stream));
  stream.push_back(0);
  EXPECT_FALSE(brotli_decompress(stream));
}

TEST(AssetTable, LargeFileRoundTripsThroughWorkBuffers) {
  std::string big;
  // The unsigned product wraps modulo 2^32, which is well defined, and yields digits with little
  // repetition. The text comes to roughly half a megabyte, so the output has to be assembled from
  // several buffers' worth of data.
  for (unsigned i = 0; i < 50000; ++i) big += std::to_string(i * 2654435761u) + ",";
  const auto out = brotli_decompress(app_context::testing::compress(big));
  ASSERT_TRUE(out);
  EXPECT_EQ(std::string(out->begin(), out->end()), big);
}

}  // namespace

namespace app_context_serving {
using namespace app_context;
using app_context::testing::TableFixture;

TEST(PageServing, DecodedPathsAndThePolicyHeader) {
  TableFixture fx({{"/index.html", "<!doctype html>shell"}, {"/assets/app-1.js", "x"}});
  // The policy flag says whether the answer must carry the security header.
  struct Case {
    const char* path;
    const char* body;
    bool policy;
  };
  const Case cases[] = {
      {"", "<!doctype html>shell", true},
      {"index.html", "<!doctype html>shell", true},
      {"assets/app-1.js", "x", false},
      {"some/route", "<!doctype html>shell", true},
      // The shell decoded the path already: "%31" is not decoded a second time.
      {"assets/app-%31.js", "<!doctype html>shell", true},
  };
  for (const Case& c : cases) {
    const auto r = serve_page_request(fx.table, c.path);
    ASSERT_TRUE(r.ok()) << c.path;
    EXPECT_EQ(r->body, c.body) << c.path;
    // Answers that deliver the shell carry exactly one header, while a script carries none. The
    // count is asserted first because the next lines index into the list.
    ASSERT_EQ(r->headers.size(), c.policy ? 1u : 0u) << c.path;
    if (c.policy) {
      EXPECT_EQ(r->headers[0].first, "Content-Security-Policy");
      EXPECT_EQ(r->headers[0].second, content_security_policy(fx.table));
    }
  }
  // Without a shell there is nothing to fall back to, so an unknown path becomes an error that
  // names it.
  TableFixture no_shell(std::map<std::string, std::string>{{"/assets/app-1.js", "x"}});
  const auto missing = serve_page_request(no_shell.table, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "asset not found: nope");
}

}  // namespace app_context_serving
