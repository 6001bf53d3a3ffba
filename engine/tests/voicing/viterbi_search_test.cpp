#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "request/work_count.hpp"
#include "tessiro/json/record.hpp"
#include "voicing/motivic_memory.hpp"
#include "voicing/viterbi_dp.hpp"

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
  explicit FixedDraw(double value = 0) : value_(value) {}
  double draw() override {
    ++count;
    return value_;
  }
  int count = 0;

 private:
  double value_;
};

VoicingNode node(std::vector<double> pitches, std::string tag = {}) {
  VoicingNode n;
  n.pitches = std::move(pitches);
  n.chordSymbol = "I";
  if (!tag.empty()) n.originalChord = tag;
  return n;
}

std::vector<Note> melody_of(std::vector<double> pitches) {
  std::vector<Note> out;
  double start = 0;
  for (const double p : pitches) {
    out.push_back(Note{p, start, 1, std::nullopt, std::nullopt});
    start += 1;
  }
  return out;
}

VoiceLeadingProfile profile_with_creativity(std::optional<double> c) {
  VoiceLeadingProfile p;
  p.creativityLevel = c;
  return p;
}

// Emission of a node at position t of n without any context, as the search
// calls it.
double plain_emission(const VoicingNode& v, const VoiceLeadingProfile& p, double melody, double tension, double t,
                      double n) {
  return vdp::calculate_emission_score(v, p, std::nullopt, false, false, false, melody, tension, std::nullopt, t, n,
                                       0, std::nullopt, std::nullopt);
}

// The score of a two-position path without context, final bonus excluded.
double two_step_score(const VoicingNode& a, const VoicingNode& b, const VoiceLeadingProfile& p, double y0,
                      double y1) {
  const vdp::TransitionScoreResult r = vdp::calculate_transition_score(
      a, b, p, {}, y1 - y0, y0, y1, std::nullopt, 1.0, std::nullopt, false, false,
      std::vector<std::optional<vdp::DissonanceType>>(a.pitches.size()), {}, {}, {});
  return plain_emission(a, p, y0, 0.3, 0, 2) + r.score + plain_emission(b, p, y1, 0.3, 1, 2);
}

std::vector<std::string> tags(const vdp::ViterbiResult& r) {
  std::vector<std::string> out;
  for (const VoicingNode& v : r.voicings) out.push_back(v.originalChord.value_or(""));
  return out;
}

}  // namespace

TEST(ViterbiSearch, NoPositionOrAnEmptyPositionFindsNoPath) {
  const VoiceLeadingProfile p = profile_with_creativity(0.8);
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
  EXPECT_EQ(r.score, best);
  EXPECT_EQ(r.relaxationLevel, 0);
  EXPECT_EQ(draw.count, 0);
}

TEST(ViterbiSearch, FinalBonusFollowsTheIntervalClassAgainstTheMelody) {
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
  EXPECT_EQ(vdp::run_viterbi(g, melody_of({72}), {}, p, ctx, draw).score, without + 7);
  // The third already sounding in another voice takes no reward.
  ctx.existingVoicePitchesByPosition = std::vector<std::vector<double>>{{52}};
  EXPECT_EQ(vdp::run_viterbi(g, melody_of({72}), {}, p, ctx, draw).score, without);
}

TEST(ViterbiSearch, ANotANumberScoreNeverWins) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN reward makes the first candidate's score NaN; the other has none.
  MelodicLineContext ctx;
  ctx.closeHarmonyThirdReward = nan;
  const VoiceLeadingGraph g{{{third_of_c("bad"), node({64}, "good"), node({64}, "good2")}}, {}};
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
  const vdp::ViterbiResult r = vdp::run_viterbi(all_bad, melody_of({72, 72}), std::vector<double>{nan, 0.3},
                                                VoiceLeadingProfile{}, std::nullopt, draw);
  EXPECT_TRUE(r.pathFound);
  EXPECT_EQ(tags(r), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(r.score, -std::numeric_limits<double>::infinity());
}

TEST(ViterbiSearch, CreativityDrawsTheEndStateOnceAmongTheFiveBest) {
  // Six equal end cells: the draw is uniform over the first five.
  std::vector<VoicingNode> last;
  for (const char* tag : {"a", "b", "c", "d", "e", "f"}) last.push_back(node({64, 55}, tag));
  const VoiceLeadingGraph g{{last}, {}};
  struct Case {
    std::optional<double> creativity;
    double drawValue;
    int draws;
    std::string chosen;
  };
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
    ctx.motivicMatches = std::vector<std::optional<MotivicMatch>>{std::nullopt, match};
    FixedDraw draw;
    return vdp::run_viterbi(g, melody_of({72, 72}), {}, profile_with_creativity(creativity), ctx, draw).score;
  };
  const double base = run(0.5, std::nullopt);
  const double echo = harmony_core::engine::motivic_memory::score_motivic_consistency(second, first, 0.8);
  ASSERT_NE(echo, 0);
  EXPECT_DOUBLE_EQ(run(0.5, MotivicMatch{0, 0.8}), base + echo);

  struct Case {
    double creativity;
    double original;
  };
  const Case ignored[] = {{0.5, 0.5}, {0.5, -1}, {0.5, 1}, {0.5, 7}, {0.2, 0}, {0.0, 0},
                          {0.5, std::numeric_limits<double>::quiet_NaN()}};
  for (const Case& c : ignored) {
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
  EXPECT_LT(text.find("\"voicings\""), text.find("\"pathFound\""));
  EXPECT_LT(text.find("\"pathFound\""), text.find("\"relaxationLevel\""));
  EXPECT_LT(text.find("\"relaxationLevel\""), text.find("\"score\""));
  const auto back = tsr::json::from_json_text<vdp::ViterbiResult>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), r);
}

namespace {

// The search written out plainly from the public scorers: every predecessor
// of every candidate scored, the first best one kept, its transition record
// carried. The search skips predecessors that cannot win; it must give the
// same path and the same score, bit for bit.
vdp::ViterbiResult plain_search(const VoiceLeadingGraph& g, const std::vector<Note>& melody,
                                const std::vector<double>& tension, const VoiceLeadingProfile& profile,
                                const MelodicLineContext& ctx) {
  struct Cell {
    vdp::TransitionScoreResult record;
    double score = 0;
    std::size_t back = 0;
  };
  const auto& layers = g.voicingsByPosition;
  const std::size_t n = layers.size();
  const auto y = [&](std::size_t t) { return t < melody.size() ? melody[t].pitch : 60.0; };
  const auto flag = [](const std::optional<std::vector<bool>>& l, std::size_t t) {
    return l && t < l->size() && (*l)[t];
  };
  const auto emission = [&](const VoicingNode& v, std::size_t t) {
    vdp::LookaheadContext look;
    if (t + 1 < melody.size()) look.nextMelodyPitch = melody[t + 1].pitch;
    look.tonic = ctx.melodyLookaheadContext->tonic;
    look.isMinor = ctx.melodyLookaheadContext->isMinor;
    return vdp::calculate_emission_score(v, profile, ctx.melodicLineConfig, flag(ctx.checkpointByPosition, t),
                                         flag(ctx.phraseEndByPosition, t), flag(ctx.strongBeatByPosition, t), y(t),
                                         t < tension.size() ? tension[t] : 0.3, (*ctx.phrasePositions)[t],
                                         static_cast<double>(t), static_cast<double>(n), 0, look, std::nullopt);
  };
  std::vector<std::vector<Cell>> trellis(n);
  for (const VoicingNode& v : layers[0]) {
    Cell c;
    c.record.newDissonances.assign(v.pitches.size(), std::nullopt);
    c.score = emission(v, 0);
    trellis[0].push_back(c);
  }
  for (std::size_t t = 1; t < n; ++t) {
    for (const VoicingNode& v : layers[t]) {
      const double e = emission(v, t);
      double f = 0;
      if (t == n - 1) {
        for (const double p : v.pitches) {
          const double k = std::fmod(std::fabs(p - y(t)), 12.0);
          f += (k == 3 || k == 4 || k == 7 || k == 8 || k == 9) ? 25 : (k == 5 ? 15 : (k == 0 ? 10 : 0));
        }
      }
      Cell best;
      best.score = -std::numeric_limits<double>::infinity();
      for (std::size_t u = 0; u < layers[t - 1].size(); ++u) {
        const Cell& from = trellis[t - 1][u];
        vdp::TransitionScoreResult r = vdp::calculate_transition_score(
            layers[t - 1][u], v, profile, from.record.currentIntervals, y(t) - y(t - 1), y(t - 1), y(t),
            (*ctx.phrasePositions)[t], static_cast<double>(t), ctx.melodicLineConfig,
            flag(ctx.checkpointByPosition, t), flag(ctx.phraseEndByPosition, t), from.record.newDissonances,
            from.record.consecutiveLeapCounts, {}, {});
        const double total = from.score + r.score + e + 0.0 + f;
        if (total > best.score) {
          best.score = total;
          best.back = u;
          best.record = std::move(r);
        }
      }
      trellis[t].push_back(std::move(best));
    }
  }
  std::size_t state = 0;
  for (std::size_t i = 1; i < trellis[n - 1].size(); ++i) {
    if (trellis[n - 1][i].score > trellis[n - 1][state].score) state = i;
  }
  vdp::ViterbiResult result;
  result.pathFound = true;
  result.score = trellis[n - 1][state].score;
  for (std::size_t t = n; t-- > 0;) {
    result.voicings.push_back(layers[t][state]);
    state = trellis[t][state].back;
  }
  std::reverse(result.voicings.begin(), result.voicings.end());
  return result;
}

// A small deterministic generator for the test graphs.
struct Lcg {
  std::uint32_t state;
  std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
  int below(int k) { return static_cast<int>((next() >> 8) % static_cast<std::uint32_t>(k)); }
};

// The profile the search tests start from: parallels, steps, common tones
// and leap recovery all weigh.
VoiceLeadingProfile search_profile() {
  VoiceLeadingProfile p;
  p.parallelPerfectPenalty = -40;
  p.stepwiseBonus = 3;
  p.requireLeapRecovery = true;
  p.commonToneBonus = 2;
  return p;
}

// A context with every per-position list present and empty.
MelodicLineContext position_lists() {
  MelodicLineContext ctx;
  ctx.checkpointByPosition.emplace();
  ctx.phraseEndByPosition.emplace();
  ctx.strongBeatByPosition.emplace();
  ctx.phrasePositions.emplace();
  ctx.melodyLookaheadContext.emplace();
  return ctx;
}

// Position t's entries of the test graphs: checkpoints and strong beats on
// even positions, a phrase end every fourth.
void add_position(MelodicLineContext& ctx, std::size_t t) {
  ctx.checkpointByPosition->push_back(t % 2 == 0);
  ctx.phraseEndByPosition->push_back(t % 4 == 3);
  ctx.strongBeatByPosition->push_back(t % 2 == 0);
  ctx.phrasePositions->push_back(static_cast<double>(t % 4) / 3);
}

// Three lists of `size` random three-voice candidates below the melody, with
// every fourth one repeated right after itself when `repeats` is set.
std::vector<std::vector<VoicingNode>> three_voice_lists(Lcg& rng, int size, bool repeats) {
  std::vector<std::vector<VoicingNode>> lists(3);
  for (auto& list : lists) {
    for (int k = 0; k < size; ++k) {
      const double top = 63 - rng.below(8);
      VoicingNode v = node({top, top - 2 - rng.below(9), top - 8 - rng.below(9)});
      v.chordRoot = 5 * rng.below(3);
      v.chordQuality = k % 3 == 0 ? "minor" : "major";
      list.push_back(v);
      if (repeats && k % 4 == 0) list.push_back(v);
    }
  }
  return lists;
}

// The search found the plain search's path, with the same score bit for bit.
void expect_plain_result(const vdp::ViterbiResult& fast, const vdp::ViterbiResult& plain) {
  ASSERT_TRUE(fast.pathFound);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(fast.score), std::bit_cast<std::uint64_t>(plain.score))
      << fast.score << " " << plain.score;
  EXPECT_TRUE(fast.voicings == plain.voicings);
}

// The search over `layers` against the plain search over `copies` of them,
// for the melody of `pitches` under the test tension curve.
void expect_plain_search(const vdp::CandidateLayers& layers, const VoiceLeadingGraph& copies,
                         const std::vector<double>& pitches, const VoiceLeadingProfile& profile,
                         const MelodicLineContext& ctx) {
  const std::vector<Note> melody = melody_of(pitches);
  const std::vector<double> tension = {0.2, 0.7, 0.5};
  FixedDraw draw;
  const vdp::ViterbiResult fast = vdp::run_viterbi(layers, melody, tension, profile, ctx, draw);
  expect_plain_result(fast, plain_search(copies, melody, tension, profile, ctx));
}

}  // namespace

TEST(ViterbiSearch, SkippingPredecessorsKeepsThePlainSearchResult) {
  using harmony_core::engine::style_profiles::DissonanceResolutionConfig;
  using harmony_core::engine::style_profiles::VoiceRoleConfig;
  const auto base = [] {
    VoiceLeadingProfile p = search_profile();
    p.contraryMotionBonus = 1;
    return p;
  };
  std::vector<std::pair<std::string, VoiceLeadingProfile>> profiles;
  profiles.emplace_back("default", base());
  {
    VoiceLeadingProfile p = base();
    p.voiceRoleConfig = VoiceRoleConfig{{{1.2, -0.5, 0.8}}, {{-1.0}}, {{-0.7, 1.5}}, {{0.5, 2.0}}, {}};
    p.antiLockstepPenalty = 4;
    p.innerVoiceObliqueBonus = 3;
    p.parallelMotionPenalty = 2;
    profiles.emplace_back("negative multipliers and positive extras", p);
  }
  {
    VoiceLeadingProfile p = base();
    p.voiceIndependenceWeight = -0.6;
    p.bassWeight = -0.5;
    p.largeLeapPenalty = 5;
    p.arcSensitivity = 1.4;
    p.dissonanceResolutionConfig = DissonanceResolutionConfig{14, 9, 6, 1, 11, {}};
    profiles.emplace_back("negative weights and rewarding timeouts", p);
  }
  {
    VoiceLeadingProfile p = base();
    p.candidateStrategy = "melodic-line";
    p.voiceOverlapPenalty = -3;
    p.voiceCrossingPenalty = -4;
    p.tritoneLeapPenalty = -5;
    p.trackDissonanceResolution = false;
    profiles.emplace_back("melodic line with overlap, crossing and tritone terms", p);
  }
  for (const int voices : {1, 3}) {
    for (const auto& [name, profile] : profiles) {
      SCOPED_TRACE(name + ", voices " + std::to_string(voices));
      Lcg rng{static_cast<std::uint32_t>(7 + voices)};
      const std::size_t positions = 12;
      VoiceLeadingGraph g;
      std::vector<double> pitches;
      MelodicLineContext ctx = position_lists();
      for (std::size_t t = 0; t < positions; ++t) {
        const double y = 64 + rng.below(12);
        pitches.push_back(y);
        add_position(ctx, t);
        std::vector<VoicingNode> layer;
        const int root = 5 * rng.below(3);
        for (int k = 0; k < 24; ++k) {
          std::vector<double> v;
          double p = y - 1 - rng.below(8);
          for (int i = 0; i < voices; ++i) {
            v.push_back(p);
            p -= 1 + rng.below(9);
          }
          VoicingNode node_k = node(v);
          node_k.chordRoot = root;
          node_k.chordQuality = k % 3 == 0 ? "minor" : "major";
          layer.push_back(node_k);
        }
        g.voicingsByPosition.push_back(layer);
      }
      expect_plain_search(vdp::layers_of(g), g, pitches, profile, ctx);
    }
  }
}

TEST(ViterbiSearch, FirstSameCandidatesMatchesAPairwiseScan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double other_nan = std::bit_cast<double>(std::bit_cast<std::uint64_t>(nan) | 1u);
  VoicingNode base = node({67, 60, 52});
  base.chordRoot = 0;
  base.chordQuality = "major";
  const auto with = [&](auto edit) {
    VoicingNode n = base;
    edit(n);
    return n;
  };
  // Each a variant of the base that differs in one field, bit for bit.
  const std::vector<VoicingNode> variants = {
      with([](VoicingNode&) {}),
      with([](VoicingNode& n) { n.pitches[2] = 53; }),
      with([](VoicingNode& n) { n.pitches.pop_back(); }),
      with([](VoicingNode& n) { n.pitches[0] = 0.0; }),
      with([](VoicingNode& n) { n.pitches[0] = -0.0; }),
      with([&](VoicingNode& n) { n.pitches[1] = nan; }),
      with([&](VoicingNode& n) { n.pitches[1] = other_nan; }),
      with([](VoicingNode& n) { n.chordSymbol = "V"; }),
      with([](VoicingNode& n) { n.position = 1; }),
      with([](VoicingNode& n) { n.inversion = 1; }),
      with([](VoicingNode& n) { n.chordRoot.reset(); }),
      with([](VoicingNode& n) { n.chordRoot = -0.0; }),
      with([](VoicingNode& n) { n.chordQuality = "minor"; }),
      with([](VoicingNode& n) { n.chordQuality.reset(); }),
      with([](VoicingNode& n) { n.source = "substitution"; }),
      with([](VoicingNode& n) { n.originalChord = "ii"; }),
  };
  const auto same = [](const VoicingNode& a, const VoicingNode& b) {
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    const auto opt_bits = [&](const std::optional<double>& x, const std::optional<double>& y) {
      return x.has_value() == y.has_value() && (!x || bits(*x) == bits(*y));
    };
    bool pitches = a.pitches.size() == b.pitches.size();
    for (std::size_t i = 0; pitches && i < a.pitches.size(); ++i) pitches = bits(a.pitches[i]) == bits(b.pitches[i]);
    return pitches && a.chordSymbol == b.chordSymbol && bits(a.position) == bits(b.position) &&
           bits(a.inversion) == bits(b.inversion) && opt_bits(a.chordRoot, b.chordRoot) &&
           a.chordQuality == b.chordQuality && a.source == b.source && a.originalChord == b.originalChord;
  };
  // Layers drawn from the variants with many repeats, in scrambled orders.
  Lcg rng{3};
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{40}}) {
    std::vector<VoicingNode> layer;
    for (std::size_t i = 0; i < size; ++i) layer.push_back(variants[static_cast<std::size_t>(rng.below(16))]);
    std::vector<std::size_t> first;
    vdp::first_same_candidates(layer, first);
    ASSERT_EQ(first.size(), layer.size());
    for (std::size_t i = 0; i < layer.size(); ++i) {
      std::size_t expected = i;
      for (std::size_t j = 0; j < i; ++j) {
        if (same(layer[j], layer[i])) {
          expected = j;
          break;
        }
      }
      EXPECT_EQ(first[i], expected) << "candidate " << i << " of " << size;
    }
  }
}

TEST(ViterbiSearch, RepeatedCandidatesKeepThePlainSearchResult) {
  VoiceLeadingProfile profile = search_profile();
  profile.substitutionPenalty = 6;
  Lcg rng{11};
  const std::size_t positions = 10;
  VoiceLeadingGraph g;
  std::vector<double> pitches;
  MelodicLineContext ctx = position_lists();
  std::size_t pairs = 0;
  for (std::size_t t = 0; t < positions; ++t) {
    const double y = 64 + rng.below(12);
    pitches.push_back(y);
    add_position(ctx, t);
    // A few distinct candidates, each repeated, and near copies that differ
    // only in a field the score reads.
    std::vector<VoicingNode> distinct;
    for (int k = 0; k < 6; ++k) {
      VoicingNode v = node({y - 1 - rng.below(6), y - 8 - rng.below(5), y - 15 - rng.below(5)});
      v.chordRoot = 5 * rng.below(3);
      v.chordQuality = k % 2 == 0 ? "major" : "minor";
      distinct.push_back(v);
    }
    std::vector<VoicingNode> layer;
    for (int k = 0; k < 20; ++k) {
      VoicingNode v = distinct[static_cast<std::size_t>(rng.below(6))];
      const int change = rng.below(6);
      if (change == 0) v.source = "substitution";
      if (change == 1) v.chordQuality = *v.chordQuality == "major" ? "minor" : "major";
      if (change == 2) v.chordRoot = *v.chordRoot + 12;
      layer.push_back(v);
    }
    if (t > 0) pairs += layer.size() * g.voicingsByPosition.back().size();
    g.voicingsByPosition.push_back(layer);
  }
  const std::vector<Note> melody = melody_of(pitches);
  const std::vector<double> tension = {0.2, 0.7, 0.5};
  FixedDraw draw;
  harmony_core::engine::work_count::reset();
  const vdp::ViterbiResult fast = vdp::run_viterbi(g, melody, tension, profile, ctx, draw);
  // Every predecessor of every candidate counts, the repeated ones too.
  EXPECT_EQ(harmony_core::engine::work_count::counts()[0], pairs);
  expect_plain_result(fast, plain_search(g, melody, tension, profile, ctx));
}

namespace {

// `count` positions that each read one of `lists`, drawn with `rng`, under
// the melody pitch `pitch(list)`: the search over the shared lists against
// the plain search over copies.
template <class Pitch>
void expect_plain_search_of_drawn_lists(Lcg& rng, const std::vector<std::vector<VoicingNode>>& lists,
                                        std::size_t count, const VoiceLeadingProfile& profile, const Pitch& pitch) {
  vdp::CandidateLayers shared;
  VoiceLeadingGraph copies;
  std::vector<double> pitches;
  MelodicLineContext ctx = position_lists();
  for (std::size_t t = 0; t < count; ++t) {
    const auto list = static_cast<std::size_t>(rng.below(static_cast<int>(lists.size())));
    shared.layers.push_back(&lists[list]);
    copies.voicingsByPosition.push_back(lists[list]);
    pitches.push_back(pitch(list));
    add_position(ctx, t);
  }
  expect_plain_search(shared, copies, pitches, profile, ctx);
}

}  // namespace

TEST(ViterbiSearch, SharedCandidateListsKeepThePlainSearchResult) {
  // Positions that read the same list object (as the prepared positions of a
  // song do), under the same and under different melody pitches, with
  // repeated candidates in the lists: the same path and score as a search
  // over separate copies.
  VoiceLeadingProfile profile = search_profile();
  profile.contraryMotionBonus = 1;
  for (const std::uint32_t seed : {5u, 6u, 7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Lcg rng{seed};
    const std::vector<std::vector<VoicingNode>> lists = three_voice_lists(rng, 14, true);
    // Each list under two melody pitches a fifth apart.
    expect_plain_search_of_drawn_lists(rng, lists, 40, profile, [&](std::size_t list) {
      return 64 + 7 * rng.below(2) + static_cast<double>(list);
    });
  }
}

TEST(ViterbiSearch, ColumnsOfChangingLengthKeepThePlainSearchResult) {
  // Long and short lists in turn, so that a column follows a longer one and
  // the cells past its end (kept from before) must never count as states.
  VoiceLeadingProfile profile = search_profile();
  profile.contraryMotionBonus = 1;
  for (const std::uint32_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Lcg rng{seed};
    std::vector<std::vector<VoicingNode>> lists = three_voice_lists(rng, 12, true);
    lists[1].resize(2);
    lists[2].resize(7);
    expect_plain_search_of_drawn_lists(rng, lists, 24, profile,
                                       [&](std::size_t) { return 64 + static_cast<double>(rng.below(5)); });
  }
}

TEST(ViterbiSearch, RecurringTransitionsKeepThePlainSearchResult) {
  // A melody and candidate lists that repeat every three positions under
  // checkpoints and phrase ends of other periods and phrase positions of yet
  // another: the same transitions recur in and out of step with the flags,
  // so edges kept from an earlier position are reused where their context
  // recurs, and must be told apart where it does not. With repeated
  // candidates in the lists, the kept edges are found by the places of the
  // first candidates.
  // The melodic-line strategy reads the checkpoints in its pair terms too.
  using harmony_core::engine::style_profiles::VoiceRoleConfig;
  VoiceLeadingProfile base = search_profile();
  base.contraryMotionBonus = 1;
  base.arcSensitivity = 1.4;
  base.voiceRoleConfig = VoiceRoleConfig{{{1.2, -0.5, 0.8}}, {{-1.0}}, {{-0.7, 1.5}}, {{0.5, 2.0}}, {}};
  VoiceLeadingProfile melodic_line = base;
  melodic_line.candidateStrategy = "melodic-line";
  const std::vector<double> cycle = {64, 71, 67};
  for (const bool repeats : {false, true}) {
    Lcg rng{21};
    const std::vector<std::vector<VoicingNode>> lists = three_voice_lists(rng, 12, repeats);
    for (const auto& [name, profile] : {std::pair("default", base), std::pair("melodic line", melodic_line)}) {
      for (const std::size_t flag_period : {std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
        SCOPED_TRACE(std::string(name) + ", flag period " + std::to_string(flag_period) +
                     (repeats ? ", repeats" : ""));
        vdp::CandidateLayers shared;
        VoiceLeadingGraph copies;
        std::vector<double> pitches;
        MelodicLineContext ctx = position_lists();
        for (std::size_t t = 0; t < 30; ++t) {
          shared.layers.push_back(&lists[t % 3]);
          copies.voicingsByPosition.push_back(lists[t % 3]);
          pitches.push_back(cycle[t % 3]);
          ctx.checkpointByPosition->push_back(t % flag_period == 0);
          ctx.phraseEndByPosition->push_back(t % (2 * flag_period) == 1);
          ctx.strongBeatByPosition->push_back(t % 2 == 0);
          ctx.phrasePositions->push_back(static_cast<double>(t % 7) / 6);
        }
        expect_plain_search(shared, copies, pitches, profile, ctx);
      }
    }
  }
}

TEST(ViterbiSearch, RecurringEmissionContextsKeepThePlainSearchResult) {
  // Lists and melody pitches that repeat every three positions under flags
  // of other periods, the tension, the phrase position and the next melody
  // pitch changing with the position, and the last position sharing list,
  // pitch and flags with earlier ones: the emission terms kept for a list,
  // pitch and flags are reused where those recur and must be told apart from
  // what changes with the position. With one candidate per list every
  // emission is on the path, so the score checks each of them.
  VoiceLeadingProfile profile = search_profile();
  profile.thirdSixthBonus = 4;
  profile.unisonPenalty = -3;
  profile.allowMajorTriadBrightness = true;
  profile.majorTriadBrightnessPenalty = -6;
  profile.voicingDuplicatePenalty = -5;
  profile.melodyCeilingPenalty = -2;
  profile.voiceSpacingViolationPenalty = -1.5;
  profile.phraseEndBrighterIntervalBonus = 3;
  profile.registerSpreadBonus = 2;
  profile.chordCompletenessBonus = 7;
  profile.substitutionPenalty = 4;
  profile.arcSensitivity = 1.4;
  VoiceLeadingProfile targets = profile;
  targets.targetIntervalSemitones = std::vector<double>{3, 4, 7};
  Lcg rng{33};
  const std::vector<std::vector<VoicingNode>> singles = [] {
    // Chord tones only, so the last position's weights show; the first
    // doubles its melody pitch 64 an octave down.
    const std::vector<std::vector<double>> pitches = {{60, 52, 48}, {69, 60, 53}, {62, 58, 53}};
    std::vector<std::vector<VoicingNode>> out(3);
    for (std::size_t k = 0; k < out.size(); ++k) {
      VoicingNode v = node(pitches[k]);
      v.chordRoot = 5.0 * static_cast<double>(k);
      v.chordQuality = "major";
      if (k == 2) v.source = "substitution";
      out[k].push_back(v);
    }
    return out;
  }();
  const std::vector<std::vector<VoicingNode>> many = three_voice_lists(rng, 10, true);
  const std::vector<double> cycle = {64, 71, 67};
  for (const auto& [name, p] : {std::pair("bonuses", profile), std::pair("target intervals", targets)}) {
    for (const auto* lists : {&singles, &many}) {
      for (const bool lookahead_minor : {false, true}) {
        SCOPED_TRACE(std::string(name) + (lists == &singles ? ", single candidates" : ", candidate lists") +
                     (lookahead_minor ? ", minor" : ", major"));
        vdp::CandidateLayers shared;
        VoiceLeadingGraph copies;
        std::vector<double> pitches;
        MelodicLineContext ctx = position_lists();
        ctx.melodyLookaheadContext->isMinor = lookahead_minor;
        for (std::size_t t = 0; t < 13; ++t) {
          shared.layers.push_back(&(*lists)[t % 3]);
          copies.voicingsByPosition.push_back((*lists)[t % 3]);
          pitches.push_back(cycle[t % 3]);
          ctx.checkpointByPosition->push_back(t % 2 == 0);
          ctx.phraseEndByPosition->push_back(t % 6 == 0);
          ctx.strongBeatByPosition->push_back(t % 4 < 2);
          ctx.phrasePositions->push_back(static_cast<double>(t % 5) / 4);
        }
        expect_plain_search(shared, copies, pitches, p, ctx);
      }
    }
  }
}
