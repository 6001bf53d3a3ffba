#pragma once
// Chord-member and register counts over the stage's view of a song: members
// of the planned chord missing where the parts have room, members still
// missing over a bar, the vertical of an onset, its register order and each
// part's side of the tune.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "song/model.hpp"
#include "song/onsets.hpp"

namespace harmony_core::engine::voice_leading_stage::faults {

using model::Part;
using model::SongView;

// The pitch classes of a list as bits 0..11; classes outside 0..11 are
// looked up in the list itself.
struct ClassSet {
  std::span<const model::PitchClass> list;
  std::uint16_t bits = 0;
  explicit ClassSet(std::span<const model::PitchClass> l) : list(l) {
    for (const model::PitchClass p : l)
      if (p >= 0 && p < 12) bits = static_cast<std::uint16_t>(bits | (1u << p));
  }
  bool has(model::PitchClass p) const {
    if (p >= 0 && p < 12) return ((bits >> p) & 1u) != 0;
    for (const model::PitchClass q : list)
      if (q == p) return true;
    return false;
  }
};

// Bit i set: the class (root + i) % 12 is in the set. A root from 0 up turns
// the set's bits; a negative one leaves negative classes, which are looked up.
inline std::uint16_t classes_above(const ClassSet& tones, model::PitchClass root) {
  if (root >= 0) {
    const auto s = static_cast<unsigned>(root < 12 ? root : root % 12);
    const unsigned bits = tones.bits;
    return static_cast<std::uint16_t>(((bits >> s) | (bits << (12u - s))) & 0xFFFu);
  }
  std::uint16_t above = 0;
  for (int i = 0; i < 12; ++i)
    if (tones.has((root + i) % 12)) above = static_cast<std::uint16_t>(above | (1u << i));
  return above;
}

// One part's notes heard at the onsets, for a scan along the part: read
// from the part's row of the view's index when the index fits the part,
// which is checked once, else asked of sounding_at. The part stays as it is
// while this lives.
class PartNotes {
 public:
  PartNotes(const SongView& song, std::span<const Part> parts, std::size_t part)
      : song_(song), parts_(parts), part_(part) {
    const context::OnsetIndex* index = song.onsets;
    if (index != nullptr && index->valid_for_part(song.tune.size(), parts, part)) {
      row_ = index->sounding[part].data();
      notes_ = parts[part].data();
    }
  }
  // The note sounding at the onset, as sounding_at gives it.
  const model::StageNote* at(std::size_t onset) const {
    if (row_ != nullptr && onset < song_.tune.size()) {
      const std::optional<std::size_t>& k = row_[onset];
      return k ? notes_ + *k : nullptr;
    }
    return context::sounding_at(song_, parts_, part_, onset);
  }

 private:
  const SongView& song_;
  std::span<const Part> parts_;
  std::size_t part_;
  const std::optional<std::size_t>* row_ = nullptr;
  const model::StageNote* notes_ = nullptr;
};

// (pitch, identity): identity 0 is the tune, k + 1 is part k.
using VoicePitch = std::pair<double, std::size_t>;
using Vertical = std::vector<VoicePitch>;

std::uint64_t members_missing_with_room(const SongView& song, std::span<const Part> parts, std::size_t first,
                                        std::size_t last);
// Flags: 0 root, 1 third, 2 seventh, 3 the fourth test.
std::uint64_t members_missing_over_span(const SongView& song, std::span<const Part> parts, std::size_t onset,
                                        std::span<const double> vertical, const std::array<std::uint8_t, 4>& flags,
                                        double tune_pitch);
// The bar the span count puts an onset in: onsets of one bar share a number.
// Bars are four quarters long without a readable meter.
double member_span_bar_length(const SongView& song);
inline double member_span_bar(double start, double bar_length) { return std::floor(start / bar_length + 1e-9); }
Vertical parts_at(const SongView& song, std::span<const Part> parts, std::size_t onset);
// Empties `out` and fills it with the vertical at the onset.
void parts_at_into(const SongView& song, std::span<const Part> parts, std::size_t onset, Vertical& out);
// The same through a lookup built for these very parts.
void parts_at_into(const context::SoundingLookup& lookup, const SongView& song, std::span<const Part> parts,
                   std::size_t onset, Vertical& out);
// The pitches, highest first; equal pitches keep their order.
std::vector<double> register_of(std::span<const VoicePitch> pairs);
// Per part: +1 per onset above the tune, -1 per onset below.
std::vector<std::int64_t> side_lean(const SongView& song, std::span<const Part> parts);

}  // namespace harmony_core::engine::voice_leading_stage::faults
