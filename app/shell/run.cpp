// Start-up: the shell with its facilities, the managed state, the hooks and
// the generated context, then the event loop.

#include <glib.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>

#include "app_services/update_installer.hpp"
#include "core/dispatch.hpp"
#include "core/lifecycle.hpp"
#include "core/save_journal.hpp"
#include "shell/context.hpp"
#include "shell/page_painting.hpp"
#include "shell/run.hpp"
#include "shell/shell.hpp"

namespace app_lib {
namespace {

constexpr std::size_t kContextStack = 8u * 1024u * 1024u;

struct ContextBuild {
  std::optional<shell::AppContext> context;
  bool panicked = false;
};

void* build_context(void* out) {
  auto* build = static_cast<ContextBuild*>(out);
  pthread_setname_np(pthread_self(), "create-context");
  try {
    build->context = context::inner();
  } catch (...) {
    build->panicked = true;
  }
  return nullptr;
}

}  // namespace

int run(int argc, char** argv) {
  // How the pages paint is chosen first: WebKit's processes inherit the
  // environment, and it is written here while the program has one thread.
  painting::choose_for_this_process("Tessiro", {});
  shell::Shell app;
  register_managed_states(app.states());
  app.set_setup_hook(&setup_hook);
  app.set_menu_handler(&handle_menu_event);
  app.set_command_handler([](AppHandle& handle, Invocation& invocation) { return dispatch(handle, invocation); });
  app.set_opened_handler(&handle_opened_urls);

  // The generated context is built on its own thread with an 8 MiB stack.
  ContextBuild build;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStack) != 0 ||
      pthread_create(&thread, &attr, &build_context, &build) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return 1;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (build.panicked || !build.context) {
    std::fprintf(stderr, "Tessiro: building the generated application context panicked during creation\n");
    std::exit(101);
  }
  // The updater checks packages against the configured key.
  update_installer::application_update_installer().set_public_key(build.context->update_public_key);
  app.set_context(std::move(*build.context));
  // What saves cut short in an earlier run left beside their songs goes.
  files::page_saves().open(std::filesystem::path(g_get_user_state_dir()) / "tessiro" / "saves-in-progress.json",
                           std::time(nullptr));
  return app.run(argc, argv);
}

}  // namespace app_lib
