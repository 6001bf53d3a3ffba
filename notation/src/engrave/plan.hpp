#pragma once
// Bar planning of one staff: per bar, one chordal part or a lead part with
// stems up and up to two further parts with stems down, each written from the
// merged line of its voices and padded with rests to the whole bar.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engrave/meter.hpp"
#include "engrave/part_notes.hpp"
#include "engrave/records.hpp"
#include "engrave/transcribe.hpp"

namespace notation_core::engrave::plan {

using transcribe::WrittenEvent;

struct BarPart {
  std::vector<std::size_t> voices;  // staff voices (indices into the staff's voices with notes)
  std::vector<WrittenEvent> events;
  // Every note of the part's voices (the whole piece, voice by voice), shared
  // by all bars written by the same voices; absent means none.
  std::shared_ptr<const PartNotes> notes;
  std::vector<WrittenEvent> other_rests;
  StemPolicy stem = StemPolicy::Auto;
};

struct StaffBarPlan {
  std::vector<BarPart> parts;
};

struct StaffPlan {
  std::vector<StaffBarPlan> bars;
  std::int64_t bar_count = 0;
  // Bars whose voices could not all be written at their own lengths.
  std::vector<transcribe::Warning> warnings;
  // The notes that the parts' lines, then the voices' own lines, leave out,
  // each with the warning its line gives; a note may be written by another
  // line all the same. These warnings are not the plan's own.
  std::vector<std::pair<spell::Source, transcribe::Warning>> lost;
};

StaffPlan plan_staff(const std::vector<std::vector<SourceNote>>& voices, const TranscribeSettings& settings,
                     const std::optional<std::vector<double>>& ranks);
std::vector<WrittenEvent> pad_bar_with_rests(std::vector<WrittenEvent> events, std::int64_t bar,
                                             const std::optional<meter::MeterInfo>& m, double bar_beats,
                                             double pickup);
// A voice's notes as lines that each hold a note only until the line's next
// onset: a note still sounding on the grid when a later note of the voice
// starts goes to a line of its own, while notes that start and end together
// stay one chord. The lines keep the notes' sources, highest line first; a
// note that finds no room in the most lines a staff shows joins the last one
// and is named in `crowded`.
struct HeldLines {
  std::vector<std::vector<SourceNote>> lines;
  std::vector<SourceNote> crowded;
};
HeldLines held_lines(const std::vector<SourceNote>& notes, double grid);
// The most lines a staff shows at once.
inline constexpr std::size_t kStaffLines = 3;
// The highest note of each grid slot, in slot order.
std::vector<SourceNote> merged_line(const std::vector<SourceNote>& notes, double grid);
std::string rhythm_key(const std::vector<WrittenEvent>& events);
std::string to_fixed4(double x);
bool rest_is_duplicate(const WrittenEvent& e, const std::vector<WrittenEvent>& others);

}  // namespace notation_core::engrave::plan
