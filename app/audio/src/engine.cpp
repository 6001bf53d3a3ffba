/*
 * Plays a FluidSynth synthesiser through the output device and replaces the stream when it fails
 * or the default device changes. Handles push messages into a ring under the engine mutex; the
 * audio callback pops them, fires due arrangement events and renders, and hands used schedules
 * back through a second ring to be freed on the sending side. A supervisor thread watches the
 * frame counter and the error flag and swaps in freshly built parts. Counter, flag and gain cell
 * are created once per engine and shared by its successive streams, so time and volume carry over
 * a rebuild.
 */
#include "app_lib/audio/engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>

#include <pthread.h>

#include "app_lib/audio/log.hpp"

namespace app_lib::audio {

namespace {

constexpr std::string_view kTarget = "app_lib::audio::engine";
constexpr float kMonoMix = 0.707F;

// NaN needs its own test because std::clamp would pass it through; it becomes silence. 1.5 becomes
// 1 and -0.2 becomes 0.
float clamp_gain(float gain) {
  if (std::isnan(gain)) return 0.0F;
  return std::clamp(gain, 0.0F, 1.0F);
}

}  // namespace

// ---- the ring ----

bool RingProducer::push(EngineMessage message) {
  // Emptying the return ring before each push keeps room in it for the schedule that this message
  // may displace.
  release_retired();
  return channel_->messages.push(message);
}

void RingProducer::release_retired() {
  // The popped schedule is destroyed right here, so its memory is freed on the sender's thread and
  // not in the audio callback.
  while (channel_->retired.pop()) {
  }
}

// ---- the render callback ----

RenderState::RenderState(fluidsynth_safe::FluidSynth synth, std::shared_ptr<MessageChannel> channel,
                         std::shared_ptr<std::atomic<std::uint64_t>> frame_counter, std::uint32_t channels, float gain)
    : synth_(std::move(synth)),
      channel_(std::move(channel)),
      frame_counter_(std::move(frame_counter)),
      channels_(std::max<std::uint32_t>(channels, 1)),
      render_gain_(gain) {}

void RenderState::retire(std::vector<ScheduledEvent>&& schedule) {
  // A vector without capacity owns no memory, so it need not take a place in the return ring.
  if (schedule.capacity() == 0) return;
  // The return ring cannot fill (see MessageChannel); if it ever did, the
  // schedule would be released here as the last resort.
  channel_->retired.push(schedule);
}

// Takes the message by reference to non-const because PlayArrangement gives up its events. Results
// of the synthesiser are dropped: the audio callback has nobody to report them to.
void RenderState::apply(EngineMessage& message, std::uint64_t t0) {
  struct Visitor {
    RenderState& s;
    std::uint64_t t0;
    void operator()(const NoteOn& m) const { static_cast<void>(s.synth_.note_on(m.channel, m.key, m.velocity)); }
    void operator()(const NoteOff& m) const { static_cast<void>(s.synth_.note_off(m.channel, m.key)); }
    void operator()(const AllNotesOff& m) const { static_cast<void>(s.synth_.all_notes_off(m.channel)); }
    void operator()(const ProgramChange& m) const {
      static_cast<void>(s.synth_.program_change(m.channel, m.program));
    }
    void operator()(const ControlChange& m) const {
      static_cast<void>(s.synth_.control_change(m.channel, m.controller, m.value));
    }
    void operator()(PlayArrangement& m) const {
      static_cast<void>(s.synth_.all_notes_off(-1));
      // The swap puts the old schedule into the message, from where it goes to the return ring.
      // Letting the message destroy it would free memory inside the audio callback.
      std::swap(s.schedule_, m.events);
      s.retire(std::move(m.events));
      s.cursor_ = 0;
      // The frame at which this callback begins becomes time 0 of the arrangement, so events at
      // time 0 fire in this same callback.
      s.start_frame_ = t0;
      s.playing_ = !s.schedule_.empty();
      s.current_generation_ = m.generation;
      s.click_muted_ = m.click_muted;
    }
    void operator()(const StopArrangement& m) const {
      // A late stop must not end a newer arrangement: with 4 playing, a stop for 3 is ignored,
      // while one for 4 or above takes effect.
      if (m.generation < s.current_generation_) return;
      s.playing_ = false;
      s.retire(std::move(s.schedule_));
      s.schedule_ = std::vector<ScheduledEvent>();
      s.cursor_ = 0;
      s.current_generation_ = m.generation;
      static_cast<void>(s.synth_.all_notes_off(-1));
    }
    void operator()(const SetMasterGain& m) const { s.render_gain_ = clamp_gain(m.gain); }
    void operator()(const SetPlaybackClick& m) const { s.click_muted_ = !m.enabled; }
  };
  std::visit(Visitor{*this, t0}, message);
}

// Fires the events that are due when the buffer starts, so timing has the grain of a buffer. With
// buffers of 512 frames an event at frame 24000 waits for the callback at 24064, about 1.3 ms
// later at 48000 Hz.
void RenderState::perform_arrangement(std::uint64_t t0) {
  if (!playing_) return;
  // Unsigned subtraction would wrap to a huge value if t0 lay before the start, and would fire the
  // whole schedule at once.
  const std::uint64_t elapsed = t0 >= start_frame_ ? t0 - start_frame_ : 0;
  while (cursor_ < schedule_.size() && schedule_[cursor_].time <= elapsed) {
    const ScheduledEvent& e = schedule_[cursor_];
    switch (e.kind) {
      case ScheduledEvent::Kind::NoteOn:
        // Muting holds back just the note-on. The note-off below still goes out, so a click
        // already sounding when the mute arrives gets its end.
        if (!(e.click && click_muted_)) static_cast<void>(synth_.note_on(e.channel, e.data1, e.data2));
        break;
      case ScheduledEvent::Kind::NoteOff:
        static_cast<void>(synth_.note_off(e.channel, e.data1));
        break;
      case ScheduledEvent::Kind::ProgramChange:
        static_cast<void>(synth_.program_change(e.channel, e.data1));
        break;
      case ScheduledEvent::Kind::ControlChange:
        static_cast<void>(synth_.control_change(e.channel, e.data1, e.data2));
        break;
    }
    ++cursor_;
  }
  // The finished schedule stays in memory until the next play or stop message retires it.
  if (cursor_ >= schedule_.size()) playing_ = false;
}

// Fills one device buffer: messages first, then due events, then audio, so that what arrived
// before the callback is heard in this buffer. The counter moves on last, which gives all messages
// of one callback the same t0.
void RenderState::render(float* buffer, std::size_t samples) {
  const std::uint64_t t0 = frame_counter_->load(std::memory_order_acquire);
  // The cap bounds the work done before rendering; messages beyond it stay in the ring for the
  // next callback.
  for (std::size_t i = 0; i < kMessagesPerCallback; ++i) {
    std::optional<EngineMessage> message = channel_->messages.pop();
    if (!message) break;
    apply(*message, t0);
  }
  perform_arrangement(t0);

  const std::size_t c = channels_;
  const std::size_t frames = samples / c;
  // Buffers longer than the render buffers are rendered in chunks of them.
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(kRenderFrames, frames - done);
    static_cast<void>(synth_.render(static_cast<std::uint32_t>(n), left_.data(), right_.data()));
    float* out = buffer + done * c;
    if (c == 1) {
      // The sum is scaled by about one over the square root of two: 0.5 on both sides gives 0.707.
      for (std::size_t j = 0; j < n; ++j) out[j] = (left_[j] + right_[j]) * kMonoMix;
    } else {
      for (std::size_t j = 0; j < n; ++j) {
        float* frame = out + j * c;
        frame[0] = left_[j];
        frame[1] = right_[j];
        // Channels past the first two get silence; the device buffer would otherwise keep whatever
        // it held.
        for (std::size_t k = 2; k < c; ++k) frame[k] = 0.0F;
      }
    }
    done += n;
  }
  // A trailing partial frame carries silence.
  for (std::size_t i = frames * c; i < samples; ++i) buffer[i] = 0.0F;

  // At a gain of 1 the multiplication would change nothing, so the pass over the buffer is
  // skipped.
  if (std::fabs(render_gain_ - 1.0F) > std::numeric_limits<float>::epsilon() && samples > 0) {
    const float g = clamp_gain(render_gain_);
    for (std::size_t i = 0; i < samples; ++i) buffer[i] *= g;
  }
  // Bends peaks softly into the range -1 to 1 instead of cutting them: 0.5 becomes about 0.46 and
  // 2.0 about 0.96. It runs at full gain too, so loud chords stay in range.
  for (std::size_t i = 0; i < samples; ++i) buffer[i] = std::tanh(buffer[i]);
  // Counts whole frames, not samples. This number is both the clock of arrangements and the sign
  // of life that the supervisor checks.
  frame_counter_->fetch_add(frames, std::memory_order_acq_rel);
}

// ---- building the parts ----

bool effects_enabled() {
  const char* value = std::getenv("QV_NO_REVERB");
  // Just the exact value "1" turns reverb and chorus off; "0", "true" or an empty value leaves
  // them on.
  return value == nullptr || std::string_view(value) != "1";
}

// Builds and starts a complete stream with its own synthesiser and message rings, for the first
// start and for rebuilds alike. Any failure returns early and releases what was built so far; an
// engine already running is not touched here.
tsr::Result<EngineParts> build_engine_parts(AudioOutputBackend& backend, const std::string& soundfont_path,
                                            const FrameCounter& frame_counter, const StreamErrorFlag& stream_error,
                                            float initial_gain) {
  std::unique_ptr<OutputDevice> device = backend.default_output_device();
  if (device == nullptr) return tsr::error("no default audio output device");
  auto named = device->name();
  // A device without a readable name is still used. The placeholder is stored as its name, so a
  // later check that does get a name sees a changed device.
  const std::string name = named.ok() ? named.value() : std::string("<unknown>");
  auto config = device->default_output_config();
  if (!config.ok()) return tsr::error("default output config: " + config.error());
  const OutputConfig cfg = config.value();
  log(LogLevel::Info, kTarget,
      "audio engine: device=\"" + name + "\", sample_rate=" + std::to_string(cfg.sample_rate) +
          ", channels=" + std::to_string(cfg.channels) + ", sample_format=" + cfg.sample_format);

  const bool effects = effects_enabled();
  fluidsynth_safe::SynthConfig synth_config;
  synth_config.reverb_active = effects;
  synth_config.chorus_active = effects;
  synth_config.reverb_send = effects ? 88 : 0;
  synth_config.chorus_send = effects ? 22 : 0;
  // The synthesiser is tied to the device's rate, so a rebuild for another device needs a new one.
  auto created = fluidsynth_safe::FluidSynth::new_with_config(cfg.sample_rate, synth_config);
  if (!created.ok()) return tsr::error("create FluidSynth: " + created.error().message());
  fluidsynth_safe::FluidSynth synth = std::move(created).value();
  auto loaded = synth.load_soundfont(soundfont_path, true);
  if (!loaded.ok()) return tsr::error("load soundfont " + soundfont_path + ": " + loaded.error().message());
  auto sends = synth.apply_effect_sends(synth_config.reverb_send, synth_config.chorus_send);
  if (!sends.ok()) return tsr::error("apply effect sends: " + sends.error().message());

  auto channel = std::make_shared<MessageChannel>();
  if (cfg.sample_format != "F32")
    return tsr::error("unsupported sample format " + cfg.sample_format + "; expected F32 (Phase 1 limitation)");

  auto state = std::make_shared<RenderState>(std::move(synth), channel, frame_counter, cfg.channels, initial_gain);
  // The callback shares ownership of the render state, which therefore lives as long as the stream
  // holds the callback.
  DataCallback data = [state](float* buffer, std::size_t samples) { state->render(buffer, samples); };
  ErrorCallback on_error = [stream_error](std::string_view text) {
    log(LogLevel::Error, kTarget, "audio stream error: " + std::string(text));
    // Raises the flag and leaves the rebuild to the supervisor's next check.
    stream_error->store(true);
  };
  auto stream = device->build_output_stream(cfg, std::move(data), std::move(on_error));
  if (!stream.ok()) return tsr::error("build f32 stream: " + stream.error());
  std::unique_ptr<OutputStream> running = std::move(stream).value();
  auto started = running->start();
  if (!started.ok()) return tsr::error("start stream: " + started.error());
  // The producer gets the other end of the channel that the render state reads; the two must come
  // from the same build.
  return EngineParts{std::move(running), name, RingProducer(channel), cfg.sample_rate};
}

// ---- the handle ----

tsr::Status AudioEngineHandle::send(EngineMessage message) const {
  // The mutex lets several threads share the one producer and keeps a rebuild from replacing it in
  // the middle of a push.
  std::lock_guard lock(inner_->mutex);
  if (!inner_->producer || !inner_->producer->push(std::move(message))) return tsr::error("audio command queue full");
  return tsr::ok_status();
}

// Stores the gain twice: in the cell, from which a rebuild takes its starting volume, and as a
// message for the stream now playing. The cell comes first, so the volume survives for the next
// rebuild even if the queue is full.
tsr::Status AudioEngineHandle::set_master_gain(float gain) const {
  const float clamped = clamp_gain(gain);
  {
    // The inner scope ends the lock before send, which takes the same mutex.
    std::lock_guard lock(inner_->mutex);
    inner_->gain_cell->store(clamped);
  }
  return send(SetMasterGain{clamped});
}

std::uint32_t AudioEngineHandle::sample_rate() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->sample_rate;
}

std::uint64_t AudioEngineHandle::rebuild_generation() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->rebuild_generation;
}

// Needs no lock: the counter is atomic and a rebuild keeps the same one.
std::uint64_t AudioEngineHandle::frames_rendered() const { return inner_->frame_counter->load(); }

// ---- the supervisor ----

void SupervisorLife::ask_to_end() {
  {
    std::lock_guard lock(mutex_);
    asked_ = true;
  }
  changed_.notify_all();
}

// Returns true when the interval has passed and a check is due, false as soon as the end is asked
// for. The flag is tested before sleeping, so a request made earlier is not missed.
bool SupervisorLife::sleep_unless_asked(std::chrono::milliseconds interval) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, interval, [this] { return asked_; });
}

void SupervisorLife::mark_ended() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

// True if the supervisor ended within the limit; a limit of zero merely asks.
bool SupervisorLife::wait_until_ended(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return ended_; });
}

// Asks without waiting, because the last reference may be the one a check holds, and then this
// runs on the supervisor's own thread.
AudioEngineInner::~AudioEngineInner() {
  if (supervisor) supervisor->ask_to_end();
}

std::optional<std::string> rebuild_reason(bool stream_error, std::uint32_t checks_without_progress,
                                          bool device_changed) {
  if (stream_error) return "stream_error";
  // One check without new frames is tolerated. With the counter at 4800 on three looks in a row,
  // the second repeat brings the count to 2 and triggers the rebuild.
  if (checks_without_progress >= 2) return "counter_stalled";
  if (device_changed) return "default_device_changed";
  return std::nullopt;
}

// Holds the engine weakly, so watching does not keep it alive, and starts from the present
// counter, so the first check already measures progress.
StreamSupervisor::StreamSupervisor(std::shared_ptr<AudioOutputBackend> backend, std::string soundfont_path,
                                   FrameCounter frame_counter, StreamErrorFlag stream_error,
                                   std::shared_ptr<std::atomic<float>> gain_cell,
                                   std::weak_ptr<AudioEngineInner> engine, RebuildCallback callback)
    : backend_(std::move(backend)),
      soundfont_path_(std::move(soundfont_path)),
      frame_counter_(std::move(frame_counter)),
      stream_error_(std::move(stream_error)),
      gain_cell_(std::move(gain_cell)),
      engine_(std::move(engine)),
      callback_(std::move(callback)),
      previous_(frame_counter_->load()) {}

// One round of watching: measure progress, look for a changed default device, and rebuild if there
// is a reason. The locked reference keeps the engine alive during the round.
StreamSupervisor::Outcome StreamSupervisor::check() {
  std::shared_ptr<AudioEngineInner> engine = engine_.lock();
  if (engine == nullptr) return Outcome::EngineGone;
  const std::uint64_t cur = frame_counter_->load();
  if (cur == previous_) {
    if (no_progress_ < std::numeric_limits<std::uint32_t>::max()) ++no_progress_;
  } else {
    no_progress_ = 0;
  }
  std::string stored_name;
  bool reports_its_end = false;
  {
    // Copies what it needs and lets go, so the device probe below does not hold up threads that
    // are sending.
    std::lock_guard lock(engine->mutex);
    stored_name = engine->device_name;
    reports_its_end = engine->stream != nullptr && engine->stream->reports_its_end();
  }
  // A stream that reports its end is rebuilt only then (and until a rebuild
  // succeeds): a server that stalls is waited out, and no device is probed (a
  // probe opens a client of the server, which a stall just then can break).
  if (reports_its_end && !stream_error_->load() && !rebuilding_) {
    previous_ = cur;
    no_progress_ = 0;
    return Outcome::Healthy;
  }
  bool device_changed = false;
  if (std::unique_ptr<OutputDevice> device = backend_->default_output_device()) {
    auto name = device->name();
    // A missing device or an unreadable name is no evidence of a change, so neither triggers a
    // rebuild by itself.
    device_changed = name.ok() && name.value() != stored_name;
  }
  const std::optional<std::string> reason = rebuild_reason(stream_error_->load(), no_progress_, device_changed);
  if (!reason) {
    previous_ = cur;
    return Outcome::Healthy;
  }
  log(LogLevel::Warn, kTarget, "audio supervisor: rebuilding stream (reason=" + *reason + ")");
  // Lowered before the build, so that an error from the new stream raises it again and is seen at
  // the next check.
  stream_error_->store(false);
  auto parts = build_engine_parts(*backend_, soundfont_path_, frame_counter_, stream_error_, gain_cell_->load());
  if (!parts.ok()) {
    log(LogLevel::Warn, kTarget, "audio supervisor: rebuild failed, will retry: " + parts.error());
    previous_ = cur;
    // Keeps the shortcut above closed until a rebuild succeeds. The error flag is already lowered,
    // so for a silent stream the retry comes from the count of checks without progress, which is
    // not reset here.
    rebuilding_ = true;
    return Outcome::RebuildFailed;
  }
  RebuildInfo info;
  std::unique_ptr<OutputStream> old_stream;
  {
    // Producer, stream, rate and name change together, so a sender meets either the old set or the
    // new one. Messages left in the old ring go with it, and the new render state starts without
    // an arrangement.
    std::lock_guard lock(engine->mutex);
    EngineParts& p = parts.value();
    engine->producer = std::move(p.producer);
    old_stream = std::exchange(engine->stream, std::move(p.stream));
    engine->sample_rate = p.sample_rate;
    engine->device_name = std::move(p.device_name);
    info.generation = ++engine->rebuild_generation;
    info.sample_rate = engine->sample_rate;
  }
  // The old stream stops, and its render state and synthesiser go, outside the engine mutex.
  old_stream.reset();
  // Read after the old stream has stopped, so its last frames do not pass for progress of the new
  // one.
  previous_ = frame_counter_->load();
  log(LogLevel::Info, kTarget,
      "audio supervisor: stream rebuilt (generation=" + std::to_string(info.generation) +
          ", sample_rate=" + std::to_string(info.sample_rate) + ")");
  info.reason = *reason;
  // Gives up the engine before calling out, so a callback that runs long does not keep it alive.
  engine.reset();
  if (callback_) callback_(info);
  no_progress_ = 0;
  rebuilding_ = false;
  return Outcome::Rebuilt;
}

// Starts the checking thread and stores its life in the engine so that others can end it. The
// thread is detached: a check that hangs in a library cannot block whoever ends the engine, who
// waits through SupervisorLife with a limit.
tsr::Status spawn_stream_supervisor(StreamSupervisor supervisor, std::chrono::milliseconds interval) {
  const std::shared_ptr<AudioEngineInner> engine = supervisor.engine();
  if (engine == nullptr) return tsr::ok_status();  // nothing to watch
  auto life = std::make_shared<SupervisorLife>();
  try {
    // Held in an optional so that it can be destroyed before the end is announced, while the
    // thread is still running.
    std::thread thread([held = std::optional<StreamSupervisor>(std::move(supervisor)), interval, life]() mutable {
      // Thread names are at most 15 bytes here: the first 15 of "audio-stream-supervisor".
      pthread_setname_np(pthread_self(), "audio-stream-su");
      // Ends on request or when a check finds the engine gone; a failed rebuild keeps the loop
      // going and is retried.
      while (life->sleep_unless_asked(interval))
        if (held->check() == StreamSupervisor::Outcome::EngineGone) break;
      // What it holds (the output backend among it) goes before the end is told.
      held.reset();
      life->mark_ended();
    });
    thread.detach();
  } catch (const std::system_error&) {
    return tsr::error("spawn audio-stream-supervisor thread");
  }
  engine->supervisor = std::move(life);
  return tsr::ok_status();
}

// ---- starting the engine ----

namespace {

struct Started {
  AudioEngineHandle handle;
  FrameCounter frame_counter;
  StreamErrorFlag stream_error;
  std::shared_ptr<std::atomic<float>> gain_cell;
};

// Creates the state that outlives single streams and builds the first one. The gain is 1 in both
// the cell and the render state, so the two agree from the start.
tsr::Result<Started> start_engine(AudioOutputBackend& backend, const std::string& soundfont_path) {
  auto frame_counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto stream_error = std::make_shared<std::atomic<bool>>(false);
  auto gain_cell = std::make_shared<std::atomic<float>>(1.0F);
  auto parts = build_engine_parts(backend, soundfont_path, frame_counter, stream_error, 1.0F);
  if (!parts.ok()) return std::move(parts).take_error();
  auto inner = std::make_shared<AudioEngineInner>();
  EngineParts& p = parts.value();
  inner->stream = std::move(p.stream);
  inner->device_name = std::move(p.device_name);
  inner->producer = std::move(p.producer);
  inner->sample_rate = p.sample_rate;
  inner->frame_counter = frame_counter;
  inner->gain_cell = gain_cell;
  return Started{AudioEngineHandle(std::move(inner)), frame_counter, stream_error, gain_cell};
}

std::shared_ptr<AudioOutputBackend> backend_or_default(std::shared_ptr<AudioOutputBackend> backend) {
  // Passing a backend, as tests do with a fake, keeps RtAudio out of the picture.
  return backend != nullptr ? std::move(backend) : rtaudio_backend();
}

}  // namespace

tsr::Result<AudioEngineHandle> AudioEngine::init(const std::string& soundfont_path, RebuildCallback callback) {
  return init(soundfont_path, std::move(callback), EngineOptions{});
}

tsr::Result<AudioEngineHandle> AudioEngine::init(const std::string& soundfont_path, RebuildCallback callback,
                                                 const EngineOptions& options) {
  auto started = init_unsupervised(soundfont_path, std::move(callback), options.backend);
  if (!started.ok()) return std::move(started).take_error();
  auto [handle, supervisor] = std::move(started).value();
  auto spawned = spawn_stream_supervisor(std::move(supervisor), options.check_interval);
  // If the thread cannot start, the handle is dropped on return, which closes the stream again: no
  // engine runs without its supervisor here.
  if (!spawned.ok()) return std::move(spawned).take_error();
  return handle;
}

// Starts the stream but no thread: the caller gets the supervisor and either calls its check
// directly or passes it to spawn_stream_supervisor.
tsr::Result<std::pair<AudioEngineHandle, StreamSupervisor>> AudioEngine::init_unsupervised(
    const std::string& soundfont_path, RebuildCallback callback, std::shared_ptr<AudioOutputBackend> backend) {
  backend = backend_or_default(std::move(backend));
  auto started = start_engine(*backend, soundfont_path);
  if (!started.ok()) return std::move(started).take_error();
  Started s = std::move(started).value();
  StreamSupervisor supervisor(std::move(backend), soundfont_path, s.frame_counter, s.stream_error, s.gain_cell,
                              s.handle.inner(), std::move(callback));
  return std::pair<AudioEngineHandle, StreamSupervisor>(std::move(s.handle), std::move(supervisor));
}

}  // namespace app_lib::audio
