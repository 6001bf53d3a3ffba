/*
 * Builds the callbacks through which the skeleton planner asks for candidate chords and scores.
 * DepsEnv holds the key, meter, melody and switches of one run, with tables derived from them
 * once. For a position, get_candidates starts from the chords of the scale, narrowed by
 * realization risk if asked, then lets rules about the melody notes add or remove single chords.
 * make_planner_deps wraps that method and the scoring functions in closures that read one DepsEnv
 * through a pointer, so the environment must outlive them at an unchanged address.
 */
#include "planning/harmonic_skeleton_deps.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "planning/chord_function_library.hpp"
#include "planning/melodic_harmonic_alignment.hpp"
#include "planning/realization_risk_screen.hpp"
#include "planning/tier1_chord_pool_policy.hpp"
#include "request/defaults.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::harmonic_skeleton {

namespace cfl = chord_function_library;
namespace sw = defaults::switches;
using melodic_harmonic_alignment::beat_strength;
using tier1_chord_pool_policy::Tier1ChordPoolPolicyEvaluation;

namespace {

double pc_of(double x) { return cfl::normalize_pitch_class(x); }
bool same_pc(double a, double b) { return std::fabs(a - b) < 1e-9; }

bool holds(const std::vector<std::string>& pool, std::string_view chord) {
  return std::find(pool.begin(), pool.end(), chord) != pool.end();
}

void append_unless_held(std::vector<std::string>& pool, std::string_view chord) {
  if (!holds(pool, chord)) pool.emplace_back(chord);
}

// A lowered seventh on a strong enough beat, with no leading tone anywhere.
bool lowered_seventh_rule(std::span<const Note> notes, double t, double b) {
  bool met = false;
  for (const Note& note : notes) {
    const double pc = pc_of(note.pitch);
    // A leading tone rules the chord out even when an earlier note has met the condition, so the
    // loop cannot stop at the first match. With tonic 0, pitch class 11 refuses, and 10 on a
    // strong enough beat meets the rule.
    if (same_pc(pc, pc_of(t + 11))) return false;
    if (same_pc(pc, pc_of(t + 10)) && beat_strength(note.start, b) >= sw::bvii_min_beat()) met = true;
  }
  return met;
}

// A phrase end or a strong enough leading tone, with no lowered seventh anywhere.
bool minor_dominant_rule(std::span<const Note> notes, double t, double b,
                         const phrase_lookup::BeatSet& phrase_final_beats) {
  bool met = false;
  for (const Note& note : notes) {
    const double pc = pc_of(note.pitch);
    if (same_pc(pc, pc_of(t + 10))) return false;
    if (phrase_final_beats.contains(note.start)) met = true;
    if (same_pc(pc, pc_of(t + 11)) && beat_strength(note.start, b) >= sw::minor_v_min_beat()) met = true;
  }
  return met;
}

// A strong or long raised sixth, with neither the lowered sixth nor seventh.
bool dorian_fourth_rule(std::span<const Note> notes, double t, double b) {
  bool met = false;
  for (const Note& note : notes) {
    const double pc = pc_of(note.pitch);
    if (same_pc(pc, pc_of(t + 8)) || same_pc(pc, pc_of(t + 10))) return false;
    if (same_pc(pc, pc_of(t + 9)) &&
        (beat_strength(note.start, b) >= sw::dorian_iv_min_beat() || note.duration >= sw::dorian_iv_min_dur())) {
      met = true;
    }
  }
  return met;
}

// The melody notes just before and just after a start (ties: the later
// before, the earlier after).
struct Neighbours {
  const Note* previous = nullptr;
  const Note* next = nullptr;
};

// Scans the whole melody, so the notes need not be sorted. Notes within 1e-6 of the start, the
// note itself among them, count as neither neighbour, and a side without notes stays null.
Neighbours neighbours_of(std::span<const Note> melody, double start) {
  Neighbours found;
  for (const Note& note : melody) {
    if (note.start < start - 1e-6 && (found.previous == nullptr || note.start >= found.previous->start)) {
      found.previous = &note;
    }
    if (note.start > start + 1e-6 && (found.next == nullptr || note.start < found.next->start)) found.next = &note;
  }
  return found;
}

// One or two semitones in either direction; a repeated pitch is not a step. The margins absorb
// rounding.
bool is_step(double a, double b) {
  const double d = std::fabs(a - b);
  return d >= 0.999999 && d <= 2.000001;
}

// The chromatic note, w semitones above the tonic, is the major third of the chord returned: V/ii
// is rooted 9 above the tonic, and 9 + 4 = 13 is pitch class 1.
std::optional<std::string_view> applied_target(bool is_minor, long w) {
  if (is_minor) {
    if (w == 4) return "V/iv";
    return std::nullopt;
  }
  if (w == 1) return "V/ii";
  if (w == 6) return "V/V";
  if (w == 8) return "V/vi";
  return std::nullopt;
}

// Applied dominants of the chromatic notes that are neither passing nor
// neighbouring figures, in the order of the notes that call for them.
std::vector<std::string_view> applied_dominants(const DepsEnv& env, std::span<const Note> notes) {
  const double t = env.tonic;
  const double b = env.beats_per_bar;
  std::vector<std::string_view> pending;
  for (const Note& note : notes) {
    const double pc = pc_of(note.pitch);
    if (std::any_of(env.scale.begin(), env.scale.end(), [&](double s) { return same_pc(pc, pc_of(s)); })) continue;
    const double w = std::round(jsmath::js_rem12(jsmath::js_rem12(pc - t) + 12.0));
    const auto target = std::isnan(w) ? std::nullopt : applied_target(env.is_minor, static_cast<long>(w));
    // Only an accepted target blocks later notes, so if one note fails the tests below, another of
    // the same pitch class can still bring the chord in.
    if (!target || std::find(pending.begin(), pending.end(), *target) != pending.end()) continue;

    // Position within the bar; adding b brings a start before beat 0 into range: -1 in a bar of 4
    // gives 3.
    const double p = std::fmod(std::fmod(note.start, b) + b, b);
    const bool downbeat = std::fabs(p) < 1e-6;
    const bool half_bar = std::fmod(b, 2.0) == 0 && std::fabs(p - b / 2) < 1e-6;
    const bool whole_beat = std::fabs(p - std::round(p)) < 1e-6;
    // A note off the beat must last about half a beat to count: at 1.5 a length of 0.25 is dropped
    // and 0.5 is kept.
    if (!downbeat && !half_bar && !whole_beat && note.duration < 0.499999) continue;

    const Neighbours around = neighbours_of(env.melody, note.start);
    // Steps on both sides mark a passing or neighbouring note. The neighbours come from the whole
    // melody, so the figure is seen even across the edge of this position's notes.
    if (around.previous != nullptr && around.next != nullptr && is_step(around.previous->pitch, note.pitch) &&
        is_step(note.pitch, around.next->pitch)) {
      continue;
    }
    // The note a semitone lower would clash with the applied chord's third: with tonic 0, an F
    // among the same notes as F sharp blocks V/V.
    const double below = pc_of(pc - 1);
    if (std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return same_pc(pc_of(n.pitch), below); })) {
      continue;
    }
    // V/vi needs its third to rise: in C major, G sharp counts only if the next note is higher, so
    // a note with nothing after it does not bring the chord in.
    if (*target == "V/vi" && (around.next == nullptr || !(around.next->pitch > note.pitch + 1e-6))) continue;
    pending.push_back(*target);
  }
  return pending;
}

std::vector<std::string> owned(const std::vector<std::string_view>& symbols) {
  return {symbols.begin(), symbols.end()};
}

}  // namespace

// The last three initialisers read is_minor, scale, tonic, melody and beats_per_bar. Members are
// initialised in the order the class declares them, so those must stay declared before the tables
// built from them.
DepsEnv::DepsEnv(bool is_minor_, std::vector<double> scale_, bool allow_chromatic_, bool penalize_alternate_root_,
                 double tonic_, double neural_blend_weight_, double beats_per_bar_, bool use_realization_aware_,
                 std::string realization_intensity_, std::span<const Note> melody_,
                 std::vector<double> phrase_final_beats_, bool metrical_onset_on_, bool applied_dominants_on_)
    : is_minor(is_minor_),
      scale(std::move(scale_)),
      allow_chromatic(allow_chromatic_),
      penalize_alternate_root(penalize_alternate_root_),
      tonic(tonic_),
      neural_blend_weight(neural_blend_weight_),
      beats_per_bar(beats_per_bar_),
      use_realization_aware(use_realization_aware_),
      realization_intensity(std::move(realization_intensity_)),
      melody(melody_),
      phrase_final_beats(phrase_final_beats_),
      metrical_onset_on(metrical_onset_on_),
      applied_dominants_on(applied_dominants_on_),
      available_chords(owned(cfl::get_available_chords_for_scale(is_minor, scale, allow_chromatic, tonic))),
      melody_bars(melody, beats_per_bar),
      rare_chords(is_minor ? RareChordTable() : RareChordTable(available_chords, tonic)) {}

std::vector<std::string> DepsEnv::get_candidates(const PositionContext& context) const {
  const std::span<const Note> notes = context.melody_notes;
  const double t = tonic;
  const double b = beats_per_bar;

  std::vector<std::string> pool;
  if (use_realization_aware) {
    const auto score_candidate = [&](std::string_view chord) {
      const double r1 = realization_risk_screen::score_alternate_root_implication_risk(notes, chord, t);
      const double r2 =
          realization_risk_screen::score_counterpoint_2v_above_realizability_risk(notes, chord, scale, t, is_minor);
      return Tier1ChordPoolPolicyEvaluation{3 * score_melody_support(notes, chord, t) + r1 + r2, r1, r2};
    };
    pool = tier1_chord_pool_policy::get_realization_aware_chord_candidates(
        available_chords, notes, is_minor, t, scale, allow_chromatic, score_candidate,
        realization_risk_screen::is_likely_strong_beat, realization_intensity);
  } else {
    pool = available_chords;
  }

  if (!sw::no_bvii() && !is_minor && lowered_seventh_rule(notes, t, b)) append_unless_held(pool, "VII");
  if (!sw::no_minor_v() && is_minor && minor_dominant_rule(notes, t, b, phrase_final_beats)) {
    append_unless_held(pool, "V");
  }
  // This step follows the V rule, so a V just added, say for a leading tone beside the raised
  // sixth, is removed again. IVdor joins only when IV is not in the pool.
  if (!sw::no_dorian_iv() && is_minor && dorian_fourth_rule(notes, t, b)) {
    if (!holds(pool, "IV")) append_unless_held(pool, "IVdor");
    std::erase(pool, std::string("V"));
  }
  if (applied_dominants_on) {
    for (const std::string_view target : applied_dominants(*this, notes)) append_unless_held(pool, target);
  }
  return pool;
}

// Without a previous chord only the weighted function sequence counts. Otherwise a sequence score
// of 1, a voice-leading score of 0.5 and a probability of 0.2 give 1.5 + 1 + 0.2 = 2.7.
double transition_score(const DepsEnv& env, std::optional<std::string_view> previous, std::string_view chord) {
  const double sequence = 1.5 * score_function_sequence(previous, chord);
  if (!previous) return sequence;
  return (sequence + 2 * score_voice_leading_potential(*previous, chord, env.tonic)) +
         get_transition_probability(*previous, chord, env.is_minor);
}

EnginePlannerDeps make_planner_deps(const DepsEnv& env) {
  const DepsEnv* e = &env;
  EnginePlannerDeps deps;
  deps.detect_tendencies = [e](std::span<const Note> notes, std::span<const Note> following) {
    return detect_tendency_patterns(notes, following, e->tonic);
  };
  deps.get_candidates = [e](const PositionContext& context) { return e->get_candidates(context); };
  // Copies of this closure share one memo, which lives as long as the last of them, so the raw
  // pointer passed below is valid during the call.
  deps.score_local = [e, implication = std::make_shared<ImplicationMemo>()](std::string_view chord,
                                                                           const PositionContext& context) {
    return score_local_fill_chord(chord, context, e->is_minor, e->scale, e->tonic, e->neural_blend_weight,
                                  e->beats_per_bar, e->penalize_alternate_root, e->melody, e->phrase_final_beats,
                                  &e->melody_bars, &e->rare_chords, implication.get());
  };
  // A transition's score depends on the two chords and the key alone, and a
  // song asks it of the same few pairs over and over: each pair's score is
  // kept from its first computation.
  using TransitionKey = std::pair<std::optional<std::string>, std::string>;
  deps.score_transition = [e, kept = std::make_shared<std::map<TransitionKey, double>>()](
                              std::optional<std::string_view> previous, std::string_view chord) {
    // The key owns its strings, since the views passed in may not outlive the call, and a missing
    // previous chord stays distinct from any symbol. The map has no lock, so calls must not
    // overlap between threads.
    TransitionKey key{previous ? std::optional<std::string>(*previous) : std::nullopt, std::string(chord)};
    const auto found = kept->find(key);
    if (found != kept->end()) return found->second;
    const double score = transition_score(*e, previous, chord);
    kept->emplace(std::move(key), score);
    return score;
  };
  deps.score_leading_tone_guard = [e](const PositionContext& context, std::string_view chord) {
    return score_ma_leading_tone_guard(context.melody_notes, chord, e->is_minor, e->tonic);
  };
  deps.score_resolution_transition = [e](const PositionContext& previous_context, const PositionContext& context,
                                         std::string_view previous, std::string_view chord) {
    return score_ma_resolution_transition(&previous_context, context.melody_notes, previous, chord, e->tonic,
                                          e->is_minor);
  };
  deps.score_hold = [e](const PositionContext& previous_context, const PositionContext& context,
                        std::string_view previous, std::string_view chord) {
    if (previous_context.melody_notes.empty() || context.melody_notes.empty()) return 0.0;
    const double a = cfl::normalize_pitch_class(previous_context.melody_notes.back().pitch);
    const double c = cfl::normalize_pitch_class(context.melody_notes.front().pitch);
    // Octaves count as the same note: pitches 60 and 72 both have pitch class 0.
    if (a != c) return 0.0;
    // The bonuses add up: staying on the tonic chord gives 3 + 2 = 5, holding another chord 3, and
    // moving to the tonic chord 2.
    double score = 0;
    if (chord == previous) score += 3;
    if (chord == (e->is_minor ? "i" : "I")) score += 2;
    return score;
  };
  deps.score_metrical_onset_transition = [e](const PositionContext* previous_context, const PositionContext& context,
                                             std::optional<std::string_view> previous, std::string_view chord) {
    // With the switch off every transition scores 0, and the previous position, a pointer here, is
    // not looked at.
    if (!e->metrical_onset_on) return 0.0;
    return score_ma_metrical_onset_transition(previous_context, context, previous, chord, e->tonic, e->beats_per_bar,
                                              e->scale);
  };
  return deps;
}

}  // namespace harmony_core::engine::harmonic_skeleton
