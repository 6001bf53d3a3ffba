/*
 * Decides whether WebKit paints on the GPU or the CPU and records that decision in the process
 * environment. choose_for_this_process gives decide two callbacks, one reading the environment and
 * one probing OpenGL. The probe runs through check_renderer and run_bounded in a forked child,
 * whose finding returns over a pipe as a tagged line. The names that were set stay in a shared
 * list, by which environment_without_own_choice filters them out, so the filter removes nothing
 * until the choice has been made.
 */
#include "shell/page_painting.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// EGL's own types, without Xlib's headers and macros.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace app_lib::painting {
namespace {

// How long the OpenGL check may take. It answers in some tens of
// milliseconds; a driver that has not answered by then is taken for broken.
constexpr std::chrono::milliseconds kCheckLimit{3000};

// The variables choose_for_this_process set.
std::vector<std::string>& own_choice() {
  static std::vector<std::string> names;
  return names;
}

// Only the exact text "0" is off; an empty value or "false" counts as on.
bool variable_on(const std::string& value) { return value != "0"; }

// A value as it goes into the one line: control characters would break it.
std::string printable(std::string text) {
  // The lambda takes unsigned char so that UTF-8 bytes from 0x80 up are kept; as negative signed
  // values they would pass the < 0x20 test and become '?'.
  std::replace_if(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, '?');
  return text;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// eglGetError reports on the thread's latest EGL call and resets the code, so call this straight
// after the call that failed.
std::string egl_error(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " (EGL error " + code + ")";
}

// Compares whole space-separated names, because a substring search would also accept a name that
// merely begins a longer one.
bool has_extension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  for (std::string_view rest(list); !rest.empty();) {
    const auto space = rest.find(' ');
    if (rest.substr(0, space) == name) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

// Runs in the check's child process: "R" and the GL_RENDERER text, or "N" and
// why there is no usable OpenGL.
std::string look_at_opengl(const std::string& platform) {
  if (platform.empty()) return "N:no display is set (neither DISPLAY nor WAYLAND_DISPLAY)";
  const EGLenum which = platform == "wayland" ? EGL_PLATFORM_WAYLAND_KHR : EGL_PLATFORM_X11_KHR;
  EGLDisplay display = eglGetPlatformDisplay(which, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return "N:" + egl_error(("EGL has no display for " + platform).c_str());
  EGLint major = 0, minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE)
    return "N:" + egl_error(("EGL could not be initialised on the " + platform + " display").c_str());
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) return "N:" + egl_error("EGL offers no OpenGL ES");
  const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  const EGLint any[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig can succeed with no match, so the count is tested too. The flag remembers
  // which attribute list supplied the config: a pbuffer may only be created from the first.
  const bool pbuffer = eglChooseConfig(display, wanted, &config, 1, &count) == EGL_TRUE && count > 0;
  if (!pbuffer && (eglChooseConfig(display, any, &config, 1, &count) != EGL_TRUE || count == 0))
    return "N:" + egl_error("EGL has no configuration for OpenGL ES 2");
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
  if (context == EGL_NO_CONTEXT) return "N:" + egl_error("EGL could not create an OpenGL ES 2 context");
  EGLSurface surface = EGL_NO_SURFACE;
  if (pbuffer) {
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
  }
  // Having no surface is acceptable when the display supports surfaceless contexts; EGL_NO_SURFACE
  // is then what gets made current.
  if (surface == EGL_NO_SURFACE && !has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
    return "N:" + egl_error("EGL could not create a surface to draw on");
  if (eglMakeCurrent(display, surface, surface, context) != EGL_TRUE)
    return "N:" + egl_error("EGL could not make its OpenGL ES context current");
  using GetString = const unsigned char* (*)(unsigned int);
  // glGetString needs a current context, so it is looked up and called only after eglMakeCurrent
  // has succeeded.
  auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* renderer = get_string == nullptr ? nullptr : get_string(kGlRenderer);
  if (renderer == nullptr || *renderer == 0) return "N:OpenGL names no renderer";
  // The display and context are not released, since run_bounded ends the child right after this
  // returns.
  return std::string("R:") + reinterpret_cast<const char*>(renderer);
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  const std::string name = lowered(renderer);
  for (std::string_view soft : {"llvmpipe", "softpipe", "swrast", "software"})
    if (name.find(soft) != std::string::npos) return true;
  return false;
}

// Works only through its two callbacks and changes nothing itself. With no variable set,
// without_compositor requested and a software renderer, both variables land in the result as "1";
// on a hardware renderer the result sets none.
Choice decide(std::string_view speaker, Needs needs,
              const std::function<std::optional<std::string>(const char*)>& lookup,
              const std::function<Renderer()>& check) {
  struct Variable {
    const char* name;
    std::optional<std::string> users;
    bool on = false;
  };
  // The order matters: index 0 is the CPU variable, and index 1 exists only when the compositor is
  // to be avoided. The code that words the line reads them by index.
  std::vector<Variable> variables{{kCpuRendering, lookup(kCpuRendering)}};
  if (needs.without_compositor) variables.push_back({kNoCompositing, lookup(kNoCompositing)});

  Choice choice;
  std::vector<std::string> reasons;
  // One unset variable is enough to need the check; when the user has set them all, no child is
  // started.
  if (std::any_of(variables.begin(), variables.end(), [](const Variable& v) { return !v.users; })) {
    const Renderer renderer = check();
    switch (renderer.kind) {
      case Renderer::Kind::Hardware: reasons.push_back("the OpenGL renderer is " + printable(renderer.detail)); break;
      case Renderer::Kind::Software:
        reasons.push_back("the OpenGL renderer is a software one (" + printable(renderer.detail) + ")");
        break;
      case Renderer::Kind::None: reasons.push_back("there is no usable OpenGL (" + printable(renderer.detail) + ")"); break;
    }
    const bool on_cpu = renderer.kind != Renderer::Kind::Hardware;
    for (Variable& v : variables) {
      if (v.users) continue;
      v.on = on_cpu;
      if (on_cpu) choice.set.emplace_back(v.name, "1");
    }
  }
  for (Variable& v : variables) {
    if (!v.users) continue;
    v.on = variable_on(*v.users);
    reasons.push_back(std::string("the environment sets ") + v.name + "=" + printable(*v.users));
  }

  // Without the compositor WebKit paints every page on the CPU, in its web
  // process's main thread.
  const bool cpu = variables[0].on;
  const bool no_compositor = variables.size() > 1 && variables[1].on;
  // The compositor is tested first because its absence means CPU painting even if the CPU variable
  // is off, as when the user sets that one to "0" and a software renderer switches the other on.
  const char* how = no_compositor ? "on the CPU without WebKit's compositor" : cpu ? "on the CPU" : "on the GPU";
  choice.line = std::string(speaker) + ": pages paint " + how + ": ";
  for (std::size_t i = 0; i < reasons.size(); ++i) choice.line += (i == 0 ? "" : "; ") + reasons[i];
  return choice;
}

std::optional<std::string> run_bounded(const std::function<std::string()>& work, std::chrono::milliseconds limit,
                                       std::string& failure) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    failure = std::string("the check could not start (") + std::strerror(errno) + ")";
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child < 0) {
    failure = std::string("the check could not start (") + std::strerror(errno) + ")";
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    return std::nullopt;
  }
  if (child == 0) {
    // The child never outlives the program, nor its own limit; what a driver
    // says on the way is not the program's to print.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A backstop behind the parent's own deadline, in whole seconds: a limit of 3000 ms gives 3 +
    // 2 = 5.
    alarm(static_cast<unsigned>(limit.count() / 1000 + 2));
    ::close(pipe_ends[0]);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    std::string answer;
    try {
      // The newline marks a complete answer; the parent rejects text that lacks it.
      answer = work() + "\n";
    } catch (...) {
      // An exception must not unwind into the forked copy of the caller's stack. _exit also skips
      // the exit handlers and stdio buffers inherited from the parent.
      _exit(1);
    }
    for (std::size_t done = 0; done < answer.size();) {
      const ssize_t n = ::write(pipe_ends[1], answer.data() + done, answer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(1);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  ::close(pipe_ends[1]);

  // The parent's copy of the write end has to be closed by now, or the read below would never see
  // end of file when the child finishes.
  std::string answer;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended) {
    // Recomputed on each round, so interrupted polls and answers arriving in pieces cannot extend
    // the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{pipe_ends[0], POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ended = true;
    else answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);

  if (!ended) kill(child, SIGKILL);
  // A child killed in a driver's call may take a moment to go; one that never
  // goes is left, not waited for.
  int status = 0;
  pid_t reaped = 0;
  // At most 100 tries 10 ms apart, about one second. waitpid returns 0 while the child still runs;
  // an error other than EINTR also ends the loop, and status is then ignored because reaped
  // differs from child.
  for (int tries = 0; tries < 100; ++tries) {
    reaped = waitpid(child, &status, WNOHANG);
    if (reaped != 0 && !(reaped < 0 && errno == EINTR)) break;
    usleep(10'000);
  }
  // Tested before the signal, since a child killed for lateness would otherwise be reported as
  // crashed.
  if (!ended) {
    failure = "the check did not answer within " + std::to_string(limit.count()) + " ms";
    return std::nullopt;
  }
  if (reaped == child && WIFSIGNALED(status)) {
    failure = std::string("the check crashed (") + strsignal(WTERMSIG(status)) + ")";
    return std::nullopt;
  }
  if (answer.empty() || answer.back() != '\n' || (reaped == child && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))) {
    failure = "the check ended without an answer";
    return std::nullopt;
  }
  answer.pop_back();
  return answer;
}

// Wayland wins when both displays are set, and an empty variable counts as unset.
std::string display_platform(const std::function<std::optional<std::string>(const char*)>& lookup) {
  const auto set = [&](const char* name) {
    const auto value = lookup(name);
    return value && !value->empty();
  };
  const std::string by_default = set("WAYLAND_DISPLAY") ? "wayland" : set("DISPLAY") ? "x11" : "";
  const auto backends = lookup("GDK_BACKEND");
  if (!backends || backends->empty()) return by_default;
  // GTK tries the backends in the order listed; "*" stands for its own order.
  for (std::string_view rest(*backends); !rest.empty();) {
    const auto comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    // With "x11,*" and only WAYLAND_DISPLAY set, x11 is passed over and "*" yields "wayland".
    // Names other than these three are skipped.
    if (name == "*") return by_default;
    if (name == "wayland" && set("WAYLAND_DISPLAY")) return "wayland";
    if (name == "x11" && set("DISPLAY")) return "x11";
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // No listed backend has its display, as with "x11" when only WAYLAND_DISPLAY is set; the check
  // then reports no usable OpenGL.
  return "";
}

Renderer check_renderer(const std::string& platform, std::chrono::milliseconds limit) {
  std::string failure;
  const auto answer = run_bounded([&] { return look_at_opengl(platform); }, limit, failure);
  if (!answer) return {Renderer::Kind::None, failure};
  // Drops the two-character tag, so "R:llvmpipe" leaves "llvmpipe". The min keeps substr from
  // throwing on a shorter answer.
  const std::string text = answer->substr(std::min<std::size_t>(2, answer->size()));
  if (answer->rfind("R:", 0) != 0) return {Renderer::Kind::None, text};
  return {is_software_renderer(text) ? Renderer::Kind::Software : Renderer::Kind::Hardware, text};
}

void choose_for_this_process(std::string_view speaker, Needs needs) {
  const auto lookup = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  const Choice choice = decide(speaker, needs, lookup, [&] { return check_renderer(display_platform(lookup), kCheckLimit); });
  for (const auto& [name, value] : choice.set) {
    // The final 0 leaves an existing value untouched; decide lists only variables that lookup did
    // not find.
    setenv(name.c_str(), value.c_str(), 0);
    own_choice().push_back(name);
  }
  std::fprintf(stderr, "%s\n", choice.line.c_str());
}

std::vector<std::string> environment_without_own_choice() {
  std::vector<std::string> kept;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const bool own = std::any_of(own_choice().begin(), own_choice().end(), [&](const std::string& name) {
      // Requiring '=' right after the name keeps longer variables that merely start with it, and
      // the size test keeps that index in range.
      return text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=';
    });
    if (!own) kept.emplace_back(text);
  }
  return kept;
}

}  // namespace app_lib::painting
