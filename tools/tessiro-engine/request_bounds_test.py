#!/usr/bin/env python3
"""Every number of a request, given an odd or huge value, is answered or refused in time.

Runs tessiro-engine as a child under an address-space limit of 1 GiB, once
for each numeric field of a few requests of the page's shape (every number
the request records read: the melody's notes, the key, the voice counts, the
phrase boundaries and pinned chords, the shaping intent and every number of
the style profile), of the skeleton requests and of the notation library's
requests, with each of -1, 0, 2.5, 1e9 and 1e308 in its place. Each run must
end within its time limit with a reply, or with a refusal whose text names
the field (never a failed allocation or a panic). Then a few requests far
past what the page sends (voice-leading checks of thousands of parts, an
unknown field of 50,000,000 numbers, an op of a million characters, scores
of 100 voices whose notes lie 25,000 bars apart) are answered or refused,
naming the field or the cause, in as little.

    request_bounds_test.py TOOL REQUESTS_DIR [JOBS]

REQUESTS_DIR holds the page's requests (bench/requests/page-*.json).
"""

import concurrent.futures
import copy
import json
import os
import resource
import subprocess
import sys
import time

VALUES = (-1, 0, 2.5, 1e9, 1e308)
ADDRESS_SPACE = 1 << 30
TIME_LIMIT = 20.0  # seconds, generous for a loaded machine; a bounded run takes well under one

# A short C-major line with a leap, as the page sends it.
LINE = [(60, 0, 1), (64, 1, 1), (67, 2, 0.5), (65, 2.5, 0.5), (64, 3, 1), (62, 4, 1), (71, 5, 1), (72, 6, 2),
        (69, 8, 1), (67, 9, 1), (65, 10, 1), (64, 11, 1), (62, 12, 2), (60, 14, 2)]

# Numbers of the style profile that some presets leave out, given so that
# every number the profile reader knows is tried (values as a profile might
# hold them).
PROFILE_NUMBERS = {
    "maxDissonanceAge": None,  # inside dissonanceResolutionConfig
    "targetDiatonicInterval": 2, "voiceIntervals": [3, 7], "innerVoiceCommonToneDirectBonus": 10,
    "interVoiceContextWeight": 0.1, "interVoiceContraryBonus": 4, "interVoiceObliqueBonus": 1,
    "interVoiceParallelMotionPenalty": -2, "targetIntervalSemitones": [3, 4], "targetIntervalBonus": 5,
    "compoundIntervalPenalty": -5, "largeLeapPenalty": -10, "bassWeight": 0.25, "voiceIndependenceWeight": 0.2,
    "phraseEndBrighterIntervalBonus": 5, "preferredIntervals": [3, 4], "pedalOctave": 3, "upperVoiceInterval": 2,
    "maxVoiceSpacing": 12, "maxPitchOverride": 84, "beamWidth": 5,
}


def melody():
    notes = [{"pitch": p, "start": s, "duration": d, "velocity": 0.8} for p, s, d in LINE]
    return notes, [p for p, _, _ in LINE]


def page_request(requests_dir, preset, voices, placement, above=None):
    with open(os.path.join(requests_dir, "page-%s.json" % preset), encoding="utf-8") as f:
        request = json.load(f)
    given = request["input"]
    given["melodyNotes"], given["melodyPitches"] = melody()
    given["voiceCount"] = voices
    given["placement"] = placement
    if above is not None:
        given["aboveVoiceCount"] = above
    given.update({"leapPolicy": 1, "parallelPolicy": 1, "rulesLevel": 1})
    given.setdefault("advancedShaping", {}).setdefault("shared", {})["closeness"] = 0.5
    request["phrases"] = [{"noteIndex": 6, "position": 5, "type": "strong"}]
    request["pinnedChords"] = [{"chord": "IV", "position": 8}]
    return request


def with_every_profile_number(request):
    leading = request["input"]["styleProfile"]["voiceLeading"]
    for key, value in PROFILE_NUMBERS.items():
        if value is not None:
            leading.setdefault(key, value)
    leading.setdefault("dissonanceResolutionConfig", {}).setdefault("maxDissonanceAge", 2)
    leading["dissonanceResolutionConfig"].setdefault("acceptableResolutionBonus", 4)
    leading.setdefault("voiceRoleConfig", {"stepwiseMultipliers": [1, 1.5, 0.5]})
    line = leading.setdefault("melodicLineConfig", {})
    for key, value in (("checkpointBeats", [0, 2]), ("beatsPerMeasure", 4), ("consonantIntervals", [-9, -8, -4, -3]),
                       ("minMelodySpacing", 2), ("melodicWindow", 12), ("dissonantStepPenalty", -6),
                       ("dissonantLeapPenalty", -12), ("dissonantResolutionBonus", 6), ("staticNotePenalty", -12),
                       ("checkpointDissonancePenalty", -40)):
        line.setdefault(key, value)
    return request


def skeleton_request(mode):
    notes, _ = melody()
    phrases = [{"noteIndex": 6, "position": 5, "type": "strong"}]
    config = {"density": "medium", "beatsPerChord": 2, "meter": "4/4", "phrases": phrases,
              "neural": {"enabled": True, "blendWeight": 0.5,
                         "proposals": [[0, ["I", 0.5]]]}}
    return {"melodyNotes": notes, "phrases": phrases, "scalePitchClasses": [0, 2, 4, 5, 7, 9, 11],
            "skeletonMode": mode, "skeletonConfig": config, "melodyAlignedConfig": copy.deepcopy(config)}


# Requests of the notation library, whose records are mostly positional (a
# note is [pitch, start, duration]): each is answered or refused in time,
# and a refusal is the library's own text, never a failed allocation.
NOTATION_TRACKS = [[[60, 0, 1], [62, 1, 1], [64, 2, 2]], [[48, 0, 4]]]
NOTATION_REQUESTS = [
    {"op": "engrave", "voices": NOTATION_TRACKS, "meter": "4/4", "grid": 0.25,
     "quantize": {"coarsest": 0.25, "triplets": True}, "pickup": 0.5, "minBars": 2,
     "harmony": [{"start": 0, "end": 4, "root": 0, "tones": [0, 4, 7]}], "rules": "1.1"},
    {"op": "musicxml", "voices": NOTATION_TRACKS, "meter": "4/4", "grid": 0.25, "minBars": 2, "rules": "1.1",
     "parts": [{"voice": 0, "name": "A", "program": 1}]},
] + [{"op": "edit", "command": command, "tracks": NOTATION_TRACKS, "selection": [[0, 1]], "beatsPerBar": 4, "beat": 1,
      "grid": 0.25} for command in ("halve", "double", "repeat", "delete-time", "insert-bar")] + [
    {"op": "performance", "parts": [{"notes": [{"start": 0, "duration": 1, "articulation": "staccato", "dynamic": "ff"},
                                               {"start": 1, "duration": 2, "velocity": 0.5}]}]},
    {"op": "voice_leading", "preset": "basic-triads",
     "parts": [{"notes": [[60, 0, 1], [62, 1, 1]]}, {"notes": [[48, 0, 1], [50, 1, 1]]}]},
]


def numeric_paths(value, path=()):
    """The path of every number in a JSON value; of a list, its first and last entries only."""
    if isinstance(value, bool):
        return
    if isinstance(value, (int, float)):
        yield path
    elif isinstance(value, dict):
        for key, member in value.items():
            yield from numeric_paths(member, path + (key,))
    elif isinstance(value, list):
        for index in sorted({0, len(value) - 1}) if value else ():
            yield from numeric_paths(value[index], path + (index,))


# Refusals that are the request's own readings rather than a bound of this
# test's concern, by field: a level is a JSON integer from 0 to 255, and the
# reader names the kind it expected; the voice-leading stage counts the voice
# count truncated, the voices are written for it rounded, and a fraction that
# parts the two is refused with the stage's text; a note's times that put it
# far from the others make the passes walk the beats between, which the work
# budget refuses.
OWN_READINGS = {
    "leapPolicy": "expected u8", "parallelPolicy": "expected u8", "rulesLevel": "expected u8",
    "voiceCount": "harmony parts, but the engine returned",
    "start": "the request is too large to harmonize", "duration": "the request is too large to harmonize",
}


def field_name(path):
    """The key that names the field of a path: its last key."""
    return next(step for step in reversed(path) if isinstance(step, str))


def put(request, path, number):
    changed = copy.deepcopy(request)
    target = changed
    for step in path[:-1]:
        target = target[step]
    target[path[-1]] = number
    return changed


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


def run(tool, operation, text):
    began = time.monotonic()
    try:
        done = subprocess.run([tool, operation], input=text.encode(), capture_output=True, timeout=TIME_LIMIT,
                              preexec_fn=limit_address_space)
    except subprocess.TimeoutExpired:
        return None, "", time.monotonic() - began
    return done.returncode, done.stdout.decode(errors="replace"), time.monotonic() - began


def number_text(number):
    return json.dumps(number)


def check(tool, label, operation, request, path, number):
    """A problem text, or None when the run is answered or refused as it should be."""
    text = json.dumps(put(request, path, number))
    rc, out, took = run(tool, operation, text)
    where = "%s %s %s = %s" % (label, operation, "/".join(map(str, path)), number_text(number))
    if rc is None:
        return "%s: no reply within %.0f s" % (where, TIME_LIMIT)
    if rc not in (0, 1) or out.count("\n") != 1:
        return "%s: exit %s, output %r (%.1f s)" % (where, rc, out[:200], took)
    reply = json.loads(out)
    if rc == 0:
        return None
    if operation == "notation":
        return None if "bad_alloc" not in out and "panic" not in out else "%s: %r" % (where, out[:200])
    error = reply.get("error", "")
    name = field_name(path)
    if name not in error and not (name in OWN_READINGS and OWN_READINGS[name] in error):
        return "%s: refused with %r, which does not name %s (%.1f s)" % (where, error[:200], field_name(path), took)
    return None


def two_note_parts(count):
    return [{"notes": [[60 + i % 12, 0, 1], [62 + i % 12, 1, 1]]} for i in range(count)]


def with_unknown_field(request, count, within='"input": {'):
    """The request's text with a field it does not know, of `count` numbers, first in `within` (its input)."""
    text = json.dumps(request)
    field = '"unknownNumbers":[' + ",".join(["0"] * count) + "],"
    at = text.index(within) + len(within)
    return text[:at] + field + text[at:]


# Requests far past what the page sends, each as text: answered, or refused
# with a text that names the field (or the cause) and quotes nothing whole.
def large_cases(requests_dir):
    page = page_request(requests_dir, "basic-triads", 3, "both", 1)
    vl = {"op": "voice_leading", "preset": "basic-triads"}
    return [
        ("voice_leading of 10,000 two-note parts", "notation", json.dumps(dict(vl, parts=two_note_parts(10000))), "`parts`"),
        ("voice_leading of 100,000 two-note parts", "notation", json.dumps(dict(vl, parts=two_note_parts(100000))), "`parts`"),
        ("generate with an unknown field of 50,000,000 numbers", "generate", with_unknown_field(page, 50000000),
         "`input.unknownNumbers`"),
        ("engrave with an unknown field of 50,000,000 numbers", "notation",
         with_unknown_field(NOTATION_REQUESTS[0], 50000000, "{"), "`unknownNumbers`"),
        ("notation with a 1,000,000-character op", "notation", json.dumps({"op": "o" * 1000000}), 'unknown op "ooo'),
    ] + [
        ("%s of 100 voices, each a note at beat 0 and one at beat 99,996" % what, "notation",
         json.dumps(far_apart_notes(op, 100, 99996, parts)), "100 voices over 25000 bars")
        for what, op, parts in (("engrave", "engrave", False), ("musicxml", "musicxml", False),
                                ("musicxml in parts", "musicxml", True))
    ]


def far_apart_notes(op, voices, last, parts):
    """A score request of `voices` voices, each of two notes: at beat 0 and at `last`."""
    request = {"op": op, "rules": "1.1", "meter": "4/4",
               "voices": [[[48 + v % 40, 0, 1], [60, last, 1]] for v in range(voices)]}
    if parts:
        request["parts"] = [{"name": "Part %d" % (v + 1), "program": 0, "voice": v} for v in range(voices)]
    return request


LONGEST_REFUSAL = 400  # bytes of a refusal's line


def check_large(tool, label, operation, text, names):
    rc, out, took = run(tool, operation, text)
    if rc is None:
        return "%s: no reply within %.0f s" % (label, TIME_LIMIT)
    if rc not in (0, 1) or out.count("\n") != 1:
        return "%s: exit %s, output %r (%.1f s)" % (label, rc, out[:200], took)
    if rc == 0:
        return None
    error = json.loads(out).get("error", "")
    if "bad_alloc" in error or "panic" in error or names not in error or len(out) > LONGEST_REFUSAL:
        return "%s: refused with %r (%d bytes), which does not name %s (%.1f s)" % (label, error[:200], len(out), names, took)
    return None


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    tool, requests_dir = sys.argv[1], sys.argv[2]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    bases = [
        ("basic-triads both 3 voices", page_request(requests_dir, "basic-triads", 3, "both", 1)),
        ("simple-harmony-3rds both 3 voices", page_request(requests_dir, "simple-harmony-3rds", 3, "both", 2)),
        ("four-part-satb below 3 voices", page_request(requests_dir, "four-part-satb", 3, "below")),
        ("counterpoint below 1 voice", page_request(requests_dir, "counterpoint", 1, "below")),
        ("every profile number, smooth-pop-chords above 3 voices",
         with_every_profile_number(page_request(requests_dir, "smooth-pop-chords", 3, "above"))),
    ]
    runs = [(label, ("generate",), request) for label, request in bases]
    runs[0] = (runs[0][0], ("generate", "pipeline", "sonority"), runs[0][2])
    runs += [("segment skeleton", ("skeleton",), skeleton_request("segment")),
             ("melody-aligned skeleton", ("skeleton",), skeleton_request("melody-aligned"))]
    runs += [("notation %s" % (r.get("command") or r["op"]), ("notation",), r) for r in NOTATION_REQUESTS]
    cases = []
    for label, operations, request in runs:
        for path in numeric_paths(request):
            for operation in operations:
                for number in VALUES:
                    cases.append((label, operation, request, path, number))
    problems = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for problem in pool.map(lambda c: check(tool, *c), cases):
            if problem:
                problems.append(problem)
    # One at a time: their texts are large.
    large = large_cases(requests_dir)
    for case in large:
        problem = check_large(tool, *case)
        if problem:
            problems.append(problem)
    cases += large
    for problem in problems:
        print(problem)
    print("%d runs, %d problems" % (len(cases), len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
