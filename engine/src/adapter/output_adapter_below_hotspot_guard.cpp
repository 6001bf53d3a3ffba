/*
 * Gates and sets up the repair of voices written under the melody, and supplies the lookups and
 * the acceptance test its steps call. The run function checks placement and preset, derives rule
 * switches and gaps, then calls the anchor sweep and the post-anchor pipeline in that order. Two
 * helpers live for that call: a per-thread index of note timings, valid while pitches alone
 * change, and a table of chord states. The acceptance test reads the other voices as they stand at
 * that moment, so earlier moves decide which later ones pass.
 */
#include "adapter/output_adapter_below_hotspot_guard.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include "adapter/output_adapter_below_hotspot_guard_detail.hpp"
#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_below_hotspot_guard {

using namespace detail;

namespace {

bool guarded_preset(const BelowHotspotGuardArgs& a, std::size_t n) {
  // Two voices are enough for basic-triads alone; the other presets start at three, so n = 2 with
  // close-harmony is turned away.
  if (is(a.preset, "basic-triads") && n == 2) return true;
  if (n < 3) return false;
  return is(a.preset, "smooth-pop-chords") || is(a.preset, "quartal-voicings") || is(a.preset, "close-harmony") ||
         is(a.preset, "basic-triads");
}

using pitch_arithmetic::distinct_normalized;

// A state's classes: its symbol's simple triad, else its own pitch classes.
std::optional<std::vector<double>> state_classes(const output_adapter_pass_values::FamilyChordState& state,
                                                 double tonic) {
  // The symbol's triad wins over the listed pitch classes. With neither, the result is empty and
  // lookups keep the classes of an earlier state.
  if (auto triad = output_adapter_chord_metadata::simple_triad_classes(state.chord, tonic)) return triad;
  if (!state.pitchClasses.empty()) return distinct_normalized(state.pitchClasses);
  return std::nullopt;
}

}  // namespace

void run_output_adapter_below_hotspot_guard_passes(Voices& voices, std::size_t voice_count,
                                                   const BelowHotspotGuardArgs& args) {
  // Moves below-voice pitches only; runs for stacks written wholly under the melody.
  const std::size_t n = std::min(voice_count, voices.size());
  if (!is(args.placement, "below") || args.melodyNotes.empty() || !guarded_preset(args, n)) return;

  ScaleSet scale;
  // An empty list leaves the set disengaged, which switches the scale test off; an engaged but
  // empty set would refuse every pitch.
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    scale.emplace();
    for (const double x : *args.scalePitchClasses) add_unique(*scale, x);
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  const bool quartal_or_triads = is(args.preset, "quartal-voicings") || is(args.preset, "basic-triads");
  // Register rules imply chord-tone rules. Close-harmony gets the chord-tone rules without the
  // register rules, and smooth-pop-chords gets neither.
  const bool register_rules = n >= 3 && quartal_or_triads;
  const bool chord_tone_rules = n >= 3 && (quartal_or_triads || is(args.preset, "close-harmony"));
  const double anchor_gap = is(args.preset, "close-harmony") ? 11 : 12;
  const double base_spacing = is(args.preset, "basic-triads") ? 5 : 4;

  // Must stay alive through both steps. Changing a note's start or duration, or resizing a note
  // list, while it lives would make its answers stale.
  const VoiceTimesScope times(voices);
  const ChordStateTable chords(args.chordStates, args.tonic.value_or(0));
  // The caller's arguments are const, so a copy carries the pointer to the local table. That
  // pointer ends with this call and must not be kept by a step.
  BelowHotspotGuardArgs indexed = args;
  indexed.chordTable = &chords;
  apply_final_below_step1_anchor_sweep(voices, n, indexed, register_rules, chord_tone_rules, scale, anchor_gap,
                                       base_spacing, order);
  apply_final_below_post_anchor_pipeline(voices, n, indexed, register_rules, chord_tone_rules, scale, order);
}

ChordStateTable::ChordStateTable(std::span<const output_adapter_pass_values::FamilyChordState> states, double tonic)
    : states_(states), tonic_(tonic) {
  // classes_ has one entry per listed state, while positions_ and last_known_ run in parallel over
  // the kept states. With states at 0, 1 and 2 where the middle one has no classes, last_known_
  // becomes 0, 0, 2.
  classes_.reserve(states.size());
  for (const auto& state : states) {
    classes_.push_back(state_classes(state, tonic));
    // Skipped after the classes are stored, so k below still equals the state's index in the list.
    if (std::isnan(state.position)) continue;
    // One backward step rules the table out for all lookups, because the binary search needs
    // ascending positions. Equal positions are allowed.
    if (!positions_.empty() && state.position < positions_.back()) ordered_ = false;
    const std::size_t k = classes_.size() - 1;
    last_known_.push_back(classes_.back() ? std::optional<std::size_t>(k)
                                          : last_known_.empty() ? std::nullopt : last_known_.back());
    positions_.push_back(state.position);
  }
}

bool ChordStateTable::serves(std::span<const output_adapter_pass_values::FamilyChordState> states,
                             double tonic) const {
  // Compares the address and length of the list, not its contents, so the states must not be
  // edited while the table is in use. Two NaN tonics count as the same, which == alone would deny.
  return ordered_ && states.data() == states_.data() && states.size() == states_.size() &&
         (tonic == tonic_ || (std::isnan(tonic) && std::isnan(tonic_)));
}

std::optional<std::vector<double>> ChordStateTable::at(double t) const {
  // The walk takes, in list order, every state starting by t + 0.01 and no
  // earlier than the one before; with ascending positions that is all of
  // them, and the last one with classes wins.
  const double by = t + 0.01;
  // Comparisons with NaN are false, so the search would run to the end and give the last state,
  // where the walk accepts none.
  if (std::isnan(by)) return std::nullopt;
  // Counts the states starting at or before the limit: with positions 0, 2, 4 and t = 1.995 the
  // limit is 2.005 and the count is 2.
  const auto count = static_cast<std::size_t>(std::upper_bound(positions_.begin(), positions_.end(), by) -
                                              positions_.begin());
  if (count == 0 || !last_known_[count - 1]) return std::nullopt;
  return classes_[*last_known_[count - 1]];
}

namespace {

thread_local const VoiceTimesScope* VOICE_TIMES = nullptr;

}  // namespace

VoiceTimesScope::VoiceTimesScope(const Voices& voices) : previous_(VOICE_TIMES) {
  voices_.reserve(voices.size());
  // The index is published after it is complete, so an exception while building leaves the
  // previous scope in force.
  for (const auto& voice : voices)
    voices_.push_back(Times{tune_lookup::TuneIndex(voice.notes), note_spans::NoteSpans(voice.notes)});
  VOICE_TIMES = this;
}

// Restoring the saved pointer requires scopes on one thread to end in reverse order of their
// creation.
VoiceTimesScope::~VoiceTimesScope() { VOICE_TIMES = previous_; }

const VoiceTimesScope::Times* VoiceTimesScope::times_for(std::span<const types::Note> notes) {
  if (VOICE_TIMES == nullptr) return nullptr;
  // Matches on the note list itself, so a copied voice finds no timings and its caller falls back
  // to the scan.
  for (const Times& times : VOICE_TIMES->voices_)
    if (times.spans.ordered() && times.starts.serves(notes)) return &times;
  return nullptr;
}

std::optional<std::size_t> find_voice_note_at(const output_adapter_types::OutputHarmonyVoice& voice, double t) {
  const auto& notes = voice.notes;
  if (notes.empty()) return std::nullopt;
  const double window_end = t + 0.05;
  // Only notes ending after t and starting before the window's end can
  // overlap it; with ascending starts and ends they are one run of notes.
  const VoiceTimesScope::Times* times = VoiceTimesScope::times_for(notes);
  const auto [first, last] =
      times != nullptr ? times->spans.overlapping(t, window_end) : std::pair<std::size_t, std::size_t>{0, notes.size()};
  const auto overlap = [&](std::size_t i) {
    // Length shared with the window, negative when they are apart. At t = 1.48, a note ending at
    // 1.5 shares 0.02 and the next, from 1.5 to 2, shares 0.03, so the next one is chosen.
    return std::min(notes[i].start + notes[i].duration, window_end) - std::max(notes[i].start, t);
  };
  std::optional<std::size_t> best;
  if (times != nullptr && times->spans.bounds_exactly(t, window_end)) {
    best = times->spans.most_overlapping(first, last, t, 1e-6, overlap);
  } else {
    // Starting just above zero keeps a note that merely touches the window from counting, and the
    // strict comparison below leaves ties with the earlier note.
    double best_overlap = 1e-6;
    for (std::size_t i = first; i < last; ++i) {
      if (overlap(i) > best_overlap) {
        best_overlap = overlap(i);
        best = i;
      }
    }
  }
  // Without an overlap the nearest start answers, so a voice resting at t can still yield a note.
  // The index is asked for finite times only.
  if (best) return best;
  if (times != nullptr && std::isfinite(t)) return times->starts.nearest_start(t);
  return output_adapter_note_lookup::nearest_start_index(notes, t);
}

std::optional<std::size_t> nearest_melody_note(std::span<const types::Note> melody, double t) {
  return output_adapter_note_lookup::nearest_start_index(melody, t);
}

std::optional<std::vector<double>> chord_pitch_classes_at(const BelowHotspotGuardArgs& args, double t) {
  const auto& by_position = args.chordPitchClassesByPosition;
  if (by_position && !by_position->empty()) {
    // Entries are matched to melody notes by index. A list shorter than the melody, or an empty
    // entry, falls through to the chord states.
    if (const auto i = nearest_melody_note(args.melodyNotes, t); i && *i < by_position->size()) {
      const std::vector<double>& entry = (*by_position)[*i];
      if (!entry.empty()) return distinct_normalized(entry);
    }
  }
  const double tonic = args.tonic.value_or(0);
  if (args.chordTable != nullptr && args.chordTable->serves(args.chordStates, tonic)) return args.chordTable->at(t);
  std::optional<std::vector<double>> result;
  double best_start = -std::numeric_limits<double>::infinity();
  for (const auto& state : args.chordStates) {
    // Written as a negation so that a NaN position or time is skipped. On equal positions the
    // later state in the list wins.
    if (!(state.position <= t + 0.01 && state.position >= best_start)) continue;
    // Advances even when the state has no classes. For states listed at 0, 2 and 1 with the one at
    // 2 unspelled, a late t keeps the classes from 0, since 1 now lies before the best start.
    best_start = state.position;
    if (auto classes = state_classes(state, tonic)) result = std::move(classes);
  }
  return result;
}

bool can_place_below_candidate(const BelowHotspotGuardArgs& args, const Voices& voices, std::size_t n,
                               bool register_rules, bool low_whole_tone_rule, const ScaleSet& scale_set, double c,
                               double t, double m, VoiceOrder order, std::size_t v, std::size_t k) {
  const bool bass = args.bassVoiceIdx && *args.bassVoiceIdx == v;
  double floor = bass ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
  bool low_register = false;
  // Under a low melody, fixed floors replace the requested ones, and the whole-tone check further
  // down gains an exception.
  if (register_rules && order.size() >= 3 &&
      ((is(args.preset, "quartal-voicings") && m <= 53) || (is(args.preset, "basic-triads") && m <= 45))) {
    floor = bass ? 35 : 36;
    low_register = true;
  }
  double ceiling = ceiling_of(args, v, "below");
  if (is(args.preset, "basic-triads")) {
    const double above = ceiling_of(args, v, "above");
    ceiling = output_adapter_range_semantics::resolve_basic_triads_adaptive_max_pitch(
        {std::string("below"), static_cast<double>(n), static_cast<double>(v), 0,
         output_adapter_range_policy::VoiceDir::Below, m, ceiling, above, above});
  }
  // The candidate must lie at least 3 semitones under the melody: for m = 60 the highest choice is
  // 57. The negated form also refuses NaN in any of these comparisons.
  if (!(m - c >= 3 && c < m && c >= floor && c <= ceiling) || !midi_pitch(c)) return false;
  if (scale_set && !contains(*scale_set, pitch_class(c))) return false;

  const bool last = k + 1 == order.size();
  if (is(args.preset, "smooth-pop-chords")) {
    // Reduces the distance to within an octave, so 13 semitones under the melody gives 1 and is
    // refused like a plain semitone.
    const double r = jsmath::js_rem12(std::fabs(c - m));
    if (r == 1 || r == 11) return false;
    // Here the bottom voice alone must play a chord tone. An unknown chord restricts nothing.
    if (order.size() >= 3 && last) {
      if (const auto chord = chord_pitch_classes_at(args, t); chord && !contains(*chord, pitch_class(c))) return false;
    }
  }
  if (is(args.preset, "basic-triads")) {
    if (const auto chord = chord_pitch_classes_at(args, t); chord && !contains(*chord, pitch_class(c))) return false;
  }

  // Neighbours in the order must stay strictly above and below, so a unison fails too. A neighbour
  // with no note at t is passed over.
  if (k > 0 && k - 1 < order.size()) {
    if (const auto* above = note_at(voices, n, order[k - 1], t); above && !(c < above->pitch)) return false;
  }
  if (k + 1 < order.size()) {
    if (const auto* below = note_at(voices, n, order[k + 1], t); below && !(c > below->pitch)) return false;
  }

  const bool counts_as_not_last = k == 0 || !last;
  for (std::size_t w = 0; w < n && w < voices.size(); ++w) {
    if (w == v) continue;
    const auto* other = note_at(voices, n, w, t);
    if (!other) continue;
    const double o = other->pitch;
    const double d = std::fabs(c - o);
    const double r = jsmath::js_rem12(d);
    const double lo = std::min(c, o);
    const double hi = std::max(c, o);
    if (c == o || r == 1 || r == 11) return false;
    // Refuses low whole tones, except where both notes lie at 42 or under, the low-register floors
    // apply and the voice is not the bottom one. There 42 over 40 passes, while 45 over 43 does
    // not.
    if (low_whole_tone_rule && lo <= 52 && hi <= 60 && d <= 2) {
      if (hi > 42 || d < 2 || !(low_register && counts_as_not_last)) return false;
    }
    // Keeps thirds of 3 semitones out of the low range under a higher melody: with m = 60, a 57
    // over a 54 is refused.
    if (d <= 3 && hi <= 62 && lo <= 54 && register_rules && m >= 56) return false;
  }
  return true;
}

bool snap_voice_to_chord_tone(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args, bool register_rules,
                              const ScaleSet& scale_set, double t, double m, VoiceOrder order, std::size_t v,
                              std::size_t k, std::span<const double> chord_pcs, bool prefer_down) {
  types::Note* note = note_at(voices, n, v, t);
  if (!note) return false;
  const double p = note->pitch;
  const double octave = std::floor(p / 12.0);
  std::vector<double> candidates;
  // Spells each class in five octaves around the note. From p = 50, class 7 gives 31, 43, 55, 67
  // and 79.
  for (const double cls : chord_pcs)
    for (int j = -2; j <= 2; ++j) add_unique(candidates, 12 * (octave + j) + pitch_class(cls));
  // Dropping the current pitch means that true reports a real change, even when the note already
  // is a chord tone.
  remove_value(candidates, p);
  // The extra 2 on upward moves lets a drop of 3 (cost 3) beat a rise of 2 (cost 4).
  sort_by(candidates, [&](double c) { return std::fabs(c - p) + (prefer_down && c > p ? 2 : 0); });
  for (const double c : candidates) {
    if (can_place_below_candidate(args, voices, n, register_rules, true, scale_set, c, t, m, order, v, k)) {
      note->pitch = c;
      return true;
    }
  }
  return false;
}

namespace {

// The harshness charge of an interval by its class: semitone, tritone, whole tone.
double interval_charge(double x, double semitone, double tritone, double whole_tone) {
  const double d = std::fabs(x);
  const double r = jsmath::js_rem12(d);
  // Charges depend on real width as well as class: 1 semitone is charged, 13 is not.
  if (d <= 8 && (r == 1 || r == 11)) return semitone;
  if (d <= 8 && r == 6) return tritone;
  if (d <= 6 && (r == 2 || r == 10)) return whole_tone;
  return 0;
}

}  // namespace

double score_basic_triads_below_stack(const std::array<double, 3>& S, const std::array<double, 3>& R,
                                      std::span<const double> chord_pcs, bool has_root, bool has_fifth, double m,
                                      double root, double fifth) {
  // A stack out of strict descending order gets infinity, so it cannot beat one with a finite
  // cost.
  if (!(S[0] > S[1] && S[1] > S[2])) return std::numeric_limits<double>::infinity();
  std::vector<double> classes;
  for (const double s : S) add_unique(classes, pitch_class(s));
  double missing = 0;
  for (const double c : chord_pcs)
    if (!contains(classes, c)) missing += 1;
  const double h0 = m - S[0];
  const double h1 = m - S[1];
  const double h2 = m - S[2];
  const double g01 = S[0] - S[1];
  const double g12 = S[1] - S[2];
  const double g02 = S[0] - S[2];
  // Missing tones and doublings add up: 55, 52, 43 against classes 0, 4, 7 lacks 0 and has two
  // classes, costing 500 + 320 = 820.
  double cost = 500 * missing;
  cost += 320 * (3 - static_cast<double>(classes.size()));
  cost += 1.2 * std::fabs(S[0] - R[0]);
  cost += 1.4 * std::fabs(S[1] - R[1]);
  cost += 1.1 * std::fabs(S[2] - R[2]);
  if (h0 < 3) cost += 1200;
  // Distance from the melody is charged past a limit per voice, most steeply at the top: h0 = 14
  // costs 60.
  if (h0 > 11) cost += (h0 - 11) * 20;
  if (h1 > 15) cost += (h1 - 15) * 10;
  if (h2 > 22) cost += (h2 - 22) * 6;
  if (S[0] <= 60 && g01 <= 3) cost += 520;
  if (S[1] <= 58 && g12 <= 3) cost += 520;
  // Low melodies ask for gaps of 5 as well, so an upper gap of 3 adds 240.
  if (m <= 52) {
    if (g01 < 5) cost += (5 - g01) * 120;
    if (g12 < 5) cost += (5 - g12) * 100;
  }
  cost += interval_charge(h0, 1100, 860, 240);
  cost += interval_charge(h1, 760, 860, 180);
  cost += interval_charge(h2, 760, 260, 180);
  for (const double g : {g01, g12, g02}) cost += g == 0 ? 900 : interval_charge(g, 340, 260, 170);
  const double bottom = pitch_class(S[2]);
  // A root or fifth in the bass earns a credit, larger when m is 55 or less, so the total can fall
  // below zero.
  if (has_root && bottom == root) cost += m <= 55 ? -54 : -28;
  else if (has_fifth && bottom == fifth) cost += m <= 55 ? -30 : -16;
  else if (m <= 55) cost += 40;
  return cost;
}

void apply_below_index_order_fallback(Voices& voices, std::size_t n, VoiceOrder order) {
  if (order.size() < 2) return;
  std::size_t shared = std::numeric_limits<std::size_t>::max();
  for (const std::size_t v : order) {
    // Checked for the whole order before the first write, so a bad index leaves the voices
    // untouched.
    if (v >= n || v >= voices.size()) return;
    shared = std::min(shared, voices[v].notes.size());
  }
  std::vector<double> stack(order.size());
  // Pairs notes by index, not by time, and stops at the shortest list; later notes keep their
  // pitches. Pitches 55, 60, 48 become 60, 55, 48, while starts and durations stay with their
  // voices.
  for (std::size_t i = 0; i < shared; ++i) {
    for (std::size_t j = 0; j < order.size(); ++j) stack[j] = voices[order[j]].notes[i].pitch;
    tsr::stable_sort_by_key_nan_last(stack, [](double p) { return p; }, true);
    for (std::size_t j = 0; j < order.size(); ++j) voices[order[j]].notes[i].pitch = stack[j];
  }
}

}  // namespace harmony_core::engine::output_adapter_below_hotspot_guard
