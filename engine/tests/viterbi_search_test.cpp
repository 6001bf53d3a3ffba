/*
 * Runs the Viterbi voicing search over small hand-built graphs and checks the path, score and
 * number of random draws it returns. Expected scores are rebuilt from the engine's own emission
 * and transition functions, so the tests pin how the search combines those parts and not the
 * parts' absolute values. Candidates carry a tag in originalChord, which the search hands back
 * with the chosen voicings, so a test can tell apart nodes with equal pitches. The draw source
 * returns a preset number and counts its calls, which makes the creative choice of an end state
 * repeatable and exposes a draw where none is due.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/motivic_memory.hpp"
#include "engine/viterbi_dp.hpp"
#include "tessiro/json/record.hpp"

namespace vdp = harmony_core::engine::viterbi_dp;
using harmony_core::engine::stochastic_sampling::Draw;
using harmony_core::engine::style_profiles::VoiceLeadingProfile;
using harmony_core::engine::tier2_types::MelodicLineContext;
using harmony_core::engine::tier2_types::MotivicMatch;
using harmony_core::engine::tier2_types::VoiceLeadingGraph;
using harmony_core::engine::tier2_types::VoicingNode;
using harmony_core::types::Note;

namespace {

// A draw source that always answers the same number and counts its draws.
class FixedDraw final : public Draw {
 public:
  // The value stands for a uniform draw in [0, 1). The tests use 0.999 for the top end of that
  // range.
  explicit FixedDraw(double value = 0) : value_(value) {}
  double draw() override {
    ++count;
    return value_;
  }
  int count = 0;

 private:
  double value_;
};

// The tag goes into originalChord and is not part of the pitches, so two nodes can sound the same
// and still be told apart in the result. Without a tag the field stays unset.
VoicingNode node(std::vector<double> pitches, std::string tag = {}) {
  VoicingNode n;
  n.pitches = std::move(pitches);
  n.chordSymbol = "I";
  if (!tag.empty()) n.originalChord = tag;
  return n;
}

// Note i starts at beat i, so the melody index matches the graph position it is scored against.
std::vector<Note> melody_of(std::vector<double> pitches) {
  std::vector<Note> out;
  double start = 0;
  for (const double p : pitches) {
    out.push_back(Note{p, start, 1, std::nullopt, std::nullopt});
    start += 1;
  }
  return out;
}

// An unset level is kept apart from 0 here because the search has to treat both as "no draw".
VoiceLeadingProfile profile_with_creativity(std::optional<double> c) {
  VoiceLeadingProfile p;
  p.creativityLevel = c;
  return p;
}

// Emission of a node at position t of n without any context, as the search
// calls it.
double plain_emission(const VoicingNode& v, const VoiceLeadingProfile& p, double melody, double tension, double t,
                      double n) {
  // The arguments must match what the search passes when it has no melodic context, since the
  // tests compare the sums exactly. Position t and length n also enter the score, so a
  // one-position path needs n = 1.
  return vdp::calculate_emission_score(v, p, std::nullopt, false, false, false, melody, tension, std::nullopt, t, n,
                                       0, std::nullopt, std::nullopt);
}

// The score of a two-position path without context, final bonus excluded.
double two_step_score(const VoicingNode& a, const VoicingNode& b, const VoiceLeadingProfile& p, double y0,
                      double y1) {
  // The melody motion y1 - y0 is passed along with both melody pitches, and the dissonance list
  // needs one empty slot for each pitch of the earlier voicing.
  const vdp::TransitionScoreResult r = vdp::calculate_transition_score(
      a, b, p, {}, y1 - y0, y0, y1, std::nullopt, 1.0, std::nullopt, false, false,
      std::vector<std::optional<vdp::DissonanceType>>(a.pitches.size()), {}, {}, {});
  // The sum runs in path order: first emission, transition, second emission. Floating-point
  // addition depends on order, and the callers compare with EXPECT_EQ, so regrouping the terms
  // could change the last bit and fail them. The 0.3 is the tension the search assumes when none
  // is given.
  return plain_emission(a, p, y0, 0.3, 0, 2) + r.score + plain_emission(b, p, y1, 0.3, 1, 2);
}

std::vector<std::string> tags(const vdp::ViterbiResult& r) {
  std::vector<std::string> out;
  for (const VoicingNode& v : r.voicings) out.push_back(v.originalChord.value_or(""));
  return out;
}

}  // namespace

TEST(ViterbiSearch, NoPositionOrAnEmptyPositionFindsNoPath) {
  // Creativity is above zero on purpose: it would permit a draw, so the zero count below proves
  // that a failed search ends without touching the random source.
  const VoiceLeadingProfile p = profile_with_creativity(0.8);
  // The three graphs have no position, an empty position between two filled ones, and a single
  // empty position.
  const std::vector<VoiceLeadingGraph> graphs = {
      VoiceLeadingGraph{},
      VoiceLeadingGraph{{{node({60})}, {}, {node({64})}}, {}},
      VoiceLeadingGraph{{{}}, {}},
  };
  for (const VoiceLeadingGraph& g : graphs) {
    FixedDraw draw;
    const vdp::ViterbiResult r = vdp::run_viterbi(g, melody_of({72, 72, 72}), {}, p, std::nullopt, draw);
    EXPECT_EQ(r, vdp::ViterbiResult{});
    EXPECT_EQ(draw.count, 0);
  }
}

TEST(ViterbiSearch, OnePositionPicksTheBestFirstColumnWithoutFinalBonus) {
  const VoiceLeadingProfile p;
  const std::vector<VoicingNode> candidates = {node({60, 55}, "a"), node({69, 64}, "b"), node({65, 57}, "c")};
  // Starting at -infinity lets the first finite score win, and the strict comparison keeps the
  // earlier of two equal candidates, the same tie rule as the search.
  double best = -std::numeric_limits<double>::infinity();
  std::string best_tag;
  for (const VoicingNode& v : candidates) {
    const double e = plain_emission(v, p, 72, 0.3, 0, 1);
    if (e > best) {
      best = e;
      best_tag = *v.originalChord;
    }
  }
  FixedDraw draw;
  const vdp::ViterbiResult r =
      vdp::run_viterbi(VoiceLeadingGraph{{candidates}, {}}, melody_of({72}), {}, p, std::nullopt, draw);
  ASSERT_TRUE(r.pathFound);
  EXPECT_EQ(tags(r), std::vector<std::string>{best_tag});
  // Exact equality with the bare emission rules out a final bonus on a path of one position.
  EXPECT_EQ(r.score, best);
  EXPECT_EQ(r.relaxationLevel, 0);
  EXPECT_EQ(draw.count, 0);
}

TEST(ViterbiSearch, FinalBonusFollowsTheIntervalClassAgainstTheMelody) {
  // The class is the melody minus the pitch, modulo 12. Classes 3, 4, 7, 8 and 9 earn 25, class 5
  // earns 15, class 0 earns 10 and the rest of the table earns nothing. For pitch 55, 72 - 55 =
  // 17, which is class 5, so it gets 15 just as 67 does.
  struct Case {
    double pitch;
    double bonus;
  };
  // Melody 72 at the last position.
  const Case cases[] = {{69, 25}, {68, 25}, {65, 25}, {64, 25}, {63, 25}, {67, 15}, {55, 15},
                        {60, 10}, {72, 10}, {70, 0},  {66, 0},  {61, 0},  {71, 0}};
  const VoiceLeadingProfile p;
  const VoicingNode first = node({64});
  for (const Case& c : cases) {
    const VoicingNode last = node({c.pitch});
    FixedDraw draw;
    // Two positions are needed, because a single one takes no final bonus.
    const vdp::ViterbiResult r = vdp::run_viterbi(VoiceLeadingGraph{{{first}, {last}}, {}}, melody_of({72, 72}),
                                                  {}, p, std::nullopt, draw);
    ASSERT_TRUE(r.pathFound);
    EXPECT_EQ(r.score, two_step_score(first, last, p, 72, 72) + c.bonus) << c.pitch;
  }
}

TEST(ViterbiSearch, MissingMelodyAndTensionTakeTheirDefaults) {
  const VoiceLeadingProfile p;
  const VoiceLeadingGraph g{{{node({64, 55}), node({60, 52})}, {node({65, 57}), node({62, 55})}, {node({64, 55})}}, {}};
  FixedDraw draw;
  const vdp::ViterbiResult full =
      vdp::run_viterbi(g, melody_of({72, 60, 60}), std::vector<double>{0.3, 0.3, 0.3}, p, std::nullopt, draw);
  // One melody note for three positions and no tensions at all: positions 1 and 2 must fall back
  // to pitch 60, and each tension to 0.3, which are the values written out in the full call.
  const vdp::ViterbiResult shorter = vdp::run_viterbi(g, melody_of({72}), {}, p, std::nullopt, draw);
  ASSERT_TRUE(full.pathFound);
  EXPECT_EQ(full, shorter);
}

TEST(ViterbiSearch, TiesKeepTheEarlierCandidate) {
  const VoiceLeadingProfile p;
  // Identical predecessors and identical end cells: the first of each wins.
  const VoiceLeadingGraph g{{{node({64}, "p0"), node({64}, "p1")}, {node({67}, "e0"), node({67}, "e1")}}, {}};
  FixedDraw draw;
  const vdp::ViterbiResult r = vdp::run_viterbi(g, melody_of({72, 72}), {}, p, std::nullopt, draw);
  EXPECT_EQ(tags(r), (std::vector<std::string>{"p0", "e0"}));
  EXPECT_EQ(draw.count, 0);
}

// A chord-third voicing that takes the close-harmony reward.
VoicingNode third_of_c(std::string tag) {
  // Pitch 64 has pitch class 4, the major third above root class 0.
  VoicingNode v = node({64}, std::move(tag));
  v.chordRoot = 0;
  v.chordQuality = "major";
  return v;
}

TEST(ViterbiSearch, CloseHarmonyThirdRewardIsAddedToTheEmission) {
  const VoiceLeadingProfile p;
  const VoiceLeadingGraph g{{{third_of_c("third")}}, {}};
  MelodicLineContext ctx;
  ctx.closeHarmonyThirdReward = 7;
  FixedDraw draw;
  const double without = vdp::run_viterbi(g, melody_of({72}), {}, p, std::nullopt, draw).score;
  // The same graph and melody are searched with and without the context, so the difference is
  // exactly the reward of 7.
  EXPECT_EQ(vdp::run_viterbi(g, melody_of({72}), {}, p, ctx, draw).score, without + 7);
  // The third already sounding in another voice takes no reward.
  ctx.existingVoicePitchesByPosition = std::vector<std::vector<double>>{{52}};
  // Pitch 52 also has class 4, so the doubled third is recognised across octaves.
  EXPECT_EQ(vdp::run_viterbi(g, melody_of({72}), {}, p, ctx, draw).score, without);
}

TEST(ViterbiSearch, ANotANumberScoreNeverWins) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN reward makes the first candidate's score NaN; the other has none.
  MelodicLineContext ctx;
  ctx.closeHarmonyThirdReward = nan;
  const VoiceLeadingGraph g{{{third_of_c("bad"), node({64}, "good"), node({64}, "good2")}}, {}};
  // An unset level takes the plain best end state, while 1.0 takes the random choice. The NaN
  // candidate must lose on both routes, for a low and for a high draw.
  for (const std::optional<double> creativity : {std::optional<double>{}, std::optional<double>{1.0}}) {
    for (const double value : {0.0, 0.999}) {
      FixedDraw draw(value);
      const vdp::ViterbiResult r =
          vdp::run_viterbi(g, melody_of({72}), {}, profile_with_creativity(creativity), ctx, draw);
      EXPECT_NE(tags(r), std::vector<std::string>{"bad"});
      EXPECT_FALSE(std::isnan(r.score));
    }
  }
  // A column whose every total is NaN (NaN tension) still lets the search
  // finish with a path; the later cell takes -infinity.
  const VoiceLeadingGraph all_bad{{{node({64}, "x"), node({60}, "x2")}, {node({67}, "y")}}, {}};
  FixedDraw draw;
  // The NaN tension sits at position 0 only. No predecessor has a usable total, so the end cell
  // gets -infinity, yet the path must still be complete and lead back to the first candidate.
  const vdp::ViterbiResult r = vdp::run_viterbi(all_bad, melody_of({72, 72}), std::vector<double>{nan, 0.3},
                                                VoiceLeadingProfile{}, std::nullopt, draw);
  EXPECT_TRUE(r.pathFound);
  EXPECT_EQ(tags(r), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(r.score, -std::numeric_limits<double>::infinity());
}

TEST(ViterbiSearch, CreativityDrawsTheEndStateOnceAmongTheFiveBest) {
  // Six equal end cells: the draw is uniform over the first five.
  std::vector<VoicingNode> last;
  // The pitches are identical, so the scores tie and the list order alone decides who is among the
  // five best.
  for (const char* tag : {"a", "b", "c", "d", "e", "f"}) last.push_back(node({64, 55}, tag));
  const VoiceLeadingGraph g{{last}, {}};
  struct Case {
    std::optional<double> creativity;
    double drawValue;
    int draws;
    std::string chosen;
  };
  // With equal weights the draw times five gives the index: 0.3 gives 1.5 and picks "b", 0.65
  // gives 3.25 and picks "d", 0.999 gives 4.995 and picks "e", so "f" is out of reach. An unset,
  // zero or negative level draws nothing and keeps the first.
  const Case cases[] = {
      {std::nullopt, 0.999, 0, "a"}, {0.0, 0.999, 0, "a"}, {-1.0, 0.999, 0, "a"}, {0.5, 0.0, 1, "a"},
      {0.5, 0.3, 1, "b"},            {0.5, 0.999, 1, "e"}, {2.0, 0.65, 1, "d"},
  };
  for (const Case& c : cases) {
    FixedDraw draw(c.drawValue);
    const vdp::ViterbiResult r =
        vdp::run_viterbi(g, melody_of({72}), {}, profile_with_creativity(c.creativity), std::nullopt, draw);
    EXPECT_EQ(draw.count, c.draws);
    EXPECT_EQ(tags(r), std::vector<std::string>{c.chosen}) << c.drawValue;
  }
  // One end candidate: nothing to draw from.
  FixedDraw draw(0.5);
  vdp::run_viterbi(VoiceLeadingGraph{{{node({60})}}, {}}, melody_of({72}), {}, profile_with_creativity(0.9),
                   std::nullopt, draw);
  EXPECT_EQ(draw.count, 0);
}

TEST(ViterbiSearch, MotivicMatchAddsOnlyForValidEarlierPositions) {
  const VoicingNode first = node({64, 55});
  const VoicingNode second = node({65, 57});
  const VoiceLeadingGraph g{{{first}, {second}}, {}};
  const auto run = [&](std::optional<double> creativity, std::optional<MotivicMatch> match) {
    MelodicLineContext ctx;
    // The list is indexed by position: nothing for position 0, the match under test for position
    // 1.
    ctx.motivicMatches = std::vector<std::optional<MotivicMatch>>{std::nullopt, match};
    FixedDraw draw;
    return vdp::run_viterbi(g, melody_of({72, 72}), {}, profile_with_creativity(creativity), ctx, draw).score;
  };
  const double base = run(0.5, std::nullopt);
  const double echo = harmony_core::engine::motivic_memory::score_motivic_consistency(second, first, 0.8);
  // If the echo were zero, the comparison below would hold even for a search that ignored matches.
  ASSERT_NE(echo, 0);
  // The search may add the echo at another point of the sum, so this comparison allows for
  // rounding.
  EXPECT_DOUBLE_EQ(run(0.5, MotivicMatch{0, 0.8}), base + echo);

  struct Case {
    double creativity;
    double original;
  };
  // A match counts when its original position is a whole index before the current one. Here 0.5 is
  // fractional, -1 is negative, 1 is the position itself, 7 lies past the end and NaN is no index.
  // The two rows with original 0 are valid positions but have too little creativity.
  const Case ignored[] = {{0.5, 0.5}, {0.5, -1}, {0.5, 1}, {0.5, 7}, {0.2, 0}, {0.0, 0},
                          {0.5, std::numeric_limits<double>::quiet_NaN()}};
  for (const Case& c : ignored) {
    // The baseline uses the same creativity, so an effect of that level itself cannot be mistaken
    // for the match.
    EXPECT_EQ(run(c.creativity, MotivicMatch{c.original, 0.8}), run(c.creativity, std::nullopt))
        << c.creativity << " " << c.original;
  }
}

TEST(ViterbiSearch, ResultRecordKeys) {
  vdp::ViterbiResult r;
  r.voicings = {node({60})};
  r.pathFound = true;
  r.relaxationLevel = 2;
  r.score = 1.5;
  const std::string text = tsr::json::to_json_text(r);
  // Comparing text offsets pins the order in which the keys are written, which a round trip alone
  // would not notice.
  EXPECT_LT(text.find("\"voicings\""), text.find("\"pathFound\""));
  EXPECT_LT(text.find("\"pathFound\""), text.find("\"relaxationLevel\""));
  EXPECT_LT(text.find("\"relaxationLevel\""), text.find("\"score\""));
  const auto back = tsr::json::from_json_text<vdp::ViterbiResult>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), r);
}
