/*
 * Checks the passes that are run again over a candidate set of parts to find the melody positions
 * they would still change. The tests build a small request, turn it into a ConfirmedSong with
 * song_declaration and ask it for verdicts: eval runs a pass over a window of positions, while
 * broken_at and any_broken can answer from a memo. The memo switch, its size limit and the run
 * counter are shared by the whole process, so a test that turns the memo on turns it off before it
 * ends.
 */
#include "stage/confirmed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace cf = vls::confirmed;
namespace vm = vls::model;
using cf::Joined;
using stage_test::panic_text;
using stage_test::part;

namespace {

// Lays the pitches end to end as notes of length 1 from time 0, so a note's index is also its
// start time and its melody position. The scale is C major whatever the preset. An empty pitch
// list gives a request without a tune.
stage_test::OracleInput with_melody(std::string preset, double voices, std::optional<std::string> placement,
                                    std::initializer_list<double> pitches) {
  stage_test::OracleInput r = stage_test::request(std::move(preset), voices, std::move(placement));
  double start = 0;
  for (const double p : pitches) {
    r.melodyNotes.push_back({p, start, 1, {}, {}});
    start += 1;
  }
  r.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  return r;
}

// Uses the same layout as with_melody, so note i of an output voice stands at position i.
harmony_core::engine::output_adapter_types::OutputHarmonyVoice voice(std::initializer_list<double> pitches) {
  harmony_core::engine::output_adapter_types::OutputHarmonyVoice v;
  double start = 0;
  for (const double p : pitches) {
    v.notes.push_back({p, start, 1, {}, {}});
    start += 1;
  }
  return v;
}

}  // namespace

// The answer is a pair: whether the wanted third is among the chord's classes, and its class.
// Minor over {0, 4, 7} wants 3, which the chord lacks, so the pair is {false, 3}, while sus4 wants
// no third and gives {false, 0}. With no quality planned_third still looks for the major third,
// where vl1_third gives up.
TEST(ConfirmedPasses, PlannedThirdsAndChordThirds) {
  const std::vector<double> c = {0, 4, 7};
  const std::vector<double> cm = {0, 3, 7};
  struct Case {
    std::optional<std::string_view> quality;
    std::span<const double> pcs;
    std::pair<bool, vm::PitchClass> third;
  };
  for (const Case& k : {Case{std::nullopt, c, {true, 4}}, Case{"major", c, {true, 4}}, Case{"m7", c, {true, 4}},
                        Case{"minor", cm, {true, 3}}, Case{"half-diminished", cm, {true, 3}},
                        Case{"dim", cm, {true, 3}}, Case{"sus4", c, {false, 0}}, Case{"minor", c, {false, 3}}}) {
    EXPECT_EQ(cf::planned_third(k.pcs, k.quality, 0), k.third) << k.quality.value_or("none");
  }
  // The root is rounded and folded into the octave first: 12.4 becomes 12, then class 0, and its
  // major third is 4.
  EXPECT_EQ(cf::planned_third(c, "major", 12.4), (std::pair<bool, vm::PitchClass>{true, 4}));
  EXPECT_EQ(cf::detail::vl1_third(c, 0, "major"), (std::pair<bool, vm::PitchClass>{true, 4}));
  EXPECT_EQ(cf::detail::vl1_third(cm, 0, "diminished"), (std::pair<bool, vm::PitchClass>{true, 3}));
  EXPECT_FALSE(cf::detail::vl1_third(c, 0, "sus4").first);
  EXPECT_FALSE(cf::detail::vl1_third(c, std::nullopt, "major").first);
  EXPECT_FALSE(cf::detail::vl1_third(c, 0, std::nullopt).first);
}

// The arguments are the chord's classes, the number of tones and a floor. The floor itself need
// not be used: from 61 the next chord tone up is 64, so the stack is 64, 67, 72.
TEST(ConfirmedPasses, CloseStack) {
  const std::vector<double> c = {0, 4, 7};
  EXPECT_EQ(cf::close_stack(c, 3, 60), (std::vector<double>{60, 64, 67}));
  EXPECT_EQ(cf::close_stack(c, 3, 61), (std::vector<double>{64, 67, 72}));
  // Nothing within 25 semitones matches a class off the grid.
  EXPECT_EQ(cf::close_stack(std::vector<double>{0.5}, 3, 60), (std::vector<double>{}));
  // A tone above 108 stays where coming down an octave would go under the
  // lowest pitch or double a stacked one.
  EXPECT_EQ(cf::close_stack(c, 3, 103), (std::vector<double>{103, 108, 112}));
  // Above, 112 brought down would be 100, under the floor of 103. Here 120 would land on the 108
  // already in the stack.
  EXPECT_EQ(cf::close_stack(std::vector<double>{0}, 2, 100), (std::vector<double>{108, 120}));
}

// In the first comparison position 0 holds 60 and 55 on both sides, just in other voices, and
// sorting makes the two equal. Comparing voice by voice would report a change although the chord
// is the same. The result has one flag per position of the voices before the pass.
TEST(ConfirmedPasses, ChangesAreSortedPitchesPerPosition) {
  // Two voices swapping pitches change nothing.
  EXPECT_EQ(cf::detail::positions_changed(std::vector{voice({60, 64}), voice({55, 55})},
                                          std::vector{voice({55, 64}), voice({60, 55})}),
            (std::vector<bool>{false, false}));
  EXPECT_EQ(cf::detail::positions_changed(std::vector{voice({60, 64}), voice({55, 55})},
                                          std::vector{voice({60, 65}), voice({55, 55})}),
            (std::vector<bool>{false, true}));
  // A note the pass drops changes its position; one it adds past the end is
  // not looked at.
  EXPECT_EQ(cf::detail::positions_changed(std::vector{voice({60, 64}), voice({55, 55})},
                                          std::vector{voice({60}), voice({55, 55, 50})}),
            (std::vector<bool>{false, true}));
}

TEST(ConfirmedPasses, LoneBassAndHollowChords) {
  struct Case {
    double bass;
    bool lone;
  };
  // Parts 60 and 64 under a melody at 72, the bass below them.
  for (const Case& k : {Case{47, false}, Case{46, true}, Case{36, true}, Case{35, false}}) {
    // The gap that counts runs from the bass up to the part at 60, and both ends of the range
    // belong to it: 60 - 46 = 14 and 60 - 36 = 24 give true, while 13 and 25 do not.
    EXPECT_EQ(cf::detail::lone_bass_gap(std::vector<vm::Part>{part({k.bass}), part({60}), part({64})}, 0, 72), k.lone)
        << k.bass;
  }
  EXPECT_FALSE(cf::detail::lone_bass_gap(std::vector<vm::Part>{part({80})}, 0, 72));
  const auto tune = stage_test::tune({72});
  const std::vector<vm::Part> no_third = {part({60}), part({55})};
  // The parts sound classes 0 and 7 and the tune 0, so the planned third, 4, is missing and the
  // position is hollow. The last two arguments are a found flag and a class, in the order the
  // third functions return them.
  EXPECT_TRUE(cf::detail::hollow_at(tune, 0, no_third, true, 4));
  EXPECT_FALSE(cf::detail::hollow_at(tune, 0, no_third, false, 4));
  // One part under the tune is not enough for a hollow chord: class 4 is missing here too, yet the
  // answer is false.
  EXPECT_FALSE(cf::detail::hollow_at(tune, 0, std::vector<vm::Part>{part({60})}, true, 4));
  EXPECT_FALSE(cf::detail::hollow_at(stage_test::tune({76}), 0, no_third, true, 4));  // the tune holds it
  EXPECT_FALSE(cf::detail::hollow_at(stage_test::tune({77}), 0, no_third, true, 4));  // a semitone away
  // The tune has one note, so position 1 lies past its end and gives false.
  EXPECT_FALSE(cf::detail::hollow_at(tune, 1, no_third, true, 4));
}

TEST(ConfirmedPasses, WhichPassesApply) {
  // Passes no chord plan, so the tags come from the request and the voice count alone. The vectors
  // are compared whole, which checks the order of the tags too.
  const auto tags = [](stage_test::OracleInput r, std::size_t voices) {
    return cf::song_declaration(r, std::nullopt, std::nullopt, std::nullopt, voices, {}).tags;
  };
  EXPECT_EQ(tags(with_melody("basic-triads", 3, "below", {72, 74}), 3),
            (std::vector<Joined>{Joined::H6, Joined::H7, Joined::H13}));
  EXPECT_EQ(tags(with_melody("gospel-voicings", 3, "below", {72, 74}), 3),
            (std::vector<Joined>{Joined::H7, Joined::H8a, Joined::H8b}));
  EXPECT_EQ(tags(with_melody("close-harmony", 3, "above", {60, 62}), 3),
            (std::vector<Joined>{Joined::H2, Joined::H3, Joined::H4}));
  EXPECT_TRUE(tags(with_melody("basic-triads", 3, "below", {}), 3).empty());
  // M3 is told by a flag of its own on the song. It is raised here for four-part-satb and stays
  // down for basic-triads with the same placement and voice count.
  const cf::ConfirmedSong satb =
      cf::song_declaration(with_melody("four-part-satb", 3, std::nullopt, {72}), std::nullopt, std::nullopt,
                           std::nullopt, 3, {});
  EXPECT_TRUE(satb.m3);
  EXPECT_FALSE(satb.h1);
  EXPECT_FALSE(cf::song_declaration(with_melody("basic-triads", 3, std::nullopt, {72}), std::nullopt, std::nullopt,
                                    std::nullopt, 3, {})
                   .m3);
  // Asking applies about M3 panics rather than returning false, which would read as a pass that
  // does not apply.
  EXPECT_EQ(panic_text([&] { (void)cf::applies(Joined::M3, satb.args, 3); }),
            "M3 is evaluated apart from the position classes");
  EXPECT_EQ(panic_text([&] { (void)satb.run_window(Joined::H1, std::vector<vm::Part>{part({60})}, 0, 0, false); }),
            "only H2 runs its pass by its own call here");
  // Gospel voicings placed above bring in H1, which needs chord states, and make gets none as its
  // last argument. The panic comes while the song is being built, before a verdict can be asked
  // for.
  EXPECT_EQ(panic_text([&] {
              (void)cf::ConfirmedSong::make(
                  cf::PassArgs::make(with_melody("gospel-voicings", 3, "above", {60}), std::nullopt, std::nullopt,
                                     std::nullopt, 3, std::nullopt),
                  3, std::nullopt);
            }),
            "H1 is L7c re-run: its chord states are needed");
  EXPECT_EQ(panic_text([&] {
              const cf::PassArgs a = cf::PassArgs::make(with_melody("close-harmony", 3, "above", {60}), std::nullopt,
                                                        std::nullopt, std::nullopt, 3, std::nullopt);
              // The voice list is empty, and the missing chord states still cause the panic.
              std::vector<harmony_core::engine::output_adapter_types::OutputHarmonyVoice> v;
              a.run_with(0, v, {}, std::nullopt, std::nullopt);
            }),
            "this pass reads tier 3's chord states");
}

TEST(ConfirmedPasses, SpansAndReach) {
  // Neighbouring positions with the same root form one span: roots 0, 0, 5, 5 give the spans 0 to
  // 1 and 2 to 3. span_first and span_last hold those ends for each position.
  const cf::ConfirmedSong s =
      cf::song_declaration(with_melody("basic-triads", 3, "below", {72, 74, 76, 77}), std::nullopt,
                           std::vector<double>{0, 0, 5, 5}, std::nullopt, 3, {});
  EXPECT_EQ(s.span_first, (std::vector<std::size_t>{0, 0, 2, 2}));
  EXPECT_EQ(s.span_last, (std::vector<std::size_t>{1, 1, 3, 3}));
  // H13 takes in the chord span, here 0 to 1, whereas H7 stays at the position itself. Position 9
  // lies past the tune and has no span to look up, so it answers with itself.
  EXPECT_EQ(s.reach(Joined::H13, 0), (std::pair<std::size_t, std::size_t>{0, 1}));
  EXPECT_EQ(s.reach(Joined::H7, 0), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ(s.reach(Joined::H13, 9), (std::pair<std::size_t, std::size_t>{9, 9}));
  const cf::ConfirmedSong bare =
      cf::song_declaration(with_melody("basic-triads", 3, "below", {72}), std::nullopt, std::nullopt, std::nullopt, 3,
                           {});
  EXPECT_EQ(bare.reach(Joined::H13, 0), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST(ConfirmedPasses, PlannedThirdMustStay) {
  const cf::ConfirmedSong s = cf::song_declaration(
      with_melody("four-part-satb", 3, std::nullopt, {72, 76, 72}), std::vector<std::vector<double>>(3, {0, 4, 7}),
      std::vector<double>{0, 0, 0}, std::vector<std::string>(3, "major"), 3, {});
  // The planned third is class 4. Position 0 sounds just 0 and 7, position 1 has the third in the
  // tune's 76 and position 2 in the second part's 64.
  const std::vector<vm::Part> hollow = {part({67, 67, 67}), part({60, 60, 64}), part({48, 48, 48})};
  EXPECT_EQ(s.m3_whole(hollow), (std::vector<bool>{true, false, false}));  // the tune holds it at 1
  EXPECT_FALSE(s.m3_absent_at(hollow, 3));
  // With no parts the tune's 72 is all that sounds, so the third is absent. Past the last
  // position, as in the line before, the answer is false.
  EXPECT_TRUE(s.m3_absent_at(std::vector<vm::Part>{}, 0));
  // The note sounds from 0.5 to 2.5 and covers the onsets at 1 and 2; the onset at 0 came before
  // it.
  EXPECT_EQ(s.onsets_sounding({60, 0.5, 2}), (std::vector<std::size_t>{1, 2}));
}

TEST(ConfirmedPasses, OnsetsSoundingBisectsOnlyARisingTune) {
  // Equal starts, a start within the tolerance of a note's end and notes
  // that end before they start or carry a NaN.
  cf::ConfirmedSong s;
  // The tune is filled in by hand so that tune_rising can be flipped on one and the same song. The
  // pair at 1.0 checks that bisection finds both equal starts.
  for (const double start : {0.0, 1.0, 1.0, 2.0, 3.0 - 5e-7, 4.0}) s.tune.push_back({60, start, 1});
  const cf::ConfirmedSong from_request = cf::song_declaration(with_melody("four-part-satb", 3, std::nullopt, {72, 74}),
                                                              std::nullopt, std::nullopt, std::nullopt, 3, {});
  EXPECT_TRUE(from_request.tune_rising);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<vm::StageNote> notes = {{60, 0, 1},   {60, 1, 1},   {60, 0.5, 2.5}, {60, 1, 2},
                                            {60, 3, 5},   {60, -4, 2},  {60, 9, 1},     {60, 2, -1},
                                            {60, nan, 1}, {60, 1, nan}, {60, 1 - 1e-6, 1e-6}, {60, 1e-6, 1}};
  for (const vm::StageNote& n : notes) {
    // The full scan gives the reference answer, then the flag is raised and bisection has to match
    // it. Bisection needs starts that do not fall, so the flag must be true to the tune.
    s.tune_rising = false;
    const std::vector<std::size_t> scanned = s.onsets_sounding(n);
    s.tune_rising = true;
    EXPECT_EQ(s.onsets_sounding(n), scanned) << n.start << " " << n.duration;
  }
  s.tune_rising = false;
  // The note runs from 1 to 3. Index 4 starts at 3 - 5e-7, within the tolerance of that end, and
  // is left out.
  EXPECT_EQ(s.onsets_sounding({60, 1, 2}), (std::vector<std::size_t>{1, 2, 3}));
  // A falling or NaN start keeps the scan.
  for (const double bad : {0.5, nan}) {
    stage_test::OracleInput r = with_melody("four-part-satb", 3, std::nullopt, {72, 74, 76});
    r.melodyNotes[2].start = bad;
    // Either value breaks the order that bisection relies on: 0.5 comes after 1, and NaN is
    // neither above nor below another start.
    EXPECT_FALSE(cf::song_declaration(r, std::nullopt, std::nullopt, std::nullopt, 3, {}).tune_rising);
  }
}

TEST(ConfirmedPasses, MemoizedVerdictsAreTheFreshOnes) {
  const cf::ConfirmedSong s =
      cf::song_declaration(with_melody("basic-triads", 3, "below", {72, 74, 76, 77}),
                           std::vector<std::vector<double>>(4, {0, 4, 7}), std::vector<double>{0, 7, 0, 5},
                           std::vector<std::string>(4, "major"), 3, {});
  // The last set agrees with the first at positions 0 and 1 and departs from it at 2 and 3. A
  // verdict kept for the first set may be reused where the window's notes are the same, but not
  // where they differ.
  const std::vector<std::vector<vm::Part>> sets = {
      {part({67, 67, 67, 65}), part({48, 48, 48, 45}), part({36, 36, 36, 41})},  // wide gaps
      {part({64, 65, 67, 69}), part({60, 62, 64, 65}), part({36, 38, 40, 41})},  // close
      {part({64, 66, 64, 65}), part({61, 62, 60, 60}), part({49, 43, 48, 53})},  // foreign basses
      {part({67, 67, 64, 65}), part({48, 48, 60, 60}), part({36, 36, 48, 53})},  // the first set, moved at 2 and 3
  };
  const std::vector<Joined> tags = {Joined::H4, Joined::H6, Joined::H7, Joined::H8b, Joined::H13};
  cf::fast_reset(true);
  // The first round fills the memo, and the second asks the same questions again.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < sets.size(); ++k) {
      for (const Joined tag : tags) {
        for (std::size_t a = 0; a < 4; ++a) {
          // H13's window opens at the start of the chord span, the other tags' at the position
          // itself. eval returns one flag per position from first on, hence the index a - first.
          const std::size_t first =
              tag == Joined::H13 && a < s.span_first.size() ? std::min(a, s.span_first[a]) : a;
          const bool fresh = s.eval(tag, sets[k], first, a)[a - first];
          // Read after eval and before broken_at, so a run made by eval is not charged to the
          // memoized call.
          const std::uint64_t runs = cf::window_runs();
          EXPECT_EQ(s.broken_at(tag, sets[k], a), fresh) << "set " << k << " tag " << cf::name(tag) << " at " << a;
          // Asked again, a memoized verdict runs no pass.
          if (pass == 1 && tag != Joined::H6) {
            // H6 is left out of this count, though its verdicts are compared like the rest.
            EXPECT_EQ(cf::window_runs(), runs) << "set " << k << " at " << a;
          }
        }
      }
    }
  }
  cf::fast_reset(false);
}

TEST(ConfirmedPasses, CapsAndTheMemo) {
  const cf::ConfirmedSong s =
      cf::song_declaration(with_melody("basic-triads", 3, "below", {72, 74, 76}), std::nullopt,
                           std::vector<double>{0, 0, 0}, std::nullopt, 3, {});
  // A wide gap that is not the bass's own: the compaction closes it.
  const std::vector<vm::Part> parts = {part({67, 67, 67}), part({48, 48, 48}), part({36, 36, 36})};
  EXPECT_EQ(s.breaks_whole(Joined::H13, parts), (std::vector<bool>{true, true, true}));
  // The wide gap in these parts is the bass's own: 60 - 36 = 24, and likewise 62 - 38 and 64 - 40,
  // the widest that lone_bass_gap accepts. H13 therefore leaves them alone.
  const std::vector<vm::Part> close = {part({64, 65, 67}), part({60, 62, 64}), part({36, 38, 40})};
  EXPECT_EQ(s.breaks_whole(Joined::H13, close), (std::vector<bool>{false, false, false}));
  const std::vector<std::size_t> all = {0, 1, 2};
  // Capped everywhere: nothing refuses.
  const cf::Caps capped(3, cf::bit(Joined::H13));
  // breaks_whole marks all three positions for these parts, so the false comes from the caps
  // alone.
  EXPECT_FALSE(s.any_broken(Joined::H13, parts, all, capped));
  const cf::Caps open(3, 0);
  // The same window twice with the memo on runs the pass once.
  cf::fast_reset(true);
  cf::reach_reset(true);
  const bool first = s.any_broken(Joined::H13, parts, all, open);
  EXPECT_TRUE(first);
  const std::uint64_t runs = cf::window_runs();
  EXPECT_EQ(s.any_broken(Joined::H13, parts, all, open), first);
  EXPECT_EQ(cf::window_runs(), runs);
  // A tiny memo is emptied when full; verdicts stay the same.
  const std::size_t limit = cf::set_memo_limit(1);
  for (std::size_t a = 0; a < 3; ++a) EXPECT_EQ(s.broken_at(Joined::H13, parts, a), s.broken_at(Joined::H13, parts, a));
  // set_memo_limit hands back the limit it replaced, which is restored here because the setting
  // outlives the test.
  cf::set_memo_limit(limit);
  cf::fast_reset(false);
  cf::reach_reset(false);
  const std::uint64_t before = cf::window_runs();
  // With the memo off the same question runs the pass again, so the count rises while the verdict
  // stays.
  EXPECT_EQ(s.any_broken(Joined::H13, parts, all, open), first);
  EXPECT_GT(cf::window_runs(), before);
  // Memo keys differ when any note of the window differs.
  EXPECT_EQ(cf::memo_key(256, parts, 0, 1), cf::memo_key(256, parts, 0, 1));
  std::vector<vm::Part> moved = parts;
  // The bass at position 1 goes from 36 to 39. The key for positions 0 to 1 has to change, while
  // the key for position 2 alone does not cover the moved note and stays equal.
  moved[2][1].pitch = 39;
  EXPECT_NE(cf::memo_key(256, parts, 0, 1), cf::memo_key(256, moved, 0, 1));
  EXPECT_EQ(cf::memo_key(256, parts, 2, 2), cf::memo_key(256, moved, 2, 2));
}


TEST(ConfirmedPasses, WindowsRunInKeptListsGiveFreshVerdicts) {
  // Windows of every length over parts of three and two voices and a short
  // part, asked in one order and then the other: lists kept from a longer
  // window or from more voices never reach a later verdict.
  const cf::ConfirmedSong s =
      cf::song_declaration(with_melody("basic-triads", 3, "below", {72, 74, 76, 77}),
                           std::vector<std::vector<double>>(4, {0, 4, 7}), std::vector<double>{0, 7, 0, 5},
                           std::vector<std::string>(4, "major"), 3, {});
  const std::vector<std::vector<vm::Part>> sets = {
      {part({67, 67, 67, 65}), part({48, 48, 48, 45}), part({36, 36, 36, 41})},
      {part({64, 66, 64, 65}), part({61, 62, 60, 60}), part({49, 43, 48, 53})},
      {part({64, 65, 67, 69}), part({36, 38, 40, 41})},
      {part({67, 67, 64, 65}), part({48, 48}), part({36, 36, 48, 53})},
  };
  struct Case {
    Joined tag;
    std::size_t set;
    std::size_t first;
    std::size_t last;
  };
  // Four tags, four sets and ten windows per set, from single positions to the whole tune, make
  // 160 cases.
  std::vector<Case> cases;
  for (const Joined tag : {Joined::H4, Joined::H6, Joined::H7, Joined::H13}) {
    for (std::size_t k = 0; k < sets.size(); ++k) {
      for (std::size_t first = 0; first < 4; ++first) {
        for (std::size_t last = first; last < 4; ++last) cases.push_back({tag, k, first, last});
      }
    }
  }
  std::vector<std::vector<bool>> forward;
  for (const Case& c : cases) {
    forward.push_back(s.eval(c.tag, sets[c.set], c.first, c.last));
    if (c.tag == Joined::H7) {
      // A pass with no after-look: the changed positions of a fresh run.
      const auto [before, after] = s.run_window(c.tag, sets[c.set], c.first, c.last, false);
      EXPECT_EQ(forward.back(), cf::detail::positions_changed(before, after)) << c.set << " " << c.first << " " << c.last;
    }
  }
  // Guards against a run in which all verdicts are false, where comparing the two orders would
  // prove little.
  bool some_change = false;
  // Going backwards, shorter windows follow longer ones, the order in which leftovers in the kept
  // lists would show. The condition reads i and then lowers it, so the body sees 159 down to 0
  // with an unsigned counter.
  for (std::size_t i = cases.size(); i-- > 0;) {
    const Case& c = cases[i];
    EXPECT_EQ(s.eval(c.tag, sets[c.set], c.first, c.last), forward[i])
        << cf::name(c.tag) << " " << c.set << " " << c.first << " " << c.last;
    some_change = some_change || std::find(forward[i].begin(), forward[i].end(), true) != forward[i].end();
  }
  EXPECT_TRUE(some_change);
}
