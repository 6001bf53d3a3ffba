#pragma once
// What the bundles' own entries (Lv2Entry.cpp, Vst3Entry.cpp) share. Each
// stands in front of JUCE's wrapper for the host's state: JUCE decodes the
// host's bytes before the processor sees one, and some damaged bytes make it
// throw out of the host's call or read outside the state. The entries look
// at the bytes first, call the wrapper inside a guard, and while the song of
// the restored state could not be read they give the host its own bytes
// back on save, as they came.

#include <cstddef>
#include <string_view>

class TessiroProcessor;

namespace tessiro_plugin {

// Notes the processor that createPluginFilter made on this thread.
void noteProcessorMade(TessiroProcessor* processor);

// From its construction on: the processor a wrapper makes on this thread.
class ProcessorMadeHere {
 public:
  ProcessorMadeHere();
  TessiroProcessor* processor() const;
};

// The processor's side of the host's state, for the entries (which see no
// JUCE header): a state the wrapper could not decode, and whether the song
// of the last restored state could not be read and none was stored since.
void restoreUndecodableState(TessiroProcessor& processor);
bool isSongUnreadable(TessiroProcessor& processor);

// Whether JUCE's LV2 wrapper can decode the host's state text
// "<length>.<characters>": JUCE writes the length in decimal digits, and one
// it reads as negative (it keeps 32 bits) cannot be allocated; a length of
// zero before characters drops them.
bool lv2StateTextDecodes(std::string_view text);

// Whether JUCE's VST3 wrapper can take the host's chunk: one that ends with
// JUCE's private-data mark carries, before the mark, that data exactly as
// the wrapper writes it, with its size; JUCE trusts that size.
bool vst3ChunkDecodes(const void* data, size_t size);

}  // namespace tessiro_plugin
