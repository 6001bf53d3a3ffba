#pragma once
// The HP7a spacing pass: closes over-wide spacing of three-voice
// "basic-triads" around the melody by lowering runs of notes an octave.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "families/full_chords/output_adapter_full_chords_vl1_voicing/song_model.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::input_adapter {
struct OracleInput;
}

namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing::hp7a_spacing {

// The pass's arguments, borrowed for one call.
struct Hp7aArgs {
  std::optional<double> above_voice_count;
  std::span<const types::Note> melody;
  std::span<const double> scale_pitch_classes;
  std::string_view preset;
  std::optional<std::span<const std::vector<double>>> chord_pitch_classes;  // per position, when known
  std::optional<std::span<const double>> chord_roots;
  std::optional<std::span<const std::string>> chord_qualities;
  double tonic = 0;
  std::optional<std::string> meter;
  double voice_count = 0;
  std::optional<std::string> placement;
  bool is_minor = false;
};

// Where one event of the motion census happened, and of which kind.
struct MotionKey {
  std::size_t row = 0;  // the earlier of the two onsets
  std::size_t lower_line = 0;
  std::size_t upper_line = 0;
  int kind = 0;   // 0 parallel, 1 contrary, 2 hidden
  int klass = 0;  // 0 unison/octave, 7 fifth
  std::uint64_t size = 0;  // a parallel fifth's size, else the largest value
  friend auto operator<=>(const MotionKey&, const MotionKey&) = default;
};

// Census of perfect-interval motion over a timeline.
struct Motion {
  std::uint64_t parallel_octaves = 0;
  std::uint64_t parallel_fifths = 0;
  std::uint64_t parallel_octaves_with_melody = 0;
  std::uint64_t parallel_fifths_with_melody = 0;
  std::map<long long, std::uint64_t> fifths_by_size;
  std::uint64_t contrary_perfects = 0;
  std::uint64_t hidden_perfects = 0;
  std::uint64_t hidden_outer = 0;
  std::uint64_t hidden_melody_bass = 0;
  std::map<MotionKey, std::uint64_t> events;
};

struct PlacementStats {
  std::uint64_t wrong_side = 0;
  std::uint64_t overlaps = 0;
  std::uint64_t well_placed = 0;
  std::set<std::pair<std::size_t, std::size_t>> overlap_keys;  // (position, part)
};

struct Stats {
  std::vector<bool> wide;
  Motion motion;
  PlacementStats place;
  std::uint64_t melody_unisons_octaves = 0;
  std::uint64_t unclassified_six_fours = 0;
  std::uint64_t doubled_fourths = 0;
  // severe pairs, hollow thirds, plan mismatches, low mud, six-four codes
  std::array<std::uint64_t, 5> sonority{};
};

struct Ctx {
  song_model::Song song;
  std::vector<std::string> voice_ids;
  const Hp7aArgs* args = nullptr;
  std::span<const types::Note> melody;
  std::size_t above = 0;
  std::size_t below = 0;
};

struct Origin {
  Stats stats;
  std::vector<std::vector<long long>> lines;
  std::set<std::size_t> seconds;
};

struct RunDecision {
  std::size_t part = 0, start = 0, end = 0;
  std::size_t targets = 0;
  std::optional<std::pair<int, int>> chosen;
  std::vector<std::tuple<int, int, std::string>> attempts;
  std::size_t closed = 0;
};

// The pass applies: "basic-triads", placement "both", three voices, and the
// request's own lane or else the process switch.
bool resolve(const input_adapter::OracleInput& request);
// On unless QV_NO_HP7A_SPACING is "1" (read once per process).
bool enabled_from_env();

Motion motion(const song_model::Timeline& timeline);
// Events of `kind` that `fresh` has beyond `old`, place by place.
std::uint64_t place_excess(const std::map<MotionKey, std::uint64_t>& fresh,
                           const std::map<MotionKey, std::uint64_t>* old, int kind);
std::vector<bool> wide_flags(std::span<const types::Note> melody, const song_model::Parts& parts);
PlacementStats placement(std::span<const types::Note> melody, const song_model::Parts& parts, std::size_t above,
                         std::size_t below);
std::pair<std::uint64_t, std::uint64_t> six_fours(const Ctx& ctx, const song_model::Parts& parts);
std::array<std::uint64_t, 5> sonority_codes(const Hp7aArgs& args, const std::vector<std::string>& ids,
                                            const song_model::Parts& parts);
std::set<std::size_t> second_onsets(std::span<const types::Note> melody, const song_model::Parts& parts);
std::uint64_t repeats(const song_model::Parts& parts, std::size_t part);
std::vector<long long> line_of(const song_model::Timeline& timeline, std::size_t part);
std::uint64_t melody_unisons_octaves(std::span<const types::Note> melody, const song_model::Parts& parts);
Stats stats(const Ctx& ctx, const song_model::Parts& parts);
// Needs `chord_pitch_classes` with one entry per melody note.
Ctx build_ctx(const Hp7aArgs& args, const std::vector<output_adapter_types::OutputHarmonyVoice>& voices);
std::pair<song_model::Parts, std::vector<RunDecision>> pass(const Ctx& ctx, const song_model::Parts& input);

void run_full_chords_hp7a_spacing_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                       std::size_t voice_count, const Hp7aArgs& args);

}  // namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing::hp7a_spacing
