#!/usr/bin/env bash
# Long songs opened in the desktop program from fresh starts, with nothing in
# the environment on how WebKit paints (the program chooses): the 16-track
# song of 77,752 notes by File ▸ Open 16 times, each watched 8 s after
# "Loaded", and the 30-minute song of 16 tracks with its four harmony versions
# 3 times, each watched 20 s. One line per open: how long it took, the load
# of the machine, whether the page held (the same page and web process, 16
# tracks in it); then the program's line on how its pages paint, the counts,
# and the WebKit segfaults the kernel log gained meanwhile (where it can be
# read), those of the run's own web processes apart. It fails when an open
# did not hold or a web process of the run crashed.
#
#   bench/long_song_open_bench.sh [TESSIRO] [--long-opens=N,M]
#
# TESSIRO defaults to build/release/app/tessiro (the previous build's program
# shows how it fared).
set -euo pipefail
unset WEBKIT_SKIA_ENABLE_CPU_RENDERING WEBKIT_DISABLE_COMPOSITING_MODE
args=()
mode=--long-opens
for a in "$@"; do
  if [[ $a == --long-opens=* ]]; then mode=$a; else args+=("$a"); fi
done
exec "$(dirname "$0")/real_app_figures.sh" "$mode" "${args[@]}"
