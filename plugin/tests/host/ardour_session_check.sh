#!/usr/bin/env bash
# The LV2 or VST3 bundle in Ardour's session tool (ardour7-lua) on Ardour's
# own dummy backend: a session with the plug-in on a MIDI track is made, then
# loaded, played, saved and loaded again three times. Prints the plug-in's
# cycle figures after each load (Ardour's own per-processor statistics; the
# block budget at 48 kHz / 512 is 10667 us).
#   ardour_session_check.sh lv2 LV2_DIR URI
#   ardour_session_check.sh vst3 BUNDLE NAME
set -euo pipefail
format=$1 bundle=$2 id=$3
# shellcheck source=ardour_session_tool.sh
. "$(dirname "$0")/ardour_session_tool.sh"
export TSR_SESSION_DIR="$scratch/session"
TSR_MODE=create session
grep -q '^CREATED' "$scratch/lua.log" || { cat "$scratch/lua.log"; echo "the session was not made"; exit 1; }
for round in 1 2 3; do
  TSR_MODE=play session
  if ! grep -q '^SAVED' "$scratch/lua.log"; then
    cat "$scratch/lua.log"
    echo "load $round: the session did not load, play and save"
    exit 1
  fi
  echo "load $round: $(grep '^CYCLES' "$scratch/lua.log")"
done
