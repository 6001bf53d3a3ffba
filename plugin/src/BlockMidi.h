#pragma once
// The MIDI the processor adds to a block, kept apart from the host's buffer
// until the end of the block and then merged into it in one ordered pass.
// JUCE's MidiBuffer::addEvent looks for an event's place from the start of
// the buffer, so events added one by one cost the square of their number; a
// block of a few thousand would take longer than the block lasts. The lists
// have a fixed capacity: the audio thread never allocates in them.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tessiro_plugin {

struct ShortEvent {
  int32_t sample = 0;
  uint32_t order = 0;  // the order of adding, which breaks ties at one sample
  uint8_t bytes[3] = {0, 0, 0};
  uint8_t size = 0;
};

class EventList {
 public:
  explicit EventList(size_t capacity);

  // Adds a 3-byte message; false (and nothing added) when the list is full.
  bool add(int sample, uint8_t status, uint8_t data1, uint8_t data2);
  size_t size() const { return events.size(); }
  size_t room() const { return events.capacity() - events.size(); }
  bool empty() const { return events.empty(); }
  void clear() { events.clear(); }
  // Orders the events by sample (stable); allocates nothing.
  void sort();
  const std::vector<ShortEvent>& all() const { return events; }

 private:
  std::vector<ShortEvent> events;
};

// Appends an event after the last one of `buffer`; the caller keeps the sample
// positions non-decreasing. Works on the buffer's bytes directly when their
// layout is the one JUCE's addEvent writes (checked once), else through addEvent.
void appendInOrder(juce::MidiBuffer& buffer, int sample, const uint8_t* data, int size);

// Sees every event of the merged block in order; `fromHost` tells the events
// that were in the host's buffer from those of the lists.
using MergeVisitor = void (*)(void* context, int sample, const uint8_t* data, int size, bool fromHost);

// Replaces `target` with its own events and those of the lists (at most
// four), ordered by sample; at one sample `target`'s events come first, then
// each list in the order given. `scratch` is work space (reserved by the
// caller). The visitor, when given, sees each event of the result in order.
void mergeInto(juce::MidiBuffer& target, std::initializer_list<EventList*> lists, juce::MidiBuffer& scratch,
               MergeVisitor visitor = nullptr, void* context = nullptr);

// Copies `source` (already ordered) into `target` in one pass.
void copyInOrder(const juce::MidiBuffer& source, juce::MidiBuffer& target);

}  // namespace tessiro_plugin
