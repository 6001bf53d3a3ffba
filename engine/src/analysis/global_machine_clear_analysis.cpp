/*
 * Checks finished harmony voices against the melody and gathers each broken rule as an issue with
 * a code, a place and a message. analyze_global_machine_clear first picks the note of each voice
 * at a melody note, then tests those notes one by one and as neighbours on their side of the
 * melody. A second pass compares overlapping notes of every voice pair, whichever melody note they
 * belong to. Optional hooks can replace the pitch limits or excuse certain findings. The issues
 * are then counted by code and handed over with the sides and rules to the envelope builder.
 */
#include "analysis/global_machine_clear_analysis.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <span>
#include <utility>

#include "adapter/note_spans.hpp"
#include "tessiro/panic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::global_machine_clear_analysis {

namespace {

// Tolerance for times only; pitches are compared exactly.
constexpr double kEps = 1e-6;

// Every message of the check, "{}" marking the inserted values in order.
namespace text {
constexpr std::string_view kMissingHarmony = "voice {} has no exported note overlapping melody window {}";
constexpr std::string_view kTimingMismatch = "voice {} starts at {} instead of melody start {}";
constexpr std::string_view kDurationMismatch = "voice {} duration {} does not match melody duration {}";
constexpr std::string_view kOutOfRange = "voice {} pitch {} is outside {}-{}";
constexpr std::string_view kOutOfScale = "voice {} pitch {} is outside the active scale";
constexpr std::string_view kNotBelow = "voice {} pitch {} is not below melody pitch {}";
constexpr std::string_view kNotAbove = "voice {} pitch {} is not above melody pitch {}";
constexpr std::string_view kMelodyHarshness = "voice {} forms a harsh semitone-family contact with melody at note {}";
constexpr std::string_view kSameTimeOrder = "voices {}/{} are misordered on the {} side at note {}";
constexpr std::string_view kCrossTimeOrder = "voices {}/{} overlap out of order on the {} side between {} and {}";
constexpr std::string_view kNoteAligned = "Timing alignment is note-aligned for this preset contract.";
constexpr std::string_view kSustainAware = "Timing alignment is sustain-aware for this preset contract.";
}  // namespace text

// Values fill the "{}" marks from left to right, and inserted text is not scanned again. Marks
// left over stay in the message as they are and surplus values are dropped, so each call must pass
// as many values as its pattern has marks.
std::string fill(std::string_view pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string index_text(std::size_t i) { return std::to_string(i); }

std::string side_text(FinalExportVoiceSide side) { return side == FinalExportVoiceSide::Above ? "above" : "below"; }

// Folds a pitch into 0 up to but not including 12. Adding 12 before the second remainder lifts
// negative values: -1 becomes 11, while 61 becomes 1.
double pc(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }

// Must give the same end as the one starts_and_ends_ascend tests, since the bisections below rely
// on the order proved there.
double note_end(const Note& note) { return note.start + (note.duration > 0 ? note.duration : 0.01); }

// True for distances such as 1, 11, 13 and 23. The comparison is exact, so a fractional distance
// such as 1.5 is not a semitone contact. Callers pass an absolute distance.
bool semitone_class(double distance) {
  const double r = jsmath::js_rem12(distance);
  return r == 1 || r == 11;
}

}  // namespace

std::string fmt_num(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec != std::errc()) tsr::panic("a number fits its text buffer");
  return std::string(buf, res.ptr);
}

// Forwards to the windowing rule, so this check and the export windows assume the same nominal
// sides.
std::vector<FinalExportVoiceSide> resolve_machine_clear_voice_sides(std::optional<std::string_view> placement,
                                                                    std::size_t voice_count,
                                                                    std::optional<double> above_voice_count) {
  return final_export_windowing::resolve_final_export_voice_sides(placement, voice_count, above_voice_count);
}

// Expects a run cut by overlapping_run from a voice in time order, as it does not test the overlap
// itself. The choice follows the same rules as the full walk in
// get_harmony_note_at_melody_position.
const Note* harmony_note_in_run(std::span<const Note> run, double window_start, double window_end) {
  if (std::isnan(window_start) || std::isnan(window_end)) return get_harmony_note_at_melody_position(run, window_start, window_end);
  // Every note of the run overlaps the window, and their starts ascend.
  const auto k = note_spans::speaking_among(
      0, run.size(), window_start + kEps, [&](std::size_t i) { return run[i].start; },
      [](double kept, double start) { return std::fabs(start - kept) > kEps && start > kept; });
  return k ? &run[*k] : nullptr;
}

// Walks the list in any order and keeps the best overlapping note so far. For the window 4 to 5
// and notes at 2 to 5, 3.5 to 4.5 and 4.5 to 5, the second replaces the first as the later one
// already sounding, and the third loses because it begins inside the window.
const Note* get_harmony_note_at_melody_position(std::span<const Note> notes, double window_start, double window_end) {
  const Note* chosen = nullptr;
  for (const Note& note : notes) {
    if (!(note.start < window_end - kEps && note_end(note) > window_start + kEps)) continue;
    if (chosen == nullptr) {
      chosen = &note;
      continue;
    }
    // Starts within 1e-6 of each other are a tie, settled for the note listed first before
    // anything else is weighed.
    if (!(std::fabs(note.start - chosen->start) > kEps)) continue;
    const bool chosen_begun = chosen->start <= window_start + kEps;
    const bool begun = note.start <= window_start + kEps;
    if (begun != chosen_begun) {
      if (begun) chosen = &note;
    } else if (begun ? note.start > chosen->start : note.start < chosen->start) {
      chosen = &note;
    }
  }
  return chosen;
}

// Tells whether a semitone contact between the bass and the melody is tolerated because another
// voice lies suitably between them. The notes must be indexed by voice, with empty slots for
// silent voices. Without a bass voice the first test fails and the answer is false.
bool is_protected_low_bass_semitone_contact(std::size_t voice_index, std::optional<std::size_t> bass_voice_index,
                                            bool is_below, std::span<const std::optional<Note>> notes_at_position,
                                            double pitch, double melody_pitch) {
  if (bass_voice_index != voice_index || !is_below) return false;
  const double p = pitch;
  const double m = melody_pitch;
  // The bass must be at 40 or lower and at least 11 below the melody, so a direct semitone
  // neighbour is never tolerated.
  if (!(p <= 40 && m - p >= 11)) return false;
  for (std::size_t k = 0; k < notes_at_position.size(); ++k) {
    if (k == voice_index || !notes_at_position[k]) continue;
    const double x = notes_at_position[k]->pitch;
    // The middle voice must lie strictly above the bass and more than 2 below the melody.
    if (!(x > p && x < m && m - x > 2)) continue;
    const double r = jsmath::js_rem12(std::fabs(m - x));
    if (r == 1 || r == 11) continue;
    // Up to a distance of 8 only 6 is refused here; beyond 8 whatever passed the semitone test
    // counts. With bass 36 and melody 59, a voice at 52 is 7 below the melody and gives true,
    // while one at 53 is 6 below and does not.
    if (m - x > 8 || (r != 10 && r != 2 && r != 6)) return true;
  }
  return false;
}

// Codes are matched by their exact text, so they must be spelled as in the analysis. The total is
// the number of issues, and an issue with an unknown code would count there alone.
GlobalMachineClearSummary build_summary(std::span<const GlobalMachineClearIssue> issues) {
  GlobalMachineClearSummary s;
  for (const GlobalMachineClearIssue& issue : issues) {
    const std::string& c = issue.code;
    if (c == "missing_harmony") s.missing_harmony += 1;
    else if (c == "timing_mismatch") s.timing_mismatch += 1;
    else if (c == "duration_mismatch") s.duration_mismatch += 1;
    else if (c == "out_of_range") s.out_of_range += 1;
    else if (c == "out_of_scale") s.out_of_scale += 1;
    else if (c == "placement_violation") s.placement_violation += 1;
    else if (c == "same_time_order_violation") s.same_time_order_violation += 1;
    else if (c == "cross_time_overlap_violation") s.cross_time_overlap_violation += 1;
    else if (c == "melody_harshness") s.melody_harshness += 1;
  }
  s.total = static_cast<double>(issues.size());
  return s;
}

// Lists the codes that build_summary counts; a new code has to be added in both places.
std::vector<MachineClearRuleDefinition> rule_definitions() {
  std::vector<MachineClearRuleDefinition> rules;
  for (std::string_view code : {"missing_harmony", "timing_mismatch", "duration_mismatch", "out_of_range",
                                "out_of_scale", "placement_violation", "same_time_order_violation",
                                "cross_time_overlap_violation", "melody_harshness"})
    rules.emplace_back(code, false);
  return rules;
}

// Issues come out in a fixed order: for each melody note the findings voice by voice, then the
// order of neighbours, and after the whole melody the cross-time findings. An empty melody yields
// no issues, whatever the voices hold.
GlobalMachineClearEnvelope analyze_global_machine_clear(const GlobalMachineClearAnalysisInput& input) {
  const std::size_t voice_count = input.voices.size();
  std::vector<FinalExportVoiceSide> sides;
  if (input.voice_sides && input.voice_sides->size() == voice_count)
    sides.assign(input.voice_sides->begin(), input.voice_sides->end());
  else
    sides = resolve_machine_clear_voice_sides(input.placement, voice_count, input.above_voice_count);
  // The bass is the last voice on the lower side, since indices run away from the melody. Sides
  // above, below, below make it voice 2; with no voice below there is no bass.
  std::optional<std::size_t> bass;
  for (std::size_t k = 0; k < voice_count; ++k)
    if (sides[k] == FinalExportVoiceSide::Below) bass = k;

  // Classes are folded and kept once each, so 0, 12 and -1 become 0 and 11. An absent or empty
  // scale turns the scale check off.
  std::vector<double> scale;
  if (input.scale_pitch_classes)
    for (double p : *input.scale_pitch_classes) {
      const double v = pc(p);
      if (std::find(scale.begin(), scale.end(), v) == scale.end()) scale.push_back(v);
    }

  std::vector<GlobalMachineClearIssue> issues;
  const auto per_note_issue = [&](std::size_t i, std::size_t k, double time, std::string_view code, std::string message) {
    issues.push_back(GlobalMachineClearIssue{static_cast<double>(i), static_cast<double>(k), std::nullopt, time,
                                             std::string(code), std::move(message)});
  };

  // A voice whose starts and ends ascend has one run of notes that can
  // overlap a window: its note there is chosen from that run alone.
  std::vector<bool> ordered;
  for (const auto& voice : input.voices) ordered.push_back(final_export_windowing::starts_and_ends_ascend(voice.notes));

  for (std::size_t i = 0; i < input.melody_notes.size(); ++i) {
    const Note& melody = input.melody_notes[i];
    const double m = melody.pitch;
    const double ms = melody.start;
    const double md = melody.duration;
    // A melody note without positive length still gets a window of 0.01, so a harmony note struck
    // with it can be found.
    const double window_end = ms + md > ms ? ms + md : ms + 0.01;

    // All voices are filled in before any is judged, because the bass exception and the order
    // check look at the other voices' notes at this position.
    std::vector<std::optional<Note>> at_note(voice_count);
    for (std::size_t k = 0; k < voice_count; ++k) {
      const std::span<const Note> notes = input.voices[k].notes;
      const std::span<const Note> run =
          ordered[k] ? final_export_windowing::overlapping_run(notes, ms, window_end) : notes;
      const Note* n = ordered[k] ? harmony_note_in_run(run, ms, window_end)
                                 : get_harmony_note_at_melody_position(run, ms, window_end);
      if (n != nullptr) at_note[k] = *n;
    }

    for (std::size_t k = 0; k < voice_count; ++k) {
      // A silent voice gets this one issue and skips the remaining tests for the note, which all
      // need a pitch.
      if (!at_note[k]) {
        per_note_issue(i, k, ms, "missing_harmony", fill(text::kMissingHarmony, {index_text(k), index_text(i)}));
        continue;
      }
      const Note& note = *at_note[k];
      const double p = note.pitch;
      const FinalExportVoiceSide side = sides[k];
      const bool below = side == FinalExportVoiceSide::Below;
      // The floor depends on whether the voice is the bass, the ceiling on its nominal side. A
      // list of ceilings per voice takes precedence as far as it reaches; voices past its end keep
      // the ceiling of their side.
      const double default_floor = bass == k ? input.min_pitch_bass : input.min_pitch_upper;
      double default_ceiling = below ? input.max_pitch_below : input.max_pitch_above;
      if (input.voice_max_pitches && input.voice_max_pitches->size() > k) default_ceiling = (*input.voice_max_pitches)[k];
      const GlobalMachineClearRangeQuery query{default_floor, default_ceiling, p, i, k, m, side};
      // A hook's answer replaces the limit outright. The query carries the default limits, so a
      // hook can return them unchanged.
      const double floor = input.min_pitch_hook ? input.min_pitch_hook(query) : default_floor;
      const double ceiling = input.max_pitch_hook ? input.max_pitch_hook(query) : default_ceiling;

      // With sustain-aware timing a held note may begin before the melody note or outlast it.
      // Otherwise a harmony note from 3.5 to 5 under a melody note from 4 to 5 gets two issues,
      // one for its start and one for its duration.
      if (!input.sustain_aware_timing) {
        if (std::fabs(note.start - ms) > kEps)
          per_note_issue(i, k, ms, "timing_mismatch",
                         fill(text::kTimingMismatch, {index_text(k), fmt_num(note.start), fmt_num(ms)}));
        if (std::fabs(note.duration - md) > kEps)
          per_note_issue(i, k, ms, "duration_mismatch",
                         fill(text::kDurationMismatch, {index_text(k), fmt_num(note.duration), fmt_num(md)}));
      }
      // Both limits are themselves in range.
      if (p < floor || p > ceiling)
        per_note_issue(i, k, ms, "out_of_range",
                       fill(text::kOutOfRange, {index_text(k), fmt_num(p), fmt_num(floor), fmt_num(ceiling)}));
      const GlobalMachineClearPitchQuery pitch_query{p, i, k, m};
      // The hook is asked only about a pitch outside the scale, so it can excuse a note but not
      // reject one.
      if (!scale.empty() && std::find(scale.begin(), scale.end(), pc(p)) == scale.end() &&
          !(input.scale_allowed_hook && input.scale_allowed_hook(pitch_query)))
        per_note_issue(i, k, ms, "out_of_scale", fill(text::kOutOfScale, {index_text(k), fmt_num(p)}));
      // A unison with the melody is on neither side, so it fails for a voice above as well as for
      // one below.
      const bool on_side = below ? p < m : p > m;
      if (!on_side && !(input.placement_allowed_hook &&
                        input.placement_allowed_hook(GlobalMachineClearPlacementQuery{side, p, i, k, m})))
        per_note_issue(i, k, ms, "placement_violation",
                       fill(below ? text::kNotBelow : text::kNotAbove, {index_text(k), fmt_num(p), fmt_num(m)}));
      // The bass exception is tried before the hook; either one is enough to drop the finding.
      if (semitone_class(std::fabs(p - m)) &&
          !is_protected_low_bass_semitone_contact(k, bass, below, at_note, p, m) &&
          !(input.harshness_allowed_hook && input.harshness_allowed_hook(pitch_query)))
        per_note_issue(i, k, ms, "melody_harshness", fill(text::kMelodyHarshness, {index_text(k), index_text(i)}));
    }

    // Same-time order: each voice's side at this note, then neighbours in
    // index order on each side (index order runs away from the melody).
    std::vector<FinalExportVoiceSide> sounding_side(sides);
    // A voice that is silent or in unison with the melody keeps its nominal side.
    for (std::size_t k = 0; k < voice_count; ++k) {
      if (!at_note[k]) continue;
      if (at_note[k]->pitch > m) sounding_side[k] = FinalExportVoiceSide::Above;
      else if (at_note[k]->pitch < m) sounding_side[k] = FinalExportVoiceSide::Below;
    }
    for (FinalExportVoiceSide side : {FinalExportVoiceSide::Above, FinalExportVoiceSide::Below}) {
      std::vector<std::size_t> list;
      for (std::size_t k = 0; k < voice_count; ++k)
        if (sounding_side[k] == side) list.push_back(k);
      for (std::size_t j = 1; j < list.size(); ++j) {
        const std::size_t a = list[j - 1];
        const std::size_t b = list[j];
        // Silent voices stay in the list under their nominal side, so a pair with one of them is
        // passed over.
        if (!at_note[a] || !at_note[b]) continue;
        const double pa = at_note[a]->pitch;
        const double pb = at_note[b]->pitch;
        // Away from the melody pitches may not turn back: above, 64 then 67 is in order and 67
        // then 64 is not; below, 55 then 52 is in order. Equal pitches are allowed on both sides.
        const bool violation = side == FinalExportVoiceSide::Above ? pb < pa : pa < pb;
        if (!violation || (input.order_allowed_hook && input.order_allowed_hook(OrderAllowedInput{side, i, a, b, ms})))
          continue;
        issues.push_back(GlobalMachineClearIssue{
            static_cast<double>(i), static_cast<double>(a), static_cast<double>(b), ms, "same_time_order_violation",
            fill(text::kSameTimeOrder, {index_text(a), index_text(b), side_text(side), index_text(i)})});
      }
    }
  }

  // Cross-time order of overlapping notes of every voice pair.
  using CrossTimeOrder = GlobalMachineClearAnalysisInput::CrossTimeOrder;
  // The melody must not be empty here, because heard_at falls back on its last note.
  if (voice_count >= 2 && !input.melody_notes.empty() && input.cross_time_order != CrossTimeOrder::None) {
    const bool first_only = input.cross_time_order == CrossTimeOrder::First;
    // Asked for the first violation only, a note whose start, end and pitch
    // another note of its voice already had is weighed no more: it meets
    // the same notes with the same outcome (many notes struck together
    // meet one another by the square of their number).
    using Key = std::array<std::uint64_t, 3>;
    // The key holds the bit patterns and not the doubles, which gives the set a strict order even
    // if a value is NaN.
    const auto key_of = [&](const Note& n) {
      return Key{std::bit_cast<std::uint64_t>(n.start), std::bit_cast<std::uint64_t>(note_end(n)),
                 std::bit_cast<std::uint64_t>(n.pitch)};
    };
    bool found = false;
    const std::span<const Note> tune = input.melody_notes;
    const auto melody_end = [](const Note& melody) {
      return melody.start + melody.duration > melody.start ? melody.start + melody.duration : melody.start + 0.01;
    };
    // Melody notes whose starts and ends ascend (none NaN): the notes heard at
    // a time begin where the ends pass it, so the first of them is found by
    // binary search.
    bool tune_ordered = true;
    // Stops at the first pair out of order, after which heard_at walks the list instead.
    for (std::size_t j = 0; j < tune.size() && tune_ordered; ++j)
      tune_ordered = !std::isnan(tune[j].start) && !std::isnan(melody_end(tune[j])) &&
                     (j == 0 || (tune[j - 1].start <= tune[j].start && melody_end(tune[j - 1]) <= melody_end(tune[j])));
    // The first melody note in list order heard at `mid`, else the last one.
    const auto heard_at = [&](double mid) -> const Note* {
      if (tune_ordered) {
        const auto j = std::partition_point(tune.begin(), tune.end(),
                                            [&](const Note& melody) { return !(mid < melody_end(melody) - kEps); });
        // The note found is the first that has not ended by then. If it has not begun either, no
        // later one has, and the last melody note is taken as in the walk below. With notes at 0
        // to 1, 2 to 3 and 3 to 4, time 1.5 gives the third.
        return j != tune.end() && j->start - kEps <= mid ? &*j : &tune.back();
      }
      for (const Note& melody : tune)
        if (melody.start - kEps <= mid && mid < melody_end(melody) - kEps) return &melody;
      return &tune.back();
    };
    for (std::size_t a = 0; a < voice_count && !found; ++a) {
      for (std::size_t b = a + 1; b < voice_count && !found; ++b) {
        const std::span<const Note> others = input.voices[b].notes;
        // Kept for one pair of voices, as the same note meets other notes in the next pair.
        std::set<Key> weighed;
        for (const Note& na : input.voices[a].notes) {
          if (found) break;
          if (first_only && !weighed.insert(key_of(na)).second) continue;
          // Only notes of b that end after na starts and start before it ends
          // can overlap it by more than 1e-6; in voice b's time order they
          // form one run.
          std::span<const Note> run = others;
          if (ordered[b]) {
            const auto first = std::partition_point(others.begin(), others.end(),
                                                    [&](const Note& nb) { return !(note_end(nb) > na.start); });
            const auto last = std::partition_point(first, others.end(),
                                                   [&](const Note& nb) { return nb.start < note_end(na); });
            run = others.subspan(static_cast<std::size_t>(first - others.begin()),
                                 static_cast<std::size_t>(last - first));
          }
          // Starts empty for each note of voice a, since what a note of b leads to depends on its
          // partner.
          std::set<Key> met;
          for (const Note& nb : run) {
            if (first_only && !met.insert(key_of(nb)).second) continue;
            const double s = std::max(na.start, nb.start);
            const double e = std::min(note_end(na), note_end(nb));
            // The run may still hold notes that overlap by a hair, so the exact overlap is tested
            // here.
            if (!(e - s > kEps)) continue;
            // The sides are judged by the melody at the middle of the overlap: notes at 0 to 2 and
            // 1 to 3 share 1 to 2 and are judged at 1.5.
            const double mid = (s + e) / 2;
            const Note* heard = heard_at(mid);
            const double m = heard->pitch;
            const auto side_of = [&](double pitch, std::size_t voice) {
              if (pitch > m) return FinalExportVoiceSide::Above;
              if (pitch < m) return FinalExportVoiceSide::Below;
              return sides[voice];
            };
            const FinalExportVoiceSide side = side_of(na.pitch, a);
            // Notes on opposite sides of the melody have no order to keep between them.
            if (side != side_of(nb.pitch, b)) continue;
            // Voice a has the lower index and so belongs nearer the melody. Below it, 50 in voice
            // a against 55 in voice b is a violation; above it, the reverse holds.
            const bool violation = side == FinalExportVoiceSide::Below ? na.pitch < nb.pitch : na.pitch > nb.pitch;
            // A pair excused by the hook does not end the search, even when only the first
            // violation is wanted. The hook gets no melody note index, only the start of the
            // overlap.
            if (!violation ||
                (input.order_allowed_hook && input.order_allowed_hook(OrderAllowedInput{side, std::nullopt, a, b, s})))
              continue;
            issues.push_back(GlobalMachineClearIssue{
                std::nullopt, static_cast<double>(a), static_cast<double>(b), s, "cross_time_overlap_violation",
                fill(text::kCrossTimeOrder, {index_text(a), index_text(b), side_text(side), fmt_num(s), fmt_num(e)})});
            // The break leaves only the innermost loop; the flag stops the three around it.
            if (first_only) {
              found = true;
              break;
            }
          }
        }
      }
    }
  }

  machine_clear_envelope::MachineClearEnvelopeInput<GlobalMachineClearIssue, GlobalMachineClearSummary> envelope;
  envelope.context = "global";
  // The summary has to be counted before the next line moves the issues away.
  envelope.summary = build_summary(issues);
  envelope.issues = std::move(issues);
  envelope.rules = rule_definitions();
  envelope.voice_sides = std::move(sides);
  envelope.notes = std::vector<std::string>{
      std::string(input.sustain_aware_timing ? text::kSustainAware : text::kNoteAligned)};
  envelope.evaluated = true;
  envelope.use_rule_advisory = true;
  return machine_clear_envelope::build_machine_clear_envelope(std::move(envelope));
}

}  // namespace harmony_core::engine::global_machine_clear_analysis
