#include "app_lib/audio/commands.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <system_error>
#include <thread>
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

std::int32_t clamp_velocity(std::int32_t velocity) { return std::clamp(velocity, 1, 127); }

// Sends the messages in order; the first failure ends the sequence with its text.
tsr::Status send_all(const AudioEngineHandle& handle, std::initializer_list<EngineMessage> messages) {
  for (const EngineMessage& m : messages) TSR_TRY_STATUS(handle.send(m));
  return tsr::ok_status();
}

// A task that waits for its delay and then sends one note-off; it reports to nobody.
void spawn_note_off(const Spawner& spawn, const AudioEngineHandle& handle, std::int32_t channel, std::int32_t key,
                    std::chrono::milliseconds delay) {
  spawn(delay, [handle, channel, key] { static_cast<void>(handle.send(NoteOff{channel, key})); });
}

// The process-wide timer of delayed tasks.
class DelayedTasks {
 public:
  ~DelayedTasks() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  void add(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) {
      try {
        worker_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        return;  // no timer thread: the task is dropped, like a task whose send fails
      }
    }
    tasks_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    wake_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (tasks_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const auto due = tasks_.begin()->first;
      if (std::chrono::steady_clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      std::function<void()> task = std::move(tasks_.begin()->second);
      tasks_.erase(tasks_.begin());
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

DelayedTasks& delayed_tasks() {
  static DelayedTasks tasks;
  return tasks;
}

}  // namespace

Spawner default_spawner() {
  return [](std::chrono::milliseconds delay, std::function<void()> task) {
    delayed_tasks().add(delay, std::move(task));
  };
}

tsr::Result<AudioEngineHandle> engine_handle(const AudioEngineState& state) {
  std::lock_guard lock(state.slot->mutex);
  if (!state.slot->handle) return tsr::error("audio engine not initialized; call audio_init first");
  return *state.slot->handle;
}

// ---- engine start-up ----

std::filesystem::path build_source_dir() { return std::filesystem::path(TSR_SOURCE_DIR); }

std::vector<std::filesystem::path> soundfont_candidates(const std::filesystem::path& resource_dir,
                                                        const std::filesystem::path& source_dir) {
  return {resource_dir / "soundfonts" / "Tessiro.sf2", source_dir / "soundfonts" / "Tessiro.sf2",
          resource_dir / "soundfonts" / "MuseScore_General.sf2", source_dir / "soundfonts" / "MuseScore_General.sf2"};
}

tsr::Result<std::string> find_soundfont(const std::filesystem::path& resource_dir,
                                        const std::filesystem::path& source_dir) {
  const auto candidates = soundfont_candidates(resource_dir, source_dir);
  for (const auto& path : candidates) {
    std::error_code ec;
    // Any entry counts, a file or a directory; a link to nothing does not.
    if (!std::filesystem::exists(path, ec)) continue;
    const std::string text = path.string();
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

tsr::Result<AudioInitInfo> audio_init(AudioEngineState& state, const tsr::Result<std::filesystem::path>& resource_dir,
                                      EventEmitter emit, const EngineOptions& options) {
  std::lock_guard gate(AUDIO_INIT_GATE);
  {
    std::unique_lock lock(state.slot->mutex);
    if (state.slot->handle) {
      const AudioEngineHandle handle = *state.slot->handle;
      lock.unlock();
      return AudioInitInfo{handle.sample_rate(), true};
    }
  }
  if (!resource_dir.ok()) return tsr::error("resolve resource dir: " + resource_dir.error());
  TSR_TRY(path, find_soundfont(resource_dir.value(), build_source_dir()));
  log(LogLevel::Info, kTarget, "audio engine: initializing with soundfont=" + path);
  RebuildCallback on_rebuild = [emit = std::move(emit)](const RebuildInfo& info) {
    if (!emit) return;
    tsr::json::Value payload = tsr::json::Value::object();
    payload.push_member("generation", tsr::json::Value(info.generation));
    payload.push_member("sample_rate", tsr::json::Value(static_cast<std::uint64_t>(info.sample_rate)));
    payload.push_member("reason", tsr::json::Value(info.reason));
    emit("audio-engine-rebuilt", payload);
  };
  TSR_TRY(handle, AudioEngine::init(path, std::move(on_rebuild), options));
  const std::uint32_t rate = handle.sample_rate();
  {
    std::lock_guard lock(state.slot->mutex);
    state.slot->handle = std::move(handle);
  }
  return AudioInitInfo{rate, false};
}

// ---- arrangements ----

std::uint64_t seconds_to_frames(double frames) {
  const double rounded = std::round(frames);  // halves away from zero
  if (!(rounded > 0.0)) return 0;             // negative and NaN
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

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
    const double start = std::max(n.start_seconds, 0.0);
    const double duration = std::max(n.duration_seconds, 0.001);
    events.push_back({seconds_to_frames(start * rate), ScheduledEvent::Kind::NoteOn, n.channel, n.key,
                      clamp_velocity(n.velocity), n.click});
    events.push_back(
        {seconds_to_frames((start + duration) * rate), ScheduledEvent::Kind::NoteOff, n.channel, n.key, 0, false});
  }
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
  reply.duration_seconds = events.empty() ? 0.0 : static_cast<double>(events.back().time) / static_cast<double>(rate);
  reply.generation = ARRANGEMENT_GENERATION.fetch_add(1) + 1;
  TSR_TRY_STATUS(handle.send(PlayArrangement{std::move(events), reply.generation, payload.click_muted}));
  return reply;
}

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
  spawn_note_off(spawn, handle, channel, key, std::chrono::milliseconds(std::max<std::uint32_t>(duration_ms, 1)));
  return tsr::ok_status();
}

tsr::Status audio_metronome_click(const AudioEngineState& state, bool strong, std::int32_t velocity,
                                  const Spawner& spawn) {
  TSR_TRY(handle, engine_handle(state));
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
  TSR_TRY_STATUS(
      send_all(handle, {ControlChange{0, 7, 127}, ControlChange{0, 10, 64}, ProgramChange{0, 0}, NoteOn{0, 60, 100}}));
  spawn_note_off(spawn, handle, 0, 60, std::chrono::milliseconds(500));
  TestToneInfo info;
  info.sample_rate = handle.sample_rate();
  return info;
}

}  // namespace app_lib::audio::commands
