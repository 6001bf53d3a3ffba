// The repair chain and its own steps: voice overlaps, large-leap fold,
// semitone separation and the shell-fill overlap fix.

#include "repair/post_generation_repair.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "harmony_core/jsmath.hpp"
#include "repair/drop_voicings.hpp"
#include "repair/post_generation_repair_internal.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::post_generation_repair {

using namespace internal;

namespace {

constexpr int kMaxRounds = 5;

// What one round of post_process_voices counts against the request's work
// budget: every note of every voice, once per line it is compared with (the
// voices and the melody), weighted for the round's passes so that a unit
// takes about as long as one candidate pair of the search.
std::uint64_t round_work(const Voices& voices) {
  constexpr std::uint64_t kPassesPerRound = 64;
  std::uint64_t notes = 0;
  for (const RepairHarmonyVoice& v : voices) notes += v.notes.size();
  return notes * (voices.size() + 1) * kPassesPerRound;
}

// The note of a voice sounding at t, searched from the last note back, with
// 0.001 beats of tolerance on both ends.
Note* sounding_at(RepairHarmonyVoice& v, double t) {
  for (std::size_t i = v.notes.size(); i-- > 0;) {
    Note& n = v.notes[i];
    if (n.start <= t + 0.001 && n.start + n.duration > t - 0.001) return &n;
  }
  return nullptr;
}

// The note with the greatest start before n.start - 0.001 (the first such in
// list order when starts tie).
const Note* previous_note(const RepairHarmonyVoice& v, const Note& n) {
  const Note* best = nullptr;
  for (const Note& other : v.notes) {
    if (!(other.start < n.start - 0.001)) continue;
    if (best == nullptr || other.start > best->start) best = &other;
  }
  return best;
}

// previous_note for the notes of one voice asked many times: the notes by
// start (list order among equal starts), searched by binary search. The
// voice's starts must stay as they were; its pitches may change.
class PreviousNotes {
 public:
  explicit PreviousNotes(const RepairHarmonyVoice& v) : notes_(v.notes) {
    for (std::size_t i = 0; i < notes_.size(); ++i) {
      if (!std::isnan(notes_[i].start)) order_.push_back(i);
    }
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t a, std::size_t b) { return notes_[a].start < notes_[b].start; });
  }
  const Note* before(const Note& n) const {
    const double limit = n.start - 0.001;
    if (std::isnan(limit)) return nullptr;
    // The first note starting at or after the limit; the greatest start
    // before it is the one just ahead, and the first of that start in list
    // order heads its run.
    auto it = std::lower_bound(order_.begin(), order_.end(), limit,
                               [&](std::size_t i, double t) { return notes_[i].start < t; });
    if (it == order_.begin()) return nullptr;
    const double start = notes_[*std::prev(it)].start;
    it = std::lower_bound(order_.begin(), it, start, [&](std::size_t i, double t) { return notes_[i].start < t; });
    return &notes_[*it];
  }

 private:
  std::span<const Note> notes_;
  std::vector<std::size_t> order_;
};

// The candidate of pc + 12k in [lo, hi] nearest to `target`; the lowest of
// equally near candidates. Nothing when no candidate lies in the bounds.
std::optional<double> nearest_octave(double pc, double lo, double hi, double target) {
  std::optional<double> best;
  double best_distance = 0;
  for (double c : octave_candidates(pc, lo, hi)) {
    const double d = std::fabs(c - target);
    if (!best || d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

// Whether the voice's starts are numbers that never fall.
bool starts_rise(const RepairHarmonyVoice& v) {
  for (std::size_t i = 0; i < v.notes.size(); ++i) {
    if (std::isnan(v.notes[i].start) || (i > 0 && v.notes[i].start < v.notes[i - 1].start)) return false;
  }
  return true;
}

// sounding_at for a voice whose starts rise: the notes past the last start by
// t are skipped at once, so the search walks back only over notes that ended.
Note* sounding_at_rising(RepairHarmonyVoice& v, double t) {
  const auto begun = std::partition_point(v.notes.begin(), v.notes.end(),
                                          [&](const Note& n) { return n.start <= t + 0.001; });
  for (auto it = begun; it != v.notes.begin();) {
    --it;
    if (it->start + it->duration > t - 0.001) return &*it;
  }
  return nullptr;
}

// Each harmony note takes the pitch of the note of its entry in `all`
// sounding at the note's start.
void copy_back(Voices& voices, AllVoices& all) {
  for (std::size_t v = 0; v < voices.size(); ++v) {
    RepairHarmonyVoice& entry = all.voices[all.melody_first ? v + 1 : v];
    const bool rising = starts_rise(entry);
    for (Note& n : voices[v].notes) {
      if (const Note* s = rising ? sounding_at_rising(entry, n.start) : sounding_at(entry, n.start)) n.pitch = s->pitch;
    }
  }
}

// Walks every pair of consecutive onsets and every adjacent pair of stack
// entries where the four notes exist, and hands them to fix().
template <class Fix>
void walk_adjacent_pairs(AllVoices& all, std::span<const double> onsets, std::string_view placement, Fix&& fix) {
  const bool above = placement == "above";
  // The fixes move pitches only, so whether a voice's starts rise stays as it
  // was at the start of the walk.
  std::vector<bool> rising;
  rising.reserve(all.voices.size());
  for (const RepairHarmonyVoice& v : all.voices) rising.push_back(starts_rise(v));
  const auto at = [&](std::size_t i, double t) {
    return rising[i] ? sounding_at_rising(all.voices[i], t) : sounding_at(all.voices[i], t);
  };
  for (std::size_t k = 1; k < onsets.size(); ++k) {
    const double t_prev = onsets[k - 1];
    const double t = onsets[k];
    for (std::size_t i = 0; i + 1 < all.voices.size(); ++i) {
      RepairHarmonyVoice& upper = all.voices[i];
      RepairHarmonyVoice& lower = all.voices[i + 1];
      Note* upper_prev = at(i, t_prev);
      Note* lower_now = at(i + 1, t);
      Note* upper_now = at(i, t);
      Note* lower_prev = at(i + 1, t_prev);
      if (upper_prev == nullptr || lower_now == nullptr || upper_now == nullptr || lower_prev == nullptr) continue;
      const bool lower_is_melody = above && i + 2 == all.voices.size();
      const bool upper_is_melody = !above && i == 0;
      fix(upper, lower, *upper_prev, *lower_now, *upper_now, *lower_prev, lower_is_melody, upper_is_melody);
    }
  }
}

struct Derived {
  std::string drop_voicing = "close";
  double max_pitch = kDefaultMaxPitch;
  std::optional<SpacingRepairConfig> spacing;
  bool allow_parallel_perfects = false;
  PitchClasses interval_classes;
  bool overlap_repair = false;
  bool shell_fill = false;
  std::optional<double> above_voice_count;
  const ChordCompletenessConfig* chord_completeness = nullptr;
  const ChordCompletenessConfig* chord_tone_snap = nullptr;
};

Derived derive(const PostProcessConfigArg& arg) {
  Derived d;
  if (const auto* text = std::get_if<std::string>(&arg.value)) {
    d.drop_voicing = *text;
    return d;
  }
  const PostProcessConfig& c = std::get<PostProcessConfig>(arg.value);
  if (c.dropVoicing) d.drop_voicing = *c.dropVoicing;
  if (c.maxPitch) d.max_pitch = *c.maxPitch;
  if (c.spacing) d.spacing = SpacingRepairConfig{c.spacing->minVoiceSpacing, c.spacing->maxVoiceSpacing};
  if (c.voiceLeading) {
    const auto& vl = *c.voiceLeading;
    d.allow_parallel_perfects = vl.allowParallelPerfects;
    if (vl.preferredIntervals && !vl.preferredIntervals->empty()) {
      std::vector<double> classes;
      for (double v : *vl.preferredIntervals) {
        const double ic = jsmath::js_rem12(std::fabs(v));
        if (!contains(classes, ic)) classes.push_back(ic);
      }
      d.interval_classes = std::move(classes);
    }
    d.overlap_repair = vl.enableOverlapRepair == true;
    d.shell_fill = d.overlap_repair && vl.useShellFillAt3v == true;
  }
  d.above_voice_count = c.aboveVoiceCount;
  if (c.chordCompleteness) d.chord_completeness = &*c.chordCompleteness;
  if (c.chordToneSnap) d.chord_tone_snap = &*c.chordToneSnap;
  return d;
}

bool has_chord_plan(const ChordCompletenessConfig& c) { return c.skeleton && c.tonic; }

}  // namespace

AllVoices build_all_voices(std::span<const Note> melody, const Voices& voices, std::string_view placement) {
  AllVoices all;
  RepairHarmonyVoice mel{"melody", std::vector<Note>(melody.begin(), melody.end())};
  all.melody_first = placement != "above";
  if (all.melody_first) all.voices.push_back(std::move(mel));
  all.voices.insert(all.voices.end(), voices.begin(), voices.end());
  if (!all.melody_first) all.voices.push_back(std::move(mel));
  return all;
}

Voices repair_voice_overlaps(std::span<const Note> melody, const Voices& voices, std::string_view placement,
                             double max_pitch) {
  Voices out = voices;
  AllVoices all = build_all_voices(melody, out, placement);
  const std::vector<double> onsets = sorted_distinct_starts(all.voices);
  walk_adjacent_pairs(all, onsets, placement,
                      [&](RepairHarmonyVoice&, RepairHarmonyVoice&, Note& upper_prev, Note& lower_now, Note& upper_now,
                          Note& lower_prev, bool lower_is_melody, bool upper_is_melody) {
                        if (lower_now.pitch > upper_prev.pitch && !lower_is_melody) {
                          const auto c = nearest_octave(pitch_class(lower_now.pitch), kMinPitch,
                                                        js_min(upper_prev.pitch, max_pitch), lower_now.pitch);
                          if (c) lower_now.pitch = *c;
                        }
                        if (lower_prev.pitch > upper_now.pitch && !upper_is_melody) {
                          const auto c = nearest_octave(pitch_class(upper_now.pitch),
                                                        js_max(kMinPitch, lower_prev.pitch), max_pitch,
                                                        upper_now.pitch);
                          if (c) upper_now.pitch = *c;
                        }
                      });
  copy_back(out, all);
  return out;
}

Voices fold_large_leaps(std::span<const Note> melody, const Voices& voices, std::string_view placement,
                        double max_pitch) {
  Voices out = voices;
  const SoundingNoteLookup sounding(melody);
  for (std::size_t v = 0; v < out.size(); ++v) {
    auto& notes = out[v].notes;
    const bool below = placement == "below" || (placement == "both" && v > 0);
    for (std::size_t j = 1; j < notes.size(); ++j) {
      const double prev = notes[j - 1].pitch;
      const double p = notes[j].pitch;
      if (!(std::fabs(p - prev) > 12)) continue;
      const Note* m = sounding.at(notes[j].start);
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
      notes[j].pitch = best;
    }
  }
  return out;
}

Voices separate_semitone_clashes(const Voices& voices) {
  Voices out = voices;
  std::vector<PreviousNotes> previous;
  previous.reserve(out.size());
  for (const RepairHarmonyVoice& v : out) previous.emplace_back(v);
  for (std::size_t a = 0; a < out.size(); ++a) {
    for (std::size_t b = a + 1; b < out.size(); ++b) {
      const auto ta = last_note_onsets(out[a].notes);
      const auto tb = last_note_onsets(out[b].notes);
      std::vector<double> common;
      for (const OnsetEntry& e : ta) {
        if (find_onset(tb, e.start) != nullptr) common.push_back(e.start);
      }
      tsr::stable_sort_by_key_nan_last(common, [](double s) { return s; });
      for (double onset : common) {
        Note& na = out[a].notes[find_onset(ta, onset)->index];
        Note& nb = out[b].notes[find_onset(tb, onset)->index];
        const double d = na.pitch - nb.pitch;
        if (d == 0 || !(std::fabs(d) < 2)) continue;
        const bool a_lower = d < 0;
        Note& lower = a_lower ? na : nb;
        const double target = lower.pitch - (2 - std::fabs(d));
        if (target < kMinPitch) continue;
        if (const Note* prev = previous[a_lower ? a : b].before(lower);
            prev != nullptr && std::fabs(prev->pitch - target) > 12)
          continue;
        lower.pitch = target;
      }
    }
  }
  return out;
}

Voices repair_shell_fill_overlaps(std::span<const Note> melody, const Voices& voices, std::string_view placement) {
  Voices out = voices;
  AllVoices all = build_all_voices(melody, out, placement);
  std::vector<double> grid;
  for (const RepairHarmonyVoice& v : all.voices) {
    for (const Note& n : v.notes) {
      const double g = jsmath::js_round(n.start * 2) / 2;
      if (!contains(grid, g)) grid.push_back(g);
    }
  }
  tsr::stable_sort_by_key_nan_last(grid, [](double s) { return s; });
  walk_adjacent_pairs(all, grid, placement,
                      [&](RepairHarmonyVoice& upper, RepairHarmonyVoice& lower, Note& upper_prev, Note& lower_now,
                          Note& upper_now, Note& lower_prev, bool lower_is_melody, bool upper_is_melody) {
                        if (lower_now.pitch > upper_prev.pitch && !lower_is_melody) {
                          const Note* prev = previous_note(lower, lower_now);
                          if (prev == nullptr || !(std::fabs(prev->pitch - upper_prev.pitch) > 12))
                            lower_now.pitch = upper_prev.pitch;
                        }
                        if (lower_prev.pitch > upper_now.pitch && !upper_is_melody) {
                          const Note* prev = previous_note(upper, upper_now);
                          if (prev == nullptr || !(std::fabs(prev->pitch - lower_prev.pitch) > 12))
                            upper_now.pitch = lower_prev.pitch;
                        }
                      });
  copy_back(out, all);
  return out;
}

Voices post_process_voices(std::span<const Note> melody, const Voices& voices, std::string_view placement,
                           const PostProcessConfigArg& config, const PitchClasses& allowed_pitch_classes) {
  const Derived d = derive(config);
  const bool parallel_repair =
      !d.allow_parallel_perfects && allowed_pitch_classes && !allowed_pitch_classes->empty();
  const std::span<const double> allowed_span =
      allowed_pitch_classes ? std::span<const double>(*allowed_pitch_classes) : std::span<const double>();
  const std::optional<std::vector<Note>> melody_list(std::vector<Note>(melody.begin(), melody.end()));

  Voices v = voices.size() > 1 ? drop_voicings::apply_drop_voicing_to_voices(voices, d.drop_voicing) : voices;

  const auto crossings = [&] {
    v = repair_voice_crossings_impl(melody, v, placement, d.above_voice_count, allowed_pitch_classes, d.max_pitch);
  };
  const auto spacing = [&] { v = repair_spacing_violations_impl(v, d.spacing, d.max_pitch); };
  const auto parallels = [&] {
    if (parallel_repair)
      v = repair_parallel_perfects_impl(melody, v, allowed_span, placement, d.interval_classes, d.max_pitch);
  };
  // The parallel-perfect count steers the rounds only while parallels are forbidden.
  const auto parallel_count = [&]() -> std::size_t {
    return d.allow_parallel_perfects ? 0 : count_parallel_perfects(v, melody);
  };

  for (int round = 0; round < kMaxRounds; ++round) {
    // A request whose work is spent stops here; the request chain refuses it.
    work_count::advance_passes(round_work(v));
    if (!work_count::within_budget(0)) return v;
    const std::size_t crossings_before = count_crossings_time_based(v);
    const std::size_t parallels_before = parallel_count();
    if (crossings_before == 0 && parallels_before == 0) break;
    crossings();
    spacing();
    if (d.overlap_repair) v = repair_voice_overlaps(melody, v, placement, d.max_pitch);
    crossings();
    parallels();
    crossings();
    v = repair_unrecovered_leaps_impl(v, allowed_pitch_classes, melody_list, d.max_pitch, d.interval_classes);
    crossings();
    parallels();
    spacing();
    crossings();
    const std::size_t crossings_after = count_crossings_time_based(v);
    const std::size_t parallels_after = parallel_count();
    if (crossings_after == 0 && parallels_after == 0) break;
    if (!(crossings_after < crossings_before || parallels_after < parallels_before)) break;
  }

  if (d.chord_completeness != nullptr) {
    const bool several = v.size() >= 2;
    if (has_chord_plan(*d.chord_completeness))
      v = repair_chord_completeness_impl(melody, v, *d.chord_completeness, d.max_pitch);
    if (several) v = repair_parallel_motion_impl(melody, v, allowed_pitch_classes, d.max_pitch, placement);
    v = fold_large_leaps(melody, v, placement, d.max_pitch);
    if (several) v = separate_semitone_clashes(v);
    if (several) crossings();
    if (d.shell_fill && v.size() >= 3) v = repair_shell_fill_overlaps(melody, v, placement);
  }
  if (d.chord_tone_snap != nullptr && has_chord_plan(*d.chord_tone_snap)) {
    v = snap_to_chord_tones_impl(melody, v, *d.chord_tone_snap, d.above_voice_count, d.max_pitch, placement);
    v = repair_unisons_impl(melody, v, *d.chord_tone_snap, d.above_voice_count, d.max_pitch, placement);
  }
  return v;
}

}  // namespace harmony_core::engine::post_generation_repair
