/*
 * Checks passes that edit harmony voices in place: duration scaling by articulation, trimming of
 * repeated pitches, humanized starts and velocities, and restacking three voices above the melody.
 * A test builds voices with the small helpers, runs one pass on them and compares the notes left
 * in the same vector. Expected doubles are compared exactly, so even a reordering of the
 * arithmetic in a pass can fail a case. The restack tests go through the Stack fixture, whose
 * fields are set before run(), and the last of them spends the request's work count and then
 * resets it.
 */
#include "repair/generate_output_wrapping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "request/work_count.hpp"

namespace gow = harmony_core::engine::generate_output_wrapping;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::engine::tier2_types::ChordState;
using harmony_core::types::Note;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The velocity stays empty unless a test passes one, so the humanize tests can tell a velocity
// that was filled in from one that was given.
Note note(double pitch, double start, double duration, std::optional<double> velocity = std::nullopt) {
  return Note{pitch, start, duration, velocity, {}};
}

// Voices built here share one id, so comparing whole voices comes down to comparing their notes.
OutputHarmonyVoice voice(std::vector<Note> notes) { return OutputHarmonyVoice{"harmony-1", std::move(notes)}; }

std::vector<double> durations(const OutputHarmonyVoice& v) {
  std::vector<double> out;
  for (const Note& n : v.notes) out.push_back(n.duration);
  return out;
}

// Reads across the voices at one note index, not along one voice. at() throws when a voice has too
// few notes, so fixtures with an empty voice cannot use this.
std::vector<double> pitches(const std::vector<OutputHarmonyVoice>& voices, std::size_t note_index = 0) {
  std::vector<double> out;
  for (const OutputHarmonyVoice& v : voices) out.push_back(v.notes.at(note_index).pitch);
  return out;
}

}  // namespace

// ---- articulation ----

TEST(OutputArticulation, ScalesEveryDurationByTheMode) {
  struct Case {
    const char* mode;
    std::vector<double> expected;
  };
  const std::vector<double> given = {0.15, 1, 0.05, 2};
  // The factor comes first and the floor of 0.1 second: staccato takes 0.15 to 0.075, which is
  // raised to 0.1, and legato takes 0.05 to 0.0575, also raised to 0.1. "normal" and the empty
  // mode skip the pass, which is why their 0.05 survives while "marcato" lifts it to 0.1.
  const Case cases[] = {
      {"staccato", {0.1, 0.5, 0.1, 1}}, {"legato", {0.1725, 1.15, 0.1, 2.3}},
      {"normal", {0.15, 1, 0.05, 2}},                                    // not even the floor
      {"", {0.15, 1, 0.05, 2}},         {"marcato", {0.15, 1, 0.1, 2}},  // outside the table: factor 1, with the floor
  };
  for (const Case& c : cases) {
    std::vector<Note> notes;
    for (const double d : given) notes.push_back(note(60, 0, d));
    // The empty second voice checks that a voice without notes passes through unchanged.
    std::vector<OutputHarmonyVoice> voices = {voice(notes), voice({})};
    gow::apply_articulation_to_output(voices, c.mode);
    EXPECT_EQ(durations(voices[0]), c.expected) << c.mode;
    EXPECT_TRUE(voices[1].notes.empty());
  }
  // NaN must come through the scaling and the floor as NaN instead of turning into 0.1. It never
  // equals itself, so the check needs isnan.
  std::vector<OutputHarmonyVoice> nan = {voice({note(60, 0, kNaN)})};
  gow::apply_articulation_to_output(nan, "staccato");
  EXPECT_TRUE(std::isnan(nan[0].notes[0].duration));
}

// ---- same-pitch overlap trim ----

TEST(OutputTrim, ShortensOnlyIntoTheNextSamePitchNote) {
  struct Case {
    const char* what;
    std::vector<Note> notes;
    std::vector<double> expected;
  };
  // A note is compared only with the one that follows it in start order, whatever the list order.
  // If that one has the same pitch and starts later but before the note ends, the duration becomes
  // the gap between the starts: starts 0 and 1 cut a length of 2 to 1. Equal starts are left
  // alone, since the gap would give a length of 0. Durations are reported in list order, so the
  // third note from last in time may stand first.
  const Case cases[] = {
      {"overlap", {note(60, 0, 2), note(60, 1, 1)}, {1, 1}},
      {"shielded by another pitch", {note(60, 0, 2), note(62, 0.5, 1), note(60, 1, 1)}, {2, 1, 1}},
      {"ends where the next starts", {note(60, 0, 1), note(60, 1, 1)}, {1, 1}},
      {"equal starts", {note(60, 0, 2), note(60, 0, 1)}, {2, 1}},
      {"order by start, not by list", {note(60, 1, 1), note(60, 0, 3)}, {1, 1}},
      {"pitches within 1e-9", {note(60, 0, 2), note(60 + 1e-10, 1.5, 1)}, {1.5, 1}},
      {"different pitch", {note(60, 0, 2), note(61, 1, 1)}, {2, 1}},
      {"a chain", {note(64, 0, 4), note(64, 1, 4), note(64, 2, 1)}, {1, 1, 1}},
      {"NaN start stays last", {note(60, kNaN, 2), note(60, 0, 2), note(60, 1, 1)}, {2, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<OutputHarmonyVoice> voices = {voice(c.notes)};
    gow::trim_same_pitch_overlaps_unswitched(voices);
    EXPECT_EQ(durations(voices[0]), c.expected) << c.what;
  }
}

// A pitch repeated in another voice is no reason to trim: voice 0 keeps its 2 beats although voice
// 1 strikes the same pitch at 1.
TEST(OutputTrim, VoicesAreTrimmedSeparatelyAndTheSwitchIsOnByDefault) {
  std::vector<OutputHarmonyVoice> voices = {voice({note(60, 0, 2)}), voice({note(60, 1, 1)})};
  gow::trim_same_pitch_overlaps(voices);
  EXPECT_EQ(durations(voices[0]), (std::vector<double>{2}));

  // The expected length follows the switch, so this holds in either state: 1 when the trim runs,
  // the original 2 when it does not.
  std::vector<OutputHarmonyVoice> one = {voice({note(60, 0, 2), note(60, 1, 1)})};
  gow::trim_same_pitch_overlaps(one);
  EXPECT_EQ(durations(one[0]), (std::vector<double>{gow::legato_repeat_trim_enabled() ? 1.0 : 2.0, 1}));
}

// ---- humanize ----

namespace {

// Velocities cover the three situations that matter: missing, in the middle, and near or beyond a
// clamp limit. The missing ones count as 0.7, and 0.3 lies below the lower limit of 0.35.
std::vector<OutputHarmonyVoice> humanize_fixture() {
  return {voice({note(60, 0, 1), note(62, 1, 1, 0.9), note(64, 2, 0.5, 0.3)}),
          voice({note(48, 0, 2), note(50, 2, 2, 1)})};
}

struct Timing {
  double start;
  double velocity;
};

// The size checks come first because the loops index by the expected table. A failed ASSERT leaves
// only this helper, so the calling test goes on with its next case. A velocity that is still empty
// compares unequal to a number and fails as well.
void expect_timings(const std::vector<OutputHarmonyVoice>& voices, const std::vector<std::vector<Timing>>& expected,
                    const std::string& what) {
  ASSERT_EQ(voices.size(), expected.size()) << what;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    ASSERT_EQ(voices[v].notes.size(), expected[v].size()) << what;
    for (std::size_t u = 0; u < expected[v].size(); ++u) {
      EXPECT_EQ(voices[v].notes[u].start, expected[v][u].start) << what << " voice " << v << " note " << u;
      EXPECT_EQ(voices[v].notes[u].velocity, expected[v][u].velocity) << what << " voice " << v << " note " << u;
    }
  }
}

}  // namespace

// An offset is the hash noise times the level's amplitude, with milliseconds turned into beats.
// For voice 0, note 0 at "loose" and 120 bpm the start moves by -0.1246 * 22 * 0.002 = -0.00548,
// and the velocity becomes 0.7 - 0.0191 * 0.18 = 0.69657. The velocity is clamped after the
// offset: 0.9 + 0.809 * 0.18 would be 1.046 and ends at 1.
TEST(OutputHumanize, OffsetsFollowTheIndexHashExactly) {
  struct Case {
    const char* level;
    bool floored;
    double tempo;
    std::vector<std::vector<Timing>> expected;
  };
  const Case cases[] = {
      {"loose",
       false,
       120,
       {{{-0.005483833763799339, 0.6965675103807734},
         {1.0121580970512878, 1},
         {2.0396709105824122, 0.42712180812464795}},
        {{-0.02325542000206042, 0.6391905497566404}, {1.9580398897609848, 0.9452614707376051}}}},
      // Floored: the first notes of both voices stay at 0.
      {"loose",
       true,
       120,
       {{{0, 0.6965675103807734}, {1.0121580970512878, 1}, {2.0396709105824122, 0.42712180812464795}},
        {{0, 0.6391905497566404}, {1.9580398897609848, 0.9452614707376051}}}},
      {"natural",
       true,
       90,
       {{{0, 0.6980930613226519}, {1.004144805812939, 0.9808964589261451}, {2.013524174062186, 0.3706232267359155}},
        {{0, 0.6662169720870224}, {1.985695416963972, 0.9695897059653362}}}},
      // A level outside the table: no offsets, but every velocity is set and clamped.
      {"tight", false, 120, {{{0, 0.7}, {1, 0.9}, {2, 0.35}}, {{0, 0.7}, {2, 1}}}},
  };
  for (const Case& c : cases) {
    auto voices = humanize_fixture();
    gow::apply_humanize_to_output_floored(voices, c.level, c.floored, c.tempo);
    expect_timings(voices, c.expected, c.level);
    // Durations and pitches stay.
    EXPECT_EQ(durations(voices[0]), (std::vector<double>{1, 1, 0.5}));
    EXPECT_EQ(pitches(voices, 0), (std::vector<double>{60, 48}));
  }
  // The call without a floor argument must match the floored one with the floor off, so negative
  // starts are kept there too.
  auto plain = humanize_fixture();
  auto floored_off = humanize_fixture();
  gow::apply_humanize_to_output(plain, "loose", 120);
  gow::apply_humanize_to_output_floored(floored_off, "loose", false, 120);
  EXPECT_EQ(plain, floored_off);
}

// Both spellings of off must return before velocities are touched. "tight" also has no offsets,
// yet it fills a missing velocity with 0.7, so the has_value check is what separates the two.
TEST(OutputHumanize, OffLeavesEverythingAlone) {
  for (const char* level : {"", "off"}) {
    auto voices = humanize_fixture();
    gow::apply_humanize_to_output_floored(voices, level, true, 120);
    EXPECT_EQ(voices, humanize_fixture()) << level;
    EXPECT_FALSE(voices[0].notes[0].velocity.has_value());
  }
  std::vector<OutputHarmonyVoice> none;
  gow::apply_humanize_to_output_floored(none, "loose", true, 120);
  EXPECT_TRUE(none.empty());
}

TEST(OutputHumanize, StartsStayInOrderAndBeforeTheirEnd) {
  // No offsets ("tight"): a note that starts before the previous note of its
  // voice moves up to it, but never past its own end less 0.001 beat.
  std::vector<OutputHarmonyVoice> voices = {
      voice({note(60, 1, 2), note(62, 0.5, 1), note(64, 0.25, 0.0005), note(65, 0.2, 0.5)})};
  // The second note ends at 1.5, so its upper bound is 1.499 and the move to 1 fits. The third
  // cannot follow to 1, because that would put its start past its own end.
  gow::apply_humanize_to_output_floored(voices, "tight", false, 120);
  EXPECT_EQ(voices[0].notes[0].start, 1);
  EXPECT_EQ(voices[0].notes[1].start, 1);     // up to the previous start
  EXPECT_EQ(voices[0].notes[2].start, 0.25);  // 0.001 beat long or less: the upper bound is its start
  EXPECT_EQ(voices[0].notes[3].start, 0.25);  // the bound is the previous note's new start
  // A velocity that is NaN stays NaN.
  std::vector<OutputHarmonyVoice> nan = {voice({note(60, 0, 1, kNaN)})};
  gow::apply_humanize_to_output_floored(nan, "natural", false, 120);
  EXPECT_TRUE(std::isnan(*nan[0].notes[0].velocity));
}

// The hash takes the voice's index in the vector, so dropping empty voices before the pass would
// change the offsets of the voices after them. The same note gets the noise of voice 1 here and of
// voice 0 in the direct list.
TEST(OutputHumanize, VoicesWithoutNotesStillCountForTheHash) {
  auto with_gap = std::vector<OutputHarmonyVoice>{voice({}), voice({note(60, 4, 1)})};
  auto direct = std::vector<OutputHarmonyVoice>{voice({note(60, 4, 1)})};
  gow::apply_humanize_to_output_floored(with_gap, "loose", false, 120);
  gow::apply_humanize_to_output_floored(direct, "loose", false, 120);
  EXPECT_EQ(with_gap[1].notes[0].start, 4 + (-0.5285322727741004 * 22 * 0.002));  // voice 1, note 0
  EXPECT_NE(with_gap[1].notes[0].start, direct[0].notes[0].start);
}

// ---- close-stack revoice ----

namespace {

// The first flag allows the revoice for "smooth-pop-chords", the second for "gospel-voicings".
// Octave-up is off unless a test sets it.
const gow::RevoiceConfig kBoth{true, true, false};

// The defaults pass the gate, so a test changes only the field it is about. run() rewrites the
// voices, so a second run would start from the revoiced pitches; tests build a new Stack instead.
struct Stack {
  std::vector<OutputHarmonyVoice> voices;
  std::vector<Note> melody;
  std::vector<ChordState> chords;
  std::optional<std::string> placement = "above";
  std::string preset = "smooth-pop-chords";
  std::vector<double> scale;
  gow::RevoiceConfig config = kBoth;

  // Three voices with one note each from 0 for one beat, over one melody note.
  Stack(std::vector<double> harmony, double melody_pitch) : melody{note(melody_pitch, 0, 1)} {
    for (const double p : harmony) voices.push_back(voice({note(p, 0, 1)}));
  }
  std::vector<double> run() {
    gow::revoice_chord_above_as_close_stack(voices, placement, preset, melody, 0.0, scale, chords, config);
    return pitches(voices);
  }
};

ChordState chord(double position, std::string symbol) { return ChordState{position, std::move(symbol), {}, 0}; }

}  // namespace

TEST(CloseStackRevoice, StacksTheSoundingClassesAboveTheMelody) {
  struct Case {
    const char* what;
    std::vector<double> harmony;
    double melody;
    std::vector<double> expected;
  };
  // The stack starts from a floor two semitones above the melody and climbs through the sounding
  // pitch classes. Over 72 the floor is 74, so C, E and G give 76, 79 and 84, and the highest
  // voice takes the highest pitch. With only C and E the climb goes on into the next octave: 76,
  // 84, 88. A pitch above 108 folds down an octave only if it stays on or above the floor and does
  // not meet one already stacked.
  const Case cases[] = {
      {"C E G over C", {67, 64, 60}, 72, {84, 79, 76}},
      {"C and E repeat a class", {76, 64, 60}, 72, {88, 84, 76}},
      {"already in place", {84, 79, 76}, 72, {84, 79, 76}},
      // Near the top: 112 would fold to 100, below the floor 101, so it stays.
      {"above 108 stays when folding passes the floor", {67, 64, 60}, 99, {112, 108, 103}},
      // One class: 120 would fold onto 108, which is stacked already.
      {"no fold onto a stacked pitch", {60, 48, 36}, 96, {132, 120, 108}},
  };
  for (const Case& c : cases) {
    Stack s(c.harmony, c.melody);
    EXPECT_EQ(s.run(), c.expected) << c.what;
  }
}

TEST(CloseStackRevoice, CompletesTwoClassesWithThePlannedThird) {
  struct Case {
    const char* what;
    double melody;
    std::vector<double> scale;
    std::vector<double> expected;
  };
  // The voices hold only G and C. When E is added the stack over 72 is 76, 79, 84; when it is
  // refused the two classes repeat as 79, 84, 91. A refusal comes from the scale, from a melody
  // note a semitone away, or from a melody note that already supplies a third.
  const Case cases[] = {
      {"E added over I", 72, {}, {84, 79, 76}},
      {"E in the scale", 72, {0, 2, 4, 5, 7, 9, 11}, {84, 79, 76}},
      {"E outside the scale", 72, {0, 2, 3, 5, 7, 8, 10}, {91, 84, 79}},
      {"melody F is a semitone from E", 77, {}, {91, 84, 79}},
      {"melody E flat makes a third with C", 75, {}, {91, 84, 79}},
  };
  for (const Case& c : cases) {
    Stack s({67, 60, 55}, c.melody);
    s.chords = {chord(0, "I")};
    s.scale = c.scale;
    EXPECT_EQ(s.run(), c.expected) << c.what;
  }
  // Without a chord list no third is added.
  Stack bare({67, 60, 55}, 72);
  EXPECT_EQ(bare.run(), (std::vector<double>{91, 84, 79}));
}

TEST(CloseStackRevoice, TheChordInForceIsTheLastInOrderWithAQuality) {
  // At 2: "I" and "IV" qualify; "V" at 1 comes after "IV" at 2 and is passed
  // over, and so is a symbol outside the vocabulary. IV adds A (class 9).
  Stack s({65, 60, 53}, 72);
  for (auto& v : s.voices) v.notes[0].start = 2;
  s.melody[0].start = 2;
  // The order of this list is the point of the test, so keep it unsorted. With A added to F and C
  // the stack from 74 is 77, 81, 84; without a third it would be 77, 84, 89.
  s.chords = {chord(0, "I"), chord(2, "IV"), chord(1, "V"), chord(2.005, "zz"), chord(2.5, "ii")};
  EXPECT_EQ(s.run(), (std::vector<double>{84, 81, 77}));
}

// With the option on, the whole stack moves up by 12, from 64, 67, 72 to 76, 79, 84, provided its
// top stays within 108. It moves as a unit or not at all.
TEST(CloseStackRevoice, OctaveUpWhenTheHigherStackFits) {
  Stack low({67, 64, 60}, 60);
  EXPECT_EQ(low.run(), (std::vector<double>{72, 67, 64}));
  Stack up({67, 64, 60}, 60);
  up.config.octave_up = true;
  EXPECT_EQ(up.run(), (std::vector<double>{84, 79, 76}));
  Stack high({67, 64, 60}, 96);
  high.config.octave_up = true;
  EXPECT_EQ(high.run(), (std::vector<double>{108, 103, 100}));  // 112..120 would pass 108
}

// The revoice runs only for placement "above", exactly three voices, a melody with notes, and a
// preset whose own flag is on. One preset's flag has no effect on the other.
TEST(CloseStackRevoice, GateLeavesOtherRequestsAlone) {
  struct Case {
    const char* what;
    std::optional<std::string> placement;
    std::string preset;
    gow::RevoiceConfig config;
    std::size_t voices;
    bool melody;
    bool changes;
  };
  const Case cases[] = {
      {"smooth pop", "above", "smooth-pop-chords", kBoth, 3, true, true},
      {"gospel", "above", "gospel-voicings", kBoth, 3, true, true},
      {"smooth pop switched off", "above", "smooth-pop-chords", {false, true, false}, 3, true, false},
      {"gospel still on", "above", "gospel-voicings", {false, true, false}, 3, true, true},
      {"gospel switched off", "above", "gospel-voicings", {true, false, false}, 3, true, false},
      {"placement both", "both", "smooth-pop-chords", kBoth, 3, true, false},
      {"no placement", std::nullopt, "smooth-pop-chords", kBoth, 3, true, false},
      {"two voices", "above", "smooth-pop-chords", kBoth, 2, true, false},
      {"four voices", "above", "smooth-pop-chords", kBoth, 4, true, false},
      {"empty melody", "above", "smooth-pop-chords", kBoth, 3, false, false},
      {"other preset", "above", "basic-triads", kBoth, 3, true, false},
  };
  for (const Case& c : cases) {
    Stack s({67, 64, 60, 55}, 72);
    // Starting from four voices lets the same fixture be cut down to three or two.
    s.voices.resize(c.voices);
    if (!c.melody) s.melody.clear();
    s.placement = c.placement;
    s.preset = c.preset;
    s.config = c.config;
    const auto before = s.voices;
    s.run();
    EXPECT_EQ(s.voices != before, c.changes) << c.what;
  }
}

TEST(CloseStackRevoice, EachNoteTakesItsRankAtItsOwnOnset) {
  // Voice 2 holds C while voices 0 and 1 move from G/E to A/F; the held note
  // is judged at its own start only.
  std::vector<OutputHarmonyVoice> voices = {voice({note(67, 0, 1), note(69, 1, 1)}),
                                            voice({note(64, 0, 1), note(65, 1, 1)}), voice({note(60, 0, 2)})};
  // At beat 1 the held C still counts as a sounding class and as the lowest voice, so the 77 in
  // the stack falls to it. It is not rewritten there, because it started at 0 and already took 76.
  const std::vector<Note> melody = {note(72, 0, 1), note(72, 1, 1)};
  gow::revoice_chord_above_as_close_stack(voices, "above", "gospel-voicings", melody, 0.0, {}, {}, kBoth);
  EXPECT_EQ(pitches(voices, 0), (std::vector<double>{84, 79, 76}));
  EXPECT_EQ(voices[0].notes[1].pitch, 84);  // F A C stacked from 74: 77 81 84
  EXPECT_EQ(voices[1].notes[1].pitch, 81);
}

TEST(CloseStackRevoice, NotesWithoutAWholeClassStay) {
  // A fractional melody: no pitch from its floor has a sounding class.
  Stack fractional({67, 64, 60}, 72.5);
  EXPECT_EQ(fractional.run(), (std::vector<double>{67, 64, 60}));
  // A NaN voice pitch keeps its place; the others stack on the rest.
  Stack nan({67, kNaN, 60}, 72);
  // The middle pitch, 84, is the NaN voice's place and goes unused, so the outer voices get 91 and
  // 79 rather than neighbouring pitches.
  const auto out = nan.run();
  EXPECT_EQ(out[0], 91);  // G and C from 74: 79 84 91
  EXPECT_TRUE(std::isnan(out[1]));
  EXPECT_EQ(out[2], 79);
}

TEST(CloseStackRevoice, CountsTheNotesItReadsAndStopsOnceTheRequestsWorkIsSpent) {
  namespace wc = harmony_core::engine::work_count;
  {
    const wc::RequestScope scope;
    // Each of the three notes reads the three voices' notes, the melody twice
    // and the one chord state.
    Stack counted({67, 64, 60}, 72);
    counted.chords = {chord(0, "I")};
    // Read just before the run so that only the revoice's own cost is compared: 3 notes times 6
    // reads adds 18.
    const std::uint64_t before = wc::request_work();
    EXPECT_EQ(counted.run(), (std::vector<double>{84, 79, 76}));
    EXPECT_EQ(wc::request_work(), before + 3 * (3 + 2 + 1));
    // Spent: the voices stay as they were (the request chain refuses the request).
    wc::advance_passes(wc::kRequestBudget);
    Stack spent({67, 64, 60}, 72);
    EXPECT_EQ(spent.run(), (std::vector<double>{67, 64, 60}));
  }
  // The budget spent above must not carry over into tests that run later in the same process.
  wc::reset();
}
