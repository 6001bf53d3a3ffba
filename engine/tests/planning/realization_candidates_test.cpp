#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "planning/realization_risk_screen.hpp"
#include "planning/tier1_chord_pool_policy.hpp"
#include "tessiro/json/record.hpp"

namespace rrs = harmony_core::engine::realization_risk_screen;
namespace pool = harmony_core::engine::tier1_chord_pool_policy;
using harmony_core::types::Note;
using pool::Tier1ChordPoolPolicyEvaluation;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Note note(double pitch, double start, double duration = 1) {
  Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  return n;
}

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
const std::vector<std::string> kMajorChords = {"I", "ii", "iii", "IV", "V", "vi", "vii\u00b0"};

}  // namespace

TEST(RealizationRiskScreen, IntendedQualityFromTheSymbol) {
  const std::pair<const char*, const char*> cases[] = {
      {"vii\u00b0", "diminished"}, {"ii\u00b0", "diminished"}, {"I\u00b0", "diminished"},
      {"IMaj7", "major7"},         {"iMaj7", "major7"},        {"I", "major"},
      {"IV", "major"},             {"vi", "minor"},            {"", "minor"},
      {"V/iv", "major"},           {"7", "dominant7"},         {"ii7", "minor7"},
      {"V7", "major7"},            {"IV7", "major7"},          {"vii\u00f87", "dominant7"},
      {"V7/V", "major"},           {"bII7", "dominant7"},      {"Vi7", "dominant7"},
  };
  for (const auto& [symbol, quality] : cases) {
    EXPECT_EQ(rrs::infer_intended_chord_quality(symbol), quality) << symbol;
  }
  // A symbol holding both the degree sign and the half-diminished seventh.
  EXPECT_EQ(rrs::infer_intended_chord_quality("vii\u00b0\u00f87"), "minor7");
}

TEST(RealizationRiskScreen, StrongBeatsAreBeatsOneAndThreeOfFourFour) {
  const std::pair<double, bool> cases[] = {{0, true},  {2, true},   {-2, true},       {2.0000005, true},
                                           {4, true},  {1, false},  {3, false},       {2.5, false},
                                           {6, true},  {kNaN, false}};
  for (const auto& [start, strong] : cases) EXPECT_EQ(rrs::is_likely_strong_beat(start), strong) << start;
}

TEST(RealizationRiskScreen, AlternateRootRiskIsTheWorstSingleNote) {
  // A with C E G is heard as an A minor seventh: a non-chord tone implying another root.
  EXPECT_EQ(rrs::score_alternate_root_implication_risk(std::vector<Note>{note(69, 1)}, "I", 0), -18);
  // Chord tones alone spell the chord itself.
  EXPECT_EQ(rrs::score_alternate_root_implication_risk(std::vector<Note>{note(60, 0), note(64, 1), note(67, 2)}, "I",
                                                       0),
            0);
  // The worst note decides; risks are not summed.
  EXPECT_EQ(rrs::score_alternate_root_implication_risk(std::vector<Note>{note(69, 1), note(69, 2), note(60, 3)},
                                                       "I", 0),
            -18);
  // B D F A is heard on another root whichever of its tones the melody takes:
  // a chord-tone note costs 6, and two such notes still only 6.
  EXPECT_EQ(rrs::score_alternate_root_implication_risk(std::vector<Note>{note(62, 1)}, "vii\u00f87", 0), -6);
  EXPECT_EQ(rrs::score_alternate_root_implication_risk(std::vector<Note>{note(62, 1), note(65, 2)}, "vii\u00f87", 0),
            -6);
  EXPECT_EQ(rrs::score_alternate_root_implication_risk(std::vector<Note>{}, "I", 0), 0);
}

TEST(RealizationRiskScreen, MelodyWithoutTwoConsonantDiatonicPitchesAbove) {
  // With an empty scale no pitch above the melody is diatonic, so no pair exists.
  struct Case {
    const char* what;
    double pitch;
    double start;
    double want;
  };
  const Case cases[] = {
      {"chord tone, weak beat", 60, 1, -10},
      {"chord tone, strong beat", 60, 0, -18},
      {"non-chord tone, weak beat", 62, 1, -24},
      {"non-chord tone, strong beat", 62, 2, -36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rrs::score_counterpoint_2v_above_realizability_risk(std::vector<Note>{note(c.pitch, c.start)}, "I",
                                                                  std::vector<double>{}, 0, false),
              c.want);
  }
  // A scale of the tonic alone leaves one candidate (the octave): still no pair.
  EXPECT_EQ(rrs::score_counterpoint_2v_above_realizability_risk(std::vector<Note>{note(60, 1)}, "I",
                                                                std::vector<double>{0}, 0, false),
            -10);
  // The worst note decides.
  EXPECT_EQ(rrs::score_counterpoint_2v_above_realizability_risk(
                std::vector<Note>{note(60, 1), note(62, 2), note(64, 3)}, "I", std::vector<double>{}, 0, false),
            -36);
  EXPECT_EQ(rrs::score_counterpoint_2v_above_realizability_risk(std::vector<Note>{}, "I", kCMajor, 0, false), 0);
}

TEST(RealizationRiskScreen, ChordToneWithDiatonicPairsAboveHasNoRisk) {
  EXPECT_EQ(rrs::score_counterpoint_2v_above_realizability_risk(std::vector<Note>{note(60, 0), note(64, 1)}, "I",
                                                                kCMajor, 0, false),
            0);
}

namespace {

// A scoring callable from a table; unknown chords score far below the rest.
struct TableScorer {
  std::map<std::string, Tier1ChordPoolPolicyEvaluation, std::less<>> table;
  std::vector<std::string>* calls = nullptr;
  Tier1ChordPoolPolicyEvaluation operator()(std::string_view chord) const {
    if (calls != nullptr) calls->emplace_back(chord);
    const auto it = table.find(chord);
    return it == table.end() ? Tier1ChordPoolPolicyEvaluation{-999, 0, 0} : it->second;
  }
};

std::vector<std::string> candidates(const std::vector<std::string>& chords, const std::vector<Note>& notes,
                                    const TableScorer& scorer, std::string_view intensity = "moderate") {
  return pool::get_realization_aware_chord_candidates(chords, notes, false, 0, kCMajor, false, scorer,
                                                      rrs::is_likely_strong_beat, intensity);
}

std::vector<std::string> with(std::vector<std::string> list, std::initializer_list<const char*> extra) {
  for (const char* e : extra) list.emplace_back(e);
  return list;
}

}  // namespace

TEST(RealizationAwarePool, UnchangedUnlessAChromaticWeakBeatNoteMeetsARiskyBestChord) {
  std::vector<std::string> calls;
  TableScorer risky{{{"I", {10, -6, 0}}, {"i", {0, 0, -3}}}, &calls};
  // Eb on beat 2 is chromatic in C major and weak.
  const std::vector<Note> eb_weak = {note(63, 1)};
  EXPECT_EQ(candidates(kMajorChords, eb_weak, risky), with(kMajorChords, {"i"}));

  calls.clear();
  EXPECT_EQ(candidates(kMajorChords, {note(63, 2)}, risky), kMajorChords) << "strong beat";
  EXPECT_EQ(candidates(kMajorChords, {note(64, 1)}, risky), kMajorChords) << "diatonic note";
  EXPECT_EQ(candidates(kMajorChords, {}, risky), kMajorChords) << "no notes";
  EXPECT_TRUE(calls.empty()) << "nothing is scored on these early exits";
  EXPECT_EQ(candidates({}, eb_weak, risky), std::vector<std::string>{});
}

TEST(RealizationAwarePool, BestChordHoldingTheNoteWithoutRiskKeepsTheList) {
  const std::vector<std::string> chords = {"I", "i"};
  const std::vector<Note> eb_weak = {note(63, 1)};
  EXPECT_EQ(candidates(chords, eb_weak, TableScorer{{{"I", {0, 0, 0}}, {"i", {5, 0, 0}}, {"III", {0, 0, 0}}}}),
            chords);
  // A chord-tone note under a risky best chord can still add substitutes ("III" after "i").
  EXPECT_EQ(candidates(chords, eb_weak, TableScorer{{{"I", {0, 0, 0}}, {"i", {5, -6, 0}}, {"III", {0, 0, 0}}}}),
            (std::vector<std::string>{"I", "i", "III"}));
  // A NaN risk counts as a risk; the sum against it is never better, so nothing joins.
  std::vector<std::string> calls;
  EXPECT_EQ(candidates(chords, eb_weak,
                       TableScorer{{{"I", {0, 0, 0}}, {"i", {5, kNaN, 0}}, {"III", {0, 0, 0}}}, &calls}),
            chords);
  EXPECT_EQ(calls, (std::vector<std::string>{"I", "i", "III"}));
}

TEST(RealizationAwarePool, SubstitutesNeedTheNoteAVoiceableSymbolAndLessRisk) {
  const std::vector<Note> eb_weak = {note(63, 1)};
  // Full intensity for "I": vi (no Eb), i, III, bIII and bVI (outside the voiceable set).
  std::vector<std::string> calls;
  const TableScorer scorer{{{"I", {10, -6, 0}}, {"i", {0, 0, -3}}, {"III", {0, -1, -18}}}, &calls};
  EXPECT_EQ(candidates(kMajorChords, eb_weak, scorer, "adventurous"), with(kMajorChords, {"i"}));
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 7, calls.end()), (std::vector<std::string>{"i", "III"}))
      << "each substitute is scored once, after the seven chords";

  // A sum that is not better than the best's is refused.
  EXPECT_EQ(candidates(kMajorChords, eb_weak, TableScorer{{{"I", {10, -6, 0}}, {"i", {0, -3, -3}}}}), kMajorChords);
  // Conservative intensity offers only "vi", which lacks the note.
  EXPECT_EQ(candidates(kMajorChords, eb_weak, TableScorer{{{"I", {10, -6, 0}}, {"i", {0, 0, 0}}}}, "conservative"),
            kMajorChords);
  // A substitute already in the list is not added again.
  EXPECT_EQ(candidates(with(kMajorChords, {"i"}), eb_weak, TableScorer{{{"I", {10, -6, 0}}, {"i", {0, 0, 0}}}}),
            with(kMajorChords, {"i"}));
}

TEST(RealizationAwarePool, TiesKeepListOrderAndNaNScoresRankLast) {
  // Ab: "IV" offers the substitute "iv" that holds it, "I" offers none.
  const std::vector<Note> ab_weak = {note(68, 1)};
  const TableScorer tied{{{"I", {5, -6, 0}}, {"IV", {5, -6, 0}}, {"iv", {0, 0, 0}}}};
  EXPECT_EQ(candidates({"I", "IV"}, ab_weak, tied), (std::vector<std::string>{"I", "IV"}));
  EXPECT_EQ(candidates({"IV", "I"}, ab_weak, tied), (std::vector<std::string>{"IV", "I", "iv"}));

  const std::vector<Note> eb_weak = {note(63, 1)};
  EXPECT_EQ(candidates({"V", "I"}, eb_weak, TableScorer{{{"V", {kNaN, 0, 0}}, {"I", {-500, -6, 0}}, {"i", {0, 0, 0}}}}),
            (std::vector<std::string>{"V", "I", "i"}))
      << "NaN-scored V ranks below I";
}

TEST(RealizationAwarePool, EvaluationReadsFromJson) {
  const auto e = tsr::json::from_json_text<Tier1ChordPoolPolicyEvaluation>(
      R"({"score": 1.5, "alternateRootRisk": -6, "realizabilityRisk": 0, "other": 1})");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.value(), (Tier1ChordPoolPolicyEvaluation{1.5, -6, 0}));
  const auto missing = tsr::json::from_json_text<Tier1ChordPoolPolicyEvaluation>(R"({"score": 1})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `alternateRootRisk`");
  const auto wrong = tsr::json::from_json_text<Tier1ChordPoolPolicyEvaluation>("7");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "invalid type: integer `7`, expected struct Tier1ChordPoolPolicyEvaluation");
}
