#include "families/smooth_pop/output_adapter_smooth_pop_3v_both_cleanup.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "adapter/output_adapter_range_semantics.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_both_cleanup {
namespace {

using jsmath::js_max;
using jsmath::js_min;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

bool harsh(double c) { return c == 1 || c == 6 || c == 11; }
bool close_class(double c) { return c == 1 || c == 2 || c == 10 || c == 11; }

double leap_step(double x) {
  if (x >= 24) return 1200 + 80 * (x - 23);
  if (x >= 19) return 760 + 70 * (x - 18);
  if (x >= 12) return 420 + 60 * (x - 11);
  if (x >= 9) return 130 + 30 * (x - 8);
  return 0;
}

bool strong_beat(double start) {
  const double r = std::fmod(start, 4.0);
  return r == 0 || r == 2;
}

}  // namespace

std::string fmt_num(double x) {
  if (std::isfinite(x) && std::trunc(x) == x) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(x));
    if (res.ec == std::errc() && std::fabs(x) < 9e18) return std::string(buf, res.ptr);
  }
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x);
  if (res.ec != std::errc()) tsr::panic("a number fits its text buffer");
  return std::string(buf, res.ptr);
}

std::string interval_signature(const Stack& s, double m) { return fmt_num(m - s[0]) + "/" + fmt_num(m - s[1]); }

BothContext::BothContext(const SmoothPop3vBothCleanupArgs& a) : args(a) {
  if (a.scalePitchClasses && !a.scalePitchClasses->empty()) {
    std::vector<double> set;
    for (const double x : *a.scalePitchClasses) set.push_back(pitch_class(x));
    scale = std::move(set);
  }
}

double BothContext::melody_pitch_at(std::size_t i, double t) const {
  const auto& mel = args.melodyNotes;
  if (i < mel.size()) return mel[i].pitch;
  if (mel.size() == 1) return mel.front().pitch;
  std::size_t best = 0;
  for (std::size_t k = 1; k < mel.size(); ++k)
    if (std::fabs(mel[k].start - t) < std::fabs(mel[best].start - t)) best = k;
  return mel[best].pitch;
}

ChordFacts BothContext::chord_facts_at(std::size_t i, double t) const {
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const auto info =
      output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(states, i, t, args.tonic.value_or(0));
  return {info.rootPc, info.thirdPc, info.fifthPc, info.pcs};
}

double BothContext::voice_floor(std::size_t voice, double m) const {
  if (voice == 0) return args.harmonyMinPitchUpper;
  const bool bass = voice == 2;
  if (m <= 45) return bass ? 24 : 33;
  if (m <= 48) return bass ? 28 : 35;
  if (m <= 52) return bass ? 29 : 36;
  return bass ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
}

bool BothContext::in_scale(double p) const { return !scale || contains(*scale, pitch_class(p)); }

double BothContext::both_stack_cost(const Stack& s, const Stack& ref, double m, std::span<const double> chord,
                                    std::optional<double> root, double t) const {
  double cost = 0;
  const double pcs[3] = {pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])};
  for (const double c : chord)
    if (c != pcs[0] && c != pcs[1] && c != pcs[2]) cost += 180;
  static constexpr double kMotion[3] = {1.15, 1.0, 0.85};
  static constexpr double kNonChord[3] = {220, 220, 120};
  for (std::size_t j = 0; j < 3; ++j) {
    const double x = s[j];
    const double d = std::fabs(x - m);
    const double c = std::fmod(d, 12.0);
    const double pc = pcs[j];
    cost += kMotion[j] * std::fabs(x - ref[j]);
    if (!in_scale(x)) cost += 1200;
    if (!contains(chord, pc)) cost += kNonChord[j];
    if (j == 0 ? x <= m : x >= m) cost += 2000;
    if (x < voice_floor(j, m)) cost += 1100;
    if (j == 0) {
      if (d < 3) cost += 1200;
      if (d <= 5 && close_class(c)) cost += 420;
      if (d > 14) cost += 9 * (d - 14);
      if (harsh(c)) cost += d <= 8 ? 1200 : 1700;
      if (d >= 3 && d <= 10) cost -= 20;
    } else if (j == 1) {
      if (d < 4) cost += 800;
      if (d <= 6 && close_class(c)) cost += 240;
      if (d > 12) cost += 24 * (d - 12);
      if (harsh(c)) cost += d <= 8 ? 900 : 1320;
      if (d >= 5 && d <= 12) cost -= 16;
    } else {
      if (d < 8) cost += 180;
      if (d > 17) cost += 8 * (d - 17);
      if (harsh(c)) cost += d <= 8 ? 220 : x <= 43 ? 980 : 260;
      if (x < 29) cost += 12 * (29 - x);
      if (x <= 50) {
        if (d <= 6) cost += 100;
        else if (x <= 43 && close_class(c)) cost += 100;
      }
      if (root) {
        const double r = pitch_class(pc - *root);
        if (r == 0) cost -= 45;
        else if (r == 7) cost -= 18;
        else if (r != 3 && r != 4) cost += 36;
      }
      if (strong_beat(t) && contains(chord, pc)) cost -= 10;
    }
  }
  static constexpr std::size_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& p : kPairs) {
    const double e = std::fabs(s[p[0]] - s[p[1]]);
    const double ce = std::fmod(e, 12.0);
    if (e == 0) cost += 1200;
    if (e <= 8 && harsh(ce)) cost += 520;
    if (e <= 6 && close_class(ce)) cost += 220;
  }
  const double g = s[1] - s[2];
  const bool low = std::max(s[1], s[2]) <= 58;
  if (s[1] <= s[2]) cost += 1800;
  if (g <= 2) cost += 520;
  if (low) {
    if (g <= 3) cost += 420;
    if (g <= 4 && close_class(std::fmod(std::fabs(g), 12.0))) cost += 220;
    if (g >= 5 && g <= 9) cost -= 64;
  }
  const double h = s[0] - s[1];
  const double ch = std::fmod(std::fabs(h), 12.0);
  if (h <= 6 && harsh(ch)) cost += 260;
  if (ch == 1 || ch == 11) cost += h <= 8 ? 900 : 1500;
  if (ch == 6) cost += h <= 8 ? 320 : 520;
  if (low && g <= 12 && pcs[1] == pcs[2]) cost += 180;
  return cost;
}

double stack_motion_cost(const Stack& a, const Stack& b) {
  const double u = std::fabs(b[0] - a[0]);
  const double mid = std::fabs(b[1] - a[1]);
  const double bass = std::fabs(b[2] - a[2]);
  double cost = 1.4 * u + 1.15 * mid + 1.0 * bass + leap_step(u) + leap_step(mid) + leap_step(bass);
  if (u >= 12) {
    cost += 180;
    if (bass >= 12) cost += 160;
    if (mid >= 12) cost += 220;
    if (mid >= 12 && bass >= 12) cost += 220;
  } else if (mid >= 12 && bass >= 12) {
    cost += 220;
  }
  const double lower_change = std::fabs((b[1] - b[2]) - (a[1] - a[2]));
  if (lower_change >= 10) cost += 160;
  else if (lower_change >= 7) cost += 80;
  const double upper_change = std::fabs((b[0] - b[1]) - (a[0] - a[1]));
  if (upper_change >= 10) cost += 140;
  else if (upper_change >= 7) cost += 70;
  if (u <= 4 && mid <= 4 && bass <= 4) cost -= 18;
  return cost;
}

double held_bass_motion_penalty(const Stack& p, const Stack& c, double mp, double mc, std::optional<double> rp,
                                std::optional<double> rc) {
  if (c[2] != p[2]) return 0;
  const double step = std::fabs(mc - mp);
  if (step < 1 || step > 3) return 0;
  const bool upper_moved = c[0] != p[0];
  const bool middle_moved = c[1] != p[1];
  const bool chord_changed = rp && rc && *rp != *rc;
  if (!upper_moved && !middle_moved && !chord_changed) return 0;
  return (middle_moved ? 800 : 480) + (upper_moved ? 160 : 0) + (chord_changed ? 240 : 0);
}

bool stack_is_harsh(const Stack& s, double m) {
  for (const double p : s) {
    const double d = std::fabs(p - m);
    const double c = std::fmod(d, 12.0);
    if (p == s[0] && d <= 5 && close_class(c)) return true;
    if (p <= 43 && close_class(c)) return true;
    if (harsh(c) && (p <= 52 || d <= 8 || p == s[2])) return true;
  }
  const double e01 = std::fabs(s[0] - s[1]);
  const double e12 = std::fabs(s[1] - s[2]);
  if (e01 <= 8 && harsh(std::fmod(e01, 12.0))) return true;
  if (e12 <= 8 && harsh(std::fmod(e12, 12.0))) return true;
  return e12 <= 3 && std::min(s[1], s[2]) <= 54 && std::max(s[1], s[2]) <= 62;
}

std::size_t covered_chord_tone_count(const Stack& s, std::span<const double> chord, double m) {
  std::vector<double> u;
  for (const double p : s) pitch_arithmetic::add_unique(u, pitch_class(p));
  if (contains(chord, pitch_class(m))) pitch_arithmetic::add_unique(u, pitch_class(m));
  std::size_t count = 0;
  for (const double c : chord)
    if (contains(u, c)) ++count;
  return count;
}

std::vector<double> BothContext::voice_candidates(std::size_t k, double x, double m, std::span<const double> chord,
                                                  std::optional<double> root) const {
  const double floor = voice_floor(k, m);
  const double c = args.voiceCeilingCallback ? args.voiceCeilingCallback(k, k != 0)
                                             : std::numeric_limits<double>::quiet_NaN();
  double ceiling = c;
  if (k == 0) {
    ceiling = output_adapter_range_semantics::resolve_smooth_pop_adaptive_above_max_pitch(
        {std::string("both"), 3, 0, args.aboveVoiceCount.value_or(1), output_adapter_range_policy::VoiceDir::Above, m,
         c, args.cap});
  } else if (m >= 84) {
    ceiling = js_max(c, k == 1 ? js_min(93, m - 7) : js_min(88, m - 12));
  }
  std::vector<double> raw = {x};
  for (const double o : {-12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12})
    pitch_arithmetic::add_unique(raw, x + o);
  const auto octaves = [&](double q, double anchor) {
    const double f = std::floor(anchor / 12);
    const double pc = pitch_class(q);
    for (int step = -2; step <= 2; ++step) pitch_arithmetic::add_unique(raw, (f + step) * 12 + pc);
  };
  std::vector<double> anchors;
  if (k == 0) anchors = {x, m + 3, m + 5, m + 7, m + 9, m + 12};
  else if (k == 1) anchors = {x, m - 4, m - 5, m - 7, m - 9, m - 12};
  else anchors = {x, m - 7, m - 10, m - 12, m - 15, m - 19, m - 24};
  for (const double a : anchors)
    for (const double q : chord) octaves(q, a);
  if (k == 2 && root)
    for (const double a : {x, m - 12, m - 15, m - 19, m - 24}) octaves(*root, a);

  std::vector<std::pair<double, double>> kept;
  for (const double p : raw) {
    if (!(floor <= p && p <= ceiling)) continue;
    if (k == 0 ? !(p > m) : !(p < m)) continue;
    if (!in_scale(p)) continue;
    const double d = std::fabs(p - m);
    const double pc = pitch_class(p);
    double key = std::fabs(p - x);
    if (!contains(chord, pc)) key += k == 2 ? 24 : 40;
    if (k == 2 && root && pc != *root) key += 12;
    if (k == 0) {
      if (d < 3) key += 180;
      if (d > 14) key += 24;
    } else if (k == 1) {
      if (d < 4) key += 120;
      if (d > 12) key += 30;
    } else {
      if (d < 8) key += 60;
      if (d > 28) key += 10;
      if (p < 29) key += 18;
    }
    kept.emplace_back(key, p);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> out;
  for (std::size_t i = 0; i < kept.size() && i < 16; ++i) out.push_back(kept[i].second);
  if (out.empty()) out.push_back(x);
  return out;
}

namespace {

// What the search of one note compares its stacks with.
struct SearchNote {
  const BothContext* ctx;
  Stack current;
  double m;
  std::span<const double> chord;
  std::optional<double> root;
  double start;
  bool held;  // the held-bass penalty applies
  Stack previous;
  double previousMelody;
  std::optional<double> previousRoot;
};

void search_stage1(std::size_t depth, Stack& stack, const std::array<std::vector<double>, 3>& lists,
                   const SearchNote& n, Stack& best, double& best_cost) {
  if (depth == 3) {
    if (!(stack[0] > n.m && stack[1] < n.m && stack[2] < n.m && stack[2] < stack[1])) return;
    double cost = n.ctx->both_stack_cost(stack, n.current, n.m, n.chord, n.root, n.start);
    if (n.held) cost += held_bass_motion_penalty(n.previous, stack, n.previousMelody, n.m, n.previousRoot, n.root);
    if (best_cost > cost + 1e-6) {
      best = stack;
      best_cost = cost;
    }
    return;
  }
  for (const double c : lists[depth]) {
    if (depth == 0 && !(c > n.m)) continue;
    if (depth == 1 && !(c < n.m)) continue;
    if (depth == 2 && !(c < n.m && c < stack[1])) continue;
    stack[depth] = c;
    search_stage1(depth + 1, stack, lists, n, best, best_cost);
  }
}

Stack stack_at(const Voices& v, std::size_t i) { return {v[0].notes[i].pitch, v[1].notes[i].pitch, v[2].notes[i].pitch}; }

void write(Voices& v, std::size_t i, const Stack& s) {
  for (std::size_t k = 0; k < 3; ++k) v[k].notes[i].pitch = s[k];
}

// Stage 1: whether one bass pitch holds most of the split notes under several shapes.
bool held_bass_census(const Voices& voices, const BothContext& ctx, std::size_t n) {
  std::vector<std::pair<std::string, double>> records;
  for (std::size_t i = 0; i < n; ++i) {
    const Stack s = stack_at(voices, i);
    const double m = ctx.melody_pitch_at(i, voices[0].notes[i].start);
    if (s[0] > m && s[1] < m && s[2] < m && s[2] < s[1]) records.emplace_back(interval_signature(s, m), s[2]);
  }
  if (records.empty()) return false;
  std::vector<std::pair<double, std::size_t>> bass_counts;
  for (const auto& r : records) {
    auto it = std::find_if(bass_counts.begin(), bass_counts.end(), [&](const auto& b) { return b.first == r.second; });
    if (it == bass_counts.end()) bass_counts.emplace_back(r.second, 1);
    else ++it->second;
  }
  std::stable_sort(bass_counts.begin(), bass_counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  const double dominant = bass_counts.front().first;
  const std::size_t count = bass_counts.front().second;
  std::vector<std::string> signatures;
  for (const auto& r : records)
    if (r.second == dominant && std::find(signatures.begin(), signatures.end(), r.first) == signatures.end())
      signatures.push_back(r.first);
  return n >= 40 && records.size() >= 32 && count >= 30 &&
         static_cast<double>(count) / static_cast<double>(records.size()) >= 0.8 && signatures.size() >= 3;
}

// Stage 2: a faulty stack is replaced by the cheapest searched stack when that gains enough.
void per_note_search(Voices& voices, const BothContext& ctx, std::size_t n, bool held_bass_mode) {
  for (std::size_t i = 0; i < n; ++i) {
    const double t = voices[0].notes[i].start;
    const double m = ctx.melody_pitch_at(i, t);
    const ChordFacts chord = ctx.chord_facts_at(i, t);
    if (chord.pcs.empty()) continue;
    const Stack s = stack_at(voices, i);
    const bool has_previous = i >= 1;
    Stack previous{};
    double previous_melody = 0;
    std::optional<double> previous_root;
    if (has_previous) {
      previous = stack_at(voices, i - 1);
      const double tp = voices[0].notes[i - 1].start;
      previous_melody = ctx.melody_pitch_at(i - 1, tp);
      previous_root = ctx.chord_facts_at(i - 1, tp).root;
    }
    const double penalty =
        has_previous ? held_bass_motion_penalty(previous, s, previous_melody, m, previous_root, chord.root) : 0;
    const bool held_motion = held_bass_mode && i >= 2 && s[2] == previous[2] && s[2] == voices[2].notes[i - 2].pitch &&
                             penalty > 0;
    std::size_t missing = 0;
    const double pcs[3] = {pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])};
    for (const double c : chord.pcs)
      if (c != pcs[0] && c != pcs[1] && c != pcs[2]) ++missing;
    const double d0 = std::fabs(s[0] - m);
    const double d1 = std::fabs(s[1] - m);
    const double d2 = std::fabs(s[2] - m);
    const double c0 = std::fmod(d0, 12.0);
    const double c1 = std::fmod(d1, 12.0);
    const double c2 = std::fmod(d2, 12.0);
    const double c01 = std::fmod(std::fabs(s[0] - s[1]), 12.0);
    const double g = s[1] - s[2];
    const bool upper_not_above = m >= s[0];
    bool search = upper_not_above || harsh(c0) || (d0 <= 5 && (c0 == 2 || c0 == 10)) || d1 > 12 || d2 > 17 ||
                  harsh(c1) || harsh(c2) || (s[2] <= 43 && (c2 == 2 || c2 == 10)) || harsh(c01) ||
                  (d1 <= 6 && (c1 == 2 || c1 == 10));
    if (std::max(s[1], s[2]) <= 58)
      search = search || g <= 3 || (g <= 4 && close_class(std::fmod(g, 12.0))) || (m <= 48 && s[1] <= 41 && s[2] <= 40) ||
               (g <= 12 && pcs[1] == pcs[2]);
    if (ctx.scale) search = search || !ctx.in_scale(s[0]) || !ctx.in_scale(s[1]) || !ctx.in_scale(s[2]);
    search = search || missing > 0 || held_motion;
    if (!search) continue;

    std::array<std::vector<double>, 3> lists;
    for (std::size_t k = 0; k < 3; ++k) lists[k] = ctx.voice_candidates(k, s[k], m, chord.pcs, chord.root);
    const bool penalised = held_bass_mode && has_previous;
    const double own = ctx.both_stack_cost(s, s, m, chord.pcs, chord.root, t);
    Stack best = s;
    double best_cost = own + (penalised ? penalty : 0);
    const SearchNote note{&ctx, s, m, chord.pcs, chord.root, t, penalised, previous, previous_melody, previous_root};
    Stack building{};
    search_stage1(0, building, lists, note, best, best_cost);
    const double e12 = std::fabs(s[1] - s[2]);
    const bool rough = harsh(c0) || harsh(c1) || harsh(c2) || (s[2] <= 43 && (c2 == 2 || c2 == 10)) || harsh(c01) ||
                       (e12 <= 8 && harsh(std::fmod(e12, 12.0)));
    const double threshold = upper_not_above || rough ? 8 : 25;
    if (best != s && own - best_cost >= threshold) write(voices, i, best);
  }
}

}  // namespace

bool both_cleanup_applies(const Voices& voices, std::size_t voice_count, const SmoothPop3vBothCleanupArgs& args) {
  if (args.melodyNotes.empty()) return false;
  if (args.preset != "smooth-pop-chords" || args.placement != "both") return false;
  if (voice_count != 3 || voices.size() != 3 || args.chordStates.empty()) return false;
  const double a = args.aboveVoiceCount.value_or(1);
  if (std::isnan(a)) return false;
  const double capped = std::min(3.0, a);
  return capped > 0 && capped == 1;
}

void run_output_adapter_smooth_pop_3v_both_cleanup_passes(Voices& voices, std::size_t voice_count,
                                                          const SmoothPop3vBothCleanupArgs& args) {
  // Re-chooses the stacks of one voice above and two below the melody where they are faulty.
  if (!both_cleanup_applies(voices, voice_count, args)) return;
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  if (n == 0) return;
  const BothContext ctx(args);
  const bool held_bass_mode = held_bass_census(voices, ctx, n);
  per_note_search(voices, ctx, n, held_bass_mode);
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_both_cleanup
