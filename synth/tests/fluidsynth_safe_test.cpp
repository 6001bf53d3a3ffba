// The synthesiser wrapper: fixed failure texts, the settings it applies, the
// effect sends, the one-time set-up and rendering with a General MIDI font.

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "fluidsynth_safe/fluidsynth_safe.hpp"

namespace {

using fluidsynth_safe::FluidError;
using fluidsynth_safe::FluidSynth;
using fluidsynth_safe::SynthConfig;

// Throws instead of using an ASSERT macro, since those need a function returning void. GoogleTest
// reports the uncaught exception as a failure of the calling test, with the wrapper's message in
// it.
FluidSynth make_synth(std::uint32_t rate = 48000, const SynthConfig& config = SynthConfig{}) {
  auto synth = FluidSynth::new_with_config(rate, config);
  if (!synth.ok()) throw std::runtime_error(synth.error().message());
  return std::move(synth).value();
}

// Largest absolute sample, so {-0.5, 0.2} gives 0.5; an empty buffer gives 0. A NaN sample leaves
// the running peak as it was, because std::max keeps its first argument when the comparison is
// false.
float peak(const std::vector<float>& samples) {
  float p = 0.0F;
  for (float s : samples) p = std::max(p, std::fabs(s));
  return p;
}

TEST(FluidSynthSafe, FailureTexts) {
  FluidSynth synth = make_synth();
  // The length of 11 is spelled out because a view built from the bare literal would end at the
  // nul and hold just "abc". The nul sits at zero-based index 3, the position the message reports.
  auto nul = synth.load_soundfont(std::string_view("abc\0def.sf2", 11), true);
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().kind(), FluidError::Kind::TextConversionFailed);
  EXPECT_EQ(nul.error().message(), "CString conversion failed: nul byte found in provided data at position: 3");

  // A file FluidSynth refuses: its error text is empty in this FluidSynth, which counts as none.
  const auto dir = std::filesystem::temp_directory_path() / ("tsr-synth-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The byte FF can't occur in valid UTF-8. The file is created and loaded under the raw name,
  // while the expected message shows EF BF BD, the UTF-8 form of the replacement character U+FFFD.
  const std::string bad = (dir / "not-a-font\xFF.sf2").string();
  { std::ofstream(bad) << "RIFF but nothing else"; }
  auto rejected = synth.load_soundfont(bad, true);
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error().kind(), FluidError::Kind::SoundFontLoadFailed);
  EXPECT_EQ(rejected.error().message(),
            "fluid_synth_sfload failed for '" + (dir / "not-a-font\xEF\xBF\xBD.sf2").string() + "': unknown error");
  std::filesystem::remove_all(dir);

  // These texts are checked on errors built directly, so no allocation has to fail to reach them.
  EXPECT_EQ(FluidError::call_failed("note_on").message(), "fluid_synth call returned FLUID_FAILED for note_on");
  EXPECT_EQ(FluidError::settings_create_failed().message(), "fluid_settings_new returned NULL (allocation failed)");
  EXPECT_EQ(FluidError::synth_create_failed().message(), "fluid_synth_new returned NULL (allocation failed)");
  // A call FluidSynth refuses (channel out of range) comes back as CallFailed with its operation.
  auto refused = synth.note_on(99, 60, 100);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "fluid_synth call returned FLUID_FAILED for note_on");
}

// With every refusable value out of range, each build names the first refused
// key; mending that one brings the next, so the keys go out in their fixed order.
// FluidSynth is handed only a regular file: a pipe nobody writes would hold
// the load for ever, a device would be read without end. A link to a font
// loads what it names.
TEST(FluidSynthSafe, OnlyRegularFilesAreLoaded) {
  FluidSynth synth = make_synth();
  const auto dir = std::filesystem::temp_directory_path() / ("tsr-synth-kinds-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The pipe carries a font's extension, so its refusal has to come from the kind of file and not
  // from the name.
  const std::string pipe = (dir / "Tessiro.sf2").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The explicit std::string around "/dev/zero" gives the braced list a single element type; with
  // a bare literal the loop would not compile.
  for (const std::string& path : {pipe, std::string("/dev/zero"), dir.string()}) {
    auto refused = synth.load_soundfont(path, true);
    ASSERT_FALSE(refused.ok()) << path;
    EXPECT_EQ(refused.error().message(), "fluid_synth_sfload failed for '" + path + "': it is not a regular file");
  }
  // The kind check has to follow the link: judged by itself, a symbolic link is not a regular file
  // and would be refused.
  std::filesystem::create_symlink(TSR_GM_SOUNDFONT, dir / "link.sf2");
  auto linked = synth.load_soundfont((dir / "link.sf2").string(), true);
  EXPECT_TRUE(linked.ok()) << linked.error().message();
  // Removes the link itself and leaves the font it points to in place.
  std::filesystem::remove_all(dir);
}

TEST(FluidSynthSafe, SettingsGoOutInTheirFixedOrder) {
  SynthConfig config;
  std::uint32_t rate = 1;
  config.gain = -3.0;
  config.polyphony = 0;
  config.reverb_room_size = 2.0;
  config.reverb_damp = 2.0;
  // Negative rather than 2.0 as for its neighbours, since a width of 2.0 is accepted, as
  // AppliesTheConfiguration shows.
  config.reverb_width = -1.0;
  config.reverb_level = 2.0;
  config.chorus_nr = -1;
  config.chorus_level = -1.0;
  config.chorus_speed = 0.0;
  config.chorus_depth = -1.0;
  // Source of the accepted values: each mend copies one field from these defaults, so the last
  // build runs on a default configuration.
  const SynthConfig good;
  struct Step {
    const char* key;
    // Completes the name of the FluidSynth setter in the message: "int" with "synth.polyphony"
    // gives "fluid_settings_setint failed for key 'synth.polyphony'".
    const char* kind;
    std::function<void()> mend;
  };
  // The row order is itself under test. The lambdas capture by reference, so a mend changes the
  // very rate and config that the next round passes in.
  const Step steps[] = {
      {"synth.sample-rate", "num", [&] { rate = 48000; }},
      {"synth.gain", "num", [&] { config.gain = good.gain; }},
      {"synth.polyphony", "int", [&] { config.polyphony = good.polyphony; }},
      {"synth.reverb.room-size", "num", [&] { config.reverb_room_size = good.reverb_room_size; }},
      {"synth.reverb.damp", "num", [&] { config.reverb_damp = good.reverb_damp; }},
      {"synth.reverb.width", "num", [&] { config.reverb_width = good.reverb_width; }},
      {"synth.reverb.level", "num", [&] { config.reverb_level = good.reverb_level; }},
      {"synth.chorus.nr", "int", [&] { config.chorus_nr = good.chorus_nr; }},
      {"synth.chorus.level", "num", [&] { config.chorus_level = good.chorus_level; }},
      {"synth.chorus.speed", "num", [&] { config.chorus_speed = good.chorus_speed; }},
      {"synth.chorus.depth", "num", [&] { config.chorus_depth = good.chorus_depth; }},
  };
  for (const Step& step : steps) {
    auto synth = FluidSynth::new_with_config(rate, config);
    ASSERT_FALSE(synth.ok()) << step.key;
    EXPECT_EQ(synth.error().kind(), FluidError::Kind::SettingRejected);
    EXPECT_EQ(synth.error().message(),
              std::string("fluid_settings_set") + step.kind + " failed for key '" + step.key + "'");
    step.mend();
  }
  EXPECT_TRUE(FluidSynth::new_with_config(rate, config).ok());
}

TEST(FluidSynthSafe, AppliesTheConfiguration) {
  SynthConfig config;
  config.gain = 0.5;
  config.polyphony = 64;
  config.reverb_active = false;
  config.reverb_room_size = 0.3;
  config.reverb_damp = 0.4;
  config.reverb_width = 2.0;
  config.reverb_level = 0.6;
  config.chorus_active = false;
  config.chorus_nr = 5;
  config.chorus_level = 1.5;
  config.chorus_speed = 0.7;
  config.chorus_depth = 9.0;
  FluidSynth synth = make_synth(44100, config);
  fluid_settings_t* s = fluid_synth_get_settings(synth.raw());
  // Both readers start from -1, which no check below expects, so a key that can't be read fails
  // its comparison.
  const auto num = [&](const char* key) {
    double v = -1;
    fluid_settings_getnum(s, key, &v);
    return v;
  };
  const auto integer = [&](const char* key) {
    int v = -1;
    fluid_settings_getint(s, key, &v);
    return v;
  };
  EXPECT_EQ(num("synth.sample-rate"), 44100.0);
  // This key and the next are not set through the config above. At 0 FluidSynth does not lock its
  // own API calls, so callers must not use one synth from several threads at once.
  EXPECT_EQ(integer("synth.threadsafe-api"), 0);
  // One audio channel is one stereo pair, matching the single left and right buffers that render
  // fills.
  EXPECT_EQ(integer("synth.audio-channels"), 1);
  EXPECT_EQ(num("synth.gain"), 0.5);
  EXPECT_EQ(integer("synth.polyphony"), 64);
  EXPECT_EQ(integer("synth.reverb.active"), 0);
  // Exact equality holds only if the value stays a double all the way; a pass through float would
  // change 0.3.
  EXPECT_EQ(num("synth.reverb.room-size"), 0.3);
  EXPECT_EQ(num("synth.reverb.damp"), 0.4);
  EXPECT_EQ(num("synth.reverb.width"), 2.0);
  EXPECT_EQ(num("synth.reverb.level"), 0.6);
  EXPECT_EQ(integer("synth.chorus.active"), 0);
  EXPECT_EQ(integer("synth.chorus.nr"), 5);
  EXPECT_EQ(num("synth.chorus.level"), 1.5);
  EXPECT_EQ(num("synth.chorus.speed"), 0.7);
  EXPECT_EQ(num("synth.chorus.depth"), 9.0);
}

TEST(FluidSynthSafe, EffectSendsAreClampedOnAllChannels) {
  FluidSynth synth = make_synth();
  // Both values lie outside the MIDI controller range of 0 to 127: -5 becomes 0 and 200 becomes
  // 127.
  ASSERT_TRUE(synth.apply_effect_sends(-5, 200).ok());
  for (int channel = 0; channel < 16; ++channel) {
    int reverb = -1;
    int chorus = -1;
    fluid_synth_get_cc(synth.raw(), channel, 91, &reverb);
    fluid_synth_get_cc(synth.raw(), channel, 93, &chorus);
    EXPECT_EQ(reverb, 0) << channel;
    EXPECT_EQ(chorus, 127) << channel;
  }
  ASSERT_TRUE(synth.apply_effect_sends(88, 22).ok());
  int reverb = -1;
  // The highest channel stands for the rest here: an in-range value arrives unchanged and replaces
  // the earlier 0.
  fluid_synth_get_cc(synth.raw(), 15, 91, &reverb);
  EXPECT_EQ(reverb, 88);
}

TEST(FluidSynthSafe, SetUpRunsOnceAndSilencesFluidSynthLogging) {
  FluidSynth first = make_synth();
  FluidSynth second = make_synth();
  EXPECT_TRUE(fluidsynth_safe::setup_done());
  bool ran_again = false;
  // Must come after a synth has been built. On an unused flag this lambda would run and use the
  // flag up, and the real set-up would then be skipped for the rest of the process.
  std::call_once(fluidsynth_safe::FLUID_SETUP, [&] { ran_again = true; });
  EXPECT_FALSE(ran_again);
  // fluid_set_log_function returns the handler it replaces, so a null result shows that the level
  // was already silenced.
  for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
    EXPECT_EQ(fluid_set_log_function(level, nullptr, nullptr), nullptr) << level;
}

// Middle C for half a second at 48 kHz with the Debian General MIDI font and effects off.
TEST(FluidSynthSafe, RendersANoteThenSilenceAfterAllNotesOff) {
  SynthConfig config;
  config.reverb_active = false;
  config.chorus_active = false;
  FluidSynth synth = make_synth(48000, config);
  auto id = synth.load_soundfont(TSR_GM_SOUNDFONT, true);
  ASSERT_TRUE(id.ok()) << id.error().message();
  EXPECT_GE(id.value(), 1);
  ASSERT_TRUE(synth.apply_effect_sends(0, 0).ok());

  ASSERT_TRUE(synth.note_on(0, 60, 100).ok());
  // A second channel, so that the release below has to reach more than channel 0.
  ASSERT_TRUE(synth.note_on(3, 67, 100).ok());
  constexpr std::uint32_t kFrames = 24000;
  // Eight extra samples per side, preset to 7.0, reveal a write past the requested frames.
  std::vector<float> left(kFrames + 8, 7.0F);
  std::vector<float> right(kFrames + 8, 7.0F);
  EXPECT_EQ(synth.render(kFrames, left.data(), right.data()), FLUID_OK);
  // Exactly 24,000 frames per channel were written: the guard samples behind them are untouched.
  for (std::uint32_t i = kFrames; i < kFrames + 8; ++i) {
    EXPECT_EQ(left[i], 7.0F);
    EXPECT_EQ(right[i], 7.0F);
  }
  // The guards must go before the peak is taken; their 7.0 would otherwise pass the loudness check
  // even on silent output.
  left.resize(kFrames);
  right.resize(kFrames);
  EXPECT_GT(peak(left), 0.01F);
  EXPECT_GT(peak(right), 0.01F);
  EXPECT_GE(synth.active_voice_count(), 1);

  // Channel -1 addresses all channels. The notes only enter their release here, so voices can go
  // on sounding for a while.
  ASSERT_TRUE(synth.all_notes_off(-1).ok());
  // The release: at most five seconds until no voice sounds.
  std::vector<float> l(4800);
  std::vector<float> r(4800);
  // Voices fade only as audio is rendered, so the loop has to render to make progress. A block of
  // 4800 frames is 0.1 s at 48 kHz, and 50 of them make the five seconds.
  for (int block = 0; block < 50 && synth.active_voice_count() > 0; ++block)
    synth.render(static_cast<std::uint32_t>(l.size()), l.data(), r.data());
  EXPECT_EQ(synth.active_voice_count(), 0);
  // The last block of the loop may still hold the end of the release, so silence is measured on a
  // fresh one. Exact zero can be expected because reverb and chorus are off and leave no tail.
  synth.render(static_cast<std::uint32_t>(l.size()), l.data(), r.data());
  EXPECT_EQ(peak(l), 0.0F);
  EXPECT_EQ(peak(r), 0.0F);
}

}  // namespace
