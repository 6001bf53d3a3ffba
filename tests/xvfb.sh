#!/usr/bin/env bash
# Runs a command under a private X server of its own (xvfb-run -a) that
# does not reset when its last client leaves:
#   tests/xvfb.sh [--screen WIDTHxHEIGHTxDEPTH] COMMAND [ARG...]
#
# An X server resets when its last client disconnects, and the reset closes
# every connection still in its setup: a program that connects while the
# one before it ends (a restart in a walk-through) is dropped without a
# reason and reports "cannot open display". A desktop's X server does not
# reset under its programs, and neither does this one (-noreset).
set -euo pipefail
screen=1280x1024x24
if [[ ${1:-} == --screen ]]; then
  screen=$2
  shift 2
fi
if (($# == 0)); then
  echo "usage: $0 [--screen WIDTHxHEIGHTxDEPTH] COMMAND [ARG...]" >&2
  exit 2
fi
exec xvfb-run -a -s "-noreset -screen 0 $screen" "$@"
