#pragma once
// The desktop audio commands. The shell reads each command's arguments from
// its JSON argument object (records with the readers below) and calls these
// functions; a success without a value is answered with null, a record with
// its JSON form, a failure with its text.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app_lib/audio/device_thread.hpp"
#include "app_lib/audio/engine.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace app_lib::audio::commands {

// ---- state ----

struct PendingStart;

// The optional engine handle behind the state mutex; shared with the MIDI input.
struct EngineSlot {
  std::mutex mutex;
  std::optional<AudioEngineHandle> handle;
  // The engine start in flight, if any (guarded by the init gate, not the state mutex).
  std::shared_ptr<PendingStart> pending;
};

// The managed state: empty until the first successful "audio_init".
struct AudioEngineState {
  std::shared_ptr<EngineSlot> slot = std::make_shared<EngineSlot>();
  AudioEngineState() = default;
  // The engine stops on the audio device thread; the destructor waits for
  // that at most kStopWait, so that an output that no longer answers cannot
  // hold up the program's end.
  ~AudioEngineState();
  AudioEngineState(AudioEngineState&&) = default;
  AudioEngineState& operator=(AudioEngineState&&) = delete;
};

inline constexpr std::chrono::milliseconds kStopWait{2000};

// A clone of the stored handle, or "audio engine not initialized; call audio_init first".
tsr::Result<AudioEngineHandle> engine_handle(const AudioEngineState& state);

// Emits a named event with a JSON payload to every window; callable from any thread.
using EventEmitter = std::function<void(const std::string& event, const tsr::json::Value& payload)>;

using app_lib::audio::default_spawner;
using app_lib::audio::Spawner;

// ---- records ----

struct AudioInitInfo {
  std::uint32_t sample_rate = 0;
  bool already_initialized = false;
};

struct ArrangementNote {
  std::int32_t channel = 0;
  std::int32_t key = 0;
  std::int32_t velocity = 0;
  double start_seconds = 0;
  double duration_seconds = 0;
  bool click = false;
};

struct ArrangementProgramChange {
  std::int32_t channel = 0;
  std::int32_t program = 0;
};

struct ArrangementControlChange {
  std::int32_t channel = 0;
  std::int32_t controller = 0;
  std::int32_t value = 0;
};

struct ArrangementPayload {
  std::vector<ArrangementNote> notes;
  std::vector<ArrangementProgramChange> program_changes;
  std::vector<ArrangementControlChange> control_changes;
  bool click_muted = false;
};

struct ArrangementReply {
  std::uint64_t scheduled_events = 0;
  double duration_seconds = 0;
  std::uint64_t generation = 0;
};

struct TestToneInfo {
  std::uint32_t sample_rate = 0;
  std::int32_t scheduled_note = 60;
  std::uint32_t duration_ms = 500;
};

// ---- engine start-up and arrangements ----

// Where "audio_init" looks for the SoundFont, in order.
std::vector<std::filesystem::path> soundfont_candidates(const std::filesystem::path& resource_dir,
                                                        const std::filesystem::path& source_dir);
// The first candidate with any file-system entry, or the "SoundFont not found" text.
tsr::Result<std::string> find_soundfont(const std::filesystem::path& resource_dir,
                                        const std::filesystem::path& source_dir);
// The source tree this program was built from (for development builds).
std::filesystem::path build_source_dir();

// "audio_init": `resource_dir` is the shell's answer for the resource directory.
// The engine starts on the audio device thread, and `done` gets the answer
// within `options.start_limit`: when the start has not ended by then, the
// "audio device unavailable: ..." text (the start goes on; when it succeeds
// later, the engine is kept for the next call). A call while a start of the
// same state is pending joins that start and waits no longer than its own
// limit; it takes no thread of its own. `done` runs on the device thread, the
// timer's thread or the caller's.
using InitDone = std::function<void(tsr::Result<AudioInitInfo>)>;
void audio_init(AudioEngineState& state, const tsr::Result<std::filesystem::path>& resource_dir, EventEmitter emit,
                InitDone done, const EngineOptions& options = {});
// The same, waiting for the answer.
tsr::Result<AudioInitInfo> audio_init(AudioEngineState& state, const tsr::Result<std::filesystem::path>& resource_dir,
                                      EventEmitter emit, const EngineOptions& options = {});
// The answer of a device start or list that did not end within `limit`.
std::string unavailable_text(std::string_view what, std::chrono::milliseconds limit);

// The schedule of an arrangement at a sample rate: entries ascending by time.
std::vector<ScheduledEvent> build_schedule(const ArrangementPayload& payload, std::uint32_t sample_rate);
// Seconds x rate rounded half away from zero, saturating to 0 and the largest frame.
std::uint64_t seconds_to_frames(double frames);

tsr::Result<ArrangementReply> audio_play_arrangement(const AudioEngineState& state, const ArrangementPayload& payload);
tsr::Status audio_stop_arrangement(const AudioEngineState& state, std::optional<std::uint64_t> generation);
tsr::Status audio_set_master_volume(const AudioEngineState& state, float volume);
tsr::Status audio_set_playback_click(const AudioEngineState& state, bool enabled);

// The generation the last "audio_play_arrangement" took (0 before any).
std::uint64_t current_arrangement_generation();

// ---- single notes ----

tsr::Status audio_note_on_live(const AudioEngineState& state, std::int32_t channel, std::int32_t key,
                               std::int32_t velocity);
tsr::Status audio_note_off_live(const AudioEngineState& state, std::int32_t channel, std::int32_t key);
tsr::Status audio_preview_note(const AudioEngineState& state, std::int32_t channel, std::int32_t key,
                               std::int32_t velocity, std::uint32_t duration_ms, std::int32_t program,
                               const Spawner& spawn);
tsr::Status audio_metronome_click(const AudioEngineState& state, bool strong, std::int32_t velocity,
                                  const Spawner& spawn);
tsr::Status audio_program_change(const AudioEngineState& state, std::int32_t channel, std::int32_t program);
tsr::Result<TestToneInfo> audio_test_tone(const AudioEngineState& state, const Spawner& spawn);

}  // namespace app_lib::audio::commands

template <>
struct tsr::json::RecordDef<app_lib::audio::commands::AudioInitInfo> {
  using T = app_lib::audio::commands::AudioInitInfo;
  static constexpr std::string_view name = "struct AudioInitInfo";
  static constexpr auto fields =
      std::make_tuple(field("sample_rate", &T::sample_rate), field("already_initialized", &T::already_initialized));
};

template <>
struct tsr::json::RecordDef<app_lib::audio::commands::ArrangementNote> {
  using T = app_lib::audio::commands::ArrangementNote;
  static constexpr std::string_view name = "struct ArrangementNote";
  static constexpr auto fields = std::make_tuple(
      field("channel", &T::channel), field("key", &T::key), field("velocity", &T::velocity),
      field("start_seconds", &T::start_seconds), field("duration_seconds", &T::duration_seconds),
      defaulted_field("click", &T::click));
};

template <>
struct tsr::json::RecordDef<app_lib::audio::commands::ArrangementProgramChange> {
  using T = app_lib::audio::commands::ArrangementProgramChange;
  static constexpr std::string_view name = "struct ArrangementProgramChange";
  static constexpr auto fields = std::make_tuple(field("channel", &T::channel), field("program", &T::program));
};

template <>
struct tsr::json::RecordDef<app_lib::audio::commands::ArrangementControlChange> {
  using T = app_lib::audio::commands::ArrangementControlChange;
  static constexpr std::string_view name = "struct ArrangementControlChange";
  static constexpr auto fields = std::make_tuple(field("channel", &T::channel), field("controller", &T::controller),
                                                 field("value", &T::value));
};

template <>
struct tsr::json::RecordDef<app_lib::audio::commands::ArrangementPayload> {
  using T = app_lib::audio::commands::ArrangementPayload;
  static constexpr std::string_view name = "struct ArrangementPayload";
  static constexpr auto fields = std::make_tuple(
      field("notes", &T::notes), field("program_changes", &T::program_changes),
      defaulted_field("control_changes", &T::control_changes), defaulted_field("click_muted", &T::click_muted));
};

template <>
struct tsr::json::RecordDef<app_lib::audio::commands::ArrangementReply> {
  using T = app_lib::audio::commands::ArrangementReply;
  static constexpr std::string_view name = "struct ArrangementReply";
  static constexpr auto fields =
      std::make_tuple(field("scheduled_events", &T::scheduled_events),
                      field("duration_seconds", &T::duration_seconds), field("generation", &T::generation));
};

template <>
struct tsr::json::RecordDef<app_lib::audio::commands::TestToneInfo> {
  using T = app_lib::audio::commands::TestToneInfo;
  static constexpr std::string_view name = "struct TestToneInfo";
  static constexpr auto fields = std::make_tuple(field("sample_rate", &T::sample_rate),
                                                 field("scheduled_note", &T::scheduled_note),
                                                 field("duration_ms", &T::duration_ms));
};
