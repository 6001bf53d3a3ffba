/*
 * Re-pitches a single line set over a melody in two stages. Each note is first gathered into a
 * Note with its melody pitch, chord facts and limits. Candidate pitches are then ranked by key,
 * priced by cost and joined by a cheapest-path search that adds a transition price between
 * neighbours. The path replaces the line when adopts_line accepts the saving. A second sweep, left
 * to right over whatever the first stage left, swaps single high notes that sit at a harsh
 * interval over the melody. Pitches change in place, so the second stage must read each note
 * afresh.
 */
#include "families/quartal/output_adapter_quartal_1v_above_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "adapter/output_adapter_range_semantics.hpp"
#include "families/quartal/quartal_shared.hpp"

namespace harmony_core::engine::output_adapter_quartal_1v_above_cleanup {

// Lower is better: a present total of 60 gives way to 46 but not to 47.
bool adopts_line(double present, double best) { return present - best >= 14; }

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Applied twice per note, to the pitches ranked by key and again to the priced list, so one step
// of the path search compares at most 20 * 20 = 400 pairs.
constexpr std::size_t kCandidates = 20;
// Replaces an infinite own cost in the present total, which keeps that total finite while a line
// holding a refused pitch stays expensive to keep.
constexpr double kUnpricedPresent = 3600;

struct Candidate {
  double pitch = 0;
  double cost = 0;
  // Carried along so that transition can compare distances to the melody without the Note.
  double melody_pitch = 0;
};

// Everything the costs of one note read.
struct Note {
  double v = 0;
  double m = 0;
  // The preceding line pitch at the moment note_at runs; empty for the first note.
  std::optional<double> prev;
  std::vector<double> pcs;
  std::optional<double> root;
  std::optional<double> fifth;
  double ceiling = 0;  // the adaptive ceiling C(m)
  double room_limit = 0;
  // True when a scale pitch at a non-harsh interval over the melody fits under room_limit; pitches
  // at or below the melody are then refused.
  bool room = false;
  // Set by the pass once line_candidates has offered a pitch over the melody; cost then refuses
  // everything at or below it.
  bool above = false;
  bool wide_targets = false;
};

// The interval targets over the melody: wide for a melody under the
// ceiling's reach, close near the top.
const std::vector<double>& targets_of(const Note& n) {
  static const std::vector<double> wide = {5, 7, 8, 9, 12, 14, 17};
  static const std::vector<double> close = {3, 4, 5, 7, 8, 9, 12};
  return n.wide_targets ? wide : close;
}

// Gap to the closest target: in the wide set, g = 10 lies 1 from 9 and g = 20 lies 3 from 17.
double target_distance(const Note& n, double g) {
  double best = kInf;
  for (const double t : targets_of(n)) best = std::min(best, std::abs(g - t));
  return best;
}

bool in_pcs(const Note& n, double x) { return contains(n.pcs, pc(x)); }

// Harsh-class surcharges above the melody and at or below it.
double harsh_term(double w, bool above, double one, double one_below, double six, double six_below, double two,
                  double two_below) {
  if (w == 1 || w == 11) return above ? one : one_below;
  if (w == 6) return above ? six : six_below;
  if (w == 2 || w == 10) return above ? two : two_below;
  return 0;
}

// Borrows args, so it must not outlive the call that built it.
struct Pass {
  const Quartal1vAboveCleanupArgs& args;
  std::optional<std::vector<double>> scale;

  bool scale_ok(double x) const { return !scale || contains(*scale, pc(x)); }

  // With room, the ceiling binds. Without it, pitches may rise to room_limit and pay for the part
  // over the ceiling.
  double limit(const Note& n) const { return n.room ? n.ceiling : n.room_limit; }

  // Ranks pitches for the cut in line_candidates, lowest first. Unlike cost it also weighs the
  // step from the previous pitch, and it refuses nothing because the range and scale tests have
  // already run there.
  double key(const Note& n, double d) const {
    const double e = std::abs(d - n.m), f = interval_class(e);
    const bool up = d > n.m;
    double k = up ? 11 * target_distance(n, e) : 18 * nearest_distance(e, {7, 8, 9, 12});
    k += 0.95 * std::abs(d - n.v);
    if (n.prev) k += 0.35 * std::abs(d - *n.prev);
    if (up && e < 3) k += 1900;
    k += harsh_term(f, up, 5000, 2250, 2600, 1200, 2400, 1050);
    // Grows with depth: 5 semitones under the melody adds 700 + 16 * 5 = 780.
    if (!up) k += 700 + 16 * (n.m - d);
    if (!n.pcs.empty() && !in_pcs(n, d)) k += up ? 82 : 20;
    if (n.root && pc(d) == *n.root) k -= 14;
    else if (n.fifth && pc(d) == *n.fifth) k -= 8;
    // Takes effect only without room, since otherwise limit has already held d to the ceiling.
    if (d > n.ceiling) k += 10 * (d - n.ceiling);
    return k;
  }

  // Prices a pitch for the path search, infinity meaning refused. With m = 70, v = 75, wide
  // targets and no chord facts, an allowed c = 75 costs 0 and c = 73 costs 22 * 2 + 2 = 46. Chord
  // credits can take a price below zero.
  double cost(const Note& n, double c) const {
    if (n.above && c <= n.m) return kInf;
    if (c > limit(n) || c < args.harmonyMinPitchUpper) return kInf;
    if (!n.room && c <= n.m - 12) return kInf;
    if (n.room && c <= n.m) return kInf;
    if (!scale_ok(c)) return kInf;
    const double g = std::abs(c - n.m), w = interval_class(g);
    const bool up = c > n.m;
    double cost = up ? 22 * target_distance(n, g) : 30 * nearest_distance(g, {7, 8, 9, 12});
    cost += std::abs(c - n.v);
    if (up && g < 3) cost += 2600;
    cost += harsh_term(w, up, 6400, 3300, 3400, 1800, 3000, 1500);
    if (!up) cost += 900 + 18 * (n.m - c);
    if (g > 20) cost += 24 * (g - 20);
    // Above the melody a chord tone ends up 106 cheaper than another pitch, below it 40; without
    // chord tones neither applies.
    if (!n.pcs.empty()) cost += in_pcs(n, c) ? -16 : (up ? 90 : 24);
    if (n.root && pc(c) == *n.root) cost -= 18;
    else if (n.fifth && pc(c) == *n.fifth) cost -= 10;
    if (c > n.ceiling) cost += 12 * (c - n.ceiling);
    return cost;
  }

  // Chord tones, root and fifth placed in five octaves around their seeds:
  // the targets over the melody, the present pitch, then `chord_extra` for
  // the chord tones, m + 12 for the root and m + 7, m + 14 for the fifth.
  void chord_placements(const Note& n, std::vector<double>& raw, double chord_extra) const {
    // For seed 70 and class 4 the base is 60, giving 40, 52, 64, 76 and 88; the range tests of the
    // callers discard what does not fit.
    const auto place = [&](double seed, double q) {
      const double base = std::floor(seed / 12) * 12;
      for (const double o : {-24.0, -12.0, 0.0, 12.0, 24.0}) push_unique(raw, base + o + pc(q));
    };
    const std::vector<double>& targets = targets_of(n);
    const auto around = [&](std::vector<double> extra, const std::vector<double>& classes) {
      std::vector<double> seeds;
      for (const double t : targets) seeds.push_back(n.m + t);
      seeds.push_back(n.v);
      seeds.insert(seeds.end(), extra.begin(), extra.end());
      for (const double s : seeds)
        for (const double q : classes) place(s, q);
    };
    if (!n.pcs.empty()) around({chord_extra}, n.pcs);
    if (n.root) around({n.m + 12}, {*n.root});
    if (n.fifth) around({n.m + 7, n.m + 14}, {*n.fifth});
  }

  // Does not read n.above, because the caller derives that flag from this result.
  std::vector<double> line_candidates(const Note& n) const {
    std::vector<double> raw{n.v};
    if (n.prev) push_unique(raw, *n.prev);
    for (const double k : {-24.0, -19.0, -17.0, -14.0, -12.0, -10.0, -9.0, -8.0, -7.0, -6.0, -5.0, -4.0, -3.0, -2.0,
                           -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 12.0, 14.0, 17.0, 19.0, 24.0}) {
      push_unique(raw, n.v + k);
      if (n.prev) push_unique(raw, *n.prev + k);
    }
    for (const double t : targets_of(n))
      push_unique(raw, n.m + t);
    chord_placements(n, raw, n.m + 7);
    std::vector<std::pair<double, double>> keyed;
    for (const double d : raw) {
      // The negated form matters for a NaN limit: the comparison is false, so the pitch is
      // dropped.
      if (!(args.harmonyMinPitchUpper <= d && d <= limit(n))) continue;
      // Without room, pitches less than an octave under the melody stay available as a fallback.
      if (n.room ? !(d > n.m) : !(d > n.m - 12)) continue;
      if (!scale_ok(d)) continue;
      keyed.emplace_back(key(n, d), d);
    }
    sort_by_key(keyed);
    if (keyed.size() > kCandidates) keyed.resize(kCandidates);
    std::vector<double> out;
    for (const auto& e : keyed) out.push_back(e.second);
    return out;
  }

  // Feeds the second sweep. It reaches up to room_limit even when there is room, and keeps only
  // non-harsh intervals over the melody.
  std::vector<double> clash_candidates(const Note& n) const {
    std::vector<double> raw{n.v, n.m + 3, n.m + 4, n.m + 5};
    for (const double t : targets_of(n))
      push_unique(raw, n.m + t);
    for (const double k : {-19.0, -17.0, -14.0, -12.0, -10.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0,
                           2.0, 3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 10.0, 12.0, 14.0, 17.0, 19.0})
      push_unique(raw, n.v + k);
    chord_placements(n, raw, n.m + 12);
    std::vector<double> out;
    for (const double c : raw) {
      if (!(args.harmonyMinPitchUpper <= c && c <= n.room_limit && c > n.m) || !scale_ok(c)) continue;
      const double k = interval_class(c - n.m);
      if (k == 11 || k == 1 || k == 6 || k == 2 || k == 10) continue;
      out.push_back(c);
    }
    // Ascending order lets the caller settle ties on the lower pitch, and unique needs it to
    // remove repeats from the unchecked starting list.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // Reads the line as it stands. The first stage therefore sees the original neighbours, while the
  // second sweep sees a prev that may already be re-picked.
  Note note_at(const std::vector<types::Note>& line, std::size_t i, const std::vector<output_adapter_chord_metadata::MetaChordState>& states) const {
    Note n;
    n.v = line[i].pitch;
    n.m = melody_pitch_at(args.melodyNotes, i, line[i].start);
    if (i > 0) n.prev = line[i - 1].pitch;
    const auto info =
        output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(states, 0, line[i].start, args.tonic.value_or(0));
    n.pcs = info.pcs;
    n.root = info.rootPc;
    n.fifth = info.fifthPc;
    output_adapter_range_semantics::QuartalAboveMaxArgs q;
    if (args.placement) q.placement = std::string(*args.placement);
    q.voiceCount = 1;
    q.voiceIdx = 0;
    q.aboveVoiceCount = 1.0;
    q.melodyPitch = n.m;
    q.defaultMaxPitch = args.rangeContext.harmonyMaxAbove;
    q.harmonyMaxAboveStrictParallel = args.harmonyMaxAboveStrictParallel;
    n.ceiling = output_adapter_range_semantics::resolve_quartal_adaptive_above_max_pitch(q);
    // The result of std::max with a NaN depends on argument order, so NaN is passed on explicitly.
    // Such a note gets no generated candidates and can at most keep its present pitch.
    n.room_limit = (std::isnan(n.ceiling) || std::isnan(args.harmonyMaxAboveStrictParallel))
                       ? std::numeric_limits<double>::quiet_NaN()
                       : std::max(n.ceiling, args.harmonyMaxAboveStrictParallel);
    // The room test repeats every octave, so twelve steps decide it.
    for (double off = 3; off <= 14 && n.m + off <= n.room_limit; ++off) {
      // With m = 80 and room_limit 84, offsets 3 and 4 are tested, so the scale must hold pitch 83
      // or 84 for room to be true.
      const double k = interval_class(off);
      if (k == 1 || k == 2 || k == 6 || k == 10 || k == 11) continue;
      if (scale_ok(n.m + off)) {
        n.room = true;
        break;
      }
    }
    // With a ceiling of 84, melody 79 takes the wide targets and melody 80 the close ones.
    n.wide_targets = n.m < n.ceiling - 4;
    return n;
  }
};

// Prices the step between two neighbouring notes from the leap itself and from how the distance to
// the melody changes.
double transition(const Candidate& p, const Candidate& c) {
  const double l = c.pitch - p.pitch, a = std::abs(l);
  const double s_mel = c.melody_pitch - p.melody_pitch;
  const double dp = p.pitch - p.melody_pitch, dc = c.pitch - c.melody_pitch, s = std::abs(dc - dp);
  double cost = 0.86 * a;
  // The bands replace one another rather than add up. A leap under 9 pays just the 0.86 per
  // semitone, while 9 adds 62 and 16 adds 348.
  if (a >= 24) cost += 680 + 42 * (a - 23);
  else if (a >= 16) cost += 320 + 28 * (a - 15);
  else if (a >= 12) cost += 190 + 20 * (a - 11);
  else if (a >= 9) cost += 52 + 10 * (a - 8);
  // Makes an exact octave dearer than a slightly larger leap: 12 costs 400.32 before the melody
  // terms, 13 costs 241.18.
  if (a == 12) cost += 180;
  if (s >= 8) cost += 70 + 10 * (s - 7);
  if (s_mel != 0 && dp == dc) {
    cost += 160;
    if (l == s_mel) cost += 280;
  }
  if (std::abs(dp) == 12 && std::abs(dc) == 12) cost += 120;
  if (s > 0 && s <= 3) cost -= 18;
  return cost;
}

}  // namespace

// Re-chooses the single line above the melody along its cheapest path, then
// re-picks notes left harsh just above a high melody.
void run_output_adapter_quartal_1v_above_cleanup_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                                      const Quartal1vAboveCleanupArgs& args) {
  if (args.melodyNotes.empty() || args.preset != "quartal-voicings" || args.placement != "above" ||
      voices.size() != 1)
    return;
  auto& line = voices[0].notes;
  const std::size_t n = line.size();
  if (n == 0) return;
  std::optional<std::vector<double>> scale;
  // A missing or empty scale leaves scale_ok open to every pitch.
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    std::vector<double> classes;
    for (const double s : *args.scalePitchClasses) push_unique(classes, pc(s));
    scale = std::move(classes);
  }
  const Pass pass{args, scale};
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                          args.chordStates.end());

  std::vector<Candidate> present;
  std::vector<std::vector<Candidate>> lists(n);
  bool searchable = true;
  for (std::size_t i = 0; i < n; ++i) {
    Note note = pass.note_at(line, i, states);
    const auto cands = pass.line_candidates(note);
    // Must precede the calls to cost below, which depend on the flag.
    for (const double c : cands)
      if (c > note.m) note.above = true;
    const double own = pass.cost(note, note.v);
    present.push_back({note.v, std::isfinite(own) ? own : kUnpricedPresent, note.m});
    std::vector<Candidate> recs;
    std::vector<double> seen;
    for (const double c : cands) {
      if (contains(seen, c)) continue;
      seen.push_back(c);
      const double cost = pass.cost(note, c);
      if (std::isfinite(cost)) recs.push_back({c, cost, note.m});
    }
    // Puts the present pitch back when the key cut dropped it, so that keeping the note can still
    // compete.
    if (!contains(cands, note.v) && std::isfinite(own)) recs.push_back({note.v, own, note.m});
    std::stable_sort(recs.begin(), recs.end(), [](const auto& a, const auto& b) { return key_less(a.cost, b.cost); });
    if (recs.size() > kCandidates) recs.resize(kCandidates);
    // One note without a priced pitch calls off the path search for the whole line; the second
    // sweep still runs.
    if (recs.empty()) searchable = false;
    lists[i] = std::move(recs);
  }

  if (searchable) {
    // cost[i][c] is the cheapest total of a path ending on candidate c of note i, and back[i][c]
    // is the predecessor it came from.
    std::vector<std::vector<double>> cost(n);
    std::vector<std::vector<std::optional<std::size_t>>> back(n);
    for (std::size_t i = 0; i < n; ++i) {
      cost[i].assign(lists[i].size(), kInf);
      back[i].assign(lists[i].size(), std::nullopt);
    }
    for (std::size_t k = 0; k < lists[0].size(); ++k) cost[0][k] = lists[0][k].cost;
    for (std::size_t i = 1; i < n; ++i)
      for (std::size_t c = 0; c < lists[i].size(); ++c)
        for (std::size_t p = 0; p < lists[i - 1].size(); ++p) {
          const double total = cost[i - 1][p] + lists[i][c].cost + transition(lists[i - 1][p], lists[i][c]);
          // The margin keeps the earlier predecessor on a near tie, which is the cheaper one
          // because the lists are sorted by cost.
          if (cost[i][c] > total + 1e-6) {
            cost[i][c] = total;
            back[i][c] = p;
          }
        }
    std::optional<std::size_t> end;
    double best = kInf;
    for (std::size_t k = 0; k < lists[n - 1].size(); ++k)
      if (cost[n - 1][k] + 1e-6 < best) {
        best = cost[n - 1][k];
        end = k;
      }
    // Priced with the same terms as the path, so the two totals can be compared directly.
    double present_total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      present_total += present[i].cost;
      if (i > 0) present_total += transition(present[i - 1], present[i]);
    }
    std::vector<std::size_t> path(n);
    bool reached = end.has_value();
    if (reached) {
      std::size_t at = *end;
      for (std::size_t i = n; i-- > 0;) {
        path[i] = at;
        if (i == 0) break;
        if (!back[i][at]) {
          reached = false;
          break;
        }
        at = *back[i][at];
      }
    }
    if (reached && std::isfinite(best) && adopts_line(present_total, best))
      for (std::size_t i = 0; i < n; ++i) line[i].pitch = lists[i][path[i]].pitch;
  }

  // The fixed maximum from the range context, not the adaptive ceiling held in the Note.
  const double k_ceiling = args.rangeContext.harmonyMaxAbove;
  for (std::size_t i = 0; i < n; ++i) {
    Note note = pass.note_at(line, i, states);
    const double v = note.v, m = note.m, x = v - m;
    const double xc = pc(x);
    // For whole-number pitches the limit of 8 leaves intervals 1 and 6, as 11 lies beyond it.
    if (!(v > m && x <= 8 && (xc == 11 || xc == 1 || xc == 6))) continue;
    if (!(v >= 86 || m >= 82 || m >= k_ceiling - 4)) continue;
    std::optional<double> next;
    if (i + 1 < n) next = line[i + 1].pitch;
    double best = kInf, best_pitch = v;
    for (const double c : pass.clash_candidates(note)) {
      if (c == v) continue;
      // A replacement must stay within 11 semitones of both neighbours when pitches are whole
      // numbers, so the repair cannot create an octave leap.
      if (note.prev && std::abs(c - *note.prev) >= 12) continue;
      if (next && std::abs(*next - c) >= 12) continue;
      double cost = 0;
      if (note.prev) cost += 3.2 * std::abs(c - *note.prev);
      if (next) cost += 3.2 * std::abs(*next - c);
      // With m = 84, v = 85, both neighbours at 88, close targets, k_ceiling 90 and no chord
      // facts, 87 costs 6.4 + 18 = 24.4 and beats 88 at 27.
      cost += 14 * target_distance(note, c - m) + 9 * std::abs(c - v);
      if (c > k_ceiling) cost += 18 * (c - k_ceiling);
      if (!note.pcs.empty() && !in_pcs(note, c)) cost += 28;
      if (note.root && pc(c) == *note.root) cost -= 8;
      else if (note.fifth && pc(c) == *note.fifth) cost -= 4;
      if (cost + 1e-6 < best) {
        best = cost;
        best_pitch = c;
      }
    }
    // With no acceptable candidate best stays infinite and the note keeps its pitch.
    if (std::isfinite(best) && best_pitch != v) line[i].pitch = best_pitch;
  }
}

// Runs the pass on a copy of the input voices and returns that copy, whether or not the pass
// applied.
std::vector<OutputHarmonyVoice> quartal_1v_above_probe(const Quartal1vAboveProbeInput& input) {
  std::vector<OutputHarmonyVoice> voices = input.voices;
  const std::vector<types::Note> melody = input.melodyNotes.value_or(std::vector<types::Note>{});
  Quartal1vAboveCleanupArgs args;
  args.tonic = input.tonic;
  args.chordStates = input.chordStates;
  args.rangeContext = output_adapter_range_policy::from_scalars(
      input.placement, input.voiceCount, input.aboveVoiceCount, input.bassVoiceIdx, input.harmonyMaxBelow,
      input.harmonyMaxAbove, input.harmonyMinPitchBass, input.harmonyMinPitchUpper);
  if (input.preset) args.preset = *input.preset;
  if (input.placement) args.placement = *input.placement;
  args.melodyNotes = melody;
  // The span borrows from input, which outlives the call below.
  if (input.scalePitchClasses) args.scalePitchClasses = std::span<const double>(*input.scalePitchClasses);
  args.harmonyMinPitchUpper = input.harmonyMinPitchUpper;
  // Fixed here rather than taken from input, so room_limit is at least 96 unless the adaptive
  // ceiling is NaN.
  args.harmonyMaxAboveStrictParallel = 96;
  run_output_adapter_quartal_1v_above_cleanup_pass(voices, voices.size(), args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_quartal_1v_above_cleanup
