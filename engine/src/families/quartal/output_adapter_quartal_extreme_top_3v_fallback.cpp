/*
 * Re-places harmony voices that lie entirely under a very high melody so that one of them sounds
 * above it. Both entry points reject unsuitable input first, then work on copies and write pitches
 * back only after the result passes a strict check, so a false return leaves the caller's voices
 * as they were. The three-voice path takes two voices at a time, runs desticking, cleanup and then
 * the two-voice split on them, fits the leftover voice underneath, and has the whole stack judged.
 * The two-voice split can also be called by itself and leaves the choice of pitches to the
 * both-sides cleanup pass.
 */
#include "families/quartal/output_adapter_quartal_extreme_top_3v_fallback.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "adapter/chord_metadata.hpp"
#include "adapter/output_adapter_final_same_side_voice_order.hpp"
#include "analysis/exported_placement_truth.hpp"
#include "families/quartal/output_adapter_quartal_2v_above_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_2v_above_desticking.hpp"
#include "families/quartal/output_adapter_quartal_2v_both_cleanup.hpp"
#include "families/quartal/quartal_shared.hpp"

namespace harmony_core::engine::output_adapter_quartal_extreme_top_3v_fallback {

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;
namespace rp = output_adapter_range_policy;
namespace ept = exported_placement_truth;

// Compared with the lowest melody note, so a single note at 95 switches both fallbacks off.
constexpr double kExtremeTop = 96;

// NaN pitches are skipped. A melody of nothing but NaN yields infinity and passes the register
// test, but lies_wholly_below_melody then rejects it, because no comparison with NaN holds.
double lowest_pitch(std::span<const types::Note> melody) {
  double lowest = std::numeric_limits<double>::infinity();
  for (const auto& n : melody)
    if (!std::isnan(n.pitch)) lowest = std::min(lowest, n.pitch);
  return lowest;
}

// Strict, so one unison with the melody is enough to fail. Notes past the end of the melody are
// measured against its last note. The melody must not be empty, or size() - 1 would wrap around.
bool lies_wholly_below_melody(const OutputHarmonyVoice& v, std::span<const types::Note> melody) {
  for (std::size_t j = 0; j < v.notes.size(); ++j)
    if (!(v.notes[j].pitch < melody[std::min(j, melody.size() - 1)].pitch)) return false;
  return true;
}

// Distinct pitches and the longest run of one held pitch of the first n notes.
struct LineShape {
  std::size_t distinct = 0;
  std::size_t longest_run = 0;
};

// Requires at least n notes in v. Pitches 60, 60, 62, 60 give distinct 2 and longest_run 2, since
// the run restarts at 1 whenever the pitch changes.
LineShape shape_of(const OutputHarmonyVoice& v, std::size_t n) {
  std::vector<double> seen;
  std::size_t run = 0, longest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    push_unique(seen, v.notes[i].pitch);
    run = (i > 0 && v.notes[i].pitch == v.notes[i - 1].pitch) ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  return {seen.size(), longest};
}

double voice_ceiling(const rp::OutputAdapterRangeContext& rc, std::size_t v, bool below) {
  return rp::get_voice_max_pitch(rc, below ? rp::VoiceDir::Below : rp::VoiceDir::Above, v);
}

// root and fifth are set together or not at all; pcs is filled independently of them.
struct ChordFacts {
  std::vector<double> pcs;
  std::optional<double> root;
  std::optional<double> fifth;
};

// The chord pitch classes in force at t, with the root and fifth of the last
// state whose symbol gave a triad.
ChordFacts chord_at(std::span<const output_adapter_chord_metadata::MetaChordState> states, double tonic, double t) {
  ChordFacts f;
  f.pcs = output_adapter_quartal_2v_above_cleanup::chord_pitch_classes_at_time(states, tonic, t);
  double reference = -std::numeric_limits<double>::infinity();
  for (const auto& s : states) {
    // A state counts from 0.01 before its position and must not lie earlier than the last one
    // accepted, so the list need not be sorted and the later entry wins on equal positions. States
    // without a position are always considered.
    if (s.position && !(*s.position <= t + 0.01 && *s.position >= reference)) continue;
    const auto r = chord_metadata::chord_root_interval(s.chord);
    const auto q = chord_metadata::chord_quality(s.chord);
    if (r && q) {
      f.root = pc(tonic + *r);
      // With tonic 2 and a root interval of 7 the root is 9 and the fifth 16, which is class 4; a
      // diminished chord gives 3 and an augmented one 5.
      f.fifth = pc(*f.root + (*q == "diminished" ? 6 : *q == "augmented" ? 8 : 7));
      reference = s.position.value_or(-std::numeric_limits<double>::infinity());
    } else if (s.voicing && !s.voicing->empty()) {
      // A voicing without a readable triad moves the reference on but keeps the earlier root and
      // fifth, so states positioned before it can no longer replace them.
      reference = s.position.value_or(-std::numeric_limits<double>::infinity());
    }
  }
  return f;
}

// Final gate for a three-voice candidate c against the starting voices w. Voice order matters:
// index 0 must be above the melody, 1 below it and 2 lowest. Each voice needs at least n notes.
bool is_acceptable_split_stack(const std::vector<OutputHarmonyVoice>& c, const std::vector<OutputHarmonyVoice>& w,
                               std::size_t n, std::span<const types::Note> melody) {
  std::vector<ept::PlacementNote> mel;
  for (const auto& note : melody) mel.push_back({note.pitch, note.start, std::nullopt, note.duration});
  std::vector<ept::PlacementVoice> pv;
  for (const auto& v : c) {
    ept::PlacementVoice p;
    for (const auto& note : v.notes) p.notes.push_back({note.pitch, note.start, std::nullopt, note.duration});
    pv.push_back(std::move(p));
  }
  const auto truth = ept::resolve_exported_placement_truth(mel, pv);
  // The placement is resolved from the complete note lists, so notes beyond the first n can still
  // cause a rejection here.
  if (truth.actualPlacement != ept::ExportedPlacementOption::Both || truth.actualAboveVoiceCount != 1.0 ||
      truth.mixedVoices != 0)
    return false;
  double up = 0, mid = 0, low = 0;
  bool changed = false;
  for (std::size_t p = 0; p < n; ++p) {
    const double q0 = c[0].notes[p].pitch, q1 = c[1].notes[p].pitch, q2 = c[2].notes[p].pitch, m = melody[p].pitch;
    // Written as a negated chain so that unisons and NaN pitches are refused too.
    if (!(q0 > m && m > q1 && q1 > q2)) return false;
    up = std::max(up, q0 - m);
    mid = std::max(mid, m - q1);
    low = std::max(low, m - q2);
    for (std::size_t v = 0; v < 3; ++v)
      if (c[v].notes[p].pitch != w[v].notes[p].pitch) changed = true;
  }
  // The limits apply to the widest gap of the whole line. Under a melody of 98 the voices may
  // reach up to 110, down to 83 and down to 74. A candidate equal to w is refused, so success
  // always means a change.
  if (!changed || up > 12 || mid > 15 || low > 24) return false;
  for (std::size_t v = 0; v < 3; ++v) {
    const LineShape s = shape_of(c[v], n);
    // Rejects static lines: a voice needs three different pitches and may hold one pitch for at
    // most four notes in a row.
    if (s.distinct < 3 || s.longest_run > 4) return false;
  }
  return true;
}

// The third voice re-chosen under the second, an octave or two under the melody.
double rechoose_third(const QuartalExtremeTop3vArgs& a, const std::optional<std::vector<double>>& scale, double t,
                      double m, double b, double c) {
  const ChordFacts chord = chord_at(a.chordStates, a.tonic.value_or(0), t);
  // Keeps the third voice at least 4 under the second and 8 under the melody. With m 98 and b 90
  // the top is min(86, 90) = 86.
  const double top = std::min(b - 4, m - 8), floor = a.harmonyMinPitchUpper;
  if (floor >= top) return c;
  // The present pitch goes in first, and the strict comparison below lets the earliest entry win
  // ties, so the voice does not move without a gain.
  std::vector<double> pool{c};
  for (const double d : {-12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0})
    push_unique(pool, c + d);
  for (const double anchor : {c, b - 4, b - 5, b - 7, m - 12, m - 14, m - 17, m - 19}) {
    // Spreads each class over five octaves around the anchor. Anchor 86 gives octave 7, so class 9
    // yields 69, 81, 93, 105 and 117; out-of-range entries are filtered later.
    const double o = std::floor(anchor / 12);
    for (const double q : chord.pcs)
      for (double k = -2; k <= 2; ++k) push_unique(pool, (o + k) * 12 + q);
    if (scale)
      for (const double q : *scale)
        for (double k = -2; k <= 2; ++k) push_unique(pool, (o + k) * 12 + q);
  }
  double best = std::numeric_limits<double>::infinity(), pick = c;
  for (const double x : pool) {
    if (!(floor <= x && x <= top && x < m && x < b)) continue;
    const double dm = m - x, db = b - x;
    // Weighs movement against preferred distances to melody and second voice. With m 98, b 90 and
    // c 84, staying on 84 costs 16 (6 under b, one off 5 or 7). Moving to 86 costs 1.6 plus 80 for
    // the bare gap of 4, so 84 wins before the chord and scale terms.
    double cost = 0.8 * std::abs(x - c) + 18 * nearest_distance(dm, {12, 14, 17, 19}) +
                  16 * nearest_distance(db, {4, 5, 7, 9});
    if (dm > 19) cost += 80 * (dm - 19) + 320;
    // The range still admits 8 to 10 under the melody, at a steep price: a distance of 9 adds 300.
    if (dm < 11) cost += 40 * (11 - dm) + 220;
    if (db < 4) cost += 900;
    if (db == 4) cost += 80;
    if (db > 9) cost += 26 * (db - 9);
    const double q = pc(x);
    if (!contains(chord.pcs, q)) cost += 26;
    // Far heavier than the chord terms, so leaving the scale cannot be bought with a root or fifth
    // bonus. An absent or empty scale adds nothing.
    if (scale && !contains(*scale, q)) cost += 1400;
    if (chord.root && q == *chord.root) cost -= 20;
    else if (chord.fifth && q == *chord.fifth) cost -= 10;
    if (cost < best) {
      best = cost;
      pick = x;
    }
  }
  // Still c when no candidate fits the range.
  return pick;
}

}  // namespace

// Splits two voices stuck under a melody in the top register into one above
// and one below it when the result is a clean, moving pair.
bool try_apply_quartal_extreme_top_2v_above_split_fallback(
    std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count, std::span<const types::Note> melodyNotes,
    std::span<const output_adapter_chord_metadata::MetaChordState> chordStates, double tonic,
    double harmonyMinPitchBass, double harmonyMinPitchUpper, double maxPitch, bool hasTonic,
    std::optional<std::span<const double>> scalePitchClasses, const rp::OutputAdapterRangeContext& rangeContext) {
  if (voice_count != 2 || voices.size() < 2 || melodyNotes.empty()) return false;
  if (lowest_pitch(melodyNotes) < kExtremeTop) return false;
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), melodyNotes.size()});
  if (n <= 5) return false;
  if (!lies_wholly_below_melody(voices[0], melodyNotes) || !lies_wholly_below_melody(voices[1], melodyNotes))
    return false;
  // The cleanup pass edits this copy, which may be discarded below.
  std::vector<OutputHarmonyVoice> copy = {voices[0], voices[1]};
  output_adapter_quartal_2v_both_cleanup::Quartal2vBothCleanupArgs args;
  // Without a tonic the field stays unset, so the pass can tell this from a tonic of 0.
  if (hasTonic) args.tonic = tonic;
  args.chordStates = chordStates;
  args.rangeContext = rangeContext;
  args.preset = "quartal-voicings";
  args.placement = "both";
  args.melodyNotes = melodyNotes;
  args.scalePitchClasses = scalePitchClasses;
  args.bassVoiceIdx = rangeContext.bassVoiceIdx;
  args.harmonyMinPitchBass = harmonyMinPitchBass;
  args.harmonyMinPitchUpper = harmonyMinPitchUpper;
  args.maxPitch = maxPitch;
  output_adapter_quartal_2v_both_cleanup::run_output_adapter_quartal_2v_both_cleanup_pass(copy, 2, args);
  double up = 0, down = 0;
  bool changed = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double u = copy[0].notes[i].pitch, l = copy[1].notes[i].pitch, m = melodyNotes[i].pitch;
    // One position on the wrong side, or level with the melody, rejects the whole split; there is
    // no partial result.
    if (!(u > m && m > l)) return false;
    up = std::max(up, u - m);
    down = std::max(down, m - l);
    if (u != voices[0].notes[i].pitch || l != voices[1].notes[i].pitch) changed = true;
  }
  if (!changed || up > 12 || down > 12) return false;
  for (std::size_t v = 0; v < 2; ++v) {
    const LineShape s = shape_of(copy[v], n);
    if (s.distinct < 3 || s.longest_run > 4) return false;
  }
  // Copies pitches alone, so timing and any notes past n stay as they were.
  for (std::size_t v = 0; v < 2; ++v)
    for (std::size_t i = 0; i < n; ++i) voices[v].notes[i].pitch = copy[v].notes[i].pitch;
  return true;
}

// Turns three voices stuck under a melody in the top register into one voice
// above and two below it when a pair of them splits cleanly.
bool try_apply_quartal_extreme_top_3v_requested_placement_fallback(std::vector<OutputHarmonyVoice>& voices,
                                                                   std::size_t voice_count,
                                                                   const QuartalExtremeTop3vArgs& args) {
  // An unset preset compares unequal and is refused, as is an unset placement on the next test.
  if (args.melodyNotes.empty() || args.preset != "quartal-voicings" || voice_count != 3 || voices.size() < 3) return false;
  if (args.placement != "above" && args.placement != "both") return false;
  const auto melody = args.melodyNotes;
  if (lowest_pitch(melody) < kExtremeTop) return false;
  const std::size_t n =
      std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size(), melody.size()});
  if (n < 6) return false;
  for (std::size_t v = 0; v < 3; ++v)
    if (!lies_wholly_below_melody(voices[v], melody)) return false;
  const auto scale = scale_classes(args.scalePitchClasses);
  const bool both = args.placement == "both";
  const auto& rc = args.rangeContext;
  const auto ceiling = [&rc](std::size_t v, bool below) { return voice_ceiling(rc, v, below); };

  // The plan with two voices above and one below has no construction of its
  // own: every placement goes straight to one above and two below.
  const std::vector<OutputHarmonyVoice> w(voices.begin(), voices.begin() + 3);
  // The first two indices form the pair and the last is the leftover voice. Plans are tried in
  // this order and the first acceptable one is taken, without comparing costs.
  const std::size_t pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
  for (const auto& pr : pairs) {
    std::vector<OutputHarmonyVoice> pair = {w[pr[0]], w[pr[1]]};
    output_adapter_quartal_2v_above_desticking::Quartal2vAboveDestickingArgs ds;
    ds.preset = args.preset;
    // The pair is prepared as "above" even when "both" was requested; the split afterwards
    // switches to "both" itself.
    ds.placement = "above";
    ds.melodyNotes = melody;
    ds.tonic = args.tonic;
    ds.chordStates = args.chordStates;
    ds.scalePitchClasses = args.scalePitchClasses;
    ds.voiceSideCallback = [](std::size_t v) { return v >= 2; };
    ds.voiceCeilingCallback = ceiling;
    ds.bassVoiceIdx = 1;
    ds.harmonyMinPitchBass = args.harmonyMinPitchBass;
    ds.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
    output_adapter_quartal_2v_above_desticking::run_output_adapter_quartal_2v_above_desticking_pass(pair, 2, ds);
    output_adapter_quartal_2v_above_cleanup::Quartal2vAboveCleanupArgs ac;
    ac.tonic = args.tonic;
    ac.chordStates = args.chordStates;
    ac.voiceCeilingCallback = ceiling;
    ac.preset = args.preset;
    ac.placement = "above";
    ac.melodyNotes = melody;
    ac.scalePitchClasses = args.scalePitchClasses;
    ac.bassVoiceIdx = 1;
    ac.harmonyMinPitchBass = args.harmonyMinPitchBass;
    ac.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
    output_adapter_quartal_2v_above_cleanup::run_output_adapter_quartal_2v_above_cleanup_pass(pair, 2, ac);
    (void)try_apply_quartal_extreme_top_2v_above_split_fallback(
        pair, 2, melody, args.chordStates, args.tonic.value_or(0), args.harmonyMinPitchBass, args.harmonyMinPitchUpper,
        args.maxPitch, args.tonic.has_value(), args.scalePitchClasses, rc);

    // The split's result is ignored because the complete stack is judged below. If it declined,
    // the pair keeps what desticking and cleanup produced. Starting from w discards the previous
    // plan.
    std::vector<OutputHarmonyVoice> c = w;
    c[0].notes = pair[0].notes;
    c[1].notes = pair[1].notes;
    c[2].notes = w[pr[2]].notes;
    for (std::size_t p = 0; p < n; ++p) {
      const double m = melody[p].pitch, b = c[1].notes[p].pitch;
      double x = c[2].notes[p].pitch;
      // Octaves up while more than two octaves under the melody and clear of voice 1.
      if (m - x > 24 && x + 12 < m && x + 12 < b - 3) {
        // Takes the fewest octaves that bring the gap to 24 or less, capped by the room strictly
        // below the melody and b - 3. For m 98, b 90 and x 62, by_melody is 1 and by_room is 2, so
        // x becomes 74.
        const double by_melody = std::ceil((m - x - 24) / 12);
        const double by_room = std::ceil(std::min(m - x, b - 3 - x) / 12) - 1;
        const double k = std::max(0.0, std::min(by_melody, by_room));
        if (std::isfinite(k)) x += 12 * k;
      }
      c[2].notes[p].pitch = x;
    }
    // For "above" the third voice keeps its octave-adjusted pitch; for "both" that pitch is the
    // starting point of the new choice.
    if (both)
      for (std::size_t p = 0; p < n; ++p)
        c[2].notes[p].pitch = rechoose_third(args, scale, c[2].notes[p].start, melody[p].pitch, c[1].notes[p].pitch,
                                             c[2].notes[p].pitch);
    // Must come before the check, which demands a fixed top-to-bottom order at every position.
    output_adapter_final_same_side_voice_order::normalize_final_same_side_voice_order(c, 3, "both", 1.0, melody);
    if (is_acceptable_split_stack(c, w, n, melody)) {
      for (std::size_t v = 0; v < 3; ++v)
        for (std::size_t p = 0; p < n; ++p) voices[v].notes[p].pitch = c[v].notes[p].pitch;
      return true;
    }
  }
  return false;
}

}  // namespace harmony_core::engine::output_adapter_quartal_extreme_top_3v_fallback
