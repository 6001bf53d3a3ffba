/*
 * Chooses the upper line as a whole: every note gets candidate pitches with a node cost, and the
 * line with the cheapest sum of node costs and transitions replaces the present one if it saves
 * enough. Before that, has_room tells whether a usable scale tone fits under the ceiling, which
 * sets the note's upper limit and the intervals it aims for. Nothing is written until the line is
 * chosen, so neighbours are read as they stood on entry. A last sweep then lifts notes exactly 2
 * above a melody of 97 or more, and it runs whether or not a new line was adopted.
 */
#include "families/close_harmony/output_adapter_close_harmony_1v_above_transition_cleanup.hpp"

#include <algorithm>
#include <cmath>

#include "families/close_harmony/close_harmony_line_support.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_1v_above_transition_cleanup {

namespace {

using namespace close_harmony_line_support;

constexpr double kMoves[] = {-24, -19, -17, -14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1,
                             1,   2,   3,   4,   5,   6,   7,   8,   9,   10, 12, 14, 17, 19, 24};
constexpr std::size_t kKeep = 20;
// Cost of a present pitch that node_cost rejects. It keeps the present line's total finite, so
// that it can still be compared with the new line.
constexpr double kInfeasibleCurrent = 6800;
constexpr double kRoomIntervals[] = {3, 4, 5, 7, 8, 9};
constexpr double kNoRoomNearTop[] = {3, 4, 7, 8, 9, 12, 15};
constexpr double kNoRoom[] = {7, 8, 9, 12, 15};

struct Option {
  double pitch = 0;
  double cost = 0;
  double melody = 0;
  bool low = false;   // not above the melody
  bool high = false;  // over the above ceiling
};

// C is the normal ceiling. X is the limit that applies when a note has no room under C, and the
// pass lets some notes go a few semitones past it.
struct Request {
  double C = 0;
  double floor = 0;
  double X = 0;
  std::optional<std::vector<double>> scale;
};

struct NoteView {
  double m = 0;
  double p0 = 0;
  std::optional<NoteChord> chord;
  std::optional<double> prev;
  std::optional<double> next;
  bool room = false;
  double U = 0;
  bool known() const { return chord && !chord->pcs.empty(); }
  // False also when the chord is unknown, so a caller that charges for a missing chord tone has to
  // test known() first.
  bool chord_tone(double c) const { return known() && contains(chord->pcs, pitch_class(c)); }
  std::span<const double> intervals(const Request& r) const {
    if (room) return kRoomIntervals;
    if (m >= r.X - 1) return kNoRoomNearTop;
    return kNoRoom;
  }
  std::span<const double> pre_intervals() const {
    if (room) return kRoomIntervals;
    return kNoRoom;
  }
};

// Whether a step k >= 3 above the melody, up to the ceiling, gives a scale
// tone that is no second, seventh or tritone. Both tests repeat every 12
// steps, so the first twelve steps decide.
bool has_room(const Request& r, double m) {
  // With C = 84, a melody of 82 reaches just k = 1 and 2 and has no room, while a melody of 80 has
  // room if 83 or 84 is in the scale.
  for (double k = 1; k <= 12 && m + k <= r.C; ++k) {
    const double s = m + k;
    const double f = jsmath::js_rem12(k);
    if (in_scale(r.scale, s) && k >= 3 && !second_class(f) && f != 6) return true;
  }
  return false;
}

// Infinity marks a pitch that may not be used at all; everything else is a sum of penalties in
// which a known chord tone earns 44 back.
double node_cost(const Request& r, const NoteView& v, double c) {
  if (c > v.U || c < r.floor || !in_scale(r.scale, c)) return kInf;
  const double d = c - v.m;
  const double e = std::fabs(d);
  const double f = jsmath::js_rem12(e);
  double s = 30 * nearest_distance(e, v.intervals(r)) + 1.08 * std::fabs(c - v.p0);
  if (c <= v.m) s += 5200 + 85 * (v.m - c);
  if (e <= 12 && harsh_class(f)) {
    s += 2600;
  } else if (e <= 10 && second_class(f)) {
    s += 980;
  }
  // Comes on top of the 1700 for standing less than 3 above. The last sweep of the pass deals with
  // the same case.
  if (!v.room && v.m >= 97 && d == 2) s += 760;
  if (0 < d && d < 3) s += 1700;
  if (d > 12) s += 70 * (d - 12);
  // Can apply only to a note without room, because with room U equals C and the pitch was rejected
  // above. Three semitones over C costs 90 + 30 = 120 for a chord tone and 260 + 60 = 320
  // otherwise, also when the chord is unknown.
  if (c > r.C) s += v.chord_tone(c) ? 90 + 10 * (c - r.C) : 260 + 20 * (c - r.C);
  if (v.known()) s += v.chord_tone(c) ? -44 : 90;
  return s;
}

double pre_score(const Request& r, const NoteView& v, double c) {
  const double d = c - v.m;
  const double e = std::fabs(d);
  const double f = jsmath::js_rem12(e);
  double s = 18 * nearest_distance(e, v.pre_intervals()) + std::fabs(c - v.p0);
  if (v.prev) s += 0.18 * std::fabs(c - *v.prev);
  if (v.next) s += 0.12 * std::fabs(c - *v.next);
  if (c <= v.m) s += 3200 + 60 * (v.m - c);
  if (d > 12) s += 26 * (d - 12);
  if (0 < d && d < 3) s += 1200;
  if (e <= 12 && harsh_class(f)) {
    s += 2200;
  } else if (e <= 10 && second_class(f)) {
    s += 900;
  }
  if (!v.room && v.m >= 97 && d == 2) s += 560;
  if (c > r.C) s += v.chord_tone(c) ? 80 + 8 * (c - r.C) : 220 + 18 * (c - r.C);
  if (v.known() && !v.chord_tone(c)) s += 76;
  return s;
}

// The price jumps at 10 and 12 semitones: a step of 9 costs 8.28, one of 10 costs 9.2 + 240 =
// 249.2, and an octave costs 11.04 + 1360 + 420 = 1791.04, before the terms for the ceiling and
// the melody.
double transition(const Option& a, const Option& b) {
  const double L = std::fabs(b.pitch - a.pitch);
  double t = 0.92 * L;
  if (L >= 24) {
    t += 1900 + 88 * (L - 23);
  } else if (L >= 12) {
    t += 1280 + 80 * (L - 11);
  } else if (L >= 10) {
    t += 220 + 20 * (L - 9);
  }
  if (L == 12) t += 420;
  if (a.high != b.high) t += 140;
  if (a.low && b.low) {
    t += 520;
  } else if (a.low != b.low) {
    t += 700;
  }
  return t;
}

std::vector<Option> options(const Request& r, const NoteView& v) {
  std::vector<double> raw{v.p0};
  for (const double mv : kMoves) {
    add_unique(raw, v.p0 + mv);
    // Moves around both neighbours let the line settle on pitches close to them, even when the
    // present pitch is far away.
    if (v.prev) add_unique(raw, *v.prev + mv);
    if (v.next) add_unique(raw, *v.next + mv);
  }
  // kMoves holds no zero, so the neighbours' own pitches have to be added separately.
  if (v.prev) add_unique(raw, *v.prev);
  if (v.next) add_unique(raw, *v.next);
  std::vector<double> anchors;
  for (const double x : v.intervals(r)) anchors.push_back(v.m + x);
  for (const double a : anchors) add_unique(raw, a);
  if (v.known()) {
    anchors.push_back(v.p0);
    anchors.push_back(v.m + 12);
    for (const double a : anchors) add_chord_octaves(raw, v.chord->pcs, a, -3, 3);
  }
  std::vector<double> kept;
  for (const double c : raw) {
    if (r.floor <= c && c <= v.U && in_scale(r.scale, c)) kept.push_back(c);
  }
  // Falls back to the present pitch clamped into the range. node_cost can still refuse it, for
  // instance when it is outside the scale, and then the note has no options.
  if (kept.empty()) kept.push_back(std::max(r.floor, std::min(v.p0, v.U)));
  // No cut follows this sort, so it merely decides the order among options whose node cost is
  // equal, which the later stable sort preserves.
  tsr::stable_sort_by_key_nan_last(kept, [&](double c) { return pre_score(r, v, c); });
  std::vector<Option> out;
  for (const double c : kept) {
    const double k = node_cost(r, v, c);
    if (std::isfinite(k)) out.push_back({c, k, v.m, v.m >= c, c > r.C});
  }
  tsr::stable_sort_by_key_nan_last(out, [](const Option& o) { return o.cost; });
  if (out.size() > kKeep) out.resize(kKeep);
  return out;
}

}  // namespace

void run_output_adapter_close_harmony_1v_above_transition_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t,
    const CloseHarmony1vAboveTransitionCleanupArgs& args) {
  // Re-chooses the single voice above the melody as the smoothest line, then lifts whole tones under a very high melody.
  if (args.melodyNotes.empty() || args.preset != "close-harmony" || args.placement != "above" || voices.size() != 1 ||
      voices[0].notes.size() < 2) {
    return;
  }
  auto& notes = voices[0].notes;
  const std::size_t n = notes.size();
  Request r;
  r.C = args.voiceCeilingCallback(0, "above");
  r.floor = args.harmonyMinPitchUpper;
  r.X = args.harmonyMaxAboveStrictParallel;
  r.scale = scale_classes(args.scalePitchClasses);
  const double tonic = args.tonic.value_or(0);
  const ChordStates chords = chord_states(args.chordStates);

  std::vector<std::vector<Option>> opt;
  std::vector<Option> current;
  for (std::size_t i = 0; i < n; ++i) {
    NoteView v;
    v.p0 = notes[i].pitch;
    v.m = melody_at(args.melodyNotes, i, notes[i].start);
    v.chord = chord_at(chords, tonic, notes[i].start);
    if (i >= 1) v.prev = notes[i - 1].pitch;
    if (i + 1 < n) v.next = notes[i + 1].pitch;
    v.room = has_room(r, v.m);
    if (v.room) {
      v.U = r.C;
    } else {
      // With X = 96, a melody of 95 may be topped up to 100, while one of 94 stops at 96.
      v.U = v.m >= r.X - 1 ? r.X + 4 : r.X;
      // Gives a whole tone over a very high melody a limit of its own. With X = 98, melody 99 and
      // present pitch 101, the limit becomes min(103, 104) = 103 instead of 102.
      if (v.m >= 97 && v.p0 - v.m == 2) v.U = std::min(v.m + 4, r.X + 6);
    }
    const double own = node_cost(r, v, v.p0);
    current.push_back({v.p0, std::isfinite(own) ? own : kInfeasibleCurrent, v.m, v.m >= v.p0, v.p0 > r.C});
    opt.push_back(options(r, v));
  }
  const auto line = cheapest_line(opt, [](const Option& o) { return o.cost; }, transition, 1e-6);
  if (line) {
    const double current_total = line_total(current, [](const Option& x) { return x.cost; }, transition);
    if (adopts_line(current_total, line->total)) {
      // choice[i] indexes opt[i], so the option lists must stay in the order in which
      // cheapest_line saw them.
      for (std::size_t i = 0; i < n; ++i) notes[i].pitch = opt[i][line->choice[i]].pitch;
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    const double p = notes[i].pitch;
    const double m = melody_at(args.melodyNotes, i, notes[i].start);
    if (!(m >= 97 && p - m == 2)) continue;
    const auto chord = chord_at(chords, tonic, notes[i].start);
    const bool known = chord && !chord->pcs.empty();
    std::optional<double> kept;
    double kept_score = kInf;
    for (const double o : {3.0, 4.0}) {
      const double c = m + o;
      // An unknown chord does not block the lift; a known one admits its own tones alone.
      if (c > r.X + 6 || !in_scale(r.scale, c) || (known && !contains(chord->pcs, pitch_class(c)))) continue;
      // The previous note may have been lifted a moment ago, and it is that new pitch which must
      // lie less than an octave away.
      if (i >= 1 && !(std::fabs(c - notes[i - 1].pitch) < 12)) continue;
      if (i + 1 < n && !(std::fabs(notes[i + 1].pitch - c) < 12)) continue;
      double s = 0.9 * std::fabs(c - p);
      if (i >= 1) s += 0.55 * std::fabs(c - notes[i - 1].pitch);
      if (i + 1 < n) s += 0.45 * std::fabs(notes[i + 1].pitch - c);
      // With p and both neighbours at 100 over a melody of 98, 101 scores 0.9 + 0.55 + 0.45 = 1.9
      // and 102 scores 3.8, so 102 wins only where 101 was ruled out.
      if (!kept || s + 1e-6 < kept_score) {
        kept = c;
        kept_score = s;
      }
    }
    if (kept) notes[i].pitch = *kept;
  }
}

// A saving of exactly 16 is enough.
bool adopts_line(double present, double best) { return present - best >= 16; }

}  // namespace harmony_core::engine::output_adapter_close_harmony_1v_above_transition_cleanup
