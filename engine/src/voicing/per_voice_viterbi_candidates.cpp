// Single-pitch candidates of the per-voice generator, one generator per
// candidate strategy, and the filters that keep a new voice clear of the
// melody and of the voices written before it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>

#include "voicing/per_voice_viterbi.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::per_voice_viterbi {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double pc_of(double p) { return jsmath::js_pitch_class(p); }
// Distance modulo 12, not folded at the tritone, so a semitone clash shows up as 1 or as 11
// depending on the octave. 60 against 71 gives 11 and 60 against 73 gives 1, which is why the
// filters below test both values.
double interval_class(double p, double m) { return jsmath::js_rem12(std::abs(p - m)); }
// Exact comparison of doubles: a NaN is never found, and a fractional pitch class does not match a
// whole one.
bool holds(std::span<const double> list, double v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// ECMAScript Math.max / Math.min of two numbers: NaN wins, +0 above -0.
double js_max(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  // Equal operands differ at most in the sign of zero, so the sign bit picks which one to return.
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}
double js_min(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  if (a == b) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}

// Calls f for lo, lo + 1, ... up to hi, kept within the MIDI range 0..127;
// non-finite bounds give no pitch.
void for_each_semitone(double lo, double hi, const std::function<void(double)>& f) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return;
  // Lifts a negative start by whole semitones, so its fractional part survives: -2.5 becomes 0.5.
  // The pitches visited are therefore lo plus whole steps, and a fractional lo gives fractional
  // pitches.
  double p = lo < 0 ? lo + std::ceil(-lo) : lo;
  const double end = std::min(hi, 127.0);
  for (; p <= end; p += 1.0) f(p);
}

// Drops NaN entries only; infinities pass through.
std::vector<double> finite_only(std::span<const double> pitches) {
  std::vector<double> out;
  for (const double p : pitches) {
    if (!std::isnan(p)) out.push_back(p);
  }
  return out;
}

// Keeps pitches on the stacking side of the other voices and at least
// min_spacing from each; the other voices' NaN entries are no pitch. The
// result may be empty.
std::vector<double> stack_filter(const std::vector<double>& pitches, bool above, std::span<const double> others_in,
                                 double min_spacing) {
  const std::vector<double> others = finite_only(others_in);
  // With no other voice there is nothing to stack against, so the input comes back unchanged.
  if (others.empty()) return pitches;
  const double highest = *std::max_element(others.begin(), others.end());
  const double lowest = *std::min_element(others.begin(), others.end());
  std::vector<double> out;
  for (const double p : pitches) {
    // The candidate must lie beyond the outermost voice by the full spacing, not merely outside
    // it. With others {55, 60} and spacing 2, stacking above admits 62 and up, stacking below
    // admits 53 and down.
    if (above ? p < highest + min_spacing : p > lowest - min_spacing) continue;
    const bool clear =
        std::all_of(others.begin(), others.end(), [&](double o) { return !(std::abs(p - o) < min_spacing); });
    if (clear) out.push_back(p);
  }
  return out;
}

// Returns a new list in the old order and leaves its input alone. Callers rely on that to go back
// to the unfiltered list when a filter leaves too little.
template <class Pred>
std::vector<double> keep_if(const std::vector<double>& pitches, Pred pred) {
  std::vector<double> out;
  for (const double p : pitches) {
    if (pred(p)) out.push_back(p);
  }
  return out;
}

// Leaves chordRoot and chordQuality unset; generate_single_pitch_candidates fills them in for the
// nodes of whichever strategy ran.
VoicingNode make_node(double pitch, std::string_view chord, double position, double inversion) {
  VoicingNode node;
  node.pitches = {pitch};
  node.chordSymbol = std::string(chord);
  node.position = position;
  node.inversion = inversion;
  return node;
}

// The label is the index of the pitch's class among the first three chord tones. With chord_pcs
// {0, 4, 7}, pitch 52 has class 4 and gets 1. A fourth chord tone or a pitch outside the chord
// gets 0, the same as the root.
double label_inversion(double pitch, std::span<const double> chord_pcs) {
  const double pc = pc_of(pitch);
  if (chord_pcs.size() < 2 || pc == chord_pcs[0]) return 0;
  if (pc == chord_pcs[1]) return 1;
  if (chord_pcs.size() >= 3 && pc == chord_pcs[2]) return 2;
  return 0;
}

std::vector<VoicingNode> labelled_nodes(const std::vector<double>& pitches, std::string_view chord, double position,
                                        std::span<const double> chord_pcs) {
  std::vector<VoicingNode> out;
  out.reserve(pitches.size());
  for (const double p : pitches) out.push_back(make_node(p, chord, position, label_inversion(p, chord_pcs)));
  return out;
}

// Pedal pitch moved by octaves into 28..55 (raised first, then lowered).
double into_pedal_band(double t) {
  // An infinite value would turn into NaN in the arithmetic below, so non-finite input leaves as
  // it came.
  if (!std::isfinite(t)) return t;
  // One jump covers the whole distance: 12 needs ceil(16 / 12) = 2 octaves and lands on 36. The
  // band is wider than an octave, so the later lowering step cannot drop a pitch out of its lower
  // end: 60 becomes 48.
  if (t < 28) t += 12.0 * std::ceil((28.0 - t) / 12.0);
  while (t < 28) t += 12.0;
  if (t > 55) t -= 12.0 * std::ceil((t - 55.0) / 12.0);
  while (t > 55) t -= 12.0;
  return t;
}

std::vector<VoicingNode> melodic_line_candidates(std::string_view chord, const VoiceRange& range,
                                                 std::span<const double> others, double m, double position,
                                                 std::span<const double> scale, std::span<const double> chord_pcs,
                                                 const std::optional<MelodicLinePlacementConfig>& config,
                                                 double min_spacing) {
  const std::string placement = config && config->placement ? *config->placement : "below";
  const double window = config && config->melodicWindow ? *config->melodicWindow : 12.0;
  const double spacing = config && config->minMelodySpacing ? *config->minMelodySpacing : 2.0;
  // The voice's range is narrowed to 40..84. A NaN limit survives js_max and js_min, and
  // for_each_semitone then yields no pitch.
  const double lo = js_max(range.min, 40);
  const double hi = js_min(range.max, 84);
  double from = 0;
  double to = 0;
  // With m = 72 and the default window and spacing, "below" searches from 60, or from lo if that
  // is higher, up to 70. Any placement other than "below" and "above" searches both sides of the
  // melody, and there the spacing is not applied.
  if (placement == "below") {
    from = js_max(lo, m - window);
    to = m - spacing;
  } else if (placement == "above") {
    from = m + spacing;
    to = js_min(hi, m + window);
  } else {
    from = js_max(lo, m - window);
    to = js_min(hi, m + window);
  }
  std::vector<double> pitches;
  // An empty scale gives no candidates here, whereas chord_tone_candidates reads it as no
  // restriction on its chord tones.
  if (!scale.empty()) {
    for_each_semitone(from, to, [&](double p) {
      if (p != m && holds(scale, pc_of(p))) pitches.push_back(p);
    });
  }
  // Stacking is always beneath the other voices, even when the placement is "above" the melody.
  return labelled_nodes(stack_filter(pitches, false, others, min_spacing), chord, position, chord_pcs);
}

// Starts from chord tones and narrows them in stages. Range, melody side and stacking are hard
// rules; the clash filters after them are preferences, applied only while at least two candidates
// remain. If nothing consonant or nothing at all is left, plain scale tones are brought in under
// the same hard rules. The result can still be empty.
std::vector<VoicingNode> chord_tone_candidates(std::string_view chord, const VoiceRange& range,
                                               std::span<const double> others, double m, double position,
                                               std::span<const double> scale, std::span<const double> chord_pcs,
                                               const std::optional<SinglePitchCandidateOptions>& options) {
  const double lo = js_max(range.min, 40);
  const double cap = options && options->maxPitchOverride ? *options->maxPitchOverride : 84.0;
  const double hi = js_min(cap, range.max);
  // Two independent sides: `above` places the candidate relative to the melody, `stack_above`
  // relative to the other voices.
  const bool above = options && options->intervalDirection && *options->intervalDirection == "above";
  const bool stack_above = options && options->stackAbove;
  const double min_spacing = options && options->minSpacing ? *options->minSpacing : 2.0;
  const auto on_side = [&](double p) { return above ? p > m : p < m; };

  std::vector<double> list;
  for_each_semitone(lo, hi, [&](double p) {
    const double pc = pc_of(p);
    if (holds(chord_pcs, pc) && (scale.empty() || holds(scale, pc))) list.push_back(p);
  });
  // No chord tone in range belongs to the scale, so the chord wins over the scale and its tones
  // are taken as they are.
  if (list.empty()) {
    for_each_semitone(lo, hi, [&](double p) {
      if (holds(chord_pcs, pc_of(p))) list.push_back(p);
    });
  }
  list = keep_if(list, on_side);
  if (!scale.empty()) {
    auto in_scale = keep_if(list, [&](double p) { return holds(scale, pc_of(p)); });
    if (!in_scale.empty()) list = std::move(in_scale);
  }
  list = stack_filter(list, stack_above, others, min_spacing);

  // Thins out doublings of the melody first, then semitone clashes with it. With m = 71 and list
  // {48, 52, 55, 60, 64, 67}, no pitch shares the melody's class, but 48 and 60 have interval
  // class 11 and go, leaving {52, 55, 64, 67}.
  if (list.size() > 2) {
    const double melody_pc = pc_of(m);
    auto no_melody_pc = keep_if(list, [&](double p) { return pc_of(p) != melody_pc; });
    if (no_melody_pc.size() > 1) {
      auto no_semitones = keep_if(no_melody_pc, [&](double p) {
        const double ic = interval_class(p, m);
        return ic != 1 && ic != 11;
      });
      // If the semitone test would leave fewer than two, only the doubling test takes effect.
      list = no_semitones.size() > 1 ? std::move(no_semitones) : std::move(no_melody_pc);
    }
  }

  // A supplied list replaces the other voices for the harshness test alone; stacking and spacing
  // still use `others`.
  const std::vector<double> harsh = options && options->allVoicePitchesForHarshFilter
                                        ? *options->allVoicePitchesForHarshFilter
                                        : std::vector<double>(others.begin(), others.end());
  // Drops candidates a semitone or major seventh from any listed voice, octaves disregarded, so a
  // distance of 13 counts as well. The old list stays if fewer than two would survive.
  if (list.size() > 2 && !harsh.empty()) {
    auto mild = keep_if(list, [&](double p) {
      return std::none_of(harsh.begin(), harsh.end(), [&](double h) {
        const double ic = interval_class(p, h);
        return ic == 1 || ic == 11;
      });
    });
    if (mild.size() > 1) list = std::move(mild);
  }

  if (!scale.empty() && !list.empty()) {
    // Thirds, fourths, fifths and sixths count as consonant. A unison or octave with the melody is
    // enough to skip the rescue below, but it is not something the rescue adds.
    const auto consonant = [&](double p, bool with_unison) {
      const double ic = interval_class(p, m);
      return (with_unison && ic == 0) || ic == 3 || ic == 4 || ic == 5 || ic == 7 || ic == 8 || ic == 9;
    };
    if (std::none_of(list.begin(), list.end(), [&](double p) { return consonant(p, true); })) {
      // No duplicate can arise: the list holds no consonant pitch at this point, and only
      // consonant ones are added. They have not been stacked yet, so the filter has to run again.
      for_each_semitone(lo, hi, [&](double p) {
        if (on_side(p) && holds(scale, pc_of(p)) && consonant(p, false)) list.push_back(p);
      });
      list = stack_filter(list, stack_above, others, min_spacing);
    }
  }
  // Last resort: any scale tone on the right side of the melody, whether or not it belongs to the
  // chord. With an empty scale nothing matches and the result is empty.
  if (list.empty()) {
    for_each_semitone(lo, hi, [&](double p) {
      if (on_side(p) && holds(scale, pc_of(p))) list.push_back(p);
    });
    list = stack_filter(list, stack_above, others, min_spacing);
  }
  return labelled_nodes(list, chord, position, chord_pcs);
}

}  // namespace

// Moves a pitch by scale degrees. It finds the degree of the pitch, wraps degree + steps into the
// scale, and adds an octave for each wrap. In {0, 2, 4, 5, 7, 9, 11}, pitch 60 moved by -2 has
// degree 0, wraps to index 5 (class 9) one octave down, and gives (5 - 1) * 12 + 9 = 57.
double get_diatonic_pitch(std::span<const double> scale, double pitch, double steps) {
  const double pc = pc_of(pitch);
  double degree = -1;
  for (std::size_t i = 0; i < scale.size(); ++i) {
    if (scale[i] == pc) {
      degree = static_cast<double>(i);
      break;
    }
  }
  // A pitch outside the scale takes the nearest degree, measured around the octave so that 11 and
  // 0 are one apart. The strict comparison gives a tie to the earlier entry: class 1 between 0 and
  // 2 counts as 0.
  if (degree < 0 && !scale.empty()) {
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < scale.size(); ++i) {
      const double d = std::abs(scale[i] - pc);
      const double circular = std::min(d, 12.0 - d);
      if (circular < best) {
        best = circular;
        degree = static_cast<double>(i);
      }
    }
  }
  const double n = static_cast<double>(scale.size());
  // fmod keeps the sign of its first operand, so n is added and the remainder taken again to bring
  // negative degrees into 0..n.
  const double t = std::fmod(std::fmod(degree + steps, n) + n, n);
  double target = kNaN;
  // An empty scale makes t NaN and fractional steps make it fractional; either way the scale is
  // not indexed and the result is NaN, which the range tests of the callers reject.
  if (t >= 0 && t <= n - 1 && t == std::floor(t)) target = scale[static_cast<std::size_t>(t)];
  double result = (std::floor(pitch / 12.0) + std::floor((degree + steps) / n) - std::floor(degree / n)) * 12.0 + target;
  // Corrects scales whose list does not start at its lowest class. In {7, 9, 11, 0, 2, 4, 6}, one
  // step up from 71 reaches class 0 without wrapping and computes 60; the octave added makes it
  // 72. One step down from 60 computes 71 and becomes 59.
  if (steps < 0 && pitch <= result) result -= 12.0;
  if (steps > 0 && pitch >= result) result += 12.0;
  return result;
}

// Offers the tonic first and then its fifth, each folded into the pedal band on its own. Tonic 0
// in octave 3 gives 36 and 43. Voice range, melody and other voices play no part.
std::vector<VoicingNode> generate_pedal_candidates(std::string_view chord, double tonic, double pedal_octave,
                                                   double position) {
  const double t = into_pedal_band(tonic + 12.0 * pedal_octave);
  const double d = into_pedal_band(12.0 * pedal_octave + jsmath::js_rem12(tonic + 7.0));
  std::vector<VoicingNode> out{make_node(js_max(t, 28), chord, position, 0)};
  const double dominant = js_max(d, 28);
  if (dominant != out.front().pitches.front()) out.push_back(make_node(dominant, chord, position, 0));
  return out;
}

std::vector<VoicingNode> generate_melody_interval_single_pitch(
    std::span<const double> scale, std::span<const double> preferred_intervals, std::span<const double> other_pitches,
    double melody_pitch, const VoiceRange& range, double position, double min_spacing, std::string_view chord,
    std::span<const double> chord_pcs, const std::optional<std::string>& direction) {
  const double lo = js_max(range.min, 40);
  const double hi = js_min(range.max, 84);
  const bool above = direction && *direction == "above";
  std::vector<double> pitches;
  for (const double interval : preferred_intervals) {
    // Intervals are signed for a voice below the melody. With m = 72, -4 gives 68, and 76 when the
    // direction is "above". A positive interval lands on the wrong side in both cases and is
    // dropped by the side test.
    const double p = melody_pitch + (above ? -interval : interval);
    // Written as a negated range test so that a NaN pitch or limit is rejected too.
    if (!(lo <= p && p <= hi)) continue;
    if (above ? !(p > melody_pitch) : !(p < melody_pitch)) continue;
    if (!scale.empty() && !holds(scale, pc_of(p))) continue;
    pitches.push_back(p);
  }
  return labelled_nodes(stack_filter(pitches, false, other_pitches, min_spacing), chord, position, chord_pcs);
}

// Appends the chord's third in every octave that fits, after the candidates already there. A third
// outside a non-empty scale adds nothing.
void inject_chord_third_candidate(std::vector<VoicingNode>& candidates, const voicing_generator::ChordMetadata& meta,
                                  std::span<const double> other_pitches, std::span<const double> scale,
                                  double melody_pitch, const VoiceRange& range, double position, double min_spacing,
                                  const std::optional<std::string>& direction, std::string_view chord) {
  const double root_pc = pc_of(meta.chordRoot);
  // Any quality other than "minor" and "diminished" takes the major third.
  const double third = meta.chordQuality == "minor" || meta.chordQuality == "diminished" ? 3.0 : 4.0;
  const double third_pc = jsmath::js_rem12(root_pc + third);
  if (!scale.empty() && !holds(scale, third_pc)) return;
  const double lo = js_max(range.min, 40);
  const double hi = js_min(range.max, 84);
  if (!std::isfinite(lo) || !std::isfinite(hi)) return;
  std::vector<double> existing;
  for (const auto& c : candidates) {
    if (!c.pitches.empty() && !holds(existing, c.pitches.front())) existing.push_back(c.pitches.front());
  }
  const bool above = direction && *direction == "above";
  // Finds the lowest third at or above lo. With lo = 40, class 4 starts at 36 + 4 = 40, while
  // class 3 starts at 39 and moves up to 51.
  double u = std::floor(lo / 12.0) * 12.0 + third_pc;
  while (u < lo) u += 12.0;
  for (; u <= std::min(hi, 127.0); u += 12.0) {
    if (above ? !(u > melody_pitch) : !(u < melody_pitch)) continue;
    const double ic = interval_class(u, melody_pitch);
    if (ic == 1 || ic == 11) continue;
    if (!(std::abs(u - melody_pitch) >= min_spacing)) continue;
    // Only distance to the other voices counts here, not the stacking side, so an injected third
    // may lie between them.
    const bool crowded = std::any_of(other_pitches.begin(), other_pitches.end(),
                                     [&](double o) { return !std::isnan(o) && std::abs(u - o) < min_spacing; });
    if (crowded || holds(existing, u)) continue;
    candidates.push_back(make_node(u, chord, position, 0));
    existing.push_back(u);
  }
}

// Builds a list around the pitch `target_steps` scale degrees from the melody, then filters it.
// Filters keep the order, so the exact interval stays ahead of its octaves and variants. When
// filtering leaves nothing, strict mode gives up spacing to keep the interval, and the other mode
// crosses to the opposite side of the melody.
std::vector<VoicingNode> generate_diatonic_interval_candidates(
    std::span<const double> scale, std::string_view direction, const VoiceRange& range, double melody_pitch,
    double target_steps, double position, double min_spacing, std::span<const double> other_pitches,
    std::string_view chord, bool include_variants, bool stack_above,
    const std::optional<std::vector<double>>& target_semitones, bool strict) {
  const double m = melody_pitch;
  const double lo = js_max(range.min, 40);
  // Strict placement above the melody uses a fixed ceiling of 96 instead of the voice's own
  // maximum.
  const double hi = strict && direction == "above" ? 96.0 : js_min(range.max, 84);
  const double steps = direction == "below" ? -target_steps : target_steps;
  std::vector<double> list;
  const auto add_if_qualifies = [&](double p) {
    if (lo <= p && p <= hi && p != m && !holds(list, p)) list.push_back(p);
  };

  const double primary = get_diatonic_pitch(scale, m, steps);
  if (lo <= primary && primary <= hi && primary != m) list.push_back(primary);
  // A perfect fifth was asked for but the scale gives a tritone, so the pitch is widened by a
  // semitone. Four steps below 65 in {0, 2, 4, 5, 7, 9, 11} is 59, six semitones away; 58 is added
  // even though it leaves the scale.
  if (target_semitones && holds(*target_semitones, 7) && interval_class(primary, m) == 6) {
    const double fixed = direction == "below" ? primary - 1 : primary + 1;
    add_if_qualifies(fixed);
    add_if_qualifies(fixed - 12);
    add_if_qualifies(fixed + 12);
  }
  if (include_variants) {
    add_if_qualifies(get_diatonic_pitch(scale, m, steps - 1));
    add_if_qualifies(get_diatonic_pitch(scale, m, steps + 1));
  }
  add_if_qualifies(primary - 12);
  add_if_qualifies(primary + 12);
  if (include_variants) {
    for (const double offset : {-2.0, -1.0, 1.0, 2.0}) {
      const double p = primary + offset;
      if (holds(scale, pc_of(p))) add_if_qualifies(p);
    }
  }
  // Copied before stacking so that strict mode can search again without the other voices' limits.
  const std::vector<double> unfiltered = list;

  list = stack_filter(list, stack_above, other_pitches, min_spacing);
  // The octave shifts above can land on the far side of the melody; they are removed here.
  list = keep_if(list, [&](double p) { return direction == "below" ? p < m : p > m; });

  if (strict) {
    std::vector<double> classes;
    if (target_semitones) {
      for (const double s : *target_semitones) {
        if (!holds(classes, pc_of(s))) classes.push_back(pc_of(s));
      }
    }
    // Targets are compared as classes, so 16 also admits 4. Without targets every interval passes.
    const auto in_classes = [&](double p) { return classes.empty() || holds(classes, interval_class(p, m)); };
    list = keep_if(list, in_classes);
    if (list.empty()) {
      list = keep_if(unfiltered, [&](double p) {
        if (direction == "below" && !(p < m)) return false;
        if (direction == "above" && !(p > m)) return false;
        return in_classes(p);
      });
    }
  } else if (list.empty()) {
    // Seven minus the steps reaches the same scale degree from the other side in a seven-note
    // scale: two steps below 60 is 57, five steps above is 69.
    const bool new_below = direction != "below";
    const double comp_steps = new_below ? -(7.0 - target_steps) : 7.0 - target_steps;
    const double q = get_diatonic_pitch(scale, m, comp_steps);
    // The fallback uses the voice's full range within two octaves of the melody, not the 40..84
    // limits.
    const double low = js_max(range.min, m - 24);
    const double high = js_min(range.max, m + 24);
    const auto add_in_bounds = [&](double p) {
      if (low <= p && p <= high && p != m && !holds(list, p)) list.push_back(p);
    };
    add_in_bounds(q);
    add_in_bounds(q - 12);
    add_in_bounds(q + 12);
    for (const double offset : {-2.0, -1.0, 1.0, 2.0}) {
      if (holds(scale, pc_of(q + offset))) add_in_bounds(q + offset);
    }
    // The stacking side flips together with the melody side.
    list = stack_filter(list, !stack_above, other_pitches, min_spacing);
    list = keep_if(list, [&](double p) { return new_below ? p < m : p > m; });
  }

  std::vector<VoicingNode> out;
  for (const double p : list) out.push_back(make_node(p, chord, position, 0));
  return out;
}

// Picks one generator by strategy name. An unknown name, missing options, or "melody-interval"
// without preferred intervals all end in the chord-tone generator.
std::vector<VoicingNode> generate_single_pitch_candidates(std::string_view chord, bool is_minor,
                                                          const VoiceRange& range,
                                                          std::span<const double> other_pitches, double tonic,
                                                          double melody_pitch, double position,
                                                          std::span<const double> scale,
                                                          const std::optional<SinglePitchCandidateOptions>& options) {
  const std::vector<double> chord_pcs = voicing_generator::get_chord_pitch_classes(chord, is_minor, tonic);
  const voicing_generator::ChordMetadata meta = voicing_generator::extract_chord_metadata(chord, is_minor, tonic);
  const std::string strategy = options && options->candidateStrategy ? *options->candidateStrategy : "";
  const double min_spacing = options && options->minSpacing ? *options->minSpacing : 2.0;

  std::vector<VoicingNode> out;
  if (options && strategy == "pedal-voice") {
    out = generate_pedal_candidates(chord, tonic, options->pedalOctave.value_or(3), position);
  } else if (options && strategy == "melodic-line") {
    out = melodic_line_candidates(chord, range, other_pitches, melody_pitch, position, scale, chord_pcs,
                                  options->melodicLineConfig, min_spacing);
  } else if (options && strategy == "melody-interval" && options->preferredIntervals) {
    out = generate_melody_interval_single_pitch(scale, *options->preferredIntervals, other_pitches, melody_pitch,
                                                range, position, min_spacing, chord, chord_pcs,
                                                options->intervalDirection);
    // Runs after the interval candidates are stacked, so the thirds are appended behind them and
    // checked by their own spacing rule.
    if (options->injectChordThird) {
      inject_chord_third_candidate(out, meta, other_pitches, scale, melody_pitch, range, position, min_spacing,
                                   options->intervalDirection, chord);
    }
  } else if (options && strategy == "diatonic-interval") {
    out = generate_diatonic_interval_candidates(
        scale, options->intervalDirection.value_or("below"), range, melody_pitch,
        options->targetDiatonicInterval.value_or(2), position, min_spacing, other_pitches, chord,
        options->includeIntervalVariants.value_or(true), options->stackAbove, options->targetIntervalSemitones,
        options->strictTargetIntervals);
  } else {
    out = chord_tone_candidates(chord, range, other_pitches, melody_pitch, position, scale, chord_pcs, options);
  }
  for (auto& node : out) {
    node.chordRoot = meta.chordRoot;
    node.chordQuality = meta.chordQuality;
  }
  return out;
}

}  // namespace harmony_core::engine::per_voice_viterbi
