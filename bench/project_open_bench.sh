#!/usr/bin/env bash
# The figures of opening project files far larger than their songs in the
# desktop program (a figure, not a check): a 16-note song padded with white
# space, a song beside a field of small values ([{},{},…]), each of 64 MB and
# of the open bound (512 MiB), and the largest song the program writes within
# the song bounds (a melody of 100,000 notes, three voices and four harmony
# versions). Each is opened from the program's open dialog, the program
# started afresh for it, and one line is printed per file: how the open ended,
# its time, the web process's and the program's resident memory before and at
# most while it opened (read every 0.2 s), and the longest the page's 20 ms
# timer waited. The files are made on the spot and removed after each open.
#
#   bench/project_open_bench.sh [TESSIRO] [--open-ceiling=MIB]
#
# TESSIRO defaults to build/release/app/tessiro. A web process that grows past
# the ceiling (6144 MiB by default) is ended there, so that a run never takes
# the machine's memory; its line says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=$root/build/release/app/tessiro
if [[ $# -gt 0 && $1 != --* ]]; then
  app=$(realpath "$1")
  shift
fi
cd "$root/ui"
exec "$root/tests/jack-sandbox.sh" "$root/tests/xvfb.sh" node walkthrough/real-app.mjs "$app" --open-figures "$@"
