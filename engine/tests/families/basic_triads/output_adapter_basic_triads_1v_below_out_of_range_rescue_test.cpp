/*
 * Checks the rescue that moves a single voice below the melody back into its register when a note
 * falls outside it, and two groups of helpers for building voice and pitch lists. The table test
 * sends one melody note and one voice note through Fixture::run and compares the exact pitches,
 * covering the gates, the choice between roots and pitch classes, and the case with no chord. A
 * further test covers voice notes longer than the melody notes. The helper tests call the list
 * functions directly, without the fixture.
 */
#include "families/basic_triads/output_adapter_basic_triads_1v_below_out_of_range_rescue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "families/basic_triads/output_adapter_basic_triads_rescue_lists.hpp"

namespace rescue = harmony_core::engine::output_adapter_basic_triads_1v_below_out_of_range_rescue;
namespace lists = harmony_core::engine::output_adapter_basic_triads_rescue_lists;
namespace policy = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

const std::vector<double> kCScale = {0, 2, 4, 5, 7, 9, 11};

// Notes start on beats 0, 1, 2 and so on and last one beat, so a note's index is also its start
// time.
std::vector<Note> line(const std::vector<double>& pitches) {
  std::vector<Note> notes;
  double t = 0;
  for (const double p : pitches) notes.push_back(Note{p, t++, 1, {}, {}});
  return notes;
}

// The per-position lists go to the pass as views of these members, so a list a test leaves empty
// arrives as an empty view rather than as an unset argument.
struct Fixture {
  std::vector<Note> melody;
  std::string preset = "basic-triads";
  std::string placement = "below";
  std::vector<std::optional<double>> roots;
  std::vector<std::optional<std::string>> qualities;
  std::vector<std::vector<double>> classes;

  std::vector<double> run(std::vector<Note> notes, std::size_t voice_count = 1) const {
    // One voice is built whatever the count says; the row with two voices relies on the pass
    // turning away on the count alone.
    std::vector<OutputHarmonyVoice> voices(1);
    voices[0].notes = std::move(notes);
    rescue::BasicTriads1vBelowOutOfRangeRescueArgs args;
    // The 84s are the ceilings below and above; 28 and 40 are the same minimums set again further
    // down. A voice note of 30 is treated as out of range although it is over 28.
    args.rangeContext = policy::from_scalars(placement, 1, std::nullopt, 0, 84, 84, 28, 40);
    args.preset = preset;
    args.placement = placement;
    args.melodyNotes = melody;
    args.scalePitchClasses = std::span<const double>(kCScale);
    args.chordRoots = std::span<const std::optional<double>>(roots);
    args.chordQualities = std::span<const std::optional<std::string>>(qualities);
    args.chordPitchClassesByPosition = std::span<const std::vector<double>>(classes);
    args.harmonyMinPitchBass = 28;
    args.harmonyMinPitchUpper = 40;
    rescue::run_basic_triads_1v_below_out_of_range_rescue(voices, voice_count, args);
    std::vector<double> out;
    for (const Note& n : voices[0].notes) out.push_back(n.pitch);
    return out;
  }
};

}  // namespace

TEST(BasicTriads1vBelowOutOfRangeRescue, GatesAndRescues) {
  struct Case {
    std::string name;
    std::string preset, placement;
    std::size_t voice_count;
    std::vector<double> melody, voice;
    std::vector<std::optional<double>> roots;
    std::vector<std::optional<std::string>> qualities;
    std::vector<std::vector<double>> classes;
    std::vector<double> expected;
  };
  // In the first row 48 costs 1.1 * 18 - 12 = 7.8, the 18 being the distance from 30. The two rows
  // with classes 5, 9, 0 differ in the melody alone: raising it from 60 to 72 raises the result
  // from 48 to 60, so the target follows the melody and not just the old pitch. Without a root or
  // classes an out-of-range note keeps its pitch instead of being moved to some scale tone.
  const Case cases[] = {
      // Candidates 36..55 below C4: the octave below on the root scores 1.1 * 18 - 12.
      {"under the floor: onto the root an octave down", "basic-triads", "below", 1, {60}, {30}, {0}, {}, {}, {48}},
      {"inside the register a clash stays", "basic-triads", "below", 1, {60}, {59}, {0}, {}, {}, {59}},
      {"above the ceiling", "basic-triads", "below", 1, {60}, {90}, {0}, {}, {}, {48}},
      {"roots win over the classes", "basic-triads", "below", 1, {60}, {30}, {9}, {std::string("minor")}, {{0, 4, 7}},
       {48}},
      {"classes without a root", "basic-triads", "below", 1, {60}, {30}, {std::nullopt}, {}, {{5, 9, 0}}, {48}},
      {"classes: the octave below a higher melody", "basic-triads", "below", 1, {72}, {30}, {std::nullopt}, {}, {{5, 9, 0}}, {60}},
      {"no chord: left alone", "basic-triads", "below", 1, {60}, {30}, {}, {}, {}, {30}},
      {"placement above", "basic-triads", "above", 1, {60}, {30}, {0}, {}, {}, {30}},
      {"two voices", "basic-triads", "below", 2, {60}, {30}, {0}, {}, {}, {30}},
      {"other preset", "close-harmony", "below", 1, {60}, {30}, {0}, {}, {}, {30}},
      {"no melody", "basic-triads", "below", 1, {}, {30}, {0}, {}, {}, {30}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.preset = c.preset;
    f.placement = c.placement;
    f.melody = line(c.melody);
    f.roots = c.roots;
    f.qualities = c.qualities;
    f.classes = c.classes;
    EXPECT_EQ(f.run(line(c.voice), c.voice_count), c.expected) << c.name;
  }
}

TEST(BasicTriads1vBelowOutOfRangeRescue, ChordRateVoiceRescuesTheSoundingNote) {
  Fixture f;
  f.melody = line({67, 65, 64});
  f.roots = {0, 0, 0};
  std::vector<Note> voice = {Note{60, 0, 1, {}, {}}, Note{30, 1, 2, {}, {}}};
  // Note 1 sounds under melody notes 1 and 2 (there is no note 2); it is
  // rescued once, against melody note 1 (F4): C4 a fifth below.
  EXPECT_EQ(f.run(voice), (std::vector<double>{60, 60}));
  // A zero-length note still spans 0.01 beats.
  f.melody = line({60});
  // The three roots from above are still set, so the chord is C again and the answer is the 48 of
  // the first table row.
  EXPECT_EQ(f.run({Note{30, 0, 0, {}, {}}}), (std::vector<double>{48}));
}

TEST(BasicTriadsRescueLists, CeilingsAndSides) {
  policy::OutputAdapterRangeContext rc = policy::from_scalars(std::string("below"), 2, std::nullopt, 1, 80, 90, 28, 40);
  // The numbers give the side of a voice: 1 is below, with the ceiling 80, and 0 is above, with
  // the ceiling 90.
  const std::vector<int> below = {1, 1};
  EXPECT_TRUE(lists::voice_indices_on_side(below, 0, 0, 2).empty());
  EXPECT_EQ(lists::voice_indices_on_side(below, 1, 0, 2), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(lists::voice_ceilings_by_side(rc, below, 0, 2), (std::vector<double>{80, 80}));
  // The bass maximum lowers the ceiling of voice 1, the bass voice of this context, and leaves
  // voice 0 at 80.
  rc.harmonyMaxPitchBass = 60;
  EXPECT_EQ(lists::voice_ceilings_by_side(rc, below, 0, 2), (std::vector<double>{80, 60}));
  // Both voices are now on side 0. The bass maximum of 60 is still set but does not reach voice 1
  // there.
  const std::vector<int> split = {0, 0};
  EXPECT_EQ(lists::voice_ceilings_by_side(rc, split, 0, 2), (std::vector<double>{90, 90}));
}

TEST(BasicTriadsRescueLists, DuplicateFreeAppend) {
  namespace pa = harmony_core::engine::pitch_arithmetic;
  std::vector<double> list = {60, 64};
  pa::add_unique(list, 60);
  EXPECT_EQ(list, (std::vector<double>{60, 64}));
  pa::add_unique(list, 67);
  EXPECT_EQ(list, (std::vector<double>{60, 64, 67}));
  // Duplicates are found by numeric equality: -0.0 equals 0 and is dropped, while a NaN equals
  // nothing, itself included, and is appended each time.
  std::vector<double> zero = {0};
  pa::add_unique(zero, -0.0);
  EXPECT_EQ(zero.size(), 1U);
  std::vector<double> nans;
  pa::add_unique(nans, std::nan(""));
  pa::add_unique(nans, std::nan(""));
  EXPECT_EQ(nans.size(), 2U);
}
