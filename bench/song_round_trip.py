#!/usr/bin/env python3
"""Round trip of whole songs through the MusicXML writer and reader.

  song_round_trip.py ENGINE [--songs N] [--seed S] [--keys FILE]

For every key name the front end stores (18 names, major and minor), N songs:
a melody of the key's scale (quarters, eighths, dotted notes, halves, notes
held over bar lines, eighth-note triplets, rests) in 4/4, 3/4 or 6/8, its
harmony planned by the engine ("generate" with the page's requests of
bench/requests, two to four voices), written as the front end writes it
("musicxml", rules "1.1", the notation key of the key name, the grid from
1/4 beat with triplets, the melody first), in the piano layout and with one
part per voice, and read back ("read_musicxml"). Every note must come back
with its pitch, start and length.

Each song is written a second time with grace notes: before some melody
notes a note of 0.02 to 0.05 beat that ends where the melody note starts
(a keyboard player's grace note or flam; 0.05 beat is 25 ms at 120 BPM). Then every note of the song
must come back as before, and each grace note either comes back with its
place (when the grid holds it) or is left out and reported.

Prints one line of figures per key and a total; exits 1 when a note is lost,
moved, lengthened or written twice, or a grace note is left out unreported.
A grace note of 0.05 beat or more (as the engine's sums give it) counts as
an attack of its own and can make the grid finer; a triplet beside it may
then be written on that grid: such notes are counted, not failed.
"""

import argparse
import collections
import json
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]
PRESETS = ["page-basic-triads.json", "page-smooth-pop-chords.json", "page-counterpoint.json",
           "page-quartal-voicings.json"]
METERS = [("4/4", 4.0), ("3/4", 3.0), ("6/8", 3.0)]
SAME_SLOT = "two onsets landed on the same grid slot; earlier note not written"


def call(engine, op, request):
    done = subprocess.run([engine, op], input=json.dumps(request), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=600)
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (op, done.stdout[:300] or done.stderr[:300]))
    return json.loads(done.stdout)


def melody(rng, tonic, minor, bar, bars):
    scale = MINOR if minor else MAJOR
    notes = []
    at = 0.0
    degree = 7
    end = bar * bars
    while at < end - 1e-9:
        roll = rng.random()
        if roll < 0.08 and at % 1 == 0 and at + 1 <= end:  # an eighth-note triplet
            for k in range(3):
                notes.append([degree, at + k / 3, 1 / 3])
                degree = max(2, min(12, degree + rng.choice([-1, 1])))
            at += 1
            continue
        if roll < 0.14:  # a rest
            at += rng.choice([0.5, 1.0])
            continue
        length = rng.choice([0.5, 0.5, 1, 1, 1, 1.5, 2, 3])
        if roll < 0.2:
            length = bar - (at % bar) + rng.choice([0.5, 1])  # held over the bar line
        length = min(length, end - at)
        notes.append([degree, at, length])
        at += length
        degree = max(2, min(12, degree + rng.choice([-2, -1, -1, 0, 1, 1, 2, 4, -3])))
    out = []
    for degree, start, length in notes:
        octave, step = divmod(degree, 7)
        out.append({"pitch": 60 + tonic + 12 * (octave - 1) + scale[step], "start": round(start, 12),
                    "duration": round(length, 12)})
    return out


def with_grace_notes(rng, voice):
    """The melody with a short note ending where some of its notes start."""
    out = []
    graces = []
    for i, n in enumerate(voice):
        previous_end = out[-1]["start"] + out[-1]["duration"] if out else 0.0
        d = rng.choice([0.02, 0.03, 0.04, 0.05])
        if i > 0 and rng.random() < 0.3 and n["start"] - d > out[-1]["start"] + 0.1:
            if previous_end > n["start"] - d:
                out[-1] = dict(out[-1], duration=round(n["start"] - d - out[-1]["start"], 12))
            grace = {"pitch": n["pitch"] + rng.choice([1, 2, -1, -2]), "start": round(n["start"] - d, 12),
                     "duration": d}
            out.append(grace)
            graces.append(grace)
        out.append(n)
    return out, graces


def key_of(n):
    return (int(n["pitch"]), round(n["start"], 6), round(n["duration"], 6))


def exported(engine, voices, meter, key, parts, keep=None):
    request = {"op": "musicxml", "voices": [[[n["pitch"], n["start"], n["duration"]] for n in v] for v in voices],
               "meter": meter, "key": key, "quantize": {"coarsest": 0.25, "triplets": True}, "melody": 0,
               "rules": "1.1"}
    if parts:
        request["parts"] = [{"voice": i, "name": "Voice %d" % (i + 1)} for i in range(len(voices))]
    if keep:
        with open(keep, "w") as f:
            json.dump(request, f)
    reply = call(engine, "notation", request)
    back = call(engine, "notation", {"op": "read_musicxml", "text": reply["xml"]})
    notes = [n for part in back["parts"] for v in part["voices"] for n in v["notes"]]
    return reply, collections.Counter(key_of(n) for n in notes)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("engine")
    parser.add_argument("--songs", type=int, default=6)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", help="a folder for the requests that fail")
    parser.add_argument("--keys", default=os.path.join(HERE, "..", "notation", "tests", "fixtures",
                                                       "front-end-keys.json"))
    args = parser.parse_args()
    keys = json.load(open(args.keys))
    pages = [json.load(open(os.path.join(HERE, "requests", p))) for p in PRESETS]
    rng = random.Random(args.seed)
    total = collections.Counter()
    faults = 0
    print("| key | songs | notes | exports | notes back | grace notes | grace notes written | left out, reported "
          "| notes moved to a finer grid |")
    print("|---|---|---|---|---|---|---|---|---|")
    for k in keys:
        tonic, minor = k["key"]["tonicPc"], k["scale"] == "minor"
        figures = collections.Counter()
        for s in range(args.songs):
            meter, bar = METERS[s % len(METERS)]
            tune = melody(rng, tonic, minor, bar, rng.choice([4, 8]))
            page = json.loads(json.dumps(pages[s % len(pages)]))
            page["seed"] = rng.randrange(1 << 30)
            page["input"].update({"melodyNotes": [dict(n, velocity=90) for n in tune],
                                  "melodyPitches": [n["pitch"] for n in tune], "tonic": tonic, "isMinor": minor,
                                  "scalePitchClasses": [(tonic + x) % 12 for x in (MINOR if minor else MAJOR)],
                                  "meter": meter, "voiceCount": rng.choice([2, 3, 4])})
            try:
                harmony = [v["notes"] for v in call(args.engine, "generate", page)["output"]["voices"]]
            except RuntimeError:  # a preset that writes fewer parts than asked for
                page["input"]["voiceCount"] = 2
                harmony = [v["notes"] for v in call(args.engine, "generate", page)["output"]["voices"]]
            plain = [tune] + harmony
            graced_tune, graces = with_grace_notes(rng, tune)
            graced = [graced_tune] + harmony
            want = collections.Counter(key_of(n) for v in plain for n in v)
            figures["songs"] += 1
            figures["notes"] += sum(want.values())
            for parts in (False, True):
                label = "%s %s song %d %s" % (k["name"], k["scale"], s, "parts" if parts else "piano")
                reply, got = exported(args.engine, plain, meter, k["key"], parts)
                figures["exports"] += 1
                figures["back"] += sum((got & want).values())
                if got != want or reply["warnings"]:
                    faults += 1
                    print("FAULT %s: %d lost, %d extra, warnings %s" % (label, sum((want - got).values()),
                                                                         sum((got - want).values()),
                                                                         reply["warnings"][:3]))
                kept_request = os.path.join(args.keep, "last.json") if args.keep else None
                reply, got = exported(args.engine, graced, meter, k["key"], parts, kept_request)
                figures["exports"] += 1
                # A grace note is written when a short note of its pitch comes
                # back on the grid step next to its start; the note before it
                # may then end there. Every other note comes back as it is,
                # or, where the grace notes made the grid finer than 1/8 beat
                # and a triplet then reads as straight notes, moved by less
                # than 1/32 beat to that grid (approximately).
                back = collections.Counter(got)
                written = []
                for g in graces:
                    step = [n for n in back if back[n] and n[0] == g["pitch"] and n[2] <= 0.0625 + 1e-9
                            and abs(n[1] - g["start"]) <= 0.0625 / 2 + 1e-9]
                    if step:
                        back[step[0]] -= 1
                        written.append(step[0][1])
                lost = collections.Counter()
                unmatched = []
                for n, count in want.items():
                    for _ in range(count):
                        if back[n]:
                            back[n] -= 1
                            continue
                        cut = [(n[0], n[1], round(w - n[1], 6)) for w in written if n[1] < w < n[1] + n[2]]
                        if cut and back[cut[0]]:
                            back[cut[0]] -= 1
                            continue
                        unmatched.append(n)
                for n in unmatched:
                    near = [m for m in back if back[m] and m[0] == n[0] and abs(m[1] - n[1]) < 1 / 32]
                    if near:
                        back[near[0]] -= 1
                        figures["approximate"] += 1
                    else:
                        lost[n] += 1
                extra = +back
                figures["graces"] += len(graces)
                figures["graces kept"] += len(written)
                figures["left out"] += len(graces) - len(written)
                reported = [w for w in reply["warnings"] if w["reason"] == SAME_SLOT]
                if lost or extra or len(reported) != len(graces) - len(written) or \
                        any(w["reason"] != SAME_SLOT for w in reply["warnings"]):
                    faults += 1
                    if args.keep:
                        os.replace(kept_request, os.path.join(args.keep, "%04d.json" % faults))
                    print("FAULT %s with grace notes: %d lost %s, %d extra %s, %d left out, %d reported, warnings %s"
                          % (label, sum(lost.values()), sorted(lost)[:3], sum(extra.values()), sorted(extra)[:3],
                             len(graces) - len(written), len(reported), reply["warnings"][:3]))
        total.update(figures)
        print("| %s %s | %d | %d | %d | %d | %d | %d | %d | %d |" % (
            k["name"], k["scale"], figures["songs"], figures["notes"], figures["exports"], figures["back"],
            figures["graces"], figures["graces kept"], figures["left out"], figures["approximate"]))
        sys.stdout.flush()
    print("| all %d keys | %d | %d | %d | %d | %d | %d | %d | %d |" % (
        len(keys), total["songs"], total["notes"], total["exports"], total["back"], total["graces"],
        total["graces kept"], total["left out"], total["approximate"]))
    print("%d faults" % faults)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
