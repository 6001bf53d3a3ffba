/*
 * Compares drawn stems with the direction the staff calls for. For each staff of each bar, check
 * counts the voices that have at least one note and picks one of two paths: with two or more, the
 * voice's place alone decides; with exactly one, the notes' distance from the middle line decides,
 * event by event or beam by beam. A staff with rests only gives no finding.
 */
#include "check/stems.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace notation_core::check::stems {

namespace {

using model::Event;
using model::Stem;

// Callers rely on this being true before they dereference e.stem. Rests, whole notes and events
// with no drawn stem are exempt.
bool takes_a_stem_rule(const Event& e) { return !e.rest && e.duration.base != model::Base::Whole && e.stem; }

// A voice of rests doesn't count, so a staff whose second voice only rests is still judged as a
// single voice.
bool is_sounding(const model::Voice& voice) {
  return std::any_of(voice.events.begin(), voice.events.end(), [](const Event& e) { return !e.rest; });
}

std::string stems_go(Stem s) { return std::string(model::name_of(s)); }

// S4: with two or more sounding voices the upper one's stems go up, every
// other one's down.
void check_voices(const model::Bar& bar, std::size_t s, const model::Staff& staff,
                  const std::vector<std::size_t>& sounding, std::vector<Finding>& out) {
  for (const std::size_t v : sounding) {
    // The caller lists the voices in ascending order, so the front is the first one that sounds.
    // If voice 0 rests while 1 and 2 sound, voice 1 goes up and voice 2 down.
    const Stem required = v == sounding.front() ? Stem::Up : Stem::Down;
    const auto& events = staff.voices[v].events;
    for (std::size_t j = 0; j < events.size(); ++j) {
      if (!takes_a_stem_rule(events[j]) || *events[j].stem == required) continue;
      out.push_back(finding("S4", Severity::Error, bar, s, v, j,
                            "with two voices on the staff, this voice's stems go " + stems_go(required)));
    }
  }
}

// S1 on unbeamed events and S3 on beams of the staff's only sounding voice.
void check_single_voice(const model::Bar& bar, std::size_t s, const model::Staff& staff, std::size_t v,
                        std::vector<Finding>& out) {
  const model::Voice& voice = staff.voices[v];
  const auto& events = voice.events;
  const int middle = middle_line(staff.clef);
  const std::vector<std::optional<std::size_t>> beam_of = first_beams(voice);
  auto beamed = [&](std::size_t j) { return beam_of[j].has_value(); };

  for (std::size_t j = 0; j < events.size(); ++j) {
    if (!takes_a_stem_rule(events[j]) || beamed(j)) continue;
    std::vector<int> positions;
    append_positions(events[j].notes, positions);
    // Empty when either direction will do. Under a treble clef (middle 34), a chord at 30 and 36
    // lies 4 below and 2 above, so the stem goes up.
    const auto required = direction(positions, middle);
    if (required && *required != *events[j].stem) {
      out.push_back(finding("S1", Severity::Error, bar, s, v, j, "this stem should go " + stems_go(*required)));
    }
  }

  for (const auto& beam : voice.beams) {
    std::vector<std::size_t> members;
    for (const std::uint64_t m : beam) {
      if (m < events.size() && !events[m].rest) members.push_back(static_cast<std::size_t>(m));
    }
    std::vector<Stem> drawn;
    for (const std::size_t m : members) {
      if (events[m].stem) drawn.push_back(*events[m].stem);
    }
    // A beam that passes this has at least one member, so beam.front() and drawn.front() below
    // exist.
    if (drawn.empty()) continue;
    const std::size_t first = static_cast<std::size_t>(beam.front());
    if (std::any_of(drawn.begin(), drawn.end(), [&](Stem d) { return d != drawn.front(); })) {
      out.push_back(finding("S3", Severity::Error, bar, s, v, first, "a beamed group shares one stem direction"));
      // Mixed stems leave no single direction to compare with the notes, so the second S3 test is
      // skipped.
      continue;
    }
    std::vector<int> positions;
    // The notes of all members are pooled, so the farthest one decides for the whole beam:
    // positions 35, 36 and 29 around 34 put every stem up.
    for (const std::size_t m : members) append_positions(events[m].notes, positions);
    const auto required = direction(positions, middle);
    if (required && *required != drawn.front()) {
      out.push_back(finding("S3", Severity::Convention, bar, s, v, first,
                            "the note farthest from the middle line puts this beam's stems " + stems_go(*required)));
    }
  }
}

}  // namespace

void check(const model::DrawnScore& score, std::vector<Finding>& findings) {
  for (const model::Bar& bar : score.bars) {
    for (std::size_t s = 0; s < bar.staves.size(); ++s) {
      const model::Staff& staff = bar.staves[s];
      std::vector<std::size_t> sounding;
      for (std::size_t v = 0; v < staff.voices.size(); ++v) {
        if (is_sounding(staff.voices[v])) sounding.push_back(v);
      }
      if (sounding.size() >= 2) check_voices(bar, s, staff, sounding, findings);
      else if (sounding.size() == 1) check_single_voice(bar, s, staff, sounding.front(), findings);
    }
  }
}

}  // namespace notation_core::check::stems
