#pragma once
// The tier-1 chord skeleton: its chords, the skeleton result, the options of
// one skeleton run with their merged defaults, the user's pinned chords and
// the small helpers the skeleton stages share.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"

namespace harmony_core::engine::harmonic_skeleton {

// One chord of the skeleton.
struct SkeletonChord {
  double position = 0;     // beat at which the chord starts
  std::string chord;       // roman-numeral symbol relative to the tonic
  std::string function;    // "tonic", "predominant" or "dominant"
  bool isLocked = false;   // fixed by the cadence plan or a user pin
  double melodyFit = 0;    // 0 to 1
  std::string melodyChordTone;  // "root", "third", "fifth", "seventh" or "nonChord"
  std::optional<double> melodyNoteDuration;
  friend bool operator==(const SkeletonChord&, const SkeletonChord&) = default;
};

struct HarmonicSkeletonResult {
  std::vector<SkeletonChord> skeleton;  // ascending by position
  double harmonicRhythm = 0;            // nominal beats between chords
  bool isMinor = false;
  double tonic = 0;  // tonic pitch class; may be NaN (written as null)
  friend bool operator==(const HarmonicSkeletonResult&, const HarmonicSkeletonResult&) = default;
};

// One externally proposed entry: a position and its raw proposal values
// (objects carrying "chord" and "probability"). Its JSON form is the
// two-element list [position, values].
struct NeuralProposal {
  double position = 0;
  std::vector<tsr::json::Value> values;
  friend bool operator==(const NeuralProposal&, const NeuralProposal&) = default;
};

// Externally proposed chords per position; consulted only when enabled.
struct NeuralSkeletonConfig {
  bool enabled = false;  // absent means false; null is refused
  std::optional<double> blendWeight;
  std::optional<std::vector<NeuralProposal>> proposals;
  friend bool operator==(const NeuralSkeletonConfig&, const NeuralSkeletonConfig&) = default;
};

// The options of one skeleton run; every member optional, and the stages
// that read a member apply their own value when it is absent.
struct SkeletonGenerationConfig {
  std::optional<std::string> density;
  std::optional<double> beatsPerChord;
  std::optional<std::string> meter;
  std::optional<bool> useExtensions;
  std::optional<bool> picardyThird;
  std::optional<NeuralSkeletonConfig> neural;
  std::optional<std::string> plannerMode;
  std::optional<bool> allowChromaticChordTargets;
  std::optional<bool> penalizeAlternateRootImplication;
  std::optional<bool> useRealizationAwareSubstitutions;
  std::optional<std::string> realizationAwareSubstitutionIntensity;
  std::optional<bool> heldChordRhythm;
  std::optional<std::string> harmonicPace;
  std::optional<bool> comeHome;
  std::optional<bool> finalNoteChord;
  std::optional<std::vector<cadence_detector::PhraseBoundary>> phrases;
  std::optional<bool> metricalOnsetGuard;
  std::optional<bool> appliedDominants;
  friend bool operator==(const SkeletonGenerationConfig&, const SkeletonGenerationConfig&) = default;
};

// A chord the user pins to a beat.
struct PinnedSkeletonChord {
  std::string chord;
  double position = 0;
  friend bool operator==(const PinnedSkeletonChord&, const PinnedSkeletonChord&) = default;
};

// Length of a bar in quarter-note beats for a meter text such as "6/8";
// 4.0 for any text that is not two plain positive decimal numbers around a
// single slash.
double meter_to_beats_per_bar(std::string_view meter);

inline constexpr double kDefaultBeatsPerChord = 2.0;
inline constexpr double kDefaultBlendWeight = 2.5;

// The configured chord-grid step when it is a positive finite number, else
// the default: a step of zero, below zero or NaN would leave the grid
// without an end or without a direction.
double beats_per_chord_or_default(std::optional<double> beats_per_chord);

// The options shared by the skeleton generators, with their defaults filled
// in.
struct MergedConfig {
  double beatsPerChord = kDefaultBeatsPerChord;
  double blendWeight = kDefaultBlendWeight;
  std::string density = "normal";
  std::string meter = "4/4";
  std::string plannerMode = "greedy-local-fill";
  std::string realizationAwareSubstitutionIntensity = "moderate";
  std::optional<std::vector<NeuralProposal>> proposals;  // carried even when the block is disabled
  bool useExtensions = false;
  bool picardyThird = false;
  bool neuralEnabled = false;
  bool allowChromaticChordTargets = false;
  bool penalizeAlternateRootImplication = false;
  bool useRealizationAwareSubstitutions = false;
  friend bool operator==(const MergedConfig&, const MergedConfig&) = default;
};

// Fills the defaults of the shared options. The pace keys, the melody-aligned
// switches and "phrases" are not merged; their stages read the configuration
// themselves.
MergedConfig merge_config(const SkeletonGenerationConfig& config);

// Largest chord grid the segment skeleton accepts.
inline constexpr std::size_t kMaxChordGridPositions = 100000;

// Number of positions of the segment skeleton's chord grid: one every
// (merged) `beatsPerChord` beats from the first note's start while the
// melody's end lies beyond. Counting stops at kMaxChordGridPositions + 1,
// which stands for every larger grid (a step too small to advance a far
// position would never end).
std::size_t chord_grid_size(std::span<const types::Note> melody, const SkeletonGenerationConfig& config);

// Refuses a chord grid of more than kMaxChordGridPositions positions.
tsr::Status check_chord_grid_size(std::span<const types::Note> melody, const SkeletonGenerationConfig& config);

// Most melody notes a request may hold. Past the chord grid's bound, which
// counts the beats a melody spans, the notes within them count too: many
// notes at one beat, or a dense line, make a plan of one position per note,
// and the stages after it weigh every one.
inline constexpr std::size_t kMaxMelodyNotes = 100000;

// Refuses a melody of more than kMaxMelodyNotes notes.
tsr::Status check_melody_size(std::span<const types::Note> melody);

// Refuses more phrase boundaries than the melody has notes (each phrase ends
// on a note of its own, so no melody has more; every boundary may make a
// cadence, and the plan weighs each one), then a boundary past the end of the
// melody (its cadence chords would sound after the melody, as far out as it
// lies) or without a position. Without notes there is no plan to bound.
tsr::Status check_phrases(std::span<const types::Note> melody,
                          std::span<const cadence_detector::PhraseBoundary> phrases);

// Root pitch class in [0, 12) of a chord symbol in the key of `tonic`; a
// symbol outside the vocabulary counts as the major triad on the tonic.
double chord_root_pc(std::string_view chord, double tonic);

// Chord symbol to weight, in insertion order, one entry per symbol.
class OrderedChordMap {
 public:
  using Entry = std::pair<std::string, double>;

  // Replaces the weight of `chord`, or appends it.
  void set(std::string_view chord, double value);
  const double* find(std::string_view chord) const;
  double* find(std::string_view chord);

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  friend bool operator==(const OrderedChordMap&, const OrderedChordMap&) = default;

 private:
  std::vector<Entry> entries_;
};

// Position to value, in insertion order, one entry per key. Keys match
// exactly: -0 is stored as 0 and a NaN key never matches.
template <class V>
class OrderedF64Map {
 public:
  using Entry = std::pair<double, V>;

  // Replaces the value under `key` in its place, or appends it.
  void set(double key, V value) {
    key = normalized(key);
    if (V* existing = find(key)) {
      *existing = std::move(value);
      return;
    }
    entries_.emplace_back(key, std::move(value));
  }
  const V* find(double key) const {
    key = normalized(key);
    for (const Entry& e : entries_) {
      if (e.first == key) return &e.second;
    }
    return nullptr;
  }
  V* find(double key) {
    key = normalized(key);
    for (Entry& e : entries_) {
      if (e.first == key) return &e.second;
    }
    return nullptr;
  }

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  friend bool operator==(const OrderedF64Map&, const OrderedF64Map&) = default;

 private:
  static double normalized(double key) { return key == 0 ? 0.0 : key; }
  std::vector<Entry> entries_;
};

}  // namespace harmony_core::engine::harmonic_skeleton

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::harmonic_skeleton::SkeletonChord> {
  using T = harmony_core::engine::harmonic_skeleton::SkeletonChord;
  static constexpr std::string_view name = "struct SkeletonChord";
  static constexpr auto fields = std::make_tuple(
      field("position", &T::position), field("chord", &T::chord), field("function", &T::function),
      field("isLocked", &T::isLocked), field("melodyFit", &T::melodyFit),
      field("melodyChordTone", &T::melodyChordTone), field("melodyNoteDuration", &T::melodyNoteDuration));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::harmonic_skeleton::HarmonicSkeletonResult> {
  using T = harmony_core::engine::harmonic_skeleton::HarmonicSkeletonResult;
  static constexpr std::string_view name = "struct HarmonicSkeletonResult";
  static constexpr auto fields =
      std::make_tuple(field("skeleton", &T::skeleton), field("harmonicRhythm", &T::harmonicRhythm),
                      field("isMinor", &T::isMinor), field("tonic", &T::tonic));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::harmonic_skeleton::NeuralProposal> {
  using T = harmony_core::engine::harmonic_skeleton::NeuralProposal;
  static constexpr std::string_view name = "tuple";
  static constexpr auto fields = std::make_tuple(field("position", &T::position), field("values", &T::values));
  static constexpr auto array_form = ArrayForm::Tuple;
};

template <>
struct RecordDef<harmony_core::engine::harmonic_skeleton::NeuralSkeletonConfig> {
  using T = harmony_core::engine::harmonic_skeleton::NeuralSkeletonConfig;
  static constexpr std::string_view name = "struct NeuralSkeletonConfig";
  static constexpr auto fields = std::make_tuple(defaulted_field("enabled", &T::enabled),
                                                 field("blendWeight", &T::blendWeight),
                                                 field("proposals", &T::proposals));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::harmonic_skeleton::SkeletonGenerationConfig> {
  using T = harmony_core::engine::harmonic_skeleton::SkeletonGenerationConfig;
  static constexpr std::string_view name = "struct SkeletonGenerationConfig";
  static constexpr auto fields = std::make_tuple(
      field("density", &T::density), field("beatsPerChord", &T::beatsPerChord), field("meter", &T::meter),
      field("useExtensions", &T::useExtensions), field("picardyThird", &T::picardyThird),
      field("neural", &T::neural), field("plannerMode", &T::plannerMode),
      field("allowChromaticChordTargets", &T::allowChromaticChordTargets),
      field("penalizeAlternateRootImplication", &T::penalizeAlternateRootImplication),
      field("useRealizationAwareSubstitutions", &T::useRealizationAwareSubstitutions),
      field("realizationAwareSubstitutionIntensity", &T::realizationAwareSubstitutionIntensity),
      field("heldChordRhythm", &T::heldChordRhythm), field("harmonicPace", &T::harmonicPace),
      field("comeHome", &T::comeHome), field("finalNoteChord", &T::finalNoteChord), field("phrases", &T::phrases),
      field("metricalOnsetGuard", &T::metricalOnsetGuard), field("appliedDominants", &T::appliedDominants));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::harmonic_skeleton::PinnedSkeletonChord> {
  using T = harmony_core::engine::harmonic_skeleton::PinnedSkeletonChord;
  static constexpr std::string_view name = "struct PinnedSkeletonChord";
  static constexpr auto fields = std::make_tuple(field("chord", &T::chord), field("position", &T::position));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json

