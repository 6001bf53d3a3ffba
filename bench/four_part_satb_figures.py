#!/usr/bin/env python3
"""Figures of "four-part-satb" results, judged by a check of their own at
every melody onset: parallel unisons, octaves and fifths per onset, onsets
without their complete triad, crossed parts, upper neighbouring parts more
than an octave apart, and neighbouring parts that pass each other's previous
pitch across a transition (overlaps).

  four_part_satb_figures.py ENGINE [ENGINE ...]

Runs every ENGINE (`tessiro-engine`) on the same requests (a set of fixed
melodies, each with the melody as the soprano over one to three voices below,
melody-aligned and segment skeletons) and prints one row of sums per engine
and voice count.
"""

import json
import subprocess
import sys

# (pitch, start, duration) in beats.
MELODIES = {
    "four quarters": [(60, 0, 1), (62, 1, 1), (64, 2, 1), (65, 3, 1)],
    "scale and back": [(60, 0, 1), (62, 1, 1), (64, 2, 1), (65, 3, 1), (67, 4, 2), (64, 6, 1), (60, 7, 1)],
    "dotted": [(67, 0, 0.5), (69, 0.5, 0.5), (71, 1, 1), (72, 2, 1.5), (71, 3.5, 0.5), (69, 4, 1), (67, 5, 1),
               (74, 6, 2), (72, 8, 1), (71, 9, 1), (69, 10, 1), (67, 11, 1)],
    "minor arch": [(57, 0, 1), (60, 1, 1), (64, 2, 2), (62, 4, 1), (59, 5, 1), (57, 6, 2)],
    "thirty notes": [(p, i, 1) for i, p in enumerate(
        [72, 74, 76, 77, 79, 77, 76, 74, 72, 71, 72, 74, 76, 74, 72, 69, 71, 72, 74, 76,
         79, 81, 79, 77, 76, 74, 72, 71, 74, 72])],
}


def request(melody, voices, skeleton, seed, role="soprano", placement="below", above=None):
    minor = melody[0][0] == 57
    inp = {
        "melodyNotes": [{"pitch": p, "start": s, "duration": d} for p, s, d in melody],
        "melodyPitches": [p for p, _, _ in melody],
        "voiceCount": voices,
        "scalePitchClasses": [9, 11, 0, 2, 4, 5, 7] if minor else [0, 2, 4, 5, 7, 9, 11],
        "tonic": 9 if minor else 0,
        "isMinor": minor,
        "style": "pop",
        "styleProfile": {"id": "four-part-satb", "name": "B", "voiceLeading": {
            "allowParallelPerfects": False, "parallelPerfectPenalty": -40, "preferStepwise": True,
            "stepwiseBonus": 3, "requireLeapRecovery": True, "leapRecoveryBonus": 1, "commonToneBonus": 2,
            "contraryMotionBonus": 1}, "spacing": None, "tension": None},
        "preset": "four-part-satb",
        "placement": placement,
        "resolvedFourPartRole": role,
        "scaleLock": False,
        "durationMode": "normal",
        "humanizeLevel": "off",
        "tempo": 100,
        "skeletonMode": skeleton,
    }
    if above is not None:
        inp["aboveVoiceCount"] = above
    return {"input": inp, "phrases": [], "phraseDetection": {"method": "rules", "confidence": 1,
                                                             "modelLoaded": False}, "seed": seed}


def sounding(voice, t):
    for n in voice["notes"]:
        if n["start"] <= t + 1e-6 and t + 1e-6 < n["start"] + max(n["duration"], 0.01):
            return n["pitch"]
    return None


def triad(root, quality):
    third, fifth = {"minor": (3, 7), "diminished": (3, 6), "augmented": (4, 8)}.get(quality, (4, 7))
    return {root % 12, (root + third) % 12, (root + fifth) % 12}


def perfect_parallel(a1, b1, a2, b2):
    c1 = abs(a1 - b1) % 12
    if c1 not in (0, 7) or abs(a2 - b2) % 12 != c1:
        return False
    da, db = a2 - a1, b2 - b1
    return da != 0 and db != 0 and (da > 0) == (db > 0)


def judge(melody, output, above=0):
    out = {"onsets": 0, "parallels": 0, "silent": 0, "no_chord": 0, "crossings": 0, "wide": 0, "overlaps": 0}
    roots = output.get("chordRoots") or []
    qualities = output.get("chordQualities") or []
    previous = None
    for i, (p, s, _) in enumerate(melody):
        voices = output["voices"]
        parts = [sounding(v, s) for v in reversed(voices[:above])] + [p] + [sounding(v, s) for v in voices[above:]]
        out["onsets"] += 1
        if any(x is None for x in parts):
            out["silent"] += 1
            out["no_chord"] += 1
            previous = None
            continue
        if i < len(roots) and roots[i] is not None:
            if not triad(roots[i], qualities[i] if i < len(qualities) else "major") <= {x % 12 for x in parts}:
                out["no_chord"] += 1
        out["crossings"] += sum(1 for k in range(1, len(parts)) if parts[k] >= parts[k - 1])
        out["wide"] += sum(1 for k in range(1, min(len(parts), 3)) if parts[k - 1] - parts[k] > 12)
        if previous is not None:
            out["overlaps"] += sum(1 for k in range(1, len(parts))
                                   if parts[k] > previous[k - 1] or parts[k - 1] < previous[k])
            for a in range(len(parts)):
                for b in range(a + 1, len(parts)):
                    if perfect_parallel(previous[a], previous[b], parts[a], parts[b]):
                        out["parallels"] += 1
        previous = parts
    return out


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    # The inner and bass roles, with the melodies as they are and moved into the role's register.
    layouts = [("alto", "both", None, 1, 0, 3), ("tenor", "both", 2, 2, 0, 3), ("bass", "above", None, 3, 0, 3),
               ("alto", "both", None, 1, -5, 3), ("tenor", "both", 2, 2, -12, 3), ("bass", "above", None, 3, -24, 3),
               ("tenor", "both", 1, 1, -12, 2)]
    for engine in sys.argv[1:]:
        for role, placement, above, count, shift, voices in layouts:
            total = {"onsets": 0, "parallels": 0, "silent": 0, "no_chord": 0, "crossings": 0, "wide": 0, "overlaps": 0}
            for skeleton in ("melody-aligned", "segment"):
                for name, fixed in MELODIES.items():
                    melody = [(p + shift, s, d) for p, s, d in fixed]
                    text = json.dumps(request(melody, voices, skeleton, 11, role, placement, above))
                    run = subprocess.run([engine, "generate"], input=text, capture_output=True, text=True,
                                         timeout=600)
                    if run.returncode != 0:
                        continue
                    for k, v in judge(melody, json.loads(run.stdout)["output"], count).items():
                        total[k] += v
            print(f"{engine}, {role} melody moved by {shift}, {voices} voices, {count} above: onsets {total['onsets']}, "
                  f"parallel perfects {total['parallels']}, without their triad {total['no_chord']}, crossings "
                  f"{total['crossings']}, upper pairs over an octave {total['wide']}, overlaps {total['overlaps']}")
        for voices in (1, 2, 3):
            total = {"onsets": 0, "parallels": 0, "silent": 0, "no_chord": 0, "crossings": 0, "wide": 0, "overlaps": 0}
            failures = 0
            seed = 7
            for melody in MELODIES.values():
                for skeleton in ("melody-aligned", "segment"):
                    seed += 1
                    text = json.dumps(request(melody, voices, skeleton, seed))
                    run = subprocess.run([engine, "generate"], input=text, capture_output=True, text=True,
                                         timeout=600)
                    if run.returncode != 0:
                        failures += 1
                        continue
                    for k, v in judge(melody, json.loads(run.stdout)["output"]).items():
                        total[k] += v
            n = total["onsets"]
            print(f"{engine}, {voices} below: onsets {n}, parallel perfects {total['parallels']} "
                  f"({total['parallels'] / n:.3f} per onset), onsets with a silent part {total['silent']}, "
                  f"without their triad {total['no_chord']}, crossings {total['crossings']}, "
                  f"upper pairs over an octave {total['wide']}, overlaps {total['overlaps']}, failed requests {failures}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
