/*
 * Judges the rhythm of the voices in three independent passes: durations and beats, beams, and
 * rests. Each pass walks bars, staves and voices and hands one voice at a time to a helper, which
 * gets tick lengths from lengths_of and appends findings to the caller's list. Events are placed
 * by integer division by a beat or group length, so a zero length is filtered out before it can be
 * a divisor. An event without a length is left out of the arithmetic.
 */
#include "check/rhythm.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "model/time.hpp"

namespace notation_core::check::rhythm {

namespace {

using model::Base;
using model::Event;
using model::Meter;

using Lengths = std::vector<std::optional<std::uint32_t>>;

bool is_four_four(const Meter& m) { return m.num == 4 && m.den == 4; }

bool starts_a_tie(const Event& e) {
  return std::any_of(e.notes.begin(), e.notes.end(), [](const model::Note& n) { return n.tieStart; });
}

// An undotted quarter without tuplet from which no tie starts.
bool is_plain_quarter(const Event& e) {
  return e.duration.base == Base::Quarter && e.duration.dots == 0 && !e.tuplet && !starts_a_tie(e);
}

// The end of the beat (or group) of length unit that contains tick t.
std::uint64_t next_boundary(std::uint64_t t, std::uint64_t unit) { return (t / unit + 1) * unit; }

// A note crossing the middle of a 4/4 bar (R4); nothing when it is one of
// the accepted shapes.
void check_middle(const model::Bar& bar, std::size_t s, std::size_t v, const std::vector<Event>& events,
                  std::size_t j, std::uint64_t q, std::vector<Finding>& out) {
  // Called only when the event starts before tick 2q and ends after it. With q = 480 the middle is
  // 960: a half note at 480 ends at 1440 and crosses it, an undotted half at 0 ends at 960 and
  // never gets here.
  const Event& e = events[j];
  const Base base = e.duration.base;
  const std::uint8_t dots = e.duration.dots;
  if (base == Base::Half && dots < 2 && e.onset == 0) return;
  // A dotted half on beat 2 needs just a plain quarter before it; an undotted one also needs a
  // plain quarter at 3q. With two dots or more the note goes on to the error at the end.
  if (base == Base::Half && dots < 2 && e.onset == q) {
    bool accepted = false;
    if (j > 0 && events[j - 1].onset == 0 && is_plain_quarter(events[j - 1])) {
      if (dots == 1) {
        accepted = true;
      } else if (j + 1 < events.size()) {
        const Event& next = events[j + 1];
        accepted = next.onset == 3 * q && is_plain_quarter(next);
      }
    }
    if (!accepted) {
      out.push_back(finding("R4", Severity::Convention, bar, s, v, j,
                            "a half note on beat 2 hides beat 3 (write two tied quarters)"));
    }
    return;
  }
  if (base == Base::Whole && e.onset == 0) return;
  out.push_back(
      finding("R4", Severity::Error, bar, s, v, j, "this note crosses the middle of the bar; split it with a tie at beat 3"));
}

void check_voice_rhythm(const model::DrawnScore& score, const model::Bar& bar, const Meter& meter, std::size_t s,
                        std::size_t v, const model::Voice& voice, std::vector<Finding>& out) {
  const auto& events = voice.events;
  // This exit comes before the arithmetic because a whole rest lasts 4q ticks and would fail the
  // sum in a shorter bar: 1920 against 1440 in 3/4 at q = 480.
  if (events.size() == 1 && events[0].rest && events[0].onset == 0 && events[0].duration.base == Base::Whole &&
      events[0].duration.dots == 0) {
    return;  // a whole-bar rest, in any meter
  }
  const Lengths lengths = lengths_of(voice, score.ticksPerQuarter);

  std::uint64_t expected = 0;
  for (std::size_t j = 0; j < events.size(); ++j) {
    if (!lengths[j]) {
      out.push_back(finding("R1", Severity::Error, bar, s, v, j, "a length that isn't a whole number of ticks"));
      // expected stays as it was, so the next event is measured from the end of the last one that
      // had a length.
      continue;
    }
    const std::uint64_t onset = events[j].onset;
    if (onset != expected) {
      const std::string where = "(expected onset " + std::to_string(expected) + ", found " + std::to_string(onset) + ")";
      out.push_back(finding("R1", Severity::Error, bar, s, v, j,
                            onset > expected ? "a gap before this event " + where : "an overlap at this event " + where));
    }
    // Goes on from the found onset, so one displaced event isn't reported again for all that
    // follow. If 480 was expected and a 480-tick event sits at 600, that is one gap, and the next
    // onset expected is 1080.
    expected = onset + *lengths[j];
  }
  if (!events.empty() && expected != bar.length) {
    out.push_back(finding("R1", Severity::Error, bar, s, v, std::nullopt,
                          "the voice adds up to " + std::to_string(expected) + " ticks; the bar is " +
                              std::to_string(bar.length)));
  }

  const std::uint64_t q = score.ticksPerQuarter;
  const auto beat = time::beat(meter.num, meter.den, score.ticksPerQuarter);
  const bool compound = model::is_compound(meter);
  for (std::size_t j = 0; j < events.size(); ++j) {
    const Event& e = events[j];
    if (!lengths[j] || e.rest || e.tuplet) continue;
    const std::uint64_t onset = e.onset;
    const std::uint64_t end = onset + *lengths[j];
    // A note across the middle of a 4/4 bar gets its verdict from R4 alone; it isn't tested for R5
    // even when R4 accepts it.
    if (is_four_four(meter) && onset < 2 * q && 2 * q < end) {
      check_middle(bar, s, v, events, j, q, out);
      continue;
    }
    if (!beat || *beat == 0) continue;
    const std::uint64_t b = *beat;
    // A note on the beat may have any length here; one off the beat must end by the next. With a
    // beat of 480, an eighth at 240 ends at 480 and passes, a quarter at 240 ends at 720 and goes
    // on.
    if (onset % b == 0 || end <= next_boundary(onset, b)) continue;
    if (is_short_long_short(events, lengths, j, *beat, compound)) continue;
    // Only an undotted note starting halfway through a simple beat gets the milder finding; a
    // start at 120 in a beat of 480 is an error.
    if (onset % b == b / 2 && !compound && e.duration.dots == 0) {
      out.push_back(
          finding("R5", Severity::Convention, bar, s, v, j, "a syncopation across the beat; the books tie it at the beat"));
    } else {
      out.push_back(
          finding("R5", Severity::Error, bar, s, v, j, "this note starts off the beat and runs past it; tie it at the beat"));
    }
  }
}

bool is_short_value(Base b) {
  return b == Base::Eighth || b == Base::Sixteenth || b == Base::ThirtySecond || b == Base::SixtyFourth;
}

struct Grouping {
  std::uint64_t g;
  std::string_view rule;
};

// At q = 480, 6/8 gives 3 * 240 = 720, 6/16 gives 3 * 120 = 360 and 3/4 gives 480. The division
// drops fractions, so a denominator above 4q gives a group of 0, and check_beams skips that bar.
// The max keeps a denominator of 0 from being a divisor.
Grouping grouping_of(const Meter& m, std::uint64_t q) {
  const bool compound = model::is_compound(m);
  if (m.den == 8 && compound) return {3 * (4 * q / 8), "R3"};
  if (m.den == 16 && compound) return {3 * (4 * q / 16), "R3"};
  if (m.den == 8) return {4 * q / 8, "R2"};
  return {4 * q / std::max<std::uint64_t>(m.den, 1), "R2"};
}

// A beam over one whole group of undotted eighths that the meter accepts
// across its beats.
bool accepted_whole_group(const model::Bar& bar, const Meter& m, std::uint64_t q, std::uint64_t start,
                          std::uint64_t end) {
  const bool whole_bar = start == 0 && end == bar.length;
  if (m.den == 8 && !model::is_compound(m) && m.num == 3 && whole_bar) return true;
  if (m.num == 2 && m.den == 4 && whole_bar) return true;
  if (m.num == 3 && m.den == 4 && whole_bar) return true;
  // Each half of a 4/4 bar may hold one beam. At q = 480, a beam from 0 to 960 gives 0 and 959 /
  // 960 = 0; one from 480 to 1440 gives 0 and 1 and isn't accepted.
  if (is_four_four(m) && start / (2 * q) == (end - 1) / (2 * q)) return true;
  return false;
}

// Works in two steps: beams that leave their group, then neighbours within a group that lack a
// common beam. grouping.g must not be 0, since both steps divide by it.
void check_voice_beams(const model::DrawnScore& score, const model::Bar& bar, const Meter& meter,
                       const Grouping& grouping, std::size_t s, std::size_t v, const model::Voice& voice,
                       std::vector<Finding>& out) {
  const auto& events = voice.events;
  const Lengths lengths = lengths_of(voice, score.ticksPerQuarter);
  const std::uint64_t q = score.ticksPerQuarter;
  const std::uint64_t g = grouping.g;
  auto names_event = [&](std::uint64_t m) { return m < events.size(); };

  for (const auto& beam : voice.beams) {
    if (beam.empty()) continue;
    if (std::any_of(beam.begin(), beam.end(), [&](std::uint64_t m) { return names_event(m) && events[m].tuplet; }))
      continue;
    const std::uint64_t f = beam.front();
    const std::uint64_t l = beam.back();
    if (!names_event(f) || !names_event(l) || !lengths[f] || !lengths[l]) continue;
    const std::uint64_t start = events[f].onset;
    const std::uint64_t end = std::uint64_t{events[l].onset} + *lengths[l];
    // end - 1 is the last tick covered, so a beam that ends on a group line stays inside: with g =
    // 480, 0 to 480 compares 0 with 479 / 480 = 0. Testing end == 0 first keeps the subtraction
    // from wrapping.
    if (end == 0 || start / g == (end - 1) / g) continue;
    // Only the duration is compared, so an eighth rest under the beam counts too; a member that
    // names no event makes this false.
    const bool all_eighths = std::all_of(beam.begin(), beam.end(), [&](std::uint64_t m) {
      return names_event(m) && events[m].duration.base == Base::Eighth && events[m].duration.dots == 0;
    });
    if (all_eighths && accepted_whole_group(bar, meter, q, start, end)) continue;
    out.push_back(finding(grouping.rule, Severity::Error, bar, s, v, f,
                          "this beam runs from " + std::to_string(start) + " to " + std::to_string(end) +
                              " ticks, across the beat grouping of " + std::to_string(meter.num) + "/" +
                              std::to_string(meter.den)));
  }

  const std::vector<std::optional<std::size_t>> beam_of = first_beams(voice);
  for (std::size_t k = 0; k + 1 < events.size(); ++k) {
    const Event& a = events[k];
    const Event& b = events[k + 1];
    auto short_note = [](const Event& e) { return !e.rest && !e.tuplet && is_short_value(e.duration.base); };
    if (!short_note(a) || !short_note(b) || !lengths[k] || !lengths[k + 1]) continue;
    // Both notes have to end within the group where the first one starts. With g = 480, eighths at
    // 240 and 480 end at 720, past the boundary, and need no common beam.
    if (std::uint64_t{b.onset} + *lengths[k + 1] > next_boundary(a.onset, g)) continue;
    const auto& beam_a = beam_of[k];
    const auto& beam_b = beam_of[k + 1];
    if (beam_a && beam_b && *beam_a == *beam_b) continue;
    out.push_back(
        finding(grouping.rule, Severity::Error, bar, s, v, k, "these notes share a beat and should be beamed together"));
  }
}

// beat must not be 0. A voice made only of rests is judged as an empty bar and returns early;
// otherwise each rest is tested in turn and gets at most one finding.
void check_voice_rests(const model::DrawnScore& score, const model::Bar& bar, const Meter& meter, std::uint64_t beat,
                       std::size_t s, std::size_t v, const model::Voice& voice, std::vector<Finding>& out) {
  const auto& events = voice.events;
  if (events.empty()) return;
  if (std::all_of(events.begin(), events.end(), [](const Event& e) { return e.rest; })) {
    const bool whole_rest =
        events.size() == 1 && events[0].duration.base == Base::Whole && events[0].duration.dots == 0;
    if (!whole_rest) {
      out.push_back(finding("RS3", Severity::Error, bar, s, v, 0, "an empty bar takes one whole rest, centered"));
    }
    return;
  }
  const Lengths lengths = lengths_of(voice, score.ticksPerQuarter);
  const std::uint64_t q = score.ticksPerQuarter;
  const bool compound = model::is_compound(meter);
  for (std::size_t j = 0; j < events.size(); ++j) {
    const Event& e = events[j];
    if (!e.rest || e.tuplet || !lengths[j]) continue;
    const std::uint64_t onset = e.onset;
    const std::uint64_t length = *lengths[j];
    const std::uint64_t r = onset % beat;
    const std::uint64_t end = onset + length;
    if (r != 0 && end > next_boundary(onset, beat)) {
      out.push_back(finding("RS1", Severity::Error, bar, s, v, j,
                            "this rest starts off the beat and runs past it; split it at the beat"));
      continue;
    }
    // In 4/4 at q = 480, a half rest at 0 or 960 is accepted, one at 480 crosses 960 and gets RS2,
    // and a dotted quarter rest at 0 (720 ticks) falls through to the RS1 convention.
    if (length > beat && r == 0) {
      if (is_four_four(meter)) {
        if (onset < 2 * q && 2 * q < end) {
          out.push_back(finding("RS2", Severity::Error, bar, s, v, j, "a rest across the middle of a 4/4 bar; use two rests"));
          continue;
        }
        if (e.duration.base == Base::Half && e.duration.dots == 0 && (onset == 0 || onset == 2 * q)) continue;
      }
      bool accepted = false;
      // Two compound beats may share one rest if it has a single dot and starts on an even
      // multiple of the beat: with a beat of 720, a dotted half of 1440 ticks at 0 or 1440.
      if (compound && length == 2 * beat) {
        accepted = e.duration.dots == 1 && onset % (2 * beat) == 0;
      } else {
        accepted = meter.num == 2 && meter.den == 2;
      }
      if (!accepted) {
        out.push_back(finding("RS1", Severity::Convention, bar, s, v, j,
                              "a rest longer than one beat hides the beats; use one rest per beat"));
      }
      continue;
    }
    // With a beat of 720 this is a 480-tick rest at 240. It ends exactly on the next beat, so the
    // first RS1 test let it pass.
    if (compound && length == 2 * (beat / 3) && r != 0) {
      out.push_back(finding("RS4", Severity::Convention, bar, s, v, j,
                            "a quarter rest covers the first two-thirds of a beat, not the last; use two eighth rests"));
    }
    // Only a rest on the beat can begin a pair that fills it. With a beat of 480, eighth rests at
    // 0 and 240 add up to 480 and are reported on the first.
    if (r != 0) continue;
    if (j + 1 < events.size()) {
      const Event& next = events[j + 1];
      if (next.rest && next.onset == end && lengths[j + 1] && length + *lengths[j + 1] == beat) {
        out.push_back(finding(compound ? "RS4" : "RS1", Severity::Convention, bar, s, v, j,
                              "these rests fill one beat; write a single rest"));
      }
    }
  }
}

}  // namespace

// Entry j belongs to events[j]. An event whose length time::ticks can't give keeps its place as an
// empty entry, so indexes never shift; callers test an entry before reading it.
std::vector<std::optional<std::uint32_t>> lengths_of(const model::Voice& voice, std::uint32_t ticks_per_quarter) {
  Lengths out;
  out.reserve(voice.events.size());
  for (const Event& e : voice.events) out.push_back(time::ticks(e, ticks_per_quarter));
  return out;
}

bool is_short_long_short(std::span<const model::Event> events, std::span<const std::optional<std::uint32_t>> lengths,
                         std::size_t j, std::uint32_t beat, bool compound) {
  if (compound || beat == 0 || j == 0 || j + 1 >= events.size() || j + 1 >= lengths.size()) return false;
  const auto& prev = lengths[j - 1];
  const auto& here = lengths[j];
  const auto& next = lengths[j + 1];
  if (!prev || !here || !next) return false;
  const std::uint64_t d = *prev;
  // With a beat of 480, an eighth at 0, a quarter at 240 and another eighth pass: 2 * 240 = 480,
  // the quarter lasts 480, and 240 = 0 + 240.
  return *next == d && 2 * d == beat && *here == 2 * d && events[j - 1].onset % beat == 0 &&
         std::uint64_t{events[j].onset} == events[j - 1].onset + d;
}

void check_rhythm(const model::DrawnScore& score, std::vector<Finding>& findings) {
  const auto meters = model::meters_in_force(score);
  for (std::size_t b = 0; b < score.bars.size(); ++b) {
    const model::Bar& bar = score.bars[b];
    for (std::size_t s = 0; s < bar.staves.size(); ++s) {
      const auto& voices = bar.staves[s].voices;
      for (std::size_t v = 0; v < voices.size(); ++v) check_voice_rhythm(score, bar, meters[b], s, v, voices[v], findings);
    }
  }
}

void check_beams(const model::DrawnScore& score, std::vector<Finding>& findings) {
  const auto meters = model::meters_in_force(score);
  for (std::size_t b = 0; b < score.bars.size(); ++b) {
    const model::Bar& bar = score.bars[b];
    const Grouping grouping = grouping_of(meters[b], score.ticksPerQuarter);
    if (grouping.g == 0) continue;
    for (std::size_t s = 0; s < bar.staves.size(); ++s) {
      const auto& voices = bar.staves[s].voices;
      for (std::size_t v = 0; v < voices.size(); ++v) {
        check_voice_beams(score, bar, meters[b], grouping, s, v, voices[v], findings);
      }
    }
  }
}

void check_rests(const model::DrawnScore& score, std::vector<Finding>& findings) {
  const auto meters = model::meters_in_force(score);
  const std::uint64_t q = score.ticksPerQuarter;
  for (std::size_t b = 0; b < score.bars.size(); ++b) {
    const model::Bar& bar = score.bars[b];
    const Meter& meter = meters[b];
    // A denominator above 4q names a note shorter than one tick (above 1920 at q = 480), so the
    // bar has no beat to measure rests by.
    if (std::max<std::uint64_t>(meter.den, 1) > 4 * q) continue;
    const auto beat = time::beat(meter.num, meter.den, score.ticksPerQuarter);
    if (!beat || *beat == 0) continue;
    for (std::size_t s = 0; s < bar.staves.size(); ++s) {
      const auto& voices = bar.staves[s].voices;
      for (std::size_t v = 0; v < voices.size(); ++v) {
        check_voice_rests(score, bar, meter, *beat, s, v, voices[v], findings);
      }
    }
  }
}

}  // namespace notation_core::check::rhythm
