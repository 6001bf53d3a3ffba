#!/usr/bin/env python3
"""Runs a command of many steps with a limit on each of them, not on their sum.

    tests/quiet-limit.py NAME SECONDS COMMAND [ARG...]

The command's output is passed on as it comes. Once it has printed nothing on
its standard output for SECONDS (its error output, where a program it drives
may keep writing, does not count), it is ended with its process group and the
run fails, naming NAME, the time and the last line it printed. At its end the
time it took is printed ("-- NAME: N s"). The exit status is the command's, or
124 when it was ended.
"""
import os
import selectors
import signal
import subprocess
import sys
import time


def group_runs(group):
    """Whether a process of this process group still runs (one that has ended but is not yet reaped does not)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[2]) == group:
            return True
    return False


def main(argv):
    if len(argv) < 4:
        sys.exit("usage: quiet-limit.py NAME SECONDS COMMAND [ARG...]")
    name, quiet, command = argv[1], float(argv[2]), argv[3:]
    started = time.monotonic()
    # A process group of its own, so that what it starts ends with it.
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    outputs = {child.stdout.fileno(): sys.stdout.buffer, child.stderr.fileno(): sys.stderr.buffer}
    selector = selectors.DefaultSelector()
    for fd in outputs:
        selector.register(fd, selectors.EVENT_READ)
    last_output = time.monotonic()
    last_line = b""
    pending = b""
    ended = False
    # Once the command has ended, what it printed last is passed on; a process it left
    # holding its output is not waited for.
    drained_by = None
    while selector.get_map():
        now = time.monotonic()
        if drained_by is None and child.poll() is not None:
            drained_by = now + 2
        if drained_by is not None and now >= drained_by:
            break
        remaining = quiet - (now - last_output)
        if remaining <= 0:
            ended = True
            break
        for key, _ in selector.select(timeout=min(remaining, 1)):
            data = os.read(key.fd, 65536)
            if not data:
                selector.unregister(key.fd)
                continue
            outputs[key.fd].write(data)
            outputs[key.fd].flush()
            if key.fd == child.stdout.fileno():
                last_output = time.monotonic()
                lines = (pending + data).split(b"\n")
                pending = lines.pop()
                last_line = next((l for l in reversed(lines) if l.strip()), last_line)
    if ended:
        line = (pending.strip() or last_line).decode(errors="replace").strip()
        print(f"{name} FAILED: nothing printed for {quiet:.0f} s, ended after {time.monotonic() - started:.0f} s;"
              f" its last line: {line!r}", file=sys.stderr, flush=True)
        # The whole group ends (a process gone is one that no longer runs), at
        # last by SIGKILL, before the next run starts.
        for sig, grace in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
            try:
                os.killpg(child.pid, sig)
            except ProcessLookupError:
                break
            end = time.monotonic() + grace
            while group_runs(child.pid) and time.monotonic() < end:
                try:
                    child.wait(timeout=0.1)
                except subprocess.TimeoutExpired:
                    pass
            if not group_runs(child.pid):
                break
        child.wait()
        status = 124
    else:
        status = child.wait()
    print(f"-- {name}: {time.monotonic() - started:.0f} s", flush=True)
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
