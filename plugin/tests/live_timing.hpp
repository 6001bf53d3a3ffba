#pragma once
// What the checks of live playback against a host's transport share: a
// tempo map with steps and ramps, a meter map, the live part they play, and
// the judging of the MIDI that came out. Each note of the part whose beat a
// run of blocks played goes out once there, at the sample of its beat on the
// map within a tolerance; each note-off ends a sounding note, at its end or
// where the playing jumped or stopped; no sample holds more note-ons than
// the part has notes at one beat.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace live_timing {

// A tempo (quarter notes per minute) from a beat (quarter notes) on; a ramp
// moves evenly over the beats to the next tempo.
struct Tempo {
  double beat, bpm;
  bool ramp = false;
};

struct TempoMap {
  std::vector<Tempo> tempos;  // the first at beat 0
  double rate;

  // How much the tempo of segment i (from tempos[i] to the next) changes per beat.
  double slope(size_t i) const {
    if (!tempos[i].ramp || i + 1 == tempos.size()) return 0.0;
    return (tempos[i + 1].bpm - tempos[i].bpm) / (tempos[i + 1].beat - tempos[i].beat);
  }
  // Samples from the start of segment i to `beats` into it.
  double samplesInto(size_t i, double beats) const {
    const double t0 = tempos[i].bpm, k = slope(i);
    const double seconds = k == 0.0 ? beats * 60.0 / t0 : 60.0 / k * std::log((t0 + k * beats) / t0);
    return seconds * rate;
  }
  double sampleAt(double beat) const {
    double samples = 0.0;
    for (size_t i = 0; i < tempos.size(); ++i) {
      const double end = i + 1 < tempos.size() ? std::min(beat, tempos[i + 1].beat) : beat;
      if (end <= tempos[i].beat) break;
      samples += samplesInto(i, end - tempos[i].beat);
    }
    return samples;
  }
  // Whether the tempo ramps at a beat.
  bool ramps(double beat) const {
    for (size_t i = 0; i + 1 < tempos.size(); ++i)
      if (beat >= tempos[i].beat && beat < tempos[i + 1].beat) return tempos[i].ramp;
    return false;
  }
  // Whether the tempo ramps up at a beat.
  bool rampsUp(double beat) const {
    for (size_t i = 0; i + 1 < tempos.size(); ++i)
      if (beat >= tempos[i].beat && beat < tempos[i + 1].beat) return slope(i) > 0.0;
    return false;
  }
  // The beat at a sample, and the tempo a host reports there: a ramp's start tempo.
  std::pair<double, double> beatAt(double sample) const {
    double at = 0.0;
    for (size_t i = 0; i < tempos.size(); ++i) {
      const bool last = i + 1 == tempos.size();
      const double segment = last ? 0.0 : samplesInto(i, tempos[i + 1].beat - tempos[i].beat);
      if (last || sample < at + segment) {
        const double seconds = (sample - at) / rate, t0 = tempos[i].bpm, k = slope(i);
        const double beats = k == 0.0 ? seconds * t0 / 60.0 : t0 / k * (std::exp(k * seconds / 60.0) - 1.0);
        return {tempos[i].beat + beats, t0};
      }
      at += segment;
    }
    return {0.0, tempos.front().bpm};
  }
};

// A meter from a beat (on a bar line) on.
struct Meter {
  double beat;
  int beatsPerBar, beatUnit;
};

// The bar (from 0), the beat in it (in the meter's beat unit) and the meter at a beat.
struct BarBeat {
  int64_t bar;
  double barBeat;
  int beatsPerBar, beatUnit;
};
inline BarBeat barBeatAt(const std::vector<Meter>& meters, double beat) {
  int64_t bars = 0;
  for (size_t i = 0; i < meters.size(); ++i) {
    const Meter& m = meters[i];
    const double length = m.beatsPerBar * 4.0 / m.beatUnit;
    if (i + 1 == meters.size() || beat < meters[i + 1].beat) {
      const auto in = static_cast<int64_t>(std::floor((beat - m.beat) / length + 1e-9));
      return {bars + in, (beat - m.beat - static_cast<double>(in) * length) * m.beatUnit / 4.0, m.beatsPerBar,
              m.beatUnit};
    }
    bars += static_cast<int64_t>(std::llround((meters[i + 1].beat - m.beat) / length));
  }
  return {0, 0.0, 4, 4};
}

// One voice, a note every half beat of 0.25 beats, from beat 0 (to beat 20, or `count` notes).
struct Note {
  double beat;
  int key;
};
inline std::vector<Note> liveNotes(int count = 40) {
  std::vector<Note> notes;
  for (int i = 0; i < count; ++i) notes.push_back({i * 0.5, 60 + i % 12});
  return notes;
}
inline std::string liveRequest(const std::vector<Note>& notes) {
  std::string text = R"({"notes":[)";
  for (size_t i = 0; i < notes.size(); ++i)
    text += (i ? "," : "") + std::string(R"({"pitch":)") + std::to_string(notes[i].key) + R"(,"startBeats":)" +
            std::to_string(notes[i].beat) + R"(,"durationBeats":0.25,"velocity":0.8})";
  return text + "]}";
}

// A MIDI event out, at its sample on the host's timeline, and the run of
// blocks it came in (-1: after the host stopped).
struct OutEvent {
  int64_t sample;
  uint8_t status, key, velocity;
  int run;
};

struct Verdict {
  std::vector<std::string> faults;
  int due = 0, sent = 0;
  double earliest = 1e9, latest = -1e9;
};

// Judges the events of runs of blocks [first sample, end sample), each run
// after the first located to while playing, against the notes on the map.
// A note within the tolerance of a run's end may go out in it or not; with
// `endsExact`, one at or after the run's end sample (one that belongs after
// the jump, a loop's wrap) may not.
inline Verdict judge(const TempoMap& map, const std::vector<Note>& notes,
                     const std::vector<std::pair<int64_t, int64_t>>& runs, const std::vector<OutEvent>& out,
                     double tolerance, bool endsExact = false) {
  Verdict v;
  std::map<std::pair<size_t, int>, int> times;  // (note, run) -> note-ons
  std::map<int, std::vector<size_t>> sounding;  // key -> notes, in order
  // No sample holds more note-ons than the part has notes at one beat.
  std::map<double, int> atBeat;
  int chord = 0;
  for (const Note& n : notes) chord = std::max(chord, ++atBeat[n.beat]);
  std::map<std::pair<int, int64_t>, int> onsAt;  // (run, sample) -> note-ons
  for (const OutEvent& e : out)
    if ((e.status & 0xF0) == 0x90 && e.velocity > 0 && ++onsAt[{e.run, e.sample}] == chord + 1)
      v.faults.push_back("more note-ons at sample " + std::to_string(e.sample) + " than the part has notes at a beat");
  for (const OutEvent& e : out) {
    if ((e.status & 0xF0) == 0x90 && e.velocity > 0) {
      std::optional<size_t> found;
      for (size_t i = 0; i < notes.size(); ++i)
        if (notes[i].key == e.key && std::abs(static_cast<double>(e.sample) - map.sampleAt(notes[i].beat)) <= tolerance)
          found = i;
      if (!found || e.run < 0) {
        v.faults.push_back("a note-on of key " + std::to_string(e.key) + " at sample " + std::to_string(e.sample) +
                           " is at no note's beat");
        continue;
      }
      ++times[{*found, e.run}];
      const double offset = static_cast<double>(e.sample) - map.sampleAt(notes[*found].beat);
      v.earliest = std::min(v.earliest, offset);
      v.latest = std::max(v.latest, offset);
      sounding[e.key].push_back(*found);
    } else if ((e.status & 0xF0) == 0x80 || (e.status & 0xF0) == 0x90) {
      auto& held = sounding[e.key];
      if (held.empty()) {
        v.faults.push_back("a note-off of key " + std::to_string(e.key) + " at sample " + std::to_string(e.sample) +
                           " for no sounding note");
        continue;
      }
      const size_t note = held.front();
      held.erase(held.begin());
      const double end = map.sampleAt(notes[note].beat + 0.25);
      const bool released = e.run < 0 || e.sample == runs[static_cast<size_t>(e.run)].first;
      if (!released && std::abs(static_cast<double>(e.sample) - end) > tolerance)
        v.faults.push_back("the note at beat " + std::to_string(notes[note].beat) + " ended at sample " +
                           std::to_string(e.sample) + ", its end is at " + std::to_string(end));
    }
  }
  for (const auto& [key, held] : sounding)
    if (!held.empty())
      v.faults.push_back("a note of key " + std::to_string(key) + " still sounds after the host stopped");
  for (size_t run = 0; run < runs.size(); ++run) {
    for (size_t i = 0; i < notes.size(); ++i) {
      const double sample = map.sampleAt(notes[i].beat);
      const int count = times[{i, static_cast<int>(run)}];
      // A note within the tolerance of the run's end may go out in it or not.
      const bool inside = sample >= static_cast<double>(runs[run].first) &&
                          sample < static_cast<double>(runs[run].second) - tolerance;
      if (count > 1)
        v.faults.push_back("the note at beat " + std::to_string(notes[i].beat) + " went out " + std::to_string(count) +
                           " times");
      if (endsExact && count > 0 && sample >= static_cast<double>(runs[run].second))
        v.faults.push_back("the note at beat " + std::to_string(notes[i].beat) + " went out before the jump at sample " +
                           std::to_string(runs[run].second));
      if (!inside) continue;
      ++v.due;
      if (count == 0)
        v.faults.push_back("the note at beat " + std::to_string(notes[i].beat) + " (sample " + std::to_string(sample) +
                           ") did not go out");
      v.sent += count == 1 ? 1 : 0;
    }
  }
  return v;
}

}  // namespace live_timing
