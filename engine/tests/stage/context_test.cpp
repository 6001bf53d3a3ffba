/*
 * Checks the lookups that the voice-leading stage builds on: pitch rounding, which note sounds at
 * a tune onset, meter and scale queries, the rules in force for a preset, the naming of
 * embellishments and the song built from a request. An OnsetIndex is built from a tune and its
 * parts and read through a SongView, which uses it for a part whose note count still matches and
 * scans the part otherwise. SoundingLookup has to give the view's answers in both cases. The tests
 * compare these quicker routes with a plain reference or with values worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "stage/embellishment.hpp"
#include "song/onsets.hpp"
#include "stage/scope.hpp"
#include "stage/song.hpp"
#include "stage_test_support.hpp"
#include "tessiro/panic.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace ctx = vls::context;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::part;
using stage_test::request;
using stage_test::tune;

// Halves round away from zero, so 59.5 becomes 60, class 0, and -0.5 becomes -1, class 11. NaN
// counts as class 0. Pitches too large for a 64-bit integer stop at its ends: the largest value
// leaves 7 when divided by 12, and the smallest gives 4.
TEST(StageModel, PitchClassRounding) {
  const std::vector<std::pair<double, vm::PitchClass>> cases = {
      {-1.0, 11}, {59.5, 0}, {-0.5, 11}, {60.49, 0}, {std::nan(""), 0}, {1e300, 7}, {-1e300, 4}};
  for (const auto& [pitch, pc] : cases) EXPECT_EQ(vm::pc(pitch), pc) << pitch;
}

TEST(StageModel, PitchClassMatchesTheRoundedRemainder) {
  // Whole pitches on both sides of each fast path's edge (0, 2^31, 2^53),
  // halves, the sign of zero and values past every integer.
  const auto reference = [](double pitch) -> vm::PitchClass {
    // The plain version to compare with: round, clamp to the 64-bit range, take the remainder. NaN
    // and values out of range are dealt with before the cast, since converting them to an integer
    // is undefined in C++.
    const double r = std::round(pitch);
    std::int64_t n = 0;
    if (std::isnan(r)) n = 0;
    else if (r >= 0x1p63) n = std::numeric_limits<std::int64_t>::max();
    else if (r < -0x1p63) n = std::numeric_limits<std::int64_t>::min();
    else n = static_cast<std::int64_t>(r);
    // The remainder keeps the sign of the dividend, so -13 leaves -1; adding 12 and reducing again
    // turns it into 11. A remainder that is already positive comes through unchanged.
    return ((n % 12) + 12) % 12;
  };
  const std::vector<double> table = {0.0,         -0.0,        1,           11,           12,          13,
                                     60,          127,         -1,          -12,          -13,         0.5,
                                     -0.5,        11.5,        0x1p31 - 1,  0x1p31,       0x1p31 + 1,  0x1p31 - 0.5,
                                     0x1p32 + 5,  -0x1p31,     -0x1p31 - 1, 0x1p53 - 1,   0x1p53,      0x1p53 + 2,
                                     -0x1p53 - 2, 0x1p63,      -0x1p63,     1e300,        -1e300,      std::nan("")};
  for (const double pitch : table) EXPECT_EQ(vm::pc(pitch), reference(pitch)) << pitch;
}

TEST(StageModel, RoundingMatchesTheLibrary) {
  // Halves both ways, the sign of zero, the largest double under a half,
  // the edges of whole numbers at 2^52 and 2^53, infinities and NaN.
  const double inf = std::numeric_limits<double>::infinity();
  // The double just under 0.5 catches rounding done by adding 0.5 and cutting off: that sum comes
  // out as exactly 1, while the right answer is 0.
  const double below_half = std::nextafter(0.5, 0.0);
  const std::vector<double> table = {0.0,         -0.0,          0.5,          -0.5,         1.5,       -1.5,
                                     2.5,         -2.5,          below_half,   -below_half,  0.3,       -0.3,
                                     59.5,        60.49,         -60.5,        1e-300,       -1e-300,   0x1p52 - 0.5,
                                     -0x1p52 + 0.5, 0x1p52 - 1.5, 0x1p52,       0x1p52 + 1,   0x1p53 + 2, -0x1p53 - 2,
                                     1e300,       -1e300,        inf,          -inf,         std::nextafter(2.5, 3.0),
                                     std::nextafter(-2.5, -3.0)};
  for (const double x : table) {
    const double got = vm::round_half_away(x);
    EXPECT_EQ(got, std::round(x)) << x;
    // -0.3 rounds to negative zero, which compares equal to zero, so the value check cannot see a
    // lost sign. The sign bit is compared on its own.
    EXPECT_EQ(std::signbit(got), std::signbit(std::round(x))) << x;
  }
  // NaN is unequal even to itself, so it cannot go in the table and is tested apart, with both
  // signs.
  EXPECT_TRUE(std::isnan(vm::round_half_away(std::nan(""))));
  EXPECT_TRUE(std::isnan(vm::round_half_away(-std::nan(""))));
}

// The third is set when the quality is known and the class it asks for is in the chord: {0, 7} has
// no 4. The name has to match in full and in case, so "Major" and "maj" give nothing although 4 is
// there.
TEST(StageModel, PlannedChordThird) {
  EXPECT_FALSE(chord({0, 7}, 0, "major").third);
  EXPECT_EQ(chord({0, 4, 7}, 0, "major").third, 4);
  EXPECT_FALSE(chord({0, 4, 7}, 0, "Major").third);
  EXPECT_FALSE(chord({0, 4, 7}, 0, "maj").third);
  // An empty chord keeps its root but has no third: the class 5 that a minor chord on 2 wants is
  // not among its tones.
  const vm::PlannedChord empty = chord({}, 2, "minor");
  EXPECT_EQ(empty.root, 2);
  EXPECT_FALSE(empty.third);
}

TEST(OnsetIndex, SoundingStartingAndStruck) {
  const std::vector<vm::TuneNote> t = {{60, 0, 1}, {62, 1, 1}, {64, 2, 1}};
  const std::vector<vm::Part> parts = {
      {{48, 0, 1}, {50, 1 - 1e-10, 1}},               // the second note sounds at onset 1
      {{55, 0, 3}, {57, 1, 1}, {59, 1, 1}},           // later start wins, then the lower index
      {{40, 2, 0}, {41, 2 + 5e-7, 1}}};               // zero length: starts and is struck but never sounds
  // The tables are read by part first, then by tune onset. sounding and starting hold one note
  // index or nothing, while struck holds a list, because several notes of a part can begin
  // together.
  const ctx::OnsetIndex index = ctx::OnsetIndex::build(t, parts);
  EXPECT_EQ(index.sounding[0][0], 0u);
  // The first note ends at exactly 1 and no longer counts, while the second starts 1e-10 early and
  // does.
  EXPECT_EQ(index.sounding[0][1], 1u);
  EXPECT_EQ(index.sounding[1][1], 1u);
  EXPECT_FALSE(index.sounding[2][2]);  // the second note starts 5e-7 late
  EXPECT_EQ(index.starting[2][2], 0u);
  // struck is stricter than starting: the note at 2 + 5e-7 is within the 1e-6 that
  // starting_note_index allows, but it is not listed as struck at 2.
  EXPECT_EQ(index.struck[2][2], std::vector<std::size_t>{0});
  EXPECT_EQ(index.struck[1][1], (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(ctx::starting_note_index(parts[2], 2 + 5e-7), 0u);  // both within 1e-6; the earlier start wins

  // Note from 0 to 1 under the rule start <= t + 1e-9 < end: it sounds at
  // 1 - 2e-9 and no longer at 1 - 1e-10.
  const vm::Part one = {{50, 0, 1}};
  EXPECT_EQ(ctx::sounding_note_index(one, 1.0 - 2e-9), 0u);
  // The look-ahead of 1e-9 ends a note slightly early. At a time that is a rounding error too low,
  // the note that is just finishing is no longer taken as the one that sounds.
  EXPECT_FALSE(ctx::sounding_note_index(one, 1.0 - 1e-10));
  EXPECT_FALSE(ctx::sounding_note_index(one, 1.0));
}

TEST(OnsetIndex, ViewUsesTheIndexOnlyWhenItFits) {
  const std::vector<vm::TuneNote> t = tune({60, 62});
  std::vector<vm::Part> parts = {part({48, 50})};
  const ctx::OnsetIndex index = ctx::OnsetIndex::build(t, parts);
  vm::SongView view;
  view.tune = t;
  // The view holds a pointer to the index, so the index has to outlive the view's use of it.
  view.onsets = &index;
  EXPECT_EQ(ctx::sounding_index_at(view, parts, 0, 1), 1u);
  // The part gains a note: the index is ignored and the part scanned.
  parts[0] = {{48, 0, 0.5}, {49, 0.5, 0.5}, {50, 1, 1}};
  // The index still says 1 for this onset, which is now the note from 0.5 to 1. The scan finds 2,
  // the note that starts at 1. The mismatch is seen from the note count, 3 against the 2 the index
  // was built with.
  EXPECT_EQ(ctx::sounding_index_at(view, parts, 0, 1), 2u);
  EXPECT_EQ(ctx::sounding_at(view, parts, 0, 0)->pitch, 48);
  // A part or an onset outside the song panics. That keeps a wrong index apart from an empty
  // answer, which means that nothing sounds at a valid onset.
  EXPECT_THROW(ctx::sounding_at(view, parts, 1, 0), tsr::Panic);
  EXPECT_THROW(ctx::sounding_at(view, parts, 0, 2), tsr::Panic);
}

TEST(OnsetIndex, SoundingLookupAnswersAsTheViewDoes) {
  const std::vector<vm::TuneNote> t = tune({60, 62, 64, 65});
  std::vector<vm::Part> parts = {part({48, 50, 52, 53}), part({43, 45}, 2), part({40, 41, 42, 43})};
  const ctx::OnsetIndex index = ctx::OnsetIndex::build(t, parts);
  // Part 0 only changes pitch (the index still fits it); part 1 gains a
  // note, so the index no longer fits it; part 2 is moved later with the same
  // note count: the index fits it by its count and answers from its table.
  parts[0][1].pitch = 70;
  parts[1].push_back({47, 3.5, 0.5});
  // After the shift a scan at onset 0 would find nothing, because the part now starts at 0.5, but
  // the table still names note 0. The lookup has to repeat the view's answer, even where a scan
  // would differ.
  for (auto& n : parts[2]) n.start += 0.5;
  for (const bool indexed : {true, false}) {
    vm::SongView view;
    view.tune = t;
    // Without an index the answers come from the notes, so the two rounds cover both sources.
    view.onsets = indexed ? &index : nullptr;
    const ctx::SoundingLookup lookup(view, parts);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(lookup.index(p, i), ctx::sounding_index_at(view, parts, p, i)) << p << " " << i << " " << indexed;
        EXPECT_EQ(lookup.at(p, i), ctx::sounding_at(view, parts, p, i)) << p << " " << i << " " << indexed;
      }
    }
  }
}

// A lookup made from another's rows, for parts of other pitches, answers
// as a lookup of its own would; parts of other note counts, or another
// number of parts, fall back to the view's answers.
TEST(OnsetIndex, SoundingLookupLikeAnotherAnswersAsItsOwn) {
  const std::vector<vm::TuneNote> t = tune({60, 62, 64, 65});
  const std::vector<vm::Part> base = {part({48, 50, 52, 53}), part({43, 45}, 2), part({40, 41, 42, 43})};
  const ctx::OnsetIndex index = ctx::OnsetIndex::build(t, base);
  std::vector<vm::Part> repitched = base;
  // New pitches leave starts and lengths alone, so the rows worked out for the base parts still
  // hold here.
  repitched[0][1].pitch = 70;
  repitched[2][3].pitch = 30;
  std::vector<vm::Part> regrown = repitched;
  regrown[1].push_back({47, 3, 1});  // sounds at onset 3 in place of note 1
  // A lookup for fewer parts must not answer for the part that is gone, and one for more must work
  // out the added part, for which the first lookup has no row.
  std::vector<vm::Part> fewer = {base[0], base[1]};
  std::vector<vm::Part> more = base;
  more.push_back(part({36, 38, 40, 41}));
  const std::vector<std::pair<const char*, const std::vector<vm::Part>*>> cases = {
      {"other pitches", &repitched}, {"a part of another count", &regrown}, {"fewer parts", &fewer},
      {"more parts", &more}};
  for (const bool indexed : {true, false}) {
    vm::SongView view;
    view.tune = t;
    view.onsets = indexed ? &index : nullptr;
    const ctx::SoundingLookup like(view, base);
    for (const auto& [name, parts] : cases) {
      // Starts from the first lookup's rows, while own is built from the view and serves as the
      // reference. The view's answer below is a further check, in case both lookups are wrong in
      // the same way.
      const ctx::SoundingLookup lookup(like, *parts);
      const ctx::SoundingLookup own(view, *parts);
      for (std::size_t p = 0; p < parts->size(); ++p) {
        for (std::size_t i = 0; i < t.size(); ++i) {
          EXPECT_EQ(lookup.index(p, i), own.index(p, i)) << name << " " << p << " " << i << " " << indexed;
          EXPECT_EQ(lookup.at(p, i), own.at(p, i)) << name << " " << p << " " << i << " " << indexed;
          EXPECT_EQ(lookup.at(p, i), ctx::sounding_at(view, *parts, p, i)) << name << " " << p << " " << i;
        }
      }
      // The bounds follow the new parts, not the first lookup's: with fewer parts, part 2 has a
      // row in the first lookup and must still panic.
      EXPECT_THROW(lookup.index(parts->size(), 0), tsr::Panic) << name;
      EXPECT_THROW(lookup.at(0, t.size()), tsr::Panic) << name;
    }
  }
}

TEST(OnsetIndex, PairingWithTheTune) {
  const std::vector<vm::TuneNote> t = tune({60, 62, 64, 65});
  // An aligned part pairs by index; a chord-rate part (one note per two
  // tune notes) pairs by the note sounding at the onset.
  const std::vector<vm::Part> parts = {part({48, 50, 52, 53}), part({43, 45}, 2)};
  vm::SongView view;
  view.tune = t;
  // A part is aligned when it has as many notes as the tune and each starts with its tune note,
  // within 1e-6. Note i then pairs with onset i, and no search for the sounding note is needed.
  EXPECT_TRUE(ctx::index_aligned(t, parts[0]));
  EXPECT_FALSE(ctx::index_aligned(t, parts[1]));
  EXPECT_EQ(ctx::paired_note_index(view, parts, 0, 3), 3u);
  // 43 lasts from 0 to 2 and covers onset 1, so tune note 1 pairs with part note 0. 45 lasts from
  // 2 to 4 and covers onset 3.
  EXPECT_EQ(ctx::paired_note_index(view, parts, 1, 1), 0u);
  EXPECT_EQ(ctx::paired_note_index(view, parts, 1, 3), 1u);
  const std::vector<vm::Part> short_part = {part({43}, 1)};
  // The single note ends at 1, so nothing sounds at onset 2 and there is no pair.
  EXPECT_FALSE(ctx::paired_note_index(view, short_part, 0, 2));
  // With the run's index the alignment is read from it, with the same pairs;
  // a part that no longer fits the index is checked again.
  const ctx::OnsetIndex index = ctx::OnsetIndex::build(t, parts);
  view.onsets = &index;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    // A copy of the view without the index has to work the alignment out from the notes, which
    // gives the reference pairs.
    vm::SongView plain = view;
    plain.onsets = nullptr;
    for (std::size_t i = 0; i < t.size(); ++i)
      EXPECT_EQ(ctx::paired_note_index(view, parts, p, i), ctx::paired_note_index(plain, parts, p, i)) << p << i;
  }
  // The parts have changed places, so their counts are 2 and 4 where the index has 4 and 2. Going
  // by the index would treat the two-note part as aligned and look for a fourth note in it.
  const std::vector<vm::Part> regrown = {part({43, 45}, 2), part({48, 50, 52, 53})};
  EXPECT_EQ(ctx::paired_note_index(view, regrown, 0, 3), 1u);
  EXPECT_EQ(ctx::paired_note_index(view, regrown, 1, 3), 3u);
}

TEST(OnsetQueries, BeatLength) {
  // The beat is 4 divided by the lower number, counted in quarter notes, except that 6, 9 and 12
  // over 8 group three eighths into 1.5. 3/8 keeps 0.5 and 6/16 keeps 0.25. Blanks and a plus sign
  // are accepted; a zero below, a negative number, text that does not parse or no meter falls back
  // to 1.
  const std::vector<std::pair<std::optional<std::string>, double>> cases = {
      {"6/8", 1.5},  {"9/8", 1.5}, {"12/8", 1.5}, {"3/8", 0.5}, {" 4 / 4 ", 1.0}, {"+2/2", 2.0}, {"6/16", 0.25},
      {"4/0", 1.0},  {"x/4", 1.0}, {"44", 1.0},   {std::nullopt, 1.0}, {"-3/4", 1.0}};
  for (const auto& [meter, beat] : cases) {
    std::optional<std::string_view> m;
    // The string view points into the string held by cases, which outlives the call.
    if (meter) m = *meter;
    EXPECT_DOUBLE_EQ(ctx::beat_length(m), beat) << meter.value_or("none");
  }
}

TEST(OnsetQueries, MetricWeight) {
  // 3 marks the bar line, 2 the middle of the bar when a beat falls there, 1 another beat and 0 a
  // time between beats. 1.5 is halfway through both 3/4 and 6/8, but it is a beat in 6/8 alone.
  // 3.9999999 is 1e-7 short of the bar line and is taken as on it. Without a meter, time 2 weighs
  // the same as in 4/4.
  const std::vector<std::tuple<std::optional<std::string_view>, double, int>> cases = {
      {"4/4", 4, 3},   {"4/4", 2, 2},   {"4/4", 1, 1}, {"4/4", 0.5, 0}, {"4/4", 3.9999999, 3},
      {"3/4", 1.5, 0}, {"3/4", 1, 1},   {"3/4", 3, 3}, {"6/8", 1.5, 2}, {std::nullopt, 2, 2}};
  for (const auto& [meter, t, weight] : cases) EXPECT_EQ(ctx::metric_weight(meter, t), weight) << t;
}

TEST(OnsetQueries, ScaleMask) {
  const std::vector<double> c_minor = {0, 2, 3, 5, 7, 8, 10};
  // Bit n stands for pitch class n: the lowest group holds 0, 2 and 3, the next 5 and 7, and the
  // top one 8 and 10.
  const std::uint16_t natural = 0b0101'1010'1101;
  EXPECT_EQ(ctx::scale_mask(c_minor, false, 0), natural);
  // The minor flag adds the raised sixth and seventh over the tonic, here 9 and 11. An empty scale
  // stays empty even with the flag set.
  EXPECT_EQ(ctx::scale_mask(c_minor, true, 0), natural | (1 << 9) | (1 << 11));
  EXPECT_EQ(ctx::scale_mask({}, true, 0), 0);
}

TEST(RunScope, PerPresetDeclarations) {
  const vls::VlStage production = vls::VlStage::production();
  vm::Song two;
  two.voice_count = 2;
  vm::Song three;
  three.voice_count = 3;
  EXPECT_EQ(ctx::Scope::for_request(two, "basic-triads", "above", production).respread_floors, false);
  EXPECT_EQ(ctx::Scope::for_request(two, "basic-triads", "both", production).respread_floors, true);
  EXPECT_EQ(ctx::Scope::for_request(two, "basic-triads", "below", production).respread_floors, true);
  EXPECT_EQ(ctx::Scope::for_request(two, "four-part-satb", "below", production).respread_floors, false);
  // for_cell is given no placement, so the field stays empty. That is not the same as a declared
  // false: respread_rule panics on it while the floors are on.
  EXPECT_FALSE(ctx::Scope::for_cell(two, "basic-triads", production).respread_floors);

  // Two and three voices differ in guard_mask only by line 7B.
  const ctx::Scope s2 = ctx::Scope::for_request(two, "gospel-voicings", "above", production);
  ctx::Scope s3 = ctx::Scope::for_request(three, "gospel-voicings", "above", production);
  // 31 and 23 differ by 8, a single bit. Giving the second scope the two-voice count and mask and
  // then comparing the whole objects shows that nothing else differs for this preset.
  EXPECT_EQ(s2.guard_mask, 31);
  EXPECT_EQ(s3.guard_mask, 23);
  s3.voice_count = 2;
  s3.guard_mask = 31;
  EXPECT_EQ(s2, s3);

  // pedal-bass takes part in none of the rules asked about here, and ctx::song likewise reports it
  // as not served.
  const ctx::Scope pedal = ctx::Scope::for_cell(two, "pedal-bass", production);
  EXPECT_FALSE(pedal.doubling_contract);
  EXPECT_FALSE(pedal.chordal_setting);
  EXPECT_FALSE(pedal.clash_consonances);
  EXPECT_EQ(pedal.price_leaps, 0);
  EXPECT_FALSE(pedal.careful_ranked);
  EXPECT_FALSE(pedal.full_lines);

  const ctx::Scope cp = ctx::Scope::for_cell(two, "counterpoint", production);
  // These are intervals in semitones: the unison, both thirds, the fifth and both sixths. The
  // fourth, 5, is not among them. tune_clash keeps a list of its own, which is empty here.
  EXPECT_EQ(cp.clash_consonances, (std::vector<std::int64_t>{0, 3, 4, 7, 8, 9}));
  EXPECT_FALSE(cp.tune_clash.consonances);
  EXPECT_TRUE(cp.counterpoint_two);
  EXPECT_FALSE(cp.stacked_style);
  EXPECT_TRUE(cp.full_lines);
  EXPECT_TRUE(cp.tendency_line);
  EXPECT_EQ(cp.doubling_contract, false);

  const ctx::Scope quartal = ctx::Scope::for_cell(two, "quartal-voicings", production);
  EXPECT_EQ(quartal.native_intervals, (std::vector<std::int64_t>{5, 7}));
  // The relabel rules are separate: quartal-voicings answers to the run's rule and not to the
  // plain one, which four-part-satb uses.
  EXPECT_TRUE(quartal.quartal_rule());
  EXPECT_TRUE(quartal.run_relabel_rule());
  EXPECT_FALSE(quartal.relabel_rule());
  EXPECT_TRUE(ctx::Scope::for_cell(two, "four-part-satb", production).relabel_rule());
}

TEST(RunScope, UndeclaredRuleStops) {
  // The floors are switched on here but not declared, and asking for the rule then panics rather
  // than giving a quiet false. The text is compared as well, because it names the constructor that
  // declares the cell.
  const ctx::Scope s = ctx::Scope::for_cell(vm::Song{}, "basic-triads", vls::VlStage::production());
  try {
    static_cast<void>(s.respread_rule());
    FAIL();
  } catch (const tsr::Panic& p) {
    EXPECT_STREQ(p.what(), "the respread's floors are on, but the cell was not declared (Scope::for_request)");
  }
  ctx::Scope off = s;
  // With the switch off the missing declaration no longer matters, and the rule answers false.
  off.respread_floors_on = false;
  EXPECT_FALSE(off.respread_rule());
}

TEST(RunScope, LeapPricesAndStillLines) {
  const vls::VlStage production = vls::VlStage::production();
  for (const std::string preset : {"basic-triads", "four-part-satb", "gospel-voicings", "smooth-pop-chords"})
    EXPECT_EQ(ctx::price_leaps_for(preset, production), 2) << preset;
  for (const std::string preset : {"close-harmony", "quartal-voicings", "counterpoint", "pedal-bass"})
    EXPECT_EQ(ctx::price_leaps_for(preset, production), 0) << preset;

  // The settings pile up on one copy, so the order of the steps matters. Switching off
  // still_leaps_four_styles brings close-harmony under the still line with a price of 2, and
  // price_leaps_skip_ch then takes that price to 0.
  vls::VlStage s = production;
  s.still_leaps_four_styles = false;
  EXPECT_TRUE(ctx::still_line_for("close-harmony", s));
  EXPECT_EQ(ctx::price_leaps_for("close-harmony", s), 2);
  s.price_leaps_skip_ch = true;
  EXPECT_EQ(ctx::price_leaps_for("close-harmony", s), 0);
  s.four_part_leaps_price = 3;
  EXPECT_EQ(ctx::price_leaps_for("four-part-satb", s), 3);
  // This wins over the price of 3 set just before, which is still in place.
  s.four_part_no_leaps = true;
  EXPECT_EQ(ctx::price_leaps_for("four-part-satb", s), 0);
  EXPECT_FALSE(ctx::still_line_for("close-harmony", production));
  // Switching still_line off clears the line even for basic-triads, which has it in production.
  s.still_line = false;
  EXPECT_FALSE(ctx::still_line_for("basic-triads", s));
}

namespace {

// at throws on an index past the end, so a result that is too short fails the test instead of
// being read outside its bounds.
ctx::Kind kind_of(const std::vector<ctx::Kind>& kinds, std::size_t i) { return kinds.at(i); }

// The three lists run in parallel, and pcs and metric must be at least as long as pitches, since
// they are read without a bounds check. An empty class list leaves chord_pcs unset, which stands
// for an onset without a chord.
std::vector<ctx::Kind> classify(std::vector<double> pitches, std::vector<std::vector<vm::PitchClass>> pcs,
                                std::vector<std::uint8_t> metric, ctx::Key key = {}) {
  std::vector<ctx::Slot> slots;
  for (std::size_t i = 0; i < pitches.size(); ++i) {
    ctx::Slot s;
    if (!pcs[i].empty()) s.chord_pcs = pcs[i];
    s.pitch = pitches[i];
    s.metric = metric[i];
    slots.push_back(s);
  }
  return ctx::classify(slots, key);
}

}  // namespace

TEST(Embellishment, PassingNeighbourAndSuspension) {
  const std::vector<vm::PitchClass> c = {0, 4, 7};
  // C D E on beats 1, 2, 3 of 4/4.
  const auto passing = classify({60, 62, 64}, {c, c, c}, {3, 1, 2});
  EXPECT_EQ(kind_of(passing, 0), ctx::Kind::ChordTone);
  EXPECT_EQ(kind_of(passing, 1), ctx::Kind::Passing);
  EXPECT_EQ(kind_of(passing, 2), ctx::Kind::ChordTone);
  const std::vector<vm::TuneNote> t = tune({60, 62, 64});
  const std::vector<vm::PlannedChord> chords(3, chord({0, 4, 7}, 0, "major"));
  // 62 is class 2, outside {0, 4, 7}, and moves on in the direction it came from, so it alone is
  // flagged. This route works from the tune, chords and meter, where the helper above is handed
  // the weights.
  EXPECT_EQ(ctx::embellishment_flags(t, chords, 0, false, "4/4"), (std::vector<std::uint8_t>{0, 1, 0}));

  EXPECT_EQ(kind_of(classify({64, 65, 64}, {c, c, c}, {3, 1, 2}), 1), ctx::Kind::Neighbour);

  // G on beat 4, G on the bar line over {2, 5, 11}, F a step below.
  const std::vector<vm::PitchClass> g7 = {2, 5, 11};
  // G belongs to the first chord, is held into one without class 7 and then falls a step to 65.
  // The next row puts 72 before that step, and the suspension is still recognised.
  EXPECT_EQ(kind_of(classify({67, 67, 65}, {c, g7, g7}, {1, 3, 1}), 1), ctx::Kind::Suspension);
  EXPECT_EQ(kind_of(classify({67, 67, 72, 65}, {c, g7, g7, g7}, {1, 3, 1, 2}), 1), ctx::Kind::Suspension);

  // A chord tone repeated from a weak onto a stronger beat.
  EXPECT_EQ(kind_of(classify({64, 64}, {c, c}, {1, 3}), 0), ctx::Kind::Anticipation);
  // Edges without a figure.
  const auto edges = classify({62, 64, 66}, {c, c, c}, {3, 1, 2});
  // 62 has no note before it and 66 none after it, so neither can complete a figure that needs
  // both sides. An onset without a chord gets a kind of its own instead of Unexplained.
  EXPECT_EQ(kind_of(edges, 0), ctx::Kind::Unexplained);
  EXPECT_EQ(kind_of(edges, 2), ctx::Kind::Unexplained);
  EXPECT_EQ(kind_of(classify({60, 62}, {{}, c}, {3, 1}), 0), ctx::Kind::NoChord);
}

TEST(Embellishment, StepsInMinorAndNeighbourPairs) {
  // In A minor 65 to 68 is F to G sharp, the sixth to the raised seventh, and its three semitones
  // count as a step in both directions. In A major the same distance is a leap.
  const ctx::Key a_minor{9, true};
  EXPECT_TRUE(ctx::is_step(a_minor, 65, 68));
  EXPECT_TRUE(ctx::is_step(a_minor, 68, 65));
  EXPECT_FALSE(ctx::is_leap(a_minor, 65, 68));
  const ctx::Key a_major{9, false};
  EXPECT_FALSE(ctx::is_step(a_major, 65, 68));
  EXPECT_TRUE(ctx::is_leap(a_major, 65, 68));

  const std::vector<vm::PitchClass> c = {0, 4, 7};
  // The tune touches the upper neighbour, returns, touches the lower one and returns, and both
  // neighbours are named as a pair. The mirrored order, lower first, gives two plain neighbours.
  const auto pair = classify({60, 62, 60, 58, 60}, {c, c, c, c, c}, {3, 0, 1, 0, 2});
  EXPECT_EQ(kind_of(pair, 1), ctx::Kind::NeighbourPair);
  EXPECT_EQ(kind_of(pair, 3), ctx::Kind::NeighbourPair);
  const auto mirror = classify({60, 58, 60, 62, 60}, {c, c, c, c, c}, {3, 0, 1, 0, 2});
  EXPECT_EQ(kind_of(mirror, 1), ctx::Kind::Neighbour);
  EXPECT_EQ(kind_of(mirror, 3), ctx::Kind::Neighbour);
}

TEST(Embellishment, NeighbourFiguresAndIncompleteNeighbours) {
  // Over C major; each row gives the tune, the metric weights and every
  // onset's kind. The kinds' numbers are part of the contract.
  using K = ctx::Kind;
  const std::vector<vm::PitchClass> c = {0, 4, 7};
  struct Case {
    const char* what;
    std::vector<double> pitches;
    std::vector<std::uint8_t> metric;
    std::vector<K> kinds;
  };
  // Weight separates Incomplete from AccentedIncomplete: 65 weighs 1 between 3 and 2 in one
  // escape-tone row, and 3 between 1 and 1 in the other. In the double approach no target comes
  // before the two notes, which sets it apart from the double neighbour.
  const Case cases[] = {
      {"double neighbour, upper first", {64, 65, 62, 64}, {3, 1, 2, 1}, {K::ChordTone, K::DoubleNeighbour, K::DoubleNeighbour, K::ChordTone}},
      {"double neighbour, lower first", {64, 62, 65, 64}, {3, 1, 2, 1}, {K::ChordTone, K::DoubleNeighbour, K::DoubleNeighbour, K::ChordTone}},
      {"double approach: a leap of a third, then the target", {65, 62, 64}, {1, 2, 3}, {K::DoubleApproach, K::DoubleApproach, K::ChordTone}},
      {"escape tone on a weak beat", {64, 65, 60}, {3, 1, 2}, {K::ChordTone, K::Incomplete, K::ChordTone}},
      {"escape tone on a stronger beat", {64, 65, 60}, {1, 3, 1}, {K::ChordTone, K::AccentedIncomplete, K::ChordTone}},
      {"appoggiatura on a weak beat", {60, 65, 64}, {3, 1, 2}, {K::ChordTone, K::Incomplete, K::ChordTone}},
      {"appoggiatura on a stronger beat", {60, 65, 64}, {1, 3, 1}, {K::ChordTone, K::AccentedIncomplete, K::ChordTone}},
      {"a step in that goes nowhere", {64, 66, 66}, {3, 2, 1}, {K::ChordTone, K::Unexplained, K::Unexplained}},
  };
  for (const Case& k : cases) {
    const std::vector<std::vector<vm::PitchClass>> chords(k.pitches.size(), c);
    EXPECT_EQ(classify(k.pitches, chords, k.metric), k.kinds) << k.what;
  }
  // Fixes the numbers, so reordering the kinds or inserting one in the middle fails here.
  const std::pair<K, int> numbers[] = {{K::Suspension, 0},         {K::Anticipation, 1}, {K::NeighbourPair, 2},
                                       {K::DoubleNeighbour, 3},    {K::DoubleApproach, 4}, {K::Passing, 5},
                                       {K::Neighbour, 6},          {K::AccentedIncomplete, 7}, {K::Incomplete, 8},
                                       {K::ChordTone, 9},          {K::Unexplained, 10}, {K::NoChord, 11}};
  for (const auto& [kind, number] : numbers) EXPECT_EQ(static_cast<int>(kind), number);
  // The flags mark the embellishments of the figures: the double neighbour
  // and the escape tone, not their chord tones.
  const std::vector<vm::PlannedChord> four(4, chord({0, 4, 7}, 0, "major"));
  EXPECT_EQ(ctx::embellishment_flags(tune({64, 65, 62, 64}), four, 0, false, "4/4"),
            (std::vector<std::uint8_t>{0, 1, 1, 0}));
}

TEST(SongBuilder, BuildsOrRefuses) {
  auto r = request("basic-triads", 4, "above");
  r.melodyNotes = {{60, 0, 1, {}, {}}, {62, 1, 1, {}, {}}, {64, 2, 1, {}, {}}};
  // The tonic is reduced to a pitch class: 14 becomes 2.
  r.tonic = 14;
  r.meter = "3/4";
  const std::vector<std::vector<double>> pcs = {{0, 4, 7}, {0, 4, 7}, {7, 11, 2}};
  // One root short: the third chord stays without a root, and so without a third, although its
  // quality says major and its classes are given.
  const std::vector<double> roots = {0, 0};
  const std::vector<std::string> qualities = {"major", "major", "major"};
  auto s = ctx::song(r, pcs, roots, qualities, false);
  // Stops the test when no song was built, since the lines below reach into it.
  ASSERT_TRUE(s);
  EXPECT_EQ(s->parts_above, 3u);
  EXPECT_EQ(s->tonic, 2);
  EXPECT_EQ(s->meter, "3/4");
  EXPECT_TRUE(s->classical);
  EXPECT_EQ(s->chords[0].third, 4);
  EXPECT_FALSE(s->chords[2].root);  // roots list too short
  EXPECT_FALSE(s->chords[2].third);
  // 62 passes between 60 and 64 and is flagged. 64 lies outside its own chord {7, 11, 2} too, but
  // it forms no figure, so its flag stays 0.
  EXPECT_EQ(s->embellished, (std::vector<std::uint8_t>{0, 1, 0}));

  // The number of parts above depends on the placement and the voice count: four voices above gave
  // 3, two give 2, and "both" with three gives 1. An aboveVoiceCount of 5 is held to 3.
  r.voiceCount = 2;
  EXPECT_EQ(ctx::song(r, pcs, roots, qualities, false)->parts_above, 2u);
  r.voiceCount = 3;
  r.placement = "both";
  EXPECT_EQ(ctx::song(r, pcs, roots, qualities, false)->parts_above, 1u);
  r.aboveVoiceCount = 5;
  EXPECT_EQ(ctx::song(r, pcs, roots, qualities, false)->parts_above, 3u);
  r.placement.reset();
  EXPECT_EQ(ctx::song(r, pcs, roots, qualities, false)->parts_above, 3u);  // absent counts as "both"

  // A chord list shorter than the tune, or none at all, means no song. Roots and qualities may be
  // missing, as the next test shows.
  EXPECT_FALSE(ctx::song(r, std::vector<std::vector<double>>{{0}, {0}}, roots, qualities, false));
  EXPECT_FALSE(ctx::song(r, std::nullopt, roots, qualities, false));
  r.preset = "pedal-bass";
  // pedal-bass still yields a song, marked as not served, while an unknown preset yields none, so
  // a caller has two things to check.
  EXPECT_FALSE(ctx::song(r, pcs, roots, qualities, false)->served);
  r.preset = "no-such-preset";
  EXPECT_FALSE(ctx::song(r, pcs, roots, qualities, false));
  r.preset = "basic-triads";
  // The preset is put back to a known one first, so the empty tune is the sole reason for the
  // refusal.
  r.melodyNotes.clear();
  EXPECT_FALSE(ctx::song(r, pcs, roots, qualities, false));
}

TEST(SongBuilder, MarkedTimesAndEngineSplit) {
  auto r = request("gospel-voicings", 3, "above");
  r.melodyNotes = {{72, 0, 1, {}, {}}, {74, 1, 1, {}, {}}, {76, 2, 1, {}, {}}};
  // 1 - 1e-7 is near enough to count for onset 1 and does not mark onset 0. 2.5 falls inside the
  // note from 2 to 3 and marks that onset, while -1 lies before the tune and marks nothing.
  r.marked_times = std::vector<double>{1 - 1e-7, 2.5, -1};
  const std::vector<std::vector<double>> pcs(3, std::vector<double>{0, 4, 7});
  const auto s = ctx::song(r, pcs, std::nullopt, std::nullopt, true);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->chords[0].marked);
  EXPECT_TRUE(s->chords[1].marked);
  EXPECT_TRUE(s->chords[2].marked);
  EXPECT_EQ(s->parts_above, 3u);  // gospel above with three parts
}

TEST(RunScope, ProductionScopeOfEachServedPreset) {
  struct Row {
    std::string preset;
    bool full_lines;
    std::uint8_t price_leaps;
    bool clash_line;
    bool stacked;
    bool still_line;
  };
  // In these rows the clash line and the still line exclude each other, and the leap price is 2
  // exactly where the still line is on. A preset whose row changes in one of these columns
  // probably needs a look at the others.
  const std::vector<Row> rows = {
      {"counterpoint", true, 0, true, false, false},     {"basic-triads", true, 2, false, false, true},
      {"four-part-satb", true, 2, false, false, true},   {"close-harmony", false, 0, true, true, false},
      {"gospel-voicings", false, 2, false, false, true}, {"quartal-voicings", false, 0, true, true, false},
      {"smooth-pop-chords", false, 2, false, false, true}};
  vm::Song song;
  song.voice_count = 3;
  for (const Row& row : rows) {
    const ctx::Scope s = ctx::Scope::for_request(song, row.preset, "above", vls::VlStage::production());
    EXPECT_EQ(s.full_lines, row.full_lines) << row.preset;
    // tendency_line has no column of its own: it has to equal full_lines for each of these
    // presets.
    EXPECT_EQ(s.tendency_line, row.full_lines) << row.preset;
    EXPECT_EQ(s.price_leaps, row.price_leaps) << row.preset;
    EXPECT_EQ(s.clash_consonances.has_value(), row.clash_line) << row.preset;
    EXPECT_EQ(s.stacked_style, row.stacked) << row.preset;
    EXPECT_EQ(s.still_line, row.still_line) << row.preset;
    EXPECT_EQ(s.gospel_scoped, row.preset == "gospel-voicings") << row.preset;
    EXPECT_EQ(s.four_part_outer_leap, row.preset == "four-part-satb") << row.preset;
    // With the placement above, none of these presets turns the respread floors on. The field is
    // declared, so the expected value is false and not empty.
    EXPECT_EQ(s.respread_floors, false) << row.preset;
  }
}

TEST(OnsetIndex, AlignmentFailsOnAnyNoteOff) {
  // Every length up to two blocks and a tail, with one note off at each
  // place: past the tolerance either way, just inside it, NaN or infinite.
  struct Off {
    double shift;
    bool aligned;
  };
  // The tolerance is 1e-6. The starts go up to 8, where doubles are fine enough that 0.9e-6 stays
  // inside and 2e-6 outside after the addition.
  const std::vector<Off> offs = {{2e-6, false},
                                 {-2e-6, false},
                                 {0.9e-6, true},
                                 {-0.9e-6, true},
                                 {std::numeric_limits<double>::quiet_NaN(), false},
                                 {std::numeric_limits<double>::infinity(), false}};
  for (std::size_t n = 0; n <= 9; ++n) {
    std::vector<vm::TuneNote> t;
    for (std::size_t i = 0; i < n; ++i) t.push_back({60, static_cast<double>(i), 1});
    vm::Part same;
    for (const vm::TuneNote& note : t) same.push_back({48, note.start, 1});
    // This includes n = 0: an empty part is aligned with an empty tune.
    EXPECT_TRUE(ctx::index_aligned(t, same)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (const Off& off : offs) {
        vm::Part moved = same;
        // Adding NaN makes the start NaN, and ordering comparisons with it are false. A check that
        // looks for a difference above the tolerance would let it through, so alignment has to
        // rest on a difference found to be within it.
        moved[at].start += off.shift;
        EXPECT_EQ(ctx::index_aligned(t, moved), off.aligned) << n << " " << at << " " << off.shift;
      }
    }
    vm::Part longer = same;
    longer.push_back({48, static_cast<double>(n), 1});
    // One extra note breaks the alignment even though all the shared starts are equal.
    EXPECT_FALSE(ctx::index_aligned(t, longer)) << n;
  }
}
