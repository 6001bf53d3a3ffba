/*
 * Turns the application's audio commands into messages for one shared engine. Starting it finds a
 * SoundFont, posts the opening of the device as a job and parks the caller in a pending list,
 * which later callers join; the job answers them all at its end, and a timer answers whoever has
 * waited too long. The other commands copy the handle out of the shared slot and send through it,
 * leaving timed note-offs to delayed tasks. Arrangements become events sorted by frame under a
 * rising generation number. Where both locks are held, the init gate is taken before the slot
 * mutex.
 */
#include "app_lib/audio/commands.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>
#include <utility>

#include "app_lib/audio/log.hpp"
#include "tessiro/utf8.hpp"

#ifndef TSR_SOURCE_DIR
#define TSR_SOURCE_DIR ""
#endif

namespace app_lib::audio::commands {

namespace {

constexpr std::string_view kTarget = "app_lib::audio::commands";

// At most one engine is ever created: held for the whole of an "audio_init".
std::mutex AUDIO_INIT_GATE;
// Every "audio_play_arrangement" takes the next value; the first gets 1.
std::atomic<std::uint64_t> ARRANGEMENT_GENERATION{0};

// MIDI reads a note-on with velocity 0 as a note-off, so the floor is 1: 0 becomes 1 and 200
// becomes 127.
std::int32_t clamp_velocity(std::int32_t velocity) { return std::clamp(velocity, 1, 127); }

// Sends the messages in order; the first failure ends the sequence with its text.
tsr::Status send_all(const AudioEngineHandle& handle, std::initializer_list<EngineMessage> messages) {
  // A failure leaves the messages before it queued: if the third of four is refused, the first two
  // still reach the synthesiser and the fourth is not tried.
  for (const EngineMessage& m : messages) TSR_TRY_STATUS(handle.send(m));
  return tsr::ok_status();
}

// A task that waits for its delay and then sends one note-off; it reports to nobody.
void spawn_note_off(const Spawner& spawn, const AudioEngineHandle& handle, std::int32_t channel, std::int32_t key,
                    std::chrono::milliseconds delay) {
  // The task holds its own copy of the handle, so the engine outlives the state that owned it
  // until the task has run or is dropped.
  spawn(delay, [handle, channel, key] { static_cast<void>(handle.send(NoteOff{channel, key})); });
}

}  // namespace

// Copies the handle out under the slot mutex, so a command sends without holding that mutex and
// keeps the engine alive while it works.
tsr::Result<AudioEngineHandle> engine_handle(const AudioEngineState& state) {
  std::lock_guard lock(state.slot->mutex);
  if (!state.slot->handle) return tsr::error("audio engine not initialized; call audio_init first");
  return *state.slot->handle;
}

// ---- engine start-up ----

std::filesystem::path build_source_dir() { return std::filesystem::path(TSR_SOURCE_DIR); }

// The order is the preference: Tessiro.sf2 is tried in both directories before
// MuseScore_General.sf2 in either.
std::vector<std::filesystem::path> soundfont_candidates(const std::filesystem::path& resource_dir,
                                                        const std::filesystem::path& source_dir) {
  return {resource_dir / "soundfonts" / "Tessiro.sf2", source_dir / "soundfonts" / "Tessiro.sf2",
          resource_dir / "soundfonts" / "MuseScore_General.sf2", source_dir / "soundfonts" / "MuseScore_General.sf2"};
}

tsr::Result<std::string> find_soundfont(const std::filesystem::path& resource_dir,
                                        const std::filesystem::path& source_dir) {
  const auto candidates = soundfont_candidates(resource_dir, source_dir);
  for (const auto& path : candidates) {
    // With an error code exists() does not throw; a path that cannot be examined counts as absent
    // and the search goes on.
    std::error_code ec;
    // Any entry counts, a file or a directory; a link to nothing does not.
    if (!std::filesystem::exists(path, ec)) continue;
    const std::string text = path.string();
    // A file that exists under a path that is not UTF-8 ends the search with an error; the later
    // candidates are not tried.
    if (!tsr::utf8::is_valid(text)) return tsr::error("soundfont path not UTF-8: " + tsr::utf8::to_lossy(text));
    return text;
  }
  std::string message = "SoundFont not found. Looked in: ";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) message += ", ";
    message += candidates[i].string();
  }
  message +=
      ". Build it with ./scripts/audio/build-soundfont.sh and see soundfonts/README.md in the source tree.";
  return tsr::error(message);
}

// Whole seconds are written as such, anything else in milliseconds: 5000 ms gives "5 s", 1500 ms
// gives "1500 ms".
std::string unavailable_text(std::string_view what, std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  const std::string span = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  return std::string(what) + " unavailable: the sound system did not answer within " + span;
}

// One "audio_init" waiting for the start it began or joined.
struct InitWaiter {
  std::mutex mutex;
  InitDone done;
  bool joined = false;  // it found the start already running
  bool answered = false;
  // Passes on the outcome of the start unless the time limit came first. The flag is exchanged
  // under the mutex, so whichever of give and give_up arrives first takes the callback and the
  // other returns without calling it. The callback runs after the unlock, with this mutex free.
  void give(const tsr::Result<std::uint32_t>& rate) {
    InitDone d;
    {
      std::lock_guard lock(mutex);
      if (std::exchange(answered, true)) return;
      d = std::move(done);
    }
    if (!rate.ok()) d(tsr::error(rate.error()));
    else d(AudioInitInfo{rate.value(), joined});
  }
  // Ends the waiting, not the start: the job carries on, and an engine that opens late still lands
  // in the slot, where the next "audio_init" finds it.
  void give_up(std::chrono::milliseconds limit) {
    InitDone d;
    {
      std::lock_guard lock(mutex);
      if (std::exchange(answered, true)) return;
      d = std::move(done);
    }
    d(tsr::error(unavailable_text("audio device", limit)));
  }
};

// The engine start in flight and the calls waiting for it.
struct PendingStart {
  std::vector<std::shared_ptr<InitWaiter>> waiting;
};

namespace {

// Adds a waiter to the pending start (under the init gate) with its own time limit.
void wait_for_start(PendingStart& pending, InitDone done, bool joined, std::chrono::milliseconds limit) {
  auto waiter = std::make_shared<InitWaiter>();
  waiter->done = std::move(done);
  waiter->joined = joined;
  pending.waiting.push_back(waiter);
  // The timer shares ownership of the waiter, which may thus outlive the pending list; a limit
  // that expires after the answer finds the flag set and does nothing.
  default_spawner()(limit, [waiter, limit] { waiter->give_up(limit); });
}

}  // namespace

// Answers through `done`: at once when an engine exists or the start cannot begin, otherwise later
// from the device thread or the timer. The second value of the answer is true for an engine that
// was already there or a start that was joined, false for the call that began it.
void audio_init(AudioEngineState& state, const tsr::Result<std::filesystem::path>& resource_dir, EventEmitter emit,
                InitDone done, const EngineOptions& options) {
  std::unique_lock gate(AUDIO_INIT_GATE);
  {
    std::unique_lock lock(state.slot->mutex);
    if (state.slot->handle) {
      const AudioEngineHandle handle = *state.slot->handle;
      // Both locks go before the callback, which may call back into this function and would
      // otherwise block on the gate its own thread holds.
      lock.unlock();
      gate.unlock();
      return done(AudioInitInfo{handle.sample_rate(), true});
    }
  }
  // A joining call brings its own time limit, counted from now; its resource directory and emitter
  // are not used, since the start under way has its own.
  if (state.slot->pending) return wait_for_start(*state.slot->pending, std::move(done), true, options.start_limit);
  auto fail = [&](const std::string& text) {
    gate.unlock();
    done(tsr::error(text));
  };
  if (!resource_dir.ok()) return fail("resolve resource dir: " + resource_dir.error());
  auto found = find_soundfont(resource_dir.value(), build_source_dir());
  if (!found.ok()) return fail(found.error());
  const std::string path = found.value();
  log(LogLevel::Info, kTarget, "audio engine: initializing with soundfont=" + path);
  RebuildCallback on_rebuild = [emit = std::move(emit)](const RebuildInfo& info) {
    if (!emit) return;
    tsr::json::Value payload = tsr::json::Value::object();
    payload.push_member("generation", tsr::json::Value(info.generation));
    payload.push_member("sample_rate", tsr::json::Value(static_cast<std::uint64_t>(info.sample_rate)));
    payload.push_member("reason", tsr::json::Value(info.reason));
    emit("audio-engine-rebuilt", payload);
  };
  auto pending = std::make_shared<PendingStart>();
  std::shared_ptr<EngineSlot> slot = state.slot;
  // The gate is still held here and the job needs it to publish its result, so even a start that
  // finishes at once cannot clear `pending` before it is set below.
  const bool queued = audio_device_thread().post(
      [slot, path, on_rebuild = std::move(on_rebuild), options] {
        // The slow part runs without the gate, so further "audio_init" calls can join meanwhile
        // instead of blocking.
        auto started = AudioEngine::init(path, on_rebuild, options);
        const tsr::Result<std::uint32_t> rate = started.ok() ? tsr::Result<std::uint32_t>(started->sample_rate())
                                                             : tsr::Result<std::uint32_t>(tsr::error(started.error()));
        std::vector<std::shared_ptr<InitWaiter>> waiting;
        {
          // Storing the handle, taking the waiters and clearing `pending` are one step under the
          // gate. A call before it joins and gets this answer; a call after it finds the handle
          // or, if the start failed, begins a new one.
          std::lock_guard gate_again(AUDIO_INIT_GATE);
          if (started.ok()) {
            std::lock_guard lock(slot->mutex);
            slot->handle = std::move(started).value();
          }
          if (slot->pending) waiting = std::move(slot->pending->waiting);
          slot->pending.reset();
        }
        for (const auto& w : waiting) w->give(rate);
      },
      options.start_limit);
  // Happens when the device thread's current job has run longer than the limit or its thread
  // cannot be created. `done` has not been moved yet, so it can still carry the error.
  if (!queued) return fail(unavailable_text("audio device", options.start_limit));
  slot->pending = pending;
  wait_for_start(*pending, std::move(done), false, options.start_limit);
}

// Blocking form of the call above. It relies on every path there ending in a call of `done`:
// directly, through fail, or through a waiter that the job or the timer answers.
tsr::Result<AudioInitInfo> audio_init(AudioEngineState& state, const tsr::Result<std::filesystem::path>& resource_dir,
                                      EventEmitter emit, const EngineOptions& options) {
  return wait_for_answer<tsr::Result<AudioInitInfo>>(
      [&](InitDone done) { audio_init(state, resource_dir, std::move(emit), std::move(done), options); });
}

// Takes the handle out of the slot, asks the supervisor to end and lets the device thread release
// the handle, because closing a device can hang. The destructor waits for this no longer than
// kStopWait.
AudioEngineState::~AudioEngineState() {
  if (!slot) return;  // moved from
  std::optional<AudioEngineHandle> handle;
  {
    std::lock_guard lock(slot->mutex);
    handle = std::exchange(slot->handle, std::nullopt);
  }
  if (!handle) return;
  const auto until = std::chrono::steady_clock::now() + kStopWait;
  // The supervisor ends now, also while a note-off still holds the engine.
  const std::shared_ptr<SupervisorLife> supervisor = handle->inner()->supervisor;
  if (supervisor) supervisor->ask_to_end();
  // Shared with the job, so the handle still has an owner if the wait runs out and this destructor
  // returns first.
  auto last = std::make_shared<std::optional<AudioEngineHandle>>(std::move(handle));
  static_cast<void>(wait_within<bool>(
      audio_device_thread(), kStopWait,
      [last] {
        last->reset();
        return true;
      },
      [] { return false; }));
  // A check under way may still use the output; it ends within what is left of the wait.
  if (supervisor) {
    // Both waits draw on one deadline: time spent releasing the handle is taken off here, and a
    // negative rest becomes zero, which just looks whether the supervisor has ended.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    static_cast<void>(supervisor->wait_until_ended(std::max(left, std::chrono::milliseconds(0))));
  }
}

// ---- arrangements ----

std::uint64_t seconds_to_frames(double frames) {
  // The argument is already a frame count, still in floating point: half a second at 48000 Hz
  // arrives as 24000.0.
  const double rounded = std::round(frames);  // halves away from zero
  if (!(rounded > 0.0)) return 0;             // negative and NaN
  // The bound is 2 to the power of 64. Casting a double that large to a 64-bit integer is
  // undefined, so such values, infinity included, stop at the maximum.
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

// Flattens the payload into events timed in frames from the start of playback. At 48000 Hz a note
// at 0.5 s lasting 0.25 s gives a note-on at frame 24000 and a note-off at 36000.
std::vector<ScheduledEvent> build_schedule(const ArrangementPayload& payload, std::uint32_t sample_rate) {
  const double rate = static_cast<double>(sample_rate);
  std::vector<ScheduledEvent> events;
  events.reserve(payload.program_changes.size() + payload.control_changes.size() + 2 * payload.notes.size());
  for (const auto& p : payload.program_changes)
    events.push_back({0, ScheduledEvent::Kind::ProgramChange, p.channel, p.program, 0, false});
  for (const auto& c : payload.control_changes)
    events.push_back(
        {0, ScheduledEvent::Kind::ControlChange, c.channel, c.controller, std::clamp(c.value, 0, 127), false});
  for (const auto& n : payload.notes) {
    // A negative start moves to 0 and keeps its full duration. The least duration, 0.001 s, is 48
    // frames at 48000 Hz, which puts the note-off after its note-on.
    const double start = std::max(n.start_seconds, 0.0);
    const double duration = std::max(n.duration_seconds, 0.001);
    events.push_back({seconds_to_frames(start * rate), ScheduledEvent::Kind::NoteOn, n.channel, n.key,
                      clamp_velocity(n.velocity), n.click});
    events.push_back(
        {seconds_to_frames((start + duration) * rate), ScheduledEvent::Kind::NoteOff, n.channel, n.key, 0, false});
  }
  // Stability matters at equal times: program changes were added first, then controllers, then
  // notes, so a note at frame 0 sounds with its channel already set up.
  std::stable_sort(events.begin(), events.end(),
                   [](const ScheduledEvent& a, const ScheduledEvent& b) { return a.time < b.time; });
  return events;
}

std::uint64_t current_arrangement_generation() { return ARRANGEMENT_GENERATION.load(); }

tsr::Result<ArrangementReply> audio_play_arrangement(const AudioEngineState& state, const ArrangementPayload& payload) {
  TSR_TRY(handle, engine_handle(state));
  const std::uint32_t rate = handle.sample_rate();
  if (rate == 0) return tsr::error("audio engine reports zero sample rate");
  std::vector<ScheduledEvent> events = build_schedule(payload, rate);
  ArrangementReply reply;
  reply.scheduled_events = events.size();
  // The last event's time decides the length: frame 36000 at 48000 Hz gives 0.75 s.
  reply.duration_seconds = events.empty() ? 0.0 : static_cast<double>(events.back().time) / static_cast<double>(rate);
  // fetch_add returns the old value, hence the 1 added. The number is taken before the send, so a
  // refused message still uses one up.
  reply.generation = ARRANGEMENT_GENERATION.fetch_add(1) + 1;
  TSR_TRY_STATUS(handle.send(PlayArrangement{std::move(events), reply.generation, payload.click_muted}));
  return reply;
}

// Without a generation it stops the latest one handed out. With one, the render side ignores the
// request if a newer arrangement plays by then. Without an engine there is nothing to stop, which
// counts as success.
tsr::Status audio_stop_arrangement(const AudioEngineState& state, std::optional<std::uint64_t> generation) {
  auto handle = engine_handle(state);
  if (!handle.ok()) return tsr::ok_status();
  return handle->send(StopArrangement{generation.value_or(ARRANGEMENT_GENERATION.load())});
}

tsr::Status audio_set_master_volume(const AudioEngineState& state, float volume) {
  auto handle = engine_handle(state);
  if (!handle.ok()) return tsr::ok_status();  // not remembered
  return handle->set_master_gain(volume);
}

tsr::Status audio_set_playback_click(const AudioEngineState& state, bool enabled) {
  TSR_TRY(handle, engine_handle(state));
  return handle.send(SetPlaybackClick{enabled});
}

// ---- single notes ----

tsr::Status audio_note_on_live(const AudioEngineState& state, std::int32_t channel, std::int32_t key,
                               std::int32_t velocity) {
  TSR_TRY(handle, engine_handle(state));
  // Controllers 7 and 10 are MIDI channel volume and pan: full and centred. They and the program
  // go first, so settings left on the channel by an arrangement do not colour this note.
  return send_all(handle, {ControlChange{channel, 7, 127}, ControlChange{channel, 10, 64}, ProgramChange{channel, 0},
                           NoteOn{channel, key, clamp_velocity(velocity)}});
}

tsr::Status audio_note_off_live(const AudioEngineState& state, std::int32_t channel, std::int32_t key) {
  TSR_TRY(handle, engine_handle(state));
  return handle.send(NoteOff{channel, key});
}

tsr::Status audio_preview_note(const AudioEngineState& state, std::int32_t channel, std::int32_t key,
                               std::int32_t velocity, std::uint32_t duration_ms, std::int32_t program,
                               const Spawner& spawn) {
  TSR_TRY(handle, engine_handle(state));
  TSR_TRY_STATUS(send_all(handle, {ControlChange{channel, 7, 127}, ControlChange{channel, 10, 64},
                                   ProgramChange{channel, program}, NoteOn{channel, key, clamp_velocity(velocity)}}));
  // A duration of 0 becomes 1 ms. The command returns at once; the spawner sends the note-off
  // later.
  spawn_note_off(spawn, handle, channel, key, std::chrono::milliseconds(std::max<std::uint32_t>(duration_ms, 1)));
  return tsr::ok_status();
}

tsr::Status audio_metronome_click(const AudioEngineState& state, bool strong, std::int32_t velocity,
                                  const Spawner& spawn) {
  TSR_TRY(handle, engine_handle(state));
  // Channel 9, counted from 0, is the General MIDI percussion channel, where the key picks the
  // instrument; so the strong beat differs by key and no program change is sent.
  const std::int32_t key = strong ? 76 : 77;
  TSR_TRY_STATUS(handle.send(NoteOn{9, key, clamp_velocity(velocity)}));
  spawn_note_off(spawn, handle, 9, key, std::chrono::milliseconds(60));
  return tsr::ok_status();
}

tsr::Status audio_program_change(const AudioEngineState& state, std::int32_t channel, std::int32_t program) {
  TSR_TRY(handle, engine_handle(state));
  return handle.send(ProgramChange{channel, program});
}

tsr::Result<TestToneInfo> audio_test_tone(const AudioEngineState& state, const Spawner& spawn) {
  TSR_TRY(handle, engine_handle(state));
  if (log_enabled(LogLevel::Info))
    log(LogLevel::Info, kTarget, "audio_test_tone: firing piano middle-C, sr=" + std::to_string(handle.sample_rate()));
  // Sets up channel 0 like a live note, then plays key 60 at velocity 100; the note-off follows
  // after 500 ms.
  TSR_TRY_STATUS(
      send_all(handle, {ControlChange{0, 7, 127}, ControlChange{0, 10, 64}, ProgramChange{0, 0}, NoteOn{0, 60, 100}}));
  spawn_note_off(spawn, handle, 0, 60, std::chrono::milliseconds(500));
  TestToneInfo info;
  info.sample_rate = handle.sample_rate();
  return info;
}

}  // namespace app_lib::audio::commands
