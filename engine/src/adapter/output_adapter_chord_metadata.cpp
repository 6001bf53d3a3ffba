/*
 * Turns timed chord symbols into pitch classes, roots and qualities, either at given times or as a
 * table by beat. The chord in force is found by a single scan or, for many queries, through
 * ChordStateLookup, which must give the same answer as the scan. The extraction functions build
 * that lookup once and then read the chord's symbol or voicing. KnownChordTable and
 * latest_known_chord form a separate pair that skips chords whose symbols cannot be read.
 */
#include "adapter/output_adapter_chord_metadata.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::output_adapter_chord_metadata {

namespace {

// A chord may begin this much after the queried time and still count: one at 4 is in force at
// 3.995.
constexpr double kTimeTolerance = 0.01;

struct QualityIntervals {
  double third;
  double fifth;
};

QualityIntervals intervals_of(std::string_view quality) {
  if (quality == "minor") return {3, 7};
  if (quality == "diminished") return {3, 6};
  if (quality == "augmented") return {4, 8};
  // A quality not listed above gets the major intervals.
  return {4, 7};
}

// A NaN or infinite position counts as untimed, which keeps such values out of the comparisons and
// the sort.
bool timed(const MetaChordState& s) { return s.position.has_value() && std::isfinite(*s.position); }

// Root pitch class and quality of a symbol, with the defaults 0 semitones and "major".
double root_of(std::string_view symbol, double tonic) {
  return pitch_class(tonic + chord_metadata::chord_root_interval(symbol).value_or(0));
}
std::string_view quality_of(std::string_view symbol) {
  return chord_metadata::chord_quality(symbol).value_or("major");
}

std::vector<double> triad_of(std::string_view symbol, double tonic) {
  const double root = root_of(symbol, tonic);
  const QualityIntervals q = intervals_of(quality_of(symbol));
  // Each tone is folded into an octave, so a minor triad on root 9 gives 9, 0 and 4.
  return {pitch_class(root + 0), pitch_class(root + q.third), pitch_class(root + q.fifth)};
}

}  // namespace

// The result points into `states` and lasts only as long as that list is unchanged. It is null
// only for an empty list.
const MetaChordState* resolve_chord_state_at_time_or_index(const std::vector<MetaChordState>& states,
                                                           std::size_t index, double time) {
  if (states.empty()) return nullptr;
  // The chord in force at the time, in the order of the chords' positions
  // (stable, untimed chords first): walking that order from its start while
  // the next chord is timed and begins by the time. One pass finds where the
  // walk stops: at the first untimed chord when a second one follows it; else
  // at the last of the latest positions reached; else, with nothing reached,
  // at the one untimed chord or the first of the earliest positions.
  const double limit = time + kTimeTolerance;
  std::size_t untimed = 0;
  const MetaChordState* first_untimed = nullptr;
  const MetaChordState* earliest = nullptr;
  const MetaChordState* reached = nullptr;
  for (const MetaChordState& s : states) {
    if (!timed(s)) {
      if (untimed++ == 0) first_untimed = &s;
      continue;
    }
    const double p = *s.position;
    if (earliest == nullptr || p < *earliest->position) earliest = &s;
    // An equal position replaces the kept chord, so the later in the list wins; the strict test
    // for the earliest keeps the first. A NaN time reaches no chord.
    if (p <= limit && (reached == nullptr || p >= *reached->position)) reached = &s;
  }
  // Without timed chords the index picks one, and an index past the end takes the last.
  if (untimed == states.size()) return &states[std::min(index, states.size() - 1)];
  if (untimed >= 2) return first_untimed;
  if (reached != nullptr) return reached;
  return untimed == 1 ? first_untimed : earliest;
}

// Keeps pointers into the caller's list, which must outlive the lookup and stay unchanged.
ChordStateLookup::ChordStateLookup(const std::vector<MetaChordState>& states) : states_(&states) {
  std::vector<const MetaChordState*> timed_states;
  for (const MetaChordState& s : states) {
    if (!timed(s)) {
      if (untimed_++ == 0) first_untimed_ = &s;
      continue;
    }
    if (earliest_ == nullptr || *s.position < *earliest_->position) earliest_ = &s;
    timed_states.push_back(&s);
  }
  // Stable, so that among equal positions (-0 and +0 alike) the last kept is
  // the last in list order, as the scan's ">=" keeps it.
  std::stable_sort(timed_states.begin(), timed_states.end(),
                   [](const MetaChordState* a, const MetaChordState* b) { return *a->position < *b->position; });
  // Builds two parallel lists with strictly ascending positions, merging chords at equal positions
  // into one entry so that the binary search has a single answer.
  for (const MetaChordState* s : timed_states) {
    if (!positions_.empty() && positions_.back() == *s->position) {
      last_at_.back() = s;
    } else {
      positions_.push_back(*s->position);
      last_at_.push_back(s);
    }
  }
}

const MetaChordState* ChordStateLookup::at(std::size_t index, double time) const {
  const std::vector<MetaChordState>& states = *states_;
  if (states.empty()) return nullptr;
  // The untimed cases come before the search in the same order as in the scan; changing one
  // without the other would make the two disagree.
  if (untimed_ == states.size()) return &states[std::min(index, states.size() - 1)];
  if (untimed_ >= 2) return first_untimed_;
  const double limit = time + kTimeTolerance;
  // With a NaN limit the search would run to the end and return the last chord, whereas the scan
  // reaches none.
  if (!std::isnan(limit)) {
    // For positions 0, 4 and 8 at time 5 the search stops at 8, and the entry before it is the
    // chord at 4.
    const auto past = std::upper_bound(positions_.begin(), positions_.end(), limit);
    if (past != positions_.begin()) return last_at_[static_cast<std::size_t>(past - positions_.begin()) - 1];
  }
  return untimed_ == 1 ? first_untimed_ : earliest_;
}

std::vector<double> resolve_chord_state_pitch_classes(const MetaChordState* state, double tonic) {
  if (state == nullptr) return {};
  // A non-empty voicing takes precedence over the symbol. Classes keep the order of first
  // appearance, so 52, 60, 64 and 67 give 4, 0 and 7.
  if (state->voicing && !state->voicing->empty()) {
    std::vector<double> pcs;
    for (const double pitch : *state->voicing) {
      const double pc = pitch_class(pitch);
      // NaN compares unequal to everything, so every NaN entry is kept.
      if (std::find(pcs.begin(), pcs.end(), pc) == pcs.end()) pcs.push_back(pc);
    }
    return pcs;
  }
  return triad_of(state->chord, tonic);
}

namespace {

ChordInfoAtTimeOrIndex chord_info_of(const MetaChordState* state, double tonic) {
  if (state == nullptr) return {};
  const auto interval = chord_metadata::chord_root_interval(state->chord);
  const auto quality = chord_metadata::chord_quality(state->chord);
  ChordInfoAtTimeOrIndex info;
  // A fully readable symbol decides root, third and fifth, and any voicing is ignored.
  if (interval && quality) {
    const double root = pitch_class(tonic + *interval);
    const QualityIntervals q = intervals_of(*quality);
    info.rootPc = root;
    info.thirdPc = pitch_class(root + q.third);
    info.fifthPc = pitch_class(root + q.fifth);
    info.pcs = {*info.rootPc, *info.thirdPc, *info.fifthPc};
    info.chordQuality = std::string(*quality);
    return info;
  }
  // Otherwise the tones are assigned by place in the list: the first class stands as root even if
  // the voicing starts on another chord tone. Fewer than three classes leave the rest unset.
  info.pcs = resolve_chord_state_pitch_classes(state, tonic);
  if (info.pcs.size() > 0) info.rootPc = info.pcs[0];
  if (info.pcs.size() > 1) info.thirdPc = info.pcs[1];
  if (info.pcs.size() > 2) info.fifthPc = info.pcs[2];
  if (quality) info.chordQuality = std::string(*quality);
  return info;
}

}  // namespace

ChordInfoAtTimeOrIndex resolve_chord_info_at_time_or_index(const std::vector<MetaChordState>& states,
                                                           std::size_t index, double time, double tonic) {
  return chord_info_of(resolve_chord_state_at_time_or_index(states, index, time), tonic);
}

ChordInfoAtTimeOrIndex resolve_chord_info_at_time_or_index(const ChordStateLookup& lookup, std::size_t index,
                                                           double time, double tonic) {
  return chord_info_of(lookup.at(index, time), tonic);
}

ChordRootsAndQualities extract_chord_metadata_at_times(const std::vector<MetaChordState>& states,
                                                       const std::vector<double>& times, double tonic) {
  ChordRootsAndQualities out;
  out.roots.reserve(times.size());
  out.qualities.reserve(times.size());
  const ChordStateLookup lookup(states);
  for (std::size_t i = 0; i < times.size(); ++i) {
    // The index matters when no chord is timed: the i-th time then takes the i-th chord, and later
    // times repeat the last.
    const MetaChordState* state = lookup.at(i, times[i]);
    // Happens only with an empty chord list; the tonic and "major" keep both lists as long as
    // `times`.
    if (state == nullptr) {
      out.roots.push_back(pitch_class(tonic));
      out.qualities.emplace_back("major");
    } else {
      out.roots.push_back(root_of(state->chord, tonic));
      out.qualities.emplace_back(quality_of(state->chord));
    }
  }
  return out;
}

std::vector<std::vector<double>> extract_chord_pitch_classes_at_times(const std::vector<MetaChordState>& states,
                                                                      const std::vector<double>& times, double tonic) {
  std::vector<std::vector<double>> out;
  out.reserve(times.size());
  const ChordStateLookup lookup(states);
  // Without chords each time still gets an entry, an empty one.
  for (std::size_t i = 0; i < times.size(); ++i) out.push_back(resolve_chord_state_pitch_classes(lookup.at(i, times[i]), tonic));
  return out;
}

std::vector<std::optional<double>> extract_chord_roots_at_times(const std::vector<MetaChordState>& states,
                                                                const std::vector<double>& times, double tonic) {
  std::vector<std::optional<double>> out;
  out.reserve(times.size());
  const ChordStateLookup lookup(states);
  for (std::size_t i = 0; i < times.size(); ++i)
    out.push_back(resolve_chord_info_at_time_or_index(lookup, i, times[i], tonic).rootPc);
  return out;
}

ChordRootsAndQualities extract_chord_metadata(const std::vector<MetaChordState>& states, double tonic) {
  ChordRootsAndQualities out;
  if (states.empty()) return out;
  // With no positions at all there is no beat grid, so the result has one entry per chord in list
  // order.
  if (!std::any_of(states.begin(), states.end(), timed)) {
    for (const MetaChordState& s : states) {
      out.roots.push_back(root_of(s.chord, tonic));
      out.qualities.emplace_back(quality_of(s.chord));
    }
    return out;
  }

  std::vector<double> beats;
  beats.reserve(states.size());
  for (const MetaChordState& s : states)
    beats.push_back(timed(s) ? std::max(0.0, jsmath::js_round(*s.position)) : 0.0);
  // If nothing falls on beat 0, beats are taken to start at 1: beats 1 and 5 go to slots 0 and 4,
  // as do beats 0 and 4.
  const double offset = std::find(beats.begin(), beats.end(), 0.0) != beats.end() ? 0.0 : 1.0;
  std::vector<std::size_t> slots;
  slots.reserve(beats.size());
  for (const double b : beats) slots.push_back(tsr::saturating_cast<std::size_t>(std::max(0.0, b - offset)));
  const std::size_t last = *std::max_element(slots.begin(), slots.end());
  // Checked before the table is allocated, since its size follows the latest chord and not the
  // number of chords.
  if (last >= kMaxChordMetadataBeats) tsr::panic("extract_chord_metadata: a chord starts too late for a beat table");

  const std::size_t size = last + 1;
  std::vector<std::optional<double>> roots(size);
  std::vector<std::optional<std::string>> qualities(size);
  for (std::size_t i = 0; i < states.size(); ++i) {
    // When two chords share a slot, the later in the list overwrites the earlier.
    roots[slots[i]] = root_of(states[i].chord, tonic);
    qualities[slots[i]] = std::string(quality_of(states[i].chord));
  }
  // Slots before the first written one take its values; the others repeat the
  // nearest written slot before them.
  std::size_t first = 0;
  while (!roots[first]) ++first;
  out.roots.reserve(size);
  out.qualities.reserve(size);
  // Beats 3 and 5 fill slots 2 and 4 of 5: slots 0 and 1 copy slot 2, and slot 3 repeats it. At
  // least one slot is written, so the search for the first one ends.
  std::size_t source = first;
  for (std::size_t slot = 0; slot < size; ++slot) {
    if (roots[slot]) source = slot;
    out.roots.push_back(*roots[source]);
    out.qualities.push_back(*qualities[source]);
  }
  return out;
}

// Unlike triad_of, this returns none for an unreadable symbol instead of assuming defaults.
// Qualities other than minor and diminished get 4 and 7, augmented included.
std::optional<std::vector<double>> simple_triad_classes(std::string_view symbol, double tonic) {
  const auto interval = chord_metadata::chord_root_interval(symbol);
  const auto quality = chord_metadata::chord_quality(symbol);
  if (!interval || !quality) return std::nullopt;
  const double root = pitch_class(*interval + tonic);
  const bool diminished = *quality == "diminished";
  const double third = diminished || *quality == "minor" ? 3 : 4;
  const double fifth = diminished ? 6 : 7;
  return std::vector<double>{root, pitch_class(root + third), pitch_class(root + fifth)};
}

const output_adapter_pass_values::ChordStateRecord* latest_known_chord(
    std::span<const output_adapter_pass_values::ChordStateRecord> states, double t) {
  const output_adapter_pass_values::ChordStateRecord* best = nullptr;
  for (const auto& state : states) {
    // The negated comparison also skips a NaN position or time.
    if (!(state.position <= t + 0.01)) continue;
    // An unreadable chord is passed over, so an earlier readable one stays in force.
    if (!chord_metadata::chord_root_interval(state.chord) || !chord_metadata::chord_quality(state.chord)) continue;
    if (best && !(state.position >= best->position)) continue;
    best = &state;
  }
  return best;
}

namespace {

bool known_symbol(std::string_view symbol) {
  return chord_metadata::chord_root_interval(symbol) && chord_metadata::chord_quality(symbol);
}

}  // namespace

// Borrows the chord list, which must outlive the table.
KnownChordTable::KnownChordTable(std::span<const output_adapter_pass_values::ChordStateRecord> states)
    : states_(states),
      latest_(
          states.size(), [&](std::size_t i) { return states[i].position; },
          [&](std::size_t i) { return known_symbol(states[i].chord); }) {}

const output_adapter_pass_values::ChordStateRecord* KnownChordTable::at(double t) const {
  // The quick search relies on ascending positions; otherwise the full scan answers, with the same
  // result for either order.
  if (!latest_.ascending()) return latest_known_chord(states_, t);
  // In ascending order every known chord begun by the limit is at least as
  // late as those before it, so the last of them stands; a NaN limit takes none.
  const double limit = t + 0.01;
  if (std::isnan(limit)) return nullptr;
  const std::optional<std::size_t> k = latest_.latest_by(limit);
  return k ? &states_[*k] : nullptr;
}

}  // namespace harmony_core::engine::output_adapter_chord_metadata
