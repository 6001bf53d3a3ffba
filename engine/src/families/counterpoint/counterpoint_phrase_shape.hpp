#pragma once
// The counter-melody's large-scale plan: the tune's phrases, how busy each
// phrase is against the whole tune, a rise-and-fall contour per phrase, a
// short motif from the tune's opening and the anchors that replay it at the
// start of each phrase.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "harmony_core/types.hpp"

namespace harmony_core::engine::counterpoint_phrase_shape {

struct Phrase {
  double start = 0;
  double end = 0;
  friend bool operator==(const Phrase&, const Phrase&) = default;
};

struct PhraseContour {
  double peakPosition = 0.62;  // fraction of the phrase where the line peaks
  double peakHeight = 7;       // semitones
  friend bool operator==(const PhraseContour&, const PhraseContour&) = default;
};

struct Motif {
  std::vector<double> intervals;  // semitone steps between consecutive motif notes
  std::vector<double> durations;  // one per motif note
  friend bool operator==(const Motif&, const Motif&) = default;
};

struct MotifAnchor {
  std::size_t slotIndex = 0;
  double pitch = 0;
  double weight = 18.0;
  friend bool operator==(const MotifAnchor&, const MotifAnchor&) = default;
};

using ContourLookup = std::function<std::optional<double>(double)>;
using AnchorLookup = std::function<std::optional<std::pair<double, double>>(std::size_t)>;

// The first phrase in list order that holds a time (start - 1e-6 <= t <
// end - 1e-6). On phrases in order without overlap, as the segmentation
// gives them, a binary search; on any other list a scan.
class PhraseLocator {
 public:
  explicit PhraseLocator(std::span<const Phrase> phrases);
  std::optional<std::size_t> find(double t) const;
  // Whether every phrase ends no later than the next one starts (so a time lies in one phrase at most).
  bool ordered() const { return ordered_; }

 private:
  std::vector<double> lo_;
  std::vector<double> hi_;
  bool ordered_ = true;
};

// Phrases covering [0, total): the given boundaries strictly inside, else a
// grid of four measures.
std::vector<Phrase> segment_phrases(std::span<const double> boundaries, double total, double beats_per_measure);

// Per phrase, its note density against the whole tune's, as a factor in
// [0.7, 1.6].
std::vector<double> plan_phrase_densities(std::span<const types::Note> melody, std::span<const Phrase> phrases);

// Peaks rising from 7 semitones in the first phrase to 11 in the last.
std::vector<PhraseContour> plan_phrase_contours(std::span<const Phrase> phrases);

// The contour's distance target at a time; none outside every phrase.
ContourLookup contour_target_lookup(std::vector<Phrase> phrases, std::vector<PhraseContour> contours);

// The first two or three notes' steps and durations; none for fewer than two notes.
std::optional<Motif> extract_motif(std::span<const types::Note> melody);

// The nearest scale tone within six semitones, the lower one on a tie; the
// pitch itself when none is that near.
double snap_to_scale(std::span<const double> scale, double pitch);

// The motif laid on consecutive slots from `first_slot`, each note snapped to the scale.
std::vector<MotifAnchor> develop_motif(const Motif& motif, std::size_t first_slot, std::span<const double> scale,
                                       double start_pitch);

// One motif statement at the first slot of each phrase it fits in.
std::vector<MotifAnchor> plan_motif_anchors(const std::optional<Motif>& motif, std::span<const Phrase> phrases,
                                            std::span<const double> slot_starts, std::span<const types::Note> melody,
                                            std::string_view placement, std::span<const double> scale);

// Slot index -> (pitch, weight); a later anchor on the same slot wins.
AnchorLookup motif_anchor_lookup(std::span<const MotifAnchor> anchors);

}  // namespace harmony_core::engine::counterpoint_phrase_shape
