// A small plug-in host: loads the built VST3 or LV2 bundle through JUCE's
// hosting, plays a transport at 120 bpm and renders two seconds at 48 kHz,
// once without and once with a live part restored from host state, and checks
// the state round trip. Prints what went wrong and exits with 1 on a failure.
//
// With --editor it also opens the editor in a window: the bundle's page (a
// test page) reports what it hears in the project "report.tsr" of $HOME, and
// the editor's helper process must follow the editor's life.
//
// With --headless it never asks whether there is an editor, as a host
// without a display.
//
//   plugin_host_check vst3 <path of Tessiro.vst3> [--editor | --headless]
//   plugin_host_check lv2 <folder holding Tessiro.lv2> <plugin URI> [--editor | --headless]

#include <juce_audio_processors/juce_audio_processors.h>

#include <dirent.h>
#include <execinfo.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../proc_files.hpp"
#include "../x11_atoms.hpp"
#include "host_state.hpp"

using plugin_test::readProcFile;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kTotal = 96000;  // two seconds

int failures = 0;

// What the host is doing, for the report of a crash.
const char* volatile phase = "start";

// A crash prints the phase and the stack on standard error, then ends the
// process by the same signal, so that a rare crash says where it happened.
void report_crash(int signal_number) {
  const char* name = signal_number == SIGSEGV ? "SIGSEGV" : signal_number == SIGBUS ? "SIGBUS" : "SIGABRT";
  const char* what = phase;
  static_cast<void>(!write(2, "CRASH ", 6));
  static_cast<void>(!write(2, name, std::strlen(name)));
  static_cast<void>(!write(2, " while: ", 8));
  static_cast<void>(!write(2, what, std::strlen(what)));
  static_cast<void>(!write(2, "\n", 1));
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void install_crash_report() {
  struct sigaction action {};
  action.sa_handler = &report_crash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int s : {SIGSEGV, SIGBUS, SIGABRT}) sigaction(s, &action, nullptr);
}

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "FAIL " << what << std::endl;
    ++failures;
  }
}

struct Rendered {
  int samples = 0;
  std::vector<std::pair<int, juce::MidiMessage>> midi;
  bool inputPassedThrough = true;
};

// Renders two seconds; the host plays note 72 on channel 1 at the start and
// releases it after one second.
Rendered render(juce::AudioPluginInstance& plugin) {
  plugin_test::HostHead head;
  head.playing = true;
  plugin.setPlayHead(&head);
  plugin.setRateAndBufferSizeDetails(kRate, kBlock);
  plugin.prepareToPlay(kRate, kBlock);
  Rendered out;
  const int channels = std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
  juce::AudioBuffer<float> audio(std::max(channels, 1), kBlock);
  for (int at = 0; at < kTotal; at += kBlock) {
    const int n = std::min(kBlock, kTotal - at);
    audio.setSize(audio.getNumChannels(), n, false, false, true);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
      juce::FloatVectorOperations::fill(audio.getWritePointer(ch), 0.125f, n);
    juce::MidiBuffer midi;
    if (at == 0) midi.addEvent(juce::MidiMessage::noteOn(1, 72, static_cast<juce::uint8>(100)), 0);
    if (at == 48128) midi.addEvent(juce::MidiMessage::noteOff(1, 72), 0);
    plugin.processBlock(audio, midi);
    for (const auto m : midi) out.midi.emplace_back(at + m.samplePosition, m.getMessage());
    for (int ch = 0; ch < plugin.getTotalNumOutputChannels() && ch < audio.getNumChannels(); ++ch)
      for (int s = 0; s < n; ++s)
        if (audio.getSample(ch, s) != 0.125f) out.inputPassedThrough = false;
    out.samples += n;
    head.beat += n * 120.0 / 60.0 / kRate;
  }
  plugin.releaseResources();
  plugin.setPlayHead(nullptr);
  return out;
}

bool hasNote(const Rendered& r, bool on, int key, int sample) {
  for (const auto& [at, m] : r.midi)
    if ((on ? m.isNoteOn() : m.isNoteOff()) && m.getNoteNumber() == key && std::abs(at - sample) <= 1) return true;
  return false;
}

int countNotes(const Rendered& r, int key) {
  int count = 0;
  for (const auto& [at, m] : r.midi)
    if (m.isNoteOnOrOff() && m.getNoteNumber() == key) ++count;
  return count;
}

// The processor's state bytes: the page's text, the editor size and the live request.
juce::MemoryBlock processorState(const juce::String& text, int width, int height, const juce::String& live) {
  juce::MemoryOutputStream out;
  out.writeString(text);
  out.writeInt(width);
  out.writeInt(height);
  out.writeString(live);
  return out.getMemoryBlock();
}

// The host's state of a plug-in whose processor holds a live part: a fresh
// instance's host state with the processor's bytes replaced.
const juce::String hostStateLivePart = R"({"notes":[{"pitch":60,"startBeats":0.5,"durationBeats":1,"velocity":0.8},)"
                                       R"({"pitch":64,"startBeats":1.5,"durationBeats":1,"velocity":0.8}]})";

juce::MemoryBlock hostStateWithLivePart(juce::AudioPluginInstance& fresh, const std::string& kind,
                                        const juce::String& live = hostStateLivePart,
                                        const juce::String& song = "{\"song\":\"host test\"}") {
  const juce::MemoryBlock freshBytes = processorState("{}", 1240, 740, {});
  const juce::MemoryBlock liveBytes = processorState(song, 1000, 600, live);
  juce::MemoryBlock state;
  fresh.getStateInformation(state);
  auto found = plugin_test::findProcessorBytes(state, kind);
  const bool holds = found && found->bytes.getSize() >= freshBytes.getSize() &&
                     std::memcmp(found->bytes.getData(), freshBytes.getData(), freshBytes.getSize()) == 0;
  check(holds, kind + " host state holds the processor bytes");
  if (!holds) return {};
  return plugin_test::withProcessorBytes(*found, kind, freshBytes.getSize(), liveBytes);
}

// A host playing its transport at 120 bpm with blocks of one size.
struct Playing {
  juce::AudioPluginInstance& plugin;
  int block;
  plugin_test::HostHead head;
  juce::AudioBuffer<float> audio;
  int64_t at = 0;
  size_t mostEvents = 0;
  int noteOns = 0, noteOffs = 0;
  std::vector<int> onPitches;

  Playing(juce::AudioPluginInstance& p, int n) : plugin(p), block(n), audio(2, n) {
    head.playing = true;
    plugin.setPlayHead(&head);
    plugin.setRateAndBufferSizeDetails(kRate, block);
    plugin.prepareToPlay(kRate, block);
  }
  ~Playing() {
    plugin.releaseResources();
    plugin.setPlayHead(nullptr);
  }
  // One block with these notes in (sample, message); answers what came out.
  std::vector<juce::MidiMessage> run(const std::vector<std::pair<int, juce::MidiMessage>>& in = {}) {
    juce::MidiBuffer midi;
    for (const auto& [sample, message] : in) midi.addEvent(message, sample);
    audio.clear();
    head.beat = static_cast<double>(at) * 2.0 / kRate;
    plugin.processBlock(audio, midi);
    std::vector<juce::MidiMessage> out;
    for (const auto m : midi) out.push_back(m.getMessage());
    mostEvents = std::max(mostEvents, out.size());
    for (const auto& m : out) {
      if (m.isNoteOn()) {
        ++noteOns;
        onPitches.push_back(m.getNoteNumber());
      }
      noteOffs += m.isNoteOff() ? 1 : 0;
    }
    at += block;
    return out;
  }
  void untilBeat(double beat) {
    while (static_cast<double>(at) * 2.0 / kRate < beat) run();
  }
};

// Notes on 60 keys; with `channels` on the 16 channels too, each key of a
// channel in turn.
std::string notesRequest(int count, const std::function<double(int)>& start, bool channels = false) {
  std::string text = channels ? "{\"perPartChannels\":true,\"notes\":[" : "{\"notes\":[";
  for (int i = 0; i < count; ++i) {
    // The start's shortest decimal form, the same in every locale.
    char beat[32];
    const auto written = std::to_chars(beat, beat + sizeof beat, start(i));
    text += (i ? ",{\"pitch\":" : "{\"pitch\":") + std::to_string(40 + i % 60) +
            (channels ? ",\"voice\":" + std::to_string(i / 60 % 16) : std::string()) + ",\"startBeats\":" +
            std::string(beat, written.ptr) + ",\"durationBeats\":0.25,\"velocity\":0.8}";
  }
  return text + "]}";
}

// Live parts no real part looks like, handed over in the host's state: each
// is taken without harm, and no block sends more than its share (one event a
// sample, at least 64, and the release of what sounds). The largest part has
// at most 68 notes on a key of a channel: the plug-in counts up to 255
// sounding on each and ends no more than it counted.
void hostileStateChecks(const std::function<std::unique_ptr<juce::AudioPluginInstance>()>& create,
                        const std::string& kind) {
  struct Case {
    std::string what, live;
    int ons;
  };
  const Case cases[] = {
      {"a live part nested 100,000 deep", std::string(100000, '[') + std::string(100000, ']'), 0},
      {"a live part of a million notes", notesRequest(1000000, [](int i) { return i * 0.001; }), 0},
      {"the largest live part, every note on one beat", notesRequest(65536, [](int) { return 1.0; }, true), 65536},
  };
  for (const Case& c : cases) {
    auto plugin = create();
    if (plugin == nullptr) return;
    const juce::MemoryBlock state = hostStateWithLivePart(*plugin, kind, juce::String(c.live));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    std::cout << "  " << c.what << ": restored in " << juce::Time::getMillisecondCounterHiRes() - started << " ms"
              << std::endl;
    Playing host(*plugin, 64);
    host.untilBeat(8.0);
    check(host.noteOns == c.ons && host.noteOffs >= c.ons,
          c.what + ": " + std::to_string(host.noteOns) + " notes out, " + std::to_string(c.ons) + " expected");
    check(host.mostEvents <= 64 + 16 * 128 + 32, c.what + ": a block sent " + std::to_string(host.mostEvents) + " events");
  }
}

// Host states whose song cannot be read, as a damaged project gives them:
// declared lengths no wrapper can honour (LV2: the length before the Base64
// characters; VST3: the size of JUCE's private data at the chunk's end), the
// wrapper's text or chunk cut in half, and one of random characters of the
// Base64 alphabet or random bytes. Each leaves the host running and an empty
// song, and the host's next save gives back what it stored, byte for byte.
// Lengths JUCE can honour (LV2) keep loading the song.
void damagedStateChecks(const std::function<std::unique_ptr<juce::AudioPluginInstance>()>& create,
                        const std::string& kind) {
  auto model = create();
  if (model == nullptr) return;
  const juce::String song = juce::String(R"({"format":"tessiro-plugin-page","version":1,"storage":{"qv-session-v1":")") +
                            juce::String::repeatedString("x", 3000) + "\"}}";
  juce::MemoryBlock fresh;
  model->getStateInformation(fresh);
  const juce::MemoryBlock good = hostStateWithLivePart(*model, kind, "", song);
  const auto stored = plugin_test::storedProcessorState(good, kind);
  check(stored.has_value(), kind + " host state carries the processor's state");
  if (!stored) return;
  const juce::String text = stored->toString();
  const auto declaring = [&](uint64_t length) {
    if (kind == "lv2") {
      const juce::String number = length == ~uint64_t{0} ? juce::String("-1") : juce::String(static_cast<juce::int64>(length));
      const juce::String changed = number + text.fromFirstOccurrenceOf(".", true, false);
      return juce::MemoryBlock(changed.toRawUTF8(), changed.getNumBytesAsUTF8());
    }
    juce::MemoryBlock changed = *stored;
    const char mark[] = "JUCEPrivateData";
    const size_t at = changed.getSize() - (sizeof mark - 1) - 8;
    for (int i = 0; i < 8; ++i) changed[static_cast<int>(at) + i] = static_cast<char>((length >> (8 * i)) & 0xff);
    return changed;
  };
  juce::Random random(84);
  juce::MemoryBlock noise(stored->getSize());
  const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
  for (size_t i = 0; i < noise.getSize(); ++i)
    noise[static_cast<int>(i)] = kind == "lv2" ? alphabet[random.nextInt(64)] : static_cast<char>(random.nextInt(256));
  // The processor's bytes with their first `count` bytes zero (a song whose
  // page text now reads as empty, with the rest of it after).
  const auto zeroed = [&](size_t count) {
    juce::MemoryBlock bytes;
    if (kind == "lv2") bytes.fromBase64Encoding(text); else bytes = *stored;
    for (size_t i = 0; i < count && i < bytes.getSize(); ++i) bytes[static_cast<int>(i)] = 0;
    if (kind != "lv2") return bytes;
    const juce::String encoded = bytes.toBase64Encoding();
    return juce::MemoryBlock(encoded.toRawUTF8(), encoded.getNumBytesAsUTF8());
  };
  // LV2: characters of JUCE's alphabet that decode to zero bits, after the length or in its place.
  const auto dots = [&](bool lengthToo) {
    const int dot = text.indexOfChar('.');
    const juce::String changed = (lengthToo ? juce::String() : text.substring(0, dot + 1)) +
                                 juce::String::repeatedString(".", text.length() - (lengthToo ? 0 : dot + 1));
    return juce::MemoryBlock(changed.toRawUTF8(), changed.getNumBytesAsUTF8());
  };
  struct Case {
    std::string what;
    juce::MemoryBlock stored;
  };
  std::vector<Case> cases = {
      {"declared length -1", declaring(~uint64_t{0})},
      {"declared length 2^31", declaring(uint64_t{1} << 31)},
      {"declared length 4e9", declaring(4000000000u)},
      {"declared length 2^32 - 1", declaring(4294967295u)},
      {"cut in half", juce::MemoryBlock(stored->getData(), stored->getSize() / 2)},
      {"random", noise},
      {"the first byte zero", zeroed(1)},
      {"the first 512 bytes zero", zeroed(512)},
  };
  if (kind == "lv2") {
    cases.push_back({"the characters after the length decoding to zero", dots(false)});
    cases.push_back({"all characters \".\"", dots(true)});
  }
  for (const Case& c : cases) {
    phase = "a damaged host state";
    auto plugin = create();
    if (plugin == nullptr) return;
    const auto state = plugin_test::withStoredProcessorState(fresh, kind, c.stored);
    if (!state) return check(false, kind + " " + c.what + ": no host state");
    plugin->setStateInformation(state->getData(), static_cast<int>(state->getSize()));
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    const auto again = plugin_test::storedProcessorState(saved, kind);
    check(again && *again == c.stored, kind + " " + c.what + ": the host's next save gives back what it stored (" +
                                           std::to_string(again ? again->getSize() : 0) + " of " +
                                           std::to_string(c.stored.getSize()) + " bytes)");
    const Rendered played = render(*plugin);
    check(played.samples == kTotal && countNotes(played, 60) == 0, kind + " " + c.what + ": the host plays on");
  }
  {
    // An empty page text followed by the editor's size and a live request,
    // as the plug-in writes them: an empty song, and its live part plays.
    phase = "an empty page text with a live request";
    auto plugin = create();
    if (plugin == nullptr) return;
    const juce::MemoryBlock state = hostStateWithLivePart(*model, kind, hostStateLivePart, "");
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const Rendered played = render(*plugin);
    check(countNotes(played, 60) == 2, kind + " an empty page text with a live request: its live part plays");
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    const auto restored = plugin_test::processorStateOf(saved, kind);
    check(restored && restored->text == "{}", kind + " an empty page text with a live request: saved as an empty song");
  }
  if (kind != "lv2") return;
  for (const uint64_t length : {uint64_t{1000000000}, uint64_t{2147483647}, uint64_t{99999999999}}) {
    phase = "a large declared length";
    auto plugin = create();
    if (plugin == nullptr) return;
    const auto state = plugin_test::withStoredProcessorState(fresh, kind, declaring(length));
    if (!state) return check(false, "no host state");
    plugin->setStateInformation(state->getData(), static_cast<int>(state->getSize()));
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    const auto restored = plugin_test::processorStateOf(saved, kind);
    check(restored && restored->text == song, "declared length " + std::to_string(length) + " keeps loading the song");
  }
}

// A part that arrives while the host plays (a state put in mid-song): every
// note from that block on goes out. 720 sixteenths; it arrives in the block
// that holds the note at beat 4.5.
void livePartWhilePlayingCheck(juce::AudioPluginInstance& plugin, const std::string& kind) {
  const juce::MemoryBlock state = hostStateWithLivePart(plugin, kind, juce::String(notesRequest(720, [](int i) { return i * 0.25; })));
  Playing host(plugin, 512);
  // Up to the start of the block that holds beat 4.5 (sample 108000).
  host.untilBeat((108000 / 512) * 512 * 2.0 / kRate);
  plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
  host.noteOns = 0;
  host.untilBeat(181.0);
  check(host.noteOns == 720 - 18, "a live part arriving while the host plays: " + std::to_string(host.noteOns) +
                                      " of 702 notes went out");
}

// The player's own note 60 every 125 ms, in blocks of 4096: each one passes through.
void repeatedNotesCheck(juce::AudioPluginInstance& plugin) {
  Playing host(plugin, 4096);
  std::vector<std::pair<int64_t, juce::MidiMessage>> played;
  for (int i = 0; i < 16; ++i) {
    played.emplace_back(i * 6000 + 37, juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)));
    played.emplace_back(i * 6000 + 3037, juce::MidiMessage::noteOff(1, 60));
  }
  while (host.at < 16 * 6000 + 4096) {
    std::vector<std::pair<int, juce::MidiMessage>> in;
    for (const auto& [t, m] : played)
      if (t >= host.at && t < host.at + 4096) in.emplace_back(static_cast<int>(t - host.at), m);
    host.run(in);
  }
  check(host.noteOns == 16, "the player's repeated notes pass: " + std::to_string(host.noteOns) + " of 16");
}

// The host's child processes that run the editor's helper.
std::vector<pid_t> helperProcesses() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    if (!juce::String(entry->d_name).containsOnly("0123456789")) continue;
    const juce::String folder = "/proc/" + juce::String(entry->d_name);
    const juce::String stat = readProcFile(folder + "/stat");
    const juce::StringArray fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), true);
    if (fields.size() < 2 || fields[1].getIntValue() != getpid()) continue;
    if (juce::File(juce::File(folder + "/exe").getNativeLinkedTarget()).getFileName() == "tessiro-plugin-webview")
      found.push_back(static_cast<pid_t>(juce::String(entry->d_name).getIntValue()));
  }
  closedir(proc);
  return found;
}

// How often the editor's helper was started (the editor test's bundle copy
// logs each start in $TSR_HELPER_LOG; without it there is nothing to count).
int helperStarts() {
  const char* log = std::getenv("TSR_HELPER_LOG");
  if (log == nullptr) return 0;
  juce::StringArray lines;
  lines.addLines(juce::File(log).loadFileAsString());
  lines.removeEmptyStrings();
  return lines.size();
}

// The editor in a host window, with the host's blocks running on the message thread.
struct EditorHost {
  juce::AudioPluginInstance& plugin;
  plugin_test::HostHead head;
  juce::AudioBuffer<float> audio{2, kBlock};
  juce::DocumentWindow window{"host", juce::Colours::black, 0};
  std::unique_ptr<juce::AudioProcessorEditor> editor;
  int blocks = 0;

  explicit EditorHost(juce::AudioPluginInstance& p) : plugin(p) {
    plugin.setPlayHead(&head);
    plugin.setRateAndBufferSizeDetails(kRate, kBlock);
    plugin.prepareToPlay(kRate, kBlock);
    window.setUsingNativeTitleBar(true);
  }
  ~EditorHost() {
    close();
    plugin.releaseResources();
    plugin.setPlayHead(nullptr);
  }
  void open() {
    editor.reset(plugin.createEditorIfNeeded());
    if (editor != nullptr) window.setContentNonOwned(editor.get(), true);
    window.setVisible(true);
  }
  void close() {
    window.clearContentComponent();
    editor.reset();
  }
  bool runUntil(const std::function<bool()>& done, int milliseconds = 60000) {
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (!done()) {
      if (juce::Time::getMillisecondCounter() > end) return false;
      juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
      audio.clear();
      juce::MidiBuffer midi;
      plugin.processBlock(audio, midi);
      ++blocks;
      if (head.playing) head.beat += kBlock * head.bpm / 60.0 / kRate;
    }
    return true;
  }
};

juce::var pageReport() {
  return juce::JSON::parse(juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                               .getChildFile("Tessiro/report.tsr")
                               .loadFileAsString());
}

bool heard(const char* list, const std::function<bool(const juce::var&)>& match) {
  const juce::var events = pageReport()[list];
  for (int i = 0; i < events.size(); ++i)
    if (match(events[i])) return true;
  return false;
}

void editorChecks(juce::AudioPluginInstance& plugin, const std::string& kind) {
  juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("Tessiro/report.tsr").deleteFile();
  EditorHost host(plugin);
  host.open();
  check(host.editor != nullptr, "the plug-in has an editor");
  check(host.runUntil([] { return helperStarts() == 1; }, 20000), "showing the editor starts its helper once");
  if (host.editor == nullptr) return;
  check(host.runUntil([] { return static_cast<bool>(pageReport()["ready"]); }), "the page reports");
  const juce::var report = pageReport();
  const std::string wrapper = kind == "vst3" ? "VST3" : "LV2";
  check(report["version"].toString() == "1.1.1", "qvEngineVersion " + report["version"].toString().toStdString());
  check(report["hostInfo"].toString().startsWith("{\"wrapper\":\"" + wrapper + "\""),
        "qvHostInfo " + report["hostInfo"].toString().toStdString());
  check(report["generate"].toString().startsWith("{\"output\":"), "qvGenerate answers the route");
  check(report["read"].toString() == "{\"name\":\"Song\"}" && report["readMoved"].toString() == "{\"name\":\"Song\"}" &&
            static_cast<bool>(report["deleted"]),
        "projects are written, read, renamed and deleted");
  check(!static_cast<bool>(report["desktopMarker"]), "the page sees plug-in mode only");
  // The listed project's time of saving, with its decimal point in every locale of the host.
  const juce::var listed = juce::JSON::parse(report["list"].toString());
  std::string savedAt = "(not listed)";
  for (int i = 0; listed.isArray() && i < listed.size(); ++i)
    if (listed[i]["file"].toString() == "Song.tsr") savedAt = listed[i]["savedAt"].toString().toStdString();
  check(std::regex_match(savedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")),
        "qvProjectList gives the time of saving as " + savedAt);

  host.head.bpm = 132.0;
  host.head.playing = true;
  check(host.runUntil([] {
    return heard("tempo", [](const juce::var& e) { return std::abs(static_cast<double>(e["bpm"]) - 132.0) < 1e-6; });
  }), "qvHostTempo follows the host's tempo");
  check(host.runUntil([] { return heard("transport", [](const juce::var& e) { return static_cast<bool>(e["playing"]); }); }),
        "qvHostTransport on play");
  host.head.playing = false;
  check(host.runUntil([] {
    const juce::var events = pageReport()["transport"];
    return events.size() > 0 && !static_cast<bool>(events[events.size() - 1]["playing"]);
  }), "qvHostTransport on stop");

  // The helper follows the editor: closing ends it, reopening starts another.
  const std::vector<pid_t> first = helperProcesses();
  check(first.size() == 1, "one helper while the editor is open (" + std::to_string(first.size()) + ")");
  host.close();
  check(host.runUntil([] { return helperProcesses().empty(); }, 5000), "closing the editor ends its helper");
  host.open();
  check(host.runUntil([&] {
    const auto now = helperProcesses();
    return now.size() == 1 && now != first;
  }, 20000), "reopening starts a fresh helper");

  // A killed helper leaves the host rendering.
  for (const pid_t pid : helperProcesses()) kill(pid, SIGKILL);
  const int before = host.blocks;
  host.runUntil([&] { return host.blocks > before + 200; });
  check(helperProcesses().empty(), "the killed helper is reaped");
  check(host.blocks > before + 200, "the host renders after the helper died");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: plugin_host_check vst3 BUNDLE | lv2 FOLDER URI" << std::endl;
    return 2;
  }
  install_crash_report();
  // Like the hosts people use, this one runs under the locale of its
  // environment, which the plug-in must not depend on.
  const char* const asked = std::getenv("LC_ALL");
  if (setlocale(LC_ALL, "") == nullptr && asked != nullptr && *asked != '\0') {
    std::cerr << "FAIL no locale " << asked << " (LOCPATH " << (std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "unset")
              << ")" << std::endl;
    return 1;
  }
  const bool editorWanted = std::string(argv[argc - 1]) == "--editor";
  // A host without a display, which never asks whether there is an editor.
  const bool headless = std::string(argv[argc - 1]) == "--headless";
  if (editorWanted && !plugin_test::makeWindowManagerAtoms()) {
    std::cerr << "FAIL no X display for the editor" << std::endl;
    return 1;
  }
  const juce::ScopedJuceInitialiser_GUI juce;
  const std::string kind = argv[1];
  if (kind != "vst3" && !(kind == "lv2" && argc >= 4)) {
    std::cerr << "unknown format " << kind << std::endl;
    return 2;
  }
  phase = "finding the plug-in";
  plugin_test::LoadedFormat loaded = plugin_test::loadFormat(kind, argv[2], kind == "lv2" ? argv[3] : "");
  auto& format = loaded.format;
  auto& types = loaded.types;
  if (types.isEmpty()) {
    std::cerr << "FAIL no plug-in found in " << argv[2] << std::endl;
    return 1;
  }
  const auto create = [&] {
    juce::String error;
    auto instance = format->createInstanceFromDescription(*types[0], kRate, kBlock, error);
    if (instance == nullptr) std::cerr << "FAIL cannot create the plug-in: " << error << std::endl;
    return instance;
  };

  phase = "creating the first instance";
  auto plain = create();
  if (plain == nullptr) return 1;
  phase = "rendering without a live part";
  check(plain->getName() == "Tessiro", "name " + plain->getName().toStdString());
  check(plain->acceptsMidi() && plain->producesMidi(), "MIDI in and out");
  check(plain->getTotalNumInputChannels() == plain->getTotalNumOutputChannels(), "input layout equal to output");
  // Asking whether there is an editor (JUCE's VST3 hosting makes one to see)
  // starts no page.
  if (!headless) {
    check(plain->hasEditor(), "the plug-in has an editor");
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    check(helperStarts() == 0, "asking for the editor starts no helper");
  }
  const Rendered silent = render(*plain);
  check(silent.samples == kTotal, "rendered samples " + std::to_string(silent.samples));
  check(silent.inputPassedThrough, "input audio passes through unchanged");
  check(hasNote(silent, true, 72, 0) && hasNote(silent, false, 72, 48128), "the host's own notes pass");
  check(countNotes(silent, 60) == 0 && countNotes(silent, 64) == 0, "no live notes without a live part");

  // Live part through the host's state restore.
  phase = "restoring a live part";
  auto live = create();
  if (live == nullptr) return 1;
  const juce::MemoryBlock state = hostStateWithLivePart(*live, kind);
  live->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
  const Rendered played = render(*live);
  check(played.samples == kTotal, "rendered samples with the live part " + std::to_string(played.samples));
  check(hasNote(played, true, 60, 12000) && hasNote(played, false, 60, 36000), "live note 60 at beats 0.5..1.5");
  check(hasNote(played, true, 64, 36000) && hasNote(played, false, 64, 60000), "live note 64 at beats 1.5..2.5");
  check(hasNote(played, true, 72, 0), "the host's own notes pass with the live part");

  // The host saves the project and opens it again.
  phase = "saving and reopening";
  juce::MemoryBlock saved;
  live->getStateInformation(saved);
  auto reopened = create();
  if (reopened == nullptr) return 1;
  reopened->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
  juce::MemoryBlock again;
  reopened->getStateInformation(again);
  check(saved.getSize() > 0 && saved == again, "state save and restore give the same bytes (" +
                                                  std::to_string(saved.getSize()) + " and " +
                                                  std::to_string(again.getSize()) + ")");
  const Rendered replayed = render(*reopened);
  check(hasNote(replayed, true, 60, 12000) && hasNote(replayed, true, 64, 36000), "restored live part plays");

  phase = "hostile states";
  hostileStateChecks(create, kind);
  damagedStateChecks(create, kind);
  phase = "a live part arriving while the host plays";
  if (auto arriving = create()) livePartWhilePlayingCheck(*arriving, kind);
  phase = "repeated notes";
  if (auto player = create()) repeatedNotesCheck(*player);

  phase = "the editor";
  if (editorWanted) editorChecks(*reopened, kind);

  phase = "deleting the instances";
  plain.reset();
  live.reset();
  reopened.reset();
  check(helperProcesses().empty(), "no helper is left behind");
  if (failures == 0) std::cout << "ok " << kind << std::endl;
  phase = "ending (the plug-in format, then JUCE)";
  return failures == 0 ? 0 : 1;
}
