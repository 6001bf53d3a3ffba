// The per-voice generator: writes the voices one at a time, each as a Viterbi
// path through its own single-pitch candidates, stacked against the pitches
// of the voices written (or handed in) before it.

#include "voicing/per_voice_viterbi.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

#include "planning/phrase_lookup.hpp"
#include "request/vl1_voicing.hpp"
#include "request/defaults.hpp"
#include "request/first_sounding.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"
#include "voicing/constraint_relaxation.hpp"
#include "voicing/generate_voices.hpp"
#include "voicing/voice_leading_graph.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::per_voice_viterbi {

namespace {

// Turns a chord skeleton and a melody into harmony voices plus one chord state per chord. Rows of
// pitches, indexed by voice and then chord position, are the shared state: handed-in rows come
// first and each finished voice is appended, so later voices are filtered and scored against it.
// For one voice, a layer of candidates is built per position, thinned by filters that refuse to
// empty it, and given a fallback pitch if nothing was generated. The layers then go as a graph to
// the relaxing search, whose path becomes the next row. NaN stands for "no pitch" throughout.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What each candidate pitch of a voice's layers weighs against the request's
// work budget, past what the search counts for its positions and edges:
// listing it, and scoring it against the voices already placed, take 1 to
// 2 µs a candidate more than those (on leaping and stepwise melodies of
// 25,000 to 100,000 notes, one and two voices), over the time of a unit.
constexpr std::uint64_t kCandidateUnits = 250;

using Candidates = std::vector<VoicingNode>;


// Exact membership where a NaN matches a NaN.
bool holds_same(const std::vector<double>& list, double v) {
  // The explicit NaN test is needed because NaN == NaN is false; without it a list built through
  // this check could collect repeated NaNs.
  return std::any_of(list.begin(), list.end(),
                     [&](double x) { return x == v || (std::isnan(x) && std::isnan(v)); });
}

// The scale's own pitch classes keep their order at the front, and chord tones foreign to it
// follow. A D major chord over a C major scale adds 6, so a borrowed chord's tones count as
// allowed pitches.
std::vector<double> augmented_scale(const PerVoiceViterbiInput& input) {
  std::vector<double> out;
  for (const double pc : input.scalePitchClasses) {
    if (!holds_same(out, pc)) out.push_back(pc);
  }
  for (const auto& chord : input.skeleton.skeleton) {
    for (const double pc : voicing_generator::get_chord_pitch_classes(chord.chord, input.isMinor, input.tonic)) {
      if (!holds_same(out, pc)) out.push_back(pc);
    }
  }
  return out;
}

// One melody note per chord: the note sounding at the chord, else the note
// with the chord's index, else 60.
std::vector<types::Note> melody_aligned_notes(const PerVoiceViterbiInput& input) {
  const auto& chords = input.skeleton.skeleton;
  const first_sounding::FirstSounding sounding_at(input.melody);
  std::vector<types::Note> out;
  out.reserve(chords.size());
  for (std::size_t i = 0; i < chords.size(); ++i) {
    const double t = chords[i].position;
    double pitch = 60;
    // A melody note index is a position in the melody list, whereas i counts chords; the two agree
    // only by chance, so the index fallback is used just where nothing sounds at t.
    if (const std::optional<std::size_t> sounding = sounding_at.at(t)) {
      pitch = input.melody[*sounding].pitch;
    } else if (i < input.melody.size()) {
      pitch = input.melody[i].pitch;
    }
    types::Note note;
    note.pitch = pitch;
    note.start = t;
    // The last chord has no successor to measure against, so it gets a length of 1.
    note.duration = i + 1 < chords.size() ? chords[i + 1].position - t : 1.0;
    note.velocity = 0.8;
    out.push_back(note);
  }
  return out;
}

// Rows may be shorter than the chord list; a missing entry reads as NaN, which the callers treat
// as silence rather than as a pitch.
double pitch_at(const std::vector<double>& row, std::size_t i) { return i < row.size() ? row[i] : kNaN; }

// Keeps the nodes whose pitch passes, unless that would leave none.
template <class Pred>
void filter_nonempty(Candidates& list, Pred pred) {
  // Filters run one after another on the surviving list, so an earlier filter outranks a later
  // one: a pitch it removed cannot come back, while a later filter that would remove all the rest
  // is skipped.
  Candidates kept;
  for (const auto& node : list) {
    if (!node.pitches.empty() && pred(node.pitches.front())) kept.push_back(node);
  }
  if (!kept.empty()) list = std::move(kept);
}

bool semitone_class(double a, double b) {
  // Octaves are folded away, so 60 against 61, 71 or 73 all count (distances 1, 11 and 13). A NaN
  // on either side compares false and so never clashes.
  const double ic = jsmath::js_rem12(std::abs(a - b));
  return ic == 1 || ic == 11;
}

// The distinct semitone intervals `steps` scale degrees apart over the scale.
std::vector<double> step_interval_semitones(const std::vector<double>& scale, double steps) {
  std::vector<double> out;
  const double n = static_cast<double>(scale.size());
  for (std::size_t j = 0; j < scale.size(); ++j) {
    // Wraps past the top of the scale: with seven degrees, degree 5 plus 2 steps gives index 0.
    // fmod keeps the sign, so a negative step count can yield a negative index, caught by the next
    // check.
    const double idx = std::fmod(static_cast<double>(j) + steps, n);
    double value = kNaN;
    // Guards the cast to an array index: a fractional, negative or NaN index leaves the value NaN
    // instead of reading outside the scale.
    if (idx >= 0 && idx <= n - 1 && idx == std::floor(idx)) {
      // The +12 brings a wrapped difference back to an upward interval: from 9 to 0 is -9, which
      // becomes 3. Two steps over C major (0 2 4 5 7 9 11) thus give the list 4, 3.
      value = jsmath::js_rem12(jsmath::js_rem12(scale[static_cast<std::size_t>(idx)] - scale[j]) + 12.0);
    }
    if (!holds_same(out, value)) out.push_back(value);
  }
  return out;
}

}  // namespace

// Builds three lists parallel to the skeleton, one entry per chord. They don't depend on the
// voices, so the generator computes them once and copies them for each voice.
tier2_types::MelodicLineContext build_melodic_line_context(
    const harmonic_skeleton::HarmonicSkeletonResult& skeleton,
    std::span<const cadence_detector::PhraseBoundary> phrases, std::span<const types::Note> melody) {
  std::vector<types::Note> sorted(melody.begin(), melody.end());
  // The gap test below compares neighbours, so the notes must be in order of start; the caller's
  // melody is left untouched because a copy is sorted.
  tsr::stable_sort_by_key_nan_last(sorted, [](const types::Note& n) { return n.start; });
  std::vector<double> phrase_ends;
  if (!sorted.empty()) phrase_ends.push_back(sorted.back().start);
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    // A phrase ends on a note followed by more than one beat of silence. A note at 4 lasting 1
    // with the next at 6.5 leaves 1.5 beats, so 4 is recorded; the last note's start was added
    // above without a test.
    if (sorted[i + 1].start - (sorted[i].start + sorted[i].duration) > 1) phrase_ends.push_back(sorted[i].start);
  }
  const generate_voices::NearBeats near_phrase_end(phrase_ends);
  const phrase_lookup::PhraseSpans spans(phrases, melody);

  std::vector<bool> ends;
  std::vector<bool> strong;
  std::vector<double> fractions;
  for (const auto& chord : skeleton.skeleton) {
    const double t = chord.position;
    ends.push_back(near_phrase_end.any_within_or_at(t, 0.01));
    // The second fmod folds negative positions into 0 to 4 as well: -2 gives -2, then 2, which is
    // the bar's third beat and counts as strong, as does position 6.
    const double r = std::fmod(std::fmod(t, 4.0) + 4.0, 4.0);
    strong.push_back(r < 0.01 || std::abs(r - 2.0) < 0.01);
    fractions.push_back(spans.fraction(t));
  }
  tier2_types::MelodicLineContext context;
  context.phraseEndByPosition = std::move(ends);
  context.strongBeatByPosition = std::move(strong);
  context.phrasePositions = std::move(fractions);
  return context;
}

PerVoiceViterbiOutput generate_per_voice_viterbi(const PerVoiceViterbiInput& input, stochastic_sampling::Draw& draw) {
  const auto& profile = input.profile;
  const auto& chords = input.skeleton.skeleton;
  const std::size_t positions = chords.size();
  const std::vector<double> scale = augmented_scale(input);
  // The first voice goes above the melody only with placement "both", and the injected third is
  // meant for that voice, so all these conditions must hold before it is offered and rewarded.
  const bool close_third = input.voiceCount >= 3 && profile.candidateStrategy == "melody-interval" &&
                           input.placement == "both" && !defaults::switches::no_close_tier2_third();
  // A copy, since finished voices are appended to it. Row pre_existing + v belongs to voice v, and
  // the output step relies on that order.
  std::vector<std::vector<double>> rows = input.preExistingVoicePitches.value_or(std::vector<std::vector<double>>{});
  const std::size_t pre_existing = rows.size();
  const std::vector<types::Note> aligned = melody_aligned_notes(input);
  const tier2_types::MelodicLineContext base_context =
      build_melodic_line_context(input.skeleton, input.phrases, input.melody);

  std::vector<std::vector<double>> chord_pcs;
  std::vector<voicing_generator::ChordMetadata> metas;
  for (const auto& chord : chords) {
    chord_pcs.push_back(voicing_generator::get_chord_pitch_classes(chord.chord, input.isMinor, input.tonic));
    metas.push_back(voicing_generator::extract_chord_metadata(chord.chord, input.isMinor, input.tonic));
  }
  // Builds the one-pitch nodes for held and fallback pitches, with the same chord data for the
  // position, so they can sit in a layer beside generated candidates.
  const auto make_node = [&](double pitch, std::size_t i) {
    VoicingNode node;
    node.pitches = {pitch};
    node.chordSymbol = chords[i].chord;
    node.position = chords[i].position;
    node.inversion = 0;
    node.chordRoot = metas[i].chordRoot;
    node.chordQuality = metas[i].chordQuality;
    return node;
  };

  double relaxation = 0;
  // A voice past the ranges handed in takes the last range; with no range at
  // all no voice can be written.
  for (std::size_t v = 0; static_cast<double>(v) < input.voiceCount && !input.voiceRanges.empty(); ++v) {
    const VoiceRange range = input.voiceRanges[std::min(v, input.voiceRanges.size() - 1)];
    // Under "pedal-voice" the first voice holds the pedal and the later ones switch to the
    // profile's upper strategy, with their own default interval.
    const bool pedal_upper = profile.candidateStrategy == "pedal-voice" && v > 0;
    std::optional<std::string> strategy = profile.candidateStrategy;
    if (pedal_upper) strategy = profile.upperVoiceStrategy.value_or("diatonic-interval");
    // Strict voices accept no held-over pitches and use a scale-step fallback, so their interval
    // to the melody isn't traded for a smoother line.
    const bool strict =
        strategy == "diatonic-interval" && !pedal_upper && profile.enforceStrictTargetIntervals.value_or(false);
    std::string direction;
    // With "both", the first voice goes above the melody and the others below. A missing or
    // unrecognised placement leaves the choice to the profile.
    if (input.placement == "both") {
      direction = v == 0 ? "above" : "below";
    } else if (input.placement == "above" || input.placement == "below") {
      direction = *input.placement;
    } else {
      direction = profile.intervalDirection.value_or("below");
    }
    // Index of the first row to stack against. With nothing handed in, row 0 is the pedal, which
    // upper pedal voices skip; other voices skip the handed-in rows here but still meet them in
    // the clash checks and filters below.
    const std::size_t stack_from = pedal_upper ? 1 : pre_existing;
    std::optional<double> diatonic_target;
    // A per-voice interval wins over the pedal default and the profile-wide target; voices past
    // the end of that list fall through to them.
    if (profile.voiceIntervals && v < profile.voiceIntervals->size()) {
      diatonic_target = (*profile.voiceIntervals)[v];
    } else if (pedal_upper) {
      diatonic_target = profile.upperVoiceInterval.value_or(2);
    } else {
      diatonic_target = profile.targetDiatonicInterval;
    }
    const bool inject_third = v == 0 && close_third;

    std::vector<Candidates> layers;
    layers.reserve(positions);
    for (std::size_t i = 0; i < positions; ++i) {
      const double m = aligned[i].pitch;
      std::vector<double> all;
      // Two views of the same column: `all` holds each row's pitch for the harsh-interval checks,
      // `others` just the rows this voice stacks on. Both can contain NaN.
      for (const auto& row : rows) all.push_back(pitch_at(row, i));
      const std::vector<double> others(all.begin() + static_cast<std::ptrdiff_t>(std::min(stack_from, all.size())),
                                       all.end());

      SinglePitchCandidateOptions options;
      options.minSpacing = 2;
      options.targetDiatonicInterval = diatonic_target;
      options.pedalOctave = profile.pedalOctave;
      if (direction == "above") options.maxPitchOverride = profile.maxPitchOverride;
      if (profile.melodicLineConfig) {
        options.melodicLineConfig = MelodicLinePlacementConfig{profile.melodicLineConfig->placement,
                                                               profile.melodicLineConfig->melodicWindow,
                                                               profile.melodicLineConfig->minMelodySpacing};
      }
      options.candidateStrategy = strategy;
      options.preferredIntervals = profile.preferredIntervals;
      options.targetIntervalSemitones = profile.targetIntervalSemitones;
      options.rootPreference = profile.rootPreference;
      options.includeIntervalVariants = profile.includeIntervalVariants;
      options.intervalDirection = direction;
      options.allVoicePitchesForHarshFilter = all;
      // With no voice to stack on, an upward voice is placed from the melody alone.
      options.stackAbove = direction == "above" && !others.empty();
      options.strictTargetIntervals = strict;
      options.injectChordThird = inject_third;

      Candidates list = generate_single_pitch_candidates(chords[i].chord, input.isMinor, range, others, input.tonic,
                                                         m, chords[i].position, scale, options);

      // Hold the previous position's pitches over where they still fit, so
      // the voice can sustain across a chord change.
      if (!strict && i > 0 && !layers.back().empty()) {
        std::vector<double> seen;
        for (const auto& prev : layers.back()) {
          if (prev.pitches.empty()) continue;
          const double q = prev.pitches.front();
          if (holds_same(seen, q)) continue;
          seen.push_back(q);
          const bool present = std::any_of(list.begin(), list.end(), [&](const VoicingNode& c) {
            return !c.pitches.empty() && c.pitches.front() == q;
          });
          if (present) continue;
          // Held pitches bypass the generator, so its placement rules are repeated here. For a
          // voice below, a held 64 fits under a melody of 67, but under 65 it is dropped for lying
          // a semitone away.
          const bool side_ok = direction == "above" ? q > m : q < m;
          const bool in_range = range.min <= q && q <= range.max;
          const bool clear_of_others = std::all_of(others.begin(), others.end(), [&](double o) {
            return std::isnan(o) || std::abs(q - o) >= 2;
          });
          const bool clear_of_melody = std::abs(q - m) >= 2 && !semitone_class(q, m);
          const bool no_semitone_clash =
              std::none_of(all.begin(), all.end(), [&](double a) { return semitone_class(q, a); });
          // Chord-based voices don't hold a pitch more than an octave from the melody, which a
          // melody leap could otherwise cause.
          const bool wide_chord_based = strategy == "chord-based" && std::abs(q - m) > 12;
          if (side_ok && in_range && clear_of_others && clear_of_melody && no_semitone_clash && !wide_chord_based) {
            list.push_back(make_node(q, i));
          }
        }
      }

      std::vector<double> sounding;  // the rows' pitches here; a NaN is no pitch
      for (const double a : all) {
        if (!std::isnan(a)) sounding.push_back(a);
      }
      // Keeps the new voice above the highest handed-in pitch: with 55 on top, 57 fails and 58
      // passes. This runs first, so it takes precedence over the spacing filters that follow.
      if (pre_existing > 0 && !rows.empty()) {
        std::vector<double> below;
        for (std::size_t r = 0; r < pre_existing; ++r) {
          const double p = pitch_at(rows[r], i);
          if (!std::isnan(p)) below.push_back(p);
        }
        if (!below.empty()) {
          const double h = *std::max_element(below.begin(), below.end());
          filter_nonempty(list, [&](double p) { return p > h + 2; });
        }
      }
      if (!rows.empty()) {
        // No more than two octaves from any sounding voice, handed in or written.
        filter_nonempty(list, [&](double p) {
          return std::all_of(sounding.begin(), sounding.end(), [&](double a) { return std::abs(p - a) <= 24; });
        });
        // Drops seconds of a semitone but lets a unison through, since a distance of 0 is not
        // counted as a clash.
        filter_nonempty(list, [&](double p) {
          return std::none_of(sounding.begin(), sounding.end(), [&](double a) {
            const double d = std::abs(p - a);
            return 0 < d && d < 2;
          });
        });
      }
      if (input.ceilingPitches && i < input.ceilingPitches->size()) {
        const double c = (*input.ceilingPitches)[i];
        // Leaves at least a whole tone under the ceiling for whole-numbered pitches: a ceiling of
        // 60 admits 58 but not 59. A NaN ceiling passes nothing, so the list stays as it was.
        filter_nonempty(list, [&](double p) { return p < c - 1; });
      }
      if (profile.maxVoiceSpacing) {
        const double limit = *profile.maxVoiceSpacing;
        // The difference is signed, so with a limit of zero or more this restrains just pitches
        // below the melody.
        filter_nonempty(list, [&](double p) { return m - p <= limit; });
      }

      // The filters cannot empty a list, so this is reached when neither the generator nor the
      // held pitches gave anything.
      if (list.empty()) {
        double f = 0;
        if (strict) {
          double steps = diatonic_target.value_or(5);
          if (direction == "below") steps = -steps;
          f = get_diatonic_pitch(input.scalePitchClasses, m, steps);
          // The upper bound is applied before the lower one, so the result lies between 40 and 96
          // for a voice above, or 40 and 84 for one below.
          f = std::min(f, direction == "above" ? 96.0 : 84.0);
          f = std::max(f, 40.0);
        } else {
          // An octave below the melody, or less if the profile's spacing is tighter: a melody of
          // 72 with a spacing of 7 gives 65.
          f = m - (profile.maxVoiceSpacing ? std::min(*profile.maxVoiceSpacing, 12.0) : 12.0);
        }
        // Needs both the flag and a ceiling list; the pitch just computed is passed along as the
        // helpers' default. The keep-order variant also receives the first row and the ceiling,
        // either of which may be NaN.
        if (input.fillChordToneFallback && input.ceilingPitches) {
          const double ceiling = i < input.ceilingPitches->size() ? (*input.ceilingPitches)[i] : kNaN;
          if (input.vl1FillKeepOrder) {
            const double first_row = rows.empty() ? kNaN : pitch_at(rows.front(), i);
            f = vl1_voicing::keep_order_fill_fallback(chord_pcs[i], {first_row, ceiling, m}, m, f, 40);
          } else {
            f = vl1_voicing::guarded_fill_fallback(chord_pcs[i], m, f, 40);
          }
        }
        // Guarantees at least one node per position, so no layer reaches the search empty.
        list.push_back(make_node(f, i));
      }
      layers.push_back(std::move(list));
    }

    tier2_types::MelodicLineContext context = base_context;
    // Equivalent to having at least one row. The rows are turned from voice-by-position into
    // position-by-voice, the shape the context field takes.
    if (v > 0 || pre_existing > 0) {
      std::vector<std::vector<double>> existing;
      for (std::size_t i = 0; i < positions; ++i) {
        std::vector<double> here;
        for (const auto& row : rows) here.push_back(pitch_at(row, i));
        existing.push_back(std::move(here));
      }
      context.existingVoicePitchesByPosition = std::move(existing);
    }
    // Goes with the injected third: the candidate is offered above and its reward is set here, for
    // the same voice.
    if (inject_third) context.closeHarmonyThirdReward = 600;
    if (input.neuralVoicingPredictions) {
      context.neuralVoicingPredictions = input.neuralVoicingPredictions;
      // The request's weight wins over the profile's; with neither, the predictions weigh 0.
      context.neuralVoicingWeight = input.neuralVoicingWeight.value_or(profile.neuralVoicingWeight.value_or(0));
    }

    // Past the budget the search stops at its first position without a
    // path, and the request is refused.
    std::size_t listed = 0;
    for (const auto& layer : layers) listed += layer.size();
    static_cast<void>(work_count::charge(listed, kCandidateUnits));

    const tier2_types::VoiceLeadingGraph graph = voice_leading_graph::voice_leading_graph_without_edges(layers);

    // A per-voice profile affects the search alone: the candidates above came from the shared
    // profile, as do the preferred intervals passed below.
    style_profiles::VoiceLeadingProfile voice_profile = profile;
    if (input.voiceProfiles && v < input.voiceProfiles->size() && (*input.voiceProfiles)[v]) {
      voice_profile = *(*input.voiceProfiles)[v];
    }
    if (strategy == "diatonic-interval" && !pedal_upper && voice_profile.voiceIntervals &&
        v < voice_profile.voiceIntervals->size()) {
      const double s = (*voice_profile.voiceIntervals)[v];
      // When this voice's step count differs from the profile's target, the semitone targets are
      // recomputed to match it. Five steps in C major give 9 and 8. The plain scale is used
      // because added chord tones would shift the degree count.
      if (s != voice_profile.targetDiatonicInterval.value_or(2)) {
        voice_profile.targetIntervalSemitones = step_interval_semitones(input.scalePitchClasses, s);
      }
    }

    // `aligned` has one note per chord, so melody notes and graph layers share an index. The same
    // draw is passed on from voice to voice, which makes the order of the voices part of the
    // result if the search consumes it.
    const viterbi_dp::ViterbiResult result = constraint_relaxation::viterbi_with_fallback(
        graph, aligned, input.tensionCurve, 5, voice_profile, scale, profile.preferredIntervals, context, draw);
    std::vector<double> row;
    row.reserve(result.voicings.size());
    for (const auto& voicing : result.voicings) row.push_back(voicing.pitches.empty() ? kNaN : voicing.pitches.front());
    // From here on the voice is visible to the following ones, so this must come after its search
    // and before the next voice's layers.
    rows.push_back(std::move(row));
    // One level is reported for the whole request: the highest that any voice needed.
    relaxation = std::max(relaxation, result.relaxationLevel);
  }

  PerVoiceViterbiOutput out;
  // Handed-in rows are skipped, so output voices number from 0.
  for (std::size_t k = 0; pre_existing + k < rows.size(); ++k) {
    const auto& row = rows[pre_existing + k];
    tier2_types::HarmonyVoice voice;
    voice.voiceIndex = static_cast<double>(k);
    // Repeats the range choice made when the voice was written. With no ranges no row was added,
    // so the size - 1 is not reached on an empty list.
    voice.range = input.voiceRanges[std::min(k, input.voiceRanges.size() - 1)];
    for (std::size_t i = 0; i < positions && i < row.size(); ++i) {
      // The melody note's own duration comes first, then the gap to the next chord; the harmonic
      // rhythm remains for a last chord without one.
      double duration = input.skeleton.harmonicRhythm;
      if (chords[i].melodyNoteDuration) {
        duration = *chords[i].melodyNoteDuration;
      } else if (i + 1 < positions) {
        duration = chords[i + 1].position - chords[i].position;
      }
      voice.notes.push_back(tier2_types::VoiceNote{row[i], chords[i].position, duration, true});
    }
    out.voices.push_back(std::move(voice));
  }
  for (std::size_t i = 0; i < positions; ++i) {
    tier2_types::ChordState state;
    state.chord = chords[i].chord;
    // The chord states show the chord's pitch classes placed from 60 up (7 becomes 67), not the
    // pitches the voices took, so they are filled even when no voice was written.
    for (const double pc : chord_pcs[i]) state.voicing.push_back(pc + 60);
    state.position = chords[i].position;
    state.inversion = 0;
    out.chordStates.push_back(std::move(state));
  }
  out.relaxationLevel = relaxation;
  return out;
}

}  // namespace harmony_core::engine::per_voice_viterbi
