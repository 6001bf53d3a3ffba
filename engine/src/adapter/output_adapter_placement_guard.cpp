/*
 * Moves harmony notes to their side of the melody and into a floor and ceiling that depend on
 * preset, placement, voice index and melody pitch. The entry point builds one Ctx, per_note_phase
 * then lets guard_note fit each note by itself, and group_phase finally orders the voices of one
 * side against each other at each position. Both phases write pitches straight into the shared
 * voice list, so later steps see earlier results, while starts and durations stay untouched. A
 * search that finds no candidate leaves the pitch reached so far.
 */
#include "adapter/output_adapter_placement_guard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/output_adapter_optional_text.hpp"
#include "adapter/output_adapter_probe_inputs.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "adapter/output_adapter_ranking.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "request/tune_lookup.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_placement_guard {

namespace {

namespace rp = output_adapter_range_policy;
namespace rs = output_adapter_range_semantics;
using output_adapter_types::OutputHarmonyVoice;
using rp::VoiceDir;

constexpr double kMinPitch = 0;
constexpr double kMaxPitch = 127;
// Octave loops never need more steps than this inside the MIDI range.
constexpr int kMaxOctaveSteps = 12;
// Unit-step loops never need more steps than this inside the MIDI range.
constexpr int kMaxUnitSteps = 128;

using output_adapter_optional_text::is;
using output_adapter_optional_text::owned;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

// Everything one call derives once from its arguments.
struct Ctx {
  const PlacementGuardArgs& args;
  std::size_t n = 0;
  // Left unset when the caller gives no scale or an empty one; scaleTone then accepts every pitch.
  std::optional<std::vector<double>> scale;  // pitch classes, first-seen order
  double belowCount = 0;

  bool preset(std::string_view id) const { return is(args.preset, id); }
  bool placement(std::string_view id) const { return is(args.placement, id); }
  bool triadsOrSatb() const { return preset("basic-triads") || preset("four-part-satb"); }
  double aboveCount() const { return args.aboveVoiceCount.value_or(1); }

  bool scaleTone(double x) const { return !scale || contains(*scale, pitch_class(x)); }

  // Chord entries of the per-note phase are compared as they are.
  bool chordTone(std::size_t i, double x) const {
    const auto& cpc = args.chordPitchClassesByPosition;
    // A position without chord data accepts every pitch, so the chord test restricts only where a
    // chord is known.
    if (!cpc || cpc->size() <= i || (*cpc)[i].empty()) return true;
    return contains((*cpc)[i], pitch_class(x));
  }
};

// Returns the floor of the first row whose top is at or above m, so rows must be listed with
// rising tops. With rows {42, 33}, {45, 35}, {48, 36}, a melody pitch of 47 gives 36; above the
// last top, `higher` applies.
double band(double m, std::initializer_list<std::pair<double, double>> rows, double higher) {
  for (const auto& [top, floor] : rows)
    if (m <= top) return floor;
  return higher;
}

// The floor of voice v at melody pitch m on side s.
double voice_floor(const Ctx& c, std::size_t v, double m, VoiceDir s) {
  const PlacementGuardArgs& a = c.args;
  const double vi = static_cast<double>(v);
  const bool bass = vi == a.bassVoiceIdx;
  const bool below = s == VoiceDir::Below;
  const double up = a.harmonyMinPitchUpper;
  const double lo = a.harmonyMinPitchBass;
  if (c.preset("counterpoint") && below) {
    if (c.n > 1 && !bass) return band(m, {{42, 33}, {45, 35}, {48, 36}, {52, 38}}, up);
    return band(m, {{42, 29}, {45, 31}, {48, 33}, {52, 35}}, lo);
  }
  if (c.placement("below") && below && c.n == 1) return band(m, {{44, 30}, {52, 32}, {60, 34}}, lo);
  if (c.triadsOrSatb()) {
    if (!below) return up;
    const double av = c.aboveCount();
    if (c.placement("both")) {
      if (c.n == 2 && bass) return band(m, {{45, 31}, {48, 33}, {52, 34}, {55, 35}}, lo);
      if (c.n > 2 && vi >= av && bass) return band(m, {{45, 31}, {48, 33}, {52, 34}, {55, 35}}, lo);
      // With voices on both sides, index av is the first voice below the melody; it gets its own
      // rows unless it is also the bass.
      if (c.n > 2 && vi == av && !bass) return band(m, {{45, 33}, {48, 34}, {52, 35}, {55, 36}}, up);
    }
    if (c.placement("below")) {
      if (c.n == 3) {
        // Three voices below use a fixed 40 once the melody passes 55, not the configured bass or
        // upper floor.
        if (bass) return band(m, {{45, 29}, {48, 31}, {52, 33}, {55, 35}}, 40);
        if (v == 1) return band(m, {{45, 33}, {48, 34}, {52, 35}, {55, 36}}, 40);
        return band(m, {{45, 36}, {48, 37}, {52, 38}, {55, 39}}, 40);
      }
      if (c.n == 2) {
        if (bass) return band(m, {{42, 29}, {46, 31}, {50, 33}, {55, 35}}, lo);
        return band(m, {{42, 33}, {46, 35}, {50, 36}, {55, 38}}, up);
      }
    }
  }
  return bass ? lo : up;
}

// The ceiling of voice v at melody pitch m: the range ceiling unless the
// preset has an adaptive one.
double voice_ceiling(const Ctx& c, std::size_t v, double m, VoiceDir s, double cr) {
  const PlacementGuardArgs& a = c.args;
  const double n = static_cast<double>(c.n);
  const double vi = static_cast<double>(v);
  const bool above = s == VoiceDir::Above;
  const double strict = a.harmonyMaxAboveStrictParallel.value_or(cr);
  if (c.preset("basic-triads") && above)
    return rs::resolve_basic_triads_compact_upper_support_max_pitch(
        {owned(a.placement), n, vi, c.aboveCount(), VoiceDir::Above, m, cr});
  if (c.preset("smooth-pop-chords") && above)
    return rs::resolve_smooth_pop_adaptive_above_max_pitch({owned(a.placement), n, vi, c.aboveCount(), s, m, cr, strict});
  if (c.preset("quartal-voicings") && a.harmonyMaxAboveStrictParallel) {
    if (above)
      return rs::resolve_quartal_adaptive_above_max_pitch({owned(a.placement), n, vi, c.aboveCount(), s, m, cr, strict});
    // The voice's index counted among the voices below: with one voice above, voice 2 has ordinal
    // 1. It stays empty for other placements.
    std::optional<double> ordinal;
    if (c.placement("both")) ordinal = vi - c.aboveCount();
    else if (c.placement("below")) ordinal = vi;
    return rs::resolve_quartal_adaptive_below_max_pitch({owned(a.placement), c.belowCount, ordinal, m, cr, strict});
  }
  if (c.preset("simple-harmony-3rds"))
    return rs::resolve_classic_harmony_3rds_adaptive_max_pitch({owned(a.placement), n, s, m, cr});
  return cr;
}

// The candidate nearest p strictly on `side` of m within [F, ceiling].
std::optional<double> side_search(const Ctx& c, VoiceDir side, double m, double p, double F, double ceiling) {
  if (!std::isfinite(m)) return std::nullopt;
  std::vector<double> cands;
  if (c.scale) {
    const double base = std::floor(m / 12.0);
    // Spreads each scale tone over nine octaves around the melody; the range and side tests below
    // then thin the list. For C major with m = 64 and p = 67, the result below the melody is 62.
    for (double pc : *c.scale)
      for (double o = base - 4; o <= base + 4; o += 1) cands.push_back(12 * o + pc);
  } else {
    for (int k = 1; k <= 24; ++k) cands.push_back(side == VoiceDir::Below ? m - k : m + k);
  }
  std::vector<double> kept;
  for (double x : cands) {
    if (!(F <= x && x <= ceiling && x >= kMinPitch && x <= kMaxPitch)) continue;
    if (side == VoiceDir::Below ? x < m : x > m) kept.push_back(x);
  }
  if (kept.empty()) return std::nullopt;
  // The sort is stable, so of two candidates equally far from p the one generated first wins: the
  // one closer to the melody when there is no scale, otherwise scale order decides.
  std::stable_sort(kept.begin(), kept.end(),
                   [p](double x, double y) { return tsr::nan_last_less(std::fabs(x - p), std::fabs(y - p)); });
  return kept.front();
}

// Calls f(x) for x = m+1, m+2, ... up to `ceiling`, inside the MIDI range.
template <class F>
void scan_above(double m, double ceiling, F&& f) {
  if (!std::isfinite(m)) return;
  for (double x = m + 1; x <= ceiling && x <= kMaxPitch; x += 1)
    if (x >= kMinPitch) f(x);
}

// A missing neighbour sets no limit; otherwise the leap must stay under an octave.
bool near(const std::optional<double>& other, double x) { return !other || std::fabs(x - *other) < 12; }

constexpr std::array<double, 6> kConsonant{3, 4, 5, 7, 8, 9};

// Charges 0, 3, 6, 9, 12 and 15 for 3, 4, 5, 7, 8 and 9 semitones, so smaller intervals are
// preferred. Callers also use the mere presence of a value as the consonance test; the charge of 0
// for a minor third still counts as consonant. Wider intervals are not folded into the octave and
// give no value.
std::optional<double> consonant_charge(double interval) {
  for (std::size_t k = 0; k < kConsonant.size(); ++k)
    if (interval == kConsonant[k]) return 3.0 * static_cast<double>(k);
  return std::nullopt;
}

// Semitone clashes count in every octave, so 13 is harsh like 1, while a tritone counts only
// inside the octave: 6 is harsh, 18 is not.
bool harsh(double e) {
  const double r = jsmath::js_rem12(e);
  return r == 1 || r == 11 || (e <= 8 && r == 6);
}

// The pitch of `other` sounding with note i starting at t.
std::optional<double> partner_pitch(const OutputHarmonyVoice& other, std::size_t i, double t) {
  if (other.notes.empty()) return std::nullopt;
  // Pairs notes by index first and falls back to the nearest start only when the other voice has
  // fewer notes.
  if (i < other.notes.size()) return other.notes[i].pitch;
  return other.notes[*output_adapter_note_lookup::nearest_start_index(other.notes, t)].pitch;
}

void guard_note(const Ctx& c, std::vector<OutputHarmonyVoice>& voices, std::size_t v, std::size_t i, VoiceDir s,
                double cr, double co) {
  auto& notes = voices[v].notes;
  double p = notes[i].pitch;
  if (!std::isfinite(p)) return;
  const double t = notes[i].start;
  const double d = notes[i].duration;
  // Notes are handled in index order, so prev is already guarded while next still has its incoming
  // pitch.
  const std::optional<double> prev = i > 0 ? std::optional<double>(notes[i - 1].pitch) : std::nullopt;
  const std::optional<double> next = i + 1 < notes.size() ? std::optional<double>(notes[i + 1].pitch) : std::nullopt;
  const bool below = s == VoiceDir::Below;
  const double m = tune_lookup::tune_under(c.args.melodyNotes, i, below, false, t, t + d);
  const double F = voice_floor(c, v, m, s);
  const double C = voice_ceiling(c, v, m, s, cr);
  const bool single_above = c.preset("basic-triads") && c.placement("above") && c.n == 1 && !below;
  const auto good = [&](double x) { return c.scaleTone(x) && c.chordTone(i, x); };

  bool keep_high = false;
  bool keep_below = false;
  if (single_above) {
    const double strict = c.args.harmonyMaxAboveStrictParallel.value_or(C);
    // A consonant scale and chord tone may stay above the ceiling, which switches off the downward
    // octave fitting below.
    keep_high = p > C && p <= strict + 14 && consonant_charge(p - m) && good(p);
    if (p < m && m - p >= 3 && m - p <= 9 && good(p) && (prev || next)) {
      // A consonant note under the melody stays there only if no scale and chord tone above the
      // melody lies within an octave of both neighbours; otherwise it is moved up.
      bool reachable = false;
      scan_above(m, C, [&](double x) { reachable = reachable || (good(x) && near(prev, x) && near(next, x)); });
      keep_below = !reachable;
    }
  }

  // Octave fitting into [F, C].
  for (int k = 0; k < kMaxOctaveSteps && p < F && p + 12 <= C; ++k) p += 12;
  // Drops an octave only if the result keeps the floor. In a range narrower than an octave, such
  // as 50 to 58, a pitch of 60 stays, since 48 would be too low.
  if (!keep_high)
    for (int k = 0; k < kMaxOctaveSteps && p > C && !(p - 12 < F); ++k) p -= 12;

  if (below) {
    for (int k = 0; k < kMaxOctaveSteps && p >= m && !(p - 12 < F); ++k) p -= 12;
    // A unison with the melody also counts as the wrong side. The near side is searched first; the
    // far side, with its own ceiling co, is used only when nothing fits below.
    if (p >= m) {
      if (auto x = side_search(c, VoiceDir::Below, m, p, F, C)) p = *x;
      else if (auto y = side_search(c, VoiceDir::Above, m, p, F, co)) p = *y;
    }
    notes[i].pitch = p;
    return;
  }

  // Consonant placement of a single voice above.
  std::optional<double> consonant;
  if (single_above && p <= m) {
    struct Cand {
      double x, cost;
      bool chord;
    };
    std::vector<Cand> cands;
    scan_above(m, C, [&](double x) {
      const auto charge = consonant_charge(x - m);
      if (!charge || !c.scaleTone(x) || !near(prev, x) || !near(next, x)) return;
      // Adds the move from p, the interval charge and twice each leap to a neighbour. With m = 60,
      // p = 55, prev = 64 and no next, 64 costs 9 + 3 + 0 = 12 and 67 costs 12 + 9 + 6 = 27, so 64
      // wins.
      double cost = std::fabs(x - p) + *charge;
      if (prev) cost += 2 * std::fabs(x - *prev);
      if (next) cost += 2 * std::fabs(*next - x);
      cands.push_back({x, cost, c.chordTone(i, x)});
    });
    // One chord tone among the candidates is enough to rule out all the others, however cheap they
    // are.
    const bool chord_only = std::any_of(cands.begin(), cands.end(), [](const Cand& k) { return k.chord; });
    double best = std::numeric_limits<double>::infinity();
    for (const Cand& k : cands) {
      if (chord_only && !k.chord) continue;
      // The small margin lets the earlier, lower pitch win when costs are practically equal.
      if (!consonant || k.cost + 1e-6 < best) {
        consonant = k.x;
        best = k.cost;
      }
    }
  }
  // Must come before the consonant result, which may exist as well and would lift the note over
  // the melody.
  if (keep_below) {
    notes[i].pitch = p;
    return;
  }
  if (consonant) {
    notes[i].pitch = *consonant;
    return;
  }
  const bool both_pair = c.triadsOrSatb() && c.placement("both") && c.n == 2;
  // With the melody within two semitones of the ceiling or beyond it there is hardly any room
  // above, so the upper voice may stay below.
  if (both_pair && p < m && m >= cr - 2) {
    notes[i].pitch = p;
    return;
  }
  for (int k = 0; k < kMaxOctaveSteps && p <= m && !(p + 12 > C); ++k) p += 12;
  if (p <= m) {
    if (auto x = side_search(c, VoiceDir::Above, m, p, F, C)) p = *x;
    else if (auto y = side_search(c, VoiceDir::Below, m, p, F, co)) p = *y;
  }
  if (both_pair) {
    // n is 2 here, so 1 - v is the other voice. For voice 0 that partner has not been through the
    // guard yet.
    const auto q = partner_pitch(voices[1 - v], i, t);
    if (q && harsh(std::fabs(p - *q))) {
      constexpr std::array<double, 11> offsets{1, 2, -1, 3, -2, 4, -3, 5, -4, 7, -5};
      // The first offset that fits wins, so list order sets the preference. With m = 67, p = 71
      // and partner 60 the distance 11 is harsh; +1 gives 72, a fourth over the melody and an
      // octave from the partner. Chord membership is not tested here.
      for (double off : offsets) {
        const double x = p + off;
        const double e = jsmath::js_rem12(std::fabs(x - m));
        if (x <= C && x > m && x >= F && c.scaleTone(x) && e != 1 && e != 11 && !harsh(std::fabs(x - *q))) {
          p = x;
          break;
        }
      }
    }
  }
  notes[i].pitch = p;
}

void per_note_phase(const Ctx& c, std::vector<OutputHarmonyVoice>& voices) {
  const auto& rc = c.args.rangeContext;
  for (std::size_t v = 0; v < c.n; ++v) {
    const VoiceDir s = rp::get_voice_dir(rc, v);
    const VoiceDir o = s == VoiceDir::Above ? VoiceDir::Below : VoiceDir::Above;
    const double cr = rp::get_voice_max_pitch(rc, s, v);
    // The ceiling on the opposite side, needed when guard_note has to cross the melody.
    const double co = rp::get_voice_max_pitch(rc, o, v);
    for (std::size_t i = 0; i < voices[v].notes.size(); ++i) guard_note(c, voices, v, i, s, cr, co);
  }
}

// Moves p to the nearest suitable tone at or beyond it in direction `dir`.
double snap(const Ctx& c, const std::optional<std::vector<double>>& chord, bool chord_mode, double p, int dir, double F,
            double ceiling) {
  if (!std::isfinite(p) || p < F) return p;
  const bool chord_test = chord_mode && chord;
  const auto in_chord = [&](double x) { return contains(*chord, pitch_class(x)); };
  const auto scan = [&](auto&& ok) -> std::optional<double> {
    // Tests p itself first, then goes on in semitones. If p already lies outside the bounds the
    // scan ends at once and snap returns p unchanged.
    for (double x = p; F <= x && x <= ceiling && x >= kMinPitch && x <= kMaxPitch; x += dir)
      if (ok(x)) return x;
    return std::nullopt;
  };
  if (c.scale) {
    // A tone in both scale and chord is preferred, then a plain scale tone, then p as it stands.
    if (chord_test)
      if (auto x = scan([&](double y) { return c.scaleTone(y) && in_chord(y); })) return *x;
    if (auto x = scan([&](double y) { return c.scaleTone(y); })) return *x;
    return p;
  }
  if (chord_test)
    if (auto x = scan(in_chord)) return *x;
  return p;
}

void normalize_group(const Ctx& c, std::vector<OutputHarmonyVoice>& voices, const std::vector<std::size_t>& group,
                     VoiceDir side, std::size_t k) {
  if (group.size() < 2) return;
  const PlacementGuardArgs& a = c.args;
  std::vector<double> pitches;
  for (std::size_t g : group) pitches.push_back(voices[g].notes[k].pitch);
  std::optional<std::vector<double>> chord;
  if (a.chordPitchClassesByPosition && a.chordPitchClassesByPosition->size() > k) {
    chord.emplace();
    // Unlike in chordTone, entries are folded to pitch classes here and duplicates dropped.
    for (double x : (*a.chordPitchClassesByPosition)[k])
      if (!contains(*chord, pitch_class(x))) chord->push_back(pitch_class(x));
  }
  const bool chord_mode = c.triadsOrSatb() && chord && !chord->empty();
  const bool below = side == VoiceDir::Below;
  // Redistributes the pitches so that voice order leads away from the melody: downward below it,
  // upward above it. The loop further down relies on this and mostly has to separate equal or
  // crowded pitches.
  output_adapter_ranking::stable_sort_few_by_key_nan_last(pitches, [](double x) { return x; }, below);
  for (std::size_t j = 0; j < group.size(); ++j) voices[group[j]].notes[k].pitch = pitches[j];

  const double m = tune_lookup::tune_at(a.melodyNotes, k, false, voices[group[0]].notes[k].start);
  // Smallest gap in semitones between neighbours, raised above 1 only for these two presets with
  // all voices below.
  double G = 1;
  if (c.triadsOrSatb() && c.placement("below")) G = group.size() == 2 ? 5 : 2;

  // The first voice of the group is the anchor and keeps its sorted pitch; each later one is
  // placed against the voice before it, which is final by then.
  for (std::size_t j = 1; j < group.size(); ++j) {
    const double r = voices[group[j - 1]].notes[k].pitch;
    double p = voices[group[j]].notes[k].pitch;
    const double F = voice_floor(c, group[j], m, side);
    if (below) {
      const double ceiling = rp::get_voice_max_pitch(a.rangeContext, VoiceDir::Below, group[j]);
      // Goes down at least one semitone and reports false at the floor, which ends the loops that
      // call it. For r = p = 60 with a C major chord and scale, 59 snaps down to 55, which also
      // meets a gap of 5.
      const auto step_down = [&]() {
        if (p - 1 < F || p - 1 < kMinPitch) return false;
        p = snap(c, chord, chord_mode, p - 1, -1, F, ceiling);
        return true;
      };
      if (p >= r)
        for (int s = 0; s < kMaxUnitSteps && step_down() && p >= r; ++s) {
        }
      // A voice still at or over the melody restarts just under it, whatever the distance from its
      // neighbour.
      if (p >= m && p - 1 >= F && std::isfinite(m)) p = snap(c, chord, chord_mode, m - 1, -1, F, ceiling);
      if (G > 1)
        for (int s = 0; s < kMaxUnitSteps && r - p < G && step_down(); ++s) {
        }
    } else {
      // All voices above share this ceiling here, not the per-voice one used by guard_note.
      const double U = a.rangeContext.harmonyMaxAbove;
      if (p <= r)
        for (int s = 0; s < kMaxUnitSteps && !(p + 1 > U || p + 1 > kMaxPitch); ++s) {
          p = snap(c, chord, chord_mode, p + 1, 1, F, U);
          if (p > r) break;
        }
      if (p <= m && p + 1 <= U && std::isfinite(m)) p = snap(c, chord, chord_mode, m + 1, 1, F, U);
    }
    voices[group[j]].notes[k].pitch = p;
  }
}

void group_phase(const Ctx& c, std::vector<OutputHarmonyVoice>& voices) {
  const double n = static_cast<double>(c.n);
  double A = c.placement("both") ? 1 : c.placement("above") ? n : 0;
  if (c.args.aboveVoiceCount) A = *c.args.aboveVoiceCount;
  // NaN would pass through the clamp, so it is turned into 0 first.
  if (std::isnan(A)) A = 0;
  A = std::clamp(A, 0.0, n);
  const auto a = tsr::saturating_cast<std::size_t>(std::floor(A));
  // Only positions present in every voice are ordered, which keeps each index k valid; extra notes
  // of longer voices keep their per-note result.
  std::size_t L = voices.front().notes.size();
  for (const auto& voice : voices) L = std::min(L, voice.notes.size());
  std::vector<std::size_t> all, upper, lower;
  for (std::size_t v = 0; v < c.n; ++v) {
    all.push_back(v);
    (v < a ? upper : lower).push_back(v);
  }
  for (std::size_t k = 0; k < L; ++k) {
    // Placement below treats all voices as one group regardless of the above count. Otherwise they
    // split at index a: placement "both" with four voices and no given count yields {0} and {1, 2,
    // 3}, and the single voice is skipped.
    if (c.placement("below")) {
      normalize_group(c, voices, all, VoiceDir::Below, k);
    } else if (c.placement("above") && A >= n) {
      normalize_group(c, voices, all, VoiceDir::Above, k);
    } else {
      normalize_group(c, voices, upper, VoiceDir::Above, k);
      normalize_group(c, voices, lower, VoiceDir::Below, k);
    }
  }
}

}  // namespace

void run_output_adapter_placement_guard_passes(std::vector<OutputHarmonyVoice>& voices,
                                               const PlacementGuardArgs& args) {
  // Gate: nothing to compare against without a melody, no sides without a placement.
  if (args.melodyNotes.empty() || !args.placement || voices.empty()) return;
  Ctx c{args, voices.size(), std::nullopt, 0};
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    c.scale.emplace();
    for (double x : *args.scalePitchClasses)
      if (!contains(*c.scale, pitch_class(x))) c.scale->push_back(pitch_class(x));
  }
  const double n = static_cast<double>(c.n);
  // Clamped at zero because the above count may exceed the number of voices. A placement other
  // than "both" or "above" counts every voice as below.
  if (c.placement("both")) c.belowCount = std::max(0.0, n - c.aboveCount());
  else if (c.placement("above")) c.belowCount = 0;
  else c.belowCount = n;
  // The order matters: the group phase sorts and spaces pitches that were already fitted to their
  // side and range.
  per_note_phase(c, voices);
  if (c.n >= 2) group_phase(c, voices);
}

std::vector<OutputHarmonyVoice> placement_guard_probe(const PlacementGuardProbeInput& input) {
  std::vector<OutputHarmonyVoice> voices = input.voices;
  const auto rc = output_adapter_probe_inputs::range_context_of(input);
  // Must outlive the pass, because args only holds a span over this vector.
  const auto chords = output_adapter_probe_inputs::chords_with_empty_gaps(input.chordPitchClassesByPosition);
  // Positional initialisers: their order has to follow the field order of PlacementGuardArgs.
  PlacementGuardArgs args{input.aboveVoiceCount, input.harmonyMaxAboveStrictParallel, rc, std::nullopt, std::nullopt,
                          {}, std::nullopt, std::nullopt, input.bassVoiceIdx, input.harmonyMinPitchBass,
                          input.harmonyMinPitchUpper};
  output_adapter_probe_inputs::view_probe_values(args, input);
  if (chords) args.chordPitchClassesByPosition = std::span<const std::vector<double>>(*chords);
  run_output_adapter_placement_guard_passes(voices, args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_placement_guard
