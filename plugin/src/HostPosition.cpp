#include "HostPosition.h"

#include <cmath>

#include "PluginProcessor.h"

namespace tessiro_plugin {

std::optional<double> lv2QuarterNotes(const Lv2TimePosition& position) {
  if (position.beat) return std::nullopt;
  if (!position.bar || !position.barBeat || !position.beatsPerBar || !position.beatUnit) return std::nullopt;
  const double bar = *position.bar, barBeat = *position.barBeat;
  const double beatsPerBar = *position.beatsPerBar, beatUnit = *position.beatUnit;
  if (!std::isfinite(bar) || !std::isfinite(barBeat) || !(beatsPerBar > 0.0) || !std::isfinite(beatsPerBar) ||
      !(beatUnit > 0.0) || !std::isfinite(beatUnit))
    return std::nullopt;
  const double quarterNotes = (bar * beatsPerBar + barBeat) * 4.0 / beatUnit;
  if (!std::isfinite(quarterNotes)) return std::nullopt;
  return quarterNotes;
}

unsigned lv2AtomInputPort(TessiroProcessor& processor) {
  return static_cast<unsigned>(processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels());
}

void noteHostQuarterNotes(TessiroProcessor& processor, std::optional<double> quarterNotes) {
  processor.noteHostQuarterNotes(quarterNotes);
}

}  // namespace tessiro_plugin
