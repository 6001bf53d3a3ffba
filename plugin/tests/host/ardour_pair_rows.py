#!/usr/bin/env python3
"""The rows of ardour_pair_check.sh: tempo and meter maps drawn from a seed.

    ardour_pair_rows.py SEED COUNT [PART PARTS]
    ardour_pair_rows.py --generated SEED SAMPLE [PART PARTS]
    ardour_pair_rows.py --ramps

Prints one row a line (the fields of ardour_pair_check.sh, separated by "|"):
first the rows of songwriters' playing that went wrong in the LV2 bundle,
then COUNT seeded rows, each a session with its own map, block size, loop and
takes; with PART and PARTS, only the rows whose place in that list is PART
modulo PARTS (from 0). The same seed gives the same rows on every machine.

With --generated, the rows of the generated table instead (generated_rows
below, in its four groups), or SAMPLE of them drawn with the seed, as many
of each group as of the others (SAMPLE 0: all of them). With --ramps, the
ramps up in blocks of 128 whose figures the README gives (RAMP_FIGURES):
figures, not checks.

Every meter of the list below starts the maps of two seeded rows (of COUNT
24), one with steps of the tempo and one with a ramp, one of them in blocks of
64 samples and the other in blocks of 512, with one to three changes (a step
of the tempo, a meter, or both at once; a ramp from its start to the next
change). Each row's takes: a first play in a session not yet played (before
a change, on it, or past it where only one kind of change lies on the way,
the tempo or the meter at one tempo), a play from the start through every
change, a start before, on and past each change, a locate back across one
while rolling, two passes of a loop over a change or inside the ramp, an edit
of the map (a meter put in, a step's tempo changed, or a step put in) and a
start past it. A ramp never spans a meter change: Ardour 7.3 aborts when it
plays an LV2 plug-in through ramps across some of them.
"""
import sys

METERS = [(2, 4), (3, 4), (4, 4), (5, 4), (7, 4), (3, 8), (5, 8), (6, 8), (9, 8), (12, 8), (2, 2), (3, 2)]

# The samples the LV2's notes may lie from the VST3's: in blocks of 64 on a
# ramp 25 ms (Ardour sends its position once a beat there), else 24; and the
# README's limits: a first start past a step back to the first tempo in
# blocks of 64 and 128, 71 ms; on a ramp up in blocks of 128, where Ardour
# reports it once a beat, 1 ms, and in the first beat of a take 12.5 ms (the
# first beat of one that starts with the playing goes at its start tempo,
# and the note on the next beat waits for Ardour's report of it; after a
# start inside it, up to a block). (How late the first beat of a steeper
# ramp up goes, played from its start, the README says as measured.)
WITHIN, RAMP_64, STEP_BACK = 24, 1200, 3400
RAMP_UP_128 = "600/48"

# The rows that went wrong in the LV2 bundle: a meter put in after the song
# was played, then a start past it; a start inside a ramp in 3/8 and 9/8 in a
# session not played; a loop inside that ramp; a loop over a ramp in 4/4 with
# a note at its end; a start inside a ramp in blocks of 64; a tempo edited and
# then a meter put in after the song was played, and a start past both; a
# start a quarter note before a 3/2 bar in 2/2 after the song was played; a
# first start inside a ramp up in blocks of 128 (whose next beat waits for
# Ardour's report: a block at most, the README's limit); a meter put in after
# the song was played, then a tempo past it, and a start past both (in 3/4
# also a second meter past them, and a start between the tempo and it); a
# loop over a step of the tempo and a meter after the song was played
# through, which ends on a note's beat between two samples (the LV2 sent
# that note 2 samples before the wrap); and a loop whose last part before
# the wrap is 2 samples long, and 4 in the second pass (the VST3, given the
# position rounded to Ardour's tick, sent the note at its end in that part).
FIXED = [
    "meter put in after the play|512|0:120 8:150|||0-40;EDIT M16:3/4;30-40|24|24",
    "3/8 ramp, first play from inside it|512|0:150>90 12:90|0:3/8||4.5-12|24|24",
    "9/8 ramp, first play from inside it|512|0:150>90 12:90|0:9/8||4.5-12|24|24",
    "3/8 ramp, loop inside it|256|0:150>90 12:90|0:3/8|4.5-10.5|LOOPx2|24|24",
    "4/4 ramp, loop over it|512|0:150>90 12:90||2-10|LOOPx2|24|24",
    "4/4 ramp in blocks of 64, first play from inside it|64|0:150>90 12:90|||4.5-12;0-14|24|1200",
    "7/8 played through, a tempo edited, then 3/4 put in|512|0:140 7:110 14:170 21:125|0:7/8 28:4/4||"
    "0-40;EDIT T21:100;EDIT M32:3/4;33.1-37|24|24",
    "2/2 with 3/2 bars played through, then from a quarter note before the 3/2 bar|512|0:120|0:2/2 8:3/2 20:2/2||"
    "0-30;7-12;13.3-18|24|24",
    "3/4 ramp up in blocks of 128, first play from inside it|128|0:90>160 12:160|0:3/4||5.2-14|24|130/36",
    "4/4 played through, 5/4 put in at 12, then 96 bpm at 17|512|0:120|||0-32;EDIT M12:5/4;EDIT T17:96;23.3-27|24|24",
    "3/4 at 100 played through, 5/4 put in at 9, 130 bpm at 14, 2/4 at 19|256|0:100|0:3/4||"
    "0-28;EDIT M9:5/4;EDIT T14:130;EDIT M19:2/4;16.3-19.5;21.3-25|24|24",
    "4/4 steep ramp up from 60 to 180 in blocks of 128, played from inside it|128|0:60>180 8:180|||3.4-12|24|"
    + RAMP_UP_128,
    "4/4 at 120 in blocks of 512, a loop from beat 2 to 10 that ends on a note's beat|512|0:120||2-10|LOOPx2|24|24",
    "5/4 at 137 in blocks of 512, a loop from beat 3 to 13 that ends on a note's beat|512|0:137|0:5/4|3-13|LOOPx2|24|24",
    "2/4 at 165, 3/2 at 116 from beat 8, played through, a loop from 6.5 to 10 that ends on a note's beat|512|"
    "0:165 8:116|0:2/4 8:3/2|6.5-10|6.5-10;0-20;7-9.5;8.6-10.2,6.8-9.5;LOOPx2|24|24",
    "4/4 at 101, a loop from beat 1.5 to 8 whose last part before the wrap is 2 samples long|512|0:101||1.5-8|LOOPx2|24|24",
]

# Ramps up in blocks of 128, where Ardour reports them once a beat: from the
# start of the playing and from inside them, of 40 to 180 bpm, gentle and
# steep, from the song's start and after a steady tempo, and loops inside
# them that end on a beat or between two; no bound of their own (the
# README's figures of them are measured with bench/lv2_ramp_timing.sh).
FIGURE_WITHIN = "5000/5000"
RAMP_FIGURES = [
    f"{name}|128|{tempi}|{meters}|{loop}|{takes}|24|{FIGURE_WITHIN}"
    for name, tempi, meters, loop, takes in [
        ("3/4, 90 to 160 bpm over 12 beats", "0:90>160 12:160", "0:3/4", "", "5.2-14;0-14"),
        ("7/4, 90 to 160 bpm over 14 beats", "0:90>160 14:160", "0:7/4", "", "9.2-16;0-16"),
        ("5/4, 100 to 140 bpm over 10 beats", "0:100>140 10:140", "0:5/4", "", "0-14;4.3-12"),
        ("4/4, 72 to 180 bpm over 12 beats", "0:72>180 12:180", "", "", "0-16;5.2-9"),
        ("4/4, 60 to 180 bpm over 8 beats", "0:60>180 8:180", "", "", "0-12;3.4-12"),
        ("2/4, 60 to 180 bpm over 8 beats", "0:60>180 8:180", "0:2/4", "", "2.6-12;0-12"),
        ("4/4, 60 to 180 bpm over 32 beats", "0:60>180 32:180", "", "", "0-34;11.3-30"),
        ("4/4, 40 to 120 bpm over 16 beats", "0:40>120 16:120", "", "", "0-18;6.3-17"),
        ("3/4, 50 to 100 bpm over 9 beats", "0:50>100 9:100", "0:3/4", "", "0-11;3.3-11"),
        ("4/4, 120 bpm, then 90 to 160 from beat 4 to 12", "0:120 4:90>160 12:160", "", "", "0-16;6.2-14"),
        ("4/4, 100 bpm, then 60 to 180 from beat 6 to 14", "0:100 6:60>180 14:180", "", "", "0-16;7.3-16"),
        ("6/8, 80 to 150 bpm over 12 beats", "0:80>150 12:150", "0:6/8", "", "0-14;5.2-14"),
        ("4/4, 90 to 160 bpm over 12 beats, a locate, a loop from beat 4.5 to 10", "0:90>160 12:160", "", "4.5-10",
         "0-14;8.2-11,3.1-7;LOOPx3"),
        ("4/4, 90 to 160 bpm over 12 beats, a loop from beat 3 to 8.5", "0:90>160 12:160", "", "3-8.5", "0-14;LOOPx3"),
        ("3/4, 60 to 180 bpm over 12 beats, a loop from beat 2 to 9", "0:60>180 12:180", "0:3/4", "2-9", "0-14;LOOPx3"),
        ("5/4, 100 to 150 bpm over 10 beats, a loop from beat 1 to 7", "0:100>150 10:150", "0:5/4", "1-7",
         "0-12;LOOPx3"),
    ]
]


def mulberry32(seed):
    state = seed & 0xFFFFFFFF

    def next_float():
        nonlocal state
        state = (state + 0x6D2B79F5) & 0xFFFFFFFF
        t = state
        t = ((t ^ (t >> 15)) * (t | 1)) & 0xFFFFFFFF
        t ^= (t + (((t ^ (t >> 7)) * (t | 61)) & 0xFFFFFFFF)) & 0xFFFFFFFF
        return ((t ^ (t >> 14)) & 0xFFFFFFFF) / 4294967296.0

    return next_float


def number(x):
    """A beat or tempo as the maps write it: at most three decimals, no trailing zeros."""
    text = f"{x:.3f}".rstrip("0").rstrip(".")
    return text if text else "0"


def span(a, b):
    return f"{number(a)}-{number(b)}"


def seeded_row(seed, j):
    rand = mulberry32(seed * 1000003 + j)

    def pick(lo, hi):
        return lo + int(rand() * (hi - lo + 1))

    def bar(m):
        return m[0] * 4 / m[1]

    meter = METERS[j % len(METERS)]
    dozen = j // len(METERS)
    ramp = dozen % 2 == 1
    block = 64 if (j + dozen) % 2 else 512
    count = 1 + (j + dozen) % 3

    # The changes, on bar lines of the meter before them: a step of the
    # tempo, a meter, or both; with a ramp, the tempo ramps from the start
    # (or from the first change) to the next change, and no meter changes
    # where a ramp begins or ends.
    tempo = pick(90, 170)
    tempos = [[0.0, tempo, None]]
    meters = [(0.0, meter)] if meter != (4, 4) else []
    changes = []
    at, current = 0.0, meter
    ramp_from = 0 if count == 1 or rand() < 0.5 else 1
    for k in range(count):
        at += max(1, round(pick(4, 8) / bar(current))) * bar(current)
        ramped = ramp and k <= ramp_from
        kind = "tempo" if ramped else ["tempo", "meter", "both"][pick(0, 2)]
        if kind in ("tempo", "both"):
            new = tempo
            while abs(new - tempo) < 15:
                new = pick(80, 180)
            if ramp and k == ramp_from:
                tempos[-1][2] = new
            tempos.append([at, new, None])
            tempo = new
        if kind in ("meter", "both"):
            new_meter = current
            while new_meter == current:
                new_meter = METERS[pick(0, len(METERS) - 1)]
            meters.append((at, new_meter))
            current = new_meter
        changes.append((at, kind))
    last = changes[-1][0]
    # The edit goes a bar past the last change, the song two bars past it.
    edit_at = last + bar(current)
    end = last + max(4.0, 2 * bar(current))
    tempo_map = " ".join(f"{number(b)}:{t}" + (f">{r}" if r is not None else "") for b, t, r in tempos)
    meter_map = " ".join(f"{number(b)}:{m[0]}/{m[1]}" for b, m in meters)

    takes = []
    first = changes[0]
    # A first play: before, on or past the first change; past it only where
    # one kind of change lies on the way (a start past a tempo and a meter
    # change both, never played, is the README's remaining limit).
    where = j % 3
    if where == 2 and first[1] == "both":
        where = 1
    # On or past the end of a ramp in a meter whose beat is a half note or
    # longer is the README's limit too (such a start may land a quarter note off).
    if ramp and meter[1] < 4:
        where = 0
    fresh = [first[0] - 1.5, first[0], first[0] + 1.3][where]
    takes.append(span(max(0.0, fresh), fresh + 3.5))
    # From the start through every change.
    takes.append(span(0, end))
    # Before, on and past each change, played through.
    for k, (beat, _) in enumerate(changes):
        offset = [-1.0, 0.0, 1.3][(j + k) % 3]
        takes.append(span(max(0.0, beat + offset), beat + offset + 2.5))
    # A locate back across the first change while rolling.
    takes.append(span(last + 0.6, last + 2.2) + "," + span(max(0.0, first[0] - 1.2), first[0] + 1.5))
    # Two passes of a loop inside the ramp, or over a change.
    if ramp:
        lo, hi = tempos[ramp_from][0], changes[ramp_from][0]
        loop = (lo + 0.5 + (hi - lo) * 0.25, lo + 0.5 + (hi - lo) * 0.75)
        # In blocks of 64 a loop inside a ramp ends on a beat (the README's
        # limit: one ending between two beats may send the note at its end
        # just before the wrap).
        if block == 64:
            loop = (loop[0], float(max(int(loop[0]) + 1, int(loop[1]))))
    else:
        pivot = changes[pick(0, count - 1)][0]
        loop = (max(0.0, pivot - 1.5), pivot + 2.0)
    takes.append("LOOPx2")
    # An edit of the map a bar past the last change, where the tempo is
    # steady: a meter put in, the last step's tempo changed, or a step put
    # in; then a start past it.
    edit_kind = ["meter", "tempo", "step"][(j + 2 * dozen) % 3]
    # A tempo edited in a meter whose beat is a half note or longer is the
    # README's limit (Ardour's count of such a beat drops its whole quarter
    # notes): a meter is put in there instead.
    if current[1] < 4:
        edit_kind = "meter"
    if edit_kind == "meter":
        new_meter = current
        while new_meter == current:
            new_meter = METERS[pick(0, len(METERS) - 1)]
        edit = f"M{number(edit_at)}:{new_meter[0]}/{new_meter[1]}"
    elif edit_kind == "tempo" and len(tempos) > 1 and not (ramp and ramp_from == count - 1):
        edit_at = tempos[-1][0]
        new = tempos[-1][1]
        while abs(new - tempos[-1][1]) < 15:
            new = pick(80, 180)
        edit = f"T{number(edit_at)}:{new}"
    else:
        edit = f"T{number(edit_at)}:{pick(80, 180)}"
    takes.append("EDIT " + edit)
    takes.append(span(edit_at + 1.3, edit_at + 4.0))

    name = f"{meter[0]}/{meter[1]} {'ramp' if ramp else 'steps'}, {count} change{'s' if count > 1 else ''}, blocks of {block}"
    ramp_within = RAMP_64 if ramp and block == 64 else WITHIN
    return "|".join([name, str(block), tempo_map, meter_map, span(*loop), ";".join(takes), str(WITHIN), str(ramp_within)])


# The generated table: rows made for every case of a list, not drawn.
#  - In every meter of METERS, a song of three tempo steps played through,
#    then its last step's tempo changed (or its marker moved a quarter note
#    later) and a meter put in past it, each an edit of its own while the
#    transport stands; then two starts past both, in the new meter's first
#    and second bars.
#  - 2/2 and 4/4 with 3/2 bars from beat 8 to 20, at 120 bpm: played through,
#    then started at every quarter note of the two bars before each change
#    and played past it; and each of those starts in a session not played.
#  - Ramps up and down (90 to 160 bpm and back over the first bars) in 3/4
#    and 7/4, first started inside them in a session not played, at blocks of
#    64, 128, 256 and 512, then played from the start; and a first start past
#    a step back to the first tempo at blocks of 64 and 128.
#  - In every meter of METERS, a song of two tempo steps (or three) played
#    through, then with the transport standing past them a meter put in, a
#    tempo put in a bar past it (or the third step's tempo changed, whose
#    marker the meter moved as it keeps its bar and beat), and a second meter
#    a bar past that, each an edit of its own; then a start between the tempo
#    and the second meter, and one past both, in blocks of 64 to 512.
LONG_BEAT_SONGS = [("2/2", "0:2/2 8:3/2 20:2/2"), ("4/4", "8:3/2 20:4/4")]
# Each change of those songs, and the quarter notes of a bar before it.
LONG_BEAT_CHANGES = [(8, 4), (20, 6)]


def other_meter(meter, pick, short_beat=False):
    """A meter of METERS other than `meter`, with a bar of at most six quarter notes
    (and with `short_beat`, a beat of a quarter note or shorter)."""
    other = meter
    while other == meter or other[0] * 4 / other[1] > 6 or (short_beat and other[1] < 4):
        other = METERS[pick(0, len(METERS) - 1)]
    return other


def generated_rows(seed):
    rand = mulberry32(seed * 7919 + 125)

    def pick(lo, hi):
        return lo + int(rand() * (hi - lo + 1))

    edits, long_beats, ramps, meters_first = [], [], [], []
    rows = edits
    for meter in METERS:
        bar = meter[0] * 4 / meter[1]
        step = bar * max(1, round(4 / bar))
        for moved in (False, True):
            tempos = [pick(90, 170) for _ in range(3)]
            tempo_map = " ".join(f"{number(k * step)}:{t}" for k, t in enumerate(tempos))
            meter_map = f"0:{meter[0]}/{meter[1]}" if meter != (4, 4) else ""
            at = 3 * step
            new_meter = other_meter(meter, pick)
            new_bar = new_meter[0] * 4 / new_meter[1]
            if moved:
                edit = f"EDIT T{number(2 * step)}:{tempos[1]} T{number(2 * step + 1)}:{tempos[2]}"
                what = "marker moved"
            else:
                new = tempos[2]
                while abs(new - tempos[2]) < 15:
                    new = pick(80, 180)
                edit = f"EDIT T{number(2 * step)}:{new}"
                what = "tempo edited"
            first = at + round(rand() * new_bar * 0.9 + 0.05, 1)
            second = at + new_bar + round(rand() * new_bar * 0.9 + 0.05, 1)
            takes = ";".join([span(0, at + 8), edit, f"EDIT M{number(at)}:{new_meter[0]}/{new_meter[1]}",
                              span(first, first + 3), span(second, second + 3)])
            name = (f"{meter[0]}/{meter[1]} played through, {what} at beat {number(2 * step)}, "
                    f"{new_meter[0]}/{new_meter[1]} put in at {number(at)}")
            rows.append("|".join([name, "512" if len(rows) % 2 else "64", tempo_map, meter_map, "", takes,
                                  str(WITHIN), str(WITHIN)]))
    rows = long_beats
    for song, meter_map in LONG_BEAT_SONGS:
        # (A session for each change: the session tool's run has 90 s.)
        for change, bar in LONG_BEAT_CHANGES:
            starts = range(change - 2 * bar, change)
            takes = [span(0, 30)] + [span(s, change + 2) for s in starts]
            rows.append("|".join([f"{song} with 3/2 bars, played through, then from every quarter note before beat "
                                  f"{change}", "512", "0:120", meter_map, "", ";".join(takes), str(WITHIN),
                                  str(WITHIN)]))
            for s in starts:
                rows.append("|".join([f"{song} with 3/2 bars, first played from beat {s}", "512", "0:120", meter_map,
                                      "", span(s, change + 3), str(WITHIN), str(WITHIN)]))
    rows = ramps
    for meter, length, start in (((3, 4), 12, 5.2), ((7, 4), 14, 9.2)):
        for up in (True, False):
            tempo_map = f"0:90>160 {length}:160" if up else f"0:160>90 {length}:90"
            for block in (64, 128, 256, 512):
                name = (f"{meter[0]}/{meter[1]} ramp {'up' if up else 'down'} over beats 0-{length}, "
                        f"first played from beat {number(start)}, blocks of {block}")
                ramp_within = RAMP_64 if block == 64 else RAMP_UP_128 if block == 128 and up else WITHIN
                rows.append("|".join([name, str(block), tempo_map, f"0:{meter[0]}/{meter[1]}", "",
                                      f"{span(start, length + 2)};{span(0, length + 2)}", str(WITHIN),
                                      str(ramp_within)]))
    # A start past a step back to the first tempo, which Ardour reports as it
    # does a start inside a ramp from the start.
    for block in (64, 128):
        rows.append("|".join([f"4/4 steps 90, 130 and 90 bpm again, first played from beat 10.3, blocks of {block}",
                              str(block), "0:90 4:130 8:90", "", "", "10.3-16",
                              str(STEP_BACK), str(WITHIN)]))
    rows = meters_first
    for meter in METERS:
        bar = meter[0] * 4 / meter[1]
        step = bar * max(1, round(4 / bar))
        for changed in (False, True):
            tempos = [pick(90, 170) for _ in range(3 if changed else 2)]
            song = [0, step, 3 * step][:len(tempos)]
            tempo_map = " ".join(f"{number(b)}:{t}" for b, t in zip(song, tempos))
            meter_map = f"0:{meter[0]}/{meter[1]}" if meter != (4, 4) else ""
            at = 2 * step
            # (A tempo edited in a meter whose beat is a half note or longer is
            # the README's limit.)
            new_meter = other_meter(meter, pick, short_beat=True)
            new_bar = new_meter[0] * 4 / new_meter[1]
            # The tempo of the third step, whose bar and beat the meter put in
            # before it keeps (it moves there), changed; or one put in a bar
            # after the meter.
            tempo_at = at + (step / bar if changed else 1) * new_bar
            old = tempos[-1]
            new = old
            while abs(new - old) < 15:
                new = pick(80, 180)
            second_at = tempo_at + new_bar
            second_meter = other_meter(new_meter, pick, short_beat=True)
            second_bar = second_meter[0] * 4 / second_meter[1]
            first = tempo_at + round(rand() * new_bar * 0.9 + 0.05, 1)
            second = second_at + round(rand() * second_bar * 0.9 + 0.05, 1)
            takes = ";".join([span(0, second_at + 2 * second_bar + 4),
                              f"EDIT M{number(at)}:{new_meter[0]}/{new_meter[1]}", f"EDIT T{number(tempo_at)}:{new}",
                              f"EDIT M{number(second_at)}:{second_meter[0]}/{second_meter[1]}",
                              span(first, first + 3), span(second, second + 3)])
            name = (f"{meter[0]}/{meter[1]} played through, {new_meter[0]}/{new_meter[1]} put in at {number(at)}, "
                    f"a tempo {'changed' if changed else 'put in'} at {number(tempo_at)}, "
                    f"{second_meter[0]}/{second_meter[1]} at {number(second_at)}")
            rows.append("|".join([name, str([512, 256, 128, 64][len(rows) % 4]), tempo_map, meter_map, "", takes,
                                  str(WITHIN), str(WITHIN)]))
    return [edits, long_beats, ramps, meters_first]


def main():
    part, parts = 0, 1
    if sys.argv[1] == "--ramps":
        rows = RAMP_FIGURES
    elif sys.argv[1] == "--generated":
        seed, sample = int(sys.argv[2]), int(sys.argv[3])
        part, parts = (int(sys.argv[4]), int(sys.argv[5])) if len(sys.argv) > 5 else (0, 1)
        groups = generated_rows(seed)
        rows = [row for group in groups for row in group]
        if sample:
            # As many rows of each group as of the others (while it has them),
            # each group's drawn in an order of the seed.
            rand = mulberry32(seed)
            firsts = [sum(len(g) for g in groups[:k]) for k in range(len(groups))]
            orders = [sorted(range(first, first + len(g)), key=lambda _: rand()) for first, g in zip(firsts, groups)]
            drawn = []
            while len(drawn) < min(sample, len(rows)):
                for order in orders:
                    if order and len(drawn) < sample:
                        drawn.append(order.pop(0))
            rows = [rows[i] for i in sorted(drawn)]
    else:
        seed, count = int(sys.argv[1]), int(sys.argv[2])
        part, parts = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (0, 1)
        rows = FIXED + [seeded_row(seed, j) for j in range(count)]
    for i, row in enumerate(rows):
        if i % parts == part:
            print(row)


if __name__ == "__main__":
    main()
