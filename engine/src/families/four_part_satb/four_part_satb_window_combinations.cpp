// Whole-position voicings: their scoring, enumeration, ranking and key, and
// the orderings of the terminal sweeps' candidate and combination lists.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "families/four_part_satb/four_part_satb_ctx.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

namespace {

// The sign of a - b as the first key that differs decides.
template <class... Keys>
bool lexicographic_less(const Keys&... pairs) {
  bool decided = false;
  bool less = false;
  const auto step = [&](const std::pair<double, double>& p) {
    if (decided) return;
    // A NaN difference is not equal to 0, so it decides the comparison as not less, and later keys
    // go unread. Two items can then each be not less than the other without being equal.
    const double d = p.first - p.second;
    if (d != 0) {
      decided = true;
      less = d < 0;
    }
  };
  (step(pairs), ...);
  return less;
}

// Cost counts only when the four counts before it tie: a voicing with no missing tone and cost 90
// comes before one with a missing tone and cost 5.
bool ranked_before(const WindowPitchCombination& a, const WindowPitchCombination& b) {
  return lexicographic_less(std::pair{a.missing_chord_tones, b.missing_chord_tones},
                            std::pair{a.melody_clashes, b.melody_clashes},
                            std::pair{a.spacing_breaches, b.spacing_breaches},
                            std::pair{a.melody_perfect, b.melody_perfect}, std::pair{a.base_cost, b.base_cost});
}

// Each earlier entry on the same side that already has a pitch must lie
// strictly nearer the melody than p.
bool keeps_side_order(const Entries& entries, std::size_t d, const Assignments& current, double p) {
  for (std::size_t e = 0; e < d; ++e) {
    if (entries[e].below != entries[d].below) continue;
    // The earlier pitch is looked up by voice, because with repeated voices the position in
    // `current` need not match the depth. Below the melody, an earlier 60 lets 57 pass but not 60
    // or 62.
    for (const auto& [v, q] : current)
      if (v == entries[e].voice && (entries[d].below ? !(p < q) : !(p > q))) return false;
  }
  return true;
}

// keeps_side_order where the entries' voices are distinct: the pitch of
// entry e is the e-th of `current`.
bool keeps_side_order_in_stack(const Entries& entries, std::size_t d, const Assignments& current, double p) {
  const bool below = entries[d].below;
  for (std::size_t e = 0; e < d; ++e) {
    if (entries[e].below != below) continue;
    const double q = current[e].second;
    if (below ? !(p < q) : !(p > q)) return false;
  }
  return true;
}

// Returns the first list for the voice as a pointer into `lists`, or null when there is none.
const Candidates* list_for(const PartCandidates& lists, std::size_t voice) {
  for (const auto& [v, list] : lists)
    if (v == voice) return &list;
  return nullptr;
}

// Compares neighbours alone, so the entries must already be sorted by voice.
bool distinct_voices(const Entries& sorted) {
  for (std::size_t k = 1; k < sorted.size(); ++k)
    if (sorted[k].voice == sorted[k - 1].voice) return false;
  return true;
}

}  // namespace

// Tables shared by the leaves of one enumeration, so that pitch classes, clashes and blocking
// tests are not worked out again for each voicing. The facts must be complete before the walk
// begins, since `chosen` points into them, and growing a list would break those pointers.
struct WindowLeaves {
  // A candidate's pitch class and whether it clashes severely with the melody.
  struct Fact {
    double pitch_class = 0;
    bool clash = false;
  };
  // A triad tone's class and, once a voicing first left it uncovered, whether
  // the melody blocks it and how many blocking tests (work counter 10) that took.
  struct Tone {
    double pitch_class = 0;
    bool known = false;
    bool blocked = false;
    std::uint64_t tests = 0;
  };
  // Borrowed from the caller, whose triad must outlive the walk.
  std::span<const double> triad;
  double melody_pitch = 0;
  double melody_class = 0;
  std::optional<double> third_pc;
  std::vector<std::vector<Fact>> facts;  // by list, then candidate
  std::vector<Tone> tones;
  std::vector<const Fact*> chosen;        // the fact of each depth's candidate
};

WindowPitchCombination Ctx::build_window_pitch_combination(std::span<const double> triad,
                                                           const Assignments& assignments, double m,
                                                           double base_cost, std::optional<double> third_pc) const {
  WindowPitchCombination w;
  fill_window_pitch_combination(w, triad, assignments, m, base_cost, third_pc);
  return w;
}

void Ctx::fill_window_pitch_combination(WindowPitchCombination& w, std::span<const double> triad,
                                        const Assignments& assignments, double m, double base_cost,
                                        std::optional<double> third_pc) const {
  // The part map has to be built first, since the counts below read it.
  w.part_pitches = build_part_pitch_map(melody_role, role_by_voice, assignments, m);
  w.assignments.assign(assignments.begin(), assignments.end());
  w.base_cost = base_cost;
  w.missing_chord_tones = missing_at(w.part_pitches, triad, m, third_pc);
  w.melody_clashes = count_melody_clashes(w.part_pitches, melody_role, m);
  w.spacing_breaches = count_spacing_breaches(w.part_pitches);
  w.melody_perfect = melody_perfect_flag(w.part_pitches, melody_role, m);
}

// Writes the voicings to the front of `out` and returns how many there are. Slots beyond that
// number may hold leftovers from an earlier call, so read no further than the count. With no
// entries, or once the request's work is spent, it returns 0 and leaves `out` as it was.
std::size_t Ctx::enumerate_window_pitch_combinations(std::span<const double> triad, const Entries& entries, double m,
                                                     std::optional<double> third_pc, Combinations& out) const {
  std::size_t count = 0;
  if (entries.empty() || work_count::request_spent()) return count;
  Entries sorted = entries;
  // Works on a copy in voice order, the order in which the side-order checks compare a voice with
  // those placed before it.
  sort_by_voice(sorted);
  const double melody_pc = pc(m);
  PartCandidates lists;
  for (const auto& e : sorted) {
    // Gathers the classes already sounded without this voice: the melody's, if it is in the triad,
    // and those of the other voices' present pitches. For triad 0, 4, 7, melody 64 and others at
    // 60 and 67, it holds 4, 0, 7.
    std::vector<double> covered;
    if (std::find(triad.begin(), triad.end(), melody_pc) != triad.end()) covered.push_back(melody_pc);
    for (const auto& o : sorted) {
      // The voice's own pitch is about to be chosen anew, so it does not count as cover.
      if (o.voice == e.voice) continue;
      const double k = pc(entry_pitch(o));
      if (std::find(covered.begin(), covered.end(), k) == covered.end()) covered.push_back(k);
    }
    auto [preferred, other] = build_coverage_preference_pitch_classes(
        triad, covered, m, third_pc, three_voices_two_above, soprano_all_below_or_tenor_three_voice_split);
    ListArgs a = list_args_for(e, m);
    a.allowed_pitch_classes.assign(triad.begin(), triad.end());
    a.preferred_pitch_classes = std::move(preferred);
    a.avoided_pitch_classes = std::move(other);
    // Just the part's own limits apply here; the order between voices on one side is checked
    // during the walk.
    a.min_pitch = part_floor(e.voice, e.below, m);
    a.max_pitch = part_ceiling(e.voice, e.below);
    // One list per sorted entry, in the same order. The table walk relies on this when it takes
    // depth as the list index.
    lists.emplace_back(e.voice, list_candidate_pitches(a));
  }
  Assignments current;
  std::uint64_t steps = 0;
  // The tables are indexed by depth, which fits only when no voice repeats. Otherwise the walk
  // gets no tables and looks things up by voice.
  if (!window_leaf_tables || !distinct_voices(sorted)) {
    bwpc_recurse(0, sorted, lists, 0, m, third_pc, current, triad, out, count, steps, nullptr);
    return count;
  }
  WindowLeaves leaves;
  leaves.triad = triad;
  leaves.melody_pitch = m;
  leaves.melody_class = melody_pc;
  leaves.third_pc = third_pc;
  for (const auto& [v, list] : lists) {
    auto& facts = leaves.facts.emplace_back();
    // Pushed in candidate order, so the k-th fact belongs to the k-th candidate of the same list.
    for (const auto& c : list) facts.push_back({pc(c.pitch), is_severe_clash(c.pitch, m)});
  }
  for (const double t : triad) leaves.tones.push_back({pc(t)});
  leaves.chosen.resize(sorted.size());
  bwpc_recurse(0, sorted, lists, 0, m, third_pc, current, triad, out, count, steps, &leaves);
  return count;
}

// Fills one voicing from the tables rather than from its pitches. The caller must have set
// chosen[d] to the fact of the candidate in current[d] for each depth.
void Ctx::fill_window_leaf(WindowPitchCombination& w, WindowLeaves& leaves, const Assignments& current,
                           double base_cost) const {
  // build_part_pitch_map, with each slot's class and clash carried along.
  PartMap map{};
  // A null slot is either empty or still holds the melody; the code below then falls back to the
  // melody's class or a direct clash test.
  std::array<const WindowLeaves::Fact*, std::tuple_size_v<PartMap>> slot_facts{};
  map[melody_role] = leaves.melody_pitch;
  for (std::size_t d = 0; d < current.size(); ++d) {
    const auto& [v, p] = current[d];
    if (v >= role_by_voice.size()) continue;
    map[role_by_voice[v]] = p;
    // Set together with the pitch, so if two voices share a role the later one replaces both and
    // they stay matched.
    slot_facts[role_by_voice[v]] = leaves.chosen[d];
  }
  // count_missing_chord_tones over those classes.
  work_count::advance(2);
  double missing = 0;
  if (!leaves.triad.empty()) {
    // At most one new class comes from each part slot, so the array cannot overflow.
    std::array<double, std::tuple_size_v<PartMap>> sounded{};
    std::size_t count = 0;
    const auto is_sounded = [&](double k) {
      for (std::size_t j = 0; j < count; ++j)
        if (sounded[j] == k) return true;
      return false;
    };
    for (std::size_t r = 0; r < map.size(); ++r) {
      if (!map[r]) continue;
      const double k = slot_facts[r] ? slot_facts[r]->pitch_class : leaves.melody_class;
      if (!is_sounded(k)) sounded[count++] = k;
    }
    // Taken by reference because the outcome of the blocking tests is stored for later leaves.
    for (auto& t : leaves.tones) {
      if (is_sounded(t.pitch_class)) continue;
      if (!t.known) {
        t.known = true;
        if (soprano_all_below_or_tenor_three_voice_split) {
          ++t.tests;
          t.blocked = melody_blocks(leaves.triad, leaves.melody_pitch, t.pitch_class, std::nullopt);
        }
        // The second test, which also takes the third, runs only if the first did not block. A
        // blocked tone is not counted as missing: with triad 0, 4, 7 and classes 0 and 7 sounding,
        // the count is 1, or 0 if 4 is blocked.
        if (!t.blocked && three_voices_two_above) {
          ++t.tests;
          t.blocked = melody_blocks(leaves.triad, leaves.melody_pitch, t.pitch_class, leaves.third_pc);
        }
      } else if (t.tests != 0) {
        // The stored answer is reused, but the counter still rises by the number of tests first
        // made, so the work charged does not depend on the reuse.
        work_count::advance_by(10, t.tests);
      }
      if (!t.blocked) missing += 1;
    }
  }
  int clashes = 0;
  // The melody's own slot is skipped, so it is not tested against itself.
  for (std::size_t r = 0; r < map.size(); ++r)
    if (r != melody_role && map[r] && (slot_facts[r] ? slot_facts[r]->clash : is_severe_clash(*map[r], leaves.melody_pitch)))
      ++clashes;
  w.part_pitches = map;
  w.assignments.assign(current.begin(), current.end());
  w.base_cost = base_cost;
  w.missing_chord_tones = missing;
  w.melody_clashes = clashes;
  w.spacing_breaches = count_spacing_breaches(map);
  w.melody_perfect = melody_perfect_flag(map, melody_role, leaves.melody_pitch);
}

Combinations Ctx::build_window_pitch_combinations(std::span<const double> triad, const Entries& entries, double m,
                                                  std::optional<double> third_pc) const {
  Combinations out;
  // The count can be ignored here because `out` starts empty and so holds just the voicings found.
  enumerate_window_pitch_combinations(triad, entries, m, third_pc, out);
  sort_window_combinations(out);
  return out;
}

// Finds the best voicing without sorting the whole list. The list lives in a member that each call
// overwrites, so calls on one Ctx must not overlap, and the answer is returned as a copy.
std::optional<WindowPitchCombination> Ctx::best_window_pitch_combination(std::span<const double> triad,
                                                                         const Entries& entries, double m,
                                                                         std::optional<double> third_pc) const {
  // The first of the ranking's least, which is the head of the stably sorted
  // list. A NaN count or cost leaves the ranking without a consistent order:
  // then the list is sorted as the full build sorts it.
  const std::size_t count = enumerate_window_pitch_combinations(triad, entries, m, third_pc, window_scratch);
  if (count == 0) return std::nullopt;
  // Limited to the count, since the scratch list may be longer from an earlier, larger
  // enumeration.
  const std::span<const WindowPitchCombination> list(window_scratch.data(), count);
  const auto has_nan = [](const WindowPitchCombination& w) {
    return std::isnan(w.missing_chord_tones) || std::isnan(w.melody_clashes) || std::isnan(w.spacing_breaches) ||
           std::isnan(w.melody_perfect) || std::isnan(w.base_cost);
  };
  if (std::any_of(list.begin(), list.end(), has_nan)) {
    Combinations sorted(list.begin(), list.end());
    sort_window_combinations(sorted);
    return sorted.front();
  }
  const WindowPitchCombination* best = &list.front();
  for (const auto& w : list.subspan(1))
    if (ranked_before(w, *best)) best = &w;
  return *best;
}

// Answers from memory when the same inputs were seen before. The key holds what varies from call
// to call; the settings that are the same for the whole Ctx are compared in share_windows instead.
std::optional<WindowPitchCombination> Ctx::best_window_pitch_combination_kept(std::span<const double> triad,
                                                                              const Entries& entries, double m,
                                                                              std::optional<double> third_pc) const {
  // A reused member buffer, filled afresh on each call.
  std::vector<double>& key = window_key;
  key.clear();
  output_adapter_search_memo::append_list(key, triad);
  key.push_back(m);
  output_adapter_search_memo::append_optional(key, third_pc);
  // The answer does not depend on the position: one at another position
  // with the same inputs serves.
  for (const auto& e : entries) {
    key.push_back(static_cast<double>(e.voice));
    key.push_back(static_cast<double>(e.role));
    key.push_back(e.below ? 1 : 0);
    key.push_back(entry_pitch(e));
    // The neighbours are part of the key because list_args_for passes them on to the candidate
    // lists. The note index itself is left out, which lets another position with equal pitches
    // match.
    const auto [before, after] = get_adjacent_voice_pitches(e.voice, e.note);
    output_adapter_search_memo::append_optional(key, before);
    output_adapter_search_memo::append_optional(key, after);
  }
  auto& answers = kept_windows().answers;
  // Bit for bit: a NaN key matches only the same NaN, -0 never matches 0.
  if (const WindowMemo* memo = answers.find(key)) {
    // A hit charges the work recorded when the answer was computed, so the counters move as if the
    // enumeration had run again.
    work_count::advance_all(memo->charged);
    return memo->best;
  }
  const work_count::Counts before = work_count::counts();
  auto best = best_window_pitch_combination(triad, entries, m, third_pc);
  WindowMemo kept;
  kept.best = best;
  // The difference between the counters now and before the search is the charge that later hits
  // repeat. An empty answer is kept in the same way.
  kept.charged = work_count::since(before);
  answers.keep(key, std::move(kept));
  return best;
}

// The values go in a fixed order because share_windows compares them byte by byte. If the
// enumeration comes to read another setting, it has to be added here, or answers made under the
// old value would be taken as current.
std::vector<double> Ctx::window_settings() const {
  // Everything an enumeration reads that its key leaves out.
  std::vector<double> s{static_cast<double>(n()),
                        static_cast<double>(voices.size()),
                        static_cast<double>(above_count),
                        static_cast<double>(below_count),
                        static_cast<double>(melody_role),
                        three_voices_two_above ? 1.0 : 0.0,
                        soprano_all_below_or_tenor_three_voice_split ? 1.0 : 0.0,
                        harmony_min_pitch_bass,
                        harmony_min_pitch_upper,
                        static_cast<double>(bass_voice_index),
                        static_cast<double>(role_by_voice.size())};
  for (const Role r : role_by_voice) s.push_back(static_cast<double>(r));
  // A function cannot be compared by value, so its presence and its results for each voice on both
  // sides stand in for it.
  s.push_back(voice_max_pitch ? 1.0 : 0.0);
  for (std::size_t v = 0; v < voices.size(); ++v)
    for (const bool below : {false, true}) s.push_back(part_ceiling(v, below));
  return s;
}

// Lets this Ctx use answers kept by the caller. Just a pointer is stored, so `kept` must outlive
// its use here.
void Ctx::share_windows(KeptWindows& kept) {
  std::vector<double> s = window_settings();
  // The lengths are compared first so that memcmp reads within both lists. Comparing bytes means
  // that the same NaN matches itself, while 0 and -0 differ and clear the answers.
  if (kept.settings.size() != s.size() ||
      std::memcmp(kept.settings.data(), s.data(), s.size() * sizeof(double)) != 0) {
    kept.settings = std::move(s);
    kept.answers = {};
  }
  shared_windows = &kept;
}

// Places one voice per depth, adding up the candidates' scores in `cost`, and writes a voicing
// once the entries run out. The step count is shared by the whole walk and includes partial
// voicings: lists of 3 and 4 with no rejections take 1 + 3 + 12 = 16 steps for 12 voicings. When
// the budget is reached the walk unwinds and the voicings found so far remain.
void Ctx::bwpc_recurse(std::size_t depth, const Entries& entries, const PartCandidates& lists, double cost, double m,
                       std::optional<double> third_pc, Assignments& current, std::span<const double> triad,
                       Combinations& out, std::size_t& count, std::uint64_t& steps, WindowLeaves* leaves) const {
  if (steps >= kWindowEnumerationBudget) return;
  ++steps;
  work_count::advance(1);
  if (depth == entries.size()) {
    // Slots left from an earlier enumeration into the same list are reused.
    if (count == out.size()) out.emplace_back();
    if (leaves) fill_window_leaf(out[count++], *leaves, current, cost);
    else fill_window_pitch_combination(out[count++], triad, current, m, cost, third_pc);
    return;
  }
  const Candidates* list = list_for(lists, entries[depth].voice);
  // A voice with no list, like one with an empty list, ends the branch before a leaf, so no
  // voicing comes from it.
  if (!list) return;
  const std::size_t voice = entries[depth].voice;
  // The entries' voices are distinct: the list of depth d is the d-th list.
  const WindowLeaves::Fact* fact = leaves ? leaves->facts[depth].data() : nullptr;
  // An empty list may give a null pointer here even with tables; the plain loop below then has
  // nothing to walk either.
  if (fact) {
    // Distinct voices: `current` is a stack of one pitch per depth.
    for (const auto& c : *list) {
      // Moves on before the order check, so a rejected candidate does not put the facts out of
      // step with the pitches.
      const WindowLeaves::Fact* here = fact++;
      if (depth > 0 && !keeps_side_order_in_stack(entries, depth, current, c.pitch)) continue;
      // Must be set before going deeper, since the leaf reads it.
      leaves->chosen[depth] = here;
      current.emplace_back(voice, c.pitch);
      bwpc_recurse(depth + 1, entries, lists, cost + c.score, m, third_pc, current, triad, out, count, steps, leaves);
      current.pop_back();
      // Checked after the pop, so `current` is already restored for the callers on the way out.
      if (steps >= kWindowEnumerationBudget) return;
    }
    return;
  }
  for (const auto& c : *list) {
    if (depth > 0 && !keeps_side_order(entries, depth, current, c.pitch)) continue;
    current.emplace_back(voice, c.pitch);
    bwpc_recurse(depth + 1, entries, lists, cost + c.score, m, third_pc, current, triad, out, count, steps, leaves);
    // Removes by voice rather than by position. With distinct voices this equals popping the last
    // pitch; when two entries share a voice, the earlier depth's pitch goes too.
    std::erase_if(current, [voice](const auto& p) { return p.first == voice; });
    if (steps >= kWindowEnumerationBudget) return;
  }
}

// The same walk without a step budget or tables. It appends to `out` without clearing it, and the
// number of voicings can reach the product of the list lengths, so the caller has to keep the
// lists short.
void Ctx::tsatvctcs_recurse(std::size_t depth, const Entries& entries, const PartCandidates& lists, double cost,
                            double m, std::optional<double> third_pc, Assignments& current,
                            std::span<const double> triad, Combinations& out) const {
  if (depth == entries.size()) {
    out.push_back(build_window_pitch_combination(triad, current, m, cost, third_pc));
    return;
  }
  const Candidates* list = list_for(lists, entries[depth].voice);
  if (!list) return;
  for (const auto& c : *list) {
    if (depth > 0 && !keeps_side_order(entries, depth, current, c.pitch)) continue;
    current.emplace_back(entries[depth].voice, c.pitch);
    tsatvctcs_recurse(depth + 1, entries, lists, cost + c.score, m, third_pc, current, triad, out);
    current.pop_back();
  }
}

// Entries whose voice has no assignment keep their pitch, and the first assignment wins if a voice
// has several.
void Ctx::apply_assignments(const Entries& entries, const Assignments& assignments) {
  for (const auto& e : entries)
    for (const auto& [v, p] : assignments)
      if (v == e.voice) {
        set_entry_pitch(e, p);
        break;
      }
}

// Stable, so voicings that tie on all five keys stay in the order they were enumerated.
void sort_window_combinations(Combinations& list) { std::stable_sort(list.begin(), list.end(), ranked_before); }

// Pitches at interval class 0 or 7 from the melody go last however near they are; within both
// groups the one closest to `present` comes first.
void sort_soprano_below_candidates(std::vector<double>& pitches, double melody_pitch, double present) {
  const auto perfect = [&](double p) {
    const double k = interval_class(melody_pitch, p);
    return k == 0 || k == 7 ? 1.0 : 0.0;
  };
  std::stable_sort(pitches.begin(), pitches.end(), [&](double a, double b) {
    return lexicographic_less(std::pair{perfect(a), perfect(b)},
                              std::pair{std::fabs(a - present), std::fabs(b - present)});
  });
}

void sort_by_cost_higher_pitch_first(Candidates& list) {
  std::stable_sort(list.begin(), list.end(), [](const PitchCandidate& a, const PitchCandidate& b) {
    // The pitch pair is swapped on purpose, so that at equal cost the higher pitch sorts first: at
    // cost 3, 67 comes before 64.
    return lexicographic_less(std::pair{a.score, b.score}, std::pair{b.pitch, a.pitch});
  });
}

void sort_overlap_first_combinations(Combinations& list, const std::optional<PartMap>& previous) {
  std::stable_sort(list.begin(), list.end(), [&](const WindowPitchCombination& a, const WindowPitchCombination& b) {
    const double oa = count_voice_overlap_transition(previous, a.part_pitches);
    const double ob = count_voice_overlap_transition(previous, b.part_pitches);
    // The overlap with the previous position outranks the usual keys, which decide only when the
    // overlap is equal.
    if (oa != ob) return oa < ob;
    return ranked_before(a, b);
  });
}

// Distance to the targets comes first, and the score settles just the ties.
void sort_gap_target_candidates(Candidates& list, double melody_pitch, std::span<const double> targets) {
  std::stable_sort(list.begin(), list.end(), [&](const PitchCandidate& a, const PitchCandidate& b) {
    return lexicographic_less(
        std::pair{gap_target_distance(a.pitch, melody_pitch, targets), gap_target_distance(b.pitch, melody_pitch, targets)},
        std::pair{a.score, b.score});
  });
}

// Returns two lists sorted by cost: the pitches that fit, and those among them without a severe
// clash with the melody. The second is a subset of the first and can be empty when the first is
// not.
std::pair<Candidates, Candidates> Ctx::soprano_all_below_cost_lists(const VoiceNoteEntry& entry,
                                                                    std::span<const double> pitches, double floor,
                                                                    double ceiling, double m) const {
  const auto [previous, next] = get_adjacent_voice_pitches(entry.voice, entry.note);
  // The values are matched to the fields by position, so a change in the order of ScoreArgs must
  // be repeated here. The object is reused, and just the candidate pitch changes in the loop.
  ScoreArgs s{previous, next, {}, {}, m, entry_pitch(entry), 0, entry.below, entry.role};
  Candidates first;
  Candidates second;
  for (const double p : dedup_preserve_order(pitches)) {
    // Floor and ceiling are themselves allowed, but the melody pitch is not. The negated test also
    // drops a NaN pitch.
    if (p < floor || p > ceiling || !(p < m)) continue;
    s.candidate_pitch = p;
    const double cost = score_candidate_pitch(s);
    first.push_back({p, cost});
    if (!is_severe_clash(p, m)) second.push_back({p, cost});
  }
  sort_by_cost_higher_pitch_first(first);
  sort_by_cost_higher_pitch_first(second);
  return {first, second};
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
