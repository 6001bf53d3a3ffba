#include "voice_leading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"

namespace {

namespace vl = notation_core::voice_leading;

template <class T>
T read(const std::string& text) {
  auto r = tsr::json::from_json_text<T>(text);
  if (!r.ok()) ADD_FAILURE() << r.error() << " in " << text;
  return r.ok() ? r.value() : T{};
}

std::string refs(const std::vector<vl::NoteRef>& list) {
  std::string out;
  for (const auto& r : list) out += "[" + std::to_string(r.part) + "," + std::to_string(r.note) + "]";
  return out;
}

// Each finding as "kind@beat notes<-from", in reply order.
std::vector<std::string> findings(const std::string& request) {
  std::vector<std::string> out;
  const vl::Reply reply = vl::check(read<vl::Request>(request)).value();
  for (const vl::Finding& f : reply.findings) {
    std::string s = f.kind + "@" + tsr::json::number_to_string(f.beat) + " " + refs({f.notes[0], f.notes[1]});
    if (!f.from.empty()) s += "<-" + refs(f.from);
    out.push_back(s);
  }
  return out;
}

using Lines = std::vector<std::string>;

// Melody C5-D5 over a lower part C4-D4 (parallel octaves), or G4-A4 over it (parallel fifths).
const std::string kOctaves = R"("parts":[{"melody":true,"notes":[[72,0,1],[74,1,1]]},{"notes":[[60,0,1],[62,1,1]]}])";
const std::string kFifths = R"("parts":[{"melody":true,"notes":[[67,0,1],[69,1,1]]},{"notes":[[60,0,1],[62,1,1]]}])";

TEST(NotationVoiceLeading, PresetsSelectTheParallelChecks) {
  struct Case {
    std::string request;
    Lines expected;
  };
  const Lines p8{"parallel8@1 [0,1][1,1]<-[0,0][1,0]"};
  const Lines p5{"parallel5@1 [0,1][1,1]<-[0,0][1,0]"};
  const Case cases[] = {
      {"{" + kOctaves + "}", {}},
      {"{" + kOctaves + R"(,"preset":"jazz"})", {}},
      {"{" + kOctaves + R"(,"preset":"Basic-Triads"})", {}},
      {"{" + kOctaves + R"(,"preset":"basic-triads"})", p8},
      {"{" + kOctaves + R"(,"preset":"gospel-voicings"})", p8},
      {"{" + kOctaves + R"(,"preset":"smooth-pop-chords"})", p8},
      {"{" + kFifths + R"(,"preset":"basic-triads"})", p5},
      {"{" + kFifths + R"(,"preset":"four-part-satb","level":"strict"})", p5},
      {"{" + kFifths + R"(,"preset":"gospel-voicings"})", {}},
      {"{" + kFifths + R"(,"preset":"smooth-pop-chords"})", p5},
      // One harmony part: close voicings check parallels whatever "parallelMotion" says.
      {"{" + kFifths + R"(,"preset":"close-harmony"})", p5},
  };
  for (const Case& c : cases) EXPECT_EQ(findings(c.request), c.expected) << c.request;
}

TEST(NotationVoiceLeading, CloseVoicingsOfTwoOrThreePartsMayMoveInParallel) {
  // Harmony parts 1 and 3 move in fifths, the melody and part 1 in octaves.
  const std::string three = R"("parts":[{"melody":true,"notes":[[72,0,1],[74,1,1]]},{"notes":[[60,0,1],[62,1,1]]},
      {"notes":[[64,0,1],[64,1,1]]},{"notes":[[67,0,1],[69,1,1]]}])";
  const std::string four = R"("parts":[{"melody":true,"notes":[[72,0,1],[74,1,1]]},{"notes":[[60,0,1],[62,1,1]]},
      {"notes":[[64,0,1],[64,1,1]]},{"notes":[[67,0,1],[69,1,1]]},{"notes":[[52,0,1],[52,1,1]]},{"notes":[]}])";
  const Lines both{"parallel8@1 [0,1][1,1]<-[0,0][1,0]", "parallel5@1 [1,1][3,1]<-[1,0][3,0]"};
  EXPECT_EQ(findings("{" + three + R"(,"preset":"close-harmony"})"), Lines{});
  EXPECT_EQ(findings("{" + three + R"(,"preset":"quartal-voicings","parallelMotion":"allow"})"), Lines{});
  EXPECT_EQ(findings("{" + three + R"(,"preset":"close-harmony","parallelMotion":"avoid"})"), both);
  // Four harmony parts with notes (the empty one does not count).
  EXPECT_EQ(findings("{" + four + R"(,"preset":"quartal-voicings"})"), both);
}

TEST(NotationVoiceLeading, RepeatedNotesAreNoParallels) {
  EXPECT_EQ(findings(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[72,0,1],[72,1,1]]},
                       {"notes":[[60,0,1],[60,1,1]]}]})"),
            Lines{});
  EXPECT_EQ(findings(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[72,0,1],[74,1,1]]},
                       {"notes":[[60,0,2]]}]})"),
            Lines{});
}

TEST(NotationVoiceLeading, HiddenOctavesInTheOuterParts) {
  // Both outer parts rise into an octave, the top by a leap of 7 and the bass by a step.
  const std::string parts = R"("parts":[{"melody":true,"notes":[[65,0,1],[72,1,1]]},{"notes":[[58,0,1],[60,1,1]]}])";
  const Lines h8{"hidden8@1 [0,1][1,1]<-[0,0][1,0]"};
  struct Case {
    std::string extra;
    Lines expected;
  };
  const Case cases[] = {
      {"", h8},
      {R"(,"level":"strict")", h8},
      {R"(,"level":"relaxed")", {}},
      // Within one harmony a stepping bass excuses it; a change of root does not.
      {R"(,"chords":[{"start":0,"end":1,"root":0},{"start":1,"end":2,"root":12}])", {}},
      {R"(,"chords":[{"start":0,"end":1,"root":5},{"start":1,"end":2,"root":0}])", h8},
      {R"(,"chords":[{"start":1,"end":2,"root":0}])", h8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findings("{" + parts + R"(,"preset":"basic-triads")" + c.extra + "}"), c.expected) << c.extra;
  }
  // Within one harmony a leaping bass is no excuse.
  EXPECT_EQ(findings(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[64,0,1],[72,1,1]]},
                       {"notes":[[55,0,1],[60,1,1]]}],"chords":[{"start":0,"end":2,"root":0}]})"),
            h8);
  // A top part moving by step is no hidden octave.
  EXPECT_EQ(findings(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[70,0,1],[72,1,1]]},
                       {"notes":[[55,0,1],[60,1,1]]}]})"),
            Lines{});
}

TEST(NotationVoiceLeading, SpacingOfUpperParts) {
  // Parts sorted by pitch: 84.5, 72, 64, 45; only the upper pairs are checked.
  EXPECT_EQ(findings(R"({"preset":"counterpoint","parts":[{"notes":[[45,0,1]]},{"notes":[[72,0,1]]},
                       {"melody":true,"notes":[[84.5,0,1]]},{"notes":[[64,0,1]]}]})"),
            Lines{"spacing@0 [2,0][1,0]"});
  EXPECT_EQ(findings(R"({"preset":"counterpoint","parts":[{"notes":[[45,0,1]]},{"notes":[[72,0,1]]},
                       {"melody":true,"notes":[[84,0,1]]},{"notes":[[64,0,1]]}]})"),
            Lines{});
  // Two sounding parts are never checked.
  EXPECT_EQ(findings(R"({"preset":"counterpoint","parts":[{"melody":true,"notes":[[84,0,1]]},{"notes":[[60,0,1]]}]})"),
            Lines{});
}

TEST(NotationVoiceLeading, Crossings) {
  // The second part lies above the melody yet sounds below the third, which lies below it.
  EXPECT_EQ(findings(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[60,0,1]]},
                       {"above":true,"notes":[[62,0,1]]},{"notes":[[64,0,1]]}]})"),
            Lines{"crossing@0 [1,0][2,0]"});
  // Two lower parts swap order between onsets.
  EXPECT_EQ(findings(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[76,0,1],[77,1,1]]},
                       {"notes":[[64,0,1],[60,1,1]]},{"notes":[[62,0,1],[65,1,1]]}]})"),
            Lines{"crossing@1 [1,1][2,1]<-[1,0][2,0]"});
  // Not for the close-voicing presets.
  EXPECT_EQ(findings(R"({"preset":"smooth-pop-chords","parts":[{"melody":true,"notes":[[76,0,1],[77,1,1]]},
                       {"notes":[[64,0,1],[60,1,1]]},{"notes":[[62,0,1],[65,1,1]]}]})"),
            Lines{});
}

TEST(NotationVoiceLeading, LeadingTone) {
  // Two parts on B over a G chord in C.
  const std::string doubled = R"("parts":[{"melody":true,"notes":[[71,0,1]]},{"notes":[[59,0,1]]},{"notes":[[55,0,1]]}])";
  EXPECT_EQ(findings("{" + doubled + R"(,"preset":"gospel-voicings","tonic":12,"chords":[{"start":0,"end":1,"root":7}]})"),
            Lines{"ltDoubled@0 [0,0][1,0]"});
  EXPECT_EQ(findings("{" + doubled + R"(,"preset":"gospel-voicings","tonic":0,"chords":[{"start":0,"end":1,"root":-1}]})"),
            Lines{"ltDoubled@0 [0,0][1,0]"});
  EXPECT_EQ(findings("{" + doubled + R"(,"preset":"gospel-voicings","chords":[{"start":0,"end":1,"root":7}]})"),
            Lines{});
  EXPECT_EQ(findings("{" + doubled + R"(,"preset":"gospel-voicings","tonic":0,"chords":[{"start":0,"end":1,"root":0}]})"),
            Lines{});

  // The bass leaves its leading tone B3 down to G3 as G goes to C.
  const std::string parts = R"("parts":[{"melody":true,"notes":[[74,0,1],[72,1,1]]},{"notes":[[59,0,1],[55,1,1]]}])";
  const std::string chords = R"(,"chords":[{"start":0,"end":1,"root":7},{"start":1,"end":2,"root":0}])";
  EXPECT_EQ(findings("{" + parts + R"(,"preset":"basic-triads","level":"strict","tonic":0)" + chords + "}"),
            Lines{"ltUnresolved@1 [1,0][1,1]<-[1,0]"});
  EXPECT_EQ(findings("{" + parts + R"(,"preset":"basic-triads","tonic":0)" + chords + "}"), Lines{});
  EXPECT_EQ(findings("{" + parts + R"(,"preset":"basic-triads","level":"strict","tonic":0})"), Lines{});
  EXPECT_EQ(findings("{" + parts + R"(,"preset":"basic-triads","level":"strict")" + chords + "}"), Lines{});
  const std::string resolved = R"("parts":[{"melody":true,"notes":[[74,0,1],[72,1,1]]},{"notes":[[59,0,1],[60,1,1]]}])";
  EXPECT_EQ(findings("{" + resolved + R"(,"preset":"basic-triads","level":"strict","tonic":0)" + chords + "}"),
            Lines{});
  // A single sounding part that is both highest and lowest is reported once.
  EXPECT_EQ(findings(R"({"preset":"basic-triads","level":"strict","tonic":0,"parts":[{"notes":[[71,0,1],[67,1,1]]}])" +
                     chords + "}"),
            Lines{"ltUnresolved@1 [0,0][0,1]<-[0,0]"});
}

TEST(NotationVoiceLeading, FaultsComeBeforeLooksThenByBeat) {
  // A crossing at beat 1 (look), parallel octaves at beat 4 (fix).
  EXPECT_EQ(findings(R"({"preset":"basic-triads","parts":[
      {"melody":true,"notes":[[72,0,1],[72,1,3],[74,4,1]]},
      {"notes":[[60,0,1],[60,1,3],[62,4,1]]},
      {"above":true,"notes":[[58,1,1]]}]})"),
            (Lines{"parallel8@4 [0,2][1,2]<-[0,1][1,1]", "crossing@1 [2,0][1,1]"}));
}

TEST(NotationVoiceLeading, OnsetsAndSoundingNotes) {
  // A melody without notes leaves no onsets.
  EXPECT_EQ(findings(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[]},
                       {"notes":[[72,0,1],[74,1,1]]},{"notes":[[60,0,1],[62,1,1]]}]})"),
            Lines{});
  // Without a melody every part's starts are onsets (1 and 1.0000001 are one onset).
  EXPECT_EQ(findings(R"({"preset":"basic-triads","parts":[{"notes":[[72,0,1],[74,1,1]]},
                       {"notes":[[60,0,1],[62,1.0000001,1]]}]})"),
            Lines{"parallel8@1 [0,1][1,1]<-[0,0][1,0]"});
  // Of two notes starting together the higher sounds; a later start wins over a held note.
  EXPECT_EQ(findings(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[72,0,1],[74,1,1]]},
                       {"notes":[[48,0,2],[62,1,1],[50,1,1],[60,0,1]]}]})"),
            Lines{"parallel8@1 [0,1][1,1]<-[0,0][1,3]"});
  // Of equal pitches starting together the earlier listed sounds.
  EXPECT_EQ(findings(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[72,0,1],[74,1,1]]},
                       {"notes":[[60,0,1],[50,1,1],[62,1,1],[62,1,1]]}]})"),
            Lines{"parallel8@1 [0,1][1,2]<-[0,0][1,0]"});
  // Starts within eps of each other chain: the last listed of 1.0000015, 1.0000006 and 1 is the
  // highest and sounds, though it lies more than eps below the latest start.
  EXPECT_EQ(findings(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[72,0,1],[74,1.000002,1]]},
                       {"notes":[[60,0,1],[50,1.0000015,1],[55,1.0000006,1],[62,1,1]]}]})"),
            Lines{"parallel8@1.000002 [0,1][1,3]<-[0,0][1,0]"});
}

TEST(NotationVoiceLeading, TheFirstListedChordThatHoldsAnOnsetGovernsIt) {
  // B in both parts doubles the leading tone under a dominant chord only.
  const std::string parts = R"("preset":"basic-triads","tonic":0,"parts":[{"melody":true,"notes":[[71,1,1]]},{"notes":[[59,1,1]]}])";
  struct Case {
    const char* what;
    const char* chords;
    Lines findings;
  };
  const Case cases[] = {
      {"a tonic chord listed first holds beat 1", R"([{"start":0,"end":4,"root":0},{"start":1,"end":2,"root":7}])", {}},
      {"the dominant listed first", R"([{"start":1,"end":2,"root":7},{"start":0,"end":4,"root":0}])",
       {"ltDoubled@1 [0,0][1,0]"}},
      {"a chord that ended at beat 1 holds nothing", R"([{"start":0,"end":1,"root":0},{"start":1,"end":2,"root":7}])",
       {"ltDoubled@1 [0,0][1,0]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(findings("{" + parts + R"(,"chords":)" + c.chords + "}"), c.findings) << c.what;
}

// ---- fix suggestions ----

std::string fix(const std::string& request) {
  const auto move = vl::suggest_fix(read<vl::FixRequest>(request)).value();
  if (!move) return "null";
  return std::to_string(move->part) + "/" + std::to_string(move->index) + "->" + std::to_string(move->pitch);
}

const std::string kP8Target = R"("target":{"kind":"parallel8","beat":1,"notes":[[0,1],[1,1]]})";

TEST(NotationVoiceLeadingFix, NoTargetNoMove) {
  const std::string base = "{" + kOctaves + R"(,"preset":"basic-triads","chords":[{"start":1,"end":2,"root":2,"tones":[5]}])";
  struct Case {
    const char* what;
    std::string request;
  };
  const Case cases[] = {
      {"beat off", base + R"(,"movable":[[1,1]],"target":{"kind":"parallel8","beat":1.01,"notes":[[0,1],[1,1]]}})"},
      {"other notes", base + R"(,"movable":[[1,1]],"target":{"kind":"parallel8","beat":1,"notes":[[1,1],[0,1]]}})"},
      {"other kind", base + R"(,"movable":[[1,1]],"target":{"kind":"parallel5","beat":1,"notes":[[0,1],[1,1]]}})"},
      {"no movable note", base + R"(,"movable":[],)" + kP8Target + "}"},
      {"movable outside the parts", base + R"(,"movable":[[2,0],[1,5]],)" + kP8Target + "}"},
      {"no findings", "{" + kOctaves + R"(,"preset":"jazz","movable":[[1,1]],)" + kP8Target + "}"},
  };
  for (const Case& c : cases) EXPECT_EQ(fix(c.request), "null") << c.what;
  // Within tolerance of the beat the target is found.
  EXPECT_EQ(fix(base + R"(,"movable":[[2,0],[1,1]],"target":{"kind":"parallel8","beat":1.0000005,"notes":[[0,1],[1,1]]}})"),
            "1/1->65");
}

TEST(NotationVoiceLeadingFix, ChoosesTheSmallestMove) {
  // Melody G4-A4 over C4-D4 in fifths; the chord at beat 1 allows C# and G.
  const std::string base = "{" + kFifths +
                           R"(,"preset":"basic-triads","chords":[{"start":1,"end":2,"root":1,"tones":[1,19]}],)" +
                           R"("target":{"kind":"parallel5","beat":1,"notes":[[0,1],[1,1]]})";
  EXPECT_EQ(fix(base + R"(,"movable":[[0,1]]})"), "0/1->67");          // two semitones down
  EXPECT_EQ(fix(base + R"(,"movable":[[0,1],[1,1]]})"), "1/1->61");    // the bass needs only one
  EXPECT_EQ(fix(base + R"(,"movable":[[1,1],[0,1]]})"), "1/1->61");
  // Down and up at one distance with one cost: down wins.
  EXPECT_EQ(fix("{" + kOctaves +
                R"(,"preset":"basic-triads","chords":[{"start":1,"end":2,"root":2,"tones":[5,11]}],"movable":[[1,1]],)" +
                kP8Target + "}"),
            "1/1->59");
}

TEST(NotationVoiceLeadingFix, MovesMustNotAddFaults) {
  // Moving the bass's D4 to G4 or G3 trades the octaves at beat 1 for fifths at beat 2.
  EXPECT_EQ(fix(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[72,0,1],[74,1,1],[76,2,1]]},
                   {"notes":[[60,0,1],[62,1,1],[69,2,1]]}],"chords":[{"start":1,"end":2,"root":7,"tones":[7]}],
                   "movable":[[1,1]],)" +
                kP8Target + "}"),
            "null");
  // A hidden fifth (a look) is a fair price for removing parallel octaves.
  EXPECT_EQ(fix(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[69,0,1],[74,1,1]]},
                   {"notes":[[57,0,1],[62,1,1]]}],"chords":[{"start":1,"end":2,"root":7,"tones":[7]}],
                   "movable":[[1,1]],)" +
                kP8Target + "}"),
            "1/1->67");
}

TEST(NotationVoiceLeadingFix, AHeldNoteIsWeighedAtEveryOnsetItSoundsThrough) {
  // The bass's D4 holds through beats 1 and 2; moved to E4 it would leave the octaves at beat 1
  // but make new ones into beat 3, the onset after the last one it sounds at.
  const std::string rest = R"(,{"notes":[[60,0,1],[62,1,2],[67,3,1]]}],"chords":[{"start":1,"end":3,"root":2,"tones":[4]}],
                             "movable":[[1,1]],)" + kP8Target + "}";
  EXPECT_EQ(fix(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[72,0,1],[74,1,1],[76,2,1],[79,3,1]]})" + rest),
            "null");
  EXPECT_EQ(fix(R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[72,0,1],[74,1,1],[76,2,1],[77,3,1]]})" + rest),
            "1/1->64");
}

TEST(NotationVoiceLeadingFix, AllowedPitchClasses) {
  // An alto holds F4 across both onsets; without chord tones the bass may take D or F.
  const std::string parts = R"("parts":[{"melody":true,"notes":[[72,0,1],[74,1,1]]},{"notes":[[65,0,2]]},
      {"notes":[[60,0,1],[62,1,1]]}],"preset":"basic-triads","movable":[[2,1]],
      "target":{"kind":"parallel8","beat":1,"notes":[[0,1],[2,1]]})";
  EXPECT_EQ(fix("{" + parts + "}"), "2/1->65");
  EXPECT_EQ(fix("{" + parts + R"(,"chords":[{"start":1,"end":2,"root":2,"tones":[]}]})"), "2/1->65");
  EXPECT_EQ(fix("{" + parts + R"(,"chords":[{"start":1,"end":2,"root":2,"tones":[7]}]})"), "2/1->67");
  // The bass's D4 starts at 0.5, where nothing else sounds: only chord tones give it somewhere to go.
  const std::string alone = R"({"preset":"basic-triads","parts":[{"melody":true,"notes":[[72,0,0.5],[74,1,1]]},
      {"notes":[[60,0,0.5],[62,0.5,1.5]]}],"movable":[[1,1]],)" + kP8Target;
  EXPECT_EQ(fix(alone + "}"), "null");
  EXPECT_EQ(fix(alone + R"(,"chords":[{"start":0,"end":2,"root":5,"tones":[5]}]})"), "1/1->65");
}

}  // namespace
