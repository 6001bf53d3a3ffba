// The schedule's operations skip a repeat that cannot change anything: the
// stamp that every change of the voices moves, and whole schedules run with
// and without the skips, which must leave the same voices and count the same
// work. Calls of the pass that share their voicings answer as calls that
// work everything out afresh.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "families/four_part_satb/four_part_satb_test_support.hpp"
#include "families/four_part_satb/output_adapter_four_part_satb_integrity.hpp"
#include "request/work_count.hpp"

using namespace four_part_satb_test;
namespace wc = harmony_core::engine::work_count;

namespace {

// The first voice holds its first pitch over the first two melody notes.
Chorale with_held_note(Chorale c) {
  auto& notes = c.voices[0].notes;
  notes[0].duration = 2;
  notes.erase(notes.begin() + 1);
  return c;
}

bool same_voices(const satb::Voices& a, const satb::Voices& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t v = 0; v < a.size(); ++v) {
    if (a[v].notes.size() != b[v].notes.size()) return false;
    for (std::size_t k = 0; k < a[v].notes.size(); ++k) {
      const auto& x = a[v].notes[k];
      const auto& y = b[v].notes[k];
      if (std::bit_cast<std::uint64_t>(x.pitch) != std::bit_cast<std::uint64_t>(y.pitch) || x.start != y.start ||
          x.duration != y.duration)
        return false;
    }
  }
  return true;
}

}  // namespace

// Writes that keep a pitch's bits leave the stamp; any other write and every
// split move it. A call that changed nothing is kept at the stamp it ran at.
TEST(SatbSettledSteps, TheStampMovesWithEveryChangeOfTheVoices) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Chorale s({72, 74});
  s.voice({64, 65}).voice({55, 57}).voice({48, 43});
  s.voices[2].notes[1].pitch = 0;
  s.voices[1].notes[1].pitch = nan;
  auto c = s.ctx("below", {}, "soprano");
  struct Write {
    const char* name;
    std::size_t voice;
    std::size_t note;
    double pitch;
    bool moves;
  };
  const Write writes[] = {
      {"same pitch", 0, 0, 64, false},      {"other pitch", 0, 0, 65, true}, {"-0 over 0", 2, 1, -0.0, true},
      {"0 over -0", 2, 1, 0.0, true},       {"same NaN", 1, 1, nan, false},  {"NaN over a pitch", 0, 1, nan, true},
      {"a pitch over NaN", 0, 1, 65, true},
  };
  for (const auto& w : writes) {
    const auto before = c.stamp();
    c.set_note_pitch(w.voice, w.note, w.pitch);
    EXPECT_EQ(c.stamp() != before, w.moves) << w.name;
  }
  const auto before = c.stamp();
  ASSERT_TRUE(c.split_note_at_time(0, 0, 0.5));
  EXPECT_NE(c.stamp(), before);

  // A settled vertical: the pair search at a clean transition changes nothing.
  Chorale t({72, 74});
  t.voice({64, 65}).voice({55, 57}).voice({48, 43});
  auto d = t.ctx("below", {}, "soprano");
  EXPECT_FALSE(d.pair(1));
  const auto& kept = d.settled[static_cast<std::size_t>(satb::Ctx::Step::pair) * d.n() + 1];
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->stamp, d.stamp());
  EXPECT_EQ(kept->charged[9], 1u);
  const auto counted = wc::counts()[9];
  EXPECT_FALSE(d.pair(1));  // skipped, and counted as the first call counted
  EXPECT_EQ(wc::counts()[9], counted + 1);
}

// The three stretches of the schedule, with and without the skips, over
// layouts of every melody role, held notes that the pass splits and voicings
// far from the chord: the same voices and the same work, counter by counter.
TEST(SatbSettledSteps, SkipsLeaveTheScheduleAsItRunsWithoutThem) {
  const std::vector<double> tune{72, 74, 76, 74, 72, 71, 72, 77};
  struct Case {
    Setting setting;
    bool held;
  };
  const Case cases[] = {
      {{"soprano over three", tune, {{64, 65, 67, 65, 64, 62, 64, 65}, {55, 57, 60, 59, 55, 55, 55, 57}, {48, 41, 48, 43, 48, 43, 48, 41}},
        "below", {}, "soprano"}, false},
      {{"soprano, far voicings", tune, {{61, 61, 70, 70, 63, 66, 61, 75}, {50, 50, 50, 50, 50, 50, 50, 50}, {30, 66, 30, 66, 30, 66, 30, 66}},
        "below", {}, "soprano"}, true},
      {{"alto, one above", tune, {{79, 79, 81, 79, 79, 74, 76, 81}, {60, 62, 64, 62, 60, 59, 60, 65}, {48, 43, 48, 43, 48, 43, 48, 41}},
        "both", 1, "alto"}, true},
      {{"tenor, two above", {60, 62, 64, 62, 60, 59, 60, 65}, {{79, 77, 76, 77, 79, 74, 76, 81}, {67, 65, 67, 67, 64, 67, 67, 69}, {48, 43, 48, 43, 48, 43, 48, 41}},
        "both", 2, "tenor"}, false},
      {{"bass, all above", {48, 43, 48, 41, 43, 43, 48, 41}, {{79, 79, 76, 77, 74, 74, 72, 77}, {64, 62, 67, 69, 67, 65, 64, 69}, {55, 59, 60, 60, 59, 59, 55, 60}},
        "above", {}, "bass"}, true},
      {{"soprano over two", tune, {{64, 64, 64, 64, 64, 64, 64, 64}, {30, 30, 30, 30, 30, 30, 30, 30}}, "below", {}, "soprano"},
       true},
  };
  for (const auto& [setting, held] : cases) {
    Chorale plain_voices = held ? with_held_note(setting.chorale()) : setting.chorale();
    Chorale skipping_voices = plain_voices;
    auto plain = setting.ctx(plain_voices);
    auto skipping = setting.ctx(skipping_voices);
    plain.skip_settled = false;
    const auto run = [](satb::Ctx& c) {
      const auto before = wc::counts();
      satb::run_opening_stretch(c);
      satb::run_middle_stretch(c);
      satb::run_closing_stretch(c);
      const auto after = wc::counts();
      wc::Counts work{};
      for (std::size_t k = 0; k < work.size(); ++k) work[k] = after[k] - before[k];
      return work;
    };
    const auto plain_work = run(plain);
    const auto skipping_work = run(skipping);
    EXPECT_TRUE(same_voices(plain_voices.voices, skipping_voices.voices)) << setting.name;
    EXPECT_EQ(plain_work, skipping_work) << setting.name;
    EXPECT_EQ(plain.stamp(), skipping.stamp()) << setting.name;
    EXPECT_NE(plain.stamp(), 0u) << setting.name << ": the schedule changes the voices";
    EXPECT_TRUE(std::any_of(skipping.settled.begin(), skipping.settled.end(), [](const auto& k) { return k.has_value(); }))
        << setting.name;
  }
}

namespace {

// A soprano melody over three voices below it, whose walks change the voices.
Setting soprano_over_three() {
  return {"soprano over three", {72, 74, 76, 74, 72, 71, 72, 77},
          {{64, 65, 67, 65, 64, 62, 64, 65}, {55, 57, 60, 59, 55, 55, 55, 57}, {48, 41, 48, 43, 48, 43, 48, 41}},
          "below", {}, "soprano"};
}

// The whole pass's record for a setting's chorale under a ceiling below the
// melody, keeping voicings across calls in `kept` (none without).
harmony_core::engine::output_adapter_four_part_satb_integrity::FourPartSatbIntegrityArgs pass_args(
    const Setting& setting, const Chorale& s, double below_ceiling,
    harmony_core::engine::output_adapter_four_part_satb_integrity::KeptAcrossCalls* kept) {
  harmony_core::engine::output_adapter_four_part_satb_integrity::FourPartSatbIntegrityArgs a;
  a.preset = "four-part-satb";
  a.placement = setting.placement;
  a.melodyNotes = s.melody;
  a.role = setting.role;
  a.chordRoots = std::span<const std::optional<double>>(s.roots);
  a.chordQualities = std::span<const std::optional<std::string>>(s.qualities);
  a.harmonyMinPitchBass = s.hmb;
  a.harmonyMinPitchUpper = s.hmu;
  a.voiceCeilingCallback = [below_ceiling](std::size_t, std::string_view side) {
    return side == "above" ? 96.0 : below_ceiling;
  };
  a.kept = kept;
  return a;
}

}  // namespace

// Calls of the whole pass that keep their voicings for each other, against
// calls that keep nothing: the same voices and the same work after each call,
// over a second call on voices another pass moved a little, a call under a
// lower ceiling (other settings: the kept voicings are dropped) and a call
// under the first settings again.
TEST(SatbSettledSteps, VoicingsKeptAcrossCallsAnswerAsFreshOnes) {
  namespace ip = harmony_core::engine::output_adapter_four_part_satb_integrity;
  const Setting setting = soprano_over_three();
  Chorale s = setting.chorale();
  const auto args = [&](double below_ceiling, ip::KeptAcrossCalls* kept) {
    return pass_args(setting, s, below_ceiling, kept);
  };
  ip::KeptAcrossCalls kept;
  satb::Voices shared = s.voices;
  satb::Voices fresh = s.voices;
  const auto call = [&](const char* name, double below_ceiling) {
    const auto before = wc::counts();
    ip::run_output_adapter_four_part_satb_integrity_pass(shared, shared.size(), args(below_ceiling, &kept));
    const auto middle = wc::counts();
    ip::run_output_adapter_four_part_satb_integrity_pass(fresh, fresh.size(), args(below_ceiling, nullptr));
    const auto after = wc::counts();
    EXPECT_TRUE(same_voices(shared, fresh)) << name;
    for (std::size_t w = 0; w < before.size(); ++w)
      EXPECT_EQ(middle[w] - before[w], after[w] - middle[w]) << name << ", meter " << w;
  };
  call("first", 72);
  EXPECT_FALSE(kept.windows().answers.empty());
  call("again on its own voices", 72);
  shared[1].notes[3].pitch += 2;
  fresh[1].notes[3].pitch += 2;
  call("a moved note", 72);
  call("a lower ceiling", 60);
  call("the first ceiling again", 72);
}

// The whole pass counts its walks against the request's work budget before
// they start, for each position and each pair of voices; a request already
// past its budget gets no walks, and its voices stay as they were.
TEST(SatbSettledSteps, ThePassCountsItsWalksBeforeThemAndSkipsThemPastTheBudget) {
  namespace ip = harmony_core::engine::output_adapter_four_part_satb_integrity;
  const Setting setting = soprano_over_three();
  Chorale s = setting.chorale();
  const ip::FourPartSatbIntegrityArgs a = pass_args(setting, s, 72, nullptr);
  {
    const wc::RequestScope request;
    satb::Voices voices = s.voices;
    ip::run_output_adapter_four_part_satb_integrity_pass(voices, voices.size(), a);
    EXPECT_FALSE(same_voices(voices, s.voices)) << "the walks change the voices";
    EXPECT_GE(wc::request_work(), satb::kPositionVoicePairWork * 8 * 3 * 3);
  }
  {
    const wc::RequestScope request;
    wc::advance_passes(wc::kRequestBudget - 1);
    satb::Voices voices = s.voices;
    const auto before = wc::counts();
    ip::run_output_adapter_four_part_satb_integrity_pass(voices, voices.size(), a);
    EXPECT_TRUE(same_voices(voices, s.voices));
    EXPECT_EQ(wc::counts(), before);
  }
  wc::reset();
}

// With fewer harmony voices each unit of the pass takes longer, so its work
// weighs more on the budget: three times with one voice, twice with two, once
// with three. Under an outer scope that weighs twice, the pass's own weighing
// changes nothing, which shows the weight it gives.
TEST(SatbSettledSteps, ThePassWeighsItsWorkByTheNumberOfVoices) {
  namespace ip = harmony_core::engine::output_adapter_four_part_satb_integrity;
  const Setting three = soprano_over_three();
  for (const std::size_t voices : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    Setting setting = three;
    setting.voices.resize(voices);
    const Chorale s = setting.chorale();
    const ip::FourPartSatbIntegrityArgs a = pass_args(setting, s, 72, nullptr);
    const auto work = [&](bool under_twice) {
      const wc::RequestScope request;
      const wc::WeighedScope outer(under_twice ? 2 : 1);
      satb::Voices v = s.voices;
      ip::run_output_adapter_four_part_satb_integrity_pass(v, v.size(), a);
      return wc::request_work();
    };
    const std::uint64_t alone = work(false);
    const std::uint64_t twice = work(true);
    ASSERT_EQ(twice % 2, 0u) << voices;
    const std::uint64_t weight = voices == 1 ? 3 : voices == 2 ? 2 : 1;
    EXPECT_EQ(alone, twice / 2 * weight) << voices;
    EXPECT_GE(twice / 2, satb::kPositionVoicePairWork * 8 * voices * voices) << voices;
  }
  wc::reset();
}
