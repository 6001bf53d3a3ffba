// The LV2 bundle driven by a host of the test's own: it loads the bundle's
// shared object, gives the plug-in a live part through its state, and plays
// a tempo map, putting an LV2 time:Position into the plug-in's atom input at
// the start of each block, as Ardour does (the bar, the beat in the bar, the
// meter, the tempo, the frame and the speed; no time:beat), or only when
// the position or the tempo changes, as jalv does. Each note of the live part
// whose beat is played goes out once at the sample of its beat on the map,
// and each note-off ends a sounding note at its end or where the playing
// jumped or stopped. Beside them: a host that sends time:beat, and one that
// sends no bars and beats (the frame and the speed only, as jalv on a JACK
// transport without a timebase master).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string kUri = TSR_PLUGIN_LV2_URI;

// The host's URIDs.
struct UridMap {
  std::map<std::string, LV2_URID> ids;
  LV2_URID_Map feature{this, &UridMap::map};
  static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
    auto& ids = static_cast<UridMap*>(handle)->ids;
    const auto [at, added] = ids.try_emplace(uri, static_cast<LV2_URID>(ids.size() + 1));
    return at->second;
  }
  LV2_URID operator()(const char* uri) { return map(this, uri); }
};

// A tempo map: tempos (quarter notes per minute) from beats (quarter notes) on.
struct TempoMap {
  std::vector<std::pair<double, double>> tempos;  // (beat, bpm), the first at beat 0
  double rate;

  double sampleAt(double beat) const {
    double samples = 0.0;
    for (size_t i = 0; i < tempos.size(); ++i) {
      const double end = i + 1 < tempos.size() ? std::min(beat, tempos[i + 1].first) : beat;
      if (end <= tempos[i].first) break;
      samples += (end - tempos[i].first) * 60.0 / tempos[i].second * rate;
    }
    return samples;
  }
  // The beat at a sample and the tempo there.
  std::pair<double, double> beatAt(double sample) const {
    double at = 0.0;
    for (size_t i = 0; i < tempos.size(); ++i) {
      const double perBeat = 60.0 / tempos[i].second * rate;
      const bool last = i + 1 == tempos.size();
      const double segment = last ? 0.0 : (tempos[i + 1].first - tempos[i].first) * perBeat;
      if (last || sample < at + segment) return {tempos[i].first + (sample - at) / perBeat, tempos[i].second};
      at += segment;
    }
    return {0.0, tempos.front().second};
  }
};

// What the host puts into the time:Position objects.
enum class Sends { barsAndBeats, barsAndBeatsOnChange, beatToo, framesOnly };

// JUCE's text of the processor's bytes (its LV2 state): "<length>." and six
// bits a character, the lowest first.
std::string juceText(const std::string& bytes) {
  static const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
  std::string out = std::to_string(bytes.size()) + ".";
  const size_t characters = (bytes.size() * 8 + 5) / 6;
  for (size_t i = 0; i < characters; ++i) {
    int value = 0;
    for (int b = 0; b < 6; ++b) {
      const size_t bit = i * 6 + static_cast<size_t>(b);
      if (bit / 8 < bytes.size() && (static_cast<unsigned char>(bytes[bit / 8]) >> (bit % 8)) & 1) value |= 1 << b;
    }
    out += alphabet[value];
  }
  return out;
}

struct OutEvent {
  int64_t sample;
  uint8_t status, key, velocity;
};

// One instance of the bundle, with its ports connected.
class Plugin {
 public:
  Plugin(double rate, uint32_t block) {
    const std::string so = std::string(TSR_PLUGIN_LV2_DIR) + "/Tessiro.lv2/libTessiro.so";
    library = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(dlerror());
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
    if (entry == nullptr) throw std::runtime_error("no lv2_descriptor");
    descriptor = entry(0);
    blockLength = static_cast<int32_t>(block);
    options[0] = {LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), urids(LV2_ATOM__Int),
                  &blockLength};
    options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    const std::string bundle = std::string(TSR_PLUGIN_LV2_DIR) + "/Tessiro.lv2/";
    handle = descriptor->instantiate(descriptor, rate, bundle.c_str(), features);
    if (handle == nullptr) throw std::runtime_error("the plug-in was not made");
    for (auto& channel : audio) channel.assign(block, 0.0f);
    for (uint32_t port = 0; port < 4; ++port) descriptor->connect_port(handle, port, audio[port].data());
    descriptor->connect_port(handle, 4, input.data());
    descriptor->connect_port(handle, 5, output.data());
    descriptor->connect_port(handle, 6, &latency);
    descriptor->connect_port(handle, 7, &freeWheeling);
    descriptor->connect_port(handle, 8, &enabled);
    descriptor->activate(handle);
  }
  ~Plugin() {
    descriptor->deactivate(handle);
    descriptor->cleanup(handle);
  }

  // The plug-in's state: a new instance's page text and this live part.
  void restoreLivePart(const std::string& live) {
    std::string bytes = std::string("{}") + '\0';
    for (const int32_t v : {1240, 740})
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
    bytes += live + '\0';
    stateText = juceText(bytes);
    const auto* state = static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->restore(handle, &Plugin::retrieve, this, 0, features), LV2_STATE_SUCCESS);
  }

  // Runs one block of n samples starting at `start`, with these position
  // fields at its frame 0 (none: no time:Position); answers the MIDI out.
  struct Position {
    int64_t frame;
    float speed;
    std::optional<double> bpm, beat;
    std::optional<int64_t> bar;
    std::optional<float> barBeat, beatsPerBar;
    std::optional<int32_t> beatUnit;
  };
  std::vector<OutEvent> run(uint32_t n, int64_t start, const std::optional<Position>& position) {
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &urids.feature);
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(input.data()), input.size() * sizeof(uint64_t));
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    if (position) {
      const Position& p = *position;
      lv2_atom_forge_frame_time(&forge, 0);
      LV2_Atom_Forge_Frame object;
      lv2_atom_forge_object(&forge, &object, 0, urids(LV2_TIME__Position));
      lv2_atom_forge_key(&forge, urids(LV2_TIME__frame));
      lv2_atom_forge_long(&forge, p.frame);
      lv2_atom_forge_key(&forge, urids(LV2_TIME__speed));
      lv2_atom_forge_float(&forge, p.speed);
      if (p.bar) {
        lv2_atom_forge_key(&forge, urids(LV2_TIME__bar));
        lv2_atom_forge_long(&forge, *p.bar);
        lv2_atom_forge_key(&forge, urids(LV2_TIME__barBeat));
        lv2_atom_forge_float(&forge, *p.barBeat);
        lv2_atom_forge_key(&forge, urids(LV2_TIME__beatUnit));
        lv2_atom_forge_int(&forge, *p.beatUnit);
        lv2_atom_forge_key(&forge, urids(LV2_TIME__beatsPerBar));
        lv2_atom_forge_float(&forge, *p.beatsPerBar);
      }
      if (p.beat) {
        lv2_atom_forge_key(&forge, urids(LV2_TIME__beat));
        lv2_atom_forge_double(&forge, *p.beat);
      }
      if (p.bpm) {
        lv2_atom_forge_key(&forge, urids(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, static_cast<float>(*p.bpm));
      }
      lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(output.data());
    out->atom.type = urids(LV2_ATOM__Chunk);
    out->atom.size = static_cast<uint32_t>(output.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
    descriptor->run(handle, n);
    std::vector<OutEvent> events;
    const LV2_URID midi = urids(LV2_MIDI__MidiEvent);
    LV2_ATOM_SEQUENCE_FOREACH(out, event) {
      if (event->body.type != midi || event->body.size != 3) continue;
      const auto* bytes = reinterpret_cast<const uint8_t*>(event + 1);
      events.push_back({start + event->time.frames, bytes[0], bytes[1], bytes[2]});
    }
    return events;
  }

  UridMap urids;

 private:
  static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    auto* self = static_cast<Plugin*>(handle);
    if (key != self->urids((kUri + ":StateString").c_str())) return nullptr;
    *size = self->stateText.size() + 1;
    *type = self->urids(LV2_ATOM__String);
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return self->stateText.c_str();
  }

  void* library = nullptr;
  const LV2_Descriptor* descriptor = nullptr;
  LV2_Handle handle = nullptr;
  int32_t blockLength = 0;
  LV2_Options_Option options[2]{};
  LV2_Feature mapFeature{LV2_URID__map, &urids.feature};
  LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
  LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
  const LV2_Feature* features[4]{&mapFeature, &boundedFeature, &optionsFeature, nullptr};
  std::vector<float> audio[4];
  std::vector<uint64_t> input = std::vector<uint64_t>(1024);
  std::vector<uint64_t> output = std::vector<uint64_t>(8192);
  float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
  std::string stateText;
};

// One voice, a note every half beat of 0.25 beats, from beat 0 to beat 20.
struct Note {
  double beat;
  int key;
};
std::vector<Note> liveNotes() {
  std::vector<Note> notes;
  for (int i = 0; i < 40; ++i) notes.push_back({i * 0.5, 60 + i % 12});
  return notes;
}
std::string liveRequest(const std::vector<Note>& notes) {
  std::string text = R"({"notes":[)";
  for (size_t i = 0; i < notes.size(); ++i)
    text += (i ? "," : "") + std::string(R"({"pitch":)") + std::to_string(notes[i].key) +
            R"(,"startBeats":)" + std::to_string(notes[i].beat) + R"(,"durationBeats":0.25,"velocity":0.8})";
  return text + "]}";
}

struct Row {
  const char* what;
  double rate;
  uint32_t block;
  std::vector<std::pair<double, double>> tempos;
  int beatsPerBar, beatUnit;
  Sends sends;
  // Spans of beats played: the first from a stop, each later one located to
  // while playing once the one before reached its end.
  std::vector<std::pair<double, double>> spans;
};

void play(const Row& row) {
  const TempoMap map{row.tempos, row.rate};
  Plugin plugin(row.rate, row.block);
  const std::vector<Note> notes = liveNotes();
  plugin.restoreLivePart(liveRequest(notes));
  if (::testing::Test::HasFatalFailure()) return;

  const auto positionAt = [&](int64_t sample, float speed) {
    Plugin::Position p{sample, speed, {}, {}, {}, {}, {}, {}};
    if (row.sends == Sends::framesOnly) return p;
    const auto [beat, bpm] = map.beatAt(static_cast<double>(sample));
    const double inUnits = beat * row.beatUnit / 4.0;
    const auto bar = static_cast<int64_t>(std::floor(inUnits / row.beatsPerBar + 1e-9));
    p.bpm = bpm;
    p.bar = bar;
    p.barBeat = static_cast<float>(inUnits - static_cast<double>(bar) * row.beatsPerBar);
    p.beatsPerBar = static_cast<float>(row.beatsPerBar);
    p.beatUnit = row.beatUnit;
    if (row.sends == Sends::beatToo) p.beat = beat;
    return p;
  };

  // The runs of blocks played: [first sample, end sample), and what went out.
  std::vector<std::pair<int64_t, int64_t>> runs;
  std::vector<std::pair<OutEvent, int>> out;  // event, its run (-1: at the stop)
  std::optional<double> sentBpm;
  bool sentPlaying = false;
  int64_t expected = -1;
  for (const auto& [from, to] : row.spans) {
    int64_t at = static_cast<int64_t>(std::ceil(map.sampleAt(from)));
    const auto end = static_cast<int64_t>(std::ceil(map.sampleAt(to)));
    runs.emplace_back(at, end);
    for (; at < end; at += row.block) {
      auto position = positionAt(at, 1.0f);
      // A host that sends on change only: when it starts, jumps or the tempo moves.
      const bool changed = !sentPlaying || at != expected || position.bpm != sentBpm;
      const bool send = row.sends != Sends::barsAndBeatsOnChange || changed;
      for (const OutEvent& e : plugin.run(row.block, at, send ? std::optional(position) : std::nullopt))
        out.emplace_back(e, static_cast<int>(runs.size()) - 1);
      sentBpm = position.bpm;
      sentPlaying = true;
      expected = at + row.block;
    }
    runs.back().second = expected;
  }
  // The host stops: what sounds is released.
  for (int i = 0; i < 2; ++i)
    for (const OutEvent& e : plugin.run(row.block, expected, positionAt(expected, 0.0f))) out.emplace_back(e, -1);

  // Each note due in a run (its beat played) goes out there once, at its
  // beat's sample: the plug-in places an event at the block's sample at or
  // before it, and the host's beat in the bar is a 32-bit float, so within
  // two samples. Every note-off ends a sounding note.
  constexpr double kSamples = 2.0;
  std::map<std::pair<size_t, int>, int> times;  // (note, run) -> note-ons
  std::map<int, std::vector<size_t>> sounding;  // key -> notes, in order
  double earliest = 1e9, latest = -1e9;
  int faults = 0;
  const auto fault = [&](const std::string& text) {
    if (++faults <= 12) ADD_FAILURE() << row.what << ": " << text;
  };
  for (const auto& [e, run] : out) {
    if ((e.status & 0xF0) == 0x90 && e.velocity > 0) {
      std::optional<size_t> found;
      for (size_t i = 0; i < notes.size(); ++i)
        if (notes[i].key == e.key && std::abs(static_cast<double>(e.sample) - map.sampleAt(notes[i].beat)) <= kSamples)
          found = i;
      if (!found || run < 0) {
        fault("a note-on of key " + std::to_string(e.key) + " at sample " + std::to_string(e.sample) +
              " is at no note's beat");
        continue;
      }
      ++times[{*found, run}];
      const double offset = static_cast<double>(e.sample) - map.sampleAt(notes[*found].beat);
      earliest = std::min(earliest, offset);
      latest = std::max(latest, offset);
      sounding[e.key].push_back(*found);
    } else if ((e.status & 0xF0) == 0x80 || (e.status & 0xF0) == 0x90) {
      auto& held = sounding[e.key];
      if (held.empty()) {
        fault("a note-off of key " + std::to_string(e.key) + " at sample " + std::to_string(e.sample) +
              " for no sounding note");
        continue;
      }
      const size_t note = held.front();
      held.erase(held.begin());
      const double end = map.sampleAt(notes[note].beat + 0.25);
      const bool released = run < 0 || e.sample == runs[static_cast<size_t>(run)].first;
      if (!released && std::abs(static_cast<double>(e.sample) - end) > kSamples)
        fault("the note at beat " + std::to_string(notes[note].beat) + " ended at sample " + std::to_string(e.sample) +
              ", its end is at " + std::to_string(end));
    }
  }
  int due = 0, sent = 0;
  for (size_t run = 0; run < runs.size(); ++run) {
    for (size_t i = 0; i < notes.size(); ++i) {
      const double sample = map.sampleAt(notes[i].beat);
      const int count = times[{i, static_cast<int>(run)}];
      const bool inside = sample >= static_cast<double>(runs[run].first) && sample < static_cast<double>(runs[run].second);
      if (count > 1) fault("the note at beat " + std::to_string(notes[i].beat) + " went out " + std::to_string(count) + " times");
      if (!inside) continue;
      ++due;
      if (count == 0) fault("the note at beat " + std::to_string(notes[i].beat) + " (sample " + std::to_string(sample) + ") did not go out");
      sent += count == 1 ? 1 : 0;
    }
  }
  if (faults > 12) ADD_FAILURE() << row.what << ": and " << faults - 12 << " more";
  std::cout << std::fixed << std::setprecision(2) << "  " << row.what << ": " << sent << " of " << due
            << " notes at their beats, note-ons " << earliest << ".." << latest << " samples from their beats"
            << std::endl;
}

}  // namespace

TEST(Lv2HostPosition, LivePlaybackFollowsTheTempoMapOfTheBarsAndBeats) {
  const Row rows[] = {
      {"90 to 140 bpm at beat 12", 48000, 512, {{0, 90}, {12, 140}}, 4, 4, Sends::barsAndBeats, {{0, 20}}},
      {"a 6/8 map, 100 to 150 at beat 9 (bar 3)", 48000, 512, {{0, 100}, {9, 150}}, 6, 8, Sends::barsAndBeats, {{0, 20}}},
      {"two changes: 90, 140 at beat 8, 110 at beat 14 (mid-bar)", 48000, 512, {{0, 90}, {8, 140}, {14, 110}}, 4, 4,
       Sends::barsAndBeats, {{0, 20}}},
      {"44.1 kHz in blocks of 500, 90 to 140 at beat 12", 44100, 500, {{0, 90}, {12, 140}}, 4, 4, Sends::barsAndBeats,
       {{0, 20}}},
      {"a start at beat 14, after the change at 12, and a locate back to beat 10", 48000, 512, {{0, 90}, {12, 140}}, 4, 4,
       Sends::barsAndBeats, {{14, 17}, {10, 16}}},
      {"two changes, the position sent only when it changes", 48000, 512, {{0, 90}, {8, 140}, {14, 110}}, 4, 4,
       Sends::barsAndBeatsOnChange, {{0, 20}}},
  };
  for (const Row& row : rows) play(row);
}

// Hosts that keep what they had: one that sends time:beat (JUCE takes it),
// and one that sends no bars and beats (one tempo from the start: the
// position in samples at the last tempo known, 120 bpm when none came).
TEST(Lv2HostPosition, HostsWithABeatOrWithoutBarsKeepTheirPosition) {
  const Row rows[] = {
      {"a host that sends time:beat, 90 to 140 at beat 12", 48000, 512, {{0, 90}, {12, 140}}, 4, 4, Sends::beatToo,
       {{0, 20}}},
      {"a host without bars and beats, at 120 bpm", 48000, 512, {{0, 120}}, 4, 4, Sends::framesOnly, {{0, 20}, {4, 12}}},
  };
  for (const Row& row : rows) play(row);
}
