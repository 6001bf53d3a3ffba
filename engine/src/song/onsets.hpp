#pragma once
// Which note of a harmony part sounds, starts or is struck at each tune
// onset, answered from a table built once per run, and the metric queries of
// a time (beat length, metric weight) and the key's pitch-class set.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "song/model.hpp"

namespace harmony_core::engine::voice_leading_stage::context {

using model::Part;
using model::SongView;
using model::StageNote;
using model::TuneNote;

// Tolerances of the three note rules and of metric positions.
inline constexpr double kSoundingTolerance = 1e-9;
inline constexpr double kStartingTolerance = 1e-6;
inline constexpr double kStruckTolerance = 1e-9;
inline constexpr double kMetricTolerance = 1e-6;

// The index's checks and the lookups below are inlined. Where a caller asks
// for a part past the end (which stops the run), GCC 12 warns of reads that
// the bounds tests before them rule out.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

// Per part and tune onset: the note sounding there, the note starting there
// and every note struck there. Pitches are not part of the key, so one index
// serves a whole run in which only pitches change.
struct OnsetIndex {
  std::vector<std::size_t> part_lengths;
  std::vector<std::vector<std::optional<std::size_t>>> sounding;  // [part][onset]
  std::vector<std::vector<std::optional<std::size_t>>> starting;  // [part][onset]
  std::vector<std::vector<std::vector<std::size_t>>> struck;      // [part][onset], ascending
  std::vector<bool> aligned;                                       // [part]: index_aligned with the tune
  std::size_t onset_count = 0;

  static OnsetIndex build(std::span<const TuneNote> tune, std::span<const Part> parts);

  // Whether the index was built for this many onsets and these parts' note
  // counts (all parts, or only part `part`).
  // Inline: every refusal test asks it.
  bool valid_for(std::size_t onsets, std::span<const Part> parts) const {
    if (onsets != onset_count || parts.size() != part_lengths.size()) return false;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (parts[p].size() != part_lengths[p]) return false;
    }
    return true;
  }
  bool valid_for_part(std::size_t onsets, std::span<const Part> parts, std::size_t part) const {
    return onsets == onset_count && parts.size() == part_lengths.size() && part < parts.size() &&
           parts[part].size() == part_lengths[part];
  }

  // The tables when the index is valid for the onset count and every part.
  const std::vector<std::vector<std::vector<std::size_t>>>* struck_table(std::size_t onsets,
                                                                         std::span<const Part> parts) const;
  const std::vector<std::vector<std::optional<std::size_t>>>* starting_table(std::size_t onsets,
                                                                             std::span<const Part> parts) const;
};

// The note of a part sounding at time t: start <= t + 1e-9 < start +
// duration; the latest start wins, then the lowest index.
std::optional<std::size_t> sounding_note_index(std::span<const StageNote> part, double t);
// The note of a part starting at t: |start - t| < 1e-6; the earliest start
// wins, then the lowest index.
std::optional<std::size_t> starting_note_index(std::span<const StageNote> part, double t);

namespace detail {
// sounding_index_at and sounding_at where the view's index does not fit:
// they check the part and onset, then scan.
std::optional<std::size_t> sounding_index_scanned(const SongView& view, std::span<const Part> parts, std::size_t part,
                                                  std::size_t onset);
const StageNote* sounding_scanned(const SongView& view, std::span<const Part> parts, std::size_t part,
                                  std::size_t onset);
}  // namespace detail

// The note of part `part` sounding at onset `onset`, from the view's index
// when it fits, else by a scan. A part or onset out of range stops the run.
// Inline: the detectors ask it per part and onset, and the table read is a
// few loads.
inline std::optional<std::size_t> sounding_index_at(const SongView& view, std::span<const Part> parts,
                                                    std::size_t part, std::size_t onset) {
  const OnsetIndex* index = view.onsets;
  if (index != nullptr && onset < view.tune.size() && index->valid_for_part(view.tune.size(), parts, part))
    return index->sounding[part][onset];
  return detail::sounding_index_scanned(view, parts, part, onset);
}
inline const StageNote* sounding_at(const SongView& view, std::span<const Part> parts, std::size_t part,
                                    std::size_t onset) {
  const OnsetIndex* index = view.onsets;
  if (index != nullptr && onset < view.tune.size() && index->valid_for_part(view.tune.size(), parts, part)) {
    const std::optional<std::size_t> k = index->sounding[part][onset];
    return k ? &parts[part][*k] : nullptr;
  }
  return detail::sounding_scanned(view, parts, part, onset);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// sounding_index_at and sounding_at for one pass over parts that stay as
// they are while it lives: which of the first 16 parts the view's index fits
// is worked out once, with the rows it reads, so that each lookup on them is
// two loads; every other lookup asks sounding_index_at itself.
class SoundingLookup {
 public:
  static constexpr std::size_t kRows = 16;

  SoundingLookup(const SongView& view, std::span<const Part> parts)
      : view_(view), parts_(parts), onset_count_(view.tune.size()) {
    const OnsetIndex* onsets = view.onsets;
    if (onsets == nullptr) return;
    for (std::size_t p = 0; p < parts.size() && p < kRows; ++p) {
      if (!onsets->valid_for_part(onset_count_, parts, p)) continue;
      fits_ = static_cast<std::uint16_t>(fits_ | (1u << p));
      rows_[p] = onsets->sounding[p].data();
      notes_[p] = parts[p].data();
    }
  }
  // The lookup of `like`'s view for other parts with the same note counts
  // (pitches may differ): its rows serve, without testing the index again.
  // A part of another count is looked up as sounding_index_at does.
  SoundingLookup(const SoundingLookup& like, std::span<const Part> parts)
      : view_(like.view_), parts_(parts), onset_count_(like.onset_count_), fits_(like.fits_), rows_(like.rows_) {
    if (parts.size() != like.parts_.size()) fits_ = 0;
    for (std::size_t p = 0; p < parts.size() && p < kRows; ++p) {
      if (!fits(p)) continue;
      if (parts[p].size() == like.parts_[p].size())
        notes_[p] = parts[p].data();
      else
        fits_ = static_cast<std::uint16_t>(fits_ & ~(1u << p));
    }
  }
  std::optional<std::size_t> index(std::size_t part, std::size_t onset) const {
    if (fits(part) && onset < onset_count_) return rows_[part][onset];
    return sounding_index_at(view_, parts_, part, onset);
  }
  const StageNote* at(std::size_t part, std::size_t onset) const {
    if (fits(part) && onset < onset_count_) {
      const std::optional<std::size_t>& k = rows_[part][onset];
      return k ? notes_[part] + *k : nullptr;
    }
    return sounding_at(view_, parts_, part, onset);
  }

 private:
  bool fits(std::size_t part) const { return part < kRows && ((fits_ >> part) & 1u) != 0; }

  const SongView& view_;
  std::span<const Part> parts_;
  std::size_t onset_count_;
  std::uint16_t fits_ = 0;  // bit p: the index fits part p
  std::array<const std::optional<std::size_t>*, kRows> rows_{};  // part p's sounding notes by onset
  std::array<const StageNote*, kRows> notes_{};                  // part p's notes
};

// Whether the part holds one note per tune note, note i starting within
// 1e-6 of tune note i.
bool index_aligned(std::span<const TuneNote> tune, std::span<const StageNote> part);
// The part's note heard with tune note `onset`: note `onset` of an
// index-aligned part, otherwise the note sounding at the onset. The view's
// index, when it fits, says whether the part is aligned.
std::optional<std::size_t> paired_note_index(const SongView& view, std::span<const Part> parts, std::size_t part,
                                             std::size_t onset);

// One beat in quarter notes: 1.5 for compound eighths (6/8, 9/8, 12/8),
// otherwise 4 / denominator; 1.0 without a readable meter.
double beat_length(std::optional<std::string_view> meter);
// 3 on a bar line, 2 on the half bar (an even number of beats), 1 on a beat,
// 0 otherwise; a bar of 4 without a readable meter.
std::uint8_t metric_weight(std::optional<std::string_view> meter, double t);
// The key's pitch classes as bits 0..11; the minor flag adds the major sixth
// and the leading tone above the tonic. An empty scale gives 0.
std::uint16_t scale_mask(std::span<const double> scale, bool minor, double tonic);

}  // namespace harmony_core::engine::voice_leading_stage::context
