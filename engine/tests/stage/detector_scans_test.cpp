// The motion and member detectors against plain scans of the same rules, on
// parts that are ordered, overlapping, start together, hold over onsets,
// rest, carry NaN pitches or come out of order, read through the onset
// index and without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "stage/detectors.hpp"
#include "stage/members.hpp"
#include "song/onsets.hpp"
#include "stage_test_support.hpp"
#include "tessiro/panic.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace fl = vls::faults;
namespace vm = vls::model;
namespace ctx = vls::context;

namespace {

// NaN compares false with everything, itself included, so the scans below order their tests so
// that a NaN pitch fails them and adds nothing to a count.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Zero and NaN both give 0, because both comparisons are false. Two NaN moves therefore pass as
// the same direction in parallels_scan, but the interval before or after is then NaN too and
// matches neither 0 nor 7.
int sign_of(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
// The distance is rounded before it is reduced, so direction is ignored and compound intervals
// fold: 67 over 48 is 19 and gives 7, while 60 over 48 gives 0 just as a unison does. From 72 to
// 59.6 is 12.4, which rounds to 12 and counts as an octave.
double class_of(double a, double b) {
  const double r = std::round(std::fabs(a - b));
  return std::fmod(r, 12.0);
}

// With a repeated identity the earliest entry wins; nullopt means that identity does not sound in
// the vertical.
std::optional<std::size_t> first_with(const fl::Vertical& v, std::size_t identity) {
  for (std::size_t k = 0; k < v.size(); ++k)
    if (v[k].second == identity) return k;
  return std::nullopt;
}

// Parallels by identity, every pair looked up afresh.
std::uint64_t parallels_scan(const fl::Vertical& previous, const fl::Vertical& current, bool octaves_only) {
  std::uint64_t n = 0;
  // Pairs are formed by position in the earlier vertical, not by identity, so a repeated identity
  // takes part once per entry, each time matched to the same first entry of the later vertical.
  // Identities 0, 1, 1 at 60, 48, 48 moving to 62, 50, 43 give three pairs: the second 48 is also
  // matched to 50, never to 43.
  for (std::size_t i = 0; i < previous.size(); ++i) {
    for (std::size_t j = i + 1; j < previous.size(); ++j) {
      const auto ci = first_with(current, previous[i].second);
      const auto cj = first_with(current, previous[j].second);
      if (!ci || !cj) continue;
      const double di = current[*ci].first - previous[i].first;
      const double dj = current[*cj].first - previous[j].first;
      // A held pitch is no motion, and contrary motion is left out here: both voices must move the
      // same way.
      if (di == 0 || dj == 0 || sign_of(di) != sign_of(dj)) continue;
      const double before = class_of(previous[i].first, previous[j].first);
      const double after = class_of(current[*ci].first, current[*cj].first);
      // The interval must be the same kind on both sides, so an octave going to a fifth does not
      // count. For 60, 48, 55 moving to 62, 50, 57, the pair 60/48 is an octave and 55/48 a fifth
      // at both ends: 2 in all, or 1 with octaves_only.
      if ((before == 0 && after == 0) || (!octaves_only && before == 7 && after == 7)) ++n;
    }
  }
  return n;
}

// Needs a non-empty vertical, which crossings_scan has ensured by finding its parts there first.
// Ties count, so several voices can share an extreme. A NaN in a later entry is passed over by min
// and max; a NaN in the first entry stays in lo and hi, and then no pitch is an extreme.
bool extreme_in(const fl::Vertical& v, double pitch) {
  double lo = v[0].first;
  double hi = v[0].first;
  for (const auto& e : v) {
    lo = std::min(lo, e.first);
    hi = std::max(hi, e.first);
  }
  return pitch == lo || pitch == hi;
}

// Crossings from the two verticals, tune included in the extremes.
std::pair<std::uint64_t, std::uint64_t> crossings_scan(const vm::SongView& song, const std::vector<vm::Part>& parts,
                                                       std::size_t t, std::size_t above) {
  // The first onset has no earlier vertical to compare with, and an onset past the tune has none
  // of its own.
  if (t == 0 || t >= song.tune.size()) return {0, 0};
  const fl::Vertical before = fl::parts_at(song, parts, t - 1);
  const fl::Vertical now = fl::parts_at(song, parts, t);
  std::uint64_t outer = 0, inner = 0;
  for (std::size_t y = 0; y < parts.size(); ++y) {
    for (std::size_t b = y + 1; b < parts.size(); ++b) {
      // Only parts on the same side of the split are compared. An `above` of 0 or of the part
      // count puts all parts on one side, so every pair is looked at.
      if ((y < above) != (b < above)) continue;
      // Part y is looked up under identity y + 1. A part must sound at both onsets to cross, so
      // resting in either one drops the pair.
      const auto y0 = first_with(before, y + 1), b0 = first_with(before, b + 1);
      const auto y1 = first_with(now, y + 1), b1 = first_with(now, b + 1);
      if (!y0 || !b0 || !y1 || !b1) continue;
      const double py = before[*y0].first, pb = before[*b0].first, cy = now[*y1].first, cb = now[*b1].first;
      // The order must be strictly reversed. Meeting in a unison at either onset is no crossing,
      // and a NaN fails every comparison.
      if (!((py > pb && cb > cy) || (pb > py && cy > cb))) continue;
      // One extreme pitch among the four is enough for an outer crossing. With the tune at 72 and
      // a low part at 48, parts going from 60 and 55 to 52 and 57 cross as inner; without the low
      // part, 55 and 52 are the lowest pitches and the same crossing is outer.
      if (extreme_in(before, py) || extreme_in(before, pb) || extreme_in(now, cy) || extreme_in(now, cb))
        ++outer;
      else
        ++inner;
    }
  }
  return {outer, inner};
}

// Compares raw values without reducing them, so a listed 12 does not match class 0. The odd chords
// in the tests below depend on this.
bool listed(const std::vector<vm::PitchClass>& set, vm::PitchClass p) {
  return std::find(set.begin(), set.end(), p) != set.end();
}

// Two leaps of at least a minor sixth in a row, onset by onset, unless an
// arpeggio of one held chord.
std::uint64_t leap_pairs_scan(const vm::SongView& song, const std::vector<vm::Part>& parts, std::size_t first,
                              std::size_t last) {
  // Without this return, size() - 1 below would wrap around for an empty tune.
  if (song.tune.empty()) return 0;
  std::uint64_t count = 0;
  const std::size_t stop = std::min(last, song.tune.size() - 1);
  // Each window looks back two onsets, so counting cannot start before onset 2 even when the range
  // does. The two earlier onsets may lie before `first`.
  for (std::size_t t = std::max<std::size_t>(first, 2); t <= stop; ++t) {
    // There can be fewer chords than onsets. A null here makes `holds` false, and that in turn
    // keeps the later chord(t)-> from being reached.
    const auto chord = [&](std::size_t i) { return i < song.chords.size() ? &song.chords[i] : nullptr; };
    const bool holds = chord(t - 2) && chord(t - 1) && chord(t) && vm::same_plan(*chord(t - 2), *chord(t - 1)) &&
                       vm::same_plan(*chord(t - 1), *chord(t));
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const vm::StageNote* a = ctx::sounding_at(song, parts, p, t - 2);
      const vm::StageNote* b = ctx::sounding_at(song, parts, p, t - 1);
      const vm::StageNote* c = ctx::sounding_at(song, parts, p, t);
      // A rest at any of the three onsets breaks the pair; the leap is not carried over it.
      if (!a || !b || !c) continue;
      const double m1 = b->pitch - a->pitch, m2 = c->pitch - b->pitch;
      // The limit sits just under 8 semitones so that rounding error in a difference does not lose
      // a leap of exactly 8. Negating the whole condition also makes a NaN move skip, which
      // testing for a smaller value would not do.
      if (!(std::fabs(m1) >= 7.999999999 && std::fabs(m2) >= 7.999999999)) continue;
      // An arpeggio needs the held chord, one direction and all three pitches in the chord. Under
      // a held C major, 48, 60, 72 is exempt, while 48, 67, 48 turns back and is counted.
      const bool arpeggio = holds && sign_of(m1) == sign_of(m2) && listed(chord(t)->pcs, vm::pc(a->pitch)) &&
                            listed(chord(t)->pcs, vm::pc(b->pitch)) && listed(chord(t)->pcs, vm::pc(c->pitch));
      if (!arpeggio) ++count;
    }
  }
  return count;
}

// Random pitches around middle C, repeats, octaves and fifths frequent, a NaN
// now and then.
struct Draw {
  // The seed is fixed and numbers are taken straight from the generator, whose sequence the C++
  // standard fixes, rather than through a library distribution, whose results may differ between
  // implementations. Every new Draw therefore repeats the same sequence.
  std::mt19937 rng{20261228u};
  // n must not be 0, since it is the divisor.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
  double pitch() {
    static constexpr double kPitches[] = {48, 52, 55, 60, 60, 64, 67, 67, 72, 74, 79, 84, 59.6, 40};
    // A NaN uses up one number and a normal pitch two, so changing this test or its odds shifts
    // everything drawn afterwards.
    if (below(40) == 0) return kNaN;
    return kPitches[below(std::size(kPitches))];
  }
};

// One part of the given shape over `onsets` one-beat onsets.
vm::Part shaped(Draw& d, int shape, std::size_t onsets) {
  // Exactly one shape applies to a whole part. How many numbers are drawn depends on the shape, so
  // editing one case changes the parts and songs that come after it in the draw.
  vm::Part p;
  for (std::size_t i = 0; i < onsets; ++i) {
    const double t = static_cast<double>(i);
    switch (shape) {
      case 0:  // one note per onset
        p.push_back({d.pitch(), t, 1});
        break;
      case 1:  // held over two onsets
        // Odd onsets get no note of their own and are covered by the one before. With an odd
        // number of onsets the last note runs one beat past the tune.
        if (i % 2 == 0) p.push_back({d.pitch(), t, 2});
        break;
      case 2:  // rests
        if (d.below(3) != 0) p.push_back({d.pitch(), t, 1});
        break;
      case 3:  // a second note starting inside the first
        p.push_back({d.pitch(), t, 1});
        // The extra note lasts until t + 1.5 and so is still sounding at the next onset, where it
        // competes with the note that starts there.
        if (d.below(2) == 0) p.push_back({d.pitch(), t + 0.5, 1});
        break;
      default:  // two notes starting together
        p.push_back({d.pitch(), t, 1});
        // Equal starts leave only the position in the part to decide which note sounds. A length
        // of 2 also reaches over the next onset. The braces matter: they evaluate left to right,
        // so the pitch is always drawn before the length.
        if (d.below(2) == 0) p.push_back({d.pitch(), t, d.below(2) == 0 ? 1.0 : 2.0});
        break;
    }
  }
  // Reversing puts the latest note first, so a lookup that assumes ascending starts would give
  // other answers than the scan. The coin is tossed only for this shape.
  if (shape == 2 && d.below(2) == 0) std::reverse(p.begin(), p.end());  // out of order
  return p;
}

struct Case {
  vm::Song song;
  std::vector<vm::Part> parts;
};

// The case's song through a view without the onset index, then with it.
template <class F>
void each_view(const Case& c, F&& f) {
  // The index is built from the case's own parts. Several callbacks also ask about the widened
  // list through it, so the answers must hold when the parts asked about are not the ones indexed.
  const ctx::OnsetIndex index = ctx::OnsetIndex::build(c.song.tune, c.parts);
  vm::SongView indexed = c.song.view();
  // The view points at a local index, so a callback must not keep the view after it returns.
  indexed.onsets = &index;
  for (const vm::SongView& view : {c.song.view(), indexed}) f(view);
}

// Onset ranges from each onset: one onset, three, to the end and past it.
template <class F>
void each_range(std::size_t onsets, F&& f) {
  // For 3 onsets and first = 2 the ends are 2, 4, 2 and 6, so ranges that run past the tune are
  // asked as well and must be cut off at its last onset. No range ends before it starts.
  for (std::size_t first = 0; first < onsets; ++first)
    for (const std::size_t last : {first, first + 2, onsets - 1, onsets + 3}) f(first, last);
}

// Twenty parts, the case's own over and over: more than a detector keeps on
// the stack or a lookup keeps rows for.
std::vector<vm::Part> widened(const std::vector<vm::Part>& parts) {
  // The part list must not be empty because its size is the divisor; cases() draws at least one
  // part. The repeated parts move in unison with each other, which adds many parallels.
  std::vector<vm::Part> wide;
  for (std::size_t k = 0; k < 20; ++k) wide.push_back(parts[k % parts.size()]);
  return wide;
}

std::vector<Case> cases() {
  // The generator is local, so each call returns the same 160 cases and the tests share their data
  // without sharing state.
  Draw d;
  std::vector<Case> out;
  const std::vector<vm::PlannedChord> plans = {stage_test::chord({0, 4, 7}, 0, "major"),
                                               stage_test::chord({7, 11, 2, 5}, 7, "major"),
                                               stage_test::chord({9, 0, 4}, 9, "minor")};
  for (int round = 0; round < 160; ++round) {
    // Gives 3 to 8 onsets, enough for the two onsets that leap_pairs looks back and for n - 1
    // never to wrap.
    const std::size_t onsets = 3 + d.below(6);
    std::vector<vm::TuneNote> tune;
    std::vector<vm::PlannedChord> chords;
    for (std::size_t i = 0; i < onsets; ++i) {
      tune.push_back({d.pitch(), static_cast<double>(i), 1});
      // The first plan comes up about two times in three: half the draws pick it outright and a
      // third of the rest land on it. That makes the same chord often stand on several onsets in a
      // row, which the arpeggio exemption and the member window need.
      chords.push_back(plans[d.below(2) == 0 ? 0 : d.below(3)]);
    }
    if (round % 7 == 0) chords.pop_back();  // fewer chords than onsets
    Case c{stage_test::song(tune, chords), {}};
    const std::size_t parts = 1 + d.below(4);
    for (std::size_t p = 0; p < parts; ++p) c.parts.push_back(shaped(d, static_cast<int>(d.below(5)), onsets));
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

// Runs hand-made verticals first and then all neighbouring onsets of the draw, each with and
// without fifths. The table reaches inputs the draw does not produce, such as repeated identities
// and pitches so large that a double no longer holds every whole number.
TEST(DetectorScans, ParallelsByIdentityMatchThePairScan) {
  // Missing identities, repeated identities, held pitches and NaN.
  const std::vector<std::pair<fl::Vertical, fl::Vertical>> table = {
      {{{60, 0}, {48, 1}, {55, 2}}, {{62, 0}, {50, 1}, {57, 2}}},
      {{{60, 0}, {48, 1}, {55, 2}}, {{62, 0}, {57, 2}}},
      {{{60, 0}, {48, 1}, {48, 1}}, {{62, 0}, {50, 1}, {43, 1}}},
      {{{60, 0}, {60, 1}}, {{60, 0}, {62, 1}}},
      {{{kNaN, 0}, {48, 1}, {55, 2}}, {{kNaN, 0}, {50, 1}, {57, 2}}},
      {{{60, 0}, {kNaN, 1}, {kNaN, 2}}, {{62, 0}, {kNaN, 1}, {kNaN, 2}}},
      {{}, {{62, 0}}},
      {{{0x1p60, 0}, {48, 1}, {0x1p51 - 12, 2}}, {{0x1p60 + 4096, 0}, {60, 1}, {0x1p51, 2}}},
      {{{-60, 0}, {48, 1}, {-53, 2}}, {{-58, 0}, {50, 1}, {-51, 2}}},
      // Identities past 31, repeated and missing, among low ones.
      {{{60, 0}, {48, 40}, {55, 2}, {43, 31}}, {{62, 0}, {50, 40}, {57, 2}, {45, 31}}},
      {{{60, 40}, {48, 40}, {55, 2}}, {{62, 40}, {43, 40}, {57, 2}}},
      {{{60, 0}, {48, 33}, {55, 2}}, {{62, 0}, {57, 2}, {50, 34}}},
  };
  for (const auto& [before, after] : table) {
    for (const bool octaves : {false, true})
      EXPECT_EQ(fl::identity_parallels_in(before, after, octaves), parallels_scan(before, after, octaves));
  }
  std::uint64_t found = 0;
  for (const Case& c : cases()) {
    const vm::SongView view = c.song.view();
    for (const std::vector<vm::Part>& parts : {c.parts, widened(c.parts)}) {
      // Starts at 1 because each step reads onset t - 1.
      for (std::size_t t = 1; t < c.song.tune.size(); ++t) {
        const fl::Vertical before = fl::parts_at(view, parts, t - 1);
        const fl::Vertical now = fl::parts_at(view, parts, t);
        for (const bool octaves : {false, true}) {
          const std::uint64_t n = fl::identity_parallels_in(before, now, octaves);
          EXPECT_EQ(n, parallels_scan(before, now, octaves)) << "onset " << t << " of " << parts.size() << " parts";
          found += n;
        }
      }
    }
  }
  EXPECT_GT(found, 0u);  // the draw reaches parallels at all
}

TEST(DetectorScans, CrossingsAndLeapPairsMatchTheScans) {
  std::uint64_t crossings = 0;
  std::uint64_t leaps = 0;
  for (const Case& c : cases()) {
    const std::vector<vm::Part> wide = widened(c.parts);
    each_view(c, [&](const vm::SongView& view) {
      const std::size_t n = c.song.tune.size();
      // Goes from 0 up to and including n, so that the two onsets without a valid pair of
      // verticals are asked too; both must give zero crossings.
      for (std::size_t t = 0; t <= n; ++t) {
        for (std::size_t above = 0; above <= c.parts.size(); ++above) {
          const auto got = fl::part_crossings_at(view, c.parts, t, above);
          EXPECT_EQ(got, crossings_scan(view, c.parts, t, above)) << "onset " << t << " above " << above;
          crossings += got.first + got.second;
        }
        for (const std::size_t above : {std::size_t{0}, std::size_t{7}, wide.size()})
          EXPECT_EQ(fl::part_crossings_at(view, wide, t, above), crossings_scan(view, wide, t, above))
              << "onset " << t << " above " << above << " of " << wide.size() << " parts";
      }
      // The ranges begin at 0 and 1 as well, although no window of three onsets ends there, so the
      // detector has to raise the start itself.
      each_range(n, [&](std::size_t first, std::size_t last) {
        const std::uint64_t got = fl::leap_pairs(view, c.parts, first, last);
        EXPECT_EQ(got, leap_pairs_scan(view, c.parts, first, last)) << first << ".." << last;
        leaps += got;
      });
    });
  }
  EXPECT_GT(crossings, 0u);
  EXPECT_GT(leaps, 0u);
}

TEST(DetectorScans, MotionInOnePassMatchesTheDetectors) {
  // motion_in against identity_parallels_in, part_crossings_in and
  // hidden_outer_at, each line asked alone and all together: hand verticals
  // with ties at the extremes, zeros of both signs, NaN and parts that stop
  // or start sounding, then every onset of the draw.
  using V = fl::Vertical;
  std::vector<std::pair<V, V>> pairs = {
      {{{72, 0}, {60, 1}}, {{76, 0}, {64, 1}}},
      {{{60, 0}, {64, 1}, {55, 2}, {48, 3}}, {{67, 0}, {60, 1}, {60, 2}, {43, 3}}},
      {{{60, 0}, {60, 1}, {48, 2}, {48, 3}}, {{67, 0}, {67, 1}, {43, 2}, {43, 3}}},
      {{{0.0, 0}, {-0.0, 1}, {12, 2}}, {{-0.0, 0}, {7, 1}, {-5, 2}}},
      {{{60, 0}, {kNaN, 1}, {48, 2}}, {{64, 0}, {52, 1}, {kNaN, 2}}},
      {{{60, 0}, {55, 2}, {48, 3}}, {{64, 0}, {52, 1}, {43, 3}}},
      {{{60, 0}}, {{64, 0}, {52, 1}}},
      {{{60, 0}, {67, 1}, {64, 2}}, {{60, 0}, {64, 1}, {67, 2}}},
      {{}, {{64, 0}, {52, 1}}},
      {{{64, 0}, {52, 1}}, {}},
  };
  for (const Case& c : cases()) {
    for (const std::vector<vm::Part>& parts : {c.parts, widened(c.parts)}) {
      each_view(c, [&](const vm::SongView& view) {
        // The verticals are stored by value, so they outlive the index and the views they were
        // read from.
        for (std::size_t t = 1; t < c.song.tune.size(); ++t)
          pairs.emplace_back(fl::parts_at(view, parts, t - 1), fl::parts_at(view, parts, t));
      });
    }
  }
  std::array<std::uint64_t, 3> found{};
  for (const auto& [before, now] : pairs) {
    // Going up to the larger of the two sizes covers every place the split can take, including all
    // voices on one side, even when a part starts or stops between the onsets.
    const std::size_t most = std::max(before.size(), now.size());
    for (const bool octaves : {false, true}) {
      for (std::size_t above = 0; above <= most; ++above) {
        for (const bool same : {false, true}) {
          const std::uint64_t parallels = fl::identity_parallels_in(before, now, octaves);
          const auto crossings = fl::part_crossings_in(before, now, above);
          const auto hidden = fl::hidden_outer_at(before, now, same);
          // The three low bits switch the three lines on, so 1 to 7 are all non-empty
          // combinations. With 5, parallels and hidden motion are asked and the crossing counts
          // must stay 0.
          for (int lines = 1; lines < 8; ++lines) {
            fl::MotionAsk ask;
            ask.parallels = (lines & 1) != 0;
            // The options are filled in even when their line is not asked for, so an option that
            // affected another line would show up as a mismatch.
            ask.octaves_only = octaves;
            ask.crossings = (lines & 2) != 0;
            ask.parts_above = above;
            ask.hidden = (lines & 4) != 0;
            ask.same_chord = same;
            const fl::MotionCounts got = fl::motion_in(before, now, ask);
            EXPECT_EQ(got.parallels, ask.parallels ? parallels : 0);
            EXPECT_EQ(got.crossings_outer, ask.crossings ? crossings.first : 0);
            EXPECT_EQ(got.crossings_inner, ask.crossings ? crossings.second : 0);
            EXPECT_EQ(got.hidden_both, ask.hidden ? hidden.first : 0);
            EXPECT_EQ(got.hidden_upper, ask.hidden ? hidden.second : 0);
          }
          // The same pair is added once per combination of options, so these sums are no true
          // counts; they only show that each line was reached.
          found[0] += parallels;
          found[1] += crossings.first + crossings.second;
          found[2] += hidden.first + hidden.second;
        }
      }
    }
  }
  for (const std::uint64_t n : found) EXPECT_GT(n, 0u);  // each line is reached
}

TEST(DetectorScans, MissingMembersMatchTheListScan) {
  // The flags asked of a list of classes by plain search: the same chords
  // with classes out of 0..11, repeats, a root outside the list and NaN parts.
  const auto scan = [](std::span<const double> parts, const std::vector<vm::PitchClass>& tones,
                       std::optional<vm::PitchClass> root, double tune, bool root_only) {
    // Slots 0, 1 and 2 stand for a missing root, third and seventh when there are several parts.
    // Slot 3 is used only for a single part.
    fl::MemberFlags flags{};
    if (!root || parts.empty()) return flags;
    const vm::PitchClass r = *root, u = vm::pc(tune);
    // The remainder keeps the sign of a negative sum, so classes are compared in the form the
    // chord lists them: root -5 has its major third at -1, which {2, 5, 9, 12, -1} does contain.
    // The root itself is never reduced.
    const auto at = [&](int i) { return (r + i) % 12; };
    const auto sounded = [&](vm::PitchClass p) {
      return std::any_of(parts.begin(), parts.end(), [&](double x) { return vm::pc(x) == p; });
    };
    // In this mode only the root matters, and a tune note on the root already supplies it.
    if (root_only) {
      if (u != r) flags[0] = sounded(r) ? 0 : 1;
      return flags;
    }
    std::optional<vm::PitchClass> third, seventh, fifth;
    // The first match wins, so a major third comes before a minor one. Below, the minor seventh
    // comes before the major, and the fifths are tried as 7, 6 and 8 semitones. The chord 0, 3, 6,
    // 10 on root 0 yields 3, 10 and 6.
    for (const int i : {4, 3})
      if (!third && listed(tones, at(i))) third = at(i);
    for (const int i : {10, 11})
      if (!seventh && listed(tones, at(i))) seventh = at(i);
    for (const int i : {7, 6, 8})
      if (!fifth && listed(tones, at(i))) fifth = at(i);
    // An empty optional never equals a value, so a member the chord lacks needs no separate test.
    const auto member = [&](vm::PitchClass p) { return p == r || third == p || seventh == p || fifth == p; };
    if (parts.size() == 1) {
      // A lone part may also take the seventh or, in a chord without one, the fifth when the tune
      // is not above it. Under C major with the tune at 60 a part on 67 passes; with the tune at
      // 72 it is flagged.
      const std::optional<vm::PitchClass> third_need = seventh ? seventh : (tune <= parts[0] ? fifth : std::nullopt);
      const vm::PitchClass q = vm::pc(parts[0]);
      bool ok = false;
      for (const auto& n : {std::optional<vm::PitchClass>(r), third, third_need})
        if (n && *n == q && !(member(u) && *n == u)) ok = true;
      flags[3] = ok ? 0 : 1;
      return flags;
    }
    std::vector<vm::PitchClass> needed;
    // The tune's class is listed first but does not use up a part, which is why it is subtracted
    // in the limit below.
    if (member(u)) needed.push_back(u);
    // Members are required in the order root, third, seventh, fifth until there is one for each
    // part. For 7, 11, 2, 5 on root 7 with the tune on 7 and two parts, the third 11 and the
    // seventh 5 are required and the fifth 2 is not.
    for (const auto& m : {std::optional<vm::PitchClass>(r), third, seventh, fifth})
      if (m && *m != u && needed.size() - (member(u) ? 1 : 0) < parts.size()) needed.push_back(*m);
    const auto need = [&](vm::PitchClass p) { return listed(needed, p); };
    flags[0] = need(r) && r != u && !sounded(r);
    flags[1] = third && need(*third) && *third != u && !sounded(*third);
    // A missing seventh is reported only if the fifth sounds in the tune or a part. In the example
    // above, parts on 59 and 62 are flagged because 62 is the fifth; two parts on 59 are not.
    flags[2] = seventh && need(*seventh) && *seventh != u && !sounded(*seventh) && fifth && (*fifth == u || sounded(*fifth));
    return flags;
  };
  const std::vector<std::vector<vm::PitchClass>> chords = {
      {0, 4, 7}, {7, 11, 2, 5}, {9, 0, 4, 4}, {0, 3, 6, 10}, {2, 5, 9, 12, -1}, {}, {0, 4, 8}, {1, 5, 8, 11}};
  // Roots and chords are combined freely, so most roots do not belong to their chord. The empty
  // root must give no flags at all.
  const std::vector<std::optional<vm::PitchClass>> roots = {0, 7, 9, 2, -5, 13, std::nullopt};
  Draw d;
  int asked = 0, flagged = 0;
  for (const auto& tones : chords) {
    for (const auto& root : roots) {
      for (int k = 0; k < 24; ++k) {
        std::vector<double> parts;
        // Between 0 and 5 parts are drawn, which reaches the empty, single and several-part
        // branches alike. The count is drawn once, before the pitches.
        for (std::uint32_t n = d.below(6); n > 0; --n) parts.push_back(d.pitch());
        const double tune = d.pitch();
        for (const bool root_only : {false, true}) {
          const fl::MemberFlags got = fl::chord_members_missing(parts, tones, root, tune, root_only);
          EXPECT_EQ(got, scan(parts, tones, root, tune, root_only));
          ++asked;
          flagged += got[0] + got[1] + got[2] + got[3];
        }
      }
    }
  }
  // 8 chords, 7 roots, 24 draws and 2 modes make 2688 questions, so more than 268 flags must be
  // raised. Otherwise agreement could come from both sides mostly answering zero.
  EXPECT_GT(flagged, asked / 10);
}

TEST(DetectorScans, SoundingLookupsMatchTheScan) {
  // Through the view and through a lookup, with and without the index, and
  // once a part no longer matches the index's note count: the note the scan
  // picks (latest start, then the lowest index), on every part shape of the
  // draw, and for more parts than a lookup keeps rows for.
  for (const Case& c : cases()) {
    const std::vector<vm::Part> wide = widened(c.parts);
    for (const std::vector<vm::Part>* base : std::array<const std::vector<vm::Part>*, 2>{&c.parts, &wide}) {
      const ctx::OnsetIndex index = ctx::OnsetIndex::build(c.song.tune, *base);
      std::vector<vm::Part> grown = *base;
      // Both extra notes start after beat 0 and end at 0.75, so they cover no onset and the
      // expected notes stay the same. They change the note counts the index was built with and
      // stand out of time order. With a single part both go into it.
      grown[0].push_back({61, 0.25, 0.5});
      grown.back().push_back({62, 0.5, 0.25});
      for (const std::vector<vm::Part>* parts : std::array<const std::vector<vm::Part>*, 2>{base, &grown}) {
        for (const bool indexed : {false, true}) {
          vm::SongView view = c.song.view();
          if (indexed) view.onsets = &index;
          const ctx::SoundingLookup lookup(view, *parts);
          for (std::size_t p = 0; p < parts->size(); ++p) {
            for (std::size_t i = 0; i < c.song.tune.size(); ++i) {
              // The expected note comes straight from the part and the start time, without the
              // view or the index, so all five ways of asking are held against one independent
              // answer.
              const auto want = ctx::sounding_note_index((*parts)[p], c.song.tune[i].start);
              // Pointers are compared, not values: a lookup has to return the element of this very
              // part list, and an equal copy or a note of the other list would fail.
              const vm::StageNote* note = want ? &(*parts)[p][*want] : nullptr;
              EXPECT_EQ(ctx::sounding_index_at(view, *parts, p, i), want) << p << " " << i << " " << indexed;
              EXPECT_EQ(ctx::sounding_at(view, *parts, p, i), note) << p << " " << i << " " << indexed;
              EXPECT_EQ(lookup.index(p, i), want) << p << " " << i << " " << indexed;
              EXPECT_EQ(lookup.at(p, i), note) << p << " " << i << " " << indexed;
              EXPECT_EQ(fl::PartNotes(view, *parts, p).at(i), note) << p << " " << i << " " << indexed;
            }
          }
          EXPECT_THROW(ctx::sounding_index_at(view, *parts, parts->size(), 0), tsr::Panic);
          EXPECT_THROW(ctx::sounding_at(view, *parts, 0, c.song.tune.size()), tsr::Panic);
          EXPECT_THROW(lookup.at(parts->size(), 0), tsr::Panic);
          EXPECT_THROW(lookup.index(0, c.song.tune.size()), tsr::Panic);
          // The throw may come from building the object or from at(); this check accepts either.
          EXPECT_THROW(fl::PartNotes(view, *parts, parts->size()).at(0), tsr::Panic);
          EXPECT_THROW(fl::PartNotes(view, *parts, 0).at(c.song.tune.size()), tsr::Panic);
        }
      }
    }
  }
}

TEST(DetectorScans, MembersMissingWithRoomMatchesTheListScan) {
  // Each onset's sounding classes listed and searched, members looked up in
  // the chord's list, over every range of the draw.
  const auto scan = [](const vm::SongView& song, const std::vector<vm::Part>& parts, std::size_t first,
                       std::size_t last) {
    std::uint64_t missing = 0;
    if (song.tune.empty()) return missing;
    for (std::size_t i = first; i <= std::min(last, song.tune.size() - 1); ++i) {
      // Onsets without a chord or without a root are passed over, not counted as missing anything.
      if (i >= song.chords.size() || !song.chords[i].root) continue;
      const vm::PlannedChord& c = song.chords[i];
      std::vector<vm::PitchClass> sounding;
      for (std::size_t p = 0; p < parts.size(); ++p)
        if (const vm::StageNote* n = ctx::sounding_at(song, parts, p, i)) sounding.push_back(vm::pc(n->pitch));
      // An onset where no part sounds is left out, so a general rest does not count every member
      // as missing.
      if (sounding.empty()) continue;
      const vm::PitchClass r = *c.root;
      const auto at = [&](int k) { return (r + k) % 12; };
      std::optional<vm::PitchClass> root, third, fifth, seventh;
      // The root is a member only if the chord lists it. The chord 4, 7 on root 0 has just two
      // members, and the absent root is never reported.
      if (listed(c.pcs, r)) root = r;
      for (const int k : {4, 3})
        if (!third && listed(c.pcs, at(k))) third = at(k);
      for (const int k : {7, 6, 8})
        if (!fifth && listed(c.pcs, at(k))) fifth = at(k);
      for (const int k : {10, 11})
        if (!seventh && listed(c.pcs, at(k))) seventh = at(k);
      // Nine semitones count as the seventh only over a fifth of six semitones and only if no
      // other seventh was found. That gives 0, 3, 6, 9 on root 0 four members, while over a
      // perfect fifth the 9 is ignored.
      if (!seventh && fifth == at(6) && listed(c.pcs, at(9))) seventh = at(9);
      const std::vector<std::optional<vm::PitchClass>> members = {root, third, fifth, seventh};
      const auto count = static_cast<std::size_t>(std::count_if(members.begin(), members.end(), [](auto m) { return m.has_value(); }));
      // The sounding parts plus the tune must be at least as many as the members, or the onset is
      // skipped. A four-member chord is judged from three sounding parts on. Doubled notes count
      // towards the room even though they add no new member.
      if (sounding.size() + 1 < count) continue;
      for (const auto& m : members)
        if (m && !listed(sounding, *m) && *m != vm::pc(song.tune[i].pitch)) ++missing;
    }
    return missing;
  };
  // The draw's chords, and chords with classes out of 0..11, a root outside
  // its list, a negative root and a half-diminished sixth-seventh.
  const auto raw = [](std::vector<vm::PitchClass> pcs, vm::PitchClass root) {
    vm::PlannedChord c;
    c.pcs = std::move(pcs);
    c.root = root;
    return c;
  };
  const std::vector<vm::PlannedChord> odd = {raw({2, 5, 9, 12, -1}, 2), raw({4, 7}, 0), raw({-5, -1, 2, -10}, -5),
                                             raw({0, 3, 6, 9}, 0), raw({1, 5, 8}, 13)};
  std::uint64_t missing = 0;
  std::size_t round = 0;
  // Taken by value because the chords are rewritten. The index depends only on tune and parts and
  // is built later in each_view, so it still fits.
  for (Case c : cases()) {
    if (++round % 3 == 0)
      for (std::size_t i = 0; i < c.song.chords.size(); ++i) c.song.chords[i] = odd[(i + round) % odd.size()];
    // Runs after the replacement above, so both can apply to one round. It relies on every chord
    // having a root, which holds for the drawn plans and for the odd chords. Root + 13 is left
    // unreduced on purpose of the raw comparison: root 0 gives 13.
    if (round % 5 == 0)
      for (vm::PlannedChord& chord : c.song.chords) chord.pcs = {(*chord.root + 13), 4, 7, 14};
    each_view(c, [&](const vm::SongView& view) {
      each_range(c.song.tune.size(), [&](std::size_t first, std::size_t last) {
        const std::uint64_t got = fl::members_missing_with_room(view, c.parts, first, last);
        EXPECT_EQ(got, scan(view, c.parts, first, last)) << first << ".." << last;
        missing += got;
      });
    });
  }
  EXPECT_GT(missing, 0u);
}

TEST(DetectorScans, AWindowCountsMembersAsItsOnsetsDo) {
  // Onsets in a row share the members of a repeated chord; each onset alone
  // works them out afresh.
  std::uint64_t missing = 0;
  for (const Case& c : cases()) {
    const ctx::OnsetIndex index = ctx::OnsetIndex::build(c.song.tune, c.parts);
    vm::SongView view = c.song.view();
    view.onsets = &index;
    const std::size_t n = c.song.tune.size();
    // The three bits run through all eight combinations of the rules; the last argument stays the
    // same throughout.
    for (int rules = 0; rules < 8; ++rules) {
      const bool root_only = (rules & 1) != 0, single = (rules & 2) != 0, span = (rules & 4) != 0;
      const auto counts = [&](std::size_t first, std::size_t last) {
        return fl::chord_member_counts(view, c.parts, first, last, root_only, single, span, 0x0AB5);
      };
      std::pair<std::uint64_t, std::uint64_t> sum{0, 0};
      // Windows of one onset have no neighbour to share work with, so their sum shows whether the
      // long window carries something from one chord into the next that it should have worked out
      // again.
      for (std::size_t a = 0; a < n; ++a) {
        const auto one = counts(a, a);
        sum.first += one.first;
        sum.second += one.second;
      }
      EXPECT_EQ(counts(0, n - 1), sum) << "rules " << rules;
      missing += sum.first;
    }
  }
  EXPECT_GT(missing, 0u);
}

TEST(DetectorScans, SpelledLeapsMatchTheDegreeScan) {
  // Every degree read for every leap: whole and fractional pitches, NaN,
  // infinities and huge values, tonics inside and outside 0..11, both modes.
  const auto scan = [](vm::PitchClass tonic, bool minor, double p, double q) -> std::uint8_t {
    static constexpr std::array<int, 12> kMajor = {1, 0, 2, 0, 3, 4, 0, 5, 0, 6, 0, 7};
    static constexpr std::array<int, 12> kMinor = {1, 0, 2, 3, 0, 4, 0, 5, 6, 6, 7, 7};
    // Sorting the two pitches makes a leap up and the same leap down give one answer. Any NaN ends
    // in 2: depending on which argument it is, the distance becomes 0 or NaN, and neither matches
    // an interval below.
    const double hi = std::max(p, q), lo = std::min(p, q);
    const double l = std::round(hi - lo);
    if (l == 0) return 2;
    const auto degree = [&](double x) {
      // The remainder is shifted and taken again because the difference can be negative, as with
      // tonic 14 and class 0: -14 gives -2 and then 10.
      const auto k = static_cast<std::size_t>(((vm::pc(x) - tonic) % 12 + 12) % 12);
      return (minor ? kMinor : kMajor)[k];
    };
    const int dh = degree(hi), dl = degree(lo);
    if (dh == 0 || dl == 0) return 2;
    // Counts the scale steps from the lower to the upper degree, wrapped at 7. In minor on tonic
    // 0, the pitches 71 and 75 have degrees 7 and 3, which makes 3 steps; with 4 semitones that is
    // a diminished fourth, result 1.
    const int u = ((dh - dl) % 7 + 7) % 7;
    const double m = std::fmod(l, 12.0);
    // The same distance is told apart by its steps. In minor on tonic 0, 68 to 71 has 3 semitones
    // but one step from degree 6 to 7 and gives 0; three semitones over two steps is an ordinary
    // third and gives 2.
    if (m == 3 && u == 1) return 0;
    if ((m == 4 && u == 3) || (m == 6 && u == 4) || (m == 9 && u == 6)) return 1;
    if (m == 6 && u == 3) return 0;
    return 2;
  };
  std::vector<double> pitches;
  for (int x = 40; x <= 86; ++x) pitches.push_back(x);
  for (const double x : {-7.0, 59.5, 60.49, 63.5, kNaN, std::numeric_limits<double>::infinity(), 0x1p60})
    pitches.push_back(x);
  int spelled = 0;
  for (const vm::PitchClass tonic : {0, 2, 7, 11, -1, 14}) {
    for (const bool minor : {false, true}) {
      for (const double p : pitches) {
        // Both orders of each pair are asked, and each pitch is also paired with itself.
        for (const double q : pitches) {
          const std::uint8_t got = fl::spelled_leap(tonic, minor, p, q);
          ASSERT_EQ(got, scan(tonic, minor, p, q)) << tonic << " " << minor << " " << p << " " << q;
          spelled += got != 2 ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(spelled, 1000);
}

TEST(DetectorScans, OnsetMemberCountsMatchTheFlagsOfTheSoundingParts) {
  // Without the embellishment and span rules an onset's count is the flags
  // of its sounding pitches, and the tune's class doubled where the chord
  // lacks it; the chords of the draw and chords with odd classes and roots.
  const auto raw = [](std::vector<vm::PitchClass> pcs, std::optional<vm::PitchClass> root) {
    vm::PlannedChord c;
    c.pcs = std::move(pcs);
    c.root = root;
    return c;
  };
  const std::vector<vm::PlannedChord> odd = {raw({2, 5, 9, 12, -1}, 2), raw({4, 7}, 0), raw({-5, -1, 2, -10}, -5),
                                             raw({0, 3, 6, 9}, 0), raw({1, 5, 8}, 13), raw({0, 4, 7}, std::nullopt)};
  std::uint64_t missing = 0, foreign = 0;
  std::size_t round = 0;
  for (Case c : cases()) {
    if (++round % 2 == 0)
      for (std::size_t i = 0; i < c.song.chords.size(); ++i) c.song.chords[i] = odd[(i + round) % odd.size()];
    const std::vector<vm::Part> wide = widened(c.parts);
    each_view(c, [&](const vm::SongView& view) {
      for (const std::vector<vm::Part>* parts : std::array<const std::vector<vm::Part>*, 2>{&c.parts, &wide}) {
        // Bounded by both lists, since some cases have one chord fewer than onsets and the loop
        // reads the chord directly.
        for (std::size_t a = 0; a < std::min(c.song.tune.size(), c.song.chords.size()); ++a) {
          std::vector<double> pitches;
          for (std::size_t p = 0; p < parts->size(); ++p)
            if (const vm::StageNote* n = ctx::sounding_at(view, *parts, p, a)) pitches.push_back(n->pitch);
          const vm::PlannedChord& chord = c.song.chords[a];
          const double tune = c.song.tune[a].pitch;
          // Each sounding part on the tune's class counts, but only when the chord lacks that
          // class. With C major and the tune on 74, one part on 74 gives 1; with the tune on 72
          // the count stays 0.
          std::uint64_t doubled = 0;
          if (!listed(chord.pcs, vm::pc(tune)))
            for (const double x : pitches) doubled += vm::pc(x) == vm::pc(tune) ? 1u : 0u;
          for (const bool root_only : {false, true}) {
            const fl::MemberFlags f = fl::chord_members_missing(pitches, chord.pcs, chord.root, tune, root_only);
            // Widening the first flag makes the whole sum 64-bit, as the pair expects.
            const std::pair<std::uint64_t, std::uint64_t> want{std::uint64_t{f[0]} + f[1] + f[2] + f[3], doubled};
            const auto got = fl::chord_member_counts(view, *parts, a, a, root_only, false, false, 0);
            EXPECT_EQ(got, want) << "onset " << a << " of " << parts->size() << " parts";
            missing += got.first;
            foreign += got.second;
          }
        }
      }
    });
  }
  EXPECT_GT(missing, 0u);
  EXPECT_GT(foreign, 0u);
}

TEST(DetectorScans, AugmentedAndDiminishedLeapsMatchTheSpelledScan) {
  // Every pair of a part's successive sounding notes spelled, over every
  // range of the draw, in major and minor and in keys that spell its pitches
  // as augmented seconds and diminished fourths.
  const auto scan = [](const vm::SongView& song, const std::vector<vm::Part>& parts, bool minor, std::size_t first,
                       std::size_t last) {
    std::array<std::uint64_t, 4> c{};  // augmented, seconds, recovered, unrecovered
    if (song.tune.empty()) return c;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      // Starts empty for each part and each range, so a leap counts only if both of its notes lie
      // inside the range.
      std::optional<std::pair<std::size_t, double>> previous;
      for (std::size_t j = first; j <= std::min(last, song.tune.size() - 1); ++j) {
        const vm::StageNote* n = ctx::sounding_at(song, parts, p, j);
        // A rest does not clear the previous note, so a leap across it is still measured from the
        // last note heard.
        if (n == nullptr) continue;
        if (previous) {
          const auto [i, a] = *previous;
          const double b = n->pitch;
          const std::uint8_t kind = fl::spelled_leap(song.tonic, minor, a, b);
          if (kind != 2 && !fl::dissonant_leap_exempt(song, parts, i, j, a, b)) {
            if (kind == 0) {
              ++c[0];
              // Augmented seconds are also in the count of augmented leaps, so c[1] never exceeds
              // c[0]. The reduction by octaves includes a leap of 15 semitones.
              if (std::fmod(std::round(std::fabs(b - a)), 12.0) == 3) ++c[1];
            } else {
              ++c[fl::leap_recovered(song, parts, p, j, a, b) ? 2 : 3];
            }
          }
        }
        // Updated whether or not the leap was counted, so each note is compared with the one
        // sounding just before it. A note held over an onset is compared with itself and gives no
        // leap.
        previous = std::pair<std::size_t, double>{j, n->pitch};
      }
    }
    return c;
  };
  std::array<std::uint64_t, 4> total{};
  for (Case c : cases()) {
    if (c.song.chords.size() < c.song.tune.size()) continue;  // the exemption reads every onset's chord
    // Tonics 1 and 8 turn common drawn pitches into the wanted intervals. In minor on 8, 64 and 67
    // are degrees 6 and 7, an augmented second; in minor on 1, 60 and 64 are degrees 7 and 3, a
    // diminished fourth.
    for (const vm::PitchClass tonic : {0, 1, 8}) {
      c.song.tonic = tonic;
      each_view(c, [&](const vm::SongView& view) {
        for (const bool minor : {false, true}) {
          vls::context::Scope scope;
          scope.is_minor = minor;
          each_range(c.song.tune.size(), [&](std::size_t first, std::size_t last) {
            // A new object for each range keeps the counts of one range out of the next.
            fl::Faults f;
            fl::count_aug_dim(view, c.parts, scope, first, last, f);
            // The order must follow that of the scan's array, because the two are compared slot by
            // slot.
            const std::array<std::uint64_t, 4> got = {f.augmentedLeaps, f.augmentedSeconds,
                                                      f.diminishedLeapsRecovered, f.diminishedLeapsUnrecovered};
            EXPECT_EQ(got, scan(view, c.parts, minor, first, last)) << first << ".." << last;
            for (std::size_t k = 0; k < 4; ++k) total[k] += got[k];
          });
        }
      });
    }
  }
  // The draw reaches augmented leaps and seconds and unrecovered diminished
  // leaps (its parts do not step back after them).
  for (const std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) EXPECT_GT(total[k], 0u) << "kind " << k;
}
