// The synthesiser functions of the C interface: creation failures in their
// order, null handles and buffers, and a created synthesiser that sounds.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "harmony_ffi.h"

namespace {

std::string take(char* text) {
  if (text == nullptr) return "<none>";
  std::string out(text);
  qv_free_string(text);
  return out;
}

TEST(FfiSynth, CreationFailuresInTheirOrder) {
  struct Case {
    unsigned int rate;
    const char* path;
    std::string message;
  };
  const std::string missing = "/nonexistent/tessiro/none.sf2";
  // A pipe where the plug-in looks for its SoundFont: refused at once, not waited on.
  const std::string pipe = ::testing::TempDir() + "tsr-ffi-Tessiro-" + std::to_string(::getpid()) + ".sf2";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const Case cases[] = {
      {0, nullptr, "null soundfont path"},  // checked before the rate
      {48000, nullptr, "null soundfont path"},
      {0, TSR_TEST_SOUNDFONT, "sample rate is zero"},
      {48000, "/tmp/\xFF.sf2", "soundfont path is not valid UTF-8"},
      {1, TSR_TEST_SOUNDFONT, "create FluidSynth: fluid_settings_setnum failed for key 'synth.sample-rate'"},
      {48000, missing.c_str(),
       "load soundfont " + missing + ": fluid_synth_sfload failed for '" + missing + "': unknown error"},
      {48000, pipe.c_str(),
       "load soundfont " + pipe + ": fluid_synth_sfload failed for '" + pipe + "': it is not a regular file"},
  };
  for (const Case& c : cases) {
    char* error = nullptr;
    EXPECT_EQ(qv_synth_create(c.rate, c.path, &error), nullptr);
    EXPECT_EQ(take(error), c.message);
    // Without an error pointer the failure is only the null handle.
    EXPECT_EQ(qv_synth_create(c.rate, c.path, nullptr), nullptr);
  }
  ::unlink(pipe.c_str());
}

TEST(FfiSynth, NullHandleDoesNothing) {
  float left[4] = {1, 1, 1, 1};
  float right[4] = {1, 1, 1, 1};
  qv_synth_note_on(nullptr, 0, 60, 100);
  qv_synth_note_off(nullptr, 0, 60);
  qv_synth_program_change(nullptr, 0, 1);
  qv_synth_control_change(nullptr, 0, 7, 100);
  qv_synth_all_notes_off(nullptr, -1);
  qv_synth_render(nullptr, 4, left, right);
  qv_synth_destroy(nullptr);
  EXPECT_EQ(left[0], 1.0F);
  EXPECT_EQ(right[3], 1.0F);
}

TEST(FfiSynth, CreatedSynthesiserPlaysAndRenders) {
  char* error = reinterpret_cast<char*>(0x1);  // untouched on success
  QvSynth* synth = qv_synth_create(48000, TSR_TEST_SOUNDFONT, &error);
  ASSERT_NE(synth, nullptr);
  EXPECT_EQ(error, reinterpret_cast<char*>(0x1));

  std::vector<float> left(4800, 5.0F);
  std::vector<float> right(4800, 5.0F);
  qv_synth_render(synth, 0, left.data(), right.data());  // zero frames: nothing written
  EXPECT_EQ(left[0], 5.0F);
  qv_synth_render(synth, 16, nullptr, right.data());  // a null buffer: nothing written
  EXPECT_EQ(right[0], 5.0F);

  qv_synth_program_change(synth, 0, 0);
  qv_synth_control_change(synth, 0, 7, 127);
  qv_synth_note_on(synth, 99, 60, 100);  // refused by FluidSynth: discarded
  qv_synth_note_on(synth, 0, 60, 100);
  qv_synth_render(synth, 4800, left.data(), right.data());
  const auto peak = [](const std::vector<float>& v) {
    float p = 0;
    for (float s : v) p = std::max(p, std::fabs(s));
    return p;
  };
  EXPECT_GT(peak(left), 0.001F);
  EXPECT_LT(peak(left), 5.0F);
  qv_synth_note_off(synth, 0, 60);
  qv_synth_all_notes_off(synth, -1);
  qv_synth_destroy(synth);
}

}  // namespace
