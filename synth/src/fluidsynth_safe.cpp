/*
 * Builds, drives and tears down a FluidSynth synthesiser through its C API, turning status codes
 * and null handles into FluidError values. The first build in the process runs a one-time set-up.
 * Each build then writes the configuration into a Settings object, creates the synthesiser from it
 * and moves both into one FluidSynth, which owns the pair. Most playing calls go through check,
 * while load_soundfont vets the file before FluidSynth sees it. Moving leaves null handles behind:
 * destruction and assignment test for them, the other methods do not.
 */
#include "fluidsynth_safe/fluidsynth_safe.hpp"

#include "tessiro/utf8.hpp"

#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <string>

namespace fluidsynth_safe {

std::once_flag FLUID_SETUP;

namespace {

// A once_flag cannot be asked whether it has run, so this atomic carries the answer and may be
// read from any thread.
std::atomic<bool> g_setup_done{false};

// The bytes up to the end as a NUL-terminated text, or the position of the first NUL.
Expected<std::string> to_c_text(std::string_view text) {
  // A string_view may hold NUL bytes, and the C API would stop at the first one and see a shorter
  // text. For "a\0b" the error carries position 1, counted from zero.
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) return FluidError::text_conversion_failed(nul);
  return std::string(text);
}

// FluidSynth reports through its log functions; this program shows nothing of them.
void install_null_log_functions() {
  // The log functions belong to the whole process, not to one synthesiser, so this silences
  // FluidSynth for every other user in the process too.
  for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
}

// The operation text ends up in the error as a view, so callers pass string literals, which
// outlive any error.
Status check(int status, std::string_view operation) {
  if (status != FLUID_OK) return FluidError::call_failed(operation);
  return Done{};
}

}  // namespace

// Stays false while the set-up is still running and turns true only after the throw-away
// synthesiser is gone.
bool setup_done() { return g_setup_done.load(); }

// ---- FluidError ----

FluidError FluidError::setting_rejected(std::string key, std::string_view value_kind) {
  FluidError e(Kind::SettingRejected);
  e.subject_ = std::move(key);
  e.detail_ = std::string(value_kind);
  return e;
}

FluidError FluidError::soundfont_load_failed(std::string path, std::string message) {
  FluidError e(Kind::SoundFontLoadFailed);
  e.subject_ = std::move(path);
  e.detail_ = std::move(message);
  return e;
}

FluidError FluidError::text_conversion_failed(std::size_t position) {
  FluidError e(Kind::TextConversionFailed);
  e.position_ = position;
  return e;
}

FluidError FluidError::call_failed(std::string_view operation) {
  FluidError e(Kind::CallFailed);
  // Only the view is kept, not a copy: the text must live as long as the error and its copies.
  e.operation_ = operation;
  return e;
}

std::string FluidError::message() const {
  switch (kind_) {
    case Kind::SettingsCreateFailed:
      return "fluid_settings_new returned NULL (allocation failed)";
    case Kind::SynthCreateFailed:
      return "fluid_synth_new returned NULL (allocation failed)";
    case Kind::SettingRejected:
      // The value kind completes the function name: "int" gives "fluid_settings_setint failed for
      // key '...'".
      return "fluid_settings_set" + detail_ + " failed for key '" + subject_ + "'";
    case Kind::SoundFontLoadFailed:
      return "fluid_synth_sfload failed for '" + subject_ + "': " + detail_;
    case Kind::TextConversionFailed:
      return "CString conversion failed: nul byte found in provided data at position: " + std::to_string(position_);
    case Kind::CallFailed:
      return "fluid_synth call returned FLUID_FAILED for " + std::string(operation_);
  }
  return {};
}

// ---- Settings ----

Expected<Settings> Settings::create() {
  fluid_settings_t* handle = new_fluid_settings();
  if (handle == nullptr) return FluidError::settings_create_failed();
  return Settings(handle);
}

Settings& Settings::operator=(Settings&& other) noexcept {
  // Without this test, self-assignment would delete the handle and then store the dangling pointer
  // again.
  if (this != &other) {
    if (handle_ != nullptr) delete_fluid_settings(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Settings::~Settings() {
  if (handle_ != nullptr) delete_fluid_settings(handle_);
}

Status Settings::set_int(std::string_view key, std::int32_t value) {
  auto text = to_c_text(key);
  if (!text.ok()) return text.error();
  // The key text is moved into the error only after the C call has finished with its pointer.
  if (fluid_settings_setint(handle_, text.value().c_str(), value) != FLUID_OK)
    return FluidError::setting_rejected(std::move(text).value(), "int");
  return Done{};
}

Status Settings::set_num(std::string_view key, double value) {
  auto text = to_c_text(key);
  if (!text.ok()) return text.error();
  if (fluid_settings_setnum(handle_, text.value().c_str(), value) != FLUID_OK)
    return FluidError::setting_rejected(std::move(text).value(), "num");
  return Done{};
}

// ---- FluidSynth ----

Expected<FluidSynth> FluidSynth::create(std::uint32_t sample_rate) { return new_with_config(sample_rate, SynthConfig{}); }

Expected<FluidSynth> FluidSynth::new_with_config(std::uint32_t sample_rate, const SynthConfig& config) {
  // Concurrent first callers wait here until the set-up ends. The lambda calls build directly,
  // because going through create or new_with_config would enter the same once_flag again and
  // deadlock.
  std::call_once(FLUID_SETUP, [] {
    // Comes before the warm-up so that building the throw-away synthesiser logs nothing either.
    install_null_log_functions();
    // A throw-away synthesiser first: FluidSynth builds its shared tables then.
    { auto warm_up = build(48000, SynthConfig{}); }
    g_setup_done.store(true);
  });
  return build(sample_rate, config);
}

Expected<FluidSynth> FluidSynth::build(std::uint32_t sample_rate, const SynthConfig& config) {
  auto created = Settings::create();
  if (!created.ok()) return created.error();
  Settings settings = std::move(created).value();
  // The keys in their fixed order; the first refusal ends the build (the settings are deleted with `settings`).
  const std::array<Status (*)(Settings&, const SynthConfig&, std::uint32_t), 15> steps = {
      [](Settings& s, const SynthConfig&, std::uint32_t rate) {
        // A double holds every 32-bit integer exactly, so the rate reaches FluidSynth unrounded.
        return s.set_num("synth.sample-rate", static_cast<double>(rate));
      },
      [](Settings& s, const SynthConfig&, std::uint32_t) { return s.set_int("synth.threadsafe-api", 0); },
      [](Settings& s, const SynthConfig&, std::uint32_t) { return s.set_int("synth.audio-channels", 1); },
      [](Settings& s, const SynthConfig& c, std::uint32_t) { return s.set_num("synth.gain", c.gain); },
      [](Settings& s, const SynthConfig& c, std::uint32_t) { return s.set_int("synth.polyphony", c.polyphony); },
      [](Settings& s, const SynthConfig& c, std::uint32_t) {
        return s.set_int("synth.reverb.active", c.reverb_active ? 1 : 0);
      },
      [](Settings& s, const SynthConfig& c, std::uint32_t) {
        return s.set_num("synth.reverb.room-size", c.reverb_room_size);
      },
      [](Settings& s, const SynthConfig& c, std::uint32_t) { return s.set_num("synth.reverb.damp", c.reverb_damp); },
      [](Settings& s, const SynthConfig& c, std::uint32_t) { return s.set_num("synth.reverb.width", c.reverb_width); },
      [](Settings& s, const SynthConfig& c, std::uint32_t) { return s.set_num("synth.reverb.level", c.reverb_level); },
      [](Settings& s, const SynthConfig& c, std::uint32_t) {
        return s.set_int("synth.chorus.active", c.chorus_active ? 1 : 0);
      },
      [](Settings& s, const SynthConfig& c, std::uint32_t) { return s.set_int("synth.chorus.nr", c.chorus_nr); },
      [](Settings& s, const SynthConfig& c, std::uint32_t) { return s.set_num("synth.chorus.level", c.chorus_level); },
      [](Settings& s, const SynthConfig& c, std::uint32_t) { return s.set_num("synth.chorus.speed", c.chorus_speed); },
      [](Settings& s, const SynthConfig& c, std::uint32_t) { return s.set_num("synth.chorus.depth", c.chorus_depth); },
  };
  // The array size is written by hand: with one entry too many the code does not compile, with one
  // too few the last slot is a null function pointer that would be called here.
  for (const auto& step : steps) {
    Status st = step(settings, config, sample_rate);
    if (!st.ok()) return st.error();
  }
  fluid_synth_t* synth = new_fluid_synth(settings.raw());
  if (synth == nullptr) return FluidError::synth_create_failed();
  // Moving Settings hands over the pointer, not the object behind it, so the settings the
  // synthesiser was built on stay at the same address.
  return FluidSynth(synth, std::move(settings));
}

FluidSynth& FluidSynth::operator=(FluidSynth&& other) noexcept {
  if (this != &other) {
    // The old synthesiser goes before the assignment to settings_ below, which deletes the
    // settings it was using.
    if (synth_ != nullptr) delete_fluid_synth(synth_);
    synth_ = std::exchange(other.synth_, nullptr);
    settings_ = std::move(other.settings_);
  }
  return *this;
}

FluidSynth::~FluidSynth() {
  if (synth_ != nullptr) delete_fluid_synth(synth_);
  // settings_ is destroyed after this body: the synthesiser never outlives its settings.
}

Expected<std::int32_t> FluidSynth::load_soundfont(std::string_view path, bool reset_presets) {
  // The lossy form is only for messages; the file is opened with the original bytes.
  const std::string shown = tsr::utf8::to_lossy(path);
  auto text = to_c_text(path);
  if (!text.ok()) return text.error();
  // FluidSynth opens the path itself and would wait for ever on a pipe (or
  // read a device without end): the file is opened here first, without
  // waiting, and FluidSynth reads that very file once it is a regular one.
  const int fd = ::open(text.value().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return FluidError::soundfont_load_failed(shown, "unknown error");
  // Closes the descriptor on every return path. It must stay open until fluid_synth_sfload
  // returns, since the /proc name is valid only that long.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // fstat looks at the opened descriptor, not the path, so the answer concerns the very file held
  // open. Directories, pipes and devices end here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return FluidError::soundfont_load_failed(shown, "it is not a regular file");
  // The opened file by its descriptor; where /proc is missing, the path.
  std::string opened = "/proc/self/fd/" + std::to_string(fd);
  // Descriptor 7, for example, gives "/proc/self/fd/7".
  if (::access(opened.c_str(), R_OK) != 0) opened = text.value();
  const int id = fluid_synth_sfload(synth_, opened.c_str(), reset_presets ? 1 : 0);
  if (id == FLUID_FAILED) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The text belongs to the synthesiser, so it is copied into the message.
    const char* reason = fluid_synth_error(synth_);
#pragma GCC diagnostic pop
    // FluidSynth 2.3 answers a constant text here; an empty one says nothing.
    std::string message = (reason == nullptr || *reason == '\0') ? std::string("unknown error") : tsr::utf8::to_lossy(reason);
    return FluidError::soundfont_load_failed(shown, std::move(message));
  }
  return std::int32_t{id};
}

Status FluidSynth::note_on(std::int32_t channel, std::int32_t key, std::int32_t velocity) {
  return check(fluid_synth_noteon(synth_, channel, key, velocity), "note_on");
}

// FluidSynth may also report failure when no sounding voice matches the key, so an error here need
// not mean a broken synthesiser.
Status FluidSynth::note_off(std::int32_t channel, std::int32_t key) {
  return check(fluid_synth_noteoff(synth_, channel, key), "note_off");
}

Status FluidSynth::program_change(std::int32_t channel, std::int32_t program) {
  return check(fluid_synth_program_change(synth_, channel, program), "program_change");
}

Status FluidSynth::control_change(std::int32_t channel, std::int32_t controller, std::int32_t value) {
  return check(fluid_synth_cc(synth_, channel, controller, value), "control_change");
}

// The value is the unsigned 14-bit MIDI form, 0 to 16383, with 8192 as the centre.
Status FluidSynth::pitch_bend(std::int32_t channel, std::int32_t value) {
  return check(fluid_synth_pitch_bend(synth_, channel, value), "pitch_bend");
}

Status FluidSynth::all_notes_off(std::int32_t channel) {
  return check(fluid_synth_all_notes_off(synth_, channel), "all_notes_off");
}

Status FluidSynth::apply_effect_sends(std::int64_t reverb_level, std::int64_t chorus_level) {
  // Clamping happens in 64 bits before narrowing: 300 becomes 127 and -5 becomes 0, while
  // narrowing first could wrap a huge level into a small one.
  const auto reverb = static_cast<std::int32_t>(std::clamp<std::int64_t>(reverb_level, 0, 127));
  const auto chorus = static_cast<std::int32_t>(std::clamp<std::int64_t>(chorus_level, 0, 127));
  // The first refusal stops the loop without undoing anything: a failure on channel 3 leaves
  // channels 0 to 2 with their new levels.
  for (std::int32_t channel = 0; channel < 16; ++channel) {
    Status st = control_change(channel, 91, reverb);
    if (!st.ok()) return st;
    st = control_change(channel, 93, chorus);
    if (!st.ok()) return st;
  }
  return Done{};
}

int FluidSynth::render(std::uint32_t frames, float* left, float* right) {
  // FluidSynth takes a signed int, so a larger count is capped: 3000000000 becomes 2147483647
  // instead of turning negative.
  const int len = static_cast<int>(std::min<std::uint32_t>(frames, static_cast<std::uint32_t>(std::numeric_limits<int>::max())));
  // Offset 0 and step 1 for each side fill the two buffers with consecutive samples, not
  // interleaved ones.
  return fluid_synth_write_float(synth_, len, left, 0, 1, right, 0, 1);
}

// Counts voices, not keys: one note may start several, and released notes count until they fade
// out.
int FluidSynth::active_voice_count() const { return fluid_synth_get_active_voice_count(synth_); }

}  // namespace fluidsynth_safe
