// The ordered lookups of the engraver answer as the plain scans over every
// note, chord or event that they replace, on ordered, overlapping,
// duplicated and not-a-number inputs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engrave/mod.hpp"

namespace {

using namespace notation_core::engrave;
using transcribe::WrittenEvent;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Slack for comparing beats, so that times apart only by rounding count as one moment.
constexpr double kTol = 0.000001;

// Notes of three source voices, out of order, with shared onsets, near-grid
// onsets, copies of one source, and values that are not numbers.
std::vector<SourceNote> mixed_notes(std::mt19937& rng, std::size_t count) {
  // The 1 stands twice and is drawn twice as often, which makes shared onsets likely. 0.95 and
  // 1.04 lie within 0.06 of 1, and -0.0 has to count as 0.
  const double onsets[] = {0, 0.25, 0.3, 0.95, 1, 1, 1.04, 1.5, 2, 2.2, 3, 3.999999, 4, 4.5, 5, kNaN, -0.0, 7.75};
  const double durations[] = {0.25, 0.5, 1, 1.5, 2, 3, 0.1, kNaN, kInf};
  std::vector<SourceNote> notes;
  for (std::size_t i = 0; i < count; ++i) {
    SourceNote n;
    n.onset = onsets[rng() % std::size(onsets)];
    n.duration = durations[rng() % std::size(durations)];
    n.pitch = rng() % 11 == 0 ? kNaN : static_cast<double>(48 + rng() % 30);
    n.source_voice = rng() % 3;
    // The i > 0 test keeps rng() % i from dividing by zero on the first note. Only the index is
    // copied and the voice is drawn on its own, so a copy may land in another voice.
    n.source_index = rng() % 7 == 0 && i > 0 ? notes[rng() % i].source_index : i;
    notes.push_back(n);
  }
  return notes;
}

// A note matches by its snapped onset or by its raw onset within 0.06, so the onset 0.95 answers
// to o = 1 on any grid. Comparisons with NaN are false, so a NaN onset or query matches nothing.
// The result keeps list order and points into the caller's vector.
std::vector<const SourceNote*> scan_at_onset(const std::vector<SourceNote>& notes, double o, double grid) {
  std::vector<const SourceNote*> out;
  for (const auto& n : notes)
    if (std::fabs(transcribe::snap(n.onset, grid) - o) <= kTol || std::fabs(n.onset - o) <= 0.06) out.push_back(&n);
  return out;
}

// Ties go opposite ways: >= keeps the last listed of the notes that share the latest earlier
// onset, while < keeps the first listed of those that share the earliest later one.
std::pair<const SourceNote*, const SourceNote*> scan_neighbours(const std::vector<SourceNote>& notes,
                                                                std::size_t voice, std::size_t index, double t) {
  const SourceNote* previous = nullptr;
  const SourceNote* next = nullptr;
  for (const auto& n : notes) {
    if (n.source_voice != voice || n.source_index == index) continue;
    if (n.onset < t - kTol && (!previous || n.onset >= previous->onset)) previous = &n;
    if (n.onset > t + kTol && (!next || n.onset < next->onset)) next = &n;
  }
  return {previous, next};
}

std::vector<const SourceNote*> scan_sounding_across(const std::vector<SourceNote>& notes, double s, double grid) {
  std::vector<std::size_t> voices;
  for (const auto& n : notes) voices.push_back(n.source_voice);
  std::sort(voices.begin(), voices.end());
  voices.erase(std::unique(voices.begin(), voices.end()), voices.end());
  const auto g = [&](double t) { return grid > 0 ? transcribe::snap(t, grid) : t; };
  std::vector<const SourceNote*> out;
  for (const std::size_t v : voices) {
    std::vector<const SourceNote*> line;
    for (const auto& n : notes)
      if (n.source_voice == v && std::isfinite(n.onset) && std::isfinite(n.duration)) line.push_back(&n);
    // Notes with NaN or infinite times are already left out, as a NaN onset would break the order
    // the sort relies on. Stability keeps list order among equal onsets, which settles which note
    // counts as the next one below.
    std::stable_sort(line.begin(), line.end(), [](const SourceNote* a, const SourceNote* b) { return a->onset < b->onset; });
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i]->onset > s + kTol) break;
      double end = g(line[i]->onset + line[i]->duration);
      // A following note that overlaps or leaves a gap of up to a quarter beat sets the end. On
      // grid 0.25, a note at 0 lasting 1.5 ends at 1 if the next starts at 1, and at 1.75 if it
      // starts there. Of notes sharing an onset, only the last can sound across s, as the others
      // end where they start.
      if (i + 1 < line.size() && g(line[i + 1]->onset) - end <= 0.250001) end = g(line[i + 1]->onset);
      if (g(line[i]->onset) < s - kTol && end > s + kTol) out.push_back(line[i]);
    }
  }
  return out;
}

// The note of the index standing where n stands in notes.
const SourceNote* mirror(const PartNotes& index, const std::vector<SourceNote>& notes, const SourceNote* n) {
  // Translates by position, which works only while all() lists the notes in the order they were
  // given.
  return n != nullptr ? index.all()[static_cast<std::size_t>(n - notes.data())] : nullptr;
}

TEST(EngraveLookups, PartNotesAnswerAsScans) {
  std::mt19937 rng(7);
  const double queries[] = {0, 0.25, 0.3, 1, 1.02, 1.5, 2.2, 2.25, 3, 4, 4.25, 4.5, 6, 7.75, 9, -0.0, kNaN};
  for (const double grid : {0.25, 0.5, 0.0, 1.0 / 3.0}) {
    for (const std::size_t count : {0u, 1u, 5u, 40u, 200u}) {
      const std::vector<SourceNote> notes = mixed_notes(rng, count);
      const PartNotes index(notes, grid);
      // Fatal on purpose: mirror() indexes all() with positions taken from notes.
      ASSERT_EQ(index.all().size(), notes.size());
      for (const double o : queries) {
        std::vector<const SourceNote*> expected;
        for (const SourceNote* n : scan_at_onset(notes, o, grid)) expected.push_back(mirror(index, notes, n));
        EXPECT_EQ(index.at_onset(o), expected) << "grid " << grid << " count " << count << " onset " << o;

        std::vector<const SourceNote*> sounding;
        index.each_sounding_across(o, [&](const SourceNote& n) { sounding.push_back(&n); });
        std::vector<const SourceNote*> across;
        for (const SourceNote* n : scan_sounding_across(notes, o, grid)) across.push_back(mirror(index, notes, n));
        EXPECT_EQ(sounding, across) << "grid " << grid << " count " << count << " start " << o;

        // Voices 0 to 2 occur in the notes; voice 3 asks about one that has none.
        for (std::size_t v = 0; v < 4; ++v) {
          // No note carries the index count + 3, so that query excludes nothing.
          for (const std::size_t at : {std::size_t{0}, count / 2, count + 3}) {
            const auto [p, n] = scan_neighbours(notes, v, at, o);
            const auto [ip, in] = index.neighbours(v, at, o);
            EXPECT_EQ(ip, mirror(index, notes, p)) << "previous at " << o;
            EXPECT_EQ(in, mirror(index, notes, n)) << "next at " << o;
          }
        }
      }
      for (const auto& n : notes) {
        // Of notes sharing voice and index the first listed must be found. The search cannot come
        // back empty, since n matches itself.
        const auto first = std::find_if(notes.begin(), notes.end(), [&](const SourceNote& m) {
          return m.source_voice == n.source_voice && m.source_index == n.source_index;
        });
        EXPECT_EQ(index.find(n.source_voice, n.source_index), mirror(index, notes, &*first));
      }
      EXPECT_EQ(index.find(9, 0), nullptr);
    }
  }
}

TEST(EngraveLookups, ChordTimelineFindsTheFirstListedChord) {
  std::mt19937 rng(11);
  const double times[] = {0, 0.5, 1, 2, 2, 3.5, 4, 8, kNaN, kInf, -1};
  for (const std::size_t count : {0u, 1u, 6u, 60u}) {
    std::vector<spell::Harmony> chords;
    for (std::size_t i = 0; i < count; ++i) {
      const double start = times[rng() % std::size(times)];
      // One chord in five gets an end drawn freely, which may lie before its start or be NaN; the
      // others last 0 to 3 beats, so chords without length occur too.
      const double end = rng() % 5 == 0 ? times[rng() % std::size(times)] : start + static_cast<double>(rng() % 4);
      chords.push_back(spell::Harmony{{0, 4, 7}, start, end, static_cast<std::int32_t>(i)});
    }
    const spell::ChordTimeline timeline(chords);
    // The times just under a beat probe the tolerance: 0.9999995 already belongs to a chord
    // starting at 1, and no longer to one ending there.
    for (const double t : {-2.0, -1.0, 0.0, 0.0000005, 0.9999995, 1.0, 2.5, 3.9999991, 4.0, 7.0, 100.0, kNaN}) {
      const spell::Harmony* expected = nullptr;
      for (const auto& c : chords) {
        if (c.start - kTol <= t && t < c.end - kTol) {
          expected = &c;
          break;
        }
      }
      const spell::Harmony* found = timeline.at(t);
      ASSERT_EQ(found == nullptr, expected == nullptr) << "count " << count << " at " << t;
      if (found != nullptr) {
        EXPECT_EQ(found - timeline.chords().data(), expected - chords.data()) << "at " << t;
      }
    }
  }
}

// The merge as a scan that removes each merged event from the list at once.
void merge_by_erasing(std::vector<WrittenEvent>& events, const meter::MeterInfo& m, double bar_beats) {
  // After an erase the loop still advances, so the event that moved into place j is next tried as
  // the middle of a triple, not as its end. The single pass has to reproduce this.
  for (std::size_t j = 2; j < events.size(); ++j) {
    const WrittenEvent* next = j + 1 < events.size() ? &events[j + 1] : nullptr;
    const auto merged = transcribe::syncopation_merge(events[j - 2], events[j - 1], events[j], next, m, bar_beats);
    if (!merged) continue;
    events[j - 1].notated = *merged;
    events[j - 1].duration = merged->beats;
    events[j - 1].tied_to = events[j].tied_to;
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(j));
  }
}

TEST(EngraveLookups, SyncopationMergeInOnePassMatchesErasing) {
  using rhythm::NoteValue;
  std::mt19937 rng(5);
  const meter::MeterInfo common = meter::MeterInfo::of("4/4");
  std::size_t merges = 0;
  for (int round = 0; round < 300; ++round) {
    // Eighths and quarters on the eighth grid of 4/4, often tied to the next event of the same note.
    std::vector<WrittenEvent> events;
    double at = 0;
    double onset = 0;
    while (at < 16) {
      WrittenEvent e;
      const int kind = static_cast<int>(rng() % 4);
      e.notated = kind == 0 ? Notated{0.5, std::nullopt, NoteValue::Eighth, 0}
                  : kind == 3 ? Notated{2.0, std::nullopt, NoteValue::Half, 0}
                              : Notated{1.0, std::nullopt, NoteValue::Quarter, 0};
      e.start = at;
      e.duration = e.notated.beats;
      e.bar = static_cast<std::int64_t>(std::floor(at / 4 + 1e-6));
      e.is_rest = rng() % 6 == 0;
      // A rest cuts the chain even when the event before it is marked tied_to, so tied_from is set
      // only on a note that continues one. Such a note keeps the onset of the chain's first event.
      const bool tied = !e.is_rest && !events.empty() && events.back().tied_to;
      if (!tied) onset = at;
      if (!e.is_rest) e.onset = onset;
      e.tied_from = tied;
      e.tied_to = !e.is_rest && rng() % 2 == 0;
      events.push_back(e);
      at += e.duration;
    }
    std::vector<WrittenEvent> expected = events;
    merge_by_erasing(expected, common, 4.0);
    std::vector<WrittenEvent> got = events;
    transcribe::merge_syncopations(got, common, 4.0);
    EXPECT_EQ(got, expected) << "round " << round;
    // Each merge removes exactly one event, so the drop in size counts the merges. The check after
    // the loop makes sure the rounds produced some.
    merges += events.size() - got.size();
  }
  EXPECT_GT(merges, 5u);
}

}  // namespace
