// The close-harmony passes for one and two voices, each on small melodies
// over C major: their gates, what they leave alone and what they repair.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "families/close_harmony/output_adapter_close_harmony_1v_above_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_1v_above_transition_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_1v_below_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_2v_above_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_2v_below_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_2v_both_cleanup.hpp"
#include "support/smooth_pop_support.hpp"

namespace pv = harmony_core::engine::output_adapter_pass_values;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using harmony_core::types::Note;
using smooth_pop_support::kCMajorScale;
using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {

double folded(double a, double b) { return std::fmod(std::fabs(a - b), 12.0); }
bool clashing(double a, double b) {
  const double f = folded(a, b);
  return f == 1 || f == 6 || f == 11;
}
bool in_c_major(double p) {
  const double pc = std::fmod(std::fmod(p, 12.0) + 12.0, 12.0);
  for (const double s : kCMajorScale) {
    if (s == pc) return true;
  }
  return false;
}

// Ceilings as the adapter's default range context gives them.
double ceiling(std::size_t, std::string_view side) { return side == "above" ? 84 : 84; }

// The request around one pass: melody, lines, preset, placement.
struct Request {
  std::vector<double> melody;
  Lines lines;
  std::string preset = "close-harmony";
  std::string placement;
  std::vector<pv::FamilyChordState> own = {{0, "I", {}}};
  std::vector<cm::MetaChordState> meta = {{0.0, "I", {}}};
  std::vector<pv::ChordStateRecord> records = {{0, "I"}};

  std::vector<Note> mel() const { return melody.empty() ? std::vector<Note>{} : voices_of({melody})[0].notes; }
  template <class Args, class Chords>
  void fill(Args& a, const Chords& chords, const std::vector<Note>& m) const {
    a.tonic = 0;
    a.chordStates = chords;
    a.preset = preset;
    a.placement = placement;
    a.melodyNotes = m;
    a.scalePitchClasses = std::span<const double>(kCMajorScale);
  }
};

Lines one_below(const Request& q) {
  namespace p = harmony_core::engine::output_adapter_close_harmony_1v_below_cleanup;
  auto voices = voices_of(q.lines);
  const auto m = q.mel();
  p::CloseHarmony1vBelowCleanupArgs a;
  q.fill(a, q.own, m);
  a.voiceCeilingCallback = ceiling;
  a.harmonyMinPitchUpper = 40;
  p::run_output_adapter_close_harmony_1v_below_cleanup_pass(voices, voices.size(), a);
  return pitches(voices);
}

Lines two_below(const Request& q) {
  namespace p = harmony_core::engine::output_adapter_close_harmony_2v_below_cleanup;
  auto voices = voices_of(q.lines);
  const auto m = q.mel();
  p::CloseHarmony2vBelowCleanupArgs a;
  q.fill(a, q.own, m);
  a.voiceCeilingCallback = ceiling;
  a.harmonyMinPitchBass = 28;
  a.harmonyMinPitchUpper = 40;
  p::run_output_adapter_close_harmony_2v_below_cleanup_pass(voices, voices.size(), a);
  return pitches(voices);
}

Lines one_above(const Request& q) {
  namespace p = harmony_core::engine::output_adapter_close_harmony_1v_above_cleanup;
  auto voices = voices_of(q.lines);
  const auto m = q.mel();
  p::CloseHarmony1vAboveCleanupArgs a;
  q.fill(a, q.records, m);
  a.voiceCeilingCallback = ceiling;
  a.harmonyMinPitchUpper = 40;
  p::run_output_adapter_close_harmony_1v_above_cleanup_pass(voices, voices.size(), a);
  return pitches(voices);
}

Lines one_above_line(const Request& q) {
  namespace p = harmony_core::engine::output_adapter_close_harmony_1v_above_transition_cleanup;
  auto voices = voices_of(q.lines);
  const auto m = q.mel();
  p::CloseHarmony1vAboveTransitionCleanupArgs a;
  q.fill(a, q.own, m);
  a.voiceCeilingCallback = ceiling;
  a.harmonyMinPitchUpper = 40;
  a.harmonyMaxAboveStrictParallel = 96;
  p::run_output_adapter_close_harmony_1v_above_transition_cleanup_pass(voices, voices.size(), a);
  return pitches(voices);
}

Lines two_above(const Request& q) {
  namespace p = harmony_core::engine::output_adapter_close_harmony_2v_above_cleanup;
  auto voices = voices_of(q.lines);
  const auto m = q.mel();
  p::CloseHarmony2vAboveCleanupArgs a;
  q.fill(a, q.meta, m);
  a.voiceCeilingCallback = ceiling;
  a.harmonyMaxAboveHeadroom = 88;
  a.harmonyMaxAboveStrictParallel = 96;
  a.harmonyMinPitchUpper = 40;
  p::run_output_adapter_close_harmony_2v_above_cleanup_pass(voices, voices.size(), a);
  return pitches(voices);
}

Lines two_both(const Request& q) {
  namespace p = harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup;
  auto voices = voices_of(q.lines);
  const auto m = q.mel();
  p::CloseHarmony2vBothCleanupArgs a;
  q.fill(a, q.own, m);
  a.rangeContext = rp::from_scalars(q.placement, static_cast<double>(q.lines.size()), std::nullopt, 1, 84, 84, 28, 40);
  a.bassVoiceIdx = 1;
  a.harmonyMinPitchBass = 28;
  a.harmonyMinPitchUpper = 40;
  a.harmonyMaxAboveHeadroom = 88;
  p::run_output_adapter_close_harmony_2v_both_cleanup_pass(voices, voices.size(), a);
  return pitches(voices);
}

using Pass = Lines (*)(const Request&);

TEST(CloseHarmonyLinePasses, GatesLeaveTheVoicesAlone) {
  struct Case {
    const char* what;
    Pass pass;
    Request request;
  };
  // Each base request is repaired by its pass; each variant below changes one gate.
  const Request below1{{72, 74, 76}, {{72, 74, 76}}, "close-harmony", "below"};
  const Request below2{{72, 74, 76}, {{72, 74, 76}, {60, 60, 60}}, "close-harmony", "below"};
  const Request above1{{60, 62, 64}, {{60, 62, 64}}, "close-harmony", "above"};
  const Request above2{{60, 62, 64}, {{60, 62, 64}, {67, 67, 67}}, "close-harmony", "above"};
  const Request both2{{72, 74, 76}, {{72, 74, 76}, {60, 60, 60}}, "close-harmony", "both"};
  struct Base {
    Pass pass;
    Request request;
  };
  const std::vector<Base> bases = {{one_below, below1}, {two_below, below2}, {one_above, above1},
                                   {one_above_line, above1}, {two_above, above2}, {two_both, both2}};
  for (const auto& b : bases) {
    ASSERT_NE(b.pass(b.request), b.request.lines) << "base request of pass " << &b - bases.data();
    auto other = b.request;
    other.preset = "basic-triads";
    auto side = b.request;
    side.placement = b.request.placement == "above" ? "below" : "above";
    auto no_melody = b.request;
    no_melody.melody.clear();
    auto extra = b.request;
    extra.lines.push_back(std::vector<double>(b.request.melody.size(), 40));
    for (const auto& r : {other, side, no_melody, extra}) {
      EXPECT_EQ(b.pass(r), r.lines) << "pass " << &b - bases.data() << " " << r.preset << " " << r.placement << " "
                                    << r.lines.size() << " voices";
    }
  }
  // The two-voice passes above and on both sides also need chords.
  for (const auto& b : {bases[4], bases[5]}) {
    auto chordless = b.request;
    chordless.own.clear();
    chordless.meta.clear();
    EXPECT_EQ(b.pass(chordless), chordless.lines);
  }
  // A single note gives the above line nothing to smooth.
  const Request single{{60}, {{60}}, "close-harmony", "above"};
  EXPECT_EQ(one_above_line(single), single.lines);
}

// What an independent listener checks of a repaired line: every note on its
// side of the melody, in the scale and free of semitone, tritone and
// major-seventh clashes with the melody.
void expect_clean_side(const Lines& out, const std::vector<double>& melody, bool above, const char* what) {
  for (const auto& line : out) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      EXPECT_TRUE(above ? line[i] > melody[i] : line[i] < melody[i]) << what << " note " << i << ": " << line[i];
      EXPECT_TRUE(in_c_major(line[i])) << what << " note " << i << ": " << line[i];
      EXPECT_FALSE(clashing(line[i], melody[i])) << what << " note " << i << ": " << line[i];
    }
  }
}

TEST(CloseHarmonyLinePasses, LinesOnTheMelodyMoveToConsonantChordTonesOnTheirSide) {
  const std::vector<double> high = {72, 74, 76, 77, 76, 74, 72};
  const std::vector<double> low = {60, 62, 64, 65, 64, 62, 60};
  struct Case {
    const char* what;
    Pass pass;
    Request request;
    bool above;
  };
  const std::vector<Case> cases = {
      {"one below", one_below, {high, {high}, "close-harmony", "below"}, false},
      {"two below", two_below, {high, {high, std::vector<double>(high.size(), 71)}, "close-harmony", "below"}, false},
      {"one above", one_above, {low, {low}, "close-harmony", "above"}, true},
      {"one above, as a line", one_above_line, {low, {low}, "close-harmony", "above"}, true},
      {"two above", two_above, {low, {low, low}, "close-harmony", "above"}, true},
  };
  for (const auto& c : cases) {
    const Lines out = c.pass(c.request);
    expect_clean_side(out, c.request.melody, c.above, c.what);
    if (out.size() == 2) {
      for (std::size_t i = 0; i < out[0].size(); ++i) {
        EXPECT_TRUE(c.above ? out[0][i] < out[1][i] : out[0][i] > out[1][i]) << c.what << " order at " << i;
      }
    }
  }
}

TEST(CloseHarmonyLinePasses, OneVoiceBelowTakesThirdsAndSixthsUnderAHighMelody) {
  // Above 52 only 3, 4, 8 and 9 below count as preferred, and no pitch above
  // a melody over 60 is feasible.
  const Request r{{72, 72, 72, 72}, {{72, 73, 78, 72}}, "close-harmony", "below"};
  const Lines out = one_below(r);
  for (const double p : out[0]) {
    const double gap = 72 - p;
    EXPECT_TRUE(gap == 3 || gap == 4 || gap == 8 || gap == 9) << p;
  }
  // A line already on chord tones a sixth under the melody stays.
  const Request good{{72, 72}, {{64, 64}}, "close-harmony", "below"};
  EXPECT_EQ(one_below(good), good.lines);
}

TEST(CloseHarmonyLinePasses, TwoVoicesBelowStayWithoutAFault) {
  // E4 and G3 under C5: no crossing, no harsh interval, the third sounds, no
  // tight low cluster and no leap: left alone though another voicing costs less.
  const Request fine{{72, 72}, {{64, 64}, {55, 55}}, "close-harmony", "below"};
  EXPECT_EQ(two_below(fine), fine.lines);
  // The lower voice a major seventh (plus an octave) under the melody is a fault.
  const Request rub{{72, 72}, {{64, 64}, {49, 49}}, "close-harmony", "below"};
  EXPECT_NE(two_below(rub), rub.lines);
}

TEST(CloseHarmonyLinePasses, OneVoiceAboveTouchesOnlyRubbingOrMisplacedNotes) {
  struct Case {
    const char* what;
    double melody;
    double voice;
    double expected;
  };
  const std::vector<Case> cases = {
      {"a minor third above, though off the scale", 60, 63, 63},
      {"a fourth above, though off the chord", 60, 65, 65},
      {"a sixth above", 60, 69, 69},
      {"on the melody: the major third", 60, 60, 64},
      {"a whole tone above rubs", 60, 62, 64},
      {"an octave above a low melody is too far", 60, 72, 64},
      {"an octave above a melody near the ceiling stays", 79, 91, 91},
  };
  for (const auto& c : cases) {
    const Request r{{c.melody}, {{c.voice}}, "close-harmony", "above"};
    EXPECT_EQ(one_above(r)[0][0], c.expected) << c.what;
  }
}

TEST(CloseHarmonyLinePasses, AboveLineUnderAVeryHighMelodyAvoidsTheWholeTone) {
  // Melody at 98 over the above ceiling: the line may pass the ceiling, and a
  // whole tone above is lifted to the third above (F, a scale tone).
  const Request r{{98, 98}, {{100, 100}}, "close-harmony", "above"};
  EXPECT_EQ(one_above_line(r), (Lines{{101, 101}}));
}

TEST(CloseHarmonyLinePasses, TwoVoicesAroundTheMelody) {
  // A sixth above and a third below on chord tones, no leaps: acceptable.
  const Request fine{{64, 64}, {{72, 72}, {60, 60}}, "close-harmony", "both"};
  EXPECT_EQ(two_both(fine), fine.lines);
  // The upper voice under the melody is always searched and moves above it.
  const Request under{{64, 64}, {{62, 62}, {55, 55}}, "close-harmony", "both"};
  const Lines out = two_both(under);
  expect_clean_side({out[0]}, under.melody, true, "above voice");
  expect_clean_side({out[1]}, under.melody, false, "below voice");
  // With every voice above (aboveVoiceCount 2), the sides do not differ: nothing changes.
  auto both_above = under;
  namespace p = harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup;
  auto voices = voices_of(both_above.lines);
  const auto m = both_above.mel();
  p::CloseHarmony2vBothCleanupArgs a;
  both_above.fill(a, both_above.own, m);
  a.rangeContext = rp::from_scalars(std::string("both"), 2, 2.0, 1, 84, 84, 28, 40);
  p::run_output_adapter_close_harmony_2v_both_cleanup_pass(voices, 2, a);
  EXPECT_EQ(pitches(voices), both_above.lines);
}

}  // namespace
