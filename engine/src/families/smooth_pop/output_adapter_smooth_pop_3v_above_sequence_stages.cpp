/*
 * Rewrites the three voices in place, first along the whole line and then note by note.
 * choose_stack_sequence lists possible stacks for each note and lets an optimizer pick a path
 * through them; the repairs after it each scan the line for one kind of fault, score replacement
 * pitches and write the winner. Writes go straight into the shared AboveRun, so a repair sees what
 * earlier stages and earlier notes have changed, and a new order of stages can give other pitches.
 * Hard tests refuse a candidate before any score is compared, and many repairs also demand a
 * minimum gain.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_stages.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_line_helpers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup {

namespace {

using output_adapter_smooth_pop_line_helpers::add_unique;
using output_adapter_smooth_pop_line_helpers::one_of;
using output_adapter_smooth_pop_pair_above_shared::has_pitch_class;
using output_adapter_smooth_pop_pair_above_shared::pitch_class;

constexpr double kInf = std::numeric_limits<double>::infinity();
// A candidate must be better by more than this to replace the best so far, so on a tie the earlier
// one in the list stays and rounding noise cannot change the choice.
constexpr double kEps = 1e-6;

double cls(double d) { return jsmath::js_rem12(d); }

// One searchable note of the line. noteIndex is kept because notes without a usable stack are left
// out, so a position in the state list need not equal the note's index.
struct SequenceState {
  ChordFacts chord;
  std::vector<AboveStack> candidates;
  std::size_t noteIndex = 0;
  double melodyPitch = 0;
  Pitches currentStack{};
  bool cleanUpperFit = false;
  bool cleanUpperCandidate = false;
};

// Turns an optimizer value into a stack: NaN stands for the note's current stack and other values
// index the candidate list. Keeping NaN apart matters because the current stack may have been cut
// from that list.
AboveStack state_stack(const std::vector<SequenceState>& states, std::size_t pos, double value) {
  if (pos >= states.size()) tsr::panic("above sequence cleanup: position outside the sequence");
  const SequenceState& s = states[pos];
  if (std::isnan(value)) return make_stack(s.currentStack, s.melodyPitch, s.cleanUpperFit, s.cleanUpperCandidate);
  const auto k = value < 0 ? std::size_t{0} : static_cast<std::size_t>(value);
  if (k >= s.candidates.size()) tsr::panic("above sequence cleanup: candidate outside the position's list");
  return s.candidates[k];
}

// A neighbour stack as the repairs cost it: both flags set.
AboveStack neighbour(const AboveRun& run, std::size_t j, double m) { return make_stack(run.stack(j), m, true, true); }

// True for unisons, octaves and fifths with their compounds, such as 7, 12 and 19. A fourth (5) is
// not included.
bool perfect_class(double x, double y) {
  const double c = cls(std::fabs(x - y));
  return c == 0 || c == 7;
}

// The chord pitch classes followed by the extensions not yet listed.
std::vector<double> chord_and_extensions(const ChordFacts& chord) {
  // A chord without a known root yields its own tones only.
  std::vector<double> out = chord.pcs;
  for (const double p : extension_pcs(chord.root.has_value(), chord.root.value_or(0))) add_unique(out, p);
  return out;
}

void add_placements(std::vector<double>& out, std::span<const double> classes, double reference) {
  for (const double q : classes)
    for (const double x : octave_placements(q, reference)) add_unique(out, x);
}

// Extensions count towards the fit only when the chord has a root, the same condition chord_or_ext
// uses, so a tone admitted there can also be credited here.
double fit_of(const Pitches& s, const ChordFacts& c, double m) {
  return stack_pitch_class_fit(s, c.pcs, c.root.has_value(), m, c.root.value_or(0));
}

bool chord_or_ext(const ChordFacts& c, double x) {
  return is_chord_or_extension_pc(c.pcs, c.root.has_value(), pitch_class(x), c.root.value_or(0));
}

bool in_chord(const ChordFacts& c, double x) { return has_pitch_class(c.pcs, pitch_class(x)); }

double dist(double x, std::initializer_list<double> t) {
  double best = kInf;
  for (const double e : t) best = std::min(best, std::fabs(x - e));
  return best;
}

// The flags of a position as the repairs recompute them.
bool fit_flag(const AboveRun& run, double m) {
  return has_clean_upper_fit(run.ctx, m, adaptive_above_cap(run.ctx, m), raised_top_cap(run.ctx, m));
}

double node(const AboveRun& run, const Pitches& s, const Pitches& ref, const ChordFacts& c, double m, bool f1,
            bool f2) {
  return stack_node_cost(run.ctx, make_stack(s, m, f1, f2), ref, c, m);
}

}  // namespace

bool AboveRun::strong(std::size_t i) const {
  const double r = std::fmod(start(i), 4.0);
  return r == 0 || r == 2;
}

// Builds a candidate list for each note, counts the faults of the existing line, and runs the
// optimizer only if there is something to mend. All writes happen at the end, so each early return
// leaves the voices as they were.
void choose_stack_sequence(AboveRun& run) {
  const AboveContext& ctx = run.ctx;
  std::vector<SequenceState> states;
  double issues = 0, leaps = 0;
  for (std::size_t i = 0; i < run.n; ++i) {
    // A spent work budget ends the search (the request is refused).
    if (!work_count::within_budget(0)) return;
    const double m = run.melody(i);
    const ChordFacts chord = refresh_chord_info(ctx, i, run.start(i));
    const Pitches cur = run.stack(i);
    // The previous stack is that of the last note kept in the list, with its original pitches; the
    // search has written nothing yet.
    const SequenceState* prev = states.empty() ? nullptr : &states.back();
    const auto prev_of = [&](std::size_t r) {
      return prev ? std::optional<double>(prev->currentStack[r]) : std::nullopt;
    };
    const auto p0 = voice_candidate_pitches(ctx, Role::Lower, chord, cur[0], m, prev_of(0));
    const auto p1 = voice_candidate_pitches(ctx, Role::Upper, chord, cur[1], m, prev_of(1));
    const auto p2 = voice_candidate_pitches(ctx, Role::Below, chord, cur[2], m, prev_of(2));
    const double c0 = adaptive_above_cap(ctx, m);
    const double c1 = raised_top_cap(ctx, m);
    const bool fit = has_clean_upper_fit(ctx, m, c0, c1);
    // Tells the node cost whether a clean upper pitch exists at all. If so, a stack with its upper
    // voice at or under the melody is refused, not merely penalised.
    const bool cand = std::any_of(p1.begin(), p1.end(), [&](double y) { return is_clean_above(y, m); });
    std::vector<AboveStack> kept;
    for (const double x : p0)
      for (const double y : p1) {
        if (!(x < y)) continue;
        for (const double z : p2) {
          AboveStack s = make_stack({x, y, z}, m, fit, cand);
          s.cost = stack_node_cost(ctx, s, cur, chord, m);
          if (std::isfinite(s.cost)) kept.push_back(s);
        }
      }
    // The current stack joins the list even when the candidate pitches do not contain it, so the
    // optimizer can weigh staying put as an ordinary choice.
    AboveStack current = make_stack(cur, m, fit, cand);
    current.cost = stack_node_cost(ctx, current, cur, chord, m);
    if (std::isfinite(current.cost)) {
      const auto same = std::find_if(kept.begin(), kept.end(), [&](const AboveStack& s) {
        return s.lower == cur[0] && s.upper == cur[1] && s.below == cur[2];
      });
      if (same == kept.end()) {
        kept.push_back(current);
      } else if (current.cost < same->cost) {
        *same = current;
      }
    }
    // The stable sort keeps the order of generation among equal costs, which makes the cut to 60
    // repeatable. The cut bounds the optimizer's work per note.
    std::stable_sort(kept.begin(), kept.end(), [](const AboveStack& a, const AboveStack& b) { return a.cost < b.cost; });
    if (kept.size() > 60) kept.resize(60);
    // A note without an allowed stack is skipped and keeps its pitches; the next note is then
    // compared with the last one that did enter the list.
    if (kept.empty()) continue;

    const double l = cur[0], u = cur[1], b = cur[2];
    // Counts at most one issue here for wrong voice order, harsh distances or low close pairs,
    // however many of them the note has. The count only decides whether to search, so its size
    // does not matter.
    if ((fit && m >= l) || b >= l || l >= u || (cand && m >= u) || b >= m || is_harsh(std::fabs(l - m)) ||
        is_harsh(std::fabs(u - m)) || is_harsh(std::fabs(b - m)) || is_harsh(std::fabs(l - u)) ||
        is_low_close_pair(l, u) || is_low_close_pair(l, b) || is_low_close_pair(u, b))
      ++issues;
    if (is_redistributed_shape(chord.pcs, l, u, b, m)) ++issues;
    if (prev) {
      const double pm = prev->melodyPitch;
      const auto [pl, pu, pb] = prev->currentStack;
      const double dm = std::fabs(m - pm);
      // A melody step of 1 to 4 with all three distances unchanged means the stack merely slid
      // along in parallel, which counts as an issue.
      if (dm >= 1 && dm <= 4 && l - m == pl - pm && u - m == pu - pm && m - b == pm - pb) ++issues;
      for (std::size_t r = 0; r < 3; ++r)
        if (std::fabs(cur[r] - prev->currentStack[r]) >= 12) ++leaps;
    }
    states.push_back({chord, std::move(kept), i, m, cur, fit, cand});
  }
  // A line without faults or leaps of an octave is left alone, even if the optimizer could find a
  // cheaper path. Fewer than two notes leave no transition to improve.
  if (states.size() < 2 || (leaps == 0 && issues == 0)) return;
  const auto values = output_adapter_smooth_pop_line_helpers::candidate_index_values(states);
  // NaN at each position describes the existing line, which state_stack resolves to the stored
  // current stacks.
  const std::vector<double> current(states.size(), std::numeric_limits<double>::quiet_NaN());
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(
      values, current,
      [&](std::size_t p, double v) {
        const AboveStack stack = state_stack(states, p, v);
        const SequenceState& s = states[p];
        return stack_node_cost(ctx, stack, s.currentStack, s.chord, s.melodyPitch);
      },
      [&](std::size_t p, std::size_t q, double pv, double v) {
        return stack_transition_cost(state_stack(states, p, pv), state_stack(states, q, v));
      });
  // Requires a gain of at least 20, so that small savings do not rewrite the line. The negated
  // test also rejects a NaN improvement.
  if (!result.bestPath || !(result.improvement >= 20)) return;
  for (std::size_t k = 0; k < states.size(); ++k) {
    const AboveStack s = state_stack(states, k, (*result.bestPath)[k]);
    run.set(Role::Lower, states[k].noteIndex, s.lower);
    run.set(Role::Upper, states[k].noteIndex, s.upper);
    run.set(Role::Below, states[k].noteIndex, s.below);
  }
}

// Changes the lower voice where the stack covers too little of the chord or the lower voice is not
// a chord tone. The upper and below voices stay fixed, and the previous note is read with any
// repair it has just received.
void repair_lower_chord_tones(AboveRun& run) {
  for (std::size_t i = 0; i < run.n; ++i) {
    const double m = run.melody(i);
    const ChordFacts chord = refresh_chord_info(run.ctx, i, run.start(i));
    if (chord.pcs.empty()) continue;
    const Pitches cur = run.stack(i);
    const double l = cur[0], u = cur[1], b = cur[2];
    const double cover = fit_of(cur, chord, m);
    // A triad needs a fit of 3 and a two-note chord 2; larger chords are not asked for more than
    // 3.
    const double need = std::min(3.0, static_cast<double>(chord.pcs.size()));
    if (cover >= need && in_chord(chord, l)) continue;
    std::optional<AboveStack> prev, next;
    if (i > 0) prev = neighbour(run, i - 1, run.melody(i - 1));
    if (i + 1 < run.n) next = neighbour(run, i + 1, run.melody(i + 1));
    const auto pool = voice_candidate_pitches(run.ctx, Role::Lower, chord, l, m,
                                              i > 0 ? std::optional<double>(run.pitch(Role::Lower, i - 1)) : std::nullopt);
    const bool f1 = fit_flag(run, m);
    const bool f2 = is_clean_above(u, m);
    // The current stack carries 180 extra and no transition costs, while a candidate pays
    // transitions but gets 120 off. With the final margin of 12, a candidate's node cost plus
    // weighted transitions may exceed the old node cost by up to 288.
    const double base = node(run, cur, cur, chord, m, f1, f2) + 180;
    if (!std::isfinite(base)) continue;
    double best = base, choice = l;
    for (const double x : pool) {
      if (!in_chord(chord, x)) continue;
      const Pitches s{x, u, b};
      const double cover2 = fit_of(s, chord, m);
      // If coverage is short the move must raise it; if the only fault is a lower voice outside
      // the chord, keeping the coverage is enough.
      if (cover < need ? !(cover2 > cover) : !(cover2 >= cover)) continue;
      if (introduces_new_clash(s, cur, m)) continue;
      double k = node(run, s, cur, chord, m, f1, f2);
      if (!std::isfinite(k)) continue;
      const AboveStack st = make_stack(s, m, f1, f2);
      if (prev) k += 0.6 * stack_transition_cost(*prev, st);
      if (next) k += 0.35 * stack_transition_cost(st, *next);
      k -= 120;
      if (best > k + kEps) {
        best = k;
        choice = x;
      }
    }
    if (choice != l && std::isfinite(best) && base >= best + 12) run.set(Role::Lower, i, choice);
  }
}

// Replaces an upper voice that clashes with the melody by the lowest-scoring pitch above both the
// melody and the lower voice. No gain is required: any admissible pitch replaces the clash.
void repair_upper_melody_clash(AboveRun& run) {
  for (std::size_t i = 0; i < run.n; ++i) {
    const double m = run.melody(i);
    const double l = run.pitch(Role::Lower, i), u = run.pitch(Role::Upper, i);
    const double d = std::fabs(u - m), c = cls(d);
    // Classes 1 and 11 count up to 15 semitones, or at any width when the melody is at 72 or
    // lower: 93 over 70 is 23 apart and acts, 99 over 76 is not touched. Over a melody of 80 or
    // more, a distance of 6 counts too.
    const bool act = ((c == 1 || c == 11) && (d <= 15 || m <= 72)) || (d <= 8 && m >= 80 && one_of(c, {1, 6, 11}));
    if (!act) continue;
    const double top = raised_top_cap(run.ctx, m);
    const std::optional<double> before = i > 0 ? std::optional<double>(run.pitch(Role::Upper, i - 1)) : std::nullopt;
    const std::optional<double> after =
        i + 1 < run.n ? std::optional<double>(run.pitch(Role::Upper, i + 1)) : std::nullopt;
    const ChordFacts chord = refresh_chord_info(run.ctx, i, run.start(i));
    const std::vector<double> ext = extension_pcs(chord.root.has_value(), chord.root.value_or(0));
    std::vector<double> q{u};
    for (const double o : {-12, -9, -8, -7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12}) add_unique(q, u + o);
    for (const double r : {u, l, m + 7, m + 9, m + 12}) {
      add_placements(q, chord.pcs, r);
      add_placements(q, ext, r);
    }
    double best = kInf, choice = u;
    for (const double x : q) {
      if (x <= l || x <= m || x < run.ctx.floorUpper || x > top) continue;
      if (run.ctx.scaleList && !allowed_pcs_contains(run.ctx.scaleList, pitch_class(x))) continue;
      const double e = std::fabs(x - m), ce = cls(e);
      // Refuses the same distances that triggered the repair, at any width for classes 1 and 11.
      // The current pitch therefore cannot pass, and choice stays u only when nothing else is
      // admissible.
      if ((e <= 8 && one_of(ce, {1, 6, 11})) || ce == 1 || ce == 11) continue;
      const double g = std::fabs(x - l), cg = cls(g);
      if (g <= 8 && one_of(cg, {1, 6, 11})) continue;
      double score = 3.5 * std::fabs(x - u);
      if (e <= 6 && (ce == 2 || ce == 10)) score += 42;
      if (g <= 6 && (cg == 2 || cg == 10)) score += 30;
      if (chord_or_ext(chord, x)) {
        // Chord tones are favoured over extensions, and both over foreign tones, which remain
        // possible at a cost of 180.
        score += in_chord(chord, x) ? -90 : -45;
      } else {
        score += 180;
      }
      if (pitch_class(x) == pitch_class(m)) score += 180;
      if (pitch_class(x) == pitch_class(l)) score += 120;
      if (before) {
        const double dp = std::fabs(x - *before);
        score += 1.1 * dp;
        if (dp >= 12) score += (dp - 11) * 22 + 260;
      }
      if (after) {
        const double dn = std::fabs(x - *after);
        score += 0.9 * dn;
        if (dn >= 12) score += (dn - 11) * 16 + 180;
      }
      // Keeps a wide upper voice wide, with the wanted distance capped at 16. A clash 23 semitones
      // over the melody is therefore drawn towards 16, not back to its old width.
      if (d > 8) score += 4 * std::fabs(e - std::min(d, 16.0));
      if (best > score + kEps) {
        best = score;
        choice = x;
      }
    }
    if (choice != u && std::isfinite(best)) run.set(Role::Upper, i, choice);
  }
}

// Treats the lower voice over the whole line first, then the upper, so the upper voice is fitted
// to the lower pitches already smoothed. Only leaps of an octave or more from the previous note
// are considered.
void smooth_above_leaps(AboveRun& run) {
  for (const Role v : {Role::Lower, Role::Upper}) {
    const Role w = v == Role::Lower ? Role::Upper : Role::Lower;
    const auto& vn = run.voices[run.ctx.of(v)].notes;
    for (std::size_t h = 1; h < run.n; ++h) {
      // The voices may hold different numbers of notes, so each is checked before index h is read.
      if (h >= vn.size() || h >= run.voices[run.ctx.of(w)].notes.size() ||
          h >= run.voices[run.ctx.of(Role::Below)].notes.size())
        continue;
      const double c = vn[h].pitch, p = vn[h - 1].pitch;
      if (!(std::fabs(c - p) >= 12)) continue;
      std::optional<double> q;
      double g = 0;
      if (h + 1 < std::min(run.n, vn.size())) {
        q = vn[h + 1].pitch;
        // The step out of this note may grow by at most 2 semitones; otherwise the leap would
        // merely move to the next note.
        g = std::fabs(*q - c) + 2;
      }
      const double t = vn[h].start;
      const double m = melody_pitch_at(run.ctx.melody, h, t);
      const double wp = run.pitch(w, h), b = run.pitch(Role::Below, h);
      const ChordFacts chord = refresh_chord_info(run.ctx, h, t);
      std::vector<double> list{c};
      add_unique(list, p);
      for (const double o : {-9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9}) {
        add_unique(list, c + o);
        add_unique(list, p + o);
      }
      const std::vector<double> targets = v == Role::Lower ? std::vector<double>{3, 4, 5, 7, 8, 9, 12}
                                                           : std::vector<double>{7, 8, 9, 12, 15, 16};
      for (const double tt : targets) add_unique(list, m + tt);
      if (!chord.pcs.empty())
        for (const double r : {c, p, m}) add_placements(list, chord.pcs, r);
      // Uses the voice's ordinary maximum as the default ceiling, not the raised top cap that
      // other repairs allow the upper voice.
      const double top = adaptive_cap_for(
          run.ctx, v, m,
          output_adapter_range_policy::get_voice_max_pitch(run.ctx.range, output_adapter_range_policy::VoiceDir::Above,
                                                           run.ctx.of(v)));
      double best = kInf, choice = c;
      for (const double x : list) {
        if (x <= b || x <= m || x < run.ctx.floorUpper || x > top) continue;
        // The two upper voices must not meet or cross, so the other one bounds the search from
        // above or below.
        if (v == Role::Lower ? x >= wp : x <= wp) continue;
        if (run.ctx.scaleList && !allowed_pcs_contains(run.ctx.scaleList, pitch_class(x))) continue;
        if (!is_clean_distance(std::fabs(x - m)) || !is_clean_distance(std::fabs(x - wp))) continue;
        // The step from the previous note weighs most, at 3.8 per semitone against 1.2 for leaving
        // the current pitch, since shrinking that step is the aim.
        double score = 1.2 * std::fabs(x - c) + 3.8 * std::fabs(x - p);
        if (q) score += 1.1 * std::fabs(x - *q);
        if (!chord.pcs.empty() && !in_chord(chord, x)) score += 26;
        if (std::fabs(x - wp) <= 3) score += 120;
        if (std::fabs(x - p) >= 12) score += (std::fabs(x - p) - 11) * 28 + 360;
        if (q && std::fabs(x - *q) >= 12) score += (std::fabs(x - *q) - 11) * 18 + 180;
        if (best > score + kEps) {
          best = score;
          choice = x;
        }
      }
      // Accepts only a smaller leap in and a tolerable step out. With p 76, c 90 and q 88 the leap
      // is 14 and the exit limit 4, so 84 qualifies with steps of 8 and 4.
      if (choice != c && std::isfinite(best) && std::fabs(choice - p) < std::fabs(c - p) &&
          (!q || std::fabs(choice - *q) <= g))
        run.set(v, h, choice);
    }
  }
}

// Moves the two upper voices together when the upper one repeats its pitch although the melody
// moves. Earlier positions are already repaired when read, so breaking one repeat can also end the
// run behind it.
void repair_repeated_upper(AboveRun& run) {
  const AboveContext& ctx = run.ctx;
  for (std::size_t i = 1; i < run.n; ++i) {
    const double m = run.melody(i), m0 = run.melody(i - 1);
    const Pitches cur = run.stack(i), prev = run.stack(i - 1);
    const double l = cur[0], u = cur[1], b = cur[2];
    if (u != prev[1]) continue;
    const double runlen = count_pitch_run_length(run.voices, ctx.of(Role::Upper), i, run.n, u);
    const bool high = runlen >= 4 && u >= 108;
    const double dm = std::fabs(m - m0);
    // An ordinary repeat needs a melody step of 1 to 5. In a run of four or more at 108 or above,
    // a held melody counts as well, as does any step up to 7.
    if (high ? dm > 7 : !(dm >= 1 && dm <= 5)) continue;
    const ChordFacts chord = refresh_chord_info(ctx, i, run.start(i));
    if (chord.pcs.empty()) continue;
    const std::vector<double> ext = extension_pcs(chord.root.has_value(), chord.root.value_or(0));
    std::optional<AboveStack> next;
    if (i + 1 < run.n) next = neighbour(run, i + 1, run.melody(i + 1));
    const auto r0 = voice_candidate_pitches(ctx, Role::Lower, chord, l, m, prev[0]);
    const auto r1 = voice_candidate_pitches(ctx, Role::Upper, chord, u, m, prev[1]);
    const bool f1 = fit_flag(run, m);
    const bool f2 = std::any_of(r1.begin(), r1.end(), [&](double y) { return is_clean_above(y, m); });
    // Pressure to leave a high run grows with its length: four notes give 200 and six give 2 * 90
    // + 200 = 380.
    const double extra = high ? (runlen - 4) * 90 + 200 : 0;
    const double fit = fit_of(cur, chord, m);
    const double base = node(run, cur, cur, chord, m, f1, f2) + 220 + extra;
    if (!std::isfinite(base)) continue;
    const double reach = l > 96 ? 12 : 7;
    double best = base;
    double ca = l, cb = u;
    const AboveStack before = make_stack(prev, m0, true, true);
    for (const double a : r0)
      for (const double bb : r1) {
        double cost = base;
        // The unchanged pair is priced at base, which is also the starting best, so it cannot
        // replace itself; other pairs must pass the tests first.
        if (!(a == l && bb == u)) {
          if (std::fabs(a - l) > reach || std::fabs(bb - u) > 7 || a >= bb || !chord_or_ext(chord, a)) continue;
          // The new upper pitch may not form a unison, octave or fifth class with the melody, the
          // below voice or the new lower pitch.
          if (perfect_class(bb, m) || perfect_class(bb, b) || perfect_class(bb, a)) continue;
          // A lower voice above 96 may stay or drop to 96 or lower; other moves are refused.
          if (l > 96 && (a > l || (a > 96 && a != l))) continue;
          const Pitches s{a, bb, b};
          if (fit > fit_of(s, chord, m) || introduces_new_clash(s, cur, m)) continue;
          const double k = node(run, s, cur, chord, m, f1, f2);
          if (!std::isfinite(k)) continue;
          cost = k;
          const double pa = pitch_class(a);
          if (!in_chord(chord, a) && has_pitch_class(ext, pa)) cost -= 180;
          if (pa == pitch_class(m)) cost += 220;
          if (pa == pitch_class(l)) cost += 140;
          if (pa == pitch_class(b)) cost += 180;
          const AboveStack st = make_stack(s, m, f1, f2);
          cost += 1.35 * stack_transition_cost(before, st);
          if (next) cost += 0.35 * stack_transition_cost(st, *next);
          cost -= 300;
          if (bb != u) cost -= 140;
          if (a != l) cost -= 40;
          // Takes back the high-run allowance when only the lower voice moves, because the
          // repeated upper pitch would still be there.
          if (extra > 0 && bb == u) cost += extra;
          if (l > 96 && a < l) cost -= a > 96 ? 60 : 220;
          if (u >= 108 && bb < u) cost -= 180;
          // Going down is the preferred way out of a high run: a drop of 3 earns the full
          // allowance plus 45 * 3 + 120 = 255.
          if (extra > 0 && bb < u) {
            cost -= extra + 45 * std::min(u - bb, 4.0) + 120;
            if (next && bb != next->upper) cost -= 90;
          }
          if (next && bb != next->upper) cost -= 40;
        }
        if (best > cost + kEps) {
          best = cost;
          ca = a;
          cb = bb;
        }
      }
    // High runs need a gain of only 6, ordinary repeats 18, so a plain repeat is left alone when
    // the alternative is hardly better.
    const double t = extra > 0 ? 6 : 18;
    if ((ca != l || cb != u) && std::isfinite(best) && base >= best + t) {
      run.set(Role::Lower, i, ca);
      run.set(Role::Upper, i, cb);
    }
  }
}

namespace {

// Centre re-choice of a high run: moves one interior note up to a clean chord
// or extension tone; true when it wrote.
bool rechoose_run_centre(AboveRun& run, std::size_t s, std::size_t e) {
  // The run covers s up to but not including e, and only inner notes are tried, the nearest to the
  // middle first. For s 4 and e 8 the middle is 5 and the order is 5, 6; changing an end note
  // would only shorten the run.
  const double mid = std::floor(static_cast<double>(s + e - 1) / 2);
  std::vector<std::size_t> order;
  for (std::size_t j = s + 1; j + 1 < e; ++j) order.push_back(j);
  std::stable_sort(order.begin(), order.end(), [mid](std::size_t a, std::size_t b) {
    return std::fabs(static_cast<double>(a) - mid) < std::fabs(static_cast<double>(b) - mid);
  });
  for (const std::size_t j : order) {
    const double m = run.melody(j);
    const ChordFacts chord = refresh_chord_info(run.ctx, j, run.start(j));
    if (chord.pcs.empty()) continue;
    const Pitches cur = run.stack(j);
    const double l = cur[0], u = cur[1], b = cur[2];
    const double fit = fit_of(cur, chord, m);
    const double top = raised_top_cap(run.ctx, m);
    const std::vector<double> classes = chord_and_extensions(chord);
    std::vector<double> c;
    add_placements(c, classes, u + 12);
    add_placements(c, classes, top);
    std::vector<std::pair<double, double>> kept;
    for (const double a : c) {
      // Only pitches above the current one and up to the raised cap qualify, so a run already at
      // its ceiling finds nothing here and falls to the single-move search.
      if (!(a > u && a <= top && a > l) || !run.ctx.scale_allows(a)) continue;
      if (!(a > m) || !is_clean_distance(std::fabs(a - m))) continue;
      if (perfect_class(a, m) || perfect_class(a, l) || perfect_class(a, b)) continue;
      const Pitches st{l, a, b};
      if (fit_of(st, chord, m) < fit || introduces_new_clash(st, cur, m)) continue;
      // The new pitch must keep the chord fit and add no clash; the survivors are then ranked
      // without looking at neighbours or at the cost of the old stack.
      kept.emplace_back(upper_pitch_rank_key(a, m, cur, chord.pcs), a);
    }
    if (kept.empty()) continue;
    std::stable_sort(kept.begin(), kept.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    // The first position with any survivor is written and ends the search, so being near the
    // middle outranks a better key further out.
    run.set(Role::Upper, j, kept.front().second);
    return true;
  }
  return false;
}

// The best single move of an interior note of a high run; true when it wrote.
bool best_single_run_move(AboveRun& run, std::size_t s, std::size_t e) {
  // Compares moves over all inner notes of the run and writes the cheapest one. Unlike the centre
  // re-choice it may go down as well as up, and it counts the transitions on both sides.
  const AboveContext& ctx = run.ctx;
  double best = kInf, best_base = kInf, best_x = 0;
  std::size_t best_j = 0;
  for (std::size_t j = s + 1; j + 1 < e; ++j) {
    const double m = run.melody(j), mp = run.melody(j - 1), mn = run.melody(j + 1);
    // Skips a note whose melody moves more than 10 semitones in total to and from its neighbours.
    if (std::fabs(mp - m) + std::fabs(mn - m) > 10) continue;
    const Pitches cur = run.stack(j);
    const double l = cur[0], u = cur[1], b = cur[2];
    const AboveStack prev = neighbour(run, j - 1, mp), next = neighbour(run, j + 1, mn);
    const ChordFacts chord = refresh_chord_info(ctx, j, run.start(j));
    const double up = run.pitch(Role::Upper, j - 1), un = run.pitch(Role::Upper, j + 1);
    std::vector<double> c = voice_candidate_pitches(ctx, Role::Upper, chord, u, m, up);
    const double top = raised_top_cap(ctx, m);
    const std::vector<double> classes = chord_and_extensions(chord);
    for (const double r : {u, m + 12, top})
      for (const double q : classes)
        for (const double x : octave_placements(q, r))
          if (x <= top && x >= ctx.floorUpper && ctx.scale_allows(x)) add_unique(c, x);
    const bool f1 = has_clean_upper_fit(ctx, m, adaptive_above_cap(ctx, m), top);
    const bool f2 = std::any_of(c.begin(), c.end(), [&](double x) { return is_clean_above(x, m); });
    const double fit = fit_of(cur, chord, m);
    const AboveStack now = make_stack(cur, m, f1, f2);
    // The old stack is priced with the same transition weights as the candidates, plus 260 that
    // favours a change.
    const double base = node(run, cur, cur, chord, m, f1, f2) + 1.15 * stack_transition_cost(prev, now) +
                        0.95 * stack_transition_cost(now, next) + 260;
    if (!std::isfinite(base)) continue;
    for (const double x : c) {
      if (x == u || x > top || x <= l || std::fabs(x - u) > 7 || !chord_or_ext(chord, x)) continue;
      if (perfect_class(x, m) || perfect_class(x, l) || perfect_class(x, b)) continue;
      const Pitches st{l, x, b};
      if (fit_of(st, chord, m) < fit || introduces_new_clash(st, cur, m)) continue;
      const double k = node(run, st, cur, chord, m, f1, f2);
      if (!std::isfinite(k)) continue;
      const AboveStack moved = make_stack(st, m, f1, f2);
      double cost = k;
      const double px = pitch_class(x);
      if (!in_chord(chord, x) && chord_or_ext(chord, x)) cost -= 180;
      if (px == pitch_class(m)) cost += 220;
      if (px == pitch_class(l)) cost += 140;
      if (px == pitch_class(b)) cost += 180;
      cost += 1.15 * stack_transition_cost(prev, moved) + 0.95 * stack_transition_cost(moved, next);
      // Larger moves earn more, up to 4 semitones, and rising earns more than falling: 3 up gives
      // 420 + 120 + 180 = 720, 3 down gives 650.
      cost -= 420 + 40 * std::min(std::fabs(u - x), 4.0) + (x > u ? 180 : 110);
      if (x != up) cost -= 110;
      if (x != un) cost -= 110;
      if (best > cost + kEps) {
        best = cost;
        // The base belonging to the winning position is stored with it, because the final margin
        // of 10 must be measured against that note's own old cost.
        best_base = base;
        best_x = x;
        best_j = j;
      }
    }
  }
  if (!std::isfinite(best) || !(best_base >= best + 10)) return false;
  run.set(Role::Upper, best_j, best_x);
  return true;
}

}  // namespace

// Finds runs of four or more equal upper pitches at 108 or above and breaks them one note at a
// time. It returns the number of restarts, capped at the limit.
std::size_t break_high_upper_runs(AboveRun& run, std::size_t max_restarts) {
  const std::size_t limit = max_restarts;
  std::size_t restarts = 0;
  std::size_t s = 0;
  while (s < run.n) {
    const double x = run.pitch(Role::Upper, s);
    std::size_t e = s + 1;
    while (e < run.n && run.pitch(Role::Upper, e) == x) ++e;
    // The order of the two attempts matters: the single-move search runs only when the centre
    // re-choice wrote nothing. Short or lower runs are skipped without trying either.
    if (x < 108 || e - s < 4 || !(rechoose_run_centre(run, s, e) || best_single_run_move(run, s, e))) {
      s = e;
      continue;
    }
    // After a write the scan restarts at the first note, since the changed note may have split one
    // run or joined another. The limit ends a line that keeps re-triggering; the write that
    // exceeds it stays in place.
    if (++restarts > limit) break;
    s = 0;
  }
  return std::min(restarts, limit);
}

// At strong positions with the melody at 96 or above, moves the upper voice to complete a chord
// the stack covers too thinly.
void cover_strong_high_positions(AboveRun& run) {
  const AboveContext& ctx = run.ctx;
  for (std::size_t r = 0; r < run.n; ++r) {
    const double m = run.melody(r);
    if (!run.strong(r) || !(m >= 96)) continue;
    const ChordFacts chord = refresh_chord_info(ctx, r, run.start(r));
    if (chord.pcs.empty()) continue;
    const Pitches cur = run.stack(r);
    const double l = cur[0], u = cur[1], b = cur[2];
    const double fit = fit_of(cur, chord, m);
    const double need = std::min(3.0, static_cast<double>(chord.pcs.size()));
    if (fit >= need) continue;
    std::optional<AboveStack> prev, next;
    if (r > 0) prev = neighbour(run, r - 1, run.melody(r - 1));
    if (r + 1 < run.n) next = neighbour(run, r + 1, run.melody(r + 1));
    const bool f1 = fit_flag(run, m);
    const bool f2 = is_clean_above(u, m);
    const double top = raised_top_cap(ctx, m);
    std::vector<double> c = voice_candidate_pitches(
        ctx, Role::Upper, chord, u, m, r > 0 ? std::optional<double>(run.pitch(Role::Upper, r - 1)) : std::nullopt);
    const std::vector<double> classes = chord_and_extensions(chord);
    for (const double ref : {u, m + 9, m + 12, top})
      for (const double q : classes)
        for (const double x : octave_placements(q, ref))
          if (x <= top && x >= ctx.floorUpper && ctx.scale_allows(x)) add_unique(c, x);
    const double base = node(run, cur, cur, chord, m, f1, f2);
    if (!std::isfinite(base)) continue;
    double best = kInf, choice = u;
    for (const double x : c) {
      if (x == u || x > top || x <= l || std::fabs(x - u) > 8 || !chord_or_ext(chord, x)) continue;
      if (perfect_class(x, m) || perfect_class(x, l) || perfect_class(x, b)) continue;
      const Pitches st{l, x, b};
      const double fit2 = fit_of(st, chord, m);
      // A partial gain is not enough here: the candidate must reach the full need, such as 3 for a
      // triad.
      if (fit2 < need || introduces_new_clash(st, cur, m)) continue;
      const double k = node(run, st, cur, chord, m, f1, f2);
      if (!std::isfinite(k)) continue;
      const AboveStack moved = make_stack(st, m, f1, f2);
      // Each step of added fit is worth 360, which lets a completing tone win despite a somewhat
      // worse interval or transition.
      double cost = k - 360 * (fit2 - fit);
      if (prev) cost += 0.75 * stack_transition_cost(*prev, moved);
      if (next) cost += 0.45 * stack_transition_cost(moved, *next);
      const double px = pitch_class(x);
      if (!in_chord(chord, x) && chord_or_ext(chord, x)) cost -= 180;
      if (px == pitch_class(m)) cost += 220;
      if (px == pitch_class(l)) cost += 140;
      if (px == pitch_class(b)) cost += 180;
      if (best > cost + kEps) {
        best = cost;
        choice = x;
      }
    }
    // The old stack gets an allowance of 80 instead of having to be beaten: a completing pitch is
    // taken even when its total is up to 80 higher.
    if (choice != u && std::isfinite(best) && base + 80 >= best) run.set(Role::Upper, r, choice);
  }
}

// Gives the below voice a new pitch when it repeats while the melody moves by 1 to 5. The facts
// for the comparison go into a RetargetContext, and low_voice_retarget_cost applies the tests to
// each candidate.
void move_repeated_below(AboveRun& run) {
  const AboveContext& ctx = run.ctx;
  for (std::size_t i = 1; i < run.n; ++i) {
    const double m = run.melody(i), m0 = run.melody(i - 1);
    const double dm = std::fabs(m - m0);
    if (!(dm >= 1 && dm <= 5)) continue;
    const Pitches cur = run.stack(i), prev = run.stack(i - 1);
    if (cur[2] != prev[2]) continue;
    const ChordFacts chord = refresh_chord_info(ctx, i, run.start(i));
    if (chord.pcs.empty()) continue;
    RetargetContext rc;
    if (i + 1 < run.n) rc.next = neighbour(run, i + 1, run.melody(i + 1));
    const auto pool = voice_candidate_pitches(ctx, Role::Below, chord, cur[2], m, prev[2]);
    rc.cleanUpperFit = fit_flag(run, m);
    rc.cleanUpperCandidate = is_clean_above(cur[1], m);
    rc.requiredCoverage = covered_chord_tone_count(cur, chord.pcs, m);
    rc.baseCost = node(run, cur, cur, chord, m, rc.cleanUpperFit, rc.cleanUpperCandidate) + 220;
    if (!std::isfinite(rc.baseCost)) continue;
    rc.current = cur;
    rc.melody = m;
    // Points at this iteration's chord, so the context must not be kept beyond the loop body.
    rc.chord = &chord;
    rc.previous = make_stack(prev, m0, true, true);
    double best = kInf, choice = cur[2];
    for (const double z : pool) {
      const double cost = low_voice_retarget_cost(ctx, rc, z);
      if (best > cost + kEps) {
        best = cost;
        choice = z;
      }
    }
    // The current pitch, if it is in the pool, is priced at baseCost, so it blocks weaker
    // candidates. The winner must also be at least 18 cheaper than that base.
    if (choice != cur[2] && std::isfinite(best) && rc.baseCost >= best + 18) run.set(Role::Below, i, choice);
  }
}

// Frees the below voice from doubling the root at strong positions where the melody has the root
// and the upper voices have third and fifth. With m 72, l 76, u 79 and b 60 over root 0, the chord
// is complete without the below voice, so it can take another tone.
void release_doubled_root_below(AboveRun& run) {
  const AboveContext& ctx = run.ctx;
  for (std::size_t r = 0; r < run.n; ++r) {
    if (!run.strong(r) || !(r > 0 || r + 1 < run.n)) continue;
    const double m = run.melody(r);
    const ChordFacts chord = refresh_chord_info(ctx, r, run.start(r));
    if (chord.pcs.empty() || !chord.root || !chord.third || !chord.fifth) continue;
    const Pitches cur = run.stack(r);
    const double l = cur[0], u = cur[1], b = cur[2];
    const double root = *chord.root, third = *chord.third, fifth = *chord.fifth;
    const double pl = pitch_class(l), pu = pitch_class(u);
    if (pitch_class(m) != root || (pl != third && pu != third) || (pl != fifth && pu != fifth) || !(m - b >= 10) ||
        pitch_class(b) != root)
      continue;
    const bool f1 = fit_flag(run, m);
    const bool f2 = is_clean_above(u, m);
    std::optional<AboveStack> prev, next;
    // Both neighbours borrow this note's flags; that has no effect, because the transition cost
    // reads only the pitches and the melody.
    if (r > 0) prev = make_stack(run.stack(r - 1), previous_melody_pitch(ctx.melody, r, run.start(r - 1)), f1, f2);
    if (r + 1 < run.n) next = make_stack(run.stack(r + 1), next_melody_pitch(ctx.melody, r, run.start(r + 1)), f1, f2);
    const double base = node(run, cur, cur, chord, m, f1, f2);
    if (!std::isfinite(base)) continue;
    const double cover = covered_chord_tone_count(cur, chord.pcs, m);
    const auto pool = voice_candidate_pitches(
        ctx, Role::Below, chord, b, m, r > 0 ? std::optional<double>(run.pitch(Role::Below, r - 1)) : std::nullopt);
    double best = base, choice = b;
    for (const double z : pool) {
      // Another octave of the root would keep the doubling, so the whole pitch class is excluded.
      if (z == b || z >= m || pitch_class(z) == root) continue;
      const Pitches st{l, u, z};
      if (covered_chord_tone_count(st, chord.pcs, m) < cover || introduces_new_clash(st, cur, m)) continue;
      const double k = node(run, st, cur, chord, m, f1, f2);
      if (!std::isfinite(k)) continue;
      const AboveStack moved = make_stack(st, m, f1, f2);
      double cost = k;
      if (prev) cost += 0.75 * stack_transition_cost(*prev, moved);
      if (next) cost += 0.45 * stack_transition_cost(moved, *next);
      // The fifth is the favoured replacement, then the third. A rise earns 120 more, so a fifth
      // above the old pitch gets 380 off.
      cost -= pitch_class(z) == fifth ? 260 : pitch_class(z) == third ? 140 : 0;
      if (z > b) cost -= 120;
      if (best > cost + kEps) {
        best = cost;
        choice = z;
      }
    }
    if (choice != b && std::isfinite(best) && base >= best + 8) run.set(Role::Below, r, choice);
  }
}

namespace {

// Picks the lowest-scoring candidate that `score` admits (NaN: skipped);
// the first of equal scores wins.
template <class Score>
std::optional<double> pick(const std::vector<double>& candidates, Score score) {
  double best = kInf;
  std::optional<double> choice;
  for (const double x : candidates) {
    const std::optional<double> s = score(x);
    if (s && best > *s + kEps) {
      best = *s;
      choice = x;
    }
  }
  return std::isfinite(best) ? choice : std::nullopt;
}

// The same low-melody floors that voice_candidate_pitches uses for the below voice: m 50 gives 31,
// and above 58 the request's own floor applies. The two must be changed together to stay
// consistent.
double below_floor(const AboveContext& ctx, double m) {
  return m <= 46 ? 30 : m <= 52 ? 31 : m <= 58 ? 33 : ctx.floorBass;
}

// Calls `repair`(r, m, chord) at every position whose chord has pitch
// classes, in order.
template <class Repair>
void for_each_chord_position(AboveRun& run, Repair repair) {
  for (std::size_t r = 0; r < run.n; ++r) {
    const ChordFacts chord = refresh_chord_info(run.ctx, r, run.start(r));
    if (!chord.pcs.empty()) repair(r, run.melody(r), chord);
  }
}

}  // namespace

// Moves a below voice that lies 1, 6 or 11 semitones under the melody to a chord tone near m - 8.
// Without an admissible tone the old pitch stays.
void repair_harsh_below(AboveRun& run) {
  const AboveContext& ctx = run.ctx;
  for_each_chord_position(run, [&](std::size_t r, double m, const ChordFacts& chord) {
    const Pitches lub = run.stack(r);
    const double l = lub[0], u = lub[1], b = lub[2];
    const double g = m - b;
    if (!(g > 0 && g <= 12 && one_of(cls(g), {1, 6, 11}))) return;
    std::vector<double> c;
    add_placements(c, chord.pcs, m - 8);
    const double floor = below_floor(ctx, m);
    const double cap = resolve_smooth_pop_below_support_max_pitch(ctx, m);
    const auto choice = pick(c, [&](double z) -> std::optional<double> {
      const double gz = m - z;
      if (!(z < m && z < l && z >= floor && z <= cap) || !ctx.scale_allows(z)) return std::nullopt;
      // The melody test reaches 12 semitones, so it also refuses 11, which is_harsh lets through;
      // against the two upper voices the shorter limit applies. The old pitch fails this same test
      // and cannot win.
      if ((gz <= 12 && one_of(cls(gz), {1, 6, 11})) || is_harsh(std::fabs(l - z)) || is_harsh(std::fabs(u - z)))
        return std::nullopt;
      // With m 60 and b 54, a chord tone at 53 scores 1.2 and one at 52 scores 2.4, since 7 and 8
      // are both wanted distances and only the movement differs.
      return 16 * dist(gz, {7, 8, 9, 10, 12}) + 1.2 * std::fabs(z - b) + (in_chord(chord, z) ? 0 : 80);
    });
    if (choice && *choice != b) run.set(Role::Below, r, *choice);
  });
}

// Repairs an upper voice that is over its cap, outside the chord, or 1, 11 or 13 semitones from
// the melody. It first looks for a new pair of upper voices and falls back to the upper voice
// alone if no different pair wins.
void repair_upper_vertical(AboveRun& run) {
  const AboveContext& ctx = run.ctx;
  for_each_chord_position(run, [&](std::size_t r, double m, const ChordFacts& chord) {
    const Pitches cur = run.stack(r);
    const double l = cur[0], u = cur[1], b = cur[2];
    const double cap_u = adaptive_cap_for(
        ctx, Role::Upper, m,
        output_adapter_range_policy::get_voice_max_pitch(ctx.range, output_adapter_range_policy::VoiceDir::Above,
                                                         ctx.of(Role::Upper)));
    const double cap_l = adaptive_above_cap(ctx, m);
    const double d = std::fabs(u - m), c = cls(d);
    if (!(u > cap_u || !in_chord(chord, u) || (d <= 15 && (c == 1 || c == 11)))) return;
    const double fit = fit_of(cur, chord, m);
    const std::vector<double> classes = chord_and_extensions(chord);
    std::vector<double> cu, cl;
    for (const double ref : {u, m + 9, m + 12, m + 16}) add_placements(cu, classes, ref);
    for (const double ref : {l, m + 4, m + 7}) add_placements(cl, chord.pcs, ref);
    // When a complete stack clashes with the melody, the fit may drop to 2, because removing the
    // clash is worth losing a tone. Otherwise the fit must not fall.
    const bool tight = (c == 1 || c == 11) && fit >= 3;
    // The tests on the upper pitch that do not depend on the lower voice, shared by the pair
    // search and the fallback.
    const auto upper_ok = [&](double x) {
      const double db = x - m, cb = cls(db);
      return !(x > cap_u || x <= m || x < ctx.floorUpper || !ctx.scale_allows(x) || !chord_or_ext(chord, x) ||
               cb == 1 || cb == 11 || (db <= 8 && cb == 6) || (db <= 6 && (cb == 2 || cb == 10)));
    };
    double best = kInf, ba = l, bb = u;
    for (const double a : cl) {
      const double da = a - m;
      if (a <= m || a <= b || a < ctx.floorUpper || a > cap_l || !ctx.scale_allows(a) || !in_chord(chord, a) ||
          is_harsh(da) || is_near_harsh(da))
        continue;
      const double base_a = 14 * dist(da, {3, 4, 5, 7}) + 1.3 * std::fabs(a - l);
      for (const double x : cu) {
        if (!upper_ok(x) || x <= a) continue;
        const double gap = std::fabs(x - a);
        if (is_harsh(gap) || is_near_harsh(gap) || is_harsh(std::fabs(x - b))) continue;
        const Pitches st{a, x, b};
        const double fit2 = fit_of(st, chord, m);
        if (tight ? (fit2 < fit && fit2 < 2) : fit2 < fit) continue;
        if (introduces_new_clash(st, cur, m)) continue;
        // With m 72, l 76, u 85 and b 55 over chord 0, 4, 7, keeping 76 and moving to 84 scores
        // 1.4 - 30 = -28.6, while 79 scores 8.4 - 30 = -21.6, so 84 is preferred if the cap allows
        // it.
        const double score =
            base_a + 12 * dist(x - m, {7, 8, 9, 12}) + 1.4 * std::fabs(x - u) - (in_chord(chord, x) ? 30 : 0);
        if (best > score + kEps) {
          best = score;
          ba = a;
          bb = x;
        }
      }
    }
    // If the current pair itself scored best, this is skipped and the upper voice is still tried
    // alone.
    if (std::isfinite(best) && (ba != l || bb != u)) {
      run.set(Role::Lower, r, ba);
      run.set(Role::Upper, r, bb);
      return;
    }
    // The fallback asks for less than the pair search: it tests neither the chord fit nor newly
    // added clashes, only distances, range and scale.
    const auto choice = pick(cu, [&](double x) -> std::optional<double> {
      if (!upper_ok(x) || x <= l) return std::nullopt;
      const double gl = std::fabs(x - l);
      if (is_harsh(gl) || is_harsh(std::fabs(x - b))) return std::nullopt;
      // A gap of 2 to the lower voice is tolerated in one case: the old pitch was over its cap and
      // the lower voice is a chord tone, so coming back into range takes priority.
      if (is_near_harsh(gl) && !(u > cap_u && gl == 2 && in_chord(chord, l))) return std::nullopt;
      return 16 * dist(x - m, {7, 8, 9, 12, 14, 16}) + 1.3 * std::fabs(x - u) - (in_chord(chord, x) ? 40 : 0);
    });
    if (choice && *choice != u) run.set(Role::Upper, r, *choice);
  });
}

// Moves a lower voice that is outside the chord, or 1, 6 or 11 semitones from the melody, to a
// chord tone between the melody and the upper voice. It follows the upper repair because u is
// taken as fixed here.
void repair_lower_vertical(AboveRun& run) {
  const AboveContext& ctx = run.ctx;
  for_each_chord_position(run, [&](std::size_t r, double m, const ChordFacts& chord) {
    const Pitches lub = run.stack(r);
    const double l = lub[0], u = lub[1], b = lub[2];
    const double e = std::fabs(l - m);
    if (in_chord(chord, l) && !(e <= 12 && one_of(cls(e), {1, 6, 11}))) return;
    // Notes whether the chord itself contains two tones 6 semitones apart, as 5 and 11 in 7, 11,
    // 2, 5. Such a chord may sound a tritone between the upper voices that would otherwise be
    // refused.
    bool has_tritone = false;
    for (const double p : chord.pcs) has_tritone = has_tritone || has_pitch_class(chord.pcs, pitch_class(p + 6));
    const double cap_l = adaptive_above_cap(ctx, m);
    std::vector<double> c;
    add_placements(c, chord.pcs, m + 5);
    const auto choice = pick(c, [&](double a) -> std::optional<double> {
      const double da = std::fabs(a - m);
      if (a <= b || a <= m || a >= u || a < ctx.floorUpper || a > cap_l || !ctx.scale_allows(a) || !in_chord(chord, a))
        return std::nullopt;
      if ((da <= 12 && one_of(cls(da), {1, 6, 11})) || is_near_harsh(da)) return std::nullopt;
      const double gu = std::fabs(u - a);
      if (is_harsh(gu) &&
          !(cls(gu) == 6 && in_chord(chord, u) && chord.pcs.size() >= 3 && has_tritone))
        return std::nullopt;
      if (is_near_harsh(gu)) return std::nullopt;
      const double w = std::fabs(a - b);
      // A tritone against the below voice is accepted when that voice is a chord tone, since the
      // candidate is one too.
      if (is_harsh(w) && !(cls(w) == 6 && in_chord(chord, b))) return std::nullopt;
      // Prefers a usual distance over the melody, a gap near 7 to the upper voice and little
      // movement. A gap of 5 instead of 7 costs 4.
      return 18 * dist(da, {3, 4, 5, 7, 8}) + 2 * std::fabs((u - a) - 7) + 1.25 * std::fabs(a - l);
    });
    if (choice && *choice != l) run.set(Role::Lower, r, *choice);
  });
}

// Two independent repairs for each note: the upper voice takes the one missing chord tone under a
// very low melody, then the below voice leaves a wide clash with a melody note outside the chord.
void complete_low_register(AboveRun& run) {
  const AboveContext& ctx = run.ctx;
  for_each_chord_position(run, [&](std::size_t r, double m, const ChordFacts& chord) {
    const Pitches lub = run.stack(r);
    const double l = lub[0], u = lub[1], b = lub[2];
    std::vector<double> sounded;
    for (const double x : {m, l, u, b}) add_unique(sounded, pitch_class(x));
    std::vector<double> missing;
    for (const double p : chord.pcs)
      if (!has_pitch_class(sounded, p)) missing.push_back(p);
    const bool voices_in_chord = in_chord(chord, l) && in_chord(chord, u) && in_chord(chord, b);
    // Exactly one tone must be missing and all voices must be on chord tones; one voice can then
    // complete the chord with a single move.
    if (m <= 45 && missing.size() == 1 && voices_in_chord) {
      const auto places = octave_placements(missing.front(), jsmath::js_max(u, m + 9));
      const auto choice = pick(std::vector<double>(places.begin(), places.end()), [&](double x) -> std::optional<double> {
        if (x <= l || x <= m || x < ctx.floorUpper || !ctx.scale_allows(x)) return std::nullopt;
        // Demands a gap of at least 3 to the lower voice, so the added tone does not crowd it in
        // the low register.
        if (is_harsh(x - m) || is_near_harsh(x - m) || x - l < 3 || is_harsh(x - l) || is_near_harsh(x - l))
          return std::nullopt;
        return 1.2 * std::fabs(x - u) + 14 * dist(x - m, {7, 8, 9, 12});
      });
      if (choice && *choice != u) run.set(Role::Upper, r, *choice);
    }
    // voices_in_chord still holds after the first repair, because the upper voice could only have
    // moved to a chord tone.
    const double bb = run.pitch(Role::Below, r), ll = run.pitch(Role::Lower, r);
    const double gm = m - bb;
    // Concerns distances such as 13 and 23, which repair_harsh_below ignores because it stops at
    // 12.
    if (!(gm >= 12 && one_of(cls(gm), {1, 11}) && !in_chord(chord, m) && voices_in_chord)) return;
    std::vector<double> c;
    add_placements(c, chord.pcs, m - 8);
    const auto choice = pick(c, [&](double z) -> std::optional<double> {
      const double gz = m - z, gl = ll - z;
      if (z >= m || z >= ll || z < ctx.floorBass || !ctx.scale_allows(z) || !in_chord(chord, z)) return std::nullopt;
      // The class test stops at 12, so the current pitch can pass and compete. At 13 under the
      // melody it scores 12 * 1 = 12, or 2 when it is the root, and a move needs a lower score
      // than that.
      if (gz < 7 || (gz <= 12 && one_of(cls(gz), {1, 11})) || is_harsh(gz) || gl < 7 || is_harsh(gl))
        return std::nullopt;
      return 1.1 * std::fabs(z - bb) + 12 * dist(gz, {8, 9, 10, 12}) -
             (chord.root && pitch_class(z) == *chord.root ? 10 : 0);
    });
    if (choice && *choice != bb) run.set(Role::Below, r, *choice);
  });
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup
