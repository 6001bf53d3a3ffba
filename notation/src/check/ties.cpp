/*
 * Follows each tie from the note that starts it to the place where that note ends, and looks there
 * for a note that takes it over. check works out the landing place once per event, in the same bar
 * or at the start of the next, and continuation searches that staff for each tied note. Nothing is
 * reported for ties that only have an end.
 */
#include "check/ties.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "model/pitch.hpp"
#include "model/time.hpp"

namespace notation_core::check::ties {

namespace {

// Letter case doesn't matter, but spelling does: G sharp and A flat in one octave are different
// pitches here.
bool same_pitch(const model::Note& a, const model::Note& b) {
  return pitch::upper(a.step.code) == pitch::upper(b.step.code) && a.alter == b.alter && a.octave == b.octave;
}

// Where a tie lands: a staff of a bar at a time, across a line break or not.
struct Landing {
  // Points into the score being checked, so a Landing must not outlive it.
  const model::Staff* staff;
  std::uint64_t time;
  bool line_break;
};

// The first note, in voice, event and note order, that ends a tie on the
// tied note's pitch at the landing time.
const model::Note* continuation(const Landing& at, const model::Note& tied) {
  // All voices of the staff are searched, so a tie may continue in another voice. The onset must
  // match the landing time to the tick.
  for (const model::Voice& voice : at.staff->voices) {
    for (const model::Event& e : voice.events) {
      if (e.onset != at.time) continue;
      for (const model::Note& n : e.notes) {
        if (n.tieEnd && same_pitch(n, tied)) return &n;
      }
    }
  }
  return nullptr;
}

}  // namespace

void check(const model::DrawnScore& score, std::vector<Finding>& findings) {
  const auto& bars = score.bars;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const model::Bar& bar = bars[i];
    for (std::size_t s = 0; s < bar.staves.size(); ++s) {
      const auto& voices = bar.staves[s].voices;
      for (std::size_t v = 0; v < voices.size(); ++v) {
        const auto& events = voices[v].events;
        for (std::size_t j = 0; j < events.size(); ++j) {
          const model::Event& e = events[j];
          const auto length = time::ticks(e, score.ticksPerQuarter);
          if (!length) continue;
          const std::uint64_t end = std::uint64_t{e.onset} + *length;
          std::optional<Landing> landing;
          // In a bar of 1920 ticks, a quarter at 960 ends at 1440 and lands in the same bar; one
          // at 1440 ends at 1920 and lands at 0 in the next, on the staff with the same index.
          // Without such a bar or staff, landing stays empty and T1 follows.
          if (end < bar.length) {
            landing = Landing{&bar.staves[s], end, false};
          } else if (i + 1 < bars.size() && s < bars[i + 1].staves.size()) {
            landing = Landing{&bars[i + 1].staves[s], 0, bars[i + 1].systemStart};
          }
          for (const model::Note& n : e.notes) {
            if (!n.tieStart) continue;
            const std::string name = n.step.text() + std::to_string(n.octave);
            const model::Note* next = landing ? continuation(*landing, n) : nullptr;
            if (next == nullptr) {
              findings.push_back(finding("T1", Severity::Error, bar, s, v, j,
                                         name + " is held, but the next note doesn't continue it"));
              continue;
            }
            if (!n.tieDrawn) {
              findings.push_back(
                  finding("T2", Severity::Error, bar, s, v, j, name + " is held, but no tie is drawn from it"));
            }
            // landing has a value here because next was found through it. T2 and T3 are
            // independent, so one tie can get both.
            if (landing->line_break && !next->tieEndDrawn) {
              findings.push_back(finding("T3", Severity::Error, bar, s, v, j,
                                         "this tie crosses a line break; the next line needs its second half"));
            }
          }
        }
      }
    }
  }
}

}  // namespace notation_core::check::ties
