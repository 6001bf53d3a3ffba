// The guard's first step: the stack under each melody note is put in order,
// anchored, spaced, opened up in a low register and spelled with chord tones.

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "adapter/output_adapter_below_hotspot_guard.hpp"
#include "adapter/output_adapter_below_hotspot_guard_detail.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_below_hotspot_guard {

using namespace detail;

namespace {

// The values of one melody note that every part of the sweep reads.
struct Moment {
  // Holds references for one turn of the melody loop. A const Moment still allows pitch changes,
  // because note() hands out pointers into these voices.
  Voices& voices;
  std::size_t n;
  const BelowHotspotGuardArgs& args;
  bool registerRules;
  bool chordToneRules;
  const ScaleSet& scale;
  VoiceOrder order;
  double t;
  double m;
  bool onBeat;

  // Needs a non-empty order, which the sweep checks before building a Moment; otherwise the
  // subtraction would wrap round.
  std::size_t last() const { return order.size() - 1; }
  // Null when the voice has no note at t. Finding the note depends on timing alone, so a pointer
  // stays on the same note while pitches move and shows each new value.
  types::Note* note(std::size_t position) const { return note_at(voices, n, order[position], t); }
  bool placeable(double c, std::size_t position, bool register_rules) const {
    // The chord-tone switch doubles as the low whole-tone rule here, whereas snap goes through a
    // function that turns that rule on regardless.
    return can_place_below_candidate(args, voices, n, register_rules, chordToneRules, scale, c, t, m, order,
                                     order[position], position);
  }
  bool placeable(double c, std::size_t position) const { return placeable(c, position, registerRules); }
  bool snap(std::size_t position, std::span<const double> classes, bool prefer_down) const {
    return snap_voice_to_chord_tone(voices, n, args, registerRules, scale, t, m, order, order[position], position,
                                    classes, prefer_down);
  }
};

void sort_sounding(const Moment& at) {
  // Re-deals the sounding pitches from the top voice down without the acceptance test: 52, 60, 55
  // becomes 60, 55, 52. The later steps read neighbours as upper and lower, and the test refuses
  // crossings, so this has to come first.
  std::vector<types::Note*> sounding;
  for (std::size_t k = 0; k < at.order.size(); ++k)
    if (types::Note* note = at.note(k)) sounding.push_back(note);
  std::vector<double> stack;
  for (const types::Note* note : sounding) stack.push_back(note->pitch);
  tsr::stable_sort_by_key_nan_last(stack, [](double p) { return p; }, true);
  for (std::size_t j = 0; j < sounding.size(); ++j) sounding[j]->pitch = stack[j];
}

void top_anchor(const Moment& at, double anchor_gap) {
  types::Note* top = at.note(0);
  if (!top) return;
  const double tp = top->pitch;
  // The gap itself is still allowed; the pull starts beyond it.
  if (!(at.m - tp > anchor_gap)) return;
  const double target = at.m - 8;
  std::vector<double> candidates;
  // With m = 72 and the top at 55 the target is 64. Sorted by distance from it, the tries begin
  // 64, 62, 67, 60, and the first that passes is taken; if none does, the top stays.
  for (const double step : {12.0, 7.0, 5.0, 4.0, 3.0, 2.0, 1.0}) add_unique(candidates, tp + step);
  add_unique(candidates, target);
  if (is(at.args.preset, "basic-triads")) {
    if (const auto chord = chord_pitch_classes_at(at.args, at.t)) {
      const double octave = std::floor(tp / 12.0);
      for (const double cls : *chord)
        for (int j = -1; j <= 2; ++j) add_unique(candidates, 12 * (octave + j) + cls);
    }
  }
  remove_value(candidates, tp);
  sort_by(candidates, [&](double c) { return std::fabs(c - target); });
  for (const double c : candidates) {
    if (at.placeable(c, 0)) {
      top->pitch = c;
      return;
    }
  }
}

// Tries each offset from the voice's current pitch, keeping the moves that
// pass, until `done` holds.
template <class Done>
void walk_offsets(const Moment& at, std::size_t position, std::initializer_list<double> offsets, bool register_rules,
                  Done done) {
  types::Note* note = at.note(position);
  if (!note) return;
  for (const double offset : offsets) {
    // Offsets add up, since each starts from the pitch the last accepted move left. For a gap of 6
    // under 60, a voice at 58 goes to 56 by -2, then to 53 by -3, and stops.
    const double c = note->pitch + offset;
    if (!at.placeable(c, position, register_rules)) continue;
    note->pitch = c;
    if (done()) return;
  }
}

void adjacent_spacing(const Moment& at, double base_spacing) {
  // Scales the wanted gaps to the room between 3 under the melody and the bass floor. With m = 48,
  // a floor of 40 and an on-beat note, r = 5 and rho = 0.5, so both gaps come to 3; 2 is the
  // least.
  const double r = std::max(0.0, at.m - 3 - at.args.harmonyMinPitchBass);
  const double rho = std::min(1.0, r / (at.onBeat ? 10 : 8));
  const double g5 = std::max(2.0, std::round(5 * rho));
  const double g6 = std::max(2.0, std::round(6 * rho));
  for (std::size_t k = 0; k + 1 < at.order.size(); ++k) {
    double gap = base_spacing;
    // Scaled gaps apply under the register rules. Close-harmony takes 5 and then 6 on the beat, 4
    // and then 5 off it; the remaining cases use the base spacing throughout.
    if (at.registerRules) gap = k == 0 ? g5 : g6;
    else if (at.chordToneRules && at.onBeat) gap = k == 0 ? 5 : 6;
    else if (at.chordToneRules) gap = k == 0 ? base_spacing : std::max(base_spacing, 5.0);
    types::Note* upper = at.note(k);
    types::Note* lower = at.note(k + 1);
    if (!upper || !lower) continue;
    // Reads through the pointers, so it sees the moves made by the walks below.
    const auto wide = [&] { return upper->pitch - lower->pitch >= gap; };
    if (wide()) continue;
    // The lower voice is tried first, mostly downwards, and the upper one is lifted only if the
    // gap is still too small. A pair that cannot be opened keeps whatever moves passed.
    walk_offsets(at, k + 1, {-2, -3, -4, -5, -7, -12, 1, 2, 3}, at.registerRules, wide);
    if (wide()) continue;
    walk_offsets(at, k, {2, 3, 4, 5, 7, 12, -1, -2}, at.registerRules, wide);
  }
}

bool harsh_top(double hm) {
  const double r = jsmath::js_rem12(std::fabs(hm));
  // Past 8 semitones nothing is harsh: a distance of 6 counts, 18 does not.
  return hm < 3 || (hm <= 8 && (r == 1 || r == 6 || r == 11));
}

void low_register_spacing(const Moment& at) {
  if (!(at.m <= 45 && at.registerRules && at.order.size() >= 3)) return;
  types::Note* top = at.note(0);
  types::Note* second = at.note(1);
  types::Note* bottom = at.note(at.last());
  if (!top || !second || !bottom) return;
  // The gaps and the harshness are measured once, before any move here, so moving the bottom does
  // not change which of the later branches run.
  const double T = top->pitch;
  const double S = second->pitch;
  const double B = bottom->pitch;
  const double gTS = T - S;
  const double gSB = S - B;
  const bool harsh = harsh_top(at.m - T);
  // Works from the bottom up, because a lower voice that has moved down leaves room for the one
  // above it.
  if (gSB <= 1 || (gSB <= 3 && (gTS <= 1 || harsh))) {
    // Each offset is taken from the original B and the first that passes ends the search, unlike
    // the adding walk below.
    for (const double offset : {-2.0, -3.0, -4.0, -5.0}) {
      if (at.placeable(B + offset, at.last(), true)) {
        bottom->pitch = B + offset;
        break;
      }
    }
  }
  if (gTS <= 1 || (gTS <= 2 && harsh))
    walk_offsets(at, 1, {-1, -2, -3, -4, -5, -7}, true, [&] { return top->pitch - second->pitch >= 2; });
  // The top descends until its distance from the melody is no longer harsh: with m = 45 and a top
  // at 39, one step to 38 turns 6 into 7, if that pitch passes.
  if (harsh) walk_offsets(at, 0, {-1, -2, -3, -4, -5, -7, -9}, true, [&] { return !harsh_top(at.m - top->pitch); });
}

void on_beat_chord_tones(const Moment& at) {
  const auto chord = chord_pitch_classes_at(at.args, at.t);
  const std::size_t L = at.order.size();
  if (chord && !chord->empty()) {
    // Non-chord tones, top down.
    for (std::size_t k = 0; k < L; ++k) {
      const types::Note* note = at.note(k);
      if (!note) continue;
      // Under a low melody the top of a basic-triads stack keeps the pitch the spacing steps gave
      // it, even off the chord.
      if (is(at.args.preset, "basic-triads") && at.m <= 45 && k == 0) continue;
      // A failed snap leaves the non-chord tone in place. Voices below the top lean downwards,
      // away from the one above.
      if (!contains(*chord, pitch_class(note->pitch))) at.snap(k, *chord, k != 0);
    }
    // A chord tone no voice plays goes to a doubling voice, lowest first.
    if (L >= 3) {
      // Groups positions by the class they sound now, after the snaps above. For chord 0, 4, 7
      // sounding 0, 7, 0, class 4 is missing and positions 2 and 0 are tried in that order.
      std::vector<std::pair<double, std::vector<std::size_t>>> groups;
      for (std::size_t k = 0; k < L; ++k) {
        const types::Note* note = at.note(k);
        if (!note) continue;
        const double cls = pitch_class(note->pitch);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == cls; });
        if (it == groups.end()) groups.push_back({cls, {k}});
        else it->second.push_back(k);
      }
      std::vector<double> missing;
      for (const double cls : *chord) {
        if (std::none_of(groups.begin(), groups.end(), [&](const auto& g) { return g.first == cls; }))
          missing.push_back(cls);
      }
      std::vector<std::size_t> doubling;
      for (const auto& group : groups)
        if (group.second.size() >= 2)
          for (const std::size_t k : group.second)
            if (std::find(doubling.begin(), doubling.end(), k) == doubling.end()) doubling.push_back(k);
      std::stable_sort(doubling.begin(), doubling.end(), std::greater<>());
      bool moved = false;
      for (const double cls : missing) {
        for (const std::size_t k : doubling) {
          // A list of one class makes the snap land on the missing tone or not move at all.
          const double single[] = {cls};
          if (at.snap(k, single, k != 0)) {
            moved = true;
            break;
          }
        }
        // At most one missing tone is filled per melody note, since the groups no longer match the
        // voices after a move.
        if (moved) break;
      }
    }
  }
  // A bottom voice sunk under the floor moves to the nearest chord tone.
  const types::Note* bottom = at.note(L - 1);
  const double floor = at.registerRules && at.m >= 56 ? 41 : 40;
  // Applies to a bottom note that is already a chord tone too, because the snap leaves the current
  // pitch out of its choices.
  if (bottom && bottom->pitch < floor) {
    if (const auto again = chord_pitch_classes_at(at.args, at.t); again && !again->empty())
      at.snap(L - 1, *again, false);
  }
}

}  // namespace

void apply_final_below_step1_anchor_sweep(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args,
                                          bool register_rules, bool chord_tone_rules, const ScaleSet& scale_set,
                                          double anchor_gap, double base_spacing, VoiceOrder order) {
  if (order.empty()) return;
  // Edits carry forward: a voice note held under two melody notes is met twice, and the second
  // turn starts from the pitch the first one left.
  for (const types::Note& melody_note : args.melodyNotes) {
    const double t = melody_note.start;
    const Moment at{voices, n, args, register_rules, chord_tone_rules, scale_set, order, t, melody_note.pitch,
                    on_beat(t)};
    std::size_t sounding = 0;
    for (std::size_t k = 0; k < order.size(); ++k)
      if (at.note(k)) ++sounding;
    // With fewer than two sounding voices there is no stack to order or space, so the moment is
    // left as it is.
    if (sounding < 2) continue;
    sort_sounding(at);
    // The top is anchored before spacing, which then opens the gaps beneath its new pitch. Chord
    // tones come after that, and the quartal repair works on the finished result.
    top_anchor(at, anchor_gap);
    adjacent_spacing(at, base_spacing);
    low_register_spacing(at);
    if (chord_tone_rules && at.onBeat) on_beat_chord_tones(at);
    if (is(args.preset, "quartal-voicings") && order.size() >= 3)
      apply_final_quartal_below_step1_local_repair(voices, n, args, scale_set, order, t, at.m, at.onBeat);
  }
}

}  // namespace harmony_core::engine::output_adapter_below_hotspot_guard
