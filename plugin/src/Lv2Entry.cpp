// The LV2 bundle's entry: JUCE's descriptor, with a state interface in front
// of JUCE's. JUCE keeps an instance's state as one text, "<length>.<Base64
// characters>", and decodes it before the processor sees a byte: a length it
// cannot allocate throws out of the host's call, and a text that decodes
// into a song the page cannot read would be written over on save by a fresh
// one. Here the host's text is looked at first and JUCE's restore runs
// inside a guard; a text that does not decode leaves an empty song, and
// while the song of the restored text could not be read, save gives the
// host that text back as it came.

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "HostStateGuard.h"

// JUCE's own entry, under the name it is compiled with here (plugin/CMakeLists.txt).
extern "C" const LV2_Descriptor* juceLv2Descriptor(uint32_t index);

namespace {

struct Instance {
  TessiroProcessor* processor = nullptr;
  LV2_URID stateKey = 0;
  LV2_URID stringType = 0;
  // The host's text of the last restored state, kept while its song could not be read.
  std::optional<std::string> unreadableText;
};

std::mutex instancesLock;
std::map<LV2_Handle, Instance> instances;

const LV2_Descriptor& juceDescriptor() {
  static const LV2_Descriptor* const descriptor = juceLv2Descriptor(0);
  return *descriptor;
}

const LV2_State_Interface* juceStateInterface() {
  static const auto* const state =
      static_cast<const LV2_State_Interface*>(juceDescriptor().extension_data(LV2_STATE__interface));
  return state;
}

std::optional<Instance> instanceOf(LV2_Handle handle) {
  const std::lock_guard<std::mutex> lock(instancesLock);
  const auto found = instances.find(handle);
  if (found == instances.end()) return std::nullopt;
  return found->second;
}

void keepText(LV2_Handle handle, std::optional<std::string> text) {
  const std::lock_guard<std::mutex> lock(instancesLock);
  const auto found = instances.find(handle);
  if (found != instances.end()) found->second.unreadableText = std::move(text);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features) {
  LV2_Handle handle = nullptr;
  try {
    const tessiro_plugin::ProcessorMadeHere made;
    handle = juceDescriptor().instantiate(&juceDescriptor(), rate, bundle, features);
    if (handle == nullptr) return nullptr;
    Instance instance;
    instance.processor = made.processor();
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
      if (std::strcmp(features[i]->URI, LV2_URID__map) != 0 || features[i]->data == nullptr) continue;
      const auto* map = static_cast<const LV2_URID_Map*>(features[i]->data);
      instance.stateKey = map->map(map->handle, JucePlugin_LV2URI ":StateString");
      instance.stringType = map->map(map->handle, LV2_ATOM__String);
    }
    const std::lock_guard<std::mutex> lock(instancesLock);
    instances[handle] = std::move(instance);
  } catch (...) {
  }
  return handle;
}

void cleanup(LV2_Handle handle) {
  try {
    {
      const std::lock_guard<std::mutex> lock(instancesLock);
      instances.erase(handle);
    }
  } catch (...) {
  }
  juceDescriptor().cleanup(handle);
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle storeHandle, uint32_t flags,
                      const LV2_Feature* const* features) {
  try {
    const auto instance = instanceOf(handle);
    if (instance && instance->unreadableText && tessiro_plugin::isSongUnreadable(*instance->processor)) {
      const std::string& text = *instance->unreadableText;
      return store(storeHandle, instance->stateKey, text.data(), text.size(), instance->stringType,
                   LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE) == LV2_STATE_SUCCESS
                 ? LV2_STATE_SUCCESS
                 : LV2_STATE_ERR_UNKNOWN;
    }
    return juceStateInterface()->save(handle, store, storeHandle, flags, features);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle retrieveHandle,
                         uint32_t flags, const LV2_Feature* const* features) {
  try {
    const auto instance = instanceOf(handle);
    std::optional<std::string> text;
    if (instance && instance->processor != nullptr && instance->stateKey != 0) {
      size_t size = 0;
      uint32_t type = 0;
      uint32_t valueFlags = 0;
      const void* value = retrieve(retrieveHandle, instance->stateKey, &size, &type, &valueFlags);
      if (value != nullptr && type == instance->stringType) text.emplace(static_cast<const char*>(value), size);
    }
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
    keepText(handle, tessiro_plugin::isSongUnreadable(*instance->processor) ? std::move(text) : std::nullopt);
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
    ours.cleanup = &cleanup;
    ours.extension_data = &extensionData;
    return ours;
  }();
  return &descriptor;
}
