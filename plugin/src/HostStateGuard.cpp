#include "HostStateGuard.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <cstring>

#include "PluginProcessor.h"

namespace tessiro_plugin {

namespace {

thread_local TessiroProcessor* processorMadeHere = nullptr;

// The mark JUCE's VST3 wrapper ends its chunk with, and its private data
// before it: a zero, the data (a value tree of the mark's name with the
// bypass flag), its size, the mark.
constexpr std::string_view kPrivateMark = "JUCEPrivateData";

juce::MemoryBlock privateData(bool bypassed) {
  juce::ValueTree data{juce::Identifier(juce::String(kPrivateMark.data(), kPrivateMark.size()))};
  data.setProperty("Bypass", juce::var(bypassed), nullptr);
  juce::MemoryOutputStream out;
  data.writeToStream(out);
  return out.getMemoryBlock();
}

}  // namespace

void noteProcessorMade(TessiroProcessor* processor) { processorMadeHere = processor; }

ProcessorMadeHere::ProcessorMadeHere() { processorMadeHere = nullptr; }

TessiroProcessor* ProcessorMadeHere::processor() const { return processorMadeHere; }

void restoreUndecodableState(TessiroProcessor& processor) { processor.restoreUndecodableState(); }

bool isSongUnreadable(TessiroProcessor& processor) { return processor.isSongUnreadable(); }

bool lv2StateTextDecodes(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  uint32_t length = 0;
  for (const char c : text.substr(0, dot)) {
    if (c < '0' || c > '9') return false;
    length = length * 10u + static_cast<uint32_t>(c - '0');
  }
  if (length > static_cast<uint32_t>(INT32_MAX)) return false;
  const std::string_view characters = text.substr(dot + 1);
  return length > 0 || characters.find_first_not_of('\0') == std::string_view::npos;
}

bool vst3ChunkDecodes(const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  const size_t marked = kPrivateMark.size() + sizeof(uint64_t);
  if (size < marked || std::string_view(bytes + size - kPrivateMark.size(), kPrivateMark.size()) != kPrivateMark)
    return true;  // no private data: the wrapper hands the whole chunk to the processor
  static const juce::MemoryBlock forms[] = {privateData(false), privateData(true)};
  const uint64_t declared = juce::ByteOrder::littleEndianInt64(bytes + size - marked);
  for (const auto& form : forms) {
    if (declared != form.getSize() || size < marked + form.getSize() + sizeof(uint64_t)) continue;
    const char* at = bytes + size - marked - form.getSize();
    if (std::memcmp(at, form.getData(), form.getSize()) == 0 && juce::ByteOrder::littleEndianInt64(at - 8) == 0)
      return true;
  }
  return false;
}

}  // namespace tessiro_plugin
