/*
 * Checks the chord-tone polish for three voices, first through whole runs that compare the pitches
 * before and after, then through the helpers that find the chord at a note and judge a single
 * candidate pitch. Both routes take their arguments from the same builder, so the helper tests see
 * the same ranges, key and bass index as the full pass. Voices are listed with the bass last, at
 * index 2, which the builder relies on.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_three_voice_polish.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>
#include "support/smooth_pop_support.hpp"

namespace po = harmony_core::engine::output_adapter_smooth_pop_three_voice_polish;
namespace pv = harmony_core::engine::output_adapter_pass_values;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {



// Holds everything about a request except the voices, which are passed to the call, so one set of
// lines can be tried under several placements and chords.
struct Polish {
  std::vector<Note> melody;
  std::vector<pv::ChordStateRecord> chords;
  std::string placement = "below";
  std::optional<double> above = std::nullopt;
  // Chord pitches given per note position. A filled list wins over the chord states, an empty one
  // falls back to them, and without a value the states alone decide.
  std::optional<std::vector<std::vector<double>>> pcs = std::nullopt;

  po::SmoothPopThreeVoiceChordTonePolishArgs args() const {
    po::SmoothPopThreeVoiceChordTonePolishArgs a;
    a.preset = "smooth-pop-chords";
    a.placement = placement;
    a.melodyNotes = melody;
    a.rangeContext.harmonyMaxBelow = 84;
    a.rangeContext.harmonyMaxAbove = 96;
    a.bassVoiceIdx = 2;
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    a.aboveVoiceCount = above;
    a.tonic = 0;
    a.chordStates = chords;
    // The span only views the lists stored in this object, so the arguments must not be used after
    // the Polish they came from is gone.
    if (pcs) a.chordPitchClassesByPosition = std::span<const std::vector<double>>(*pcs);
    return a;
  }
  Lines operator()(const Lines& lines) const {
    // The pass edits this copy in place, so the caller's lines stay available for comparison.
    auto voices = voices_of(lines);
    po::run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes(voices, voices.size(), args());
    Lines out;
    for (const auto& v : voices) {
      out.emplace_back();
      for (const Note& n : v.notes) out.back().push_back(n.pitch);
    }
    return out;
  }
};

const std::vector<Note> kE5 = {Note{76, 0, 1, {}, {}}};

}  // namespace

TEST(SmoothPopChordTonePolish, SnapsABelowVoiceOntoTheNearestAllowedChordTone) {
  // D minor: C goes to D (2 away) before A (3 away); nothing else can move
  // (every F rubs a semitone class against the melody's E).
  EXPECT_EQ((Polish{kE5, {{0, "ii"}}}({{69}, {60}, {50}})), (Lines{{69}, {62}, {50}}));
  // A minor: C is a chord tone and stays.
  EXPECT_EQ((Polish{kE5, {{0, "vi"}}}({{69}, {60}, {57}}))[1], (std::vector<double>{60}));
}

TEST(SmoothPopChordTonePolish, GateAndSides) {
  // The middle voice's C (60) is not in D minor, so a pass that acts on it would show; unchanged
  // lines mean that it was left alone.
  const Lines lines = {{69}, {60}, {50}};
  EXPECT_EQ((Polish{kE5, {{0, "ii"}}, "above"}(lines)), lines);
  EXPECT_EQ((Polish{kE5, {{0, "ii"}}, "both", 3}(lines)), lines);  // no voice below
  EXPECT_EQ((Polish{kE5, {}}(lines)), lines);                       // no chord states
  EXPECT_EQ((Polish{{}, {{0, "ii"}}}(lines)), lines);               // no melody
  // Compares two runs with each other: a fractional count of 2.7 has to behave like 2.
  EXPECT_EQ((Polish{kE5, {{0, "ii"}}, "both", 2.7}(lines)), (Polish{kE5, {{0, "ii"}}, "both", 2}(lines)));
  // Without a count voice 0 alone is above: the two below voices then both
  // sound D and the middle takes the A that they lack. A negative count puts
  // every voice below, as "below" does.
  EXPECT_EQ((Polish{kE5, {{0, "ii"}}, "both"}(lines)), (Lines{{69}, {57}, {50}}));
  EXPECT_EQ((Polish{kE5, {{0, "ii"}}, "both", -1}(lines)), (Lines{{69}, {62}, {50}}));
}

TEST(SmoothPopChordTonePolish, ChordLookup) {
  const auto voices = voices_of({{69}, {60}, {50}});
  struct Case {
    const char* name;
    std::vector<pv::ChordStateRecord> chords;
    std::optional<std::vector<std::vector<double>>> pcs;
    double t;
    std::optional<std::vector<double>> expected;
  };
  // Expected lists start from the root and are not sorted, so V reads 7, 11, 2. The position's own
  // pitches are folded into one octave and repeats dropped: 62, 65, 69, 74 become 2, 5, 9, as 74
  // is another D.
  const Case cases[] = {
      {"a state 0.005 later applies", {{0, "I"}, {1.005, "V"}}, std::nullopt, 1, std::vector<double>{7, 11, 2}},
      {"the later of two at one position", {{0, "I"}, {0, "IV"}}, std::nullopt, 0, std::vector<double>{5, 9, 0}},
      {"an unreadable state is passed over", {{0, "I"}, {1, "xyz"}}, std::nullopt, 1, std::vector<double>{0, 4, 7}},
      {"the position's own list", {{0, "I"}}, std::vector<std::vector<double>>{{62, 65, 69, 74}}, 0,
       std::vector<double>{2, 5, 9}},
      {"an empty own list falls back", {{0, "I"}}, std::vector<std::vector<double>>{{}}, 0, std::vector<double>{0, 4, 7}},
      {"nothing in force", {{2, "I"}}, std::nullopt, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // The request needs a name here because its arguments may view its lists during the lookup.
    const Polish p{kE5, c.chords, "below", std::nullopt, c.pcs};
    EXPECT_EQ(po::chord_pcs_at_note(voices, p.args(), 0, c.t), c.expected) << c.name;
  }
}

TEST(SmoothPopChordTonePolish, CandidateTests) {
  const Polish p{kE5, {{0, "I"}}};
  struct Case {
    const char* name;
    Lines lines;
    double candidate;  // for voice 1
    bool below_test;
    bool side_test;
  };
  // Distance alone does not settle the below test: 59 over 57 and 60 over 58 are both 2 apart, yet
  // only the first is refused. The tritone rows differ by an octave, 61 - 55 = 6 and 61 - 43 = 18,
  // and only the close one fails the side test.
  const Case cases[] = {
      {"two semitones over a below voice at 57", {{66}, {62}, {57}}, 59, false, false},
      {"two semitones over a below voice at 58", {{66}, {62}, {58}}, 60, true, false},  // the side test: closer than 3
      {"a tritone within 8 of the bass", {{69}, {62}, {55}}, 61, true, false},
      {"a tritone 18 from the bass", {{69}, {62}, {43}}, 61, true, true},
  };
  // Both tests judge the same candidate against the same voices, and the side test is the stricter
  // in these rows: it accepts nothing that the below test refuses.
  for (const Case& c : cases) {
    auto voices = voices_of(c.lines);
    EXPECT_EQ(po::below_candidate_allowed(voices, p.args(), 1, 0, c.candidate, 0, 76), c.below_test) << c.name;
    EXPECT_EQ(po::side_candidate_allowed(voices, p.args(), false, 1, 0, c.candidate, 0, 76), c.side_test) << c.name;
  }
}
