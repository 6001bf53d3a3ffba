// Repairs that read the planned chords: chord completeness (a missing root,
// third or seventh taken over by a doubled voice), chord-tone snap and
// unisons between harmony voices.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "repair/post_generation_repair.hpp"
#include "repair/post_generation_repair_internal.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::post_generation_repair {

using namespace internal;

namespace {

bool has_chord_plan(const ChordCompletenessConfig& config) { return config.skeleton && config.tonic; }

// Placement rule of snap and unisons for voice j at a sounding melody pitch m.
bool obeys_placement(std::string_view placement, std::size_t j, double above_voice_count, double c, double m) {
  // All three comparisons are strict, so under a known placement a candidate at the melody's own
  // pitch is refused. With "both", voices whose index is below the count must lie above the melody
  // and the rest below it. An unrecognised placement sets no limit.
  if (placement == "above") return c > m;
  if (placement == "below") return c < m;
  if (placement == "both") return static_cast<double>(j) < above_voice_count ? c > m : c < m;
  return true;
}

// A note of a chord: the melody (never moved) or a voice's note.
struct ChordNote {
  bool melody = false;
  std::size_t voice = 0;
  std::size_t note = 0;
  double pitch = 0;  // as gathered
};

// Notes sharing a pitch class. A group of two or more holds a doubling and can spare a voice.
struct ClassGroup {
  double pc = 0;
  std::vector<std::size_t> members;  // indices into the chord's notes
};

// The candidate c for voice j's note i qualifies against the other voices'
// notes i, the melody and the previous note. `strict_melody` also refuses
// the melody pitch itself.
bool clear_candidate(const Voices& voices, std::size_t j, std::size_t i, double c, const Note* melody_note,
                     std::string_view placement, double above_voice_count, bool strict_melody) {
  // Voices are matched by note index, not by time, so i must be valid in each voice. Both callers
  // ensure this by stopping at the shortest voice.
  for (std::size_t k = 0; k < voices.size(); ++k) {
    if (k == j) continue;
    const double other = voices[k].notes[i].pitch;
    if (c == other || is_semitone_clash(c, other)) return false;
  }
  if (melody_note != nullptr) {
    const double m = melody_note->pitch;
    // Matters only for an unrecognised placement, since the known ones already refuse equality
    // with the melody.
    if (strict_melody && c == m) return false;
    if (is_semitone_clash(c, m) || !obeys_placement(placement, j, above_voice_count, c, m)) return false;
  }
  // The previous note is read from the list being repaired, so it has its final pitch when notes
  // are visited in rising order. A leap of exactly an octave passes. The negated test also refuses
  // a NaN distance, and a voice's first note has no such limit.
  if (i > 0 && !(std::fabs(c - voices[j].notes[i - 1].pitch) <= 12)) return false;
  return true;
}

}  // namespace

// Works chord by chord at each chord's position: gathers the melody and voice notes there, finds
// which required tones are absent, and gives each one to a voice that doubles another class. A
// tone that no voice can take without breaking the order of the notes stays missing.
Voices repair_chord_completeness_impl(std::span<const Note> melody, const Voices& voices,
                                      const ChordCompletenessConfig& config, double max_pitch) {
  if (voices.empty()) return {};
  Voices out = voices;
  if (!has_chord_plan(config)) return out;
  const auto melody_onsets = last_note_onsets(melody);
  // The repair moves pitches only, so the notes' starts stay as they are.
  std::vector<NearNoteLookup> near;
  near.reserve(out.size());
  for (const RepairHarmonyVoice& v : out) near.emplace_back(v);
  for (const auto& chord : *config.skeleton) {
    const std::vector<double> tones = chord_pitch_classes(chord.chord, *config.tonic);
    // The indexing below reads the first three entries without further checks.
    if (tones.size() < 3) continue;

    std::vector<ChordNote> notes;
    std::optional<double> melody_pitch;
    if (const OnsetEntry* e = find_onset(melody_onsets, chord.position)) {
      melody_pitch = melody[e->index].pitch;
      // The melody goes in first and the voices follow in index order; the choice of which doubled
      // note to move depends on this order.
      notes.push_back({true, 0, 0, *melody_pitch});
    }
    for (std::size_t v = 0; v < out.size(); ++v) {
      if (const auto i = near[v].at(chord.position))
        notes.push_back({false, v, *i, out[v].notes[*i].pitch});
    }
    std::vector<double> present;
    for (const ChordNote& n : notes) present.push_back(pitch_class(n.pitch));

    std::vector<double> missing;
    // The tone at index 2 is not looked for, so a chord lacking only that one is left alone.
    if (!contains(present, tones[0])) missing.push_back(tones[0]);
    if (!contains(present, tones[1])) missing.push_back(tones[1]);
    if (tones.size() > 3 && !contains(present, tones[3])) missing.push_back(tones[3]);
    if (missing.empty()) continue;

    std::vector<ClassGroup> groups;
    for (std::size_t n = 0; n < notes.size(); ++n) {
      const double pc = present[n];
      auto it = std::find_if(groups.begin(), groups.end(), [&](const ClassGroup& g) { return g.pc == pc; });
      if (it == groups.end()) groups.push_back({pc, {n}});
      else it->members.push_back(n);
    }

    // With tones 0, 4, 7, 10, melody 72 and voices 67, 64, 60, class 10 is missing. Class 0 is
    // doubled by the melody and the voice at 60, so that voice moves to 58, the nearer pitch of
    // class 10.
    for (double x : missing) {
      for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].members.size() < 2 || groups[g].pc == x) continue;
        std::optional<std::size_t> pick;  // position within the group
        // Scanning from the back picks the doubled voice with the highest index and passes over
        // the melody, which must not move.
        for (std::size_t m = groups[g].members.size(); m-- > 0;) {
          if (!notes[groups[g].members[m]].melody) {
            pick = m;
            break;
          }
        }
        if (!pick) continue;
        const std::size_t member = groups[g].members[*pick];
        const ChordNote& cn = notes[member];
        const double p = out[cn.voice].notes[cn.note].pitch;
        // The 12 added keeps the remainder non-negative. For p = 67 and x = 4 it is 4 - 7 + 12 =
        // 9, so up is 76 and down is 64.
        const double up = p + jsmath::js_rem12(x - pitch_class(p) + 12);
        const double down = up - 12;
        std::optional<double> target;
        // The nearer direction wins, and a tie of six semitones goes up. If the nearer one is out
        // of range, the other is used.
        if (in_range(up, max_pitch) && std::fabs(up - p) <= std::fabs(down - p)) target = up;
        else if (in_range(down, max_pitch)) target = down;
        else if (in_range(up, max_pitch)) target = up;
        if (!target) continue;
        bool refused = false;
        for (std::size_t n = 0; n < notes.size() && !refused; ++n) {
          // Notes at the same pitch as the moving one have no order to keep. Past each other note
          // the target may neither cross nor land on it.
          if (n == member || notes[n].melody || notes[n].pitch == p) continue;
          const double other = notes[n].pitch;
          if (other > p && !(*target < other)) refused = true;
          if (other < p && !(*target > other)) refused = true;
        }
        // The loop above skips the melody because this test covers it. It applies to each voice,
        // as this repair takes no placement.
        if (melody_pitch && *target >= *melody_pitch) refused = true;
        // On refusal the next doubled group is tried, not another member of this one.
        if (refused) continue;
        out[cn.voice].notes[cn.note].pitch = *target;
        // Shrinking the group stops it from giving away its last note for a later missing tone.
        // The index in member was copied beforehand, so it survives the erase.
        groups[g].members.erase(groups[g].members.begin() + static_cast<std::ptrdiff_t>(*pick));
        auto it = std::find_if(groups.begin(), groups.end(), [&](const ClassGroup& gr) { return gr.pc == x; });
        if (it == groups.end()) groups.push_back({x, {member}});
        else it->members.push_back(member);
        // One moved voice is enough for each missing tone.
        break;
      }
    }
  }
  return out;
}

Voices repair_chord_completeness(std::span<const Note> melody, const Voices& voices,
                                 const ChordCompletenessConfig& config) {
  return repair_chord_completeness_impl(melody, voices, config, kDefaultMaxPitch);
}

Voices snap_to_chord_tones_impl(std::span<const Note> melody, const Voices& voices,
                                const ChordCompletenessConfig& config, std::optional<double> above_voice_count,
                                double max_pitch, std::string_view placement) {
  if (voices.empty()) return {};
  Voices out = voices;
  if (!has_chord_plan(config)) return out;
  const auto table = build_chord_table(*config.skeleton, *config.tonic);
  const ChordLookup chords(table);
  const SoundingNoteLookup sounding(melody);
  // Without a count, placement "both" puts only the first voice above the melody.
  const double count = above_voice_count.value_or(1);
  const std::size_t n = shortest_voice_length(out);
  for (std::size_t i = 0; i < n; ++i) {
    // The first voice's start stands for the whole column of notes at index i. Notes beyond the
    // shortest voice's length are left unchanged.
    const double t = out[0].notes[i].start;
    const ChordEntry* chord = chords.at(t);
    if (chord == nullptr) continue;
    const Note* m = sounding.at(t);
    for (std::size_t j = 0; j < out.size(); ++j) {
      const double p = out[j].notes[i].pitch;
      if (contains(chord->pitch_classes, pitch_class(p))) continue;
      // Nearest first, and down before up at equal distance. With chord classes 0, 4, 7, a note at
      // 62 fails at 61 and 63 and goes to 60 if that is clear. If no candidate qualifies, the note
      // keeps its pitch.
      for (double d : {-1.0, 1.0, -2.0, 2.0}) {
        const double c = p + d;
        if (!in_range(c, max_pitch) || !contains(chord->pitch_classes, pitch_class(c))) continue;
        if (!clear_candidate(out, j, i, c, m, placement, count, /*strict_melody=*/false)) continue;
        // Written at once, so later voices are checked against the snapped pitch.
        out[j].notes[i].pitch = c;
        break;
      }
    }
  }
  return out;
}

Voices snap_to_chord_tones(std::span<const Note> melody, const Voices& voices, const ChordCompletenessConfig& config,
                           std::optional<double> above_voice_count, std::string_view placement) {
  return snap_to_chord_tones_impl(melody, voices, config, above_voice_count, kDefaultMaxPitch, placement);
}

Voices repair_unisons_impl(std::span<const Note> melody, const Voices& voices, const ChordCompletenessConfig& config,
                           std::optional<double> above_voice_count, double max_pitch, std::string_view placement) {
  Voices out = voices;
  if (out.size() < 2 || !has_chord_plan(config)) return out;
  const auto table = build_chord_table(*config.skeleton, *config.tonic);
  const ChordLookup chords(table);
  const SoundingNoteLookup sounding(melody);
  const double count = above_voice_count.value_or(1);
  const std::size_t n = shortest_voice_length(out);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = out[0].notes[i].start;
    const ChordEntry* chord = chords.at(t);
    if (chord == nullptr) continue;
    const Note* m = sounding.at(t);
    for (std::size_t a = 0; a < out.size(); ++a) {
      for (std::size_t b = a + 1; b < out.size(); ++b) {
        const double p = out[b].notes[i].pitch;
        // Only equal pitches count, not octaves. The lower-indexed voice stays and the other
        // moves.
        if (!(out[a].notes[i].pitch == p)) continue;
        // Widens the search a semitone at a time, down first. From 60 with classes 0, 4, 7 the
        // first chord tone met is 64, at step 4. If nothing up to 7 semitones away is clear, the
        // unison remains.
        for (int step = 1; step <= 7; ++step) {
          bool moved = false;
          for (const int sign : {-1, 1}) {
            const double c = p + sign * step;
            if (!in_range(c, max_pitch) || !contains(chord->pitch_classes, pitch_class(c))) continue;
            // Refusing each other voice's pitch and the melody's means a move cannot create a new
            // unison in this column.
            if (!clear_candidate(out, b, i, c, m, placement, count, /*strict_melody=*/true)) continue;
            out[b].notes[i].pitch = c;
            moved = true;
            break;
          }
          if (moved) break;
        }
      }
    }
  }
  return out;
}

Voices repair_unisons(std::span<const Note> melody, const Voices& voices, const ChordCompletenessConfig& config,
                      std::optional<double> above_voice_count, std::string_view placement) {
  return repair_unisons_impl(melody, voices, config, above_voice_count, kDefaultMaxPitch, placement);
}

}  // namespace harmony_core::engine::post_generation_repair
