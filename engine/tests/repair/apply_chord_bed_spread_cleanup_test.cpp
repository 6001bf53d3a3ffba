/*
 * Checks the pass that shifts chord voices by octaves to suit a compact or open spread, and the
 * table of spread profiles for voice pairs. Small builders make a Tier3Output from pitch lists and
 * an OracleInput from the few settings that matter; the pass then changes the output in place, and
 * the tests read pitches and chord voicings back. The steps inside the pass, building candidates
 * per voice and combining them, are also tested alone, which helps to tell which one a failure
 * comes from.
 */
#include "repair/apply_chord_bed_spread_cleanup.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "repair/chord_bed_below_pair_spread_profile.hpp"

namespace cleanup = harmony_core::engine::apply_chord_bed_spread_cleanup;
namespace profile = harmony_core::engine::chord_bed_below_pair_spread_profile;
using harmony_core::engine::input_adapter::OracleInput;
using harmony_core::engine::tier2_types::ChordState;
using harmony_core::engine::tier2_types::HarmonyVoice;
using harmony_core::engine::tier2_types::VoiceNote;
using harmony_core::engine::tier3_types::Tier3Output;
using Profile = profile::ChordBedBelowPairSpreadProfile;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Notes are laid end to end, one beat each from 0, so a note's index in the list is also its
// start.
HarmonyVoice voice(double index, const std::vector<double>& pitches) {
  HarmonyVoice v;
  v.voiceIndex = index;
  double t = 0;
  for (const double p : pitches) v.notes.push_back(VoiceNote{p, t++, 1, true});
  return v;
}

// Voices given as one pitch list per voice, one chord state per position of
// the first voice.
Tier3Output tier3(const std::vector<std::vector<double>>& voices) {
  Tier3Output out;
  for (std::size_t v = 0; v < voices.size(); ++v) out.voices.push_back(voice(static_cast<double>(v), voices[v]));
  // The voicing {1, 2, 3} is a marker that no test pitch matches: if it survives, the pass did not
  // write that chord state. At least one voice is needed, since front() on an empty list is
  // undefined.
  for (std::size_t i = 0; i < voices.front().size(); ++i)
    out.chordStates.push_back(ChordState{static_cast<double>(i), "I", {1, 2, 3}, 0});
  return out;
}

OracleInput request(std::optional<double> spread, std::optional<std::string> placement, std::vector<double> melody,
                    std::string preset = "basic-triads") {
  OracleInput in;
  in.preset = std::move(preset);
  in.placement = std::move(placement);
  in.melodyPitches = std::move(melody);
  // Without a spread, advancedShaping itself stays empty, so the "no intent" case covers a request
  // that has no shaping block.
  if (spread) {
    in.advancedShaping.emplace();
    in.advancedShaping->shared.spread = spread;
  }
  return in;
}

std::vector<std::vector<double>> pitches(const Tier3Output& out) {
  std::vector<std::vector<double>> p;
  for (const HarmonyVoice& v : out.voices) {
    p.emplace_back();
    for (const VoiceNote& n : v.notes) p.back().push_back(n.pitch);
  }
  return p;
}

}  // namespace

// Spreads 0.35 and 0.65 are the limits and still count as compact and open. A kept combination is
// written to the notes and to the chord state's voicing, even when the pitches do not change.
TEST(ChordBedSpreadCleanup, MovesThePositionToTheBestOctaveChoice) {
  struct Case {
    const char* what;
    double spread;
    std::optional<std::string> placement;
    std::optional<double> above_count;
    std::vector<std::vector<double>> voices;  // one pitch per voice at the only position
    double melody;
    std::vector<double> expected;
    bool written;  // a combination was kept: the chord state's voicing is replaced
  };
  // Row 2: 79 and 76 could drop to 67 and 64, but 72 would reach the melody at 60 and stays, so
  // moving the others would put them under it. Row 4: 112 is too high for the top voice, while 80
  // and 70 rise to 92 and 82, cutting the span from 30 to 18. On both sides, 84 and 40 close in to
  // 72 and 52, a span of 20. Held below, 84 stays and 40 reaches 52 at best, leaving 32, over 28.
  const Case cases[] = {
      {"compact pulls down to the melody", 0.2, "above", {}, {{84}, {79}, {76}}, 60, {72, 67, 64}, true},
      {"compact with a voice that cannot move", 0.35, "above", {}, {{79}, {76}, {72}}, 60, {79, 76, 72}, true},
      {"open keeps a valid voicing", 0.9, "above", {}, {{76}, {72}, {67}}, 60, {76, 72, 67}, true},
      {"open spreads a too-wide span", 0.65, "above", {}, {{100}, {80}, {70}}, 60, {100, 92, 82}, true},
      // "both": one voice on each side, so the span may reach 36.
      {"compact on both sides", 0.2, "both", {}, {{84}, {40}}, 60, {72, 52}, true},
      // "below" (and no placement): the span is held to 28, so nothing fits.
      {"below cannot fit", 0.2, "below", {}, {{84}, {40}}, 60, {84, 40}, false},
      {"no placement counts as below", 0.2, std::nullopt, {}, {{84}, {40}}, 60, {84, 40}, false},
      {"both with two above", 0.2, "both", 2, {{84}, {40}}, 60, {84, 40}, false},
  };
  for (const Case& c : cases) {
    Tier3Output out = tier3(c.voices);
    OracleInput in = request(c.spread, c.placement, {c.melody});
    // With two voices counted as above, 40 is no longer the lower side and cannot rise to 52;
    // dropping 84 to 72 still leaves a span of 32, and nothing is written.
    in.aboveVoiceCount = c.above_count;
    cleanup::apply_chord_bed_spread_cleanup(out, in);
    std::vector<double> got;
    for (const auto& v : pitches(out)) got.push_back(v[0]);
    EXPECT_EQ(got, c.expected) << c.what;
    // When nothing fits, the pitches equal the input, so the marker voicing is what proves that
    // the pass left the position alone.
    EXPECT_EQ(out.chordStates[0].voicing, (c.written ? c.expected : std::vector<double>{1, 2, 3})) << c.what;
  }
}

// The chords in `wide` would move under a compact spread, so an unchanged output shows that the
// preset or the spread stopped the pass.
TEST(ChordBedSpreadCleanup, GatesAndSkippedPositions) {
  const std::vector<std::vector<double>> wide = {{84, 84}, {79, 79}, {76, 76}};
  struct Case {
    const char* what;
    std::optional<double> spread;
    std::string preset;
    bool changes;
  };
  // NaN fails both limit comparisons and so counts as neither compact nor open. The value
  // 0.3500001 pins the compact limit at 0.35 from the upper side.
  const Case cases[] = {
      {"smooth pop", 0.2, "smooth-pop-chords", true},           {"normal spread", 0.5, "basic-triads", false},
      {"no intent", std::nullopt, "basic-triads", false},       {"NaN spread", kNaN, "basic-triads", false},
      {"just above compact", 0.3500001, "basic-triads", false}, {"other preset", 0.2, "close-harmony", false},
  };
  for (const Case& c : cases) {
    Tier3Output out = tier3(wide);
    const Tier3Output before = out;
    cleanup::apply_chord_bed_spread_cleanup(out, request(c.spread, "above", {60, 60}, c.preset));
    EXPECT_EQ(out != before, c.changes) << c.what;
  }

  // Position 1 lacks a note in voice 2; position 2 has no melody pitch.
  Tier3Output out = tier3({{84, 84, 84}, {79, 79, 79}, {76}});
  cleanup::apply_chord_bed_spread_cleanup(out, request(0.2, "above", {60, 60}));
  // Position 0 is still rewritten: a position that has to be skipped does not hold back the one
  // that is complete.
  EXPECT_EQ(pitches(out), (std::vector<std::vector<double>>{{72, 84, 84}, {67, 79, 79}, {64}}));
  EXPECT_EQ(out.chordStates[0].voicing, (std::vector<double>{72, 67, 64}));
  EXPECT_EQ(out.chordStates[1].voicing, (std::vector<double>{1, 2, 3}));

  // A first voice without notes, or no voices: nothing to do.
  Tier3Output empty;
  cleanup::apply_chord_bed_spread_cleanup(empty, request(0.2, "above", {60}));
  EXPECT_TRUE(empty.voices.empty());
}

// The note's own pitch comes first, followed by the octave shift if it is allowed. Compact shifts
// towards the melody and open shifts away from it, so the side decides between up and down.
TEST(ChordBedSpreadCleanup, CandidatesAndCombinations) {
  const auto candidates = [](double pitch, std::string_view side, std::string_view spread, double melody) {
    return cleanup::build_candidate_pitches(voice(0, {pitch}), 0, side, spread, melody);
  };
  // Above the melody a shifted note needs at least 2 semitones of room: 74 - 12 = 62 passes over
  // 60, while 61 does not.
  EXPECT_EQ(candidates(74, "above", "compact", 60), (std::vector<double>{74, 62}));
  EXPECT_EQ(candidates(73, "above", "compact", 60), (std::vector<double>{73}));  // 61 is too near the melody
  EXPECT_EQ(candidates(28, "below", "compact", 60), (std::vector<double>{28, 40}));
  EXPECT_EQ(candidates(27, "below", "compact", 60), (std::vector<double>{27}));  // 39 is below 40
  // 108 is the highest pitch a shift may reach: 96 + 12 just fits, and 97 + 12 = 109 does not.
  EXPECT_EQ(candidates(96, "above", "open", 60), (std::vector<double>{96, 108}));
  EXPECT_EQ(candidates(97, "above", "open", 60), (std::vector<double>{97}));
  EXPECT_EQ(candidates(58, "below", "open", 60), (std::vector<double>{58, 46}));
  EXPECT_EQ(candidates(70, "below", "compact", 60), (std::vector<double>{70}));  // 82 is above the melody
  EXPECT_EQ(candidates(70, "above", "normal", 60), (std::vector<double>{70}));
  // The voice has one note, so index 1 is past its end and gives no candidates, not even an
  // original pitch.
  EXPECT_TRUE(cleanup::build_candidate_pitches(voice(0, {70}), 1, "above", "compact", 60).empty());

  // The last list varies fastest, and 2 * 1 * 2 choices give 4 rows. This order is part of what is
  // checked.
  EXPECT_EQ(cleanup::enumerate_combinations({{1, 2}, {3}, {4, 5}}),
            (std::vector<std::vector<double>>{{1, 3, 4}, {1, 3, 5}, {2, 3, 4}, {2, 3, 5}}));
  // One empty list leaves nothing to combine, so a voice without candidates rules out the whole
  // position.
  EXPECT_TRUE(cleanup::enumerate_combinations({{1, 2}, {}}).empty());
}

// Closeness shifts the first two lists and the fourth and sixth numbers; the third list and the
// fifth number stay as they are.
TEST(ChordBedBelowPairSpreadProfile, RowsAndClosenessAdjustment) {
  EXPECT_EQ(profile::resolve_chord_bed_below_pair_spread_profile("basic-triads", "normal", "normal"),
            (Profile{{3, 4, 5, 7}, {7, 8, 9, 10, 12}, {5, 7, 8, 9, 12}, 12, 18, 10}));
  // "hug" takes 2 off the row above: 7, 8, 9, 10, 12 become 5, 6, 7, 8, 10, and 12 and 10 become
  // 10 and 8. The first list stops at 3, so 3, 4, 5, 7 become 3, 3, 3, 5, with the repeats kept.
  EXPECT_EQ(profile::resolve_chord_bed_below_pair_spread_profile("basic-triads", "normal", "hug"),
            (Profile{{3, 3, 3, 5}, {5, 6, 7, 8, 10}, {5, 7, 8, 9, 12}, 10, 18, 8}));
  EXPECT_EQ(profile::resolve_chord_bed_below_pair_spread_profile("smooth-pop-chords", "open", "roomy"),
            (Profile{{10, 12, 15, 17, 18}, {15, 17, 19, 22, 22}, {7, 9, 12, 14, 16}, 18, 22, 18}));
  EXPECT_EQ(profile::resolve_chord_bed_below_pair_spread_profile("basic-triads", "compact", "roomy"),
            (Profile{{6, 7, 8, 10}, {8, 10, 11, 12, 13}, {5, 7, 8, 9}, 13, 15, 12}));
  EXPECT_EQ(profile::resolve_chord_bed_below_pair_spread_profile("smooth-pop-chords", "compact", "tight"),
            (Profile{{4, 5, 7, 8}, {7, 9, 10, 12, 14}, {5, 7, 9, 10}, 11, 15, 10}));
  EXPECT_EQ(profile::resolve_chord_bed_below_pair_spread_profile("basic-triads", "open", ""),
            (Profile{{5, 7, 8, 9, 12}, {10, 12, 14, 16, 19}, {7, 9, 12, 14}, 15, 22, 13}));
  EXPECT_EQ(profile::resolve_chord_bed_below_pair_spread_profile("smooth-pop-chords", "normal", "normal"),
            (Profile{{4, 5, 7, 9, 12}, {7, 9, 12, 14, 16}, {5, 7, 9, 12}, 12, 17, 12}));
  // An unknown preset or spread gives no profile at all, so a caller has to handle the empty
  // optional.
  EXPECT_EQ(profile::resolve_chord_bed_below_pair_spread_profile("close-harmony", "normal", "normal"), std::nullopt);
  EXPECT_EQ(profile::resolve_chord_bed_below_pair_spread_profile("basic-triads", "wide", "normal"), std::nullopt);
  EXPECT_EQ(profile::closeness_gap_offset("roomy"), 3);
  EXPECT_EQ(profile::closeness_gap_offset("hug"), -2);
  // Names are matched by exact case, and an unknown closeness means an offset of 0, not an error.
  EXPECT_EQ(profile::closeness_gap_offset("Roomy"), 0);
}
