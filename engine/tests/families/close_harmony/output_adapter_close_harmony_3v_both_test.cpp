// The close-harmony passes for one voice above and two below the melody:
// the position-by-position cleanup and the late rescue of the middle voice.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "families/close_harmony/output_adapter_close_harmony_3v_both_cleanup.hpp"
#include "families/close_harmony/output_adapter_close_harmony_3v_both_machine_clear_rescue.hpp"
#include "request/work_count.hpp"
#include "support/smooth_pop_support.hpp"

namespace cb = harmony_core::engine::output_adapter_close_harmony_3v_both_cleanup;
namespace mr = harmony_core::engine::output_adapter_close_harmony_3v_both_machine_clear_rescue;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
namespace rp = harmony_core::engine::output_adapter_range_policy;
namespace wc = harmony_core::engine::work_count;
using harmony_core::types::Note;
using smooth_pop_support::kCMajorScale;
using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {

double folded(double a, double b) { return std::fmod(std::fabs(a - b), 12.0); }
bool harsh(double a, double b) {
  const double f = folded(a, b);
  return f == 1 || f == 6 || f == 11;
}

struct Both {
  std::vector<double> melody;
  Lines lines;
  std::vector<cm::MetaChordState> chords = {{0.0, "I", {}}};
  std::string placement = "both";
  std::optional<std::string> requested = std::nullopt;
  std::optional<double> above = std::nullopt;
  std::string preset = "close-harmony";

  rp::OutputAdapterRangeContext range() const {
    return rp::from_scalars(placement, static_cast<double>(lines.size()), above, 2, 84, 84, 28, 40);
  }
  Lines cleanup() const {
    auto voices = voices_of(lines);
    const std::vector<Note> mel = melody.empty() ? std::vector<Note>{} : voices_of({melody})[0].notes;
    cb::CloseHarmony3vBothCleanupArgs a;
    a.aboveVoiceCount = above;
    a.tonic = 0;
    a.chordStates = chords;
    a.rangeContext = range();
    a.preset = preset;
    a.placement = placement;
    if (requested) a.requestedPlacement = *requested;
    a.melodyNotes = mel;
    a.scalePitchClasses = std::span<const double>(kCMajorScale);
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    cb::run_output_adapter_close_harmony_3v_both_cleanup_pass(voices, voices.size(), a);
    return pitches(voices);
  }
  Lines rescue(const std::vector<std::vector<double>>& pcs, const std::vector<std::optional<double>>& roots) const {
    auto voices = voices_of(lines);
    const std::vector<Note> mel = voices_of({melody})[0].notes;
    mr::CloseHarmony3vBothMachineClearRescueArgs a;
    a.aboveVoiceCount = above;
    a.rangeContext = range();
    a.preset = preset;
    a.placement = placement;
    a.melodyNotes = mel;
    a.scalePitchClasses = std::span<const double>(kCMajorScale);
    a.chordPitchClassesByPosition = std::span<const std::vector<double>>(pcs);
    a.chordRoots = std::span<const std::optional<double>>(roots);
    mr::run_output_adapter_close_harmony_3v_both_machine_clear_rescue(voices, voices.size(), a);
    return pitches(voices);
  }
};

TEST(CloseHarmony3vBothCleanup, GateLeavesTheVoicesAlone) {
  // E5 over C5 with the lower pair crossed: repaired when the pass runs.
  const Both base{{72}, {{76}, {55}, {67}}};
  ASSERT_NE(base.cleanup(), base.lines);
  auto two_above = base;
  two_above.above = 2;
  auto asked_above = base;
  asked_above.requested = "above";
  auto other = base;
  other.preset = "smooth-pop-chords";
  auto chordless = base;
  chordless.chords.clear();
  auto two = base;
  two.lines.pop_back();
  auto no_melody = base;
  no_melody.melody.clear();
  for (const auto& r : {two_above, asked_above, other, chordless, two, no_melody}) EXPECT_EQ(r.cleanup(), r.lines);
  auto one_above = base;
  one_above.above = 1;
  EXPECT_NE(one_above.cleanup(), one_above.lines);
}

TEST(CloseHarmony3vBothCleanup, RepairsOnlyFaultyStacks) {
  // E5 above, E4 and G3 below C5: ordered, clean, on chord tones with the third.
  const Both good{{72}, {{76}, {64}, {55}}};
  EXPECT_EQ(good.cleanup(), good.lines);
  struct Case {
    const char* what;
    Both request;
  };
  const std::vector<Case> cases = {
      {"lower pair crossed", {{72}, {{76}, {55}, {67}}}},
      {"the top voice a semitone over the melody", {{72}, {{73}, {67}, {60}}}},
      {"no third anywhere", {{72}, {{79}, {67}, {60}}}},
      {"the middle voice a tritone under the melody", {{72}, {{76}, {66}, {55}}}},
      {"the bass doubling the melody's class", {{72}, {{76}, {67}, {60}}}},
  };
  for (const auto& c : cases) {
    const Lines out = c.request.cleanup();
    EXPECT_NE(out, c.request.lines) << c.what;
    const double m = c.request.melody[0];
    EXPECT_GT(out[0][0], m) << c.what;
    EXPECT_LT(out[1][0], m) << c.what;
    EXPECT_LT(out[2][0], out[1][0]) << c.what;
    for (const auto& v : out) EXPECT_FALSE(harsh(v[0], m) && std::fabs(v[0] - m) <= 8) << c.what << " " << v[0];
    bool third = std::fmod(m, 12.0) == 4;
    for (const auto& v : out) third = third || std::fmod(v[0], 12.0) == 4;
    EXPECT_TRUE(third) << c.what;
  }
}

// The cleanup's stack costs count against the request's work budget; once
// it is spent (the request is refused at the end of its chain) neither the
// cleanup nor the rescue touches the voices.
TEST(CloseHarmony3vBothCleanup, CountsItsSearchAndStopsOnceTheBudgetIsSpent) {
  struct ResetAfter {
    ~ResetAfter() { wc::reset(); }
  } reset_after;
  const std::vector<std::vector<double>> pcs = {{0, 4, 7}};
  const std::vector<std::optional<double>> roots = {0.0};
  const Both crossed{{72}, {{76}, {55}, {67}}};
  const Both rub{{72}, {{76}, {71}, {55}}};
  const Both good{{72}, {{76}, {64}, {55}}};
  {
    const wc::RequestScope request;
    EXPECT_EQ(good.cleanup(), good.lines);
    EXPECT_EQ(wc::request_work(), 0u);  // nothing to repair: no stack is priced
    EXPECT_NE(crossed.cleanup(), crossed.lines);
    EXPECT_GT(wc::request_work(), 0u);
    EXPECT_EQ(wc::request_work() % 48, 0u);
  }
  ASSERT_NE(rub.rescue(pcs, roots), rub.lines);
  const wc::RequestScope request;
  wc::advance_passes(wc::kRequestBudget + 1);
  EXPECT_EQ(crossed.cleanup(), crossed.lines);
  EXPECT_EQ(rub.rescue(pcs, roots), rub.lines);
}

TEST(CloseHarmony3vBothRescue, MovesTheLowerPairWhereTheMiddleVoiceRubs) {
  const std::vector<std::vector<double>> pcs = {{0, 4, 7}};
  const std::vector<std::optional<double>> roots = {0.0};
  // Melody C5 with the middle voice on B4, a semitone under it.
  const Both rub{{72}, {{76}, {71}, {55}}};
  const Lines out = rub.rescue(pcs, roots);
  EXPECT_EQ(out[0][0], 76);  // voice 0 never moves
  EXPECT_FALSE(harsh(out[1][0], 72));
  EXPECT_FALSE(harsh(out[2][0], 72));
  EXPECT_LT(out[2][0], out[1][0]);
  EXPECT_GE(out[1][0], 40);
  EXPECT_GE(out[2][0], 28);
  // Only the middle voice's rubs are rescued: the bass a semitone under the melody's octave stays.
  const Both bass{{72}, {{76}, {67}, {59}}};
  EXPECT_EQ(bass.rescue(pcs, roots), bass.lines);
  // Without chord pitch classes nothing is known to rescue with.
  auto none = rub;
  EXPECT_EQ(none.rescue({}, roots), none.lines);
  // Two voices above: not this pass's shape.
  auto two_above = rub;
  two_above.above = 2;
  EXPECT_EQ(two_above.rescue(pcs, roots), two_above.lines);
}

}  // namespace
