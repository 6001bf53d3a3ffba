#include "request/tune_lookup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "adapter/output_adapter_note_lookup.hpp"
#include "tessiro/panic.hpp"

namespace tl = harmony_core::engine::tune_lookup;
using harmony_core::types::Note;

namespace {

Note note(double pitch, double start, double duration) {
  Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  return n;
}

// Two one-beat notes at 0 and 1.
const std::vector<Note> kTwo = {note(60, 0, 1), note(62, 1, 1)};

}  // namespace

TEST(TuneLookupMode, ByTimeFollowsModeAndInsistFlag) {
  struct Case {
    std::uint8_t mode;
    bool insist;
    bool by_time;
  };
  const Case cases[] = {{0, false, false}, {0, true, false}, {1, false, true},
                        {1, true, false},  {2, false, true}, {2, true, true}};
  for (const Case& c : cases) {
    const auto s = tl::scope(c.mode);
    EXPECT_EQ(tl::by_time(c.insist), c.by_time) << "mode " << int{c.mode} << " insist " << c.insist;
  }
  EXPECT_EQ(tl::mode(), 0);
}

TEST(TuneLookupMode, ScopesNestAndRestoreOnExceptionAndStayOnTheirThread) {
  {
    const auto outer = tl::scope(1);
    {
      const auto inner = tl::scope(2);
      EXPECT_EQ(tl::mode(), 2);
      std::uint8_t seen_elsewhere = 99;
      std::thread([&] { seen_elsewhere = tl::mode(); }).join();
      EXPECT_EQ(seen_elsewhere, 0);
    }
    EXPECT_EQ(tl::mode(), 1);
    EXPECT_THROW(
        {
          const auto s = tl::scope(2);
          throw std::runtime_error("early exit");
        },
        std::runtime_error);
    EXPECT_EQ(tl::mode(), 1);
  }
  EXPECT_EQ(tl::mode(), 0);
}

TEST(TuneAt, IndexLookupUsesTheIndexElseTheNearestStartEarlierOnTie) {
  // Index inside: that note, even though the other one sounds at t.
  EXPECT_EQ(tl::tune_at(kTwo, 1, false, 0.5), 62);
  // Index past the end, t = 0.5 is as near to 0 as to 1: the earlier note.
  EXPECT_EQ(tl::tune_at(kTwo, 5, false, 0.5), 60);
  EXPECT_EQ(tl::tune_at(kTwo, 5, false, 0.51), 62);
  EXPECT_EQ(tl::tune_at(kTwo, 5, false, 100), 62);
}

TEST(TuneAt, TimeLookupTakesTheLastSoundingNoteWithTolerance) {
  const auto s = tl::scope(2);
  // Just before a note starting at 1, within the 1e-6 tolerance: it sounds
  // (and, being later in the list than the long note, is taken).
  const std::vector<Note> held = {note(60, 0, 3), note(62, 1, 1)};
  EXPECT_EQ(tl::tune_at(held, 0, false, 0.9999995), 62);
  EXPECT_EQ(tl::tune_at(held, 0, false, 0.999998), 60);
  // The end is exclusive with the same shift: a note stops sounding 1e-6 early.
  EXPECT_EQ(tl::tune_at(held, 0, false, 1.9999995), 60);
  // Overlapping notes both sounding: the later one in list order wins.
  const std::vector<Note> overlap = {note(60, 0, 4), note(67, 1, 1), note(55, 0, 2)};
  EXPECT_EQ(tl::tune_at(overlap, 0, true, 1.5), 55);
  EXPECT_EQ(tl::tune_at(overlap, 0, true, 3), 60);
  // Nothing sounds in a gap: nearest start, regardless of the index.
  const std::vector<Note> gap = {note(60, 0, 1), note(64, 4, 1)};
  EXPECT_EQ(tl::tune_at(gap, 0, false, 3), 64);
  EXPECT_EQ(tl::tune_at(gap, 1, false, 1.5), 60);
}

TEST(TuneAt, ModeOneHonoursCallersThatInsistOnIndex) {
  const auto s = tl::scope(1);
  EXPECT_EQ(tl::tune_at(kTwo, 0, true, 1.5), 60);
  EXPECT_EQ(tl::tune_at(kTwo, 0, false, 1.5), 62);
}

TEST(TuneAt, NanStartsNeverWinTheNearestStartFallback) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Note> m = {note(50, nan, 1), note(60, 10, 1), note(62, 20, 1)};
  EXPECT_EQ(tl::tune_at(m, 7, false, 19), 62);
  EXPECT_EQ(tl::tune_at(m, 7, false, 0), 60);
  // A NaN time makes every distance NaN: the first note stands.
  EXPECT_EQ(tl::tune_at(m, 7, false, nan), 50);
}

TEST(TuneUnder, TimeLookupTakesInNotesStartingStrictlyInsideTheSpan) {
  const std::vector<Note> m = {note(67, 0, 1), note(60, 0.5, 0.5), note(72, 0.75, 0.25)};
  const auto s = tl::scope(2);
  EXPECT_EQ(tl::tune_under(m, 0, true, false, 0, 1), 60);
  EXPECT_EQ(tl::tune_under(m, 0, false, false, 0, 1), 72);
  // The lower note starts at e - 0.5e-6 and at t + 0.5e-6: not inside.
  const double e = 0.5 + 0.5e-6;
  EXPECT_EQ(tl::tune_under(m, 0, true, false, 0, e), 67);
  // The lower bound is strict too (zero-length notes never sound, so only the
  // span test can take them in).
  const std::vector<Note> early = {note(67, 0, 1), note(60, 0.2 + 0.5e-6, 0)};
  EXPECT_EQ(tl::tune_under(early, 0, true, false, 0.2, 1), 67);
  const std::vector<Note> inside = {note(67, 0, 1), note(60, 0.2 + 2e-6, 0)};
  EXPECT_EQ(tl::tune_under(inside, 0, true, false, 0.2, 1), 60);
}

TEST(TuneUnder, IndexLookupIgnoresTheSpan) {
  const std::vector<Note> m = {note(67, 0, 1), note(60, 0.5, 0.5)};
  EXPECT_EQ(tl::tune_under(m, 0, true, false, 0, 1), 67);
  const auto s = tl::scope(1);
  EXPECT_EQ(tl::tune_under(m, 0, true, true, 0, 1), 67);
  EXPECT_EQ(tl::tune_under(m, 9, true, true, 0.4, 1), 60);  // past the end: nearest start to t
}

TEST(TuneUnder, NanRunningValueIsReplacedAndNanPitchesAreSkipped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto s = tl::scope(2);
  const std::vector<Note> m = {note(nan, 0, 1), note(64, 0.25, 0.25), note(nan, 0.5, 0.25), note(62, 0.75, 0.25)};
  EXPECT_EQ(tl::tune_under(m, 0, true, false, 0, 1), 62);
  EXPECT_EQ(tl::tune_under(m, 0, false, false, 0, 1), 64);
}

TEST(TuneLookup, ByIndexAndSoundingAtIgnoreTheMode) {
  const auto s = tl::scope(2);
  EXPECT_EQ(tl::tune_by_index(kTwo, 0, 1.5), 60);
  EXPECT_EQ(tl::tune_by_index(kTwo, 3, 1.5), 62);
  const auto idx = tl::scope(0);
  const Note& n = tl::tune_sounding_at(kTwo, 1.5);
  EXPECT_EQ(&n, &kTwo[1]);
  EXPECT_EQ(&tl::tune_sounding_at(kTwo, 7), &kTwo[1]);
}

TEST(TuneLookup, EveryLookupRefusesAnEmptyMelody) {
  const std::vector<Note> empty;
  const std::function<void()> calls[] = {
      [&] { tl::tune_at(empty, 0, false, 0); },
      [&] { tl::tune_under(empty, 0, true, false, 0, 1); },
      [&] { tl::tune_by_index(empty, 0, 0); },
      [&] { tl::tune_sounding_at(empty, 0); },
  };
  for (const auto mode : {std::uint8_t{0}, std::uint8_t{2}}) {
    const auto s = tl::scope(mode);
    for (const auto& call : calls) {
      try {
        call();
        ADD_FAILURE() << "no panic in mode " << int{mode};
      } catch (const tsr::Panic& p) {
        EXPECT_STREQ(p.what(), "melody lookup on an empty melody");
      }
    }
  }
}

// Every lookup with the melody's ordered index installed against the same
// lookup by scan: disjoint, overlapping and equal-start notes, NaN and zero
// durations, NaN pitches, starts far from the times (distances that round
// together), and melodies the index refuses (out of order, a NaN start).
TEST(TuneIndex, AnswersAsTheScansDo) {
  namespace nl = harmony_core::engine::output_adapter_note_lookup;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Melody {
    std::vector<Note> notes;
    bool ordered;
  };
  const Melody melodies[] = {
      {{note(60, 0, 1), note(61, 1, 1), note(62, 2, 1), note(63, 3, 1)}, true},
      {{note(60, 0, 8), note(61, 1, 1), note(62, 2, 1), note(63, 2, 8), note(64, 6, 0.5)}, true},
      {{note(60, 0, 1), note(61, 1, 2), note(62, 1, 0.5), note(63, 1, 2), note(64, 4, 1)}, true},
      {{note(nan, 0, 2), note(61, 0.5, nan), note(nan, 1, 0), note(63, 1.5, 0.25), note(64, 3, 1)}, true},
      {{note(60, 0.25, 1), note(61, 0.5, 1)}, true},
      {{note(60, 2, 1), note(61, 0, 1), note(62, 1, 3)}, false},
      {{note(60, 0, 1), note(61, nan, 1), note(62, 2, 1)}, false},
  };
  std::vector<double> times = {nan, inf, -inf, 1e16, -1e16, 2.5e-7, -1e-6, 1e-6};
  for (double t = -2; t <= 10; t += 0.25) times.push_back(t);
  for (const Melody& m : melodies) {
    for (const Note& n : m.notes) {
      for (const double d : {-1e-6, -0.5e-6, 0.0, 0.5e-6, 1e-6, 2e-6}) times.push_back(n.start + d);
    }
  }
  const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
  for (std::size_t k = 0; k < std::size(melodies); ++k) {
    const std::vector<Note>& notes = melodies[k].notes;
    EXPECT_EQ(tl::TuneIndex(notes).ordered(), melodies[k].ordered) << k;
    for (const double t : times) {
      for (const double length : {0.0, 0.5, 1.0, 3.0}) {
        struct Answers {
          double at, low, high, by_index;
          const Note* sounding;
          std::optional<std::size_t> nearest, sounding_index;
        };
        const auto answers = [&] {
          const auto mode = tl::scope(2);
          return Answers{tl::tune_at(notes, 0, false, t),
                         tl::tune_under(notes, 0, true, false, t, t + length),
                         tl::tune_under(notes, 0, false, false, t, t + length),
                         tl::tune_by_index(notes, notes.size(), t),
                         &tl::tune_sounding_at(notes, t),
                         nl::nearest_start_index(notes, t),
                         nl::sounding_index(notes, t)};
        };
        const Answers scanned = answers();
        const tl::IndexScope index(notes);
        EXPECT_EQ(tl::index_for(notes) != nullptr, melodies[k].ordered);
        const Answers indexed = answers();
        const auto where = ::testing::Message() << "melody " << k << " at " << t << " for " << length;
        EXPECT_TRUE(same(indexed.at, scanned.at)) << where;
        EXPECT_TRUE(same(indexed.low, scanned.low)) << where;
        EXPECT_TRUE(same(indexed.high, scanned.high)) << where;
        EXPECT_TRUE(same(indexed.by_index, scanned.by_index)) << where;
        EXPECT_EQ(indexed.sounding, scanned.sounding) << where;
        EXPECT_EQ(indexed.nearest, scanned.nearest) << where;
        EXPECT_EQ(indexed.sounding_index, scanned.sounding_index) << where;
      }
    }
  }
}

// The index serves only the span it was built from, and scopes nest.
TEST(TuneIndex, ServesItsOwnMelodyOnly) {
  const std::vector<Note> copy = kTwo;
  const std::span<const Note> whole(kTwo);
  {
    const tl::IndexScope outer(kTwo);
    EXPECT_NE(tl::index_for(kTwo), nullptr);
    EXPECT_EQ(tl::index_for(copy), nullptr);
    EXPECT_EQ(tl::index_for(whole.subspan(1)), nullptr);
    EXPECT_EQ(tl::index_for(whole.first(1)), nullptr);
    {
      const tl::IndexScope inner(copy);
      EXPECT_EQ(tl::index_for(kTwo), nullptr);
      EXPECT_NE(tl::index_for(copy), nullptr);
    }
    EXPECT_NE(tl::index_for(kTwo), nullptr);
  }
  EXPECT_EQ(tl::index_for(kTwo), nullptr);
  const tl::IndexScope empty{std::span<const Note>{}};
  EXPECT_EQ(tl::index_for({}), nullptr);
}
