/*
 * Looks, in each run of onsets over one chord, for pitches the parts can hold, and records which
 * later notes are tied to the note at the run's start. tie_full first tries pitches the parts
 * already have in the run, then, if allowed, wider combinations of chord tones, and takes the
 * first trial in which risen finds nothing worse than in the current parts. After the parts have
 * moved, retie brings followers back to their leader's pitch or dissolves the ties. merge finally
 * turns tied notes into longer output notes. Ties name notes by position, so no note may be
 * inserted, removed or reordered between these steps.
 */
#include "stage/held_spans.hpp"

#include <algorithm>
#include <cmath>

#include "stage/census.hpp"
#include "stage/faults.hpp"
#include "stage/freezes.hpp"
#include "song/onsets.hpp"
#include "stage/vertical_measures.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::held {

namespace {

bool listed(const std::vector<std::string_view>& lines, std::string_view l) {
  return std::find(lines.begin(), lines.end(), l) != lines.end();
}

// Turns an inclusive end into the last valid index. For n == 0 it gives 0, which is no valid
// index, so an empty sequence needs its own check.
std::size_t clamp_to(std::size_t to, std::size_t n) { return n == 0 ? 0 : std::min(to, n - 1); }

faults::Faults census(const model::SongView& song, std::span<const Part> parts, const Scope& scope, std::size_t a,
                      std::size_t b) {
  return faults::faults_lean(song, parts, scope, a, b, false);
}

// A part's first note beginning at onset i (its start within 1e-6 of the
// tune note's), in list order.
std::optional<std::size_t> beginning_at(const model::SongView& song, const Part& part, std::size_t i) {
  for (std::size_t k = 0; k < part.size(); ++k) {
    if (std::fabs(part[k].start - song.tune[i].start) < 1e-6) return k;
  }
  return std::nullopt;
}

// The pitches sounding at the tune start plus 1e-6, in part order.
std::vector<double> vertical_at(const model::SongView& song, std::span<const Part> parts, std::size_t i) {
  const double t = song.tune[i].start + 1e-6;
  std::vector<double> v;
  for (const Part& part : parts) {
    for (const model::StageNote& n : part) {
      // The end is exclusive: a note ending exactly at the onset has stopped. A silent part adds
      // nothing, so positions in the result are not part numbers.
      if (n.start <= t && t < n.start + n.duration) {
        v.push_back(n.pitch);
        break;
      }
    }
  }
  return v;
}

// Compares the harm values slot by slot, so a rise in one slot counts even if another falls. Both
// verticals are measured with the same chord, mode and tune pitch, which leaves the parts as the
// only difference.
bool new_harm_at(const model::SongView& song, std::span<const Part> candidate, std::span<const Part> reference,
                 const Scope& scope, std::size_t i) {
  // keep_thirds takes precedence over classical_preset when both are set.
  const std::uint8_t mode = scope.keep_thirds ? 2 : scope.classical_preset ? 1 : 0;
  const search::HarmExtra extra = search::harm_extra_for(scope, song.meter);
  const model::PlannedChord* chord = i < song.chords.size() ? &song.chords[i] : nullptr;
  const auto c = search::harm_at_ext(vertical_at(song, candidate, i), chord, mode, extra, song.tune[i].pitch).values();
  const auto r = search::harm_at_ext(vertical_at(song, reference, i), chord, mode, extra, song.tune[i].pitch).values();
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (c[k] > r[k]) return true;
  }
  return false;
}

// Decides whether a counted six-four really stands against the candidate. At an onset where some
// part sounds below the tune, any count is enough. Where no part does, the count matters only if
// the reference has fewer there, so one that was already present is tolerated.
bool six_four_present(const model::SongView& song, std::span<const Part> candidate, std::span<const Part> reference,
                      const Scope& scope, std::string_view line, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i <= clamp_to(to, song.tune.size()); ++i) {
    const std::uint64_t c = census(song, candidate, scope, i, i).get(line);
    if (c == 0) continue;
    for (std::size_t p = 0; p < candidate.size(); ++p) {
      const model::StageNote* n = context::sounding_at(song, candidate, p, i);
      if (n != nullptr && n->pitch < song.tune[i].pitch) return true;
    }
    if (census(song, reference, scope, i, i).get(line) < c) return true;
  }
  return false;
}

}  // namespace

TiesInstalled::TiesInstalled(std::optional<Ties> ties) { set(std::move(ties)); }
// Empties the slot rather than restoring what it held before construction, so a nested
// installation would leave the outer one without its ties.
TiesInstalled::~TiesInstalled() { static_cast<void>(take()); }

// Lists the lines on which a candidate may not exceed the reference: the applicable ones of class
// 3 or higher, plus crossings and outOfRange whatever their class. The order matters, since risen
// reports the first line that rose.
std::vector<std::string_view> fit_lines(const Scope& scope) {
  const std::vector<std::string_view> applicable = faults::applicable_lines(scope);
  std::vector<std::string_view> kept;
  for (const std::string_view l : applicable) {
    if (faults::authority(l, scope).cls >= 3) kept.push_back(l);
  }
  for (const std::string_view extra : {std::string_view("crossings"), std::string_view("outOfRange")}) {
    if (!listed(kept, extra) && listed(applicable, extra)) kept.push_back(extra);
  }
  return kept;
}

// Counts, per onset, the pairs of parts that stand close together too low down. Entry 0 of the
// result belongs to onset `from`, and the tune itself is not among the pitches.
std::vector<FloorCounts> floor_pairs(const model::SongView& song, std::span<const Part> parts, std::size_t from,
                                     std::size_t to) {
  static constexpr std::array<double, 7> kFloor = {0, 64, 60, 48, 45, 43, 46};
  std::vector<FloorCounts> out;
  if (song.tune.empty()) return out;
  std::vector<double> pitches;
  for (std::size_t i = from; i <= clamp_to(to, song.tune.size()); ++i) {
    pitches.clear();
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (const model::StageNote* n = context::sounding_at(song, parts, p, i)) pitches.push_back(n->pitch);
    }
    FloorCounts counts{};
    for (std::size_t a = 0; a < pitches.size(); ++a) {
      for (std::size_t b = a + 1; b < pitches.size(); ++b) {
        const double d = std::fabs(pitches[a] - pitches[b]);
        const double low = std::min(pitches[a], pitches[b]);
        // k is the interval in semitones and kFloor[k] the lowest pitch its lower note may have.
        // Pitches 50 and 52 give k = 2 with 50 < 60 and are counted; 60 and 63 give k = 3 with 60
        // >= 48 and are not. Unisons, wider intervals and fractional distances match no k, so slot
        // 0 stays zero.
        for (std::size_t k = 1; k <= 6; ++k) {
          if (d == static_cast<double>(k) && low < kFloor[k]) ++counts[k];
        }
      }
    }
    out.push_back(counts);
  }
  return out;
}

// True when `a` has more than `b` in any slot of any onset. A low pair removed at one onset does
// not make up for a new one at another. The arguments are not interchangeable: the candidate comes
// first.
bool floors_over(std::span<const FloorCounts> a, std::span<const FloorCounts> b) {
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    for (std::size_t c = 0; c < 7; ++c) {
      if (b[k][c] < a[k][c]) return true;
    }
  }
  return false;
}

bool floors_risen(const model::SongView& song, std::span<const Part> candidate, std::span<const Part> reference,
                  const context::TriState& declared, bool on, std::size_t from, std::size_t to) {
  // The switch is tested before the declaration, so an undeclared cell panics only when the floors
  // are on.
  if (!on) return false;
  if (!declared) tsr::panic("the respread's floors are on, but the cell was not declared (Scope::for_request)");
  if (!*declared) return false;
  return floors_over(floor_pairs(song, candidate, from, to), floor_pairs(song, reference, from, to));
}

// Tests presence, not increase: the first four lines refuse a candidate even when the reference
// has the same fault. `fc` must be the candidate's census over the same onsets. The returned views
// point at string literals and so outlive the call.
std::optional<std::string_view> forbidden_present(const model::SongView& song, std::span<const Part> candidate,
                                                  std::span<const Part> reference, const faults::Faults& fc,
                                                  const Scope& scope, std::size_t from, std::size_t to) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kForbidden = {{
      {"leadingToneDoubled", "present:leadingToneDoubled"},
      {"parallels", "present:parallels"},
      {"parallelsByVoice", "present:parallelsByVoice"},
      {"leapsOverOctave", "present:leapsOverOctave"},
      {"unclassifiedSixFours", "present:unclassifiedSixFours"},
      {"firstOrLastSixFour", "present:firstOrLastSixFour"},
  }};
  const std::vector<std::string_view> applicable = faults::applicable_lines(scope);
  if (applicable.empty()) return std::nullopt;
  for (const auto& [line, reason] : kForbidden) {
    if (!listed(applicable, line)) continue;
    // The prefix covers both parallels and parallelsByVoice.
    if (line.starts_with("parallels") && scope.parallels_exempt != 0 && scope.parallel_allow) continue;
    if (fc.get(line) == 0) continue;
    // The census alone does not settle these two lines; six_four_present looks at the onsets one
    // by one.
    if ((line == "unclassifiedSixFours" || line == "firstOrLastSixFour") &&
        !six_four_present(song, candidate, reference, scope, line, from, to))
      continue;
    return reason;
  }
  return std::nullopt;
}

// Returns the first reason to refuse the candidate, or nothing when it may replace the reference.
// The fit lines compare totals over the whole range, so a fault that merely moves to another onset
// passes them. The floors and the harm test compare onset by onset and are stricter in that
// respect.
std::optional<std::string_view> risen(const model::SongView& song, std::span<const Part> candidate,
                                      std::span<const Part> reference, const Scope& scope, std::size_t from,
                                      std::size_t to) {
  const std::size_t last = clamp_to(to, song.tune.size());
  const faults::Faults fc = census(song, candidate, scope, from, last);
  const faults::Faults fr = census(song, reference, scope, from, last);
  for (const std::string_view l : fit_lines(scope)) {
    if (fc.get(l) > fr.get(l)) return l;
  }
  if (floors_risen(song, candidate, reference, scope.respread_floors, scope.respread_floors_on, from, to))
    return "respreadFloors";
  if (auto reason = forbidden_present(song, candidate, reference, fc, scope, from, to)) return reason;
  if (scope.new_harm) {
    for (std::size_t i = from; i <= last; ++i) {
      if (new_harm_at(song, candidate, reference, scope, i)) return "noNewHarm";
    }
  }
  return std::nullopt;
}

// Tells whether the sounding pitches carry the chord without the tune's help. The chord's tones
// are found by distance from the root among its classes: root 7 with classes 7, 11, 2, 5 gives
// third 11, fifth 2 and seventh 17 % 12 = 5. Tones the chord lacks are not demanded. A chord
// without a root, or an onset with no pitches, passes.
bool self_carries(std::span<const double> vertical, const model::PlannedChord& chord, bool root_only, double tune) {
  if (!chord.root || vertical.empty()) return true;
  const model::PitchClass r = *chord.root;
  auto present = [&](model::PitchClass c) {
    return std::find(chord.pcs.begin(), chord.pcs.end(), c % 12) != chord.pcs.end();
  };
  std::optional<model::PitchClass> third;
  if (present(r + 4)) third = (r + 4) % 12;
  else if (present(r + 3)) third = (r + 3) % 12;
  std::optional<model::PitchClass> fifth;
  // The order is a preference: a perfect fifth is taken before a diminished one, and that before
  // an augmented one.
  for (const int d : {7, 6, 8}) {
    if (present(r + d)) {
      fifth = (r + d) % 12;
      break;
    }
  }
  std::optional<model::PitchClass> seventh;
  if (present(r + 10)) seventh = (r + 10) % 12;
  else if (present(r + 11)) seventh = (r + 11) % 12;
  std::vector<model::PitchClass> classes;
  for (const double p : vertical) classes.push_back(model::pc(p));
  auto has = [&](model::PitchClass c) { return std::find(classes.begin(), classes.end(), c) != classes.end(); };
  if (root_only) return has(r);
  // Counts pitches, not distinct classes, so two parts on the same class take the full test below.
  // Comparing with an empty optional is false, so a missing third never matches. Over classes 0,
  // 4, 7 a lone 67 passes under a tune at 60 but fails under one at 72.
  if (classes.size() == 1) {
    const model::PitchClass c = classes.front();
    if (seventh) return c == r || c == third || c == seventh;
    if (tune > vertical.front()) return c == r || c == third;
    return c == r || c == third || c == fifth;
  }
  if (!has(r)) return false;
  // With two or more pitches, every tone found above must sound. Root and third alone therefore
  // fail when the chord also has a fifth.
  for (const auto& tone : {third, seventh, fifth}) {
    if (tone && !has(*tone)) return false;
  }
  return true;
}

// Builds the combinations of held pitches worth trying, cheapest movement first. Entry j of a
// combination belongs to held_parts[j], which must have at least one note. The chord tones come
// from the run's first chord, which is enough because the run shares one plan.
std::vector<std::vector<double>> wider_pool(const model::SongView& song, std::span<const Part> parts,
                                            const Scope& scope, std::size_t first, std::size_t last,
                                            std::span<const std::size_t> held_parts,
                                            std::span<const std::optional<std::size_t>> leaders) {
  const model::PlannedChord& chord = song.chords[first];
  std::vector<std::vector<double>> options;
  std::vector<double> leader_pitch;
  for (const std::size_t p : held_parts) {
    const std::size_t note = leaders[p].value_or(0);
    const double pitch = parts[p][note].pitch;
    leader_pitch.push_back(pitch);
    const std::int64_t x = tsr::saturating_cast<std::int64_t>(std::round(pitch));
    std::vector<std::int64_t> ints;
    for (std::int64_t c = x - 12; c <= x + 12; ++c) {
      if (c < 28 || c > 96) continue;
      if (std::find(chord.pcs.begin(), chord.pcs.end(), ((c % 12) + 12) % 12) != chord.pcs.end()) ints.push_back(c);
    }
    // Nearest pitches come first; at equal distance the stable sort keeps the lower one ahead.
    // From 60 over classes 0, 4, 7 the order is 60, 64, 55, 67, 52, 48, 72.
    std::stable_sort(ints.begin(), ints.end(), [&](std::int64_t a, std::int64_t b) {
      return std::llabs(a - x) < std::llabs(b - x);
    });
    std::vector<double> list;
    for (const std::int64_t c : ints) list.push_back(static_cast<double>(c));
    options.push_back(std::move(list));
  }
  std::vector<std::vector<double>> pool{{}};
  for (const std::vector<double>& part_options : options) {
    std::vector<std::vector<double>> next;
    for (const std::vector<double>& combination : pool) {
      for (const double o : part_options) {
        std::vector<double> c = combination;
        c.push_back(o);
        next.push_back(std::move(c));
      }
    }
    // Caps the growth after each part. The first part varies slowest, so the cut drops its farther
    // pitches first. It also comes before the carrying test and the cost sort, so the result is
    // the best of what was kept, not of all combinations. A part without options empties the pool.
    if (next.size() > kPoolCap) next.resize(kPoolCap);
    pool = std::move(next);
  }
  std::vector<bool> is_held(parts.size(), false);
  for (const std::size_t p : held_parts) is_held[p] = true;
  std::vector<std::vector<double>> kept;
  for (const std::vector<double>& combination : pool) {
    bool carries = true;
    for (std::size_t i = first; i <= last && carries; ++i) {
      // The held pitches stay the same through the run, but the other parts may move, so the chord
      // is tested again at each onset.
      std::vector<double> vertical = combination;
      for (std::size_t p = 0; p < parts.size(); ++p) {
        if (is_held[p]) continue;
        if (const model::StageNote* n = context::sounding_at(song, parts, p, i)) vertical.push_back(n->pitch);
      }
      const bool root_only = scope.members_root_only && !song.chords[i].marked;
      carries = self_carries(vertical, song.chords[i], root_only, song.tune[i].pitch);
    }
    if (carries) kept.push_back(combination);
  }
  // Total distance in semitones from the leaders' present pitches.
  auto cost = [&](const std::vector<double>& c) {
    double s = 0;
    for (std::size_t j = 0; j < c.size(); ++j) s += std::fabs(c[j] - leader_pitch[j]);
    return s;
  };
  std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) { return cost(a) < cost(b); });
  return kept;
}

// Writes the combination into a copy of the parts and lists the resulting ties as (part, leader,
// follower). Onsets where a part begins no note are passed over, so a part that already sustains
// may get a new pitch but no tie.
std::pair<std::vector<Part>, TieList> wider_trial(const model::SongView& song, std::span<const Part> parts,
                                                  std::size_t first, std::size_t last,
                                                  std::span<const std::size_t> held_parts,
                                                  std::span<const std::optional<std::size_t>> leaders,
                                                  std::span<const double> combination) {
  std::vector<Part> candidate(parts.begin(), parts.end());
  TieList ties;
  for (std::size_t j = 0; j < std::min(combination.size(), held_parts.size()); ++j) {
    const std::size_t p = held_parts[j];
    const std::size_t leader = leaders[p].value_or(0);
    const double h = combination[j];
    candidate.at(p).at(leader).pitch = h;
    for (std::size_t i = first + 1; i <= last; ++i) {
      const std::optional<std::size_t> k = beginning_at(song, parts[p], i);
      if (!k || *k == leader) continue;
      candidate[p][*k].pitch = h;
      ties.emplace_back(p, leader, *k);
    }
  }
  return {std::move(candidate), std::move(ties)};
}

// Chooses the holds run by run and changes `parts` in place. Returned ties are kept in two
// mirrored tables, shaped like the parts, and both must change together.
Ties tie_full(const model::Song& song, const model::SongView& view, std::vector<Part>& parts, const Scope& scope,
              bool wider) {
  Ties ties;
  for (const Part& part : parts) {
    ties.leaders.emplace_back(part.size());
    ties.followers.emplace_back(part.size());
  }
  const std::size_t n = song.tune.size();
  for (const auto& [first, last] : spans(song)) {
    // The range takes in one onset on either side, so that faults between the run and its
    // neighbours are counted too. A run has at least two onsets, so n - 1 cannot wrap here.
    const std::size_t from = first == 0 ? 0 : first - 1;
    const std::size_t to = std::min(last + 1, n - 1);
    std::vector<std::optional<std::size_t>> leaders;
    for (const Part& part : parts) leaders.push_back(beginning_at(view, part, first));
    std::optional<std::pair<std::vector<Part>, TieList>> hold;
    bool refused = false;
    // s is the onset whose pitches are tried: the leader takes the pitch its part has at s, and
    // notes beginning after s are tied to it. Parts with no note beginning at s are left as they
    // are in this trial.
    for (std::size_t s = first; s <= last && !hold; ++s) {
      std::vector<Part> candidate = parts;
      TieList list;
      for (std::size_t p = 0; p < parts.size(); ++p) {
        if (!leaders[p]) continue;
        std::optional<std::size_t> q = beginning_at(view, parts[p], s);
        if (!q) {
          if (s != first) continue;
          q = leaders[p];
        }
        const double h = parts[p][*q].pitch;
        candidate[p][*leaders[p]].pitch = h;
        for (std::size_t i = s + 1; i <= last; ++i) {
          const std::optional<std::size_t> k = beginning_at(view, parts[p], i);
          if (!k || *k == *leaders[p]) continue;
          candidate[p][*k].pitch = h;
          list.emplace_back(p, *leaders[p], *k);
        }
      }
      // Without a follower there is nothing to hold. This also ends the search at s == last, after
      // which no onset of the run remains.
      if (list.empty()) break;
      if (!risen(view, candidate, parts, scope, from, to)) hold = std::pair{std::move(candidate), std::move(list)};
      else refused = true;
    }
    // The wider search needs a real refusal; a run that offered no ties at all does not reach it.
    if (!hold && wider && refused) {
      std::vector<std::size_t> held_parts;
      for (std::size_t p = 0; p < parts.size(); ++p) {
        if (leaders[p]) held_parts.push_back(p);
      }
      for (const std::vector<double>& combination : wider_pool(view, parts, scope, first, last, held_parts, leaders)) {
        auto trial = wider_trial(view, parts, first, last, held_parts, leaders, combination);
        if (trial.second.empty()) continue;
        if (!risen(view, trial.first, parts, scope, from, to)) {
          hold = std::move(trial);
          break;
        }
      }
    }
    if (!hold) continue;
    // The accepted parts become the reference for later runs, so an overlapping neighbour onset is
    // judged with this hold in place.
    parts = std::move(hold->first);
    for (const auto& [p, leader, k] : hold->second) {
      ties.leaders.at(p).at(k) = leader;
      ties.followers.at(p).at(leader).push_back(k);
    }
  }
  return ties;
}

// Restores agreement after parts have moved: followers take their leader's current pitch if risen
// allows it. Otherwise the pitches stay as they are and the ties of the run are dissolved.
void retie(const model::Song& song, const model::SongView& view, std::vector<Part>& parts, const Scope& scope,
           Ties& ties) {
  const std::size_t n = song.tune.size();
  for (const auto& [first, last] : spans(song)) {
    std::vector<Part> copy = parts;
    std::vector<std::pair<std::size_t, std::size_t>> touched;
    bool changed = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::optional<std::size_t> j = beginning_at(view, parts[i], first);
      if (!j || i >= ties.followers.size() || *j >= ties.followers[i].size()) continue;
      for (const std::size_t m : ties.followers[i][*j]) {
        if (m >= parts[i].size()) tsr::panic("retie: a tied note outside its part");
        touched.emplace_back(i, m);
        if (parts[i][m].pitch != parts[i][*j].pitch) {
          copy[i][m].pitch = parts[i][*j].pitch;
          changed = true;
        }
      }
    }
    // Ties that already agree are kept without another check.
    if (!changed || touched.empty()) continue;
    const std::size_t from = first == 0 ? 0 : first - 1;
    if (!risen(view, copy, parts, scope, from, std::min(last + 1, n - 1))) {
      parts = std::move(copy);
      continue;
    }
    // Dissolves the ties of all followers seen in the run, including those whose pitch still
    // agreed. It waits until the follower lists have been walked, because erasing during that walk
    // would invalidate it.
    for (const auto& [i, m] : touched) {
      std::optional<std::size_t>& leader = ties.leaders.at(i).at(m);
      if (!leader) continue;
      std::vector<std::size_t>& list = ties.followers.at(i).at(*leader);
      list.erase(std::remove(list.begin(), list.end(), m), list.end());
      leader.reset();
    }
  }
}

// Joins tied notes into longer ones in the output. Voices and notes must have the same positions
// as the parts the ties were made for; once marked notes are removed, the ties no longer fit these
// voices.
void merge(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, const Ties& ties) {
  for (std::size_t v = 0; v < voices.size() && v < ties.followers.size(); ++v) {
    auto& notes = voices[v].notes;
    std::vector<bool> marked(notes.size(), false);
    for (std::size_t j = 0; j < notes.size() && j < ties.followers[v].size(); ++j) {
      if (ties.followers[v][j].empty()) continue;
      const double h = notes[j].pitch;
      std::size_t tail = j;
      std::vector<std::size_t> list = ties.followers[v][j];
      std::sort(list.begin(), list.end());
      for (const std::size_t f : list) {
        if (f >= notes.size()) continue;
        // A follower that has left the held pitch stays a note of its own.
        if (notes[f].pitch != h) continue;
        const double tail_end = notes[tail].start + notes[tail].duration;
        // Only a note that starts where the tail ends is absorbed; after a gap it becomes the new
        // tail. Equal pitches at 0-1, 1-2 and 3-4 become 0-2 and 3-4. Taking the length from the
        // follower's end also absorbs a tiny gap.
        if (std::fabs(notes[f].start - tail_end) <= 1e-6) {
          notes[tail].duration = notes[f].start + notes[f].duration - notes[tail].start;
          marked[f] = true;
        } else {
          tail = f;
        }
      }
    }
    // Removal waits until all leaders are done, since dropping a note earlier would shift the
    // positions the ties refer to.
    std::vector<types::Note> kept;
    for (std::size_t j = 0; j < notes.size(); ++j) {
      if (!marked[j]) kept.push_back(notes[j]);
    }
    notes = std::move(kept);
  }
}

}  // namespace harmony_core::engine::voice_leading_stage::held
