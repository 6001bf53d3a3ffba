#pragma once
// How WebKit paints the pages of a program: on the GPU where OpenGL runs on a
// real graphics card, on the CPU where the OpenGL renderer is a software one
// (Mesa's llvmpipe, softpipe or swrast: an X server without a card such as
// Xvfb, a virtual machine without 3D, a remote desktop) or where there is no
// usable OpenGL at all. WebKit's GPU painting threads crash the page's
// process now and then on a software renderer.
//
// WebKit reads its painting variables from the environment of its web
// processes, which inherit the program's: the choice is made once, at the top
// of main, before any thread exists and before WebKit starts a process. Both
// the desktop program and the plug-in's page helper choose here.
//
// WebKitGTK offers no call for painting on the CPU while keeping its
// compositor (its hardware acceleration policy "never" turns the compositor
// off, as WEBKIT_DISABLE_COMPOSITING_MODE does), so the choice is written as
// those variables. A painting variable already in the environment is the
// user's and is left as it is, whatever its value.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app_lib::painting {

// WebKit's painting variables. Each is on when present with any value but "0".
inline constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
inline constexpr const char* kNoCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";

// What the OpenGL check found.
struct Renderer {
  enum class Kind { Hardware, Software, None };
  Kind kind = Kind::None;
  // The renderer's name (GL_RENDERER), or why there is no usable OpenGL.
  std::string detail;
};

// Whether a GL_RENDERER text names a software renderer.
bool is_software_renderer(std::string_view renderer);

// What a program asks of the choice.
struct Needs {
  // The pages are drawn without WebKit's compositor too where it paints on the
  // CPU (the plug-in's helper: the compositor's shaders, compiled by Mesa's
  // software renderer, abort its web process now and then).
  bool without_compositor = false;
};

// The variables to set and the line that says how the pages paint and why.
struct Choice {
  std::vector<std::pair<std::string, std::string>> set;
  std::string line;
};

// The choice for a program whose lines begin with `speaker` ("Tessiro"):
// `lookup` reads the environment, `check` looks at OpenGL and is called only
// when a variable is left to the program.
Choice decide(std::string_view speaker, Needs needs,
              const std::function<std::optional<std::string>(const char*)>& lookup,
              const std::function<Renderer()>& check);

// Runs `work` in a child process and answers what it returned, or nothing
// (with why in `failure`) when it crashed, ended without an answer or did not
// answer within `limit` (then it is killed). A broken graphics driver takes
// only the child down, and never holds the start for longer than `limit`.
std::optional<std::string> run_bounded(const std::function<std::string()>& work, std::chrono::milliseconds limit,
                                       std::string& failure);

// Which window system the program's GTK will open: "x11", "wayland" or ""
// (none), from GDK_BACKEND, WAYLAND_DISPLAY and DISPLAY as GTK reads them.
std::string display_platform(const std::function<std::optional<std::string>(const char*)>& lookup);

// Looks at OpenGL through EGL on that window system's default display, in a
// child process bounded by `limit`.
Renderer check_renderer(const std::string& platform, std::chrono::milliseconds limit);

// The whole choice for this process: decides, sets the variables in the
// environment and writes the line to standard error. Call it at the top of
// main, while the process has one thread.
void choose_for_this_process(std::string_view speaker, Needs needs);

// This process's environment without the variables its choice set: for the
// program started again in its place, which chooses afresh (and would take
// them for the user's).
std::vector<std::string> environment_without_own_choice();

}  // namespace app_lib::painting
