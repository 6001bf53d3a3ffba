#!/usr/bin/env bash
# What Ardour 7 sends an LV2 plug-in as the host's position (time:Position),
# logged by the position log (position_log.lv2, a test tool) in Ardour's
# session tool and read against the count of the bars and beats that the LV2
# bundle's fake host models (ardour_position_log.lua): at 48 kHz, in blocks
# of 512 and of 64, on a map that ramps down and goes through 4/4, 6/8, 2/2,
# 7/8, 3/1 and 4/4 again, played from the start and from inside the 2/2.
#   ardour_position_log.sh POSITION_LOG_BUNDLE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bundle=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
mkdir -p "$HOME"
export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"
unset DISPLAY
export TSR_TEMPO_MAP="0:240>180 20:180" TSR_METER_MAP="8:6/8 14:2/2 22:7/8 25.5:3/1 37.5:4/4"
export TSR_TAKES="0-40;16.3-30"
status=0
for block in 512 64; do
  rm -rf "$scratch/session" "$scratch/positions.log"
  TSR_SESSION_DIR="$scratch/session" TSR_POSITION_LOG="$scratch/positions.log" TSR_BLOCK=$block \
    timeout -k 5 120 ardour7-lua "$here/ardour_position_log.lua" >"$scratch/lua.log" 2>&1 || true
  if ! grep -q '^DONE' "$scratch/lua.log"; then
    cat "$scratch/lua.log"
    echo "blocks of $block: the session did not play to its end"
    exit 1
  fi
  grep '^COUNT\|^FAULT' "$scratch/lua.log" | sed "s/^/blocks of $block: /"
  grep -q '^FAULT' "$scratch/lua.log" && status=1
done
exit "$status"
