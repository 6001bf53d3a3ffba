/*
 * Pins down how a planned chord is built from raw pitches and what the report helpers derive from
 * such chords. The chord helper feeds pitches, root and quality to PlannedChord::make, and the
 * chords then go to the same-chord comparison and the bass coding. The first bass test gives one
 * set of sounding pitches at a time; the last runs a whole tune with parts, where the sounding
 * notes must first be found for each onset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "song/model.hpp"
#include "song/reports.hpp"

namespace vm = harmony_core::engine::voice_leading_stage::model;
namespace reports = harmony_core::engine::voice_leading_stage::reports;
using vm::PlannedChord;

namespace {

PlannedChord chord(std::vector<double> pitches, std::optional<double> root, std::optional<std::string_view> quality) {
  return PlannedChord::make(pitches, root, quality);
}

}  // namespace

TEST(PlannedChordMake, ReducesPitchesAndKeepsASoundingThird) {
  // The expected values fit halves rounding away from zero before reduction to 0..11: 59.5 goes to
  // 60, class 0, and -0.5 goes to -1, class 11, where rounding halves upward would give 0.
  EXPECT_EQ(vm::pc(-1.0), 11);
  EXPECT_EQ(vm::pc(59.5), 0);
  EXPECT_EQ(vm::pc(-0.5), 11);
  EXPECT_EQ(vm::pc(std::numeric_limits<double>::quiet_NaN()), 0);

  const PlannedChord full = chord({60, 64, 67, 72}, 60, "major");
  // Order and duplicates survive: 72 adds a second 0 instead of merging with the one from 60.
  EXPECT_EQ(full.pcs, (std::vector<vm::PitchClass>{0, 4, 7, 0}));
  EXPECT_EQ(full.root, 0);
  EXPECT_EQ(full.third, 4);
  EXPECT_FALSE(full.marked);

  // The third is reported only when the chord contains it, so a bare fifth has none even with a
  // known quality.
  EXPECT_EQ(chord({0, 7}, 0, "major").third, std::nullopt);
  EXPECT_EQ(chord({0, 3, 7}, 0, "minor").third, 3);
  // The third wraps past the octave: 9 + 3 = 12, class 0.
  EXPECT_EQ(chord({9, 0, 3}, 9, "diminished").third, 0);
  EXPECT_EQ(chord({0, 4, 8}, 12, "augmented").third, 4);
  // Quality names match exactly, so another case or an abbreviation leaves the third unset
  // although class 4 sounds.
  EXPECT_EQ(chord({0, 4, 7}, 0, "Major").third, std::nullopt);
  EXPECT_EQ(chord({0, 4, 7}, 0, "maj").third, std::nullopt);
  EXPECT_EQ(chord({0, 4, 7}, 0, std::nullopt).third, std::nullopt);

  const PlannedChord rootless = chord({0, 4, 7}, std::nullopt, "major");
  EXPECT_EQ(rootless.root, std::nullopt);
  EXPECT_EQ(rootless.third, std::nullopt);

  const PlannedChord empty = chord({}, 2, "major");
  EXPECT_EQ(empty.root, 2);
  EXPECT_EQ(empty.third, std::nullopt);
}

// Pitch classes compare as sets, so order and doubling don't matter, and an extra 10 makes the
// chords differ. Two missing roots agree but a missing and a present one don't, two absent chords
// are not the same chord, and quality is ignored, as the last check shows.
TEST(SameChordLean, RootsAgreeAndPitchClassSetsMatch) {
  const std::optional<PlannedChord> ceg = chord({0, 4, 7}, 0, "major");
  EXPECT_TRUE(reports::same_chord_lean(ceg, chord({7, 4, 0, 0}, 0, "major")));
  EXPECT_FALSE(reports::same_chord_lean(ceg, std::nullopt));
  EXPECT_FALSE(reports::same_chord_lean(std::nullopt, std::nullopt));
  EXPECT_FALSE(reports::same_chord_lean(ceg, chord({0, 4, 7}, 4, "major")));
  EXPECT_FALSE(reports::same_chord_lean(ceg, chord({0, 4, 7}, std::nullopt, "major")));
  EXPECT_FALSE(reports::same_chord_lean(ceg, chord({0, 4, 7, 10}, 0, "major")));
  EXPECT_TRUE(reports::same_chord_lean(chord({2, 5}, std::nullopt, std::nullopt), chord({5, 2}, std::nullopt, "minor")));
}

TEST(BassPosition, CodesByTheBassInterval) {
  const PlannedChord c_major = chord({0, 4, 7}, 0, "major");
  const PlannedChord c7 = chord({0, 4, 7, 10}, 0, "major");
  const PlannedChord c_minor = chord({0, 3, 7}, 0, "minor");
  const PlannedChord c_dim = chord({0, 3, 6}, 0, "diminished");
  const PlannedChord rootless = chord({0, 4, 7}, std::nullopt, std::nullopt);
  struct Case {
    std::vector<double> pitches;
    const PlannedChord* chord;
    // Passed separately from the chord, so a row can pair C major's pitch classes with "minor" and
    // expect 63 to be the third.
    std::optional<std::string_view> quality;
    // Takes part in the minimum along with the pitches: 72 with a sounding 64 gives 64. The result
    // stays unrounded, so 55.4 is returned as it is while its code comes from 55, a fifth above C.
    double start;
    std::uint8_t code;
    double lowest;
  };
  const std::vector<Case> cases = {
      {{}, &c_major, std::nullopt, 60, reports::kBassRoot, 60},
      {{64}, &c_major, std::nullopt, 72, reports::kBassThird, 64},
      {{}, &c_major, std::nullopt, 55.4, reports::kBassFifth, 55.4},
      {{}, &c_major, std::nullopt, 61, reports::kBassNotInChord, 61},
      {{}, &c7, std::nullopt, 58, reports::kBassOtherMember, 58},
      {{}, nullptr, std::nullopt, 60, reports::kBassNoRoot, 60},
      {{}, &rootless, std::nullopt, 60, reports::kBassNoRoot, 60},
      // Eb is the third of C minor, and with the quality a member of the
      // chord even when the pitch classes omit it.
      {{}, &c_minor, "minor", 63, reports::kBassThird, 63},
      {{}, &c_major, "minor", 63, reports::kBassThird, 63},
      {{}, &c_major, std::nullopt, 63, reports::kBassNotInChord, 63},
      {{}, &c_dim, "diminished", 66, reports::kBassFifth, 66},
      {{}, &c_major, "augmented", 68, reports::kBassFifth, 68},
      // A NaN gives way to the other values.
      {{std::numeric_limits<double>::quiet_NaN(), 67}, &c_major, std::nullopt, 72, reports::kBassFifth, 67},
  };
  for (const Case& c : cases) {
    const auto [code, lowest] = reports::bass_position(c.pitches, c.chord, c.quality, c.start);
    EXPECT_EQ(code, c.code) << c.start;
    EXPECT_EQ(lowest, c.lowest) << c.start;
  }
}

TEST(BassPositionsIndexed, TunePitchLoweredBySoundingParts) {
  const std::vector<vm::TuneNote> tune = {{67, 0, 1}, {64, 1, 1}, {62, 2, 1}};
  const std::vector<PlannedChord> chords = {chord({0, 4, 7}, 0, "major"), chord({0, 4, 7}, 0, "major"),
                                            chord({7, 11, 2}, 7, "major")};
  const std::uint8_t flags[3] = {0, 0, 0};
  vm::SongView song;
  song.tune = tune;
  song.chords = chords;
  song.embellished = flags;

  // Stale entries in both outputs show that a call replaces their contents instead of appending.
  std::vector<std::uint8_t> positions = {9};
  std::vector<double> bass = {9};
  // Both ends of the index range are included, so 0 to 2 gives three entries. With no parts the
  // tune note is the bass: 62 over the G chord is its fifth, code 2.
  reports::bass_positions_indexed(song, {}, 0, 2, positions, bass);
  EXPECT_EQ(positions, (std::vector<std::uint8_t>{2, 1, 2}));
  EXPECT_EQ(bass, (std::vector<double>{67, 64, 62}));

  // A part note sounding at onset 1 (starting a hair after it still counts)
  // and one ending exactly at onset 2.
  const std::vector<vm::Part> parts = {{{48, 1 + 1e-10, 1}, {55, 3, 1}}, {{60, 0, 2}}};
  // The end index 5 is cut to the last onset, 2. At onset 1 the lowest of 64, 48 and 60 is 48, the
  // root. At onset 2 the 60 has ended, and so has the 48, although its computed end lies 1e-10
  // later, which leaves the tune's 62.
  reports::bass_positions_indexed(song, parts, 1, 5, positions, bass);
  EXPECT_EQ(positions, (std::vector<std::uint8_t>{0, 2}));
  EXPECT_EQ(bass, (std::vector<double>{48, 62}));

  // A start beyond the end is an empty range and clears both outputs.
  reports::bass_positions_indexed(song, {}, 2, 1, positions, bass);
  EXPECT_TRUE(positions.empty());
  EXPECT_TRUE(bass.empty());
}
