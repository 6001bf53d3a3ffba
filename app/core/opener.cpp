/*
 * Starts an outside program through GLib without waiting for it, and turns file URIs into the
 * local paths such a program is given.
 */
#include "core/opener.hpp"

#include <glib.h>

namespace app_lib {

tsr::Status start_opener(const std::string& program, const std::string& argument) {
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(argument.c_str()), nullptr};
  GError* error = nullptr;
  // PATH is not searched, so program must itself be a usable path.
  if (!g_spawn_async(nullptr, argv, nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                     nullptr, nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "cannot start " + program;
    g_clear_error(&error);
    return tsr::error(message);
  }
  return tsr::ok_status();
}

std::string opener_argument(std::string_view uri) {
  const std::string text(uri);
  if (text.rfind("file:", 0) != 0) return text;
  // A file URI that GLib cannot convert is returned unchanged; a converted path is GLib's
  // allocation, copied before g_free.
  gchar* path = g_filename_from_uri(text.c_str(), nullptr, nullptr);
  if (path == nullptr) return text;
  std::string out = path;
  g_free(path);
  return out;
}

}  // namespace app_lib
