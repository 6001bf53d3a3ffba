#include "voicing/voicing_generator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tessiro/json/record.hpp"
#include "tessiro/panic.hpp"
#include "voicing/inversion_diversity.hpp"

namespace vg = harmony_core::engine::voicing_generator;
using harmony_core::engine::style_profiles::DiverseVoicingConfig;
using harmony_core::engine::tier2_types::VoiceRange;
using harmony_core::engine::tier2_types::VoicingNode;

namespace {

using Pitches = std::vector<double>;

VoicingNode node(Pitches pitches, double inversion = 0) {
  VoicingNode v;
  v.pitches = std::move(pitches);
  v.chordSymbol = "I";
  v.position = 4;
  v.inversion = inversion;
  return v;
}

std::vector<VoicingNode> nodes(const std::vector<Pitches>& sets) {
  std::vector<VoicingNode> out;
  for (const Pitches& p : sets) out.push_back(node(p));
  return out;
}

std::vector<Pitches> pitch_sets(const std::vector<VoicingNode>& vs) {
  std::vector<Pitches> out;
  for (const VoicingNode& v : vs) out.push_back(v.pitches);
  return out;
}

std::vector<double> inversions(const std::vector<VoicingNode>& vs) {
  std::vector<double> out;
  for (const VoicingNode& v : vs) out.push_back(v.inversion);
  return out;
}

// One range per pitch that admits exactly that pitch.
std::vector<VoiceRange> pinned(const Pitches& pitches) {
  std::vector<VoiceRange> out;
  for (const double p : pitches) out.push_back({p, p});
  return out;
}

double pc(double p) { return std::fmod(std::fmod(p, 12.0) + 12.0, 12.0); }

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// ---------------------------------------------------------------------------
// Chord symbols

TEST(VoicingGeneratorChords, PitchClassesOfSymbols) {
  struct Case {
    const char* symbol;
    bool minor;
    double tonic;
    Pitches expected;
  };
  const std::vector<Case> cases = {
      {"V/V", false, 0, {2, 6, 9}},
      {"V/iv", true, 0, {0, 4, 7}},
      {"VI7", true, 0, {8, 0, 3, 6}},
      {"V", true, 9, {4, 8, 11}},          // the minor table has "V"
      {"I", true, 0, {0, 4, 7}},           // falls back to the major table
      {"ii", true, 0, {2, 5, 9}},          // likewise, keeping its minor shape
      {"III", false, 0, {3, 7, 10}},       // major key falls back to the minor table
      {"V7", false, 11, {6, 10, 1, 4}},    // root (11 + 7) mod 12
      {"ii\u00F87", true, 9, {11, 2, 5, 9}},
      {"iMaj7", true, 2, {2, 5, 9, 1}},
      {"vii\u00B0", false, 0, {11, 2, 5}},
      {"", false, 5, {5, 9, 0}},           // outside the table: tonic major triad
      {"Vsus4", false, 0, {0, 4, 7}},
      {"v", false, 0, {0, 4, 7}},          // case matters
      // The chromatic substitutes keep their own chords.
      {"bIII", false, 0, {3, 7, 10}},
      {"bVI", true, 2, {10, 2, 5}},
      {"bII7", false, 0, {1, 5, 8, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(vg::get_chord_pitch_classes(c.symbol, c.minor, c.tonic), c.expected);
  }
  EXPECT_EQ(vg::major_scale_degree("V/vi"), 4);
  EXPECT_EQ(vg::minor_scale_degree("V/vi"), std::nullopt);
  EXPECT_EQ(vg::minor_scale_degree("VIIMaj7"), 10);
}

TEST(VoicingGeneratorChords, RootAndQuality) {
  struct Case {
    const char* symbol;
    bool minor;
    double tonic;
    double root;
    const char* quality;
  };
  const std::vector<Case> cases = {
      {"V7", false, 0, 7, "dominant7"},
      {"VI7", true, 0, 8, "dominant7"},
      {"ii7", false, 0, 2, "minor"},
      {"IMaj7", false, 0, 0, "major"},
      {"V7/V", false, 0, 2, "major"},       // last byte is not "7"
      {"ii\u00F87", true, 0, 2, "diminished"},
      {"vii\u00B0", false, 2, 1, "diminished"},
      {"Idim", false, 0, 0, "diminished"},  // outside the table: tonic root
      {"I+", false, 0, 0, "augmented"},
      {"iv", true, 0, 5, "minor"},
      {"", false, 4, 4, "major"},
      {"7", false, 0, 0, "minor"},          // a digit counts as lower case
      {"I", false, -1, 11, "major"},        // the root is brought into 0 to 11
      // The chromatic substitutes: their own root and quality.
      {"bIII", false, 0, 3, "major"},
      {"bVI", true, 0, 8, "major"},
      {"bII7", false, 0, 1, "dominant7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    const vg::ChordMetadata md = vg::extract_chord_metadata(c.symbol, c.minor, c.tonic);
    EXPECT_EQ(md.chordRoot, c.root);
    EXPECT_EQ(md.chordQuality, c.quality);
  }
  EXPECT_EQ(tsr::json::to_json_text(vg::extract_chord_metadata("V7", false, 0)),
            R"({"chordRoot":7,"chordQuality":"dominant7"})");
}

// ---------------------------------------------------------------------------
// Chord voicings

TEST(VoicingGeneratorAll, SpacingRules) {
  struct Case {
    Pitches pitches;
    bool kept;
  };
  // "IMaj7" in C: pitch classes 0, 4, 7, 11; one pitch per voice.
  const std::vector<Case> cases = {
      {{72, 67, 48}, true},       // lowest gap 19
      {{72, 67, 47}, false},      // lowest gap 20
      {{72, 59, 48}, false},      // top gap 13
      {{72, 55}, true},           // two voices: order only
      {{60, 60}, true},           // two voices may meet
      {{72, 60, 60}, false},      // three voices may not
      {{72, 71, 67}, false},      // neighbours at least 2 apart
      {{76, 72, 59, 55}, false},  // voices 1 and 2 are 13 apart
      {{76, 72, 67, 48}, true},
      {{60}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pitches));
    const auto got = vg::generate_all_voicings("IMaj7", pinned(c.pitches), false, 0,
                                               static_cast<double>(c.pitches.size()), 0);
    EXPECT_EQ(got.size(), c.kept ? 1u : 0u);
  }
}

TEST(VoicingGeneratorAll, EnumerationOrderNodeFieldsAndInversions) {
  const std::vector<VoiceRange> ranges = {{60, 67}, {55, 64}};
  const auto got = vg::generate_all_voicings("I", ranges, false, 0, 2, 8.5);
  EXPECT_EQ(pitch_sets(got), (std::vector<Pitches>{
                                 {60, 55}, {60, 60}, {64, 55}, {64, 60}, {64, 64}, {67, 55}, {67, 60}, {67, 64}}));
  EXPECT_EQ(inversions(got), (std::vector<double>{2, 0, 2, 0, 1, 2, 0, 1}));
  VoicingNode expected;
  expected.pitches = {60, 55};
  expected.chordSymbol = "I";
  expected.position = 8.5;
  expected.inversion = 2;
  EXPECT_EQ(got.front(), expected);  // no root, quality, source or original chord

  // A seventh in the bass counts as root position.
  EXPECT_EQ(inversions(vg::generate_all_voicings("IMaj7", pinned({72, 59}), false, 0, 2, 0)),
            (std::vector<double>{0}));
}

TEST(VoicingGeneratorAll, EmptyVoicesRangeBoundsAndMissingRanges) {
  // A voice without chord tones in its range empties the result.
  EXPECT_TRUE(vg::generate_all_voicings("I", std::vector<VoiceRange>{{60, 72}, {61, 63}}, false, 0, 2, 0).empty());
  // Non-finite bounds give no candidates; vast bounds stay inside 0 to 127.
  for (const VoiceRange r : {VoiceRange{NAN, 72}, VoiceRange{60, NAN}, VoiceRange{-kInf, 72}, VoiceRange{60, kInf}}) {
    EXPECT_TRUE(vg::generate_all_voicings("I", std::vector<VoiceRange>{r}, false, 0, 1, 0).empty());
  }
  const auto wide = vg::generate_all_voicings("I", std::vector<VoiceRange>{{-1e12, 1e12}}, false, 0, 1, 0);
  ASSERT_EQ(wide.size(), 33u);
  EXPECT_EQ(wide.front().pitches, Pitches{0});
  EXPECT_EQ(wide.back().pitches, Pitches{127});
  // Without voices: one voicing without pitches.
  const auto none = vg::generate_all_voicings("I", {}, false, 0, 0, 0);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].pitches.empty());

  try {
    vg::generate_all_voicings("I", std::vector<VoiceRange>{{60, 79}, {55, 74}}, false, 0, 3, 0);
    FAIL();
  } catch (const tsr::Panic& p) {
    EXPECT_STREQ(p.what(), "internal error: no voice range for voice 2");
  }
}

TEST(VoicingGeneratorAll, BudgetOf200) {
  // Exactly 200 voicings come back unchanged, in enumeration order.
  const std::vector<VoiceRange> exact = {{13, 76}, {0, 127}};
  const auto two_hundred = vg::generate_all_voicings("I", exact, false, 0, 2, 0);
  ASSERT_EQ(two_hundred.size(), 200u);
  EXPECT_EQ(two_hundred.front().pitches, (Pitches{16, 0}));
  EXPECT_EQ(two_hundred.back().pitches, (Pitches{76, 76}));

  // 201 voicings (100 / 51 / 50 by inversion) go through the diversity
  // selection: 20 + 63 root, 20 + 23 first, 20 + 13 second inversion.
  const std::vector<VoiceRange> over = {{89, 107}, {0, 127}};
  const auto selected = vg::generate_all_voicings("IMaj7", over, false, 0, 2, 0);
  ASSERT_EQ(selected.size(), 159u);
  const auto invs = inversions(selected);
  EXPECT_EQ(std::count(invs.begin(), invs.end(), 0.0), 83);
  EXPECT_EQ(std::count(invs.begin(), invs.end(), 1.0), 43);
  EXPECT_EQ(std::count(invs.begin(), invs.end(), 2.0), 33);
  EXPECT_EQ(selected.front().pitches, (Pitches{91, 0}));
}

TEST(VoicingGeneratorDiverse, PrimaryThenSubstitutes) {
  const std::vector<VoiceRange> one = {{60, 72}};
  const auto primary = vg::generate_all_voicings("I", one, false, 0, 1, 2);

  // Disabled: the chord's own voicings, marked primary.
  const auto off = vg::generate_diverse_voicings("I", one, false, 0, 1, 2, DiverseVoicingConfig{std::nullopt, false});
  ASSERT_EQ(off.size(), primary.size());
  for (const VoicingNode& v : off) EXPECT_EQ(v.source, "primary");

  // Default (moderate): then "vi" and "i".
  const auto moderate = vg::generate_diverse_voicings("I", one, false, 0, 1, 2, std::nullopt);
  EXPECT_EQ(pitch_sets(moderate), (std::vector<Pitches>{{60}, {64}, {67}, {72},    // I
                                                        {60}, {64}, {69}, {72},    // vi
                                                        {60}, {63}, {67}, {72}}));  // i
  EXPECT_EQ(moderate[4].chordSymbol, "vi");
  EXPECT_EQ(moderate[4].source, "substitution");
  EXPECT_EQ(moderate[4].originalChord, "I");
  EXPECT_EQ(moderate[0].originalChord, std::nullopt);

  // Adventurous adds "III", "bIII" and "bVI", the chromatic ones voiced as
  // their own chords.
  const auto wide = vg::generate_diverse_voicings("I", one, false, 0, 1, 2, DiverseVoicingConfig{"adventurous", true});
  ASSERT_EQ(wide.size(), 12u + 3 + 3 + 4);
  EXPECT_EQ(wide[15].chordSymbol, "bIII");
  EXPECT_EQ(pitch_sets({wide.begin() + 15, wide.begin() + 18}), (std::vector<Pitches>{{63}, {67}, {70}}));
  EXPECT_EQ(wide[18].chordSymbol, "bVI");
  EXPECT_EQ(pitch_sets({wide.begin() + 18, wide.end()}), (std::vector<Pitches>{{60}, {63}, {68}, {72}}));

  // No primary voicing: the substitutes still come.
  const auto only_subs = vg::generate_diverse_voicings("I", std::vector<VoiceRange>{{69, 69}}, false, 0, 1, 0,
                                                       std::nullopt);
  ASSERT_EQ(only_subs.size(), 1u);
  EXPECT_EQ(only_subs[0].chordSymbol, "vi");
}

TEST(VoicingGeneratorDiverse, AtMost150PrimaryAnd25PerSubstitute) {
  // 200 primary voicings: the first 150, then 25 of "vi" and 25 of "i"; the
  // budget is then full, so the adventurous substitutes add nothing more.
  const std::vector<VoiceRange> ranges = {{13, 76}, {0, 127}};
  const auto primary = vg::generate_all_voicings("I", ranges, false, 0, 2, 0);
  const auto vi = vg::generate_all_voicings("vi", ranges, false, 0, 2, 0);
  const auto i = vg::generate_all_voicings("i", ranges, false, 0, 2, 0);
  for (const char* intensity : {"moderate", "adventurous"}) {
    SCOPED_TRACE(intensity);
    const auto got = vg::generate_diverse_voicings("I", ranges, false, 0, 2, 0, DiverseVoicingConfig{intensity, true});
    ASSERT_EQ(got.size(), 200u);
    EXPECT_EQ(pitch_sets({got.begin(), got.begin() + 150}), pitch_sets({primary.begin(), primary.begin() + 150}));
    EXPECT_EQ(pitch_sets({got.begin() + 150, got.begin() + 175}), pitch_sets({vi.begin(), vi.begin() + 25}));
    EXPECT_EQ(pitch_sets({got.begin() + 175, got.end()}), pitch_sets({i.begin(), i.begin() + 25}));
    EXPECT_EQ(got[149].source, "primary");
    EXPECT_EQ(got[150].source, "substitution");
    EXPECT_EQ(got[199].chordSymbol, "i");
  }
}

// ---------------------------------------------------------------------------
// Bass variants

TEST(VoicingGeneratorBass, VariantsUnderTheUpperVoices) {
  VoicingNode v = node({72, 67, 64, 48});
  v.source = "primary";
  const VoiceRange bass{40, 60};
  const auto got = vg::generate_bass_variants(v, "major", bass, 0);
  // Root 60 (below 64; 48 is the current bass), third 40 and 52 (64 is not
  // below the ceiling), fifth 43 and 55.
  EXPECT_EQ(pitch_sets(got), (std::vector<Pitches>{
                                 {72, 67, 64, 48}, {72, 67, 64, 60}, {72, 67, 64, 40}, {72, 67, 64, 52},
                                 {72, 67, 64, 43}, {72, 67, 64, 55}}));
  EXPECT_EQ(inversions(got), (std::vector<double>{0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(got[0], v);  // the copy keeps everything
  VoicingNode expected;
  expected.pitches = {72, 67, 64, 40};
  expected.chordSymbol = "I";
  expected.position = 4;
  expected.inversion = 1;
  expected.chordRoot = 0;
  expected.chordQuality = "major";
  EXPECT_EQ(got[2], expected);
  EXPECT_EQ(vg::generate_bass_variants(v, std::nullopt, bass, 0)[2].chordQuality, std::nullopt);
}

TEST(VoicingGeneratorBass, ChordTonesByQuality) {
  struct Case {
    std::optional<std::string_view> quality;
    Pitches basses;  // the variants' basses after the copy
    std::vector<double> inversions;
  };
  // Root 2 (D), upper voices down to 74, bass range [40, 51], current bass 62.
  const std::vector<Case> cases = {
      {std::nullopt, {50, 42, 45}, {0, 1, 2}},
      {"minor", {50, 41, 45}, {0, 1, 2}},
      {"diminished", {50, 41, 44}, {0, 1, 2}},
      {"augmented", {50, 42, 46}, {0, 1, 0}},  // an augmented fifth in the bass reads as root position
      {"dominant7", {50, 42, 45}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality.value_or("none"));
    const auto got = vg::generate_bass_variants(node({81, 74, 62}), c.quality, VoiceRange{40, 51}, 2);
    ASSERT_EQ(got.size(), c.basses.size() + 1);
    for (std::size_t k = 0; k < c.basses.size(); ++k) {
      EXPECT_EQ(got[k + 1].pitches.back(), c.basses[k]);
      EXPECT_EQ(got[k + 1].inversion, c.inversions[k]);
    }
  }
  // Nothing fits below the lowest upper voice, or a single pitch: the copy alone.
  EXPECT_EQ(vg::generate_bass_variants(node({55, 50, 42, 36}), "major", VoiceRange{42, 60}, 0).size(), 1u);
  EXPECT_EQ(vg::generate_bass_variants(node({60}), "major", VoiceRange{0, 127}, 0).size(), 1u);
}

TEST(VoicingGeneratorBass, ExpandStopsAtTheMaximumCount) {
  // Each voicing gives its copy and 5 variants.
  const std::vector<VoicingNode> list = {node({72, 67, 64, 48}), node({76, 72, 64, 48})};
  const VoiceRange bass{40, 60};
  EXPECT_EQ(vg::generate_bass_variants(list[0], "major", bass, 0).size(), 6u);
  EXPECT_EQ(vg::generate_bass_variants(list[1], "major", bass, 0).size(), 6u);
  struct Case {
    double max_count;
    std::size_t size;
  };
  const std::vector<Case> cases = {
      {200, 12}, {7, 7}, {6, 6}, {4, 4}, {2.9, 2}, {0, 0}, {NAN, 0},
      {-2, 4},  // the walk stops after the first voicing; a slice end counted from the back
      {-20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_count);
    const auto got = vg::expand_with_bass_variants(list, "major", bass, 0, c.max_count);
    ASSERT_EQ(got.size(), c.size);
    if (c.size > 0) {
      EXPECT_EQ(got[0], list[0]);
    }
  }
  EXPECT_EQ(vg::expand_with_bass_variants(list, "major", bass, 0, 200)[6], list[1]);
}

// ---------------------------------------------------------------------------
// Filters against the melody

TEST(VoicingGeneratorFilters, OctaveDoublings) {
  struct Case {
    const char* name;
    std::vector<Pitches> input;
    std::vector<Pitches> expected;
  };
  const Pitches good = {67, 64};      // no doubling of C
  const Pitches doubled = {60, 48, 64};  // two doublings, one other tone
  const Pitches all_c = {60, 48};     // nothing but doublings
  std::vector<Pitches> strict_fails(2, good);
  for (int k = 0; k < 6; ++k) strict_fails.push_back(doubled);
  std::vector<Pitches> loose(strict_fails);
  strict_fails.push_back(all_c);
  strict_fails.push_back(all_c);
  std::vector<Pitches> twenty_with_three(3, good);
  for (int k = 0; k < 17; ++k) twenty_with_three.push_back(doubled);
  const std::vector<Case> cases = {
      // 2 of 10 pass the strict test (< max(3, 2)): the loose list drops the two all-C voicings.
      {"loose list", strict_fails, loose},
      // The loose list would keep all: the input comes back.
      {"loose keeps all", loose, loose},
      {"strict list", {good, good, {72, 60}, doubled}, {good, good, {72, 60}}},  // the melody pitch itself is no doubling
      // 3 of 20 are below 0.2 * 20: loose (all kept) gives the input.
      {"strict list too short", twenty_with_three, twenty_with_three},
      {"single pitches", {{60}, {64}, {72}}, {{64}, {72}}},
      {"single pitches all doubled", {{60}, {48}}, {{60}, {48}}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pitch_sets(vg::filter_octave_doublings(nodes(c.input), 72)), c.expected);
  }
}

TEST(VoicingGeneratorFilters, MelodyDissonanceAndPerfectFifths) {
  struct Case {
    const char* name;
    std::vector<Pitches> input;
    std::vector<Pitches> expected;
  };
  // Melody 72: 71, 61 and 73 clash (interval classes 1 and 11).
  const std::vector<Case> dissonance = {
      {"two survivors keep the input", {{67, 64}, {71, 64}, {76, 67}, {64, 61}},
       {{67, 64}, {71, 64}, {76, 67}, {64, 61}}},
      {"three survivors", {{67, 64}, {73, 64}, {76, 67}, {}}, {{67, 64}, {76, 67}, {}}},
      {"single pitch with one survivor", {{71}, {67}, {61}}, {{67}}},
      {"single pitches all clash", {{71}, {61}}, {{71}, {61}}},
  };
  for (const Case& c : dissonance) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pitch_sets(vg::filter_melody_dissonance(nodes(c.input), 72)), c.expected);
  }
  // Fifths above and below are dropped, with no fallback.
  EXPECT_EQ(pitch_sets(vg::filter_melody_perfect_fifths(nodes({{79, 64}, {67, 60}, {65, 53}, {}}), 72)),
            (std::vector<Pitches>{{67, 60}, {}}));
  EXPECT_TRUE(vg::filter_melody_perfect_fifths(nodes({{65}, {53}}), 72).empty());
}

TEST(VoicingGeneratorFilters, KeepingInPlaceMatchesTheCopyingFilters) {
  // Each filter's kept indices, applied in place one filter after another
  // (a filter keeping nothing leaves the list), give the lists the copying
  // filters give; with every field of the candidates told apart by a tag.
  using Filter = std::vector<VoicingNode> (*)(std::span<const VoicingNode>, double);
  using Kept = std::vector<std::size_t> (*)(std::span<const VoicingNode>, double);
  const std::vector<std::pair<Filter, Kept>> chain = {
      {vg::filter_melody_perfect_fifths, vg::melody_perfect_fifths_kept},
      {vg::filter_octave_doublings, vg::octave_doubling_kept},
      {vg::filter_melody_dissonance, vg::melody_dissonance_kept}};
  const std::vector<std::vector<Pitches>> lists = {
      {},
      {{65}, {53}, {60}, {71}},
      {{79, 64}, {67, 60}, {65, 53}, {71, 60}, {60, 48}, {64, 55}},
      {{84, 72, 60}, {72, 64, 55}, {77, 69, 60}, {76, 67, 48}, {74, 65, 59}, {71, 62, 55}, {69, 60, 53}},
      {{72, 60, 48}, {84, 72, 60}, {60, 48, 36}}};
  for (const double melody : {72.0, 67.0, 60.0}) {
    for (const auto& sets : lists) {
      std::vector<VoicingNode> in_place = nodes(sets);
      for (std::size_t i = 0; i < in_place.size(); ++i) in_place[i].originalChord = std::to_string(i);
      std::vector<VoicingNode> copied = in_place;
      for (const auto& [filter, kept] : chain) {
        std::vector<VoicingNode> result = filter(copied, melody);
        if (!result.empty()) copied = std::move(result);
        const std::vector<std::size_t> indices = kept(in_place, melody);
        if (!indices.empty()) vg::keep_only(in_place, indices);
        EXPECT_TRUE(in_place == copied) << "melody " << melody << ", " << sets.size() << " candidates";
      }
    }
  }
}

TEST(VoicingGeneratorFilters, DoublingStrategy) {
  const VoicingNode v = node({72, 64, 60, 48});
  const Pitches triad = {0, 4, 7};
  struct Case {
    const char* strategy;
    Pitches chord;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"any", triad, true},         {"root", triad, true},  {"third", triad, false},
      {"fifth", triad, false},      {"Root", triad, false}, {"bogus", triad, false},
      {"Root", {0, 7}, true},       {"any", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strategy);
    EXPECT_EQ(vg::matches_doubling_strategy(v, c.chord, c.strategy), c.expected);
  }
  EXPECT_TRUE(vg::matches_doubling_strategy(node({76, 64, 60}), triad, "third"));
}

// ---------------------------------------------------------------------------
// Melodic-line and interval voicings

namespace {

const Pitches kCMajor = {0, 2, 4, 5, 7, 9, 11};
const Pitches kChromatic = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

Pitches single_pitches(const std::vector<VoicingNode>& vs) {
  Pitches out;
  for (const VoicingNode& v : vs) {
    EXPECT_EQ(v.pitches.size(), 1u);
    if (!v.pitches.empty()) out.push_back(v.pitches[0]);
  }
  return out;
}

harmony_core::engine::style_profiles::MelodicLineConfig line_config(std::optional<std::string> placement,
                                                                    std::optional<Pitches> intervals = std::nullopt) {
  harmony_core::engine::style_profiles::MelodicLineConfig c;
  c.placement = std::move(placement);
  c.consonantIntervals = std::move(intervals);
  return c;
}

}  // namespace

TEST(MelodicLineVoicings, SingleVoiceDefaultSettings) {
  const std::vector<VoiceRange> range = {{48, 84}};
  const auto got = vg::generate_melodic_line_voicings(kCMajor, range, false, 72, 3, 1, std::nullopt, false);
  // Consonant intervals (72 itself: distance 0 is allowed on either side),
  // their interval classes across the range, then the window fill; sorted
  // consonant classes first, nearest first.
  EXPECT_EQ(single_pitches(got), (Pitches{72, 69, 76, 64, 81, 60, 84, 57, 52, 48, 74, 67, 77, 65, 79, 62, 83}));
  VoicingNode expected;
  expected.pitches = {72};
  expected.chordSymbol = "I";
  expected.position = 3;
  EXPECT_EQ(got[0], expected);
  EXPECT_EQ(vg::interval_node(72, 3), expected);

  // A checkpoint gets no window fill.
  EXPECT_EQ(single_pitches(vg::generate_melodic_line_voicings(kCMajor, range, true, 72, 3, 1, std::nullopt, false)),
            (Pitches{72, 69, 76, 64, 81, 60, 84, 57, 52, 48}));
}

TEST(MelodicLineVoicings, SingleVoiceSettingsTable) {
  struct Case {
    const char* name;
    Pitches scale;
    VoiceRange range;
    bool checkpoint;
    double melody;
    std::optional<harmony_core::engine::style_profiles::MelodicLineConfig> config;
    bool avoid_leading_tone;
    Pitches expected;
  };
  const std::vector<Case> cases = {
      {"leading tone left out at a phrase end", kCMajor, {48, 84}, false, 72, std::nullopt, true,
       {72, 69, 76, 64, 81, 60, 84, 57, 52, 48, 74, 67, 77, 65, 79, 62}},
      {"no leading tone in the scale: no effect", {0, 2, 4, 5, 7, 9}, {48, 84}, true, 72, std::nullopt, true,
       {72, 69, 76, 64, 81, 60, 84, 57, 52, 48}},
      {"below drops unison and everything above", kCMajor, {48, 84}, true, 72, line_config("below"), false,
       {69, 64, 60, 57, 52, 48}},
      {"above", kCMajor, {48, 84}, true, 72, line_config("above"), false, {76, 81, 84}},
      // Nothing from the intervals: the fallback scan of the range.
      {"fallback scan", kCMajor, {48, 60}, true, 72, line_config(std::nullopt, Pitches{}), false,
       {60, 59, 57, 55, 53, 52, 50, 48}},
      // The band 40 to 84 holds even for vast or not-a-number bounds.
      {"band for a vast range", kCMajor, {-1e12, 1e12}, true, 45, line_config("below", Pitches{-5, -12, -24}), false,
       {40}},
      {"not-a-number bound is not applied", kCMajor, {NAN, 50}, true, 45, line_config("below", Pitches{-5, -12, -24}),
       false, {40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<VoiceRange> ranges = {c.range};
    EXPECT_EQ(single_pitches(vg::generate_melodic_line_voicings(c.scale, ranges, c.checkpoint, c.melody, 0, 1,
                                                                c.config, c.avoid_leading_tone)),
              c.expected);
  }
}

TEST(MelodicLineVoicings, SingleVoiceCapAndMissingRange) {
  // An empty scale and a window over the whole band admit 43 pitches: the
  // list stops at 36.
  auto window = line_config(std::nullopt);
  window.melodicWindow = 24;
  const auto many = vg::generate_melodic_line_voicings({}, std::vector<VoiceRange>{{40, 84}}, false, 62, 0, 1, window,
                                                       false);
  EXPECT_EQ(many.size(), 36u);
  for (const VoicingNode& v : vg::generate_melodic_line_voicings(kCMajor, std::vector<VoiceRange>{{40, 84}}, false,
                                                                 72, 0, 1, std::nullopt, true)) {
    EXPECT_NE(pc(v.pitches[0]), 11);
  }
  EXPECT_THROW(vg::generate_melodic_line_voicings(kCMajor, {}, false, 72, 0, 1, std::nullopt, false), tsr::Panic);
}

TEST(MelodyIntervalVoicings, TwoVoicesAtShiftedIntervals) {
  const std::vector<VoiceRange> wide = {{40, 84}, {40, 84}};
  const std::vector<Pitches> expected = {{63, 60}, {63, 61}, {64, 60}, {64, 61}, {68, 60}, {68, 61},
                                         {68, 65}, {68, 66}, {69, 60}, {69, 61}, {69, 65}, {69, 66}};
  const Pitches below = {-9, -8, -4, -3};
  EXPECT_EQ(pitch_sets(vg::generate_melody_interval_voicings(kChromatic, below, wide, 72, 1, 2)), expected);
  // The melodic-line path with placement "below" passes only these intervals on.
  const auto line = vg::generate_melodic_line_voicings(kChromatic, wide, false, 72, 1, 2, line_config("below"), true);
  EXPECT_EQ(pitch_sets(line), expected);
  EXPECT_EQ(line[0].chordSymbol, "I");
  EXPECT_EQ(line[0].inversion, 0);
  // A voice past the end of the list uses the first range.
  EXPECT_EQ(pitch_sets(vg::generate_melody_interval_voicings(kChromatic, below, std::vector<VoiceRange>{{40, 84}},
                                                             72, 1, 2)),
            expected);
}

TEST(MelodyIntervalVoicings, FallbacksAndLimits) {
  const Pitches intervals = {-9, -8, -4, -3};
  // One voice: the single-voice candidates (no de-duplication, no placement).
  EXPECT_EQ(pitch_sets(vg::generate_melody_interval_voicings(kCMajor, Pitches{-3, -3, 4, 0}, {}, 72, 0, 1)),
            (std::vector<Pitches>{{69}, {69}, {76}}));
  // No voices: one voicing without pitches.
  for (const double count : {0.0, -2.0}) {
    const auto none = vg::generate_melody_interval_voicings(kCMajor, intervals, std::vector<VoiceRange>{{40, 84}}, 72,
                                                            0, count);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].pitches.empty());
  }
  // The second voice's range excludes every shifted interval: the
  // single-voice list of the first range.
  EXPECT_EQ(pitch_sets(vg::generate_melody_interval_voicings(
                kChromatic, intervals, std::vector<VoiceRange>{{40, 84}, {70, 84}}, 72, 0, 2)),
            (std::vector<Pitches>{{63}, {64}, {68}, {69}}));
  // An empty scale gives nothing anywhere.
  EXPECT_TRUE(vg::generate_melody_interval_voicings({}, intervals, std::vector<VoiceRange>{{40, 84}}, 72, 0, 2).empty());
  EXPECT_THROW(vg::generate_melody_interval_voicings(kCMajor, intervals, {}, 72, 0, 2), tsr::Panic);

  // Many voicings are cut to the first 200 of the enumeration.
  Pitches down;
  for (double i = -1; i >= -24; --i) down.push_back(i);
  const std::vector<VoiceRange> ranges = {{40, 84}, {40, 84}, {40, 84}};
  const auto capped = vg::generate_melody_interval_voicings(kChromatic, down, ranges, 72, 0, 3);
  ASSERT_EQ(capped.size(), 200u);
  EXPECT_EQ(capped.front().pitches, (Pitches{71, 68, 65}));
}

TEST(MelodyIntervalVoicings, CombinationRules) {
  // Every later pitch lies 2 to 12 semitones below every earlier one.
  EXPECT_EQ(vg::generate_interval_combinations({{64, 60}, {62, 61, 50}}),
            (std::vector<Pitches>{{64, 62}, {64, 61}, {60, 50}}));
  EXPECT_EQ(vg::generate_interval_combinations({{72}, {65}, {61}}), (std::vector<Pitches>{{72, 65, 61}}));
  EXPECT_TRUE(vg::generate_interval_combinations({{72}, {70}, {59}}).empty());
  EXPECT_EQ(vg::generate_interval_combinations({}), (std::vector<Pitches>{{}}));
}
