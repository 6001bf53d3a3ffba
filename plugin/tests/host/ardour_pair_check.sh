#!/usr/bin/env bash
# Both bundles on two tracks of one session in Ardour's session tool, on its
# dummy backend at 48 kHz: the VST3 (given the position in quarter notes) and
# the LV2 (given bars and beats, the frame and a ramp's start tempo) hold the
# same live part, and a MIDI log after each notes the session sample of
# every note on and off. Each row of ardour_pair_rows.py (SEED COUNT [PART
# PARTS] are its arguments) is a session made anew with its tempo and meter
# map, block size, loop and takes (ardour_session.lua, TSR_MODE=takes: plays
# from a stop, locates while rolling, loops, and edits of the map between
# two takes); the VST3's notes go out within 24 samples of their beats on
# Ardour's map, and the LV2's within the row's samples of the VST3's (and of
# their beats), each once, and no sample of a take holds more note-ons than
# the part has notes at one beat. With TSR_ROWS (row names separated by ";"),
# only those rows run.
#   ardour_pair_check.sh LV2_DIR URI VST3_BUNDLE SEED COUNT [PART PARTS]
#   ardour_pair_check.sh LV2_DIR URI VST3_BUNDLE --generated SEED SAMPLE [PART PARTS]
#   ardour_pair_check.sh LV2_DIR URI VST3_BUNDLE --ramps
# The second form plays the generated table, or SAMPLE of its rows drawn with
# SEED (CI plays 24 drawn with 125); with --ramps, the ramps of the README's
# figures (bench/lv2_ramp_timing.sh). The whole table (110 rows, about 30
# minutes in one part) by hand, in five parts at once from the build tree
# (the bundles by their full paths, as Ardour's scanner takes the VST3's):
#   for p in 0 1 2 3 4; do TESSIRO_SOUNDFONT=/usr/share/sounds/sf2/TimGM6mb.sf2 \
#     plugin/tests/host/ardour_pair_check.sh $PWD/build/release/plugin/Tessiro_artefacts/Release/LV2 \
#     https://tessiro.invalid/plugins/tessiro $PWD/build/release/plugin/Tessiro_artefacts/Release/VST3/Tessiro.vst3 \
#     --generated 125 0 $p 5 >table-$p.log & done; wait
set -euo pipefail
lv2_dir=$1 uri=$2 vst3=$3
shift 3
format=lv2 bundle=$lv2_dir id=$uri
# shellcheck source=ardour_session_tool.sh
. "$(dirname "$0")/ardour_session_tool.sh"
"$here/ardour_vst3_scan.sh" "$vst3"
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
cp "$here/ardour_midi_log.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
# The live part: two voices, a note every half beat of a quarter beat long,
# from beat 0 to 47.5 (each voice on its own channel, as the page sends them).
{
  printf '{"perPartChannels":true,"notes":['
  for ((i = 0; i < 96; i++)); do
    ((i)) && printf ','
    beat=$((i / 2)).$((i % 2 * 5))
    printf '{"pitch":%d,"startBeats":%s,"durationBeats":0.25,"velocity":0.8,"voice":1},' $((64 + i % 12)) "$beat"
    printf '{"pitch":%d,"startBeats":%s,"durationBeats":0.25,"velocity":0.7,"voice":2}' $((52 + i % 7)) "$beat"
  done
  printf ']}\n'
} >"$scratch/live.json"
echo '{}' >"$scratch/page.json"
export TSR_PAGE_STATE="$scratch/page.json" TSR_LIVE_REQUEST="$scratch/live.json" TSR_MIDI_LOG=1
export TSR_TRACKS="vst3 vst3 Tessiro
lv2 lv2 $uri"

failed=0
ran=0
# What went wrong, said again at the end: a long run's first lines are often all that is kept of it.
summary=()
echo "the rows of ardour_pair_rows.py $*"
mapfile -t rows < <(python3 "$here/ardour_pair_rows.py" "$@")
for row in "${rows[@]}"; do
  IFS='|' read -r name block tempo_map meter_map loop takes within ramp_within <<<"$row"
  if [[ -n ${TSR_ROWS:-} && ";$TSR_ROWS;" != *";$name;"* ]]; then continue; fi
  ran=$((ran + 1))
  rm -rf "$scratch/session"
  export TSR_SESSION_DIR="$scratch/session" TSR_BLOCK=$block TSR_TEMPO_MAP=$tempo_map TSR_METER_MAP=$meter_map \
    TSR_LOOP=$loop
  TSR_MODE=create session
  grep -q '^CREATED' "$scratch/lua.log" || { cat "$scratch/lua.log"; echo "$name: the session was not made"; exit 1; }
  TSR_MODE=takes TSR_TAKES=$takes TSR_TOLERANCE=24 TSR_PAIR="lv2 vst3 $within" TSR_RAMP_WITHIN=$ramp_within session
  grep '^TAKE\|^PAIR\|^FAULT\|^NOTE' "$scratch/lua.log" | sed "s|^|$name: |" || true
  if ! grep -q '^DONE' "$scratch/lua.log"; then
    tail -20 "$scratch/lua.log"
    echo "$name: the takes did not play to their end"
    mapfile -t -O "${#summary[@]}" summary < <(tail -5 "$scratch/lua.log" | sed "s|^|$name: |")
    summary+=("$name: the takes did not play to their end")
    failed=1
  elif grep -q '^FAULT' "$scratch/lua.log"; then
    echo "$name: FAILED"
    mapfile -t -O "${#summary[@]}" summary < <(grep '^FAULT' "$scratch/lua.log" | head -12 | sed "s|^|$name: |")
    failed=1
  else
    echo "$name: the LV2's notes within $within samples of the VST3's ($ramp_within on a ramp)"
  fi
done
((ran)) || { echo "no row ran"; exit 2; }
if ((failed)); then
  echo "-- what went wrong:"
  printf '%s\n' "${summary[@]}"
fi
exit "$failed"
