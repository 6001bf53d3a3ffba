#!/usr/bin/env bash
# Live playback through tempo changes in Ardour's session tool, on its dummy
# backend at 48 kHz in blocks of 512: the plug-in holds a live part of two
# voices (LIVE, a note every half beat), the session's tempo map is 90 bpm,
# 140 from beat 8 (bar 3) and 110 from beat 14 (in the middle of bar 4), and
# a MIDI log after the plug-in on its track (ardour_midi_log.lua) notes the
# session sample of every note on and off it sends. Three takes: from the
# start to beat 18, from beat 10 (after the first change) to beat 18, and
# from beat 10 to 16 with a locate back to beat 6 (before the first change)
# and on to 18. Each note whose beat a take plays through goes out once,
# within TOLERANCE samples of its beat on the tempo map, and every note-off
# ends a sounding note at its end or where the playing jumped or stopped.
#   ardour_tempo_check.sh lv2 LV2_DIR URI LIVE TOLERANCE
#   ardour_tempo_check.sh vst3 BUNDLE NAME LIVE TOLERANCE
set -euo pipefail
format=$1 bundle=$2 id=$3 live=$4 tolerance=$5
# shellcheck source=ardour_session_tool.sh
. "$(dirname "$0")/ardour_session_tool.sh"
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
cp "$here/ardour_midi_log.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
# A new instance's page text, and the live part it plays with the host.
echo '{}' >"$scratch/page.json"
export TSR_SESSION_DIR="$scratch/session" TSR_PAGE_STATE="$scratch/page.json" TSR_LIVE_REQUEST=$live
export TSR_MIDI_LOG=1 TSR_TEMPO_MAP="0:90 8:140 14:110"
TSR_MODE=create session
grep -q '^CREATED' "$scratch/lua.log" || { cat "$scratch/lua.log"; echo "the session was not made"; exit 1; }
TSR_MODE=takes TSR_TAKES="0-18;10-18;10-16,6-18" TSR_TOLERANCE=$tolerance session
if ! grep -q '^DONE' "$scratch/lua.log"; then
  cat "$scratch/lua.log"
  echo "$format: the takes did not play to their end"
  exit 1
fi
grep '^TAKE\|^FAULT' "$scratch/lua.log"
if grep -q '^FAULT' "$scratch/lua.log"; then
  echo "$format: notes away from their beats (tolerance $tolerance samples)"
  exit 1
fi
echo "$format: every note at its beat within $tolerance samples"
