/*
 * Moves harmony pitches, one melody note at a time, until the voices sound chord tones without
 * harsh contacts and cover the chord as far as they can. For each melody note it builds a chord
 * context, finds the note each voice sounds in that window, and runs a series of phases in fixed
 * order, each reading the pitches the previous one wrote. The searching phases list chord tones
 * around anchor pitches, sort and shorten the lists, price the combinations and write back the
 * cheapest. Two further passes then walk the whole melody again for certain placements. Costs are
 * plain sums in which infinity means refused.
 */
#include "families/full_chords/output_adapter_full_chords_chord_tone_integrity.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "adapter/note_spans.hpp"
#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "request/register_policy.hpp"
#include "request/work_count.hpp"
#include "harmony_core/jsmath.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::output_adapter_full_chords_chord_tone_integrity {

namespace {

using output_adapter_range_policy::VoiceDir;
using output_adapter_types::OutputHarmonyVoice;
using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;
using Targets = std::vector<double>;

// Stands for a refused combination and is the usual starting value of a search's best cost. A best
// cost that is still infinite afterwards means nothing fitted, and the pitches are then left
// alone.
constexpr double kInf = std::numeric_limits<double>::infinity();
// One tolerance serves two units. For note times it keeps touching notes from counting as
// overlapping; for costs it makes a candidate win by a clear margin, so that rounding noise does
// not decide between near-equal stacks.
constexpr double kEps = 1e-6;

[[gnu::always_inline]] inline double pc(double x) { return pitch_class(x); }
// The distance is made positive first, so mod12(-13) and mod12(13) are both 1 and callers may
// subtract in either order.
double mod12(double d) { return jsmath::js_rem12(std::fabs(d)); }
// The comparison is exact, so it works on whole-semitone distances. 1, 11, 13 and 23 all count,
// while a unison or an octave gives 0 and does not.
bool semi(double d) {
  const double r = mod12(d);
  return r == 1 || r == 11;
}
// Sort orders in which a NaN comes last.
bool lower_first(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }
// Putting NaN last here too keeps this a strict weak ordering, which std::stable_sort requires; a
// bare a > b stops being one as soon as a NaN is in the list.
bool higher_first(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a > b); }
// The reach applies to the full distance and not to its class: with a reach of 8 a distance of 6
// qualifies, but 18 does not, although both are tritones.
bool tritone_within(double d, double reach) { return std::fabs(d) <= reach && mod12(d) == 6; }
// A semitone class anywhere, or a tritone within 8 semitones.
bool harsh_1_6_11(double d) { return semi(d) || tritone_within(d, 8); }

// The octave grid of anchor a for the given pitch classes, appended uniquely.
void grid(pitch_arithmetic::UniqueList& out, std::span<const double> anchors, std::span<const double> pcs) {
  out.add_octave_placements(anchors, pcs);
}
void grid(pitch_arithmetic::UniqueList& out, std::initializer_list<double> anchors, std::span<const double> pcs) {
  // The array behind a braced list lives until the caller's full expression ends, so viewing it
  // through a span for the length of this call is valid.
  grid(out, std::span<const double>(anchors.begin(), anchors.size()), pcs);
}
// The grids of the anchors m + sign * t for each target t, in order.
void grid_around(pitch_arithmetic::UniqueList& out, double m, double sign, std::span<const double> targets,
                 std::span<const double> pcs) {
  // Up to 16 anchors are worked out in this array, and the heap is used for longer target lists
  // alone. The array starts uninitialised, which is fine because exactly targets.size() entries
  // are written and then read.
  std::array<double, 16> few;
  std::vector<double> many;
  if (targets.size() > few.size()) many.resize(targets.size());
  const std::span<double> anchors =
      targets.size() <= few.size() ? std::span<double>(few.data(), targets.size()) : std::span<double>(many);
  // With m = 72, sign = -1 and targets 3, 4, 5 the anchors are 69, 68 and 67; with sign = 1 they
  // are 75, 76 and 77.
  for (std::size_t k = 0; k < targets.size(); ++k) anchors[k] = m + sign * targets[k];
  grid(out, anchors, pcs);
}

// Prices each pitch once, sorts the pairs of cost and pitch, and copies the pitches back. The sort
// is stable, so pitches of equal cost keep the order in which the candidates were gathered, which
// decides who survives a later cut and who is tried first.
template <class Cost>
void stable_sort_by(std::vector<double>& list, Cost cost) {
  std::vector<std::pair<double, double>> keyed;
  keyed.reserve(list.size());
  for (const double x : list) keyed.emplace_back(cost(x), x);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return lower_first(a.first, b.first); });
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
}

// Whether `key` is lower than `best` by more than 1e-6 in the first entry
// where the two differ by more than 1e-6.
template <std::size_t N>
bool lex_lower(const std::array<double, N>& key, const std::array<double, N>& best) {
  // The first real difference decides: {0, 2, 5} is lower than {0, 3, 1} because of the second
  // entry, and the third is not looked at.
  for (std::size_t f = 0; f < N; ++f) {
    if (key[f] < best[f] - kEps) return true;
    if (key[f] > best[f] + kEps) return false;
  }
  // Keys that agree within the tolerance in every entry do not count as lower, so the pair found
  // first is kept.
  return false;
}

// Bounds the size of the searches: three lists of 18 give at most 5832 stacks. It drops the tail,
// so a list has to be sorted by cost before it is cut.
void cut(std::vector<double>& list, std::size_t cap) {
  if (list.size() > cap) list.resize(cap);
}

// Keeps the sublist that `keep` accepts when it is not empty.
template <class Keep>
void narrow(std::vector<double>& list, Keep keep) {
  std::vector<double> kept;
  for (const double x : list)
    if (keep(x)) kept.push_back(x);
  // An empty list would leave the search without a single pitch for this voice, so a filter that
  // rejects everything is ignored as a whole.
  if (!kept.empty()) list = std::move(kept);
}

// A note's sounding end, a zero-length note lasting 0.01.
double sounding_end(const types::Note& n) { return n.start + (n.duration > 0 ? n.duration : 0.01); }

// The aligned note of one voice at a melody window [s, e), among notes
// [first, last), outside which no note sounds in the window.
std::optional<std::size_t> aligned_note(std::span<const types::Note> notes, std::size_t first, std::size_t last,
                                        double s, double e) {
  // A note that has started by the window's start beats one that starts later; among started notes
  // the latest start wins, among later ones the earliest. For the window [4, 5) and notes of
  // length 1 starting at 3.5, 4 and 4.5 the choice is the one at 4.
  std::optional<std::size_t> best;
  const double t = s + kEps;
  for (std::size_t k = first; k < last; ++k) {
    const auto& n = notes[k];
    const double len = n.duration > 0 ? n.duration : 0.01;
    // The margins on both sides leave out a note that ends exactly at s or starts exactly at e, so
    // a neighbour that merely touches the window is not taken for a sounding one.
    if (!(n.start < e - kEps && n.start + len > s + kEps)) continue;
    if (!best) {
      best = k;
      continue;
    }
    const double b = notes[*best].start;
    const bool started = n.start <= t;
    const bool best_started = b <= t;
    if (started && !best_started) best = k;
    else if (started && best_started && n.start > b + kEps) best = k;
    else if (!started && !best_started && n.start < b - kEps) best = k;
  }
  return best;
}

// Scans the whole voice, for a caller that has no span index at hand.
std::optional<std::size_t> aligned_note(std::span<const types::Note> notes, double s, double e) {
  return aligned_note(notes, 0, notes.size(), s, e);
}

std::optional<std::size_t> aligned_note(std::span<const types::Note> notes, const note_spans::NoteSpans& spans,
                                        double s, double e) {
  const auto [first, last] = spans.overlapping(s + kEps, e - kEps);
  // The scan runs only when the index cannot vouch for its range being exact. A change to the
  // preference rule in the scan therefore does not reach the notes chosen through this shortcut;
  // the two have to be kept in step.
  if (spans.bounds_exactly(s + kEps, e - kEps)) return spans.speaking(first, last, s + kEps, kEps);
  return aligned_note(notes, first, last, s, e);
}

// A melody note without a positive duration still gets a window of 0.01, since an empty one would
// overlap nothing: a note at 2 with duration 0 gives {2, 2.01}.
std::pair<double, double> melody_window(const types::Note& m) {
  const double s = m.start;
  const double end = m.duration > 0 ? s + m.duration : s;
  return {s, s < end ? end : s + 0.01};
}

// The state of one pass call.
struct Pass {
  // Voices and arguments are borrowed from the caller, so a Pass may not outlive the call that
  // builds it. Adding or removing voices or notes meanwhile would leave n and the spans out of
  // step with them.
  std::vector<OutputHarmonyVoice>& voices;
  const FullChordsChordToneIntegrityArgs& args;
  std::size_t n = 0;
  // Pitch classes a candidate has to belong to. No value means no restriction, which differs from
  // an empty list: that would turn every candidate away.
  std::optional<std::vector<double>> admitted;
  // How many voices the arrangement puts over the melody, clamped to the number of voices. It is a
  // double because a NaN given by the caller is passed on as it came.
  double above_count = 0;
  // Three voices with two of them above; phases 2 and 5 run for this shape alone.
  bool redistributed = false;
  // Read from args.preset, whereas the check at the start of the pass reads args.presetToUse, so
  // the two can name different presets in one call.
  bool four_part = false;
  // Per voice, built once: this pass moves pitches only, never timings.
  std::vector<note_spans::NoteSpans> spans;

  std::optional<std::size_t> aligned(std::size_t v, double s, double e) const {
    return aligned_note(voices[v].notes, spans[v], s, e);
  }

  bool placement(std::string_view p) const { return args.placement && *args.placement == p; }
  std::optional<std::string> placement_text() const {
    return args.placement ? std::optional<std::string>(std::string(*args.placement)) : std::nullopt;
  }
  bool admits(double x) const { return !admitted || contains(*admitted, pc(x)); }
  VoiceDir dir(std::size_t v) const { return output_adapter_range_policy::get_voice_dir(args.rangeContext, v); }
  bool dir_below(std::size_t v) const { return dir(v) == VoiceDir::Below; }
  // Voice index and melody pitch both go into the floor, so the phases ask for it per voice and
  // position and do not carry one value along.
  double floor_of(std::size_t v, double m) const {
    return output_adapter_range_semantics::resolve_basic_triads_adaptive_min_pitch(
        placement_text(), static_cast<double>(n), static_cast<double>(v), args.bassVoiceIdx, above_count, m,
        args.harmonyMinPitchBass, args.harmonyMinPitchUpper);
  }
  // The adaptive ceiling of a voice below the melody (not yet capped at m - 1).
  double adaptive_max(std::size_t v, double m) const {
    const auto& rc = args.rangeContext;
    output_adapter_range_semantics::BasicTriadsAdaptiveMaxArgs a;
    a.placement = placement_text();
    a.voiceCount = static_cast<double>(n);
    a.voiceIdx = static_cast<double>(v);
    a.aboveVoiceCount = above_count;
    // The side is fixed to Below whatever the voice's own direction is; candidates over the melody
    // are limited by above_ceiling() instead.
    a.canonicalSide = VoiceDir::Below;
    a.melodyPitch = m;
    a.defaultMaxPitch = output_adapter_range_policy::get_voice_max_pitch(rc, VoiceDir::Below, v);
    a.harmonyMaxAboveHeadroom = rc.harmonyMaxAboveHeadroom;
    a.harmonyMaxAboveStrictParallel = rc.harmonyMaxAboveStrictParallel;
    return output_adapter_range_semantics::resolve_basic_triads_adaptive_max_pitch(a);
  }
  // Capping at m - 1 keeps the voice strictly under the melody: with m = 72 and an adaptive
  // maximum of 75 the ceiling is 71.
  double below_ceiling(std::size_t v, double m) const { return std::min(adaptive_max(v, m), m - 1); }
  double above_ceiling() const { return args.rangeContext.harmonyMaxAbove; }
};

bool is_chord(const PosCtx& c, double x) { return contains(c.chord_pcs, pc(x)); }
bool blocked(const PosCtx& c, double x) {
  // The flag travels with the fallback 0, because 0 is also a real pitch class and could not by
  // itself say that the chord has no known third.
  return chordal_melody_blockers::is_chordal_melody_blocked_pc(c.chord_pcs, c.third.has_value(), c.melody_pitch,
                                                               pc(x), c.third.value_or(0));
}
bool melody_on_chord(const PosCtx& c) { return is_chord(c, c.melody_pitch); }
// pc(m) when it is a chord tone, then the classes of the pitches.
std::vector<double> present_classes(const PosCtx& c, std::span<const double> pitches) {
  std::vector<double> out;
  if (melody_on_chord(c)) out.push_back(pc(c.melody_pitch));
  for (const double p : pitches) add_unique(out, pc(p));
  return out;
}
// The coverage from which a blocked tone is no longer tolerated or costs more. It is 2 for a triad
// and 1 for a chord of a single class.
double required_coverage(const PosCtx& c) { return std::min(2.0, static_cast<double>(c.chord_pcs.size())); }
bool third_blocked(const PosCtx& c) {
  // Holds only for a chord with a known third, which build_pos_ctx sets when it has a root, and
  // under a melody note outside the chord.
  return c.third && !melody_on_chord(c) &&
         chordal_melody_blockers::is_chordal_melody_blocked_pc(c.chord_pcs, true, c.melody_pitch, *c.third, *c.third);
}

// Per-position view: the aligned note of each voice and its pitch.
struct Aligned {
  // One entry per voice. An empty one means that the voice has no note sounding in this window.
  std::vector<std::optional<std::size_t>> note;
  bool all() const {
    return std::all_of(note.begin(), note.end(), [](const auto& k) { return k.has_value(); });
  }
};

// What a phase needs for one melody note. m repeats ctx.melody_pitch and the two have to agree,
// since some helpers read one and some the other.
struct Position {
  Pass& pass;
  PosCtx ctx;
  Aligned al;
  double m = 0;

  // The index is dereferenced without a check, here and in set, prev_pitch and next_pitch, so a
  // caller must first know that the voice has an aligned note.
  double pitch(std::size_t v) const { return pass.voices[v].notes[*al.note[v]].pitch; }
  // The write goes straight to the voice, and later reads in the same phase already see it. A
  // harmony note held over several melody notes is one note, so a move made at one position is
  // also where the next position starts.
  void set(std::size_t v, double x) { pass.voices[v].notes[*al.note[v]].pitch = x; }
  // The neighbour is the previous entry in the voice's list, however long the gap between them,
  // read at its current pitch. Moves made at earlier positions therefore count.
  std::optional<double> prev_pitch(std::size_t v) const {
    const std::size_t k = *al.note[v];
    if (k == 0) return std::nullopt;
    return pass.voices[v].notes[k - 1].pitch;
  }
  std::optional<double> next_pitch(std::size_t v) const {
    const std::size_t k = *al.note[v];
    if (k + 1 >= pass.voices[v].notes.size()) return std::nullopt;
    return pass.voices[v].notes[k + 1].pitch;
  }
  // Whether p makes a semitone class with another voice's aligned pitch.
  bool voice_clash(std::size_t v, double p) const {
    // Octaves do not hide a clash: 60 against 73 counts as 60 against 61 does. Voices without a
    // note in the window are passed over.
    for (std::size_t u = 0; u < pass.n; ++u)
      if (u != v && al.note[u] && semi(p - pitch(u))) return true;
    return false;
  }
  // Below when under the melody, above when over it, else the voice's direction.
  bool side_below(std::size_t v, double p) const { return p < m || (p == m && pass.dir_below(v)); }
};

// ---------------------------------------------------------------------------
// Phase 1: a voice on a non-chord tone, crowding the melody or making a
// semitone contact moves to the cheapest chord tone on its side.
void phase1_voice_repair(Position& P) {
  // Voices are handled one by one in index order, so each is weighed against the new pitches of
  // the voices before it and the old pitches of those after it.
  Pass& pass = P.pass;
  const PosCtx& c = P.ctx;
  const double m = P.m;
  for (std::size_t v = 0; v < pass.n; ++v) {
    if (!P.al.note[v]) continue;
    const double p = P.pitch(v);
    // A unison with the melody is neither close nor a semitone contact, so a chord tone at the
    // melody's own pitch passes this phase if no other voice clashes with it.
    const bool close = std::fabs(p - m) <= 2 && p != m;
    const bool clash = semi(p - m) || P.voice_clash(v, p);
    if (is_chord(c, p) && !close && !clash) continue;
    // A lone voice above that sits on an admitted non-chord tone, 3 to 9 semitones over the melody
    // and free of contacts, is moved only if the search below finds a chord tone in range that
    // passes a stricter distance test. Otherwise it stays.
    if (pass.placement("above") && pass.n == 1 && !pass.dir_below(v) && !is_chord(c, p) && p - m >= 3 &&
        p - m <= 9 && !close && !clash && !(pass.admitted && !pass.admits(p))) {
      bool safe = false;
      const double floor = pass.floor_of(v, m);
      for (const double cp : c.chord_pcs)
        for (int k = -2; k <= 2 && !safe; ++k) {
          // Tries five octaves around m + 4. For m = 72 the octave base is 72, so the bases run
          // from 48 to 96, with the chord class added to each.
          const double x = (std::floor((m + 4) / 12) + k) * 12 + cp;
          const double d = x - m;
          const double r = mod12(d);
          // Up to 8 semitones over the melody a tritone fails as well; farther out just the
          // semitone classes do. Distance 6 is rejected, for instance, and 18 is accepted.
          safe = floor <= x && x <= pass.above_ceiling() && x > m && d > 2 && r != 1 && r != 11 &&
                 (d > 8 || (r != 10 && r != 6 && r != 2)) && pass.admits(x);
        }
      if (!safe) continue;
    }
    // Side, rank and targets.
    const bool below = p < m ? true : (p > m && !close) ? false : pass.dir_below(v);
    // Voice v is entered even when its pitch lies on the other side, as can happen when it is
    // close to the melody and its own direction decided the side. A rank is thus found for it.
    std::vector<std::pair<double, std::size_t>> same;
    for (std::size_t u = 0; u < pass.n; ++u) {
      if (!P.al.note[u]) continue;
      const double q = P.pitch(u);
      if (u == v || P.side_below(u, q) == below) same.emplace_back(q, u);
    }
    // Sorted outwards from the melody, downwards below it and upwards above it, so rank 0 is the
    // voice next to the melody.
    std::stable_sort(same.begin(), same.end(), [&](const auto& a, const auto& b) {
      return below ? higher_first(a.first, b.first) : lower_first(a.first, b.first);
    });
    const std::size_t cnt = same.size();
    std::optional<std::size_t> rank;
    for (std::size_t r = 0; r < cnt; ++r)
      if (same[r].second == v) rank = r;
    // Target distances from the melody by rank. With voices at 67, 64 and 55 under m = 72, the
    // first aims at 3 to 7 semitones, the middle one at 6 to 12 and the last at 7 to 17, which
    // keeps the three from competing for the same register.
    Targets targets;
    // Marks the voice that carries the bottom of the stack. It gets the extra deep anchors further
    // down and the preference for root and fifth.
    bool lowest_below = false;
    if (!below) {
      targets = !rank || *rank == 0 ? Targets{3, 4, 5, 7, 9} : Targets{7, 8, 9, 10, 12};
    } else if (cnt <= 1 || !rank || (*rank == 0 && cnt == 1)) {
      targets = {3, 4, 5, 7};
      lowest_below = rank.has_value();
    } else if (*rank == cnt - 1) {
      targets = {7, 8, 9, 10, 12, 14, 17};
      lowest_below = true;
    } else if (*rank == 0) {
      targets = {3, 4, 5, 7};
    } else {
      targets = {6, 7, 8, 9, 10, 12};
    }
    const double floor = pass.floor_of(v, m);
    const double ceiling = below ? pass.below_ceiling(v, m) : pass.above_ceiling();
    // Anchors need not be chord tones themselves: grid turns each into octave placements of the
    // chord's classes.
    std::vector<double> anchors{p};
    for (const double t : targets) anchors.push_back(below ? m - t : m + t);
    if (lowest_below) anchors.insert(anchors.end(), {m - 12, m - 15, m - 17});
    pitch_arithmetic::UniqueList cands;
    cands.add(p);
    grid(cands, anchors, c.chord_pcs);
    // If every candidate is refused, best is still p and the voice is not written at all.
    double best_cost = kInf;
    double best = p;
    for (const double x : cands.items()) {
      if (!(floor <= x && x <= ceiling)) continue;
      if (below ? !(x < m) : !(x > m)) continue;
      if (!is_chord(c, x) || !pass.admits(x)) continue;
      // Collects the classes that would sound with x in place: the melody's if it is a chord tone,
      // those of the other voices, and finally x's own. Both the missing count and the coverage
      // are taken from this list.
      std::vector<double> present;
      if (melody_on_chord(c)) present.push_back(pc(m));
      double contact = 0;
      bool refused = false;
      for (std::size_t u = 0; u < pass.n && !refused; ++u) {
        if (u == v || !P.al.note[u]) continue;
        const double q = P.pitch(u);
        add_unique(present, pc(q));
        if (q == x || semi(x - q)) refused = true;
        // Two voices assigned below may not stand within 2 semitones when the lower pitch is 55 or
        // less: 55 with 53 is refused, 59 with 57 is not.
        if (below && pass.dir_below(u) && std::min(x, q) <= 55 && std::fabs(x - q) <= 2) refused = true;
        const double d = std::fabs(x - q);
        // Uses the assigned direction of the other voice, not where its pitch lies now, so this
        // can differ from the side list that gave the rank.
        const bool same_side = below == pass.dir_below(u);
        // Neighbours on the same side are priced by their gap: 3 semitones add 110 + 24 = 134, a
        // gap of 5 takes off 18, and one of 7 to 12 takes off 10.
        if (same_side && d < 4) contact += 110 + 24 * (4 - d);
        else if (same_side && d == 5) contact -= 18;
        else if (same_side && d >= 7 && d <= 12) contact -= 10;
      }
      if (refused) continue;
      add_unique(present, pc(x));
      const double dm = below ? m - x : x - m;
      const double ad = std::fabs(dm);
      const double r = jsmath::js_rem12(ad);
      if (dm <= 2 || r == 1 || r == 11) continue;
      // Chord tones that the melody blocks are not counted as missing, so a stack does not pay for
      // leaving them out.
      const double missing = c.resolve_effective_missing(present);
      const bool is_blocked = blocked(c, x);
      const double coverage = c.resolve_effective_coverage(present);
      // A blocked tone is accepted only while the stack, with that tone included, stays below the
      // required coverage. Once enough of the chord sounds, the voice has to find another tone.
      if (is_blocked && !(coverage < required_coverage(c))) continue;
      // One missing chord tone weighs 90 and one semitone of movement 1.5, so covering the chord
      // justifies a move of up to 60 semitones as far as these two terms go.
      double cost = contact + 90 * missing + closest_target_gap(targets, ad) * (below ? 14 : 18) +
                    1.5 * std::fabs(x - p);
      if (ad <= 6 && (r == 2 || r == 10)) cost += 260;
      // A tritone against the melody is priced heavily and not refused, so a voice that has no
      // other legal chord tone can still leave its present pitch.
      if (dm == 6) cost += 1800;
      if (is_blocked) cost += below ? 900 : 1200;
      if (below && lowest_below) {
        // At the bottom the root gains 42, the fifth 20, and another tone pays 26, so root and
        // third lie 68 apart when all else is equal.
        if (c.root && pc(x) == *c.root) cost -= 42;
        else if (c.fifth && pc(x) == *c.fifth) cost -= 20;
        else cost += 26;
      }
      // Beyond an octave each semitone costs extra. Below the melody this touches just the nearest
      // voice, because the targets of the deeper ranks reach to 12, 14 or 17 themselves.
      if (ad > 12) {
        if (!below) cost += (ad - 12) * 12;
        else if (!rank || *rank == 0) cost += (ad - 12) * 14;
      }
      // Among candidates of equal cost the one nearest the present pitch wins, so a tie does not
      // cause a larger jump than needed.
      if (cost < best_cost - kEps ||
          (std::fabs(cost - best_cost) <= kEps && std::fabs(x - p) < std::fabs(best - p))) {
        best_cost = cost;
        best = x;
      }
    }
    if (best != p) P.set(v, best);
  }
}

// ---------------------------------------------------------------------------
// Role candidates of the redistributed shape (two voices above, one below).
struct RoleCtx {
  const Pass& pass;
  const PosCtx& c;
  bool third_blocked = false;
  // Set when some admitted chord tone fits between the melody and the upper ceiling. The upper
  // voice is then held over the melody.
  bool upper_above = false;
};

std::vector<double> redistributed_role_candidates(const RoleCtx& rc, std::string_view role, double current) {
  const PosCtx& c = rc.c;
  const double m = c.melody_pitch;
  // Roles belong to fixed voices: near is voice 0, upper is voice 1 and foundation is voice 2. The
  // index chosen here selects whose floor applies.
  const std::size_t idx = role == "near" ? 0 : role == "upper" ? 1 : 2;
  const double floor = rc.pass.floor_of(idx, m);
  double ceiling = 0;
  if (role == "near" || role == "upper") {
    ceiling = rc.pass.above_ceiling();
    // Under a melody up to 84 the two upper roles stop at 84. From 96 on the ceiling is raised
    // instead: m = 100 with a normal ceiling of 88 allows 108 under the keyboard policy and 109
    // without it.
    if (m <= 84) ceiling = std::min(ceiling, 84.0);
    if (m >= 96) ceiling = std::max(ceiling, std::min(register_policy::stack_keyboard_ceiling() ? 108.0 : 114.0, m + 9));
    // A blocked third gives the upper voice more room, to reach root or fifth instead. At m = 80
    // it may go to 96, past the cap of 84.
    if (role == "upper" && rc.third_blocked && m >= 77) ceiling = std::max(ceiling, std::min(96.0, m + 17));
  } else {
    ceiling = rc.pass.below_ceiling(2, m);
  }
  // Near and upper also try distances under the melody, for cases where the register over it has
  // no room.
  Targets offsets = role == "near"    ? Targets{3, 4, 5, 7, 9, -3, -4, -5, -7, -9}
                    : role == "upper" ? Targets{3, 5, 7, 9, 12, -3, -5, -7, -9}
                                      : Targets{-5, -7, -9, -12, -15, -17};
  pitch_arithmetic::UniqueList raw;
  raw.add(current);
  grid(raw, {current}, c.chord_pcs);
  grid_around(raw, m, 1, offsets, c.chord_pcs);
  std::vector<double> list;
  for (const double x : raw.items()) {
    if (!(floor <= x && x <= ceiling) || !rc.pass.admits(x) || !is_chord(c, x)) continue;
    // The foundation has to lie under the melody and the upper voice over it when there is room.
    // The near voice may take either side but not the melody's own pitch.
    if (role == "foundation" ? !(x < m) : (role == "upper" && rc.upper_above) ? !(x > m) : x == m) continue;
    list.push_back(x);
  }
  const Targets targets = role == "near"    ? Targets{3, 4, 5, 7, 9}
                          : role == "upper" ? Targets{3, 5, 7, 9, 12}
                                            : c.foundation_targets;
  // A semitone off target weighs as much as 8 semitones of movement: a tone 4 away that hits a
  // target (cost 4) is listed before the present pitch if that is one semitone off (cost 8).
  stable_sort_by(list, [&](double x) { return std::fabs(x - current) + 8 * closest_target_gap(targets, std::fabs(x - m)); });
  cut(list, 18);
  // Pitches within the depth limit are preferred. When there are none the deeper ones are
  // returned, and phase 2 charges them for the excess.
  if (role == "foundation") {
    std::vector<double> within;
    for (const double x : list)
      if (m - x <= c.depth_limit) within.push_back(x);
    if (!within.empty()) return within;
  }
  return list;
}

// Phase 2: re-voices a faulty redistributed stack by exhaustive search.
void phase2_redistributed_3v(Position& P) {
  Pass& pass = P.pass;
  const PosCtx& c = P.ctx;
  const double m = P.m;
  // Reads voices 0 to 2 unchecked; the caller runs this phase for three voices that all have an
  // aligned note.
  const double s0 = P.pitch(0), s1 = P.pitch(1), s2 = P.pitch(2);
  const std::array<double, 3> s{s0, s1, s2};
  const auto present = present_classes(c, s);
  const double missing = c.resolve_effective_missing(present);
  const double coverage = c.resolve_effective_coverage(present);
  const bool tb = third_blocked(c);
  const double req = required_coverage(c);
  // One fault is enough to start the search: a pitch off the chord, a missing tone, an upper voice
  // over 84 under a melody that is not, both upper voices more than 9 from the melody or neither
  // over it, or a foundation too deep or not under it. A blocked tone counts as a fault only when
  // coverage is already sufficient.
  bool act = (m <= 84 && (s0 > 84 || s1 > 84)) ||
             (coverage >= req && (blocked(c, s0) || blocked(c, s1) || blocked(c, s2))) ||
             std::min(std::fabs(s0 - m), std::fabs(s1 - m)) > 9 || !is_chord(c, s0) || !is_chord(c, s1) ||
             !is_chord(c, s2) || missing > 0 || s2 >= m || m - s2 > c.depth_limit || std::max(s0, s1) <= m;
  if (!act) return;
  // Worked out ahead of the candidate lists because it decides on which side the upper voice may
  // be sought, and it is used again in the price of a stack that stays under the melody.
  bool above_option = false;
  for (const double cp : c.chord_pcs)
    for (int k = -2; k <= 2; ++k) {
      const double x = (std::floor((m + 12) / 12) + k) * 12 + cp;
      if (m < x && x <= pass.above_ceiling() && pass.admits(x)) above_option = true;
    }
  const RoleCtx rc{pass, c, tb, above_option};
  const auto near = redistributed_role_candidates(rc, "near", s0);
  const auto upper = redistributed_role_candidates(rc, "upper", s1);
  const auto found = redistributed_role_candidates(rc, "foundation", s2);
  double best_cost = kInf;
  std::optional<std::array<double, 3>> best;
  for (const double a : near)
    for (const double b : upper) {
      // The three roles may not cross: near stays under upper, and the foundation under both near
      // and the melody. Near itself may still lie under the melody.
      if (!(b > a)) continue;
      for (const double cc : found) {
        if (!(cc < a && cc < m) || cc == a || cc == b) continue;
        const std::array<double, 3> st{a, b, cc};
        const auto pres = present_classes(c, st);
        const double miss = c.resolve_effective_missing(pres);
        const double cov = c.resolve_effective_coverage(pres);
        double cost = 320 * miss;
        bool refused = false;
        for (const double x : {a, b}) {
          const double d = std::fabs(x - m);
          // Harsh classes are refused within 8 semitones of the melody and let through farther
          // out, so a distance of 11 or 13 passes here although phase 1 refuses it. A whole step
          // is refused under a non-chord melody note alone.
          if (!is_chord(c, x) || (!melody_on_chord(c) && d <= 2) || (d <= 8 && harsh_1_6_11(d))) refused = true;
          else if (blocked(c, x)) cost += cov < req ? 420 : 1200;
        }
        {
          // The foundation is tested as the upper roles are, but a blocked tone in it costs 1800
          // instead of 1200 once coverage is sufficient.
          const double d = std::fabs(cc - m);
          if (!is_chord(c, cc) || (d <= 8 && harsh_1_6_11(d))) refused = true;
          else if (blocked(c, cc)) cost += cov < req ? 420 : 1800;
        }
        if (refused) continue;
        std::vector<double> L;
        for (const double x : st) add_unique(L, pc(x));
        const bool third_in = c.third && contains(L, *c.third);
        const bool root_fifth = c.root && c.fifth && contains(L, *c.root) && contains(L, *c.fifth);
        // When the melody blocks the third, the search leans towards stacks of root and fifth:
        // these gain 120, a stack holding the third pays 920, and one holding all three classes
        // pays 2200.
        if (tb) {
          if (third_in && root_fifth) cost += 2200;
          else if (third_in) cost += 920;
          else if (root_fifth) cost -= 120;
        }
        const double ab = std::fabs(b - a);
        if (!(ab > 8 || !harsh_1_6_11(ab))) continue;
        if ((std::fabs(a - cc) <= 8 && harsh_1_6_11(a - cc)) || (std::fabs(b - cc) <= 8 && harsh_1_6_11(b - cc)))
          continue;
        cost += 18 * closest_target_gap(Targets{3, 4, 5, 7, 9}, std::fabs(a - m)) +
                14 * closest_target_gap(Targets{3, 5, 7, 9, 12}, std::fabs(b - m)) +
                14 * closest_target_gap(c.foundation_targets, m - cc) +
                1.1 * (std::fabs(a - s0) + std::fabs(b - s1) + std::fabs(cc - s2));
        // At least one upper voice should stay within 9 semitones of the melody. If the nearer one
        // is 11 away, the stack pays 2 * 42 + 260 = 344.
        const double nearest = std::min(std::fabs(a - m), std::fabs(b - m));
        if (nearest > 9) cost += (nearest - 9) * 42 + 260;
        // Leaving both upper voices at or under the melody costs at least 900, provided there was
        // room over it; without room the stack is not blamed for it.
        if (above_option && std::max(a, b) <= m) cost += (m - std::max(a, b)) * 50 + 900;
        if (m - cc > c.depth_limit) cost += (m - cc - c.depth_limit) * 48 + 260;
        if (a >= m && a - m > 12) cost += (a - m - 12) * 24;
        if (a < m && m - a > 9) cost += (m - a - 9) * 44 + 220;
        cost += output_adapter_full_chords_sophistication::score_full_chords_stack_sophistication(
            {c.root, c.fifth, st, c.chord_pcs, std::span<const double>(s), m, true});
        if (b > m + 12) cost += (b - m - 12) * 18;
        if (cost < best_cost - kEps) {
          best_cost = cost;
          best = st;
        }
      }
    }
  // When every combination is refused the faulty stack stands, and the phases after this one work
  // on it as it is.
  if (!best) return;
  for (std::size_t v = 0; v < 3; ++v) P.set(v, (*best)[v]);
}

// Phase 5: a voice left badly below the melody becomes the lowest voice.
void phase5_redistributed_foundation(Position& P) {
  Pass& pass = P.pass;
  const PosCtx& c = P.ctx;
  const double m = P.m;
  // The faulty voices are listed before any is moved and then handled from the highest down. Each
  // step reads the current pitches, so a later voice is placed with the earlier moves in view.
  std::vector<std::size_t> problems;
  for (std::size_t v = 0; v < 3; ++v) {
    const double p = P.pitch(v);
    if (!(p < m)) continue;
    const double d = m - p;
    if (d > c.depth_limit || d <= 2 || semi(d) || (d <= 8 && mod12(d) == 6) || !is_chord(c, p)) problems.push_back(v);
  }
  std::stable_sort(problems.begin(), problems.end(), [&](std::size_t a, std::size_t b) { return higher_first(P.pitch(a), P.pitch(b)); });
  for (const std::size_t v : problems) {
    const double p = P.pitch(v);
    const auto prev = P.prev_pitch(v);
    const auto next = P.next_pitch(v);
    std::vector<double> others;
    // The lowest pitch among the other voices that lie under the melody; no value when there is
    // none.
    std::optional<double> lowest_below;
    for (std::size_t u = 0; u < 3; ++u) {
      if (u == v) continue;
      others.push_back(P.pitch(u));
      if (P.pitch(u) < m) lowest_below = std::min(lowest_below.value_or(kInf), P.pitch(u));
    }
    const double floor = pass.floor_of(v, m);
    // The ceiling lies one semitone under that pitch, which is what makes the moved voice the
    // lowest: another voice at 64 gives a ceiling of 63. If the floor is not below the ceiling,
    // the voice is skipped.
    const double ceiling = lowest_below ? std::min(m - 1, *lowest_below - 1) : m - 1;
    if (!(floor < ceiling)) continue;
    std::vector<double> anchors{p};
    // The neighbouring notes serve as anchors too, so chord tones close to where the line comes
    // from and goes to are among the candidates.
    if (prev) anchors.push_back(*prev);
    if (next) anchors.push_back(*next);
    anchors.insert(anchors.end(), {m - 5, m - 7, m - 9, m - 12, m - 15});
    pitch_arithmetic::UniqueList cands;
    for (const double x : {p, m - 5, m - 7, m - 9, m - 12, m - 15}) cands.add(x);
    grid(cands, anchors, c.chord_pcs);
    double best_cost = kInf;
    double best = p;
    for (const double x : cands.items()) {
      if (!(floor <= x && x <= ceiling && x < m && m - x <= c.depth_limit) || contains(others, x) || !is_chord(c, x) ||
          !pass.admits(x))
        continue;
      double cost = 18 * closest_target_gap(c.foundation_targets, m - x) + 1.2 * std::fabs(x - p);
      // Leaps of an octave or more pay a fixed charge plus a slope: 12 semitones from the previous
      // note cost 220, and 14 cost 2 * 18 + 220 = 256.
      if (prev && std::fabs(x - *prev) >= 12) cost += (std::fabs(x - *prev) - 12) * 18 + 220;
      if (next && std::fabs(*next - x) >= 12) cost += (std::fabs(*next - x) - 12) * 16 + 200;
      bool refused = false;
      for (const double y : others) {
        const double d = x - y;
        // The last part of the test refuses x when another voice under the melody is at or below
        // it, so the lowest position is guaranteed. A voice over the melody less than 4 semitones
        // away is merely priced.
        if (d == 0 || (std::fabs(d) <= 8 && harsh_1_6_11(d)) || (y < m && y <= x)) refused = true;
        else if (y > m && std::fabs(d) < 4) cost += (4 - std::fabs(d)) * 28 + 180;
      }
      if (refused) continue;
      // The new lowest voice prefers the root, then the fifth, both by small bonuses that do not
      // outweigh the price of an octave leap.
      if (c.root && pc(x) == *c.root) cost -= 32;
      else if (c.fifth && pc(x) == *c.fifth) cost -= 14;
      if (cost < best_cost - kEps) {
        best_cost = cost;
        best = x;
      }
    }
    if (best != p) P.set(v, best);
  }
}

// ---------------------------------------------------------------------------
// Phase 3: three voices below the melody as a closed stack from the top down.

// The gap targets of the top, middle and lowest voice under the melody.
const std::array<Targets, 3> kBelowRoleTargets{Targets{3, 4, 5, 7}, Targets{7, 8, 9, 10, 12},
                                               Targets{12, 14, 17, 19}};
// Wanted gaps between top and middle voice here, and between middle and lowest voice in the next
// list, which reaches up to an octave.
constexpr double kBelowUpperGaps[] = {3, 4, 5, 7};
constexpr double kBelowLowerGaps[] = {3, 4, 5, 7, 9, 12};

// Expects hi to be the higher pitch. A gap of 13 is refused and one of 11 passes; a gap of 2 is
// refused when the lower pitch is 55 or less.
bool below_pair_refused(double hi, double lo) {
  const double d = hi - lo;
  return mod12(d) == 1 || (d <= 8 && mod12(d) == 11) || (d <= 2 && lo <= 55);
}

// What one candidate of role r adds to a stack's cost on its own, in the
// order the cost adds it; the same for every stack it stands in.
struct BelowRoleTerms {
  std::size_t cls = 0;    // where its class stands among the chord's classes
  bool refused = false;   // too near or harsh under the melody: no stack takes it
  // Four slots suffice: distance with movement, closeness to the melody, the one depth term of the
  // role, and one bonus for the chord tone. They are kept as separate addends because a
  // floating-point sum can change with the order of addition.
  std::array<double, 4> add{};
  std::size_t count = 0;
};

BelowRoleTerms below_role_terms(const PosCtx& c, double m, std::size_t r, double x, double q) {
  BelowRoleTerms t;
  // A class that is not in the chord gets the index one past the end, which the memo recognises as
  // having no slot.
  t.cls = static_cast<std::size_t>(std::find(c.chord_pcs.begin(), c.chord_pcs.end(), pc(x)) - c.chord_pcs.begin());
  const double d = m - x;
  const double rr = mod12(d);
  // cls is already filled at this return, because the memo is asked about stacks with refused
  // candidates too.
  if (d <= 2 || rr == 1 || (d <= 8 && (rr == 6 || rr == 11))) {
    t.refused = true;
    return t;
  }
  const auto plus = [&](double v) { t.add[t.count++] = v; };
  // A top voice 8 under the melody is 1 off its nearest target, 7; if it moved 2 semitones to get
  // there, it adds 18 * 1 + 1.5 * 2 = 21.
  plus((r < 2 ? 18 : 14) * closest_target_gap(kBelowRoleTargets[r], d) + 1.5 * std::fabs(x - q));
  if (d <= 6 && (rr == 10 || rr == 2 || rr == 11)) plus(180);
  // 10, 14 and 17 are the same limits that start phase 3 under a melody from 65 up. They belong
  // together: if one set moves alone, the search may settle on depths that start it again.
  if (m >= 65) {
    if (r == 0 && d > 10) plus((d - 10) * 28 + 140);
    if (r == 1 && d > 14) plus((d - 14) * 24 + 120);
    if (r == 2 && d > 17) plus((d - 17) * 24 + 120);
  }
  // The two upper roles favour the third and then the fifth; the lowest voice favours the root, by
  // a wider margin, and then the fifth.
  if (r < 2) {
    if (c.third && pc(x) == *c.third) plus(-18);
    else if (c.fifth && pc(x) == *c.fifth) plus(-10);
  } else {
    if (c.root && pc(x) == *c.root) plus(-48);
    else if (c.fifth && pc(x) == *c.fifth) plus(-18);
  }
  return t;
}

// The effective missing count of the stacks of phase 3, which depends on
// their three classes alone: worked out once per triple of chord classes,
// and the work each count would have counted counted again on every later
// use, so the meters see what they would have seen.
class BelowMissingMemo {
 public:
  // One slot per ordered triple of chord classes, 27 for a triad. The context is held by
  // reference, so the memo must not outlive it.
  explicit BelowMissingMemo(const PosCtx& c)
      : c_(c), n_(c.chord_pcs.size()), slot_(n_ * n_ * n_, kNone) {}

  // The count of stack st whose voices' classes stand at `cls` among the
  // chord's classes (a class outside it is counted afresh each time).
  double missing(const std::array<double, 3>& st, const std::array<std::size_t, 3>& cls) {
    if (cls[0] >= n_ || cls[1] >= n_ || cls[2] >= n_) return c_.resolve_effective_missing(present_classes(c_, st));
    // The triple is read as a number in base n: for a triad {1, 2, 0} gives (1 * 3 + 2) * 3 + 0 =
    // 15.
    std::size_t& s = slot_[(cls[0] * n_ + cls[1]) * n_ + cls[2]];
    if (s != kNone) {
      ++entries_[s].repeats;
      return entries_[s].missing;
    }
    // The slot receives the index the entry will have once it is pushed, so nothing else may be
    // added to entries_ before that push.
    s = entries_.size();
    const work_count::Counts before = work_count::counts();
    const double v = c_.resolve_effective_missing(present_classes(c_, st));
    entries_.push_back(Entry{v, work_count::since(before), 0});
    return v;
  }

  // The repeated charges are settled when the memo goes out of scope. Whoever reads the counters
  // around a search must therefore do so after the search has returned, as phase 3 does.
  ~BelowMissingMemo() {
    for (const Entry& e : entries_)
      for (std::size_t k = 0; k < work_count::kCounters; ++k)
        if (e.charge[k] != 0 && e.repeats != 0) work_count::advance_by(k, e.charge[k] * e.repeats);
  }
  // A copy would settle the same repeats a second time when it is destroyed.
  BelowMissingMemo(const BelowMissingMemo&) = delete;
  BelowMissingMemo& operator=(const BelowMissingMemo&) = delete;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Entry {
    double missing;
    work_count::Counts charge;
    std::uint64_t repeats;
  };
  const PosCtx& c_;
  std::size_t n_;
  std::vector<std::size_t> slot_;
  std::vector<Entry> entries_;
};

}  // namespace

// lists[r] holds the pitches of role r from the top down, and q[r] is where that voice stands now.
// Terms that depend on one pitch or one pair are priced ahead of the triple loop, which just adds
// them up. The result is empty when no stack survives.
std::optional<std::array<double, 3>> cheapest_below_3v_stack(const PosCtx& c, double m, const std::array<double, 3>& q,
                                                             const std::array<std::vector<double>, 3>& lists) {
  std::array<std::vector<BelowRoleTerms>, 3> terms;
  for (std::size_t r = 0; r < 3; ++r)
    for (const double x : lists[r]) terms[r].push_back(below_role_terms(c, m, r, x, q[r]));
  // The lower pair of every middle and lowest pitch: whether it is refused,
  // and its gap term, worked out once for all the stacks it stands in.
  const std::size_t n2 = lists[2].size();
  std::vector<std::pair<bool, double>> lower;
  lower.reserve(lists[1].size() * n2);
  for (const double b : lists[1])
    for (const double cc : lists[2])
      lower.emplace_back(below_pair_refused(b, cc), 10 * closest_target_gap(kBelowLowerGaps, b - cc));
  BelowMissingMemo memo(c);
  double best_cost = kInf;
  std::optional<std::array<double, 3>> best;
  for (std::size_t i0 = 0; i0 < lists[0].size(); ++i0) {
    const double a = lists[0][i0];
    const BelowRoleTerms& t0 = terms[0][i0];
    for (std::size_t i1 = 0; i1 < lists[1].size(); ++i1) {
      const double b = lists[1][i1];
      // Neighbouring voices need at least 3 semitones between them. A middle pitch that fails this
      // skips its whole row, uncounted.
      if (!(b < a && a - b >= 3)) continue;
      const BelowRoleTerms& t1 = terms[1][i1];
      // A refused upper pair does not end the row: the inner loop still has to ask the memo for
      // each spaced stack, or the work counters would come out lower.
      const bool upper_refused = t0.refused || t1.refused || below_pair_refused(a, b);
      const double upper_gap = 12 * closest_target_gap(kBelowUpperGaps, a - b);
      for (std::size_t i2 = 0; i2 < n2; ++i2) {
        const double cc = lists[2][i2];
        if (!(cc < b && b - cc >= 3)) continue;
        const BelowRoleTerms& t2 = terms[2][i2];
        const std::array<double, 3> st{a, b, cc};
        // Every stack spaced so is counted, refused or not.
        const double missing = memo.missing(st, {t0.cls, t1.cls, t2.cls});
        // Row i1 and column i2, the order in which the table was filled. It also holds pairs with
        // cc over b, but the spacing test skips those before this lookup.
        const auto& [lower_refused, lower_gap] = lower[i1 * n2 + i2];
        if (upper_refused || t2.refused || lower_refused || below_pair_refused(a, cc)) continue;
        double cost = 140 * missing;
        for (const BelowRoleTerms* t : {&t0, &t1, &t2})
          for (std::size_t j = 0; j < t->count; ++j) cost += t->add[j];
        cost += upper_gap + lower_gap;
        // A stack has to be clearly cheaper to replace the one held, so among equals the first in
        // list order wins. As the lists are sorted, that one starts from the better-ranked top
        // pitch.
        if (cost < best_cost - kEps) {
          best_cost = cost;
          best = st;
        }
      }
    }
  }
  return best;
}

void below_3v_search_inputs(const PosCtx& c, const Below3vQuery& query,
                            std::optional<std::span<const double>> admitted, std::vector<double>& inputs) {
  // The numbers form the key under which phase 3 keeps a search result. Each value the search
  // reads has to be in it; if a new one is left out, two different positions can share one
  // decision.
  inputs.assign(query.q.begin(), query.q.end());
  inputs.push_back(query.m);
  inputs.insert(inputs.end(), query.floors.begin(), query.floors.end());
  inputs.insert(inputs.end(), query.ceilings.begin(), query.ceilings.end());
  for (const std::optional<double>& x : {c.root, c.fifth, c.third})
    output_adapter_search_memo::append_optional(inputs, x);
  for (const std::vector<double>* list : {&c.chord_pcs, &c.foundation_targets})
    output_adapter_search_memo::append_list(inputs, *list);
  inputs.push_back(c.melody_pitch);
  inputs.push_back(c.depth_limit);
  // The flag tells a missing filter from an empty one. The filter comes last because its length is
  // not written into the key.
  inputs.push_back(admitted ? 1 : 0);
  if (admitted) inputs.insert(inputs.end(), admitted->begin(), admitted->end());
}

std::optional<std::array<double, 3>> search_below_3v_stack(const PosCtx& c, const Below3vQuery& query,
                                                           std::optional<std::span<const double>> admitted) {
  // The result follows from the arguments and fixed tables alone, and no voice is touched here.
  // That is what allows it to be kept and used again for an equal query.
  const auto& targets = kBelowRoleTargets;
  const double m = query.m;
  const std::array<double, 3>& q = query.q;
  std::array<std::vector<double>, 3> lists;
  for (std::size_t r = 0; r < 3; ++r) {
    const double floor = query.floors[r];
    const double ceiling = query.ceilings[r];
    pitch_arithmetic::UniqueList raw;
    grid(raw, {q[r]}, c.chord_pcs);
    grid_around(raw, m, -1, targets[r], c.chord_pcs);
    for (const double x : raw.items())
      if (floor <= x && x <= ceiling && x < m && (!admitted || contains(*admitted, pc(x))) && is_chord(c, x))
        lists[r].push_back(x);
    stable_sort_by(lists[r], [&](double x) { return std::fabs(x - q[r]) + 8 * closest_target_gap(targets[r], m - x); });
    cut(lists[r], 18);
  }
  return cheapest_below_3v_stack(c, m, q, lists);
}

namespace {

void phase3_below_3v(Position& P) {
  Pass& pass = P.pass;
  const PosCtx& c = P.ctx;
  const double m = P.m;
  // Roles from the top down follow the voice index, with the bass voice moved to the end so that
  // it becomes the lowest. They do not follow the present pitches.
  std::vector<std::size_t> below;
  for (std::size_t v = 0; v < pass.n; ++v)
    if (P.al.note[v] && P.side_below(v, P.pitch(v)) && static_cast<double>(v) != pass.args.bassVoiceIdx)
      below.push_back(v);
  for (std::size_t v = 0; v < pass.n; ++v)
    if (P.al.note[v] && P.side_below(v, P.pitch(v)) && static_cast<double>(v) == pass.args.bassVoiceIdx)
      below.push_back(v);
  // Fewer than three voices under the melody form no closed stack. With more than three, the first
  // three in role order are the ones re-chosen.
  if (below.size() < 3) return;
  const std::array<std::size_t, 3> roles{below[0], below[1], below[2]};
  std::array<double, 3> q{};
  for (std::size_t r = 0; r < 3; ++r) q[r] = P.pitch(roles[r]);
  // Roles that are not in falling order are a fault by themselves: 64, 67, 55 starts the search
  // even if each pitch is a chord tone at a good distance.
  bool act = !(q[0] > q[1] && q[1] > q[2]);
  for (std::size_t r = 0; r < 3; ++r) {
    const double d = m - q[r];
    if (d <= 2 || mod12(d) == 1 || (d <= 8 && mod12(d) == 6) || !is_chord(c, q[r])) act = true;
  }
  // Under a melody from 65 up a stack that hangs too deep is re-chosen too, even without a wrong
  // note.
  if (m >= 65 && (m - q[0] > 10 || m - q[1] > 14 || m - q[2] > 17)) act = true;
  if (!act) return;
  std::array<double, 3> floors{};
  std::array<double, 3> ceilings{};
  for (std::size_t r = 0; r < 3; ++r) {
    floors[r] = pass.floor_of(roles[r], m);
    ceilings[r] = pass.below_ceiling(roles[r], m);
  }
  const Below3vQuery query{q, m, floors, ceilings};
  const auto admitted = pass.admitted ? std::optional<std::span<const double>>(*pass.admitted) : std::nullopt;
  // May be null; the search then runs each time and nothing is kept.
  BelowStackSearches* const searches = pass.args.belowSearches;
  std::vector<double> inputs;
  if (searches) {
    below_3v_search_inputs(c, query, admitted, inputs);
    if (const BelowStackDecision* kept = searches->find(inputs)) {
      // A kept decision adds the work the search originally cost, so the counters do not show
      // whether it ran. A kept empty result also means something: the earlier search found no
      // stack, and the voices stay.
      work_count::advance_all(kept->charged);
      if (kept->best)
        for (std::size_t r = 0; r < 3; ++r) P.set(roles[r], (*kept->best)[r]);
      return;
    }
  }
  const work_count::Counts before = work_count::counts();
  const auto best = search_below_3v_stack(c, query, admitted);
  if (searches) {
    searches->keep(inputs, BelowStackDecision{best, work_count::since(before)});
  }
  if (!best) return;
  for (std::size_t r = 0; r < 3; ++r) P.set(roles[r], (*best)[r]);
}

// ---------------------------------------------------------------------------
// Stack records shared by phases 4 and 6.
struct StackEntry {
  std::optional<double> prev_pitch;
  std::optional<double> next_pitch;
  std::size_t voice = 0;
  // The pitch at the time the records were built. Costs measure movement from here, and it is the
  // pitch the voice keeps if the search fails.
  double ref_pitch = 0;
  bool below = false;
  Targets gap_targets;
  // 0 is the voice nearest the melody on its side, and side_count - 1 the farthest, which below
  // the melody is the lowest voice.
  double side_rank = 0;
  double side_count = 0;
};

// Above records ascending by pitch, then below records descending.
std::vector<StackEntry> build_entries(const Position& P, bool three_voice_form) {
  const Pass& pass = P.pass;
  std::vector<StackEntry> above, below;
  for (std::size_t v = 0; v < pass.n; ++v) {
    if (!P.al.note[v]) continue;
    StackEntry e;
    e.voice = v;
    e.ref_pitch = P.pitch(v);
    e.prev_pitch = P.prev_pitch(v);
    e.next_pitch = P.next_pitch(v);
    // With one voice above and two below, the assigned direction decides the side here and not the
    // pitch. A voice that has strayed across the melody is then seen as a fault, and its
    // candidates lead back to its own side.
    if (three_voice_form && pass.placement("both") && pass.above_count == 1) e.below = pass.dir_below(v);
    else e.below = P.side_below(v, e.ref_pitch);
    (e.below ? below : above).push_back(std::move(e));
  }
  std::stable_sort(above.begin(), above.end(), [](const auto& a, const auto& b) { return lower_first(a.ref_pitch, b.ref_pitch); });
  std::stable_sort(below.begin(), below.end(), [](const auto& a, const auto& b) { return higher_first(a.ref_pitch, b.ref_pitch); });
  const auto fill = [&](std::vector<StackEntry>& side, bool is_below) {
    for (std::size_t r = 0; r < side.size(); ++r) {
      auto& e = side[r];
      e.side_rank = static_cast<double>(r);
      e.side_count = static_cast<double>(side.size());
      // A lone voice under two upper ones takes the context's foundation targets, which get
      // shallower as the melody rises. The size of above is read here, so both sides must be
      // filled before above is moved from.
      if (is_below && side.size() == 1 && above.size() == 2) e.gap_targets = P.ctx.foundation_targets;
      else if (three_voice_form) e.gap_targets = role_gap_targets_for_three_voice(is_below, e.side_rank, e.side_count);
      else e.gap_targets = role_gap_targets_for_stack(is_below, e.side_rank, e.side_count);
    }
  };
  fill(above, false);
  fill(below, true);
  std::size_t above_n = above.size();
  std::vector<StackEntry> out = std::move(above);
  for (auto& e : below) out.push_back(std::move(e));
  (void)above_n;
  return out;
}

std::size_t count_side(const std::vector<StackEntry>& es, bool below) {
  return static_cast<std::size_t>(std::count_if(es.begin(), es.end(), [&](const auto& e) { return e.below == below; }));
}

// The candidate list of one stack record, sorted and cut to `cap`.
std::vector<double> entry_candidates(const Position& P, const StackEntry& e, std::span<const double> anchors,
                                     std::size_t cap) {
  const Pass& pass = P.pass;
  const PosCtx& c = P.ctx;
  const double m = P.m;
  const double floor = pass.floor_of(e.voice, m);
  double ceiling = 0;
  if (e.below) {
    const double amax = pass.adaptive_max(e.voice, m);
    ceiling = std::min(amax, m - 1);
    // Under a melody from 96 up, two lower voices may follow it to within 3 semitones: m = 98 with
    // an adaptive maximum of 84 gives a ceiling of 95.
    if (!pass.four_part && pass.placement("both") && pass.above_count == 1 && e.side_count == 2 && m >= 96)
      ceiling = std::min(m - 1, std::max(amax, m - 3));
  } else {
    ceiling = pass.above_ceiling();
    // Over a high melody the ceiling rises to at least m + 9 and is then capped: m = 97 with a
    // normal ceiling of 88 gives 106.
    if (m >= 96)
      ceiling = std::min(register_policy::stack_keyboard_ceiling() ? 108.0 : 114.0, std::max(ceiling, m + 9));
  }
  pitch_arithmetic::UniqueList raw;
  raw.add(e.ref_pitch);
  grid(raw, anchors, c.chord_pcs);
  // The present pitch has no special standing. If it is off the chord or out of range it is
  // dropped like the rest, and the list can come out empty, in which case the search finds
  // nothing.
  std::vector<double> list;
  for (const double x : raw.items()) {
    if (!(floor <= x && x <= ceiling)) continue;
    if (e.below ? !(x < m) : !(x > m)) continue;
    if (!is_chord(c, x) || !pass.admits(x)) continue;
    list.push_back(x);
  }
  stable_sort_by(list, [&](double x) {
    return std::fabs(x - e.ref_pitch) + 8 * closest_target_gap(e.gap_targets, e.below ? m - x : x - m);
  });
  cut(list, cap);
  return list;
}

std::vector<double> target_anchors(const StackEntry& e, double m) {
  std::vector<double> a{e.ref_pitch};
  for (const double t : e.gap_targets) a.push_back(e.below ? m - t : m + t);
  return a;
}

// Phase 4: exactly three voices re-chosen on their own sides with role targets.
void phase4_three_voice(Position& P) {
  Pass& pass = P.pass;
  const PosCtx& c = P.ctx;
  const double m = P.m;
  const auto es = build_entries(P, true);
  const std::size_t na = count_side(es, false), nb = count_side(es, true);
  const bool both_one = pass.placement("both") && pass.above_count == 1;
  // Tests for a fault in any of the three voices: on the wrong side of the melody, off the chord,
  // or in semitone contact with the melody or another voice. With a resting voice it reports none,
  // since the search needs all three.
  const auto general = [&] {
    if (es.size() != 3) return false;
    for (std::size_t i = 0; i < es.size(); ++i) {
      const double x = es[i].ref_pitch;
      if (es[i].below ? x >= m : x <= m) return true;
      if (!is_chord(c, x) || semi(x - m)) return true;
      for (std::size_t j = 0; j < es.size(); ++j)
        if (j != i && semi(x - es[j].ref_pitch)) return true;
    }
    return false;
  };
  bool repair = false;
  if (!pass.four_part && both_one && na == 1 && nb == 2) {
    // build_entries puts the voice above first and the lower ones in falling order, so b0 is the
    // nearer and b1 the lowest voice.
    const double a0 = es[0].ref_pitch, b0 = es[1].ref_pitch, b1 = es[2].ref_pitch;
    // Distance limits at the two ends of the range. Under a melody from 96 up the voices must stay
    // within 9, 12 and 17 semitones, and over one of 60 or lower the upper voice within 12. In
    // between, these limits are silent.
    const bool cond = (m < 96 || (a0 - m <= 9 && m - b0 <= 12 && m - b1 <= 17)) && (m > 60 || a0 - m <= 12);
    if (!cond) repair = true;
    else if (m >= 65 && (m - b0 > 10 || m - b1 > 17)) repair = true;
    else repair = general();
  } else {
    repair = general();
  }
  if (!repair || es.size() != 3) return;
  std::array<std::vector<double>, 3> lists;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& e = es[i];
    lists[i] = entry_candidates(P, e, target_anchors(e, m), 20);
    const std::size_t side_n = e.below ? nb : na;
    // A lone foundation is narrowed by depth alone; the limits that follow are for one voice above
    // and two below.
    if (e.below && side_n == 1 && na == 2) {
      narrow(lists[i], [&](double x) { return m - x <= c.depth_limit; });
      continue;
    }
    if (!both_one) continue;
    if (!e.below) {
      const std::size_t before = lists[i].size();
      std::vector<double> kept;
      bool applied = false;
      // Over a melody of 60 or lower the single upper voice is kept within 17 semitones if that
      // leaves a pitch; from 96 up the limit is 9.
      if (na == 1 && m <= 60) {
        for (const double x : lists[i])
          if (x - m <= 17) kept.push_back(x);
        applied = !kept.empty();
      }
      if (applied) lists[i] = kept;
      else if (m >= 96) narrow(lists[i], [&](double x) { return x - m <= 9; });
      (void)before;
    } else if (side_n == 2) {
      // From 65 up the nearer lower voice is held to 10 semitones and the lowest to 17. Under that
      // the nearer one may go to 12 and the lowest is not narrowed.
      if (e.side_rank == 0) narrow(lists[i], [&](double x) { return m - x <= (m >= 65 ? 10 : 12); });
      else if (m >= 65) narrow(lists[i], [&](double x) { return m - x <= 17; });
    }
  }
  double best_cost = kInf;
  std::array<double, 3> best{es[0].ref_pitch, es[1].ref_pitch, es[2].ref_pitch};
  for (const double x0 : lists[0])
    for (const double x1 : lists[1]) {
      if (x1 == x0) continue;
      for (const double x2 : lists[2]) {
        if (x2 == x0 || x2 == x1) continue;
        const std::array<double, 3> st{x0, x1, x2};
        // Each chord tone that is missing and not blocked costs 180, as much as 120 semitones of
        // movement, so completeness dominates the smaller terms.
        double cost = 180 * c.resolve_effective_missing(present_classes(c, st));
        bool refused = false;
        for (std::size_t i = 0; i < 3 && !refused; ++i) {
          const auto& e = es[i];
          const double x = st[i];
          const double d = e.below ? m - x : x - m;
          // Semitone classes are refused at every octave. A tritone against the melody is not
          // refused in this phase and pays just for its distance from the targets.
          if (d <= 2 || semi(d)) {
            refused = true;
            break;
          }
          cost += 16 * closest_target_gap(e.gap_targets, d) + 1.5 * std::fabs(x - e.ref_pitch);
          // A leap of 12 semitones from a neighbouring note costs 1 * 16 + 120 = 136; one of 11
          // pays for its movement alone.
          if (e.prev_pitch && std::fabs(x - *e.prev_pitch) >= 12) cost += (std::fabs(x - *e.prev_pitch) - 11) * 16 + 120;
          if (e.next_pitch && std::fabs(x - *e.next_pitch) >= 12) cost += (std::fabs(x - *e.next_pitch) - 11) * 16 + 120;
          if (!e.below) {
            if (d > 12) cost += (d - 12) * 12;
            // Adds to the general charge beyond an octave: at d = 14 the voice pays 24 from that
            // and 2 * 24 + 180 = 228 here.
            if (both_one && na == 1 && m <= 60 && d > 12) cost += (d - 12) * 24 + 180;
            if (both_one && m >= 96 && d > 9) cost += (d - 9) * 26;
            // The nearest voice above is drawn to the third and less strongly to the fifth; voices
            // farther out get no bonus.
            if (e.side_rank == 0) {
              if (c.third && pc(x) == *c.third) cost -= 14;
              else if (c.fifth && pc(x) == *c.fifth) cost -= 8;
            }
          } else {
            const bool lowest = e.side_rank == e.side_count - 1;
            if (lowest) {
              // The depth a lowest voice may reach free of this charge: the context's limit when
              // it stands alone under two voices, 17 otherwise.
              const double limit = e.side_count == 1 && na == 2 ? c.depth_limit : 17;
              if (d > limit) cost += (d - limit) * 18;
            }
            if (both_one && m >= 65 && nb == 2) {
              if (e.side_rank == 0 && d > 10) cost += (d - 10) * 18;
              if (e.side_rank == 1 && d > 17) cost += (d - 17) * 18;
            }
            if (!lowest) {
              if (c.third && pc(x) == *c.third) cost -= 16;
              else if (c.fifth && pc(x) == *c.fifth) cost -= 8;
            } else {
              if (c.root && pc(x) == *c.root) cost -= 54;
              else if (c.fifth && pc(x) == *c.fifth) cost -= 20;
            }
          }
        }
        for (std::size_t i = 0; i < 3 && !refused; ++i)
          for (std::size_t j = i + 1; j < 3 && !refused; ++j) {
            const double dd = std::fabs(st[i] - st[j]);
            if (semi(dd)) refused = true;
            else if (es[i].below == es[j].below) {
              if (!es[i].below) {
                // Records run outwards from the melody, so st[j] has to lie beyond st[i]. Two
                // voices on one side can therefore not swap places.
                if (st[j] <= st[i]) refused = true;
                else if (dd < 4) cost += (4 - dd) * 36 + 180;
                else if (dd == 5) cost -= 18;
                else if (dd >= 7 && dd <= 12) cost -= 10;
              } else {
                // Below the melody the order runs downwards, and two voices within 2 semitones are
                // refused when the lower pitch is 55 or less. Other gaps under 4 are priced.
                if (st[i] <= st[j] || (dd <= 2 && std::min(st[i], st[j]) <= 55)) refused = true;
                else if (dd < 4) cost += (4 - dd) * 24 + 120;
              }
            }
          }
        if (refused) continue;
        if (cost < best_cost - kEps) {
          best_cost = cost;
          best = st;
        }
      }
    }
  // Nothing passed, for instance because one list was empty. The voices keep their pitches, and
  // phase 9 still looks at them one by one.
  if (!std::isfinite(best_cost)) return;
  for (std::size_t i = 0; i < 3; ++i) P.set(es[i].voice, best[i]);
}

// ---------------------------------------------------------------------------
// Phase 6: the whole stack re-chosen when the voices leave the chord uncovered.
struct CoverageCtx {
  // Holds the melody's class when that is a chord tone and is empty otherwise, so a tone sung by
  // the melody need not be repeated in the harmony. The context and the records are references
  // that phase6_coverage keeps alive.
  std::vector<double> base;
  const PosCtx& c;
  double required = 0;
  std::vector<double> present;  // record order
  const std::vector<StackEntry>& entries;
  std::size_t above_n = 0;
};

bool coverage_stack_refused(const CoverageCtx& cc, std::span<const double> stack) {
  std::array<bool, 3> below{};
  // phase6_coverage leaves before this for more than three voices, so the check protects the fixed
  // array from a future caller.
  if (cc.entries.size() > below.size()) tsr::panic("coverage search: at most three voices");
  for (std::size_t i = 0; i < cc.entries.size(); ++i) below[i] = cc.entries[i].below;
  return detail::coverage_stack_refused(cc.c.melody_pitch, std::span<const bool>(below.data(), cc.entries.size()),
                                        stack);
}

void score_coverage_stack(const CoverageCtx& cc, std::span<const double> stack, std::vector<double>& best_stack,
                          double& best_cost) {
  const PosCtx& c = cc.c;
  const double m = c.melody_pitch;
  for (std::size_t i = 0; i < stack.size(); ++i)
    for (std::size_t j = i + 1; j < stack.size(); ++j)
      if (stack[i] == stack[j]) return;
  // A refused stack is never priced: its score would be thrown away.
  if (coverage_stack_refused(cc, stack)) return;
  // Four places suffice: at most one class from the melody and one from each of three voices.
  pitch_arithmetic::SmallSet<4> pres;
  for (const double x : cc.base) pres.add_unique(x);
  for (const double x : stack) pres.add_unique(pc(x));
  double covered = 0;
  // Blocked tones are not forgiven here, unlike in the effective counts. With three classes
  // required and two sounding the stack pays 260, whatever the reason for the gap.
  for (const double cp : c.chord_pcs)
    if (pres.contains(cp)) covered += 1;
  double cost = 260 * std::max(0.0, cc.required - covered);
  cost += output_adapter_full_chords_sophistication::score_full_chords_stack_sophistication(
      {c.root, c.fifth, stack, c.chord_pcs, std::span<const double>(cc.present), m, true});
  for (std::size_t i = 0; i < cc.entries.size(); ++i) {
    const auto& v = cc.entries[i];
    const double x = stack[i];
    const double d = v.below ? m - x : x - m;
    const double ad = std::fabs(d);
    const double ic = jsmath::js_rem12(ad);
    const double p = pc(x);
    cost += 1.35 * std::fabs(x - v.ref_pitch) + 14 * closest_target_gap(v.gap_targets, ad);
    // One voice under two upper ones pays for depth twice. With a limit of 15, a voice 17 down
    // adds 2 * 52 + 240 = 344 and a further 36 as the lowest voice of its side.
    const bool lone_foundation = v.below && v.side_count == 1 && cc.above_n == 2;
    if (lone_foundation && ad > c.depth_limit) cost += (ad - c.depth_limit) * 52 + 240;
    // The previous and the next note are weighed separately, with slightly less for the next: a
    // leap of exactly 12 costs 240 from behind and 220 ahead.
    if (v.prev_pitch && std::fabs(x - *v.prev_pitch) >= 12) cost += (std::fabs(x - *v.prev_pitch) - 12) * 18 + 240;
    if (v.next_pitch && std::fabs(*v.next_pitch - x) >= 12) cost += (std::fabs(*v.next_pitch - x) - 12) * 14 + 220;
    if (ad <= 6 && (ic == 2 || ic == 10)) cost += 180;
    if (!v.below) {
      if (ad > 12) {
        cost += (ad - 12) * 12;
        // A single voice over a melody of 60 or lower pays far more for a wide gap: 14 semitones
        // cost 24 in general and 240 more here.
        if (m <= 60 && v.side_count == 1) cost += (ad - 12) * 30 + 180;
      }
      if (c.third && *c.third == p) cost -= 12;
    } else if (v.side_rank == v.side_count - 1) {
      const double limit = lone_foundation ? c.depth_limit : 17;
      if (ad > limit) cost += (ad - limit) * 18;
      if (m >= 67 && ad > 17) cost += (ad - 17) * 22 + 120;
      if (c.root && *c.root == p) cost -= 46;
      else if (c.fifth && *c.fifth == p) cost -= 18;
    } else {
      // With two or more voices under a melody from 67 up, the one nearest to it is discouraged
      // from dropping more than 10 semitones.
      if (v.side_rank == 0 && v.side_count >= 2 && m >= 67 && ad > 10) cost += (ad - 10) * 26 + 150;
      if (c.third && *c.third == p) cost -= 14;
      else if (c.fifth && *c.fifth == p) cost -= 6;
    }
  }
  for (std::size_t i = 0; i < cc.entries.size(); ++i)
    for (std::size_t j = i + 1; j < cc.entries.size(); ++j) {
      // Pairs on opposite sides pay nothing for their gap. Pairs above that are closer than 5
      // semitones were refused earlier, so closeness needs a price below the melody only.
      if (cc.entries[i].below != cc.entries[j].below) continue;
      const double dd = std::fabs(stack[i] - stack[j]);
      if (cc.entries[i].below) {
        if (dd < 4) cost += (4 - dd) * 24 + 120;
        else if (dd == 5) cost -= 10;
      } else {
        if (dd == 5) cost -= 16;
        else if (dd >= 7 && dd <= 12) cost -= 10;
      }
    }
  // Replaces the held stack in the caller's variables, which carry the running best across the
  // loops of phase 6.
  if (best_cost > cost + kEps) {
    best_cost = cost;
    best_stack.assign(stack.begin(), stack.end());
  }
}

void phase6_coverage(Position& P) {
  Pass& pass = P.pass;
  const PosCtx& c = P.ctx;
  const double m = P.m;
  std::vector<double> pitches;
  for (std::size_t v = 0; v < pass.n; ++v) pitches.push_back(P.pitch(v));
  const auto covered = present_classes(c, pitches);
  const double coverage = c.resolve_effective_coverage(covered);
  double present = 0;
  for (const double cp : c.chord_pcs)
    if (contains(covered, cp)) present += 1;
  const double vc = static_cast<double>(pass.n);
  // A melody note in the chord counts as one more covering voice: two voices need all 3 classes of
  // a triad under such a note, and 2 under a note outside it.
  const double required = std::min(static_cast<double>(c.chord_pcs.size()), melody_on_chord(c) ? vc + 1 : vc);
  // For three voices the classes that really sound must reach the requirement too; for two voices
  // the effective coverage, which credits blocked tones, is enough.
  if (!(coverage < required || (pass.n != 2 && present < required))) return;
  // The search is specified for two and three voices only.
  if (pass.n > 3) return;
  const auto es = build_entries(P, false);
  const std::size_t na = count_side(es, false), nb = count_side(es, true);
  std::vector<std::vector<double>> lists;
  for (const auto& e : es) {
    auto anchors = target_anchors(e, m);
    // The lowest voice gets deeper anchors beside its targets, shallower ones if it stands alone
    // under two voices.
    if (e.below && e.side_rank == e.side_count - 1) {
      if (e.side_count == 1 && na == 2) anchors.insert(anchors.end(), {m - 5, m - 7, m - 9, m - 12, m - 15});
      else anchors.insert(anchors.end(), {m - 12, m - 15, m - 17});
    }
    auto list = entry_candidates(P, e, anchors, 18);
    if (e.below && e.side_count == 1 && na == 2) narrow(list, [&](double x) { return m - x <= c.depth_limit; });
    // Two voices over a melody of 60 or lower are held within 12 and 17 semitones, the limits that
    // phase 7 checks as well.
    if (!e.below && nb == 0 && na == 2 && m <= 60)
      narrow(list, [&](double x) { return x - m <= (e.side_rank == 0 ? 12.0 : 17.0); });
    lists.push_back(std::move(list));
  }
  CoverageCtx cc{melody_on_chord(c) ? std::vector<double>{pc(m)} : std::vector<double>{}, c, required, {}, es, na};
  for (const auto& e : es) cc.present.push_back(e.ref_pitch);
  double best_cost = kInf;
  std::vector<double> best = cc.present;
  if (es.size() == 3) {
    for (const double x0 : lists[0])
      for (const double x1 : lists[1])
        for (const double x2 : lists[2]) {
          const std::array<double, 3> st{x0, x1, x2};
          score_coverage_stack(cc, st, best, best_cost);
        }
  } else if (es.size() == 2) {
    for (const double x0 : lists[0])
      for (const double x1 : lists[1]) {
        const std::array<double, 2> st{x0, x1};
        score_coverage_stack(cc, st, best, best_cost);
      }
  }
  // If no stack could be priced the voices stay; without this return the present pitches would
  // merely be written back.
  if (!std::isfinite(best_cost)) return;
  for (std::size_t i = 0; i < es.size(); ++i) P.set(es[i].voice, best[i]);
}

// ---------------------------------------------------------------------------
// Phases 7 and 8: two voices above the melody re-chosen as a pair.
const Targets kLowerPair{3, 4, 5, 7, 9, 12};
// These are distances over the melody, as in the lower voice's list, and not gaps between the two
// voices.
const Targets kUpperPair{7, 8, 9, 10, 12, 14, 17};

// Index 0 is the lower voice of the pair and 1 the upper. v0 and v1 name the real voices, because
// phase 7 may find voice 1 sounding under voice 0. The neighbour pitches are used by the phase 8
// costs.
struct PairCtx {
  const Pass& pass;
  const PosCtx& c;
  std::vector<double> base;
  double required = 0;
  double p0 = 0, p1 = 0;
  std::size_t v0 = 0, v1 = 1;
  bool melody_chord = false;
  bool third_blocked = false;
  std::optional<double> prev0, next0, prev1, next1;
};

double pair_coverage(const PairCtx& q, double a, double b) {
  std::vector<double> pres = q.base;
  add_unique(pres, pc(a));
  add_unique(pres, pc(b));
  return q.c.resolve_effective_coverage(pres);
}

std::vector<double> compact_voice_candidates(const PairCtx& q, std::size_t which) {
  const double m = q.c.melody_pitch;
  const Targets& targets = which == 1 ? kUpperPair : kLowerPair;
  // Hard limits over the melody, 12 for the lower and 17 for the upper voice, matching the
  // distances whose excess starts phase 7.
  const double cap = which == 1 ? 17 : 12;
  const double present = which == 1 ? q.p1 : q.p0;
  const double floor = q.pass.floor_of(which == 1 ? q.v1 : q.v0, m);
  pitch_arithmetic::UniqueList raw;
  raw.add(present);
  grid(raw, {present}, q.c.chord_pcs);
  grid_around(raw, m, 1, targets, q.c.chord_pcs);
  std::vector<double> list;
  for (const double x : raw.items())
    if (floor <= x && x <= q.pass.above_ceiling() && x > m && is_chord(q.c, x) && q.pass.admits(x) && x - m <= cap)
      list.push_back(x);
  stable_sort_by(list, [&](double x) { return std::fabs(x - present) + 10 * closest_target_gap(targets, x - m); });
  cut(list, 18);
  // An empty list would end the pair loop before the other voice's moves were weighed, so the
  // present pitch stands in, without having passed the filter.
  if (list.empty()) list.push_back(present);
  return list;
}

double score_compact_pair(const PairCtx& q, double a, double b) {
  const double m = q.c.melody_pitch;
  if (a >= b || a <= m) return kInf;
  const double da = a - m, db = b - m, s = b - a;
  // Besides semitone and close tritone contacts, the two voices need a gap of at least 4. The same
  // rule later decides whether phase 8 accepts a narrow pair.
  if (da <= 2 || db <= 2 || semi(db) || semi(da) || (da <= 8 && mod12(da) == 6) || s < 4 ||
      (mod12(db) == 6 && db <= 8) || semi(s) || (s <= 8 && mod12(s) == 6))
    return kInf;
  const double coverage = pair_coverage(q, a, b);
  const std::array<double, 2> st{a, b};
  const std::array<double, 2> ref{q.p0, q.p1};
  // The coverage term is not clamped, so a pair with more coverage than required, which blocked
  // tones can bring about, gains 280 per tone.
  double cost = 280 * (q.required - coverage) + 1.1 * std::fabs(a - q.p0) + 1.05 * std::fabs(b - q.p1) +
                18 * closest_target_gap(kLowerPair, da) + 14 * closest_target_gap(kUpperPair, db) +
                output_adapter_full_chords_sophistication::score_full_chords_stack_sophistication(
                    {q.c.root, q.c.fifth, st, q.c.chord_pcs, std::span<const double>(ref), m, true});
  // Filtered candidates lie within 12 and 17 semitones, so these charges fall on pitches the
  // voices already hold. They make a spread pair dear and its compact replacements attractive.
  if (da > 12) cost += (da - 12) * 42 + 260;
  if (db > 17) cost += (db - 17) * 48 + 280;
  return cost;
}

std::vector<double> final_voice_candidates(const PairCtx& q, std::size_t which, const Targets& targets,
                                           double present) {
  const double m = q.c.melody_pitch;
  const double floor = q.pass.floor_of(which == 1 ? q.v1 : q.v0, m);
  double ceiling = 0;
  // Three registers. The upper voice over a blocked third may go to m + 17 but not past 96, so to
  // 96 at m = 80; over a melody from 96 up the limit is m + 12, at most 108; otherwise it is 88.
  if (which == 1 && q.third_blocked && m >= 79) ceiling = std::min(96.0, m + 17);
  else if (m >= 96) ceiling = std::min(108.0, m + 12);
  else ceiling = 88;
  ceiling = std::max(ceiling, q.pass.above_ceiling());
  // Applied last, so that the policy's limit of 108 holds even when the pass's own ceiling lies
  // higher.
  if (register_policy::stack_keyboard_ceiling()) ceiling = std::min(ceiling, 108.0);
  pitch_arithmetic::UniqueList raw;
  raw.add(present);
  grid(raw, {present}, q.c.chord_pcs);
  grid_around(raw, m, 1, targets, q.c.chord_pcs);
  std::vector<double> list;
  for (const double x : raw.items())
    if (floor <= x && x <= ceiling && x > m && is_chord(q.c, x) && q.pass.admits(x)) list.push_back(x);
  stable_sort_by(list, [&](double x) { return std::fabs(x - present) + 8 * closest_target_gap(targets, x - m); });
  cut(list, 18);
  return list;
}

// Upper-voice pitches over the melody for the given pitch classes, one entry
// per anchor that reaches a pitch (repeats kept).
std::vector<double> final_upper_fallback_candidates(const PairCtx& q, std::span<const double> pcs) {
  const double m = q.c.melody_pitch;
  const double floor = q.pass.floor_of(q.v1, m);
  // The present upper pitch is part of the maximum, so this fallback does not close off the height
  // the voice already has, up to 108.
  double ceiling = std::max({q.pass.above_ceiling(), 88.0, m + 3, m >= 96 ? m + 12 : m + 3, q.p1});
  // std::max can drop a NaN depending on its place in the list, so it is set by hand. std::min
  // then returns its NaN first argument, and as x <= NaN is false for each pitch, the result is
  // empty.
  if (std::isnan(q.pass.above_ceiling()) || std::isnan(q.p1) || std::isnan(m)) ceiling = std::nan("");
  ceiling = std::min(ceiling, 108.0);
  std::vector<double> out;
  for (const double a : {m + 3, m + 5, m + 7, m + 8, m + 9, m + 10, m + 12, q.p1}) {
    const double g = std::floor(a / 12);
    for (const double c : pcs)
      for (int k = -2; k <= 2; ++k) {
        const double x = (g + k) * 12 + pc(c);
        if (x > m && floor <= x && x <= ceiling && q.pass.admits(x)) out.push_back(x);
      }
  }
  return out;
}

// Allows a pair a third apart over a melody from 79 to 85 if it completes the chord. Over 79 in C
// major, 84 and 88 are 4 apart and sound C and E to the melody's G, so all three required classes
// are there.
bool high_third_pair_covers(const PairCtx& q, double a, double b) {
  const double m = q.c.melody_pitch;
  return m >= 79 && m <= 85 && q.melody_chord && m < a && a < b && b - a >= 3 && b - a <= 4 &&
         pair_coverage(q, a, b) >= q.required;
}

// What a phase-8 pair pays once its shape is allowed: the neighbour notes,
// coverage, motion and the distances of voice 0 (by `lower`) and voice 1
// from the melody, closeness, blocked tones, the blocked third, the high
// third pair and wide spacing.
double final_pair_terms(const PairCtx& q, double a, double b, double da, double db, const Targets& lower,
                        bool high_third) {
  const double m = q.c.melody_pitch;
  const double s = b - a;
  double cost = 0;
  for (const auto& [x, prev, next] :
       {std::tuple{a, q.prev0, q.next0}, std::tuple{b, q.prev1, q.next1}}) {
    // An octave leap from the previous note refuses the pair, while one to the next note is
    // priced, from 340 up. The next note may still be moved when its own position is reached.
    if (prev && std::fabs(x - *prev) >= 12) return kInf;
    if (next && std::fabs(x - *next) >= 12) cost += (std::fabs(x - *next) - 12) * 38 + 340;
  }
  const double coverage = pair_coverage(q, a, b);
  const std::array<double, 2> st{a, b};
  const std::array<double, 2> ref{q.p0, q.p1};
  cost += 320 * (q.required - coverage) + 1.15 * std::fabs(a - q.p0) + 1.05 * std::fabs(b - q.p1) +
          14 * closest_target_gap(lower, da) + 12 * closest_target_gap(kUpperPair, db) +
          output_adapter_full_chords_sophistication::score_full_chords_stack_sophistication(
              {q.c.root, q.c.fifth, st, q.c.chord_pcs, std::span<const double>(ref), m, true});
  // Over a non-chord melody note the pair is pushed away from it: a lower voice 3 semitones over
  // it pays 3 * 120 = 360 and an upper voice 5 over it pays 210.
  if (!q.melody_chord) {
    if (da <= 5) cost += (6 - da) * 120;
    if (db <= 7) cost += (8 - db) * 70;
  }
  // Blocked tones cost 1600 only when the pair covers enough of the chord; below that they are
  // accepted for want of something better.
  if ((blocked(q.c, a) || blocked(q.c, b)) && coverage >= required_coverage(q.c)) cost += 1600;
  // Over a blocked third, root with fifth gains 140 and a pair that contains the third pays 720.
  if (q.third_blocked) {
    const std::array<double, 2> P{pc(a), pc(b)};
    if (q.c.root && q.c.fifth && contains(P, *q.c.root) && contains(P, *q.c.fifth)) cost -= 140;
    else if (q.c.third && contains(P, *q.c.third)) cost += 720;
  }
  if (high_third) cost -= 420;
  // Gaps from 11 semitones up are charged: 11 costs 28 and 12 costs 56.
  if (s >= 11) cost += (s - 10) * 28;
  return cost;
}

double score_final_pair(const PairCtx& q, double a, double b) {
  const double m = q.c.melody_pitch;
  const double da = a - m, db = b - m, s = b - a;
  if (a >= b || a <= m || da <= 2 || db <= 2) return kInf;
  if (semi(da) || semi(db) || tritone_within(da, 8) || tritone_within(db, 8)) return kInf;
  if (semi(s) || s < 3 || (mod12(s) == 6 && s <= 8)) return kInf;
  // Gaps of 3 and 4 are refused unless the pair is the high third that completes the chord; from 5
  // up this test does not apply.
  if (s < 5 && !high_third_pair_covers(q, a, b)) return kInf;
  return final_pair_terms(q, a, b, da, db, kLowerPair, high_third_pair_covers(q, a, b));
}

// Voice 0's distances under a high melody.
const Targets kUnderTargets{3, 4, 5, 7, 9};

// The same pair cost with voice 0 under the melody and voice 1 over it; voice
// 0's distance counts downwards.
double score_split_final_pair(const PairCtx& q, double a, double b) {
  const double m = q.c.melody_pitch;
  if (!(a < m && b > m)) return kInf;
  const double da = m - a, db = b - m, s = b - a;
  if (da <= 2 || db <= 2) return kInf;
  if (semi(da) || semi(db) || tritone_within(da, 8) || tritone_within(db, 8)) return kInf;
  // Both distances are over 2 by now, so the voices are more than 4 semitones apart and need no
  // minimum gap of their own.
  if (semi(s) || (mod12(s) == 6 && s <= 8)) return kInf;
  return final_pair_terms(q, a, b, da, db, kUnderTargets, false);
}

// Chord tones for voice 0 under the melody, nearest the targets first, at
// most 18; possibly none.
std::vector<double> final_under_candidates(const PairCtx& q, double present) {
  const double m = q.c.melody_pitch;
  const double floor = q.pass.floor_of(q.v0, m);
  const double ceiling = q.pass.below_ceiling(q.v0, m);
  pitch_arithmetic::UniqueList raw;
  grid_around(raw, m, -1, kUnderTargets, q.c.chord_pcs);
  std::vector<double> list;
  for (const double x : raw.items())
    if (floor <= x && x <= ceiling && x < m && is_chord(q.c, x) && q.pass.admits(x)) list.push_back(x);
  stable_sort_by(list, [&](double x) { return std::fabs(x - present) + 8 * closest_target_gap(kUnderTargets, m - x); });
  cut(list, 18);
  return list;
}

PairCtx pair_ctx(const Position& P, std::size_t v0, std::size_t v1, std::vector<double> base, double required) {
  // Values are listed in the order of PairCtx's members, so the two must change together. Pitches
  // and neighbours are copied, which keeps the reference for movement steady while candidates are
  // weighed.
  PairCtx q{P.pass, P.ctx, std::move(base), required, P.pitch(v0), P.pitch(v1), v0, v1, melody_on_chord(P.ctx),
            third_blocked(P.ctx), P.prev_pitch(v0), P.next_pitch(v0), P.prev_pitch(v1), P.next_pitch(v1)};
  return q;
}

void phase7_compact_above_2v(Position& P) {
  const PosCtx& c = P.ctx;
  const double m = P.m;
  // Runs just when both voices lie over a melody of 60 or lower.
  if (P.side_below(0, P.pitch(0)) || P.side_below(1, P.pitch(1)) || m > 60) return;
  const bool first_low = P.pitch(0) <= P.pitch(1);
  const std::size_t lo = first_low ? 0 : 1, hi = first_low ? 1 : 0;
  const double a0 = P.pitch(lo), a1 = P.pitch(hi);
  // Acts on a spread pair alone: the lower voice more than 12 semitones over the melody or the
  // upper more than 17.
  if (!(a0 - m > 12 || a1 - m > 17)) return;
  const double required = std::min(static_cast<double>(c.chord_pcs.size()), melody_on_chord(c) ? 3.0 : 2.0);
  const PairCtx q = pair_ctx(P, lo, hi, melody_on_chord(c) ? std::vector<double>{pc(m)} : std::vector<double>{}, required);
  const auto l0 = compact_voice_candidates(q, 0);
  const auto l1 = compact_voice_candidates(q, 1);
  const double current = score_compact_pair(q, a0, a1);
  double best = current;
  std::optional<std::pair<double, double>> pick;
  for (const double x0 : l0)
    for (const double x1 : l1) {
      if (!(x0 < x1)) continue;
      const double cost = score_compact_pair(q, x0, x1);
      if (cost + kEps < best) {
        best = cost;
        pick = {x0, x1};
      }
    }
  // The new pair has to be more than 24 cheaper, so a small gain does not move two voices. If the
  // present pair is refused its cost is infinite, and any finite pair wins.
  if (pick && best + 24 < current) {
    P.set(lo, pick->first);
    P.set(hi, pick->second);
  }
}

void phase8_final_above_pair_2v(Position& P) {
  const PosCtx& c = P.ctx;
  const double m = P.m;
  const double a = P.pitch(0), b = P.pitch(1);
  const auto covered = present_classes(c, std::array<double, 2>{a, b});
  const double coverage = c.resolve_effective_coverage(covered);
  const double required = std::min(static_cast<double>(c.chord_pcs.size()), melody_on_chord(c) ? 3.0 : 2.0);
  const bool any_blocked = blocked(c, a) || blocked(c, b);
  const PairCtx q = pair_ctx(P, 0, 1, melody_on_chord(c) ? std::vector<double>{pc(m)} : std::vector<double>{}, required);
  const auto fine_gap = [](double d) { return d > 2 && !semi(d) && (d > 8 || mod12(d) != 6); };
  const double s = b - a;
  // The pair is left alone only if all of this holds. A gap of 4 passes when the compact score is
  // finite; a gap of 3 does not, since that score refuses gaps under 4.
  const bool acceptable = is_chord(c, a) && is_chord(c, b) && m < a && a < b && coverage >= required && !any_blocked &&
                          (melody_on_chord(c) || (a - m > 2 && b - m > 2)) && fine_gap(a - m) && fine_gap(b - m) &&
                          s >= 3 && !semi(s) && (s > 8 || mod12(s) != 6) &&
                          (s >= 5 || std::isfinite(score_compact_pair(q, a, b)));
  if (acceptable) return;
  const auto l0 = final_voice_candidates(q, 0, kLowerPair, a);
  const auto l1 = final_voice_candidates(q, 1, kUpperPair, b);
  // The present pair failed the test, so it carries a handicap of 320: a replacement may cost up
  // to that much more and still win. A refused present pair starts at infinity.
  double best = score_final_pair(q, a, b) + 320;
  std::pair<double, double> pick{a, b};
  const auto consider = [&](double x0, double x1) {
    if (!(x0 < x1)) return;
    const double cost = score_final_pair(q, x0, x1);
    if (cost + kEps < best) {
      best = cost;
      pick = {x0, x1};
    }
  };
  for (const double x0 : l0)
    for (const double x1 : l1) consider(x0, x1);
  if (pick.first == a && pick.second == b) {
    // Further searches: pairs of chord pitch classes around the pair targets
    // under a lower ceiling, then upper-voice fallbacks over the lower pitch.
    const Pass& pass = P.pass;
    double ceiling = std::min(pass.above_ceiling(), 88.0);
    if (q.third_blocked && m >= 79) ceiling = std::max(ceiling, std::min(96.0, m + 17));
    const double f0 = pass.floor_of(0, m), f1 = pass.floor_of(1, m);
    // Lists the tones of one pitch class for one voice. The lists are not cut to 18, so tones that
    // fell off the sorted lists get their turn here.
    const auto tones = [&](double pcv, const Targets& targets, double floor) {
      pitch_arithmetic::UniqueList out;
      const std::array<double, 1> one{pcv};
      grid_around(out, m, 1, targets, one);
      std::vector<double> kept;
      for (const double x : out.items())
        if (x > m && floor <= x && x <= ceiling && pass.admits(x)) kept.push_back(x);
      return kept;
    };
    for (const double ca : c.chord_pcs)
      for (const double cb : c.chord_pcs)
        for (const double x0 : tones(ca, kLowerPair, f0))
          for (const double x1 : tones(cb, kUpperPair, f1)) consider(x0, x1);
    if (pick.first == a && pick.second == b) {
      auto uppers = final_upper_fallback_candidates(q, c.chord_pcs);
      // When no chord tone fits over the melody, the upper voice may fall back to other classes of
      // the scale. Voice 0 keeps its pitch in this step.
      if (uppers.empty() && pass.admitted) uppers = final_upper_fallback_candidates(q, *pass.admitted);
      for (const double x1 : uppers) consider(a, x1);
    }
    if (pick.first == a && pick.second == b && pass.placement("above") && m >= 84) {
      // No pair fits over a high melody: voice 0 may go under it while voice
      // 1 stays over it, where it is when that is a chord tone.
      std::vector<double> uppers;
      // The present upper pitch goes first, so at equal cost the voice stays where it is.
      if (b > m && is_chord(c, b) && pass.admits(b)) uppers.push_back(b);
      for (const double x1 : l1) add_unique(uppers, x1);
      for (const double x0 : final_under_candidates(q, a))
        for (const double x1 : uppers) {
          const double cost = score_split_final_pair(q, x0, x1);
          if (cost + kEps < best) {
            best = cost;
            pick = {x0, x1};
          }
        }
    }
  }
  if (pick.first != a || pick.second != b) {
    P.set(0, pick.first);
    P.set(1, pick.second);
  }
}

// ---------------------------------------------------------------------------
// Phase 9: voices still on a clashing non-chord tone move to a chord tone.
void phase9_residual_repair(Position& P) {
  Pass& pass = P.pass;
  const PosCtx& c = P.ctx;
  const double m = P.m;
  for (std::size_t v = 0; v < pass.n; ++v) {
    if (!P.al.note[v]) continue;
    const double p = P.pitch(v);
    if (is_chord(c, p)) continue;
    const bool clash = P.voice_clash(v, p);
    // With two voices placed above, a non-chord tone is repaired even without a clash; in other
    // arrangements it may stay when nothing rubs against it.
    const bool two_above = pass.placement("above") && pass.n == 2;
    if (!(semi(p - m) || clash || two_above)) continue;
    const bool below = P.side_below(v, p);
    const Targets targets = below && pass.n < 3 ? Targets{3, 4, 5, 7} : Targets{3, 4, 5, 7, 9, 12};
    const double floor = pass.floor_of(v, m);
    // Above the melody the ceiling is at least the present pitch, so a voice that already lies
    // higher still finds candidates around its own level.
    const double ceiling = below ? pass.below_ceiling(v, m) : std::max(pass.above_ceiling(), p);
    pitch_arithmetic::UniqueList cands;
    cands.add(p);
    grid_around(cands, m, below ? -1 : 1, targets, c.chord_pcs);
    // Prices one pitch for this voice. Semitone contact with the melody or another voice, or the
    // same pitch as another voice, returns infinity, which cannot replace the held best.
    const auto cost_of = [&](double x, bool x_below, const Targets& tg, double weight) {
      if (semi(x - m)) return kInf;
      double cost = weight * closest_target_gap(tg, std::fabs(x - m)) + 1.5 * std::fabs(x - p);
      for (std::size_t u = 0; u < pass.n; ++u) {
        if (u == v || !P.al.note[u]) continue;
        const double q = P.pitch(u);
        if (semi(x - q) || x == q) return kInf;
        const double d = std::fabs(x - q);
        // Voices on the same side closer than 4 semitones are charged: a gap of 3 costs 30 + 160 =
        // 190.
        if (P.side_below(u, q) == x_below && d < 4) cost += (4 - d) * 30 + 160;
      }
      return cost;
    };
    double best_cost = kInf;
    double best = p;
    for (const double x : cands.items()) {
      if (!is_chord(c, x) || !pass.admits(x) || !(floor <= x && x <= ceiling)) continue;
      if (below ? !(x < m) : !(x > m)) continue;
      const double cost = cost_of(x, below, targets, 16);
      if (cost < best_cost - kEps) {
        best_cost = cost;
        best = x;
      }
    }
    // Over a melody from 100 up there is little room left, so tones just under it compete as well.
    // They are measured against the best found above and carry a weight of 24 per semitone off
    // target instead of 16.
    if (two_above && m >= 100 && !below) {
      const std::size_t other = v == 0 ? 1 : 0;
      pitch_arithmetic::UniqueList under;
      grid(under, {m - 3, m - 4, m - 5, m - 7, p - 7}, c.chord_pcs);
      for (const double x : under.items()) {
        if (!is_chord(c, x) || !pass.admits(x) || !(x < m) || x > 108 || x < floor) continue;
        // The tone has to lie at least 3 semitones over the other voice, so going under the melody
        // does not make the two cross.
        if (P.al.note[other] && !(x - P.pitch(other) >= 3)) continue;
        const double cost = cost_of(x, true, Targets{3, 4, 5, 7}, 24);
        if (cost < best_cost - kEps) {
          best_cost = cost;
          best = x;
        }
      }
    }
    if (best != p) P.set(v, best);
  }
}

// ---------------------------------------------------------------------------
// Late passes over the whole melody after the position loop.
struct LateCtx {
  // With a known root the order is root, third, fifth, and late_below_two reads pcs[1] as the
  // third. Given classes stay in the order in which they first appear.
  std::vector<double> pcs;
  std::optional<double> root;
  std::optional<double> fifth;
};

LateCtx late_chord_ctx(const FullChordsChordToneIntegrityArgs& args, std::size_t j) {
  LateCtx out;
  std::optional<double> root;
  if (args.chordRoots && j < args.chordRoots->size()) root = (*args.chordRoots)[j];
  std::optional<std::string_view> quality;
  if (args.chordQualities && j < args.chordQualities->size() && (*args.chordQualities)[j])
    quality = *(*args.chordQualities)[j];
  if (root) {
    const double r = pc(*root);
    // A missing quality equals none of the names and so yields a major third and a fifth of 7. For
    // root 9 and "minor" the classes are 9, 0 and 4.
    const double third = quality == "minor" || quality == "diminished" ? 3 : 4;
    const double fifth = quality == "augmented" ? 8 : quality == "diminished" ? 6 : 7;
    out.root = r;
    out.fifth = pc(r + fifth);
    out.pcs = {r, pc(r + third), pc(r + fifth)};
  } else if (args.chordPitchClassesByPosition && j < args.chordPitchClassesByPosition->size()) {
    for (const double x : (*args.chordPitchClassesByPosition)[j]) add_unique(out.pcs, pc(x));
  }
  return out;
}

void late_both_2v_pass(Pass& pass) {
  const auto& rc = pass.args.rangeContext;
  if (!rc.placement) return;
  if (!(pass.dir(0) == VoiceDir::Above && pass.dir(1) == VoiceDir::Below)) return;
  const auto& melody = pass.args.melodyNotes;
  for (std::size_t j = 0; j < melody.size(); ++j) {
    const LateCtx lc = late_chord_ctx(pass.args, j);
    if (lc.pcs.empty() || !lc.root || !lc.fifth) continue;
    const auto [s, e] = melody_window(melody[j]);
    const auto k0 = pass.aligned(0, s, e);
    const auto k1 = pass.aligned(1, s, e);
    if (!k0 || !k1) continue;
    const double m = melody[j].pitch;
    const double A = pass.voices[0].notes[*k0].pitch, B = pass.voices[1].notes[*k1].pitch;
    const bool on_chord = contains(lc.pcs, pc(m));
    // Under a non-chord melody note a lower voice within 2 semitones counts as too close, and also
    // one that has climbed over the melody, where the difference is negative.
    const bool close_below = !on_chord && m - B <= 2;
    const double dB = std::fabs(m - B);
    const bool below_bad = semi(dB) || m - B <= 2 || (dB <= 8 && mod12(dB) == 6) || !contains(lc.pcs, pc(B));
    // Leaves the pair alone when the upper voice is a chord tone over the melody and the lower
    // voice has no fault. The upper voice's distance from the melody is not a reason to act here.
    if (A > m && contains(lc.pcs, pc(A)) && B < m && !close_below && !below_bad) continue;
    pitch_arithmetic::UniqueList ac, bc;
    grid(ac, {m + 3, m + 4, m + 5, m + 7, m + 9, A}, lc.pcs);
    grid(bc, {m - 4, m - 5, m - 7, m - 8, m - 9, m - 12, m - 14, B}, lc.pcs);
    // Raised to the present pitch where needed, so that the voice's own position is not out of
    // range. The lower ceiling is treated likewise but stays under the melody.
    const double a_ceiling = std::max({rc.harmonyMaxAbove, A, std::min(96.0, m + 12)});
    const double b_ceiling = std::min(std::max(pass.adaptive_max(1, m), B), m - 1);
    const double a_floor = pass.floor_of(0, m), b_floor = pass.floor_of(1, m);
    // A lower voice that has to be corrected aims at 5 semitones under the melody; one that is in
    // order aims at 9.
    const double target = close_below || below_bad ? 5 : 9;
    // The shortfall in the first place is at most 3, so the first pair that passes replaces the
    // 99. That entry later tells whether a pair was found at all.
    std::array<double, 6> best{99, 99, 99, 99, 99, kInf};
    std::pair<double, double> pick{A, B};
    for (const double x : ac.items()) {
      if (!(x > m && contains(lc.pcs, pc(x)) && pass.admits(x) && a_floor <= x && x <= a_ceiling)) continue;
      const double da = x - m;
      const bool usable = da >= 3 && (da > 8 || !harsh_1_6_11(da));
      for (const double y : bc.items()) {
        if (!(y < m && y < x && contains(lc.pcs, pc(y)) && pass.admits(y) && b_floor <= y && y <= b_ceiling)) continue;
        const double db = m - y, sp = x - y;
        if (db < 3 || !usable || (db <= 12 && harsh_1_6_11(mod12(db))) || semi(sp) || (sp <= 8 && mod12(sp) == 6))
          continue;
        double covered = 0;
        std::vector<double> pres;
        if (on_chord) pres.push_back(pc(m));
        add_unique(pres, pc(x));
        add_unique(pres, pc(y));
        for (const double cp : lc.pcs)
          if (contains(pres, cp)) covered += 1;
        const double need = std::min(static_cast<double>(lc.pcs.size()), on_chord ? 3.0 : 2.0);
        // Read from left to right: uncovered tones, the lower voice's distance from its target,
        // the upper voice's from 4, the spread from 10, then fifth before root before other tones
        // at the bottom. Movement comes last and decides just between pairs that are otherwise
        // equal.
        const std::array<double, 6> key{std::max(0.0, need - covered), std::fabs(db - target), std::fabs(da - 4),
                                        std::fabs(sp - 10),
                                        pc(y) == *lc.fifth ? 0.0 : pc(y) == *lc.root ? 1.0 : 2.0,
                                        std::fabs(y - B) + std::fabs(x - A)};
        if (lex_lower(key, best)) {
          best = key;
          pick = {x, y};
        }
      }
    }
    if (best[0] < 99) {
      pass.voices[0].notes[*k0].pitch = pick.first;
      pass.voices[1].notes[*k1].pitch = pick.second;
    }
    for (std::size_t v = 0; v < 2; ++v) {
      const auto k = pass.aligned(v, s, e);
      if (!k || j >= pass.voices[v].notes.size()) continue;
      // The note with the melody's index may be another one than the aligned note. If it sounds in
      // the same window it takes the aligned note's pitch, so the two do not disagree.
      auto& own = pass.voices[v].notes[j];
      const double len = own.duration > 0 ? own.duration : 0.01;
      if (own.start < e - kEps && own.start + len > s + kEps) own.pitch = pass.voices[v].notes[*k].pitch;
    }
  }
}

std::vector<double> build_late_below_candidates(const Pass& pass, std::size_t v, const std::vector<double>& pcs,
                                                double P, double m, const Targets& T) {
  const double floor = pass.floor_of(v, m);
  const double ceiling = pass.below_ceiling(v, m);
  pitch_arithmetic::UniqueList raw;
  raw.add(P);
  grid(raw, {P}, pcs);
  grid_around(raw, m, -1, T, pcs);
  std::vector<double> list;
  for (const double x : raw.items())
    if (floor <= x && x <= ceiling && x < m && contains(pcs, pc(x)) && pass.admits(x)) list.push_back(x);
  // The target gap weighs 24 here against 8 or 10 in the lists of the position phases, so one
  // semitone off target outweighs 23 semitones of movement.
  stable_sort_by(list, [&](double x) { return std::fabs(x - P) + 24 * closest_target_gap(T, m - x); });
  cut(list, 16);
  return list;
}

void late_below_two(Pass& pass, const LateCtx& lc, double m, std::size_t k0, std::size_t k1) {
  const double P0 = pass.voices[0].notes[k0].pitch, P1 = pass.voices[1].notes[k1].pitch;
  const double dv0 = m - P0, dv1 = m - P1;
  const std::optional<double> third = lc.pcs.size() >= 3 ? std::optional<double>(lc.pcs[1]) : std::nullopt;
  const bool third_blk = third && !contains(lc.pcs, pc(m)) &&
                         chordal_melody_blockers::is_chordal_melody_blocked_pc(lc.pcs, true, m, *third, *third);
  const bool third_trouble = third_blk && (pc(P0) == *third || pc(P1) == *third);
  // How far voice 0 may hang under the melody depends on the register: 9 semitones from 95 up, 12
  // from 65 up, and no limit lower down.
  const bool far = m >= 95 ? dv0 > 9 : (m >= 65 ? dv0 > 12 : false);
  const auto bad = [](double d) { return d <= 2 || semi(d) || tritone_within(d, 8); };
  const bool voices_bad = bad(dv0) || bad(dv1) || !contains(lc.pcs, pc(P0)) || !contains(lc.pcs, pc(P1));
  const bool wide_bass = dv1 >= 15;
  const bool middle_gap = dv0 >= 3 && dv0 <= 9 && wide_bass;
  // The melody sings the root over third and fifth, as 72 does over 64 and 55 in C major.
  const bool settled = lc.root && lc.fifth && lc.pcs.size() >= 3 && pc(m) == *lc.root && pc(P0) == lc.pcs[1] &&
                       pc(P1) == *lc.fifth;
  Targets A, B;
  // The first matching case sets the targets, so their order matters. The cost terms test the
  // flags themselves, and several can add up: a pair may be far and have bad voices at once,
  // taking its targets from the first.
  enum Case { Close, Far, Bad, Third, Middle, Default } cs = Default;
  if (dv0 <= 2) {
    cs = Close;
    A = {3, 4, 5, 7};
    B = {9, 12, 14, 17};
  } else if (settled && !(wide_bass || P1 >= P0 || far || third_trouble || voices_bad)) {
    return;
  } else if (!settled && !(P0 <= P1 || third_trouble || far || voices_bad || middle_gap)) {
    return;
  } else if (far) {
    cs = Far;
    A = {3, 4, 5, 7, 8, 9};
    B = {7, 8, 9, 12, 14};
  } else if (voices_bad) {
    cs = Bad;
    A = {3, 4, 5, 7};
    B = {7, 8, 9, 10, 12};
  } else if (third_trouble) {
    cs = Third;
    A = {7, 8, 9};
    B = {9, 12, 14, 17};
  } else if (middle_gap) {
    cs = Middle;
    A = {4, 5, 7, 8, 9};
    B = {7, 8, 9, 12};
  } else {
    A = {5, 7, 8, 9};
    B = {12, 14, 17, 19};
  }
  // Example: 72 over 64 and 55 has dv1 = 17, so spacing drops to 4 and w rises to 80. Moving voice
  // 1 to 60 then costs 5 - 42 = -37, while staying costs 60 - 34 + 150 = 176. Where the range
  // allows it the result is 64 and 60, a pair that a spacing of 5 would refuse.
  const bool settled_wide = settled && wide_bass;
  const double min_spacing = voices_bad ? 3 : settled_wide ? 4 : 5;
  const double w = settled_wide ? 80 : 28;
  const auto la = build_late_below_candidates(pass, 0, lc.pcs, P0, m, A);
  const auto lb = build_late_below_candidates(pass, 1, lc.pcs, P1, m, B);
  double best_cost = kInf;
  std::pair<double, double> pick{P0, P1};
  for (const double a : la)
    for (const double b : lb) {
      const double da = m - a, db = m - b, s = a - b;
      if (da <= 2 || semi(da) || b >= a || s < min_spacing || db <= 2 || semi(db) || semi(s)) continue;
      // Voice 0's target counts 30 per semitone and voice 1's 12, so the voice next to the melody
      // is placed with more care. Movement counts 1.
      double cost = 30 * closest_target_gap(A, da) + 12 * closest_target_gap(B, db) + std::fabs(a - P0) + std::fabs(b - P1);
      if (cs == Close) {
        cost += std::max(0.0, da - 9) * 18 + std::max(0.0, db - 17) * 8;
        if (lc.root) cost += pc(b) == *lc.root ? -18 : 12;
      }
      if (voices_bad) {
        // Close tritones are refused when the voices were faulty to begin with; in the other cases
        // they pay through their distance from the targets.
        if (tritone_within(da, 8) || tritone_within(db, 8)) continue;
        if (third && pc(a) == *third) cost -= 18;
        if (lc.root && pc(b) == *lc.root && db >= 11) cost += 120;
        if (lc.root && lc.fifth && (pc(a) == *lc.root || pc(b) == *lc.root) &&
            (pc(a) == *lc.fifth || pc(b) == *lc.fifth))
          cost -= 46;
      }
      // third_trouble implies a known third, so reading it here is valid. Root with fifth and a
      // pair holding the third end up 420 + 960 = 1380 apart.
      if (third_trouble) {
        const bool holds_third = pc(a) == *third || pc(b) == *third;
        if (lc.root && lc.fifth) {
          const bool rf = (pc(a) == *lc.root && pc(b) == *lc.fifth) || (pc(a) == *lc.fifth && pc(b) == *lc.root);
          if (rf) cost -= 420;
          else if (holds_third) cost += 960;
        } else if (holds_third) {
          cost += 960;
        }
        // Next to a blocked third, voice 0 is kept at least 7 semitones from the melody: at 5 it
        // pays 2 * 120 + 260 = 500.
        if (da < 7) cost += (7 - da) * 120 + 260;
        if (lc.root && pc(a) == *lc.root) cost -= 80;
        else if (lc.fifth && pc(a) == *lc.fifth) cost -= 28;
        if (lc.fifth && pc(b) == *lc.fifth) cost -= 18;
      }
      // Draws a distant lower voice up: each semitone past 12 costs 30. It gains 34 for keeping
      // its class, or 42 for taking the root.
      if (middle_gap) {
        if (pc(b) == pc(P1)) cost -= 34;
        else if (lc.root) cost += pc(b) == *lc.root ? -42 : 60;
        if (third && pc(a) != *third) cost += w;
        cost += std::max(0.0, db - 12) * 30;
      }
      if (cost < best_cost - kEps) {
        best_cost = cost;
        pick = {a, b};
      }
    }
  // A second search with root and fifth alone. If it finds a pair holding both, that pair replaces
  // the priced result whatever that one cost.
  if (third_trouble && lc.root && lc.fifth) {
    const std::array<double, 2> rf{*lc.root, *lc.fifth};
    pitch_arithmetic::UniqueList ul, ll;
    grid(ul, {m - 7, m - 8, m - 9, pick.first}, rf);
    grid(ll, {m - 12, m - 14, m - 17, pick.second}, rf);
    const double f0 = pass.floor_of(0, m), f1 = pass.floor_of(1, m);
    const double c0 = pass.below_ceiling(0, m), c1 = pass.below_ceiling(1, m);
    // Starting at 1 lets a pair of root and fifth, whose first entry is 0, win at once. The ideal
    // is voice 0 at 9 and voice 1 at 14 under the melody, thus 5 apart.
    std::array<double, 5> best{1, 99, 99, 99, kInf};
    std::optional<std::pair<double, double>> fb;
    for (const double u : ul.items())
      for (const double l : ll.items()) {
        if (!(u < m && l < m && l < u && f0 <= u && u <= c0 && f1 <= l && l <= c1)) continue;
        if (!contains(lc.pcs, pc(u)) || !contains(lc.pcs, pc(l)) || !pass.admits(u) || !pass.admits(l)) continue;
        if (pc(u) == *third || pc(l) == *third) continue;
        if (!(m - l >= 9 && m - u >= 7 && u - l >= 5)) continue;
        if (!(m - u > 8 || !harsh_1_6_11(mod12(m - u)))) continue;
        if (m - l <= 12 && harsh_1_6_11(mod12(m - l))) continue;
        if (semi(u - l) || tritone_within(u - l, 8)) continue;
        const bool rfp = (pc(u) == *lc.root && pc(l) == *lc.fifth) || (pc(u) == *lc.fifth && pc(l) == *lc.root);
        const std::array<double, 5> key{rfp ? 0.0 : 1.0, std::fabs((m - u) - 9), std::fabs((m - l) - 14),
                                        std::fabs((u - l) - 5), std::fabs(u - P0) + std::fabs(l - P1)};
        if (lex_lower(key, best)) {
          best = key;
          fb = {u, l};
        }
      }
    if (fb && best[0] == 0) pick = *fb;
  }
  pass.voices[0].notes[k0].pitch = pick.first;
  pass.voices[1].notes[k1].pitch = pick.second;
}

void late_below_pass(Pass& pass) {
  const auto& melody = pass.args.melodyNotes;
  for (std::size_t j = 0; j < melody.size(); ++j) {
    const LateCtx lc = late_chord_ctx(pass.args, j);
    if (lc.pcs.empty()) continue;
    const auto [s, e] = melody_window(melody[j]);
    const double m = melody[j].pitch;
    std::vector<std::optional<std::size_t>> k;
    for (std::size_t v = 0; v < pass.n; ++v) k.push_back(pass.aligned(v, s, e));
    if (pass.n == 1) {
      if (!k[0]) continue;
      const double P = pass.voices[0].notes[*k[0]].pitch;
      const double d = m - P;
      // From 95 up more than 9 semitones under the melody counts as trouble too, besides
      // closeness, semitone classes and the close tritone.
      const bool trouble = d <= 2 || semi(d) || tritone_within(d, 8) || (m >= 95 && d > 9);
      if (!trouble && contains(lc.pcs, pc(P))) continue;
      // In trouble the voice is sent to root or fifth if these are known. For a pitch that is
      // merely off the chord, all chord classes are open.
      const std::vector<double> place =
          trouble && lc.root && lc.fifth ? std::vector<double>{*lc.root, *lc.fifth} : lc.pcs;
      const auto list = build_late_below_candidates(pass, 0, place, P, m,
                                                    d <= 8 ? Targets{3, 4, 5, 7, 8, 9, 12} : Targets{5, 7, 8, 9, 12});
      std::optional<double> pick;
      // The list is sorted by cost, so the first match is the best. In trouble it must lie within
      // 9 semitones of the melody: for m = 72 and a voice at 70 in C major, 67 is taken if it is
      // in range. Without a match the voice stays.
      for (const double x : list)
        if (!trouble || m - x <= 9) {
          pick = x;
          break;
        }
      if (pick) pass.voices[0].notes[*k[0]].pitch = *pick;
    } else if (pass.n == 2) {
      if (k[0] && k[1]) late_below_two(pass, lc, m, *k[0], *k[1]);
    } else if (pass.n == 3) {
      // With three voices this pass acts under a melody from 95 up alone and moves voice 0, the
      // one meant to be nearest to it.
      if (!(m >= 95 && k[0] && k[1] && k[2])) continue;
      const double P0 = pass.voices[0].notes[*k[0]].pitch, P1 = pass.voices[1].notes[*k[1]].pitch,
                   P2 = pass.voices[2].notes[*k[2]].pitch;
      if (m - P0 <= 12 && P0 > P1) continue;
      const Targets T{5, 7, 8, 9, 12};
      double best_cost = kInf;
      double best = P0;
      for (const double x : build_late_below_candidates(pass, 0, lc.pcs, P0, m, T)) {
        if (!(P1 < x && x < m) || semi(m - x) || semi(x - P1) || semi(x - P2)) continue;
        const double d1 = std::fabs(x - P1), d2 = std::fabs(x - P2);
        // A gap under 4 to voice 1 is dear, 3 semitones costing 420 + 80 = 500. Close tritones to
        // the other voices are priced and not refused, so that a very high melody still leaves a
        // choice.
        const double cost = std::fabs(x - P0) + 30 * closest_target_gap(T, m - x) +
                            (d1 < 4 ? 420 + (4 - d1) * 80 : 0) + (tritone_within(d1, 8) ? 220 : 0) +
                            (tritone_within(d2, 8) ? 160 : 0);
        if (cost < best_cost - kEps) {
          best_cost = cost;
          best = x;
        }
      }
      pass.voices[0].notes[*k[0]].pitch = best;
    }
  }
}

}  // namespace

// Applies the choice rule of the scan over the whole voice, so no index has to be built for a
// single question.
std::optional<std::size_t> aligned_note_index(std::span<const types::Note> notes, const types::Note& melody_note) {
  const auto [s, e] = melody_window(melody_note);
  return aligned_note(notes, s, e);
}

namespace {

// Runs `use` on the distinct pitch classes of `pitches` in the order they
// first appear: held in place for the few pitches of one stack, in a list
// otherwise.
template <class Use>
double with_distinct_classes(std::span<const double> pitches, Use&& use) {
  // The view points into the local set, so `use` must return a plain value and not keep the span.
  constexpr std::size_t kInPlace = 8;
  if (pitches.size() <= kInPlace) {
    pitch_arithmetic::SmallSet<kInPlace> set;
    for (const double p : pitches) set.add_unique(pc(p));
    return use(set.view());
  }
  std::vector<double> list;
  for (const double p : pitches) add_unique(list, pc(p));
  return use(std::span<const double>(list));
}

double effective_missing_of_classes(const PosCtx& ctx, std::span<const double> P) {
  // For a triad with only the root sounding and the third blocked, 2 classes are missing and 1 is
  // forgiven, which leaves 1. The clamp keeps the count from going below zero.
  double missing = 0;
  for (const double c : ctx.chord_pcs)
    if (!contains(P, c)) missing += 1;
  const double blocked = static_cast<double>(chordal_melody_blockers::count_blocked_uncovered_chord_tones(
      ctx.chord_pcs, P, ctx.third.has_value(), ctx.melody_pitch, ctx.third.value_or(0)));
  return std::max(0.0, missing - blocked);
}

double effective_coverage_of_classes(const PosCtx& ctx, std::span<const double> P) {
  // The counterpart of the missing count: blocked tones that do not sound are credited. The same
  // triad gives 1 + 1 = 2, and the result cannot exceed the size of the chord.
  double covered = 0;
  for (const double c : ctx.chord_pcs)
    if (contains(P, c)) covered += 1;
  const double blocked = static_cast<double>(chordal_melody_blockers::count_blocked_uncovered_chord_tones(
      ctx.chord_pcs, P, ctx.third.has_value(), ctx.melody_pitch, ctx.third.value_or(0)));
  return std::min(static_cast<double>(ctx.chord_pcs.size()), covered + blocked);
}

}  // namespace

// Accepts pitches or pitch classes, as each value is reduced to its class first. Repeats are
// dropped.
double PosCtx::resolve_effective_missing(std::span<const double> pitches) const {
  return with_distinct_classes(pitches,
                               [&](std::span<const double> classes) { return effective_missing_of_classes(*this, classes); });
}

double PosCtx::resolve_effective_coverage(std::span<const double> pitches) const {
  return with_distinct_classes(pitches,
                               [&](std::span<const double> classes) { return effective_coverage_of_classes(*this, classes); });
}

std::optional<PosCtx> build_pos_ctx(double m, std::optional<double> root, std::optional<std::string_view> quality,
                                    std::optional<std::span<const double>> given_pcs) {
  PosCtx c;
  c.melody_pitch = m;
  // A root takes precedence over the given classes. Root 62 with "minor" gives r = 2, third 5 and
  // fifth 9.
  if (root) {
    const double r = pc(*root);
    const bool flat3 = quality == "minor" || quality == "diminished";
    c.root = r;
    c.third = pc(r + (flat3 ? 3 : 4));
    c.fifth = pc(r + (quality == "diminished" ? 6 : quality == "augmented" ? 8 : 7));
    c.chord_pcs = {r, *c.third, *c.fifth};
  } else {
    // Without a root the context has neither third nor fifth, so the bonuses for these tones and
    // the rule for a blocked third do not apply. With no classes at all there is no context, and
    // the pass skips the position.
    if (!given_pcs) return std::nullopt;
    for (const double x : *given_pcs) add_unique(c.chord_pcs, pc(x));
    if (c.chord_pcs.empty()) return std::nullopt;
  }
  // The higher the melody, the closer the foundation has to follow. In each row the deepest target
  // equals depth_limit, so a voice on a target pays nothing for depth.
  if (m >= 96) {
    c.foundation_targets = {5, 7, 9};
    c.depth_limit = 9;
  } else if (m >= 84) {
    c.foundation_targets = {5, 7, 9, 12};
    c.depth_limit = 12;
  } else {
    c.foundation_targets = {5, 7, 9, 12, 15};
    c.depth_limit = 15;
  }
  return c;
}

// Rank 0 is the voice nearest the melody on its side, and the distances grow with the rank. The
// middle voice of three below aims at 7 to 12, for example.
std::vector<double> role_gap_targets_for_three_voice(bool below, double rank, double count) {
  if (count <= 1) return below ? Targets{7, 8, 9, 10, 12, 14, 17} : Targets{3, 4, 5, 7, 9, 12};
  if (count == 2) {
    if (rank <= 0) return below ? Targets{3, 4, 5, 7, 9, 12} : Targets{3, 4, 5, 7, 9};
    return {7, 8, 9, 10, 12, 14, 17};
  }
  // Ranks from 2 up share the last row, so a fourth voice on one side gets the same targets as the
  // third.
  if (count >= 3) {
    if (rank <= 0) return below ? Targets{3, 4, 5, 7} : Targets{3, 4, 5, 7, 9};
    if (rank == 1) return below ? Targets{7, 8, 9, 10, 12} : Targets{7, 8, 9, 10, 12, 14};
    return {12, 14, 17, 19};
  }
  // Counts strictly between 1 and 2, or NaN, take the lone-voice row.
  return below ? Targets{7, 8, 9, 10, 12, 14, 17} : Targets{3, 4, 5, 7, 9, 12};
}

// Differs from the three-voice table in two rows: a lone voice below may also aim at 5 semitones,
// and the upper of two voices above stops at 14 instead of 17. Larger counts use that table as it
// is.
std::vector<double> role_gap_targets_for_stack(bool below, double rank, double count) {
  if (count <= 1) return below ? Targets{5, 7, 8, 9, 12, 14, 17} : Targets{3, 4, 5, 7, 9, 12};
  if (count == 2) {
    if (below) return rank <= 0 ? Targets{3, 4, 5, 7, 9, 12} : Targets{7, 8, 9, 10, 12, 14, 17};
    return rank <= 0 ? Targets{3, 4, 5, 7, 9} : Targets{7, 8, 9, 10, 12, 14};
  }
  return role_gap_targets_for_three_voice(below, rank, count);
}

double closest_target_gap(std::span<const double> targets, double d) {
  // Without targets the gap stays infinite. For targets 3, 4, 5, 7 and d = 9 it is 2.
  double best = kInf;
  for (const double t : targets) {
    const double g = std::fabs(d - t);
    // std::min would drop a NaN and return the older value. Passing it on makes the cost NaN,
    // which sorts last and is not less than any best cost.
    if (std::isnan(g)) return g;
    best = std::min(best, g);
  }
  return best;
}

// The voices are changed in place. Their number is taken from the vector, so voice_count has no
// effect.
void run_output_adapter_full_chords_chord_tone_integrity_pass(std::vector<OutputHarmonyVoice>& voices,
                                                              std::size_t voice_count,
                                                              const FullChordsChordToneIntegrityArgs& args) {
  (void)voice_count;
  if (args.melodyNotes.empty() || !args.chordPitchClassesByPosition || args.chordPitchClassesByPosition->empty())
    return;
  // Without the "basic-triads" preset, a placement or any voice the pass does nothing and charges
  // no work.
  if (!args.presetToUse || *args.presetToUse != "basic-triads" || !args.placement || voices.empty()) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(args.melodyNotes.size(), 1500)) return;
  Pass pass{voices, args, 0, std::nullopt, 0, false, false, {}};
  pass.n = voices.size();
  // The end rule handed to the index is the one the scan uses, 0.01 for a note without length, so
  // both agree on which notes sound.
  for (const auto& v : voices) pass.spans.emplace_back(v.notes, sounding_end);
  // An empty scale is treated like none; stored as an empty filter it would reject every
  // candidate.
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    std::vector<double> adm;
    for (const double s : *args.scalePitchClasses) add_unique(adm, pc(s));
    pass.admitted = std::move(adm);
  }
  const double vc = static_cast<double>(pass.n);
  // A count given by the caller wins over the one derived from the placement: 1 for "both", all
  // voices for "above", otherwise 0.
  double above = args.aboveVoiceCount ? *args.aboveVoiceCount
                 : pass.placement("both")  ? 1
                 : pass.placement("above") ? vc
                                           : 0;
  // std::max(0.0, NaN) gives 0.0, so without the test a NaN would quietly turn into no voices
  // above.
  if (!std::isnan(above)) above = std::max(0.0, std::min(above, vc));
  pass.above_count = above;
  pass.redistributed = pass.n == 3 && above == 2;
  pass.four_part = args.preset && *args.preset == "four-part-satb";
  const bool both_or_above = pass.placement("both") || pass.placement("above");

  for (std::size_t i = 0; i < args.melodyNotes.size(); ++i) {
    const double m = args.melodyNotes[i].pitch;
    std::optional<double> root;
    if (args.chordRoots && i < args.chordRoots->size()) root = (*args.chordRoots)[i];
    std::optional<std::string_view> quality;
    if (args.chordQualities && i < args.chordQualities->size() && (*args.chordQualities)[i])
      quality = *(*args.chordQualities)[i];
    std::optional<std::span<const double>> given;
    if (i < args.chordPitchClassesByPosition->size()) given = std::span<const double>((*args.chordPitchClassesByPosition)[i]);
    auto ctx = build_pos_ctx(m, root, quality, given);
    if (!ctx) continue;
    const auto window = melody_window(args.melodyNotes[i]);
    const double s = window.first, e = window.second;
    Position P{pass, std::move(*ctx), {}, m};
    // Finds the sounding note of each voice for this window. One call per position is enough,
    // because the phases change pitches and leave the indices valid.
    const auto realign = [&] {
      P.al.note.clear();
      for (std::size_t v = 0; v < pass.n; ++v) P.al.note.push_back(pass.aligned(v, s, e));
    };
    realign();
    // Order matters here. Single voices are repaired first, the searches then weigh whole stacks
    // from those pitches, and phase 9 comes last to catch non-chord tones that remain where a
    // search found nothing.
    phase1_voice_repair(P);
    // The phases guarded by all() read each voice without a check, so one resting voice has to
    // keep them from running.
    if (both_or_above && pass.redistributed && P.al.all()) phase2_redistributed_3v(P);
    if (pass.placement("below") && pass.n > 2) phase3_below_3v(P);
    if (pass.n == 3) phase4_three_voice(P);
    if (both_or_above && pass.redistributed && P.al.all()) phase5_redistributed_foundation(P);
    if (pass.n >= 2 && P.al.all()) phase6_coverage(P);
    if (pass.n == 2 && P.al.all()) phase7_compact_above_2v(P);
    if (pass.n == 2 && P.al.all()) phase8_final_above_pair_2v(P);
    phase9_residual_repair(P);
  }
  // These run after the loop because a harmony note held over several melody notes ends up with
  // the pitch its last position gave it. They visit each position again with those pitches in
  // place.
  if (pass.placement("both") && pass.n == 2) late_both_2v_pass(pass);
  if (pass.placement("below")) late_below_pass(pass);
}

namespace detail {

bool coverage_stack_refused(double m, std::span<const bool> below, std::span<const double> stack) {
  // Both spans go by the same index, so the stack needs at least as many pitches as there are
  // flags.
  for (std::size_t i = 0; i < below.size(); ++i) {
    const double x = stack[i];
    const double d = below[i] ? m - x : x - m;
    const double ad = std::fabs(d);
    const double ic = jsmath::js_rem12(ad);
    // A pitch on the wrong side gives a negative d and is refused by the first test. Semitone
    // classes are refused at any octave, a tritone up to 8 semitones.
    if (d <= 2 || ic == 1 || ic == 11 || (ad <= 8 && ic == 6)) return true;
  }
  for (std::size_t i = 0; i < below.size(); ++i)
    for (std::size_t j = i + 1; j < below.size(); ++j) {
      const double a = stack[i], b = stack[j];
      const double dd = std::fabs(a - b);
      if (semi(dd)) return true;
      if (below[i] != below[j]) continue;
      // Voices below must fall and may not crowd at 55 or lower; voices above must rise with at
      // least 5 semitones between them. Over 72, the pitches 76 and 79 are refused for their gap
      // of 3.
      if (below[i] ? (b >= a || (dd <= 2 && std::min(a, b) <= 55)) : (a >= b || dd < 5)) return true;
    }
  return false;
}

}  // namespace detail

}  // namespace harmony_core::engine::output_adapter_full_chords_chord_tone_integrity
