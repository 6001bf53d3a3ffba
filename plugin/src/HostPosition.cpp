#include "HostPosition.h"

#include <algorithm>
#include <cmath>

#include "PluginProcessor.h"

namespace tessiro_plugin {

namespace {

bool finite(const std::optional<double>& value) { return value && std::isfinite(*value); }
bool positive(const std::optional<double>& value) { return finite(value) && *value > 0.0; }

double barQuarterNotes(double beatsPerBar, double beatUnit) { return beatsPerBar * 4.0 / beatUnit; }

// Forgets the meter changes kept at bars after `from` up to `to`, then keeps
// `meter` (at a bar in that span) when there is one and room for it.
void keepMeters(Lv2BarsAndBeats& memory, double from, double to, const std::optional<Lv2Meter>& meter) {
  auto* first = memory.meters.data();
  auto* last = first + memory.meterCount;
  last = std::remove_if(first, last, [&](const Lv2Meter& m) { return m.bar > from && m.bar <= to; });
  memory.meterCount = static_cast<size_t>(last - first);
  if (!meter || memory.meterCount == memory.meters.size()) return;
  auto* at = std::upper_bound(first, last, meter->bar, [](double bar, const Lv2Meter& m) { return bar < m.bar; });
  std::move_backward(at, last, last + 1);
  *at = *meter;
  ++memory.meterCount;
}

// The quarter notes before the bar: from the last meter change kept at or
// before it, or from bar 0, in the meter the host reports.
double reckonedQuarterNotes(const Lv2BarsAndBeats& memory, double bar, double barBeat, double beatsPerBar,
                            double beatUnit) {
  const auto* first = memory.meters.data();
  const auto* last = first + memory.meterCount;
  const auto* after = std::upper_bound(first, last, bar, [](double b, const Lv2Meter& m) { return b < m.bar; });
  const Lv2Meter from = after == first ? Lv2Meter{0.0, 0.0, beatsPerBar, beatUnit} : *(after - 1);
  return from.quarterNotes + ((bar - from.bar) * beatsPerBar + barBeat) * 4.0 / beatUnit;
}

}  // namespace

std::optional<double> lv2QuarterNotes(Lv2BarsAndBeats& memory, const std::optional<Lv2TimePosition>& position,
                                      uint32_t samples) {
  if (!position) {
    // A host that sends its position on a change only played on.
    if (memory.known && memory.playing && memory.nextFrame) *memory.nextFrame += samples;
    return std::nullopt;
  }
  const Lv2TimePosition& p = *position;
  if (p.beat || !finite(p.bar) || !finite(p.barBeat) || !positive(p.beatsPerBar) || !positive(p.beatUnit)) {
    memory.known = false;
    return std::nullopt;
  }
  const double bar = *p.bar, barBeat = *p.barBeat, beatsPerBar = *p.beatsPerBar, beatUnit = *p.beatUnit;
  const double speed = finite(p.speed) ? *p.speed : 0.0;
  const bool playing = speed != 0.0;
  const bool sameMeter = beatsPerBar == memory.beatsPerBar && beatUnit == memory.beatUnit;
  const bool playsOn = memory.known && memory.playing && playing && finite(p.frame) && memory.nextFrame &&
                       *p.frame == *memory.nextFrame;
  double quarterNotes;
  if (playsOn && bar == memory.bar && sameMeter) {
    quarterNotes = memory.quarterNotes + (barBeat - memory.barBeat) * 4.0 / beatUnit;
  } else if (playsOn && bar > memory.bar) {
    // The rest of the last bar and the bars after it in the meter it was in;
    // a new meter starts at the bar the host is in now.
    const double oldBar = barQuarterNotes(memory.beatsPerBar, memory.beatUnit);
    const double atBar = memory.quarterNotes + (memory.beatsPerBar - memory.barBeat) * 4.0 / memory.beatUnit +
                         (bar - memory.bar - 1.0) * oldBar;
    keepMeters(memory, memory.bar, bar,
               sameMeter ? std::nullopt : std::optional(Lv2Meter{bar, atBar, beatsPerBar, beatUnit}));
    quarterNotes = atBar + barBeat * 4.0 / beatUnit;
  } else {
    quarterNotes = reckonedQuarterNotes(memory, bar, barBeat, beatsPerBar, beatUnit);
  }
  if (!std::isfinite(quarterNotes)) {
    memory.known = false;
    return std::nullopt;
  }
  memory.known = true;
  memory.playing = playing;
  memory.bar = bar;
  memory.barBeat = barBeat;
  memory.beatsPerBar = beatsPerBar;
  memory.beatUnit = beatUnit;
  memory.quarterNotes = quarterNotes;
  memory.nextFrame = finite(p.frame) ? std::optional(*p.frame + static_cast<double>(samples) * speed) : std::nullopt;
  return quarterNotes;
}

unsigned lv2AtomInputPort(TessiroProcessor& processor) {
  return static_cast<unsigned>(processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels());
}

void noteHostQuarterNotes(TessiroProcessor& processor, std::optional<double> quarterNotes) {
  processor.noteHostQuarterNotes(quarterNotes);
}

}  // namespace tessiro_plugin
