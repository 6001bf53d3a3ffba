#include "repair/generate_output_wrapping.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <span>
#include <utility>

#include "adapter/chord_metadata.hpp"
#include "repair/humanize_semantics.hpp"
#include "request/defaults.hpp"
#include "request/latest_begun.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::generate_output_wrapping {

namespace hs = humanize_semantics;

namespace {

// ECMAScript Math.max / Math.min of two numbers: NaN wins, +0 is above -0.
double ecma_max(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}
double ecma_min(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == b) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}

}  // namespace

// ---- articulation, trim, humanize ----

void apply_articulation_to_output(std::vector<OutputHarmonyVoice>& voices, std::string_view duration_mode) {
  if (duration_mode.empty() || duration_mode == "normal") return;
  for (OutputHarmonyVoice& v : voices) {
    for (Note& n : v.notes) n.duration = hs::apply_duration_mode(duration_mode, n.duration);
  }
}

bool legato_repeat_trim_enabled() { return !defaults::switches::no_legato_repeat_trim(); }

void trim_same_pitch_overlaps(std::vector<OutputHarmonyVoice>& voices) {
  if (legato_repeat_trim_enabled()) trim_same_pitch_overlaps_unswitched(voices);
}

void trim_same_pitch_overlaps_unswitched(std::vector<OutputHarmonyVoice>& voices) {
  constexpr double kSamePitch = 1e-9;
  for (OutputHarmonyVoice& v : voices) {
    std::vector<std::size_t> order(v.notes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    tsr::stable_sort_by_key_nan_last(order, [&](std::size_t i) { return v.notes[i].start; });
    for (std::size_t k = 1; k < order.size(); ++k) {
      Note& a = v.notes[order[k - 1]];
      const Note& b = v.notes[order[k]];
      if (b.start > a.start && std::abs(b.pitch - a.pitch) < kSamePitch && b.start < a.start + a.duration)
        a.duration = b.start - a.start;
    }
  }
}

void apply_humanize_to_output_floored(std::vector<OutputHarmonyVoice>& voices, std::string_view humanize_level,
                                      bool floored, double tempo) {
  if (!hs::humanize_active(humanize_level) || voices.empty()) return;
  constexpr double kEndMargin = 0.001;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    // No note moves before the (new) start of the note before it.
    double bound = floored ? 0.0 : -std::numeric_limits<double>::infinity();
    std::vector<Note>& notes = voices[v].notes;
    for (std::size_t u = 0; u < notes.size(); ++u) {
      Note& n = notes[u];
      const hs::HumanizeOffsets off =
          hs::humanize_offsets_for_note(humanize_level, static_cast<double>(v), static_cast<double>(u), tempo);
      const double velocity = n.velocity.value_or(hs::kDefaultVelocity) + off.velocity;
      n.velocity = ecma_min(ecma_max(velocity, hs::kMinHumanizedVelocity), hs::kMaxHumanizedVelocity);
      const double upper = n.start + ecma_max(n.duration - kEndMargin, 0.0);
      n.start = ecma_min(ecma_max(n.start + off.timing_beats, bound), upper);
      bound = n.start;
    }
  }
}

void apply_humanize_to_output(std::vector<OutputHarmonyVoice>& voices, std::string_view humanize_level, double tempo) {
  apply_humanize_to_output_floored(voices, humanize_level, false, tempo);
}

// ---- close-stack revoice above the melody ----

RevoiceConfig RevoiceConfig::from_env() {
  const defaults::switches::AboveRevoice above = defaults::switches::above_revoice();
  return {!above.no_smooth_above_revoice, !above.no_soulful_above_revoice, false};
}

namespace {

constexpr double kSoundTol = 1e-6;
constexpr double kChordLookAhead = 0.01;
constexpr double kStackFloorAboveMelody = 2;
constexpr double kStackCeiling = 108;
// Three members of at least one class lie within three octaves of the floor.
constexpr int kStackSearchSteps = 36;
// A stacked pitch lies less than three octaves above the floor, so at most
// two folds keep it at or above the floor.
constexpr int kMaxCeilingFolds = 3;

double pitch_class(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }

bool contains(const std::vector<double>& classes, double pc) {
  return std::find(classes.begin(), classes.end(), pc) != classes.end();
}

bool sounds_at(const Note& n, double t) { return n.start - kSoundTol <= t && t < n.start + n.duration - kSoundTol; }

// Three pitches of the classes stepping up from the floor, lowest first as
// found; above the ceiling a pitch folds down by octaves while it stays at or
// above the floor and doubles no pitch already stacked. None when the search
// finds fewer than three (fractional pitches, a non-finite floor).
std::optional<std::array<double, 3>> close_stack(double floor, const std::vector<double>& classes, bool fold) {
  if (!std::isfinite(floor)) return std::nullopt;
  std::array<double, 3> stack{};
  std::size_t found = 0;
  double last = -std::numeric_limits<double>::infinity();
  for (int k = 0; k < kStackSearchSteps && found < 3; ++k) {
    const double p = floor + k;
    if (!(p > last) || !contains(classes, pitch_class(p))) continue;
    last = p;
    double placed = p;
    for (int f = 0; fold && placed > kStackCeiling && f < kMaxCeilingFolds; ++f) {
      const double lowered = placed - 12;
      const auto end = stack.begin() + static_cast<std::ptrdiff_t>(found);
      if (lowered < floor || std::find(stack.begin(), end, lowered) != end) break;
      placed = lowered;
    }
    stack[found++] = placed;
  }
  if (found < 3) return std::nullopt;
  return stack;
}

// The class of the planned chord's third, to complete a sounding set of fewer
// than three classes; none when a third or sixth already sounds, no planned
// chord is known, or the third would clash with the melody or leave the scale.
std::optional<double> completing_third(const std::vector<double>& sounding, const std::vector<Note>& melody, double s,
                                       double e, double tonic_pc, const std::vector<double>& scale_set,
                                       bool scale_given, const std::vector<tier2_types::ChordState>& chord_states) {
  std::vector<double> melody_classes;
  for (const Note& m : melody) {
    if (m.start < e - kSoundTol && m.start + m.duration > s + kSoundTol) melody_classes.push_back(pitch_class(m.pitch));
  }
  // A third or sixth already sounds between two of the parts.
  std::vector<double> all = sounding;
  all.insert(all.end(), melody_classes.begin(), melody_classes.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = 0; j < all.size(); ++j) {
      if (i == j) continue;
      const double d = pitch_class(all[j] - all[i]);
      if (d == 3 || d == 4) return std::nullopt;
    }
  }
  // The latest readable chord begun by s, of equal starts the later: its root
  // and whether its third is minor.
  const auto kept = latest_begun::latest_begun(
      std::span<const tier2_types::ChordState>(chord_states), s + kChordLookAhead,
      [](const tier2_types::ChordState& cs) { return cs.position; },
      [](const tier2_types::ChordState& cs) -> std::optional<std::pair<double, bool>> {
        const auto interval = chord_metadata::chord_root_interval(cs.chord);
        const auto quality = chord_metadata::chord_quality(cs.chord);
        if (!interval || !quality) return std::nullopt;
        return std::pair<double, bool>{*interval, *quality == "minor" || *quality == "diminished"};
      });
  if (!kept) return std::nullopt;
  const auto [root, minor_third] = *kept;
  const double third = pitch_class(pitch_class(tonic_pc + root) + (minor_third ? 3 : 4));
  if (scale_given && !contains(scale_set, std::trunc(third))) return std::nullopt;
  for (const double mc : melody_classes) {
    const double d = pitch_class(third - mc);
    if (d == 1 || d == 11) return std::nullopt;
  }
  if (contains(sounding, third)) return std::nullopt;
  return third;
}

// The melody pitch the stack sits on: the highest melody note around the
// note's span, else the melody note nearest in time.
double melody_reference(const std::vector<Note>& melody, double s, double e) {
  std::optional<double> highest;
  for (const Note& m : melody) {
    if (m.start <= e + kSoundTol && m.start + m.duration >= s - kSoundTol && (!highest || m.pitch > *highest))
      highest = m.pitch;
  }
  if (highest) return *highest;
  double nearest = melody.front().pitch;
  double best = std::numeric_limits<double>::infinity();
  for (const Note& m : melody) {
    const double d = std::min(std::abs(m.start - s), std::abs(m.start + m.duration - s));
    if (d < best) {
      best = d;
      nearest = m.pitch;
    }
  }
  return nearest;
}

}  // namespace

void revoice_chord_above_as_close_stack(std::vector<OutputHarmonyVoice>& voices,
                                        const std::optional<std::string>& placement, std::string_view preset,
                                        const std::vector<Note>& melody, std::optional<double> tonic,
                                        const std::vector<double>& scale_pitch_classes,
                                        const std::vector<tier2_types::ChordState>& chord_states,
                                        const RevoiceConfig& config) {
  const bool preset_on = (preset == "smooth-pop-chords" && config.smooth_pop_revoice) ||
                         (preset == "gospel-voicings" && config.gospel_revoice);
  if (!placement || *placement != "above" || voices.size() != 3 || melody.empty() || !preset_on) return;

  const double tonic_pc = tonic ? pitch_class(*tonic) : 0.0;
  std::vector<double> scale_set;
  for (const double v : scale_pitch_classes) {
    const double pc = std::trunc(pitch_class(v));
    if (std::isfinite(pc) && !contains(scale_set, pc)) scale_set.push_back(pc);
  }
  const bool scale_given = !scale_pitch_classes.empty();

  const std::vector<OutputHarmonyVoice> before = voices;
  // Each note reads every note of the voices, the melody and the chord
  // states: that counts against the request's work, and a request whose work
  // is spent stops here (the request chain refuses it).
  std::uint64_t notes_read = 2 * melody.size() + chord_states.size();
  for (const OutputHarmonyVoice& other : before) notes_read += other.notes.size();
  for (std::size_t v = 0; v < before.size(); ++v) {
    for (std::size_t i = 0; i < before[v].notes.size(); ++i) {
      work_count::advance_passes(notes_read);
      if (work_count::request_spent()) return;
      const Note& note = before[v].notes[i];
      if (!std::isfinite(note.pitch)) continue;  // a pitch without a class keeps its place
      const double s = note.start;
      const double e = s + note.duration;

      std::vector<double> sounding;
      for (const OutputHarmonyVoice& other : before) {
        for (const Note& n : other.notes) {
          if (!std::isfinite(n.pitch) || !sounds_at(n, s)) continue;
          const double pc = pitch_class(n.pitch);
          if (!contains(sounding, pc)) sounding.push_back(pc);
        }
      }
      if (sounding.empty()) continue;
      if (sounding.size() < 3 && !chord_states.empty()) {
        if (const auto third = completing_third(sounding, melody, s, e, tonic_pc, scale_set, scale_given, chord_states))
          sounding.push_back(*third);
      }

      const double floor = melody_reference(melody, s, e) + kStackFloorAboveMelody;
      auto stack = close_stack(floor, sounding, true);
      if (!stack) continue;
      if (config.octave_up) {
        const auto higher = close_stack(floor + 12, sounding, false);
        if (higher && std::all_of(higher->begin(), higher->end(), [](double p) { return p <= kStackCeiling; }))
          stack = higher;
      }
      std::sort(stack->begin(), stack->end(), std::greater<>());
      const double target = (*stack)[v];
      if (target != note.pitch) voices[v].notes[i].pitch = target;
    }
  }
}

}  // namespace harmony_core::engine::generate_output_wrapping
