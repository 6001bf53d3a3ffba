#include "stage/engine_shape.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "stage_test_support.hpp"
#include "tessiro/panic.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace es = vls::engine_shape;
namespace vm = vls::model;
using stage_test::part;
using stage_test::request;

namespace {

harmony_core::engine::input_adapter::OracleInput with_melody(std::string preset, double voices,
                                                             std::optional<std::string> placement) {
  auto r = request(std::move(preset), voices, std::move(placement));
  r.melodyNotes = {{72, 0, 1, {}, {}}, {74, 1, 1, {}, {}}};
  r.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  return r;
}

}  // namespace

TEST(EngineSplit, PartsAboveTheSplit) {
  EXPECT_EQ(es::engine_split_above(with_melody("gospel-voicings", 3, "above"), 3), 3u);
  EXPECT_TRUE(es::l7c_applies(with_melody("smooth-pop-chords", 3, "above"), 3));
  EXPECT_FALSE(es::l7c_applies(with_melody("smooth-pop-chords", 3, "below"), 3));
  EXPECT_FALSE(es::l7c_gate("above", "smooth-pop-chords", false, 3));
  // Without a melody the fixed answer gives way to the range context.
  auto empty = with_melody("smooth-pop-chords", 3, "above");
  empty.melodyNotes.clear();
  EXPECT_FALSE(es::l7c_applies(empty, 3));
  EXPECT_EQ(es::engine_split_above(empty, 3), 3u);  // every voice above the melody
  EXPECT_EQ(es::engine_split_above(with_melody("basic-triads", 3, "below"), 3), 0u);
  EXPECT_EQ(es::engine_split_above(with_melody("basic-triads", 2, "above"), 2), 2u);
}

TEST(EngineRange, TableAndReference) {
  const auto r = with_melody("basic-triads", 2, "below");
  const std::vector<vm::Part> parts = {part({60, 62}), part({48, 50})};
  const es::RangeArgs args = es::RangeArgs::make(r, std::nullopt, 2);
  const es::RangeTable table = es::range_table(args, parts);
  EXPECT_TRUE(table.fits(parts));
  std::vector<vm::Part> retimed = parts;
  retimed[1][1].duration = 2;
  EXPECT_FALSE(table.fits(retimed));
  // A whole pitch within 1e-9 reads its bit; others run the guard.
  EXPECT_EQ(table.in_range(0, 0, 60.0000000005), table.in_range(0, 0, 60));
  EXPECT_TRUE(table.in_range(0, 0, 60));
  EXPECT_FALSE(table.in_range(0, 0, 5));
  EXPECT_FALSE(table.in_range(0, 0, 140));
  static_cast<void>(table.in_range(0, 0, 60.5));
  // Pitches within 1e-9 of a whole one read the bit of the pitch rounded,
  // at the ends of the table too (-0 reads pitch 0).
  const auto bit = [&](std::size_t p, std::size_t k, double b) {
    const auto i = static_cast<std::size_t>(b);
    return ((table.masks[p][k][i / 64] >> (i % 64)) & 1u) != 0;
  };
  for (double whole = 0; whole <= 127; ++whole) {
    for (const double off : {0.0, 1e-10, -1e-10, 9e-10, -9e-10}) {
      for (std::size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(table.in_range(p, 1, whole + off), bit(p, 1, whole)) << whole << " " << off;
      }
    }
  }
  const es::RangeRef ref = es::RangeRef::build(args, parts);
  EXPECT_FALSE(ref.breaks(0, 0, 62));
  EXPECT_TRUE(ref.breaks(0, 0, 5));
  EXPECT_EQ(es::to_engine(parts)[1].id, "h2");
  EXPECT_EQ(es::to_engine(parts)[1].notes[1].pitch, 50);
}

// The table runs the guard for a pitch only when some note's pitch is first
// asked for, and copies share what was run: every answer, asked in a random
// order of pitches, notes and copies, is the one of the guard run over the
// parts with every note at that pitch.
TEST(EngineRange, PitchesRunWhenAskedAnswerAsTheGuard) {
  struct Case {
    const char* preset;
    double voices;
    const char* placement;
  };
  std::mt19937 rng(64);
  for (const Case& c : {Case{"basic-triads", 3, "below"}, Case{"basic-triads", 3, "both"},
                        Case{"four-part-satb", 3, "below"}, Case{"quartal-voicings", 3, "above"}}) {
    const auto r = with_melody(c.preset, c.voices, c.placement);
    const es::RangeArgs args = es::RangeArgs::make(r, std::nullopt, c.voices);
    std::vector<vm::Part> parts = {part({60, 62}), part({48, 50, 52}, 2.0 / 3), part({40, 43})};
    parts[1].push_back({45, 0.5, 2});  // overlaps the others
    // The guard's answer for every note and whole pitch.
    std::vector<std::vector<std::vector<bool>>> expected(parts.size());
    for (std::size_t x = 0; x < 128; ++x) {
      std::vector<es::OutputHarmonyVoice> voices = es::to_engine(parts);
      for (auto& v : voices) {
        for (auto& n : v.notes) n.pitch = static_cast<double>(x);
      }
      args.run_guard(voices);
      for (std::size_t p = 0; p < parts.size(); ++p) {
        expected[p].resize(parts[p].size());
        for (std::size_t k = 0; k < parts[p].size(); ++k)
          expected[p][k].push_back(voices[p].notes[k].pitch == static_cast<double>(x));
      }
    }
    const es::RangeTable table = es::range_table(args, parts);
    const es::RangeTable copy = table;
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> asks;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      for (std::size_t k = 0; k < parts[p].size(); ++k) {
        for (std::size_t x = 0; x < 128; ++x) asks.emplace_back(p, k, x);
      }
    }
    std::shuffle(asks.begin(), asks.end(), rng);
    int kept = 0;
    for (std::size_t i = 0; i < asks.size(); ++i) {
      const auto [p, k, x] = asks[i];
      const es::RangeTable& t = i % 2 == 0 ? table : copy;
      const double off = i % 3 == 0 ? 0.0 : (i % 3 == 1 ? 4e-10 : -4e-10);
      EXPECT_EQ(t.in_range(p, k, static_cast<double>(x) + off), static_cast<bool>(expected[p][k][x]))
          << c.preset << " " << c.placement << " " << p << " " << k << " " << x;
      kept += expected[p][k][x] ? 1 : 0;
    }
    EXPECT_GT(kept, 0) << c.preset;
    EXPECT_LT(kept, static_cast<int>(asks.size())) << c.preset;
    // The record of a run's start reads the same bits.
    const es::RangeRef ref = es::RangeRef::with_table(copy, parts);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      for (std::size_t k = 0; k < parts[p].size(); ++k) {
        const auto x = static_cast<std::size_t>(parts[p][k].pitch);
        EXPECT_EQ(ref.in_range_at_start[p][k], static_cast<bool>(expected[p][k][x]));
      }
    }
    // A move breaks the range where the note started in range and the
    // pitch is not: the flat record answers as the nested flags and the
    // table, also for pitches off the whole ones.
    for (std::size_t p = 0; p < parts.size(); ++p) {
      for (std::size_t k = 0; k < parts[p].size(); ++k) {
        for (const double pitch : {0.0, 5.0, 40.0, 52.0, 60.0, 60.0000000004, 71.0, 84.0, 127.0, 130.0, -3.0}) {
          EXPECT_EQ(ref.breaks(p, k, pitch), ref.in_range_at_start[p][k] && !table.in_range(p, k, pitch))
              << c.preset << " " << p << " " << k << " " << pitch;
        }
      }
      // A note past the part's end (the first of the next part in the flat
      // record) is outside the table.
      EXPECT_THROW(static_cast<void>(ref.breaks(p, parts[p].size(), 60)), tsr::Panic);
    }
    EXPECT_THROW(static_cast<void>(ref.breaks(parts.size(), 0, 60)), tsr::Panic);
  }
}
