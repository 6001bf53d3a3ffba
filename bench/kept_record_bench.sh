#!/usr/bin/env bash
# How soon the desktop program's record of unsaved work is on disk after an
# edit (a figure, not a check): the 10-minute 16-track song with its four
# harmony versions (73,155 notes and 67,200 in the versions, 18.5 MB), past
# what the page's web storage holds, opened through File ▸ Open in a fresh
# start, its tempo typed by the X server's keys twice: the first record of the
# song (every track of it and of its versions goes to the program) and a later
# one (the head alone), each from the Return that commits the tempo to the head
# on disk naming it. One line per start, then the medians.
#
#   bench/kept_record_bench.sh [TESSIRO] [--kept-rounds=N]
#
# TESSIRO defaults to build/release/app/tessiro; 5 starts by default (some half a minute).
exec "$(dirname "$0")/real_app_figures.sh" --kept-figures "$@"
