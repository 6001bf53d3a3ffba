/*
 * Walks neighbouring harmony voices on one side of the melody and shifts the second note of a
 * clashing pair to the nearest pitch that passes every test. The run turns the preset into clash
 * rules, splits the voices into an above and a below group, builds the time indexes and then
 * sweeps each group in both directions. Pitches are written in place, so later pairs and later
 * candidate tests see the moves already made. Only pitches change, and the indexes built before
 * the first sweep rely on that.
 */
#include "adapter/output_adapter_same_side_density_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "adapter/latest_started.hpp"
#include "adapter/note_spans.hpp"
#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_probe_inputs.hpp"
#include "adapter/output_adapter_voice_ordering.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_same_side_density_cleanup {

namespace {

namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;
using output_adapter_voice_ordering::overlap_partner;
using types::Note;
using Voices = std::vector<OutputHarmonyVoice>;

// Both limits are held against the higher pitch of a pair: 57 over 55 is a low whole tone, 58 over
// 56 is not.
constexpr double kLowWholeToneLimit = 57;
constexpr double kLowOctaveLimit = 55;

using pitch_arithmetic::pitch_class;
using pitch_arithmetic::semitone_class;

// A count as a whole number of voices (truncated; negative or NaN gives 0).
std::size_t whole_count(double value) {
  // Written as a negated comparison so that NaN lands here too. The cap below keeps huge or
  // infinite counts out of a cast whose result would be undefined.
  if (!(value > 0)) return 0;
  if (value >= 1e15) return static_cast<std::size_t>(1e15);
  return static_cast<std::size_t>(value);
}

// State of one run. It borrows the arguments by reference, so it must not outlive them, and
// `index` has to run before `sweep`, which reads `spans` and `melodySpans` unchecked.
struct Pass {
  const SameSideDensityArgs& a;
  // With placement "both", voices with an index below this count are above the melody and the rest
  // are below it.
  std::size_t aboveCount = 0;
  bool chordAware = false;
  bool lowRules = false;
  bool highRule = false;
  double highThreshold = 60;
  // Built once per run: only pitches change in this pass, so the voices'
  // timings, and so these tables, hold throughout.
  std::vector<note_spans::NoteSpans> spans{};
  std::optional<note_spans::NoteSpans> melodySpans{};
  std::optional<latest_started::LatestStarted> knownChords{};

  // `spans` gets one entry per voice in voice order, empty voices included, because the sweep uses
  // the same index for both lists.
  void index(const Voices& voices) {
    spans.clear();
    for (const auto& v : voices) spans.emplace_back(v.notes);
    melodySpans.emplace(a.melodyNotes);
    const auto& states = a.chordStates;
    knownChords.emplace(states.size(), [&](std::size_t i) { return states[i].position; },
                        [&](std::size_t i) {
                          // A chord counts only if both its root and its quality can be read,
                          // which lets `chord_classes` dereference them unchecked.
                          return chord_metadata::chord_root_interval(states[i].chord) &&
                                 chord_metadata::chord_quality(states[i].chord);
                        });
  }

  // The last chord state in list order with a known root and quality among
  // those at the latest position by `s` + 0.01.
  const output_adapter_pass_values::ChordStateRecord* latest_known_chord(double s) const {
    // The margin lets a chord at 4.0 govern a note that starts at 3.995.
    const double limit = s + 0.01;
    // The index answers only when positions ascend; otherwise the scan below does. A NaN time
    // finds nothing either way, as no position compares below it.
    if (knownChords && knownChords->ascending()) {
      if (std::isnan(limit)) return nullptr;
      const auto k = knownChords->latest_by(limit);
      return k ? &a.chordStates[*k] : nullptr;
    }
    const output_adapter_pass_values::ChordStateRecord* best = nullptr;
    for (const auto& state : a.chordStates) {
      if (!(state.position <= limit)) continue;
      // Only a strictly earlier state is passed over, so of two at the same position the later in
      // the list wins. Unreadable symbols are skipped without ending the search, which leaves the
      // last readable chord in force.
      if (best != nullptr && state.position < best->position) continue;
      if (!chord_metadata::chord_root_interval(state.chord) || !chord_metadata::chord_quality(state.chord)) continue;
      best = &state;
    }
    return best;
  }

  // The clashes other than unison and semitone: high and low whole tones, low octaves.
  bool wide_clash(double x, double y) const {
    // Both whole-tone rules look at the higher pitch. With a threshold of 60, 62 over 60 clashes
    // and 59 over 57 does not, as 59 lies between the low and the high limit.
    const double h = std::max(x, y);
    const double g = std::abs(x - y);
    if (highRule && g == 2 && h >= highThreshold) return true;
    if (lowRules && g == 2 && h <= kLowWholeToneLimit) return true;
    return lowRules && g == 12 && h <= kLowOctaveLimit;
  }

  // Unison clashes under every preset, while a semitone starts a move only under the low rules.
  bool clash(double x, double y) const { return x == y || (lowRules && std::abs(x - y) == 1) || wide_clash(x, y); }

  bool same_side(std::size_t i, std::size_t k) const {
    if (a.placement == "both") return (i < aboveCount) == (k < aboveCount);
    return true;
  }

  bool in_scale(double c) const {
    // A missing or empty scale lets every pitch through.
    if (!a.scalePitchClasses || a.scalePitchClasses->empty()) return true;
    const double pc = pitch_class(c);
    return std::find(a.scalePitchClasses->begin(), a.scalePitchClasses->end(), pc) != a.scalePitchClasses->end();
  }

  // The triad classes of the chord in force at `s`, moved into the scale;
  // none when no chord state with a known symbol has begun.
  std::optional<std::vector<double>> chord_classes(double s) const {
    // An absent result means no chord test at all, so candidates are then held only to the range,
    // the melody, the scale and the other voices.
    if (!chordAware || a.chordStates.empty()) return std::nullopt;
    const auto* best = latest_known_chord(s);
    if (best == nullptr) return std::nullopt;
    const double root_interval = *chord_metadata::chord_root_interval(best->chord);
    const std::string_view quality = *chord_metadata::chord_quality(best->chord);
    const double root = pitch_class(root_interval + a.tonic.value_or(0));
    const double third = (quality == "minor" || quality == "diminished") ? 3 : 4;
    const double fifth = quality == "diminished" ? 6 : quality == "augmented" ? 8 : 7;
    // For a minor chord with root 9 the classes are 9, 0 and 4: 9 + 3 and 9 + 7, each wrapped at
    // twelve.
    std::vector<double> classes = {root, jsmath::js_rem12(root + third), jsmath::js_rem12(root + fifth)};
    if (a.scalePitchClasses && !a.scalePitchClasses->empty()) {
      const auto scale = *a.scalePitchClasses;
      for (double& c : classes) {
        if (std::find(scale.begin(), scale.end(), c) != scale.end()) continue;
        double best_distance = std::numeric_limits<double>::infinity();
        bool best_down = false;
        double pick = c;
        for (const double sv : scale) {
          // Counts steps up and down round the twelve classes; adding 12 keeps the remainder from
          // going negative. On a tie the lower neighbour wins whatever the scale's order: class 6
          // between scale classes 5 and 7 becomes 5.
          const double up = jsmath::js_rem12(sv - c + 12);
          const double down = jsmath::js_rem12(c - sv + 12);
          const bool is_down = !(up < down);
          const double d = is_down ? down : up;
          if (d < best_distance || (d == best_distance && is_down && !best_down)) {
            best_distance = d;
            best_down = is_down;
            pick = sv;
          }
        }
        c = pick;
      }
    }
    // Two chord tones can land on the same scale class, so repeats are dropped.
    std::vector<double> distinct;
    for (const double c : classes)
      if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
    return distinct;
  }

  // Moves only the second voice of each pair, so the order of `group` decides which voice yields.
  // That voice then serves as the fixed first voice of the next pair.
  void sweep(Voices& voices, const std::vector<std::size_t>& group, bool above) const {
    for (std::size_t e = 0; e + 1 < group.size(); ++e) {
      const std::size_t first = group[e];
      const std::size_t second = group[e + 1];
      for (Note& note : voices[second].notes) {
        const auto partner = overlap_partner(voices[first].notes, spans[first], note.start, note.duration);
        if (!partner) continue;
        const double pa = voices[first].notes[*partner].pitch;
        if (!clash(pa, note.pitch)) continue;
        const auto chord = chord_classes(note.start);
        // The melody partner is dereferenced unchecked, which leans on the run turning away an
        // empty melody.
        const double m = a.melodyNotes[*overlap_partner(a.melodyNotes, *melodySpans, note.start, note.duration)].pitch;
        const double floor =
            static_cast<double>(second) == a.bassVoiceIdx ? a.harmonyMinPitchBass : a.harmonyMinPitchUpper;
        // Above the melody one ceiling serves all voices; below it the ceiling depends on the
        // voice's own index.
        const double ceil = above ? a.rangeContext.harmonyMaxAbove
                                  : rp::get_voice_max_pitch(a.rangeContext, rp::VoiceDir::Below, second);
        const auto passes = [&](double c) {
          // A NaN bound fails this test, so no candidate passes and the note stays put.
          if (!(floor <= c && c <= ceil)) return false;
          // Strict on both sides: a moved note may neither meet nor cross the melody.
          if (above ? !(c > m) : !(c < m)) return false;
          if (!in_scale(c)) return false;
          if (chord && std::find(chord->begin(), chord->end(), pitch_class(c)) == chord->end()) return false;
          // Voices on both sides of the melody are tested for unison and semitone class, even when
          // the low rules are off, but for the wide clashes only those on the same side.
          for (std::size_t k = 0; k < voices.size(); ++k) {
            if (k == second || voices[k].notes.empty()) continue;
            const double q = voices[k].notes[*overlap_partner(voices[k].notes, spans[k], note.start, note.duration)].pitch;
            if (c == q || semitone_class(c, q)) return false;
            if (same_side(k, second) && wide_clash(c, q)) return false;
          }
          return !semitone_class(c, m);
        };
        // When nothing within seven steps passes, the note keeps its clashing pitch.
        if (const auto moved = pitch_arithmetic::nearest_passing_step(note.pitch, 7, passes)) note.pitch = *moved;
      }
    }
  }
};

}  // namespace

void run_output_adapter_same_side_density_cleanup_pass(Voices& voices, std::size_t,
                                                       const SameSideDensityArgs& args) {
  // Moves note pitches of the later voice of dense same-side pairs.
  const std::size_t n = voices.size();
  if (args.melodyNotes.empty() || n < 2 || !args.placement) return;
  const std::string_view placement = *args.placement;
  Pass pass{args};
  if (args.aboveVoiceCount) {
    pass.aboveCount = whole_count(*args.aboveVoiceCount);
  } else {
    // With no count given, "both" puts voice 0 alone above: four voices split into one above and
    // three below.
    pass.aboveCount = placement == "both" ? 1 : placement == "above" ? n : 0;
  }
  const auto preset = args.preset.value_or("");
  pass.chordAware = preset == "four-part-satb" || preset == "basic-triads";
  pass.lowRules = pass.chordAware || preset == "smooth-pop-chords" || preset == "gospel-voicings";
  // Gospel voicings take the high rule only from three voices up, and with "both" only if more
  // than one of them is above.
  pass.highRule = pass.chordAware || preset == "smooth-pop-chords" ||
                  (preset == "gospel-voicings" && n > 2 &&
                   (placement == "above" || (placement == "both" && pass.aboveCount > 1)));
  // A pair at 64 over 62 therefore clashes for basic triads but not for smooth pop.
  pass.highThreshold = preset == "smooth-pop-chords" ? 65 : 60;

  struct Group {
    std::vector<std::size_t> members;
    bool above;
  };
  std::vector<Group> groups;
  if (placement == "below" || placement == "above") {
    Group g{{}, placement == "above"};
    for (std::size_t i = 0; i < n; ++i) g.members.push_back(i);
    groups.push_back(std::move(g));
  } else {
    Group up{{}, true};
    Group down{{}, false};
    // Clipping to `n` keeps the indexes valid when the count exceeds the voices; the loop below
    // then adds nothing.
    for (std::size_t i = 0; i < std::min(pass.aboveCount, n); ++i) up.members.push_back(i);
    for (std::size_t i = pass.aboveCount; i < n; ++i) down.members.push_back(i);
    groups.push_back(std::move(up));
    groups.push_back(std::move(down));
  }
  pass.index(voices);
  for (Group& g : groups) {
    if (g.members.size() < 2) continue;
    pass.sweep(voices, g.members, g.above);
    // For voices 0, 1, 2 the first sweep can move 1 and then 2, the reversed one 1 and then 0. A
    // clash that one voice could not escape can thus still be solved by its neighbour.
    std::reverse(g.members.begin(), g.members.end());
    pass.sweep(voices, g.members, g.above);
  }
}

std::vector<OutputHarmonyVoice> same_side_density_cleanup_probe(const SameSideDensityProbeInput& input) {
  Voices voices = input.voices;
  const auto rc = output_adapter_probe_inputs::range_context_of(input);
  // `args` only borrows these states, so they must live until the pass returns.
  std::vector<output_adapter_pass_values::ChordStateRecord> states;
  if (input.chordStates)
    for (const auto& s : *input.chordStates) states.push_back({s.position, s.chord});
  SameSideDensityArgs args{input.tonic, input.aboveVoiceCount, states, rc, std::nullopt, std::nullopt, {},
                           std::nullopt, input.bassVoiceIdx, input.harmonyMinPitchBass, input.harmonyMinPitchUpper};
  output_adapter_probe_inputs::view_probe_values(args, input);
  run_output_adapter_same_side_density_cleanup_pass(voices, voices.size(), args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_same_side_density_cleanup
