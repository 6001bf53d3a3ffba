#include "adapter/output_adapter_below_hotspot_guard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/guard_test_support.hpp"

namespace {

namespace bg = harmony_core::engine::output_adapter_below_hotspot_guard;
namespace pv = harmony_core::engine::output_adapter_pass_values;
using guard_test::lines;
using guard_test::Pitches;
using guard_test::pitches;
using guard_test::voices;
using harmony_core::types::Note;

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// The guard's record over owned fixture values; ceilings are 84 below and 96 above.
struct Fixture {
  std::string preset;
  std::vector<Note> melody;
  std::optional<std::vector<std::vector<double>>> chords = std::nullopt;
  std::optional<std::vector<double>> scale = std::nullopt;
  std::vector<pv::FamilyChordState> states = {};
  std::optional<std::size_t> bass = 2;
  double minBass = 36;
  double minUpper = 40;
  double minStrict = 36;
  std::string placement = "below";
  double tonic = 0;

  bg::BelowHotspotGuardArgs args() const {
    bg::BelowHotspotGuardArgs a;
    a.tonic = tonic;
    a.melodyNotes = melody;
    a.chordStates = states;
    a.voiceMaxPitch = [](std::size_t, std::string_view side) { return side == "above" ? 96.0 : 84.0; };
    a.preset = preset;
    a.placement = placement;
    if (chords) a.chordPitchClassesByPosition = std::span<const std::vector<double>>(*chords);
    if (scale) a.scalePitchClasses = std::span<const double>(*scale);
    a.bassVoiceIdx = bass;
    a.harmonyMinPitchBass = minBass;
    a.harmonyMinPitchBassStrictTriads = minStrict;
    a.harmonyMinPitchUpper = minUpper;
    return a;
  }

  Pitches run(std::vector<bg::Voices::value_type> vs) const {
    bg::run_output_adapter_below_hotspot_guard_passes(vs, vs.size(), args());
    return pitches(vs);
  }
};

std::vector<std::size_t> identity(std::size_t n) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  return order;
}

std::vector<Note> one(double pitch, double start = 0) { return {Note{pitch, start, 1, {}, {}}}; }

// --- Driver -------------------------------------------------------------------

TEST(BelowHotspotGuard, RunsOnlyForBelowStacksOfItsPresetsAndVoiceCounts) {
  struct Case {
    const char* preset;
    const char* placement;
    std::size_t voices;
    bool melody;
    bool changes;
  };
  // Crossed voices under the melody: any run of the guard re-orders them.
  const Case cases[] = {
      {"basic-triads", "below", 2, true, true},       {"close-harmony", "below", 3, true, true},
      {"smooth-pop-chords", "below", 3, true, true},  {"quartal-voicings", "below", 3, true, true},
      {"smooth-pop-chords", "below", 2, true, false}, {"quartal-voicings", "below", 2, true, false},
      {"close-harmony", "below", 2, true, false},     {"four-part-satb", "below", 3, true, false},
      {"basic-triads", "both", 2, true, false},       {"basic-triads", "above", 3, true, false},
      {"basic-triads", "below", 2, false, false},
  };
  for (const Case& c : cases) {
    Fixture f{c.preset, c.melody ? guard_test::line("[79]") : std::vector<Note>{}};
    f.placement = c.placement;
    f.bass = c.voices - 1;
    const auto input = c.voices == 2 ? lines("[[52],[64]]") : lines("[[52],[64],[45]]");
    const Pitches before = pitches(input);
    EXPECT_EQ(f.run(input) != before, c.changes) << c.preset << " " << c.placement << " " << c.voices;
  }
}

TEST(BelowHotspotGuard, EmptyScaleListActsAsNoScaleAndTimingIsNeverTouched) {
  // The top voice 14 under the melody is anchored at 67 (66 is a semitone
  // class from the bottom voice); on the black keys no anchor candidate fits.
  const auto input = lines("[[60],[50],[43]]");
  Fixture absent{"close-harmony", guard_test::line("[74]")};
  Fixture empty = absent;
  empty.scale = std::vector<double>{};
  Fixture black_keys = absent;
  black_keys.scale = std::vector<double>{1, 3, 6, 8, 10};

  auto moved = input;
  bg::run_output_adapter_below_hotspot_guard_passes(moved, moved.size(), absent.args());
  EXPECT_EQ(pitches(moved), (Pitches{{67}, {50}, {43}}));
  EXPECT_EQ(empty.run(input), pitches(moved));
  for (std::size_t v = 0; v < input.size(); ++v) {
    ASSERT_EQ(moved[v].notes.size(), input[v].notes.size());
    for (std::size_t i = 0; i < input[v].notes.size(); ++i) {
      EXPECT_EQ(moved[v].notes[i].start, input[v].notes[i].start);
      EXPECT_EQ(moved[v].notes[i].duration, input[v].notes[i].duration);
    }
    EXPECT_EQ(moved[v].id, input[v].id);
  }
  EXPECT_EQ(black_keys.run(input), pitches(input));
}

// --- Shared checks -------------------------------------------------------------

TEST(BelowHotspotGuard, FindsTheNoteSoundingAtAMelodyTime) {
  struct Case {
    const char* notes;
    double t;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {"[]", 0, std::nullopt},
      {"[[60,0,1],[62,1,1]]", 1, 1},           // a note ending at t does not overlap
      {"[[60,0,1],[62,1.03,1]]", 1, 1},        // 0.02 of overlap is enough
      {"[[60,0,1.03],[62,1.03,1]]", 1, 0},     // 0.03 beats 0.02
      {"[[60,0,0.5],[62,3,1]]", 1, 0},         // nothing sounds: the nearest start
      {"[[60,0,0.5],[62,2,1]]", 1, 0},         // equal distances: the first one
      {"[[60,5,1]]", 0, 0},                    // the only note
  };
  for (const Case& c : cases) {
    const bg::Voices::value_type voice{"v", guard_test::melody(c.notes)};
    EXPECT_EQ(bg::find_voice_note_at(voice, c.t), c.expected) << c.notes;
  }
}

// With the voices' timings installed the lookup weighs only the notes
// around t; it must find what the scan finds: overlaps just over and under
// the window, equal starts, notes longer than their neighbours (ends out of
// order keep the scan), gaps that fall back to the nearest start (rounding
// distances far away), zero and NaN durations, and NaN or infinite times.
TEST(BelowHotspotGuard, VoiceTimesFindWhatTheScanFinds) {
  const char* lists[] = {
      "[[60,0,1],[62,1,1],[64,2,1],[65,3,1]]",
      "[[60,0,1.03],[62,1.03,1],[64,2.5,0.5],[65,4,1]]",
      "[[60,0,1],[61,1,0.5],[62,1,0.5],[63,1.5,0.52],[64,2.02,1]]",
      "[[60,0,0.25],[62,0.5,0],[64,3,1],[65,9,1]]",
      "[[60,0,4],[62,1,1],[64,2,1]]",
      "[[60,0,1],[62,1,1],[64,2,1]]",  // the second duration made NaN below
      "[[60,0.25,0.125],[62,0.5,0.125]]",
  };
  std::vector<double> times = {std::nan(""), INFINITY, -INFINITY, 1e16, -3};
  for (double t = -0.5; t <= 10; t += 0.01) times.push_back(t);
  for (const char* list : lists) {
    bg::Voices voices = {{"v", guard_test::melody(list)}, {"w", guard_test::melody("[[60,0,2]]")}};
    if (list == lists[5]) voices[0].notes[1].duration = std::nan("");
    std::vector<std::optional<std::size_t>> scanned;
    for (const double t : times) scanned.push_back(bg::find_voice_note_at(voices[0], t));
    const bg::VoiceTimesScope installed(voices);
    for (std::size_t k = 0; k < times.size(); ++k)
      EXPECT_EQ(bg::find_voice_note_at(voices[0], times[k]), scanned[k]) << list << " at " << times[k];
    // A copy of the notes is not the installed list: it is scanned.
    const bg::Voices::value_type copy = voices[0];
    EXPECT_EQ(bg::VoiceTimesScope::times_for(copy.notes), nullptr);
  }
  EXPECT_EQ(bg::VoiceTimesScope::times_for(bg::Voices{{"v", guard_test::melody(lists[0])}}[0].notes), nullptr);
}

TEST(BelowHotspotGuard, ChordPitchClassesComeFromPositionsThenFromChordStates) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::vector<double>>> by_position;
    std::vector<pv::FamilyChordState> states;
    double tonic;
    double t;
    std::optional<std::vector<double>> expected;
  };
  const Case cases[] = {
      {"equal distance picks the earlier melody note", std::vector<std::vector<double>>{{0, 4, 7, 12}, {2, 5, 9}},
       {}, 0, 1, std::vector<double>{0, 4, 7}},
      {"an empty entry falls back to the chord states", std::vector<std::vector<double>>{{}, {2, 5, 9}},
       {{0, "IV", {}}}, 0, 0, std::vector<double>{5, 9, 0}},
      {"same start: the later state wins", std::nullopt, {{0, "I", {}}, {0, "V", {}}}, 0, 0,
       std::vector<double>{7, 11, 2}},
      {"roots follow the tonic", std::nullopt, {{0, "ii°", {}}}, 2, 0.5, std::vector<double>{4, 7, 10}},
      {"an unknown empty state keeps the previous chord", std::nullopt, {{0, "I", {}}, {1, "??", {}}}, 0, 1,
       std::vector<double>{0, 4, 7}},
      {"an unknown state with pitch classes", std::nullopt, {{0, "I", {}}, {1, "??", {14, 2, 5}}}, 0, 1,
       std::vector<double>{2, 5}},
      {"a state more than 0.01 after t does not count yet", std::nullopt, {{0, "I", {}}, {1.015625, "V", {}}}, 0,
       1, std::vector<double>{0, 4, 7}},
      {"a state less than 0.01 after t already counts", std::nullopt, {{0, "I", {}}, {1.0078125, "V", {}}}, 0, 1,
       std::vector<double>{7, 11, 2}},
      {"nothing known", std::nullopt, {{2, "I", {}}}, 0, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    Fixture f{"basic-triads", guard_test::melody("[[72,0,1],[74,2,1]]"), c.by_position};
    f.states = c.states;
    f.tonic = c.tonic;
    EXPECT_EQ(bg::chord_pitch_classes_at(f.args(), c.t), c.expected) << c.what;
  }
}

TEST(BelowHotspotGuard, ChordStateTableFindsWhatTheWalkFinds) {
  const double nan = std::nan("");
  using States = std::vector<pv::FamilyChordState>;
  const States lists[] = {
      {{0, "I", {}}, {1, "IV", {}}, {2, "V", {}}, {4, "vi", {}}},
      // equal starts: the later state wins, an unknown empty one keeps the earlier
      {{0, "I", {}}, {1, "IV", {}}, {1, "V", {}}, {1, "??", {}}, {3, "??", {14, 2}}, {3, "??", {}}},
      // out of order (a later state starting earlier): the walk skips it
      {{0, "I", {}}, {2, "V", {}}, {1, "IV", {}}, {3, "ii", {}}},
      // NaN starts never count
      {{nan, "V", {}}, {0, "I", {}}, {nan, "IV", {}}, {2, "vi", {}}},
      {{-INFINITY, "ii", {}}, {0.995, "I", {}}, {INFINITY, "V", {}}},
      {{0, "??", {}}, {1, "??", {}}},
      {},
  };
  std::vector<double> times = {nan, INFINITY, -INFINITY, 0.99, 0.985, 1e16};
  for (double t = -1; t <= 5; t += 0.125) times.push_back(t);
  for (const double tonic : {0.0, 3.0}) {
    for (const States& states : lists) {
      Fixture f{"basic-triads", guard_test::melody("[[72,0,1]]")};
      f.states = states;
      f.tonic = tonic;
      const bg::BelowHotspotGuardArgs walked = f.args();
      const bg::ChordStateTable table(walked.chordStates, tonic);
      bg::BelowHotspotGuardArgs indexed = walked;
      indexed.chordTable = &table;
      for (const double t : times) {
        EXPECT_EQ(bg::chord_pitch_classes_at(indexed, t), bg::chord_pitch_classes_at(walked, t))
            << "list " << (&states - lists) << " tonic " << tonic << " at " << t;
      }
      // Only the out-of-order list keeps the walk; another list, or another
      // tonic, is not the table's and is walked too.
      EXPECT_EQ(table.serves(walked.chordStates, tonic), &states != &lists[2]);
      const States copy = states;
      if (!copy.empty()) {
        EXPECT_FALSE(table.serves(copy, tonic));
      }
      EXPECT_FALSE(table.serves(walked.chordStates, tonic + 1));
    }
  }
}

TEST(BelowHotspotGuard, AcceptanceTestOfACandidate) {
  struct Case {
    const char* what;
    const char* preset;
    const char* stack;  // one note per voice at time 0
    std::size_t v;
    double c;
    double m;
    bool low_whole_tone;
    bool expected;
  };
  // Voice 1 of three is tested unless a case says otherwise; register rules
  // are on for the quartal cases only.
  const Case cases[] = {
      {"exactly three under the melody", "close-harmony", "[[75],[60],[40]]", 1, 57, 60, false, true},
      {"two and a half under", "close-harmony", "[[75],[60],[40]]", 1, 57.5, 60, false, false},
      {"above the voice above", "close-harmony", "[[75],[60],[45]]", 1, 76, 90, false, false},
      {"under the voice below", "close-harmony", "[[75],[60],[45]]", 1, 44, 90, false, false},
      {"under the floor", "close-harmony", "[[75],[60],[30]]", 1, 39, 90, false, false},
      {"over the ceiling", "close-harmony", "[[99],[60],[40]]", 1, 85, 99, false, false},
      {"a semitone from another voice", "close-harmony", "[[75],[60],[45]]", 1, 46, 90, false, false},
      {"an octave from another voice", "close-harmony", "[[75],[60],[45]]", 1, 57, 90, false, true},
      {"smooth-pop: eleven under the melody", "smooth-pop-chords", "[[75],[60],[43]]", 1, 61, 72, false, false},
      {"smooth-pop: thirteen under the melody", "smooth-pop-chords", "[[75],[60],[43]]", 1, 59, 72, false, false},
      {"smooth-pop: fourteen under the melody", "smooth-pop-chords", "[[75],[60],[43]]", 1, 58, 72, false, true},
      {"basic-triads: a non-chord tone", "basic-triads", "[[76],[60],[43]]", 1, 62, 79, false, false},
      {"basic-triads: a chord tone", "basic-triads", "[[76],[60],[43]]", 1, 64, 79, false, true},
      // Melody 100 over three voices lifts the ceiling 84 to 96 for the top
      // voice and to 91 for the second; the bottom voice keeps 84.
      {"basic-triads: the top voice under a high melody", "basic-triads", "[[99],[80],[60]]", 0, 96, 100, false, true},
      {"basic-triads: the second voice up to 91", "basic-triads", "[[95],[80],[60]]", 1, 91, 100, false, true},
      {"basic-triads: the second voice not above 91", "basic-triads", "[[99],[80],[60]]", 1, 96, 100, false, false},
      {"basic-triads: the bottom voice keeps its ceiling", "basic-triads", "[[98],[90],[60]]", 2, 88, 100, false,
       false},
      // Quartal, melody 50: low-register mode, floors 35 and 36.
      {"low pair 40 over 38, not bottom", "quartal-voicings", "[[47],[44],[38]]", 1, 40, 50, true, true},
      {"low pair 40 under 42, not bottom", "quartal-voicings", "[[42],[44],[30]]", 1, 40, 50, true, true},
      {"low pair 41 under 43", "quartal-voicings", "[[43],[44],[30]]", 1, 41, 50, true, false},
      {"low pair for the bottom voice", "quartal-voicings", "[[47],[42],[44]]", 2, 40, 50, true, false},
      {"the same pair without the rule", "quartal-voicings", "[[47],[42],[44]]", 2, 40, 50, false, true},
  };
  for (const Case& c : cases) {
    Fixture f{c.preset, guard_test::line("[72]"), std::vector<std::vector<double>>{{0, 4, 7}}};
    f.minBass = 35;
    const auto vs = guard_test::lines(c.stack);
    const auto order = identity(vs.size());
    const bool register_rules = std::string(c.preset) == "quartal-voicings";
    EXPECT_EQ(bg::can_place_below_candidate(f.args(), vs, vs.size(), register_rules, c.low_whole_tone, std::nullopt,
                                            c.c, 0, c.m, order, c.v, c.v),
              c.expected)
        << c.what;
  }
  // A scale refuses a candidate outside it.
  Fixture f{"close-harmony", guard_test::line("[90]")};
  const auto vs = lines("[[70],[60],[40]]");
  const auto order = identity(3);
  const bg::ScaleSet scale = kCMajor;
  EXPECT_FALSE(bg::can_place_below_candidate(f.args(), vs, 3, false, false, scale, 56, 0, 90, order, 1, 1));
  EXPECT_TRUE(bg::can_place_below_candidate(f.args(), vs, 3, false, false, scale, 55, 0, 90, order, 1, 1));
  // A floor under the MIDI range does not let a pitch under 0 through.
  f.minBass = -20;
  EXPECT_FALSE(bg::can_place_below_candidate(f.args(), vs, 3, false, false, std::nullopt, -2, 0, 90, order, 2, 2));
  EXPECT_TRUE(bg::can_place_below_candidate(f.args(), vs, 3, false, false, std::nullopt, 0, 0, 90, order, 2, 2));
}

TEST(BelowHotspotGuard, ChordToneSnapTakesTheNearestPlaceableOctaveAndLeansDown) {
  struct Case {
    double pitch;
    std::vector<double> classes;
    bool prefer_down;
    double expected;
  };
  const Case cases[] = {
      {62, {2}, false, 50},       // its own pitch is dropped; 50 and 74 tie, 50 is listed first
      {60, {2, 10}, false, 62},   // 62 and 58 tie, 62 is listed first
      {60, {2, 10}, true, 58},    // the upward move pays 2
      {73, {2}, false, 62},       // 74 is less than 3 under the melody
  };
  for (const Case& c : cases) {
    Fixture f{"close-harmony", guard_test::line("[76]")};
    std::vector<bg::Voices::value_type> vs = {{"a", one(c.pitch)}};
    const auto order = identity(1);
    EXPECT_TRUE(bg::snap_voice_to_chord_tone(vs, 1, f.args(), false, std::nullopt, 0, 76, order, 0, 0, c.classes,
                                             c.prefer_down));
    EXPECT_EQ(vs[0].notes[0].pitch, c.expected) << c.pitch;
  }
  // No placeable candidate: nothing moves.
  Fixture f{"close-harmony", guard_test::line("[41]")};
  std::vector<bg::Voices::value_type> vs = {{"a", one(37)}};
  const std::vector<double> classes = {0};
  EXPECT_FALSE(bg::snap_voice_to_chord_tone(vs, 1, f.args(), false, std::nullopt, 0, 41, identity(1), 0, 0, classes,
                                            false));
  EXPECT_EQ(vs[0].notes[0].pitch, 37);
}

TEST(BelowHotspotGuard, BasicTriadsStackScore) {
  const std::vector<double> c_major = {0, 4, 7};
  EXPECT_EQ(bg::score_basic_triads_below_stack({60, 57, 50}, {60, 57, 50}, c_major, true, true, 64, 0, 7), 1520);
  EXPECT_EQ(bg::score_basic_triads_below_stack({60, 60, 50}, {60, 60, 50}, c_major, true, true, 64, 0, 7), INFINITY);
  // A full triad under melody 55, two semitones from the reference on top,
  // the fifth in the bass.
  EXPECT_DOUBLE_EQ(bg::score_basic_triads_below_stack({52, 48, 43}, {50, 48, 43}, c_major, true, true, 55, 0, 7),
                   1.2 * 2 - 30);
  // 52/50/43: the root is missing (500), the upper pair is crowded (520) and a
  // whole tone (170).
  EXPECT_EQ(bg::score_basic_triads_below_stack({52, 50, 43}, {52, 50, 43}, c_major, true, true, 55, 0, 7),
            500 + 520 + 170 - 30);
}

TEST(BelowHotspotGuard, IndexOrderFallbackCoversOnlySharedNoteIndices) {
  auto vs = lines("[[40,41,42,43],[50,51,52,53,54,55],[60,61,62,63,64]]");
  bg::apply_below_index_order_fallback(vs, 3, identity(3));
  EXPECT_EQ(pitches(vs), (Pitches{{60, 61, 62, 63}, {50, 51, 52, 53, 54, 55}, {40, 41, 42, 43, 64}}));
  auto single = lines("[[40],[50]]");
  const std::size_t only[] = {0};
  bg::apply_below_index_order_fallback(single, 2, only);
  EXPECT_EQ(pitches(single), (Pitches{{40}, {50}}));
}

// --- Anchor sweep -------------------------------------------------------------------

TEST(BelowHotspotGuard, SweepSkipsAMelodyNoteWithOneSoundingVoice) {
  Fixture f{"smooth-pop-chords", guard_test::line("[72]")};
  // Voice 1 has no notes and voice 2 is outside the count: one voice sounds.
  std::vector<bg::Voices::value_type> vs = {{"a", one(40)}, {"b", {}}, {"c", one(60)}};
  bg::apply_final_below_step1_anchor_sweep(vs, 2, f.args(), false, false, std::nullopt, 12, 4, identity(3));
  EXPECT_EQ(pitches(vs), (Pitches{{40}, {}, {60}}));
}

TEST(BelowHotspotGuard, TopAnchorPullsAFarTopVoiceTowardsEightUnderTheMelody) {
  struct Case {
    const char* preset;
    double top;
    double expected;
  };
  const Case cases[] = {
      {"smooth-pop-chords", 59, 64},  // 13 under: tp + 5 = m - 8
      {"smooth-pop-chords", 60, 60},  // 12 under: not far enough
      {"close-harmony", 60, 64},      // its trigger is 11
  };
  for (const Case& c : cases) {
    Fixture f{c.preset, guard_test::line("[72]")};
    std::vector<bg::Voices::value_type> vs = {{"a", one(c.top)}, {"b", one(52)}, {"c", one(45)}};
    bg::apply_final_below_step1_anchor_sweep(vs, 3, f.args(), false, false, std::nullopt,
                                             std::string(c.preset) == "close-harmony" ? 11 : 12, 4, identity(3));
    EXPECT_EQ(vs[0].notes[0].pitch, c.expected) << c.preset << " " << c.top;
  }
}

TEST(BelowHotspotGuard, SpacingMovesTheLowerVoiceFirstThenTheUpper) {
  // Two "basic-triads" voices need 5 semitones: 58 steps to the chord tone 55.
  Fixture two{"basic-triads", guard_test::line("[67]"), std::vector<std::vector<double>>{{0, 4, 7}}};
  two.bass = 1;
  EXPECT_EQ(two.run(lines("[[60],[58]]")), (Pitches{{60}, {55}}));

  // The lower voice cannot move (floor), so the upper one rises.
  Fixture floor{"smooth-pop-chords", guard_test::line("[80]")};
  floor.minBass = 50;
  floor.minUpper = 50;
  std::vector<bg::Voices::value_type> vs = {{"a", one(70)}, {"b", one(52)}, {"c", one(50)}};
  bg::apply_final_below_step1_anchor_sweep(vs, 3, floor.args(), false, false, std::nullopt, 12, 4, identity(3));
  EXPECT_EQ(pitches(vs), (Pitches{{70}, {54}, {50}}));
}

TEST(BelowHotspotGuard, SpacingTargetsShrinkWithTheRoomAboveTheBassFloor) {
  // Register rules, melody 70: the room r = 70 - 3 - bass floor sets the
  // targets 5 and 6 times min(1, r / 10) on a beat (r / 8 off it), rounded
  // half away from zero and at least 2. The lower voice steps -2, then -3.
  struct Case {
    const char* what;
    double minBass;
    double start;
    std::vector<double> stack;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"r = 1: target 2, a gap of 2 is enough", 66, 0, {62, 60, 31}, {62, 60, 31}},
      {"r = 1 off the beat: still 2", 66, 0.5, {62, 60, 31}, {62, 60, 31}},
      {"r = 8: target 4", 59, 0, {62, 60, 31}, {62, 58, 31}},
      {"r = 8 off the beat: target 5", 59, 0.5, {62, 60, 31}, {62, 55, 31}},
      {"r = 9: 4.5 rounds up to 5", 58, 0, {62, 60, 31}, {62, 55, 31}},
      {"full room: target 5", 40, 0, {62, 60, 31}, {62, 55, 31}},
      {"lower pair, full room: target 6", 40, 0, {66, 60, 55}, {66, 60, 52}},
      {"lower pair, r = 8: target 5", 59, 0, {66, 60, 55}, {66, 60, 55}},
  };
  for (const Case& c : cases) {
    Fixture f{"close-harmony", {Note{70, c.start, 1, {}, {}}}};
    f.minBass = c.minBass;
    f.bass = std::nullopt;  // every voice has the upper floor 40
    std::vector<bg::Voices::value_type> vs = {
        {"a", one(c.stack[0], c.start)}, {"b", one(c.stack[1], c.start)}, {"c", one(c.stack[2], c.start)}};
    bg::apply_final_below_step1_anchor_sweep(vs, 3, f.args(), true, false, std::nullopt, 11, 4, identity(3));
    EXPECT_EQ(pitches(vs), (Pitches{{c.expected[0]}, {c.expected[1]}, {c.expected[2]}})) << c.what;
  }
}

TEST(BelowHotspotGuard, LowRegisterSpacingMovesBottomSecondAndTop) {
  // Melody 45, top 43 (harsh), second 41, bottom 38: bottom -2, second -1,
  // top -1, after which the top is 3 under the melody and no longer harsh.
  Fixture f{"basic-triads", guard_test::line("[45]")};
  f.minBass = 40;
  EXPECT_EQ(f.run(lines("[[43],[41],[38]]")), (Pitches{{42}, {40}, {36}}));
  // Melody 46: the step does not run; the gaps already satisfy the spacing.
  Fixture higher{"basic-triads", guard_test::line("[46]")};
  higher.minBass = 40;
  std::vector<bg::Voices::value_type> vs = {{"a", one(43)}, {"b", one(41)}, {"c", one(38)}};
  bg::apply_final_below_step1_anchor_sweep(vs, 3, higher.args(), true, true, std::nullopt, 12, 5, identity(3));
  EXPECT_EQ(pitches(vs), (Pitches{{43}, {41}, {38}}));
}

TEST(BelowHotspotGuard, OnBeatChordToneGivesAMissingToneToTheLowerDoublingVoice) {
  struct Case {
    double start;
    double bottom;
  };
  // Pitch classes 0, 4, 0 over C major: 7 is missing; the bottom C takes it.
  const Case cases[] = {{0, 43}, {1.5, 48}, {2.04, 43}, {2.06, 48}};
  for (const Case& c : cases) {
    Fixture f{"close-harmony", {Note{79, c.start, 1, {}, {}}}, std::vector<std::vector<double>>{{0, 4, 7}}};
    std::vector<bg::Voices::value_type> vs = {{"a", one(72, c.start)}, {"b", one(64, c.start)},
                                              {"c", one(48, c.start)}};
    bg::run_output_adapter_below_hotspot_guard_passes(vs, 3, f.args());
    EXPECT_EQ(pitches(vs), (Pitches{{72}, {64}, {c.bottom}})) << c.start;
  }
}

TEST(BelowHotspotGuard, OnBeatChordToneSnapsNonChordTonesAndASunkenBottom) {
  // "basic-triads" over D minor: under melody 45 the top voice's E is left
  // alone; under 46 it snaps to the F a semitone up.
  const auto order = identity(3);
  for (const auto& [m, top] : {std::pair{45.0, 40.0}, std::pair{46.0, 41.0}}) {
    Fixture low{"basic-triads", {Note{m, 0, 1, {}, {}}}, std::vector<std::vector<double>>{{2, 5, 9}}};
    low.minBass = 35;
    std::vector<bg::Voices::value_type> vs = {{"a", one(40)}, {"b", one(36)}, {"c", one(33)}};
    bg::apply_final_below_step1_anchor_sweep(vs, 3, low.args(), true, true, std::nullopt, 12, 5, order);
    EXPECT_EQ(vs[0].notes[0].pitch, top) << m;
  }
  // A bottom chord tone under the floor (41 for quartal under melody 60, 40
  // for close harmony) moves to the nearest placeable chord tone, either way.
  struct Case {
    const char* preset;
    double top;
    double bottom;
    double expected;
  };
  // Three different pitch classes each time, so no chord tone is handed on.
  const Case cases[] = {{"quartal-voicings", 53, 38, 41},
                        {"quartal-voicings", 53, 40, 41},
                        {"quartal-voicings", 52, 41, 41},
                        {"close-harmony", 53, 38, 41},
                        {"close-harmony", 53, 40, 40}};
  for (const Case& c : cases) {
    Fixture f{c.preset, guard_test::line("[60]"), std::vector<std::vector<double>>{{0, 4, 7, 5, 9, 2, 11}}};
    const bool quartal = std::string(c.preset) == "quartal-voicings";
    std::vector<bg::Voices::value_type> stack = {{"a", one(c.top)}, {"b", one(47)}, {"c", one(c.bottom)}};
    bg::apply_final_below_step1_anchor_sweep(stack, 3, f.args(), quartal, true, std::nullopt, quartal ? 12 : 11, 4,
                                             order);
    EXPECT_EQ(stack[2].notes[0].pitch, c.expected) << c.preset << " " << c.bottom;
  }
}

// --- Quartal local repair -------------------------------------------------------------

TEST(BelowHotspotGuard, QuartalStackScore) {
  const std::optional<std::vector<double>> none;
  const std::optional<std::vector<double>> c_major = std::vector<double>{0, 4, 7};
  // 45/41/36 under 50 on a beat: h1 = 4 (320), fourth below (-30), on-beat (40), d < 38 (36).
  EXPECT_EQ(bg::score_quartal_below_stack(45, 41, 36, {50, 3, true, &none}), 366);
  EXPECT_EQ(bg::score_quartal_below_stack(45, 41, 36, {50, 3, true, &c_major}), 366 + 8 + 10);
  EXPECT_EQ(bg::score_quartal_below_stack(45, 45, 36, {50, 3, true, &none}), INFINITY);
}

TEST(BelowHotspotGuard, QuartalRepairOpensOnlyForTightTritoneOrHangingStacksUnderLowMelodies) {
  struct Case {
    const char* what;
    double m, a, b, d;
    bool repaired;
  };
  const Case cases[] = {
      {"melody 54 never", 54, 49, 45, 40, false},
      {"a tight upper pair", 50, 45, 41, 36, true},
      {"open, no tritone, close to the melody", 50, 46, 40, 33, false},
      {"a tritone between the lower two", 53, 44, 38, 32, true},
  };
  for (const Case& c : cases) {
    Fixture f{"quartal-voicings", guard_test::line("[50]")};
    f.minBass = 35;
    std::vector<bg::Voices::value_type> vs = {{"a", one(c.a)}, {"b", one(c.b)}, {"c", one(c.d)}};
    bg::apply_final_quartal_below_step1_local_repair(vs, 3, f.args(), std::nullopt, identity(3), 0, c.m, true);
    const double a = vs[0].notes[0].pitch;
    const double b = vs[1].notes[0].pitch;
    const double d = vs[2].notes[0].pitch;
    EXPECT_EQ(a != c.a || b != c.b || d != c.d, c.repaired) << c.what;
    if (!c.repaired) continue;
    // The new stack descends, keeps its distance to the melody and floors,
    // has no semitone pair and is more than 28 points better.
    const std::optional<std::vector<double>> none;
    const bg::QuartalStackContext context{c.m, 3, true, &none};
    EXPECT_TRUE(a > b && b > d) << c.what;
    EXPECT_GE(c.m - a, 3);
    EXPECT_GE(d, 35);
    EXPECT_GE(b, 36);
    for (const double gap : {a - b, b - d}) EXPECT_FALSE(gap <= 8 && (std::fmod(gap, 12) == 1 || std::fmod(gap, 12) == 11));
    const double moved = std::fabs(a - c.a) + 1.5 * std::fabs(b - c.b) + std::fabs(d - c.d);
    EXPECT_GT(bg::score_quartal_below_stack(c.a, c.b, c.d, context),
              moved + bg::score_quartal_below_stack(a, b, d, context) + 28)
        << c.what;
  }
}

TEST(BelowHotspotGuard, QuartalRepairNeedsMoreThanTwentyEightPoints) {
  // Fractional scale classes leave each voice the same three candidates, so
  // one descending stack competes with the stack in place (tight pairs on a
  // beat, no chord known).
  struct Case {
    const char* what;
    double m;
    std::array<double, 3> stack;
    std::vector<double> scale;
    std::array<double, 3> expected;
  };
  const Case cases[] = {
      // 937.5 against 906.5 plus 2.5 of movement: 28.5 better.
      {"28.5 points better: written", 46.25, {41.5, 37.75, 35.5}, {5.375, 3, 11}, {41.375, 39, 35}},
      // 555 against 516.5 plus 10.5 of movement: exactly 28 better.
      {"exactly 28 points better: kept", 52.5, {47.625, 42.75, 39.75}, {10.375, 2.5, 11.625},
       {47.625, 42.75, 39.75}},
  };
  for (const Case& c : cases) {
    Fixture f{"quartal-voicings", {Note{c.m, 0, 1, {}, {}}}};
    std::vector<bg::Voices::value_type> vs = {{"a", one(c.stack[0])}, {"b", one(c.stack[1])}, {"c", one(c.stack[2])}};
    bg::apply_final_quartal_below_step1_local_repair(vs, 3, f.args(), c.scale, identity(3), 0, c.m, true);
    EXPECT_EQ(pitches(vs), (Pitches{{c.expected[0]}, {c.expected[1]}, {c.expected[2]}})) << c.what;
  }
}

// --- Post-anchor pipeline ----------------------------------------------------------------

TEST(BelowHotspotGuard, CrossingWalkComparesTheMostOverlappingLowerNote) {
  struct Case {
    const char* what;
    const char* input;
    Pitches expected;
  };
  const Case cases[] = {
      {"equal overlaps: the lower index", "[[[50,0,2]],[[55,0,1],[57,1,1]]]", {{55}, {50, 57}}},
      {"touching notes are not compared", "[[[50,0,1]],[[55,1,1]]]", {{50}, {55}}},
      {"equal pitches exchange to no effect", "[[[50,0,1]],[[50,0,1]]]", {{50}, {50}}},
      {"a low pitch sinks, a high one rises one voice", "[[[40,0,1]],[[50,0,1]],[[60,0,1]]]", {{50}, {60}, {40}}},
      {"the partner among earlier and later notes", "[[[50,2,1]],[[45,0,1],[55,2,1],[47,3,1]]]", {{55}, {45, 50, 47}}},
      {"a lower voice out of order", "[[[50,2,1]],[[55,2,1],[57,0,1]]]", {{55}, {50, 57}}},
      {"a lower note outlasting the next", "[[[50,1,1]],[[55,0,4],[57,1,0.5]]]", {{55}, {50, 57}}},
  };
  for (const Case& c : cases) {
    auto vs = voices(c.input);
    bg::swap_adjacent_below_crossings(vs, vs.size(), identity(vs.size()));
    EXPECT_EQ(pitches(vs), c.expected) << c.what;
  }
}

TEST(BelowHotspotGuard, PipelineRestoresOrderPerPreset) {
  // Voice 2 has one note, so the full order restore covers index 0 only; the
  // quartal restore over voices 0, 1 and 3 also reaches index 1.
  const char* input = "[[[60,0,1],[40,1,1]],[[55,0,1],[50,1,1]],[[50,0,1]],[[45,0,1],[60,1,1]]]";
  struct Case {
    const char* preset;
    Pitches expected;
  };
  const Case cases[] = {
      {"quartal-voicings", {{60, 60}, {55, 50}, {50}, {45, 40}}},
      {"close-harmony", {{60, 50}, {55, 40}, {50}, {45, 60}}},
  };
  for (const Case& c : cases) {
    Fixture f{c.preset, guard_test::line("[72,72]")};
    auto vs = voices(input);
    bg::apply_final_below_post_anchor_pipeline(vs, 4, f.args(), false, false, std::nullopt, identity(4));
    EXPECT_EQ(pitches(vs), c.expected) << c.preset;
  }
}

// --- Three-voice below absolute cleanup -------------------------------------------------

TEST(BelowHotspotGuard, AbsoluteCleanupRevoicesOnlyCrowdedOrDoubledStacks) {
  struct Case {
    const char* what;
    double m;
    std::vector<double> stack;
    bool repaired;
  };
  const Case cases[] = {
      {"distinct classes, high and open enough", 67, {62, 60, 55}, false},
      {"crowded low upper pair", 62, {55, 52, 43}, true},
      {"top and bottom an octave apart, high", 79, {67, 64, 55}, true},
      {"doubled class in a low stack", 60, {52, 48, 40}, true},
  };
  const std::vector<double> c_major = {0, 4, 7};
  for (const Case& c : cases) {
    Fixture f{"basic-triads", guard_test::line("[" + std::to_string(c.m) + "]"),
              std::vector<std::vector<double>>{c_major}};
    std::vector<bg::Voices::value_type> vs = {{"a", one(c.stack[0])}, {"b", one(c.stack[1])}, {"c", one(c.stack[2])}};
    bg::apply_basic_triads_3v_below_absolute_cleanup(vs, 3, f.args(), std::nullopt, identity(3));
    const std::array<double, 3> now = {vs[0].notes[0].pitch, vs[1].notes[0].pitch, vs[2].notes[0].pitch};
    const std::array<double, 3> was = {c.stack[0], c.stack[1], c.stack[2]};
    EXPECT_EQ(now != was, c.repaired) << c.what;
    if (!c.repaired) continue;
    for (const double p : now) {
      EXPECT_LT(p, c.m) << c.what;
      EXPECT_NE(std::find(c_major.begin(), c_major.end(), std::fmod(p, 12)), c_major.end()) << c.what;
    }
    EXPECT_GE(bg::score_basic_triads_below_stack(was, was, c_major, true, true, c.m, 0, 7) -
                  bg::score_basic_triads_below_stack(now, was, c_major, true, true, c.m, 0, 7),
              20)
        << c.what;
  }
}

TEST(BelowHotspotGuard, AbsoluteCleanupLeavesMiddleVoicesAndChordlessIndicesAlone) {
  const std::vector<double> c_major = {0, 4, 7};
  Fixture f{"basic-triads", guard_test::line("[60,60,60]"),
            std::vector<std::vector<double>>{c_major, {}, c_major}};
  // Four voices: stacks of voices 0, 1 and 3; index 1 has no chord; voice 2
  // has two notes, so index 2 is not covered although its stack doubles C.
  auto vs = lines("[[52,52,52],[48,48,48],[47,47],[40,40,40]]");
  bg::apply_basic_triads_3v_below_absolute_cleanup(vs, 4, f.args(), std::nullopt, identity(4));
  const Pitches out = pitches(vs);
  EXPECT_EQ(out[2], (std::vector<double>{47, 47}));
  EXPECT_NE((std::vector<double>{out[0][0], out[1][0], out[3][0]}), (std::vector<double>{52, 48, 40}));
  for (const std::size_t i : {std::size_t{1}, std::size_t{2}})
    EXPECT_EQ((std::vector<double>{out[0][i], out[1][i], out[3][i]}), (std::vector<double>{52, 48, 40})) << i;
}

TEST(BelowHotspotGuard, AbsoluteCleanupFloorsFollowTheMelodyBand) {
  // Under melody 55 the bottom may go down to 29; from 55.5 on the strict
  // triads floor (here 45) holds it.
  const std::vector<double> c_major = {0, 4, 7};
  for (const double m : {55.0, 55.5}) {
    Fixture f{"basic-triads", {Note{m, 0, 1, {}, {}}}, std::vector<std::vector<double>>{c_major}};
    f.minStrict = 45;
    f.minUpper = 36;
    std::vector<bg::Voices::value_type> vs = {{"a", one(52)}, {"b", one(48)}, {"c", one(48)}};
    bg::apply_basic_triads_3v_below_absolute_cleanup(vs, 3, f.args(), std::nullopt, identity(3));
    const double bottom = vs[2].notes[0].pitch;
    if (m == 55.5) EXPECT_GE(bottom, 45) << m;
    else EXPECT_LT(bottom, 45) << m;
  }
}

TEST(BelowHotspotGuard, AbsoluteCleanupNeedsTwentyPointsOfGain) {
  // Crowded upper pairs over fractional chord classes; the best stack keeps
  // the crowded pair but puts the root in the bass.
  struct Case {
    const char* what;
    double m;
    std::array<double, 3> stack;
    std::vector<double> chord;
    std::array<double, 3> expected;
  };
  const Case cases[] = {
      // 490 against 470.025: 19.975 better.
      {"just under 20 points: kept", 55, {50, 48.75, 39.75}, {2, 0.75, 3.75}, {50, 48.75, 39.75}},
      // 497.5 against 477.4125: 20.0875 better.
      {"just over 20 points: written", 54.375, {43, 41.625, 32.375}, {7, 5.625, 8.375}, {44.375, 41.625, 31}},
  };
  for (const Case& c : cases) {
    Fixture f{"basic-triads", {Note{c.m, 0, 1, {}, {}}}, std::vector<std::vector<double>>{c.chord}};
    std::vector<bg::Voices::value_type> vs = {{"a", one(c.stack[0])}, {"b", one(c.stack[1])}, {"c", one(c.stack[2])}};
    bg::apply_basic_triads_3v_below_absolute_cleanup(vs, 3, f.args(), std::nullopt, identity(3));
    EXPECT_EQ(pitches(vs), (Pitches{{c.expected[0]}, {c.expected[1]}, {c.expected[2]}})) << c.what;
  }
}

// --- Smooth-pop bottom repairs ----------------------------------------------------------

TEST(BelowHotspotGuard, SmoothPopOnsetSnapThenDoublingRelief) {
  // Bottom 47 snaps to 48 (nearest C-major tone), which doubles the melody's C
  // while the voices above hold G and E: the relief moves it to the E at 40.
  // Without the top voice only G is covered and the relief stays out.
  Fixture f{"smooth-pop-chords", guard_test::line("[72]"), std::vector<std::vector<double>>{{0, 4, 7}}};
  struct Case {
    bool with_top;
    double expected;
  };
  for (const Case& c : {Case{true, 40}, Case{false, 48}}) {
    std::vector<bg::Voices::value_type> vs = {{"a", c.with_top ? one(64) : std::vector<Note>{}}, {"b", one(55)},
                                              {"c", one(47)}};
    bg::apply_smooth_pop_below_bottom_onset_repairs(vs, 3, f.args(), false, false, std::nullopt, identity(3));
    EXPECT_EQ(vs[2].notes[0].pitch, c.expected) << c.with_top;
  }
}

TEST(BelowHotspotGuard, SmoothPopLowClashReliefPrefersASafeDistanceUnderTheVoiceAbove) {
  struct Case {
    const char* what;
    std::vector<double> chord;
    double above;
    double bottom;
    double expected;
  };
  const Case cases[] = {
      {"first pass: four or more under A", {1, 5, 9}, 50, 49, 45},
      {"second pass: three under A", {1, 11}, 50, 49, 47},
      {"melody above 50 and A above 52: no relief", {4, 5, 9}, 53, 52, 52},
  };
  for (const Case& c : cases) {
    Fixture f{"smooth-pop-chords", guard_test::line("[65]"), std::vector<std::vector<double>>{c.chord}};
    f.minBass = 40;
    std::vector<bg::Voices::value_type> vs = {{"a", one(57)}, {"b", one(c.above)}, {"c", one(c.bottom)}};
    bg::apply_smooth_pop_below_bottom_onset_repairs(vs, 3, f.args(), false, false, std::nullopt, identity(3));
    EXPECT_EQ(vs[2].notes[0].pitch, c.expected) << c.what;
  }
}

TEST(BelowHotspotGuard, HeldBassDestickMovesEveryThirdNoteOfLongRuns) {
  struct Case {
    std::vector<double> bottom;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {{48, 48, 48, 48}, {48, 48, 48, 48}},
      {{48, 48, 48, 48, 48}, {48, 48, 50, 48, 48}},
      {{48, 48, 48, 48, 48, 48, 48, 48}, {48, 48, 50, 48, 48, 50, 48, 48}},
      {{48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48}, {48, 48, 50, 48, 48, 50, 48, 48, 50, 48, 48}},
      {{48, 48, 48, 48, 48.25}, {48, 48, 48, 48, 48.25}},
      // The run's last note is processed: at the end of the voice it has no
      // next note, else the note after the run (50) counts as the next one.
      {{48, 48, 48, 48, 48, 48}, {48, 48, 50, 48, 48, 50}},
      {{48, 48, 48, 48, 48, 48, 50}, {48, 48, 50, 48, 48, 46, 50}},
  };
  for (const Case& c : cases) {
    const std::size_t len = c.bottom.size();
    std::vector<Note> mel, top, mid, low;
    for (std::size_t i = 0; i < len; ++i) {
      const double t = static_cast<double>(i);
      mel.push_back(Note{72, t, 1, {}, {}});
      top.push_back(Note{67, t, 1, {}, {}});
      mid.push_back(Note{60, t, 1, {}, {}});
      low.push_back(Note{c.bottom[i], t, 1, {}, {}});
    }
    Fixture f{"smooth-pop-chords", mel};
    std::vector<bg::Voices::value_type> vs = {{"a", top}, {"b", mid}, {"c", low}};
    bg::apply_smooth_pop_below_held_bass_destick(vs, 3, f.args(), false, false, std::nullopt, identity(3));
    EXPECT_EQ(pitches(vs)[2], c.expected) << len;
  }
}

}  // namespace
