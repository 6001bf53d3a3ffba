// How each pass that reads the request's scale takes a present but empty
// list. Most read it as no scale at all; the repairs of the smooth-pop
// sequence above the melody read it as a scale that nothing belongs to.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "families/intervals/output_adapter_strict_interval_identity_lock.hpp"
#include "families/quartal/final_pass_quartal_3v_above_stack_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_3v_above_soft_redistribution_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_3v_above_transition_cleanup.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_parts.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_single_above_transition.hpp"
#include "families/quartal/quartal_test_support.hpp"
#include "support/interval_pass_fixture.hpp"

namespace tc = harmony_core::engine::output_adapter_quartal_3v_above_transition_cleanup;
namespace sr = harmony_core::engine::output_adapter_quartal_3v_above_soft_redistribution_cleanup;
namespace sc = harmony_core::engine::final_pass_quartal_3v_above_stack_cleanup;
namespace sq = harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup;
namespace sa = harmony_core::engine::output_adapter_smooth_pop_single_above_transition;
namespace sl = harmony_core::engine::output_adapter_strict_interval_identity_lock;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using namespace quartal_test;

namespace {

using Scale = std::optional<std::span<const double>>;
using Outcome = std::vector<double>;

const std::vector<double> kEmpty;
// Only the black keys: every fixture below depends on its scale test.
const std::vector<double> kBlackKeys = {1, 3, 6, 8, 10};

// Lines the pitches up voice after voice, so that two runs compare with one vector equality.
// Starts, durations and voice ids are dropped: a pass that changed only timing would look
// unchanged here.
Outcome flat(const std::vector<OutputHarmonyVoice>& voices) {
  Outcome out;
  for (const auto& v : voices)
    for (const auto& n : v.notes) out.push_back(n.pitch);
  return out;
}

rp::OutputAdapterRangeContext two_above_context() { return rp::from_scalars("above", 3, 2.0, -1, 72, 84, 36, 40); }

// A tritone between the two upper voices over a G: every quartal pass for
// two above and one below moves it.
const std::vector<OutputHarmonyVoice> kTritonePair = {voice({62, 62, 62}, 1), voice({68, 68, 68}, 2),
                                                      voice({48, 48, 48}, 3)};
// The melody's 55 lies under both upper voices (62 and 68) and over the 48 of the third, so the
// notes really stand two above and one below.
const std::vector<Note> kLowG = line({55, 55, 55});
const std::vector<MetaChordState> kTonicChord = chords({"I"});

// The fields the two position passes for two above and one below share.
template <class Args>
Args two_above_args(Scale scale) {
  // Fills by name only what both argument types have, so a field may be added here only if both
  // structs declare it. A field set for one type alone, such as harmonyMaxAboveHeadroom, is filled
  // in by the caller afterwards.
  Args a;
  a.aboveVoiceCount = 2;
  a.tonic = 0;
  a.chordStates = kTonicChord;
  a.rangeContext = two_above_context();
  a.preset = "quartal-voicings";
  a.placement = "above";
  a.melodyNotes = kLowG;
  a.scalePitchClasses = scale;
  a.cap = 84;
  a.harmonyMinPitchBass = 36;
  a.harmonyMinPitchUpper = 40;
  return a;
}

Outcome quartal_transition(Scale scale) {
  // The pass edits its voices in place, so it gets a copy: each row runs three times, and every
  // run must start from the same tritone.
  auto voices = kTritonePair;
  auto a = two_above_args<tc::Quartal3vAboveTransitionCleanupArgs>(scale);
  a.harmonyMaxAboveHeadroom = 88;
  tc::run_output_adapter_quartal_3v_above_transition_cleanup_pass(voices, 3, a);
  return flat(voices);
}

Outcome quartal_redistribution(Scale scale) {
  auto voices = kTritonePair;
  sr::run_output_adapter_quartal_3v_above_soft_redistribution_cleanup_pass(
      voices, 3, two_above_args<sr::Quartal3vAboveSoftRedistributionCleanupArgs>(scale));
  return flat(voices);
}

Outcome quartal_stack_cleanup(Scale scale) {
  // Over the melody's 60 the first stack has 61 and 67 above, a tritone apart; the second has 64
  // and 67, both tones of the C major chord.
  std::vector<OutputHarmonyVoice> voices = {voice({61, 64}, 1), voice({67, 67}, 2), voice({48, 48}, 3)};
  const std::vector<Note> melody = line({60, 60});
  sc::Quartal3vAboveSoftRedistributedStackCleanupArgs a;
  a.preset = "quartal-voicings";
  a.placement = "above";
  a.aboveVoiceCount = 2;
  a.melodyNotes = melody;
  a.scalePitchClasses = scale;
  a.chordStates = kTonicChord;
  a.tonic = 0;
  a.bassVoiceIdx = 2;
  // The callbacks and bassVoiceIdx have to agree: index 2 is the one voice below, with ceiling 72,
  // and indices 0 and 1 are above, with ceiling 84.
  a.voiceSideCallback = [](std::size_t v) { return v == 2; };
  a.voiceCeilingCallback = [](std::size_t, bool below) { return below ? 72.0 : 84.0; };
  a.harmonyMinPitchBass = 36;
  a.harmonyMinPitchUpper = 40;
  sc::apply_quartal_3v_above_soft_redistributed_stack_cleanup(voices, 3, a);
  return flat(voices);
}

Outcome smooth_pop_one_above(Scale scale) {
  std::vector<OutputHarmonyVoice> voices = {voice({77, 77})};  // F over C major: repaired
  const std::vector<Note> melody = line({72, 72});
  sa::SmoothPopSingleAboveTransitionArgs a;
  a.tonic = 0;
  a.chordStates = kTonicChord;
  a.preset = "smooth-pop-chords";
  a.placement = "above";
  a.melodyNotes = melody;
  a.scalePitchClasses = scale;
  a.harmonyMinPitchUpper = 40;
  a.harmonyMaxAboveStrictParallel = 96;
  sa::run_output_adapter_smooth_pop_single_above_transition_finalization_passes(voices, 1, a);
  return flat(voices);
}

Outcome strict_lock(Scale scale) {
  sl::StrictIntervalIdentityLockProbeInput in;
  in.voices.push_back({"v0", interval_pass_fixture::line({61, 66})});
  in.preset = "simple-harmony-3rds";
  in.placement = "above";
  in.melodyNotes = interval_pass_fixture::line({60, 62});
  // The probe input owns a vector, so the span is copied. Testing the optional and not its length
  // keeps the two cases apart: an empty span still sets the field, to a vector without elements,
  // and only nullopt skips the assignment.
  if (scale) in.scalePitchClasses = std::vector<double>(scale->begin(), scale->end());
  in.harmonyMinPitchBass = 28;
  in.harmonyMinPitchUpper = 40;
  in.harmonyMaxBelow = 84;
  in.harmonyMaxAbove = 96;
  in.voiceCount = 1;
  return flat(sl::strict_interval_identity_lock_probe(in));
}

sq::AboveContext sequence_context(Scale scale) {
  sq::AboveContext ctx;
  ctx.range = rp::from_scalars("above", 3, 2.0, 2, 84, 84, 28, 40);
  // The optional goes into the context as it came, in this one place, so the candidates, the node
  // cost and the repair test all start from the same state. Their different readings of an empty
  // list arise in the code that uses the context.
  ctx.take_scale(scale);
  return ctx;
}

const sq::ChordFacts kTonic{{0, 4, 7}, 0, 4, 7};

Outcome sequence_candidates(Scale scale) {
  return sq::voice_candidate_pitches(sequence_context(scale), sq::Role::Upper, kTonic, 76, 72, 74);
}

Outcome sequence_node_cost(Scale scale) {
  // 49 is pitch class 1, outside the chord's 0, 4 and 7 but on the black-key list, while 76 and 79
  // are the other way round. The choice of scale therefore changes which of the three notes belong
  // to it.
  const sq::Pitches s = {76, 79, 49};  // a C sharp in the bass
  return {sq::stack_node_cost(sequence_context(scale), sq::make_stack(s, 72, false, false), s, kTonic, 72)};
}

Outcome sequence_repair_test(Scale scale) {
  const auto ctx = sequence_context(scale);
  Outcome allowed;
  // Tries the twelve semitones from 60 to 71, one of each pitch class, so an empty result means
  // that the scale test admits nothing.
  for (double x = 60; x < 72; ++x)
    if (ctx.scale_allows(x)) allowed.push_back(x);
  return allowed;
}

// What a present but empty list must lead to: NoScale means the same outcome as nullopt,
// NothingInScale that no pitch at all is let through.
enum class Reading { NoScale, NothingInScale };

TEST(EmptyScaleList, EachPassReadsItAsItsRulesSay) {
  struct Row {
    const char* pass;
    std::function<Outcome(Scale)> run;
    Reading empty;
  };
  const Row rows[] = {
      {"quartal two above one below: transition cleanup", quartal_transition, Reading::NoScale},
      {"quartal two above one below: soft redistribution cleanup", quartal_redistribution, Reading::NoScale},
      {"quartal two above one below: redistributed stack cleanup", quartal_stack_cleanup, Reading::NoScale},
      {"smooth pop one above: transition finalization and its candidate filters", smooth_pop_one_above,
       Reading::NoScale},
      {"strict interval identity lock and its candidate key", strict_lock, Reading::NoScale},
      {"smooth pop sequence above: voice candidates", sequence_candidates, Reading::NoScale},
      {"smooth pop sequence above: stack node cost", sequence_node_cost, Reading::NoScale},
      {"smooth pop sequence above: the repairs' scale test", sequence_repair_test, Reading::NothingInScale},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pass);
    const Outcome absent = row.run(std::nullopt);
    const Outcome empty = row.run(std::span<const double>(kEmpty));
    // The fixture depends on the scale, so a pass that ignored it would show.
    EXPECT_NE(row.run(std::span<const double>(kBlackKeys)), absent);
    if (row.empty == Reading::NoScale) {
      EXPECT_EQ(empty, absent);
    } else {
      // Without this line, a scale test that refused every pitch even with no scale given would
      // pass the check below.
      EXPECT_FALSE(absent.empty());
      EXPECT_TRUE(empty.empty());
    }
  }
}

}  // namespace
