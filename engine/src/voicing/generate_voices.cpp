#include "voicing/generate_voices.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "harmony_core/jsmath.hpp"
#include "planning/phrase_lookup.hpp"
#include "request/first_sounding.hpp"
#include "request/work_count.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/panic.hpp"
#include "tessiro/text.hpp"
#include "voicing/constraint_relaxation.hpp"
#include "voicing/constraint_satisfaction.hpp"
#include "voicing/motivic_memory.hpp"
#include "voicing/psychoacoustic_scoring.hpp"
#include "voicing/voicing_generator.hpp"

namespace harmony_core::engine::generate_voices {

namespace {

using cadence_detector::PhraseBoundary;
using tier2_types::Tier2Input;
using types::Note;

constexpr double kMeasureBeats = 4;
constexpr double kBeatTolerance = 0.01;

double pitch_class(double p) { return jsmath::js_pitch_class(p); }

bool contains(std::span<const double> list, double value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void push_unique(std::vector<double>& list, double value) {
  if (!contains(list, value)) list.push_back(value);
}

// ECMAScript Math.max / Math.min of two numbers: NaN wins.
double js_max(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::max(a, b); }
double js_min(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::min(a, b); }

// Number of entries of an array slice(0, end) of a list of `size` entries.
std::size_t slice_end(double end, std::size_t size) {
  const double n = static_cast<double>(size);
  if (std::isnan(end)) return 0;
  double k = std::trunc(end);
  if (k < 0) k = std::max(n + k, 0.0);
  return static_cast<std::size_t>(std::min(k, n));
}

VoiceRange default_range(std::size_t i) {
  return i < std::size(kDefaultVoiceRanges) ? kDefaultVoiceRanges[i] : kLaterVoiceRange;
}

// The input's ranges (or the default table cut to the voice count), one per
// voice, then separated.
std::vector<VoiceRange> working_ranges(const Tier2Input& input) {
  std::vector<VoiceRange> given;
  if (input.voiceRanges) {
    given = *input.voiceRanges;
  } else {
    const std::size_t k = slice_end(input.voiceCount, std::size(kDefaultVoiceRanges));
    given.assign(std::begin(kDefaultVoiceRanges), std::begin(kDefaultVoiceRanges) + static_cast<std::ptrdiff_t>(k));
  }
  std::vector<VoiceRange> working;
  for (std::size_t i = 0; static_cast<double>(i) < input.voiceCount; ++i) {
    working.push_back(i < given.size() ? given[i] : default_range(i));
  }
  return enforce_range_separation(working, input.voiceCount);
}

bool is_strong_beat(double beat) {
  const double d = std::fmod(std::fmod(beat, kMeasureBeats) + kMeasureBeats, kMeasureBeats);
  return std::fabs(d) < kBeatTolerance || std::fabs(d - 2) < kBeatTolerance;
}

// The index of the first note of a list sorted by start (as a scan from the
// front keeps it) among those nearest to `beat`; the list is not empty.
// `searchable`: every start is finite, so the list is in order.
std::size_t nearest_start(std::span<const Note> sorted, bool searchable, double beat) {
  const auto distance = [&](const Note& n) { return std::fabs(n.start - beat); };
  if (!searchable || !std::isfinite(beat)) {
    std::size_t nearest = 0;
    double best = distance(sorted.front());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      if (const double d = distance(sorted[i]); d < best) {
        nearest = i;
        best = d;
      }
    }
    return nearest;
  }
  // The distance falls (never rises) up to the first start at or after the
  // beat and rises (never falls) from there on.
  const auto after = std::partition_point(sorted.begin(), sorted.end(), [&](const Note& n) { return n.start < beat; });
  const auto p = static_cast<std::size_t>(after - sorted.begin());
  if (p < sorted.size() && (p == 0 || distance(sorted[p]) < distance(sorted[p - 1]))) return p;
  const double d = distance(sorted[p - 1]);
  const auto first = std::partition_point(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(p),
                                          [&](const Note& n) { return distance(n) > d; });
  return static_cast<std::size_t>(first - sorted.begin());
}

// Beats at which the melody ends a phrase: its last start, every start
// followed by a rest of more than a beat, and the note starts nearest to the
// planned cadences (within a beat); a beat may come more than once.
std::vector<double> phrase_end_beats(std::span<const Note> melody, const cadence_detector::CadencePlanResult& plan) {
  std::vector<double> beats;
  if (melody.empty()) return beats;
  std::vector<Note> sorted(melody.begin(), melody.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
  double latest = sorted.front().start;
  for (const Note& n : sorted) {
    if (n.start > latest) latest = n.start;
  }
  beats.push_back(latest);
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    if (sorted[i + 1].start > sorted[i].start + sorted[i].duration + 1) beats.push_back(sorted[i].start);
  }
  const bool searchable =
      std::all_of(sorted.begin(), sorted.end(), [](const Note& n) { return std::isfinite(n.start); });
  for (const cadence_detector::CadencePlan& cadence : plan.cadences) {
    const double start = sorted[nearest_start(sorted, searchable, cadence.position)].start;
    if (std::fabs(start - cadence.position) <= 1) beats.push_back(start);
  }
  return beats;
}

// The pitch of the melody note sounding at the beat, else of note i.
// The pitch of the first melody note (in list order) sounding at `beat`,
// else of melody note i, else none; asked once per planned chord. When every
// note ends by the next one's start and the starts do not fall, at most the
// last note starting by the beat can sound, found by binary search;
// otherwise the melody is scanned.
class MelodyPitchAt {
 public:
  explicit MelodyPitchAt(std::span<const Note> melody) : melody_(melody), first_(melody) {}
  std::optional<double> at(double beat, std::size_t i) const {
    if (const std::optional<std::size_t> k = first_.at(beat)) return melody_[*k].pitch;
    if (i < melody_.size()) return melody_[i].pitch;
    return std::nullopt;
  }

 private:
  std::span<const Note> melody_;
  first_sounding::FirstSounding first_;
};

bool passes_side(const VoicingNode& v, double melody_pitch, double max_distance, std::string_view side) {
  if (v.pitches.empty()) return false;
  const double d = v.pitches.front() - melody_pitch;
  const double a = std::fabs(d);
  if (!(a >= 2 && a <= max_distance)) return false;
  return side == "below" ? d <= -2 : d >= 2;
}

std::vector<VoicingNode> side_filter(std::span<const VoicingNode> list, double melody_pitch, double max_distance,
                                     std::string_view side) {
  std::vector<VoicingNode> out;
  for (const VoicingNode& v : list) {
    if (passes_side(v, melody_pitch, max_distance, side)) out.push_back(v);
  }
  return out;
}

std::vector<VoicingNode> strong_beat_clash_filter(std::span<const VoicingNode> list, double melody_pitch) {
  std::vector<VoicingNode> out;
  for (const VoicingNode& v : list) {
    if (v.pitches.empty()) continue;
    const double k = jsmath::js_rem12(std::fabs(v.pitches.front() - melody_pitch));
    if (k != 1 && k != 6 && k != 11) out.push_back(v);
  }
  return out;
}

// Replaces the list with the step's result unless that is empty.
void keep_if_any(std::vector<VoicingNode>& list, std::vector<VoicingNode> result) {
  if (!result.empty()) list = std::move(result);
}

bool is_wide_single_voice_preset(std::string_view id) {
  return id == "pedal-bass" || id == "basic-triads" || id == "four-part-satb" || id == "gospel-voicings" ||
         id == "simple-harmony-6ths" || id == "simple-harmony-octaves-fifths";
}

// The first zone (in list order) with startBeat <= beat < endBeat, else the
// last zone, asked once per position of a list that is not empty.
class ZoneAt {
 public:
  explicit ZoneAt(std::span<const tier1_types::RegisterZone> zones)
      : zones_(zones), first_(zones, ZoneStart{}, ZoneEnd{}) {}
  const tier1_types::RegisterZone& at(double beat) const {
    const std::optional<std::size_t> k = first_.at(beat);
    return k ? zones_[*k] : zones_.back();
  }

 private:
  struct ZoneStart {
    double operator()(const tier1_types::RegisterZone& z) const { return z.startBeat; }
  };
  struct ZoneEnd {
    double operator()(const tier1_types::RegisterZone& z) const { return z.endBeat; }
  };
  std::span<const tier1_types::RegisterZone> zones_;
  first_sounding::FirstOpen<tier1_types::RegisterZone, ZoneStart, ZoneEnd> first_;
};

// The filters against the melody note of one position.
struct FilterSettings {
  bool single_voice_placement = false;
  bool allow_parallel_perfects = false;
  bool one_voice = false;
  double max_distance = 0;
  std::string side;
};

void filter_against_melody(std::vector<VoicingNode>& list, double m, bool phrase_end, bool strong_beat,
                           const FilterSettings& s, const Tier2Input& input, double beat,
                           const std::vector<VoiceRange>& ranges, const std::string& symbol) {
  if (s.single_voice_placement) {
    std::vector<VoicingNode> sided = side_filter(list, m, s.max_distance, s.side);
    if (!sided.empty()) {
      list = std::move(sided);
    } else {
      const VoiceRange range = ranges.empty() ? VoiceRange{40, 84} : ranges.front();
      keep_if_any(list, generate_single_voice_placement_fallback(m, 2, s.max_distance, beat,
                                                                 input.scalePitchClasses, s.side, range, symbol));
    }
  }
  // Each filter's choice replaces the list unless it keeps nothing.
  const auto keep_any = [&list](const std::vector<std::size_t>& kept) {
    if (!kept.empty()) voicing_generator::keep_only(list, kept);
  };
  if (!s.allow_parallel_perfects) keep_any(voicing_generator::melody_perfect_fifths_kept(list, m));
  keep_any(voicing_generator::octave_doubling_kept(list, m));
  keep_any(voicing_generator::melody_dissonance_kept(list, m));
  if (s.single_voice_placement || s.one_voice) {
    if (phrase_end) keep_if_any(list, select_single_voice_phrase_end_voicings(m, list));
    if (strong_beat) keep_if_any(list, strong_beat_clash_filter(list, m));
  }
}

// The chords' beats, for finding the chord whose beat lies nearest to a time
// (the lowest index on a tie): by binary search when the beats are finite
// and in order and the time is finite, else by a scan of every chord.
class NearestChord {
 public:
  explicit NearestChord(std::span<const harmonic_skeleton::SkeletonChord> chords) : chords_(chords) {
    for (std::size_t i = 0; i < chords.size(); ++i) {
      const double p = chords[i].position;
      if (!std::isfinite(p) || (i > 0 && p < chords[i - 1].position)) {
        ordered_ = false;
        break;
      }
      beats_.push_back(p);
    }
  }

  std::optional<std::size_t> nearest(double t) const {
    if (chords_.empty()) return std::nullopt;
    if (!ordered_ || !std::isfinite(t)) return scan(t);
    const auto distance = [&](std::size_t i) { return std::fabs(beats_[i] - t); };
    const auto k = static_cast<std::size_t>(std::lower_bound(beats_.begin(), beats_.end(), t) - beats_.begin());
    // The distances fall up to k and rise from k on, so the least lies at
    // k - 1 or k; of equal distances before k the earliest wins.
    if (k == 0) return 0;
    if (k < beats_.size() && distance(k) < distance(k - 1)) return k;
    const double least = distance(k - 1);
    std::size_t j = k - 1;
    while (j > 0) {
      j = static_cast<std::size_t>(std::lower_bound(beats_.begin(), beats_.begin() + static_cast<std::ptrdiff_t>(j),
                                                    beats_[j]) -
                                   beats_.begin());
      if (j == 0 || distance(j - 1) != least) break;
      --j;
    }
    return j;
  }

 private:
  std::optional<std::size_t> scan(double t) const {
    std::optional<std::size_t> best;
    double best_distance = 0;
    for (std::size_t i = 0; i < chords_.size(); ++i) {
      const double d = std::fabs(chords_[i].position - t);
      if (!best || d < best_distance) {
        best = i;
        best_distance = d;
      }
    }
    return best;
  }

  std::span<const harmonic_skeleton::SkeletonChord> chords_;
  std::vector<double> beats_;
  bool ordered_ = true;
};

// Position of the chord whose beat lies nearest to the start of each melody
// note (the lowest index on a tie), looked up once for every note.
class NotePositions {
 public:
  NotePositions(std::span<const Note> melody, std::span<const harmonic_skeleton::SkeletonChord> chords) {
    const NearestChord nearest(chords);
    for (const Note& note : melody) positions_.push_back(nearest.nearest(note.start));
  }
  // For each melody note, the number of notes before the first one at its
  // position, when every note has a position and they never fall; else none.
  std::optional<std::vector<std::size_t>> admitted_before() const {
    std::vector<std::size_t> out;
    out.reserve(positions_.size());
    std::size_t first = 0;
    for (std::size_t i = 0; i < positions_.size(); ++i) {
      if (!positions_[i] || (i > 0 && *positions_[i] < *positions_[i - 1])) return std::nullopt;
      if (i > 0 && *positions_[i] != *positions_[i - 1]) first = i;
      out.push_back(first);
    }
    return out;
  }
  // The position of melody note x; none for an invalid note index.
  std::optional<std::size_t> of(double x) const {
    if (!(x >= 0) || x != std::trunc(x) || x >= static_cast<double>(positions_.size())) return std::nullopt;
    return positions_[static_cast<std::size_t>(x)];
  }

 private:
  std::vector<std::optional<std::size_t>> positions_;
};

// Whether motivic memory weighs the request's repeats.
bool motivic_memory_on(const Tier2Input& input) {
  const auto& creativity = input.styleProfile.voiceLeading.creativityLevel;
  return creativity && *creativity > 0.2 && input.melody.size() > 3;
}

// What finding the repeats counts against the request's work budget before
// the search: each pair of four-note windows of the melody weighs 5 (most
// pairs of a repeating line are repeats, each looked up and weighed; time per
// pair over the voice search's time per candidate pair), so a melody whose
// pairs alone would go over the budget is refused before they are weighed.
constexpr std::uint64_t kWindowPairWork = 5;
std::uint64_t motivic_work(const Tier2Input& input) {
  return motivic_memory_on(input) ? kWindowPairWork * motivic_memory::pattern_window_pairs(input.melody.size(), 4) : 0;
}

std::optional<std::vector<std::optional<tier2_types::MotivicMatch>>> motivic_matches(const Tier2Input& input) {
  if (!motivic_memory_on(input)) return std::nullopt;
  const auto& chords = input.skeleton.skeleton;
  const NotePositions positions(input.melody, chords);
  std::vector<std::optional<tier2_types::MotivicMatch>> entries(chords.size());
  // A window's repeat counts at the position of its first note, against an
  // earlier position; the first best repeat of a window is kept unless an
  // earlier window at the same position repeats better.
  const auto admit = [&](std::size_t original, std::size_t repeat) {
    const auto r = positions.of(static_cast<double>(repeat));
    const auto o = positions.of(static_cast<double>(original));
    return r && o && *o < *r;
  };
  // Where the positions of the notes never fall, a window is admitted for a
  // later one exactly when its note's position is lower: the notes before the
  // first note at the later one's position.
  const std::optional<std::vector<std::size_t>> before = positions.admitted_before();
  const motivic_memory::BestRepeats best =
      before ? motivic_memory::best_earlier_repeats_before(input.melody, 4, 0.75, *before)
             : motivic_memory::best_earlier_repeats(input.melody, 4, 0.75, admit);
  const bool repeated = best.any_repeat;
  for (std::size_t m = 0; m < best.of_window.size(); ++m) {
    if (!best.of_window[m]) continue;
    const auto r = positions.of(static_cast<double>(m));
    const auto o = positions.of(static_cast<double>(best.of_window[m]->original));
    const double similarity = best.of_window[m]->similarity;
    auto& entry = entries[*r];
    if (!entry || entry->similarity < similarity)
      entry = tier2_types::MotivicMatch{static_cast<double>(*o), similarity};
  }
  if (!repeated) return std::nullopt;
  return entries;
}

std::vector<std::string> constraints_relaxed_at(double level) {
  static const char* const kNames[] = {"soft_preferences", "spacing", "voice_ranges", "parallel_rules",
                                       "all_constraints"};
  std::vector<std::string> names;
  for (std::size_t i = 0; static_cast<double>(i) < level && i < std::size(kNames); ++i) names.emplace_back(kNames[i]);
  return names;
}

std::string number_text(double v) { return std::isfinite(v) ? tsr::json::number_to_string(v) : tsr::text::fixed_decimal(v, 6); }

}  // namespace

std::vector<VoiceRange> enforce_range_separation(std::span<const VoiceRange> ranges, double voice_count) {
  std::vector<VoiceRange> out(ranges.begin(), ranges.end());
  if (out.size() < 3 || voice_count < 3) return out;
  for (std::size_t j = 1; j < out.size(); ++j) {
    if (out[j - 1].max - out[j].max < 2) {
      out[j].max = out[j - 1].max - 2;
      if (out[j].max < out[j].min) out[j].max = out[j].min;
    }
  }
  return out;
}

bool is_melodic_line_checkpoint(const cadence_detector::CadencePlanResult& plan,
                                const std::optional<style_profiles::MelodicLineConfig>& config, double beat) {
  return is_melodic_line_checkpoint(NearBeats(cadence_positions(plan)), config, beat);
}

std::vector<double> cadence_positions(const cadence_detector::CadencePlanResult& plan) {
  std::vector<double> out;
  out.reserve(plan.cadences.size());
  for (const cadence_detector::CadencePlan& cadence : plan.cadences) out.push_back(cadence.position);
  return out;
}

bool is_melodic_line_checkpoint(const NearBeats& cadences, const std::optional<style_profiles::MelodicLineConfig>& config,
                                double beat) {
  if (cadences.any_within(beat, kBeatTolerance)) return true;
  const double measure = config && config->beatsPerMeasure ? *config->beatsPerMeasure : kMeasureBeats;
  static const std::vector<double> kDefaultCheckpoints = {0, 2};
  const std::vector<double>& checkpoints =
      config && config->checkpointBeats ? *config->checkpointBeats : kDefaultCheckpoints;
  const double d = std::fmod(std::fmod(beat, measure) + measure, measure);
  const double e = jsmath::js_round(d);
  if (std::fabs(d - e) > kBeatTolerance) return false;
  return contains(checkpoints, e);
}

std::vector<VoiceRange> apply_register_zone_placement(std::span<const VoiceRange> ranges,
                                                      const std::optional<tier1_types::RegisterZone>& zone) {
  std::vector<VoiceRange> unchanged(ranges.begin(), ranges.end());
  if (!zone || ranges.empty()) return unchanged;
  const double m = zone->melodyMedian;
  const VoiceRange& top = ranges.front();
  const VoiceRange& bottom = ranges.back();
  double shift = 0;
  if (zone->zone == "low") {
    shift = m + 3 - jsmath::js_round((top.min + top.max) * 0.5);
  } else if (zone->zone == "veryLow") {
    shift = m + 2 - bottom.min;
  } else if (zone->zone == "high") {
    shift = m - 1 - top.max;
  } else if (zone->zone == "veryHigh") {
    shift = m - 12 - top.max;
  } else {
    return unchanged;
  }
  if (std::isfinite(shift)) shift = jsmath::js_round(shift);
  std::vector<VoiceRange> shifted;
  for (const VoiceRange& r : ranges) {
    const VoiceRange s{js_max(r.min + shift, 40), js_min(r.max + shift, 84)};
    if (s.min >= s.max) return unchanged;
    shifted.push_back(s);
  }
  return shifted;
}

namespace {

// Whether every pitch class of the voicing is allowed (always, when nothing is listed).
bool within_scale(const VoicingNode& v, std::span<const double> allowed_pitch_classes) {
  return allowed_pitch_classes.empty() ||
         std::all_of(v.pitches.begin(), v.pitches.end(),
                     [&](double p) { return contains(allowed_pitch_classes, pitch_class(p)); });
}

}  // namespace

std::vector<VoicingNode> filter_voicings_to_scale(std::span<const VoicingNode> voicings,
                                                  std::span<const double> allowed_pitch_classes) {
  std::vector<VoicingNode> out;
  for (const VoicingNode& v : voicings) {
    if (within_scale(v, allowed_pitch_classes)) out.push_back(v);
  }
  return out;
}

std::vector<VoicingNode> select_single_voice_phrase_end_voicings(double melody_pitch,
                                                                 std::span<const VoicingNode> voicings) {
  static constexpr double kConsonant[] = {0, 3, 4, 5, 7, 8, 9};
  static constexpr double kPerfect[] = {0, 7};
  std::vector<VoicingNode> consonant;
  std::vector<VoicingNode> perfect;
  for (const VoicingNode& v : voicings) {
    if (v.pitches.empty()) continue;
    const double k = jsmath::js_rem12(std::fabs(v.pitches.front() - melody_pitch));
    if (!contains(kConsonant, k)) continue;
    consonant.push_back(v);
    if (contains(kPerfect, k)) perfect.push_back(v);
  }
  return perfect.empty() ? consonant : perfect;
}

std::vector<VoicingNode> generate_single_voice_placement_fallback(double melody_pitch, double min_distance,
                                                                  double max_distance, double beat,
                                                                  std::span<const double> scale_pitch_classes,
                                                                  std::string_view side, const VoiceRange& range,
                                                                  std::string_view chord_symbol) {
  const bool below = side == "below";
  const double band_low = below ? melody_pitch - max_distance : melody_pitch + min_distance;
  const double band_high = below ? melody_pitch - min_distance : melody_pitch + max_distance;
  const double lo0 = js_max(band_low, 40);
  const double hi0 = js_min(band_high, js_max(range.max, 84));
  if (lo0 > hi0) return {};
  const double lo = js_max(lo0, range.min);
  const double hi = js_min(hi0, range.max);
  double low = lo <= hi ? lo : lo0;
  double high = lo <= hi ? hi : hi0;
  low = jsmath::js_round(low);
  high = jsmath::js_round(high);
  std::vector<VoicingNode> out;
  if (!std::isfinite(low) || !std::isfinite(high)) return out;
  // MIDI pitches only: the loop never leaves 0..127.
  for (double p = std::max(low, 0.0); p <= std::min(high, 127.0); p += 1) {
    if (!scale_pitch_classes.empty() && !contains(scale_pitch_classes, pitch_class(p))) continue;
    const double d = std::fabs(p - melody_pitch);
    if (!(d >= min_distance && d <= max_distance)) continue;
    VoicingNode node;
    node.pitches = {p};
    node.chordSymbol = std::string(chord_symbol);
    node.position = beat;
    out.push_back(std::move(node));
  }
  std::stable_sort(out.begin(), out.end(), [&](const VoicingNode& a, const VoicingNode& b) {
    return std::fabs(a.pitches.front() - melody_pitch) < std::fabs(b.pitches.front() - melody_pitch);
  });
  return out;
}

double phrase_fraction(double t, std::span<const PhraseBoundary> phrases, std::span<const Note> melody) {
  return phrase_lookup::PhraseSpans(phrases, melody).fraction(t);
}

namespace {

// What a position's candidate list depends on besides its beat, which the
// generators only copy into every candidate's `position`: lists of positions
// with equal keys are equal apart from that field. Numbers are compared by
// their bit patterns.
struct CandidateKey {
  std::string symbol;
  std::vector<std::uint64_t> ranges;
  bool strong_beat = false;
  std::optional<std::uint64_t> melody_pitch;
  bool phrase_end = false;
  bool checkpoint = false;
  friend bool operator<(const CandidateKey& a, const CandidateKey& b) {
    return std::tie(a.symbol, a.ranges, a.strong_beat, a.melody_pitch, a.phrase_end, a.checkpoint) <
           std::tie(b.symbol, b.ranges, b.strong_beat, b.melody_pitch, b.phrase_end, b.checkpoint);
  }
};

CandidateKey candidate_key(const std::string& symbol, const std::vector<VoiceRange>& ranges, bool strong_beat) {
  CandidateKey key;
  key.symbol = symbol;
  for (const VoiceRange& r : ranges) {
    key.ranges.push_back(std::bit_cast<std::uint64_t>(r.min));
    key.ranges.push_back(std::bit_cast<std::uint64_t>(r.max));
  }
  key.strong_beat = strong_beat;
  return key;
}

}  // namespace

const std::vector<VoicingNode>& PreparedPositions::candidates(std::size_t i) const { return lists[listOfPosition[i]]; }

NearBeats::NearBeats(std::span<const double> beats) : beats_(beats.begin(), beats.end()) {
  scan_ = std::any_of(beats_.begin(), beats_.end(), [](double e) { return std::isnan(e); });
  if (!scan_) std::sort(beats_.begin(), beats_.end());
}

template <class Near>
bool NearBeats::any_near(double b, Near near) const {
  if (scan_ || std::isnan(b)) return std::any_of(beats_.begin(), beats_.end(), near);
  // |e - b| grows (never falls) as e moves away from b on either side, so
  // the beats next to b on each side are the nearest there.
  const auto at = std::lower_bound(beats_.begin(), beats_.end(), b);
  return (at != beats_.end() && near(*at)) || (at != beats_.begin() && near(*(at - 1)));
}

bool NearBeats::any_within(double b, double tolerance) const {
  return any_near(b, [&](double e) { return std::fabs(e - b) < tolerance; });
}

bool NearBeats::any_within_or_at(double b, double tolerance) const {
  return any_near(b, [&](double e) { return std::fabs(e - b) <= tolerance; });
}

PreparedPositions prepare_positions(const Tier2Input& input) {
  const style_profiles::VoiceLeadingProfile& profile = input.styleProfile.voiceLeading;
  const harmonic_skeleton::HarmonicSkeletonResult& key = input.skeleton;
  const auto& chords = key.skeleton;
  const std::size_t n = chords.size();

  PreparedPositions out;
  out.workingRanges = working_ranges(input);

  const bool melodic_line = profile.candidateStrategy == "melodic-line";
  const bool melody_interval = profile.candidateStrategy == "melody-interval" && profile.preferredIntervals;
  FilterSettings settings;
  settings.single_voice_placement = input.voiceCount == 1 && !melodic_line && !melody_interval;
  settings.allow_parallel_perfects = profile.allowParallelPerfects;
  settings.one_voice = input.voiceCount == 1;
  if (input.voiceCount >= 3 || is_wide_single_voice_preset(input.styleProfile.id)) {
    settings.max_distance = 48;
  } else {
    settings.max_distance = input.voiceCount < 2 ? 24 : 42;
  }

  const std::vector<double> phrase_ends = phrase_end_beats(input.melody, input.cadences);
  const NearBeats near_phrase_end(phrase_ends);
  const NearBeats near_cadence(cadence_positions(input.cadences));
  for (const harmonic_skeleton::SkeletonChord& chord : chords) {
    const double b = chord.position;
    out.strongBeat.push_back(is_strong_beat(b));
    const bool phrase_end = near_phrase_end.any_within(b, kBeatTolerance);
    out.phraseEnd.push_back(phrase_end);
    out.checkpoint.push_back(is_melodic_line_checkpoint(near_cadence, profile.melodicLineConfig, b) || phrase_end);
  }

  // The generated lists, before the melody filters. Positions whose list
  // would be the same share one: on the chord-voicing path those with the
  // same chord, ranges and beat strength; on the melody-led paths those with
  // the same key of the filtered list (below), which covers what their
  // generators read besides the beat.
  const bool zones = input.registerZones && !input.registerZones->empty() && !melody_interval;
  const std::optional<ZoneAt> zone_at =
      zones ? std::optional<ZoneAt>(std::in_place, *input.registerZones) : std::nullopt;
  const bool melody_led = melodic_line || melody_interval;
  std::vector<std::vector<VoiceRange>> ranges(n);
  std::vector<std::optional<double>> melody_pitches(n);
  std::vector<std::vector<VoicingNode>> generated;
  std::vector<std::size_t> generated_of(n);
  std::map<CandidateKey, std::size_t> generated_by_key;
  const MelodyPitchAt melody_at(input.melody);
  // The key of position i's filtered list: its generated list's key, its
  // melody pitch and its phrase-end flag, and on the melody-led paths its
  // checkpoint flag as well.
  const auto filtered_key = [&](std::size_t i) {
    CandidateKey list_key = candidate_key(chords[i].chord, ranges[i], out.strongBeat[i]);
    if (melody_pitches[i]) list_key.melody_pitch = std::bit_cast<std::uint64_t>(*melody_pitches[i]);
    list_key.phrase_end = out.phraseEnd[i];
    if (melody_led) list_key.checkpoint = out.checkpoint[i];
    return list_key;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const double b = chords[i].position;
    const std::string& symbol = chords[i].chord;
    ranges[i] = zones ? apply_register_zone_placement(out.workingRanges, zone_at->at(b))
                      : out.workingRanges;
    const std::optional<double> sounding = melody_at.at(b, i);
    melody_pitches[i] = melody_led ? sounding.value_or(60) : sounding;
    CandidateKey list_key = melody_led ? filtered_key(i) : candidate_key(symbol, ranges[i], out.strongBeat[i]);
    if (const auto done = generated_by_key.find(list_key); done != generated_by_key.end()) {
      generated_of[i] = done->second;
      continue;
    }
    if (melody_led) {
      generated_of[i] = generated.size();
      generated_by_key.emplace(std::move(list_key), generated.size());
      generated.push_back(melodic_line ? voicing_generator::generate_melodic_line_voicings(
                                             input.scalePitchClasses, ranges[i], out.checkpoint[i],
                                             *melody_pitches[i], b, input.voiceCount, profile.melodicLineConfig,
                                             out.phraseEnd[i])
                                       : voicing_generator::generate_melody_interval_voicings(
                                             input.scalePitchClasses, *profile.preferredIntervals, ranges[i],
                                             *melody_pitches[i], b, input.voiceCount));
      continue;
    }
    std::vector<VoicingNode> list;
    if (profile.diverseVoicing && profile.diverseVoicing->enabled.value_or(false)) {
      style_profiles::DiverseVoicingConfig config;
      config.intensity = profile.diverseVoicing->intensity.value_or("moderate");
      config.enabled = true;
      list = voicing_generator::generate_diverse_voicings(symbol, ranges[i], key.isMinor, key.tonic, input.voiceCount,
                                                          b, config);
    } else {
      list = voicing_generator::generate_all_voicings(symbol, ranges[i], key.isMinor, key.tonic, input.voiceCount, b);
    }
    if (input.voiceCount >= 2 && !list.empty() && !ranges[i].empty()) {
      const voicing_generator::ChordMetadata md =
          voicing_generator::extract_chord_metadata(symbol, key.isMinor, key.tonic);
      list = voicing_generator::expand_with_bass_variants(list, std::string_view(md.chordQuality), ranges[i].back(),
                                                          md.chordRoot, 200);
    }
    if (out.strongBeat[i]) {
      std::vector<double> allowed;
      for (double pc : input.scalePitchClasses) push_unique(allowed, pc);
      for (double pc : voicing_generator::get_chord_pitch_classes(symbol, key.isMinor, key.tonic))
        push_unique(allowed, pc);
      // filter_voicings_to_scale, in place.
      std::vector<std::size_t> kept;
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (within_scale(list[k], allowed)) kept.push_back(k);
      }
      if (!kept.empty()) voicing_generator::keep_only(list, kept);
    }
    generated_of[i] = generated.size();
    generated_by_key.emplace(std::move(list_key), generated.size());
    generated.push_back(std::move(list));
  }

  if (settings.single_voice_placement) {
    if (input.placement == "below" || input.placement == "above") {
      settings.side = *input.placement;
    } else {
      std::size_t empty_below = 0;
      std::size_t empty_above = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (!melody_pitches[i]) continue;
        const std::vector<VoicingNode>& list = generated[generated_of[i]];
        if (side_filter(list, *melody_pitches[i], settings.max_distance, "below").empty()) ++empty_below;
        if (side_filter(list, *melody_pitches[i], settings.max_distance, "above").empty()) ++empty_above;
      }
      settings.side = empty_above < empty_below ? "above" : "below";
    }
  }

  // The melody filters and the chord metadata, shared by the positions whose
  // filtered lists share a key. A shared list keeps the beat of the position
  // that made it.
  out.listOfPosition.resize(n);
  // The position that makes each position's filtered list (the first with
  // its key), and each generated list's last such position.
  std::vector<std::size_t> maker(n);
  std::vector<std::size_t> last_maker(generated.size(), n);
  {
    std::map<CandidateKey, std::size_t> filtered_by_key;
    for (std::size_t i = 0; i < n; ++i) {
      maker[i] = filtered_by_key.emplace(filtered_key(i), i).first->second;
      if (maker[i] == i) last_maker[generated_of[i]] = i;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (maker[i] != i) {
      out.listOfPosition[i] = out.listOfPosition[maker[i]];
      continue;
    }
    // A generated list is copied while other keys still filter it, and taken
    // over by the last one (a melody-led list serves its key alone).
    std::vector<VoicingNode> list =
        last_maker[generated_of[i]] == i ? std::move(generated[generated_of[i]]) : generated[generated_of[i]];
    // The generated list carries the beat of the position that made it.
    for (VoicingNode& v : list) v.position = chords[i].position;
    if (melody_pitches[i]) {
      filter_against_melody(list, *melody_pitches[i], out.phraseEnd[i], out.strongBeat[i], settings, input,
                            chords[i].position, ranges[i], chords[i].chord);
    }
    const voicing_generator::ChordMetadata md =
        voicing_generator::extract_chord_metadata(chords[i].chord, key.isMinor, key.tonic);
    for (VoicingNode& v : list) {
      v.chordRoot = md.chordRoot;
      v.chordQuality = md.chordQuality;
    }
    out.listOfPosition[i] = out.lists.size();
    out.lists.push_back(std::move(list));
  }
  return out;
}

std::uint64_t search_pairs(const PreparedPositions& prepared) {
  std::uint64_t pairs = 0;
  for (std::size_t i = 1; i < prepared.listOfPosition.size(); ++i) {
    const auto here = static_cast<std::uint64_t>(prepared.candidates(i).size());
    const auto before = static_cast<std::uint64_t>(prepared.candidates(i - 1).size());
    // Products stay far below the type's end (at most 200 candidates a list).
    pairs += here * before;
  }
  return pairs;
}

tsr::Result<tier2_types::Tier2Output> generate_voices(const Tier2Input& input, stochastic_sampling::Draw& draw,
                                                      const std::function<double()>& clock) {
  const double t0 = clock();
  const style_profiles::VoiceLeadingProfile& profile = input.styleProfile.voiceLeading;
  const auto& chords = input.skeleton.skeleton;
  const std::size_t n = chords.size();

  PreparedPositions prepared = prepare_positions(input);
  work_count::advance_passes(motivic_work(input));
  if (!work_count::within_budget(search_pairs(prepared))) {
    return tsr::error(work_count::too_large_text(n, input.voiceCount));
  }

  std::vector<double> phrase_positions;
  phrase_positions.reserve(n);
  const phrase_lookup::PhraseSpans phrases(input.phrases, input.melody);
  for (const harmonic_skeleton::SkeletonChord& chord : chords) {
    phrase_positions.push_back(phrases.fraction(chord.position));
  }

  tier2_types::MelodicLineContext context;
  context.neuralVoicingWeight = profile.neuralVoicingWeight.value_or(0);
  if (profile.candidateStrategy == "melodic-line" && profile.melodicLineConfig) {
    context.melodicLineConfig = profile.melodicLineConfig;
  }
  context.checkpointByPosition = prepared.checkpoint;
  context.phraseEndByPosition = prepared.phraseEnd;
  context.strongBeatByPosition = prepared.strongBeat;
  context.phrasePositions = phrase_positions;
  context.motivicMatches = motivic_matches(input);
  context.neuralVoicingPredictions = input.neuralVoicingPredictions;
  context.melodyLookaheadContext = tier2_types::MelodyLookaheadConfig{input.skeleton.tonic, input.skeleton.isMinor};

  viterbi_dp::CandidateLayers layers;
  layers.layers.reserve(n);
  layers.beats.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    layers.layers.push_back(&prepared.candidates(i));
    layers.beats.push_back(chords[i].position);
  }
  const viterbi_dp::ViterbiResult result = constraint_relaxation::viterbi_with_fallback(
      layers, input.melody, input.tensionCurve, 5, profile, input.scalePitchClasses, profile.preferredIntervals,
      context, draw);
  // The search stops once the request's work is spent.
  if (work_count::request_spent()) return tsr::error(work_count::too_large_text(n, input.voiceCount));
  const double level = result.relaxationLevel;
  if (!(level >= 0 && level <= 5 && level == std::trunc(level))) {
    tsr::panic("generate_voices: relaxation level out of range: " + number_text(level));
  }
  const std::vector<VoicingNode>& voicings = result.voicings;

  tier2_types::Tier2Output out;
  for (std::size_t j = 0; j < voicings.size(); ++j) {
    const std::span<const double> previous =
        j == 0 ? std::span<const double>() : std::span<const double>(voicings[j - 1].pitches);
    constraint_satisfaction::ConstraintCheckResult check =
        constraint_satisfaction::check_constraints(previous, voicings[j].pitches, voicings[j].position);
    for (auto& v : check.hardViolations) out.constraintViolations.push_back(std::move(v));
    for (auto& v : check.softViolations) out.constraintViolations.push_back(std::move(v));
  }

  double roughness = 0;
  for (const VoicingNode& v : voicings) {
    if (v.pitches.size() < 2) continue;
    double s = 0;
    for (std::size_t a = 0; a < v.pitches.size(); ++a) {
      for (std::size_t b = a + 1; b < v.pitches.size(); ++b) {
        s += psychoacoustic_scoring::psychoacoustic_penalty(v.pitches[a], v.pitches[b]);
      }
    }
    roughness += s;
  }

  for (std::size_t i = 0; static_cast<double>(i) < input.voiceCount; ++i) {
    tier2_types::HarmonyVoice voice;
    voice.voiceIndex = static_cast<double>(i);
    if (i < prepared.workingRanges.size()) voice.range = prepared.workingRanges[i];
    out.voices.push_back(std::move(voice));
  }
  for (std::size_t j = 0; j < voicings.size() && j < n; ++j) {
    const double start = chords[j].position;
    double duration = input.skeleton.harmonicRhythm;
    if (chords[j].melodyNoteDuration) {
      duration = *chords[j].melodyNoteDuration;
    } else if (j + 1 < n) {
      duration = chords[j + 1].position - chords[j].position;
    }
    const std::vector<double>& pitches = voicings[j].pitches;
    for (std::size_t v = 0; v < out.voices.size() && v < pitches.size(); ++v) {
      out.voices[v].notes.push_back(tier2_types::VoiceNote{pitches[v], start, duration, true});
    }
  }

  for (std::size_t j = 0; j < voicings.size(); ++j) {
    tier2_types::ChordState state;
    state.position = j < n ? chords[j].position : voicings[j].position;
    state.chord = j < n ? chords[j].chord : voicings[j].chordSymbol;
    state.voicing = voicings[j].pitches;
    state.inversion = voicings[j].inversion;
    out.chordStates.push_back(std::move(state));
  }

  out.relaxationLevel = level;
  out.psychoacousticScore = roughness;
  const double t1 = clock();
  out.metadata.relaxationLevel = level;
  out.metadata.constraintsRelaxed = constraints_relaxed_at(level);
  out.metadata.fallbackUsed = level == 5;
  out.metadata.processingTimeMs = t1 - t0;
  out.metadata.phrasePositions = std::move(phrase_positions);
  return out;
}

}  // namespace harmony_core::engine::generate_voices
