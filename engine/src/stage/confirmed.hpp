#pragma once
// Confirmed passes: finishing passes that ran on the harmony before the
// voice-leading stage, and that must not find anything to change again in
// what the stage hands back. A candidate is refused when re-running such a
// pass over its positions would change a position the pass leaves alone in
// the level run's input. This module holds the song's record of those
// passes, the re-run of one pass over a window of positions, the verdicts
// and their per-thread memo.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "request/input_adapter.hpp"
#include "song/model.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::voice_leading_stage::confirmed {

using input_adapter::OracleInput;
using model::Part;
using model::PitchClass;
using model::StageNote;
using output_adapter_chord_metadata::MetaChordState;
using output_adapter_types::OutputHarmonyVoice;
using tier2_types::ChordState;

// The confirmed passes. 1 to 8 are judged position by position.
enum class Joined : std::uint8_t { H1 = 0, H2, H3, H4, H6, H7, H8a, H8b, H13, M3 };
std::string_view name(Joined tag);
inline constexpr std::uint16_t bit(Joined tag) { return static_cast<std::uint16_t>(1u << static_cast<unsigned>(tag)); }

// What a re-run pass is handed.
struct PassArgs {
  OracleInput input;
  std::optional<std::string> placement;  // after the soft redistribution
  std::optional<double> above_voice_count;
  output_adapter_range_policy::OutputAdapterRangeContext range;
  std::vector<types::Note> melody;
  std::optional<std::vector<std::vector<double>>> chord_pcs;
  std::optional<std::vector<double>> chord_roots;
  std::optional<std::vector<std::string>> chord_qualities;
  std::optional<std::vector<MetaChordState>> meta_chord_states;

  static PassArgs make(const OracleInput& input, std::optional<std::vector<std::vector<double>>> chord_pcs,
                       std::optional<std::vector<double>> chord_roots,
                       std::optional<std::vector<std::string>> chord_qualities, std::size_t voices,
                       std::optional<std::vector<MetaChordState>> meta_chord_states);
  // Runs pass `kind` (0 third restore, 1 ordering guard, 2 augmented soften,
  // 3 bass de-shadow, 4 extension colour, 5 sub-bass floor, 6 compaction)
  // over the voices in place.
  void run_with(int kind, std::vector<OutputHarmonyVoice>& voices, std::span<const types::Note> melody_cut,
                std::optional<std::span<const std::vector<double>>> pcs_cut,
                std::optional<std::span<const std::optional<double>>> roots_cut) const;
};

bool chord_revoice_applies(const OracleInput& input, std::size_t voices);
// Whether position class `tag` applies; H1 and M3 stop the run.
bool applies(Joined tag, const PassArgs& args, std::size_t voices);
std::vector<MetaChordState> meta_states(std::span<const ChordState> states, std::size_t count);
// (present, third pitch class) of a planned chord.
std::pair<bool, PitchClass> planned_third(std::span<const double> pcs, std::optional<std::string_view> quality,
                                          double root);
// The close stack the close-stack revoice builds above `lowest`.
std::vector<double> close_stack(std::span<const double> pcs, std::size_t count, double lowest);

// Per-position cap bits: bit `bit(tag)` set where the tag already changes
// the level's input.
using Caps = std::vector<std::uint16_t>;

struct ConfirmedSong {
  PassArgs args;
  std::vector<model::TuneNote> tune;
  std::vector<ChordState> chord_states;
  std::vector<std::optional<PitchClass>> planned_thirds;
  std::vector<Joined> tags;
  std::vector<std::size_t> span_first;
  std::vector<std::size_t> span_last;
  std::size_t voices = 0;
  bool h1 = false;
  bool m3 = false;
  // The tune's starts are numbers that never fall, so `onsets_sounding`
  // finds its onsets by bisection.
  bool tune_rising = false;

  static ConfirmedSong make(PassArgs args, std::size_t voices, std::optional<std::vector<ChordState>> chord_states);

  std::size_t positions(std::span<const Part> parts) const;
  std::pair<std::size_t, std::size_t> reach(Joined tag, std::size_t position) const;
  // (before, after): the window's voices before and after the pass.
  std::pair<std::vector<OutputHarmonyVoice>, std::vector<OutputHarmonyVoice>> run_window(
      Joined tag, std::span<const Part> parts, std::size_t first, std::size_t last, bool no_roots) const;
  // Lists a window's re-run fills; they keep their capacity between runs.
  struct WindowLists {
    std::vector<OutputHarmonyVoice> before;
    std::vector<OutputHarmonyVoice> after;
    std::vector<OutputHarmonyVoice> bare_before;
    std::vector<OutputHarmonyVoice> bare;
    std::vector<std::optional<double>> roots;
  };
  // run_window into the given lists, whatever they held.
  void run_window_into(Joined tag, std::span<const Part> parts, std::size_t first, std::size_t last, bool no_roots,
                       std::vector<OutputHarmonyVoice>& before, std::vector<OutputHarmonyVoice>& after,
                       WindowLists& lists) const;
  // Per window position: re-running the pass changes it.
  std::vector<bool> eval(Joined tag, std::span<const Part> parts, std::size_t first, std::size_t last) const;
  std::vector<bool> breaks_whole(Joined tag, std::span<const Part> parts) const;
  bool broken_at(Joined tag, std::span<const Part> parts, std::size_t position) const;
  bool any_broken(Joined tag, std::span<const Part> parts, std::span<const std::size_t> positions,
                  std::span<const std::uint16_t> caps) const;

  void l7c_run(std::vector<OutputHarmonyVoice>& voices) const;
  std::vector<std::vector<bool>> h1_rerun_whole(std::span<const Part> parts) const;
  std::vector<std::tuple<std::size_t, std::size_t, bool>> h1_moves_at_time(std::span<const Part> parts,
                                                                          double t) const;
  bool m3_absent_at(std::span<const Part> parts, std::size_t onset) const;
  // Per tune onset, the note of `part` that `m3_absent_at` hears there.
  std::vector<std::optional<std::size_t>> sounding_notes(const Part& part) const;
  // `m3_absent_at` with each part's note at each onset read from `heard`
  // ([part][onset], from `sounding_notes` over parts of the same notes).
  bool m3_absent_heard(std::span<const Part> parts, std::size_t onset,
                       std::span<const std::vector<std::optional<std::size_t>>> heard) const;
  std::vector<bool> m3_whole(std::span<const Part> parts) const;
  std::vector<std::size_t> onsets_sounding(const StageNote& note) const;
};

// The song's record, built once per request.
ConfirmedSong song_declaration(const OracleInput& input, std::optional<std::vector<std::vector<double>>> chord_pcs,
                               std::optional<std::vector<double>> chord_roots,
                               std::optional<std::vector<std::string>> chord_qualities, std::size_t voices,
                               std::span<const ChordState> chord_states);

// The memo switches of this thread; each call empties its map.
void fast_reset(bool on);
void reach_reset(bool on);
// Entries each memo map holds before it is emptied; answers the previous
// limit. Only the tests lower it.
std::size_t set_memo_limit(std::size_t entries);
// How many window re-runs this thread has made (read by the tests).
std::uint64_t window_runs();

// The memo key of a window: the tag mask, the window, the part count and
// every note of the window as raw bit patterns.
std::vector<std::uint64_t> memo_key(std::uint64_t mask, std::span<const Part> parts, std::size_t first,
                                    std::size_t last);

namespace detail {
// Per position of the voices: the sorted pitches differ after the pass.
std::vector<bool> positions_changed(std::span<const OutputHarmonyVoice> before,
                                    std::span<const OutputHarmonyVoice> after);
bool lone_bass_gap(std::span<const Part> parts, std::size_t position, double melody);
std::pair<bool, PitchClass> vl1_third(std::span<const double> pcs, std::optional<double> root,
                                      std::optional<std::string_view> quality);
bool hollow_at(std::span<const model::TuneNote> tune, std::size_t onset, std::span<const Part> parts, bool has,
               PitchClass third);
}  // namespace detail

}  // namespace harmony_core::engine::voice_leading_stage::confirmed
