/*
 * Checks the phases of a close-harmony cleanup for three voices, one above the melody and two
 * below, on stacks of one to six positions. A fixture holds the melody, lines and chords, rebuilds
 * the pass data from them for each run, lets one phase edit the voices and reads the pitches back.
 * The shared helpers for leap cost, floors, missing third and stack cost come first, since the
 * phases rest on them. Then follow the triggers of single phases, mostly as pairs of inputs just
 * inside and just outside a limit. The last tests run the public entry point and the work budget.
 */
#include "families/close_harmony/final_pass_close_harmony_3v_both.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "families/close_harmony/final_pass_close_harmony_3v_both_detail.hpp"
#include "request/work_count.hpp"
#include "support/three_voice_support.hpp"

namespace fp = harmony_core::engine::final_pass_close_harmony_3v_both;
namespace dt = fp::detail;
namespace wc = harmony_core::engine::work_count;
using harmony_core::engine::output_adapter_chord_metadata::ChordInfoAtTimeOrIndex;
using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;
using harmony_core::types::Note;
using Lines = std::vector<std::vector<double>>;
using dt::Stack;

namespace {

// Expected cost of a stack that breaks the voice order, such as voice 1 on the melody.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// Three voices over a melody, one chord symbol per position (the last one
// serving beyond), one-beat notes from beat 0.
struct Fixture {
  // Tests fill these members by position in braces, as in {{50}, {{55}, {45}, {40}}, {"I"},
  // kCMajor}, so melody, lines, chords and scale have to keep this order.
  std::vector<double> melody;
  // The outer index is the voice, the inner one the position: {{71, 72}, {62, 60}, {57, 52}} is
  // the stack 71, 62, 57 followed by 72, 60, 52.
  Lines lines;
  std::vector<std::string> chords = {"I"};
  std::optional<std::vector<double>> scale = std::nullopt;
  // Handed to PassData directly, so a test can turn the third rule off without touching the
  // process environment.
  bool third = true;
  // A state without a place of its own (a NaN position) before the others.
  bool unplaced_first = false;

  // Phases write into these voices, and run reads the result from them, so they live in the
  // fixture and not in a local of data().
  std::vector<harmony_core::engine::output_adapter_types::OutputHarmonyVoice> voices = {};
  std::vector<Note> mel = {};
  std::vector<MetaChordState> states = {};
  fp::CloseHarmony3vBothFinalPassCleanupArgs args = {};

  // Builds everything anew from melody, lines and chords, so a second run on the same fixture
  // starts from the original pitches and not from the output of the first. It also overwrites
  // voices, so use a PassData before calling data() or run() again on that fixture.
  dt::PassData data() {
    voices = three_voice_support::voices_of(lines);
    mel = three_voice_support::line(melody);
    states.clear();
    // A NaN position compares false with every time, so a list that starts with one is not in time
    // order. Its symbol differs from the first placed chord, so picking it by mistake can show in
    // the pitches.
    if (unplaced_first) states.push_back(MetaChordState{kNaN, "ii", std::nullopt});
    for (std::size_t i = 0; i < chords.size(); ++i)
      states.push_back(MetaChordState{static_cast<double>(i), chords[i], std::nullopt});
    args = {};
    args.tonic = 0;
    args.chordStates = states;
    args.melodyNotes = mel;
    // The span points into this fixture's own scale vector, so the fixture has to outlive the
    // arguments built here.
    if (scale) args.scalePitchClasses = std::span<const double>(*scale);
    args.voiceCeilingCallback = [](std::size_t, std::string_view) { return 84.0; };
    args.voiceCount = 3;
    // These minimums hold in full only for a higher melody. The floor test gets 40 and 28 at a
    // melody of 57.5, but 33 and 24 at 45.
    args.harmonyMinPitchBass = 28;
    args.harmonyMinPitchUpper = 40;
    args.maxPitch = 96;
    return dt::PassData(voices, args, third);
  }

  // Takes any callable on PassData, so a phase with extra parameters can be wrapped in a lambda.
  // The result has the shape of lines, which lets a test compare the two to show that nothing
  // moved.
  template <class Phase>
  Lines run(Phase phase) {
    dt::PassData d = data();
    phase(d);
    return three_voice_support::pitches(voices);
  }
};

ChordInfoAtTimeOrIndex c_major() { return {{0, 4, 7}, 0, 4, 7, "major"}; }

}  // namespace

TEST(CloseHarmony3vBothShared, LeapCostFloorsAndMelodyLookup) {
  // The cost is not monotone: 12 semitones cost 940 and 13 only 916. Nothing is charged up to 9.5,
  // the charge starts at 10 with 142, and a NaN or infinite leap costs 0 instead of spreading into
  // a sum.
  const std::vector<std::pair<double, double>> leaps = {{0, 0},    {9, 0},    {9.5, 0},  {10, 142}, {11, 164},
                                                        {12, 940}, {13, 916}, {14, 972}, {kNaN, 0}, {kInf, 0}};
  for (const auto& [x, cost] : leaps) EXPECT_DOUBLE_EQ(dt::leap_cost(x), cost) << x;

  Fixture f{{60}, {{64}, {55}, {48}}};
  const dt::PassData d = f.data();
  struct Floor {
    double melody;
    double voice1;
    double voice2;
  };
  // Half pitches show on which side a limit lies. At 45 voice 1 may go down to 33, at 45.5 only to
  // 34, so 45 belongs to the lower band; likewise 57 gives 37 and 57.5 gives 40.
  for (const Floor& c : std::vector<Floor>{
           {45, 33, 24}, {45.5, 34, 25}, {48, 34, 25}, {50, 35, 27}, {52, 35, 27}, {57, 37, 28}, {57.5, 40, 28}}) {
    EXPECT_EQ(d.floor(1, c.melody), c.voice1) << c.melody;
    EXPECT_EQ(d.floor(2, c.melody), c.voice2) << c.melody;
  }
  EXPECT_EQ(d.floor(0, 40), 40);

  // Past the melody's end: the note starting nearest the time, the earlier on a tie.
  Fixture g{{60, 62, 64}, {{70, 70, 70, 70, 70}, {50, 50, 50, 50, 50}, {40, 40, 40, 40, 40}}};
  const dt::PassData e = g.data();
  // Index 1 has its own note, so that note is taken. Indexes 3 and 4 have none and fall back on
  // the time: beat 0.5 is equally far from the starts 0 and 1 and takes 60, and beat -7 is nearest
  // to start 0.
  EXPECT_EQ(e.melody_at(1, 1), 62);
  EXPECT_EQ(e.melody_at(3, 3), 64);
  EXPECT_EQ(e.melody_at(3, 0.5), 60);
  EXPECT_EQ(e.melody_at(4, -7), 60);
  Fixture one{{67}, {{72, 72}, {60, 60}, {55, 55}}};
  EXPECT_EQ(one.data().melody_at(1, 30), 67);
}

// The third is the first listed pitch class three or four semitones over the root, counted round
// the octave, so root 9 with {9, 0, 4} has third 0. With {0, 3, 4, 7} it is 3, so a stack holding
// 64 (class 4) still pays 1500 and one holding 63 pays nothing. A melody on the third or a
// semitone from it lifts the charge.
TEST(CloseHarmony3vBothShared, MissingThirdRule) {
  struct Case {
    const char* what;
    Stack stack;
    std::vector<double> pcs;
    std::optional<double> root;
    double melody;
    double penalty;
  };
  const std::vector<Case> cases = {
      {"no root", {60, 55, 48}, {0, 4, 7}, std::nullopt, 67, 0},
      {"third unsounded, melody three semitones off", {60, 55, 48}, {0, 4, 7}, 0, 67, 1500},
      {"melody a semitone above the third", {60, 55, 48}, {0, 4, 7}, 0, 65, 0},
      {"melody on the third", {60, 55, 48}, {0, 4, 7}, 0, 64, 0},
      {"minor chord: third 0 sounded by voice 0", {72, 69, 64}, {9, 0, 4}, 9, 67, 0},
      {"minor chord: third 0 sounded by voice 1", {74, 72, 64}, {9, 0, 4}, 9, 67, 0},
      {"minor chord: third 0 sounded by voice 2", {74, 69, 60}, {9, 0, 4}, 9, 67, 0},
      {"minor chord: third 0 unsounded", {74, 69, 64}, {9, 0, 4}, 9, 67, 1500},
      {"no third in the chord", {62, 55, 48}, {0, 7}, 0, 67, 0},
      {"no chord tones", {62, 55, 48}, {}, 0, 67, 0},
      {"the first third listed counts", {64, 55, 48}, {0, 3, 4, 7}, 0, 67, 1500},
      {"the first third listed, sounded", {63, 55, 48}, {0, 3, 4, 7}, 0, 67, 0},
  };
  for (const auto& c : cases) {
    // The second fmod brings 60 from 0 + 12 back to 0, and the added 12 would lift a negative
    // remainder into range. The penalty takes pitch classes, while fp_stack_has_third takes the
    // pitches themselves.
    auto pc = [](double x) { return std::fmod(std::fmod(x, 12.0) + 12, 12.0); };
    EXPECT_EQ(dt::fp_missing_third_penalty(pc(c.stack[0]), pc(c.stack[1]), pc(c.stack[2]), c.pcs, c.root, c.melody),
              c.penalty)
        << c.what;
    // True means that no penalty is due, not that a third sounds: a chord without a root or
    // without a third also gives true.
    EXPECT_EQ(dt::fp_stack_has_third(c.stack, c.pcs, c.root, c.melody), c.penalty == 0) << c.what;
  }
  // The tests run without QV_NO_CLOSE_ADAPTER_REHOLLOW.
  EXPECT_TRUE(dt::close_rehollow_fix_enabled());
}

TEST(CloseHarmony3vBothShared, StackCost) {
  struct Case {
    const char* what;
    Stack stack;
    // Equal to the stack in most rows, which makes the movement cost zero. Where each voice has
    // moved by 2, the extra is 2 + 1.8 + 1.6, so voices 0, 1 and 2 weigh 1, 0.9 and 0.8 per
    // semitone.
    Stack reference;
    double melody;
    // The beat matters for a root in the bass: on beats 0, 2 and 4 the total is -52, on 1 and 2.5
    // it is -36, so the even beat is worth 16 more. Costs may thus be negative.
    double time;
    // Separates the third rule from the other terms: the stack 72, 58, 54 costs 3130 with it and
    // 1630 without, and the difference is the 1500 of the missing-third penalty.
    bool third;
    bool scale;
    double cost;
  };
  const std::vector<Case> cases = {
      {"plain stack: fits, bonuses, a doubled pitch class in the low pair",
       {72, 64, 52},
       {72, 64, 52},
       67,
       1,
       true,
       false,
       174},
      {"movement from the reference", {72, 64, 52}, {70, 62, 50}, 67, 1, true, false, 174 + 2 + 1.8 + 1.6},
      {"two voices off the scale", {72, 64, 52}, {72, 64, 52}, 67, 1, true, true, 174 + 2 * 1600},
      {"voice 1 on the melody", {72, 67, 52}, {72, 67, 52}, 67, 1, true, false, kInf},
      {"voice 2 on voice 1", {72, 60, 60}, {72, 60, 60}, 67, 1, true, false, kInf},
      {"root in the bass on beat 0", {72, 64, 48}, {72, 64, 48}, 67, 0, true, false, -52},
      {"root in the bass on beat 2", {72, 64, 48}, {72, 64, 48}, 67, 2, true, false, -52},
      {"root in the bass on beat 4", {72, 64, 48}, {72, 64, 48}, 67, 4, true, false, -52},
      {"root in the bass on beat 1", {72, 64, 48}, {72, 64, 48}, 67, 1, true, false, -36},
      {"root in the bass on beat 2.5", {72, 64, 48}, {72, 64, 48}, 67, 2.5, true, false, -36},
      {"a major third low down: both low terms and a missing third",
       {72, 58, 54},
       {72, 58, 54},
       67,
       1,
       true,
       false,
       3130},
      {"the same without the third rule", {72, 58, 54}, {72, 58, 54}, 67, 1, false, false, 1630},
      {"a low tritone between voices 1 and 2", {79, 70, 64}, {79, 70, 64}, 75, 1, true, false, 1394},
      {"a tritone higher up", {85, 76, 70}, {85, 76, 70}, 81, 1, true, false, 782},
  };
  for (const auto& c : cases) {
    Fixture f{{c.melody}, {{c.stack[0]}, {c.stack[1]}, {c.stack[2]}}};
    // This scale leaves out pitch class 4, so voices 64 and 52 are both off it and the row expects
    // two charges of 1600.
    if (c.scale) f.scale = std::vector<double>{0, 2, 5, 7, 9, 11};
    f.third = c.third;
    const dt::PassData d = f.data();
    const double cost = dt::stack_cost(d, c.stack, c.reference, c_major(), c.melody, c.time);
    // The difference of two infinities is NaN, which lies within no tolerance, so an infinite cost
    // is compared by equality.
    if (std::isinf(c.cost)) {
      EXPECT_EQ(cost, c.cost) << c.what;
    } else {
      EXPECT_NEAR(cost, c.cost, 1e-9) << c.what;
    }
  }
}

TEST(CloseHarmony3vBothShared, CandidateListsStayInRangeAndOnTheirSide) {
  Fixture f{{50}, {{55}, {45}, {40}}, {"I"}, kCMajor};
  const dt::PassData d = f.data();
  const ChordInfoAtTimeOrIndex chord = c_major();
  struct Case {
    std::size_t voice;
    double current;
    double floor;
  };
  // Each voice starts differently: 47 lies under the melody although voice 0 belongs above it, 34
  // is one below the floor of 35 that a melody of 50 gives voice 1, and 45 is a valid pitch for
  // voice 2. Hence the check that the current pitch is absent skips voice 2.
  for (const Case& c : std::vector<Case>{{0, 47, 40}, {1, 34, 35}, {2, 45, 27}}) {
    const auto local = dt::local_candidates(d, c.voice, c.current, 50, chord);
    const auto path = dt::path_candidates(d, c.voice, c.current, 50, chord);
    EXPECT_LE(local.size(), 16u);
    EXPECT_LE(path.size(), c.voice == 2 ? 18u : 20u);
    EXPECT_FALSE(local.empty());
    for (const auto* list : {&local, &path}) {
      // The current pitch is out of range or on the wrong side of the melody.
      if (c.voice != 2) {
        EXPECT_EQ(std::count(list->begin(), list->end(), c.current), 0) << c.voice;
      }
      for (const double x : *list) {
        EXPECT_TRUE(c.voice == 0 ? x > 50 : x < 50) << c.voice << " " << x;
        EXPECT_GE(x, c.floor) << c.voice;
        EXPECT_LE(x, 84) << c.voice;
        EXPECT_TRUE(d.in_scale(x)) << x;
      }
    }
  }
}

TEST(CloseHarmony3vBothPhases, LocalStackRepair) {
  // Every test passes: left alone although no voice is a chord tone.
  Fixture clean{{67}, {{71}, {62}, {57}}};
  EXPECT_EQ(clean.run(dt::local_stack_repair), (Lines{{71}, {62}, {57}}));
  // Voice 1 above the melody: replaced by an ordered stack.
  Fixture crossed{{67}, {{72}, {69}, {60}}};
  const Lines out = crossed.run(dt::local_stack_repair);
  // Only the strict order is asserted, voice 0 over the melody over voice 1 over voice 2, so a
  // change in cost weights may pick another stack without failing here.
  EXPECT_TRUE(out[0][0] > 67 && 67 > out[1][0] && out[1][0] > out[2][0]) << out[0][0] << " " << out[1][0];
  // Without chord pitch classes the position is skipped, however bad the stack.
  Fixture unknown{{67}, {{72}, {69}, {60}}, {}};
  EXPECT_EQ(unknown.run(dt::local_stack_repair), (Lines{{72}, {69}, {60}}));
}

TEST(CloseHarmony3vBothPhases, LeapPathSmoothingNeedsAnOctaveLeap) {
  // No leap of 12 or more: nothing is written even though stacks could be better.
  Fixture steady{{67, 67}, {{71, 72}, {62, 60}, {57, 52}}};
  EXPECT_EQ(steady.run(dt::leap_path_smoothing), (Lines{{71, 72}, {62, 60}, {57, 52}}));
  // Voice 1 leaps an octave: the path removes the leap.
  Fixture leap{{67, 67}, {{72, 72}, {64, 52}, {55, 48}}};
  const Lines out = leap.run(dt::leap_path_smoothing);
  EXPECT_LT(std::fabs(out[1][1] - out[1][0]), 12) << out[1][0] << " " << out[1][1];
}

TEST(CloseHarmony3vBothPhases, OctaveLeapRepairTrigger) {
  struct Case {
    const char* what;
    double melody;
    double voice0;
    bool examined;
  };
  // From (72, 60, 55) over 67; a lone leap of voice 0 needs 13 or more and a
  // melody move of 10 or more.
  const std::vector<Case> cases = {
      {"a lone leap of 13 while the melody moves 10", 77, 85, true},
      {"a lone leap of 13 while the melody moves 9", 76, 85, false},
      {"a lone leap of exactly 12", 77, 84, false},
  };
  for (const auto& c : cases) {
    Fixture f{{67, c.melody}, {{72, c.voice0}, {60, 60}, {55, 55}}};
    const Lines out = f.run(dt::octave_leap_repair);
    // Whether the phase examined the position is read from its effect: voice 0 has left the pitch
    // it leapt to.
    EXPECT_EQ(out[0][1] != c.voice0, c.examined) << c.what;
    if (c.examined) {
      EXPECT_LT(std::fabs(out[0][1] - 72), 13) << c.what << ": " << out[0][1];
    }
    // This repair changes where the leap lands and leaves voice 0's starting pitch, unlike the
    // lower-pair repair, which mends the start.
    EXPECT_EQ(out[0][0], 72) << c.what;
  }
}

TEST(CloseHarmony3vBothPhases, LowerPairLeapRepairMendsTheLeapAtItsStart) {
  // Only voice 2 leaps an octave into the second position: voice 1 keeps its
  // pitch at the first, voice 2 moves there to within 11 of 55.
  Fixture only2{{67, 67}, {{72, 72}, {60, 60}, {43, 55}}};
  const Lines out = only2.run(dt::lower_pair_leap_repair);
  EXPECT_EQ(out[0], (std::vector<double>{72, 72}));
  EXPECT_EQ(out[1], (std::vector<double>{60, 60}));
  EXPECT_LT(std::fabs(out[2][0] - 55), 12) << out[2][0];
  EXPECT_EQ(out[2][1], 55);
  // Both lower voices leap (18 and 16) while the melody moves 9: skipped.
  Fixture both{{67, 76}, {{72, 79}, {46, 64}, {39, 55}}};
  EXPECT_EQ(both.run(dt::lower_pair_leap_repair), (Lines{{72, 79}, {46, 64}, {39, 55}}));
}

TEST(CloseHarmony3vBothPhases, WideLowerPairLeapRepairTrigger) {
  struct Case {
    const char* what;
    // The second melody note is fixed at 66, so 50 here makes a jump of 16 and 51 one of 15.
    double melody_before;
    Stack before;
    Stack after;
    bool repaired;
  };
  const std::vector<Case> cases = {
      {"rises of 20 and 20 under a melody jump of 16", 50, {55, 42, 35}, {70, 62, 55}, true},
      {"a melody jump of 15", 51, {55, 42, 35}, {70, 62, 55}, false},
      {"voice 2 rises only 19", 50, {55, 42, 36}, {70, 62, 55}, false},
  };
  for (const auto& c : cases) {
    Fixture f{{c.melody_before, 66}, {{c.before[0], c.after[0]}, {c.before[1], c.after[1]}, {c.before[2], c.after[2]}}};
    const Lines out = f.run(dt::wide_lower_pair_leap_repair);
    const bool changed = out[1][1] != c.after[1] || out[2][1] != c.after[2];
    EXPECT_EQ(changed, c.repaired) << c.what;
    EXPECT_EQ(out[0][1], c.after[0]) << c.what;
    if (c.repaired) {
      // Bringing one of the two lower voices within an octave of its earlier pitch is enough; the
      // other may still leap.
      EXPECT_TRUE(std::fabs(out[1][1] - c.before[1]) < 12 || std::fabs(out[2][1] - c.before[2]) < 12) << c.what;
    }
  }
  // Falls never trigger: the differences are signed.
  Fixture fall{{66, 50}, {{70, 55}, {62, 42}, {55, 35}}};
  EXPECT_EQ(fall.run(dt::wide_lower_pair_leap_repair), (Lines{{70, 55}, {62, 42}, {55, 35}}));
}

TEST(CloseHarmony3vBothPhases, UpperVoiceRubRepairTrigger) {
  struct Case {
    double voice0;
    double melody;
    double voice1;
    double expected;
  };
  // Voice 0 is moved when it lies 1, 2 or 6 semitones over the melody or under it, and goes to 72,
  // five above. In the last row the gap is also 1, but 94 exceeds 96 - 3, so the pitch stays.
  const std::vector<Case> cases = {
      {68, 67, 60, 72},  // a semitone above
      {69, 67, 60, 72},  // a whole tone above
      {73, 67, 60, 72},  // a tritone above
      {66, 67, 60, 72},  // under the melody
      {70, 67, 60, 70},  // three above: clear
      {71, 67, 60, 71},  // four above
      {72, 67, 60, 72},  // five above
      {74, 67, 60, 74},  // seven above
      {73, 67, 67, 73},  // voice 1 on the melody: never touched
      {95, 94, 80, 95},  // melody above the hard ceiling less 3
  };
  for (const auto& c : cases) {
    // Voice 2 is set seven below voice 1, so the lower pair stays a fifth apart in each row.
    Fixture f{{c.melody}, {{c.voice0}, {c.voice1}, {c.voice1 - 7}}};
    const Lines out = f.run([](dt::PassData& d) { dt::upper_voice_rub_repair(d, 84, 96); });
    EXPECT_EQ(out[0][0], c.expected) << c.voice0 << " over " << c.melody;
    EXPECT_EQ(out[1][0], c.voice1);
  }
}

TEST(CloseHarmony3vBothPhases, LowerPairRubAndClashRepairTriggers) {
  struct Case {
    const char* what;
    double voice1;
    double voice2;
    bool repaired;
  };
  // Melody 67 over voice 0 at 72 with a C major chord.
  const auto faulty = [](double v1, double v2) {
    const auto bad = [](double d) {
      const double k = std::fmod(std::fabs(d), 12.0);
      return k == 1 || k == 6 || k == 11;
    };
    // The whole chain of && is the condition of the ?:. Voice 2 is at fault if it clashes with the
    // melody from 10 to 14 below: 56 is 11 below and counts, 52 is 15 below and does not.
    // Otherwise the pair is at fault if it clashes within 8 semitones, as 64 and 58 do at 6.
    return bad(67 - v2) && 67 - v2 >= 10 && 67 - v2 <= 14 ? true : (v1 - v2 <= 8 && bad(v1 - v2));
  };
  const std::vector<Case> rub_cases = {
      {"seven apart, voice 2 fifteen below", 59, 52, false},
      {"seven apart, voice 2 eleven below", 63, 56, true},
      {"seven apart, voice 2 thirteen below", 61, 54, true},
      {"voices 1 and 2 a tritone apart", 64, 58, true},
  };
  for (const auto& c : rub_cases) {
    Fixture f{{67}, {{72}, {c.voice1}, {c.voice2}}};
    const Lines out = f.run(dt::lower_pair_rub_repair);
    EXPECT_EQ(out[1][0] != c.voice1 || out[2][0] != c.voice2, c.repaired) << c.what;
    if (c.repaired) {
      EXPECT_FALSE(faulty(out[1][0], out[2][0])) << c.what << ": " << out[1][0] << " " << out[2][0];
    }
  }

  const auto sours = [](double x) {
    // Unlike the rub rule above, this one has no distance limit: 44 lies 23 under the melody,
    // which folds to 11 and counts, while 52 lies 15 under and folds to 3.
    const double k = std::fmod(67 - x, 12.0);
    return k == 1 || k == 6 || k == 11;
  };
  const std::vector<Case> clash_cases = {
      {"voice 2 fifteen below: no clash", 64, 52, false},
      {"voice 2 a semitone under an octave below", 64, 54, true},
      {"voice 2 a tritone under an octave below", 64, 49, true},
      {"voice 2 a major seventh under an octave below", 64, 44, true},
      {"voice 1 a tritone below", 61, 52, true},
  };
  for (const auto& c : clash_cases) {
    Fixture f{{67}, {{72}, {c.voice1}, {c.voice2}}};
    const Lines out = f.run(dt::lower_voice_melody_clash_repair);
    EXPECT_EQ(out[1][0] != c.voice1 || out[2][0] != c.voice2, c.repaired) << c.what;
    if (c.repaired) {
      EXPECT_FALSE(sours(out[1][0]) || sours(out[2][0])) << c.what;
    }
  }
}

TEST(CloseHarmony3vBothPhases, SemitoneRubRepairTakesTheSmallestMoveAndKeepsTheThird) {
  struct Case {
    const char* what;
    Stack stack;
    // In the stack 72, 64, 63 either lower voice could end the rub with one step. Voice 1 holds
    // the chord's only third, 64, so the rule sends voice 2 to 62; without it voice 1 is tried
    // first and goes to 65.
    bool third_rule;
    Stack expected;
  };
  const std::vector<Case> cases = {
      {"voice 1 a semitone under the melody steps down by one", {72, 66, 60}, true, {72, 65, 60}},
      {"a minor ninth between voices 0 and 2", {72, 64, 59}, true, {71, 64, 59}},
      {"a major ninth is no rub", {73, 64, 59}, true, {73, 64, 59}},
      {"a major seventh is no rub", {70, 64, 59}, true, {70, 64, 59}},
      {"the third rule keeps voice 1 on the third and moves voice 2", {72, 64, 63}, true, {72, 64, 62}},
      {"without the rule the first smallest move wins", {72, 64, 63}, false, {72, 65, 63}},
  };
  for (const auto& c : cases) {
    Fixture f{{67}, {{c.stack[0]}, {c.stack[1]}, {c.stack[2]}}};
    f.third = c.third_rule;
    const Lines out = f.run(dt::semitone_rub_repair);
    EXPECT_EQ((Stack{out[0][0], out[1][0], out[2][0]}), c.expected) << c.what;
  }
}

TEST(CloseHarmony3vBothPhases, LowMelodyLowerVoiceRepair) {
  struct Case {
    const char* what;
    double melody;
    Stack stack;
    Stack expected;
  };
  const std::vector<Case> cases = {
      {"the worked example: the fuller, higher pair", 57, {64, 43, 36}, {64, 48, 43}},
      {"a melody above 60 is left alone", 60.5, {64, 43, 36}, {64, 43, 36}},
      {"a melody of 60 is examined", 60, {64, 43, 36}, {64, 55, 48}},
  };
  for (const auto& c : cases) {
    Fixture f{{c.melody}, {{c.stack[0]}, {c.stack[1]}, {c.stack[2]}}};
    const Lines out = f.run(dt::low_melody_lower_voice_repair);
    EXPECT_EQ((Stack{out[0][0], out[1][0], out[2][0]}), c.expected) << c.what;
  }
}

// Chord symbols in time order are found by binary search, others by the scan
// over all of them: a NaN-placed state in front sends the same chords to the
// scan, which chooses as the search does once the first placed state began.
TEST(CloseHarmony3vBothPhases, LowMelodyLowerVoiceRepairFollowsTheChords) {
  // All these pitches are at most 60, the highest melody this phase examines, so each of the six
  // positions takes part.
  const std::vector<double> melody = {57, 55, 53, 52, 57, 55};
  const Lines lines = {{64, 64, 64, 64, 64, 64}, {43, 43, 43, 43, 43, 43}, {36, 36, 36, 36, 36, 36}};
  const std::vector<std::string> chords = {"I", "IV", "V", "vi", "ii", "V"};
  Fixture one_chord{melody, lines};
  Fixture in_order{melody, lines, chords};
  Fixture scanned{melody, lines, chords};
  scanned.unplaced_first = true;
  const Lines searched = in_order.run(dt::low_melody_lower_voice_repair);
  // Shows that the chord list changes the pitches. Otherwise the next comparison would also hold
  // if neither lookup had any influence.
  EXPECT_NE(searched, one_chord.run(dt::low_melody_lower_voice_repair));
  EXPECT_EQ(searched, scanned.run(dt::low_melody_lower_voice_repair));
}

TEST(CloseHarmony3vBothPass, NeedsThreeVoicesAndAMelody) {
  Fixture f{{67}, {{68}, {66}, {60}}};
  // Called only to fill f.args; the returned PassData is dropped. The stack has voices a semitone
  // above and below the melody, a rub that the phases mend, so unchanged pitches point to the
  // early exit.
  f.data();
  auto two = three_voice_support::voices_of({{68}, {66}});
  fp::apply_close_harmony_3v_both_final_pass_cleanup(two, 2, f.args);
  EXPECT_EQ(three_voice_support::pitches(two), (Lines{{68}, {66}}));
  auto three = three_voice_support::voices_of(f.lines);
  // A copy, because f.args with its melody is needed again for the voice without notes.
  fp::CloseHarmony3vBothFinalPassCleanupArgs no_melody = f.args;
  no_melody.melodyNotes = {};
  fp::apply_close_harmony_3v_both_final_pass_cleanup(three, 3, no_melody);
  EXPECT_EQ(three_voice_support::pitches(three), f.lines);
  // A voice without notes leaves no positions; nothing changes.
  auto empty = three_voice_support::voices_of({{68}, {66}, {}});
  fp::apply_close_harmony_3v_both_final_pass_cleanup(empty, 3, f.args);
  EXPECT_EQ(three_voice_support::pitches(empty), (Lines{{68}, {66}, {}}));
}

// Each stack cost weighs 64 against the request's work budget, and a spent
// budget ends every phase (the request is refused at the end of its chain).
TEST(CloseHarmony3vBothPass, StackCostsCountAndASpentBudgetEndsThePhases) {
  // The work count outlives a test, so it is cleared on the way out, even when the ASSERT below
  // returns early. Being declared first, this object is destroyed last, after the request scopes.
  struct ResetAfter {
    ~ResetAfter() { wc::reset(); }
  } reset_after;
  Fixture crossed{{67}, {{72}, {69}, {60}}};
  // Shows that the phases do change this stack while budget is left, which gives the final
  // comparison its meaning.
  ASSERT_NE(crossed.run(dt::run_phases), crossed.lines);
  {
    const wc::RequestScope request;
    dt::PassData d = crossed.data();
    (void)dt::stack_cost(d, {71, 64, 60}, {72, 69, 60}, c_major(), 67, 0);
    // Exactly one stack cost: building the PassData inside the scope adds nothing to the count.
    EXPECT_EQ(wc::request_work(), 64u);
  }
  const wc::RequestScope request;
  // Charged before the run, so run_phases already finds the budget spent and has to leave the
  // crossed stack as it was.
  wc::advance_passes(wc::kRequestBudget + 1);
  EXPECT_EQ(crossed.run(dt::run_phases), crossed.lines);
}
