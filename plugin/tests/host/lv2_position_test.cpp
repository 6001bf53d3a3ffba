// The LV2 bundle driven by a host of the test's own: it loads the bundle's
// shared object, gives the plug-in a live part through its state, and plays
// a tempo and meter map, putting an LV2 time:Position into the plug-in's
// atom input (the bar, the beat in the bar, the meter, the tempo, the frame
// and the speed; no time:beat) at the start of each block, or only when it
// starts or jumps, the tempo changes or the bars and beats are not where its
// tempo foretold, as Ardour does (in a ramp, which it reports at the ramp's
// start tempo, that is most blocks). Each note of the live part whose beat
// is played goes out once at the sample of its beat on the map, and each
// note-off ends a sounding note at its end or where the playing jumped or
// stopped, and no sample holds more note-ons than the part has notes at one
// beat (live_timing.hpp). Beside them: a host that sends time:beat, one
// that sends no bars and beats (the frame and the speed only, as jalv on a
// JACK transport without a timebase master), and one that counts its bars
// and beats and sends them as Ardour 7.3 does, measured.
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

#include "../live_timing.hpp"

namespace {

using live_timing::Meter;
using live_timing::Note;
using live_timing::OutEvent;
using live_timing::Tempo;
using live_timing::TempoMap;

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

// What the host puts into the time:Position objects: the bars and beats in
// the LV2 count (the beat in the bar in beats of the meter's unit) at each
// block or on a change only; time:beat too; the frame alone; or as Ardour
// 7.3 does (ardourBarBeat below), at each block or, in blocks of 64
// samples, as Ardour sends it there.
enum class Sends { barsAndBeats, barsAndBeatsOnChange, beatToo, framesOnly, ardour };

// The bar and the beat in the bar as Ardour 7.3 counts them (measured with
// ardour_position_log.sh at 48 kHz): the beat's index in the bar plus the
// quarter notes since that beat began, to the nearest 1/1920 of a quarter
// note (a tick). In a meter whose beat is longer than a quarter note (2/2,
// 3/2, 4/1) the meter's first beat is half a beat long and the others
// follow from there, so that its bar lines after the first come half a beat
// early, and the fraction drops whole quarter notes. Bars are counted from
// each meter's first bar, which stands where it should; at the first bar
// line itself Ardour still names the meter before. On a ramp Ardour names a
// new meter a little before its first bar line (up to a quarter note,
// measured), with the negative quarter notes to that bar line as the beat
// in the bar: `early` quarter notes before it here.
live_timing::BarBeat ardourBarBeat(const std::vector<Meter>& meters, double beat, double early = 0.0) {
  int64_t bars = 0;
  for (size_t i = 0; i < meters.size(); ++i) {
    const Meter& m = meters[i];
    const double length = m.beatsPerBar * 4.0 / m.beatUnit;
    if (i + 1 < meters.size() && beat >= meters[i + 1].beat - early) {
      bars += static_cast<int64_t>(std::llround((meters[i + 1].beat - m.beat) / length));
      if (std::llround((beat - meters[i + 1].beat) * 1920.0) == 0) return {bars, 0.0, m.beatsPerBar, m.beatUnit};
      if (beat < meters[i + 1].beat) {
        const Meter& next = meters[i + 1];
        return {bars, -static_cast<double>(std::llround((next.beat - beat) * 1920.0)) / 1920.0, next.beatsPerBar,
                next.beatUnit};
      }
      continue;
    }
    const int64_t ticks = std::llround((beat - m.beat) * 1920.0);
    const int64_t beatTicks = 7680 / m.beatUnit, perBar = m.beatsPerBar;
    int64_t index, within;
    if (m.beatUnit >= 4) {
      index = ticks / beatTicks;
      within = ticks % beatTicks;
    } else {
      index = ticks < beatTicks / 2 ? 0 : (ticks - beatTicks / 2) / beatTicks + 1;
      within = (ticks - (index == 0 ? 0 : index * beatTicks - beatTicks / 2)) % 1920;
    }
    return {bars + index / perBar, static_cast<double>(index % perBar) + static_cast<double>(within) / 1920.0,
            m.beatsPerBar, m.beatUnit};
  }
  return {0, 0.0, 4, 4};
}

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

// One instance of the bundle, with its ports connected.
class Plugin {
 public:
  // `ardour`: the host offers one of Ardour's own LV2 extensions, as Ardour does.
  Plugin(double rate, uint32_t block, bool ardour = false) {
    if (ardour) features[3] = &ardourFeature;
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
    restore({{kUri + ":StateString", juceText(bytes) + '\0'}});
  }

  // The host's state of the instance, by key, as the host saves a project,
  // and the same given to an instance, as a reopened project.
  using State = std::map<std::string, std::string>;
  State save() {
    saved.clear();
    const auto* state = static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
    EXPECT_NE(state, nullptr);
    if (state != nullptr) {
      EXPECT_EQ(state->save(handle, &Plugin::store, this, 0, features), LV2_STATE_SUCCESS);
    }
    return saved;
  }
  void restore(const State& values) {
    restored.clear();
    for (const auto& [key, value] : values) restored[urids(key.c_str())] = value;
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
      events.push_back({start + event->time.frames, bytes[0], bytes[1], bytes[2], 0});
    }
    return events;
  }

  UridMap urids;

 private:
  static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    auto* self = static_cast<Plugin*>(handle);
    const auto found = self->restored.find(key);
    if (found == self->restored.end()) return nullptr;
    *size = found->second.size();
    *type = self->urids(LV2_ATOM__String);
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return found->second.data();
  }
  static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                                uint32_t) {
    auto* self = static_cast<Plugin*>(handle);
    if (type != self->urids(LV2_ATOM__String)) return LV2_STATE_ERR_BAD_TYPE;
    for (const auto& [uri, id] : self->urids.ids)
      if (id == key) self->saved[uri] = std::string(static_cast<const char*>(value), size);
    return LV2_STATE_SUCCESS;
  }

  void* library = nullptr;
  const LV2_Descriptor* descriptor = nullptr;
  LV2_Handle handle = nullptr;
  int32_t blockLength = 0;
  LV2_Options_Option options[2]{};
  LV2_Feature mapFeature{LV2_URID__map, &urids.feature};
  LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
  LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
  LV2_Feature ardourFeature{"http://ardour.org/lv2/midnam#update", nullptr};
  const LV2_Feature* features[5]{&mapFeature, &boundedFeature, &optionsFeature, nullptr, nullptr};
  std::vector<float> audio[4];
  std::vector<uint64_t> input = std::vector<uint64_t>(1024);
  std::vector<uint64_t> output = std::vector<uint64_t>(8192);
  float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
  std::map<LV2_URID, std::string> restored;
  State saved;
};

struct Row {
  const char* what;
  double rate;
  uint32_t block;
  std::vector<Tempo> tempos;
  std::vector<Meter> meters;
  Sends sends;
  // Spans of beats played: the first from a stop, each later one located to
  // while playing at the end of the one before (its last block ends there,
  // as Ardour ends a cycle at a loop's end: at the sample at or before that
  // beat, the rest of the cycle played after the jump).
  std::vector<std::pair<double, double>> spans;
  // How far a note-on may lie from its beat: the plug-in places an event at
  // the block's sample at or before it, and the host's beat in the bar is a
  // 32-bit float, so two samples; a ramp's beats are placed by the last
  // block's pace.
  double tolerance = 2.0;
  // The host stands at the start first, then at the first span's start, as
  // Ardour does when a session is opened and played from there.
  bool restAtStart = false;
  // A note at a span's end (after a jump or a loop's wrap) may not go out before it.
  bool endsExact = false;
};

// The live part of the rows: a note every half beat up to beat 40.
std::vector<Note> rowNotes() { return live_timing::liveNotes(80); }

// Plays a row on an instance (one that `stands` at the first span's start
// first); answers the frame where the host stopped.
int64_t playOn(Plugin& plugin, const Row& row, bool stands = false);

// Plays a row; answers the host's state of the instance after it. An
// instance given a state (`reopened`) starts from it, as a reopened project.
Plugin::State play(const Row& row, const Plugin::State& reopened = {}) {
  Plugin plugin(row.rate, row.block, row.sends == Sends::ardour);
  if (reopened.empty())
    plugin.restoreLivePart(live_timing::liveRequest(rowNotes()));
  else
    plugin.restore(reopened);
  if (::testing::Test::HasFatalFailure()) return {};
  playOn(plugin, row);
  return plugin.save();
}

// Plays rows one after another on one instance, each on its own map: the
// host's map edited between two takes while the transport stands (each row
// after the first stands at its first span's start before it plays). A row
// without spans is an edit while the host stands where it stopped: the host
// reports its position there at once on the row's map, as Ardour does.
void playInOne(const std::vector<Row>& rows) {
  const Row& first = rows.front();
  Plugin plugin(first.rate, first.block, first.sends == Sends::ardour);
  plugin.restoreLivePart(live_timing::liveRequest(rowNotes()));
  if (::testing::Test::HasFatalFailure()) return;
  int64_t stopped = 0;
  for (const Row& row : rows) {
    if (row.spans.empty()) {
      const TempoMap map{row.tempos, row.rate};
      const auto [beat, bpm] = map.beatAt(static_cast<double>(stopped));
      const live_timing::BarBeat at = ardourBarBeat(row.meters, beat);
      const auto out = plugin.run(row.block, stopped,
                                  Plugin::Position{stopped, 0.0f, bpm, {}, at.bar, static_cast<float>(at.barBeat),
                                                   static_cast<float>(at.beatsPerBar), at.beatUnit});
      EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](const OutEvent& e) { return (e.status & 0xf0) == 0x90; }))
          << row.what << ": a note-on while the host stands";
      continue;
    }
    stopped = playOn(plugin, row, &row != &first);
  }
}

int64_t playOn(Plugin& plugin, const Row& row, bool stands) {
  const TempoMap map{row.tempos, row.rate};
  const std::vector<Note> notes = rowNotes();

  const auto positionAt = [&](int64_t sample, float speed) {
    Plugin::Position p{sample, speed, {}, {}, {}, {}, {}, {}};
    if (row.sends == Sends::framesOnly) return p;
    const auto [beat, bpm] = map.beatAt(static_cast<double>(sample));
    const live_timing::BarBeat at = row.sends == Sends::ardour
                                        ? ardourBarBeat(row.meters, beat, map.ramps(beat) ? 0.1 : 0.0)
                                        : live_timing::barBeatAt(row.meters, beat);
    p.bpm = bpm;
    p.bar = at.bar;
    p.barBeat = static_cast<float>(at.barBeat);
    p.beatsPerBar = static_cast<float>(at.beatsPerBar);
    p.beatUnit = at.beatUnit;
    if (row.sends == Sends::beatToo) p.beat = beat;
    return p;
  };
  // The beat a host reckons from its bars and beats in the meter it is in.
  const auto flatBeat = [](const Plugin::Position& p) {
    return p.bar ? (static_cast<double>(*p.bar) * *p.beatsPerBar + *p.barBeat) * 4.0 / *p.beatUnit : 0.0;
  };

  // The runs of blocks played: [first sample, end sample), and what went out.
  std::vector<std::pair<int64_t, int64_t>> runs;
  std::vector<OutEvent> out;
  std::optional<double> sentBpm;
  double foretold = 0.0;
  bool sentPlaying = false;
  int64_t expected = -1;
  // Ardour in blocks of 64 sends its position on a start, a jump or a
  // change of tempo, when the beat in the bar moves to another beat, and in
  // a meter whose beat is no quarter note every block once it did; in blocks
  // of 128 likewise on a ramp up in a meter of quarter notes (measured).
  double lastIndex = -1.0;
  bool everyBlock = false;
  const auto heard = [&](const std::vector<OutEvent>& events, int run) {
    for (OutEvent e : events) {
      e.run = run;
      out.push_back(e);
    }
  };
  if (row.restAtStart)
    for (int i = 0; i < 2; ++i) heard(plugin.run(row.block, 0, positionAt(0, 0.0f)), -1);
  if (row.restAtStart || stands) {
    const auto first = static_cast<int64_t>(std::floor(map.sampleAt(row.spans.front().first)));
    heard(plugin.run(row.block, first, positionAt(first, 0.0f)), -1);
  }
  uint32_t cycleUsed = 0;
  for (const auto& [from, to] : row.spans) {
    int64_t at = static_cast<int64_t>(std::floor(map.sampleAt(from)));
    const auto end = static_cast<int64_t>(std::floor(map.sampleAt(to)));
    runs.emplace_back(at, end);
    while (at < end) {
      // The host's cycles keep their length; one cut at a span's end goes on
      // after the jump with what is left of it.
      const auto n = static_cast<uint32_t>(std::min<int64_t>(row.block - cycleUsed, end - at));
      cycleUsed = (cycleUsed + n) % row.block;
      auto position = positionAt(at, 1.0f);
      // A host that sends on change only: when it starts or jumps, the tempo
      // moves, or its bars and beats, to a thousandth of a beat, are not
      // where its tempo foretold.
      const bool jumped = !sentPlaying || at != expected || position.bpm != sentBpm;
      bool send = true;
      if (row.sends == Sends::barsAndBeatsOnChange) {
        send = jumped || std::rint(1000.0 * flatBeat(position)) != std::rint(1000.0 * foretold);
      } else if (row.sends == Sends::ardour &&
                 (row.block <= 64 || (row.block <= 128 && *position.beatUnit == 4 &&
                                      map.rampsUp(map.beatAt(static_cast<double>(at)).first)))) {
        const double index = std::floor(*position.barBeat);
        const bool moved = index != lastIndex;
        everyBlock = *position.beatUnit != 4 && (everyBlock || moved);
        send = jumped || moved || everyBlock;
        lastIndex = index;
      }
      heard(plugin.run(n, at, send ? std::optional(position) : std::nullopt), static_cast<int>(runs.size()) - 1);
      sentBpm = position.bpm;
      foretold = flatBeat(position) + n * position.bpm.value_or(120.0) / 60.0 / row.rate;
      sentPlaying = true;
      at += n;
      expected = at;
    }
  }
  // The host stops: what sounds is released.
  for (int i = 0; i < 2; ++i) heard(plugin.run(row.block, expected, positionAt(expected, 0.0f)), -1);

  const live_timing::Verdict verdict = live_timing::judge(map, notes, runs, out, row.tolerance, row.endsExact);
  for (size_t i = 0; i < verdict.faults.size() && i < 12; ++i) ADD_FAILURE() << row.what << ": " << verdict.faults[i];
  if (verdict.faults.size() > 12) ADD_FAILURE() << row.what << ": and " << verdict.faults.size() - 12 << " more";
  std::cout << std::fixed << std::setprecision(2) << "  " << row.what << ": " << verdict.sent << " of " << verdict.due
            << " notes at their beats, note-ons " << verdict.earliest << ".." << verdict.latest
            << " samples from their beats" << std::endl;
  return expected;
}

const std::vector<Meter> kFourFour{{0, 4, 4}};

}  // namespace

TEST(Lv2HostPosition, LivePlaybackFollowsTheTempoMapOfTheBarsAndBeats) {
  const Row rows[] = {
      {"90 to 140 bpm at beat 12", 48000, 512, {{0, 90}, {12, 140}}, kFourFour, Sends::barsAndBeats, {{0, 20}}},
      {"a 6/8 map, 100 to 150 at beat 9 (bar 3)", 48000, 512, {{0, 100}, {9, 150}}, {{0, 6, 8}}, Sends::barsAndBeats,
       {{0, 20}}},
      {"two changes: 90, 140 at beat 8, 110 at beat 14 (mid-bar)", 48000, 512, {{0, 90}, {8, 140}, {14, 110}},
       kFourFour, Sends::barsAndBeats, {{0, 20}}},
      {"44.1 kHz in blocks of 500, 90 to 140 at beat 12", 44100, 500, {{0, 90}, {12, 140}}, kFourFour,
       Sends::barsAndBeats, {{0, 20}}},
      {"a start at beat 14, after the change at 12, and a locate back to beat 10", 48000, 512, {{0, 90}, {12, 140}},
       kFourFour, Sends::barsAndBeats, {{14, 17}, {10, 16}}},
      {"two changes, the position sent only when it changes", 48000, 512, {{0, 90}, {8, 140}, {14, 110}}, kFourFour,
       Sends::barsAndBeatsOnChange, {{0, 20}}},
  };
  for (const Row& row : rows) play(row);
}

// A meter change: one time:Position cannot tell the quarter notes before it,
// so they are carried from block to block, and a change played through is
// kept for a locate past it.
TEST(Lv2HostPosition, LivePlaybackFollowsMeterChanges) {
  const std::vector<Meter> threeFour{{0, 4, 4}, {8, 3, 4}};
  const Row rows[] = {
      {"4/4, then 3/4 from beat 8, at 120 bpm", 48000, 512, {{0, 120}}, threeFour, Sends::barsAndBeats, {{0, 20}}},
      {"4/4, then 2/4 from beat 8, at 44.1 kHz in blocks of 300", 44100, 300, {{0, 120}}, {{0, 4, 4}, {8, 2, 4}},
       Sends::barsAndBeats, {{0, 20}}},
      {"the 3/4 change and 120 to 90 bpm at beat 14", 48000, 512, {{0, 120}, {14, 90}}, threeFour, Sends::barsAndBeats,
       {{0, 20}}},
      {"the 3/4 change played through, then a locate back to beat 10", 48000, 512, {{0, 120}}, threeFour,
       Sends::barsAndBeats, {{0, 16}, {10, 20}}},
      {"the 3/4 change, 6/8 from beat 14, the position sent only when it changes", 48000, 512, {{0, 120}, {14, 90}},
       {{0, 4, 4}, {8, 3, 4}, {14, 6, 8}}, Sends::barsAndBeatsOnChange, {{0, 20}, {9, 12}}},
  };
  for (const Row& row : rows) play(row);
}

// A ramp the host reports at its start tempo: the position moves on faster
// than that tempo says, and every note still goes out once, near its beat.
// Playing that starts inside a sounding note, a locate into one and a loop
// whose ends lie inside notes send no note-off for a key never turned on.
TEST(Lv2HostPosition, RampsAndStartsInsideANote) {
  const std::vector<Tempo> ramp{{0, 72, true}, {12, 180}};
  const Row rows[] = {
      {"72 to 180 bpm over twelve beats, reported as 72", 48000, 512, ramp, kFourFour, Sends::barsAndBeats, {{0, 16}},
       32.0},
      {"the ramp, the position sent only when it changes, and a locate back to beat 6", 48000, 512, ramp, kFourFour,
       Sends::barsAndBeatsOnChange, {{0, 14}, {6, 16}}, 32.0},
      {"a start at beat 9.1, inside a note, and a locate to 14.6, inside another", 48000, 512, {{0, 120}}, kFourFour,
       Sends::barsAndBeats, {{9.1, 12}, {14.6, 17}}},
      {"a start at beat 5.2, inside a note", 48000, 512, {{0, 120}}, kFourFour, Sends::barsAndBeatsOnChange,
       {{5.2, 8}}},
      {"three passes of a loop from beat 5.1 to 7.1, both inside notes", 48000, 512, {{0, 120}}, kFourFour,
       Sends::barsAndBeats, {{5.1, 7.1}, {5.1, 7.1}, {5.1, 7.1}}},
  };
  for (const Row& row : rows) play(row);
}

// Ardour 7.3's count of the beat in the bar (ardourBarBeat), in meters
// whose beat is an eighth or a half note and a song that changes between
// them, each played from the start and then from the middle, at blocks of
// 512 (a position at each) and of 64 (Ardour's positions there). A tick of
// Ardour's (1/1920 of a quarter note) is 12.5 samples at 120 bpm.
TEST(Lv2HostPosition, ArdoursBarsAndBeatsInEveryMeter) {
  const std::vector<Tempo> steady{{0, 120}};
  const std::vector<Meter> song{{0, 4, 4}, {8, 6, 8}, {14, 4, 4}};
  struct Map {
    const char* what;
    std::vector<Meter> meters;
    std::vector<std::pair<double, double>> spans;
  };
  const Map maps[] = {
      {"6/8", {{0, 6, 8}}, {{0, 20}, {9.2, 16}, {4.5, 12}}},
      {"7/8", {{0, 7, 8}}, {{0, 20}, {10.3, 18}}},
      {"12/8", {{0, 12, 8}}, {{0, 20}, {7.6, 14}}},
      {"2/2", {{0, 2, 2}}, {{0, 20}, {9.2, 16}, {4.5, 12}}},
      {"3/2", {{0, 3, 2}}, {{0, 20}, {13.3, 18}}},
      {"4/4, 6/8 from beat 8 (bar 3), 4/4 from beat 14", song, {{0, 20}, {10.6, 18}, {3, 12}}},
      {"4/4, 2/2 from beat 8, 7/8 from beat 12, 4/4 from beat 15.5", {{0, 4, 4}, {8, 2, 2}, {12, 7, 8}, {15.5, 4, 4}},
       {{0, 20}, {13.1, 18}}},
      {"7/4, 2/2 from beat 7, 3/2 from beat 11, then from beat 7 and from beat 11, on the changes",
       {{0, 7, 4}, {7, 2, 2}, {11, 3, 2}}, {{0, 14}, {7, 9.5}, {11, 13.5}}},
  };
  for (const Map& m : maps)
    for (const uint32_t block : {512u, 64u}) {
      const std::string what = std::string(m.what) + ", blocks of " + std::to_string(block);
      play({what.c_str(), 48000, block, steady, m.meters, Sends::ardour, m.spans, 13.0});
    }
}

// Ardour in blocks of 64 samples sends its position about once a beat, at a
// ramp's start tempo: between its reports the pace comes from the frames and
// beats of the reports that passed, and a report behind the position so
// reckoned sets it right, sending nothing twice and ending nothing early.
// Near a ramp's end the pace so far runs ahead of the host's: a note due
// just before a report may go out up to 25 ms early there. A ramp up that
// starts with the playing has no pace so far until the host's second
// report: its first beat goes at the reported tempo, up to 29 ms late.
TEST(Lv2HostPosition, SparseReportsOnARamp) {
  const Row rows[] = {
      {"180 to 60 bpm over 16 beats, blocks of 64", 48000, 64, {{0, 180, true}, {16, 60}}, kFourFour, Sends::ardour,
       {{0, 20}}, 1200.0},
      {"72 to 180 bpm over 12 beats, blocks of 64", 48000, 64, {{0, 72, true}, {12, 180}}, kFourFour, Sends::ardour,
       {{0, 16}}, 1400.0},
      {"the song with 150 to 75 bpm over its first 12 beats, blocks of 64, from the start and from beat 9.6", 48000,
       64, {{0, 150, true}, {12, 75}}, {{0, 4, 4}, {8, 6, 8}, {14, 4, 4}}, Sends::ardour, {{0, 20}, {9.6, 18}},
       1200.0},
      {"2/2 with 150 to 75 bpm over its first 12 beats, blocks of 64, from the start and from beat 6.6", 48000, 64,
       {{0, 150, true}, {12, 75}}, {{0, 2, 2}}, Sends::ardour, {{0, 20}, {6.6, 18}}, 1200.0},
      {"2/2 with 150 to 75 bpm over its first 12 beats, blocks of 512, from the start and from beat 6.6", 48000, 512,
       {{0, 150, true}, {12, 75}}, {{0, 2, 2}}, Sends::ardour, {{0, 20}, {6.6, 18}}, 24.0},
      {"136 to 119 bpm over 4 beats, blocks of 64, two passes of a loop from beat 1.5 to 3 after a play from the start",
       48000, 64, {{0, 136, true}, {4, 119}}, kFourFour, Sends::ardour, {{0, 12}, {1.5, 3}, {1.5, 3}}, 1200.0, false,
       true},
      {"96 kHz in blocks of 256, 100 to 140 bpm over 8 beats, 3/4 from beat 4, 6/8 from beat 10, then from beat 13.3",
       96000, 256, {{0, 100, true}, {8, 140}}, {{0, 4, 4}, {4, 3, 4}, {10, 6, 8}}, Sends::ardour, {{0, 20}, {13.3, 20}},
       48.0},
  };
  for (const Row& row : rows) play(row);
}

// A start past a meter change the instance has not played through: at one
// tempo the frame gives the position; and an instance reopened with the host
// state of one that played through its changes knows them, whatever the
// tempo did. A loop's wrap sends the note at its end after the wrap only,
// also where the loop's end lies between two samples past steps of the
// tempo played through.
TEST(Lv2HostPosition, AStartPastAMeterChangeAndALoopsEnd) {
  const std::vector<Meter> late{{0, 4, 4}, {8, 3, 4}};
  const Row rows[] = {
      {"200 bpm, 3/4 from bar 3, a new instance played from beat 13.4, the host at rest at the start first", 48000,
       512, {{0, 200}}, late, Sends::ardour, {{13.4, 20}}, 13.0, true},
      {"the same, the host's first position at beat 13.4", 48000, 512, {{0, 200}}, late, Sends::ardour, {{13.4, 20}},
       13.0},
      {"6/8 from beat 8 at 120 bpm, blocks of 64, a new instance played from beat 12.6", 48000, 64, {{0, 120}},
       {{0, 4, 4}, {8, 6, 8}}, Sends::ardour, {{12.6, 19}}, 13.0, true},
      {"four passes of a loop from beat 4 to 8, a note at its end", 48000, 512, {{0, 120}}, kFourFour, Sends::ardour,
       {{4, 8}, {4, 8}, {4, 8}, {4, 8}}, 13.0, false, true},
      {"two passes of a loop from beat 3 to 11 at 137 bpm, a note at its end", 48000, 512, {{0, 137}}, kFourFour,
       Sends::ardour, {{3, 11}, {3, 11}, {3, 11}}, 13.0, false, true},
      {"two passes of a loop from beat 2.5 to 6.5 at 173 bpm, a note at its end", 48000, 512, {{0, 173}}, kFourFour,
       Sends::ardour, {{2.5, 6.5}, {2.5, 6.5}, {2.5, 6.5}}, 13.0, false, true},
      {"two passes of a loop from beat 1 to 7 at 91 bpm in 3/4, a note at its end", 44100, 512, {{0, 91}},
       {{0, 3, 4}}, Sends::ardour, {{1, 7}, {1, 7}, {1, 7}}, 13.0, false, true},
      {"a loop from beat 4 to 12 at 113 bpm, played into from the start", 48000, 512, {{0, 113}}, kFourFour,
       Sends::ardour, {{0, 12}, {4, 12}, {4, 12}}, 13.0, false, true},
      {"138 bpm, 173 from beat 10, 95 with 2/4 from beat 16 after 3/2 from beat 4: played through, then from 16, "
       "on the change",
       48000, 512, {{0, 138}, {10, 173}, {16, 95}}, {{0, 4, 4}, {4, 3, 2}, {16, 2, 4}}, Sends::ardour,
       {{0, 20}, {16, 18.5}}, 24.0, true},
  };
  for (const Row& row : rows) play(row);
  // Songs played from a change, through, across the changes and with a
  // locate, then looped across a step of the tempo and a meter, the loop's
  // end on a note's beat where the beats lie between two samples (Ardour
  // ends the cycle before the wrap at the sample before it), as Ardour's
  // pair check played them.
  // In blocks of 64 Ardour sends its position there at each new beat only.
  struct Song {
    const char* what;
    uint32_t block;
    std::vector<Tempo> tempos;
    std::vector<Meter> meters;
    std::vector<std::vector<std::pair<double, double>>> takes;
  };
  const Song songs[] = {
      {"2/4 at 165, 3/2 at 116 from beat 8, a loop from beat 6.5 to 10", 512, {{0, 165}, {8, 116}},
       {{0, 2, 4}, {8, 3, 2}},
       {{{6.5, 10}}, {{0, 20}}, {{7, 9.5}}, {{8.6, 10.2}, {6.8, 9.5}}, {{6.5, 10}, {6.5, 10}, {6.5, 10}}}},
      {"7/4 at 138, 174 from beat 7, 9/8 at 157 from 14, a loop from beat 12.5 to 16", 512,
       {{0, 138}, {7, 174}, {14, 157}}, {{0, 7, 4}, {14, 9, 8}},
       {{{7, 10.5}}, {{0, 23}}, {{7, 9.5}}, {{15.3, 17.8}}, {{14.6, 16.2}, {5.8, 8.5}},
        {{12.5, 16}, {12.5, 16}, {12.5, 16}}}},
      {"3/2 at 159, 5/4 at 126 from beat 6, 9/8 from 11, 5/4 at 104 from 15.5, blocks of 64, a loop from beat 14 to "
       "17.5",
       64, {{0, 159}, {6, 126}, {15.5, 104}}, {{0, 3, 2}, {6, 5, 4}, {11, 9, 8}, {15.5, 5, 4}},
       {{{6, 9.5}}, {{0, 25.5}}, {{7.3, 9.8}}, {{10, 12.5}}, {{15.5, 18}}, {{16.1, 17.7}, {4.8, 7.5}},
        {{14, 17.5}, {14, 17.5}, {14, 17.5}}}},
  };
  for (const Song& song : songs) {
    std::vector<Row> takes;
    for (const auto& spans : song.takes)
      takes.push_back({song.what, 48000, song.block, song.tempos, song.meters, Sends::ardour, spans, 13.0,
                       takes.empty(), &spans == &song.takes.back()});
    playInOne(takes);
  }
  // 200 bpm, 150 from beat 4, 3/4 from bar 3: played from the start past the
  // change, then reopened and played from beat 13.4.
  const Row first{"200 then 150 bpm, 3/4 from bar 3, from the start", 48000, 512, {{0, 200}, {4, 150}}, late,
                  Sends::ardour, {{0, 16}}, 13.0, true};
  const Plugin::State saved = play(first);
  ASSERT_TRUE(saved.count(kUri + ":Timeline")) << "the host's state keeps the timeline";
  Row reopened = first;
  reopened.what = "the same reopened, played from beat 13.4";
  reopened.spans = {{13.4, 20}};
  play(reopened, saved);
}

// Ardour reports a ramp at its start tempo while it stands: a start inside a
// ramp the instance has not played through is placed by the bars and beats,
// in a quarter-note meter and in one of eighths, each pass of a loop over the
// ramp too; in blocks of 64, where Ardour reports each new beat only, the
// first beat does not run ahead of the report. A map whose meter was edited
// after the instance played through it (the host's state of that play
// reopened on the edited map): a start past the edit is placed by the frames
// played through.
TEST(Lv2HostPosition, StartsInsideARampAndMetersEditedAfterThePlay) {
  const std::vector<Tempo> ramp{{0, 150, true}, {12, 90}};
  const Row rows[] = {
      {"150 to 90 bpm over 12 beats, a new instance played from beat 4.5", 48000, 512, ramp, kFourFour, Sends::ardour,
       {{4.5, 12}}, 24.0, true},
      {"the ramp in 3/8, a new instance played from beat 4.5", 48000, 512, ramp, {{0, 3, 8}}, Sends::ardour,
       {{4.5, 12}}, 24.0, true},
      {"the ramp in 3/8, three passes of a loop from beat 4.5 to 10.5 in a new instance", 48000, 512, ramp,
       {{0, 3, 8}}, Sends::ardour, {{4.5, 10.5}, {4.5, 10.5}, {4.5, 10.5}}, 24.0, true, true},
      {"the ramp in blocks of 64, a new instance played from beat 4.5", 48000, 64, ramp, kFourFour, Sends::ardour,
       {{4.5, 12}}, 1200.0, true},
  };
  for (const Row& row : rows) play(row);
  const Row first{"120 bpm, 150 from beat 8, 4/4, from the start", 48000, 512, {{0, 120}, {8, 150}}, kFourFour,
                  Sends::ardour, {{0, 20}}, 13.0, true};
  const Plugin::State saved = play(first);
  Row edited = first;
  edited.what = "the same with 3/4 from beat 12 (bar 4) put in since, reopened and played from beat 17";
  edited.meters = {{0, 4, 4}, {12, 3, 4}};
  edited.spans = {{17, 20}};
  play(edited, saved);
}

// The maps that were right in Ardour's count at blocks of 128 to 2,048
// samples, where it sends its position at each block (on a ramp up in
// blocks of 128 once a beat), stay right: steps of the tempo, 5/4 and 3/4, a
// ramp, locates and a loop. A ramp up that starts with the playing has no
// pace so far until the host's second report: in blocks of 128 its first
// beat goes at the reported tempo, up to 13 ms late (its note-offs 28 ms).
TEST(Lv2HostPosition, ArdoursCountAtEveryBlockSize) {
  const std::vector<Tempo> steps{{0, 90}, {8, 140}, {14, 110}};
  const std::vector<Tempo> ramp{{0, 72, true}, {12, 180}};
  const std::vector<Meter> fiveFour{{0, 4, 4}, {8, 5, 4}, {18, 3, 4}};
  for (const uint32_t block : {128u, 256u, 1024u, 2048u}) {
    const std::string size = ", blocks of " + std::to_string(block);
    const std::string steps_ = "steps of the tempo, from the start, then from beat 10 and back to 6" + size;
    const std::string meters = "5/4 from beat 8 and 3/4 from 18, with the steps" + size;
    const std::string ramp_ = "72 to 180 bpm over 12 beats, then from beat 5.2 and a loop from 9.1 to 11.1" + size;
    const Row rows[] = {
        {steps_.c_str(), 48000, block, steps, kFourFour, Sends::ardour, {{0, 20}, {10, 16}, {6, 19}}, 24.0},
        {meters.c_str(), 48000, block, steps, fiveFour, Sends::ardour, {{0, 20}, {12.3, 19}}, 24.0},
        {ramp_.c_str(), 48000, block, ramp, kFourFour, Sends::ardour, {{0, 16}, {5.2, 9}, {9.1, 11.1}, {9.1, 11.1}},
         block == 128 ? 1400.0 : 32.0},
    };
    for (const Row& row : rows) play(row);
  }
}

// Hosts that keep what they had: one that sends time:beat (JUCE takes it),
// and one that sends no bars and beats (one tempo from the start: the
// position in samples at the last tempo known, 120 bpm when none came).
TEST(Lv2HostPosition, HostsWithABeatOrWithoutBarsKeepTheirPosition) {
  const Row rows[] = {
      {"a host that sends time:beat, 90 to 140 at beat 12", 48000, 512, {{0, 90}, {12, 140}}, kFourFour,
       Sends::beatToo, {{0, 20}}},
      {"a host without bars and beats, at 120 bpm", 48000, 512, {{0, 120}}, kFourFour, Sends::framesOnly,
       {{0, 20}, {4, 12}}},
  };
  for (const Row& row : rows) play(row);
}

// A song played through, then its map edited twice while the host stands
// (a tempo changed or a tempo's marker moved, then a meter put in past it),
// and a start past both on the same instance: in 7/8, 2/4, 4/4 and 12/8, in
// blocks of 64, 512 and 2,048.
TEST(Lv2HostPosition, ATempoEditThenAMeterEditInASongPlayedThrough) {
  struct Edit {
    const char* what;
    std::vector<Tempo> tempos, edited;
    std::vector<Meter> meters, editedMeters;
    double start;
  };
  const Edit edits[] = {
      {"7/8, 140/110/170/125 bpm at bars 1, 3, 5 and 7, 4/4 at beat 28; 125 changed to 100, 3/4 put in at 32",
       {{0, 140}, {7, 110}, {14, 170}, {21, 125}}, {{0, 140}, {7, 110}, {14, 170}, {21, 100}},
       {{0, 7, 8}, {28, 4, 4}}, {{0, 7, 8}, {28, 4, 4}, {32, 3, 4}}, 33.1},
      {"2/4, 100/130/90/150 bpm at 0/4/8/12, 3/4 at 16; the marker at 12 moved to 14, 5/8 put in at 19",
       {{0, 100}, {4, 130}, {8, 90}, {12, 150}}, {{0, 100}, {4, 130}, {8, 90}, {14, 150}}, {{0, 2, 4}, {16, 3, 4}},
       {{0, 2, 4}, {16, 3, 4}, {19, 5, 8}}, 19.6},
      {"4/4, 120 then 140 at 12; 140 changed to 100, 3/4 put in at 20", {{0, 120}, {12, 140}}, {{0, 120}, {12, 100}},
       kFourFour, {{0, 4, 4}, {20, 3, 4}}, 22.3},
      {"12/8, 110 then 150 at 12; 150 changed to 90, 6/8 put in at 24", {{0, 110}, {12, 150}}, {{0, 110}, {12, 90}},
       {{0, 12, 8}}, {{0, 12, 8}, {24, 6, 8}}, 25.4},
  };
  for (const Edit& e : edits)
    for (const uint32_t block : {64u, 512u, 2048u}) {
      const std::string size = ", blocks of " + std::to_string(block);
      const std::string played = std::string(e.what) + ": played through" + size;
      const std::string after = std::string(e.what) + ": from beat " + std::to_string(e.start).substr(0, 4) + size;
      playInOne({{played.c_str(), 48000, block, e.tempos, e.meters, Sends::ardour, {{0, 38}}, 24.0, true},
                 {after.c_str(), 48000, block, e.edited, e.editedMeters, Sends::ardour, {{e.start, e.start + 4}},
                  24.0}});
    }
}

// Bars whose beat is a half note beside others: 2/2 with 3/2 bars from beat
// 8 to 20, and 4/4 with them, at 120 bpm. Played through, then started at
// every quarter note of the two bars before each change and played past it;
// and each such start in a new instance.
TEST(Lv2HostPosition, StartsBeforeAChangeBetweenTwoTwoAndThreeTwo) {
  struct Song {
    const char* what;
    std::vector<Meter> meters;
    // Each change, and the quarter notes of the bars before it.
    std::vector<std::pair<double, double>> changes;
  };
  const Song songs[] = {
      {"2/2, 3/2 from beat 8, 2/2 from 20", {{0, 2, 2}, {8, 3, 2}, {20, 2, 2}}, {{8, 4}, {20, 6}}},
      {"4/4, 3/2 from beat 8, 4/4 from 20", {{0, 4, 4}, {8, 3, 2}, {20, 4, 4}}, {{8, 4}, {20, 6}}},
  };
  for (const Song& song : songs)
    for (const uint32_t block : {64u, 512u}) {
      const std::string size = ", blocks of " + std::to_string(block);
      std::vector<Row> takes;
      std::vector<std::string> names;
      names.reserve(64);
      names.push_back(std::string(song.what) + ": played through" + size);
      takes.push_back({names.back().c_str(), 48000, block, {{0, 120}}, song.meters, Sends::ardour, {{0, 30}}, 24.0,
                       true});
      for (const auto& [change, bar] : song.changes)
        for (double start = change - 2 * bar; start < change; start += 1) {
          names.push_back(std::string(song.what) + ": from beat " + std::to_string(static_cast<int>(start)) + size);
          takes.push_back({names.back().c_str(), 48000, block, {{0, 120}}, song.meters, Sends::ardour,
                           {{start, change + 5}}, 24.0});
          Row fresh = takes.back();
          const std::string freshName = names.back() + ", a new instance";
          fresh.what = freshName.c_str();
          fresh.restAtStart = true;
          play(fresh);
        }
      playInOne(takes);
    }
}

// A first start inside a ramp going up, in blocks of 128 and 256: 3/4 with
// 90 to 160 bpm over beats 0 to 12 from beat 5.2, 7/4 with it over 0 to 14
// from beat 9.2. In blocks of 128 Ardour reports a ramp up once a beat
// (measured): the pace of a start inside it comes from the frames it took to
// get there, and a note on the next beat waits for that beat's report (a
// block at most). A start past a step back to the first tempo is taken for
// one inside a ramp from the start: in blocks of 64, where Ardour reports a
// steady tempo once a beat as well, the notes before the next beat go out
// early (up to 30 ms, their note-offs 70 ms); in blocks of 128, reported at
// every block at a steady tempo (as Ardour does at some tempos), the next
// block sets it right.
TEST(Lv2HostPosition, AFirstStartInsideARampGoingUp) {
  for (const uint32_t block : {128u, 256u}) {
    const std::string size = ", blocks of " + std::to_string(block);
    const std::string three = "3/4, 90 to 160 bpm over beats 0 to 12, a new instance from beat 5.2" + size;
    const std::string seven = "7/4, 90 to 160 bpm over beats 0 to 14, a new instance from beat 9.2" + size;
    const double tolerance = block == 128 ? 128.0 : 24.0;
    play({three.c_str(), 48000, block, {{0, 90, true}, {12, 160}}, {{0, 3, 4}}, Sends::ardour, {{5.2, 14}},
          tolerance, true});
    play({seven.c_str(), 48000, block, {{0, 90, true}, {14, 160}}, {{0, 7, 4}}, Sends::ardour, {{9.2, 16}},
          tolerance, true});
  }
  for (const uint32_t block : {64u, 128u}) {
    const std::string steps = "steps 90, 130 and 90 bpm again at beats 0, 4 and 8, a new instance from beat 10.3, "
                              "blocks of " + std::to_string(block);
    play({steps.c_str(), 48000, block, {{0, 90}, {4, 130}, {8, 90}}, kFourFour, Sends::ardour, {{10.3, 16}},
          block == 64 ? 3400.0 : 24.0, true});
  }
}

// A song played through, then with the transport standing past the edits, a
// meter put in, a tempo put in or changed past it (one whose marker the
// meter moved, as it keeps its bar and beat) and a second meter past both,
// each an edit of its own that the host reports where it stands; then starts
// past them on the same instance: in blocks of 64, 256 and 512.
TEST(Lv2HostPosition, AMeterThenATempoEditedInASongPlayedThrough) {
  struct Edit {
    const char* what;
    std::vector<Tempo> tempos;
    std::vector<Meter> meters;
  };
  struct Song {
    const char* what;
    std::vector<Tempo> tempos;
    std::vector<Meter> meters;
    double end;
    std::vector<Edit> edits;
    std::vector<std::pair<double, double>> starts;
  };
  const Song songs[] = {
      {"4/4 at 120, 5/4 put in at 12, 96 bpm at 17", {{0, 120}}, kFourFour, 32,
       {{"5/4 at 12", {{0, 120}}, {{0, 4, 4}, {12, 5, 4}}},
        {"96 bpm at 17", {{0, 120}, {17, 96}}, {{0, 4, 4}, {12, 5, 4}}}},
       {{23.3, 27}}},
      {"3/4 at 100, 5/4 put in at 9, 130 bpm at 14, 2/4 at 19", {{0, 100}}, {{0, 3, 4}}, 28,
       {{"5/4 at 9", {{0, 100}}, {{0, 3, 4}, {9, 5, 4}}},
        {"130 bpm at 14", {{0, 100}, {14, 130}}, {{0, 3, 4}, {9, 5, 4}}},
        {"2/4 at 19", {{0, 100}, {14, 130}}, {{0, 3, 4}, {9, 5, 4}, {19, 2, 4}}}},
       {{16.3, 19.5}, {21.3, 25}}},
      {"4/4, 150 bpm from beat 16; 3/4 put in at 8 (the 150 moves to 14), 150 changed to 100, 6/8 at 20",
       {{0, 120}, {16, 150}}, kFourFour, 28,
       {{"3/4 at 8", {{0, 120}, {14, 150}}, {{0, 4, 4}, {8, 3, 4}}},
        {"100 bpm at 14", {{0, 120}, {14, 100}}, {{0, 4, 4}, {8, 3, 4}}},
        {"6/8 at 20", {{0, 120}, {14, 100}}, {{0, 4, 4}, {8, 3, 4}, {20, 6, 8}}}},
       {{15.3, 19}, {21.4, 25}}},
      // (Ardour's count of a half-note beat tells the quarter notes in it
      // only to a whole one: the tempo changed on its marker tells which.)
      {"2/2, 142/145/147 bpm at 0/4/8; 147 changed to 176, 9/8 put in at 12", {{0, 142}, {4, 145}, {8, 147}},
       {{0, 2, 2}}, 20,
       {{"176 bpm at 8", {{0, 142}, {4, 145}, {8, 176}}, {{0, 2, 2}}},
        {"9/8 at 12", {{0, 142}, {4, 145}, {8, 176}}, {{0, 2, 2}, {12, 9, 8}}}},
       {{14.1, 17.1}, {17, 20}}},
  };
  for (const Song& song : songs)
    for (const uint32_t block : {64u, 256u, 512u}) {
      const std::string size = ", blocks of " + std::to_string(block);
      std::vector<std::string> names;
      names.reserve(song.edits.size() + song.starts.size() + 1);
      std::vector<Row> rows;
      names.push_back(std::string(song.what) + ": played through" + size);
      rows.push_back({names.back().c_str(), 48000, block, song.tempos, song.meters, Sends::ardour, {{0, song.end}}, 24.0,
                      true});
      for (const Edit& e : song.edits) {
        names.push_back(std::string(song.what) + ": the map edited, " + e.what + size);
        rows.push_back({names.back().c_str(), 48000, block, e.tempos, e.meters, Sends::ardour, {}, 24.0});
      }
      for (const auto& [from, to] : song.starts) {
        names.push_back(std::string(song.what) + ": from beat " + std::to_string(from).substr(0, 4) + size);
        rows.push_back({names.back().c_str(), 48000, block, song.edits.back().tempos, song.edits.back().meters,
                        Sends::ardour, {{from, to}}, 24.0});
      }
      playInOne(rows);
    }
}

// Ardour 7 at rest in a meter whose beat is longer than a quarter note may
// name a beat in the bar a whole quarter note away from its count while
// playing (measured: 3/8 at 128, 172 from beat 6, 2/2 at 133 from 10.5, 4/4
// from 14.5, a stop at beat 12.63 reported as beat 2.13 of the 2/2 bar, and
// the 4/4's first bar line at rest as beat 1 of 2/2's next bar): a stop
// there is no edit of the map, and the next play from the 4/4 keeps its beats.
TEST(Lv2HostPosition, ArdoursLongBeatAtRestAWholeQuarterNoteAway) {
  const std::vector<Tempo> tempos{{0, 128}, {6, 172}, {10.5, 133}};
  const std::vector<Meter> meters{{0, 3, 8}, {10.5, 2, 2}, {14.5, 4, 4}};
  const TempoMap map{tempos, 48000};
  for (const uint32_t block : {64u, 512u}) {
    const std::string size = ", blocks of " + std::to_string(block);
    const std::string firstName = "from the start to beat 12.63" + size;
    Plugin plugin(48000, block, true);
    plugin.restoreLivePart(live_timing::liveRequest(rowNotes()));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const int64_t stopped =
        playOn(plugin, {firstName.c_str(), 48000, block, tempos, meters, Sends::ardour, {{0, 12.63}}, 24.0, true});
    const auto standing = [&](int64_t frame, int64_t bar, float barBeat) {
      for (int i = 0; i < 3; ++i) {
        const auto out = plugin.run(block, frame, Plugin::Position{frame, 0.0f, 133.0, {}, bar, barBeat, 2.0f, 2});
        EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](const OutEvent& e) { return (e.status & 0xf0) == 0x90; }))
            << "a note-on while the host stands" << size;
      }
    };
    const live_timing::BarBeat at = ardourBarBeat(meters, map.beatAt(static_cast<double>(stopped)).first);
    standing(stopped, at.bar, static_cast<float>(at.barBeat + 1.0));
    const auto start = static_cast<int64_t>(std::floor(map.sampleAt(14.5)));
    standing(start, 8, 1.0f);
    // Its first block rolling from there says the same; the next ones, 4/4.
    std::vector<int64_t> ons;
    const auto end = static_cast<int64_t>(std::floor(map.sampleAt(20.0)));
    int64_t frame = start;
    for (; frame < end; frame += block) {
      const live_timing::BarBeat now = ardourBarBeat(meters, map.beatAt(static_cast<double>(frame)).first);
      const Plugin::Position p = frame == start
                                     ? Plugin::Position{frame, 1.0f, 133.0, {}, 8, 1.0f, 2.0f, 2}
                                     : Plugin::Position{frame, 1.0f, 133.0, {}, now.bar, static_cast<float>(now.barBeat),
                                                        static_cast<float>(now.beatsPerBar), now.beatUnit};
      for (const OutEvent& e : plugin.run(block, frame, p))
        if ((e.status & 0xf0) == 0x90 && e.velocity > 0) ons.push_back(e.sample);
    }
    std::vector<int64_t> due;
    for (const Note& n : rowNotes())
      if (n.beat >= 14.5 && std::floor(map.sampleAt(n.beat)) < static_cast<double>(frame))
        due.push_back(static_cast<int64_t>(std::floor(map.sampleAt(n.beat))));
    ASSERT_EQ(ons.size(), due.size()) << "the notes from beat 14.5 on" << size;
    for (size_t i = 0; i < due.size(); ++i)
      EXPECT_LE(std::abs(ons[i] - due[i]), 24) << "the note at sample " << due[i] << " went out at " << ons[i] << size;
  }
}

// A meter put in while the host stands past it, in songs of a long beat:
// there Ardour's bars move by whole quarter notes against the frames, and
// the next play keeps its beats, from past the edit and from inside it.
TEST(Lv2HostPosition, ALongBeatMeterPutInWhileTheHostStands) {
  struct Song {
    const char* what;
    std::vector<Meter> before, after;
  };
  const Song songs[] = {
      {"2/2, 3/2 put in at 8", {{0, 2, 2}}, {{0, 2, 2}, {8, 3, 2}}},
      {"2/2, 3/2 at 8 and 2/2 at 14 put in", {{0, 2, 2}}, {{0, 2, 2}, {8, 3, 2}, {14, 2, 2}}},
      {"3/2, 2/2 at 12 and 3/2 at 16 put in", {{0, 3, 2}}, {{0, 3, 2}, {12, 2, 2}, {16, 3, 2}}},
      {"4/4, 2/2 at 8 put in", {{0, 4, 4}}, {{0, 4, 4}, {8, 2, 2}}},
  };
  for (const Song& song : songs)
    for (const uint32_t block : {64u, 512u})
      for (const double from : {20.0, 9.0, 13.2}) {
        const std::string name = std::string(song.what) + ", stopped at 29.3, from beat " +
                                 std::to_string(from).substr(0, 4) + ", blocks of " + std::to_string(block);
        playInOne({{name.c_str(), 48000, block, {{0, 120}}, song.before, Sends::ardour, {{0, 29.3}}, 24.0, true},
                   {name.c_str(), 48000, block, {{0, 120}}, song.after, Sends::ardour, {}, 24.0},
                   {name.c_str(), 48000, block, {{0, 120}}, song.after, Sends::ardour, {{from, from + 6}}, 24.0}});
      }
}
