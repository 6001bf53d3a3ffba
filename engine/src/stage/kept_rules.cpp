#include "stage/kept_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "song/onsets.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::rules {

namespace {

std::optional<std::size_t> sounding(const Part& part, double t) {
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < part.size(); ++k) {
    if (part[k].start <= t && t < part[k].start + part[k].duration && (!best || part[k].start > part[*best].start)) {
      best = k;
    }
  }
  return best;
}

const model::StageNote& note_of(std::span<const Part> parts, const NoteMove& m) {
  if (m.part >= parts.size() || m.note >= parts[m.part].size()) tsr::panic("a note move outside the parts");
  return parts[m.part][m.note];
}

struct Sides {
  std::size_t silent = 0;
  std::size_t above = 0;
  std::size_t below = 0;
  std::size_t level = 0;
};

template <class PitchAt>
Sides sides_of(std::size_t parts, double tune, PitchAt&& pitch_at) {
  Sides s;
  for (std::size_t p = 0; p < parts; ++p) {
    const std::optional<double> x = pitch_at(p);
    if (!x) ++s.silent;
    else if (*x > tune) ++s.above;
    else if (*x < tune) ++s.below;
    else ++s.level;
  }
  return s;
}

// Every part sounds, none level with the tune, `above` above it and `below` below.
bool splits(const Sides& s, std::size_t above, std::size_t below) {
  return s.silent == 0 && s.level == 0 && s.above == above && s.below == below;
}

std::int64_t time_key(double x) { return tsr::saturating_cast<std::int64_t>(std::round(x / 1e-6)); }

// The onsets a note covers, in order; over a rising tune they are the run
// between the first that passes the lower test and the first that fails the
// upper one.
std::vector<std::size_t> covered_onsets(std::span<const TuneNote> tune, const model::StageNote& note,
                                        bool tune_rising = false) {
  std::vector<std::size_t> out;
  if (tune_rising) {
    const auto from = std::partition_point(tune.begin(), tune.end(),
                                           [&](const TuneNote& t) { return !(note.start <= t.start + 1e-9); });
    const auto to = std::partition_point(
        from, tune.end(), [&](const TuneNote& t) { return t.start + 1e-9 < note.start + note.duration; });
    for (auto it = from; it < to; ++it) out.push_back(static_cast<std::size_t>(it - tune.begin()));
    return out;
  }
  for (std::size_t d = 0; d < tune.size(); ++d) {
    if (note.start <= tune[d].start + 1e-9 && tune[d].start + 1e-9 < note.start + note.duration) out.push_back(d);
  }
  return out;
}

}  // namespace

std::optional<FinalCaps> final_caps(std::span<const TuneNote> tune, std::span<const std::int64_t> tones,
                                    std::span<const Part> parts) {
  if (tune.empty()) return std::nullopt;
  FinalCaps caps;
  caps.tones.assign(tones.begin(), tones.end());
  const double last = tune.back().start;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (std::size_t k = 0; k < parts[p].size(); ++k) {
      const model::StageNote& n = parts[p][k];
      if (std::fabs(n.start - last) < 1e-9 && std::find(tones.begin(), tones.end(), model::pc(n.pitch)) != tones.end()) {
        caps.cells.emplace_back(p, k);
      }
    }
  }
  caps.lowest_note = std::numeric_limits<std::size_t>::max();
  for (const auto& cell : caps.cells) caps.lowest_note = std::min(caps.lowest_note, cell.second);
  return caps;
}

bool final_refused(const FinalCaps& caps, std::span<const NoteMove> moves) {
  for (const NoteMove& m : moves) {
    if (m.note < caps.lowest_note) continue;
    const bool cell = std::find(caps.cells.begin(), caps.cells.end(), std::pair{m.part, m.note}) != caps.cells.end();
    if (cell && std::find(caps.tones.begin(), caps.tones.end(), model::pc(m.pitch)) == caps.tones.end()) return true;
  }
  return false;
}

bool onset_matches(std::span<const TuneNote> tune, std::span<const Part> parts, std::size_t i, std::size_t above,
                   std::size_t below) {
  const double t = tune[i].start + 1e-9;
  const Sides s = sides_of(parts.size(), tune[i].pitch, [&](std::size_t p) -> std::optional<double> {
    const auto k = sounding(parts[p], t);
    if (!k) return std::nullopt;
    return parts[p][*k].pitch;
  });
  return splits(s, above, below);
}

SplitCaps split_caps(std::span<const TuneNote> tune, std::span<const Part> parts, std::size_t part_count,
                     std::size_t parts_above) {
  if (parts.size() != part_count) tsr::panic("the engine split: the geometry's parts are the stage input's");
  SplitCaps caps;
  caps.above = parts_above;
  caps.below = part_count > parts_above ? part_count - parts_above : 0;
  // Each part's sounding note at each onset, found once for both tables.
  std::vector<std::vector<std::optional<std::size_t>>> heard(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (const TuneNote& t : tune) heard[p].push_back(sounding(parts[p], t.start + 1e-9));
  }
  for (std::size_t i = 0; i < tune.size(); ++i) {
    const Sides sides = sides_of(parts.size(), tune[i].pitch, [&](std::size_t p) -> std::optional<double> {
      if (!heard[p][i]) return std::nullopt;
      return parts[p][*heard[p][i]].pitch;
    });
    caps.matches.push_back(splits(sides, caps.above, caps.below));
  }
  caps.onsets.resize(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    caps.onsets[p].resize(parts[p].size());
    for (std::size_t i = 0; i < tune.size(); ++i) {
      if (caps.matches[i] && heard[p][i]) caps.onsets[p][*heard[p][i]].push_back(i);
    }
  }
  return caps;
}

bool split_refused(const SplitCaps& caps, const model::SongView& song, std::span<const Part> candidate,
                   std::span<const NoteMove> moves) {
  return split_refused(caps, song, candidate, moves, fitting_index(song, candidate));
}

namespace {

// Whether a candidate's move reaches an onset split at the start that it
// leaves unsplit; `pitch_at(p, i)` is part p's pitch heard at onset i, NaN
// for a silent part (a silent part and a NaN one both leave the onset
// unsplit, so one value serves both). Every move is checked to be the
// candidate's before the answer is given: the moves past the one that
// settles it are checked then.
template <class PitchAt>
bool split_broken(const SplitCaps& caps, std::span<const TuneNote> tune, std::span<const Part> candidate,
                  std::span<const NoteMove> moves, PitchAt&& pitch_at) {
  const std::size_t parts = candidate.size();
  // Moves of several parts at one onset reach it more than once; an onset
  // found still split is not examined again (past the first few, it is).
  std::array<std::size_t, 16> passed;
  std::size_t passed_count = 0;
  // Whether onset i is left unsplit.
  const auto unsplit = [&](std::size_t i) {
    // The onset stays split when every part sounds strictly above or
    // below the tune (a NaN counts as level) and `caps.above` are above;
    // the first silent or level part settles it.
    const double pitch = tune[i].pitch;
    std::size_t above = 0;
    for (std::size_t p = 0; p < parts; ++p) {
      const double x = pitch_at(p, i);
      if (x > pitch) ++above;
      else if (!(x < pitch)) return true;
    }
    return above != caps.above || parts - above != caps.below;
  };
  for (auto m = moves.begin(); m != moves.end(); ++m) {
    (void)note_of(candidate, *m);
    if (m->part >= caps.onsets.size() || m->note >= caps.onsets[m->part].size()) continue;
    for (const std::size_t i : caps.onsets[m->part][m->note]) {
      if (i >= tune.size()) continue;
      if (passed_count != 0 &&
          std::find(passed.begin(), passed.begin() + passed_count, i) != passed.begin() + passed_count) {
        continue;
      }
      if (unsplit(i)) {
        for (auto rest = m + 1; rest != moves.end(); ++rest) (void)note_of(candidate, *rest);
        return true;
      }
      if (passed_count < passed.size()) passed[passed_count++] = i;
    }
  }
  return false;
}

constexpr double kSilent = std::numeric_limits<double>::quiet_NaN();

}  // namespace

bool split_refused(const SplitCaps& caps, const model::SongView& song, std::span<const Part> candidate,
                   std::span<const NoteMove> moves, const context::OnsetIndex* index) {
  // The song's onset index, when it fits every part, names each part's
  // sounding note as `context::sounding_at` would.
  if (index != nullptr) {
    const auto* rows = index->sounding.data();
    return split_broken(caps, song.tune, candidate, moves, [&](std::size_t p, std::size_t i) {
      const std::optional<std::size_t>& k = rows[p][i];
      return k ? candidate[p][*k].pitch : kSilent;
    });
  }
  return split_broken(caps, song.tune, candidate, moves, [&](std::size_t p, std::size_t i) {
    const model::StageNote* n = context::sounding_at(song, candidate, p, i);
    return n != nullptr ? n->pitch : kSilent;
  });
}

bool respread_cell(std::string_view preset, std::optional<std::string_view> placement) {
  return preset == "basic-triads" && (placement == "both" || placement == "below");
}

namespace {

// Counts the low whole distances from 1 to 6 between the notes at index k
// of every two parts; stops with true as soon as a count passes `floor`
// (counts only grow, so that answers as counting all and comparing).
bool respread_count(std::span<const Part> parts, std::size_t k, RespreadCounts& counts,
                    const RespreadCounts* floor) {
  static constexpr std::array<double, 7> kUnder = {0, 64, 60, 48, 45, 43, 46};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (k >= parts[i].size()) continue;
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      if (k >= parts[j].size()) continue;
      const double lo = std::min(parts[i][k].pitch, parts[j][k].pitch);
      const double d = std::max(parts[i][k].pitch, parts[j][k].pitch) - lo;
      // Only whole distances from 1 to 6 count (truncation finds them).
      if (!(d >= 1 && d <= 6) || static_cast<double>(static_cast<int>(d)) != d) continue;
      const auto n = static_cast<std::size_t>(d);
      if (lo < kUnder[n]) {
        ++counts[n];
        if (floor != nullptr && counts[n] > (*floor)[n]) return true;
      }
    }
  }
  return false;
}

}  // namespace

RespreadCounts respread_counts_at(std::span<const Part> parts, std::size_t k) {
  RespreadCounts counts{};
  (void)respread_count(parts, k, counts, nullptr);
  return counts;
}

std::vector<RespreadCounts> respread_caps(std::span<const Part> parts) {
  std::size_t longest = 0;
  for (const Part& p : parts) longest = std::max(longest, p.size());
  std::vector<RespreadCounts> out;
  for (std::size_t k = 0; k < longest; ++k) out.push_back(respread_counts_at(parts, k));
  return out;
}

bool respread_refused(std::span<const RespreadCounts> floors, std::span<const Part> candidate,
                      std::span<const NoteMove> moves) {
  static constexpr RespreadCounts kNone{};
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const std::size_t k = moves[i].note;
    // Each note index is checked once.
    if (std::any_of(moves.begin(), moves.begin() + static_cast<std::ptrdiff_t>(i),
                    [&](const NoteMove& m) { return m.note == k; })) {
      continue;
    }
    RespreadCounts counts{};
    if (respread_count(candidate, k, counts, k < floors.size() ? &floors[k] : &kNone)) return true;
  }
  return false;
}

std::optional<GuaranteeCaps> guarantee_caps(std::span<const TuneNote> tune, std::span<const Part> parts,
                                            std::uint8_t classes, std::span<const guarantees::Plan> plans) {
  if (classes == 0) return std::nullopt;
  GuaranteeCaps caps;
  const guarantees::AlignmentScope alignment(tune, parts);
  for (std::size_t d = 0; d < tune.size(); ++d) {
    caps.at_input.push_back(guarantees::classes_at(tune, parts, plans, classes, d));
    caps.by_time[time_key(tune[d].start)].push_back(d);
  }
  caps.plans.assign(plans.begin(), plans.end());
  caps.classes = classes;
  caps.quick = guarantees::onset_classes(tune, caps.plans);
  caps.reach.resize(parts.size());
  const bool tune_rising = model::starts_rise(tune);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (const model::StageNote& note : parts[p]) {
      GuaranteeCaps::NoteReach r{note.start, note.duration, covered_onsets(tune, note, tune_rising), {}};
      if (const auto it = caps.by_time.find(time_key(note.start)); it != caps.by_time.end()) r.at_start = it->second;
      caps.reach[p].push_back(std::move(r));
    }
  }
  return caps;
}

bool guarantees_refused(const GuaranteeCaps& caps, const model::SongView& song, std::span<const Part> candidate,
                        std::span<const NoteMove> moves) {
  if (moves.empty()) return false;
  return guarantees_refused(caps, song, candidate, moves, fitting_index(song, candidate));
}

bool guarantees_refused(const GuaranteeCaps& caps, const model::SongView& song, std::span<const Part> candidate,
                        std::span<const NoteMove> moves, const context::OnsetIndex* index) {
  if (moves.empty()) return false;
  const std::span<const TuneNote> tune = song.tune;
  // Each part's alignment from the song's onset index where it fits, else
  // from an alignment scope: one is installed here when none serves these
  // parts, and the call that follows finds it.
  if (index == nullptr && !guarantees::AlignmentScope::serves(tune, candidate)) {
    const guarantees::AlignmentScope alignment(tune, candidate);
    return guarantees_refused(caps, song, candidate, moves, index);
  }
  // The onsets to check; this thread's list keeps its capacity.
  thread_local std::vector<std::size_t> onsets;
  std::vector<std::size_t>& indices = onsets;
  indices.clear();
  for (const NoteMove& m : moves) {
    const model::StageNote& note = note_of(candidate, m);
    // What the note reached where the caps were taken, if it still starts
    // and lasts as it did there.
    const auto reach_of = [&]() -> const GuaranteeCaps::NoteReach* {
      if (m.part >= caps.reach.size() || m.note >= caps.reach[m.part].size()) return nullptr;
      const GuaranteeCaps::NoteReach& r = caps.reach[m.part][m.note];
      return r.start == note.start && r.duration == note.duration ? &r : nullptr;
    };
    if (index != nullptr ? static_cast<bool>(index->aligned[m.part])
                         : guarantees::AlignmentScope::aligned(tune, candidate[m.part])) {
      // Moves of several parts at one note reach one onset: it is listed once.
      if (indices.empty() || indices.back() != m.note) indices.push_back(m.note);
    } else if (const GuaranteeCaps::NoteReach* reach = reach_of()) {
      indices.insert(indices.end(), reach->covers.begin(), reach->covers.end());
    } else {
      // A part not paired note for note with the tune: the onsets its note covers.
      const std::vector<std::size_t> covers = covered_onsets(tune, note);
      indices.insert(indices.end(), covers.begin(), covers.end());
    }
    if ((caps.classes & guarantees::kTransparency) != 0 && !caps.by_time.empty()) {
      if (const GuaranteeCaps::NoteReach* reach = reach_of()) {
        indices.insert(indices.end(), reach->at_start.begin(), reach->at_start.end());
      } else if (const auto it = caps.by_time.find(time_key(note.start)); it != caps.by_time.end()) {
        indices.insert(indices.end(), it->second.begin(), it->second.end());
      }
    }
  }
  if (indices.size() > 1) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  }
  for (const std::size_t d : indices) {
    if (d >= tune.size()) continue;
    // Only the guarantees the start keeps at d can be lost there.
    const std::uint8_t before = d < caps.at_input.size() ? caps.at_input[d] : 0;
    const auto kept = static_cast<std::uint8_t>(caps.classes & ~before);
    if (kept != 0 && guarantees::breaks_any(song, candidate, caps.plans, caps.quick, kept, d, index)) return true;
  }
  return false;
}

std::optional<std::string_view> rank_exception(const faults::Faults& a, const faults::Faults& b,
                                               const context::Scope& scope) {
  std::optional<std::string_view> found;
  faults::applicable_lines_iter(scope, [&](std::string_view line) {
    if (faults::authority(line, scope).cls >= 2 && b.get(line) < a.get(line)) {
      found = line;
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace harmony_core::engine::voice_leading_stage::rules
