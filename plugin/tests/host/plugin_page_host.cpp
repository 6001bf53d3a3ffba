// The project's JUCE host for the end-to-end test of the plug-in's page: it
// loads the built VST3 or LV2 bundle (with the page it ships), runs any
// number of instances with a transport of their own and real-time audio
// blocks, shows one instance's editor in its window, and takes commands on
// standard input, one per line, answering each with one JSON line:
//
//   create ID            a new instance
//   open ID | close      shows that instance's editor (closing any other) | closes it
//   play ID | stop ID    starts or stops the instance's host transport (120 bpm, 4/4)
//   phrase ID P...       plays the pitches into the instance's MIDI input, one every 300 ms
//   save ID FILE         writes the instance's host state (as the host saves a project)
//   load ID FILE         gives the instance a saved host state (as a reopened project)
//   put ID FILE          gives the instance a host state that holds the file as the processor's bytes
//   page ID              the processor's state: {"text": page state, "live": live request}
//   heard ID             what came out since the last time: note-ons of its MIDI and the audio's peak
//   changed ID           how often the instance told the host its state changed
//   window               the X window of the editor's page (for a real key press)
//   spaces               how many space keys the host window was handed
//   quit
//
//   plugin_page_host vst3 <Tessiro.vst3> | lv2 <folder holding Tessiro.lv2> <URI>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../x11_atoms.hpp"
#include "host_state.hpp"

// Last: Xlib's macros would clash with JUCE's names (juce::KeyPress).
#include <X11/Xlib.h>
#undef KeyPress

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Counts the instance's news that its state changed (what JUCE's hosting
// makes of a VST3 component's dirty flag and of LV2's state:StateChanged).
struct StateChanges : juce::AudioProcessorListener {
  int count = 0;
  void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
  void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override {
    if (details.nonParameterStateChanged) ++count;
  }
};

struct Instance {
  StateChanges changes;
  std::unique_ptr<juce::AudioPluginInstance> plugin;
  plugin_test::HostHead head;
  juce::AudioBuffer<float> audio{2, kBlock};
  int64_t samples = 0;
  // MIDI to send, by the sample it is due.
  std::multimap<int64_t, juce::MidiMessage> input;
  int noteOns = 0;
  float peak = 0.0f;
};

// Counts the space keys that reach the host's own window.
struct SpaceCounter : juce::KeyListener {
  int count = 0;
  bool keyPressed(const juce::KeyPress& key, juce::Component*) override {
    if (key == juce::KeyPress::spaceKey) ++count;
    return false;
  }
};

// Lines of standard input, read on a thread of their own.
class Commands {
 public:
  Commands() {
    reader = std::thread([this] {
      std::string line;
      while (std::getline(std::cin, line)) {
        const std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
      }
      const std::lock_guard<std::mutex> lock(mutex);
      lines.push_back("quit");
    });
    reader.detach();
  }
  bool next(std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (lines.empty()) return false;
    line = lines.front();
    lines.pop_front();
    return true;
  }

 private:
  std::thread reader;
  std::mutex mutex;
  std::deque<std::string> lines;
};

void answer(const juce::var& value) {
  std::cout << juce::JSON::toString(value, true).toStdString() << std::endl;
}

juce::var object(std::initializer_list<std::pair<const char*, juce::var>> properties) {
  auto* o = new juce::DynamicObject();
  for (const auto& [name, value] : properties) o->setProperty(name, value);
  return juce::var(o);
}

// The X window the editor's page lives in: the helper's plug, embedded below
// the editor's own window (the largest window of the helper's name there).
unsigned long pageWindow(juce::Component& editor) {
  auto* peer = editor.getPeer();
  Display* display = XOpenDisplay(nullptr);
  if (peer == nullptr || display == nullptr) return 0;
  Window found = 0;
  long foundArea = 0;
  std::vector<Window> queue{static_cast<Window>(reinterpret_cast<uintptr_t>(peer->getNativeHandle()))};
  for (size_t i = 0; i < queue.size() && i < 256; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(display, queue[i], &name) != 0 && name != nullptr) {
      if (std::string(name) == "tessiro-plugin-webview" && XGetWindowAttributes(display, queue[i], &attributes) != 0 &&
          long{attributes.width} * attributes.height > foundArea) {
        found = queue[i];
        foundArea = long{attributes.width} * attributes.height;
      }
      XFree(name);
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, queue[i], &root, &parent, &children, &count) == 0) continue;
    for (unsigned int c = 0; c < count; ++c) queue.push_back(children[c]);
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

// How much of a processor's state is its own: the page's text and its zero,
// the editor's size, and the live request and its zero (what a wrapper keeps
// of its own follows).
size_t processorLength(const juce::MemoryBlock& bytes) {
  const auto* data = static_cast<const char*>(bytes.getData());
  const size_t size = bytes.getSize();
  const auto pastZero = [&](size_t from) {
    const void* zero = from < size ? std::memchr(data + from, 0, size - from) : nullptr;
    return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - data) + 1 : size;
  };
  const size_t text = pastZero(0);
  return text + 8 <= size ? pastZero(text + 8) : size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || !plugin_test::makeWindowManagerAtoms()) {
    std::cerr << "usage: plugin_page_host vst3 BUNDLE | lv2 FOLDER URI (with an X display)" << std::endl;
    return 2;
  }
  const juce::ScopedJuceInitialiser_GUI juce;
  const std::string kind = argv[1];
  plugin_test::LoadedFormat loaded = plugin_test::loadFormat(kind, argv[2], argc > 3 ? argv[3] : "");
  if (loaded.types.isEmpty()) {
    std::cerr << "no plug-in found in " << argv[2] << std::endl;
    return 1;
  }

  std::map<std::string, std::unique_ptr<Instance>> instances;
  juce::DocumentWindow window("host", juce::Colours::black, 0);
  window.setUsingNativeTitleBar(true);
  SpaceCounter spaces;
  window.addKeyListener(&spaces);
  std::unique_ptr<juce::AudioProcessorEditor> editor;
  Commands commands;
  const auto started = juce::Time::getMillisecondCounterHiRes();
  int64_t blocksRun = 0;

  const auto closeEditor = [&] {
    window.clearContentComponent();
    editor.reset();
  };
  bool running = true;
  while (running) {
    juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    // The audio blocks that are due by the wall clock.
    const auto due = static_cast<int64_t>((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0 * kRate / kBlock);
    for (; blocksRun < due; ++blocksRun) {
      for (auto& [id, in] : instances) {
        juce::MidiBuffer midi;
        const int64_t end = in->samples + kBlock;
        while (!in->input.empty() && in->input.begin()->first < end) {
          const auto at = static_cast<int>(std::max<int64_t>(0, in->input.begin()->first - in->samples));
          midi.addEvent(in->input.begin()->second, at);
          in->input.erase(in->input.begin());
        }
        in->audio.clear();
        in->plugin->processBlock(in->audio, midi);
        for (const auto m : midi) in->noteOns += m.getMessage().isNoteOn() ? 1 : 0;
        in->peak = std::max(in->peak, in->audio.getMagnitude(0, kBlock));
        in->samples = end;
        if (in->head.playing) in->head.beat += kBlock * 120.0 / 60.0 / kRate;
      }
    }

    std::string line;
    while (commands.next(line)) {
      const juce::StringArray words = juce::StringArray::fromTokens(juce::String(line), " ", "");
      const juce::String command = words[0];
      const std::string id = words[1].toStdString();
      Instance* in = instances.count(id) ? instances[id].get() : nullptr;
      if (command == "quit") {
        running = false;
        answer(object({{"ok", true}}));
      } else if (command == "create") {
        juce::String error;
        auto made = std::make_unique<Instance>();
        made->plugin = loaded.format->createInstanceFromDescription(*loaded.types[0], kRate, kBlock, error);
        if (made->plugin == nullptr) {
          answer(object({{"ok", false}, {"error", error}}));
          continue;
        }
        made->plugin->setPlayHead(&made->head);
        made->plugin->addListener(&made->changes);
        made->plugin->setRateAndBufferSizeDetails(kRate, kBlock);
        made->plugin->prepareToPlay(kRate, kBlock);
        instances[id] = std::move(made);
        answer(object({{"ok", true}}));
      } else if (in == nullptr && command != "close" && command != "window" && command != "spaces") {
        answer(object({{"ok", false}, {"error", "no instance " + juce::String(id)}}));
      } else if (command == "open") {
        closeEditor();
        editor.reset(in->plugin->createEditorIfNeeded());
        if (editor != nullptr) window.setContentNonOwned(editor.get(), true);
        window.setVisible(true);
        answer(object({{"ok", editor != nullptr}}));
      } else if (command == "close") {
        closeEditor();
        answer(object({{"ok", true}}));
      } else if (command == "play" || command == "stop") {
        in->head.playing = command == "play";
        answer(object({{"ok", true}}));
      } else if (command == "phrase") {
        int64_t at = in->samples + static_cast<int64_t>(0.1 * kRate);
        for (int i = 2; i < words.size(); ++i, at += static_cast<int64_t>(0.3 * kRate)) {
          const int pitch = words[i].getIntValue();
          in->input.emplace(at, juce::MidiMessage::noteOn(1, pitch, static_cast<juce::uint8>(96)));
          in->input.emplace(at + static_cast<int64_t>(0.25 * kRate), juce::MidiMessage::noteOff(1, pitch));
        }
        answer(object({{"ok", true}}));
      } else if (command == "save") {
        juce::MemoryBlock state;
        in->plugin->getStateInformation(state);
        answer(object({{"ok", juce::File(words[2]).replaceWithData(state.getData(), state.getSize())}}));
      } else if (command == "load") {
        juce::MemoryBlock state;
        const bool read = juce::File(words[2]).loadFileAsData(state);
        if (read) in->plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        answer(object({{"ok", read}}));
      } else if (command == "put") {
        juce::MemoryBlock bytes, state;
        const bool read = juce::File(words[2]).loadFileAsData(bytes);
        in->plugin->getStateInformation(state);
        auto found = plugin_test::findProcessorBytes(state, kind);
        if (read && found) {
          const auto put = plugin_test::withProcessorBytes(*found, kind, processorLength(found->bytes), bytes);
          in->plugin->setStateInformation(put.getData(), static_cast<int>(put.getSize()));
        }
        answer(object({{"ok", read && found}}));
      } else if (command == "page") {
        juce::MemoryBlock state;
        in->plugin->getStateInformation(state);
        const auto processor = plugin_test::processorStateOf(state, kind);
        answer(processor ? object({{"ok", true}, {"text", processor->text}, {"live", processor->live}})
                         : object({{"ok", false}, {"error", "no processor state in the host state"}}));
      } else if (command == "heard") {
        answer(object({{"ok", true}, {"noteOns", in->noteOns}, {"peak", in->peak}}));
        in->noteOns = 0;
        in->peak = 0.0f;
      } else if (command == "changed") {
        answer(object({{"ok", true}, {"count", in->changes.count}}));
      } else if (command == "window") {
        answer(object({{"ok", editor != nullptr},
                       {"window", editor != nullptr ? static_cast<juce::int64>(pageWindow(*editor)) : 0}}));
      } else if (command == "spaces") {
        answer(object({{"ok", true}, {"count", spaces.count}}));
      } else {
        answer(object({{"ok", false}, {"error", "unknown command " + command}}));
      }
    }
  }
  closeEditor();
  window.removeKeyListener(&spaces);
  for (auto& [id, in] : instances) {
    in->plugin->removeListener(&in->changes);
    in->plugin->releaseResources();
  }
  instances.clear();
  return 0;
}
