#pragma once
// Per-thread counters of search work. The request chain resets them at its
// start; fixed spots of several searches advance one counter each; the
// voice-leading stage reads all of them to size its work budget. They keep
// their values after a request for the caller to read.
//
// Counter slots: 0 tier-2 Viterbi transition score; 1 four-part SATB
// best-placement recursion step; 2 four-part SATB missing-chord-tone count;
// 3, 4 basic-triads three-voice "both" final cleanup candidates; 5 smooth-pop
// three-voice below stack score; 6 smooth-pop pair-above transition
// candidate; 7, 8 close-harmony three-voice above candidates; 9 four-part
// SATB transition-pair application; 10, 13 chordal melody-blocking tests;
// 11, 12 smooth-pop three-voice above sequence cleanup candidates; 14 blocked,
// uncovered chord-tone count.
//
// An index outside the fifteen counters is ignored.
//
// The counters also measure a request against its work budget: each
// counter's count times its weight (kBudgetWeights), summed over every run of
// the request chain within one request (a reset inside an open request keeps
// what the run before it counted); a run given again from what an earlier
// identical run left does no work and adds none. A unit of weight 1 takes
// about as long as one candidate pair of the voice search; the weights make
// the units of the costlier searches count for what they take, so that the
// budget follows the time a request takes, not only the number of steps it
// makes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace harmony_core::engine::work_count {

inline constexpr std::size_t kCounters = 15;
using Counts = std::array<std::uint64_t, kCounters>;

// What one unit of each counter weighs against the request budget: a
// basic-triads three-voice "both" stack cost (with the candidates it is
// weighed among and its melody-blocker checks) 100, a transition of that
// pass's pair search 3, a smooth-pop stack score below the melody (with the
// sweep that follows it) 24, a close-harmony stack cost above the melody 6,
// a smooth-pop sequence candidate above the melody 24, every other unit 1
// (measured in bench/, BM_SparseRequests, BM_HeavyShapes,
// BM_LargestRequests and BM_DensePlacedRequests: time per unit over the
// voice search's time per candidate pair).
inline constexpr Counts kBudgetWeights = {1, 1, 1, 100, 3, 24, 1, 6, 1, 1, 1, 24, 24, 1, 1};

// All counters become 0.
void reset();
// Counter `index` becomes `value`.
void set(std::size_t index, std::uint64_t value);
// All counters become `values`.
void set_all(const Counts& values);
// Counter `index` goes up by one (wrapping at the type's end).
void advance(std::size_t index);
// Counter `index` goes up by `amount` (wrapping at the type's end), as that
// many calls of advance would.
void advance_by(std::size_t index, std::uint64_t amount);
// A copy of the counters.
Counts counts();
// What each counter added since `before`, a copy taken earlier; the counters
// wrap, and so does the difference, so advancing by it adds the same again.
Counts since(const Counts& before);
// Every counter goes up by its amount in `amounts`, as advance_by would: the
// work a search counted, counted again where its answer is reused.
void advance_all(const Counts& amounts);

// The work of the passes outside the searches (the chord positions and notes
// that the stages after the plan and the repairs' rounds walk, each voice
// apart, the candidates the finishing passes weigh) and the voice search's
// edges scored afresh count against the open request's budget too, apart
// from the counters above, which never see it. Outside a request it is not
// counted.
void advance_passes(std::uint64_t amount);

// The work of `items` items weighing `units` each (saturating), counted as
// advance_passes counts it; then whether the open request's work is still
// within kRequestBudget. A finishing pass that weighs its whole work before it
// runs (its positions, or the pairs its search weighs) calls it first and is
// left out once the work is spent: the request is then refused (outside a
// request nothing is counted and the pass runs).
bool charge(std::size_t items, std::uint64_t units);

// The work one request may do: a billion, a few seconds of work here.
// Real requests stay below it (a 4,096-note melody with three voices below
// it counts 48 to 60 million, by preset, and 375 million for
// "smooth-pop-chords"; placed both sides of the melody, "close-harmony"
// counts 900 million); a request that would go over is refused with
// `too_large_text`, before its search where the search's size tells, else
// once its work is spent (the costliest passes stop there). The fuzz tree, some
// twenty times slower under its sanitizers and coverage, has a smaller one,
// so that a request at its budget still ends within the fuzzers' time per
// input.
extern const std::uint64_t kRequestBudget;

// The work of the open request so far, or of the last one once it closed;
// the counters' weighted sum alone after a reset outside a request.
// Saturates at the type's end.
std::uint64_t request_work();
// Whether `more` further work keeps the request within kRequestBudget;
// outside a request, whether it keeps the counters alone within it.
bool within_budget(std::uint64_t more);
// Whether a request is open and its work is past kRequestBudget: the passes
// that count their work stop then (outside a request they run whole).
bool request_spent();
// The refusal of a request over its budget: "the request is too large to
// harmonize: N chord positions with M voices".
std::string too_large_text(std::size_t positions, double voices);

// A number that changes whenever the calling thread opens a request (and
// stays the same outside one): what a pass remembers of its calls within one
// request is dropped at the next.
std::uint64_t request_serial();

// What one run within an open request did to the counters, to be done again
// in place of the same run later in that request. A run given the same
// inputs does the same again; given again from its record it does no work,
// so the request's work stays as it was, whatever the budget checks it made
// would answer now.
struct RunCharge {
  Counts counts{};  // the counters it left
};

// Records the run made while it lives. It begins with a reset of the
// counters, as a run of the request chain does: it is meant for such runs,
// whose counters it then leaves as they would have been.
class RunRecord {
 public:
  RunRecord();
  RunRecord(const RunRecord&) = delete;
  RunRecord& operator=(const RunRecord&) = delete;
  // What the run did so far; none outside an open request.
  std::optional<RunCharge> charge() const;

 private:
  bool open_;
};

// Leaves the counters as the recorded run did (a reset, then its counts) and
// the request's work as it was, when a request is open; otherwise does
// nothing and gives false, and the run has to be made.
bool charge_again(const RunCharge& run);

// While it lives, the work counted in the open request (the counters and the
// passes' work) weighs `times` as much against the budget: for a pass whose
// units take that much longer than the others'. The counters keep their plain
// counts. Outside a request, inside another one, or with `times` below 2 it
// changes nothing; no run is given again while it lives.
class WeighedScope {
 public:
  explicit WeighedScope(std::uint64_t times);
  ~WeighedScope();
  WeighedScope(const WeighedScope&) = delete;
  WeighedScope& operator=(const WeighedScope&) = delete;

 private:
  bool open_;
};

// Opens a request for the calling thread while it lives: its work starts at
// 0 and resets of the counters keep what was counted. Scopes opened inside an
// open one change nothing.
class RequestScope {
 public:
  RequestScope();
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  bool outermost_;
};

}  // namespace harmony_core::engine::work_count
