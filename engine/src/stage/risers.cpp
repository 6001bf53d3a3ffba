/*
 * Refuses a candidate that raises one of three counts over the current parts: perfect intervals
 * repeated in contrary motion, planned chords that do not match what sounds, and severe pairs.
 * refuses takes the first count from a ContraryGrid, which fixes which note sounds when, and the
 * other two from the sonority assessment of the melody window that changed. verdict then decides
 * whether a fall elsewhere excuses the rise. RisersRun carries the grid, the current parts' count
 * and the window counts from call to call, and what depends on the current parts must be renewed
 * when they change.
 */
#include "stage/risers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "voicing/sonority_fit.hpp"
#include "request/input_adapter.hpp"
#include "stage/kept_rules.hpp"
#include "stage/scope.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::risers {

namespace {

// The part sizes keep the part borders in the key: 60 and 62 in one part differ from 60 and 62 in
// two. Pitches go in as bits, so a NaN equals itself, which it would not as a double.
std::vector<std::uint64_t> key_of(std::span<const Part> parts) {
  std::vector<std::uint64_t> key;
  for (const Part& part : parts) {
    key.push_back(part.size());
    for (const model::StageNote& n : part) key.push_back(std::bit_cast<std::uint64_t>(n.pitch));
  }
  return key;
}

// Whether `key` is `key_of(parts)`, read without building it.
bool is_key_of(std::span<const std::uint64_t> key, std::span<const Part> parts) {
  std::size_t at = 0;
  for (const Part& part : parts) {
    if (at >= key.size() || key[at++] != part.size()) return false;
    // Checked before the pitches are read, so that the loop below cannot run past the end of the
    // key.
    if (key.size() - at < part.size()) return false;
    for (const model::StageNote& n : part) {
      if (key[at++] != std::bit_cast<std::uint64_t>(n.pitch)) return false;
    }
  }
  // A key with entries left over belongs to a longer list of parts.
  return at == key.size();
}

// The pitch sounding at each of a rising list of times: of the notes with
// start <= t + 1e-9 < start + duration, the latest start, the first such
// note on equal starts.
class Sounding {
 public:
  // Sorts the note indices by start and stores the latest end up to each place, which lets at()
  // stop its backward walk early. The notes are held as a span and must outlive this object.
  explicit Sounding(std::span<const model::StageNote> notes) : notes_(notes) {
    // A note with a NaN start or end never sounds.
    for (std::size_t k = 0; k < notes.size(); ++k) {
      // A NaN start would also break the ordering that the sort relies on.
      if (!std::isnan(notes[k].start) && !std::isnan(notes[k].start + notes[k].duration)) by_start_.push_back(k);
    }
    // Equal starts stay in index order, and at() needs this to settle ties.
    std::stable_sort(by_start_.begin(), by_start_.end(),
                     [&](std::size_t a, std::size_t b) { return notes[a].start < notes[b].start; });
    double latest = -std::numeric_limits<double>::infinity();
    for (const std::size_t k : by_start_) {
      latest = std::max(latest, notes[k].start + notes[k].duration);
      latest_end_.push_back(latest);
    }
  }

  // The index of the note sounding at t. Times must not fall from one call
  // to the next.
  std::optional<std::size_t> at(double t) {
    const double u = t + 1e-9;
    while (started_ < by_start_.size() && notes_[by_start_[started_]].start <= u) ++started_;
    std::optional<std::size_t> best;
    // Walks back from the latest start not after u. The first sounding note fixes the winning
    // start; earlier starts end the walk, and equal ones overwrite `best`, so the lowest index
    // remains.
    for (std::size_t i = started_; i > 0; --i) {
      // No note up to here lasts past u.
      if (!(u < latest_end_[i - 1])) break;
      const model::StageNote& n = notes_[by_start_[i - 1]];
      if (best && n.start != notes_[*best].start) break;
      if (u < n.start + n.duration) best = by_start_[i - 1];
    }
    return best;
  }

 private:
  std::span<const model::StageNote> notes_;
  std::vector<std::size_t> by_start_;
  std::vector<double> latest_end_;
  // Moves only forward, so a whole pass over rising times goes through the starts once.
  std::size_t started_ = 0;
};

// Cuts out first..last, both included, and stops at the list's end, so the result may be shorter
// than the range. A missing list stays missing instead of becoming an empty one.
template <class T>
std::optional<std::vector<T>> slice(const std::optional<std::vector<T>>& list, std::size_t first, std::size_t last) {
  if (!list) return std::nullopt;
  std::vector<T> out;
  for (std::size_t i = first; i <= last && i < list->size(); ++i) out.push_back((*list)[i]);
  return out;
}

}  // namespace

RisersSong RisersSong::make(const input_adapter::OracleInput& request,
                            const output_adapter_types::OracleOutputHashed& output) {
  RisersSong s;
  s.melody = request.melodyNotes;
  s.scale = request.scalePitchClasses;
  s.preset = request.preset;
  s.placement = request.placement.value_or("below");
  s.voices = output.voices;
  s.chord_roots = output.chordRoots;
  s.chord_qualities = output.chordQualities;
  s.chord_pcs = output.chordPitchClassesByPosition;
  s.tonic = request.tonic;
  s.voice_count = request.voiceCount;
  s.minor = request.isMinor;
  return s;
}

// Sets the song alone; refuses fills in the grid, the counts and the windows as it needs them.
RisersRun RisersRun::make(RisersSong song) {
  RisersRun r;
  r.song = std::move(song);
  return r;
}

void push_shape(std::vector<std::uint64_t>& shape, double start, double duration) {
  shape.push_back(std::bit_cast<std::uint64_t>(start));
  shape.push_back(std::bit_cast<std::uint64_t>(duration));
}

// Records the rhythm and, for each distinct start time, the note each line sounds. No pitch is
// stored, so one grid serves all parts with the same starts and durations, and the counting
// methods read pitches from the parts they are given.
ContraryGrid ContraryGrid::of(std::span<const TuneNote> tune, std::span<const Part> parts) {
  ContraryGrid g;
  g.shape_.push_back(tune.size());
  for (const TuneNote& n : tune) push_shape(g.shape_, n.start, n.duration);
  g.shape_.push_back(parts.size());
  for (const Part& p : parts) {
    g.shape_.push_back(p.size());
    for (const model::StageNote& n : p) push_shape(g.shape_, n.start, n.duration);
  }
  std::vector<double> all;
  for (const TuneNote& n : tune) all.push_back(n.start);
  for (const Part& p : parts) {
    for (const model::StageNote& n : p) all.push_back(n.start);
  }
  std::sort(all.begin(), all.end());
  std::vector<double> times;
  for (const double t : all) {
    // Starts closer than 1e-9 to the last time kept are merged into it, so tiny differences do not
    // create extra steps.
    if (times.empty() || std::fabs(t - times.back()) >= 1e-9) times.push_back(t);
  }
  std::vector<model::StageNote> tune_notes;
  for (const TuneNote& n : tune) tune_notes.push_back({n.pitch, n.start, n.duration});
  std::vector<Sounding> lines{Sounding(tune_notes)};
  for (const Part& p : parts) lines.emplace_back(p);
  g.lines_ = lines.size();
  g.times_ = times.size();
  g.sounding_.reserve(g.lines_ * g.times_);
  // The table is filled time by time, so line l at time k lies at k * lines_ + l. The times rise,
  // as Sounding::at requires.
  for (const double t : times) {
    for (Sounding& line : lines) g.sounding_.push_back(line.at(t).value_or(kSilent));
  }
  std::vector<std::size_t> offsets;
  for (const Part& p : parts) {
    offsets.push_back(g.heard_.size());
    // A first time above the last marks a note that is never heard, for instance one hidden behind
    // a later start. count_moved skips such notes.
    g.heard_.resize(g.heard_.size() + p.size(), {1, 0});
  }
  for (std::size_t k = 0; k < g.times_; ++k) {
    for (std::size_t l = 1; l < g.lines_; ++l) {
      const std::size_t i = g.sounding_[k * g.lines_ + l];
      if (i == kSilent) continue;
      auto& [first, last] = g.heard_[offsets[l - 1] + i];
      if (first > last) first = k;
      last = k;
    }
  }
  return g;
}

// Reads the shape in the order in which `of` writes it, so the two must change together. Starts
// and durations are compared bit for bit; pitches play no part.
bool ContraryGrid::fits(std::span<const TuneNote> tune, std::span<const Part> parts) const {
  std::size_t at = 0;
  const auto same = [&](std::uint64_t v) { return at < shape_.size() && shape_[at++] == v; };
  const auto same_note = [&](double start, double duration) {
    return same(std::bit_cast<std::uint64_t>(start)) && same(std::bit_cast<std::uint64_t>(duration));
  };
  if (!same(tune.size())) return false;
  for (const TuneNote& n : tune) {
    if (!same_note(n.start, n.duration)) return false;
  }
  if (!same(parts.size())) return false;
  for (const Part& p : parts) {
    if (!same(p.size())) return false;
    for (const model::StageNote& n : p) {
      if (!same_note(n.start, n.duration)) return false;
    }
  }
  return at == shape_.size();
}

// Compares time k - 1 with time k for each pair of lines, so k must be at least 1 and below
// times_. The parts must fit the grid, since its note indices are used on them unchecked.
std::uint64_t ContraryGrid::step(std::span<const TuneNote> tune, std::span<const Part> parts, std::size_t k) const {
  // The interval's class; -1, no class and so no perfect interval, when the
  // distance is NaN or beyond the integers.
  const auto cls = [](double a, double b) -> std::int64_t {
    const double rounded = std::floor(std::fabs(a - b) + 0.5);
    // The negated comparison is also true for NaN. Casting either a NaN or a value this large to
    // an integer would be undefined.
    if (!(rounded < 9223372036854775808.0)) return -1;
    return static_cast<std::int64_t>(rounded) % 12;
  };
  // The pitch of line l at time k; `sounds` is false where the line is
  // silent.
  const auto pitch = [&](std::size_t time, std::size_t l, bool& sounds) {
    const std::size_t i = sounding_[time * lines_ + l];
    sounds = i != kSilent;
    if (!sounds) return 0.0;
    return l == 0 ? tune[i].pitch : parts[l - 1][i].pitch;
  };
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < lines_; ++i) {
    for (std::size_t j = i + 1; j < lines_; ++j) {
      bool ai_on = false;
      bool aj_on = false;
      bool bi_on = false;
      bool bj_on = false;
      const double ai = pitch(k - 1, i, ai_on);
      const double aj = pitch(k - 1, j, aj_on);
      const double bi = pitch(k, i, bi_on);
      const double bj = pitch(k, j, bj_on);
      if (!ai_on || !aj_on || !bi_on || !bj_on) continue;
      const double di = bi - ai;
      const double dj = bj - aj;
      // A line that keeps its pitch makes no contrary motion.
      if (di == 0 || dj == 0) continue;
      const std::int64_t x = cls(ai, aj);
      const std::int64_t y = cls(bi, bj);
      // Counts a fifth to a fifth, or a unison or octave to a unison or octave, with the lines
      // moving apart or together. From 60 and 67 to 55 and 74 the distances are 7 and 19, both
      // class 7, while one line falls and the other rises.
      if (x == y && (x == 7 || x == 0) && (di > 0) != (dj > 0)) ++n;
    }
  }
  return n;
}

std::uint64_t ContraryGrid::count(std::span<const TuneNote> tune, std::span<const Part> parts) const {
  std::uint64_t n = 0;
  for (std::size_t k = 1; k < times_; ++k) n += step(tune, parts, k);
  return n;
}

// Starts from the known count of `parts` and replaces only the steps that a changed pitch can
// affect. `parts_count` must have been taken on this grid, and `moved` must have the same shape as
// `parts`.
std::uint64_t ContraryGrid::count_moved(std::span<const TuneNote> tune, std::span<const Part> parts,
                                        std::uint64_t parts_count, std::span<const Part> moved) const {
  if (times_ < 2) return 0;
  // Times at which a re-pitched note sounds change the steps into them and
  // out of them.
  std::vector<bool> touched(times_, false);
  // Runs through the notes part after part, the order in which heard_ was laid out, and must
  // advance for unchanged notes too.
  std::size_t at = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (std::size_t i = 0; i < parts[p].size(); ++i, ++at) {
      if (std::bit_cast<std::uint64_t>(parts[p][i].pitch) == std::bit_cast<std::uint64_t>(moved[p][i].pitch)) continue;
      const auto [first, last] = heard_[at];
      // Step k reads times k - 1 and k, so a note heard from time 3 to 5 affects steps 3 to 6.
      // Step 0 does not exist, hence the lower bound of 1.
      for (std::size_t k = std::max<std::size_t>(first, 1); k <= last + 1 && k < times_ && first <= last; ++k) {
        touched[k] = true;
      }
    }
  }
  std::uint64_t n = parts_count;
  for (std::size_t k = 1; k < times_; ++k) {
    // The old step is taken off before the new one is added. The total is unsigned, but it already
    // contains the old step, so it does not drop below zero.
    if (touched[k]) n = n - step(tune, parts, k) + step(tune, moved, k);
  }
  return n;
}

std::uint64_t contrary_count(std::span<const TuneNote> tune, std::span<const Part> parts) {
  return ContraryGrid::of(tune, parts).count(tune, parts);
}

// Collects the time spans of the notes that differ between the two lists of parts, then returns
// the first and last melody notes starting inside one. Untouched melody notes in between belong to
// the window. Without a change, or with no melody start inside a span, there is no window.
std::optional<std::pair<std::size_t, std::size_t>> window_of(std::span<const types::Note> melody,
                                                             std::span<const OutputHarmonyVoice> voices,
                                                             std::span<const Part> current,
                                                             std::span<const Part> candidate) {
  // The spans of this thread's last call keep their capacity.
  thread_local std::vector<std::pair<double, double>> kept;
  std::vector<std::pair<double, double>>& spans = kept;
  spans.clear();
  for (std::size_t i = 0; i < voices.size(); ++i) {
    for (std::size_t j = 0; j < voices[i].notes.size(); ++j) {
      const model::StageNote* a = i < current.size() && j < current[i].size() ? &current[i][j] : nullptr;
      const model::StageNote* b = i < candidate.size() && j < candidate[i].size() ? &candidate[i][j] : nullptr;
      // A note missing from both lists, or equal in both, changes nothing. One present in a single
      // list counts as a change.
      if ((a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && *a == *b)) continue;
      const model::StageNote* first = a != nullptr ? a : b;
      spans.emplace_back(first->start, first->start + first->duration);
      if (a != nullptr && b != nullptr) spans.emplace_back(b->start, b->start + b->duration);
      const types::Note& v = voices[i].notes[j];
      // The output voice's own times are added because window_counts selects its notes by them.
      spans.emplace_back(v.start, v.start + v.duration);
    }
  }
  std::optional<std::pair<std::size_t, std::size_t>> w;
  for (std::size_t m = 0; m < melody.size(); ++m) {
    const double s = melody[m].start;
    // The span is half open: one from 2 to 4 takes melody starts at 2 and 3 but not at 4.
    if (std::any_of(spans.begin(), spans.end(), [&](const auto& r) { return r.first - 1e-6 <= s && s < r.second - 1e-6; })) {
      if (!w) w.emplace(m, m);
      w->second = m;
    }
  }
  return w;
}

namespace {

// Whether window_counts over lo..hi takes a harmony note.
bool in_window(const types::Note& n, double lo, double hi) {
  // For a window with melody starts from 4 to 6, a note from 3 to 5 is in, and so is one that
  // starts at 6, while one from 2 to 4 is out.
  return n.start - 1e-6 <= hi && n.start + n.duration - 1e-6 > lo;
}

}  // namespace

// The counts depend on the parts only through the pitches of the window's notes, so those pitches
// and the window's bounds form the key. The key must select notes and fall back on the voice's
// pitch just as the uncached count does, or a hit would return the counts of other music.
RisersSong::Counts RisersSong::window_counts(std::span<const Part> parts, std::size_t first, std::size_t last,
                                             CountsMemo& memo) const {
  if (last >= melody.size() || first > last) tsr::panic("the risers rule: a window past the melody");
  const double lo = melody[first].start;
  const double hi = melody[last].start;
  // The window's notes are fixed by lo and hi; their pitches, the parts'
  // where the parts have the note, are all the counts read of the parts.
  std::vector<std::uint64_t>& key = memo.key;
  key.clear();
  key.push_back(first);
  key.push_back(last);
  for (std::size_t i = 0; i < voices.size(); ++i) {
    for (std::size_t j = 0; j < voices[i].notes.size(); ++j) {
      const types::Note& n = voices[i].notes[j];
      if (!in_window(n, lo, hi)) continue;
      key.push_back(std::bit_cast<std::uint64_t>(i < parts.size() && j < parts[i].size() ? parts[i][j].pitch : n.pitch));
    }
  }
  if (const auto it = memo.counts.find(key); it != memo.counts.end()) return it->second;
  const Counts counts = window_counts(parts, first, last);
  // A full memo is emptied as a whole, which bounds its size; lost entries are simply counted
  // again.
  if (memo.counts.size() >= memo.limit) memo.counts.clear();
  memo.counts.emplace(memo.key, counts);
  return counts;
}

// Assesses the melody notes first..last against the output's voices, with the parts' pitches put
// in place of the voices' own, and counts the two kinds of issue.
RisersSong::Counts RisersSong::window_counts(std::span<const Part> parts, std::size_t first, std::size_t last) const {
  if (last >= melody.size() || first > last) tsr::panic("the risers rule: a window past the melody");
  const double lo = melody[first].start;
  const double hi = melody[last].start;
  const std::vector<types::Note> notes(melody.begin() + static_cast<std::ptrdiff_t>(first),
                                       melody.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  std::vector<OutputHarmonyVoice> window;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    OutputHarmonyVoice v;
    v.id = voices[i].id;
    for (std::size_t j = 0; j < voices[i].notes.size(); ++j) {
      const types::Note& note = voices[i].notes[j];
      if (!in_window(note, lo, hi)) continue;
      types::Note& n = v.notes.emplace_back(note);
      // A note the parts do not have keeps its pitch from the output.
      if (i < parts.size() && j < parts[i].size()) n.pitch = parts[i][j].pitch;
    }
    // A voice without notes in the window is added all the same, so voices keep their positions.
    window.push_back(std::move(v));
  }
  // The chord lists are cut to the same range as the melody, so that their first entries belong to
  // the window's first note.
  auto assessed = sonority_fit::assess_sonorities(notes, window, scale, preset, placement,
                                                  slice(chord_roots, first, last), slice(chord_qualities, first, last),
                                                  slice(chord_pcs, first, last), tonic, voice_count, minor);
  sonority_fit::detect_interval_inconsistencies(preset, assessed);
  std::int64_t mismatches = 0;
  std::int64_t severe = 0;
  for (const auto& a : assessed) {
    for (const auto& issue : a.issues) {
      if (issue.code == "planned_vs_sounding_mismatch") ++mismatches;
      if (issue.code == "severe_pair") ++severe;
    }
  }
  return {mismatches, severe};
}

// Returns candidate minus current for mismatches and severe pairs, so a negative number is an
// improvement. `kept` holds counts of the current parts by window and is valid only while those
// parts stay the same.
RisersSong::Counts RisersSong::sonority_delta(std::span<const Part> current, std::span<const Part> candidate,
                                              std::vector<WindowCounts>* kept, CountsMemo* memo) const {
  const auto w = window_of(melody, voices, current, candidate);
  if (!w) return {0, 0};
  const std::size_t first = w->first;
  const std::size_t last = w->second;
  const WindowCounts* found = nullptr;
  if (kept != nullptr) {
    for (const WindowCounts& k : *kept) {
      if (k.first == first && k.last == last) found = &k;
    }
  }
  const auto counted = [&](std::span<const Part> parts) {
    return memo != nullptr ? window_counts(parts, first, last, *memo) : window_counts(parts, first, last);
  };
  const Counts now = found != nullptr ? found->counts : counted(current);
  // `now` is already a copy at this point. push_back may move the list's storage, after which a
  // pointer into it would dangle.
  if (kept != nullptr && found == nullptr) kept->push_back({first, last, now});
  const auto [m1, s1] = counted(candidate);
  return {m1 - now.first, s1 - now.second};
}

// Names the first rise in the fixed order, or nothing if the rise is excused. At rules level 2
// with the tendency line, a fall in any applicable class 3 line excuses it; otherwise
// rank_exception decides.
std::optional<std::string_view> verdict(std::array<bool, 3> rises, const faults::Faults& now,
                                        const faults::Faults& then, const context::Scope& scope) {
  std::optional<std::string_view> line;
  if (rises[0]) line = "contraryPerfects";
  else if (rises[1]) line = "plannedVsSoundingMismatch";
  else if (rises[2]) line = "severePair";
  if (!line) return std::nullopt;
  if (scope.rules_level == 2 && scope.tendency_line) {
    bool lowered = false;
    faults::applicable_lines_iter(scope, [&](std::string_view l) {
      // This is overwritten for each line, so the walk has to stop at the first fall or a later
      // line would erase it.
      lowered = faults::authority(l, scope).cls == 3 && then.get(l) < now.get(l);
      return !lowered;
    });
    if (lowered) return std::nullopt;
  } else if (rules::rank_exception(now, then, scope)) {
    return std::nullopt;
  }
  return line;
}

// Brings the grid and the current parts' count up to date, derives the candidate's count from
// them, adds the sonority differences and asks verdict about any rise. Many candidates against the
// same current parts thus share one base count.
bool refuses(std::span<const TuneNote> tune, RisersRun& run, std::span<const Part> current,
             std::span<const Part> candidate, const context::Scope& scope, const faults::Faults& now,
             const faults::Faults& then) {
  if (scope.risers == 0 || !scope.full_lines) return false;
  if (!run.grid || !run.grid->fits(tune, current)) {
    run.grid = ContraryGrid::of(tune, current);
    // The stored count was taken on the replaced grid, so it cannot serve as a base for counting
    // only the changed steps.
    run.cache_on_grid = false;
  }
  std::uint64_t before = 0;
  if (run.cache && is_key_of(run.cache->first, current)) {
    before = run.cache->second;
  } else {
    std::vector<std::uint64_t> key = key_of(current);
    // Parts counted on this grid give the count of the new current parts
    // again where their pitches differ.
    const bool recount = run.cache && run.cache_on_grid && run.grid->fits(tune, run.counted);
    // When the last counted parts share this grid, only the steps around their changed pitches are
    // counted again; otherwise the whole grid is.
    before = recount ? run.grid->count_moved(tune, run.counted, run.cache->second, current)
                     : run.grid->count(tune, current);
    run.cache.emplace(std::move(key), before);
    run.counted.assign(current.begin(), current.end());
    run.cache_on_grid = true;
    // These windows hold counts of the former current parts. The memo can stay, because its keys
    // contain the pitches.
    run.windows.clear();
  }
  // The candidate's count: the current count, recounted where its pitches
  // differ, when both have the grid's shape.
  std::uint64_t after = 0;
  if (run.grid->fits(tune, candidate)) {
    const std::uint64_t base = run.cache_on_grid ? before : run.grid->count(tune, current);
    // The base has to be a count of `current` on this very grid, since single steps are swapped
    // out of it.
    after = run.grid->count_moved(tune, current, base, candidate);
  } else {
    // A candidate with other starts or durations cannot use the grid's note indices, so it gets a
    // grid of its own.
    after = contrary_count(tune, candidate);
  }
  const auto [dm, ds] = run.song.sonority_delta(current, candidate, &run.windows, &run.memo);
  const std::array<bool, 3> rises = {after > before, dm > 0, ds > 0};
  if (!rises[0] && !rises[1] && !rises[2]) return false;
  const std::size_t cls = rises[0] ? 0 : rises[1] ? 1 : 2;
  const std::optional<std::string_view> line = verdict(rises, now, then, scope);
  // Slots 0 to 2 count refusals by the first count that rose, slots 3 to 5 the excused rises. A
  // candidate that raises only mismatches and is excused adds to slot 4.
  ++run.counters[line ? cls : cls + 3];
  return line.has_value();
}

}  // namespace harmony_core::engine::voice_leading_stage::risers
