// The synthesiser functions of the C interface: one owned wrapper behind an
// opaque handle; failures of the note calls are discarded.

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "fluidsynth_safe/fluidsynth_safe.hpp"
#include "harmony_ffi.h"
#include "harmony_ffi.hpp"
#include "tessiro/result.hpp"
#include "tessiro/utf8.hpp"

// Holds the synthesiser by value, so deleting the handle also destroys the synthesiser.
struct QvSynth {
  fluidsynth_safe::FluidSynth synth;
};

namespace harmony_ffi {

namespace {

// Stops at the first failing step and prefixes library errors with that step's name. The
// synthesiser is a local until the end, so one that failed to load its SoundFont is destroyed here
// and never reaches the caller.
tsr::Result<fluidsynth_safe::FluidSynth> create_synth(unsigned int sample_rate, const char* path) {
  if (path == nullptr) return tsr::error("null soundfont path");
  if (sample_rate == 0) return tsr::error("sample rate is zero");
  const std::string_view text(path);
  if (!tsr::utf8::is_valid(text)) return tsr::error("soundfont path is not valid UTF-8");
  // One configuration serves both the creation and the effect sends below, which keeps them in
  // agreement.
  const fluidsynth_safe::SynthConfig config;
  auto created = fluidsynth_safe::FluidSynth::new_with_config(sample_rate, config);
  if (!created.ok()) return tsr::error("create FluidSynth: " + created.error().message());
  fluidsynth_safe::FluidSynth synth = std::move(created).value();
  auto loaded = synth.load_soundfont(text, true);
  if (!loaded.ok()) return tsr::error("load soundfont " + std::string(text) + ": " + loaded.error().message());
  auto sends = synth.apply_effect_sends(config.reverb_send, config.chorus_send);
  if (!sends.ok()) return tsr::error("apply effect sends: " + sends.error().message());
  return synth;
}

}  // namespace

char* owned_message(std::string_view message) {
  // The NUL test is made here because to_owned_cstring would substitute its own wording about a
  // response.
  return to_owned_cstring(message.find('\0') == std::string_view::npos ? message : "interior NUL in message");
}

}  // namespace harmony_ffi

extern "C" {

// On success the error pointer is not written, so a caller should judge by the returned handle or
// set its text to null beforehand.
QvSynth* qv_synth_create(unsigned int sample_rate, const char* soundfont_path, char** error) {
  std::string failure;
  try {
    auto synth = harmony_ffi::create_synth(sample_rate, soundfont_path);
    // The allocation sits inside the try, so a failing new also ends as a message and a null
    // handle.
    if (synth.ok()) return new QvSynth{std::move(synth).value()};
    failure = synth.error();
  } catch (...) {
    failure = "create FluidSynth: out of memory";
  }
  if (error != nullptr) *error = harmony_ffi::owned_message(failure);
  return nullptr;
}

void qv_synth_destroy(QvSynth* synth) { delete synth; }

// The interface has no return value for a refused note, so the result is dropped explicitly; the
// other channel calls follow the same pattern.
void qv_synth_note_on(QvSynth* synth, int channel, int key, int velocity) {
  if (synth != nullptr) static_cast<void>(synth->synth.note_on(channel, key, velocity));
}

void qv_synth_note_off(QvSynth* synth, int channel, int key) {
  if (synth != nullptr) static_cast<void>(synth->synth.note_off(channel, key));
}

void qv_synth_program_change(QvSynth* synth, int channel, int program) {
  if (synth != nullptr) static_cast<void>(synth->synth.program_change(channel, program));
}

void qv_synth_control_change(QvSynth* synth, int channel, int controller, int value) {
  if (synth != nullptr) static_cast<void>(synth->synth.control_change(channel, controller, value));
}

void qv_synth_all_notes_off(QvSynth* synth, int channel) {
  if (synth != nullptr) static_cast<void>(synth->synth.all_notes_off(channel));
}

void qv_synth_render(QvSynth* synth, unsigned int frames, float* left, float* right) {
  // Returning here leaves both buffers untouched, so a caller that plays them regardless must
  // clear them first.
  if (synth == nullptr || frames == 0 || left == nullptr || right == nullptr) return;
  static_cast<void>(synth->synth.render(frames, left, right));
}

}  // extern "C"
