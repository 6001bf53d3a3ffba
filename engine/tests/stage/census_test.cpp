#include "stage/census.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "stage/detectors.hpp"
#include "stage/marks.hpp"
#include "stage/members.hpp"
#include "song/onsets.hpp"
#include "stage/rules.hpp"
#include "stage_test_support.hpp"
#include "tessiro/panic.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace fl = vls::faults;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::part;
using stage_test::tune;
using vls::context::Scope;

namespace {

Scope scope(std::size_t parts_above = 2) {
  Scope s;
  s.voice_count = 2;
  s.parts_above = parts_above;
  return s;
}

vm::Song song_of(std::vector<vm::TuneNote> t, const vm::PlannedChord& c) {
  const std::size_t n = t.size();
  return stage_test::song(std::move(t), std::vector<vm::PlannedChord>(n, c));
}

}  // namespace

TEST(FaultCensus, VerticalCounters) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major");
  // Tune 72 over parts 59 and 43, both placed below.
  const vm::Song wide = song_of(tune({72}), c);
  const std::vector<vm::Part> low = {part({59}), part({43})};
  const fl::Faults f = fl::faults(wide.view(), low, scope(0), 0, 0);
  EXPECT_EQ(f.spacing, 1u);
  EXPECT_EQ(f.offSplit, 0u);
  EXPECT_EQ(f.thirds, 1u);  // no E anywhere
  // G in the bass: a six-four, unexplained, on the song's first and last onset.
  EXPECT_EQ(f.sixFours, 1u);
  EXPECT_EQ(f.unclassifiedSixFours, 1u);
  EXPECT_EQ(f.firstOrLastSixFour, 2u);

  // A part in unison with the tune is off the split on either side.
  const vm::Song unison = song_of(tune({64}), c);
  EXPECT_EQ(fl::faults(unison.view(), std::vector<vm::Part>{part({64})}, scope(1), 0, 0).offSplit, 1u);
  EXPECT_EQ(fl::faults(unison.view(), std::vector<vm::Part>{part({64})}, scope(0), 0, 0).offSplit, 1u);

  // 48 and 51 are too close so low; 52 and 55 are not.
  EXPECT_EQ(fl::faults(unison.view(), std::vector<vm::Part>{part({51}), part({48})}, scope(0), 0, 0).lowInterval, 1u);
  EXPECT_EQ(fl::faults(unison.view(), std::vector<vm::Part>{part({55}), part({52})}, scope(0), 0, 0).lowInterval, 0u);

  // A part placed below sounding over a part placed above crosses it.
  const fl::Faults cross = fl::faults(unison.view(), std::vector<vm::Part>{part({67}), part({70})}, scope(1), 0, 0);
  EXPECT_EQ(cross.crossings, 1u);
  EXPECT_EQ(cross.outOfRange, 0u);
  EXPECT_EQ(fl::faults(unison.view(), std::vector<vm::Part>{part({100})}, scope(1), 0, 0).outOfRange, 1u);
}

TEST(FaultCensus, MotionNeedsTwoOnsetsAndEqualRegisters) {
  const vm::Song s = song_of(tune({84, 84, 84}), chord({0}, 0));
  const std::vector<vm::Part> fifths = {part({67, 69, 71}), part({60, 62, 64})};
  EXPECT_EQ(fl::faults(s.view(), fifths, scope(), 0, 2).parallels, 2u);
  EXPECT_EQ(fl::faults(s.view(), fifths, scope(), 1, 1).parallels, 0u);
  Scope octaves = scope();
  octaves.octaves_only = true;
  EXPECT_EQ(fl::faults(s.view(), fifths, octaves, 0, 2).parallels, 0u);
  const std::vector<vm::Part> resting = {part({67, 69, 71}), {{60, 0, 1}, {64, 2, 1}}};
  EXPECT_EQ(fl::faults(s.view(), resting, scope(), 0, 2).parallels, 0u);  // the register changes length
  Scope identity = scope();
  identity.identity_parallels = 1;
  EXPECT_EQ(fl::faults(s.view(), fifths, identity, 0, 2).parallels, 2u);
}

TEST(FaultCensus, LeapSizesAndDissonantLeaps) {
  const vm::Song s = song_of(tune({84, 84}), chord({0}, 0));
  const auto leap = [&](double to) { return fl::faults(s.view(), std::vector<vm::Part>{part({60, to})}, scope(), 0, 1); };
  EXPECT_EQ(leap(72).leapSizeGrade, 3u);
  EXPECT_EQ(leap(72).dissonantLeaps, 0u);
  EXPECT_EQ(leap(73).leapSizeGrade, 0u);
  EXPECT_EQ(leap(70).leapSizeGrade, 2u);
  EXPECT_EQ(leap(70).dissonantLeaps, 1u);
  EXPECT_EQ(leap(66).dissonantLeaps, 1u);
}

TEST(FaultCensus, LeanCensusLeavesTheFullCountersAlone) {
  const vm::PlannedChord g = chord({7, 11, 2}, 7, "major");
  const vm::Song s = song_of(tune({84, 86}), g);
  // No B anywhere; D (the fifth) in the bass at the first onset.
  const std::vector<vm::Part> parts = {part({55, 57}), part({50, 52})};
  Scope full = scope();
  full.full_lines = true;
  full.tendency_line = true;
  full.rules_level = 2;
  full.part_crossings = 1;
  const fl::Faults f = fl::faults_lean(s.view(), parts, full, 0, 1, true);
  EXPECT_EQ(f.thirds, 0u);
  EXPECT_EQ(f.parallelsByVoice, 0u);
  EXPECT_EQ(f.partCrossingsOuter + f.partCrossingsInner, 0u);
  EXPECT_EQ(f.tendencyOuter, 0u);
  EXPECT_EQ(f.sixFours + f.unclassifiedSixFours, 0u);
  const fl::Faults whole = fl::faults(s.view(), parts, full, 0, 1);
  EXPECT_EQ(whole.thirds, 2u);
  EXPECT_EQ(whole.sixFours, 1u);
  EXPECT_EQ(fl::faults_search(s.view(), parts, full, 0, 1), whole);
}

// The lines that count pitch classes read the tune's note with the parts'.
TEST(FaultCensus, PitchClassLinesCountTheTuneToo) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major");
  const vm::PlannedChord g7 = chord({7, 11, 2, 5}, 7, "major");
  struct Case {
    const char* name;
    const vm::PlannedChord* chord;
    double tune;
    std::vector<double> parts;
    std::uint64_t thirds, leading, seventh;
  };
  const std::vector<Case> cases = {
      {"third nowhere", &c, 72, {60, 55}, 1, 0, 0},
      {"third in the tune", &c, 76, {60, 55}, 0, 0, 0},
      {"third in a part", &c, 72, {64, 55}, 0, 0, 0},
      {"leading tone in the tune and a part", &g7, 71, {59, 55}, 0, 1, 0},
      {"leading tone once", &g7, 71, {62, 55}, 0, 0, 0},
      // No B: the third is missing as well.
      {"seventh in the tune and a part", &g7, 77, {65, 55}, 1, 0, 1},
      {"seventh twice below", &g7, 74, {65, 53}, 1, 0, 1},
  };
  for (const Case& k : cases) {
    const vm::Song s = song_of(tune({k.tune}), *k.chord);
    std::vector<vm::Part> parts;
    for (const double p : k.parts) parts.push_back(part({p}));
    const fl::Faults f = fl::faults(s.view(), parts, scope(0), 0, 0);
    EXPECT_EQ(f.thirds, k.thirds) << k.name;
    EXPECT_EQ(f.leadingToneDoubled, k.leading) << k.name;
    EXPECT_EQ(f.chordalSeventhDoubled, k.seventh) << k.name;
  }
}

TEST(FaultCensus, EngineRangeNeedsTheRunsRecord) {
  const vm::Song s = song_of(tune({72}), chord({0}, 0));
  Scope ranged = scope();
  ranged.engine_range = 1;
  try {
    static_cast<void>(fl::faults(s.view(), std::vector<vm::Part>{part({60})}, ranged, 0, 0));
    FAIL();
  } catch (const tsr::Panic& p) {
    EXPECT_STREQ(p.what(), "the engine's range is on, but the run has no reference (RunRules)");
  }
}

// Under the engine's range a note counts where it started in range and its
// pitch now is not, at each onset that hears it: parts moved into and out of
// the range, counted over one onset and over the whole tune, lean and full,
// on their own and in a window, against the run's record asked note by note.
TEST(FaultCensus, EngineRangeCountsTheNotesThatLeftIt) {
  auto request = stage_test::request("basic-triads", 3, "below");
  request.melodyNotes = {{72, 0, 1, {}, {}}, {74, 1, 1, {}, {}}, {76, 2, 1, {}, {}}, {72, 3, 1, {}, {}}};
  request.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  const auto args = vls::engine_shape::RangeArgs::make(request, std::nullopt, 3);
  // The bass's third note starts out of range: it never counts.
  const std::vector<vm::Part> start = {part({64, 65, 67, 64}), {{55, 0, 2}, {59, 2, 2}}, part({48, 50, 20, 48})};
  vls::rules::RunRules run;
  run.engine_range = vls::engine_shape::RangeRef::build(args, start);
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major");
  const vm::Song s = song_of(tune({72, 74, 76, 72}), c);
  const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(s.tune, start);
  vm::SongView view = s.view();
  view.rules = &run;
  view.onsets = &index;
  Scope sc = scope();
  sc.engine_range = 1;
  // The notes heard at each onset, as the record asks them.
  const auto plain = [&](const std::vector<vm::Part>& parts, std::size_t first, std::size_t last) {
    std::uint64_t out = 0;
    for (std::size_t t = first; t <= last; ++t) {
      for (std::size_t p = 0; p < parts.size(); ++p) {
        const std::optional<std::size_t> k = vls::context::sounding_index_at(view, parts, p, t);
        if (k && run.engine_range->in_range_at_start[p][*k] &&
            !run.engine_range->table.in_range(p, *k, parts[p][*k].pitch))
          ++out;
      }
    }
    return out;
  };
  ASSERT_FALSE(run.engine_range->in_range_at_start[2][2]);
  std::uint64_t left = 0;
  for (const double shift : {-40.0, -12.0, 0.0, 12.0, 30.0}) {
    for (std::size_t p = 0; p < start.size(); ++p) {
      std::vector<vm::Part> parts = start;
      std::vector<vm::NoteMove> moves;
      for (std::size_t k = 0; k < parts[p].size(); k += 2) {
        parts[p][k].pitch += shift;
        moves.push_back({p, k, parts[p][k].pitch});
      }
      for (const auto& [first, last] : {std::pair<std::size_t, std::size_t>{0, 3}, {1, 1}, {2, 3}}) {
        const std::uint64_t expected = plain(parts, first, last);
        left += expected;
        for (const bool lean : {false, true}) {
          EXPECT_EQ(fl::faults_lean(view, parts, sc, first, last, lean).outOfRange, expected)
              << shift << " part " << p << " onsets " << first << ".." << last;
          fl::WindowCensus window(view, start, sc, first, last, lean);
          EXPECT_EQ(window.of(parts, moves).outOfRange, expected) << shift << " part " << p << " window";
        }
      }
    }
  }
  EXPECT_GT(left, 0u);
}

TEST(FaultCensus, IndexedAndScannedCensusAgree) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major"), g = chord({7, 11, 2, 5}, 7, "major");
  vm::Song s = stage_test::song(tune({72, 74, 76, 74, 72, 71, 72}), {c, g, c, g, c, g, c});
  s.embellished = {0, 1, 0, 1, 0, 0, 0};
  const std::vector<vm::Part> parts = {part({67, 67, 67, 65, 64, 62, 64}), part({60, 59, 55, 53, 48, 55, 48})};
  Scope production = Scope::for_request(s, "basic-triads", "above", vls::VlStage::production());
  production.engine_range = 0;  // no run record in this test
  const fl::Faults scanned = fl::faults(s.view(), parts, production, 0, 6);
  const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(s.tune, parts);
  vm::SongView view = s.view();
  view.onsets = &index;
  EXPECT_EQ(fl::faults(view, parts, production, 0, 6), scanned);
  EXPECT_GT(scanned.rule_score(production), 0u);
}

// The census reads the register off its sorted vertical; the spacing and
// rank parallels it counts must be those of register_into's own insertion,
// with equal pitches, zeros of both signs and NaN among the parts.
TEST(FaultCensus, RegisterCountsMatchTheSortedRegister) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> choices = {0.0, -0.0, 12.0, 19.0, 31.0, 31.0, 43.0, 50.0, 55.0, 62.0, 67.0, 79.0, nan};
  std::mt19937 rng(20261228);
  std::uniform_int_distribution<std::size_t> pick(0, choices.size() - 1);
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major");
  for (int round = 0; round < 400; ++round) {
    std::vector<double> tn;
    std::vector<std::vector<double>> lines(3);
    for (std::size_t i = 0; i < 3; ++i) {
      tn.push_back(round % 5 == 0 ? 43.0 : 60.0 + static_cast<double>(i));
      for (std::vector<double>& l : lines) l.push_back(choices[pick(rng)]);
    }
    std::vector<vm::TuneNote> t;
    std::vector<vm::Part> parts(lines.size());
    for (std::size_t i = 0; i < tn.size(); ++i) {
      t.push_back({tn[i], static_cast<double>(i), 1});
      for (std::size_t p = 0; p < lines.size(); ++p) parts[p].push_back({lines[p][i], static_cast<double>(i), 1});
    }
    const vm::Song s = song_of(t, c);
    // By register, then by identity, where the census builds no register.
    for (const bool identity : {false, true}) {
      for (const bool octaves : {false, true}) {
        Scope sc = scope();
        sc.octaves_only = octaves;
        sc.identity_parallels = identity ? 1 : 0;
        std::uint64_t spacing = 0;
        std::uint64_t parallels = 0;
        std::uint64_t low = 0;
        std::uint64_t rough = 0;
        std::vector<double> previous;
        fl::Vertical previous_vertical;
        for (std::size_t i = 0; i < tn.size(); ++i) {
          const fl::Vertical v = fl::parts_at(s.view(), parts, i);
          std::vector<double> reg;
          fl::register_into(v, reg);
          spacing += fl::spacing_of_register(reg);
          if (i > 0) {
            parallels += identity ? fl::identity_parallels_in(previous_vertical, v, octaves)
                                  : fl::rank_parallels_in(previous, reg, octaves);
          }
          previous = reg;
          previous_vertical = v;
          // The low intervals and semitones between neighbours low to high.
          std::vector<double> pitches;
          for (const fl::VoicePitch& e : v) pitches.push_back(e.first);
          std::sort(pitches.begin(), pitches.end());
          fl::Vertical sorted = v;
          std::sort(sorted.begin(), sorted.end());
          for (std::size_t k = 0; k + 1 < v.size(); ++k) {
            const double d = pitches[k + 1] - pitches[k];
            const double r = std::round(d);
            const double limit = r <= 2 ? 64 : r <= 4 ? 52 : r <= 6 ? 47 : r <= 7 ? 43 : 40;
            low += r < 13 && pitches[k] < limit ? 1u : 0u;
            const double e = sorted[k + 1].first - sorted[k].first;
            rough += sorted[k].first >= 63.999999999 && std::round(e) == 1 ? 1u : 0u;
          }
        }
        const fl::Faults f = fl::faults(s.view(), parts, sc, 0, tn.size() - 1);
        EXPECT_EQ(f.spacing, spacing) << round;
        EXPECT_EQ(f.parallels, parallels) << round;
        EXPECT_EQ(f.lowInterval, low) << round;
        EXPECT_EQ(f.semitoneRoughness, rough) << round;
      }
    }
  }
}

TEST(FaultMarks, OnsetAndSongMarks) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0);
  const vm::Song one = song_of(tune({72}), c);
  const std::vector<vm::Part> unisons = {part({60}), part({60}), part({60})};
  const fl::OnsetMarks m = fl::census_marks(one.view(), unisons, 0, 0, std::vector<std::int64_t>{});
  EXPECT_EQ(m.partUnisons, 3u);
  EXPECT_EQ(m.partTripleUnisons, 1u);
  EXPECT_EQ(m.doubledClasses, 1u);
  EXPECT_EQ(m.membersMissing, 1u);
  EXPECT_EQ(m.partOverlaps + m.sixthLeaps + m.crossingSteps, 0u);  // one onset: no steps
  EXPECT_EQ(fl::census_marks(one.view(), unisons, 1, 1, {}), fl::OnsetMarks{});

  const std::vector<vm::Part> apart = {part({77}), part({60})};
  EXPECT_EQ(fl::census_marks(one.view(), apart, 0, 0, {}).partSemitones, 0u);
  EXPECT_EQ(fl::census_marks(one.view(), std::vector<vm::Part>{part({73}), part({60})}, 0, 0, {}).partSemitones, 1u);
  // A part in unison with the tune never changes sides.
  EXPECT_EQ(fl::census_marks(one.view(), std::vector<vm::Part>{part({72})}, 0, 0, std::vector<std::int64_t>{-3})
                .sideChanges,
            0u);
  EXPECT_EQ(fl::census_marks(one.view(), std::vector<vm::Part>{part({75})}, 0, 0, std::vector<std::int64_t>{-3})
                .sideChanges,
            1u);

  const vm::PlannedChord dim = chord({0, 3, 6, 9}, 0);
  const vm::Song d = song_of(tune({72}), dim);
  EXPECT_EQ(fl::census_marks(d.view(), std::vector<vm::Part>{part({60}), part({63}), part({66})}, 0, 0, {})
                .membersMissing,
            1u);  // 9 is the seventh, and missing while C is doubled

  const vm::Song four = song_of(tune({72, 72, 72, 72, 72}), c);
  const std::vector<vm::Part> still = {part({60, 60, 60, 60, 60}), part({55, 57, 55, 53, 55})};
  const fl::SongMarks sm = fl::census_song_marks(four.view(), still, 4);
  EXPECT_EQ(sm.stillRanks, 1u);
  EXPECT_EQ(sm.frozenWindows, 1u);
  EXPECT_EQ(sm.orderReversals, 0u);
  EXPECT_EQ(sm.minoritySides, 0u);
}

// The frozen windows over melodies whose onsets leave long stretches of bar
// lines without any: a note held for 2.2e16 beats, a second phrase 1e12 beats
// out (its four onsets lie in eight windows), and bars so short that no window
// can hold two onsets. Each answers at once, with what the window rule gives.
TEST(FaultMarks, FrozenWindowsAcrossLongGaps) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0);
  struct Case {
    const char* what;
    std::vector<std::array<double, 2>> notes;  // start and duration; the part doubles each
    std::vector<double> part;                   // the part's pitch at each note
    double bar;
    std::uint64_t frozen;
  };
  constexpr double kFar = 1e12;
  const std::vector<Case> cases = {
      {"a held last note", {{0, 1}, {1, 1}, {2, 1}, {3, 2.2e16}}, {60, 60, 60, 60}, 4, 1},
      {"a far phrase, still",
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {kFar, 1}, {kFar + 1, 1}, {kFar + 2, 1}, {kFar + 3, 1}},
       {60, 60, 60, 60, 60, 60, 60, 60},
       4,
       9},
      {"a far phrase, moving",
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {kFar, 1}, {kFar + 1, 1}, {kFar + 2, 1}, {kFar + 3, 1}},
       {60, 60, 60, 60, 60, 62, 64, 65},
       4,
       1},
      {"bars of 4e-300 beats", {{0, 1}, {1, 1}, {2, 1}, {3, 2.2e16}}, {60, 60, 60, 60}, 4e-300, 0},
  };
  for (const Case& k : cases) {
    std::vector<vm::TuneNote> t;
    vm::Part held;
    for (std::size_t i = 0; i < k.notes.size(); ++i) {
      t.push_back({72, k.notes[i][0], k.notes[i][1]});
      held.push_back({k.part[i], k.notes[i][0], k.notes[i][1]});
    }
    const vm::Song s = song_of(std::move(t), c);
    EXPECT_EQ(fl::census_song_marks(s.view(), std::vector<vm::Part>{held}, k.bar).frozenWindows, k.frozen) << k.what;
  }
}

// The vertical counters round pitch distances and pitches to semitones, half
// away from zero: each case sits on a bound k + 0.5 or just beside it.
TEST(FaultCensus, RoundedBoundsOfIntervalsAndRange) {
  const vm::Song s = song_of(tune({72}), chord({0, 4, 7}, 0));
  constexpr double e = 1e-9;
  struct Case {
    double upper, lower;  // the two parts' pitches; the tune is 72
    std::uint64_t low, semitone, out;
  };
  const std::vector<Case> cases = {
      // 12.5 apart rounds to 13, no longer a close interval; 27.5 rounds to 28.
      {40, 27.5, 0, 0, 0},
      {40, 27.5 + e, 1, 0, 0},
      {40, 27.5 - e, 0, 0, 1},
      // 2.5 apart rounds to 3, whose floor is 52 instead of 64.
      {56.5, 54, 0, 0, 0},
      {56.5 - e, 54, 1, 0, 0},
      // From 0.5 to under 1.5 apart is one semitone.
      {64.5, 64, 0, 1, 0},
      {64.5 - e, 64, 0, 0, 0},
      {65.5, 64, 0, 0, 0},
      {65.5 - e, 64, 0, 1, 0},
      // 96.5 rounds to 97, above the range.
      {96.5, 60, 0, 0, 1},
      {96.5 - e, 60, 0, 0, 0},
  };
  for (const Case& k : cases) {
    const fl::Faults f = fl::faults(s.view(), std::vector<vm::Part>{part({k.upper}), part({k.lower})}, scope(0), 0, 0);
    EXPECT_EQ(f.lowInterval, k.low) << k.upper << " over " << k.lower;
    EXPECT_EQ(f.semitoneRoughness, k.semitone) << k.upper << " over " << k.lower;
    EXPECT_EQ(f.outOfRange, k.out) << k.upper << " over " << k.lower;
  }
}

TEST(FaultMarks, AttackMarks) {
  // Tune and part in parallel octaves, then in contrary motion from one
  // octave into another.
  const vm::Song s = song_of(tune({72, 74, 72}), chord({0}, 0));
  const fl::DetectorMarks parallel = fl::detector_marks(s.view(), std::vector<vm::Part>{part({60, 62, 84})}, 0, 2);
  EXPECT_EQ(parallel, (fl::DetectorMarks{1, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(fl::detector_marks(s.view(), std::vector<vm::Part>{part({60, 62, 84})}, 0, 0), fl::DetectorMarks{});
  const fl::OnsetMarks m = fl::census_marks(s.view(), std::vector<vm::Part>{part({60, 62, 84})}, 0, 1, {});
  EXPECT_EQ(m.attackParallelsTune, 1u);
  EXPECT_EQ(m.attackContraryTune, 1u);  // the step phase looks one onset past the range
}

namespace {

// A caller's test of lower bounds that keeps each record it is shown and
// settles at the one numbered `settle_at`.
struct Bounds final : fl::WindowCensus::Settle {
  mutable std::vector<fl::Faults> seen;
  std::size_t settle_at = static_cast<std::size_t>(-1);
  bool operator()(const fl::Faults& lower) const override {
    seen.push_back(lower);
    return seen.size() == settle_at + 1;
  }
};

bool at_most(const fl::Faults& a, const fl::Faults& b) {
  for (std::size_t i = 0; i < fl::kCounters; ++i) {
    if (a.at(i) > b.at(i)) return false;
  }
  return true;
}

// The window's answer for random candidates on `base` against the whole
// census, over several presets' scopes and placements, with the lines a
// preset leaves off switched on, with and without the onset index, lean and
// full.
void expect_window_agrees(const vm::Song& s, const std::vector<vm::Part>& base, const std::string& label,
                          std::uint32_t seed) {
  const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(s.tune, base);
  std::vector<Scope> scopes;
  for (const char* preset : {"basic-triads", "four-part-satb", "close-harmony", "quartal-voicings", "counterpoint"}) {
    for (const char* placement : {"above", "below", "both"}) {
      Scope sc = Scope::for_request(s, preset, placement, stage_test::bare_stage());
      scopes.push_back(sc);
      // The lines a preset leaves off, switched on.
      sc.full_lines = !sc.full_lines;
      sc.part_crossings = 1;
      sc.tendency_line = true;
      sc.rules_level = 2;
      sc.hidden_perfects = 1;
      sc.identity_parallels = sc.identity_parallels == 0 ? 1 : 0;
      sc.chord_members = 1;
      sc.still_line = true;
      sc.price_leaps = 2;
      sc.edge_six_fours = true;
      scopes.push_back(sc);
      // The chord-member line's span and single-part rules flipped (the span
      // reads the notes of a whole bar), and the other leap rules: the top
      // and bottom parts they tell apart by mean pitch.
      sc.members_by_span = !sc.members_by_span;
      sc.single_part_embellish_exempt = !sc.single_part_embellish_exempt;
      sc.members_root_only = !sc.members_root_only;
      sc.leap_level = sc.leap_level == 1 ? 2 : 1;
      sc.careful_lines = !sc.careful_lines;
      sc.dissonant_leaps = 1;
      scopes.push_back(sc);
    }
  }
  std::mt19937 random(seed);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (std::size_t si = 0; si < scopes.size(); ++si) {
    const Scope& sc = scopes[si];
    for (const bool indexed : {false, true}) {
      vm::SongView view = s.view();
      if (indexed) view.onsets = &index;
      for (const bool lean : {false, true}) {
        for (int trial = 0; trial < 40; ++trial) {
          const std::size_t first = pick(s.tune.size());
          const std::size_t last = first + pick(s.tune.size() - first);
          std::vector<vm::NoteMove> moves;
          std::vector<vm::Part> candidate = base;
          for (std::size_t m = 1 + pick(3); m > 0; --m) {
            const std::size_t p = pick(base.size());
            const std::size_t k = pick(base[p].size());
            const double pitch = base[p][k].pitch + static_cast<double>(pick(25)) - 12;
            moves.push_back({p, k, pitch});
            candidate[p][k].pitch = pitch;
          }
          fl::WindowCensus window(view, base, sc, first, last, lean);
          const fl::Faults whole = fl::faults_lean(view, candidate, sc, first, last, lean);
          EXPECT_EQ(window.of(candidate, moves), whole)
              << label << ": scope " << si << (indexed ? " indexed" : " scanned") << (lean ? " lean" : " full")
              << " onsets " << first << ".." << last << " trial " << trial;
          // Every record the count shows the caller's test on the way is a
          // lower bound of the whole, and a test that settles stops it.
          Bounds bounds;
          EXPECT_EQ(window.of_unless(candidate, moves, bounds), whole) << label << ": scope " << si;
          EXPECT_FALSE(bounds.seen.empty()) << label;
          for (std::size_t b = 0; b < bounds.seen.size(); ++b) {
            EXPECT_TRUE(at_most(bounds.seen[b], whole)) << label << ": scope " << si << " onsets " << first << ".."
                                                        << last << " trial " << trial << " bound " << b;
          }
          Bounds stopping;
          stopping.settle_at = pick(bounds.seen.size());
          EXPECT_FALSE(window.of_unless(candidate, moves, stopping)) << label;
          EXPECT_EQ(stopping.seen.size(), stopping.settle_at + 1) << label;
          // No moves: the base itself.
          EXPECT_EQ(window.of(base, {}), fl::faults_lean(view, base, sc, first, last, lean)) << label;
          // A second candidate on the same window: nothing of the first stays.
          const std::size_t p = pick(base.size());
          const std::size_t k = pick(base[p].size());
          std::vector<vm::Part> other = base;
          other[p][k].pitch += static_cast<double>(pick(25)) - 12;
          const std::vector<vm::NoteMove> other_moves = {{p, k, other[p][k].pitch}};
          EXPECT_EQ(window.of(other, other_moves), fl::faults_lean(view, other, sc, first, last, lean))
              << label << ": scope " << si << " second candidate, trial " << trial;
        }
      }
    }
  }
}

}  // namespace

TEST(WindowCensus, AgreesWithTheWholeCensusOnRandomEdits) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major"), g7 = chord({7, 11, 2, 5}, 7, "major"),
                         a = chord({9, 0, 4}, 9, "minor"), f = chord({5, 9, 0}, 5, "major");
  vm::Song s = stage_test::song(tune({72, 74, 76, 74, 74, 71, 69, 71, 72, 72}), {c, g7, c, g7, a, g7, f, g7, c, c});
  s.embellished = {0, 1, 0, 1, 1, 0, 1, 0, 0, 0};
  const std::vector<vm::Part> base = {
      // One note per tune note.
      part({67, 67, 67, 65, 64, 62, 65, 65, 64, 64}),
      // Held notes over two and three onsets, and a rest from 6 to 7.
      {{60, 0, 2}, {59, 2, 1}, {55, 3, 3}, {53, 7, 1}, {55, 8, 2}},
      // Two notes struck together at 4, and one starting between onsets.
      {{48, 0, 1}, {43, 1, 1}, {48, 2, 2}, {68, 4, 1}, {66, 4, 1}, {41, 5, 1.5}, {43, 6.5, 1.5}, {48, 8, 2}},
  };
  expect_window_agrees(s, base, "ordered", 20261228);

  // Two parts a sixth apart whose means tie, so a move decides which is the
  // top or bottom part; a part of one note; and the tune's steps and leaps
  // that make six-fours, sixths and tritones likely.
  vm::Song ties = stage_test::song(tune({67, 72, 67, 66, 67, 72}), {c, c, g7, g7, c, c});
  ties.embellished = {0, 0, 1, 0, 1, 0};
  const std::vector<vm::Part> tied = {
      part({55, 60, 55, 54, 55, 60}),
      part({60, 55, 60, 61, 60, 55}),
      {{43, 0, 6}},
  };
  expect_window_agrees(ties, tied, "tied means", 7);

  // Tune notes struck together and out of order, a NaN start in the tune and
  // in a part, parts with notes out of order, overlapping and of no length.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  vm::Song odd =
      stage_test::song({{72, 0, 1}, {76, 1, 1}, {74, 1, 1}, {71, 3, 1}, {72, 2, 1}, {67, nan, 1}, {69, 5, 1}},
                       {c, c, g7, g7, c, a, f});
  odd.embellished = {0, 1, 0, 1, 0, 0, 1};
  const std::vector<vm::Part> jumbled = {
      {{64, 2, 1}, {67, 0, 2}, {65, 1, 1}, {62, 3, 1}, {64, nan, 1}, {65, 5, 1}},
      {{55, 0, 3}, {53, 1, 0}, {52, 2, 2}, {55, 3, 1}, {57, 5, 2}},
      {{48, 0, 1}, {48, 0, 1}, {43, 1, 2}, {41, 2.5, 1}, {48, 5, 1}},
  };
  expect_window_agrees(odd, jumbled, "out of order", 31);

  // One chord held over eight onsets: parts that stay still for four onsets
  // and parts leaping an octave back and forth, which the lines reading the
  // onsets before count.
  const vm::Song held = song_of(tune({72, 72, 74, 72, 76, 72, 74, 72}), c);
  const std::vector<vm::Part> leaping = {
      part({55, 55, 55, 55, 55, 55, 55, 55}),
      part({64, 52, 64, 52, 64, 52, 64, 52}),
      {{48, 0, 4}, {36, 4, 1}, {48, 5, 1}, {36, 6, 2}},
  };
  expect_window_agrees(held, leaping, "held chord", 64);

  // Lines of tritones and sevenths, the steps whose spelling and recovery
  // the leap lines judge.
  const vm::Song wide = stage_test::song(tune({72, 74, 72, 76, 74, 72, 71, 72}), {c, g7, a, f, g7, c, g7, c});
  const std::vector<vm::Part> sevenths = {
      part({60, 66, 60, 70, 59, 70, 64, 58}),
      part({48, 54, 43, 53, 42, 52, 41, 47}),
  };
  expect_window_agrees(wide, sevenths, "tritones and sevenths", 611);

  // Notes starting just within and just past 1e-6 of an onset, before the
  // first and after the last, and a tune with an infinite start: which notes
  // an onset strikes is read with that tolerance.
  const double inf = std::numeric_limits<double>::infinity();
  vm::Song near = stage_test::song({{72, 0, 1}, {74, 1, 1}, {76, 2, 1}, {74, inf, 1}, {72, 4, 1}, {71, 5, 1}},
                                   {c, g7, c, g7, c, g7});
  near.embellished = {0, 1, 1, 0, 1, 1};
  const std::vector<vm::Part> close_starts = {
      {{67, -0.9e-6, 1}, {65, 1 + 0.9e-6, 1}, {64, 2 - 1.1e-6, 1}, {62, 3, 1}, {64, 4 + 1.1e-6, 1}, {62, 5 - 0.9e-6, 1}},
      {{55, 0, 2}, {55, 2 + 0.5e-6, 1}, {53, inf, 1}, {52, 4, 2}},
      {{48, 1e-6, 1}, {43, 1 - 1e-6, 1}, {48, 2, 1}, {43, 5 + 0.99e-6, 1}, {41, 5 + 2e-6, 1}},
  };
  expect_window_agrees(near, close_starts, "starts near the tolerance", 1201);
}

// One window serves many candidates in turn, more than the marks it tells
// them apart by, some of them stopped on the way: each answers what the
// whole census gives it.
TEST(WindowCensus, ManyCandidatesOnOneWindow) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major"), g7 = chord({7, 11, 2, 5}, 7, "major");
  vm::Song s = stage_test::song(tune({72, 74, 76, 74, 72, 71, 72, 74}), {c, g7, c, g7, c, g7, c, c});
  s.embellished = {0, 1, 0, 1, 0, 0, 1, 0};
  const std::vector<vm::Part> base = {
      part({67, 67, 67, 65, 64, 62, 64, 65}),
      {{60, 0, 2}, {59, 2, 1}, {55, 3, 3}, {53, 7, 1}},
      {{48, 0, 1}, {43, 1, 1}, {48, 2, 2}, {41, 4, 1.5}, {43, 5.5, 1.5}, {48, 7, 1}},
  };
  const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(s.tune, base);
  vm::SongView view = s.view();
  view.onsets = &index;
  Scope sc = Scope::for_request(s, "four-part-satb", "below", stage_test::bare_stage());
  sc.full_lines = true;
  sc.chord_members = 1;
  sc.price_leaps = 2;
  std::mt19937 random(2027);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (const auto& [first, last] : {std::pair<std::size_t, std::size_t>{0, 7}, {2, 5}}) {
    fl::WindowCensus window(view, base, sc, first, last, false);
    const fl::Faults base_census = fl::faults_lean(view, base, sc, first, last, false);
    std::vector<vm::Part> working = base;
    for (int trial = 0; trial < 700; ++trial) {
      std::vector<vm::NoteMove> moves;
      std::vector<vm::Part> candidate = base;
      for (std::size_t m = pick(4); m > 0; --m) {
        const std::size_t p = pick(base.size());
        const std::size_t k = pick(base[p].size());
        const double pitch = base[p][k].pitch + static_cast<double>(pick(13)) - 6;
        moves.push_back({p, k, pitch});
        candidate[p][k].pitch = pitch;
      }
      const fl::Faults whole = fl::faults_lean(view, candidate, sc, first, last, false);
      if (trial % 3 == 0) {
        Bounds stopping;
        stopping.settle_at = 0;
        EXPECT_FALSE(window.of_unless(candidate, moves, stopping)) << trial;
      }
      ASSERT_EQ(window.of(candidate, moves), whole) << "onsets " << first << ".." << last << " trial " << trial;
      // One working copy edited in place and put back, as a search keeps
      // it, between the fresh candidates: the same lists with other pitches.
      for (const vm::NoteMove& m : moves) working[m.part][m.note].pitch = m.pitch;
      ASSERT_EQ(window.of(working, moves), whole) << "working copy, trial " << trial;
      working = base;
      ASSERT_EQ(window.of(working, {}), base_census) << "working copy put back, trial " << trial;
      // The same parts list holding other lists of notes, as a part's list
      // moves when it grows: the census reads the lists it is given.
      std::vector<vm::Part> spare = candidate;
      for (std::size_t p = 0; p < working.size(); ++p) std::swap(working[p], spare[p]);
      ASSERT_EQ(window.of(working, moves), whole) << "swapped lists, trial " << trial;
      working = base;
    }
  }
}

// A move of a note heard at one onset recounts the next onset as well, for
// the motion into it; that onset hears only the base's notes and keeps the
// counts of its vertical. The onsets after the moves carry vertical counts
// (spacing, low intervals, a missing third, a part off the split and out of
// range), so kept counts that were dropped, doubled or taken from the wrong
// onset would show against the whole census.
TEST(WindowCensus, OnsetsAfterAMoveKeepTheirVerticalCounts) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major");
  const vm::Song s = song_of(tune({72, 74, 76, 72}), c);
  const std::vector<vm::Part> base = {part({67, 55, 51, 100}), part({60, 43, 48, 40})};
  const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(s.tune, base);
  struct Case {
    const char* name;
    std::vector<vm::NoteMove> moves;
  };
  const std::vector<Case> cases = {
      {"octaves into the next onset", {{0, 0, 67}, {1, 0, 55}}},
      {"a fifth to a fifth", {{0, 0, 62}}},
      {"the same pitch", {{1, 0, 60}}},
      {"a middle onset", {{1, 1, 36}}},
      {"the last onset", {{0, 3, 64}}},
      {"two onsets apart", {{0, 0, 64}, {1, 2, 52}}},
  };
  for (const bool indexed : {false, true}) {
    vm::SongView view = s.view();
    if (indexed) view.onsets = &index;
    for (const bool lean : {false, true}) {
      Scope sc = scope(0);
      sc.full_lines = !lean;
      const fl::Faults later = fl::faults_lean(view, base, sc, 1, 3, lean);
      EXPECT_GT(later.spacing, 0u);
      EXPECT_GT(later.lowInterval, 0u);
      EXPECT_GT(later.offSplit, 0u);
      EXPECT_GT(later.outOfRange, 0u);
      if (!lean) {
        EXPECT_GT(later.thirds, 0u);
      }
      for (const auto& [first, last] : {std::pair<std::size_t, std::size_t>{0, 3}, {0, 2}, {1, 3}}) {
        fl::WindowCensus window(view, base, sc, first, last, lean);
        for (const Case& k : cases) {
          std::vector<vm::Part> candidate = base;
          for (const vm::NoteMove& m : k.moves) candidate[m.part][m.note].pitch = m.pitch;
          EXPECT_EQ(window.of(candidate, k.moves), fl::faults_lean(view, candidate, sc, first, last, lean))
              << k.name << (indexed ? " indexed" : " scanned") << (lean ? " lean" : " full") << " onsets " << first
              << ".." << last;
        }
      }
    }
  }
}

// A moved note that no onset of the range hears still reaches the chord-member
// count of a range onset: through the next onset's note (the single-part
// embellishment test) or through the bar the span rule reads.
TEST(WindowCensus, MemberCountsFollowNotesOutsideTheRange) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major");
  struct Case {
    const char* name;
    bool span;
    std::size_t onset;  // the range is this one onset
    std::vector<vm::Part> base;
    std::size_t part, note;
    double pitch;
  };
  const std::vector<Case> cases = {
      // The D at onset 1 is held from onset 0 and steps down to C: a
      // suspension, exempt. Moving the C away makes the D count as missing.
      {"next note", false, 1, {part({62, 62, 60, 60})}, 0, 2, 67},
      // The third is missing at onset 0 until a part sounds it at onset 3,
      // later in the same bar.
      {"same bar", true, 0, {part({60, 60, 60, 60}), part({55, 55, 55, 55})}, 1, 3, 64},
  };
  for (const Case& k : cases) {
    const vm::Song s = song_of(tune({67, 67, 67, 67}), c);
    const vm::SongView view = s.view();  // the window keeps a reference
    Scope sc = scope(0);
    sc.voice_count = k.base.size();
    sc.chord_members = 1;
    sc.members_by_span = k.span;
    sc.single_part_embellish_exempt = !k.span;
    std::vector<vm::Part> candidate = k.base;
    candidate[k.part][k.note].pitch = k.pitch;
    const std::vector<vm::NoteMove> moves = {{k.part, k.note, k.pitch}};
    const fl::Faults before = fl::faults(view, k.base, sc, k.onset, k.onset);
    const fl::Faults after = fl::faults(view, candidate, sc, k.onset, k.onset);
    // The fixture moves the count, so agreeing below is not by chance.
    EXPECT_NE(before.chordMembersMissing, after.chordMembersMissing) << k.name;
    fl::WindowCensus window(view, k.base, sc, k.onset, k.onset, false);
    EXPECT_EQ(window.of(candidate, moves), after) << k.name;
    EXPECT_EQ(window.of(k.base, {}), before) << k.name;
  }
}

// An onset's chord-member count reads a part's neighbouring notes only where
// that part's note at the onset is off the chord. Every single move of every
// note, on one-onset windows over parts of chord tones and of passing,
// neighbouring and held notes off the chord, answers as the whole census;
// one part alone meets the single-part exemption, two the span rule.
TEST(WindowCensus, MemberCountsReadNeighboursOfNotesOffTheChord) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major"), g = chord({7, 11, 2}, 7, "major");
  vm::Song s = stage_test::song(tune({72, 74, 76, 74, 72, 71}), {c, g, c, c, g, c});
  s.embellished = {0, 1, 0, 1, 0, 0};
  const vm::Part upper = part({64, 65, 64, 62, 62, 60});
  for (const std::vector<vm::Part>& base :
       {std::vector<vm::Part>{upper}, std::vector<vm::Part>{upper, {{55, 0, 2}, {57, 2, 1}, {55, 3, 3}}}}) {
    const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(s.tune, base);
    vm::SongView view = s.view();
    view.onsets = &index;
    for (const bool span : {false, true}) {
      Scope sc = scope(0);
      sc.chord_members = 1;
      sc.members_by_span = span;
      sc.single_part_embellish_exempt = !span;
      for (std::size_t onset = 0; onset < s.tune.size(); ++onset) {
        fl::WindowCensus window(view, base, sc, onset, onset, false);
        for (std::size_t p = 0; p < base.size(); ++p) {
          for (std::size_t k = 0; k < base[p].size(); ++k) {
            for (const double step : {-2.0, -1.0, 1.0, 2.0, 5.0}) {
              std::vector<vm::Part> candidate = base;
              candidate[p][k].pitch += step;
              const std::vector<vm::NoteMove> moves = {{p, k, candidate[p][k].pitch}};
              EXPECT_EQ(window.of(candidate, moves), fl::faults(view, candidate, sc, onset, onset))
                  << base.size() << " parts, " << (span ? "span" : "single") << " onset " << onset << " part " << p
                  << " note " << k << " step " << step;
            }
          }
        }
      }
    }
  }
}

// The index of a key-sorted list answers, for every note, the same entries
// a search of the list finds; a part whose notes spread wide is searched.
TEST(WindowCensus, KeyIndexFindsWhatTheSearchFinds) {
  // Keys pack a part and a note as the census packs them.
  const auto key = [](std::uint64_t part, std::uint64_t note) { return part << 40 | note; };
  struct Case {
    const char* name;
    std::size_t parts;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> notes;  // (part, note), with repeats
    std::vector<bool> searched;                                  // by part: left to the search
  };
  const std::vector<Case> cases = {
      {"next to each other", 2, {{0, 3}, {0, 3}, {0, 4}, {0, 5}, {1, 0}, {1, 1}, {1, 1}}, {false, false}},
      {"gaps and a part with none", 3, {{0, 7}, {0, 9}, {0, 12}, {2, 2}, {2, 2}, {2, 2}}, {false, false, false}},
      {"one note", 1, {{0, 40}}, {false}},
      {"spread wide", 2, {{0, 1}, {0, 500}, {1, 5}, {1, 6}}, {true, false}},
      {"none at all", 2, {}, {false, false}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t> keys;
    for (const auto& [p, n] : c.notes) keys.push_back(key(p, n));
    std::sort(keys.begin(), keys.end());
    fl::WindowCensus::KeyIndex index;
    index.build(keys, c.parts);
    for (std::size_t p = 0; p < c.parts + 1; ++p) {
      for (std::size_t n = 0; n < 520; ++n) {
        const auto found = index.find(p, n);
        if (p < c.parts && c.searched[p]) {
          EXPECT_FALSE(found) << c.name << " part " << p;
          continue;
        }
        if (p >= c.parts) {
          EXPECT_FALSE(found) << c.name << " part " << p;
          continue;
        }
        ASSERT_TRUE(found) << c.name << " part " << p << " note " << n;
        const auto [lo, hi] = std::equal_range(keys.begin(), keys.end(), key(p, n));
        EXPECT_EQ(found->second - found->first, static_cast<std::size_t>(hi - lo)) << c.name << " " << p << " " << n;
        if (hi != lo) {
          EXPECT_EQ(found->first, static_cast<std::size_t>(lo - keys.begin())) << c.name << " " << p << " " << n;
        }
      }
    }
  }
}
