#pragma once
// The engraver's entry: its boundary records (request, source notes,
// decisions) and the stages that build on them.

#include "engrave/plan.hpp"
#include "engrave/records.hpp"

namespace notation_core::engrave {

// Height of a head on its staff in spaces; the middle line is 3.0 on either staff.
double staff_position(const Head& head, bool bass_staff);

// Every decision for one planned part of one staff in one bar: heads and
// their spellings, stems, rest positions, the octave shift, then beams,
// tuplet brackets and tie directions.
DecidedPart decide_part(const plan::BarPart& part, bool bass_staff, const std::optional<spell::Key>& key,
                        const spell::ChordTimeline& harmony, double grid, std::string_view meter,
                        bool rules11, std::int32_t octave_shift);

// The notes of a part for lookups snapping with `grid`: the part's own, or
// re-ordered into `regridded` when they were ordered for another grid.
const PartNotes& notes_for(const plan::BarPart& part, double grid, std::optional<PartNotes>& regridded);

// The performed notes written as heads of a note event, lowest first: those
// at its onset and, on a piece tied over under rules "1.1", those sounding
// across its start.
std::vector<const SourceNote*> event_heads(const PartNotes& notes, const transcribe::WrittenEvent& ev, bool rules11);

// Beam groups with their stems, tuplet brackets and (rules "1.1") tie directions of decided events.
void decide_groups(DecidedPart& part, std::string_view meter, bool bass_staff, StemPolicy stem, bool rules11);

}  // namespace notation_core::engrave

namespace notation_core::engrave {

// The result of the pipeline: only the grid and key when nothing is engraved.
struct PipelineOutput {
  double grid = 0.25;
  std::int32_t key_fifths = 0;
  bool empty = true;
  std::string meter = "4/4";
  std::vector<transcribe::Warning> warnings;
  plan::StaffPlan upper;
  plan::StaffPlan lower;
  spell::ChordTimeline harmony;
  double beats_per_bar = 4.0;
  std::optional<spell::Key> key;
  double over_reach_rate = 0;
  std::int64_t bar_count = 0;
  double pickup = 0;
  bool rules11 = false;
};

PipelineOutput pipeline(const Request& request);

// The pickup in beats of a score whose bars hold `bar_beats`: the request's
// "pickup" under rules "1.1" when shorter than a bar and no note of any
// voice starts before it, else 0.
double score_pickup(const Request& request, double bar_beats);

// The voices that are engraved, in order: "includeVoices" (or every voice)
// without the numbers of missing or empty voices.
std::vector<std::size_t> included_voices(const Request& request);

// The most bars a score may have, far above any real score. A request whose
// notes could reach past it (a note far out makes all the bars before it,
// bars of rests) is refused before anything is engraved: the one musical
// input that engraving refuses rather than writes approximately. Below it
// time and memory grow with the notes plus the bars.
inline constexpr std::int64_t kMaxBars = 100000;
// A note its voice holds while its own next notes start, where the staff has
// no room for a line of its own.
inline constexpr std::string_view kSharedLength =
    "voice holds more notes at once than its staff can show; note written with another length";
inline constexpr std::string_view kTooManyBars =
    "score too long: its notes reach past bar 100000, and Tessiro engraves at most 100000 bars";

// The most bars that the notes of these voices of the request can fill
// (without minBars), counted generously: every note that could be written
// counts with its onset and end moved by half a grid step and its length at
// least one step. Not finite when a note lies beyond the range of numbers.
double reachable_bars(const Request& request, const std::vector<std::size_t>& voices);

// Whether the notes of these voices could be written past kMaxBars bars.
bool reaches_past_bar_limit(const Request& request, const std::vector<std::size_t>& voices);
// The same for the voices that the request engraves.
bool reaches_past_bar_limit(const Request& request);

// The most notes a score may hold, over the voices it writes. Within the bar
// bound a score's notes can still be as dense as its numbers allow, and time
// and memory grow with them: a request over it is refused before anything
// is engraved. The page's sheet music holds far fewer.
inline constexpr std::size_t kMaxNotes = 200000;
inline constexpr std::string_view kTooManyNotes =
    "score too large: it has more than 200000 notes, and Tessiro engraves at most 200000 notes";

// Whether lists of notes hold more than kMaxNotes notes together, where
// `notes_in` gives one list's number of notes. Every request that carries
// notes is bounded by it.
template <class Lists, class NotesIn>
bool more_than_max_notes(const Lists& lists, NotesIn notes_in) {
  std::size_t count = 0;
  for (const auto& list : lists) {
    count += notes_in(list);
    if (count > kMaxNotes) return true;
  }
  return false;
}

// The most bars of voices a score may have: its voices times its bars. Every
// voice is written out in every bar, an empty bar as rests, so a few notes
// far apart in many voices make a score as large as many notes would: 100
// voices of a note at each end of 25,000 bars took 45 s and 2.7 GB to write
// as parts, their MusicXML 914 MB. Within it a score of parts is written in a
// few seconds, and nine tracks (a melody and the most harmony tracks a song
// is given) of 22,222 bars, or 100 tracks of 2,000, are written whole.
inline constexpr std::int64_t kMaxVoiceBars = 200000;

// The refusal of a score whose voices (`voices`, those written) over the bars
// their notes can fill (reachable_bars, or minBars when more) pass
// kMaxVoiceBars, naming both; kTooManyBars when the bars pass kMaxBars; none
// within both.
std::optional<std::string> too_many_voice_bars(const Request& request, const std::vector<std::size_t>& voices);

// Whether these voices hold more than kMaxNotes notes.
bool has_too_many_notes(const Request& request, const std::vector<std::size_t>& voices);
// The same for the voices that the request engraves.
bool has_too_many_notes(const Request& request);
Decisions engrave(const Request& request);
DecidedPart measure_rest_part(std::int64_t bar, bool lower_staff, double beats_per_bar);

}  // namespace notation_core::engrave
