// The "smooth-pop-chords" repairs of the bottom voice: onset repairs at each
// melody note and the de-sticking of long held runs.

#include <cmath>
#include <vector>

#include "adapter/output_adapter_below_hotspot_guard.hpp"
#include "adapter/output_adapter_below_hotspot_guard_detail.hpp"
#include "adapter/pitch_arithmetic.hpp"

namespace harmony_core::engine::output_adapter_below_hotspot_guard {

using namespace detail;

namespace {

// A run of at least this many equal bottom pitches is broken up.
constexpr std::size_t kStuckRun = 5;
// A doubling relief must improve the score by more than this.
constexpr double kReliefMargin = 8;

using pitch_arithmetic::folded_distance;
using pitch_arithmetic::second_distance;

// The bottom voice's placement test at one melody note.
struct BottomTest {
  // A reference to the voices being edited, so each test sees the pitches written by earlier
  // repairs.
  const Voices& voices;
  std::size_t n;
  const BelowHotspotGuardArgs& args;
  bool registerRules;
  bool chordToneRules;
  const ScaleSet& scale;
  VoiceOrder order;

  // Fixed to the last voice of the order, which therefore must not be empty.
  bool placeable(double x, double t, double m) const {
    return can_place_below_candidate(args, voices, n, registerRules, chordToneRules, scale, x, t, m, order,
                                     order.back(), order.size() - 1);
  }
};

// Moves a bottom note outside the chord to the nearest chord tone that may be placed, or leaves it
// if none may. For 50 over classes 0, 4, 7 both 48 and 52 are 2 away; the stable sort tries 48
// first because class 0 is listed first.
void chord_tone_snap(const BottomTest& test, types::Note& note, double s, double mp, const std::vector<double>& pcs) {
  const double bp = note.pitch;
  if (contains(pcs, pitch_class(bp))) return;
  const double o = std::floor(bp / 12.0);
  std::vector<double> candidates;
  for (const double c : pcs)
    for (int j = -1; j <= 2; ++j) candidates.push_back(pitch_class(c) + 12 * (o + j));
  remove_value(candidates, bp);
  sort_by(candidates, [&](double x) { return std::fabs(x - bp); });
  for (const double x : candidates) {
    if (test.placeable(x, s, mp)) {
      note.pitch = x;
      return;
    }
  }
}

// Moves the bottom off the melody's pitch class when it doubles the melody at an octave or more,
// such as 43 under 67.
void melody_doubling_relief(const BottomTest& test, types::Note& note, double s, double mp,
                            const std::vector<double>& pcs, double a_p, std::optional<double> b_p) {
  const double bp = note.pitch;
  if (!(mp - bp >= 12 && pitch_class(bp) == pitch_class(mp))) return;
  std::vector<double> covered;
  if (b_p && contains(pcs, pitch_class(*b_p))) add_unique(covered, pitch_class(*b_p));
  if (contains(pcs, pitch_class(a_p))) add_unique(covered, pitch_class(a_p));
  // The two voices above must already supply two different chord classes. If b_p is missing or
  // both share a class, the doubling stays.
  if (covered.size() < 2) return;

  const double o = std::floor(bp / 12.0);
  std::vector<double> candidates;
  for (const double c : pcs) {
    if (pitch_class(c) == pitch_class(mp)) continue;
    for (int j = -1; j <= 2; ++j) add_unique(candidates, pitch_class(c) + 12 * (o + j));
  }
  // The octave steps bring the melody's class back into the list; the 460 in the score weighs
  // against them.
  for (const double d : {-5.0, 5.0, -4.0, 4.0, -3.0, 3.0, -7.0, 7.0, -12.0, 12.0}) add_unique(candidates, bp + d);
  remove_value(candidates, bp);

  // Lower is better, with the ideal 18 below the melody. Take mp = 67, a_p = 60, b_p = 64 and bp =
  // 43, leaving the 180 term aside: 43 scores 460 + 12 + 24 = 496, while 48 scores 5 + 36 + 4 =
  // 45.
  const auto score = [&](double x) {
    const double gA = a_p - x;
    const double g = mp - x;
    double v = std::fabs(x - bp);
    if (pitch_class(x) == pitch_class(mp)) v += 460;
    if (pitch_class(x) == pitch_class(a_p) || (b_p && pitch_class(x) == pitch_class(*b_p))) v += 36;
    if (x <= 52 && second_distance(folded_distance(x, mp))) v += 180;
    if (gA < 4) v += 220;
    else if (gA < 7) v += 36;
    if (gA > 16) v += (gA - 16) * 12;
    if (g < 12) v += 260;
    else if (g > 30) v += (g - 30) * 14;
    else v += std::fabs(g - 18) * 4;
    return v;
  };
  const double base = score(bp);
  sort_by(candidates, score);
  for (const double x : candidates) {
    // Hard limits on top of the score: 12 to 33 below the melody and at least 4 below the voice
    // above.
    if (mp - x < 12 || mp - x > 33 || a_p - x < 4) continue;
    if (x <= 52 && second_distance(folded_distance(x, mp))) continue;
    if (!test.placeable(x, s, mp)) continue;
    // The list is in score order, so the first candidate through the tests is also the best one;
    // if it lacks the margin, no later one has it.
    if (base > score(x) + kReliefMargin) {
      note.pitch = x;
      return;
    }
  }
}

// Acts only in a low setting, when the bottom is within 2 of the voice above, has crossed it, or
// forms a low second with the melody.
void low_clash_relief(const BottomTest& test, types::Note& note, double s, double mp, const std::vector<double>& pcs,
                      double a_p) {
  const double bp = note.pitch;
  const bool low = mp <= 50 || a_p <= 52;
  const bool clash = a_p - bp <= 2 || (bp <= 52 && second_distance(folded_distance(bp, mp)));
  if (!(low && clash)) return;
  const double o = std::floor(bp / 12.0);
  std::vector<double> candidates;
  // The octaves reach from two below to one above, leaning downwards, since the room lies away
  // from the voice above.
  for (const double c : pcs)
    for (int j = -2; j <= 1; ++j) add_unique(candidates, pitch_class(c) + 12 * (o + j));
  for (const double d : {-2.0, -3.0, -4.0, -5.0, -7.0, -9.0, -12.0, 2.0, 3.0, 4.0}) add_unique(candidates, bp + d);
  remove_value(candidates, bp);
  sort_by(candidates, [&](double x) {
    double key = std::fabs(x - bp);
    if (a_p - x < 4) key += 8;
    if (x <= 52 && second_distance(folded_distance(x, mp))) key += 12;
    if (pitch_class(x) == pitch_class(a_p)) key += 4;
    return key;
  });
  // The first round asks for 4 below the voice above and no low second with the melody. With a_p =
  // 50 that means 46 or lower.
  for (const double x : candidates) {
    if (a_p - x >= 4 && (x > 52 || !second_distance(folded_distance(x, mp))) && test.placeable(x, s, mp)) {
      note.pitch = x;
      return;
    }
  }
  // The second round settles for a gap of 3 and accepts a low second, so with a_p = 50 a 47 may
  // now be taken.
  for (const double x : candidates) {
    if (a_p - x >= 3 && test.placeable(x, s, mp)) {
      note.pitch = x;
      return;
    }
  }
}

// One scan of the bottom voice; true when it changed a note.
bool destick_pass(const BottomTest& test, Voices& voices, const BelowHotspotGuardArgs& args) {
  const std::size_t bottom_voice = test.order.back();
  auto& notes = voices[bottom_voice].notes;
  // Needs two voices in the order; both the index and the list access rest on the entry checks of
  // the caller.
  const std::size_t above = test.order[test.order.size() - 2];
  bool changed = false;
  std::size_t r0 = 0;
  while (r0 < notes.size()) {
    std::size_t r1 = r0;
    while (r1 + 1 < notes.size() && notes[r1 + 1].pitch == notes[r0].pitch) ++r1;
    if (r1 - r0 + 1 >= kStuckRun) {
      // Changes the third note of the run and every third one after it. A run at 10 to 14 changes
      // 12 alone, leaving two equal notes on either side; a run at 10 to 15 changes 12 and 15.
      for (std::size_t k = r0 + 2; k <= r1; k += 3) {
        const double t = notes[k].start;
        const auto m = nearest_melody_pitch(args.melodyNotes, t);
        if (!m) return changed;
        const double cur = notes[k].pitch;
        const double prev = notes[k - 1].pitch;
        const std::optional<double> next = k + 1 < notes.size() ? std::optional<double>(notes[k + 1].pitch)
                                                                : std::nullopt;
        const auto pcs = chord_pitch_classes_at(args, t);
        const types::Note* a_note = note_at(voices, test.n, above, t);
        const std::optional<double> a_p = a_note ? std::optional<double>(a_note->pitch) : std::nullopt;
        std::vector<double> candidates;
        if (pcs && !pcs->empty()) {
          const double o = std::floor(cur / 12.0);
          for (const double c : *pcs)
            for (int j = -1; j <= 1; ++j) add_unique(candidates, pitch_class(c) + 12 * (o + j));
        }
        // Steps go both ways, so a note without chord data still has candidates.
        for (const double d : {2.0, 3.0, 4.0, 5.0, 7.0, 1.0, 12.0}) {
          add_unique(candidates, cur + d);
          add_unique(candidates, cur - d);
        }
        remove_value(candidates, cur);
        sort_by(candidates, [&](double x) {
          double key = std::fabs(x - cur);
          // A chord tone 4 away has key 4 and is tried before a tone outside the chord 2 away,
          // which has key 5.
          if (!pcs || !contains(*pcs, pitch_class(x))) key += 3;
          if (x == prev) key += 6;
          // Matters when k closes the run: it discourages landing on the pitch that comes next and
          // so starting a new repetition.
          if (next && x == *next) key += 6;
          if (a_p && *a_p - x < 3) key += 4;
          return key;
        });
        // Takes the first candidate that may be placed; if there is none, the note keeps its pitch
        // and the run stays longer.
        for (const double x : candidates) {
          if (test.placeable(x, t, *m)) {
            notes[k].pitch = x;
            changed = true;
            break;
          }
        }
      }
    }
    r0 = r1 + 1;
  }
  return changed;
}

}  // namespace

// At each melody onset the bottom note goes through three repairs in a fixed order, each starting
// from the pitch the one before left. Without a bottom note or chord at that time the onset is
// skipped.
void apply_smooth_pop_below_bottom_onset_repairs(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args,
                                                 bool register_rules, bool chord_tone_rules, const ScaleSet& scale_set,
                                                 VoiceOrder order) {
  if (order.size() < 3) return;
  const std::size_t L = order.size();
  const std::size_t bottom = order[L - 1];
  if (!has_notes(voices, n, bottom)) return;
  const BottomTest test{voices, n, args, register_rules, chord_tone_rules, scale_set, order};
  for (const types::Note& melody_note : args.melodyNotes) {
    const double s = melody_note.start;
    const double mp = melody_note.pitch;
    // A long bottom note can sound under several melody notes. It is then repaired at each of
    // them, and the last change holds for its whole length.
    types::Note* note = note_at(voices, n, bottom, s);
    const auto pcs = chord_pitch_classes_at(args, s);
    if (!note || !pcs || pcs->empty()) continue;
    chord_tone_snap(test, *note, s, mp, *pcs);
    // The snap needs no upper voice, but the two reliefs measure against this one, so they are
    // skipped when it is silent.
    const types::Note* a_note = note_at(voices, n, order[L - 2], s);
    if (!a_note) continue;
    // The index is valid because fewer than three voices were turned away above. This voice may be
    // silent, which the relief accepts.
    const types::Note* b_note = note_at(voices, n, order[L - 3], s);
    const std::optional<double> b_p = b_note ? std::optional<double>(b_note->pitch) : std::nullopt;
    melody_doubling_relief(test, *note, s, mp, *pcs, a_note->pitch, b_p);
    low_clash_relief(test, *note, s, mp, *pcs, a_note->pitch);
  }
}

void apply_smooth_pop_below_held_bass_destick(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args,
                                              bool register_rules, bool chord_tone_rules, const ScaleSet& scale_set,
                                              VoiceOrder order) {
  if (order.size() < 3 || !has_notes(voices, n, order.back())) return;
  const BottomTest test{voices, n, args, register_rules, chord_tone_rules, scale_set, order};
  // A changed note can join equal neighbours into a new run, so a second pass follows when the
  // first changed something. There is no third, which bounds the work.
  if (destick_pass(test, voices, args)) destick_pass(test, voices, args);
}

}  // namespace harmony_core::engine::output_adapter_below_hotspot_guard
