#pragma once
// Detectors of the fault census that judge the harmony parts against the
// tune: motion with the tune and the priced moves of the parts, clashes with
// the tune and their embellishment classes, shadows and cross relations.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "stage/faults.hpp"
#include "stage/members.hpp"

namespace harmony_core::engine::voice_leading_stage::faults {

using model::PitchClass;

// ---- Tune motion and priced moves ----

struct MotionMarks {
  bool similar = false;
  bool unturned = false;
  bool repeat = false;
};
MotionMarks tune_motion_marks(std::optional<double> tune_previous, std::optional<double> tune_current,
                              std::optional<double> previous, std::optional<double> current,
                              std::optional<double> next);

struct TuneMotion {
  std::uint64_t similar = 0;
  std::uint64_t unturned = 0;
  std::uint64_t repeats = 0;
  std::uint64_t perfects = 0;
};
TuneMotion tune_motion(const SongView& song, std::span<const Part> parts, std::size_t first, std::size_t last);

struct PricedMoves {
  std::uint64_t zigzags = 0;
  std::uint64_t thin_triads = 0;
  std::uint64_t bass_gaps = 0;
};
PricedMoves priced_moves(const SongView& song, std::span<const Part> parts, std::size_t first, std::size_t last);
std::uint64_t still_onsets(const SongView& song, std::span<const Part> parts, std::size_t first, std::size_t last);

// ---- Tune clashes and shadows ----

// Previous, current and next pitch of one voice around an onset.
struct Neighbourhood {
  std::optional<double> previous;
  std::optional<double> current;
  std::optional<double> next;
};

// The tune-clash line's consonances and its four switches.
struct ClashRule {
  std::optional<std::span<const std::int64_t>> consonances;  // borrowed from the scope
  bool tune_motion_line = false;
  bool nearest_only = false;
  bool chord_tones_exempt = false;
  bool semitones_only = false;
  static ClashRule of(const Scope& scope);
};

// One of "fault", "tunePassing", "tuneNeighbor", "tuneSuspension",
// "tuneAppoggiatura", "tuneEscape", "tuneAnticipation",
// "partPassingNeighbor", "partSuspension", "bothPassing"; none for no clash.
using ClashClass = std::optional<std::string_view>;

ClashClass tune_clash_kind(const Neighbourhood& tune, const Neighbourhood& part, std::span<const PitchClass> tones,
                           std::optional<std::span<const PitchClass>> next_tones, bool on_beat,
                           std::uint16_t scale_mask, bool fourth_rule);
std::vector<ClashClass> tune_clash_kinds(const ClashRule& rule, const Neighbourhood& tune,
                                         std::span<const Neighbourhood> parts, std::span<const PitchClass> tones,
                                         std::optional<PitchClass> root,
                                         std::optional<std::span<const PitchClass>> next_tones, bool on_beat,
                                         std::uint16_t scale_mask);
// (clashes classed "fault", clashes of any other class), from one onset
// before the range.
std::pair<std::uint64_t, std::uint64_t> tune_clashes(const SongView& song, std::span<const Part> parts,
                                                     std::size_t from, std::size_t to, std::uint16_t scale_mask,
                                                     const ClashRule& rule);
std::uint64_t tune_unshadowed(const SongView& song, std::span<const Part> parts, std::size_t from, std::size_t to,
                              std::span<const std::int64_t> interval_classes);
// (pitch at o - 1, pitch at o) per part; none where the part is silent.
bool tune_shadowed(double tune_previous, double tune_current,
                   std::span<const std::optional<std::pair<double, double>>> parts,
                   std::span<const std::int64_t> interval_classes);
std::uint64_t tune_octave_shadows(const SongView& song, std::span<const Part> parts, std::size_t from, std::size_t to);
std::uint64_t tune_cross_relations(const SongView& song, std::span<const Part> parts, std::size_t from, std::size_t to);
std::optional<std::pair<std::size_t, double>> top_above_tune(const SongView& song, std::span<const Part> parts,
                                                             std::size_t onset);
std::uint64_t top_frozen(const SongView& song, std::span<const Part> parts, std::size_t from, std::size_t to);
std::uint64_t careful_unisons(const SongView& song, std::span<const Part> parts, std::size_t from, std::size_t to);

// (is perfect, rounded part - tune).
std::pair<bool, double> tune_perfect(double tune_pitch, double part_pitch);
bool second_below_hit(std::span<const PitchClass> tones, double tune_pitch, double part_pitch);
bool r2_takes_tritone(const Scope& scope, PitchClass key, double from, double to);

}  // namespace harmony_core::engine::voice_leading_stage::faults
