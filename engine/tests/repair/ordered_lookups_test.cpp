#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "planning/harmonic_skeleton_scores.hpp"
#include "repair/post_generation_repair_internal.hpp"

namespace hs = harmony_core::engine::harmonic_skeleton;
namespace pgr = harmony_core::engine::post_generation_repair;
namespace pi = harmony_core::engine::post_generation_repair::internal;
using harmony_core::types::Note;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Note note(double start, double duration, double pitch = 60) {
  Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  return n;
}

// Query times around every boundary of the fixtures, plus the odd values.
std::vector<double> query_times() {
  std::vector<double> ts = {kNaN, kInf, -kInf, -0.0, 0.0, -1, 0.005, 0.01, 0.0100001, 0.99, 0.995};
  for (int i = -4; i <= 40; ++i) {
    for (const double d : {-0.01, -0.005, 0.0, 0.005, 0.01}) ts.push_back(i * 0.25 + d);
  }
  return ts;
}

TEST(OrderedLookups, SoundingNoteLookupAnswersAsTheScan) {
  std::vector<std::vector<Note>> melodies = {
      {},
      {note(0, 1)},
      {note(0, 1), note(1, 0.5), note(2, 1), note(4, 2)},           // ordered, with a rest
      {note(0, 0), note(0, 1), note(1, 0), note(1, 1)},             // zero lengths at shared starts
      {note(0, 2), note(1, 2), note(2.5, 1)},                       // overlapping: the first sounding wins
      {note(2, 1), note(0, 1), note(1, 1)},                         // out of order
      {note(0, 1), note(kNaN, 1), note(2, 1)},                      // a NaN start
      {note(0, 1), note(1, 1), note(kNaN, 1)},                      // a NaN start last
      {note(0, kNaN), note(1, 1), note(2, kInf)},                   // NaN and endless lengths
      {note(0, -1), note(0.5, 1), note(3, 1)},                      // a negative length
      {note(0, 1), note(0, 1), note(0, 0.5), note(0, 1), note(0.25, 2)},  // struck together
      {note(0, 1), note(1, 0), note(1, 1), note(3, 0), note(3, 1)},       // apart, with empty notes
      {note(0, 1), note(1, 1), note(1, 0)},                                 // an empty note after one
  };
  // A line of tenths whose sums overrun the next start by a rounding.
  std::vector<Note> tenths;
  for (int i = 0; i < 40; ++i) tenths.push_back(note(i * 0.1, 0.1));
  melodies.push_back(tenths);
  for (std::size_t k = 0; k < melodies.size(); ++k) {
    const pi::SoundingNoteLookup lookup(melodies[k]);
    for (const double t : query_times()) {
      EXPECT_EQ(lookup.at(t), pi::sounding_note(melodies[k], t)) << "melody " << k << " at " << t;
    }
  }
}

TEST(OrderedLookups, ChordLookupAnswersAsTheScan) {
  const auto table = [](std::vector<double> positions) {
    std::vector<pi::ChordEntry> out;
    for (const double p : positions) out.push_back({p, {p}});
    return out;
  };
  const std::vector<std::vector<pi::ChordEntry>> tables = {
      table({}),
      table({0}),
      table({kNaN}),
      table({0, 1, 2, 4, 8}),          // rising: binary search
      table({0, 1, 1, 2}),             // equal positions: the first of them
      table({-0.0, 0.0, 1}),           // signed zeros compare equal
      table({2, 0, 1}),                // out of order
      table({0, kNaN, 2}),             // a NaN position is never chosen
      table({0, 1, kNaN}),
      table({-kInf, 0.5, kInf}),
  };
  for (std::size_t k = 0; k < tables.size(); ++k) {
    const pi::ChordLookup lookup(tables[k]);
    for (const double t : query_times()) {
      EXPECT_EQ(lookup.at(t), pi::chord_at(tables[k], t)) << "table " << k << " at " << t;
    }
  }
}

// Note lists for the onset and near-note lookups: in order, with shared and
// near starts, out of order and with the odd values.
std::vector<std::vector<Note>> note_lists() {
  return {
      {},
      {note(0, 1)},
      {note(0, 1), note(1, 1), note(1, 1, 62), note(2, 1), note(4, 2)},  // a shared start: its last note
      {note(0, 1), note(0.005, 1), note(0.01, 1), note(0.03, 1)},          // starts within 0.01 of another
      {note(-0.0, 1), note(0.0, 1, 62), note(1, 1)},                        // signed zeros are one start
      {note(2, 1), note(0, 1), note(1, 1), note(0, 1, 62)},                 // out of order
      {note(0, 1), note(kNaN, 1), note(kNaN, 1), note(2, 1)},               // NaN starts match nothing
      {note(-kInf, 1), note(0.5, 1), note(kInf, 1)},
  };
}

TEST(OrderedLookups, OnsetTableFindsWhatTheScanFinds) {
  for (const auto& notes : note_lists()) {
    const pi::OnsetTable table = pi::last_note_onsets(notes);
    std::vector<pi::OnsetEntry> entries(table.begin(), table.end());
    // Each start once, by first appearance, with its last note.
    for (std::size_t k = 0; k < entries.size(); ++k) {
      for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].start == entries[k].start) {
          EXPECT_LE(i, entries[k].index);
        }
      }
    }
    std::vector<double> ts = query_times();
    for (const Note& n : notes) ts.push_back(n.start);
    for (const double t : ts) {
      const pi::OnsetEntry* scan = nullptr;
      for (const pi::OnsetEntry& e : table) {
        if (e.start == t) {
          scan = &e;
          break;
        }
      }
      EXPECT_EQ(pi::find_onset(table, t), scan) << "at " << t;
    }
  }
}

TEST(OrderedLookups, NearNoteLookupAnswersAsTheScan) {
  for (const auto& notes : note_lists()) {
    pgr::RepairHarmonyVoice voice;
    voice.notes = notes;
    const pi::NearNoteLookup lookup(voice);
    std::vector<double> ts = query_times();
    for (const Note& n : notes) {
      for (const double d : {-0.0100001, -0.01, 0.0, 0.01, 0.0100001}) ts.push_back(n.start + d);
    }
    for (const double t : ts) EXPECT_EQ(lookup.at(t), pi::first_note_near(voice, t)) << "at " << t;
  }
}

TEST(OrderedLookups, MelodyBarIndexKeepsMelodyOrderWithinABar) {
  const std::vector<Note> melody = {note(5, 1, 62), note(0, 1, 60), note(4, 1, 64), note(kNaN, 1, 66),
                                    note(1, 1, 61), note(-0.5, 1, 59), note(kInf, 1, 70), note(7.99, 1, 65)};
  const hs::MelodyBarIndex index(melody, 4);
  ASSERT_TRUE(index.built_for(melody, 4));
  EXPECT_FALSE(index.built_for(melody, 3));
  for (const double bar : {-1.0, -0.0, 0.0, 1.0, 2.0, kInf, kNaN}) {
    std::vector<double> expected;
    for (const Note& n : melody) {
      if (std::floor(n.start / 4) == bar) expected.push_back(n.pitch);
    }
    std::vector<double> got;
    for (const Note& n : index.notes_in_bar(bar)) got.push_back(n.pitch);
    EXPECT_EQ(got, expected) << "bar " << bar;
    std::vector<double> in_place;
    for (const Note& n : index.bar_notes(bar)) in_place.push_back(n.pitch);
    EXPECT_EQ(in_place, expected) << "bar " << bar;
  }
}

}  // namespace
