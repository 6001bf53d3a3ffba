/*
 * Fits a second voice to a melody, one pitch per slot, and adjusts the resulting notes in time.
 * reconcile_dyads walks the slots in order, keeps a proposed pitch that passes its interval, leap
 * and motion tests, and otherwise asks nearest_consonant_chord_tone for another, with further
 * repairs when the leap stays too wide. trim_clashing_holds shortens notes that a later melody
 * onset clashes with, and fill_trim_gaps adds notes in wide gaps. These passes index the melody
 * once per call; the query overloads without an index build one each time, so loops should pass
 * their own.
 */
#include "families/counterpoint/counterpoint_dyad_reconciliation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "families/counterpoint/counterpoint_single_voice_path_solver.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::counterpoint_dyad_reconciliation {

namespace {

using counterpoint_single_voice_path_solver::placement_interval_class;

double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }

// Unison and octave (0) and the fourth (5) are left out, so a pitch at those distances does not
// count as consonant.
bool consonant(double c) { return c == 3 || c == 4 || c == 7 || c == 8 || c == 9; }
// Classes 2, 5 and 10 are in neither set: they are milder dissonances, which some tests below
// allow on weak, short notes.
bool harsh(double c) { return c == 1 || c == 6 || c == 11; }

bool in_classes(std::span<const double> classes, double p) {
  const double c = pc(p);
  return std::any_of(classes.begin(), classes.end(), [&](double x) { return pc(x) == c; });
}

// A unison is on neither side, and any side other than "above" is read as below.
bool on_side(std::string_view side, double h, double m) { return side == "above" ? h > m : h < m; }

std::string_view side_at(const SideList& sides, std::size_t i, std::string_view placement) {
  if (sides && i < sides->size()) return (*sides)[i];
  return placement;
}

double sign(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

// Scan bounds kept inside the MIDI range so that every scan ends.
double scan_lo(double lo) { return std::max(lo, 0.0); }
double scan_hi(double hi) { return std::min(hi, 127.0); }

// The melody as one slot meets it: m is the pitch at the slot's start and the reference for the
// main interval. sounding falls back to m when nothing overlaps the slot, while overlapping and
// structural can be empty, and tests over them then pass.
struct SlotFacts {
  double m = 60;
  std::vector<double> sounding;
  std::vector<double> structural;
  std::vector<double> overlapping;
};

SlotFacts slot_facts(std::span<const types::Note> melody, const NoteTimeIndex& index, double s, double e,
                     double beats_per_measure) {
  SlotFacts f;
  f.m = melody_pitch_at(melody, index, s);
  f.sounding = melody_pitches_in_span(melody, index, s, e);
  f.structural = structural_pitches(melody, index, s, e, beats_per_measure);
  for (const auto& o : overlapping_melody_notes(melody, index, s, e)) f.overlapping.push_back(o.pitch);
  return f;
}

// A pitch in the scale, on the side of `m`, consonant with it, sharing no
// class with the sounding pitches and forming no harsh class with the
// overlapping ones.
bool plain_fit(double h, std::span<const double> scale, std::string_view side, const SlotFacts& f) {
  if (!in_classes(scale, h) || !on_side(side, h, f.m)) return false;
  if (!consonant(placement_interval_class(side, h, f.m))) return false;
  if (in_classes(f.sounding, h)) return false;
  // Structural notes get no stricter test here, so a 2, 5 or 10 against one passes, though a
  // strict search pass would refuse it.
  return std::none_of(f.overlapping.begin(), f.overlapping.end(),
                      [&](double o) { return harsh(placement_interval_class(side, h, o)); });
}

}  // namespace

bool is_strong_beat(double t, double b) {
  // The second fmod brings negative times into the bar: t = -2 in 4 gives 2, a strong beat.
  const double x = std::fmod(std::fmod(t, b) + b, b);
  if (b == 4) return x == 0 || x == 2;
  if (b == 3 || b == 2) return x == 0;
  // In other metres the even whole beats are strong, so 0, 2 and 4 in a bar of 6.
  return x == 0 || (x == std::floor(x) && std::fmod(x, 2.0) == 0);
}

std::vector<SpanOverlap> overlapping_melody_notes(std::span<const types::Note> melody, const NoteTimeIndex& index,
                                                  double a, double e) {
  std::vector<SpanOverlap> out;
  for (std::size_t i : index.overlapping(a, e)) {
    const auto& n = melody[i];
    const double end = n.start + n.duration;
    // The overlap is clipped to the span, but the start is not, so strong-beat tests see the true
    // onset: a note from 1 to 4 against span 2 to 3 gives start 1, overlap 1.
    out.push_back({n.start, n.pitch, std::min(end, e) - std::max(n.start, a)});
  }
  return out;
}

std::vector<SpanOverlap> overlapping_melody_notes(std::span<const types::Note> melody, double a, double e) {
  return overlapping_melody_notes(melody, NoteTimeIndex(melody), a, e);
}

double melody_pitch_at(std::span<const types::Note> melody, const NoteTimeIndex& index, double t) {
  // An empty melody reads as 60, and a time before the first onset as the first note, so callers
  // always get a pitch.
  if (melody.empty()) return 60.0;
  const auto last = index.last_started_by(t);
  return last ? melody[*last].pitch : melody.front().pitch;
}

double melody_pitch_at(std::span<const types::Note> melody, double t) {
  return melody_pitch_at(melody, NoteTimeIndex(melody), t);
}

std::vector<double> melody_pitches_in_span(std::span<const types::Note> melody, const NoteTimeIndex& index, double a,
                                           double e) {
  std::vector<double> out;
  for (const auto& o : overlapping_melody_notes(melody, index, a, e)) out.push_back(o.pitch);
  // In a rest the last begun note stands in, so the result is never empty.
  if (out.empty()) out.push_back(melody_pitch_at(melody, index, a));
  return out;
}

std::vector<double> melody_pitches_in_span(std::span<const types::Note> melody, double a, double e) {
  return melody_pitches_in_span(melody, NoteTimeIndex(melody), a, e);
}

std::vector<double> structural_pitches(std::span<const types::Note> melody, const NoteTimeIndex& index, double a,
                                       double e, double beats_per_measure) {
  // A note counts when it lasts 0.75 beats inside the span, not in total, or begins on a strong
  // beat wherever that onset lies.
  std::vector<double> out;
  for (const auto& o : overlapping_melody_notes(melody, index, a, e))
    if (o.overlap >= 0.75 || is_strong_beat(o.start, beats_per_measure)) out.push_back(o.pitch);
  return out;
}

std::vector<double> structural_pitches(std::span<const types::Note> melody, double a, double e,
                                       double beats_per_measure) {
  return structural_pitches(melody, NoteTimeIndex(melody), a, e, beats_per_measure);
}

// Runs the passes in turn and returns the best pitch of the first one that finds any. If none
// does, target comes back unchanged, even when it is off the scale or out of range, so callers
// cannot take a fit for granted.
double nearest_consonant_chord_tone(double target, double melody_pitch, double previous_output, bool has_previous,
                                    const ConsonantSearchContext& ctx) {
  struct Pass {
    bool chord;
    bool strict;
    bool leap_filter;
  };
  // Chord tones come before scale tones at each strictness; consonance with the structural notes
  // is given up first, and the leap limit last.
  constexpr Pass kPasses[] = {{true, true, true}, {false, true, true}, {true, false, true},
                              {false, false, true}, {false, false, false}};
  for (const Pass& pass : kPasses) {
    const std::span<const double> classes = pass.chord ? ctx.chordPitchClasses : ctx.scale;
    std::vector<double> found;
    // The scan steps by 1 from minPitch and classes are compared exactly, so a fractional bound
    // would miss whole-numbered classes.
    for (double h = scan_lo(ctx.minPitch); h <= scan_hi(ctx.maxPitch); h += 1) {
      if (!in_classes(classes, h) || !on_side(ctx.side, h, melody_pitch)) continue;
      if (!consonant(placement_interval_class(ctx.side, h, melody_pitch))) continue;
      if (in_classes(ctx.sounding, h)) continue;
      if (std::any_of(ctx.overlapping.begin(), ctx.overlapping.end(), [&](double o) {
            const double c = placement_interval_class(ctx.side, h, o);
            return c == 0 || harsh(c);
          }))
        continue;
      if (pass.strict && !std::all_of(ctx.structural.begin(), ctx.structural.end(), [&](double s) {
            return consonant(placement_interval_class(ctx.side, h, s));
          }))
        continue;
      if (has_previous && pass.leap_filter && std::fabs(h - previous_output) > 7) continue;
      found.push_back(h);
    }
    if (found.empty()) continue;
    const bool motion_key = has_previous && ctx.hasPreviousMelody;
    const double dm = melody_pitch - ctx.previousMelodyPitch;
    // Marks a move in the melody's direction into a fifth, such as 65 to 67 under 72 to 74. This
    // only ranks candidates, so such a pitch can still win when nothing else is found.
    const auto bad_motion = [&](double h) {
      if (!motion_key) return false;
      const double c = placement_interval_class(ctx.side, h, melody_pitch);
      return (c == 0 || c == 7) && dm != 0 && sign(h - previous_output) == sign(dm);
    };
    // Motion comes first, then distance to target, then the lower pitch: for target 60, 58 beats
    // 62.
    std::stable_sort(found.begin(), found.end(), [&](double a, double b) {
      const bool ba = bad_motion(a);
      const bool bb = bad_motion(b);
      if (ba != bb) return !ba;
      const double da = std::fabs(a - target);
      const double db = std::fabs(b - target);
      if (da != db) return da < db;
      return a < b;
    });
    return found.front();
  }
  return target;
}

std::vector<double> reconcile_dyads(std::span<const Slot> slots, std::span<const double> slot_pitches,
                                    std::span<const types::Note> melody,
                                    std::span<const std::vector<double>> chord_pcs_per_slot,
                                    std::span<const double> scale, std::string_view placement, double min_pitch,
                                    double max_pitch, double beats_per_measure, const SideList& sides) {
  std::vector<double> out;
  std::vector<SlotFacts> facts;
  const std::size_t n = std::min(slots.size(), slot_pitches.size());
  // Static, so a span made from it stays valid; a slot without a chord entry then finds nothing in
  // the chord passes.
  static const std::vector<double> kNoChord;
  const NoteTimeIndex index(melody);
  for (std::size_t i = 0; i < n; ++i) {
    const double s = slots[i].start;
    const double e = s + slots[i].duration;
    const std::string_view side = side_at(sides, i, placement);
    facts.push_back(slot_facts(melody, index, s, e, beats_per_measure));
    // Good for this iteration only, since the next push_back may move the vector. Earlier entries
    // stay in facts because the backward repair reads them.
    const SlotFacts& f = facts.back();
    const double p = slot_pitches[i];
    const bool has_prev = i > 0;
    // The previous pitch as corrected, not as proposed; the leap and motion tests must follow the
    // line actually written. The copy also keeps its value when the repair changes out.
    const double q = has_prev ? out.back() : 0.0;
    // A change of side has to cross the melody, so it may leap 9 instead of 7.
    const double L = (i == 0 || side_at(sides, i - 1, placement) == side) ? 7.0 : 9.0;
    const double prev_m = has_prev ? facts[i - 1].m : 0.0;
    const double c = placement_interval_class(side, p, f.m);

    bool replace = !in_classes(scale, p) || in_classes(f.sounding, p);
    replace = replace || std::any_of(f.structural.begin(), f.structural.end(), [&](double st) {
                return !consonant(placement_interval_class(side, p, st));
              });
    replace = replace || std::any_of(f.overlapping.begin(), f.overlapping.end(),
                                     [&](double o) { return harsh(placement_interval_class(side, p, o)); });
    // A milder dissonance survives only on a weak beat, between proposals at most 2 away on both
    // sides, as 62 between 60 and 64. The first and last slots lack a neighbour and never qualify.
    if (!replace && !consonant(c)) {
      const bool passing = i > 0 && i + 1 < n && std::fabs(p - slot_pitches[i - 1]) <= 2 &&
                           std::fabs(slot_pitches[i + 1] - p) <= 2;
      replace = is_strong_beat(s, beats_per_measure) || !passing;
    }
    replace = replace || (has_prev && std::fabs(p - q) > L);
    // Both voices must move, and in the same direction, for arriving on an octave or fifth to
    // force a replacement.
    replace = replace || (has_prev && (c == 0 || c == 7) && p != q && f.m != prev_m &&
                          sign(p - q) == sign(f.m - prev_m));
    if (!replace) {
      out.push_back(p);
      continue;
    }

    const std::span<const double> chord =
        i < chord_pcs_per_slot.size() ? std::span<const double>(chord_pcs_per_slot[i]) : std::span(kNoChord);
    ConsonantSearchContext ctx{has_prev, prev_m,       chord,         scale,     side,
                               f.sounding, f.structural, f.overlapping, min_pitch, max_pitch};
    double cand = nearest_consonant_chord_tone(p, f.m, q, has_prev, ctx);
    if (has_prev) {
      const double d = std::fabs(cand - q);
      // The passes with a leap filter stay within 7, so a wider result comes from the last pass or
      // the unchanged target.
      if (d > L) {
        // Aims at the previous output instead of the proposal, with the leap and motion rules off,
        // and is adopted only if it lands closer.
        const double c2 = nearest_consonant_chord_tone(q, f.m, 0.0, false, ctx);
        if (std::fabs(c2 - q) < std::fabs(cand - q)) cand = c2;
        if (!f.structural.empty() && std::fabs(cand - q) > L) {
          ConsonantSearchContext lax = ctx;
          // With no structural notes listed, the strict test passes for every candidate.
          lax.structural = {};
          const double c3 = nearest_consonant_chord_tone(q, f.m, 0.0, false, lax);
          if (std::fabs(c3 - q) < std::fabs(cand - q)) cand = c3;
        }
        if (std::fabs(cand - q) > L) {
          // Backward repair: bring the earlier outputs within reach of the candidate.
          double current = cand;
          for (std::size_t j = out.size(); j-- > 0;) {
            if (std::fabs(current - out[j]) <= 7) break;
            const std::string_view sj = side_at(sides, j, placement);
            std::optional<double> best;
            for (double h = scan_lo(min_pitch); h <= scan_hi(max_pitch); h += 1) {
              if (!plain_fit(h, scale, sj, facts[j])) continue;
              // The new pitch must also reach out[j - 1], so the next round stops at its first
              // test and one repair changes at most the last output. With outputs 60, 62 and
              // candidate 71, it must lie in 64 to 67, and 64 is tried as nearest to 62.
              if (j > 0 && std::fabs(h - out[j - 1]) > 7) continue;
              if (std::fabs(h - current) > 7) continue;
              if (!best || std::fabs(h - out[j]) < std::fabs(*best - out[j])) best = h;
            }
            if (!best) break;
            out[j] = *best;
            current = *best;
          }
          // Window search around the previous output as it stood before the repair.
          std::optional<double> win;
          const auto window = [&](double reach) {
            for (double h = scan_lo(std::max(q - reach, min_pitch)); h <= scan_hi(std::min(q + reach, max_pitch));
                 h += 1) {
              if (!plain_fit(h, scale, side, f)) continue;
              if (!win || std::fabs(h - cand) < std::fabs(*win - cand)) win = h;
            }
          };
          window(L);
          // The wider reach is allowed only when the melody itself leaps by more than 7. If this
          // fails too, the candidate stands with its leap.
          if (!win && std::fabs(f.m - prev_m) > 7) window(9);
          if (win) cand = *win;
        }
      }
    }
    // Each slot adds exactly one pitch, which keeps out, facts and sides aligned by index.
    out.push_back(cand);
  }
  return out;
}

std::vector<types::Note> trim_clashing_holds(std::span<const types::Note> notes, std::span<const types::Note> melody,
                                             const SideList& sides, std::string_view placement,
                                             double beats_per_measure) {
  std::vector<types::Note> out(notes.begin(), notes.end());
  const NoteTimeIndex index(melody);
  for (std::size_t i = 0; i < out.size(); ++i) {
    types::Note& note = out[i];
    const std::string_view side = side_at(sides, i, placement);
    std::optional<double> cut;
    for (const auto& o : overlapping_melody_notes(melody, index, note.start, note.start + note.duration)) {
      // A melody note already sounding at the start cannot be escaped by ending earlier.
      if (!(o.start > note.start)) continue;
      const double c = placement_interval_class(side, note.pitch, o.pitch);
      const bool structural = o.overlap >= 0.75 || is_strong_beat(o.start, beats_per_measure);
      const bool clash = c == 0 || harsh(c) || ((c == 2 || c == 5 || c == 10) && structural);
      if (clash && (!cut || o.start < *cut)) cut = o.start;
    }
    // The earliest clash decides: at 2.5 beats in, a note of 4 becomes 2.5, but at 0.25 the note
    // keeps its full length, even if a later clash follows.
    if (cut && *cut - note.start >= 0.5) note.duration = *cut - note.start;
  }
  return out;
}

std::vector<types::Note> fill_trim_gaps(std::span<const types::Note> notes, std::span<const types::Note> melody,
                                        std::span<const double> scale, double min_pitch, double max_pitch,
                                        std::string_view placement, const SideList& sides) {
  // Added notes shift the positions of those after them, so a side list matches the input's
  // indices, not the result's.
  std::vector<types::Note> out;
  const NoteTimeIndex index(melody);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    out.push_back(notes[i]);
    if (i + 1 >= notes.size()) continue;
    const types::Note& a = notes[i];
    const types::Note& b = notes[i + 1];
    const double end = a.start + a.duration;
    const double g = b.start - end;
    // The margin over 0.5 absorbs rounding, so a gap of exactly half a beat stays open.
    if (!(g > 0.500001)) continue;
    const std::string_view side = side_at(sides, i, placement);
    const double lo = std::max(min_pitch, 40.0);
    const double hi = std::min(max_pitch, 105.0);
    if (lo > hi) continue;
    // Never empty, so a gap over a melody rest is still judged against the last begun note.
    const std::vector<double> gap = melody_pitches_in_span(melody, index, end, b.start);
    std::optional<double> best;
    double best_cost = 0;
    for (double h = scan_lo(lo); h <= scan_hi(hi); h += 1) {
      if (!in_classes(scale, h)) continue;
      const bool fits = std::all_of(gap.begin(), gap.end(), [&](double m) {
        return on_side(side, h, m) && consonant(placement_interval_class(side, h, m));
      });
      if (!fits) continue;
      const double da = std::fabs(h - a.pitch);
      const double db = std::fabs(h - b.pitch);
      if (da > 9 || db > 9) continue;
      // Every pitch between the neighbours costs the same, so the strict comparison picks the
      // lowest fit: between 60 and 64, each of 60 to 64 costs 4.
      if (!best || da + db < best_cost) {
        best = h;
        best_cost = da + db;
      }
    }
    // The filler spans the whole gap at the velocity of the note before it; without a fit the gap
    // remains.
    if (best) out.push_back(types::Note{*best, end, g, a.velocity, std::nullopt});
  }
  return out;
}

}  // namespace harmony_core::engine::counterpoint_dyad_reconciliation
