// Voice crossings: the time-based crossing count, the crossing repair (each
// voice on its side of the melody, the voices of one side strictly ordered,
// then leaps of more than an octave softened) and the diagnosis.

#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "repair/post_generation_repair.hpp"
#include "repair/post_generation_repair_internal.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::post_generation_repair {

using namespace internal;

namespace {

enum class Side { None, Above, Below };

// Side for the melody and group steps: "both" splits at the above-voice count.
Side voice_side(std::string_view placement, double above_voice_count, std::size_t index) {
  if (placement == "both") return static_cast<double>(index) < above_voice_count ? Side::Above : Side::Below;
  if (placement == "above") return Side::Above;
  if (placement == "below") return Side::Below;
  return Side::None;
}

// Onset map of the count: start -> pitch of the last note with that start.
struct OnsetPitches {
  OnsetTable onsets;
  const RepairHarmonyVoice* voice = nullptr;
  double pitch_at(double start) const { return voice->notes[onsets.find(start)->index].pitch; }
};

// Calls found(i, j, onset) for every shared onset at which the pair (i, j)
// stands in the opposite order from its first shared onset.
template <class Found>
void walk_crossings(const Voices& voices, Found&& found) {
  std::vector<OnsetPitches> maps;
  maps.reserve(voices.size());
  for (const RepairHarmonyVoice& v : voices) maps.push_back({last_note_onsets(v.notes), &v});
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const OnsetPitches& map_i = maps[i];
    for (std::size_t j = i + 1; j < voices.size(); ++j) {
      const OnsetPitches& map_j = maps[j];
      std::vector<double> shared;
      for (const OnsetEntry& e : map_i.onsets) {
        if (map_j.onsets.find(e.start) != nullptr) shared.push_back(e.start);
      }
      tsr::stable_sort_by_key_nan_last(shared, [](double s) { return s; });
      if (shared.size() < 2) continue;
      const double first_i = map_i.pitch_at(shared[0]);
      const double first_j = map_j.pitch_at(shared[0]);
      if (first_i == first_j) continue;
      const bool i_lower_at_first = first_i < first_j;
      for (std::size_t k = 1; k < shared.size(); ++k) {
        const double pi = map_i.pitch_at(shared[k]);
        const double pj = map_j.pitch_at(shared[k]);
        if (pi == pj) continue;
        if ((pi < pj) != i_lower_at_first) found(i, j, shared[k]);
      }
    }
  }
}

// Moves p by octaves (dir -1 or +1) until done(p) holds or it leaves the
// range; a pitch outside the range is not moved. Returns the last value.
template <class Done>
double octave_search(double p, int dir, double max_pitch, Done&& done) {
  if (!in_range(p, max_pitch)) return p;
  double q = p;
  for (int step = 0; step < kOctaveStepLimit && !done(q); ++step) {
    q += 12.0 * dir;
    if (!in_range(q, max_pitch)) break;
  }
  return q;
}

// Puts a pitch class back into the range after an octave search left it at `last`.
double range_replacement(double pc, double last, double max_pitch) {
  if (last < kMinPitch) {
    const double c = pc + 24.0;  // the class's lowest octave at or above 24
    return c > max_pitch ? kMinPitch : c;
  }
  const double c = pc + 12.0 * std::floor((max_pitch - pc) / 12.0);  // its highest octave at or below the maximum
  return c < kMinPitch ? max_pitch : c;
}

PitchClasses prepare_allowed(const PitchClasses& allowed) {
  if (!allowed || allowed->empty()) return std::nullopt;
  std::vector<double> out;
  for (double v : *allowed) {
    const double pc = pitch_class(v);
    if (!contains(out, pc)) out.push_back(pc);
  }
  return out;
}

// The melody note sounding at each note's start, voice by voice: the steps
// below move pitches only, so these hold through the repair.
using SoundingMelody = std::vector<std::vector<const Note*>>;
SoundingMelody sounding_melody(std::span<const Note> melody, const Voices& voices) {
  const SoundingNoteLookup sounding(melody);
  SoundingMelody out(voices.size());
  for (std::size_t i = 0; i < voices.size(); ++i) {
    out[i].reserve(voices[i].notes.size());
    for (const Note& n : voices[i].notes) out[i].push_back(sounding.at(n.start));
  }
  return out;
}

void melody_step(std::span<const Note> melody, const SoundingMelody& sounding, Voices& voices,
                 std::string_view placement, double above_voice_count, const PitchClasses& allowed, double max_pitch) {
  if (melody.empty()) return;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const Side side = voice_side(placement, above_voice_count, i);
    if (side == Side::None) continue;
    const bool below = side == Side::Below;
    for (std::size_t k = 0; k < voices[i].notes.size(); ++k) {
      Note& n = voices[i].notes[k];
      const Note* m = sounding[i][k];
      if (m == nullptr) continue;
      const double mel = m->pitch;
      const double p = n.pitch;
      if (below ? !(p >= mel) : !(p <= mel)) continue;
      double q = octave_search(p, below ? -1 : 1, max_pitch,
                               [&](double x) { return below ? x <= mel - 2 : x >= mel + 2; });
      if (!in_range(q, max_pitch)) q = range_replacement(pitch_class(p), q, max_pitch);
      if (below ? q < mel : q > mel) {
        n.pitch = q;
        continue;
      }
      const auto fallback = nearest_placement_fallback(allowed, !below, mel, q, max_pitch);
      n.pitch = fallback ? *fallback : q;
    }
  }
}


// Leaps of more than an octave move to the octave of their class nearest the
// previous note, on the voice's side of the melody.
void leap_step(const SoundingMelody& sounding, Voices& voices, std::string_view placement, double max_pitch) {
  for (std::size_t i = 0; i < voices.size(); ++i) {
    auto& notes = voices[i].notes;
    const bool below = placement == "below" || (placement == "both" && i > 0);
    for (std::size_t k = 1; k < notes.size(); ++k) {
      const double prev = notes[k - 1].pitch;
      const double p = notes[k].pitch;
      if (std::fabs(p - prev) <= 12) continue;
      const Note* m = sounding[i][k];
      double best = p;
      double best_distance = std::fabs(p - prev);
      for (double c : octave_candidates(pitch_class(p), kMinPitch, max_pitch)) {
        if (m != nullptr && (below ? !(c < m->pitch) : !(c > m->pitch))) continue;
        const double d = std::fabs(c - prev);
        if (d < best_distance) {
          best = c;
          best_distance = d;
        }
      }
      notes[k].pitch = best;
    }
  }
}

// The voices' pitches, voice after voice: the steps move pitches only.
std::vector<double> pitches_of(const Voices& voices) {
  std::vector<double> out;
  for (const RepairHarmonyVoice& v : voices) {
    for (const Note& n : v.notes) out.push_back(n.pitch);
  }
  return out;
}

bool same_pitches(const Voices& voices, const std::vector<double>& pitches) {
  std::size_t k = 0;
  for (const RepairHarmonyVoice& v : voices) {
    for (const Note& n : v.notes) {
      if (!(n.pitch == pitches[k++])) return false;
    }
  }
  return true;
}

}  // namespace

std::size_t count_crossings_time_based(const Voices& voices) {
  std::size_t count = 0;
  walk_crossings(voices, [&](std::size_t, std::size_t, double) { ++count; });
  return count;
}

std::optional<double> nearest_placement_fallback(const PitchClasses& allowed_pitch_classes, bool above,
                                                 double melody_pitch, double current_pitch, double max_pitch) {
  std::vector<double> candidates;
  if (allowed_pitch_classes) {
    const double k = std::floor(melody_pitch / 12.0);
    for (double c : *allowed_pitch_classes) {
      for (int o = -4; o <= 4; ++o) {
        const double cand = 12.0 * (k + o) + c;
        if (!in_range(cand, max_pitch)) continue;
        if (above ? cand >= melody_pitch + 2 : cand <= melody_pitch - 2) candidates.push_back(cand);
      }
    }
  } else {
    for (int d = 2; d <= 24; ++d) {
      const double cand = above ? melody_pitch + d : melody_pitch - d;
      if (in_range(cand, max_pitch)) candidates.push_back(cand);
    }
  }
  if (candidates.empty()) return std::nullopt;
  tsr::stable_sort_by_key_nan_last(candidates, [&](double c) { return std::fabs(c - current_pitch); });
  return candidates.front();
}

namespace {

// One onset shared by neighbouring members of a group: the note of each, by
// voice and note index, in the order the group repair visits them.
struct SharedOnset {
  std::size_t earlier_voice = 0;
  std::size_t earlier_note = 0;
  std::size_t later_voice = 0;
  std::size_t later_note = 0;
};

// The onsets the neighbours of a group share, ascending, each member pair in
// group order; they depend on the notes' starts alone.
std::vector<SharedOnset> shared_group_onsets(const Voices& voices, std::span<const std::size_t> group) {
  std::vector<SharedOnset> out;
  if (group.size() < 2) return out;
  std::vector<OnsetTable> maps;
  std::vector<double> onsets;
  ExactKeyIndex seen;
  for (std::size_t member : group) {
    maps.push_back(last_note_onsets(voices[member].notes));
    for (const OnsetEntry& e : maps.back()) {
      if (seen.find(e.start)) continue;
      seen.insert(e.start, onsets.size());
      onsets.push_back(e.start);
    }
  }
  tsr::stable_sort_by_key_nan_last(onsets, [](double s) { return s; });
  for (double onset : onsets) {
    for (std::size_t m = 0; m + 1 < group.size(); ++m) {
      const OnsetEntry* ea = find_onset(maps[m], onset);
      const OnsetEntry* eb = find_onset(maps[m + 1], onset);
      if (ea == nullptr || eb == nullptr) continue;
      out.push_back({group[m], ea->index, group[m + 1], eb->index});
    }
  }
  return out;
}

void order_shared_onsets(Voices& voices, std::span<const SharedOnset> shared, bool descending, double max_pitch) {
  for (const SharedOnset& s : shared) {
    Note& earlier = voices[s.earlier_voice].notes[s.earlier_note];
    Note& later = voices[s.later_voice].notes[s.later_note];
    const double e = earlier.pitch;
    const double g = later.pitch;
    const auto past = [&](double x) { return descending ? x < e : x > e; };
    if (past(g)) continue;
    double q = octave_search(g, descending ? -1 : 1, max_pitch, past);
    if (!in_range(q, max_pitch)) q = range_replacement(pitch_class(g), q, max_pitch);
    if (past(q)) {
      later.pitch = q;
    } else {
      earlier.pitch = g;
      later.pitch = e;
    }
  }
}

}  // namespace

void repair_inter_voice_group(Voices& voices, std::span<const std::size_t> group, bool descending, double max_pitch) {
  order_shared_onsets(voices, shared_group_onsets(voices, group), descending, max_pitch);
}

Voices repair_voice_crossings_impl(std::span<const Note> melody, const Voices& voices, std::string_view placement,
                                   std::optional<double> above_voice_count, const PitchClasses& allowed_pitch_classes,
                                   double max_pitch) {
  Voices out = voices;
  const PitchClasses allowed = prepare_allowed(allowed_pitch_classes);
  const double count = above_voice_count.value_or(1);
  const SoundingMelody sounding = sounding_melody(melody, out);
  // The voices below the melody stand in descending order, the others ascending.
  std::vector<SharedOnset> below_shared;
  std::vector<SharedOnset> other_shared;
  if (out.size() >= 2) {
    std::vector<std::size_t> below_group;
    std::vector<std::size_t> other_group;
    for (std::size_t i = 0; i < out.size(); ++i) {
      (voice_side(placement, count, i) == Side::Below ? below_group : other_group).push_back(i);
    }
    below_shared = shared_group_onsets(out, below_group);
    other_shared = shared_group_onsets(out, other_group);
  }
  for (int round = 0; round < 5; ++round) {
    const std::vector<double> snapshot = pitches_of(out);
    melody_step(melody, sounding, out, placement, count, allowed, max_pitch);
    if (out.size() >= 2) {
      order_shared_onsets(out, below_shared, /*descending=*/true, max_pitch);
      order_shared_onsets(out, other_shared, /*descending=*/false, max_pitch);
    }
    if (same_pitches(out, snapshot)) break;
  }
  leap_step(sounding, out, placement, max_pitch);
  return out;
}

Voices repair_voice_crossings(std::span<const Note> melody, const Voices& voices, std::string_view placement,
                              std::optional<double> above_voice_count, const PitchClasses& allowed_pitch_classes) {
  return repair_voice_crossings_impl(melody, voices, placement, above_voice_count, allowed_pitch_classes,
                                     kDefaultMaxPitch);
}

VoiceCrossingDiagnostic diagnose_voice_crossings(std::span<const Note> melody, const Voices& voices,
                                                 std::string_view placement) {
  VoiceCrossingDiagnostic out;
  out.beforeRepair = static_cast<double>(count_crossings_time_based(voices));
  const Voices repaired =
      repair_voice_crossings_impl(melody, voices, placement, std::nullopt, std::nullopt, kDefaultMaxPitch);
  walk_crossings(repaired, [&](std::size_t i, std::size_t j, double onset) {
    out.unrepairedLocations.push_back({onset, repaired[i].id, repaired[j].id});
  });
  out.afterRepair = static_cast<double>(out.unrepairedLocations.size());
  return out;
}

}  // namespace harmony_core::engine::post_generation_repair
