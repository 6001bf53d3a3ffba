/*
 * Keeps a snapshot of the pitches the parts strike at the tune's onsets, ranks the parts by mean
 * pitch, and judges later candidates against it. QuartalRun::build has to run first, on the same
 * tune, because crossed_onset indexes its tables by part and onset. refuses joins the steps: it
 * looks for a new crossing, recounts faults around that onset in search of an excuse, and tallies
 * the outcome in the run.
 */
#include "stage/quartal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stage/census.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::quartal {

namespace {

// Only a note that starts within 1e-6 of t counts; one held over from earlier gives nothing.
// Pitches are rounded to whole semitones, so 60.4 and 60 compare as equal.
std::optional<std::int64_t> struck_at(const Part& part, double t) {
  for (const model::StageNote& n : part) {
    if (std::fabs(n.start - t) < 1e-6) return tsr::saturating_cast<std::int64_t>(std::round(n.pitch));
  }
  return std::nullopt;
}

faults::Faults census(const model::SongView& song, std::span<const Part> parts, const context::Scope& scope,
                      std::size_t first, std::size_t last) {
  return faults::faults_lean(song, parts, scope, first, last, !scope.full_lines);
}

}  // namespace

// A part that strikes nothing with the tune keeps a mean of minus infinity and ranks lowest. The
// stable sort leaves equal means in part order: means 60, 55, 60 give ranks 1, 0, 2.
QuartalRun QuartalRun::build(std::span<const model::TuneNote> tune, std::span<const Part> parts) {
  QuartalRun r;
  std::vector<double> mean(parts.size(), -std::numeric_limits<double>::infinity());
  r.struck.resize(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    std::int64_t sum = 0;
    std::size_t n = 0;
    for (const model::TuneNote& t : tune) {
      const auto x = struck_at(parts[p], t.start);
      r.struck[p].push_back(x);
      if (x) {
        sum += *x;
        ++n;
      }
    }
    if (n > 0) mean[p] = static_cast<double>(sum) / static_cast<double>(n);
  }
  std::vector<std::size_t> order(parts.size());
  for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return mean[a] < mean[b]; });
  r.rank.resize(parts.size());
  for (std::size_t k = 0; k < order.size(); ++k) r.rank[order[k]] = k;
  return r;
}

std::pair<bool, std::size_t> QuartalRun::crossed_onset(std::span<const model::TuneNote> tune,
                                                       std::span<const Part> candidate,
                                                       std::span<const NoteMove> moves) const {
  for (const NoteMove& m : moves) {
    if (m.part >= candidate.size() || m.note >= candidate[m.part].size()) tsr::panic("a note move outside the parts");
    const double s = candidate[m.part][m.note].start;
    std::optional<std::size_t> onset;
    for (std::size_t i = 0; i < tune.size(); ++i) {
      if (std::fabs(tune[i].start - s) < 1e-6) {
        onset = i;
        break;
      }
    }
    // A moved note that starts between tune onsets has no entry in struck, so it is not judged.
    if (!onset) continue;
    const std::size_t i = *onset;
    if (candidate.size() > rank.size()) tsr::panic("the quartal rule: a part outside its tables");
    std::vector<std::optional<std::int64_t>> now;
    for (const Part& part : candidate) now.push_back(struck_at(part, tune[i].start));
    for (std::size_t j = 0; j < candidate.size(); ++j) {
      for (std::size_t d = 0; d < candidate.size(); ++d) {
        if (!(rank[j] < rank[d]) || !now[j] || !now[d] || !(*now[j] > *now[d])) continue;
        const auto& sj = struck[j][i];
        const auto& sd = struck[d][i];
        // With the lower-ranked part now on 62 and the higher on 60, starting pitches of 57 and 60
        // make this a new crossing, while 62 and 60 were crossed already. If either part struck
        // nothing here at the start, the pair passes.
        if (sj && sd && *sj <= *sd) return {true, i};
      }
    }
  }
  return {false, 0};
}

// The counts in now are the current ones and those in then the candidate's, so a smaller then is
// an improvement.
std::optional<std::string_view> licence(const faults::Faults& now, const faults::Faults& then,
                                        const context::Scope& scope) {
  std::optional<std::string_view> found;
  faults::applicable_lines_iter(scope, [&](std::string_view line) {
    const faults::Authority a = faults::authority(line, scope);
    if (a.cls >= 2 && a.hard_kind == 0 && then.get(line) < now.get(line)) {
      found = line;
      return false;
    }
    return true;
  });
  return found;
}

// The window reaches two onsets either side of i, one more than in refuses: i = 1 gives onsets 0
// to 3 in a long tune. The tune must not be empty, or size() - 1 wraps.
bool leap_recovery(const model::SongView& song, std::span<const Part> current, std::span<const Part> candidate,
                   const context::Scope& scope, std::size_t i) {
  const std::vector<std::string_view> lines = faults::applicable_lines(scope);
  if (std::find(lines.begin(), lines.end(), "leapsLargeNoDirectionChange") == lines.end()) return false;
  const std::size_t last = song.tune.size() - 1;
  const std::size_t first = i >= 2 ? i - 2 : 0;
  const std::size_t end = std::min(i + 2, last);
  return census(song, candidate, scope, first, end).leapsLargeNoDirectionChange <
         census(song, current, scope, first, end).leapsLargeNoDirectionChange;
}

bool refuses(const model::SongView& song, QuartalRun& run, std::span<const Part> current,
             std::span<const Part> candidate, std::span<const NoteMove> moves, const context::Scope& scope) {
  const auto [crossed, i] = run.crossed_onset(song.tune, candidate, moves);
  if (!crossed) return false;
  const std::size_t first = i >= 1 ? i - 1 : 0;
  const std::size_t last = std::min(i + 1, song.tune.size() - 1);
  // The leap census runs only when no licence is found. A new crossing raises exactly one of the
  // two tallies.
  if (licence(census(song, current, scope, first, last), census(song, candidate, scope, first, last), scope) ||
      leap_recovery(song, current, candidate, scope, i)) {
    ++run.licensed;
    return false;
  }
  ++run.refused;
  return true;
}

}  // namespace harmony_core::engine::voice_leading_stage::quartal
