/*
 * Checks the generated application context: its configuration values, version parsing, content
 * security policy, embedded front end and the hooks handed to the shell. Most tests build a fresh
 * context, while the policy test uses a small hand-made asset table. The tests on embedded assets
 * adapt to a build without a front end by skipping or by expecting no page.
 */
#include "app_context/app_config.hpp"
#include "app_context/page_access.hpp"

#include <gtest/gtest.h>

namespace {
using namespace app_context;

TEST(AppConfig, Context) {
  const AppContext ctx = generate_context();
  EXPECT_EQ(ctx.config.product_name, "Tessiro");
  EXPECT_EQ(ctx.config.version, "1.1.1");
  EXPECT_EQ(ctx.config.identifier, "com.orvanelabs.tessiro.desktop");
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const WindowConfig& w = ctx.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Tessiro");
  EXPECT_EQ(w.width, 1440);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 1024);
  EXPECT_EQ(w.min_height, 700);
  EXPECT_FALSE(w.shell_file_drops);
  EXPECT_EQ(ctx.config.dev_url, "http://127.0.0.1:4173");
  EXPECT_FALSE(ctx.config.use_dev_server);
  EXPECT_EQ(ctx.package.version.major, 1u);
  EXPECT_EQ(ctx.package.version.minor, 1u);
  EXPECT_EQ(ctx.package.version.patch, 1u);
  EXPECT_EQ(ctx.package.description, "Music theory and harmony generation from monophonic melodies.");
  EXPECT_EQ(ctx.config.updater.pubkey.size(), 152u);
  // 4096 bytes are 1024 pixels of four channels each.
  EXPECT_EQ(ctx.icon.rgba.size(), 4096u);
  // The twelve facility default sets give 99 commands. The single grants add 15: three for window,
  // one for webview, two for opener and nine for fs. Adding a command to the permission table
  // changes this number.
  EXPECT_EQ(ctx.permissions->command_count(), 114u);
  EXPECT_EQ(ctx.config.content_security_policy.find("'unsafe-eval'"), std::string::npos);
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(ctx.config.content_security_policy.rfind("default-src 'self'; script-src 'self'", 0),
            0u);
  EXPECT_EQ(updater_settings_json(ctx.config.updater).rfind("{\"endpoints\":[\"https://", 0), 0u);
  EXPECT_NE(updater_settings_json(ctx.config.updater).find(",\"windows\":{\"installMode\":\"passive\"}}"),
            std::string::npos);
}

TEST(AppConfig, BuiltOnItsOwnThread) {
  const auto ctx = generate_context_on_own_thread();
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->config.windows.at(0).label, "main");
  EXPECT_TRUE(ctx->permissions->check("plugin:dialog|open", {"main", "main", true}));
}

TEST(AppConfig, SemanticVersions) {
  EXPECT_TRUE(parse_semver("1.1.1"));
  EXPECT_EQ(parse_semver("10.20.30")->minor, 20u);
  // Exactly three numeric parts must fill the whole string; a pre-release suffix such as "-x" is
  // refused too.
  for (const char* bad : {"", "1.1", "1.1.1.", "1..1", "a.b.c", "1.1.1-x", " 1.1.1"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

TEST(AppConfig, PolicyCarriesTheShellsInlineScript) {
  const std::string_view hash = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
  const std::string_view hashes[] = {hash};
  const HtmlHashesEntry entries[] = {{"/index.html", hashes}};
  // The table has a single entry, so the "/other.html" check shows that an unlisted path gets no
  // hashes.
  const Displacement displacements[] = {{0, 0}};
  AssetTable table;
  table.html_hashes = {0, displacements, entries};
  const std::string csp = content_security_policy(table);
  // The page's script hash must follow 'self' in script-src. The full text is compared, so a
  // change to any directive shows up here.
  EXPECT_EQ(csp,
            "default-src 'self'; script-src 'self' 'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
            "media-src 'self' blob:; worker-src 'self' blob:; connect-src 'self'; object-src 'none'; "
            "base-uri 'none'; form-action 'none'");
  EXPECT_EQ(script_hashes_for(table, "/index.html"), std::vector<std::string>{std::string(hash)});
  EXPECT_TRUE(script_hashes_for(table, "/other.html").empty());
}

}  // namespace

namespace {

// The compiled front end (when the build had one): every path answers, and the
// page shell's own policy is the one the shell sends as a header.
TEST(AppConfig, EmbeddedFrontEnd) {
  const AssetTable& table = embedded_assets();
  if (table.entries.empty()) GTEST_SKIP() << "built without a front end";
  for (const AssetEntry& e : table.entries) {
    const auto bytes = get_asset(table, e.path);
    ASSERT_TRUE(bytes) << e.path;
    // Compares addresses: the lookup must return the table's own entry.
    EXPECT_EQ(lookup_asset(table, e.path), &e);
  }
  const auto shell = resolve_asset_request(table, "tessiro://localhost/", "tessiro://localhost");
  ASSERT_TRUE(shell.ok());
  const std::string html(shell->bytes.begin(), shell->bytes.end());
  // A browser enforces a page's own policy and the header's together, so a difference between the
  // two could block what one of them permits.
  EXPECT_NE(html.find("content=\"" + content_security_policy(table) + "\""), std::string::npos) << html;
  // The hashes shared by the table plus one that belongs to the page itself.
  EXPECT_EQ(script_hashes_for(table, "/index.html").size(), table.script_hashes.size() + 1);
}

// The context as the shell's hooks take it.
TEST(AppConfig, PageHooks) {
  const PageHooks hooks = page_hooks(generate_context(), {{"PROJECTS", "/home/ana/Documents/Tessiro"}});
  EXPECT_EQ(hooks.main_window.label, "main");
  EXPECT_EQ(hooks.main_window.width, 1440);
  using tsr::json::Object;
  using tsr::json::Value;
  EXPECT_TRUE(hooks.permissions("main", "dialog", "open", Value(Object{})));
  // The built-in grants name only the "main" window, so the same call from "keyboard" is refused.
  EXPECT_FALSE(hooks.permissions("keyboard", "dialog", "open", Value(Object{})));
  // The command is granted to "main"; it is the path, outside the folders of its scope, that makes
  // this fail.
  EXPECT_FALSE(hooks.permissions("main", "fs", "read_file", Value(Object{{"path", "/etc/passwd"}})));
  EXPECT_FALSE(hooks.permissions("keyboard", "event", "listen", Value(Object{})));
  // The hook must consult this same table, since the grant has to take effect without rebuilding
  // the hooks.
  hooks.permission_table->add_capability("score-keyboard-window", "keyboard", "core:event:default");
  EXPECT_TRUE(hooks.permissions("keyboard", "event", "listen", Value(Object{})));
  // No asset has this name, so a build with a front end answers with the page shell and its policy
  // header.
  const auto shell = hooks.serve("some/route");
  if (embedded_assets().entries.empty()) {
    EXPECT_FALSE(shell);
  } else {
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->mime_type, "text/html");
    ASSERT_EQ(shell->headers.size(), 1u);
    EXPECT_EQ(shell->headers[0].second, content_security_policy(embedded_assets()));
  }
}

}  // namespace
