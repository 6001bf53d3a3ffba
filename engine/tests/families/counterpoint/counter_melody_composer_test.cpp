#include "families/counterpoint/counter_melody_composer.hpp"
#include "families/counterpoint/counterpoint_dyad_reconciliation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmc = harmony_core::engine::counter_melody_composer;
namespace dyad = harmony_core::engine::counterpoint_dyad_reconciliation;
using harmony_core::types::Note;
using Slot = dyad::Slot;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
const std::vector<double> kCTriad = {0, 4, 7};

std::vector<Note> steady(int count, double step, double pitch = 60) {
  std::vector<Note> out;
  for (int i = 0; i < count; ++i) out.push_back(Note{pitch, i * step, step, std::nullopt, std::nullopt});
  return out;
}

Note n(double pitch, double start, double dur) { return Note{pitch, start, dur, std::nullopt, std::nullopt}; }

}  // namespace

TEST(CounterpointDyads, StrongBeatsAndStructuralNotes) {
  struct Case {
    double t, beats;
    bool strong;
  };
  const Case cases[] = {{0, 4, true}, {1, 4, false}, {2, 4, true},  {6, 4, true},  {3, 3, true},
                        {2, 3, false}, {1, 2, false}, {2, 6, true}, {3, 6, false}, {2.5, 6, false}};
  for (const Case& c : cases) EXPECT_EQ(dyad::is_strong_beat(c.t, c.beats), c.strong) << c.t << "/" << c.beats;
  // Half a beat from beat 2 of the bar is not structural, from beat 3 it is.
  const std::vector<Note> weak = {n(62, 1, 0.5)};
  const std::vector<Note> strong = {n(62, 2, 0.5)};
  EXPECT_TRUE(dyad::structural_pitches(weak, 1, 1.5, 4).empty());
  EXPECT_EQ(dyad::structural_pitches(strong, 2, 2.5, 4), (std::vector<double>{62}));
  EXPECT_EQ(dyad::melody_pitches_in_span({}, 0, 1), (std::vector<double>{60}));
}

TEST(CounterpointDyads, PassingDissonanceOnlyOffTheStructuralNotes) {
  const std::vector<double> path = {59, 60, 62};
  const std::vector<std::vector<double>> chords(3, kCTriad);
  // A whole tone under a half-beat tune note on beat 2, reached and left by step: kept.
  const std::vector<Slot> weak_slots = {{0, 1}, {1, 0.5}, {1.5, 1}};
  const std::vector<Note> weak = {n(67, 0, 1), n(62, 1, 0.5), n(65, 1.5, 1)};
  EXPECT_EQ(dyad::reconcile_dyads(weak_slots, path, weak, chords, kCMajor, "below", 36, 80, 4, std::nullopt), path);
  // The same figure a beat later puts the tune note on beat 3: the 60 gives way to G 55.
  const std::vector<Slot> strong_slots = {{1, 1}, {2, 0.5}, {2.5, 1}};
  const std::vector<Note> strong = {n(67, 1, 1), n(62, 2, 0.5), n(65, 2.5, 1)};
  EXPECT_EQ(dyad::reconcile_dyads(strong_slots, path, strong, chords, kCMajor, "below", 36, 80, 4, std::nullopt),
            (std::vector<double>{59, 55, 62}));
}

TEST(CounterpointDyads, DoublingAndLeapLimits) {
  // 52 is a consonant third under the 67 but doubles the E 64 also sounding.
  const std::vector<Slot> one = {{0, 2}};
  const std::vector<Note> tune = {n(67, 0, 1), n(64, 1, 1)};
  const auto out = dyad::reconcile_dyads(one, std::vector<double>{52}, tune, std::vector<std::vector<double>>{kCTriad},
                                         kCMajor, "below", 36, 66, 4, std::nullopt);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0], 52);

  // A leap of 8 from the previous output: replaced on one side, kept across a side change.
  const std::vector<Slot> two = {{0, 1}, {1, 1}};
  const std::vector<Note> pair = {n(59, 0, 1), n(57, 1, 1)};
  const std::vector<double> path = {52, 60};
  const std::vector<std::vector<double>> chords(2, kCTriad);
  const auto same = dyad::reconcile_dyads(two, path, pair, chords, kCMajor, "below", 36, 80, 4,
                                          std::vector<std::string>{"below", "below"});
  EXPECT_EQ(same[0], 52);
  EXPECT_NE(same[1], 60);
  const auto across = dyad::reconcile_dyads(two, path, pair, chords, kCMajor, "below", 36, 80, 4,
                                            std::vector<std::string>{"below", "above"});
  EXPECT_EQ(across, path);
}

TEST(CounterpointDyads, TrimAndFill) {
  // A held C 48 meets a C sharp three beats in: cut there.
  const std::vector<Note> held = {Note{48, 0, 4, 0.8, std::nullopt}};
  const auto cut = dyad::trim_clashing_holds(held, std::vector<Note>{n(60, 0, 3), n(49, 3, 1)}, std::nullopt,
                                             "below", 4);
  EXPECT_EQ(cut[0].duration, 3);
  // Only the earliest clash counts: at a quarter beat it is too soon to cut.
  const auto whole = dyad::trim_clashing_holds(
      held, std::vector<Note>{n(55, 0, 0.25), n(49, 0.25, 0.5), n(61, 3, 1)}, std::nullopt, "below", 4);
  EXPECT_EQ(whole[0].duration, 4);
  // A whole tone clashes only with a structural tune note.
  const auto step = dyad::trim_clashing_holds(held, std::vector<Note>{n(55, 0, 1), n(50, 1, 0.5), n(55, 1.5, 2.5)},
                                              std::nullopt, "below", 4);
  EXPECT_EQ(step[0].duration, 4);

  const std::vector<Note> tune = {n(55, 0, 4)};
  const std::vector<Note> half = {Note{48, 0, 1, 0.8, std::nullopt}, Note{50, 1.5, 1, 0.8, std::nullopt}};
  EXPECT_EQ(dyad::fill_trim_gaps(half, tune, kCMajor, 36, 80, "below", std::nullopt).size(), 2u);
  const std::vector<Note> rest = {Note{48, 0, 1, 0.7, std::nullopt}, Note{50, 1.75, 1, 0.8, std::nullopt}};
  const auto filled = dyad::fill_trim_gaps(rest, tune, kCMajor, 36, 80, "below", std::nullopt);
  ASSERT_EQ(filled.size(), 3u);
  // Under the G: E 52 (6 away in all), C 48 (2) and B 47 (4) qualify; C wins.
  EXPECT_EQ(filled[1], (Note{48, 1, 0.75, 0.7, std::nullopt}));
  // A window under the floor of 40 fills nothing.
  EXPECT_EQ(dyad::fill_trim_gaps(rest, tune, kCMajor, 36, 39, "below", std::nullopt).size(), 2u);
}

TEST(CounterMelodyRhythm, SlotsFollowDensityAndPattern) {
  struct Case {
    std::vector<Note> melody;
    double density;
    std::size_t check;  // leading slots compared
    std::vector<Slot> slots;
  };
  std::vector<Note> eighths_leap = steady(16, 0.5);
  eighths_leap[2].pitch = 70;
  const Case cases[] = {
      {steady(12, 1), 1.0, 12, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1},
                                {10, 1}, {11, 1}}},
      {steady(12, 1), 1.6, 8, {{0, 1}, {1, 2}, {3, 2}, {5, 1}, {6, 1}, {7, 2}, {9, 2}, {11, 1}}},
      {steady(16, 0.5), 1.0, 4, {{0, 0.5}, {0.5, 1}, {1.5, 1}, {2.5, 0.5}}},
      // The leap to 70 ends the second and third slots before it and after it.
      {eighths_leap, 1.0, 5, {{0, 0.5}, {0.5, 0.5}, {1, 0.5}, {1.5, 0.5}, {2, 0.5}}},
      // The slot would absorb the note at 0.5, but the next onset is 3 beats off.
      {{n(60, 0, 0.5), n(62, 0.5, 2.5), n(64, 3, 1)}, 1.0, 3, {{0, 0.5}, {0.5, 2.5}, {3, 1}}},
      {{n(60, 2, 3)}, 1.0, 1, {{2, 3}}},
  };
  for (const Case& c : cases) {
    const std::vector<double> d = {c.density};
    const std::vector<harmony_core::engine::counterpoint_phrase_shape::Phrase> ph = {{0, 100}};
    const auto slots = cmc::plan_rhythm_slots(c.melody, d, ph);
    ASSERT_GE(slots.size(), c.check) << c.density;
    if (c.melody.size() != 16) {
      EXPECT_EQ(slots.size(), c.check);
    }
    EXPECT_EQ(std::vector<Slot>(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(c.check)), c.slots)
        << c.melody.size() << " notes at density " << c.density;
  }
}

TEST(CounterMelodyComposer, WritesBelowTheTuneInItsOwnRhythm) {
  // A tune of 16 notes over C, F and G chords.
  const double pitches[] = {72, 74, 76, 77, 79, 77, 76, 74, 72, 71, 72, 74, 76, 74, 72, 72};
  std::vector<Note> tune;
  for (int i = 0; i < 16; ++i) tune.push_back(n(pitches[i], i * 0.5, 0.5));
  using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;
  const std::vector<MetaChordState> chords = {{0.0, "I", std::nullopt}, {2.0, "IV", std::nullopt},
                                              {4.0, "V", std::nullopt}, {6.0, "I", std::nullopt}};
  const cmc::CounterMelodyInput in{tune, chords, 0.0, kCMajor, "below", 36, 84, 4, std::nullopt};
  const auto notes = cmc::compose_counter_melody(in);
  ASSERT_FALSE(notes.empty());
  EXPECT_LT(notes.size(), tune.size());
  for (const auto& note : notes) {
    EXPECT_GE(note.pitch, 36);
    EXPECT_LE(note.pitch, 84);
    EXPECT_EQ(note.velocity, 0.8);
    for (const auto& m : tune)
      if (m.start <= note.start + 1e-9 && note.start < m.start + m.duration) {
        EXPECT_LT(note.pitch, m.pitch);
      }
  }
  EXPECT_EQ(cmc::compose_counter_melody(in), notes);  // no hidden state

  // No candidate inside the range: every slot falls back to the tune minus 3.
  const std::vector<Slot> slots = {{0, 1}, {1, 1}};
  const std::vector<Note> low = {n(40, 0, 1), n(41, 1, 1)};
  const dyad::SideList none;
  cmc::SlotPitchInput sp{slots, low, {}, kCMajor, "below", 40, 80, 4, &none, nullptr, nullptr};
  EXPECT_EQ(cmc::compose_pitches_for_slots(sp), (std::vector<double>{37, 38}));

  // A tune without length writes nothing.
  const std::vector<Note> before_zero = {n(60, -2, 1), n(62, -1, 1)};
  EXPECT_TRUE(cmc::compose_counter_melody({before_zero, chords, 0.0, kCMajor, "below", 36, 67, 4, std::nullopt})
                  .empty());
  EXPECT_TRUE(cmc::compose_counter_melody({{}, chords, 0.0, kCMajor, "below", 36, 67, 4, std::nullopt}).empty());
  // One note: one slot over its whole length.
  const std::vector<Note> single = {n(64, 1, 3)};
  const auto one = cmc::compose_counter_melody({single, chords, 0.0, kCMajor, "below", 36, 67, 4, std::nullopt});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].start, 1);
  EXPECT_EQ(one[0].duration, 3);
}
