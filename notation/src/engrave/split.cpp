/*
 * Decides for every note of a piece whether it goes on the treble or the bass staff, and reports
 * how often one staff's notes span too far. Time is cut into slices at the note onsets, and each
 * voice is represented in a slice by its first sounding note. assign_staves searches all staff
 * combinations slice by slice for the cheapest path. With too many voices it hands over to
 * assign_by_role, which ranks voices by mean pitch, cuts the ranking once into treble and bass,
 * and then lets single phrases change sides. Both draw on the same range and span costs.
 */
#include "engrave/split.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <queue>

#include "tessiro/numeric.hpp"

namespace notation_core::engrave::split {

namespace {

constexpr double kTime = 1e-9;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Zero inside the range from lo to hi. A NaN pitch fails both comparisons and so also gives zero,
// which keeps it from poisoning the cost sums.
double distance(double p, double lo, double hi) {
  if (p < lo) return lo - p;
  if (p > hi) return p - hi;
  return 0;
}

// The two ranges meet at 60, so that pitch costs nothing on either staff.
double staff_distance(double p, bool bass) { return bass ? distance(p, 40, 60) : distance(p, 60, 84); }

// Highest minus lowest pitch, pitches that are not numbers left out.
double span_of(const std::vector<double>& pitches) {
  double lo = kInf;
  double hi = -kInf;
  for (const double p : pitches) {
    if (std::isnan(p)) continue;
    lo = std::min(lo, p);
    hi = std::max(hi, p);
  }
  return hi >= lo ? hi - lo : 0.0;
}

struct Member {
  std::size_t index;
  double onset;
  double end;
  double pitch;
};

// Ascending onsets without infinities or NaN. With merge_near an onset is compared with the last
// slice kept, not with the onset before it, so 0, 0.8e-9 and 1.6e-9 give the two slices 0 and
// 1.6e-9. Without it only exact duplicates fall away.
std::vector<double> finite_slices(const std::vector<std::vector<SourceNote>>& voices, bool merge_near) {
  std::vector<double> onsets;
  for (const auto& v : voices)
    for (const auto& n : v)
      if (std::isfinite(n.onset)) onsets.push_back(n.onset);
  std::sort(onsets.begin(), onsets.end());
  std::vector<double> slices;
  for (const double t : onsets) {
    if (!slices.empty() && (merge_near ? t - slices.back() <= kTime : t == slices.back())) continue;
    slices.push_back(t);
  }
  return slices;
}

constexpr std::size_t kNoMember = std::numeric_limits<std::size_t>::max();

// For every slice, the first note of the voice (in voice order) that sounds
// at the slice time t: onset <= t + 1e-9 and reach(i) - 1e-9 > t, where
// reach(i) is the note's onset plus its length. Both tests keep their answer
// once the slices pass a note's start or end, so each note is found once in
// the slice order and held in a heap until its end passes.
template <class Reach>
std::vector<std::size_t> first_members(const std::vector<SourceNote>& voice, const std::vector<double>& slices,
                                       Reach reach) {
  std::vector<std::vector<std::size_t>> starting(slices.size());
  std::vector<std::size_t> until(voice.size(), 0);
  for (std::size_t i = 0; i < voice.size(); ++i) {
    const double onset = voice[i].onset;
    const double end = reach(i) - kTime;
    // The negated comparison sends a NaN onset past the last slice, and a NaN end puts `to` at the
    // first one. Either way the range is empty and the note is skipped.
    const auto from = std::partition_point(slices.begin(), slices.end(), [&](double t) { return !(onset <= t + kTime); });
    const auto to = std::partition_point(slices.begin(), slices.end(), [&](double t) { return end > t; });
    if (from >= to) continue;
    starting[static_cast<std::size_t>(from - slices.begin())].push_back(i);
    until[i] = static_cast<std::size_t>(to - slices.begin());
  }
  std::vector<std::size_t> out(slices.size(), kNoMember);
  // A min-heap of note indices, so the top is the earliest note in voice order. Ended notes are
  // dropped only when they reach the top. With slices 0, 1, 2, note 0 lasting from 0 to 1 and note
  // 1 from 0 to 3, the result is 0, 1, 1.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> sounding;
  for (std::size_t k = 0; k < slices.size(); ++k) {
    for (const std::size_t i : starting[k]) sounding.push(i);
    while (!sounding.empty() && until[sounding.top()] <= k) sounding.pop();
    if (!sounding.empty()) out[k] = sounding.top();
  }
  return out;
}

}  // namespace

double range_cost(double pitch, bool bass) {
  const double d = staff_distance(pitch, bass);
  // The first four semitones outside the staff's range cost 0.15 each and further ones 1.65 each.
  // Pitch 67 on the bass staff is 7 away and costs 0.15 * (30 + 7) = 5.55.
  return 0.15 * (10.0 * std::max(d - 4.0, 0.0) + d);
}

double span_penalty(const std::vector<double>& pitches) {
  const double span = span_of(pitches);
  if (span <= 12) return 0;
  if (span <= 14) return 20;
  return 100;
}

bool over_reaches(const std::vector<double>& treble, const std::vector<double>& bass) {
  return (treble.size() >= 2 && span_of(treble) > 14) || (bass.size() >= 2 && span_of(bass) > 14);
}

StaffSplit assign_staves(const std::vector<std::vector<SourceNote>>& voices, double gap, SplitWork* work) {
  // The search holds 2^voices states and compares every pair of them at each slice, so the voice
  // count must stay small. The fallback is run without a melody.
  if (voices.size() > kMaxSearchVoices) {
    if (work != nullptr) work->by_role = true;
    return assign_by_role(voices, false, 0, gap);
  }
  StaffSplit out;
  for (const auto& v : voices) out.bass.emplace_back(v.size(), false);
  const std::vector<double> slices = finite_slices(voices, false);
  if (slices.empty()) return out;

  // Working durations: a note never reaches past the next later onset of its voice.
  std::vector<std::vector<double>> working(voices.size());
  for (std::size_t v = 0; v < voices.size(); ++v) {
    std::vector<double> onsets;
    for (const auto& n : voices[v]) onsets.push_back(n.onset);
    std::sort(onsets.begin(), onsets.end(), tsr::nan_last_less);
    onsets.erase(std::unique(onsets.begin(), onsets.end()), onsets.end());
    // The onsets that are numbers come first, ascending: the first later onset is found by bisection.
    const auto numbers =
        std::partition_point(onsets.begin(), onsets.end(), [](double o) { return !std::isnan(o); });
    for (const auto& n : voices[v]) {
      std::optional<double> next;
      const auto later =
          std::partition_point(onsets.begin(), numbers, [&](double o) { return !(o > n.onset + kTime); });
      if (later != numbers) next = *later - n.onset;
      double d = n.duration;
      // A note of length 2 at beat 0 is cut to 1 when its voice has another onset at beat 1. Notes
      // struck together don't cut each other, because the next onset must lie more than 1e-9
      // later. A NaN length takes the whole distance to that onset.
      if (next && (*next < d || std::isnan(d))) d = *next;
      else if (!next && std::isnan(d)) d = kTime;
      working[v].push_back(d);
    }
  }
  const std::size_t voice_count = voices.size();
  // A state is a bit mask over the voices: bit v set means voice v is on the bass staff, so state
  // 0 puts everything on the treble.
  const std::size_t states = std::size_t{1} << voice_count;
  std::vector<std::vector<std::optional<Member>>> members(slices.size());
  for (std::size_t v = 0; v < voice_count; ++v) {
    const auto& voice = voices[v];
    const std::vector<std::size_t> first =
        first_members(voice, slices, [&](std::size_t i) { return voice[i].onset + working[v][i]; });
    for (std::size_t k = 0; k < slices.size(); ++k) {
      const std::size_t i = first[k];
      // Exactly one entry is pushed per voice, silent or not, because members[k] is indexed by
      // voice number later on.
      members[k].push_back(i == kNoMember ? std::nullopt
                                          : std::optional<Member>(Member{i, voice[i].onset,
                                                                         voice[i].onset + working[v][i],
                                                                         voice[i].pitch}));
    }
  }

  const auto slice_cost = [&](std::size_t k, std::size_t s) {
    if (work != nullptr) ++work->state_costs;
    double cost = 0;
    std::vector<double> treble;
    std::vector<double> bass;
    for (std::size_t v = 0; v < voice_count; ++v) {
      // A silent voice adds no cost, so states that differ only in its bit cost the same in this
      // slice.
      if (!members[k][v]) continue;
      const bool b = ((s >> v) & 1u) != 0;
      cost += range_cost(members[k][v]->pitch, b);
      (b ? bass : treble).push_back(members[k][v]->pitch);
    }
    if (treble.size() >= 2) cost += span_penalty(treble);
    if (bass.size() >= 2) cost += span_penalty(bass);
    return cost;
  };

  std::vector<double> best(states);
  for (std::size_t s = 0; s < states; ++s) best[s] = slice_cost(0, s);
  std::vector<std::vector<std::size_t>> predecessor;
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  for (std::size_t k = 1; k < slices.size(); ++k) {
    // Voices whose staff change costs 2 between the previous slice and this one.
    std::size_t sticky = 0;
    for (std::size_t v = 0; v < voice_count; ++v) {
      const auto& before = members[k - 1][v];
      // A voice is held to its staff only if it sounds in both slices and its earlier note ended
      // less than `gap` ago. A note still sounding gives a negative difference and counts as well.
      // After a long enough rest the voice may change staff for free.
      if (before && members[k][v] && slices[k] - before->end < gap - kTime) sticky |= std::size_t{1} << v;
    }
    std::vector<double> next(states, kInf);
    std::vector<std::size_t> pred(states, kNone);
    for (std::size_t s = 0; s < states; ++s) {
      const double sc = slice_cost(k, s);
      if (!std::isfinite(sc)) continue;
      for (std::size_t r = 0; r < states; ++r) {
        if (!std::isfinite(best[r])) continue;
        // Going from state 01 to 10 with only bit 1 sticky flips both voices but counts one
        // change, which costs 2.
        const double change = 2.0 * static_cast<double>(std::popcount((r ^ s) & sticky));
        const double candidate = best[r] + sc + change;
        // The strict comparison keeps the lowest-numbered predecessor on a tie, so the result is
        // deterministic.
        if (candidate < next[s]) {
          next[s] = candidate;
          pred[s] = r;
        }
      }
    }
    best = std::move(next);
    predecessor.push_back(std::move(pred));
  }
  double lowest = kInf;
  for (const double c : best)
    if (!std::isnan(c)) lowest = std::min(lowest, c);
  std::size_t state = 0;
  for (std::size_t s = 0; s < states; ++s) {
    if (best[s] == lowest) {
      state = s;
      break;
    }
  }
  std::vector<std::size_t> chosen(slices.size(), 0);
  chosen.back() = state;
  // predecessor[k - 1] belongs to slice k, since slice 0 has none. Walking back from the cheapest
  // final state recovers the path; a state that no finite path reached falls back to state 0.
  for (std::size_t k = slices.size() - 1; k > 0; --k) {
    const std::size_t p = predecessor[k - 1][chosen[k]];
    chosen[k - 1] = p == kNone ? 0 : p;
  }
  for (std::size_t k = 0; k < slices.size(); ++k) {
    for (std::size_t v = 0; v < voice_count; ++v) {
      const auto& m = members[k][v];
      // Only the slice where a note begins sets its staff, so a held note does not move when the
      // path changes staff beneath it.
      if (m && std::fabs(m->onset - slices[k]) <= kTime) out.bass[v][m->index] = ((chosen[k] >> v) & 1u) != 0;
    }
  }
  std::size_t counted = 0;
  for (std::size_t k = 0; k < slices.size(); ++k) {
    std::vector<double> treble;
    std::vector<double> bass;
    for (std::size_t v = 0; v < voice_count; ++v) {
      const auto& m = members[k][v];
      // Reads the staff stored for the note, not the state chosen for this slice: a held note
      // counts where it was written.
      if (m) (out.bass[v][m->index] ? bass : treble).push_back(m->pitch);
    }
    if (over_reaches(treble, bass)) ++counted;
  }
  out.over_reach_rate = static_cast<double>(counted) / static_cast<double>(slices.size());
  return out;
}

namespace {

double mean_pitch(const std::vector<SourceNote>& v) {
  if (v.empty()) return 0;
  double sum = 0;
  for (const auto& n : v) sum += n.pitch;
  return sum / static_cast<double>(v.size());
}

}  // namespace

// The melody voice gets the fixed rank 1000 whatever its notes are; the others get their mean
// pitch, and an empty voice gets 0.
std::vector<double> page_rank(const std::vector<std::vector<SourceNote>>& voices, bool melody,
                              std::size_t melody_index) {
  std::vector<double> out;
  for (std::size_t v = 0; v < voices.size(); ++v) out.push_back(melody && v == melody_index ? 1000.0 : mean_pitch(voices[v]));
  return out;
}

StaffSplit assign_by_role(const std::vector<std::vector<SourceNote>>& voices, bool melody_flag,
                          std::size_t melody_index, double gap) {
  StaffSplit out;
  for (const auto& v : voices) out.bass.emplace_back(v.size(), false);
  std::vector<double> means;
  for (const auto& v : voices) means.push_back(mean_pitch(v));
  // The melody flag is ignored when the index is out of range or the voice is empty, so `means` is
  // never read out of bounds.
  const bool melody = melody_flag && melody_index < voices.size() && !voices[melody_index].empty();
  const bool high = melody && means[melody_index] >= 57;
  std::vector<std::size_t> order;
  // Empty voices are left out of the ranking, so voice_count below counts only voices with notes.
  for (std::size_t v = 0; v < voices.size(); ++v)
    if (!voices[v].empty()) order.push_back(v);
  if (order.empty()) return out;
  tsr::stable_sort_by_key_nan_last(order, [&](std::size_t v) { return means[v]; }, true);
  const std::size_t voice_count = order.size();
  const std::vector<double> slices = finite_slices(voices, true);
  const double slice_count = static_cast<double>(slices.size());

  // The first sounding note of every voice at every slice, looked up once.
  std::vector<std::vector<std::size_t>> first(voices.size());
  for (std::size_t v = 0; v < voices.size(); ++v)
    first[v] = first_members(voices[v], slices, [&](std::size_t i) { return voices[v][i].onset + voices[v][i].duration; });
  const auto member = [&](std::size_t v, std::size_t k) -> const SourceNote* {
    return first[v][k] == kNoMember ? nullptr : &voices[v][first[v][k]];
  };
  std::size_t melody_rank = 0;
  for (std::size_t r = 0; r < voice_count; ++r)
    if (melody && order[r] == melody_index) melody_rank = r;

  // Prices a cut at rank e: ranks below e go to the treble and the rest to the bass, so 0 means
  // all bass and voice_count all treble.
  const auto cost_of = [&](std::size_t e) {
    double cost = 0;
    for (std::size_t r = 0; r < voice_count; ++r) {
      const std::size_t v = order[r];
      const bool bass = r >= e;
      for (const auto& n : voices[v]) {
        cost += range_cost(n.pitch, bass);
        // The melody pays the ordinary range cost but is spared the steep one below. For another
        // voice, pitch 73 on the bass adds 300 * 2 = 600.
        if (melody && v == melody_index) continue;
        // Written as comparisons so that a pitch that is not a number costs nothing.
        if (bass && n.pitch > 71.0) cost += 300.0 * (n.pitch - 71.0);
        if (!bass && n.pitch < 50.0) cost += 300.0 * (50.0 - n.pitch);
      }
    }
    for (std::size_t k = 0; k < slices.size(); ++k) {
      std::vector<double> treble;
      std::vector<double> bass;
      for (std::size_t r = 0; r < voice_count; ++r) {
        if (const SourceNote* m = member(order[r], k)) (r >= e ? bass : treble).push_back(m->pitch);
      }
      // Spans count only from three simultaneous notes here, while the state search already
      // charges them from two.
      if (treble.size() >= 3) cost += span_penalty(treble);
      if (bass.size() >= 3) cost += span_penalty(bass);
    }
    // With four voices, any cut other than two and two pays half a point per slice, so an uneven
    // cut must earn its place.
    if (voice_count == 4 && e != 2) cost += 0.5 * slice_count;
    return cost;
  };
  std::optional<std::size_t> chosen;
  double best = 0;
  // A melody averaging 57 or more must stay above the cut: at rank 1 of four voices only the cuts
  // 2, 3 and 4 are tried.
  for (std::size_t e = high ? melody_rank + 1 : 0; e <= voice_count; ++e) {
    const double c = cost_of(e);
    // A later cut must be cheaper by more than 1e-9, so near ties keep the smaller e, with more
    // voices on the bass.
    if (!chosen || c < best - kTime) {
      chosen = e;
      best = c;
    }
  }
  const std::size_t e = chosen.value_or(voice_count);

  for (std::size_t r = 0; r < voice_count; ++r) {
    const std::size_t v = order[r];
    const bool side = r >= e;
    std::vector<std::size_t> positions(voices[v].size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    tsr::stable_sort_by_key_nan_last(positions, [&](std::size_t i) { return voices[v][i].onset; });
    std::vector<std::vector<std::size_t>> phrases;
    double latest = -kInf;
    for (const std::size_t i : positions) {
      const auto& n = voices[v][i];
      // `latest` is the furthest end so far, not the end of the previous note, so a long note
      // bridges the shorter ones beneath it. With a gap of 1 and an end at 4, an onset at 5 opens
      // a new phrase and one at 4.5 does not.
      if (phrases.empty() || n.onset - latest >= gap - kTime) phrases.emplace_back();
      phrases.back().push_back(i);
      latest = std::max(latest, n.onset + n.duration);
    }
    for (const auto& phrase : phrases) {
      bool staff = side;
      if (!(melody && v == melody_index)) {
        const auto mean_distance = [&](bool bass) {
          double sum = 0;
          for (const std::size_t i : phrase) sum += staff_distance(voices[v][i].pitch, bass);
          return sum / static_cast<double>(phrase.size());
        };
        const double own = mean_distance(side);
        // The phrase moves as a whole, and only if it lies more than 7 semitones out on average
        // and the other staff is nearer. A bass phrase on pitch 70 is 10 away there and 0 from the
        // treble, so it moves.
        if (own > 7 && own > mean_distance(!side)) staff = !side;
      }
      for (const std::size_t i : phrase) out.bass[v][i] = staff;
    }
  }
  // Counted after the phrases have settled, because a moved phrase changes which notes share a
  // staff.
  std::size_t counted = 0;
  for (std::size_t k = 0; k < slices.size(); ++k) {
    std::vector<double> treble;
    std::vector<double> bass;
    for (std::size_t v = 0; v < voices.size(); ++v) {
      if (const SourceNote* m = member(v, k)) {
        const auto idx = static_cast<std::size_t>(m - voices[v].data());
        (out.bass[v][idx] ? bass : treble).push_back(m->pitch);
      }
    }
    if (over_reaches(treble, bass)) ++counted;
  }
  // There are no slices when no onset is finite, and the rate is then 0 instead of a division by
  // zero.
  out.over_reach_rate = slices.empty() ? 0.0 : static_cast<double>(counted) / slice_count;
  return out;
}

}  // namespace notation_core::engrave::split
