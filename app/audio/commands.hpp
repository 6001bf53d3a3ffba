/*
 * Declares the command functions, the state they share and the records they answer with, then
 * teaches tsr::json about those types. A payload comes in through a Codec that checks only its
 * outer shape, while each reply is described by a RecordDef that ties JSON field names to members.
 * Every command takes the state by reference, and the outcome travels back as a Status or, where
 * there is a value, a Result.
 */
#pragma once
// The audio commands and the audio engine's managed state.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#include "core/guarded.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"

namespace app_lib::audio::commands {

// The running audio engine (defined with the engine).
class AudioEngine;

// Shared slot holding the running audio engine's handle, or nothing.
struct AudioEngineState {
  // Copies of the state share this one slot through the outer pointer, so a handle stored through
  // one copy is seen by all. The inner pointer can name AudioEngine while it is only
  // forward-declared, because shared_ptr needs the complete type only where an engine is created.
  std::shared_ptr<Guarded<std::shared_ptr<AudioEngine>>> slot =
      std::make_shared<Guarded<std::shared_ptr<AudioEngine>>>();
};

// The arrangement that audio_play_arrangement schedules.
struct ArrangementPayload {
  tsr::json::Value content;  // kept whole until the engine reads it
};

struct InitReply {
  double sample_rate = 0;
  bool already_initialized = false;
};
struct TestToneReply {
  double sample_rate = 0;
  std::int32_t scheduled_note = 60;
  std::uint32_t duration_ms = 500;
};
struct PlayReply {
  std::uint64_t scheduled_events = 0;
  double duration_seconds = 0;
  std::uint64_t generation = 0;
};

tsr::Result<InitReply> audio_init(AudioEngineState& state);
tsr::Result<TestToneReply> audio_test_tone(AudioEngineState& state);
tsr::Status audio_preview_note(AudioEngineState& state, std::int32_t channel, std::int32_t key, std::int32_t velocity,
                               std::uint32_t duration_ms, std::int32_t program);
tsr::Status audio_note_on_live(AudioEngineState& state, std::int32_t channel, std::int32_t key, std::int32_t velocity);
tsr::Status audio_note_off_live(AudioEngineState& state, std::int32_t channel, std::int32_t key);
tsr::Status audio_program_change(AudioEngineState& state, std::int32_t channel, std::int32_t program);
tsr::Status audio_metronome_click(AudioEngineState& state, bool strong, std::int32_t velocity);
tsr::Result<PlayReply> audio_play_arrangement(AudioEngineState& state, ArrangementPayload payload);
// An empty optional stays distinct from generation 0, which is what a default PlayReply holds.
tsr::Status audio_stop_arrangement(AudioEngineState& state, std::optional<std::uint64_t> generation);
tsr::Status audio_set_master_volume(AudioEngineState& state, float volume);
tsr::Status audio_set_playback_click(AudioEngineState& state, bool enabled);

}  // namespace app_lib::audio::commands

namespace tsr::json {

// Hand-written instead of a RecordDef because the payload has no fixed fields to list: the whole
// JSON value becomes its one member.
template <>
struct Codec<app_lib::audio::commands::ArrangementPayload> {
  static Result<app_lib::audio::commands::ArrangementPayload> read(const Value& v) {
    // Only the outer type is checked. An array or a number is refused here, but {} or an object
    // with unexpected members passes, so code that reads content must check the members itself.
    if (!v.is_object()) return type_error(v, "struct ArrangementPayload");
    return app_lib::audio::commands::ArrangementPayload{v};
  }
};

// The quoted names are the JSON keys, and the member pointers tie them to the struct. Renaming a
// member leaves its key unchanged, and a new member stays out of the description until it is added
// to the tuple. The specialization has to be visible before any code that uses the record's
// definition.
template <>
struct RecordDef<app_lib::audio::commands::InitReply> {
  using T = app_lib::audio::commands::InitReply;
  static constexpr std::string_view name = "struct InitReply";
  static constexpr auto fields =
      std::make_tuple(field("sample_rate", &T::sample_rate), field("already_initialized", &T::already_initialized));
};
template <>
struct RecordDef<app_lib::audio::commands::TestToneReply> {
  using T = app_lib::audio::commands::TestToneReply;
  static constexpr std::string_view name = "struct TestToneReply";
  static constexpr auto fields = std::make_tuple(field("sample_rate", &T::sample_rate),
                                                 field("scheduled_note", &T::scheduled_note),
                                                 field("duration_ms", &T::duration_ms));
};
template <>
struct RecordDef<app_lib::audio::commands::PlayReply> {
  using T = app_lib::audio::commands::PlayReply;
  static constexpr std::string_view name = "struct PlayReply";
  static constexpr auto fields = std::make_tuple(field("scheduled_events", &T::scheduled_events),
                                                 field("duration_seconds", &T::duration_seconds),
                                                 field("generation", &T::generation));
};

}  // namespace tsr::json
