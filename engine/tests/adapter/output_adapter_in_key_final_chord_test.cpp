// The in-key guarantee with its census, the raised-degree pass and the
// final-note chord.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/output_adapter_final_note_chord.hpp"
#include "adapter/output_adapter_in_key_guarantee.hpp"
#include "support/guard_test_support.hpp"

namespace {

using namespace guard_test;
namespace ik = harmony_core::engine::output_adapter_in_key_guarantee;
namespace fnc = harmony_core::engine::output_adapter_final_note_chord;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;

const std::vector<double> kCMajorScale{0, 2, 4, 5, 7, 9, 11};
const std::vector<double> kAMinorScale{9, 11, 0, 2, 4, 5, 7};

rp::OutputAdapterRangeContext below_context(double upper_floor = 40) {
  return rp::from_scalars(std::string("below"), 2, std::nullopt, 0, 84, 84, 28, upper_floor);
}

ik::InKeyGuaranteeArgs in_key_args(std::string_view preset, const std::vector<harmony_core::types::Note>& melody,
                                   const std::vector<double>& scale, const std::vector<MetaChordState>& states = {},
                                   double tonic = 0, bool minor = false) {
  return ik::InKeyGuaranteeArgs{preset, melody, scale, states, below_context(), tonic, minor};
}

TEST(InKeyGuarantee, ActsOnlyWhenTheMelodyIsMostlyInKey) {
  // 100 melody notes, the first `in_key` of them in key.
  const auto melody_with = [](std::size_t in_key) {
    std::string pitches = "[";
    for (std::size_t i = 0; i < 100; ++i) pitches += std::string(i < in_key ? "60" : "61") + (i + 1 < 100 ? "," : "]");
    return line(pitches);
  };
  for (const std::size_t in_key : {84u, 85u}) {
    const auto m = melody_with(in_key);
    auto vs = lines("[[54]]");
    ik::run_in_key_guarantee_pass(vs, in_key_args("close-harmony", m, kCMajorScale));
    EXPECT_EQ(pitches(vs), (Pitches{{in_key == 85 ? 55.0 : 54.0}})) << in_key;
  }
}

TEST(InKeyGuarantee, RaisedSixthAndSeventhCountAsInKeyInMinor) {
  for (const bool minor : {true, false}) {
    auto vs = lines("[[68]]");
    const auto m = line("[72]");
    ik::run_in_key_guarantee_pass(vs, in_key_args("close-harmony", m, kAMinorScale, {}, 9, minor));
    EXPECT_EQ(vs[0].notes[0].pitch == 68, minor) << minor;
  }
}

TEST(InKeyGuarantee, ExcusedNotesStay) {
  // Against an out-of-key melody note.
  {
    auto vs = lines("[[54]]");
    const auto m = line("[61,60,60,60,60,60,60,60,60,60]");
    EXPECT_EQ(ik::run_in_key_guarantee_pass(vs, in_key_args("close-harmony", m, kCMajorScale)), 0u);
  }
  // A tone of the next chord in time order (D major after C major).
  const std::vector<MetaChordState> with_next{{0.0, "I", std::nullopt}, {1.0, "V/V", std::nullopt}};
  const std::vector<MetaChordState> alone{{0.0, "I", std::nullopt}, {1.0, "IV", std::nullopt}};
  for (const auto* states : {&with_next, &alone}) {
    auto vs = lines("[[54]]");
    const auto m = line("[60,60]");
    ik::run_in_key_guarantee_pass(vs, in_key_args("basic-triads", m, kCMajorScale, *states));
    EXPECT_EQ(vs[0].notes[0].pitch == 54, states == &with_next);
  }
  // Out of scope presets.
  auto vs = lines("[[54]]");
  const auto m = line("[60]");
  EXPECT_EQ(ik::run_in_key_guarantee_pass(vs, in_key_args("counterpoint", m, kCMajorScale)), 0u);
  EXPECT_FALSE(ik::in_scope("simple-harmony-octaves-fifths"));
  EXPECT_TRUE(ik::in_scope("pedal-bass"));
}

TEST(InKeyGuarantee, BasicTriadsPrefersAChordToneThatIsNotTheMelodyClass) {
  // F sharp under C with C major in force: G (chord tone) beats F.
  const std::vector<MetaChordState> tonic{{0.0, "I", std::nullopt}};
  auto vs = lines("[[54]]");
  const auto m = line("[60]");
  ik::run_in_key_guarantee_pass(vs, in_key_args("basic-triads", m, kCMajorScale, tonic));
  EXPECT_EQ(pitches(vs), (Pitches{{55}}));
}

TEST(InKeyGuarantee, IntervalStylesKeepTheIntervalKind) {
  // F sharp a major tenth over D: only a tenth over D may replace it.
  auto vs = voices("[[[78,0,1]]]");
  const auto m = line("[62]");
  auto args = in_key_args("simple-harmony-3rds", m, kCMajorScale);
  args.rangeContext = rp::from_scalars(std::string("above"), 1, 1.0, -1, 84, 96, 28, 40);
  ik::run_in_key_guarantee_pass(vs, args);
  EXPECT_EQ(pitches(vs), (Pitches{{77}}));
}

TEST(InKeyGuarantee, LastResortNeverLeavesTheVoiceRange) {
  // Every in-key pitch below the F sharp lies under the voice's floor 42.
  auto vs = lines("[[60],[42]]");
  const auto m = line("[43]");
  auto args = in_key_args("close-harmony", m, kCMajorScale);
  args.rangeContext = below_context(42);
  ik::run_in_key_guarantee_pass(vs, args);
  EXPECT_EQ(vs[1].notes[0].pitch, 42);
}

TEST(InKeyGuarantee, CandidatesStayInKeyOnTheirSideAndInRange) {
  const auto m = line("[60]");
  const auto args = in_key_args("close-harmony", m, kCMajorScale);
  EXPECT_EQ(ik::candidates(args, 4, 61, 60), (std::vector<double>{62, 64, 65}));
  EXPECT_EQ(ik::candidates(args, 4, 56, 60), (std::vector<double>{57, 55, 59, 53, 52}));
  for (const double c : ik::candidates(args, 12, 106, 100)) EXPECT_LE(c, 108);
  for (const double c : ik::candidates(args, 12, 23, 30)) EXPECT_GE(c, 21);
  EXPECT_TRUE(ik::candidates(args, 12, std::nan(""), 60).empty());
}

TEST(InKeyGuarantee, StateAtAndNamePcs) {
  EXPECT_EQ(ik::name_pcs("V7", 0), (std::vector<std::int64_t>{7, 11, 2, 5}));
  EXPECT_EQ(ik::name_pcs("IMaj7", 2), (std::vector<std::int64_t>{2, 6, 9, 1}));
  EXPECT_EQ(ik::name_pcs("vii°", 0), (std::vector<std::int64_t>{11, 2, 5}));
  EXPECT_TRUE(ik::name_pcs("nonsense", 0).empty());

  const std::vector<MetaChordState> timed{{4.0, "V", std::nullopt}, {0.0, "I", std::nullopt}, {std::nullopt, "IV", std::nullopt}};
  const auto at = ik::state_at(timed, 0, 4.005);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->order, (std::vector<std::size_t>{2, 1, 0}));
  EXPECT_EQ(at->position, 2u);
  EXPECT_EQ(ik::state_at(timed, 0, 3)->position, 1u);
  const std::vector<MetaChordState> untimed{{std::nullopt, "I", std::nullopt}, {std::nullopt, "V", std::nullopt}};
  EXPECT_EQ(ik::state_at(untimed, 5, 0)->position, 1u);
  EXPECT_FALSE(ik::state_at({}, 0, 0));
}

TEST(InKeyCensus, CountsLocalFaults) {
  const auto ctx = below_context();
  struct Case {
    const char* voices;
    const char* melody;
    std::size_t voice;
    std::size_t note;
    double pitch;
    ik::Song expected;
  };
  const Case cases[] = {
      // A held note: pairs within the same note measure 0.
      {"[[[60,0,3]]]", "[[72,0,1],[72,1,1],[72,2,1]]", 0, 0, 60, {}},
      // An octave and a tritone is awkward, an octave is not.
      {"[[[48,0,1],[66,1,1]]]", "[[72,0,1],[72,1,1]]", 0, 1, 66, {1, 0, 0, 0, 0, 0}},
      {"[[[48,0,1],[60,1,1]]]", "[[72,0,1],[72,1,1]]", 0, 1, 60, {}},
      // A leap of a fifth followed by a step the same way.
      {"[[[48,0,1],[55,1,1],[57,2,1]]]", "[[72,0,1],[72,1,1],[72,2,1]]", 0, 1, 55, {0, 1, 0, 0, 0, 0}},
      // A fifth under a part at 42 is low, at 43 it is not.
      {"[[[49,0,1]],[[42,0,1]]]", "[[72,0,1]]", 1, 0, 42, {0, 0, 0, 0, 1, 0}},
      {"[[[50,0,1]],[[43,0,1]]]", "[[72,0,1]]", 1, 0, 43, {}},
      // Struck together two semitones above the melody clashes (and is a low
      // second), three do not,
      // nor does a later start.
      {"[[[62,0,1]]]", "[[60,0,1]]", 0, 0, 62, {0, 0, 0, 1, 1, 0}},
      {"[[[63,0,1]]]", "[[60,0,1]]", 0, 0, 63, {}},
      {"[[[62,0.5,0.5]]]", "[[60,0,1]]", 0, 0, 62, {}},
      // Parallel octaves with the melody (by part and by rank).
      {"[[[60,0,1],[62,1,1]]]", "[[72,0,1],[74,1,1]]", 0, 1, 62, {0, 0, 2, 0, 0, 0}},
      // Out of range: above the below ceiling 84.
      {"[[[86,0,1]]]", "[[96,0,1]]", 0, 0, 86, {0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    const auto vs = voices(c.voices);
    const auto m = melody(c.melody);
    EXPECT_EQ(ik::Song::local(m, ctx, vs, ik::SongIndex(m, vs), c.voice, c.note, c.pitch), c.expected) << c.voices;
  }
  EXPECT_TRUE((ik::Song{0, 1, 0, 0, 0, 0}).no_worse_than(ik::Song{0, 1, 0, 0, 0, 0}));
  EXPECT_FALSE((ik::Song{0, 0, 0, 0, 0, 1}).no_worse_than(ik::Song{1, 1, 1, 1, 1, 0}));
}

// The census reads which note of each voice sounds at each melody note and
// which melody note is in force at each voice note from an index made once
// per pass: each must answer as the walk over every note does, for notes out
// of order, overlapping, starting together, of no, negative or NaN length,
// with NaN or infinite starts, and melody times of the same kinds.
TEST(InKeyCensus, IndexAnswersAsTheWalks) {
  using harmony_core::types::Note;
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const auto n = [](double start, double duration) { return Note{60, start, duration, {}, {}}; };
  const std::vector<Note> melody = {n(0, 1), n(1, 1),   n(0.5, 1), n(2, 1), n(3, 1), n(nan, 1),
                                    n(3, 1), n(-inf, 1), n(inf, 1), n(6, 1), n(4.999999, 1)};
  std::vector<OutputHarmonyVoice> vs(3);
  vs[0].notes = {n(0, 4), n(1, 1), n(1, 2), n(3, 0), n(2.5, -1), n(5, nan), n(nan, 2), n(4, 3)};
  vs[1].notes = {n(4, 1), n(0, 1), n(2, 2), n(-inf, inf), n(1, 0.5)};
  vs[2].notes = {};
  const auto sounding = [](const std::vector<Note>& notes, double t) {
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < notes.size(); ++k)
      if (notes[k].start <= t && t < notes[k].start + notes[k].duration &&
          (!found || notes[k].start > notes[*found].start))
        found = k;
    return found;
  };
  const auto in_force = [&](double t) {
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < melody.size(); ++k)
      if (melody[k].start <= t + 1e-6) found = k;
    return found;
  };
  const ik::SongIndex index(melody, vs);
  for (std::size_t v = 0; v < vs.size(); ++v) {
    std::size_t entries = 0;
    for (std::size_t p = 0; p < melody.size(); ++p) {
      const auto want = sounding(vs[v].notes, melody[p].start + 1e-6);
      EXPECT_EQ(index.sounding(v, p), want) << "voice " << v << " at melody note " << p;
      if (!want) continue;
      ASSERT_LT(entries, index.line(v).size());
      EXPECT_EQ(index.line(v)[entries].position, p);
      EXPECT_EQ(index.line(v)[entries].note, *want);
      const auto places = index.places(v, *want);
      EXPECT_NE(std::find(places.begin(), places.end(), entries), places.end());
      ++entries;
    }
    EXPECT_EQ(index.line(v).size(), entries);
    for (std::size_t k = 0; k < vs[v].notes.size(); ++k)
      EXPECT_EQ(index.melody_in_force(v, k), in_force(vs[v].notes[k].start)) << "voice " << v << " note " << k;
  }
}

// The chord state in force by time, from the order made once, as the walk
// from the second state on finds it: with none, one or two untimed states,
// ties, and times before, on, between and after the starts.
TEST(InKeyGuarantee, StateTableAnswersAsTheWalk) {
  const std::vector<std::vector<MetaChordState>> lists = {
      {{4.0, "V", std::nullopt}, {0.0, "I", std::nullopt}, {std::nullopt, "IV", std::nullopt}},
      {{0.0, "I", std::nullopt}, {2.0, "IV", std::nullopt}, {2.0, "V", std::nullopt}, {5.0, "I", std::nullopt}},
      {{std::nullopt, "I", std::nullopt}, {1.0, "V", std::nullopt}, {std::nan(""), "IV", std::nullopt},
       {std::nullopt, "ii", std::nullopt}},
      {{3.0, "I", std::nullopt}},
      {{std::nullopt, "I", std::nullopt}, {std::nullopt, "V", std::nullopt}},
  };
  for (const auto& states : lists) {
    const ik::StateAtTable table(states);
    for (const double time : {-1.0, 0.0, 1.0, 1.995, 2.0, 3.0, 4.995, 5.0, 9.0, std::nan("")}) {
      for (const std::size_t melody_index : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        const auto at = ik::state_at(states, melody_index, time);
        ASSERT_TRUE(at);
        EXPECT_EQ(table.position(melody_index, time), at->position) << states.size() << " states at " << time;
        // The walk: from the second state in order, while each is timed and begun.
        std::size_t walked = 0;
        const bool timed = std::any_of(states.begin(), states.end(),
                                       [](const MetaChordState& s) { return s.position && std::isfinite(*s.position); });
        if (!timed) walked = std::min(states.size() - 1, melody_index);
        for (std::size_t k = 1; timed && k < at->order.size(); ++k) {
          const auto& p = states[at->order[k]].position;
          if (!p || !std::isfinite(*p) || !(*p <= time + 0.01)) break;
          walked = k;
        }
        EXPECT_EQ(at->position, walked) << states.size() << " states at " << time;
      }
    }
  }
}

// ---- raised degrees ----

Pitches run_raised(std::string_view voice_text, std::string_view melody_text, const std::vector<double>& scale,
                   double tonic, double floor = 28) {
  auto vs = voices(voice_text);
  const auto m = melody(melody_text);
  ik::run_fifths_octaves_raised_degree_pass(vs, {m, scale, tonic, floor});
  return pitches(vs);
}

TEST(RaisedDegree, MovesOffScaleNotesAgainstARaisedDegree) {
  const char* g_sharp = "[[68,0,1]]";
  // B flat under G sharp: D sharp and C sharp are off the scale, the octave G sharp is taken.
  EXPECT_EQ(run_raised("[[[58,0,1]]]", g_sharp, kAMinorScale, 9), (Pitches{{56}}));
  // The octave held by another voice on the same side: the next octave.
  EXPECT_EQ(run_raised("[[[58,0,1]],[[56,0,1]]]", g_sharp, kAMinorScale, 9), (Pitches{{44}, {56}}));
  // That one under the floor: nothing free, the note stays.
  EXPECT_EQ(run_raised("[[[58,0,1]],[[56,0,1]]]", g_sharp, kAMinorScale, 9, 45), (Pitches{{58}, {56}}));
  // Equal distance: the candidate nearer the melody (F sharp above: B 71 over F sharp 78).
  EXPECT_EQ(run_raised("[[[74.5,0,1]]]", "[[66,0,1]]", kAMinorScale, 9), (Pitches{{71}}));
}

TEST(RaisedDegree, LeavesMajorKeysScaleTonesAndScaleMelodies) {
  const std::vector<double> both_thirds{9, 11, 0, 1, 2, 4, 5, 7};
  EXPECT_EQ(run_raised("[[[58,0,1]]]", "[[68,0,1]]", kCMajorScale, 0), (Pitches{{58}}));
  EXPECT_EQ(run_raised("[[[58,0,1]]]", "[[68,0,1]]", both_thirds, 9), (Pitches{{58}}));
  EXPECT_EQ(run_raised("[[[57,0,1]]]", "[[68,0,1]]", kAMinorScale, 9), (Pitches{{57}}));
  EXPECT_EQ(run_raised("[[[58,0,1]]]", "[[67,0,1]]", kAMinorScale, 9), (Pitches{{58}}));
}

// ---- final-note chord ----

const std::vector<std::int64_t> kCTriad{0, 4, 7};

fnc::FinalNoteChordReport run_final(std::vector<harmony_core::engine::output_adapter_types::OutputHarmonyVoice>& vs,
                                    std::string_view melody_text,
                                    const std::vector<std::int64_t>& targets = kCTriad) {
  return fnc::run_final_note_chord_pass(vs, melody(melody_text), targets, 35, 105, 0, 0);
}

TEST(FinalNoteChord, RevoicesANonChordToneTowardTheRootInTheBass) {
  auto vs = voices("[[[50,0,1]]]");
  const auto r = run_final(vs, "[[72,0,1]]");
  EXPECT_EQ(pitches(vs), (Pitches{{48}}));
  EXPECT_EQ(r.notes_changed, 1u);
  EXPECT_EQ(r.combinations_tried, 6u);
  EXPECT_EQ(r.kept, 0u);
}

TEST(FinalNoteChord, KeepsChordTonesUnlessTheBassOrCompletenessImproves) {
  auto full = voices("[[[48,0,1]],[[52,0,1]],[[55,0,1]]]");
  EXPECT_EQ(run_final(full, "[[72,0,1]]").kept, 1u);
  EXPECT_EQ(pitches(full), (Pitches{{48}, {52}, {55}}));
  // A third in the bass: a root bass with the third kept and the least motion.
  auto third = voices("[[[52,0,1]],[[55,0,1]]]");
  run_final(third, "[[72,0,1]]");
  EXPECT_EQ(pitches(third), (Pitches{{48}, {52}}));
}

TEST(FinalNoteChord, HeldNotesAndNotesOnTheMelodyPitch) {
  auto held = voices("[[[50,0,2]]]");
  const auto r = run_final(held, "[[72,0,1],[74,1,1]]");
  EXPECT_EQ(pitches(held), (Pitches{{50}}));
  EXPECT_EQ(r.held_non_chord_tones, 1u);
  EXPECT_EQ(r.combinations_tried, 0u);

  auto on_melody = voices("[[[73,0,1]]]");
  const auto r2 = run_final(on_melody, "[[73,0,1]]");
  EXPECT_EQ(pitches(on_melody), (Pitches{{73}}));
  EXPECT_EQ(r2.combinations_tried, 0u);
  EXPECT_EQ(r2.kept, 1u);
}

TEST(FinalNoteChord, CountsFaultsIntoTheFinalChord) {
  using E = fnc::ChordEntry;
  struct Case {
    std::vector<E> before;
    std::vector<E> after;
    fnc::FinalNoteChordCounts expected;
  };
  const Case cases[] = {
      // Parallel fifths by voice and by register (and a wide upper gap).
      {{{0, 55}, {1, 62}, {-1, 67}}, {{0, 48}, {1, 55}, {-1, 72}}, {0, 1, 0, 2, 0, 0}},
      // A crossing and a unison.
      {{{0, 50}, {1, 55}, {-1, 60}}, {{0, 57}, {1, 53}, {-1, 60}}, {1, 0, 0, 0, 0, 0}},
      {{}, {{0, 55}, {1, 55}, {-1, 72}}, {1, 1, 0, 0, 0, 0}},
      // Leading tones, the melody's included.
      {{}, {{0, 59}, {-1, 71}}, {0, 0, 0, 0, 2, 0}},
      // Leaps: a tritone, more than an octave and an augmented second count; an octave does not.
      {{{0, 50}, {-1, 72}}, {{0, 56}, {-1, 72}}, {0, 0, 0, 0, 0, 1}},
      {{{0, 50}, {-1, 72}}, {{0, 63}, {-1, 72}}, {0, 0, 0, 0, 0, 1}},
      {{{0, 56}, {-1, 72}}, {{0, 59}, {-1, 72}}, {0, 0, 0, 0, 1, 1}},
      {{{0, 50}, {-1, 72}}, {{0, 62}, {-1, 72}}, {0, 0, 0, 0, 0, 0}},
      // Outer voices into an octave with a leap in the top; a step is fine.
      {{{0, 48}, {-1, 62}}, {{0, 43}, {-1, 55}}, {0, 0, 1, 0, 0, 0}},
      {{{0, 48}, {-1, 57}}, {{0, 43}, {-1, 55}}, {0, 0, 0, 0, 0, 0}},
      // Wide upper gaps; the lowest gap is not counted.
      {{}, {{0, 40}, {1, 60}, {2, 62}, {-1, 80}}, {0, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(fnc::counts(c.before, c.after, 0), c.expected);
}

TEST(FinalNoteChord, RejectsACombinationThatAddsAParallel) {
  // G-C in the melody over voices on G and D: the nearest root bass C-G would
  // move in fifths with the upper voice; that voicing is refused.
  auto vs = voices("[[[55,0,1],[53,1,1]],[[62,0,1],[57,1,1]]]");
  const auto r = run_final(vs, "[[67,0,1],[72,1,1]]");
  EXPECT_GT(r.rejections[3], 0u);
  EXPECT_NE(pitches(vs), (Pitches{{55, 48}, {62, 55}}));
}

TEST(FinalNoteChord, SearchStopsAtTheCombinationBudget) {
  // Six voices starting with the last note, every class a target: 25 or 26
  // candidates each, far beyond the budget.
  const std::vector<std::int64_t> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  auto vs = voices("[[[41,0,1]],[[46,0,1]],[[51,0,1]],[[56,0,1]],[[61,0,1]],[[66,0,1]]]");
  const auto r = run_final(vs, "[[100,0,1]]", all);
  EXPECT_EQ(r.combinations_tried, fnc::kMaxCombinations);
}

}  // namespace
