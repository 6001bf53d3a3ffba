/*
 * Checks the analysis of one vertical stack of pitches, from the pitch-class set helpers up to the
 * full analysis and its JSON form. Pitches are reduced modulo 12 into sets, the chord search ranks
 * every root and chord type over such a set, and analyze_vertical_sonority combines this with
 * per-tone and per-pair facts against the melody and an intended chord. The set helpers are tested
 * first because a later test uses them to build a slow reference search that the real search must
 * match. Pitches are doubles throughout, so fractions, negatives, NaN and infinity all get cases.
 */
#include "analysis/vertical_sonority_microscope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tessiro/json/record.hpp"
#include "tessiro/panic.hpp"

namespace vsm = harmony_core::engine::vertical_sonority_microscope;
using tsr::json::from_json_text;
using tsr::json::to_json_text;
using vsm::RecognizedChord;
using vsm::SonorityRole;
using vsm::VerticalSonorityAnalysis;
using vsm::VerticalSonorityInput;
using vsm::VerticalSonorityPairAnalysis;
using vsm::VerticalSonorityToneAnalysis;
using V = std::vector<double>;

// ---- pitch-class sets ----

TEST(VerticalSonoritySets, NormaliseDeduplicateAndOrder) {
  // Octaves, negatives and fractions: -1 is 11, 14 is 2, 60.5 keeps its fraction.
  const V input{62, -1, 14, 11, 60.5, -12};
  // First-seen order is kept: 62 gives 2, -1 gives 11, 14 and 11 repeat those and drop out, 60.5
  // gives 0.5 and -12 gives 0.
  EXPECT_EQ(vsm::dedup_normalized(input), (V{2, 11, 0.5, 0}));
  EXPECT_EQ(vsm::unique_pitch_classes(input), (V{0, 0.5, 2, 11}));
  EXPECT_EQ(vsm::unique_pitch_classes({}), V{});

  // Results are ascending and duplicate-free whatever the input order.
  EXPECT_EQ(vsm::intersect_pitch_classes({67, 60, 72, 64, 52}, {16, 3, 7, 4}), (V{4, 7}));
  // Both arguments are normalised first: 16 becomes 4 and removes the class of 64 and 52, while 3
  // matches nothing.
  EXPECT_EQ(vsm::difference_pitch_classes({67, 60, 72, 64, 52}, {16, 3}), (V{0, 7}));
  EXPECT_EQ(vsm::difference_pitch_classes({67, 60}, {}), (V{0, 7}));
  // Fractional classes take part as they are: 12.5 reduces to 0.5 and matches it, with no rounding
  // to a semitone.
  EXPECT_EQ(vsm::intersect_pitch_classes({0.5, 1}, {12.5}), V{0.5});
}

// The classes are sorted in place; every order of the same values, with
// repeats, fractions and classes met more than once, gives the sorted set a
// plain stable sort of the deduplicated list gives.
TEST(VerticalSonoritySets, SortedSetDoesNotDependOnInputOrder) {
  // Eight values but seven classes, since 7 and 19 coincide. 7.25 stays separate from 7.
  V values{11, 0.5, 62, -12, 7, 7.25, 19, 4};
  // next_permutation stops when it wraps past the last ordering, so the loop has to start from the
  // sorted one to visit them all.
  std::sort(values.begin(), values.end());
  do {
    V want = vsm::dedup_normalized(values);
    std::stable_sort(want.begin(), want.end());
    // Fatal, so a broken sort stops at the first bad order instead of reporting up to 40320 of
    // them.
    ASSERT_EQ(vsm::unique_pitch_classes(values), want) << ::testing::PrintToString(values);
  } while (std::next_permutation(values.begin(), values.end()));
  // A lone NaN is never compared, so it is kept.
  const V lone = vsm::unique_pitch_classes({std::numeric_limits<double>::quiet_NaN()});
  ASSERT_EQ(lone.size(), 1u);
  // NaN is unequal to itself, so an equality check would fail even on the right result.
  EXPECT_TRUE(std::isnan(lone[0]));
}

TEST(VerticalSonoritySets, NaNInASortIsABrokenInvariant) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  try {
    // Two values are needed here: the panic comes from a comparison, which a single NaN does not
    // trigger.
    vsm::unique_pitch_classes({3, nan});
    FAIL() << "expected a panic";
  } catch (const tsr::Panic& p) {
    EXPECT_STREQ(p.what(), "finite pcs");
  }
  // An infinite pitch has no pitch class either.
  EXPECT_THROW(vsm::recognize_chord_from_pitch_classes({60, std::numeric_limits<double>::infinity()}, {}),
               tsr::Panic);
}

// ---- chord recognition ----

TEST(VerticalSonorityRecognition, NamesChords) {
  // The root is a double because a fractional pitch can be a root, as the last case shows.
  struct Case {
    V pitches;
    V support;
    std::string symbol;
    std::string quality;
    double root;
    V pitch_classes;
    V missing;
    V extra;
    double confidence;
  };
  // Using the weights in the reference search below, Am7 scores 4 x 12 = 48, while C major scores
  // 3 x 12 - 4 = 32 for its extra A. For 60 and 64 alone, the major and augmented triads both
  // score 2 x 12 - 8 = 16. Support {0, 4, 8} adds 3 per supported chord tone, lifting Caug to 25
  // against 22 for C. Confidence is matched tones over chord tones plus extras, so C(add9) gets
  // 3/4.
  const Case cases[] = {
      {{60, 64, 67}, {}, "C", "major", 0, {0, 4, 7}, {}, {}, 1},
      {{60, 64, 67, 70}, {}, "C7", "dominant7", 0, {0, 4, 7, 10}, {}, {}, 1},
      // A minor seventh with four matched tones beats C major with an extra tone.
      {{60, 64, 67, 69}, {}, "Am7", "minor7", 9, {9, 0, 4, 7}, {}, {}, 1},
      {{60, 67}, {}, "C5", "power", 0, {0, 7}, {}, {}, 1},
      // C major, C augmented and E augmented tie: the first found stays.
      {{60, 64}, {}, "C", "major", 0, {0, 4, 7}, {7}, {}, 2.0 / 3.0},
      // Support for the augmented triad's tones breaks that tie.
      {{60, 64}, {0, 4, 8}, "Caug", "augmented", 0, {0, 4, 8}, {8}, {}, 2.0 / 3.0},
      {{60, 64, 67, 74}, {}, "C(add9)", "major", 0, {0, 4, 7}, {}, {2}, 0.75},
      {{60, 64, 67, 71, 74}, {}, "Cmaj7(add9)", "major7", 0, {0, 4, 7, 11}, {}, {2}, 0.8},
      // Labels follow the ascending extra pitch classes (0 is an 11th above G, 9 a 9th).
      {{60, 61, 67, 69, 70}, {}, "Gdim(add11,add9)", "diminished", 7, {7, 10, 1}, {}, {0, 9}, 0.6},
      {{62, 65, 69, 72, 64, 67}, {}, "Dm7(add9,add11)", "minor7", 2, {2, 5, 9, 0}, {}, {4, 7}, 4.0 / 6.0},
      // Duplicates and octaves count once.
      {{48, 60, 64, 67, 76}, {}, "C", "major", 0, {0, 4, 7}, {}, {}, 1},
      // Negative values normalise upward: -1 is B.
      {{-1, 2, 6}, {}, "Bm", "minor", 11, {11, 2, 6}, {}, {}, 1},
      {{66, 70, 61}, {}, "F#", "major", 6, {6, 10, 1}, {}, {}, 1},
      {{60, 63, 66}, {}, "Cdim", "diminished", 0, {0, 3, 6}, {}, {}, 1},
      {{62, 64, 69}, {}, "Dsus2", "sus2", 2, {2, 4, 9}, {}, {}, 1},
      // A fractional root has no note name.
      {{0.5, 4.5, 7.5}, {}, "undefined", "major", 0.5, {0.5, 4.5, 7.5}, {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    const auto chord = vsm::recognize_chord_from_pitch_classes(c.pitches, c.support);
    // Fatal, because the checks below dereference the result.
    ASSERT_TRUE(chord.has_value());
    EXPECT_EQ(chord->symbol, c.symbol);
    EXPECT_EQ(chord->quality, c.quality);
    EXPECT_EQ(chord->rootPitchClass, c.root);
    // Chord tones are listed upward from the root, so Am7 reads 9, 0, 4, 7. The extra tones are in
    // ascending class order instead.
    EXPECT_EQ(chord->pitchClasses, c.pitch_classes);
    EXPECT_EQ(chord->missingPitchClasses, c.missing);
    EXPECT_EQ(chord->extraPitchClasses, c.extra);
    // Exact equality works because the expected values are written as the same divisions, such as
    // 4.0 / 6.0.
    EXPECT_EQ(chord->confidence, c.confidence);
  }
}

TEST(VerticalSonorityRecognition, RecordFieldsOfOneChord) {
  const auto chord = vsm::recognize_chord_from_pitch_classes({64, 60, 67, 74, 72}, {});
  ASSERT_TRUE(chord.has_value());
  // Comparing the full text fixes the key order and the form of numbers: whole doubles print
  // without a fraction. The repeated C (60 and 72) appears once.
  EXPECT_EQ(to_json_text(*chord),
            R"j({"rootPitchClass":0,"rootName":"C","quality":"major","symbol":"C(add9)","pitchClasses":[0,4,7],)j"
            R"j("matchedPitchClasses":[0,4,7],"missingPitchClasses":[],"extraPitchClasses":[2],"confidence":0.75})j");
}

TEST(VerticalSonorityRecognition, FewerThanTwoPitchClassesNameNoChord) {
  EXPECT_FALSE(vsm::recognize_chord_from_pitch_classes({}, {}).has_value());
  // Support tones do not count as sounding: one class plus a full triad of support still names
  // nothing.
  EXPECT_FALSE(vsm::recognize_chord_from_pitch_classes({62}, {0, 4, 7}).has_value());
  // Four pitches, but all of class 2, so the limit applies to distinct classes.
  EXPECT_FALSE(vsm::recognize_chord_from_pitch_classes({50, 62, 74, -10}, {}).has_value());
}

// The search scores each row from counts; this builds every row's lists with
// the set helpers and must pick the same chord with the same lists.
TEST(VerticalSonorityRecognition, CountedSearchAgreesWithListedSearch) {
  struct Row {
    const char* quality;
    V intervals;
  };
  // Row order matters: on a full tie the earlier row wins, which is why 60 with 64 reads as major
  // and not augmented.
  const Row rows[] = {{"dominant7", {0, 4, 7, 10}}, {"major7", {0, 4, 7, 11}}, {"minor7", {0, 3, 7, 10}},
                      {"major", {0, 4, 7}},         {"minor", {0, 3, 7}},       {"diminished", {0, 3, 6}},
                      {"augmented", {0, 4, 8}},     {"sus2", {0, 2, 7}},        {"sus4", {0, 5, 7}},
                      {"power", {0, 7}}};
  // The inner fmod can be negative, so 12 is added: -1 becomes 11. The outer fmod brings a sum of
  // 12 or more back into range.
  const auto pc_of = [](double x) { return std::fmod(std::fmod(x, 12.0) + 12.0, 12.0); };
  const auto listed = [&](const V& pitches, const V& support_pitches) -> std::optional<RecognizedChord> {
    const V present = vsm::unique_pitch_classes(pitches);
    if (present.empty()) return std::nullopt;
    const V support = vsm::unique_pitch_classes(support_pitches);
    std::optional<RecognizedChord> best;
    double best_score = 0;
    // The present classes are ascending, so on a full tie the lowest root wins.
    for (double root : present) {
      for (const Row& row : rows) {
        RecognizedChord c;
        for (double interval : row.intervals) c.pitchClasses.push_back(pc_of(root + interval));
        c.matchedPitchClasses = vsm::intersect_pitch_classes(present, c.pitchClasses);
        // Each row has at least two intervals, so this asks for two matches. It also leaves a
        // single-class input without a chord.
        if (c.matchedPitchClasses.size() < std::min<std::size_t>(c.pitchClasses.size(), 2)) continue;
        c.missingPitchClasses = vsm::difference_pitch_classes(c.pitchClasses, present);
        c.extraPitchClasses = vsm::difference_pitch_classes(present, c.pitchClasses);
        // Counts chord tones that have support, not support tones, so support outside the chord
        // neither helps nor hurts.
        const auto supported = std::count_if(c.pitchClasses.begin(), c.pitchClasses.end(), [&](double pc) {
          return std::find(support.begin(), support.end(), pc) != support.end();
        });
        const double matched = static_cast<double>(c.matchedPitchClasses.size());
        const double extra = static_cast<double>(c.extraPitchClasses.size());
        // A missing tone costs twice as much as an extra one. A full C7 scores 48, while C major
        // over the same four pitches scores 36 - 4 = 32.
        const double score = 3 * static_cast<double>(supported) + 12 * matched -
                             8 * static_cast<double>(c.missingPitchClasses.size()) - 4 * extra;
        const double divisor = extra + static_cast<double>(c.pitchClasses.size());
        c.confidence = divisor == 0 ? 0 : matched / divisor;
        // Both comparisons are strict, so a candidate equal in score and confidence does not
        // replace the one found first.
        if (!best || score > best_score || (score == best_score && c.confidence > best->confidence)) {
          // Name and symbol are not filled in here, which is why the comparison at the end leaves
          // them out.
          c.rootPitchClass = root;
          c.quality = row.quality;
          best = std::move(c);
          best_score = score;
        }
      }
    }
    return best;
  };
  // Every set of one to five pitch classes, spread over octaves, plus values
  // whose class shifts when normalised a second time.
  // A G written as this value keeps a class just under 7 that a second
  // normalisation rounds to 7, so it both matches and misses a G.
  const double odd_g = std::nextafter(-5.0, -6.0);
  std::vector<V> inputs;
  // Each bit stands for one pitch class. Starting at 1 skips the empty set.
  for (unsigned mask = 1; mask < (1u << 12); ++mask) {
    // Keeps sets of up to five classes, 1585 of the 4095 masks.
    if (__builtin_popcount(mask) > 5) continue;
    V pitches;
    // The octave depends on the class modulo 4, so pitches are not in ascending order: class 3
    // becomes 75 but class 4 becomes 40.
    for (int pc = 0; pc < 12; ++pc)
      if (mask & (1u << pc)) pitches.push_back(pc + 12.0 * (pc % 4) + 36);
    inputs.push_back(pitches);
    // Sets containing G get two more variants: one with the G swapped for the odd value, and one
    // that also holds a plain G.
    if (mask & (1u << 7)) {
      // The searched value must follow the pitch formula above for class 7: 7 + 36 + 36 = 79. If
      // only one of them changes, nothing is replaced and the variant tests nothing new.
      std::replace(pitches.begin(), pitches.end(), 7 + 12.0 * 3 + 36, odd_g);
      inputs.push_back(pitches);
      pitches.push_back(67);
      inputs.push_back(pitches);
    }
  }
  // The first value lies just below 12, at the edge where a class could wrap to 0.
  inputs.push_back({12 - 1e-15, 64, 67, 71});
  // Mixes whole and half-semitone classes with repeats, so the search has to handle a set that is
  // not all whole.
  inputs.push_back({60.5, 64.5, 67.5, 64, 67, 60, 60, 72});
  // Whole-class sets are counted in bits: a support class that is not whole
  // must count for no tone there either.
  const V supports[] = {{}, {0, 4, 7}, {2, 9, 62}, {odd_g, 0}, {4.5, 7, -1}, {11 + 1e-9, 0.25, 24}};
  for (const V& pitches : inputs) {
    for (const V& support : supports) {
      const auto want = listed(pitches, support);
      const auto got = vsm::recognize_chord_from_pitch_classes(pitches, support);
      ASSERT_EQ(got.has_value(), want.has_value()) << ::testing::PrintToString(pitches);
      // Both searches found no chord, as happens for single-class sets, so there are no fields to
      // compare.
      if (!want) continue;
      SCOPED_TRACE(::testing::PrintToString(pitches) + " / " + ::testing::PrintToString(support));
      EXPECT_EQ(got->quality, want->quality);
      EXPECT_EQ(got->rootPitchClass, want->rootPitchClass);
      // Exact comparison of doubles is intended: the odd G must come out with the same bits in
      // each list.
      EXPECT_EQ(got->pitchClasses, want->pitchClasses);
      EXPECT_EQ(got->matchedPitchClasses, want->matchedPitchClasses);
      EXPECT_EQ(got->missingPitchClasses, want->missingPitchClasses);
      EXPECT_EQ(got->extraPitchClasses, want->extraPitchClasses);
      EXPECT_EQ(got->confidence, want->confidence);
    }
  }
}

TEST(VerticalSonorityRecognition, ChordIdentitySupportPitchClass) {
  struct Case {
    const char* name;
    bool enabled;
    std::optional<std::string_view> quality;
    V pcs;
    double root;
    std::optional<double> expected;
  };
  // The result is a pitch class, not an interval: sus2 on root 67 (class 7) gives 7 + 2 = 9. A
  // quality sets which interval is tried first, whatever the order of the list: with no quality,
  // {0, 5, 3} gives 3 although 5 comes earlier. Intervals 0, 7 and 11 above the root are not
  // candidates, so {0, 7, 11} finds nothing.
  const Case cases[] = {
      {"disabled", false, "major", {0, 4, 7}, 0, std::nullopt},
      {"minor third, any case", true, "Minor", {0, 3, 7}, 0, 3},
      {"minor falls back to 4 first", true, "mInOr7", {0, 4, 7 + 12}, 0, 4},
      {"minor falls back past an absent third", true, "minor", {0, 2, 7}, 0, 2},
      {"sus4 wins over a present 4", true, "SUS4", {0, 4, 5, 7}, 0, 5},
      {"sus2 from a pitch root", true, "sus2", {69, 62}, 67, 9},
      {"no quality tries 4, 3, 2, 5", true, std::nullopt, {0, 5, 3}, 0, 3},
      {"unknown quality", true, "maj7#11", {0, 5}, 0, 5},
      {"major from a pitch root", true, "major", {66, 69}, 62, 6},
      {"nothing above the root", true, "major", {0, 7, 11}, 0, std::nullopt},
      {"empty list", true, "minor", {}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vsm::resolve_chord_identity_support_pitch_class(c.enabled, c.quality, c.pcs, c.root), c.expected);
  }
}

// ---- vertical sonority analysis ----

namespace {

// Leaves the intended chord and the minor-key flag unset. Tests add them when needed, and the
// harmony order becomes the voice index.
VerticalSonorityInput stack(double melody, V harmony) {
  VerticalSonorityInput in;
  in.melodyPitch = melody;
  in.harmonyPitches = std::move(harmony);
  in.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  return in;
}

}  // namespace

TEST(VerticalSonorityAnalysis, ClosePositionTriadUnderTheMelody) {
  VerticalSonorityInput in = stack(72, {64, 55, 48});
  // 12 becomes 0, and 14 repeats class 2 and is dropped, leaving seven classes.
  in.scalePitchClasses = {12, 2, 4, 5, 7, 9, 11, 14};
  // Given as a pitch, not a class. It is reduced to 0 in the output.
  in.chordRoot = 60;
  in.chordQuality = "major";
  const VerticalSonorityAnalysis a = vsm::analyze_vertical_sonority(in);

  EXPECT_EQ(a.melodyPitchClass, 0);
  EXPECT_TRUE(a.melodyInScale);
  EXPECT_EQ(a.scalePitchClasses, (V{0, 2, 4, 5, 7, 9, 11}));  // input order, not sorted
  EXPECT_EQ(a.chordPitchClasses, (V{0, 4, 7}));
  EXPECT_EQ(a.intendedChordRootPc, 0);
  ASSERT_EQ(a.harmonyTones.size(), 3u);
  ASSERT_EQ(a.stackTones.size(), 4u);
  EXPECT_EQ(a.stackTones[0].role, SonorityRole::Melody);
  // The melody has no place in the harmony list and is marked by -1.
  EXPECT_EQ(a.stackTones[0].voiceIndex, -1);
  EXPECT_TRUE(a.stackTones[0].isChordTone);
  // The melody comes first in the stack, so harmony tone i sits at stack position i + 1.
  EXPECT_EQ(a.stackTones[2], a.harmonyTones[1]);

  const VerticalSonorityToneAnalysis& e = a.harmonyTones[0];
  EXPECT_EQ(e.voiceIndex, 0);
  EXPECT_EQ(e.role, SonorityRole::Harmony);
  EXPECT_EQ(e.pitchClass, 4);
  EXPECT_EQ(e.intervalFromMelody, 4);  // a minor sixth below folds to 4
  // The gap keeps its full size, 72 - 64, where the interval is reduced to within an octave.
  EXPECT_EQ(e.gapFromMelody, 8);
  EXPECT_TRUE(e.isBelowMelody && e.isChordTone && e.isScaleTone && e.isCloseUnderMelody);
  // 55 lies 17 semitones below the melody, beyond the octave that counts as close.
  EXPECT_FALSE(a.harmonyTones[1].isCloseUnderMelody);

  // Pairs in (i, j) order, the melody's first, each with its lower tone first.
  struct P {
    double lower_index, lower_pitch, upper_index, upper_pitch, distance, ic;
  };
  // The last number is the distance modulo 12, so 17 gives 5 and 24 gives 0. It is not folded
  // further: 8 stays 8 and 9 stays 9.
  const P expected[] = {{0, 64, -1, 72, 8, 8},  {1, 55, -1, 72, 17, 5}, {2, 48, -1, 72, 24, 0},
                        {1, 55, 0, 64, 9, 9},   {2, 48, 0, 64, 16, 4},  {2, 48, 1, 55, 7, 7}};
  ASSERT_EQ(a.pairAnalyses.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const VerticalSonorityPairAnalysis& p = a.pairAnalyses[k];
    EXPECT_EQ(p.lowerVoiceIndex, expected[k].lower_index);
    EXPECT_EQ(p.lowerPitch, expected[k].lower_pitch);
    EXPECT_EQ(p.upperVoiceIndex, expected[k].upper_index);
    EXPECT_EQ(p.upperPitch, expected[k].upper_pitch);
    EXPECT_EQ(p.semitoneDistance, expected[k].distance);
    EXPECT_EQ(p.intervalClass, expected[k].ic);
    EXPECT_EQ(p.involvesMelody, k < 3);
    EXPECT_EQ(p.harmonyOnly, k >= 3);
    // The melody is the highest tone here, so it is the upper one in its three pairs although it
    // comes first in the stack.
    EXPECT_EQ(p.upperRole, k < 3 ? SonorityRole::Melody : SonorityRole::Harmony);
  }

  EXPECT_EQ(a.stackPitchClasses, (V{0, 4, 7}));
  ASSERT_TRUE(a.recognizedChord.has_value());
  EXPECT_EQ(a.recognizedChord->symbol, "C");
  // Counts cannot be negative, so a zero sum means each of the five is zero.
  EXPECT_EQ(a.unsupportedDissonantCount + a.unsupportedCloseCount + a.secondLikePairCount + a.severePairCount +
                a.lowRegisterMudPairCount,
            0);
}

TEST(VerticalSonorityAnalysis, MelodyAloneIsWrittenWithNullsButNoMinorKeyFlag) {
  const VerticalSonorityAnalysis a = vsm::analyze_vertical_sonority(stack(62, {}));
  // Absent chord fields are written as null, but an unset minor-key flag leaves no key at all.
  // With one pitch class there is also no recognised chord.
  EXPECT_EQ(to_json_text(a),
            R"({"melodyPitch":62,"melodyPitchClass":2,"melodyInScale":true,"scalePitchClasses":[0,2,4,5,7,9,11],)"
            R"("chordPitchClasses":[],"intendedChordRootPc":null,"intendedChordQuality":null,"harmonyTones":[],)"
            R"("stackTones":[{"voiceIndex":-1,"role":"melody","pitch":62,"pitchClass":2,"intervalFromMelody":0,)"
            R"("gapFromMelody":0,"isBelowMelody":false,"isChordTone":false,"isScaleTone":true,)"
            R"("isDissonantAgainstMelody":false,"isUnsupportedDissonance":false,"isCloseUnderMelody":false}],)"
            R"("pairAnalyses":[],"stackPitchClasses":[2],"unsupportedDissonantCount":0,"unsupportedCloseCount":0,)"
            R"("secondLikePairCount":0,"severePairCount":0,"lowRegisterMudPairCount":0,"recognizedChord":null})");

  VerticalSonorityInput in = stack(62, {});
  // A flag set to false is still written, so readers can tell it from one that was never given.
  in.isMinorKeyContext = false;
  const std::string text = to_json_text(vsm::analyze_vertical_sonority(in));
  EXPECT_NE(text.find(R"("scalePitchClasses":[0,2,4,5,7,9,11],"isMinorKeyContext":false,"chordPitchClasses")"),
            std::string::npos)
      << text;
}

TEST(VerticalSonorityAnalysis, IntendedChord) {
  struct Case {
    const char* name;
    std::optional<V> pcs;
    std::optional<double> root;
    std::optional<std::string> quality;
    V chord;
    std::optional<double> root_pc;
    std::optional<std::string> quality_out;
  };
  // Given classes win over a chord built from root and quality: 14, 7, 2, -1 become 2, 7, 2, 11,
  // and without a root the first one serves as root. An empty list counts as not given, so root 62
  // with minor7 builds 2, 5, 9, 0. Quality names are matched exactly here: "Maj7" builds a plain
  // major triad but is passed through to the output unchanged.
  const Case cases[] = {
      {"pitch classes kept in order with duplicates", V{14, 7, 2, -1}, std::nullopt, std::nullopt, {2, 7, 2, 11}, 2,
       std::nullopt},
      {"explicit root over the first pitch class", V{4, 7, 0}, 60, "minor", {4, 7, 0}, 0, "minor"},
      {"empty list takes the root path", V{}, 62, "minor7", {2, 5, 9, 0}, 2, "minor7"},
      {"unknown quality is major", std::nullopt, 62, "Maj7", {2, 6, 9}, 2, "Maj7"},
      {"empty quality is major, written as null", std::nullopt, 62, "", {2, 6, 9}, 2, std::nullopt},
      {"no quality is major", std::nullopt, -3, std::nullopt, {9, 1, 4}, 9, std::nullopt},
      {"power", std::nullopt, 50, "power", {2, 9}, 2, "power"},
      {"quality without root or pitch classes", std::nullopt, std::nullopt, "minor", {}, std::nullopt, "minor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerticalSonorityInput in = stack(74, {62});
    in.chordPitchClasses = c.pcs;
    in.chordRoot = c.root;
    in.chordQuality = c.quality;
    const VerticalSonorityAnalysis a = vsm::analyze_vertical_sonority(in);
    EXPECT_EQ(a.chordPitchClasses, c.chord);
    EXPECT_EQ(a.intendedChordRootPc, c.root_pc);
    EXPECT_EQ(a.intendedChordQuality, c.quality_out);
  }
}

TEST(VerticalSonorityAnalysis, HarmonyToneAgainstTheMelody) {
  struct Case {
    const char* name;
    double pitch;
    double interval;
    bool dissonant;
    bool close;
  };
  // Melody 67 (G), intended chord C major.
  const Case cases[] = {
      {"fifth below folds to a fourth: dissonant", 60, 5, true, true},
      {"fourth below folds to a fifth", 62, 7, false, true},
      {"octave below is still close", 55, 0, false, true},
      {"thirteen below is not close", 54, 11, true, false},
      {"semitone above", 68, 1, true, false},
      {"unison", 67, 0, false, false},
      {"tritone below", 61, 6, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerticalSonorityInput in = stack(67, {c.pitch});
    in.chordPitchClasses = V{0, 4, 7};
    const VerticalSonorityAnalysis a = vsm::analyze_vertical_sonority(in);
    const VerticalSonorityToneAnalysis& t = a.harmonyTones.at(0);
    EXPECT_EQ(t.intervalFromMelody, c.interval);
    // The gap is signed: the tone at 68 gives -1.
    EXPECT_EQ(t.gapFromMelody, 67 - c.pitch);
    EXPECT_EQ(t.isBelowMelody, c.pitch < 67);
    EXPECT_EQ(t.isDissonantAgainstMelody, c.dissonant);
    EXPECT_EQ(t.isCloseUnderMelody, c.close);
    // 60 and 55 are chord tones, so their dissonance or closeness is supported.
    EXPECT_EQ(t.isUnsupportedDissonance, c.dissonant && !t.isChordTone);
    // With a single harmony tone, each total is just that tone's flag as 0 or 1.
    EXPECT_EQ(a.unsupportedDissonantCount, t.isUnsupportedDissonance ? 1 : 0);
    // 62 and 61 are close without being chord tones and count. 60 and 55 are close too, but the C
    // major chord supports them.
    EXPECT_EQ(a.unsupportedCloseCount, c.close && !t.isChordTone ? 1 : 0);
  }
}

TEST(VerticalSonorityAnalysis, NoIntendedChordLeavesEveryDissonanceUnsupported) {
  const VerticalSonorityAnalysis a = vsm::analyze_vertical_sonority(stack(67, {60, 65, 66, 64}));
  EXPECT_TRUE(a.chordPitchClasses.empty());
  EXPECT_FALSE(a.intendedChordRootPc.has_value());
  for (const auto& t : a.stackTones) EXPECT_FALSE(t.isChordTone);
  // Their intervals from 67 are 5, 10 and 11. The 64 gives 9, which is not dissonant.
  EXPECT_EQ(a.unsupportedDissonantCount, 3);  // 60, 65 and 66
  // All four tones lie within an octave below the melody.
  EXPECT_EQ(a.unsupportedCloseCount, 4);
}

TEST(VerticalSonorityAnalysis, HarmonyPairs) {
  struct Case {
    double low_voice_pitch, high_voice_pitch;
    double lower_index, distance, ic;
    bool second, severe, mud;
  };
  // The harmony-only pair is the last pair; the melody sits far above.
  const Case cases[] = {
      {50, 51, 0, 1, 1, true, true, true},      {62, 63, 0, 1, 1, true, true, false},
      {50, 64, 0, 14, 2, true, false, true},    {50, 76, 0, 26, 2, true, false, false},
      {60, 60, 0, 0, 0, false, false, false},   {51, 50, 1, 1, 1, true, true, true},
      {53, 59, 0, 6, 6, false, true, true},     {54, 60, 0, 6, 6, false, true, false},
      {48, 58, 0, 10, 10, true, false, true},   {48, 55, 0, 7, 7, false, false, false},
      {40, 53, 0, 13, 1, true, true, true},     {40, 54, 0, 14, 2, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low_voice_pitch << " " << c.high_voice_pitch);
    const VerticalSonorityAnalysis a = vsm::analyze_vertical_sonority(stack(96, {c.low_voice_pitch, c.high_voice_pitch}));
    ASSERT_EQ(a.pairAnalyses.size(), 3u);
    // Pairs run melody with voice 0, melody with voice 1, then voice 0 with voice 1.
    const VerticalSonorityPairAnalysis& p = a.pairAnalyses[2];
    EXPECT_TRUE(p.harmonyOnly);
    EXPECT_FALSE(p.involvesMelody);
    EXPECT_EQ(p.lowerVoiceIndex, c.lower_index);
    // The only harmony indices are 0 and 1, so the upper voice is whichever the lower is not.
    EXPECT_EQ(p.upperVoiceIndex, 1 - c.lower_index);
    EXPECT_EQ(p.semitoneDistance, c.distance);
    EXPECT_EQ(p.intervalClass, c.ic);
    EXPECT_EQ(p.isSecondLike, c.second);
    EXPECT_EQ(p.isSevere, c.severe);
    EXPECT_EQ(p.lowRegisterMudRisk, c.mud);
  }
}

TEST(VerticalSonorityAnalysis, PairCountsIncludeTheMelodyAndSupportComesFromTheIntendedChord) {
  // Melody 64 over 63 (a semitone) and 52 (an octave: nothing); 52 to 63 is
  // a major seventh in the low register.
  VerticalSonorityInput in = stack(64, {63, 52});
  in.chordPitchClasses = V{4, 8, 0};
  const VerticalSonorityAnalysis a = vsm::analyze_vertical_sonority(in);
  // The two pairs are 63-64 at 1 semitone and 52-63 at 11. Both are severe as well.
  EXPECT_EQ(a.secondLikePairCount, 2);
  EXPECT_EQ(a.severePairCount, 2);
  // Only 52-63 counts, because the semitone 63-64 lies too high.
  EXPECT_EQ(a.lowRegisterMudPairCount, 1);
  EXPECT_EQ(a.stackPitchClasses, (V{3, 4}));

  // {0, 4}: the intended augmented triad is supported over the first-found major.
  VerticalSonorityInput aug = stack(64, {60});
  // The intended chord {0, 4, 8} feeds the search as support and tips the tie between major and
  // augmented.
  aug.chordRoot = 0;
  aug.chordQuality = "augmented";
  ASSERT_TRUE(vsm::analyze_vertical_sonority(aug).recognizedChord.has_value());
  EXPECT_EQ(vsm::analyze_vertical_sonority(aug).recognizedChord->symbol, "Caug");
  // Without a quality the root alone implies a major triad, so support now favours {0, 4, 7}.
  aug.chordQuality = std::nullopt;
  EXPECT_EQ(vsm::analyze_vertical_sonority(aug).recognizedChord->symbol, "C");
}

// ---- JSON forms ----

TEST(VerticalSonorityJson, InputReadsWithUnknownKeysAndReportsMissingOnes) {
  // voiceCount is not a field of the input and is ignored instead of refused.
  auto in = from_json_text<VerticalSonorityInput>(
      R"({"melodyPitch":72,"harmonyPitches":[64,55],"scalePitchClasses":[0,2,4],"chordRoot":0,)"
      R"("chordQuality":"major","chordPitchClasses":null,"voiceCount":2})");
  ASSERT_TRUE(in.ok()) << in.error();
  EXPECT_EQ(in->melodyPitch, 72);
  EXPECT_EQ(in->harmonyPitches, (V{64, 55}));
  EXPECT_EQ(in->chordRoot, 0);
  // An explicit null and a key left out, as with the minor-key flag on the next line, both read as
  // an empty optional.
  EXPECT_FALSE(in->chordPitchClasses.has_value());
  EXPECT_FALSE(in->isMinorKeyContext.has_value());
  auto back = from_json_text<VerticalSonorityInput>(to_json_text(*in));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, *in);

  struct Case {
    const char* text;
    const char* error;
  };
  // Both lists are required even when empty. The flag must be a JSON boolean, so 1 is refused
  // rather than read as true.
  const Case cases[] = {
      {R"({"harmonyPitches":[],"scalePitchClasses":[]})", "missing field `melodyPitch`"},
      {R"({"melodyPitch":60,"harmonyPitches":[]})", "missing field `scalePitchClasses`"},
      {R"({"melodyPitch":60,"harmonyPitches":[],"scalePitchClasses":[],"isMinorKeyContext":1})",
       "invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : cases) {
    auto r = from_json_text<VerticalSonorityInput>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(VerticalSonorityJson, AnalysisRoundTrip) {
  VerticalSonorityInput in = stack(67, {64, 61, 48});
  // Setting the flag makes its key appear, so this round trip covers the key that is otherwise
  // left out.
  in.isMinorKeyContext = true;
  in.chordRoot = 60;
  in.chordQuality = "dominant7";
  const VerticalSonorityAnalysis a = vsm::analyze_vertical_sonority(in);
  const std::string text = to_json_text(a);
  auto back = from_json_text<VerticalSonorityAnalysis>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, a);
  // Writing the parsed value again must give the same text, so key order and number form survive
  // too.
  EXPECT_EQ(to_json_text(*back), text);

  // The bare analysis, with its nulls, reads back the same way.
  const VerticalSonorityAnalysis bare = vsm::analyze_vertical_sonority(stack(62, {}));
  auto bare_back = from_json_text<VerticalSonorityAnalysis>(to_json_text(bare));
  ASSERT_TRUE(bare_back.ok()) << bare_back.error();
  EXPECT_EQ(*bare_back, bare);

  // A pair with its keys in order; a role outside the two names is refused.
  EXPECT_EQ(to_json_text(a.pairAnalyses.at(0)),
            R"({"lowerVoiceIndex":0,"lowerRole":"harmony","lowerPitch":64,"upperVoiceIndex":-1,"upperRole":"melody",)"
            R"("upperPitch":67,"semitoneDistance":3,"intervalClass":3,"involvesMelody":true,"harmonyOnly":false,)"
            R"("isSecondLike":false,"isSevere":false,"lowRegisterMudRisk":false})");
  std::string bad = to_json_text(a.pairAnalyses.at(0));
  // The first "harmony" in the text is the value of lowerRole, which comes before the harmonyOnly
  // key. The 7 is the length of the replaced word.
  bad.replace(bad.find("harmony"), 7, "bass");
  auto r = from_json_text<VerticalSonorityPairAnalysis>(bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "unknown variant `bass`, expected `melody` or `harmony`");
}

TEST(VerticalSonorityJson, RecognizedChordRoundTripAndRequiredKeys) {
  // Five sounding classes give Cmaj7 with an added 9th, so the extra-tone list is not empty in the
  // round trip.
  const auto chord = vsm::recognize_chord_from_pitch_classes({60, 64, 67, 71, 74}, {0, 4, 7, 11});
  ASSERT_TRUE(chord.has_value());
  auto back = from_json_text<RecognizedChord>(to_json_text(*chord));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, *chord);

  auto missing = from_json_text<RecognizedChord>(
      R"({"rootPitchClass":0,"rootName":"C","quality":"major","symbol":"C","pitchClasses":[0,4,7],)"
      R"("matchedPitchClasses":[0,4,7],"missingPitchClasses":[],"extraPitchClasses":[]})");
  ASSERT_FALSE(missing.ok());
  // A missing confidence is an error naming the key, not a silent zero.
  EXPECT_EQ(missing.error(), "missing field `confidence`");
}
