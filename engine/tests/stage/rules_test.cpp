#include "stage/rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <vector>

#include "stage/census.hpp"
#include "stage/confirmed.hpp"
#include "stage/enumeration.hpp"
#include "stage/forbid_run.hpp"
#include "stage/freezes.hpp"
#include "stage/level_run.hpp"
#include "stage/moves.hpp"
#include "song/onsets.hpp"
#include "stage/passes.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace rules = vls::rules;
namespace search = vls::search;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::panic_text;
using stage_test::part;
using stage_test::tune;
using vls::VlStage;
using vls::context::Scope;

namespace {

// The basic-triads song of the level-run tests, as a request and the output
// the stage starts from, with every kept rule on.
struct Request {
  std::vector<double> melody = {72, 77, 74, 72};
  std::vector<vm::Part> parts = {part({64, 65, 67, 64}), part({55, 57, 59, 55}), part({48, 50, 43, 48})};
  stage_test::OracleInput input = stage_test::request("basic-triads", 3, "below");
  harmony_core::engine::output_adapter_types::OracleOutputHashed output;
  vm::Song song = stage_test::song(tune({72, 77, 74, 72}), {chord({0, 4, 7}, 0, "major"), chord({2, 5, 9}, 2, "minor"),
                                                            chord({7, 11, 2}, 7, "major"), chord({0, 4, 7}, 0, "major")});
  VlStage stage = VlStage::production();
  Scope scope;
  rules::SongRules song_rules;

  Request() {
    for (std::size_t i = 0; i < melody.size(); ++i) input.melodyNotes.push_back({melody[i], double(i), 1, {}, {}});
    input.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
    output.voices = vls::engine_shape::to_engine(parts);
    output.chordRoots = std::vector<double>{0, 2, 7, 0};
    output.chordQualities = std::vector<std::string>{"major", "minor", "major", "major"};
    output.chordPitchClassesByPosition = std::vector<std::vector<double>>{{0, 4, 7}, {2, 5, 9}, {7, 11, 2}, {0, 4, 7}};
    song.voice_count = 3;
    song.classical = true;
    song.served = true;
    scope = Scope::for_request(song, "basic-triads", "below", stage);
    song_rules = rules::SongRules::for_request(input, output, 4, stage, {});
  }
};

}  // namespace

TEST(StageRunRules, SongRecordsFollowTheSwitches) {
  Request r;
  EXPECT_TRUE(r.song_rules.range_args);
  EXPECT_TRUE(r.song_rules.confirmed);
  EXPECT_TRUE(r.song_rules.risers);
  EXPECT_EQ(r.song_rules.final_tones, (std::vector<std::int64_t>{0, 4, 7}));
  ASSERT_TRUE(r.song_rules.guarantees);
  EXPECT_EQ(r.song_rules.guarantees->first, 0xE1);
  VlStage off = r.stage;
  off.final_chord_tones = true;
  off.guarantees = false;
  auto no_chords = r.output;
  no_chords.chordPitchClassesByPosition.reset();
  const auto bare = rules::SongRules::for_request(r.input, no_chords, 4, off, {});
  EXPECT_EQ(bare.final_tones, std::vector<std::int64_t>{});
  EXPECT_FALSE(bare.guarantees);
  // A rule switched on without its song record stops the run.
  struct Case {
    std::uint8_t Scope::*field;
    std::string_view text;
  };
  for (const Case& k : {Case{&Scope::guarantees, "the guarantees rule is on, but the song was not declared (SongRules::for_request)"},
                        Case{&Scope::engine_range, "the engine's range is on, but the song was not declared (SongRules::for_request)"},
                        Case{&Scope::confirmed_passes, "the confirmed passes are on, but the song was not declared (SongRules::for_request)"},
                        Case{&Scope::risers, "the risers rule is on, but the song was not declared (SongRules::for_request)"},
                        Case{&Scope::final_chord_tones, "the final chord tones are on, but the song was not declared (SongRules::for_request)"}}) {
    Scope s;
    s.*k.field = 1;
    EXPECT_EQ(panic_text([&] { (void)rules::RunRules::build(s, {}, r.song.tune, r.parts); }), k.text);
  }
  Scope quartal;
  quartal.quartal_keep_on = true;
  EXPECT_EQ(panic_text([&] { (void)rules::RunRules::build(quartal, {}, r.song.tune, r.parts); }),
            "Quartal's keep rule is on, but the cell was not declared");
  Scope respread;
  respread.respread_floors_on = true;
  EXPECT_EQ(panic_text([&] { (void)rules::RunRules::build(respread, {}, r.song.tune, r.parts); }),
            "the respread's floors are on, but the cell was not declared (Scope::for_request)");
}

TEST(StageRunRules, RefusalNamesInTheirOrder) {
  Request r;
  const rules::RunRules kept = rules::RunRules::build(r.scope, r.song_rules, r.song.tune, r.parts);
  const vm::SongView view = r.song.view();
  // Far under the engine's range and a low second against the part above:
  // both the range and the floors refuse; `refusing` names the range first.
  const std::vector<vm::NoteMove> both = {{2, 0, 30}, {1, 0, 31}};
  const auto cand = search::with_moves(r.parts, both);
  EXPECT_TRUE(kept.refused(view, cand, both));
  EXPECT_EQ(kept.refusing(view, cand, both), "engine range (kept rule)");
  // Only the floors: a low second at an index, in range.
  rules::RunRules floors_only;
  floors_only.respread = rules::respread_caps(r.parts);
  const std::vector<vm::NoteMove> second = {{1, 0, 49}};
  EXPECT_EQ(floors_only.refusing(view, search::with_moves(r.parts, second), second), "respread floors (kept rule)");
  rules::RunRules split_only;
  split_only.split = rules::split_caps(r.song.tune, r.parts, 3, 0);
  const std::vector<vm::NoteMove> over = {{0, 1, 79}};
  EXPECT_EQ(split_only.refusing(view, search::with_moves(r.parts, over), over), "engine split (kept rule)");
  EXPECT_TRUE(split_only.refused(view, search::with_moves(r.parts, over), over));
  EXPECT_FALSE(split_only.refused_except_split(view, search::with_moves(r.parts, over), over));
  rules::RunRules final_only;
  final_only.final_caps = rules::final_caps(r.song.tune, std::vector<std::int64_t>{0, 4, 7}, r.parts);
  const std::vector<vm::NoteMove> off_tone = {{0, 3, 65}};
  EXPECT_EQ(final_only.refusing(view, search::with_moves(r.parts, off_tone), off_tone), "final chord tones (kept rule)");
  EXPECT_FALSE(rules::RunRules{}.refusing(view, r.parts, std::vector<vm::NoteMove>{}));
  EXPECT_FALSE(kept.refused(view, r.parts, std::vector<vm::NoteMove>{}));
}

// Each rule reads only the candidate, so `refused` answers whether any of
// them refuses, whatever order it asks them in.
TEST(StageRunRules, RefusedIsAnyOfTheRules) {
  Request r;
  rules::RunRules kept = rules::RunRules::build(r.scope, r.song_rules, r.song.tune, r.parts);
  // The split as the engine places it: two parts above the tune here.
  kept.split = rules::split_caps(r.song.tune, r.parts, 3, 0);
  kept.final_caps = rules::final_caps(r.song.tune, std::vector<std::int64_t>{0, 4, 7}, r.parts);
  ASSERT_TRUE(kept.respread && kept.guarantee_caps && kept.engine_range);
  const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(r.song.tune, r.parts);
  vm::SongView view = r.song.view();
  view.onsets = &index;
  std::array<std::size_t, 5> some{};
  std::array<std::size_t, 5> alone{};
  std::size_t refused = 0;
  for (std::size_t c = 0; c < 600; ++c) {
    std::vector<vm::NoteMove> moves;
    for (std::size_t k = 0; k <= c % 3; ++k) {
      const std::size_t p = (c * 7 + k * 2) % 3;
      moves.push_back({p, (c / 3 + k) % 4, 20.0 + static_cast<double>((c * 13 + k * 29) % 81)});
    }
    const std::vector<vm::Part> cand = search::with_moves(r.parts, moves);
    const std::array<bool, 5> each = {
        rules::respread_refused(*kept.respread, cand, moves),
        rules::guarantees_refused(*kept.guarantee_caps, view, cand, moves),
        rules::split_refused(*kept.split, view, cand, moves),
        std::any_of(moves.begin(), moves.end(),
                    [&](const vm::NoteMove& m) { return kept.engine_range->breaks(m.part, m.note, m.pitch); }),
        rules::final_refused(*kept.final_caps, moves),
    };
    const auto count = std::count(each.begin(), each.end(), true);
    for (std::size_t k = 0; k < each.size(); ++k) some[k] += each[k] ? 1u : 0u;
    if (count == 1) ++alone[static_cast<std::size_t>(std::find(each.begin(), each.end(), true) - each.begin())];
    EXPECT_EQ(kept.refused(view, cand, moves), count > 0) << c;
    refused += count > 0 ? 1 : 0;
  }
  // Every rule refuses some candidate, the respread, the guarantees and the
  // split some on their own, and some candidates pass.
  for (std::size_t k = 0; k < some.size(); ++k) EXPECT_GT(some[k], 0u) << k;
  for (std::size_t k = 0; k < 3; ++k) EXPECT_GT(alone[k], 0u) << k;
  EXPECT_LT(refused, 600u);
}

// A bass moved onto the tune's pitch class under a chord on another root is
// what the bass de-shadow would move again: the confirmed passes refuse it,
// unless the run started from parts the de-shadow already changes there.
TEST(StageRunRules, ABassShadowingTheTuneIsRefusedByTheDeshadowCheck) {
  Request r;
  namespace cf = vls::confirmed;
  ASSERT_TRUE(r.song_rules.confirmed);
  const auto& tags = r.song_rules.confirmed->tags;
  ASSERT_NE(std::find(tags.begin(), tags.end(), cf::Joined::H7), tags.end());
  const vm::SongView view = r.song.view();
  const std::vector<vm::NoteMove> shadow = {{2, 1, 53}};   // F under the tune's F, chord on D
  const std::vector<vm::NoteMove> fifth = {{2, 1, 45}};    // A, the chord's fifth
  const auto shadowed = search::with_moves(r.parts, shadow);
  EXPECT_EQ(r.song_rules.confirmed->breaks_whole(cf::Joined::H7, r.parts), (std::vector<bool>(4, false)));
  EXPECT_EQ(r.song_rules.confirmed->breaks_whole(cf::Joined::H7, shadowed),
            (std::vector<bool>{false, true, false, false}));
  rules::RunRules confirmed_only;
  confirmed_only.confirmed = rules::confirmed_caps(r.song_rules.confirmed, r.parts);
  EXPECT_EQ(confirmed_only.refusing(view, shadowed, shadow), "confirmed passes (kept rule)");
  EXPECT_FALSE(confirmed_only.refusing(view, search::with_moves(r.parts, fifth), fifth));
  // Started from the shadowed bass, the run may keep it.
  rules::RunRules from_shadow;
  from_shadow.confirmed = rules::confirmed_caps(r.song_rules.confirmed, shadowed);
  EXPECT_FALSE(from_shadow.refusing(view, shadowed, std::vector<vm::NoteMove>{}));
  // The whole rule set of the run asks the same check.
  const rules::RunRules kept = rules::RunRules::build(r.scope, r.song_rules, r.song.tune, r.parts);
  EXPECT_TRUE(kept.confirmed_refused(shadowed, shadow));
}

TEST(StageRunRules, TheLevelRunKeepsEveryRule) {
  Request r;
  vls::confirmed::fast_reset(true);
  vls::confirmed::reach_reset(true);
  const auto [parts, report] = search::run(search::LevelSong::of(r.song), r.parts, r.scope, r.stage, r.song_rules);
  // What the run did, taken together, is still allowed by the rules built
  // from the parts it started from.
  std::vector<vm::NoteMove> moves;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (std::size_t k = 0; k < parts[p].size(); ++k) {
      if (parts[p][k].pitch != r.parts[p][k].pitch) moves.push_back({p, k, parts[p][k].pitch});
    }
  }
  const rules::RunRules kept = rules::RunRules::build(r.scope, r.song_rules, r.song.tune, r.parts);
  vm::SongView view = r.song.view();
  view.rules = &kept;
  EXPECT_FALSE(kept.refusing(view, parts, moves));
  EXPECT_GE(report.moves, moves.size());
  // A memo emptied at every entry gives the same parts.
  const std::size_t limit = vls::confirmed::set_memo_limit(1);
  vls::confirmed::fast_reset(true);
  vls::confirmed::reach_reset(true);
  const auto tiny = search::run(search::LevelSong::of(r.song), r.parts, r.scope, r.stage, r.song_rules);
  vls::confirmed::set_memo_limit(limit);
  vls::confirmed::fast_reset(false);
  vls::confirmed::reach_reset(false);
  EXPECT_EQ(tiny.first, parts);
  EXPECT_EQ(tiny.second, report);
}

TEST(StageRunRules, NoAcceptedCandidateIsRefused) {
  Request r;
  vls::confirmed::fast_reset(true);
  vls::confirmed::reach_reset(true);
  const auto [parts, report] = search::run(search::LevelSong::of(r.song), r.parts, r.scope, r.stage, r.song_rules);
  // The run's passes again, as the level run makes them, each accepted
  // candidate judged by the kept rules as it is written into the parts.
  const vm::SongView song = r.song.view();
  const vls::context::OnsetIndex onsets = vls::context::OnsetIndex::build(song.tune, r.parts);
  rules::RunRules kept = rules::RunRules::build(r.scope, r.song_rules, song.tune, r.parts);
  const std::vector<double> times = search::onset_times(song.tune);
  kept.forbid = rules::ForbidRun::for_run(times, r.parts);
  ASSERT_TRUE(r.stage.converge_passes && r.stage.new_cross && r.stage.new_harm && !r.stage.new_unison && !r.stage.new_tune_clash);
  kept.freezes.cross = search::CrossFreeze::build(times, r.parts);
  kept.freezes.harm = search::HarmFreeze::build_ext(song.tune, r.parts, song.chords, search::harm_mode_for(r.scope),
                                                    search::harm_extra_for(r.scope, song.meter));
  vm::SongView run = song;
  run.onsets = &onsets;
  run.rules = &kept;
  std::vector<vm::Part> work = r.parts;
  search::StageReport replay;
  const std::vector<std::size_t> order = search::mean_pitch_order(work);
  const search::ConvergeReach reach = search::ConvergeReach::make(run, r.parts);
  std::size_t judged = 0;
  std::set<std::size_t> revisit;
  const auto check = [&](std::size_t v, std::span<const vm::NoteMove> moves) {
    ++judged;
    EXPECT_FALSE(kept.refusing(run, work, moves)) << "onset " << v;
    EXPECT_FALSE(kept.refused(run, work, moves)) << "onset " << v;
  };
  search::PassHooks first;
  first.visit = [](std::size_t) { return true; };
  first.accept = check;
  search::pass_once(run, work, r.scope, order, replay, 0, &first);
  search::PassHooks second = first;
  second.accept = [&](std::size_t v, std::span<const vm::NoteMove> moves) {
    check(v, moves);
    for (const std::size_t w : reach.touched(moves)) {
      if (w <= v) revisit.insert(w);
    }
  };
  search::pass_once(run, work, r.scope, order, replay, 1, &second);
  search::converge_with(replay, reach, revisit, 10, 2, r.scope.effort_cap,
                        [&](std::uint64_t number, const search::PassHooks& hooks) {
                          search::PassHooks both = hooks;
                          both.accept = [&](std::size_t v, std::span<const vm::NoteMove> moves) {
                            check(v, moves);
                            hooks.accept(v, moves);
                          };
                          search::pass_once(run, work, r.scope, order, replay, number, &both);
                        });
  // The replay is the run: it accepted the same candidates and, the phases
  // and the relabel checks having changed nothing here, left the same parts.
  EXPECT_EQ(judged, report.accepted);
  EXPECT_GE(judged, 1u);
  EXPECT_EQ(replay.moves, report.moves);
  for (const auto* phase : {&report.repair_report, &report.aug_second_report, &report.third_report,
                            &report.six_four_report}) {
    if (*phase) {
      EXPECT_EQ((*phase)->changes, 0u);
    }
  }
  for (const auto& [onset, reason] : report.relabel_verdicts) {
    EXPECT_TRUE(reason) << onset;
  }
  for (const auto& [from, to, reason] : report.run_relabel_verdicts) {
    EXPECT_TRUE(reason) << from;
  }
  EXPECT_EQ(work, parts);
  vls::confirmed::fast_reset(false);
  vls::confirmed::reach_reset(false);
}

TEST(StageRunRules, RunsOverPartsOfOneShapeShareTheRangeTable) {
  Request r;
  ASSERT_TRUE(r.scope.engine_range != 0);
  const rules::RunRules first = rules::RunRules::build(r.scope, r.song_rules, r.song.tune, r.parts);
  ASSERT_TRUE(r.song_rules.range_table);
  // The same times with other pitches, one of them out of range: the shared
  // table, but the record of what was in range at the start is their own.
  std::vector<vm::Part> moved = r.parts;
  moved[2][1].pitch = 5;
  moved[0][0].pitch = 66;
  const rules::RunRules second = rules::RunRules::build(r.scope, r.song_rules, r.song.tune, moved);
  const vls::engine_shape::RangeRef fresh = vls::engine_shape::RangeRef::build(*r.song_rules.range_args, moved);
  ASSERT_TRUE(second.engine_range);
  EXPECT_EQ(second.engine_range->table.masks, fresh.table.masks);
  EXPECT_EQ(second.engine_range->in_range_at_start, fresh.in_range_at_start);
  EXPECT_NE(second.engine_range->in_range_at_start, first.engine_range->in_range_at_start);
  // Other note times build a table of their own.
  std::vector<vm::Part> held = r.parts;
  held[1] = {{55, 0, 2}, {59, 2, 1}, {55, 3, 1}};
  const rules::RunRules third = rules::RunRules::build(r.scope, r.song_rules, r.song.tune, held);
  EXPECT_TRUE(r.song_rules.range_table->fits(held));
  EXPECT_EQ(third.engine_range->table.masks, vls::engine_shape::range_table(*r.song_rules.range_args, held).masks);
}
