#include "stage/polish.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "stage/census.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace fl = vls::faults;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::part;
using stage_test::tune;
using vls::context::Scope;

namespace {

using Counts = std::array<std::uint64_t, fl::kCounters>;

// The rise read counter by counter through the line table: a counter above
// `b`'s counts unless it is the grade, which the probe puts back.
bool rose_by_lines(const fl::Faults& a, const fl::Faults& b) {
  for (std::size_t i = 0; i < fl::kCounters; ++i) {
    if (a.at(i) > b.at(i)) {
      fl::Faults probe = a;
      probe.leapSizeGrade = b.leapSizeGrade;
      if (probe.at(i) > b.at(i)) return true;
    }
  }
  return false;
}

}  // namespace

TEST(PolishCensus, RiseCountsEveryCounterButTheGrade) {
  const fl::Faults zero{};
  EXPECT_FALSE(vls::search::census_rose(zero, zero));
  // Each counter alone above the other record's, and alone below it.
  for (std::size_t i = 0; i < fl::kCounters; ++i) {
    Counts c{};
    c[i] = 1;
    const auto one = std::bit_cast<fl::Faults>(c);
    const bool grade = one.leapSizeGrade != 0;
    EXPECT_EQ(vls::search::census_rose(one, zero), !grade) << "counter " << i;
    EXPECT_EQ(vls::search::census_rose(one, zero), rose_by_lines(one, zero)) << "counter " << i;
    EXPECT_FALSE(vls::search::census_rose(zero, one)) << "counter " << i;
  }
  // Random records of small and largest values, where most counters tie.
  std::mt19937_64 random(20261228);
  const auto value = [&] {
    const std::uint64_t r = random() % 8;
    return r == 7 ? UINT64_MAX : r < 4 ? 0 : r;
  };
  for (int trial = 0; trial < 2000; ++trial) {
    Counts a{};
    Counts b{};
    for (std::size_t i = 0; i < fl::kCounters; ++i) {
      a[i] = value();
      b[i] = trial % 2 == 0 ? a[i] : value();
    }
    // Half the pairs differ in at most two counters.
    if (trial % 2 == 0) {
      a[random() % fl::kCounters] = value();
      b[random() % fl::kCounters] = value();
    }
    const auto x = std::bit_cast<fl::Faults>(a);
    const auto y = std::bit_cast<fl::Faults>(b);
    EXPECT_EQ(vls::search::census_rose(x, y), rose_by_lines(x, y)) << "trial " << trial;
  }
}

// A window census the rise settles refuses exactly the candidates whose
// whole census rises, and answers the whole census for the rest.
TEST(PolishCensus, SettledCensusRefusesAsTheWholeOne) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major"), d7 = chord({2, 6, 9, 0}, 2, "major"),
                         e = chord({4, 7, 11}, 4, "minor"), g = chord({7, 11, 2}, 7, "major");
  vm::Song s = stage_test::song(tune({67, 69, 71, 72, 74, 72, 71, 67}), {c, d7, g, c, g, e, g, c});
  s.embellished = {0, 0, 1, 0, 0, 1, 0, 0};
  // A part an octave below the tune, one held over three onsets beside a
  // rest, and a bass leaping octaves, so moves reach several onsets and the
  // lines over the whole range.
  const std::vector<vm::Part> base = {
      part({55, 57, 59, 60, 62, 60, 59, 55}),
      {{52, 0, 3}, {55, 3, 1}, {59, 5, 2}, {52, 7, 1}},
      {{48, 0, 1}, {38, 1, 1}, {43, 2, 1}, {36, 3, 2}, {52, 5, 1}, {43, 6, 1}, {36, 7, 1}},
  };
  std::mt19937 random(611);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::size_t refused = 0;
  std::size_t kept = 0;
  std::size_t stopped = 0;
  for (const char* preset : {"basic-triads", "four-part-satb", "counterpoint"}) {
    for (const char* placement : {"above", "below"}) {
      const std::string label = std::string(preset) + " " + placement;
      const Scope sc = Scope::for_request(s, preset, placement, stage_test::bare_stage());
      for (int trial = 0; trial < 60; ++trial) {
        const std::size_t first = pick(s.tune.size());
        const std::size_t last = first + pick(s.tune.size() - first);
        const fl::Faults current = fl::faults_lean(s.view(), base, sc, first, last, false);
        // The window census keeps the view it is given: it must outlive the census.
        const vm::SongView view = s.view();
        fl::WindowCensus window(view, base, sc, first, last, false);
        const vls::search::CensusRise rise(current);
        // Several candidates on one window; small moves often lower faults.
        for (int k = 0; k < 4; ++k) {
          std::vector<vm::NoteMove> moves;
          std::vector<vm::Part> candidate = base;
          for (std::size_t m = 1 + pick(2); m > 0; --m) {
            const std::size_t p = pick(base.size());
            const std::size_t n = pick(base[p].size());
            const double pitch = base[p][n].pitch + static_cast<double>(pick(7)) - 3;
            moves.push_back({p, n, pitch});
            candidate[p][n].pitch = pitch;
          }
          const fl::Faults whole = fl::faults_lean(s.view(), candidate, sc, first, last, false);
          const std::optional<fl::Faults> settled = window.of_unless(candidate, moves, rise);
          if (vls::search::census_rose(whole, current)) {
            ++refused;
            // Refused either way: stopped on the way or counted in full.
            if (settled) EXPECT_EQ(*settled, whole) << label << " trial " << trial;
            else ++stopped;
          } else {
            ++kept;
            ASSERT_TRUE(settled) << label << " trial " << trial;
            EXPECT_EQ(*settled, whole) << label << " trial " << trial;
          }
        }
      }
    }
  }
  EXPECT_GT(refused, 0u);
  EXPECT_GT(kept, 0u);
  EXPECT_GT(stopped, 0u);
}
