// Every three-voice basic-triads pass on hostile voices: pitches that are not
// numbers, infinite or far outside the keyboard, empty voices and a short
// melody. The passes finish and never throw.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "families/basic_triads/output_adapter_basic_triads_3v_above_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_cliff_replay.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_redistributed_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_redistributed_family.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_below_stack_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_below_transition_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_both_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_coverage_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_bass_deshadow.hpp"
#include "support/three_voice_support.hpp"

namespace bt = harmony_core::engine;
namespace meta = harmony_core::engine::output_adapter_chord_metadata;
namespace pv = harmony_core::engine::output_adapter_pass_values;
using harmony_core::types::Note;
using three_voice_support::line;
using three_voice_support::voices_of;

namespace {

// NaN compares false with everything, so a bound check written as a plain comparison can let it
// through or drop it, depending on which way round it is written.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Used with both signs. Infinity minus infinity gives NaN, so an interval between two such voices
// is not a number even when neither pitch is NaN.
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::vector<double> kCScale = {0, 2, 4, 5, 7, 9, 11};

// Takes the voices by value, so the caller's copy stays untouched. The nine passes then run one
// after another on that same copy, and each later pass meets whatever the earlier ones left, not
// only the raw hostile pitches. All of them are called for every placement, so a pass is also
// tried with placements it may not be meant for.
void run_all(std::vector<three_voice_support::OutputHarmonyVoice> voices, const std::vector<Note>& melody,
             const std::string& placement, std::optional<double> above) {
  const std::vector<meta::MetaChordState> meta_chords{{0.0, "I", std::nullopt}, {2.0, "V", std::nullopt}};
  // The same two chords as above, at 0 and 2, in the record type that the above-placement passes
  // take.
  const std::vector<pv::ChordStateRecord> records{{0, "I"}, {2, "V"}};
  const auto start = [](const Note& n) { return n.start; };
  // Both ceilings are a constant 84, so no run depends on a real range policy. Two lambdas are
  // needed because some passes ask with a string and others with a bool.
  const auto ceiling_text = [](std::size_t, std::string_view) { return 84.0; };
  const auto ceiling_flag = [](std::size_t, bool) { return 84.0; };
  const std::span<const double> scale(kCScale);
  harmony_core::engine::output_adapter_range_policy::OutputAdapterRangeContext rc;
  // The context repeats the placement and count that are also passed directly, so the two sources
  // agree within a run.
  rc.placement = placement;
  rc.aboveVoiceCount = above;
  rc.voiceCount = 3;
  // One root per melody note, because the last pass reads roots by melody position. All are class
  // 0.
  const std::vector<std::optional<double>> roots(melody.size(), 0.0);
  bt::output_adapter_basic_triads_3v_below_stack_cleanup::run_output_adapter_basic_triads_3v_below_final_stack_cleanup(
      voices, 3, {0, meta_chords, melody, scale, start, ceiling_text, 36, 40});
  bt::output_adapter_basic_triads_3v_both_cleanup::run_output_adapter_basic_triads_3v_both_final_pass_cleanup(
      voices, 3, {0, meta_chords, melody, scale, start, ceiling_flag, 40, 36});
  bt::output_adapter_basic_triads_3v_above_cleanup::run_output_adapter_basic_triads_3v_above_cleanup_pass(
      voices, 3, {above, 0, records, rc, "basic-triads", melody, placement, scale, 2, 28, 40});
  bt::output_adapter_basic_triads_3v_above_redistributed_cleanup::
      run_output_adapter_basic_triads_3v_above_redistributed_cleanup_pass(
          voices, 3, {above, 0, records, rc, "basic-triads", melody, placement, scale, 2, 28, 40, true});
  bt::output_adapter_basic_triads_3v_above_redistributed_family::
      run_output_adapter_basic_triads_3v_above_redistributed_finalization_passes(
          voices, 3, {above, 0, records, rc, "basic-triads", melody, placement, scale, 2, 28, 40, true});
  bt::output_adapter_basic_triads_3v_below_transition_cleanup::
      run_output_adapter_basic_triads_3v_below_transition_cleanup_pass(
          voices, 3, {0, meta_chords, start, ceiling_text, "basic-triads", placement, melody, scale, 36, 40});
  bt::output_adapter_basic_triads_3v_coverage_cleanup::run_output_adapter_basic_triads_3v_coverage_cleanup_pass(
      voices, 3, {"basic-triads", placement, melody, meta_chords, 0, rc, 28, 40});
  bt::output_adapter_basic_triads_3v_above_cliff_replay::run_basic_triads_3v_above_cliff_replay(
      voices, 3, {above, rc, "basic-triads", placement, melody, 28, 40});
  bt::output_adapter_basic_triads_bass_deshadow::run_basic_triads_bass_deshadow_pass(
      voices, 3, {"basic-triads", melody, roots, 28});
}

// Three shapes, three melodies and five placement and count pairs give 45 runs. The only check is
// that nothing throws; the resulting pitches are not compared, and a pass that looped forever
// would show as a hanging test.
TEST(ThreeVoiceRobustness, HostilePitchesFinishInEveryPlacement) {
  // The value 1e300 is finite, so a finiteness check accepts it, yet adding 12 leaves it
  // unchanged: a loop stepping by octaves towards a bound would never arrive. The last shape has
  // voices of zero, two and one notes, so no position exists in all three.
  const std::vector<std::vector<std::vector<double>>> shapes = {
      {{kNaN, 72, 1e300}, {kInf, -kInf, 60}, {-1e300, 48, kNaN}},
      {{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}, {kNaN, kNaN, kNaN}},
      {{}, {60, 62}, {48}},
  };
  // An ordinary line, a line without one usable pitch, and a single note that is shorter than the
  // three-note voices.
  const std::vector<std::vector<Note>> melodies = {line({72, 74, 76}), line({kNaN, 1e300, -kInf}), line({96})};
  for (const auto& shape : shapes)
    for (const auto& melody : melodies)
      for (const auto& [placement, above] : {std::pair<std::string, std::optional<double>>{"below", std::nullopt},
                                             {"both", std::nullopt},
                                             {"both", 2.0},
                                             {"above", std::nullopt},
                                             {"above", kNaN}})
        EXPECT_NO_THROW(run_all(voices_of(shape), melody, placement, above)) << placement;
}

}  // namespace
