#!/usr/bin/env bash
# Live playback through tempo and meter maps in Ardour's session tool, on its
# dummy backend at 48 kHz: the plug-in holds a live part of two voices (LIVE,
# a note every half beat up to beat 17.5), and a MIDI log after the plug-in
# on its track (ardour_midi_log.lua) notes the session sample of every note
# on and off it sends. Each MAP names a session, made anew, and its takes:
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
#     locate back to beat 4 and on to 16;
#   six8, two2, song: 120 bpm in 6/8, in 2/2, and 4/4 with 6/8 from beat 8
#     (bar 3) and 4/4 again from beat 14, in blocks of 512; from the start,
#     from the middle, and from the middle with a locate back; the song first
#     plays three passes of a loop from beat 4 to 8, a note at its end;
#   six8_64, two2_64, song_64: the same meters in blocks of 64 samples with
#     the tempo ramped from 150 bpm down to 75 over the first 12 beats;
#   ramp_64: 4/4 ramped from 180 bpm down to 60 over 16 beats, in blocks of
#     64; from the start, and from beat 8.3 (inside the ramp) to 16;
#   fresh: 200 bpm, 3/4 from bar 3, a session played for the first time from
#     beat 13.4, past the change;
#   reopened: 200 bpm, 150 from beat 4, 3/4 from bar 3: played from the start
#     and saved, then opened again and played from beat 13.4.
# Each note whose beat a take plays through goes out once, within TOLERANCE
# samples of its beat on the tempo map (for the LV2 bundle, 25 ms on a ramp in
# blocks of 64, where Ardour sends its position only about once a beat), every
# note-off ends a sounding note at its end or where the playing
# jumped or stopped, and none comes for a key never turned on.
#   ardour_tempo_check.sh lv2 LV2_DIR URI LIVE TOLERANCE [MAP...]
#   ardour_tempo_check.sh vst3 BUNDLE NAME LIVE TOLERANCE [MAP...]
set -euo pipefail
format=$1 bundle=$2 id=$3 live=$4 tolerance=$5
shift 5
(($#)) || set -- steps
# shellcheck source=ardour_session_tool.sh
. "$(dirname "$0")/ardour_session_tool.sh"
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
cp "$here/ardour_midi_log.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
# A new instance's page text, and the live part it plays with the host.
echo '{}' >"$scratch/page.json"
export TSR_PAGE_STATE="$scratch/page.json" TSR_LIVE_REQUEST=$live TSR_MIDI_LOG=1
sparse=$tolerance
[[ $format == lv2 ]] && sparse=1200
# Runs the takes of a session in it, once loaded (and saves it after them
# when asked); fails on a fault.
takes() {
  local what=$1 takes=$2 within=$3 save=${4:-0}
  TSR_MODE=takes TSR_TAKES=$takes TSR_TOLERANCE=$within TSR_SAVE=$save session
  if ! grep -q '^DONE' "$scratch/lua.log"; then
    cat "$scratch/lua.log"
    echo "$format, $what: the takes did not play to their end"
    exit 1
  fi
  grep '^TAKE\|^FAULT' "$scratch/lua.log" | sed "s/^/$what: /"
  if grep -q '^FAULT' "$scratch/lua.log"; then
    echo "$format, $what: notes away from their beats (tolerance $within samples)"
    exit 1
  fi
}
for map in "$@"; do
  block=512 loop="" within=$tolerance flow=plain
  case $map in
    steps) tempo_map="0:90 8:140 14:110" meter_map="" plays="0-18;10-18;10-16,6-18" ;;
    meter) tempo_map="0:120" meter_map="8:3/4" plays="0-18;10-18;12.6-16,6-18" ;;
    ramp) tempo_map="0:72>180 12:180" meter_map="" plays="0-16;5.2-16;10-14,4-16" ;;
    six8) tempo_map="0:120" meter_map="0:6/8" plays="0-18;9.2-16;10.3-15,4.5-12" ;;
    two2) tempo_map="0:120" meter_map="0:2/2" plays="0-18;9.2-16;10.3-15,4.5-12" ;;
    song)
      tempo_map="0:120" meter_map="8:6/8 14:4/4" plays="LOOPx3;0-18;10.6-18;12.2-16,3-12" loop="4-8" ;;
    six8_64) block=64 tempo_map="0:150>75 12:75" meter_map="0:6/8" plays="0-18;9.2-16" within=$sparse ;;
    two2_64) block=64 tempo_map="0:150>75 12:75" meter_map="0:2/2" plays="0-18;9.2-16" within=$sparse ;;
    song_64) block=64 tempo_map="0:150>75 12:75" meter_map="8:6/8 14:4/4" plays="0-18;10.6-18" within=$sparse ;;
    ramp_64) block=64 tempo_map="0:180>60 16:60" meter_map="" plays="0-18;8.3-16" within=$sparse ;;
    fresh) tempo_map="0:200" meter_map="8:3/4" plays="13.4-18" ;;
    reopened) tempo_map="0:200 4:150" meter_map="8:3/4" plays="0-18" flow=reopened ;;
    *) echo "unknown map $map"; exit 2 ;;
  esac
  rm -rf "$scratch/session"
  export TSR_SESSION_DIR="$scratch/session" TSR_BLOCK=$block TSR_TEMPO_MAP=$tempo_map TSR_METER_MAP=$meter_map \
    TSR_LOOP=$loop
  TSR_MODE=create session
  grep -q '^CREATED' "$scratch/lua.log" || { cat "$scratch/lua.log"; echo "$map: the session was not made"; exit 1; }
  if [[ $flow == reopened ]]; then
    takes "$map" "$plays" "$within" 1
    takes "$map, opened again" "13.4-18" "$within"
  else
    takes "$map" "$plays" "$within"
  fi
  echo "$format, $map: every note at its beat within $within samples"
done
