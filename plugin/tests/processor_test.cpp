// The processor in a fake host: preparation, host state, echo suppression,
// the clock and phrase capture, live playback, the preview and the click.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "HostPosition.h"
#include "HostSafety.h"
#include "HostStateGuard.h"
#include "live_timing.hpp"
#include "processor_rig.hpp"

using namespace plugin_test;

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Sets an environment variable for one scope.
struct ScopedEnv {
  std::string name;
  std::string old;
  bool had;
  ScopedEnv(const char* n, const std::string& value) : name(n) {
    const char* previous = std::getenv(n);
    had = previous != nullptr;
    if (had) old = previous;
    setenv(n, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had) {
      setenv(name.c_str(), old.c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
};

// A file that exists but is no SoundFont: the synthesiser cannot be created.
const std::string kNotASoundFont = TSR_ENGINE_FIXTURES "/style_profile_full.json";

// The SoundFonts the processor tries, in place of its search, for one scope
// (none: the preview sounds through the sine voices).
struct ScopedSoundFonts {
  explicit ScopedSoundFonts(const juce::StringArray& files) { TessiroProcessor::soundFontsForTesting = files; }
  ~ScopedSoundFonts() { TessiroProcessor::soundFontsForTesting.reset(); }
};

juce::MemoryBlock stateBytes(const std::string& text, int width, int height, const std::string& live,
                             bool withSize = true) {
  juce::MemoryOutputStream out;
  out.write(text.data(), text.size());
  out.writeByte(0);
  if (withSize) {
    out.writeInt(width);
    out.writeInt(height);
    out.write(live.data(), live.size());
    out.writeByte(0);
  }
  return out.getMemoryBlock();
}

int velocityOf(double velocity) { return static_cast<int>(std::nearbyint(velocity * 127.0)); }

}  // namespace

// ---------------------------------------------------------------------------
// Preparation and the synthesiser

TEST(ProcessorPrepare, EchoWindowFollowsRateAndBlock) {
  struct Case {
    double rate;
    int block;
    double prepared;
    int64_t window;
  };
  for (const Case c : {Case{0.0, 512, 48000.0, 1440}, Case{48000.0, 512, 48000.0, 1440},
                       Case{44100.0, 4096, 44100.0, 8192}, Case{96000.0, 512, 96000.0, 2880}}) {
    Rig rig;
    rig.prepare(c.rate, c.block);
    EXPECT_EQ(rig.processor.preparedSampleRate, c.prepared) << c.rate;
    EXPECT_EQ(rig.processor.echoWindowSamples, c.window) << c.rate << "/" << c.block;
  }
}

TEST(ProcessorPrepare, SynthIsKeptBelowOneHertzAndRecreatedBeyond) {
  Rig rig;
  rig.prepare(48000.0, 512);
  QvSynth* first = rig.processor.synth.load();
  ASSERT_NE(first, nullptr) << rig.processor.synthError;
  EXPECT_EQ(rig.processor.programPendingMask.load(), 0xffffu);

  // From now on the search finds only a file that is no SoundFont: a
  // re-created synthesiser fails and says why.
  const ScopedSoundFonts broken{juce::StringArray(juce::String(kNotASoundFont))};
  rig.prepare(48000.4, 512);
  EXPECT_EQ(rig.processor.synth.load(), first);
  EXPECT_EQ(rig.processor.synthSampleRate, 48000.0);

  rig.prepare(44100.0, 512);
  EXPECT_EQ(rig.processor.synth.load(), nullptr);
  EXPECT_TRUE(rig.processor.synthError.startsWith("load soundfont " + juce::String(kNotASoundFont) + ": "))
      << rig.processor.synthError;

  rig.processor.releaseResources();
  EXPECT_EQ(rig.processor.synth.load(), nullptr);
}

TEST(ProcessorPrepare, TheSynthIsMadeOffThePreparingThreadWhileTheSineVoicePlays) {
  // Loading the SoundFont waits until the test lets it go: preparing returns
  // at once, a preview sounds through the sine voices meanwhile, and the
  // synthesiser is published when it is ready.
  const auto preparing = std::this_thread::get_id();
  std::atomic<bool> onPreparingThread{false};
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  TessiroProcessor::synthLoadHookForTesting = [&] {
    if (std::this_thread::get_id() == preparing) onPreparingThread = true;
    else open.wait_for(std::chrono::seconds(60));
  };
  {
    Rig rig(false);
    rig.processor.setRateAndBufferSizeDetails(48000.0, 512);
    rig.processor.prepareToPlay(48000.0, 512);
    EXPECT_FALSE(onPreparingThread.load());
    EXPECT_EQ(rig.processor.synth.load(), nullptr);
    rig.call("qvPreviewStart", {R"({"notes":[{"pitch":69,"durationBeats":8,"velocity":1}]})"});
    float peak = 0.0f;
    for (int i = 0; i < 8; ++i) {
      rig.block(512);
      peak = std::max(peak, rig.audio.getMagnitude(0, 512));
    }
    EXPECT_GT(peak, 0.01f) << "the sine voice plays while the SoundFont loads";
    EXPECT_EQ(rig.processor.synth.load(), nullptr);
    gate.set_value();
    ASSERT_TRUE(rig.processor.waitForSynth(60000));
    EXPECT_NE(rig.processor.synth.load(), nullptr) << rig.processor.synthErrorText();
    EXPECT_EQ(rig.processor.synthSampleRate, 48000.0);

    // Released while a new one loads: the one being made is thrown away.
    std::promise<void> second;
    open = second.get_future().share();
    rig.processor.prepareToPlay(44100.0, 512);
    rig.processor.releaseResources();
    EXPECT_EQ(rig.processor.synth.load(), nullptr);
    second.set_value();
    rig.processor.synthThread.removeAllJobs(false, -1);
    EXPECT_EQ(rig.processor.synth.load(), nullptr);
  }
  TessiroProcessor::synthLoadHookForTesting = nullptr;
}

TEST(ProcessorPrepare, ASoundFontThatDoesNotLoadLeavesTheNextOne) {
  {  // The first of the list fails, the second is made; no error remains.
    const ScopedSoundFonts list{juce::StringArray(juce::String(kNotASoundFont), juce::String(TSR_TEST_SOUNDFONT))};
    Rig rig;
    rig.prepare(48000.0, 512);
    EXPECT_NE(rig.processor.synth.load(), nullptr);
    EXPECT_EQ(rig.processor.synthError, "");
  }
  // The chosen SoundFont is tried first, and when it is broken the standard
  // places still give the installed one.
  const ScopedEnv env("TESSIRO_SOUNDFONT", kNotASoundFont);
  const juce::StringArray candidates = TessiroProcessor::soundFontCandidates();
  ASSERT_GE(candidates.size(), 2) << "no SoundFont installed in the standard places";
  EXPECT_EQ(candidates[0], juce::String(kNotASoundFont));
  Rig rig;
  rig.prepare(44100.0, 512);
  EXPECT_NE(rig.processor.synth.load(), nullptr) << rig.processor.synthError;
}

TEST(ProcessorPrepare, SoundFontSearchSkipsADirectory) {
  const ScopedEnv env("TESSIRO_SOUNDFONT", "/tmp");
  EXPECT_NE(TessiroProcessor::findSoundFont(), "/tmp");
  const ScopedEnv file("TESSIRO_SOUNDFONT", TSR_TEST_SOUNDFONT);
  EXPECT_EQ(TessiroProcessor::findSoundFont(), TSR_TEST_SOUNDFONT);
}

TEST(ProcessorPrepare, BusLayoutsKeepInputEqualToOutput) {
  TessiroProcessor processor;
  const auto stereo = juce::AudioChannelSet::stereo();
  const auto mono = juce::AudioChannelSet::mono();
  const auto quad = juce::AudioChannelSet::quadraphonic();
  struct Case {
    juce::AudioChannelSet in, out;
    bool supported;
  };
  for (const auto& c : {Case{stereo, stereo, true}, Case{mono, mono, true}, Case{mono, stereo, false},
                        Case{quad, quad, false}}) {
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(c.in);
    layout.outputBuses.add(c.out);
    EXPECT_EQ(processor.isBusesLayoutSupported(layout), c.supported) << c.in.getDescription() << " -> "
                                                                     << c.out.getDescription();
  }
}

// ---------------------------------------------------------------------------
// Host state

TEST(ProcessorState, ByteLayoutRoundTrip) {
  Rig rig;
  const std::string live = R"({"notes":[{"pitch":60,"startBeats":0,"durationBeats":1}]})";
  rig.call("qvSetState", {juce::String::fromUTF8("{\"song\":\"\xC3\xA9t\xC3\xA9\"}")});
  rig.processor.editorWidth = 1000;
  rig.processor.editorHeight = 600;
  rig.call("qvLiveStart", {juce::var(live)});

  juce::MemoryBlock saved;
  rig.processor.getStateInformation(saved);
  const juce::MemoryBlock expected = stateBytes("{\"song\":\"\xC3\xA9t\xC3\xA9\"}", 1000, 600, live);
  EXPECT_EQ(saved, expected);

  Rig restored;
  restored.processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
  EXPECT_EQ(restored.call("qvGetState").toString(), juce::String::fromUTF8("{\"song\":\"\xC3\xA9t\xC3\xA9\"}"));
  EXPECT_EQ(restored.processor.editorWidth.load(), 1000);
  EXPECT_EQ(restored.processor.editorHeight.load(), 600);
  EXPECT_EQ(restored.processor.livePhraseText, juce::String(live));
  EXPECT_TRUE(restored.processor.liveActive.load());
  EXPECT_EQ(restored.processor.liveEvents.size(), 2u);

  juce::MemoryBlock again;
  restored.processor.getStateInformation(again);
  EXPECT_EQ(again, saved);
}

TEST(ProcessorState, ShortAndEmptyStates) {
  {  // "{}" and its zero byte alone: size and live playback stay as they are.
    Rig rig;
    const juce::MemoryBlock bytes = stateBytes("{}", 0, 0, "", false);
    rig.processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_EQ(rig.processor.stateText, "{}");
    EXPECT_EQ(rig.processor.editorWidth.load(), 1240);
    EXPECT_EQ(rig.processor.editorHeight.load(), 740);
    EXPECT_FALSE(rig.processor.liveActive.load());
  }
  {  // An empty text (first byte zero) restores "{}".
    Rig rig;
    rig.call("qvSetState", {juce::var("{\"x\":1}")});
    const juce::MemoryBlock bytes = stateBytes("", 1000, 700, "");
    rig.processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_EQ(rig.processor.stateText, "{}");
    EXPECT_EQ(rig.processor.editorWidth.load(), 1000);
  }
  {  // No bytes at all.
    Rig rig;
    rig.processor.setStateInformation(nullptr, 0);
    EXPECT_EQ(rig.processor.stateText, "{}");
  }
}

TEST(ProcessorState, EditorSizeFromState) {
  struct Case {
    int width, height;
    int expectedWidth, expectedHeight;
  };
  for (const Case c : {Case{100, 900, 1240, 740}, Case{5000, 100, 1240, 740}, Case{900, 300, 930, 555},
                       Case{4000, 3000, 3840, 2400}, Case{200, 8000, 930, 2400}, Case{1500, 1000, 1500, 1000}}) {
    Rig rig;
    const juce::MemoryBlock bytes = stateBytes("{}", c.width, c.height, "");
    rig.processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_EQ(rig.processor.editorWidth.load(), c.expectedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(rig.processor.editorHeight.load(), c.expectedHeight) << c.width << "x" << c.height;
  }
}

TEST(ProcessorState, SetStateWithoutArgumentAnswersOkAndKeepsTheText) {
  Rig rig;
  rig.call("qvSetState", {juce::var("{\"a\":1}")});
  EXPECT_EQ(rig.call("qvSetState").toString(), "\"ok\"");
  EXPECT_EQ(rig.call("qvGetState").toString(), "{\"a\":1}");
  EXPECT_EQ(rig.call("qvSetState", {juce::var("")}).toString(), "\"ok\"");
  EXPECT_EQ(rig.call("qvGetState").toString(), "");
}

TEST(ProcessorState, APageWriteMadeBeforeTheHostsLatestSongIsRefused) {
  // The page names the count of host songs it started after; once the host
  // has put in another song, a write made before it (a page that has not yet
  // seen the new song, or is going away) leaves the host's song as it is.
  Rig rig;
  const auto put = [&](const std::string& song) {
    const juce::MemoryBlock bytes = stateBytes(song, 1240, 740, "");
    rig.processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
  };
  const auto count = [&] {
    const juce::ScopedLock lock(rig.processor.stateLock);
    return static_cast<int>(rig.processor.hostStates);
  };
  EXPECT_EQ(count(), 0);
  put("{\"host\":1}");
  EXPECT_EQ(count(), 1);
  put("{\"host\":1}");
  EXPECT_EQ(count(), 1) << "the same song again is no new one";
  EXPECT_EQ(rig.call("qvSetState", {juce::var("{\"page\":1}"), juce::var(""), juce::var(1)}).toString(), "\"ok\"");
  EXPECT_EQ(rig.call("qvGetState").toString(), "{\"page\":1}");
  put("{\"host\":2}");
  EXPECT_EQ(rig.call("qvSetState", {juce::var("{\"page\":2}"), juce::var(""), juce::var(1)}).toString(), "\"stale\"");
  EXPECT_EQ(rig.call("qvGetState").toString(), "{\"host\":2}");
  EXPECT_EQ(rig.call("qvSetState", {juce::var("{\"page\":3}"), juce::var(""), juce::var(2)}).toString(), "\"ok\"");
  EXPECT_EQ(rig.call("qvGetState").toString(), "{\"page\":3}");
  // A write that names no count (an older page) is stored as before.
  put("{\"host\":3}");
  EXPECT_EQ(rig.call("qvSetState", {juce::var("{\"page\":4}"), juce::var("")}).toString(), "\"ok\"");
  EXPECT_EQ(rig.call("qvGetState").toString(), "{\"page\":4}");
}

TEST(ProcessorState, TheHostIsToldOfEachChangeThePageMakes) {
  // A song or live part the page stores that differs from the one the
  // host's state holds is a change of that state, told to the host as a
  // change of the plug-in's own state (JUCE's wrappers pass it on as each
  // format has it); the same text again, or the host's own restore, is none.
  struct Counter : juce::AudioProcessorListener {
    int changes = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override {
      if (details.nonParameterStateChanged) ++changes;
    }
  } host;
  Rig rig;
  rig.processor.addListener(&host);
  const auto told = [&](const char* name, juce::Array<juce::var> args) {
    const int before = host.changes;
    rig.call(name, args);
    return host.changes - before;
  };
  const juce::var live(R"({"notes":[{"pitch":60,"startBeats":0,"durationBeats":1}]})");
  EXPECT_EQ(told("qvSetState", {juce::var("{\"a\":1}")}), 1);
  EXPECT_EQ(told("qvSetState", {juce::var("{\"a\":1}")}), 0);
  EXPECT_EQ(told("qvSetState", {}), 0);
  EXPECT_EQ(told("qvLiveStart", {live}), 1);
  EXPECT_EQ(told("qvLiveStart", {live}), 0);
  EXPECT_EQ(told("qvLiveStop", {}), 1);
  EXPECT_EQ(told("qvLiveStop", {}), 0);
  const juce::MemoryBlock bytes = stateBytes("{\"b\":2}", 1240, 740, live.toString().toStdString());
  rig.processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
  EXPECT_EQ(host.changes, 3) << "a restore is the host's own";
  EXPECT_EQ(told("qvSetState", {juce::var("{\"b\":2}")}), 0);
  EXPECT_EQ(told("qvSetState", {juce::var("{\"b\":3}")}), 1);
  rig.processor.removeListener(&host);
}

namespace {

std::string fixtureText(const char* name) {
  return juce::File(juce::String(TSR_PLUGIN_TEST_FIXTURES "/") + name).loadFileAsString().trim().toStdString();
}

}  // namespace

// The live part is the song's. A host's state whose live part is missing, or
// was made from an older song (a save came between the page's song and its
// part), gets it from its song as it is restored, the part the page makes of
// it (the fixture's live.json is the page's part of its page.json); a state
// without a song of the page keeps its part. The page gives the song and the
// part made from it in one call, which the host's save takes as one.
TEST(ProcessorState, TheLivePartIsTheSongsOnRestoreAndAtEveryWrite) {
  const std::string song = fixtureText("harmony_song/page.json");
  const std::string part = fixtureText("harmony_song/live.json");
  const std::string older = fixtureText("tempo_song/live.json");
  // The same song with its harmony muted: nothing to play with the host.
  std::string muted = song;
  const size_t harmony = muted.find(R"(\"harmony-1\")");
  ASSERT_NE(harmony, std::string::npos);
  const size_t at = muted.find(R"(\"muted\":false)", harmony);
  ASSERT_NE(at, std::string::npos);
  muted.replace(at, std::string(R"(\"muted\":false)").size(), R"(\"muted\":true)");
  struct Case {
    const char* what;
    std::string state, live, expected;
  };
  const Case cases[] = {
      {"a song saved without its live part", song, "", part},
      {"a song saved with the part of an older song", song, older, part},
      {"a song saved with its own part", song, part, part},
      {"no song of the page", "{}", older, older},
      {"a state of another format", R"({"song":1})", older, older},
      {"a song whose harmony is muted, with an older part", muted, older, ""},
  };
  for (const Case& c : cases) {
    Rig rig;
    const juce::MemoryBlock bytes = stateBytes(c.state, 1240, 740, c.live);
    rig.processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_EQ(rig.processor.livePhraseText.toStdString(), c.expected) << c.what;
    EXPECT_EQ(rig.processor.liveActive.load(), !c.expected.empty()) << c.what;
    juce::MemoryBlock saved;
    rig.processor.getStateInformation(saved);
    EXPECT_EQ(saved, stateBytes(c.state, 1240, 740, c.expected)) << c.what;
  }

  Rig rig;
  rig.call("qvSetState", {juce::var(song), juce::var(part)});
  juce::MemoryBlock saved;
  rig.processor.getStateInformation(saved);
  EXPECT_EQ(saved, stateBytes(song, 1240, 740, part));
  EXPECT_TRUE(rig.processor.liveActive.load());
  EXPECT_EQ(rig.processor.liveEvents.size(), 24u);
  rig.call("qvSetState", {juce::var(muted), juce::var("")});
  rig.processor.getStateInformation(saved);
  EXPECT_EQ(saved, stateBytes(muted, 1240, 740, ""));
  EXPECT_FALSE(rig.processor.liveActive.load());
}

namespace {

// The page's state of a song of `notes` notes (the page's own format: its
// session snapshot is one text inside).
std::string pageState(int notes) {
  std::string session = "{\\\"notes\\\":[";
  for (int i = 0; i < notes; ++i)
    session += (i ? ",{\\\"pitch\\\":" : "{\\\"pitch\\\":") + std::to_string(60 + i % 12) + ",\\\"start\\\":" +
               std::to_string(i) + "}";
  return R"({"format":"tessiro-plugin-page","version":1,"storage":{"qv-session-v1":")" + session + R"(]}"}})";
}

}  // namespace

TEST(ProcessorState, ADamagedSongStartsEmptyAndItsBytesAreGivenBackUntilTheSongChanges) {
  const std::string song = pageState(300);
  const std::string live = R"({"notes":[{"pitch":60,"startBeats":0,"durationBeats":1}]})";
  const juce::MemoryBlock whole = stateBytes(song, 1000, 600, live);
  const auto damaged = [&](size_t at, const std::string& bytes) {
    juce::MemoryBlock out = whole;
    out.copyFrom(bytes.data(), static_cast<int>(at), bytes.size());
    return out;
  };
  juce::Random random(84);
  std::string noise(whole.getSize(), '\0');
  for (char& c : noise) c = static_cast<char>(random.nextInt(256));
  std::string replaced(200, '\0');
  for (char& c : replaced) c = static_cast<char>(random.nextInt(256));
  struct Case {
    const char* what;
    juce::MemoryBlock bytes;
  };
  const Case cases[] = {
      {"64 bytes of 0xFF inside the text", damaged(song.size() / 2, std::string(64, '\xFF'))},
      {"the state cut in half", juce::MemoryBlock(whole.getData(), whole.getSize() / 2)},
      {"200 bytes of the text replaced", damaged(song.size() / 3, replaced)},
      {"random bytes", juce::MemoryBlock(noise.data(), noise.size())},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.processor.setStateInformation(c.bytes.getData(), static_cast<int>(c.bytes.getSize()));
    EXPECT_EQ(rig.call("qvGetState").toString(), "{}") << c.what;
    EXPECT_TRUE(rig.processor.isSongUnreadable()) << c.what;
    EXPECT_FALSE(rig.processor.liveActive.load()) << c.what;
    // Saved twice, and after the page stored the same empty song: the host's bytes.
    for (int save = 0; save < 2; ++save) {
      juce::MemoryBlock saved;
      rig.processor.getStateInformation(saved);
      EXPECT_EQ(saved, c.bytes) << c.what << ", save " << save;
      rig.call("qvSetState", {juce::var("{}")});
    }
    // A song the page stores is saved instead.
    rig.call("qvSetState", {juce::var("{\"song\":2}")});
    EXPECT_FALSE(rig.processor.isSongUnreadable()) << c.what;
    juce::MemoryBlock saved;
    rig.processor.getStateInformation(saved);
    EXPECT_EQ(saved, stateBytes("{\"song\":2}", rig.processor.editorWidth.load(), rig.processor.editorHeight.load(), ""))
        << c.what;
  }
  // The whole state, "{}" and an empty one are no damage.
  for (const juce::MemoryBlock& bytes : {whole, stateBytes("{}", 1000, 600, ""), stateBytes("", 1000, 600, "")}) {
    Rig rig;
    rig.processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_FALSE(rig.processor.isSongUnreadable()) << bytes.toString();
  }
  {  // The host's next state that reads well ends the keeping.
    Rig rig;
    const Case& cut = cases[1];
    rig.processor.setStateInformation(cut.bytes.getData(), static_cast<int>(cut.bytes.getSize()));
    rig.processor.setStateInformation(whole.getData(), static_cast<int>(whole.getSize()));
    EXPECT_FALSE(rig.processor.isSongUnreadable());
    EXPECT_EQ(rig.call("qvGetState").toString(), juce::String(song));
  }
}

TEST(ProcessorState, AnEmptyPageTextIsAnEmptySongOnlyWhenNothingElseFollows) {
  // The page's text ends at its first zero byte: a state whose first byte
  // was zeroed reads as an empty text with the song's bytes after it. An
  // empty text is an empty song only with nothing after its zero, or the
  // editor's size and a live request ending with the state, as the plug-in
  // writes them.
  const std::string song = pageState(40);
  const std::string live = R"({"notes":[{"pitch":60,"startBeats":0,"durationBeats":1}]})";
  const juce::MemoryBlock whole = stateBytes(song, 1000, 600, live);
  const auto zeroed = [&](size_t count) {
    juce::MemoryBlock out = whole;
    out.fillWith(0);
    out.copyFrom(static_cast<const char*>(whole.getData()) + count, static_cast<int>(count), whole.getSize() - count);
    return out;
  };
  const auto followedBy = [](const juce::MemoryBlock& state, const std::string& more) {
    juce::MemoryBlock out = state;
    out.append(more.data(), more.size());
    return out;
  };
  const juce::MemoryBlock emptyWithLive = stateBytes("", 1000, 600, live);
  struct Case {
    const char* what;
    juce::MemoryBlock bytes;
    bool unreadable;
    bool liveStarts;
  };
  const Case cases[] = {
      {"the first byte zero", zeroed(1), true, false},
      {"the first 512 bytes zero", zeroed(512), true, false},
      {"ten zero bytes", juce::MemoryBlock(10, true), true, false},
      {"an empty text, a size and a live request cut short",
       juce::MemoryBlock(emptyWithLive.getData(), emptyWithLive.getSize() - 1), true, false},
      {"an empty text, a size, a live request and more", followedBy(emptyWithLive, std::string("{}\0", 3)), true, false},
      {"an empty text, a size out of range and a live request", stateBytes("", 100, 900, live), true, false},
      // As they are: an empty song, or the song that opens.
      {"no bytes", juce::MemoryBlock(), false, false},
      {"a zero byte", juce::MemoryBlock(1, true), false, false},
      {"a new instance's state", stateBytes("{}", 1240, 740, ""), false, false},
      {"\"{}\" and its zero byte", stateBytes("{}", 0, 0, "", false), false, false},
      {"an empty text, a size and an empty live request", stateBytes("", 1000, 600, ""), false, false},
      {"an empty text, a size and a live request", emptyWithLive, false, true},
      {"an editor size out of range with a song that opens", stateBytes(song, 100, 900, live), false, true},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.processor.setStateInformation(c.bytes.getData(), static_cast<int>(c.bytes.getSize()));
    EXPECT_EQ(rig.processor.isSongUnreadable(), c.unreadable) << c.what;
    EXPECT_EQ(rig.processor.liveActive.load(), c.liveStarts) << c.what;
    juce::MemoryBlock saved;
    rig.processor.getStateInformation(saved);
    if (c.unreadable) {
      EXPECT_EQ(rig.call("qvGetState").toString(), "{}") << c.what;
      EXPECT_EQ(saved, c.bytes) << c.what << ": the host's bytes come back";
    } else {
      const juce::MemoryBlock fresh = stateBytes(rig.call("qvGetState").toString().toStdString(),
                                                 rig.processor.editorWidth.load(), rig.processor.editorHeight.load(),
                                                 c.liveStarts ? live : "");
      EXPECT_EQ(saved, fresh) << c.what << ": saved as the plug-in writes it";
    }
  }
}

TEST(ProcessorState, WhatJucesWrappersCanDecode) {
  struct Case {
    std::string text;
    bool decodes;
  };
  // JUCE's LV2 text, "<length>.<characters>": JUCE reads the length in 32 bits.
  const Case lv2[] = {
      {std::string("0.\0", 3), true},  {"12.abcdefghijklmnop", true}, {"2147483647.abc", true},
      {"99999999999.abc", true},        {"1000000000.abc", true},      {"-1.abc", false},
      {"-5.abc", false},                {"2147483648.abc", false},     {"3000000000.abc", false},
      {"4000000000.abc", false},        {"4294967295.abc", false},     {"0.abc", false},
      {".abc", false},                  {"abc", false},                {"1x.abc", false},
  };
  for (const Case& c : lv2) EXPECT_EQ(tessiro_plugin::lv2StateTextDecodes(c.text), c.decodes) << c.text;

  // JUCE's VST3 chunk: the processor's bytes, then a zero, the private data, its size and the mark.
  const juce::MemoryBlock ours = stateBytes("{}", 1240, 740, "");
  juce::MemoryOutputStream privateData;
  juce::ValueTree tree("JUCEPrivateData");
  tree.setProperty("Bypass", false, nullptr);
  tree.writeToStream(privateData);
  const auto chunk = [&](uint64_t declared) {
    juce::MemoryOutputStream out;
    out.write(ours.getData(), ours.getSize());
    out.writeInt64(0);
    out.write(privateData.getData(), privateData.getDataSize());
    out.writeInt64(static_cast<juce::int64>(declared));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
  };
  const auto decodes = [](const juce::MemoryBlock& b) { return tessiro_plugin::vst3ChunkDecodes(b.getData(), b.getSize()); };
  EXPECT_TRUE(decodes(chunk(privateData.getDataSize())));
  EXPECT_TRUE(decodes(ours));
  for (const uint64_t declared : {~uint64_t{0}, uint64_t{1} << 31, uint64_t{4000000000}, uint64_t{4294967295},
                                  uint64_t{privateData.getDataSize() - 1}, uint64_t{0}})
    EXPECT_FALSE(decodes(chunk(declared))) << declared;
}

// ---------------------------------------------------------------------------
// Echo suppression

namespace {

// Starts live playback and runs the block that flushes, with the host stopped.
std::vector<Event> startLive(Rig& rig, const std::string& request) {
  EXPECT_EQ(rig.call("qvLiveStart", {juce::var(request)}), juce::var(true));
  rig.head.at(0.0, 120.0, false);
  return rig.block(512);
}

// Runs a 512-sample block with the host playing at a beat.
std::vector<Event> playAt(Rig& rig, double beat) {
  rig.head.at(beat);
  return rig.block(512);
}

}  // namespace

TEST(ProcessorEchoes, NotesComingBackAreDroppedOnAnyChannel) {
  // The host's own notes pass; a host that routes the output back to the
  // input returns them in the next block where they were, on any channel.
  {
    Rig rig;
    rig.prepare(48000.0, 512);
    const auto sent = rig.block(512, {noteOn(10, 60, 100), noteOff(20, 60)});
    EXPECT_EQ(sent, (std::vector<Event>{noteOn(10, 60, 100), noteOff(20, 60)}));
    EXPECT_TRUE(rig.block(512, {noteOn(10, 60, 100, 5), noteOff(20, 60, 5)}).empty());
    EXPECT_EQ(rig.call("qvEchoesDropped"), juce::var(static_cast<juce::int64>(2)));
    // Another velocity is no echo, and neither is a note-off whose note-on passed.
    EXPECT_EQ(rig.block(512, {noteOn(0, 60, 99), noteOff(5, 60)}),
              (std::vector<Event>{noteOn(0, 60, 99), noteOff(5, 60)}));
  }
  // The plug-in's own notes are echoes wherever they come back in the window.
  Rig rig;
  rig.prepare(48000.0, 512);
  startLive(rig, R"({"notes":[{"pitch":64,"startBeats":0.001,"durationBeats":0.01,"velocity":1}]})");
  EXPECT_EQ(playAt(rig, 0.0), (std::vector<Event>{noteOn(24, 64, 127), noteOff(264, 64)}));
  rig.head.at(512.0 / 24000.0);
  EXPECT_TRUE(rig.block(512, {noteOn(137, 64, 127), noteOff(300, 64)}).empty());
}

TEST(ProcessorEchoes, RepeatsOnBlockStartsPassAtEveryBlockSize) {
  // Note 60 at one velocity at the start of every other block, and in the
  // blocks between once more just before their end, so that each repeat on a
  // block start follows the same note of the block before (or the same note
  // at the same place two blocks before). With a host that routes the output
  // back, each block's output comes back in the next block.
  constexpr int kNotes = 16;
  for (int block = 64; block <= 8192; block *= 2) {
    for (const bool loopback : {false, true}) {
      Rig rig(false);
      rig.prepare(48000.0, block);
      rig.call("qvSetArmed", {true});
      rig.call("qvClockStart");
      int ons = 0, offs = 0;
      std::vector<Event> returned;
      for (int b = 0; b <= kNotes; ++b) {
        std::vector<Event> in = loopback ? returned : std::vector<Event>{};
        if (b < kNotes && b % 2 == 0) in.insert(in.end(), {noteOn(0, 60, 100), noteOff(block / 2, 60)});
        if (b < kNotes && b % 2 == 1) in.insert(in.end(), {noteOn(block - 8, 60, 100), noteOff(block - 4, 60)});
        std::stable_sort(in.begin(), in.end(), [](const Event& a, const Event& e) { return a.sample < e.sample; });
        returned = rig.block(block, in);
        for (const auto& e : returned) (e.bytes[0] == 0x90 ? ons : offs) += 1;
      }
      const std::string what = std::to_string(block) + (loopback ? " with loopback" : "");
      EXPECT_EQ(ons, kNotes) << what;
      EXPECT_EQ(offs, kNotes) << what;
      const juce::var phrase = juce::JSON::parse(rig.call("qvGetCapturedPhrase").toString());
      EXPECT_EQ(phrase["notes"].getArray()->size(), kNotes) << what;
    }
  }
}

TEST(ProcessorEchoes, AnEchoOutsideTheWindowPasses) {
  struct Case {
    int late;
    bool dropped;
  };
  // At 96 kHz the window is 2880 samples; the plug-in's own note goes out at
  // sample 48 of the host's first playing block.
  for (const Case c : {Case{0, true}, Case{1, false}}) {
    Rig rig;
    rig.prepare(96000.0, 512);
    startLive(rig, R"({"notes":[{"pitch":64,"startBeats":0.001,"durationBeats":10,"velocity":1}]})");
    rig.head.at(0.0);
    ASSERT_EQ(rig.block(512), (std::vector<Event>{noteOn(48, 64, 127)}));
    rig.head.at(512.0 / 48000.0);
    rig.block(2368);
    rig.head.at(2880.0 / 48000.0);
    const auto back = rig.block(512, {noteOn(48 + c.late, 64, 127)});
    EXPECT_EQ(back.empty(), c.dropped) << "arrives " << 2880 + c.late << " samples after it was sent";
  }
}

TEST(ProcessorEchoes, APlayersRepeatedNotesAllPassAndAreCapturedOnce) {
  // Note 60 played every 125 ms (6000 samples), held for 62.5 ms. A host that
  // routes the plug-in's output back into its input returns each block one
  // block later at the same places: those copies are dropped, the player's
  // own notes all pass, and capture has each of them once.
  struct Case {
    int block;
    bool loopback;
  };
  for (const Case c : {Case{4096, false}, Case{4096, true}, Case{512, false}, Case{512, true}, Case{64, true}}) {
    Rig rig(false);
    rig.prepare(48000.0, c.block);
    rig.call("qvSetArmed", {true});
    rig.call("qvClockStart");
    constexpr int kNotes = 16;
    std::vector<Event> played;
    for (int i = 0; i < kNotes; ++i) {
      played.push_back(noteOn(i * 6000 + 37, 60, 100));
      played.push_back(noteOff(i * 6000 + 3037, 60));
    }
    int passed = 0;
    std::vector<Event> returned;
    for (int at = 0; at < kNotes * 6000 + c.block; at += c.block) {
      std::vector<Event> in = c.loopback ? returned : std::vector<Event>{};
      for (const auto& e : played)
        if (e.sample >= at && e.sample < at + c.block) in.push_back(Event{e.sample - at, e.bytes});
      std::stable_sort(in.begin(), in.end(), [](const Event& a, const Event& b) { return a.sample < b.sample; });
      returned = rig.block(c.block, in);
      for (const auto& e : returned) passed += e.bytes[0] == 0x90 ? 1 : 0;
    }
    EXPECT_EQ(passed, kNotes) << c.block << (c.loopback ? " with loopback" : "");
    const juce::var phrase = juce::JSON::parse(rig.call("qvGetCapturedPhrase").toString());
    EXPECT_EQ(phrase["notes"].getArray()->size(), kNotes) << c.block << (c.loopback ? " with loopback" : "");
  }
}

// ---------------------------------------------------------------------------
// Clock and capture

TEST(ProcessorClock, StartDefaultsAndArguments) {
  Rig rig(false);
  rig.prepare(48000.0, 512);
  EXPECT_EQ(rig.call("qvClockStart"), juce::var(true));
  rig.block(512);
  EXPECT_EQ(rig.processor.transportBeats.load(), 0.0);
  EXPECT_TRUE(rig.processor.transportPlaying.load());
  EXPECT_EQ(rig.processor.currentBpm.load(), 120.0);
  EXPECT_EQ(rig.processor.timeSigNumerator.load(), 4);
  EXPECT_EQ(rig.processor.timeSigDenominator.load(), 4);
  EXPECT_DOUBLE_EQ(rig.processor.clockBeat.load(), 512.0 / 24000.0);

  rig.call("qvClockStart", {90, -4, 3, 4});
  rig.block(512);
  EXPECT_EQ(rig.processor.transportBeats.load(), -4.0);
  EXPECT_EQ(rig.processor.currentBpm.load(), 90.0);
  EXPECT_EQ(rig.processor.timeSigNumerator.load(), 3);
  EXPECT_DOUBLE_EQ(rig.processor.clockBeat.load(), -4.0 + 1.5 / 48000.0 * 512.0);

  rig.call("qvClockStop");
  rig.block(512);
  EXPECT_FALSE(rig.processor.transportPlaying.load());
  EXPECT_DOUBLE_EQ(rig.processor.clockBeat.load(), -4.0 + 1.5 / 48000.0 * 512.0);
}

TEST(ProcessorCapture, DrainedPhraseKeepsCompletedNotes) {
  Rig rig;
  rig.prepare(48000.0, 512);
  EXPECT_EQ(rig.call("qvSetArmed", {true}), juce::var(true));
  const struct {
    double beat;
    Event event;
  } played[] = {{2.0, noteOn(0, 60, 127)}, {2.5, noteOn(0, 64, 100)}, {3.0, noteOff(0, 60)},
                {3.5, noteOff(0, 64)},     {4.0, noteOn(0, 67, 90)}};
  for (const auto& p : played) {
    rig.head.at(p.beat);
    rig.block(512, {p.event});
  }
  const juce::var phrase = juce::JSON::parse(rig.call("qvGetCapturedPhrase").toString());
  EXPECT_EQ(static_cast<double>(phrase["bpm"]), 120.0);
  EXPECT_EQ(static_cast<int>(phrase["timeSigNum"]), 4);
  EXPECT_EQ(static_cast<int>(phrase["timeSigDen"]), 4);
  EXPECT_EQ(static_cast<double>(phrase["originBeat"]), 2.0);
  const auto* notes = phrase["notes"].getArray();
  ASSERT_NE(notes, nullptr);
  ASSERT_EQ(notes->size(), 2);
  EXPECT_EQ(static_cast<int>((*notes)[0]["pitch"]), 60);
  EXPECT_EQ(static_cast<double>((*notes)[0]["startBeats"]), 0.0);
  EXPECT_EQ(static_cast<double>((*notes)[0]["durationBeats"]), 1.0);
  EXPECT_EQ(static_cast<double>((*notes)[0]["velocity"]), 1.0);
  EXPECT_EQ(static_cast<int>((*notes)[1]["pitch"]), 64);
  EXPECT_EQ(static_cast<double>((*notes)[1]["startBeats"]), 0.5);
  EXPECT_EQ(static_cast<double>((*notes)[1]["durationBeats"]), 1.0);

  // Drained: nothing is left, and an empty phrase starts at 0.
  const juce::var empty = juce::JSON::parse(rig.call("qvGetCapturedPhrase").toString());
  EXPECT_EQ(static_cast<double>(empty["originBeat"]), 0.0);
  EXPECT_EQ(empty["notes"].getArray()->size(), 0);
}

TEST(ProcessorCapture, NotesHeldAcrossDrainsAreKept) {
  // The page polls while the host plays: every note's on and off fall into
  // different drains. Arming again forgets a note left open.
  Rig rig;
  rig.prepare(48000.0, 512);
  rig.call("qvSetArmed", {true});
  std::vector<std::pair<int, double>> heard;  // pitch, absolute start
  const auto drain = [&] {
    const juce::var phrase = juce::JSON::parse(rig.call("qvGetCapturedPhrase").toString());
    for (const auto& n : *phrase["notes"].getArray())
      heard.emplace_back(static_cast<int>(n["pitch"]),
                         static_cast<double>(phrase["originBeat"]) + static_cast<double>(n["startBeats"]));
  };
  for (int i = 0; i < 8; ++i) {
    rig.head.at(i * 1.0);
    rig.block(512, {noteOn(0, 60 + i, 100)});
    drain();
    rig.head.at(i * 1.0 + 0.5);
    rig.block(512, {noteOff(0, 60 + i)});
    drain();
  }
  ASSERT_EQ(heard.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(heard[static_cast<size_t>(i)].first, 60 + i);
    EXPECT_EQ(heard[static_cast<size_t>(i)].second, i * 1.0);
  }
  rig.block(512, {noteOn(0, 72, 100)});
  drain();
  rig.call("qvSetArmed", {true});
  rig.block(512, {noteOff(0, 72)});
  drain();
  EXPECT_EQ(heard.size(), 8u);
}

TEST(ProcessorCapture, WithTheHostStoppedThePluginsClockPlacesTheTake) {
  // The host stands at beat 7 and says so in every block; the take runs on
  // the plug-in's clock from beat 2, one note every 24 blocks (half a beat).
  Rig rig;
  rig.prepare(48000.0, 500);
  rig.head.at(7.0, 120.0, false);
  rig.call("qvSetArmed", {true});
  rig.call("qvClockStart", {120, 2});
  for (int i = 0; i < 3; ++i) {
    rig.block(500, {noteOn(0, 60 + i, 100)});
    for (int k = 0; k < 10; ++k) rig.block(500);
    rig.block(500, {noteOff(0, 60 + i)});
    for (int k = 0; k < 12; ++k) rig.block(500);
  }
  const juce::var phrase = juce::JSON::parse(rig.call("qvGetCapturedPhrase").toString());
  EXPECT_EQ(static_cast<double>(phrase["originBeat"]), 2.0);
  const auto* notes = phrase["notes"].getArray();
  ASSERT_EQ(notes->size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(static_cast<double>((*notes)[i]["startBeats"]), i * 0.5, 1e-9) << i;
  EXPECT_TRUE(rig.processor.transportPlaying.load());
  // Once the host plays, its position counts again.
  rig.head.at(16.0);
  rig.block(500);
  EXPECT_EQ(rig.processor.transportBeats.load(), 16.0);
}

TEST(ProcessorCapture, FullRingStopsRecordingForTheBlock) {
  Rig rig;
  rig.prepare(48000.0, 512);
  rig.call("qvSetArmed", {true});
  std::vector<Event> many;
  for (int i = 0; i < 8193; ++i) many.push_back(i % 2 == 0 ? noteOn(i % 512, 60, 100) : noteOff(i % 512, 60));
  rig.block(512, many);
  EXPECT_EQ(rig.processor.captureWriteIndex.load(), 8191);
  rig.call("qvGetCapturedPhrase");
  rig.block(512, {noteOn(0, 62, 100)});
  EXPECT_EQ(rig.processor.captureWriteIndex.load(), 0);
  // Disarmed, nothing is recorded; arming empties the ring.
  rig.call("qvSetArmed", {false});
  rig.block(512, {noteOn(0, 62, 100)});
  EXPECT_EQ(rig.processor.captureWriteIndex.load(), 0);
  EXPECT_EQ(rig.call("qvSetArmed"), juce::var(false));
}

// ---------------------------------------------------------------------------
// Live playback


TEST(ProcessorLive, NoteOffComesBeforeNoteOnAtOneBeat) {
  Rig rig;
  rig.prepare(48000.0, 512);
  EXPECT_EQ(startLive(rig, R"({"notes":[{"pitch":62,"startBeats":2,"durationBeats":1,"velocity":0.8},
                                        {"pitch":62,"startBeats":1.98,"durationBeats":0.02,"velocity":0.5}]})"),
            std::vector<Event>{allNotesOff(0)});
  EXPECT_EQ(playAt(rig, 1.98), (std::vector<Event>{noteOn(0, 62, velocityOf(0.5)), noteOff(480, 62),
                                                   noteOn(480, 62, velocityOf(0.8))}));
}

TEST(ProcessorLive, ZeroLengthNoteLastsAHundredthOfABeat) {
  Rig rig;
  rig.prepare(48000.0, 512);
  startLive(rig, R"({"notes":[{"pitch":70,"startBeats":1,"durationBeats":0,"velocity":1}]})");
  EXPECT_EQ(playAt(rig, 1.0), (std::vector<Event>{noteOn(0, 70, 127), noteOff(240, 70)}));
}

TEST(ProcessorLive, HostStopReleasesTheSoundingNotes) {
  Rig rig;
  rig.prepare(48000.0, 512);
  startLive(rig, R"({"notes":[{"pitch":60,"startBeats":0,"durationBeats":4,"velocity":1},
                              {"pitch":67,"startBeats":0,"durationBeats":4,"velocity":1,"voice":3}]})");
  EXPECT_EQ(playAt(rig, 0.0), (std::vector<Event>{noteOn(0, 60, 127), noteOn(0, 67, 127)}));
  rig.head.at(512.0 / 24000.0, 120.0, false);
  EXPECT_EQ(rig.block(512), (std::vector<Event>{noteOff(0, 60), noteOff(0, 67), allNotesOff(0)}));
}

TEST(ProcessorLive, PerPartChannelsAndActiveMask) {
  Rig rig;
  rig.prepare(48000.0, 512);
  startLive(rig, R"({"perPartChannels":true,"notes":[
      {"pitch":60,"startBeats":0,"durationBeats":0.01,"velocity":1,"voice":0},
      {"pitch":64,"startBeats":0,"durationBeats":0.01,"velocity":1,"voice":17}]})");
  rig.call("qvPreviewSetMix", {0.8, 1});
  // Only voice 0 starts its note; voice 17 (channel 2) sent no note-on, so no note-off either.
  EXPECT_EQ(playAt(rig, 0.0), (std::vector<Event>{noteOn(0, 60, 127), noteOff(240, 60)}));
  // A note that went out before its voice was turned off still ends.
  startLive(rig, R"({"perPartChannels":true,"notes":[
      {"pitch":64,"startBeats":0,"durationBeats":0.03,"velocity":1,"voice":17}]})");
  rig.call("qvPreviewSetMix", {0.8, -1});
  EXPECT_EQ(playAt(rig, 0.0), std::vector<Event>{noteOn(0, 64, 127, 1)});
  rig.call("qvPreviewSetMix", {0.8, 1});
  EXPECT_EQ(playAt(rig, 512.0 / 24000.0), std::vector<Event>{noteOff(720 - 512, 64, 1)});
}

TEST(ProcessorLive, JumpReleasesAndSeeks) {
  Rig rig;
  rig.prepare(48000.0, 512);
  startLive(rig, R"({"notes":[{"pitch":60,"startBeats":0,"durationBeats":4,"velocity":1},
                              {"pitch":64,"startBeats":1,"durationBeats":1,"velocity":1}]})");
  EXPECT_EQ(playAt(rig, 0.0), std::vector<Event>{noteOn(0, 60, 127)});
  EXPECT_TRUE(playAt(rig, 512.0 / 24000.0).empty());
  EXPECT_EQ(playAt(rig, 1.0), (std::vector<Event>{noteOff(0, 60), noteOn(0, 64, 127)}));
}

TEST(ProcessorLive, APositionMovedOnWhileTheHostPlaysOnSendsOnlyTheLatestBeatItPassed) {
  // An LV2 host plays on at 120 bpm (its frames follow on) and the position
  // the entry reckoned moves on from beat 0.02 to 2.6: of the notes it
  // passed, only the chord at 2.5 goes out, at the block's start; the notes
  // of beats 1 to 2 are not sent at once there, nor their note-offs later.
  Rig rig;
  rig.prepare(48000.0, 512);
  startLive(rig, R"({"notes":[{"pitch":60,"startBeats":1,"durationBeats":0.25,"velocity":1},
                              {"pitch":62,"startBeats":1.5,"durationBeats":0.25,"velocity":1},
                              {"pitch":64,"startBeats":2,"durationBeats":0.25,"velocity":1},
                              {"pitch":65,"startBeats":2.5,"durationBeats":0.25,"velocity":1},
                              {"pitch":69,"startBeats":2.5,"durationBeats":0.25,"velocity":1}]})");
  rig.head.position.reset();
  constexpr double pace = 1.0 / 24000.0;
  const auto at = [&rig](double beat, int block) {
    const double frame = 512.0 * block;
    rig.processor.noteHostPosition(tessiro_plugin::Lv2BlockPosition{beat, pace, true, block > 0, frame, 0.0});
    return rig.block(512);
  };
  EXPECT_TRUE(at(0.0, 0).empty());
  EXPECT_EQ(at(2.6, 1), (std::vector<Event>{noteOn(0, 65, 127), noteOn(0, 69, 127)}));
  std::vector<Event> heard;
  for (int i = 1; i < 12; ++i)
    for (const auto& e : at(2.6 + i * 512.0 * pace, 1 + i)) heard.push_back(e);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].bytes, noteOff(0, 65).bytes);
  EXPECT_EQ(heard[1].bytes, noteOff(0, 69).bytes);
}

TEST(ProcessorLive, HostLoopWrapsInsideTheBlock) {
  Rig rig;
  rig.prepare(48000.0, 512);
  startLive(rig, R"({"notes":[{"pitch":60,"startBeats":0,"durationBeats":2,"velocity":1},
                              {"pitch":64,"startBeats":0.50001,"durationBeats":0.25,"velocity":1}]})");
  std::vector<Event> heard;
  for (int i = 0; i <= 46; ++i) {
    juce::AudioPlayHead::PositionInfo info;
    info.setPpqPosition(i * 512.0 / 24000.0);
    info.setBpm(120.0);
    info.setIsPlaying(true);
    info.setIsLooping(true);
    info.setLoopPoints(juce::AudioPlayHead::LoopPoints{0.0, 1.0});
    rig.head.position = info;
    for (auto e : rig.block(512)) {
      e.sample += i * 512;
      heard.push_back(e);
    }
  }
  EXPECT_TRUE(rig.processor.hostLooping.load());
  // The loop end lies at sample 448 of block 46 (23552 + 448 = 24000).
  EXPECT_EQ(heard, (std::vector<Event>{noteOn(0, 60, 127), noteOn(12000, 64, 127), noteOff(18000, 64),
                                       noteOff(24000, 60), noteOn(24000, 60, 127)}));
}

TEST(ProcessorLive, AHostThatEndsItsBlockAtTheLoopsEndWrapsThere) {
  // Ardour's VST3 positions: rounded to 1/1920 of a beat, and its cycles of
  // 512 samples cut at the loop's end (beat 8, sample 192000), the rest of
  // the cycle played from the loop's start. Played from the loop's start at
  // the start of a cycle, the last part of the first pass is 256 samples
  // long and its position rounds up, a quarter of a tick ahead; from 251
  // samples into a cycle, it is 5 samples long and its position rounds to
  // the loop's end itself. The note at the loop's end does not sound before
  // the wrap, and the one at its start goes out once a pass, after it.
  for (const int first : {512, 251}) {
    Rig rig;
    rig.prepare(48000.0, 512);
    startLive(rig, R"({"notes":[{"pitch":60,"startBeats":4,"durationBeats":0.25,"velocity":1},
                                {"pitch":64,"startBeats":8,"durationBeats":0.25,"velocity":1}]})");
    std::vector<Event> heard;
    int64_t timeline = 0;
    int cycleLeft = first;
    for (int pass = 0; pass < 3; ++pass)
      for (int64_t at = 96000; at < 192000;) {
        const int n = static_cast<int>(std::min<int64_t>(cycleLeft, 192000 - at));
        cycleLeft = cycleLeft == n ? 512 : cycleLeft - n;
        juce::AudioPlayHead::PositionInfo info;
        info.setPpqPosition(std::round(static_cast<double>(at) / 24000.0 * 1920.0) / 1920.0);
        info.setTimeInSamples(at);
        info.setBpm(120.0);
        info.setIsPlaying(true);
        info.setIsLooping(true);
        info.setLoopPoints(juce::AudioPlayHead::LoopPoints{4.0, 8.0});
        rig.head.position = info;
        for (auto e : rig.block(n)) {
          e.sample += static_cast<int>(timeline);
          heard.push_back(e);
        }
        timeline += n;
        at += n;
      }
    // Each pass is 96,000 samples of the timeline; the note at beat 4 starts
    // each, and ends a quarter of a beat (6,000 samples) later, give or take
    // the rounding of the positions (half a tick, 6.25 samples).
    std::vector<Event> expected;
    for (int pass = 0; pass < 3; ++pass) {
      expected.push_back(noteOn(pass * 96000, 60, 127));
      expected.push_back(noteOff(pass * 96000 + 6000, 60));
    }
    ASSERT_EQ(heard.size(), expected.size()) << "from " << first << " samples before a cycle's end";
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(heard[i].bytes, expected[i].bytes) << i << ", from " << first << " samples before a cycle's end";
      EXPECT_NEAR(heard[i].sample, expected[i].sample, 7) << i << ", from " << first << " samples before a cycle's end";
    }
  }
}

TEST(ProcessorLive, StopFlushesAndForgetsTheSavedRequest) {
  Rig rig;
  rig.prepare(48000.0, 512);
  startLive(rig, R"({"notes":[{"pitch":60,"startBeats":0,"durationBeats":4,"velocity":1}]})");
  playAt(rig, 0.0);
  EXPECT_EQ(rig.call("qvLiveStop"), juce::var(true));
  EXPECT_EQ(playAt(rig, 512.0 / 24000.0), (std::vector<Event>{noteOff(0, 60), allNotesOff(0)}));
  EXPECT_TRUE(rig.processor.livePhraseText.isEmpty());
  // A request that is no JSON switches playback on, plays nothing and is saved.
  startLive(rig, "not json");
  EXPECT_TRUE(rig.processor.liveActive.load());
  EXPECT_TRUE(playAt(rig, 0.0).empty());
  EXPECT_EQ(rig.processor.livePhraseText, "not json");
}

TEST(ProcessorLive, APartArrivingWhileTheHostPlaysLosesNoNote) {
  // 720 notes of a sixteenth each; the part arrives while the host plays, in
  // the block that holds the start of the note at beat 4.5. Every note from
  // there on goes out once, at its sample, whatever the block size.
  std::string request = "{\"notes\":[";
  for (int i = 0; i < 720; ++i)
    request += (i ? ",{\"pitch\":" : "{\"pitch\":") + std::to_string(48 + i % 24) +
               ",\"startBeats\":" + std::to_string(i * 0.25) + ",\"durationBeats\":0.25,\"velocity\":0.5}";
  request += "]}";
  for (const int block : {64, 512, 4096}) {
    Rig rig;
    rig.prepare(48000.0, block);
    const double beatsPerSample = 120.0 / 60.0 / 48000.0;
    int64_t at = static_cast<int64_t>(4.5 / beatsPerSample) - block / 2;
    int ons = 0;
    int misplaced = 0;
    rig.call("qvLiveStart", {juce::String(request)});
    while (static_cast<double>(at) * beatsPerSample < 181.0) {
      rig.head.at(static_cast<double>(at) * beatsPerSample);
      for (const auto& e : rig.block(block)) {
        if (e.bytes[0] != 0x90) continue;
        ++ons;
        const double beat = static_cast<double>(at + e.sample) * beatsPerSample;
        if (std::abs(beat * 4.0 - std::round(beat * 4.0)) > 2 * beatsPerSample * 4.0) ++misplaced;
      }
      at += block;
    }
    // Notes from beat 4.5 on: 720 - 18.
    EXPECT_EQ(ons, 702) << "block " << block;
    EXPECT_EQ(misplaced, 0) << "block " << block;
  }
}

TEST(ProcessorLive, AHostThatReportsThePositionOnlyWhenItJumpsIsFollowed) {
  // The host says beat 4 once and then repeats it while it plays; after a
  // jump back to beat 1, given in samples only, it says nothing at all
  // (JUCE's LV2 wrapper in jalv, which sends its position in samples and only
  // when it changes): the part goes on in time.
  Rig rig;
  rig.prepare(48000.0, 480);
  startLive(rig, R"({"notes":[{"pitch":60,"startBeats":4.25,"durationBeats":0.25,"velocity":1},
                              {"pitch":62,"startBeats":4.75,"durationBeats":0.25,"velocity":1},
                              {"pitch":64,"startBeats":1.0,"durationBeats":0.25,"velocity":1}]})");
  std::vector<Event> heard;
  for (int i = 0; i < 60; ++i) {
    if (i < 40) {
      rig.head.at(4.0);
    } else if (i == 40) {  // beat 1 given as samples alone, at 120 bpm
      juce::AudioPlayHead::PositionInfo info;
      info.setTimeInSamples(24000);
      info.setBpm(120.0);
      info.setIsPlaying(true);
      rig.head.position = info;
    } else {
      rig.head.position.reset();
    }
    for (auto e : rig.block(480)) {
      e.sample += i * 480;
      heard.push_back(e);
    }
  }
  // The jump at sample 19200 releases note 62, which still sounds. Moved-on
  // positions are sums of beats: a note may land one sample off.
  const std::vector<Event> expected{noteOn(6000, 60, 127), noteOff(12000, 60), noteOn(18000, 62, 127),
                                    noteOff(19200, 62), noteOn(19200, 64, 127), noteOff(25200, 64)};
  ASSERT_EQ(heard.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(heard[i].bytes, expected[i].bytes) << i;
    EXPECT_NEAR(heard[i].sample, expected[i].sample, 1) << i;
  }
}

namespace {

// The LV2 entry's position of a block in quarter notes, or nothing.
std::optional<double> lv2QuarterNotes(tessiro_plugin::Lv2Timeline& timeline,
                                      const std::optional<tessiro_plugin::Lv2TimePosition>& position, uint32_t samples) {
  const auto block = tessiro_plugin::lv2BlockPosition(timeline, position, samples);
  return block ? std::optional(block->quarterNotes) : std::nullopt;
}

}  // namespace

TEST(ProcessorLive, TheBarsAndBeatsOfAnLv2HostGiveQuarterNotes) {
  // A start: (bar x beats per bar + beat in bar) x 4 / beat unit; a host's
  // time:beat is JUCE's to take; a meter that gives no beats gives nothing.
  using tessiro_plugin::Lv2TimePosition;
  struct Case {
    const char* what;
    Lv2TimePosition position;
    std::optional<double> quarterNotes;
  };
  const Case cases[] = {
      {"4/4, bar 3 beat 2", {{}, 3, 2, 4, 4, 0, 1, {}}, 14.0},
      {"6/8, bar 2 beat 3", {{}, 2, 3, 6, 8, 0, 1, {}}, 7.5},
      {"3/2, bar 1 beat 0.5", {{}, 1, 0.5, 3, 2, 0, 1, {}}, 7.0},
      {"time:beat sent", {5.0, 3, 2, 4, 4, 0, 1, {}}, std::nullopt},
      {"no beat unit", {{}, 3, 2, 4, {}, 0, 1, {}}, std::nullopt},
      {"no beat in the bar", {{}, 3, {}, 4, 4, 0, 1, {}}, std::nullopt},
      {"a beat unit of 0", {{}, 3, 2, 4, 0, 0, 1, {}}, std::nullopt},
      {"no beats per bar", {{}, 3, 2, 0, 4, 0, 1, {}}, std::nullopt},
      {"a bar that is no number", {{}, std::nan(""), 2, 4, 4, 0, 1, {}}, std::nullopt},
  };
  for (const Case& c : cases) {
    tessiro_plugin::Lv2Timeline memory;
    EXPECT_EQ(lv2QuarterNotes(memory, c.position, 512), c.quarterNotes) << c.what;
  }
}

TEST(ProcessorLive, AnLv2HostsMeterChangesAreCarriedAndKept) {
  // Blocks of 12,000 samples (a beat at 120 bpm) in 4/4 and from bar 2
  // (beat 8) in 3/4. Playing on, the position moves by what the bars and
  // beats moved; a frame that does not follow on is a locate, reckoned from
  // the change played through; a block without a position carries on at the
  // pace the reports moved at.
  using tessiro_plugin::Lv2TimePosition;
  struct Step {
    double bar, barBeat, beatsPerBar, frame, speed;
    bool sent;
    std::optional<double> quarterNotes;
  };
  const std::vector<Step> played{
      {1, 2, 4, 72000, 1, true, 6.0},  {1, 3, 4, 84000, 1, true, 7.0},   {2, 0, 3, 96000, 1, true, 8.0},
      {2, 1, 3, 108000, 1, false, 9.0}, {2, 2, 3, 120000, 1, true, 10.0}, {3, 0, 3, 132000, 1, true, 11.0},
      // A locate back into bar 2, then to bar 1 before the change, and a stop.
      {2, 1, 3, 12, 1, true, 9.0},     {1, 1, 4, 40, 1, true, 5.0},      {3, 1, 3, 500, 0, true, 12.0},
  };
  tessiro_plugin::Lv2Timeline memory;
  for (size_t i = 0; i < played.size(); ++i) {
    const Step& s = played[i];
    const std::optional<Lv2TimePosition> position =
        s.sent ? std::optional(Lv2TimePosition{{}, s.bar, s.barBeat, s.beatsPerBar, 4, s.frame, s.speed, {}}) : std::nullopt;
    EXPECT_EQ(lv2QuarterNotes(memory, position, 12000), s.quarterNotes) << "step " << i;
  }
  // A locate past a change not played through can only be reckoned in the
  // meter the host reports: bar 3 beat 1 of 3/4, taken as 3/4 from bar 0.
  tessiro_plugin::Lv2Timeline fresh;
  EXPECT_EQ(lv2QuarterNotes(fresh, Lv2TimePosition{{}, 3, 1, 3, 4, 0, 1, {}}, 512), 10.0);
}

TEST(ProcessorLive, AnLv2HostsMapEditedWhileItStandsIsReadWhereItStands) {
  // Ardour (known by its own LV2 extensions) plays a song in 4/4 from the
  // start in blocks of 512 at 48 kHz and stops; as each edit of its map is
  // made it reports where it stands, and the instance keeps what the edit
  // tells; then it locates past the edits, and the position there is the
  // one on the edited map. The meter put in at beat 8 of the second song
  // moves the tempo marker at 16 (bar 4) to 14, where its tempo is changed.
  using live_timing::Meter;
  using live_timing::Tempo;
  struct Map {
    std::vector<Tempo> tempos;
    std::vector<Meter> meters;
  };
  struct Song {
    const char* what;
    Map played;
    double end;
    std::vector<Map> edits;
    std::vector<double> locates;
  };
  const Song songs[] = {
      {"4/4 at 120; 5/4 at 12, then 96 bpm at 17",
       {{{0, 120}}, {{0, 4, 4}}},
       32,
       {{{{0, 120}}, {{0, 4, 4}, {12, 5, 4}}}, {{{0, 120}, {17, 96}}, {{0, 4, 4}, {12, 5, 4}}}},
       {23.3, 13.6}},
      {"4/4 with 150 bpm at 16; 3/4 at 8, the 150 (moved to 14) changed to 100, then 6/8 at 20",
       {{{0, 120}, {16, 150}}, {{0, 4, 4}}},
       28,
       {{{{0, 120}, {14, 150}}, {{0, 4, 4}, {8, 3, 4}}},
        {{{0, 120}, {14, 100}}, {{0, 4, 4}, {8, 3, 4}}},
        {{{0, 120}, {14, 100}}, {{0, 4, 4}, {8, 3, 4}, {20, 6, 8}}}},
       {15.3, 21.4}},
  };
  // Ardour's report at a frame on a map: the bar, and the beat in it as
  // Ardour counts it (the beat's index, and the quarter notes since it
  // began), to its tick.
  const auto report = [](const Map& map, double frame, float speed) {
    const auto [beat, bpm] = live_timing::TempoMap{map.tempos, 48000}.beatAt(frame);
    const live_timing::BarBeat at = live_timing::barBeatAt(map.meters, beat);
    const double inBar = std::round(at.barBeat * 4.0 / at.beatUnit * 1920.0) / 1920.0;
    const double index = std::floor(at.barBeat + 1e-9);
    const double barBeat = index + inBar - index * 4.0 / at.beatUnit;
    return tessiro_plugin::Lv2TimePosition{{}, static_cast<double>(at.bar), static_cast<float>(barBeat),
                                           static_cast<double>(at.beatsPerBar), static_cast<double>(at.beatUnit),
                                           frame, speed, bpm};
  };
  const auto beatOf = [](const Map& map, double frame) {
    return live_timing::TempoMap{map.tempos, 48000}.beatAt(frame).first;
  };
  for (const Song& song : songs) {
    tessiro_plugin::Lv2Timeline timeline;
    timeline.ardour = true;
    const double end = live_timing::TempoMap{song.played.tempos, 48000}.sampleAt(song.end);
    for (double frame = 0; frame < end; frame += 512)
      ASSERT_TRUE(lv2QuarterNotes(timeline, report(song.played, frame, 1.0f), 512)) << song.what;
    const double stood = std::ceil(end / 512) * 512;
    for (size_t i = 0; i <= song.edits.size(); ++i) {
      const Map& map = i == 0 ? song.played : song.edits[i - 1];
      const auto q = lv2QuarterNotes(timeline, report(map, stood, 0.0f), 512);
      ASSERT_TRUE(q) << song.what << ", edit " << i;
      EXPECT_NEAR(*q, beatOf(map, stood), 1e-3) << song.what << ", where it stands after edit " << i;
    }
    for (const double beat : song.locates) {
      const Map& map = song.edits.back();
      const double frame = std::ceil(live_timing::TempoMap{map.tempos, 48000}.sampleAt(beat));
      for (const float speed : {0.0f, 1.0f}) {
        const auto q = lv2QuarterNotes(timeline, report(map, frame, speed), 512);
        ASSERT_TRUE(q) << song.what << ", at " << beat;
        EXPECT_NEAR(*q, beatOf(map, frame), 1e-3) << song.what << ", at " << beat;
      }
    }
  }
}

TEST(ProcessorLive, TheLv2TimelineKeptWithTheHostsStateReadsBack) {
  // What an LV2 instance learnt of the host's timeline goes into the host's
  // state as text and comes back the same; a text that is none of it (cut
  // off, damaged, out of order) changes nothing.
  using tessiro_plugin::Lv2Kept;
  Lv2Kept kept;
  kept.count = tessiro_plugin::Lv2BeatCount::inQuarterNotes;
  kept.reach = {true, 480000.0, 37.5, 142.25};
  kept.start = {120.0, 4.0, 4.0};
  kept.meters[0] = {2.0, 8.0, 6.0, 8.0};
  kept.meters[1] = {5.0, 17.0, 2.0, 2.0};
  kept.meterCount = 2;
  kept.knots[0] = {0.0, 0.0};
  kept.knots[1] = {12000.0, 0.5};
  kept.knots[2] = {470000.123, 36.75};
  kept.knotCount = 3;
  const std::string text = tessiro_plugin::lv2KeptText(kept);
  Lv2Kept read;
  ASSERT_TRUE(tessiro_plugin::readLv2KeptText(text, read)) << text;
  EXPECT_EQ(tessiro_plugin::lv2KeptText(read), text);
  EXPECT_EQ(read.count, kept.count);
  EXPECT_EQ(read.reach.frame, 480000.0);
  EXPECT_EQ(read.reach.bpm, 142.25);
  EXPECT_EQ(read.start.beatUnit, 4.0);
  ASSERT_EQ(read.meterCount, 2u);
  EXPECT_EQ(read.meters[1].beatUnit, 2.0);
  ASSERT_EQ(read.knotCount, 3u);
  EXPECT_EQ(read.knots[2].frame, 470000.123);

  const std::string bad[] = {
      "",
      "tessiro-lv2-timeline 2 2 0 0 0",
      "tessiro-lv2-timeline 1 3 0 0 0",
      "tessiro-lv2-timeline 1 2 0 1 2 8 6 8",
      "tessiro-lv2-timeline 1 2 0 2 5 8 6 8 2 8 6 8 0",
      "tessiro-lv2-timeline 1 2 1 100 4 120 120 4 4 0 1 200 8",
      "tessiro-lv2-timeline 1 2 1 100 4 120 120 4 4 0 2 0 0 0 0",
      "tessiro-lv2-timeline 1 2 1 100 4 120 0 0",
      "tessiro-lv2-timeline 1 2 0 0 0 7",
      "tessiro-lv2-timeline 1 2 0 300 0",
      "tessiro-lv2-timeline 1 2 1 nan 4 120 120 4 4 0 0",
      text.substr(0, text.size() - 12),
  };
  for (const std::string& b : bad) {
    Lv2Kept untouched = kept;
    EXPECT_FALSE(tessiro_plugin::readLv2KeptText(b, untouched)) << b;
    EXPECT_EQ(tessiro_plugin::lv2KeptText(untouched), text) << b;
  }
}

namespace {

// The processor as JUCE's VST3 wrapper drives it, at 48 kHz in blocks of
// 512: each block's position in quarter notes (rounded to a resolution, as
// Ardour gives it to 1/1920 of a beat), its sample position, and the tempo
// the host reports (a ramp's start tempo). Spans of beats are played, the
// first from a stop, each later one located to while playing; then the host
// stops. Answers what the checks of live_timing.hpp find.
struct HostRun {
  const char* what;
  std::vector<live_timing::Tempo> tempos;
  std::vector<std::pair<double, double>> spans;
  double tolerance;
  double resolution = 0.0;
};

live_timing::Verdict playHostRun(const HostRun& row) {
  constexpr double rate = 48000.0;
  constexpr int block = 512;
  Rig rig;
  rig.prepare(rate, block);
  const live_timing::TempoMap map{row.tempos, rate};
  const auto notes = live_timing::liveNotes();
  rig.call("qvLiveStart", {juce::String(live_timing::liveRequest(notes))});
  std::vector<std::pair<int64_t, int64_t>> runs;
  std::vector<live_timing::OutEvent> out;
  int64_t at = 0;
  const auto run = [&](int n, bool playing, int index) {
    const auto [beat, bpm] = map.beatAt(static_cast<double>(at));
    juce::AudioPlayHead::PositionInfo info;
    info.setPpqPosition(row.resolution > 0.0 ? std::round(beat / row.resolution) * row.resolution : beat);
    info.setBpm(bpm);
    info.setTimeInSamples(at);
    info.setIsPlaying(playing);
    rig.head.position = info;
    for (const auto& e : rig.block(n))
      if (e.bytes.size() == 3) out.push_back({at + e.sample, e.bytes[0], e.bytes[1], e.bytes[2], index});
  };
  for (const auto& [from, to] : row.spans) {
    at = static_cast<int64_t>(std::ceil(map.sampleAt(from)));
    const auto end = static_cast<int64_t>(std::ceil(map.sampleAt(to)));
    runs.emplace_back(at, end);
    for (; at < end; at += block) run(block, true, static_cast<int>(runs.size()) - 1);
    runs.back().second = at;
  }
  for (int i = 0; i < 2; ++i) run(block, false, -1);
  return live_timing::judge(map, notes, runs, out, row.tolerance);
}

}  // namespace

TEST(ProcessorLive, ARampAndStartsInsideANotePlayEachNoteOnce) {
  // A ramp reported at its start tempo moves the position on faster than
  // that tempo says: its beats are placed by the position's real advance and
  // no block is taken for a locate; a steady tempo stays the reported one.
  // Playing that starts inside a sounding note sends no note-off for a key
  // never turned on.
  const std::vector<live_timing::Tempo> ramp{{0, 72, true}, {12, 180}};
  const HostRun rows[] = {
      {"72 to 180 bpm over twelve beats, reported as 72", ramp, {{0, 16}}, 32.0},
      {"the ramp and a locate back to beat 6", ramp, {{0, 14}, {6, 16}}, 32.0},
      {"a start at beat 9.1, inside a note, and a locate to 14.6, inside another", {{0, 120}}, {{9.1, 12}, {14.6, 17}},
       1.0},
      {"a start at beat 5.2, inside a note", {{0, 90}}, {{5.2, 8}}, 1.0},
      // The position's rounding moves a block's start by up to 6 samples; a
      // pace read from the rounded positions would move its end by 10 more.
      {"90 to 140 bpm at beat 8, positions to 1/1920 of a beat", {{0, 90}, {8, 140}}, {{0, 16}}, 8.0, 1.0 / 1920.0},
      {"the ramp, positions to 1/1920 of a beat", ramp, {{0, 16}}, 32.0, 1.0 / 1920.0},
  };
  for (const HostRun& row : rows) {
    const live_timing::Verdict verdict = playHostRun(row);
    for (size_t i = 0; i < verdict.faults.size() && i < 12; ++i) ADD_FAILURE() << row.what << ": " << verdict.faults[i];
    EXPECT_GT(verdict.due, 0) << row.what;
    EXPECT_EQ(verdict.sent, verdict.due) << row.what;
  }
}

TEST(ProcessorLive, DeepOrHugeRequestsAreRefusedWithoutHarm) {
  // 100,000 levels of nesting, and a million notes: both refused before any
  // recursive parsing, the text kept as the host gave it, nothing plays.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string huge = "{\"notes\":[";
  for (int i = 0; i < 1000000; ++i) huge += i ? ",{\"pitch\":60}" : "{\"pitch\":60}";
  huge += "]}";
  const std::string* requests[] = {&deep, &huge};
  for (const std::string* live : requests) {
    Rig rig;
    rig.prepare(48000.0, 512);
    const juce::MemoryBlock bytes = stateBytes("{}", 1240, 740, *live);
    rig.processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_TRUE(rig.processor.liveActive.load());
    EXPECT_TRUE(rig.processor.liveEvents.empty());
    EXPECT_EQ(rig.processor.livePhraseText.getNumBytesAsUTF8(), live->size());
    EXPECT_TRUE(playAt(rig, 0.0).size() <= 1u);
    rig.call("qvPreviewStart", {juce::String(*live)});
    EXPECT_TRUE(rig.processor.previewEvents.empty());
    rig.call("qvLiveStart", {juce::String(*live)});
    EXPECT_TRUE(rig.processor.liveEvents.empty());
  }
}

TEST(ProcessorLive, EachBlockSendsAtMostItsShareAndTheRestFollows) {
  // The largest part a request may bring, every note at one beat, 32 on
  // each key of each channel: no block adds more than one event per sample
  // (at least 64), and every note goes out, the ones beyond a block's share
  // at the start of the next blocks.
  std::string request = "{\"perPartChannels\":true,\"notes\":[";
  for (int i = 0; i < 65536; ++i)
    request += (i ? ",{\"pitch\":" : "{\"pitch\":") + std::to_string(i % 128) + ",\"voice\":" +
               std::to_string(i / 128 % 16) + ",\"startBeats\":1,\"durationBeats\":0.5,\"velocity\":1}";
  request += "]}";
  for (const int block : {64, 4096}) {
    Rig rig;
    rig.prepare(48000.0, block);
    rig.call("qvLiveStart", {juce::String(request)});
    ASSERT_EQ(rig.processor.liveEvents.size(), 131072u);
    const double beatsPerSample = 120.0 / 60.0 / 48000.0;
    int ons = 0, offs = 0;
    size_t most = 0;
    for (int64_t at = 0; static_cast<double>(at) * beatsPerSample < 8.0; at += block) {
      rig.head.at(static_cast<double>(at) * beatsPerSample);
      const auto out = rig.block(block);
      most = std::max(most, out.size());
      for (const auto& e : out) {
        ons += (e.bytes[0] & 0xF0) == 0x90 ? 1 : 0;
        offs += (e.bytes[0] & 0xF0) == 0x80 ? 1 : 0;
      }
    }
    EXPECT_EQ(ons, 65536) << "block " << block;
    EXPECT_EQ(offs, 65536) << "block " << block;
    EXPECT_LE(most, static_cast<size_t>(std::max(64, block)) + 16 * 128 + 32) << "block " << block;
  }
}

// ---------------------------------------------------------------------------
// The looping preview

namespace {

// Runs blocks of 512 samples; answers the MIDI out with absolute sample positions.
std::vector<Event> runBlocks(Rig& rig, int blocks) {
  std::vector<Event> heard;
  for (int i = 0; i < blocks; ++i) {
    for (auto e : rig.block(512)) {
      e.sample += i * 512;
      heard.push_back(e);
    }
  }
  return heard;
}

}  // namespace

TEST(ProcessorPreview, ShortNoteIsGatedAfter912Samples) {
  Rig rig(false);
  rig.prepare(48000.0, 512);
  rig.call("qvPreviewStart",
           {R"({"midiOut":true,"masterGain":1,"notes":[{"pitch":60,"startBeats":0,"durationBeats":0.05,"velocity":1}]})"});
  // The first block sends the reset of the MIDI-out notes only.
  EXPECT_TRUE(rig.block(512).empty());
  EXPECT_EQ(runBlocks(rig, 2), (std::vector<Event>{noteOn(0, 60, 127), noteOff(912, 60)}));
  // Length: the last note-off, 6 ms and a quarter second.
  EXPECT_EQ(rig.processor.previewLength, 912 + 288 + 12000);
  runBlocks(rig, 24);
  EXPECT_FALSE(rig.processor.previewPlaying.load());
}

TEST(ProcessorPreview, LoopEndReleasesTheCountedNotesAndStartsAgain) {
  Rig rig(false);
  rig.prepare(48000.0, 512);
  rig.call("qvPreviewStart", {R"({"midiOut":true,"loop":true,"loopLengthBeats":1,"perPartChannels":true,
                                  "notes":[{"pitch":62,"startBeats":0,"durationBeats":2,"voice":2}]})"});
  rig.block(512);
  const int velocity = static_cast<int>(std::nearbyint(0.8 * 0.8 * 127.0));
  EXPECT_EQ(runBlocks(rig, 47), (std::vector<Event>{noteOn(0, 62, velocity, 2), noteOff(23999, 62, 2),
                                                    noteOn(24000, 62, velocity, 2)}));
  // Stopping releases what still sounds at the next block.
  rig.call("qvPreviewStop");
  EXPECT_EQ(rig.block(512), std::vector<Event>{noteOff(0, 62, 2)});
}

TEST(ProcessorPreview, ProgramAndMixArguments) {
  Rig rig;
  rig.call("qvProgramChange", {16, 5});
  rig.call("qvProgramChange", {-1, 5});
  rig.call("qvProgramChange");
  EXPECT_EQ(rig.processor.programPendingMask.load(), 0u);
  for (const auto& program : rig.processor.programs) EXPECT_EQ(program.load(), 0);
  rig.call("qvProgramChange", {3, 200});
  EXPECT_EQ(rig.processor.programs[3].load(), 127);
  EXPECT_EQ(rig.processor.programPendingMask.load(), 1u << 3);

  rig.call("qvPartMix", {3, 100});
  EXPECT_EQ(rig.processor.partMix[3][0].load(), 100);
  for (size_t v = 1; v < 4; ++v) EXPECT_EQ(rig.processor.partMix[3][v].load(), -1);
  rig.call("qvPartMix", {4, -7, 300, 64, 0});
  EXPECT_EQ(rig.processor.partMix[4][0].load(), -1);
  EXPECT_EQ(rig.processor.partMix[4][1].load(), 127);
  EXPECT_EQ(rig.processor.partMixPendingMask.load(), (1u << 3) | (1u << 4));
}

TEST(ProcessorPreview, BadRequestsGiveDefaultsAndNoNaN) {
  Rig rig(false);
  rig.prepare(48000.0, 512);
  rig.call("qvPreviewStart", {R"({"midiOut":true,"tempoBpm":1e999,"notes":[
      {"pitch":500,"startBeats":-1,"durationBeats":-3,"velocity":9},
      {"startBeats":1e300,"durationBeats":1e300}, 7]})"});
  ASSERT_EQ(rig.processor.previewEvents.size(), 6u);
  // Tempo falls back to 120: a note at beat -1 starts at 0, lasts 0.05 beats.
  EXPECT_EQ(rig.processor.previewEvents[0].sample, 0);
  EXPECT_EQ(rig.processor.previewEvents[0].note, 127);
  for (const auto& e : rig.processor.previewEvents) EXPECT_GE(e.sample, 0);
  EXPECT_GT(rig.processor.previewLength, 0);
  // It plays and ends without running away.
  rig.block(512);
  runBlocks(rig, 4);
}

TEST(ProcessorPreview, SineVoiceStartsWithinASubBlock) {
  const ScopedSoundFonts none{juce::StringArray()};
  // Without a synthesiser the preview sounds through the sine voices.
  for (const int startSample : {12000, 12345}) {
    Rig rig(false);
    rig.prepare(48000.0, 512);
    ASSERT_EQ(rig.processor.synth.load(), nullptr);
    const juce::String request = "{\"notes\":[{\"pitch\":69,\"startBeats\":" +
                                 juce::String(startSample / 24000.0, 10) + ",\"durationBeats\":1,\"velocity\":1}]}";
    rig.call("qvPreviewStart", {request});
    int first = -1;
    for (int i = 0; i < 40 && first < 0; ++i) {
      rig.block(512);
      for (int s = 0; s < 512; ++s) {
        if (rig.audio.getSample(0, s) != 0.0f) {
          first = i * 512 + s;
          break;
        }
      }
    }
    EXPECT_GE(first, startSample);
    EXPECT_LT(first, startSample + 32);
  }
}

TEST(ProcessorPreview, SoundFontPreviewSoundsAndLeavesATail) {
  Rig rig(false);
  rig.prepare(48000.0, 512);
  ASSERT_NE(rig.processor.synth.load(), nullptr) << rig.processor.synthError;
  rig.call("qvPreviewStart", {R"({"notes":[{"pitch":60,"durationBeats":0.25,"velocity":1}]})"});
  float peak = 0.0f;
  for (int i = 0; i < 40; ++i) {
    rig.block(512);
    peak = std::max(peak, rig.audio.getMagnitude(0, 512));
  }
  EXPECT_GT(peak, 0.001f);
  EXPECT_LE(peak, 1.0f);
  EXPECT_FALSE(rig.processor.previewPlaying.load());
  EXPECT_GT(rig.processor.tailSamples, 0);
}

TEST(ProcessorPreview, TheSoundFontPlaysAtEveryRateAndKeepsItsPitch) {
  // The synthesiser renders up to 96 kHz; above that the preview still
  // sounds through it, at the same pitch: A4 low-passed at 600 Hz crosses
  // zero 880 times a second.
  const auto crossingsPerSecond = [](double rate) {
    juce::IIRFilter lowPass;
    lowPass.setCoefficients(juce::IIRCoefficients::makeLowPass(rate, 600.0));
    Rig rig(false);
    const int block = 512;
    rig.prepare(rate, block);
    EXPECT_NE(rig.processor.synth.load(), nullptr) << rate << ": " << rig.processor.synthError;
    rig.call("qvPreviewStart", {R"({"tempoBpm":60,"notes":[{"pitch":69,"durationBeats":1,"velocity":1}]})"});
    const int total = static_cast<int>(rate * 0.8);
    int crossings = 0;
    float last = 0.0f, peak = 0.0f;
    for (int at = 0; at < total; at += block) {
      rig.block(block);
      for (int s = 0; s < block; ++s) {
        const float raw = rig.audio.getSample(0, s);
        peak = std::max(peak, std::abs(raw));
        const float v = lowPass.processSingleSampleRaw(raw);
        if (at >= static_cast<int>(rate * 0.2) && ((v >= 0.0f) != (last >= 0.0f))) ++crossings;
        last = v;
      }
    }
    EXPECT_GT(peak, 0.01f) << rate;
    return crossings / 0.6;
  };
  for (const double rate : {48000.0, 96000.0, 176400.0, 192000.0, 384000.0})
    EXPECT_NEAR(crossingsPerSecond(rate), 880.0, 20.0) << rate;
}

// ---------------------------------------------------------------------------
// Metronome click

namespace {

// The output of channel 0 over a number of 512-sample blocks.
std::vector<float> renderChannel(Rig& rig, int blocks) {
  std::vector<float> out;
  for (int i = 0; i < blocks; ++i) {
    rig.block(512);
    for (int s = 0; s < 512; ++s) out.push_back(rig.audio.getSample(0, s));
  }
  return out;
}

// Checks that the output holds exactly these clicks (28 ms sine bursts at
// level 0.5) and nothing else.
void expectClicks(const std::vector<float>& out, const std::vector<std::pair<int, bool>>& clicks) {
  constexpr int length = 1344;  // 28 ms at 48 kHz
  std::vector<bool> covered(out.size(), false);
  for (const auto& [start, accented] : clicks) {
    const double step = kTwoPi * (accented ? 1600.0 : 1000.0) / 48000.0;
    for (int j = 0; j < length && start + j < static_cast<int>(out.size()); ++j) {
      const double envelope = static_cast<double>(length - j) / length;
      const double expected = std::sin(j * step) * envelope * envelope * 0.5;
      ASSERT_NEAR(out[static_cast<size_t>(start + j)], expected, 1e-5) << "click at " << start << ", sample " << j;
      covered[static_cast<size_t>(start + j)] = true;
    }
  }
  for (size_t s = 0; s < out.size(); ++s) {
    if (!covered[s]) {
      ASSERT_EQ(out[s], 0.0f) << "sound outside the clicks at sample " << s;
    }
  }
}

}  // namespace

TEST(ProcessorClick, CountInClicksTheNegativeBeatsOnly) {
  Rig rig(false);
  rig.prepare(48000.0, 512);
  rig.call("qvMetronome", {1, 0.5});
  rig.call("qvClockStart", {120, -4, 4, 4});
  expectClicks(renderChannel(rig, 240), {{0, true}, {24000, false}, {48000, false}, {72000, false}});
}

TEST(ProcessorClick, AlwaysModeFollowsTheBarOfTheClock) {
  Rig rig(false);
  rig.prepare(48000.0, 512);
  rig.call("qvMetronome", {2, 0.5});
  rig.call("qvClockStart", {120, 0, 3, 4});
  expectClicks(renderChannel(rig, 190), {{0, true}, {24000, false}, {48000, false}, {72000, true}, {96000, false}});
}

TEST(ProcessorClick, NoClickWhileTheHostGivesABeat) {
  Rig rig;
  rig.prepare(48000.0, 512);
  rig.call("qvMetronome", {2, 0.5});
  rig.call("qvClockStart");
  rig.head.at(0.0);
  for (int i = 0; i < 50; ++i) {
    rig.head.at(i * 512.0 / 24000.0);
    rig.block(512);
    ASSERT_EQ(rig.audio.getMagnitude(0, 512), 0.0f) << "block " << i;
  }
}

TEST(ProcessorClick, PreviewGridClicksFromItsOriginAndAgainEachLoop) {
  const ScopedSoundFonts none{juce::StringArray()};
  Rig rig(false);
  rig.prepare(48000.0, 512);
  rig.call("qvMetronome", {2, 0.5});
  rig.call("qvPreviewStart",
           {R"({"loop":true,"loopLengthBeats":8,"clickOriginBeats":0,"clickBarBeats":3,"tempoBpm":120})"});
  std::vector<std::pair<int, bool>> expected;
  for (int beat = 0; beat <= 9; ++beat) expected.emplace_back(beat * 24000, (beat % 8) % 3 == 0);
  expectClicks(renderChannel(rig, 425), expected);
}

TEST(ProcessorClick, PreviewWithoutOriginDoesNotClick) {
  const ScopedSoundFonts none{juce::StringArray()};
  Rig rig(false);
  rig.prepare(48000.0, 512);
  rig.call("qvMetronome", {2, 0.5});
  rig.call("qvPreviewStart", {R"({"loop":true,"loopLengthBeats":8})"});
  expectClicks(renderChannel(rig, 100), {});
}

TEST(ProcessorClick, VolumeArguments) {
  Rig rig;
  struct Case {
    juce::var volume;
    float expected;
  };
  for (const auto& c : {Case{juce::var(2.0), 1.0f}, Case{juce::var(-1.0), 0.0f}, Case{juce::var(0.25), 0.25f},
                        Case{juce::var(std::nan("")), 1.0f}, Case{juce::var(), 1.0f}}) {
    rig.processor.clickVolume = 0.5f;
    rig.call("qvMetronomeVolume", {c.volume});
    EXPECT_EQ(rig.processor.clickVolume.load(), c.expected) << c.volume.toString();
  }
  rig.call("qvMetronome", {7});
  EXPECT_EQ(rig.processor.clickMode.load(), 2);
  EXPECT_EQ(rig.processor.clickLevel.load(), 0.55f);
}

// ---------------------------------------------------------------------------
// Host safety

TEST(ProcessorSafety, AFailingBlockIsSilentAndTheNextOneRenders) {
  Rig rig(false);
  rig.prepare(48000.0, 512);
  rig.call("qvPreviewStart", {R"({"midiOut":true,"notes":[{"pitch":60,"startBeats":0,"durationBeats":1}]})"});
  rig.block(512);
  tessiro_plugin::setFault(tessiro_plugin::FaultSite::audioBlock, true);
  juce::AudioBuffer<float> audio(2, 512);
  for (int ch = 0; ch < 2; ++ch) juce::FloatVectorOperations::fill(audio.getWritePointer(ch), 0.25f, 512);
  juce::MidiBuffer midi;
  midi.addEvent(juce::MidiMessage::noteOn(1, 40, 0.5f), 3);
  rig.processor.processBlock(audio, midi);
  tessiro_plugin::setFault(tessiro_plugin::FaultSite::audioBlock, false);
  EXPECT_EQ(audio.getMagnitude(0, 512), 0.0f);
  EXPECT_TRUE(midi.isEmpty());
  // The host goes on: input passes through and the preview plays.
  for (int ch = 0; ch < 2; ++ch) juce::FloatVectorOperations::fill(audio.getWritePointer(ch), 0.25f, 512);
  rig.processor.processBlock(audio, midi);
  EXPECT_EQ(audio.getSample(1, 100), 0.25f);
  EXPECT_FALSE(events(midi).empty());
}

TEST(ProcessorSafety, AFailingStateCallKeepsTheState) {
  Rig rig;
  rig.call("qvSetState", {juce::var("{\"kept\":true}")});
  const juce::MemoryBlock other = stateBytes("{\"other\":1}", 1000, 700, "");
  tessiro_plugin::setFault(tessiro_plugin::FaultSite::stateCall, true);
  rig.processor.setStateInformation(other.getData(), static_cast<int>(other.getSize()));
  juce::MemoryBlock saved("untouched", 9);
  rig.processor.getStateInformation(saved);
  tessiro_plugin::setFault(tessiro_plugin::FaultSite::stateCall, false);
  EXPECT_EQ(rig.processor.stateText, "{\"kept\":true}");
  EXPECT_EQ(rig.processor.editorWidth.load(), 1240);
  EXPECT_EQ(saved, juce::MemoryBlock("untouched", 9));
}
