#!/usr/bin/env bash
# Shows that tests/quiet-limit.py bounds each step of a run and not their sum:
# a run that keeps printing goes on past the limit and keeps its exit status;
# one that stops printing (while it writes to its error output) is ended with
# what it started, naming the run and its last line; each prints its time.
set -euo pipefail
limit=$(cd "$(dirname "$0")" && pwd)/quiet-limit.py
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL $*" >&2
  exit 1
}

# Eight seconds of steps of a fifth of a second each, under a limit of five.
status=0
"$limit" "a long run" 5 bash -c 'for i in $(seq 40); do echo "step $i"; sleep 0.2; done; exit 3' >"$scratch/long.out" 2>&1 || status=$?
((status == 3)) || fail "a long run that moved on: status $status, not its own 3: $(cat "$scratch/long.out")"
grep -qx "step 40" "$scratch/long.out" || fail "a long run that moved on was cut: $(tail -3 "$scratch/long.out")"
grep -qE '^-- a long run: [0-9]+ s$' "$scratch/long.out" || fail "no time of the long run: $(tail -3 "$scratch/long.out")"

# A step that never ends, with a process of its own beside it and its error output busy.
status=0
"$limit" "a stuck run" 5 bash -c 'echo "the step that hangs"; sleep 600 & echo $! >"$1"; while :; do echo noise >&2; sleep 0.2; done' \
  stuck "$scratch/beside.pid" >"$scratch/stuck.out" 2>"$scratch/stuck.err" || status=$?
((status == 124)) || fail "a stuck run: status $status, not 124"
grep -q "^a stuck run FAILED: nothing printed for 5 s, ended after [0-9]* s; its last line: 'the step that hangs'$" "$scratch/stuck.err" ||
  fail "a stuck run was not named with its last line: $(grep -v noise "$scratch/stuck.err")"
grep -qE '^-- a stuck run: [0-9]+ s$' "$scratch/stuck.out" || fail "no time of the stuck run: $(cat "$scratch/stuck.out")"
# Ended: gone, or a zombie its new parent has not reaped yet.
beside=$(cat "$scratch/beside.pid")
state=$(ps -o stat= -p "$beside" || true)
if [[ -n $state && $state != Z* ]]; then
  kill "$beside"
  fail "what the stuck run started outlived it ($state)"
fi
echo "quiet-limit.py: a run that moves on is not cut, a silent one is ended and named"
