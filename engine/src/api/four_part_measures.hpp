#pragma once
// Measures of a finished four-part result that the re-run policy compares:
// wide leaps within a voice, outer parts leaping into perfect intervals, and
// five line-quality counts. They read only the melody and the harmony voices,
// never fail, and give 0 for empty inputs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::api {

using engine::output_adapter_types::OutputHarmonyVoice;
using types::Note;

// The line-quality counts, in this order.
struct FpLines {
  std::size_t static_lines = 0;         // voices stuck on too few pitches in some 32-beat window
  std::size_t unison_onsets = 0;        // melody onsets where two harmony voices share a pitch
  std::size_t silent_voices = 0;        // (melody onset, voice) pairs where the voice sounds nothing
  std::size_t wide_spacing_onsets = 0;  // onsets with more than an octave between adjacent upper parts
  std::size_t high_bass_notes = 0;      // notes above 62.5 in the lowest voice, when it lies below the melody
  friend bool operator==(const FpLines&, const FpLines&) = default;
};

// Consecutive notes of one voice, at most a beat apart, more than 12.5
// semitones apart in pitch; summed over the voices.
std::size_t wide_leaps(const std::vector<OutputHarmonyVoice>& voices);

// Places where the highest and lowest lines (by mean pitch, melody included)
// move in similar motion into an octave, unison or fifth while the upper one
// moves by at least three semitones.
std::size_t outer_leap_perfects(const std::vector<Note>& melody, const std::vector<OutputHarmonyVoice>& voices);

FpLines fp_lines(const std::vector<Note>& melody, const std::vector<OutputHarmonyVoice>& voices);

namespace detail {
// The rounded pitch of the last note sounding at each time (starts up to
// 0.02 beats late, ends 0.02 beats early), in list order or after a stable
// sort by start: by walking every note, and from the index the measures use.
std::vector<std::optional<std::int64_t>> walked_sounding_pitches(const std::vector<Note>& notes,
                                                                 const std::vector<double>& times, bool sorted);
std::vector<std::optional<std::int64_t>> indexed_sounding_pitches(const std::vector<Note>& notes,
                                                                  const std::vector<double>& times, bool sorted);
}  // namespace detail

}  // namespace harmony_core::api
