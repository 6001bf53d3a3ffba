// Same-side density cleanup, voice ordering and the final same-side voice order.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "adapter/output_adapter_final_same_side_voice_order.hpp"
#include "adapter/output_adapter_same_side_density_cleanup.hpp"
#include "adapter/output_adapter_voice_ordering.hpp"
#include "support/guard_test_support.hpp"

namespace {

namespace sd = harmony_core::engine::output_adapter_same_side_density_cleanup;
namespace vo = harmony_core::engine::output_adapter_voice_ordering;
namespace fo = harmony_core::engine::output_adapter_final_same_side_voice_order;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using Lines = std::vector<std::vector<double>>;

using guard_test::ids;
using guard_test::line;
using guard_test::pitches;
using guard_test::voices_of;

TEST(SameSideDensityCleanup, SeparatesTheClashesEachPresetKnows) {
  struct Case {
    const char* preset;
    const char* placement;
    Lines in;
    double melody;
    Lines expected;
  };
  const Case cases[] = {
      // A unison counts for every preset; 54 and 56 would rub with the other voice.
      {"close-harmony", "below", {{55}, {55}}, 72, {{55}, {53}}},
      // High whole tones: from 60 up, or from 65 up for smooth pop.
      {"basic-triads", "above", {{62}, {64}}, 60, {{62}, {65}}},
      {"smooth-pop-chords", "above", {{62}, {64}}, 60, {{62}, {64}}},
      {"smooth-pop-chords", "above", {{63}, {65}}, 60, {{63}, {66}}},
      // Low whole tones up to 57; 56 and 58 fall between the two rules.
      {"basic-triads", "below", {{52}, {50}}, 72, {{52}, {48}}},
      {"basic-triads", "below", {{58}, {56}}, 72, {{58}, {56}}},
      // Low octaves up to 55.
      {"basic-triads", "below", {{55}, {43}}, 72, {{55}, {41}}},
      {"basic-triads", "below", {{56}, {44}}, 72, {{56}, {44}}},
      // Gospel with one voice above: no high rule, so the below pair stays.
      {"gospel-voicings", "both", {{80}, {64}, {62}}, 72, {{80}, {64}, {62}}},
      // Other presets know unisons only.
      {"close-harmony", "below", {{52}, {50}}, 72, {{52}, {50}}},
  };
  for (const Case& c : cases) {
    auto voices = voices_of(c.in);
    const auto mel = line({c.melody});
    sd::SameSideDensityProbeInput in{voices, c.preset, c.placement, mel, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, 1, 36, 40, 71, 84, static_cast<double>(voices.size())};
    if (std::string(c.preset) == "gospel-voicings") in.aboveVoiceCount = 1;
    EXPECT_EQ(pitches(sd::same_side_density_cleanup_probe(in)), c.expected) << c.preset << " " << c.in[0][0];
  }
}

TEST(SameSideDensityCleanup, ChordAwarePresetsKeepTheMovedNoteInTheChord) {
  // Two voices in unison on D above G: the chord at the time limits the candidates.
  const auto run = [](const char* preset, const char* chord) {
    auto voices = voices_of({{74}, {74}});
    sd::SameSideDensityProbeInput in{voices, preset, "above", line({67}),
                                     std::vector<sd::DensityChordState>{{chord, 0}}, 0, std::nullopt, std::nullopt,
                                     99, 36, 40, 71, 84, 2};
    return pitches(sd::same_side_density_cleanup_probe(in))[1][0];
  };
  EXPECT_EQ(run("four-part-satb", "IV"), 77);  // F: 72 would be a high whole tone with 74
  EXPECT_EQ(run("four-part-satb", "V"), 71);   // B
  EXPECT_EQ(run("close-harmony", "IV"), 72);   // no chord filter and no whole-tone rule
  // A symbol outside the vocabulary gives no filter.
  EXPECT_EQ(run("basic-triads", "Q?"), 71);
}

TEST(SameSideDensityCleanup, TheLatestKnownChordByTheNoteFiltersTheCandidates) {
  // As above: under IV the moved note goes to 77, under V to 71.
  const auto run = [](std::vector<sd::DensityChordState> chords) {
    auto voices = voices_of({{74}, {74}});
    sd::SameSideDensityProbeInput in{voices, "basic-triads", "above", line({67}), std::move(chords), 0, std::nullopt,
                                     std::nullopt, 99, 36, 40, 71, 84, 2};
    return pitches(sd::same_side_density_cleanup_probe(in))[1][0];
  };
  const double nan = std::nan("");
  struct Case {
    const char* what;
    std::vector<sd::DensityChordState> chords;
    double expected;
  };
  const Case cases[] = {
      {"equal positions: the later in the list", {{"IV", 0}, {"V", 0}}, 71},
      {"equal positions, the other way", {{"V", 0}, {"IV", -0.0}}, 77},
      {"a later unknown symbol is passed over", {{"IV", 0}, {"Q?", 0}, {"Q?", 0.005}}, 77},
      {"a chord after the note's start and tolerance", {{"V", 0}, {"IV", 0.5}}, 71},
      {"a chord within the tolerance", {{"V", 0}, {"IV", 0.01}}, 77},
      {"out of order, both begun", {{"IV", 0.005}, {"V", 0}}, 77},
      {"out of order, the first not begun", {{"IV", 3}, {"V", 0}}, 71},
      {"a NaN position never begins", {{"IV", nan}, {"V", 0}}, 71},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.chords), c.expected) << c.what;
}

TEST(SameSideDensityCleanup, NeedsAMelodyTwoVoicesAndAPlacement) {
  const Lines unison = {{55}, {55}};
  auto voices = voices_of(unison);
  sd::SameSideDensityProbeInput in{voices, "close-harmony", std::nullopt, line({72}), std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, 1, 36, 40, 71, 84, 2};
  EXPECT_EQ(pitches(sd::same_side_density_cleanup_probe(in)), unison);
  in.placement = "below";
  in.melodyNotes = std::vector<Note>{};
  EXPECT_EQ(pitches(sd::same_side_density_cleanup_probe(in)), unison);
  // An above count past the voice count leaves every voice in the above group.
  in.placement = "both";
  in.aboveVoiceCount = 5;
  in.melodyNotes = line({50});
  EXPECT_EQ(pitches(sd::same_side_density_cleanup_probe(in)), (Lines{{55}, {53}}));
}

TEST(SameSideDensityCleanup, TheDescendingSweepMovesTheEarlierVoiceWhenTheLaterCannot) {
  // Voice 1 is the bass, boxed at 55 by its floor and the below ceiling, so
  // the ascending sweep leaves the unison; the descending sweep moves voice 0.
  struct Case {
    const char* preset;
    double expected;
  };
  const Case cases[] = {
      {"close-harmony", 53},  // 54 rubs with 55
      {"basic-triads", 52},   // 53 would also be a low whole tone
  };
  for (const Case& c : cases) {
    auto voices = voices_of({{55}, {55}});
    sd::SameSideDensityProbeInput in{voices, c.preset, "below", line({72}), std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, 1, 55, 40, 55, 84, 2};
    EXPECT_EQ(pitches(sd::same_side_density_cleanup_probe(in)), (Lines{{c.expected}, {55}})) << c.preset;
  }
}

TEST(VoiceOrdering, SortsByMeanDistanceRenamesAndOrdersNeighboursOnce) {
  // Means from the first melody note 78: 2.5, 0.5, 5.
  auto voices = voices_of({{74, 77}, {79, 78}, {76, 70}});
  voices[0].id = "b";
  voices[1].id = "a";
  voices[2].id = "c";
  const auto out = vo::run_output_adapter_voice_ordering_passes(voices, line({78, 70}), "above", std::nullopt);
  EXPECT_EQ(ids(out), (std::vector<std::string>{"harmony-1", "harmony-2", "harmony-3"}));
  // At time 0 the pitches read 79, 74, 76 after the sort and end in order;
  // at time 1, 78, 77, 70, one pass over the pairs leaves 77, 70, 78.
  EXPECT_EQ(pitches(out), (Lines{{74, 77}, {76, 70}, {79, 78}}));
}

TEST(VoiceOrdering, PlacementDecidesSortingAndWhichPairsAreOrdered) {
  const auto mel = line({60});
  // "both" keeps order and ids; the pair across the sides is never exchanged.
  auto voices = voices_of({{72}, {70}, {50}, {55}});
  auto out = vo::run_output_adapter_voice_ordering_passes(voices, mel, "both", 2);
  EXPECT_EQ(pitches(out), (Lines{{70}, {72}, {55}, {50}}));
  EXPECT_EQ(out[0].id, "harmony-1");
  out = vo::run_output_adapter_voice_ordering_passes(voices, mel, "both", 0);
  EXPECT_EQ(pitches(out), (Lines{{72}, {70}, {55}, {50}}));
  // No placement: sorted and renamed, no pair step; a voice without notes goes last.
  auto loose = voices_of({{}, {50}, {69}});
  loose[2].id = "x";
  out = vo::run_output_adapter_voice_ordering_passes(loose, line({70}), std::nullopt, std::nullopt);
  EXPECT_EQ(pitches(out), (Lines{{69}, {50}, {}}));
  EXPECT_EQ(ids(out), (std::vector<std::string>{"harmony-1", "harmony-2", "harmony-3"}));
  // Below: the first voice of each pair ends at least as high.
  out = vo::run_output_adapter_voice_ordering_passes(voices_of({{40}, {52}}), std::vector<Note>{}, "below",
                                                     std::nullopt);
  EXPECT_EQ(pitches(out), (Lines{{52}, {40}}));
}

TEST(FinalSameSideVoiceOrder, SortsEachSideOutwardFromTheMelodyNote) {
  auto voices = voices_of({{76}, {72}, {48}, {55}, {67}});
  fo::normalize_final_same_side_voice_order(voices, 5, "both", 2, line({67}));
  EXPECT_EQ(pitches(voices), (Lines{{72}, {76}, {55}, {48}, {67}}));  // the unison stays
  // A long note is compared at every melody note it sounds under.
  std::vector<OutputHarmonyVoice> held = {{"harmony-1", {Note{76, 0, 2, {}, {}}}},
                                          {"harmony-2", {Note{72, 0, 1, {}, {}}, Note{70, 1, 1, {}, {}}}}};
  fo::normalize_final_same_side_voice_order(held, 2, "above", std::nullopt, line({60, 60}));
  EXPECT_EQ(pitches(held), (Lines{{70}, {76, 72}}));
  // Nothing sounds at the window's start in voice 0: its first note struck
  // inside the window takes part, not the later one. Voice 2 starts when the
  // window ends and takes no part.
  std::vector<OutputHarmonyVoice> late = {{"harmony-1", {Note{76, 0.5, 0.5, {}, {}}, Note{79, 1, 1, {}, {}}}},
                                          {"harmony-2", {Note{72, 0, 2, {}, {}}}},
                                          {"harmony-3", {Note{70, 2, 1, {}, {}}}}};
  fo::normalize_final_same_side_voice_order(late, 3, "above", std::nullopt, std::vector<Note>{Note{60, 0, 2, {}, {}}});
  EXPECT_EQ(pitches(late), (Lines{{72, 79}, {76}, {70}}));
  // A zero-length melody note still has a window.
  std::vector<OutputHarmonyVoice> tiny = voices_of({{76}, {72}});
  fo::normalize_final_same_side_voice_order(tiny, 2, "above", std::nullopt, std::vector<Note>{Note{60, 0, 0, {}, {}}});
  EXPECT_EQ(pitches(tiny), (Lines{{72}, {76}}));
}

TEST(FinalSameSideVoiceOrder, WithoutAMelodySortsGroupsByIndex) {
  struct Case {
    std::optional<std::string> placement;
    std::optional<double> above;
    Lines expected;
  };
  const Case cases[] = {
      {"above", 2, {{60, 50}, {70, 70}, {65, 40}}},  // voice 2 is not touched
      {"both", std::nullopt, {{70, 50}, {65, 70}, {60, 40}}},
      {"sideways", std::nullopt, {{70, 70}, {65, 50}, {60, 40}}},
      {"below", std::nullopt, {{70, 70}, {65, 50}, {60, 40}}},
      {std::nullopt, std::nullopt, {{70, 50}, {60, 70}, {65, 40}}},  // no placement: nothing
  };
  for (const Case& c : cases) {
    auto voices = voices_of({{70, 50}, {60, 70}, {65, 40}});
    std::optional<std::string_view> placement;
    if (c.placement) placement = *c.placement;
    fo::normalize_final_same_side_voice_order(voices, 3, placement, c.above, {});
    EXPECT_EQ(pitches(voices), c.expected) << c.placement.value_or("-");
  }
  auto with_empty = voices_of({{70}, {}});
  fo::normalize_final_same_side_voice_order(with_empty, 2, "above", std::nullopt, {});
  EXPECT_EQ(pitches(with_empty), (Lines{{70}, {}}));
}

}  // namespace

// The overlap partner found among the notes the spans allow against the
// partner weighed over every note: overlaps just over the 1e-6 floor, equal
// starts, gaps (the nearest start), a negative duration, a note outlasting
// its neighbours and a NaN duration (both keep every note), NaN times, notes
// struck together.
TEST(VoiceOrdering, OverlapPartnerWithSpansAsWithout) {
  namespace ns = harmony_core::engine::note_spans;
  const char* lists[] = {
      "[[60,0,1],[62,1,1],[64,2,1],[65,3,1]]",
      "[[60,0,1.000002],[62,1,0.5],[64,1,0.5],[65,1.5,1],[67,4,1]]",
      "[[60,0,4],[62,1,1],[64,2,1]]",
      "[[60,0,1],[62,1,1],[64,2,1]]",  // the second duration made NaN below
      "[[60,0.5,0.25]]",
      "[[60,0,1],[62,0,1],[64,0,1],[65,0,1.5],[67,0,1.5],[69,0,2],[71,0.5,2]]",  // struck together
  };
  std::vector<std::pair<double, double>> windows = {{std::nan(""), 1}, {0, std::nan("")}, {2, -1}, {9, 1}, {-5, 1}};
  for (double s = -0.5; s <= 5; s += 0.125)
    for (const double d : {0.0, 1e-6, 0.5, 1.0, 2.5}) windows.push_back({s, d});
  for (const char* list : lists) {
    std::vector<Note> notes = guard_test::melody(list);
    if (list == lists[3]) notes[1].duration = std::nan("");
    const ns::NoteSpans spans(notes);
    EXPECT_EQ(spans.ordered(), list != lists[2] && list != lists[3]) << list;
    for (const auto& [start, duration] : windows)
      EXPECT_EQ(vo::overlap_partner(notes, spans, start, duration), vo::overlap_partner(notes, start, duration))
          << list << " at " << start << " for " << duration;
  }
  // Spans of another list are not used.
  const std::vector<Note> two = guard_test::melody("[[60,0,1],[62,1,1]]");
  EXPECT_EQ(vo::overlap_partner(two, ns::NoteSpans(guard_test::melody("[[60,0,1]]")), 1, 1), 1u);
  EXPECT_EQ(vo::overlap_partner({}, ns::NoteSpans({}), 0, 1), std::nullopt);
}

// Spans over ends a pass chooses (a zero-length note sounding 0.01): every
// note outside the range fails the window test the passes scan with, on
// ordered lists, equal starts, zero and negative lengths, a note outlasting
// its neighbours, NaN times and NaN bounds.
TEST(VoiceOrdering, SpansWithChosenEndsLeaveOutOnlyNotesOutsideTheWindow) {
  namespace ns = harmony_core::engine::note_spans;
  const auto end_of = [](const Note& n) { return n.start + (n.duration > 0 ? n.duration : 0.01); };
  const char* lists[] = {
      "[[60,0,1],[62,1,0],[64,1,1],[65,2,-1],[67,2.005,1]]",
      "[[60,0,1],[62,1,1],[64,1,1],[65,2,1]]",
      "[[60,0,4],[62,1,1],[64,2,1]]",
      "[[60,0,1],[62,1,1],[64,2,1]]",  // the second start made NaN below
  };
  std::vector<std::pair<double, double>> windows = {{std::nan(""), 1}, {0, std::nan("")}, {2, 1}};
  for (double a = -0.5; a <= 4; a += 0.125)
    for (const double w : {0.0, 0.005, 0.5, 1.0, 2.5}) windows.push_back({a + 1e-6, a + w - 1e-6});
  for (const char* list : lists) {
    std::vector<Note> notes = guard_test::melody(list);
    if (list == lists[3]) notes[1].start = std::nan("");
    const ns::NoteSpans spans(notes, end_of);
    EXPECT_EQ(spans.ordered(), list != lists[2] && list != lists[3]) << list;
    for (const auto& [a, b] : windows) {
      const auto [first, last] = spans.overlapping(a, b);
      for (std::size_t k = 0; k < notes.size(); ++k) {
        if (first <= k && k < last) continue;
        EXPECT_FALSE(notes[k].start < b && end_of(notes[k]) > a) << list << " note " << k << " in " << a << ", " << b;
      }
    }
  }
}

// The note that speaks for a window, found by binary search, against the
// walk over every note that the passes made: notes struck together (all at
// one time, and a chain of starts each within the tolerance of the one
// before), zero and negative lengths, a note outlasting its neighbours
// (not ordered: the walk stays), notes struck before and inside the window.
TEST(VoiceOrdering, TheSpeakingNoteOfAWindowAsTheWalkFindsIt) {
  namespace ns = harmony_core::engine::note_spans;
  constexpr double kEps = 1e-6;
  const auto end_of = [](const Note& n) { return n.start + (n.duration > 0 ? n.duration : 0.01); };
  const auto walk = [&](const std::vector<Note>& notes, double s, double e) {
    std::optional<std::size_t> pick;
    for (std::size_t k = 0; k < notes.size(); ++k) {
      const Note& n = notes[k];
      if (!(n.start < e - kEps && end_of(n) > s + kEps)) continue;
      if (!pick) {
        pick = k;
        continue;
      }
      const double p = notes[*pick].start;
      const bool started = n.start <= s + kEps;
      const bool pick_started = p <= s + kEps;
      if ((started && !pick_started) || (started && pick_started && n.start > p + kEps) ||
          (!started && !pick_started && n.start < p - kEps))
        pick = k;
    }
    return pick;
  };
  std::vector<std::vector<Note>> lists = {
      guard_test::melody("[[60,0,1],[62,1,1],[64,2,1],[65,3,1]]"),
      guard_test::melody("[[60,0,1],[62,1,0],[64,1,1],[65,2,-1],[67,2.005,1]]"),
      guard_test::melody("[[60,0,1],[62,0.5,1],[64,0.5,1.5],[65,1,2]]"),
      guard_test::melody("[[60,0,4],[62,1,1],[64,2,1]]"),
  };
  std::vector<Note> together;
  std::vector<Note> chained;
  for (int k = 0; k < 200; ++k) {
    together.push_back(Note{60.0 + k % 12, 0, 1, {}, {}});
    chained.push_back(Note{60.0 + k % 12, k * 0.6e-6, 1 + k * 0.6e-6, {}, {}});
  }
  lists.push_back(together);
  lists.push_back(chained);
  std::vector<std::pair<double, double>> windows = {{0, 1}, {0, 0.01}, {1e-4, 1}};
  for (double s = -0.5; s <= 4; s += 0.125)
    for (const double w : {0.005, 0.5, 1.0, 2.5}) windows.push_back({s, s + w});
  for (std::size_t l = 0; l < lists.size(); ++l) {
    const std::vector<Note>& notes = lists[l];
    const ns::NoteSpans spans(notes, end_of);
    EXPECT_EQ(spans.ordered(), l != 3) << "list " << l;
    if (!spans.ordered()) continue;
    for (const auto& [s, e] : windows) {
      ASSERT_TRUE(spans.bounds_exactly(s + kEps, e - kEps));
      const auto [first, last] = spans.overlapping(s + kEps, e - kEps);
      EXPECT_EQ(spans.speaking(first, last, s + kEps, kEps), walk(notes, s, e)) << "list " << l << " at " << s << ", " << e;
    }
  }
  EXPECT_FALSE(ns::NoteSpans(lists[0]).bounds_exactly(std::nan(""), 1));
}
