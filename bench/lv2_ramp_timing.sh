#!/usr/bin/env bash
# The LV2 bundle's timing on ramps up in blocks of 128 in Ardour (a figure,
# not a check), where Ardour reports such a ramp once a beat, at its start
# tempo: the ramps of `ardour_pair_rows.py --ramps` played as the pair check
# plays its rows (both bundles on two tracks of one session in Ardour's
# session tool, on its dummy backend at 48 kHz), and for each take one line:
# how late the LV2's notes of the take's first beat on the ramp went out
# (the latest note-on and note-off, in samples and ms), how far its other
# notes on the ramp went out from their beats and from the VST3's (on a beat
# and between two), and for a loop how long before the wrap the note at its
# end went out, where it did. The README's figures of these ramps are these.
#
#   bench/lv2_ramp_timing.sh [RELEASE_TREE]
#
# RELEASE_TREE defaults to build/release (scripts/build makes its bundles).
# It takes about five minutes (each session plays in real time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$(cd "${1:-$root/build/release}" && pwd)
artefacts="$tree/plugin/Tessiro_artefacts/Release"
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
python3 "$root/plugin/tests/host/ardour_pair_rows.py" --ramps >"$rows"
# (The check fails where a loop's note went out before the wrap: that is a figure here.)
{ TESSIRO_SOUNDFONT=${TESSIRO_SOUNDFONT:-/usr/share/sounds/sf2/TimGM6mb.sf2} TSR_NOTES=1 \
    "$root/plugin/tests/host/ardour_pair_check.sh" "$artefacts/LV2" https://tessiro.invalid/plugins/tessiro \
    "$artefacts/VST3/Tessiro.vst3" --ramps 2>&1 || true; } | python3 -c '
import re, sys
rows = {}
for line in open(sys.argv[1]):
    f = line.rstrip("\n").split("|")
    points = re.findall(r"([\d.]+):[\d.]+(>?)", f[2])
    rows[f[0]] = [(float(b), float(points[i + 1][0])) for i, (b, r) in enumerate(points) if r and i + 1 < len(points)]
notes, takes, wraps = {}, [], {}
for line in sys.stdin:
    m = re.match(r"(.*?): NOTE (\S+) (on|off) (\S+) (\d+) (-?\d+)$", line.rstrip("\n"))
    if m:
        notes.setdefault((m[1], m[2]), []).append((m[3], float(m[4]), int(m[6])))
        continue
    m = re.match(r"(.*?): TAKE (\S+) \[(\S+)\]", line)
    if m:
        takes.append((m[1], m[2], m[3], notes.pop((m[1], m[3]), [])))
        continue
    m = re.match(r"(.*?): FAULT (\S+) \[lv2\]: the note of key \d+ at beat \S+ went out at sample (\d+), before the loop.s wrap at (\d+)", line)
    if m:
        wraps.setdefault((m[1], m[2]), []).append(int(m[4]) - int(m[3]))
    elif "did not play" in line or "was not made" in line:
        print(line.rstrip("\n"))
ms = lambda samples: f"{samples / 48.0:.1f} ms"
span = lambda xs: f"{min(xs)}..{max(xs)}" if xs else "none"
for name, take, track, mine in takes:
    if track != "lv2":
        continue
    theirs = next(t[3] for t in reversed(takes) if t[0] == name and t[1] == take and t[2] == "vst3")
    # The same note in the same order: a loop plays its notes once a pass.
    control = {}
    for k, b, o in theirs:
        control.setdefault((k, b), []).append(o)
    seen = {}
    paired_with = {}
    for i, (k, b, o) in enumerate(mine):
        n = seen.get((k, b), 0)
        seen[(k, b)] = n + 1
        if n < len(control.get((k, b), [])):
            paired_with[i] = o - control[(k, b)][n]
    start = float(take.split("-")[0]) if take[0].isdigit() else None
    on_ramp = lambda b: any(a <= b < z + 1 for a, z in rows[name])
    # The first beat of the take on a ramp, or of a ramp the take goes into.
    firsts = [] if start is None else [start] + [a for a, z in rows[name] if a > start]
    first = lambda b: any(f <= b <= f + 1 for f in firsts)
    text = f"{name} | {take}:"
    ons = [o for k, b, o in mine if k == "on" and on_ramp(b) and first(b)]
    offs = [o for k, b, o in mine if k == "off" and on_ramp(b) and first(b)]
    if ons:
        text += (f" first beat: note-ons at most {max(ons)} samples ({ms(max(ons))}) after their beats,"
                 f" note-offs {max(offs or [0])} ({ms(max(offs or [0]))});")
    rest = [(i, b, o) for i, (k, b, o) in enumerate(mine) if k == "on" and on_ramp(b) and not first(b)]
    for label, pick in (("on a beat", lambda b: b == int(b)), ("between", lambda b: b != int(b))):
        got = [o for i, b, o in rest if pick(b)]
        paired = [paired_with[i] for i, b, o in rest if pick(b) and i in paired_with]
        text += f" {label}: {span(got)} from the beats, {span(paired)} from the VST3;"
    if (name, take) in wraps:
        text += f" the note at the loop end before the wrap by {span(wraps[(name, take)])} samples"
    print(text.rstrip(";"))
' "$rows"
