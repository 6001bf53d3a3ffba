#include "families/pedal_bass/output_adapter_pedal_bass_below_finalization.hpp"
#include "families/pedal_bass/output_adapter_pedal_bass_sonority.hpp"
#include "families/pedal_bass/output_adapter_pedal_bass_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace pb = harmony_core::engine::output_adapter_pedal_bass_below_finalization;
namespace sup = harmony_core::engine::output_adapter_pedal_bass_support;
namespace son = harmony_core::engine::output_adapter_pedal_bass_sonority;
using harmony_core::engine::output_adapter_pass_values::ChordStateRecord;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace harmony_core::types {
inline void PrintTo(const Note& x, std::ostream* os) {
  *os << x.pitch << "@" << x.start << "+" << x.duration << " v" << x.velocity.value_or(-1);
}
}  // namespace harmony_core::types

namespace {

Note n(double pitch, double start, double dur, std::optional<double> vel = std::nullopt) {
  return Note{pitch, start, dur, vel, std::nullopt};
}

std::vector<double> pitches(const std::vector<Note>& notes) {
  std::vector<double> out;
  for (const auto& x : notes) out.push_back(x.pitch);
  return out;
}

}  // namespace

TEST(PedalBassSupport, MergingRepeats) {
  struct Case {
    std::vector<Note> notes;
    double max;
    std::vector<Note> merged;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {{n(60, 0, 1, 0.5), n(60, 3, 1)}, 4, {n(60, 0, 4, 0.5)}},  // the gap is filled
      {{n(60, 0, 1), n(60, 3, 1)}, 3, {n(60, 0, 1), n(60, 3, 1)}},
      {{n(48, 0, 2), n(48, 2, 2), n(48, 4, 2)}, 4, {n(48, 0, 4), n(48, 4, 2)}},
      {{n(48, 0, 2), n(48, 2, 2), n(48, 4, 2)}, inf, {n(48, 0, 6)}},
      {{n(48, 0, 2), n(43, 2, 2)}, 4, {n(48, 0, 2), n(43, 2, 2)}},
      {{n(48, 0, 2)}, 4, {n(48, 0, 2)}},
  };
  for (const Case& c : cases) EXPECT_EQ(sup::merge_consecutive_pedal_bass_repeats(c.notes, c.max), c.merged);
}

TEST(PedalBassSupport, LineFromAPitchPath) {
  // A rest between the second and third melody notes; the third overlaps the
  // fourth, whose equal pitch therefore starts a note of its own.
  const std::vector<Note> melody = {n(64, 0, 1, 0.9), n(62, 1, 1), n(60, 3, 2), n(59, 4, 1)};
  EXPECT_EQ(sup::build_merged_pedal_bass_notes_from_pitch_path(melody, std::vector<double>{48, 48, 43, 43}),
            (std::vector<Note>{n(48, 0, 3, 0.9), n(43, 3, 2, 0.75), n(43, 4, 1, 0.75)}));
  EXPECT_EQ(sup::build_merged_pedal_bass_notes_from_pitch_path(melody, std::vector<double>{48, 43, 43, 36}),
            (std::vector<Note>{n(48, 0, 1, 0.9), n(43, 1, 4, 0.75), n(36, 4, 1, 0.75)}));
  EXPECT_TRUE(sup::build_merged_pedal_bass_notes_from_pitch_path(melody, std::vector<double>{48}).empty());
}

TEST(PedalBassSonority, SummaryCounts) {
  EXPECT_EQ(son::find_active_note_index_at_time(std::vector<Note>{n(48, 0, 0), n(43, 2, 1)}, 0.5), 0u);
  EXPECT_EQ(son::find_active_note_index_at_time(std::vector<Note>{n(48, 0, 1), n(43, 3, 1)}, 2), 1u);
  EXPECT_EQ(son::find_active_note_index_at_time(std::vector<Note>{n(48, 0, 1), n(43, 3, 1)}, 2 - 0.5), 0u);
  // Melody over C (on the pedal), a gap, then F# a semitone under a low G.
  const std::vector<Note> melody = {n(52, 0, 1), n(50, 1, 1), n(53, 2, 1), n(55, 3, 1), n(67, 4, 1)};
  const std::vector<Note> bass = {n(48, 0, 2), n(54, 3, -1), n(54, 4, 1)};
  const std::vector<std::vector<double>> chords = {{0, 4, 7}, {0, 4, 7}, {0, 4, 7}, {7, 11, 2}, {}};
  const auto s = son::summarize_pedal_bass_1v_below_sonority({0.0, melody, bass, chords});
  EXPECT_EQ(s.melodyNoteCount, 5);
  EXPECT_EQ(s.bassNoteCount, 3);
  EXPECT_DOUBLE_EQ(s.ratio, 0.6);
  EXPECT_EQ(s.distinctPitches, 2);
  EXPECT_EQ(s.pitchChanges, 1);
  EXPECT_EQ(s.repeatedPitches, 1);
  EXPECT_EQ(s.onPedalOnsets, 2);
  EXPECT_EQ(s.offPedalOnsets, 2);
  EXPECT_EQ(s.uncoveredOnsets, 1);  // beat 2 falls in the gap
  EXPECT_EQ(s.lowClashOnsets, 1);   // 50 over 48; 55 over 54 is above 53
  EXPECT_EQ(s.harshOnsets, 0);
  EXPECT_EQ(s.lowOffChordClashes, 0);
  EXPECT_DOUBLE_EQ(s.meanDuration, 4.0 / 3);  // the negative duration counts as one beat
  EXPECT_EQ(s.longestDuration, 2);
  EXPECT_EQ(s.longNotes, 1);
  const auto empty = son::summarize_pedal_bass_1v_below_sonority({0.0, melody, {}, chords});
  EXPECT_EQ(empty.uncoveredOnsets, 5);
  EXPECT_EQ(empty.onPedalOnsets, 0);
}

TEST(PedalBassSonority, ActiveNoteLookupAnswersLikeTheScan) {
  // The first note sounding at t (a zero, negative or NaN length counts as one
  // beat), else the nearest start, the earlier on a tie: the plain scan.
  const auto scan = [](const std::vector<Note>& notes, double t) {
    for (std::size_t i = 0; i < notes.size(); ++i)
      if (notes[i].start <= t && t < notes[i].start + son::effective_duration(notes[i])) return i;
    std::size_t best = 0;
    for (std::size_t i = 1; i < notes.size(); ++i)
      if (std::fabs(notes[i].start - t) < std::fabs(notes[best].start - t)) best = i;
    return best;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<Note>> lines{
      {},
      {n(48, 4, 4), n(43, 0, 8), n(48, 2, 1), n(55, 2, 0)},            // overlapping, out of order
      {n(48, 1, 1), n(43, 1, 3), n(50, 1, -2), n(52, 5, 1), n(53, 3, 1)},  // equal starts, ties at 2 and 4
      {n(48, nan, 2), n(43, 0, 1), n(45, 3, nan)},
      {n(48, 0, 1), n(43, nan, 2), n(45, 3, 1), n(47, 6, nan)},
  };
  for (std::size_t k = 0; k < lines.size(); ++k)
    for (double t : {-1.0, 0.0, 0.5, 1.0, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 7.0, 9.0, nan}) {
      SCOPED_TRACE("line " + std::to_string(k) + " t=" + std::to_string(t));
      EXPECT_EQ(son::find_active_note_index_at_time(lines[k], t), scan(lines[k], t));
    }
  // NaN pitches never equal one another, so each counts as a pitch of its own.
  const std::vector<Note> bass = {n(48, 0, 1), n(nan, 1, 1), n(43, 2, 1), n(nan, 3, 1), n(48, 4, 1)};
  EXPECT_EQ(son::summarize_pedal_bass_1v_below_sonority({0.0, bass, bass, {}}).distinctPitches, 4);
}

TEST(PedalBass, OnsetChangeCostAndChordFacts) {
  struct Case {
    double t, cost;
  };
  const Case cases[] = {{8, -220}, {8.005, -220}, {-4, -220}, {6, -90}, {5, 120}, {5.011, 780 + 240 * 0.011},
                        {5.5, 780 + 120}, {5.25, 780 + 60}};
  for (const Case& c : cases) EXPECT_NEAR(pb::onset_change_cost(c.t), c.cost, 1e-9) << c.t;

  const std::vector<ChordStateRecord> states = {{0, "I"}, {4, "IV"}, {4, "ii"}, {6, "unknown"}, {8, "vii°"}};
  EXPECT_EQ(pb::chord_info_at(states, 0.0, 2, 0), (pb::PedalChordFacts{0.0, 7.0, {0, 7, 4}}));
  EXPECT_EQ(pb::chord_info_at(states, 0.0, 4, 0), (pb::PedalChordFacts{2.0, 9.0, {2, 9, 5}}));  // later of equals
  EXPECT_EQ(pb::chord_info_at(states, 0.0, 7, 0), (pb::PedalChordFacts{2.0, 9.0, {2, 9, 5}}));  // unknown skipped
  EXPECT_EQ(pb::chord_info_at(states, std::nullopt, 3.995, 2), (pb::PedalChordFacts{4.0, 11.0, {4, 11, 7}}));
  EXPECT_EQ(pb::chord_info_at(states, 0.0, -1, 0), pb::PedalChordFacts{});
}

TEST(PedalBass, ShortSegmentKeepAndTakeCosts) {
  // A short note between two equal neighbours, everything priced 100 to hold.
  const auto flat = [](double) { return 100.0; };
  const auto c = pb::onset_change_cost;
  struct Case {
    pb::ShortSegment note;
    double keep, first;
    double pitch;
  };
  const Case cases[] = {
      {{43, 48, 48, 5, 6, 1}, 100 + c(5) + c(6) + 1400, 100 - 2280, 48},
      {{43, 48, 48, 5, 7, 2}, 100 + c(5) + c(7) + 1400, 100 - 2120, 48},
  };
  for (const Case& cs : cases) {
    const auto r = pb::choose_short_segment_pitch(cs.note, flat);
    EXPECT_DOUBLE_EQ(r.keep, cs.keep);
    EXPECT_DOUBLE_EQ(r.first, cs.first);
    EXPECT_DOUBLE_EQ(*r.second, cs.first);
    EXPECT_EQ(r.pitch, cs.pitch);
  }
  // Different neighbours: the previous pitch first, the next one second.
  const auto r = pb::choose_short_segment_pitch({43, 48, 36, 8, 9, 1}, [](double a) { return a == 36 ? 0.0 : 50.0; });
  EXPECT_DOUBLE_EQ(r.keep, 50 + c(8) + c(9) + 440);
  EXPECT_DOUBLE_EQ(r.first, 50 - 260 + c(9) - 160);
  EXPECT_DOUBLE_EQ(*r.second, 0 + c(8) - 260 - 160);
  EXPECT_EQ(r.pitch, 36);
  // A keep that is no dearer by more than 1e-6 stays.
  const auto tie = pb::choose_short_segment_pitch({43, 48, 43, 8, 9, 1}, [](double a) { return a == 43 ? 0.0 : 1e9; });
  EXPECT_EQ(tie.pitch, 43);
}

TEST(PedalBass, PedalHold) {
  const std::vector<Note> melody = {n(64, 0, 4), n(67, 4, 4), n(43, 8, 4)};
  const std::vector<Note> bass = {n(48, 0, 3, 0.6), n(43, 3, 1), n(43, 4, 4), n(50, 8, 2), n(52, 10, 2)};
  struct Case {
    std::vector<double> times;
    double floor;
    std::vector<Note> out;
  };
  const Case cases[] = {
      // C sounds longest in the first segment, G in the second; in the third D
      // and E weigh the same, the lower class wins, and under the melody's 43
      // the floor drops to 30, so D lands on 38.
      {{0, 4, 8}, 36, {n(48, 0, 4, 0.6), n(55, 4, 4), n(38, 8, 4)}},
      // Equal times make an empty segment; from beat 2 on G sounds longest,
      // held with the first overlapping note's velocity from the segment start.
      {{2, 2, 8}, 36, {n(55, 2, 6, 0.6), n(38, 8, 4)}},
  };
  for (const Case& c : cases) {
    auto notes = bass;
    pb::apply_pedal_hold(notes, melody, c.times, 0, 7, 55, c.floor);
    EXPECT_EQ(notes, c.out);
  }
  auto untouched = bass;
  pb::apply_pedal_hold(untouched, melody, {}, 0, 7, 55, 36);
  EXPECT_EQ(untouched, bass);
  // No placement under a melody at 30: the segment keeps its notes, cut to it.
  const std::vector<Note> low_melody = {n(30, 0, 8)};
  auto cut = std::vector<Note>{n(48, 0, 6), n(43, 6, 4)};
  pb::apply_pedal_hold(cut, low_melody, std::vector<double>{0, 5}, 0, 7, 55, 36);
  EXPECT_EQ(cut, (std::vector<Note>{n(48, 0, 5), n(48, 5, 1), n(43, 6, 4)}));  // split at 5, not fused
}

TEST(PedalBass, FinalizationGatesAndAnchors) {
  const std::vector<Note> melody = {n(64, 0, 1), n(65, 1, 1), n(67, 2, 1), n(64, 3, 1),
                                    n(62, 4, 1), n(60, 5, 1), n(62, 6, 1), n(60, 7, 2)};
  const std::vector<ChordStateRecord> chords = {{0, "I"}, {4, "V"}, {7, "I"}};
  // A restless line off the pedal classes.
  OutputHarmonyVoice v{"harmony-1", {}};
  const double line[] = {53, 57, 55, 52, 55, 53, 50, 48};
  for (std::size_t i = 0; i < 8; ++i) v.notes.push_back(n(line[i], static_cast<double>(i), i == 7 ? 2 : 1, 0.7));
  pb::PedalBassBelowFinalizationArgs args;
  args.tonic = 0;
  args.chordStates = chords;
  args.preset = "pedal-bass";
  args.placement = "below";
  args.melodyNotes = melody;
  args.harmonyMinPitchBass = 28;
  const auto run = [&](pb::PedalBassBelowFinalizationArgs a, std::size_t count) {
    std::vector<OutputHarmonyVoice> voices = {v};
    pb::run_output_adapter_pedal_bass_below_finalization_passes(voices, count, a);
    return voices;
  };
  const auto out = run(args, 1);
  ASSERT_FALSE(out[0].notes.empty());
  EXPECT_LT(out[0].notes.size(), v.notes.size());
  for (const auto& x : out[0].notes) {
    const double cls = std::fmod(x.pitch, 12.0);
    EXPECT_TRUE(cls == 0 || cls == 7) << x.pitch;
    EXPECT_LE(x.pitch, 55);
  }
  auto other = args;
  other.preset = "basic-triads";
  EXPECT_EQ(run(other, 1)[0], v);
  auto above = args;
  above.placement = "above";
  EXPECT_EQ(run(above, 1)[0], v);
  EXPECT_EQ(run(args, 2)[0], v);
  auto no_melody = args;
  no_melody.melodyNotes = {};
  EXPECT_EQ(run(no_melody, 1)[0], v);
  // A melody at or below the floor leaves no finite anchor path: the notes keep their classes.
  auto high_floor = args;
  high_floor.harmonyMinPitchBass = 64;
  const auto stuck = run(high_floor, 1);
  EXPECT_EQ(pitches(stuck[0].notes).front(), 53);
  // An empty voice stays empty.
  std::vector<OutputHarmonyVoice> empty = {OutputHarmonyVoice{"harmony-1", {}}};
  const std::vector<double> holds = {0, 4};
  auto with_holds = args;
  with_holds.strongPhraseStartTimes = std::span<const double>(holds);
  pb::run_output_adapter_pedal_bass_below_finalization_passes(empty, 1, with_holds);
  EXPECT_TRUE(empty[0].notes.empty());
}
