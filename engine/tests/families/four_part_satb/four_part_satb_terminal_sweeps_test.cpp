// The closing sweeps and clamps of the four-part pass: where each one starts
// to act (strict and inclusive bounds), the layouts it leaves alone, the
// chooser of the part under a soprano melody, the coverage step, and the
// work budget of the exhaustive searches.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "families/four_part_satb/four_part_satb_test_support.hpp"
#include "request/work_count.hpp"

using namespace four_part_satb_test;

namespace {

struct Request {
  std::vector<double> melody;
  std::vector<std::vector<double>> voices;
  const char* placement;
  std::optional<double> above;
  const char* role;
};

std::vector<std::vector<double>> pitches_of(const satb::Voices& voices) {
  std::vector<std::vector<double>> out;
  for (const auto& v : voices) {
    out.emplace_back();
    for (const auto& n : v.notes) out.back().push_back(n.pitch);
  }
  return out;
}

using Sweep = std::function<void(satb::Ctx&)>;

Sweep method(void (satb::Ctx::*m)()) {
  return [m](satb::Ctx& c) { (c.*m)(); };
}

}  // namespace

TEST(SatbTerminalSweeps, WhereEachSweepStartsToAct) {
  struct Case {
    const char* name;
    Request setup;
    Sweep sweep;
    bool changes;
  };
  using C = satb::Ctx;
  const Sweep force_first = [](C& c) { c.force_strict_satb_part_ordering_at_position(0, c.triad(0), c.melody_pitch(0)); };
  const Case cases[] = {
      // The part under a soprano melody: an octave, a fifth or more than an
      // octave away is re-chosen, a sixth is left alone.
      {"outer role: octave", {{72}, {{60}}, "below", {}, "soprano"}, method(&C::run_final_indexed_outer_role_cleanup), true},
      {"outer role: 13 below", {{72}, {{59}}, "below", {}, "soprano"}, method(&C::run_final_indexed_outer_role_cleanup), true},
      {"outer role: fifth", {{72}, {{65}}, "below", {}, "soprano"}, method(&C::run_final_indexed_outer_role_cleanup), true},
      {"outer role: sixth", {{72}, {{64}}, "below", {}, "soprano"}, method(&C::run_final_indexed_outer_role_cleanup), false},
      {"outer role: alto melody", {{72}, {{60}}, "below", {}, "alto"}, method(&C::run_final_indexed_outer_role_cleanup), false},
      // Soprano over the next melody pitch: at exactly that pitch no repair.
      {"melody clamp: at the next pitch", {{76, 71}, {{71, 67}}, "below", {}, "soprano"},
       method(&C::run_absolute_final_melody_transition_clamp), false},
      {"melody clamp: above the next pitch", {{76, 71}, {{72, 67}}, "below", {}, "soprano"},
       method(&C::run_absolute_final_melody_transition_clamp), true},
      // Lower part at exactly the upper part's previous pitch is no overlap.
      {"overlap sweep: at the previous upper", {{72, 76}, {{67, 72}}, "below", {}, "soprano"},
       method(&C::run_terminal_adjacent_voice_overlap_sweep), false},
      {"overlap sweep: above the previous upper", {{72, 76}, {{67, 73}}, "below", {}, "soprano"},
       method(&C::run_terminal_adjacent_voice_overlap_sweep), true},
      // Under a falling soprano the ceiling is min(m - 1, next m), inclusive.
      {"soprano-below clamp: at the ceiling", {{76, 71}, {{71, 67}}, "below", {}, "soprano"},
       method(&C::run_terminal_soprano_below_transition_clamp), false},
      {"soprano-below clamp: over the ceiling", {{76, 71}, {{72, 67}}, "below", {}, "soprano"},
       method(&C::run_terminal_soprano_below_transition_clamp), true},
      {"soprano-below clamp: tenor melody", {{76, 71}, {{72, 67}}, "below", {}, "tenor"},
       method(&C::run_terminal_soprano_below_transition_clamp), false},
      // A part two semitones from the melody competes with it, three do not.
      {"competition: 2 away", {{72}, {{70}, {60}}, "below", {}, "soprano"},
       method(&C::run_absolute_terminal_melody_competition_sweep), true},
      {"competition: 3 away", {{72}, {{69}, {60}}, "below", {}, "soprano"},
       method(&C::run_absolute_terminal_melody_competition_sweep), false},
      {"competition: tenor melody", {{72}, {{70}, {60}}, "below", {}, "tenor"},
       method(&C::run_absolute_terminal_melody_competition_sweep), false},
      // Melody and bass in octaves both rising; a held bass is no parallel.
      {"tenor-bass clamp: parallel octaves", {{60, 62}, {{48, 50}}, "below", {}, "tenor"},
       method(&C::run_absolute_terminal_tenor_bass_parallel_clamp), true},
      {"tenor-bass clamp: bass holds", {{60, 62}, {{48, 48}}, "below", {}, "tenor"},
       method(&C::run_absolute_terminal_tenor_bass_parallel_clamp), false},
      // Soprano in fifths with a tenor melody; a held soprano is no parallel.
      {"tenor split: parallel fifths", {{60, 62}, {{67, 69}, {48, 43}}, "both", 1.0, "tenor"},
       method(&C::run_absolute_terminal_tenor_split_parallel_sweep), true},
      {"tenor split: soprano holds", {{60, 62}, {{67, 67}, {48, 43}}, "both", 1.0, "tenor"},
       method(&C::run_absolute_terminal_tenor_split_parallel_sweep), false},
      // Alto melody whose next pitch reaches the soprano's previous pitch:
      // equal is no trigger, above is.
      {"inner clamp: melody reaches the upper part", {{67, 72}, {{72, 76}, {48, 48}}, "both", 1.0, "alto"},
       method(&C::run_terminal_inner_role_upper_melody_overlap_clamp), false},
      {"inner clamp: melody passes the upper part", {{67, 73}, {{72, 76}, {48, 48}}, "both", 1.0, "alto"},
       method(&C::run_terminal_inner_role_upper_melody_overlap_clamp), true},
      // Soprano over three parts: an alto at the previous melody pitch is no trigger.
      {"all-below clamp: alto at the previous melody", {{72, 74}, {{67, 72}, {64, 67}, {48, 48}}, "below", {}, "soprano"},
       method(&C::run_terminal_soprano_all_below_three_voice_melody_overlap_clamp), false},
      {"all-below clamp: alto above it", {{72, 74}, {{67, 73}, {64, 67}, {48, 48}}, "below", {}, "soprano"},
       method(&C::run_terminal_soprano_all_below_three_voice_melody_overlap_clamp), true},
      // Role-adjacent parts crossed or in unison are pulled apart.
      {"strict order: crossed", {{72}, {{60}, {64}}, "below", {}, "soprano"}, force_first, true},
      {"strict order: unison", {{72}, {{60}, {60}}, "below", {}, "soprano"}, force_first, true},
      {"strict order: in order", {{72}, {{64}, {60}}, "below", {}, "soprano"}, force_first, false},
  };
  for (const auto& k : cases) {
    Chorale s(k.setup.melody);
    for (const auto& v : k.setup.voices) s.voice(v);
    auto c = s.ctx(k.setup.placement, k.setup.above, k.setup.role);
    const auto before = pitches_of(s.voices);
    k.sweep(c);
    EXPECT_EQ(pitches_of(s.voices) != before, k.changes) << k.name;
  }
}

// The melody clamp's best-pair phase runs for a soprano or bass melody with
// two parts or more; a pass in which no pair search writes ends it, so a
// clean voicing costs one search per transition.
TEST(SatbTerminalSweeps, MelodyClampPairSearchesStopAfterAQuietPass) {
  namespace wc = harmony_core::engine::work_count;
  struct Case {
    const char* name;
    Request setup;
    std::uint64_t searches;
  };
  const Case cases[] = {
      {"soprano over two, clean", {{72, 74, 76}, {{64, 65, 67}, {55, 57, 60}}, "below", {}, "soprano"}, 2},
      {"alto melody", {{72, 74, 76}, {{79, 81, 84}, {55, 57, 60}}, "both", 1.0, "alto"}, 0},
      {"soprano over one", {{72, 74, 76}, {{64, 65, 67}}, "below", {}, "soprano"}, 0},
  };
  for (const auto& k : cases) {
    Chorale s(k.setup.melody);
    for (const auto& v : k.setup.voices) s.voice(v);
    auto c = s.ctx(k.setup.placement, k.setup.above, k.setup.role);
    const auto before = pitches_of(s.voices);
    const auto counted = wc::counts()[9];
    c.run_absolute_final_melody_transition_clamp();
    EXPECT_EQ(wc::counts()[9] - counted, k.searches) << k.name;
    EXPECT_EQ(pitches_of(s.voices), before) << k.name;
  }
}

// The closing cleanup pairs notes by index: a voice that holds one note over
// two melody notes leaves it alone; the same voicing with one note per
// melody note is cleaned up.
TEST(SatbTerminalSweeps, OuterRoleCleanupNeedsOneNotePerMelodyNote) {
  Chorale held({72, 74});
  held.voice({60, 59});
  held.voice({55, 43});
  held.voices[0].notes = {note(60, 0, 2)};
  const auto given = pitches_of(held.voices);
  auto h = held.ctx("below", {}, "soprano");
  h.run_final_indexed_outer_role_cleanup();
  EXPECT_EQ(pitches_of(held.voices), given);

  // With the tenor at 55 the alto may move within 56 .. 67.
  Chorale s({72, 74});
  s.voice({60, 59});
  s.voice({55, 43});
  auto c = s.ctx("below", {}, "soprano");
  c.run_final_indexed_outer_role_cleanup();
  EXPECT_NE(s.pitch(0, 0), 60);  // the octave under the melody is re-chosen
  EXPECT_LT(s.pitch(0, 0), 72);
  EXPECT_GT(s.pitch(0, 0), 60);
}

TEST(SatbTerminalSweeps, SupportPitchUnderASopranoMelody) {
  struct Case {
    const char* name;
    std::vector<double> others;  // the pitches of the other parts below
    std::optional<double> ceiling;
    std::optional<double> expected;
  };
  // Melody 72 over C major; the target part starts at 60.
  const Case cases[] = {
      {"nothing else below: a third's inversion, the uncovered E", {}, {}, 64.0},
      {"a part one semitone under the melody leaves no room", {71}, {}, std::nullopt},
      {"above the highest other part and within its octave", {55}, {}, 64.0},
      {"a ceiling under the sixth", {}, 63.0, 60.0},
  };
  for (const auto& k : cases) {
    Chorale s({72});
    s.voice({60});
    for (const double p : k.others) s.voice({p});
    auto c = s.ctx("below", {}, "soprano");
    const auto entries = c.build_indexed_voice_notes_at_position(0);
    const auto got = c.choose_indexed_soprano_below_support_pitch(entries[0], entries, c.triad(0), 72, k.ceiling);
    EXPECT_EQ(got, k.expected) << k.name;
  }
}

// A missing triad tone goes onto a part that can take it without breaking
// order or spacing; where a part clashes with the melody, only a move of that
// part itself can be accepted.
TEST(SatbTerminalSweeps, CoverageStepPlacesMissingTones) {
  {
    Chorale s({76});
    s.voice({72});
    s.voice({60});
    auto c = s.ctx("below", {}, "soprano");
    c.run_final_indexed_outer_role_cleanup();
    std::set<double> classes{4};
    for (std::size_t v = 0; v < 2; ++v) classes.insert(satb::pc(s.pitch(v, 0)));
    EXPECT_TRUE(classes.count(7)) << s.pitch(0, 0) << " " << s.pitch(1, 0);
    EXPECT_GT(s.pitch(0, 0), s.pitch(1, 0));
    EXPECT_LE(76 - s.pitch(0, 0), 12);
  }
  {
    // The tenor a minor ninth under the melody clashes with it: the alto
    // cannot take the fifth while the clash stands, the tenor can.
    Chorale s({76});
    s.voice({72});
    s.voice({63});
    auto c = s.ctx("below", {}, "soprano");
    c.run_final_indexed_outer_role_cleanup();
    EXPECT_EQ(pitches_of(s.voices), (std::vector<std::vector<double>>{{72}, {67}}));
  }
}

TEST(SatbTerminalSweeps, ExhaustiveSearchesStayWithinTheirBudget) {
  // Six wide parts, three on each side: every list holds many pitches, and
  // the product of the two sides is far more than the budget.
  Chorale s({96});
  s.below_ceiling = 95;
  s.hmb = 0;
  s.hmu = 0;
  for (std::size_t v = 0; v < 6; ++v) s.voice({80 - 7.0 * static_cast<double>(v)});
  auto c = s.ctx("both", 3.0, "soprano");
  const auto entries = c.build_voice_notes_at_position(0);
  satb::PartCandidates lists;
  for (const auto& e : entries) lists.emplace_back(e.voice, c.terminal_revoicing_candidates(e, c.triad(0), 96));
  for (const auto& [v, list] : lists) EXPECT_GE(list.size(), 10u) << v;
  satb::Assignments current;
  satb::Combinations out;
  std::uint64_t count = 0;
  c.rwapo_recurse(0, entries, lists, 0, 96, c.third_pitch_class(0), current, c.triad(0), out, count);
  EXPECT_EQ(count, satb::kTerminalSearchBudget);
  EXPECT_EQ(out.size(), satb::kTerminalSearchBudget);
  const auto present = c.build_window_pitch_combination(c.triad(0), c.assignments_of(entries), 96, 0, std::nullopt);
  std::optional<satb::WindowPitchCombination> best;
  std::uint64_t searched = 0;
  satb::PartMap previous{};
  previous[0] = 95;
  c.tavos_recurse(0, entries, lists, 0, 96, std::nullopt, 1, current, c.triad(0), previous, present, best, searched);
  EXPECT_EQ(searched, satb::kTerminalSearchBudget);
  // Two parts, the layout the re-voicing search serves, enumerate in full.
  Chorale t({72});
  t.voice({64});
  t.voice({55});
  auto d = t.ctx("below", {}, "soprano");
  const auto two = d.build_voice_notes_at_position(0);
  satb::PartCandidates pair;
  for (const auto& e : two) pair.emplace_back(e.voice, d.terminal_revoicing_candidates(e, d.triad(0), 72));
  satb::Combinations all;
  std::uint64_t n = 0;
  d.rwapo_recurse(0, two, pair, 0, 72, d.third_pitch_class(0), current, d.triad(0), all, n);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, 2000u);
}
