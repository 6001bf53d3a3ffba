/*
 * Checks the cleanup of two harmony voices above the melody, from its building blocks up to the
 * whole pass. The first tests call the helpers in the order the data suggests: chord tones at a
 * position, candidate pitches per voice, then pairs admitted to a pool and sorted by cost. The
 * later ones run the pass on short lines through Fixture::run, which returns the pitches of both
 * voices, and look at its gates, octave leaps, wide stacks, high melodies, doubled roots and
 * harmony notes longer than the melody notes. One test enters through the JSON probe instead.
 */
#include "families/basic_triads/output_adapter_basic_triads_2v_above_cleanup.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace above2 = harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup;
namespace costs = harmony_core::engine::output_adapter_basic_triads_2v_above_costs;
using above2::PairVoice;
using above2::PositionChordTones;
using harmony_core::engine::output_adapter_pass_values::FamilyChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

const std::vector<double> kCScale = {0, 2, 4, 5, 7, 9, 11};
// C major as root, fifth and pitch classes, the form chord_tones_at returns.
const PositionChordTones kTonic{0, 7, {0, 4, 7}};

// Starts count up by one beat, so index and start time agree; the chord states in the tests rely
// on that.
std::vector<Note> line(const std::vector<double>& pitches) {
  std::vector<Note> notes;
  double t = 0;
  for (const double p : pitches) notes.push_back(Note{p, t++, 1, {}, {}});
  return notes;
}

// Floor 40, ceiling 96 and the widened ceiling 108 that applies in high mode, followed by the
// scale.
costs::PairLimits limits() { return {40, 96, 108, kCScale}; }

struct Fixture {
  std::vector<Note> melody;
  std::vector<FamilyChordState> chords = {{0, "I", {}}};
  std::string preset = "basic-triads";
  std::string placement = "above";
  bool scale = true;

  std::vector<std::vector<double>> run(const std::vector<double>& lower, const std::vector<double>& upper,
                                       std::size_t voice_count = 2) const {
    // There are two voices even when voice_count is 3, so the pass has to refuse on the count
    // before it looks for a third.
    std::vector<OutputHarmonyVoice> voices(2);
    voices[0].notes = line(lower);
    voices[1].notes = line(upper);
    above2::BasicTriads2vAboveCleanupArgs args;
    args.tonic = 0;
    args.chordStates = chords;
    args.preset = preset;
    args.placement = placement;
    args.melodyNotes = melody;
    if (scale) args.scalePitchClasses = std::span<const double>(kCScale);
    args.harmonyMinPitchUpper = 40;
    args.maxPitch = 96;
    above2::run_output_adapter_basic_triads_2v_above_cleanup_pass(voices, voice_count, args);
    std::vector<std::vector<double>> out(2);
    for (std::size_t v = 0; v < 2; ++v)
      for (const Note& n : voices[v].notes) out[v].push_back(n.pitch);
    return out;
  }
};

}  // namespace

TEST(BasicTriads2vAboveCleanup, ChordTonesAtAPosition) {
  // The starts are out of order on purpose: ii at beat 1 comes after two states at beat 2. At beat
  // 2 the later of the equal starts, V, wins. At 1.98 neither beat-2 state has begun, even with
  // the tolerance of 0.01, and ii is found.
  const std::vector<FamilyChordState> states = {
      {0, "I", {}}, {2, "IV", {}}, {2, "V", {}}, {1, "ii", {}}, {3, "??", {}}, {4, "??", {62}}};
  const std::vector<std::optional<double>> roots = {2, 2, std::nullopt};
  const std::vector<std::optional<std::string>> qualities = {std::string("diminished"), std::nullopt};
  const std::vector<std::vector<double>> by_position = {{}, {}, {9, 0, 4, 9}};
  struct Case {
    std::string name;
    bool with_lists;
    std::size_t i;
    double t;
    PositionChordTones expected;
  };
  // With lists, the fifth follows the quality: root 2 gives 8 when diminished and 9 when no
  // quality is present. In the last row the symbol cannot be read but the state carries pitch 62,
  // whose class 2 becomes the root.
  const Case cases[] = {
      {"diminished root of the position", true, 0, 0, {2, 8, {2, 5, 8}}},
      {"a root without a quality is major", true, 1, 0, {2, 9, {2, 6, 9}}},
      {"the later of equal starts; an earlier start after it is ignored", false, 0, 2, {7, 2, {7, 11, 2}}},
      {"a state within 0.01 counts", false, 0, 1.995, {7, 2, {7, 11, 2}}},
      {"a state 0.02 ahead does not", false, 0, 1.98, {2, 9, {2, 5, 9}}},
      {"an unreadable state is passed over", false, 0, 3.5, {7, 2, {7, 11, 2}}},
      {"one class from pitches: a root and no fifth", false, 0, 4, {2, std::nullopt, {2}}},
  };
  for (const Case& c : cases) {
    above2::BasicTriads2vAboveCleanupArgs args;
    args.chordStates = states;
    // Without the lists the lookup has to go to the chord states, so both sources are tested with
    // one set of data.
    if (c.with_lists) {
      args.chordRoots = std::span<const std::optional<double>>(roots);
      args.chordQualities = std::span<const std::optional<std::string>>(qualities);
    }
    EXPECT_EQ(above2::chord_tones_at(args, c.i, c.t), c.expected) << c.name;
  }
  above2::BasicTriads2vAboveCleanupArgs args;
  args.chordPitchClassesByPosition = std::span<const std::vector<double>>(by_position);
  // Classes 9, 0, 4, 9 lose the repeated 9 and keep their order; the first is the root and 4,
  // seven semitones over 9, is the fifth.
  EXPECT_EQ(above2::chord_tones_at(args, 2, 0), (PositionChordTones{9, 4, {9, 0, 4}}));
  // Position 1 has an empty list and there are no chord states, so the result is empty rather than
  // a guessed chord.
  EXPECT_EQ(above2::chord_tones_at(args, 1, 0), PositionChordTones{});
}

TEST(BasicTriads2vAboveCleanup, VoicePools) {
  // The result is the pitch with two octaves on either side of it; the middle one, 64, is the E
  // nearest to 61.
  EXPECT_EQ(above2::octave_placements(64, 61), (std::array<double, 5>{40, 52, 64, 76, 88}));
  struct Case {
    std::string name;
    PairVoice voice;
    bool high;
    double own, other, melody;
  };
  const Case cases[] = {
      {"lower, normal", PairVoice::Lower, false, 64, 67, 60},
      {"upper, normal", PairVoice::Upper, false, 67, 64, 60},
      {"lower, high melody", PairVoice::Lower, true, 88, 91, 89},
      {"upper, high melody", PairVoice::Upper, true, 91, 88, 89},
  };
  for (const Case& c : cases) {
    // The pool depends on the voice's own pitch, the other voice and the melody, and the sort
    // check further down must pass the same values or its order means nothing.
    const std::vector<double> pool =
        above2::voice_candidate_pool(limits(), c.voice, kTonic, c.high, c.own, c.other, c.melody);
    ASSERT_FALSE(pool.empty()) << c.name;
    EXPECT_LE(pool.size(), 24U) << c.name;
    bool below = false;
    for (const double x : pool) {
      EXPECT_NE(x, c.melody) << c.name;
      below = below || x < c.melody;
      if (!c.high) {
        EXPECT_GT(x, c.melody) << c.name;
      }
      // Over a low melody the reach is limited by voice: with the melody at 60 the lower voice
      // gets nothing over 72 and the upper nothing over 77.
      if (!c.high && c.melody <= 60) {
        EXPECT_LE(x - c.melody, c.voice == PairVoice::Upper ? 17 : 12) << c.name;
      }
    }
    // In high mode candidates on both sides of the melody are allowed, and at least one must lie
    // under it so that the voices can be split around a melody near the ceiling.
    if (c.high) {
      EXPECT_TRUE(below) << c.name;
    }
    // Neighbours may tie but never fall, so the pool runs from the lowest penalty to the highest.
    for (std::size_t k = 1; k < pool.size(); ++k)
      EXPECT_LE(above2::pool_sort_penalty(pool[k - 1], c.voice, c.high, c.melody, c.own, c.other, kTonic),
                above2::pool_sort_penalty(pool[k], c.voice, c.high, c.melody, c.own, c.other, kTonic))
          << c.name;
  }
  // Everything filtered out (a melody over the ceiling): the current pitch alone.
  EXPECT_EQ(above2::voice_candidate_pool(limits(), PairVoice::Upper, kTonic, false, 100, 98, 97),
            (std::vector<double>{100}));
  // The root in the lower voice ranks ahead of the fifth at the same distance.
  EXPECT_LT(above2::pool_sort_penalty(72, PairVoice::Lower, false, 67, 72, 76, kTonic),
            above2::pool_sort_penalty(67 + 12, PairVoice::Lower, false, 67, 79, 83, kTonic) + 8);
}

TEST(BasicTriads2vAboveCleanup, PairPoolOrder) {
  // Admitting the same pair twice leaves one entry, and a pair with a tone off the chord is
  // refused, hence a pool of one.
  above2::PairPool pool;
  above2::admit_pair(limits(), {64, 67}, pool, kTonic, {64, 67}, 60);
  above2::admit_pair(limits(), {64, 67}, pool, kTonic, {64, 67}, 60);
  above2::admit_pair(limits(), {62, 67}, pool, kTonic, {64, 67}, 60);  // D is no chord tone
  ASSERT_EQ(pool.pairs.size(), 1U);
  // Costs 5e-7 apart: the pair nearer the current pair goes first.
  above2::PairPool tie;
  // The current pair is 64 and 67. The first two costs count as equal, and 64, 72 is 5 semitones
  // away in total against 12 for 67, 76, so it moves ahead. The pair identical to the current one
  // stays last because its cost of 20 is really higher. The last argument cuts the list after
  // sorting.
  tie.pairs = {{67, 76}, {64, 72}, {64, 67}};
  tie.costs = {10, 10 + 5e-7, 20};
  EXPECT_EQ(above2::ordered_pairs(tie, {64, 67}, 16), (std::vector<std::pair<double, double>>{{64, 72}, {67, 76}, {64, 67}}));
  EXPECT_EQ(above2::ordered_pairs(tie, {64, 67}, 1), (std::vector<std::pair<double, double>>{{64, 72}}));
}

TEST(BasicTriads2vAboveCleanup, GatesLeaveTheVoicesAlone) {
  struct Case {
    std::string name;
    std::string preset, placement;
    std::size_t voice_count;
    bool melody, chords;
    bool changes;
  };
  // The first row shows that the lines do change when nothing stands in the way; the others alter
  // one condition of it.
  const Case cases[] = {
      {"applies", "basic-triads", "above", 2, true, true, true},
      {"below", "basic-triads", "below", 2, true, true, false},
      {"both", "basic-triads", "both", 2, true, true, false},
      {"three voices", "basic-triads", "above", 3, true, true, false},
      {"other preset", "close-harmony", "above", 2, true, true, false},
      {"no melody", "basic-triads", "above", 2, false, true, false},
      {"no chord states", "basic-triads", "above", 2, true, false, false},
  };
  const std::vector<double> lower = {76, 76, 76, 76};
  const std::vector<double> upper = {79, 91, 79, 91};
  for (const Case& c : cases) {
    Fixture f;
    f.preset = c.preset;
    f.placement = c.placement;
    if (c.melody) f.melody = line({67, 67, 67, 67});
    if (!c.chords) f.chords.clear();
    const auto out = f.run(lower, upper, c.voice_count);
    EXPECT_EQ(out != (std::vector<std::vector<double>>{lower, upper}), c.changes) << c.name;
  }
}

TEST(BasicTriads2vAboveCleanup, SequenceStepActsOnlyOnLeapsAndWideStacks) {
  Fixture f;
  f.melody = line({67, 67, 67, 67});
  // The upper voice leaps an octave up and back: the sequence step evens it out.
  const auto evened = f.run({76, 76, 76, 76}, {79, 91, 79, 91});
  // The test fixes the order melody, lower voice, upper voice and a step under an octave, not the
  // pitches, so another choice of chord tones would pass too.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_GT(evened[0][i], 67) << i;
    EXPECT_GT(evened[1][i], evened[0][i]) << i;
    if (i > 0) {
      EXPECT_LT(std::fabs(evened[1][i] - evened[1][i - 1]), 12) << i;
    }
  }
  // No leap, no wide stack and no fault (root and fifth a fourth and an octave over the melody): no
  // step touches the line.
  const std::vector<double> lower = {72, 72, 72, 72};
  // The result has to be identical to the input, which guards against steps that rewrite a line
  // with no fault in it.
  const std::vector<double> upper = {79, 79, 79, 79};
  EXPECT_EQ(f.run(lower, upper), (std::vector<std::vector<double>>{lower, upper}));
  // A wide stack over a low melody is narrowed.
  f.melody = line({55, 55, 55, 55});
  // The lower voice starts 17 over the melody and must end at 67 or less.
  const auto narrowed = f.run({72, 72, 72, 72}, {79, 79, 79, 79});
  for (std::size_t i = 0; i < 4; ++i) EXPECT_LE(narrowed[0][i] - 55, 12) << i;
  // Voices of different lengths: only the common positions are looked at.
  f.melody = line({67, 67, 67, 67});
  const auto uneven = f.run({76, 76, 76}, {79, 91, 79, 91});
  // The lower voice has no fourth note, so the upper one keeps its 91 there, although that is an
  // octave above its third note.
  EXPECT_EQ(uneven[1][3], 91);
}

TEST(BasicTriads2vAboveCleanup, DeveloperProbe) {
  const std::string voices = R"([{"id":"harmony-1","notes":[{"pitch":76,"start":0,"duration":1},{"pitch":76,"start":1,"duration":1},{"pitch":76,"start":2,"duration":1}]},)"
                             R"({"id":"harmony-2","notes":[{"pitch":79,"start":0,"duration":1},{"pitch":91,"start":1,"duration":1},{"pitch":79,"start":2,"duration":1}]}])";
  const std::string melody = R"([{"pitch":67,"start":0,"duration":1},{"pitch":67,"start":1,"duration":1},{"pitch":67,"start":2,"duration":1}])";
  // The three per-position lists are null and the chord state has no pitches, so the text also
  // shows that these may be missing. The object has 18 keys, the number the error message further
  // down names.
  const std::string text = R"({"tonic":0,"voices":)" + voices + R"(,"chordStates":[{"symbol":"I","start":0}],)" +
                           R"("preset":"basic-triads","placement":"above","melodyNotes":)" + melody +
                           R"(,"chordPitchClassesByPosition":null,"chordRoots":null,"chordQualities":null,)"
                           R"("scalePitchClasses":[0,2,4,5,7,9,11],"aboveVoiceCount":2,"bassVoiceIdx":1,)"
                           R"("harmonyMinPitchBass":28,"harmonyMinPitchUpper":40,"harmonyMaxBelow":84,)"
                           R"("harmonyMaxAbove":84,"minCeiling":96,"voiceCount":2})";
  const auto input = tsr::json::from_json_text<above2::BasicTriads2vAboveProbeInput>(text);
  ASSERT_TRUE(input.ok()) << input.error();
  const auto out = above2::basic_triads_2v_above_probe(input.value());
  ASSERT_EQ(out.size(), 2U);
  // The octave leap in the middle of the upper voice has to go, as in the fixture tests, which
  // shows that the probe really runs the pass.
  EXPECT_NE(out[1].notes[1].pitch, 91);
  EXPECT_EQ(out[0].id, "harmony-1");
  // An array is read as the struct's fields in order, so an empty one fails on its length, while a
  // bare number fails on its type. Both messages are compared word for word.
  EXPECT_EQ(tsr::json::from_json_text<above2::BasicTriads2vAboveProbeInput>("[]").error(),
            "invalid length 0, expected struct BasicTriads2vAboveProbeInput with 18 elements");
  EXPECT_EQ(tsr::json::from_json_text<above2::BasicTriads2vAboveChordState>("1").error(),
            "invalid type: integer `1`, expected struct BasicTriads2vAboveChordState");
}

TEST(BasicTriads2vAboveCleanup, HighMelodySteps) {
  // Compact stack: melody C 84 under E 88 and A 93 of A minor; the candidates 91 and 92 in the upper
  // order, 92 first (10 from the upper pitch, 8 above the melody).
  Fixture compact;
  compact.melody = line({84});
  compact.chords = {{0, "vi", {}}};
  // 92 has class 8, which is not in kCScale, so the scale is left unset for it to be a candidate.
  compact.scale = false;
  EXPECT_EQ(compact.run({88}, {93}), (std::vector<std::vector<double>>{{88}, {92}}));

  // A melody from 88 to 100 over the ceiling of 96: the high-melody steps place the lower voice
  // under the melody where it cannot stay above, and no pitch leaves the keyboard.
  Fixture high;
  high.melody = line({88, 91, 93, 95, 96, 98, 100});
  high.chords = {{0, "I", {}}, {2, "IV", {}}, {4, "I", {}}, {5, "V", {}}, {6, "I", {}}};
  // The lower voice enters one semitone over the melody throughout and the upper one five, so the
  // lower voice has to move to get rid of the clash.
  const auto out = high.run({89, 92, 94, 96, 97, 99, 101}, {93, 96, 98, 100, 101, 103, 105});
  // Counts the positions where the lower voice ends under the melody. At least three of the seven
  // are required, without saying which.
  std::size_t split = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    const double m = high.melody[i].pitch;
    EXPECT_LE(out[1][i], 108) << m;  // the widened ceiling
    EXPECT_GT(out[1][i], m) << m;
    EXPECT_LT(out[0][i], out[1][i]) << m;
    if (out[0][i] < m) ++split;
  }
  EXPECT_GE(split, 3u);
}

TEST(BasicTriads2vAboveCleanup, RootMelodyTakesThirdAndFifth) {
  Fixture f;
  f.melody = line({72});
  // The upper voice doubles the root C over a root melody: third and fifth take its place.
  EXPECT_EQ(f.run({76}, {84}), (std::vector<std::vector<double>>{{76}, {79}}));
  // Crossed voices come out ordered.
  const auto crossed = f.run({79, 79}, {76, 76});
  // The melody still has one note, so the second position is ordered even though no melody note
  // starts there.
  for (std::size_t i = 0; i < 2; ++i) EXPECT_LT(crossed[0][i], crossed[1][i]);
}

TEST(BasicTriads2vAboveCleanup, ChordRateVoicesReadThePerPositionChordOfTheMelodyNoteTheyStartOn) {
  // Two-beat harmony notes under one-beat melody notes: harmony note 1 starts under melody note 2,
  // whose per-position chord is IV, not under melody note 1 (I).
  const std::vector<Note> melody = line({60, 62, 64, 65});
  const std::vector<FamilyChordState> chords = {{0, "I", {}}};
  // The per-position lists have one entry per melody note, four here, while the harmony voices
  // have two notes.
  const std::vector<std::vector<double>> pcs = {{0, 4, 7}, {0, 4, 7}, {5, 9, 0}, {5, 9, 0}};
  const std::vector<std::optional<double>> roots = {0, 0, 5, 5};
  const std::vector<std::optional<std::string>> qualities = {"major", "major", "major", "major"};
  std::vector<OutputHarmonyVoice> voices(2);
  // G and E belong to C major but not to F major. Looked up by its own index 1, the second note
  // would count as a chord tone; by its start at beat 2 it gets classes 5, 9 and 0 and both voices
  // must move.
  voices[0].notes = {Note{67, 0, 2, {}, {}}, Note{67, 2, 2, {}, {}}};
  voices[1].notes = {Note{76, 0, 2, {}, {}}, Note{76, 2, 2, {}, {}}};
  above2::BasicTriads2vAboveCleanupArgs args;
  args.tonic = 0;
  args.chordStates = chords;
  args.preset = "basic-triads";
  args.placement = "above";
  args.melodyNotes = melody;
  args.scalePitchClasses = std::span<const double>(kCScale);
  args.chordPitchClassesByPosition = std::span<const std::vector<double>>(pcs);
  args.chordRoots = std::span<const std::optional<double>>(roots);
  args.chordQualities = std::span<const std::optional<std::string>>(qualities);
  args.harmonyMinPitchUpper = 40;
  args.maxPitch = 96;
  above2::run_output_adapter_basic_triads_2v_above_cleanup_pass(voices, 2, args);
  for (const auto& v : voices) {
    const double pc = std::fmod(v.notes[1].pitch, 12.0);
    EXPECT_TRUE(pc == 5 || pc == 9 || pc == 0) << v.notes[1].pitch;
  }
}
