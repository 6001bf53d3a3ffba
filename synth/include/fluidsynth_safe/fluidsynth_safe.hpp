#pragma once
// The owning wrapper of one FluidSynth synthesiser and its settings. Every
// failure comes back as a FluidError value with a fixed message; nothing here
// logs or throws. FluidSynth's own locking is off, so one instance is used by
// one thread at a time.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

extern "C" {
struct _fluid_hashtable_t;
struct _fluid_synth_t;
}

namespace fluidsynth_safe {

// The synthesiser configuration; the sample rate is passed beside it.
struct SynthConfig {
  double gain = 1.0;
  bool reverb_active = true;
  double reverb_room_size = 0.62;
  double reverb_damp = 0.65;
  double reverb_width = 1.0;
  double reverb_level = 0.85;
  bool chorus_active = true;
  std::int32_t chorus_nr = 3;
  double chorus_level = 0.35;
  double chorus_speed = 0.3;
  double chorus_depth = 6.0;
  std::int32_t polyphony = 256;
  // Not settings: the callers hand them to FluidSynth::apply_effect_sends.
  std::uint32_t reverb_send = 88;
  std::uint32_t chorus_send = 22;
};

class FluidError {
 public:
  enum class Kind : std::uint8_t {
    SettingsCreateFailed,
    SynthCreateFailed,
    SettingRejected,
    SoundFontLoadFailed,
    TextConversionFailed,
    CallFailed,
  };

  static FluidError settings_create_failed() { return FluidError(Kind::SettingsCreateFailed); }
  static FluidError synth_create_failed() { return FluidError(Kind::SynthCreateFailed); }
  // value_kind is "int" or "num".
  static FluidError setting_rejected(std::string key, std::string_view value_kind);
  static FluidError soundfont_load_failed(std::string path, std::string message);
  static FluidError text_conversion_failed(std::size_t position);
  // Allocates nothing: the operation name is a fixed text.
  static FluidError call_failed(std::string_view operation);

  Kind kind() const { return kind_; }
  // The exact message text of this failure.
  std::string message() const;

 private:
  explicit FluidError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string subject_;  // the key or the path
  std::string detail_;   // the value kind or the load message
  std::size_t position_ = 0;
  std::string_view operation_;
};

// A value or a FluidError.
template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}          // NOLINT: implicit by design
  Expected(FluidError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design
  bool ok() const { return state_.index() == 0; }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const FluidError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, FluidError> state_;
};

struct Done {};
using Status = Expected<Done>;

// One FluidSynth settings object, owned.
class Settings {
 public:
  static Expected<Settings> create();
  Settings(Settings&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Settings& operator=(Settings&& other) noexcept;
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;
  ~Settings();

  Status set_int(std::string_view key, std::int32_t value);
  Status set_num(std::string_view key, double value);

  _fluid_hashtable_t* raw() const { return handle_; }

 private:
  explicit Settings(_fluid_hashtable_t* handle) : handle_(handle) {}
  _fluid_hashtable_t* handle_;
};

class FluidSynth {
 public:
  // Builds with the default configuration.
  static Expected<FluidSynth> create(std::uint32_t sample_rate);
  static Expected<FluidSynth> new_with_config(std::uint32_t sample_rate, const SynthConfig& config);

  FluidSynth(FluidSynth&& other) noexcept
      : synth_(std::exchange(other.synth_, nullptr)), settings_(std::move(other.settings_)) {}
  FluidSynth& operator=(FluidSynth&& other) noexcept;
  FluidSynth(const FluidSynth&) = delete;
  FluidSynth& operator=(const FluidSynth&) = delete;
  // Deletes the synthesiser first, then its settings.
  ~FluidSynth();

  // The path as bytes; returns the SoundFont id.
  Expected<std::int32_t> load_soundfont(std::string_view path, bool reset_presets);

  Status note_on(std::int32_t channel, std::int32_t key, std::int32_t velocity);
  Status note_off(std::int32_t channel, std::int32_t key);
  Status program_change(std::int32_t channel, std::int32_t program);
  Status control_change(std::int32_t channel, std::int32_t controller, std::int32_t value);
  Status pitch_bend(std::int32_t channel, std::int32_t value);
  // Channel -1 means every channel.
  Status all_notes_off(std::int32_t channel);
  // Controllers 91 (reverb) and 93 (chorus) on all 16 channels, each level clamped to 0..127.
  Status apply_effect_sends(std::int64_t reverb_level, std::int64_t chorus_level);

  // Renders frames into two separate buffers, each with room for them; returns FluidSynth's status.
  int render(std::uint32_t frames, float* left, float* right);
  int active_voice_count() const;

  _fluid_synth_t* raw() const { return synth_; }

 private:
  FluidSynth(_fluid_synth_t* synth, Settings settings) : synth_(synth), settings_(std::move(settings)) {}
  static Expected<FluidSynth> build(std::uint32_t sample_rate, const SynthConfig& config);
  _fluid_synth_t* synth_;
  Settings settings_;
};

// The process-wide once guard of the one-time set-up (null log functions and
// a throw-away synthesiser at 48 kHz) that runs before the first synthesiser.
extern std::once_flag FLUID_SETUP;

// Whether the one-time set-up has run in this process.
bool setup_done();

}  // namespace fluidsynth_safe
