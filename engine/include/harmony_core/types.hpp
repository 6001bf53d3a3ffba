#pragma once
// Records shared by every stage of the engine.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "tessiro/json/record.hpp"

namespace harmony_core::types {

// One note of the melody or of a harmony voice. Times are in beats.
struct Note {
  double pitch = 0;     // MIDI note number
  double start = 0;     // onset in beats
  double duration = 0;  // length in beats
  std::optional<double> velocity;  // 0 to 1
  std::optional<std::string> id;
  friend bool operator==(const Note&, const Note&) = default;
};

}  // namespace harmony_core::types

template <>
struct tsr::json::RecordDef<harmony_core::types::Note> {
  using T = harmony_core::types::Note;
  static constexpr std::string_view name = "struct Note";
  static constexpr auto fields = std::make_tuple(field("pitch", &T::pitch), field("start", &T::start),
                                                 field("duration", &T::duration), field("velocity", &T::velocity),
                                                 field("id", &T::id));
  static constexpr auto array_form = ArrayForm::Exact;
};
