/*
 * Records what the song's h1, m3 and tag checks already report for the parts a run starts from,
 * and refuses candidates in which they would report something more. confirmed_caps builds the
 * record; confirmed_refused and the cheaper confirmed_prefiltered then read it for a candidate and
 * the moves that led to it. Entries are found by part and note index, so a candidate has to keep
 * the note layout of the parts the record was built from. For h1 both tests visit only the onsets
 * that h1_reached_times finds around the moved notes, and both ask h1_prefilter_at.
 */
#include "stage/confirmed_caps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::rules {

namespace {

using confirmed::Joined;

double real_class(double p) { return std::fmod(std::fmod(p, 12.0) + 12.0, 12.0); }

bool exists(std::span<const Part> parts, const NoteMove& m) {
  return m.part < parts.size() && m.note < parts[m.part].size();
}

// Two above the highest tune note that overlaps or merely touches n. For a note from 4 to 6, a
// tune note from 2 to 4 at pitch 67 and one from 4 to 6 at 64 give 69, because the end at 4 still
// counts.
double floor_for(const confirmed::ConfirmedSong& song, const model::StageNote& n) {
  if (song.tune.empty()) return 62;
  std::optional<double> high;
  for (const model::TuneNote& t : song.tune) {
    if (t.start <= n.start + n.duration + 1e-6 && t.start + t.duration >= n.start - 1e-6) {
      high = high ? std::max(*high, t.pitch) : t.pitch;
    }
  }
  if (high) return *high + 2;
  // With no tune note in contact, the one whose start or end lies closest to the start of n
  // decides. The strict comparison keeps the earlier list entry on a tie, and a distance that is
  // NaN is passed over.
  std::optional<std::size_t> nearest;
  double best = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < song.tune.size(); ++i) {
    const model::TuneNote& t = song.tune[i];
    const double d = std::min(std::fabs(t.start - n.start), std::fabs(t.start + t.duration - n.start));
    if (std::isnan(d)) continue;
    if (!nearest || d < best) {
      nearest = i;
      best = d;
    }
  }
  return nearest ? song.tune[*nearest].pitch + 2 : 62;
}

}  // namespace

std::optional<ConfirmedCaps> confirmed_caps(std::shared_ptr<const confirmed::ConfirmedSong> song,
                                            std::span<const Part> parts) {
  // song must not be null. None is returned when no check is switched on, so a caller can tell
  // that there is nothing to test.
  if (!song->h1 && song->tags.empty() && !song->m3) return std::nullopt;
  ConfirmedCaps caps;
  std::size_t longest = 0;
  for (const Part& p : parts) longest = std::max(longest, p.size());
  caps.bits.assign(longest, 0);
  // eval takes an inclusive last index, so longest - 1 would wrap round if no part had a note.
  if (longest >= 1) {
    for (const Joined tag : song->tags) {
      const std::vector<bool> changed = song->eval(tag, parts, 0, longest - 1);
      for (std::size_t i = 0; i < changed.size() && i < longest; ++i) {
        if (changed[i]) caps.bits[i] = static_cast<std::uint16_t>(caps.bits[i] | confirmed::bit(tag));
      }
    }
  }
  if (song->h1) caps.h1_whole = song->h1_rerun_whole(parts);
  if (song->m3) {
    caps.m3_absent = song->m3_whole(parts);
    for (const Part& part : parts) {
      caps.m3_heard.push_back(song->sounding_notes(part));
      caps.m3_lengths.push_back(part.size());
    }
  }
  if (song->h1) {
    caps.h1_floor.resize(parts.size());
    caps.h1_group.resize(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
      for (const model::StageNote& n : parts[p]) {
        caps.h1_floor[p].push_back(floor_for(*song, n));
        // The group holds one note per part with the same start and duration as n, in part order.
        // Notes that sound together as one chord therefore get equal groups, which h1_prefilter_at
        // uses to test a chord once. A single part without a match leaves the entry empty.
        std::vector<NoteRef> group;
        bool complete = true;
        for (std::size_t q = 0; q < parts.size() && complete; ++q) {
          const auto it = std::find_if(parts[q].begin(), parts[q].end(), [&](const model::StageNote& o) {
            return std::fabs(o.start - n.start) < 1e-6 && std::fabs(o.duration - n.duration) < 1e-6;
          });
          if (it == parts[q].end()) complete = false;
          else group.emplace_back(q, static_cast<std::size_t>(it - parts[q].begin()));
        }
        caps.h1_group[p].push_back(complete ? std::optional<std::vector<NoteRef>>(group) : std::nullopt);
      }
    }
  }
  // Moved last, since the steps above still read through song.
  caps.song = std::move(song);
  return caps;
}

// The distinct onsets, in any part, that fall within the time of a moved note. The end is
// excluded: a moved note from 2 to 4 reaches onsets at 2 and 3 but not at 4. The binary search
// needs each part's notes in order of start.
std::vector<double> h1_reached_times(std::span<const Part> parts, std::span<const NoteMove> moves) {
  std::vector<double> times;
  for (const NoteMove& m : moves) {
    if (!exists(parts, m)) continue;
    const double b = parts[m.part][m.note].start;
    const double d = parts[m.part][m.note].duration;
    for (const Part& part : parts) {
      auto it = std::partition_point(part.begin(), part.end(),
                                     [&](const model::StageNote& n) { return n.start < b - 1e-6; });
      for (; it != part.end() && it->start < b + d - 1e-6; ++it) {
        const double s = it->start;
        if (std::none_of(times.begin(), times.end(), [&](double x) { return std::fabs(x - s) < 1e-6; })) {
          times.push_back(s);
        }
      }
    }
  }
  return times;
}

// True when the notes starting at x already show that h1 would change them: one lies under its
// floor, or a three-note group differs from the close stack built on its pitch classes. False
// settles nothing, and confirmed_refused then runs the full check.
bool h1_prefilter_at(const ConfirmedCaps& caps, std::span<const Part> candidate, double x) {
  std::vector<NoteRef> at;
  for (std::size_t p = 0; p < candidate.size(); ++p) {
    for (std::size_t k = 0; k < candidate[p].size(); ++k) {
      if (std::fabs(candidate[p][k].start - x) < 1e-6) at.emplace_back(p, k);
    }
  }
  const auto table = [&](const auto& t, const NoteRef& r) -> const auto& {
    if (r.first >= t.size() || r.second >= t[r.first].size()) tsr::panic("a confirmed-pass cap outside its table");
    return t[r.first][r.second];
  };
  // A note that h1_whole marks ends the test before any floor is read, so such an onset is left to
  // the full check.
  for (const NoteRef& r : at) {
    if (r.first < caps.h1_whole.size() && r.second < caps.h1_whole[r.first].size() && caps.h1_whole[r.first][r.second]) {
      return false;
    }
  }
  for (const NoteRef& r : at) {
    if (candidate[r.first][r.second].pitch < table(caps.h1_floor, r)) return true;
  }
  std::vector<std::vector<NoteRef>> seen;
  for (const NoteRef& r : at) {
    const auto& group = table(caps.h1_group, r);
    if (!group || group->size() != 3) continue;
    // Each member of a chord carries the same group, so without this the same stack would be built
    // up to three times.
    if (std::find(seen.begin(), seen.end(), *group) != seen.end()) continue;
    seen.push_back(*group);
    std::vector<double> pitches;
    for (const NoteRef& g : *group) {
      if (g.first >= candidate.size() || g.second >= candidate[g.first].size()) {
        tsr::panic("a confirmed-pass group outside the parts");
      }
      pitches.push_back(candidate[g.first][g.second].pitch);
    }
    std::vector<double> classes;
    for (const double p : pitches) {
      const double c = real_class(p);
      if (std::none_of(classes.begin(), classes.end(), [&](double y) { return std::fabs(y - c) < 1e-9; })) {
        classes.push_back(c);
      }
    }
    std::vector<double> stack = confirmed::close_stack(classes, 3, table(caps.h1_floor, r));
    // Both sides are sorted so that only the pitches count, not which part sings which.
    std::sort(stack.begin(), stack.end());
    std::sort(pitches.begin(), pitches.end());
    if (stack != pitches) return true;
  }
  return false;
}

bool confirmed_refused(const ConfirmedCaps& caps, std::span<const Part> candidate, std::span<const NoteMove> moves) {
  const confirmed::ConfirmedSong& song = *caps.song;
  if (song.h1) {
    // The prefilter comes first because it can refuse without the full h1 computation. In the full
    // result a moved note counts only if h1_whole does not already mark it.
    for (const double x : h1_reached_times(candidate, moves)) {
      if (h1_prefilter_at(caps, candidate, x)) return true;
      for (const auto& [p, k, moved] : song.h1_moves_at_time(candidate, x)) {
        const bool whole = p < caps.h1_whole.size() && k < caps.h1_whole[p].size() && caps.h1_whole[p][k];
        if (moved && !whole) return true;
      }
    }
  }
  if (song.m3 && !moves.empty()) {
    // Parts of the caps' note counts sound the notes the caps recorded.
    const bool heard = caps.m3_lengths.size() == candidate.size() && caps.m3_heard.size() == candidate.size() &&
                       std::equal(caps.m3_lengths.begin(), caps.m3_lengths.end(), candidate.begin(),
                                  [](std::size_t n, const Part& part) { return part.size() == n; });
    for (const NoteMove& m : moves) {
      if (!exists(candidate, m)) continue;
      for (const std::size_t d : song.onsets_sounding(candidate[m.part][m.note])) {
        // Tune notes already marked absent in the starting parts cannot cause a refusal.
        if (d >= caps.m3_absent.size() || caps.m3_absent[d]) continue;
        if (heard ? song.m3_absent_heard(candidate, d, caps.m3_heard) : song.m3_absent_at(candidate, d)) return true;
      }
    }
  }
  for (const Joined tag : song.tags) {
    std::vector<std::size_t> columns;
    for (const NoteMove& m : moves) {
      // reach gives an inclusive range of note indices. Ranges of neighbouring moves may overlap,
      // so the columns are sorted and made unique before any_broken sees them.
      const auto [first, last] = song.reach(tag, m.note);
      for (std::size_t i = first; i <= last; ++i) columns.push_back(i);
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    if (song.any_broken(tag, candidate, columns, caps.bits)) return true;
  }
  return false;
}

// Runs only the h1 prefilter. True implies that confirmed_refused is true as well; false does not
// mean the candidate is accepted.
bool confirmed_prefiltered(const ConfirmedCaps& caps, std::span<const Part> candidate,
                           std::span<const NoteMove> moves) {
  if (!caps.song->h1) return false;
  for (const double x : h1_reached_times(candidate, moves)) {
    if (h1_prefilter_at(caps, candidate, x)) return true;
  }
  return false;
}

}  // namespace harmony_core::engine::voice_leading_stage::rules
