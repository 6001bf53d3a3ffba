#pragma once
// The working context of the four-part integrity pass and every operation it
// is built from: the role layout, part maps and their counts, the notes of
// the voices at a melody position, part ranges, candidate pitches and their
// costs, the choosers, window combinations, the position and transition
// repairs, the schedule's stretches and the orderings of the terminal sweeps.
//
// Roles are bytes: 0 soprano, 1 alto, 2 tenor, 3 bass, 4 none. Every
// operation changes the harmony voices in place (pitches, and the splitting
// of a note at a melody onset), reports nothing and never fails.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_search_memo.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/jsmath.hpp"
#include "harmony_core/types.hpp"
#include "request/max_tree.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;
using Role = std::uint8_t;
inline constexpr Role kNoRole = 4;

// The four optional part pitches of one vertical, soprano first.
using PartMap = std::array<std::optional<double>, 4>;
// (voice index, pitch) pairs that a vertical gives the harmony voices.
using Assignments = std::vector<std::pair<std::size_t, double>>;

// ((x mod 12) + 12) mod 12, as two JS remainders give it.
inline double pc(double x) { return jsmath::js_pitch_class(x); }
// |a - b| mod 12.
double interval_class(double a, double b);
// Class 1 or 11 at any distance, or class 6 within 8 semitones.
bool is_severe_clash(double pitch, double reference);
// The melody's blocking test of a pitch class (adds 1 to work counter 10).
bool melody_blocks(std::span<const double> triad, double melody_pitch, double target, std::optional<double> reference);
// Adjacent role pairs, both present, whose lower part stands at or above the upper one.
int count_crossings(const PartMap& map);
// [soprano - alto > 12] + [alto - tenor > 12].
int count_spacing_breaches(const PartMap& map);
// Parts other than the melody's role in a severe clash with the melody.
int count_melody_clashes(const PartMap& map, Role melody_role, double melody_pitch);
// 1 when the melody is the soprano and the alto stands a unison, octave or fifth class from it.
int melody_perfect_flag(const PartMap& map, Role melody_role, double melody_pitch);
// Two parts moving from (x1, y1) to (x2, y2) in parallel unisons, octaves or fifths.
bool moves_in_parallel_perfects(double x1, double y1, double x2, double y2);
// The smallest |(|c - r|) - t| over the targets (+inf for none).
double gap_target_distance(double c, double r, std::span<const double> targets);

// ---------------------------------------------------------------------------
// Layout.

struct Layout {
  std::size_t above_count = 0;
  std::size_t below_count = 0;
  std::vector<Role> role_by_voice;
  Role melody_role = 1;
  Role role_above_melody = 0;
  Role role_below_melody = 2;
  bool three_voices_two_above = false;
  bool soprano_all_below_or_tenor_three_voice_split = false;
  bool alto_three_voice_split = false;
  bool alto_two_voice_split = false;
  bool tenor_two_voice_split = false;
  bool tenor_two_above = false;
  bool tenor_single_below = false;
  bool tenor_three_voice_split = false;
  bool soprano_two_below = false;
  bool soprano_all_below = false;
  bool bass_two_above = false;
  bool bass_all_above = false;
};

// The layout of n voices: above count from the placement and the count
// given, the melody's role from its role word, the voices' roles and flags.
Layout resolve_layout(std::size_t n, std::string_view placement, std::optional<double> above_voice_count,
                      std::optional<std::string_view> role);

// ---------------------------------------------------------------------------
// Records.

struct VoiceNoteEntry {
  std::size_t voice = 0;
  std::size_t note = 0;
  std::size_t side_index = 0;
  std::size_t side_count = 0;
  Role role = 1;
  bool below = false;
};
using Entries = std::vector<VoiceNoteEntry>;

// Entries in ascending voice order, entries of one voice keeping their order:
// the order a stable sort by voice gives, without the buffer that sort takes
// (the lists hold the few entries of one position).
void sort_by_voice(Entries& entries);

struct BoundedRange {
  double floor = 0;
  double ceiling = 0;
};

struct PitchCandidate {
  double pitch = 0;
  double score = 0;
  friend bool operator==(const PitchCandidate&, const PitchCandidate&) = default;
};
using Candidates = std::vector<PitchCandidate>;

struct ListArgs {
  std::optional<double> previous_pitch;
  std::optional<double> next_pitch;
  std::vector<double> allowed_pitch_classes;
  std::vector<double> preferred_pitch_classes;
  std::vector<double> avoided_pitch_classes;
  double anchor_pitch = 0;
  double current_pitch = 0;
  double min_pitch = 0;
  double max_pitch = 0;
  bool below_anchor = false;
  Role role = 1;
};

struct ScoreArgs {
  std::optional<double> previous_pitch;
  std::optional<double> next_pitch;
  std::span<const double> preferred_pitch_classes;
  std::span<const double> avoided_pitch_classes;
  double anchor_pitch = 0;
  double current_pitch = 0;
  double candidate_pitch = 0;
  bool below_anchor = false;
  Role role = 1;
};

struct WindowPitchCombination {
  PartMap part_pitches;
  Assignments assignments;
  double base_cost = 0;
  double missing_chord_tones = 0;
  double melody_clashes = 0;
  double spacing_breaches = 0;
  double melody_perfect = 0;
};
using Combinations = std::vector<WindowPitchCombination>;
// A part's candidate list: (voice index, candidates best first).
using PartCandidates = std::vector<std::pair<std::size_t, Candidates>>;

// One transition's facts, positions i - 1 and i: melody pitches, triads
// (the context's own lists, fixed through a run), entries and part maps,
// each filled where a sweep needs it.
struct TransitionFacts {
  std::size_t i = 0;
  double m0 = 0;
  double m1 = 0;
  std::span<const double> t0;
  std::span<const double> t1;
  Entries e0;
  Entries e1;
  PartMap p0{};
  PartMap p1{};
};

// A higher part's pitches at the reference and the chosen position, and the
// lower part's pitch at the reference position.
struct ParallelGuard {
  double upper_previous = 0;
  double upper_current = 0;
  double lower_previous = 0;
};
using Guards = std::vector<ParallelGuard>;
bool guard_flags(const ParallelGuard& g, double candidate);

// One bwpc enumeration stops after this many steps and keeps what it found.
inline constexpr std::uint64_t kWindowEnumerationBudget = 50000;
// The best-pair search of one transition weighs at most this many pairs, in
// its order (the earlier position's voicings outermost), and keeps the best
// found. Three voices never reach it: their enumerations stay under about
// 1,400 voicings each.
inline constexpr std::uint64_t kTransitionPairBudget = 2000000;

// What the repairs that weigh many voicings count against the request's work
// budget, apart from the enumerations' own counters: a pair of voicings the
// best-pair search weighs, a voicing it lists against the present one by key,
// and a voicing the same-side window walk weighs against both neighbours
// (measured in bench/, BM_SixVoicesBelowAHighLine: time per unit over the
// voice search's time per candidate pair). Past the budget these repairs
// stop, and so do the enumerations: such a request is refused.
inline constexpr std::uint64_t kTransitionPairWork = 6;
inline constexpr std::uint64_t kListedVoicingWork = 60;
inline constexpr std::uint64_t kSameSideVoicingWork = 85;

// What the pass's walks count against the request's work budget before they
// start, for each melody position and each pair of harmony voices (the
// voices squared): the fixed repairs those walks run at every position, which
// weigh each voice against the others (measured in bench/,
// BM_DensePlacedRequests: time per position over the voice search's time
// per candidate pair). A request whose walks would go over the budget is
// refused without them.
inline constexpr std::uint64_t kPositionVoicePairWork = 240;

// How much the pass's counted work weighs by the number of harmony voices:
// with fewer voices each unit takes longer (about 22 ns with one voice, 13 to
// 18 with two, 7 to 11 with three, measured on leaping and stepwise melodies
// of 2,000 to 100,000 notes), so one voice weighs three times and two twice.
inline constexpr std::uint64_t pass_work_weight(std::size_t voices) {
  return voices == 1 ? 3 : voices == 2 ? 2 : 1;
}

// The exhaustive searches of the terminal sweeps stop after this many
// complete verticals, in their enumeration order, keeping the best found.
inline constexpr std::uint64_t kTerminalSearchBudget = 200000;

// ---------------------------------------------------------------------------
// Pure primitives.

PartMap build_part_pitch_map(Role melody_role, std::span<const Role> role_by_voice, const Assignments& assignments,
                             double melody_pitch);
std::vector<double> dedup_preserve_order(std::span<const double> values);
// Adds 1 to work counter 2.
double count_missing_chord_tones(const PartMap& map, std::span<const double> triad, double melody_pitch,
                                 std::optional<double> third_pc, bool third_blocking, bool semitone_blocking);
// The gap targets of two roles: a static table.
std::span<const double> role_gap_targets_for_satb(Role a, Role b);
double count_voice_overlap_transition(const std::optional<PartMap>& previous, const PartMap& current);
double count_parallel_perfect_transition(const std::optional<PartMap>& previous, const PartMap& current);
// (preferred, other).
std::pair<std::vector<double>, std::vector<double>> build_coverage_preference_pitch_classes(
    std::span<const double> triad, std::span<const double> covered, double melody_pitch, std::optional<double> third_pc,
    bool third_blocking, bool semitone_blocking);
bool has_strict_same_side_ordering_for_pitches(const Entries& entries, const Assignments& assignments);
std::string fmt_num(double value);
std::string build_window_pitch_combination_key(const WindowPitchCombination& combination);
// Whether two combinations have the same key, without building either.
bool same_window_pitch_combination_key(const WindowPitchCombination& a, const WindowPitchCombination& b);
// The window-combination ranking, a stable sort.
void sort_window_combinations(Combinations& list);

// ---------------------------------------------------------------------------
// Orderings of the terminal sweeps' candidate lists (stable sorts).

// Not perfect against `melody_pitch` first, then nearer `present` first.
void sort_soprano_below_candidates(std::vector<double>& pitches, double melody_pitch, double present);
// Cost ascending, of equal costs the higher pitch first.
void sort_by_cost_higher_pitch_first(Candidates& list);
// Overlaps from `previous` first, then the hard counts and the base cost.
void sort_overlap_first_combinations(Combinations& list, const std::optional<PartMap>& previous);
// Gap-target distance from the melody first, then score, then nearer `present` first.
void sort_by_gap_score_and_motion(Candidates& list, double melody_pitch, std::span<const double> targets,
                                  double present);
// Gap-target distance from the melody first, then score.
void sort_gap_target_candidates(Candidates& list, double melody_pitch, std::span<const double> targets);

// What the complete voicings of one enumeration read of its candidates and
// triad tones (defined with the enumeration).
struct WindowLeaves;

// An answer of `best_window_pitch_combination`, kept with the work it
// counted, which a repeat counts again.
struct WindowMemo {
  std::optional<WindowPitchCombination> best;
  work_count::Counts charged{};
};

// The kept answers by everything their enumeration read (the triad, the
// melody pitch, the third and, per entry, its voice, role, side, pitch and
// the pitches next to it in its voice), whatever the position, and the
// settings of the context that the enumerations read besides their keys
// (layout, floors, ceilings), under which they hold.
struct KeptWindows {
  std::vector<double> settings;
  output_adapter_search_memo::SearchMemo<WindowMemo> answers;
};

// ---------------------------------------------------------------------------
// The working context of one call.

struct Ctx : Layout {
  Voices& voices;
  std::span<const types::Note> melody_notes;
  std::span<const std::vector<double>> chord_pcs_by_position;
  std::optional<std::span<const std::optional<double>>> chord_roots_by_position;
  std::optional<std::span<const std::optional<std::string>>> chord_qualities_by_position;
  std::optional<std::span<const double>> scale_pitch_classes;
  output_adapter_pass_values::VoiceCeilingTextFn voice_max_pitch;
  std::size_t bass_voice_index = 0;
  double harmony_min_pitch_bass = 0;
  double harmony_min_pitch_upper = 0;

  Ctx(Layout layout, Voices& v) : Layout(std::move(layout)), voices(v) {}

  // Only `split_note_at_time` changes note times while the pass runs: it
  // counts its splits, in all and per voice, and what is built from the note
  // times is kept with those counts and the voices' note counts it was built
  // at, and built again when one of them moved.
  std::uint64_t splits = 0;
  std::vector<std::uint64_t> voice_splits;

  // One voice's note times for the span lookups: whether the starts are in
  // order, the starts, and per note the latest end so far.
  struct Timeline {
    std::uint64_t splits = 0;
    bool ordered = false;
    std::vector<double> starts;
    std::vector<double> latest_end;
    max_tree::MaxTree ends;  // each note's effective end
  };
  std::vector<std::optional<Timeline>> timelines;
  const Timeline& timeline(std::size_t voice);

  // The entries of a position, kept from a build that split nothing: they
  // read only note times, the melody and the layout, so they hold until the
  // next split anywhere, or until the voices' note counts change.
  struct PositionEntries {
    std::uint64_t splits = 0;
    std::uint64_t note_counts = 0;  // a `note_counts_id`
    Entries entries;
  };
  std::vector<std::optional<PositionEntries>> position_entries;
  // The voices' note counts when last looked at, and a number that moves
  // whenever a look finds them changed: entries kept under the present
  // number were built at the present counts.
  std::vector<std::size_t> seen_note_counts;
  std::uint64_t seen_note_counts_id = 0;
  std::uint64_t note_counts_id();

  std::size_t n() const { return melody_notes.size(); }
  std::size_t voice_count() const { return voices.size(); }
  double melody_pitch(std::size_t i) const { return melody_notes[i].pitch; }
  std::optional<double> third_pitch_class(std::size_t i) const;

  // Chord facts.
  // The triad classes of position i (a list that holds until the chord
  // inputs are set again): worked out once per position, from the chord
  // inputs, which stay fixed through a run.
  const std::vector<double>& resolve_triad_pitch_classes_at_position(std::size_t i) const;
  // The same classes worked out afresh.
  std::vector<double> triad_pitch_classes_of(std::size_t i) const;
  std::vector<double> expand_repair_pitch_classes(std::span<const double> triad) const;
  std::vector<double> coverage_pcs(const Entries& entries, std::span<const double> triad, double melody_pitch,
                                   std::optional<std::size_t> leave_out) const;
  double missing_at(const PartMap& map, std::span<const double> triad, double melody_pitch,
                    std::optional<double> third_pc) const;

  // Notes.
  double note_pitch(std::size_t voice, std::size_t note) const { return voices[voice].notes[note].pitch; }
  double entry_pitch(const VoiceNoteEntry& e) const { return note_pitch(e.voice, e.note); }
  void set_note_pitch(std::size_t voice, std::size_t note, double pitch) {
    double& slot = voices[voice].notes[note].pitch;
    if (std::bit_cast<std::uint64_t>(slot) != std::bit_cast<std::uint64_t>(pitch)) ++edits;
    slot = pitch;
  }
  void set_entry_pitch(const VoiceNoteEntry& e, double pitch) { set_note_pitch(e.voice, e.note, pitch); }
  std::pair<std::optional<double>, std::optional<double>> get_adjacent_voice_pitches(std::size_t voice,
                                                                                      std::size_t note) const;
  std::optional<std::size_t> split_note_at_time(std::size_t voice, std::size_t note, double t);
  Entries build_voice_notes_at_position(std::size_t i);
  // The same entries without a copy: they hold until the next call of
  // either, which may overwrite them.
  const Entries& voice_notes_at_position(std::size_t i);
  Entries unkept_entries;
  bool complete(const Entries& entries) const { return entries.size() == voices.size(); }
  Assignments assignments_of(const Entries& entries) const;
  std::vector<double> pitches_of(const Entries& entries) const;
  PartMap part_map_of(const Entries& entries, double melody_pitch) const;
  std::optional<PartMap> optional_window_part_pitches(std::optional<std::size_t> i);
  std::optional<BoundedRange> get_bounded_range_for_info_at_position(const VoiceNoteEntry& entry, const PartMap& map,
                                                                     double melody_pitch) const;
  // The adaptive floor and the ceiling of a part.
  double part_floor(std::size_t voice, bool below, double melody_pitch) const;
  double part_ceiling(std::size_t voice, bool below) const;
  // A ListArgs with the entry's neighbouring pitches, current pitch, side and role.
  ListArgs list_args_for(const VoiceNoteEntry& e, double anchor) const;

  // Candidates.
  double score_candidate_pitch(const ScoreArgs& args) const;
  Candidates list_candidate_pitches(const ListArgs& args) const;
  void sort_same_side_at_position(std::size_t i);

  // Choosers.
  std::optional<double> choose_preferred_adjacent_pitch(const VoiceNoteEntry& entry, const Entries& entries,
                                                        std::span<const double> triad, double melody_pitch,
                                                        double max_gap, std::optional<double> lower_bound,
                                                        std::optional<double> upper_bound,
                                                        std::span<const double> gap_targets,
                                                        bool avoid_perfect) const;
  std::optional<double> choose_preferred_soprano_below_adjacent_pitch(const VoiceNoteEntry& entry,
                                                                      const Entries& entries,
                                                                      std::span<const double> triad,
                                                                      double melody_pitch,
                                                                      std::optional<double> upper_bound) const;
  std::optional<double> choose_preferred_below_voice_pitch_against_upper(
      const VoiceNoteEntry& entry, const Entries& entries, std::span<const double> triad, double melody_pitch,
      double upper_pitch, std::optional<double> upper_bound, std::span<const double> gap_targets,
      const std::optional<Guards>& guards) const;

  // Window combinations.
  WindowPitchCombination build_window_pitch_combination(std::span<const double> triad, const Assignments& assignments,
                                                        double melody_pitch, double base_cost,
                                                        std::optional<double> third_pc) const;
  // Writes the combination of `assignments` into `w`, reusing its room.
  void fill_window_pitch_combination(WindowPitchCombination& w, std::span<const double> triad,
                                     const Assignments& assignments, double melody_pitch, double base_cost,
                                     std::optional<double> third_pc) const;
  // Every voicing of the entries in the enumeration's order, ranked.
  Combinations build_window_pitch_combinations(std::span<const double> triad, const Entries& entries,
                                               double melody_pitch, std::optional<double> third_pc) const;
  // The head of `build_window_pitch_combinations`, found without sorting or
  // keeping the others; none when there is no voicing.
  std::optional<WindowPitchCombination> best_window_pitch_combination(std::span<const double> triad,
                                                                      const Entries& entries, double melody_pitch,
                                                                      std::optional<double> third_pc) const;
  // The enumeration behind both: writes the voicings, in order, into the
  // first slots of `out` (growing it where needed) and returns how many.
  std::size_t enumerate_window_pitch_combinations(std::span<const double> triad, const Entries& entries,
                                                  double melody_pitch, std::optional<double> third_pc,
                                                  Combinations& out) const;
  // Off, every voicing is scored in full: the plain scoring that the leaf
  // tables must match.
  bool window_leaf_tables = true;
  // Room reused by `best_window_pitch_combination` from call to call.
  mutable Combinations window_scratch;
  // The answers of `best_window_pitch_combination`: the context's own, or
  // those a request keeps across its calls of the pass.
  mutable KeptWindows own_windows;
  KeptWindows* shared_windows = nullptr;
  KeptWindows& kept_windows() const { return shared_windows ? *shared_windows : own_windows; }
  // The settings that `KeptWindows::settings` records for this context.
  std::vector<double> window_settings() const;
  // Uses `kept` for the answers, emptied first when it holds those of other settings.
  void share_windows(KeptWindows& kept);
  // Every position's triad classes, and the chord inputs they were read from.
  struct TriadMemo {
    const void* roots = nullptr;
    const void* qualities = nullptr;
    const void* pcs = nullptr;
    std::array<std::size_t, 3> sizes{};
    std::array<bool, 2> present{};
    std::vector<std::vector<double>> triads;
  };
  mutable std::optional<TriadMemo> triad_memo;
  mutable std::vector<double> window_key;
  // `best_window_pitch_combination`, answered again without enumerating
  // where an earlier call (at any position) read the same inputs.
  std::optional<WindowPitchCombination> best_window_pitch_combination_kept(std::span<const double> triad,
                                                                           const Entries& entries, double melody_pitch,
                                                                           std::optional<double> third_pc) const;
  // `steps` counts this enumeration's calls; the budget stops it. `count`
  // is the number of slots of `out` written so far. `leaves`, for entries of
  // distinct voices, holds what the complete voicings read of each candidate
  // and triad tone, worked out once; without it each voicing is scored in full.
  void bwpc_recurse(std::size_t depth, const Entries& entries, const PartCandidates& lists, double cost,
                    double melody_pitch, std::optional<double> third_pc, Assignments& current,
                    std::span<const double> triad, Combinations& out, std::size_t& count, std::uint64_t& steps,
                    WindowLeaves* leaves) const;
  // Writes the voicing `current` into `w` as fill_window_pitch_combination
  // does, from the facts in `leaves`.
  void fill_window_leaf(WindowPitchCombination& w, WindowLeaves& leaves, const Assignments& current,
                        double base_cost) const;
  void tsatvctcs_recurse(std::size_t depth, const Entries& entries, const PartCandidates& lists, double cost,
                         double melody_pitch, std::optional<double> third_pc, Assignments& current,
                         std::span<const double> triad, Combinations& out) const;
  void apply_assignments(const Entries& entries, const Assignments& assignments);

  // Position repairs.
  void repair_melody_severe_at_position(std::size_t i, std::span<const double> triad, double m);
  void repair_triad_coverage_at_position(std::size_t i, std::span<const double> triad, double m);
  void repair_local_hard_issues_at_position(std::size_t i, std::span<const double> triad, double m);
  // The weighted hard issues of one vertical that the repair above lowers:
  // crossings, missing chord tones, melody clashes, wide upper spacing and a
  // perfect alto under a soprano melody.
  double local_hard_issue_score(const PartMap& map, std::span<const double> triad, double m,
                                std::optional<double> third) const;
  void enforce_upper_adjacent_spacing_at_position(std::size_t i, std::span<const double> triad, double m);
  void repair_melody_adjacent_gap_cap_at_position(std::size_t i, std::span<const double> triad, double m);
  bool enforce_strict_same_side_ordering_at_position(std::size_t i, std::span<const double> triad, double m);
  // Room the ordering above reuses from call to call.
  struct OrderingRoom {
    Entries entries;
    Entries previous;
    Entries side;
  } ordering_room;
  void repair_outer_role_adjacent_imperfect_support_at_position(std::size_t i, std::span<const double> triad,
                                                                double m);
  void repair_role_aware_adjacent_support_at_position(std::size_t i, std::span<const double> triad, double m);
  void rerun_local_satb_cleanup_at_position(std::size_t i, std::span<const double> triad, double m);

  // Transition repairs.
  bool apply_best_transition_pair_at_position(std::size_t i, std::span<const double> previous_triad,
                                              double previous_melody, std::span<const double> current_triad,
                                              double current_melody);
  void repair_transition_hard_issues_at_position(std::size_t i, std::span<const double> triad, double previous_melody,
                                                 double current_melody);
  void repair_melody_adjacent_overlap_at_transition(std::size_t i, std::span<const double> t1, double m1, double m2,
                                                    std::span<const double> t2);
  bool repair_current_parallel_perfects_at_transition(std::size_t i, std::span<const double> triad, double m1,
                                                      double m2);
  void repair_melody_related_parallel_perfects_at_transition(std::size_t i, std::span<const double> triad, double m1,
                                                             double m2);
  Guards build_parallel_transition_guards_for_current_lower(Role lower_role, const Entries& reference,
                                                            const Entries& chosen) const;
  Guards build_parallel_transition_guards_for_previous_lower(const VoiceNoteEntry& lower, const Entries& reference,
                                                             const Entries& chosen) const;
  bool creates_part_parallel_perfect_at_current_window(std::size_t k, const Entries& current, const Entries& previous,
                                                       double candidate) const;
  bool creates_melody_parallel_perfect_at_previous_window(std::size_t p, const VoiceNoteEntry& entry,
                                                          double candidate) const;

  // Candidate lists of the soprano-all-below clamp for one part: the pitches
  // in range below the melody (first), and those without a severe clash
  // (second), each costed and in the cost ordering.
  std::pair<Candidates, Candidates> soprano_all_below_cost_lists(const VoiceNoteEntry& entry,
                                                                 std::span<const double> pitches, double floor,
                                                                 double ceiling, double melody_pitch) const;

  // The schedule's short forms: a position repair at i with T(i) and m(i),
  // a transition operation at t with the values of t - 1 and t. Each goes
  // through `settle`, which skips a repeat that cannot change anything.
  const std::vector<double>& triad(std::size_t i) const { return resolve_triad_pitch_classes_at_position(i); }
  bool usable(std::size_t i) const { return !triad(i).empty(); }
  void rerun(std::size_t i) {
    settle(Step::rerun, i, [&] { rerun_local_satb_cleanup_at_position(i, triad(i), melody_pitch(i)); });
  }
  void hard(std::size_t i) {
    settle(Step::hard, i, [&] { repair_local_hard_issues_at_position(i, triad(i), melody_pitch(i)); });
  }
  void severe(std::size_t i) {
    settle(Step::severe, i, [&] { repair_melody_severe_at_position(i, triad(i), melody_pitch(i)); });
  }
  void coverage(std::size_t i) {
    settle(Step::coverage, i, [&] { repair_triad_coverage_at_position(i, triad(i), melody_pitch(i)); });
  }
  bool order(std::size_t i) {
    return settle(Step::order, i,
                  [&] { return enforce_strict_same_side_ordering_at_position(i, triad(i), melody_pitch(i)); });
  }
  void spacing(std::size_t i) {
    settle(Step::spacing, i, [&] { enforce_upper_adjacent_spacing_at_position(i, triad(i), melody_pitch(i)); });
  }
  void gapcap(std::size_t i) {
    settle(Step::gapcap, i, [&] { repair_melody_adjacent_gap_cap_at_position(i, triad(i), melody_pitch(i)); });
  }
  void support(std::size_t i) {
    settle(Step::support, i,
           [&] { repair_outer_role_adjacent_imperfect_support_at_position(i, triad(i), melody_pitch(i)); });
  }
  void rolesupport(std::size_t i) {
    settle(Step::rolesupport, i,
           [&] { repair_role_aware_adjacent_support_at_position(i, triad(i), melody_pitch(i)); });
  }
  void thard(std::size_t t) {
    settle(Step::thard, t, [&] {
      repair_transition_hard_issues_at_position(t, triad(t), melody_pitch(t - 1), melody_pitch(t));
    });
  }
  bool pair(std::size_t t) {
    return settle(Step::pair, t, [&] {
      return apply_best_transition_pair_at_position(t, triad(t - 1), melody_pitch(t - 1), triad(t), melody_pitch(t));
    });
  }
  void overlap(std::size_t t) {
    settle(Step::overlap, t, [&] {
      repair_melody_adjacent_overlap_at_transition(t, triad(t - 1), melody_pitch(t - 1), melody_pitch(t), triad(t));
    });
  }
  void melpp(std::size_t t) {
    settle(Step::melpp, t, [&] {
      repair_melody_related_parallel_perfects_at_transition(t, triad(t), melody_pitch(t - 1), melody_pitch(t));
    });
  }
  bool currentpp(std::size_t t) {
    return settle(Step::currentpp, t, [&] {
      return repair_current_parallel_perfects_at_transition(t, triad(t), melody_pitch(t - 1), melody_pitch(t));
    });
  }

  // Every change of the voices moves the stamp: a pitch write that changes
  // the pitch's bits adds to `edits`, a split to `splits`.
  std::uint64_t edits = 0;
  std::uint64_t stamp() const { return edits + splits; }

  // The short forms' operations. An operation at a position reads only the
  // voices and what stays fixed through a run (the layout, the melody, the
  // chord inputs and the position's triad), so one that changed nothing
  // changes nothing again, and answers the same, while the stamp stays: the
  // repeat is skipped, counting the work the first call counted.
  enum class Step : std::uint8_t {
    rerun, hard, severe, coverage, order, spacing, gapcap, support, rolesupport,
    thard, pair, overlap, melpp, currentpp,
    outer_role_cleanup, final_melody_clamp, soprano_below_clamp, upper_spacing_sweep, overlap_sweep,
    melody_competition_sweep, tenor_split_parallel_sweep, tenor_bass_parallel_clamp,
    soprano_all_below_overlap_clamp, inner_role_overlap_clamp, count
  };
  struct Settled {
    std::uint64_t stamp = 0;
    bool answer = false;
    work_count::Counts charged{};
  };
  // By operation, then position.
  std::vector<std::optional<Settled>> settled;
  // Off, every call runs: the plain schedule that the skips must match.
  bool skip_settled = true;
  // Runs `op` (returning void or bool) unless `step` at `i` is known to
  // change nothing at the present stamp; the answer is op's or the kept one.
  template <class Op>
  bool settle(Step step, std::size_t i, Op op);
  // A terminal sweep through `settle`, as a step at position 0.
  void sweep(Step step, void (Ctx::*run)()) {
    settle(step, 0, [&] { (this->*run)(); });
  }

  // The present pitches of a position's entries.
  std::vector<double> snapshot(std::size_t i) { return pitches_of(voice_notes_at_position(i)); }

  // The entry of voice v's note: side, side index and role from the layout.
  VoiceNoteEntry entry_for(std::size_t voice, std::size_t note) const;
  // The melody pitches and triads of transition t (entries and maps empty).
  TransitionFacts transition_facts(std::size_t t) const;
  // Builds the entries of t - 1, then of t; true when both have one per voice.
  bool complete_transition_entries(std::size_t t, Entries& previous, Entries& current);
  // The candidates of an entry's part inside [low, high] over `allowed`, no
  // classes preferred or avoided, on the entry's side of `anchor`.
  Candidates window_candidates(const VoiceNoteEntry& entry, std::span<const double> allowed, double anchor,
                               double low, double high, Role role) const;

  // Index-aligned notes: note i of every voice sounds with melody note i.
  // Voices with too few notes give no entry; nothing is split.
  Entries build_indexed_voice_notes_at_position(std::size_t i) const;
  // A pitch for the part directly under a soprano melody: within an octave
  // under it, above the other parts below and within an octave of the highest
  // of them, never a semitone or a close tritone from it.
  std::optional<double> choose_indexed_soprano_below_support_pitch(const VoiceNoteEntry& target,
                                                                   const Entries& entries,
                                                                   std::span<const double> triad, double m,
                                                                   std::optional<double> ceiling) const;
  // Crossed or unison role-adjacent parts at a position are pulled apart:
  // the lower part down where it lies below the melody, else the upper part
  // up. True when a written pitch differs from the one it replaced.
  bool force_strict_satb_part_ordering_at_position(std::size_t i, std::span<const double> triad, double m);

  // The whole-position re-voicing of the overlap sweep (soprano over two
  // parts): one entry's candidate pitches under the melody, best first.
  Candidates terminal_revoicing_candidates(const VoiceNoteEntry& entry, std::span<const double> triad,
                                           double melody_pitch) const;
  // Depth-first search over the entries' lists (entries in voice order) for
  // the cheapest vertical with fewer overlaps from `previous` than `overlaps`
  // and no worse hard counts than `present`. `assignments` counts complete
  // verticals; the search stops at kTerminalSearchBudget.
  void tavos_recurse(std::size_t depth, const Entries& entries, const PartCandidates& lists, double cost,
                     double melody_pitch, std::optional<double> third_pc, double overlaps, Assignments& current,
                     std::span<const double> triad, const PartMap& previous, const WindowPitchCombination& present,
                     std::optional<WindowPitchCombination>& best, std::uint64_t& assignments) const;

  // Every vertical of the entries' lists (entries in voice order) that keeps
  // each side of the melody in strict order, appended to `out` with its hard
  // counts. `assignments` counts complete verticals; the enumeration stops at
  // kTerminalSearchBudget.
  void rwapo_recurse(std::size_t depth, const Entries& entries, const PartCandidates& lists, double cost,
                     double melody_pitch, std::optional<double> third_pc, Assignments& current,
                     std::span<const double> triad, Combinations& out, std::uint64_t& assignments) const;

  // Terminal sweeps.
  void run_final_indexed_outer_role_cleanup();
  void run_absolute_final_melody_transition_clamp();
  void run_terminal_soprano_below_transition_clamp();
  void run_terminal_upper_adjacent_spacing_sweep();
  void run_terminal_adjacent_voice_overlap_sweep();
  void run_absolute_terminal_melody_competition_sweep();
  void run_absolute_terminal_tenor_split_parallel_sweep();
  void run_absolute_terminal_tenor_bass_parallel_clamp();
  void run_terminal_soprano_all_below_three_voice_melody_overlap_clamp();
  void run_terminal_inner_role_upper_melody_overlap_clamp();
};

// The schedule's three stretches.
void run_opening_stretch(Ctx& c);
void run_middle_stretch(Ctx& c);
void run_closing_stretch(Ctx& c);

// Runs `walk` at most `limit` times, until a walk changes nothing.
template <class Walk>
void repeat_walks(int limit, Walk walk) {
  for (int k = 0; k < limit; ++k)
    if (!walk()) return;
}

template <class Op>
bool Ctx::settle(Step step, std::size_t i, Op op) {
  const auto run = [&] {
    if constexpr (std::is_void_v<decltype(op())>) {
      op();
      return false;
    } else {
      return static_cast<bool>(op());
    }
  };
  if (!skip_settled || i >= n()) return run();
  if (settled.empty()) settled.resize(static_cast<std::size_t>(Step::count) * n());
  std::optional<Settled>& kept = settled[static_cast<std::size_t>(step) * n() + i];
  const std::uint64_t at = stamp();
  if (kept && kept->stamp == at) {
    work_count::advance_all(kept->charged);
    return kept->answer;
  }
  const work_count::Counts before = work_count::counts();
  const bool answer = run();
  if (stamp() != at) return answer;
  Settled& s = kept.emplace();
  s.stamp = at;
  s.answer = answer;
  s.charged = work_count::since(before);
  return answer;
}

// Where a role entry is needed: the first entry with that role.
const VoiceNoteEntry* first_with_role(const Entries& entries, Role r);

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
