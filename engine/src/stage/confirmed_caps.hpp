#pragma once
// The run's caps of the confirmed passes (what they already change in the
// parts the run starts from), the full refusal test of a candidate and the
// cheap pre-test of the close stack above the melody.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stage/confirmed.hpp"

namespace harmony_core::engine::voice_leading_stage::rules {

using model::NoteMove;
using model::Part;
using NoteRef = std::pair<std::size_t, std::size_t>;

struct ConfirmedCaps {
  confirmed::Caps bits;                           // per note index
  std::vector<std::vector<bool>> h1_whole;        // [part][note]
  std::vector<bool> m3_absent;                    // per tune note
  // The note each part sounds at each tune note ([part][onset]) and the
  // parts' note counts. Only pitches change within a run, so the candidates
  // with these note counts sound the same notes.
  std::vector<std::vector<std::optional<std::size_t>>> m3_heard;
  std::vector<std::size_t> m3_lengths;
  std::vector<std::vector<double>> h1_floor;      // [part][note]
  std::vector<std::vector<std::optional<std::vector<NoteRef>>>> h1_group;  // [part][note]
  std::shared_ptr<const confirmed::ConfirmedSong> song;
};

std::optional<ConfirmedCaps> confirmed_caps(std::shared_ptr<const confirmed::ConfirmedSong> song,
                                            std::span<const Part> parts);
bool confirmed_refused(const ConfirmedCaps& caps, std::span<const Part> candidate, std::span<const NoteMove> moves);
std::vector<double> h1_reached_times(std::span<const Part> parts, std::span<const NoteMove> moves);
bool h1_prefilter_at(const ConfirmedCaps& caps, std::span<const Part> candidate, double x);
bool confirmed_prefiltered(const ConfirmedCaps& caps, std::span<const Part> candidate,
                           std::span<const NoteMove> moves);

}  // namespace harmony_core::engine::voice_leading_stage::rules
