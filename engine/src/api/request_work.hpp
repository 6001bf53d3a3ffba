#pragma once
// What the planning and the stages after it count against the request's work
// budget for the chord positions they walk.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace harmony_core::api {

// The work of walking `positions` chord positions: each position once for
// each voice and once for the melody, weighted so that a unit takes about as
// long as one candidate pair of the search. (A validated request has at most
// six voices; a skeleton request has none.)
inline std::uint64_t position_work(std::size_t positions, double voice_count) {
  constexpr std::uint64_t kUnitsPerPosition = 256;
  const double voices = voice_count > 0 ? std::min(std::floor(voice_count), 64.0) : 0.0;
  return static_cast<std::uint64_t>(positions) * (static_cast<std::uint64_t>(voices) + 1) * kUnitsPerPosition;
}

// The work of the planned positions that hold no melody note of their own
// (a skeleton that fills a long span between few notes): the finishing passes
// read every chord state and every note at each position, so each such
// position weighs as much as all the positions planned, weighted so that a
// unit takes about as long as one candidate pair of the search (measured in
// bench/, BM_SpanRequests). A plan with no more positions than melody notes
// counts nothing here: the search's pairs count its positions.
inline std::uint64_t span_work(std::size_t planned, std::size_t melody_notes) {
  constexpr std::uint64_t kUnitsPerRead = 24;
  if (planned <= melody_notes) return 0;
  const auto all = static_cast<std::uint64_t>(planned);
  const auto empty = static_cast<std::uint64_t>(planned - melody_notes);
  // A plan's positions are bounded by the chord grid's size check, far below
  // where this product would wrap.
  return all * empty * kUnitsPerRead;
}

// The work of the voice-leading stage over `notes` melody notes and `voices`
// harmony voices: its guards read every voice at each note of the song. Like
// the output adapter's walks, it counts at about a third of what it takes per
// unit of the search (measured in bench/, BM_ManyVoicesLongMelody), so that
// the requests whose search count already weighs it keep their share.
inline std::uint64_t stage_work(std::size_t notes, std::size_t voices) {
  constexpr std::uint64_t kUnitsPerVoiceNote = 128;
  return static_cast<std::uint64_t>(notes) * static_cast<std::uint64_t>(voices) * kUnitsPerVoiceNote;
}

}  // namespace harmony_core::api
