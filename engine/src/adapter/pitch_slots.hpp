#pragma once
// Values worked out once per voice and whole pitch: the searches that try
// every stack of a few pitches per voice price each voice's terms here
// instead of once per stack. Whole pitches 0 to 127 are kept (-0 and 0 share
// a slot), at most 255 values in all; any other pitch is the caller's to
// work out each time.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace harmony_core::engine::pitch_slots {

template <class T, std::size_t Voices>
class PitchSlots {
 public:
  static constexpr std::size_t kNotKept = static_cast<std::size_t>(-1);

  // The index of voice `voice`'s value at `pitch`, made by `make(T&)` when
  // new; kNotKept for a pitch that is not kept.
  template <class Make>
  std::size_t index(std::size_t voice, double pitch, Make make) {
    if (!(pitch >= 0 && pitch < 128 && pitch == std::trunc(pitch))) return kNotKept;
    std::uint8_t& slot = slots_[voice][static_cast<std::size_t>(pitch)];
    if (slot != 0) return slot - 1u;
    if (made_.size() >= 255) return kNotKept;
    make(made_.emplace_back());
    slot = static_cast<std::uint8_t>(made_.size());
    return made_.size() - 1;
  }
  const T& at(std::size_t index) const { return made_[index]; }

  // Each voice's value at its pitch of `pitches`: the kept one, or made by
  // `make(T&, voice)` into `own` for a pitch that is not kept.
  template <class Make>
  std::array<const T*, Voices> values(const std::array<double, Voices>& pitches, Make make,
                                      std::array<T, Voices>& own) {
    std::array<std::size_t, Voices> kept{};
    for (std::size_t v = 0; v < Voices; ++v) kept[v] = index(v, pitches[v], [&](T& t) { make(t, v); });
    // Only now, with nothing more to make, do pointers into the kept values hold.
    std::array<const T*, Voices> out{};
    for (std::size_t v = 0; v < Voices; ++v) {
      if (kept[v] != kNotKept) {
        out[v] = &made_[kept[v]];
      } else {
        make(own[v], v);
        out[v] = &own[v];
      }
    }
    return out;
  }

 private:
  // One more than the index in made_ (0: not made yet).
  std::array<std::array<std::uint8_t, 128>, Voices> slots_{};
  std::vector<T> made_;
};

}  // namespace harmony_core::engine::pitch_slots
