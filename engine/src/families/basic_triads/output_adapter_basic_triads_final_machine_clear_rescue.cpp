/*
 * Walks the melody notes in order and, where a chord root is known, tests the one or two harmony
 * notes sounding with each against the chord's triad. Placement and voice count pick one of four
 * repair methods, and each lists candidate pitches, drops those that break range, scale or spacing
 * rules, and writes the candidate with the best score tuple into the voices. Three of the methods
 * first cut the harmony notes to the melody note's span, so a new pitch does not reach past it.
 * Later melody notes see the cuts and pitches left by earlier ones.
 */
#include "families/basic_triads/output_adapter_basic_triads_final_machine_clear_rescue.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "adapter/note_spans.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "analysis/final_export_windowing.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_final_machine_clear_rescue {

namespace {

namespace rp = output_adapter_range_policy;
using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Callers hand in positive distances or the fabs of one, so the class does not depend on how a
// negative remainder is signed.
double cls(double d) { return jsmath::js_rem12(d); }
// The wider set holds the semitone, whole tone and tritone classes and the inversions 10 and 11;
// in_h3 lets 2 and 10 pass.
bool in_h5(double c) { return c == 1 || c == 2 || c == 6 || c == 10 || c == 11; }
bool in_h3(double c) { return c == 1 || c == 6 || c == 11; }
// Whether a distance d is harsh within w for the class set.
bool harsh_within(double d, double w, bool (*set)(double)) { return d <= w && set(cls(d)); }
// A pair span clean of semitone classes and of a close tritone.
bool clean_span(double g) { return cls(g) != 1 && cls(g) != 11 && !(g <= 8 && cls(g) == 6); }

// A note without a positive duration counts as 0.01 long, so overlap tests and cuts still have a
// span to work on. The melody note's end is found the same way.
double note_end(const types::Note& n) { return n.duration > 0 ? n.start + n.duration : n.start + 0.01; }

using rp::math_max;
using rp::math_min;

// The facts of one melody note.
struct At {
  // The melody pitch is kept at its full height, while triad holds classes, so a pitch must go
  // through pitch_class before it is compared with triad.
  double m = 0;
  double s = 0;
  double e = 0;
  std::array<double, 3> triad{};  // root, third, fifth
  bool chord_tone = false;
  // Set only for a melody note off the chord. two_above reads it as a penalty on pairs that hold
  // the third, not as a ban.
  bool third_blocked = false;
};

// State for one run of the pass. It refers to the caller's arguments and voices, so it must not
// outlive the call, and new pitches go straight into the caller's notes.
struct Pass {
  const BasicTriadsFinalMachineClearRescueArgs& args;
  std::vector<output_adapter_types::OutputHarmonyVoice>& voices;
  std::vector<double> scale;
  // Whether each voice's starts and ends ascend, as last found, and its
  // number of notes then: only a cut changes the notes' times, and a cut adds
  // a note, so the order is found again only after the voice gained notes.
  std::vector<bool> ascending;
  std::vector<std::size_t> checked;

  bool ascends(std::size_t v) {
    if (ascending.size() < voices.size()) {
      ascending.resize(voices.size());
      // The largest size stands for "not checked yet", so even an empty voice is examined on first
      // use.
      checked.resize(voices.size(), std::numeric_limits<std::size_t>::max());
    }
    const auto& notes = voices[v].notes;
    if (checked[v] != notes.size()) {
      ascending[v] = final_export_windowing::starts_and_ends_ascend(notes);
      checked[v] = notes.size();
    }
    return ascending[v];
  }

  // An empty scale means no limit, not that nothing fits.
  bool in_scale(double x) const { return scale.empty() || contains(scale, pitch_class(x)); }
  // The bass voice gets the lower of its own ceiling and the general one for voices below; other
  // voices get the general one alone.
  double below_ceiling(std::size_t v) const {
    const auto& rc = args.rangeContext;
    if (rc.harmonyMaxPitchBass && static_cast<double>(v) == rc.bassVoiceIdx)
      return math_min(*rc.harmonyMaxPitchBass, rc.harmonyMaxBelow);
    return rc.harmonyMaxBelow;
  }
};

bool in_triad(const At& a, double x) { return contains(a.triad, pitch_class(x)); }

// Five octave placements of each class around each reference, reference by reference, without repeats.
std::vector<double> placements(std::initializer_list<double> refs, std::initializer_list<double> classes) {
  std::vector<double> out;
  for (const double x : refs) {
    // The order of the list matters: a later candidate replaces the best only when strictly
    // better, so on a tie the one from the earlier reference stays.
    const double o = std::floor(x / 12);
    for (const double q : classes) {
      // Reference 55 has octave 4, so class 0 gives 24, 36, 48, 60 and 72. The lists reach well
      // past the wanted range and the callers' range tests trim them.
      for (double k = -2; k <= 2; ++k) add_unique(out, q + 12 * (o + k));
    }
  }
  return out;
}

// The note of voice v sounding with the melody note: one already sounding at the onset (latest start first),
// else the earliest later start. Of a voice whose starts and ends ascend, only the run of notes that can overlap the
// melody note is read.
std::optional<std::size_t> note_at(Pass& pass, std::size_t v, const At& a) {
  const std::vector<types::Note>& notes = pass.voices[v].notes;
  std::size_t first = 0;
  std::size_t last = notes.size();
  if (pass.ascends(v)) {
    const std::span<const types::Note> run = final_export_windowing::overlapping_run(notes, a.s, a.e);
    // The run is a view into notes, so the distance between the data pointers is the index of its
    // first note.
    first = static_cast<std::size_t>(run.data() - notes.data());
    last = first + run.size();
    // Every note of the run overlaps the melody note, and their starts ascend.
    if (!std::isnan(a.s) && !std::isnan(a.e))
      return note_spans::speaking_among(first, last, a.s + 1e-6, 1e-6, [&](std::size_t k) { return notes[k].start; });
  }
  // Reached when the voice's times do not ascend or a melody time is NaN; the scan then applies
  // the choice rule by hand.
  std::optional<std::size_t> choice;
  for (std::size_t k = first; k < last; ++k) {
    const auto& n = notes[k];
    // The margin of 1e-6 keeps out a note that merely touches the melody note at either end.
    if (!(n.start < a.e - 1e-6 && note_end(n) > a.s + 1e-6)) continue;
    if (!choice) {
      choice = k;
      continue;
    }
    const double cur = notes[*choice].start;
    const bool n_on = n.start <= a.s + 1e-6;
    const bool c_on = cur <= a.s + 1e-6;
    // With a melody note from 4 to 6 and overlapping notes starting at 3, 3.5 and 5, the one at
    // 3.5 wins. Starts within 1e-6 of each other keep the earlier index.
    if ((n_on && !c_on) || (n_on && c_on && n.start > cur + 1e-6) || (!n_on && !c_on && n.start < cur - 1e-6))
      choice = k;
  }
  return choice;
}

// Cuts the found note at the melody note's start and end; returns the index of the part sounding with it.
std::size_t align(std::vector<types::Note>& notes, std::size_t k, const At& a) {
  // The front cut comes first and moves k to the later part; the back cut then leaves k on its
  // front part. A note from 0 to 8 against a melody note from 2 to 4 becomes 0 to 2, 2 to 4 and 4
  // to 8, with k on the middle one. The cuts remain even if the caller then keeps the pitch.
  if (notes[k].start < a.s - 1e-6) k = split_note_at_time(notes, k, a.s).second;
  if (note_end(notes[k]) > a.e + 1e-6) split_note_at_time(notes, k, a.e);
  return k;
}

// The shared N gives both tuples the same length at compile time, so no element drops out of the
// comparison.
template <std::size_t N>
bool better(const std::array<double, N>& candidate, const std::array<double, N>& best) {
  return tuple_is_better(candidate, best);
}

// Counts the triad classes still unheard, out of three when the melody supplies one and out of two
// when it does not. With triad 0, 4, 7 and a melody of class 0, two harmony notes of class 7 cover
// two classes, so the result is 1.
double missing(const At& a, double c0, double c1) {
  std::vector<double> cover;
  add_unique(cover, pitch_class(c0));
  add_unique(cover, pitch_class(c1));
  if (a.chord_tone) add_unique(cover, pitch_class(a.m));
  double covered = 0;
  for (const double q : a.triad) covered += contains(cover, q) ? 1 : 0;
  return std::max(0.0, (a.chord_tone ? 3.0 : 2.0) - covered);
}

// One voice below: root or fifth, a fourth under the melody, for a non-chord or rubbing note.
void one_voice_below(Pass& pass, const At& a) {
  auto& notes = pass.voices[0].notes;
  const auto found = note_at(pass, 0, a);
  if (!found) return;
  const std::size_t k = align(notes, *found, a);
  const double h = notes[k].pitch;
  const double d = a.m - h;
  // A chord tone stays unless it rubs from below within 8 semitones. Over triad 0, 4, 7, melody 62
  // against 60 is 2 apart and goes on to the search.
  if (in_triad(a, h) && !(0 < d && d <= 8 && in_h5(cls(std::fabs(d))))) return;
  const double root = a.triad[0];
  const double fifth = a.triad[2];
  const double m = a.m;
  // The lowest allowed pitch rises with the melody: 34 for melody 48, 40 for melody 60.
  const double floor = m <= 42 ? 31 : m <= 46 ? 33 : m <= 50 ? 34 : m <= 55 ? 35 : 40;
  // The seed is worse than any real score, as the first element of a candidate is 0 or 1, so the
  // first acceptable one is taken.
  std::array<double, 3> best{99, 99, kInf};
  std::optional<double> choice;
  for (const double c : placements({m - 5, m - 7, m - 8, m - 9, m - 12, h}, {root, fifth})) {
    const double pc = pitch_class(c);
    if (!(c < m && c >= floor && c <= pass.below_ceiling(0) && (pc == root || pc == fifth) && pass.in_scale(c)))
      continue;
    if (harsh_within(m - c, 8, in_h5)) continue;
    // Being the root outranks distance. For melody 62 with root 0 and fifth 7, 48 scores 0, 9 and
    // 55 scores 1, 2, so 48 wins when range and scale allow both.
    const std::array<double, 3> score{pc == root ? 0.0 : 1.0, std::fabs((m - c) - 5), std::fabs(c - h)};
    if (better(score, best)) {
      best = score;
      choice = c;
    }
  }
  if (choice && best[0] < 99) notes[k].pitch = *choice;
}

// Both sides, melody off the chord: a below voice crowding the melody goes onto root or fifth far under it.
void both_sides(Pass& pass, const At& a, const std::vector<std::pair<std::size_t, std::size_t>>& found) {
  const auto& rc = pass.args.rangeContext;
  // Each pair is a voice index and a note index within that voice.
  std::optional<std::pair<std::size_t, std::size_t>> above;
  std::optional<std::pair<std::size_t, std::size_t>> below;
  for (const auto& f : found) {
    const double p = pass.voices[f.first].notes[f.second].pitch;
    const bool side_above = rc.placement && rp::get_voice_dir(rc, f.first) == rp::VoiceDir::Above;
    if (!above && (p > a.m || (p == a.m && side_above))) above = f;
  }
  for (const auto& f : found) {
    const double p = pass.voices[f.first].notes[f.second].pitch;
    // A unison with the melody has no side by pitch, so the voice's direction decides; with no
    // placement in the context it counts as below.
    const bool side_below = !rc.placement || rp::get_voice_dir(rc, f.first) == rp::VoiceDir::Below;
    if (!below && (p < a.m || (p == a.m && side_below))) below = f;
  }
  if (!above || !below) return;
  // These references stay valid because nothing is inserted into either voice before the final
  // write. A cut made after this point could move the notes and leave them dangling.
  double& pa_ref = pass.voices[above->first].notes[above->second].pitch;
  double& pb_ref = pass.voices[below->first].notes[below->second].pitch;
  const double pa = pa_ref;
  const double pb = pb_ref;
  const double m = a.m;
  // Only the lower voice's closeness starts a repair; a gap of 3 or more below the melody leaves
  // both notes alone.
  if (!(m - pb <= 2)) return;
  const std::size_t vb = below->first;
  // Both caps widen to the present pitch, so a note already past its limit can still be kept as a
  // candidate.
  const double above_cap = math_max(rc.harmonyMaxAbove, pa);
  const double below_cap = math_max(pass.below_ceiling(vb), pb);
  const double below_floor =
      static_cast<double>(vb) == pass.args.rangeContext.bassVoiceIdx ? pass.args.harmonyMinPitchBass
                                                                      : pass.args.harmonyMinPitchUpper;
  const double root = a.triad[0];
  const double fifth = a.triad[2];
  std::array<double, 5> best{99, 99, 99, 99, kInf};
  std::optional<std::pair<double, double>> choice;
  const auto cbs = placements({m - 9, m - 12, m - 14, pb}, {root, fifth});
  for (const double ca : placements({m + 3, m + 4, m + 5, m + 7, pa}, {root, fifth})) {
    if (!(ca <= above_cap && ca > m && ca >= pass.args.harmonyMinPitchUpper && in_triad(a, ca) && pass.in_scale(ca)))
      continue;
    if (!(ca - m >= 3) || harsh_within(ca - m, 8, in_h3)) continue;
    for (const double cb : cbs) {
      if (!(cb < ca && cb < m && cb <= below_cap && cb >= below_floor && in_triad(a, cb) && pass.in_scale(cb)))
        continue;
      if (!(m - cb >= 7) || harsh_within(m - cb, 12, in_h3) || !clean_span(ca - cb)) continue;
      const double rank = pitch_class(cb) == fifth ? 0 : pitch_class(cb) == root ? 1 : 2;
      // The three distance targets agree, as 14 + 3 = 17. For melody 62 with root 0 and fifth 7,
      // the pair 67 and 48 scores 0, 2, 2. After these, a fifth in the lower voice beats a root,
      // and the least total movement comes last.
      const std::array<double, 5> score{std::fabs((m - cb) - 14), std::fabs((ca - m) - 3), std::fabs((ca - cb) - 17),
                                        rank, std::fabs(ca - pa) + std::fabs(cb - pb)};
      if (better(score, best)) {
        best = score;
        choice = std::pair<double, double>{ca, cb};
      }
    }
  }
  if (choice && best[0] < 99) {
    pa_ref = choice->first;
    pb_ref = choice->second;
  }
}

// p follows voice order, not height: two_below passes the higher pitch first, two_above the lower.
void write_pair(std::vector<types::Note>& n0, std::size_t k0, std::vector<types::Note>& n1, std::size_t k1,
                std::pair<double, double> p) {
  n0[k0].pitch = p.first;
  n1[k1].pitch = p.second;
}

// Two voices below: a faulty pair is re-chosen; a pair holding the third may move onto root and fifth.
void two_below(Pass& pass, const At& a, std::size_t k0, std::size_t k1) {
  auto& n0 = pass.voices[0].notes;
  auto& n1 = pass.voices[1].notes;
  // Each index belongs to its own voice, so cutting voice 0 does not shift k1. The pitches are
  // read only after both cuts, through the new indices.
  k0 = align(n0, k0, a);
  k1 = align(n1, k1, a);
  const double p0 = n0[k0].pitch;
  const double p1 = n1[k1].pitch;
  const double m = a.m;
  // Voice 0 must lie between voice 1 and the melody. The lower voice is tested over a wider
  // window, 12 semitones against 8.
  const bool healthy = p1 < p0 && p0 < m && in_triad(a, p0) && in_triad(a, p1) &&
                       !harsh_within(m - p0, 8, in_h5) && !harsh_within(m - p1, 12, in_h5);
  const double root = a.triad[0];
  const double third = a.triad[1];
  const double fifth = a.triad[2];
  const auto& args = pass.args;
  if (!healthy) {
    const double min_gap = a.chord_tone ? 4 : 3;
    const double K = a.chord_tone ? 8 : 7;
    // Voice 1 gets the bass floor only when it is the bass voice; otherwise the floor for upper
    // voices holds.
    const double floor1 = args.rangeContext.bassVoiceIdx == 1 ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
    const auto c1s = placements({m - 7, m - 8, m - 9, m - 10, m - 12, p1}, {root, third, fifth});
    std::array<double, 6> best{99, 99, 99, 99, 99, kInf};
    std::optional<std::pair<double, double>> choice;
    for (const double c0 : placements({m - 4, m - 5, m - 7, m - 9, p0}, {root, third, fifth})) {
      if (!(c0 < m && c0 >= args.harmonyMinPitchUpper && c0 <= pass.below_ceiling(0) && in_triad(a, c0) &&
            pass.in_scale(c0)))
        continue;
      for (const double c1 : c1s) {
        const double g = c0 - c1;
        if (!(c1 < c0 && c1 < m && c1 >= floor1 && c1 <= pass.below_ceiling(1) && in_triad(a, c1) &&
              pass.in_scale(c1) && g >= min_gap))
          continue;
        if (!(m - c0 >= 3) || harsh_within(m - c0, 8, in_h5) || !(m - c1 >= 7) || harsh_within(m - c1, 12, in_h5) ||
            !clean_span(g))
          continue;
        const bool rf = contains(std::array<double, 2>{pitch_class(c0), pitch_class(c1)}, root) &&
                        contains(std::array<double, 2>{pitch_class(c0), pitch_class(c1)}, fifth);
        // Root with fifth is preferred only under a chord tone. For other melody notes the mark is
        // 1 throughout and decides nothing.
        const double mark = !a.chord_tone ? 1 : (rf ? 0 : 1);
        // Melody 64 on triad 0, 4, 7 with the pair 60 and 55 scores 0, 0, 1, 0, 0: nothing
        // missing, 4 below as wanted, 9 where 8 is wanted, root with fifth, and a gap of 5.
        const std::array<double, 6> score{missing(a, c0, c1), std::fabs((m - c0) - 4), std::fabs((m - c1) - K),
                                          mark, std::fabs(g - 5), std::fabs(c0 - p0) + std::fabs(c1 - p1)};
        if (better(score, best)) {
          best = score;
          choice = std::pair<double, double>{c0, c1};
        }
      }
    }
    // A pair found here ends the repair. With none, a faulty pair still gets the second search if
    // it holds the third.
    if (choice) {
      write_pair(n0, k0, n1, k1, *choice);
      return;
    }
  }
  // A pair without the third has nothing to gain from the wider spacing searched next. A healthy
  // pair with it can still move: under melody 64 on triad 0, 4, 7, 60 and 52 become 55 and 48 if
  // the ranges and scale allow.
  if (!(pitch_class(p0) == third || pitch_class(p1) == third)) return;
  const auto c1s = placements({m - 12, m - 14, m - 17, p1}, {root, fifth});
  std::array<double, 5> best{1, 99, 99, 99, kInf};
  std::optional<std::pair<double, double>> choice;
  for (const double c0 : placements({m - 7, m - 8, m - 9, p0}, {root, fifth})) {
    if (!(c0 < m && c0 >= args.harmonyMinPitchUpper && c0 <= pass.below_ceiling(0) && in_triad(a, c0) &&
          pass.in_scale(c0) && pitch_class(c0) != third))
      continue;
    for (const double c1 : c1s) {
      const double g = c0 - c1;
      if (!(c1 >= args.harmonyMinPitchBass && c1 < c0 && c1 < m && c1 <= pass.below_ceiling(1) && in_triad(a, c1) &&
            pass.in_scale(c1) && pitch_class(c1) != third))
        continue;
      if (!(m - c1 >= 9 && m - c0 >= 7 && g >= 5) || harsh_within(m - c0, 8, in_h3) ||
          harsh_within(m - c1, 12, in_h3) || !clean_span(g))
        continue;
      const std::array<double, 2> pcs{pitch_class(c0), pitch_class(c1)};
      const double both = contains(pcs, root) && contains(pcs, fifth) ? 0 : 1;
      const std::array<double, 5> score{both, std::fabs((m - c0) - 9), std::fabs((m - c1) - 14), std::fabs(g - 5),
                                        std::fabs(c0 - p0) + std::fabs(c1 - p1)};
      if (better(score, best)) {
        best = score;
        choice = std::pair<double, double>{c0, c1};
      }
    }
  }
  // The seed starts with 1, so a pair lacking root or fifth can become the choice for a while.
  // Only a leading 0, with both present, may be written.
  if (choice && best[0] < 1) write_pair(n0, k0, n1, k1, *choice);
}

// Two voices above: a crossed or crowding pair is re-chosen, with a fallback by distance when the search finds none.
void two_above(Pass& pass, const At& a, std::size_t k0, std::size_t k1) {
  auto& n0 = pass.voices[0].notes;
  auto& n1 = pass.voices[1].notes;
  k0 = align(n0, k0, a);
  k1 = align(n1, k1, a);
  const double p0 = n0[k0].pitch;
  const double p1 = n1[k1].pitch;
  const double m = a.m;
  // An ordered pair above a chord tone is kept whatever its spacing. Off the chord, either voice
  // within 2 semitones of the melody is enough to search again.
  if ((m < p0 && p0 < p1) && !(!a.chord_tone && (p0 - m <= 2 || p1 - m <= 2))) return;
  const auto& args = pass.args;
  const double root = a.triad[0];
  const double third = a.triad[1];
  const double fifth = a.triad[2];
  // The caps rise with the melody, by 12 and 17 semitones, so a high melody note still leaves room
  // above it.
  const double cap0 = math_max(args.rangeContext.harmonyMaxAbove, m + 12);
  const double cap1 = math_max(args.rangeContext.harmonyMaxAbove, m + 17);
  const auto c1s = placements({m + 7, m + 9, m + 12, m + 15, m + 17, p1}, {root, third, fifth});
  std::array<double, 5> best{99, 99, 99, 99, kInf};
  std::optional<std::pair<double, double>> choice;
  for (const double c0 : placements({m + 4, m + 5, m + 7, m + 9, p0}, {root, third, fifth})) {
    if (!(c0 > m && c0 <= cap0 && c0 >= args.harmonyMinPitchUpper && in_triad(a, c0) && pass.in_scale(c0))) continue;
    for (const double c1 : c1s) {
      const double u0 = c0 - m;
      const double u1 = c1 - m;
      const double g = c1 - c0;
      if (!(c1 > c0 && c1 <= cap1 && in_triad(a, c1) && pass.in_scale(c1))) continue;
      if (!(u1 >= 7 && u0 >= 4 && g >= 3) || harsh_within(u0, 8, in_h5) || harsh_within(u1, 8, in_h5) ||
          !clean_span(g))
        continue;
      // A blocked third ranks just behind missing classes, so it is used when avoiding it would
      // leave more of the triad unheard.
      const double mark = a.third_blocked && (pitch_class(c0) == third || pitch_class(c1) == third) ? 1 : 0;
      // For melody 62 on triad 0, 4, 7, the pair 67 and 72 scores 0, 0, 0, 1: both needed classes
      // sound, no third is present, 5 is exact, and 10 stands where 9 is wanted.
      const std::array<double, 5> score{missing(a, c0, c1), mark, std::fabs(u0 - 5), std::fabs(u1 - 9),
                                        std::fabs(c0 - p0) + std::fabs(c1 - p1)};
      if (better(score, best)) {
        best = score;
        choice = std::pair<double, double>{c0, c1};
      }
    }
  }
  if (choice) {
    write_pair(n0, k0, n1, k1, *choice);
    return;
  }
  std::vector<double> P;
  // This goes class by class, where placements goes reference by reference. The stable sort keeps
  // this order on equal keys, so swapping the loops could change which pair is found first.
  for (const double q : a.triad) {
    for (const double r : {m + 4, m + 7, m + 9, m + 12, m + 15}) {
      const double o = std::floor(r / 12);
      for (double k = -2; k <= 2; ++k) add_unique(P, q + 12 * (o + k));
    }
  }
  std::vector<double> kept;
  for (const double c : P) {
    // Both voices share the higher cap here, which lets the lower one stand above the cap0 of the
    // first search.
    if (c > m && c >= args.harmonyMinPitchUpper && c <= cap1 && pass.in_scale(c)) kept.push_back(c);
  }
  // Low keys lie near m + 7 and near the old pitch of voice 0. With melody 62 and p0 at 64, 67
  // gets 2 + 3 = 5 and 72 gets 3 + 8 = 11.
  const auto key = [&](double c) { return std::fabs(c - (m + 7)) + std::fabs(c - p0); };
  std::stable_sort(kept.begin(), kept.end(), [&](double x, double y) { return key(x) < key(y); });
  // Writing i + 1 on the left avoids the unsigned wrap that size() - 1 would give on an empty
  // list.
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    const double x = kept[i];
    const double ua = x - m;
    if (ua < 4 || harsh_within(ua, 8, in_h5)) continue;
    for (std::size_t j = i + 1; j < kept.size(); ++j) {
      const double y = kept[j];
      const double ub = y - m;
      const double g = y - x;
      // The list is sorted by key, not by height, so y may lie below x. The test g < 3 drops such
      // a pair and keeps voice 0 the lower.
      if (g < 3 || harsh_within(ub, 8, in_h5) || !clean_span(g)) continue;
      write_pair(n0, k0, n1, k1, {x, y});
      return;
    }
  }
}

}  // namespace

// False means worse or equal, which is why the searches keep the earliest of equal candidates. An
// early element outweighs all later ones: 0, 9, 12 beats 1, 2, 5.
bool tuple_is_better(std::span<const double> candidate, std::span<const double> best) {
  for (std::size_t k = 0; k < candidate.size() && k < best.size(); ++k) {
    if (best[k] > candidate[k] + 1e-6) return true;
    if (candidate[k] > best[k] + 1e-6) return false;
  }
  return false;
}

std::pair<bool, std::size_t> split_note_at_time(std::vector<types::Note>& notes, std::size_t index, double x) {
  if (index >= notes.size()) return {false, index};
  // A copy is needed, because the duration is overwritten and the insert may move the notes while
  // the old values are still in use.
  const types::Note note = notes[index];
  const double end = note_end(note);
  if (!(x > note.start + 1e-6 && x < end - 1e-6)) return {false, index};
  notes[index].duration = x - note.start;
  types::Note second = note;
  second.start = x;
  second.duration = end - x;
  // Notes after the cut move up by one index, so indices held for them in this voice go stale. The
  // larger size is also what makes Pass::ascends check the order again. A note of length 8 from 0,
  // cut at 2, leaves durations 2 and 6.
  notes.insert(notes.begin() + static_cast<std::ptrdiff_t>(index) + 1, second);
  return {true, index + 1};
}

// Re-pitches the harmony notes of each melody note whose sound against it is not a clean triad; cuts notes to the
// melody note's span first.
void run_output_adapter_basic_triads_final_machine_clear_rescue_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriadsFinalMachineClearRescueArgs& args) {
  // An absent preset compares unequal to the text, so it also ends the pass here.
  if (args.preset != "basic-triads" || !args.placement || voice_count < 1 || voice_count > 2) return;
  if (voices.size() != voice_count || args.melodyNotes.empty()) return;
  Pass pass{args, voices, {}, {}, {}};
  if (args.scalePitchClasses) {
    for (const double x : *args.scalePitchClasses) add_unique(pass.scale, pitch_class(x));
  }
  const std::string_view placement = *args.placement;
  const double count = static_cast<double>(voice_count);
  double above = 0;
  // A count given in the context takes precedence over the one derived from placement.
  if (args.rangeContext.aboveVoiceCount) {
    above = *args.rangeContext.aboveVoiceCount;
  } else if (placement == "both") {
    above = 1;
  } else if (placement == "above") {
    above = count;
  }
  // NaN is tested separately because std::min would return count for it. A count out of range is
  // clamped: 3 above with two voices becomes 2, which is not one.
  const bool one_above = !std::isnan(above) && std::max(0.0, std::min(count, above)) == 1;

  for (std::size_t i = 0; i < args.melodyNotes.size(); ++i) {
    const types::Note& mel = args.melodyNotes[i];
    // Roots and qualities are matched to melody notes by index; a note without a root is skipped,
    // while one without a quality is taken as major.
    if (!args.chordRoots || i >= args.chordRoots->size() || !(*args.chordRoots)[i]) continue;
    At a;
    a.m = mel.pitch;
    a.s = mel.start;
    a.e = mel.duration > 0 ? mel.start + mel.duration : mel.start + 0.01;
    std::optional<std::string_view> quality;
    if (args.chordQualities && i < args.chordQualities->size() && (*args.chordQualities)[i])
      quality = *(*args.chordQualities)[i];
    const double r = pitch_class(*(*args.chordRoots)[i]);
    const double third = quality == "minor" || quality == "diminished" ? 3 : 4;
    const double fifth = quality == "diminished" ? 6 : quality == "augmented" ? 8 : 7;
    a.triad = {r, pitch_class(r + third), pitch_class(r + fifth)};
    a.chord_tone = contains(a.triad, pitch_class(a.m));
    a.third_blocked = !a.chord_tone &&
                      chordal_melody_blockers::is_chordal_melody_blocked_pc(a.triad, true, a.m, a.triad[1], a.triad[1]);
    if (placement == "below" && voice_count == 1) {
      one_voice_below(pass, a);
      continue;
    }
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t v = 0; v < voice_count; ++v) {
      if (const auto k = note_at(pass, v, a)) found.emplace_back(v, *k);
    }
    // Both voices must sound with the melody note, so a single voice placed above or on both sides
    // is left unchanged.
    if (found.size() != 2) continue;
    if (placement == "below") {
      // The loop above adds voices in order, so with two entries found[0] is voice 0 and found[1]
      // is voice 1.
      two_below(pass, a, found[0].second, found[1].second);
    } else if (placement == "above") {
      two_above(pass, a, found[0].second, found[1].second);
    } else if (placement == "both" && one_above && !a.chord_tone) {
      both_sides(pass, a, found);
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_final_machine_clear_rescue
