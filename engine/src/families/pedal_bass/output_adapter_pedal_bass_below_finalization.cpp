/*
 * Rewrites a single bass line below the melody so that it rests on two pitch classes, T and the D
 * seven semitones above it, and changes pitch rarely. The driver builds chord facts and one record
 * per note, then runs the passes in a fixed order on the same note vector. Pitches are mostly
 * chosen by cost, where infinity forbids a pitch and the lowest sum, often negative, wins.
 * Merging, rewriting and smoothing compare a summary of the old and new lines and keep the old one
 * unless the new is no worse. The pedal hold comes last, without that comparison.
 */
#include "families/pedal_bass/output_adapter_pedal_bass_below_finalization.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "adapter/output_adapter_note_index.hpp"
#include "families/pedal_bass/output_adapter_pedal_bass_sonority.hpp"
#include "families/pedal_bass/output_adapter_pedal_bass_support.hpp"
#include "request/tune_lookup.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_pedal_bass_below_finalization {

namespace {

namespace sonority = output_adapter_pedal_bass_sonority;
namespace support = output_adapter_pedal_bass_support;
using types::Note;

// Marks a forbidden pitch or an unreachable path. The searches test for it with isfinite, so a
// cost must never use a large finite number in its place.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Highest bass pitch the pedal costs allow, inclusive.
constexpr double kCeiling = 55;

// Adding 12 between the two remainders brings a negative remainder into range: -3 becomes 9, not
// -3.
double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }
// Takes an interval already reduced to within an octave: semitone, tritone or major seventh. The
// test below covers seconds and sevenths instead, so a tritone is harsh but not a rub.
bool harsh(double r) { return r == 1 || r == 6 || r == 11; }
bool rub(double r) { return r == 1 || r == 2 || r == 10 || r == 11; }
bool has(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// The comparison is exact, so T and D must already be reduced by pc, as the driver does.
bool on_pedal(double x, double T, double D) { return pc(x) == T || pc(x) == D; }

sonority::PedalBassSonoritySummary summary(const PedalContext& ctx, std::span<const Note> line) {
  return sonority::summarize_pedal_bass_1v_below_sonority({ctx.T, ctx.melody, line, ctx.chordClassesByMelodyNote});
}

// A candidate line is no worse in clashes and pedal use than the present one.
bool no_worse(const sonority::PedalBassSonoritySummary& a, const sonority::PedalBassSonoritySummary& b) {
  return a.harshOnsets <= b.harshOnsets && a.lowOffChordClashes <= b.lowOffChordClashes &&
         a.offPedalOnsets <= b.offPedalOnsets;
}

// The first minimum: a later value wins only when smaller by more than 1e-6.
std::optional<std::size_t> first_minimum(const std::vector<double>& values) {
  // Infinite entries need care here: a finite value beats an infinite one, but if all are infinite
  // the differences are NaN and index 0 is returned. The caller therefore has to check that the
  // winner is finite.
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!best || values[*best] - values[i] > 1e-6) best = i;
  return best;
}

// The best path through per-record candidates: node and move costs, first predecessor on ties.
template <class NodeCost, class MoveCost>
std::optional<std::vector<double>> best_pedal_path(const std::vector<std::vector<double>>& cands, NodeCost node,
                                                   MoveCost move) {
  // Works forward record by record: total[i][k] is the cheapest cost of reaching candidate k of
  // record i, and pred[i][k] is the candidate of the record before that led there. Records and
  // candidates must be in time order and parallel, since the move cost is charged between
  // neighbours.
  if (cands.empty()) return std::nullopt;
  std::vector<std::vector<double>> total(cands.size());
  std::vector<std::vector<long>> pred(cands.size());
  for (std::size_t k = 0; k < cands[0].size(); ++k) {
    total[0].push_back(node(0, cands[0][k]));
    pred[0].push_back(-1);
  }
  for (std::size_t i = 1; i < cands.size(); ++i) {
    total[i].assign(cands[i].size(), kInf);
    pred[i].assign(cands[i].size(), -1);
    for (std::size_t k = 0; k < cands[i].size(); ++k) {
      const double x = cands[i][k];
      const double nc = node(i, x);
      // A forbidden candidate keeps its infinite total, so no later record can build on it.
      if (!std::isfinite(nc)) continue;
      for (std::size_t j = 0; j < cands[i - 1].size(); ++j) {
        if (!std::isfinite(total[i - 1][j])) continue;
        const double t = total[i - 1][j] + nc + move(i, cands[i - 1][j], x);
        // The margin of 1e-6 makes the earlier predecessor win ties and hides rounding noise, so
        // the order of candidates decides between equal paths.
        if (total[i][k] - t > 1e-6) {
          total[i][k] = t;
          pred[i][k] = static_cast<long>(j);
        }
      }
    }
  }
  const auto end = first_minimum(total.back());
  // No allowed path through all the records gives no result, and the callers then leave the notes
  // as they are.
  if (!end || !std::isfinite(total.back()[*end])) return std::nullopt;
  std::vector<double> path(cands.size());
  long k = static_cast<long>(*end);
  // Walks back from the cheapest end. A finite total guarantees a real predecessor in each row
  // after the first; the -1 read at row 0 is never used as an index.
  for (std::size_t i = cands.size(); i-- > 0;) {
    path[i] = cands[i][static_cast<std::size_t>(k)];
    k = pred[i][static_cast<std::size_t>(k)];
  }
  return path;
}

// One bass note together with what the passes weigh it against. The index points into the note
// vector, so a record is valid only while notes are neither added nor removed; bass is the pitch
// at the time of recording and isn't updated by later passes.
struct PedalState {
  PedalChordFacts chord;
  std::size_t index = 0;
  double melody = 0;
  double bass = 0;
  double start = 0;
};

// Prices the whole line moved by s semitones; one note under the floor or not below the melody
// forbids the shift. A distance of 12 is ideal: bass 48 under melody 60 costs 0 unshifted, and 3 +
// 84 = 87 when dropped by 12.
double line_cost_at_shift(const std::vector<PedalState>& records, double s, double floor) {
  double cost = 0;
  for (const auto& r : records) {
    const double x = r.bass + s;
    if (x < floor || x >= r.melody) return kInf;
    const double d = std::fabs(r.melody - x);
    const double e = jsmath::js_rem12(d);
    cost += 0.25 * std::fabs(s) + 7 * std::fabs(d - 12);
    if (d <= 8 && harsh(e)) cost += 2600;
    if (d <= 8 && (e == 2 || e == 10)) cost += 460;
    if (d < 5) cost += 900;
    if (d > 28) cost += 12 * (d - 28);
  }
  return cost;
}

// Moves every note by the same one or two octaves, so the shape of the line stays intact. The
// larger drop must beat the better of staying and the smaller drop. If the present line is itself
// forbidden, its cost is infinite and an allowed drop always pays.
void octave_drop(std::vector<Note>& notes, const std::vector<PedalState>& records, double floor) {
  const double c0 = line_cost_at_shift(records, 0, floor);
  double shift = 0;
  double best = c0;
  if (line_cost_at_shift(records, -12, floor) + 1e-6 < c0) {
    shift = -12;
    best = line_cost_at_shift(records, -12, floor);
  }
  const double c24 = line_cost_at_shift(records, -24, floor);
  if (c24 + 1e-6 < best) {
    shift = -24;
    best = c24;
  }
  if (shift != 0 && octave_drop_pays(c0, best))
    for (const auto& r : records) notes[r.index].pitch = r.bass + shift;
}

// Cost of giving the record's note the pitch x: closeness to the old pitch, distance from the
// melody near an octave, clashes, then chord and pedal bonuses. Unlike a shift of the whole line,
// x has to be on the pedal and at or under the ceiling.
double anchor_note_cost(const PedalState& r, double x, double T, double D, double floor) {
  const double m = r.melody;
  if (x < floor || x >= m || x > kCeiling || !on_pedal(x, T, D)) return kInf;
  const double d = std::fabs(m - x);
  const double e = jsmath::js_rem12(d);
  double cost = 0.25 * std::fabs(x - r.bass) + 7 * std::fabs(d - 12);
  if (d <= 8) {
    if (harsh(e)) cost += 2600;
    if (e == 2 || e == 10) cost += 460;
  } else if (m <= 53 && d <= 14 && e == 1) {
    // Under a low melody the wider clashes count too. With whole pitches this branch catches
    // distance 13, such as bass 35 under melody 48; the next one catches 10, 11 and 14, and only
    // up to melody 50.
    cost += 3200;
  } else if (m <= 50 && d <= 14 && rub(e)) {
    cost += 900;
  }
  if (d < 5) cost += 900;
  if (d > 28) cost += 12 * (d - 28);
  // With no known chord the penalty is waived. Otherwise a pitch outside the chord costs far more
  // close under a low melody than elsewhere.
  if (!r.chord.classes.empty() && !has(r.chord.classes, pc(x))) cost += (m <= 53 && d <= 15) ? 1800 : 220;
  if (r.chord.root && pc(x) == *r.chord.root)
    cost -= 42;
  else if (r.chord.fifth && pc(x) == *r.chord.fifth)
    cost -= 24;
  // These bonuses add to the chord bonuses above, so a T that is also the chord root earns 42 + 18
  // = 60.
  if (pc(x) == T) cost -= 18;
  if (pc(x) == D) cost -= 12;
  if (x > 43) cost += 3 * (x - 43);
  return cost;
}

// Rewards staying put and makes leaps dearer in stages. A move of 7 costs 9.8 + 48 + 16 = 73.8,
// and one of 12 costs 16.8 + 104 + 520 = 640.8.
double anchor_move_cost(double p, double x) {
  if (x == p) return -140;
  const double a = std::fabs(x - p);
  double cost = 1.4 * a;
  if (a > 5) cost += 48 + 8 * (a - 5);
  if (a >= 12) cost += 480 + 40 * (a - 11);
  return cost;
}

void push_unique(std::vector<double>& list, double x) {
  if (!has(list, x)) list.push_back(x);
}

// The placements of class `cls` in [floor, m) and at most 55.
std::vector<double> placements(double cls, double m, double floor) {
  std::vector<double> out;
  // For a class from 0 to 11 these octaves span -12 to 71, enough to reach the ceiling. Class 7
  // with floor 36 and melody 50 yields only 43, since 31 is too low and 55 too high. Results come
  // out in rising order.
  for (int k = -1; k <= 5; ++k) {
    const double x = cls + 12.0 * k;
    if (floor <= x && x < m && x <= kCeiling) out.push_back(x);
  }
  return out;
}

void low_register_anchor_cleanup(std::vector<Note>& notes, const std::vector<PedalState>& records, double T,
                                 double D, double floor) {
  // Picks a pedal pitch for every record at once, so the cost of moving between notes is weighed
  // as well. It is all or nothing: one record without a candidate, or no allowed path, leaves the
  // line untouched.
  std::vector<std::vector<double>> cands;
  for (const auto& r : records) {
    std::vector<double> list;
    for (double cls : {T, D})
      for (double x : placements(cls, r.melody, floor)) push_unique(list, x);
    if (on_pedal(r.bass, T, D)) push_unique(list, r.bass);
    if (list.empty()) return;
    // Rising order makes the lower pitch win when two paths cost the same.
    std::sort(list.begin(), list.end());
    cands.push_back(std::move(list));
  }
  const auto path = best_pedal_path(
      cands, [&](std::size_t i, double x) { return anchor_note_cost(records[i], x, T, D, floor); },
      [](std::size_t, double p, double x) { return anchor_move_cost(p, x); });
  if (!path) return;
  for (std::size_t i = 0; i < records.size(); ++i) notes[records[i].index].pitch = (*path)[i];
}

void repeat_merging(std::vector<Note>& notes, const PedalContext& ctx) {
  // Merges repeats only when the line has some and its ratio is above 0.7, and keeps the merge
  // only when that ratio really falls and the summary is no worse.
  const auto B = summary(ctx, notes);
  if (!(B.repeatedPitches > 0 && B.ratio > 0.7)) return;
  auto merged = support::merge_consecutive_pedal_bass_repeats(notes, 4);
  const auto A = summary(ctx, merged);
  if (no_worse(A, B) && B.ratio > A.ratio + 1e-6) notes = std::move(merged);
}

}  // namespace

// Builds the time lookup once so that a pass can query it for many notes.
PedalChordTimes pedal_chord_times(std::span<const output_adapter_pass_values::ChordStateRecord> states) {
  return PedalChordTimes(states, [](const output_adapter_pass_values::ChordStateRecord& s) { return s.position; });
}

PedalChordFacts chord_info_at(const PedalChordTimes& states, std::optional<double> tonic, double time,
                              double fallback_tonic) {
  // The stored interval is relative to the key. Interval 7 in key 2 with a major chord gives root
  // 9, fifth 4 and third 1. When no chord can be read the facts are empty, and the cost functions
  // then drop their chord terms.
  const double key = tonic.value_or(fallback_tonic);
  return states
      .find(time + 0.01,
            [&](const output_adapter_pass_values::ChordStateRecord& s) -> std::optional<PedalChordFacts> {
              const auto interval = chord_metadata::chord_root_interval(s.chord);
              const auto quality = chord_metadata::chord_quality(s.chord);
              if (!interval || !quality) return std::nullopt;
              PedalChordFacts out;
              const double root = pc(*interval + key);
              const double f = *quality == "diminished" ? 6 : (*quality == "augmented" ? 8 : 7);
              out.root = root;
              out.fifth = pc(root + f);
              out.classes = {root, *out.fifth};
              if (*quality == "major") out.classes.push_back(pc(root + 4));
              if (*quality == "minor" || *quality == "diminished") out.classes.push_back(pc(root + 3));
              return out;
            })
      .value_or(PedalChordFacts{});
}

PedalChordFacts chord_info_at(std::span<const output_adapter_pass_values::ChordStateRecord> states,
                              std::optional<double> tonic, double time, double fallback_tonic) {
  // Rebuilds the lookup on each call; a loop over notes should build it once and use the other
  // overload.
  return chord_info_at(pedal_chord_times(states), tonic, time, fallback_tonic);
}

double onset_change_cost(double t) {
  // Distance from t to the nearest multiple of k; the double fmod also handles negative times.
  // Thus 3.995 is 0.005 from a multiple of 4.
  const auto dist = [t](double k) {
    const double r = std::fmod(std::fmod(t, k) + k, k);
    return std::min(r, k - r);
  };
  // The coarsest grid is tested first, because a multiple of 4 is also one of 2 and of 1. Changes
  // on 4 and 2 are rewarded, other whole times cost 120, and a change at 4.5 costs 780 + 120 =
  // 900.
  if (dist(4) <= 0.01) return -220;
  if (dist(2) <= 0.01) return -90;
  const double d1 = dist(1);
  if (d1 <= 0.01) return 120;
  return 780 + 240 * d1;
}

// ---------------------------------------------------------------------------
// Melody identity rewrite.

void run_melody_identity_rewrite(std::vector<Note>& notes, const PedalContext& ctx) {
  // Builds a new line with one pitch decision per melody note, seeded by the bass note found at
  // that onset, and adopts it only if it beats the present one.
  if (notes.empty() || ctx.melody.empty()) return;
  struct Rec {
    PedalChordFacts chord;
    double start = 0;
    double m = 0;
    double seed = 0;
  };
  std::vector<Rec> recs;
  std::size_t walk = 0;
  const PedalChordTimes chords = pedal_chord_times(ctx.chordStates);
  for (const auto& mel : ctx.melody) {
    const double t = mel.start;
    // The cursor only moves forward, so melody and bass must both be in order of start. It leaves
    // a note only when that note has ended and the next has begun, so an onset in a gap still
    // takes the note before the gap as its seed.
    while (!(t < notes[walk].start + notes[walk].duration) && walk + 1 < notes.size() && notes[walk + 1].start <= t)
      ++walk;
    recs.push_back({chord_info_at(chords, ctx.tonic, t, ctx.T), t, mel.pitch, notes[walk].pitch});
  }
  const auto B = summary(ctx, notes);
  const auto note_cost = [&](const Rec& r, double x) {
    const double m = r.m;
    // Follows the pattern of anchor_note_cost but is stricter on clashes, favours T and D more,
    // and pulls towards the seed instead of the recorded bass.
    if (x < ctx.floor || x >= m || x > kCeiling || !on_pedal(x, ctx.T, ctx.D)) return kInf;
    const double d = std::fabs(m - x);
    const double e = jsmath::js_rem12(d);
    double cost = 0.2 * std::fabs(x - r.seed) + 6 * std::fabs(d - 12);
    if (d <= 8) {
      if (harsh(e)) cost += 3600;
      if (e == 2 || e == 10) cost += 620;
    } else if (m <= 53 && d <= 14 && e == 1) {
      cost += 4200;
    } else if (m <= 53 && d <= 14 && rub(e)) {
      cost += 1200;
    }
    if (d < 5) cost += 1200;
    if (d > 28) cost += 16 * (d - 28);
    if (!r.chord.classes.empty() && !has(r.chord.classes, pc(x))) cost += (m <= 53 && d <= 15) ? 2200 : 40;
    if (r.chord.root && pc(x) == *r.chord.root)
      cost -= 16;
    else if (r.chord.fifth && pc(x) == *r.chord.fifth)
      cost -= 8;
    if (pc(x) == ctx.T) cost -= 42;
    if (pc(x) == ctx.D) cost -= 24;
    if (x == r.seed) cost -= 28;
    if (x > 43) cost += 4 * (x - 43);
    return cost;
  };
  std::vector<std::vector<double>> cands;
  for (const Rec& r : recs) {
    std::vector<double> list;
    for (double cls : {ctx.T, ctx.D}) {
      auto near = placements(cls, r.m, ctx.floor);
      if (near.size() >= 2) {
        // Keeps the two octaves nearest the mean pitch; the stable sort leaves the lower one first
        // on a tie. With mean 40, floor 28 and melody 60, class 4 offers 28, 40 and 52, and keeps
        // 40 and 28.
        std::stable_sort(near.begin(), near.end(), [&](double a, double b) {
          return std::fabs(a - ctx.meanPitch) < std::fabs(b - ctx.meanPitch);
        });
        near.resize(2);
      }
      for (double x : near) push_unique(list, x);
    }
    // The seed joins even when it is off the pedal, where its cost is infinite and it can't be
    // chosen. The placements already lie below the melody, so the removal that follows can only
    // drop the seed.
    push_unique(list, r.seed);
    list.erase(std::remove_if(list.begin(), list.end(), [&](double x) { return !(x < r.m); }), list.end());
    if (list.empty()) return;
    // Cheapest first, so equal paths settle on the better pitch. Two infinite costs compare equal
    // and fall through to the pitch, which keeps the order well defined.
    std::stable_sort(list.begin(), list.end(), [&](double a, double b) {
      const double ca = note_cost(r, a);
      const double cb = note_cost(r, b);
      if (ca != cb) return ca < cb;
      return a < b;
    });
    cands.push_back(std::move(list));
  }
  const auto move_cost = [&](std::size_t i, double p, double x) {
    // Holding is strongly rewarded, and a change is priced by size and by metrical place. A move
    // of 7 costs 260 + 28 - 220 + 404 = 472 at time 4, but 1592 at time 4.5.
    if (x == p) return -260.0;
    const double a = std::fabs(x - p);
    double cost = 260 + 4 * a + onset_change_cost(recs[i].start);
    if (a >= 5) cost += 320 + 28 * (a - 4);
    if (a >= 12) cost += 1100 + 64 * (a - 11);
    return cost;
  };
  const auto path = best_pedal_path(
      cands, [&](std::size_t i, double x) { return note_cost(recs[i], x); }, move_cost);
  if (!path) return;
  auto line = support::build_merged_pedal_bass_notes_from_pitch_path(ctx.melody, *path);
  const auto A = summary(ctx, line);
  if (!no_worse(A, B)) return;
  // Being no worse isn't enough: at least one measure has to improve, otherwise the present line
  // stays.
  const bool better = A.onPedalOnsets > B.onPedalOnsets || A.offPedalOnsets < B.offPedalOnsets ||
                      A.lowOffChordClashes < B.lowOffChordClashes || A.uncoveredOnsets < B.uncoveredOnsets ||
                      A.pitchChanges < B.pitchChanges || A.distinctPitches < B.distinctPitches;
  if (better || B.ratio - A.ratio > 1e-6) notes = std::move(line);
}

// ---------------------------------------------------------------------------
// Short-segment smoothing.

ShortSegmentChoice choose_short_segment_pitch(const ShortSegment& n, const std::function<double(double)>& seg) {
  const auto c = onset_change_cost;
  const double C = n.pitch, P = n.previous, N = n.next;
  const double short_bonus = n.duration <= 1.000001 ? 160 : 0;
  ShortSegmentChoice out;
  // Cost of leaving the pitch alone: each edge where it differs from a neighbour pays the onset
  // cost plus 220, and a detour between two equal neighbours pays 960 more. For 43 between two
  // 36s, from 1.5 to 2, that is seg(43) + 900 - 90 + 440 + 960.
  out.keep = seg(C) + (C != P ? c(n.start) : 0) + (C != N ? c(n.nextStart) : 0) + (C != P ? 220 : 0) +
             (C != N ? 220 : 0) + (C != P && P == N ? 960 : 0);
  out.pitch = C;
  double best = out.keep;
  // The first alternative is the pitch before, or the one after when the one before is already the
  // same. In the example above it costs seg(36) - 260 - 260 - 1600 - 160, so 36 wins unless
  // seg(36) is far dearer.
  const double X = P != C ? P : N;
  out.first = seg(X) + (X == P ? -260 : c(n.start)) + (X == N ? -260 : c(n.nextStart)) +
              (X == P && P == N ? -1600 : 0) - short_bonus;
  if (out.first + 1e-6 < out.keep) {
    out.pitch = X;
    best = out.first;
  }
  // The next pitch is a separate option only when both neighbours differ from the current one. If
  // they equal each other, this sum matches the first one and can't win by the margin.
  if (P != C && N != C) {
    out.second = seg(N) + (N == P ? -260 - 260 - 1600 : c(n.start) - 260) - short_bonus;
    if (*out.second + 1e-6 < best) out.pitch = N;
  }
  return out;
}

void run_short_segment_smoothing(std::vector<Note>& notes, const PedalContext& ctx) {
  // Each step needs a note on both sides, so a shorter line has nothing to smooth.
  if (notes.size() < 3) return;
  // The melody notes sounding in a span, in melody order, without a scan of the whole melody.
  const output_adapter_note_index::NoteTimeIndex sounding(ctx.melody);
  const auto seg = [&](double a, double s, double e) {
    // Cost of holding pitch a from s to e. Every melody note sounding in that span adds its
    // clashes, and just one at or below a forbids the pitch altogether.
    if (!on_pedal(a, ctx.T, ctx.D)) return kInf;
    double cost = 0;
    for (const std::size_t j : sounding.overlapping(s, e)) {
      const auto& mel = ctx.melody[j];
      const double w = mel.pitch;
      if (a >= w) return kInf;
      const double B = std::fabs(w - a);
      const double C = jsmath::js_rem12(B);
      if (B <= 8) {
        if (harsh(C)) cost += 4200;
        if (C == 2 || C == 10) cost += 640;
      } else if (w <= 53 && B <= 14 && C == 1) {
        cost += 4600;
      } else if (w <= 53 && B <= 14 && rub(C)) {
        cost += 1200;
      }
      // Chord classes are looked up by melody index, so that list must run parallel to the melody;
      // a melody note beyond its end adds no chord penalty.
      if (j < ctx.chordClassesByMelodyNote.size()) {
        const auto& chord = ctx.chordClassesByMelodyNote[j];
        if (!chord.empty() && !has(chord, pc(a))) cost += (w <= 53 && B <= 15) ? 1800 : 80;
      }
    }
    return cost + 0.5 * std::fabs(a - ctx.meanPitch);
  };
  const auto c = onset_change_cost;
  std::vector<Note> copy = notes;
  bool any = false;
  // Merging after a pass gives the remaining notes new neighbours, which may make further changes
  // worthwhile. At most three passes run, and a pass without a change ends the loop.
  for (int pass = 0; pass < 3; ++pass) {
    bool changed = false;
    const std::size_t n = copy.size();
    for (std::size_t i = 1; i + 1 < n; ++i) {
      if (copy[i].duration > 2.500001) continue;
      const double C = copy[i].pitch;
      const double P = copy[i - 1].pitch;
      const double N = copy[i + 1].pitch;
      const double S = copy[i].start;
      const double E = S + copy[i].duration;
      const double NS = copy[i + 1].start;
      if (P == C && C == N) continue;
      const double choice =
          choose_short_segment_pitch({C, P, N, S, NS, copy[i].duration}, [&](double a) { return seg(a, S, E); }).pitch;
      if (choice != C) {
        // Written in place, so the next note already sees this new pitch as its previous one.
        copy[i].pitch = choice;
        changed = true;
      }
    }
    if (!changed) break;
    any = true;
    copy = support::merge_consecutive_pedal_bass_repeats(copy, kInf);
  }
  if (!any) return;
  // The loop above skips the last note, as it has no successor. A short final note takes the pitch
  // before it unless that pitch is dearer by about 600 or more than keeping its own, onset cost
  // included.
  if (copy.size() >= 2 && copy.back().duration <= 1.000001) {
    const double L = copy.back().pitch;
    const double Pp = copy[copy.size() - 2].pitch;
    const double s = copy.back().start;
    const double e = s + copy.back().duration;
    if (L != Pp && seg(L, s, e) + c(s) > seg(Pp, s, e) - 600 + 1e-6) {
      copy.back().pitch = Pp;
      copy = support::merge_consecutive_pedal_bass_repeats(copy, kInf);
    }
  }
  const auto B = summary(ctx, notes);
  const auto A = summary(ctx, copy);
  if (!no_worse(A, B)) return;
  if (B.pitchChanges > A.pitchChanges || B.distinctPitches > A.distinctPitches || B.ratio - A.ratio > 1e-6)
    notes = std::move(copy);
}

// ---------------------------------------------------------------------------
// Pedal hold.

void apply_pedal_hold(std::vector<Note>& notes, std::span<const Note> melody, std::span<const double> hold_times,
                      double T, double D, double ceiling, double floor) {
  if (hold_times.empty() || melody.empty() || notes.empty()) return;
  // The last hold lasts until the later of the ends of melody and bass.
  double end = -kInf;
  for (const auto& m : melody) end = std::max(end, m.start + m.duration);
  for (const auto& n : notes) end = std::max(end, n.start + n.duration);
  struct Written {
    Note note;
    bool held;
  };
  std::vector<Written> out;
  for (std::size_t k = 0; k < hold_times.size(); ++k) {
    const double t = hold_times[k];
    const double next = k + 1 < hold_times.size() ? hold_times[k + 1] : end;
    // Skips empty or reversed spans, such as those made by duplicate hold times.
    if (t + 1e-9 >= next) continue;
    const auto overlaps = [&](const Note& n) { return n.start < next - 1e-9 && n.start + n.duration > t + 1e-9; };
    // These pointers reach into notes, so the vector must stay unchanged while the spans are
    // handled; results gather in out.
    std::vector<const Note*> bass;
    for (const auto& n : notes)
      if (overlaps(n)) bass.push_back(&n);
    if (bass.empty()) continue;
    std::vector<std::pair<double, double>> weights;
    for (const Note* n : bass) {
      // Each pitch class is weighted by the time it sounds inside this span, so octaves of one
      // class add up and the longest-sounding class is held. Equal weights favour T, then D, then
      // the lowest class.
      const double len = std::min(n->start + n->duration, next) - std::max(n->start, t);
      const double cls = pc(n->pitch);
      auto it = std::find_if(weights.begin(), weights.end(), [&](const auto& w) { return w.first == cls; });
      if (it == weights.end())
        weights.push_back({cls, len});
      else
        it->second += len;
    }
    const auto rank = [&](double cls) { return cls == T ? 0 : (cls == D ? 1 : 2); };
    std::stable_sort(weights.begin(), weights.end(), [&](const auto& a, const auto& b) {
      if (a.second != b.second) return a.second > b.second;
      if (rank(a.first) != rank(b.first)) return rank(a.first) < rank(b.first);
      return a.first < b.first;
    });
    const double U = weights.front().first;
    // Lowest melody pitch in the span. With no melody there the maximum stays, so only the floor
    // and ceiling limit the held note.
    double W = std::numeric_limits<double>::max();
    for (const auto& m : melody)
      if (overlaps(m)) W = std::min(W, m.pitch);
    // A low melody leaves little room beneath it, so the lower bound is relaxed in steps. Taking
    // the minimum means the bound is never raised above the given floor.
    const double lower = W <= 44 ? std::min(floor, 30.0)
                                 : (W <= 52 ? std::min(floor, 32.0) : (W <= 60 ? std::min(floor, 34.0) : floor));
    std::optional<double> held;
    // Keeps the highest octave that fits. Class 0 under melody 50 with floor 36 and ceiling 55
    // tries 36 and 48 and holds 48.
    for (double x = U; x <= ceiling; x += 12)
      if (x >= lower && x < W) held = x;
    if (held) {
      const Note* first = bass.front();
      const double start = std::max(first->start, t);
      out.push_back({Note{*held, start, next - start, first->velocity, first->id}, true});
    } else {
      // No octave fits, so the original notes are kept, cut to the span. A note that crosses a
      // hold time is thus split between the spans.
      for (const Note* n : bass) {
        const double s = std::max(n->start, t);
        const double e = std::min(n->start + n->duration, next);
        if (e > s + 1e-9) out.push_back({Note{n->pitch, s, e - s, n->velocity, n->id}, false});
      }
    }
  }
  std::vector<Written> fused;
  for (auto& w : out) {
    // Joins neighbouring holds of one pitch so that a hold time doesn't restrike it: holds over 0
    // to 4 and 4 to 8 become one note of length 8. Notes that were merely cut are not joined.
    if (!fused.empty() && w.held && fused.back().held && fused.back().note.pitch == w.note.pitch &&
        std::fabs(fused.back().note.start + fused.back().note.duration - w.note.start) <= 1e-6) {
      fused.back().note.duration += w.note.duration;
      continue;
    }
    fused.push_back(w);
  }
  if (fused.empty()) return;
  notes.clear();
  for (auto& w : fused) notes.push_back(std::move(w.note));
}

// ---------------------------------------------------------------------------

void run_output_adapter_pedal_bass_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const PedalBassBelowFinalizationArgs& args) {
  // Anchors the one bass voice on tonic and dominant, low and changing pitch rarely.
  if (args.melodyNotes.empty() || args.preset != "pedal-bass" || args.placement != "below" || voice_count != 1 ||
      voices.empty())
    return;
  auto& notes = voices.front().notes;
  const auto melody = args.melodyNotes;
  // T comes from the tonic, else from the first scale pitch class, else stays 0; D is always the
  // class 7 above.
  double T = 0;
  if (args.tonic)
    T = pc(*args.tonic);
  else if (args.scalePitchClasses && !args.scalePitchClasses->empty())
    T = pc(args.scalePitchClasses->front());
  const double D = pc(T + 7);
  const double floor = args.harmonyMinPitchBass;
  if (!notes.empty()) {
    const PedalChordTimes chords = pedal_chord_times(args.chordStates);
    std::vector<std::vector<double>> by_melody;
    for (const auto& m : melody) by_melody.push_back(chord_info_at(chords, args.tonic, m.start, T).classes);
    double sum = 0;
    for (const auto& n : notes) sum += n.pitch;
    // The mean is that of the incoming line and isn't recomputed, so later passes are pulled
    // towards the original register.
    const PedalContext ctx{melody, T, D, floor, sum / static_cast<double>(notes.size()), by_melody, args.chordStates,
                           args.tonic};
    std::vector<PedalState> records;
    double harsh_count = 0;
    double off_pedal = 0;
    for (std::size_t u = 0; u < notes.size(); ++u) {
      const Note& n = notes[u];
      const double m = tune_lookup::tune_under(melody, u, true, true, n.start, n.start + n.duration);
      PedalState st{chord_info_at(chords, args.tonic, n.start, T), u, m, n.pitch, n.start};
      const double d = std::fabs(n.pitch - m);
      const double r = jsmath::js_rem12(d);
      if (d <= 8 && harsh(r)) harsh_count += 1;
      // A pedal pitch counts as off too when it rubs closely against a low melody and lies outside
      // a known chord.
      if (!on_pedal(n.pitch, T, D) ||
          (m <= 53 && d <= 14 && rub(r) && !st.chord.classes.empty() && !has(st.chord.classes, pc(n.pitch))))
        off_pedal += 1;
      records.push_back(std::move(st));
    }
    // These two passes only change pitches, so the record indexes stay valid. They have to run
    // before the rewrite, which may replace the notes and change their number.
    if (harsh_count > 0) octave_drop(notes, records, floor);
    if (off_pedal > 0) low_register_anchor_cleanup(notes, records, T, D, floor);
    run_melody_identity_rewrite(notes, ctx);
    if (notes.size() >= 2) repeat_merging(notes, ctx);
    run_short_segment_smoothing(notes, ctx);
  }
  // Runs on the line the other passes settled on, so the held classes reflect the final pitches.
  if (args.strongPhraseStartTimes)
    apply_pedal_hold(notes, melody, *args.strongPhraseStartTimes, T, D, kCeiling, floor);
}

// A drop must lead to an allowed line and save at least 24, so small gains don't move the whole
// bass by an octave.
bool octave_drop_pays(double unshifted, double best) { return std::isfinite(best) && unshifted - best >= 24; }

}  // namespace harmony_core::engine::output_adapter_pedal_bass_below_finalization
