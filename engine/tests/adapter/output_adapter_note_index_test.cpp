/*
 * Compares NoteTimeIndex with plain linear scans that define the right answer for each lookup. The
 * scans walk the notes in list order, so they settle ties and NaN values by simple comparisons,
 * and the index has to give the same positions in the same order. One test uses small hand-made
 * lists with awkward starts and durations, the other a longer generated list, and both go through
 * expect_matches_scans.
 */
#include "adapter/output_adapter_note_index.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ni = harmony_core::engine::output_adapter_note_index;
using harmony_core::types::Note;

namespace {

// Any ordered comparison with NaN is false, so a note with a NaN start never matches a scan
// condition, and a NaN query time matches nothing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Note n(double pitch, double start, double dur) { return Note{pitch, start, dur, std::nullopt, std::nullopt}; }

// The plain scans over the list that the index must answer exactly like.
std::vector<std::size_t> scan_overlapping(const std::vector<Note>& notes, double a, double e, bool inclusive) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const double end = notes[i].start + notes[i].duration;
    const bool starts = inclusive ? notes[i].start <= e : notes[i].start < e;
    // The end is exclusive: a note from 0 to 1 does not overlap a span starting at 1. The span may
    // also be reversed, and a long note can still match: a note from 0 to 4 is listed for a = 3, e
    // = 1.
    if (starts && end > a) out.push_back(i);
  }
  return out;
}

// Returns the highest list position whose start is not after t, which need not be the latest
// start. With starts 2, 0, 0 and t = 2 the answer is position 2, although position 0 starts later.
std::optional<std::size_t> scan_last_started_by(const std::vector<Note>& notes, double t) {
  std::optional<std::size_t> out;
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (notes[i].start <= t) out = i;
  return out;
}

// Both bounds are inclusive, and hi below lo gives an empty list.
std::vector<std::size_t> scan_starting_within(const std::vector<Note>& notes, double lo, double hi) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (notes[i].start >= lo && notes[i].start <= hi) out.push_back(i);
  return out;
}

std::optional<std::size_t> scan_nearest(const std::vector<Note>& notes, double t) {
  if (notes.empty()) return std::nullopt;
  std::size_t best = 0;
  // The strict comparison keeps the earlier position on a tie: with starts 2, 0, 1 and t = 0.5,
  // positions 1 and 2 are equally near and 1 wins. A NaN start at position 0 is never replaced,
  // since no distance compares as less than NaN.
  for (std::size_t i = 1; i < notes.size(); ++i)
    if (std::fabs(notes[i].start - t) < std::fabs(notes[best].start - t)) best = i;
  return best;
}

// Every lookup at every time and span of `times` against the scans.
void expect_matches_scans(const std::vector<Note>& notes, const std::vector<double>& times, const std::string& name) {
  const ni::NoteTimeIndex index(notes);
  for (double t : times) {
    SCOPED_TRACE(name + " t=" + std::to_string(t));
    EXPECT_EQ(index.last_started_by(t), scan_last_started_by(notes, t));
    EXPECT_EQ(index.nearest_start(t), scan_nearest(notes, t));
    // Pairs run over the full list in both orders, so reversed, zero-length, infinite and NaN
    // spans are compared too.
    for (double e : times) {
      SCOPED_TRACE("e=" + std::to_string(e));
      for (bool inclusive : {false, true}) {
        const auto expected = scan_overlapping(notes, t, e, inclusive);
        EXPECT_EQ(index.overlapping(t, e, inclusive), expected);
        EXPECT_EQ(index.first_overlapping(t, e, inclusive),
                  expected.empty() ? std::nullopt : std::optional<std::size_t>(expected.front()));
      }
      EXPECT_EQ(index.starting_within(t, e), scan_starting_within(notes, t, e));
    }
  }
}

}  // namespace

TEST(NoteTimeIndex, AnswersLikeTheScans) {
  // These times fall on note starts and ends, between them and outside the lists, with both
  // infinities and NaN added.
  const std::vector<double> times{-kInf, -1, 0, 0.5, 1, 1.5, 2, 2.5, 3, 4, 4.5, 6, 7.25, 10, 1e300, kInf, kNaN};
  struct Case {
    std::string name;
    std::vector<Note> notes;
  };
  const std::vector<Case> cases{
      {"empty", {}},
      {"overlapping, out of order",
       {n(64, 2, 3), n(60, 0, 2), n(62, 0, 1), n(67, 4, 1), n(65, 4, .5), n(72, 6, 4), n(71, 7, 1)}},
      {"equal starts", {n(60, 1, 1), n(62, 1, 2), n(64, 1, .5), n(65, 3, 1), n(67, 3, 1), n(69, 1, 1)}},
      {"ties between two starts", {n(60, 2, 1), n(62, 0, 1), n(64, 1, 1), n(65, 0, 1), n(67, 2, 1)}},
      {"NaN start first", {n(60, kNaN, 1), n(62, 0, 1), n(64, 1, 1)}},
      {"NaN start and duration later", {n(60, 0, 1), n(62, kNaN, 1), n(64, 1, kNaN), n(65, 2, 1), n(67, kNaN, 2)}},
      {"infinite starts and durations", {n(60, -kInf, 1), n(62, 0, kInf), n(64, kInf, 1), n(65, 3, -1), n(67, 3, 0)}},
      {"in order, struck together", {n(60, 0, 1), n(62, 0, 3), n(64, 0, .5), n(65, 0, 2), n(67, 2, 1), n(69, 2, 4)}},
      {"in order, overlapping", {n(60, 0, 4), n(62, 1, 1), n(64, 2, 0.5), n(65, 3, 6), n(67, 6, 1)}},
  };
  for (const auto& c : cases) expect_matches_scans(c.notes, times, c.name);
}

TEST(NoteTimeIndex, AnswersLikeTheScansOnAGeneratedLine) {
  // Starts on a coarse grid so that many notes share a start, some NaN, varied lengths.
  std::uint64_t state = 12345;
  // The unsigned multiplication wraps modulo 2^64, which the language defines, so the fixed seed
  // gives the same notes on each run. Results are multiples of 0.001 from 0 to 0.999.
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>((state >> 33) % 1000) / 1000.0;
  };
  std::vector<Note> notes;
  for (int i = 0; i < 160; ++i) {
    // One draw decides both NaN cases: below 0.03 the start is NaN, above 0.97 the duration is, so
    // no note has both.
    const double r = next();
    // Starts lie on half beats from 0 to 39.5, only 80 values for 160 notes, so shared starts are
    // certain. Durations run from 0 to 2.75 in quarter beats, zero included.
    const double start = r < 0.03 ? kNaN : std::floor(next() * 80) / 2;
    const double dur = r > 0.97 ? kNaN : std::floor(next() * 12) / 4;
    notes.push_back(n(60 + i % 12, start, dur));
  }
  std::vector<double> times{kNaN, -kInf, kInf};
  // Steps of 0.75 meet the half-beat grid at some times, such as 0.5 and 2, and fall between its
  // points at others, such as 1.25.
  for (double t = -1; t <= 42; t += 0.75) times.push_back(t);
  expect_matches_scans(notes, times, "generated");
}
