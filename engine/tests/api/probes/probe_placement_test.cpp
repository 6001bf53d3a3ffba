/*
 * Checks the probes that judge how harmony notes lie against the melody: export windows, placement
 * counts, blocked pitch classes and the preset chord questions. The tests are tables of rows that
 * do not depend on one another, with a probe name, its input, and either the answer or the error
 * text. In these rows an index outside the melody or an empty melody still gets a fixed answer,
 * while a missing required field is an error that names it.
 */
#include <gtest/gtest.h>

#include "support/probe_test_support.hpp"

using probe_test::run_cases;

TEST(FinalExportWindows, Probes) {
  // An end is start plus duration, but the zero-length note at 4 is widened to end at 4.01. The
  // index is truncated, so 0.9 reads note 0, and an index outside the notes gives 0. In the built
  // window the gap is 60 - 46 = 14 and the interval class 14 mod 12 = 2.
  run_cases({
      {"finalExportWindowing.getMelodyWindowEnd",
       R"([[{"pitch":60,"start":0,"duration":1},{"pitch":62,"start":4,"duration":0}], 1])", "4.01", ""},
      {"finalExportWindowing.getMelodyWindowEnd", R"([[{"pitch":60,"start":0,"duration":1}], -1])", "0", ""},
      {"finalExportWindowing.getMelodyWindowEnd", R"([[{"pitch":60,"start":0,"duration":1}], 0.9])", "1", ""},
      {"finalExportWindowing.getMelodyWindowEnd", R"([[{"pitch":60,"start":0,"duration":1}], 1])", "0", ""},
      {"finalExportWindowing.buildFinalExportWindows",
       R"([{"melodyNotes":[{"pitch":60,"start":0,"duration":1}],"harmonyVoices":[{"id":"h","notes":[{"pitch":46,"start":0,"duration":1}]}],"placement":"below"}])",
       R"({"voiceSides":["below"],"windows":[{"noteIndex":0,"melodyNote":{"pitch":60,"start":0,"duration":1},)"
       R"("melodyStart":0,"melodyEnd":1,"melodyPitch":60,"entries":[{"voiceIndex":0,"side":"below",)"
       R"("note":{"pitch":46,"start":0,"duration":1},"pitch":46,"start":0,"end":1,"gap":14,"intervalClass":2}]}]})",
       ""},
      {"finalExportWindowing.buildFinalExportWindows", R"([{"melodyNotes":[]}])", nullptr,
       "missing field `harmonyVoices`"},
  });
}

TEST(ExportedPlacementTruth, Probes) {
  // The stats probe takes the voice first and the melody second, the truth probe the other way
  // round. A missing or null start does not drop the note: 64 still counts as above 60. In the
  // last row 64 and 67 lie above 60 and 52 below it, so the totals are 2 and 1 and the placement
  // is both.
  run_cases({
      {"exportedPlacementTruth.resolveExportedVoicePlacement", "[null]", R"("unresolved")", ""},
      {"exportedPlacementTruth.resolveExportedVoicePlacement", R"([{"aboveCount":3,"belowCount":0}])", R"("above")", ""},
      {"exportedPlacementTruth.resolveExportedVoicePlacement", R"([{"aboveCount":0,"belowCount":2}])", R"("below")", ""},
      {"exportedPlacementTruth.resolveExportedVoicePlacement", R"([{"aboveCount":1,"belowCount":1}])", R"("mixed")", ""},
      {"exportedPlacementTruth.resolveExportedVoicePlacement", R"([{"aboveCount":2,"belowCount":-1}])",
       R"("unresolved")", ""},
      {"exportedPlacementTruth.resolveExportedVoicePlacement", R"([{"aboveCount":2}])", nullptr,
       "missing field `belowCount`"},
      {"exportedPlacementTruth.getExportedMelodyPitchAtBeat", "[[], 1]", "null", ""},
      {"exportedPlacementTruth.getExportedVoicePlacementStats",
       R"([[{"pitch":64,"duration":1}], [{"pitch":60,"start":null,"duration":1}]])", R"({"aboveCount":1,"belowCount":0})",
       ""},
      {"exportedPlacementTruth.resolveExportedPlacementTruth",
       R"([[{"pitch":60,"start":0,"duration":1}], [{"notes":[{"pitch":64,"start":0,"duration":1}]},{"notes":[{"pitch":52,"start":0,"duration":1},{"pitch":67,"start":0,"duration":1}]}]])",
       R"({"actualPlacement":"both","voiceStats":[{"aboveCount":1,"belowCount":0},{"aboveCount":1,"belowCount":1}],)"
       R"("totalAboveNotes":2,"totalBelowNotes":1,"fullyAboveVoices":1,"fullyBelowVoices":0,"mixedVoices":1})",
       ""},
  });
}

TEST(ChordalMelodyBlockers, Probes) {
  // Melody 64 is pitch class 4. Target 5, a semitone above it, is blocked. Target 10, a tritone
  // away, is blocked when the third is 4 and allowed when the third is null. The array form lists
  // the fields in order, with the third last.
  run_cases({
      {"chordalMelodyBlockers.isChordalMelodyBlockedPitchClass",
       R"([{"melodyPitch":64,"targetPitchClass":5,"chordPitchClasses":[0,4,7]}])", "true", ""},
      {"chordalMelodyBlockers.isChordalMelodyBlockedPitchClass",
       R"([{"melodyPitch":64,"targetPitchClass":10,"chordPitchClasses":[0,4,7],"thirdPitchClass":null}])", "false", ""},
      {"chordalMelodyBlockers.isChordalMelodyBlockedPitchClass", R"([[64, 10, [0, 4, 7], 4]])", "true", ""},
      {"chordalMelodyBlockers.isChordalMelodyBlockedPitchClass", R"([{"melodyPitch":64,"targetPitchClass":10}])",
       nullptr, "missing field `chordPitchClasses`"},
  });
}

TEST(PresetChordAlternatives, Probes) {
  run_cases({
      {"verticalSonorityAnalyzer.resolvePresetSubstitutionIntensity", R"(["close-harmony"])", R"("moderate")", ""},
      {"verticalSonorityAnalyzer.suggestPresetChordAlternatives",
       R"([{"preset":"basic-triads","currentChordSymbol":"I","isMinor":false}])", nullptr,
       "missing field `tonicPitchClass`"},
  });
}
