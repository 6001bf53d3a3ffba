#pragma once
// Melody lookup: which melody note sounds with a harmony note.
//
// Harmony notes are normally index-aligned with the melody (harmony note i
// sounds with melody note i). A per-thread mode lets a request ask passes to
// find the melody note by time instead; the output adapter installs the
// request's mode for its own run through `scope`, and every lookup reads the
// mode on each call.
//
// Modes: 0 = by index for every caller; 1 = by time, except for callers that
// insist on index lookups; 2 = by time for every caller.
//
// Every lookup needs a non-empty melody; an empty one is a caller error and
// throws `tsr::Panic`.

#include "tessiro/scoped.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "harmony_core/types.hpp"
#include "request/max_tree.hpp"

namespace harmony_core::engine::tune_lookup {

using types::Note;

// Installs a melody-lookup mode on this thread for its lifetime and puts the
// previous mode back when destroyed (also during stack unwinding).
class [[nodiscard]] Scope : public tsr::ScopedAssign<std::uint8_t> {
 public:
  explicit Scope(std::uint8_t mode);
};

// Installs `mode` until the returned guard is destroyed.
[[nodiscard]] Scope scope(std::uint8_t mode);

// The melody-lookup mode in force on this thread.
std::uint8_t mode();

// True when lookups go by time: with `insist_on_index`, only from mode 2 on;
// otherwise in every mode but 0.
bool by_time(bool insist_on_index);

// Ordered lookups over one melody: the notes the scans below find, each by a
// binary search. They serve only a melody whose starts are finite and
// ascending (equal starts allowed); otherwise `ordered()` is false and the
// scans stay in use.
class TuneIndex {
 public:
  explicit TuneIndex(std::span<const Note> melody);

  bool ordered() const { return ordered_; }
  // Whether lookups on `melody` may use this index: the very notes it was
  // built from (same first note, same length), and ordered.
  bool serves(std::span<const Note> melody) const;

  // The first note in list order whose start lies nearest t; t finite.
  std::size_t nearest_start(double t) const;
  // The last note in list order sounding at t (start <= t + 1e-6 < end).
  std::optional<std::size_t> sounding(double t) const;
  // The notes starting strictly between t + 1e-6 and e - 1e-6, as the index
  // range [first, second).
  std::pair<std::size_t, std::size_t> starting_within(double t, double e) const;

 private:
  std::span<const Note> melody_;
  bool ordered_ = false;
  std::vector<double> starts_;
  // The notes' ends (a NaN end sounds never).
  max_tree::MaxTree ends_;
};

// Installs an index of `melody` on this thread for its lifetime: every lookup
// below on that very span then uses it. The melody must stay unchanged while
// the scope lives. The previous index comes back when it ends.
class [[nodiscard]] IndexScope {
 public:
  explicit IndexScope(std::span<const Note> melody);
  ~IndexScope();
  IndexScope(const IndexScope&) = delete;
  IndexScope& operator=(const IndexScope&) = delete;

 private:
  TuneIndex index_;
  const TuneIndex* previous_;
};

// The index installed on this thread when it serves `melody`, else null.
const TuneIndex* index_for(std::span<const Note> melody);

// The melody pitch for harmony note `index` starting at time `t`: by time,
// the last note in list order sounding at t; by index, melody note `index`.
// Either way, when no note qualifies, the note whose start is nearest t.
double tune_at(std::span<const Note> melody, std::size_t index, bool insist_on_index, double t);

// The lowest (or highest) melody pitch under a harmony note lasting from t to
// e. By index this is just `tune_at`'s index answer; by time it starts from
// the note sounding at t and takes in every note starting strictly inside the
// span.
double tune_under(std::span<const Note> melody, std::size_t index, bool lowest, bool insist_on_index, double t,
                  double e);

// The pitch of melody note `index`, else of the nearest-start note; ignores
// the mode.
double tune_by_index(std::span<const Note> melody, std::size_t index, double t);

// The last note in list order sounding at t, else the nearest-start note;
// ignores the mode.
const Note& tune_sounding_at(std::span<const Note> melody, double t);

}  // namespace harmony_core::engine::tune_lookup
