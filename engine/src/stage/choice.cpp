#include "stage/choice.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "stage/census.hpp"
#include "stage/enumeration.hpp"
#include "stage/guarantees.hpp"
#include "stage/quartal.hpp"
#include "stage/rules.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

// Candidate keys are looked up for identity only: nothing walks these
// tables, so their order never reaches a choice. Equal keys hash alike,
// with 0 and -0 counted as one pitch as the move comparison counts them.
struct KeyHash {
  std::size_t operator()(const Moves& key) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ key.size();
    const auto mix = [&h](std::uint64_t v) {
      h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      h *= 0xff51afd7ed558ccdULL;
      h ^= h >> 33;
    };
    for (const NoteMove& m : key) {
      mix(m.part);
      mix(m.note);
      mix(std::bit_cast<std::uint64_t>(m.pitch == 0 ? 0.0 : m.pitch));
    }
    return static_cast<std::size_t>(h);
  }
};

struct Verdict {
  bool admitted = false;
  std::uint64_t score = 0;
  double motion = 0;
};

// Applies candidates to a working copy of the parts and puts the pitches
// back from the current parts afterwards.
class Workspace {
 public:
  explicit Workspace(std::span<const Part> parts) : parts_(parts), work_(parts.begin(), parts.end()) {}

  // Applies the moves; answers the total motion.
  double apply(std::span<const NoteMove> moves) {
    double motion = 0;
    for (const NoteMove& m : moves) {
      (void)moved_note(work_, m);
      StageNote& note = work_[m.part][m.note];
      motion += std::fabs(m.pitch - note.pitch);
      note.pitch = m.pitch;
    }
    return motion;
  }
  void undo(std::span<const NoteMove> moves) {
    for (const NoteMove& m : moves) work_[m.part][m.note].pitch = parts_[m.part][m.note].pitch;
  }
  std::span<const Part> parts() const { return work_; }

 private:
  std::span<const Part> parts_;
  std::vector<Part> work_;
};

std::uint64_t core_score(const faults::Faults& f, const Scope& scope) {
  const std::uint64_t score = f.rule_score(scope);
  const std::uint64_t pairs = f.leapPairs > UINT64_MAX / std::max<std::uint64_t>(scope.price_leaps, 1)
                                  ? UINT64_MAX
                                  : f.leapPairs * scope.price_leaps;
  const std::uint64_t take = pairs > UINT64_MAX - f.stillOnsets ? UINT64_MAX : pairs + f.stillOnsets;
  return score > take ? score - take : 0;
}

// Steps 2 to 9 of a candidate's verdict, on the applied working copy.
Verdict judge(const RunContext& run, std::span<const Part> parts, std::span<const Part> work, const Scope& scope,
              std::size_t first, std::size_t last, const faults::Faults& current, std::span<const NoteMove> moves,
              double motion, const std::function<faults::Faults()>& census_of_work) {
  const rules::RunRules* kept = run.rules;
  if (kept != nullptr && kept->prefiltered(work, moves)) return {};
  // The kept rules read only the candidate, so they go first: most
  // candidates they refuse never need a census.
  if (kept != nullptr && kept->refused(run, work, moves)) return {};
  const faults::Faults census = census_of_work();
  if (!census.admitted(current, scope)) return {};
  const std::uint64_t score = census.rule_score(scope);
  if (!(score < current.rule_score(scope))) return {};
  if (kept != nullptr) {
    if (kept->confirmed_refused(work, moves)) return {};
    if (kept->quartal && quartal::refuses(run, *kept->quartal, parts, work, moves, scope)) return {};
    if (kept->forbid && kept->forbid->refuses(moves, work)) return {};
    if (kept->freezes.refuse(work, moves)) return {};
  }
  if (scope.still_leaps_no_new && (scope.price_leaps != 0 || scope.still_line) &&
      !(core_score(census, scope) < core_score(current, scope)) && first < run.tune.size() &&
      adds_mark(parts, work, run, scope, first, last)) {
    return {};
  }
  return {true, score, motion};
}

}  // namespace

bool grade_decides_tie(const faults::Faults& a, const faults::Faults& b, const Scope& scope) {
  bool same = true;
  faults::applicable_lines_iter(scope, [&](std::string_view line) {
    same = a.get(line) == b.get(line);
    return same;
  });
  return same;
}

std::optional<Choice> best_candidate_with(const RunContext& run, std::span<const Part> parts, const Scope& scope,
                                          std::size_t first, std::size_t last, const faults::Faults& current,
                                          std::span<const Moves> candidates, bool tune_clash) {
  if (candidates.empty()) return std::nullopt;
  Workspace work(parts);
  // Candidates move pitches only, so the workspace's alignment with the
  // tune holds for every candidate of the window.
  const guarantees::AlignmentScope alignment(run.tune, work.parts());
  // Keys stay where they are when the tables grow, so `Best::key` holds.
  std::unordered_map<Moves, Verdict, KeyHash> verdicts;
  std::unordered_map<Moves, faults::Faults, KeyHash> censuses;
  verdicts.reserve(candidates.size());
  // Built on the first census a candidate needs.
  std::optional<faults::WindowCensus> window;
  const auto census_applied = [&](std::span<const NoteMove> moves) {
    if (!window) window.emplace(run, parts, scope, first, last, !scope.full_lines);
    return window->of(work.parts(), moves);
  };
  // `key` points at a key the verdicts hold, or is null.
  const auto census_for = [&](const Moves& moves, const Moves* key) {
    if (key != nullptr) {
      if (const auto it = censuses.find(*key); it != censuses.end()) return it->second;
    }
    work.apply(moves);
    const faults::Faults f = census_applied(moves);
    work.undo(moves);
    if (key != nullptr) censuses.emplace(*key, f);
    return f;
  };
  struct Best {
    std::uint64_t score = 0;
    double motion = 0;
    std::size_t index = 0;
    const Moves* key = nullptr;
  };
  std::optional<Best> best;
  // The key of each candidate is sorted into this list; the verdicts take
  // it over when the candidate is new.
  Moves scratch;
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    const Moves& candidate = candidates[index];
    const bool keyed = candidate_key_into(candidate, scratch);
    const Moves* key = nullptr;
    Verdict verdict;
    if (const auto it = keyed ? verdicts.find(scratch) : verdicts.end(); keyed && it != verdicts.end()) {
      verdict = it->second;
      key = &it->first;
    } else {
      const double motion = work.apply(candidate);
      verdict = judge(run, parts, work.parts(), scope, first, last, current, candidate, motion,
                      [&] { return census_applied(candidate); });
      work.undo(candidate);
      if (keyed) key = &verdicts.emplace(std::move(scratch), verdict).first->first;
    }
    if (!verdict.admitted) continue;
    bool preferred = !best;
    if (best) {
      if (verdict.score != best->score) {
        preferred = verdict.score < best->score;
      } else {
        const faults::Faults c = census_for(candidate, key);
        const faults::Faults b = census_for(candidates[best->index], best->key);
        bool decided = false;
        if (scope.full_lines) {
          if (c.crossings > b.crossings && c.dissonantLeaps < b.dissonantLeaps) {
            decided = true;
          } else if (c.crossings < b.crossings && c.dissonantLeaps > b.dissonantLeaps) {
            decided = true;
            preferred = true;
          }
        }
        if (!decided && grade_decides_tie(c, b, scope) && c.leapSizeGrade != b.leapSizeGrade) {
          decided = true;
          preferred = c.leapSizeGrade < b.leapSizeGrade;
        }
        if (!decided) preferred = verdict.motion < best->motion;
      }
    }
    if (!preferred) continue;
    if (tune_clash && raises_forbidden(run, parts, scope, candidate)) continue;
    if (chooser_refuses(run, parts, scope, first, last, current, candidate)) continue;
    if (scope.cross_relation && scope.cross_relation_choice != 0 &&
        cross_relation_guard_refuses(run, parts, scope, first, last, candidate)) {
      continue;
    }
    best = Best{verdict.score, verdict.motion, index, key};
  }
  if (!best) return std::nullopt;
  return Choice{best->score, best->motion, candidates[best->index]};
}

}  // namespace harmony_core::engine::voice_leading_stage::search
