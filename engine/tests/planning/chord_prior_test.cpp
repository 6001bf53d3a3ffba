/*
 * Checks the chord prior, a table of single-chord and chord-to-chord probabilities keyed by
 * "degree:quality", and the log scores read from it. The stored values are compared with corpus
 * counts listed here, which are recovered by undoing the smoothing. Scores normalise a chord into
 * its key, look that key up and take the logarithm, with a floor for a missing entry. Two readers
 * build the tables, a general JSON one and a strict compact one, and they must agree down to
 * iteration order. The unigrams can also be read alone and must then equal those of the full
 * table.
 */
#include "planning/chord_prior.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "harmony_core/jsmath.hpp"

namespace cp = harmony_core::engine::chord_prior;
using harmony_core::jsmath::js_log;

namespace {

// The raw counts add up to 43629. Half a count is added for each of the 34 states, 17 in all,
// which gives the divisor 43646 used below. Changing a count or adding a state therefore means
// changing that divisor too.
const std::map<std::string, int> kUnigramCounts = {
    {"0:maj", 12728}, {"0:min", 4380}, {"0:dim", 465}, {"0:aug", 4},   {"1:maj", 103},   {"1:dim", 2},
    {"2:maj", 140},   {"2:min", 1510}, {"2:dim", 51},  {"3:maj", 871}, {"3:min", 21},    {"3:dim", 6},
    {"3:aug", 2},     {"4:maj", 54},   {"4:min", 611}, {"5:maj", 8381}, {"5:min", 651},  {"5:dim", 165},
    {"6:maj", 43},    {"6:dim", 6},    {"7:maj", 6574}, {"7:aug", 98}, {"8:maj", 1459},  {"8:min", 1},
    {"8:dim", 29},    {"9:maj", 41},   {"9:min", 2213}, {"9:dim", 14}, {"10:maj", 2862}, {"10:min", 2},
    {"10:dim", 25},   {"11:maj", 14},  {"11:min", 97},  {"11:dim", 6},
};

// The number of observed successors per row. One is added for each of the 34 possible successors,
// so the row "0:maj" divides by 25038 + 34 = 25072 and an unseen successor there has 1 / 25072.
const std::map<std::string, int> kRowTotals = {
    {"0:maj", 25038}, {"0:min", 8658}, {"0:dim", 914}, {"0:aug", 8},    {"1:maj", 204},   {"1:dim", 4},
    {"2:maj", 280},   {"2:min", 3016}, {"2:dim", 102}, {"3:maj", 1742}, {"3:min", 42},    {"3:dim", 12},
    {"3:aug", 4},     {"4:maj", 108},  {"4:min", 1222}, {"5:maj", 16696}, {"5:min", 1300}, {"5:dim", 330},
    {"6:maj", 86},    {"6:dim", 12},   {"7:maj", 13014}, {"7:aug", 196}, {"8:maj", 2908},  {"8:min", 2},
    {"8:dim", 58},    {"9:maj", 80},   {"9:min", 4416}, {"9:dim", 28},  {"10:maj", 5692}, {"10:min", 4},
    {"10:dim", 50},   {"11:maj", 28},  {"11:min", 194}, {"11:dim", 10},
};

// The bigram count behind a stored probability (count + 1) / (N + 34).
double bigram_count(double p, int row_total) { return p * (row_total + 34) - 1; }

cp::PriorChord chord(double degree, std::string quality) { return {degree, std::move(quality)}; }

}  // namespace

TEST(ChordPrior, BuiltinTextIsTheCommittedSingleLineJson) {
  // The path climbs from the fixtures directory to the sources, so the test needs the source tree
  // at run time. Binary mode keeps line endings as they are, since the comparison is byte for
  // byte.
  std::ifstream in(std::string(TSR_ENGINE_FIXTURES) + "/../../src/planning/chord_prior_data.json", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string_view text = cp::builtin_prior_text();
  EXPECT_EQ(text, ss.str());
  EXPECT_EQ(text.substr(0, 16), R"({"uni":{"0:aug":)");
  // No key or quality contains the letter e, so finding one would mean a number with an exponent.
  // The compact reader accepts neither exponents nor whitespace, so the built-in text has to stay
  // free of both.
  EXPECT_EQ(text.find_first_of(" \n\r\teE"), std::string_view::npos);
}

TEST(ChordPrior, UnigramTableHoldsTheSmoothedCorpusCounts) {
  const cp::PriorTables& t = cp::prior_tables();
  ASSERT_EQ(t.uni.size(), 34u);
  for (const auto& [state, count] : kUnigramCounts) {
    SCOPED_TRACE(state);
    ASSERT_EQ(t.uni.count(state), 1u);
    // Exact equality is intended: the decimal text must read back as the very double that the
    // division gives.
    EXPECT_EQ(t.uni.at(state), (count + 0.5) / 43646.0);
  }
  EXPECT_EQ(t.uni.at("0:maj"), 0.29163038995555146);
  // The minor dominant has no entry at all, rather than a small one, so its score comes from the
  // floor.
  EXPECT_EQ(t.uni.count("7:min"), 0u);
}

TEST(ChordPrior, EveryBigramRowListsAllStatesAndSumsToItsTotal) {
  const cp::PriorTables& t = cp::prior_tables();
  ASSERT_EQ(t.bi.size(), 34u);
  for (const auto& [row, total] : kRowTotals) {
    SCOPED_TRACE(row);
    ASSERT_EQ(t.bi.count(row), 1u);
    const auto& cells = t.bi.at(row);
    // Rows are dense: each lists all 34 states, including successors that were not observed.
    ASSERT_EQ(cells.size(), 34u);
    double sum = 0;
    long long counts = 0;
    for (const auto& [next, p] : cells) {
      ASSERT_EQ(kUnigramCounts.count(next), 1u) << next;
      // Undoes the smoothing. A stored 7811 / 25072 in the row "0:maj" gives back 7810, apart from
      // rounding error, which the check below limits to a millionth. A wrong row total would show
      // up here as a fraction.
      const double c = bigram_count(p, total);
      const double whole = std::round(c);
      EXPECT_NEAR(c, whole, 1e-6) << next;
      EXPECT_GE(whole, 0) << next;
      // Every count in the table is even, so an odd one means that the table or the row total has
      // changed.
      EXPECT_EQ(std::fmod(whole, 2.0), 0) << next;
      // The smallest entry belongs to every successor never seen.
      EXPECT_GE(p, 1.0 / (total + 34)) << next;
      // Adds the rounded whole numbers, so the total can be compared exactly, while the
      // probabilities need a tolerance.
      counts += static_cast<long long>(whole);
      sum += p;
    }
    EXPECT_EQ(counts, total);
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
}

TEST(ChordPrior, TellingRowsHoldTheirLargestCountsInOrder) {
  const std::map<std::string, std::vector<std::pair<std::string, int>>> telling = {
      {"0:maj", {{"5:maj", 7810}, {"0:maj", 7170}, {"7:maj", 4392}, {"9:min", 1982}, {"10:maj", 1634}, {"2:min", 840}}},
      {"5:maj", {{"0:maj", 8524}, {"7:maj", 3790}, {"5:maj", 1898}, {"9:min", 388}, {"8:maj", 380}, {"10:maj", 300}}},
      {"7:maj", {{"0:maj", 5802}, {"5:maj", 2266}, {"7:maj", 1310}, {"9:min", 1250}, {"0:min", 1132}, {"10:maj", 374}}},
      {"2:min", {{"7:maj", 1004}, {"0:min", 624}, {"0:maj", 558}, {"5:maj", 276}, {"2:min", 162}, {"4:min", 134}}},
      {"9:min", {{"5:maj", 1460}, {"0:maj", 886}, {"7:maj", 712}, {"2:min", 420}, {"4:min", 278}, {"9:min", 226}}},
      {"0:min", {{"0:min", 3236}, {"10:maj", 1550}, {"5:min", 862}, {"2:min", 656}, {"3:maj", 586}, {"8:maj", 528}}},
  };
  const cp::PriorTables& t = cp::prior_tables();
  for (const auto& [row, top] : telling) {
    SCOPED_TRACE(row);
    const int total = kRowTotals.at(row);
    std::vector<std::pair<double, std::string>> ranked;
    // Rounding first lets the counts below be compared for equality with whole numbers.
    for (const auto& [next, p] : t.bi.at(row)) ranked.emplace_back(std::round(bigram_count(p, total)), next);
    // std::sort does not keep the order of equal elements, so the expected lists only work because
    // their counts differ from one another.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < top.size(); ++i) {
      EXPECT_EQ(ranked[i].second, top[i].first);
      EXPECT_EQ(ranked[i].first, top[i].second);
    }
    // The next count must be strictly smaller, which proves that the list is complete and that no
    // tie could swap its last entry.
    EXPECT_LT(ranked[top.size()].first, top.back().second);
  }
  // All eight observations after the augmented tonic go to IV.
  for (const auto& [next, p] : t.bi.at("0:aug")) EXPECT_EQ(p, next == "5:maj" ? 9.0 / 42 : 1.0 / 42) << next;
}

TEST(ChordPrior, StateKeys) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The degree is brought into the range from 0 up to 12 and printed without a trailing ".0". For
  // example -5 becomes 7, and -0.0 prints as 0. Fractions are kept, not rounded to a semitone, and
  // a degree that is not finite gives "NaN". The quality is appended as it is, even when empty.
  const std::pair<cp::PriorChord, std::string> cases[] = {
      {chord(7, "maj"), "7:maj"},         {chord(19, "maj"), "7:maj"},     {chord(-5, "maj"), "7:maj"},
      {chord(0, "min"), "0:min"},         {chord(-0.0, "min"), "0:min"},   {chord(-12, "dim"), "0:dim"},
      {chord(11, "dim"), "11:dim"},       {chord(7.5, "maj"), "7.5:maj"},  {chord(-0.5, "aug"), "11.5:aug"},
      {chord(12.25, "min"), "0.25:min"},
      // (x rem 12 + 12) rem 12 rounds small fractions; the key never has an exponent.
      {chord(0.1, "maj"), "0.09999999999999964:maj"},  {chord(1e-7, "maj"), "0.0000000999999993922529:maj"},
      {chord(nan, "maj"), "NaN:maj"},     {chord(inf, "min"), "NaN:min"},  {chord(3, ""), "3:"},
  };
  for (const auto& [c, key] : cases) EXPECT_EQ(cp::prior_state_key(c), key) << c.degree;
}

TEST(ChordPrior, StrengthScores) {
  const double floor = -9.210340371976182;
  // Ties the literal to its meaning, the logarithm of 0.0001. The expected scores use js_log as
  // well, because another logarithm could differ in the last bit and the comparisons are exact.
  EXPECT_EQ(js_log(0.0001), floor);
  // The floor stands in for a missing state and is not a lower limit. State "8:min" was seen once,
  // so it scores the logarithm of 1.5 / 43646, about -10.3, which is below the floor of about
  // -9.2. A known rare chord can thus score worse than an unknown one.
  const std::pair<cp::PriorChord, double> cases[] = {
      {chord(0, "maj"), js_log(12728.5 / 43646)},
      {chord(12, "maj"), js_log(12728.5 / 43646)},
      {chord(8, "min"), js_log(1.5 / 43646)},
      {chord(19, "maj"), js_log(6574.5 / 43646)},
      {chord(-5, "maj"), js_log(6574.5 / 43646)},
      {chord(7, "min"), floor},    // the minor dominant is not a state
      {chord(5, "aug"), floor},
      {chord(7.5, "maj"), floor},
      {chord(0, "major"), floor},
      {chord(std::numeric_limits<double>::quiet_NaN(), "maj"), floor},
  };
  for (const auto& [c, score] : cases) EXPECT_EQ(cp::chord_strength_score(c), score) << cp::prior_state_key(c);
}

TEST(ChordPrior, TransitionScores) {
  const double floor = -9.210340371976182;
  struct Case {
    cp::PriorChord previous;
    cp::PriorChord next;
    double score;
  };
  // The previous chord selects the row and the next one the cell. From "7:maj" to "0:maj" the
  // count is 5802 and the row total 13014, so the score is the logarithm of 5803 / 13048. Both
  // chords are normalised first, which is why 19 and -12 give the same result. A missing row and a
  // missing cell both give the floor.
  const Case cases[] = {
      {chord(7, "maj"), chord(0, "maj"), -0.8102598401102414},
      {chord(19, "maj"), chord(-12, "maj"), -0.8102598401102414},
      {chord(7, "maj"), chord(7, "min"), floor},
      {chord(7, "min"), chord(0, "maj"), floor},    // no such row
      {chord(7, "min"), chord(7, "min"), floor},
      {chord(0, "aug"), chord(5, "maj"), js_log(9.0 / 42)},
      {chord(0, "aug"), chord(0, "maj"), js_log(1.0 / 42)},
      {chord(0, "maj"), chord(5, "maj"), js_log(7811.0 / 25072)},
      // An unseen successor of the largest row sits below the floor and is kept.
      {chord(0, "maj"), chord(8, "min"), js_log(1.0 / 25072)},
      {chord(0, "maj"), chord(7.5, "maj"), floor},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp::chord_transition_score(c.previous, c.next), c.score)
        << cp::prior_state_key(c.previous) << " -> " << cp::prior_state_key(c.next);
  }
  // Confirms that the case above really lies below the floor; otherwise it would not show that
  // small stored values are kept.
  EXPECT_LT(js_log(1.0 / 25072), floor);
}

TEST(ChordPrior, PriorChordJsonForms) {
  using tsr::json::from_json_text;
  // In object form the order of fields is free and an unknown field is ignored.
  const auto obj = from_json_text<cp::PriorChord>(R"({"quality":"min","degree":9,"extra":1})");
  ASSERT_TRUE(obj.ok()) << obj.error();
  EXPECT_EQ(*obj, chord(9, "min"));
  // In array form the position decides: degree first, then quality.
  const auto arr = from_json_text<cp::PriorChord>(R"([7.5,"maj"])");
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_EQ(*arr, chord(7.5, "maj"));

  // A repeated field is an error, not a case of the last value winning, and a number given as a
  // string is not converted.
  const std::pair<const char*, const char*> errors[] = {
      {R"({"degree":9})", "missing field `quality`"},
      {R"({"degree":9,"quality":"min","degree":2})", "duplicate field `degree`"},
      {R"({"degree":"9","quality":"min"})", "invalid type: string \"9\", expected f64"},
      {R"([9])", "invalid length 1, expected struct PriorChord with 2 elements"},
  };
  for (const auto& [text, message] : errors) {
    const auto r = from_json_text<cp::PriorChord>(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), message);
  }
}

TEST(ChordPrior, PriorTextReaderRefusesMalformedTables) {
  // One state is enough here: the reader checks the shape of the text, not that all 34 states are
  // present.
  const auto good = cp::parse_prior_tables(R"({"uni":{"0:maj":0.5},"bi":{"0:maj":{"0:maj":0.25}}})");
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good->bi.at("0:maj").at("0:maj"), 0.25);

  const std::pair<const char*, const char*> errors[] = {
      {R"({"bi":{}})", "missing field `uni`"},
      {R"({"uni":{"0:maj":"x"},"bi":{}})", "invalid type: string \"x\", expected f64"},
      {R"({"uni":{},"bi":{"0:maj":[1]}})", "invalid type: sequence, expected a map"},
      {R"({"uni":{},"bi":{},"uni":{}})", "duplicate field `uni`"},
  };
  // The messages are compared whole, so rewording an error breaks this test.
  for (const auto& [text, message] : errors) {
    const auto r = cp::parse_prior_tables(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), message);
  }
}

namespace {

// Both maps level by level, in iteration order, so a different bucket layout
// shows up as well as a different value.
template <class Map>
std::vector<std::string> walk(const Map& map) {
  std::vector<std::string> out;
  for (const auto& [state, value] : map) {
    // The outer bigram map holds maps and the unigram map holds doubles; the choice is made at
    // compile time, so the recursion ends at the level of the doubles.
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, double>) {
      std::ostringstream os;
      // Seventeen significant digits tell any two different finite doubles apart, so equal text
      // means equal values.
      os.precision(17);
      os << state << '=' << value;
      out.push_back(os.str());
    } else {
      // The braces mark where a row begins and ends, so an empty row still shows and a cell cannot
      // slip unnoticed into the neighbouring row.
      out.push_back(state + "{");
      for (auto& cell : walk(value)) out.push_back(std::move(cell));
      out.push_back("}");
    }
  }
  return out;
}

}  // namespace

TEST(ChordPrior, CompactReaderGivesTheTablesOfTheJsonReader) {
  // Besides the real table, these cover empty maps, an empty row, whole numbers, decimals with
  // more digits than a double holds, and enough states to make a map grow.
  const std::vector<std::string> texts = {
      std::string(cp::builtin_prior_text()),
      R"({"uni":{},"bi":{}})",
      R"({"uni":{"0:maj":1,"9:min":0},"bi":{}})",
      R"({"uni":{"0:maj":0.1},"bi":{"0:maj":{},"7:maj":{"0:maj":0.30000000000000004,"5:maj":2.5}}})",
      R"({"uni":{"x":0.1000000000000000055511151231257827,"y":123456789012345678901234567890},"bi":{}})",
      R"({"uni":{"a":0.1,"b":0.2,"c":0.3,"d":0.4,"e":0.5,"f":0.6,"g":0.7,"h":0.8,"i":0.9,"j":1.0},"bi":{}})",
  };
  for (const auto& text : texts) {
    // Shortened because the built-in text is far too long for a failure message.
    SCOPED_TRACE(text.substr(0, 60));
    const auto json = cp::parse_prior_tables(text);
    ASSERT_TRUE(json.ok()) << json.error();
    const auto compact = cp::read_compact_prior_tables(text);
    ASSERT_TRUE(compact.has_value());
    // Iteration order counts here, so a change to how one reader fills or sizes its maps can fail
    // this check even if the values agree.
    EXPECT_EQ(walk(compact->uni), walk(json->uni));
    EXPECT_EQ(walk(compact->bi), walk(json->bi));
  }
}

TEST(ChordPrior, CompactReaderRefusesTextOutsideItsForm) {
  // Several of these are valid JSON that the compact reader still refuses, such as the one with
  // whitespace or with "bi" first. The raw strings pass the backslash through, so the reader sees
  // the escape itself and not the colon it stands for.
  const std::vector<std::string> texts = {
      R"({"uni": {},"bi":{}})",                     // whitespace
      R"({"uni":{"0:maj":1e-4},"bi":{}})",           // exponent
      R"({"uni":{"0:maj":-0.5},"bi":{}})",           // sign
      R"({"uni":{"0\u003amaj":0.5},"bi":{}})",       // escape in a name
      R"({"uni":{"0:maj":0.5,"0:maj":0.25},"bi":{}})",  // repeated state
      R"({"uni":{},"bi":{"0:maj":{},"0:maj":{}}})",  // repeated row
      R"({"uni":{"0:maj":0.5},"bi":{}}x)",           // trailing text
      R"({"uni":{"0:maj":0.5},"bi":{})",             // cut short
      R"({"bi":{},"uni":{}})",                       // other order
      R"({"uni":{"0:maj":.5.},"bi":{}})",            // not a number
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // A refusal is an empty optional without a message, unlike parse_prior_tables, which says what
    // is wrong.
    EXPECT_FALSE(cp::read_compact_prior_tables(text).has_value());
  }
}

TEST(ChordPrior, UnigramsReadAloneAreTheFullTablesUnigrams) {
  const auto& alone = cp::prior_unigrams();
  const auto& full = cp::prior_tables().uni;
  EXPECT_EQ(walk(alone), walk(full));
  ASSERT_EQ(alone.size(), full.size());
  for (const auto& [state, p] : full) {
    SCOPED_TRACE(state);
    ASSERT_EQ(alone.count(state), 1u);
    // Compares the bit patterns, which is stricter than comparing values: it would also tell 0.0
    // from -0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(alone.at(state)), std::bit_cast<std::uint64_t>(p));
  }
  // Every degree and quality scores as a lookup in the full table does.
  for (int degree = 0; degree < 12; ++degree) {
    // Twelve degrees by four qualities make 48 chords for 34 states, so 14 of them take the floor.
    for (const char* quality : {"maj", "min", "dim", "aug"}) {
      const cp::PriorChord c = chord(degree, quality);
      const auto it = full.find(cp::prior_state_key(c));
      // Repeats the lookup rule independently of the scoring code. A stored zero also counts as
      // missing, since its logarithm would be minus infinity.
      const double p = it != full.end() && it->second > 0 ? it->second : cp::kProbabilityFloor;
      EXPECT_EQ(cp::chord_strength_score(c), js_log(p)) << cp::prior_state_key(c);
    }
  }
}
