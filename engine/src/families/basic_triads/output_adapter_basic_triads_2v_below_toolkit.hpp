#pragma once
// The shared toolkit of the basic-triads cleanup of two voices below the
// melody (voice 0 upper, voice 1 lower): register floors by melody band,
// octave placements, the candidate list of one voice with its sort key, the
// soundness test of a pair, the pair cost and the two callbacks of the
// sequence optimizer. All functions are pure; lower costs are better.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "repair/chord_bed_below_pair_spread_profile.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_below_toolkit {

using chord_bed_below_pair_spread_profile::ChordBedBelowPairSpreadProfile;

// The profile's fields as this pass reads them: firstGaps upper gaps,
// secondGaps lower gaps, thirdGaps pair gaps, firstCeiling upper gap limit,
// secondCeiling lower gap limit, thirdCeiling upper high limit.
ChordBedBelowPairSpreadProfile default_below_pair_profile();

// What the pass fixes once per call.
struct BelowContext {
  ChordBedBelowPairSpreadProfile profile;
  double harmonyMinPitchUpper = 0;
  double harmonyMinPitchBass = 0;
  std::array<double, 2> voiceCeilings{0, 0};  // upper, lower
  std::optional<std::vector<double>> scalePitchClasses;
};

// The chord of one position: pitch classes (the second is the third), root, fifth.
struct BelowChordTones {
  std::vector<double> pcs;
  std::optional<double> root;
  std::optional<double> fifth;
};

// The steps around a voice's current pitch that its candidate list tries, in order.
inline constexpr std::array<double, 20> kBelowCandidateOffsets = {-12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                                                  1,   2,   3,  4,  5,  7,  8,  9,  10, 12};

// The lowest pitch voice v (0 upper, 1 lower) may take under melody m.
double below_band_floor(const BelowContext& ctx, std::size_t v, double m);

// The pitch class c placed in the five octaves around register r, lowest first.
std::array<double, 5> octave_placements(double c, double r);

double below_candidate_sort_key(std::size_t v, double x, double c0, double m, const BelowChordTones& tones,
                                const ChordBedBelowPairSpreadProfile& profile);

// At most 16 pitches, never empty.
std::vector<double> below_voice_candidates(std::size_t v, double c0, double m, const BelowChordTones& tones,
                                           const BelowContext& ctx);

bool melody_blocks_third(double m, std::span<const double> pcs);

bool is_sound_below_pair(double u, double l, double m, std::span<const double> pcs, const BelowContext& ctx);

// Cost of (u, l) measured against the pair (pu, pl) as it stood before the change.
double below_pair_cost(std::pair<double, double> pair, std::pair<double, double> reference,
                       const BelowChordTones& tones, double m, const BelowContext& ctx);

// The stack scores of pairs met so far under one chord and melody class:
// by the pair's classes (whole ones only), which voice is higher and which
// voices hold their reference pitch, since nothing else of the pair, of the
// reference or of the melody reaches the score.
struct BelowStackScores {
  static constexpr std::size_t kKeys = 12 * 12 * 8;
  std::array<double, kKeys> scores;
  std::bitset<kKeys> known;
};

// Stack scores kept across the positions of one pass, one table per chord,
// melody class and blocked-third answer met (up to a fixed number of them).
class BelowStackScoreMemo {
 public:
  // The table for that chord under a melody of that class, or none once the
  // memo is full.
  BelowStackScores* find(const BelowChordTones& tones, double melody_class, bool third_blocked);

 private:
  struct Entry {
    std::vector<double> pcs;
    std::optional<double> root;
    std::optional<double> fifth;
    double melodyClass = 0;
    bool thirdBlocked = false;
    std::unique_ptr<BelowStackScores> scores;
  };
  static constexpr std::size_t kMaxEntries = 256;
  std::vector<Entry> entries_;
};

// below_pair_cost at one position against one reference pair, for the
// searches that price every pair of two candidate lists: what a pitch gives
// to the cost in its own voice is worked out once per pitch, and each pair
// adds those parts in the order below_pair_cost adds them, so a pair costs
// exactly what below_pair_cost gives (and counts the same work).
class BelowPairCosts {
 public:
  // The part of one pitch in one voice.
  struct Voice {
    double pitch = 0;
    double pitchClass = 0;
    double gapTerm = 0;  // the pair gap's share of this voice
    std::array<double, 12> addends{};
    std::size_t addendCount = 0;
  };

  // With a memo, the stack scores are read from and kept in its table for
  // the chord and the melody's class; the costs are the same.
  BelowPairCosts(std::pair<double, double> reference, const BelowChordTones& tones, double m, const BelowContext& ctx,
                 BelowStackScoreMemo* memo = nullptr);
  BelowPairCosts(const BelowPairCosts&) = delete;
  BelowPairCosts& operator=(const BelowPairCosts&) = delete;
  Voice upper(double u) const { return voice(0, u); }
  Voice lower(double l) const { return voice(1, l); }
  double cost(const Voice& upper, const Voice& lower) const;
  double cost(std::pair<double, double> pair) const { return cost(upper(pair.first), lower(pair.second)); }
  // What one call of cost adds to the work counters, all of it to the
  // blocking tests' counter: a search that keeps the costs it priced counts
  // this again where it reads one back.
  std::uint64_t counted_per_cost() const;

 private:
  Voice voice(std::size_t v, double p) const;
  double stack_score(const Voice& upper, const Voice& lower) const;

  std::pair<double, double> reference_;
  const BelowChordTones& tones_;
  double m_;
  const BelowContext& ctx_;
  double melodyClass_;
  bool melodyInChord_;
  bool blocks_;
  bool countsBlockerTest_;
  bool thirdBlocked_;  // the stack score's blocked-third test
  std::optional<double> thirdClass_;
  std::optional<double> fifthClass_;
  // The stack scores met so far: the memo's table, or this one's own.
  mutable BelowStackScores ownScores_;
  BelowStackScores* scores_;
};

// One optimised position.
struct BelowSeqState {
  BelowChordTones tones;
  double melody = 0;
  double upper = 0;  // the current pair
  double lower = 0;
  std::vector<std::pair<double, double>> pairs;  // candidate (upper, lower) pairs
};

double below_pair_node_cost(const BelowContext& ctx, std::span<const BelowSeqState> states, std::size_t k, double x);

// Between candidate x of state k - 1 and candidate y of state k.
double below_pair_transition_cost(const BelowContext& ctx, std::span<const BelowSeqState> states, std::size_t k,
                                  double x, double y);

// The same between pair `from` under melody m1 and pair `to` under m2.
double below_pair_step_cost(const BelowContext& ctx, std::pair<double, double> from, double m1,
                            std::pair<double, double> to, double m2);

// A bound no step cost falls below (NaN aside), for the search that passes
// over the predecessors that cannot win.
double below_pair_step_floor(const BelowContext& ctx);

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_below_toolkit
