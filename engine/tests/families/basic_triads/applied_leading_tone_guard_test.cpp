#include "families/basic_triads/applied_leading_tone_guard.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace alt = harmony_core::engine::applied_leading_tone_guard;
using harmony_core::engine::harmonic_skeleton::AppliedPlan;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using Report = alt::AppliedLeadingToneGuardReport;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

Note note(double pitch, double start, double duration = 1) { return Note{pitch, start, duration, {}, {}}; }

// One-beat notes from 0, one per pitch.
OutputHarmonyVoice line(const std::vector<double>& pitches) {
  OutputHarmonyVoice v;
  double t = 0;
  for (const double p : pitches) v.notes.push_back(note(p, t++));
  return v;
}

std::vector<Note> melody_of(const std::vector<double>& pitches) { return line(pitches).notes; }

std::vector<std::vector<double>> pitches(const std::vector<OutputHarmonyVoice>& voices) {
  std::vector<std::vector<double>> out;
  for (const OutputHarmonyVoice& v : voices) {
    out.emplace_back();
    for (const Note& n : v.notes) out.back().push_back(n.pitch);
  }
  return out;
}

const std::vector<double> kVofV = {2, 6, 9};   // D F# A in C major
const std::vector<double> kVofii = {9, 1, 4};  // A C# E in C major

}  // namespace

TEST(AppliedLeadingToneGuard, RecognisesTheAppliedTriads) {
  struct Case {
    std::vector<double> classes;
    std::int64_t tonic;
    bool minor;
    std::optional<alt::AppliedTriad> expected;
  };
  const Case cases[] = {
      {kVofV, 0, false, alt::AppliedTriad{2, 6, 9}},
      {{9, 2, 6, 6}, 0, false, alt::AppliedTriad{2, 6, 9}},      // any order, doubled classes
      {{14, 18.4, 20.5}, 0, false, alt::AppliedTriad{2, 6, 9}},  // rounded half away from zero, reduced
      {kVofii, 0, false, alt::AppliedTriad{9, 1, 4}},
      {{4, 8, 11}, 0, false, alt::AppliedTriad{4, 8, 11}},
      {{9, 1, 4}, 7, false, alt::AppliedTriad{9, 1, 4}},  // V/V of G major
      {{0, 4, 7}, 0, false, std::nullopt},                // the tonic triad of a major key
      {{9, 1, 4}, 9, true, alt::AppliedTriad{9, 1, 4}},   // V/iv of A minor
      {kVofV, 0, true, std::nullopt},                     // a major key's applied chord in minor
      {{2, 6, 9, 0}, 0, false, std::nullopt},             // a seventh chord
      {{2, 6}, 0, false, std::nullopt},
      {{2, 6, kNaN}, 0, false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(alt::applied_triad(c.classes, c.tonic, c.minor), c.expected);
}

TEST(AppliedLeadingToneGuard, RevoicesTheOnsetWithTheLeastMotion) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> voices;
    double melody;
    std::vector<std::vector<double>> expected;
    Report report;
  };
  const Case cases[] = {
      // Two F#s: one moves to another tone of D major; the cheapest is 66 -> 69.
      {"leading tone doubled", {{78}, {66}}, 81, {{78}, {69}}, {1, 1, 0, 0, 0}},
      // The melody sounds F#: the voice on F# leaves it.
      {"leading tone in the melody", {{74}, {66}, {57}}, 78, {{74}, {69}, {57}}, {1, 1, 0, 0, 0}},
      // Equal cost 3: the first combination found (first voice varying fastest) stays.
      {"first of equal cost", {{78}, {66}}, 86, {{81}, {66}}, {1, 1, 0, 0, 0}},
      // Equal cost 7: two moved voices beat three.
      {"fewer moved voices", {{66}, {63}, {63}}, 84, {{66}, {62}, {57}}, {1, 2, 0, 0, 0}},
      // The current vertical passes: nothing moves.
      {"already fine", {{78}, {69}}, 81, {{78}, {69}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<OutputHarmonyVoice> voices;
    for (const auto& p : c.voices) voices.push_back(line(p));
    const Report r = alt::run_applied_leading_tone_guard(voices, melody_of({c.melody}), {kVofV}, 0, false);
    EXPECT_EQ(pitches(voices), c.expected) << c.what;
    EXPECT_EQ(r, c.report) << c.what;
  }
}

TEST(AppliedLeadingToneGuard, HeldAndUnresolvableOnsets) {
  // Every harmony note started before the onset: skipped, not counted.
  std::vector<OutputHarmonyVoice> held = {OutputHarmonyVoice{"h1", {note(78, -1, 2)}},
                                          OutputHarmonyVoice{"h2", {note(66, -1, 2)}}};
  const auto held_before = held;
  EXPECT_EQ(alt::run_applied_leading_tone_guard(held, melody_of({81}), {kVofV}, 0, false), Report{});
  EXPECT_EQ(held, held_before);

  // The attacked voice must stay above a held unison, where only the melody
  // pitch is left: unresolved, nothing changes.
  std::vector<OutputHarmonyVoice> stuck = {line({78}), OutputHarmonyVoice{"h2", {note(78, -1, 2)}}};
  const auto stuck_before = stuck;
  EXPECT_EQ(alt::run_applied_leading_tone_guard(stuck, melody_of({81}), {kVofV}, 0, false), (Report{0, 0, 1, 0, 0}));
  EXPECT_EQ(stuck, stuck_before);

  // A position without chord classes is no onset.
  std::vector<OutputHarmonyVoice> bare = {line({78}), line({66})};
  EXPECT_EQ(alt::run_applied_leading_tone_guard(bare, melody_of({81}), {}, 0, false), Report{});
}

TEST(AppliedLeadingToneGuard, MinorKeysSkipTheLastMelodyNote) {
  // A minor, A major (V/iv) under both melody notes with C# doubled: only the
  // first position is revoiced.
  std::vector<OutputHarmonyVoice> voices = {line({73, 73}), line({61, 61})};
  const Report r = alt::run_applied_leading_tone_guard(voices, melody_of({88, 88}), {kVofii, kVofii}, 9, true);
  EXPECT_EQ(pitches(voices), (std::vector<std::vector<double>>{{76, 73}, {61, 61}}));
  EXPECT_EQ(r, (Report{1, 1, 0, 0, 0}));
}

TEST(AppliedLeadingToneGuard, FalseRelationsAroundTheOnset) {
  // C major, V/ii at position 1 with C# in voice 2; voice 1 attacks C natural
  // at positions 0 (under C major) and 2 (under F major).
  struct Case {
    const char* what;
    std::vector<std::vector<double>> classes;
    double voice2_last;
    std::vector<double> voice1;
    Report report;
  };
  const Case cases[] = {
      // 72 -> 67 (G, inside 64..76 and below the melody), 72 -> 69 (A).
      {"both repaired", {{0, 4, 7}, kVofii, {5, 9, 0}}, 65, {67, 69, 69}, {0, 0, 0, 2, 0}},
      // Between 70 and 77 no tone of F major but C is within reach.
      {"no room", {{0, 4, 7}, kVofii, {5, 9, 0}}, 70, {67, 69, 72}, {0, 0, 0, 1, 1}},
      {"neighbour without classes", {{0, 4, 7}, kVofii}, 65, {67, 69, 72}, {0, 0, 0, 1, 0}},
      {"applied neighbour untouched", {{0, 4, 7}, kVofii, kVofV}, 65, {67, 69, 72}, {0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<OutputHarmonyVoice> voices = {line({76, 76, 77}), line({72, 69, 72}), line({64, 61, c.voice2_last})};
    const Report r = alt::run_applied_leading_tone_guard(voices, melody_of({79, 81, 81}), c.classes, 0, false);
    EXPECT_EQ(pitches(voices)[1], c.voice1) << c.what;
    EXPECT_EQ(pitches(voices)[0], (std::vector<double>{76, 76, 77})) << c.what;
    EXPECT_EQ(r, c.report) << c.what;
  }
}

TEST(AppliedLeadingToneGuard, ChordClassesFromThePlan) {
  const AppliedPlan plan = {{0, "I"}, {2, "V/V"}, {1, "IV"}};
  const std::vector<Note> melody = {note(60, -1), note(60, 0), note(60, 1.5), note(60, 2), note(60, 3)};
  // In D: the last entry in list order that has started (the first when none has).
  EXPECT_EQ(alt::chord_classes_from_plan(plan, melody, 2),
            (std::vector<std::vector<double>>{{2, 6, 9}, {2, 6, 9}, {7, 11, 2}, {7, 11, 2}, {7, 11, 2}}));
  EXPECT_EQ(alt::chord_classes_from_plan({{0, "nope"}}, {note(60, 0)}, -1),
            (std::vector<std::vector<double>>{{11, 3, 6}}));  // outside the vocabulary: the tonic triad
  EXPECT_EQ(alt::chord_classes_from_plan({{0, "V/V"}}, {note(60, 0)}, 2.4),
            (std::vector<std::vector<double>>{{4, 8, 11}}));
  EXPECT_TRUE(alt::chord_classes_from_plan({}, melody, 0).empty());
}

TEST(AppliedLeadingToneGuard, APlanReplacesTheGivenClasses) {
  const auto doubled = [] { return std::vector<OutputHarmonyVoice>{line({78}), line({66})}; };
  auto planned = doubled();
  EXPECT_EQ(alt::run_applied_leading_tone_guard_with_plan(planned, melody_of({81}), {{0, 4, 7}}, 0,
                                                          AppliedPlan{{0, "V/V"}}, false),
            (Report{1, 1, 0, 0, 0}));
  EXPECT_EQ(pitches(planned)[1], (std::vector<double>{69}));
  for (const std::optional<AppliedPlan>& plan :
       {std::optional<AppliedPlan>{}, std::optional<AppliedPlan>{AppliedPlan{}}}) {
    auto given = doubled();
    EXPECT_EQ(alt::run_applied_leading_tone_guard_with_plan(given, melody_of({81}), {kVofV}, 0, plan, false),
              (Report{1, 1, 0, 0, 0}));
    auto tonic = doubled();
    EXPECT_EQ(alt::run_applied_leading_tone_guard_with_plan(tonic, melody_of({81}), {{0, 4, 7}}, 0, plan, false),
              Report{});
  }
}
