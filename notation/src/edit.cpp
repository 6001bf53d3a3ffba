/*
 * Applies one editing command to a copy of the request's tracks. edit tags each copied note with
 * its source index in from, reduces the selection to valid, distinct notes, measures the time they
 * span and passes both to the command's function, which rewrites reply.tracks. Scaling and
 * repeating also fill reply.selection with the notes' new indexes; deleting time and inserting a
 * bar act on every track and leave it empty. New notes go at the end of a track, not in time
 * order.
 */
#include "edit.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

namespace notation_core::edit {

namespace {

constexpr double kEps = 1e-6;
// Marks a source index from which no note in the track comes.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

using Track = std::vector<OutNote>;

// Rounds to the nearest integer, halves upward.
double round_half_up(double x) {
  const double f = std::floor(x);
  return x - f >= 0.5 ? f + 1 : f;
}

// The length a selected note counts for at the selection end: its duration on
// the grid, at least one grid step.
double effective_duration(double duration, double grid) {
  // With a grid of 0.25, a duration of 0.4 counts as 0.5, and 0.1 rounds to 0 and is raised to
  // 0.25.
  if (grid > 0) return std::fmax(grid, round_half_up(duration / grid) * grid);
  return std::fmax(grid, duration);
}

struct Span {
  double start = 0;
  double end = 0;
};

// Each reference must be valid, as edit ensures. Only the end follows the grid; the start is the
// earliest note's exact start.
Span selection_span(const std::vector<Track>& tracks, const std::vector<NoteRef>& selection, double grid) {
  Span span;
  bool first = true;
  for (const NoteRef& r : selection) {
    const OutNote& n = tracks[r.track][r.note];
    const double end = n.start + effective_duration(n.duration, grid);
    span.start = first ? n.start : std::fmin(span.start, n.start);
    span.end = first ? end : std::fmax(span.end, end);
    first = false;
  }
  return span;
}

// The distinct track indexes of the selection, ascending.
std::vector<std::size_t> touched_tracks(const std::vector<NoteRef>& selection) {
  std::vector<std::size_t> out;
  for (const NoteRef& r : selection) out.push_back(r.track);
  // std::unique drops only adjacent duplicates, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Clears room for the edited passage in one track: selected notes stay; an
// unselected note starting in [region_start, new_end - eps) is removed, or
// replaced by its part past new_end when it sounds beyond it.
Track clear_region(const Track& track, const std::vector<bool>& selected, double region_start, double new_end) {
  Track out;
  for (std::size_t i = 0; i < track.size(); ++i) {
    const OutNote& n = track[i];
    if (selected[i] || n.start < region_start || n.start >= new_end - kEps) {
      out.push_back(n);
      continue;
    }
    const double end = n.start + n.duration;
    // With new_end = 4, a note at 3 lasting 2 becomes a note at 4 lasting 1, still tagged with its
    // source.
    if (end > new_end + kEps) out.push_back(OutNote{n.from, n.pitch, new_end, end - new_end});
  }
  return out;
}

// References index the track as it was in the request, so this has to run before notes are removed
// from it.
std::vector<bool> selected_in(const Track& track, std::size_t t, const std::vector<NoteRef>& selection) {
  std::vector<bool> selected(track.size(), false);
  for (const NoteRef& r : selection) {
    if (r.track == t) selected[r.note] = true;
  }
  return selected;
}

void scale(Reply& reply, const std::vector<NoteRef>& selection, const Span& span, double factor) {
  for (const NoteRef& r : selection) {
    OutNote& n = reply.tracks[r.track][r.note];
    // Starts are scaled about the start of the span: with span.start = 4 and factor 2, a note at 6
    // moves to 8.
    n.start = span.start + (n.start - span.start) * factor;
    n.duration *= factor;
  }
  // Only growth can run into later notes. Halving leaves the freed time empty.
  if (factor > 1) {
    const double new_end = span.start + factor * (span.end - span.start);
    for (const std::size_t t : touched_tracks(selection)) {
      reply.tracks[t] = clear_region(reply.tracks[t], selected_in(reply.tracks[t], t, selection), span.start - kEps,
                                     new_end);
    }
  }
  // Re-find each selected note by where it came from: the first note of its
  // track that comes from it.
  std::vector<std::vector<std::size_t>> first_from(reply.tracks.size());
  for (const std::size_t t : touched_tracks(selection)) {
    const Track& track = reply.tracks[t];
    std::size_t sources = 0;
    for (const OutNote& n : track) sources = std::max(sources, n.from + 1);
    first_from[t].assign(sources, kNone);
    // Clearing may have shifted indexes, so notes are found again through from. Walking backward
    // lets the lowest index overwrite later ones.
    for (std::size_t i = track.size(); i-- > 0;) first_from[t][track[i].from] = i;
  }
  for (const NoteRef& r : selection) {
    const std::vector<std::size_t>& first = first_from[r.track];
    if (r.note < first.size() && first[r.note] != kNone) reply.selection.push_back(NoteRef{r.track, first[r.note]});
  }
}

void repeat(Reply& reply, const std::vector<NoteRef>& selection, const Span& span) {
  const double length = span.end - span.start;
  // Copies are taken before any track is cleared, while the references still match.
  std::vector<std::pair<std::size_t, OutNote>> copies;
  for (const NoteRef& r : selection) {
    OutNote copy = reply.tracks[r.track][r.note];
    copy.start += length;
    copies.emplace_back(r.track, copy);
  }
  for (const std::size_t t : touched_tracks(selection)) {
    reply.tracks[t] = clear_region(reply.tracks[t], selected_in(reply.tracks[t], t, selection), span.end - kEps,
                                   span.end + length);
  }
  for (const auto& [t, copy] : copies) {
    // The size before push_back is the copy's index, so the reply selects the copies, not the
    // originals.
    reply.selection.push_back(NoteRef{t, reply.tracks[t].size()});
    reply.tracks[t].push_back(copy);
  }
}

void delete_time(Reply& reply, const Span& span, double beat) {
  // Widens the cut to whole beats: with a beat of 1, a span from 1.25 to 2.5 cuts 1 to 3. kEps
  // keeps an end of 2.0000001 from taking in another beat.
  const double cut_start = beat > 0 ? std::floor(span.start / beat + kEps) * beat : span.start;
  const double widened = beat > 0 ? std::ceil(span.end / beat - kEps) * beat : span.end;
  const double cut_end = std::isnan(widened) ? cut_start + beat : std::fmax(cut_start + beat, widened);
  const double length = cut_end - cut_start;
  for (Track& track : reply.tracks) {
    Track kept;
    for (const OutNote& n : track) {
      if (n.start >= cut_start - kEps && n.start < cut_end - kEps) continue;
      kept.push_back(n);
    }
    for (OutNote& n : kept) {
      const double end = n.start + n.duration;
      if (n.start >= cut_end - kEps) {
        n.start -= length;
      } else if (end > cut_start + kEps) {
        // For a cut from 1 to 3, a note from 0 to 4 keeps the 2 beats outside it, and one from 0
        // to 2 is cut back to end at 1.
        n.duration = end > cut_end ? (end - length) - n.start : cut_start - n.start;
      }
    }
    track = std::move(kept);
  }
}

void insert_bar(Reply& reply, const Span& span, double bar) {
  const double bar_start = bar > 0 ? std::floor(span.start / bar + kEps) * bar : span.start;
  for (Track& track : reply.tracks) {
    Track tails;
    for (OutNote& n : track) {
      const double end = n.start + n.duration;
      if (n.start >= bar_start - kEps) {
        n.start += bar;
      } else if (end > bar_start + kEps) {
        n.duration = bar_start - n.start;
        // With bars of 4 and a gap put in at 4, a note from 3 to 5 is shortened to end at 4, and
        // its tail sounds from 8 to 9. Tails wait in their own list because growing track inside
        // the loop would invalidate n.
        tails.push_back(OutNote{n.from, n.pitch, bar_start + bar, end - bar_start});
      }
    }
    track.insert(track.end(), tails.begin(), tails.end());
  }
}

}  // namespace

Reply edit(const Request& request) {
  Reply reply;
  reply.tracks.reserve(request.tracks.size());
  for (const auto& track : request.tracks) {
    Track out;
    out.reserve(track.size());
    for (std::size_t i = 0; i < track.size(); ++i) {
      out.push_back(OutNote{i, track[i].pitch, track[i].start, track[i].duration});
    }
    reply.tracks.push_back(std::move(out));
  }

  // Pairs that point at a note, in request order, each note once.
  std::vector<NoteRef> selection;
  std::set<std::pair<std::size_t, std::size_t>> seen;
  for (const NoteRef& r : request.selection) {
    if (r.track >= request.tracks.size() || r.note >= request.tracks[r.track].size()) continue;
    if (seen.emplace(r.track, r.note).second) selection.push_back(r);
  }
  // Without a valid note there is no span to work on, so the tracks go back unchanged.
  if (selection.empty()) return reply;

  const Span span = selection_span(reply.tracks, selection, request.grid);
  switch (request.command) {
    case Command::Halve: scale(reply, selection, span, 0.5); break;
    case Command::Double: scale(reply, selection, span, 2.0); break;
    case Command::Repeat: repeat(reply, selection, span); break;
    case Command::DeleteTime: delete_time(reply, span, request.beat); break;
    case Command::InsertBar: insert_bar(reply, span, request.beatsPerBar); break;
  }
  return reply;
}

}  // namespace notation_core::edit
