// Repairs measured against the melody note sounding with each harmony note:
// melody tritones, harsh (semitone) dissonances and exposed major seconds.
// The voices are read as index-aligned positions; candidates lie in 24..96.

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "repair/post_generation_repair.hpp"
#include "repair/post_generation_repair_internal.hpp"

namespace harmony_core::engine::post_generation_repair {

using namespace internal;

namespace {

enum class Side { None, Above, Below };

// With "both", voices whose index is below above_voice_count sit above the melody and the rest
// below, so a count of 1 puts only voice 0 above. An unknown placement gives None, for which
// on_side accepts every pitch.
Side voice_side(std::string_view placement, double above_voice_count, std::size_t i) {
  if (placement == "both") return static_cast<double>(i) >= above_voice_count ? Side::Below : Side::Above;
  if (placement == "below") return Side::Below;
  if (placement == "above") return Side::Above;
  return Side::None;
}

// Both comparisons are strict, so a candidate in unison with the melody fails on either side.
bool on_side(Side side, double c, double m) {
  if (side == Side::Below) return c < m;
  if (side == Side::Above) return c > m;
  return true;
}

bool in_repair_range(double c) { return in_range(c, kDefaultMaxPitch); }

// The nearest scale class to x around the circle of 12; on equal distance
// the class below.
double nearest_scale_class(double x, std::span<const double> scale) {
  std::optional<double> best_step;
  for (double s : scale) {
    const double up = pitch_class(s - x);
    const double down = pitch_class(x - s);
    // Signed shorter way from x to s, negative when it leads down. For x = 1 and s = 0, up is 11
    // and down is 1, so the step is -1; an exact half circle counts as -6.
    const double step = up < down ? up : -down;
    // The second test makes ties independent of the scale's order: x = 6 between 5 and 7 gives 5.
    if (!best_step || std::fabs(step) < std::fabs(*best_step) ||
        (std::fabs(step) == std::fabs(*best_step) && step < *best_step))
      best_step = step;
  }
  return best_step ? pitch_class(x + *best_step) : x;
}

}  // namespace

// Moves a voice note that forms a tritone with the melody to the nearest chord tone passing the
// tests below. Pitches are rewritten in `out` as the loops run, so later voices and positions are
// tested against notes already repaired. Without a skeleton or a tonic the voices come back
// unchanged.
Voices repair_melody_tritones(std::span<const Note> melody, const Voices& voices,
                              const ChordCompletenessConfig& chord_context, std::optional<double> above_voice_count,
                              std::string_view placement) {
  Voices out = voices;
  if (!chord_context.skeleton || !chord_context.tonic) return out;
  const auto table = build_chord_table(*chord_context.skeleton, *chord_context.tonic);
  const ChordLookup chords(table);
  const SoundingNoteLookup sounding(melody);
  const double count = above_voice_count.value_or(1);
  // Stopping at the shortest voice keeps notes[u] valid for every voice.
  const std::size_t positions = shortest_voice_length(out);
  for (std::size_t u = 0; u < positions; ++u) {
    // Voice 0's start stands for the whole position: chord and melody are looked up once, at that
    // time, for all voices.
    const double t = out[0].notes[u].start;
    const ChordEntry* chord = chords.at(t);
    if (chord == nullptr) continue;
    const Note* m = sounding.at(t);
    if (m == nullptr) continue;
    const double mel = m->pitch;
    for (std::size_t k = 0; k < out.size(); ++k) {
      const double h = out[k].notes[u].pitch;
      if (!(folded_class(h, mel) == 6)) continue;
      const Side side = voice_side(placement, count, k);
      // Nearest pitches first, down before up. With h = 66, a melody of 60 and chord classes 0, 4
      // and 7, 65 is no chord tone and 67 is the first to pass that test. If nothing within 5
      // semitones passes, the note keeps its pitch.
      for (int step = 1; step <= 5; ++step) {
        bool moved = false;
        for (const int sign : {-1, 1}) {
          const double c = h + sign * step;
          if (!in_repair_range(c) || !contains(chord->pitch_classes, pitch_class(c))) continue;
          if (folded_class(c, mel) == 6 || is_semitone_clash(c, mel)) continue;
          bool clear = true;
          for (std::size_t o = 0; o < out.size() && clear; ++o) {
            if (o == k) continue;
            const double s = out[o].notes[u].pitch;
            if (c == s || is_semitone_clash(c, s)) clear = false;
          }
          if (!clear || !on_side(side, c, mel)) continue;
          // A hard limit of one octave from this voice's previous note, which may itself have been
          // moved already. The first position has no previous note and skips it.
          if (u >= 1 && !(std::fabs(c - out[k].notes[u - 1].pitch) <= 12)) continue;
          out[k].notes[u].pitch = c;
          moved = true;
          break;
        }
        if (moved) break;
      }
    }
  }
  return out;
}

// Needs no chord: a note a semitone from the melody or another voice shifts by at most 2
// semitones. Of two clashing voices the lower index is tried first; with 60 and 61 and nothing
// else in the way, voice 0 goes to 59 and voice 1 is no longer harsh.
Voices repair_harsh_dissonances(std::span<const Note> melody, const Voices& voices,
                                const PitchClasses& allowed_pitch_classes) {
  Voices out = voices;
  // A missing or an empty set both mean that every pitch class is allowed.
  const bool restrict = allowed_pitch_classes && !allowed_pitch_classes->empty();
  const std::size_t positions = shortest_voice_length(out);
  const SoundingNoteLookup sounding(melody);
  for (std::size_t u = 0; u < positions; ++u) {
    const Note* m = sounding.at(out[0].notes[u].start);
    // Reads `out` by reference, so it sees the moves already made at this position.
    const auto clashes_with_others = [&](std::size_t k, double c) {
      for (std::size_t o = 0; o < out.size(); ++o) {
        if (o != k && is_semitone_clash(c, out[o].notes[u].pitch)) return true;
      }
      return false;
    };
    for (std::size_t k = 0; k < out.size(); ++k) {
      const double h = out[k].notes[u].pitch;
      const bool harsh = (m != nullptr && is_semitone_clash(h, m->pitch)) || clashes_with_others(k, h);
      if (!harsh) continue;
      std::optional<double> best;
      double best_cost = 0;
      for (double d : {-1.0, 1.0, -2.0, 2.0}) {
        const double c = h + d;
        if (!in_repair_range(c)) continue;
        if (restrict && !contains(*allowed_pitch_classes, pitch_class(c))) continue;
        if (m != nullptr && is_semitone_clash(c, m->pitch)) continue;
        if (clashes_with_others(k, c)) continue;
        double cost = std::fabs(d);
        // A leap over an octave is a last resort, not forbidden as in the tritone repair: it costs
        // 101 or 102, so a candidate without such a leap wins.
        if (u >= 1 && std::fabs(c - out[k].notes[u - 1].pitch) > 12) cost += 100;
        // The strict comparison keeps the earlier candidate on equal cost, so down is preferred to
        // up at the same distance.
        if (!best || cost < best_cost) {
          best = c;
          best_cost = cost;
        }
      }
      if (best) out[k].notes[u].pitch = *best;
    }
  }
  return out;
}

// Flags notes by the rules switched on in the options, then searches for a chord tone up to an
// octave away. Options left unset count as off, and with all five off the voices come back
// unchanged.
Voices repair_exposed_major_seconds(std::span<const Note> melody, const Voices& voices,
                                    const ChordCompletenessConfig& chord_context,
                                    std::optional<double> above_voice_count, std::string_view placement,
                                    const ExposedMajorSecondRepairOptions& options) {
  Voices out = voices;
  if (!chord_context.skeleton || !chord_context.tonic) return out;
  const bool melody_second = options.avoidMelodyMajorSecond.value_or(false);
  const bool melody_semitone = options.avoidMelodySemitone.value_or(false);
  const bool low_second = options.avoidLowInterVoiceMajorSecond.value_or(false);
  const bool high_second = options.avoidUpperInterVoiceMajorSecond.value_or(false);
  const bool membership = options.enforceChordToneMembership.value_or(false);
  if (!melody_second && !melody_semitone && !low_second && !high_second && !membership) return out;
  const double low_ceiling = options.lowRegisterCeiling.value_or(55);
  const double upper_floor = options.upperRegisterFloor.value_or(60);
  std::vector<double> scale;
  if (options.scalePitchClasses) {
    for (double v : *options.scalePitchClasses) {
      const double pc = pitch_class(v);
      if (!contains(scale, pc)) scale.push_back(pc);
    }
  }

  auto table = build_chord_table(*chord_context.skeleton, *chord_context.tonic);
  if (membership && !scale.empty()) {
    for (ChordEntry& e : table) {
      for (double& x : e.pitch_classes) {
        // Snapping may give a chord the same class twice, which does no harm because the classes
        // are used only for membership tests.
        if (!contains(scale, x)) x = nearest_scale_class(x, scale);
      }
    }
  }

  // Built after the snapping above, so that both flagging and the candidate search use the
  // adjusted chord classes.
  const ChordLookup chords(table);
  const SoundingNoteLookup sounding(melody);
  const double count = above_voice_count.value_or(1);
  const auto same_side = [&](std::size_t a, std::size_t b) {
    if (placement != "both") return true;
    return (static_cast<double>(a) < count) == (static_cast<double>(b) < count);
  };
  // An exact major second between two same-side pitches that an active
  // register rule forbids.
  const auto exposed_second = [&](double x, double y) {
    // Only a distance of exactly 2 counts, not a ninth. With the default bounds, 55 and 57 fall
    // under the low rule, 58 and 60 under the upper rule, and 57 and 59 under neither.
    if (!(std::fabs(x - y) == 2)) return false;
    const double lower = x < y ? x : y;
    const double upper = x < y ? y : x;
    return (low_second && lower <= low_ceiling) || (high_second && upper >= upper_floor);
  };

  const std::size_t positions = shortest_voice_length(out);
  // A note blocked by another voice can become movable once that voice has moved, so up to three
  // passes are made, ending early when one changes nothing.
  for (int pass = 0; pass < 3; ++pass) {
    bool changed = false;
    for (std::size_t u = 0; u < positions; ++u) {
      const double t = out[0].notes[u].start;
      const ChordEntry* chord = chords.at(t);
      if (chord == nullptr) continue;
      const Note* m = sounding.at(t);
      for (std::size_t k = 0; k < out.size(); ++k) {
        const double h = out[k].notes[u].pitch;
        bool flagged = membership && !contains(chord->pitch_classes, pitch_class(h));
        if (m != nullptr) {
          if (melody_second && folded_class(h, m->pitch) == 2) flagged = true;
          if (melody_semitone && is_semitone_clash(h, m->pitch)) flagged = true;
        }
        for (std::size_t o = 0; o < out.size() && !flagged; ++o) {
          if (o != k && same_side(k, o) && exposed_second(h, out[o].notes[u].pitch)) flagged = true;
        }
        if (!flagged) continue;
        const Side side = voice_side(placement, count, k);
        for (int step = 1; step <= 12; ++step) {
          bool moved = false;
          for (const int sign : {-1, 1}) {
            const double c = h + sign * step;
            if (!in_repair_range(c) || !contains(chord->pitch_classes, pitch_class(c))) continue;
            if (m != nullptr) {
              const double mel = m->pitch;
              // Unisons and semitones against the melody are refused here even when
              // avoidMelodySemitone is off, so a repair for another rule cannot introduce them.
              if (!on_side(side, c, mel) || c == mel || is_semitone_clash(c, mel)) continue;
              if (melody_second && folded_class(c, mel) == 2) continue;
            }
            bool clear = true;
            for (std::size_t o = 0; o < out.size() && clear; ++o) {
              if (o == k) continue;
              const double s = out[o].notes[u].pitch;
              if (c == s || is_semitone_clash(c, s)) clear = false;
              else if (same_side(k, o) && exposed_second(c, s)) clear = false;
            }
            if (!clear) continue;
            if (u >= 1 && !(std::fabs(c - out[k].notes[u - 1].pitch) <= 12)) continue;
            out[k].notes[u].pitch = c;
            changed = true;
            moved = true;
            break;
          }
          if (moved) break;
        }
      }
    }
    if (!changed) break;
  }
  return out;
}

}  // namespace harmony_core::engine::post_generation_repair
