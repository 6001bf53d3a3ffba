/*
 * Checks how the skeleton planner turns melody notes, candidate chords and scores into a list of
 * chord records. Nearly all musical judgement is scripted: Script supplies candidates and scores
 * from tables through the planner's callables and logs each call, so a test can check both the
 * chosen path and the order of the questions asked. The record and context builders are tested
 * first, then the greedy one-position chooser, the fill-segment planner and the melody-aligned
 * planner. The callables point back into their Script, so it has to stay alive and in place while
 * a Deps made from it is in use.
 */
#include "planning/skeleton_planner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessiro/json/record.hpp"

namespace sp = harmony_core::engine::skeleton_planner;
using harmony_core::types::Note;
using sp::SkeletonPlannerChord;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a note with a default duration of 1, which the melody-aligned tests later find again as
// melodyNoteDuration.
Note note(double pitch, double start, double duration = 1) {
  Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  return n;
}

// A tendency type that carries no data.
struct NoTendency {};
using Context = sp::FillPositionContext<NoTendency>;
using Deps = sp::PlannerDeps<NoTendency>;

// Writes an absent previous chord as "-", so the key "->IV" means a transition into "IV" from no
// chord at all.
std::string prev_text(std::optional<std::string_view> previous) {
  return previous ? std::string(*previous) : std::string("-");
}

// A scripted scoring set: candidates and local scores per position (keyed by
// the context's position), transition scores per "from>to" pair (0 when not
// listed), and a log of every call.
struct Script {
  // Positions are matched by exact double value. A position that is not listed yields an empty
  // candidate list, which is how tests create a gap in a segment.
  std::map<double, std::vector<std::string>> candidates;
  // A missing key scores 0, so a test lists just the scores that matter and leaves the other
  // chords tied.
  std::map<std::string, double> local;       // "chord@position"
  std::map<std::string, double> transition;  // "from>to", from "-" for none
  std::vector<std::string> log;

  // Positions are printed by the JSON number writer, so whole positions have no decimal part:
  // chord "I" at 0.0 becomes "I@0". Keys in the local table must be spelled that way or they are
  // never found.
  static std::string at(std::string_view chord, double position) {
    return std::string(chord) + "@" + tsr::json::number_to_string(position);
  }

  // The lambdas capture this, not copies of the tables. Changes made to the Script after this call
  // are therefore seen by a Deps already built, and a copied Deps still reads and logs to the same
  // Script. The leading-tone guard, resolution, hold and metrical terms are left unset; tests that
  // need them assign them afterwards.
  Deps deps() {
    Deps d;
    // Logs only the two sizes: "detect 1/2" means one note at the position and two in the
    // look-ahead slice.
    d.detect_tendencies = [this](std::span<const Note> notes, std::span<const Note> following) {
      log.push_back("detect " + std::to_string(notes.size()) + "/" + std::to_string(following.size()));
      return std::vector<NoTendency>{};
    };
    // Logged before the lookup, so a position without candidates still shows up in the log.
    d.get_candidates = [this](const Context& context) {
      log.push_back("candidates " + tsr::json::number_to_string(context.position));
      const auto it = candidates.find(context.position);
      return it == candidates.end() ? std::vector<std::string>{} : it->second;
    };
    d.score_local = [this](std::string_view chord, const Context& context) {
      log.push_back("local " + at(chord, context.position));
      const auto it = local.find(at(chord, context.position));
      return it == local.end() ? 0.0 : it->second;
    };
    // The next chord of a segment is scored through this callable too, as a transition from the
    // last planned chord, so "C>N" can appear although "N" is never a candidate.
    d.score_transition = [this](std::optional<std::string_view> previous, std::string_view chord) {
      const std::string key = prev_text(previous) + ">" + std::string(chord);
      log.push_back("transition " + key);
      const auto it = transition.find(key);
      return it == transition.end() ? 0.0 : it->second;
    };
    return d;
  }
};

std::vector<std::string> chords_of(const std::vector<SkeletonPlannerChord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.chord);
  return out;
}

// A default source is disabled, so lookups in it find nothing and the contexts carry no proposals.
const sp::ProposalSource kNoProposals{};

// Fixes the melody end at 8 and the tonic at 0 (C). The end closes the slice of the last grid
// position: with a grid ending at 6, notes from 6 up to 8 belong to it.
std::vector<SkeletonPlannerChord> plan_fill(Script& script, std::size_t start, std::size_t end,
                                            const std::vector<double>& grid, const std::vector<Note>& melody,
                                            std::optional<std::string_view> previous,
                                            std::optional<std::string_view> next) {
  Deps deps = script.deps();
  return sp::plan_chord_sequence_for_fill_segment(start, end, grid, melody, 8.0, 0, previous, next, kNoProposals,
                                                  deps);
}

}  // namespace

// ---- record building ----

TEST(SkeletonPlannerRecord, MelodyFitIsTheScoreOverThirtyClamped) {
  // 45/30 is 1.5 and is cut to 1, 15/30 stays 0.5, and -3 is raised to 0. The infinities land on
  // the two limits instead of leaking into the record.
  const std::pair<double, double> cases[] = {{45, 1}, {15, 0.5}, {30, 1}, {-3, 0}, {-kInf, 0}, {kInf, 1}};
  const std::vector<Note> notes = {note(60, 0)};
  for (const auto& [score, fit] : cases) {
    EXPECT_EQ(sp::build_skeleton_chord(0, notes, std::nullopt, "I", 0, score).melodyFit, fit) << score;
  }
  // A plain comparison with 0 would also accept negative zero, so the sign bit is checked
  // separately.
  const double zero = sp::build_skeleton_chord(0, notes, std::nullopt, "I", 0, -0.0).melodyFit;
  EXPECT_EQ(zero, 0);
  EXPECT_FALSE(std::signbit(zero));
  // NaN passes through the clamp unchanged. It needs isnan because NaN compares unequal even to
  // itself.
  EXPECT_TRUE(std::isnan(sp::build_skeleton_chord(0, notes, std::nullopt, "I", 0, kNaN).melodyFit));
}

TEST(SkeletonPlannerRecord, MelodyChordToneIsTheFirstNotesRole) {
  struct Case {
    const char* chord;
    double pitch;
    double tonic;
    const char* role;
  };
  // The role depends on the pitch class relative to the tonic. Pitch 65 is F: the seventh of "V7"
  // (G B D F) but foreign to "V". Pitch 69 with tonic 2 lies seven semitones above D, the root of
  // "V" there. A NaN tonic matches no chord tone.
  const Case cases[] = {
      {"V7", 65, 0, "seventh"},       {"V", 65, 0, "nonChord"},  {"V", 67, 0, "root"},
      {"V", 71, 0, "third"},          {"V", 74, 0, "fifth"},     {"V", 69, 2, "root"},  // A in D major
      {"bVII", 64, 0, "third"},  // outside the vocabulary: the tones of "I"
      {"I", 60, kNaN, "nonChord"},
  };
  for (const Case& c : cases) {
    // The second note, a C at 4.5, is a decoy. It is no tone of "V", so the cases expecting root,
    // third or fifth would fail if later notes influenced the role.
    const auto r = sp::build_skeleton_chord(4, std::vector<Note>{note(c.pitch, 4), note(60, 4.5)}, 1.5, c.chord,
                                            c.tonic, 30);
    EXPECT_EQ(r.melodyChordTone, c.role) << c.chord << " " << c.pitch;
    EXPECT_EQ(r.chord, c.chord);
    EXPECT_EQ(r.position, 4);
    EXPECT_EQ(r.melodyNoteDuration, 1.5);
    EXPECT_FALSE(r.isLocked);
  }
  // Without notes the role falls back to "nonChord", while the function still comes from the chord
  // symbol. The unknown "bVII" gets "tonic", in line with its being read with the tones of "I".
  const auto empty = sp::build_skeleton_chord(0, std::vector<Note>{}, std::nullopt, "V", 0, 30);
  EXPECT_EQ(empty.melodyChordTone, "nonChord");
  EXPECT_EQ(empty.function, "dominant");
  EXPECT_EQ(sp::build_skeleton_chord(0, std::vector<Note>{}, std::nullopt, "bVII", 0, 30).function, "tonic");
}

TEST(SkeletonPlannerRecord, JsonFormWritesNaNAsNullAndLeavesOutAnAbsentDuration) {
  // JSON has no NaN, so an undefined fit has to become null, whereas a missing duration drops its
  // key altogether. Pitch 60 is C, the fifth of F A C.
  const auto r = sp::build_skeleton_chord(2, std::vector<Note>{note(60, 2)}, std::nullopt, "IV", 0, kNaN);
  EXPECT_EQ(tsr::json::to_json_text(r),
            R"({"position":2,"chord":"IV","function":"predominant","isLocked":false,"melodyFit":null,)"
            R"("melodyChordTone":"fifth"})");
  const auto with_duration = sp::build_skeleton_chord(2, std::vector<Note>{}, 0.5, "I", 0, 15);
  EXPECT_EQ(tsr::json::to_json_text(with_duration),
            R"({"position":2,"chord":"I","function":"tonic","isLocked":false,"melodyFit":0.5,)"
            R"("melodyChordTone":"nonChord","melodyNoteDuration":0.5})");
}

// ---- slices, proposals, phrase breaks ----

TEST(SkeletonPlannerContext, MelodySliceIsHalfOpen) {
  // The starts are deliberately out of order and include a NaN. The slice from 1 to 2 takes 62 and
  // 67 in melody order and leaves out 64, which starts exactly at 2. The NaN start fails both
  // comparisons, so even the infinite range skips it.
  const std::vector<Note> melody = {note(60, 0), note(62, 1), note(64, 2), note(65, kNaN), note(67, 1.5)};
  const auto pitches = [](const std::vector<Note>& notes) {
    std::vector<double> out;
    for (const Note& n : notes) out.push_back(n.pitch);
    return out;
  };
  EXPECT_EQ(pitches(sp::get_melody_notes_at_position(melody, 1, 2)), (std::vector<double>{62, 67}));
  EXPECT_EQ(pitches(sp::get_melody_notes_at_position(melody, 0, 1)), (std::vector<double>{60}));
  EXPECT_EQ(pitches(sp::get_melody_notes_at_position(melody, 2, 2)), std::vector<double>{});
  EXPECT_EQ(pitches(sp::get_melody_notes_at_position(melody, 3, 1)), std::vector<double>{});
  EXPECT_EQ(pitches(sp::get_melody_notes_at_position(melody, -kInf, kInf)), (std::vector<double>{60, 62, 64, 67}));
}

// The index takes the slices the walk takes, in the melody's order, whether
// the starts are in order or not (then it walks).
TEST(SkeletonPlannerContext, MelodyIndexSlicesAsTheWalk) {
  // The sorted melodies stress equal starts, infinite starts and the two zeros, which compare
  // equal although their signs differ. The last two cannot be searched by bisection, because their
  // starts are not in ascending order.
  const std::vector<std::vector<Note>> melodies = {
      {},
      {note(60, 0), note(62, 1), note(64, 1), note(65, 1.5), note(67, 3), note(69, 3)},
      {note(60, -kInf), note(62, -0.0), note(64, 0), note(65, kInf)},
      {note(60, 0), note(62, 2), note(64, 1), note(65, 3)},     // out of order
      {note(60, 0), note(62, kNaN), note(64, 1), note(65, 2)},  // a NaN start
  };
  // Each melody is sliced with all 144 pairs of these bounds, including reversed, equal and NaN
  // ones, so the index must agree with the walk on empty and meaningless ranges as well.
  const std::vector<double> bounds = {-kInf, -1, -0.0, 0, 0.5, 1, 1.5, 2, 3, 4, kInf, kNaN};
  // Starts are compared along with pitches. This works for the melody with a NaN start because
  // such a note never enters a slice; if it did, the pair would not even equal itself.
  const auto starts = [](const std::vector<Note>& notes) {
    std::vector<std::pair<double, double>> out;
    for (const Note& n : notes) out.emplace_back(n.pitch, n.start);
    return out;
  };
  for (std::size_t k = 0; k < melodies.size(); ++k) {
    const sp::MelodyStarts index(melodies[k]);
    for (const double from : bounds)
      for (const double to : bounds)
        EXPECT_EQ(starts(index.notes_at(from, to)), starts(sp::get_melody_notes_at_position(melodies[k], from, to)))
            << "melody " << k << " from " << from << " to " << to;
  }
}

TEST(SkeletonPlannerContext, ProposalsMatchOnlyTheExactPositionOfAnEnabledSource) {
  const sp::Proposals first = {tsr::json::Value("a")};
  const sp::Proposals second = {tsr::json::Value("b")};
  sp::ProposalSource source;
  // Two entries share position 2 so that the test can tell which one wins: the first listed, with
  // no merging of the two.
  source.entries = std::vector<sp::ProposalEntry>{{2, first}, {2, second}, {4, second}};
  EXPECT_EQ(sp::lookup_proposals(source, 2), std::nullopt) << "disabled";
  source.enabled = true;
  EXPECT_EQ(sp::lookup_proposals(source, 2), first);
  EXPECT_EQ(sp::lookup_proposals(source, 4), second);
  EXPECT_EQ(sp::lookup_proposals(source, 2.0000001), std::nullopt);
  // An enabled source may have no entry list at all, and the lookup must treat that as no
  // proposals.
  source.entries.reset();
  EXPECT_EQ(sp::lookup_proposals(source, 2), std::nullopt);
}

// A break is the first grid position strictly after a boundary, so boundary 4 on the grid 0, 2, 4,
// 6 gives 6, not 4. Boundaries past the last position give nothing. Results follow the order of
// the boundaries and are not sorted, and a position reached twice is kept once. The first grid
// position never counts as a break.
TEST(SkeletonPlannerContext, PhraseBreaksAreTheNextGridPositions) {
  const std::vector<double> grid = {0, 2, 4, 6};
  using V = std::vector<double>;
  EXPECT_EQ(sp::get_phrase_break_positions(V{3.5, 3.9}, grid), (V{4}));
  EXPECT_EQ(sp::get_phrase_break_positions(V{4}, grid), (V{6}));
  EXPECT_EQ(sp::get_phrase_break_positions(V{5, 1, 3}, grid), (V{6, 2, 4}));
  EXPECT_EQ(sp::get_phrase_break_positions(V{-1, 1}, grid), (V{2})) << "the first grid position is removed";
  EXPECT_EQ(sp::get_phrase_break_positions(V{6, 7}, grid), V{});
  EXPECT_EQ(sp::get_phrase_break_positions(V{1}, V{}), V{});
  // A grid out of order is read in its order; in order, a NaN boundary is
  // before nothing and equal positions are one break.
  EXPECT_EQ(sp::get_phrase_break_positions(V{1, 5, 3}, V{0, 6, 2, 4}), (V{6}));
  EXPECT_EQ(sp::get_phrase_break_positions(V{1, std::nan(""), 1.5}, V{0, 2, 2, 4}), (V{2}));
}

TEST(SkeletonPlannerContext, ContextsCopyTheirNotesAndLookAhead) {
  const std::vector<Note> melody = {note(60, 0), note(62, 1), note(64, 2), note(65, 3)};
  std::vector<std::pair<std::size_t, std::size_t>> seen;
  // Returns one tendency per note, so the size of the context's tendencies shows that the
  // detector's result was stored there.
  const sp::DetectTendencies<NoTendency> detect = [&](std::span<const Note> notes, std::span<const Note> following) {
    seen.emplace_back(notes.size(), following.size());
    return std::vector<NoTendency>(notes.size());
  };
  sp::ProposalSource source{true, std::vector<sp::ProposalEntry>{{1, {tsr::json::Value(1)}}}};

  // The position owns the notes from 1 up to 3 (62 and 64), and the look-ahead runs from 3 up to 4
  // (65), which gives the recorded sizes 2 and 1.
  const Context grid = sp::build_fill_position_context<NoTendency>(melody, source, detect, 1, 3, 4);
  EXPECT_EQ(grid.position, 1);
  ASSERT_EQ(grid.melody_notes.size(), 2u);
  EXPECT_EQ(grid.melody_notes[1].pitch, 64);
  EXPECT_EQ(grid.melody_note_duration, std::nullopt);
  EXPECT_EQ(grid.tendencies.size(), 2u);
  EXPECT_EQ(grid.proposals, (sp::Proposals{tsr::json::Value(1)}));

  // A null next note marks the end of the melody: the detector gets an empty look-ahead. Here the
  // duration comes from the note itself, while a grid context has none.
  const Context last = sp::build_melody_aligned_context<NoTendency>(note(65, 3, 2.5), nullptr, source, detect);
  EXPECT_EQ(last.position, 3);
  EXPECT_EQ(last.melody_note_duration, 2.5);
  EXPECT_EQ(last.proposals, std::nullopt);
  const Note next = note(67, 5);
  const Context inner = sp::build_melody_aligned_context<NoTendency>(note(62, 1), &next, source, detect);
  EXPECT_EQ(inner.proposals, (sp::Proposals{tsr::json::Value(1)}));

  EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 1}, {1, 0}, {1, 1}}));
}

// ---- greedy chooser ----

TEST(SkeletonPlannerGreedy, ChoosesTheLargestLocalPlusTransitionFirstListedOnTies) {
  Script s;
  s.candidates[0] = {"I", "IV", "V", "vi"};
  // The totals are 5+2 for "I", 6+1 for "IV" and 7+0 for "V". The fallback is also "I", so the
  // chord alone would not prove that a candidate was chosen; the fit of 7/30 does, since the
  // fallback is recorded with fit 0.
  s.local = {{"I@0", 5}, {"IV@0", 6}, {"V@0", 7}, {"vi@0", kNaN}};
  s.transition = {{"ii>I", 2}, {"ii>V", 0}, {"ii>IV", 1}};
  Deps deps = s.deps();
  const auto r = sp::select_chord_for_fill<NoTendency>(std::vector<Note>{note(67, 0)}, "ii", "I", 0, 2, 4, 0,
                                                       kNoProposals, deps);
  EXPECT_EQ(r.chord, "I") << "I, IV and V all total 7: the first listed wins; NaN never wins";
  EXPECT_EQ(r.melodyFit, 7.0 / 30);
  EXPECT_EQ(r.melodyChordTone, "fifth");
}

TEST(SkeletonPlannerGreedy, EmptyOrImpossibleCandidatesGiveTheFallback) {
  Script s;
  Deps deps = s.deps();
  const auto none = sp::select_chord_for_fill<NoTendency>(std::vector<Note>{}, std::nullopt, "i", 0, 2, 4, 0,
                                                          kNoProposals, deps);
  EXPECT_EQ(none.chord, "i");
  EXPECT_EQ(none.melodyFit, 0);
  s.candidates[0] = {"V", "IV"};
  // Neither minus infinity nor NaN beats the starting best, so a list full of impossible chords
  // ends like an empty one.
  s.local = {{"V@0", -kInf}, {"IV@0", kNaN}};
  Deps deps2 = s.deps();
  EXPECT_EQ(sp::select_chord_for_fill<NoTendency>(std::vector<Note>{}, std::nullopt, "I", 0, 2, 4, 0, kNoProposals,
                                                  deps2)
                .chord,
            "I");
}

TEST(SkeletonPlannerGreedy, MetricalTermComesFirstAndSeesThePreviousContext) {
  Script s;
  s.candidates[2] = {"I", "V"};
  Deps deps = s.deps();
  deps.score_metrical_onset_transition = [&](const Context* previous_context, const Context& context,
                                             std::optional<std::string_view> previous, std::string_view chord) {
    s.log.push_back("metrical " + std::string(previous_context ? "ctx" : "none") + " " +
                    tsr::json::number_to_string(context.position) + " " + prev_text(previous) + ">" +
                    std::string(chord));
    return chord == "V" ? 1.0 : 0.0;
  };
  // The request is filled by hand, so no context is built and the log starts at "candidates 2"
  // without a detect entry. "V" wins purely through its metrical score of 1, as the local and
  // transition tables are empty.
  sp::ChordSelectionRequest<NoTendency> request;
  request.context.position = 2;
  request.previous_context = Context{};
  request.previous_chord = "ii";
  request.fallback_chord = "I";
  const auto r = sp::select_best_chord_for_context(request, deps);
  EXPECT_EQ(r.chord, "V");
  EXPECT_EQ(s.log, (std::vector<std::string>{"candidates 2", "metrical ctx 2 ii>I", "local I@2", "transition ii>I",
                                             "metrical ctx 2 ii>V", "local V@2", "transition ii>V"}));
}

// ---- fill-segment planner ----

TEST(SkeletonPlannerFill, EmptyRangesMakeNoCalls) {
  Script s;
  s.candidates[0] = {"I"};
  const std::vector<double> grid = {0, 2, 4};
  EXPECT_TRUE(plan_fill(s, 2, 2, grid, {}, std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(plan_fill(s, 3, 1, grid, {}, std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(plan_fill(s, 3, 9, grid, {}, std::nullopt, std::nullopt).empty());
  // The exits come before any context is built; otherwise detect entries would be in the log.
  EXPECT_TRUE(s.log.empty());
  // An end beyond the grid is cut to it.
  EXPECT_EQ(plan_fill(s, 0, 99, std::vector<double>{0}, {}, std::nullopt, std::nullopt).size(), 1u);
}

TEST(SkeletonPlannerFill, SinglePositionWeighsTheNextChordButRecordsWithoutIt) {
  Script s;
  s.candidates[0] = {"IV", "V"};
  // With the next chord "I", "IV" totals 4+1+0 = 5 and "V" totals 3+1+5 = 9. Without it the totals
  // are 5 and 4, so the choice flips to "IV".
  s.local = {{"IV@0", 4}, {"V@0", 3}};
  s.transition = {{"I>IV", 1}, {"I>V", 1}, {"IV>I", 0}, {"V>I", 5}};
  const auto planned = plan_fill(s, 0, 1, {0, 2}, {}, "I", "I");
  ASSERT_EQ(planned.size(), 1u);
  EXPECT_EQ(planned[0].chord, "V");
  EXPECT_EQ(planned[0].melodyFit, 4.0 / 30) << "local 3 + transition 1, without the next-chord term";
  // Without a next chord the cumulative score alone decides.
  EXPECT_EQ(chords_of(plan_fill(s, 0, 1, {0, 2}, {}, "I", std::nullopt)), std::vector<std::string>{"IV"});
  // Without a previous chord the first transition is scored from none.
  s.log.clear();
  plan_fill(s, 0, 1, {0, 2}, {}, std::nullopt, std::nullopt);
  // Entry 4 is the first transition: one detect, one candidates and two local calls come before
  // it.
  EXPECT_EQ(s.log[4], "transition ->IV");
}

TEST(SkeletonPlannerFill, FindsTheBestPathNotTheGreedyOne) {
  Script s;
  s.candidates = {{0, {"I", "vi"}}, {2, {"IV", "ii"}}, {4, {"V"}}};
  s.local = {{"I@0", 5}, {"vi@0", 4}, {"IV@2", 5}, {"ii@2", 4}, {"V@4", 1}};
  // vi -> ii -> V pays off; the greedy start "I" does not.
  s.transition = {{"vi>ii", 10}, {"ii>V", 10}, {"I>IV", 0}, {"IV>V", 0}};
  const auto planned = plan_fill(s, 0, 3, {0, 2, 4}, {}, std::nullopt, std::nullopt);
  EXPECT_EQ(chords_of(planned), (std::vector<std::string>{"vi", "ii", "V"}));
  ASSERT_EQ(planned.size(), 3u);
  EXPECT_EQ(planned[1].melodyFit, 14.0 / 30) << "each record: own local plus the transition into it";
}

TEST(SkeletonPlannerFill, TiesGoToTheFirstListed) {
  // No scores are listed, so each path totals 0 and only list order can decide.
  Script s;
  s.candidates = {{0, {"A", "B"}}, {2, {"C", "D"}}};
  const auto planned = plan_fill(s, 0, 2, {0, 2}, {}, std::nullopt, std::nullopt);
  EXPECT_EQ(chords_of(planned), (std::vector<std::string>{"A", "C"}));
  // A repeated candidate changes nothing.
  s.candidates = {{0, {"A", "B", "A"}}, {2, {"C", "C", "D"}}};
  EXPECT_EQ(chords_of(plan_fill(s, 0, 2, {0, 2}, {}, std::nullopt, std::nullopt)),
            (std::vector<std::string>{"A", "C"}));
}

TEST(SkeletonPlannerFill, NoSequenceGivesAnEmptyList) {
  Script s;
  // One empty position voids the whole segment; the planner does not return the part it could
  // fill.
  s.candidates = {{0, {"A"}}, {4, {"C"}}};  // nothing at 2
  EXPECT_TRUE(plan_fill(s, 0, 3, {0, 2, 4}, {}, std::nullopt, std::nullopt).empty());
  s.candidates = {{0, {"A", "B"}}, {2, {"C"}}};
  // "C" is the sole chord at the last position, so ruling it out leaves no path to finish.
  s.local = {{"C@2", -kInf}};
  EXPECT_TRUE(plan_fill(s, 0, 2, {0, 2}, {}, std::nullopt, std::nullopt).empty());
  s.local = {{"A@0", kNaN}, {"B@0", kNaN}};
  EXPECT_TRUE(plan_fill(s, 0, 2, {0, 2}, {}, std::nullopt, std::nullopt).empty());
  // A NaN path loses to any finite one.
  s.local = {{"A@0", kNaN}, {"B@0", -100}};
  EXPECT_EQ(chords_of(plan_fill(s, 0, 2, {0, 2}, {}, std::nullopt, std::nullopt)),
            (std::vector<std::string>{"B", "C"}));
  // A next chord that no final candidate can reach.
  s.local = {};
  // The move into the next chord counts in the final choice, so it can void a segment whose own
  // positions are all playable.
  s.transition = {{"C>X", -kInf}};
  EXPECT_TRUE(plan_fill(s, 0, 2, {0, 2}, {}, std::nullopt, "X").empty());
}

TEST(SkeletonPlannerFill, CallsComeInTheirFixedOrderAndLookAheadPastTheSegment) {
  Script s;
  s.candidates = {{2, {"A", "B"}}, {4, {"C"}}};
  // Notes at 2, 4 and 6; the segment is grid[1..3) of 0, 2, 4, 6 with a melody end of 8.
  const std::vector<Note> melody = {note(60, 2), note(62, 4), note(64, 6), note(65, 6.5)};
  const auto planned = plan_fill(s, 1, 3, {0, 2, 4, 6}, melody, "P", "N");
  EXPECT_EQ(chords_of(planned), (std::vector<std::string>{"A", "C"}));
  // Work is done in stages: contexts, then candidates, then local scores for the whole segment,
  // and only then transitions. Local scores are asked for once and reused, while the records ask
  // again for the transitions along the chosen path. "C>N" is not repeated there, because the next
  // chord steers the choice but is not part of a record's fit.
  EXPECT_EQ(s.log, (std::vector<std::string>{
                       "detect 1/1", "detect 1/2",  // the last position looks ahead to grid position 6
                       "candidates 2", "candidates 4", "local A@2", "local B@2", "local C@4",
                       "transition P>A", "transition P>B",  // first position
                       "transition A>C", "transition B>C",  // forward pass
                       "transition C>N",                    // final choice
                       "transition P>A", "transition A>C",  // records
                   }));
}

// ---- melody-aligned planner ----

TEST(SkeletonPlannerMelodyAligned, SingleNoteScoresGuardLocalAndTransitionFromNone) {
  Script s;
  s.candidates[0] = {"vii\u00b0", "V"};
  s.local = {{"vii\u00b0@0", 6}, {"V@0", 5}};
  Deps deps = s.deps();
  // The guard turns the result: "vii°" falls from 6 to 3 and loses to "V" with 5, though it leads
  // on local score alone.
  deps.score_leading_tone_guard = [](const Context&, std::string_view chord) {
    return chord == "V" ? 0.0 : -3.0;
  };
  const std::vector<Note> notes = {note(71, 0)};
  const auto planned = sp::plan_chord_sequence_for_melody_aligned_notes(notes, kNoProposals, deps, 0);
  ASSERT_EQ(planned.size(), 1u);
  EXPECT_EQ(planned[0].chord, "V");
  EXPECT_EQ(planned[0].melodyFit, 5.0 / 30) << "the guard is not part of the record's score";
  EXPECT_EQ(planned[0].melodyNoteDuration, 1);
  EXPECT_TRUE(sp::plan_chord_sequence_for_melody_aligned_notes(std::vector<Note>{}, kNoProposals, deps, 0).empty());
}

TEST(SkeletonPlannerMelodyAligned, WithoutOptionalTermsItPlansLikeAFillSegment) {
  Script s;
  s.candidates = {{0, {"I", "vi"}}, {1, {"IV", "ii"}}, {2, {"V"}}};
  s.local = {{"I@0", 5}, {"vi@0", 4}, {"IV@1", 5}, {"ii@1", 4}, {"V@2", 1}};
  s.transition = {{"vi>ii", 10}, {"ii>V", 10}};
  const std::vector<Note> notes = {note(60, 0), note(62, 1), note(67, 2)};
  Deps deps = s.deps();
  const auto aligned = sp::plan_chord_sequence_for_melody_aligned_notes(notes, kNoProposals, deps, 0);
  // The copy has its own tables and log, and plan_fill builds its callables from the copy, so the
  // two runs do not mix their logs.
  Script fill = s;
  fill.candidates = {{0, {"I", "vi"}}, {1, {"IV", "ii"}}, {2, {"V"}}};
  // The grid equals the note starts, so each position holds exactly one note and both planners
  // face the same choices. The best total is again 29, by way of "vi".
  const auto filled = plan_fill(fill, 0, 3, {0, 1, 2}, notes, std::nullopt, std::nullopt);
  EXPECT_EQ(chords_of(aligned), (std::vector<std::string>{"vi", "ii", "V"}));
  EXPECT_EQ(chords_of(aligned), chords_of(filled));
  for (std::size_t i = 0; i < aligned.size(); ++i) EXPECT_EQ(aligned[i].melodyFit, filled[i].melodyFit);
}

TEST(SkeletonPlannerMelodyAligned, OptionalTermsAreAddedPerPairInOrder) {
  Script s;
  s.candidates = {{0, {"I"}}, {1, {"I", "V"}}};
  s.local = {{"V@1", 1}};
  Deps deps = s.deps();
  // Makes a named scoring callable worth value for a move to "I" and 0 for other chords. Name and
  // value are captured by copy because the returned lambda outlives this call; the Script is
  // captured by reference so that entries reach the shared log.
  const auto term = [&s](const char* name, double value) {
    return [&s, name, value](const Context& previous_context, const Context& context, std::string_view previous,
                             std::string_view chord) {
      s.log.push_back(std::string(name) + " " + tsr::json::number_to_string(previous_context.position) + "-" +
                      tsr::json::number_to_string(context.position) + " " + std::string(previous) + ">" +
                      std::string(chord));
      return chord == "I" ? value : 0.0;
    };
  };
  // Scores 0 throughout and serves only to show where the guard is called.
  deps.score_leading_tone_guard = [&s](const Context& context, std::string_view chord) {
    s.log.push_back("guard " + tsr::json::number_to_string(context.position) + " " + std::string(chord));
    return 0.0;
  };
  deps.score_resolution_transition = term("resolution", 0.25);
  deps.score_hold = term("hold", 0.25);
  // This term takes a context pointer and an optional previous chord, since it can also be asked
  // without a predecessor, so it cannot be made by the helper above.
  deps.score_metrical_onset_transition = [&s](const Context* previous_context, const Context&,
                                              std::optional<std::string_view> previous, std::string_view chord) {
    s.log.push_back("metrical " + std::string(previous_context ? "ctx" : "none") + " " + prev_text(previous) + ">" +
                    std::string(chord));
    return chord == "I" ? 0.25 : 0.0;
  };
  const std::vector<Note> notes = {note(60, 0), note(60, 1)};
  const auto planned = sp::plan_chord_sequence_for_melody_aligned_notes(notes, kNoProposals, deps, 0);
  EXPECT_EQ(chords_of(planned), (std::vector<std::string>{"I", "V"})) << "0.75 of terms lose to a local 1";
  // Skips the nine calls made before the first pair is scored. The ten that follow are five terms
  // for each of "I" and "V". No local call is among them, because those scores were gathered
  // earlier.
  const std::vector<std::string> forward(s.log.begin() + 9, s.log.begin() + 19);
  EXPECT_EQ(forward, (std::vector<std::string>{"guard 1 I", "resolution 0-1 I>I", "hold 0-1 I>I", "metrical ctx I>I",
                                               "transition I>I", "guard 1 V", "resolution 0-1 I>V", "hold 0-1 I>V",
                                               "metrical ctx I>V", "transition I>V"}));
  // With the local score of "V" down to 0.5, the three terms of 0.25 for "I" add up to 0.75 and
  // win, which shows that all three are really summed.
  s.local = {{"V@1", 0.5}};
  Deps again = deps;
  EXPECT_EQ(chords_of(sp::plan_chord_sequence_for_melody_aligned_notes(notes, kNoProposals, again, 0)),
            (std::vector<std::string>{"I", "I"}));
}
