/*
 * Re-pitches two harmony voices against a melody by dynamic programming over pairs of pitches. For
 * each position it works out the chord, lists candidate pitches for each voice, keeps the pairs
 * that pass the range, scale, spacing and placement tests, and falls back to the pair already
 * there when none does. A forward pass then adds a score for each pair and for each move between
 * neighbouring pairs, remembering the best predecessor. A backward walk along those links writes
 * the result, so the notes keep their incoming pitches until the whole search is done.
 */
#include "voicing/joint_voicing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "adapter/pitch_arithmetic.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::joint_voicing {

namespace {

using output_adapter_range_policy::VoiceDir;
using Pair = std::pair<double, double>;

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();
constexpr std::size_t kPairCap = 48;
constexpr std::array<double, 5> kPreferredDistances = {3, 4, 7, 8, 9};

using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

// Seconds, the tritone and sevenths. The set is its own mirror image (1 with 11, 2 with 10, 6 with
// itself), so callers may subtract the two pitches in either order.
bool harsh_class(double interval) {
  const double c = pitch_class(interval);
  return c == 1 || c == 2 || c == 6 || c == 10 || c == 11;
}

// Unisons, octaves and fifths with their compounds: 19 semitones reduce to 7. A fourth (5) does
// not count.
bool perfect_class(double interval) {
  const double c = jsmath::js_rem12(std::fabs(interval));
  return c == 0 || c == 7;
}

bool strong_beat(double start) {
  if (!std::isfinite(start) || std::floor(start) != start) return false;
  // The added 4 folds negative starts into the bar: -2 stays -2 after the first remainder, becomes
  // 2, and counts as strong. Beats are counted in groups of four.
  const double b = std::fmod(std::fmod(start, 4.0) + 4.0, 4.0);
  return b == 0 || b == 2;
}

double sign(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

// The ceiling of the pair: below the melody, the lower of the two voices'
// below ceilings; otherwise the above ceiling.
double upper_bound(const JointVoicingContext& c) {
  if (c.placement == "below") {
    return std::min(output_adapter_range_policy::get_voice_max_pitch(c.rangeContext, VoiceDir::Below, 0),
                    output_adapter_range_policy::get_voice_max_pitch(c.rangeContext, VoiceDir::Below, 1));
  }
  return c.rangeContext.harmonyMaxAbove;
}

// The comparisons are strict, so a voice in unison with the melody is refused. An unlisted
// placement puts no limit on the pair.
bool side_holds(std::string_view placement, double low, double high, double melody) {
  if (placement == "above") return low > melody;
  if (placement == "below") return high < melody;
  if (placement == "both") return low < melody && melody < high;
  return true;
}

// The limit of seven semitones is inclusive, and a NaN previous pitch lifts it.
bool within_leap(double candidate, double previous) {
  return std::isnan(previous) || std::fabs(candidate - previous) <= 7;
}

// One search state. The held flags belong to the key because score_move charges for a second hold
// in a row, so two paths reaching the same pair may have different futures and must not be merged.
struct Entry {
  std::size_t key = 0;  // 4 x pair index + 2 x (voice 0 held) + (voice 1 held)
  double score = 0;
  std::size_t back = 0;  // index of the entry at the previous position
};

}  // namespace

ChordPcs resolve_chord_pcs(std::size_t position,
                           std::span<const std::optional<std::vector<double>>> chord_pitch_classes_by_position,
                           double tonic) {
  ChordPcs chord;
  if (position < chord_pitch_classes_by_position.size() && chord_pitch_classes_by_position[position] &&
      !chord_pitch_classes_by_position[position]->empty()) {
    const std::vector<double>& entry = *chord_pitch_classes_by_position[position];
    for (const double x : entry) {
      const double p = pitch_class(x);
      if (!contains(chord.pcs, p)) chord.pcs.push_back(p);
    }
    // Roles go by place in the raw entry, not in the deduplicated `pcs`, so a repeated pitch class
    // cannot shift the third or fifth. A short entry leaves the later roles empty.
    chord.root = pitch_class(entry[0]);
    if (entry.size() >= 2) chord.third = pitch_class(entry[1]);
    if (entry.size() >= 3) chord.fifth = pitch_class(entry[2]);
    return chord;
  }
  chord.root = pitch_class(tonic);
  chord.third = pitch_class(chord.root + 4);
  chord.fifth = pitch_class(chord.root + 7);
  chord.pcs = {chord.root, *chord.third, *chord.fifth};
  return chord;
}

std::vector<double> voice_pitch_candidates(std::span<const double> chord_pcs, bool add_steps,
                                           std::span<const double> scale_pcs, double previous, double lower,
                                           double upper) {
  std::vector<double> out;
  // The chord-tone scan runs only over a finite range, clamped to the keyboard.
  const bool finite = std::isfinite(lower) && std::isfinite(upper);
  const double from = std::max(lower, 0.0);
  const double to = std::min(upper, 127.0);
  // Results are grouped by chord tone, rising within each group. This order matters later, since
  // it settles equal distances when pairs are capped and equal scores in the search.
  for (const double chord_pc : chord_pcs) {
    for (double p = from; finite && p <= to; p += 1) {
      if (pitch_class(p) == chord_pc && !contains(out, p)) out.push_back(p);
    }
  }
  if (add_steps) {
    for (const double step : {-2.0, -1.0, 1.0, 2.0}) {
      const double p = previous + step;
      // Steps are checked against the caller's bounds rather than the keyboard clamp, and they
      // still work when a bound is infinite. A NaN `previous` fails both comparisons and adds
      // nothing.
      if (p >= lower && p <= upper && contains(scale_pcs, pitch_class(p)) && !contains(out, p)) out.push_back(p);
    }
  }
  return out;
}

double score_pair(double low, double high, double melody, double start, const ChordPcs& chord) {
  const double h = pitch_class(melody);
  const double l = pitch_class(low);
  const double u = pitch_class(high);
  // The melody counts as sounding a chord tone too. An absent third or fifth never sounds, so such
  // a chord cannot earn the full-triad bonus, but it is not charged for that tone either.
  const auto sounds = [&](std::optional<double> tone) { return tone && (*tone == l || *tone == u || *tone == h); };
  double score = 0;
  if (strong_beat(start)) {
    if (sounds(chord.root) && sounds(chord.third) && sounds(chord.fifth)) {
      score += 30;
    } else {
      if (chord.third && !sounds(chord.third)) score -= 28;
      if (chord.fifth && !sounds(chord.fifth)) score -= 6;
    }
  }
  if (chord.third && l == *chord.third && u == *chord.third) score -= 8;
  if (l == h) score -= 6;
  if (u == h) score -= 6;
  // Each of the three pairings among low, high and melody can cost 40. For a C major triad with
  // low 60, high 64 and melody 67 on beat 0, no penalty applies and the total is 30.
  if (harsh_class(high - low)) score -= 40;
  if (l != h && harsh_class(low - h)) score -= 40;
  if (u != h && harsh_class(high - h)) score -= 40;
  const double d = high - low;
  double nearest = kPreferredDistances[0];
  for (const double q : kPreferredDistances) {
    if (std::fabs(d - q) < std::fabs(d - nearest)) nearest = q;
  }
  // Two points for each semitone from the closest preferred spacing: a distance of 12 is 3 away
  // from 9 and costs 6.
  score -= 2 * std::fabs(d - nearest);
  return score;
}

double score_move(Pair from, Pair to, double melody_delta, std::pair<bool, bool> held_before) {
  const double d0 = to.first - from.first;
  const double d1 = to.second - from.second;
  double score = 0;
  for (const double d : {d0, d1}) {
    const double a = std::fabs(d);
    // Per voice, a step earns more than a hold, and a leap pays for each semitone beyond two: 7
    // semitones cost 20.
    if (d == 0) score += 4;
    else if (a <= 2) score += 8;
    else score -= 4 * (a - 2);
  }
  if (melody_delta == 0) {
    if (d0 != 0) score += 6;
  } else {
    for (const double d : {d0, d1}) {
      if (d == 0) score += 8;
      else if (sign(d) == -sign(melody_delta)) score += 10;
      else if (sign(d) == sign(melody_delta)) score -= 6;
    }
  }
  // Parallel perfects: both voices move the same way between two perfect intervals. The intervals
  // need not match, so a fifth moving to an octave is charged as well.
  if (d0 != 0 && d1 != 0 && sign(d0) == sign(d1) && perfect_class(from.second - from.first) &&
      perfect_class(to.second - to.first)) {
    score -= 80;
  }
  // A repeated hold loses most of its reward: under a moving melody, the first hold is worth 4 + 8
  // = 12 and the next one 5.
  if (d0 == 0 && held_before.first) score -= 7;
  if (d1 == 0 && held_before.second) score -= 7;
  return score;
}

// Re-chooses both voices' pitches together: the best-scoring path through the
// admissible pitch pairs of every position.
void run_joint_voicing_stage(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
                             const JointVoicingContext& context) {
  if (voice_count != 2 || voices.size() < 2) return;
  auto& notes0 = voices[0].notes;
  auto& notes1 = voices[1].notes;
  const std::size_t n = std::min({notes0.size(), notes1.size(), context.melodyNotes.size()});
  if (n == 0) return;

  const double lower = context.lowerBound;
  const double upper = upper_bound(context);
  std::vector<ChordPcs> chords;
  std::vector<std::vector<Pair>> pairs(n);
  for (std::size_t p = 0; p < n; ++p) {
    const double m = context.melodyNotes[p].pitch;
    // These are the pitches the voices had on entry, not the ones the search will pick. The leap
    // limit and the cap therefore measure distance from the old line; only score_move judges the
    // step between two chosen pairs.
    const double prev0 = p > 0 ? notes0[p - 1].pitch : 0;
    const double prev1 = p > 0 ? notes1[p - 1].pitch : 0;
    const ChordPcs& chord =
        chords.emplace_back(resolve_chord_pcs(p, context.chordPitchClassesByPosition, context.tonic));
    const std::vector<double> c0s =
        voice_pitch_candidates(chord.pcs, p > 0, context.scalePitchClasses, prev0, lower, upper);
    const std::vector<double> c1s =
        voice_pitch_candidates(chord.pcs, p > 0, context.scalePitchClasses, prev1, lower, upper);
    std::vector<Pair>& kept = pairs[p];
    for (const double c0 : c0s) {
      for (const double c1 : c1s) {
        if (!contains(context.scalePitchClasses, pitch_class(c0)) ||
            !contains(context.scalePitchClasses, pitch_class(c1)))
          continue;
        if (p > 0 && (!within_leap(c0, prev0) || !within_leap(c1, prev1))) continue;
        if (!(c0 < c1 && c1 - c0 >= 3)) continue;
        if (!side_holds(context.placement, c0, c1, m)) continue;
        kept.push_back({c0, c1});
      }
    }
    // The cap bounds the work: 48 pairs with four flag combinations give at most 192 states, or
    // 9216 transitions into a later capped position. The stable sort keeps the generation order
    // among equally near pairs.
    if (p > 0 && kept.size() > kPairCap) {
      tsr::stable_sort_by_key_nan_last(
          kept, [&](const Pair& q) { return std::fabs(q.first - prev0) + std::fabs(q.second - prev1); });
      kept.resize(kPairCap);
    }
    // This pair skips the tests above, but it guarantees that every position has at least one
    // state, so the chain of back links is never broken.
    if (kept.empty()) kept.push_back({notes0[p].pitch, notes1[p].pitch});
  }

  std::vector<std::vector<Entry>> entries(n);
  for (std::size_t i = 0; i < pairs[0].size(); ++i) {
    const Pair& q = pairs[0][i];
    entries[0].push_back(
        {4 * i, score_pair(q.first, q.second, context.melodyNotes[0].pitch, context.melodyNotes[0].start, chords[0]),
         0});
  }
  for (std::size_t p = 1; p < n; ++p) {
    const types::Note& mel = context.melodyNotes[p];
    const double melody_delta = mel.pitch - context.melodyNotes[p - 1].pitch;
    std::vector<double> pair_scores;
    pair_scores.reserve(pairs[p].size());
    for (const Pair& q : pairs[p]) pair_scores.push_back(score_pair(q.first, q.second, mel.pitch, mel.start, chords[p]));
    // Maps a state key to its index in `here`. Entries are only appended, so these indices and the
    // `back` links of the next position stay valid.
    std::map<std::size_t, std::size_t> by_key;
    std::vector<Entry>& here = entries[p];
    for (std::size_t e = 0; e < entries[p - 1].size(); ++e) {
      const Entry& prev = entries[p - 1][e];
      const Pair& a = pairs[p - 1][prev.key / 4];
      const std::pair<bool, bool> held_before = {(prev.key & 2) != 0, (prev.key & 1) != 0};
      for (std::size_t j = 0; j < pairs[p].size(); ++j) {
        const Pair& b = pairs[p][j];
        const double score = prev.score + score_move(a, b, melody_delta, held_before) + pair_scores[j];
        // With j = 5, the low voice held and the high voice moved, the key is 20 + 2 = 22; at the
        // next position, 22 / 4 gives pair 5 again and the low bits give the flags.
        const std::size_t key = 4 * j + 2 * (b.first == a.first ? 1 : 0) + (b.second == a.second ? 1 : 0);
        const auto found = by_key.find(key);
        if (found == by_key.end()) {
          by_key.emplace(key, here.size());
          // A later path replaces this one only with a strictly higher score, so ties go to the
          // predecessor met first.
          here.push_back({key, score, e});
        } else if (score > here[found->second].score) {
          here[found->second].score = score;
          here[found->second].back = e;
        }
      }
    }
  }

  const std::vector<Entry>& last = entries[n - 1];
  std::size_t best = last.size();
  double best_score = kMinusInf;
  for (std::size_t e = 0; e < last.size(); ++e) {
    if (last[e].score > best_score) {
      best_score = last[e].score;
      best = e;
    }
  }
  // No final score rose above minus infinity, as when all are NaN, so the voices are left
  // untouched.
  if (best == last.size()) return;
  for (std::size_t p = n; p-- > 0;) {
    const Entry& entry = entries[p][best];
    const Pair& q = pairs[p][entry.key / 4];
    notes0[p].pitch = q.first;
    notes1[p].pitch = q.second;
    best = entry.back;
  }
}

}  // namespace harmony_core::engine::joint_voicing
