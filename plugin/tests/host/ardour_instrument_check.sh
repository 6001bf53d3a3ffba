#!/usr/bin/env bash
# The plug-in's harmony heard in Ardour as a musician hears it: an instrument
# (Ardour's own ACE Reasonable Synth) placed after the plug-in on the same
# MIDI track, the plug-in holding a song whose harmony it plays with the
# host's transport (the page's text and its live request, SONG_DIR/page.json
# and live.json, as a saved session keeps them). In Ardour's session tool on
# its dummy backend the session is made, loaded and played for three seconds;
# the track's meter must show the harmony, also when the state holds the song
# without its live part (the plug-in makes the part from the song as it is
# restored), and stay silent without the instrument (the plug-in's own audio
# plays only the page's preview) and without a song.
#   ardour_instrument_check.sh lv2 LV2_DIR URI SONG_DIR
#   ardour_instrument_check.sh vst3 BUNDLE NAME SONG_DIR
set -euo pipefail
format=$1 bundle=$2 id=$3 song=$4
# shellcheck source=ardour_session_tool.sh
. "$(dirname "$0")/ardour_session_tool.sh"
# ACE Reasonable Synth, which comes with Ardour.
synth=https://community.ardour.org/node/7596

echo '{}' >"$scratch/no-song.json"
# what | the instrument after the plug-in | the page's text | the live request | what the track's output carries
cases=(
  "the instrument after the plug-in|$synth|$song/page.json|$song/live.json|sound"
  "the plug-in alone, with the live part||$song/page.json|$song/live.json|silence"
  "the instrument after the plug-in, the song without its live part|$synth|$song/page.json||sound"
  "the instrument after the plug-in, no song and no live part|$synth|$scratch/no-song.json||silence"
)
failed=0 round=0
for entry in "${cases[@]}"; do
  IFS='|' read -r what instrument page live expected <<<"$entry"
  export TSR_SESSION_DIR="$scratch/session-$((++round))" TSR_INSTRUMENT=$instrument TSR_PAGE_STATE=$page \
    TSR_LIVE_REQUEST=$live
  TSR_MODE=create session
  grep -q '^CREATED' "$scratch/lua.log" || { cat "$scratch/lua.log"; echo "$what: the session was not made"; exit 1; }
  TSR_MODE=play session
  line=$(grep '^LEVEL' "$scratch/lua.log" || true)
  if [[ -z $line ]]; then
    cat "$scratch/lua.log"
    echo "$what: the session did not load and play"
    exit 1
  fi
  level=$(awk '{print $2}' <<<"$line")
  # Sound: the harmony at a plain listening level; silence: not one sample above -90 dBFS.
  if [[ $expected == sound ]]; then
    rule='l ~ /^-?[0-9.]+$/ && l + 0 > -40'
  else
    rule='l == "-inf" || (l ~ /^-?[0-9.]+$/ && l + 0 < -90)'
  fi
  if awk -v l="$level" "BEGIN { exit !($rule) }"; then
    echo "$what: $expected (${line#LEVEL })"
  else
    echo "$what: expected $expected, the track's loudest sample is ${line#LEVEL }"
    failed=1
  fi
done
exit "$failed"
