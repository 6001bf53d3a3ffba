/*
 * Turns the tier-3 voices into harmony voices, keeping pitch and duration and working out an id, a
 * start time and a velocity for each note's place. Velocity is computed from the note's time, its
 * index and the voice's note count alone, so equal input gives equal output.
 */
#include "pipeline/output_adapter_projection.hpp"

#include <cmath>
#include <string>

#include "harmony_core/jsmath.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/text.hpp"

namespace harmony_core::engine::output_adapter_projection {

namespace {

using types::Note;

// The voice number as an integer when it is a finite whole number, else in
// its shortest decimal form.
std::string voice_number_text(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
  // Infinities are dealt with above because they would pass this whole-number test.
  if (std::trunc(number) == number) {
    // Negative zero is replaced by plain zero so that no minus sign can reach the id.
    return tsr::text::fixed_decimal(number == 0 ? 0.0 : number, 0);
  }
  return tsr::json::number_to_string(number);
}

// Presence decides, not value, so a start of 0 is used as given. With no time at all, the notes
// fall one unit apart by index.
double note_time(const ProjectionVoiceNote& note, std::size_t index) {
  if (note.start) return *note.start;
  if (note.startTime) return *note.startTime;
  if (note.position) return *note.position;
  return static_cast<double>(index);
}

double velocity_at(double time, std::size_t index, std::size_t count, double beats_per_bar) {
  // fmod keeps the dividend's sign and gives NaN for a zero divisor.
  const double beat = std::fmod(std::floor(time), beats_per_bar);
  // Beat 0 is stressed, and so is beat 2 in bars of four or more; a NaN beat gets the weaker
  // value.
  const double accent = beat == 0 || (beat == 2 && beats_per_bar >= 4) ? 0.81 : 0.75;
  const double i = static_cast<double>(index);
  const double place = i / static_cast<double>(count);
  // The swell peaks 65 percent of the way through the voice: note 13 of 20 gives q = 0 and a
  // factor of 1.08, falling towards 0.88 away from there.
  const double q = (place + (-0.65)) / 0.35;
  const double swell = jsmath::js_exp(-(q * q));
  const double ripple = jsmath::js_sin(7.3 * i + 0.5);
  const double w = (0.1 * ripple + 1) * (accent * (0.2 * swell + 0.88));
  // fmin and fmax drop a NaN operand, so clamping one would turn it into 1.0.
  if (std::isnan(w)) return w;
  return std::fmax(0.4, std::fmin(1.0, w));
}

}  // namespace

OutputHarmonyVoice convert_tier3_voice_to_harmony_voice(const ProjectionVoice& voice, double voice_index,
                                                        double beats_per_bar) {
  OutputHarmonyVoice out;
  // The index counts from zero and the id from one, so voice 0 becomes "harmony-1".
  out.id = "harmony-" + voice_number_text(voice_index + 1);
  const std::size_t n = voice.notes.size();
  out.notes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ProjectionVoiceNote& note = voice.notes[i];
    const double t = note_time(note, i);
    out.notes.push_back(Note{note.pitch, t, note.duration, velocity_at(t, i, n, beats_per_bar), std::nullopt});
  }
  return out;
}

std::vector<OutputHarmonyVoice> project_tier3_voices_to_harmony_voices(const std::vector<ProjectionVoice>& voices,
                                                                       double beats_per_bar) {
  std::vector<OutputHarmonyVoice> out;
  out.reserve(voices.size());
  // A voice without notes still yields an entry, so ids keep matching input positions.
  for (std::size_t i = 0; i < voices.size(); ++i)
    out.push_back(convert_tier3_voice_to_harmony_voice(voices[i], static_cast<double>(i), beats_per_bar));
  return out;
}

}  // namespace harmony_core::engine::output_adapter_projection
