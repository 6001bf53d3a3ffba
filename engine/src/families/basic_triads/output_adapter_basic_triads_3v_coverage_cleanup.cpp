/*
 * Rewrites the voices under the melody so that each has one note per melody note, on the pitch
 * with the lowest summed cost. Voices go from the highest rewritten one down to the bass, because
 * each result is the upper neighbour of the next. Within a voice the choice runs left to right and
 * is greedy: the pitch just chosen is the previous pitch of the next position, and nothing is
 * revisited. Voices above the melody are only read, through span indexes that must match their
 * notes.
 */
#include "families/basic_triads/output_adapter_basic_triads_3v_coverage_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "adapter/note_spans.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_coverage_cleanup {

namespace {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

// A note's sounding end here: a note without length still sounds briefly.
double sounding_end(const types::Note& n) { return n.start + (n.duration > 0 ? n.duration : 0.01); }

// The time span of one melody note, from s up to e; the same list of windows is used to sample old
// voices and to write new ones.
struct Window {
  double s = 0;
  double e = 0;
};

}  // namespace

namespace {

// The pick among notes [first, last), in list order.
std::optional<double> pick_sounding(const std::vector<types::Note>& notes, std::size_t first, std::size_t last,
                                    double s, double e) {
  const types::Note* pick = nullptr;
  for (std::size_t k = first; k < last; ++k) {
    const types::Note& n = notes[k];
    // A note that merely touches the window does not count: one ending at 2.0 is silent in a
    // window starting at 2.0. The 1e-6 margin absorbs rounding in the times.
    if (!(n.start < e - 1e-6 && sounding_end(n) > s + 1e-6)) continue;
    if (!pick) {
      pick = &n;
      continue;
    }
    // For a window starting at 2, notes held from 0 and from 1.5 have both started, and the one
    // from 1.5 wins. Starts within 1e-6 of each other never replace the pick, which keeps list
    // order on ties.
    const bool started = n.start <= s + 1e-6;
    const bool pick_started = pick->start <= s + 1e-6;
    if ((started && !pick_started) || (started && pick_started && n.start > pick->start + 1e-6) ||
        (!started && !pick_started && n.start < pick->start - 1e-6))
      pick = &n;
  }
  if (!pick) return std::nullopt;
  return pick->pitch;
}

}  // namespace

// Only the notes the spans say can overlap the window are weighed, in list
// order, so the pick is the one a walk over every note makes.
std::optional<double> sounding_pitch(const std::vector<types::Note>& notes, const note_spans::NoteSpans& spans,
                                     double s, double e) {
  const auto [first, last] = spans.overlapping(s + 1e-6, e - 1e-6);
  // With exact bounds the spans name the note directly. Otherwise the range may hold notes outside
  // the window, so pick_sounding tests the overlap of each again.
  if (spans.bounds_exactly(s + 1e-6, e - 1e-6)) {
    const auto k = spans.speaking(first, last, s + 1e-6, 1e-6);
    if (!k) return std::nullopt;
    return notes[*k].pitch;
  }
  return pick_sounding(notes, first, last, s, e);
}

std::optional<double> walked_sounding_pitch(const std::vector<types::Note>& notes, double s, double e) {
  return pick_sounding(notes, 0, notes.size(), s, e);
}

// The spans must use the same end rule as pick_sounding. With another rule for notes without
// length, the range could leave out a note that the full walk would pick.
note_spans::NoteSpans spans_of(const std::vector<types::Note>& notes) { return {notes, sounding_end}; }

// Sums independent penalties and rewards, so the result may be negative and only the comparison
// between candidates counts. The large terms (320 and up) act almost as bans, yet a candidate that
// breaks one can still win when the others are worse.
double coverage_candidate_cost(double c, const CoverageCostInputs& in) {
  const double m = in.m;
  const double d = m - c;
  double cost = 0;
  const output_adapter_chord_metadata::ChordInfoAtTimeOrIndex no_chord;
  const auto& chord = in.chord ? *in.chord : no_chord;
  if (!chord.pcs.empty() && !contains(chord.pcs, pitch_class(c))) cost += 180;
  if (in.current && c == *in.current) cost -= 12;
  if (in.previous) {
    const double mv = std::fabs(c - *in.previous);
    // Leaps of an octave or more pay a step on top of the slope: 11 semitones cost 15.95, 12 cost
    // 97.4.
    cost += 1.45 * mv + (mv >= 12 ? 80 : 0);
  }
  if (in.next) cost += 0.75 * std::fabs(c - *in.next);
  if (d < 3) cost += 320;
  // With melody 84 and candidate 70, d is 14: the nearest preferred distance 12 gives 16 * 2 = 32,
  // and passing the widest 12 by 2 adds 64 * 2 + 320 = 448. An empty preferred list would make the
  // cost infinite, so the caller fills it first.
  if (in.redistributed) {
    double best = std::numeric_limits<double>::infinity();
    for (const double t : in.preferred) best = std::min(best, std::fabs(d - t));
    cost += 16 * best;
    if (d > in.widest) cost += 64 * (d - in.widest) + 320;
  } else if (d > 21) {
    cost += 60;
  }
  const double r = jsmath::js_rem12(d);
  // Distance 1 or 13 costs 1800 and 25 costs 1100, while the 120 for a whole tone applies to
  // exactly 2 and not to 14.
  if (r == 1) cost += d <= 14 ? 1800 : 1100;
  else if (r == 6 || r == 11) cost += 520;
  else if (d == 2) cost += 120;
  if (in.h) {
    const double g = *in.h - c;
    // A candidate at or over the lowest upper voice pays more the further it crosses: 2 above it
    // costs 980. When two voices lie above, the single lower voice is both bass and highest_lower,
    // so a gap of 7 earns 24 and a gap of 4 falls through to the 14.
    if (g <= 0) cost += 900 + 40 * std::fabs(g);
    else if (g < 3) cost += 220;
    else if (in.bass && g >= 6 && g <= 18) cost -= 24;
    else if (in.highest_lower && g >= 3 && g <= 12) cost -= 14;
  }
  for (const double a : in.above) {
    const double x = std::fabs(a - c);
    const double rr = jsmath::js_rem12(x);
    // Folding makes 11 and 13 the same class 1, so a major seventh against an upper voice costs as
    // much as a semitone here, unlike the melody test before it.
    const double cls = rr > 6 ? 12 - rr : rr;
    if (cls == 1) cost += x <= 24 ? 1800 : 1200;
    else if (cls == 6 && x <= 8) cost += 180;
    else if ((cls == 5 || cls == 2) && x <= 6) cost += 40;
  }
  if (in.upper_neighbour) {
    const double g = *in.upper_neighbour - c;
    if (g <= 0) cost += 820 + 40 * std::fabs(g);
    else if (g < 3) cost += 180;
    else if (g >= 4 && g <= 12) cost -= 12;
  }
  // Charges close pairs in the low register, more the deeper they lie: 43 over 40 costs 900 + 40 *
  // 8 = 1220. Unisons are exempt here, and both pitches must be under 48.
  for (const auto& p : {in.h, in.upper_neighbour}) {
    if (p && *p != c && std::fabs(*p - c) <= 4 && *p < 48 && c < 48) cost += 900 + 40 * (48 - std::min(*p, c));
  }
  const double cpc = pitch_class(c);
  // The bass is drawn to the root first and the fifth second; the other voices prefer the third,
  // then the fifth.
  if (in.bass) {
    if (chord.rootPc && cpc == pitch_class(*chord.rootPc)) cost -= 28;
    else if (chord.fifthPc && cpc == pitch_class(*chord.fifthPc)) cost -= 12;
  } else {
    if (chord.thirdPc && cpc == pitch_class(*chord.thirdPc)) cost -= 18;
    else if (chord.fifthPc && cpc == pitch_class(*chord.fifthPc)) cost -= 10;
  }
  return cost;
}

// Rewrites the voices under the melody, one note per melody note, to cover the chord.
void run_output_adapter_basic_triads_3v_coverage_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vCoverageCleanupArgs& args) {
  if (args.melodyNotes.empty() || !args.placement || args.chordStates.empty()) return;
  if (!args.preset || *args.preset != "basic-triads" || voice_count != 3 || voices.size() < 3) return;
  const std::string_view placement = *args.placement;
  double above = placement == "both" ? 1 : placement == "above" ? 3 : 0;
  // The request's explicit count travels in the range context.
  if (args.rangeContext.aboveVoiceCount) above = *args.rangeContext.aboveVoiceCount;
  // NaN must become 0 before the cast to an unsigned count, which would be undefined for it.
  // Fractions are cut, so 1.8 means 1.
  above = std::isnan(above) ? 0 : std::trunc(std::clamp(above, 0.0, 3.0));
  const auto a_count = static_cast<std::size_t>(above);
  // With three voices above, no voice is left to rewrite.
  if (a_count >= 3) return;
  const bool redistributed = a_count == 2;
  const bool filter_range = placement == "below";
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                           args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(states);
  const double tonic = args.tonic.value_or(0);
  const auto melody = args.melodyNotes;
  std::vector<Window> windows;
  for (const auto& n : melody) {
    double e = n.duration > 0 ? n.start + n.duration : n.start;
    // Keeps every window longer than zero, so a melody note without length still gets a harmony
    // note.
    if (!(e > n.start)) e = n.start + 0.01;
    windows.push_back({n.start, e});
  }
  std::vector<output_adapter_chord_metadata::ChordInfoAtTimeOrIndex> chords;
  for (const auto& n : melody)
    chords.push_back(output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, 0, n.start, tonic));
  static constexpr double kHigh[] = {5, 7, 9};
  static constexpr double kMid[] = {5, 7, 9, 12};
  static constexpr double kLow[] = {5, 7, 9, 12, 15};
  const std::size_t lower_count = 3 - a_count;
  std::vector<std::optional<double>> neighbour;  // the rewritten voice above, per position
  // The voices above are only read: their spans serve every lower voice.
  std::vector<note_spans::NoteSpans> above_spans;
  for (std::size_t v = 0; v < a_count; ++v) above_spans.push_back(spans_of(voices[v].notes));
  for (std::size_t k = 0; k < lower_count; ++k) {
    auto& voice = voices[a_count + k];
    const bool bass = k + 1 == lower_count;
    // The first velocity found in the old notes is given to all new notes of the voice, since the
    // old ones are replaced.
    double velocity = 0.7;
    for (const auto& n : voice.notes)
      if (n.velocity) {
        velocity = *n.velocity;
        break;
      }
    std::vector<std::optional<double>> own;
    const note_spans::NoteSpans own_spans = spans_of(voice.notes);
    for (const auto& w : windows) own.push_back(sounding_pitch(voice.notes, own_spans, w.s, w.e));
    // The first own pitch after each position.
    std::vector<std::optional<double>> own_after(melody.size());
    // Own pitches 60, none, 64 give 64, 64, none: a gap is skipped, and the last position has no
    // successor.
    for (std::size_t j = melody.size(); j-- > 1;) own_after[j - 1] = own[j] ? own[j] : own_after[j];
    std::vector<double> chosen(melody.size());
    // Lists of one position, kept across positions for their room.
    std::vector<double> above_pitches;
    std::vector<double> seeds;
    std::vector<double> candidates;
    std::vector<double> filtered;
    std::vector<double> narrow;
    for (std::size_t i = 0; i < melody.size(); ++i) {
      const double m = melody[i].pitch;
      const auto& chord = chords[i];
      CoverageCostInputs in;
      in.m = m;
      in.redistributed = redistributed;
      in.bass = bass;
      in.highest_lower = k == 0;
      in.chord = &chord;
      // This is the new pitch of the position before, while current and next come from the voice
      // as it was.
      if (i > 0) in.previous = chosen[i - 1];
      in.current = own[i];
      in.next = own_after[i];
      above_pitches.clear();
      for (std::size_t v = 0; v < a_count; ++v)
        if (const auto p = sounding_pitch(voices[v].notes, above_spans[v], windows[i].s, windows[i].e))
          above_pitches.push_back(*p);
      in.above = above_pitches;
      if (!above_pitches.empty()) in.h = *std::min_element(above_pitches.begin(), above_pitches.end());
      if (k > 0) in.upper_neighbour = neighbour[i];
      if (m >= 96) {
        in.preferred = kHigh;
        in.widest = 9;
      } else if (m >= 84) {
        in.preferred = kMid;
        in.widest = 12;
      } else {
        in.preferred = kLow;
        in.widest = 15;
      }
      // The floor follows the melody but stops at 40: for the bass, melody 72 gives 48 and melody
      // 60 gives 40.
      const double floor = std::max(40.0, m - (bass ? 24 : 18));
      const double upper_ref = in.upper_neighbour ? *in.upper_neighbour : in.h ? *in.h : m;
      const double ceiling = upper_ref - 1;
      // Seeds only choose the octaves to search. Seed 53 lies in octave 4, so class 7 yields 31,
      // 43, 55, 67 and 79, of which those under the melody remain.
      seeds.clear();
      for (const auto& s : {in.current, in.previous, in.next})
        if (s) seeds.push_back(*s);
      if (redistributed) {
        for (const double t : in.preferred) seeds.push_back(m - t);
      } else if (bass) {
        seeds.insert(seeds.end(), {m - 12, m - 17});
      } else {
        seeds.insert(seeds.end(), {m - 7, m - 5});
      }
      // The voice's own pitches enter first, even when foreign to the chord. They win ties through
      // their place in the list and are the sole candidates when the chord has no classes.
      candidates.clear();
      for (const auto& s : {in.current, in.previous, in.next})
        if (s) add_unique(candidates, *s);
      if (!chord.pcs.empty()) {
        for (const double seed : seeds) {
          const double b = std::floor(seed / 12);
          for (const double q : chord.pcs) {
            // The octaves of pitch_arithmetic::octave_indices(b, 2), without a list per class.
            for (int d = -2; d <= 2; ++d) {
              const double p = 12 * (b + d) + pitch_class(q);
              if (p < m) add_unique(candidates, p);
            }
          }
        }
      }
      // All candidates must lie under the melody, but floor and ceiling bind only for placement
      // "below".
      filtered.clear();
      for (const double c : candidates)
        if (c < m && (!filter_range || (c >= floor && c <= ceiling))) filtered.push_back(c);
      if (redistributed) {
        narrow.clear();
        for (const double c : filtered)
          if (m - c <= in.widest) narrow.push_back(c);
        // The narrow list replaces the wider one only if something is left in it; otherwise the
        // cost decides among the wide distances.
        if (!narrow.empty()) std::swap(filtered, narrow);
      }
      if (filtered.empty()) {
        double p = in.current ? *in.current : in.previous ? *in.previous : in.next ? *in.next
                   : redistributed ? m - 9 : bass ? m - 12 : m - 7;
        // The ceiling is applied last and wins when the range is inverted: melody 40 without upper
        // voices has floor 40 and ceiling 39, giving 39. An upper voice over the melody can lift
        // the ceiling past it, which the next test catches.
        p = std::min(std::max(p, floor), ceiling);
        if (!(p < m)) p = std::max(m - 3, floor);
        chosen[i] = p;
        continue;
      }
      double best = filtered.front();
      double best_cost = coverage_candidate_cost(best, in);
      for (std::size_t c = 1; c < filtered.size(); ++c) {
        const double cost = coverage_candidate_cost(filtered[c], in);
        if (cost < best_cost) {
          best = filtered[c];
          best_cost = cost;
        }
      }
      chosen[i] = best;
    }
    std::vector<types::Note> notes;
    notes.reserve(melody.size());
    for (std::size_t i = 0; i < melody.size(); ++i) {
      types::Note n;
      n.pitch = chosen[i];
      n.start = windows[i].s;
      n.duration = std::max(windows[i].e - windows[i].s, 0.01);
      n.velocity = velocity;
      notes.push_back(n);
    }
    // The old notes are gone from here on. Everything needed from them was sampled before, and
    // own_spans no longer matches the voice.
    voice.notes = std::move(notes);
    // The next voice down reads this one where it sounds in each window,
    // as it reads the voices above.
    const note_spans::NoteSpans rewritten = spans_of(voice.notes);
    neighbour.clear();
    // Sampling can differ from chosen when melody notes overlap: if two start together, both
    // positions read the first one's pitch.
    for (const auto& w : windows) neighbour.push_back(sounding_pitch(voice.notes, rewritten, w.s, w.e));
  }
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_coverage_cleanup
