/*
 * Records the pitch of the parts at the tune onsets when a search run begins, then turns down
 * candidates that reverse two parts at a forbidden onset. for_run takes the forbidden set from the
 * crossing guard and fills the tables. refuses matches the start of a moved note to an onset,
 * reads the candidate's pitches there and hands them to refuses_at, which compares them with the
 * record.
 */
#include "stage/forbid_run.hpp"

#include <cmath>

#include "stage/crossing_guard.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::rules {

namespace {

std::optional<double> pitch_at(const model::Part& part, double t) {
  const auto k = crossing_guard::sounding_note(part, t);
  if (!k) return std::nullopt;
  return part[*k].pitch;
}

}  // namespace

std::optional<ForbidRun> ForbidRun::for_run(std::span<const double> onsets, std::span<const model::Part> parts) {
  const std::optional<std::set<std::size_t>> set = crossing_guard::forbidden();
  if (!set) return std::nullopt;
  ForbidRun r;
  r.onsets.assign(onsets.begin(), onsets.end());
  r.forbidden.assign(onsets.size(), false);
  for (const std::size_t k : *set) {
    // An index past the last onset is dropped, so the flags stay as long as onsets.
    if (k < onsets.size()) r.forbidden[k] = true;
  }
  r.pitches.assign(parts.size(), std::vector<std::optional<double>>(onsets.size()));
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (std::size_t k = 0; k < onsets.size(); ++k) r.pitches[p][k] = pitch_at(parts[p], onsets[k]);
  }
  if (crossing_guard::proper_order()) {
    std::vector<std::vector<Proper>> table(parts.size(), std::vector<Proper>(parts.size(), Proper::Undecided));
    for (std::size_t p = 0; p < parts.size(); ++p) {
      for (std::size_t q = 0; q < parts.size(); ++q) {
        if (p == q) continue;
        // The first onset where both parts sound more than 1e-6 apart settles the pair. If there
        // is none it stays Undecided, and refuses_at then grants it no exception.
        for (std::size_t k = 0; k < onsets.size(); ++k) {
          const auto& a = r.pitches[p][k];
          const auto& b = r.pitches[q][k];
          if (a && b && std::fabs(*a - *b) > 1e-6) {
            table[p][q] = *a > *b ? Proper::Above : Proper::Below;
            break;
          }
        }
      }
    }
    r.proper = std::move(table);
  }
  return r;
}

bool ForbidRun::refuses_at(std::size_t k, std::span<const std::optional<double>> c) const {
  if (k >= onsets.size() || !forbidden[k]) return false;
  const std::size_t n = std::min(pitches.size(), c.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const auto& si = pitches[i][k];
      const auto& sj = pitches[j][k];
      if (!si || !sj || !c[i] || !c[j]) continue;
      // Only a strict reversal counts. With 60 and 64 stored for i and j, a candidate of 65 and 64
      // is refused, while 64 and 64 passes as a unison.
      if (!(*sj > *si + 1e-6 && *c[i] > *c[j] + 1e-6)) continue;
      if (proper && (*proper)[i][j] == Proper::Above) continue;
      return true;
    }
  }
  return false;
}

bool ForbidRun::refuses(std::span<const model::NoteMove> moves, std::span<const model::Part> candidate) const {
  if (moves.empty() || onsets.empty()) return false;
  for (const model::NoteMove& m : moves) {
    if (m.part >= candidate.size() || m.note >= candidate[m.part].size()) tsr::panic("a note move outside the parts");
    const double s = candidate[m.part][m.note].start;
    std::optional<std::size_t> k;
    for (std::size_t o = 0; o < onsets.size(); ++o) {
      if (std::fabs(onsets[o] - s) < 1e-6) {
        k = o;
        break;
      }
    }
    // A note that starts on no tune onset is not tested.
    if (!k) continue;
    std::vector<std::optional<double>> vertical;
    for (const model::Part& part : candidate) vertical.push_back(pitch_at(part, s));
    if (refuses_at(*k, vertical)) return true;
  }
  return false;
}

bool ForbidRun::onset_of(double t) const {
  for (const double o : onsets) {
    if (std::fabs(o - t) < 1e-6) return true;
  }
  return false;
}

}  // namespace harmony_core::engine::voice_leading_stage::rules
