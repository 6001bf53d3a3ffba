#pragma once
// Transcription of one line of performed notes into written notes and rests:
// triplet windows, snapping to the grid, gaps absorbed or written as rests,
// cuts at barlines and triplet borders, tied values, syncopation merges, and
// warnings for whatever could not be written faithfully.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engrave/meter.hpp"
#include "engrave/records.hpp"
#include "engrave/rhythm.hpp"
#include "engrave/spell.hpp"

namespace notation_core::engrave {

struct TranscribeSettings {
  std::optional<meter::MeterInfo> meter;  // present: meter-aware spelling and syncopation merges
  double bar_beats = 4.0;
  double grid = 0.25;  // 0 or less: no snapping
  double rest_threshold = 0.25;
  std::optional<spell::Key> key;
  double pickup = 0;
  bool triplets = true;
};

namespace transcribe {

struct WrittenEvent {
  std::optional<double> onset;  // quantised onset of the note; absent for rests
  std::optional<std::uint32_t> tuplet_group;
  Notated notated;
  double start = 0;
  double duration = 0;
  std::int64_t bar = 0;
  double pitch = 0;
  std::optional<Spelled> spelling;
  bool is_rest = false;
  bool tied_from = false;
  bool tied_to = false;
  // For notes, the performed note the event writes (its source voice and index).
  std::optional<spell::Source> source;
  friend bool operator==(const WrittenEvent&, const WrittenEvent&) = default;
};

// A note that a line leaves out, and the warning (an index into the
// line's warnings) that names it.
struct LeftOut {
  spell::Source note;
  std::size_t warning = 0;
};

struct Transcription {
  std::vector<WrittenEvent> events;
  std::vector<Warning> warnings;
  double bar_beats = 4.0;
  std::int64_t bar_count = 0;
  std::vector<LeftOut> left_out;  // in the order of their warnings
};

inline constexpr std::string_view kNotANumber = "note has a value that is not a number; not written";
inline constexpr std::string_view kBeforeFirstBar = "note starts before the first bar; not written";
inline constexpr std::string_view kOffGrid = "rhythm does not fit the grid; written to the nearest grid step";
inline constexpr std::string_view kSameSlot = "two onsets landed on the same grid slot; earlier note not written";
inline constexpr std::string_view kTooShort = "note shorter than the grid; written one grid unit long";

Transcription transcribe_voice(const std::vector<SourceNote>& notes, const TranscribeSettings& settings);

// Whether two performed notes sounded together: struck at one time (within
// 1e-6 beat), or the later one struck before the earlier one had sounded half
// its length. A grace note or flam released as the next note is struck did
// not sound with it.
bool sounded_together(const SourceNote& a, const SourceNote& b);

// The notes of one voice that are left out because a later note of the same
// voice lands on their grid slot and they did not sound together with it (nor
// with any other note kept on that slot), one flag per note. Notes of one slot
// that sounded together are a chord and are all kept; notes that are not
// numbers or start before the first bar are left to the screening.
std::vector<bool> left_out_on_shared_slots(const std::vector<SourceNote>& voice, double grid);
void merge_syncopations(std::vector<WrittenEvent>& events, const meter::MeterInfo& m, double bar_beats);
// The value that prev and its tied continuation cur merge into, between first and next, if they do.
std::optional<Notated> syncopation_merge(const WrittenEvent& first, const WrittenEvent& prev, const WrittenEvent& cur,
                                         const WrittenEvent* next, const meter::MeterInfo& m, double bar_beats);
// Number text as a script engine prints it, never in exponent form.
std::string js_number(double x);

// Half-up rounding: floor, plus 1 when the fraction is at least 0.5.
double round_half_up(double x);
// round_half_up(x) as a saturated 64-bit integer (NaN gives 0).
std::int64_t round_ticks(double x);
// round(t / step) x step, or t itself when step is not above 0.
double snap(double t, double step);

}  // namespace transcribe
}  // namespace notation_core::engrave
