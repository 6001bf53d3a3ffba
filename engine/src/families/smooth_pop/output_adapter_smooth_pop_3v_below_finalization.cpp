/*
 * Re-chooses the pitches of three voices stacked under a melody, through two entry points that
 * share helpers and a per-thread memory of recent calls. The first runs a fixed chain: sort the
 * stacks by register, mend single notes, re-choose whole phrases as paths through ranked
 * candidates, then repair what is left. The second sweeps the notes up to three times for cheaper
 * moves between neighbours and then settles each stack into order. Stages hand results on mostly
 * through the voices themselves, so their order matters. Both stop early once the request's work
 * budget is spent.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_3v_below_finalization.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_3v_below_stacks.hpp"
#include "adapter/chord_metadata.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization {
namespace {

using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

// The facts of note i that every stage reads.
struct NoteContext {
  // The three voices are read as starting together; the value comes from voice 0.
  double start = 0;
  double melody = 0;
  ChordFacts chord;
};

// The melody pitch of harmony note i: melody note i, or past the melody's
// end the melody note starting nearest to `start` (the earlier on a tie).
double melody_pitch_at(std::span<const types::Note> melody, std::size_t i, double start) {
  // The melody must not be empty, because the fallback reads melody[best]. Both entry points
  // return before this when there is no melody.
  if (i < melody.size()) return melody[i].pitch;
  std::size_t best = 0;
  for (std::size_t k = 1; k < melody.size(); ++k)
    if (std::fabs(melody[k].start - start) < std::fabs(melody[best].start - start)) best = k;
  return melody[best].pitch;
}

// Only a start time is read from the voices, so the context of a note does not depend on pitches
// that earlier stages wrote.
NoteContext note_context(const Voices& voices, const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx,
                         std::size_t i) {
  NoteContext c;
  c.start = voices[0].notes[i].start;
  c.melody = melody_pitch_at(args.melodyNotes, i, c.start);
  c.chord = chord_facts_at(ctx, args, i, c.start);
  return c;
}

// Voices may differ in length here. The stages work on the notes that all three have and leave any
// longer tail as it was.
std::size_t shortest(const Voices& voices) {
  return std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
}

// The general pools of the three roles at a note, each cut to `keep`.
std::array<std::vector<double>, 3> general_pools(const RangeCtx& ctx, const NoteContext& c, const Stack& current,
                                                 std::size_t keep) {
  std::array<std::vector<double>, 3> pools;
  for (std::size_t r = 0; r < 3; ++r) {
    pools[r] = build_candidate_pool(ctx, static_cast<int>(r), c.chord.pcs, c.chord.root, current[r], c.melody);
    // The cut keeps the front of the pool, so the order in which the pool was built decides what
    // survives. With 16 per role a note has at most 4096 combinations.
    if (pools[r].size() > keep) pools[r].resize(keep);
  }
  return pools;
}

// Stage 1: at every note the highest pitch goes to voice 0, the lowest to voice 2.
void register_order(Voices& voices, std::size_t n) {
  // This has to come first: later tests take s[0] - s[1] and s[1] - s[2] as gaps without an
  // absolute value. Equal pitches stay equal, so the result is descending but not yet strictly so.
  for (std::size_t i = 0; i < n; ++i) {
    Stack s = stack_at(voices, i);
    std::sort(s.begin(), s.end(), std::greater<>());
    write_stack(voices, i, s);
  }
}

// Whether the stack at a note has one of the faults the per-note repair mends.
bool needs_note_repair(const RangeCtx& ctx, const Stack& s, const NoteContext& c) {
  // The tests expect a stack already in register order. They run from cheap distance checks to
  // chord coverage, and the first hit decides; how bad the fault is matters only later, in the
  // score.
  const double m = c.melody;
  const auto& chord = c.chord.pcs;
  double d[3];
  double r[3];
  for (std::size_t k = 0; k < 3; ++k) {
    d[k] = std::fabs(s[k] - m);
    r[k] = jsmath::js_rem12(d[k]);
  }
  const double p0 = pitch_class(s[0]);
  const double p1 = pitch_class(s[1]);
  const double p2 = pitch_class(s[2]);
  // The top voice is the nearest to the melody, so testing it alone is enough. The difference is
  // signed, which also catches a top voice at or over the melody.
  if (m - s[0] < 3) return true;
  // The remainder ignores octaves: a voice 13 semitones under the melody gives 1 and is as faulty
  // as one 1 semitone under it.
  for (const double x : r)
    if (x == 1 || x == 11) return true;
  // The upper two already give two chord tones and the bottom only repeats the melody's class from
  // an octave or more below, where it could supply another tone.
  if (contains(chord, p0) && contains(chord, p1) && p0 != p1 && d[2] >= 12 && p2 == pitch_class(m)) return true;
  if (has_redundant_middle_melody_shadow(s, chord, c.chord.root, m)) return true;
  if ((d[0] <= 8 && r[0] == 6) || (d[1] <= 8 && r[1] == 6)) return true;
  if (d[0] <= 5 && (r[0] == 10 || r[0] == 2)) return true;
  const double upper = std::max(s[0], s[1]);
  // Low close spacing counts as a fault by register: 60 over 57 is caught, while 62 over 59 passes
  // because its upper pitch is over 60.
  if (upper <= 60 && s[0] - s[1] <= 4) return true;
  if (std::max(s[1], s[2]) <= 58 && s[1] - s[2] <= 3) return true;
  if (upper <= 60 && s[0] - s[1] <= 12 && p0 == p1) return true;
  if (ctx.scalePitchClasses) {
    const auto& scale = *ctx.scalePitchClasses;
    if (!contains(scale, p0) || !contains(scale, p1) || !contains(scale, p2)) return true;
  }
  // The melody is not consulted here, so a class that it alone sings still counts as missing.
  for (const double pc : chord)
    if (pc != p0 && pc != p1 && pc != p2) return true;
  return false;
}

// What the per-note repair searched at each note and left standing, when it
// searched there.
using Searches = std::vector<std::optional<StackSearch>>;

// Stage 2: a faulty stack is replaced by the cheapest searched stack that
// saves at least 25.
Searches per_note_repair(Voices& voices, const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx,
                         std::size_t n) {
  // An entry is filled only where a search ran and the stack was left alone. After a write the
  // search is dropped, because its costs were measured from a stack that is no longer there.
  Searches kept(n);
  for (std::size_t i = 0; i < n; ++i) {
    const NoteContext c = note_context(voices, args, ctx, i);
    if (c.chord.pcs.empty()) continue;
    const Stack current = stack_at(voices, i);
    if (!needs_note_repair(ctx, current, c)) continue;
    const std::array<std::vector<double>, 3> pools = general_pools(ctx, c, current, 16);
    const StackSearchContext search{&ctx, current, c.melody, c.chord.pcs, c.chord.root, c.start};
    StackSearch found = search_best_stack(pools, search);
    // Both costs use the current stack as reference, so the new one carries its own movement and
    // the difference is a net saving.
    const double old_cost = score_stack(ctx, current, current, c.chord.pcs, c.chord.root, c.melody, c.start);
    const double new_cost = score_stack(ctx, found.best, current, c.chord.pcs, c.chord.root, c.melody, c.start);
    if (found.best != current && saves_enough_to_write(old_cost, new_cost)) write_stack(voices, i, found.best);
    else kept[i] = std::move(found);
  }
  return kept;
}

using Record = SequenceRecord;

// Two records hold the same chord: equal roots (or none) and the same classes.
bool same_chord(const Record& a, const Record& b) {
  // Equal sizes plus one-way containment make the two lists the same set, given that neither
  // repeats a class. Their order does not matter.
  if (a.root != b.root || a.chord.size() != b.chord.size()) return false;
  return std::all_of(a.chord.begin(), a.chord.end(), [&](double pc) { return contains(b.chord, pc); });
}

// Three chord tones with no class used twice; for a triad this means that the stack spells the
// whole chord.
bool three_distinct_chord_tones(const Stack& s, std::span<const double> chord) {
  const double p0 = pitch_class(s[0]);
  const double p1 = pitch_class(s[1]);
  const double p2 = pitch_class(s[2]);
  return contains(chord, p0) && contains(chord, p1) && contains(chord, p2) && p0 != p1 && p0 != p2 && p1 != p2;
}

}  // namespace

// A candidate travels through the optimizer as its index in the record, held in a double. NaN
// stands for the stack the note already has, which therefore needs no place in the list.
Stack SequenceRunCosts::stack_of(std::size_t p, double value) const {
  const Record& r = records_.at(p);
  if (std::isnan(value)) return r.stack;
  return r.candidates.at(static_cast<std::size_t>(value));
}

// The scorer of a record is built at first use and kept. It takes the record's stack as reference,
// so that stack must not change while these costs are still being asked for.
double SequenceRunCosts::base(std::size_t p, const Stack& s) const {
  const Record& r = records_.at(p);
  if (scorers_.size() < records_.size()) scorers_.resize(records_.size());
  std::optional<StackScorer>& score = scorers_[p];
  if (!score) score.emplace(ctx_, r.stack, r.chord, r.root, r.melody, r.start);
  return (*score)(s);
}

// Adds spacing penalties to the base score for the plain smoothing run. The gaps are signed, which
// suits its descending candidates. A pair at 58 and 56 on top pays 520 for closeness and 160 for a
// low second, 680 together.
double SequenceRunCosts::below_stack_node_cost(std::size_t p, double value) const {
  const Stack s = stack_of(p, value);
  double cost = base(p, s);
  const double e01 = s[0] - s[1];
  const double e12 = s[1] - s[2];
  if (e01 <= 2) cost += 520;
  if (e12 <= 2) cost += 360;
  const auto second = [](double e) {
    const double c = jsmath::js_rem12(std::fabs(e));
    return c == 1 || c == 2 || c == 10 || c == 11;
  };
  if (std::max(s[0], s[1]) <= 60 && e01 <= 5 && second(e01)) cost += 160;
  if (std::max(s[1], s[2]) <= 58 && e12 <= 4 && second(e12)) cost += 120;
  return cost;
}

double SequenceRunCosts::below_stack_transition_cost(std::size_t p, std::size_t q, double a, double b) const {
  return score_sequence_transition(stack_of(p, a), stack_of(q, b));
}

// Scores a candidate for the run that varies role layouts: the base score plus charges for a top
// voice doubling the melody and for keeping the present layout.
double SequenceRunCosts::role_signature_node_cost(std::size_t p, double value) const {
  const Record& r = records_.at(p);
  const Stack s = stack_of(p, value);
  double cost = base(p, s);
  const double pm = pitch_class(r.melody);
  const bool bass_root_on_melody = r.root && pitch_class(s[2]) == pm && pitch_class(s[2]) == *r.root;
  // Charged when the stack already spells three different chord tones and the top one repeats the
  // melody's class, so the doubling is not needed for the chord.
  if (pitch_class(s[0]) == pm && pitch_class(s[1]) != pm && three_distinct_chord_tones(s, r.chord) &&
      !bass_root_on_melody)
    cost += 96;
  const int sig = role_signature(p, value);
  // Keeping the stored layout costs 72, so between two candidates of equal base score the one with
  // another layout wins. The note's own stack pays this too.
  if (sig != kNoText && stored_signature(p) != kNoText && sig == stored_signature(p)) cost += 72;
  return cost;
}

double SequenceRunCosts::role_signature_transition_cost(std::size_t p, std::size_t q, double a, double b) const {
  const Record& rp = records_.at(p);
  const Record& rq = records_.at(q);
  const Stack sa = stack_of(p, a);
  const Stack sb = stack_of(q, b);
  const double t = score_sequence_transition(sa, sb);
  // Layout terms apply only where the chord changes and the melody moves by at most 4. Writing the
  // test as a negated <= also sends a NaN melody down the plain path.
  if (same_chord_of(p, q) || !(std::fabs(rq.melody - rp.melody) <= 4)) return t;
  const int siga = role_signature(p, a);
  const int sigb = role_signature(q, b);
  if (siga == kNoText || sigb == kNoText) return t;
  // Repeating a layout across a chord change costs more when the melody repeats its note as well:
  // 360 against 260.
  if (siga == sigb) return t + (rq.melody == rp.melody ? 360 : 260);
  // A changed layout earns 60 back, but only if no voice moves more than 9 semitones to get there.
  const double move = std::max({std::fabs(sb[0] - sa[0]), std::fabs(sb[1] - sa[1]), std::fabs(sb[2] - sa[2])});
  return move <= 9 ? t - 60 : t;
}

// Scores a candidate for the run that moves the bass off a dominating bottom pitch, the anchor.
// Numbers set by set_interval_run must be in place before this is called.
double SequenceRunCosts::interval_signature_node_cost(std::size_t p, double value) const {
  const Record& r = records_.at(p);
  const Stack s = stack_of(p, value);
  double cost = base(p, s);
  const double d2 = r.melody - s[2];
  // While the chord is held from the previous record there is no reason to leave the anchor. Only
  // its distance counts: anchor 48 under melody 67 is 19 away and pays 44.
  if (held_.at(p)) {
    if (s[2] == anchor_ && d2 >= 16) cost += 44;
    return cost;
  }
  // The NaN value asks for the intervals of the note's own stack, so staying put never counts as a
  // difference.
  const bool differs = interval_text(p, value) != interval_text(p, std::numeric_limits<double>::quiet_NaN());
  if (s[2] == anchor_ && differs) cost += 120;
  if (s[2] == anchor_ && d2 >= 16) cost += 44;
  // Leaving the present bottom pitch by at most 9 semitones for another interval pattern is
  // rewarded rather than merely left unpunished.
  if (s[2] != r.stack[2] && differs && std::fabs(s[2] - r.stack[2]) <= 9) cost -= 24;
  return cost;
}

double SequenceRunCosts::interval_signature_transition_cost(std::size_t p, std::size_t q, double a, double b) const {
  const Record& rp = records_.at(p);
  const Record& rq = records_.at(q);
  const Stack sa = stack_of(p, a);
  const Stack sb = stack_of(q, b);
  const double t = score_sequence_transition(sa, sb);
  if (same_chord_of(p, q) || !(std::fabs(rq.melody - rp.melody) <= 4)) return t;
  const bool differs = interval_text(p, a) != interval_text(q, b);
  // Charged when two neighbouring records both rest on the anchor although the chord and the
  // intervals to the melody change; a repeated melody note raises it from 130 to 180.
  if (sa[2] == sb[2] && differs && sa[2] == anchor_) return t + (rq.melody == rp.melody ? 180 : 130);
  if (sa[2] != sb[2] && differs && std::fabs(sb[2] - sa[2]) <= 9) return t - 26;
  return t;
}

// `held` needs one entry for each record, since the node cost reads it by record position.
void SequenceRunCosts::set_interval_run(std::vector<bool> held, double anchor) {
  held_ = std::move(held);
  anchor_ = anchor;
}

bool SequenceRunCosts::same_chord_of(std::size_t p, std::size_t q) const {
  // Remembered answers are keyed by p alone, so only the pair p and p + 1 may use them; other
  // pairs are compared afresh.
  if (q != p + 1) return same_chord(records_.at(p), records_.at(q));
  return same_next_.get(records_.size(), p, [&] { return same_chord(records_.at(p), records_.at(q)); });
}

// Equal texts get equal numbers, so the inner loops compare integers instead of strings. The
// number is the table size before insertion: the first text gets 0, the next new one 1, and a
// known text keeps its old number.
int SequenceRunCosts::text_number(const std::string& text) const {
  return texts_.emplace(text, static_cast<int>(texts_.size())).first->second;
}

// A missing text gets its own marker. The signature costs test for that marker first, so two
// missing signatures are not taken for a repeated layout.
int SequenceRunCosts::text_number(const std::optional<std::string>& text) const {
  return text ? text_number(*text) : kNoText;
}

int SequenceRunCosts::interval_text(std::size_t p, double value) const {
  // The result is kept under the record and the candidate index. An index must therefore go on
  // meaning the same stack: do not reorder a record's candidates between calls that use these
  // texts.
  return interval_texts_.get(records_, p, value, [&] {
    return text_number(interval_signature_text(stack_of(p, value), records_.at(p).melody));
  });
}

int SequenceRunCosts::role_signature(std::size_t p, double value) const {
  return role_signatures_.get(records_, p, value, [&] {
    const Record& r = records_.at(p);
    return text_number(resolve_role_signature(stack_of(p, value), r.chord, r.root));
  });
}

int SequenceRunCosts::stored_signature(std::size_t p) const {
  // The record's signature is turned into a number once; a later change to the record would not be
  // seen here.
  if (stored_signatures_.size() < records_.size()) stored_signatures_.resize(records_.size());
  std::optional<int>& number = stored_signatures_[p];
  if (!number) number = text_number(records_.at(p).signature);
  return *number;
}

namespace {

using RunCosts = SequenceRunCosts;


using NodeFn = double (RunCosts::*)(std::size_t, double) const;
using StepFn = double (RunCosts::*)(std::size_t, std::size_t, double, double) const;

// Runs the chooser over the records; the chosen stack per record, or none
// when no path is finite or the gain stays under `min_gain`.
std::optional<std::vector<Stack>> choose(const std::vector<Record>& records, const RunCosts& costs, NodeFn node,
                                         StepFn step, double min_gain) {
  // The optimizer sees only doubles, so each record's candidates are passed as their indices and
  // turned back into stacks at the end.
  std::vector<std::vector<double>> candidates;
  for (const Record& r : records) {
    std::vector<double> refs;
    for (std::size_t k = 0; k < r.candidates.size(); ++k) refs.push_back(static_cast<double>(k));
    candidates.push_back(std::move(refs));
  }
  // The path to beat is the phrase as it stands, a NaN for each record. Improvement is measured
  // against that path as a whole, not note by note.
  const std::vector<double> incumbent(records.size(), std::numeric_limits<double>::quiet_NaN());
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence_with(
      candidates, incumbent, [&](std::size_t p, double v) { return (costs.*node)(p, v); },
      [&](std::size_t p, std::size_t q, double a, double b) { return (costs.*step)(p, q, a, b); });
  // The negated comparison also turns away a NaN improvement.
  if (!result.bestPath || !(result.improvement >= min_gain)) return std::nullopt;
  std::vector<Stack> chosen;
  for (std::size_t p = 0; p < records.size(); ++p) chosen.push_back(costs.stack_of(p, (*result.bestPath)[p]));
  return chosen;
}

// Every strictly descending stack of the pools (unique, as the pools are),
// then `current` unless it is among them.
std::vector<Stack> descending_stacks(const std::array<std::vector<double>, 3>& pools, const Stack& current) {
  std::vector<Stack> out;
  for (const double a : pools[0])
    for (const double b : pools[1])
      if (b < a)
        for (const double c : pools[2])
          if (c < b) out.push_back({a, b, c});
  // The note's own stack is kept as a candidate even when the pools miss it or it is not strictly
  // descending, so a path may leave the note alone.
  if (std::find(out.begin(), out.end(), current) == out.end()) out.push_back(current);
  return out;
}

// Ranks stacks by a cost evaluated once each (stable, ascending) and keeps `keep`.
template <class Cost>
void rank_and_cut(std::vector<Stack>& stacks, Cost cost, std::size_t keep) {
  // All costs are taken before `stacks` is replaced. The cost function may look candidates up by
  // index in this same vector, and those indices are only right for the old order.
  std::vector<double> costs;
  costs.reserve(stacks.size());
  for (std::size_t k = 0; k < stacks.size(); ++k) costs.push_back(cost(k));
  std::vector<Stack> out;
  for (const std::size_t k : stable_smallest(costs, keep)) out.push_back(stacks[k]);
  stacks = std::move(out);
}

// The record of note i with its candidates ranked by `cost` (of each
// candidate by index) and cut to `keep`.
template <class Cost>
Record ranked_record_by(const NoteContext& c, std::size_t i, const Stack& current, std::vector<Stack> candidates,
                        Cost cost, std::size_t keep) {
  // The signature and the reference stack both come from `current`, the stack now in the voices,
  // and not from the best candidate.
  Record rec{c.chord.root, c.chord.pcs, std::move(candidates),
             resolve_role_signature(current, c.chord.pcs, c.chord.root), i, c.melody, c.start, current};
  // `cost` receives positions in the list as it was handed in, which lets callers pass a parallel
  // vector of scores worked out earlier.
  rank_and_cut(rec.candidates, cost, keep);
  return rec;
}

// Stage 3: the notes with a full chord and their 24 cheapest searched stacks.
// Where the per-note repair searched the same pools from the same stack, its
// scores stand for the ones the ranking would make (and are counted as made).
std::vector<Record> signature_records(const Voices& voices, const SmoothPop3vBelowFinalizationArgs& args,
                                      const RangeCtx& ctx, std::size_t n, const Searches& searched) {
  std::vector<Record> records;
  for (std::size_t i = 0; i < n; ++i) {
    const NoteContext c = note_context(voices, args, ctx, i);
    // Notes without a full chord get no record, so neighbouring records need not be neighbouring
    // notes. The record's index leads back to the note.
    if (c.chord.pcs.size() < 3) continue;
    const Stack current = stack_at(voices, i);
    // Reuse is sound only because this runs directly after the per-note repair: a kept search
    // means the stack was not written, and both places cut the pools to 16.
    if (i < searched.size() && searched[i]) {
      const StackSearch& found = *searched[i];
      std::vector<Stack> candidates = found.tried;
      std::vector<double> costs = found.costs;
      // The standing stack may be missing from the searched ones, for instance when two of its
      // voices share a pitch. It joins with the score the search already gave it, keeping the two
      // vectors parallel.
      if (std::find(candidates.begin(), candidates.end(), current) == candidates.end()) {
        candidates.push_back(current);
        costs.push_back(found.referenceCost);
      }
      // The work is charged as if the scores had been made here, so the budget does not depend on
      // which branch was taken.
      work_count::advance_by(5, candidates.size());
      records.push_back(ranked_record_by(c, i, current, std::move(candidates), [&](std::size_t k) { return costs[k]; },
                                         24));
      continue;
    }
    const std::array<std::vector<double>, 3> pools = general_pools(ctx, c, current, 16);
    const StackScorer score(ctx, current, c.chord.pcs, c.chord.root, c.melody, c.start);
    std::vector<Stack> candidates;
    std::vector<double> costs;
    score_descending_stacks(score, pools, candidates, costs);
    if (std::find(candidates.begin(), candidates.end(), current) == candidates.end()) {
      candidates.push_back(current);
      costs.push_back(score(current));
    }
    records.push_back(ranked_record_by(c, i, current, std::move(candidates), [&](std::size_t k) { return costs[k]; },
                                       24));
  }
  return records;
}

// Stage 4: when a few role layouts dominate the phrase, re-choose it along the whole phrase.
void role_signature_run(Voices& voices, const RangeCtx& ctx, const std::vector<Record>& records) {
  const std::size_t total = records.size();
  // A share of repeated layouts says little about a short phrase, so fewer than 8 records are left
  // alone.
  if (total < 8) return;
  std::map<std::string, std::size_t> counts;
  for (const Record& r : records)
    if (r.signature) ++counts[*r.signature];
  std::size_t repeated = 0;
  for (const auto& entry : counts)
    if (entry.second >= 3) repeated += entry.second;
  // Layouts seen at least three times must cover 70 percent of the records, with fewer than six
  // layouts in use. Among 10 records, counts of 5, 3, 1 and 1 give 8 / 10 = 0.8 with four layouts,
  // so the run goes ahead. Records without a signature count in the total only.
  if (!(static_cast<double>(repeated) / static_cast<double>(total) >= 0.7 && counts.size() < 6)) return;
  const RunCosts costs(ctx, records);
  const auto chosen =
      choose(records, costs, &RunCosts::role_signature_node_cost, &RunCosts::role_signature_transition_cost, 20);
  if (!chosen) return;
  for (std::size_t p = 0; p < records.size(); ++p) write_stack(voices, records[p].index, (*chosen)[p]);
}

// Stage 5: when one bottom pitch dominates, move the bass off it where the chord changes.
void interval_signature_run(Voices& voices, const RangeCtx& ctx, std::vector<Record>& records) {
  const std::size_t total = records.size();
  if (total < 8) return;
  // The counts are held in order of first appearance. Together with the stable sort below, this
  // gives a tie to the bottom pitch that the phrase uses first.
  std::vector<std::pair<double, std::size_t>> bottoms;
  for (const Record& r : records) {
    auto it = std::find_if(bottoms.begin(), bottoms.end(), [&](const auto& b) { return b.first == r.stack[2]; });
    if (it == bottoms.end()) bottoms.emplace_back(r.stack[2], 1);
    else ++it->second;
  }
  std::stable_sort(bottoms.begin(), bottoms.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  const double anchor = bottoms.front().first;
  const std::size_t count = bottoms.front().second;
  // Gathers the different interval patterns that sit on the anchor. With only one pattern there is
  // no change of harmony over a stuck bass to mend.
  std::vector<std::string> texts;
  for (const Record& r : records) {
    if (r.stack[2] != anchor) continue;
    std::string text = interval_signature_text(r.stack, r.melody);
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
  }
  // For example, 6 anchored records out of 20 give a share of 0.3 and just qualify, provided they
  // show two different patterns.
  if (!(count >= 6 && static_cast<double>(count) / static_cast<double>(total) >= 0.3 && texts.size() >= 2)) return;
  std::vector<bool> held(total, false);
  // The first record has no predecessor and stays unheld.
  for (std::size_t p = 1; p < total; ++p) held[p] = same_chord(records[p - 1], records[p]);
  RunCosts costs(ctx, records);
  costs.set_interval_run(std::move(held), anchor);
  const auto chosen = choose(records, costs, &RunCosts::interval_signature_node_cost,
                             &RunCosts::interval_signature_transition_cost, 18);
  if (!chosen) return;
  for (std::size_t p = 0; p < records.size(); ++p) {
    write_stack(voices, records[p].index, (*chosen)[p]);
    records[p].stack = (*chosen)[p];
    records[p].signature = resolve_role_signature(records[p].stack, records[p].chord, records[p].root);
  }
}

// Stage 6: every second note of a run of one role layout takes another layout where the chord changes.
void break_signature_runs(Voices& voices, const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx,
                          std::size_t n) {
  // Fresh records are read from the voices, as the phrase runs before this may have rewritten
  // them. The candidate lists stay empty because visit builds its own pools.
  std::vector<Record> records;
  for (std::size_t i = 0; i < n; ++i) {
    const NoteContext c = note_context(voices, args, ctx, i);
    if (c.chord.pcs.size() < 3) continue;
    const Stack current = stack_at(voices, i);
    records.push_back({c.chord.root, c.chord.pcs, {}, resolve_role_signature(current, c.chord.pcs, c.chord.root), i,
                       c.melody, c.start, current});
  }
  const std::size_t total = records.size();
  // Tries to give one note of a run another role layout. It needs a record before p, which holds
  // because visits begin at the second record of a run.
  const auto visit = [&](std::size_t p, const std::string& run_signature) {
    Record& rec = records[p];
    if (same_chord(records[p - 1], rec)) return;
    const Stack prev = records[p - 1].stack;
    const std::optional<Stack> next = p + 1 < total ? std::optional<Stack>(records[p + 1].stack) : std::nullopt;
    const Stack cur = rec.stack;
    // The cost of stepping in from the previous stack and out to the next; at the end of the
    // phrase only the first part exists.
    const auto around = [&](const Stack& s) {
      return score_sequence_transition(prev, s) + (next ? score_sequence_transition(s, *next) : 0.0);
    };
    const StackScorer score(ctx, cur, rec.chord, rec.root, rec.melody, rec.start);
    const double base = around(cur) + score(cur);
    const double pc0 = pitch_class(cur[0]);
    const double pc1 = pitch_class(cur[1]);
    const double pc2 = pitch_class(cur[2]);
    // The present classes are dealt out anew: one layout swaps the lower two, the other two rotate
    // all three. Nothing is added or dropped, so the chord content stays the same.
    const std::array<std::array<double, 3>, 3> layouts = {{{pc0, pc2, pc1}, {pc1, pc2, pc0}, {pc2, pc0, pc1}}};
    double best = std::numeric_limits<double>::infinity();
    std::optional<Stack> chosen;
    for (std::size_t l = 0; l < 3; ++l) {
      std::array<std::vector<double>, 3> q;
      for (std::size_t r = 0; r < 3; ++r)
        q[r] = single_pc_role_pool(ctx, static_cast<int>(r), layouts[l][r], cur[r], rec.melody);
      for (const double a : q[0]) {
        // Voices may move up to 9 semitones, or 12 when the lower two swap under an unmoved top.
        // From 64, 60, 55 the swap to 64, 55, 48 moves them by 0, 5 and 7.
        const double limit = l == 0 && a == cur[0] ? 12 : 9;
        for (const double b : q[1]) {
          if (!(b < a)) continue;
          for (const double c : q[2]) {
            if (!(c < b)) continue;
            const Stack s = {a, b, c};
            if (std::max({std::fabs(a - cur[0]), std::fabs(b - cur[1]), std::fabs(c - cur[2])}) > limit) continue;
            const std::optional<std::string> sig = resolve_role_signature(s, rec.chord, rec.root);
            // A stack without a signature, or with the one the run repeats, would not break the
            // run.
            if (!sig || *sig == run_signature) continue;
            const double cost = score(s) + around(s);
            if (cost < best) {
              best = cost;
              chosen = s;
            }
          }
        }
      }
    }
    // Variety may cost something: the change is made even when it is up to 36 dearer than standing
    // still.
    if (!chosen || !(best <= base + 36)) return;
    write_stack(voices, rec.index, *chosen);
    rec.stack = *chosen;
    rec.signature = resolve_role_signature(rec.stack, rec.chord, rec.root);
  };
  std::size_t u = 0;
  while (u < total) {
    // Records without a signature belong to no run and separate the runs on either side.
    if (!records[u].signature) {
      ++u;
      while (u < total && !records[u].signature) ++u;
      continue;
    }
    const std::string run_signature = *records[u].signature;
    std::size_t w = u + 1;
    while (w < total && records[w].signature && *records[w].signature == run_signature) ++w;
    // A run at records 10 to 14 has 11 and 13 visited. Visited records are never neighbours, even
    // across two runs, so the stacks that visit reads on both sides are ones this stage has not
    // touched.
    if (w - u >= 2)
      for (std::size_t p = u + 1; p < w; p += 2) visit(p, run_signature);
    u = w;
  }
}

// Stage 7: the phrase is smoothed once more over stacks that move voices by octaves.
void plain_stack_run(Voices& voices, const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx,
                     std::size_t n) {
  // Unlike the layout stages, this one takes any note with a known chord, even one of fewer than
  // three classes, since it needs no signature.
  std::vector<Record> records;
  for (std::size_t i = 0; i < n; ++i) {
    const NoteContext c = note_context(voices, args, ctx, i);
    if (c.chord.pcs.empty()) continue;
    const Stack current = stack_at(voices, i);
    std::array<std::vector<double>, 3> pools;
    for (std::size_t r = 0; r < 3; ++r) pools[r] = octave_shift_pool(ctx, static_cast<int>(r), current[r], c.melody);
    records.push_back({c.chord.root, c.chord.pcs, descending_stacks(pools, current), std::nullopt, i, c.melody,
                       c.start, current});
  }
  if (records.empty()) return;
  const RunCosts costs(ctx, records);
  // Ranking reorders the candidates after the costs object was made. That is sound because this
  // node cost scores the stack itself and uses none of the texts kept by candidate index.
  for (std::size_t p = 0; p < records.size(); ++p)
    rank_and_cut(
        records[p].candidates, [&](std::size_t k) { return costs.below_stack_node_cost(p, static_cast<double>(k)); },
        30);
  const auto chosen =
      choose(records, costs, &RunCosts::below_stack_node_cost, &RunCosts::below_stack_transition_cost, 18);
  if (!chosen) return;
  for (std::size_t p = 0; p < records.size(); ++p) write_stack(voices, records[p].index, (*chosen)[p]);
}

// Whether two pitches form a harsh pair: a semitone or tritone class within
// 8, or a second class within 3 when both are at 58 or lower.
bool harsh_pair(double a, double b) {
  const double g = std::fabs(a - b);
  const double c = jsmath::js_rem12(g);
  if (g <= 8 && (c == 1 || c == 6 || c == 11)) return true;
  // Within 3 semitones this adds the whole tone to what the line above catches, and only low down:
  // 57 and 55 are harsh, 60 and 58 are not.
  return std::max(a, b) <= 58 && g <= 3 && (c == 1 || c == 2 || c == 10 || c == 11);
}

bool descending(const Stack& s) { return s[0] > s[1] && s[1] > s[2]; }

// Role r may take p at this note: within its floor and ceiling, under the melody, in the scale.
bool in_role_range(const RangeCtx& ctx, std::size_t r, double p, double m) {
  const int role = static_cast<int>(r);
  if (!(role_floor(ctx, role, m) <= p && p <= role_ceiling(ctx, role, m) && p < m)) return false;
  return !ctx.scalePitchClasses || contains(*ctx.scalePitchClasses, pitch_class(p));
}

}  // namespace

// Two repairs for a note, in this order. First one voice that doubles a class moves to a chord
// class nobody sounds; then each voice that forms a semitone class with the melody looks for a
// chord tone that does not. The second repair works on the result of the first.
void repair_doubled_roles_and_melody_semitones(Voices& voices, const SmoothPop3vBelowFinalizationArgs& args,
                                               const RangeCtx& ctx, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const NoteContext c = note_context(voices, args, ctx, i);
    const auto& chord = c.chord.pcs;
    if (chord.empty()) continue;
    const double m = c.melody;
    Stack s = stack_at(voices, i);
    const std::array<double, 3> q = {pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])};
    std::vector<double> missing;
    for (const double pc : chord)
      if (std::find(q.begin(), q.end(), pc) == q.end()) missing.push_back(pc);
    std::vector<std::size_t> doubled;
    // The middle voice is listed first and only a strictly lower cost replaces a choice, so on
    // equal cost the middle voice is the one that moves.
    for (const std::size_t r : {std::size_t{1}, std::size_t{2}, std::size_t{0}})
      if (std::count(q.begin(), q.end(), q[r]) >= 2) doubled.push_back(r);
    if (missing.empty() || doubled.empty()) continue;

    std::optional<std::pair<std::size_t, double>> choice;
    // Not read until a choice exists, so its starting value carries no meaning.
    double best = 0;
    for (const std::size_t r : doubled)
      for (const double pc : missing)
        for (const double p : candidate_pitches_for_pc(pc, s[r])) {
          if (!in_role_range(ctx, r, p, m)) continue;
          Stack t = s;
          t[r] = p;
          // All three pairs of the changed stack are tested, the outer one included, because any
          // of them may have turned harsh.
          if (!descending(t) || harsh_pair(t[0], t[1]) || harsh_pair(t[0], t[2]) || harsh_pair(t[1], t[2])) continue;
          const double d = std::fabs(p - m);
          const double cd = jsmath::js_rem12(d);
          if (d <= 8 && (cd == 1 || cd == 6 || cd == 11)) continue;
          // The upper two voices also avoid a whole tone to the melody; the bottom voice is
          // exempt.
          if (r < 2 && d <= 5 && (cd == 1 || cd == 2 || cd == 10 || cd == 11)) continue;
          // The cost is the distance moved plus surcharges. A middle voice moving 5 and landing 3
          // under the melody costs 21; a bottom voice moving 5 and landing further off costs 17.
          const double cost = std::fabs(p - s[r]) + (d < 4 ? 16 : 0) + (r == 2 ? 12 : 0) + (r == 0 ? 8 : 0);
          if (!choice || cost < best) {
            choice = std::pair{r, p};
            best = cost;
          }
        }
    // At most one voice is changed here, so a note missing two classes gains one of them.
    if (choice) voices[choice->first].notes[i].pitch = choice->second;

    // Read again, because the step above may have moved a voice.
    s = stack_at(voices, i);
    for (std::size_t r = 0; r < 3; ++r) {
      const double cr = jsmath::js_rem12(std::fabs(s[r] - m));
      if (cr != 1 && cr != 11) continue;
      std::vector<double> classes;
      // The bottom voice meets the root first, and later pitches of equal cost do not replace it.
      // The root then comes up again among the chord classes without effect.
      if (r == 2 && c.chord.root) classes.push_back(*c.chord.root);
      classes.insert(classes.end(), chord.begin(), chord.end());
      std::optional<double> pick;
      double pick_cost = 0;
      for (const double pc : classes)
        for (const double p : candidate_pitches_for_pc(pc, s[r])) {
          if (!in_role_range(ctx, r, p, m)) continue;
          Stack t = s;
          t[r] = p;
          if (!descending(t)) continue;
          const double d = std::fabs(p - m);
          const double cd = jsmath::js_rem12(d);
          if (cd == 1 || cd == 11) continue;
          if (r < 2 && d <= 5 && (cd == 2 || cd == 10)) continue;
          // Only the two pairs that contain the moved voice are tested, so a harsh pair between
          // the other two does not block the move.
          const bool harsh = r == 0   ? harsh_pair(t[0], t[1]) || harsh_pair(t[0], t[2])
                             : r == 1 ? harsh_pair(t[0], t[1]) || harsh_pair(t[1], t[2])
                                      : harsh_pair(t[0], t[2]) || harsh_pair(t[1], t[2]);
          if (harsh) continue;
          const double cost = std::fabs(p - s[r]) + (d <= 7 ? 10 : 0) + (r == 2 ? 12 : 0) + (r == 0 ? 8 : 0);
          if (!pick || cost < pick_cost) {
            pick = p;
            pick_cost = cost;
          }
        }
      if (!pick) continue;
      voices[r].notes[i].pitch = *pick;
      // The local stack follows the voices, so the next role is tested against the pitch just
      // written.
      s[r] = *pick;
    }
  }
}

// Searches whole stacks, not just another middle pitch, wherever the middle voice is a redundant
// double of the melody, and writes a stack only if it is clearly cheaper.
void repair_middle_shadows(Voices& voices, const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx,
                           std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const NoteContext c = note_context(voices, args, ctx, i);
    const auto& chord = c.chord.pcs;
    if (chord.empty()) continue;
    const Stack cur = stack_at(voices, i);
    if (!has_redundant_middle_melody_shadow(cur, chord, c.chord.root, c.melody)) continue;
    std::array<std::vector<double>, 3> q;
    for (std::size_t r = 0; r < 3; ++r)
      q[r] = anchored_role_pool(ctx, static_cast<int>(r), chord, c.chord.root, cur[r], c.melody);
    Stack best = cur;
    double best_cost = ordered_stack_cost(cur, cur, chord, c.chord.root, c.melody);
    for (const double a : q[0])
      for (const double b : q[1]) {
        if (!(b < a)) continue;
        for (const double x : q[2]) {
          if (!(x < b)) continue;
          const double k = ordered_stack_cost({a, b, x}, cur, chord, c.chord.root, c.melody);
          // The margin of 36 is asked against the best stack so far, not the starting one. From a
          // best of 500, a stack at 460 is taken; one at 430 that comes later is then not enough.
          if (k + 36 < best_cost) {
            best = {a, b, x};
            best_cost = k;
          }
        }
      }
    if (best != cur) write_stack(voices, i, best);
  }
}

// Looks for another bottom pitch where the bottom voice repeats the melody's class from at least
// an octave below while the upper two hold different chord tones. The upper two do not move.
void repair_bottoms_doubling_the_melody(Voices& voices, const SmoothPop3vBelowFinalizationArgs& args,
                                        const RangeCtx& ctx, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const NoteContext c = note_context(voices, args, ctx, i);
    const auto& chord = c.chord.pcs;
    if (chord.empty()) continue;
    const double m = c.melody;
    const Stack s = stack_at(voices, i);
    const double p0 = pitch_class(s[0]);
    const double p1 = pitch_class(s[1]);
    const double p2 = pitch_class(s[2]);
    const double pm = pitch_class(m);
    if (!(contains(chord, p0) && contains(chord, p1) && p1 != p0 && p2 == pm && m - s[2] >= 12)) continue;
    // A bottom on the chord's root is left in place although it doubles the melody, unless the
    // middle voice has the melody's class too.
    if (c.chord.root && p2 == *c.chord.root && p1 != pm) continue;
    double best = bottom_pitch_cost(s[2], s, chord, c.chord.root, m);
    std::vector<double> candidates;
    for (const double pc : chord) {
      if (pc == pm) continue;
      // One chord class is tried near several points: the present bottom, below the middle voice,
      // and at wide distances under the melody. Repeats from overlapping points are dropped.
      for (const double anchor : {s[2], s[1] - 7, s[1] - 10, m - 17, m - 19, m - 21, m - 24})
        for (const double p : candidate_pitches_for_pc(pc, anchor)) pitch_arithmetic::add_unique(candidates, p);
    }
    // These steps are not limited to chord tones; the tests below and the cost decide whether one
    // may stand.
    for (const double step : {-12, -7, -5, -4, -3, 3, 4, 5, 7, 12}) pitch_arithmetic::add_unique(candidates, s[2] + step);
    std::optional<double> choice;
    for (const double p : candidates) {
      if (p == s[2] || !(p < s[1]) || !in_role_range(ctx, 2, p, m)) continue;
      const double d = std::fabs(p - m);
      const double cd = jsmath::js_rem12(d);
      if (d <= 8 && (cd == 1 || cd == 6 || cd == 11)) continue;
      // A bottom at 52 or lower must avoid second classes to the melody at any distance: pitch 50
      // under melody 72 is 22 away, class 10, and is refused.
      if (p <= 52 && (cd == 1 || cd == 2 || cd == 10 || cd == 11)) continue;
      if (harsh_pair(p, s[0]) || harsh_pair(p, s[1])) continue;
      const double k = bottom_pitch_cost(p, s, chord, c.chord.root, m);
      // Each new choice must beat the best so far by more than 24, so near-equal pitches leave the
      // bottom where it is.
      if (k + 24 < best) {
        choice = p;
        best = k;
      }
    }
    if (choice && *choice != s[2]) voices[2].notes[i].pitch = *choice;
  }
}

namespace {

// A pitch clashes with the melody: a semitone class, or a tritone within 8.
bool melody_clash(double x, double m) {
  const double d = std::fabs(x - m);
  const double c = jsmath::js_rem12(d);
  return c == 1 || c == 11 || (c == 6 && d <= 8);
}

std::size_t chord_tone_count(const Stack& s, std::span<const double> chord) {
  // Counts different chord classes, not voices: 72, 64, 60 over a C major chord gives 2.
  pitch_arithmetic::SmallSet<3> seen;
  for (const double p : s) {
    const double pc = pitch_class(p);
    if (contains(chord, pc)) seen.add_unique(pc);
  }
  return seen.size();
}

// The largest move of a single voice, not the sum of the three moves.
double max_move(const Stack& a, const Stack& b) {
  return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}

NoteFacts facts_of(const Record& r, const Stack& reference) {
  return {reference, r.chord, r.root, r.melody, r.start};
}

// The melody pitch of the completion stages: past the melody's end the first melody note.
double completion_melody(std::span<const types::Note> melody, std::size_t i) {
  return i < melody.size() ? melody[i].pitch : melody.front().pitch;
}

// Keeps the voices, the record's stack and its signature in step. The pair stages read neighbours
// from the records, so writing the voices alone would show them an outdated stack.
void set_record_stack(Voices& voices, Record& r, const Stack& s) {
  write_stack(voices, r.index, s);
  r.stack = s;
  r.signature = resolve_role_signature(s, r.chord, r.root);
}

}  // namespace

// Works on neighbouring records in two passes: the first may re-choose both stacks of a stretched
// pair, the second only the later one. Candidates are ranked once at the start and are not ranked
// again after a write.
void repair_stretched_and_repeated_pairs(Voices& voices, const SmoothPop3vBelowFinalizationArgs& args,
                                         const RangeCtx& ctx, std::size_t n) {
  std::vector<Record> records;
  for (std::size_t i = 0; i < n; ++i) {
    const NoteContext c = note_context(voices, args, ctx, i);
    if (c.chord.pcs.size() < 3) continue;
    const Stack current = stack_at(voices, i);
    // Pools of 8 per role give at most 512 stacks for a note. The later cut to 18 then leaves at
    // most 324 pairs for two neighbours.
    const std::array<std::vector<double>, 3> h = general_pools(ctx, c, current, 8);
    const std::size_t tones = chord_tone_count(current, c.chord.pcs);
    // The descending stacks that keep as many chord tones, the note's own
    // stack always (added when the pools miss it).
    const StackScorer score(ctx, current, c.chord.pcs, c.chord.root, c.melody, c.start);
    std::vector<Stack> candidates;
    std::vector<double> costs;
    score_descending_stacks(score, h, candidates, costs, [&](const Stack& s) {
      return s == current || chord_tone_count(s, c.chord.pcs) >= tones;
    });
    if (std::find(candidates.begin(), candidates.end(), current) == candidates.end()) {
      candidates.push_back(current);
      costs.push_back(score(current));
    }
    records.push_back(ranked_record_by(c, i, current, std::move(candidates), [&](std::size_t k) { return costs[k]; },
                                       18));
  }
  const std::size_t total = records.size();

  // Stage 11: a bass move that stretches the gap under a steady melody is undone.
  for (std::size_t w = 1; w < total; ++w) {
    // The pairs overlap: the later stack of one pair is the earlier one of the next, so a change
    // made here is what the next round sees.
    Record& ru = records[w - 1];
    Record& rw = records[w];
    const Stack uu = ru.stack;
    const Stack ww = rw.stack;
    if (!is_bass_stretch_move(uu[0], uu[2], ww[0], ww[2], ru.melody, rw.melody)) continue;
    // The stacks outside the pair join the cost, so that mending this step does not simply shift a
    // large move to its neighbours.
    const std::optional<Stack> before = w >= 2 ? std::optional<Stack>(records[w - 2].stack) : std::nullopt;
    const std::optional<Stack> after = w + 1 < total ? std::optional<Stack>(records[w + 1].stack) : std::nullopt;
    const NoteFacts fu = facts_of(ru, uu);
    const NoteFacts fw = facts_of(rw, ww);
    const double base = stack_pair_cost(ctx, uu, ww, fu, fw, before, after);
    double best = base;
    std::optional<std::pair<Stack, Stack>> choice;
    for (const Stack& a : ru.candidates) {
      if (max_move(a, uu) > 12) continue;
      for (const Stack& b : rw.candidates) {
        if (max_move(b, ww) > 12) continue;
        const double k = stack_pair_cost(ctx, a, b, fu, fw, before, after);
        // A pair is taken only if it beats the best so far by more than 40.
        if (k + 40 < best) {
          best = k;
          choice = std::pair{a, b};
        }
      }
    }
    if (!choice) continue;
    const auto& [a, b] = *choice;
    // A new pair that still has the stretched bass has not removed the fault, so it must save at
    // least 180 to be worth writing.
    if (is_bass_stretch_move(a[0], a[2], b[0], b[2], ru.melody, rw.melody) && base - best < 180) continue;
    set_record_stack(voices, ru, a);
    set_record_stack(voices, rw, b);
  }

  // Stage 12: a repeated melody note over the same chord settles its stretched bass.
  for (std::size_t w = 1; w < total; ++w) {
    const Record& ru = records[w - 1];
    Record& rw = records[w];
    const Stack uu = ru.stack;
    const Stack ww = rw.stack;
    // Here the melody repeats and the chord keeps its classes, so nothing calls for a new stack
    // and the previous one is a natural choice.
    if (!(ru.melody == rw.melody && same_pitch_class_content(ru.chord, rw.chord) &&
          is_bass_stretch_move(uu[0], uu[2], ww[0], ww[2], ru.melody, rw.melody)))
      continue;
    const std::optional<Stack> next = w + 1 < total ? std::optional<Stack>(records[w + 1].stack) : std::nullopt;
    // Without a following record the step onward costs nothing.
    const auto trans = [](const Stack& a, const std::optional<Stack>& b) {
      return b ? score_sequence_transition(a, *b) : 0.0;
    };
    const double base = score_stack(ctx, ww, ww, rw.chord, rw.root, rw.melody, rw.start) +
                        score_sequence_transition(uu, ww) + trans(ww, next);
    Stack best = ww;
    double best_cost = base;
    const double repeat = score_stack(ctx, uu, ww, rw.chord, rw.root, rw.melody, rw.start) + trans(uu, next);
    // Repeating the previous stack is taken even when it is up to 1200 dearer than the present
    // one. Its cost then becomes the mark that the searches below start from.
    if (repeat <= base + 1200) {
      best = uu;
      best_cost = repeat;
    }
    const CompleteStackContext context{&ctx, facts_of(rw, ww), uu, ru.melody, next, base};
    const auto search = [&](const std::array<std::vector<double>, 3>& q) {
      for (const double a : q[0])
        for (const double b : q[1]) {
          if (!(b < a)) continue;
          for (const double c : q[2])
            if (c < b) consider_complete_stack({a, b, c}, context, best, best_cost);
        }
    };
    // The two rotations of the previous stack's classes. Classes 4, 0, 7 from top to bottom give
    // 0, 7, 4 and then 7, 4, 0, so no voice keeps its role.
    const std::array<double, 3> first = {pitch_class(uu[1]), pitch_class(uu[2]), pitch_class(uu[0])};
    const std::array<double, 3> second = {pitch_class(uu[2]), pitch_class(uu[0]), pitch_class(uu[1])};
    for (const auto& x : {first, second}) {
      std::array<std::vector<double>, 3> q;
      for (std::size_t r = 0; r < 3; ++r)
        q[r] = single_pc_two_anchor_pool(ctx, static_cast<int>(r), x[r], ww[r], uu[r], rw.melody);
      search(q);
    }
    // Last comes the wider search over all chord classes. The best stack carries over from the
    // searches before it.
    std::array<std::vector<double>, 3> t;
    for (std::size_t r = 0; r < 3; ++r)
      t[r] = two_anchor_role_pool(ctx, static_cast<int>(r), rw.chord, ww[r], uu[r], rw.melody);
    search(t);
    if (best != ww) set_record_stack(voices, rw, best);
  }
}

// Two last passes over the notes. The first completes full chords and may exchange the classes of
// the lower two voices; the second reads the voices again and completes what is still lacking or
// clashing, without needing a known root.
void complete_stacks(Voices& voices, const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx,
                     std::size_t n) {
  // Stage 13: completion with interval pools, then the middle and bottom exchange.
  for (std::size_t i = 0; i < n; ++i) {
    const double m = completion_melody(args.melodyNotes, i);
    const ChordFacts f = chord_facts_at(ctx, args, i, voices[0].notes[i].start);
    const Stack s = stack_at(voices, i);
    // Completion here needs a root as well as three classes, because the cost favours the root in
    // the bottom voice.
    const bool full = f.root && f.pcs.size() >= 3;
    // Taken from the stack before any change. It is used only when the completion below writes
    // nothing.
    const std::optional<std::string> sig = full ? complete_stack_signature(s, f.pcs, f.root) : std::nullopt;
    if (full) {
      const std::array<double, 3> q = {pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])};
      const bool missing = std::any_of(f.pcs.begin(), f.pcs.end(),
                                       [&](double pc) { return std::find(q.begin(), q.end(), pc) == q.end(); });
      const bool foreign = std::any_of(q.begin(), q.end(), [&](double pc) { return !contains(f.pcs, pc); });
      if (missing || foreign || clashes_with_stack(s, m)) {
        std::array<std::vector<double>, 3> pools;
        for (std::size_t r = 0; r < 3; ++r) pools[r] = interval_role_pool(ctx, static_cast<int>(r), f.pcs, s[r], m);
        std::optional<Stack> choice;
        double best = 0;
        for (const double a : pools[0])
          for (const double b : pools[1]) {
            if (!(b < a)) continue;
            for (const double c : pools[2]) {
              if (!(c < b)) continue;
              const Stack t = {a, b, c};
              if (!stack_covers_chord(t, f.pcs, m) || melody_clash(a, m) || melody_clash(b, m) || melody_clash(c, m))
                continue;
              // Movement is weighted by role, and gaps under 8 cost 20 for each missing semitone:
              // a top gap of 5 adds 60.
              double cost = 1.2 * std::fabs(a - s[0]) + std::fabs(b - s[1]) + 0.9 * std::fabs(c - s[2]) +
                            20 * std::max(0.0, 8 - (a - b)) + 20 * std::max(0.0, 8 - (b - c));
              // The root at the bottom is worth 10, enough to decide between near-equal stacks but
              // not to force a large move.
              if (pitch_class(c) == *f.root) cost -= 10;
              if (!choice || cost < best) {
                choice = t;
                best = cost;
              }
            }
          }
        // A choice dearer than 240 is not written, and the note goes on to the exchange below. A
        // written one ends the work on this note.
        if (choice && best <= 240) {
          write_stack(voices, i, *choice);
          continue;
        }
      }
    }
    // The exchange is for a bottom voice that doubles the melody's class: it trades classes with
    // the middle voice.
    if (!sig || pitch_class(s[2]) != pitch_class(m)) continue;
    const double c1 = ctx.below_max(1, m);
    const double c2 = ctx.below_max(2, m);
    const auto in_scale = [&](double p) {
      return !ctx.scalePitchClasses || contains(*ctx.scalePitchClasses, pitch_class(p));
    };
    std::vector<double> middles;
    // The middle voice takes the bottom's class, sought a little above its present place, and must
    // stay strictly between the bottom and the top voice.
    for (const double p : candidate_pitches_for_pc(pitch_class(s[2]), s[1] + 8))
      if (ctx.harmonyMinPitchUpper <= p && p <= c1 && p < m && p < s[0] && p > s[2] && in_scale(p)) middles.push_back(p);
    std::stable_sort(middles.begin(), middles.end(),
                     [&](double a, double b) { return std::fabs(a - s[1]) < std::fabs(b - s[1]); });
    std::vector<double> bottoms;
    // The bottom voice takes the middle's old class, which must not be the melody's, or the
    // doubling would remain.
    for (const double p : candidate_pitches_for_pc(pitch_class(s[1]), s[2] + 4))
      if (ctx.harmonyMinPitchBass <= p && p <= c2 && p < m && pitch_class(p) != pitch_class(m) && in_scale(p))
        bottoms.push_back(p);
    std::stable_sort(bottoms.begin(), bottoms.end(),
                     [&](double a, double b) { return std::fabs(a - s[2]) < std::fabs(b - s[2]); });
    bool done = false;
    // Both lists run from the nearest pitch outwards and the first fitting pair is written, so the
    // middle voice's closeness counts before the bottom's. No cost is compared.
    for (const double b : middles) {
      if (done || !(b < s[0] && std::fabs(b - s[1]) <= 12)) continue;
      for (const double c : bottoms) {
        // The lower two may lie at most 14 apart, and neither may move more than an octave.
        if (!(c < b && b - c <= 14 && std::fabs(c - s[2]) <= 12)) continue;
        const std::optional<std::string> other = complete_stack_signature({s[0], b, c}, f.pcs, f.root);
        // A layout with no signature, or with the old one, would make the exchange pointless.
        if (!other || *other == *sig) continue;
        voices[1].notes[i].pitch = b;
        voices[2].notes[i].pitch = c;
        done = true;
        break;
      }
    }
  }

  // Stage 14: a last completion of every stack that misses its chord or rubs the melody.
  for (std::size_t i = 0; i < n; ++i) {
    const double m = completion_melody(args.melodyNotes, i);
    const ChordFacts f = chord_facts_at(ctx, args, i, voices[0].notes[i].start);
    if (f.pcs.size() < 3) continue;
    const Stack s = stack_at(voices, i);
    const bool non_chord = std::any_of(s.begin(), s.end(), [&](double p) { return !contains(f.pcs, pitch_class(p)); });
    const bool clash = std::any_of(s.begin(), s.end(), [&](double p) { return melody_clash(p, m); });
    // A stack that covers the chord, holds only chord tones and does not clash with the melody is
    // left alone.
    if (stack_covers_chord(s, f.pcs, m) && !non_chord && !clash) continue;
    std::array<std::vector<double>, 3> pools;
    for (std::size_t r = 0; r < 3; ++r) pools[r] = interval_role_pool(ctx, static_cast<int>(r), f.pcs, s[r], m);
    std::optional<Stack> choice;
    double best = 0;
    for (const double a : pools[0])
      for (const double b : pools[1]) {
        // Testing the upper two against the melody here spares the whole inner loop when either of
        // them clashes.
        if (!(b < a) || melody_clash(a, m) || melody_clash(b, m)) continue;
        for (const double c : pools[2]) {
          if (!(c < b) || melody_clash(c, m)) continue;
          const Stack t = {a, b, c};
          if (!stack_covers_chord(t, f.pcs, m)) continue;
          if (!contains(f.pcs, pitch_class(a)) || !contains(f.pcs, pitch_class(b)) || !contains(f.pcs, pitch_class(c)))
            continue;
          // Gaps are only asked to reach 5, less than in the pass above, but falling short costs
          // more: an upper gap of 3 adds 72.
          double cost = 1.2 * std::fabs(a - s[0]) + std::fabs(b - s[1]) + 0.85 * std::fabs(c - s[2]) +
                        36 * std::max(0.0, 5 - (a - b)) + 28 * std::max(0.0, 5 - (b - c));
          if (f.root && pitch_class(c) == *f.root) cost -= 12;
          if (!choice || cost < best) {
            choice = t;
            best = cost;
          }
        }
      }
    // A foreign tone or a clash is replaced at any cost. A stack that merely lacks a chord tone is
    // replaced only up to a cost of 320.
    if (choice && (non_chord || clash || best <= 320)) write_stack(voices, i, *choice);
  }
}

namespace {

// An absent preset or placement compares unequal, so the passes run only when both are stated. The
// melody and the chords must not be empty, which the stages rely on when they read melody notes.
bool applies(


const Voices& voices, std::size_t voice_count, const SmoothPop3vBelowFinalizationArgs& args) {
  return args.preset == "smooth-pop-chords" && args.placement == "below" && voice_count == 3 && voices.size() == 3 &&
         !args.melodyNotes.empty() && !args.chordStates.empty();
}

}  // namespace

// Compares a net saving: from 100, a stack at 75 is written and one at 76 is not. Two infinite
// costs give NaN and write nothing.
bool saves_enough_to_write(double old_cost, double new_cost) { return old_cost - new_cost >= 25; }

namespace {

// Everything a pass call reads, bit for bit, as one text: the voices, the
// voice count and the arguments.
class CallKey {
 public:
  // Goes by the bit pattern rather than by value: 0.0 and -0.0 make different keys, and a NaN
  // matches the same NaN, which == would not do.
  void number(double x) { raw(std::bit_cast<std::uint64_t>(x)); }
  void size(std::size_t x) { raw(static_cast<std::uint64_t>(x)); }
  void flag(bool x) { text_.push_back(x ? '\1' : '\0'); }
  void text(std::string_view x) {
    // The length goes first, so that the texts "ab", "c" and "a", "bc" do not run together into
    // one key.
    size(x.size());
    text_.append(x);
  }
  template <class T, class Put>
  void maybe(const std::optional<T>& x, Put put) {
    // The flag keeps an absent value apart from a present one that happens to be zero or empty.
    flag(x.has_value());
    if (x) put(*x);
  }
  void numbers(std::span<const double> xs) {
    size(xs.size());
    for (const double x : xs) number(x);
  }
  void notes(std::span<const types::Note> notes) {
    size(notes.size());
    for (const types::Note& n : notes) {
      number(n.pitch);
      number(n.start);
      number(n.duration);
      maybe(n.velocity, [&](double v) { number(v); });
      maybe(n.id, [&](const std::string& id) { text(id); });
    }
  }
  std::string take() { return std::move(text_); }

 private:
  void raw(std::uint64_t x) {
    // Each number takes exactly 8 bytes, lowest first: 258 begins with the bytes 2 and 1.
    for (int b = 0; b < 8; ++b) text_.push_back(static_cast<char>((x >> (8 * b)) & 0xff));
  }
  std::string text_;
};

// Whatever can change a pass's result has to be written here. If a pass begins to read another
// argument or note field, add it, or two different calls will share a key and the second gets the
// first one's voices.
std::string call_key(const Voices& voices, std::size_t voice_count, const SmoothPop3vBelowFinalizationArgs& a) {
  CallKey k;
  k.size(voices.size());
  for (const auto& v : voices) {
    k.text(v.id);
    k.notes(v.notes);
  }
  k.size(voice_count);
  k.maybe(a.tonic, [&](double x) { k.number(x); });
  k.size(a.chordStates.size());
  for (const auto& state : a.chordStates) {
    k.maybe(state.position, [&](double x) { k.number(x); });
    k.text(state.chord);
    k.maybe(state.voicing, [&](const std::vector<double>& xs) { k.numbers(xs); });
  }
  const auto& rc = a.rangeContext;
  k.maybe(rc.aboveVoiceCount, [&](double x) { k.number(x); });
  k.maybe(rc.harmonyMaxPitchBass, [&](double x) { k.number(x); });
  k.maybe(rc.placement, [&](const std::string& x) { k.text(x); });
  // The plain numbers of the range context, always in this one order and without lengths, as there
  // are always nine.
  for (const double x : {rc.bassVoiceIdx, rc.harmonyMaxAboveHeadroom, rc.harmonyMaxAboveStrictParallel,
                         rc.harmonyMaxBelow, rc.harmonyMinPitchBass, rc.harmonyMinPitchBassStrictTriads,
                         rc.harmonyMinPitchUpper, rc.harmonyMaxAbove, rc.voiceCount})
    k.number(x);
  k.maybe(a.preset, [&](std::string_view x) { k.text(x); });
  k.maybe(a.placement, [&](std::string_view x) { k.text(x); });
  k.notes(a.melodyNotes);
  k.maybe(a.scalePitchClasses, [&](std::span<const double> xs) { k.numbers(xs); });
  k.maybe(a.chordPitchClassesByPosition, [&](std::span<const std::vector<double>> lists) {
    k.size(lists.size());
    for (const auto& xs : lists) k.numbers(xs);
  });
  k.maybe(a.chordRoots, [&](std::span<const std::optional<double>> xs) {
    k.size(xs.size());
    for (const auto& x : xs) k.maybe(x, [&](double v) { k.number(v); });
  });
  k.maybe(a.chordQualities, [&](std::span<const std::optional<std::string>> xs) {
    k.size(xs.size());
    for (const auto& x : xs) k.maybe(x, [&](const std::string& v) { k.text(v); });
  });
  k.number(a.harmonyMinPitchBass);
  k.number(a.harmonyMinPitchUpper);
  return k.take();
}

// The last calls of one pass in the open request on this thread. The passes
// read nothing but their voices and arguments, and a chain calls them again
// on voices an earlier call was given: such a call leaves what that one left
// and counts the work it counted, without running again.
class RememberedCalls {
 public:
  // Replays a remembered result or runs `pass` and remembers it. `pass` must work on the same
  // `voices` object that is handed in, since the result is read from there afterwards.
  template <class Pass>
  void run(Voices& voices, std::size_t voice_count, const SmoothPop3vBelowFinalizationArgs& args, Pass pass) {
    // Results last for one request only; a new serial number drops them before any lookup.
    if (serial_ != work_count::request_serial()) {
      calls_.clear();
      serial_ = work_count::request_serial();
    }
    // Must be built before the pass runs, because the pass overwrites the voices that the key
    // describes.
    std::string key = call_key(voices, voice_count, args);
    for (const Call& call : calls_) {
      if (call.key != key) continue;
      voices = call.after;
      // The replay charges the work of the original run, so a request spends the same budget
      // whether or not a call was remembered.
      work_count::advance_all(call.charged);
      return;
    }
    const work_count::Counts before = work_count::counts();
    pass();
    // A call cut short by a spent budget tells nothing (the request is refused).
    if (!work_count::within_budget(0)) return;
    // When four calls are held, the one stored first gives way, even if it was replayed recently.
    if (calls_.size() == kKept) calls_.erase(calls_.begin());
    calls_.push_back({std::move(key), voices, work_count::since(before)});
  }

 private:
  static constexpr std::size_t kKept = 4;
  struct Call {
    std::string key;
    Voices after;
    work_count::Counts charged;
  };
  std::uint64_t serial_ = 0;
  std::vector<Call> calls_;
};

// The key does not say which pass it belongs to, and both passes take the same kind of arguments.
// Separate memories keep one from replaying the other's result; being per thread, they need no
// lock.
thread_local RememberedCalls FINALIZATION_CALLS;
thread_local RememberedCalls TRANSITION_CALLS;

void transition_passes(Voices& voices, const SmoothPop3vBelowFinalizationArgs& args);

// The stages in order. A request whose work budget is spent is refused at the
// end of its chain, so the stages stop as soon as it is: nothing they would
// do reaches a reply.
void finalization_passes(Voices& voices, const SmoothPop3vBelowFinalizationArgs& args) {
  RangeCtx ctx = make_range_ctx(args);
  const ChordFactsTable chords(args);
  // The context only points at the table, so the table must live as long as the context is used;
  // here both are locals of this call.
  ctx.chordFacts = &chords;
  const std::size_t n = shortest(voices);
  const auto spent = [] { return !work_count::within_budget(0); };
  register_order(voices, n);
  const Searches searched = per_note_repair(voices, args, ctx, n);
  if (spent()) return;
  // The kept searches describe the stacks exactly as the per-note repair left them, so no stage
  // that writes voices may come between these two.
  std::vector<Record> records = signature_records(voices, args, ctx, n, searched);
  if (spent()) return;
  role_signature_run(voices, ctx, records);
  interval_signature_run(voices, ctx, records);
  // The later stages read their own records or contexts from the voices, so these are no longer
  // needed.
  records.clear();
  break_signature_runs(voices, args, ctx, n);
  plain_stack_run(voices, args, ctx, n);
  if (spent()) return;
  // The repairs come after the phrase runs, since those weigh whole paths and may leave faults at
  // single notes.
  repair_doubled_roles_and_melody_semitones(voices, args, ctx, n);
  repair_middle_shadows(voices, args, ctx, n);
  repair_bottoms_doubling_the_melody(voices, args, ctx, n);
  repair_stretched_and_repeated_pairs(voices, args, ctx, n);
  if (spent()) return;
  complete_stacks(voices, args, ctx, n);
}

}  // namespace

void run_output_adapter_smooth_pop_3v_below_finalization_passes(Voices& voices, std::size_t voice_count,
                                                                const SmoothPop3vBelowFinalizationArgs& args) {
  // Re-chooses the three stacks under the melody: note by note, then along the phrase.
  if (!applies(voices, voice_count, args) || !work_count::within_budget(0)) return;
  // Key building copies the whole input, so it happens only for calls that pass the checks above.
  FINALIZATION_CALLS.run(voices, voice_count, args, [&] { finalization_passes(voices, args); });
}

// ---- Below transition finalization ----

namespace {

namespace rp = output_adapter_range_policy;
using jsmath::js_max;
using jsmath::js_min;

// Favoured distances under the melody for the top, middle and bottom voice. For melody 72 the top
// row means the pitches 68, 67, 65, 64, 63 and 60.
constexpr double kTransitionTargets[3][6] = {{4, 5, 7, 8, 9, 12}, {7, 9, 12, 14, 16, 19}, {12, 14, 17, 19, 24, 31}};

// For example, a middle voice 11 under the melody lies 1 from its target 12.
double nearest_target_gap(std::size_t role, double a) {
  double best = std::numeric_limits<double>::infinity();
  for (const double t : kTransitionTargets[role]) best = std::min(best, std::fabs(a - t));
  return best;
}

// The cost of a voice's leap of d semitones with the role's leap weight.
double leap_cost(double d, double w) {
  // The cost leaps up at 10, 12 and 24 semitones instead of growing evenly. With weight 0.94, a
  // move of 10 costs 9.4 + 202 = 211.4 and a move of 12 costs 11.28 + 1298 = 1309.28.
  double cost = w * d;
  if (d >= 24) cost += 1780 + 84 * (d - 23);
  else if (d >= 12) cost += 1220 + 78 * (d - 11);
  else if (d >= 10) cost += 180 + 22 * (d - 9);
  return cost;
}

// An empty chord counts as unknown, so code behind this test may read the chord's first class.
bool known(const std::optional<std::vector<double>>& chord) { return chord && !chord->empty(); }

bool in_scale(const TransitionContext& ctx, double p) {
  return !ctx.scale || contains(*ctx.scale, pitch_class(p));
}

}  // namespace

// Under a low melody the configured floors could leave no room for three voices, so fixed lower
// ones apply up to 50: melody 48 gives 35, 31 and 28. Over that, the top and middle voice share
// one floor.
double transition_floor(const TransitionContext& ctx, int role, double m) {
  static constexpr double kLow[3] = {33, 29, 24};
  static constexpr double kMid[3] = {35, 31, 28};
  const auto r = static_cast<std::size_t>(role);
  if (m <= 45) return kLow[r];
  if (m <= 50) return kMid[r];
  return role == 2 ? ctx.harmonyMinPitchBass : ctx.harmonyMinPitchUpper;
}

namespace {

// The pitch classes one chord state yields: its symbol's triad, else its own
// voicing's classes; none when it has neither.
std::optional<std::vector<double>> chord_state_yield(const output_adapter_chord_metadata::MetaChordState& state,
                                                     std::optional<double> tonic) {
  const std::optional<double> interval = chord_metadata::chord_root_interval(state.chord);
  const std::optional<std::string_view> quality = chord_metadata::chord_quality(state.chord);
  // Both the interval and the quality must be readable from the symbol; otherwise the voicing is
  // tried.
  if (interval && quality) {
    // With tonic 9, interval 5 and quality minor, the root is 14, class 2, and the triad is 2, 5,
    // 9. A missing tonic counts as 0, and qualities other than minor and diminished get a major
    // third and a perfect fifth.
    const double root = pitch_class(*interval + tonic.value_or(0));
    const double third = *quality == "minor" || *quality == "diminished" ? 3 : 4;
    const double fifth = *quality == "diminished" ? 6 : 7;
    return std::vector<double>{root, pitch_class(root + third), pitch_class(root + fifth)};
  }
  if (state.voicing && !state.voicing->empty()) {
    std::vector<double> pcs;
    // The order of first appearance is kept, which matters because the shadow test compares the
    // bottom voice with the chord's first class.
    for (const double x : *state.voicing) pitch_arithmetic::add_unique(pcs, pitch_class(x));
    return pcs;
  }
  return std::nullopt;
}

}  // namespace

// Finds the latest chord begun by time t in a list of any order. A state with no position counts
// as starting at 0.
std::optional<std::vector<double>> chord_pcs_at_time(std::span<const output_adapter_chord_metadata::MetaChordState> states,
                                                     std::optional<double> tonic, double t) {
  if (states.empty()) return std::nullopt;
  // The small allowance lets a chord that starts a hair after the note still count for it.
  const double limit = t + 0.01;
  double best = -std::numeric_limits<double>::infinity();
  std::optional<std::vector<double>> result;
  for (const auto& state : states) {
    const double s = state.position.value_or(0);
    // Only an earlier position is passed over, so of two states at the same position the later one
    // in the list wins.
    if (s > limit || s < best) continue;
    // A state that yields nothing leaves `best` alone, so the chord before it goes on sounding.
    if (auto pcs = chord_state_yield(state, tonic)) {
      result = std::move(pcs);
      best = s;
    }
  }
  return result;
}

namespace {

std::vector<std::optional<std::vector<double>>> yields_of(
    std::span<const output_adapter_chord_metadata::MetaChordState> states, std::optional<double> tonic) {
  std::vector<std::optional<std::vector<double>>> yields;
  yields.reserve(states.size());
  for (const auto& state : states) yields.push_back(chord_state_yield(state, tonic));
  return yields;
}

}  // namespace

// Works the chords out once for many lookups. The last member is built with a test that reads
// yields_, and members are initialised in the order of their declaration, so yields_ must be
// declared before latest_.
ChordPcsTable::ChordPcsTable(std::span<const output_adapter_chord_metadata::MetaChordState> states,
                             std::optional<double> tonic)
    : states_(states),
      tonic_(tonic),
      yields_(yields_of(states, tonic)),
      latest_(
          states.size(), [&](std::size_t i) { return states[i].position.value_or(0); },
          [&](std::size_t i) { return yields_[i].has_value(); }) {}

std::optional<std::vector<double>> ChordPcsTable::at(double t) const {
  // The quick lookup needs positions in ascending order. For any other list the full scan answers
  // by the same rule.
  if (!latest_.ascending()) return chord_pcs_at_time(states_, tonic_, t);
  // Every state begun by the limit starts no earlier than the yields before
  // it, so the last yielding one stands; a NaN limit passes over none.
  const std::optional<std::size_t> k = latest_.latest_by_or_every(t + 0.01);
  return k ? yields_[*k] : std::nullopt;
}

// Ranks one pitch for one voice without regard to the other two voices; the cost of the whole
// stack is worked out later for the pitches that survive.
double transition_candidate_cost(int role, double x, double c, double m, std::optional<double> prev,
                                 std::optional<double> next) {
  static constexpr double kTargetWeight[3] = {15, 12, 9};
  static constexpr double kLeapWeight[3] = {0.94, 0.88, 0.82};
  const auto r = static_cast<std::size_t>(role);
  const double a = std::fabs(m - x);
  const double rem = jsmath::js_rem12(a);
  // With melody 72 and a top voice now at 67, pitch 64 is 8 under the melody, a target, and costs
  // 3. Pitch 66 is nearer but costs 1 + 15, plus 1700 for the tritone.
  double cost = std::fabs(x - c) + kTargetWeight[r] * nearest_target_gap(r, a);
  // The previous pitch weighs more than the next and brings in the steep leap cost. The next one
  // may itself still be changed later in the sweep.
  if (prev) cost += 0.55 * leap_cost(std::fabs(x - *prev), kLeapWeight[r]);
  if (next) cost += 0.22 * std::fabs(x - *next);
  if (a <= 8 && (rem == 1 || rem == 6 || rem == 11)) cost += 1700;
  // Adds to the line above: a semitone pays both amounts, 2080 together.
  if (a <= 6 && (rem == 1 || rem == 2 || rem == 10 || rem == 11)) cost += 380;
  return cost;
}

// Gathers pitches around the present, previous and next pitch, the targets and the chord tones,
// filters them by range and scale, and returns the ten cheapest, best first. The list is never
// empty.
std::vector<double> transition_voice_candidates(const TransitionContext& ctx, int role, double c, double m,
                                                std::optional<double> prev, std::optional<double> next,
                                                const std::optional<std::vector<double>>& chord) {
  const auto r = static_cast<std::size_t>(role);
  const double floor = transition_floor(ctx, role, m);
  double ceiling = rp::get_voice_max_pitch(ctx.rangeContext, rp::VoiceDir::Below, r);
  // Under a high melody the ceiling rises along with it, so the voices are not left far behind:
  // melody 88 allows at least 81 for the top voice and 76 for the other two.
  if (m >= 84) ceiling = js_max(ceiling, role == 0 ? js_min(93, m - 7) : js_min(88, m - 12));
  const double cap = std::isnan(ceiling) ? m - 1 : js_min(m - 1, ceiling);

  pitch_arithmetic::UniqueList raw;
  // The present pitch goes in first, so the stable ranking prefers it among pitches of equal cost.
  raw.add(c);
  const auto add = [&](double x) { raw.add(x); };
  for (const double o : {-24, -19, -17, -14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                         10, 12, 14, 17, 19, 24}) {
    add(c + o);
    if (prev) add(*prev + o);
    if (next) add(*next + o);
  }
  if (prev) add(*prev);
  if (next) add(*next);
  for (const double t : kTransitionTargets[r]) {
    // Each target is also tried one octave further down.
    add(m - t);
    add(m - t - 12);
  }
  if (known(chord)) {
    std::vector<double> anchors = {c, m - kTransitionTargets[r][0], m - kTransitionTargets[r][2]};
    if (prev) anchors.push_back(*prev);
    if (next) anchors.push_back(*next);
    for (const double anchor : anchors) {
      // Places each chord class in six octaves around the anchor. For anchor 67 the octave number
      // is 5, and class 0 gives 24, 36, 48, 60, 72 and 84.
      const double o = std::floor(anchor / 12);
      for (const double k : *chord)
        for (int step = -3; step <= 2; ++step) add(pitch_class(k) + 12 * (o + step));
    }
  }
  std::vector<double> costs;
  std::vector<double> pitches;
  for (const double x : raw.items())
    if (floor <= x && x <= cap && x < m && in_scale(ctx, x)) {
      costs.push_back(transition_candidate_cost(role, x, c, m, prev, next));
      pitches.push_back(x);
    }
  std::vector<double> out;
  for (const std::size_t k : stable_smallest(costs, 10)) out.push_back(pitches[k]);
  // With nothing left, the present pitch is brought under the cap and then up to the floor. The
  // floor wins if the two conflict, and the scale is not consulted, so the stack cost still has to
  // judge this pitch.
  if (out.empty()) out.push_back(js_max(floor, js_min(c, cap)));
  return out;
}

namespace {

// The middle voice doubles the melody's class an octave or more under it
// while top and bottom hold two different chord tones, the bottom off the
// chord's first class; from the voices' classes and chord-tone tests.
bool middle_shadow_of(const std::array<double, 3>& pcs, bool top_in_chord, bool bottom_in_chord, double middle,
                      const std::vector<double>& chord, double m) {
  if (!(m - middle >= 12) || pcs[1] != pitch_class(m)) return false;
  // Reads the first class without a check; callers make sure the chord is known and not empty.
  if (pcs[2] == chord.front()) return false;
  return top_in_chord && bottom_in_chord && pcs[0] != pcs[2];
}

// Amounts a cost adds one at a time, in the order they were noted.
struct Amounts {
  // There is no bounds check in add. A voice notes at most five amounts of its own and a pair at
  // most three; a cost that gets more terms than six needs a larger array.
  std::array<double, 6> values{};
  std::size_t count = 0;
  void add(double x) { values[count++] = x; }
  // The amounts are added singly because floating-point sums depend on grouping: adding a subtotal
  // instead could change the last digits of the result.
  void onto(double& cost) const {
    for (std::size_t k = 0; k < count; ++k) cost += values[k];
  }
};

// One voice of a stack in the transition cost: whether its pitch may stand
// (at or above the floor, on the scale), its class and chord-tone test, and
// the amounts of its own terms, of its move from the previous stack and of
// its move to the next.
struct TransitionVoice {
  bool valid = false;
  double pc = 0;
  bool inChord = false;
  Amounts own;
  Amounts from_previous;
  bool leaps = false;  // an octave or more from the previous stack
  Amounts to_next;
};

// Works out everything about one voice that does not depend on the other two, so the sweep can do
// it once per pitch and reuse it in many stacks.
TransitionVoice transition_voice(const TransitionContext& ctx, std::size_t r, double x, double reference,
                                 const std::optional<std::vector<double>>& chord, std::optional<double> prev,
                                 std::optional<double> next, double m) {
  static constexpr double kStay[3] = {1.04, 0.95, 0.9};
  static constexpr double kTarget[3] = {22, 16, 11};
  static constexpr double kOffChord[3] = {52, 52, 28};
  static constexpr double kNearLimit[3] = {4, 7, 10};
  static constexpr double kNear[3] = {320, 220, 170};
  static constexpr double kLeap[3] = {0.94, 0.88, 0.82};
  static constexpr double kOctave[3] = {280, 360, 360};
  static constexpr double kAhead[3] = {90, 120, 120};
  TransitionVoice v;
  v.valid = !(x < transition_floor(ctx, static_cast<int>(r), m)) && in_scale(ctx, x);
  // An invalid voice keeps its zero amounts, so callers must look at `valid` before they use any
  // of them.
  if (!v.valid) return v;
  v.pc = pitch_class(x);
  const bool chord_known = known(chord);
  v.inChord = chord_known && contains(*chord, v.pc);
  const double a = std::fabs(m - x);
  const double c = jsmath::js_rem12(a);
  v.own.add(kStay[r] * std::fabs(x - reference));
  v.own.add(kTarget[r] * nearest_target_gap(r, a));
  // Only one of the two amounts applies here: a semitone pays 2000 and a whole tone 500.
  if (a <= 8 && (c == 1 || c == 6 || c == 11)) v.own.add(2000);
  else if (a <= 6 && (c == 1 || c == 2 || c == 10 || c == 11)) v.own.add(500);
  // Each role has its own least distance from the melody: a top voice 3 below it is under its
  // limit of 4 and pays 320.
  if (a < kNearLimit[r]) v.own.add(kNear[r]);
  if (chord_known && !v.inChord) v.own.add(kOffChord[r]);
  if (prev) {
    const double d = std::fabs(x - *prev);
    v.from_previous.add(leap_cost(d, kLeap[r]));
    // An exact octave costs extra on top of the leap: a top voice moving 12 pays 1309.28 + 280.
    if (d == 12) v.from_previous.add(kOctave[r]);
    v.leaps = d >= 12;
  }
  // A move to the next stack counts only from an octave upwards, and by a flat amount.
  if (next && std::fabs(*next - x) >= 12) v.to_next.add(kAhead[r]);
  return v;
}

// The amounts of the spacing terms of two neighbouring voices.
Amounts transition_pair(double hi, double lo, double harsh, double near, double close, double crowded) {
  // The pair must be given higher voice first, so the gap is positive. The amounts add up: 54 over
  // 52 with the upper weights pays 240 + 620 + 3000 = 3860.
  Amounts out;
  const double e = hi - lo;
  const double c = jsmath::js_rem12(e);
  if (e <= 8 && (c == 1 || c == 6 || c == 11)) out.add(harsh);
  else if (e <= 6 && (c == 1 || c == 2 || c == 10 || c == 11)) out.add(near);
  if (e <= 4) out.add(close);
  if (e <= 3 && std::max(hi, lo) <= 62 && std::min(hi, lo) <= 54) out.add(crowded);
  return out;
}

// The sweep spells out the same weights when it builds its pairs. Change them in both places
// together, or the standing stack and its rivals are measured on different scales.
Amounts upper_transition_pair(const Stack& s) { return transition_pair(s[0], s[1], 900, 240, 620, 3000); }
Amounts lower_transition_pair(const Stack& s) { return transition_pair(s[1], s[2], 1300, 320, 560, 2800); }

// The rest of the transition cost from `cost`, the sum of the voices' own
// amounts. Every amount is at least 0, so a sum so far never exceeds the
// whole (the rounding of a sum never falls as an addend grows): the sweep
// passes over stacks whose first voices already cost too much.
double transition_rest(double cost, const std::array<const TransitionVoice*, 3>& v, const Stack& s,
                       const Amounts& upper, const Amounts& lower, const std::optional<std::vector<double>>& chord,
                       bool has_prev, double m) {
  // Terms that need all three voices at once. Without a known chord they drop out and the spacing
  // and movement terms still apply.
  if (known(chord)) {
    const std::array<double, 3> pcs = {v[0]->pc, v[1]->pc, v[2]->pc};
    // A bottom voice doubling the melody's class lies 12, 24 or more below it. Both 12 and 24 are
    // 6 away from 18, so each adds 820.
    if (v[0]->inChord && v[1]->inChord && pcs[0] != pcs[1] && m - s[2] >= 12 && pcs[2] == pitch_class(m))
      cost += 760 + 10 * std::fabs((m - s[2]) - 18);
    // A middle shadow one octave down costs 2200, and two octaves down 2200 + 336 = 2536.
    if (middle_shadow_of(pcs, v[0]->inChord, v[2]->inChord, s[1], *chord, m))
      cost += 2200 + 28 * std::fabs(m - s[1] - 12);
  }
  upper.onto(cost);
  lower.onto(cost);
  // Besides each voice's own leap cost, the stack pays for leaping voices as a group: 180 for one,
  // 360 for two or three.
  if (has_prev) {
    std::size_t leaps = 0;
    for (const TransitionVoice* voice : v) {
      voice->from_previous.onto(cost);
      if (voice->leaps) ++leaps;
    }
    if (leaps >= 2) cost += 360;
    else if (leaps == 1) cost += 180;
  }
  for (const TransitionVoice* voice : v) voice->to_next.onto(cost);
  return cost;
}

// The transition cost of a valid, ordered stack under the melody from its
// voices and pairs: every amount is added to the running cost one at a
// time in one fixed order, so the sum is the same however they were found.
double transition_total(const std::array<const TransitionVoice*, 3>& v, const Stack& s, const Amounts& upper,
                        const Amounts& lower, const std::optional<std::vector<double>>& chord, bool has_prev,
                        double m) {
  // The voices' own amounts go in first, top to bottom. The sweep builds its running sum in the
  // same order and then joins in at transition_rest.
  double cost = 0;
  for (const TransitionVoice* voice : v) voice->own.onto(cost);
  return transition_rest(cost, v, s, upper, lower, chord, has_prev, m);
}

}  // namespace

bool is_middle_melody_shadow(const Stack& s, const std::optional<std::vector<double>>& chord, double m) {
  if (!known(chord)) return false;
  const std::array<double, 3> pcs = {pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])};
  return middle_shadow_of(pcs, contains(*chord, pcs[0]), contains(*chord, pcs[2]), s[1], *chord, m);
}

double transition_stack_cost(const TransitionContext& ctx, const Stack& s, const Stack& reference,
                             const std::optional<std::vector<double>>& chord, const std::optional<Stack>& prev,
                             const std::optional<Stack>& next, double m) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // A stack that reaches the melody or is not strictly descending costs infinity, so a finite
  // rival beats it, however poor.
  if (s[0] >= m || s[1] >= m || s[2] >= m) return kInf;
  if (s[0] <= s[1] || s[1] <= s[2]) return kInf;
  std::array<TransitionVoice, 3> v;
  for (std::size_t r = 0; r < 3; ++r) {
    v[r] = transition_voice(ctx, r, s[r], reference[r], chord, prev ? std::optional<double>((*prev)[r]) : std::nullopt,
                            next ? std::optional<double>((*next)[r]) : std::nullopt, m);
    if (!v[r].valid) return kInf;
  }
  return transition_total({&v[0], &v[1], &v[2]}, s, upper_transition_pair(s), lower_transition_pair(s), chord,
                          prev.has_value(), m);
}

// An infinite standing cost makes any finite rival pass. If both are infinite, the difference is
// NaN and nothing is written.
bool transition_saves_enough(double standing_cost, double best_cost) { return standing_cost - best_cost >= 12; }

// Infinity marks a stack that may not stand; a finite result measures the movement away from
// `settled`. Testing the top voice against the melody covers all three, since the order was tested
// first.
double settled_stack_cost(const Stack& s, double m, const std::optional<std::vector<double>>& chord,
                          const Stack& settled) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (!(s[0] > s[1] && s[1] > s[2] && s[0] < m)) return kInf;
  for (const double x : s) {
    const double e = m - x;
    const double r = jsmath::js_rem12(e);
    if ((e <= 8 && (r == 1 || r == 6 || r == 11)) || (e <= 6 && (r == 1 || r == 2 || r == 10 || r == 11))) return kInf;
  }
  for (std::size_t k = 0; k < 2; ++k) {
    const double e = s[k] - s[k + 1];
    const double r = jsmath::js_rem12(e);
    // Neighbouring voices may not be harsh within 8, nor lie 2 or less apart when the lower one is
    // at 55 or under.
    if ((e <= 8 && (r == 1 || r == 6 || r == 11)) || (s[k + 1] <= 55 && e <= 2)) return kInf;
  }
  // The middle voice is dearer to move than the bottom one, and the top voice is the dearest.
  double cost = std::fabs(s[1] - settled[1]) + 1.2 * std::fabs(s[0] - settled[0]) + 0.9 * std::fabs(s[2] - settled[2]);
  if (known(chord))
    for (const double x : s)
      if (!contains(*chord, pitch_class(x))) cost += 24;
  return cost;
}

// Brings a stack into register order and range from the top voice down, and returns it at once if
// it may stand. Otherwise single voices are moved in turn to find the nearest stack that may.
Stack settle_stack(const TransitionContext& ctx, const Stack& current, double m,
                   const std::optional<std::vector<double>>& chord) {
  Stack sorted = current;
  std::stable_sort(sorted.begin(), sorted.end(), std::greater<>());
  Stack settled{};
  for (std::size_t r = 0; r < 3; ++r) {
    const double floor = transition_floor(ctx, static_cast<int>(r), m);
    // Each voice is held at least a semitone under the one just settled, so the top voice has to
    // be done first.
    const double upper = r == 0 ? m - 1 : settled[r - 1] - 1;
    // No room is left between floor and limit. This test also keeps std::clamp below from being
    // called with crossed bounds, which is undefined.
    if (floor > upper) {
      settled[r] = floor;
      continue;
    }
    const double x = std::clamp(sorted[r], floor, upper);
    if (!ctx.scale) {
      settled[r] = x;
      continue;
    }
    // The upper limit stands if the walk downwards meets no scale tone. In C major, 66 walks down
    // to 65.
    settled[r] = upper;
    for (double y = x; y >= floor; y -= 1) {
      if (in_scale(ctx, y)) {
        settled[r] = y;
        break;
      }
    }
  }
  // Measured against itself the stack has no movement cost, so any finite result means that it may
  // stand, even with tones outside the chord.
  double best = settled_stack_cost(settled, m, chord, settled);
  if (std::isfinite(best)) return settled;

  Stack work = settled;
  // The middle voice is tried first and the top one last. A change found for one role is kept
  // while the next is tried.
  for (const std::size_t r : {std::size_t{1}, std::size_t{2}, std::size_t{0}}) {
    const double c = work[r];
    const double floor = transition_floor(ctx, static_cast<int>(r), m);
    double ceiling = rp::get_voice_max_pitch(ctx.rangeContext, rp::VoiceDir::Below, r);
    if (m >= 84) ceiling = js_max(ceiling, r == 0 ? js_min(93, m - 7) : r == 1 ? js_min(90, m - 10) : js_min(88, m - 12));
    const double cap = std::isnan(ceiling) ? m - 1 : js_min(m - 1, ceiling);
    std::vector<double> raw = {c};
    for (const double o : {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12})
      pitch_arithmetic::add_unique(raw, c + o);
    if (known(chord)) {
      const double o = std::floor(c / 12);
      for (const double k : *chord)
        for (int step = -3; step <= 2; ++step) pitch_arithmetic::add_unique(raw, pitch_class(k) + 12 * (o + step));
    }
    std::vector<double> kept;
    for (const double x : raw)
      if (x < m && x >= floor && x <= cap && in_scale(ctx, x)) kept.push_back(x);
    // Nearest pitches come first, and at equal distance the order in which they were gathered
    // holds, so ties fall the same way on each run.
    std::stable_sort(kept.begin(), kept.end(), [c](double a, double b) { return std::fabs(a - c) < std::fabs(b - c); });
    for (const double x : kept) {
      Stack trial = work;
      trial[r] = x;
      const double cost = settled_stack_cost(trial, m, chord, settled);
      // From an infinite cost any stack that may stand is an improvement. Later ones must be
      // cheaper by more than rounding noise.
      if (best > cost + 1e-6) {
        work = trial;
        best = cost;
      }
    }
  }
  // If no change of a single voice leads to a stack that may stand, this is still the settled
  // stack from the first part.
  return work;
}

void run_output_adapter_smooth_pop_3v_below_transition_finalization_passes(
    Voices& voices, std::size_t voice_count, const SmoothPop3vBelowFinalizationArgs& args) {
  // Re-chooses each stack under the melody for smooth transitions, then settles every stack in register order.
  if (args.preset != "smooth-pop-chords" || args.placement != "below" || voice_count != 3 || voices.size() != 3 ||
      args.melodyNotes.empty())
    return;
  // All three voices must have the same number of notes here, while the finalization pass makes do
  // with the shortest.
  const std::size_t n = voices[0].notes.size();
  if (voices[1].notes.size() != n || voices[2].notes.size() != n || n == 0 || !work_count::within_budget(0)) return;
  TRANSITION_CALLS.run(voices, voice_count, args, [&] { transition_passes(voices, args); });
}

namespace {

// Improves stacks one note at a time against their neighbours, then settles the result. Chords may
// be missing: their terms drop out and the rest of the cost still works.
void transition_passes(Voices& voices, const SmoothPop3vBelowFinalizationArgs& args) {
  const std::size_t n = voices[0].notes.size();
  TransitionContext ctx;
  ctx.scale = scale_set_of(args.scalePitchClasses);
  ctx.rangeContext = args.rangeContext;
  ctx.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
  ctx.harmonyMinPitchBass = args.harmonyMinPitchBass;

  const auto melody_at = [&](std::size_t v) { return melody_pitch_at(args.melodyNotes, v, voices[0].notes[v].start); };
  const ChordPcsTable chords(args.chordStates, args.tonic);
  const auto chord_at = [&](std::size_t v) { return chords.at(voices[0].notes[v].start); };
  // A change at one note alters the costs of both neighbours, so the notes are swept again, at
  // most three times or until a sweep changes nothing.
  for (int sweep = 0; sweep < 3; ++sweep) {
    // A spent budget ends the sweeps (the request is refused).
    if (!work_count::within_budget(0)) return;
    bool changed = false;
    for (std::size_t v = 0; v < n; ++v) {
      const double m = melody_at(v);
      const std::optional<std::vector<double>> chord = chord_at(v);
      const Stack cur = stack_at(voices, v);
      // Taken from the voices as they are now: the previous stack may already have been changed in
      // this sweep, the next one not yet.
      const std::optional<Stack> prev = v > 0 ? std::optional<Stack>(stack_at(voices, v - 1)) : std::nullopt;
      const std::optional<Stack> next = v + 1 < n ? std::optional<Stack>(stack_at(voices, v + 1)) : std::nullopt;
      std::array<std::vector<double>, 3> lists;
      for (std::size_t r = 0; r < 3; ++r)
        lists[r] = transition_voice_candidates(ctx, static_cast<int>(r), cur[r], m,
                                               prev ? std::optional<double>((*prev)[r]) : std::nullopt,
                                               next ? std::optional<double>((*next)[r]) : std::nullopt, chord);
      // This goes through transition_stack_cost, while the rivals below are summed in parts. Both
      // must add the same terms in the same order for the comparison to hold.
      const double standing = transition_stack_cost(ctx, cur, cur, chord, prev, next, m);
      double best = standing;
      Stack choice = cur;
      // Each list pitch's terms and each neighbouring pair's, worked out once
      // for the stacks of this note; invalid pitches would cost infinity and
      // never win.
      std::array<std::vector<TransitionVoice>, 3> terms;
      for (std::size_t r = 0; r < 3; ++r)
        for (const double x : lists[r])
          terms[r].push_back(transition_voice(ctx, r, x, cur[r], chord,
                                              prev ? std::optional<double>((*prev)[r]) : std::nullopt,
                                              next ? std::optional<double>((*next)[r]) : std::nullopt, m));
      // A stack wins only when its cost, at least its voices' first amounts,
      // is under the best by more than 1e-6.
      const auto may_win = [&](double so_far) { return best > so_far + 1e-6; };
      // A lower pair does not depend on the top pitch, so it is worked out at first need and
      // reused under other tops. The slot of pair j, k is j * size + k.
      std::vector<std::optional<Amounts>> lower_pairs(lists[1].size() * lists[2].size());
      for (std::size_t i = 0; i < lists[0].size(); ++i) {
        const double x = lists[0][i];
        if (x >= m || !terms[0][i].valid) continue;
        double first = 0;
        terms[0][i].own.onto(first);
        // The lists are ordered by another cost than this one, so a pitch that fails does not rule
        // out those after it; the loop goes on rather than stopping.
        if (!may_win(first)) continue;
        for (std::size_t j = 0; j < lists[1].size(); ++j) {
          const double y = lists[1][j];
          if (y >= m || y >= x || !terms[1][j].valid) continue;
          double second = first;
          terms[1][j].own.onto(second);
          if (!may_win(second)) continue;
          // Shared by all bottom pitches tried under this upper pair.
          const Amounts upper = transition_pair(x, y, 900, 240, 620, 3000);
          for (std::size_t k = 0; k < lists[2].size(); ++k) {
            const double z = lists[2][k];
            if (z >= m || z >= y || !terms[2][k].valid) continue;
            double own = second;
            terms[2][k].own.onto(own);
            if (!may_win(own)) continue;
            std::optional<Amounts>& lower = lower_pairs[j * lists[2].size() + k];
            if (!lower) lower = transition_pair(y, z, 1300, 320, 560, 2800);
            const Stack trial = {x, y, z};
            // The running sum already holds the three voices' own amounts, so only the rest is
            // added to it.
            const double cost = transition_rest(own, {&terms[0][i], &terms[1][j], &terms[2][k]}, trial, upper,
                                                *lower, chord, prev.has_value(), m);
            if (best > cost + 1e-6) {
              best = cost;
              choice = trial;
            }
          }
        }
      }
      // The search finds the cheapest stack, but it is written only if it saves at least 12, which
      // keeps sweeps from chasing trifles.
      if (transition_saves_enough(standing, best)) {
        write_stack(voices, v, choice);
        changed = true;
      }
    }
    if (!changed) break;
  }
  // Each stack is settled, including those the sweeps left alone. Settling reads only the note's
  // own stack, so the order of notes does not matter here, but it must follow the last sweep,
  // which could undo it.
  for (std::size_t v = 0; v < n; ++v) write_stack(voices, v, settle_stack(ctx, stack_at(voices, v), melody_at(v), chord_at(v)));
}

}  // namespace

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization
