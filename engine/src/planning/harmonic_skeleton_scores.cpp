/*
 * Rates chord symbols against melody notes, the key and a preceding chord, and finds the melodic
 * tendency tones that one of these ratings uses. A symbol is first turned into pitch classes by
 * chord_tones, and notes reduced modulo 12 are then compared with them. score_local_fill_chord
 * sums the terms of one position; the later scores rate a step between neighbouring chords or
 * positions, and the caller does the adding. detect_tendency_patterns has to run first, because
 * the local score reads its result from the position context. The bar index, rarity table and
 * implication memo save repeated work, and the direct computation stands ready where they do not
 * apply.
 */
#include "planning/harmonic_skeleton_scores.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "harmony_core/jsmath.hpp"
#include "planning/chord_function_library.hpp"
#include "planning/chord_prior.hpp"
#include "planning/melodic_chord_implication.hpp"
#include "planning/melodic_harmonic_alignment.hpp"
#include "planning/realization_risk_screen.hpp"
#include "planning/resolution_awareness.hpp"
#include "request/defaults.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::harmonic_skeleton {

namespace cfl = chord_function_library;
namespace sw = defaults::switches;

namespace {

// Chords whose prior probability lies below this are rare.
constexpr double kRareChordProbability = 0.025;
// Taken off the local score at most once, and in major only. It weighs half as much as the 30
// points that a position with all its notes on the root earns from tripled melody support.
constexpr double kRareChordPenalty = 15;

std::vector<double> chord_tones(std::string_view chord, double tonic) { return cfl::get_chord_tones(chord, tonic); }

// Index of pc among the first four tones, or nothing ("nonChord").
std::optional<std::size_t> role_index(const std::vector<double>& tones, double pc) {
  // Tones beyond the fourth have no role, so a note on one of them counts as "nonChord" although
  // it belongs to the chord.
  const std::size_t considered = std::min<std::size_t>(tones.size(), 4);
  for (std::size_t k = 0; k < considered; ++k) {
    // The doubles are compared exactly, so both sides must already be reduced modulo 12 in the
    // same way.
    if (tones[k] == pc) return k;
  }
  return std::nullopt;
}

// A JavaScript remainder keeps the sign of its operand, so the result is lifted by 12 and reduced
// again. From 11 to 0 the steps are -11, then 1, then 1.
double semitones_up(double from, double to) { return jsmath::js_rem12(jsmath::js_rem12(to - from) + 12.0); }

// The prior state of a chord: its root's degree above the tonic and the
// quality of its triad.
chord_prior::PriorChord prior_state(const std::vector<double>& tones, double tonic) {
  // A missing root, third or fifth is filled from the major triad on the tonic, so a short tone
  // list still yields a usable state.
  const double root = tones.empty() ? tonic : tones[0];
  const double third = tones.size() > 1 ? semitones_up(root, tones[1]) : 4.0;
  const double fifth = tones.size() > 2 ? semitones_up(root, tones[2]) : 7.0;
  std::string quality = "maj";
  // A third of 3 with a fifth other than 6 is "min", and whatever matches no branch stays "maj": a
  // chord with 5 and 7 semitones above its root counts as major.
  if (third == 3 && fifth == 6) quality = "dim";
  else if (third == 3) quality = "min";
  else if (third == 4 && fifth == 8) quality = "aug";
  return {semitones_up(tonic, root), quality};
}

std::string_view tonic_triad(bool is_minor) { return is_minor ? "i" : "I"; }

// ---- transition tables ----

constexpr std::array<std::string_view, 7> kMajorSymbols = {"I", "ii", "iii", "IV", "V", "vi", "vii\u00b0"};
constexpr std::array<std::array<double, 7>, 7> kMajorTable = {{
    {0.10, 0.15, 0.05, 0.25, 0.30, 0.10, 0.05},
    {0.05, 0.05, 0.05, 0.10, 0.60, 0.05, 0.10},
    {0.10, 0.10, 0.05, 0.30, 0.20, 0.20, 0.05},
    {0.20, 0.15, 0.05, 0.05, 0.40, 0.10, 0.05},
    {0.60, 0.05, 0.05, 0.10, 0.05, 0.10, 0.05},
    {0.15, 0.30, 0.10, 0.25, 0.10, 0.05, 0.05},
    {0.75, 0.05, 0.10, 0.05, 0.00, 0.05, 0.00},
}};
// The list has V but no v, so a minor dominant triad is unknown to the lookup and gets its neutral
// value.
constexpr std::array<std::string_view, 7> kMinorSymbols = {"i", "ii\u00b0", "III", "iv", "V", "VI", "VII"};
// Laid out like the major table; VII to III is row 6, column 2, hence 0.40. Reordering the symbols
// without the rows and columns would silently shift the probabilities.
constexpr std::array<std::array<double, 7>, 7> kMinorTable = {{
    {0.08, 0.10, 0.12, 0.20, 0.25, 0.15, 0.10},
    {0.05, 0.05, 0.05, 0.10, 0.60, 0.05, 0.10},
    {0.10, 0.05, 0.05, 0.20, 0.15, 0.35, 0.10},
    {0.15, 0.10, 0.05, 0.05, 0.50, 0.10, 0.05},
    {0.55, 0.05, 0.05, 0.10, 0.05, 0.15, 0.05},
    {0.15, 0.10, 0.15, 0.30, 0.15, 0.05, 0.10},
    {0.20, 0.05, 0.40, 0.10, 0.10, 0.10, 0.05},
}};

// The match is exact, so a seventh chord such as V7 is not found even though V is listed.
std::optional<std::size_t> index_of(const std::array<std::string_view, 7>& symbols, std::string_view chord) {
  const auto it = std::find(symbols.begin(), symbols.end(), chord);
  if (it == symbols.end()) return std::nullopt;
  return static_cast<std::size_t>(it - symbols.begin());
}

// ---- tendency patterns ----

struct PatternSpec {
  std::string_view name;
  double tendency;    // semitones above the tonic
  double resolution;  // semitones above the tonic
  double direction;   // +1 up, -1 down
  double weight;
  // The first target_count entries count. The rest are padding, which make_pattern leaves out so
  // that no chord symbol is ever compared with it.
  std::array<std::string_view, 4> targets;
  std::size_t target_count;
};

// The three tendency values differ, so a note can match at most one row.
constexpr std::array<PatternSpec, 3> kPatterns = {{
    {"LEADING_TONE", 11, 0, 1, 25, {"V", "vii\u00b0", "V7", "vii\u00f87"}, 4},
    {"SUPERTONIC", 2, 0, -1, 15, {"V", "V7", "I", "i"}, 4},
    {"RAISED_FOUR", 6, 7, 1, 12, {"V", "V7", "", ""}, 2},
}};

// A NaN difference comes back as NaN and equals no direction, which keeps such a note from passing
// as a resolution.
double sign_of(double x) {
  if (x > 0) return 1;
  if (x < 0) return -1;
  return x;  // 0, or NaN
}

TendencyPattern make_pattern(const PatternSpec& pattern_spec, std::size_t note_index) {
  TendencyPattern pattern;
  pattern.pattern_name = std::string(pattern_spec.name);
  for (std::size_t k = 0; k < pattern_spec.target_count; ++k) pattern.target_chords.emplace_back(pattern_spec.targets[k]);
  pattern.note_index = note_index;
  pattern.pattern_weight = pattern_spec.weight;
  return pattern;
}

}  // namespace

// Notes weigh the same whatever their duration. With tonic 0 and chord I, the notes C and F give
// 10 and -8, F being a semitone above E, so the mean is 1.
double score_melody_support(std::span<const Note> notes, std::string_view chord, double tonic) {
  if (notes.empty()) return 0;
  // Indexed by role_index, whose result is at most 3; widening the roles there needs more entries
  // here.
  static constexpr std::array<double, 4> kRoleBase = {10, 7, 8, 5};
  const std::vector<double> tones = chord_tones(chord, tonic);
  double sum = 0;
  for (const Note& note : notes) {
    const double h = jsmath::js_rem12(note.pitch);
    double base = 0;
    if (const auto role = role_index(tones, h)) {
      base = kRoleBase[*role];
    } else if (std::any_of(tones.begin(), tones.end(), [&](double tone) {
                 // Eleven semitones up is one semitone down, so neighbours on both sides count.
                 // All tones are searched here, including those past the fourth.
                 const double d = semitones_up(tone, h);
                 return d == 1 || d == 11;
               })) {
      base = -8;
    }
    // The deduction also reaches chord tones. Over V7 with tonic 0, B is the third and earns 7,
    // but it lies a tritone from F and ends at 1.
    const bool tritone =
        std::any_of(tones.begin(), tones.end(), [&](double tone) { return semitones_up(tone, h) == 6; });
    sum += tritone ? base - 6 : base;
  }
  return sum / static_cast<double>(notes.size());
}

// Sorts pairs of bar and note index, then lays the notes out in that order, so that a bar becomes
// one contiguous slice.
MelodyBarIndex::MelodyBarIndex(std::span<const Note> melody, double beats_per_bar)
    : melody_(melody), beats_per_bar_(beats_per_bar) {
  keyed_.reserve(melody.size());
  for (std::size_t i = 0; i < melody.size(); ++i) {
    // Notes before beat 0 get negative bars: start -1 in a bar of 4 beats gives -1. A NaN key, as
    // from 0 divided by 0, would also break the ordering that the sort and the binary searches
    // depend on.
    const double bar = std::floor(melody[i].start / beats_per_bar);
    // A NaN bar number equals no bar.
    if (!std::isnan(bar)) keyed_.emplace_back(bar, i);
  }
  // Stability keeps the notes of a bar in melody order, the same order that a plain scan of the
  // melody yields.
  std::stable_sort(keyed_.begin(), keyed_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  grouped_.reserve(keyed_.size());
  // Entry k here belongs to entry k of keyed_; bar_notes relies on this to turn a range of keys
  // into a slice of notes.
  for (const auto& [bar, i] : keyed_) grouped_.push_back(melody_[i]);
}

// Compares address and length, not the notes themselves, so an equal copy stored elsewhere does
// not match. This is why the melody must stay unchanged while the index is in use.
bool MelodyBarIndex::built_for(std::span<const Note> melody, double beats_per_bar) const {
  return melody_.data() == melody.data() && melody_.size() == melody.size() &&
         (beats_per_bar_ == beats_per_bar);
}

// Returns a copy that outlives the index, unlike the span from bar_notes.
std::vector<Note> MelodyBarIndex::notes_in_bar(double bar) const {
  const std::span<const Note> notes = bar_notes(bar);
  return {notes.begin(), notes.end()};
}

std::span<const Note> MelodyBarIndex::bar_notes(double bar) const {
  // NaN compares false with all keys, so without this return the two searches would enclose the
  // whole melody.
  if (std::isnan(bar)) return {};
  const auto lo = std::lower_bound(keyed_.begin(), keyed_.end(), bar,
                                   [](const auto& entry, double b) { return entry.first < b; });
  // Searching from lo is enough, since the keys are sorted. A bar without notes gives hi equal to
  // lo and so an empty span.
  const auto hi = std::upper_bound(lo, keyed_.end(), bar, [](double b, const auto& entry) { return b < entry.first; });
  const auto begin = static_cast<std::size_t>(lo - keyed_.begin());
  return std::span<const Note>(grouped_).subspan(begin, static_cast<std::size_t>(hi - lo));
}

bool is_rare_major_chord(std::string_view chord, double tonic) {
  const std::vector<double> tones = chord_tones(chord, tonic);
  // The strength score is read as a natural logarithm, so the threshold of 0.025 corresponds to a
  // score of about -3.69.
  const double probability = jsmath::js_exp(chord_prior::chord_strength_score(prior_state(tones, tonic)));
  return probability < kRareChordProbability;
}

RareChordTable::RareChordTable(std::span<const std::string> chords, double tonic) : tonic_(tonic) {
  rare_.reserve(chords.size());
  for (const std::string& chord : chords) rare_.emplace_back(chord, is_rare_major_chord(chord, tonic));
}

std::optional<bool> RareChordTable::find(std::string_view chord, double tonic) const {
  // A tonic that differs in its bits, even 0.0 against -0.0, makes the table decline, and the
  // caller then computes the answer itself.
  if (!tsr::same_bits(tonic, tonic_)) return std::nullopt;
  for (const auto& [held, rare] : rare_) {
    if (held == chord) return rare;
  }
  // An empty result means the chord is not held, which differs from a held answer of false.
  return std::nullopt;
}

double score_local_fill_chord(std::string_view chord, const PositionContext& context, bool is_minor,
                              std::span<const double> scale, double tonic, double neural_blend_weight,
                              double beats_per_bar, bool penalize_alternate_root, std::span<const Note> melody,
                              const phrase_lookup::BeatSet& phrase_final_beats, const MelodyBarIndex* bars,
                              const RareChordTable* rare, ImplicationMemo* implication) {
  // The factor lets melody support range up to 30, the scale against which the penalties and
  // bonuses below act.
  double total = 3 * score_melody_support(context.melody_notes, chord, tonic);

  if (!is_minor) {
    const std::optional<bool> held = rare != nullptr ? rare->find(chord, tonic) : std::nullopt;
    if (held ? *held : is_rare_major_chord(chord, tonic)) total -= kRareChordPenalty;
  }

  // The test on beats_per_bar also fails for NaN, so the divisions below get a positive divisor.
  if (!sw::no_mih() && !melody.empty() && beats_per_bar > 0) {
    const double bar = std::floor(context.position / beats_per_bar);
    std::vector<Note> scanned;
    std::span<const Note> bar_notes;
    // Both ways pick the same notes in the same order, so the score does not depend on whether an
    // index was passed.
    const bool indexed = bars != nullptr && bars->built_for(melody, beats_per_bar);
    if (indexed) {
      bar_notes = bars->bar_notes(bar);
    } else {
      for (const Note& note : melody) {
        if (std::floor(note.start / beats_per_bar) == bar) scanned.push_back(note);
      }
      bar_notes = scanned;
    }
    if (!bar_notes.empty()) {
      const auto score = [&] {
        return melodic_chord_implication::melodic_implication_score(bar_notes, chord, tonic, beats_per_bar);
      };
      // The memo's key holds the bar and chord but not the melody or meter, so it is used only
      // beside a matching index. The lambda runs on a miss, and the weight stays outside, so kept
      // values are unweighted.
      total += sw::mih_weight() * (indexed && implication != nullptr ? implication->get(bar, chord, score) : score());
    }
  }

  if (!sw::no_resolution() && !melody.empty() && beats_per_bar > 0) {
    resolution_awareness::ResolutionAwarenessInput input;
    // Takes the first note that starts exactly at the position; when none does, onset_pitch keeps
    // its default.
    for (const Note& note : context.melody_notes) {
      if (note.start == context.position) {
        input.onset_pitch = note.pitch;
        break;
      }
    }
    input.chord = std::string(chord);
    input.scale.assign(scale.begin(), scale.end());
    input.tonic = tonic;
    input.beat = context.position;
    input.beats_per_bar = beats_per_bar;
    input.interior_weight = sw::resolution_interior_weight();
    total += sw::resolution_weight() * resolution_awareness::resolution_awareness_score(input, phrase_final_beats);
  }

  if (penalize_alternate_root) {
    total += realization_risk_screen::score_alternate_root_implication_risk(context.melody_notes, chord, tonic) +
             realization_risk_screen::score_counterpoint_2v_above_realizability_risk(context.melody_notes, chord,
                                                                                     scale, tonic, is_minor);
  }

  // Bonuses add up over the patterns: a leading tone and a supertonic in one position give V 25 +
  // 15 = 40.
  double tendency_bonus = 0;
  for (const TendencyPattern& pattern : context.tendencies) {
    if (std::find(pattern.target_chords.begin(), pattern.target_chords.end(), chord) != pattern.target_chords.end()) {
      tendency_bonus += pattern.pattern_weight;
    }
  }
  total += tendency_bonus;

  if (context.proposals) {
    for (const tsr::json::Value& proposal : *context.proposals) {
      const tsr::json::Value* named = proposal.is_object() ? proposal.find("chord") : nullptr;
      const std::string_view label = named != nullptr && named->is_string() ? std::string_view(named->as_string()) : "";
      // Labels are brought to the extended spelling before the comparison, so chord has to use
      // that spelling to match.
      if (cfl::chord_degree_to_extended(label) != chord) continue;
      const tsr::json::Value* probability = proposal.is_object() ? proposal.find("probability") : nullptr;
      // A missing or non-numeric probability makes the score NaN, which never wins.
      const double p = probability != nullptr && probability->is_number() ? probability->as_double()
                                                                          : std::numeric_limits<double>::quiet_NaN();
      // The first proposal naming the chord decides and ends the function, so a new term must be
      // added before this loop. A weight of 0.5 and a probability of 0.6 add 3.
      return total + neural_blend_weight * 10 * p;
    }
  }
  return total;
}

double score_function_sequence(std::optional<std::string_view> previous, std::string_view chord) {
  if (!previous) return 5;
  // Settled before the functions are looked up, so the pair earns full marks whatever function the
  // library assigns to IVdor.
  if (!sw::no_dorian_iv() && *previous == "IVdor" && chord == "i") return 5;
  const std::string_view f1 = cfl::get_harmonic_function(*previous);
  const std::string_view f2 = cfl::get_harmonic_function(chord);
  bool expected = false;
  // The final branch takes in the dominant and also a function outside the three names.
  if (f1 == "tonic") expected = f2 == "tonic" || f2 == "predominant" || f2 == "dominant";
  else if (f1 == "predominant") expected = f2 == "predominant" || f2 == "dominant";
  else expected = f2 == "tonic" || f2 == "dominant";
  if (expected) return 5;
  // Only unexpected steps get this far. The two backward moves are penalised, and an unknown
  // function of the next chord ends at 0.
  if (f1 == "predominant" && f2 == "tonic") return -8;
  if (f1 == "dominant" && f2 == "predominant") return -5;
  return 0;
}

// Folds minor-mode symbols onto the major list by degree, so a borrowed iv uses the row or column
// of IV. The returned view may be the argument itself and must not outlive its text.
std::string_view normalize_chord_for_major_lookup(std::string_view chord) {
  if (chord == "i") return "I";
  if (chord == "iv") return "IV";
  if (chord == "VI") return "vi";
  if (chord == "III") return "iii";
  if (chord == "VII") return "vii\u00b0";
  if (chord == "ii\u00b0") return "ii";
  return chord;
}

// The reverse mapping for minor. IVdor shares the place of iv because the minor list has no major
// subdominant.
std::string_view normalize_chord_for_minor_lookup(std::string_view chord) {
  if (chord == "I") return "i";
  if (chord == "ii") return "ii\u00b0";
  if (chord == "IV" || chord == "IVdor") return "iv";
  if (chord == "vi") return "VI";
  if (chord == "iii") return "III";
  if (chord == "vii\u00b0") return "VII";
  return chord;
}

double get_transition_probability(std::string_view previous, std::string_view chord, bool is_minor) {
  const auto& symbols = is_minor ? kMinorSymbols : kMajorSymbols;
  const auto& table = is_minor ? kMinorTable : kMajorTable;
  const auto normalize = is_minor ? normalize_chord_for_minor_lookup : normalize_chord_for_major_lookup;
  const auto row = index_of(symbols, normalize(previous));
  const auto column = index_of(symbols, normalize(chord));
  if (!row || !column) return 1;
  return 10 * table[*row][*column];
}

double score_voice_leading_potential(std::string_view previous, std::string_view chord, double tonic) {
  const std::vector<double> a = chord_tones(previous, tonic);
  const std::vector<double> b = chord_tones(chord, tonic);
  double common = 0;
  double steps = 0;
  for (const double x : a) {
    if (std::find(b.begin(), b.end(), x) != b.end()) common += 1;
    for (const double y : b) {
      // Adding 12 keeps the difference of two pitch classes positive before the reduction; 10 and
      // 11 are the downward steps of 2 and 1.
      const double d = jsmath::js_rem12(y - x + 12);
      if (d == 1 || d == 2 || d == 10 || d == 11) steps += 1;
    }
  }
  return 3 * common + 2 * steps;
}

// Judges the first note alone. With tonic 0, a first note of F costs 3 and a first note of A costs
// 8.
double score_ma_leading_tone_guard(std::span<const Note> notes, std::string_view chord, bool is_minor, double tonic) {
  if (is_minor || chord != "vii\u00b0" || notes.empty()) return 0;
  const double pc = cfl::normalize_pitch_class(notes.front().pitch);
  return role_index(chord_tones(chord, tonic), pc) ? -3 : -8;
}

double score_ma_resolution_transition(const PositionContext* previous_context, std::span<const Note> notes,
                                      std::optional<std::string_view> previous, std::string_view chord, double tonic,
                                      bool is_minor) {
  if (previous_context == nullptr || !previous || previous_context->melody_notes.empty() || notes.empty()) return 0;
  // Compares real pitches, not pitch classes: 71 to 72 qualifies, but 71 to 60 does not, although
  // both go from B to C.
  if (notes.front().pitch - previous_context->melody_notes.back().pitch != 1.0) return 0;
  if (chord != tonic_triad(is_minor)) return 0;
  if (cfl::get_harmonic_function(*previous) != "dominant") return 0;
  const double pc = cfl::normalize_pitch_class(notes.front().pitch);
  const double third = is_minor ? 3 : 4;
  for (const double interval : {0.0, third, 7.0}) {
    if (pc == jsmath::js_rem12(tonic + interval)) return 8;
  }
  return 0;
}

double score_ma_metrical_onset_transition(const PositionContext* previous_context, const PositionContext& context,
                                          std::optional<std::string_view> previous, std::string_view chord,
                                          double tonic, double beats_per_bar, std::span<const double> scale) {
  if (!previous || *previous != chord || context.melody_notes.empty()) return 0;
  const double e = cfl::normalize_pitch_class(context.melody_notes.front().pitch);
  const double m = melodic_harmonic_alignment::beat_strength(context.position, beats_per_bar);
  if (role_index(chord_tones(chord, tonic), e)) {
    // The reward shrinks as the beat gets stronger: a strength of 0 gives the whole weight and a
    // strength of 1 gives nothing.
    return sw::no_metrical_onset() ? 0 : (1 - m) * sw::metrical_onset_weight();
  }
  const bool in_scale =
      std::any_of(scale.begin(), scale.end(), [&](double s) { return cfl::normalize_pitch_class(s) == e; });
  // Written as a negated comparison so that a NaN strength is rejected too.
  if (!(m <= 0.25) || !sw::pt_hold() || !in_scale) return 0;
  if (previous_context == nullptr || previous_context->melody_notes.empty()) return 0;
  const double d = context.melody_notes.front().pitch - previous_context->melody_notes.front().pitch;
  // A held chord under a foreign note is rewarded only when the melody moved there by one or two
  // semitones; a repeated pitch or a leap earns nothing.
  if (d == 0 || std::fabs(d) > 2) return 0;
  return (1 - m) * sw::pt_hold_weight();
}

std::vector<TendencyPattern> detect_tendency_patterns(std::span<const Note> notes, std::span<const Note> following,
                                                      double tonic) {
  std::vector<TendencyPattern> found;
  if (notes.empty()) return found;
  std::vector<Note> sorted(notes.begin(), notes.end());
  tsr::stable_sort_by_key_nan_last(sorted, [](const Note& note) { return note.start; });

  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const double pitch = sorted[i].pitch;
    // Adding 12 keeps the operand positive for pitches at or above the tonic's pitch class, so the
    // result can be compared with the tendency column.
    const double rel = jsmath::js_rem12(pitch - tonic + 12);
    for (const PatternSpec& pattern_spec : kPatterns) {
      if (pattern_spec.tendency != rel) continue;
      const double target = jsmath::js_rem12(pattern_spec.resolution + tonic);
      // Tests target pitch class and direction but not the size of the move. With tonic 0, pitch
      // 71 resolves to 72 and also to 84, but not to 60.
      const auto resolves = [&](const Note& candidate) {
        if (jsmath::js_rem12(candidate.pitch) != target) return false;
        const double s = sign_of(candidate.pitch - pitch);
        return s == 0 || s == pattern_spec.direction;
      };
      if (i + 1 < sorted.size()) {
        if (resolves(sorted[i + 1])) {
          found.push_back(make_pattern(pattern_spec, i));
        } else {
          // The offset i + 2 is at most the size, because note i + 1 exists, so the search may
          // start at the end but not past it.
          const auto later = std::find_if(sorted.begin() + static_cast<std::ptrdiff_t>(i + 2), sorted.end(), resolves);
          if (later != sorted.end()) found.push_back(make_pattern(pattern_spec, i));
        }
      }
      if (std::any_of(following.begin(), following.end(), resolves)) {
        // A note that resolves both inside the position and in the following notes is recorded
        // once; a second entry would double its bonus in the local score.
        const bool already = std::any_of(found.begin(), found.end(), [&](const TendencyPattern& p) {
          return p.note_index == i && p.pattern_name == pattern_spec.name;
        });
        if (!already) found.push_back(make_pattern(pattern_spec, i));
      }
    }
  }
  return found;
}

}  // namespace harmony_core::engine::harmonic_skeleton
