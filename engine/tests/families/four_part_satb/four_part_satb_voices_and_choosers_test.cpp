// The four-part pass on the notes of the voices: splitting at melody
// onsets, part ranges, candidate choosers, spacing and gap-cap moves, the
// work budget of the window combinations, and the gate of the whole pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "families/four_part_satb/four_part_satb_test_support.hpp"
#include "families/four_part_satb/output_adapter_four_part_satb_integrity.hpp"
#include "request/work_count.hpp"

using namespace four_part_satb_test;
namespace wc = harmony_core::engine::work_count;

namespace {

struct Span {
  double start;
  double duration;
};

std::vector<Span> spans(const Voice& v) {
  std::vector<Span> out;
  for (const auto& n : v.notes) out.push_back({n.start, n.duration});
  return out;
}

void expect_spans(const std::vector<Span>& got, const std::vector<Span>& want, const char* name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_NEAR(got[k].start, want[k].start, 1e-12) << name << " note " << k;
    EXPECT_NEAR(got[k].duration, want[k].duration, 1e-12) << name << " note " << k;
  }
}

}  // namespace

TEST(SatbVoiceNotes, NotesAreSplitAtTheMelodyNoteAndTheRightOneIsTaken) {
  struct Case {
    const char* name;
    Note melody;
    std::vector<Note> harmony;
    std::optional<std::size_t> chosen;
    std::vector<Span> after;
  };
  const Case cases[] = {
      {"spanning note", note(60, 4), {note(64, 2, 4)}, 1, {{2, 2}, {4, 1}, {5, 1}}},
      {"start within tolerance", note(60, 4), {note(64, 4.0000005, 1)}, 0, {{4.0000005, 1}}},
      {"the note sounding at the onset", note(60, 4), {note(64, 3.5, 1), note(65, 4.5, 1)}, 1,
       {{3.5, 0.5}, {4, 0.5}, {4.5, 1}}},
      {"none at the onset: the earliest", note(60, 4), {note(64, 4.2, 0.2), note(65, 4.5, 1)}, 0,
       {{4.2, 0.2}, {4.5, 1}}},
      {"ends within tolerance of the onset", note(60, 4), {note(64, 3, 1.0000005)}, std::nullopt, {{3, 1.0000005}}},
      {"melody of no duration", note(60, 4, 0), {note(64, 3, 2)}, 1, {{3, 1}, {4, 0.01}, {4.01, 0.99}}},
      {"harmony of no duration", note(60, 4), {note(64, 4, 0)}, 0, {{4, 0}}},
  };
  for (const auto& c : cases) {
    Chorale s({60});
    s.melody = {c.melody};
    Voice v;
    v.notes = c.harmony;
    v.notes[0].velocity = 0.5;
    v.notes[0].id = "n1";
    s.voices = {v};
    auto ctx = s.ctx("below", {}, "soprano");
    const auto entries = ctx.build_voice_notes_at_position(0);
    ASSERT_EQ(entries.size(), c.chosen ? 1u : 0u) << c.name;
    if (c.chosen) {
      EXPECT_EQ(entries[0].note, *c.chosen) << c.name;
    }
    expect_spans(spans(s.voices[0]), c.after, c.name);
    if (c.after.size() == 3 && c.harmony.size() == 1)
      for (const auto& n : s.voices[0].notes) {
        EXPECT_EQ(n.pitch, 64) << c.name;
        EXPECT_EQ(n.velocity, 0.5) << c.name;
        EXPECT_EQ(n.id, "n1") << c.name;
      }
    EXPECT_EQ(ctx.optional_window_part_pitches(0).has_value(), c.chosen.has_value()) << c.name;
  }
  // A split within the tolerance of either end does not happen.
  Chorale s({60});
  s.voice({64});
  auto ctx = s.ctx("below", {}, "soprano");
  EXPECT_FALSE(ctx.split_note_at_time(0, 0, 0.0000005));
  EXPECT_FALSE(ctx.split_note_at_time(0, 0, 0.9999995));
  EXPECT_EQ(s.voices[0].notes.size(), 1u);
  EXPECT_EQ(ctx.split_note_at_time(0, 0, 0.25), 1u);
  expect_spans(spans(s.voices[0]), {{0, 0.25}, {0.25, 0.75}}, "plain split");
}

namespace {

// The notes at every melody position by a scan of each voice's whole list,
// splitting as the pass does: the rule the pass's lookup keeps.
std::vector<std::pair<std::size_t, std::size_t>> scanned_at(satb::Ctx& c, std::size_t i) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const Note& m = c.melody_notes[i];
  const double eps = 1e-6;
  const double end = m.duration > 0 && m.start + m.duration > m.start ? m.start + m.duration : m.start + 0.01;
  const auto length = [](const Note& n) { return n.duration > 0 ? n.duration : 0.01; };
  for (std::size_t v = 0; v < c.voices.size(); ++v) {
    const auto& notes = c.voices[v].notes;
    std::optional<std::size_t> chosen;
    for (std::size_t k = 0; k < notes.size(); ++k) {
      const double s = notes[k].start;
      if (!(s < end - eps) || !(s + length(notes[k]) > m.start + eps)) continue;
      if (!chosen) {
        chosen = k;
        continue;
      }
      const double cs = notes[*chosen].start;
      const bool c_by = cs <= m.start + eps, k_by = s <= m.start + eps;
      if ((k_by && !c_by) || (k_by && c_by && s > cs + eps) || (!k_by && !c_by && s < cs - eps)) chosen = k;
    }
    if (!chosen) continue;
    std::size_t idx = *chosen;
    if (notes[idx].start < m.start - eps)
      if (const auto second = c.split_note_at_time(v, idx, m.start)) idx = *second;
    if (notes[idx].start + length(notes[idx]) > end + eps) c.split_note_at_time(v, idx, end);
    out.emplace_back(v, idx);
  }
  return out;
}

}  // namespace

// Position by position over a whole melody, the lookup finds the notes the
// scan finds and splits them alike: aligned notes, held notes over several
// onsets, a long early note under later ones, equal starts, a voice out of
// order, NaN starts and durations, and notes struck together whose ends
// come in no order. A second walk, from the last position back, asks again
// after the splits of later positions moved notes along.
TEST(SatbVoiceNotes, LookupFindsWhatTheScanFinds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<Note>> voices = {
      {note(64, 0), note(65, 1), note(67, 2), note(65, 3), note(64, 4), note(62, 5)},
      {note(55, 0, 3), note(57, 3, 3)},
      {note(48, 0, 6), note(50, 1, 0.5), note(52, 2.5, 1), note(53, 4, 2)},
      {note(60, 0), note(62, 0), note(57, 1), note(59, 1.0000004), note(55, 3, 0), note(53, 3, 2)},
      {note(60, 0), note(62, 0), note(59, 1.0000004), note(57, 1), note(55, 3, 0), note(53, 3, 2)},
      {note(60, 2), note(62, 0), note(64, 4), note(65, 1)},
      {note(60, 0), note(61, nan), note(62, 1, nan), note(63, 2, -1), note(64, 4)},
      // Struck together, ends in no order, and starts a little apart in a chain.
      {note(60, 0, 3), note(62, 0, 1), note(64, 0, 2), note(65, 0, 0.5), note(67, 1, 2), note(69, 1, 1),
       note(71, 1.0000006, 4), note(72, 1.0000012, 0.5), note(74, 2.5, 1)},
  };
  for (std::size_t v = 0; v < voices.size(); ++v) {
    Chorale a({72, 74, 76, 77, 79, 77});
    a.melody[2].duration = 0;
    a.melody[5].start = nan;
    Voice voice;
    voice.notes = voices[v];
    a.voices = {voice, voice};
    Chorale b = a;
    auto lookup = a.ctx("below", {}, "soprano");
    auto scan = b.ctx("below", {}, "soprano");
    const auto check = [&](std::size_t i) {
      std::vector<std::pair<std::size_t, std::size_t>> found;
      for (const auto& e : lookup.build_voice_notes_at_position(i)) found.emplace_back(e.voice, e.note);
      EXPECT_EQ(found, scanned_at(scan, i)) << "voice " << v << ", position " << i;
      ASSERT_EQ(a.voices.size(), b.voices.size());
      for (std::size_t k = 0; k < a.voices.size(); ++k) {
        const auto sa = spans(a.voices[k]);
        const auto sb = spans(b.voices[k]);
        ASSERT_EQ(sa.size(), sb.size()) << "voice " << v << ", position " << i;
        for (std::size_t j = 0; j < sa.size(); ++j) {
          EXPECT_TRUE(sa[j].start == sb[j].start || (std::isnan(sa[j].start) && std::isnan(sb[j].start)));
          EXPECT_TRUE(sa[j].duration == sb[j].duration || (std::isnan(sa[j].duration) && std::isnan(sb[j].duration)));
        }
      }
    };
    for (std::size_t i = 0; i < a.melody.size(); ++i) check(i);
    for (std::size_t i = a.melody.size(); i-- > 0;) check(i);
  }
}

// A kept build holds only while the notes stay as they were: a note
// inserted or removed from outside the pass's splits is seen at once.
TEST(SatbVoiceNotes, ABuildAfterTheNotesChangedLooksAgain) {
  Chorale s({60, 62});
  s.voice({64, 65}).voice({55, 57});
  auto c = s.ctx("below", {}, "soprano");
  ASSERT_EQ(c.build_voice_notes_at_position(1).size(), 2u);
  s.voices[1].notes.pop_back();
  const auto fewer = c.build_voice_notes_at_position(1);
  ASSERT_EQ(fewer.size(), 1u);
  EXPECT_EQ(fewer[0].voice, 0u);
  s.voices[0].notes.insert(s.voices[0].notes.begin(), note(67, 1));
  const auto moved = c.build_voice_notes_at_position(1);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].note, 0u);
}

TEST(SatbVoiceNotes, EntriesCarrySidesAndDefaultRoles) {
  Chorale s({60});
  s.voice({72}).voice({70}).voice({48});
  // Alto melody, two voices above: the role list is [0, 2], so voice 1 above
  // the melody is the tenor and voice 2 below it takes the default tenor role.
  auto ctx = s.ctx("both", 2.0, "alto");
  const auto e = ctx.build_voice_notes_at_position(0);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].role, 0);
  EXPECT_EQ(e[1].role, 2);
  EXPECT_FALSE(e[1].below);
  EXPECT_EQ(e[2].role, 2);
  EXPECT_TRUE(e[2].below);
  EXPECT_EQ(e[2].side_index, 0u);
  EXPECT_EQ(e[2].side_count, 1u);
  // Soprano melody with one of two voices above: voice 1 falls back to the tenor.
  Chorale t({60});
  t.voice({64}).voice({55});
  const auto f = t.ctx("both", 1.0, "soprano").build_voice_notes_at_position(0);
  EXPECT_EQ(f[0].role, 1);
  EXPECT_EQ(f[1].role, 2);
}

TEST(SatbVoiceNotes, PartMapsAndVoiceOrderMatchTheirFullBuilds) {
  // part_map_of against the map built from the assignment list, and the
  // voice sort against a stable sort: layouts with every melody role, a NaN
  // pitch, repeated and reversed voices.
  struct Layout {
    const char* name;
    std::string_view placement;
    std::optional<double> above;
    std::optional<std::string_view> role;
    std::vector<std::vector<double>> pitches;
    double melody;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Layout layouts[] = {
      {"soprano melody, all below", "below", std::nullopt, "soprano", {{67}, {60}, {48}}, 72},
      {"alto melody, two above", "both", 2.0, "alto", {{72}, {70}, {48}}, 60},
      {"tenor melody, one above", "both", 1.0, "tenor", {{67}, {48}, {nan}}, 55},
      {"bass melody, all above", "above", std::nullopt, "bass", {{72}, {64}, {55}}, 43},
      {"two voices", "both", 1.0, "soprano", {{64}, {55}}, 60},
  };
  for (const Layout& l : layouts) {
    Chorale s({l.melody});
    for (const auto& v : l.pitches) s.voice(v);
    auto ctx = s.ctx(l.placement, l.above, l.role);
    auto entries = ctx.build_voice_notes_at_position(0);
    for (std::size_t drop = 0; drop <= entries.size(); ++drop) {
      auto some = entries;
      if (drop < some.size()) some.erase(some.begin() + static_cast<std::ptrdiff_t>(drop));
      const satb::PartMap full =
          satb::build_part_pitch_map(ctx.melody_role, ctx.role_by_voice, ctx.assignments_of(some), l.melody);
      const satb::PartMap quick = ctx.part_map_of(some, l.melody);
      for (std::size_t r = 0; r < full.size(); ++r) {
        ASSERT_EQ(quick[r].has_value(), full[r].has_value()) << l.name << " without " << drop << " role " << r;
        if (full[r]) {
          EXPECT_EQ(std::bit_cast<std::uint64_t>(*quick[r]), std::bit_cast<std::uint64_t>(*full[r]))
              << l.name << " without " << drop << " role " << r;
        }
      }
    }
  }
  const auto entry = [](std::size_t voice, std::size_t note) {
    satb::VoiceNoteEntry e;
    e.voice = voice;
    e.note = note;
    return e;
  };
  const std::vector<std::vector<std::pair<std::size_t, std::size_t>>> lists = {
      {}, {{2, 0}}, {{0, 0}, {1, 1}, {2, 2}}, {{2, 0}, {1, 1}, {0, 2}}, {{1, 0}, {0, 1}, {1, 2}, {0, 3}, {1, 4}},
      {{3, 0}, {3, 1}, {0, 2}, {3, 3}, {2, 4}, {0, 5}},
  };
  for (const auto& list : lists) {
    satb::Entries quick;
    for (const auto& [v, n] : list) quick.push_back(entry(v, n));
    satb::Entries full = quick;
    std::stable_sort(full.begin(), full.end(), [](const auto& a, const auto& b) { return a.voice < b.voice; });
    satb::sort_by_voice(quick);
    ASSERT_EQ(quick.size(), full.size());
    for (std::size_t k = 0; k < full.size(); ++k) {
      EXPECT_EQ(quick[k].voice, full[k].voice) << "list of " << list.size() << " at " << k;
      EXPECT_EQ(quick[k].note, full[k].note) << "list of " << list.size() << " at " << k;
    }
  }
}

TEST(SatbRanges, FloorsCeilingsAndNeighbours) {
  const auto range_of = [](Chorale& s, const char* placement, std::size_t voice, double melody) {
    auto c = s.ctx(placement, {}, "soprano");
    const auto entries = c.build_voice_notes_at_position(0);
    return c.get_bounded_range_for_info_at_position(entries[voice], c.part_map_of(entries, melody), melody);
  };
  struct Lowest {
    double melody;
    double floor;
  };
  for (const auto& [m, floor] : {Lowest{50, 33}, Lowest{55, 35}, Lowest{55.5, 28}, Lowest{45, 29}}) {
    Chorale s({m});
    s.voice({m - 10});
    const auto r = range_of(s, "below", 0, m);
    ASSERT_TRUE(r) << m;
    EXPECT_EQ(r->floor, floor) << m;
    EXPECT_EQ(r->ceiling, m - 1) << m;
  }
  // The alto under a soprano melody may rise above the below ceiling to a
  // semitone under the melody, within an octave of the tenor.
  Chorale s({72});
  s.below_ceiling = 60;
  s.bass = 1;
  s.voice({58}).voice({55});
  auto r = range_of(s, "below", 0, 72);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->floor, 56);
  EXPECT_EQ(r->ceiling, 67);
  Chorale alone({72});
  alone.below_ceiling = 60;
  alone.voice({58});
  r = range_of(alone, "below", 0, 72);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->floor, 28);
  EXPECT_EQ(r->ceiling, 60);
  // The bass stays under the tenor without an octave rule; no room leaves no range.
  Chorale bass({50});
  bass.voice({45}).voice({40}).voice({30});
  r = range_of(bass, "below", 2, 50);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->floor, 33);
  EXPECT_EQ(r->ceiling, 39);
  Chorale crowded({50});
  crowded.voice({45}).voice({33}).voice({30});
  EXPECT_FALSE(range_of(crowded, "below", 2, 50));
}

TEST(SatbCandidates, CostsAndListOrder) {
  Chorale s({60});
  s.voice({55});
  auto c = s.ctx("below", {}, "soprano");
  satb::ScoreArgs a;
  a.anchor_pitch = 72;
  a.current_pitch = 72;
  a.role = 1;
  const auto cost = [&](double pitch, bool below) {
    a.candidate_pitch = pitch;
    a.below_anchor = below;
    return c.score_candidate_pitch(a);
  };
  // Interval terms: a semitone 182, a close tritone 80, a whole tone 12, a minor ninth 90;
  // 10 per semitone off the nearest gap target and 0.7 per semitone of motion.
  EXPECT_DOUBLE_EQ(cost(71, true), 0.7 + 10 * 2 + 182);
  EXPECT_DOUBLE_EQ(cost(66, true), 0.7 * 6 + 10 * 1 + 80);
  EXPECT_DOUBLE_EQ(cost(70, true), 0.7 * 2 + 10 * 1 + 12);
  EXPECT_DOUBLE_EQ(cost(59, true), 0.7 * 13 + 10 * 1 + 90);
  a.anchor_pitch = 60;
  a.current_pitch = 85;
  EXPECT_DOUBLE_EQ(cost(85, false) - cost(85, true), 6);
  a.current_pitch = 84;
  EXPECT_DOUBLE_EQ(cost(84, false), cost(84, true));
  const std::vector<double> both{4};
  a.preferred_pitch_classes = both;
  a.avoided_pitch_classes = both;
  a.current_pitch = 64;
  const double with = cost(64, false);
  a.preferred_pitch_classes = {};
  a.avoided_pitch_classes = {};
  EXPECT_DOUBLE_EQ(with - cost(64, false), -8);

  satb::ListArgs l;
  l.allowed_pitch_classes = {4, 16, 0};
  l.anchor_pitch = 60;
  l.current_pitch = 52;
  l.min_pitch = 40;
  l.max_pitch = 59;
  l.below_anchor = true;
  l.role = 2;
  const auto list = c.list_candidate_pitches(l);
  std::vector<double> pitches;
  for (const auto& x : list) pitches.push_back(x.pitch);
  EXPECT_EQ(std::set<double>(pitches.begin(), pitches.end()), (std::set<double>{40, 48, 52}));
  for (std::size_t k = 1; k < list.size(); ++k)
    EXPECT_TRUE(list[k - 1].score < list[k].score ||
                (list[k - 1].score == list[k].score && list[k - 1].pitch < list[k].pitch));
  l.allowed_pitch_classes = {};
  EXPECT_TRUE(c.list_candidate_pitches(l).empty());
  l.allowed_pitch_classes = {0};
  l.min_pitch = 59;
  l.max_pitch = 40;
  EXPECT_TRUE(c.list_candidate_pitches(l).empty());
}

TEST(SatbCandidates, SameSideResortKeepsEachSidesPitches) {
  Chorale s({60});
  s.voice({67}).voice({64}).voice({48}).voice({55});
  auto c = s.ctx("both", 2.0, "alto");
  c.sort_same_side_at_position(0);
  EXPECT_EQ(s.pitch(0, 0), 64);
  EXPECT_EQ(s.pitch(1, 0), 67);
  EXPECT_EQ(s.pitch(2, 0), 55);
  EXPECT_EQ(s.pitch(3, 0), 48);
  // A voice without a note at the position leaves every pitch alone.
  s.voices[3].notes.clear();
  s.voices[0].notes[0].pitch = 70;
  c.sort_same_side_at_position(0);
  EXPECT_EQ(s.pitch(0, 0), 70);
}

TEST(SatbChoosers, AdjacentChooserWindows) {
  // A diminished chord on A: 9, 0, 3. Below a melody at 72 the window is 48
  // to 69, above it 75 to 96; the targets pick its near and far ends.
  Chorale below({72});
  below.chord(9, "diminished").voice({60});
  below.below_ceiling = 90;
  auto c = below.ctx("below", {}, "soprano");
  auto e = c.build_voice_notes_at_position(0);
  const std::vector<double> near{0};
  const std::vector<double> far{30};
  EXPECT_EQ(c.choose_preferred_adjacent_pitch(e[0], e, c.triad(0), 72, 24, {}, {}, near, false), 69);
  EXPECT_EQ(c.choose_preferred_adjacent_pitch(e[0], e, c.triad(0), 72, 24, {}, {}, far, false), 48);
  EXPECT_EQ(c.choose_preferred_adjacent_pitch(e[0], e, c.triad(0), 72, 24, {}, 60.0, near, false), 60);
  EXPECT_FALSE(c.choose_preferred_adjacent_pitch(e[0], e, c.triad(0), 72, 24, 70.0, {}, near, false));
  Chorale above({72});
  above.chord(9, "diminished").voice({84});
  auto d = above.ctx("above", {}, "bass");
  e = d.build_voice_notes_at_position(0);
  EXPECT_EQ(d.choose_preferred_adjacent_pitch(e[0], e, d.triad(0), 72, 24, {}, {}, near, false), 75);
  EXPECT_EQ(d.choose_preferred_adjacent_pitch(e[0], e, d.triad(0), 72, 24, {}, {}, far, false), 96);
  // With every candidate a fifth or an octave from the melody, avoiding perfects still answers.
  Chorale perfect({72});
  perfect.pitch_classes({0, 5}).voice({60});
  auto p = perfect.ctx("below", {}, "soprano");
  e = p.build_voice_notes_at_position(0);
  const std::vector<double> fifth{7};
  EXPECT_EQ(p.choose_preferred_adjacent_pitch(e[0], e, p.triad(0), 72, 12, {}, {}, fifth, true), 65);
}

TEST(SatbChoosers, SopranoBelowChooserNeverClashesWithTheMelody) {
  for (double present = 58; present <= 71; ++present) {
    Chorale s({72});
    s.scale = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    s.voice({present});
    auto c = s.ctx("below", {}, "soprano");
    const auto e = c.build_voice_notes_at_position(0);
    const auto q = c.choose_preferred_soprano_below_adjacent_pitch(e[0], e, c.triad(0), 72, std::nullopt);
    ASSERT_TRUE(q) << present;
    const double d = 72 - *q;
    const double k = std::fmod(d, 12.0);
    EXPECT_TRUE(d > 0 && k != 1 && k != 11 && !(k == 6 && d <= 8)) << present << " -> " << *q;
  }
  // The first low end, above the tenor, lies above the bound: the floor-based
  // one is tried and a scale tone outside the triad is taken.
  Chorale s({72});
  s.bass = 1;
  s.voice({66}).voice({64});
  auto c = s.ctx("below", {}, "soprano");
  const auto e = c.build_voice_notes_at_position(0);
  EXPECT_EQ(c.choose_preferred_soprano_below_adjacent_pitch(e[0], e, c.triad(0), 72, 62.0), 62);
}

TEST(SatbChoosers, BelowAgainstUpperStaysUnderAndAvoidsGuardedParallels) {
  Chorale s({72});
  s.voice({64}).voice({50});
  s.bass = 1;
  auto c = s.ctx("below", {}, "soprano");
  const auto e = c.build_voice_notes_at_position(0);
  const auto targets = satb::role_gap_targets_for_satb(0, 2);
  const auto r = c.choose_preferred_below_voice_pitch_against_upper(e[1], e, c.triad(0), 72, 60, {}, targets, {});
  ASSERT_TRUE(r);
  EXPECT_LT(*r, 60);
  EXPECT_NE(std::fmod(60 - *r, 12.0), 0);
  EXPECT_NE(std::fmod(60 - *r, 12.0), 7);
  // A guard that turns the choice into parallel octaves moves it elsewhere.
  const satb::Guards guards{{*r - 2 + 12, *r + 12, *r - 2}};
  const auto g = c.choose_preferred_below_voice_pitch_against_upper(e[1], e, c.triad(0), 72, 60, {}, targets, guards);
  ASSERT_TRUE(g);
  EXPECT_NE(*g, *r);
  // Without gap targets the first admissible pitch in generation order wins.
  EXPECT_EQ(c.choose_preferred_below_voice_pitch_against_upper(e[1], e, c.triad(0), 72, 60, {}, {}, {}), 36);
}

TEST(SatbSpacing, UpperPairsAreKeptWithinAnOctave) {
  struct Case {
    const char* name;
    double melody;
    const char* role;
    double harmony;
    double lo;
    double hi;
  };
  const Case cases[] = {
      {"soprano melody, alto an octave under", 72, "soprano", 60, 60, 60},
      {"soprano melody, alto 13 under", 72, "soprano", 59, 60, 71},
      {"soprano melody, alto 15 under", 75, "soprano", 60, 63, 74},
      {"alto melody, soprano 15 over", 60, "alto", 75, 61, 72},
  };
  for (const auto& c : cases) {
    Chorale s({c.melody});
    s.voice({c.harmony});
    auto ctx = s.ctx(c.role == std::string("alto") ? "above" : "below", {}, c.role);
    ctx.enforce_upper_adjacent_spacing_at_position(0, ctx.triad(0), c.melody);
    EXPECT_GE(s.pitch(0, 0), c.lo) << c.name;
    EXPECT_LE(s.pitch(0, 0), c.hi) << c.name;
  }
}

TEST(SatbSpacing, GapCapBringsTheMelodysNeighboursWithinAnOctave) {
  Chorale over({60});
  over.voice({74});
  auto c = over.ctx("above", {}, "alto");
  c.repair_melody_adjacent_gap_cap_at_position(0, c.triad(0), 60);
  EXPECT_GT(over.pitch(0, 0), 60);
  EXPECT_LE(over.pitch(0, 0), 72);
  Chorale octave({60});
  octave.voice({72});
  auto d = octave.ctx("above", {}, "alto");
  d.repair_melody_adjacent_gap_cap_at_position(0, d.triad(0), 60);
  EXPECT_EQ(octave.pitch(0, 0), 72);
  // Only the pitch a semitone under the melody fits: taken with two voices
  // below, refused with three (the part stays off the melody's whole tone).
  for (const std::size_t voices : {std::size_t{2}, std::size_t{3}}) {
    Chorale s({72});
    s.pitch_classes({11});
    s.voice({57}).voice({60});
    if (voices == 3) s.voice({40});
    auto e = s.ctx("below", {}, "soprano");
    e.repair_melody_adjacent_gap_cap_at_position(0, e.triad(0), 72);
    EXPECT_EQ(s.pitch(0, 0), voices == 2 ? 71 : 57) << voices;
  }
}

TEST(SatbWindowCombinations, EnumerationIsBudgetedAndCounted) {
  // Neighbouring notes far under the melody widen every part's candidates
  // to seven octaves of the triad.
  const auto combinations = [](std::size_t voices, double ceiling) {
    Chorale s({84, 84, 84});
    s.below_ceiling = ceiling;
    s.hmb = 0;
    s.hmu = 0;
    for (std::size_t v = 0; v < voices; ++v) s.voice({10, 80 - 6.0 * static_cast<double>(v), 70});
    auto c = s.ctx("below", {}, "soprano");
    const auto entries = c.build_voice_notes_at_position(1);
    const auto before = wc::counts()[1];
    const auto list = c.build_window_pitch_combinations(c.triad(1), entries, 84, c.third_pitch_class(1));
    return std::pair{list.size(), wc::counts()[1] - before};
  };
  const auto [six, six_steps] = combinations(6, 83);
  EXPECT_EQ(six_steps, satb::kWindowEnumerationBudget);
  EXPECT_GT(six, 0u);
  const auto [three, three_steps] = combinations(3, 83);
  EXPECT_LT(three_steps, 2500u);
  EXPECT_GT(three, 0u);
}

namespace {

bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same_combination(const satb::WindowPitchCombination& a, const satb::WindowPitchCombination& b) {
  if (a.assignments.size() != b.assignments.size()) return false;
  for (std::size_t k = 0; k < a.assignments.size(); ++k)
    if (a.assignments[k].first != b.assignments[k].first ||
        !same_number(a.assignments[k].second, b.assignments[k].second))
      return false;
  for (std::size_t k = 0; k < a.part_pitches.size(); ++k)
    if (a.part_pitches[k].has_value() != b.part_pitches[k].has_value() ||
        (a.part_pitches[k] && !same_number(*a.part_pitches[k], *b.part_pitches[k])))
      return false;
  return same_number(a.base_cost, b.base_cost) && same_number(a.missing_chord_tones, b.missing_chord_tones) &&
         same_number(a.melody_clashes, b.melody_clashes) && same_number(a.spacing_breaches, b.spacing_breaches) &&
         same_number(a.melody_perfect, b.melody_perfect);
}

}  // namespace

// The best voicing is the head of the stably ranked list, with the same work
// counted: plain voicings, parts above and below, voicings tied on every
// count and cost (an infinite pitch), a NaN pitch (whose NaN costs leave the
// ranking without an order), a six-part enumeration stopped by its budget,
// and one context asked at several positions in turn, so that later, smaller
// enumerations reuse room.
TEST(SatbWindowCombinations, BestIsTheHeadOfTheRankedList) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Setting cases[] = {
      {"three below", {72, 74, 76}, {{67, 65, 67}, {60, 59, 60}, {48, 43, 48}}, "below", {}, "soprano"},
      {"one above, two below", {67, 65, 64}, {{72, 74, 72}, {60, 59, 55}, {48, 43, 48}}, "both", {}, "alto"},
      {"unisons tie", {72, 72, 72}, {{64, 64, 64}, {64, 64, 64}}, "below", {}, "soprano"},
      {"an infinite pitch makes every cost infinite", {72, 74, 76}, {{inf, 65, 67}, {60, 59, 60}, {48, 43, 48}},
       "below", {}, "soprano"},
      {"NaN pitch", {72, 74, 76}, {{67, nan, 67}, {60, 59, nan}, {48, 43, 48}}, "below", {}, "soprano"},
      {"six far below", {84, 84, 84},
       {{10, 80, 70}, {10, 74, 70}, {10, 68, 70}, {10, 62, 70}, {10, 56, 70}, {10, 50, 70}}, "below", {}, "soprano",
       83},
  };
  for (const auto& k : cases) {
    Chorale a = k.chorale();
    Chorale b = a;
    auto best = k.ctx(a);
    auto full = k.ctx(b);
    for (const std::size_t i : {std::size_t{1}, std::size_t{0}, std::size_t{2}, std::size_t{1}}) {
      const auto ea = best.build_voice_notes_at_position(i);
      const auto eb = full.build_voice_notes_at_position(i);
      const auto before_a = wc::counts();
      const auto found = best.best_window_pitch_combination(best.triad(i), ea, k.melody[i], best.third_pitch_class(i));
      const auto after_a = wc::counts();
      const auto list = full.build_window_pitch_combinations(full.triad(i), eb, k.melody[i], full.third_pitch_class(i));
      const auto after_b = wc::counts();
      ASSERT_EQ(found.has_value(), !list.empty()) << k.name << ", position " << i;
      if (found) {
        EXPECT_TRUE(same_combination(*found, list.front())) << k.name << ", position " << i;
      }
      for (std::size_t w = 0; w < after_a.size(); ++w)
        EXPECT_EQ(after_a[w] - before_a[w], after_b[w] - after_a[w]) << k.name << ", position " << i << ", meter " << w;
    }
  }
}

// The voicings scored from the leaf tables (classes and clashes worked out
// once per candidate, the melody's blocking once per triad tone) match the
// plain scoring of every voicing, with the same work counted: layouts whose
// missing-tone counts run the semitone and third blocking tests, melodies a
// semitone or a tritone from a triad tone, a role-less fourth voice, an
// infinite and a NaN pitch.
TEST(SatbWindowCombinations, LeafTablesScoreAsThePlainScoring) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Setting cases[] = {
      {"soprano over three, semitone tests", {73, 71, 78}, {{67, 65, 67}, {60, 59, 60}, {48, 43, 48}}, "below", {},
       "soprano"},
      {"two above three, third tests", {61, 54, 66}, {{76, 74, 76}, {67, 67, 72}, {48, 43, 48}}, "both", 2, "alto"},
      {"tenor under two, both tests", {54, 61, 55}, {{76, 74, 76}, {67, 65, 64}, {43, 43, 36}}, "both", 2, "tenor"},
      {"bass under three", {48, 43, 49}, {{76, 74, 76}, {67, 65, 67}, {60, 59, 60}}, "above", {}, "bass"},
      {"a fourth voice without a role", {72, 74, 76}, {{67, 65, 67}, {60, 59, 60}, {48, 43, 48}, {40, 38, 40}},
       "below", {}, "soprano"},
      {"infinite and NaN pitches", {72, 74, 76}, {{inf, 65, 67}, {60, nan, 60}, {48, 43, nan}}, "below", {},
       "soprano"},
  };
  for (const auto& k : cases) {
    Chorale a = k.chorale();
    Chorale b = a;
    auto tables = k.ctx(a);
    auto plain = k.ctx(b);
    plain.window_leaf_tables = false;
    for (std::size_t i = 0; i < k.melody.size(); ++i) {
      const auto ea = tables.build_voice_notes_at_position(i);
      const auto eb = plain.build_voice_notes_at_position(i);
      const auto before = wc::counts();
      const auto got = tables.build_window_pitch_combinations(tables.triad(i), ea, k.melody[i], tables.third_pitch_class(i));
      const auto middle = wc::counts();
      const auto want = plain.build_window_pitch_combinations(plain.triad(i), eb, k.melody[i], plain.third_pitch_class(i));
      const auto after = wc::counts();
      ASSERT_EQ(got.size(), want.size()) << k.name << ", position " << i;
      EXPECT_FALSE(got.empty()) << k.name << ", position " << i;
      for (std::size_t w = 0; w < got.size(); ++w)
        EXPECT_TRUE(same_combination(got[w], want[w])) << k.name << ", position " << i << ", voicing " << w;
      for (std::size_t w = 0; w < before.size(); ++w)
        EXPECT_EQ(middle[w] - before[w], after[w] - middle[w]) << k.name << ", position " << i << ", meter " << w;
    }
  }
}

// A position's best voicing is answered again without enumerating while
// nothing the enumeration reads has changed, and counts the same work as the
// enumeration; a changed pitch of an entry, of the note before or after one,
// or another triad or melody pitch is enumerated afresh.
TEST(SatbWindowCombinations, ARepeatedBestCountsTheSameAndSeesEveryChange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Chorale s({72, 74, 76});
  s.voice({67, 65, 67}).voice({60, 59, 60}).voice({48, 43, 48});
  auto kept = s.ctx("below", {}, "soprano");
  const auto compare = [&](const char* name, std::span<const double> triad, double m) {
    Chorale fresh_voices = s;
    auto fresh = fresh_voices.ctx("below", {}, "soprano");
    const auto entries = kept.build_voice_notes_at_position(1);
    const auto fresh_entries = fresh.build_voice_notes_at_position(1);
    const auto before = wc::counts();
    const auto got = kept.best_window_pitch_combination_kept(triad, entries, m, kept.third_pitch_class(1));
    const auto middle = wc::counts();
    const auto want = fresh.best_window_pitch_combination(triad, fresh_entries, m, fresh.third_pitch_class(1));
    const auto after = wc::counts();
    ASSERT_EQ(got.has_value(), want.has_value()) << name;
    if (got) {
      EXPECT_TRUE(same_combination(*got, *want)) << name;
    }
    for (std::size_t w = 0; w < before.size(); ++w)
      EXPECT_EQ(middle[w] - before[w], after[w] - middle[w]) << name << ", meter " << w;
  };
  const auto triad = kept.triad(1);
  compare("first", triad, 74);
  compare("repeat", triad, 74);
  s.voices[1].notes[1].pitch = 55;
  compare("an entry's pitch", triad, 74);
  s.voices[0].notes[0].pitch = 72;
  compare("the note before", triad, 74);
  s.voices[2].notes[2].pitch = nan;
  compare("the note after, NaN", triad, 74);
  compare("NaN again", triad, 74);
  const std::vector<double> other{2, 5, 9};
  compare("another triad", other, 74);
  compare("another melody pitch", other, 77);
}

// An answer serves every position with the same inputs, wherever it was
// worked out: positions 1 and 3 hold the same stack between the same
// neighbours under the same melody note and are answered once, counting the
// same work as enumerating both; position 2 has the stack of 0 but a note
// before it, position 4 the stack of 2 but no note after it, and each is
// enumerated afresh.
TEST(SatbWindowCombinations, AnAnswerServesAnotherPositionWithTheSameInputs) {
  Chorale s({72, 74, 72, 74, 72});
  s.voice({67, 65, 67, 65, 67}).voice({60, 59, 60, 59, 60}).voice({48, 43, 48, 43, 48});
  auto kept = s.ctx("below", {}, "soprano");
  Chorale fresh_voices = s;
  const std::size_t expected_kept[] = {1, 2, 3, 3, 4};
  for (std::size_t i = 0; i < 5; ++i) {
    auto fresh = fresh_voices.ctx("below", {}, "soprano");
    const auto entries = kept.build_voice_notes_at_position(i);
    const auto fresh_entries = fresh.build_voice_notes_at_position(i);
    const auto before = wc::counts();
    const auto got = kept.best_window_pitch_combination_kept(kept.triad(i), entries, s.melody[i].pitch,
                                                             kept.third_pitch_class(i));
    const auto middle = wc::counts();
    const auto want = fresh.best_window_pitch_combination(fresh.triad(i), fresh_entries, s.melody[i].pitch,
                                                          fresh.third_pitch_class(i));
    const auto after = wc::counts();
    ASSERT_EQ(got.has_value(), want.has_value()) << "position " << i;
    if (got) {
      EXPECT_TRUE(same_combination(*got, *want)) << "position " << i;
    }
    for (std::size_t w = 0; w < before.size(); ++w)
      EXPECT_EQ(middle[w] - before[w], after[w] - middle[w]) << "position " << i << ", meter " << w;
    EXPECT_EQ(kept.kept_windows().answers.size(), expected_kept[i]) << "position " << i;
  }
}

// Six voices below a high line: the alto moves in parallel octaves with the
// melody into position 2; the neighbouring notes far under the melody widen
// every part's candidates.
namespace {
Chorale six_wide_voices() {
  Chorale s({84, 84, 86, 86});
  s.below_ceiling = 83;
  s.hmb = 0;
  s.hmu = 0;
  s.voice({10, 72, 74, 10});
  for (std::size_t v = 1; v < 6; ++v) {
    const double p = 66 - 6.0 * static_cast<double>(v);
    s.voice({10, p, p, 10});
  }
  return s;
}
}  // namespace

TEST(SatbTransitions, SixWideVoicesStayWithinTheEnumerationBudgets) {
  Chorale s = six_wide_voices();
  auto c = s.ctx("below", {}, "soprano");
  const auto before = wc::counts()[1];
  c.pair(2);
  EXPECT_LE(wc::counts()[1] - before, 2 * satb::kWindowEnumerationBudget);
}

TEST(SatbTransitions, SixWideVoicesCountTheirPairsAgainstTheRequestAndStopOnceItIsSpent) {
  // The pair search at position 2 weighs about a million pairs of voicings.
  const auto pair_work = [](std::uint64_t spent_before) {
    const wc::RequestScope scope;
    wc::advance_passes(spent_before);
    Chorale s = six_wide_voices();
    auto c = s.ctx("below", {}, "soprano");
    const std::uint64_t before = wc::request_work();
    c.pair(2);
    return wc::request_work() - before;
  };
  // Far more than the enumerations' own counters: the pairs and the listed voicings count.
  const std::uint64_t whole = pair_work(0);
  EXPECT_GT(whole, satb::kTransitionPairWork * 500000);
  // A request close to its budget crosses it within the search, which stops there.
  const std::uint64_t cut = pair_work(wc::kRequestBudget - whole / 4);
  EXPECT_LT(cut, whole / 2);
  EXPECT_GT(cut, whole / 4);
  // Once spent, the search counts its own call and does nothing more.
  EXPECT_LE(pair_work(wc::kRequestBudget + 1), 1u);
  wc::reset();
}

TEST(SatbWindowCombinations, HardCountsOfOneVertical) {
  Chorale s({72});
  s.voice({66}).voice({60}).voice({48});
  auto c = s.ctx("below", {}, "soprano");
  const auto w = c.build_window_pitch_combination(c.triad(0), {{0, 66}, {1, 53}, {2, 40}}, 72, 3.5, std::nullopt);
  EXPECT_EQ(w.melody_clashes, 1);  // a plain tritone under the melody
  EXPECT_EQ(w.spacing_breaches, 1);
  EXPECT_EQ(w.melody_perfect, 0);
  EXPECT_EQ(w.missing_chord_tones, 1);  // the fifth
  EXPECT_EQ(w.base_cost, 3.5);
  const auto v = c.build_window_pitch_combination(c.triad(0), {{0, 65}, {1, 59}, {2, 48}}, 72, 0, std::nullopt);
  EXPECT_EQ(v.melody_perfect, 1);
  EXPECT_EQ(v.melody_clashes, 1);  // 59 is a compound semitone under 72
  EXPECT_EQ(v.spacing_breaches, 0);
}

TEST(SatbTransitions, APairSearchAtACleanTransitionBuildsNothingButCounts) {
  Chorale s({72, 74});
  s.voice({64, 65}).voice({55, 57}).voice({48, 43});
  auto c = s.ctx("below", {}, "soprano");
  const auto before = wc::counts();
  EXPECT_FALSE(c.pair(1));
  EXPECT_FALSE(c.apply_best_transition_pair_at_position(0, c.triad(0), 72, c.triad(0), 72));
  const auto after = wc::counts();
  EXPECT_EQ(after[9], before[9] + 2);
  EXPECT_EQ(after[1], before[1]);
}

TEST(SatbPass, GateLeavesTheVoicesAsGiven) {
  namespace ip = harmony_core::engine::output_adapter_four_part_satb_integrity;
  Chorale s({72, 74, 76});
  s.voice({73, 73, 73});
  const auto run = [&](std::optional<std::string_view> preset, std::optional<std::string_view> placement,
                       bool melody) {
    auto voices = s.voices;
    ip::FourPartSatbIntegrityArgs a;
    a.preset = preset;
    a.placement = placement;
    if (melody) a.melodyNotes = s.melody;
    a.role = "soprano";
    a.chordRoots = std::span<const std::optional<double>>(s.roots);
    a.chordQualities = std::span<const std::optional<std::string>>(s.qualities);
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    a.voiceCeilingCallback = [](std::size_t, std::string_view side) { return side == "above" ? 96.0 : 72.0; };
    ip::run_output_adapter_four_part_satb_integrity_pass(voices, voices.size(), a);
    return voices;
  };
  EXPECT_NE(run("four-part-satb", "below", true), s.voices);
  EXPECT_EQ(run("four-part-satb ", "below", true), s.voices);
  EXPECT_EQ(run("Four-part-satb", "below", true), s.voices);
  EXPECT_EQ(run("four-part-satb", std::nullopt, true), s.voices);
  EXPECT_EQ(run("four-part-satb", "below", false), s.voices);
  EXPECT_EQ(run(std::nullopt, "below", true), s.voices);
}
