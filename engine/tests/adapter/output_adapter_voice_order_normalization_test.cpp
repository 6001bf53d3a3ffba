/*
 * Checks a function that redistributes pitches struck together so that the voice with the higher
 * mean pitch gets the higher note. It returns new voices and leaves its input alone. The cases
 * cover a plain swap, ties and unmatched starts, and a voice that strikes two notes at once.
 */
#include "adapter/output_adapter_voice_order_normalization.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/guard_test_support.hpp"

namespace {

namespace von = harmony_core::engine::output_adapter_voice_order_normalization;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

Note note(double pitch, double start) { return Note{pitch, start, 1, {}, {}}; }

// Each pair is pitch first, then start.
OutputHarmonyVoice voice(std::string id, const std::vector<std::pair<double, double>>& notes) {
  OutputHarmonyVoice v{std::move(id), {}};
  for (const auto& [p, s] : notes) v.notes.push_back(note(p, s));
  return v;
}

using guard_test::pitches;

// The means are 62 and about 57.7, so harmony-1 ranks higher. Only at start 1 are the pitches the
// wrong way round, and 62 and 65 change places.
TEST(VoiceOrderNormalization, StruckPitchesFollowTheMeanRegisterRank) {
  const std::vector<OutputHarmonyVoice> in = {voice("harmony-1", {{60, 0}, {62, 1}, {64, 2}}),
                                              voice("harmony-2", {{55, 0}, {65, 1}, {53, 2}})};
  const auto out = von::normalize_chord_voice_register_order(in);
  EXPECT_EQ(pitches(out[0]), (std::vector<double>{60, 65, 64}));
  EXPECT_EQ(pitches(out[1]), (std::vector<double>{55, 62, 53}));
  EXPECT_EQ(out[0].id, "harmony-1");
  EXPECT_EQ(pitches(in[1]), (std::vector<double>{55, 65, 53}));  // the input stays
}

// Both means are 194 / 3, so harmony-1 ranks lower and the 64 and 60 at start 0 are exchanged. The
// voice without notes keeps its place in the result.
TEST(VoiceOrderNormalization, OnlyNotesStruckAtTheSameExactStartExchange) {
  // Equal means: the lower index is lower. Starts 1.0 and 1.0000001 differ; a lone note keeps its pitch.
  const std::vector<OutputHarmonyVoice> in = {voice("harmony-1", {{64, 0}, {60, 1}, {70, 3}}),
                                              voice("harmony-2", {{60, 0}, {64, 1.0000001}, {70, 2}}),
                                              voice("harmony-3", {})};
  const auto out = von::normalize_chord_voice_register_order(in);
  EXPECT_EQ(pitches(out[0]), (std::vector<double>{60, 60, 70}));
  EXPECT_EQ(pitches(out[1]), (std::vector<double>{64, 64, 70}));
  EXPECT_TRUE(out[2].notes.empty());
}

TEST(VoiceOrderNormalization, TwoNotesOfOneVoiceTakeNeighbouringPitchesInNoteOrder) {
  const std::vector<OutputHarmonyVoice> in = {voice("harmony-1", {{72, 0}, {48, 0}}),
                                              voice("harmony-2", {{80, 0}}), voice("harmony-3", {{30, 0}})};
  const auto out = von::normalize_chord_voice_register_order(in);
  // Means 60, 80, 30: ranks voice 3, voice 1, voice 2.
  EXPECT_EQ(pitches(out[2]), (std::vector<double>{30}));
  // The sorted pitches are 30, 48, 72, 80. After voice 3 takes 30, this voice takes the next two
  // in note order, which turns its 72, 48 into 48, 72.
  EXPECT_EQ(pitches(out[0]), (std::vector<double>{48, 72}));
  EXPECT_EQ(pitches(out[1]), (std::vector<double>{80}));
  // With no second voice the same two notes keep their order, 72 before 48.
  const std::vector<OutputHarmonyVoice> one = {voice("harmony-1", {{72, 0}, {48, 0}})};
  EXPECT_EQ(von::normalize_chord_voice_register_order(one), one);
}

}  // namespace
