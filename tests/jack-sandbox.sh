#!/usr/bin/env bash
# Runs a command in a JACK world of its own, so that the JACK servers and
# clients it starts can neither block nor be blocked by any other JACK user
# of the machine:
#   tests/jack-sandbox.sh COMMAND [ARG...]
#
# JACK keeps everything its servers and clients share under /dev/shm (the
# server sockets, the semaphores, the registry of server names and the
# metadata database jack_db-<uid>, which a process killed inside it leaves
# locked for every later client) and one System V semaphore that guards the
# registry. The command runs in a mount namespace with a fresh tmpfs on
# /dev/shm and in an IPC namespace of its own; XDG_RUNTIME_DIR is a private
# folder inside that tmpfs. Everything else (files, /tmp, the network, X
# displays) is the machine's. The namespaces, the tmpfs and all they hold go
# when the command's last process ends. An unprivileged user gets the
# namespaces through a user namespace in which it is root.
#
# Processes that talk to each other over System V shared memory (an X client
# using MIT-SHM and its X server) must both run inside: start Xvfb under the
# sandbox, not around it.
set -euo pipefail
if (($# == 0)); then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi
if [[ $1 != --inside ]]; then
  flags=(--mount --ipc --propagation private)
  (($(id -u) == 0)) || flags+=(--user --map-root-user)
  exec unshare "${flags[@]}" -- "$0" --inside "$@"
fi
shift
mount -t tmpfs -o mode=1777,size=2g tessiro-jack-shm /dev/shm
mkdir -m 700 /dev/shm/runtime
export XDG_RUNTIME_DIR=/dev/shm/runtime TSR_JACK_SANDBOX=1
unset JACK_DEFAULT_SERVER JACK_PROMISCUOUS_SERVER JACK_START_SERVER
exec "$@"
