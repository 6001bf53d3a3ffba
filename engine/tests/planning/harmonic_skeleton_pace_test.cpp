#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "planning/harmonic_skeleton.hpp"
#include "planning/harmonic_skeleton_pace.hpp"

namespace hs = harmony_core::engine::harmonic_skeleton;
using harmony_core::types::Note;
using hs::SkeletonChord;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// A melody-aligned chord: position, symbol, note duration.
SkeletonChord ma(double position, const std::string& symbol, double duration = 1, bool locked = false) {
  SkeletonChord c;
  c.position = position;
  c.chord = symbol;
  c.function = "planned";
  c.isLocked = locked;
  c.melodyFit = 0.4;
  c.melodyChordTone = "planned";
  c.melodyNoteDuration = duration;
  return c;
}

Note note(double pitch, double start, double duration = 1) {
  Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  return n;
}

// One note per chord, each at its chord's position and duration.
std::vector<Note> melody_under(const std::vector<SkeletonChord>& chords, const std::vector<double>& pitches) {
  std::vector<Note> out;
  for (std::size_t i = 0; i < pitches.size(); ++i)
    out.push_back(note(pitches[i], chords[i].position, chords[i].melodyNoteDuration.value_or(1)));
  return out;
}

std::vector<std::string> symbols(const std::vector<SkeletonChord>& chords) {
  std::vector<std::string> out;
  for (const SkeletonChord& c : chords) out.push_back(c.chord);
  return out;
}

hs::CollapseContext context(bool come_home, bool minor = false) { return {kCMajor, come_home, minor}; }

}  // namespace

TEST(CollapseToHarmonicPace, UnusableInputComesBackUnchanged) {
  const std::vector<SkeletonChord> chords = {ma(0, "I"), ma(1, "IV")};
  const std::vector<Note> melody = melody_under(chords, {60, 65});
  EXPECT_TRUE(hs::collapse_to_harmonic_pace({}, melody, context(true), 0, 4, 1).empty());
  EXPECT_EQ(hs::collapse_to_harmonic_pace(chords, melody, context(true), 0, 0, 1), chords);
  EXPECT_EQ(hs::collapse_to_harmonic_pace(chords, melody, context(true), 0, 4, 0), chords);
  EXPECT_EQ(hs::collapse_to_adaptive_pace(chords, melody, context(true), 0, 0), chords);
  EXPECT_TRUE(hs::collapse_to_adaptive_pace({}, melody, context(true), 0, 4).empty());
}

TEST(CollapseToHarmonicPace, HeaviestChordOfTheBarWins) {
  // I IV I V on the beats of one bar: I weighs 2.
  const std::vector<SkeletonChord> chords = {ma(0, "I"), ma(1, "IV"), ma(2, "I"), ma(3, "V")};
  const std::vector<Note> melody = melody_under(chords, {60, 65, 64, 62});
  const std::vector<SkeletonChord> out = hs::collapse_to_harmonic_pace(chords, melody, context(false), 0, 4, 1);
  EXPECT_EQ(symbols(out), (std::vector<std::string>{"I", "I", "I", "I"}));
  // Records already on I are copied unchanged.
  EXPECT_EQ(out[0], chords[0]);
  EXPECT_EQ(out[2], chords[2]);
  // The others take the role of their note in I.
  EXPECT_EQ(out[1].melodyChordTone, "nonChord");  // F
  EXPECT_EQ(out[1].melodyFit, 0.0);
  EXPECT_EQ(out[1].function, "tonic");
  EXPECT_EQ(out[3].melodyChordTone, "nonChord");  // D
  EXPECT_EQ(out[1].position, 1);
  EXPECT_EQ(out[1].melodyNoteDuration, 1);

  // Equal weights: the chord seen first in the window wins; the next bar is
  // its own window.
  const std::vector<SkeletonChord> tied = {ma(0, "IV"), ma(2, "V"), ma(4, "vi", 0.5), ma(6, "ii")};
  const std::vector<SkeletonChord> tied_out =
      hs::collapse_to_harmonic_pace(tied, melody_under(tied, {65, 67, 69, 62}), context(false), 0, 4, 1);
  EXPECT_EQ(symbols(tied_out), (std::vector<std::string>{"IV", "IV", "ii", "ii"}));
  EXPECT_EQ(tied_out[1].melodyChordTone, "nonChord");
  EXPECT_EQ(tied_out[2].melodyChordTone, "fifth");
  EXPECT_EQ(tied_out[2].melodyFit, 1.0);

  // Two chords per bar make two-beat windows.
  EXPECT_EQ(symbols(hs::collapse_to_harmonic_pace(chords, melody, context(false), 0, 4, 2)),
            (std::vector<std::string>{"I", "I", "I", "I"}));
}

TEST(CollapseToHarmonicPace, LockedChordWinsItsWindow) {
  const std::vector<SkeletonChord> chords = {ma(0, "I", 3), ma(3, "V", 1, true), ma(4, "IV", 3), ma(7, "IV")};
  const std::vector<SkeletonChord> out =
      hs::collapse_to_harmonic_pace(chords, melody_under(chords, {67, 67, 65, 65}), context(false), 0, 4, 1);
  EXPECT_EQ(symbols(out), (std::vector<std::string>{"V", "V", "IV", "IV"}));
  EXPECT_FALSE(out[0].isLocked);
  EXPECT_TRUE(out[1].isLocked);
  EXPECT_EQ(out[0].melodyChordTone, "root");
  // With the come-home rule a locked chord still wins.
  EXPECT_EQ(symbols(hs::collapse_to_harmonic_pace(chords, melody_under(chords, {60, 60, 60, 60}), context(true), 0,
                                                  4, 1))[0],
            "V");
}

TEST(CollapseToHarmonicPace, ComeHomeAtTheEndsAndOnTonicNotes) {
  // Three bars: the first and last end on the home chord when their strongest
  // note is a home-triad tone; the middle bar's vi under a tonic downbeat too.
  const std::vector<SkeletonChord> chords = {ma(0, "V", 4), ma(4, "vi", 4), ma(8, "IV", 4)};
  const std::vector<Note> melody = melody_under(chords, {67, 60, 60});
  EXPECT_EQ(symbols(hs::collapse_to_harmonic_pace(chords, melody, context(true), 0, 4, 1)),
            (std::vector<std::string>{"I", "I", "I"}));
  EXPECT_EQ(symbols(hs::collapse_to_harmonic_pace(chords, melody, context(false), 0, 4, 1)),
            (std::vector<std::string>{"V", "vi", "IV"}));
  // A D on the first downbeat and an F on the last leave them alone.
  EXPECT_EQ(symbols(hs::collapse_to_harmonic_pace(chords, melody_under(chords, {62, 60, 65}), context(true), 0, 4, 1)),
            (std::vector<std::string>{"V", "I", "IV"}));
  // In minor the home chord is "i".
  const std::vector<double> a_minor = {9, 11, 0, 2, 4, 5, 7};
  EXPECT_EQ(symbols(hs::collapse_to_harmonic_pace(chords, melody_under(chords, {69, 60, 64}),
                                                  {a_minor, true, true}, 9, 4, 1)),
            (std::vector<std::string>{"i", "vi", "i"}));
}

TEST(ChooseComeHomeWinner, MiddleWindowRules) {
  const auto middle = [](const char* best, double pc) {
    return hs::choose_come_home_winner(best, std::nullopt, true, pc, 1, 0, 2, 0, false, kCMajor);
  };
  EXPECT_EQ(middle("vi", 0), "I");     // shares C and E, rooted on A
  EXPECT_EQ(middle("iii", 4), "I");    // shares E and G, the note is the scale's third
  EXPECT_EQ(middle("IMaj7", 0), "IMaj7");  // rooted on the tonic
  EXPECT_EQ(middle("IV", 0), "IV");    // one shared tone
  EXPECT_EQ(middle("vi", 7), "vi");    // G is neither tonic nor third
  EXPECT_EQ(hs::choose_come_home_winner("vi", "ii", true, 0, 0, 0, 2, 0, false, kCMajor), "ii");
  EXPECT_EQ(hs::choose_come_home_winner("vi", std::nullopt, false, 0, 0, 0, 2, 0, false, kCMajor), "vi");
  EXPECT_EQ(hs::choose_come_home_winner("V", std::nullopt, true, 7, 2, 0, 2, 0, false, kCMajor), "I");
  EXPECT_EQ(hs::choose_come_home_winner("V", std::nullopt, true, 11, 2, 0, 2, 0, false, kCMajor), "V");
  // Without a third scale degree the third is taken from the mode.
  EXPECT_EQ(hs::choose_come_home_winner("VI", std::nullopt, true, 3, 1, 0, 2, 0, true, std::vector<double>{0, 2}),
            "i");
}

TEST(CollapseToHarmonicPace, ChordsBeyondTheMelodyUseTheTonic) {
  const std::vector<SkeletonChord> chords = {ma(0, "V", 3), ma(3, "I")};
  const std::vector<SkeletonChord> out =
      hs::collapse_to_harmonic_pace(chords, std::vector<Note>{note(67, 0, 3)}, context(false), 0, 4, 1);
  EXPECT_EQ(symbols(out), (std::vector<std::string>{"V", "V"}));
  EXPECT_EQ(out[1].melodyChordTone, "nonChord");
}

TEST(CollapseToAdaptivePace, ShortSpanJoinsTheNeighbourThatCoversIt) {
  // I IV I on beats 0 1 2: the IV span (weight 1, its C fits I as well) joins
  // the I before it, and the two I spans become one.
  const std::vector<SkeletonChord> chords = {ma(0, "I"), ma(1, "IV"), ma(2, "I")};
  const std::vector<SkeletonChord> out =
      hs::collapse_to_adaptive_pace(chords, melody_under(chords, {64, 60, 67}), context(false), 0, 4);
  EXPECT_EQ(symbols(out), (std::vector<std::string>{"I", "I", "I"}));
  EXPECT_EQ(out[1].melodyChordTone, "root");
  EXPECT_EQ(out[1].melodyFit, 1.0);
  EXPECT_EQ(out[0], chords[0]);
}

TEST(CollapseToAdaptivePace, HeavyAndLockedSpansStay) {
  struct Case {
    const char* what;
    std::vector<SkeletonChord> chords;
    std::vector<double> pitches;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a span of weight 2 stays", {ma(0, "I"), ma(1, "IV", 2), ma(3, "I")}, {64, 60, 67}, {"I", "IV", "I"}},
      {"a locked span stays", {ma(0, "I"), ma(1, "IV", 1, true), ma(2, "I")}, {64, 60, 67}, {"I", "IV", "I"}},
      {"a short span joins a locked one before it",
       {ma(0, "I", 1, true), ma(1, "IV"), ma(2, "V", 2)},
       {60, 60, 62},
       {"I", "I", "V"}},
      {"no neighbour fits", {ma(0, "I"), ma(1, "IV"), ma(2, "V")}, {64, 65, 67}, {"I", "IV", "V"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(symbols(hs::collapse_to_adaptive_pace(c.chords, melody_under(c.chords, c.pitches), context(false), 0, 4)),
              c.expected)
        << c.what;
  }
}

TEST(CollapseToAdaptivePace, StrongBeatTakesBackItsOwnChord) {
  // One vi span; the come-home rule makes it I, but the A on the half bar is
  // not in I, so that beat keeps vi.
  const std::vector<SkeletonChord> chords = {ma(0, "vi"), ma(1, "vi"), ma(2, "vi"), ma(3, "vi")};
  const std::vector<SkeletonChord> out =
      hs::collapse_to_adaptive_pace(chords, melody_under(chords, {60, 64, 69, 64}), context(true), 0, 4);
  EXPECT_EQ(symbols(out), (std::vector<std::string>{"I", "I", "vi", "I"}));
  EXPECT_EQ(out[1].melodyChordTone, "third");
  // Without the come-home rule nothing changes.
  EXPECT_EQ(symbols(hs::collapse_to_adaptive_pace(chords, melody_under(chords, {60, 64, 69, 64}), context(false), 0, 4)),
            (std::vector<std::string>{"vi", "vi", "vi", "vi"}));
}
