#pragma once
// Whole-voicing voice generation: chooses one voicing per planned chord with
// the Viterbi search and returns the harmony voices.
//
// The preparation step builds, for every chord of the tier-1 skeleton, the
// candidate voicings that respect the voice ranges, the melody note sounding
// there and the style's placement. Every filter step keeps the list as it was
// when its result would be empty, so a position has no candidates only when
// its generator produced none.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harmony_core/draw.hpp"
#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"
#include "planning/tier1_types.hpp"
#include "request/style_profiles.hpp"
#include "tessiro/result.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::generate_voices {

using tier2_types::VoiceRange;
using tier2_types::VoicingNode;

// Ranges of the voices by index when the request gives none; later voices
// take kLaterVoiceRange.
inline constexpr VoiceRange kDefaultVoiceRanges[] = {{60, 79}, {55, 74}, {48, 67}, {40, 60}, {36, 55}, {33, 52}};
inline constexpr VoiceRange kLaterVoiceRange{48, 72};

// Lowers each upper bound (from the second voice down) so that it lies at
// least 2 below the bound above it, but never below its own lower bound.
// Applies only from three ranges and a voice count of 3 up.
std::vector<VoiceRange> enforce_range_separation(std::span<const VoiceRange> ranges, double voice_count);

// The ranges moved towards the zone's melody median and kept inside 40..84;
// unchanged for "middle", unknown zones, no zone, or a move that would close
// a range.
std::vector<VoiceRange> apply_register_zone_placement(std::span<const VoiceRange> ranges,
                                                      const std::optional<tier1_types::RegisterZone>& zone);

// The voicings whose every pitch class is allowed (all of them when nothing
// is listed), in input order.
std::vector<VoicingNode> filter_voicings_to_scale(std::span<const VoicingNode> voicings,
                                                  std::span<const double> allowed_pitch_classes);

// The voicings whose first pitch is consonant with the melody, narrowed to
// octaves and fifths when any are; empty when none is consonant.
std::vector<VoicingNode> select_single_voice_phrase_end_voicings(double melody_pitch,
                                                                 std::span<const VoicingNode> voicings);

// Single-pitch voicings on one side of the melody, between the minimum and
// maximum distance, inside the range when that leaves any, in the scale,
// nearest to the melody first.
std::vector<VoicingNode> generate_single_voice_placement_fallback(double melody_pitch, double min_distance,
                                                                  double max_distance, double beat,
                                                                  std::span<const double> scale_pitch_classes,
                                                                  std::string_view side, const VoiceRange& range,
                                                                  std::string_view chord_symbol);

// Fraction (0 at the phrase start, 1 at its end) of time t within the phrase
// that holds it; negative before the first boundary, 0 for an empty phrase.
// Without boundaries, one "strong" boundary at 0 stands for the whole melody.
double phrase_fraction(double t, std::span<const cadence_detector::PhraseBoundary> phrases,
                       std::span<const types::Note> melody);

// Whether any of a list of beats lies within a tolerance of a beat: the
// answer of a scan of the list, found by binary search.
class NearBeats {
 public:
  explicit NearBeats(std::span<const double> beats);
  // Some beat e of the list with |e - b| < tolerance.
  bool any_within(double b, double tolerance) const;
  // Some beat e of the list with |e - b| <= tolerance.
  bool any_within_or_at(double b, double tolerance) const;

 private:
  template <class Near>
  bool any_near(double b, Near near) const;

  std::vector<double> beats_;
  bool scan_ = false;  // a NaN among the beats: they stay unsorted and are scanned
};

// A planned cadence within 0.01 of the beat, or a metric checkpoint of the
// melodic-line settings (beats [0, 2] of a 4-beat measure by default).
bool is_melodic_line_checkpoint(const cadence_detector::CadencePlanResult& plan,
                                const std::optional<style_profiles::MelodicLineConfig>& config, double beat);
// The same with the cadence positions of a plan (cadence_positions) made
// into NearBeats once, for a call per planned chord.
std::vector<double> cadence_positions(const cadence_detector::CadencePlanResult& plan);
bool is_melodic_line_checkpoint(const NearBeats& cadences, const std::optional<style_profiles::MelodicLineConfig>& config,
                                double beat);

// What the search needs per planned chord. Positions with equal candidates
// share one list: a list carries the beat of the first position that uses
// it, and the search gives the chosen voicing its own position's beat.
struct PreparedPositions {
  std::vector<VoiceRange> workingRanges;  // after separation, before any zone shift
  std::vector<bool> strongBeat;
  std::vector<bool> phraseEnd;
  std::vector<bool> checkpoint;
  std::vector<std::vector<VoicingNode>> lists;  // the distinct candidate lists
  std::vector<std::size_t> listOfPosition;      // per position, the index of its list
  // The candidates of position i.
  const std::vector<VoicingNode>& candidates(std::size_t i) const;
};

// Ranges, flags and filtered candidates of every chord of the input's skeleton.
PreparedPositions prepare_positions(const tier2_types::Tier2Input& input);

// The candidate pairs the search scores: for every position after the
// first, its candidates times those of the position before.
std::uint64_t search_pairs(const PreparedPositions& prepared);

// Writes all harmony voices at once: one voicing per planned chord, chosen
// by the Viterbi search with relaxation allowed up to the interval fallback.
// The only random draw is the search's end-state draw. Fails, before the
// search, only when its pairs would take the request over its work budget.
tsr::Result<tier2_types::Tier2Output> generate_voices(const tier2_types::Tier2Input& input,
                                                      stochastic_sampling::Draw& draw,
                                                      const std::function<double()>& clock);

}  // namespace harmony_core::engine::generate_voices
