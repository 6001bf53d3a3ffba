#include "families/close_harmony/output_adapter_close_harmony_3v_above.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "request/work_count.hpp"
#include "support/smooth_pop_support.hpp"

namespace ch = harmony_core::engine::output_adapter_close_harmony_3v_above;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
namespace rp = harmony_core::engine::output_adapter_range_policy;
namespace work_count = harmony_core::engine::work_count;
using harmony_core::types::Note;
using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {

// A request of three (or more) voices above a melody in C major over chord I.
struct Above {
  std::vector<double> melody;
  Lines lines;
  std::vector<cm::MetaChordState> chords = {{0.0, "I", {}}};
  std::string preset = "close-harmony";
  std::string placement = "above";
  bool scale = true;
  std::vector<double> ceilings = {84, 84, 84, 84};

  std::vector<Note> mel() const { return melody.empty() ? std::vector<Note>{} : voices_of({melody})[0].notes; }
  template <class Args>
  void fill(Args& a, const std::vector<Note>& m) const {
    a.preset = preset;
    a.placement = placement;
    a.melodyNotes = m;
    if (scale) a.scalePitchClasses = std::span<const double>(smooth_pop_support::kCMajorScale);
  }
  harmony_core::engine::output_adapter_pass_values::VoiceCeilingTextFn ceiling() const {
    const auto c = ceilings;
    return [c](std::size_t v, std::string_view) { return c[std::min(v, c.size() - 1)]; };
  }
  rp::OutputAdapterRangeContext range() const {
    return rp::from_scalars(placement, static_cast<double>(lines.size()), std::nullopt, -1, 84, ceilings[0], 28, 40);
  }
};

// The record the stack cleanup and the decrunch share.
ch::CloseHarmony3vAboveArgs shared_args(const Above& q, const std::vector<Note>& m) {
  ch::CloseHarmony3vAboveArgs a;
  q.fill(a, m);
  a.tonic = 0;
  a.chordStates = q.chords;
  a.voiceCeilingCallback = q.ceiling();
  a.bassVoiceIdx = -1;
  a.harmonyMinPitchBass = 28;
  a.harmonyMinPitchUpper = 40;
  return a;
}

Lines cleanup(const Above& q) {
  auto voices = voices_of(q.lines);
  const auto m = q.mel();
  ch::run_output_adapter_close_harmony_3v_above_cleanup_pass(voices, voices.size(), shared_args(q, m));
  return pitches(voices);
}

Lines decrunch(const Above& q) {
  auto voices = voices_of(q.lines);
  const auto m = q.mel();
  (void)ch::run_output_adapter_close_harmony_3v_above_decrunch_pass(voices, voices.size(), shared_args(q, m));
  return pitches(voices);
}

Lines overflow(const Above& q) {
  auto voices = voices_of(q.lines);
  const auto m = q.mel();
  ch::CloseHarmony3vAboveOverflowCleanupArgs a;
  q.fill(a, m);
  a.tonic = 0;
  a.chordStates = q.chords;
  a.voiceCeilingCallback = q.ceiling();
  a.harmonyMinPitchUpper = 40;
  ch::run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass(voices, voices.size(), a);
  return pitches(voices);
}

Lines final_scale(const Above& q) {
  auto voices = voices_of(q.lines);
  const auto m = q.mel();
  ch::CloseHarmony3vAboveFinalScaleCleanupArgs a;
  q.fill(a, m);
  a.tonic = 0;
  a.chordStates = q.chords;
  a.harmonyMinPitchBass = 28;
  a.harmonyMinPitchUpper = 40;
  a.rangeContext = q.range();
  ch::run_output_adapter_close_harmony_3v_above_final_scale_cleanup_pass(voices, voices.size(), a);
  return pitches(voices);
}

Lines ordering_guard(const Above& q) {
  auto voices = voices_of(q.lines);
  const auto m = q.mel();
  ch::CloseHarmony3vAboveOrderingGuardArgs a;
  q.fill(a, m);
  a.voiceCeilingCallback = q.ceiling();
  a.rangeContext = q.range();
  ch::run_output_adapter_close_harmony_3v_above_ordering_guard_pass(voices, voices.size(), a);
  return pitches(voices);
}

Lines third_restore(const Above& q) {
  auto voices = voices_of(q.lines);
  const auto m = q.mel();
  ch::CloseHarmony3vAboveThirdRestoreArgs a;
  q.fill(a, m);
  a.tonic = 0;
  a.chordStates = q.chords;
  a.rangeContext = q.range();
  ch::run_output_adapter_close_harmony_3v_above_third_restore_pass(voices, voices.size(), a);
  return pitches(voices);
}

using Pass = Lines (*)(const Above&);

TEST(CloseHarmony3vAbove, GatesLeaveTheVoicesAlone) {
  struct Base {
    const char* name;
    Pass pass;
    Above request;
    bool four_voices_run;
  };
  const std::vector<Base> bases = {
      {"cleanup", cleanup, {{60}, {{73}, {67}, {61}}}, false},
      {"decrunch", decrunch, {{60}, {{72}, {67}, {61}}}, true},
      {"overflow", overflow, {{86}, {{88}, {87}, {85}}}, false},
      {"final scale", final_scale, {{60}, {{73}, {67}, {64}}}, false},
      {"ordering guard", ordering_guard, {{60}, {{73}, {67}, {64}}}, true},
      {"third restore", third_restore, {{60}, {{72}, {67}, {65}}}, false},
  };
  for (const auto& b : bases) {
    ASSERT_NE(b.pass(b.request), b.request.lines) << b.name;
    auto other = b.request;
    other.preset = "smooth-pop-chords";
    auto below = b.request;
    below.placement = "below";
    auto both = b.request;
    both.placement = "both";
    auto two = b.request;
    two.lines.pop_back();
    for (const auto& r : {other, below, both, two}) EXPECT_EQ(b.pass(r), r.lines) << b.name << " " << r.placement;
    auto four = b.request;
    four.lines.push_back({48});
    if (!b.four_voices_run) {
      EXPECT_EQ(b.pass(four), four.lines) << b.name << " with four voices";
    }
  }
  // The melody may be absent for the ordering guard only; the scale is needed by the overflow and final scale passes.
  for (const Pass pass : {cleanup, decrunch, overflow, final_scale, third_restore}) {
    Above none{{}, {{73}, {67}, {61}}};
    EXPECT_EQ(pass(none), none.lines);
  }
  for (const auto& b : {bases[2], bases[3]}) {
    auto no_scale = b.request;
    no_scale.scale = false;
    EXPECT_EQ(b.pass(no_scale), no_scale.lines) << b.name;
  }
  auto chordless = bases[5].request;
  chordless.chords.clear();
  EXPECT_EQ(third_restore(chordless), chordless.lines);
}

TEST(CloseHarmony3vAbove, ThirdRestoreMovesTheVoiceThatTravelsLeast) {
  struct Case {
    const char* what;
    Above request;
    Lines expected;
  };
  Above off_scale{{67}, {{79}, {76}, {72}}, {{0.0, "V/ii", {}}}};  // A major: its third C# is off C major
  Above off_scale_free = off_scale;
  off_scale_free.scale = false;
  const std::vector<Case> cases = {
      {"voice 2 holds E already", {{60}, {{72}, {67}, {64}}}, {{72}, {67}, {64}}},
      {"voice 0, doubling the melody's C, goes to E5 (cost 4) before F moves down (1 + 6)",
       {{60}, {{72}, {67}, {65}}},
       {{76}, {67}, {65}}},
      {"a melody a semitone from the third excuses it", {{65}, {{77}, {72}, {67}}}, {{77}, {72}, {67}}},
      {"a third off the scale is not restored", off_scale, {{79}, {76}, {72}}},
      // Voice 1 could reach C#5 only a semitone over C5; voice 2 moves one up.
      {"without a scale it is", off_scale_free, {{79}, {76}, {73}}},
  };
  for (const auto& c : cases) EXPECT_EQ(third_restore(c.request), c.expected) << c.what;
}

TEST(CloseHarmony3vAbove, OrderingGuardSortsAndNudgesRubs) {
  struct Case {
    const char* what;
    Above request;
    Lines expected;
  };
  Above tritone{{60}, {{66}, {63}, {62}}};
  tritone.scale = false;
  Above no_melody{{}, {{67}, {72}, {64}}};
  const std::vector<Case> cases = {
      {"crossed voices are swapped", {{60}, {{64}, {67}, {72}}}, {{72}, {67}, {64}}},
      {"13 above: +1 wins the tie with -1", {{60}, {{73}, {67}, {64}}}, {{74}, {67}, {64}}},
      {"a tritone within 8 moves up a semitone", tritone, {{67}, {63}, {62}}},
      {"the only clean move is a unison under the voice above", {{60}, {{62}, {61}, {55}}}, {{62}, {62}, {55}}},
      {"the ceiling never falls under 100", {{60}, {{85}, {79}, {76}}}, {{86}, {79}, {76}}},
      // Measured against voice 0's pitch minus 1 (66): 72 a tritone over it
      // goes to B (A# is off the scale), 67 a semitone over it to A under B.
      {"without a melody", no_melody, {{71}, {69}, {64}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ordering_guard(c.request), c.expected) << c.what;
}

TEST(CloseHarmony3vAbove, DecrunchRemovesRubsWithTheMelodyAndBetweenVoices) {
  // C#4 a semitone over C4 and a tritone under G4: E4 is the nearest clean pitch.
  EXPECT_EQ(decrunch({{60}, {{72}, {67}, {61}}}), (Lines{{72}, {67}, {64}}));
  // Four voices all take part.
  EXPECT_EQ(decrunch({{60}, {{76}, {72}, {67}, {61}}}), (Lines{{76}, {72}, {67}, {64}}));
  // A rub-free stack stays.
  EXPECT_EQ(decrunch({{60}, {{76}, {72}, {67}}}), (Lines{{76}, {72}, {67}}));
}

bool clean_under(const Lines& out, double m) {
  for (std::size_t v = 0; v < out.size(); ++v) {
    const double d = m - out[v][0];
    const double r = std::fmod(d, 12.0);
    if (d <= 0 || (d <= 8 && (r == 1 || r == 6 || r == 11))) return false;
    if (v > 0 && !(out[v][0] < out[v - 1][0])) return false;
  }
  return true;
}

TEST(CloseHarmony3vAbove, OverflowMovesTheStackUnderAMelodyPastTheCeiling) {
  // Melody D6 past the ceiling 84 + 1, voices crowded over it with C#6 off the scale.
  const Above high{{86}, {{88}, {87}, {85}}};
  EXPECT_TRUE(clean_under(overflow(high), 86)) << ::testing::PrintToString(overflow(high));
  // A melody at the ceiling itself leaves room: not examined.
  const Above at_ceiling{{84}, {{88}, {87}, {85}}};
  EXPECT_EQ(overflow(at_ceiling), at_ceiling.lines);
  // In the scale and free of rubs: left alone though above the ceiling.
  const Above calm{{86}, {{93}, {91}, {89}}};
  EXPECT_EQ(overflow(calm), calm.lines);
}

TEST(CloseHarmony3vAbove, FinalScaleCleanupRepairsOnlyTriggeredPositions) {
  // F#4 off the scale in the middle voice.
  const Lines out = final_scale({{60}, {{72}, {66}, {64}}});
  for (const auto& v : out) EXPECT_NE(std::fmod(v[0], 12.0), 6) << v[0];
  EXPECT_GT(out[0][0], out[1][0]);
  EXPECT_GT(out[1][0], out[2][0]);
  // In the scale, descending, no rub: left alone though off the preferred shape.
  const Above calm{{60}, {{81}, {79}, {77}}};
  EXPECT_EQ(final_scale(calm), calm.lines);
  // 13 above the melody (a minor ninth) triggers.
  const Above eighteen{{60}, {{77}, {67}, {64}}};  // F5 17 above: no trigger
  EXPECT_EQ(final_scale(eighteen), eighteen.lines);
  EXPECT_NE(final_scale({{60}, {{73}, {67}, {64}}}), (Lines{{73}, {67}, {64}}));
}

TEST(CloseHarmony3vAbove, CleanupCountsItsStackCostsInItsOwnCounter) {
  // One position under tight ceilings: voices 0 and 1 keep their own pitch as
  // their only candidate, voice 2 may take E4 or D4. Phase A costs the
  // current stack, the two stacks and the current stack again (4); phase B
  // ranks two stacks with one comparison (2). A single position has no
  // sequence phase, so no transition is costed.
  Above tight{{60}, {{72}, {67}, {64}}};
  tight.ceilings = {61, 61, 64};
  work_count::reset();
  EXPECT_EQ(cleanup(tight), tight.lines);
  const auto counts = work_count::counts();
  EXPECT_EQ(counts[7], 6u);
  EXPECT_EQ(counts[8], 0u);
  // Two positions with an octave leap reach the sequence phase and count transitions.
  Above leap{{60, 72}, {{72, 84}, {67, 79}, {64, 76}}};
  work_count::reset();
  (void)cleanup(leap);
  EXPECT_GT(work_count::counts()[8], 0u);
}

TEST(CloseHarmony3vAbove, CleanupReplacesRubbingStacksWithCloseChordStacks) {
  // C#5 a semitone over the melody's octave and C#4 a semitone over the melody.
  const Lines out = cleanup({{60, 62}, {{73, 74}, {67, 67}, {61, 64}}});
  for (std::size_t i = 0; i < 2; ++i) {
    const double m = i == 0 ? 60 : 62;
    for (std::size_t v = 0; v < 3; ++v) {
      const double d = out[v][i] - m;
      const double r = std::fmod(d, 12.0);
      EXPECT_TRUE(d > 0 && !(d <= 8 && (r == 1 || r == 6 || r == 11))) << v << " at " << i << ": " << out[v][i];
    }
    EXPECT_GE(out[0][i], out[1][i]);
    EXPECT_GE(out[1][i], out[2][i]);
  }
}

TEST(CloseHarmony3vAbove, TransitionCostTable) {
  namespace c = ch;
  struct Case {
    std::array<double, 3> from, to;
    double cost;
  };
  const std::vector<Case> cases = {
      {{72, 67, 64}, {72, 67, 64}, -24},
      {{72, 67, 64}, {74, 69, 65}, 1.08 * 1.4 + 1.4 + 0.95 * 0.7 - 24 + 0.5 * 1},
      // The whole stack an octave up in parallel: 12 costs 31 + 310 + 9 per voice.
      {{72, 67, 64}, {84, 79, 76}, (1.08 + 1 + 0.95) * (30 + 310 + 9) + 240 + 180 + 220},
      // Voice 0 leaps 10 alone.
      {{72, 67, 64}, {82, 67, 64}, 1.08 * (2 * 14 + 74 + 4) + 0.5 * 10},
  };
  for (const auto& k : cases) EXPECT_NEAR(c::close_3v_above_transition_cost(k.from, k.to), k.cost, 1e-9);
}

}  // namespace
