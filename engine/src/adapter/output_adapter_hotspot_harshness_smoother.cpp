/*
 * Prices each harmony note against the melody and the other voices and moves a harsh one to a
 * cheaper pitch nearby. A run derives one context from its arguments, asks the gate whether the
 * preset is served, then sweeps over voices and notes in order. For a note, the harshness score
 * and the price of its present pitch decide whether to look further; the price then ranks the
 * candidates. Pitches are written in place, so later notes are judged against those already moved.
 * Price and harshness repeat many of the same interval tests with their own weights, so a changed
 * threshold has to be considered in both.
 */
#include "adapter/output_adapter_hotspot_harshness_smoother.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/output_adapter_optional_text.hpp"
#include "adapter/output_adapter_probe_inputs.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "request/tune_lookup.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_hotspot_harshness_smoother {

namespace {

namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;
using rp::VoiceDir;

constexpr double kInf = std::numeric_limits<double>::infinity();
// The highest MIDI note number; the search for scale tones above the melody stops here even under
// a higher ceiling.
constexpr double kMaxPitch = 127;

// Callers pass absolute differences, so this folds an interval into one octave: 14 becomes 2.
double rem(double x) { return jsmath::js_rem12(x); }

using output_adapter_optional_text::is;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;
using pitch_arithmetic::semitone_distance;
using pitch_arithmetic::whole_tone_distance;

// Everything one call derives once from its arguments.
struct Ctx {
  // Held by reference, so a context must not outlive the arguments it was built from.
  const HotspotHarshnessArgs& args;
  std::size_t n = 0;
  // Stays empty for an absent or empty scale, and inScale then accepts every pitch.
  std::optional<std::span<const double>> scale;
  bool aboveStack = false;
  bool smoothPopPair = false;
  // The presets the costs ask about at every candidate.
  bool quartal = false;
  bool close = false;
  bool smoothPop = false;
  output_adapter_chord_metadata::KnownChordTable known;
  std::vector<VoiceDir> sides;  // of voices 0 .. count - 1

  Ctx(const HotspotHarshnessArgs& a, std::size_t count) : args(a), n(count), known(a.chordStates) {
    if (a.scalePitchClasses && !a.scalePitchClasses->empty()) scale = *a.scalePitchClasses;
    quartal = preset("quartal-voicings");
    close = preset("close-harmony");
    smoothPop = preset("smooth-pop-chords");
    // Reads close and quartal, so both must be set before this line. The flag makes voice order a
    // hard limit, adds rub penalties under a high melody, and gives the run a third sweep.
    aboveStack = placement("above") && n >= 2 &&
                 (close || preset("gospel-voicings") || quartal || preset("simple-harmony-3rds"));
    // For this pair the rule that above voices stay over the melody is relaxed when there is
    // little room.
    smoothPopPair = smoothPop && placement("above") && n == 2;
    for (std::size_t v = 0; v < count; ++v) sides.push_back(rp::get_voice_dir(args.rangeContext, v));
  }

  bool preset(std::string_view id) const { return is(args.preset, id); }
  bool placement(std::string_view id) const { return is(args.placement, id); }
  bool inScale(double x) const { return !scale || contains(*scale, pitch_class(x)); }
  // The fallback serves an index past the voice count, which a caller of the public cost function
  // can pass in.
  VoiceDir side(std::size_t v) const { return v < sides.size() ? sides[v] : rp::get_voice_dir(args.rangeContext, v); }
  // The index is compared as a double, so a fractional or NaN bassVoiceIdx matches no voice and
  // they take the upper floor.
  double floor(std::size_t v) const {
    return static_cast<double>(v) == args.bassVoiceIdx ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
  }
  double ceiling(std::size_t v) const { return rp::get_voice_max_pitch(args.rangeContext, side(v), v); }
};

// The pitch of a voice with notes sounding with note i starting at t.
double pitch_at(const OutputHarmonyVoice& voice, std::size_t i, double t) {
  // Voices are taken to run note for note, so index i is tried first and t matters just for a
  // voice with fewer notes. The voice must not be empty, because the last fallback reads note 0;
  // callers skip empty voices.
  const auto& notes = voice.notes;
  if (i < notes.size()) return notes[i].pitch;
  return notes[output_adapter_note_lookup::nearest_start_index(notes, t).value_or(0)].pitch;
}

// Whether x for voice j and y for voice k break the same-side order: above
// voices rise with their index, below voices fall with it.
bool out_of_order(const Ctx& c, std::size_t j, double x, std::size_t k, double y) {
  if (j == k) return false;
  const VoiceDir sj = c.side(j);
  if (sj != c.side(k)) return false;
  // Equal pitches break the order too: above voices 0 and 1 both on 67 are out of order.
  if (sj == VoiceDir::Above) return j < k ? x >= y : y >= x;
  return j < k ? y >= x : x >= y;
}

// At least two scale tones fit strictly between the melody and the ceiling.
bool room_for_two_above(const Ctx& c, double m, double U) {
  if (!std::isfinite(m)) return false;
  if (!c.scale) return U >= m + 2;
  int count = 0;
  for (int s = 1; s <= 128 && count < 2; ++s) {
    const double x = m + s;
    // A tone on the ceiling itself still counts. In C major over a melody of 72, a ceiling of 76
    // gives 74 and 76, which is enough; a ceiling of 75 gives 74 alone.
    if (x > U || x > kMaxPitch) break;
    if (x >= 0 && c.inScale(x)) ++count;
  }
  return count >= 2;
}

// Hard limits come first and return infinity; what passes them is priced by distance, chord
// membership and clashes. The sum can be negative: a chord tone that stays put and clashes with
// nothing costs -3.
double cost(const Ctx& c, const std::vector<OutputHarmonyVoice>& voices, const HotspotCandidate& q) {
  const std::size_t j = q.voiceIdx;
  const double x = q.candidate;
  const double m = q.melodyPitch;
  const VoiceDir s = c.side(j);
  const bool below = s == VoiceDir::Below;
  const double dm = std::fabs(x - m);
  const double rm = rem(dm);
  const bool quartal = c.quartal;
  const bool close = c.close;

  double U = c.ceiling(j);
  if (c.smoothPopPair && !below && m >= 90) U = 112;
  // Written as a negated range test so that a NaN pitch or limit is refused as well.
  if (!(c.floor(j) <= x && x <= U)) return kInf;
  if (below && !(x < m)) return kInf;
  // An above voice must stay over the melody unless the ceiling is at most a semitone above it:
  // with a ceiling of 84, a melody of 83 lifts the rule and one of 82 does not.
  if (!below && !c.smoothPopPair && !(U - 1 <= m) && !(x > m)) return kInf;
  if (!below && c.smoothPopPair && room_for_two_above(c, m, U) && !(x > m)) return kInf;
  // This also makes an out-of-scale present pitch infinite, which lets the note move without
  // having to beat the margin.
  if (!c.inScale(x)) return kInf;
  if (quartal && below && semitone_distance(rm)) return kInf;

  // Distance from the present pitch is the base price, so among equally smooth pitches the nearest
  // wins.
  double total = std::fabs(x - q.current);
  // Chord membership is worth 7 semitones of travel: a chord tone 5 away costs 2, less than the 5
  // of another tone 1 away. Without a known chord neither applies.
  if (q.chordTones && !q.chordTones->empty()) total += contains(*q.chordTones, pitch_class(x)) ? -3 : 4;

  if (semitone_distance(rm)) total += 600;
  if (c.aboveStack && !below && dm <= 6 && m >= 79 && whole_tone_distance(rm)) total += 160;
  if (close) {
    if (dm <= 5 && whole_tone_distance(rm)) total += 120;
    if (dm <= 9 && rm == 6) total += 160;
  }
  // Adds to the 600 above: in this preset 73 over a melody of 72 pays 700 for that clash.
  if (quartal && dm <= 11 && (semitone_distance(rm) || whole_tone_distance(rm))) total += 100;

  for (std::size_t k = 0; k < voices.size(); ++k) {
    if (k == j || voices[k].notes.empty()) continue;
    const double o = pitch_at(voices[k], q.noteIdx, q.start);
    const double dco = std::fabs(x - o);
    const double rco = rem(dco);
    const double dom = std::fabs(o - m);
    const double rom = rem(dom);
    const VoiceDir sk = c.side(k);
    const bool same = s == sk;
    const bool both_above = same && !below;
    const bool both_below = same && below;
    if (x == o) total += 350;
    if (semitone_distance(rco)) total += 360;
    if (out_of_order(c, j, x, k, o)) {
      // In these modes crossing or meeting a same-side voice is forbidden. Elsewhere a same-side
      // unison pays 350 for the shared pitch and 300 for the order.
      if (c.aboveStack || (quartal && below)) return kInf;
      total += 300;
    } else if (c.aboveStack && both_above && m >= 79) {
      // These rubs are charged when the order holds, as a broken order has already returned
      // infinity in above-stack mode.
      if (dom <= 6 && whole_tone_distance(rom) && dco <= 5) total += 220;
      if (dco <= 6 && whole_tone_distance(rco)) total += 140;
      if (dco <= 6 && rco == 6) total += 190;
    }
    // Close spacing is charged by register here: the lower of the two pitches must be at 55 or
    // under.
    if (c.smoothPop && both_below && std::min(x, o) <= 55 && dco <= 2) total += 220;
    if (quartal && both_below && std::max(x, o) <= 58 && dco <= 3) total += 120;
    if (close && same && dco <= 8) {
      if (rco == 6) total += 280;
      if (whole_tone_distance(rco)) total += 100;
    }
  }

  // Drifting far under the melody costs 4 per semitone beyond 16: 20 below adds 16, and the cap of
  // 120 is reached at 46 below.
  if (quartal && below && m - x > 16) total += std::min(4 * (m - x - 16), 120.0);
  return total;
}

// Whether the pass serves this preset, placement and voice count.
bool gate(const Ctx& c) {
  // Presets not named here are refused. Counterpoint passes with two or more voices above but is
  // no above stack, so it gets two sweeps and the wider margin.
  const std::size_t n = c.n;
  const bool above = c.placement("above");
  const bool below = c.placement("below");
  if (c.close) return (above && n >= 2) || (below && n == 2);
  if (c.preset("gospel-voicings") || c.preset("simple-harmony-3rds") || c.preset("counterpoint"))
    return above && n >= 2;
  if (c.quartal) return (above && n >= 2) || (below && n >= 3);
  if (c.smoothPop) return (above && n >= 2) || (below && n >= 1) || (c.placement("both") && n >= 2);
  return false;
}

// Root, third and fifth pitch classes of the latest known chord starting at
// or before t (with a small tolerance); a later state wins a tie.
std::optional<std::vector<double>> chord_tones_at(const Ctx& c, double t, double tonic) {
  // Without a known chord the candidates come from the fixed offsets alone.
  const auto* state = c.known.at(t);
  if (!state) return std::nullopt;
  return output_adapter_chord_metadata::simple_triad_classes(state->chord, tonic);
}

// Counts points for clashes at the present pitch, leaving out range, scale, chord and travel. Zero
// means the note is left alone, provided its price is finite.
int harshness(const Ctx& c, const std::vector<OutputHarmonyVoice>& voices, std::size_t j, std::size_t i, double h,
              double m, double t) {
  const double d = std::fabs(h - m);
  const double r = rem(d);
  const VoiceDir s = c.side(j);
  int score = 0;
  if (semitone_distance(r)) score += 2;
  if (c.aboveStack && s == VoiceDir::Above && d <= 6 && m >= 79 && whole_tone_distance(r)) score += 1;
  if (c.close) {
    if (d <= 5 && whole_tone_distance(r)) score += 1;
    if (d <= 9 && r == 6) score += 1;
  }
  if (c.quartal) {
    // A semitone clash with the melody thus scores 4 in this preset, a close whole-tone one 1.
    if (semitone_distance(r)) score += 2;
    else if (d <= 11 && whole_tone_distance(r)) score += 1;
  }
  for (std::size_t k = 0; k < voices.size(); ++k) {
    if (k == j || voices[k].notes.empty()) continue;
    const double o = pitch_at(voices[k], i, t);
    const double d2 = std::fabs(h - o);
    const double r2 = rem(d2);
    const double dom = std::fabs(o - m);
    const double rom = rem(dom);
    const bool same = s == c.side(k);
    if (h == o) score += 2;
    if (semitone_distance(r2)) score += 2;
    // Two same-side voices on one pitch score 4: 2 for the unison and 2 for the order.
    if (out_of_order(c, j, h, k, o)) score += 2;
    if (c.aboveStack && same && s == VoiceDir::Above && m >= 79) {
      if (dom <= 6 && whole_tone_distance(rom) && d2 <= 5) score += 1;
      if (d2 <= 6 && (whole_tone_distance(r2) || r2 == 6)) score += 1;
    }
    if (c.smoothPop && same && s == VoiceDir::Below && std::min(h, o) <= 55 && d2 <= 2) score += 1;
    if (c.quartal && same && s == VoiceDir::Below && std::max(h, o) <= 58 && d2 <= 3) score += 1;
    if (c.close && same && d2 <= 8) {
      if (r2 == 6) score += 2;
      if (whole_tone_distance(r2)) score += 1;
    }
  }
  return score;
}

// In above-stack mode only a rub against the melody or a close same-side
// neighbour at a high melody counts as a hotspot.
bool above_stack_hotspot(const Ctx& c, const std::vector<OutputHarmonyVoice>& voices, std::size_t j, std::size_t i,
                         double h, double m, double t) {
  // Under a melody below 79 the answer is no, so an above-stack note stays there even when its
  // price is infinite.
  if (m < 79) return false;
  const double d = std::fabs(h - m);
  const double r = rem(d);
  if (semitone_distance(r) || (d <= 6 && whole_tone_distance(r))) return true;
  for (std::size_t k = 0; k < voices.size(); ++k) {
    if (k == j || voices[k].notes.empty() || c.side(k) != c.side(j)) continue;
    const double o = pitch_at(voices[k], i, t);
    const double d2 = std::fabs(h - o);
    const double r2 = rem(d2);
    if (d2 <= 6 && (semitone_distance(r2) || whole_tone_distance(r2) || r2 == 6)) return true;
    const double dom = std::fabs(o - m);
    if (dom <= 6 && d2 <= 5 && whole_tone_distance(rem(dom))) return true;
  }
  return false;
}

// Nearest first and down before up; on equal prices the earlier candidate is kept, so this order
// settles ties.
constexpr std::array<double, 20> kOffsets{-1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7, -8, 8, -9, 9, -12, 12};

// Lists the present pitch, the offsets around it, then the chord tones in five octaves: for 64 and
// pitch class 0 these are 36, 48, 60, 72 and 84. Nothing is range-checked here, since the price
// rejects what is not allowed.
std::vector<double> candidates(double h, const std::optional<std::vector<double>>& tones) {
  std::vector<double> out{h};
  const auto add = [&out](double x) {
    if (std::find(out.begin(), out.end(), x) == out.end()) out.push_back(x);
  };
  for (const double o : kOffsets) add(h + o);
  if (tones) {
    const double base = std::floor(h / 12.0);
    for (const double tone : *tones)
      for (int k = -2; k <= 2; ++k) add(12 * (base + k) + tone);
  }
  return out;
}

// Returns true when the note moved.
bool smooth_note(const Ctx& c, std::vector<OutputHarmonyVoice>& voices, std::size_t j, std::size_t i, double tonic) {
  const double h = voices[j].notes[i].pitch;
  const double t = voices[j].notes[i].start;
  const double m = tune_lookup::tune_at(c.args.melodyNotes, i, true, t);
  const double d = std::fabs(h - m);
  const double r = rem(d);
  // With this flag a quartal note below is considered just when it makes a semitone clash with the
  // melody.
  if (c.args.quartalBelowHardMelodyOnly && c.quartal && c.placement("below") &&
      !semitone_distance(r))
    return false;
  const auto tones = chord_tones_at(c, t, tonic);
  HotspotCandidate q{j, i, h, h, m, t, tones};
  const double K = cost(c, voices, q);
  const int S = harshness(c, voices, j, i, h, m, t);
  // A forbidden pitch goes on to the search even when nothing about it is harsh.
  if (std::isfinite(K) && S == 0) return false;
  if (c.aboveStack && !above_stack_hotspot(c, voices, j, i, h, m, t)) return false;

  // An infinite present price is replaced by a large finite one, so that ordinary candidates can
  // beat it.
  double best_cost = std::isfinite(K) ? K : 1000000;
  std::optional<double> best;  // none: the note stays
  for (const double x : candidates(h, tones)) {
    q.candidate = x;
    const double k = cost(c, voices, q);
    if (!std::isfinite(k)) continue;
    if (k + 1e-6 < best_cost) {
      best_cost = k;
      best = x;
    }
  }
  // The saving must exceed the margin, which keeps notes from moving for small gains: a drop from
  // 10 to -1 is enough for 8 but not for 20. A forbidden pitch needs no margin.
  const double margin = (c.close || c.aboveStack) ? 8 : 20;
  if (!best || *best == h || !(!std::isfinite(K) || K > best_cost + margin)) return false;
  voices[j].notes[i].pitch = *best;
  return true;
}

}  // namespace

// Prices one pitch without asking the gate, and builds a fresh context on each call.
double hotspot_candidate_cost(const std::vector<OutputHarmonyVoice>& voices, const HotspotHarshnessArgs& args,
                              const HotspotCandidate& candidate) {
  const Ctx c(args, voices.size());
  return cost(c, voices, candidate);
}

void run_output_adapter_hotspot_harshness_smoother(std::vector<OutputHarmonyVoice>& voices,
                                                   const HotspotHarshnessArgs& args) {
  // Moves hotspot notes (harsh against the melody or another voice) to the cheapest nearby pitch.
  const Ctx c(args, voices.size());
  if (args.melodyNotes.empty() || !gate(c)) return;
  const double tonic = args.tonic.value_or(0);
  const int sweeps = c.aboveStack ? 3 : 2;
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    bool changed = false;
    // smooth_note stands left of the || so that it still runs once something has changed; swapped,
    // the sweep would stop moving notes after the first.
    for (std::size_t j = 0; j < voices.size(); ++j)
      for (std::size_t i = 0; i < voices[j].notes.size(); ++i) changed = smooth_note(c, voices, j, i, tonic) || changed;
    // A sweep without a move leaves the same voices for the next one, so further sweeps would find
    // nothing.
    if (!changed) break;
  }
}

std::vector<OutputHarmonyVoice> hotspot_harshness_smoother_probe(const HotspotHarshnessProbeInput& input) {
  std::vector<OutputHarmonyVoice> voices = input.voices;
  const auto rc = output_adapter_probe_inputs::range_context_of(input);
  // The arguments only borrow this list and the context's values, so it has to live until the run
  // returns.
  std::vector<output_adapter_pass_values::ChordStateRecord> states;
  for (const auto& s : input.chordStates) states.push_back({s.position, s.chord});
  HotspotHarshnessArgs args;
  args.tonic = input.tonic;
  output_adapter_probe_inputs::view_probe_values(args, input);
  args.chordStates = states;
  args.rangeContext = rc;
  args.bassVoiceIdx = input.bassVoiceIdx;
  args.harmonyMinPitchBass = input.harmonyMinPitchBass;
  args.harmonyMinPitchUpper = input.harmonyMinPitchUpper;
  args.quartalBelowHardMelodyOnly = input.quartalBelowHardMelodyOnly;
  run_output_adapter_hotspot_harshness_smoother(voices, args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_hotspot_harshness_smoother
