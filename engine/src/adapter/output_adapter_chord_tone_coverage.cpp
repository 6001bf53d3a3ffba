/*
 * Position by position, finds the chord tones whose pitch class neither the melody nor a voice
 * sounds, and the voices whose pitch class another part doubles. It tries those voices on those
 * tones in the octaves open to them, scores each candidate by its tone weight less a cost for the
 * leap from the voice's previous note, and writes the best one back into voices. Positions run in
 * ascending order, so a move made at one position is the starting point for the leap measured at
 * the next.
 */
#include "adapter/output_adapter_chord_tone_coverage.hpp"

#include <array>
#include <cmath>
#include <cstddef>

#include "adapter/pitch_arithmetic.hpp"
#include "request/defaults.hpp"

namespace harmony_core::engine::output_adapter_chord_tone_coverage {

namespace {

using output_adapter_types::OutputHarmonyVoice;

constexpr double kEps = 1e-6;
// Cost per semitone, in the units of kToneWeights: a tone of weight 100 five semitones away scores
// 65 and beats one of weight 10 a semitone away, which scores 3.
constexpr double kMoveCost = 7;
constexpr double kUnknownWeight = 25;
// Weight of a missing tone by its interval above the chord root.
constexpr std::array<double, 12> kToneWeights = {40, 50, 50, 100, 100, 50, 50, 10, 50, 50, 90, 90};
// Candidate octaves never climb past the top of the MIDI range.
constexpr double kHighestPitch = 127;

using pitch_arithmetic::pitch_class;
bool same(double a, double b) { return std::fabs(a - b) < kEps; }

double tone_weight(double tone, std::optional<double> root) {
  if (!root) return kUnknownWeight;
  const double k = std::round(pitch_class(tone - *root));
  // A fractional class can round up to 12 and NaN fails both comparisons; either takes the
  // fallback weight instead of indexing the table.
  if (!(k >= 0 && k <= 11)) return kUnknownWeight;
  return kToneWeights[static_cast<std::size_t>(k)];
}

}  // namespace

bool is_chord_tone_coverage_preset(std::optional<std::string_view> preset) {
  return preset && *preset == "basic-triads";
}

bool chord_tone_coverage_enabled() { return !defaults::switches::no_chord_coverage(); }

// Changes: at most one doubling voice's pitch per position, onto a chord tone
// that no part sounds.
std::size_t run_chord_tone_coverage_pass(std::vector<OutputHarmonyVoice>& voices, const ChordToneCoverageArgs& args) {
  const auto melody = args.melodyNotes;
  if (voices.empty() || !args.enabled || melody.empty() || args.chordPcsByPosition.empty()) return 0;

  std::size_t moved = 0;
  const std::size_t positions = std::min(args.chordPcsByPosition.size(), melody.size());
  for (std::size_t i = 0; i < positions; ++i) {
    const std::vector<double>& chord = args.chordPcsByPosition[i];
    if (chord.empty()) continue;
    const double tune = melody[i].pitch;
    std::vector<double> sounding{tune};
    std::vector<std::size_t> present;
    for (std::size_t v = 0; v < voices.size(); ++v) {
      if (i < voices[v].notes.size()) {
        present.push_back(v);
        sounding.push_back(voices[v].notes[i].pitch);
      }
    }
    if (present.empty()) continue;

    std::vector<double> missing;
    for (const double k : chord) {
      bool sounded = false;
      for (const double s : sounding) sounded = sounded || same(pitch_class(k), pitch_class(s));
      if (!sounded) missing.push_back(k);
    }
    if (missing.empty()) continue;

    // Voices whose pitch class another sounding part already has; sounding
    // index 0 is the melody, voice present[j] is sounding index j + 1.
    std::vector<std::size_t> movable;
    for (std::size_t j = 0; j < present.size(); ++j) {
      const double own = pitch_class(sounding[j + 1]);
      for (std::size_t s = 0; s < sounding.size(); ++s) {
        if (s != j + 1 && same(own, pitch_class(sounding[s]))) {
          movable.push_back(j);
          break;
        }
      }
    }
    if (movable.empty()) continue;

    // Without a root the missing tones weigh the same, so the shortest leap wins.
    std::optional<double> root;
    if (args.rootPcByPosition && i < args.rootPcByPosition->size()) root = (*args.rootPcByPosition)[i];

    struct Best {
      std::size_t voice;
      double pitch;
      double score;
    };
    std::optional<Best> best;
    for (const std::size_t j : movable) {
      const std::size_t v = present[j];
      const double u = sounding[j + 1];
      // The first position has no earlier note, so the leap is measured from the current pitch.
      const double prev = i > 0 && i - 1 < voices[v].notes.size() ? voices[v].notes[i - 1].pitch : u;
      std::vector<double> others;
      for (std::size_t s = 0; s < sounding.size(); ++s)
        if (s != j + 1) others.push_back(sounding[s]);
      // The nearest part on either side bounds the move, so voices do not cross. Take melody 72,
      // voices 60 and 55, root 0, chord classes 0, 4, 7 and limits 48 to 84: class 4 is missing
      // and 60 doubles the melody, its range is 55 to 72, and 64 scores 100 - 28 = 72 at the first
      // position.
      double lower = args.minPitch;
      double upper = args.maxPitch;
      for (const double o : others) {
        if (o < u) lower = std::max(lower, o);
        if (o > u) upper = std::min(upper, o);
      }
      const double top = std::min(args.maxPitch, kHighestPitch);
      for (const double k : missing) {
        const double w = tone_weight(k, root);
        const double base = pitch_class(k);
        if (!std::isfinite(base)) continue;
        for (double x = base; x <= top; x += 12) {
          bool clash = false;
          for (const double o : others) clash = clash || same(x, o);
          if (clash || !(x >= args.minPitch) || !(x > lower && x < upper)) continue;
          // A voice in unison with the melody gets no bound from it, so this test sends it below;
          // other voices keep their side.
          if (u > tune ? !(x > tune) : !(x < tune)) continue;
          const double score = w - kMoveCost * std::fabs(x - prev);
          // The strict comparison keeps the first candidate on a tie: earlier voice, then earlier
          // missing tone, then lower octave.
          if (!best || score > best->score) best = Best{v, x, score};
        }
      }
    }
    if (best && std::fabs(voices[best->voice].notes[i].pitch - best->pitch) > kEps) {
      voices[best->voice].notes[i].pitch = best->pitch;
      ++moved;
    }
  }
  return moved;
}

}  // namespace harmony_core::engine::output_adapter_chord_tone_coverage
