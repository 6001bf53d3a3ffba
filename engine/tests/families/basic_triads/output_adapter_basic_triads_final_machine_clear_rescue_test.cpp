#include "families/basic_triads/output_adapter_basic_triads_final_machine_clear_rescue.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/guard_test_support.hpp"

namespace rescue = harmony_core::engine::output_adapter_basic_triads_final_machine_clear_rescue;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

Note note(double pitch, double start, double duration) { return Note{pitch, start, duration, {}, {}}; }

struct Fixture {
  std::vector<Note> melody;
  std::string preset = "basic-triads";
  std::string placement = "below";
  std::vector<std::optional<double>> roots;
  std::vector<std::optional<std::string>> qualities;
  double bass_idx = 1;

  std::vector<OutputHarmonyVoice> run(std::vector<std::vector<Note>> lines) const {
    std::vector<OutputHarmonyVoice> voices;
    for (auto& l : lines) voices.push_back({"v", std::move(l)});
    rescue::BasicTriadsFinalMachineClearRescueArgs a;
    a.preset = preset;
    a.placement = placement;
    a.melodyNotes = melody;
    a.chordRoots = std::span<const std::optional<double>>(roots);
    if (!qualities.empty()) a.chordQualities = std::span<const std::optional<std::string>>(qualities);
    // Wide floors and ceilings, no scale.
    a.rangeContext = rp::from_scalars(placement, static_cast<double>(voices.size()), std::nullopt, bass_idx, 100, 100,
                                      20, 20);
    a.harmonyMinPitchBass = 20;
    a.harmonyMinPitchUpper = 20;
    rescue::run_output_adapter_basic_triads_final_machine_clear_rescue_pass(voices, voices.size(), a);
    return voices;
  }
};

std::vector<double> starts(const OutputHarmonyVoice& v) {
  std::vector<double> out;
  for (const auto& n : v.notes) out.push_back(n.start);
  return out;
}

}  // namespace

TEST(BasicTriadsFinalMachineClearRescue, TupleOrderAndNoteSplitting) {
  const std::vector<double> a = {0, 1, 2, 3, 4};
  EXPECT_FALSE(rescue::tuple_is_better(a, std::vector<double>{0, 1, 2, 3, 4.0000005}));
  EXPECT_TRUE(rescue::tuple_is_better(a, std::vector<double>{0, 1, 2, 3, 4.1}));
  EXPECT_FALSE(rescue::tuple_is_better(a, a));

  std::vector<Note> notes = {Note{60, 0, 2, 0.5, std::string("n1")}};
  EXPECT_EQ(rescue::split_note_at_time(notes, 0, 1e-7), (std::pair<bool, std::size_t>{false, 0}));
  EXPECT_EQ(rescue::split_note_at_time(notes, 0, 2 - 1e-7), (std::pair<bool, std::size_t>{false, 0}));
  EXPECT_EQ(rescue::split_note_at_time(notes, 0, 0.5), (std::pair<bool, std::size_t>{true, 1}));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], (Note{60, 0, 0.5, 0.5, std::string("n1")}));
  EXPECT_EQ(notes[1], (Note{60, 0.5, 1.5, 0.5, std::string("n1")}));
  // A note of zero duration counts as 0.01 long.
  std::vector<Note> zero = {note(60, 0, 0)};
  EXPECT_TRUE(rescue::split_note_at_time(zero, 0, 0.005).first);
}

TEST(BasicTriadsFinalMachineClearRescue, OneVoiceBelow) {
  struct Case {
    std::string name;
    double root;
    double m, h, expected;
  };
  const std::vector<Case> cases = {
      // Off the triad: the root a fifth under the melody, (0, 2, 6), beats the fifth 55, (1, 7, 11).
      {"off the chord", 0, 67, 66, 60},
      // B flat major: the root 2 under the melody rubs and goes to the root 14 under it.
      {"rubbing root", 10, 60, 58, 46},
      {"clean fifth", 10, 60, 53, 53},
      {"above on a chord tone", 0, 67, 72, 72},
  };
  for (const auto& k : cases) {
    Fixture f;
    f.melody = {note(k.m, 0, 1)};
    f.roots = {k.root};
    const auto out = f.run({{note(k.h, 0, 1)}});
    EXPECT_EQ(out[0].notes[0].pitch, k.expected) << k.name;
  }
}

TEST(BasicTriadsFinalMachineClearRescue, CutsHarmonyNotesToTheMelodyNotes) {
  Fixture f;
  f.roots = {0, 0, 0};
  // One note under three back-to-back melody notes: three parts, the middle one repaired.
  f.melody = {note(64, 0, 1), note(67, 1, 1), note(64, 2, 1)};
  auto out = f.run({{note(60, 0, 3)}});
  EXPECT_EQ(starts(out[0]), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(guard_test::pitches(out[0]), (std::vector<double>{60, 60, 60}));
  f.melody = {note(64, 0, 1), note(61, 1, 1), note(64, 2, 1)};  // C# over C: the middle part rubs
  out = f.run({{note(60, 0, 3)}});
  EXPECT_EQ(starts(out[0]), (std::vector<double>{0, 1, 2}));
  EXPECT_NE(out[0].notes[1].pitch, 60);
  EXPECT_EQ(out[0].notes[2].pitch, 60);
  // A rest between the melody notes: the part in the rest stays, the third part is tested.
  Fixture rest;
  rest.roots = {0, 0};
  rest.melody = {note(64, 0, 1), note(64, 2, 1)};
  out = rest.run({{note(60, 0, 3)}});
  EXPECT_EQ(starts(out[0]), (std::vector<double>{0, 1, 2}));
  // No root: never touched, not even cut.
  Fixture none;
  none.roots = {std::nullopt};
  none.melody = {note(64, 0, 1)};
  EXPECT_EQ(none.run({{note(61, 0, 3)}})[0].notes.size(), 1u);
}

TEST(BasicTriadsFinalMachineClearRescue, TwoVoiceBranches) {
  struct Case {
    std::string name, placement;
    double m;
    std::vector<double> in, expected;  // voice 0, voice 1
  };
  const std::vector<Case> cases = {
      // Below, healthy but voice 0 on the third: root and fifth 12 and 17 under, (0, 3, 3, 0, 9).
      {"below third to root and fifth", "below", 72, {64, 60}, {60, 55}},
      // Below, voice 0 off the triad: 64 and 60, (0, 1, 1, 1, 1, 2); no root-and-fifth step after it.
      {"below off the chord", "below", 67, {66, 60}, {64, 60}},
      // Above, voice 0 a semitone over a non-chord melody: 67 and 72, (0, 0, 0, 1, 9).
      {"above crowded", "above", 62, {63, 67}, {67, 72}},
      // Above, melody a chord tone: closeness alone does not matter.
      {"above chord-tone melody", "above", 64, {65, 73}, {65, 73}},
      // Both sides: the below voice a semitone under a non-chord melody goes to the root 14 under it.
      {"both", "both", 62, {67, 61}, {67, 48}},
      {"both, below voice 3 under", "both", 62, {67, 59}, {67, 59}},
  };
  for (const auto& k : cases) {
    Fixture f;
    f.placement = k.placement;
    f.melody = {note(k.m, 0, 1)};
    f.roots = {0};
    const auto out = f.run({{note(k.in[0], 0, 1)}, {note(k.in[1], 0, 1)}});
    EXPECT_EQ((std::vector<double>{out[0].notes[0].pitch, out[1].notes[0].pitch}), k.expected) << k.name;
  }
}

TEST(BasicTriadsFinalMachineClearRescue, GatesLeaveTheVoicesAlone) {
  for (const std::string preset : {"basic-triad", "four-part-satb", "Basic-triads"}) {
    Fixture f;
    f.preset = preset;
    f.melody = {note(67, 0, 1)};
    f.roots = {0};
    EXPECT_EQ(f.run({{note(66, 0, 2)}})[0].notes, (std::vector<Note>{note(66, 0, 2)})) << preset;
  }
  Fixture three;
  three.melody = {note(67, 0, 1)};
  three.roots = {0};
  const auto out = three.run({{note(66, 0, 2)}, {note(60, 0, 2)}, {note(55, 0, 2)}});
  EXPECT_EQ(out[0].notes, (std::vector<Note>{note(66, 0, 2)}));
}
