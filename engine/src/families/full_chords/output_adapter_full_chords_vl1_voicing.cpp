/*
 * Re-voices three harmony voices against a melody, one onset at a time, to remove voice-leading
 * faults and restore chord tones. The voicing pass copies the notes into parts and runs up to
 * three stages in a fixed order, each calling resolve_onset with its own mode, so a later stage
 * sees the pitches an earlier one wrote. resolve_onset lists chord-tone voicings, filters them
 * against the current one and writes the best. It judges motion through local, which runs detect
 * over the neighbouring onsets. The part-order pass is separate and only redistributes pitches
 * among the voices.
 */
#include "families/full_chords/output_adapter_full_chords_vl1_voicing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "families/full_chords/output_adapter_full_chords_vl1_voicing/song_model.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing {

using namespace song_model;

namespace {

constexpr double kOnsetEps = 1e-9;

bool has_pc(std::span<const int> list, int x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// The melody comes first and repeated classes are kept, because the doubling tests count them.
std::vector<int> pcs_of(double d, const std::array<double, 3>& v) { return {pc(d), pc(v[0]), pc(v[1]), pc(v[2])}; }

}  // namespace

// Compares every pair of layers across each two neighbouring onsets, with the melody as layer 0.
// Kind 0 is a perfect interval repeated in similar motion, kind 1 the same in contrary motion, and
// kind 2 a perfect interval reached in similar motion from a different one.
std::vector<PerfectFault> detect(const Timeline& tl) {
  std::vector<PerfectFault> out;
  if (tl.sounding.empty()) return out;
  const std::size_t L = tl.sounding.front().size();
  const auto lowest = [&](std::size_t j) {
    // The strict comparison gives a tie to the lower layer index; an onset where nothing sounds
    // gives none.
    std::optional<std::size_t> best;
    for (std::size_t l = 0; l < L; ++l)
      if (tl.sounding[j][l] && (!best || *tl.sounding[j][l] < *tl.sounding[j][*best])) best = l;
    return best;
  };
  const auto highest = [&](std::size_t j) {
    std::optional<std::size_t> best;
    for (std::size_t l = 0; l < L; ++l)
      if (tl.sounding[j][l] && (!best || *tl.sounding[j][l] > *tl.sounding[j][*best])) best = l;
    return best;
  };
  for (std::size_t j = 1; j < tl.sounding.size(); ++j) {
    const auto& r0 = tl.sounding[j - 1];
    const auto& r1 = tl.sounding[j];
    for (std::size_t a = 0; a < L; ++a)
      for (std::size_t b = a + 1; b < L; ++b) {
        if (!(r0[a] && r0[b] && r1[a] && r1[b])) continue;
        const double da = *r1[a] - *r0[a], db = *r1[b] - *r0[b];
        // A layer that holds or repeats its pitch moves obliquely, which is no fault here.
        if (da == 0 || db == 0) continue;
        // Compound intervals fold into one octave, so 19 semitones counts as a fifth and 24 as an
        // octave.
        const long long i1 = round_int(std::fabs(*r0[a] - *r0[b])) % 12;
        const long long i2 = round_int(std::fabs(*r1[a] - *r1[b])) % 12;
        if (i2 != 0 && i2 != 7) continue;
        const bool similar = (da > 0) == (db > 0);
        PerfectFault f;
        f.time = tl.onsets[j];
        // Melody 67 to 69 over a voice going 60 to 62 gives 7 and 7, both rising: kind 0. If the
        // voice falls from 60 to 53 while the melody rises to 72, the 19 folds to 7 and the kind
        // is 1.
        if ((i1 == 0 || i1 == 7) && (i1 == 7) == (i2 == 7)) {
          f.kind = similar ? 0 : 1;
        } else {
          if (!similar) continue;
          f.kind = 2;
        }
        f.fifth = i2 == 7;
        f.with_melody = a == 0;
        // The same voice must be lowest at both onsets, so a fault against a voice that only
        // arrives in the bass does not qualify.
        f.melody_with_bass = a == 0 && lowest(j - 1) == b && lowest(j) == b;
        if (f.kind == 2) {
          // On a unison the arrival pitches cannot tell which layer is upper, so the pitches
          // before it decide.
          const bool a_upper = *r1[a] > *r1[b] || (*r1[a] == *r1[b] && *r0[a] > *r0[b]);
          f.upper_leap = std::fabs(a_upper ? da : db) > 2;
          const auto lo0 = lowest(j - 1), hi0 = highest(j - 1), lo1 = lowest(j), hi1 = highest(j);
          const auto outer = [&](std::optional<std::size_t> lo, std::optional<std::size_t> hi) {
            return (lo == a && hi == b) || (lo == b && hi == a);
          };
          // The pair must be the outermost one before and after the move, and the upper layer must
          // leap more than two semitones.
          f.outer_leap = f.upper_leap && outer(lo0, hi0) && outer(lo1, hi1);
        }
        out.push_back(f);
      }
  }
  return out;
}

// Summarises the motion around onset i as if the three voices took the pitches in `vertical`
// there. The window holds at most one onset on each side, and n must be at least 1 or n - 1 wraps
// around. None when a part is silent at a melody note of the window.
std::optional<LocalSummary> local(std::span<const types::Note> melody, std::size_t n, const Parts& parts,
                                  std::size_t i, const std::array<double, 3>& vertical) {
  const std::size_t first = i == 0 ? 0 : i - 1;
  const std::size_t last = std::min(i + 1, n - 1);
  std::vector<types::Note> lm;
  Parts lp(3);
  for (std::size_t k = first; k <= last; ++k) {
    // Onsets are renumbered 0, 1, 2 with length 1, so neighbouring window notes meet exactly,
    // whatever their real lengths.
    const double c = static_cast<double>(k - first);
    lm.push_back({melody[k].pitch, c, 1, std::nullopt, std::nullopt});
    for (std::size_t p = 0; p < 3; ++p) {
      const auto s = sounding_note(parts[p], melody[k].start);
      if (!s) return std::nullopt;
      const auto& note = parts[p][*s];
      // The test looks at where the sounding note started, not at k. A note struck at onset i and
      // held into the next takes the trial pitch at both, while one struck elsewhere keeps its
      // own.
      const double pitch = std::fabs(note.start - melody[i].start) <= kOnsetEps ? vertical[p] : note.pitch;
      lp[p].push_back({pitch, c, 1, std::nullopt, std::nullopt});
    }
  }
  LocalSummary s;
  for (const auto& f : detect(Timeline::build(lm, lp))) {
    if (f.kind == 0) {
      if (f.fifth) {
        ++s.parallel_fifths;
        if (f.with_melody) ++s.melody_parallel_fifths;
      } else {
        ++s.parallel_octaves;
        if (f.with_melody) ++s.melody_parallel_octaves;
      }
    } else if (f.kind == 1) {
      ++s.contrary_perfects;
    } else {
      s.direct_upper_leaps += f.upper_leap ? 1 : 0;
      s.direct_outer_leaps += f.outer_leap ? 1 : 0;
    }
  }
  // Only the first part is checked, and a move of exactly 5 semitones is not yet a leap.
  for (std::size_t k = 1; k < lp[0].size(); ++k)
    if (std::fabs(lp[0][k].pitch - lp[0][k - 1].pitch) > 5) ++s.voice1_leaps;
  // Unisons count as well as octaves, and only onset i is examined.
  for (const double v : vertical)
    if (jsmath::js_rem12(std::fabs(v - melody[i].pitch)) == 0) ++s.melody_octave_doublings;
  for (const auto& p : lp)
    for (std::size_t k = 1; k < p.size(); ++k) s.motion += std::fabs(p[k].pitch - p[k - 1].pitch);
  return s;
}

// Changes at most one note per part, the first that starts at t; a part with no such note stays as
// it is.
void apply(Parts& parts, std::size_t part_count, const std::array<double, 3>& pitches, double t) {
  for (std::size_t p = 0; p < std::min<std::size_t>(3, part_count); ++p)
    for (auto& note : parts[p])
      if (std::fabs(note.start - t) <= kOnsetEps) {
        note.pitch = pitches[p];
        break;
      }
}

// Applies only to chords rooted 7 or 11 semitones above the tonic. With tonic 0 those roots are 7
// and 11, and class 11 may occur once among the melody and the three voices.
bool lt_doubled(const std::array<double, 3>& v, const Chord& chord, int tonic, double d) {
  if (!chord.root || (*chord.root != (tonic + 7) % 12 && *chord.root != (tonic + 11) % 12)) return false;
  const int lt = (tonic + 11) % 12;
  int count = pc(d) == lt ? 1 : 0;
  for (const double x : v) count += pc(x) == lt ? 1 : 0;
  return count > 1;
}

// Four pitches leave room for at most one class three times over. The class itself is returned so
// that a caller can tell an existing tripling from a new one. With no known root, any tripled
// class is reported.
std::optional<int> tripled_non_root(const std::array<double, 3>& v, const Chord& chord, double d) {
  const auto all = pcs_of(d, v);
  for (const int p : all) {
    if (std::count(all.begin(), all.end(), p) >= 3 && (!chord.root || p != *chord.root)) return p;
  }
  return std::nullopt;
}

// With tonic 0, the lowest pitch must have class 7, and the fourth above it is class 0, the tonic;
// the result is true when that class occurs twice or more, melody included.
bool dominant_fourth_doubled(const std::array<double, 3>& v, int bass_code, int tonic, double d) {
  if (bass_code != 2) return false;
  const double lowest = std::min({d, v[0], v[1], v[2]});
  if (pc(lowest) != (tonic + 7) % 12) return false;
  const auto all = pcs_of(d, v);
  return std::count(all.begin(), all.end(), tonic % 12) > 1;
}

// Looks at the two gaps among the top three pitches, melody included. The gap down to the lowest
// pitch may be any size.
int wide_upper_gaps(const std::array<double, 3>& v, double d) {
  std::array<double, 4> s{d, v[0], v[1], v[2]};
  std::sort(s.begin(), s.end(), higher_first);
  return (s[0] - s[1] > 12 ? 1 : 0) + (s[1] - s[2] > 12 ? 1 : 0);
}

namespace {

struct Candidate {
  std::array<double, 3> v;
  LocalSummary s;
};

// The melody takes no part; the lower note of each voice pair must reach the limit for that pair's
// interval.
bool low_interval_ok(const std::array<double, 3>& v) {
  for (std::size_t a = 0; a < 3; ++a)
    for (std::size_t b = a + 1; b < 3; ++b) {
      const double lo = std::min(v[a], v[b]), hi = std::max(v[a], v[b]);
      if (lo < low_interval_limit(round_int(hi - lo))) return false;
    }
  return true;
}

}  // namespace

// Replaces the voicing at melody note i if a better one exists, and otherwise leaves the parts
// untouched. Mode 0 removes parallel octaves and fifths, mode 1 moves a six-four to another
// position and mode 2 brings the third back.
void resolve_onset(const Song& song, Parts& parts, std::size_t part_count, std::size_t i, int mode) {
  const auto melody = song.melody;
  const std::size_t n = melody.size();
  if (part_count != 3 || i >= n || i >= song.chords.size()) return;
  const double d = melody[i].pitch, t = melody[i].start;
  const Chord& chord = song.chords[i];
  // Structural flag: the phrase's first or last chord group, or its
  // next-to-last before a tonic ending on a dominant-like chord.
  bool structural = false;
  {
    const auto& pm = song.phrase_map;
    const auto& gs = pm.groups[pm.phrase_of[i]];
    const auto it = std::find(gs.begin(), gs.end(), pm.group_of[i]);
    if (it != gs.end()) {
      const std::size_t gi = static_cast<std::size_t>(it - gs.begin());
      if (gi == 0 || gi + 1 == gs.size()) structural = true;
      else if (gs.size() >= 2 && gi + 2 == gs.size()) {
        const auto& last = song.chords[pm.phrases[pm.phrase_of[i]].second];
        const int T = song.tonic;
        // With tonic 0, the roots accepted here are 5, 7 and 11.
        if (last.root == T && chord.root &&
            (*chord.root == (T + 7) % 12 || *chord.root == (T + 11) % 12 || *chord.root == (T + 5) % 12))
          structural = true;
      }
    }
  }
  std::array<double, 3> cur_v{};
  for (std::size_t p = 0; p < 3; ++p) {
    const auto it = std::find_if(parts[p].begin(), parts[p].end(),
                                 [&](const types::Note& x) { return std::fabs(x.start - t) <= kOnsetEps; });
    // A voice holding an earlier note here ends the attempt, since a new pitch would also alter
    // the earlier onset.
    if (it == parts[p].end()) return;
    cur_v[p] = it->pitch;
  }
  // Voices keep their side of the melody, so with all three above it the melody stays lowest in
  // every candidate.
  if (mode == 1 && cur_v[0] > d && cur_v[1] > d && cur_v[2] > d) return;
  const auto cur = local(melody, n, parts, i, cur_v);
  if (!cur) return;
  // Solving an earlier onset may already have cleared this one.
  if (mode == 0 && cur->parallel_octaves == 0 && cur->parallel_fifths == 0) return;
  std::array<bool, 3> above{};
  std::array<std::vector<double>, 3> lists;
  for (std::size_t p = 0; p < 3; ++p) {
    above[p] = cur_v[p] > d;
    // The range is an octave either way, clamped to 36 to 96. From 64 it runs 52 to 76, which for
    // chord 0, 4, 7 gives 52, 55, 60, 64, 67, 72 and 76. A pitch far outside the clamp gives an
    // empty list, hence no candidates.
    const long long lo = round_int(std::max(cur_v[p] - 12, 36.0));
    const long long hi = round_int(std::min(cur_v[p] + 12, 96.0));
    for (long long x = lo; x <= hi; ++x)
      if (has_pc(chord.pcs, pc(static_cast<double>(x)))) lists[p].push_back(static_cast<double>(x));
  }
  // A voice stays on its side at least 2 semitones from the melody; one now in unison with it
  // counts as below.
  const auto side_ok = [&](std::size_t p, double x) { return above[p] ? x - d >= 2 : d - x >= 2; };
  const auto bass_of = [&](const std::array<double, 3>& v) {
    return bass_position(std::span<const double>(v), d, chord);
  };
  // What a candidate must achieve to be considered at all. Only mode 0 reads the summary, so the
  // other modes may pass null. Mode 2 also refuses three classes stacked in major thirds, such as
  // 0, 4 and 8.
  const auto first_criterion = [&](const std::array<double, 3>& v, const LocalSummary* s) {
    const auto P = pcs_of(d, v);
    if (mode == 0) return chord.third && has_pc(P, *chord.third) && s && s->parallel_octaves == 0 && s->parallel_fifths == 0;
    if (mode == 1) {
      const int b = bass_of(v);
      return (b == 0 || b == 1) && chord.root && chord.third && has_pc(P, *chord.root) && has_pc(P, *chord.third);
    }
    if (!(chord.third && has_pc(P, *chord.third))) return false;
    for (const int q : P)
      if (has_pc(P, (q + 4) % 12) && has_pc(P, (q + 8) % 12)) return false;
    return true;
  };
  std::vector<Candidate> cands;
  for (const double F : lists[0]) {
    if (!side_ok(0, F)) continue;
    for (const double H : lists[1]) {
      // Parts 0, 1 and 2 must descend by at least 2 semitones each, which rules out crossings and
      // unisons.
      if (!side_ok(1, H) || F - H < 2) continue;
      for (const double I : lists[2]) {
        if (!side_ok(2, I) || H - I < 2) continue;
        const std::array<double, 3> v{F, H, I};
        if (v == cur_v) continue;
        // Modes 1 and 2 test their first criterion before the summary.
        if (mode != 0 && !first_criterion(v, nullptr)) continue;
        const auto s = local(melody, n, parts, i, v);
        if (!s) continue;
        if (mode == 0 && !first_criterion(v, &*s)) continue;
        cands.push_back({v, *s});
      }
    }
  }
  if (cands.empty()) return;
  // These values describe the voicing in place. Most tests below compare with them, so a flaw that
  // already exists does not block a candidate but a new one does.
  const bool cur_lt = lt_doubled(cur_v, chord, song.tonic, d);
  const bool cur_df = dominant_fourth_doubled(cur_v, bass_of(cur_v), song.tonic, d);
  const auto cur_tr = tripled_non_root(cur_v, chord, d);
  const int cur_wide = wide_upper_gaps(cur_v, d);
  std::vector<std::size_t> window;
  for (std::size_t k = i == 0 ? 0 : i - 1; k <= std::min(i + 1, n - 1); ++k) window.push_back(k);
  const std::size_t base = song.unclassified_at(parts, window);

  const auto melody_octaves = [&](const Candidate& c) {
    if (mode != 1) return c.s.melody_octave_doublings <= cur->melody_octave_doublings;
    const auto count = [&](const std::array<double, 3>& v) {
      std::size_t lowest = 0;
      for (std::size_t p = 1; p < 3; ++p)
        if (v[p] < v[lowest]) lowest = p;
      // In mode 1, a root in the lowest voice under a root melody is not counted as a doubling.
      // Otherwise the move to root position would be refused for the very bass it needs.
      const bool skip = chord.root && pc(d) == *chord.root && pc(v[lowest]) == *chord.root && !(d < v[lowest]);
      std::size_t k = 0;
      for (std::size_t p = 0; p < 3; ++p)
        if (!(skip && p == lowest) && jsmath::js_rem12(std::fabs(v[p] - d)) == 0) ++k;
      return k;
    };
    return count(c.v) <= count(cur_v);
  };
  const auto passes = [&](std::string_view name, const Candidate& c) -> bool {
    const auto& s = c.s;
    const auto P = pcs_of(d, c.v);
    if (name == "motion") return s.motion <= cur->motion + 4 + 1e-9;
    if (name == "parallels")
      return s.parallel_octaves <= cur->parallel_octaves && s.parallel_fifths <= cur->parallel_fifths &&
             s.melody_parallel_octaves <= cur->melody_parallel_octaves &&
             s.melody_parallel_fifths <= cur->melody_parallel_fifths;
    if (name == "contraryPerfects") return s.contrary_perfects <= cur->contrary_perfects;
    if (name == "hiddenPerfects")
      return s.direct_upper_leaps <= cur->direct_upper_leaps && s.direct_outer_leaps <= cur->direct_outer_leaps;
    if (name == "h1Leaps") return s.voice1_leaps <= cur->voice1_leaps;
    if (name == "melodyOctaves") return melody_octaves(c);
    if (name == "doubling") {
      bool ok = true;
      for (const int q : chord.pcs)
        if (!has_pc(P, q)) {
          // A chord tone may be absent only with bass position 0 and exactly one third. For chord
          // 0, 4, 7, the classes 0, 0, 0, 4 pass over bass 0, while 0, 0, 4, 4 fail.
          const int third_count =
              chord.third ? static_cast<int>(std::count(P.begin(), P.end(), *chord.third)) : 0;
          ok = bass_of(c.v) == 0 && chord.third && third_count == 1;
          break;
        }
      if (!ok) return false;
      const auto tr = tripled_non_root(c.v, chord, d);
      return !tr || (cur_tr && *cur_tr == *tr);
    }
    if (name == "spacing") return wide_upper_gaps(c.v, d) <= cur_wide;
    if (name == "leadingTone") return cur_lt || !lt_doubled(c.v, chord, song.tonic, d);
    // Unlike its neighbours this limit is absolute: a candidate fails it even if the current
    // voicing does too.
    if (name == "lowIntervalLimit") return low_interval_ok(c.v);
    if (name == "edgeSixFour") return (i != 0 && i + 1 != n) || bass_of(c.v) != 2;
    if (name == "doubledFourthOverDominant")
      return cur_df || !dominant_fourth_doubled(c.v, bass_of(c.v), song.tonic, d);
    if (name == "respell") {
      bool complete = true;
      for (const int q : chord.pcs) complete = complete && has_pc(P, q);
      bool cur_complete = true;
      const auto CP = pcs_of(d, cur_v);
      for (const int q : chord.pcs) cur_complete = cur_complete && has_pc(CP, q);
      return !respells(P, chord, complete) || respells(CP, chord, cur_complete);
    }
    if (name == "unclassifiedNearby") {
      // The recount needs a trial copy of all the parts. Mode 1 must lower the count, while the
      // other modes need only avoid raising it.
      Parts copy = parts;
      apply(copy, 3, c.v, t);
      const std::size_t after = song.unclassified_at(copy, window);
      return mode == 1 ? after < base : after <= base;
    }
    // An unknown name lets every candidate through, so names in the lists below must match the
    // tests exactly.
    return true;
  };
  // Has no "parallels" entry because the first criterion of mode 0 already demands that none
  // remain.
  static constexpr std::array<std::string_view, 13> kMode0{
      "motion",   "contraryPerfects", "hiddenPerfects", "h1Leaps",    "melodyOctaves",
      "doubling", "spacing",          "leadingTone",    "lowIntervalLimit", "edgeSixFour",
      "doubledFourthOverDominant", "respell", "unclassifiedNearby"};
  static constexpr std::array<std::string_view, 12> kOther{
      "motion",  "parallels",   "contraryPerfects", "hiddenPerfects",   "h1Leaps", "melodyOctaves",
      "doubling", "spacing",    "leadingTone",      "lowIntervalLimit", "respell", "unclassifiedNearby"};
  // Each test judges a candidate by itself, so the order of names affects the work done but not
  // which candidates survive.
  const auto run = [&](auto names) {
    for (const std::string_view name : names) {
      std::vector<Candidate> kept;
      for (const auto& c : cands)
        if (passes(name, c)) kept.push_back(c);
      cands = std::move(kept);
      if (cands.empty()) return;
    }
  };
  if (mode == 0) run(kMode0);
  else run(kOther);
  if (cands.empty()) return;
  // The smallest key wins, compared field by field. A complete chord in position 0 with motion 9
  // beats one in position 1 with motion 3, because rank comes before motion. Remaining ties go to
  // the lower pitch, voice by voice.
  const auto key = [&](const Candidate& c) {
    const auto P = pcs_of(d, c.v);
    int rank = 0;
    bool missing = false;
    for (const int q : chord.pcs) missing = missing || !has_pc(P, q);
    const int b = bass_of(c.v);
    rank = missing ? 4 : std::array<int, 6>{0, 1, 2, 3, 3, 3}[static_cast<std::size_t>(b)];
    const double motion = static_cast<double>(round_int(c.s.motion));
    // At a structural onset in mode 1, position 0 comes before everything else, even a complete
    // chord in position 1.
    const bool root_first = mode == 1 && structural;
    return std::tuple<int, int, double, double, double, double>{root_first ? (b == 0 ? 0 : 1) : 0, rank, motion,
                                                                c.v[0], c.v[1], c.v[2]};
  };
  std::size_t best = 0;
  auto best_key = key(cands[0]);
  for (std::size_t k = 1; k < cands.size(); ++k) {
    const auto kk = key(cands[k]);
    if (kk < best_key) {
      best = k;
      best_key = kk;
    }
  }
  apply(parts, 3, cands[best].v, t);
}

// Answers parallel octaves and fifths with the melody, re-voices six-fours of
// no recognised kind and brings missing chord thirds back.
void run_full_chords_vl1_voicing_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t,
                                      const FullChordsVl1Args& args) {
  const auto& sw = args.switches;
  if (voices.size() != 3 || !sw.voicing_pass_on() || args.melody.empty()) return;
  // Chords are looked up by melody index, so there must be one entry per melody note.
  if (!args.chord_pcs || args.chord_pcs->size() != args.melody.size()) return;
  const Song song = build_song(args.melody, *args.chord_pcs, args.chord_roots, args.chord_qualities,
                               args.phrase_boundaries, args.tonic, args.meter, true);
  Parts parts;
  for (const auto& v : voices) parts.push_back(v.notes);
  const auto& melody = args.melody;
  const std::size_t n = melody.size();
  if (sw.answer2_octaves || sw.answer2_fifths) {
    // Each onset is tried once across all rounds, even if its fault remains. Repeated rounds catch
    // faults that a change creates at a neighbour, up to ten.
    std::set<std::size_t> answered;
    for (int round = 0; round < 10; ++round) {
      std::set<std::size_t> found;
      for (const auto& f : detect(Timeline::build(melody, parts))) {
        if (f.kind != 0) continue;
        // Octaves count only against the voice that is in the bass at both onsets, fifths against
        // any voice.
        const bool keep = (sw.answer2_octaves && !f.fifth && f.melody_with_bass) ||
                          (sw.answer2_fifths && f.fifth && f.with_melody);
        if (!keep) continue;
        for (std::size_t k = 0; k < n; ++k)
          if (std::fabs(melody[k].start - f.time) <= kOnsetEps) {
            found.insert(k);
            break;
          }
      }
      std::vector<std::size_t> fresh;
      for (const std::size_t k : found)
        if (!answered.count(k)) fresh.push_back(k);
      if (fresh.empty()) break;
      for (const std::size_t k : fresh) {
        answered.insert(k);
        resolve_onset(song, parts, 3, k, 0);
      }
    }
  }
  if (sw.six_four) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::array<std::size_t, 1> at{i};
      // Reads the parts as already changed, so a six-four cleared by an earlier step is skipped.
      if (song.bass_code(parts, i) == 2 && song.unclassified_at(parts, at) != 0) resolve_onset(song, parts, 3, i, 1);
    }
  }
  if (sw.third_guard) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto& third = song.chords[i].third;
      if (!third) continue;
      const auto sounding = sounding_pitches(parts, melody[i].start);
      if (sounding.size() < 2) continue;
      const int mp = pc(melody[i].pitch);
      const int dist = std::min((mp - *third + 12) % 12, (*third - mp + 12) % 12);
      // At distance 0 the melody supplies the third, and at 1 an added third would rub against it.
      // Melody class 5 with third 4 is skipped, while class 0 with third 4 is at distance 4 and
      // goes on.
      if (dist <= 1) continue;
      bool held = false;
      for (const double p : sounding) held = held || pc(p) == *third;
      if (held) continue;
      resolve_onset(song, parts, 3, i, 2);
    }
  }
  for (std::size_t v = 0; v < 3; ++v) voices[v].notes = std::move(parts[v]);
}

// Gives the highest pitch at every melody onset to the voice that lies
// highest on average, the middle one to the next, the lowest to the last.
void run_full_chords_vl1_part_order(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t,
                                    const FullChordsVl1Args& args) {
  if (voices.size() != 3 || !args.switches.part_order || args.melody.empty()) return;
  std::array<double, 3> mean{};
  for (std::size_t v = 0; v < 3; ++v) {
    const auto& notes = voices[v].notes;
    if (notes.empty()) {
      // Ranks an empty voice last and avoids dividing by zero.
      mean[v] = -std::numeric_limits<double>::infinity();
      continue;
    }
    double sum = 0;
    for (const auto& n : notes) sum += n.pitch;
    mean[v] = sum / static_cast<double>(notes.size());
  }
  std::array<std::size_t, 3> rank{0, 1, 2};
  // The ranking is fixed before any pitch moves, and equal averages keep voice order.
  std::stable_sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) { return higher_first(mean[a], mean[b]); });
  for (const auto& m : args.melody) {
    std::array<types::Note*, 3> found{};
    bool all = true;
    for (std::size_t v = 0; v < 3 && all; ++v) {
      for (auto& n : voices[v].notes)
        if (std::fabs(n.start - m.start) <= kOnsetEps) {
          found[v] = &n;
          break;
        }
      all = found[v] != nullptr;
    }
    // All three voices must start a note here, or the onset keeps its pitches.
    if (!all) continue;
    std::array<double, 3> p{found[0]->pitch, found[1]->pitch, found[2]->pitch};
    std::sort(p.begin(), p.end(), higher_first);
    // With averages ranking voices 1, 2, 0 and pitches 67, 60, 64, voice 1 gets 67, voice 2 gets
    // 64 and voice 0 gets 60.
    for (std::size_t r = 0; r < 3; ++r) found[rank[r]]->pitch = p[r];
  }
}

}  // namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing
