/*
 * Turns one stack of sounding pitches into flags, pair facts, counts and a best-fit chord name.
 * The analysis first settles the intended chord and scale, then describes each tone against the
 * melody, then pairs the tones, and last feeds the stack's classes to the recogniser with the
 * intended chord as support. The recogniser tries each present class as the root of each template
 * row, scores by counts, and builds lists for the winner alone. It counts with bit masks when the
 * present classes are whole numbers and with exact double comparison otherwise. Nothing mutable is
 * shared between calls; the one static is a constant template table.
 */
#include "analysis/vertical_sonority_microscope.hpp"

#include "analysis/converters.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "adapter/output_adapter_ranking.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::vertical_sonority_microscope {

namespace {

// The inner remainder keeps the sign of x, so 12 is added and the remainder taken again: -1 gives
// 11, and -12 gives 0 rather than 12.
double normalize_pc(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }

// Equality is exact, so 4.5 does not match 4, and a NaN is never found, not even in a list that
// holds one.
bool contains(const std::vector<double>& list, double value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_one_of(double value, std::initializer_list<double> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Ascending stable sort. Sorting two or more values compares each of them, so
// a NaN among them can never be ordered: that is a broken invariant.
void sort_pcs(std::vector<double>& pcs) {
  // A lone NaN passes, since a one-element list needs no comparison; callers can still receive it.
  if (pcs.size() >= 2 && std::any_of(pcs.begin(), pcs.end(), [](double x) { return std::isnan(x); }))
    tsr::panic("finite pcs");
  // The lists are a few classes long: sorted in place, where std::stable_sort
  // would take a buffer from the heap on every call.
  output_adapter_ranking::stable_sort_few_by_key_nan_last(pcs, [](double x) { return x; });
}

// Intervals are semitones above the root, with the root's own 0 first. A row may hold four at
// most, because the recogniser's fractional path keeps its tones in arrays of four and panics on
// more.
struct ChordTemplate {
  std::string_view quality;
  std::string_view suffix;
  std::vector<double> intervals;
};

// Row order is the search order and decides ties.
const std::array<ChordTemplate, 10>& chord_templates() {
  // Static storage matters beyond speed: candidates keep a pointer to their row until the chord is
  // built.
  static const std::array<ChordTemplate, 10> rows{{
      {"dominant7", "7", {0, 4, 7, 10}},
      {"major7", "maj7", {0, 4, 7, 11}},
      {"minor7", "m7", {0, 3, 7, 10}},
      {"major", "", {0, 4, 7}},
      {"minor", "m", {0, 3, 7}},
      {"diminished", "dim", {0, 3, 6}},
      {"augmented", "aug", {0, 4, 8}},
      {"sus2", "sus2", {0, 2, 7}},
      {"sus4", "sus4", {0, 5, 7}},
      {"power", "5", {0, 7}},
  }};
  return rows;
}

// The sharps-only name of a root pitch class 0 to 11; "undefined" otherwise.
std::string root_name(double root_pc) {
  // Written as a negated range test so that a NaN, which fails both comparisons, is rejected
  // before the converter is called.
  if (!(root_pc >= 0 && root_pc <= 11)) return "undefined";
  const auto name = converters::pitch_class_to_note_name(root_pc);
  return name ? std::string(*name) : std::string("undefined");
}

// Extras 2, 5 or 9 semitones above the root get a label; others leave no trace in the symbol and
// show up only in the list of extras.
std::string chord_symbol(const std::string& name, std::string_view suffix, double root,
                         const std::vector<double>& extra) {
  std::string symbol = name + std::string(suffix);
  std::vector<std::string_view> labels;
  // Labels follow the order of the extras, which is by pitch class and not by interval: root 7
  // with extras 0 and 9 gives "(add11,add9)", as 0 lies 5 above the root and 9 lies 2 above it.
  for (double pc : extra) {
    const double interval = normalize_pc(pc - root);
    std::string_view label;
    if (interval == 2) label = "add9";
    else if (interval == 5) label = "add11";
    else if (interval == 9) label = "add6";
    else continue;
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
  }
  if (labels.empty()) return symbol;
  symbol += "(";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) symbol += ",";
    symbol += labels[i];
  }
  symbol += ")";
  return symbol;
}

// The intended chord's intervals for a quality name (exact, case-sensitive);
// an unknown name is a major triad.
std::vector<double> quality_intervals(std::string_view quality) {
  // These intervals repeat those of the template rows with the same names, so a change to one
  // table has to be made in the other. An empty name also ends at the major triad.
  if (quality == "minor") return {0, 3, 7};
  if (quality == "diminished") return {0, 3, 6};
  if (quality == "augmented") return {0, 4, 8};
  if (quality == "dominant7") return {0, 4, 7, 10};
  if (quality == "major7") return {0, 4, 7, 11};
  if (quality == "minor7") return {0, 3, 7, 10};
  if (quality == "sus2") return {0, 2, 7};
  if (quality == "sus4") return {0, 5, 7};
  if (quality == "power") return {0, 7};
  return {0, 4, 7};
}

// The semitones from the root to the tone that tells the quality apart. Case is ignored here,
// unlike in quality_intervals; "power" has no such tone and gives none, as does an unknown name.
std::optional<double> identity_offset(std::string_view quality) {
  std::string lower(quality);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (lower == "sus2") return 2;
  if (lower == "sus4") return 5;
  if (lower == "major" || lower == "major7" || lower == "dominant7" || lower == "augmented") return 4;
  if (lower == "minor" || lower == "minor7" || lower == "diminished") return 3;
  return std::nullopt;
}

// The bit of a whole pitch class 0 to 11; none for any other value.
std::optional<std::uint16_t> integral_class_bit(double pc) {
  // The range test has to come before the cast, since converting a NaN or an out-of-range double
  // to unsigned is undefined. A fraction is caught after it: 4.5 becomes 4, which differs from
  // 4.5.
  if (!(pc >= 0 && pc < 12)) return std::nullopt;
  const auto k = static_cast<unsigned>(pc);
  if (static_cast<double>(k) != pc) return std::nullopt;
  return static_cast<std::uint16_t>(1u << k);
}

// The bits of classes that are all whole pitch classes 0 to 11; none when
// one of them is not.
std::optional<std::uint16_t> integral_class_mask(const std::vector<double>& pcs) {
  // An empty list gives a mask of 0, which is not the same as none.
  std::uint16_t mask = 0;
  for (const double pc : pcs) {
    const auto bit = integral_class_bit(pc);
    if (!bit) return std::nullopt;
    mask = static_cast<std::uint16_t>(mask | *bit);
  }
  return mask;
}

}  // namespace

// {12, 0, -5} becomes {0, 7}. As a NaN equals nothing, each NaN in the input is kept as a separate
// entry.
std::vector<double> dedup_normalized(const std::vector<double>& values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values) {
    const double pc = normalize_pc(v);
    if (!contains(out, pc)) out.push_back(pc);
  }
  return out;
}

std::vector<double> unique_pitch_classes(const std::vector<double>& values) {
  std::vector<double> out = dedup_normalized(values);
  sort_pcs(out);
  return out;
}

// The order comes from the sorted a. The list b is only searched and never sorted, so a NaN in b
// matches nothing and does not panic, while one among two or more classes of a does.
std::vector<double> intersect_pitch_classes(const std::vector<double>& a, const std::vector<double>& b) {
  const std::vector<double> bs = dedup_normalized(b);
  std::vector<double> out;
  for (double pc : unique_pitch_classes(a)) {
    if (contains(bs, pc)) out.push_back(pc);
  }
  return out;
}

std::vector<double> difference_pitch_classes(const std::vector<double>& a, const std::vector<double>& b) {
  const std::vector<double> bs = dedup_normalized(b);
  std::vector<double> out;
  for (double pc : unique_pitch_classes(a)) {
    if (!contains(bs, pc)) out.push_back(pc);
  }
  return out;
}

namespace {

// A row from a root, scored from counts alone.
struct Candidate {
  // The root is one of the present classes, already normalised.
  double root = 0;
  const ChordTemplate* row = nullptr;
  double score = 0;
  double confidence = 0;
};

// The chord of the winning row over the present classes, its lists built
// with the set helpers; none without a winner.
std::optional<RecognizedChord> finish_recognized_chord(const std::vector<double>& present,
                                                       const std::optional<Candidate>& best) {
  if (!best) return std::nullopt;
  const double root = best->root;
  const ChordTemplate* row = best->row;
  std::vector<double> best_tones;
  best_tones.reserve(row->intervals.size());
  // Tones wrap past the octave but stay in template order: a minor row on root 9 gives 9, 0, 4.
  for (double interval : row->intervals) best_tones.push_back(normalize_pc(root + interval));
  std::vector<double> best_matched = intersect_pitch_classes(present, best_tones);
  std::vector<double> best_missing = difference_pitch_classes(best_tones, present);
  std::vector<double> best_extra = difference_pitch_classes(present, best_tones);

  RecognizedChord chord;
  chord.rootPitchClass = root;
  chord.rootName = root_name(root);
  chord.quality = std::string(row->quality);
  chord.symbol = chord_symbol(chord.rootName, row->suffix, root, best_extra);
  chord.pitchClasses = std::move(best_tones);
  chord.matchedPitchClasses = std::move(best_matched);
  chord.missingPitchClasses = std::move(best_missing);
  chord.extraPitchClasses = std::move(best_extra);
  chord.confidence = best->confidence;
  return chord;
}

}  // namespace

// The root must itself be sounding, so a chord whose root is left out is named from another of its
// tones.
std::optional<RecognizedChord> recognize_chord_from_pitch_classes(const std::vector<double>& pitch_classes,
                                                                  const std::vector<double>& support_pitch_classes) {
  const std::vector<double> present = unique_pitch_classes(pitch_classes);
  if (present.empty()) return std::nullopt;
  // Duplicates in the support list fold here, so a doubled chord tone earns its bonus once.
  const std::vector<double> support = unique_pitch_classes(support_pitch_classes);

  // Rows are scored from counts alone; only the winner's lists are built.
  std::optional<Candidate> best;
  // Both counting paths end here. Present classes 0, 4, 7 without support score 12 * 3 = 36 for
  // the major row on 0, with confidence 3 / 3, while dominant7 on 0 lacks one tone and scores 36 -
  // 8 = 28.
  const auto consider = [&](double root, const ChordTemplate& row, std::size_t matched_n, std::size_t missing_n,
                            std::size_t extra_n, std::size_t supported) {
    const double n_matched = static_cast<double>(matched_n);
    const double n_extra = static_cast<double>(extra_n);
    const double size = static_cast<double>(row.intervals.size());
    const double score = 3 * static_cast<double>(supported) + 12 * n_matched -
                         8 * static_cast<double>(missing_n) - 4 * n_extra;
    const double divisor = n_extra + size;
    const double confidence = divisor == 0 ? 0 : n_matched / divisor;
    // Strict comparisons let the earlier candidate win a full tie. For classes 0, 2, 4, 7 without
    // support, major and sus2 on 0 both score 36 - 4 = 32 with confidence 3 / 4, and major stays
    // because its row comes first.
    if (!best || score > best->score || (score == best->score && confidence > best->confidence)) {
      best = Candidate{root, &row, score, confidence};
    }
  };
  // The scoring is shared but the counting is not: a change to what counts as matched, missing,
  // extra or supported must be made in both paths.
  if (const auto present_mask = integral_class_mask(present)) {
    // Whole classes: a row's tones from a whole root are whole classes too,
    // distinct and normalised once and for all, so every count is a count of
    // bits. A support class that is not whole equals no tone.
    std::uint16_t support_mask = 0;
    for (const double pc : support)
      if (const auto bit = integral_class_bit(pc)) support_mask = static_cast<std::uint16_t>(support_mask | *bit);
    const auto bits = [](unsigned x) { return static_cast<std::size_t>(std::popcount(x)); };
    const std::size_t present_n = bits(*present_mask);
    for (double root : present) {
      const auto r = static_cast<unsigned>(root);
      for (const ChordTemplate& row : chord_templates()) {
        unsigned tone_mask = 0;
        // The modulo wraps a tone into the twelve bits: root 9 with interval 4 sets bit 13 % 12 =
        // 1.
        for (const double interval : row.intervals) tone_mask |= 1u << ((r + static_cast<unsigned>(interval)) % 12);
        const std::size_t matched_n = bits(tone_mask & *present_mask);
        // The root always matches itself, so a row needs at least one further tone. Two are
        // enough: classes 0 and 1 fit major7 on root 1 with score 24 - 16 = 8 and confidence 2 /
        // 4.
        if (matched_n < std::min<std::size_t>(row.intervals.size(), 2)) continue;
        // The complement also sets the bits above 11, which the mask of tones clears again.
        consider(root, row, matched_n, bits(tone_mask & ~unsigned{*present_mask}), present_n - matched_n,
                 bits(tone_mask & support_mask));
      }
    }
    return finish_recognized_chord(present, best);
  }
  // What the set helpers below would compute from `present` on every row.
  const std::vector<double> present_listed = unique_pitch_classes(present);
  // Kept apart from the sorted list because it stands in for the second argument of the set
  // helpers, which is deduplicated but not sorted.
  const std::vector<double> present_set = dedup_normalized(present);
  std::array<double, 4> tones{};
  std::array<double, 4> tone_set{};
  for (double root : present) {
    for (const ChordTemplate& row : chord_templates()) {
      const std::size_t size_n = row.intervals.size();
      // Guards the fixed arrays below against a longer template row.
      if (size_n > tones.size()) tsr::panic("chord row size");
      std::size_t set_n = 0;
      for (std::size_t i = 0; i < size_n; ++i) {
        tones[i] = normalize_pc(root + row.intervals[i]);
        // Normalised a second time, as the set helpers do with their arguments, so that these
        // counts agree with the lists built for the winner.
        const double pc = normalize_pc(tones[i]);
        if (std::find(tone_set.begin(), tone_set.begin() + static_cast<std::ptrdiff_t>(set_n), pc) ==
            tone_set.begin() + static_cast<std::ptrdiff_t>(set_n))
          tone_set[set_n++] = pc;
      }
      const auto in_tone_set = [&](double pc) {
        return std::find(tone_set.begin(), tone_set.begin() + static_cast<std::ptrdiff_t>(set_n), pc) !=
               tone_set.begin() + static_cast<std::ptrdiff_t>(set_n);
      };
      // A lone NaN class ends here: its tones are NaN and equal nothing, so every row has 0
      // matches, is skipped, and the result is none.
      const auto matched_n =
          static_cast<std::size_t>(std::count_if(present_listed.begin(), present_listed.end(), in_tone_set));
      if (matched_n < std::min<std::size_t>(size_n, 2)) continue;
      // The tones' own distinct classes are sorted before use, which refuses a NaN among two or more.
      if (set_n >= 2 && std::any_of(tone_set.begin(), tone_set.begin() + static_cast<std::ptrdiff_t>(set_n),
                                    [](double x) { return std::isnan(x); }))
        tsr::panic("finite pcs");
      const auto missing_n = static_cast<std::size_t>(
          std::count_if(tone_set.begin(), tone_set.begin() + static_cast<std::ptrdiff_t>(set_n),
                        [&](double pc) { return !contains(present_set, pc); }));
      const std::size_t extra_n = present_listed.size() - matched_n;
      // Counts over the row's tones as first normalised, matching how support is compared, and not
      // over the deduplicated set.
      const auto supported = std::count_if(tones.begin(), tones.begin() + static_cast<std::ptrdiff_t>(size_n),
                                           [&](double pc) { return contains(support, pc); });
      consider(root, row, matched_n, missing_n, extra_n, static_cast<std::size_t>(supported));
    }
  }
  return finish_recognized_chord(present, best);
}

std::optional<double> resolve_chord_identity_support_pitch_class(bool enabled, std::optional<std::string_view> quality,
                                                                 const std::vector<double>& pitch_classes,
                                                                 double root) {
  if (!enabled) return std::nullopt;
  const std::vector<double> pcs = dedup_normalized(pitch_classes);
  // A missing or unknown quality, or "power", leaves this empty and goes straight to the fallback.
  const std::optional<double> preferred = quality ? identity_offset(*quality) : std::nullopt;
  if (preferred) {
    const double candidate = normalize_pc(root + *preferred);
    if (contains(pcs, candidate)) return candidate;
  }
  // Also reached when the preferred tone is absent: "minor" on root 0 with classes 0, 4, 7 finds
  // no 3 and returns 4. With classes 0 and 7 alone nothing fits.
  for (double offset : {4.0, 3.0, 2.0, 5.0}) {
    const double candidate = normalize_pc(root + offset);
    if (contains(pcs, candidate)) return candidate;
  }
  return std::nullopt;
}

// The steps depend on each other: chord and scale come before the tone flags, all tones before the
// pairs, and the stack's classes before recognition.
VerticalSonorityAnalysis analyze_vertical_sonority(const VerticalSonorityInput& input) {
  VerticalSonorityAnalysis a;
  const double m = input.melodyPitch;
  const double mp = normalize_pc(m);
  a.melodyPitch = m;
  a.melodyPitchClass = mp;
  a.scalePitchClasses = dedup_normalized(input.scalePitchClasses);
  a.isMinorKeyContext = input.isMinorKeyContext;

  // Intended chord: explicit pitch classes (duplicates kept), else the
  // quality's intervals from the root, else none.
  if (input.chordPitchClasses && !input.chordPitchClasses->empty()) {
    for (double pc : *input.chordPitchClasses) a.chordPitchClasses.push_back(normalize_pc(pc));
    // Without an explicit root the first listed class is taken, so the order of the list matters:
    // 4, 7, 0 gives root 4. An explicit root need not be in the list.
    a.intendedChordRootPc = input.chordRoot ? normalize_pc(*input.chordRoot) : a.chordPitchClasses.front();
  } else if (input.chordRoot) {
    // Reached only when the class list is absent or empty, so explicit classes win over root and
    // quality.
    const std::string_view quality = input.chordQuality ? std::string_view(*input.chordQuality) : "major";
    for (double interval : quality_intervals(quality)) a.chordPitchClasses.push_back(normalize_pc(*input.chordRoot + interval));
    a.intendedChordRootPc = normalize_pc(*input.chordRoot);
  }
  // An empty quality is stored as absent. A non-empty one is kept as given, even when it is
  // unknown or there is no chord to go with it.
  if (input.chordQuality && !input.chordQuality->empty()) a.intendedChordQuality = input.chordQuality;

  // References into the result, so both lists must be final by now; the flags below read them.
  const std::vector<double>& chord = a.chordPitchClasses;
  const std::vector<double>& scale = a.scalePitchClasses;

  const std::size_t stack_size = input.harmonyPitches.size() + 1;
  a.harmonyTones.reserve(input.harmonyPitches.size());
  a.stackTones.reserve(stack_size);
  // One entry per unordered pair: a melody with three harmony voices makes 4 * 3 / 2 = 6. The
  // stack holds at least the melody, so the subtraction cannot wrap.
  a.pairAnalyses.reserve(stack_size * (stack_size - 1) / 2);

  VerticalSonorityToneAnalysis melody;
  // Harmony voices count from 0, so -1 cannot collide with one. The flags relative to the melody
  // keep their false defaults.
  melody.voiceIndex = -1;
  melody.role = SonorityRole::Melody;
  melody.pitch = m;
  melody.pitchClass = mp;
  melody.isChordTone = contains(chord, mp);
  melody.isScaleTone = contains(scale, mp);
  a.stackTones.push_back(melody);

  for (std::size_t k = 0; k < input.harmonyPitches.size(); ++k) {
    const double h = input.harmonyPitches[k];
    VerticalSonorityToneAnalysis t;
    t.voiceIndex = static_cast<double>(k);
    t.role = SonorityRole::Harmony;
    t.pitch = h;
    t.pitchClass = normalize_pc(h);
    // The interval is measured upward from the melody and wrapped, while the gap keeps its sign:
    // harmony 70 under melody 72 has interval 10 and gap 2.
    t.intervalFromMelody = normalize_pc(h - m);
    t.gapFromMelody = m - h;
    t.isBelowMelody = h < m;
    t.isChordTone = contains(chord, t.pitchClass);
    t.isScaleTone = contains(scale, t.pitchClass);
    // An exact match on whole semitones, so a fractional interval is never dissonant. Direction
    // matters, as 5 is in the set and 7 is not.
    t.isDissonantAgainstMelody = is_one_of(t.intervalFromMelody, {1, 2, 5, 6, 10, 11});
    // With no intended chord no tone is a chord tone, so every dissonant tone counts as
    // unsupported.
    t.isUnsupportedDissonance = t.isDissonantAgainstMelody && !t.isChordTone;
    // A unison is not close and a full octave below still is.
    t.isCloseUnderMelody = h < m && m - h <= 12;
    a.harmonyTones.push_back(t);
    a.stackTones.push_back(t);
  }

  const auto& stack = a.stackTones;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    for (std::size_t j = i + 1; j < stack.size(); ++j) {
      // Equal pitches keep the earlier tone as the lower one.
      const bool swap = stack[j].pitch < stack[i].pitch;
      // Ordered by pitch and not by voice, so the melody becomes the lower tone when a harmony
      // voice crosses above it.
      const VerticalSonorityToneAnalysis& lower = swap ? stack[j] : stack[i];
      const VerticalSonorityToneAnalysis& upper = swap ? stack[i] : stack[j];
      VerticalSonorityPairAnalysis p;
      p.lowerVoiceIndex = lower.voiceIndex;
      p.lowerRole = lower.role;
      p.lowerPitch = lower.pitch;
      p.upperVoiceIndex = upper.voiceIndex;
      p.upperRole = upper.role;
      p.upperPitch = upper.pitch;
      p.semitoneDistance = upper.pitch - lower.pitch;
      p.intervalClass = normalize_pc(p.semitoneDistance);
      p.involvesMelody = lower.role == SonorityRole::Melody || upper.role == SonorityRole::Melody;
      p.harmonyOnly = lower.role == SonorityRole::Harmony && upper.role == SonorityRole::Harmony;
      // Sevenths and compound seconds count too: a distance of 13 has class 1. Classes 2 and 10
      // are second-like without being severe, and 6 is severe without being second-like.
      p.isSecondLike = is_one_of(p.intervalClass, {1, 2, 10, 11});
      p.isSevere = is_one_of(p.intervalClass, {1, 6, 11});
      // The distance limit is on the real span, not the class: 48 with 62 spans 14, class 2, and
      // is flagged, while 48 with 66 has class 6 but spans 18 and is not.
      p.lowRegisterMudRisk =
          p.lowerPitch <= 53 && p.semitoneDistance <= 14 && is_one_of(p.intervalClass, {1, 2, 6, 10, 11});
      a.pairAnalyses.push_back(p);
    }
  }

  std::vector<double> stack_pcs;
  stack_pcs.reserve(stack.size());
  for (const auto& t : stack) stack_pcs.push_back(t.pitchClass);
  // A NaN pitch in a stack of two or more tones panics in this sort.
  a.stackPitchClasses = unique_pitch_classes(stack_pcs);
  a.melodyInScale = contains(scale, mp);
  // Support can change the winner: for a stack of 0, 2, 4, 7 with intended classes 0, 2, 7, sus2
  // on 0 rises from 32 to 41 and major only to 38.
  a.recognizedChord = recognize_chord_from_pitch_classes(a.stackPitchClasses, chord);

  for (const auto& t : a.harmonyTones) {
    if (t.isUnsupportedDissonance) a.unsupportedDissonantCount += 1;
    // Dissonance is not required here, so a consonant tone outside the chord counts, and one tone
    // can raise both counters.
    if (t.isCloseUnderMelody && !t.isChordTone) a.unsupportedCloseCount += 1;
  }
  // The counts overlap: a low pair one semitone apart raises all three.
  for (const auto& p : a.pairAnalyses) {
    if (p.isSecondLike) a.secondLikePairCount += 1;
    if (p.isSevere) a.severePairCount += 1;
    if (p.lowRegisterMudRisk) a.lowRegisterMudPairCount += 1;
  }
  return a;
}

}  // namespace harmony_core::engine::vertical_sonority_microscope

namespace tsr::json {

}  // namespace tsr::json
