/*
 * Measures how the harmony parts behave against the tune: clashes, shared motion, shadowing,
 * perfect intervals, cross relations and lines that stand still. Positions are onsets, one per
 * tune note, and a part's pitch at an onset is whatever it sounds there, so a note held over
 * several onsets reads as a repeated pitch. Most counters take a first and last onset and return
 * totals for that stretch, which lets a caller measure just the region it needs. For clashes, the
 * surroundings of the tune are worked out first, then ClassifyPart filters each part by the rule
 * and passes what is left to tune_clash_kind, which names the figure or calls it a fault.
 */
#include "stage/tune_detectors.hpp"

#include <algorithm>
#include <cmath>

#include "stage/detectors.hpp"
#include "song/onsets.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::faults {

namespace {

bool has(std::span<const PitchClass> set, PitchClass p) { return std::find(set.begin(), set.end(), p) != set.end(); }
using model::sign;
double size(double d) { return model::round_half_away(std::fabs(d)); }
PitchClass ic(double p, double t) { return model::pc(model::round_half_away(p - t)); }
bool step(double a, double b) { return size(b - a) == 1 || size(b - a) == 2; }
bool leap(double a, double b) { return size(b - a) > 2; }
bool held(double a, double b) { return std::fabs(b - a) < 0.5; }

// Empty when the part is silent at that onset, which the callers treat as nothing to judge.
std::optional<double> pitch_at(const SongView& song, std::span<const Part> parts, std::size_t p, std::size_t onset) {
  if (const model::StageNote* n = context::sounding_at(song, parts, p, onset)) return n->pitch;
  return std::nullopt;
}

// Stops the program instead of reading past the list, so callers need a planned chord for each
// onset they ask about.
const model::PlannedChord& chord_of(const SongView& song, std::size_t onset) {
  if (onset >= song.chords.size()) tsr::panic("tune detectors: an onset without a planned chord");
  return song.chords[onset];
}

using model::octaves_apart;

bool in_third_or_sixth(PitchClass c) { return c == 3 || c == 4 || c == 8 || c == 9; }

// The neighbours are the pitches at the onsets before and after, not the part's own previous and
// next notes. They stay empty at the ends of the tune and where the part rests.
Neighbourhood part_neighbourhood(const SongView& song, std::span<const Part> parts, std::size_t p, std::size_t o) {
  Neighbourhood nb;
  if (o > 0) nb.previous = pitch_at(song, parts, p, o - 1);
  nb.current = pitch_at(song, parts, p, o);
  if (o + 1 < song.tune.size()) nb.next = pitch_at(song, parts, p, o + 1);
  return nb;
}

Neighbourhood tune_neighbourhood(const SongView& song, std::size_t o) {
  Neighbourhood nb;
  if (o > 0) nb.previous = song.tune[o - 1].pitch;
  nb.current = song.tune[o].pitch;
  if (o + 1 < song.tune.size()) nb.next = song.tune[o + 1].pitch;
  return nb;
}

// Where the parts stand around the tune at one onset.
struct Around {
  std::optional<double> nearest_above;
  std::optional<double> nearest_below;
  // Stays true when no part sounds at or below the tune, which includes an onset where no part
  // sounds at all.
  bool tune_lowest = true;
};

// Judges the parts of one onset. It keeps references to the rule, the tune neighbourhood and the
// surroundings, so these must outlive it.
class ClassifyPart {
 public:
  ClassifyPart(const ClashRule& rule, const Neighbourhood& tune, std::span<const PitchClass> tones,
               std::optional<PitchClass> root, std::optional<std::span<const PitchClass>> next_tones, bool on_beat,
               std::uint16_t mask, const Around& around)
      : rule_(rule), tune_(tune), tones_(tones), next_(next_tones), on_beat_(on_beat), mask_(mask), around_(around),
        flat_nine_(dominant_flat_nine(tones, root)) {}

  ClashClass operator()(const Neighbourhood& part) const {
    if (!part.current || !tune_.current) return std::nullopt;
    const double p = *part.current;
    const double t = *tune_.current;
    const double s = size(p - t);
    // Distances of 1 and 13 semitones are the sharp clashes that the two exemptions below do not
    // excuse. Over a chord with a dominant flat nine they lose that status, and under
    // semitones_only they are then not reported.
    const bool semitone = (s == 1 || s == 13) && !flat_nine_;
    if (rule_.semitones_only && !semitone) return std::nullopt;
    // Compares pitches, not part numbers, so two parts that share the nearest pitch are both
    // judged. An empty nearest value equals no pitch.
    if (rule_.nearest_only && !semitone && p != around_.nearest_above && p != around_.nearest_below)
      return std::nullopt;
    if (rule_.chord_tones_exempt && !semitone && has(tones_, model::pc(t)) && has(tones_, model::pc(p)))
      return std::nullopt;
    // A fourth above the tune counts only when the tune is the lowest sounding line and the rule
    // has the motion line switched on.
    return tune_clash_kind(tune_, part, tones_, next_, on_beat_, mask_, around_.tune_lowest && rule_.tune_motion_line);
  }

 private:
  const ClashRule& rule_;
  const Neighbourhood& tune_;
  std::span<const PitchClass> tones_;
  std::optional<std::span<const PitchClass>> next_;
  bool on_beat_;
  std::uint16_t mask_;
  const Around& around_;
  bool flat_nine_;
};

}  // namespace

// Marks one part's move from p to c, with n as the note that follows; tp and tc are the tune's
// move. Without both p and c nothing is marked, and without tp only the similar mark is lost.
MotionMarks tune_motion_marks(std::optional<double> tp, std::optional<double> tc, std::optional<double> p,
                              std::optional<double> c, std::optional<double> n) {
  MotionMarks m;
  if (!p || !c) return m;
  const double d = *c - *p;
  if (tp && tc) {
    const double td = *tc - *tp;
    m.similar = d != 0 && td != 0 && ((d > 0 && td > 0) || (d < 0 && td < 0));
  }
  if (size(d) > 2) {
    // A leap is turned when the next move is a step the other way. 60 to 65 to 64 is turned; 60 to
    // 65 to 67 is not, and neither is a leap with nothing after it.
    const bool turned = n && (size(*n - *c) == 1 || size(*n - *c) == 2) && sign(*n - *c) == -sign(d);
    m.unturned = !turned;
  }
  m.repeat = std::fabs(d) < 0.5;
  return m;
}

TuneMotion tune_motion(const SongView& song, std::span<const Part> parts, std::size_t first, std::size_t last) {
  TuneMotion r;
  const std::size_t n = song.tune.size();
  if (n == 0 || parts.empty()) return r;
  // Begins one onset early because the unturned mark looks at the following note: a change at
  // onset 4 can alter the mark at onset 3.
  const std::size_t start = first > 0 ? first - 1 : 0;
  const std::size_t stop = std::min(last, n - 1);
  for (std::size_t t = start; t <= stop; ++t) {
    const auto end_of = [&](std::size_t i) { return song.tune[i].start + song.tune[i].duration; };
    // The first two tests also keep t - 1 and t + 1 inside the tune for the two after them. A gap
    // counts from about one time unit: a note ending at 3 and the next starting at 4 is a rest, a
    // start at 3.5 is not.
    const bool rest_adjacent = t == 0 || t + 1 >= n || song.tune[t].start >= end_of(t - 1) + 0.999999999 ||
                               song.tune[t + 1].start >= end_of(t) + 0.999999999;
    const std::optional<double> tp = t > 0 ? std::optional<double>(song.tune[t - 1].pitch) : std::nullopt;
    const double tc = song.tune[t].pitch;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const std::optional<double> prev = t > 0 ? pitch_at(song, parts, p, t - 1) : std::nullopt;
      const std::optional<double> cur = pitch_at(song, parts, p, t);
      const std::optional<double> next = t + 1 < n ? pitch_at(song, parts, p, t + 1) : std::nullopt;
      const MotionMarks m = tune_motion_marks(tp, tc, prev, cur, next);
      r.similar += m.similar ? 1u : 0u;
      r.unturned += m.unturned ? 1u : 0u;
      r.repeats += m.repeat ? 1u : 0u;
      // Perfect intervals are left out at the ends of the tune and beside a rest; the three motion
      // marks above are counted there too.
      if (cur && !rest_adjacent) {
        const PitchClass k = model::pc(model::round_half_away(*cur - tc));
        if (k == 0 || k == 7) ++r.perfects;
      }
    }
  }
  return r;
}

PricedMoves priced_moves(const SongView& song, std::span<const Part> parts, std::size_t first, std::size_t last) {
  PricedMoves r;
  const std::size_t n = song.tune.size();
  if (n == 0) return r;
  const std::size_t stop = std::min(last, n - 1);
  for (std::size_t a = first; a <= stop; ++a) {
    if (a >= 2) {
      for (std::size_t p = 0; p < parts.size(); ++p) {
        const auto x = pitch_at(song, parts, p, a - 2);
        const auto y = pitch_at(song, parts, p, a - 1);
        const auto z = pitch_at(song, parts, p, a);
        if (!x || !y || !z) continue;
        const double m1 = *y - *x;
        const double m2 = *z - *y;
        // A zigzag is two successive moves of at least 8 semitones in opposite directions, with a
        // little slack for rounding. 60 to 68 to 60 counts; 60 to 67 to 59 does not, since the
        // first move is 7.
        if (std::fabs(m1) >= 7.999999999 && std::fabs(m2) >= 7.999999999 && ((m1 > 0) != (m2 > 0))) ++r.zigzags;
      }
    }
    std::optional<double> l0, l1;
    std::size_t sounding = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (const auto x = pitch_at(song, parts, p, a)) {
        (sounding == 0 ? l0 : l1) = *x;
        ++sounding;
        // The thin-triad and gap checks below are meant for exactly two sounding parts, so a third
        // one ends the scan and the onset is skipped.
        if (sounding > 2) break;
      }
    }
    if (sounding != 2) continue;
    const double t = song.tune[a].pitch;
    if (a < song.chords.size()) {
      const model::PlannedChord& c = song.chords[a];
      if (c.root && c.pcs.size() == 3) {
        const PitchClass r0 = *c.root;
        std::optional<PitchClass> third, fifth;
        // Tries the major third before the minor one, and below the perfect fifth before the
        // diminished and the augmented, so the first member the chord really holds is taken.
        for (const int i : {4, 3}) {
          if (!third && has(c.pcs, (r0 + i) % 12)) third = (r0 + i) % 12;
        }
        for (const int i : {7, 6, 8}) {
          if (!fifth && has(c.pcs, (r0 + i) % 12)) fifth = (r0 + i) % 12;
        }
        if (third && fifth) {
          const std::array<PitchClass, 3> classes = {model::pc(t), model::pc(*l0), model::pc(*l1)};
          const auto thirds = std::count(classes.begin(), classes.end(), *third);
          // Over the chord 0, 4, 7, a tune on 64 with parts on 48 and 52 gives the classes 4, 0
          // and 4: no fifth and the third twice, so it counts. A tune note outside the chord is
          // not judged.
          if (has(c.pcs, classes[0]) && !has(classes, *fifth) && thirds >= 2) ++r.thin_triads;
        }
      }
    }
    const double lo = std::min(*l0, *l1);
    const double hi = std::max(*l0, *l1);
    // The tune must lie strictly between the two parts. Around a tune on 60, parts on 50 and 70
    // are 20 apart and count; 50 and 68 are 18 apart and do not.
    if (t - 1e-9 > lo && t + 1e-9 < hi && hi - lo > 18.000000001) ++r.bass_gaps;
  }
  return r;
}

std::uint64_t still_onsets(const SongView& song, std::span<const Part> parts, std::size_t first, std::size_t last) {
  const std::size_t n = song.tune.size();
  if (n == 0) return 0;
  std::uint64_t count = 0;
  const std::size_t stop = std::min(last, n - 1);
  std::array<std::vector<double>, 4> regs;
  // Each onset e needs the three before it, hence the start at 3. The window counts only while the
  // same plan holds across all four onsets.
  for (std::size_t e = std::max<std::size_t>(first, 3); e <= stop && e < song.chords.size(); ++e) {
    const model::PlannedChord& c = song.chords[e];
    if (!model::same_plan(song.chords[e - 3], c) || !model::same_plan(song.chords[e - 2], c) ||
        !model::same_plan(song.chords[e - 1], c))
      continue;
    for (std::size_t k = 0; k < 4; ++k) {
      regs[k].clear();
      for (std::size_t p = 0; p < parts.size(); ++p) {
        if (const auto x = pitch_at(song, parts, p, e - 3 + k)) regs[k].push_back(*x);
      }
      // Sorting from high to low compares the parts by rank instead of by number, so two parts
      // that merely trade pitches still count as standing still.
      std::sort(regs[k].begin(), regs[k].end(), [](double a, double b) { return a > b; });
    }
    // Counts ranks, not onsets: three parts that all stand still add 3 at this onset. A rank that
    // was missing earlier in the window is not still.
    for (std::size_t i = 0; i < regs[3].size(); ++i) {
      bool still = true;
      for (std::size_t k = 0; k < 3 && still; ++k) still = i < regs[k].size() && std::fabs(regs[k][i] - regs[3][i]) < 1e-9;
      if (still) ++count;
    }
  }
  return count;
}

ClashRule ClashRule::of(const Scope& scope) {
  ClashRule r;
  // The rule only views the scope's list, so that list must outlive the rule.
  if (scope.tune_clash.consonances) r.consonances = std::span<const std::int64_t>(*scope.tune_clash.consonances);
  r.tune_motion_line = scope.tune_motion_lines;
  r.nearest_only = scope.clash_nearest_only;
  r.chord_tones_exempt = scope.clash_chord_tones_exempt;
  r.semitones_only = scope.clash_semitones_only;
  return r;
}

// An empty answer means there is no clash to explain, "fault" means a clash no figure explains,
// and any other text names the figure. If the tune is a chord tone the part has to justify the
// clash; otherwise the tune must, or both together.
ClashClass tune_clash_kind(const Neighbourhood& tn, const Neighbourhood& pn, std::span<const PitchClass> tones,
                           std::optional<std::span<const PitchClass>> next_tones, bool on_beat,
                           std::uint16_t scale_mask, bool fourth_rule) {
  if (!tn.current || !pn.current) return std::nullopt;
  const double tc = *tn.current;
  const double pc = *pn.current;
  const PitchClass i = ic(pc, tc);
  const bool dissonant = i == 1 || i == 2 || i == 6 || i == 10 || i == 11;
  // The interval is taken modulo the octave, so 1, 13 and 25 semitones are judged alike. A fourth
  // is let through to the figures only under fourth_rule and with the part above the tune.
  if (!dissonant && !(fourth_rule && pc > tc && i == 5)) return std::nullopt;
  // A mask of 0 means no scale is given and every pitch passes. Otherwise the bit of the pitch
  // class decides.
  const auto in_scale = [&](double x) { return scale_mask == 0 || ((static_cast<unsigned>(scale_mask) >> model::pc(x)) & 1u) != 0; };
  const auto figure = [&](const Neighbourhood& v) -> int {  // +1 passing up, -1 passing down, 2 neighbour, 0 none
    if (!v.previous || !v.current || !v.next) return 0;
    if (!step(*v.previous, *v.current) || !step(*v.current, *v.next)) return 0;
    if (scale_mask != 0 && !(in_scale(*v.previous) && in_scale(*v.current) && in_scale(*v.next))) return 0;
    const int a = sign(*v.current - *v.previous);
    const int b = sign(*v.next - *v.current);
    // Two steps in the same direction pass, two in opposite directions form a neighbour. 60 to 62
    // to 64 gives 1, 60 to 62 to 60 gives 2.
    return a == b ? a : 2;
  };
  const auto anticipation = [&]() -> ClashClass {
    // The tune must keep its pitch into the next onset and the next chord must hold it, so the
    // note is simply early.
    if (tn.next && held(tc, *tn.next) && next_tones && has(*next_tones, model::pc(tc))) return "tuneAnticipation";
    return "fault";
  };
  if (has(tones, model::pc(tc))) {
    if (!pn.previous) return "fault";
    // A held part that steps down is a suspension, on the beat as well as off it. One that steps
    // up ends as a fault, because the passing test below wants a step into the note as well.
    if (held(*pn.previous, pc) && pn.next && step(pc, *pn.next) && in_scale(pc) && in_scale(*pn.next)) {
      if (pc > *pn.next) return "partSuspension";
      if (on_beat) return "fault";
    }
    if (on_beat || !pn.next) return "fault";
    if (step(*pn.previous, pc) && in_scale(*pn.previous) && in_scale(pc) && step(pc, *pn.next) && in_scale(*pn.next))
      return "partPassingNeighbor";
    return "fault";
  }
  // Here neither the tune nor the part is a chord tone, and the part has just moved. A part that
  // was held over from the previous onset is left to the tune figures below instead.
  if (!has(tones, model::pc(pc)) && (!pn.previous || !held(*pn.previous, pc))) {
    if (on_beat) return "fault";
    const int tf = figure(tn);
    const int pf = figure(pn);
    // A nonzero figure proves that the previous and next pitches exist, so the dereferences are
    // sound. Both lines must pass the same way, with a third or sixth between them before and
    // after the clash.
    if ((tf == 1 || tf == -1) && tf == pf && in_third_or_sixth(ic(*pn.previous, *tn.previous)) &&
        in_third_or_sixth(ic(*pn.next, *tn.next)))
      return "bothPassing";
    return "fault";
  }
  if (!tn.previous) {
    if (on_beat || !tn.next) return "fault";
    return anticipation();
  }
  const double tp = *tn.previous;
  // Like the appoggiatura below, this is accepted on the beat, so both are tested before the beat
  // rule ends the search. The suspension has to resolve downward.
  if (held(tp, tc) && tn.next && step(tc, *tn.next) && in_scale(tc) && in_scale(*tn.next) && tc > *tn.next)
    return "tuneSuspension";
  if (leap(tp, tc) && tn.next) {
    if (step(tc, *tn.next) && in_scale(tc) && in_scale(*tn.next)) return "tuneAppoggiatura";
    if (on_beat) return "fault";
    return anticipation();
  }
  if (on_beat || !tn.next) return "fault";
  const double tx = *tn.next;
  // The order settles the name: a step in and a step out make a passing or neighbour note, a step
  // in and a leap out an escape, and what remains can only be an anticipation or a fault.
  if (step(tp, tc) && in_scale(tp) && in_scale(tc) && step(tc, tx) && in_scale(tx))
    return sign(tc - tp) == sign(tx - tc) ? "tunePassing" : "tuneNeighbor";
  if (step(tp, tc) && in_scale(tp) && in_scale(tc) && leap(tc, tx)) return "tuneEscape";
  return anticipation();
}

namespace {

Around around_of(const Neighbourhood& tune, std::span<const Neighbourhood> parts) {
  Around a;
  if (!tune.current) return a;
  for (const Neighbourhood& p : parts) {
    if (!p.current) continue;
    const double x = *p.current;
    // A part in unison with the tune becomes the nearest on both sides, and the tune then no
    // longer counts as the lowest line.
    if (x >= *tune.current && (!a.nearest_above || x < *a.nearest_above)) a.nearest_above = x;
    if (x <= *tune.current && (!a.nearest_below || x > *a.nearest_below)) a.nearest_below = x;
    if (!(x > *tune.current)) a.tune_lowest = false;
  }
  return a;
}

}  // namespace

std::vector<ClashClass> tune_clash_kinds(const ClashRule& rule, const Neighbourhood& tune,
                                         std::span<const Neighbourhood> parts, std::span<const PitchClass> tones,
                                         std::optional<PitchClass> root,
                                         std::optional<std::span<const PitchClass>> next_tones, bool on_beat,
                                         std::uint16_t scale_mask) {
  // One entry per part in the same order; entries stay empty for silent parts and for those that
  // do not clash.
  std::vector<ClashClass> kinds(parts.size());
  if (!tune.current) return kinds;
  const Around around = around_of(tune, parts);
  const ClassifyPart classify(rule, tune, tones, root, next_tones, on_beat, scale_mask, around);
  for (std::size_t p = 0; p < parts.size(); ++p) kinds[p] = classify(parts[p]);
  return kinds;
}

// Returns the faults first and the clashes explained by a figure second.
std::pair<std::uint64_t, std::uint64_t> tune_clashes(const SongView& song, std::span<const Part> parts,
                                                     std::size_t from, std::size_t to, std::uint16_t scale_mask,
                                                     const ClashRule& rule) {
  std::pair<std::uint64_t, std::uint64_t> counts{0, 0};
  const std::size_t n = song.tune.size();
  if (n == 0) return counts;
  const std::size_t stop = std::min(to, n - 1);
  // Starts one onset early because a clash is judged partly by the notes and chord that follow it.
  for (std::size_t o = from > 0 ? from - 1 : 0; o <= stop; ++o) {
    const Neighbourhood tune = tune_neighbourhood(song, o);
    const model::PlannedChord& chord = chord_of(song, o);
    std::optional<std::span<const PitchClass>> next;
    if (o + 1 < n && o + 1 < song.chords.size()) next = std::span<const PitchClass>(song.chords[o + 1].pcs);
    const bool on_beat = context::metric_weight(song.meter, song.tune[o].start) != 0;
    // Where the sounding parts stand around the tune, without a list.
    Around around;
    // Must give the same result as around_of, which the list version uses, or the two entry points
    // would classify the same onset differently.
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const auto x = pitch_at(song, parts, p, o);
      if (!x) continue;
      const double t = song.tune[o].pitch;
      if (*x >= t && (!around.nearest_above || *x < *around.nearest_above)) around.nearest_above = *x;
      if (*x <= t && (!around.nearest_below || *x > *around.nearest_below)) around.nearest_below = *x;
      if (!(*x > t)) around.tune_lowest = false;
    }
    const ClassifyPart classify(rule, tune, chord.pcs, chord.root, next, on_beat, scale_mask, around);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const ClashClass kind = classify(part_neighbourhood(song, parts, p, o));
      if (!kind) continue;
      if (*kind == "fault")
        ++counts.first;
      else
        ++counts.second;
    }
  }
  return counts;
}

// Each part is given as its previous and current pitch, or empty if it is to be skipped. With the
// tune going 60 to 62, a part going 64 to 65 moves the same way and lands 3 above, so it shadows
// the tune if 3 is among the classes.
bool tune_shadowed(double tune_previous, double tune_current,
                   std::span<const std::optional<std::pair<double, double>>> parts,
                   std::span<const std::int64_t> interval_classes) {
  const double td = tune_current - tune_previous;
  if (td == 0) return false;
  for (const auto& part : parts) {
    if (!part) continue;
    const double pd = part->second - part->first;
    if (pd == 0 || sign(pd) != sign(td)) continue;
    const PitchClass i = ic(part->second, tune_current);
    if (std::find(interval_classes.begin(), interval_classes.end(), i) != interval_classes.end()) return true;
  }
  return false;
}

std::uint64_t tune_unshadowed(const SongView& song, std::span<const Part> parts, std::size_t from, std::size_t to,
                              std::span<const std::int64_t> interval_classes) {
  const std::size_t n = song.tune.size();
  if (n == 0) return 0;
  std::uint64_t count = 0;
  const std::size_t stop = std::min(to, n - 1);
  for (std::size_t o = std::max<std::size_t>(1, from > 0 ? from - 1 : 0); o <= stop; ++o) {
    // Only tune notes outside their chord are counted. The search for a shadow below repeats the
    // test in tune_shadowed, so a change to one belongs in the other.
    if (has(chord_of(song, o).pcs, model::pc(song.tune[o].pitch))) continue;
    const double tp = song.tune[o - 1].pitch;
    const double tc = song.tune[o].pitch;
    const double td = tc - tp;
    bool shadowed = false;
    // A repeated tune pitch has no direction to follow, so no part is searched and the onset
    // counts as unshadowed.
    for (std::size_t p = 0; p < parts.size() && !shadowed && td != 0; ++p) {
      const auto a = pitch_at(song, parts, p, o - 1);
      const auto b = pitch_at(song, parts, p, o);
      if (!a || !b) continue;
      const double pd = *b - *a;
      if (pd == 0 || sign(pd) != sign(td)) continue;
      const PitchClass i = ic(*b, tc);
      shadowed = std::find(interval_classes.begin(), interval_classes.end(), i) != interval_classes.end();
    }
    if (!shadowed) ++count;
  }
  return count;
}

std::uint64_t tune_octave_shadows(const SongView& song, std::span<const Part> parts, std::size_t from,
                                  std::size_t to) {
  const std::size_t n = song.tune.size();
  if (n < 2) return 0;
  std::uint64_t count = 0;
  // One part's shadow at onset o, its notes read through `notes`.
  const auto shadows = [&](std::size_t o, double t0, double t1, const auto& notes) {
    const model::StageNote* a = notes(o - 1);
    const model::StageNote* b = notes(o);
    if (a == nullptr || b == nullptr) return false;
    const double p0 = model::round_half_away(a->pitch);
    const double p1 = model::round_half_away(b->pitch);
    if (p0 == p1 || sign(p1 - p0) != sign(t1 - t0)) return false;
    return octaves_apart(p0 - t0) && octaves_apart(p1 - t1);
  };
  const std::size_t start = std::max<std::size_t>(from, 1);
  const std::size_t stop = std::min(to, n - 1);
  // Only the way the notes are read differs from the loop below; both paths use the same test and
  // must give the same count.
  if (start == stop) {
    // One onset: each part's notes are read without a table for all parts.
    const double t0 = model::round_half_away(song.tune[start - 1].pitch);
    const double t1 = model::round_half_away(song.tune[start].pitch);
    if (t0 == t1) return 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const PartNotes part(song, parts, p);
      count += shadows(start, t0, t1, [&](std::size_t o) { return part.at(o); }) ? 1u : 0u;
    }
    return count;
  }
  const context::SoundingLookup lookup(song, parts);
  for (std::size_t o = start; o <= stop; ++o) {
    const double t0 = model::round_half_away(song.tune[o - 1].pitch);
    const double t1 = model::round_half_away(song.tune[o].pitch);
    if (t0 == t1) continue;
    for (std::size_t p = 0; p < parts.size(); ++p)
      count += shadows(o, t0, t1, [&](std::size_t i) { return lookup.at(p, i); }) ? 1u : 0u;
  }
  return count;
}

std::uint64_t tune_cross_relations(const SongView& song, std::span<const Part> parts, std::size_t from,
                                   std::size_t to) {
  const std::size_t n = song.tune.size();
  if (n == 0) return 0;
  const PitchClass k = song.tonic;
  // With tonic 0 the clashing pairs are 10 against 11 and 8 against 9, in either order. Only notes
  // sounding at the same onset are compared.
  const auto pair = [&](PitchClass a, PitchClass b) {
    const PitchClass l7 = (k + 10) % 12, r7 = (k + 11) % 12, l6 = (k + 8) % 12, r6 = (k + 9) % 12;
    return (a == l7 && b == r7) || (a == r7 && b == l7) || (a == l6 && b == r6) || (a == r6 && b == l6);
  };
  std::uint64_t count = 0;
  for (std::size_t o = from; o <= std::min(to, n - 1); ++o) {
    const PitchClass t = model::pc(song.tune[o].pitch);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (const auto x = pitch_at(song, parts, p, o)) count += pair(t, model::pc(*x)) ? 1u : 0u;
    }
  }
  return count;
}

namespace {

std::optional<std::pair<std::size_t, double>> top_above_tune_in(const SongView& song,
                                                                const context::SoundingLookup& lookup,
                                                                std::span<const Part> parts, std::size_t onset) {
  std::optional<std::pair<std::size_t, double>> top;
  double top_pitch = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const model::StageNote* note = lookup.at(p, onset);
    if (note == nullptr) continue;
    const double x = note->pitch;
    // The small margin keeps the lower-numbered part when two share the top pitch, so the answer
    // is stable.
    if (!top || x > top_pitch + 1e-9) {
      top = std::pair<std::size_t, double>{p, model::round_half_away(x)};
      top_pitch = x;
    }
  }
  // The unrounded pitch is compared with the tune, while the returned one is rounded. The part
  // must be above the tune, not level with it.
  if (top && top_pitch > song.tune[onset].pitch + 1e-9) return top;
  return std::nullopt;
}

// Whether the two chords hold the same set of pitch classes: as bits while
// every class lies in 0..63, otherwise as sorted lists.
bool same_classes(const model::PlannedChord& a, const model::PlannedChord& b) {
  const auto bits = [](const model::PlannedChord& c) -> std::optional<std::uint64_t> {
    std::uint64_t m = 0;
    for (const PitchClass x : c.pcs) {
      // A shift by a negative amount or by 64 and more is undefined, so such a class sends both
      // chords to the sorted lists.
      if (x < 0 || x > 63) return std::nullopt;
      m |= std::uint64_t{1} << x;
    }
    return m;
  };
  const std::optional<std::uint64_t> ma = bits(a);
  const std::optional<std::uint64_t> mb = bits(b);
  if (ma && mb) return *ma == *mb;
  const auto set_of = [](const model::PlannedChord& c) {
    std::vector<PitchClass> s = c.pcs;
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    return s;
  };
  return set_of(a) == set_of(b);
}

}  // namespace

std::optional<std::pair<std::size_t, double>> top_above_tune(const SongView& song, std::span<const Part> parts,
                                                             std::size_t onset) {
  // Builds the lookup for a single onset; a caller that walks many onsets should build it once, as
  // top_frozen does.
  return top_above_tune_in(song, context::SoundingLookup(song, parts), parts, onset);
}

std::uint64_t top_frozen(const SongView& song, std::span<const Part> parts, std::size_t from, std::size_t to) {
  const std::size_t n = song.tune.size();
  if (n == 0) return 0;
  const context::SoundingLookup lookup(song, parts);
  std::uint64_t count = 0;
  for (std::size_t a = from; a <= std::min(to, n - 1); ++a) {
    if (a == 0) continue;
    const auto top = top_above_tune_in(song, lookup, parts, a);
    if (!top) continue;
    const model::PlannedChord* run = &chord_of(song, a);
    // The chord at onset a is the first of the three that are needed. With chords C, F, F, G and
    // the top part unmoved, the walk back from G meets F as the second and C as the third, and the
    // onset counts.
    int changes = 1;
    for (std::size_t b = a; b-- > 0 && changes < 3;) {
      const model::StageNote* x = lookup.at(top->first, b);
      // Follows the part that is on top at onset a, even where another part was higher earlier. A
      // rest or a different pitch ends the hold.
      if (x == nullptr || model::round_half_away(x->pitch) != top->second) break;
      const model::PlannedChord& c = chord_of(song, b);
      // The same notes over another root count as a change of chord.
      if (!(same_classes(c, *run) && c.root == run->root)) {
        ++changes;
        run = &c;
      }
    }
    if (changes >= 3) ++count;
  }
  return count;
}

std::uint64_t careful_unisons(const SongView& song, std::span<const Part> parts, std::size_t from, std::size_t to) {
  std::uint64_t count = 0;
  for (std::size_t o = from; o <= to; ++o) {
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const auto x = pitch_at(song, parts, p, o);
      if (!x) continue;
      for (std::size_t q = p + 1; q < parts.size(); ++q) {
        const auto y = pitch_at(song, parts, q, o);
        // Counted per pair, so three parts on one pitch add 3 at that onset.
        if (y && std::fabs(*x - *y) < 0.5) ++count;
      }
    }
  }
  return count;
}

std::pair<bool, double> tune_perfect(double tune_pitch, double part_pitch) {
  // The distance is signed, positive when the part is above the tune. A tune on 60 and a part on
  // 67 give true and 7.
  const double d = model::round_half_away(part_pitch - tune_pitch);
  const PitchClass k = model::pc(d);
  return {k == 0 || k == 7, d};
}

bool second_below_hit(std::span<const PitchClass> tones, double tune_pitch, double part_pitch) {
  const double below = tune_pitch - part_pitch;
  const double r = model::round_half_away(below);
  // The range and the rounded value are both needed: 2.5 lies inside the range but rounds to 3 and
  // is refused, while 0.5 rounds to 1 and passes. The part must also be a chord tone.
  return below >= 0.5 && below <= 2.5 && (r == 1 || r == 2) && has(tones, model::pc(part_pitch));
}

bool r2_takes_tritone(const Scope& scope, PitchClass key, double from, double to) {
  // Octaves are taken off first, so moves of 6, 18 and 30 semitones are all treated as tritones;
  // the spelling in the key then has the last word.
  return scope.dim_leaps != 0 && scope.full_lines && std::fmod(size(to - from), 12.0) == 6 &&
         spelled_leap(key, scope.is_minor, from, to) != 2;
}

}  // namespace harmony_core::engine::voice_leading_stage::faults
