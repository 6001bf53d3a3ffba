#!/usr/bin/env bash
# The plug-in's editor in Ardour's GUI, opened and closed again and again
# (run inside tests/jack-sandbox.sh, which keeps the probes of Ardour's JACK
# backend private, under tests/xvfb.sh): a session with the plug-in on a MIDI
# track is made with Ardour's session tool, Ardour opens it on its own dummy
# backend, as the session checks do (on a JACK server, Ardour's threads at a
# session load can write their requests into one another on the server's
# socket, which then drops Ardour), and the editor is opened by a
# double-click on the plug-in in the mixer strip, the page is clicked (it
# takes the keyboard focus) and the window is closed as a window manager's
# close button does. A reparenting window manager (twm) frames the windows
# and moves the focus, as on a desktop. Ardour must still run after every
# close.
#   ardour_editor_check.sh lv2|vst3 BUNDLE URI|NAME X_CLOSE_WINDOW [CLOSES]
set -euo pipefail
format=$1 bundle=$2 id=$3 close_window=$4 closes=${5:-30}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
ardour_pid= manager_pid=
cleanup() {
  local status=$?
  if [[ -n $manager_pid ]]; then kill -TERM "$manager_pid" 2>/dev/null || :; wait "$manager_pid" 2>/dev/null || :; fi
  if [[ -n $ardour_pid ]]; then kill -KILL "$ardour_pid" 2>/dev/null || :; wait "$ardour_pid" 2>/dev/null || :; fi
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
fail() {
  echo "$1"
  [[ -f $scratch/twm.log ]] && tail -5 "$scratch/twm.log"
  [[ -f $scratch/ardour.log ]] && grep -v '^Ardour: \[INFO\]' "$scratch/ardour.log" | tail -40
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
config="$XDG_CONFIG_HOME/ardour7"
mkdir -p "$config"
touch "$config/.a7"  # no first-run wizard
cp "$here/ardour_config.xml" "$config/config"
case $format in
  lv2) export LV2_PATH="$bundle:/usr/lib/lv2" ;;
  vst3) "$here/ardour_vst3_scan.sh" "$bundle" ;;
  *) fail "unknown format $format" ;;
esac

export TSR_SESSION_DIR="$scratch/session" TSR_PLUGIN_URI=$id TSR_PLUGIN_FORMAT=$format TSR_MODE=create
(unset DISPLAY; timeout -k 5 90 ardour7-lua "$here/ardour_session.lua" >"$scratch/lua.log" 2>&1) || true
grep -q '^CREATED' "$scratch/lua.log" || { cat "$scratch/lua.log"; fail "the session was not made"; }

LC_ALL=C twm -f "$here/twmrc" >"$scratch/twm.log" 2>&1 &
manager_pid=$!
ardour -n -a "$TSR_SESSION_DIR/tessiro.ardour" >"$scratch/ardour.log" 2>&1 &
ardour_pid=$!
running() { kill -0 "$ardour_pid" 2>/dev/null; }
window_named() { xdotool search --name "$1" 2>/dev/null | head -1; }
main_window=
found_main() { running && main_window=$(window_named '^tessiro - Ardour') && [[ -n $main_window ]]; }
wait_for 90 found_main || fail "Ardour did not show the session"
# The mixer, with the plug-in as the track's first processor: Alt+M switches
# between Ardour's editor and mixer (a press while the session still loads
# may be lost, so the first open switches until the editor shows).

editor=
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
unmapped() { ! viewable "$1"; }
editor_shown() { running && editor=$(window_named '^Tessiro: Tessiro') && [[ -n $editor ]] && viewable "$editor"; }
helper_window() { running && [[ -n $(window_named '^tessiro-plugin-webview$') ]] && xdotool search --name '^tessiro-plugin-webview$' 2>/dev/null | while read -r w; do viewable "$w" && exit 0; done; }
for ((i = 1; i <= closes; i++)); do
  # The plug-in's row in the strip's processor box (the window, once shown,
  # is moved aside so the row stays free).
  open_editor() { xdotool mousemove --window "$main_window" 318 206 click --repeat 2 --delay 80 1 && wait_for 3 editor_shown; }
  first_open() { xdotool key --window "$main_window" alt+m && open_editor; }
  if ((i == 1)); then opening=first_open; else opening=open_editor; fi
  wait_for 60 "$opening" || fail "open $i: the editor did not show (Ardour running: $(running && echo yes || echo no))"
  xdotool windowmove "$editor" 420 300
  kill -0 "$manager_pid" 2>/dev/null || fail "the window manager ended"
  wait_for 30 helper_window || fail "open $i: the page did not show"
  # The page takes the keyboard focus, as a musician's click gives it.
  xdotool mousemove --window "$editor" 400 400 click 1
  "$close_window" "$editor" || fail "close $i: the close request could not be sent"
  wait_for 20 unmapped "$editor" || fail "close $i: the editor did not close"
  # Long enough for the hidden page to be unloaded on some rounds, not on others.
  sleep "0.$((i % 3 * 6))"
  running || fail "close $i: Ardour ended"
done
# A last look after the page has unloaded.
sleep 2
running || fail "after $closes closes: Ardour ended"
xerrors=$(grep -c -i 'X Error\|BadWindow' "$scratch/ardour.log" || true)
echo "$format: $closes of $closes editor closes left Ardour running; X errors in Ardour's output: $xerrors"
