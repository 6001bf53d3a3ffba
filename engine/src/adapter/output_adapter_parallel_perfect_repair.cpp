/*
 * Looks at each pair of neighbouring positions and, where parts move in parallel fifths or
 * octaves, re-pitches voices at the later position until none remain or no move helps. A column
 * holds the pitches of all parts at one position; the repair tries chord tones in it, counts the
 * parallels again and keeps the best-ranked trial. Positions run from left to right, so each is
 * judged against its already repaired predecessor. The small functions at the end work out
 * settings from the environment, the preset and the request.
 */
#include "adapter/output_adapter_parallel_perfect_repair.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "adapter/pitch_arithmetic.hpp"
#include "request/vl_stage.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_parallel_perfect_repair {

namespace {

namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;
using rp::VoiceDir;
// Part 0 is the melody, part k + 1 is voice k.
using Column = std::vector<std::optional<double>>;

constexpr double kMinPitch = 0;
constexpr double kMaxPitch = 127;

using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

// A part with no note at j gets an empty slot, so part numbers stay the same in every column.
Column column_at(const std::vector<OutputHarmonyVoice>& voices, std::span<const types::Note> melody, std::size_t j) {
  Column out;
  out.push_back(j < melody.size() ? std::optional<double>(melody[j].pitch) : std::nullopt);
  for (const auto& v : voices)
    out.push_back(j < v.notes.size() ? std::optional<double>(v.notes[j].pitch) : std::nullopt);
  return out;
}

// Pairs of parts moving the same way that stay a (compound) fifth or a
// (compound) octave apart; exact unisons never count.
int parallel_count(const Column& before, const Column& after) {
  int count = 0;
  for (std::size_t x = 0; x < before.size(); ++x) {
    for (std::size_t y = x + 1; y < before.size(); ++y) {
      if (!before[x] || !before[y] || !after[x] || !after[y]) continue;
      const double dx = *after[x] - *before[x];
      const double dy = *after[y] - *before[y];
      // A part that stays put or moves the opposite way makes no parallel.
      const bool same_way = (dx > 0 && dy > 0) || (dx < 0 && dy < 0);
      if (!same_way) continue;
      const double ib = std::fabs(*before[x] - *before[y]);
      const double ia = std::fabs(*after[x] - *after[y]);
      const double cb = jsmath::js_rem12(ib);
      const double ca = jsmath::js_rem12(ia);
      // Melody 67 to 69 over a voice 60 to 62 counts, with 7 both times; 72 to 74 over the same
      // voice counts as an octave. The tests for nonzero ib and ia keep unisons out, since their
      // remainder is 0 too.
      if ((cb == 7 && ca == 7) || (ib != 0 && cb == 0 && ia != 0 && ca == 0)) ++count;
    }
  }
  return count;
}

using pitch_arithmetic::semitone_class;

// Whether a part other than `self` holds pitch class pc.
bool other_holds(const Column& col, std::size_t self, double pc) {
  for (std::size_t k = 0; k < col.size(); ++k)
    if (k != self && col[k] && pitch_class(*col[k]) == pc) return true;
  return false;
}

struct Best {
  std::size_t voice = 0;
  double pitch = 0;
  bool crossing = false;
  int count = 0;
  int bonus = 0;
  double move = 0;
};

// Ranks by no crossing, then fewest parallels, then supplying a missing third, then the shortest
// move. A full tie returns false, so the candidate found first stays.
bool better(const Best& a, const Best& b) {
  if (a.crossing != b.crossing) return !a.crossing;
  if (a.count != b.count) return a.count < b.count;
  if (a.bonus != b.bonus) return a.bonus > b.bonus;
  return a.move < b.move;
}

// The chord tones near p that voice v may take: its previous pitch first,
// then every octave of each chord pitch class within 12 semitones of p.
std::vector<double> candidates(const std::vector<double>& pcs, std::optional<double> prev, double p, double floor,
                               double ceiling) {
  std::vector<double> out;
  const auto add = [&](double x) {
    if (!contains(out, x)) out.push_back(x);
  };
  // The previous pitch is not held to the 12-semitone window around p; repeating it removes the
  // voice's motion and with it the parallel.
  if (prev && contains(pcs, pitch_class(*prev)) && *prev >= floor && *prev <= ceiling) add(*prev);
  if (std::isnan(floor) || std::isnan(ceiling)) return out;
  const double lo = std::max({floor, p - 12, kMinPitch});
  const double hi = std::min({ceiling, p + 12, kMaxPitch});
  // Each walk starts at the first pitch of the class at or above lo: for lo = 48 and class 7, -41
  // folds to 7 and gives 55.
  for (const double pc : pcs)
    for (double x = lo + pitch_class(pc - lo); x <= hi; x += 12) add(x);
  return out;
}

struct Position {
  std::vector<double> pcs;
  double root = 0;
  std::optional<double> third;
};

void repair_position(std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count,
                     const ParallelPerfectRepairArgs& args, std::size_t i, const Position& pos) {
  // Column slot v + 1 belongs to voice v; slot 0 is the melody.
  const Column before = column_at(voices, args.melody_notes, i - 1);
  Column current = column_at(voices, args.melody_notes, i);
  // The lowest voice, lower index first on equal pitches; fixed for the position.
  std::optional<std::size_t> lowest;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    if (!current[v + 1]) continue;
    if (!lowest || tsr::nan_last_less(*current[v + 1], *current[*lowest + 1])) lowest = v;
  }
  int count = parallel_count(before, current);
  const std::optional<double> m = current[0];
  // Each sweep applies one move that strictly lowers count. The cap is voice_count + 2 sweeps,
  // five for three voices, written so that the subtraction runs only once sweep is at least 2.
  for (std::size_t sweep = 0; count > 0 && (sweep < 2 || sweep - 2 < voice_count); ++sweep) {
    // Passing the column size as self excludes no part, so a third in the melody also counts as
    // present.
    const bool third_needed = args.prefer_chord_third && pos.third && !other_holds(current, current.size(), *pos.third);
    std::optional<Best> best;
    for (std::size_t v = voices.size(); v-- > 0;) {
      if (!current[v + 1]) continue;
      const double p = *current[v + 1];
      if (!std::isfinite(p)) continue;
      // The lowest voice is left alone while it carries the root, so the repair does not take the
      // root out of the bass.
      if (lowest == v && pitch_class(p) == pos.root) continue;
      // The ceiling follows where the note actually lies, not the voice's nominal side; without a
      // melody pitch it is treated as above.
      const bool below = m && *m > p;
      const double ceiling = rp::get_voice_max_pitch(args.range_context, below ? VoiceDir::Below : VoiceDir::Above, v);
      const bool holds_third = pos.third && pitch_class(p) == *pos.third;
      const bool third_elsewhere = pos.third && other_holds(current, v + 1, *pos.third);
      const bool nominal_above = rp::get_voice_dir(args.range_context, v) == VoiceDir::Above;
      for (const double c : candidates(pos.pcs, before[v + 1], p, args.min_pitch, ceiling)) {
        if (c == p) continue;
        bool clash = false;
        for (std::size_t k = 0; k < current.size() && !clash; ++k)
          if (k != v + 1 && current[k]) clash = c == *current[k] || semitone_class(c, *current[k]);
        if (clash) continue;
        if (c < args.min_pitch || c > ceiling) continue;
        // A voice holding the chord's only third may move just to another octave of it.
        if (holds_third && pitch_class(c) != *pos.third && !third_elsewhere) continue;
        bool crossing = false;
        // Level 0 ignores the melody side, 1 lets a crossing candidate through but ranks it last,
        // and 2 or more refuses it. A voice already on the wrong side is not counted as crossing.
        if (args.side_keeping != 0 && m) {
          if (nominal_above && p > *m) crossing = c <= *m;
          else if (!nominal_above && p < *m) crossing = c >= *m;
          if (crossing && args.side_keeping >= 2) continue;
        }
        // The trial is made in the shared column and undone at once, because the next candidates
        // are tested against the same column.
        current[v + 1] = c;
        const int trial = parallel_count(before, current);
        current[v + 1] = p;
        if (trial >= count) continue;
        const int bonus = third_needed && pitch_class(c) == *pos.third ? 1 : 0;
        const Best cand{v, c, crossing, trial, bonus, std::fabs(c - p)};
        if (!best || better(cand, *best)) best = cand;
      }
    }
    if (!best) return;
    // Voices and column are updated together so that the next sweep counts from the pitches really
    // in place.
    voices[best->voice].notes[i].pitch = best->pitch;
    current[best->voice + 1] = best->pitch;
    count = best->count;
  }
}

}  // namespace

void run_parallel_perfect_repair_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count,
                                      const ParallelPerfectRepairArgs& args) {
  // Gate: switched on, a melody, two voices and chord pitch classes to move to.
  if (!args.enabled || args.melody_notes.empty() || voice_count < 2 || !args.chord_pitch_classes) return;
  std::size_t L = args.melody_notes.size();
  for (const auto& v : voices) L = std::min(L, v.notes.size());
  if (L < 2) return;
  const auto& chords = *args.chord_pitch_classes;
  // Position 0 has no predecessor and is left as it is; a position without chord tones is skipped,
  // but still serves as the predecessor of the next.
  for (std::size_t i = 1; i < L; ++i) {
    if (i >= chords.size() || chords[i].empty()) continue;
    Position pos;
    for (const double x : chords[i]) pos.pcs.push_back(pitch_class(x));
    const auto& roots = args.chord_roots;
    // Without a root for this position, the first listed chord tone stands in.
    pos.root = roots && i < roots->size() && (*roots)[i] ? pitch_class(*(*roots)[i]) : pos.pcs.front();
    for (const double pc : pos.pcs) {
      // Adding 12 keeps the difference positive: root 9 and class 0 give 3, a minor third. The
      // first match in chord order is taken.
      const double above_root = jsmath::js_rem12(pc - pos.root + 12);
      if (above_root == 3 || above_root == 4) {
        pos.third = pc;
        break;
      }
    }
    repair_position(voices, voice_count, args, i, pos);
  }
}

// The variable is read on the first call and the answer kept for the life of the process, so later
// changes have no effect. Only the exact value "1" switches this off.
bool close_harmony_parallel_break_enabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("QV_NO_CLOSE_PARALLEL_BREAK");
    return !(v != nullptr && std::string_view(v) == "1");
  }();
  return enabled;
}

bool is_close_harmony_parallel_break_preset(std::optional<std::string_view> preset) {
  return preset && *preset == "close-harmony";
}

// Returns 0 with the lane off, 1 with it on, and 2 when both sides are on and either the stage
// flag is set or the voice-leading stage resolves to run. The stage is resolved only if the flag
// has not already decided.
std::uint8_t effective_parallel_side(const input_adapter::OracleInput& request) {
  using input_adapter::lane_on;
  if (!lane_on(request.parallel_side_lane)) return 0;
  if (!lane_on(request.parallel_both_sides)) return 1;
  return lane_on(request.parallel_side_for_stage) || voice_leading_stage::resolve(request).run ? 2 : 1;
}

}  // namespace harmony_core::engine::output_adapter_parallel_perfect_repair
