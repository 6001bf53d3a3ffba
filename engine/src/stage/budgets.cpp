/*
 * Turns embedded limit tables into work budgets, priced in nanoseconds per candidate, and into
 * yes-or-no gates for the dearer levels. Each table is parsed once, on first use, and a malformed
 * one stops the program. A round's budget is the ceiling of its rules level, grown with the number
 * of notes, less an allowance for work counted elsewhere; round_budget then applies headroom, the
 * work already spent and the still-leaps rate, in that order. The gates compare onsets plus visits
 * with a table row, and a missing row means no limit. Sums, differences and products saturate
 * instead of wrapping.
 */
#include "stage/budgets.hpp"

#include <algorithm>
#include <limits>

#include "request/input_adapter.hpp"
#include "stage/crossing_guard.hpp"
#include "stage/scope.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::budgets {

namespace {

using tsr::json::Value;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// The fuzz tree divides the stage's budgets (see engine/CMakeLists.txt): the
// sanitizers and coverage make every candidate far dearer than its price.
#ifndef TSR_STAGE_BUDGET_DIVISOR
#define TSR_STAGE_BUDGET_DIVISOR 1
#endif
// Scales every limit given in milliseconds, but not the prices per candidate or per unit. With a
// divisor of 10, a ceiling of 815 ms becomes 81,500,000 ns, while a candidate costs as much as
// before.
constexpr std::uint64_t kNsPerMs = 1'000'000 / TSR_STAGE_BUDGET_DIVISOR;

__extension__ typedef unsigned __int128 Wide;

// Stops at 0. A wrapped difference would turn an overspent budget into a nearly endless one.
std::uint64_t sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
// The test comes before the addition, so the sum itself cannot overflow.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  const Wide p = static_cast<Wide>(a) * b;
  return p > kMax ? kMax : static_cast<std::uint64_t>(p);
}
// a × b / c on a 128-bit product, the quotient saturating.
std::uint64_t mul_div(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  const Wide q = static_cast<Wide>(a) * b / c;
  return q > kMax ? kMax : static_cast<std::uint64_t>(q);
}

// The counter names, by position.
constexpr std::array<std::string_view, work_count::kCounters> kCounterUnits = {
    "viterbiTransitions",       "fourPartWindowCombos",         "fourPartMissingToneCounts",
    "fullChords3vBothStacks",   "fullChords3vBothPairTransitions", "smooth3vBelowStacks",
    "smooth2vAbovePairs",       "closeHarmony3vAboveStacks",    "closeHarmony3vAboveTransitions",
    "fourPartTransitionPairs",  "chordalMelodyBlockerChecks",   "smooth3vAboveSequenceLocal",
    "smooth3vAboveSequenceTransitions", "chordalMelodyBlockedPcChecks", "chordalUncoveredToneCounts"};

Value parse_or_stop(std::string_view text, std::string_view file) {
  tsr::Result<Value> parsed = tsr::json::parse(text);
  if (!parsed.ok()) tsr::panic(std::string(file));
  return std::move(parsed).value();
}

// Takes an unsigned or a non-negative signed integer. A negative number, a fraction, a text or a
// missing value gives none, and the callers turn that into a panic or a default.
std::optional<std::uint64_t> as_count(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->kind() == tsr::json::Kind::UInt) return v->as_uint();
  if (v->kind() == tsr::json::Kind::Int && v->as_int() >= 0) return static_cast<std::uint64_t>(v->as_int());
  return std::nullopt;
}

const Value& member(const Value& object, std::string_view key) {
  const Value* v = object.is_object() ? object.find(key) : nullptr;
  if (v == nullptr) tsr::panic(std::string(key));
  return *v;
}

std::uint64_t required(const Value& object, std::string_view key) {
  const std::optional<std::uint64_t> n = as_count(object.is_object() ? object.find(key) : nullptr);
  if (!n) tsr::panic(std::string(key));
  return *n;
}

// Absent means 0, but a present value of the wrong kind still stops the program. The object is not
// checked here, so the caller must know that it is one.
std::uint64_t optional_count(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  if (v == nullptr) return 0;
  const std::optional<std::uint64_t> n = as_count(v);
  if (!n) tsr::panic(std::string(key));
  return *n;
}

const std::string& required_text(const Value& object, std::string_view key) {
  const Value& v = member(object, key);
  if (!v.is_string()) tsr::panic(std::string(key));
  return v.as_string();
}

std::array<std::uint64_t, 3> ceilings_ms(const Value& root) {
  const Value& c = member(root, "ceilingMs");
  std::array<std::uint64_t, 3> ms{};
  // The position is the rules level: 0 standard, 1 relaxed, 2 strict. This order must agree with
  // level_index.
  constexpr std::array<std::string_view, 3> kLevels = {"standard", "relaxed", "strict"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::optional<std::uint64_t> n = as_count(c.is_object() ? c.find(kLevels[i]) : nullptr);
    if (!n) tsr::panic("ceilingMs");
    ms[i] = *n;
  }
  return ms;
}

std::uint64_t unit_count(std::string_view unit, std::uint64_t notes, std::uint64_t parts, std::uint64_t chords,
                         const work_count::Counts& counters) {
  if (unit == "onsets") return notes;
  if (unit == "chords") return chords;
  // With 40 notes and 3 parts this is 120 units, which at 133,409 ns each add about 16 ms to the
  // allowance.
  if (unit == "onsetsTimesParts") return mul(notes, parts);
  for (std::size_t i = 0; i < kCounterUnits.size(); ++i) {
    if (unit == kCounterUnits[i]) return counters[i];
  }
  // Parsing does not check unit names, so a misspelled unit in the table stops the program only
  // here, when a budget is first computed.
  tsr::panic("stage_work_limits.json: unknown unit " + std::string(unit));
}


// All three keys must match exactly, and the first of several equal rows wins. None is not the
// same as a limit of 0: none lets any amount of work through.
std::optional<std::uint64_t> first_row(const std::vector<WorkLimit>& rows, std::string_view preset,
                                       std::uint64_t voices, std::string_view placement) {
  for (const WorkLimit& row : rows) {
    if (row.preset == preset && row.voices == voices && row.placement == placement) return row.w_max;
  }
  return std::nullopt;
}

std::string_view placement_or_empty(const OracleInput& request) {
  return request.placement ? std::string_view(*request.placement) : std::string_view();
}

// Both strict-level gates use this group. Preset names are compared exactly.
bool classical(std::string_view preset) {
  return preset == "four-part-satb" || preset == "basic-triads" || preset == "counterpoint";
}

// The preset prices still leaps (the still-leaps styles, or every preset).
bool priced(std::string_view preset, const VlStage& stage) {
  if (stage.still_line && !stage.still_leaps_four_styles) return true;
  if (stage.still_line && stage.still_leaps_four_styles && context::still_leaps_style(preset)) return true;
  return context::price_leaps_for(preset, stage) != 0;
}

// None means that the table has no rate for the preset; callers then leave the budget alone or use
// 100 percent.
std::optional<std::uint64_t> rate_for(std::string_view preset) {
  for (const auto& [p, pct] : stage_limits().rate_pct) {
    if (p == preset) return pct;
  }
  return std::nullopt;
}

}  // namespace

// A required key that is missing or misspelled stops the program on first use. The optional keys
// growFromNotes, topMs and maxNotes read as 0 instead, which turns off growth, the higher top and
// the note limit.
std::string_view stage_limits_text() {
  return R"({
  "purpose": "Work budget of the voice-leading stage per rule level, in nanoseconds of priced candidate work.",
  "ceilingMs": {"standard": 815, "relaxed": 1350, "strict": 1460},
  "growFromNotes": 52,
  "topMs": 3000,
  "maxNotes": 512,
  "nsPerNoLineCandidate": 689,
  "nsPerLineCandidate": 460,
  "allowance": {
    "allowanceMs": 186,
    "terms": [
      {"unit": "viterbiTransitions", "nsPerUnit": 276},
      {"unit": "fourPartWindowCombos", "nsPerUnit": 287},
      {"unit": "fullChords3vBothPairTransitions", "nsPerUnit": 90},
      {"unit": "smooth3vBelowStacks", "nsPerUnit": 382},
      {"unit": "smooth2vAbovePairs", "nsPerUnit": 915},
      {"unit": "closeHarmony3vAboveStacks", "nsPerUnit": 97},
      {"unit": "fourPartTransitionPairs", "nsPerUnit": 16419},
      {"unit": "chordalMelodyBlockerChecks", "nsPerUnit": 253},
      {"unit": "smooth3vAboveSequenceTransitions", "nsPerUnit": 139},
      {"unit": "chordalMelodyBlockedPcChecks", "nsPerUnit": 91},
      {"unit": "onsetsTimesParts", "nsPerUnit": 133409}
    ]
  },
  "fallbackPassMs": 200,
  "stillLeapsRatePct": {"four-part-satb": 120, "basic-triads": 130, "gospel-voicings": 135, "smooth-pop-chords": 115}
})";
}

std::string_view line_limits_text() {
  return R"({
  "purpose": "Work budget of the tune-clash line run of a stage round.",
  "ceilingMs": {"standard": 815, "relaxed": 1350, "strict": 1460},
  "allowanceMs": 137,
  "nsPerNoLineCandidate": 1358,
  "nsPerLineCandidate": 2093
})";
}

// The rows need not cover every preset, voice count and placement; a combination without a row is
// never too heavy.
std::string_view leaps_limits_text() {
  return R"({
  "purpose": "Largest work (tune onsets plus converge visits) at which a leap level still runs.",
  "limits": [
    {"preset": "basic-triads", "voices": 3, "placement": "above", "wMax": 66},
    {"preset": "basic-triads", "voices": 3, "placement": "below", "wMax": 47},
    {"preset": "basic-triads", "voices": 3, "placement": "both", "wMax": 41},
    {"preset": "close-harmony", "voices": 3, "placement": "above", "wMax": 87},
    {"preset": "close-harmony", "voices": 3, "placement": "below", "wMax": 57},
    {"preset": "four-part-satb", "voices": 3, "placement": "below", "wMax": 48},
    {"preset": "four-part-satb", "voices": 3, "placement": "both", "wMax": 44},
    {"preset": "gospel-voicings", "voices": 3, "placement": "above", "wMax": 165},
    {"preset": "gospel-voicings", "voices": 3, "placement": "below", "wMax": 49},
    {"preset": "gospel-voicings", "voices": 3, "placement": "both", "wMax": 41},
    {"preset": "quartal-voicings", "voices": 3, "placement": "above", "wMax": 74},
    {"preset": "smooth-pop-chords", "voices": 3, "placement": "above", "wMax": 182}
  ]
})";
}

std::string_view strict_limits_text() {
  return R"({
  "purpose": "Largest work (tune onsets plus converge visits) at which the strict level still runs.",
  "limits": [
    {"preset": "basic-triads", "voices": 3, "placement": "above", "wMax": 64},
    {"preset": "basic-triads", "voices": 3, "placement": "both", "wMax": 55},
    {"preset": "four-part-satb", "voices": 3, "placement": "above", "wMax": 61},
    {"preset": "four-part-satb", "voices": 3, "placement": "below", "wMax": 61},
    {"preset": "four-part-satb", "voices": 3, "placement": "both", "wMax": 61}
  ]
})";
}

StageLimits parse_stage_limits(std::string_view text) {
  const Value root = parse_or_stop(text, "stage_work_limits.json");
  if (!root.is_object()) tsr::panic("stage_work_limits.json");
  StageLimits limits;
  const std::array<std::uint64_t, 3> ms = ceilings_ms(root);
  for (std::size_t i = 0; i < 3; ++i) limits.ceiling_ns[i] = mul(ms[i], kNsPerMs);
  limits.grow_from_notes = optional_count(root, "growFromNotes");
  limits.top_ns = mul(optional_count(root, "topMs"), kNsPerMs);
  limits.max_notes = optional_count(root, "maxNotes");
  const std::uint64_t no_line = required(root, "nsPerNoLineCandidate");
  // A price of at least 1 keeps candidates from being free and the price from being a zero
  // divisor.
  limits.ns_per_no_line = std::max<std::uint64_t>(no_line, 1);
  limits.ns_per_line = std::max<std::uint64_t>(required(root, "nsPerLineCandidate"), 1);
  const Value& allowance = member(root, "allowance");
  // Reading the allowance first also proves that it is an object, which the direct lookup of its
  // terms on the next line relies on.
  limits.allowance_ns = mul(required(allowance, "allowanceMs"), kNsPerMs);
  const Value* terms = allowance.find("terms");
  if (terms != nullptr && terms->is_array()) {
    for (const Value& term : terms->as_array())
      limits.terms.emplace_back(required_text(term, "unit"), required(term, "nsPerUnit"));
  } else {
    // The short form of the table: without an array of terms, the allowance itself must hold a
    // single unit and its price.
    limits.terms.emplace_back(required_text(allowance, "unit"), required(allowance, "nsPerUnit"));
  }
  limits.fallback_pass_ms = required(root, "fallbackPassMs");
  limits.fallback_ns_per_candidate = no_line;
  // The rates are optional as a block, but once present each of them must be a count.
  if (const Value* rates = root.find("stillLeapsRatePct")) {
    if (!rates->is_object()) tsr::panic("stillLeapsRatePct");
    for (const auto& [preset, pct] : rates->as_object()) {
      const std::optional<std::uint64_t> n = as_count(&pct);
      if (!n) tsr::panic("stillLeapsRatePct");
      limits.rate_pct.emplace_back(preset, *n);
    }
  }
  return limits;
}

LineLimits parse_line_limits(std::string_view text) {
  const Value root = parse_or_stop(text, "line_work_limits.json");
  if (!root.is_object()) tsr::panic("line_work_limits.json");
  LineLimits limits;
  const std::array<std::uint64_t, 3> ms = ceilings_ms(root);
  const std::uint64_t allowance = required(root, "allowanceMs");
  // The allowance is taken off here, once, so the stored values are already net: 815 - 137 = 678
  // ms for standard, 1213 for relaxed and 1323 for strict, at a divisor of 1.
  for (std::size_t i = 0; i < 3; ++i) limits.budget_ns[i] = mul(sub(ms[i], allowance), kNsPerMs);
  limits.ns_per_no_line = std::max<std::uint64_t>(required(root, "nsPerNoLineCandidate"), 1);
  limits.ns_per_line = std::max<std::uint64_t>(required(root, "nsPerLineCandidate"), 1);
  return limits;
}

std::vector<WorkLimit> parse_work_limits(std::string_view text, std::string_view file) {
  const Value root = parse_or_stop(text, file);
  if (!root.is_object()) tsr::panic(std::string(file));
  const Value& rows = member(root, "limits");
  if (!rows.is_array()) tsr::panic("limits");
  std::vector<WorkLimit> limits;
  for (const Value& row : rows.as_array()) {
    WorkLimit limit;
    limit.preset = required_text(row, "preset");
    limit.voices = required(row, "voices");
    limit.placement = required_text(row, "placement");
    limit.w_max = required(row, "wMax");
    limits.push_back(std::move(limit));
  }
  return limits;
}

const StageLimits& stage_limits() {
  // A local static is initialised once, even with several threads calling, and the reference stays
  // valid until the program ends.
  static const StageLimits limits = parse_stage_limits(stage_limits_text());
  return limits;
}

const LineLimits& line_limits() {
  static const LineLimits limits = parse_line_limits(line_limits_text());
  return limits;
}

const std::vector<WorkLimit>& leaps_limits() {
  static const std::vector<WorkLimit> limits = parse_work_limits(leaps_limits_text(), "leaps_work_limits.json");
  return limits;
}

const std::vector<WorkLimit>& strict_limits() {
  static const std::vector<WorkLimit> limits = parse_work_limits(strict_limits_text(), "strict_work_limits.json");
  return limits;
}

// Levels above 2 count as strict, which keeps the index inside the three-element arrays.
std::size_t level_index(std::uint8_t level) { return std::min<std::size_t>(level, 2); }

std::uint64_t grown_ceiling(std::uint64_t ceiling, std::uint64_t notes, std::uint64_t grow_from_notes,
                            std::uint64_t top) {
  if (grow_from_notes == 0 || grow_from_notes >= notes) return ceiling;
  // With growth from 52 notes, a ceiling of 815 ms becomes 1630 ms at 104 notes. At 208 notes it
  // would be 3260 ms and is held at the top of 3000 ms. Taking the larger of ceiling and top keeps
  // a ceiling that already lies above the top from being lowered.
  return std::min(std::max(ceiling, top), mul_div(ceiling, notes, grow_from_notes));
}

std::uint64_t chord_count(std::span<const model::PlannedChord> chords) {
  // Counts stretches of equal neighbouring plans, not different chords: A A B A gives 3. An empty
  // list gives 1.
  std::uint64_t count = 1;
  for (std::size_t i = 1; i < chords.size(); ++i) {
    if (!model::same_plan(chords[i], chords[i - 1])) ++count;
  }
  return count;
}

StageBudget stage_budget_from(const StageLimits& limits, std::uint8_t level, std::uint64_t notes,
                              std::uint64_t parts, std::uint64_t chords, const work_count::Counts& counters) {
  StageBudget b{0, limits.ns_per_no_line, limits.ns_per_line};
  // 512 notes still get a budget, 513 get 0; the prices are filled in either way.
  if (limits.max_notes != 0 && notes > limits.max_notes) return b;
  std::uint64_t allowance = limits.allowance_ns;
  for (const auto& [unit, price] : limits.terms)
    allowance = add(allowance, mul(price, unit_count(unit, notes, parts, chords, counters)));
  const std::uint64_t g =
      grown_ceiling(limits.ceiling_ns[level_index(level)], notes, limits.grow_from_notes, limits.top_ns);
  // At the standard level, 40 notes, 3 parts and all counters at zero leave 815,000,000 -
  // 186,000,000 - 16,009,080 = 612,990,920 ns. An allowance above the ceiling leaves 0.
  b.budget_ns = sub(g, allowance);
  return b;
}

StageBudget stage_budget_counts(std::uint8_t level, std::uint64_t notes, std::uint64_t parts, std::uint64_t chords,
                                const work_count::Counts& counters) {
  return stage_budget_from(stage_limits(), level, notes, parts, chords, counters);
}

StageBudget stage_budget_ns(std::uint8_t level, const model::Song& song) {
  return stage_budget_counts(level, song.tune.size(), song.voice_count, chord_count(song.chords),
                             work_count::counts());
}

namespace {

// Must grow the ceiling just as stage_budget_from does, because the functions below get the
// allowance back by subtracting the budget from this value.
std::uint64_t grown_for(std::uint8_t level, std::uint64_t notes) {
  const StageLimits& l = stage_limits();
  return grown_ceiling(l.ceiling_ns[level_index(level)], notes, l.grow_from_notes, l.top_ns);
}

}  // namespace

std::uint64_t headroom_budget(std::uint8_t level, std::uint64_t notes, std::uint64_t budget, std::uint64_t percent) {
  if (percent <= 100 || budget == 0) return budget;
  // The allowance is recovered as grown ceiling minus budget. With 815 ms and a budget of 613 ms
  // it is 202 ms, so 120 percent gives about 736 ms, well under the limit of 3000 - 202 = 2798 ms.
  // The result is never below the budget passed in.
  const std::uint64_t a = sub(grown_for(level, notes), budget);
  return std::min(std::max(budget, sub(stage_limits().top_ns, a)), mul_div(budget, percent, 100));
}

std::uint64_t rerun_budget(std::uint8_t level, std::uint64_t notes, std::uint64_t budget, std::uint64_t cap,
                           std::uint64_t spent) {
  if (cap == 0) return 0;
  const std::uint64_t g = grown_for(level, notes);
  const std::uint64_t a = sub(g, budget);
  const std::uint64_t t = std::max(stage_limits().top_ns, g);
  // Here the work already spent is taken from the top, not from the cap. With an allowance of 202
  // ms and 2500 ms spent, 298 ms are left; while little is spent, the cap itself is the limit.
  return std::min(cap, sub(sub(t, a), spent));
}

std::uint64_t top_rate_budget(std::uint8_t level, std::uint64_t notes, std::uint64_t budget, std::uint64_t cap,
                              std::uint64_t spent, std::uint64_t percent) {
  if (cap == 0 || percent <= 100) return cap;
  const std::uint64_t g = grown_for(level, notes);
  const std::uint64_t a = sub(g, budget);
  const std::uint64_t t = std::max(stage_limits().top_ns, g);
  // The room below the top is divided by the rate before the spent work comes off: 2798 ms at 120
  // percent shrink to about 2331 ms, so 2000 ms spent leave about 331 ms. The cap can only fall
  // here.
  return std::min(cap, sub(mul_div(sub(t, a), 100, percent), spent));
}

StageBudget round_budget(const OracleInput& request, const model::Song& song, const VlStage& stage) {
  // A request without a rules level is budgeted as standard.
  const std::uint8_t level = request.rulesLevel.value_or(0);
  const std::uint64_t notes = song.tune.size();
  StageBudget r = stage_budget_ns(level, song);
  // The plain budget is kept apart from the raised one, because the functions below derive the
  // allowance from it. Passing them the raised value would make the allowance look too small.
  const std::uint64_t b = r.budget_ns;
  const std::uint64_t spent = crossing_guard::spent();
  std::uint64_t o = b;
  if (stage.cap_headroom_pct > 100 && b != 0 &&
      (!stage.headroom_four_styles || context::still_leaps_style(request.preset)))
    o = headroom_budget(level, notes, b, stage.cap_headroom_pct);
  // The bounded form measures the spent work against the top, so a later round can still get the
  // full cap. The other form takes it straight off this round's budget.
  std::uint64_t budget = stage.guard_rerun_bounded ? rerun_budget(level, notes, b, o, spent) : sub(o, spent);
  if (stage.still_leaps_rate_top && priced(request.preset, stage)) {
    const std::optional<std::uint64_t> pct = rate_for(request.preset);
    if (pct && *pct >= 101 && budget != 0)
      budget = std::min(budget, top_rate_budget(level, notes, b, budget, spent, *pct));
  }
  r.budget_ns = budget;
  return r;
}

std::uint64_t line_work_cap(std::uint8_t level, std::uint64_t no_line_charged) {
  const LineLimits& l = line_limits();
  // What the candidates without lines have cost comes off first, and the rest is counted in line
  // candidates. At the standard level, 100,000 charged candidates leave 678,000,000 - 135,800,000
  // = 542,200,000 ns, enough for 259,053 at 2093 ns. Once the budget is used up the cap is 0.
  return sub(l.budget_ns[level_index(level)], mul(no_line_charged, l.ns_per_no_line)) / l.ns_per_line;
}

std::pair<std::uint64_t, std::uint64_t> fallback_pass_budget() {
  // Gives the budget in nanoseconds first, then the price of one candidate. Unlike the stage
  // budget, it neither grows with the notes nor loses an allowance.
  const StageLimits& l = stage_limits();
  return {mul(l.fallback_pass_ms, kNsPerMs), l.fallback_ns_per_candidate};
}

bool rules_setting_cell(std::string_view preset) {
  return preset == "basic-triads" || preset == "counterpoint" || preset == "close-harmony" ||
         preset == "four-part-satb" || preset == "gospel-voicings" || preset == "quartal-voicings" ||
         preset == "smooth-pop-chords";
}

bool parallel_allow(const OracleInput& request, const model::Song& song, const VlStage& stage) {
  // Only an explicit policy of 1 rules this out; a request that names no policy qualifies.
  return stage.parallel_allow_on && (request.preset == "quartal-voicings" || request.preset == "close-harmony") &&
         (song.voice_count == 2 || song.voice_count == 3) && request.parallelPolicy != std::optional<std::uint8_t>(1);
}

bool strict_effort_cap_applies(const OracleInput& request, const model::Song& song, const VlStage& stage) {
  // Here the level must be named: a request without one does not count as strict.
  return stage.strict_effort_cap && request.rulesLevel == std::optional<std::uint8_t>(2) &&
         classical(request.preset) && (song.voice_count == 2 || song.voice_count == 3);
}

std::optional<std::uint64_t> leaps_work_max(std::string_view preset, std::uint64_t voices,
                                            std::string_view placement) {
  return first_row(leaps_limits(), preset, voices, placement);
}

std::optional<std::uint64_t> strict_work_max(std::string_view preset, std::uint64_t voices,
                                             std::string_view placement) {
  return first_row(strict_limits(), preset, voices, placement);
}

// Twice the visits, but at least 20: 7 visits give 20, 15 give 30.
std::uint64_t follow_up_effort_cap(std::uint64_t visits) { return std::max<std::uint64_t>(mul(visits, 2), 20); }

bool too_heavy(std::optional<std::uint64_t> w_max, std::uint64_t onsets, std::uint64_t visits) {
  // Work equal to the limit still runs. Against a limit of 66, 40 onsets and 26 visits pass, and
  // 27 visits are too many.
  return w_max && add(onsets, visits) > *w_max;
}

bool leap_level_too_heavy(const OracleInput& request, const model::Song& song, std::uint64_t output_voices,
                          std::uint64_t visits) {
  // Looks up the voices of the output, whereas the strict gate below uses the voice count of the
  // song.
  return too_heavy(leaps_work_max(request.preset, output_voices, placement_or_empty(request)), song.tune.size(),
                   visits);
}

bool strict_level_too_heavy(const OracleInput& request, const model::Song& song, const VlStage& stage,
                            std::uint64_t visits) {
  if (!stage.strict_too_heavy || request.rulesLevel != std::optional<std::uint8_t>(2) || !classical(request.preset) ||
      !(song.voice_count == 2 || song.voice_count == 3))
    return false;
  // The table has rows for three voices only and none for counterpoint, so two-voice songs and
  // counterpoint pass this gate at any size.
  return too_heavy(strict_work_max(request.preset, song.voice_count, placement_or_empty(request)), song.tune.size(),
                   visits);
}

// A percentage in which 100 means no surcharge. A priced "four-part-satb" gives 120; an unpriced
// preset, one without a rate, or a rate below 100 gives 100.
std::uint64_t leaps_factor(std::string_view preset, const VlStage& stage) {
  if (!priced(preset, stage)) return 100;
  const std::optional<std::uint64_t> pct = rate_for(preset);
  return pct ? std::max<std::uint64_t>(*pct, 100) : 100;
}

}  // namespace harmony_core::engine::voice_leading_stage::budgets
