/*
 * Composes one added line against a melody: phrases are planned first, then rhythm slots, then a
 * pitch for each slot, and finally repairs against the melody. Densities shape the slots, while
 * contours and motif anchors steer the pitch scores. Pitches are solved once with the requested
 * placement; the sides are then decided from that result, and a second solve follows if some slot
 * should change side. The slot list is the shared index: starts, chord classes, sides and pitches
 * all line up with it by position.
 */
#include "families/counterpoint/counter_melody_composer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "families/counterpoint/counterpoint_complementary_rhythm.hpp"
#include "families/counterpoint/counterpoint_hybrid_placement.hpp"
#include "families/counterpoint/counterpoint_single_voice_path_solver.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::counter_melody_composer {

namespace {

namespace dyad = counterpoint_dyad_reconciliation;
namespace shape = counterpoint_phrase_shape;
using counterpoint_single_voice_path_solver::placement_interval_class;

// The inner remainder can be negative, so 12 is added before the outer one: -3 gives 9.
double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }

// What the phrases of a composition weigh against the request's work
// budget: one per boundary, or one per four measures of the melody's length
// on the grid a melody without boundaries gets, however few notes it has. A
// phrase takes about 200 ns through the composer, some 60 units of the budget,
// but holds about 120 bytes while it runs: at 256 units a grid at the budget
// holds about half a gigabyte.
constexpr std::uint64_t kUnitsPerPhrase = 256;

std::uint64_t phrase_work(std::span<const double> bounds, double total, double beats_per_measure) {
  const double grid = 4.0 * beats_per_measure;
  double phrases = static_cast<double>(bounds.size()) + 1;
  // A grid that is zero, negative or NaN adds nothing. Three boundaries, 64 beats and 4 beats per
  // measure give 4 + 64 / 16 = 8 phrases, or 2048 units.
  if (grid > 0) phrases += total / grid;
  const double limit = static_cast<double>(std::numeric_limits<std::uint64_t>::max() / kUnitsPerPhrase);
  // The negated test also catches NaN and infinity, so the cast and the multiplication below stay
  // in range.
  if (!(phrases < limit)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(phrases) * kUnitsPerPhrase;
}

// The latest end counts, which need not be that of the last note. `any` lets a first end below 0
// replace the starting value.
double melody_end(std::span<const types::Note> melody) {
  double end = 0;
  bool any = false;
  for (const auto& n : melody) {
    const double e = n.start + n.duration;
    if (!any || e > end) end = e;
    any = true;
  }
  return end;
}

// A null pointer, an unset list or an index past its end falls back to the common placement. The
// view points into the list, which must outlive it.
std::string_view side_at(const dyad::SideList* sides, std::size_t i, std::string_view placement) {
  if (sides && *sides && i < (*sides)->size()) return (**sides)[i];
  return placement;
}

}  // namespace

// Covers the melody from its first onset to its end with slots that begin on melody onsets. Each
// pass works out a wished length L and then closes the slot at a fitting later onset.
std::vector<dyad::Slot> plan_rhythm_slots(std::span<const types::Note> melody, std::span<const double> density_factors,
                                          std::span<const shape::Phrase> phrases) {
  const auto ordered = counterpoint_complementary_rhythm::sorted_by_start(melody);
  std::vector<dyad::Slot> slots;
  if (ordered.empty()) return slots;
  const std::size_t n = ordered.size();
  const double end = melody_end(ordered);
  std::vector<double> starts;
  for (const auto& o : ordered) starts.push_back(o.start);
  double median_gap = 1.0;
  if (n > 1) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < n; ++i) gaps.push_back(ordered[i].start - ordered[i - 1].start);
    std::sort(gaps.begin(), gaps.end());
    // The lower bound keeps the gap above zero when many notes start together.
    median_gap = std::max(gaps[gaps.size() / 2], 1e-9);
  }
  constexpr double kPattern[] = {0.5, 1.0, 0.75, 0.5};
  const shape::PhraseLocator locator(phrases);
  std::size_t i = 0;
  std::size_t k = 0;
  while (i < n) {
    const double s = ordered[i].start;
    // Counts onsets from s up to, but not including, s + 2; the binary searches need `starts`
    // sorted.
    const double onsets = static_cast<double>(std::lower_bound(starts.begin(), starts.end(), s + 2) -
                                              std::lower_bound(starts.begin(), starts.end(), s - 1e-9));
    // Four onsets at a median gap of 0.5 give 0.5 * 4 * 0.5 = 1.0. With density 1 and the first
    // pattern entry 0.5, the wish below becomes 0.5.
    double L = std::clamp(0.5 * onsets * median_gap, 0.65, 1.8);
    // A start outside the phrases takes the last density; a phrase without an entry takes 1.0.
    double D = density_factors.empty() ? 1.0 : density_factors.back();
    if (const auto p = locator.find(s)) D = *p < density_factors.size() ? density_factors[*p] : 1.0;
    L = std::clamp(L * D * kPattern[k % 4], 0.5, 2.0);
    std::size_t next = 0;
    if (i + 1 == n) {
      next = n;
    } else if (L <= ordered[i + 1].start - s) {
      next = i + 1;
    } else {
      // The slot absorbs following notes: j is the last one absorbed, lo and hi their pitch range,
      // and g the slot's length if it ended at note j + 1. With onsets every 0.5 and L = 1.0, note
      // i + 1 is absorbed, g becomes 1.0 and the slot closes there.
      std::size_t j = i;
      double lo = ordered[i].pitch;
      double hi = ordered[i].pitch;
      double g = ordered[i + 1].start - s;
      next = i + 1;
      while (true) {
        const double p = ordered[j + 1].pitch;
        // One held pitch can hardly suit notes more than 8 semitones apart, so the slot stops
        // before the leap.
        if (std::max(hi, p) - std::min(lo, p) > 8) {
          // If ending at j + 1 would make the slot longer than 2, it ends one note earlier. The
          // test j > i keeps `next` beyond i, without which the outer loop would not advance.
          next = (g > 2 && j > i) ? j : j + 1;
          break;
        }
        lo = std::min(lo, p);
        hi = std::max(hi, p);
        // Once the last note is absorbed the slot runs to the melody's end. Leaving here also
        // keeps the index j + 2 below within the list.
        if (j + 1 == n - 1) {
          next = n;
          break;
        }
        g = ordered[j + 2].start - s;
        j = j + 1;
        if (!(L > g)) {
          next = (g > 2 && j > i) ? j : j + 1;
          break;
        }
      }
    }
    const double slot_end = next < n ? ordered[next].start : end;
    // Notes that start together can yield a slot without length, which is dropped.
    if (slot_end - s > 1e-9) slots.push_back({s, slot_end - s});
    ++k;
    i = next;
  }
  // A melody with notes gives at least one slot, of positive length.
  if (slots.empty()) slots.push_back({ordered[0].start, std::max(end - ordered[0].start, 1e-9)});
  return slots;
}

std::vector<double> compose_pitches_for_slots(const SlotPitchInput& in) {
  const std::size_t n = in.slots.size();
  std::vector<double> mel(n);
  std::vector<std::vector<double>> sounding(n);
  std::vector<std::vector<std::pair<double, double>>> overlaps(n);
  std::vector<double> centre(n);
  std::vector<std::vector<double>> candidates(n);
  bool missing = false;
  const dyad::NoteTimeIndex index(in.melody);
  for (std::size_t k = 0; k < n; ++k) {
    const double s = in.slots[k].start;
    const double d = in.slots[k].duration;
    mel[k] = dyad::melody_pitch_at(in.melody, index, s);
    sounding[k] = dyad::melody_pitches_in_span(in.melody, index, s, s + d);
    // Each overlapping note is weighted by the share of the slot it covers, at most 1.
    for (const auto& o : dyad::overlapping_melody_notes(in.melody, index, s, s + d))
      overlaps[k].push_back({o.pitch, std::min(o.overlap, d) / std::max(d, 1e-9)});
    if (overlaps[k].empty()) overlaps[k].push_back({mel[k], 1.0});
    std::vector<double> near;
    for (std::size_t i : index.starting_within(s - 4, s + 4)) near.push_back(in.melody[i].pitch);
    std::sort(near.begin(), near.end());
    // The median pitch of the notes starting around the slot is steadier than the single melody
    // pitch at its start.
    centre[k] = near.empty() ? mel[k] : near[near.size() / 2];
    const std::string_view side = side_at(in.sides, k, in.placement);
    const bool above = side == "above";
    // MIDI bounds keep the scan finite.
    for (double p = std::max(in.minPitch, 0.0); p <= std::min(in.maxPitch, 127.0); p += 1) {
      // An empty scale matches nothing, so each slot is then left without candidates.
      if (std::none_of(in.scale.begin(), in.scale.end(), [&](double x) { return pc(x) == pc(p); })) continue;
      if (above ? p > mel[k] : p < mel[k]) candidates[k].push_back(p);
    }
    if (candidates[k].empty()) {
      candidates[k].push_back(mel[k] + (above ? 3.0 : -3.0));
      missing = true;
    }
  }
  // Shadows the melody three semitones away on each slot's side, without regard to scale or range.
  const auto fallback = [&] {
    std::vector<double> out;
    for (std::size_t k = 0; k < n; ++k)
      out.push_back(mel[k] + (side_at(in.sides, k, in.placement) == "above" ? 3.0 : -3.0));
    return out;
  };
  if (missing) return fallback();

  // Scores one pitch for one slot, higher being better; solve_voice_path calls it while choosing a
  // path through the candidates.
  const auto node = [&](std::size_t k, double p) {
    const std::string_view side = side_at(in.sides, k, in.placement);
    double score = -20;
    if (k < in.chordPitchClasses.size()) {
      const auto& chord = in.chordPitchClasses[k];
      if (std::any_of(chord.begin(), chord.end(), [&](double c) { return pc(c) == pc(p); })) score = 35;
    }
    if (std::any_of(sounding[k].begin(), sounding[k].end(), [&](double q) { return pc(q) == pc(p); })) score -= 40;
    for (const auto& [q, w] : overlaps[k]) {
      const double c = placement_interval_class(side, p, q);
      // Unisons, semitones, tritones and major sevenths cost the full 120 however short the
      // overlap, while the other intervals count by their share. A chord tone at a major third
      // over the whole slot stands at 35 + 12 = 47 before the terms below.
      if (c == 0 || c == 1 || c == 6 || c == 11)
        score -= 120;
      else if (c == 3 || c == 4 || c == 7 || c == 8 || c == 9)
        score += 12 * w;
      else
        score -= 28 * w;
    }
    const double s = in.slots[k].start;
    const double d = std::fabs(p - centre[k]);
    std::optional<double> target;
    if (in.contour && *in.contour) target = (*in.contour)(s);
    if (!target) {
      // Without a contour the wanted distance from the centre rises and falls over eight beats: 4
      // at beat 0, 7.5 at beat 2 and 11 at beat 4. The doubled fmod keeps the phase positive for a
      // negative start.
      const double u = std::fmod(std::fmod(s, 8.0) + 8.0, 8.0) / 8.0;
      target = 4 + 7 * (1 - std::fabs(2 * u - 1));
    }
    score -= 6 * std::fabs(d - *target);
    if (d > 13) score -= 6 * (d - 13);
    score -= 0.8 * d;
    // The two slopes add up: p = 35 loses 4 * 5 + 8 * 1 = 28.
    if (p < 40) {
      score -= 4 * (40 - p);
      if (p < 36) score -= 8 * (36 - p);
    }
    if (p > 100) score -= 2 * (p - 100);
    const double dist = std::fabs(p - mel[k]);
    if (dist > 13) score -= 8 * (dist - 13);
    // The pull toward a motif anchor stops growing at 12 semitones, so a distant anchor cannot
    // swamp the other terms.
    if (in.anchors && *in.anchors)
      if (const auto a = (*in.anchors)(k)) score -= std::min(std::fabs(p - a->first), 12.0) * a->second;
    return score;
  };
  std::optional<std::vector<std::string>> sides;
  if (in.sides && *in.sides) sides = **in.sides;
  auto path = counterpoint_single_voice_path_solver::solve_voice_path(candidates, node, mel, sides, in.placement, 22.0);
  // No path through the candidates gives the same shadow line as a missing candidate.
  if (!path) return fallback();
  return *path;
}

std::vector<types::Note> compose_counter_melody(const CounterMelodyInput& input) {
  const auto melody = input.melody;
  const double total = melody_end(melody);
  // The negated test also turns away a NaN end.
  if (melody.empty() || !(total > 0)) return {};
  std::span<const double> bounds;
  if (input.phraseBoundaries) bounds = *input.phraseBoundaries;
  // The phrases count against the request's work budget before they are
  // made: a grid past it is never built, and the request is refused at the
  // end of its chain.
  const std::uint64_t work = phrase_work(bounds, total, input.beatsPerMeasure);
  if (!work_count::within_budget(work)) {
    // The refused work is still charged, so that the later budget check sees it as spent.
    work_count::advance_passes(work);
    return {};
  }
  work_count::advance_passes(work);
  const auto phrases = shape::segment_phrases(bounds, total, input.beatsPerMeasure);
  const auto densities = shape::plan_phrase_densities(melody, phrases);
  const auto contours = shape::plan_phrase_contours(phrases);
  const auto slots = plan_rhythm_slots(melody, densities, phrases);

  std::vector<double> starts;
  for (const auto& s : slots) starts.push_back(s.start);
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(input.chordStates.begin(),
                                                                          input.chordStates.end());
  // Looked up at the slot starts, so entry k belongs to slot k.
  const auto chord_pcs =
      output_adapter_chord_metadata::extract_chord_pitch_classes_at_times(states, starts, input.tonic.value_or(0.0));
  const auto motif = shape::extract_motif(melody);
  const auto anchor_list = shape::plan_motif_anchors(motif, phrases, starts, melody, input.placement,
                                                     input.scalePitchClasses);
  const shape::AnchorLookup anchors = shape::motif_anchor_lookup(anchor_list);
  const shape::ContourLookup contour = shape::contour_target_lookup(phrases, contours);

  const dyad::SideList no_sides;
  // Holds pointers to the locals above, so they must outlive both solves. The unset side list puts
  // each slot on the requested placement.
  SlotPitchInput in{slots,          melody,         chord_pcs, input.scalePitchClasses, input.placement,
                    input.minPitch, input.maxPitch, input.beatsPerMeasure, &no_sides, &contour, &anchors};
  std::vector<double> pitches = compose_pitches_for_slots(in);

  dyad::SideList sides = counterpoint_hybrid_placement::decide_side_per_slot(
      slots, pitches, melody, input.scalePitchClasses, input.placement, input.minPitch, input.maxPitch,
      input.beatsPerMeasure);
  // When no slot changes side the first solve stands, and clearing the list makes the later steps
  // use the placement directly.
  if (std::all_of(sides->begin(), sides->end(), [&](const std::string& s) { return s == input.placement; })) {
    sides.reset();
  } else {
    // The first pitches were solved for the old sides, so the line is solved again as a whole.
    in.sides = &sides;
    pitches = compose_pitches_for_slots(in);
  }
  const auto reconciled =
      dyad::reconcile_dyads(slots, pitches, melody, chord_pcs, input.scalePitchClasses, input.placement,
                            input.minPitch, input.maxPitch, input.beatsPerMeasure, sides);
  std::vector<types::Note> notes;
  for (std::size_t k = 0; k < slots.size() && k < reconciled.size(); ++k)
    notes.push_back(types::Note{reconciled[k], slots[k].start, slots[k].duration, 0.8, std::nullopt});
  // Filling comes after trimming because it works on the gaps that shortened notes leave.
  notes = dyad::trim_clashing_holds(notes, melody, sides, input.placement, input.beatsPerMeasure);
  return dyad::fill_trim_gaps(notes, melody, input.scalePitchClasses, input.minPitch, input.maxPitch,
                              input.placement, sides);
}

}  // namespace harmony_core::engine::counter_melody_composer
