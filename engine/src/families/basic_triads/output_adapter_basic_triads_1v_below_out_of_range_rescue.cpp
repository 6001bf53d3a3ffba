/*
 * Repairs a single harmony voice under the melody when one of its notes leaves the register that
 * suits the melody note above it. A first loop pairs melody notes with the harmony notes sounding
 * under them and records the out-of-register ones with their melody index. A second loop builds
 * chord-tone candidates for those records, scores them and writes back the cheapest pitch. Chord
 * roots, qualities and class lists are read by melody index, so they must run parallel to the
 * melody notes. Start times and durations are not touched.
 */
#include "families/basic_triads/output_adapter_basic_triads_1v_below_out_of_range_rescue.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/note_spans.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_1v_below_out_of_range_rescue {

namespace {

using output_adapter_range_policy::VoiceDir;
using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

// Shrinks a time window at both ends, so notes that merely touch do not overlap: a harmony note
// ending at 2.0 does not sound with a melody note starting at 2.0.
constexpr double kTol = 1e-9;

// Gives zero-length notes a span of 0.01 so they can still overlap something. The melody branch
// tests the sum itself, so a duration too small to change the start also gets 0.01.
double span_end(const types::Note& n, bool melody) {
  if (melody) return n.start + n.duration > n.start ? n.start + n.duration : n.start + 0.01;
  return n.duration > 0 ? n.start + n.duration : n.start + 0.01;
}

// The voice note sounding with melody note `m`: among overlapping notes the
// latest starting by the melody's start, else the earliest.
std::optional<std::size_t> sounding_note(const std::vector<types::Note>& notes, const note_spans::NoteSpans& spans,
                                         const types::Note& m) {
  const double m_end = span_end(m, true);
  // The span index answers when it accepts these bounds; otherwise the loop below applies the
  // selection rule note by note.
  if (spans.bounds_exactly(m.start + kTol, m_end - kTol)) {
    const auto [first, last] = spans.overlapping(m.start + kTol, m_end - kTol);
    return spans.speaking(first, last, m.start + kTol, kTol);
  }
  std::optional<std::size_t> best;
  bool best_by_start = false;
  for (std::size_t k = 0; k < notes.size(); ++k) {
    const types::Note& h = notes[k];
    if (!(h.start < m_end - kTol && span_end(h, false) > m.start + kTol)) continue;
    const bool by_start = h.start <= m.start + kTol;
    if (!best) {
      best = k;
      best_by_start = by_start;
      continue;
    }
    const double current = notes[*best].start;
    // A note begun by the melody's start displaces one that begins later. For a melody note from 4
    // to 6 and harmony notes overlapping it from 3, 4 and 5, the one at 4 wins. Starts within kTol
    // of each other keep the lower index.
    const bool displaces = (by_start && !best_by_start) ||
                           (by_start == best_by_start && (by_start ? h.start > current + kTol : h.start < current - kTol));
    if (displaces) {
      best = k;
      best_by_start = by_start;
    }
  }
  return best;
}

}  // namespace

// Moves a lone voice below the melody that leaves its adaptive register onto a chord tone below the melody.
void run_basic_triads_1v_below_out_of_range_rescue(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                   std::size_t voice_count,
                                                   const BasicTriads1vBelowOutOfRangeRescueArgs& args) {
  // An unset preset or placement compares unequal to the text, so it also ends the pass here.
  if (args.melodyNotes.empty() || args.preset != "basic-triads" || args.placement != "below") return;
  if (voice_count != 1 || voices.empty() || voices[0].notes.empty()) return;
  const auto& rc = args.rangeContext;
  std::optional<std::vector<double>> scale;
  // An empty scale counts as no scale; otherwise it would reject all candidates below.
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    std::vector<double> set;
    for (const double pc : *args.scalePitchClasses) set.push_back(pitch_class(pc));
    scale = std::move(set);
  }
  const VoiceDir side = output_adapter_range_policy::get_voice_dir(rc, 0);
  const double ceiling = output_adapter_range_policy::get_voice_max_pitch(rc, side, 0);
  const double below_ceiling = output_adapter_range_policy::get_voice_max_pitch(rc, VoiceDir::Below, 0);
  auto& notes = voices[0].notes;
  const std::optional<std::string> below("below");

  // Detection first: (melody index, harmony note) of each note outside the
  // register; a note that sounds under several melody notes is rescued once,
  // against the first of them.
  std::vector<std::pair<std::size_t, std::size_t>> found;
  std::vector<bool> known(notes.size(), false);
  const note_spans::NoteSpans spans(notes, [](const types::Note& n) { return span_end(n, false); });
  for (std::size_t l = 0; l < args.melodyNotes.size(); ++l) {
    const types::Note& m = args.melodyNotes[l];
    const auto k = sounding_note(notes, spans, m);
    if (!k) continue;
    // The register moves with the melody pitch, so both limits are worked out again for each
    // melody note.
    const double floor = output_adapter_range_semantics::resolve_basic_triads_adaptive_min_pitch(
        below, 1, 0, 0, 0, m.pitch, args.harmonyMinPitchBass, args.harmonyMinPitchUpper);
    output_adapter_range_semantics::BasicTriadsAdaptiveMaxArgs max_args;
    max_args.placement = below;
    max_args.voiceCount = 1;
    max_args.canonicalSide = side;
    max_args.melodyPitch = m.pitch;
    max_args.defaultMaxPitch = ceiling;
    max_args.harmonyMaxAboveHeadroom = rc.harmonyMaxAboveHeadroom;
    max_args.harmonyMaxAboveStrictParallel = rc.harmonyMaxAboveStrictParallel;
    const double top = output_adapter_range_semantics::resolve_basic_triads_adaptive_max_pitch(max_args);
    const double p = notes[*k].pitch;
    if ((p < floor || p > top) && !known[*k]) {
      found.emplace_back(l, *k);
      known[*k] = true;
    }
  }

  for (const auto& [l, k] : found) {
    const double hp = notes[k].pitch;
    const double mp = args.melodyNotes[l].pitch;
    if (!std::isfinite(hp) || !std::isfinite(mp)) continue;
    std::vector<double> tones;
    bool from_root = false;
    double root = 0;
    // A known root takes precedence over the position's class list. Only this branch sets
    // from_root, which later earns the root its bonus.
    if (args.chordRoots && l < args.chordRoots->size() && (*args.chordRoots)[l]) {
      root = pitch_class(*(*args.chordRoots)[l]);
      std::optional<std::string_view> quality;
      if (args.chordQualities && l < args.chordQualities->size() && (*args.chordQualities)[l])
        quality = *(*args.chordQualities)[l];
      // A missing or other quality gives a major third and perfect fifth. Root 9 with "minor"
      // yields the classes 9, 0 and 4.
      const double third = quality == "minor" || quality == "diminished" ? 3 : 4;
      const double fifth = quality == "diminished" ? 6 : quality == "augmented" ? 8 : 7;
      tones = {root, pitch_class(root + third), pitch_class(root + fifth)};
      from_root = true;
    } else if (args.chordPitchClassesByPosition && l < args.chordPitchClassesByPosition->size()) {
      for (const double pc : (*args.chordPitchClassesByPosition)[l]) add_unique(tones, pitch_class(pc));
    }
    if (tones.empty()) continue;
    std::vector<double> candidates;
    // Tones are placed up to two octaves around the current pitch and around a fifth below the
    // melody, so a far-off note still gets candidates near the melody. Pitch 30 lies in octave 2,
    // so tone 4 gives 4, 16, 28, 40 and 52.
    for (const double anchor : {hp, mp - 7}) {
      const double o = std::floor(anchor / 12);
      for (const double tone : tones)
        for (double shift = -2; shift <= 2; ++shift) add_unique(candidates, 12 * (o + shift) + tone);
    }
    std::optional<double> best;
    double best_score = std::numeric_limits<double>::infinity();
    for (const double c : candidates) {
      // Written as a negated conjunction so that a NaN limit or candidate is rejected too.
      if (!(c >= 36 && c < mp && c <= below_ceiling && c <= 127)) continue;
      if (scale && !contains(*scale, pitch_class(c))) continue;
      const double d = mp - c;
      const double ic = jsmath::js_rem12(d);
      // Close clashes are barred, wide ones are not: a tone 1, 2 or 6 semitones below the melody
      // is dropped, while 13 or 14 below passes.
      if (d <= 8 && (ic == 1 || ic == 2 || ic == 6 || ic == 10 || ic == 11)) continue;
      double nearest = std::numeric_limits<double>::infinity();
      for (const double g : {5, 7, 8, 9, 12}) nearest = std::min(nearest, std::fabs(d - g));
      // Spacing outweighs motion. With melody 60, old pitch 30 and root 0, pitch 48 is 12 below
      // and scores 1.1 * 18 - 12 = 7.8, while 55 is 5 below and scores 1.1 * 25 = 27.5.
      double score = 20 * nearest + 1.1 * std::fabs(c - hp);
      if (from_root && pitch_class(c) == root) score -= 12;
      if (c < 38) score += 4;
      // The margin keeps the earlier candidate when two scores are practically equal.
      if (score + 1e-6 < best_score) {
        best = c;
        best_score = score;
      }
    }
    // Without an admissible candidate the note keeps its pitch, even though it lies outside the
    // register.
    if (best && *best != hp) notes[k].pitch = *best;
  }
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_1v_below_out_of_range_rescue
