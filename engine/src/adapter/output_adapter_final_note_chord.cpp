/*
 * Re-voices the harmony notes that start together with the last melody note so that they fit a
 * given set of pitch classes. The pass collects the chord sounding at the next-to-last melody note
 * and the one at the last, lists candidate pitches for each movable note, and walks their
 * combinations. Each combination is scored by `counts` against the present voicing, and those that
 * pass are ranked by `voicing_key`. Both chords are lists of `ChordEntry`, matched across time by
 * identity, with the melody as -1. Notes held over from earlier stay put but still count in every
 * score. Only the pitches of movable notes are written, and only after the search has ended.
 */
#include "adapter/output_adapter_final_note_chord.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::output_adapter_final_note_chord {

namespace {

using output_adapter_types::OutputHarmonyVoice;
using types::Note;

// One tolerance serves both note times and pitches.
constexpr double kEps = 1e-6;
// Integer candidates stay inside the MIDI range.
constexpr double kLowestPitch = 0;
constexpr double kHighestPitch = 127;

// The added 12 brings C++'s negative remainders into 0..11: -1 gives -1, then 11.
std::int64_t mod12(std::int64_t x) { return ((x % 12) + 12) % 12; }
std::int64_t away(double x) { return tsr::saturating_cast<std::int64_t>(std::round(x)); }
// Differs from `away` on negative halves: -2.5 gives -2 here and -3 there.
std::int64_t half_up(double x) { return tsr::saturating_cast<std::int64_t>(std::floor(x + 0.5)); }
std::int64_t pc(double pitch) { return mod12(away(pitch)); }

// The last note of `notes`, scanning from the end, sounding at `t`.
std::optional<std::size_t> last_sounding(const std::vector<Note>& notes, double t) {
  // The tolerance shifts the test slightly past `t`, so a note starting at `t` counts and one
  // ending there does not: at t = 4, a note from 3 with duration 1 is already over.
  for (std::size_t k = notes.size(); k-- > 0;)
    if (notes[k].start <= t + kEps && t + kEps < notes[k].start + notes[k].duration) return k;
  return std::nullopt;
}

// Returns nothing when that voice was silent in the earlier chord; callers then skip the rules
// that need a previous pitch.
std::optional<double> before_of(const std::vector<ChordEntry>& penultimate, std::int64_t identity) {
  for (const ChordEntry& e : penultimate)
    if (e.identity == identity) return e.pitch;
  return std::nullopt;
}

std::vector<double> sorted_pitches(const std::vector<ChordEntry>& list) {
  std::vector<double> out;
  for (const ChordEntry& e : list) {
    // NaN has no order, so it would break what the sort requires of its comparison.
    if (std::isnan(e.pitch)) tsr::panic("finite pitches");
    out.push_back(e.pitch);
  }
  std::stable_sort(out.begin(), out.end());
  return out;
}

// Intervals are reduced modulo 12, so 0 covers unisons and octaves and 7 covers fifths and
// twelfths. Moving 48/55 to 50/57 counts, since both rise and 7 stays 7; 48/55 to 50/62 does not,
// since 7 becomes 0.
bool parallel_pair(double old_i, double old_j, double new_i, double new_j) {
  const double di = new_i - old_i;
  const double dj = new_j - old_j;
  // Both must move, and in the same direction; a repeated pitch on either side rules the pair out.
  if (!((di > 0 && dj > 0) || (di < 0 && dj < 0))) return false;
  const std::int64_t old_ic = half_up(std::fabs(old_i - old_j)) % 12;
  const std::int64_t new_ic = half_up(std::fabs(new_i - new_j)) % 12;
  return (old_ic == 0 || old_ic == 7) && new_ic == old_ic;
}

using Key = std::tuple<int, int, int, std::int64_t, std::vector<std::int64_t>>;

// Pitch classes in 0..11. An absent third or fifth means the target chord has none, and it is then
// never reported as missing.
struct Tones {
  std::int64_t root;
  std::optional<std::int64_t> third;
  std::optional<std::int64_t> fifth;
};

// The ranking key of a voicing; smaller is better.
Key voicing_key(const std::vector<ChordEntry>& final_list, double tune, const Tones& tones,
                const std::vector<double>& choices, const std::vector<double>& references) {
  // Only harmony voices compete here; the melody entry is skipped.
  std::optional<std::size_t> lowest;
  for (std::size_t k = 0; k < final_list.size(); ++k) {
    if (final_list[k].identity < 0) continue;
    if (!lowest || final_list[k].pitch < final_list[*lowest].pitch) lowest = k;
  }
  int bass = 0;
  // The bass is ranked only when it lies below the melody. With all harmony at or above the tune,
  // the rank stays 0.
  if (lowest && final_list[*lowest].pitch < tune - kEps) {
    const std::int64_t c = pc(final_list[*lowest].pitch);
    bass = c == tones.root ? 0 : (tones.third && c == *tones.third) ? 1 : (tones.fifth && c == *tones.fifth) ? 2 : 3;
  }
  // The melody entry is included, so a chord tone sung by the melody is not missing.
  const auto sounded = [&](std::int64_t c) {
    return std::any_of(final_list.begin(), final_list.end(), [&](const ChordEntry& e) { return pc(e.pitch) == c; });
  };
  const bool root_missing = !sounded(tones.root);
  const bool third_missing = tones.third && !sounded(*tones.third);
  const bool fifth_missing = tones.fifth && !sounded(*tones.fifth);
  std::int64_t motion = 0;
  std::vector<std::int64_t> rounded;
  for (std::size_t k = 0; k < choices.size(); ++k) {
    // Each distance is rounded before summing, so a move of half a semitone already costs 1.
    motion += half_up(std::fabs(choices[k] - references[k]));
    rounded.push_back(away(choices[k]));
  }
  // Fields compare left to right: bass, then missing root or third, then any missing tone, then
  // motion. A voicing with 9 semitones of motion and a third beats one with 2 semitones and no
  // third if their basses rank equally. The rounded pitches only break ties, in favour of lower
  // pitches in the earlier movable notes.
  return Key{bass, root_missing || third_missing ? 1 : 0, root_missing || third_missing || fifth_missing ? 1 : 0,
             motion, rounded};
}

}  // namespace

std::uint64_t parallels_into(const std::vector<ChordEntry>& penultimate, const std::vector<ChordEntry>& final_list) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < final_list.size(); ++i) {
    const auto old_i = before_of(penultimate, final_list[i].identity);
    if (!old_i) continue;
    for (std::size_t j = i + 1; j < final_list.size(); ++j) {
      const auto old_j = before_of(penultimate, final_list[j].identity);
      if (old_j && parallel_pair(*old_i, *old_j, final_list[i].pitch, final_list[j].pitch)) ++count;
    }
  }
  // Rank pairs need lists of equal length, because `before` is indexed by positions of `now`.
  // These hits add to the identity hits, so two voices going from 48/55 to 50/57 count twice.
  if (penultimate.size() == final_list.size()) {
    const std::vector<double> before = sorted_pitches(penultimate);
    const std::vector<double> now = sorted_pitches(final_list);
    for (std::size_t i = 0; i < now.size(); ++i)
      for (std::size_t j = i + 1; j < now.size(); ++j)
        if (parallel_pair(before[i], before[j], now[i], now[j])) ++count;
  }
  return count;
}

FinalNoteChordCounts counts(const std::vector<ChordEntry>& penultimate, const std::vector<ChordEntry>& final_list,
                            std::int64_t tonic) {
  FinalNoteChordCounts c;
  for (std::size_t i = 0; i < final_list.size(); ++i) {
    const auto old_i = before_of(penultimate, final_list[i].identity);
    for (std::size_t j = i + 1; j < final_list.size(); ++j) {
      const double a = final_list[i].pitch;
      const double b = final_list[j].pitch;
      // A shared pitch is one clash and skips the crossing test, so a pair adds at most one.
      if (std::fabs(a - b) < kEps) {
        ++c.clashes;
        continue;
      }
      const auto old_j = before_of(penultimate, final_list[j].identity);
      if (!old_i || !old_j) continue;
      // The pair has swapped order since the earlier chord: 60/64 going to 65/62 is a clash.
      // Voices that were level before cannot cross.
      if ((a > b + kEps && *old_i < *old_j - kEps) || (a < b - kEps && *old_i > *old_j + kEps)) ++c.clashes;
    }
  }

  const std::vector<double> sorted = sorted_pitches(final_list);
  // Starting at 2 exempts the gap above the lowest note, and an exact octave is allowed. In 36,
  // 55, 67, 80 only the last gap, 13, counts.
  for (std::size_t k = 2; k < sorted.size(); ++k)
    if (sorted[k] - sorted[k - 1] > 12.000001) ++c.wide_gaps;

  if (!final_list.empty()) {
    std::size_t bottom = 0;
    std::size_t top = 0;
    for (std::size_t k = 1; k < final_list.size(); ++k) {
      if (final_list[k].pitch < final_list[bottom].pitch) bottom = k;
      // On a tie the later entry becomes the top, while the bottom keeps the earlier one. The pass
      // appends the melody last, so it wins a shared top pitch.
      if (final_list[k].pitch >= final_list[top].pitch) top = k;
    }
    const auto old_bottom = before_of(penultimate, final_list[bottom].identity);
    const auto old_top = before_of(penultimate, final_list[top].identity);
    if (final_list[bottom].identity != final_list[top].identity && old_bottom && old_top) {
      const double db = final_list[bottom].pitch - *old_bottom;
      const double dt = final_list[top].pitch - *old_top;
      const bool same_way = (db > kEps && dt > kEps) || (db < -kEps && dt < -kEps);
      const std::int64_t ic = mod12(half_up(final_list[top].pitch - final_list[bottom].pitch));
      // Unlike the parallel test, the earlier interval does not matter, but the top must move by
      // more than 2 semitones. Bottom 43 to 48 with top 62 to 67 counts: both rise and 19 reduces
      // to 7.
      if (same_way && (ic == 0 || ic == 7) && std::fabs(dt) > 2.000001) c.outer_direct_perfect = 1;
    }
  }

  c.parallels = parallels_into(penultimate, final_list);

  // For tonic 0 these are classes 11 and 8, three semitones apart.
  const std::int64_t leading = mod12(tonic - 1);
  const std::int64_t sixth = mod12(tonic + 8);
  for (const ChordEntry& e : final_list) {
    // Tested before the melody is skipped, so a leading tone in the melody counts, while its leaps
    // do not.
    if (pc(e.pitch) == leading) ++c.leading_tones;
    if (e.identity < 0) continue;
    const auto old = before_of(penultimate, e.identity);
    if (!old) continue;
    const std::int64_t leap = half_up(std::fabs(e.pitch - *old));
    const std::int64_t from = pc(*old);
    const std::int64_t to = pc(e.pitch);
    // The leap size is checked as well because the same two classes can also lie 9 semitones
    // apart.
    const bool augmented_second = leap == 3 && ((from == sixth && to == leading) || (from == leading && to == sixth));
    if (leap > 12 || leap == 6 || augmented_second) ++c.awkward_leaps;
  }
  return c;
}

// Changes: the pitches of the harmony notes that start with the last melody
// note, re-voiced onto the final chord.
FinalNoteChordReport run_final_note_chord_pass_with(std::vector<OutputHarmonyVoice>& voices,
                                                    const std::vector<Note>& melody,
                                                    const std::vector<std::int64_t>& target_classes, double floor,
                                                    double ceiling, std::int64_t root, std::int64_t tonic,
                                                    const FinalNoteChordChecks& checks) {
  FinalNoteChordReport report;
  if (melody.empty()) return report;
  // The last and next-to-last melody notes are taken by position, not by time, so the order of
  // `melody` matters.
  const double end_time = melody.back().start;
  const double tune = melody.back().pitch;
  const auto is_target = [&](std::int64_t c) {
    return std::find(target_classes.begin(), target_classes.end(), c) != target_classes.end();
  };

  // Stays empty for a one-note melody; rules that compare with an earlier pitch then find nothing.
  std::vector<ChordEntry> penultimate;
  if (melody.size() >= 2) {
    const Note& before = melody[melody.size() - 2];
    for (std::size_t v = 0; v < voices.size(); ++v)
      if (const auto k = last_sounding(voices[v].notes, before.start))
        penultimate.push_back({static_cast<std::int64_t>(v), voices[v].notes[*k].pitch});
    penultimate.push_back({-1, before.pitch});
  }

  struct FinalNote {
    std::size_t voice;
    std::size_t note;
    bool together;
  };
  std::vector<FinalNote> finals;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    if (const auto k = last_sounding(voices[v].notes, end_time)) {
      const bool together = std::fabs(voices[v].notes[*k].start - end_time) < kEps;
      finals.push_back({v, *k, together});
      // Tallied on the pitches as they came in. A movable note off the chord enters neither count.
      if (is_target(pc(voices[v].notes[*k].pitch))) ++report.chord_tones;
      else if (!together) ++report.held_non_chord_tones;
    }
  }
  // Kept in ascending order, which `final_list_with` relies on.
  std::vector<std::size_t> movable;  // indices into finals
  for (std::size_t f = 0; f < finals.size(); ++f)
    if (finals[f].together) movable.push_back(f);
  if (movable.empty()) return report;

  // The first matching step wins: the third tries 3 before 4, and the fifth tries 7, then 6, then
  // 8. Root 0 with targets 0, 4, 7 gives third 4 and fifth 7.
  Tones tones{mod12(root), std::nullopt, std::nullopt};
  for (const std::int64_t step : {3, 4})
    if (!tones.third && is_target(mod12(root + step))) tones.third = mod12(root + step);
  for (const std::int64_t step : {7, 6, 8})
    if (!tones.fifth && is_target(mod12(root + step))) tones.fifth = mod12(root + step);

  const auto pitch_of = [&](const FinalNote& f) { return voices[f.voice].notes[f.note].pitch; };
  std::vector<double> current;
  std::vector<double> references;
  std::vector<std::vector<double>> options;
  for (const std::size_t f : movable) {
    const double p = pitch_of(finals[f]);
    // A voice silent in the earlier chord is measured from its own present pitch.
    const double q = before_of(penultimate, static_cast<std::int64_t>(finals[f].voice)).value_or(p);
    current.push_back(p);
    references.push_back(q);
    std::vector<double> list;
    const bool above = p > tune + kEps;
    const bool below = p < tune - kEps;
    // A note level with the melody has no side to stay on, so it gets no new candidates.
    if (std::isfinite(q) && (above || below)) {
      const double r = std::round(q);
      // The window is an octave either way from the earlier pitch, clipped to the limits:
      // reference 60 with floor 50 and ceiling 70 gives 50 to 70.
      const double lo = std::max({r - 12, floor, kLowestPitch});
      const double hi = std::min({r + 12, ceiling, kHighestPitch});
      for (double x = std::ceil(lo); x <= hi; x += 1) {
        if (!is_target(pc(x))) continue;
        // Candidates stay strictly on the note's present side of the melody.
        if (above ? !(x > tune + kEps) : !(x < tune - kEps)) continue;
        list.push_back(x);
      }
    }
    // A pitch already on the chord remains a choice even if it is fractional or outside the
    // window.
    if (is_target(pc(p)) &&
        std::none_of(list.begin(), list.end(), [&](double x) { return std::fabs(x - p) < kEps; }))
      list.push_back(p);
    options.push_back(std::move(list));
  }

  const auto final_list_with = [&](const std::vector<double>& choices) {
    std::vector<ChordEntry> list;
    std::size_t m = 0;
    for (std::size_t f = 0; f < finals.size(); ++f) {
      const bool moves = m < movable.size() && movable[m] == f;
      list.push_back({static_cast<std::int64_t>(finals[f].voice), moves ? choices[m] : pitch_of(finals[f])});
      if (moves) ++m;
    }
    list.push_back({-1, tune});
    return list;
  };
  const auto as_array = [](const FinalNoteChordCounts& c) {
    // This order ties together `checks`, `baseline` and `rejections`; index 4 must remain the
    // leading tones.
    return std::array<std::uint64_t, 6>{c.clashes,   c.wide_gaps,     c.outer_direct_perfect,
                                        c.parallels, c.leading_tones, c.awkward_leaps};
  };

  const std::vector<ChordEntry> current_list = final_list_with(current);
  const auto baseline = as_array(counts(penultimate, current_list, tonic));

  std::optional<Key> best_key;
  std::vector<double> best;
  // One movable note without candidates blocks the whole search, and the voicing is kept.
  const bool searchable = std::none_of(options.begin(), options.end(), [](const auto& o) { return o.empty(); });
  if (searchable) {
    std::vector<std::size_t> odometer(options.size(), 0);
    std::vector<double> choices(options.size());
    while (report.combinations_tried < kMaxCombinations) {
      for (std::size_t k = 0; k < options.size(); ++k) choices[k] = options[k][odometer[k]];
      ++report.combinations_tried;
      const std::vector<ChordEntry> list = final_list_with(choices);
      const auto found = as_array(counts(penultimate, list, tonic));
      bool admitted = true;
      for (std::size_t r = 0; r < 6 && admitted; ++r) {
        if (!checks[r]) continue;
        // One leading tone is tolerated even when the present voicing has none.
        const std::uint64_t allowed = r == 4 ? std::max<std::uint64_t>(baseline[r], 1) : baseline[r];
        if (found[r] > allowed) {
          ++report.rejections[r];
          admitted = false;
        }
      }
      if (admitted) {
        Key key = voicing_key(list, tune, tones, choices, references);
        if (!best_key || key < *best_key) {
          best_key = std::move(key);
          best = choices;
        }
      }
      // Advance the odometer, the first movable note fastest.
      std::size_t k = 0;
      while (k < odometer.size() && ++odometer[k] == options[k].size()) odometer[k++] = 0;
      // A carry past the last digit means every combination has been visited. With list sizes 2
      // and 3 that happens after the sixth.
      if (k == odometer.size()) break;
    }
  }

  bool write = false;
  if (best_key) {
    // If a movable note is off the chord, the best admitted voicing is taken outright.
    const bool off_chord = std::any_of(current.begin(), current.end(), [&](double p) { return !is_target(pc(p)); });
    if (off_chord) {
      write = true;
    } else {
      const Key now = voicing_key(current_list, tune, tones, current, references);
      // Otherwise only the bass and missing-tone fields decide. Less motion alone is no reason to
      // rewrite a voicing already on the chord.
      write = std::tie(std::get<0>(*best_key), std::get<1>(*best_key), std::get<2>(*best_key)) <
              std::tie(std::get<0>(now), std::get<1>(now), std::get<2>(now));
    }
  }
  if (write) {
    for (std::size_t m = 0; m < movable.size(); ++m) {
      Note& n = voices[finals[movable[m]].voice].notes[finals[movable[m]].note];
      if (std::fabs(n.pitch - best[m]) > kEps) {
        n.pitch = best[m];
        ++report.notes_changed;
      }
    }
  } else {
    report.kept = 1;
  }
  return report;
}

FinalNoteChordReport run_final_note_chord_pass(std::vector<OutputHarmonyVoice>& voices, const std::vector<Note>& melody,
                                               const std::vector<std::int64_t>& target_classes, double floor,
                                               double ceiling, std::int64_t root, std::int64_t tonic) {
  return run_final_note_chord_pass_with(voices, melody, target_classes, floor, ceiling, root, tonic,
                                        {true, true, true, true, true, true});
}

}  // namespace harmony_core::engine::output_adapter_final_note_chord
