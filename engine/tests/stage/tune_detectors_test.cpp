/*
 * Checks two detectors, octave shadows and frozen tops, against slow reference scans on random
 * songs. Each trial builds parts, picks an onset range and compares detector and scan over the
 * same view, once without an onset index and once with it. The scanned counts are summed, and each
 * sum must pass 50, so agreement cannot come from zeros alone.
 */
#include "stage/tune_detectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "song/onsets.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace fl = vls::faults;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::tune;

namespace {

// Yields 0 for NaN as well as for zero, since both comparisons are then false.
double sign_of(double x) { return static_cast<double>((x > 0) - (x < 0)); }

// The octave shadows as a scan of each part at every onset pair, with the
// remainders taken by std::fmod.
std::uint64_t octave_shadows_scanned(const vm::SongView& song, std::span<const vm::Part> parts, std::size_t from,
                                     std::size_t to) {
  const std::size_t n = song.tune.size();
  // A shadow needs two onsets, and with an empty tune n - 1 below would wrap to a huge bound.
  if (n < 2) return 0;
  std::uint64_t count = 0;
  // The range is inclusive at both ends. It starts no earlier than 1 because the body reads onset
  // o - 1, and it is clamped to the last note.
  for (std::size_t o = std::max<std::size_t>(from, 1); o <= std::min(to, n - 1); ++o) {
    const double t0 = std::round(song.tune[o - 1].pitch);
    const double t1 = std::round(song.tune[o].pitch);
    if (t0 == t1) continue;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const vm::StageNote* a = vls::context::sounding_at(song, parts, p, o - 1);
      const vm::StageNote* b = vls::context::sounding_at(song, parts, p, o);
      if (a == nullptr || b == nullptr) continue;
      const double p0 = std::round(a->pitch);
      const double p1 = std::round(b->pitch);
      // The part has to move, and in the tune's direction. Two NaN pitches can slip through with
      // equal signs of 0, but the remainder test below rejects them because fmod of NaN never
      // equals 0.
      if (p0 == p1 || sign_of(p1 - p0) != sign_of(t1 - t0)) continue;
      // With the tune going 72 to 74 and a part 60 to 62, both differences are -12 and the pair
      // counts. A unison, with difference 0, passes too.
      if (std::fmod(p0 - t0, 12.0) == 0 && std::fmod(p1 - t1, 12.0) == 0) ++count;
    }
  }
  return count;
}

// The frozen tops as a scan: the chords compared by their sorted classes.
std::uint64_t top_frozen_scanned(const vm::SongView& song, std::span<const vm::Part> parts, std::size_t from,
                                 std::size_t to) {
  const std::size_t n = song.tune.size();
  if (n == 0) return 0;
  // Sorting and removing repeats makes {7, 4, 0} and {0, 4, 7, 0} equal to {0, 4, 7}. Classes are
  // not reduced modulo 12, so {12, 16, 19} stays a different set.
  const auto set_of = [](const vm::PlannedChord& c) {
    std::vector<vm::PitchClass> s = c.pcs;
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    return s;
  };
  const auto pitch_at = [&](std::size_t p, std::size_t o) -> std::optional<double> {
    if (const vm::StageNote* note = vls::context::sounding_at(song, parts, p, o)) return note->pitch;
    return std::nullopt;
  };
  std::uint64_t count = 0;
  for (std::size_t a = from; a <= std::min(to, n - 1); ++a) {
    if (a == 0) continue;
    std::optional<std::pair<std::size_t, double>> top;
    double top_pitch = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const auto x = pitch_at(p, a);
      // The first sounding part becomes the top whatever its pitch, and a later one must be higher
      // by more than 1e-9, so ties keep the lower index. A NaN top cannot be displaced, and the
      // test after the loop then drops the onset.
      if (x && (!top || *x > top_pitch + 1e-9)) {
        // The rounded pitch is kept for the held-note test, the raw one for comparing heights.
        top = std::pair<std::size_t, double>{p, std::round(*x)};
        top_pitch = *x;
      }
    }
    if (!top || !(top_pitch > song.tune[a].pitch + 1e-9)) continue;
    const vm::PlannedChord* run = &song.chords[a];
    // Counts runs of equal chords, starting with the one at onset a.
    int changes = 1;
    // The decrement happens in the condition, so the body first sees a - 1 and last sees 0 without
    // the unsigned index going below zero.
    for (std::size_t b = a; b-- > 0 && changes < 3;) {
      const auto x = pitch_at(top->first, b);
      // Follows the same part back, whether or not it was the top then. A rest or another rounded
      // pitch ends the hold.
      if (!x || std::round(*x) != top->second) break;
      const vm::PlannedChord& c = song.chords[b];
      // Compares with the neighbouring run only, so a pitch held over chords C, G, C reaches 3
      // although just two distinct chords occur.
      if (!(set_of(c) == set_of(*run) && c.root == run->root)) {
        ++changes;
        run = &c;
      }
    }
    if (changes >= 3) ++count;
  }
  return count;
}

}  // namespace

// Random parts moving in octaves with the tune, held, resting, overlapping,
// struck together and out of order, with pitches that are fractional, NaN,
// infinite or beyond the integers a double holds exactly.
TEST(TuneOctaveShadows, AgreesWithTheScan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Near 2^60 neighbouring doubles lie 256 apart, so 0x1p60 + 0x1p8 is the very next value after
  // 0x1p60.
  const std::vector<double> odd = {nan, inf, -inf, 0x1p60, -0x1p60, 0x1p60 + 0x1p8, 1e300, 59.5, 60.4999, -12};
  vm::Song s = stage_test::song(tune({72, 74, 72, 76, 77, 74, 72, 60, 72, 71}),
                                std::vector<vm::PlannedChord>(10, chord({0, 4, 7}, 0)));
  std::mt19937 random(397);
  // Gives 0 to n - 1. n must be at least 1, because n - 1 would wrap.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::uint64_t shadows = 0;
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<vm::Part> parts(1 + pick(3));
    for (vm::Part& part : parts) {
      for (std::size_t k = 0, count = 1 + pick(12); k < count; ++k) {
        // Mostly the tune's pitch an octave or two away, so shadows happen.
        const std::size_t at = pick(s.tune.size());
        // One time in four the pitch is a semitone off, which gives near misses beside the true
        // octaves.
        double pitch = s.tune[at].pitch - 12.0 * static_cast<double>(pick(3)) + (pick(4) == 0 ? 1.0 : 0.0);
        if (pick(8) == 0) pitch = odd[pick(odd.size())];
        const double start = pick(6) == 0 ? static_cast<double>(pick(10)) + 0.5 : static_cast<double>(at);
        part.push_back({pitch, start, static_cast<double>(pick(3))});
      }
    }
    // The changed pitch stays for later trials, as the song is made once outside the loop. The
    // index is built after this step so that it is made from the tune being tested.
    if (pick(2) == 0) s.tune[pick(s.tune.size())].pitch = odd[pick(odd.size())];
    const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(s.tune, parts);
    for (const bool indexed : {false, true}) {
      vm::SongView view = s.view();
      if (indexed) view.onsets = &index;
      const std::size_t from = pick(s.tune.size());
      const std::size_t to = from + pick(s.tune.size() - from + 2);  // may run past the song
      const std::uint64_t scanned = octave_shadows_scanned(view, parts, from, to);
      EXPECT_EQ(fl::tune_octave_shadows(view, parts, from, to), scanned) << "trial " << trial;
      shadows += scanned;
      // Each onset alone, as the polish asks.
      for (std::size_t o = 0; o <= s.tune.size(); ++o)
        EXPECT_EQ(fl::tune_octave_shadows(view, parts, o, o), octave_shadows_scanned(view, parts, o, o))
            << "trial " << trial << " onset " << o;
    }
  }
  EXPECT_GT(shadows, 50u);  // the inputs do hold shadows
}

// A top part held over changing chords: chords that repeat classes, list them
// in another order, lie outside 0..11 or differ only in their root.
TEST(TopFrozen, AgreesWithTheScan) {
  // Classes outside 0..11 only come from a plan built by hand.
  const auto raw = [](std::vector<vm::PitchClass> pcs) {
    vm::PlannedChord c;
    c.root = 0;
    c.pcs = std::move(pcs);
    return c;
  };
  // Entries 0, 1, 2 and the last hold the same classes over root 0, so moving among them is no
  // change. Entry 3 differs from them only in its root.
  const std::vector<vm::PlannedChord> chords = {
      chord({0, 4, 7}, 0),    chord({7, 4, 0}, 0),  chord({0, 4, 7, 0}, 0), chord({0, 4, 7}, 4),
      chord({7, 11, 2}, 7),   chord({9, 0, 4}, 9),  raw({12, 16, 19}),      raw({-12, 4, 7}),
      raw({64, 0, 4, 7}),     raw({0, 4, 7}),
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::mt19937 random(495);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::uint64_t frozen = 0;
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<vm::PlannedChord> plan;
    for (std::size_t i = 0; i < 10; ++i) plan.push_back(chords[pick(chords.size())]);
    const vm::Song s = stage_test::song(tune({60, 62, 60, 64, 65, 62, 60, 59, 60, 62}), plan);
    std::vector<vm::Part> parts(1 + pick(3));
    for (vm::Part& part : parts) {
      double pitch = 67 + static_cast<double>(pick(3));
      // The pitch carries over from onset to onset unless redrawn, which is what makes long holds
      // likely. A NaN also lasts until the next redraw.
      for (std::size_t at = 0; at < 10; ++at) {
        if (pick(4) == 0) pitch = 55 + static_cast<double>(pick(20));
        if (pick(20) == 0) pitch = nan;
        // Adding 0.4 to a whole pitch still rounds to that pitch, so the hold must survive it.
        if (pick(10) != 0) part.push_back({pitch + (pick(6) == 0 ? 0.4 : 0.0), static_cast<double>(at), 1});
      }
    }
    const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(s.tune, parts);
    for (const bool indexed : {false, true}) {
      vm::SongView view = s.view();
      if (indexed) view.onsets = &index;
      const std::size_t from = pick(10);
      // The end can reach 11 while the last onset is 9, so the detector has to clamp as the scan
      // does.
      const std::size_t to = from + pick(12 - from);
      const std::uint64_t scanned = top_frozen_scanned(view, parts, from, to);
      EXPECT_EQ(fl::top_frozen(view, parts, from, to), scanned) << "trial " << trial;
      frozen += scanned;
    }
  }
  EXPECT_GT(frozen, 50u);
}
