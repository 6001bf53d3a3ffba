/*
 * Tests the voicing pass for full chords from its song model upwards. The model merges onsets into
 * a timeline, and describes chords, phrases and meter; fault detection reads that timeline, and
 * small helpers judge doubling and spacing. The later tests run the pass and the part ordering on
 * three voices, which both edit in place, and check that faults shrink or pitches move as
 * expected. Closed gates must leave the voices exactly as they were.
 */
#include "families/full_chords/output_adapter_full_chords_vl1_voicing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "families/full_chords/full_chords_test_support.hpp"

namespace vl = harmony_core::engine::output_adapter_full_chords_vl1_voicing;
namespace sm = vl::song_model;
using namespace full_chords_test;
using harmony_core::engine::vl1_voicing::Vl1Voicing;

namespace {

Vl1Voicing all_on() {
  Vl1Voicing s;
  s.answer2_octaves = s.answer2_fifths = s.six_four = s.third_guard = s.part_order = true;
  return s;
}

}  // namespace

TEST(Vl1SongModel, TimelineMergesOnsetsAndTheSoundingRule) {
  const std::vector<Note> melody{note(60, 0, 2)};
  const sm::Parts close{{note(64, 0.0000000005, 1)}};
  // Onsets half a nanobeat apart merge into one; the next case, two nanobeats apart, stays at two.
  EXPECT_EQ(sm::Timeline::build(melody, close).onsets.size(), 1u);
  const sm::Parts apart{{note(64, 0.000000002, 1)}};
  EXPECT_EQ(sm::Timeline::build(melody, apart).onsets.size(), 2u);
  // A note ending at t does not sound there; of two overlapping notes the later start wins.
  const std::vector<Note> part{note(60, 0, 1), note(62, 0.5, 2), note(64, 1, 1)};
  // At 1.0 the 60 has just ended, while 62 (0.5 to 2.5) and 64 (from 1) overlap, so 64 wins.
  EXPECT_EQ(sm::sounding_pitch(part, 1.0), 64);
  EXPECT_EQ(sm::sounding_pitch(part, 0.6), 62);
  EXPECT_FALSE(sm::sounding_pitch(part, 3.0));
}

TEST(Vl1SongModel, ChordsPhrasesAndMeter) {
  const std::vector<double> c5{0, 7}, c_minor{0, 3, 7};
  // A third needs both the chord classes and the quality: here class 3 is absent, and further down
  // sus4 suppresses a 3 that is present.
  EXPECT_FALSE(sm::Chord::make(c5, 0.0, "minor").third);
  EXPECT_EQ(sm::Chord::make(c_minor, 0.0, "minor").third, 3);
  EXPECT_FALSE(sm::Chord::make(c_minor, 0.0, "sus4").third);
  const std::vector<double> a{0, 4, 7, 7}, b{7, 0, 4};
  const auto ca = sm::Chord::make(a, 0.0, "major"), cb = sm::Chord::make(b, 0.0, "major");
  const auto ra = sm::Chord::make(a, std::nullopt, std::nullopt), rb = sm::Chord::make(b, std::nullopt, std::nullopt);
  // Order and repeated classes do not matter, so {0, 4, 7, 7} equals {7, 0, 4}. A chord with root
  // and quality still differs from one without them.
  EXPECT_TRUE(sm::same_chord(&ca, &cb));
  EXPECT_TRUE(sm::same_chord(&ra, &rb));
  EXPECT_FALSE(sm::same_chord(&ca, &rb));
  const std::vector<sm::Chord> chords(6, ca);
  const std::vector<std::size_t> ends{3, 9};
  const auto map = sm::PhraseMap::make(6, ends, chords);
  ASSERT_EQ(map.phrases.size(), 2u);
  // Phrase ends are inclusive, so the first phrase covers 0 to 3. The end at 9 lies beyond the six
  // positions, and the last phrase stops at 5.
  EXPECT_EQ(map.phrases[1], (std::pair<std::size_t, std::size_t>{4, 5}));
  // All six chords are equal, so only the phrase boundary can have started a second group.
  EXPECT_EQ(map.group_of[5], 1u);
  EXPECT_EQ(sm::PhraseMap::make(6, {}, chords).phrases.size(), 1u);
  struct M {
    const char* meter;
    double beat;
  };
  // 6/8 is compound and beats in dotted quarters, 1.5, but 3/8 keeps its eighth, 0.5. Blanks are
  // tolerated, and unreadable meters fall back to a beat of 1.
  for (const auto& m : std::vector<M>{{"6/8", 1.5}, {"3/8", 0.5}, {"6/4", 1}, {" 3 / 4 ", 1}, {"x/4", 1}, {"44", 1}})
    EXPECT_EQ(sm::beat_length(std::string(m.meter)), m.beat) << m.meter;
  // Weight 2 marks the middle of the bar, 1 another beat and 0 a place off the beat. In 6/8 the
  // middle is at 1.5, and a missing meter is weighed like 4/4.
  EXPECT_EQ(sm::metric_weight(std::string("4/4"), 2), 2);
  EXPECT_EQ(sm::metric_weight(std::string("3/4"), 1), 1);
  EXPECT_EQ(sm::metric_weight(std::string("4/4"), 0.5), 0);
  EXPECT_EQ(sm::metric_weight(std::string("6/8"), 1.5), 2);
  EXPECT_EQ(sm::metric_weight(std::nullopt, 2), 2);
  // The melody below every part is the bass.
  const std::vector<double> parts{67, 72, 76};
  // 55 is a G, the fifth of C, which gives position 2; 64 is an E, the third, which gives 1.
  EXPECT_EQ(sm::bass_position(parts, 55, ca), 2);
  EXPECT_EQ(sm::bass_position(parts, 64, ca), 1);
}

TEST(Vl1Detect, ParallelContraryAndDirectFaults) {
  // Melody and one part a fifth apart rising by a tone: one parallel fifth.
  const sm::Parts up{line({55, 57})};
  auto faults = vl::detect(sm::Timeline::build(line({62, 64}), up));
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].kind, 0);
  EXPECT_TRUE(faults[0].fifth);
  EXPECT_TRUE(faults[0].with_melody);
  // The lower line falling into another fifth: contrary.
  faults = vl::detect(sm::Timeline::build(line({62, 69}), sm::Parts{line({55, 50})}));
  ASSERT_EQ(faults.size(), 1u);
  // The distance goes from 7 to 19 semitones, a fifth plus an octave, so compound intervals count
  // as fifths too.
  EXPECT_EQ(faults[0].kind, 1);
  // A held line never takes part.
  EXPECT_TRUE(vl::detect(sm::Timeline::build(line({62, 67}), sm::Parts{line({55, 55})})).empty());
  // From a sixth into an octave, both rising: direct; the upper line leaps 3.
  faults = vl::detect(sm::Timeline::build(line({69, 72}), sm::Parts{line({59, 60})}));
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].kind, 2);
  EXPECT_TRUE(faults[0].upper_leap);
  EXPECT_TRUE(faults[0].outer_leap);
  EXPECT_TRUE(faults[0].melody_with_bass);
}

TEST(Vl1Helpers, DoublingAndSpacingTests) {
  const std::vector<double> g{7, 11, 2};
  const auto G = sm::Chord::make(g, 7.0, "major");
  // The melody counts as a voice: 71 and 59 are both class 11. With 55 below instead, class 11
  // sounds only once.
  EXPECT_TRUE(vl::lt_doubled({71, 67, 62}, G, 0, 59));
  EXPECT_FALSE(vl::lt_doubled({71, 67, 62}, G, 0, 55));
  const std::vector<double> c{0, 4, 7};
  const auto C = sm::Chord::make(c, 0.0, "major");
  // The result is the tripled pitch class, here 4 for three Es. Three Cs are accepted because C is
  // the root.
  EXPECT_EQ(vl::tripled_non_root({76, 64, 52}, C, 60), 4);
  EXPECT_FALSE(vl::tripled_non_root({72, 60, 48}, C, 64));
  // C sounds twice, at 72 and 60, over G in the bass. The next call has the same notes and differs
  // only in the bass position, 0 instead of 2.
  EXPECT_TRUE(vl::dominant_fourth_doubled({72, 64, 55}, 2, 0, 60));
  EXPECT_FALSE(vl::dominant_fourth_doubled({72, 64, 55}, 0, 0, 60));
  // From the top the notes are 84, 70, 60, 30. The gap of 14 exceeds an octave and counts, 10 does
  // not, and the 30 down to the bass is left out.
  EXPECT_EQ(vl::wide_upper_gaps({70, 60, 30}, 84), 1);
}

TEST(Vl1Pass, AnswersParallelOctavesBetweenMelodyAndBass) {
  // Melody and the lowest part in parallel octaves C-D-E over C, G, C chords.
  const std::vector<Note> melody = line({72, 74, 76});
  std::vector<OutputHarmonyVoice> voices{voice(1, line({79, 79, 79})), voice(2, line({67, 67, 67})),
                                         voice(3, line({60, 62, 64}))};
  const std::vector<std::vector<double>> pcs{{0, 4, 7}, {7, 11, 2}, {0, 4, 7}};
  const std::vector<double> roots{0, 7, 0};
  const std::vector<std::string> qualities{"major", "major", "major"};
  vl::FullChordsVl1Args args;
  args.switches = all_on();
  args.melody = melody;
  args.chord_pcs = pcs;
  args.chord_roots = roots;
  args.chord_qualities = qualities;
  const auto before = vl::detect(sm::Timeline::build(melody, sm::Parts{voices[0].notes, voices[1].notes, voices[2].notes}));
  std::size_t octaves_before = 0;
  for (const auto& f : before) octaves_before += f.kind == 0 && !f.fifth && f.melody_with_bass;
  // Without octaves at the start, the later less-than check could not show that the pass removed
  // any.
  ASSERT_GT(octaves_before, 0u);
  auto changed = voices;
  vl::run_full_chords_vl1_voicing_pass(changed, 3, args);
  const auto after =
      vl::detect(sm::Timeline::build(melody, sm::Parts{changed[0].notes, changed[1].notes, changed[2].notes}));
  std::size_t octaves_after = 0;
  for (const auto& f : after) octaves_after += f.kind == 0 && !f.fifth && f.melody_with_bass;
  EXPECT_LT(octaves_after, octaves_before);
  // The pass may change pitches but must neither add nor drop notes.
  for (std::size_t v = 0; v < 3; ++v) EXPECT_EQ(changed[v].notes.size(), 3u);

  // Gates: switches off, two voices, a chord list of the wrong length.
  for (int gate = 0; gate < 3; ++gate) {
    auto g = args;
    auto vs = voices;
    if (gate == 0) g.switches = Vl1Voicing{};
    if (gate == 1) vs.pop_back();
    // Two chords for three melody notes: chords are matched to melody notes by position, so the
    // lengths must agree.
    if (gate == 2) g.chord_pcs = std::span<const std::vector<double>>(pcs).first(2);
    const auto start = vs;
    vl::run_full_chords_vl1_voicing_pass(vs, vs.size(), g);
    EXPECT_EQ(vs, start) << gate;
  }
}

TEST(Vl1PartOrder, RanksVoicesByMeanAndReassignsPitchesPerOnset) {
  const std::vector<Note> melody{note(70, 0), note(70, 1)};
  // Means 60, 67, 64 (voice 2, voice 3, voice 1 from the top).
  std::vector<OutputHarmonyVoice> voices{voice(1, {note(71, 0), note(49, 1)}), voice(2, {note(62, 0), note(72, 1)}),
                                         voice(3, {note(65, 0), note(63, 1)})};
  vl::FullChordsVl1Args args;
  args.switches = all_on();
  args.melody = melody;
  // At onset 0 the pitches 71, 65, 62 go to voices 2, 3 and 1, following the means. No chords are
  // set, as the ordering needs only its switch and the melody onsets.
  vl::run_full_chords_vl1_part_order(voices, 3, args);
  EXPECT_EQ(voices[0].notes[0].pitch, 62);
  EXPECT_EQ(voices[1].notes[0].pitch, 71);
  EXPECT_EQ(voices[2].notes[0].pitch, 65);
  // A voice without a note starting at the onset leaves the onset alone.
  std::vector<OutputHarmonyVoice> held{voice(1, {note(60, 0, 2)}), voice(2, {note(72, 0), note(50, 1)}),
                                       voice(3, {note(65, 0), note(67, 1)})};
  // Voice 1 holds its 60 across onset 1 and starts nothing there. Dealing out 67, 60, 50 by rank
  // would hand the held 60 to voice 2, so the onset is skipped.
  vl::run_full_chords_vl1_part_order(held, 3, args);
  EXPECT_EQ(held[1].notes[1].pitch, 50);
  EXPECT_EQ(held[2].notes[1].pitch, 67);
  // Switched off: unchanged.
  args.switches.part_order = false;
  auto off = voices;
  // The earlier call already sorted these voices; the swap puts them out of order again, so an
  // unchanged result proves that the switch was obeyed.
  std::swap(off[0].notes[0].pitch, off[1].notes[0].pitch);
  const auto start = off;
  vl::run_full_chords_vl1_part_order(off, 3, args);
  EXPECT_EQ(off, start);
}

TEST(Vl1Pass, ThirdGuardBringsAMissingThirdBackUnlessTheMelodyHoldsIt) {
  // C major held over three melody notes; the parts sound only C and G.
  const std::vector<std::vector<double>> pcs(3, std::vector<double>{0, 4, 7});
  const std::vector<double> roots(3, 0);
  const std::vector<std::string> qualities(3, "major");
  vl::FullChordsVl1Args args;
  args.switches.third_guard = true;
  args.chord_pcs = pcs;
  args.chord_roots = roots;
  args.chord_qualities = qualities;
  // Builds new voices for every run, because the pass edits them in place.
  const auto parts = [] {
    return std::vector<OutputHarmonyVoice>{voice(1, line({79, 79, 79})), voice(2, line({55, 55, 55})),
                                           voice(3, line({48, 48, 48}))};
  };
  // Melody G4 C5 G4: no third anywhere, so it comes back at some position.
  const auto melody = line({67, 72, 67});
  args.melody = melody;
  auto voices = parts();
  vl::run_full_chords_vl1_voicing_pass(voices, 3, args);
  bool third = false;
  for (const auto& v : voices)
    for (const auto& n : v.notes) third = third || sm::pc(n.pitch) == 4;
  EXPECT_TRUE(third);
  // Melody on E, or a semitone from it (F, E-flat): never changed.
  for (const double m : {64.0, 65.0, 63.0}) {
    // E is already in the melody at 64, and would clash by a semitone with 65 or 63, so the guard
    // has no position where it may add one.
    const auto held = line({m, m, m});
    args.melody = held;
    auto same = parts();
    const auto start = same;
    vl::run_full_chords_vl1_voicing_pass(same, 3, args);
    EXPECT_EQ(same, start) << m;
  }
}

TEST(Vl1Criteria, LowIntervalLimits) {
  struct Case {
    long long d;
    int limit;
  };
  for (const auto& c : std::vector<Case>{{1, 64}, {2, 60}, {3, 48}, {4, 45}, {5, 43}, {6, 46}})
    EXPECT_EQ(sm::low_interval_limit(c.d), c.limit) << c.d;
  // 14 is not folded to 2, which would give 60. Like the unison it gets the smallest int, a floor
  // that no pitch can fall below.
  EXPECT_EQ(sm::low_interval_limit(14), std::numeric_limits<int>::min());
  EXPECT_EQ(sm::low_interval_limit(0), std::numeric_limits<int>::min());
}
