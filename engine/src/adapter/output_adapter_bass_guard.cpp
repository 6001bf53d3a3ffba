/*
 * Finds the lowest harmony voice at each melody position and, when it lies under the melody on a
 * pitch outside the chord in force, tries to move it to a chord tone. A note map built first ties
 * each position to one note per voice, by index or by time, and pitches are read and written
 * through it. Positions run in order and changes are stored at once, so later positions see
 * pitches already corrected. A note stays put when some voice has no note there, the chord is
 * empty or no candidate is accepted.
 */
#include "adapter/output_adapter_bass_guard.hpp"

#include <cmath>
#include <cstddef>

#include "request/defaults.hpp"
#include "request/tune_lookup.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_bass_guard {

namespace {

using output_adapter_chord_metadata::pitch_class;
using output_adapter_types::OutputHarmonyVoice;

constexpr double kFloor = 28;
constexpr double kMaxMove = 12;
constexpr double kTimeTolerance = 1e-6;

using NoteMap = std::vector<std::vector<std::optional<std::size_t>>>;  // [voice][position]

NoteMap build_note_map(const std::vector<OutputHarmonyVoice>& voices, std::span<const types::Note> melody,
                       bool by_time) {
  NoteMap map(voices.size(), std::vector<std::optional<std::size_t>>(melody.size()));
  for (std::size_t v = 0; v < voices.size(); ++v) {
    const auto& notes = voices[v].notes;
    for (std::size_t p = 0; p < melody.size(); ++p) {
      if (!by_time) {
        if (p < notes.size()) map[v][p] = p;
        continue;
      }
      // Looking slightly past the melody's start lets a note that begins up to 1e-6 late count as
      // sounding and drops one that ends right there. If notes overlap, the first in the list is
      // taken.
      const double t = melody[p].start + kTimeTolerance;
      for (std::size_t k = 0; k < notes.size(); ++k) {
        if (notes[k].start <= t && t < notes[k].start + notes[k].duration) {
          map[v][p] = k;
          break;
        }
      }
    }
  }
  return map;
}

// Folds into 0 to 11, adding 12 so that a negative remainder comes out positive: -5 gives 7.
// Fifths and fourths stay distinct as 7 and 5.
double interval_class(double a) { return jsmath::js_rem12(jsmath::js_rem12(a) + 12.0); }

}  // namespace

bool is_bass_guard_preset(std::optional<std::string_view> preset) {
  if (!preset) return false;
  return *preset == "basic-triads" || *preset == "add-richness" || *preset == "close-harmony" ||
         *preset == "four-part-satb" || *preset == "gospel-voicings" || *preset == "smooth-pop-chords";
}

bool bass_guard_enabled() { return !defaults::switches::no_bass_guard(); }

// Changes: the pitch of the lowest voice's note at positions where it is under
// the melody and not a chord tone.
void run_bass_guard_pass(std::vector<OutputHarmonyVoice>& voices, const BassGuardArgs& args) {
  const auto melody = args.melodyNotes;
  if (!args.enabled || melody.empty() || voices.size() < 2) return;

  const bool by_time = tune_lookup::mode() >= 2;
  const NoteMap map = build_note_map(voices, melody, by_time);
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup chords(states);

  // In index mode the shortest voice bounds the walk; in time mode all melody positions are
  // visited and has_all skips those where a voice is silent. It must hold before pitch_at, which
  // dereferences the map entry unchecked.
  std::size_t positions = melody.size();
  if (!by_time) {
    for (const auto& v : voices) positions = std::min(positions, v.notes.size());
  }

  const auto has_all = [&](std::size_t p) {
    for (const auto& row : map)
      if (!row[p]) return false;
    return true;
  };
  const auto pitch_at = [&](std::size_t v, std::size_t p) { return voices[v].notes[*map[v][p]].pitch; };

  for (std::size_t p = 0; p < positions; ++p) {
    if (!has_all(p)) continue;
    std::size_t bass = 0;
    for (std::size_t v = 1; v < voices.size(); ++v)
      if (pitch_at(v, p) < pitch_at(bass, p)) bass = v;
    const double low = pitch_at(bass, p);
    const double tune = melody[p].pitch;
    if (!(low < tune)) continue;

    const auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(chords, p, melody[p].start,
                                                                                         args.tonic);
    if (info.pcs.empty()) continue;
    const double low_pc = pitch_class(low);
    bool chord_tone = false;
    for (const double c : info.pcs)
      if (pitch_class(c) == low_pc) chord_tone = true;
    if (chord_tone) continue;

    std::vector<double> targets;
    const auto add_target = [&](std::optional<double> c) {
      if (!c) return;
      for (const double t : targets)
        if (t == *c) return;
      targets.push_back(*c);
    };
    // Order is preference: root, fifth, third, then the remaining chord tones. The first target
    // with an acceptable octave wins, even if a later one lies nearer.
    add_target(info.rootPc);
    add_target(info.fifthPc);
    add_target(info.thirdPc);
    for (const double c : info.pcs) add_target(c);

    std::vector<double> upper;
    for (std::size_t v = 0; v < voices.size(); ++v)
      if (v != bass) upper.push_back(pitch_at(v, p));
    upper.push_back(tune);
    double lowest_upper = upper.front();
    for (const double u : upper) lowest_upper = std::min(lowest_upper, u);

    const bool parallel_test = p > 0 && has_all(p - 1);
    // A candidate must stay below every other voice and the melody, without a unison or semitone
    // against any of them, and within the floor and the largest move. The parallel test comes last
    // and needs a full previous position.
    const auto accepted = [&](double x) {
      for (const double u : upper)
        if (u == x || std::fabs(u - x) == 1) return false;
      if (!(x >= kFloor) || !(x < lowest_upper) || !(std::fabs(x - low) <= kMaxMove)) return false;
      if (!parallel_test) return true;
      const double before = pitch_at(bass, p - 1);
      if (before == x) return true;
      const double motion = x - before;
      for (std::size_t v = 0; v < voices.size(); ++v) {
        if (v == bass) continue;
        const double now = pitch_at(v, p);
        // Only voices moving by exactly the same interval as the bass can form parallels: with the
        // bass going 50 to 48 and another voice 57 to 55, the distance 7 is a fifth and 48 is
        // refused.
        if (now - pitch_at(v, p - 1) != motion) continue;
        const double ic = interval_class(std::fabs(now - x));
        if (ic == 0 || ic == 7) return false;
      }
      return true;
    };

    for (const double c : targets) {
      // d is the way down to the target's class, and 12 - d the way up. From 50 to class 0, d is
      // 2, so 48 is tried before 60; to class 7, d is 7, so 55 comes before 43. A tie at 6 goes
      // down.
      const double d = interval_class(low_pc - c + 12);
      const double down = low - d;
      const double up = down + 12;
      const bool down_first = d <= 12 - d;
      const double first = down_first ? down : up;
      const double second = down_first ? up : down;
      std::optional<double> chosen;
      if (accepted(first)) chosen = first;
      else if (accepted(second)) chosen = second;
      if (chosen) {
        voices[bass].notes[*map[bass][p]].pitch = *chosen;
        break;
      }
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_bass_guard
