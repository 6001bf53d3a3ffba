#!/usr/bin/env bash
# Runs one figures mode of the real-app walk-through: the program under a
# private X server, in a JACK sandbox (the bench scripts that print figures of
# the desktop program start it this way).
#
#   bench/real_app_figures.sh MODE [TESSIRO] [ARGS...]
#
# TESSIRO defaults to build/release/app/tessiro; ARGS go to the walk-through.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=$1
shift
app=$root/build/release/app/tessiro
if [[ $# -gt 0 && $1 != --* ]]; then
  app=$(realpath "$1")
  shift
fi
cd "$root/ui"
exec "$root/tests/jack-sandbox.sh" "$root/tests/xvfb.sh" node walkthrough/real-app.mjs "$app" "$mode" "$@"
