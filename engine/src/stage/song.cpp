/*
 * Turns a request and the output's chord lists into the song that the stage works on, or declines
 * before building anything. Tune notes and chords are paired by index, so one chord stands for
 * each melody note even when the harmony repeats. The embellishment flags are computed last
 * because they read the finished tune, chords and tonic.
 */
#include "stage/song.hpp"

#include "request/input_adapter.hpp"
#include "stage/idiom.hpp"
#include "stage/embellishment.hpp"
#include "stage/engine_shape.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::voice_leading_stage::context {

namespace {

// Truncated toward zero, saturating; negative or NaN gives 0.
std::size_t truncated_count(double v) { return tsr::saturating_cast<std::size_t>(v); }

}  // namespace

std::optional<model::Song> song(const input_adapter::OracleInput& request,
                                const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes,
                                const std::optional<std::vector<double>>& chord_roots,
                                const std::optional<std::vector<std::string>>& chord_qualities, bool split) {
  if (request.melodyNotes.empty()) return std::nullopt;
  const std::size_t n = request.melodyNotes.size();
  if (!chord_pitch_classes || chord_pitch_classes->size() != n) return std::nullopt;
  const std::uint8_t idiom_class = idiom::declaration(request.preset);
  if (idiom_class >= idiom::kUnknown) return std::nullopt;

  model::Song s;
  s.tune.reserve(n);
  for (const types::Note& note : request.melodyNotes) s.tune.push_back({note.pitch, note.start, note.duration});
  s.chords.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<double> root;
    // The root and quality lists may be missing or shorter than the melody; chords past their end
    // are made without a root or quality. Only the pitch-class list must match in length.
    if (chord_roots && i < chord_roots->size()) root = (*chord_roots)[i];
    std::optional<std::string_view> quality;
    if (chord_qualities && i < chord_qualities->size()) quality = (*chord_qualities)[i];
    s.chords.push_back(model::PlannedChord::make((*chord_pitch_classes)[i], root, quality));
  }
  if (request.marked_times) {
    for (const double t : *request.marked_times) {
      // Scans from the last note back, so a marked time lands on the latest note that has started
      // by then. With starts 0, 1 and 2, a time of 1.5 marks note 1, and a time before the first
      // start marks nothing. The small slack lets a time just short of a start still reach that
      // note.
      for (std::size_t i = n; i-- > 0;) {
        if (s.tune[i].start <= t + 1e-6) {
          s.chords[i].marked = true;
          break;
        }
      }
    }
  }
  s.tonic = model::pc(request.tonic);
  s.meter = request.meter;
  s.voice_count = truncated_count(request.voiceCount);
  if (split) {
    s.parts_above = engine_shape::engine_split_above(request, s.voice_count);
  } else {
    const std::string_view placement = request.placement ? std::string_view(*request.placement) : "both";
    std::optional<std::size_t> above;
    if (request.aboveVoiceCount) above = truncated_count(*request.aboveVoiceCount);
    s.parts_above = idiom::declared_above(placement, s.voice_count, above);
  }
  s.classical = idiom_class == 0;
  s.served = idiom_class <= 1;
  std::optional<std::string_view> meter;
  // This view points into s.meter, so it is good only while s is left in place.
  if (s.meter) meter = *s.meter;
  s.embellished = embellishment_flags(s.tune, s.chords, s.tonic, request.isMinor, meter);
  return s;
}

}  // namespace harmony_core::engine::voice_leading_stage::context
