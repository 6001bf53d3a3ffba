/*
 * Builds the application's start-up context in one pass: window and updater settings, the embedded
 * assets, the package record, a drawn icon and the permission table. generate_context fills in the
 * plain settings first, since the package version and the permission table are made from them, and
 * derives the page security policy from the assets. generate_context_on_own_thread runs the same
 * build on a thread with its own stack size and answers nothing when that thread cannot be started
 * or the build throws.
 */
#include "app_context/app_config.hpp"

#include <pthread.h>

#include <charconv>

#include <tessiro/product_addresses.hpp>

namespace app_context {
namespace {

// The window icon: the lockup's three voice strokes on a violet tile.
WindowIcon make_icon() {
  WindowIcon icon;
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      // Four bytes per pixel, row after row: with a width of 32, the pixel x = 3, y = 2 starts at
      // byte (2 * 32 + 3) * 4 = 268.
      const auto at = static_cast<std::size_t>((y * icon.width + x) * 4);
      // Pixels outside the tile keep alpha 0, so the border around it is transparent.
      const bool inside = x >= 2 && x < 30 && y >= 2 && y < 30;
      const bool stroke = inside && (y == 10 || y == 16 || y == 22) && x >= 7 && x < 25;
      std::uint8_t r = 0, g = 0, b = 0, a = 0;
      if (stroke) {
        r = 0xf8; g = 0xfa; b = 0xfc; a = 0xff;
      } else if (inside) {
        r = 0x7c; g = 0x3a; b = 0xed; a = 0xff;
      }
      icon.rgba[at] = r;
      icon.rgba[at + 1] = g;
      icon.rgba[at + 2] = b;
      icon.rgba[at + 3] = a;
    }
  }
  return icon;
}

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Accepts exactly three decimal numbers joined by dots: "1.1.1" parses, while "1.1", "v1.1.1" and
// "1.1.1-beta" give nothing. A number that does not fit in 64 bits is refused too.
std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc{}) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return v;
}

std::string updater_settings_json(const UpdaterSettings& updater) {
  std::string endpoints;
  for (const auto& e : updater.endpoints) {
    // Each piece carries its quotes and so is never empty; an empty buffer therefore means the
    // first endpoint, which takes no comma. An empty list gives [].
    if (!endpoints.empty()) endpoints += ',';
    endpoints += json_string(e);
  }
  return "{\"endpoints\":[" + endpoints + "],\"pubkey\":" + json_string(updater.pubkey) +
         ",\"windows\":{\"installMode\":" + json_string(updater.windows_install_mode) + "}}";
}

AppContext generate_context() {
  AppContext ctx;
  AppConfig& c = ctx.config;
  c.product_name = "Tessiro";
  c.version = "1.1.1";
  c.identifier = "com.orvanelabs.tessiro.desktop";

  WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Tessiro";
  main.width = 1440;
  main.height = 900;
  main.min_width = 1024;
  main.min_height = 700;
  c.windows.push_back(std::move(main));

  c.dev_url = "http://127.0.0.1:4173";
#ifdef TSR_UI_DEV_SERVER
  c.use_dev_server = true;
#endif
  c.frontend_dist = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.product_site = std::string(tessiro::addresses::kProductSite);
  c.support_email = std::string(tessiro::addresses::kSupportEmail);
  c.updater.endpoints = {std::string(tessiro::addresses::kDownloadBase) + "/latest-macos-x86_64.json"};
  c.updater.pubkey =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjg0MDJEOUI3RTVDMUYzQQpSV1E2SDF4K215"
      "MUFhTVdtQVlyamJOR1pZV00vaVpsN0lUYWlkeXBFNTEyVHlrZC9wY3hINWJJawo=";
  c.updater.windows_install_mode = "passive";

  ctx.assets = &embedded_assets();
  c.content_security_policy = content_security_policy(*ctx.assets);

  ctx.package.name = "Tessiro";
  // value() throws unless the version is in the form parse_semver accepts, so a suffix added to
  // c.version would make the whole build fail.
  ctx.package.version = parse_semver(c.version).value();
  ctx.package.authors = "Orvane Labs";
  ctx.package.description = "Music theory and harmony generation from monophonic melodies.";
  ctx.package.crate_name = "app";
  ctx.icon = make_icon();
  // The table can be neither copied nor moved, so it lives on the heap and the context hands on
  // only the pointer.
  ctx.permissions = std::make_unique<PermissionTable>(c.product_site);
  return ctx;
}

namespace {

struct ThreadJob {
  std::optional<AppContext> result;
};

void* build_on_thread(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  // An exception that left a thread's start routine would end the program; here it becomes an
  // empty result.
  try {
    job->result = generate_context();
  } catch (...) {
    job->result.reset();
  }
  return nullptr;
}

}  // namespace

std::optional<AppContext> generate_context_on_own_thread() {
  ThreadJob job;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  // 8 << 20 is 8388608 bytes, that is 8 MiB.
  pthread_attr_setstacksize(&attr, std::size_t{8} << 20);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  // The job lives in this stack frame, so the thread must have ended before the result is read or
  // the frame is left.
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace app_context
