#include "families/smooth_pop/output_adapter_smooth_pop_3v_below_stacks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter/pitch_arithmetic.hpp"
#include "request/work_count.hpp"

namespace sp = harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
namespace wc = harmony_core::engine::work_count;
using sp::Stack;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const std::vector<double> kC = {0, 4, 7};
const std::vector<double> kG = {7, 11, 2};

sp::RangeCtx ctx(double max_below = 84, double min_bass = 28, double min_upper = 40) {
  sp::RangeCtx c;
  c.rangeContext.harmonyMaxBelow = max_below;
  c.harmonyMinPitchBass = min_bass;
  c.harmonyMinPitchUpper = min_upper;
  c.placement = "below";
  return c;
}

}  // namespace

TEST(SmoothPopBelowStacks, RoleFloorsFollowTheLowMelodyRows) {
  struct Case {
    double melody;
    double base_upper;
    Stack floors;  // roles 0, 1, 2
  };
  const Case cases[] = {
      {45, 40, {33, 29, 24}},  // 45 takes the first row
      {46, 40, {36, 31, 28}},
      {54, 40, {40, 38, 28}},  // the bass base floor 28 is below the row's 33
      {60, 40, {40, 38, 28}},
      {60.5, 40, {40, 40, 28}},  // above 60 the base floors stand
      {72, kNaN, {kNaN, kNaN, 28}},
      {50, kNaN, {kNaN, kNaN, 28}},  // a NaN floor is not lowered to a number
  };
  for (const Case& c : cases) {
    const sp::RangeCtx rc = ctx(84, 28, c.base_upper);
    for (std::size_t role = 0; role < 3; ++role) {
      const double got = sp::role_floor(rc, static_cast<int>(role), c.melody);
      if (std::isnan(c.floors[role])) EXPECT_TRUE(std::isnan(got)) << c.melody << " role " << role;
      else EXPECT_EQ(got, c.floors[role]) << c.melody << " role " << role;
    }
  }
}

TEST(SmoothPopBelowStacks, RoleCeilingsRiseForHighMelodiesButStayUnderIt) {
  struct Case {
    double melody;
    double max_below;
    std::optional<double> bass_ceiling;  // for voice 2
    Stack ceilings;
  };
  const Case cases[] = {
      {72, 84, std::nullopt, {71, 71, 71}},  // m - 1 bounds them all
      {70, 60, std::nullopt, {60, 60, 60}},
      {84, 60, std::nullopt, {77, 74, 72}},   // raised to min(m - 7, 93), min(m - 10, 90), min(m - 12, 88)
      {102, 60, std::nullopt, {93, 90, 88}},  // the raise is capped
      {70, 60, 50, {60, 60, 50}},             // the bass ceiling binds voice 2 only
      {70, kNaN, std::nullopt, {69, 69, 69}}, // no usable ceiling: just under the melody
  };
  for (const Case& c : cases) {
    sp::RangeCtx rc = ctx(c.max_below);
    if (c.bass_ceiling) {
      rc.rangeContext.harmonyMaxPitchBass = c.bass_ceiling;
      rc.rangeContext.bassVoiceIdx = 2;
    }
    for (std::size_t role = 0; role < 3; ++role)
      EXPECT_EQ(sp::role_ceiling(rc, static_cast<int>(role), c.melody), c.ceilings[role]) << c.melody << " role " << role;
    EXPECT_EQ(rc.below_max(1, c.melody), c.ceilings[1]);
    EXPECT_EQ(rc.below_max(2, c.melody), c.ceilings[2]);
  }
}

TEST(SmoothPopBelowStacks, StackScoreOfWorkedStacks) {
  struct Case {
    const char* name;
    Stack stack;
    Stack reference;
    std::vector<double> chord;
    std::optional<double> root;
    double melody;
    double start;
    double cost;
  };
  const Case cases[] = {
      // Bands -28 and -16, root bass -45, strong beat -10, bass doubling the
      // melody two octaves down 680 + 10 x 6.
      {"open C under C5", {67, 64, 48}, {67, 64, 48}, kC, 0, 72, 0, 641},
      // Low register: close top pair + 520, lower spacing - 36, motion 2.2,
      // bass doubling the melody an octave down 680 + 60; start 1 is weak.
      {"close G under G3", {50, 47, 43}, {52, 47, 43}, kG, 7, 55, 1, 1137.2},
      // Three pairs not descending (1800 + 1200 each), close spacing 760 + 520
      // + 420, non-chord tones 220 + 220 + 120, the middle band - 16, the
      // upper doubling + 220.
      {"three equal pitches", {60, 60, 60}, {60, 60, 60}, {}, std::nullopt, 72, 1, 11464},
  };
  for (const Case& c : cases) {
    wc::reset();
    EXPECT_NEAR(sp::score_stack(ctx(), c.stack, c.reference, c.chord, c.root, c.melody, c.start), c.cost, 1e-9)
        << c.name;
    EXPECT_EQ(wc::counts()[5], 1u) << c.name;
  }
}

TEST(SmoothPopBelowStacks, StackScoreTermsThatDependOnOneFact) {
  const sp::RangeCtx rc = ctx();
  const Stack s = {67, 64, 48};
  const double base = sp::score_stack(rc, s, s, kC, 0, 72, 0);
  // Start 6 is a strong beat (6 mod 4 = 2), 1 and 3 are not: the bass loses its - 10.
  EXPECT_EQ(sp::score_stack(rc, s, s, kC, 0, 72, 6), base);
  EXPECT_EQ(sp::score_stack(rc, s, s, kC, 0, 72, 1), base + 10);
  EXPECT_EQ(sp::score_stack(rc, s, s, kC, 0, 72, 3), base + 10);
  EXPECT_EQ(sp::score_stack(rc, s, s, kC, 0, 72, -2), base + 10);  // the remainder keeps the sign
  // A scale without the stack's E costs 1200.
  sp::RangeCtx scaled = rc;
  scaled.scalePitchClasses = std::vector<double>{0, 2, 5, 7, 9, 11};
  EXPECT_EQ(sp::score_stack(scaled, s, s, kC, 0, 72, 0), base + 1200);
  // The top at the melody: + 2000 and the too-close + 1200, no band bonus,
  // and the pair and spacing terms of the new gap (72 - 64 = 8).
  const double at = sp::score_stack(rc, {72, 64, 48}, {72, 64, 48}, kC, 0, 72, 0);
  EXPECT_EQ(at - base, 2000 + 1200 + 28 + 180);  // and the G the stack no longer holds
}

TEST(SmoothPopBelowStacks, MiddleShadowOfTheMelody) {
  struct Case {
    Stack stack;
    std::optional<double> root;
    double melody;
    bool shadow;
  };
  const Case cases[] = {
      {{64, 60, 55}, 0, 72, true},              // middle C an octave under C, top E and bottom G
      {{64, 60, 48}, 0, 72, false},             // the bottom on the root excuses it
      {{64, 60, 48}, std::nullopt, 72, true},   // ... only when the root is known
      {{64, 61, 55}, 0, 73, true},              // the middle need not be a chord tone
      {{64, 60, 52}, 0, 72, false},             // top and bottom on the same chord tone
      {{64, 60, 55}, 0, 71, false},             // the middle off the melody's class
      {{64, 60, 55}, 0, 60 + 11 + 12, false},   // 23 under, but the class differs
      {{64, 60, 50}, 0, 72, false},             // the bottom no chord tone
  };
  for (const Case& c : cases)
    EXPECT_EQ(sp::has_redundant_middle_melody_shadow(c.stack, kC, c.root, c.melody), c.shadow)
        << c.stack[0] << "/" << c.stack[1] << "/" << c.stack[2] << " under " << c.melody;
  EXPECT_FALSE(sp::has_redundant_middle_melody_shadow({64, 60, 55}, {}, 0, 72));  // no chord
  // A NaN or infinite voice or melody holds no class: never a shadow.
  for (const Stack& s : {Stack{kNaN, 60, 55}, Stack{64, kNaN, 55}, Stack{64, 60, kNaN}, Stack{64, 60, kInf}})
    EXPECT_FALSE(sp::has_redundant_middle_melody_shadow(s, kC, std::nullopt, 72));
  EXPECT_FALSE(sp::has_redundant_middle_melody_shadow({64, 60, 55}, kC, std::nullopt, kInf));
}

TEST(SmoothPopBelowStacks, TransitionCostsAndLeaps) {
  struct Case {
    Stack a;
    Stack b;
    double cost;
  };
  const Case cases[] = {
      {{70, 60, 50}, {60, 60, 50}, 134.6},   // a 10 in the top
      {{70, 60, 50}, {70, 50, 50}, 134.6},   // ... or the middle
      {{70, 60, 50}, {70, 60, 40}, 133.8},   // a 10 in the bottom
      {{70, 60, 50}, {58, 60, 50}, 778.32},  // a 12
      {{70, 60, 50}, {72, 57, 51}, 0.86 * 5 + 0.78},
      {{70, 60, 50}, {58, 48, 50}, 2 * 778.32 + 440},  // two leaps add 220 each
  };
  for (const Case& c : cases) EXPECT_NEAR(sp::score_sequence_transition(c.a, c.b), c.cost, 1e-9);
}

TEST(SmoothPopBelowStacks, RoleAndIntervalSignatures) {
  EXPECT_EQ(sp::resolve_role_signature({60, 55, 52}, kC, 0), "0/7/4");
  EXPECT_EQ(sp::resolve_role_signature({64, 55, 48}, kC, 0), "4/7/0");
  EXPECT_EQ(sp::resolve_role_signature({67, 64, 55}, kC, 0), std::nullopt);  // two voices on G
  EXPECT_EQ(sp::resolve_role_signature({64, 55, 48}, kC, std::nullopt), std::nullopt);
  EXPECT_EQ(sp::resolve_role_signature({64, 55, 48}, std::vector<double>{0, 7}, 0), std::nullopt);
  EXPECT_EQ(sp::role_signature_text({64.5, 55, 48}, 0), "4.5/7/0");
  // A four-note chord: three distinct chord tones give a role signature, never a complete one.
  const std::vector<double> c7 = {0, 4, 7, 10};
  EXPECT_EQ(sp::resolve_role_signature({64, 58, 48}, c7, 0), "4/10/0");
  EXPECT_EQ(sp::complete_stack_signature({64, 58, 48}, c7, 0), std::nullopt);
  EXPECT_EQ(sp::complete_stack_signature({64, 55, 48}, kC, 0), "4/7/0");
  EXPECT_EQ(sp::complete_stack_signature({64, 55, 48}, {}, 0), "4/7/0");  // an empty chord passes
  EXPECT_EQ(sp::interval_signature_text({67, 63, 48}, 72), "5/9");
}

TEST(SmoothPopBelowStacks, ChordFactsOfANote) {
  const std::vector<std::vector<double>> pcs = {{64, 67, 60, 72}, {}};
  const std::vector<std::optional<double>> roots = {12, 14, 9, 5};
  const std::vector<std::optional<std::string>> qualities = {std::nullopt, std::nullopt, "minor", "augmented"};
  const std::vector<cm::MetaChordState> states = {{0, "I", {}}, {2, "V", {}}, {2, "xyz", {}}};
  sp::SmoothPop3vBelowFinalizationArgs a;
  a.tonic = 0;
  a.chordStates = states;
  a.chordPitchClassesByPosition = std::span<const std::vector<double>>(pcs);
  struct Case {
    const char* name;
    bool with_roots;
    std::size_t index;
    double start;
    std::optional<double> root;
    std::vector<double> pcs;
  };
  const Case cases[] = {
      {"own pitch classes, root the first", false, 0, 0, 4, {4, 7, 0}},
      {"own pitch classes, root from the list", true, 0, 0, 0, {4, 7, 0}},
      {"a root without quality: major", true, 1, 0, 2, {2, 6, 9}},
      {"minor", true, 2, 0, 9, {9, 0, 4}},
      {"augmented", true, 3, 0, 5, {5, 9, 1}},
      {"past the lists: chord states", true, 4, 1.995, 7, {7, 11, 2}},  // V starts 0.005 later
      {"an earlier chord state", true, 4, 1.98, 0, {0, 4, 7}},
  };
  for (const Case& c : cases) {
    sp::SmoothPop3vBelowFinalizationArgs args = a;
    if (c.with_roots) args.chordRoots = std::span<const std::optional<double>>(roots);
    if (c.with_roots) args.chordQualities = std::span<const std::optional<std::string>>(qualities);
    const sp::ChordFacts f = sp::chord_info_at(args, c.index, c.start);
    EXPECT_EQ(f.root, c.root) << c.name;
    EXPECT_EQ(f.pcs, c.pcs) << c.name;
  }
  sp::SmoothPop3vBelowFinalizationArgs none;
  const sp::ChordFacts f = sp::chord_info_at(none, 0, 0);
  EXPECT_EQ(f.root, std::nullopt);
  EXPECT_TRUE(f.pcs.empty());
}

TEST(SmoothPopBelowStacks, StackTests) {
  EXPECT_TRUE(sp::clashes_with_stack({67, 64, 48}, 68));   // semitone over the top
  EXPECT_TRUE(sp::clashes_with_stack({67, 64, 48}, 58));   // a tritone under the middle
  EXPECT_FALSE(sp::clashes_with_stack({64, 60, 48}, 30));  // class 6, but 18 and 30 away
  EXPECT_FALSE(sp::clashes_with_stack({67, 64, 48}, 60));
  EXPECT_TRUE(sp::same_pitch_class_content(std::vector<double>{60, 64, 67}, std::vector<double>{55, 72, 52}));
  EXPECT_FALSE(sp::same_pitch_class_content(std::vector<double>{60, 64, 67}, std::vector<double>{60, 64}));
  EXPECT_FALSE(sp::same_pitch_class_content(std::vector<double>{60, 60, 67}, std::vector<double>{60, 67, 67}));
  // E and G present; the missing C counts as covered only when the melody blocks it (a semitone off B).
  EXPECT_FALSE(sp::stack_covers_chord({67, 64, 55}, kC, 74));
  EXPECT_TRUE(sp::stack_covers_chord({67, 64, 55}, kC, 71));
  EXPECT_TRUE(sp::stack_covers_chord({67, 64, 48}, kC, 74));

  struct Move {
    Stack previous;
    Stack next;
    double mp;
    double m;
    bool stretch;
  };
  const Move moves[] = {
      {{67, 64, 60}, {67, 64, 55}, 72, 72, true},    // bass drops 5 from 12 under to 17 under
      {{67, 64, 60}, {67, 64, 55}, 72, 76, false},   // the melody moves 4: never a stretch
      {{67, 64, 60}, {67, 64, 48}, 72, 72, true},    // an octave with the top held
      {{67, 64, 48}, {67, 64, 60}, 72, 72, true},    // ... either way
      {{67, 64, 48}, {60, 64, 60}, 72, 72, true},    // top moves 7 but the gap changes by 12
      {{67, 64, 57}, {67, 64, 55}, 72, 72, false},
  };
  for (const Move& mv : moves)
    EXPECT_EQ(sp::is_bass_stretch_move(mv.previous[0], mv.previous[2], mv.next[0], mv.next[2], mv.mp, mv.m),
              mv.stretch)
        << mv.previous[2] << " to " << mv.next[2];
}

TEST(SmoothPopBelowStacks, RepairCosts) {
  // Bottom C under E and G, a C5 melody: distance target 8 x 6, motion 1.2 x 7,
  // the melody's class on the root under a middle off it + 40.
  EXPECT_NEAR(sp::bottom_pitch_cost(48, {64, 55, 55}, kC, 0, 72), 48 + 8.4 + 40, 1e-9);
  // The same without a root: + 900 for doubling the melody.
  EXPECT_NEAR(sp::bottom_pitch_cost(48, {64, 55, 55}, kC, std::nullopt, 72), 48 + 8.4 + 900, 1e-9);
  // A low non-chord bottom close under the middle.
  EXPECT_NEAR(sp::bottom_pitch_cost(26, {64, 29, 26}, kC, 0, 72), 8 * 28 + 260 + 320 + 48, 1e-9);

  EXPECT_EQ(sp::ordered_stack_cost({64, 64, 48}, {64, 64, 48}, kC, 0, 72), kInf);
  EXPECT_EQ(sp::ordered_stack_cost({72, 64, 48}, {72, 64, 48}, kC, 0, 72), kInf);
  // E G C under A: targets 16 x 2, 12 x 4, 8 x 6, root bass - 90.
  EXPECT_NEAR(sp::ordered_stack_cost({64, 55, 48}, {64, 55, 48}, kC, 0, 69), 32 + 48 + 48 - 90, 1e-9);
}

TEST(SmoothPopBelowStacks, CompleteStackNeedsAMarginOfMoreThan48) {
  const sp::RangeCtx rc = ctx();
  sp::CompleteStackContext c;
  c.ctx = &rc;
  c.note = {{67, 64, 48}, kC, 0, 72, 0};
  c.previous = {67, 64, 48};
  c.previousMelody = 72;
  c.referenceCost = -1000;
  const Stack candidate = {67, 64, 48};
  const double cost = sp::score_stack(rc, candidate, c.note.reference, kC, 0, 72, 0);

  Stack kept = {64, 60, 55};
  double kept_cost = cost + 48;  // exactly 48 worse: kept
  sp::consider_complete_stack(candidate, c, kept, kept_cost);
  EXPECT_EQ(kept, (Stack{64, 60, 55}));
  kept_cost = cost + 48.5;
  sp::consider_complete_stack(candidate, c, kept, kept_cost);
  EXPECT_EQ(kept, candidate);
  EXPECT_EQ(kept_cost, cost);

  // A stack without three distinct chord tones, or one that stretches the bass, is never taken.
  kept = {64, 60, 55};
  kept_cost = 1e9;
  sp::consider_complete_stack({67, 64, 55}, c, kept, kept_cost);
  c.previous = {67, 64, 60};  // the bass would drop an octave under a held melody
  sp::consider_complete_stack(candidate, c, kept, kept_cost);
  EXPECT_EQ(kept, (Stack{64, 60, 55}));
}

namespace {

// The terms of the stack score that read the voices' classes against the
// chord, its root and the melody's class, each class worked out where it is
// used: the score's own once-per-call classes and chord memberships must
// match these.
double plain_class_terms(const Stack& s, std::span<const double> chord, std::optional<double> root, double m,
                         double start) {
  const auto pc = [](double x) { return harmony_core::engine::pitch_arithmetic::pitch_class(x); };
  const auto in = [&](double x) { return std::find(chord.begin(), chord.end(), x) != chord.end(); };
  std::vector<double> distinct;
  for (const double p : s)
    if (std::find(distinct.begin(), distinct.end(), pc(p)) == distinct.end()) distinct.push_back(pc(p));
  double cost = 0;
  for (const double c : chord)
    if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) cost += 180;
  const double beat = std::fmod(start, 4.0);
  const bool strong = beat == 0 || beat == 2;
  const double kNonChord[3] = {220, 220, 120};
  for (std::size_t i = 0; i < 3; ++i)
    if (!in(pc(s[i]))) cost += kNonChord[i];
  if (root) {
    const double k = pc(pc(s[2]) - *root);
    if (k == 0) cost -= 45;
    else if (k == 7) cost -= 18;
    else if (k != 3 && k != 4) cost += 36;
  }
  if (strong && in(pc(s[2]))) cost -= 10;
  if (in(pc(s[0])) && in(pc(s[1])) && pc(s[0]) != pc(s[1]) && m - s[2] >= 12 && pc(s[2]) == pc(m))
    cost += 680 + 10 * std::fabs((m - s[2]) - 18);
  if (!chord.empty() && m - s[1] >= 12 && pc(s[1]) == pc(m) && !(root && pc(s[2]) == *root) && in(pc(s[0])) &&
      in(pc(s[2])) && pc(s[2]) != pc(s[0]))
    cost += 1800 + 24 * std::fabs((m - s[1]) - 12);
  return cost;
}

}  // namespace

// Only these terms depend on the chord and the root: with neither, every
// voice is a non-chord tone (220 + 220 + 120) and nothing else of them
// applies, so the score's difference must be the plain terms less 560.
TEST(SmoothPopBelowStacks, StackScoreClassTermsMatchThePlainOnes) {
  const sp::RangeCtx rc = ctx();
  const std::vector<std::vector<double>> chords = {kC, kG, {0, 4, 7, 10}, {5, 9, 0}, {}};
  const std::optional<double> roots[] = {0, 7, 5, std::nullopt};
  const double tops[] = {76, 72, 67, 64, 60};
  const double middles[] = {67, 64, 60, 55, 48};
  const double basses[] = {60, 55, 48, 43, 41, 36};
  const double melodies[] = {84, 79, 72, 76, 67};
  std::size_t checked = 0, doubled = 0, shadowed = 0;
  for (const auto& chord : chords)
    for (const auto root : roots)
      for (const double m : melodies)
        for (const double t : tops)
          for (const double mid : middles)
            for (const double b : basses)
              for (const double start : {0.0, 1.0}) {
                const Stack s = {t, mid, b};
                const double got = sp::score_stack(rc, s, s, chord, root, m, start) -
                                   sp::score_stack(rc, s, s, {}, std::nullopt, m, start);
                const double want = plain_class_terms(s, chord, root, m, start) - 560;
                ASSERT_NEAR(got, want, 1e-9) << t << "/" << mid << "/" << b << " under " << m << " start " << start;
                ++checked;
                if (plain_class_terms(s, chord, root, m, start) >= 680) ++doubled;
                if (sp::has_redundant_middle_melody_shadow(s, chord, root, m)) ++shadowed;
              }
  EXPECT_GT(doubled, 0u);  // the grid reaches the doubling and shadow terms
  EXPECT_GT(shadowed, 0u);
  EXPECT_GT(checked, 0u);
}

// The searches score their stacks through a scorer that keeps each voice's
// terms per pitch: every answer must be score_stack's to the bit, whether a
// pitch comes back in another voice, is not whole, lies outside 0..127 or is
// NaN, and after the scorer has kept more pitches than it has room for; each
// answer counts once, as score_stack does.
TEST(SmoothPopBelowStacks, StackScorerGivesScoreStackToTheBit) {
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  sp::RangeCtx scaled = ctx();
  scaled.scalePitchClasses = std::vector<double>{0, 2, 4, 5, 7, 9, 11};
  const sp::RangeCtx plain = ctx();
  struct Note {
    std::vector<double> chord;
    std::optional<double> root;
    double melody;
    double start;
    Stack reference;
  };
  const Note notes[] = {
      {kC, 0, 72, 0, {67, 64, 48}},
      {kG, 7, 55, 1, {50, 47, 43}},
      {{0, 4, 7, 10}, std::nullopt, 79.5, 2.5, {70.25, 64, 41}},
      {{}, std::nullopt, 60, 3, {59, 58, 57}},
  };
  std::vector<Stack> stacks = {{67, 64, 48}, {64, 67, 48}, {48, 64, 67}, {60.5, 55, 48}, {67, 64.75, 36},
                               {130, 64, 48}, {67, -1, -13}, {67, 64, kNaN}, {-0.0, 0.0, -0.0}, {67, 64, 48}};
  for (double p = 0; p < 128; ++p) stacks.push_back({p, std::fmod(p + 5, 128), std::fmod(p + 77, 128)});
  stacks.push_back({67, 64, 48});  // kept early, asked again after the room ran out
  const sp::RangeCtx* const contexts[] = {&plain, &scaled};
  for (const sp::RangeCtx* rc : contexts) {
    for (const Note& n : notes) {
      const sp::StackScorer score(*rc, n.reference, n.chord, n.root, n.melody, n.start);
      for (const Stack& s : stacks) {
        wc::reset();
        const double got = score(s);
        EXPECT_EQ(wc::counts()[5], 1u);
        const double want = sp::score_stack(*rc, s, n.reference, n.chord, n.root, n.melody, n.start);
        EXPECT_EQ(bits(got), bits(want)) << s[0] << "/" << s[1] << "/" << s[2] << " under " << n.melody << ": "
                                         << got << " against " << want;
      }
    }
  }
}

// The pass reads each note's chord facts from a table made once per run:
// past the per-note lists its binary search must answer as the walk over
// the chord states does, for starts in order (ties, unknown symbols, an
// absent start), out of order and NaN, at times on, between and past the
// starts, NaN and infinite; inside the lists the lists answer.
TEST(SmoothPopBelowStacks, ChordFactsTableAnswersAsTheWalk) {
  const std::vector<std::vector<cm::MetaChordState>> lists = {
      {{std::nullopt, "I", {}}, {-0.0, "ii", {}}, {0.0, "xyz", {}}, {1, "IV", {}}, {1, "V", {}}, {3, "vi", {}}},
      {{0, "I", {}}, {2, "xyz", {}}, {4, "V", {}}, {4, "xyz", {}}},
      {{4, "V", {}}, {0, "I", {}}, {2, "IV", {}}, {3, "xyz", {}}},
      {{0, "I", {}}, {kNaN, "IV", {}}, {1, "V", {}}, {5, "ii", {}}},
      {{1, "xyz", {}}, {2, "xyz", {}}},
      {},
  };
  const std::vector<std::vector<double>> pcs = {{64, 67, 60}, {}};
  const std::vector<std::optional<double>> roots = {12, std::nullopt, 9};
  const double times[] = {-1, -0.01, 0, 0.5, 0.99, 1, 1.5, 1.995, 2, 2.5, 3, 4, 6, kNaN, kInf, -kInf};
  for (std::size_t k = 0; k < lists.size(); ++k) {
    for (const bool with_lists : {false, true}) {
      sp::SmoothPop3vBelowFinalizationArgs a;
      a.tonic = with_lists ? 3 : 0;
      a.chordStates = lists[k];
      if (with_lists) {
        a.chordPitchClassesByPosition = std::span<const std::vector<double>>(pcs);
        a.chordRoots = std::span<const std::optional<double>>(roots);
      }
      const sp::ChordFactsTable table(a);
      for (std::size_t index = 0; index < 4; ++index)
        for (const double t : times) {
          const sp::ChordFacts got = table.at(index, t);
          const sp::ChordFacts want = sp::chord_info_at(a, index, t);
          EXPECT_EQ(got.root, want.root) << k << " note " << index << " at " << t;
          EXPECT_EQ(got.pcs, want.pcs) << k << " note " << index << " at " << t;
        }
    }
  }
}

// The pools and rankings keep their first places through a partial sort:
// the places must be a stable sort's by key, ties in place order (-0 and 0
// among them), and with a NaN anywhere the stable sort's own.
TEST(SmoothPopBelowStacks, StableSmallestKeepsTheStableSortsFirstPlaces) {
  const std::vector<std::vector<double>> lists = {
      {},
      {5},
      {3, 1, 2, 1, 3, 0.5, 1},
      {0.0, -0.0, 0.0, -1, -0.0},
      {4, kInf, -kInf, 4, 2},
      {2, kNaN, 1, 1, kNaN, 0},
      {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
  };
  for (const auto& keys : lists)
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{10}, std::size_t{30}}) {
      std::vector<std::pair<double, std::size_t>> sorted;
      for (std::size_t k = 0; k < keys.size(); ++k) sorted.emplace_back(keys[k], k);
      std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<std::size_t> want;
      for (std::size_t k = 0; k < sorted.size() && k < count; ++k) want.push_back(sorted[k].second);
      EXPECT_EQ(sp::stable_smallest(keys, count), want) << keys.size() << " keys, " << count;
    }
}

namespace {

// Four records of the sequence runs: C at 72, F at 74, F again at 72 (held)
// and C at 77. Each cost is read as its own terms: the node costs less the
// stack score, the transition costs less the motion cost.
struct RunFixture {
  const std::vector<double> kF = {5, 9, 0};
  std::vector<sp::SequenceRecord> records;
  sp::RangeCtx range = ctx();

  RunFixture() {
    add(kC, 0, 72, {64, 55, 48},
        {{64, 55, 48}, {67, 60, 48}, {67, 60, 52}, {67, 60, 36}, {64, 55, 52}, {60, 55, 52}, {66, 64, 55},
         {67, 64, 63}, {59, 57, 50}, {57, 50, 48}, {67, 64, 55}, {67, 64, 60}, {67, 60, 57}});
    add(kF, 5, 74, {69, 60, 53}, {{69, 60, 53}, {65, 60, 57}, {77, 69, 60}, {69, 60, 48}, {69, 60, 36}, {66, 57, 48}});
    add(kF, 5, 72, {69, 60, 53}, {{69, 60, 48}, {65, 60, 57}, {69, 60, 52}, {67, 60, 52}, {69, 60, 53}});
    add(kC, 0, 77, {72, 67, 60}, {{72, 64, 55}, {72, 67, 60}});
  }
  void add(const std::vector<double>& chord, double root, double m, Stack stored, std::vector<Stack> candidates) {
    sp::SequenceRecord r;
    r.root = root;
    r.chord = chord;
    r.candidates = std::move(candidates);
    r.signature = sp::resolve_role_signature(stored, chord, root);
    r.index = records.size();
    r.melody = m;
    r.start = static_cast<double>(records.size());
    r.stack = stored;
    records.push_back(std::move(r));
  }
  double value(std::size_t p, const Stack& s) const {
    const auto& c = records[p].candidates;
    const auto it = std::find(c.begin(), c.end(), s);
    if (it == c.end()) {
      ADD_FAILURE() << "no candidate " << s[0] << " " << s[1] << " " << s[2] << " at " << p;
      return kNaN;
    }
    return static_cast<double>(it - c.begin());
  }
};

using NodeFn = double (sp::SequenceRunCosts::*)(std::size_t, double) const;
using StepFn = double (sp::SequenceRunCosts::*)(std::size_t, std::size_t, double, double) const;

TEST(SmoothPopBelowRunCosts, NodeCostsAddTheirTermsToTheStackScore) {
  const RunFixture f;
  sp::SequenceRunCosts costs(f.range, f.records);
  costs.set_interval_run({false, false, true, false}, 48);
  struct Case {
    const char* what;
    NodeFn node;
    std::size_t p;
    Stack s;
    double terms;
  };
  const NodeFn plain = &sp::SequenceRunCosts::below_stack_node_cost;
  const NodeFn role = &sp::SequenceRunCosts::role_signature_node_cost;
  const NodeFn interval = &sp::SequenceRunCosts::interval_signature_node_cost;
  const Case cases[] = {
      {"plain: spaced", plain, 0, {67, 64, 55}, 0},
      {"plain: top and middle 2 apart", plain, 0, {66, 64, 55}, 520},
      {"plain: middle and bottom 1 apart", plain, 0, {67, 64, 63}, 360},
      {"plain: a low second on top", plain, 0, {59, 57, 50}, 520 + 160},
      {"plain: a low second under", plain, 0, {57, 50, 48}, 360 + 120},
      {"role: the top doubles the melody over three chord tones", role, 0, {60, 55, 52}, 96},
      {"role: the stored signature kept", role, 0, {64, 55, 48}, 72},
      {"role: neither", role, 0, {67, 64, 55}, 0},
      {"interval: the anchor kept deep under the melody", interval, 0, {64, 55, 48}, 44},
      {"interval: the anchor under a new signature", interval, 0, {67, 60, 48}, 120 + 44},
      {"interval: the anchor high enough", interval, 0, {67, 64, 60}, 0},
      {"interval: the bottom moved a third", interval, 0, {67, 60, 52}, -24},
      {"interval: the bottom moved an octave", interval, 0, {67, 60, 36}, 0},
      {"interval: the bottom moved, the signature kept", interval, 0, {64, 55, 52}, 0},
      {"interval, held chord: only the deep anchor", interval, 2, {69, 60, 48}, 44},
      {"interval, held chord: a moved bottom earns nothing", interval, 2, {67, 60, 52}, 0},
  };
  for (const Case& k : cases) {
    const double v = f.value(k.p, k.s);
    EXPECT_NEAR((costs.*k.node)(k.p, v) - costs.base(k.p, k.s), k.terms, 1e-9) << k.what;
  }
  // With the anchor at 57 the bass lies 15 under the melody: not deep; it
  // also moved 9 from the stored bottom.
  sp::SequenceRunCosts shallow(f.range, f.records);
  shallow.set_interval_run({false, false, true, false}, 57);
  const Stack s{67, 60, 57};
  EXPECT_NEAR(shallow.interval_signature_node_cost(0, f.value(0, s)) - shallow.base(0, s), 120 - 24, 1e-9);
  // The incumbent (NaN) is the stored stack.
  EXPECT_EQ((costs.*plain)(0, kNaN), (costs.*plain)(0, f.value(0, {64, 55, 48})));
}

TEST(SmoothPopBelowRunCosts, TransitionCostsAddTheirTermsToTheMotionCost) {
  RunFixture f;
  // A second F record at 72 right after the C at 72, for the same-melody rows.
  f.records.insert(f.records.begin() + 1, f.records[2]);
  sp::SequenceRunCosts costs(f.range, f.records);  // C 72, F 72, F 74, F 72, C 77
  costs.set_interval_run({false, false, true, true, false}, 48);
  struct Case {
    const char* what;
    StepFn step;
    std::size_t p, q;
    Stack a, b;
    double terms;
  };
  const StepFn plain = &sp::SequenceRunCosts::below_stack_transition_cost;
  const StepFn role = &sp::SequenceRunCosts::role_signature_transition_cost;
  const StepFn interval = &sp::SequenceRunCosts::interval_signature_transition_cost;
  const Case cases[] = {
      {"plain: the motion alone", plain, 0, 2, {64, 55, 48}, {65, 60, 57}, 0},
      {"role: the same roles over a new chord", role, 0, 2, {64, 55, 48}, {69, 60, 48}, 0},
      {"role: 4/7/0 kept from C to F", role, 0, 2, {64, 55, 48}, {69, 60, 53}, 260},
      {"role: 4/7/0 kept, the melody held", role, 0, 1, {64, 55, 48}, {69, 60, 53}, 360},
      {"role: new roles within 9", role, 0, 2, {64, 55, 48}, {65, 60, 57}, -60},
      {"role: new roles, a voice moves 13", role, 0, 2, {64, 55, 48}, {77, 69, 60}, 0},
      {"role: the same chord", role, 2, 3, {69, 60, 53}, {69, 60, 53}, 0},
      {"role: new roles within 9, the melody moves 5", role, 3, 4, {69, 60, 53}, {72, 64, 55}, 0},
      {"interval: the anchor under a new signature", interval, 0, 2, {64, 55, 48}, {69, 60, 48}, 130},
      {"interval: the same, the melody held", interval, 0, 1, {64, 55, 48}, {69, 60, 48}, 180},
      {"interval: the bottom moves within 9", interval, 0, 2, {64, 55, 48}, {69, 60, 53}, -26},
      {"interval: the bottom moves an octave", interval, 0, 2, {64, 55, 48}, {69, 60, 36}, 0},
      {"interval: the signature kept", interval, 0, 2, {64, 55, 48}, {66, 57, 48}, 0},
      {"interval: the same chord", interval, 2, 3, {69, 60, 48}, {65, 60, 57}, 0},
  };
  for (const Case& k : cases) {
    const double t = sp::score_sequence_transition(k.a, k.b);
    EXPECT_NEAR((costs.*k.step)(k.p, k.q, f.value(k.p, k.a), f.value(k.q, k.b)) - t, k.terms, 1e-9) << k.what;
  }
}

}  // namespace
