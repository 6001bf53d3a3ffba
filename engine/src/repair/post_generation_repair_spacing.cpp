// Spacing between voices at common onsets, unrecovered leaps, and places
// where every voice moves in lockstep with the melody.

#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "repair/post_generation_repair.hpp"
#include "repair/post_generation_repair_internal.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::post_generation_repair {

using namespace internal;

namespace {

bool allowed_class(std::span<const double> allowed, double p) { return contains(allowed, pitch_class(p)); }

}  // namespace

// Moves the lower note of a pair by whole octaves, so its pitch class stays the same. Pairs are
// handled in index order and share the same notes, so a later pair can change a distance set by an
// earlier one.
Voices repair_spacing_violations_impl(const Voices& voices, const std::optional<SpacingRepairConfig>& config,
                                      double max_pitch) {
  Voices out = voices;
  if (out.size() <= 1) return out;
  const double min_spacing = config && config->minSpacing ? *config->minSpacing : 2.0;
  const double max_spacing = config && config->maxSpacing ? *config->maxSpacing : 24.0;
  std::vector<OnsetTable> tables;
  // The tables store note indices, which stay valid because only pitches change below.
  for (const auto& v : out) tables.push_back(last_note_onsets(v.notes));
  for (std::size_t a = 0; a < out.size(); ++a) {
    for (std::size_t b = a + 1; b < out.size(); ++b) {
      std::vector<std::pair<std::size_t, std::size_t>> common;  // note indices in a and b
      for (const OnsetEntry& e : tables[a]) {
        if (const OnsetEntry* f = find_onset(tables[b], e.start)) common.emplace_back(e.index, f->index);
      }
      // One octave may not be enough for a wide gap, so the pair is gone over again, at most once
      // per voice in the set.
      for (std::size_t pass = 0; pass < out.size(); ++pass) {
        bool changed = false;
        for (const auto& [ia, ib] : common) {
          Note& na = out[a].notes[ia];
          Note& nb = out[b].notes[ib];
          const double d = std::fabs(na.pitch - nb.pitch);
          // On equal pitches the note of voice b counts as the lower one.
          Note& lower = nb.pitch > na.pitch ? na : nb;
          double target = lower.pitch;
          if (d < min_spacing) {
            // Too close: 60 under 61 drops to 48, a distance of 13. If the drop would pass the
            // minimum pitch, the note goes up an octave instead.
            target = lower.pitch - 12;
            if (target < kMinPitch) target = lower.pitch + 12;
          } else if (d > max_spacing) {
            // Too wide: 40 under 70 is 30 apart, so it rises to 52, leaving 18.
            target = lower.pitch + 12;
          } else {
            continue;
          }
          // Never above the maximum: such a move is not made.
          if (target > max_pitch) continue;
          lower.pitch = target;
          changed = true;
        }
        if (!changed) break;
      }
    }
  }
  return out;
}

Voices repair_spacing_violations(const Voices& voices, const std::optional<SpacingRepairConfig>& config) {
  return repair_spacing_violations_impl(voices, config, kDefaultMaxPitch);
}

// After a leap of more than 7 semitones, rewrites the following note to lie 1 to 3 semitones back
// against the leap. The leap itself stays.
Voices repair_unrecovered_leaps_impl(const Voices& voices, const PitchClasses& allowed_pitch_classes,
                                     const std::optional<std::vector<Note>>& melody, double max_pitch,
                                     const PitchClasses& interval_classes) {
  Voices out = voices;
  const std::optional<SoundingNoteLookup> sounding =
      melody ? std::optional<SoundingNoteLookup>(std::in_place, *melody) : std::nullopt;
  for (RepairHarmonyVoice& voice : out) {
    auto& notes = voice.notes;
    // The loop below takes neighbours in the vector as neighbours in time, so the notes must be
    // ordered by start. The returned voice keeps this order.
    if (notes.size() > 2) tsr::stable_sort_by_key_nan_last(notes, [](const Note& n) { return n.start; });
    bool changed = true;
    for (int pass = 0; pass < 3 && changed && notes.size() >= 3; ++pass) {
      changed = false;
      for (std::size_t i = 1; i + 1 < notes.size(); ++i) {
        const double here = notes[i].pitch;
        const double leap = here - notes[i - 1].pitch;
        if (!(std::fabs(leap) > 7)) continue;
        const int u = leap > 0 ? 1 : -1;
        const double step = notes[i + 1].pitch - here;
        if (step != 0 && std::fabs(step) <= 2 && sign_of(step) != u) continue;  // already answered
        const Note* m = sounding ? sounding->at(notes[i + 1].start) : nullptr;
        // A following note whose interval to the melody is in interval_classes is left alone, even
        // though the leap stays unanswered.
        if (m != nullptr && interval_classes &&
            contains(*interval_classes, jsmath::js_rem12(std::fabs(notes[i + 1].pitch - m->pitch))))
          continue;
        // Dereferences m, so it may be called only after the null check. Unison with the melody
        // passes; a distance under 2 does not.
        const auto clear_of_melody = [&](double c) { return c == m->pitch || std::fabs(c - m->pitch) >= 2; };
        std::optional<double> target;
        // For a leap 60 to 69 the candidates are 68, 67 and 66. If the allowed classes hold 7 but
        // not 8, and the melody does not object, 67 is taken. Without allowed classes, a melody
        // note limits the choice to 2 or 3 semitones, and with neither only 2 is tried.
        for (int s = 1; s <= 3; ++s) {
          const double c = here - s * u;
          if (allowed_pitch_classes) {
            if (!allowed_class(*allowed_pitch_classes, c)) continue;
            if (m != nullptr && !clear_of_melody(c)) continue;
          } else if (m != nullptr) {
            if (s == 1 || !clear_of_melody(c)) continue;
          } else if (s != 2) {
            continue;
          }
          target = c;
          break;
        }
        if (!target) continue;
        const double clamped = js_max(kMinPitch, js_min(max_pitch, *target));
        if (clamped == notes[i + 1].pitch) continue;
        const double move = clamped - here;
        // Clamping can spoil the answer, so it is tested again: with a maximum of 96 and a leap up
        // to 100, a target of 98 becomes 96, which is 4 away and is dropped.
        if (move != 0 && std::fabs(move) <= 3 && sign_of(move) != u) {
          notes[i + 1].pitch = clamped;
          changed = true;
        }
      }
    }
  }
  return out;
}

Voices repair_unrecovered_leaps(const Voices& voices, const PitchClasses& allowed_pitch_classes,
                                const std::optional<std::vector<Note>>& melody, const PitchClasses& interval_classes) {
  return repair_unrecovered_leaps_impl(voices, allowed_pitch_classes, melody, kDefaultMaxPitch, interval_classes);
}

// Where the melody and all voices move the same way between two neighbouring onsets, one voice is
// held or turned against the melody. Fewer than two voices are returned unchanged.
Voices repair_parallel_motion_impl(std::span<const Note> melody, const Voices& voices,
                                   const PitchClasses& allowed_pitch_classes, double max_pitch,
                                   std::string_view placement) {
  Voices out = voices;
  if (out.size() < 2) return out;
  // Each distinct melody start with the pitch of its last note; the voices'
  // notes found by their starts (only pitches change below).
  const OnsetTable mel = last_note_onsets(melody);
  std::vector<NearNoteLookup> near;
  near.reserve(out.size());
  for (const auto& v : out) near.emplace_back(v);
  const std::vector<double> onsets = sorted_distinct_starts(out);
  // The top voice of two changes; with three or more it is voice 1, which must then fit between
  // its neighbours.
  const std::size_t changed_voice = out.size() == 2 ? 0 : 1;
  for (std::size_t k = 1; k < onsets.size(); ++k) {
    const double t_prev = onsets[k - 1];
    const double t = onsets[k];
    const OnsetEntry* e_prev = mel.find(t_prev);
    const OnsetEntry* e_now = mel.find(t);
    if (e_prev == nullptr || e_now == nullptr) continue;
    const Note* m_prev = &melody[e_prev->index];
    const Note* m_now = &melody[e_now->index];
    if (m_now->pitch == m_prev->pitch) continue;
    const int mel_dir = m_now->pitch > m_prev->pitch ? 1 : -1;
    // Pointers into `out`, valid because no note is added or removed.
    std::vector<Note*> before;
    std::vector<Note*> now;
    bool complete = true;
    for (std::size_t v = 0; v < out.size(); ++v) {
      const auto a = near[v].at(t_prev);
      const auto b = near[v].at(t);
      if (!a || !b) {
        complete = false;
        break;
      }
      before.push_back(&out[v].notes[*a]);
      now.push_back(&out[v].notes[*b]);
    }
    if (!complete) continue;
    bool lockstep = true;
    for (std::size_t v = 0; v < out.size(); ++v) {
      // A voice that stays on its pitch has sign 0 and so already breaks the lockstep.
      if (sign_of(now[v]->pitch - before[v]->pitch) != mel_dir) lockstep = false;
    }
    if (!lockstep) continue;

    const double prev = before[changed_voice]->pitch;
    // Holding the previous pitch comes first and skips the range and class tests. With prev = 64
    // and a rising melody, 63 and 62 follow.
    std::vector<double> candidates = {prev};
    for (int s = 1; s <= 2; ++s) {
      const double c = prev - s * mel_dir;
      if (!in_range(c, max_pitch)) continue;
      if (allowed_pitch_classes && !allowed_class(*allowed_pitch_classes, c)) continue;
      candidates.push_back(c);
    }
    for (double p : candidates) {
      bool ok = true;
      for (std::size_t v = 0; v < out.size() && ok; ++v) {
        if (v == changed_voice) continue;
        const double n_v = now[v]->pitch;
        // Lower indices must sound strictly higher, so a candidate that crosses or doubles another
        // voice is refused.
        if (v < changed_voice && !(p < n_v)) ok = false;
        if (v > changed_voice && !(p > n_v)) ok = false;
      }
      if (!ok) continue;
      if (placement == "below" && !(p < m_now->pitch)) continue;
      if (placement == "above" && !(p > m_now->pitch)) continue;
      for (std::size_t v = 0; v < out.size() && ok; ++v) {
        if (v == changed_voice) continue;
        const double p_v = before[v]->pitch;
        const double n_v = now[v]->pitch;
        const double c_before = interval_class(prev, p_v);
        const double c_after = interval_class(p, n_v);
        // Refuses a candidate that would move in parallel unisons, octaves or fifths with another
        // voice. A held pitch cannot fail this test.
        if (c_before == c_after && (c_after == 0 || c_after == 7) && p != prev && n_v != p_v &&
            sign_of(p - prev) == sign_of(n_v - p_v))
          ok = false;
      }
      if (!ok) continue;
      // The next onset reads this new pitch as its previous one. If no candidate passes, the
      // lockstep remains.
      now[changed_voice]->pitch = p;
      break;
    }
  }
  return out;
}

Voices repair_parallel_motion(std::span<const Note> melody, const Voices& voices,
                              const PitchClasses& allowed_pitch_classes, std::string_view placement) {
  return repair_parallel_motion_impl(melody, voices, allowed_pitch_classes, kDefaultMaxPitch, placement);
}

}  // namespace harmony_core::engine::post_generation_repair
