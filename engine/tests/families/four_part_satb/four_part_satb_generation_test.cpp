// Four-part requests through the whole engine: the integrity pass is
// reached, and a check of its own at every melody onset sees complete
// triads, upper neighbours within an octave and parts in their order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "pipeline/output_adapter.hpp"
#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"

namespace api = harmony_core::api;
using api_requests::note;
using harmony_core::types::Note;

namespace {

// A 30-note melody in C major, one beat each.
std::vector<Note> thirty_notes() {
  const double pitches[] = {72, 74, 76, 77, 79, 77, 76, 74, 72, 71, 72, 74, 76, 74, 72,
                            69, 71, 72, 74, 76, 79, 81, 79, 77, 76, 74, 72, 71, 74, 72};
  std::vector<Note> out;
  for (std::size_t i = 0; i < std::size(pitches); ++i) out.push_back(note(pitches[i], static_cast<double>(i)));
  return out;
}

struct Layout {  // one request's four-part layout
  const char* role;
  const char* placement;
  double voices;
  std::optional<double> above;
  const char* skeleton;
};

struct Verdict {
  std::size_t onsets = 0;
  std::size_t without_triad = 0;
  std::size_t wide = 0;
  std::size_t crossings = 0;
  std::size_t parallels = 0;
  std::size_t overlaps = 0;      // adjacent parts across a transition
  std::size_t second_wide = 0;   // the part under the top one more than an octave from it
};

std::optional<double> sounding(const harmony_core::engine::output_adapter_types::OutputHarmonyVoice& v, double t) {
  for (const auto& n : v.notes)
    if (n.start <= t + 1e-6 && t + 1e-6 < n.start + std::max(n.duration, 0.01)) return n.pitch;
  return std::nullopt;
}

double pc(double x) { return std::fmod(std::fmod(x, 12.0) + 12.0, 12.0); }

bool parallel(double a1, double b1, double a2, double b2) {
  const double c1 = std::fmod(std::fabs(a1 - b1), 12.0);
  if ((c1 != 0 && c1 != 7) || std::fmod(std::fabs(a2 - b2), 12.0) != c1) return false;
  return a2 != a1 && b2 != b1 && ((a2 > a1) == (b2 > b1));
}

// Parts top down by role: the voices above the melody (the farthest first),
// the melody, the voices below (the nearest first).
Verdict judge(const std::vector<Note>& melody, const api::PlanGenerateResponse& r, std::size_t above) {
  Verdict v;
  const auto& out = r.output;
  std::vector<double> previous;
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double t = melody[i].start;
    std::vector<double> parts;
    bool whole = true;
    for (std::size_t k = above; k-- > 0;) {
      const auto p = sounding(out.voices[k], t);
      whole = whole && p;
      parts.push_back(p.value_or(0));
    }
    parts.push_back(melody[i].pitch);
    for (std::size_t k = above; k < out.voices.size(); ++k) {
      const auto p = sounding(out.voices[k], t);
      whole = whole && p;
      parts.push_back(p.value_or(0));
    }
    ++v.onsets;
    if (!whole) {
      ++v.without_triad;
      previous.clear();
      continue;
    }
    std::set<double> classes;
    for (const double p : parts) classes.insert(pc(p));
    if (out.chordRoots && i < out.chordRoots->size()) {
      const double root = (*out.chordRoots)[i];
      const std::string q = out.chordQualities && i < out.chordQualities->size() ? (*out.chordQualities)[i] : "";
      const double third = q == "minor" || q == "diminished" ? 3 : 4;
      const double fifth = q == "diminished" ? 6 : q == "augmented" ? 8 : 7;
      if (!classes.count(pc(root)) || !classes.count(pc(root + third)) || !classes.count(pc(root + fifth)))
        ++v.without_triad;
    }
    for (std::size_t k = 1; k < parts.size(); ++k) {
      if (parts[k] >= parts[k - 1]) ++v.crossings;
      if (k < 3 && parts[k - 1] - parts[k] > 12) ++v.wide;
      if (!previous.empty() && (parts[k] > previous[k - 1] || parts[k - 1] < previous[k])) ++v.overlaps;
    }
    if (parts.size() > 1 && parts[0] - parts[1] > 12) ++v.second_wide;
    if (!previous.empty())
      for (std::size_t a = 0; a < parts.size(); ++a)
        for (std::size_t b = a + 1; b < parts.size(); ++b)
          if (parallel(previous[a], previous[b], parts[a], parts[b])) ++v.parallels;
    previous = parts;
  }
  return v;
}

}  // namespace

// The integrity pass's own rules hold in what the finishing passes hand on.
// The voice-leading stage re-voices that result under its weighted fault
// score, in which an upper pair over an octave apart is one fault line among
// others: it keeps the triads and the part order of the strict layouts and
// never adds parallels, but may trade a wide upper pair for a lower score
// (alto: 77 over 74 over 57 at onset 11; tenor: nine parallels go, one wide
// pair comes).
TEST(SatbGeneration, LayoutsReachThePassAndKeepTheFourPartRules) {
  struct Case {
    Layout layout;
    bool strict;  // every onset: complete triad, no crossing, upper pairs within an octave
  };
  const Case cases[] = {
      {{"soprano", "below", 3, {}, "melody-aligned"}, true},
      {{"soprano", "below", 3, {}, "segment"}, false},
      {{"alto", "both", 3, {}, "melody-aligned"}, true},
      {{"tenor", "both", 3, 2.0, "melody-aligned"}, false},
      {{"bass", "above", 3, {}, "melody-aligned"}, false},
  };
  for (const auto& [l, strict] : cases) {
    auto request = api_requests::request("four-part-satb", l.voices, thirty_notes(), l.placement);
    request.input.resolvedFourPartRole = l.role;
    request.input.aboveVoiceCount = l.above;
    request.input.skeletonMode = l.skeleton;
    const std::string placement = l.placement;
    const std::size_t above = placement == "above" ? 3 : placement == "below" ? 0 : l.above ? 2 : 1;
    Verdict verdicts[2];
    for (const bool stage : {false, true}) {
      const std::string what = std::string(l.role) + " " + l.skeleton + (stage ? " with the stage" : "");
      std::size_t calls = 0;
      const harmony_core::engine::output_adapter::PassObserver observer = [&](std::string_view name) {
        if (name == "run_output_adapter_four_part_satb_integrity_pass") ++calls;
      };
      const harmony_core::engine::output_adapter::PassTraceScope scope(observer);
      const auto r = api::plan_generate(stage ? request : api_requests::without_stage(request));
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_GE(calls, 2u) << what;
      ASSERT_EQ(r.value().output.voices.size(), 3u);
      const Verdict v = verdicts[stage] = judge(request.input.melodyNotes, r.value(), above);
      EXPECT_EQ(v.onsets, 30u);
      if (!strict) continue;
      EXPECT_EQ(v.without_triad, 0u) << what;
      EXPECT_EQ(v.crossings, 0u) << what;
      if (!stage) {
        EXPECT_EQ(v.wide, 0u) << what;
      }
    }
    EXPECT_LE(verdicts[1].parallels, verdicts[0].parallels) << l.role << " " << l.skeleton;
  }
}

// With the segment skeleton the voices hold notes across melody onsets; the
// pass splits them so that every onset has notes of its own, and the split
// notes keep their order and do not overlap.
TEST(SatbGeneration, SplitNotesStayInOrderWithoutOverlap) {
  auto request = api_requests::request("four-part-satb", 3, thirty_notes(), "below");
  request.input.resolvedFourPartRole = "soprano";
  request.input.skeletonMode = "segment";
  const auto r = api::plan_generate(request);
  ASSERT_TRUE(r.ok()) << r.error();
  for (const auto& voice : r.value().output.voices) {
    for (std::size_t k = 1; k < voice.notes.size(); ++k) {
      const auto& a = voice.notes[k - 1];
      const auto& b = voice.notes[k];
      EXPECT_LE(a.start + a.duration, b.start + 1e-6) << voice.id << " note " << k;
      EXPECT_GT(b.duration, 0) << voice.id << " note " << k;
    }
    for (const auto& m : request.input.melodyNotes) EXPECT_TRUE(sounding(voice, m.start)) << voice.id << " " << m.start;
  }
}

// Soprano over three parts: at every onset the parts stand in order, the
// alto within an octave of the melody, upper neighbours within an octave,
// and no part passes its neighbour's previous pitch. The same request gives
// the same voices.
TEST(SatbGeneration, SopranoOverThreeKeepsItsPartsApartAcrossTransitions) {
  auto request = api_requests::request("four-part-satb", 3, thirty_notes(), "below");
  request.input.resolvedFourPartRole = "soprano";
  const auto r = api::plan_generate(request);
  ASSERT_TRUE(r.ok()) << r.error();
  const auto v = judge(request.input.melodyNotes, r.value(), 0);
  EXPECT_EQ(v.crossings, 0u);
  EXPECT_EQ(v.overlaps, 0u);
  EXPECT_EQ(v.second_wide, 0u);
  EXPECT_EQ(v.wide, 0u);
  const auto again = api::plan_generate(request);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().output.voices, r.value().output.voices);
}

// A melody that holds one pitch for four notes over one chord: the three
// harmony parts keep one voicing over the run in what the finishing passes
// hand on. The voice-leading stage, which re-voices that result afterwards
// under its own fault score, may vary the run again.
TEST(SatbGeneration, AHeldMelodyPitchKeepsOneVoicing) {
  auto melody = thirty_notes();
  for (std::size_t i = 4; i < 8; ++i) melody[i].pitch = 79;
  auto request = api_requests::request("four-part-satb", 3, melody, "below");
  request.input.resolvedFourPartRole = "soprano";
  const auto r = api::plan_generate(api_requests::without_stage(request));
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& out = r.value().output;
  ASSERT_TRUE(out.chordPitchClassesByPosition);
  const auto& chords = *out.chordPitchClassesByPosition;
  ASSERT_GE(chords.size(), 8u);
  const auto classes = [&](std::size_t i) {
    std::set<double> c;
    for (const double x : chords[i]) c.insert(pc(x));
    return c;
  };
  for (std::size_t i = 5; i < 8; ++i) ASSERT_EQ(classes(i), classes(4)) << "the run's chord changes at " << i;
  for (const auto& voice : out.voices) {
    const auto first = sounding(voice, 4);
    ASSERT_TRUE(first) << voice.id;
    for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(sounding(voice, static_cast<double>(i)), first) << voice.id << " " << i;
  }
}

// Tenor melody between one part above and one below: the outer harmony parts
// never move in parallel perfects where the lower one could have held its
// pitch (a chord tone under the melody, no semitone or tritone against the
// upper part).
TEST(SatbGeneration, TenorSplitOuterPartsHoldRatherThanMoveInParallel) {
  auto request = api_requests::request("four-part-satb", 2, thirty_notes(), "both");
  request.input.resolvedFourPartRole = "tenor";
  request.input.aboveVoiceCount = 1;
  for (auto& n : request.input.melodyNotes) n.pitch -= 12;
  for (auto& p : request.input.melodyPitches) p -= 12;
  const auto r = api::plan_generate(request);
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& out = r.value().output;
  ASSERT_EQ(out.voices.size(), 2u);
  ASSERT_TRUE(out.chordPitchClassesByPosition);
  const auto& melody = request.input.melodyNotes;
  std::size_t parallels = 0;
  for (std::size_t j = 1; j < melody.size(); ++j) {
    const auto pu = sounding(out.voices[0], melody[j - 1].start);
    const auto cu = sounding(out.voices[0], melody[j].start);
    const auto pl = sounding(out.voices[1], melody[j - 1].start);
    const auto cl = sounding(out.voices[1], melody[j].start);
    ASSERT_TRUE(pu && cu && pl && cl) << j;
    if (!parallel(*pu, *pl, *cu, *cl)) continue;
    ++parallels;
    const auto& chord = (*out.chordPitchClassesByPosition)[j];
    const bool chord_tone = std::any_of(chord.begin(), chord.end(), [&](double x) { return pc(x) == pc(*pl); });
    const double held = std::fmod(std::fabs(*cu - *pl), 12.0);
    const double m = melody[j].pitch;
    const bool could_hold = *pl < m && m < *cu && chord_tone && held != 1 && held != 6 && held != 11;
    EXPECT_FALSE(could_hold) << "transition into " << j;
  }
  RecordProperty("outer_parallels", static_cast<int>(parallels));
}

// A bass melody left in the soprano register with three parts above it:
// the export check finds hard failures and runs the integrity pass once more,
// and the later authority check finds a near-unison competition and runs it
// once more too, each time before the next pass; the held-run flattener comes
// last.
TEST(SatbGeneration, ExportChecksRerunTheIntegrityPassOnceInThePassOrder) {
  auto request = api_requests::request("four-part-satb", 3, thirty_notes(), "both");
  request.input.resolvedFourPartRole = "bass";
  request.input.aboveVoiceCount = 3;
  request.input.skeletonMode = "segment";
  const std::string integrity = "run_output_adapter_four_part_satb_integrity_pass";
  const std::string flattener = "run_output_adapter_four_part_satb_held_run_flattener_pass";
  const std::set<std::string> watched{"analyze_satb_machine_clear", "analyze_voice_leading_machine_clear",
                                      "analyze_melody_clarity", "run_final_satb_tenor_split_anchored_lower_rescue",
                                      integrity, flattener};
  std::vector<std::string> names;
  const harmony_core::engine::output_adapter::PassObserver observer = [&](std::string_view name) {
    if (watched.count(std::string(name))) names.emplace_back(name);
  };
  const harmony_core::engine::output_adapter::PassTraceScope scope(observer);
  const auto r = api::plan_generate(request);
  ASSERT_TRUE(r.ok()) << r.error();
  const std::vector<std::string> expected{"analyze_satb_machine_clear",
                                          integrity,
                                          "run_final_satb_tenor_split_anchored_lower_rescue",
                                          "analyze_melody_clarity",
                                          "analyze_satb_machine_clear",
                                          "analyze_voice_leading_machine_clear",
                                          integrity,
                                          flattener};
  std::size_t calls = 0;
  for (auto k = names.begin(); k != names.end();) {
    const auto check = std::find(k, names.end(), "analyze_satb_machine_clear");
    if (check == names.end()) break;
    const auto last = std::find(check, names.end(), flattener);
    ASSERT_NE(last, names.end());
    EXPECT_EQ(std::vector<std::string>(check, last + 1), expected) << "adapter call " << calls;
    ++calls;
    k = last + 1;
  }
  EXPECT_GE(calls, 1u);
}
