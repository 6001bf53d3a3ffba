/*
 * Produces candidate voicings for one position, either from a chord symbol or from intervals
 * around a melody note, and thins them against the melody. Pitches run from the highest voice to
 * the bass, and the searches, the spacing rules and the bass variants depend on that order. A
 * chord symbol becomes pitch classes, then the matching pitches in each voice's range, then
 * descending combinations that are checked for spacing and cut to a budget. Bass variants swap the
 * last pitch of finished voicings. The melody filters work on indices first, so a caller can
 * either copy the survivors or shrink its own list with `keep_only`.
 */
#include "voicing/voicing_generator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>

#include "harmony_core/jsmath.hpp"
#include "planning/chord_substitutions.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"
#include "voicing/inversion_diversity.hpp"

namespace harmony_core::engine::voicing_generator {

namespace {

// ---------------------------------------------------------------------------
// Symbol table

constexpr std::array<double, 3> kMajorTriad = {0, 4, 7};
constexpr std::array<double, 3> kMinorTriad = {0, 3, 7};
constexpr std::array<double, 3> kDiminishedTriad = {0, 3, 6};
constexpr std::array<double, 4> kDominantSeventh = {0, 4, 7, 10};
constexpr std::array<double, 4> kMajorSeventh = {0, 4, 7, 11};
constexpr std::array<double, 4> kMinorSeventh = {0, 3, 7, 10};
constexpr std::array<double, 4> kMinorMajorSeventh = {0, 3, 7, 11};
constexpr std::array<double, 4> kHalfDiminishedSeventh = {0, 3, 6, 10};

// Real degrees run from 0 to 11, so -1 cannot be mistaken for one; 0 is the tonic itself.
constexpr double kNone = -1;  // no entry in that key's column

// Degrees are semitones above the tonic, one column per mode. `intervals` only views one of the
// arrays above, which live as long as the program. They list root, third, fifth and seventh in
// that order, and later code picks chord members by position.
struct SymbolEntry {
  std::string_view symbol;
  double major_degree;
  double minor_degree;
  std::span<const double> intervals;
};

constexpr std::array<SymbolEntry, 33> kSymbols = {{
    {"I", 0, kNone, kMajorTriad},
    {"i", kNone, 0, kMinorTriad},
    {"V", 7, 7, kMajorTriad},
    {"ii", 2, kNone, kMinorTriad},
    {"IV", 5, kNone, kMajorTriad},
    {"V7", 7, 7, kDominantSeventh},
    {"vi", 9, kNone, kMinorTriad},
    {"iv", kNone, 5, kMinorTriad},
    {"VI", kNone, 8, kMajorTriad},
    {"ii7", 2, kNone, kMinorSeventh},
    {"iii", 4, kNone, kMinorTriad},
    {"vi7", 9, kNone, kMinorSeventh},
    {"I\u00B0", 0, kNone, kDiminishedTriad},
    {"V/V", 2, kNone, kMajorTriad},
    {"III", kNone, 3, kMajorTriad},
    {"VI7", kNone, 8, kDominantSeventh},
    {"VII", kNone, 10, kMajorTriad},
    {"iii7", 4, kNone, kMinorSeventh},
    {"V7/V", 2, kNone, kDominantSeventh},
    {"V/ii", 9, kNone, kMajorTriad},
    {"V/vi", 4, kNone, kMajorTriad},
    {"ii\u00B0", kNone, 2, kDiminishedTriad},
    {"V/iv", kNone, 0, kMajorTriad},
    {"IMaj7", 0, kNone, kMajorSeventh},
    {"vii\u00B0", 11, kNone, kDiminishedTriad},
    {"V7/ii", 9, kNone, kDominantSeventh},
    {"iMaj7", kNone, 0, kMinorMajorSeventh},
    {"ii\u00F87", kNone, 2, kHalfDiminishedSeventh},
    {"IVMaj7", 5, kNone, kMajorSeventh},
    {"vii\u00F87", 11, kNone, kHalfDiminishedSeventh},
    {"ivMaj7", kNone, 5, kMinorMajorSeventh},
    {"IIIMaj7", kNone, 3, kMajorSeventh},
    {"VIIMaj7", kNone, 10, kMajorSeventh},
}};

// The match is exact and case matters: "ii7" and "II7" are different symbols. The returned pointer
// refers to the static table.
const SymbolEntry* find_symbol(std::string_view symbol) {
  for (const SymbolEntry& e : kSymbols) {
    if (e.symbol == symbol) return &e;
  }
  return nullptr;
}

// Root above the tonic and shape of a symbol. Symbols outside the table take
// the chromatic substitutes' own chords ("bIII", "bVI", "bII7") or, failing
// that, the tonic major triad.
struct ChordShape {
  double degree = 0;
  std::span<const double> intervals = kMajorTriad;
  bool chromatic = false;
};

ChordShape chord_shape(std::string_view symbol, bool is_minor) {
  ChordShape shape;
  if (const SymbolEntry* e = find_symbol(symbol)) {
    const std::optional<double> first = is_minor ? minor_scale_degree(symbol) : major_scale_degree(symbol);
    const std::optional<double> second = is_minor ? major_scale_degree(symbol) : minor_scale_degree(symbol);
    // The key's own column wins, and the other column fills in for borrowed chords: "iv" in a
    // major key has no major degree, so it takes 5 from the minor column.
    shape.degree = first ? *first : second.value_or(0);
    shape.intervals = e->intervals;
    return shape;
  }
  if (const auto chromatic = chord_substitutions::chromatic_chord(symbol)) {
    shape.degree = chromatic->first;
    shape.intervals = chromatic->second;
    shape.chromatic = true;
  }
  return shape;
}

double pitch_class(double p) { return jsmath::js_pitch_class(p); }

// Exact comparison of doubles: fractional pitches match only themselves, and NaN is never found.
bool contains(std::span<const double> values, double x) {
  return std::find(values.begin(), values.end(), x) != values.end();
}

std::string describe_index(std::size_t i) { return std::to_string(i); }

[[noreturn]] void missing_range(std::size_t voice) {
  tsr::panic("internal error: no voice range for voice " + describe_index(voice));
}

// Calls fn(p) for p = lo, lo + 1, ... while p <= hi, with the walk kept
// inside the MIDI pitches 0 to 127; non-finite bounds give no step.
template <class Fn>
void for_each_step(double lo, double hi, Fn&& fn) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return;
  // Raises a negative start by whole steps so that its fraction survives: -3.5 gains 4 and the
  // walk starts at 0.5. With the cap at 127 this also bounds the number of steps for very wide
  // ranges.
  if (lo < 0) lo += std::ceil(-lo);
  hi = std::min(hi, 127.0);
  for (double p = lo; p <= hi; p += 1) fn(p);
}

// ---------------------------------------------------------------------------
// Chord voicings

constexpr std::size_t kCombinationLimit = 400;
// Up to this many voicings pass `within_budget` untouched, and substitute chords stop being added
// once it is reached.
constexpr std::size_t kVoicingBudget = 200;
// Leaves room for two full batches of substitutes: 150 + 25 + 25 reaches the budget of 200.
constexpr std::size_t kPrimaryBeforeSubstitutes = 150;
constexpr std::size_t kPerSubstitute = 25;

void generate_combinations(const std::vector<std::vector<double>>& candidates, std::size_t voice,
                           std::vector<double>& current, std::vector<std::vector<double>>& out) {
  // The complete case comes before the limit test, so a finished combination is always stored.
  // With no voices at all, this stores one empty combination.
  if (voice == candidates.size()) {
    out.push_back(current);
    return;
  }
  // Tested only on entering a further voice. The loop of the last voice runs to its end once
  // begun, so `out` can finish somewhat above the limit.
  if (out.size() >= kCombinationLimit) return;
  for (const double pitch : candidates[voice]) {
    // Keeps the voices in descending order; two neighbours may share a pitch here, which
    // `is_valid_voicing` later refuses from three voices on.
    if (voice > 0 && pitch > current[voice - 1]) continue;
    current.push_back(pitch);
    generate_combinations(candidates, voice + 1, current, out);
    current.pop_back();
  }
}

// Expects pitches from high to low. One or two voices need only that order. With more, neighbours
// must lie at least 2 apart, the top gap may reach 12, the next gap also 12 when there are four or
// more voices, and the gap above the bass 19. So {72, 67, 64, 48} with gaps 5, 3 and 16 passes,
// while a bass of 44 makes the last gap 20 and fails.
bool is_valid_voicing(const std::vector<double>& pitches) {
  const std::size_t n = pitches.size();
  for (std::size_t i = 1; i < n; ++i) {
    if (pitches[i] > pitches[i - 1]) return false;
  }
  if (n < 3) return true;
  if (pitches[0] - pitches[1] > 12) return false;
  if (n >= 4 && pitches[1] - pitches[2] > 12) return false;
  for (std::size_t i = 1; i < n; ++i) {
    if (pitches[i - 1] - pitches[i] < 2) return false;
  }
  return pitches[n - 2] - pitches[n - 1] <= 19;
}

// Reads the bass from the last pitch and relies on `chord_pcs` being ordered root, third, fifth.
// For {0, 4, 7} a bass of 52 folds to 4, the second entry, so the result is 1. A bass on a seventh
// or outside the chord gives 0, the same as the root.
double inversion_of(const std::vector<double>& pitches, std::span<const double> chord_pcs) {
  if (chord_pcs.size() < 2 || pitches.empty()) return 0;
  const double bass = jsmath::js_rem12(pitches.back());
  if (bass == chord_pcs[0]) return 0;
  if (bass == chord_pcs[1]) return 1;
  if (chord_pcs.size() > 2 && bass == chord_pcs[2]) return 2;
  return 0;
}

std::vector<VoicingNode> within_budget(std::vector<VoicingNode> nodes) {
  if (nodes.size() <= kVoicingBudget) return nodes;
  return inversion_diversity::select_diverse_voicings(nodes, inversion_diversity::kDefaultInversionDiversityConfig);
}

// ---------------------------------------------------------------------------
// Melodic-line and interval voicings

const std::array<double, 9> kDefaultConsonantIntervals = {-9, -8, -4, -3, 0, 3, 4, 8, 9};
constexpr double kBandLow = 40;
constexpr double kBandHigh = 84;
constexpr std::size_t kLineCandidateCap = 36;
constexpr std::size_t kIntervalCombinationLimit = 200;

// max / min where a not-a-number bound is not applied and a not-a-number
// value gives not-a-number.
double max_bound(double bound, double x) {
  if (std::isnan(bound)) return x;
  if (std::isnan(x)) return NAN;
  return std::max(bound, x);
}
double min_bound(double bound, double x) {
  if (std::isnan(bound)) return x;
  if (std::isnan(x)) return NAN;
  return std::min(bound, x);
}

// The range clipped to the band 40 to 84; without a range the band itself.
struct Band {
  double lo = kBandLow;
  double hi = kBandHigh;
  bool contains(double p) const { return p >= lo && p <= hi; }
};

// A NaN bound falls back to the band's edge. A range wholly outside the band gives crossed limits,
// such as 40 to 38 for the range 30 to 38; nothing is then contained, and a walk over it takes no
// step.
Band band_of(const VoiceRange* range) {
  if (range == nullptr) return {};
  return {max_bound(range->min, kBandLow), min_bound(range->max, kBandHigh)};
}

// `d` is the pitch minus the melody. Text other than "below" and "above" is handled as either
// side, where a unison is also allowed: with a spacing of 2, distances 0 and -2 pass and -1 does
// not.
bool passes_placement(double d, double spacing, std::string_view placement) {
  if (placement == "below") return d <= -spacing;
  if (placement == "above") return d >= spacing;
  return d == 0 || std::fabs(d) >= spacing;
}

bool in_scale(std::span<const double> scale, double p) { return contains(scale, pitch_class(p)); }

// The distance ignores direction: 57 and 63 both give 3 against a melody of 60. A third below
// therefore counts as 3, not as its inversion 9.
double interval_class(double p, double melody) { return jsmath::js_rem12(std::fabs(p - melody)); }

VoicingNode combination_node(std::vector<double> pitches, double position) {
  VoicingNode node;
  node.pitches = std::move(pitches);
  // The symbol and inversion are fixed here, not worked out from the pitches, so they tell nothing
  // about the harmony of a melody-based voicing.
  node.chordSymbol = "I";
  node.position = position;
  node.inversion = 0;
  return node;
}

std::vector<VoicingNode> single_melodic_line_voice(std::span<const double> scale, const VoiceRange& range,
                                                   bool is_checkpoint, double melody, double position,
                                                   std::span<const double> intervals, double spacing, double window,
                                                   std::string_view placement, bool avoid_leading_tone) {
  // The first scale entry is taken as the tonic: 2 gives 13, which folds to 1. The guard below
  // applies only if the scale holds that note, and an empty scale leaves it off.
  const double leading_tone = scale.empty() ? NAN : jsmath::js_rem12(scale[0] + 11);
  const bool guard = avoid_leading_tone && contains(scale, leading_tone);
  const Band band = band_of(&range);

  std::vector<double> collected;
  // Each source of pitches below goes through this one gate, so the leading tone, placement, band
  // and scale rules hold for all of them, and a pitch offered twice is kept once. An empty scale
  // lets any pitch class through.
  auto offer = [&](double p) {
    if (guard && pitch_class(p) == leading_tone) return;
    if (!passes_placement(p - melody, spacing, placement)) return;
    if (!band.contains(p)) return;
    if (!scale.empty() && !in_scale(scale, p)) return;
    if (!contains(collected, p)) collected.push_back(p);
  };

  for (const double interval : intervals) offer(melody + interval);

  // The intervals without direction or octave; the default list shrinks to 9, 8, 4, 3 and 0. The
  // walk after this offers those classes in any octave of the band, not just at the listed
  // distances.
  std::vector<double> classes;
  for (const double interval : intervals) {
    const double c = jsmath::js_rem12(std::fabs(interval));
    if (!contains(classes, c)) classes.push_back(c);
  }
  for_each_step(band.lo, band.hi, [&](double p) {
    if (contains(classes, interval_class(p, melody))) offer(p);
  });

  // Away from checkpoints, notes that are not consonant may join if they lie near the melody. With
  // the range 55 to 79, melody 72 and window 12, the walk covers 60 to 79. At a checkpoint the
  // choice stays with the consonant classes unless they give nothing.
  if (!is_checkpoint) {
    const double lo = jsmath::js_round(max_bound(range.min, melody - window));
    const double hi = jsmath::js_round(min_bound(range.max, melody + window));
    for_each_step(lo, hi, offer);
  }
  // Last resort: tries the whole range, dissonant notes included. The gate still applies, so the
  // result can remain empty.
  if (collected.empty()) for_each_step(range.min, range.max, offer);

  auto consonant_group = [&](double p) { return contains(classes, interval_class(p, melody)) ? 0 : 1; };
  // Consonant pitches come first, then the ones nearest the melody. Because the sort is stable,
  // two pitches equally far above and below stay in the order they were offered.
  std::stable_sort(collected.begin(), collected.end(), [&](double a, double b) {
    const int ga = consonant_group(a);
    const int gb = consonant_group(b);
    if (ga != gb) return ga < gb;
    return tsr::nan_last_less(std::fabs(a - melody), std::fabs(b - melody));
  });
  // Must follow the sort, so that the cut drops the dissonant and distant pitches first.
  if (collected.size() > kLineCandidateCap) collected.resize(kLineCandidateCap);

  std::vector<VoicingNode> out;
  out.reserve(collected.size());
  for (const double p : collected) out.push_back(interval_node(p, position));
  return out;
}

void interval_combinations(const std::vector<std::vector<double>>& per_voice, std::size_t voice,
                           std::vector<double>& current, std::vector<std::vector<double>>& out) {
  if (voice == per_voice.size()) {
    out.push_back(current);
    return;
  }
  // As in the chord search, the last voice's loop may run past the limit; the caller trims the
  // list.
  if (out.size() >= kIntervalCombinationLimit) return;
  for (const double b : per_voice[voice]) {
    // A new pitch is measured against all the voices above it, not just its neighbour, so the
    // whole voicing spans at most 12 semitones. Under {67, 60}, 57 fits with gaps of 10 and 3, but
    // 54 lies 13 below the top and is refused.
    const bool fits = std::all_of(current.begin(), current.end(), [b](double r) {
      const double gap = r - b;
      return b < r && gap >= 2 && gap <= 12;
    });
    if (!fits) continue;
    current.push_back(b);
    interval_combinations(per_voice, voice + 1, current, out);
    current.pop_back();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Chord symbols

std::optional<double> major_scale_degree(std::string_view symbol) {
  const SymbolEntry* e = find_symbol(symbol);
  // Unknown symbols and symbols that belong only to the other mode both give no value: "i" has no
  // major degree.
  if (e == nullptr || e->major_degree == kNone) return std::nullopt;
  return e->major_degree;
}

std::optional<double> minor_scale_degree(std::string_view symbol) {
  const SymbolEntry* e = find_symbol(symbol);
  if (e == nullptr || e->minor_degree == kNone) return std::nullopt;
  return e->minor_degree;
}

// The result keeps the order root, third, fifth, seventh and is not sorted; `inversion_of` and
// `matches_doubling_strategy` index into it. "V7" on tonic 2 has its root on 9 and gives {9, 1, 4,
// 7}.
std::vector<double> get_chord_pitch_classes(std::string_view symbol, bool is_minor, double tonic) {
  const ChordShape shape = chord_shape(symbol, is_minor);
  const double root = jsmath::js_rem12(tonic + shape.degree);
  std::vector<double> out;
  out.reserve(shape.intervals.size());
  for (const double interval : shape.intervals) out.push_back(jsmath::js_rem12(interval + root));
  return out;
}

ChordMetadata extract_chord_metadata(std::string_view symbol, bool is_minor, double tonic) {
  const ChordShape shape = chord_shape(symbol, is_minor);
  ChordMetadata md;
  // Uses the same shape as `get_chord_pitch_classes`, so the root agrees with the first pitch
  // class given there.
  md.chordRoot = pitch_class(jsmath::js_rem12(tonic + shape.degree));
  // Settled before the text is read, because the leading "b" of a symbol like "bIII" would pass
  // for lower case below and make the chord minor.
  if (shape.chromatic) {
    // The chromatic substitutes are major triads or dominant sevenths.
    const bool seventh = std::ranges::equal(shape.intervals, kDominantSeventh);
    md.chordQuality = seventh ? "dominant7" : "major";
    return md;
  }
  const bool lower = !symbol.empty() && !(symbol.front() >= 'A' && symbol.front() <= 'Z');
  const auto has = [symbol](std::string_view part) { return symbol.find(part) != std::string_view::npos; };
  if (has("\u00B0") || has("dim") || has("\u00F8")) {
    md.chordQuality = "diminished";
  } else if (has("+")) {
    md.chordQuality = "augmented";
  } else if (!symbol.empty() && symbol.back() == '7') {
    md.chordQuality = lower ? "minor" : (has("Maj7") ? "major" : "dominant7");
  } else {
    md.chordQuality = lower ? "minor" : "major";
  }
  return md;
}

// ---------------------------------------------------------------------------
// Chord voicings

std::vector<VoicingNode> generate_all_voicings(std::string_view symbol, std::span<const VoiceRange> voice_ranges,
                                               bool is_minor, double tonic, double voice_count, double position) {
  const std::vector<double> chord_pcs = get_chord_pitch_classes(symbol, is_minor, tonic);
  std::vector<std::vector<double>> candidates;
  // The count is a double, so 2.5 asks for three voices. Zero, negative or NaN asks for none and
  // yields a single voicing without pitches. Range 0 belongs to the highest voice, and asking for
  // more voices than there are ranges ends in a panic.
  for (std::size_t i = 0; static_cast<double>(i) < voice_count; ++i) {
    if (i >= voice_ranges.size()) missing_range(i);
    std::vector<double> pitches;
    for_each_step(voice_ranges[i].min, voice_ranges[i].max, [&](double m) {
      if (contains(chord_pcs, jsmath::js_rem12(m))) pitches.push_back(m);
    });
    candidates.push_back(std::move(pitches));
  }
  // If one voice has no chord tone in its range, no combination can be complete; leaving here
  // spares a search that would find nothing.
  for (const std::vector<double>& c : candidates) {
    if (c.empty()) return {};
  }

  std::vector<std::vector<double>> combinations;
  std::vector<double> current;
  generate_combinations(candidates, 0, current, combinations);

  std::vector<VoicingNode> nodes;
  for (std::vector<double>& combination : combinations) {
    if (!is_valid_voicing(combination)) continue;
    VoicingNode node;
    // The inversion has to be read before the next statement moves the pitches away.
    node.inversion = inversion_of(combination, chord_pcs);
    node.pitches = std::move(combination);
    node.chordSymbol = std::string(symbol);
    node.position = position;
    nodes.push_back(std::move(node));
  }
  return within_budget(std::move(nodes));
}

std::vector<VoicingNode> generate_diverse_voicings(std::string_view symbol, std::span<const VoiceRange> voice_ranges,
                                                   bool is_minor, double tonic, double voice_count, double position,
                                                   const std::optional<style_profiles::DiverseVoicingConfig>& config) {
  // Without a config, or with the field unset, the intensity is "moderate" and substitution is on.
  const std::string intensity = config && config->intensity ? *config->intensity : std::string("moderate");
  const bool enabled = config && config->enabled ? *config->enabled : true;

  std::vector<VoicingNode> out = generate_all_voicings(symbol, voice_ranges, is_minor, tonic, voice_count, position);
  for (VoicingNode& node : out) node.source = "primary";
  // With substitution off, the primary voicings are returned as generated, without the cut to 150
  // that only serves to make room.
  if (!enabled) return out;
  if (out.size() > kPrimaryBeforeSubstitutes) out.resize(kPrimaryBeforeSubstitutes);

  for (const std::string_view substitute : chord_substitutions::get_substitutions(symbol, is_minor, intensity)) {
    // Checked before a batch is added, so the list can pass the budget: 140 primary voicings with
    // full batches grow to 165, 190 and 215. The closing call to `within_budget` deals with that
    // surplus.
    if (out.size() >= kVoicingBudget) break;
    std::vector<VoicingNode> voicings =
        generate_all_voicings(substitute, voice_ranges, is_minor, tonic, voice_count, position);
    if (voicings.size() > kPerSubstitute) voicings.resize(kPerSubstitute);
    for (VoicingNode& node : voicings) {
      node.source = "substitution";
      // `chordSymbol` names the substitute actually voiced, while this field keeps the chord that
      // was asked for.
      node.originalChord = std::string(symbol);
      out.push_back(std::move(node));
    }
  }
  return within_budget(std::move(out));
}

namespace {

// Appends the voicing and its bass variants to `out`.
void append_bass_variants(std::vector<VoicingNode>& out, const VoicingNode& voicing,
                          const std::optional<std::string_view>& chord_quality, const VoiceRange& bass_range,
                          double chord_root) {
  // The given voicing always comes first, even when no variant follows. With fewer than two
  // pitches there is no upper voice to keep over a new bass.
  out.push_back(voicing);
  if (voicing.pitches.size() < 2) return;

  // Without a quality, neither this nor the next comparison matches, so the tones are those of a
  // major triad.
  const bool minor_third = chord_quality == "minor" || chord_quality == "diminished";
  const double fifth_above = chord_quality == "augmented" ? 8 : (chord_quality == "diminished" ? 6 : 7);
  const std::array<double, 3> tones = {chord_root, jsmath::js_rem12(chord_root + (minor_third ? 3 : 4)),
                                       jsmath::js_rem12(chord_root + fifth_above)};

  const std::span<const double> upper(voicing.pitches.data(), voicing.pitches.size() - 1);
  // Finds the lowest upper voice. A NaN among the upper voices makes the ceiling NaN; the test
  // against it below then fails for each tone and no variant is made.
  double ceiling = upper[0];
  for (const double p : upper) {
    if (std::isnan(p) || std::isnan(ceiling)) {
      ceiling = NAN;
    } else {
      ceiling = std::min(ceiling, p);
    }
  }
  const double bass = voicing.pitches.back();

  for (const double tone : tones) {
    for (int j = 1; j <= 5; ++j) {
      const double t = tone + 12.0 * j;
      // A new bass must lie strictly under the upper voices, differ from the present bass and fit
      // the range. For {67, 64, 48} with root 0, a major quality and the range 40 to 60, this
      // leaves 60, 40, 52, 43 and 55: 48 is the present bass, and 64 is not below the ceiling.
      if (!(t < ceiling) || t == bass || !(bass_range.min <= t && t <= bass_range.max)) continue;
      VoicingNode node;
      node.pitches.reserve(voicing.pitches.size());
      node.pitches.assign(upper.begin(), upper.end());
      node.pitches.push_back(t);
      node.chordSymbol = voicing.chordSymbol;
      node.position = voicing.position;
      node.chordRoot = chord_root;
      if (chord_quality) node.chordQuality = std::string(*chord_quality);
      // The distance of the bass above the root; adding 12 keeps it from going negative when the
      // root's pitch class is the higher one. With root 7 and a bass of 50, 2 - 7 + 12 gives 7,
      // the fifth, and so inversion 2.
      const double u = jsmath::js_rem12(jsmath::js_rem12(t) - chord_root + 12);
      node.inversion = (u == 6 || u == 7) ? 2 : ((u == 3 || u == 4) ? 1 : 0);
      out.push_back(std::move(node));
    }
  }
}

}  // namespace

std::vector<VoicingNode> generate_bass_variants(const VoicingNode& voicing,
                                                const std::optional<std::string_view>& chord_quality,
                                                const VoiceRange& bass_range, double chord_root) {
  std::vector<VoicingNode> out;
  append_bass_variants(out, voicing, chord_quality, bass_range, chord_root);
  return out;
}

std::vector<VoicingNode> expand_with_bass_variants(std::span<const VoicingNode> voicings,
                                                   const std::optional<std::string_view>& chord_quality,
                                                   const VoiceRange& bass_range, double chord_root,
                                                   double max_count) {
  std::vector<VoicingNode> out;
  // Room for every voicing with its bass variants (at most 15 each), up to
  // the first voicing that reaches the count.
  std::size_t room = voicings.size() * 16;
  // The comparisons also keep NaN, negative and huge counts away from the integer cast. One
  // voicing adds at most 16 entries and the loop stops once the count is reached, so for a count
  // of 100 the list ends at 115 or fewer.
  if (max_count >= 0 && max_count < static_cast<double>(room)) room = static_cast<std::size_t>(max_count) + 16;
  out.reserve(room);
  for (const VoicingNode& voicing : voicings) {
    append_bass_variants(out, voicing, chord_quality, bass_range, chord_root);
    if (static_cast<double>(out.size()) >= max_count) break;
  }
  // An array-slice end: truncated toward zero, NaN 0, negative from the end.
  const double length = static_cast<double>(out.size());
  double end = std::isnan(max_count) ? 0 : std::trunc(max_count);
  if (end < 0) end = std::max(length + end, 0.0);
  // The count may exceed what was produced, and without this clamp the resize would pad the list
  // with empty nodes.
  end = std::min(end, length);
  out.resize(static_cast<std::size_t>(end));
  return out;
}

// ---------------------------------------------------------------------------
// Filters against the melody

namespace {

// Indices 0 to n - 1.
std::vector<std::size_t> all_indices(std::size_t n) {
  std::vector<std::size_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

// The indices of the voicings that pass, in order.
template <class Pass>
std::vector<std::size_t> indices_where(std::span<const VoicingNode> voicings, Pass&& pass) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < voicings.size(); ++i) {
    if (pass(voicings[i])) out.push_back(i);
  }
  return out;
}

// Copies of the voicings at the indices, in order.
std::vector<VoicingNode> picked(std::span<const VoicingNode> voicings, std::span<const std::size_t> indices) {
  std::vector<VoicingNode> out;
  out.reserve(indices.size());
  for (const std::size_t i : indices) out.push_back(voicings[i]);
  return out;
}

}  // namespace

// Returns ascending indices, and never an empty list for non-empty input, since each stage falls
// back to a milder one. The first voicing decides whether the group is treated as single-voice.
std::vector<std::size_t> octave_doubling_kept(std::span<const VoicingNode> voicings, double melody_pitch) {
  const double melody_pc = pitch_class(melody_pitch);
  auto doublings = [&](const VoicingNode& v) {
    return static_cast<std::size_t>(std::count_if(v.pitches.begin(), v.pitches.end(), [&](double p) {
      // A voice in unison with the melody is not a doubling; only the same note in another octave
      // counts.
      return p != melody_pitch && pitch_class(p) == melody_pc;
    }));
  };
  if (!voicings.empty() && voicings.front().pitches.size() == 1) {
    std::vector<std::size_t> kept = indices_where(voicings, [&](const VoicingNode& v) { return doublings(v) == 0; });
    if (kept.empty()) return all_indices(voicings.size());
    return kept;
  }
  std::vector<std::size_t> strict = indices_where(voicings, [&](const VoicingNode& v) { return doublings(v) <= 1; });
  // The strict result needs at least 3 voicings and a fifth of the input: 8 out of 40, but 3 out
  // of 10. Inputs of one or two voicings can never meet it and go on to the looser test.
  if (static_cast<double>(strict.size()) >= std::max(3.0, 0.2 * static_cast<double>(voicings.size()))) {
    return strict;
  }
  // Drops only voicings made up entirely of melody doublings. If that removes nothing or
  // everything, the full list is returned.
  std::vector<std::size_t> loose =
      indices_where(voicings, [&](const VoicingNode& v) { return doublings(v) < v.pitches.size(); });
  if (!loose.empty() && loose.size() < voicings.size()) return loose;
  return all_indices(voicings.size());
}

std::vector<std::size_t> melody_dissonance_kept(std::span<const VoicingNode> voicings, double melody_pitch) {
  std::vector<std::size_t> kept = indices_where(voicings, [&](const VoicingNode& v) {
    return !std::any_of(v.pitches.begin(), v.pitches.end(), [&](double p) {
      // Refuses semitones and major sevenths against the melody, in any octave: 59 and 61 against
      // 60 give 1, and 49 gives 11.
      const double ic = interval_class(p, melody_pitch);
      return ic == 1 || ic == 11;
    });
  });
  const bool single = !voicings.empty() && voicings.front().pitches.size() == 1;
  // A single voice needs one survivor, a larger voicing at least three; otherwise the filter is
  // dropped and the dissonant voicings stay in.
  if (single ? !kept.empty() : kept.size() > 2) return kept;
  return all_indices(voicings.size());
}

// Unlike the two filters above, this has no fallback: the result is empty when each voicing holds
// a fifth, and callers must expect that. Direction does not matter, so 60 and 74 both give 7
// against 67.
std::vector<std::size_t> melody_perfect_fifths_kept(std::span<const VoicingNode> voicings, double melody_pitch) {
  return indices_where(voicings, [&](const VoicingNode& v) {
    return !std::any_of(v.pitches.begin(), v.pitches.end(),
                        [&](double p) { return interval_class(p, melody_pitch) == 7; });
  });
}

// This and the next two functions copy the surviving voicings and leave the input as it was;
// pairing the index functions with `keep_only` moves them instead.
std::vector<VoicingNode> filter_octave_doublings(std::span<const VoicingNode> voicings, double melody_pitch) {
  return picked(voicings, octave_doubling_kept(voicings, melody_pitch));
}

std::vector<VoicingNode> filter_melody_dissonance(std::span<const VoicingNode> voicings, double melody_pitch) {
  return picked(voicings, melody_dissonance_kept(voicings, melody_pitch));
}

std::vector<VoicingNode> filter_melody_perfect_fifths(std::span<const VoicingNode> voicings, double melody_pitch) {
  return picked(voicings, melody_perfect_fifths_kept(voicings, melody_pitch));
}

// Needs ascending indices without repeats, all within the list. Then kept[k] is never below k, and
// a move never reads a slot that was already overwritten: {1, 3} moves entry 1 to 0 and entry 3 to
// 1, then erases from 2 on.
void keep_only(std::vector<VoicingNode>& voicings, std::span<const std::size_t> kept) {
  if (kept.size() == voicings.size()) return;  // ascending indices: all of them
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (kept[k] != k) voicings[k] = std::move(voicings[kept[k]]);
  }
  voicings.erase(voicings.begin() + static_cast<std::ptrdiff_t>(kept.size()), voicings.end());
}

bool matches_doubling_strategy(const VoicingNode& voicing, std::span<const double> chord_pitch_classes,
                               std::string_view strategy) {
  if (strategy == "any") return true;
  // A chord with fewer than three tones passes whatever the strategy, even an unknown one; with a
  // full chord an unknown strategy fails.
  if (chord_pitch_classes.size() < 3) return true;
  std::size_t index = 0;
  if (strategy == "root") {
    index = 0;
  } else if (strategy == "third") {
    index = 1;
  } else if (strategy == "fifth") {
    index = 2;
  } else {
    return false;
  }
  // Picks the chord member by position, so the pitch classes must come in the order root, third,
  // fifth. For {0, 4, 7} and "third", the pitches 76, 64 and 60 hold the class 4 twice and match.
  const double target = chord_pitch_classes[index];
  const auto count = std::count_if(voicing.pitches.begin(), voicing.pitches.end(),
                                   [target](double p) { return pitch_class(p) == target; });
  return count >= 2;
}

// ---------------------------------------------------------------------------
// Melodic-line and interval voicings

VoicingNode interval_node(double pitch, double position) { return combination_node({pitch}, position); }

std::vector<VoicingNode> generate_melodic_line_voicings(std::span<const double> scale_pitch_classes,
                                                        std::span<const VoiceRange> voice_ranges, bool is_checkpoint,
                                                        double melody_pitch, double position, double voice_count,
                                                        const std::optional<style_profiles::MelodicLineConfig>& config,
                                                        bool avoid_leading_tone) {
  // A view, not a copy: it points into the caller's config or at the static default list, both of
  // which outlive this call.
  const std::span<const double> intervals = config && config->consonantIntervals
                                                ? std::span<const double>(*config->consonantIntervals)
                                                : std::span<const double>(kDefaultConsonantIntervals);
  const double spacing = config && config->minMelodySpacing ? *config->minMelodySpacing : 2;
  const double window = config && config->melodicWindow ? *config->melodicWindow : 12;
  const std::string_view placement = config && config->placement ? std::string_view(*config->placement) : "either";

  // With several voices, only spacing and placement carry over, applied to the intervals
  // themselves because they already are distances from the melody. The checkpoint flag, the window
  // and the leading-tone guard affect the single line only.
  if (voice_count > 1) {
    std::vector<double> placed;
    for (const double interval : intervals) {
      if (passes_placement(interval, spacing, placement)) placed.push_back(interval);
    }
    return generate_melody_interval_voicings(scale_pitch_classes, placed, voice_ranges, melody_pitch, position,
                                             voice_count);
  }
  if (voice_ranges.empty()) tsr::panic("internal error: no voice range for the melodic-line voice");
  return single_melodic_line_voice(scale_pitch_classes, voice_ranges[0], is_checkpoint, melody_pitch, position,
                                   intervals, spacing, window, placement, avoid_leading_tone);
}

std::vector<VoicingNode> generate_melody_interval_voicings(std::span<const double> scale_pitch_classes,
                                                           std::span<const double> intervals,
                                                           std::span<const VoiceRange> voice_ranges,
                                                           double melody_pitch, double position, double voice_count) {
  const std::optional<VoiceRange> first =
      voice_ranges.empty() ? std::nullopt : std::optional<VoiceRange>(voice_ranges[0]);
  // A single voice needs no combining; the same function also serves as the fallback when some
  // voice finds no pitch.
  if (voice_count == 1) {
    return generate_single_voice_interval_candidates(scale_pitch_classes, intervals, first, melody_pitch, position);
  }

  std::vector<std::vector<double>> per_voice;
  for (std::size_t v = 0; static_cast<double>(v) < voice_count; ++v) {
    if (voice_ranges.empty()) missing_range(v);
    // Voices beyond the given ranges share the first voice's range.
    const Band band = band_of(v < voice_ranges.size() ? &voice_ranges[v] : &voice_ranges[0]);
    // Each further voice aims 3 semitones lower with the same intervals. For a melody of 72 and
    // the intervals -3 and -4, the first voice tries 69 and 68, the second 66 and 65.
    const double shift = 3.0 * static_cast<double>(v);
    std::vector<double> pitches;
    for (const double interval : intervals) {
      const double p = melody_pitch + (interval - shift);
      // The melody's own pitch is left out, and so is any pitch outside the scale; an empty scale
      // therefore leaves no candidates, unlike in the single melodic line.
      if (band.contains(p) && in_scale(scale_pitch_classes, p) && p != melody_pitch) pitches.push_back(p);
    }
    // One voice without candidates decides the result, so stop at the first.
    if (pitches.empty()) {
      return generate_single_voice_interval_candidates(scale_pitch_classes, intervals, first, melody_pitch,
                                                       position);
    }
    per_voice.push_back(std::move(pitches));
  }

  std::vector<std::vector<double>> combinations = generate_interval_combinations(per_voice);
  // The search can overshoot its limit while finishing the last voice, so the exact cap is set
  // here. If no pitches fit together the result is empty, without the single-voice fallback.
  if (combinations.size() > kIntervalCombinationLimit) combinations.resize(kIntervalCombinationLimit);
  std::vector<VoicingNode> out;
  out.reserve(combinations.size());
  for (std::vector<double>& c : combinations) out.push_back(combination_node(std::move(c), position));
  return out;
}

std::vector<VoicingNode> generate_single_voice_interval_candidates(std::span<const double> scale_pitch_classes,
                                                                   std::span<const double> intervals,
                                                                   const std::optional<VoiceRange>& range,
                                                                   double melody_pitch, double position) {
  // Without a range, the plain band from 40 to 84 applies. Results follow the order of the
  // intervals and are not sorted by distance.
  const Band band = band_of(range ? &*range : nullptr);
  std::vector<VoicingNode> out;
  for (const double interval : intervals) {
    const double p = melody_pitch + interval;
    if (band.contains(p) && in_scale(scale_pitch_classes, p) && p != melody_pitch) {
      out.push_back(interval_node(p, position));
    }
  }
  return out;
}

// Starts the search with nothing placed. The lists must run from the highest voice down, since a
// pitch is accepted only below those already chosen. An empty input gives one empty combination,
// while a voice with an empty list gives none.
std::vector<std::vector<double>> generate_interval_combinations(const std::vector<std::vector<double>>& per_voice) {
  std::vector<std::vector<double>> out;
  std::vector<double> current;
  interval_combinations(per_voice, 0, current, out);
  return out;
}

}  // namespace harmony_core::engine::voicing_generator
