// The four-part pass's layout, part maps, vertical and transition counts,
// chord facts, number keys and the orderings of the terminal sweeps.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "families/four_part_satb/four_part_satb_test_support.hpp"
#include "request/work_count.hpp"

using namespace four_part_satb_test;
namespace wc = harmony_core::engine::work_count;

namespace {

// Gathers the names of the flags that are set, so a case compares the whole set at once and fails
// on an extra flag as well as on a missing one. A flag that is not listed in this table goes
// unseen by every test that uses it.
std::set<std::string> true_flags(const satb::Layout& l) {
  std::set<std::string> out;
  const std::pair<const char*, bool> flags[] = {
      {"three_voices_two_above", l.three_voices_two_above},
      {"soprano_all_below_or_tenor_three_voice_split", l.soprano_all_below_or_tenor_three_voice_split},
      {"alto_three_voice_split", l.alto_three_voice_split},
      {"alto_two_voice_split", l.alto_two_voice_split},
      {"tenor_two_voice_split", l.tenor_two_voice_split},
      {"tenor_two_above", l.tenor_two_above},
      {"tenor_single_below", l.tenor_single_below},
      {"tenor_three_voice_split", l.tenor_three_voice_split},
      {"soprano_two_below", l.soprano_two_below},
      {"soprano_all_below", l.soprano_all_below},
      {"bass_two_above", l.bass_two_above},
      {"bass_all_above", l.bass_all_above}};
  for (const auto& [name, on] : flags)
    if (on) out.insert(name);
  return out;
}

// The argument order is the role numbering: soprano 0, alto 1, tenor 2, bass 3. An empty argument
// means that nobody sings the part, which the counts treat differently from any pitch.
satb::PartMap map(std::optional<double> s, std::optional<double> a, std::optional<double> t,
                  std::optional<double> b) {
  return {s, a, t, b};
}

}  // namespace

TEST(SatbLayout, AboveCountComesFromThePlacementOrTheCountGiven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* placement;
    std::optional<double> above;
    std::size_t expected;
  };
  // With no count given, "both" puts one of the three voices above, "above" all three, and any
  // other text, wrong case included, none. A given count wins over the placement: 1.7 is cut to 1,
  // -2 and 9 are held to 0 and 3, and NaN ends at 3.
  const Case cases[] = {{"both", {}, 1},   {"above", {}, 3},  {"below", {}, 0}, {"sideways", {}, 0},
                        {"both", 1.7, 1},  {"both", -2.0, 0}, {"both", 9.0, 3}, {"both", nan, 3},
                        {"below", 2.0, 2}, {"Above", {}, 0}};
  for (const auto& c : cases) {
    const auto l = satb::resolve_layout(3, c.placement, c.above, "soprano");
    EXPECT_EQ(l.above_count, c.expected) << c.placement << " " << c.above.value_or(-99);
    EXPECT_EQ(l.below_count, 3 - c.expected);
  }
}

// Voices above the melody are numbered outward from it and come before those below. For a tenor
// melody with two above, voice 0 is the alto, voice 1 the soprano and voice 2 the bass, hence {1,
// 0, 3}. A role that is absent or not recognised is taken as alto.
TEST(SatbLayout, RolesOfTheMelodyAndTheVoices) {
  struct Case {
    std::optional<std::string_view> role;
    std::size_t n;
    const char* placement;
    std::optional<double> above;
    satb::Role melody;
    std::vector<satb::Role> roles;
  };
  // The role list can be shorter than the number of voices. A soprano melody with one voice above
  // and one below gives {1}: nothing lies above the soprano, so only one role is handed out, and
  // it lands at index 0, the voice above.
  const Case cases[] = {
      {"tenor", 3, "both", 2.0, 2, {1, 0, 3}},
      {"bass", 1, "above", {}, 3, {2}},
      {"alto", 1, "below", {}, 1, {2}},
      {"soprano", 2, "both", 1.0, 0, {1}},
      // Voice 1 lies above the alto melody and plays the tenor; voice 2 has no role.
      {"alto", 3, "both", 2.0, 1, {0, 2}},
      {"Alto", 2, "both", {}, 1, {0, 2}},
      {std::nullopt, 2, "both", {}, 1, {0, 2}},
      {"soprano", 3, "below", {}, 0, {1, 2, 3}},
      {"bass", 3, "above", {}, 3, {2, 1, 0}},
  };
  for (const auto& c : cases) {
    const auto l = satb::resolve_layout(c.n, c.placement, c.above, c.role);
    EXPECT_EQ(l.melody_role, c.melody) << c.role.value_or("(none)");
    EXPECT_EQ(l.role_by_voice, c.roles) << c.role.value_or("(none)") << " " << c.n;
    // The neighbouring roles come from the melody's role alone, not from which voices exist. The
    // two ends need kNoRole, since soprano has no role 0 - 1 and bass no role 3 + 1.
    EXPECT_EQ(l.role_above_melody, c.melody == 0 ? satb::kNoRole : c.melody - 1);
    EXPECT_EQ(l.role_below_melody, c.melody == 3 ? satb::kNoRole : c.melody + 1);
  }
}

TEST(SatbLayout, FlagsOfEveryRoleAndVoiceSplit) {
  // One flag serves two separate layouts, a soprano melody with three voices below and a tenor
  // melody with two of three voices above, so it appears in both of those cases beside the
  // layout's own flag.
  const std::string sab = "soprano_all_below_or_tenor_three_voice_split";
  struct Case {
    const char* role;
    std::size_t n;
    double above;
    std::set<std::string> flags;
  };
  // Three voices with two above set three_voices_two_above for all four roles, so that flag
  // depends on the counts alone. The tenor adds two more flags to it, and the unknown role "other"
  // gets the alto's flag.
  const std::vector<Case> cases = {
      {"soprano", 2, 0, {"soprano_two_below"}},
      {"soprano", 3, 0, {"soprano_all_below", sab}},
      {"soprano", 3, 2, {"three_voices_two_above"}},
      {"alto", 2, 1, {"alto_two_voice_split"}},
      {"alto", 3, 1, {"alto_three_voice_split"}},
      {"alto", 3, 2, {"three_voices_two_above"}},
      {"tenor", 1, 0, {"tenor_single_below"}},
      {"tenor", 2, 1, {"tenor_two_voice_split"}},
      {"tenor", 2, 2, {"tenor_two_above"}},
      {"tenor", 3, 2, {"tenor_three_voice_split", sab, "three_voices_two_above"}},
      {"bass", 2, 2, {"bass_two_above"}},
      {"bass", 3, 2, {"three_voices_two_above"}},
      {"bass", 3, 3, {"bass_all_above"}},
      {"other", 3, 1, {"alto_three_voice_split"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(true_flags(satb::resolve_layout(c.n, "both", c.above, c.role)), c.flags)
        << c.role << " " << c.n << " " << c.above;
  // Every other combination sets no flag, four voices included.
  const std::pair<std::size_t, double> none[] = {{1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 1}, {3, 3}};
  // The soprano pairs left out of this list, (2, 0), (3, 0) and (3, 2), are the ones that set a
  // flag in the table above.
  for (const auto& [n, above] : none)
    EXPECT_TRUE(true_flags(satb::resolve_layout(n, "both", above, "soprano")).empty()) << n << " " << above;
  for (const char* role : {"soprano", "alto", "tenor", "bass"})
    for (double above = 0; above <= 4; ++above)
      EXPECT_TRUE(true_flags(satb::resolve_layout(4, "both", above, role)).empty()) << role << above;
}

TEST(SatbPartMap, VoicesWithoutARoleStayOutOfTheMap) {
  const std::vector<satb::Role> roles{0, 2};
  // The melody fills slot 1 with 64. Voice 0 sings 72 as soprano and voice 1 sings 55 as tenor,
  // while voice 2 is past the end of the role list, so its 40 is dropped and the bass stays empty.
  const auto m = satb::build_part_pitch_map(1, roles, {{0, 72}, {1, 55}, {2, 40}}, 64);
  EXPECT_EQ(m, map(72, 64, 55, std::nullopt));
  // A later pair replaces an earlier one, the melody's slot included.
  EXPECT_EQ(satb::build_part_pitch_map(1, roles, {{0, 72}, {0, 70}}, 64), map(70, 64, std::nullopt, std::nullopt));
}

// Counts the triad's pitch classes that no part sings, less those the melody rules excuse. With 61
// and 64 sounding, 0 and 7 are missing; a melody on 61 lies a semitone from 0, so the semitone
// switch excuses the root and leaves 1.
TEST(SatbCounts, MissingChordTonesWithTheMelodyBlockingRules) {
  const std::vector<double> c_major{0, 4, 7};
  struct Case {
    const char* name;
    satb::PartMap parts;
    double melody;
    std::optional<double> third;
    bool third_blocking;
    bool semitone_blocking;
    double expected;
  };
  // For the third, melody 70 has class 10, six semitones from class 4. With the rule on, the
  // missing third is excused and the count is 2 rather than 3. Melody 67 sounds the fifth and is
  // no tritone from the third, so the rule excuses nothing and 0 and 4 both count.
  const Case cases[] = {
      {"fifth missing", map(72, 64, {}, {}), 72, {}, false, false, 1},
      {"semitone-blocked root", map(61, 64, {}, {}), 61, {}, false, true, 1},
      {"root counted without the switch", map(61, 64, {}, {}), 61, {}, false, false, 2},
      {"third a tritone from a non-chord melody", map(70, {}, {}, {}), 70, 4, true, false, 2},
      {"tritone rule off", map(70, {}, {}, {}), 70, 4, false, false, 3},
      {"chord-tone melody", map(67, {}, {}, {}), 67, 4, true, false, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(satb::count_missing_chord_tones(c.parts, c_major, c.melody, c.third, c.third_blocking,
                                              c.semitone_blocking),
              c.expected)
        << c.name;
  // An empty triad counts nothing but is still counted as work.
  const auto before = wc::counts();
  EXPECT_EQ(satb::count_missing_chord_tones(map(60, {}, {}, {}), {}, 60, {}, true, true), 0);
  // The counters run on across calls and tests, so only the difference from the copy taken before
  // the call has a meaning.
  EXPECT_EQ(wc::counts()[2], before[2] + 1);
}

TEST(SatbCounts, OverlapsAndParallelPerfectsAcrossATransition) {
  // The soprano's new 59 falls below the alto's previous 60, which is one overlap. In the next
  // line the previous parts were already crossed, 60 under 67, and the same move counts nothing.
  // Without a previous vertical there is nothing to compare.
  EXPECT_EQ(satb::count_voice_overlap_transition(map(67, 60, {}, {}), map(59, 57, {}, {})), 1);
  EXPECT_EQ(satb::count_voice_overlap_transition(map(60, 67, {}, {}), map(59, 57, {}, {})), 0);
  EXPECT_EQ(satb::count_voice_overlap_transition(std::nullopt, map(59, 57, {}, {})), 0);
  struct Case {
    const char* name;
    satb::PartMap previous;
    satb::PartMap current;
    double expected;
  };
  // A pair counts when both parts move in the same direction and the interval, taken modulo 12, is
  // the same perfect one before and after. Alto 67 over tenor 60 is 7, and 81 over 62 is 19, again
  // 7, so it counts; 74 over 62 is 12, so it does not.
  const Case cases[] = {
      {"octaves moving up", map(72, {}, {}, 48), map(74, {}, {}, 50), 1},
      {"repeated pitch", map(72, {}, {}, 48), map(72, {}, {}, 50), 0},
      {"fifth to twelfth", map({}, 67, 60, {}), map({}, 81, 62, {}), 1},
      {"fifth to octave", map({}, 67, 60, {}), map({}, 74, 62, {}), 0},
      {"contrary octaves", map(72, {}, {}, 48), map(74, {}, {}, 38), 0},
      {"two pairs", map(72, 60, {}, 48), map(74, 62, {}, 50), 3},
  };
  // In the last case three parts an octave apart all rise by 2, and each of the three pairs they
  // form is counted, giving 3.
  for (const auto& c : cases)
    EXPECT_EQ(satb::count_parallel_perfect_transition(c.previous, c.current), c.expected) << c.name;
  EXPECT_EQ(satb::count_parallel_perfect_transition(std::nullopt, map(74, {}, {}, 50)), 0);
}

TEST(SatbChordFacts, PitchClassOfWholePitchesMatchesTheTwoRemainders) {
  // The whole-pitch path against the general formula, bit for bit (so -0
  // never stands for 0), with the fractional and non-finite pitches that
  // take the general one.
  const auto general = [](double x) {
    // The first remainder keeps the sign of x, adding 12 makes it positive, and the second brings
    // it below 12. So -1 goes to -1, 11 and 11, and -0 goes to 12 and then to plain 0.
    return harmony_core::jsmath::js_rem12(harmony_core::jsmath::js_rem12(x) + 12.0);
  };
  // Ordinary equality would accept -0 for 0 and reject NaN against NaN. Comparing bits tells the
  // zeros apart, and any two NaNs are let through as equal.
  const auto same = [](double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  // Up to 2^53 every whole number has its own double, and beyond it some are skipped, so the
  // values on both sides of that limit are tried with either sign.
  std::vector<double> xs = {-0.0, 0.0, 0.5, -0.5, 11.999, -12.25, 0x1p53, -0x1p53, 0x1p53 - 1, -(0x1p53 - 1), 1e300,
                            -1e300, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  for (int k = -300; k <= 300; ++k) xs.push_back(k);
  for (const double x : xs) EXPECT_TRUE(same(satb::pc(x), general(x))) << x;
  // A single signed remainder of -24 by 12 would be -0; the result must have the bits of 0.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(satb::pc(-24)), std::bit_cast<std::uint64_t>(0.0));
  EXPECT_EQ(satb::pc(-1), 11);
}

TEST(SatbChordFacts, GapTargetsTriadsAndRepairClasses) {
  using V = std::vector<double>;
  const auto gaps_of = [](satb::Role a, satb::Role b) {
    const auto list = satb::role_gap_targets_for_satb(a, b);
    return V(list.begin(), list.end());
  };
  // The targets are gaps in semitones and belong to a pair of roles, not to their distance: 0 with
  // 2 and 2 with 3 share a list. Equal roles get a list too, and it differs between the alto and
  // the bass.
  EXPECT_EQ(gaps_of(0, 3), (V{12, 14, 17, 19}));
  EXPECT_EQ(gaps_of(2, 3), (V{7, 8, 9, 10, 12, 14, 17}));
  EXPECT_EQ(gaps_of(0, 2), (V{7, 8, 9, 10, 12, 14, 17}));
  EXPECT_EQ(gaps_of(1, 1), (V{3, 4, 5, 7, 9, 12}));
  EXPECT_EQ(gaps_of(3, 3), (V{7, 8, 9, 10, 12, 14, 17}));

  struct Case {
    std::optional<double> root;
    std::optional<std::string> quality;
    V expected;
  };
  // The classes come as root, third, fifth, each reduced to 0 to 11 and not sorted: 11 augmented
  // is 11, 15 and 19, so 11, 3, 7. Qualities are case-sensitive, and "Minor" or none gives a major
  // triad. A negative root wraps, -3 becoming 9.
  const Case cases[] = {{2, "minor", {2, 5, 9}},     {2, "Minor", {2, 6, 9}},      {11, "augmented", {11, 3, 7}},
                        {11, "diminished", {11, 2, 5}}, {4, std::nullopt, {4, 8, 11}}, {-3, "major", {9, 1, 4}}};
  for (const auto& c : cases) {
    Chorale s({60});
    s.roots = {c.root};
    s.qualities = {c.quality};
    EXPECT_EQ(s.ctx("below", {}, "soprano").resolve_triad_pitch_classes_at_position(0), c.expected)
        << c.quality.value_or("(none)");
  }
  Chorale s({60, 62});
  s.pitch_classes({12, 16, 19, 12});
  auto c = s.ctx("below", {}, "soprano");
  // Given classes are reduced but keep their order and repeats, so the second 12 stays as a second
  // 0. Position 2 is past the two melody notes and has an empty triad.
  EXPECT_EQ(c.resolve_triad_pitch_classes_at_position(0), (V{0, 4, 7, 0}));
  EXPECT_TRUE(c.resolve_triad_pitch_classes_at_position(2).empty());
  // The triad stays in front in its own order, and the classes added for repairs follow it without
  // repeating any of its members.
  EXPECT_EQ(c.expand_repair_pitch_classes(V{0, 4, 7}), (V{0, 4, 7, 2, 5, 9, 11}));
  // A class list alone names no third, even when it holds one; the next case has a root and a
  // quality.
  EXPECT_FALSE(c.third_pitch_class(0));

  Chorale minor({60});
  minor.chord(9, "minor");
  // The third of 9 minor is 9 + 3 = 12, class 0. The result is optional, so this also shows that a
  // third of 0 is not mistaken for no third.
  EXPECT_EQ(minor.ctx("below", {}, "soprano").third_pitch_class(0), 0);
}

TEST(SatbChordFacts, KeptTriadsMatchTheClassesWorkedOutAfresh) {
  // Roots on some positions, class lists longer than the roots, positions
  // past both; then chord inputs set again on the same context.
  using V = std::vector<double>;
  // The three lists differ in length on purpose of coverage: position 1 has a quality but no root,
  // position 2 a fractional negative root without a quality, position 3 only classes, one of them
  // NaN, and position 4 nothing.
  Chorale s({60, 62, 64, 65, 67});
  s.roots = {2, std::nullopt, -13.5};
  s.qualities = {"minor", "diminished"};
  s.pcs = {{1, 5}, {14, 17, 21}, {}, {std::numeric_limits<double>::quiet_NaN(), 7}};
  auto c = s.ctx("below", {}, "soprano");
  // Compares bits because position 3 holds a NaN, which would never equal itself under ==.
  const auto same = [](const V& a, const V& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
      if (std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(b[k])) return false;
    return true;
  };
  // Asking for all seven positions, two of them past the melody, also means each has been answered
  // from the old roots before the inputs change below.
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_TRUE(same(c.resolve_triad_pitch_classes_at_position(i), c.triad_pitch_classes_of(i))) << i;
  // Without a root the quality "diminished" is ignored, and 14, 17, 21 reduce to 2, 5, 9.
  EXPECT_EQ(c.resolve_triad_pitch_classes_at_position(1), (V{2, 5, 9}));
  EXPECT_TRUE(c.resolve_triad_pitch_classes_at_position(4).empty());

  const std::vector<std::optional<double>> other_roots = {std::nullopt, 7};
  // The context holds only a span, so other_roots must outlive its use. The field is assigned
  // directly with no call to announce it, and the triads kept from the old inputs must still not
  // be returned.
  c.chord_roots_by_position = std::span<const std::optional<double>>(other_roots);
  c.chord_qualities_by_position.reset();
  // Position 1 answered 2, 5, 9 before. With root 7 and the qualities gone it is a major triad: 7,
  // 11, 14 reduced to 2.
  EXPECT_EQ(c.resolve_triad_pitch_classes_at_position(1), (V{7, 11, 2}));
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_TRUE(same(c.resolve_triad_pitch_classes_at_position(i), c.triad_pitch_classes_of(i))) << i;
}

TEST(SatbChordFacts, StrictSameSideOrdering) {
  const auto entry = [](std::size_t v, bool below) {
    satb::VoiceNoteEntry e;
    e.voice = v;
    e.below = below;
    return e;
  };
  const satb::Entries above{entry(0, false), entry(1, false)};
  // Above the melody a higher voice number must have a strictly higher pitch, so equal pitches
  // fail. The order in which the pairs are listed does not matter, as the next line shows.
  EXPECT_FALSE(satb::has_strict_same_side_ordering_for_pitches(above, {{0, 67}, {1, 67}}));
  EXPECT_TRUE(satb::has_strict_same_side_ordering_for_pitches(above, {{1, 72}, {0, 67}}));
  EXPECT_FALSE(satb::has_strict_same_side_ordering_for_pitches(above, {{1, 64}, {0, 67}}));
  const satb::Entries below{entry(0, false), entry(1, true), entry(2, true)};
  // Voice 2 has no pitch here, and that fails the check although 80 over 60 is in order. Below the
  // melody the rule turns round: voice 1 must be higher than voice 2. Voice 0 is alone on its side
  // and needs no pitch.
  EXPECT_FALSE(satb::has_strict_same_side_ordering_for_pitches(below, {{0, 80}, {1, 60}}));
  EXPECT_TRUE(satb::has_strict_same_side_ordering_for_pitches(below, {{1, 60}, {2, 48}}));
  EXPECT_FALSE(satb::has_strict_same_side_ordering_for_pitches(below, {{1, 48}, {2, 60}}));
}

TEST(SatbKeys, NumbersAndCombinationKeys) {
  // Whole numbers lose the sign of zero, and 1e21 is held to the largest signed 64-bit integer.
  // Different doubles can therefore share a text, which the key comparison has to respect. Small
  // fractions are written out without an exponent.
  const std::pair<double, const char*> cases[] = {{60, "60"},     {-3, "-3"},     {-0.0, "0"},
                                                  {60.5, "60.5"}, {0.1, "0.1"},   {0.25, "0.25"},
                                                  {1e21, "9223372036854775807"}, {1e-7, "0.0000001"}};
  for (const auto& [x, text] : cases) EXPECT_EQ(satb::fmt_num(x), text) << x;
  EXPECT_EQ(satb::fmt_num(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(satb::fmt_num(-std::numeric_limits<double>::infinity()), "-inf");
  satb::WindowPitchCombination w;
  EXPECT_EQ(satb::build_window_pitch_combination_key(w), "");
  // The assignments are given out of order, and the key sorts them by voice, so the same voicing
  // has one key however it was put together.
  w.assignments = {{2, 43}, {0, 67}, {1, 60.5}};
  EXPECT_EQ(satb::build_window_pitch_combination_key(w), "0:67|1:60.5|2:43");
}

TEST(SatbKeys, KeyComparisonMatchesTheKeysText) {
  // Pairs of voicings compared without their texts must agree with the texts.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double numbers[] = {60, 60.5, -0.0, 0, -3, 0.1, 1e21, 2e21, -1e21, nan, -nan, inf, -inf, 1e-7, 9007199254740993.0};
  // Starts with one empty voicing, whose key is the empty string, so that empty is compared with
  // every other shape too.
  std::vector<satb::WindowPitchCombination> voicings(1);
  for (const double x : numbers)
    for (const double y : {60.0, 61.0}) {
      satb::WindowPitchCombination w;
      w.assignments = {{0, x}, {1, y}};
      voicings.push_back(w);
      // The same two assignments in swapped order must compare equal to the pair above, as the key
      // sorts by voice.
      w.assignments = {{1, y}, {0, x}};
      voicings.push_back(w);
      w.assignments = {{0, x}};
      voicings.push_back(w);
      // Voice 0 appears twice here, so sorting by voice alone leaves the two pitches tied, and the
      // comparison must treat that tie as the text does.
      w.assignments = {{0, y}, {0, x}};
      voicings.push_back(w);
    }
  // The text keys are the reference: all 121 voicings, 4 for each of 30 number pairs and the empty
  // one, are compared in both directions and with themselves.
  for (const auto& a : voicings)
    for (const auto& b : voicings)
      EXPECT_EQ(satb::same_window_pitch_combination_key(a, b),
                satb::build_window_pitch_combination_key(a) == satb::build_window_pitch_combination_key(b))
          << satb::build_window_pitch_combination_key(a) << " / " << satb::build_window_pitch_combination_key(b);
}

TEST(SatbOrderings, TerminalSweepCandidateOrders) {
  std::vector<double> pitches{60, 67, 64, 69};
  satb::sort_soprano_below_candidates(pitches, 72, 65);
  // The result follows the distance from 65: 64 is 1 away, 67 is 2, 69 is 4 and 60 is 5. In the
  // next list 66 and 64 are both 1 away, and 66 stays first.
  EXPECT_EQ(pitches, (std::vector<double>{64, 67, 69, 60}));
  std::vector<double> ties{66, 64};
  satb::sort_soprano_below_candidates(ties, 72, 65);
  EXPECT_EQ(ties, (std::vector<double>{66, 64}));

  satb::Candidates costs{{60, 4.0}, {62, 3.5}, {64, 3.5}};
  satb::sort_by_cost_higher_pitch_first(costs);
  // The lower cost leads, and at the equal cost of 3.5 the higher pitch 64 passes 62 although it
  // was listed later.
  EXPECT_EQ(costs, (satb::Candidates{{64, 3.5}, {62, 3.5}, {60, 4.0}}));

  // No overlap before fewer missing chord tones.
  satb::WindowPitchCombination overlapping;
  // The alto's 73 lies above the previous soprano's 71, an overlap. The other voicing, 72 over 64,
  // has none but lacks two chord tones, and it must still come first.
  overlapping.part_pitches = map(76, 73, {}, {});
  satb::WindowPitchCombination missing;
  missing.part_pitches = map(72, 64, {}, {});
  missing.missing_chord_tones = 2;
  satb::Combinations list{overlapping, missing};
  satb::sort_overlap_first_combinations(list, map(71, 60, {}, {}));
  EXPECT_EQ(list[0].missing_chord_tones, 2);

  const auto targets = satb::role_gap_targets_for_satb(0, 1);
  satb::Candidates gaps{{66, 1}, {69, 5}, {68, 5}, {67, 9}};
  satb::sort_gap_target_candidates(gaps, 72, targets);
  // The gap below 72 decides before the cost: 66 leaves a gap of 6 and goes last although it is
  // the cheapest, behind 69, 68 and 67 with gaps of 3, 4 and 5.
  EXPECT_EQ(gaps, (satb::Candidates{{69, 5}, {68, 5}, {67, 9}, {66, 1}}));
}

TEST(SatbOrderings, SopranoAllBelowListsDropClashesAndPutHigherPitchesFirst) {
  Chorale s({72});
  s.voice({64}).voice({55}).voice({48});
  auto c = s.ctx("below", {}, "soprano");
  const auto entries = c.build_voice_notes_at_position(0);
  const std::vector<double> pitches{64, 71, 66, 64, 73, 50};
  const auto [first, second] = c.soprano_all_below_cost_lists(entries[0], pitches, 55, 72, 72);
  std::vector<double> firsts;
  for (const auto& x : first) firsts.push_back(x.pitch);
  std::vector<double> seconds;
  for (const auto& x : second) seconds.push_back(x.pitch);
  // Compared as a set, which checks membership alone: 73 lies above the melody's 72 and 50 below
  // the 55 of the next voice, and both are left out.
  EXPECT_EQ(std::set<double>(firsts.begin(), firsts.end()), (std::set<double>{64, 66, 71}));
  // The second list is stricter. It leaves out 71, a semitone under 72, and 66, which is 11
  // semitones above 55, and it holds 64 once although that pitch was offered twice.
  EXPECT_EQ(seconds, (std::vector<double>{64}));
}
