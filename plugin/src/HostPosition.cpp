#include "HostPosition.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "PluginProcessor.h"

namespace tessiro_plugin {

namespace {

using Report = Lv2Timeline::Report;

// Ardour gives the beat in the bar to 1/1920 of a quarter note, rounded.
constexpr double kTick = 1.0 / 1920.0;
// How far the line of the frames played through may lie from the host's
// position at a start or a locate, in quarter notes (it is drawn between
// positions reckoned through sparse reports on a ramp), before it is taken
// for a map edited since.
constexpr double kPlayedThroughSlack = 0.05;

bool finite(const std::optional<double>& value) { return value && std::isfinite(*value); }
bool positive(const std::optional<double>& value) { return finite(value) && *value > 0.0; }

double fraction(double x) { return x - std::floor(x); }
double barQuarterNotes(double beatsPerBar, double beatUnit) { return beatsPerBar * 4.0 / beatUnit; }
// The point of the grid `phase` + k `spacing` nearest to `near`.
double snap(double near, double phase, double spacing) { return phase + std::round((near - phase) / spacing) * spacing; }

// The quarter notes from the bar line to the beat in the bar, in a count
// that gives them: Ardour's does not in a meter whose beat is longer than a
// quarter note, and its fraction never reaches a beat's length. On a ramp,
// Ardour names a new meter a little before its first bar line, with the
// (negative) quarter notes to that bar line as the beat in the bar.
std::optional<double> inBar(Lv2BeatCount count, double barBeat, double beatUnit) {
  if (count == Lv2BeatCount::inBeats) return barBeat * 4.0 / beatUnit;
  if (barBeat < 0.0) return barBeat;
  if (beatUnit < 4.0) return std::nullopt;
  const double f = fraction(barBeat);
  if (f > 4.0 / beatUnit + 1e-6) return std::nullopt;
  return std::floor(barBeat) * 4.0 / beatUnit + f;
}

// Ardour's count in a meter whose beat is longer than a quarter note, from
// the meter's first bar (`barsIn` bars before this one): its first beat is
// half a beat long, and the fraction drops whole quarter notes. The quarter
// notes from the meter's start to the beat in the bar, of those it may be
// the one nearest to `near`.
double longBeatFromStart(double barsIn, double barBeat, double beatsPerBar, double beatUnit, double near) {
  const double beat = 4.0 / beatUnit;
  const double index = barsIn * beatsPerBar + std::floor(barBeat);
  const double start = index <= 0.0 ? 0.0 : (index - 0.5) * beat;
  const double length = index <= 0.0 ? beat / 2.0 : beat;
  const double f = fraction(barBeat);
  const double whole = std::clamp(std::round(near - start - f), 0.0, std::max(0.0, std::ceil(length) - 1.0));
  return start + f + whole;
}

// The counts to read a report in: the one learnt, or both, the LV2 one first.
std::array<Lv2BeatCount, 2> countsToTry(Lv2BeatCount learnt) {
  if (learnt == Lv2BeatCount::inQuarterNotes) return {Lv2BeatCount::inQuarterNotes, Lv2BeatCount::inBeats};
  return {Lv2BeatCount::inBeats, Lv2BeatCount::inQuarterNotes};
}

// Forgets the meter changes kept at bars after `from` up to `to`, then keeps
// `meter` (at a bar in that span) when there is one and room for it.
void keepMeters(Lv2Kept& kept, double from, double to, const std::optional<Lv2Meter>& meter) {
  auto* first = kept.meters.data();
  auto* last = first + kept.meterCount;
  last = std::remove_if(first, last, [&](const Lv2Meter& m) { return m.bar > from && m.bar <= to; });
  kept.meterCount = static_cast<size_t>(last - first);
  if (!meter || kept.meterCount == kept.meters.size()) return;
  auto* at = std::upper_bound(first, last, meter->bar, [](double bar, const Lv2Meter& m) { return bar < m.bar; });
  std::move_backward(at, last, last + 1);
  *at = *meter;
  ++kept.meterCount;
}

// The last meter change kept at or before the bar, or bar 0 in the meter given.
Lv2Meter meterBefore(const Lv2Kept& kept, double bar, double beatsPerBar, double beatUnit) {
  const auto* first = kept.meters.data();
  const auto* last = first + kept.meterCount;
  const auto* after = std::upper_bound(first, last, bar, [](double b, const Lv2Meter& m) { return b < m.bar; });
  return after == first ? Lv2Meter{0.0, 0.0, beatsPerBar, beatUnit} : *(after - 1);
}

// Where the meter a report is in began and where its bar began, in quarter
// notes: bar lines, which lie on a grid of the meters (a reading's own
// resolution does not move them).
using Lines = Lv2Timeline::Lines;

// The position a report gives while the host plays on from the last
// report, read in a count: from the last report's bar line by what the bar
// moved; at a meter change, from the bar line of the old meter that the new
// one starts at; where only the fraction counts, the position of that
// fraction nearest to `predicted`.
std::optional<double> playingReading(const Lv2Timeline& t, Lv2BeatCount count, const Report& now, double predicted,
                                     Lines& lines) {
  const Report& last = t.last;
  const auto in = inBar(count, now.barBeat, now.beatUnit);
  const auto lastIn = inBar(count, last.barBeat, last.beatUnit);
  const double length = barQuarterNotes(now.beatsPerBar, now.beatUnit);
  if (now.beatsPerBar == last.beatsPerBar && now.beatUnit == last.beatUnit) {
    lines.section = t.lines.section;
    if (in && lastIn) {
      if (now.bar < last.bar) return std::nullopt;
      lines.bar = t.lines.bar + (now.bar - last.bar) * length;
      return lines.bar + *in;
    }
    if (!in && !lastIn && count == Lv2BeatCount::inQuarterNotes) {
      lines.bar = t.lines.bar;
      return snap(predicted, t.lines.section + fraction(now.barBeat), 1.0);
    }
    return std::nullopt;
  }
  // The old meter's bar lines, the first at or after the last report and
  // on: Ardour names the meter before a change at the change itself (a
  // start there reports the old meter's bar line, the next block the new).
  const double oldLength = barQuarterNotes(last.beatsPerBar, last.beatUnit);
  const double phase = lastIn ? t.lines.bar : t.lines.section;
  const double firstAfter = phase + std::ceil((last.quarterNotes - phase) / oldLength - kTick / oldLength) * oldLength;
  const auto barLine = [&](double intoNew) {
    return std::max(firstAfter, snap(predicted - intoNew, phase, oldLength));
  };
  double intoNew;
  if (in) {
    intoNew = *in;
  } else if (count == Lv2BeatCount::inQuarterNotes) {
    const double guess = barLine(fraction(now.barBeat));
    intoNew = longBeatFromStart(0.0, now.barBeat, now.beatsPerBar, now.beatUnit, predicted - guess);
  } else {
    return std::nullopt;
  }
  lines.section = lines.bar = barLine(intoNew);
  return lines.bar + intoNew;
}

// The last meter change kept at or before the bar; before the first, the
// meter the timeline started in where known, else the one reported.
Lv2Meter keptMeterAt(const Lv2Kept& kept, double bar, const Report& now) {
  if (kept.start.beatsPerBar > 0.0 && kept.start.beatUnit > 0.0)
    return meterBefore(kept, bar, kept.start.beatsPerBar, kept.start.beatUnit);
  return meterBefore(kept, bar, now.beatsPerBar, now.beatUnit);
}

// The position a report gives after a start or a locate, read in a count
// from a meter change at or before its bar, in the meter the host reports;
// where only the fraction counts, the one nearest to `near`.
std::optional<double> readingFrom(const Lv2Kept& kept, Lv2BeatCount count, const Report& now, double near,
                                  const Lv2Meter& from, Lines& lines) {
  lines.section = from.quarterNotes;
  lines.bar = from.quarterNotes + (now.bar - from.bar) * barQuarterNotes(now.beatsPerBar, now.beatUnit);
  if (const auto in = inBar(count, now.barBeat, now.beatUnit)) return lines.bar + *in;
  // The first bar line of a meter kept: Ardour names the meter before it
  // there. When that meter's beat is longer than a quarter note, its count
  // gives the same bar and beat half a beat before that bar line too (its
  // bar lines after its first come half a beat early): the one nearer.
  if (from.bar == now.bar && now.barBeat == 0.0) {
    const Lv2Meter before = keptMeterAt(kept, from.bar - 0.5, now);
    if (count == Lv2BeatCount::inQuarterNotes && from.bar > before.bar && before.beatsPerBar == now.beatsPerBar &&
        before.beatUnit == now.beatUnit) {
      const double early = before.quarterNotes + longBeatFromStart(now.bar - before.bar, 0.0, now.beatsPerBar,
                                                                   now.beatUnit, near - before.quarterNotes);
      if (std::abs(early - near) < std::abs(lines.bar - near)) {
        lines.section = before.quarterNotes;
        lines.bar = early;
      }
    }
    return lines.bar;
  }
  if (count != Lv2BeatCount::inQuarterNotes || from.beatsPerBar != now.beatsPerBar || from.beatUnit != now.beatUnit)
    return std::nullopt;
  return from.quarterNotes +
         longBeatFromStart(now.bar - from.bar, now.barBeat, now.beatsPerBar, now.beatUnit, near - from.quarterNotes);
}

// Whether a report is in the meter `from`.
bool inMeter(const Lv2Meter& from, const Report& now) {
  return from.beatsPerBar == now.beatsPerBar && from.beatUnit == now.beatUnit;
}

// Whether the host reports another meter at a report's bar than the kept
// meter `from` there, after that meter's first bar: a change to it that is
// not kept lies between (a meter put in since, or one not played through).
bool meterNotKept(const Lv2Meter& from, const Report& now) { return now.bar > from.bar && !inMeter(from, now); }

// A reading of a report from a change to the reported meter on a bar line
// of a kept meter, and how far it lies from where the position is expected
// for that change.
struct ChangeReading {
  double quarterNotes = 0.0;
  Lines lines;
  Lv2Meter change;
  double off = 0.0;
  // No other bar line gives a reading as near (within the slack given) that
  // lies elsewhere.
  bool alone = true;
};

// The reading of a report from the change to its meter on the bar line of
// the kept meter `from` (after its first bar, at or before the report's)
// that puts it nearest to where `expected` (given the change) puts the
// position.
template <typename Expected>
std::optional<ChangeReading> nearestChange(const Lv2Kept& kept, Lv2BeatCount count, const Report& now,
                                           const Lv2Meter& from, Expected expected, double slack) {
  constexpr double kMostBars = 512.0;
  const double length = barQuarterNotes(from.beatsPerBar, from.beatUnit);
  std::optional<ChangeReading> best;
  // The readings within the slack: from the lowest to the highest.
  double nearLow = std::numeric_limits<double>::infinity(), nearHigh = -nearLow;
  for (double bar = now.bar; bar > from.bar && bar > now.bar - kMostBars; bar -= 1.0) {
    ChangeReading c;
    c.change = Lv2Meter{bar, from.quarterNotes + (bar - from.bar) * length, now.beatsPerBar, now.beatUnit};
    const double near = expected(c.change);
    const auto r = readingFrom(kept, count, now, near, c.change, c.lines);
    if (!r || !std::isfinite(*r) || !std::isfinite(near)) continue;
    c.quarterNotes = *r;
    c.off = *r - near;
    if (std::abs(c.off) <= slack) {
      nearLow = std::min(nearLow, *r);
      nearHigh = std::max(nearHigh, *r);
    }
    if (!best || std::abs(c.off) < std::abs(best->off)) best = c;
  }
  if (best) best->alone = !(nearHigh - nearLow > 2.0 * kTick);
  return best;
}

// The position a report gives after a start or a locate, read in a count:
// from the last meter change kept at or before its bar (or the start), in
// the meter the host reports. Where the host reports another meter than
// that one (meterNotKept), on a bar line of the kept meter after its start
// and at or before the report's bar, the one that puts the report nearest
// to `near` (when known). Where only the fraction counts, the position
// nearest to `near`.
std::optional<double> locateReading(const Lv2Kept& kept, Lv2BeatCount count, const Report& now, double near,
                                    bool nearKnown, Lines& lines) {
  const Lv2Meter from = keptMeterAt(kept, now.bar, now);
  if (nearKnown && meterNotKept(from, now))
    if (const auto c = nearestChange(kept, count, now, from, [near](const Lv2Meter&) { return near; }, 0.0)) {
      lines = c->lines;
      return c->quarterNotes;
    }
  return readingFrom(kept, count, now, near, from, lines);
}

// Where the frames played through from the start put a frame, and the pace
// there: on the line between the knots around it, or from the last one to
// the reach; nothing outside them.
std::optional<std::pair<double, double>> playedThrough(const Lv2Kept& kept, double frame) {
  if (!kept.reach.known || kept.knotCount == 0 || frame < kept.knots[0].frame || frame > kept.reach.frame)
    return std::nullopt;
  const auto* first = kept.knots.data();
  const auto* last = first + kept.knotCount;
  const auto* after = std::upper_bound(first, last, frame, [](double f, const Lv2Knot& k) { return f < k.frame; });
  const Lv2Knot& from = *(after - 1);
  const Lv2Knot to = after == last ? Lv2Knot{kept.reach.frame, kept.reach.quarterNotes} : *after;
  if (to.frame <= from.frame) return std::pair(from.quarterNotes, 0.0);
  const double pace = (to.quarterNotes - from.quarterNotes) / (to.frame - from.frame);
  return std::pair(from.quarterNotes + pace * (frame - from.frame), pace);
}

// Forgets what was played through from a frame on: the knots from there,
// and the reach, which goes back to the last knot before it (with the tempo
// given).
void dropKnotsFrom(Lv2Timeline& t, double frame, double bpm) {
  Lv2Kept& kept = t.kept;
  if (!kept.reach.known || frame > kept.reach.frame) return;
  const auto* first = kept.knots.data();
  const size_t from = static_cast<size_t>(
      std::lower_bound(first, first + kept.knotCount, frame, [](const Lv2Knot& k, double f) { return k.frame < f; }) -
      first);
  kept.knotCount = from;
  t.knotsChangedFrom = t.knotsChanged ? std::min(t.knotsChangedFrom, from) : from;
  t.knotsChanged = t.reachChanged = true;
  if (from == 0) {
    kept.reach.known = false;
    return;
  }
  const Lv2Knot& back = kept.knots[from - 1];
  kept.reach = Lv2Reach{true, back.frame, back.quarterNotes, bpm};
}

// The points of the line of what was played through: the knots, then the
// reach where it lies past the last.
size_t linePoints(const Lv2Kept& kept) {
  if (!kept.reach.known || kept.knotCount == 0) return 0;
  return kept.knotCount + (kept.reach.frame > kept.knots[kept.knotCount - 1].frame ? 1 : 0);
}
Lv2Knot linePoint(const Lv2Kept& kept, size_t i) {
  return i < kept.knotCount ? kept.knots[i] : Lv2Knot{kept.reach.frame, kept.reach.quarterNotes};
}

// Where the line of what was played through, carried on past its reach at
// its last pace (at `pace` where it is a single point), puts a frame
// (nothing before its first knot).
std::optional<double> lineAt(const Lv2Kept& kept, double frame, double pace) {
  const size_t n = linePoints(kept);
  if (n == 0 || frame < kept.knots[0].frame) return std::nullopt;
  if (const auto known = playedThrough(kept, frame)) return known->first;
  const Lv2Knot last = linePoint(kept, n - 1);
  if (n > 1) {
    const Lv2Knot before = linePoint(kept, n - 2);
    pace = (last.quarterNotes - before.quarterNotes) / (last.frame - before.frame);
  }
  return last.quarterNotes + pace * (frame - last.frame);
}
// A tempo marker of what was played through: where its line bends from one
// steady pace to another, and the pace after it. The line is drawn through
// the positions of block starts, some read from the bars and beats (rounded
// to Ardour's tick), so a step of the tempo lies between two long stretches
// of one line each, joined by a short one across the block it fell in: it is
// where the long stretches' lines meet. The first is the line's start.
struct Bend {
  double frame = 0.0, quarterNotes = 0.0, pace = 0.0;
};
constexpr double kSteadyStretch = 8192.0;

// Calls `visit` with each bend, in order, while it answers true. A long
// stretch that ends within two ticks of the line so far carries that line
// on (its pace refined through it); one that does not begins a new one.
template <typename Visit>
void forEachBend(const Lv2Kept& kept, Visit visit) {
  const size_t n = linePoints(kept);
  std::optional<Bend> current;
  double lastFrame = 0.0;
  for (size_t i = 1; i < n; ++i) {
    const Lv2Knot a = linePoint(kept, i - 1), b = linePoint(kept, i);
    const double pace = (b.quarterNotes - a.quarterNotes) / (b.frame - a.frame);
    if (b.frame - a.frame < kSteadyStretch || !(pace > 0.0)) continue;
    if (!current) {
      const Lv2Knot first = linePoint(kept, 0);
      current = Bend{first.frame, first.quarterNotes, (b.quarterNotes - first.quarterNotes) / (b.frame - first.frame)};
      lastFrame = b.frame;
      continue;
    }
    const double off = b.quarterNotes - (current->quarterNotes + current->pace * (b.frame - current->frame));
    if (std::abs(off) <= 2.0 * kTick) {
      current->pace = (b.quarterNotes - current->quarterNotes) / (b.frame - current->frame);
      lastFrame = b.frame;
      continue;
    }
    // Where the stretch's line meets the last one, between the last point on
    // it and the stretch, on Ardour's tick.
    const double meet = (a.quarterNotes - current->quarterNotes + current->pace * current->frame - pace * a.frame) /
                        (current->pace - pace);
    const double frame = std::clamp(meet, lastFrame, a.frame);
    const double quarterNotes =
        std::round((current->quarterNotes + current->pace * (frame - current->frame)) / kTick) * kTick;
    if (!visit(*current)) return;
    current = Bend{current->frame + (quarterNotes - current->quarterNotes) / current->pace, quarterNotes,
                   (b.quarterNotes - quarterNotes) / (b.frame - frame)};
    lastFrame = b.frame;
  }
  if (current) visit(*current);
}

// Ardour keeps the bar and beat of each tempo marker past a meter put in
// before it: where a marker `quarterNotes` lay in the meter `replaced` from
// the new meter's bar line on, in the meter `change`.
// (A marker found within a 32nd note of a beat is taken on it: the line's
// bends lie a few ticks from the markers.)
double keptBarAndBeat(double quarterNotes, const Lv2Meter& change, const Lv2Meter& replaced) {
  const double oldBar = barQuarterNotes(replaced.beatsPerBar, replaced.beatUnit);
  const double oldBeat = 4.0 / replaced.beatUnit;
  double x = quarterNotes - change.quarterNotes;
  if (const double onBeat = snap(x, 0.0, oldBeat); std::abs(onBeat - x) <= 0.125) x = onBeat;
  const double bars = std::floor((x + kTick) / oldBar);
  const double beats = std::max(0.0, std::floor((x - bars * oldBar + kTick) / oldBeat));
  const double within = x - bars * oldBar - beats * oldBeat;
  return change.quarterNotes + bars * barQuarterNotes(change.beatsPerBar, change.beatUnit) +
         beats * 4.0 / change.beatUnit + within;
}

// The map past a meter put in on the line of what was played through, its
// tempo markers moved as Ardour moves them (keptBarAndBeat), the paces kept:
// calls `visit` with its start (the meter's bar line) and each marker it
// reaches before `frame`, in order; answers the position of the frame
// (nothing where the line does not reach the meter).
template <typename Visit>
std::optional<double> mapPastMeter(const Lv2Kept& kept, const Lv2Meter& change, const Lv2Meter& replaced,
                                   double frame, Visit visit) {
  std::optional<Bend> pos;
  bool started = false;
  forEachBend(kept, [&](const Bend& b) {
    // (A marker on the meter's bar line stays there.)
    if (b.quarterNotes <= change.quarterNotes + 2.0 * kTick) {
      pos = Bend{b.frame + (change.quarterNotes - b.quarterNotes) / b.pace, change.quarterNotes, b.pace};
      return true;
    }
    if (!pos || pos->frame >= frame) return false;
    if (!started) visit(*pos);
    started = true;
    const double moved = keptBarAndBeat(b.quarterNotes, change, replaced);
    const double reached = pos->frame + (moved - pos->quarterNotes) / pos->pace;
    if (!(moved > pos->quarterNotes) || reached >= frame) return false;
    pos = Bend{reached, moved, b.pace};
    visit(*pos);
    return true;
  });
  if (!pos || pos->frame >= frame) return std::nullopt;
  if (!started) visit(*pos);
  return pos->quarterNotes + pos->pace * (frame - pos->frame);
}

// How far a meter put in moves the position of a frame (mapPastMeter, against
// the same map with its markers where they were; none where it cannot tell).
double movedByMeter(const Lv2Kept& kept, const Lv2Meter& change, const Lv2Meter& replaced, double frame) {
  const Lv2Meter unchanged{change.bar, change.quarterNotes, replaced.beatsPerBar, replaced.beatUnit};
  const auto after = mapPastMeter(kept, change, replaced, frame, [](const Bend&) {});
  const auto before = mapPastMeter(kept, unchanged, replaced, frame, [](const Bend&) {});
  return after && before ? *after - *before : 0.0;
}

// What was played through, set right past a meter put in whose tempo
// markers moved: up to the frame, the map mapPastMeter gives.
void moveKnotsPastMeter(Lv2Timeline& t, const Lv2Meter& change, const Lv2Meter& replaced, double frame) {
  Lv2Kept& kept = t.kept;
  std::array<Bend, 64> moved{};
  size_t count = 0;
  const auto there = mapPastMeter(kept, change, replaced, frame, [&](const Bend& b) {
    if (count < moved.size()) moved[count] = b;
    ++count;
  });
  if (!there || count == 0) return;
  if (count > moved.size()) {
    dropKnotsFrom(t, moved[0].frame, kept.reach.bpm);
    return;
  }
  const auto* first = kept.knots.data();
  const size_t from = static_cast<size_t>(
      std::upper_bound(first, first + kept.knotCount, moved[0].frame, [](double f, const Lv2Knot& k) { return f < k.frame; }) -
      first);
  size_t n = from;
  for (size_t i = 0; i < count && n < kept.knots.size(); ++i)
    if (n == 0 || moved[i].frame > kept.knots[n - 1].frame) kept.knots[n++] = Lv2Knot{moved[i].frame, moved[i].quarterNotes};
  kept.knotCount = n;
  kept.reach = Lv2Reach{true, frame, *there, kept.reach.bpm};
  const size_t changed = from > 0 ? from - 1 : 0;
  t.knotsChangedFrom = t.knotsChanged ? std::min(t.knotsChangedFrom, changed) : changed;
  t.knotsChanged = t.reachChanged = true;
}

// The latest frame at or before `frame` where the line of what was played
// through (carried on at `linePace` where it is a single point) meets the one
// that reaches `quarterNotes` there at `pace`: where a tempo put in or
// changed before the frame begins (nothing where they do not meet).
std::optional<double> tempoEditFrame(const Lv2Kept& kept, double frame, double quarterNotes, double pace,
                                     double linePace) {
  const size_t n = linePoints(kept);
  if (n == 0) return std::nullopt;
  const auto there = lineAt(kept, frame, linePace);
  if (!there) return std::nullopt;
  // How far the line lies above the other, falling back from the frame.
  const auto gap = [&](const Lv2Knot& k) { return k.quarterNotes - (quarterNotes - pace * (frame - k.frame)); };
  Lv2Knot b{frame, *there};
  double gb = gap(b);
  if (gb == 0.0) return std::nullopt;
  for (size_t i = n; i-- > 0;) {
    const Lv2Knot a = linePoint(kept, i);
    if (a.frame >= b.frame) continue;
    const double ga = gap(a);
    if (ga == 0.0) return a.frame;
    if ((ga < 0.0) != (gb < 0.0)) return a.frame + ga / (ga - gb) * (b.frame - a.frame);
    b = a;
    gb = ga;
  }
  return std::nullopt;
}

// Extends what was played through from the start to a report's frame. The
// knots and the reach draw the position's line; where the last reach lies
// off the line from the last knot to the new one by more than a sample, it
// becomes a knot. A report inside what was played through whose position
// differs from the one kept (the host's timeline changed) cuts it off there.
void extendReach(Lv2Timeline& t, const Report& now) {
  Lv2Kept& kept = t.kept;
  const auto changedFrom = [&t](size_t index) {
    t.knotsChangedFrom = t.knotsChanged ? std::min(t.knotsChangedFrom, index) : index;
    t.knotsChanged = true;
  };
  if (now.frame < kept.reach.frame) {
    const auto before = playedThrough(kept, now.frame);
    if (!before || std::abs(before->first - now.quarterNotes) <= 0.25) return;
    dropKnotsFrom(t, now.frame, now.bpm);
    if (!kept.reach.known) return;
  }
  if (kept.knotCount == 0 || kept.knotCount == kept.knots.size()) {
    if (kept.knotCount == 0) {
      kept.knots[kept.knotCount++] = Lv2Knot{now.frame, now.quarterNotes};
      changedFrom(0);
    } else if (now.frame > kept.reach.frame) {
      return;
    }
  } else if (kept.reach.frame > kept.knots[kept.knotCount - 1].frame) {
    const Lv2Knot& knot = kept.knots[kept.knotCount - 1];
    const double pace = (now.quarterNotes - knot.quarterNotes) / (now.frame - knot.frame);
    const double off = kept.reach.quarterNotes - (knot.quarterNotes + pace * (kept.reach.frame - knot.frame));
    if (std::abs(off) > std::abs(pace)) {
      changedFrom(kept.knotCount);
      kept.knots[kept.knotCount++] = Lv2Knot{kept.reach.frame, kept.reach.quarterNotes};
    }
  }
  kept.reach = Lv2Reach{true, now.frame, now.quarterNotes, now.bpm};
  t.reachChanged = true;
}

// Whether two readings of one report lie a whole number of eighth notes
// apart (to two ticks): bars counted in another meter than the one they
// were in. Positions reckoned across a change of the tempo seldom are.
bool wholeBeatsApart(double a, double b) {
  const double eighths = (a - b) * 2.0;
  return std::abs(eighths - std::round(eighths)) <= 4.0 * kTick;
}

// Ardour's ramps move the tempo evenly over the quarter notes: the pace
// grows (or falls) by a constant factor per sample, e^g. The quarter notes
// such a pace moves in `samples` from `pace`, and the g with which a pace
// leaving a point at `pace` moves `quarterNotes` in `samples` (nothing where
// none does).
double rampedQuarterNotes(double pace, double growth, double samples) {
  return std::abs(growth * samples) < 1e-12 ? pace * samples : pace * std::expm1(growth * samples) / growth;
}
std::optional<double> growthLeaving(double pace, double quarterNotes, double samples) {
  if (!(pace > 0.0) || !(quarterNotes > 0.0) || !(samples > 0.0)) return std::nullopt;
  double low = -20.0 / samples, high = 20.0 / samples;
  if (rampedQuarterNotes(pace, low, samples) > quarterNotes || rampedQuarterNotes(pace, high, samples) < quarterNotes)
    return std::nullopt;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (low + high);
    (rampedQuarterNotes(pace, mid, samples) < quarterNotes ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

// The model of the pace from the reports since the last start, jump or
// change of the reported tempo (Lv2Timeline::points): where the position
// has moved at the reported tempo (to the host's resolution), that tempo;
// else (a ramp, which the host reports at its start tempo) a pace that
// grows by a constant factor per sample, through the last three points, or
// with two, leaving the first at its pace when that is known (the reported
// tempo where it changed there, or at the start of the timeline; or the
// pace a start inside a ramp was given), else a line through them; from the
// latest report on.
void fitPace(Lv2Timeline& t, const Report& latest, bool playsOn) {
  if (!playsOn || latest.bpm != t.fitBpm) {
    const bool tempoStart = latest.quarterNotes == 0.0 || (playsOn && t.fitBpm > 0.0);
    t.fitFirstPace = tempoStart && latest.bpm > 0.0 ? latest.bpm / 60.0 / t.rate : 0.0;
    t.pointCount = 0;
  }
  t.fitBpm = latest.bpm;
  const Lv2Timeline::Point point{latest.frame, latest.quarterNotes};
  if (t.pointCount == 0 || latest.frame - t.points[t.pointCount - 1].frame >= Lv2Timeline::fitSpacing) {
    if (t.pointCount == t.points.size()) {
      std::move(t.points.begin() + 1, t.points.end(), t.points.begin());
      --t.pointCount;
      t.fitFirstPace = 0.0;
    }
    t.points[t.pointCount++] = point;
  }
  const double reported = latest.bpm > 0.0 ? latest.bpm / 60.0 / t.rate : t.pace;
  t.fitFrame = latest.frame;
  t.fitQ = latest.quarterNotes;
  t.fitV = reported;
  t.fitA = 0.0;
  if (t.pointCount == 0) return;
  const Lv2Timeline::Point& first = t.points[0];
  const double span = latest.frame - first.frame;
  if (span < Lv2Timeline::fitSpacing) return;
  // The host gives the beat in the bar to its resolution (Ardour to a
  // tick, rounded): a pace that moved the position within two ticks of
  // where the reported tempo would have over the span is that tempo.
  const double measured = (latest.quarterNotes - first.quarterNotes) / span;
  if (!(measured > 0.0) || !std::isfinite(measured) || std::abs(measured - reported) * span <= 2.0 * kTick) return;
  t.fitV = measured;
  if (t.pointCount < 2) return;
  const Lv2Timeline::Point& c = t.points[t.pointCount - 1];
  const Lv2Timeline::Point& b = t.points[t.pointCount - 2];
  const double bc = c.frame - b.frame;
  // The pace leaving b, and its growth to c.
  std::optional<double> leaving, growth;
  if (t.pointCount == 2) {
    t.fitV = (c.quarterNotes - b.quarterNotes) / bc;
    if (!(t.fitFirstPace > 0.0)) return;
    leaving = t.fitFirstPace;
    growth = growthLeaving(*leaving, c.quarterNotes - b.quarterNotes, bc);
  } else {
    // The growth that moves from a to b and from b to c in their times: the
    // ratio of those moves rises with it.
    const Lv2Timeline::Point& a = t.points[0];
    const double ab = b.frame - a.frame;
    const double ratio = (c.quarterNotes - b.quarterNotes) / (b.quarterNotes - a.quarterNotes);
    const auto ratioAt = [&](double g) { return rampedQuarterNotes(1.0, g, bc) / rampedQuarterNotes(1.0, -g, ab); };
    double low = -20.0 / std::max(ab, bc), high = 20.0 / std::max(ab, bc);
    if (!(ratio > 0.0) || !std::isfinite(ratio) || ratioAt(low) > ratio || ratioAt(high) < ratio) return;
    for (int i = 0; i < 100; ++i) {
      const double mid = 0.5 * (low + high);
      (ratioAt(mid) < ratio ? low : high) = mid;
    }
    growth = 0.5 * (low + high);
    leaving = (c.quarterNotes - b.quarterNotes) / rampedQuarterNotes(1.0, *growth, bc);
  }
  if (!growth || !leaving) return;
  const double v = *leaving * std::exp(*growth * (latest.frame - b.frame));
  if (!(v > 0.0) || !std::isfinite(v)) return;
  t.fitV = v;
  t.fitA = *growth;
}

// How fast a ramp from the start of the timeline at `bpm` rises per quarter
// note (evenly over the quarter notes, as Ardour's ramps do) for it to reach
// `quarterNotes` in `seconds`; nothing where none does.
std::optional<double> rampFromStart(double bpm, double quarterNotes, double seconds) {
  if (!(bpm > 0.0) || !(quarterNotes > 0.0) || !(seconds > 0.0)) return std::nullopt;
  const auto time = [&](double k) {
    return std::abs(k) < 1e-9 ? 60.0 * quarterNotes / bpm : 60.0 / k * std::log1p(k * quarterNotes / bpm);
  };
  // The time falls as the rise grows; a fall may not reach a tempo of 0.
  double low = -0.999 * bpm / quarterNotes, high = 1000.0;
  if (time(low) < seconds || time(high) > seconds) return std::nullopt;
  for (int i = 0; i < 80; ++i) {
    const double mid = 0.5 * (low + high);
    (time(mid) > seconds ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

// Where the pace model puts a frame, and the pace there: where this run of
// playing goes through what was played through from the start, its line;
// else the fit of the reports. A growing (or falling) pace is followed while
// it stays within a quarter and four times the pace at the latest report,
// then carried on in a line.
std::pair<double, double> fitAt(const Lv2Timeline& t, double frame);

// Whether the pace model at a frame is the line of what was played through.
bool onPlayedThrough(const Lv2Timeline& t, double frame) {
  return t.connected && frame < t.kept.reach.frame && playedThrough(t.kept, frame).has_value();
}

std::pair<double, double> modelAt(const Lv2Timeline& t, double frame) {
  if (onPlayedThrough(t, frame)) return *playedThrough(t.kept, frame);
  return fitAt(t, frame);
}

// Whether the line of what was played through moves at `pace` up to a
// frame: over the steady stretch before it (or from its first knot), to two
// samples (it bends a little at its knots, on a ramp a lot).
bool playedAtPace(const Lv2Kept& kept, double frame, double pace) {
  const double from = std::max(kept.knots[0].frame, frame - kSteadyStretch);
  const auto a = playedThrough(kept, from), b = playedThrough(kept, frame);
  if (!a || !b) return false;
  return std::abs(b->first - a->first - (frame - from) * pace) <= 2.0 * pace;
}

// Where the position of a block that follows the last one lies, and its
// pace. While the reports bound the line of the position at one tempo, that
// line moves on from the last block's position at the tempo's pace (also
// through what was played through, whose line bends a little at its knots),
// or, across a ramp played through (which Ardour reports at its start tempo
// after a jump), along the line played through, as far off it as the last
// block lay; else the pace model.
std::pair<double, double> followingAt(const Lv2Timeline& t, double frame) {
  if (!t.lineBoundsKnown) return modelAt(t, frame);
  if (onPlayedThrough(t, frame) && !playedAtPace(t.kept, frame, t.pace)) {
    const auto known = *playedThrough(t.kept, frame);
    return {known.first + t.lineShift, known.second};
  }
  return {t.quarterNotes + (frame - t.frame) * t.pace, t.pace};
}

std::pair<double, double> fitAt(const Lv2Timeline& t, double frame) {
  const double d = frame - t.fitFrame;
  const double v = t.fitV, g = t.fitA;
  if (g == 0.0) return {t.fitQ + v * d, v};
  const double reach = std::log(g < 0.0 ? 0.25 : 4.0) / g;
  if (d <= reach) return {t.fitQ + rampedQuarterNotes(v, g, d), v * std::exp(g * d)};
  const double limit = v * std::exp(g * reach);
  return {t.fitQ + rampedQuarterNotes(v, g, reach) + limit * (d - reach), limit};
}

// How far a block's position may lie from the host's: nothing where the
// frames placed it; else the bounds its reports gave the line, or half of
// Ardour's tick (other hosts give the beat in the bar as it is).
double uncertaintyOf(const Lv2Timeline& t, bool exact) {
  if (!t.ardour || exact) return 0.0;
  if (t.lineBoundsKnown) return std::max(t.lineHigh, -t.lineLow);
  return 0.5 * kTick;
}

// A report at rest at the frame the host stood at since its last report,
// which was at rest too, that differs from it: the host's map was edited
// while the transport stood (Ardour reports its position at once then).
// Where the edit tells itself apart, the position it gives, with what was
// kept set right:
//  - the tempo the same, the bars and beats moved: a meter put in. The
//    position stays where the host stood, or moves as the tempo markers past
//    the meter do (movedByMeter); the meter begins on the bar line of the
//    kept meter that puts the report there, and is kept, where no other does
//    (what was played through past it moves with the markers).
//  - another tempo, in the meter kept there: a tempo put in or changed. The
//    bars and beats hold; what was played through holds up to where the new
//    tempo begins (tempoEditFrame), and is dropped from there.
// Nothing where neither holds (a meter and a tempo changed at once, as Ardour
// reports a meter put in before a tempo marker and that tempo changed): the
// report is read as a start is.
std::optional<double> mapEditedAtRest(Lv2Timeline& t, const Report& now, bool rolling, Lines& lines, bool& knotsHold) {
  Lv2Kept& kept = t.kept;
  const Report& last = t.last;
  if (rolling || !t.known || !t.lastKnown || t.playing || now.frame != last.frame ||
      kept.count == Lv2BeatCount::unknown || !(now.bpm > 0.0) || !(last.bpm > 0.0))
    return std::nullopt;
  const bool barsMoved = now.bar != last.bar || now.barBeat != last.barBeat ||
                         now.beatsPerBar != last.beatsPerBar || now.beatUnit != last.beatUnit;
  const Lv2Meter from = keptMeterAt(kept, now.bar, now);
  const double pace = now.bpm / 60.0 / t.rate;
  if (now.bpm == last.bpm) {
    if (!barsMoved || !meterNotKept(from, now)) return std::nullopt;
    const auto expected = [&](const Lv2Meter& change) {
      return t.quarterNotes + movedByMeter(kept, change, from, now.frame);
    };
    const auto c = nearestChange(kept, kept.count, now, from, expected, kPlayedThroughSlack);
    if (!c || std::abs(c->off) > kPlayedThroughSlack || !c->alone) return std::nullopt;
    if (std::abs(movedByMeter(kept, c->change, from, now.frame)) > 0.01)
      moveKnotsPastMeter(t, c->change, from, now.frame);
    keepMeters(kept, from.bar, std::numeric_limits<double>::infinity(), c->change);
    t.metersChanged = true;
    lines = c->lines;
    return c->quarterNotes;
  }
  if (meterNotKept(from, now)) return std::nullopt;
  const double lastPace = last.bpm / 60.0 / t.rate;
  // Where the new tempo begins on what was played through, if the report is there.
  const auto editAt = [&](double quarterNotes) -> std::optional<std::pair<double, double>> {
    if (!kept.reach.known) return std::nullopt;
    const auto at = tempoEditFrame(kept, now.frame, quarterNotes, pace, lastPace);
    const auto there = at ? lineAt(kept, *at, lastPace) : std::nullopt;
    if (!at || !there) return std::nullopt;
    return std::pair(*at, *there);
  };
  Lines l;
  auto reading = readingFrom(kept, kept.count, now, t.quarterNotes, from, l);
  if (!reading || !std::isfinite(*reading)) return std::nullopt;
  // In a meter whose beat is longer than a quarter note the bars and beats
  // tell the quarter notes of the beat only to a whole one: of the positions
  // they may be, the one from which the new tempo begins nearest to an eighth
  // note (a marker's tempo changed, or one put in on the beat).
  if (!inBar(kept.count, now.barBeat, now.beatUnit)) {
    const auto offGrid = [&](double quarterNotes) {
      const auto at = editAt(quarterNotes);
      return at ? std::abs(at->second - snap(at->second, 0.0, 0.5)) : std::numeric_limits<double>::infinity();
    };
    double best = offGrid(*reading);
    for (double k = -4.0; k <= 4.0; k += 1.0) {
      Lines other;
      const auto r = readingFrom(kept, kept.count, now, t.quarterNotes + k, from, other);
      if (!r || !std::isfinite(*r) || std::abs(*r - *reading) < 0.5) continue;
      if (const double off = offGrid(*r); off < best) {
        best = off;
        reading = r;
        l = other;
      }
    }
  }
  if (kept.reach.known) {
    if (const auto edit = editAt(*reading); edit && edit->first <= kept.reach.frame) {
      dropKnotsFrom(t, edit->first, last.bpm);
      if (kept.reach.known && edit->first > kept.reach.frame)
        kept.reach = Lv2Reach{true, edit->first, edit->second, last.bpm};
    } else {
      dropKnotsFrom(t, now.frame, last.bpm);
    }
  }
  knotsHold = false;
  lines = l;
  return reading;
}

}  // namespace

std::optional<Lv2BlockPosition> lv2BlockPosition(Lv2Timeline& t, const std::optional<Lv2TimePosition>& position,
                                                 uint32_t samples) {
  const double n = static_cast<double>(samples);
  // Ardour's count of the beat in the bar is known.
  if (t.ardour && t.kept.count == Lv2BeatCount::unknown) {
    t.kept.count = Lv2BeatCount::inQuarterNotes;
    t.reachChanged = true;
  }
  if (!position) {
    // A host that sends its position on a change only: the block follows on.
    if (!t.known || !t.playing) return std::nullopt;
    const double frame = t.frame + t.samples * t.speed;
    auto [q, pace] = followingAt(t, frame);
    t.frame = frame;
    t.samples = n;
    // While the pace is in doubt, a host that reports each new beat has not
    // reached the next one before it reports it: the position waits just
    // before it (half a beat at most, should the report not come).
    if (t.ardour && t.paceInDoubt && t.last.beatUnit >= 4.0)
      if (const auto in = inBar(t.kept.count == Lv2BeatCount::unknown ? Lv2BeatCount::inQuarterNotes : t.kept.count,
                                t.last.barBeat, t.last.beatUnit);
          in && *in >= 0.0) {
        const double beat = 4.0 / t.last.beatUnit;
        const double next = t.lines.bar + (std::floor(*in / beat + 1e-9) + 1.0) * beat;
        const double end = q + pace * n;
        if (end > next && q < next + 0.5 * beat) {
          q = std::min(q, next - 1e-9);
          pace = std::max((next - q) / n, 1e-15);
        }
      }
    t.quarterNotes = q;
    t.pace = pace;
    // At a steady tempo the frames carry the position exactly: the line of
    // what was played through goes through it (the tempo may change before
    // the host's next report).
    const bool steady = t.fitA == 0.0 && t.fitBpm > 0.0 && std::abs(t.fitV - t.fitBpm / 60.0 / t.rate) <= 1e-12;
    if (steady) {
      t.carried = Report{t.frame, q, t.last.bar, t.last.barBeat, t.last.beatsPerBar, t.last.beatUnit, t.fitBpm};
      t.carriedKnown = true;
    } else if (t.ardour && !t.paceInDoubt && t.connected && t.kept.reach.known && t.frame > t.kept.reach.frame) {
      // On a ramp, which Ardour in short blocks reports once a beat, what is
      // played through follows the pace its reports give between them (the
      // line between two reports would run ahead of a ramp up).
      extendReach(t, Report{t.frame, q, t.last.bar, t.last.barBeat, t.last.beatsPerBar, t.last.beatUnit, t.fitBpm});
    }
    // The frames played through are drawn between positions read from the
    // host's bars and beats too: only at one tempo from a point the frames
    // placed is the position exact. On a ramp in blocks of 64, which Ardour
    // reports once a beat, the pace its reports gave may run ahead of the
    // host's by a few ticks before the next report (a loop's end there would
    // send the note at it before the wrap).
    const double uncertainty = uncertaintyOf(t, steady && t.framesPlaced);
    return Lv2BlockPosition{q, pace, true, true, t.frame,
                            steady || !t.ardour || n > 64.0 ? uncertainty : std::max(uncertainty, 4.0 * kTick)};
  }
  const Lv2TimePosition& p = *position;
  // Whether the frames place the block's position (not the bars and beats alone).
  bool exact = false;
  if (p.beat || !finite(p.bar) || !finite(p.barBeat) || !positive(p.beatsPerBar) || !positive(p.beatUnit)) {
    t.known = false;
    return std::nullopt;
  }
  Report now{finite(p.frame) ? *p.frame : 0.0, 0.0, *p.bar, *p.barBeat, *p.beatsPerBar, *p.beatUnit,
             positive(p.beatsPerMinute) ? *p.beatsPerMinute : 0.0};
  const double speed = finite(p.speed) ? *p.speed : 0.0;
  const bool rolling = speed != 0.0;
  if (!finite(p.frame)) {
    // A host that gives no frame: each report is read on its own, from the
    // meter changes kept.
    t.known = false;
    Lines l;
    const auto reading = locateReading(t.kept, countsToTry(t.kept.count)[0], now, 0.0, false, l);
    if (!reading || !std::isfinite(*reading)) return std::nullopt;
    return Lv2BlockPosition{*reading, now.bpm / 60.0 / t.rate, rolling, false, 0.0};
  }
  const bool playsOn = t.known && t.lastKnown && t.playing && rolling && now.frame == t.frame + t.samples * t.speed;
  Lv2Kept& kept = t.kept;
  Lines lines = t.lines;
  std::optional<double> quarterNotes;

  if (playsOn) {
    const double predicted = followingAt(t, now.frame).first;
    // Each count's reading; the learnt count's while it lies near where the
    // frames put the position, else the one nearest to it.
    struct Reading {
      Lv2BeatCount count;
      double quarterNotes;
      Lines lines;
    };
    std::array<Reading, 2> readings{};
    size_t readingCount = 0;
    for (const Lv2BeatCount count : countsToTry(kept.count)) {
      if (t.ardour && count != Lv2BeatCount::inQuarterNotes) continue;
      Lines l;
      const auto r = playingReading(t, count, now, predicted, l);
      if (r && std::isfinite(*r)) readings[readingCount++] = Reading{count, *r, l};
    }
    const auto distance = [&](const Reading& r) { return std::abs(r.quarterNotes - predicted); };
    const Reading* chosen = readingCount > 0 ? &readings[0] : nullptr;
    // (Ardour's count is known: a pace so far that the host's edit of the
    // map put out of date does not make the other count the nearer.)
    if (!t.ardour && readingCount == 2 && (kept.count == Lv2BeatCount::unknown || distance(readings[0]) > 0.2) &&
        distance(readings[1]) < distance(readings[0]))
      chosen = &readings[1];
    const Reading* other = readingCount == 2 ? (chosen == &readings[0] ? &readings[1] : &readings[0]) : nullptr;
    if (chosen != nullptr) {
      // The count is learnt from a reading the other count is far from.
      const double near = distance(*chosen);
      if (kept.count == Lv2BeatCount::unknown && near <= 0.05 &&
          (other == nullptr || (distance(*other) > 4.0 * near + 4.0 * kTick &&
                                std::abs(other->quarterNotes - chosen->quarterNotes) > 4.0 * kTick))) {
        kept.count = chosen->count;
        t.reachChanged = true;
      }
      // At a steady tempo the frames place the position more finely than
      // the beat in the bar, which the host rounds to its resolution.
      const bool oneTempo = t.fitA == 0.0 && now.bpm > 0.0 && now.bpm == t.last.bpm &&
                            std::abs(t.fitV - now.bpm / 60.0 / t.rate) <= 1e-12;
      const bool playedThroughHere = onPlayedThrough(t, now.frame);
      const bool steady = oneTempo || playedThroughHere;
      // The host rounds the beat in the bar to its resolution: the position
      // lies within half a tick of its reading, where the pace so far puts it
      // (and within what the 32-bit float it comes in holds of it: a reading
      // half a tick away may lie a little further).
      const double halfTick = 0.5 * kTick + 1e-6;
      if (t.ardour && oneTempo && !t.framesPlaced && near <= 2.0 * halfTick) {
        // At one tempo each rounded report bounds how far the line lies from
        // the host's position; together they place it within a fraction of
        // a tick, and the line moves there.
        double low = chosen->quarterNotes - halfTick - predicted;
        double high = chosen->quarterNotes + halfTick - predicted;
        if (t.lineBoundsKnown && std::max(low, t.lineLow) <= std::min(high, t.lineHigh)) {
          low = std::max(low, t.lineLow);
          high = std::min(high, t.lineHigh);
        }
        const double shift = 0.5 * (low + high);
        quarterNotes = predicted + shift;
        t.lineShift = playedThroughHere ? *quarterNotes - playedThrough(kept, now.frame)->first : 0.0;
        t.lineBoundsKnown = true;
        t.lineLow = low - shift;
        t.lineHigh = high - shift;
      } else if (steady || !t.ardour) {
        quarterNotes = steady && near <= halfTick ? predicted : chosen->quarterNotes;
        t.lineBoundsKnown = false;
      } else {
        quarterNotes = std::clamp(predicted, chosen->quarterNotes - halfTick, chosen->quarterNotes + halfTick);
        t.lineBoundsKnown = false;
      }
      // At one tempo the frames carry on from where the playing began: as
      // finely as that was placed.
      exact = near <= halfTick && oneTempo && t.framesPlaced;
      // A report where the pace put it, or a new tempo (a step), ends the doubt.
      if (near <= 2.0 * kTick || now.bpm != t.last.bpm) t.paceInDoubt = false;
      if (!(steady && near <= halfTick)) t.framesPlaced = false;
      if (!oneTempo) t.lineBoundsKnown = false;
      lines = chosen->lines;
    } else {
      quarterNotes = predicted;
      exact = t.connected;
    }
    // The meter changes played through, those the bars moved across.
    const bool meterChanged = now.beatsPerBar != t.last.beatsPerBar || now.beatUnit != t.last.beatUnit;
    if (now.bar > t.last.bar || meterChanged) {
      keepMeters(kept, t.last.bar, now.bar,
                 meterChanged ? std::optional(Lv2Meter{now.bar, lines.section, now.beatsPerBar, now.beatUnit})
                              : std::nullopt);
      t.metersChanged = true;
    }
  } else {
    // A start, a locate, or the host at rest. Up to where the timeline was
    // played through from its start (or the end of the block that got
    // there: the host stopped there) its frames tell the position; past it,
    // they do at one tempo since.
    const bool inside = kept.reach.known && now.frame <= kept.reach.frame + t.samples;
    std::optional<double> frames;
    if (const auto known = playedThrough(kept, now.frame)) frames = known->first;
    // At one tempo from the timeline's start the frames place it exactly;
    // from a point placed by the host's bars and beats, to their resolution.
    const bool framesExact = !frames && (!kept.reach.known || kept.reach.frame == 0.0);
    if (!frames && now.bpm > 0.0)
      frames = (kept.reach.known ? kept.reach.quarterNotes : 0.0) +
               (now.frame - (kept.reach.known ? kept.reach.frame : 0.0)) * now.bpm / 60.0 / t.rate;
    bool knotsHold = inside;
    const auto edited = mapEditedAtRest(t, now, rolling, lines, knotsHold);
    std::optional<double> reading;
    Lv2BeatCount readingCount = Lv2BeatCount::unknown;
    for (const Lv2BeatCount count : countsToTry(kept.count)) {
      if (edited || (t.ardour && count != Lv2BeatCount::inQuarterNotes)) continue;
      Lines l;
      const auto r = locateReading(kept, count, now, frames.value_or(0.0), frames.has_value(), l);
      if (!r || !std::isfinite(*r)) continue;
      const bool better = !reading || (kept.count == Lv2BeatCount::unknown && frames &&
                                       std::abs(*r - *frames) < std::abs(*reading - *frames));
      if (better) {
        reading = r;
        readingCount = count;
        lines = l;
      }
    }
    const bool onlyFractionApart = t.ardour && reading && frames && readingCount == Lv2BeatCount::inQuarterNotes &&
                                   !inBar(readingCount, now.barBeat, now.beatUnit) && inMeter(keptMeterAt(kept, now.bar, now), now) &&
                                   wholeBeatsApart(*reading, *frames);
    if (edited) {
      quarterNotes = edited;
    } else if (!frames) {
      quarterNotes = reading;
    } else if (!reading) {
      // No count reads the report (Ardour names the meter before a change
      // at the change, in its count of a long beat): its bar line is taken
      // where the frames put it.
      quarterNotes = frames;
      exact = framesExact;
      const auto in = inBar(kept.count == Lv2BeatCount::unknown ? Lv2BeatCount::inQuarterNotes : kept.count,
                            now.barBeat, now.beatUnit);
      lines.bar = lines.section = *frames - (in ? *in : fraction(now.barBeat));
    } else if (std::abs(*reading - *frames) <= (inside ? kPlayedThroughSlack : 2.0 * kTick)) {
      quarterNotes = inside ? reading : frames;
      exact = !inside && framesExact;
    } else if (onlyFractionApart && (inside || !kept.reach.known || now.bpm == kept.reach.bpm)) {
      // In the meter kept there, Ardour's count of a beat longer than a
      // quarter note tells only the fraction (its beat in the bar strays by
      // whole quarter notes): nothing was edited, the frames hold where they
      // are known, and so do the bar lines of the meter kept.
      quarterNotes = frames;
      exact = !inside && framesExact;
    } else if (inside) {
      // What was learnt up to there disagrees with the report: the map was
      // edited since. Bars that moved by whole beats against the frames
      // played through are a meter edited (the frames hold; the meters
      // kept from the one this bar is in on are dropped, and the report's
      // meter is kept from its bar line); else the tempo was (the bars and
      // beats hold, and the frames played through from here on are dropped).
      if (wholeBeatsApart(*reading, *frames)) {
        quarterNotes = frames;
        const double moved = snap(*frames - *reading, 0.0, 0.5);
        lines.bar += moved;
        lines.section += moved;
        const Lv2Meter from = meterBefore(kept, now.bar, now.beatsPerBar, now.beatUnit);
        // Ardour counts a meter whose beat is longer than a quarter note from
        // its first bar: such a bar is kept only where its meter begins.
        const bool anchor = now.beatUnit >= 4.0 && inBar(readingCount, now.barBeat, now.beatUnit).has_value();
        keepMeters(kept, from.bar, std::numeric_limits<double>::infinity(),
                   anchor ? std::optional(Lv2Meter{now.bar, lines.bar, now.beatsPerBar, now.beatUnit}) : std::nullopt);
        t.metersChanged = true;
      } else {
        quarterNotes = reading;
        knotsHold = false;
        dropKnotsFrom(t, now.frame, kept.reach.bpm);
      }
    } else {
      // The bars and beats and the frames at the reported tempo disagree:
      // either the tempo changed on the way (a step or a ramp, which Ardour
      // reports at its start tempo; the bars and beats hold) or the meter
      // did (the frames hold, at one tempo: the bars moved by whole beats).
      const bool oneTempo =
          (!kept.reach.known || now.bpm == kept.reach.bpm) && wholeBeatsApart(*reading, *frames);
      quarterNotes = oneTempo ? frames : reading;
      exact = oneTempo && framesExact;
      // The bar line (or beat) the frames put it at.
      if (oneTempo) {
        const double moved = snap(*frames - *reading, 0.0, 0.5);
        lines.bar += moved;
        lines.section += moved;
      }
    }
    t.connected = knotsHold;
    // The start of the timeline: bar 0, beat 0, at frame 0.
    if (now.frame == 0.0 && now.bar == 0.0 && now.barBeat == 0.0) {
      quarterNotes = 0.0;
      exact = true;
      lines = Lines{};
      // A timeline not seen before, or one whose start changed: nothing
      // kept of it holds.
      const Lv2Kept::Start start{now.bpm, now.beatsPerBar, now.beatUnit};
      if (!kept.reach.known || !(kept.start == start)) {
        kept.start = start;
        kept.meterCount = 0;
        kept.reach = Lv2Reach{true, 0.0, 0.0, now.bpm};
        kept.knots[0] = Lv2Knot{};
        kept.knotCount = 1;
        t.knotsChangedFrom = 0;
        t.metersChanged = t.reachChanged = t.knotsChanged = true;
      }
      t.connected = true;
    }
    t.framesPlaced = exact;
    t.lineBoundsKnown = false;
    // Placed by the bars and beats past a change of the tempo, at the tempo
    // the timeline began with: Ardour reports a ramp at its start tempo, and
    // the pace the report gives may be a ramp's from the start.
    t.paceInDoubt = t.ardour && !exact && !t.connected && kept.reach.known && now.bpm == kept.start.bpm;
  }
  if (!quarterNotes || !std::isfinite(*quarterNotes)) {
    t.known = false;
    return std::nullopt;
  }
  now.quarterNotes = *quarterNotes;
  fitPace(t, now, playsOn);
  // A start placed by the bars and beats past a change of the tempo, at the
  // tempo the timeline began with: most likely inside a ramp from the start,
  // which Ardour reports at its start tempo, in blocks of 64, and of 128
  // where it rises, only once a beat. The frames from the start to here tell
  // how fast it rises: the pace here and how it grows, until the host's next
  // report; the next beat still waits for its report. (A start past a step
  // back to the first tempo is taken for one inside such a ramp too: where
  // Ardour reports a steady tempo once a beat as well, in blocks of 64 and at
  // some tempos in blocks of 128, it runs ahead until the next beat.)
  if (!playsOn && rolling && t.paceInDoubt)
    if (const auto k = rampFromStart(kept.start.bpm, now.quarterNotes, now.frame / t.rate)) {
      t.fitV = (kept.start.bpm + *k * now.quarterNotes) / 60.0 / t.rate;
      t.fitA = *k / 60.0 / t.rate;
      t.fitFirstPace = t.fitV;
    }
  if (rolling && t.connected && kept.reach.known) {
    if (playsOn && t.carriedKnown) extendReach(t, t.carried);
    extendReach(t, now);
  }
  t.carriedKnown = false;
  t.known = true;
  t.lastKnown = true;
  t.last = now;
  t.lines = lines;
  t.playing = rolling;
  t.frame = now.frame;
  t.speed = speed;
  t.samples = n;
  t.quarterNotes = now.quarterNotes;
  // Through a block the host placed, the pace its reports give: the line of
  // what was played through may cross a change of tempo inside the block.
  t.pace = fitAt(t, now.frame).second;
  return Lv2BlockPosition{t.quarterNotes, t.pace, rolling, playsOn, now.frame, uncertaintyOf(t, exact)};
}

// ---------------------------------------------------------------------------
// The kept timeline as text: "tessiro-lv2-timeline 1", the count (0 unknown,
// 1 in beats, 2 in quarter notes), the reach (0, or 1 and its frame, quarter
// notes and tempo, then the tempo, beats per bar and beat unit at the
// start), the number of meters, then each meter's bar, quarter
// notes, beats per bar and beat unit, the number of knots, then each knot's
// frame and quarter notes; separated by spaces.

namespace {

constexpr std::string_view kKeptHeader = "tessiro-lv2-timeline 1";

void appendNumber(std::string& out, double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out += ' ';
  out.append(text, end);
}

bool readNumber(std::string_view& text, double& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || !std::isfinite(value)) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

}  // namespace

std::string lv2KeptText(const Lv2Kept& kept) {
  std::string out(kKeptHeader);
  appendNumber(out, static_cast<double>(kept.count));
  appendNumber(out, kept.reach.known ? 1.0 : 0.0);
  if (kept.reach.known)
    for (const double v : {kept.reach.frame, kept.reach.quarterNotes, kept.reach.bpm, kept.start.bpm,
                           kept.start.beatsPerBar, kept.start.beatUnit})
      appendNumber(out, v);
  appendNumber(out, static_cast<double>(kept.meterCount));
  for (size_t i = 0; i < kept.meterCount; ++i) {
    const Lv2Meter& m = kept.meters[i];
    for (const double v : {m.bar, m.quarterNotes, m.beatsPerBar, m.beatUnit}) appendNumber(out, v);
  }
  appendNumber(out, static_cast<double>(kept.knotCount));
  for (size_t i = 0; i < kept.knotCount; ++i) {
    appendNumber(out, kept.knots[i].frame);
    appendNumber(out, kept.knots[i].quarterNotes);
  }
  return out;
}

bool readLv2KeptText(std::string_view text, Lv2Kept& kept) {
  if (text.substr(0, kKeptHeader.size()) != kKeptHeader) return false;
  text.remove_prefix(kKeptHeader.size());
  Lv2Kept read;
  double count = 0.0, known = 0.0, meters = 0.0;
  if (!readNumber(text, count) || !readNumber(text, known)) return false;
  if (count != 0.0 && count != 1.0 && count != 2.0) return false;
  read.count = static_cast<Lv2BeatCount>(static_cast<int>(count));
  if (known == 1.0) {
    read.reach.known = true;
    for (double* v : {&read.reach.frame, &read.reach.quarterNotes, &read.reach.bpm, &read.start.bpm,
                      &read.start.beatsPerBar, &read.start.beatUnit})
      if (!readNumber(text, *v)) return false;
  } else if (known != 0.0) {
    return false;
  }
  if (!readNumber(text, meters) || meters < 0.0 || meters > static_cast<double>(Lv2Kept::meterCapacity) ||
      meters != std::floor(meters))
    return false;
  read.meterCount = static_cast<size_t>(meters);
  double lastBar = -1.0;
  for (size_t i = 0; i < read.meterCount; ++i) {
    Lv2Meter& m = read.meters[i];
    if (!readNumber(text, m.bar) || !readNumber(text, m.quarterNotes) || !readNumber(text, m.beatsPerBar) ||
        !readNumber(text, m.beatUnit))
      return false;
    if (m.bar <= lastBar || !(m.beatsPerBar > 0.0) || !(m.beatUnit > 0.0)) return false;
    lastBar = m.bar;
  }
  double knots = 0.0;
  if (!readNumber(text, knots) || knots < 0.0 || knots > static_cast<double>(Lv2Kept::knotCapacity) ||
      knots != std::floor(knots) || (knots > 0.0 && !read.reach.known))
    return false;
  read.knotCount = static_cast<size_t>(knots);
  double lastFrame = -1.0;
  for (size_t i = 0; i < read.knotCount; ++i) {
    Lv2Knot& k = read.knots[i];
    if (!readNumber(text, k.frame) || !readNumber(text, k.quarterNotes) || k.frame <= lastFrame ||
        k.frame > read.reach.frame)
      return false;
    lastFrame = k.frame;
  }
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty()) return false;
  kept = read;
  return true;
}

unsigned lv2AtomInputPort(TessiroProcessor& processor) {
  return static_cast<unsigned>(processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels());
}

void noteHostPosition(TessiroProcessor& processor, const std::optional<Lv2BlockPosition>& position) {
  processor.noteHostPosition(position);
}

}  // namespace tessiro_plugin
