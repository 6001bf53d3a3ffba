#!/usr/bin/env bash
# A host without a display loads the bundle, plays it and saves and restores
# its state: the plug-in makes no X connection, although DISPLAY is unset and
# an X server takes connections at ":0" (where Xlib and JUCE look then).
#   display_at_load_check.sh CHECK vst3 BUNDLE
#   display_at_load_check.sh CHECK lv2 FOLDER URI
#
# It runs in user, network and mount namespaces of its own: its ":0" is a
# private Xvfb behind a private /tmp/.X11-unix (file socket) and network
# namespace (abstract socket), without a lock file, so no real display is
# ever touched (the build tree may itself lie under /tmp). strace sees every
# connection attempt to an X socket, made or failed.
set -euo pipefail
if [ "${TSR_DISPLAY_CHECK_INSIDE:-}" != 1 ]; then
  export TSR_DISPLAY_CHECK_INSIDE=1
  if ! unshare -r -n -m true 2>/dev/null; then
    echo "FAIL this machine gives no private user, network and mount namespaces (unshare -r -n -m)" >&2
    exit 1
  fi
  exec unshare -r -n -m "$0" "$@"
fi

check=$1
shift
# Only the X servers' socket folder is private.
mkdir -p /tmp/.X11-unix
mount -t tmpfs tmpfs /tmp/.X11-unix
dir=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# The server writes its number once it takes connections.
mkfifo "$dir/ready"
Xvfb :0 -displayfd 3 -ac -noreset -nolock -nolisten tcp -screen 0 1024x768x24 3>"$dir/ready" >"$dir/server.log" 2>&1 &
server=$!
if ! read -r -t 60 number <"$dir/ready" || [ "$number" != 0 ]; then
  echo "FAIL the private X server did not start at :0:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
unset DISPLAY XAUTHORITY WAYLAND_DISPLAY

# connect() calls to an X server's socket, file or abstract.
x_connections() { grep -E 'connect\(.*X11-unix/X[0-9]' "$1" || true; }

# The watch itself sees a client connect to ":0.0", where JUCE goes when
# DISPLAY is unset.
strace -f -qq --seccomp-bpf -e trace=connect -o "$dir/client.trace" xdpyinfo -display :0.0 >/dev/null
if [ -z "$(x_connections "$dir/client.trace")" ]; then
  echo "FAIL strace saw no connection of xdpyinfo to :0" >&2
  exit 1
fi

status=0
strace -f -qq --seccomp-bpf -e trace=connect -o "$dir/host.trace" "$check" "$@" --headless || status=$?
made=$(x_connections "$dir/host.trace")
if [ -n "$made" ]; then
  echo "FAIL the plug-in connected to an X server at load:" >&2
  echo "$made" >&2
  status=1
fi
exit "$status"
