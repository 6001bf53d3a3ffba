/*
 * Checks the voice-leading detectors and six-four reports on tiny hand-built songs, comparing
 * exact counts, flags and labels. A test usually puts a tune and its planned chords into a
 * Fixture, takes a view of it, and passes that view with the accompanying parts and an onset or
 * onset range to a detector. Lower-level detectors take bare pitches or verticals and skip the
 * song. Pitches are semitone numbers whose remainder by 12 is the pitch class, so 60 is C and 67
 * is G. Tests share no state, though some vary one settings object or view from line to line, so
 * the order of those lines matters.
 */
#include "stage/detectors.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "song/reports.hpp"
#include "stage/members.hpp"
#include "song/onsets.hpp"
#include "stage/tune_detectors.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace fl = vls::faults;
namespace vm = vls::model;
namespace reports = vls::reports;
using stage_test::chord;
using stage_test::part;
using stage_test::tune;

namespace {

// A view over a song the test keeps alive.
struct Fixture {
  vm::Song song;
  // The view refers to this object's song, so the fixture has to be a named local that outlives
  // each view taken from it.
  vm::SongView view() const { return song.view(); }
};

// Each caller passes exactly one chord per tune note, so chord i belongs to onset i. The defaults
// give 4/4 with tonic pitch class 0.
Fixture fixture(std::vector<vm::TuneNote> t, std::vector<vm::PlannedChord> chords, std::string meter = "4/4",
                vm::PitchClass tonic = 0) {
  return {stage_test::song(std::move(t), std::move(chords), meter, tonic)};
}

// The parentheses select the count-and-value constructor, giving n copies of c.
std::vector<vm::PlannedChord> repeat(const vm::PlannedChord& c, std::size_t n) { return std::vector(n, c); }

}  // namespace

TEST(MemberCounts, MissingWithRoom) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major");
  // The tune counts as a voice. With parts on 48 and 60, the tune's 64 supplies E and only G is
  // absent, so 1. With 52 and 64, everything is E, so C and G make 2. With the single part 48, G
  // is absent too, but two voices cannot hold three members, so 0.
  const Fixture f = fixture(tune({64}), {c});
  const std::vector<std::pair<std::vector<vm::Part>, std::uint64_t>> cases = {
      {{part({48}), part({60})}, 1}, {{part({52}), part({64})}, 2}, {{part({48})}, 0}};
  for (const auto& [parts, missing] : cases) EXPECT_EQ(fl::members_missing_with_room(f.view(), parts, 0, 0), missing);

  // Four members need four voices. G, B and D from two parts and the tune leave F out without
  // penalty; a third part that merely doubles G at 43 makes room for it, and the missing F then
  // counts.
  const Fixture g7 = fixture(tune({62}), {chord({7, 11, 2, 5}, 7)});
  EXPECT_EQ(fl::members_missing_with_room(g7.view(), std::vector<vm::Part>{part({55}), part({59})}, 0, 0), 0u);
  EXPECT_EQ(fl::members_missing_with_room(g7.view(), std::vector<vm::Part>{part({55}), part({59}), part({43})}, 0, 0),
            1u);
  // The same E-only sonority that scores 2 with a root scores 0 when the chord has none.
  const Fixture rootless = fixture(tune({64}), {chord({0, 4, 7}, std::nullopt)});
  EXPECT_EQ(fl::members_missing_with_room(rootless.view(), std::vector<vm::Part>{part({52}), part({64})}, 0, 0), 0u);
  // A root outside its own list is no member: E and G sounding leave nothing.
  const Fixture outside = fixture(tune({64}), {chord({4, 7}, 0)});
  EXPECT_EQ(fl::members_missing_with_room(outside.view(), std::vector<vm::Part>{part({52}), part({55})}, 0, 0), 0u);
}

TEST(MemberCounts, MissingOverTheBar) {
  // Four onsets one beat apart; the third (E) sounds only at the fourth.
  const std::vector<vm::Part> parts = {part({60, 67, 60, 64})};
  // One flag per member kind, with the third in slot 1. Only flagged members are searched for, as
  // the all-zero call at the end of this test shows.
  const std::array<std::uint8_t, 4> third{0, 1, 0, 0};
  // The meter sets how far the search reaches. Three beats stop before the E at beat 3, so the
  // third stays missing; 4/4 and 12/8, which lasts six quarter beats, both include it. A zero
  // denominator, a non-numeric numerator or an extra slash must yield 0 and not throw.
  for (const auto& [meter, missing] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"3/4", 1}, {"4/4", 0}, {"12/8", 0}, {"3/0", 0}, {"x/4", 0}, {"3/4/4", 0}}) {
    const Fixture f = fixture(tune({48, 48, 48, 48}), repeat(chord({0, 4, 7}, 0), 4), meter);
    EXPECT_EQ(fl::members_missing_over_span(f.view(), parts, 0, std::vector<double>{60}, third, 48), missing) << meter;
  }
  const Fixture f = fixture(tune({48}), {chord({0, 4, 7}, 0)});
  EXPECT_EQ(fl::members_missing_over_span(f.view(), parts, 0, std::vector<double>{60}, {0, 0, 0, 0}, 48), 0u);
}

TEST(MemberCounts, RegisterAndSides) {
  EXPECT_TRUE(fl::register_of({}).empty());
  fl::Vertical many;
  // Five pitches spread over 25 entries give each pitch five times, so the descending sort is
  // tested with many ties.
  for (int i = 0; i < 25; ++i) many.emplace_back(60 + (i % 5), static_cast<std::size_t>(i));
  const std::vector<double> reg = fl::register_of(many);
  EXPECT_TRUE(std::is_sorted(reg.begin(), reg.end(), std::greater<>()));
  const Fixture f = fixture(tune({60, 62, 64}), repeat(chord({0}, 0), 3));
  const std::vector<vm::Part> parts = {part({72, 74, 76}), {}, part({50, 70, 52})};
  // Each onset above the tune adds one and each below takes one away: the last part lies below,
  // above, below, hence -1. An empty part leans 0.
  EXPECT_EQ(fl::side_lean(f.view(), parts), (std::vector<std::int64_t>{3, 0, -1}));
  // Index 0 is the tune and part p gets index p + 1. The silent second part is left out without
  // renumbering, so the third keeps index 3.
  EXPECT_EQ(fl::parts_at(f.view(), parts, 1), (fl::Vertical{{62, 0}, {74, 1}, {70, 3}}));
}

TEST(ChordMembers, Flags) {
  using F = fl::MemberFlags;
  // Flag slots are root, third, seventh, and last a slot used when a single part accompanies the
  // tune. The tune's pitch is the argument after the root and counts as sounding.
  const std::vector<vm::PitchClass> c = {0, 4, 7};
  EXPECT_EQ(fl::chord_members_missing(std::vector<double>{72, 67}, c, 0, 64, false), (F{0, 0, 0, 0}));
  EXPECT_EQ(fl::chord_members_missing(std::vector<double>{76, 67}, c, 0, 64, false), (F{1, 0, 0, 0}));
  const std::vector<vm::PitchClass> g7 = {7, 11, 2, 5};
  // G, B and D sound without F, which sets the seventh flag while the tune has the root. The same
  // three members with the tune on D set nothing, and neither does leaving out the fifth.
  EXPECT_EQ(fl::chord_members_missing(std::vector<double>{71, 74}, g7, 7, 67, false), (F{0, 0, 1, 0}));
  EXPECT_EQ(fl::chord_members_missing(std::vector<double>{71, 65}, g7, 7, 67, false), (F{0, 0, 0, 0}));
  EXPECT_EQ(fl::chord_members_missing(std::vector<double>{67, 71}, g7, 7, 62, false), (F{0, 0, 0, 0}));
  // One part with the tune on the root.
  EXPECT_EQ(fl::chord_members_missing(std::vector<double>{55}, c, 0, 60, false)[3], 1);
  // G at 67 lies a fifth above the tune's C and passes, while G at 55 lies a fourth below it and
  // is flagged. Doubling the C an octave away in either direction is flagged as well.
  EXPECT_EQ(fl::chord_members_missing(std::vector<double>{67}, c, 0, 60, false)[3], 0);
  EXPECT_EQ(fl::chord_members_missing(std::vector<double>{48}, c, 0, 60, false)[3], 1);
  EXPECT_EQ(fl::chord_members_missing(std::vector<double>{72}, c, 0, 60, false)[3], 1);
  // Root only.
  EXPECT_EQ(fl::chord_members_missing(std::vector<double>{64, 67}, c, 0, 60, true), (F{0, 0, 0, 0}));
  // The last argument limits the check to the root. Here the tune has moved from C to E, so
  // nothing sounds C any more.
  EXPECT_EQ(fl::chord_members_missing(std::vector<double>{64, 67}, c, 0, 64, true), (F{1, 0, 0, 0}));
  EXPECT_EQ(fl::chord_members_missing({}, c, 0, 64, false), (F{0, 0, 0, 0}));
}

TEST(ChordMembers, ForeignDoublingsAndTendencies) {
  const Fixture foreign = fixture(tune({62}), {chord({0, 4, 7}, 0)});
  const std::vector<vm::Part> two = {part({50}), part({74})};
  // The tune's D is foreign to C major and both parts double it in other octaves, so 2. Under a G
  // chord the same D is a member and the count drops to 0.
  EXPECT_EQ(fl::chord_member_counts(foreign.view(), two, 0, 0, false, false, false, 0).second, 2u);
  const Fixture member = fixture(tune({62}), {chord({7, 11, 2}, 7)});
  EXPECT_EQ(fl::chord_member_counts(member.view(), two, 0, 0, false, false, false, 0).second, 0u);

  // V to I in C: an outer part on the leading tone.
  const Fixture vi = fixture(tune({79, 84}), {chord({7, 11, 2}, 7), chord({0, 4, 7}, 0)});
  // The moving part starts on 59, below the other part's 62 and the tune's 79, so it is the bass
  // and therefore an outer voice.
  const auto tendency = [&](double from, double to) {
    return fl::tendency_outer_at(vi.view(), std::vector<vm::Part>{part({from, to}), part({62, 60})}, 1);
  };
  EXPECT_EQ(tendency(59, 60), 0u);
  EXPECT_EQ(tendency(59, 55), 1u);
  EXPECT_EQ(fl::tendency_outer_at(vi.view(), std::vector<vm::Part>{part({50, 48}), part({71, 67}), part({43, 48})}, 1),
            0u);  // the leading tone in an inner part

  // A chord seventh in an outer voice.
  const vm::PlannedChord g7 = chord({7, 11, 2, 5}, 7);
  // The part on 77 sits above the tune's 55, making the chord seventh F the top voice. It may stay
  // if the next chord contains F, as F major does, or fall by one or two semitones; holding it
  // into C major or rising to 79 counts.
  const auto seventh = [&](const vm::PlannedChord& next, double to) {
    const Fixture f = fixture(tune({55, 55}), {g7, next});
    return fl::tendency_outer_at(f.view(), std::vector<vm::Part>{part({77, to})}, 1);
  };
  EXPECT_EQ(seventh(chord({5, 9, 0}, 5), 77), 0u);
  EXPECT_EQ(seventh(chord({0, 4, 7}, 0), 77), 1u);
  EXPECT_EQ(seventh(chord({0, 4, 7}, 0), 76), 0u);
  EXPECT_EQ(seventh(chord({0, 4, 7}, 0), 75), 0u);
  EXPECT_EQ(seventh(chord({0, 4, 7}, 0), 79), 1u);

  EXPECT_EQ(fl::chordal_seventh_pc(g7), 5);
  // F is listed, but without the fifth D this three-note chord is not read as having a seventh.
  EXPECT_FALSE(fl::chordal_seventh_pc(chord({7, 11, 5}, 7)));
  // Over root 7, pitch class 8 is the flat nine, 11 the major third and 5 the minor seventh.
  EXPECT_TRUE(fl::dominant_flat_nine(std::vector<vm::PitchClass>{7, 8, 11, 5}, 7));
  // 72 to 59 is 13 semitones, one more than the octave allowed between upper voices. The gap above
  // the lowest voice is exempt: 60 to 40 is 20 semitones and adds nothing below.
  EXPECT_EQ(fl::spacing_of_register(std::vector<double>{72, 59, 40}), 1u);
  EXPECT_EQ(fl::spacing_of_register(std::vector<double>{72, 60, 40}), 0u);
}

TEST(MotionDetectors, Parallels) {
  EXPECT_EQ(fl::rank_parallels(std::vector<double>{67, 60}, std::vector<double>{69, 62}), 1u);
  EXPECT_EQ(fl::rank_parallels(std::vector<double>{69, 60}, std::vector<double>{67, 60}), 0u);  // one stays
  EXPECT_EQ(fl::rank_parallels(std::vector<double>{64, 60}, std::vector<double>{67, 60}), 0u);
  // Passing true leaves out fifths: the pair that counted 1 above now gives 0, while the octaves
  // below still count.
  EXPECT_EQ(fl::rank_parallels_in(std::vector<double>{67, 60}, std::vector<double>{69, 62}, true), 0u);
  const fl::Vertical before = {{60, 0}, {48, 1}};
  const fl::Vertical after = {{62, 0}, {50, 1}};
  EXPECT_EQ(fl::identity_parallels(before, after), 1u);
  EXPECT_EQ(fl::identity_parallels_in(before, after, true), 1u);
  EXPECT_EQ(fl::identity_parallels_in(fl::Vertical{{67, 0}, {60, 1}}, fl::Vertical{{69, 0}, {62, 1}}, true), 0u);

  // Parts 1 and 2 in parallel fifths while part 0 crosses them.
  const Fixture f = fixture(tune({84, 84}), repeat(chord({0}, 0), 2));
  // Parts 1 and 2 keep 7 semitones, 55 over 48 and then 57 over 50. Part 0 jumps from 50 to 66, so
  // pairing voices by height would match different parts and miss the fifths.
  const std::vector<vm::Part> parts = {part({50, 66}), part({55, 57}), part({48, 50})};
  EXPECT_EQ(fl::parallels_by_voice_at(f.view(), parts, 1), 1u);
  // A note is pitch, start and length, so this one sounds at both onsets. A part that stays on 55
  // cannot form a parallel.
  const std::vector<vm::Part> held = {part({50, 66}), {{55, 0, 2}}, part({48, 50})};
  EXPECT_EQ(fl::parallels_by_voice_at(f.view(), held, 1), 0u);
}

TEST(MotionDetectors, HiddenOuters) {
  using P = std::pair<std::uint64_t, std::uint64_t>;
  // From a sixth into an octave in similar motion.
  const fl::Vertical before = {{69, 0}, {60, 1}};
  // Slots run from the stricter finding to the milder one. Moving to 76 over 64 makes both voices
  // leap, by 7 and 4 semitones; in 74 over 62 the lower voice moves only 2. Passing true lowers
  // each result one grade, so the second case disappears.
  EXPECT_EQ(fl::hidden_outer_at(before, fl::Vertical{{76, 0}, {64, 1}}, false), (P{1, 0}));
  EXPECT_EQ(fl::hidden_outer_at(before, fl::Vertical{{74, 0}, {62, 1}}, false), (P{0, 1}));
  EXPECT_EQ(fl::hidden_outer_at(before, fl::Vertical{{76, 0}, {64, 1}}, true), (P{0, 1}));
  EXPECT_EQ(fl::hidden_outer_at(before, fl::Vertical{{74, 0}, {62, 1}}, true), (P{0, 0}));
  // The outer voices reach an octave by contrary motion, 69 up to 71 and 60 down to 59, so nothing
  // is hidden.
  EXPECT_EQ(fl::hidden_outer_at(fl::Vertical{{69, 0}, {60, 1}}, fl::Vertical{{71, 0}, {59, 1}}, false), (P{0, 0}));
  EXPECT_EQ(fl::hidden_outer_at(fl::Vertical{{72, 0}, {60, 1}}, fl::Vertical{{76, 0}, {64, 1}}, false), (P{0, 0}));  // a parallel
  // Voice 2 jumps from 40 to 70, which makes voice 1 the lowest. The bottom voice is no longer the
  // same part, so the move is not judged as an outer pair.
  EXPECT_EQ(fl::hidden_outer_at(fl::Vertical{{69, 0}, {60, 1}, {40, 2}}, fl::Vertical{{76, 0}, {64, 1}, {70, 2}}, false), (P{0, 0}));
}

TEST(MotionDetectors, CrossingsAndLeaps) {
  using P = std::pair<std::uint64_t, std::uint64_t>;
  const Fixture f = fixture(tune({84, 84}), repeat(chord({0}, 0), 2));
  // The last argument splits the parts into two sides, and parts are compared within a side. These
  // two are the whole side and land in the first slot; below, the same crossing between 80 and 40
  // lands in the second, for inner parts.
  EXPECT_EQ(fl::part_crossings_at(f.view(), std::vector<vm::Part>{part({70, 60}), part({65, 66})}, 1, 2), (P{1, 0}));
  const std::vector<vm::Part> inner = {part({80, 80}), part({70, 60}), part({65, 66}), part({40, 40})};
  EXPECT_EQ(fl::part_crossings_at(f.view(), inner, 1, 4), (P{0, 1}));
  EXPECT_EQ(fl::part_crossings_at(f.view(), inner, 1, 2), (P{0, 0}));  // different sides of the split

  const Fixture held = fixture(tune({84, 84, 84}), repeat(chord({0, 4, 7}, 0), 3));
  const Fixture moving =
      fixture(tune({84, 84, 84}), {chord({0, 4, 7}, 0), chord({5, 9, 0}, 5), chord({0, 4, 7}, 0)});
  // Leaps of 9 and 8 semitones in one direction are accepted over a held chord but count when the
  // chord changes. Leaping up 9 and back down 8 counts even over a held chord.
  const std::vector<vm::Part> up = {part({55, 64, 72})};
  EXPECT_EQ(fl::leap_pairs(held.view(), up, 0, 2), 0u);
  EXPECT_EQ(fl::leap_pairs(moving.view(), up, 0, 2), 1u);
  EXPECT_EQ(fl::leap_pairs(held.view(), std::vector<vm::Part>{part({55, 64, 56})}, 0, 2), 1u);
  // The first leap is 7.9999999995 semitones and must still count, so a strict cut-off at 8 would
  // fail here.
  EXPECT_EQ(fl::leap_pairs(moving.view(), std::vector<vm::Part>{part({55, 62.9999999995, 72})}, 0, 2), 1u);

  // Spelling in C major and C minor.
  EXPECT_EQ(fl::spelled_leap(0, false, 65, 71), 0);
  EXPECT_EQ(fl::spelled_leap(0, false, 71, 77), 1);
  EXPECT_EQ(fl::spelled_leap(0, true, 63, 59), 1);
  EXPECT_EQ(fl::spelled_leap(0, false, 61, 67), 2);

  // Recovery after a diminished leap.
  const Fixture r = fixture(tune({84, 84, 84, 84}), repeat(chord({0}, 0), 4));
  // Repeating 77 only postpones the recovery, and the later step down to 76 completes it. A drop
  // of 3 semitones to 74 is no step, and a line that never moves does not recover.
  EXPECT_TRUE(fl::leap_recovered(r.view(), std::vector<vm::Part>{part({71, 77, 77, 76})}, 0, 1, 71, 77));
  EXPECT_FALSE(fl::leap_recovered(r.view(), std::vector<vm::Part>{part({71, 77, 74, 74})}, 0, 1, 71, 77));
  EXPECT_FALSE(fl::leap_recovered(r.view(), std::vector<vm::Part>{part({71, 77, 77, 77})}, 0, 1, 71, 77));

  // A falling tritone from F to B under a planned G7, in an outer voice.
  const Fixture v7 = fixture(tune({72, 74}), {chord({0, 4, 7}, 0), chord({7, 11, 2, 5}, 7)});
  EXPECT_TRUE(fl::dissonant_leap_exempt(v7.view(), std::vector<vm::Part>{part({65, 59})}, 0, 1, 65, 59));
  // The added part at 40 and 43 takes over the bass, so the tritone now lies in an inner voice and
  // loses its exemption.
  EXPECT_FALSE(
      fl::dissonant_leap_exempt(v7.view(), std::vector<vm::Part>{part({65, 59}), part({40, 43})}, 0, 1, 65, 59));
}

TEST(MotionDetectors, LeapWindowsAndEmbellishments) {
  vls::context::Scope s;
  // Captures s by reference, so each setting changed below stays in force for all later calls. d1
  // is the leap and d2 the move after it.
  const auto counts = [&](double d1, double d2, bool top = false, bool bottom = false) {
    const fl::LeapCounts c = fl::leap_line_counts(s, top, bottom, d1, d2);
    return std::array<std::uint64_t, 3>{c.octave, c.large, c.careful_steps};
  };
  using A = std::array<std::uint64_t, 3>;
  EXPECT_EQ(counts(13, 0), (A{1, 0, 0}));
  // A leap of 5 counts as large when the line goes on in the same direction and is forgiven when
  // it steps back.
  EXPECT_EQ(counts(5, 2), (A{0, 1, 0}));
  EXPECT_EQ(counts(5, -2), (A{0, 0, 0}));
  s.full_lines = true;
  // This raises the size at which a leap counts: 5 followed by 2 no longer does, while 8 followed
  // by 1 still does.
  s.classical_leap_eight = 1;
  EXPECT_EQ(counts(5, 2), (A{0, 0, 0}));
  EXPECT_EQ(counts(8, 1), (A{0, 1, 0}));
  s.leap_level = 1;
  // At level 1 the top line is judged harder: the same 8 and 1 count twice, and even a leap of 5
  // that steps back counts once.
  EXPECT_EQ(counts(8, 1, true), (A{0, 2, 0}));
  EXPECT_EQ(counts(5, -1, true), (A{0, 1, 0}));
  s.careful_lines = true;
  // With careful lines on, the recovered leap moves from the large count to the careful-step
  // count, so it is not charged twice.
  EXPECT_EQ(counts(5, -1, true), (A{0, 0, 1}));
  s.leap_level = 2;
  // Level 2 frees inner lines and still checks the outer ones.
  EXPECT_EQ(counts(8, 1), (A{0, 0, 0}));
  EXPECT_EQ(counts(8, 1, false, true), (A{0, 1, 0}));
  EXPECT_EQ(counts(13, -2, false, true), (A{0, 0, 0}));

  const std::vector<vm::PitchClass> c = {0, 4, 7};
  // The fourth argument says whether the onset is strong, and the last three are the previous,
  // current and next pitch. D at 74 is foreign to the chord, so it needs one of these figures to
  // qualify.
  EXPECT_TRUE(fl::part_embellishes(true, true, c, true, 0, 74, 74, 72));   // held, resolving down
  EXPECT_FALSE(fl::part_embellishes(true, true, c, true, 0, 74, 74, 76));  // resolving up
  EXPECT_TRUE(fl::part_embellishes(true, true, c, false, 0, 72, 74, 76));  // passing, weak beat
  EXPECT_FALSE(fl::part_embellishes(true, true, c, true, 0, 72, 74, 76));  // passing, strong beat
  EXPECT_FALSE(fl::part_embellishes(true, true, c, false, 0, 72, 76, 74));  // a chord tone
}

TEST(TuneDetectors, MotionAndPricedMoves) {
  const auto marks = [](std::optional<double> p, std::optional<double> c, std::optional<double> n) {
    const fl::MotionMarks m = fl::tune_motion_marks(60.0, 62.0, p, c, n);
    return std::array<bool, 3>{m.similar, m.unturned, m.repeat};
  };
  using B = std::array<bool, 3>;
  // The tune rises from 60 to 62 while the part gives its previous, current and next pitch. Rising
  // from 50 to 53 is similar motion, and only a step back such as 51 clears the unturned mark;
  // falling 3 to 50, going on to 54 or having no next note leaves it set.
  EXPECT_EQ(marks(50, 50, 52), (B{false, false, true}));
  EXPECT_EQ(marks(50, 53, 51), (B{true, false, false}));
  EXPECT_EQ(marks(50, 53, 50), (B{true, true, false}));
  EXPECT_EQ(marks(50, 53, 54), (B{true, true, false}));
  EXPECT_EQ(marks(50, 53, std::nullopt), (B{true, true, false}));

  // A tune note after a rest makes both sides rest-adjacent.
  const std::vector<vm::TuneNote> rest = {{60, 0, 1}, {67, 1, 1}, {60, 3, 1}, {67, 4, 1}};
  const Fixture f = fixture(rest, repeat(chord({0}, 0), 4));
  EXPECT_EQ(fl::tune_motion(f.view(), std::vector<vm::Part>{{{67, 0, 5}}}, 0, 3).perfects, 0u);
  const Fixture g = fixture(tune({60, 67, 60, 67}), repeat(chord({0}, 0), 4));
  // The same pitches without the gap count 2, so the zero above is due to the rest alone.
  EXPECT_EQ(fl::tune_motion(g.view(), std::vector<vm::Part>{{{67, 0, 4}}}, 0, 3).perfects, 2u);

  const Fixture z = fixture(tune({84, 84, 84}), repeat(chord({0, 4, 7}, 0), 3));
  // The outward and return leaps must end on the starting pitch: 60, 68, 60 counts and 60, 68, 61
  // does not.
  EXPECT_EQ(fl::priced_moves(z.view(), std::vector<vm::Part>{part({60, 68, 60})}, 0, 2).zigzags, 1u);
  EXPECT_EQ(fl::priced_moves(z.view(), std::vector<vm::Part>{part({60, 68, 61})}, 0, 2).zigzags, 0u);
  const Fixture thin = fixture(tune({64}), {chord({0, 4, 7}, 0)});
  // E in the tune and upper part over C leaves the triad without G. Replacing the upper E by 67
  // completes it.
  EXPECT_EQ(fl::priced_moves(thin.view(), std::vector<vm::Part>{part({76}), part({60})}, 0, 0).thin_triads, 1u);
  EXPECT_EQ(fl::priced_moves(thin.view(), std::vector<vm::Part>{part({67}), part({60})}, 0, 0).thin_triads, 0u);
  const Fixture gap = fixture(tune({60}), {chord({0}, 0)});
  // The gap is measured between the parts, not from the tune's 60: 70 to 51 is 19 semitones and
  // counts, while 18 is still allowed.
  EXPECT_EQ(fl::priced_moves(gap.view(), std::vector<vm::Part>{part({70}), part({51})}, 0, 0).bass_gaps, 1u);
  EXPECT_EQ(fl::priced_moves(gap.view(), std::vector<vm::Part>{part({69}), part({51})}, 0, 0).bass_gaps, 0u);

  const Fixture still = fixture(tune({84, 84, 84, 84, 84, 84, 84}), repeat(chord({0, 4, 7}, 0), 7));
  const std::vector<vm::Part> held = {part({67, 67, 67, 67, 67, 67, 67}), part({60, 60, 60, 60, 60, 60, 60})};
  // Onset 6 alone returns 2 because the parts have been still since onset 0, whereas onsets 0 to 2
  // are too short a run and return 0. A part that enters at onset 6 must not reset the run.
  EXPECT_EQ(fl::still_onsets(still.view(), held, 6, 6), 2u);
  std::vector<vm::Part> entering = held;
  entering.push_back({{48, 6, 1}});
  EXPECT_EQ(fl::still_onsets(still.view(), entering, 6, 6), 2u);
  EXPECT_EQ(fl::still_onsets(still.view(), held, 0, 2), 0u);
}

TEST(TuneDetectors, ClashClasses) {
  const std::vector<vm::PitchClass> c = {0, 4, 7};
  // A neighbourhood is the previous, current and next pitch of one voice; here the tune stays on
  // C.
  const fl::Neighbourhood tune_c{60, 60, 60};
  const auto kind = [&](fl::Neighbourhood part, bool on_beat) {
    return fl::tune_clash_kind(tune_c, part, c, std::nullopt, on_beat, 0, false);
  };
  // C sharp is held over from the previous onset and falls to 60, which makes it a suspension.
  // Rising to 63 turns the same clash into a fault.
  EXPECT_EQ(kind({61, 61, 60}, true), "partSuspension");
  EXPECT_EQ(kind({61, 61, 63}, true), "fault");
  // D is approached and left by small moves, which excuses it off the beat only.
  EXPECT_EQ(kind({63, 62, 64}, false), "partPassingNeighbor");
  EXPECT_EQ(kind({63, 62, 64}, true), "fault");
  EXPECT_EQ(kind({64, 64, 64}, true), std::nullopt);  // a major third
  EXPECT_EQ(kind({65, 65, 65}, true), std::nullopt);
  // The last argument makes the fourth, 60 against 65, count as a clash; without it the fourth
  // passes.
  EXPECT_EQ(fl::tune_clash_kind(tune_c, {65, 65, 65}, c, std::nullopt, true, 0, true), "fault");
  // The tune as the dissonant voice.
  EXPECT_EQ(fl::tune_clash_kind({60, 62, 64}, {55, 55, 55}, c, std::nullopt, false, 0, false), std::nullopt);
  // D in the tune rubs against the part's E and is the foreign tone, so the label follows the
  // tune's own path: through, back, or held and resolving down.
  EXPECT_EQ(fl::tune_clash_kind({60, 62, 64}, {64, 64, 64}, c, std::nullopt, false, 0, false), "tunePassing");
  EXPECT_EQ(fl::tune_clash_kind({60, 62, 60}, {64, 64, 64}, c, std::nullopt, false, 0, false), "tuneNeighbor");
  EXPECT_EQ(fl::tune_clash_kind({62, 62, 60}, {64, 64, 64}, c, std::nullopt, true, 0, false), "tuneSuspension");

  // Semitones pass the three switches; over a dominant flat nine they do not.
  fl::ClashRule rule;
  rule.semitones_only = true;
  const fl::Neighbourhood t{64, 64, 64};
  const std::vector<fl::Neighbourhood> parts = {{65, 65, 64}, {66, 66, 66}};
  const std::vector<vm::PitchClass> tones = {0, 4, 7};
  // Results line up with the parts by index. F is a semitone above the tune's E and is labelled,
  // while 66 is two semitones away and is skipped under semitones_only.
  const auto kinds = fl::tune_clash_kinds(rule, t, parts, tones, 0, std::nullopt, true, 0);
  EXPECT_EQ(kinds[0], "partSuspension");
  EXPECT_EQ(kinds[1], std::nullopt);
  // With root 4, the F at pitch class 5 is the chord's own flat nine, so its semitone against the
  // root is accepted.
  const std::vector<vm::PitchClass> flat9 = {4, 5, 8, 2};
  const auto over_flat9 = fl::tune_clash_kinds(rule, t, parts, flat9, 4, std::nullopt, true, 0);
  EXPECT_EQ(over_flat9[0], std::nullopt);
}

TEST(TuneDetectors, ShadowsCrossRelationsAndUnisons) {
  const Fixture f = fixture(tune({60, 62}), repeat(chord({0, 4, 7}, 0), 2));
  // The tune's 62 is foreign to C major and needs a part at a listed distance, here 3 semitones. A
  // part on 50 fails and 65 qualifies; a tune moving to the chord tone 64 needs no shadow.
  EXPECT_EQ(fl::tune_unshadowed(f.view(), std::vector<vm::Part>{part({50, 50})}, 0, 1, std::vector<std::int64_t>{3}),
            1u);
  EXPECT_EQ(fl::tune_unshadowed(f.view(), std::vector<vm::Part>{part({63, 65})}, 0, 1, std::vector<std::int64_t>{3}),
            0u);
  const Fixture ct = fixture(tune({60, 64}), repeat(chord({0, 4, 7}, 0), 2));
  EXPECT_EQ(fl::tune_unshadowed(ct.view(), std::vector<vm::Part>{part({50, 50})}, 0, 1, std::vector<std::int64_t>{3}),
            0u);

  const Fixture cr = fixture(tune({70, 71}), repeat(chord({0}, 0), 2));
  // B flat meets B natural at both onsets, 70 over 59 and then 71 over 58.
  EXPECT_EQ(fl::tune_cross_relations(cr.view(), std::vector<vm::Part>{part({59, 58})}, 0, 1), 2u);
  // Only onset 0 is in range, where three parts on 55 form three pairs.
  EXPECT_EQ(fl::careful_unisons(f.view(), std::vector<vm::Part>{part({55, 55}), part({55, 56}), part({55, 40})}, 0, 0),
            3u);
  // The part stays an octave below the tune at both onsets, and the single move between them
  // counts once.
  EXPECT_EQ(fl::tune_octave_shadows(f.view(), std::vector<vm::Part>{part({48, 50})}, 0, 1), 1u);

  const vm::PlannedChord i = chord({0, 4, 7}, 0), iv = chord({5, 9, 0}, 5);
  const Fixture frozen = fixture(tune({60, 60, 60}), {i, iv, i});
  // Tune and top part repeat while the harmony changes at both moves. With a change at only one of
  // them, as below, nothing counts.
  EXPECT_EQ(fl::top_frozen(frozen.view(), std::vector<vm::Part>{part({72, 72, 72})}, 0, 2), 1u);
  const Fixture not_frozen = fixture(tune({60, 60, 60}), {i, i, iv});
  EXPECT_EQ(fl::top_frozen(not_frozen.view(), std::vector<vm::Part>{part({72, 72, 72})}, 0, 2), 0u);
}

TEST(SixFourReports, Classifier) {
  // The tune is the bass here; six-four runs by the bass positions.
  const auto explained = [](std::vector<double> bass, std::vector<vm::PlannedChord> chords, std::size_t n,
                            std::string meter = "4/4") {
    std::vector<vm::TuneNote> t;
    // Onset i starts at beat i, so the index also fixes the metrical weight that the cadential
    // cases depend on.
    for (std::size_t i = 0; i < bass.size(); ++i) t.push_back({bass[i], static_cast<double>(i), 1});
    const Fixture f = fixture(t, chords, meter);
    return reports::classified_v1_indexed(f.view(), {}, 0, f.song.tune, f.song.chords, bass, n, n, true, false);
  };
  const vm::PlannedChord c = chord({0, 4, 7}, 0), f64 = chord({5, 9, 0}, 5), g = chord({7, 11, 2}, 7);
  // Cadential: C/G on the downbeat to G on beat 2; reversed weights are not.
  EXPECT_TRUE(explained({43, 43}, {c, g}, 0));
  EXPECT_FALSE(explained({43, 43, 43}, {c, c, g}, 1));
  // Pedal: C, F/C, C.
  EXPECT_TRUE(explained({48, 48, 48}, {c, f64, c}, 1));
  // The bass holds as before, but the chord after the six-four is not the one before it, so this
  // is no pedal.
  EXPECT_FALSE(explained({48, 48, 48}, {c, f64, g}, 1));
  // Passing bass C, D, E under C, G/D, C; C, D, C is not.
  EXPECT_TRUE(explained({48, 50, 52}, {c, g, c}, 1));
  EXPECT_FALSE(explained({48, 50, 48}, {c, g, c}, 1));
  // A six-four at the range start is explained only as a cadence.
  EXPECT_FALSE(explained({55, 60}, {c, c}, 0));

  // Unclassified runs: the tune-bass planner's call with both switches.
  const std::vector<vm::TuneNote> t = tune({48, 50, 48});
  const Fixture f = fixture(t, {c, g, c});
  std::vector<std::uint8_t> positions;
  std::vector<double> bass;
  reports::bass_positions_indexed(f.view(), {}, 0, 2, positions, bass);
  // Positions name the member in the bass: 0 is the root and 2 the fifth, so G over D is the
  // six-four. Its bass goes C, D, C and fits no accepted pattern, which leaves one unclassified.
  EXPECT_EQ(positions, (std::vector<std::uint8_t>{0, 2, 0}));
  EXPECT_EQ(reports::unclassified_six_fours_indexed(f.view(), {}, 0, positions, bass, true, true), 1u);
}

TEST(SixFourReports, SecondsAbove) {
  const std::vector<vm::TuneNote> t = tune({60, 62, 64});
  Fixture f = fixture(t, {chord({0}, 0), chord({0}, 0), chord({0}, 0)});
  const std::vector<vm::Part> parts = {part({62, 62, 60}), part({61, 70, 65})};
  const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(t, parts);
  vm::SongView view = f.view();
  // Until an onset index is attached to the view, the indexed function gives no count.
  EXPECT_FALSE(reports::seconds_above_indexed(view, parts, 0, 2));
  // The view keeps a pointer, so the index must outlive its use. Onset 0 has seconds above the
  // tune in both parts and counts once; at onset 2 the first part is below the tune and the
  // second, 65 over 64, supplies the second.
  view.onsets = &index;
  EXPECT_EQ(reports::seconds_above_indexed(view, parts, 0, 2), 2u);
  // A part without a second there hands the onset on to the next part.
  EXPECT_EQ(reports::second_onsets(t, parts), 2u);
  const std::vector<vm::Part> other = {part({62, 62}), part({61, 70, 65})};
  // The index was built from other parts, and the first part here has one note fewer, so no count
  // is given.
  EXPECT_FALSE(reports::seconds_above_indexed(view, other, 0, 2));
}
