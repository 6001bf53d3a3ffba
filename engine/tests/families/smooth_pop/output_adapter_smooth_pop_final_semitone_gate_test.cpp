/*
 * Exercises the gate that looks for semitone-class clashes between a melody and its harmony
 * voices. The first three tests feed the detector directly with melody, voices and sides. The
 * later ones go through Gate, whose args() supplies the placement, preset and range from which
 * sides are resolved, voices are retimed to the melody, and the final yes or no is given. Contacts
 * are pairs of melody index and voice index, both counted from zero, so the order of the lines
 * handed to voices_of matters throughout.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_final_semitone_gate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>
#include "support/smooth_pop_support.hpp"

namespace gate = harmony_core::engine::output_adapter_smooth_pop_final_semitone_gate;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using gate::HarshContact;
using gate::Side;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {



// The melody is built as a one-line harmony, so melody and voices share the same note timing and
// the note at index i of each line sounds together.
std::vector<Note> melody_of(const std::vector<double>& pitches) { return voices_of({pitches})[0].notes; }

// An aggregate whose field order the tests rely on: GateAnswers brace-initialises melody, preset,
// placement and above by position, so a new field belongs at the end.
struct Gate {
  std::vector<Note> melody;
  std::string preset = "smooth-pop-chords";
  std::string placement = "above";
  std::optional<double> above = std::nullopt;
  gate::SmoothPopAboveSemitoneGateArgs args() const {
    // Placement and the above count go in twice, once on their own and once inside the range
    // context, and the two must agree. The range is built for 3 voices even in the rows that call
    // the gate with 2 or 4.
    return {above, melody, placement, preset, rp::from_scalars(placement, 3, above, -1, 84, 96, 28, 40)};
  }
};

}  // namespace

TEST(SmoothPopSemitoneGate, OnlySemitoneClassDistancesAreContacts) {
  struct Case {
    double offset;  // harmony minus melody
    bool contact;
  };
  // Folded into one octave, the absolute distances are 1, 11, 1 and 1 for the contacts and 0, 10,
  // 2, 1.5 and 1.5 for the others. A fractional distance is not rounded to the semitone.
  const Case cases[] = {{13, true}, {-11, true}, {1, true}, {-1, true}, {12, false},
                        {10, false}, {2, false}, {1.5, false}, {-13.5, false}};
  for (const Case& c : cases) {
    const auto voices = voices_of({{72 + c.offset}});
    const auto contacts = gate::analyze_global_machine_clear_harshness(melody_of({72}), voices, {});
    EXPECT_EQ(contacts.size(), c.contact ? 1u : 0u) << c.offset;
  }
}

TEST(SmoothPopSemitoneGate, TheLowBassIsExcusedUnderACleanInnerVoice) {
  struct Case {
    double bass;
    double melody;
    double inner;
    bool excused;
  };
  // Each bass lies 11 or 1 semitones under its melody, so it is reported unless excused. The first
  // eight rows keep 40 under 51 and vary only the inner voice; the last two break the limits on
  // the bass pitch and on its distance from the melody.
  const Case cases[] = {
      {40, 51, 47, true},   // inner 4 under the melody
      {40, 51, 41, true},   // 10 under
      {40, 51, 42, true},   // 9 under
      {40, 51, 45, false},  // a tritone within 8
      {40, 51, 49, false},  // a whole tone
      {40, 51, 50, false},  // a semitone
      {40, 51, 40, false},  // not above the bass
      {40, 51, 51, false},  // not under the melody
      {41, 52, 48, false},  // the bass above 40
      {40, 41, 40.5, false},  // the melody less than 11 above the bass
  };
  for (const Case& c : cases) {
    // Voice 0 above and clean; voices 1 and 2 below, voice 2 the bass.
    const auto voices = voices_of({{c.melody + 4}, {c.inner}, {c.bass}});
    const std::vector<Side> sides = {Side::Above, Side::Below, Side::Below};
    const auto contacts = gate::analyze_global_machine_clear_harshness(melody_of({c.melody}), voices, sides);
    // Only the bass contact is looked up, because the inner voice can clash on its own: 50 under
    // 51 is a contact of voice 1 and must not disturb the answer for voice 2.
    const bool bass_reported = std::find(contacts.begin(), contacts.end(), HarshContact{0, 2}) != contacts.end();
    EXPECT_EQ(bass_reported, !c.excused) << c.bass << " under " << c.melody << " with " << c.inner;
  }
}

TEST(SmoothPopSemitoneGate, ContactsComeInMelodyThenVoiceOrder) {
  // Voice 1 would be excused as the bass, but the bass is voice 2.
  const std::vector<Side> below = {Side::Below, Side::Below, Side::Below};
  EXPECT_EQ(gate::analyze_global_machine_clear_harshness(melody_of({51}), voices_of({{47}, {40}, {36}}), below),
            (std::vector<HarshContact>{{0, 1}}));
  // Two voices harsh at the second note, one at the first.
  EXPECT_EQ(gate::analyze_global_machine_clear_harshness(melody_of({60, 62}), voices_of({{61, 63}, {64, 61}}), {}),
            (std::vector<HarshContact>{{0, 0}, {1, 0}, {1, 1}}));
  // A voice that only touches the window's edges is silent there.
  auto voices = voices_of({{61}});
  // The voice now starts just before the melody note ends at 1, a real overlap of 0.5e-6 that the
  // time tolerance has to swallow.
  voices[0].notes[0].start = 1 - 0.5e-6;
  EXPECT_TRUE(gate::analyze_global_machine_clear_harshness(melody_of({60}), voices, {}).empty());
  // The mirror case: a note of length 1 starting here ends 0.5e-6 after the melody note begins.
  voices[0].notes[0].start = -1 + 0.5e-6;
  EXPECT_TRUE(gate::analyze_global_machine_clear_harshness(melody_of({60}), voices, {}).empty());
}

TEST(SmoothPopSemitoneGate, ExportedVoicesAreRetimedToTheMelody) {
  // A held harmony note sounds at both melody notes and is heard at each.
  Gate g{melody_of({60, 62})};
  std::vector<OutputHarmonyVoice> voices = voices_of({{61}, {55}, {48}});
  voices[0].notes[0].duration = 2;
  voices[0].notes[0].velocity = 0.5;
  const auto args = g.args();
  const auto sides = gate::resolve_machine_clear_voice_sides_for_smooth_pop(voices, 3, args);
  const auto canonical = gate::build_canonical_machine_clear_voices(voices, 3, args, sides);
  ASSERT_EQ(canonical.size(), 3u);
  EXPECT_EQ(canonical[0].id, "harmony-1");
  ASSERT_EQ(canonical[0].notes.size(), 2u);
  // The held note is cut at the melody's second onset: the piece starts at 1, lasts 1 and keeps
  // the velocity of 0.5.
  EXPECT_EQ(canonical[0].notes[1], (Note{61, 1, 1, 0.5, {}}));
  ASSERT_EQ(canonical[1].notes.size(), 1u);  // silent at the second note
  EXPECT_EQ(canonical[1].notes[0], (Note{55, 0, 1, 0.86, {}}));
  // The check takes the raw voices, not the canonical ones. 61 is a semitone from both 60 and 62,
  // while 55 and 48 lie 5 and 12 under 60 and stay clean.
  EXPECT_EQ(gate::smooth_pop_above_machine_clear_harshness_issues(voices, 3, args),
            (std::vector<HarshContact>{{0, 0}, {1, 0}}));
}

TEST(SmoothPopSemitoneGate, SidesFollowWhereTheVoicesLieForTheStyleFamilies) {
  const auto voices = voices_of({{67}, {64}, {55}});  // all under the melody
  Gate g{melody_of({72})};
  EXPECT_EQ(gate::resolve_machine_clear_voice_sides_for_smooth_pop(voices, 3, g.args()),
            (std::vector<Side>{Side::Below, Side::Below, Side::Below}));
  // args() reads the fields at each call, so the new preset takes effect. With placement "above"
  // the voices now count as Above although they still lie under 72.
  g.preset = "basic-triads";  // the range context alone
  EXPECT_EQ(gate::resolve_machine_clear_voice_sides_for_smooth_pop(voices, 3, g.args()),
            (std::vector<Side>{Side::Above, Side::Above, Side::Above}));
}

TEST(SmoothPopSemitoneGate, GateAnswers) {
  struct Case {
    const char* name;
    std::string preset;
    std::string placement;
    std::optional<double> above;
    double melody;
    std::size_t voices;
    bool yes;
  };
  // The top voice clashes in each row, so a "no" comes from the conditions around the contact.
  // Melody 60 passes and 61 does not, although 72 over 61 is the same major seventh.
  const Case cases[] = {
      {"above, contact at 60", "smooth-pop-chords", "above", std::nullopt, 60, 3, true},
      {"above, contact at 61", "smooth-pop-chords", "above", std::nullopt, 61, 3, false},
      {"both, two above", "smooth-pop-chords", "both", 2, 60, 3, true},
      {"both, one above", "smooth-pop-chords", "both", 1, 60, 3, false},
      {"both, count absent", "smooth-pop-chords", "both", std::nullopt, 60, 3, false},
      {"below", "smooth-pop-chords", "below", std::nullopt, 60, 3, false},
      {"two voices", "smooth-pop-chords", "above", std::nullopt, 60, 2, false},
      {"four voices", "smooth-pop-chords", "above", std::nullopt, 60, 4, false},
      {"another preset", "close-harmony", "above", std::nullopt, 60, 3, false},
  };
  for (const Case& c : cases) {
    Gate g{melody_of({c.melody}), c.preset, c.placement, c.above};
    // The top voice a major seventh over the melody, the others clean.
    std::vector<std::vector<double>> lines = {{c.melody + 11}, {c.melody + 7}, {c.melody + 4}, {c.melody + 16}};
    // Cutting from the back keeps the clashing voice at index 0 in the two-voice row; the fourth
    // voice, 16 over the melody, folds to a clean 4.
    lines.resize(c.voices);
    EXPECT_EQ(gate::needs_final_smooth_pop_above_semitone_safety(voices_of(lines), c.voices, g.args()), c.yes)
        << c.name;
  }
  // Without melody notes there is nothing to clash with, so the answer is no and the contact list
  // is empty.
  Gate empty{{}};
  EXPECT_FALSE(gate::needs_final_smooth_pop_above_semitone_safety(voices_of({{71}, {67}, {64}}), 3, empty.args()));
  EXPECT_TRUE(gate::smooth_pop_above_machine_clear_harshness_issues(voices_of({{71}}), 1, empty.args()).empty());
}
