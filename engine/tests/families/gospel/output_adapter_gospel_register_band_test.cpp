/*
 * Checks passes that move single harmony notes into a better register or onto a chord colour, and
 * the octave lift that raises a low pitch over a floor. Each test builds voices and a tune from
 * plain pitch lists, runs a pass that edits the voices in place, and compares whole lines, so
 * notes that must stay put are checked along with those that move. A move happens only if its
 * target is free of the other voices and within the limit; otherwise the note keeps its pitch. The
 * last test chains two passes and shows that their result at a position does not depend on its
 * neighbours.
 */
#include "families/gospel/output_adapter_gospel_register_band.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rb = harmony_core::engine::output_adapter_gospel_register_band;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

std::vector<Note> tune(const std::vector<double>& pitches) {
  std::vector<Note> out;
  for (std::size_t i = 0; i < pitches.size(); ++i)
    out.push_back(Note{pitches[i], static_cast<double>(i), 1, std::nullopt, std::nullopt});
  return out;
}

std::vector<OutputHarmonyVoice> voices_of(const std::vector<std::vector<double>>& lines) {
  std::vector<OutputHarmonyVoice> out;
  for (std::size_t v = 0; v < lines.size(); ++v) out.push_back({"harmony-" + std::to_string(v + 1), tune(lines[v])});
  return out;
}

std::vector<double> line(const std::vector<OutputHarmonyVoice>& voices, std::size_t v) {
  std::vector<double> out;
  for (const auto& n : voices[v].notes) out.push_back(n.pitch);
  return out;
}

// The voices and melody of positions [from, to).
std::vector<OutputHarmonyVoice> window(const std::vector<OutputHarmonyVoice>& voices, std::size_t from,
                                       std::size_t to) {
  // Needs from <= to <= the length of each voice. The notes keep their original start times, so
  // they still agree with a melody cut at the same positions.
  auto out = voices;
  for (auto& v : out) v.notes = std::vector<Note>(v.notes.begin() + static_cast<std::ptrdiff_t>(from),
                                                  v.notes.begin() + static_cast<std::ptrdiff_t>(to));
  return out;
}

}  // namespace

TEST(GospelRegisterBand, LiftAboveFloor) {
  struct Case {
    std::vector<double> occupied;
    double pitch, floor, limit;
    std::optional<double> out;
  };
  // The pitch climbs by octaves to the floor or over it: 5 + 36 = 41, while 37 is already there
  // and stays. The extreme values must give nothing and must not hang: -1e300 + 12 is still -1e300
  // in a double, so adding octaves would never arrive, and NaN fails every ordering comparison.
  const Case cases[] = {
      {{50}, 30, 36, 50, 42},
      {{50, 41}, 30, 36, 50, std::nullopt},  // 42 clashes with 41; 54 is past the melody
      {{50}, 30, 36, 43, std::nullopt},      // 42 within a semitone of the limit
      {{}, 37, 36, 50, 37},
      {{}, 1e300, 36, 50, std::nullopt},
      {{}, -1e300, 36, 50, std::nullopt},
      {{}, std::numeric_limits<double>::quiet_NaN(), 36, 50, std::nullopt},
      {{}, 5, 36, 1e300, 41},
  };
  for (const Case& c : cases) EXPECT_EQ(rb::lift_above_floor(c.occupied, c.pitch, c.floor, c.limit), c.out) << c.pitch;
}

TEST(GospelRegisterBand, SubBassFloor) {
  const auto melody = tune({50, 50, 62});
  rb::GospelSubBassFloorArgs args{std::nullopt, 36.0, "gospel-voicings", "below", melody};
  struct Case {
    std::vector<std::vector<double>> voices;
    std::vector<std::vector<double>> out;
  };
  // In the second case, position 0, raising the 30 first would put it on 42 and block 41 for the
  // 29. Its last position shows that the floor itself is allowed: 24 + 12 = 36, while 33 goes to
  // 45.
  const Case cases[] = {
      {{{30, 30, 30}, {45, 43, 47}}, {{42, 30, 42}, {45, 43, 47}}},  // 43 blocks 42; 54 is over the melody
      // The lowest first: 29 goes to 41, which then blocks 42 for the 30.
      {{{30, 28, 24}, {29, 44, 33}}, {{30, 40, 36}, {41, 44, 45}}},
  };
  for (const Case& c : cases) {
    auto v = voices_of(c.voices);
    rb::run_gospel_sub_bass_floor_pass(v, 2, args);
    EXPECT_EQ(line(v, 0), c.out[0]);
    EXPECT_EQ(line(v, 1), c.out[1]);
  }
  // "both" without an above-voice count leaves voice 0 alone, however low.
  auto both = voices_of({{20, 20, 20}, {30, 30, 30}});
  rb::run_gospel_sub_bass_floor_pass(both, 2, {std::nullopt, 36.0, "gospel-voicings", "both", melody});
  EXPECT_EQ(line(both, 0), (std::vector<double>{20, 20, 20}));
  EXPECT_EQ(line(both, 1), (std::vector<double>{42, 42, 42}));
  auto above = voices_of({{30, 30, 30}, {30, 30, 30}});
  const auto before = above;
  // Placement decides here, not pitch: 30 lies well under the tune, yet with "above" no voice is
  // raised.
  rb::run_gospel_sub_bass_floor_pass(above, 2, {std::nullopt, 36.0, "gospel-voicings", "above", melody});
  EXPECT_EQ(above, before);
}

TEST(GospelRegisterBand, AboveHonourAndLowClusterSpread) {
  // Voice 0 sank to 55 under the 60; 67 is taken by voice 1, so 79.
  auto honour = voices_of({{55}, {67}});
  // The tune is a temporary that lives until the whole call expression ends, so it is still there
  // while the pass runs.
  rb::run_gospel_above_honor_pass(honour, 2, {84.0, "gospel-voicings", "above", tune({60})});
  EXPECT_EQ(line(honour, 0), (std::vector<double>{79}));
  // With 78 as the cap, 79 no longer fits and 67 is still taken, so the voice stays under the tune
  // instead of doubling voice 1.
  auto capped = voices_of({{55}, {67}});
  rb::run_gospel_above_honor_pass(capped, 2, {78.0, "gospel-voicings", "above", tune({60})});
  EXPECT_EQ(line(capped, 0), (std::vector<double>{55}));

  struct Case {
    std::vector<std::vector<double>> voices;
    double melody;
    std::vector<double> upper;
  };
  // Voices 0 and 1 sit a whole tone apart down low, and the upper one tries higher octaves: 54 +
  // 12 = 66, then 78, then 90. If none is free within the cap of 84, the pair stays as it is.
  const Case cases[] = {
      {{{52}, {54}, {30}}, 40, {66}},
      {{{52}, {54}, {65}}, 40, {78}},  // 65 sounds within a semitone of 66
      {{{52}, {54}, {30}}, 45, {54}},  // the tune never goes under 45
      {{{52}, {54}, {66}, {78}}, 40, {54}},  // 66 and 78 are taken and 90 is past 84
  };
  for (const Case& c : cases) {
    auto v = voices_of(c.voices);
    rb::run_gospel_low_cluster_spread_pass(v, c.voices.size(), {84.0, "gospel-voicings", "both", tune({c.melody})});
    EXPECT_EQ(line(v, 1), c.upper) << c.melody;
  }
  auto above = voices_of({{52}, {54}});
  rb::run_gospel_low_cluster_spread_pass(above, 2, {84.0, "gospel-voicings", "above", tune({40})});
  EXPECT_EQ(line(above, 1), (std::vector<double>{54}));
}

TEST(GospelRegisterBand, ExtensionColour) {
  const auto melody = tune({72, 72, 72, 67});
  // Chords: I (no colour in C major), V (colour F), V, V.
  const std::vector<std::vector<double>> pcs = {{0, 4, 7}, {7, 11, 2}, {7, 11, 2}, {7, 11, 2}};
  // F lies a minor seventh over the root G: 7 + 10 = 17, pitch class 5, which is in the scale. The
  // same step from C gives 10, which is not, in keeping with position 0 staying unchanged.
  const std::vector<std::optional<double>> roots = {0.0, 7.0, 7.0, 7.0};
  rb::GospelExtensionColorArgs args{28.0, "gospel-voicings", melody, pcs, roots, kCMajor, nullptr};
  // Position 1: the voice on the fifth (D) takes the colour F, the nearer of
  // 53 and 65 under the melody. Position 2: the G doubling the bass gives way
  // (the third is kept). Position 3: voice 1 already holds F.
  auto v = voices_of({{64, 62, 67, 74}, {55, 59, 59, 65}, {48, 43, 43, 43}});
  rb::run_gospel_extension_color_pass(v, 3, args);
  EXPECT_EQ(line(v, 0), (std::vector<double>{64, 65, 65, 74}));
  EXPECT_EQ(line(v, 1), (std::vector<double>{55, 59, 59, 65}));
  EXPECT_EQ(line(v, 2), (std::vector<double>{48, 43, 43, 43}));  // the bass never moves
  // Two voices, no scale or no roots: nothing.
  auto no_scale = args;
  no_scale.scalePitchClasses = std::nullopt;
  auto no_roots = args;
  no_roots.chordRoots = std::nullopt;
  // Each variant lacks just one input, so either gap alone must stop the pass. The voices are
  // built anew for each run because the pass edits them in place.
  for (const auto& a : {no_scale, no_roots}) {
    auto w = voices_of({{64, 62, 67, 74}, {55, 59, 59, 65}, {48, 43, 43, 43}});
    const auto before = w;
    rb::run_gospel_extension_color_pass(w, 3, a);
    EXPECT_EQ(w, before);
  }
  auto two = voices_of({{64, 62, 67, 74}, {55, 59, 59, 65}});
  const auto two_before = two;
  rb::run_gospel_extension_color_pass(two, 2, args);
  EXPECT_EQ(two, two_before);
}

// Runs both passes on each of the 36 non-empty windows of eight positions and compares with the
// same cut of the full run. A pass that carried anything over from a neighbouring position, such
// as a previous pitch, would differ at a window's edge.
TEST(GospelRegisterBand, ColourAndFloorGiveTheSameAnswerOnAnyWindow) {
  const auto melody = tune({72, 71, 69, 67, 65, 64, 62, 60});
  const std::vector<std::vector<double>> pcs = {{0, 4, 7}, {7, 11, 2}, {9, 0, 4}, {7, 11, 2},
                                                {5, 9, 0}, {0, 4, 7}, {2, 5, 9}, {0, 4, 7}};
  const std::vector<std::optional<double>> roots = {0.0, 7.0, 9.0, 7.0, 5.0, 0.0, 2.0, 0.0};
  const auto start = voices_of({{76, 74, 72, 71, 69, 67, 65, 64}, {55, 55, 57, 59, 53, 55, 53, 52},
                                {31, 31, 33, 35, 29, 36, 26, 24}});
  // Melody, chord tones and roots are cut at the same positions as the voices, since the passes
  // match them by index. Colour runs before the floor, so the floor pass sees the pitches that
  // colour has chosen.
  const auto run = [&](std::vector<OutputHarmonyVoice> v, std::size_t from, std::size_t to) {
    const std::vector<Note> mel(melody.begin() + static_cast<std::ptrdiff_t>(from),
                                melody.begin() + static_cast<std::ptrdiff_t>(to));
    const std::vector<std::vector<double>> p(pcs.begin() + static_cast<std::ptrdiff_t>(from),
                                             pcs.begin() + static_cast<std::ptrdiff_t>(to));
    const std::vector<std::optional<double>> r(roots.begin() + static_cast<std::ptrdiff_t>(from),
                                               roots.begin() + static_cast<std::ptrdiff_t>(to));
    rb::run_gospel_extension_color_pass(v, 3, {28.0, "gospel-voicings", mel, p, r, kCMajor, nullptr});
    rb::run_gospel_sub_bass_floor_pass(v, 3, {std::nullopt, 36.0, "gospel-voicings", "both", mel});
    return v;
  };
  const auto whole = run(start, 0, 8);
  // Without a real change the window comparisons would also hold for passes that do nothing.
  EXPECT_NE(whole, start);
  for (std::size_t from = 0; from < 8; ++from)
    for (std::size_t to = from + 1; to <= 8; ++to)
      EXPECT_EQ(run(window(start, from, to), from, to), window(whole, from, to)) << from << ".." << to;
}
