/*
 * Works out the harmonic setting of one note and scores a pitch placed below the melody there.
 * chord_at, minor_key and scale_set reduce chord states, tonic and scale to pitch classes; a
 * VerticalContext carries such values into evaluate, which passes the sonority analysis to the
 * policy evaluator, and raises looks for issue codes in the verdict. Nothing is kept between
 * calls, so a pass over many notes should build ChordTimes once and reuse it.
 */
#include "families/counterpoint/counterpoint_1v_below_vertical.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "analysis/vertical_sonority_microscope.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::counterpoint_1v_below_vertical {

namespace {

// The added 12 lifts a negative remainder into range: -1 gives 11.
double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }

}  // namespace

ChordTimes chord_times(std::span<const output_adapter_pass_values::ChordStateRecord> states) {
  return ChordTimes(states, [](const output_adapter_pass_values::ChordStateRecord& s) { return s.position; });
}

NoteChord chord_at(const ChordTimes& states, std::optional<double> tonic, double start) {
  return states
      .find(start + 0.01,
            [&](const output_adapter_pass_values::ChordStateRecord& s) -> std::optional<NoteChord> {
              const auto interval = chord_metadata::chord_root_interval(s.chord);
              const auto quality = chord_metadata::chord_quality(s.chord);
              if (!interval || !quality) return std::nullopt;
              const double r = pc(*interval + tonic.value_or(0.0));
              // Any quality but major takes the minor third, and any but diminished the perfect
              // fifth: root 11, diminished, gives 11, 2 and 5.
              const double third = *quality == "major" ? 4 : 3;
              const double fifth = *quality == "diminished" ? 6 : 7;
              return NoteChord{{r, pc(r + third), pc(r + fifth)}, r, std::string(*quality)};
            })
      .value_or(NoteChord{});
}

NoteChord chord_at(std::span<const output_adapter_pass_values::ChordStateRecord> states, std::optional<double> tonic,
                   double start) {
  return chord_at(chord_times(states), tonic, start);
}

std::optional<bool> minor_key(std::optional<double> tonic, std::optional<std::span<const double>> scale) {
  if (!tonic || !scale) return std::nullopt;
  const double t = pc(*tonic);
  const auto has = [&](double c) {
    return std::any_of(scale->begin(), scale->end(), [&](double s) { return pc(s) == c; });
  };
  // For tonic 9, a scale holding 0 but not 1 gives true; one holding both thirds gives false.
  return has(pc(t + 3)) && !has(pc(t + 4));
}

std::optional<std::vector<double>> scale_set(std::optional<std::span<const double>> scale) {
  if (!scale || scale->empty()) return std::nullopt;
  std::vector<double> out;
  for (double s : *scale) push_unique(out, pc(s));
  return out;
}

// The limits are inclusive, so 45 gives 31 and 46 gives 33; the floor sinks with a low melody to
// leave room beneath it.
double register_floor(double m, double bass_floor) {
  if (m <= 42) return 29;
  if (m <= 45) return 31;
  if (m <= 48) return 33;
  if (m <= 52) return 35;
  return bass_floor;
}

// The melody must hold at least one note, because the fallback reads element 0; on equal distance
// the earlier index wins.
double melody_pitch(std::span<const types::Note> melody, std::size_t i, double start) {
  if (i < melody.size()) return melody[i].pitch;
  std::size_t best = 0;
  for (std::size_t k = 1; k < melody.size(); ++k)
    if (std::fabs(melody[k].start - start) < std::fabs(melody[best].start - start)) best = k;
  return melody[best].pitch;
}

// Counts in fours whatever the metre: start 6 leaves 2 and is strong, 6.5 leaves 2.5 and is not.
bool strong_beat(double start) {
  const double x = start - 4.0 * std::trunc(start / 4.0);
  return x == 0 || x == 2;
}

counterpoint_policy_evaluator::PresetVerticalSonorityEvaluation evaluate(const VerticalContext& ctx, double pitch) {
  vertical_sonority_microscope::VerticalSonorityInput in;
  in.melodyPitch = ctx.melody;
  in.harmonyPitches = {pitch};
  in.scalePitchClasses = ctx.scale;
  in.isMinorKeyContext = ctx.minorKey;
  if (ctx.chord && !ctx.chord->pitchClasses.empty()) {
    in.chordPitchClasses = ctx.chord->pitchClasses;
    in.chordRoot = ctx.chord->root;
    in.chordQuality = ctx.chord->quality;
  }
  const auto analysis = vertical_sonority_microscope::analyze_vertical_sonority(in);
  return counterpoint_policy_evaluator::evaluate_preset_vertical_sonority(analysis, {"counterpoint", 1, "below", ctx.strong});
}

bool raises(const counterpoint_policy_evaluator::PresetVerticalSonorityEvaluation& e,
            std::initializer_list<std::string_view> codes) {
  return std::any_of(e.issues.begin(), e.issues.end(), [&](const auto& issue) {
    return std::find(codes.begin(), codes.end(), issue.code) != codes.end();
  });
}

Cheapest cheapest_alternative(double current, std::span<const double> choices,
                              const std::function<double(double)>& cost) {
  Cheapest out{current, cost(current), 0};
  out.currentCost = out.cost;
  for (double q : choices) {
    if (q == current) continue;
    const double c = cost(q);
    // A choice must be cheaper by more than 1e-6, so rounding noise cannot move a note off its
    // current pitch.
    if (c + 1e-6 < out.cost) {
      out.pitch = q;
      out.cost = c;
    }
  }
  return out;
}

void push_unique(std::vector<double>& list, double x) {
  if (std::find(list.begin(), list.end(), x) == list.end()) list.push_back(x);
}

void add_chord_octaves(std::vector<double>& list, std::span<const double> chord, double anchor) {
  // Anchor 60 gives k = 5, so class 0 yields 36, 48, 60, 72 and 84. No register limit applies
  // here, so callers must drop pitches out of range.
  const double k = std::floor(anchor / 12.0);
  for (double c : chord)
    for (double o = -2; o <= 2; o += 1) push_unique(list, pc(c) + 12.0 * (k + o));
}

}  // namespace harmony_core::engine::counterpoint_1v_below_vertical
