/*
 * Rewrites chord symbols in two phases: both public collapse functions first gather weights, locks
 * and the strongest melody note under a floored position key, then pick a winning symbol per key.
 * A shared relabelling step finally walks the input again with the same key function and emits one
 * record per input chord. The adaptive variant puts a stage of spans between the two phases,
 * merging beats until no short span can dissolve. Chord index and melody index run in parallel
 * throughout, so the skeleton must not be reordered or filtered before it gets here.
 */
#include "planning/harmonic_skeleton_pace.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "harmony_core/jsmath.hpp"
#include "planning/chord_function_library.hpp"
#include "planning/harmonic_skeleton_detail.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::harmonic_skeleton {

namespace {

namespace cfl = chord_function_library;
using detail::is_chord_tone;
using detail::pitch_class;
using types::Note;

// A chord's weight: its melody-note duration, raised to 0 when negative
// (NaN stays), 1 without one.
double chord_weight(const SkeletonChord& chord) {
  if (!chord.melodyNoteDuration) return 1.0;
  const double d = *chord.melodyNoteDuration;
  return d < 0 ? 0.0 : d;
}

// Metric strength of a position in a bar of `bar` beats: 1 downbeat, 0.5 the
// middle of an even bar, 0.25 another beat, 0.1 between beats.
double position_strength(double position, double bar) {
  // The second fmod lifts negative positions into the bar: with a bar of 4, position -1 gives r =
  // 3 and position 6 gives r = 2. The bar must be above 0, which both collapse functions check
  // before calling.
  const double r = std::fmod(std::fmod(position, bar) + bar, bar);
  if (std::fabs(r) < 1e-6) return 1.0;
  // Odd bars have no middle: in a bar of 3, position 1.5 falls through to 0.1.
  if (std::fmod(bar, 2.0) == 0 && std::fabs(r - bar / 2) < 1e-6) return 0.5;
  if (std::fabs(r - jsmath::js_round(r)) < 1e-6) return 0.25;
  return 0.1;
}

double melody_pc(std::span<const Note> melody, std::size_t i, double tonic) {
  return i < melody.size() ? pitch_class(melody[i].pitch) : pitch_class(tonic);
}

// Fit rank of a pitch class in a chord: 0 root, 1 third, 2 fifth, 3 otherwise.
std::size_t fit_rank(std::string_view chord, double tonic, double pc) {
  return std::min<std::size_t>(detail::tone_index(chord, tonic, pc), 3);
}

// The strongest position seen in a window or beat, with its melody pitch class.
struct Strongest {
  double strength = 0;
  double position = 0;
  double pc = 0;
};

void update_strongest(std::optional<Strongest>& stored, double strength, double position, double pc) {
  // On equal strength the earlier position wins, whatever the order of the calls: of beats 1 and 3
  // in a bar of 4, both 0.25, beat 1 is kept.
  if (!stored || strength > stored->strength || (strength == stored->strength && position < stored->position))
    stored = Strongest{strength, position, pc};
}

void add_weight(OrderedChordMap& weights, std::string_view chord, double weight) {
  if (double* entry = weights.find(chord)) {
    *entry += weight;
  } else {
    weights.set(chord, weight);
  }
}

// The symbol of greatest weight, the first of equal weights; a NaN never wins.
std::optional<std::string> heaviest(const OrderedChordMap& weights) {
  std::optional<std::string> best;
  // Starting from minus infinity lets a chord of weight 0 still win. The result is empty only when
  // the map is empty or every weight is NaN; the window collapse then skips the window, while
  // beat_best panics.
  double best_weight = -std::numeric_limits<double>::infinity();
  for (const auto& [chord, weight] : weights.entries()) {
    if (weight > best_weight) {
      best = chord;
      best_weight = weight;
    }
  }
  return best;
}

// Turns negative zero into plain zero, so a position of -0.0 and one of 0.0 share a key. Flooring
// also puts -0.5 under -1, not under 0.
double floor_key(double x) {
  const double k = std::floor(x);
  return k == 0 ? 0.0 : k;
}

// One output record per input chord: the winner of the chord's key replaces
// its symbol, with the role and fit of its melody pitch class recomputed.
std::vector<SkeletonChord> relabel(std::span<const SkeletonChord> skeleton, std::span<const Note> melody,
                                   double tonic, const OrderedF64Map<std::string>& winners,
                                   double (*key_of)(double position, double length), double length) {
  std::vector<SkeletonChord> out;
  out.reserve(skeleton.size());
  for (std::size_t i = 0; i < skeleton.size(); ++i) {
    const SkeletonChord& chord = skeleton[i];
    // The key function and length must be the ones the winners were built with, or the lookup
    // misses. A chord without a winner, or already carrying the winning symbol, is copied whole
    // with its existing role and fit.
    const std::string* winner = winners.find(key_of(chord.position, length));
    if (winner == nullptr || *winner == chord.chord) {
      out.push_back(chord);
      continue;
    }
    const std::string_view role = detail::tone_role(*winner, tonic, melody_pc(melody, i, tonic));
    SkeletonChord relabelled;
    relabelled.position = chord.position;
    relabelled.isLocked = chord.isLocked;
    relabelled.melodyNoteDuration = chord.melodyNoteDuration;
    relabelled.chord = *winner;
    relabelled.function = std::string(cfl::get_harmonic_function(*winner));
    relabelled.melodyChordTone = std::string(role);
    relabelled.melodyFit = role == "nonChord" ? 0.0 : 1.0;
    out.push_back(std::move(relabelled));
  }
  return out;
}

double window_key(double position, double window) { return floor_key(position / window); }
double beat_key(double position, double /*unused*/) { return floor_key(position); }

// ---- adaptive pace ----

struct Beat {
  // Melody and chord evidence of the notes that start within one beat. The single pitches are kept
  // beside the totals because coverage later tests them against chords of neighbouring spans, not
  // just the beat's own.
  OrderedChordMap weights;
  double total = 0;
  std::vector<std::pair<double, double>> pitches;  // (melody pitch class, weight)
  std::optional<std::string> locked;
  std::optional<Strongest> strongest;
};

struct Span {
  // A run of beats sharing one chord. The beats are keys into the beat map and may lose ascending
  // order through merging; strength and strong_pc always belong together and come from the
  // strongest beat.
  std::string chord;
  std::vector<double> beats;
  double weight = 0;
  double strength = 0;
  double strong_pc = 0;
  bool locked = false;
};

const Beat& beat_at(const OrderedF64Map<Beat>& beats, double key) {
  const Beat* beat = beats.find(key);
  if (beat == nullptr) tsr::panic("set");
  return *beat;
}

const Strongest& strongest_of(const Beat& beat) {
  if (!beat.strongest) tsr::panic("beat exists");
  return *beat.strongest;
}

std::string beat_best(const Beat& beat) {
  std::optional<std::string> best = heaviest(beat.weights);
  if (!best) tsr::panic("nonempty weights");
  return *std::move(best);
}

// Share of the beats' melody weight whose pitch class is a tone of the chord;
// 1 when the beats carry no weight.
double coverage(const OrderedF64Map<Beat>& beats, std::string_view chord, std::span<const double> keys,
                double tonic) {
  double covered = 0;
  double total = 0;
  for (const double key : keys) {
    for (const auto& [pc, weight] : beat_at(beats, key).pitches) {
      total += weight;
      if (is_chord_tone(chord, tonic, pc)) covered += weight;
    }
  }
  // Weightless beats count as fully covered, so the fit rank alone decides their merge. Otherwise,
  // with weights 1 and 0.5 and only the first a chord tone, the share is 1 / 1.5, about 0.67,
  // which passes the 0.6 limit used below.
  if (total <= 0) return 1.0;
  return covered / total;
}

// Merges span `from` into span `into` and removes `from`.
void merge_span(std::vector<Span>& spans, std::size_t from, std::size_t into) {
  Span& target = spans[into];
  Span& source = spans[from];
  target.beats.insert(target.beats.end(), source.beats.begin(), source.beats.end());
  target.weight += source.weight;
  // The target keeps its own chord and lock; only a strictly stronger source replaces its strong
  // note.
  if (target.strength < source.strength) {
    target.strength = source.strength;
    target.strong_pc = source.strong_pc;
  }
  // Must come last: erasing invalidates the references above and shifts later spans down by one
  // index.
  spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(from));
}

// One pass of the short-span merge; true when it merged a span.
bool merge_one_short_span(std::vector<Span>& spans, const OrderedF64Map<Beat>& beats, double tonic) {
  // A span is short when its summed melody duration is below 2, a chord without a duration
  // counting as 1. A neighbour takes it over only if at least 60 percent of its melody weight lies
  // in the neighbour's chord.
  constexpr double kShort = 2.0;
  constexpr double kCover = 0.6;
  if (spans.size() >= 2 && !spans[0].locked && spans[0].weight < kShort && !spans[1].locked) {
    const Span& first = spans[0];
    const std::size_t own = fit_rank(first.chord, tonic, first.strong_pc);
    const std::size_t next = fit_rank(spans[1].chord, tonic, first.strong_pc);
    // A lower rank is a better fit, so the neighbour must suit the strong note at least as well.
    // With tonic 0 and strong note 0, "vi" holds it as third (1) and "I" as root (0), so "vi" may
    // dissolve into "I".
    if (own >= next && coverage(beats, spans[1].chord, first.beats, tonic) >= kCover) {
      merge_span(spans, 0, 1);
      // Returns after a single merge because indices and references are now stale; the caller
      // starts over. Each merge removes a span, so the repetition ends.
      return true;
    }
  }
  for (std::size_t u = 1; u < spans.size(); ++u) {
    const Span& span = spans[u];
    if (span.locked || span.weight >= kShort) continue;
    const std::size_t own = fit_rank(span.chord, tonic, span.strong_pc);
    // The previous span may be locked and still absorb this one, whereas the next span is
    // considered only when unlocked.
    const bool previous_ok = own >= fit_rank(spans[u - 1].chord, tonic, span.strong_pc) &&
                             coverage(beats, spans[u - 1].chord, span.beats, tonic) >= kCover;
    const bool has_next = u + 1 < spans.size();
    if (has_next && !spans[u + 1].locked && own >= fit_rank(spans[u + 1].chord, tonic, span.strong_pc)) {
      // When both neighbours qualify, the previous one wins.
      if (previous_ok) {
        merge_span(spans, u, u - 1);
        return true;
      }
      if (coverage(beats, spans[u + 1].chord, span.beats, tonic) >= kCover) {
        merge_span(spans, u, u + 1);
        return true;
      }
      continue;
    }
    if (previous_ok) {
      merge_span(spans, u, u - 1);
      return true;
    }
  }
  return false;
}

// Joins neighbouring unlocked spans of the same chord, from the last span back.
void join_equal_neighbours(std::vector<Span>& spans) {
  // Runs backwards so that erasing span j leaves the indices still to visit untouched. It is
  // needed when "V" between two "I" spans dissolves into the first and leaves "I" next to "I".
  for (std::size_t j = spans.size(); j-- > 1;) {
    if (!spans[j - 1].locked && !spans[j].locked && spans[j - 1].chord == spans[j].chord) merge_span(spans, j, j - 1);
  }
}

}  // namespace

std::string choose_come_home_winner(std::string_view best, std::optional<std::string_view> locked_chord,
                                    bool has_pitch_class, double strong_pitch_class, double key, double first_key,
                                    double last_key, double tonic, bool is_minor, std::span<const double> scale) {
  if (locked_chord) return std::string(*locked_chord);
  if (!has_pitch_class) return std::string(best);
  const double o = jsmath::js_rem12(strong_pitch_class);
  const double third_interval = is_minor ? 3.0 : 4.0;
  const double home[] = {jsmath::js_rem12(tonic), jsmath::js_rem12(tonic + third_interval), jsmath::js_rem12(tonic + 7)};
  const double u = home[0];
  // The inner test takes the third from the scale when it has one, while the home triad, used at
  // the ends, takes it from the minor flag.
  const double third = scale.size() >= 3 ? jsmath::js_rem12(scale[2]) : home[1];
  const std::string_view home_chord = is_minor ? "i" : "I";
  const bool in_home = o == home[0] || o == home[1] || o == home[2];
  // At either end the home chord wins over any unlocked candidate, however few tones they share.
  if ((key == first_key || key == last_key) && in_home) return std::string(home_chord);
  if (o == u || o == third) {
    const std::span<const double> intervals = detail::intervals_or_major(best);
    std::vector<double> tones;
    for (const double interval : intervals) tones.push_back(jsmath::js_rem12(interval + tonic));
    int shared = 0;
    for (const double h : home) {
      if (std::find(tones.begin(), tones.end(), h) != tones.end()) ++shared;
    }
    const bool rooted_on_tonic = !tones.empty() && tones.front() == u;
    // With tonic 0 in major, "vi" (9, 0, 4) shares 0 and 4 with the home triad and becomes "I",
    // while "IV" (5, 9, 0) shares only 0 and stays. A chord whose first tone is the tonic, such as
    // "I7", also stays.
    if (shared >= 2 && !rooted_on_tonic) return std::string(home_chord);
  }
  return std::string(best);
}

std::vector<SkeletonChord> collapse_to_harmonic_pace(std::span<const SkeletonChord> skeleton,
                                                     std::span<const Note> melody,
                                                     const CollapseContext& context, double tonic,
                                                     double beats_per_bar, double chords_per_bar) {
  // The negated comparisons also catch NaN, which would otherwise reach the division and the keys.
  if (skeleton.empty() || !(beats_per_bar > 0) || !(chords_per_bar > 0))
    return {skeleton.begin(), skeleton.end()};
  // Four beats and two chords per bar give windows of 2 beats, so position 5 falls under key 2.
  const double window = beats_per_bar / chords_per_bar;

  struct Window {
    OrderedChordMap weights;
    std::optional<std::string> locked;
    std::optional<Strongest> strongest;
  };
  OrderedF64Map<Window> windows;
  for (std::size_t i = 0; i < skeleton.size(); ++i) {
    const SkeletonChord& chord = skeleton[i];
    const double key = window_key(chord.position, window);
    if (windows.find(key) == nullptr) windows.set(key, Window{});
    Window* w = windows.find(key);
    if (w == nullptr) tsr::panic("just set");
    add_weight(w->weights, chord.chord, chord_weight(chord));
    // With several locked chords in one window, the last in skeleton order decides.
    if (chord.isLocked) w->locked = chord.chord;
    update_strongest(w->strongest, position_strength(chord.position, beats_per_bar), chord.position,
                     melody_pc(melody, i, tonic));
  }

  double first_key = std::numeric_limits<double>::infinity();
  double last_key = -std::numeric_limits<double>::infinity();
  // The ends are searched for because entries follow the skeleton, which need not begin with the
  // lowest key.
  for (const auto& entry : windows.entries()) {
    first_key = std::fmin(first_key, entry.first);
    last_key = std::fmax(last_key, entry.first);
  }

  OrderedF64Map<std::string> winners;
  for (const auto& [key, w] : windows.entries()) {
    const std::optional<std::string> best = heaviest(w.weights);
    if (!best) continue;
    const std::optional<std::string_view> locked =
        w.locked ? std::optional<std::string_view>(*w.locked) : std::nullopt;
    if (context.comeHome) {
      winners.set(key, choose_come_home_winner(*best, locked, true, w.strongest ? w.strongest->pc : 0, key, first_key,
                                               last_key, tonic, context.isMinor, context.scale));
    } else {
      winners.set(key, locked ? std::string(*locked) : *best);
    }
  }
  return relabel(skeleton, melody, tonic, winners, window_key, window);
}

std::vector<SkeletonChord> collapse_to_adaptive_pace(std::span<const SkeletonChord> skeleton,
                                                     std::span<const Note> melody,
                                                     const CollapseContext& context, double tonic,
                                                     double beats_per_bar) {
  if (skeleton.empty() || !(beats_per_bar > 0)) return {skeleton.begin(), skeleton.end()};

  OrderedF64Map<Beat> beats;
  for (std::size_t i = 0; i < skeleton.size(); ++i) {
    const SkeletonChord& chord = skeleton[i];
    const double key = beat_key(chord.position, 0);
    if (beats.find(key) == nullptr) beats.set(key, Beat{});
    Beat* beat = beats.find(key);
    if (beat == nullptr) tsr::panic("set");
    const double weight = chord_weight(chord);
    const double pc = melody_pc(melody, i, tonic);
    add_weight(beat->weights, chord.chord, weight);
    beat->total += weight;
    beat->pitches.emplace_back(pc, weight);
    if (chord.isLocked) beat->locked = chord.chord;
    update_strongest(beat->strongest, position_strength(chord.position, beats_per_bar), chord.position, pc);
  }

  std::vector<double> keys;
  keys.reserve(beats.size());
  for (const auto& entry : beats.entries()) keys.push_back(entry.first);
  // Spans are built from neighbours in this list, so the keys must ascend. Beats in which no chord
  // starts have no key, and a span can therefore reach across them.
  tsr::stable_sort_by_key_nan_last(keys, [](double k) { return k; });

  std::vector<Span> spans;
  for (const double key : keys) {
    const Beat& beat = beat_at(beats, key);
    const std::string chord = beat.locked ? *beat.locked : beat_best(beat);
    const bool locked = beat.locked.has_value();
    const Strongest& strongest = strongest_of(beat);
    // Lock state is part of the match: a locked "V" beat and an unlocked "V" beat stay separate
    // spans, so the unlocked one can still dissolve without touching the locked one.
    if (!spans.empty() && spans.back().chord == chord && spans.back().locked == locked) {
      Span& span = spans.back();
      span.beats.push_back(key);
      span.weight += beat.total;
      if (strongest.strength > span.strength) {
        span.strength = strongest.strength;
        span.strong_pc = strongest.pc;
      }
      continue;
    }
    spans.push_back(Span{chord, {key}, beat.total, strongest.strength, strongest.pc, locked});
  }

  while (merge_one_short_span(spans, beats, tonic)) join_equal_neighbours(spans);

  OrderedF64Map<std::string> winners;
  // Here the come-home rule compares span indices, not beat keys, so the ends are 0 and size - 1.
  const double last_span = static_cast<double>(spans.size()) - 1;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const Span& span = spans[k];
    const std::string winner =
        context.comeHome && !span.locked
            ? choose_come_home_winner(span.chord, std::nullopt, true, span.strong_pc, static_cast<double>(k), 0,
                                      last_span, tonic, context.isMinor, context.scale)
            : span.chord;
    for (const double key : span.beats) winners.set(key, winner);
  }

  for (const double key : keys) {
    const Beat& beat = beat_at(beats, key);
    // Locked beats need no check: a locked span is never merged into another, so their winner is
    // already the locked chord.
    if (beat.locked) continue;
    const Strongest& strongest = strongest_of(beat);
    std::string* winner = winners.find(key);
    if (winner == nullptr) tsr::panic("set");
    // Runs after the come-home rule and can override it. If the winner is "I" with tonic 0 and the
    // downbeat note is 2, a beat whose heaviest chord is "V" (7, 11, 2) gets "V" back; if its own
    // chord lacks the note too, the winner stays.
    if (strongest.strength >= 0.5 && !is_chord_tone(*winner, tonic, strongest.pc)) {
      std::string own = beat_best(beat);
      if (is_chord_tone(own, tonic, strongest.pc)) *winner = std::move(own);
    }
  }
  return relabel(skeleton, melody, tonic, winners, beat_key, 0);
}

}  // namespace harmony_core::engine::harmonic_skeleton
