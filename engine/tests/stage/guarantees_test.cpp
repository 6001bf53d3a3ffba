/*
 * Tests the checks that tell, for one onset, which chord and spacing rules the sounding parts
 * break, and the bit set that gathers the answers. Hand-picked chords pin down single results
 * first. A random setup is then judged twice, by the real coverage check and by a slow scan
 * written here, and the shortcut answers are held against the full ones. The alignment scope and
 * the onset index only change how notes are found, so results with and without them have to match.
 * The scope works through its lifetime: it serves its parts until its block ends.
 */
#include "stage/guarantees.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "song/onsets.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace gu = vls::guarantees;
namespace vm = vls::model;
using stage_test::part;
using stage_test::tune;

namespace {

gu::Plan plan(std::optional<double> root, std::vector<double> pcs, std::optional<std::string> quality = std::nullopt) {
  return gu::Plan{root, std::move(pcs), std::move(quality)};
}

// Each pitch becomes a part of its own with a single note, so the position in the list is the part
// number.
std::vector<vm::Part> at_once(std::initializer_list<double> pitches) {
  std::vector<vm::Part> parts;
  for (const double p : pitches) parts.push_back(part({p}));
  return parts;
}

// Chord members missing at an onset, by comparing every class with every
// other one: the plain reading of the rule the checks must answer as.
std::vector<gu::Role> coverage_by_scan(std::span<const vm::TuneNote> t, std::span<const vm::Part> parts,
                                       std::span<const gu::Plan> plans, std::size_t a) {
  // The random test also asks for the onset one past the end, so the index is checked before it is
  // used.
  if (a >= plans.size() || a >= t.size() || plans[a].pcs.empty()) return {};
  // The second fmod brings negative values into range: -1 gives -1, then 11. A value a hair under
  // 12 stays there and is not folded to 0.
  const auto cls = [](double x) { return std::fmod(std::fmod(x, 12.0) + 12.0, 12.0); };
  // There is no wrap at the octave, so 11.9999999999 and 0 differ. NaN equals nothing, itself
  // included, since the comparison is false.
  const auto same = [](double x, double y) { return std::fabs(x - y) < 1e-9; };
  // The tune's class comes first; the size test and the loop over doublings below count on index 0
  // being the tune.
  std::vector<double> classes = {cls(t[a].pitch)};
  for (const vm::Part& p : parts) {
    std::optional<std::size_t> k;
    // In an aligned part, note a belongs to tune note a. This matters when two tune notes start
    // together: a lookup by time would give both of them the same note.
    if (vls::context::index_aligned(t, p)) k = a;
    else k = vls::context::sounding_note_index(p, t[a].start);
    if (k) classes.push_back(cls(p[*k].pitch));
  }
  // Only the tune sounds here, so there is no part to hold responsible for a missing member.
  if (classes.size() == 1) return {};
  const auto sounded = [&](double c) {
    return std::any_of(classes.begin(), classes.end(), [&](double x) { return same(x, cls(c)); });
  };
  const gu::Plan& plan = plans[a];
  if (std::all_of(plan.pcs.begin(), plan.pcs.end(), sounded)) return {};
  bool doubled = false;
  // i skips the tune but j does not, so a part that repeats the tune's class counts as a doubling.
  // Without i != j each class would match itself.
  for (std::size_t i = 1; i < classes.size(); ++i)
    for (std::size_t j = 0; j < classes.size(); ++j) doubled = doubled || (i != j && same(classes[i], classes[j]));
  // A missing member is reported only when some voice is spare. Tune 72 over 67 alone lacks the
  // third, but nothing is doubled and the result is empty.
  if (!doubled) return {};
  // Indexed by whole semitones above the root: 3 and 4 are thirds, 6 to 8 fifths, 10 and 11
  // sevenths.
  const gu::Role roles[12] = {gu::Role::Root,  gu::Role::Other, gu::Role::Other, gu::Role::Third,
                              gu::Role::Third, gu::Role::Other, gu::Role::Fifth, gu::Role::Fifth,
                              gu::Role::Fifth, gu::Role::Other, gu::Role::Seventh, gu::Role::Seventh};
  std::vector<gu::Role> out;
  for (const double c : plan.pcs) {
    if (sounded(c)) continue;
    if (!plan.root) {
      out.push_back(gu::Role::Other);
      continue;
    }
    // Root 11 and class 2 give -9, folded to 3, a third. Rounding can reach 12, and NaN fails both
    // comparisons; the range test sends these to Other before the cast to an index.
    const double k = std::round(cls(c - *plan.root));
    out.push_back(k >= 0 && k <= 11 ? roles[static_cast<std::size_t>(k)] : gu::Role::Other);
  }
  return out;
}

// A random setup: a tune with equal starts now and then, parts that follow
// it note for note, hold notes over several onsets or rest, pitches and
// chord classes mostly whole with fractions, near-whole values and NaN
// among them.
struct Fixture {
  std::vector<vm::TuneNote> tune;
  std::vector<vm::Part> parts;
  // One plan per tune note, at the same index.
  std::vector<gu::Plan> plans;
};

Fixture random_setup(std::mt19937& rng) {
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Four draws in 25 leave the whole number. The 1e-10 offsets lie within the 1e-9 tolerance, yet
  // a C lowered by that much has a class just under 12 and no longer matches 0.
  const auto odd = [&](double whole) {
    switch (pick(0, 24)) {
      case 0: return whole + 0.5;
      case 1: return whole + 1e-10;
      case 2: return whole - 1e-10;
      case 3: return std::numeric_limits<double>::quiet_NaN();
      default: return whole;
    }
  };
  Fixture s;
  const int n = pick(1, 8);
  double start = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && pick(0, 6) != 0) start += 1;  // else an equal start
    s.tune.push_back({odd(pick(55, 79)), start, 1});
  }
  const int part_count = pick(1, 4);
  for (int p = 0; p < part_count; ++p) {
    vm::Part part;
    switch (pick(0, 2)) {
      case 0:  // note for note
        // Copying the tune's starts gives the aligned case, equal starts included.
        for (const vm::TuneNote& t : s.tune) part.push_back({odd(pick(36, 84)), t.start, 1});
        break;
      case 1:  // held over two beats
        for (double t = 0; t <= start; t += 2) part.push_back({odd(pick(36, 84)), t, 2});
        break;
      default:  // with rests
        // Each beat is skipped one time in three, so a part may end up empty. Notes of length 0.5
        // stop before the next beat and leave a gap.
        for (double t = 0; t <= start; t += 1)
          if (pick(0, 2) != 0) part.push_back({odd(pick(36, 84)), t, pick(0, 3) == 0 ? 0.5 : 1.0});
        break;
    }
    s.parts.push_back(std::move(part));
  }
  static const std::vector<std::string> qualities = {"major", "minor", "diminished", "augmented"};
  for (int i = 0; i < n; ++i) {
    gu::Plan plan;
    if (pick(0, 5) != 0) plan.root = odd(pick(0, 11));
    const int members = pick(0, 4);
    // The first member is now and then just under 12, which rounds past the last entry of the role
    // table. With no members at all, the plan asks for nothing.
    for (int m = 0; m < members; ++m) plan.pcs.push_back(m == 0 && pick(0, 9) == 0 ? 11.9999999999 : odd(pick(0, 11)));
    if (pick(0, 3) != 0) plan.quality = qualities[static_cast<std::size_t>(pick(0, 3))];
    s.plans.push_back(std::move(plan));
  }
  return s;
}

}  // namespace

TEST(StageGuarantees, ClassesOfACell) {
  struct Case {
    std::string_view preset;
    std::size_t voices;
    std::optional<std::string_view> placement;
    bool above_count;
    std::uint8_t set;
  };
  for (const Case& k : {Case{"basic-triads", 1, "below", false, 0xE0}, Case{"basic-triads", 3, "above", false, 0xF3},
                        Case{"basic-triads", 2, std::nullopt, false, 0xE1},
                        Case{"quartal-voicings", 3, "above", true, 0x00},
                        Case{"quartal-voicings", 3, "above", false, 0x04},
                        Case{"quartal-voicings", 3, "both", false, 0x08}, Case{"four-part-satb", 4, "below", false, 0x01},
                        Case{"counterpoint", 3, "below", false, 0x00}}) {
    EXPECT_EQ(gu::classes_in_cell(k.preset, k.voices, k.placement, k.above_count), k.set) << k.preset << k.voices;
  }
  // There is one class list for two tune notes: the second plan gets no classes but still takes
  // its own quality.
  const auto plans = gu::plans_of(std::vector<std::vector<double>>{{0, 4, 7}}, std::nullopt,
                                  std::vector<std::string>{"major", "minor"}, 2);
  EXPECT_EQ(plans[0], plan(std::nullopt, {0, 4, 7}, "major"));
  EXPECT_EQ(plans[1], plan(std::nullopt, {}, "minor"));
}

TEST(StageGuarantees, BassGuard) {
  const auto t = tune({72});
  const std::vector<gu::Plan> c7 = std::vector<gu::Plan>{plan(0, {0, 4, 7, 10})};
  const std::vector<gu::Plan> c = std::vector<gu::Plan>{plan(0, {0, 4, 7})};
  // The lowest part decides: 48 is the root C. 46 is B flat, class 10, a member of the seventh
  // chord below but foreign to the plain triad.
  EXPECT_EQ(gu::bass_guard_at(t, at_once({64, 48}), c, 0), gu::Bass::Fine);
  EXPECT_EQ(gu::bass_guard_at(t, at_once({64, 46}), c7, 0), gu::Bass::ChordMember);
  EXPECT_EQ(gu::bass_guard_at(t, at_once({64, 46}), c, 0), gu::Bass::Foreign);
  EXPECT_EQ(gu::bass_guard_at(t, at_once({80, 73}), c, 0), gu::Bass::Fine);  // not below the tune
  EXPECT_EQ(gu::bass_guard_at(t, at_once({46}), c, 0), gu::Bass::Fine);      // one part
  // The diminished fifth through the quality; without it the chord is major.
  const std::vector<gu::Plan> dim = {plan(11, {11, 2, 5}, "diminished")};
  const std::vector<gu::Plan> bare = {plan(11, {11, 2}, std::nullopt)};
  EXPECT_EQ(gu::bass_guard_at(t, at_once({62, 53}), dim, 0), gu::Bass::Fine);
  // 53 has class 5, six semitones above root 11. A major chord on 11 has its fifth at class 6, and
  // the bare plan does not list 5 either.
  EXPECT_EQ(gu::bass_guard_at(t, at_once({62, 53}), bare, 0), gu::Bass::Foreign);
}

TEST(StageGuarantees, CrowdingQuartalAndTransparency) {
  const auto t = tune({60});
  const std::vector<gu::Plan> c = std::vector<gu::Plan>{plan(0, {0, 4, 7})};
  // Only the nearer part changes between this case and the last of the three: 3 semitones above
  // the tune is crowded, 5 is not.
  EXPECT_TRUE(gu::crowding_at(t, at_once({63, 67}), c, 0));
  EXPECT_FALSE(gu::crowding_at(t, at_once({63, 55}), c, 0));  // one part above
  EXPECT_FALSE(gu::crowding_at(t, at_once({65, 67}), c, 0));
  const auto q = tune({55});
  EXPECT_FALSE(gu::quartal_above_at(q, at_once({60, 65, 70}), 0));
  // The same stack of fourths as the line before, moved down 3. Its lowest note is now 2 above the
  // tune instead of 5, and that alone turns the answer.
  EXPECT_TRUE(gu::quartal_above_at(q, at_once({57, 62, 67}), 0));
  EXPECT_FALSE(gu::quartal_above_at(q, at_once({57, 62}), 0));
  const auto high = tune({72});
  EXPECT_TRUE(gu::quartal_both_at(high, at_once({77, 70, 60}), c, 0));   // part 1 within 4 below
  // Part 1 lies 5 below the tune, between the refused distances of 2 and 6.
  EXPECT_FALSE(gu::quartal_both_at(high, at_once({77, 67, 62}), c, 0));
  EXPECT_TRUE(gu::quartal_both_at(high, at_once({77, 66, 62}), c, 0));   // exactly 6 below
  EXPECT_TRUE(gu::quartal_both_at(high, at_once({77, 52, 50}), c, 0));   // low and close
  // 64, 68 and the tune's 72 lie 4 apart, an augmented triad. Raising 64 to 65 is enough to make
  // it Fine.
  EXPECT_EQ(gu::transparency_at(t[0], at_once({64, 68})), gu::Transparency::Broken);
  EXPECT_EQ(gu::transparency_at(t[0], at_once({64, 72})), gu::Transparency::Octave);
  EXPECT_EQ(gu::transparency_at(t[0], at_once({65, 68})), gu::Transparency::Fine);
  EXPECT_EQ(gu::transparency_at(t[0], at_once({64})), gu::Transparency::Fine);
}

TEST(StageGuarantees, CoverageAndStructuralBass) {
  const auto t = tune({72});
  const std::vector<gu::Plan> c = std::vector<gu::Plan>{plan(0, {0, 4, 7})};
  // The tune's 72 and the part's 60 are both C, so one voice is spare while E is missing.
  EXPECT_EQ(gu::coverage_at(t, at_once({67, 60}), c, 0), (std::vector<gu::Role>{gu::Role::Third}));
  EXPECT_TRUE(gu::coverage_at(t, at_once({67}), c, 0).empty());  // nothing doubled
  EXPECT_TRUE(gu::coverage_at(t, at_once({67, 64}), c, 0).empty());
  const auto three = tune({72, 74, 72});
  const std::vector<gu::Plan> plans(3, plan(0, {0, 4, 7}));
  const std::vector<vm::Part> fifth = {part({64, 62, 64}), part({55, 55, 55})};
  // At the last onset the bass 55 is G, the fifth of the chord.
  EXPECT_EQ(gu::structural_bass_at(three, fifth, plans, 2), gu::Structural::SixFour);
  EXPECT_EQ(gu::structural_bass_at(three, fifth, plans, 1), gu::Structural::Fine);  // inner onset
  const auto low_tune = tune({55});
  EXPECT_EQ(gu::structural_bass_at(low_tune, at_once({64, 60}), c, 0), gu::Structural::Fine);  // the tune is the bass
  EXPECT_EQ(gu::structural_bass_at(tune({72}), at_once({55}), c, 0), gu::Structural::Fine);    // one part
  // The broken set holds only kept guarantees.
  const std::uint8_t kept = gu::classes_in_cell("basic-triads", 1, "below", false);
  EXPECT_EQ(kept, gu::kRootCoverage | gu::kThirdCoverage | gu::kStructuralBass);
  // C, E and G all sound at onset 2, so coverage holds and only the bass bit is left.
  EXPECT_EQ(gu::classes_at(three, fifth, plans, kept, 2), gu::kStructuralBass);
  EXPECT_EQ(gu::classes_at(t, at_once({67, 60}), c, kept, 0), gu::kThirdCoverage);
  // The third is still missing, but its bit was not asked for and must not leak into the result.
  EXPECT_EQ(gu::classes_at(t, at_once({67, 60}), c, gu::kBassGuard, 0), 0);
}

TEST(StageGuarantees, AlignmentScopeAnswersAsTheStartsDo) {
  const std::vector<vm::TuneNote> t = tune({60, 62, 64, 65});
  // Aligned note for note; one note per two tune notes; aligned in count
  // but with a start off by more than 1e-6.
  std::vector<vm::Part> parts = {part({48, 50, 52, 53}), part({43, 45}, 2), part({40, 41, 42, 43})};
  // The count still agrees, so only the comparison of starts can tell this part apart.
  parts[2][2].start += 1e-5;
  // Equal notes in other objects: the scope must not serve them, which shows that it goes by
  // identity and not by content.
  const std::vector<vm::Part> copy = parts;
  std::vector<bool> scanned;
  for (const vm::Part& p : parts) scanned.push_back(gu::AlignmentScope::aligned(t, p));
  EXPECT_EQ(scanned, (std::vector<bool>{true, false, false}));
  {
    const gu::AlignmentScope scope(t, parts);
    EXPECT_TRUE(gu::AlignmentScope::serves(t, parts));
    EXPECT_FALSE(gu::AlignmentScope::serves(t, copy));
    for (std::size_t p = 0; p < parts.size(); ++p) EXPECT_EQ(gu::AlignmentScope::aligned(t, parts[p]), scanned[p]);
    // A part that is not one of the scope's own is compared start by start.
    vm::Part moved = copy[0];
    // The part was aligned before this change, so an answer remembered from the original would be
    // wrong.
    moved[1].start = 0.5;
    EXPECT_FALSE(gu::AlignmentScope::aligned(t, moved));
    // The checks read the same pitches through the scope as through the scan.
    const std::vector<gu::Plan> plans(t.size(), plan(0, {0, 4, 7}, "major"));
    for (std::size_t a = 0; a < t.size(); ++a)
      EXPECT_EQ(gu::classes_at(t, parts, plans, 0xFF, a), gu::classes_at(t, copy, plans, 0xFF, a)) << a;
  }
  // The scope ended with its block, so the same parts are no longer served.
  EXPECT_FALSE(gu::AlignmentScope::serves(t, parts));
}

TEST(StageGuarantees, QuickChecksAnswerAsTheFullOnes) {
  // The fixed seed makes each run draw the same setups, so the round printed on a failure can be
  // found again.
  std::mt19937 rng(20261228);
  const std::uint8_t cells[] = {0xE0, 0xE1, 0xF3, 0x01, 0x04, 0x08, 0x10, 0xFF};
  for (int round = 0; round < 1500; ++round) {
    const Fixture s = random_setup(rng);
    // The song's chords are mere filler; the checks take their chords from the plans passed beside
    // it.
    const vm::Song song = stage_test::song(s.tune, std::vector<vm::PlannedChord>(s.tune.size(), stage_test::chord({0}, 0)));
    const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(s.tune, s.parts);
    vm::SongView bare = song.view();
    vm::SongView indexed = song.view();
    // The view keeps a pointer to the index, so the index has to outlive it. This pointer is the
    // only difference between the two views.
    indexed.onsets = &index;
    const std::vector<gu::OnsetClasses> quick = gu::onset_classes(s.tune, s.plans);
    // Runs one past the last onset on purpose, to cover the checks' answer for an index out of
    // range.
    for (std::size_t a = 0; a <= s.tune.size(); ++a) {
      EXPECT_EQ(gu::coverage_at(s.tune, s.parts, s.plans, a), coverage_by_scan(s.tune, s.parts, s.plans, a))
          << round << " " << a;
      const std::uint8_t all = gu::classes_at(s.tune, s.parts, s.plans, 0xFF, a);
      for (const std::uint8_t cell : cells) {
        // Asking for fewer guarantees may only mask the full answer, never change the bits that
        // remain.
        EXPECT_EQ(gu::classes_at(s.tune, s.parts, s.plans, cell, a), all & cell) << round << " " << a;
        const bool broken = (all & cell) != 0;
        // The bare view gets neither index nor prepared classes, the next call gets both, and each
        // must agree with the full set.
        EXPECT_EQ(gu::breaks_any(bare, s.parts, s.plans, {}, cell, a), broken) << round << " " << a << " " << int{cell};
        EXPECT_EQ(gu::breaks_any(indexed, s.parts, s.plans, quick, cell, a), broken)
            << round << " " << a << " " << int{cell};
      }
    }
  }
  // Ties of the tolerance: a class a hair off a whole one counts as
  // sounded, one 1e-8 off does not, and a chord class a hair under 12 is
  // not C.
  const auto t = tune({72});
  // The near-whole 64 covers E and 60 doubles the tune's C, which leaves G as the missing member.
  EXPECT_EQ(gu::coverage_at(t, at_once({64 + 1e-10, 60}), std::vector<gu::Plan>{plan(0, {0, 4, 7})}, 0),
            (std::vector<gu::Role>{gu::Role::Fifth}));
  EXPECT_EQ(gu::coverage_at(t, at_once({67, 60}), std::vector<gu::Plan>{plan(0, {0, 4 + 1e-10, 7})}, 0),
            (std::vector<gu::Role>{gu::Role::Third}));
  EXPECT_TRUE(gu::coverage_at(t, at_once({67, 64, 60}), std::vector<gu::Plan>{plan(0, {0, 4 + 1e-10, 7})}, 0).empty());
  EXPECT_EQ(gu::coverage_at(t, at_once({67, 64, 60}), std::vector<gu::Plan>{plan(0, {0, 4 + 1e-8, 7})}, 0),
            (std::vector<gu::Role>{gu::Role::Third}));
  // C does sound, but 11.9999999999 does not match 0. It rounds to 12, outside the role table, and
  // so is reported as Other and not as Root.
  EXPECT_EQ(gu::coverage_at(t, at_once({67, 64, 60}), std::vector<gu::Plan>{plan(0, {11.9999999999, 4, 7})}, 0),
            (std::vector<gu::Role>{gu::Role::Other}));
}
