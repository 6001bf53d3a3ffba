#pragma once
// The fault census: the named voice-leading faults of the harmony parts over
// a range of tune onsets, counted into one `Faults` record.

#include <cstddef>
#include <span>

#include "stage/faults.hpp"

namespace harmony_core::engine::voice_leading_stage::faults {

// The census of onsets first..last (inclusive). The lean census leaves out
// the counters that the lean line set does not judge. Per-onset work uses
// this thread's scratch lists; a census started while another holds them
// stops.
Faults faults_lean(const model::SongView& song, std::span<const model::Part> parts, const Scope& scope,
                   std::size_t first, std::size_t last, bool lean);
// Lean exactly when the scope's full lines are off.
Faults faults_search(const model::SongView& song, std::span<const model::Part> parts, const Scope& scope,
                     std::size_t first, std::size_t last);
// The full census.
Faults faults(const model::SongView& song, std::span<const model::Part> parts, const Scope& scope, std::size_t first,
              std::size_t last);

}  // namespace harmony_core::engine::voice_leading_stage::faults
