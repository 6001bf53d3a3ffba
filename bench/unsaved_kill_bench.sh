#!/usr/bin/env bash
# The figures of unsaved work after the desktop program is killed (a figure,
# not a check): a small song opened through File ▸ Open, its harmony cleared
# by a click of the X server's pointer, the program's main process killed
# (SIGKILL) a set time after the click and started again. One line is printed
# per kill: whether the edit came back; what WebKit's local storage on disk
# held of the autosave record and the session snapshot (the edit, the song as
# opened, an older song or nothing) while the program still ran just before
# the kill, at once after it and once WebKit's processes had gone, and when
# the page had written each; how long WebKit's network and web processes
# lived on; and the program's own record. Then a table per delay.
#
#   bench/unsaved_kill_bench.sh [TESSIRO] [--kill-delays=MS,MS,...] [--kills=N] [--kill-restore-session]
#
# TESSIRO defaults to build/release/app/tessiro; the delays default to 500,
# 1000, 2000, 3000, 5000 and 8000 ms, with 3 kills each (some two minutes).
# The settings are the program's own, where a start reads the autosave record
# alone; --kill-restore-session sets Settings ▸ On launch to "Restore last
# session" first, and a start reads the session snapshot too.
exec "$(dirname "$0")/real_app_figures.sh" --kill-figures "$@"
