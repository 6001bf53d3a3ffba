/*
 * Closes gaps wider than an octave between neighbouring upper voices by moving stretches of one
 * part down twelve semitones. The entry function copies the voices into parts, builds a context
 * and hands both to the search, which collects the notes bordering wide gaps, joins them into runs
 * and tries windows around each run. A window is kept only if its trial passes a chain of checks
 * built on the measuring functions for motion, placement, six-fours and sonorities. Some checks
 * compare with the state after earlier accepted windows, others with the untouched input. Accepted
 * windows lock their notes and refresh the measurements, so the order of runs affects the result.
 */
#include "families/full_chords/output_adapter_full_chords_vl1_voicing/hp7a_spacing.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "voicing/sonority_fit.hpp"
#include "request/defaults.hpp"
#include "request/input_adapter.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing::hp7a_spacing {

using namespace song_model;

namespace {

// Fills the size field of motion keys other than parallel fifths, so that those events match by
// place, kind and interval class whatever their compound size.
constexpr std::uint64_t kNoSize = std::numeric_limits<std::uint64_t>::max();

std::optional<std::size_t> lowest_line(const std::vector<std::optional<double>>& row) {
  std::optional<std::size_t> best;
  for (std::size_t l = 0; l < row.size(); ++l)
    if (row[l] && (!best || *row[l] < *row[*best])) best = l;
  return best;
}
std::optional<std::size_t> highest_line(const std::vector<std::optional<double>>& row) {
  std::optional<std::size_t> best;
  for (std::size_t l = 0; l < row.size(); ++l)
    if (row[l] && (!best || *row[l] > *row[*best])) best = l;
  return best;
}

// Saturating conversion of a count given as a float.
std::uint64_t to_count(double x) {
  // Written as a negated test so that NaN also becomes 0, along with zero and negative values.
  if (!(x > 0)) return 0;
  // The bound is 2^64. Casting a double that large to the integer type is undefined, so it is
  // clamped first.
  if (x >= 1.8446744073709552e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

}  // namespace

bool enabled_from_env() { return !defaults::switches::no_hp7a_spacing(); }

// The scope test comes first, so a lane given in the request cannot switch the pass on for another
// preset, placement or voice count. Inside that scope the request's lane wins in both directions
// over the default switch.
bool resolve(const input_adapter::OracleInput& request) {
  if (request.preset != "basic-triads" || !request.placement || *request.placement != "both" ||
      request.voiceCount != 3.0)
    return false;
  if (request.hp7a_spacing_lane) return *request.hp7a_spacing_lane;
  return enabled_from_env();
}

// Compares every pair of lines across each two consecutive onsets and counts the perfect intervals
// they move into. Besides the totals it records each counted event under its place, so two
// versions of the parts can be compared spot by spot. Fewer than two onsets give all zeros.
Motion motion(const Timeline& tl) {
  Motion out;
  if (tl.sounding.size() < 2) return out;
  const std::size_t L = tl.sounding.front().size();
  for (std::size_t r = 1; r < tl.sounding.size(); ++r) {
    const auto& r0 = tl.sounding[r - 1];
    const auto& r1 = tl.sounding[r];
    for (std::size_t a = 0; a + 1 < L; ++a)
      for (std::size_t b = a + 1; b < L; ++b) {
        if (!(r0[a] && r0[b] && r1[a] && r1[b])) continue;
        // Line a goes from O to P and line b from Q to S.
        const double O = *r0[a], P = *r1[a], Q = *r0[b], S = *r1[b];
        // Both lines must change pitch. A held or repeated note in either one means there is no
        // motion to judge.
        if (P == O || S == Q) continue;
        const long long V = round_int(std::fabs(P - S));
        // V keeps the compound size while v folds it into one octave: a twelfth has V = 19 and v =
        // 7 and is treated as a fifth. Unisons and octaves both give v = 0.
        const long long v = V % 12;
        if (v != 0 && v != 7) continue;
        const long long X = round_int(std::fabs(O - Q)) % 12;
        const bool similar = (P - O > 0) == (S - Q > 0);
        int kind = 0;
        // The same interval class before and after is kind 0 in similar motion and kind 1 in
        // contrary motion. For example 67 over 60 moving to 69 over 50 goes from 7 to 19
        // semitones, both class 7, with lines moving apart, so it is kind 1. Kind 2 is a perfect
        // interval reached from a different class in similar motion; the same arrival in contrary
        // motion is not counted.
        if ((X == 0 || X == 7) && X == v) kind = similar ? 0 : 1;
        else if (similar) kind = 2;
        else continue;
        // The upper line is decided at the arrival. If the lines arrive on a unison, their order
        // at the previous onset decides.
        const bool a_upper = P > S || (P == S && O > Q);
        const double upper_move = a_upper ? P - O : S - Q;
        MotionKey key{r - 1, a, b, kind, static_cast<int>(v), kNoSize};
        if (kind == 0 && v == 0) {
          ++out.parallel_octaves;
          if (a == 0) ++out.parallel_octaves_with_melody;
        } else if (kind == 0) {
          ++out.parallel_fifths;
          if (a == 0) ++out.parallel_fifths_with_melody;
          ++out.fifths_by_size[V];
          // Only parallel fifths carry their real size in the key, so a fifth that becomes a
          // twelfth at the same place (7 to 19) shows up as a new event.
          key.size = static_cast<std::uint64_t>(V);
        } else if (kind == 1) {
          ++out.contrary_perfects;
        } else {
          // A hidden perfect counts only when the upper line moves more than two semitones. The
          // continue also skips the event record below, so stepwise cases leave no trace in the
          // totals or in the map.
          if (!(std::fabs(upper_move) > 2)) continue;
          ++out.hidden_perfects;
          if (a == 0 && lowest_line(r0) == b && lowest_line(r1) == b) ++out.hidden_melody_bass;
          // True when the two lines are the lowest and highest sounding ones of a row. It must
          // hold at both onsets for the event to count as an outer one.
          const auto outer = [&](const auto& row) {
            const auto lo = lowest_line(row), hi = highest_line(row);
            return (lo == a && hi == b) || (lo == b && hi == a);
          };
          if (outer(r0) && outer(r1)) ++out.hidden_outer;
        }
        ++out.events[key];
      }
  }
  return out;
}

// Adds up only the increases, key by key, so an event removed in one place does not offset one
// created in another. With one event at place A before and one at place B now, the result is 1
// although the totals are equal. A null old map counts every fresh event of the kind.
std::uint64_t place_excess(const std::map<MotionKey, std::uint64_t>& fresh,
                           const std::map<MotionKey, std::uint64_t>* old, int kind) {
  std::uint64_t sum = 0;
  for (const auto& [key, count] : fresh) {
    if (key.kind != kind) continue;
    std::uint64_t before = 0;
    if (old) {
      const auto it = old->find(key);
      if (it != old->end()) before = it->second;
    }
    if (count > before) sum += count - before;
  }
  return sum;
}

// Gives one flag per melody note, in melody order, so the result can be indexed by melody
// position.
std::vector<bool> wide_flags(std::span<const types::Note> melody, const Parts& parts) {
  std::vector<bool> out;
  for (const auto& m : melody) {
    std::vector<double> ps{m.pitch};
    for (const double p : sounding_pitches(parts, m.start)) ps.push_back(p);
    std::sort(ps.begin(), ps.end(), higher_first);
    bool wide = false;
    // The bound k + 2 leaves out the gap above the lowest voice. Pitches 76, 60, 55, 40 are wide
    // because of the 16 at the top, while 72, 64, 60, 40 are not, since the 20 lies above the
    // bass. A gap of exactly 12 is not wide, and fewer than three pitches never are.
    for (std::size_t k = 0; ps.size() >= 3 && k + 2 < ps.size(); ++k) wide = wide || ps[k] - ps[k + 1] > 12;
    out.push_back(wide);
  }
  return out;
}

// Relies on the order of the parts: the first `above` of them belong over the melody and the rest
// under it.
PlacementStats placement(std::span<const types::Note> melody, const Parts& parts, std::size_t above,
                         std::size_t below) {
  PlacementStats s;
  if (parts.empty()) {
    s.well_placed = above == 0 && below == 0 ? melody.size() : 0;
    return s;
  }
  for (std::size_t i = 0; i < melody.size(); ++i) {
    std::size_t up = 0, down = 0, level = 0, silent = 0;
    const double m = melody[i].pitch;
    for (std::size_t j = 0; j < parts.size(); ++j) {
      const bool upper = j < above;
      const auto w = sounding_pitch(parts[j], melody[i].start);
      if (!w) {
        // A silent part is not on the wrong side, but it keeps this melody note from counting as
        // well placed.
        ++silent;
        continue;
      }
      if (*w > m) {
        ++up;
        if (!upper) ++s.wrong_side;
      } else if (*w < m) {
        ++down;
        if (upper) ++s.wrong_side;
      } else {
        // A unison with the melody is treated the same way: no wrong side, yet not well placed.
        ++level;
      }
      if (i > 0) {
        const auto w0 = sounding_pitch(parts[j], melody[i - 1].start);
        if (w0) {
          const double m0 = melody[i - 1].pitch;
          // An overlap crosses in time instead of at one onset. With the melody going 60 to 67 and
          // an upper part 64 to 69, the part is above the melody both times, but its earlier 64
          // lies below the new 67, so it counts.
          const bool overlap = upper ? (*w < m0 || *w0 < m) : (*w > m0 || *w0 > m);
          if (overlap) {
            ++s.overlaps;
            s.overlap_keys.insert({i, j});
          }
        }
      }
    }
    if (up == above && down == below && level == 0 && silent == 0) ++s.well_placed;
  }
  return s;
}

// Returns two counts over the melody notes whose bass code is 2: those the song model does not
// classify, and those over d in which f sounds at least twice. With tonic 0, d is 7 and f is 0.
std::pair<std::uint64_t, std::uint64_t> six_fours(const Ctx& ctx, const Parts& parts) {
  const int d = (ctx.song.tonic + 7) % 12;
  const int f = (d + 5) % 12;
  std::uint64_t unclassified = 0, doubled = 0;
  for (std::size_t i = 0; i < ctx.melody.size(); ++i) {
    if (ctx.song.bass_code(parts, i) != 2) continue;
    if (!ctx.song.six_four_typed(parts, i)) ++unclassified;
    const auto ps = sounding_pitches(parts, ctx.melody[i].start);
    // The melody starts the search for the bass because it can itself be the lowest sounding
    // pitch.
    double bass = ctx.melody[i].pitch;
    for (const double p : ps) bass = std::min(bass, p);
    if (pc(bass) != d) continue;
    int count = pc(ctx.melody[i].pitch) == f ? 1 : 0;
    for (const double p : ps) count += pc(p) == f ? 1 : 0;
    if (count >= 2) ++doubled;
  }
  return {unclassified, doubled};
}

// Rebuilds voices from the ids and trial parts, has the sonorities assessed, and counts the issues
// by code. Slot k of the result belongs to kCodes[k], and the search compares slot by slot, so the
// order of the codes must stay the same between calls. Issues with other codes are ignored.
std::array<std::uint64_t, 5> sonority_codes(const Hp7aArgs& args, const std::vector<std::string>& ids,
                                            const Parts& parts) {
  std::vector<output_adapter_types::OutputHarmonyVoice> voices;
  for (std::size_t k = 0; k < std::min(ids.size(), parts.size()); ++k) voices.push_back({ids[k], parts[k]});
  const std::vector<types::Note> melody(args.melody.begin(), args.melody.end());
  const std::vector<double> scale(args.scale_pitch_classes.begin(), args.scale_pitch_classes.end());
  std::optional<std::vector<double>> roots;
  if (args.chord_roots) roots = std::vector<double>(args.chord_roots->begin(), args.chord_roots->end());
  std::optional<std::vector<std::string>> qualities;
  if (args.chord_qualities)
    qualities = std::vector<std::string>(args.chord_qualities->begin(), args.chord_qualities->end());
  std::optional<std::vector<std::vector<double>>> pcs;
  if (args.chord_pitch_classes)
    pcs = std::vector<std::vector<double>>(args.chord_pitch_classes->begin(), args.chord_pitch_classes->end());
  auto assessed = sonority_fit::assess_sonorities(melody, voices, scale, args.preset,
                                                  args.placement ? std::string_view(*args.placement) : "below", roots,
                                                  qualities, pcs, args.tonic, args.voice_count, args.is_minor);
  sonority_fit::detect_interval_inconsistencies(args.preset, assessed);
  std::array<std::uint64_t, 5> out{};
  static constexpr std::array<std::string_view, 5> kCodes{"severe_pair", "hollow_missing_third",
                                                          "planned_vs_sounding_mismatch", "low_register_mud",
                                                          "six_four"};
  for (const auto& a : assessed)
    for (const auto& issue : a.issues)
      for (std::size_t k = 0; k < kCodes.size(); ++k)
        if (issue.code == kCodes[k]) ++out[k];
  return out;
}

// Collects the melody positions where a part starts a note together with the melody, up to two
// semitones above it. Parts that merely hold a note there do not qualify, nor do unisons.
std::set<std::size_t> second_onsets(std::span<const types::Note> melody, const Parts& parts) {
  std::set<std::size_t> out;
  for (std::size_t i = 0; i < melody.size(); ++i)
    for (const auto& p : parts)
      for (const auto& n : p) {
        const double up = n.pitch - melody[i].pitch;
        if (std::fabs(n.start - melody[i].start) < 1e-6 && up > 0 && up <= 2) out.insert(i);
      }
  return out;
}

std::uint64_t repeats(const Parts& parts, std::size_t j) {
  std::uint64_t count = 0;
  const auto& p = parts[j];
  // Adding to k instead of subtracting from the size keeps an empty part from wrapping the
  // unsigned bound.
  for (std::size_t k = 0; k + 1 < p.size(); ++k)
    if (round_int(p[k].pitch) == round_int(p[k + 1].pitch)) ++count;
  return count;
}

std::vector<long long> line_of(const Timeline& tl, std::size_t part) {
  std::vector<long long> out;
  for (const auto& row : tl.sounding)
    if (row[part + 1]) out.push_back(round_int(*row[part + 1]));
  return out;
}

std::uint64_t melody_unisons_octaves(std::span<const types::Note> melody, const Parts& parts) {
  std::uint64_t count = 0;
  for (const auto& m : melody)
    for (const auto& p : parts)
      if (const auto w = sounding_pitch(p, m.start))
        if (jsmath::js_rem12(std::fabs(*w - m.pitch)) == 0) ++count;
  return count;
}

// A full snapshot of the measures, taken for the input and again after each accepted window. The
// tie depends on six_fours returning the unclassified count first.
Stats stats(const Ctx& ctx, const Parts& parts) {
  Stats s;
  s.wide = wide_flags(ctx.melody, parts);
  s.motion = motion(Timeline::build(ctx.melody, parts));
  s.place = placement(ctx.melody, parts, ctx.above, ctx.below);
  s.melody_unisons_octaves = melody_unisons_octaves(ctx.melody, parts);
  std::tie(s.unclassified_six_fours, s.doubled_fourths) = six_fours(ctx, parts);
  s.sonority = sonority_codes(*ctx.args, ctx.voice_ids, parts);
  return s;
}

// Needs the chord pitch classes to be present, which the entry function checks before calling. The
// context keeps a pointer to args, so args must outlive it.
Ctx build_ctx(const Hp7aArgs& args, const std::vector<output_adapter_types::OutputHarmonyVoice>& voices) {
  Ctx ctx;
  ctx.song = build_song(args.melody, *args.chord_pitch_classes, args.chord_roots, args.chord_qualities, {}, args.tonic,
                        args.meter, false);
  for (const auto& v : voices) ctx.voice_ids.push_back(v.id);
  ctx.args = &args;
  ctx.melody = args.melody;
  const std::uint64_t t = to_count(args.voice_count);
  // One part above is the default when the requested count is absent, negative or fractional. With
  // three voices, "both" then gives 1 above and 2 below, while "above" gives 2 and 1. Any other
  // placement puts all of them below.
  std::uint64_t a = 1;
  if (args.above_voice_count && *args.above_voice_count >= 0 &&
      std::floor(*args.above_voice_count) == *args.above_voice_count)
    a = to_count(*args.above_voice_count);
  std::uint64_t above = 0;
  if (args.placement && *args.placement == "both") above = std::min(t, a);
  else if (args.placement && *args.placement == "above") above = t < 3 ? t : t - 1;
  ctx.above = static_cast<std::size_t>(above);
  ctx.below = static_cast<std::size_t>(t - above);
  return ctx;
}

namespace {

// A candidate stretch of one part's notes, first to last inclusive. Positive before and after
// extend the run on that side and negative values trim it; targets are the wide melody positions
// it is meant to close.
struct Window {
  std::vector<std::size_t> targets;
  std::size_t first = 0, last = 0;
  int before = 0, after = 0;
  std::size_t length() const { return last - first + 1; }
  int distance() const { return std::abs(before) + std::abs(after); }
};

// The leap rules of the moved part against its input line.
bool leaps_ok(const std::vector<long long>& fresh, const std::vector<long long>& origin) {
  // The two lines are compared index by index, so differing lengths are refused outright.
  if (fresh.size() != origin.size()) return false;
  std::vector<long long> n, o;
  for (std::size_t k = 1; k < fresh.size(); ++k) {
    n.push_back(fresh[k] - fresh[k - 1]);
    o.push_back(origin[k] - origin[k - 1]);
  }
  for (std::size_t k = 0; k < n.size(); ++k) {
    // Only intervals altered by the move are judged; a large leap already in the input passes as
    // it is.
    if (n[k] == o[k]) continue;
    const long long an = std::llabs(n[k]), ao = std::llabs(o[k]);
    // Changed motion below six semitones is fine, and so is a leap no larger than an input leap of
    // six or more in the same direction.
    if (an < 6 || (ao >= 6 && an <= ao && (n[k] > 0) == (o[k] > 0))) continue;
    if (an > 12) return false;
    std::optional<long long> answer;
    // A remaining leap of 6 to 12 semitones must be answered by motion the other way, with
    // repeated pitches skipped. Turning 60 64 62 60 into 60 52 62 60 passes, because -8 is
    // followed by +10 and +10 by -2. Without the final 60 the +10 has no answer and the line is
    // refused.
    for (std::size_t q = k + 1; q < n.size() && !answer; ++q)
      if (n[q] != 0) answer = n[q];
    if (!answer || (*answer > 0) == (n[k] > 0)) return false;
  }
  return true;
}

}  // namespace

std::pair<Parts, std::vector<RunDecision>> pass(const Ctx& ctx, const Parts& input) {
  const auto& melody = ctx.melody;
  // Stays fixed for the whole search, whereas cur follows every accepted window. Comparing with it
  // keeps several small changes from adding up to something the input did not have.
  Origin origin;
  origin.stats = stats(ctx, input);
  {
    const Timeline tl = Timeline::build(melody, input);
    for (std::size_t p = 0; p < input.size(); ++p) origin.lines.push_back(line_of(tl, p));
  }
  origin.seconds = second_onsets(melody, input);
  Parts current = input;
  Stats cur = origin.stats;

  using Key = std::pair<std::size_t, std::size_t>;
  // Keys are a part index and a note index within that part; the value is the octave shift a wide
  // melody position asks for.
  std::map<Key, int> proposals;
  std::set<Key> conflicts;
  std::map<Key, std::vector<std::size_t>> proposers;
  for (std::size_t i = 0; i < melody.size(); ++i) {
    if (!origin.stats.wide[i]) continue;
    struct Entry {
      double pitch;
      std::optional<Key> key;  // none for the melody
    };
    std::vector<Entry> es{{melody[i].pitch, std::nullopt}};
    for (std::size_t p = 0; p < input.size(); ++p)
      if (const auto k = sounding_note(input[p], melody[i].start)) es.push_back({input[p][*k].pitch, Key{p, *k}});
    std::stable_sort(es.begin(), es.end(), [](const Entry& a, const Entry& b) { return higher_first(a.pitch, b.pitch); });
    if (es.size() < 3) continue;
    std::optional<std::size_t> pick;
    double gap = 12;
    for (std::size_t k = 0; k + 2 < es.size(); ++k) {
      const double g = es[k].pitch - es[k + 1].pitch;
      // Starting from 12 matches the limit in wide_flags, and the strict comparison keeps the
      // topmost of equally wide gaps.
      if (g > gap) {
        gap = g;
        pick = k;
      }
    }
    if (!pick) continue;
    // The note above the gap is lowered if it belongs to a part. The melody may not move, so when
    // it is on top the part note below is proposed upwards instead.
    const bool upper_part = es[*pick].key.has_value();
    const Key key = upper_part ? *es[*pick].key : *es[*pick + 1].key;
    const int shift = upper_part ? -12 : 12;
    const auto it = proposals.find(key);
    if (it == proposals.end()) proposals[key] = shift;
    else if (it->second != shift) conflicts.insert(key);
    proposers[key].push_back(i);
  }
  std::set<Key> accepted;
  // Only downward shifts go on to form runs; an upward proposal matters here through the conflicts
  // it causes.
  for (const auto& [key, shift] : proposals)
    if (shift < 0 && !conflicts.count(key)) accepted.insert(key);
  struct Run {
    std::size_t part, start, end;
  };
  std::vector<Run> runs;
  std::set<Key> covered;
  for (const auto& key : accepted) {
    if (covered.count(key)) continue;
    // Neighbouring accepted notes of one part form a single run: indices 4, 5 and 7 give the runs
    // 4 to 5 and 7 to 7.
    std::size_t s = key.second, e = key.second;
    while (s > 0 && accepted.count({key.first, s - 1})) --s;
    while (accepted.count({key.first, e + 1})) ++e;
    for (std::size_t k = s; k <= e; ++k) covered.insert({key.first, k});
    runs.push_back({key.first, s, e});
  }
  if (runs.size() >= 2)
    std::stable_sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
      // Runs are handled in order of time, then by part. The input's start times can be used
      // throughout because the search changes pitches only.
      const double sa = input[a.part][a.start].start, sb = input[b.part][b.start].start;
      if (lower_first(sa, sb) || lower_first(sb, sa)) return lower_first(sa, sb);
      return a.part < b.part;
    });

  // Notes already lowered. Windows touching them are skipped, so no note drops by more than one
  // octave.
  std::set<Key> locked;
  std::vector<RunDecision> decisions;
  const auto window_targets = [&](std::size_t p, std::size_t first, std::size_t last) {
    std::vector<std::size_t> out;
    for (std::size_t k = first; k <= last; ++k) {
      const auto it = proposers.find({p, k});
      if (it == proposers.end()) continue;
      // Reads cur when called, so gaps closed by an earlier run no longer count as targets.
      for (const std::size_t i : it->second)
        if (cur.wide[i]) out.push_back(i);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };
  for (const auto& run : runs) {
    const std::size_t p = run.part;
    RunDecision dec{p, run.start, run.end, window_targets(p, run.start, run.end).size(), std::nullopt, {}, 0};
    std::vector<Window> windows;
    for (int before = -2; before <= 3; ++before)
      for (int after = -2; after <= 3; ++after) {
        // Signed arithmetic lets a window reaching before the first note show up as negative. For
        // a run 4 to 5, before = 1 gives 3 to 5 and before = -1 gives 5 to 5; a window trimmed to
        // nothing is dropped.
        const long long first = static_cast<long long>(run.start) - before;
        const long long last = static_cast<long long>(run.end) + after;
        if (first < 0 || last < first || last >= static_cast<long long>(current[p].size())) continue;
        bool touches = false;
        for (long long k = first; k <= last; ++k) touches = touches || locked.count({p, static_cast<std::size_t>(k)});
        if (touches) continue;
        Window w;
        w.first = static_cast<std::size_t>(first);
        w.last = static_cast<std::size_t>(last);
        w.before = before;
        w.after = after;
        w.targets = window_targets(p, w.first, w.last);
        if (w.targets.empty()) continue;
        windows.push_back(std::move(w));
      }
    // The first window to pass is taken, so this order is the preference: most targets, then
    // fewest notes, then smallest change from the run, then the earliest position.
    std::stable_sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
      if (a.targets.size() != b.targets.size()) return a.targets.size() > b.targets.size();
      if (a.length() != b.length()) return a.length() < b.length();
      if (a.distance() != b.distance()) return a.distance() < b.distance();
      if (a.first != b.first) return a.first < b.first;
      return a.last < b.last;
    });
    for (const auto& w : windows) {
      // Working on a copy means a refused window leaves current untouched.
      Parts trial = current;
      for (std::size_t k = w.first; k <= w.last; ++k) trial[p][k].pitch -= 12;
      const char* failed = nullptr;
      // Each measure of the trial is computed only when its check is reached.
      const auto wide = wide_flags(melody, trial);
      const Timeline ttl = Timeline::build(melody, trial);
      std::optional<Motion> mot;
      std::optional<PlacementStats> plc;
      const auto motion_of = [&]() -> const Motion& {
        if (!mot) mot = motion(ttl);
        return *mot;
      };
      // Returns the name of the first rule broken, or null when the trial passes. The placement
      // check must stay ahead of the overlap check at the end, which reads the plc it fills.
      const auto checks = [&]() -> const char* {
        for (const std::size_t i : w.targets)
          if (wide[i]) return "closes";
        for (std::size_t i = 0; i < wide.size(); ++i)
          if (wide[i] && !cur.wide[i]) return "closes";
        if (!leaps_ok(line_of(ttl, p), origin.lines[p])) return "r1r2";
        const Motion& m = motion_of();
        const Motion& c = cur.motion;
        if (m.parallel_octaves > c.parallel_octaves || m.parallel_fifths > c.parallel_fifths ||
            m.parallel_octaves_with_melody > c.parallel_octaves_with_melody)
          return "parallels";
        // Compares each size separately, since replacing a parallel fifth of 7 semitones by one of
        // 19 would leave the total unchanged.
        for (const auto& [size, count] : m.fifths_by_size) {
          const auto it = c.fifths_by_size.find(size);
          if (count > (it == c.fifths_by_size.end() ? 0 : it->second)) return "parallels";
        }
        if (m.parallel_fifths_with_melody > c.parallel_fifths_with_melody) return "parallels";
        if (m.contrary_perfects > c.contrary_perfects) return "contraryPerfects";
        if (m.hidden_perfects > c.hidden_perfects || m.hidden_outer > c.hidden_outer ||
            m.hidden_melody_bass > c.hidden_melody_bass)
          return "hiddenPerfects";
        if (melody_unisons_octaves(melody, trial) > cur.melody_unisons_octaves) return "melodyUnisonsOctaves";
        {
          const Timeline ctl = Timeline::build(melody, current);
          // Refuses a lowered note that reaches or passes below another line it was above while
          // sounding. Moving 67 to 55 fails against a 60 but not against a 50. Line p + 1 is the
          // moved part itself.
          for (std::size_t k = w.first; k <= w.last; ++k) {
            const double was = current[p][k].pitch, now = trial[p][k].pitch;
            for (std::size_t r = 0; r < ctl.onsets.size(); ++r) {
              if (sounding_note(current[p], ctl.onsets[r]) != k) continue;
              for (std::size_t l = 0; l < ctl.sounding[r].size(); ++l) {
                if (l == p + 1 || !ctl.sounding[r][l]) continue;
                const double q = *ctl.sounding[r][l];
                if (was > q && now <= q) return "placement";
              }
            }
          }
          plc = placement(melody, trial, ctx.above, ctx.below);
          if (plc->wrong_side > cur.place.wrong_side || plc->overlaps > cur.place.overlaps ||
              plc->well_placed < cur.place.well_placed)
            return "placement";
        }
        for (const std::size_t i : second_onsets(melody, trial))
          if (!origin.seconds.count(i)) return "seconds";
        {
          const auto [u, d] = six_fours(ctx, trial);
          if (u > cur.unclassified_six_fours || d > cur.doubled_fourths) return "sixFours";
        }
        for (std::size_t k = w.first; k <= w.last; ++k)
          if (trial[p][k].pitch < 28 || trial[p][k].pitch > 96) return "range";
        {
          const double t0 = current[p][w.first].start;
          const double t1 = current[p][w.last].start + current[p][w.last].duration;
          for (const auto& mn : melody) {
            const double s = mn.start;
            if (!(s + 1e-9 >= t0 && s < t1 - 1e-9) || trial.size() != 3) continue;
            std::array<double, 3> v{};
            bool all = true;
            // The interval limit is tested only where all three parts start a note at this onset;
            // the others are passed over.
            for (std::size_t q = 0; q < 3 && all; ++q) {
              const auto it = std::find_if(trial[q].begin(), trial[q].end(),
                                           [&](const types::Note& x) { return std::fabs(x.start - s) < 1e-9; });
              all = it != trial[q].end();
              if (all) v[q] = it->pitch;
            }
            if (!all) continue;
            for (std::size_t a = 0; a < 3; ++a)
              for (std::size_t b = a + 1; b < 3; ++b) {
                const double lo = std::min(v[a], v[b]), hi = std::max(v[a], v[b]);
                const long long d = round_int(hi - lo);
                // Only distances of 1 to 6 semitones are tested, and it is the lower pitch that
                // must reach the limit for that distance.
                if (d >= 1 && d <= 6 && lo < low_interval_limit(d)) return "lowIntervalLimit";
              }
          }
        }
        {
          const auto codes = sonority_codes(*ctx.args, ctx.voice_ids, trial);
          for (std::size_t k = 0; k < codes.size(); ++k)
            if (codes[k] > cur.sonority[k]) return "sonority";
        }
        if (repeats(trial, p) > repeats(current, p)) return "repeats";
        // The totals above allow one event to vanish while another appears elsewhere. These
        // comparisons by place refuse any event of kinds 0 to 2 beyond what the input had at the
        // same spot.
        if (place_excess(m.events, &origin.stats.motion.events, 0) > 0) return "dParallel";
        if (place_excess(m.events, &origin.stats.motion.events, 1) > 0) return "dContrary";
        if (place_excess(m.events, &origin.stats.motion.events, 2) > 0) return "dHidden";
        for (const auto& key : plc->overlap_keys)
          if (!origin.stats.place.overlap_keys.count(key)) return "dOverlap";
        return nullptr;
      };
      failed = checks();
      if (failed) {
        dec.attempts.push_back({w.before, w.after, failed});
        continue;
      }
      dec.chosen = std::pair{w.before, w.after};
      dec.closed = w.targets.size();
      for (std::size_t k = w.first; k <= w.last; ++k) locked.insert({p, k});
      current = std::move(trial);
      // The next run is measured against the improved state, so a gain made here cannot be given
      // back later in the totals.
      cur = stats(ctx, current);
      break;
    }
    // A run for which no window passed is recorded too, with chosen empty and its notes unchanged.
    decisions.push_back(std::move(dec));
  }
  return {std::move(current), std::move(decisions)};
}

// Lowers runs of one part's notes an octave where the stacked melody and
// parts leave a gap wider than an octave between adjacent upper voices.
void run_full_chords_hp7a_spacing_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t,
                                       const Hp7aArgs& args) {
  if (voices.size() != 3 || args.melody.empty()) return;
  // Requires one chord entry per melody note. These early returns leave the voices exactly as they
  // came in.
  if (!args.chord_pitch_classes || args.chord_pitch_classes->size() != args.melody.size()) return;
  const Ctx ctx = build_ctx(args, voices);
  Parts input;
  for (const auto& v : voices) input.push_back(v.notes);
  auto [final_parts, decisions] = pass(ctx, input);
  (void)decisions;
  for (std::size_t v = 0; v < 3; ++v) voices[v].notes = std::move(final_parts[v]);
}

}  // namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing::hp7a_spacing
