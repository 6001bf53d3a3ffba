#!/usr/bin/env bash
# The plug-in's editor in Ardour's GUI, opened and closed again and again
# (run inside tests/jack-sandbox.sh, which keeps the probes of Ardour's JACK
# backend private, under tests/xvfb.sh): a session with the plug-in on a MIDI
# track is made with Ardour's session tool, Ardour opens it on its own dummy
# backend, as the session checks do (on a JACK server, Ardour's threads at a
# session load can write their requests into one another on the server's
# socket, which then drops Ardour), and the editor is opened by a
# double-click on the plug-in in the mixer strip, the page is clicked (it
# takes the keyboard focus) and the window is closed, in turn as a window
# manager's close button does and by Ardour's own toggle (a double-click on
# the plug-in again); the next open follows after a pause of 0 to 2.1 s, each
# pause with each way of closing (a page hidden for a second is unloaded: a
# reopen meets it loaded, being unloaded, or gone; Ardour hides the VST3
# editor and makes the LV2 editor anew at each open). A reparenting window
# manager (twm) frames the windows and moves the focus, as on a desktop.
# Every open must show the page, and Ardour must still run after every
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

editor= how= pause= slowest=0
now_ms() { date +%s%3N; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
unmapped() { ! viewable "$1"; }
editor_shown() { running && editor=$(window_named '^Tessiro: Tessiro') && [[ -n $editor ]] && viewable "$editor"; }
helper_window() { running && [[ -n $(window_named '^tessiro-plugin-webview$') ]] && xdotool search --name '^tessiro-plugin-webview$' 2>/dev/null | while read -r w; do viewable "$w" && exit 0; done; }
# The plug-in's row in the strip's processor box; a double-click there
# toggles the editor. The editor, once shown, is moved clear of Ardour's
# window and of the row's tooltip: Ardour's toggle shows again (raises) a
# window that anything covers, and hides only one fully in view.
toggle() { xdotool mousemove --window "$main_window" 318 206 click --repeat 2 --delay 80 1; }
open_editor() { toggle && wait_for 3 editor_shown; }
first_open() { xdotool key --window "$main_window" alt+m && open_editor; }
by_manager=0 by_toggle=0
for ((i = 1; i <= closes; i++)); do
  if ((i == 1)); then opening=first_open; else opening=open_editor; fi
  wait_for 60 "$opening" || fail "open $i: the editor did not show (Ardour running: $(running && echo yes || echo no))"
  xdotool windowmove "$editor" 1400 60
  kill -0 "$manager_pid" 2>/dev/null || fail "the window manager ended"
  shown_at=$(now_ms)
  wait_for 30 helper_window || fail "open $i (after a close by ${how:-nothing} and a pause of ${pause:-0} s): the page did not show"
  took=$(($(now_ms) - shown_at))
  ((took <= slowest)) || slowest=$took
  # The page takes the keyboard focus, as a musician's click gives it (on
  # the page's header between its buttons: a click on one may open a
  # dialog, a window of its own over the editor). The editor stays open a
  # second, as a look at it takes: after a close by the window manager,
  # Ardour's toggle shows the window again, where it should hide it, when it
  # comes at once after the window showed again (its own plug-in windows
  # too).
  xdotool mousemove --window "$editor" 780 56 click 1
  sleep 1
  if ((i % 2)); then
    how="the window manager"
    "$close_window" "$editor" || fail "close $i: the close request could not be sent"
    by_manager=$((by_manager + 1))
  else
    how="Ardour's toggle"
    toggle || fail "close $i: the toggle could not be sent"
    by_toggle=$((by_toggle + 1))
  fi
  wait_for 20 unmapped "$editor" || fail "close $i ($how): the editor did not close"
  # 0 to 2.1 s, each with both ways of closing.
  pause=$(awk -v k=$(((i - 1) / 2 % 8)) 'BEGIN { printf "%.1f", k * 0.3 }')
  sleep "$pause"
  running || fail "close $i ($how): Ardour ended"
  echo "open $i: the page showed ${took} ms after its window; closed by $how"
done
# A last look after the page has unloaded.
sleep 2
running || fail "after $closes closes: Ardour ended"
xerrors=$(grep -c -i 'X Error\|BadWindow' "$scratch/ardour.log" || true)
echo "$format: $closes of $closes opens showed the page (the slowest ${slowest} ms after its window), $by_manager closes by the window manager and $by_toggle by Ardour's toggle left Ardour running; X errors in Ardour's output: $xerrors"
