#include "voicing/motivic_memory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessiro/json/record.hpp"

namespace mm = harmony_core::engine::motivic_memory;
using harmony_core::engine::tier2_types::VoicingNode;
using harmony_core::types::Note;

namespace {

std::vector<Note> melody(const std::vector<double>& pitches) {
  std::vector<Note> notes;
  for (std::size_t i = 0; i < pitches.size(); ++i) {
    Note n;
    n.pitch = pitches[i];
    n.start = 0.5 * static_cast<double>(i);
    n.duration = 0.5;
    notes.push_back(n);
  }
  return notes;
}

std::vector<std::pair<double, double>> index_pairs(const std::vector<mm::PatternMatch>& matches) {
  std::vector<std::pair<double, double>> out;
  for (const auto& m : matches) out.emplace_back(m.original.startIndex, m.repeat.startIndex);
  return out;
}

VoicingNode node(std::vector<double> pitches, double inversion, std::optional<std::string> quality) {
  VoicingNode n;
  n.pitches = std::move(pitches);
  n.inversion = inversion;
  n.chordQuality = std::move(quality);
  return n;
}

// Each window's best earlier repeat as the pair walk finds it.
template <class Admit>
mm::BestRepeats walked_repeats(const std::vector<Note>& notes, double threshold, Admit admit) {
  mm::BestRepeats out;
  out.of_window.resize(mm::pattern_windows(notes, 4).size());
  mm::for_each_pattern_repetition(notes, 4, threshold,
                                  [&](const mm::PatternOccurrence& o, const mm::PatternOccurrence& r, double s) {
                                    out.any_repeat = true;
                                    const auto oi = static_cast<std::size_t>(o.startIndex);
                                    const auto ri = static_cast<std::size_t>(r.startIndex);
                                    if (!admit(oi, ri)) return;
                                    auto& best = out.of_window[ri];
                                    if (!best || best->similarity < s) best = mm::BestRepeat{oi, s};
                                  });
  return out;
}

void expect_same_repeats(const mm::BestRepeats& got, const mm::BestRepeats& walked, const std::string& what) {
  const auto& expected = walked.of_window;
  EXPECT_EQ(got.any_repeat, walked.any_repeat) << what;
  ASSERT_EQ(got.of_window.size(), expected.size()) << what;
  for (std::size_t m = 0; m < expected.size(); ++m) {
    EXPECT_EQ(got.of_window[m].has_value(), expected[m].has_value()) << what << " window " << m;
    if (!got.of_window[m] || !expected[m]) continue;
    EXPECT_EQ(got.of_window[m]->original, expected[m]->original) << what << " window " << m;
    EXPECT_EQ(got.of_window[m]->similarity, expected[m]->similarity) << what << " window " << m;
  }
}

}  // namespace

TEST(MotivicMemory, PatternsAndSimilarity) {
  EXPECT_EQ(mm::extract_interval_pattern(std::vector<double>{}), std::vector<double>{});
  EXPECT_EQ(mm::extract_interval_pattern(std::vector<double>{60}), std::vector<double>{});
  EXPECT_EQ(mm::extract_interval_pattern(std::vector<double>{60, 62, 59}), (std::vector<double>{2, -3}));

  struct Case {
    std::vector<double> a;
    std::vector<double> b;
    double expected;
  };
  const std::vector<Case> cases = {
      {{2, -3}, {2, -3}, 1},
      {{}, {}, 1},
      {{2}, {2, 2}, 0},
      {{2, 2, 2}, {2, 2, 8}, 1 - 6.0 / 72},
      {{0, 0}, {30, -24}, 0},  // every step 24 or more apart
      {{0, 0}, {48, 1}, 1 - 25.0 / 48},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(mm::pattern_similarity(c.a, c.b), c.expected)
        << ::testing::PrintToString(c.a) << " vs " << ::testing::PrintToString(c.b);
  }
  EXPECT_TRUE(std::isnan(mm::pattern_similarity(std::vector<double>{std::nan("")}, std::vector<double>{1})));
}

TEST(MotivicMemory, FindRepetitions) {
  const auto six = melody({60, 62, 64, 60, 62, 64});
  // Windows of three notes: [2,2] [2,-4] [-4,2] [2,2].
  const auto exact = mm::find_pattern_repetitions(six, 3, 1);
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0].original, (mm::PatternOccurrence{0, 0, {2, 2}}));
  EXPECT_EQ(exact[0].repeat, (mm::PatternOccurrence{1.5, 3, {2, 2}}));
  EXPECT_EQ(exact[0].similarity, 1);

  // Later windows outer, earlier inner; overlapping windows included.
  EXPECT_EQ(index_pairs(mm::find_pattern_repetitions(six, 3, 0.75)),
            (std::vector<std::pair<double, double>>{{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}}));

  // A fractional length: windows at h <= 6 - 3.5 of trunc(h + 3.5) - h notes.
  const auto fractional = mm::find_pattern_repetitions(six, 3.5, 0);
  EXPECT_EQ(index_pairs(fractional), (std::vector<std::pair<double, double>>{{0, 1}, {0, 2}, {1, 2}}));
  for (const auto& m : fractional) EXPECT_EQ(m.repeat.intervals.size(), 2u);

  const auto four = melody({60, 62, 64, 65});
  for (const double length : {4.0, 5.0, 1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_TRUE(mm::find_pattern_repetitions(four, length, 0).empty()) << length;
  }
  EXPECT_EQ(tsr::json::to_json_text(exact[0]),
            R"({"original":{"startBeat":0,"startIndex":0,"intervals":[2,2]},)"
            R"("repeat":{"startBeat":1.5,"startIndex":3,"intervals":[2,2]},"similarity":1})");
}

// The walk weighs every pair of windows, later against earlier: as many pairs
// as a threshold of 0 keeps (every similarity of finite pitches reaches it).
TEST(MotivicMemory, WindowPairsAreThoseTheWalkWeighs) {
  for (const double length : {2.0, 3.0, 3.5, 4.0}) {
    for (std::size_t notes = 0; notes <= 9; ++notes) {
      std::vector<double> pitches;
      for (std::size_t i = 0; i < notes; ++i) pitches.push_back(60 + static_cast<double>((i * 5) % 7));
      EXPECT_EQ(mm::pattern_window_pairs(notes, length), mm::find_pattern_repetitions(melody(pitches), length, 0).size())
          << notes << " notes, windows of " << length;
    }
  }
  EXPECT_EQ(mm::pattern_window_pairs(9, 1), 0u);
  EXPECT_EQ(mm::pattern_window_pairs(9, std::nan("")), 0u);
  EXPECT_EQ(mm::pattern_window_pairs(15363, 4), 15360u * 15359 / 2);
}

// Each window's best earlier repeat is the one the pair walk hands over first
// with the greatest similarity among the admitted pairs: a repeating line
// (its exact repeats found without the walk), near repeats, fractional
// pitches (every window walked), admitting all pairs, only those far enough
// apart or only those before a bound, and thresholds that no pair, or only
// exact repeats, reach.
TEST(MotivicMemory, BestEarlierRepeatsAreThoseOfThePairWalk) {
  std::vector<double> line;
  for (int i = 0; i < 40; ++i) line.push_back(60 + static_cast<double>((i * 7) % 12) - (i % 5 == 0 ? 2 : 0));
  const std::vector<double> period = {60, 62, 64, 65, 67, 65, 64, 62, 59};
  std::vector<double> repeating;
  for (std::size_t i = 0; i < 45; ++i) repeating.push_back(period[i % 9]);
  std::vector<double> fractional = repeating;
  fractional[20] += 0.5;
  fractional[30] += 1e-12;
  const std::vector<std::vector<double>> melodies = {repeating, line, fractional, {60, 62, 64}, {60, 62, 64, 60, 62}};
  using Admit = bool (*)(std::size_t, std::size_t);
  const Admit admit_all = [](std::size_t, std::size_t) { return true; };
  const Admit far_apart = [](std::size_t o, std::size_t r) { return r - o >= 10 && o % 4 != 1; };
  for (std::size_t k = 0; k < melodies.size(); ++k) {
    const auto notes = melody(melodies[k]);
    for (const double threshold : {0.75, 0.9, 1.0, 1.5}) {
      for (const Admit admit : {admit_all, far_apart}) {
        const mm::BestRepeats got = mm::best_earlier_repeats(notes, 4, threshold, admit);
        const std::string what = "melody " + std::to_string(k) + " threshold " + std::to_string(threshold) +
                                 (admit == admit_all ? " all" : " far apart");
        expect_same_repeats(got, walked_repeats(notes, threshold, admit), what);
      }
      // Windows admitted before a bound, as notes grouped at one chord
      // position admit only the notes of earlier positions: every note at a
      // position of its own, three at each, and all at one (none admitted).
      for (const std::size_t group : {std::size_t{1}, std::size_t{3}, notes.size()}) {
        std::vector<std::size_t> before;
        for (std::size_t i = 0; i < notes.size(); ++i) before.push_back(i / group * group);
        const auto admit = [&](std::size_t o, std::size_t r) { return o < before[r]; };
        expect_same_repeats(mm::best_earlier_repeats_before(notes, 4, threshold, before),
                            walked_repeats(notes, threshold, admit),
                            "melody " + std::to_string(k) + " threshold " + std::to_string(threshold) + " groups of " +
                                std::to_string(group));
      }
    }
  }
}

// A repeating line of whole pitches is walked in linear time: each window
// after the first period asks about its first exact repeat alone.
TEST(MotivicMemory, ExactRepeatsAreNotWalkedAgain) {
  const std::vector<double> period = {60, 62, 64, 65, 67, 65, 64, 62, 59};
  std::vector<double> repeating;
  for (std::size_t i = 0; i < 900; ++i) repeating.push_back(period[i % 9]);
  std::size_t asked = 0;
  const auto got = mm::best_earlier_repeats(melody(repeating), 4, 0.75, [&](std::size_t, std::size_t) {
    ++asked;
    return true;
  });
  ASSERT_EQ(got.of_window.size(), 897u);
  EXPECT_TRUE(got.any_repeat);
  EXPECT_LT(asked, 2000u);
  for (std::size_t m = 9; m < got.of_window.size(); ++m) {
    ASSERT_TRUE(got.of_window[m]) << m;
    EXPECT_EQ(got.of_window[m]->original, m % 9) << m;
    EXPECT_EQ(got.of_window[m]->similarity, 1) << m;
  }
}

TEST(MotivicMemory, Consistency) {
  const auto earlier = node({68, 64, 60}, 0, "major");  // mean 64, bass 60
  struct Case {
    const char* name;
    VoicingNode candidate;
    double weight;
    double expected;
  };
  const std::vector<Case> cases = {
      {"same in every respect", node({68, 64, 60}, 0, "major"), 2, 18},
      {"no weight", node({68, 64, 60}, 0, "major"), 0, 0},
      {"negative weight", node({68, 64, 60}, 0, "major"), -1, 0},
      {"bass within 2, mean within 3", node({70, 66, 62}, 1, "minor"), 1, 4},
      {"bass 3 away, mean 3 away", node({71, 67, 63}, 1, std::nullopt), 1, 2},
      {"far away", node({80, 76, 72}, 1, "major"), 1, 2},
      {"no pitches", node({}, 0, "major"), 1, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mm::score_motivic_consistency(c.candidate, earlier, c.weight), c.expected) << c.name;
  }
}
