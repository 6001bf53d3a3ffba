// The LV2 bundle's entry: JUCE's descriptor, with a state interface and the
// reading of the host's position in front of JUCE's.
//
// JUCE keeps an instance's state as one text, "<length>.<Base64
// characters>", and decodes it before the processor sees a byte: a length it
// cannot allocate throws out of the host's call, and a text that decodes
// into a song the page cannot read would be written over on save by a fresh
// one. Here the host's text is looked at first and JUCE's restore runs
// inside a guard; a text that does not decode leaves an empty song, and
// while the song of the restored text could not be read, save gives the
// host that text back as it came.
//
// JUCE's wrapper takes the host's time:beat as the position in quarter notes
// and reads no bar or beat in the bar; Ardour sends those and no time:beat.
// Here the atom input is read before JUCE's run and the processor is given
// the position reckoned from the frames, the tempo and the bars and beats,
// carried from block to block (HostPosition.h). What that learnt of the
// host's timeline (the meter changes played through, how far it played from
// the start, how the host counts its beats) is kept in the host's state
// beside JUCE's, so that a reopened project knows it.

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <mutex>
#include <optional>
#include <string>

#include "HostPosition.h"
#include "HostStateGuard.h"

// JUCE's own entry, under the name it is compiled with here (plugin/CMakeLists.txt).
extern "C" const LV2_Descriptor* juceLv2Descriptor(uint32_t index);

namespace {

// The URIDs of what is read of the host's atoms and state.
struct Uris {
  LV2_URID stateKey = 0, timelineKey = 0, string = 0;
  LV2_URID sequence = 0, object = 0, blank = 0, atomInt = 0, atomLong = 0, atomFloat = 0, atomDouble = 0;
  LV2_URID position = 0, beat = 0, bar = 0, barBeat = 0, beatsPerBar = 0, beatUnit = 0, frame = 0, speed = 0,
           beatsPerMinute = 0;
};

// One instance of ours beside JUCE's. The instances are a list that only
// grows: a node whose handle is null is free and taken by the next
// instantiation, so the audio thread finds its instance without a lock.
struct Instance {
  std::atomic<LV2_Handle> handle{nullptr};
  Instance* next = nullptr;
  // Set at instantiation, before the host has the handle.
  TessiroProcessor* processor = nullptr;
  Uris uris;
  uint32_t atomInputPort = 0;
  // The host's atom input (connect_port, then run).
  std::atomic<const LV2_Atom_Sequence*> atomInput{nullptr};
  // What the blocks learnt of the host's timeline (the audio thread).
  tessiro_plugin::Lv2Timeline timeline;
  // What of it the host's state keeps: the audio thread publishes it when it
  // changed, when it gets the lock at once; the host's threads read it, and
  // leave a restored one for the audio thread to take.
  std::atomic<bool> keptLock{false};
  tessiro_plugin::Lv2Kept published;
  tessiro_plugin::Lv2Kept restored;
  bool restoredPending = false;
  // The host's text of the last restored state, kept while its song could
  // not be read (the host's threads, under the lock).
  std::mutex stateLock;
  std::optional<std::string> unreadableText;
};

std::atomic<Instance*> instances{nullptr};

bool tryLockKept(Instance& instance) { return !instance.keptLock.exchange(true, std::memory_order_acquire); }
void lockKept(Instance& instance) {
  while (!tryLockKept(instance)) std::this_thread::yield();
}
void unlockKept(Instance& instance) { instance.keptLock.store(false, std::memory_order_release); }

Instance* instanceOf(LV2_Handle handle) {
  if (handle == nullptr) return nullptr;
  for (Instance* i = instances.load(std::memory_order_acquire); i != nullptr; i = i->next)
    if (i->handle.load(std::memory_order_acquire) == handle) return i;
  return nullptr;
}

// A free node for the handle, or a new one at the list's head.
Instance* claimInstance(LV2_Handle handle) {
  for (Instance* i = instances.load(std::memory_order_acquire); i != nullptr; i = i->next) {
    LV2_Handle free = nullptr;
    if (i->handle.compare_exchange_strong(free, handle)) return i;
  }
  auto* made = new Instance;
  made->handle.store(handle);
  made->next = instances.load(std::memory_order_acquire);
  while (!instances.compare_exchange_weak(made->next, made, std::memory_order_release, std::memory_order_acquire)) {
  }
  return made;
}

const LV2_Descriptor& juceDescriptor() {
  static const LV2_Descriptor* const descriptor = juceLv2Descriptor(0);
  return *descriptor;
}

const LV2_State_Interface* juceStateInterface() {
  static const auto* const state =
      static_cast<const LV2_State_Interface*>(juceDescriptor().extension_data(LV2_STATE__interface));
  return state;
}

Uris mapUris(const LV2_URID_Map& map) {
  const auto m = [&](const char* uri) { return map.map(map.handle, uri); };
  Uris u;
  u.stateKey = m(JucePlugin_LV2URI ":StateString");
  u.timelineKey = m(JucePlugin_LV2URI ":Timeline");
  u.string = m(LV2_ATOM__String);
  u.sequence = m(LV2_ATOM__Sequence);
  u.object = m(LV2_ATOM__Object);
  u.blank = m(LV2_ATOM__Blank);
  u.atomInt = m(LV2_ATOM__Int);
  u.atomLong = m(LV2_ATOM__Long);
  u.atomFloat = m(LV2_ATOM__Float);
  u.atomDouble = m(LV2_ATOM__Double);
  u.position = m(LV2_TIME__Position);
  u.beat = m(LV2_TIME__beat);
  u.bar = m(LV2_TIME__bar);
  u.barBeat = m(LV2_TIME__barBeat);
  u.beatsPerBar = m(LV2_TIME__beatsPerBar);
  u.beatUnit = m(LV2_TIME__beatUnit);
  u.frame = m(LV2_TIME__frame);
  u.speed = m(LV2_TIME__speed);
  u.beatsPerMinute = m(LV2_TIME__beatsPerMinute);
  return u;
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features) {
  LV2_Handle handle = nullptr;
  try {
    const tessiro_plugin::ProcessorMadeHere made;
    handle = juceDescriptor().instantiate(&juceDescriptor(), rate, bundle, features);
    if (handle == nullptr || made.processor() == nullptr) return handle;
    Uris uris;
    // Ardour offers LV2 extensions of its own (HostPosition.h: how it gives its position).
    bool ardour = false;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
      if (std::strncmp(features[i]->URI, "http://ardour.org/lv2/", 22) == 0) ardour = true;
      if (std::strcmp(features[i]->URI, LV2_URID__map) != 0 || features[i]->data == nullptr) continue;
      uris = mapUris(*static_cast<const LV2_URID_Map*>(features[i]->data));
    }
    Instance* instance = claimInstance(handle);
    instance->processor = made.processor();
    instance->uris = uris;
    instance->timeline = {};
    instance->timeline.rate = rate > 0.0 ? rate : 48000.0;
    instance->timeline.ardour = ardour;
    lockKept(*instance);
    instance->published = {};
    instance->restoredPending = false;
    unlockKept(*instance);
    instance->atomInputPort = tessiro_plugin::lv2AtomInputPort(*made.processor());
  } catch (...) {
  }
  return handle;
}

void cleanup(LV2_Handle handle) {
  if (Instance* instance = instanceOf(handle)) {
    try {
      const std::lock_guard<std::mutex> lock(instance->stateLock);
      instance->unreadableText.reset();
    } catch (...) {
    }
    instance->processor = nullptr;
    instance->atomInput.store(nullptr);
    instance->handle.store(nullptr, std::memory_order_release);
  }
  juceDescriptor().cleanup(handle);
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  if (Instance* instance = instanceOf(handle); instance != nullptr && port == instance->atomInputPort)
    instance->atomInput.store(static_cast<const LV2_Atom_Sequence*>(data), std::memory_order_relaxed);
  juceDescriptor().connect_port(handle, port, data);
}

std::optional<double> numberOf(const Uris& u, const LV2_Atom* atom) {
  if (atom == nullptr) return std::nullopt;
  if (atom->type == u.atomInt && atom->size >= sizeof(int32_t)) return reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
  if (atom->type == u.atomLong && atom->size >= sizeof(int64_t))
    return static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
  if (atom->type == u.atomFloat && atom->size >= sizeof(float)) return reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
  if (atom->type == u.atomDouble && atom->size >= sizeof(double)) return reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
  return std::nullopt;
}

// The block's last time:Position (the one JUCE's wrapper takes for the
// block), when the host sent one.
std::optional<tessiro_plugin::Lv2TimePosition> blockPosition(const Instance& instance) {
  const LV2_Atom_Sequence* sequence = instance.atomInput.load(std::memory_order_relaxed);
  const Uris& u = instance.uris;
  if (sequence == nullptr || sequence->atom.type != u.sequence || u.position == 0) return std::nullopt;
  std::optional<tessiro_plugin::Lv2TimePosition> found;
  LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
    if (event->body.type != u.object && event->body.type != u.blank) continue;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
    if (object->body.otype != u.position) continue;
    const LV2_Atom *beat = nullptr, *bar = nullptr, *barBeat = nullptr, *beatsPerBar = nullptr, *beatUnit = nullptr,
                   *frame = nullptr, *speed = nullptr, *beatsPerMinute = nullptr;
    lv2_atom_object_get(object, u.beat, &beat, u.bar, &bar, u.barBeat, &barBeat, u.beatsPerBar, &beatsPerBar,
                        u.beatUnit, &beatUnit, u.frame, &frame, u.speed, &speed, u.beatsPerMinute, &beatsPerMinute, 0);
    found = tessiro_plugin::Lv2TimePosition{numberOf(u, beat),        numberOf(u, bar),      numberOf(u, barBeat),
                                            numberOf(u, beatsPerBar), numberOf(u, beatUnit), numberOf(u, frame),
                                            numberOf(u, speed),       numberOf(u, beatsPerMinute)};
  }
  return found;
}

// Takes a restored timeline, or publishes what changed (audio thread; a
// block that does not get the lock at once leaves it to a later one).
void exchangeKept(Instance& instance) {
  tessiro_plugin::Lv2Timeline& timeline = instance.timeline;
  if (!instance.restoredPending && !timeline.metersChanged && !timeline.knotsChanged && !timeline.reachChanged) return;
  if (!tryLockKept(instance)) return;
  if (instance.restoredPending) {
    timeline.kept = instance.restored;
    timeline.known = false;
    instance.published = instance.restored;
    instance.restoredPending = false;
  } else {
    tessiro_plugin::Lv2Kept& published = instance.published;
    const tessiro_plugin::Lv2Kept& kept = timeline.kept;
    if (timeline.metersChanged) {
      std::copy_n(kept.meters.begin(), kept.meterCount, published.meters.begin());
      published.meterCount = kept.meterCount;
    }
    if (timeline.knotsChanged) {
      // Only the knots that changed move.
      const size_t from = std::min({timeline.knotsChangedFrom, published.knotCount, kept.knotCount});
      std::copy(kept.knots.begin() + static_cast<std::ptrdiff_t>(from),
                kept.knots.begin() + static_cast<std::ptrdiff_t>(kept.knotCount),
                published.knots.begin() + static_cast<std::ptrdiff_t>(from));
      published.knotCount = kept.knotCount;
    }
    published.reach = kept.reach;
    published.start = kept.start;
    published.count = kept.count;
  }
  timeline.metersChanged = timeline.knotsChanged = timeline.reachChanged = false;
  unlockKept(instance);
}

void run(LV2_Handle handle, uint32_t samples) {
  if (Instance* instance = instanceOf(handle); instance != nullptr && instance->processor != nullptr) {
    exchangeKept(*instance);
    tessiro_plugin::noteHostPosition(
        *instance->processor, tessiro_plugin::lv2BlockPosition(instance->timeline, blockPosition(*instance), samples));
  }
  juceDescriptor().run(handle, samples);
}

// Stores the kept timeline beside JUCE's state.
LV2_State_Status storeTimeline(Instance& instance, LV2_State_Store_Function store, LV2_State_Handle storeHandle) {
  if (instance.uris.timelineKey == 0) return LV2_STATE_SUCCESS;
  lockKept(instance);
  const tessiro_plugin::Lv2Kept kept = instance.published;
  unlockKept(instance);
  const std::string text = tessiro_plugin::lv2KeptText(kept);
  return store(storeHandle, instance.uris.timelineKey, text.c_str(), text.size() + 1, instance.uris.string,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// Leaves a stored timeline for the audio thread to take; a state without
// one leaves what the instance learnt.
void restoreTimeline(Instance& instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle retrieveHandle) {
  if (instance.uris.timelineKey == 0) return;
  size_t size = 0;
  uint32_t type = 0;
  uint32_t valueFlags = 0;
  const void* value = retrieve(retrieveHandle, instance.uris.timelineKey, &size, &type, &valueFlags);
  if (value == nullptr || type != instance.uris.string) return;
  std::string_view text(static_cast<const char*>(value), size);
  if (const size_t zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
  tessiro_plugin::Lv2Kept kept;
  if (!tessiro_plugin::readLv2KeptText(text, kept)) return;
  lockKept(instance);
  instance.restored = kept;
  instance.restoredPending = true;
  unlockKept(instance);
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle storeHandle, uint32_t flags,
                      const LV2_Feature* const* features) {
  try {
    Instance* instance = instanceOf(handle);
    if (instance != nullptr && instance->processor != nullptr) {
      std::optional<std::string> text;
      {
        const std::lock_guard<std::mutex> lock(instance->stateLock);
        text = instance->unreadableText;
      }
      LV2_State_Status status;
      if (text && tessiro_plugin::isSongUnreadable(*instance->processor))
        status = store(storeHandle, instance->uris.stateKey, text->data(), text->size(), instance->uris.string,
                       LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE) == LV2_STATE_SUCCESS
                     ? LV2_STATE_SUCCESS
                     : LV2_STATE_ERR_UNKNOWN;
      else
        status = juceStateInterface()->save(handle, store, storeHandle, flags, features);
      if (status == LV2_STATE_SUCCESS) status = storeTimeline(*instance, store, storeHandle);
      return status;
    }
    return juceStateInterface()->save(handle, store, storeHandle, flags, features);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle retrieveHandle,
                         uint32_t flags, const LV2_Feature* const* features) {
  try {
    Instance* instance = instanceOf(handle);
    std::optional<std::string> text;
    if (instance != nullptr && instance->processor != nullptr && instance->uris.stateKey != 0) {
      size_t size = 0;
      uint32_t type = 0;
      uint32_t valueFlags = 0;
      const void* value = retrieve(retrieveHandle, instance->uris.stateKey, &size, &type, &valueFlags);
      if (value != nullptr && type == instance->uris.string) text.emplace(static_cast<const char*>(value), size);
    }
    if (instance != nullptr && instance->processor != nullptr) restoreTimeline(*instance, retrieve, retrieveHandle);
    bool undecodable = text && !tessiro_plugin::lv2StateTextDecodes(*text);
    LV2_State_Status status = LV2_STATE_SUCCESS;
    if (!undecodable) {
      try {
        status = juceStateInterface()->restore(handle, retrieve, retrieveHandle, flags, features);
      } catch (...) {
        // JUCE could not decode it after all (an allocation it could not make).
        undecodable = text.has_value();
        if (!undecodable) return LV2_STATE_ERR_UNKNOWN;
      }
    }
    if (!text) return status;
    if (undecodable) tessiro_plugin::restoreUndecodableState(*instance->processor);
    const bool keep = tessiro_plugin::isSongUnreadable(*instance->processor);
    const std::lock_guard<std::mutex> lock(instance->stateLock);
    instance->unreadableText = keep ? std::move(text) : std::nullopt;
    return LV2_STATE_SUCCESS;
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

const void* extensionData(const char* uri) {
  static const LV2_State_Interface state{&save, &restore};
  if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
  return juceDescriptor().extension_data(uri);
}

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  if (index != 0) return nullptr;
  static const LV2_Descriptor descriptor = [] {
    LV2_Descriptor ours = juceDescriptor();
    ours.instantiate = &instantiate;
    ours.connect_port = &connectPort;
    ours.run = &run;
    ours.cleanup = &cleanup;
    ours.extension_data = &extensionData;
    return ours;
  }();
  return &descriptor;
}
