#!/usr/bin/env bash
# Runs a command under a private X server of its own that does not reset
# when its last client leaves:
#   tests/xvfb.sh [--screen WIDTHxHEIGHTxDEPTH] COMMAND [ARG...]
#
# An X server resets when its last client disconnects, and the reset closes
# every connection still in its setup: a program that connects while the
# one before it ends (a restart in a walk-through) is dropped without a
# reason and reports "cannot open display". A desktop's X server does not
# reset under its programs, and neither does this one (-noreset).
#
# The server picks its display itself (-displayfd) and writes the number once
# it takes connections: servers started side by side (ctest -j) cannot pick
# the same one, and the command starts only when its server is ready.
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

dir=$(mktemp -d "${TMPDIR:-/tmp}/tessiro-xvfb.XXXXXX")
server=
cleanup() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Only clients with the cookie connect. The server accepts every cookie of
# its file whatever display it is written for; clients look theirs up by the
# display, which is added once it is known.
cookie=$(mcookie)
export XAUTHORITY=$dir/Xauthority
xauth -q add :0 . "$cookie" 2>/dev/null
mkfifo "$dir/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$screen" -auth "$XAUTHORITY" 3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
display=
# The number comes when the server is ready; an end of file when it failed to start.
if ! read -r -t 60 display <"$dir/display" || [[ ! $display =~ ^[0-9]+$ ]]; then
  echo "$0: the X server did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
xauth -q add ":$display" . "$cookie" 2>/dev/null
export DISPLAY=:$display

# The command runs as a child (not exec): the server ends with it.
status=0
"$@" || status=$?
exit "$status"
