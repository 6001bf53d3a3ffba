#pragma once
// Pitch spelling for the engraver: the key and chord spelling of the pitch
// module, the JSON readers of the request's key and chord symbols, and the
// spelling of one notehead from its chord, its neighbours and its mark.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engrave/max_tree.hpp"
#include "pitch.hpp"
#include "tessiro/json/record.hpp"

namespace notation_core::engrave {
class PartNotes;
}

namespace notation_core::engrave::spell {

using pitch::Harmony;
using pitch::in_key;
using pitch::is_awkward;
using pitch::Key;
using pitch::key_signature;
using pitch::line_of_fifths_index;
using pitch::line_of_fifths_name;
using pitch::Mode;
using pitch::passing_direction;
using pitch::respell;
using pitch::spell_in_harmony;
using pitch::spell_note;
using pitch::Spelled;

// The source of a head: voice number and position of its performed note.
using Source = std::pair<std::size_t, std::size_t>;

// The chords of a piece in their order, with their starts ordered once for
// finding the chord that sounds at a time.
class ChordTimeline {
 public:
  ChordTimeline() = default;
  // Not explicit: wherever chords are asked for, a list of chords will do.
  ChordTimeline(std::vector<Harmony> chords);

  const std::vector<Harmony>& chords() const { return chords_; }
  // The first chord in list order with start - 1e-6 <= t < end - 1e-6, if any.
  const Harmony* at(double t) const;

 private:
  std::vector<Harmony> chords_;
  std::vector<std::size_t> by_start_;  // chords whose start is a number, by start (stable)
  std::vector<double> starts_;         // start - 1e-6, in by_start_ order
  MaxTree ends_;                       // end - 1e-6, in by_start_ order
};

// Spelling of one notehead at time t (beats): the chord sounding at t sets
// the letter of its tones, the note's own mark (+1 sharp, -1 flat) may turn
// it, and an unmarked chromatic step between two key notes of the same
// voice is spelled in the direction of the step.
Spelled spell_head(const Key& key, const ChordTimeline& chords, double pitch, double t,
                   const std::optional<Source>& source, std::int8_t mark, const PartNotes& notes);

}  // namespace notation_core::engrave::spell

namespace notation_core::engrave {
using spell::Spelled;
}  // namespace notation_core::engrave

namespace tsr::json {

template <>
struct Codec<notation_core::pitch::Mode> {
  static Result<notation_core::pitch::Mode> read(const Value& v);
  static Value write(notation_core::pitch::Mode m);
};

template <>
struct RecordDef<notation_core::pitch::Key> {
  using T = notation_core::pitch::Key;
  static constexpr std::string_view name = "struct Key";
  static constexpr auto fields = std::make_tuple(field("tonicPc", &T::tonic_pc), field("mode", &T::mode),
                                                 field("tonicName", &T::tonic_name));
  static constexpr ArrayForm array_form = ArrayForm::Prefix;
};

template <>
struct RecordDef<notation_core::pitch::Harmony> {
  using T = notation_core::pitch::Harmony;
  static constexpr std::string_view name = "struct Harmony";
  static constexpr auto fields = std::make_tuple(field("start", &T::start), field("end", &T::end),
                                                 field("root", &T::root), field("tones", &T::tones));
  static constexpr ArrayForm array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
