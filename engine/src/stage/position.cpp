/*
 * Re-voices groups of notes that start together so that more of the tune's onsets have the wanted
 * spacing, close or open. The request is first turned into a target and pitch limits; the pass
 * then walks the groups in time order and changes the parts in place, so later groups see earlier
 * changes. For each group it lists the allowed pitches of every note and tries their combinations
 * up to a cap. A combination must bring more onsets to the target without spoiling order, gaps,
 * chord marks or faults. The one with the most hits wins, then the one with the least movement.
 */
#include "stage/position.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "adapter/output_adapter_range_policy.hpp"
#include "request/defaults.hpp"
#include "request/input_adapter.hpp"
#include "request/resolve_advanced_shaping_intent.hpp"
#include "request/spread_semantics.hpp"
#include "stage/census.hpp"
#include "stage/detectors.hpp"
#include "stage/faults.hpp"
#include "stage/members.hpp"
#include "stage/moves.hpp"
#include "stage/passes.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::voice_leading_stage::position {

namespace {

using model::Part;
using model::PitchClass;
using model::SongView;

// Each thread keeps its own tally, which adds up over passes until that thread resets it.
thread_local std::uint64_t COMBINATIONS = 0;

std::int64_t rounded(double x) { return tsr::saturating_cast<std::int64_t>(std::round(x)); }

bool has(std::span<const PitchClass> pcs, PitchClass c) { return std::find(pcs.begin(), pcs.end(), c) != pcs.end(); }

// Indices rather than a pointer, so one mover names the same note in the real parts and in the
// trial copy.
struct Mover {
  std::size_t part = 0;
  std::size_t note = 0;
};

// One covered onset as the pass sees it.
struct Evaluation {
  // A silent part keeps an empty entry, so places here still match part numbers.
  std::vector<std::optional<double>> pitches;  // per part
  std::uint64_t breaks = 0;
  std::uint8_t position = kNone;
  // In order: root missing, third missing, leading note doubled, seventh doubled.
  std::array<bool, 4> marks{};
};

// Per part, the first note in the part's order that sounds at the onset.
std::vector<std::optional<std::size_t>> heard_at(const SongView& song, std::span<const Part> parts, std::size_t onset) {
  // A note counts from its start up to but not including its end: one that starts at 2 and lasts 1
  // is heard at 2 and not at 3. The answer depends on timing alone, so it stays valid for any
  // trial that changes only pitches.
  const double t = song.tune[onset].start;
  std::vector<std::optional<std::size_t>> out;
  for (const Part& part : parts) {
    std::optional<std::size_t> k;
    for (std::size_t j = 0; j < part.size(); ++j) {
      if (part[j].start <= t + 1e-9 && t + 1e-9 < part[j].start + part[j].duration) {
        k = j;
        break;
      }
    }
    out.push_back(k);
  }
  return out;
}

Evaluation evaluate(const SongView& song, std::span<const Part> parts, std::size_t onset,
                    std::span<const std::optional<std::size_t>> heard) {
  Evaluation e;
  const double tune = song.tune[onset].pitch;
  std::vector<double> sounding;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    std::optional<double> pitch;
    if (heard[p]) pitch = parts[p][*heard[p]].pitch;
    e.pitches.push_back(pitch);
    if (pitch) sounding.push_back(*pitch);
  }
  // The tune is passed separately here and to is_open, since both add it themselves. It joins the
  // list only afterwards for chord_marks; adding it sooner would count it twice.
  e.breaks = p96_breaks(sounding, tune);
  const model::PlannedChord& chord = song.chords[onset];
  e.position = is_open(sounding, chord.pcs, tune);
  sounding.push_back(tune);
  e.marks = chord_marks(sounding, song.tonic, chord);
  return e;
}

bool sounds_at(const model::StageNote& n, double t) { return n.start <= t + 1e-9 && t + 1e-9 < n.start + n.duration; }

// The candidate pitches of one mover, its current pitch first.
std::vector<double> alternatives(const SongView& song, std::span<const Part> parts, const Mover& m,
                                 std::span<const std::size_t> covered, const Limits& limits) {
  const Part& part = parts[m.part];
  const model::StageNote& note = part[m.note];
  const double c = note.pitch;
  // The current pitch comes first, so a choice of index 0 for every mover is the unchanged
  // voicing.
  std::vector<double> out{c};
  std::vector<std::size_t> heard;
  for (const std::size_t i : covered) {
    if (sounds_at(note, song.tune[i].start)) heard.push_back(i);
  }
  // A note heard at no covered onset has no chord or tune to be judged by, so it stays put.
  if (heard.empty()) return out;
  const bool above_first = c > song.tune[heard.front()].pitch;
  // The side of the tune is read at the first onset where the note is heard, and it picks the
  // ceiling.
  const double ceiling = above_first ? limits.ceiling_above : limits.ceiling_below;
  for (int off = -9; off <= 9; ++off) {
    if (off == 0) continue;
    const double x = c + off;
    bool ok = x >= limits.lower && x <= ceiling;
    for (const std::size_t i : heard) {
      if (!ok) break;
      const double tune = song.tune[i].pitch;
      // The new pitch must belong to the chord of every onset the note sounds through, not just
      // the one it starts on.
      if (!has(song.chords[i].pcs, model::pc(x))) ok = false;
      // The note must stay strictly on its side of the tune at each onset. One that now meets the
      // tune in unison has no side to keep, so it gets no alternatives.
      if (c > tune ? !(x > tune) : c < tune ? !(x < tune) : true) ok = false;
    }
    // A step to a neighbouring note may span an octave, or more if it is no wider than now. From
    // 60 to a neighbour at 74 the gap is 14, so 61 passes with 13 and 59 fails with 15.
    auto near = [&](std::size_t k) {
      const double y = part[k].pitch;
      return std::fabs(x - y) <= 12 || std::fabs(x - y) <= std::fabs(c - y);
    };
    if (ok && m.note > 0 && !near(m.note - 1)) ok = false;
    if (ok && m.note + 1 < part.size() && !near(m.note + 1)) ok = false;
    if (ok) out.push_back(x);
  }
  return out;
}

}  // namespace

bool position_enabled() { return !defaults::switches::no_spacing_position(); }

std::uint8_t position_target(const input_adapter::OracleInput& request, bool flag) {
  if (!flag || !position_enabled()) return kNone;
  // Other presets get no target, whatever spread they ask for.
  if (request.preset != "basic-triads" && request.preset != "smooth-pop-chords") return kNone;
  const std::string_view level = spread_semantics::resolve_shared_spread_ui_level(
      resolve_advanced_shaping_intent::shared_of(request.advancedShaping));
  if (level == "compact") return kClose;
  if (level == "open") return kOpen;
  return kNone;
}

Limits limits_for(const input_adapter::OracleInput& request, std::size_t parts, std::uint8_t target) {
  output_adapter_range_policy::RangeContextInput in;
  in.aboveVoiceCount = request.aboveVoiceCount;
  if (!request.melodyNotes.empty()) {
    // The range is seeded from the first note, and with no melody both bounds stay unset.
    double hi = request.melodyNotes.front().pitch;
    double lo = hi;
    for (const auto& n : request.melodyNotes) {
      hi = std::max(hi, n.pitch);
      lo = std::min(lo, n.pitch);
    }
    in.melodyMaxPitch = hi;
    in.melodyMinPitch = lo;
  }
  in.placement = request.placement;
  in.preset = request.preset;
  // The voice count is the number of parts handed in, not a figure from the request.
  in.voiceCount = static_cast<double>(parts);
  const auto rc = output_adapter_range_policy::build_output_adapter_range_context(in);
  return Limits{rc.harmonyMinPitchBass, rc.harmonyMaxAbove, rc.harmonyMaxBelow, target};
}

std::uint8_t is_open(std::span<const double> parts, std::span<const PitchClass> chord, double tune) {
  // With fewer than two parts the spacing is neither close nor open.
  if (parts.size() < 2) return kNone;
  std::vector<double> all(parts.begin(), parts.end());
  all.push_back(tune);
  std::sort(all.begin(), all.end());
  // Starts at the second-lowest voice, so a wide gap above the bass never makes a chord open.
  for (std::size_t i = 1; i + 1 < all.size(); ++i) {
    const std::int64_t a = rounded(all[i]);
    const std::int64_t b = rounded(all[i + 1]);
    // Open means that a chord tone would fit strictly between two neighbours. For pitch classes 0,
    // 4 and 7, the voices 48, 60, 67, 76 are open because 64 fits between 60 and 67; 48, 64, 67,
    // 72 are close.
    for (std::int64_t p = a + 1; p < b; ++p) {
      // The second remainder keeps pitches below zero within 0..11, where -1 becomes 11.
      if (has(chord, ((p % 12) + 12) % 12)) return kOpen;
    }
  }
  return kClose;
}

std::uint64_t p96_breaks(std::span<const double> parts, double tune) {
  std::vector<double> all(parts.begin(), parts.end());
  all.push_back(tune);
  std::sort(all.begin(), all.end());
  std::uint64_t n = 0;
  for (std::size_t i = 1; i < all.size(); ++i) {
    const double gap = all[i] - all[i - 1];
    // The gap above the lowest voice may reach 24 semitones, the others 12. Parts at 36 and 60
    // under a tune at 73 have gaps of 24 and 13, which makes one break.
    if (i == 1 ? gap > 24 : gap > 12) ++n;
  }
  return n;
}

std::array<bool, 4> chord_marks(std::span<const double> vertical, PitchClass tonic, const model::PlannedChord& chord) {
  std::vector<PitchClass> pcs;
  for (const double p : vertical) pcs.push_back(model::pc(p));
  auto count = [&](PitchClass c) { return std::count(pcs.begin(), pcs.end(), c); };
  std::array<bool, 4> marks{};
  // A chord that names no root or third cannot be missing it, so the mark stays false.
  if (chord.root) marks[0] = count(*chord.root) == 0;
  if (chord.third) marks[1] = count(*chord.third) == 0;
  const PitchClass leading = (tonic + 11) % 12;
  // Doubling the leading note counts only where the chord contains it. For tonic 0 that is pitch
  // class 11.
  marks[2] = has(chord.pcs, leading) && count(leading) > 1;
  if (chord.root) {
    std::optional<PitchClass> seventh;
    // The minor seventh is looked for first and the major one only if it is absent. Over root 7
    // the first is (7 + 10) % 12 = 5.
    if (has(chord.pcs, (*chord.root + 10) % 12)) seventh = (*chord.root + 10) % 12;
    else if (has(chord.pcs, (*chord.root + 11) % 12)) seventh = (*chord.root + 11) % 12;
    marks[3] = seventh && count(*seventh) > 1;
  }
  return marks;
}

std::uint64_t identity_parallels_window(const SongView& song, std::span<const Part> parts, std::size_t from,
                                        std::size_t to) {
  // One onset alone has no step to compare. Adding to `from` instead of subtracting from `to`
  // keeps the unsigned test right at 0.
  if (to < from + 1) return 0;
  std::uint64_t n = 0;
  faults::Vertical before;
  faults::Vertical now;
  for (std::size_t j = from + 1; j <= to; ++j) {
    faults::parts_at_into(song, parts, j - 1, before);
    faults::parts_at_into(song, parts, j, now);
    n += faults::identity_parallels_in(before, now, false);
  }
  return n;
}

std::pair<std::uint64_t, std::uint64_t> run_position_pass(const SongView& song, std::vector<Part>& parts,
                                                          const context::Scope& scope, const Limits& limits,
                                                          std::uint64_t combination_cap) {
  const std::size_t n = song.tune.size();
  if (parts.empty() || n == 0) return {0, 0};
  // Every note by start; the stable sort keeps part and note order on ties.
  std::vector<std::pair<double, Mover>> notes;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (std::size_t k = 0; k < parts[p].size(); ++k) notes.push_back({parts[p][k].start, Mover{p, k}});
  }
  std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> groups;
  for (const auto& entry : notes) {
    // Starts within the tolerance of a group's first start fall into that group, so notes meant to
    // sound together move together.
    if (groups.empty() || std::fabs(entry.first - groups.back()) > 1e-9) groups.push_back(entry.first);
  }
  std::uint64_t groups_changed = 0;
  std::uint64_t notes_changed = 0;
  for (const double t : groups) {
    auto first_note = std::lower_bound(notes.begin(), notes.end(), t - 1e-9,
                                       [](const auto& e, double x) { return e.first < x; });
    std::vector<Mover> movers;
    double end = t;
    for (auto it = first_note; it != notes.end() && it->first <= t + 1e-9; ++it) {
      const model::StageNote& note = parts[it->second.part][it->second.note];
      if (std::fabs(note.start - t) > 1e-9) continue;
      movers.push_back(it->second);
      // The group reaches to the end of its longest note, and every tune onset within that span is
      // judged.
      end = std::max(end, note.start + note.duration);
    }
    std::sort(movers.begin(), movers.end(),
              [](const Mover& a, const Mover& b) { return a.part != b.part ? a.part < b.part : a.note < b.note; });
    std::vector<std::size_t> covered;
    for (std::size_t i = 0; i < n; ++i) {
      if (t - 1e-9 <= song.tune[i].start && song.tune[i].start < end - 1e-9) covered.push_back(i);
    }
    if (covered.empty()) continue;
    std::vector<std::vector<std::optional<std::size_t>>> heard;
    std::vector<Evaluation> current;
    std::uint64_t hits = 0;
    bool settled = true;
    for (const std::size_t i : covered) {
      heard.push_back(heard_at(song, parts, i));
      current.push_back(evaluate(song, parts, i, heard.back()));
      if (current.back().position == limits.target) ++hits;
      // Onsets whose spacing cannot be told do not hold the group back. It is skipped when all the
      // others already match the target.
      if (current.back().position != kNone && current.back().position != limits.target) settled = false;
    }
    if (settled) continue;
    std::vector<std::vector<double>> options;
    search::Moves window;
    for (const Mover& m : movers) {
      options.push_back(alternatives(song, parts, m, covered, limits));
      window.push_back({m.part, m.note, parts[m.part][m.note].pitch});
    }
    const search::Range range = search::comparison_range(song, parts, covered.front(), window);
    const std::size_t lo = range.first;
    const std::size_t hi = range.second;
    const faults::Faults now = faults::faults_lean(song, parts, scope, lo, hi, !scope.full_lines);
    const std::uint64_t parallels_now = identity_parallels_window(song, parts, lo, hi);
    std::vector<std::size_t> digit(movers.size(), 0);
    // Each combination rewrites every mover's pitch, so nothing has to be restored between tries.
    std::vector<Part> trial = parts;
    std::optional<std::pair<std::uint64_t, double>> best;
    std::vector<double> best_pitches;
    std::uint64_t tried = 0;
    // Runs through the combinations like an odometer, the first mover turning fastest. Movers with
    // 3 and 4 options give 12 tries, after which all digits fall back to 0 and the loop ends,
    // unless the cap ends it sooner.
    for (bool more = true; more && tried < combination_cap; ++tried) {
      double movement = 0;
      for (std::size_t j = 0; j < movers.size(); ++j) {
        const double x = options[j][digit[j]];
        trial[movers[j].part][movers[j].note].pitch = x;
        movement += std::fabs(x - parts[movers[j].part][movers[j].note].pitch);
      }
      [&] {
        std::uint64_t candidate_hits = 0;
        for (std::size_t c = 0; c < covered.size(); ++c) {
          const Evaluation e = evaluate(song, trial, covered[c], heard[c]);
          const Evaluation& was = current[c];
          for (std::size_t a = 0; a < parts.size(); ++a) {
            for (std::size_t b = a + 1; b < parts.size(); ++b) {
              if (!was.pitches[a] || !was.pitches[b] || !e.pitches[a] || !e.pitches[b]) continue;
              // Two parts now in unison may part either way. Parts that differ must keep their
              // order and may not meet.
              if (*was.pitches[a] == *was.pitches[b]) continue;
              const bool before = *was.pitches[a] > *was.pitches[b];
              if (*e.pitches[a] == *e.pitches[b] || (*e.pitches[a] > *e.pitches[b]) != before) return;
            }
          }
          // An onset already on target may not be given up, even if others would gain more.
          if (was.position == limits.target && e.position != limits.target) return;
          if (e.breaks > was.breaks) return;
          for (std::size_t k = 0; k < 4; ++k) {
            // Only new marks refuse; one that was already set may remain.
            if (!was.marks[k] && e.marks[k]) return;
          }
          if (e.position == limits.target) ++candidate_hits;
        }
        // Without a real gain the trial is dropped before the faults are counted. The unchanged
        // voicing, tried first, always ends here at the latest.
        if (!(static_cast<double>(candidate_hits) > static_cast<double>(hits) + 1e-9)) return;
        const faults::Faults f = faults::faults_lean(song, trial, scope, lo, hi, !scope.full_lines);
        // A trial outside the standard admission can still pass through the mud allowance, but
        // only when the chordal setting is explicitly true.
        if (!f.admitted_standard_with(now, scope, false) &&
            !(f.mud_allowed(now, scope) && scope.chordal_setting == std::optional<bool>(true)))
          return;
        if (hi >= lo + 1 && identity_parallels_window(song, trial, lo, hi) > parallels_now) return;
        const double h = static_cast<double>(candidate_hits);
        // More hits win, then less movement by more than the tolerance. On a full tie the
        // combination found first stays.
        if (!best || h > static_cast<double>(best->first) + 1e-9 ||
            (std::fabs(h - static_cast<double>(best->first)) <= 1e-9 && movement < best->second - 1e-9)) {
          best = std::pair{candidate_hits, movement};
          best_pitches.clear();
          for (std::size_t j = 0; j < movers.size(); ++j) best_pitches.push_back(options[j][digit[j]]);
        }
      }();
      more = false;
      for (std::size_t j = 0; j < movers.size(); ++j) {
        if (++digit[j] < options[j].size()) {
          more = true;
          break;
        }
        digit[j] = 0;
      }
    }
    // Counts every combination tried, the unchanged one and the refused ones included.
    COMBINATIONS += tried;
    if (!best) continue;
    ++groups_changed;
    for (std::size_t j = 0; j < movers.size(); ++j) {
      double& pitch = parts[movers[j].part][movers[j].note].pitch;
      // A winning combination may leave some movers where they were, and those do not count as
      // changed notes.
      if (pitch != best_pitches[j]) {
        pitch = best_pitches[j];
        ++notes_changed;
      }
    }
  }
  return {groups_changed, notes_changed};
}

std::uint64_t combinations_tried() { return COMBINATIONS; }
void reset_combinations_tried() { COMBINATIONS = 0; }

}  // namespace harmony_core::engine::voice_leading_stage::position
