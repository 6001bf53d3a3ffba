#pragma once
// The performed notes of one part (its voices' notes, voice by voice) with
// the orders that the lookups of every bar run on, built once per part: the
// notes at an onset, the first note of a source, a note's neighbours in its
// voice, and the notes that sound across a tied-in start.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engrave/max_tree.hpp"
#include "engrave/records.hpp"

namespace notation_core::engrave {

class PartNotes {
 public:
  // One written note of the part's line: its onset and the performed note it writes.
  struct Attack {
    double onset = 0;
    std::size_t voice = 0;
    std::size_t index = 0;
  };

  PartNotes() = default;
  // `grid` is the step that the onset and tie lookups snap with.
  explicit PartNotes(std::vector<SourceNote> notes, double grid = 0);
  // Notes held elsewhere, kept alive by `owner`, and the attacks of the line
  // written from them (none: the line is not known).
  PartNotes(std::vector<const SourceNote*> notes, std::shared_ptr<const void> owner, double grid,
            std::vector<Attack> attacks = {});

  const std::vector<const SourceNote*>& all() const { return notes_; }
  const std::shared_ptr<const void>& owner() const { return owner_; }
  double grid() const { return grid_; }
  // The lookups below snap with grid(); this tells whether that is `grid`.
  bool snaps_with(double grid) const;

  // Notes whose onset lies within 0.06 beats of o or whose snapped onset lies
  // within 1e-6 of o, in list order.
  std::vector<const SourceNote*> at_onset(double o) const;
  // The heads of the line's note event at onset o: the notes at the onset
  // (at_onset), each written at one attack only and never in a chord with a
  // note of its own voice that it did not sound together with. A note at the
  // onset of several attacks is written at the attack of its own line note,
  // else at the nearest of those it may stand at (the earlier on a tie).
  // Without the line's attacks, every note at the onset.
  std::vector<const SourceNote*> heads_at(double o) const;
  const std::vector<Attack>& attacks() const { return attacks_; }
  // The first note (in list order) of the given source voice and index.
  const SourceNote* find(std::size_t voice, std::size_t index) const;
  // The notes of a source voice, other than those of the given index, that
  // start last before t - 1e-6 (the later one in list order on a tie) and
  // first after t + 1e-6 (the earlier one on a tie).
  std::pair<const SourceNote*, const SourceNote*> neighbours(std::size_t voice, std::size_t index, double t) const;
  // Calls f(note) for every note sounding across s: voice by voice in
  // ascending source voice, in onset order within the voice, the notes with
  // a finite onset and duration whose snapped onset is before s - 1e-6 and
  // whose snapped end (drawn on to the voice's next snapped onset when the
  // gap is at most 0.250001) is after s + 1e-6, among those starting no later
  // than s + 1e-6.
  template <class F>
  void each_sounding_across(double s, F&& f) const {
    for (const TieLine& line : tie_lines_) {
      const std::size_t prefix = line.prefix_through(notes_, s + kTol);
      line.ends.each_above(prefix, s + kTol, [&](std::size_t i) {
        if (line.snapped_onsets[i] < s - kTol) f(*notes_[line.positions[i]]);
      });
    }
  }

 private:
  static constexpr double kTol = 0.000001;
  static constexpr double kNear = 0.06;  // a performed onset matches a written one this close

  PartNotes(const std::shared_ptr<const std::vector<SourceNote>>& owned, double grid);
  static std::vector<const SourceNote*> addresses(const std::vector<SourceNote>& notes);

  struct TieLine {
    std::size_t voice = 0;
    std::vector<std::size_t> positions;  // finite onset and duration, by onset (stable)
    std::vector<double> snapped_onsets;
    MaxTree ends;
    std::size_t prefix_through(const std::vector<const SourceNote*>& notes, double limit) const;
  };
  struct VoiceLine {
    std::size_t voice = 0;
    std::vector<std::size_t> positions;  // onsets that are numbers, by onset (stable)
  };

  std::vector<std::size_t> positions_at(double o) const;
  bool writes_a_line_note(const SourceNote& n) const;
  void find_stands();
  // Whether note n may be a head of attack k: it writes n, or n sounded
  // together with the note of its voice that the attack writes, or else with
  // the one that stands for its voice there.
  bool may_stand_at(const SourceNote& n, std::size_t k) const;
  // The onset of the attack that writes the note at position i as a head, if any.
  std::optional<double> home_of(std::size_t i) const;

  std::shared_ptr<const void> owner_;
  std::vector<const SourceNote*> notes_;
  std::vector<Attack> attacks_;  // by onset
  std::vector<std::pair<std::size_t, std::size_t>> line_notes_;  // the attacks' notes, sorted
  // The note that stands for a voice at an attack where no note of the voice
  // is written: its position, by (attack, voice).
  struct Stand {
    std::size_t attack = 0;
    std::size_t voice = 0;
    std::size_t position = 0;
  };
  std::vector<Stand> stands_;
  double grid_ = 0;
  std::vector<std::size_t> by_onset_;    // onsets that are numbers, by onset (stable)
  std::vector<std::size_t> by_snapped_;  // snapped onsets that are numbers, by snapped onset (stable)
  std::vector<double> snapped_;          // snapped onset of each note
  std::vector<std::size_t> by_source_;   // by (source voice, source index), list order on a tie
  std::vector<VoiceLine> voice_lines_;   // by source voice
  std::vector<TieLine> tie_lines_;       // by source voice
};

}  // namespace notation_core::engrave
