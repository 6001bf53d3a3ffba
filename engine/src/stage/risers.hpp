#pragma once
// The risers rule: refuses a candidate that makes contrary fifths and
// octaves, planned-versus-sounding mismatches or severe pairs rise against
// the current parts, unless it lowers a fault line of enough authority.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "stage/faults.hpp"
#include "song/model.hpp"

namespace harmony_core::engine::input_adapter {
struct OracleInput;
}

namespace harmony_core::engine::voice_leading_stage::risers {

using model::Part;
using model::TuneNote;
using output_adapter_types::OutputHarmonyVoice;

struct RisersSong {
  std::vector<types::Note> melody;
  std::vector<double> scale;
  std::string preset;
  std::string placement;
  std::vector<OutputHarmonyVoice> voices;
  std::optional<std::vector<double>> chord_roots;
  std::optional<std::vector<std::string>> chord_qualities;
  std::optional<std::vector<std::vector<double>>> chord_pcs;
  double tonic = 0;
  double voice_count = 0;
  bool minor = false;

  static RisersSong make(const input_adapter::OracleInput& request,
                         const output_adapter_types::OracleOutputHashed& output);
  // (mismatches, severe pairs) over melody notes first..last, with the
  // harmony voices' pitches taken from `parts`.
  using Counts = std::pair<std::int64_t, std::int64_t>;
  Counts window_counts(std::span<const Part> parts, std::size_t first, std::size_t last) const;
  // The counts of the current parts by window, kept while they stay current.
  struct WindowCounts {
    std::size_t first = 0;
    std::size_t last = 0;
    Counts counts;
  };
  // The counts of windows by what they read: the window and the pitch of
  // every harmony note it takes, as raw bits. Those settle the counts, so a
  // window asked again with the same pitches is not assessed again.
  struct CountsMemo {
    std::map<std::vector<std::uint64_t>, Counts> counts;
    std::vector<std::uint64_t> key;  // the last key read, its capacity kept
    std::size_t limit = 4096;        // entries held before the memo is emptied
  };
  // window_counts, answered from `memo` where it holds the window.
  Counts window_counts(std::span<const Part> parts, std::size_t first, std::size_t last, CountsMemo& memo) const;
  // (mismatches, severe pairs), candidate minus current, over the melody
  // notes the candidate touches. `kept` holds counts of these current parts
  // and gains the window's when it has none; `memo`, when given, answers
  // windows it has counted before.
  Counts sonority_delta(std::span<const Part> current, std::span<const Part> candidate,
                        std::vector<WindowCounts>* kept = nullptr, CountsMemo* memo = nullptr) const;
};

// Refused and let-through counts for contrary perfects, mismatches and
// severe pairs.
using Counters = std::array<std::uint64_t, 6>;

// Which note of each line (the tune first, then the parts) sounds at each
// time the contrary count steps through. It depends only on the notes'
// starts and durations, so it serves every set of parts of the same shape:
// a candidate that only moves pitches is counted without sorting anew.
class ContraryGrid {
 public:
  static ContraryGrid of(std::span<const TuneNote> tune, std::span<const Part> parts);
  // The tune and parts have the notes, starts and durations (bit for bit)
  // the grid was built from.
  bool fits(std::span<const TuneNote> tune, std::span<const Part> parts) const;
  // The contrary count of parts the grid fits.
  std::uint64_t count(std::span<const TuneNote> tune, std::span<const Part> parts) const;
  // The contrary count of `moved`, given the count of `parts`, both of which
  // the grid fits: only the steps next to a time where some note's pitch
  // differs (bit for bit) are counted again.
  std::uint64_t count_moved(std::span<const TuneNote> tune, std::span<const Part> parts, std::uint64_t parts_count,
                            std::span<const Part> moved) const;

 private:
  static constexpr std::size_t kSilent = static_cast<std::size_t>(-1);
  std::vector<std::uint64_t> shape_;
  std::size_t lines_ = 0;
  std::size_t times_ = 0;
  // Time by time, the sounding note of each line, or kSilent.
  std::vector<std::size_t> sounding_;
  // Per note of the parts, part after part: the first and last time it
  // sounds at (first > last for a note that never sounds).
  std::vector<std::pair<std::size_t, std::size_t>> heard_;
  // The contrary pairs between times k - 1 and k.
  std::uint64_t step(std::span<const TuneNote> tune, std::span<const Part> parts, std::size_t k) const;
};

struct RisersRun {
  RisersSong song;
  // The current parts' contrary count, with the parts it was taken from.
  std::optional<std::pair<std::vector<std::uint64_t>, std::uint64_t>> cache;
  // The sonority counts of the same parts, window by window.
  std::vector<RisersSong::WindowCounts> windows;
  std::optional<ContraryGrid> grid;
  // Whether `cache` holds the grid's count of the parts it was taken from
  // (the grid was not built anew since).
  bool cache_on_grid = false;
  // The parts `cache` was counted over, while it is on the grid: the next
  // current parts are counted from them where their pitches differ.
  std::vector<Part> counted;
  RisersSong::CountsMemo memo;
  Counters counters{};

  static RisersRun make(RisersSong song);
};

bool refuses(std::span<const TuneNote> tune, RisersRun& run, std::span<const Part> current,
             std::span<const Part> candidate, const context::Scope& scope, const faults::Faults& now,
             const faults::Faults& then);
std::uint64_t contrary_count(std::span<const TuneNote> tune, std::span<const Part> parts);
std::optional<std::pair<std::size_t, std::size_t>> window_of(std::span<const types::Note> melody,
                                                             std::span<const OutputHarmonyVoice> voices,
                                                             std::span<const Part> current,
                                                             std::span<const Part> candidate);
// The rise flags are (contrary, mismatch, severe).
std::optional<std::string_view> verdict(std::array<bool, 3> rises, const faults::Faults& now,
                                        const faults::Faults& then, const context::Scope& scope);

}  // namespace harmony_core::engine::voice_leading_stage::risers
