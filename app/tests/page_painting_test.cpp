#include "shell/page_painting.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using app_lib::painting::Choice;
using app_lib::painting::decide;
using app_lib::painting::display_platform;
using app_lib::painting::is_software_renderer;
using app_lib::painting::Needs;
using app_lib::painting::Renderer;
using app_lib::painting::run_bounded;

namespace {

using Environment = std::map<std::string, std::string>;
using Set = std::vector<std::pair<std::string, std::string>>;

auto lookup_in(const Environment& environment) {
  return [&environment](const char* name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
}

const Renderer kLlvmpipe{Renderer::Kind::Software, "llvmpipe (LLVM 15.0.6, 256 bits)"};
const Renderer kRadeon{Renderer::Kind::Hardware, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)"};
const Renderer kNoEgl{Renderer::Kind::None, "EGL could not be initialised on the x11 display (EGL error 0x3001)"};

}  // namespace

// With no painting variable in the environment the program looks at OpenGL:
// a software renderer or none means the CPU (and, for the plug-in's helper,
// no compositor either); a graphics card keeps WebKit's GPU painting.
TEST(PagePainting, TheRendererDecidesWhereNoVariableIsSet) {
  struct Case {
    bool helper;
    Renderer renderer;
    Set set;
    std::string line;
  };
  const Case cases[] = {
      {false, kLlvmpipe, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}},
       "Tessiro: pages paint on the CPU: the OpenGL renderer is a software one (llvmpipe (LLVM 15.0.6, 256 bits))"},
      {false, kNoEgl, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}},
       "Tessiro: pages paint on the CPU: there is no usable OpenGL (EGL could not be initialised on the x11 display "
       "(EGL error 0x3001))"},
      {false, kRadeon, {},
       "Tessiro: pages paint on the GPU: the OpenGL renderer is AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, "
       "DRM 3.49)"},
      {true, kLlvmpipe, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
       "Tessiro: pages paint on the CPU without WebKit's compositor: the OpenGL renderer is a software one (llvmpipe "
       "(LLVM 15.0.6, 256 bits))"},
      {true, {Renderer::Kind::None, "the check crashed (Segmentation fault)"},
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
       "Tessiro: pages paint on the CPU without WebKit's compositor: there is no usable OpenGL (the check crashed "
       "(Segmentation fault))"},
      {true, kRadeon, {},
       "Tessiro: pages paint on the GPU: the OpenGL renderer is AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, "
       "DRM 3.49)"},
  };
  const Environment empty;
  for (const Case& c : cases) {
    int checks = 0;
    const Choice choice = decide("Tessiro", Needs{.without_compositor = c.helper}, lookup_in(empty), [&] {
      ++checks;
      return c.renderer;
    });
    EXPECT_EQ(checks, 1) << c.line;
    EXPECT_EQ(choice.set, c.set) << c.line;
    EXPECT_EQ(choice.line, c.line);
  }
}

// A painting variable the user set is his, whatever its value ("0" is off to
// WebKit, any other value, the empty one too, on): the program sets only the
// variables left to it, and looks at OpenGL only when one is.
TEST(PagePainting, AVariableTheUserSetWins) {
  struct Case {
    bool helper;
    Environment environment;
    int checks;
    Set set;
    std::string line;
  };
  const Case cases[] = {
      {false, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}, 0, {},
       "Tessiro: pages paint on the GPU: the environment sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=0"},
      {false, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", ""}}, 0, {},
       "Tessiro: pages paint on the CPU: the environment sets WEBKIT_SKIA_ENABLE_CPU_RENDERING="},
      // The desktop program keeps the compositor: that variable is not its to choose, nor to name.
      {false, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, 1, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}},
       "Tessiro: pages paint on the CPU: the OpenGL renderer is a software one (llvmpipe (LLVM 15.0.6, 256 bits))"},
      {true, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}, 1, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}},
       "Tessiro: pages paint on the CPU: the OpenGL renderer is a software one (llvmpipe (LLVM 15.0.6, 256 bits)); "
       "the environment sets WEBKIT_DISABLE_COMPOSITING_MODE=0"},
      {true, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}, 1, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
       "Tessiro: pages paint on the CPU without WebKit's compositor: the OpenGL renderer is a software one (llvmpipe "
       "(LLVM 15.0.6, 256 bits)); the environment sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=0"},
      {true, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}, 0, {},
       "Tessiro: pages paint on the GPU: the environment sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=0; the environment "
       "sets WEBKIT_DISABLE_COMPOSITING_MODE=0"},
      // A value keeps the line one line.
      {false, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1\nx"}}, 0, {},
       "Tessiro: pages paint on the CPU: the environment sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1?x"},
  };
  for (const Case& c : cases) {
    int checks = 0;
    const Choice choice = decide("Tessiro", Needs{.without_compositor = c.helper}, lookup_in(c.environment), [&] {
      ++checks;
      return kLlvmpipe;
    });
    EXPECT_EQ(checks, c.checks) << c.line;
    EXPECT_EQ(choice.set, c.set) << c.line;
    EXPECT_EQ(choice.line, c.line);
  }
}

TEST(PagePainting, SoftwareRenderersAreKnownByName) {
  const std::pair<const char*, bool> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa DRI swrast", true},
      {"Software Rasterizer", true},
      {"LLVMPIPE (LLVM 11.0.1, 128 bits)", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
      {"virgl (Mesa Intel(R) Iris Xe Graphics)", false},
  };
  for (const auto& [renderer, software] : cases) EXPECT_EQ(is_software_renderer(renderer), software) << renderer;
}

// The window system the program's GTK opens, whose OpenGL is looked at.
TEST(PagePainting, TheDisplayIsTheOneGtkOpens) {
  const std::pair<Environment, const char*> cases[] = {
      {{{"DISPLAY", ":5"}}, "x11"},
      {{{"DISPLAY", ":5"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "wayland"},
      {{{"DISPLAY", ":5"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "x11"}}, "x11"},
      {{{"DISPLAY", ":5"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "*"}}, "wayland"},
      {{{"DISPLAY", ":5"}, {"GDK_BACKEND", "wayland,x11"}}, "x11"},
      {{{"DISPLAY", ":5"}, {"GDK_BACKEND", "broadway"}}, ""},
      {{{"DISPLAY", ""}}, ""},
      {{}, ""},
  };
  for (const auto& [environment, platform] : cases) EXPECT_EQ(display_platform(lookup_in(environment)), platform);
}

// The OpenGL check runs in a child process: a driver that crashes or hangs
// takes only the child, and the answer comes within the limit all the same.
TEST(PagePainting, TheCheckIsBoundedAndSurvivesItsCrash) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    std::function<std::string()> work;
    std::optional<std::string> answer;
    std::string failure;
  };
  const Case cases[] = {
      {"answers", [] { return std::string("R:llvmpipe"); }, "R:llvmpipe", ""},
      {"crashes",
       [] {
         signal(SIGSEGV, SIG_DFL);
         raise(SIGSEGV);
         return std::string("R:never");
       },
       std::nullopt, "the check crashed (Segmentation fault)"},
      {"hangs",
       [] {
         for (;;) pause();
         return std::string();
       },
       std::nullopt, "the check did not answer within 400 ms"},
      {"ends without an answer",
       []() -> std::string {
         _exit(0);
       },
       std::nullopt, "the check ended without an answer"},
      {"throws", []() -> std::string { throw 1; }, std::nullopt, "the check ended without an answer"},
  };
  for (const Case& c : cases) {
    std::string failure;
    const auto answer = run_bounded(c.work, 400ms, failure);
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(failure, c.failure) << c.what;
  }
  // This process goes on, with no child of the checks left.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

// The choice goes into this process's environment, for WebKit's processes;
// a program started again in its place gets the environment without it, and
// chooses afresh rather than take the variables for the user's.
TEST(PagePainting, TheChoiceIsInTheEnvironmentAndLeftOutOfARestart) {
  unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING_ELSE", "kept", 1);
  // No display: no usable OpenGL, so the CPU.
  setenv("DISPLAY", "", 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("GDK_BACKEND");
  app_lib::painting::choose_for_this_process("Tessiro", {});
  ASSERT_NE(getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), nullptr);
  EXPECT_STREQ(getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
  const std::vector<std::string> restart = app_lib::painting::environment_without_own_choice();
  const auto has = [&](const std::string& entry) { return std::find(restart.begin(), restart.end(), entry) != restart.end(); };
  EXPECT_FALSE(has("WEBKIT_SKIA_ENABLE_CPU_RENDERING=1"));
  EXPECT_TRUE(has("WEBKIT_SKIA_ENABLE_CPU_RENDERING_ELSE=kept"));
  EXPECT_TRUE(has("DISPLAY="));
}
