/*
 * Repairs stretches where the tune itself is the bass and carries the chord's fifth, by moving
 * parts so that one sounds below it. run_crossing_pass takes the stretches that unexplained_spans
 * reports one at a time, tries the enumerated moves on a copy of the parts, and applies the best
 * that passes its filters. Since a repair can alter later stretches, they are found afresh after
 * each visit. A stretch without an acceptable candidate leaves the parts as they were.
 */
#include "stage/crossing_pass.hpp"

#include <cmath>
#include <set>
#include <string_view>
#include <utility>

#include "request/input_adapter.hpp"
#include "stage/census.hpp"
#include "stage/enumeration.hpp"
#include "stage/faults.hpp"
#include "stage/moves.hpp"
#include "stage/passes.hpp"
#include "song/reports.hpp"
#include "stage/rules.hpp"

namespace harmony_core::engine::voice_leading_stage::crossing {

namespace {

using model::Part;
using model::SongView;

// Both ends are tune note indices, and last is included.
struct Span {
  std::size_t first = 0;
  std::size_t last = 0;
};

// Every pitch class of either chord occurs in the other; roots agree.
bool same_chord(const model::PlannedChord& a, const model::PlannedChord& b) {
  auto within = [](const model::PlannedChord& x, const model::PlannedChord& y) {
    for (const model::PitchClass c : x.pcs) {
      if (std::find(y.pcs.begin(), y.pcs.end(), c) == y.pcs.end()) return false;
    }
    return true;
  };
  return a.root == b.root && within(a, b) && within(b, a);
}

// The tune-carried six-four spans that the classification leaves unexplained.
std::vector<Span> unexplained_spans(const SongView& song, std::span<const Part> parts, const context::Scope& scope) {
  const std::size_t n = song.tune.size();
  const std::size_t k = song.chords.size();
  std::vector<std::uint8_t> positions;
  std::vector<double> bass;
  reports::bass_positions_indexed(song, parts, 0, n - 1, positions, bass);
  auto tune_carried = [&](std::size_t i) {
    return positions[i] == reports::kBassFifth && std::fabs(bass[i] - song.tune[i].pitch) < 1e-9;
  };
  std::vector<Span> found;
  for (std::size_t p = 0; p < n;) {
    if (!tune_carried(p)) {
      ++p;
      continue;
    }
    std::size_t last = p;
    // A span grows only while the chord and the bass pitch stay the same. A tune note with no
    // chord of its own forms a span of one.
    if (p < k) {
      while (last + 1 < n && last + 1 < k && tune_carried(last + 1) &&
             same_chord(song.chords[p], song.chords[last + 1]) && bass[last + 1] == bass[p])
        ++last;
    }
    if (!reports::classified_v1_indexed(song, parts, 0, song.tune, song.chords, bass, p, last,
                                        scope.sixfour_one_beat != 0, scope.sixfour_strict != 0))
      found.push_back({p, last});
    // Continues after the whole span, so the spans are disjoint and in ascending order.
    p = last + 1;
  }
  return found;
}

struct Best {
  std::uint64_t score = 0;
  double movement = 0;
  search::Moves moves;
};

}  // namespace

// An absent optional does not equal either value, so a request that leaves one of them out does
// not qualify.
bool crossing_pass_applies(const input_adapter::OracleInput& request) {
  return request.preset == "four-part-satb" && request.tuneCrossingAllowed == std::optional<bool>(true) &&
         request.placement == std::optional<std::string>("above");
}

void run_crossing_pass(const SongView& song, std::vector<Part>& parts, const context::Scope& scope,
                       std::span<const std::size_t> order) {
  const std::size_t n = song.tune.size();
  if (n == 0) return;
  std::set<std::size_t> visited;
  const std::vector<std::string_view> lines = faults::applicable_lines(scope);
  for (;;) {
    const std::vector<Span> spans = unexplained_spans(song, parts, scope);
    const Span* next = nullptr;
    for (const Span& s : spans) {
      if (!visited.contains(s.first)) {
        next = &s;
        break;
      }
    }
    if (next == nullptr) return;
    const Span span = *next;
    // Marked before the attempt, so a start is tried once whether or not it succeeds. This bounds
    // the loop by the number of tune notes.
    visited.insert(span.first);
    const std::optional<search::WindowVisit> visit = search::visit_setup(song, parts, scope, span.first);
    if (!visit) continue;
    const auto [a, b] = visit->range;
    const search::Candidates candidates = search::enumerate_candidates(song, parts, span.first, visit->window, order,
                                                                       false, scope.chord_members != 0);
    const double t = song.tune[span.first].start;
    const double tune_pitch = song.tune[span.first].pitch;
    const double span_end = song.tune[span.last].start + song.tune[span.last].duration;
    std::optional<Best> best;
    std::vector<Part> trial = parts;
    for (const search::Moves& moves : candidates.list) {
      trial = parts;
      search::apply_moves(trial, moves);
      std::size_t below = 0;
      for (const Part& part : trial) {
        for (const model::StageNote& note : part) {
          if (note.start <= t + 1e-9 && t + 1e-9 < note.start + note.duration) {
            if (note.pitch < tune_pitch - 0.5) ++below;
            break;
          }
        }
      }
      // Exactly one part must sound more than half a step below the tune at the span's start. None
      // would leave the tune as the bass, and two or more would push it further into the chord.
      if (below != 1) continue;
      bool inside = true;
      for (const model::NoteMove& m : moves) {
        const model::StageNote& note = parts[m.part][m.note];
        // A moved note must lie wholly within the span. One that starts earlier or is held past
        // its end would change the harmony outside the stretch under repair.
        if (note.start < t - 1e-9 || note.start + note.duration > span_end + 1e-9) inside = false;
      }
      if (!inside) continue;
      std::vector<std::uint8_t> positions;
      std::vector<double> bass;
      reports::bass_positions_indexed(song, trial, span.first, span.last, positions, bass);
      // One remaining fifth in the bass anywhere in the span rejects the candidate, not just one
      // at its first note.
      if (std::find(positions.begin(), positions.end(), reports::kBassFifth) != positions.end()) continue;
      const faults::Faults census = faults::faults_lean(song, trial, scope, a, b, !scope.full_lines);
      bool raised = false;
      for (const std::string_view line : lines) {
        // No applicable fault line may rise above the visit's own census, even if others fall;
        // offSplit alone is exempt.
        if (line != "offSplit" && census.get(line) > visit->census.get(line)) raised = true;
      }
      if (raised) continue;
      if (song.rules != nullptr && song.rules->refused_except_split(song, trial, moves)) continue;
      const std::uint64_t score = census.rule_score(scope);
      double movement = -0.0;
      for (const model::NoteMove& m : moves) movement += std::fabs(m.pitch - parts[m.part][m.note].pitch);
      // The lower rule score wins, then the smaller total movement. On a full tie the candidate
      // listed first stays, so the result follows the enumeration order.
      if (!best || score < best->score || (score == best->score && movement < best->movement))
        best = Best{score, movement, moves};
    }
    if (best) search::apply_moves(parts, best->moves);
  }
}

}  // namespace harmony_core::engine::voice_leading_stage::crossing
