#include "analysis/chordal_melody_blockers.hpp"
#include "analysis/exported_placement_truth.hpp"
#include "analysis/final_export_windowing.hpp"
#include "planning/vertical_sonority_analyzer.hpp"
#include "request/work_count.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>


namespace few = harmony_core::engine::final_export_windowing;
namespace ept = harmony_core::engine::exported_placement_truth;
namespace cmb = harmony_core::engine::chordal_melody_blockers;
namespace vsa = harmony_core::engine::vertical_sonority_analyzer;
using few::FinalExportVoiceSide;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

Note note(double pitch, double start, double duration = 1) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

constexpr auto A = FinalExportVoiceSide::Above;
constexpr auto B = FinalExportVoiceSide::Below;

}  // namespace

TEST(FinalExportWindows, VoiceSides) {
  struct Case {
    std::optional<std::string_view> placement;
    std::size_t voices;
    std::optional<double> above;
    std::vector<FinalExportVoiceSide> want;
  };
  const Case cases[] = {
      {"both", 3, std::nullopt, {A, B, B}},  {"above", 3, 1, {A, B, B}}, {"above", 3, 3, {A, A, A}},
      {"below", 2, 1, {B, B}},               {"Above", 2, 1, {A, A}},    {std::nullopt, 2, std::nullopt, {A, A}},
      {"both", 3, 1.5, {A, A, B}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(few::resolve_final_export_voice_sides(c.placement, c.voices, c.above), c.want)
        << c.placement.value_or("none") << " " << c.voices;
}

TEST(FinalExportWindows, ChoosesTheNoteSoundingAtTheMelodyOnset) {
  const std::vector<Note> melody = {note(72, 0, 2), note(74, 2, 0)};
  const std::vector<OutputHarmonyVoice> voices = {
      // Held over from before the onset beats a note starting mid-window.
      OutputHarmonyVoice{"h1", {note(60, -1, 2), note(62, 1, 1)}},
      // Two notes sounding at the onset: the later start; ends exactly at 2: not in the second window.
      OutputHarmonyVoice{"h2", {note(50, -2, 4), note(58, -0.5, 2.5)}},
      // A zero-length note at the onset of the zero-length melody note.
      OutputHarmonyVoice{"h3", {note(55, 2, 0)}},
  };
  few::BuildFinalExportWindowsInput in;
  in.melody_notes = melody;
  in.harmony_voices = voices;
  in.placement = "both";
  const std::vector<FinalExportVoiceSide> wrong_length = {A};
  in.voice_sides = std::span<const FinalExportVoiceSide>(wrong_length);
  const auto r = few::build_final_export_windows(in);
  EXPECT_EQ(r.voiceSides, (std::vector<FinalExportVoiceSide>{A, B, B}));
  ASSERT_EQ(r.windows.size(), 2u);
  ASSERT_EQ(r.windows[0].entries.size(), 3u - 1);
  EXPECT_EQ(r.windows[0].entries[0].pitch, 60);
  EXPECT_EQ(r.windows[0].entries[1].pitch, 58);
  EXPECT_EQ(r.windows[0].entries[1].gap, 14);
  EXPECT_EQ(r.windows[0].entries[1].intervalClass, 2);
  EXPECT_DOUBLE_EQ(r.windows[1].melodyEnd, 2.01);
  ASSERT_EQ(r.windows[1].entries.size(), 1u);
  EXPECT_EQ(r.windows[1].entries[0].voiceIndex, 2);
  EXPECT_DOUBLE_EQ(r.windows[1].entries[0].end, 2.01);
}


TEST(FinalExportWindows, OrderedVoicesChooseWhatTheScanChooses) {
  // Each list runs once as it is and once with a stray note at the end that
  // starts too early to sound in any window but breaks the order, so that
  // the voice is scanned: both must choose the same notes.
  const std::vector<std::vector<Note>> lists = {
      {note(60, 0), note(61, 1), note(62, 2), note(63, 3)},
      // overlapping and equal starts, a newcomer within 1e-6 of the held start
      {note(60, 0, 2), note(61, 0.5, 2), note(62, 1, 2), note(63, 1, 2), note(64, 1 + 5e-7, 2), note(65, 3, 1)},
      // zero-length notes (they last 0.01) and gaps
      {note(60, 0, 0), note(61, 0.004, 0), note(62, 1.5, 0.25), note(63, 2, 0), note(64, 4, 1)},
      // a NaN duration: never ordered, scanned either way
      {note(60, 0), note(61, 1, std::nan("")), note(62, 2)},
      {},
  };
  std::vector<Note> melody;
  for (double t = -0.5; t < 5; t += 0.25) melody.push_back(note(72, t, t < 2 ? 0.25 : 0));
  melody.push_back(note(72, 1, 0.5));
  melody.push_back(note(72, std::nan(""), 1));
  for (const auto& list : lists) {
    std::vector<Note> strayed = list;
    strayed.push_back(note(90, -100, 0.001));
    const std::vector<OutputHarmonyVoice> voices = {OutputHarmonyVoice{"h1", list},
                                                    OutputHarmonyVoice{"h2", strayed}};
    few::BuildFinalExportWindowsInput in;
    in.melody_notes = melody;
    in.harmony_voices = voices;
    const auto r = few::build_final_export_windows(in);
    ASSERT_EQ(r.windows.size(), melody.size());
    for (const auto& window : r.windows) {
      std::vector<std::pair<double, double>> chosen[2];
      for (const auto& entry : window.entries)
        chosen[static_cast<std::size_t>(entry.voiceIndex)].emplace_back(entry.pitch, entry.start);
      EXPECT_EQ(chosen[0], chosen[1]) << "list " << (&list - lists.data()) << " window " << window.noteIndex;
    }
  }
}

TEST(ExportedPlacementTruth, Verdicts) {
  const std::vector<ept::PlacementNote> melody = {{60, 0.0, std::nullopt, 1}, {64, std::nullopt, 2.0, 0}};
  const auto v = [](std::vector<double> pitches) {
    ept::PlacementVoice voice;
    double t = 0;
    for (double p : pitches) voice.notes.push_back({p, t++, std::nullopt, 1});
    return voice;
  };
  struct Case {
    const char* what;
    std::vector<ept::PlacementVoice> voices;
    std::optional<ept::ExportedPlacementOption> placement;
    std::optional<double> above;
    double mixed;
  };
  // Times 0, 1, 2: melody 60, nearest onset (1 is equally near 0 and 2: the first), and 64.
  const Case cases[] = {
      {"above, one voice silent", {v({62, 61, 65}), v({}), v({70})}, ept::ExportedPlacementOption::Above, 2, 0},
      {"both, none mixed", {v({62}), v({70}), v({50})}, ept::ExportedPlacementOption::Both, 2, 0},
      {"both with a mixed voice", {v({62, 50})}, ept::ExportedPlacementOption::Both, std::nullopt, 1},
      {"below", {v({50, 59, 63})}, ept::ExportedPlacementOption::Below, 0, 0},
      {"at the melody's pitch only", {v({60, 60, 64})}, std::nullopt, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto truth = ept::resolve_exported_placement_truth(melody, c.voices);
    EXPECT_EQ(truth.actualPlacement, c.placement) << c.what;
    EXPECT_EQ(truth.actualAboveVoiceCount, c.above) << c.what;
    EXPECT_EQ(truth.mixedVoices, c.mixed) << c.what;
  }
  EXPECT_EQ(ept::get_exported_melody_pitch_at_beat(melody, 2.00005), std::optional<double>(64));
  EXPECT_EQ(ept::get_exported_melody_pitch_at_beat(std::span<const ept::PlacementNote>(), 0), std::nullopt);
}


// The index finds the note the walk finds, in order or not: the first that
// sounds (spans of at least 0.0001 beat), else the nearest time, the first
// of equal distances; a melody out of order, with a NaN or an infinite time,
// and a time that is not finite are answered by the walk.
TEST(ExportedPlacementTruth, TheMelodyIndexFindsWhatTheWalkFinds) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const auto at = [](double time, double duration) { return ept::PlacementNote{60, time, std::nullopt, duration}; };
  const std::vector<std::vector<ept::PlacementNote>> melodies = {
      {},
      {at(0, 1)},
      // gaps, a zero span (0.0001 long) and equal distances on both sides
      {at(0, 1), at(2, 1), at(3, 0), at(5, 0.5), at(6, 2)},
      // equal times, and a long note that the next ones start inside
      {at(0, 4), at(0, 4), at(1, 4), at(2, 5), at(8, 1)},
      // times from `startTime` and the default 0
      {ept::PlacementNote{60, std::nullopt, std::nullopt, 1}, ept::PlacementNote{62, std::nullopt, 1.0, 1}, at(3, 1)},
      {at(2, 1), at(0, 1), at(4, 1)},       // out of order
      {at(0, 3), at(1, 1), at(4, 1)},       // an end that falls
      {at(0, 1), at(nan, 1), at(2, 1)},     // a NaN time
      {at(0, 1), at(1, nan), at(2, 1)},     // a NaN span
      {at(-inf, 1), at(0, 1), at(inf, 1)},  // infinite times
      {at(-0.0, 1), at(0.0, 1), at(1e300, 1)},
  };
  const std::vector<double> times = {-inf, -5, -0.0, 0, 0.5, 1, 1.5, 2, 3, 3.00005, 3.0001, 4, 4.5, 5.25,
                                     6,    7.5, 8, 9,   12, 1e300, inf, nan};
  for (std::size_t k = 0; k < melodies.size(); ++k) {
    const std::span<const ept::PlacementNote> melody(melodies[k]);
    const ept::MelodyNoteIndex index(melody);
    for (const double t : times)
      EXPECT_EQ(index.at(t), ept::melody_note_at(melody, t)) << "melody " << k << " at " << t;
  }
}

TEST(ChordalMelodyBlockers, Tests) {
  const std::vector<double> c_major = {0, 4, 7};
  EXPECT_TRUE(cmb::is_chordal_melody_blocked_pc(c_major, false, 0, 13, 0));
  EXPECT_TRUE(cmb::is_chordal_melody_blocked_pc(c_major, false, 0, 11, 0));
  EXPECT_FALSE(cmb::is_chordal_melody_blocked_pc(c_major, false, 0, 2, 0));
  EXPECT_TRUE(cmb::is_chordal_melody_blocked_pc(c_major, true, 6, 0, 0));
  EXPECT_FALSE(cmb::is_chordal_melody_blocked_pc(c_major, false, 6, 0, 0));
  EXPECT_FALSE(cmb::is_chordal_melody_blocked_pc(c_major, true, 6, 0, 4));
  const std::vector<double> with_tritone = {0, 4, 6};
  EXPECT_FALSE(cmb::is_chordal_melody_blocked_pc(with_tritone, true, 6, 0, 0));  // a chord tone: only semitones block

  const std::vector<double> with_third = {0, 4, 7};
  const std::vector<double> without_third = {0, 7};
  EXPECT_TRUE(cmb::has_blocked_third_tritone_exposure(c_major, with_third, true, 5, 4));
  EXPECT_FALSE(cmb::has_blocked_third_tritone_exposure(c_major, without_third, true, 5, 4));
  EXPECT_FALSE(cmb::has_blocked_third_tritone_exposure(c_major, with_third, true, 7, 4));
  EXPECT_FALSE(cmb::has_blocked_third_tritone_exposure(c_major, with_third, false, 5, 4));

  harmony_core::engine::work_count::reset();
  EXPECT_EQ(cmb::count_blocked_uncovered_chord_tones(c_major, without_third, false, 65, 4), 1u);
  EXPECT_EQ(cmb::count_blocked_uncovered_chord_tones(c_major, with_third, false, 65, 4), 0u);
  const auto counts = harmony_core::engine::work_count::counts();
  EXPECT_EQ(counts[14], 2u);
  EXPECT_EQ(counts[13], 1u);  // only the uncovered tone was tested

}

TEST(PresetChordAlternatives, IntensityAndSuggestions) {
  EXPECT_EQ(vsa::resolve_preset_substitution_intensity("gospel-voicings"), "adventurous");
  EXPECT_EQ(vsa::resolve_preset_substitution_intensity("smooth-pop-chords"), "moderate");
  EXPECT_EQ(vsa::resolve_preset_substitution_intensity("counterpoint"), "conservative");
  EXPECT_EQ(vsa::resolve_preset_substitution_intensity(""), "conservative");

  vsa::PresetChordAlternativeInput in{"gospel-voicings", "I", 0, false, std::nullopt};
  const auto three = vsa::suggest_preset_chord_alternatives(in);
  ASSERT_LE(three.size(), 3u);
  ASSERT_FALSE(three.empty());
  for (const auto& a : three) {
    EXPECT_TRUE(std::is_sorted(a.pitchClasses.begin(), a.pitchClasses.end()));
    EXPECT_DOUBLE_EQ(a.overlapWithCurrentRatio, a.overlapWithCurrentCount / 3);
  }
  for (std::size_t i = 0; i < three.size(); ++i)
    for (std::size_t j = i + 1; j < three.size(); ++j) EXPECT_NE(three[i].chordSymbol, three[j].chordSymbol);
  in.maxSuggestions = 0;
  EXPECT_EQ(vsa::suggest_preset_chord_alternatives(in).size(), 1u);
  EXPECT_EQ(vsa::suggest_preset_chord_alternatives(in)[0], three[0]);

}
