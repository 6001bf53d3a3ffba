/*
 * Pins down the numbers by which the harmonic planner ranks chords, from single terms up to a
 * planned sequence. A position's notes, tendencies and proposals feed the local score, pairs of
 * neighbouring chords feed the transition terms, and a scoring environment decides which chords
 * are candidates and binds the terms into the operations the planner calls. Expected values are
 * written as sums of their terms where that helps, so a failure points at the term that moved.
 * Tests whose numbers depend on the score switches skip themselves when a switch is changed.
 * Stored results, such as kept implication and transition scores, are compared with fresh ones bit
 * for bit.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planning/harmonic_skeleton_deps.hpp"
#include "planning/harmonic_skeleton_scores.hpp"
#include "planning/phrase_lookup.hpp"
#include "request/defaults.hpp"
#include "tessiro/json/parse.hpp"

namespace hs = harmony_core::engine::harmonic_skeleton;
namespace sp = harmony_core::engine::skeleton_planner;
namespace sw = harmony_core::engine::defaults::switches;
namespace phrase_lookup = harmony_core::engine::phrase_lookup;
using harmony_core::types::Note;
using hs::PositionContext;
using hs::TendencyPattern;

namespace {

Note note(double pitch, double start, double duration = 1) {
  Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  return n;
}

// The position and the starts of the notes are set separately, and several tests below keep the
// position at 0 while moving a note to another beat. Proposals and tendencies stay empty unless a
// test fills them in.
PositionContext context_at(double position, std::vector<Note> notes) {
  PositionContext c;
  c.position = position;
  c.melody_notes = std::move(notes);
  return c;
}

// Semitones above the tonic. The helpers below pick the scale from the same flag that sets the
// mode, so the two cannot disagree.
const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
const std::vector<double> kCMinor = {0, 2, 3, 5, 7, 8, 10};
const std::vector<std::string> kMajorChords = {"I", "ii", "iii", "IV", "V", "vi", "vii\u00b0"};
// The minor key's chords that fit the natural minor scale: no "V".
const std::vector<std::string> kMinorChords = {"i", "ii\u00b0", "III", "iv", "VI", "VII"};

// The score switches at their built-in values; tests that depend on them skip otherwise.
bool score_switches_at_defaults() {
  // These values are built into the expected sums below: 4 for implication, 3 and 0.5 for
  // resolution, 7 for metrical onset. The minimum beats and the minimum duration decide which
  // extra chords become candidates. A changed default has to be changed here too, or the dependent
  // tests are skipped instead of run.
  return !sw::no_mih() && sw::mih_weight() == 4 && !sw::no_resolution() && sw::resolution_weight() == 3 &&
         sw::resolution_interior_weight() == 0.5 && !sw::no_metrical_onset() && sw::metrical_onset_weight() == 7 &&
         !sw::pt_hold() && !sw::no_dorian_iv() && !sw::no_bvii() && !sw::no_minor_v() && sw::bvii_min_beat() == 0.5 &&
         sw::minor_v_min_beat() == 0.5 && sw::dorian_iv_min_beat() == 0.5 && sw::dorian_iv_min_dur() == 0.75;
}

// This has to be a macro because GTEST_SKIP returns from the function it stands in; inside a
// helper function it would leave just the helper and the test would carry on. The do/while makes
// it a single statement.
#define REQUIRE_DEFAULT_SWITCHES()                                                   \
  do {                                                                               \
    if (!score_switches_at_defaults()) GTEST_SKIP() << "QV_ score switches are set"; \
  } while (false)

// Scores one chord with tonic 0, proposal weight 2.5 and a bar of 4, and without a bar index,
// rare-chord table or kept scores. That makes it the plain reference for the tests that pass those
// in. The mode flag comes last here but third in the scoring function.
double local(std::string_view chord, const PositionContext& context, const std::vector<Note>& melody,
             const std::vector<double>& phrase_final_beats, bool penalize = false, bool is_minor = false) {
  return hs::score_local_fill_chord(chord, context, is_minor, is_minor ? kCMinor : kCMajor, 0, 2.5, 4, penalize,
                                    melody, phrase_lookup::BeatSet(phrase_final_beats));
}

}  // namespace

// ---- melody support and local score ----

TEST(PlannerChordScores, MelodySupportByRoleSemitoneAndTritone) {
  struct Case {
    const char* chord;
    double pitch;
    double want;
  };
  const Case cases[] = {
      {"I", 60, 10},    {"I", 64, 7},  {"I", 67, 8},   {"V7", 65, 5 - 6},  // the seventh, a tritone from B
      {"V7", 71, 7 - 6},                                                     // the third, a tritone from F
      {"I", 61, -8 - 6},                                                     // a semitone from C, a tritone from G
      {"I", 65, -8},    {"I", 62, 0},  {"bVII", 60, 10},  // outside the vocabulary: "I"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hs::score_melody_support(std::vector<Note>{note(c.pitch, 0)}, c.chord, 0), c.want)
        << c.chord << " " << c.pitch;
  }
  // Several notes are averaged, not summed: C gives 10 and D gives 0, so 5.
  EXPECT_EQ(hs::score_melody_support(std::vector<Note>{note(60, 0), note(62, 1)}, "I", 0), 5);
  EXPECT_EQ(hs::score_melody_support(std::vector<Note>{note(62, 0)}, "I", 2), 10) << "D in D major";
  // With no notes there is nothing to average, and the answer is 0 instead of 0 / 0.
  EXPECT_EQ(hs::score_melody_support(std::vector<Note>{}, "I", 0), 0);
}

TEST(PlannerChordScores, LocalScoreAddsImplicationAndResolutionWithAMelody) {
  REQUIRE_DEFAULT_SWITCHES();
  const std::vector<Note> melody = {note(60, 0)};
  const PositionContext c = context_at(0, melody);
  // The support for a root, 10, enters the local score three times over. Implication is 4 x 1
  // because the one note of the bar lies in I, and resolution is 3 x 1 at a phrase end or 3 x 0.5
  // at another whole beat.
  EXPECT_EQ(local("I", c, melody, {0}), 30 + 4 + 3) << "support, implication, resolution at a phrase end";
  EXPECT_EQ(local("I", c, melody, {}), 30 + 4 + 1.5) << "interior resolution weight 0.5";
  // The support comes from the notes in the context, so it survives an empty melody, while the
  // other two terms drop out.
  EXPECT_EQ(local("I", c, {}, {0}), 30) << "both terms need the melody";
  // Only the notes of the position's bar count for the implication.
  const std::vector<Note> two_bars = {note(62, 0), note(60, 4)};
  // The D lies in the first bar and the position in the second. Counting both notes would halve
  // the implication and give 2 in place of 4.
  EXPECT_EQ(local("I", context_at(4, {note(60, 4)}), two_bars, {}), 30 + 4 + 1.5);
}

TEST(PlannerChordScores, KeptImplicationScoresGiveThePlainLocalScore) {
  // Three bars of a melody with off-beat and held notes, every beat of each
  // bar and a position outside the melody's bars, each chord asked at every
  // position twice: a local score that keeps each bar's implication scores
  // must give the plain score, bar for bar (a score kept for one bar must
  // not answer for another).
  REQUIRE_DEFAULT_SWITCHES();
  const std::vector<Note> melody = {note(60, 0),   note(64, 1), note(67, 2, 2), note(62, 4),   note(65, 5.5, 0.5),
                                    note(71, 6),   note(69, 8), note(72, 9),    note(66, 10.5), note(60, 11)};
  const std::vector<double> phrase_ends = {3, 11};
  for (const bool minor : {false, true}) {
    SCOPED_TRACE(minor ? "minor" : "major");
    // The index is built with a bar length of 4, the same length that is passed to the scoring
    // call below.
    const hs::MelodyBarIndex bars(melody, 4);
    // Declared outside the rounds, so the second round meets scores kept by the first, but inside
    // the mode loop, so each mode starts with an empty store.
    hs::ImplicationMemo kept;
    for (int round = 0; round < 2; ++round) {
      // The last note ends at beat 12, so position 14 falls in a bar without notes and checks that
      // an empty bar gives the plain score too.
      for (const double position : {0.0, 1.0, 2.0, 3.0, 4.0, 5.5, 6.0, 7.0, 8.0, 9.0, 10.5, 11.0, 14.0}) {
        std::vector<Note> at;
        for (const Note& n : melody) {
          // A note sounds from its start up to but not including its end. The G that starts at 2
          // with length 2 is therefore still present at position 3.
          if (n.start <= position && position < n.start + n.duration) at.push_back(n);
        }
        const PositionContext c = context_at(position, at);
        for (const char* chord : {"I", "ii", "iii", "IV", "V", "vi", "V7", "i", "iv", "VI"}) {
          SCOPED_TRACE(std::string(chord) + " at " + std::to_string(position));
          const double with = hs::score_local_fill_chord(chord, c, minor, minor ? kCMinor : kCMajor, 0, 2.5, 4, false,
                                                         melody, phrase_lookup::BeatSet(phrase_ends), &bars, nullptr,
                                                         &kept);
          // Bits are compared because == would accept 0 for -0 and would reject two equal NaN
          // results.
          EXPECT_EQ(std::bit_cast<std::uint64_t>(with),
                    std::bit_cast<std::uint64_t>(local(chord, c, melody, phrase_ends, false, minor)));
        }
      }
    }
  }
}

// With no notes, melody, proposals or tendencies the other terms come to 0, so the result is the
// rare-chord cost alone. It depends on the exact label: v costs 15 while V is free, and in minor
// neither iii nor v pays.
TEST(PlannerChordScores, RareChordsCostFifteenInMajorOnly) {
  const PositionContext empty = context_at(0, {});
  const std::pair<const char*, double> major[] = {{"iii", -15}, {"v", -15}, {"V/vi", -15}, {"I", 0},
                                                  {"V", 0},     {"IV", 0},  {"vi", 0},     {"VII", 0}};
  for (const auto& [chord, want] : major) EXPECT_EQ(local(chord, empty, {}, {}), want) << chord;
  EXPECT_EQ(local("iii", empty, {}, {}, false, true), 0);
  EXPECT_EQ(local("v", empty, {}, {}, false, true), 0);
}

TEST(PlannerChordScores, RareChordTableAnswersAsThePriorDoes) {
  // Chords the table holds answer as the prior does at its tonic; other
  // chords, and any other tonic bit for bit (-0, NaN), are not answered, and
  // the local score then asks the prior itself.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::string> held = {"I", "iii", "V/vi", "vii\u00b0", "v"};
  for (const double tonic : {0.0, 7.0, nan}) {
    // The table is built for one tonic and matches it by bits, which lets a table built for NaN be
    // found again, although NaN is not equal to itself.
    const hs::RareChordTable table(held, tonic);
    for (const std::string& chord : held) {
      const std::optional<bool> answer = table.find(chord, tonic);
      // Ends the test if there is no answer, since the next check reads the optional.
      ASSERT_TRUE(answer.has_value()) << chord << " at " << tonic;
      EXPECT_EQ(*answer, hs::is_rare_major_chord(chord, tonic)) << chord << " at " << tonic;
    }
    // No answer is different from an answer of false: false means the chord is known not to be
    // rare, while an empty result makes the local score ask the prior.
    EXPECT_FALSE(table.find("IV", tonic).has_value());
    EXPECT_FALSE(table.find("iii", 3.0).has_value());
  }
  // 0.0 and -0.0 are equal under == but differ in their sign bit, so the table does not answer.
  EXPECT_FALSE(hs::RareChordTable(held, 0.0).find("iii", -0.0).has_value());
  EXPECT_TRUE(hs::is_rare_major_chord("iii", 0));
  EXPECT_FALSE(hs::is_rare_major_chord("V", 0));
  // The local score with the table is the score without it, held or not.
  const PositionContext empty = context_at(0, {});
  const hs::RareChordTable table(held, 0);
  for (const char* chord : {"I", "iii", "v", "IV", "vi"}) {
    // I, iii and v are found in the table, while IV and vi are not and take the fallback. Both
    // routes must end in the same score.
    const double with = hs::score_local_fill_chord(chord, empty, false, kCMajor, 0, 2.5, 4, false, {}, {}, nullptr,
                                                   &table);
    EXPECT_EQ(with, local(chord, empty, {}, {})) << chord;
  }
}

TEST(PlannerChordScores, TendencyBonusesAndRealizationRisks) {
  PositionContext c = context_at(0, {});
  TendencyPattern leading{"LEADING_TONE", {"V", "vii\u00b0", "V7", "vii\u00f87"}, 0, 25};
  TendencyPattern raised{"RAISED_FOUR", {"V", "V7"}, 1, 12};
  c.tendencies = {leading, raised};
  EXPECT_EQ(local("V", c, {}, {}), 37);
  EXPECT_EQ(local("vii\u00b0", c, {}, {}), 25 - 15) << "a rare chord in major";
  EXPECT_EQ(local("I", c, {}, {}), 0);

  // A on beat 2 over "I": heard as A minor seventh (-18); every consonant
  // diatonic pair above it (from C, E, F, A) implies another root, so two
  // voices above cannot realise the chord: -8 - 24 more.
  const PositionContext a = context_at(1, {note(69, 1)});
  EXPECT_EQ(local("I", a, {}, {}, true), -18 - 32);
  EXPECT_EQ(local("I", a, {}, {}, false), 0);
}

// A proposal adds weight x 10 x probability. V appears twice, and the first entry counts: 2.5 x 10
// x 0.5 = 12.5, not the 22.5 of the second. Entries that do not fit the expected shape are
// tolerated: the bare string adds nothing to ii.
TEST(PlannerChordScores, FirstMatchingProposalAddsItsProbability) {
  const auto proposals = tsr::json::parse(
      R"([{"chord": "bVII", "probability": 0.2}, {"chord": "V", "probability": 0.5}, {"chord": "V", "probability": 0.9},
          {"chord": 5, "probability": 1}, {"chord": "IV"}, "loose"])");
  ASSERT_TRUE(proposals.ok());
  PositionContext c = context_at(0, {});
  c.proposals = proposals.value().as_array();
  EXPECT_EQ(local("V", c, {}, {}), 2.5 * 10 * 0.5);
  // Here bVII is mapped to VII, whereas the melody support above takes bVII as I. The mapping
  // belongs to proposal labels, not to chord symbols in general.
  EXPECT_EQ(local("VII", c, {}, {}), 2.5 * 10 * 0.2) << "labels map onto the vocabulary";
  EXPECT_EQ(local("I", c, {}, {}), 2.5 * 10 * 1) << "a non-text chord reads as the empty label, which maps to I";
  // The missing probability is not read as 0 but makes the whole local score NaN. The comparison
  // goes through isnan because NaN fails an equality check.
  EXPECT_TRUE(std::isnan(local("IV", c, {}, {}))) << "a proposal without a probability";
  EXPECT_EQ(local("ii", c, {}, {}), 0);
}

// ---- transition parts ----

TEST(PlannerChordScores, FunctionSequence) {
  REQUIRE_DEFAULT_SWITCHES();
  struct Case {
    std::optional<std::string_view> previous;
    const char* chord;
    double want;
  };
  const Case cases[] = {
      {std::nullopt, "vii\u00b0", 5}, {"IVdor", "i", 5}, {"I", "IV", 5},  {"I", "V", 5},   {"IV", "V", 5},
      {"ii", "IV", 5},                {"V", "I", 5},     {"V", "VII", 5}, {"IV", "I", -8}, {"ii", "vi", -8},
      {"V", "ii", -5},                {"vii\u00b0", "V/V", -5},            {"V7", "IV", 5},  // "V7" reads tonic
      {"IVdor", "I", -8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hs::score_function_sequence(c.previous, c.chord), c.want)
        << (c.previous ? std::string(*c.previous) : "-") << ">" << c.chord;
  }
}

TEST(PlannerChordScores, TransitionProbabilityTables) {
  struct Case {
    const char* previous;
    const char* chord;
    bool is_minor;
    double want;
  };
  const Case cases[] = {
      {"V", "V", false, 0.5},    {"vii\u00b0", "V", false, 0},  {"V7", "I", false, 1},  {"V", "I", false, 6},
      {"i", "iv", false, 2.5},   {"VII", "I", false, 7.5},      {"ii\u00b0", "V", false, 6},
      {"I", "iv", true, 2},      {"IVdor", "V", true, 5},       {"VII", "III", true, 4},
      {"vii\u00b0", "i", true, 2}, {"IVdor", "V", false, 1},   {"V", "bVI", true, 1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(hs::get_transition_probability(c.previous, c.chord, c.is_minor), c.want)
        << c.previous << ">" << c.chord << (c.is_minor ? " minor" : " major");
  }
}

TEST(PlannerChordScores, LookupNormalisation) {
  // Labels borrowed from minor turn into the major key's chord on the same degree. V7 and IVdor
  // pass through unchanged.
  const std::pair<const char*, const char*> major[] = {{"i", "I"},         {"iv", "IV"}, {"VI", "vi"},
                                                       {"III", "iii"},     {"VII", "vii\u00b0"},
                                                       {"ii\u00b0", "ii"}, {"V7", "V7"}, {"IVdor", "IVdor"}};
  for (const auto& [from, to] : major) EXPECT_EQ(hs::normalize_chord_for_major_lookup(from), to) << from;
  // Unlike the major lookup, this one folds IVdor into iv. V stays V, although the natural minor
  // scale used here has no such triad.
  const std::pair<const char*, const char*> minor[] = {{"I", "i"},     {"ii", "ii\u00b0"}, {"IV", "iv"},
                                                       {"IVdor", "iv"}, {"vi", "VI"},       {"iii", "III"},
                                                       {"vii\u00b0", "VII"}, {"V", "V"}};
  for (const auto& [from, to] : minor) EXPECT_EQ(hs::normalize_chord_for_minor_lookup(from), to) << from;
}

TEST(PlannerChordScores, VoiceLeadingPotentialCountsCommonTonesAndSteps) {
  EXPECT_EQ(hs::score_voice_leading_potential("I", "V", 0), 3 * 1 + 2 * 3);
  EXPECT_EQ(hs::score_voice_leading_potential("I", "ii", 0), 3 * 0 + 2 * 5);
  EXPECT_EQ(hs::score_voice_leading_potential("V7", "I", 0), 3 * 1 + 2 * 5);
  EXPECT_EQ(hs::score_voice_leading_potential("V7", "I", 5), 3 * 1 + 2 * 5);
  EXPECT_EQ(hs::score_voice_leading_potential("I", "I", 0), 3 * 3);
}

// ---- melody-aligned terms ----

TEST(PlannerChordScores, LeadingToneGuardOnlyForTheMajorSeventhChord) {
  EXPECT_EQ(hs::score_ma_leading_tone_guard(std::vector<Note>{note(71, 0)}, "vii\u00b0", false, 0), -3);
  EXPECT_EQ(hs::score_ma_leading_tone_guard(std::vector<Note>{note(60, 0)}, "vii\u00b0", false, 0), -8);
  EXPECT_EQ(hs::score_ma_leading_tone_guard(std::vector<Note>{note(60, 0)}, "vii\u00b0", true, 0), 0);
  EXPECT_EQ(hs::score_ma_leading_tone_guard(std::vector<Note>{note(60, 0)}, "V", false, 0), 0);
  EXPECT_EQ(hs::score_ma_leading_tone_guard(std::vector<Note>{}, "vii\u00b0", false, 0), 0);
}

TEST(PlannerChordScores, ResolutionTransitionRewardsARisingSemitoneIntoTheTonic) {
  // The G comes first and the B last, and the rise is measured from the last note. From G to C is
  // five semitones and would earn nothing.
  const PositionContext before = context_at(0, {note(67, 0), note(71, 0.5)});
  struct Case {
    const char* what;
    // Null stands for a position with no predecessor and must give 0.
    const PositionContext* previous_context;
    double pitch;
    std::optional<std::string_view> previous;
    const char* chord;
    bool is_minor;
    double want;
  };
  const Case cases[] = {
      {"V to I under B-C", &before, 72, "V", "I", false, 8},
      {"vii\u00b0 is a dominant too", &before, 72, "vii\u00b0", "I", false, 8},
      {"V7 reads tonic", &before, 72, "V7", "I", false, 0},
      {"minor needs i", &before, 72, "V", "I", true, 0},
      {"minor with i", &before, 72, "V", "i", true, 8},
      {"not a semitone", &before, 73, "V", "I", false, 0},
      {"no previous context", nullptr, 72, "V", "I", false, 0},
      {"no previous chord", &before, 72, std::nullopt, "I", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hs::score_ma_resolution_transition(c.previous_context, std::vector<Note>{note(c.pitch, 1)}, c.previous,
                                                 c.chord, 0, c.is_minor),
              c.want)
        << c.what;
  }
  // The semitone lands outside the tonic triad.
  const PositionContext c_sharp = context_at(0, {note(61, 0)});
  EXPECT_EQ(hs::score_ma_resolution_transition(&c_sharp, std::vector<Note>{note(62, 1)}, "V", "I", 0, false), 0);
}

TEST(PlannerChordScores, MetricalOnsetRewardsHoldingAChordAcrossWeakOnsets) {
  REQUIRE_DEFAULT_SWITCHES();
  const PositionContext before = context_at(-1, {note(62, -1)});
  // The reward is 7 x (1 - beat strength). Beat 2 has strength 0.5 and gives 3.5, beat 1 has 0.25
  // and gives 5.25, and position 0.5 has 0.1 and gives 6.3. At the start of a bar the strength is
  // 1 and nothing is left, so holding a chord across the bar line is not rewarded.
  const std::pair<double, double> cases[] = {{0, 0}, {4, 0}, {2, 3.5}, {1, 5.25}, {0.5, 6.3}};
  for (const auto& [position, want] : cases) {
    const PositionContext c = context_at(position, {note(64, position)});
    EXPECT_DOUBLE_EQ(hs::score_ma_metrical_onset_transition(&before, c, "I", "I", 0, 4, kCMajor), want) << position;
    // Changing the chord, or having no previous chord, earns 0 at each of these positions; the
    // term is a bonus for holding and not a penalty for moving.
    EXPECT_EQ(hs::score_ma_metrical_onset_transition(&before, c, "V", "I", 0, 4, kCMajor), 0) << "chord changes";
    EXPECT_EQ(hs::score_ma_metrical_onset_transition(&before, c, std::nullopt, "I", 0, 4, kCMajor), 0);
  }
  // A passing tone scores only with the passing-tone hold switched on.
  const PositionContext passing = context_at(1, {note(62, 1)});
  EXPECT_EQ(hs::score_ma_metrical_onset_transition(&before, passing, "I", "I", 0, 4, kCMajor), 0);
  EXPECT_EQ(hs::score_ma_metrical_onset_transition(&before, context_at(1, {}), "I", "I", 0, 4, kCMajor), 0);
}

// ---- tendency tones ----

TEST(PlannerChordScores, TendencyPatterns) {
  using Notes = std::vector<Note>;
  struct Case {
    const char* what;
    Notes notes;
    Notes following;
    double tonic;
    std::vector<std::pair<std::string, std::size_t>> want;  // name, note index
  };
  // A leading tone or raised fourth must be answered by a higher note of the target pitch class, a
  // supertonic by a lower one. The answer may come later and in another octave: after B, the C
  // below at beat 1 does not count, but the C at 84 on beat 2 does. The note index refers to the
  // notes after sorting by start, which is why the swapped pair reports 0 and not 1.
  const Case cases[] = {
      {"leading tone up to the tonic", {note(71, 0), note(72, 1)}, {}, 0, {{"LEADING_TONE", 0}}},
      {"into the following notes", {note(71, 0)}, {note(60, 1), note(84, 2)}, 0, {{"LEADING_TONE", 0}}},
      {"downwards is no resolution", {note(71, 0), note(60, 1)}, {}, 0, {}},
      {"resolved inside and after: once", {note(71, 0), note(72, 1)}, {note(72, 2)}, 0, {{"LEADING_TONE", 0}}},
      {"two leading tones, one tonic", {note(71, 0), note(71, 1), note(72, 2)}, {}, 0,
       {{"LEADING_TONE", 0}, {"LEADING_TONE", 1}}},
      {"sorted by start first", {note(72, 1), note(71, 0)}, {}, 0, {{"LEADING_TONE", 0}}},
      {"supertonic falls", {note(62, 0)}, {note(60, 1)}, 0, {{"SUPERTONIC", 0}}},
      {"supertonic rising is none", {note(62, 0)}, {note(72, 1)}, 0, {}},
      {"raised fourth rises", {note(66, 0), note(67, 1)}, {}, 0, {{"RAISED_FOUR", 0}}},
      {"in D major", {note(73, 0)}, {note(74, 1)}, 2, {{"LEADING_TONE", 0}}},
      {"the last note scans only the following notes", {note(60, 0), note(71, 1)}, {}, 0, {}},
      {"no notes", {}, {note(72, 1)}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = hs::detect_tendency_patterns(c.notes, c.following, c.tonic);
    std::vector<std::pair<std::string, std::size_t>> got;
    // Keeps just the name and index; the bonus and the target chords are checked once below for
    // the supertonic.
    for (const auto& p : found) got.emplace_back(p.pattern_name, p.note_index);
    EXPECT_EQ(got, c.want);
  }
  const auto supertonic =
      hs::detect_tendency_patterns(std::vector<Note>{note(62, 0)}, std::vector<Note>{note(60, 1)}, 0);
  ASSERT_EQ(supertonic.size(), 1u);
  EXPECT_EQ(supertonic[0].pattern_weight, 15);
  EXPECT_EQ(supertonic[0].target_chords, (std::vector<std::string>{"V", "V7", "I", "i"}));
}

// ---- scoring environment ----

namespace {

// Builds an environment in C with the same proposal weight and bar length as the local helper. The
// flags are in a different order from the constructor's: realization goes in before the melody,
// and metrical comes before applied. The melody is a span and does not own its notes, so tests
// with a melody hold it in a named vector that outlives the environment.
hs::DepsEnv env(bool is_minor, std::span<const Note> melody = {}, std::vector<double> phrase_final_beats = {},
                bool applied = false, bool metrical = false, bool realization = false) {
  return hs::DepsEnv(is_minor, is_minor ? kCMinor : kCMajor, false, false, 0, 2.5, 4, realization, "moderate", melody,
                     std::move(phrase_final_beats), metrical, applied);
}

// Candidates are compared as lists, so order counts: the key's own chords come first and extras
// follow at the end.
std::vector<std::string> plus(std::vector<std::string> list, std::initializer_list<const char*> extra) {
  for (const char* e : extra) list.emplace_back(e);
  return list;
}

}  // namespace

TEST(PlannerScoringEnvironment, AvailableChordsFollowTheScale) {
  EXPECT_EQ(env(false).available_chords, kMajorChords);
  EXPECT_EQ(env(true).available_chords, kMinorChords);
  EXPECT_EQ(env(false).get_candidates(context_at(0, {note(64, 0)})), kMajorChords);
  EXPECT_EQ(env(false, {}, {}, false, false, true).get_candidates(context_at(1, {note(64, 1)})), kMajorChords)
      << "the realization-aware pool leaves diatonic notes alone";
}

TEST(PlannerScoringEnvironment, LoweredSeventhInMajor) {
  REQUIRE_DEFAULT_SWITCHES();
  // The note's own start decides, not the context position, which stays 0 throughout. B flat on
  // beat 0 or 2 has strength 1 or 0.5 and reaches the minimum of 0.5, while beat 1 has 0.25 and
  // does not.
  const hs::DepsEnv e = env(false);
  EXPECT_EQ(e.get_candidates(context_at(0, {note(70, 0)})), plus(kMajorChords, {"VII"}));
  EXPECT_EQ(e.get_candidates(context_at(0, {note(70, 2)})), plus(kMajorChords, {"VII"})) << "half bar";
  EXPECT_EQ(e.get_candidates(context_at(0, {note(70, 1)})), kMajorChords) << "beat strength 0.25";
  // The B at 59 is in another octave and on a weak beat, yet it still blocks VII: this check goes
  // by pitch class and ignores the beat.
  EXPECT_EQ(e.get_candidates(context_at(0, {note(70, 0), note(59, 3)})), kMajorChords) << "a leading tone anywhere";
}

TEST(PlannerScoringEnvironment, DominantAndDorianFourthInMinor) {
  REQUIRE_DEFAULT_SWITCHES();
  const std::vector<Note> melody;
  // Beat 4 is the one phrase-final beat, which gives V a second way in besides a strong leading
  // tone.
  const hs::DepsEnv e = env(true, melody, {4});
  EXPECT_EQ(e.get_candidates(context_at(0, {note(71, 0)})), plus(kMinorChords, {"V"}));
  // D is not the leading tone, so V is admitted here by the phrase end alone. In the next line a B
  // flat in the same position takes it away again.
  EXPECT_EQ(e.get_candidates(context_at(4, {note(62, 4)})), plus(kMinorChords, {"V"})) << "a phrase-final beat";
  EXPECT_EQ(e.get_candidates(context_at(4, {note(62, 4), note(70, 4.5)})), kMinorChords) << "a lowered seventh";
  EXPECT_EQ(e.get_candidates(context_at(0, {note(71, 0.5)})), kMinorChords) << "weak leading tone";

  // A is the raised sixth of C minor. It admits IVdor on a strong beat or with a length of at
  // least 0.75, so on beat 1 a length of 0.75 is enough and 0.5 is not. An A flat at the same
  // position blocks it.
  EXPECT_EQ(e.get_candidates(context_at(0, {note(69, 0)})), plus(kMinorChords, {"IVdor"}));
  EXPECT_EQ(e.get_candidates(context_at(0, {note(69, 1, 0.75)})), plus(kMinorChords, {"IVdor"})) << "long weak sixth";
  EXPECT_EQ(e.get_candidates(context_at(0, {note(69, 1, 0.5)})), kMinorChords) << "short weak sixth";
  EXPECT_EQ(e.get_candidates(context_at(0, {note(69, 0), note(68, 1)})), kMinorChords) << "a lowered sixth";
  // B on beat 0 would admit V by itself, and A on beat 2 is just strong enough for IVdor. When
  // both qualify, V is left out.
  EXPECT_EQ(e.get_candidates(context_at(0, {note(71, 0), note(69, 2)})), plus(kMinorChords, {"IVdor"}))
      << "the dorian fourth removes the dominant";
}

TEST(PlannerScoringEnvironment, AppliedDominants) {
  struct Case {
    const char* what;
    std::vector<Note> melody;  // the context holds the notes starting at 1 up to 2
    std::vector<std::string> added;
  };
  // A raised note admits the dominant whose third it is: C sharp gives V/ii, F sharp V/V, G sharp
  // V/vi. G sharp must also rise to A. A chromatic step between two neighbours, C to C sharp to D,
  // is taken as passing, but reaching C sharp by leap from A is not. Off the beat a length of 0.25
  // is too short and 0.5 is enough.
  const Case cases[] = {
      {"C sharp", {note(61, 1)}, {"V/ii"}},
      {"F sharp", {note(66, 1)}, {"V/V"}},
      {"G sharp rising", {note(68, 1), note(69, 2)}, {"V/vi"}},
      {"G sharp falling", {note(68, 1), note(67, 2)}, {}},
      {"G sharp last", {note(68, 1)}, {}},
      {"passing", {note(60, 0), note(61, 1), note(62, 2)}, {}},
      {"leaping in", {note(57, 0), note(61, 1), note(62, 2)}, {"V/ii"}},
      {"short off-beat", {note(61, 1.5, 0.25)}, {}},
      {"long enough off-beat", {note(61, 1.5, 0.5)}, {"V/ii"}},
      {"the semitone below sounds", {note(61, 1), note(60, 1.5)}, {}},
      {"in note order, once each", {note(66, 1), note(61, 1.25, 0.5), note(66, 1.5, 0.5)}, {"V/V", "V/ii"}},
      {"diatonic", {note(62, 1)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const hs::DepsEnv e = env(false, c.melody, {}, true);
    // The slice takes the notes starting from 1 up to but not including 2, while the environment
    // sees the whole melody. The notes at 0 and 2 are needed there to tell a passing note from a
    // leap and a rising G sharp from a falling one.
    std::vector<Note> slice = sp::get_melody_notes_at_position(c.melody, 1, 2);
    std::vector<std::string> want = kMajorChords;
    want.insert(want.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(e.get_candidates(context_at(1, slice)), want);
  }
  const std::vector<Note> e_natural = {note(64, 0)};
  // In C minor, E natural is the raised third that turns the tonic chord into the dominant of F,
  // hence V/iv.
  EXPECT_EQ(env(true, e_natural, {}, true).get_candidates(context_at(0, e_natural)), plus(kMinorChords, {"V/iv"}));
  const std::vector<Note> c_sharp = {note(61, 0)};
  // The same C sharp would add V/ii with applied dominants on; the flag is left at its default of
  // false.
  EXPECT_EQ(env(false, c_sharp).get_candidates(context_at(0, c_sharp)), kMajorChords) << "switched off";
}

TEST(PlannerScoringEnvironment, KeptTransitionScoresAreTheFreshOnes) {
  // Every pair of the key's chords, a chord outside it and the empty text,
  // from no chord and from each, asked twice in turn: the bound operation
  // keeps each pair's score, and must give what a fresh computation gives,
  // with no chord at the start told apart from the empty text.
  REQUIRE_DEFAULT_SWITCHES();
  for (const bool minor : {false, true}) {
    SCOPED_TRACE(minor ? "minor" : "major");
    const hs::DepsEnv e = env(minor);
    hs::EnginePlannerDeps deps = hs::make_planner_deps(e);
    std::vector<std::string> chords = minor ? kMinorChords : kMajorChords;
    // Both additions have to come before the views are taken below: growing the vector later could
    // move its strings and leave the views dangling.
    chords.emplace_back("bII");
    chords.emplace_back("");
    std::vector<std::optional<std::string_view>> previous = {std::nullopt};
    for (const std::string& c : chords) previous.emplace_back(c);
    // The first round fills the store and the second reads from it, so both the fresh and the kept
    // value are checked for every pair.
    for (int round = 0; round < 2; ++round) {
      for (const auto& p : previous) {
        for (const std::string& c : chords) {
          SCOPED_TRACE(std::string(p ? *p : "(none)") + " -> " + c);
          EXPECT_EQ(std::bit_cast<std::uint64_t>(deps.score_transition(p, c)),
                    std::bit_cast<std::uint64_t>(hs::transition_score(e, p, c)));
        }
      }
    }
    // If the store used one key for both cases, whichever was asked first would answer for the
    // other.
    EXPECT_NE(deps.score_transition(std::nullopt, "V"), deps.score_transition(std::string_view(), "V"));
  }
}

TEST(PlannerScoringEnvironment, BoundOperations) {
  REQUIRE_DEFAULT_SWITCHES();
  const std::vector<Note> melody = {note(60, 0), note(60, 1)};
  const hs::DepsEnv e = env(false, melody, {}, false, true);
  hs::EnginePlannerDeps deps = hs::make_planner_deps(e);
  // With no previous chord just the function term is left: 1.5 x 5.
  EXPECT_EQ(deps.score_transition(std::nullopt, "vii\u00b0"), 7.5);
  EXPECT_DOUBLE_EQ(deps.score_transition("I", "V"), 1.5 * 5 + 2 * 9 + 3);

  const PositionContext first = context_at(0, {note(60, 0)});
  const PositionContext second = context_at(1, {note(72, 1)});
  EXPECT_EQ(deps.score_hold(first, second, "I", "I"), 5);
  EXPECT_EQ(deps.score_hold(first, second, "V", "V"), 3);
  EXPECT_EQ(deps.score_hold(first, second, "V", "I"), 2);
  EXPECT_EQ(deps.score_hold(first, context_at(1, {note(62, 1)}), "I", "I"), 0);
  EXPECT_EQ(deps.score_hold(context_at(0, {}), second, "I", "I"), 0);

  // Beat 1 has strength 0.25, so 7 x 0.75 = 5.25.
  EXPECT_EQ(deps.score_metrical_onset_transition(&first, second, "I", "I"), 5.25);
  const hs::DepsEnv off = env(false, melody);
  // The same call gives 0 when the environment is built without the metrical flag, so the bound
  // operation has to respect that flag itself.
  EXPECT_EQ(hs::make_planner_deps(off).score_metrical_onset_transition(&first, second, "I", "I"), 0);

  const auto tendencies = deps.detect_tendencies(std::vector<Note>{note(71, 0)}, std::vector<Note>{note(72, 1)});
  ASSERT_EQ(tendencies.size(), 1u);
  // V contains no C, so the melody of two Cs implies nothing for it, and with no notes or
  // tendencies in the context the other terms are 0 too.
  EXPECT_EQ(deps.score_local("V", context_at(0, {})), 0);
}

TEST(PlannerScoringEnvironment, PlansATonicMelodyOnTheTonic) {
  const std::vector<Note> melody = {note(60, 0), note(64, 1), note(67, 2), note(72, 3, 2)};
  const hs::DepsEnv e = env(false, melody, {3}, false, true);
  // The callback receives the bound operations by reference and its return value is handed back,
  // so the plan can be checked after the call. The second call below goes through the same route
  // for a single chord.
  const auto planned = hs::with_planner_deps(e, [&](hs::EnginePlannerDeps& deps) {
    return sp::plan_chord_sequence_for_melody_aligned_notes(melody, sp::ProposalSource{}, deps, 0);
  });
  // Ends the test on a wrong size, as front and back need at least one element.
  ASSERT_EQ(planned.size(), 4u);
  EXPECT_EQ(planned.front().chord, "I");
  EXPECT_EQ(planned.back().chord, "I");
  // The last note is two beats long, and its length must be carried into the plan instead of a
  // fixed one beat.
  EXPECT_EQ(planned.back().melodyNoteDuration, 2);
  const auto chosen = hs::with_planner_deps(e, [&](hs::EnginePlannerDeps& deps) {
    return sp::select_chord_for_fill<TendencyPattern>(melody, "V", "I", 3, 5, 5, 0, sp::ProposalSource{}, deps);
  });
  // The last C is the root of I, so the reported chord tone has to agree with the chord that was
  // chosen.
  EXPECT_EQ(chosen.chord, "I");
  EXPECT_EQ(chosen.melodyChordTone, "root");
}
