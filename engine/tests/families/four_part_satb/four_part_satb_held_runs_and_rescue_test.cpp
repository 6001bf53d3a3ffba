// Two late four-part passes of the dispatcher: held runs of one melody pitch
// over one chord get one voicing when the export score allows it, and the
// lower voice of the tenor split holds its pitch to leave parallel perfects.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "families/four_part_satb/output_adapter_four_part_satb_held_run_flattener.hpp"
#include "families/four_part_satb/output_adapter_four_part_satb_tenor_split_anchored_lower_rescue.hpp"

namespace flat = harmony_core::engine::output_adapter_four_part_satb_held_run_flattener;
namespace rescue = harmony_core::engine::output_adapter_four_part_satb_tenor_split_anchored_lower_rescue;
using harmony_core::types::Note;
using Voice = harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using Voices = std::vector<Voice>;

namespace {

using Voicing = std::vector<double>;  // one pitch per voice

// Turns a list of positions into one note list per voice: note i of voice v starts at beat i,
// lasts one beat and takes positions[i][v]. The list must not be empty, and no voicing may be
// shorter than the first, which sets the number of voices.
Voices voices_of(const std::vector<Voicing>& positions) {
  Voices out(positions.front().size());
  for (std::size_t i = 0; i < positions.size(); ++i)
    for (std::size_t v = 0; v < out.size(); ++v)
      out[v].notes.push_back(Note{positions[i][v], static_cast<double>(i), 1, {}, {}});
  return out;
}

// The inverse of voices_of. The first voice's note count sets the number of positions, so no later
// voice may have more notes than it.
std::vector<Voicing> voicings_of(const Voices& voices) {
  std::vector<Voicing> out(voices.front().notes.size());
  for (const auto& v : voices)
    for (std::size_t i = 0; i < v.notes.size(); ++i) out[i].push_back(v.notes[i].pitch);
  return out;
}

const Voicing A{64, 60, 48};
const Voicing B{67, 64, 48};

}  // namespace

TEST(SatbHeldRuns, TheMostFrequentVoicingHoldsTheRunWhenTheScoreAllows) {
  using Score = std::function<double(const Voices&)>;
  const Score constant = [](const Voices&) { return 0.0; };
  // Rises as soon as the last position of a five-position run is rewritten.
  const Score last_position_matters = [](const Voices& v) { return v[0].notes[4].pitch == 64 ? 1.0 : 0.0; };
  const Score any_change_rises = [](const Voices& v) { return v[0].notes[1].pitch == 64 ? 1.0 : 0.0; };
  const std::vector<double> c{0, 4, 7};
  const Voicing D{62, 60, 48};       // holds the D that the chord lacks
  // All three tones are in the case's chord list 9, 0, 4, 7, but the G (class 7) is not in the
  // triad 9, 0, 4 that root 9 and quality minor give. The case shows that the triad, where known,
  // decides over the list.
  const Voicing Am{67, 64, 57};      // G, E, A
  struct Case {
    const char* name;
    std::vector<std::vector<double>> chords;
    std::optional<double> root;
    std::optional<std::string> quality;
    std::vector<Voicing> given;
    Score score;
    std::vector<Voicing> expected;
    // The count pins down how far the pass went: 0 when no run was worth weighing, 1 when the
    // present score was taken and the target then refused, 2 for before and after one rewrite, 3
    // when a shorter rewrite was weighed as well.
    int score_calls;
  };
  // Each case needs as many chord lists as voicings. In the five-position case A leads B by three
  // to two; writing A everywhere lifts the score from 0 to 1 at position 4, so that is undone and
  // only positions 1 to 3 are rewritten. A run of three gets no second try, and the two positions
  // before a missing chord list are not weighed at all.
  const Case cases[] = {
      {"A,B,A,A: A holds; chord lists equal up to order, octave and repeats",
       {{67, 60, 64}, {60, 64, 67, 72}, c, c}, {}, {}, {A, B, A, A}, constant, {A, A, A, A}, 2},
      {"A,B,B,A: equal counts, the first voicing wins", {c, c, c, c}, {}, {}, {A, B, B, A}, constant, {A, A, A, A}, 2},
      {"one voicing: nothing to do and no score", {c, c, c, c}, {}, {}, {A, A, A, A}, constant, {A, A, A, A}, 0},
      {"a position without chord facts breaks the run", {c, c, {}, c}, {}, {}, {A, B, A, A}, constant,
       {A, B, A, A}, 0},
      {"a target outside the chord rewrites nothing", {c, c, c, c}, {}, {}, {D, B, D, D}, constant, {D, B, D, D}, 1},
      {"a target outside the minor triad rewrites nothing", {{9, 0, 4, 7}, {9, 0, 4, 7}, {9, 0, 4, 7}, {9, 0, 4, 7}},
       9.0, "minor", {Am, B, Am, Am}, constant, {Am, B, Am, Am}, 1},
      {"a rise over five positions: undone, the inner three stand", {c, c, c, c, c}, {}, {}, {A, B, A, A, B},
       last_position_matters, {A, A, A, A, B}, 3},
      {"a rise over three positions: undone, no retry", {c, c, c}, {}, {}, {A, B, A}, any_change_rises, {A, B, A}, 2},
  };
  for (const auto& k : cases) {
    Voices voices = voices_of(k.given);
    std::vector<Note> melody;
    for (std::size_t i = 0; i < k.given.size(); ++i) melody.push_back(Note{67, static_cast<double>(i), 1, {}, {}});
    const std::vector<std::optional<double>> roots(k.given.size(), k.root);
    const std::vector<std::optional<std::string>> qualities(k.given.size(), k.quality);
    int calls = 0;
    flat::HeldRunFlattenerArgs args;
    args.melodyNotes = melody;
    args.preset = "four-part-satb";
    args.chordPitchClassesByPosition = std::span<const std::vector<double>>(k.chords);
    args.chordRoots = std::span<const std::optional<double>>(roots);
    args.chordQualities = std::span<const std::optional<std::string>>(qualities);
    args.heldRunScoreCallback = [&](const Voices& v, std::size_t) {
      ++calls;
      return k.score(v);
    };
    flat::run_output_adapter_four_part_satb_held_run_flattener_pass(voices, voices.size(), args);
    EXPECT_EQ(voicings_of(voices), k.expected) << k.name;
    EXPECT_EQ(calls, k.score_calls) << k.name;
  }
}

// A score that sums over melody windows and neighbouring pairs of them, as
// the export checks do, is weighed on the windows a change reaches; the
// result must be the one the whole score gives, also where a voice note
// spans two windows or the melody overlaps itself.
TEST(SatbHeldRuns, WeighingTheReachedWindowsKeepsTheWholeScoresResult) {
  const auto pitch_at = [](const Voice& v, double t) {
    for (const auto& note : v.notes)
      if (note.start <= t && t < note.start + note.duration) return note.pitch;
    return 0.0;
  };
  // Adds one for each window where the voices are 4 semitones apart, and one for each neighbouring
  // pair where both move by the same nonzero interval. 60 over 55, then 62 over 57, scores 1: both
  // gaps are 5, but both voices rise by 2. Sampling half a beat in keeps clear of note borders,
  // which lie on whole beats.
  const auto window_score = [&](const Voices& v, const std::vector<Note>& melody, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t w = from; w < to; ++w) {
      const double t = melody[w].start + 0.5;
      if (pitch_at(v[0], t) - pitch_at(v[1], t) == 4) ++sum;
      // The pair that joins window from - 1 to from is left out, so a range shows the whole effect
      // of a change only if it also takes in the windows just before and after it.
      if (w == from) continue;
      const double t0 = melody[w - 1].start + 0.5;
      const double a = pitch_at(v[0], t) - pitch_at(v[0], t0);
      const double b = pitch_at(v[1], t) - pitch_at(v[1], t0);
      if (a != 0 && a == b) ++sum;
    }
    return sum;
  };
  std::mt19937 random(7);
  // Every pitch in the choices belongs to this one list, which is used for all positions, so no
  // voicing is refused for its tones.
  const std::vector<double> c{0, 2, 4, 5, 7, 9, 11};
  const Voicing choices[] = {{60, 55}, {62, 57}, {64, 60}, {65, 60}};
  for (const double span : {1.0, 2.0}) {
    for (const bool overlapping : {false, true}) {
      for (int round = 0; round < 20; ++round) {
        const std::size_t n = 40;
        std::vector<Voicing> given;
        for (std::size_t i = 0; i < n; ++i) given.push_back(choices[random() % 4]);
        Voices voices = voices_of(given);
        // At span 2 note i runs from beat 2i to 2i + 2 and so covers two melody onsets; the melody
        // below then has 80 notes against 40 per voice.
        for (auto& v : voices)
          for (std::size_t i = 0; i < n; ++i) v.notes[i].start = static_cast<double>(i) * span, v.notes[i].duration = span;
        std::vector<Note> melody;
        for (std::size_t i = 0; i < static_cast<std::size_t>(static_cast<double>(n) * span); ++i) {
          // Two times in three the previous pitch is repeated, which makes held runs; otherwise a
          // pitch from 60 to 71 is drawn. The test of i comes first because melody.back() needs a
          // note to be there.
          const double pitch = i > 0 && random() % 3 != 0 ? melody.back().pitch : 60.0 + static_cast<double>(random() % 12);
          melody.push_back(Note{pitch, static_cast<double>(i), overlapping && i % 7 == 3 ? 3.0 : 1.0, {}, {}});
        }
        const std::vector<std::vector<double>> chords(n, c);
        flat::HeldRunFlattenerArgs args;
        args.melodyNotes = melody;
        args.preset = "four-part-satb";
        args.chordPitchClassesByPosition = std::span<const std::vector<double>>(chords);
        args.heldRunScoreCallback = [&](const Voices& v, std::size_t) {
          return window_score(v, melody, 0, melody.size());
        };
        // The copy is taken before either run because both edit in place. This run has the whole
        // score only and serves as the reference; the second gets the same arguments plus the
        // range callback.
        Voices whole = voices;
        flat::run_output_adapter_four_part_satb_held_run_flattener_pass(whole, whole.size(), args);
        args.heldRunRangeScoreCallback = [&](const Voices& v, std::size_t, std::size_t from, std::size_t to) {
          return window_score(v, melody, from, to);
        };
        flat::run_output_adapter_four_part_satb_held_run_flattener_pass(voices, voices.size(), args);
        EXPECT_EQ(voicings_of(voices), voicings_of(whole)) << "span " << span << " overlap " << overlapping;
      }
    }
  }
}

TEST(SatbHeldRuns, OnlyFourPartRequestsWithTwoVoicesAreFlattened) {
  const std::vector<std::vector<double>> chords(4, std::vector<double>{0, 4, 7});
  std::vector<Note> melody;
  for (int i = 0; i < 4; ++i) melody.push_back(Note{67, static_cast<double>(i), 1, {}, {}});
  for (const auto& [preset, voice_count] : {std::pair{"close-harmony", 3}, std::pair{"four-part-satb", 1}}) {
    std::vector<Voicing> given{A, B, A, A};
    if (voice_count == 1)
      for (auto& v : given) v.resize(1);
    Voices voices = voices_of(given);
    flat::HeldRunFlattenerArgs args;
    args.melodyNotes = melody;
    args.preset = preset;
    args.chordPitchClassesByPosition = std::span<const std::vector<double>>(chords);
    flat::run_output_adapter_four_part_satb_held_run_flattener_pass(voices, voices.size(), args);
    EXPECT_EQ(voicings_of(voices), given) << preset << " " << voice_count;
  }
}

TEST(SatbTenorSplitRescue, TheLowerVoiceHoldsWhereItStillFits) {
  struct Case {
    const char* name;
    double pu, cu, pl, cl, m0, m1;
    std::vector<double> chord;
    double expected_lower;
  };
  // The first two cases differ in the chord alone: the voices go from 72 over 60 to 74 over 62,
  // two octaves in a row, and the held 60 is class 0, found in 0, 4, 7 but not in 7, 11, 2. In the
  // fifth, 59 is a chord tone under the melody's 62, yet 65 - 59 is 6, so the lower voice still
  // goes to 53.
  const Case cases[] = {
      {"octaves up, the held C is no tone of G major", 72, 74, 60, 62, 65, 67, {7, 11, 2}, 62},
      {"octaves up over C major: the lower voice holds C", 72, 74, 60, 62, 65, 67, {0, 4, 7}, 60},
      {"fifths up over A minor: the lower voice holds C", 67, 69, 60, 62, 64, 65, {9, 0, 4}, 60},
      {"contrary motion into a fifth", 67, 74, 60, 55, 64, 65, {7, 11, 2}, 55},
      {"holding would leave a tritone under the upper voice", 71, 65, 59, 53, 64, 62, {7, 11, 2}, 53},
      {"the melody must lie between the held pitch and the upper voice", 72, 74, 60, 62, 65, 76, {0, 4, 7}, 62},
  };
  for (const auto& k : cases) {
    Voices voices(2);
    voices[0].notes = {Note{k.pu, 0, 1, {}, {}}, Note{k.cu, 1, 1, {}, {}}};
    voices[1].notes = {Note{k.pl, 0, 1, {}, {}}, Note{k.cl, 1, 1, {}, {}}};
    const std::vector<Note> melody{Note{k.m0, 0, 1, {}, {}}, Note{k.m1, 1, 1, {}, {}}};
    const std::vector<std::vector<double>> chords{k.chord, k.chord};
    rescue::run_final_satb_tenor_split_anchored_lower_rescue(
        voices, 2,
        {std::nullopt, "four-part-satb", "both", "tenor", melody, std::span<const std::vector<double>>(chords)});
    EXPECT_EQ(voices[1].notes[1].pitch, k.expected_lower) << k.name;
    EXPECT_EQ(voices[0].notes[1].pitch, k.cu) << k.name;
  }
}

TEST(SatbTenorSplitRescue, OtherLayoutsAreLeftAlone) {
  struct Case {
    const char* name;
    std::optional<double> above;
    const char* placement;
    const char* role;
  };
  // Each row changes one setting of the tenor layout. The notes and chord are those of the case
  // above in which the lower voice holds 60, so a 62 at the end shows that the layout kept the
  // pass from acting.
  const Case cases[] = {
      {"two above", 2.0, "both", "tenor"},
      {"placement above", std::nullopt, "above", "tenor"},
      {"alto melody", std::nullopt, "both", "alto"},
  };
  for (const auto& k : cases) {
    Voices voices(2);
    voices[0].notes = {Note{72, 0, 1, {}, {}}, Note{74, 1, 1, {}, {}}};
    voices[1].notes = {Note{60, 0, 1, {}, {}}, Note{62, 1, 1, {}, {}}};
    const std::vector<Note> melody{Note{65, 0, 1, {}, {}}, Note{67, 1, 1, {}, {}}};
    const std::vector<std::vector<double>> chords{{0, 4, 7}, {0, 4, 7}};
    rescue::run_final_satb_tenor_split_anchored_lower_rescue(
        voices, 2, {k.above, "four-part-satb", k.placement, k.role, melody, std::span<const std::vector<double>>(chords)});
    EXPECT_EQ(voices[1].notes[1].pitch, 62) << k.name;
  }
}
