// The audio commands: engine start-up and the SoundFont search, arrangement
// schedules and their replies, and the fixed message sequences of the single
// note commands, read straight from the engine's ring.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_lib/audio/commands.hpp"
#include "engine_fixtures.hpp"
#include "fake_output_backend.hpp"
#include "tessiro/json/record.hpp"

namespace {

using namespace app_lib::audio;
using namespace app_lib::audio::commands;
using app_lib::audio::testing::probe_engine;
using app_lib::audio::testing::RecordingSpawner;
using app_lib::audio::testing::state_with;
using Kind = ScheduledEvent::Kind;

// A message as a short text, so that whole sequences compare at once.
std::string show(const EngineMessage& m) {
  // std::visit needs an overload for each message type in the variant, so a new type without a
  // text here stops this file from compiling.
  struct V {
    std::string operator()(const NoteOn& x) const {
      return "on " + std::to_string(x.channel) + " " + std::to_string(x.key) + " " + std::to_string(x.velocity);
    }
    std::string operator()(const NoteOff& x) const {
      return "off " + std::to_string(x.channel) + " " + std::to_string(x.key);
    }
    std::string operator()(const AllNotesOff& x) const { return "all-off " + std::to_string(x.channel); }
    std::string operator()(const ProgramChange& x) const {
      return "program " + std::to_string(x.channel) + " " + std::to_string(x.program);
    }
    std::string operator()(const ControlChange& x) const {
      return "cc " + std::to_string(x.channel) + " " + std::to_string(x.controller) + " " + std::to_string(x.value);
    }
    std::string operator()(const PlayArrangement& x) const {
      // The text holds the number of events and not their content, so a test that cares about the
      // events has to look into the message itself, as ReplyAndMessage does.
      return "play " + std::to_string(x.events.size()) + " g" + std::to_string(x.generation) +
             (x.click_muted ? " muted" : "");
    }
    std::string operator()(const StopArrangement& x) const { return "stop g" + std::to_string(x.generation); }
    // std::to_string writes a float with six decimals, so a gain of 1 reads "gain 1.000000" in the
    // expected lists.
    std::string operator()(const SetMasterGain& x) const { return "gain " + std::to_string(x.gain); }
    // The first literal is wrapped in std::string because two C strings cannot be joined with a
    // plus sign.
    std::string operator()(const SetPlaybackClick& x) const { return std::string("click ") + (x.enabled ? "on" : "off"); }
  };
  return std::visit(V{}, m);
}

// Keeps the order of the messages, so comparing two such lists checks order and count as well as
// content.
std::vector<std::string> shown(const std::vector<EngineMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(show(m));
  return out;
}

// A default-constructed state holds no engine handle. The commands that must reach an engine give
// the same text, while stop and master volume report success.
TEST(AudioCommands, BeforeInit) {
  AudioEngineState state;
  RecordingSpawner spawner;
  const std::string not_init = "audio engine not initialized; call audio_init first";
  EXPECT_EQ(audio_play_arrangement(state, ArrangementPayload{}).error(), not_init);
  EXPECT_EQ(audio_set_playback_click(state, true).error(), not_init);
  EXPECT_EQ(audio_note_on_live(state, 0, 60, 100).error(), not_init);
  EXPECT_EQ(audio_note_off_live(state, 0, 60).error(), not_init);
  EXPECT_EQ(audio_preview_note(state, 0, 60, 100, 200, 0, spawner.spawner()).error(), not_init);
  EXPECT_EQ(audio_metronome_click(state, true, 100, spawner.spawner()).error(), not_init);
  EXPECT_EQ(audio_program_change(state, 0, 5).error(), not_init);
  EXPECT_EQ(audio_test_tone(state, spawner.spawner()).error(), not_init);
  EXPECT_EQ(engine_handle(state).error(), not_init);
  // These two succeed without an engine and do nothing.
  EXPECT_TRUE(audio_stop_arrangement(state, std::nullopt).ok());
  EXPECT_TRUE(audio_set_master_volume(state, 0.5F).ok());
  // Preview, click and test tone were handed this spawner above. A command that fails must not
  // leave a delayed note-off behind.
  EXPECT_TRUE(spawner.tasks->empty());
}

// A private directory tree with the two places a SoundFont is looked for. It exists as long as the
// object does, so paths taken from it must not be used after that.
struct TempTree {
  // The process id keeps test processes running side by side apart, and the object's address keeps
  // two live trees in one process apart. The initializer runs before the constructor body, which
  // already needs the path.
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tsr-sf-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  TempTree() {
    std::filesystem::create_directories(root / "res" / "soundfonts");
    std::filesystem::create_directories(root / "src" / "soundfonts");
  }
  // remove_all deletes a symbolic link and not its target, so a test that links the real SoundFont
  // into the tree leaves that file in place.
  ~TempTree() { std::filesystem::remove_all(root); }
  // The temporary stream is closed at the end of the statement, so the file exists when the call
  // returns. The parent directory must already be there, since the stream would not create it.
  void touch(const std::string& relative) const { std::ofstream(root / relative) << "x"; }
};

// The file name outranks the directory: Tessiro.sf2 in either place wins over
// MuseScore_General.sf2, and for the same name the resource directory wins over the source
// directory. The second case shows this, where src/Tessiro.sf2 beats res/MuseScore_General.sf2.
TEST(AudioCommands, SoundFontSearchOrderAndFailureText) {
  struct Case {
    std::vector<std::string> present;
    std::string found;  // relative; empty: not found
  };
  const Case cases[] = {
      {{"res/soundfonts/Tessiro.sf2", "src/soundfonts/Tessiro.sf2"}, "res/soundfonts/Tessiro.sf2"},
      {{"src/soundfonts/Tessiro.sf2", "res/soundfonts/MuseScore_General.sf2"}, "src/soundfonts/Tessiro.sf2"},
      {{"res/soundfonts/MuseScore_General.sf2", "src/soundfonts/MuseScore_General.sf2"},
       "res/soundfonts/MuseScore_General.sf2"},
      {{"src/soundfonts/MuseScore_General.sf2"}, "src/soundfonts/MuseScore_General.sf2"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so files created for an earlier case cannot be found by a later
    // one.
    TempTree tree;
    for (const auto& p : c.present) tree.touch(p);
    auto found = find_soundfont(tree.root / "res", tree.root / "src");
    if (c.found.empty()) {
      ASSERT_FALSE(found.ok());
      const std::string r = (tree.root / "res").string();
      const std::string s = (tree.root / "src").string();
      // The text names the four candidates in the order they are tried, so changing the search
      // order changes this message too.
      EXPECT_EQ(found.error(), "SoundFont not found. Looked in: " + r + "/soundfonts/Tessiro.sf2, " + s +
                                   "/soundfonts/Tessiro.sf2, " + r + "/soundfonts/MuseScore_General.sf2, " + s +
                                   "/soundfonts/MuseScore_General.sf2. Build it with "
                                   "./scripts/audio/build-soundfont.sh and see soundfonts/README.md in the source "
                                   "tree.");
    } else {
      ASSERT_TRUE(found.ok()) << found.error();
      EXPECT_EQ(found.value(), (tree.root / c.found).string());
    }
  }
  // A directory counts as an entry.
  TempTree tree;
  // The search asks whether the path exists and not what it is, so a result does not yet mean that
  // the SoundFont can be loaded.
  std::filesystem::create_directories(tree.root / "src" / "soundfonts" / "Tessiro.sf2");
  EXPECT_EQ(find_soundfont(tree.root / "res", tree.root / "src").value(),
            (tree.root / "src" / "soundfonts" / "Tessiro.sf2").string());
}

// One state goes through two failed starts, a good one and a repeated one, which shows that a
// failure leaves it fit for another try.
TEST(AudioCommands, AudioInitStartsOneEngine) {
  auto fake = std::make_shared<app_lib::audio::testing::FakeAudioSystem>();
  EngineOptions options;
  options.backend = fake;
  AudioEngineState state;
  // The resource directory cannot be told.
  auto unresolved = audio_init(state, tsr::Result<std::filesystem::path>(tsr::error("no bundle")), {}, options);
  EXPECT_EQ(unresolved.error(), "resolve resource dir: no bundle");
  // No output device: a clear failure, and a later call tries again.
  TempTree tree;
  // A link under the name that is searched first avoids copying the real SoundFont into the tree.
  std::filesystem::create_symlink(TSR_TEST_SOUNDFONT, tree.root / "res" / "soundfonts" / "Tessiro.sf2");
  fake->set_default_device(std::nullopt);
  auto no_device = audio_init(state, tsr::Result<std::filesystem::path>(tree.root / "res"), {}, options);
  EXPECT_EQ(no_device.error(), "no default audio output device");
  // The failed start must not leave a handle in the state, or the next call would take the engine
  // as already running.
  EXPECT_FALSE(engine_handle(state).ok());

  fake->set_default_device(app_lib::audio::testing::FakeDeviceSetup{});
  auto first = audio_init(state, tsr::Result<std::filesystem::path>(tree.root / "res"), {}, options);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(tsr::json::to_json_text(first.value()), R"({"sample_rate":48000,"already_initialized":false})");
  // The resource directory is an error here and the call still succeeds: once an engine runs, the
  // directory is not looked at. Otherwise the answer would be "resolve resource dir: unused".
  auto second = audio_init(state, tsr::Result<std::filesystem::path>(tsr::error("unused")), {}, options);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(tsr::json::to_json_text(second.value()), R"({"sample_rate":48000,"already_initialized":true})");
  // Of the four calls so far one built a stream. The attempt without a device stopped earlier, and
  // the repeated call reused the engine.
  EXPECT_EQ(fake->streams_built(), 1U);

  // Two notes without program changes.
  auto payload = tsr::json::from_json_text<ArrangementPayload>(
      R"({"notes":[{"channel":0,"key":60,"velocity":90,"start_seconds":0,"duration_seconds":0.5},)"
      R"({"channel":1,"key":64,"velocity":90,"start_seconds":0.5,"duration_seconds":0.5}],"program_changes":[]})");
  ASSERT_TRUE(payload.ok()) << payload.error();
  auto reply = audio_play_arrangement(state, payload.value());
  ASSERT_TRUE(reply.ok()) << reply.error();
  // Each note gives a note-on and a note-off, so two notes without program or control changes make
  // 4 events.
  EXPECT_EQ(reply->scheduled_events, 4U);
  // The second note starts at 0.5 s and lasts 0.5 s, so the last event falls at 1.0 s. The JSON
  // below writes this as 1.
  EXPECT_EQ(reply->duration_seconds, 1.0);
  const std::uint64_t g = reply->generation;
  // The generation counter is shared by the whole process and other tests advance it too, so it is
  // compared with its current value and not with a fixed number.
  EXPECT_EQ(g, current_arrangement_generation());
  EXPECT_EQ(tsr::json::to_json_text(reply.value()),
            R"({"scheduled_events":4,"duration_seconds":1,"generation":)" + std::to_string(g) + "}");
  // An arrangement without notes is accepted as well and takes the next generation.
  EXPECT_EQ(audio_play_arrangement(state, ArrangementPayload{})->generation, g + 1);
  // Drops the handle while the fake sound system and the temporary tree still exist.
  state.slot->handle.reset();
}


// A sound system that does not answer: every "audio_init" is answered within
// its limit, the calls while the start is pending join it (one device query,
// no thread each), and the engine that starts late is kept for the next call.
TEST(AudioCommands, AnInitThatDoesNotEndIsAnsweredWithinItsLimit) {
  auto fake = std::make_shared<app_lib::audio::testing::FakeAudioSystem>();
  EngineOptions options;
  options.backend = fake;
  // A short limit keeps the test quick. The value also appears in the error text, so the two have
  // to be changed together.
  options.start_limit = std::chrono::milliseconds(300);
  TempTree tree;
  std::filesystem::create_symlink(TSR_TEST_SOUNDFONT, tree.root / "res" / "soundfonts" / "Tessiro.sf2");
  const tsr::Result<std::filesystem::path> res(tree.root / "res");
  const std::string unavailable = "audio device unavailable: the sound system did not answer within 300 ms";
  AudioEngineState state;
  // Has to come before the first audio_init, because a start that is not held would simply
  // succeed.
  fake->hold_device_queries();

  const auto t0 = std::chrono::steady_clock::now();
  auto first = audio_init(state, res, {}, options);
  EXPECT_EQ(first.error(), unavailable);
  // Eight calls at once while the start is still pending: each gets its own answer.
  std::mutex mutex;
  std::vector<std::string> answers;
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] {
      // This form hands its answer to a callback. The callback locks the mutex because answers can
      // arrive at the same time, and it refers to locals of the test, which must therefore outlive
      // it.
      audio_init(
          state, res, {},
          [&](tsr::Result<AudioInitInfo> r) {
            std::lock_guard lock(mutex);
            answers.push_back(r.ok() ? "ok" : r.error());
          },
          options);
    });
  for (auto& t : callers) t.join();
  // Joining the callers does not prove that their callbacks have run, so the count is polled for
  // up to 100 times 20 ms, or 2 s. The lock is released before the sleep so that callbacks can add
  // their answers.
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard lock(mutex);
      if (answers.size() == 8) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Comparing whole lists finds a missing answer, a second answer to one call and a wrong text
  // alike.
  EXPECT_EQ(answers, std::vector<std::string>(8, unavailable));
  // The first call may take its 300 ms and the eight, waiting side by side, about as long again,
  // so 3 s leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  // Nine calls, one device query: the eight later ones waited for the start that was already
  // pending.
  EXPECT_EQ(fake->device_queries(), 1U);
  EXPECT_FALSE(engine_handle(state).ok());

  // The sound system answers at last: the start ends and its engine stays.
  fake->release_device_queries();
  // The start ends in the background after the release, so the handle is awaited for up to 200
  // times 10 ms, or 2 s.
  for (int i = 0; i < 200 && !engine_handle(state).ok(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto later = audio_init(state, res, {}, options);
  ASSERT_TRUE(later.ok()) << later.error();
  // The late engine was kept in the state, so this call finds it and reports it as already
  // initialized.
  EXPECT_EQ(tsr::json::to_json_text(later.value()), R"({"sample_rate":48000,"already_initialized":true})");
  EXPECT_EQ(fake->streams_built(), 1U);
  state.slot->handle.reset();
}
TEST(ArrangementSchedule, FramesClampsAndOrder) {
  // The argument is already a frame position, that is seconds times the sample rate. No rate
  // enters here and the function rounds: 2.5 gives 3 and 2.4 gives 2.
  EXPECT_EQ(seconds_to_frames(2.5), 3U);
  EXPECT_EQ(seconds_to_frames(2.4), 2U);
  // Converting a negative number or NaN to an unsigned integer is undefined in C++, so both have
  // to become 0 before the conversion.
  EXPECT_EQ(seconds_to_frames(-3.0), 0U);
  EXPECT_EQ(seconds_to_frames(std::nan("")), 0U);
  EXPECT_EQ(seconds_to_frames(1e300), std::numeric_limits<std::uint64_t>::max());
  // This is 2 to the power of 64, the first double too large for the result type. The largest
  // 64-bit integer itself has no exact double, so the limit must already take effect at this
  // value.
  EXPECT_EQ(seconds_to_frames(18446744073709551616.0), std::numeric_limits<std::uint64_t>::max());

  ArrangementPayload p;
  // Channel, key, velocity, start, duration and click, in this order. Velocities are held within 1
  // to 127: 0 and -7 become 1, and 200 becomes 127. The lower bound is 1 because MIDI reads a
  // note-on with velocity 0 as a note-off.
  p.notes = {{0, 60, 0, 0.0, 0.0, false},       // duration 0 counts as 1 ms
             {3, 62, 200, -1.0, 1.0, true},     // starts at 0
             {5, 64, -7, 1.25, 1.0, false}};
  p.program_changes = {{2, 19}, {0, 5}};
  // Control values are held within 0 to 127, so -5 becomes 0 and 300 becomes 127.
  p.control_changes = {{1, 7, -5}, {1, 10, 300}};
  const auto events = build_schedule(p, 48000);
  // At equal times the program changes come first, then control changes, then note-ons, so a note
  // starts with its channel already set up. Within a kind the payload order stays: program channel
  // 2 before 0. The note starting at -1 s is moved to 0 before its duration is added, so it ends
  // at 48000. Its note-off carries no click mark although the note is a click.
  const std::vector<ScheduledEvent> expected = {
      {0, Kind::ProgramChange, 2, 19, 0, false}, {0, Kind::ProgramChange, 0, 5, 0, false},
      {0, Kind::ControlChange, 1, 7, 0, false},  {0, Kind::ControlChange, 1, 10, 127, false},
      {0, Kind::NoteOn, 0, 60, 1, false},        {0, Kind::NoteOn, 3, 62, 127, true},
      {48, Kind::NoteOff, 0, 60, 0, false},      {48000, Kind::NoteOff, 3, 62, 0, false},
      {60000, Kind::NoteOn, 5, 64, 1, false},    {108000, Kind::NoteOff, 5, 64, 0, false},
  };
  EXPECT_EQ(events, expected);

  // Half frames: 1.25 s at 2 Hz is frame 2.5, which rounds up; 1.2 s is 2.4, which rounds down.
  ArrangementPayload halves;
  // Note 60 is listed first but starts at frame 3, after note 61 at frame 2, so the schedule is
  // sorted by time and does not follow the payload.
  halves.notes = {{0, 60, 100, 1.25, 1.2, false}, {0, 61, 100, 1.2, 1.0, false}};
  const auto h = build_schedule(halves, 2);
  ASSERT_EQ(h.size(), 4U);
  EXPECT_EQ(h[0].time, 2U);  // note 61 on
  EXPECT_EQ(h[0].data1, 61);
  EXPECT_EQ(h[1].time, 3U);  // note 60 on
  EXPECT_EQ(h[3].time, 5U);  // note 60 off at 2.45 s = 4.9 frames
}

TEST(ArrangementSchedule, ReplyAndMessage) {
  auto probe = probe_engine(48000);
  auto state = state_with(probe.handle);
  ArrangementPayload p;
  p.notes = {{0, 60, 100, 0.0, 2.5, false}};
  p.click_muted = true;
  auto reply = audio_play_arrangement(state, p);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->duration_seconds, 2.5);  // the last note-off at frame 120000
  // Nothing plays behind this handle, so the messages stay in the ring until the test drains them.
  auto sent = probe.drain();
  ASSERT_EQ(sent.size(), 1U);
  // std::get throws if the message is of another type. The reference points into the drained list,
  // which has to stay alive while it is used.
  const auto& play = std::get<PlayArrangement>(sent[0]);
  EXPECT_EQ(play.generation, reply->generation);
  EXPECT_TRUE(play.click_muted);
  ASSERT_EQ(play.events.size(), 2U);
  EXPECT_EQ(play.events[1].time, 120000U);

  // Stop: the most recent generation, or the one given.
  ASSERT_TRUE(audio_stop_arrangement(state, std::nullopt).ok());
  // A generation given by the caller is passed on unchanged, even if it is not the latest. Whether
  // it stops anything is decided in the render callback.
  ASSERT_TRUE(audio_stop_arrangement(state, 2).ok());
  ASSERT_TRUE(audio_set_playback_click(state, false).ok());
  ASSERT_TRUE(audio_set_master_volume(state, 1.5F).ok());
  // The volume goes two ways, into the shared gain cell and as a message. Both get the limited
  // value: 1.5 becomes 1 and -0.2 becomes 0.
  EXPECT_EQ(probe.handle.inner()->gain_cell->load(), 1.0F);
  ASSERT_TRUE(audio_set_master_volume(state, -0.2F).ok());
  EXPECT_EQ(probe.handle.inner()->gain_cell->load(), 0.0F);
  const std::vector<std::string> expected = {"stop g" + std::to_string(reply->generation), "stop g2", "click off",
                                             "gain 1.000000", "gain 0.000000"};
  EXPECT_EQ(shown(probe.drain()), expected);

  // A zero sample rate is refused, and a failed send still uses up its generation.
  auto zero = probe_engine(0);
  EXPECT_EQ(audio_play_arrangement(state_with(zero.handle), p).error(), "audio engine reports zero sample rate");
  auto full = probe_engine(48000);
  // Fills each slot of the ring. With nobody draining it, the next send has to fail.
  for (std::size_t i = 0; i < kRingSlots; ++i) ASSERT_TRUE(full.handle.send(NoteOff{0, 1}).ok());
  const std::uint64_t before = current_arrangement_generation();
  EXPECT_EQ(audio_play_arrangement(state_with(full.handle), p).error(), "audio command queue full");
  // The number is taken before the message is sent, so callers must not expect generations that
  // reached the engine to be free of gaps.
  EXPECT_EQ(current_arrangement_generation(), before + 1);
}

TEST(ArrangementPayloadRecord, ReadingRules) {
  const auto read = [](const std::string& text) { return tsr::json::from_json_text<ArrangementPayload>(text); };
  const std::string note = R"({"channel":0,"key":60,"velocity":100,"start_seconds":0,"duration_seconds":1})";
  // An unknown field is skipped, and control_changes, click_muted and click may be absent: they
  // read as empty, false and false.
  auto minimal = read(R"({"notes":[)" + note + R"(],"program_changes":[],"extra":1})");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  EXPECT_TRUE(minimal->control_changes.empty());
  EXPECT_FALSE(minimal->click_muted);
  EXPECT_FALSE(minimal->notes[0].click);
  struct Case {
    std::string text;
    std::string error;
  };
  // Numbers are neither rounded nor cut: 0.5 is no integer, and 3000000000 lies above the 32-bit
  // limit of 2147483647. Null differs from an absent field, so click_muted may be left out but
  // must not be null.
  const Case cases[] = {
      {R"({"program_changes":[]})", "missing field `notes`"},
      {R"({"notes":[],"notes":[],"program_changes":[]})", "duplicate field `notes`"},
      {R"({"notes":[{"channel":0.5,"key":60,"velocity":1,"start_seconds":0,"duration_seconds":1}],"program_changes":[]})",
       "invalid type: floating point `0.5`, expected i32"},
      {R"({"notes":[{"channel":0,"key":3000000000,"velocity":1,"start_seconds":0,"duration_seconds":1}],"program_changes":[]})",
       "invalid value: integer `3000000000`, expected i32"},
      {R"({"notes":[],"program_changes":[{"channel":null,"program":1}]})", "invalid type: null, expected i32"},
      {R"({"notes":[],"program_changes":[],"click_muted":null})", "invalid type: null, expected a boolean"},
  };
  for (const Case& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(NoteCommands, FixedMessageSequences) {
  struct Case {
    std::string name;
    // One signature for all cases, so commands that need no spawner simply ignore the second
    // argument.
    std::function<tsr::Status(const AudioEngineState&, const Spawner&)> run;
    std::vector<std::string> messages;
    // Empty for commands that schedule no note-off of their own. With a live note the caller sends
    // it by a separate command.
    std::optional<std::chrono::milliseconds> note_off_after;
    std::string note_off;
  };
  // Before a note its channel is set up: controllers 7 and 10, in MIDI the volume and pan, then
  // the program, then the note-on. The metronome click sends the note alone. Velocities are held
  // within 1 to 127, and a preview of 0 ms is raised to 1 ms. A program change passes its numbers
  // on as given.
  const std::vector<Case> cases = {
      {"live on", [](auto& s, auto&) { return audio_note_on_live(s, 2, 65, 0); },
       {"cc 2 7 127", "cc 2 10 64", "program 2 0", "on 2 65 1"}, std::nullopt, ""},
      {"live on loud", [](auto& s, auto&) { return audio_note_on_live(s, 2, 65, 200); },
       {"cc 2 7 127", "cc 2 10 64", "program 2 0", "on 2 65 127"}, std::nullopt, ""},
      {"live off", [](auto& s, auto&) { return audio_note_off_live(s, 2, 65); }, {"off 2 65"}, std::nullopt, ""},
      {"preview", [](auto& s, auto& sp) { return audio_preview_note(s, 4, 70, -3, 250, 41, sp); },
       {"cc 4 7 127", "cc 4 10 64", "program 4 41", "on 4 70 1"}, std::chrono::milliseconds(250), "off 4 70"},
      {"preview 0 ms", [](auto& s, auto& sp) { return audio_preview_note(s, 4, 70, 90, 0, 41, sp); },
       {"cc 4 7 127", "cc 4 10 64", "program 4 41", "on 4 70 90"}, std::chrono::milliseconds(1), "off 4 70"},
      {"click strong", [](auto& s, auto& sp) { return audio_metronome_click(s, true, 300, sp); }, {"on 9 76 127"},
       std::chrono::milliseconds(60), "off 9 76"},
      {"click weak", [](auto& s, auto& sp) { return audio_metronome_click(s, false, 80, sp); }, {"on 9 77 80"},
       std::chrono::milliseconds(60), "off 9 77"},
      {"program", [](auto& s, auto&) { return audio_program_change(s, 200, -4); }, {"program 200 -4"}, std::nullopt,
       ""},
      {"test tone", [](auto& s, auto& sp) { return audio_test_tone(s, sp).ok() ? tsr::ok_status() : tsr::error("x"); },
       {"cc 0 7 127", "cc 0 10 64", "program 0 0", "on 0 60 100"}, std::chrono::milliseconds(500), "off 0 60"},
  };
  for (const Case& c : cases) {
    // A new engine probe and spawner for each case, so what is drained comes from this command
    // alone.
    auto probe = probe_engine();
    auto state = state_with(probe.handle);
    RecordingSpawner spawner;
    ASSERT_TRUE(c.run(state, spawner.spawner()).ok()) << c.name;
    EXPECT_EQ(shown(probe.drain()), c.messages) << c.name;
    if (!c.note_off_after) {
      EXPECT_TRUE(spawner.tasks->empty()) << c.name;
      continue;
    }
    ASSERT_EQ(spawner.tasks->size(), 1U) << c.name;
    // The recording spawner keeps the task instead of running it. The delay can thus be checked
    // without waiting, and the test then runs the task by hand.
    EXPECT_EQ((*spawner.tasks)[0].delay, *c.note_off_after) << c.name;
    (*spawner.tasks)[0].run();
    // The first drain emptied the ring, so exactly the note-off may be in it now.
    EXPECT_EQ(shown(probe.drain()), std::vector<std::string>{c.note_off}) << c.name;
  }
}

TEST(NoteCommands, QueueFullStopsTheSequence) {
  auto probe = probe_engine();
  auto state = state_with(probe.handle);
  // Leaves two free slots for a sequence of four messages: both control changes fit and the
  // program change fails.
  for (std::size_t i = 0; i < kRingSlots - 2; ++i) ASSERT_TRUE(probe.handle.send(NoteOff{15, 0}).ok());
  RecordingSpawner spawner;
  auto r = audio_preview_note(state, 3, 60, 100, 500, 10, spawner.spawner());
  EXPECT_EQ(r.error(), "audio command queue full");
  EXPECT_TRUE(spawner.tasks->empty());  // no note-off task
  auto sent = shown(probe.drain());
  // Messages queued before the failure are not taken back, so the ring is full, with the two
  // control changes at its end.
  ASSERT_EQ(sent.size(), kRingSlots);
  EXPECT_EQ(sent[kRingSlots - 2], "cc 3 7 127");
  EXPECT_EQ(sent[kRingSlots - 1], "cc 3 10 64");
}

TEST(NoteCommands, TestToneReply) {
  auto probe = probe_engine(44100);
  RecordingSpawner spawner;
  auto tone = audio_test_tone(state_with(probe.handle), spawner.spawner());
  ASSERT_TRUE(tone.ok());
  // The rate comes from the engine handle, here 44100. Note and duration match the test tone
  // sequence above, key 60 with its note-off after 500 ms.
  EXPECT_EQ(tsr::json::to_json_text(tone.value()), R"({"sample_rate":44100,"scheduled_note":60,"duration_ms":500})");
}

TEST(NoteCommands, DefaultSpawnerRunsTasksInDeadlineOrder) {
  auto spawn = default_spawner();
  std::mutex mutex;
  std::vector<int> order;
  // The later deadline is spawned first, so a spawner that ran tasks in the order of the calls
  // would give 2, 1.
  spawn(std::chrono::milliseconds(60), [&] {
    std::lock_guard lock(mutex);
    order.push_back(2);
  });
  spawn(std::chrono::milliseconds(10), [&] {
    std::lock_guard lock(mutex);
    order.push_back(1);
  });
  const auto start = std::chrono::steady_clock::now();
  // Polls until both tasks have run and gives up after 5 s. The lock ends with the inner block,
  // since a task could not add its number while the test sleeps with it.
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (order.size() == 2) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
