/*
 * Repairs a lone voice under the melody one note at a time, for four presets and placement "below"
 * only. A note that meets or crosses the melody, sits at a harsh distance from it or leaves the
 * scale gets a list of candidate pitches; a cheap cost ranks them and a fuller cost picks among
 * the best. Pitches are written back at once, so a note is weighed against a previous pitch that
 * may already be repaired and a next pitch that is not. The scale and the chord index are prepared
 * once and shared by all notes.
 */
#include "adapter/output_adapter_single_below_severe_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_optional_text.hpp"
#include "adapter/output_adapter_probe_inputs.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "request/latest_begun.hpp"
#include "request/tune_lookup.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_single_below_severe_cleanup {

namespace {

using output_adapter_types::OutputHarmonyVoice;

// Cost of a forbidden pitch, so that a permitted one with a finite cost beats it.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Highest MIDI pitch, used to bound the fallback scan.
constexpr double kMaxPitch = 127;
// How many of the quickly ranked candidates get the full cost.
constexpr std::size_t kRanked = 24;
// The full cost must fall by at least this much for a move.
constexpr double kMinGain = 12;

// Consonant distances under the melody.
constexpr std::array<double, 7> kConsonant{3, 4, 5, 7, 8, 9, 12};
// Zero is left out: the note's own pitch is added separately, and a neighbour's exact pitch comes
// in only if another rule yields it.
constexpr std::array<double, 22> kSteps{-21, -17, -14, -12, -9, -7, -5, -4, -3, -2, -1,
                                        1,   2,   3,   4,   5,  7,  9,  12, 14, 17, 21};

using output_adapter_optional_text::is;
using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

// How far a distance lies from the nearest consonant one: 6 gives 1, 9 gives 0 and 14 gives 2.
// Distances are not folded into an octave.
double consonance_gap(double e) {
  double best = kInf;
  for (const double k : kConsonant) best = std::min(best, std::fabs(e - k));
  return best;
}

// Pitch classes of one chord state: the triad of its symbol, else the
// distinct pitch classes of its voicing; none when neither is known.
std::optional<std::vector<double>> chord_pcs(const output_adapter_pass_values::FamilyChordState& state, double tonic) {
  // A readable symbol wins over the voicing, and the tonic matters only for the symbol.
  if (auto triad = output_adapter_chord_metadata::simple_triad_classes(state.chord, tonic)) return triad;
  if (state.pitchClasses.empty()) return std::nullopt;
  std::vector<double> out;
  for (const double p : state.pitchClasses) add_unique(out, pitch_class(p));
  return out;
}

// The chord states by time, indexed once for the pass's lookups.
using ChordStates = latest_begun::LatestBegunIndex<output_adapter_pass_values::FamilyChordState>;

// The chord in force at t: the latest state starting by t (with a small
// tolerance) that yields pitch classes; a later state wins a tie.
std::optional<std::vector<double>> chord_at(const ChordStates& states, double t, double tonic) {
  return states.find(t + 0.01, [&](const output_adapter_pass_values::FamilyChordState& state) {
    return chord_pcs(state, tonic);
  });
}

// The values of one note's repair.
struct Repair {
  // `p` is the note's pitch, `m` the melody's, and `L` and `H` are the lowest and highest pitch
  // allowed.
  double p, m, L, H;
  std::optional<double> prev, next;
  std::optional<std::vector<double>> chord;  // present: chord pitch classes (maybe empty)
  // Borrowed from the run, so a Repair must not outlive that scale. When it is absent, every pitch
  // counts as in scale.
  const std::optional<std::vector<double>>& scale;

  bool scaleTone(double x) const { return !scale || contains(*scale, pitch_class(x)); }
  bool hasChord() const { return chord && !chord->empty(); }
  bool chordTone(double x) const { return hasChord() && contains(*chord, pitch_class(x)); }
  // The melody's own pitch is excluded, and a NaN limit or melody makes every pitch illegal.
  bool legal(double x) const { return L <= x && x <= H && x < m && scaleTone(x); }

  // Cheap ranking cost, without the range and leap terms of `full`. The distance penalties add up:
  // under melody 60, pitch 59 pays 2800 for the semitone, 2200 for being closer than 3 and 28 for
  // its gap of 2.
  double quick(double x) const {
    const double e = std::fabs(m - x);
    double q = 0.8 * std::fabs(x - p) + 14 * consonance_gap(e);
    if (prev) q += 0.35 * std::fabs(x - *prev);
    if (next) q += 0.25 * std::fabs(x - *next);
    if (hasChord() && !chordTone(x)) q += 34;
    if (e == 1 || e == 6) q += 2800;
    if (e == 2) q += 1600;
    if (e < 3) q += 2200;
    return q;
  }

  // Deciding cost; lower is better and it may be negative. For a note at 59 under melody 60 with
  // no neighbours or chord, staying costs 36 - 12 + 3400 + 2600 = 6024, while 57 costs 2.2 - 12 =
  // -9.8.
  double full(double x) const {
    // Repeats the limits of `legal` because the note's current pitch is costed too and may break
    // them.
    if (x < L || x >= m || x > H || !scaleTone(x)) return kInf;
    const double e = std::fabs(m - x);
    double f = 18 * consonance_gap(e) + 1.1 * std::fabs(x - p);
    if (prev) f += 0.5 * std::fabs(x - *prev);
    if (next) f += 0.3 * std::fabs(x - *next);
    // With no chord known every pitch gets the same bonus, so it cancels out; with one, a chord
    // tone leads by 58.
    if (!hasChord() || chordTone(x)) f -= 12;
    else f += 46;
    if (e == 1 || e == 6) f += 3400;
    if (e == 2) f += 2200;
    if (e < 3) f += 2600;
    if (prev) {
      const double h = std::fabs(x - *prev);
      // Only the leap from the previous note is charged here. An exact octave pays 180 + 24 + 120
      // = 324, thirteen semitones 180 + 48 = 228.
      if (h >= 12) f += 180 + 24 * (h - 11);
      if (h == 12) f += 120;
    }
    return f;
  }
};

// Decides whether a note is touched at all; one that is not severe keeps its pitch even if a
// cheaper one exists. Distances are exact, so 6 is severe while 18 is not.
bool severe(const Repair& n) {
  const double d = std::fabs(n.m - n.p);
  if (n.p >= n.m) return true;
  if (n.p < n.m && (d == 1 || d == 2 || d == 6)) return true;
  return n.scale && !n.scaleTone(n.p);
}

// Gathers pitches without regard to range, scale or melody, which the caller filters. The order
// matters, since it settles ties in the stable ranking later.
std::vector<double> candidates(const Repair& n) {
  std::vector<double> out{n.p};
  std::vector<double> anchors{n.p};
  if (n.prev) anchors.push_back(*n.prev);
  if (n.next) anchors.push_back(*n.next);
  for (const double a : anchors)
    for (const double s : kSteps) add_unique(out, a + s);
  for (const double k : kConsonant) add_unique(out, n.m - k);
  if (n.hasChord()) {
    std::vector<double> chord_anchors{n.p, n.m - 3, n.m - 4, n.m - 5};
    if (n.prev) chord_anchors.push_back(*n.prev);
    if (n.next) chord_anchors.push_back(*n.next);
    for (const double a : chord_anchors)
      for (const double c : *n.chord) {
        // Places the chord class in six octaves around the anchor: anchor 59 gives octave 4, so
        // class 0 yields 12, 24, 36, 48, 60 and 72.
        const double o = std::floor(a / 12.0);
        for (int k = -3; k <= 2; ++k) add_unique(out, 12 * (o + k) + c);
      }
  }
  return out;
}

// The scale tone under the melody inside [L, H] nearest the note, scanning
// downward inside the MIDI range.
std::optional<double> fallback(const Repair& n) {
  if (std::isnan(n.m) || std::isnan(n.H)) return std::nullopt;
  double x = std::min(n.m - 1, n.H);
  // A start at plus infinity would never come down, as subtracting 1 leaves it unchanged.
  if (!std::isfinite(x)) return std::nullopt;
  // Drops by whole semitones to keep the fraction: 130.5 becomes 126.5. It also limits the loop to
  // 128 steps.
  if (x > kMaxPitch) x -= std::ceil(x - kMaxPitch);
  std::optional<double> best;
  for (; x >= n.L && x >= 0; x -= 1) {
    if (!n.scaleTone(x)) continue;
    const double d = std::fabs(x - n.p);
    // Strictly nearer, so of two tones equally far the higher, met first, is kept.
    if (!best || d < std::fabs(*best - n.p)) best = x;
    // For whole pitches nothing nearer can follow, since the note's own pitch was already a
    // candidate and found illegal.
    if (d <= 1) break;
  }
  return best;
}

void clean_note(const SingleBelowSevereArgs& a, const ChordStates& chords,
                const std::optional<std::vector<double>>& scale, double tonic, std::vector<types::Note>& notes,
                std::size_t i) {
  const double t = notes[i].start;
  Repair n{notes[i].pitch,
         tune_lookup::tune_by_index(a.melodyNotes, i, t),
         a.harmonyMinPitchBass,
         a.getVoiceMaxPitchBelow,
         i > 0 ? std::optional<double>(notes[i - 1].pitch) : std::nullopt,
         i + 1 < notes.size() ? std::optional<double>(notes[i + 1].pitch) : std::nullopt,
         chord_at(chords, t, tonic),
         scale};
  if (!severe(n)) return;
  std::vector<double> legal;
  for (const double x : candidates(n))
    if (n.legal(x)) legal.push_back(x);
  // A narrow range can shut out every candidate; one scanned tone then stands in, and without one
  // the note is left alone.
  if (legal.empty()) {
    const auto x = fallback(n);
    if (!x) return;
    legal.push_back(*x);
  }
  // Ties keep the order of `candidates`, and NaN costs go last.
  tsr::stable_sort_by_key_nan_last(legal, [&n](double x) { return n.quick(x); });
  if (legal.size() > kRanked) legal.resize(kRanked);
  // Infinite when the present pitch is itself illegal, so a legal candidate of finite cost then
  // clears the minimum gain.
  const double own = n.full(n.p);
  double best = n.p;
  double best_cost = own;
  for (const double x : legal) {
    const double f = n.full(x);
    // The small margin stops rounding noise from displacing a candidate that ranked earlier.
    if (f + 1e-6 < best_cost) {
      best = x;
      best_cost = f;
    }
  }
  // A severe note still stays where it is if the best move saves less than the minimum.
  if (best != n.p && own - best_cost >= kMinGain) notes[i].pitch = best;
}

}  // namespace

void run_output_adapter_single_below_severe_cleanup_pass(std::vector<OutputHarmonyVoice>& voices,
                                                         const SingleBelowSevereArgs& args) {
  // Moves severe notes of the one voice below the melody to a consonant scale tone under it.
  const auto& p = args.preset;
  if (!(is(p, "counterpoint") || is(p, "gospel-voicings") || is(p, "quartal-voicings") ||
        is(p, "smooth-pop-chords")))
    return;
  if (args.melodyNotes.empty() || !is(args.placement, "below") || voices.size() != 1) return;
  std::optional<std::vector<double>> scale;
  // An empty scale is treated as no scale; otherwise no pitch would be in scale and every note
  // would be severe.
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    scale.emplace();
    for (const double x : *args.scalePitchClasses) add_unique(*scale, pitch_class(x));
  }
  const double tonic = args.tonic.value_or(0);
  auto& notes = voices.front().notes;
  const ChordStates chords(args.chordStates,
                           [](const output_adapter_pass_values::FamilyChordState& s) { return s.position; });
  for (std::size_t i = 0; i < notes.size(); ++i) clean_note(args, chords, scale, tonic, notes, i);
}

std::vector<OutputHarmonyVoice> single_below_severe_probe(const SingleBelowSevereProbeInput& input) {
  // Works on a copy, so the probe's input keeps its pitches.
  std::vector<OutputHarmonyVoice> voices = input.voices;
  std::vector<output_adapter_pass_values::FamilyChordState> states;
  for (const auto& s : input.chordStates) states.push_back({s.position, s.chord, s.voicing});
  SingleBelowSevereArgs args;
  args.tonic = input.tonic;
  args.chordStates = states;
  output_adapter_probe_inputs::view_probe_values(args, input);
  args.harmonyMinPitchBass = input.harmonyMinPitchBass;
  args.getVoiceMaxPitchBelow = input.getVoiceMaxPitchBelow;
  run_output_adapter_single_below_severe_cleanup_pass(voices, args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_single_below_severe_cleanup
