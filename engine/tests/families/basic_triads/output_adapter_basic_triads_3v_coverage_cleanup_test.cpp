#include "families/basic_triads/output_adapter_basic_triads_3v_coverage_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/three_voice_support.hpp"

namespace coverage = harmony_core::engine::output_adapter_basic_triads_3v_coverage_cleanup;
namespace meta = harmony_core::engine::output_adapter_chord_metadata;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using three_voice_support::line;
using three_voice_support::pitches;
using three_voice_support::voices_of;

namespace {

const meta::ChordInfoAtTimeOrIndex kTonic{{0, 4, 7}, 0, 4, 7, "major"};

TEST(CoverageCleanup, CostOfTheBassUnderARewrittenMiddleVoice) {
  // Melody 72, voice 1 rewritten to 60, current, previous and next all 48.
  coverage::CoverageCostInputs in;
  in.m = 72;
  in.bass = true;
  in.current = in.previous = in.next = 48;
  in.upper_neighbour = 60;
  in.chord = &kTonic;
  EXPECT_DOUBLE_EQ(coverage::coverage_candidate_cost(48, in), 8);
  EXPECT_DOUBLE_EQ(coverage::coverage_candidate_cost(52, in), -3.2);
  EXPECT_DOUBLE_EQ(coverage::coverage_candidate_cost(55, in), -8.6);
}

TEST(CoverageCleanup, HarshContactsWithTheMelodyAndTheVoicesAbove) {
  coverage::CoverageCostInputs in;
  in.m = 72;
  in.chord = &kTonic;
  const std::vector<double> above{76};
  in.above = above;
  in.h = 76;
  // 71 under 72: a semitone under the melody (+1800), too close (+320), a
  // fifth under 76 (class 5 at 5 semitones: +40) and 5 under the lowest
  // above voice; not a chord tone (+180).
  EXPECT_DOUBLE_EQ(coverage::coverage_candidate_cost(71, in), 180 + 320 + 1800 + 40);
}

struct CoverageRun {
  std::string placement = "below";
  std::optional<double> above;
  std::vector<std::vector<double>> voices{{67, 67, 67}, {60, 60, 60}, {48, 48, 48}};
  std::vector<double> melody{72, 72, 72};

  std::vector<three_voice_support::OutputHarmonyVoice> go(std::vector<harmony_core::types::Note> mel = {}) const {
    auto v = voices_of(voices);
    if (mel.empty()) mel = line(melody);
    const std::vector<meta::MetaChordState> chords{{0.0, "I", std::nullopt}};
    rp::OutputAdapterRangeContext rc;
    rc.aboveVoiceCount = above;
    coverage::run_output_adapter_basic_triads_3v_coverage_cleanup_pass(
        v, 3, {"basic-triads", placement, mel, chords, 0, rc, 28, 40});
    return v;
  }
};

TEST(CoverageCleanup, WhichVoicesAreRewritten) {
  struct Case {
    const char* name;
    std::string placement;
    std::optional<double> above;
    std::vector<bool> rewritten;
  };
  // A rewritten voice's notes carry the default velocity; the fixture's
  // notes have none.
  const Case cases[] = {
      {"above, no count", "above", std::nullopt, {false, false, false}},
      {"both, no count", "both", std::nullopt, {false, true, true}},
      {"count 2.6 truncates to 2", "both", 2.6, {false, false, true}},
      {"negative count", "both", -1, {true, true, true}},
      {"count not a number", "both", std::nan(""), {true, true, true}},
  };
  for (const Case& c : cases) {
    CoverageRun r;
    r.placement = c.placement;
    r.above = c.above;
    r.voices = {{79, 79, 79}, {67, 67, 67}, {55, 55, 55}};
    const auto out = r.go();
    for (std::size_t v = 0; v < 3; ++v)
      EXPECT_EQ(out[v].notes[0].velocity.has_value(), c.rewritten[v]) << c.name << " voice " << v;
  }
}

TEST(CoverageCleanup, GateLeavesTheVoicesAlone) {
  CoverageRun r;
  auto v = voices_of(r.voices);
  const auto mel = line(r.melody);
  const std::vector<meta::MetaChordState> chords{{0.0, "I", std::nullopt}};
  const std::vector<meta::MetaChordState> none;
  rp::OutputAdapterRangeContext rc;
  const auto before = pitches(v);
  coverage::run_output_adapter_basic_triads_3v_coverage_cleanup_pass(v, 3, {"full-chords", "below", mel, chords, 0, rc, 28, 40});
  coverage::run_output_adapter_basic_triads_3v_coverage_cleanup_pass(v, 3, {"basic-triads", std::nullopt, mel, chords, 0, rc, 28, 40});
  coverage::run_output_adapter_basic_triads_3v_coverage_cleanup_pass(v, 3, {"basic-triads", "below", mel, none, 0, rc, 28, 40});
  coverage::run_output_adapter_basic_triads_3v_coverage_cleanup_pass(v, 3, {"basic-triads", "below", {}, chords, 0, rc, 28, 40});
  EXPECT_EQ(pitches(v), before);
}

TEST(CoverageCleanup, LowerVoicesGetOneNotePerMelodyNote) {
  // Two-beat chord notes under a melody of three notes, one of them of no
  // duration; the lower voices end index-aligned with the melody.
  CoverageRun r;
  r.voices = {{67, 67}, {60, 60}, {48, 48}};
  auto voices = voices_of(r.voices, 2);
  voices[1].notes[0].velocity = 0.5;
  std::vector<harmony_core::types::Note> mel{{72, 0, 1, {}, {}}, {71, 1, 0, {}, {}}, {72, 2, 2, {}, {}}};
  const std::vector<meta::MetaChordState> chords{{0.0, "I", std::nullopt}};
  rp::OutputAdapterRangeContext rc;
  coverage::run_output_adapter_basic_triads_3v_coverage_cleanup_pass(voices, 3,
                                                                      {"basic-triads", "below", mel, chords, 0, rc, 28, 40});
  for (std::size_t v = 0; v < 3; ++v) {
    ASSERT_EQ(voices[v].notes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(voices[v].notes[i].start, mel[i].start);
      EXPECT_LT(voices[v].notes[i].pitch, mel[i].pitch);
    }
    EXPECT_NEAR(voices[v].notes[1].duration, 0.01, 1e-12);
    EXPECT_EQ(voices[v].notes[2].duration, 2);
  }
  EXPECT_EQ(voices[0].notes[0].velocity, 0.7);
  EXPECT_EQ(voices[1].notes[2].velocity, 0.5);
  // Each lower voice stays under the one above it.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_LT(voices[1].notes[i].pitch, voices[0].notes[i].pitch);
    EXPECT_LT(voices[2].notes[i].pitch, voices[1].notes[i].pitch);
  }
}

TEST(CoverageCleanup, EmptyFilteredListTakesTheClampedFallback) {
  // A chord whose only class is not a number and every own pitch above the melody: the current
  // pitch, lowered to the ceiling one under the voice above (the melody for
  // the first lower voice).
  CoverageRun r;
  r.voices = {{75}, {74}, {73}};
  auto voices = voices_of(r.voices);
  const auto mel = line({72});
  const std::vector<meta::MetaChordState> chords{{0.0, "X", std::vector<double>{std::nan("")}}};
  rp::OutputAdapterRangeContext rc;
  coverage::run_output_adapter_basic_triads_3v_coverage_cleanup_pass(voices, 3,
                                                                      {"basic-triads", "below", mel, chords, 0, rc, 28, 40});
  EXPECT_EQ(pitches(voices), (std::vector<std::vector<double>>{{71}, {70}, {69}}));
}

}  // namespace

namespace {

harmony_core::types::Note note_at(double pitch, double start, double duration) {
  harmony_core::types::Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  return n;
}

TEST(CoverageCleanup, SoundingPitchFromSpansPicksWhatTheWalkPicks) {
  const double nan = std::nan("");
  const std::vector<std::pair<const char*, std::vector<harmony_core::types::Note>>> voices{
      {"one after another", {note_at(60, 0, 1), note_at(62, 1, 1), note_at(64, 2, 0.5), note_at(65, 3, 1)}},
      {"starts within the tolerance",
       {note_at(60, 0, 1), note_at(61, 0.0000008, 1), note_at(62, 0.0000016, 1), note_at(64, 1, 1)}},
      {"equal starts", {note_at(60, 0, 1), note_at(62, 1, 1), note_at(63, 1, 1), note_at(64, 2, 1)}},
      {"zero and negative lengths", {note_at(60, 0, 0), note_at(62, 0.5, -1), note_at(64, 1, 1), note_at(65, 2, 0)}},
      {"a long note under short ones", {note_at(48, 0, 4), note_at(60, 1, 0.5), note_at(62, 2, 0.5)}},
      {"out of order", {note_at(64, 2, 1), note_at(60, 0, 1), note_at(62, 1, 1)}},
      {"a NaN start", {note_at(60, 0, 1), note_at(62, nan, 1), note_at(64, 2, 1)}},
      {"an endless note", {note_at(60, 0, INFINITY), note_at(62, 1, 1)}},
      {"no notes", {}},
  };
  const std::vector<double> times{-1, 0, 0.0000005, 0.0000012, 0.25, 0.5, 0.9999995, 1, 1.5, 2, 2.4, 3, 4.5, nan};
  for (const auto& [name, notes] : voices) {
    const auto spans = coverage::spans_of(notes);
    for (const double s : times)
      for (const double e : times) {
        const auto want = coverage::walked_sounding_pitch(notes, s, e);
        const auto got = coverage::sounding_pitch(notes, spans, s, e);
        EXPECT_EQ(got.has_value(), want.has_value()) << name << " [" << s << ", " << e << ")";
        if (got && want) {
          EXPECT_EQ(*got, *want) << name << " [" << s << ", " << e << ")";
        }
      }
  }
}

}  // namespace

namespace {

TEST(CoverageCleanup, TheUpperNeighbourIsTheRewrittenVoiceSoundingInTheWindow) {
  // Two melody notes start together, so both windows hear the first note of
  // the rewritten voice above (ties keep the earlier note): at the second
  // window voice 1 is bounded by voice 0's 64, not by its 60 there, and keeps
  // its own 60. Paired by index it would have to drop under 60.
  CoverageRun r;
  r.voices = {{60, 60, 60}, {60, 60, 60}, {48, 48, 48}};
  const auto out = r.go({note_at(72, 0, 1), note_at(64, 0, 1), note_at(72, 1, 1)});
  EXPECT_EQ(pitches(out), (std::vector<std::vector<double>>{{64, 60, 64}, {60, 60, 60}, {55, 48, 55}}));
}

}  // namespace
