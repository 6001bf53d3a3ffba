#!/usr/bin/env bash
# Runs the end-to-end tests of the desktop application under a private X
# server and D-Bus session.
#
#   tests/e2e/run.sh TESSIRO TESSIRO_ENGINE [TEST_FILE...]
#
# TESSIRO is the built program, TESSIRO_ENGINE the engine's command-line tool
# (the tests compare the application's answers with it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if (($# < 2)); then
  echo "usage: $0 TESSIRO TESSIRO_ENGINE [TEST_FILE...]" >&2
  exit 2
fi
export TSR_TESSIRO=$(realpath "$1") TSR_ENGINE_TOOL=$(realpath "$2")
shift 2
if [[ ! -f "$here/node_modules/selenium-webdriver/package.json" ]]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program's settings and web data go to a fresh folder, its user's home too.
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state TSR_E2E_WORK=$work
export HOME=$work/home
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$HOME"
# Its user reads English (the cases read its texts), whatever the machine's locale.
unset LANGUAGE $(compgen -e | grep '^LC_' || true)
export LANG=C.UTF-8
tests=("$@")
((${#tests[@]})) || tests=("$here"/*.test.mjs)
cd "$here"
# A private X server on a free display number, a private session bus, and a
# time limit on every file (each case has one of its own, driver.mjs); the run
# as a whole ends once it has printed nothing for 6 minutes (tests/quiet-limit.py).
exec "$root/tests/quiet-limit.py" "the desktop program's end-to-end tests" 360 dbus-run-session -- "$root/tests/xvfb.sh" \
  node --test --test-concurrency=1 --test-timeout=300000 "${tests[@]}"
