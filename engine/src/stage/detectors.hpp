#pragma once
// Detectors of the fault census that read the harmony parts against the
// planned chords (members, doublings, tendency tones, six-fours at the
// edges) and against their own motion between onsets (parallels, hidden
// outer perfects, crossings, leaps and their spelling).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stage/faults.hpp"
#include "stage/members.hpp"

namespace harmony_core::engine::voice_leading_stage::faults {

using model::PitchClass;
using model::PlannedChord;

// ---- Chord members, doublings and tendency tones ----

void register_into(std::span<const VoicePitch> vertical, std::vector<double>& out);
// Adjacent pairs above the lowest more than an octave apart.
std::uint64_t spacing_of_register(std::span<const double> reg);

// rootMissing, thirdMissing, seventhMissing, singlePartMissing.
using MemberFlags = std::array<std::uint8_t, 4>;
MemberFlags chord_members_missing(std::span<const double> part_pitches, std::span<const PitchClass> tones,
                                  std::optional<PitchClass> root, double tune_pitch, bool root_only);
// (members missing, foreign doublings) over the onsets first..last.
std::pair<std::uint64_t, std::uint64_t> chord_member_counts(const SongView& song, std::span<const Part> parts,
                                                            std::size_t first, std::size_t last,
                                                            bool members_root_only, bool single_part_embellish_exempt,
                                                            bool member_span_rule, std::uint16_t scale_mask);
std::uint64_t tendency_outer_at(const SongView& song, std::span<const Part> parts, std::size_t onset);
bool edge_six_fours(const SongView& song, std::span<const Part> parts, std::size_t onset);
bool is_planned_v7(const SongView& song, std::size_t onset);
std::optional<PitchClass> chordal_seventh_pc(const PlannedChord& chord);
bool dominant_flat_nine(std::span<const PitchClass> tones, std::optional<PitchClass> root);

// ---- Motion ----

std::uint64_t rank_parallels(std::span<const double> previous, std::span<const double> current);
std::uint64_t rank_parallels_in(std::span<const double> previous, std::span<const double> current, bool octaves_only);
std::uint64_t identity_parallels(std::span<const VoicePitch> previous, std::span<const VoicePitch> current);
std::uint64_t identity_parallels_in(std::span<const VoicePitch> previous, std::span<const VoicePitch> current,
                                    bool octaves_only);
std::uint64_t parallels_by_voice_at(const SongView& song, std::span<const Part> parts, std::size_t t);
// (both-leap, upper-leap), each 0 or 1.
std::pair<std::uint64_t, std::uint64_t> hidden_outer_at(std::span<const VoicePitch> previous,
                                                        std::span<const VoicePitch> current, bool same_chord);
// (outer, inner) crossings of parts on one side of the split.
std::pair<std::uint64_t, std::uint64_t> part_crossings_at(const SongView& song, std::span<const Part> parts,
                                                          std::size_t t, std::size_t parts_above);
// The same from the two onsets' verticals as parts_at lists them: the tune
// first, then each sounding part by rising identity.
std::pair<std::uint64_t, std::uint64_t> part_crossings_in(std::span<const VoicePitch> previous,
                                                          std::span<const VoicePitch> current,
                                                          std::size_t parts_above);
// identity_parallels_in, part_crossings_in and hidden_outer_at of two
// verticals as parts_at lists them, from one pass over the entries heard at
// both; the lines not asked for stay 0.
struct MotionAsk {
  bool parallels = false;
  bool octaves_only = false;
  bool crossings = false;
  std::size_t parts_above = 0;
  bool hidden = false;
  bool same_chord = false;
};
struct MotionCounts {
  std::uint64_t parallels = 0;
  std::uint64_t crossings_outer = 0;
  std::uint64_t crossings_inner = 0;
  std::uint64_t hidden_both = 0;
  std::uint64_t hidden_upper = 0;
};
MotionCounts motion_in(std::span<const VoicePitch> previous, std::span<const VoicePitch> current,
                       const MotionAsk& ask);
std::uint64_t leap_pairs(const SongView& song, std::span<const Part> parts, std::size_t first, std::size_t last);

struct LeapCounts {
  std::uint64_t octave = 0;
  std::uint64_t large = 0;
  std::uint64_t careful_steps = 0;
};
LeapCounts leap_line_counts(const Scope& scope, bool is_top, bool is_bottom, double d1, double d2);
// Octave leaps at the edges of the range for one part; `listed` are its
// pitches at the onsets first..last where it sounds.
std::uint64_t fp_edge_leaps(const SongView& song, std::span<const Part> parts, std::size_t part, std::size_t first,
                            std::size_t last, std::span<const double> listed);
bool leap_recovered(const SongView& song, std::span<const Part> parts, std::size_t part, std::size_t onset,
                    double before, double after);
bool dissonant_leap_exempt(const SongView& song, std::span<const Part> parts, std::size_t first_onset,
                           std::size_t second_onset, double first_pitch, double second_pitch);
// 0 augmented, 1 diminished, 2 neither.
std::uint8_t spelled_leap(PitchClass tonic, bool minor, double p, double q);
void count_aug_dim(const SongView& song, std::span<const Part> parts, const Scope& scope, std::size_t first,
                   std::size_t last, Faults& record);
bool part_embellishes(bool has_previous, bool has_next, std::span<const PitchClass> tones, bool strong,
                      std::uint16_t scale_mask, double previous, double pitch, double next);

namespace detail {
// The forms the census calls with its own scratch lists and registers.
// One onset's chord-member counts (missing, tune foreign doubled). Onset `a`
// reads the notes heard at a-1, a and a+1 and, when the span rule finds a
// member missing there, those heard at every onset of a's bar; `reads_bar`
// is then set.
std::pair<std::uint64_t, std::uint64_t> chord_member_counts_at(const SongView& song,
                                                               const context::SoundingLookup& lookup,
                                                               std::span<const Part> parts, std::size_t a,
                                                               bool root_only, bool single_exempt, bool span_rule,
                                                               std::uint16_t scale_mask, std::vector<double>& pitches,
                                                               Vertical& sounding, bool* reads_bar = nullptr);
std::pair<std::uint64_t, std::uint64_t> chord_member_counts_with(const SongView& song, std::span<const Part> parts,
                                                                 std::size_t first, std::size_t last, bool root_only,
                                                                 bool single_exempt, bool span_rule,
                                                                 std::uint16_t scale_mask, std::vector<double>& pitches,
                                                                 Vertical& sounding);
std::uint64_t parallels_by_voice_with(const SongView& song, std::span<const Part> parts, std::size_t t,
                                      std::span<const double> prev_reg, std::span<const double> cur_reg);
}  // namespace detail

}  // namespace harmony_core::engine::voice_leading_stage::faults
