#!/usr/bin/env bash
# Shows that tests/jack-sandbox.sh gives a command a JACK world of its own.
# An outer sandbox stands for the machine: there another JACK user runs a
# server under the tests' own name and then hangs (SIGSTOP), so that every
# client of that world that asks for it waits for ever. Inside it, a command
# under a second sandbox starts its own server of the same name, and its
# clients are answered at once; nothing it makes shows in the machine's
# /dev/shm, and the machine's hung server is still there afterwards.
set -euo pipefail
sandbox=$(cd "$(dirname "$0")" && pwd)/jack-sandbox.sh
name=tessiro-tests

if [[ ${1:-} != --machine ]]; then
  exec "$sandbox" "$0" --machine
fi

fail() {
  echo "FAIL $*" >&2
  exit 1
}

# The other JACK user of the machine, hung.
jackd -n "$name" --no-realtime -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
other=$!
trap 'kill -CONT $other 2>/dev/null; kill -KILL $other 2>/dev/null; wait $other 2>/dev/null || true' EXIT
timeout 20 jack_wait -s "$name" -w -t 15 >/dev/null 2>&1 || fail "the machine's JACK server did not start"
kill -STOP "$other"
before=$(ls -a /dev/shm)
# Outside a sandbox, a client of that name waits for ever.
if timeout 3 jack_lsp -s "$name" >/dev/null 2>&1; then fail "a client reached the hung server"; fi

# Inside one, the same name is a server of its own, and it answers.
started=$(date +%s%N)
"$sandbox" bash -c '
  jackd -n "$0" --no-realtime -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
  server=$!
  timeout 20 jack_wait -s "$0" -w -t 15 >/dev/null 2>&1 || exit 11
  timeout 10 jack_lsp -s "$0" | grep -qx "system:playback_1" || exit 12
  kill -TERM $server
  wait $server || true' "$name" || fail "the sandboxed server and its client (exit $?)"
took_ms=$((($(date +%s%N) - started) / 1000000))

after=$(ls -a /dev/shm)
[[ $before == "$after" ]] || fail "the sandbox left files in the machine's /dev/shm: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"
kill -0 "$other" 2>/dev/null || fail "the machine's server ended"
grep -q '^State:.*(stopped)' "/proc/$other/status" || fail "the machine's server is no longer stopped"
echo "ok: a sandboxed JACK server and client answered in $took_ms ms beside a hung server of the same name"
