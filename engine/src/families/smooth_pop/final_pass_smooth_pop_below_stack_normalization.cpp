/*
 * Repairs, column by column, the pitches of the voices below the melody. A column is first sorted
 * and rid of close clashes, then pulled onto the current chord, then given chord tones it lacks,
 * and finally searched for clashes again. Moves go through place_first, which writes the first
 * candidate that can_place_candidate accepts and otherwise leaves the pitch alone. That test
 * compares a voice with its neighbours by position, so belowVoiceIndices must run from highest to
 * lowest and the column must be sorted before a move. Ctx holds the settings of one call, while
 * the voices are changed in place.
 */
#include "families/smooth_pop/final_pass_smooth_pop_below_stack_normalization.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "adapter/latest_started.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::final_pass_smooth_pop_below_stack_normalization {
namespace {

namespace rp = output_adapter_range_policy;
using pitch_arithmetic::pitch_class;

bool has_note(const Voices& voices, std::size_t v, std::size_t c) {
  return v < voices.size() && c < voices[v].notes.size();
}

// The melody pitch heard with note c of voice v.
double melody_at(const Ctx& ctx, const Voices& voices, std::size_t v, std::size_t c) {
  // Matching by index comes first; past the end of the melody the note with the nearest start is
  // used, and the lower index wins a tie. The melody must not be empty, which can_place_candidate
  // tests before calling.
  if (c < ctx.melodyNotes.size()) return ctx.melodyNotes[c].pitch;
  const double start = voices[v].notes[c].start;
  std::size_t best = 0;
  for (std::size_t i = 1; i < ctx.melodyNotes.size(); ++i)
    if (std::fabs(ctx.melodyNotes[i].start - start) < std::fabs(ctx.melodyNotes[best].start - start)) best = i;
  return ctx.melodyNotes[best].pitch;
}

// Candidates of pitch class `pc` in the octaves around x, nearest first.
std::vector<double> octave_candidates(std::span<const double> classes, double x) {
  std::vector<double> out;
  const double octave = std::floor(x / 12);
  for (const double pc : classes)
    for (int n = -2; n <= 2; ++n) pitch_arithmetic::add_unique(out, pc + 12 * (octave + n));
  // For x 50 and class 7 the octave is 4, giving 31, 43, 55, 67 and 79, sorted to 55, 43, 67, 31,
  // 79. The stable sort lets classes listed first win equal distances.
  std::stable_sort(out.begin(), out.end(),
                   [x](double a, double b) { return std::fabs(a - x) < std::fabs(b - x); });
  return out;
}

// Sets voice v (position k) to the first candidate the placement test accepts.
bool place_first(Voices& voices, const Ctx& ctx, std::size_t k, std::size_t c, std::span<const double> candidates) {
  const std::size_t v = ctx.belowVoiceIndices[k];
  for (const double x : candidates) {
    if (!can_place_candidate(voices, ctx, v, k, c, x)) continue;
    voices[v].notes[c].pitch = x;
    return true;
  }
  return false;
}

struct Triad {
  double root = 0;
  double third = 0;
  double fifth = 0;
};

// Whether a chord state names a root and a quality.
bool names_triad(const output_adapter_chord_metadata::MetaChordState& state) {
  return chord_metadata::chord_root_interval(state.chord) && chord_metadata::chord_quality(state.chord);
}

// The triad of the latest chord state by t that names one (the last in list
// order among equal times; an untimed state counts as time 0). `known` is
// the states' table, read when their times ascend.
std::optional<Triad> triad_at(const SmoothPopBelowStackNormalizationArgs& args,
                              const latest_started::LatestStarted& known, double t) {
  using State = output_adapter_chord_metadata::MetaChordState;
  const State* state = [&]() -> const State* {
    if (known.ascending()) {
      // A NaN time finds no chord, the same result the scan below gives because its comparison
      // with t fails.
      if (std::isnan(t)) return nullptr;
      const auto k = known.latest_by(t);
      return k ? &args.chordStates[*k] : nullptr;
    }
    const State* found = nullptr;
    double best = -std::numeric_limits<double>::infinity();
    for (const auto& st : args.chordStates) {
      const double time = st.position.value_or(0);
      // An equal time passes this test, so the later of two equal entries wins. The list may be
      // out of order here, which is why the scan runs to the end.
      if (!(time <= t) || !names_triad(st) || time < best) continue;
      found = &st;
      best = time;
    }
    return found;
  }();
  if (state == nullptr) return std::nullopt;
  const double root = pitch_class(*chord_metadata::chord_root_interval(state->chord) + args.tonic.value_or(0));
  const std::string_view quality = *chord_metadata::chord_quality(state->chord);
  double third = 4;
  double fifth = 7;
  if (quality == "diminished") third = 3, fifth = 6;
  else if (quality == "augmented") fifth = 8;
  else if (quality == "minor") third = 3;
  return Triad{root, pitch_class(root + third), pitch_class(root + fifth)};
}

// Moves off-chord voices to the nearest chord tone that passes the placement test, working from
// the top voice down. A voice with no acceptable candidate keeps its off-chord pitch.
void pull_onto_triad(Voices& voices, const Ctx& ctx, std::size_t c, const Triad& triad) {
  const double classes[3] = {triad.root, triad.third, triad.fifth};
  for (std::size_t k = 0; k < ctx.belowVoiceIndices.size(); ++k) {
    const std::size_t v = ctx.belowVoiceIndices[k];
    if (!has_note(voices, v, c)) continue;
    const double x = voices[v].notes[c].pitch;
    const double pc = pitch_class(x);
    if (pc == triad.root || pc == triad.third || pc == triad.fifth) continue;
    place_first(voices, ctx, k, c, octave_candidates(classes, x));
    sort_below_at(voices, ctx.belowVoiceIndices, c);
  }
}

void supply_missing_tones(Voices& voices, const Ctx& ctx, std::size_t c, const Triad& triad) {
  const std::size_t count = ctx.belowVoiceIndices.size();
  if (count < 3) return;
  struct Group {
    double pc;
    std::vector<std::size_t> positions;
  };
  std::vector<Group> groups;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t v = ctx.belowVoiceIndices[k];
    if (!has_note(voices, v, c)) continue;
    const double pc = pitch_class(voices[v].notes[c].pitch);
    auto g = std::find_if(groups.begin(), groups.end(), [pc](const Group& x) { return x.pc == pc; });
    if (g == groups.end()) groups.push_back({pc, {k}});
    else g->positions.push_back(k);
  }
  // Gathers the positions whose pitch class more than one voice held on entry; a voice that alone
  // carried its class is not offered.
  std::vector<std::size_t> movable;
  for (const Group& g : groups)
    if (g.positions.size() >= 2)
      for (const std::size_t k : g.positions)
        if (std::find(movable.begin(), movable.end(), k) == movable.end()) movable.push_back(k);
  const double middle = static_cast<double>(count - 1) / 2;
  const std::size_t lowest = count - 1;
  std::stable_sort(movable.begin(), movable.end(), [&](std::size_t a, std::size_t b) {
    // The lowest voice goes last and the others by closeness to the middle, which keeps the bass
    // in place while another voice can move. With four voices, the top two sharing one class and
    // the bottom two another, the order is 1, 2, 0, 3.
    if ((a == lowest) != (b == lowest)) return b == lowest;
    return std::fabs(static_cast<double>(a) - middle) < std::fabs(static_cast<double>(b) - middle);
  });

  for (const double m : {triad.root, triad.third, triad.fifth}) {
    if (std::any_of(groups.begin(), groups.end(), [m](const Group& g) { return g.pc == m; })) continue;
    for (const std::size_t h : movable) {
      const std::size_t v = ctx.belowVoiceIndices[h];
      if (!has_note(voices, v, c)) continue;
      const double one[1] = {m};
      // The first voice that can reach the missing class takes it; if none can, the chord stays
      // incomplete.
      if (!place_first(voices, ctx, h, c, octave_candidates(one, voices[v].notes[c].pitch))) continue;
      sort_below_at(voices, ctx.belowVoiceIndices, c);
      break;
    }
  }
}

}  // namespace

// Pitches alone are exchanged, while starts and other note data stay with their voice. Pitches 48,
// 55, 52 come back as 55, 52, 48.
void sort_below_at(Voices& voices, std::span<const std::size_t> below, std::size_t c) {
  std::vector<double> pitches;
  for (const std::size_t v : below)
    if (has_note(voices, v, c)) pitches.push_back(voices[v].notes[c].pitch);
  std::stable_sort(pitches.begin(), pitches.end(), [](double a, double b) { return a > b; });
  std::size_t next = 0;
  for (const std::size_t v : below)
    if (has_note(voices, v, c)) voices[v].notes[c].pitch = pitches[next++];
}

bool can_place_candidate(const Voices& voices, const Ctx& ctx, std::size_t v, std::size_t k, std::size_t c, double x) {
  if (!has_note(voices, v, c) || ctx.melodyNotes.empty()) return false;
  const double m = melody_at(ctx, voices, v, c);
  if (x >= m) return false;
  if (x < (static_cast<double>(v) == ctx.bassVoiceIdx ? ctx.harmonyMinPitchBass : ctx.harmonyMinPitchUpper))
    return false;
  if (x > rp::get_voice_max_pitch(ctx.rangeContext, rp::get_voice_dir(ctx.rangeContext, v), v)) return false;
  if (ctx.scaleSet && !pitch_arithmetic::contains(*ctx.scaleSet, pitch_class(x))) return false;
  const double d = std::fabs(x - m);
  const double r = jsmath::js_rem12(d);
  // Semitones are refused in any octave, whole tones just within 5. Under a melody of 72, pitch 59
  // fails at distance 13 and 70 fails at 2, while 58 passes this test at 14.
  if (r == 1 || r == 11 || (d <= 5 && (r == 2 || r == 10))) return false;
  const auto& below = ctx.belowVoiceIndices;
  if (k > 0 && has_note(voices, below[k - 1], c) && x >= voices[below[k - 1]].notes[c].pitch) return false;
  if (k + 1 < below.size() && has_note(voices, below[k + 1], c) && voices[below[k + 1]].notes[c].pitch >= x)
    return false;
  // Voices above the melody are checked as well. This test is stricter than the one that selects
  // pairs for repair: 43 and 56, a semitone plus an octave apart, block a placement but are not
  // themselves repaired.
  for (std::size_t w = 0; w < ctx.voiceCount; ++w) {
    if (w == v || !has_note(voices, w, c)) continue;
    const double y = voices[w].notes[c].pitch;
    const double g = std::fabs(x - y);
    const double gr = jsmath::js_rem12(g);
    if (x == y || gr == 1 || gr == 11 || (std::min(x, y) <= 55 && g <= 2)) return false;
  }
  return true;
}

void repair_problem_pairs_at(Voices& voices, const Ctx& ctx, std::size_t c) {
  const auto& below = ctx.belowVoiceIndices;
  sort_below_at(voices, below, c);
  if (below.size() < 2) return;
  // Offsets are tried in list order. Thirds, fourths and fifths come before octaves and steps, and
  // within these smaller intervals the widening direction goes first: down for the lower voice, up
  // for the upper one.
  static constexpr double kLowerMoves[] = {-3, 3, -4, 4, -5, 5, -7, 7, 12, -12, -2, 2, -1, 1};
  static constexpr double kUpperMoves[] = {3, -3, 4, -4, 5, -5, 7, -7, 12, -12, 2, -2, 1, -1};
  // A move can open room for a pair that failed earlier in the same sweep, hence the repeats; the
  // limit bounds the work.
  for (int sweep = 0; sweep < 3; ++sweep) {
    bool moved = false;
    for (std::size_t j = 0; j + 1 < below.size(); ++j) {
      if (!has_note(voices, below[j], c)) continue;
      for (std::size_t k = j + 1; k < below.size(); ++k) {
        if (!has_note(voices, below[k], c)) continue;
        // Read afresh for each pair, because a move and the sort after it may change either pitch.
        const double d = voices[below[j]].notes[c].pitch;
        const double b = voices[below[k]].notes[c].pitch;
        const double g = std::fabs(d - b);
        const double r = jsmath::js_rem12(g);
        // With 55 and 53 the gap of 2 in the low register qualifies, and the lower voice is first
        // tried at 50. At 62 and 60 the same gap is kept.
        if (!(g <= 8 && (r == 1 || r == 11 || (std::min(d, b) <= 55 && g <= 2)))) continue;
        std::vector<double> lower;
        for (const double o : kLowerMoves) lower.push_back(b + o);
        bool placed = place_first(voices, ctx, k, c, lower);
        if (!placed) {
          std::vector<double> upper;
          for (const double o : kUpperMoves) upper.push_back(d + o);
          placed = place_first(voices, ctx, j, c, upper);
        }
        moved = moved || placed;
        sort_below_at(voices, below, c);
      }
    }
    if (!moved) break;
  }
}

void apply_smooth_pop_below_stack_normalization(Voices& voices, std::size_t voice_count,
                                                const SmoothPopBelowStackNormalizationArgs& args) {
  // Keeps the voices below the melody ordered, on the triad, complete and free of clashing pairs.
  const std::size_t n = std::min(voice_count, voices.size());
  if (n < 3 || args.melodyNotes.empty()) return;
  Ctx ctx;
  if (args.placement == "below") {
    for (std::size_t v = 0; v < n; ++v) ctx.belowVoiceIndices.push_back(v);
  } else if (args.placement == "both") {
    const double a = args.aboveVoiceCount.value_or(1);
    // A NaN or negative count becomes 0 and a fraction is cut before the cast to an index. With 4
    // voices and a count of 1.8 the below voices are 1, 2 and 3.
    const double s = std::isnan(a) || a < 0 ? 0 : std::trunc(a);
    if (s >= static_cast<double>(n)) return;
    for (std::size_t v = static_cast<std::size_t>(s); v < n; ++v) ctx.belowVoiceIndices.push_back(v);
  } else {
    return;
  }
  if (ctx.belowVoiceIndices.size() < 2) return;
  std::size_t columns = std::numeric_limits<std::size_t>::max();
  // Columns end with the shortest below voice. Voices above may end earlier, which has_note covers
  // when they are compared.
  for (const std::size_t v : ctx.belowVoiceIndices) columns = std::min(columns, voices[v].notes.size());
  if (columns == 0) return;
  // An empty scale leaves the set absent, which turns the scale test off rather than refusing
  // every pitch.
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    std::vector<double> set;
    for (const double x : *args.scalePitchClasses) pitch_arithmetic::add_unique(set, x);
    ctx.scaleSet = std::move(set);
  }
  ctx.melodyNotes = args.melodyNotes;
  ctx.rangeContext = args.rangeContext;
  ctx.bassVoiceIdx = args.bassVoiceIdx;
  ctx.harmonyMinPitchBass = args.harmonyMinPitchBass;
  ctx.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
  ctx.voiceCount = n;

  const auto& states = args.chordStates;
  const latest_started::LatestStarted known(
      states.size(), [&](std::size_t i) { return states[i].position.value_or(0); },
      [&](std::size_t i) { return names_triad(states[i]); });
  for (std::size_t c = 0; c < columns; ++c) {
    repair_problem_pairs_at(voices, ctx, c);
    if (args.chordStates.empty()) {
      repair_problem_pairs_at(voices, ctx, c);
      continue;
    }
    const std::size_t first = ctx.belowVoiceIndices.front();
    if (has_note(voices, first, c)) {
      if (const std::optional<Triad> triad = triad_at(args, known, voices[first].notes[c].start + 0.01)) {
        pull_onto_triad(voices, ctx, c, *triad);
        supply_missing_tones(voices, ctx, c, *triad);
      }
    }
    // Chord moves may have opened room for pairs that the first repair could not solve.
    repair_problem_pairs_at(voices, ctx, c);
  }
}

}  // namespace harmony_core::engine::final_pass_smooth_pop_below_stack_normalization
