#pragma once
// The desktop audio engine: one SoundFont synthesiser rendered into the
// default audio output. Command threads send EngineMessage values through a
// lock-free ring to the render callback, which applies them, performs a
// sample-timed arrangement schedule and mixes the synthesiser into the device
// buffer. A supervisor thread rebuilds the stream when it fails, stalls or
// the default device changes; every AudioEngineHandle reaches the new stream.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app_lib/audio/device_thread.hpp"
#include "app_lib/audio/output_backend.hpp"
#include "fluidsynth_safe/fluidsynth_safe.hpp"
#include "tessiro/result.hpp"

namespace app_lib::audio {

// ---- messages ----

struct ScheduledEvent {
  enum class Kind : std::uint8_t { NoteOn, NoteOff, ProgramChange, ControlChange };
  std::uint64_t time = 0;  // output frames from the start of the arrangement
  Kind kind = Kind::NoteOn;
  std::int32_t channel = 0;
  std::int32_t data1 = 0;  // key, program or controller
  std::int32_t data2 = 0;  // velocity or controller value
  bool click = false;      // a note-on of the metronome click track
  friend bool operator==(const ScheduledEvent&, const ScheduledEvent&) = default;
};

struct NoteOn {
  std::int32_t channel, key, velocity;
};
struct NoteOff {
  std::int32_t channel, key;
};
struct AllNotesOff {
  std::int32_t channel;  // -1: every channel
};
struct ProgramChange {
  std::int32_t channel, program;
};
struct ControlChange {
  std::int32_t channel, controller, value;
};
struct PlayArrangement {
  std::vector<ScheduledEvent> events;  // ascending by time
  std::uint64_t generation = 0;
  bool click_muted = false;
};
struct StopArrangement {
  std::uint64_t generation = 0;
};
struct SetMasterGain {
  float gain = 1.0F;
};
struct SetPlaybackClick {
  bool enabled = true;
};

using EngineMessage = std::variant<NoteOn, NoteOff, AllNotesOff, ProgramChange, ControlChange, PlayArrangement,
                                   StopArrangement, SetMasterGain, SetPlaybackClick>;

inline constexpr std::size_t kRingSlots = 1024;
inline constexpr std::size_t kMessagesPerCallback = 64;
inline constexpr std::size_t kRenderFrames = 4096;

// ---- the ring ----

// Lock-free single-producer, single-consumer ring of a fixed number of slots.
template <class T, std::size_t N>
class SpscRing {
 public:
  // Hands the value back when every slot is taken.
  bool push(T& value) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == N) return false;
    slots_[tail % N] = std::move(value);
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  std::optional<T> pop() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    std::optional<T> out(std::move(slots_[head % N]));
    head_.store(head + 1, std::memory_order_release);
    return out;
  }
  std::size_t size() const { return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire); }

 private:
  std::vector<T> slots_ = std::vector<T>(N);
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

// The message ring and, the other way, the ring through which the render
// callback hands back the schedules it retires, so that they are released
// off the audio thread. At most 1024 schedules wait in the message ring and
// one is held, and each send empties the return ring first, so it never fills.
struct MessageChannel {
  SpscRing<EngineMessage, kRingSlots> messages;
  SpscRing<std::vector<ScheduledEvent>, 2 * kRingSlots> retired;
};

// The producer end of a message ring.
class RingProducer {
 public:
  explicit RingProducer(std::shared_ptr<MessageChannel> channel) : channel_(std::move(channel)) {}
  // False (the message is dropped) when all slots hold unread messages.
  bool push(EngineMessage message);
  // Releases the schedules the render callback has retired.
  void release_retired();

 private:
  std::shared_ptr<MessageChannel> channel_;
};

// ---- the render callback ----

class RenderState {
 public:
  RenderState(fluidsynth_safe::FluidSynth synth, std::shared_ptr<MessageChannel> channel,
              std::shared_ptr<std::atomic<std::uint64_t>> frame_counter, std::uint32_t channels, float gain);

  // One device buffer of `samples` interleaved samples. Takes no lock and
  // releases no memory.
  void render(float* buffer, std::size_t samples);

  // Read-only views for tests.
  bool playing() const { return playing_; }
  std::uint64_t current_generation() const { return current_generation_; }
  bool click_muted() const { return click_muted_; }
  float render_gain() const { return render_gain_; }
  fluidsynth_safe::FluidSynth& synth() { return synth_; }

 private:
  void apply(EngineMessage& message, std::uint64_t t0);
  void perform_arrangement(std::uint64_t t0);
  void retire(std::vector<ScheduledEvent>&& schedule);

  std::vector<float> left_ = std::vector<float>(kRenderFrames, 0.0F);
  std::vector<float> right_ = std::vector<float>(kRenderFrames, 0.0F);
  std::vector<ScheduledEvent> schedule_;
  std::size_t cursor_ = 0;
  std::uint64_t start_frame_ = 0;
  std::uint64_t current_generation_ = 0;
  bool playing_ = false;
  bool click_muted_ = false;
  fluidsynth_safe::FluidSynth synth_;
  std::shared_ptr<MessageChannel> channel_;
  std::shared_ptr<std::atomic<std::uint64_t>> frame_counter_;
  std::uint32_t channels_;
  float render_gain_;
};

// ---- building the parts ----

struct EngineParts {
  std::unique_ptr<OutputStream> stream;
  std::string device_name;
  RingProducer producer;
  std::uint32_t sample_rate = 0;
};

using FrameCounter = std::shared_ptr<std::atomic<std::uint64_t>>;
using StreamErrorFlag = std::shared_ptr<std::atomic<bool>>;

// Opens the default output device and assembles synthesiser, ring and a started stream.
tsr::Result<EngineParts> build_engine_parts(AudioOutputBackend& backend, const std::string& soundfont_path,
                                            const FrameCounter& frame_counter, const StreamErrorFlag& stream_error,
                                            float initial_gain);

// Whether effects (reverb, chorus and their sends) are on: QV_NO_REVERB is not exactly "1".
bool effects_enabled();

// ---- the engine ----

// The supervisor thread's life: asked to end when its engine goes (or the
// program ends), and heard once it has ended, its last check done.
class SupervisorLife {
 public:
  void ask_to_end();
  // Sleeps `interval` unless asked to end first; answers whether to go on.
  bool sleep_unless_asked(std::chrono::milliseconds interval);
  void mark_ended();
  // Answers whether the thread ended within `limit`.
  bool wait_until_ended(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool ended_ = false;
};

struct AudioEngineInner {
  AudioEngineInner() = default;
  AudioEngineInner(const AudioEngineInner&) = delete;
  AudioEngineInner& operator=(const AudioEngineInner&) = delete;
  ~AudioEngineInner();

  std::mutex mutex;  // the engine mutex
  std::unique_ptr<OutputStream> stream;
  std::string device_name;
  std::optional<RingProducer> producer;
  FrameCounter frame_counter;
  std::shared_ptr<std::atomic<float>> gain_cell;
  std::uint64_t rebuild_generation = 0;
  std::uint32_t sample_rate = 0;
  // Set once, before the handle is handed out; null without a supervisor thread.
  std::shared_ptr<SupervisorLife> supervisor;
};

// A cheap, cloneable reference to the one engine; usable from any thread but
// the render thread.
class AudioEngineHandle {
 public:
  explicit AudioEngineHandle(std::shared_ptr<AudioEngineInner> inner) : inner_(std::move(inner)) {}

  // Errors: "audio command queue full" (the message is dropped).
  tsr::Status send(EngineMessage message) const;
  // Clamps to [0, 1], keeps the value for rebuilt streams, then sends SetMasterGain.
  tsr::Status set_master_gain(float gain) const;
  std::uint32_t sample_rate() const;

  std::uint64_t rebuild_generation() const;
  std::uint64_t frames_rendered() const;
  const std::shared_ptr<AudioEngineInner>& inner() const { return inner_; }

 private:
  std::shared_ptr<AudioEngineInner> inner_;
};

struct RebuildInfo {
  std::uint64_t generation = 0;
  std::uint32_t sample_rate = 0;
  std::string reason;  // "stream_error", "counter_stalled" or "default_device_changed"
};
using RebuildCallback = std::function<void(const RebuildInfo&)>;

// The supervisor's rule for a rebuild: the first reason that holds, or none.
std::optional<std::string> rebuild_reason(bool stream_error, std::uint32_t checks_without_progress,
                                          bool device_changed);

// The state the supervisor thread holds and its check, one per second.
class StreamSupervisor {
 public:
  enum class Outcome : std::uint8_t { Healthy, Rebuilt, RebuildFailed, EngineGone };

  StreamSupervisor(std::shared_ptr<AudioOutputBackend> backend, std::string soundfont_path,
                   FrameCounter frame_counter, StreamErrorFlag stream_error,
                   std::shared_ptr<std::atomic<float>> gain_cell, std::weak_ptr<AudioEngineInner> engine,
                   RebuildCallback callback);

  // One check (everything of a tick but the sleep).
  Outcome check();
  // The engine, while it lives.
  std::shared_ptr<AudioEngineInner> engine() const { return engine_.lock(); }

 private:
  std::shared_ptr<AudioOutputBackend> backend_;
  std::string soundfont_path_;
  FrameCounter frame_counter_;
  StreamErrorFlag stream_error_;
  std::shared_ptr<std::atomic<float>> gain_cell_;
  std::weak_ptr<AudioEngineInner> engine_;
  RebuildCallback callback_;
  std::uint64_t previous_ = 0;
  std::uint32_t no_progress_ = 0;
  bool rebuilding_ = false;  // the last rebuild failed: the next check tries again
};

struct EngineOptions {
  std::shared_ptr<AudioOutputBackend> backend;  // null: RtAudio
  std::chrono::milliseconds check_interval{1000};
  // How long "audio_init" waits for the output device before it answers that
  // the audio device is unavailable.
  std::chrono::milliseconds start_limit = kDeviceAnswerLimit;
};

// Starts the supervisor thread "audio-stream-supervisor" (detached); it ends
// with its engine, and the engine's SupervisorLife tells when it has.
tsr::Status spawn_stream_supervisor(StreamSupervisor supervisor, std::chrono::milliseconds interval);

struct AudioEngine {
  static tsr::Result<AudioEngineHandle> init(const std::string& soundfont_path, RebuildCallback callback = {});
  static tsr::Result<AudioEngineHandle> init(const std::string& soundfont_path, RebuildCallback callback,
                                             const EngineOptions& options);
  // The engine with a supervisor that the caller runs check by check (tests).
  static tsr::Result<std::pair<AudioEngineHandle, StreamSupervisor>> init_unsupervised(
      const std::string& soundfont_path, RebuildCallback callback, std::shared_ptr<AudioOutputBackend> backend);
};

}  // namespace app_lib::audio
