#pragma once
// The built-in chord prior: unigram and bigram probabilities of chord states
// ("7:maj", "9:min", ...: root degree above the tonic, ':' and the quality
// "maj", "min", "dim" or "aug"), learned from a corpus and shipped as a JSON
// text inside the library. The scores are natural logarithms of the stored
// probabilities, with a fixed floor for states the tables do not list. The
// text is parsed once per process, on first use, and then only read.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"

namespace harmony_core::engine::chord_prior {

// One chord as the scores take it.
struct PriorChord {
  double degree = 0;     // root above the tonic; any value, brought into 0 to 11
  std::string quality;   // "maj", "min", "dim" or "aug"; other words match no state
  friend bool operator==(const PriorChord&, const PriorChord&) = default;
};

// The parsed prior: state -> probability, and state -> following state -> probability.
struct PriorTables {
  std::unordered_map<std::string, double> uni;
  std::unordered_map<std::string, std::unordered_map<std::string, double>> bi;
};

// Probability used when a lookup finds no entry or one that is not above zero.
inline constexpr double kProbabilityFloor = 0.0001;

// The built-in JSON text.
std::string_view builtin_prior_text();
// Reads a prior text of the built-in form {"uni": {...}, "bi": {...}}.
tsr::Result<PriorTables> parse_prior_tables(std::string_view text);
// Reads a prior text in the compact form the built-in text is generated in
// (no whitespace, no escapes in state names, numbers as plain decimals); gives
// the same tables parse_prior_tables gives for such a text, and nothing for a
// text outside that form or one that lists a state twice in the same map.
std::optional<PriorTables> read_compact_prior_tables(std::string_view text);
// The built-in tables, parsed on first use (thread-safe).
const PriorTables& prior_tables();
// The built-in unigram table alone, read on first use without the bigram
// rows (the strength score needs no more); the same map as prior_tables().uni.
const std::unordered_map<std::string, double>& prior_unigrams();

// The chord's state text: the degree brought into 0 to 11 (a whole number
// without fraction digits, otherwise its shortest decimal form; "NaN" when
// not finite), ':' and the quality.
std::string prior_state_key(const PriorChord& chord);

// ln of the chord's unigram probability, or ln of the floor.
double chord_strength_score(const PriorChord& chord);
// ln of P(next | previous), or ln of the floor.
double chord_transition_score(const PriorChord& previous, const PriorChord& next);

}  // namespace harmony_core::engine::chord_prior

template <>
struct tsr::json::RecordDef<harmony_core::engine::chord_prior::PriorChord> {
  using T = harmony_core::engine::chord_prior::PriorChord;
  static constexpr std::string_view name = "struct PriorChord";
  static constexpr auto fields = std::make_tuple(field("degree", &T::degree), field("quality", &T::quality));
  static constexpr ArrayForm array_form = ArrayForm::Exact;
};
