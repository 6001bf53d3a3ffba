#pragma once
// The fault record of a passage, its run score, the fault lines a run
// judges in their tie order, and the admittance of a candidate's record
// against the current one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "stage/scope.hpp"

namespace harmony_core::engine::voice_leading_stage::faults {

using context::Scope;

// 49 counters in their fixed order; the three tune-stage counters
// `partRepeats`, `tunePerfects` and `tuneUnshadowed` have no line name.
struct Faults {
  std::uint64_t parallels = 0;
  std::uint64_t spacing = 0;
  std::uint64_t leapsOverOctave = 0;
  std::uint64_t leapsLargeNoDirectionChange = 0;
  std::uint64_t lowInterval = 0;
  std::uint64_t offSplit = 0;
  std::uint64_t crossings = 0;
  std::uint64_t overlaps = 0;
  std::uint64_t secondBelowEmbellishment = 0;
  std::uint64_t thirds = 0;
  std::uint64_t sixFours = 0;
  std::uint64_t unclassifiedSixFours = 0;
  std::uint64_t firstOrLastSixFour = 0;
  std::uint64_t leadingToneDoubled = 0;
  std::uint64_t chordalSeventhDoubled = 0;
  std::uint64_t dissonantLeaps = 0;
  std::uint64_t parallelsByVoice = 0;
  std::uint64_t partCrossingsOuter = 0;
  std::uint64_t partCrossingsInner = 0;
  std::uint64_t hiddenPerfectsOuterBothLeap = 0;
  std::uint64_t hiddenPerfectsOuterUpperLeap = 0;
  std::uint64_t tendencyOuter = 0;
  std::uint64_t augmentedLeaps = 0;
  std::uint64_t augmentedSeconds = 0;
  std::uint64_t diminishedLeapsUnrecovered = 0;
  std::uint64_t diminishedLeapsRecovered = 0;
  std::uint64_t dissonantLeapsUnrecovered = 0;
  std::uint64_t dissonantLeapsRecovered = 0;
  std::uint64_t secondsAbove = 0;
  std::uint64_t outOfRange = 0;
  std::uint64_t leapSizeGrade = 0;
  std::uint64_t semitoneRoughness = 0;
  std::uint64_t carefulSteps = 0;
  std::uint64_t carefulUnisons = 0;
  std::uint64_t tuneClashes = 0;
  std::uint64_t tuneClashesExempt = 0;
  std::uint64_t tuneSimilarMotion = 0;
  std::uint64_t leapsUnturned = 0;
  std::uint64_t partRepeats = 0;
  std::uint64_t tunePerfects = 0;
  std::uint64_t tuneUnshadowed = 0;
  std::uint64_t chordMembersMissing = 0;
  std::uint64_t tuneForeignDoubled = 0;
  std::uint64_t tuneCrossRelation = 0;
  std::uint64_t zigzags = 0;
  std::uint64_t thinTriads = 0;
  std::uint64_t bassGaps = 0;
  std::uint64_t stillOnsets = 0;
  std::uint64_t leapPairs = 0;

  // The counter of a line name ("augmentedA2" answers `augmentedSeconds`);
  // 0 for any other name.
  std::uint64_t get(std::string_view name) const;
  // The counter at position `index` (0 to 48).
  std::uint64_t at(std::size_t index) const;
  // get(name) for the line at `index` of the applicable-line sequence,
  // without comparing names.
  std::uint64_t line_at(std::size_t index) const;
  // One number, lower is better; saturating where the sum would overflow.
  std::uint64_t rule_score(const Scope& scope) const;
  std::uint64_t search_trigger(const Scope& scope) const { return rule_score(scope); }

  // Whether this (candidate) record is admitted against `current`.
  bool admitted_standard_with(const Faults& current, const Scope& scope, bool clause) const;
  bool admitted_standard(const Faults& current, const Scope& scope) const;
  bool admitted(const Faults& current, const Scope& scope) const;
  bool admitted_without_clause(const Faults& current, const Scope& scope) const;
  // The dissonant-leap-for-mud trade.
  bool mud_allowed(const Faults& current, const Scope& scope) const;

  friend bool operator==(const Faults&, const Faults&) = default;
};

inline constexpr std::size_t kCounters = 49;

// Adds without wrapping past the largest value.
inline void add(std::uint64_t& counter, std::uint64_t amount) {
  counter = counter > UINT64_MAX - amount ? UINT64_MAX : counter + amount;
}

// (authority class 0..3, hard kind 0..2) of a line under the scope.
struct Authority {
  std::uint8_t cls = 3;
  std::uint8_t hard_kind = 2;
  friend bool operator==(const Authority&, const Authority&) = default;
};
Authority authority(std::string_view line, const Scope& scope);

// The fault lines of a run in tie order.
std::vector<std::string_view> applicable_lines(const Scope& scope);

// Visits the lines of `applicable_lines` in order without building a list;
// stops when `visit` answers false.
template <class Visit>
void applicable_lines_iter(const Scope& scope, Visit&& visit);
// The same visit with each line's place in the sequence: visit(index, name).
template <class Visit>
void applicable_line_places_iter(const Scope& scope, Visit&& visit);

namespace detail {
inline constexpr std::array<std::string_view, 40> kLineSequence = {
    "parallels",         "spacing",          "leapsOverOctave",          "leapsLargeNoDirectionChange",
    "lowInterval",       "offSplit",         "crossings",                "overlaps",
    "secondBelowEmbellishment", "thirds",    "sixFours",                 "unclassifiedSixFours",
    "firstOrLastSixFour", "leadingToneDoubled", "secondsAbove",          "outOfRange",
    "dissonantLeaps",    "semitoneRoughness", "parallelsByVoice",        "partCrossingsOuter",
    "partCrossingsInner", "hiddenPerfectsOuterBothLeap", "hiddenPerfectsOuterUpperLeap", "tendencyOuter",
    "augmentedLeaps",    "diminishedLeapsUnrecovered", "diminishedLeapsRecovered", "augmentedSeconds",
    "dissonantLeapsUnrecovered", "dissonantLeapsRecovered", "chordalSeventhDoubled", "carefulSteps",
    "carefulUnisons",    "chordMembersMissing", "tuneForeignDoubled",    "tuneCrossRelation",
    "tuneClashes",       "tuneClashesExempt", "tuneSimilarMotion",       "leapsUnturned"};
// Whether candidate `index` of the sequence is a line of the scope.
bool line_applies(std::size_t index, const Scope& scope);
// Faults::rule_score computed with saturating sums and products at every
// step (rule_score sums wide and caps once).
std::uint64_t saturating_rule_score(const Faults& f, const Scope& scope);
}  // namespace detail

template <class Visit>
void applicable_line_places_iter(const Scope& scope, Visit&& visit) {
  for (std::size_t i = 0; i < detail::kLineSequence.size(); ++i) {
    if (detail::line_applies(i, scope) && !visit(i, detail::kLineSequence[i])) return;
  }
}

template <class Visit>
void applicable_lines_iter(const Scope& scope, Visit&& visit) {
  applicable_line_places_iter(scope, [&](std::size_t, std::string_view line) { return visit(line); });
}

// Faults::rule_score under one scope as one weighted sum of the counters.
// The score only adds counters times the scope's prices, so it is linear in
// the record: the weights are found once, a few counters at a time, each
// probe's counters far enough apart in value that their weights cannot mix
// in the sum. Where the weights add to less than 2^32, as the scope's
// prices make them, the sum stays in 64 bits while every counter is below
// 2^32; any other record, or scope, is scored by rule_score.
class ScoreWeights {
 public:
  explicit ScoreWeights(const Scope& scope);
  std::uint64_t operator()(const Faults& f) const;
  // The weight of the counter at position `index` (as Faults::at).
  std::uint64_t weight(std::size_t index) const { return weights_[index]; }

 private:
  const Scope& scope_;
  // Each below 2^32, in a word of its own so that two are read at a time.
  alignas(16) std::array<std::uint64_t, kCounters> weights_{};
  bool summed_ = false;  // the weights add to less than 2^32
};

// The refusals `admitted` makes whatever the rest of the candidate's record
// holds: a line of the scope that refuses outright when it is worse than the
// current record's (a hard kind, or the top class while the hard lines are
// not tolerated; the deferred outer hidden perfects excepted), and under the
// hard-line mode that bars them, more augmented seconds. Counters only add
// to a record, so what refuses a record refuses every record no counter of
// which is lower: a lower bound of a census settles the refusal early.
class OutrightRefusal {
 public:
  explicit OutrightRefusal(const Scope& scope);
  // Whether admitted (and admitted_standard, admitted_without_clause) refuses
  // every record counter-wise at least `lower` against `current`.
  bool refuses(const Faults& lower, const Faults& current) const;

 private:
  std::array<std::uint64_t Faults::*, detail::kLineSequence.size()> lines_{};
  std::size_t count_ = 0;
  bool seconds_barred_ = false;
  bool mud_trade_ = false;
};

}  // namespace harmony_core::engine::voice_leading_stage::faults
