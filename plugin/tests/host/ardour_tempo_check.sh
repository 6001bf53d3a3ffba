#!/usr/bin/env bash
# Live playback through a tempo map in Ardour's session tool, on its dummy
# backend at 48 kHz in blocks of 512: the plug-in holds a live part of two
# voices (LIVE, a note every half beat), and a MIDI log after the plug-in on
# its track (ardour_midi_log.lua) notes the session sample of every note on
# and off it sends. MAP names the session's map and its takes:
#   steps (the default): 90 bpm, 140 from beat 8 (bar 3) and 110 from beat 14
#     (in the middle of bar 4); from the start to beat 18, from beat 10 (after
#     the first change) to beat 18, and from beat 10 to 16 with a locate back
#     to beat 6 (before the first change) and on to 18;
#   meter: 4/4, then 3/4 from beat 8 (bar 3), at 120 bpm; from the start to
#     beat 18, from beat 10 (after the change, played through in the first
#     take) to 18, and from beat 12.6 (inside a note) to 16 with a locate back
#     to beat 6 and on to 18;
#   ramp: 72 bpm at beat 0 ramped to 180 at beat 12; from the start to beat
#     16, from beat 5.2 (inside a note) to 16, and from beat 10 to 14 with a
#     locate back to beat 4 and on to 16.
# Each note whose beat a take plays through goes out once, within TOLERANCE
# samples of its beat on the tempo map, every note-off ends a sounding note
# at its end or where the playing jumped or stopped, and none comes for a
# key never turned on.
#   ardour_tempo_check.sh lv2 LV2_DIR URI LIVE TOLERANCE [MAP]
#   ardour_tempo_check.sh vst3 BUNDLE NAME LIVE TOLERANCE [MAP]
set -euo pipefail
format=$1 bundle=$2 id=$3 live=$4 tolerance=$5 map=${6:-steps}
case $map in
  steps) tempo_map="0:90 8:140 14:110" meter_map="" takes="0-18;10-18;10-16,6-18" ;;
  meter) tempo_map="0:120" meter_map="8:3/4" takes="0-18;10-18;12.6-16,6-18" ;;
  ramp) tempo_map="0:72>180 12:180" meter_map="" takes="0-16;5.2-16;10-14,4-16" ;;
  *) echo "unknown map $map"; exit 2 ;;
esac
# shellcheck source=ardour_session_tool.sh
. "$(dirname "$0")/ardour_session_tool.sh"
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
cp "$here/ardour_midi_log.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
# A new instance's page text, and the live part it plays with the host.
echo '{}' >"$scratch/page.json"
export TSR_SESSION_DIR="$scratch/session" TSR_PAGE_STATE="$scratch/page.json" TSR_LIVE_REQUEST=$live
export TSR_MIDI_LOG=1 TSR_TEMPO_MAP=$tempo_map TSR_METER_MAP=$meter_map
TSR_MODE=create session
grep -q '^CREATED' "$scratch/lua.log" || { cat "$scratch/lua.log"; echo "the session was not made"; exit 1; }
TSR_MODE=takes TSR_TAKES=$takes TSR_TOLERANCE=$tolerance session
if ! grep -q '^DONE' "$scratch/lua.log"; then
  cat "$scratch/lua.log"
  echo "$format: the takes did not play to their end"
  exit 1
fi
grep '^TAKE\|^FAULT' "$scratch/lua.log"
if grep -q '^FAULT' "$scratch/lua.log"; then
  echo "$format, $map: notes away from their beats (tolerance $tolerance samples)"
  exit 1
fi
echo "$format, $map: every note at its beat within $tolerance samples"
