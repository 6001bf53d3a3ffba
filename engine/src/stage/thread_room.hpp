#pragma once
// Room a search reuses from one call to the next on its thread, so that its
// lists keep their capacity. A call made while the thread's room is in use
// (a rule may start another search inside one) gets a room of its own.

namespace harmony_core::engine::voice_leading_stage {

template <class Room>
class [[nodiscard]] ThreadRoom {
 public:
  ThreadRoom() : slot_(slot()), lent_(!slot_.busy) {
    if (lent_) slot_.busy = true;
  }
  ~ThreadRoom() {
    if (lent_) slot_.busy = false;
  }
  ThreadRoom(const ThreadRoom&) = delete;
  ThreadRoom& operator=(const ThreadRoom&) = delete;
  // The thread's room, or this call's own.
  Room& get() { return lent_ ? slot_.room : own_; }

 private:
  struct Slot {
    Room room;
    bool busy = false;
  };
  static Slot& slot() {
    thread_local Slot s;
    return s;
  }
  Slot& slot_;
  bool lent_;
  Room own_;
};

}  // namespace harmony_core::engine::voice_leading_stage
