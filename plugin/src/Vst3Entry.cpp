// The VST3 bundle's entry: JUCE's factory, whose components stand behind a
// guard for the host's state. JUCE's wrapper finds its private data at the
// end of the host's chunk by a size written there and trusts that size, so a
// damaged one makes it read outside the chunk; and it writes a fresh chunk on
// save, so a chunk whose song the page cannot read would be lost. Here the
// host's chunk is read whole and looked at first, and JUCE's setState runs on
// a copy of it inside a guard; a chunk that does not decode leaves an empty
// song, and while the song of the restored chunk could not be read, getState
// gives the host that chunk back as it came.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "HostStateGuard.h"

// JUCE's own entry, under the name it is compiled with here (plugin/CMakeLists.txt).
extern "C" Steinberg::IPluginFactory* PLUGIN_API juceGetPluginFactory();

// The SDK's interfaces have no virtual destructor: an object ends itself in
// its release().
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

using namespace Steinberg;

bool sameIid(const TUID a, const TUID b) { return std::memcmp(a, b, sizeof(TUID)) == 0; }

// The chunk a host's stream holds, from its start, or nothing when it cannot be read.
constexpr size_t kLargestChunk = 0x7fffffff;

bool readWhole(IBStream* stream, std::vector<char>& out) {
  if (stream->seek(0, IBStream::kIBSeekSet, nullptr) != kResultTrue) return false;
  char buffer[4096];
  for (;;) {
    int32 got = 0;
    const tresult status = stream->read(buffer, static_cast<int32>(sizeof buffer), &got);
    if (got <= 0) break;
    out.insert(out.end(), buffer, buffer + got);
    if (out.size() >= kLargestChunk) return false;
    if (status != kResultTrue) break;
  }
  return true;
}

// A chunk in memory, read by JUCE's setState as it would read the host's stream.
class ChunkStream final : public IBStream {
 public:
  explicit ChunkStream(const std::vector<char>& bytes) : chunk(bytes) {}
  tresult PLUGIN_API queryInterface(const TUID wanted, void** obj) override {
    if (sameIid(wanted, FUnknown_iid) || sameIid(wanted, IBStream_iid)) {
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  // It lives on the guard's stack for one call.
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
    if (numBytes < 0) return kInvalidArgument;
    const size_t count = std::min(static_cast<size_t>(numBytes), chunk.size() - position);
    if (count > 0) std::memcpy(buffer, chunk.data() + position, count);
    position += count;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(count);
    return kResultOk;
  }
  tresult PLUGIN_API write(void*, int32, int32* numBytesWritten) override {
    if (numBytesWritten != nullptr) *numBytesWritten = 0;
    return kNotImplemented;
  }
  tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override {
    const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<int64>(position)
                                                                    : static_cast<int64>(chunk.size());
    const int64 to = base + pos;
    if (to < 0 || to > static_cast<int64>(chunk.size())) return kInvalidArgument;
    position = static_cast<size_t>(to);
    if (result != nullptr) *result = to;
    return kResultTrue;
  }
  tresult PLUGIN_API tell(int64* pos) override {
    if (pos == nullptr) return kInvalidArgument;
    *pos = static_cast<int64>(position);
    return kResultTrue;
  }

 private:
  const std::vector<char>& chunk;
  size_t position = 0;
};

// JUCE's component with the host's state calls in front of it; every other
// call and interface is JUCE's.
class GuardedComponent final : public Vst::IComponent {
 public:
  GuardedComponent(Vst::IComponent* juceComponent, TessiroProcessor& owner)
      : inner(juceComponent), processor(owner) {}

  tresult PLUGIN_API queryInterface(const TUID wanted, void** obj) override {
    if (sameIid(wanted, FUnknown_iid) || sameIid(wanted, IPluginBase_iid) || sameIid(wanted, Vst::IComponent_iid)) {
      addRef();
      *obj = static_cast<Vst::IComponent*>(this);
      return kResultOk;
    }
    return inner->queryInterface(wanted, obj);
  }
  uint32 PLUGIN_API addRef() override { return ++references; }
  uint32 PLUGIN_API release() override {
    const uint32 left = --references;
    if (left == 0) {
      inner->release();
      delete this;
    }
    return left;
  }

  tresult PLUGIN_API initialize(FUnknown* context) override { return inner->initialize(context); }
  tresult PLUGIN_API terminate() override { return inner->terminate(); }
  tresult PLUGIN_API getControllerClassId(TUID classId) override { return inner->getControllerClassId(classId); }
  tresult PLUGIN_API setIoMode(Vst::IoMode mode) override { return inner->setIoMode(mode); }
  int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection dir) override {
    return inner->getBusCount(type, dir);
  }
  tresult PLUGIN_API getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override {
    return inner->getBusInfo(type, dir, index, bus);
  }
  tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) override {
    return inner->getRoutingInfo(inInfo, outInfo);
  }
  tresult PLUGIN_API activateBus(Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override {
    return inner->activateBus(type, dir, index, state);
  }
  tresult PLUGIN_API setActive(TBool state) override { return inner->setActive(state); }

  tresult PLUGIN_API setState(IBStream* state) override {
    try {
      if (state == nullptr) return inner->setState(state);
      std::vector<char> chunk;
      if (!readWhole(state, chunk)) return kResultFalse;
      bool undecodable = !tessiro_plugin::vst3ChunkDecodes(chunk.data(), chunk.size());
      tresult result = kResultTrue;
      if (!undecodable) {
        try {
          ChunkStream copy(chunk);
          result = inner->setState(&copy);
        } catch (...) {
          undecodable = true;
        }
      }
      if (undecodable) tessiro_plugin::restoreUndecodableState(processor);
      const std::lock_guard<std::mutex> lock(keptLock);
      if (tessiro_plugin::isSongUnreadable(processor)) {
        kept = std::move(chunk);
        return kResultTrue;
      }
      kept.clear();
      kept.shrink_to_fit();
      return result;
    } catch (...) {
      return kResultFalse;
    }
  }

  tresult PLUGIN_API getState(IBStream* state) override {
    try {
      if (state != nullptr && tessiro_plugin::isSongUnreadable(processor)) {
        const std::lock_guard<std::mutex> lock(keptLock);
        if (!kept.empty()) {
          for (size_t at = 0; at < kept.size();) {
            const auto count = static_cast<int32>(std::min<size_t>(kept.size() - at, 1u << 20));
            int32 written = 0;
            if (state->write(kept.data() + at, count, &written) != kResultOk || written <= 0) return kResultFalse;
            at += static_cast<size_t>(written);
          }
          return kResultOk;
        }
      }
      return inner->getState(state);
    } catch (...) {
      return kResultFalse;
    }
  }

 private:
  ~GuardedComponent() = default;

  std::atomic<uint32> references{1};
  Vst::IComponent* inner;
  TessiroProcessor& processor;
  // The host's chunk of the last restored state, kept while its song could not be read.
  std::mutex keptLock;
  std::vector<char> kept;
};

// JUCE's factory, whose component instances the host asks for come guarded.
class GuardedFactory final : public IPluginFactory3 {
 public:
  explicit GuardedFactory(IPluginFactory* juceFactory) : inner(juceFactory) {}

  tresult PLUGIN_API queryInterface(const TUID wanted, void** obj) override {
    if (sameIid(wanted, FUnknown_iid) || sameIid(wanted, IPluginFactory_iid) || sameIid(wanted, IPluginFactory2_iid) ||
        sameIid(wanted, IPluginFactory3_iid)) {
      addRef();
      *obj = static_cast<IPluginFactory3*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return ++references; }
  uint32 PLUGIN_API release() override;

  tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override { return inner->getFactoryInfo(info); }
  int32 PLUGIN_API countClasses() override { return inner->countClasses(); }
  tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override { return inner->getClassInfo(index, info); }
  tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override {
    auto* second = as<IPluginFactory2>(IPluginFactory2_iid);
    return second != nullptr ? second->getClassInfo2(index, info) : kNotImplemented;
  }
  tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
    auto* third = as<IPluginFactory3>(IPluginFactory3_iid);
    return third != nullptr ? third->getClassInfoUnicode(index, info) : kNotImplemented;
  }
  tresult PLUGIN_API setHostContext(FUnknown* context) override {
    auto* third = as<IPluginFactory3>(IPluginFactory3_iid);
    return third != nullptr ? third->setHostContext(context) : kNotImplemented;
  }

  tresult PLUGIN_API createInstance(FIDString cid, FIDString wanted, void** obj) override {
    try {
      const tessiro_plugin::ProcessorMadeHere made;
      const tresult result = inner->createInstance(cid, wanted, obj);
      TessiroProcessor* processor = made.processor();
      if (result != kResultOk || obj == nullptr || *obj == nullptr || processor == nullptr || wanted == nullptr ||
          !sameIid(wanted, Vst::IComponent_iid))
        return result;
      *obj = static_cast<Vst::IComponent*>(new GuardedComponent(static_cast<Vst::IComponent*>(*obj), *processor));
      return result;
    } catch (...) {
      return kInternalError;
    }
  }

 private:
  template <typename Interface>
  Interface* as(const TUID wanted) {
    void* found = nullptr;
    if (inner->queryInterface(wanted, &found) != kResultOk || found == nullptr) return nullptr;
    // The factory holds its own reference; this one is only lent for the call.
    static_cast<Interface*>(found)->release();
    return static_cast<Interface*>(found);
  }

  std::atomic<uint32> references{1};
  IPluginFactory* inner;
};

std::mutex factoryLock;
GuardedFactory* factory = nullptr;

uint32 PLUGIN_API GuardedFactory::release() {
  const std::lock_guard<std::mutex> lock(factoryLock);
  const uint32 left = --references;
  if (left == 0) {
    inner->release();
    factory = nullptr;
    delete this;
  }
  return left;
}

}  // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
  try {
    const std::lock_guard<std::mutex> lock(factoryLock);
    if (factory != nullptr) {
      factory->addRef();
      return factory;
    }
    IPluginFactory* juceFactory = juceGetPluginFactory();
    if (juceFactory == nullptr) return nullptr;
    factory = new GuardedFactory(juceFactory);
    return factory;
  } catch (...) {
    return nullptr;
  }
}
