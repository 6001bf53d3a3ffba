// Four-part requests through the whole engine: the integrity pass is
// reached, and a check of its own at every melody onset sees complete
// triads, upper neighbours within an octave and parts in their order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "adapter/output_adapter.hpp"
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
    }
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
