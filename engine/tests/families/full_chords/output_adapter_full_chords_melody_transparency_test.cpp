/*
 * Checks the revoicing that lifts harmony notes crowding the melody from above by an octave. The
 * tests build one single-note voice per stack pitch, let the revoice call edit the voices in
 * place, then compare the voices or their first pitches. The cases pin down which intervals crowd,
 * when a lift is refused, and which presets and placements let the pass act.
 */
#include "families/full_chords/output_adapter_full_chords_melody_transparency.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "families/full_chords/full_chords_test_support.hpp"

namespace mt = harmony_core::engine::output_adapter_full_chords_melody_transparency;
using namespace full_chords_test;

namespace {

std::vector<OutputHarmonyVoice> chord_at(const std::vector<double>& stack, double start = 0) {
  std::vector<OutputHarmonyVoice> voices;
  for (std::size_t v = 0; v < stack.size(); ++v) voices.push_back(voice(static_cast<int>(v + 1), {note(stack[v], start)}));
  return voices;
}

// Keeps voice order, so a test sees which voice got which pitch; each voice must hold at least one
// note.
std::vector<double> firsts(const std::vector<OutputHarmonyVoice>& voices) {
  std::vector<double> out;
  for (const auto& v : voices) out.push_back(v.notes[0].pitch);
  return out;
}

}  // namespace

TEST(MelodyTransparency, WorkedExamples) {
  if (mt::melody_transparency_disabled()) GTEST_SKIP() << "switched off in this process";
  struct Case {
    const char* name;
    double melody;
    std::vector<double> stack;
    std::vector<double> expected;
  };
  // Over melody 72, 81 is a sixth up and 76 lies between, so 76 rises to 88. Pitches are then
  // dealt out by rank: the voice that was lower takes 81, the other 88. A lift to 98 + 12 = 110
  // passes the 108 ceiling, and one onto an 88 already in the stack collides; both leave the whole
  // stack as it was.
  const std::vector<Case> cases{
      {"E5 under A5 over C5", 72, {76, 81}, {81, 88}},
      {"E5 and G5 rise over A5", 72, {76, 79, 81}, {81, 88, 91}},
      {"no sixth or octave above", 72, {76, 79}, {76, 79}},
      {"a fourth above does not crowd", 72, {77, 84}, {77, 84}},
      {"F-sharp crowds at the tritone", 72, {78, 84}, {84, 90}},
      {"raising past 108 refused", 96, {98, 105}, {98, 105}},
      {"a collision refused", 72, {76, 81, 88}, {76, 81, 88}},
      {"voice order kept by rank", 72, {81, 76}, {88, 81}},
      {"harmony below the melody takes no part", 72, {76, 60, 81}, {81, 60, 88}},
  };
  for (const auto& c : cases) {
    auto voices = chord_at(c.stack);
    mt::apply_melody_transparency_revoice(voices, {note(c.melody, 0)}, "basic-triads", std::string("above"));
    EXPECT_EQ(firsts(voices), c.expected) << c.name;
  }
}

TEST(MelodyTransparency, GatesAndOnsetMatching) {
  if (mt::melody_transparency_disabled()) GTEST_SKIP() << "switched off in this process";
  const std::vector<Note> melody{note(72, 0)};
  const auto start = chord_at({76, 81});
  // Each row breaks one condition: placement below, no placement, or a preset other than
  // basic-triads.
  for (const auto& [preset, placement] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"basic-triads", "below"}, {"basic-triads", std::nullopt}, {"close-harmony", "above"}}) {
    auto voices = start;
    mt::apply_melody_transparency_revoice(voices, melody, preset, placement);
    EXPECT_EQ(voices, start) << preset;
  }
  auto one = chord_at({76});
  mt::apply_melody_transparency_revoice(one, melody, "basic-triads", std::string("both"));
  EXPECT_EQ(firsts(one), (std::vector<double>{76}));
  // A harmony onset 1e-7 after the melody's shares its key; 0.01 later does not.
  auto near = chord_at({76, 81}, 0.0000001);
  mt::apply_melody_transparency_revoice(near, melody, "basic-triads", std::string("both"));
  EXPECT_EQ(firsts(near), (std::vector<double>{81, 88}));
  auto late = chord_at({76, 81}, 0.01);
  mt::apply_melody_transparency_revoice(late, melody, "basic-triads", std::string("both"));
  EXPECT_EQ(firsts(late), (std::vector<double>{76, 81}));
}
