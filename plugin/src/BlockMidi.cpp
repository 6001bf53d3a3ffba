/*
 * Weaves short events gathered in fixed-size lists into a host's MidiBuffer, in order of sample
 * position. The result is built in a scratch buffer while the target is still being read, and
 * copied back only at the end, so the two must be different buffers. Writing and copying work on
 * the buffer's bytes when a one-time probe finds the expected layout, and go through addEvent
 * otherwise.
 */
#include "BlockMidi.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tessiro_plugin {

namespace {

// Four bytes of sample position and two of size make six bytes before each message.
constexpr int kHeader = static_cast<int>(sizeof(int32_t) + sizeof(uint16_t));

// Whether a MidiBuffer's bytes are the sample position, the size and the
// message, one event after the other (what addEvent writes).
bool checkLayout() {
  juce::MidiBuffer probe;
  const uint8_t message[3] = {0x91, 60, 100};
  probe.addEvent(message, 3, 7);
  // One 3-byte message must take 6 + 3 = 9 bytes. The size is tested first so that the reads below
  // stay inside the array.
  if (probe.data.size() != kHeader + 3) return false;
  const uint8_t* d = probe.data.begin();
  return juce::readUnaligned<int32_t>(d) == 7 && juce::readUnaligned<uint16_t>(d + sizeof(int32_t)) == 3 &&
         std::memcmp(d + kHeader, message, 3) == 0;
}

bool rawLayout() {
  static const bool matches = checkLayout();
  return matches;
}

}  // namespace

EventList::EventList(size_t capacity) { events.reserve(capacity); }

bool EventList::add(int sample, uint8_t status, uint8_t data1, uint8_t data2) {
  // Stopping at the capacity keeps push_back from reallocating. reserve may grant more room than
  // was asked for, so the limit can lie above the constructor's number.
  if (events.size() >= events.capacity()) return false;
  ShortEvent e;
  e.sample = sample;
  // An event added after a sort still gets a higher number than those already there, so sorting
  // again keeps ties in order of adding.
  e.order = static_cast<uint32_t>(events.size());
  e.bytes[0] = status;
  e.bytes[1] = data1;
  e.bytes[2] = data2;
  e.size = 3;
  events.push_back(e);
  return true;
}

void EventList::sort() {
  const auto before = [](const ShortEvent& a, const ShortEvent& b) {
    return a.sample != b.sample ? a.sample < b.sample : a.order < b.order;
  };
  // std::sort alone is not stable; the comparison of order makes it so. A list already in order
  // costs one pass.
  if (!std::is_sorted(events.begin(), events.end(), before)) std::sort(events.begin(), events.end(), before);
}

void appendInOrder(juce::MidiBuffer& buffer, int sample, const uint8_t* data, int size) {
  if (size <= 0) return;
  if (!rawLayout()) {
    buffer.addEvent(data, size, sample);
    return;
  }
  const int at = buffer.data.size();
  buffer.data.insertMultiple(at, 0, kHeader + size);
  // Taken after the insertion, which may move the array's storage.
  uint8_t* d = buffer.data.begin() + at;
  juce::writeUnaligned<int32_t>(d, sample);
  juce::writeUnaligned<uint16_t>(d + sizeof(int32_t), static_cast<uint16_t>(size));
  std::memcpy(d + kHeader, data, static_cast<size_t>(size));
}

void copyInOrder(const juce::MidiBuffer& source, juce::MidiBuffer& target) {
  target.clear();
  if (rawLayout()) {
    target.data.addArray(source.data.begin(), source.data.size());
    return;
  }
  for (const auto m : source) target.addEvent(m.data, m.numBytes, m.samplePosition);
}

void mergeInto(juce::MidiBuffer& target, std::initializer_list<EventList*> lists, juce::MidiBuffer& scratch,
               MergeVisitor visitor, void* context) {
  bool any = false;
  for (EventList* list : lists) {
    list->sort();
    any = any || !list->empty();
  }
  // With nothing to add, the target stays as it is, but the visitor still gets to see its events.
  if (!any) {
    if (visitor != nullptr)
      for (const auto m : target) visitor(context, m.samplePosition, m.data, m.numBytes, true);
    return;
  }
  scratch.clear();
  // One cursor per list: next[i] is the first event of source[i] not yet written.
  EventList* source[4] = {nullptr, nullptr, nullptr, nullptr};
  size_t next[4] = {0, 0, 0, 0};
  size_t count = 0;
  for (EventList* list : lists)
    if (count < 4) source[count++] = list;
  const auto put = [&](int sample, const uint8_t* data, int size, bool fromHost) {
    appendInOrder(scratch, sample, data, size);
    if (visitor != nullptr) visitor(context, sample, data, size, fromHost);
  };
  // The lists' events before `limit` (or up to it, inclusive), earliest first;
  // the first list wins a tie.
  const auto emitListsBefore = [&](int64_t limit) {
    // With A at samples 5 and 9, B at 5 and a host event at 9, the call with limit 9 writes A's 5
    // and B's 5. The host's 9 follows, and A's 9 waits for the next call. best == count means that
    // no list has an event left before the limit.
    for (;;) {
      size_t best = count;
      for (size_t i = 0; i < count; ++i) {
        if (next[i] >= source[i]->size()) continue;
        const int s = source[i]->all()[next[i]].sample;
        if (s < limit && (best == count || s < source[best]->all()[next[best]].sample)) best = i;
      }
      if (best == count) return;
      const ShortEvent& e = source[best]->all()[next[best]++];
      put(e.sample, e.bytes, e.size, false);
    }
  };
  for (const auto m : target) {
    // At one sample the host's own events lead.
    emitListsBefore(m.samplePosition);
    put(m.samplePosition, m.data, m.numBytes, true);
  }
  // The limit is one above the largest int, hence the 64-bit type: an event at the largest sample
  // position is still written.
  emitListsBefore(int64_t{std::numeric_limits<int>::max()} + 1);
  copyInOrder(scratch, target);
}

}  // namespace tessiro_plugin
